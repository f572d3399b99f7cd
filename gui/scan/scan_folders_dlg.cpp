/*
 * Lets the user pick the folders to scan and the grouping options, and keeps those choices in the
 * settings between openings. The constructor builds the widgets, fills the models, loads the
 * settings and only then connects the signals that would react to that loading; the destructor
 * saves everything again. A folder goes from the tree on the left, through AddSelectedFolder, into
 * the list model on the right, whose row count decides whether Scan is enabled. The tree's root
 * index, m_ParentPath and the combo box text describe the same parent folder, so navigation
 * updates them together. After the dialog is accepted, the caller reads the result through
 * GetFolders, GetScanOptions and IsScanInfoChecked.
 */
#include "scan/scan_folders_dlg.h"

#include "common/app_constants.h"
#include "common/app_settings.h"
#include "common/app_utils.h"
#include "common/tovaline_app.h"
#include "common/wait_cursor.h"
#include "scan/file_types_dlg.h"
#include "scan/group_criteria_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// LoadSettings and SaveSettings must both use this group: a value saved under one name and read
// under another would come back as its default.
const QString kScanGroup = QStringLiteral("ScanFoldersDialog");

// The name matters beyond looking the button up: connectSlotsByName ties a button called
// goUpToolButton to on_goUpToolButton_clicked. The parent widget owns the button, so nobody
// deletes it by hand.
QToolButton* MakeScanToolButton(QWidget* parent, const char* name, const char* icon, const QString& text,
                                const QString& toolTip, bool enabled)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(AppConstants::Icon(icon));
    button->setIconSize(QSize(24, 24));
    button->setText(text);
    button->setToolTip(toolTip);
    button->setEnabled(enabled);
    return button;
}

QFrame* MakeScanLine(QWidget* parent, const char* name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A spacer has no parent; the layout that receives it through addItem owns it. One gap on each
// side of a button centres it vertically, since both expand equally.
QSpacerItem* VerticalGap()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

} // namespace

// The options pointer is unnamed and not read: the starting values come from the stored settings,
// and the results leave through GetScanOptions. The order of steps below matters, because widgets
// must exist before models are set on them, and models before their selection models can be
// connected.
ScanFoldersDlg::ScanFoldersDlg(Quaymark::ScanOptions*, const QStringList& folders, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    WaitCursor l_WaitCursor;
    m_DirTreeCompleter = new FolderCompleter(&m_DirModel, this);
    m_GroupCriteriaModel = new GroupCriteriaModel(this);

    // Creates every widget the rest of the constructor dereferences, so nothing that touches a
    // widget may move above this call.
    SetupUi();
    setWindowTitle(tr("Scan Folders"));

    dirTreeView->setModel(&m_DirModel);
    m_DirTreeCompleter->setCaseSensitivity(Qt::CaseSensitive);
    m_DirTreeCompleter->setCompletionMode(QCompleter::PopupCompletion);
    m_DirTreeCompleter->setObjectName(QStringLiteral("dirTreeCompleter"));
    ParentDirComboBox->setCompleter(m_DirTreeCompleter);
    bool l_bConnected = static_cast<bool>(connect(m_DirTreeCompleter, qOverload<const QModelIndex&>(&QCompleter::activated),
                                                  this, &ScanFoldersDlg::onCompleterActivated));

    // Column 0 holds the folder name and stays; the others are hidden so the tree reads as a plain
    // list of folders. The model must already be set, as the view has no columns to hide without
    // it.
    for (int column = 1; column < m_DirModel.columnCount(); ++column)
        dirTreeView->hideColumn(column);
    dirTreeView->header()->hide();

    // The list is filled before the model's signals are connected, so this filling does not reach
    // UpdateScanButton. The call at the end of the constructor makes up for that.
    m_ScanFoldersModel.SetFolders(folders);
    scanFoldersListView->setModel(&m_ScanFoldersModel);

    // setModel gives a view a new selection model, so this connection has to come after it, and a
    // later setModel on the same view would lose it. The connect call stands to the left of && so
    // that it still runs when an earlier connection has failed.
    l_bConnected = connect(dirTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                           &ScanFoldersDlg::onDirTreeSelectionChange) && l_bConnected;
    l_bConnected = connect(scanFoldersListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                           &ScanFoldersDlg::onListSelectionChange) && l_bConnected;
    l_bConnected = connect(&m_ScanFoldersModel, &QAbstractItemModel::dataChanged, this,
                           &ScanFoldersDlg::onListContentChange) && l_bConnected;
    // Removals and insertions change whether there is anything to scan, too.
    l_bConnected = connect(&m_ScanFoldersModel, &QAbstractItemModel::rowsRemoved, this,
                           &ScanFoldersDlg::UpdateScanButton) && l_bConnected;
    l_bConnected = connect(&m_ScanFoldersModel, &QAbstractItemModel::rowsInserted, this,
                           &ScanFoldersDlg::UpdateScanButton) && l_bConnected;
    l_bConnected = connect(moveUpCriteriaToolButton, &QToolButton::pressed, this, &ScanFoldersDlg::onMoveUpCriteria) &&
                   l_bConnected;
    l_bConnected = connect(moveDownCriteriaToolButton, &QToolButton::pressed, this,
                           &ScanFoldersDlg::onMoveDownCriteria) && l_bConnected;
    // Connected by hand because the slot's name does not follow the on_object_signal pattern that
    // connectSlotsByName looks for. The criteria buttons above are in the same position.
    l_bConnected = connect(fileTypesPushButton, &QPushButton::clicked, this, &ScanFoldersDlg::onFileTypes) &&
                   l_bConnected;

    criteriaTableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    criteriaTableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    criteriaTableView->horizontalHeader()->setHighlightSections(false);
    criteriaTableView->setModel(m_GroupCriteriaModel);
    // The table is sized to show exactly its header and three rows, since its scroll bars are
    // switched off and anything beyond would be out of reach. With a header of 24 pixels and rows
    // of 30 the height is 24 + 3 * 30 = 114. A fourth criterion would need another term here and
    // wider limits in MoveCriteria and GetScanOptions.
    criteriaTableView->setFixedHeight(criteriaTableView->horizontalHeader()->height() +
                                      criteriaTableView->rowHeight(0) + criteriaTableView->rowHeight(1) +
                                      criteriaTableView->rowHeight(2));
    criteriaTableView->setFixedWidth(criteriaTableView->verticalHeader()->width() +
                                     criteriaTableView->columnWidth(0) + criteriaTableView->columnWidth(1));

    // Runs before the toggled and editTextChanged connections below, so restoring the button and
    // the parent path does not set off their slots. LoadSettings therefore sets the icon, the
    // visibility of the options and the tree root itself.
    LoadSettings();

    l_bConnected = connect(criteriaTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                           &ScanFoldersDlg::onCriteriaSelectionChanged) && l_bConnected;
    l_bConnected = connect(advancedPushButton, &QPushButton::toggled, this,
                           &ScanFoldersDlg::on_advancedPushButton_clicked) && l_bConnected;
    l_bConnected = connect(ParentDirComboBox, &QComboBox::editTextChanged, this, &ScanFoldersDlg::updateTreeView) &&
                   l_bConnected;
    // In a release build the assertion expands to nothing and a failed connection goes unreported;
    // Q_UNUSED keeps the variable from causing a warning there.
    Q_ASSERT_X(l_bConnected, "ScanFoldersDlg::ScanFoldersDlg", "l_bConnected");
    Q_UNUSED(l_bConnected);

    // Neither button has had a signal to set its state yet: the list was filled before it was
    // connected, and LoadSettings does not call UpdateGoUp.
    UpdateScanButton();
    UpdateGoUp();
}

// SaveSettings comes first because it reads the widgets, the tree root and the window geometry,
// which all have to be alive still.
ScanFoldersDlg::~ScanFoldersDlg()
{
    SaveSettings();
    // The models go before the views that show them: no late signal may reach
    // this half-destroyed dialog.
    m_DirModel.disconnect(this);
    // The two models are members, so they are disconnected by name. The loop below takes the
    // QObject children at any depth, including the selection models the views own, whose signals
    // could otherwise call slots while the base class deletes the children.
    m_ScanFoldersModel.disconnect(this);
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
}

void ScanFoldersDlg::SetupUi()
{
    setObjectName(QStringLiteral("ScanFoldersDlgClass"));
    resize(542, 630);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setWindowIcon(AppConstants::Icon("ScanFolders1.png"));

    // Given the dialog as parent, this layout becomes the dialog's own. Layouts created without a
    // parent further down are adopted when addLayout puts them into another one.
    auto* vboxLayout = new QVBoxLayout(this);
    vboxLayout->setSpacing(6);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto* vboxLayout1 = new QVBoxLayout(frame);
    vboxLayout1->setSpacing(6);
    auto* hboxLayout = new QHBoxLayout();
    hboxLayout->setSpacing(6);

    // Available folders and the add button.
    auto* hboxLayout1 = new QHBoxLayout();
    hboxLayout1->setSpacing(6);
    auto* groupBox = new QGroupBox(tr("Available folders"), frame);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* vboxLayout2 = new QVBoxLayout(groupBox);
    vboxLayout2->setSpacing(6);
    auto* hboxLayout2 = new QHBoxLayout();
    hboxLayout2->setSpacing(6);
    ParentDirComboBox = new QComboBox(groupBox);
    ParentDirComboBox->setObjectName(QStringLiteral("ParentDirComboBox"));
    // Being editable gives the combo box its line edit, which the completer, setEditText and the
    // Return handling in keyPressEvent depend on.
    ParentDirComboBox->setEditable(true);
    ParentDirComboBox->setMinimumWidth(128);
    ParentDirComboBox->setToolTip(tr("Current parent folder"));
    goUpToolButton = MakeScanToolButton(groupBox, "goUpToolButton", "Seach_Folders_up.png", tr("..."),
                                        tr("Go up to parent folder"), true);
    hboxLayout2->addWidget(ParentDirComboBox, 1);
    hboxLayout2->addWidget(goUpToolButton);
    vboxLayout2->addLayout(hboxLayout2);
    dirTreeView = new QTreeView(groupBox);
    dirTreeView->setObjectName(QStringLiteral("dirTreeView"));
    // Long names lose their beginning rather than their end, which keeps the part that tells
    // neighbouring paths apart.
    dirTreeView->setTextElideMode(Qt::ElideLeft);
    dirTreeView->setRootIsDecorated(false);
    dirTreeView->setUniformRowHeights(true);
    // Folders do not open in place. The view shows the children of one root, and activating a row
    // makes that folder the new root in on_dirTreeView_activated.
    dirTreeView->setItemsExpandable(false);
    dirTreeView->setExpandsOnDoubleClick(false);
    dirTreeView->setToolTip(tr("Subfolders under current parent"));
    vboxLayout2->addWidget(dirTreeView);
    hboxLayout1->addWidget(groupBox);
    auto* vboxLayout3 = new QVBoxLayout();
    vboxLayout3->setSpacing(6);
    vboxLayout3->addItem(VerticalGap());
    // Starts disabled, as nothing is selected in the tree yet; onDirTreeSelectionChange switches
    // it with the selection.
    AddSelectedToolButton = MakeScanToolButton(frame, "AddSelectedToolButton", "right_arrow.png", tr("..."),
                                               tr("Add folder to selected paths list"), false);
    vboxLayout3->addWidget(AddSelectedToolButton);
    vboxLayout3->addItem(VerticalGap());
    hboxLayout1->addLayout(vboxLayout3);
    hboxLayout->addLayout(hboxLayout1);

    // Selected paths and their commands.
    auto* vboxLayout4 = new QVBoxLayout();
    vboxLayout4->setSpacing(6);
    auto* groupBox_2 = new QGroupBox(tr("Selected paths"), frame);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto* hboxLayout3 = new QHBoxLayout(groupBox_2);
    hboxLayout3->setSpacing(6);
    scanFoldersListView = new QListView(groupBox_2);
    scanFoldersListView->setObjectName(QStringLiteral("scanFoldersListView"));
    // Several paths, adjacent or not, can be selected at once, so MoveSelectedPaths and
    // RemoveSelectedPaths walk over all rows and do not rely on the current one.
    scanFoldersListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    scanFoldersListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    scanFoldersListView->setTextElideMode(Qt::ElideLeft);
    scanFoldersListView->setToolTip(tr("Selected scan folders"));
    hboxLayout3->addWidget(scanFoldersListView);
    auto* vboxLayout5 = new QVBoxLayout();
    vboxLayout5->setSpacing(6);
    moveUpToolButton = MakeScanToolButton(groupBox_2, "moveUpToolButton", "uparrow.png", tr("..."),
                                          tr("Move selected path(s) up"), false);
    moveDownToolButton = MakeScanToolButton(groupBox_2, "moveDownToolButton", "downarrow.png", tr("..."),
                                            tr("Move selected path(s) down"), false);
    locateToolButton = MakeScanToolButton(groupBox_2, "locateToolButton", "locate.png", tr("..."),
                                          tr("Locate selected path in available folders list"), false);
    deleteToolButton = MakeScanToolButton(groupBox_2, "deleteToolButton", "deleteall.png", tr("..."),
                                          tr("Remove selected path(s)"), false);
    vboxLayout5->addWidget(moveUpToolButton);
    vboxLayout5->addWidget(moveDownToolButton);
    vboxLayout5->addItem(VerticalGap());
    vboxLayout5->addWidget(locateToolButton);
    vboxLayout5->addItem(VerticalGap());
    vboxLayout5->addWidget(deleteToolButton);
    hboxLayout3->addLayout(vboxLayout5);
    vboxLayout4->addWidget(groupBox_2);
    hboxLayout->addLayout(vboxLayout4);
    vboxLayout1->addLayout(hboxLayout);

    auto* hboxLayout4 = new QHBoxLayout();
    hboxLayout4->setSpacing(6);
    hboxLayout4->addWidget(MakeScanLine(frame, "leftLine"));
    advancedPushButton = new QPushButton(tr("Options"), frame);
    advancedPushButton->setObjectName(QStringLiteral("advancedPushButton"));
    advancedPushButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    advancedPushButton->setCheckable(true);
    // A push button in a dialog is auto-default unless told otherwise and would take over the
    // default role from Scan when it gets the focus. File Types and Cancel are set the same way.
    advancedPushButton->setAutoDefault(false);
    advancedPushButton->setToolTip(tr("Show/Hide Options"));
    advancedPushButton->setWhatsThis(
        tr("This button toggles on/off advanced options visibility in scan folders dialog."));
    hboxLayout4->addWidget(advancedPushButton);
    hboxLayout4->addWidget(MakeScanLine(frame, "rightLine"));
    vboxLayout1->addLayout(hboxLayout4);
    vboxLayout->addWidget(frame);

    // The options area.
    advancedOptionsWidget = new QWidget(this);
    advancedOptionsWidget->setObjectName(QStringLiteral("advancedOptionsWidget"));
    advancedOptionsWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* vboxLayout6 = new QVBoxLayout(advancedOptionsWidget);
    vboxLayout6->setSpacing(6);
    auto* hboxLayout5 = new QHBoxLayout();
    hboxLayout5->setSpacing(6);
    auto* optionsGroupBox = new QGroupBox(tr("Grouping"), advancedOptionsWidget);
    optionsGroupBox->setObjectName(QStringLiteral("optionsGroupBox"));
    auto* hboxLayout6 = new QHBoxLayout(optionsGroupBox);
    hboxLayout6->setSpacing(6);
    auto* hboxLayout7 = new QHBoxLayout();
    hboxLayout7->setSpacing(0);
    auto* hboxLayout8 = new QHBoxLayout();
    hboxLayout8->setSpacing(6);
    auto* vboxLayout7 = new QVBoxLayout();
    vboxLayout7->setSpacing(6);
    vboxLayout7->addItem(VerticalGap());
    moveUpCriteriaToolButton = MakeScanToolButton(optionsGroupBox, "moveUpCriteriaToolButton", "uparrow.png",
                                                  tr("Move Up"), tr("Move criteria up"), false);
    vboxLayout7->addWidget(moveUpCriteriaToolButton);
    vboxLayout7->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
    moveDownCriteriaToolButton = MakeScanToolButton(optionsGroupBox, "moveDownCriteriaToolButton", "downarrow.png",
                                                    tr("Move Down"), tr("Move criteria down"), false);
    vboxLayout7->addWidget(moveDownCriteriaToolButton);
    vboxLayout7->addItem(VerticalGap());
    hboxLayout8->addLayout(vboxLayout7);
    hboxLayout7->addLayout(hboxLayout8);
    criteriaTableView = new QTableView(optionsGroupBox);
    criteriaTableView->setObjectName(QStringLiteral("criteriaTableView"));
    criteriaTableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    criteriaTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    criteriaTableView->setAutoScroll(false);
    // MoveCriteria swaps one row with its neighbour and does nothing unless exactly one row is
    // selected.
    criteriaTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    criteriaTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    hboxLayout7->addWidget(criteriaTableView);
    hboxLayout6->addLayout(hboxLayout7);
    auto* vboxLayout8 = new QVBoxLayout();
    vboxLayout8->setSpacing(6);
    vboxLayout8->addItem(VerticalGap());
    // The three radio buttons have the same parent and are therefore exclusive: checking one
    // clears the others. SetMergeRule relies on this, as it only checks and never unchecks.
    noMergeRadioButton = new QRadioButton(tr("No merge"), optionsGroupBox);
    noMergeRadioButton->setObjectName(QStringLiteral("noMergeRadioButton"));
    noMergeRadioButton->setChecked(true);
    noMergeRadioButton->setToolTip(tr("Searches for patterns at every folder level."));
    mergeAcrossFoldersRadioButton = new QRadioButton(tr("Merge across subfolders"), optionsGroupBox);
    mergeAcrossFoldersRadioButton->setObjectName(QStringLiteral("mergeAcrossFoldersRadioButton"));
    mergeAcrossFoldersRadioButton->setToolTip(tr("Searches for patterns down through all the subfolders in the path"));
    mergeAcrossEverythingRadioButton = new QRadioButton(tr("Merge all"), optionsGroupBox);
    mergeAcrossEverythingRadioButton->setObjectName(QStringLiteral("mergeAcrossEverythingRadioButton"));
    mergeAcrossEverythingRadioButton->setToolTip(
        tr("Searches for patterns across all folders in the list of selected paths"));
    vboxLayout8->addWidget(noMergeRadioButton);
    vboxLayout8->addWidget(mergeAcrossFoldersRadioButton);
    vboxLayout8->addWidget(mergeAcrossEverythingRadioButton);
    vboxLayout8->addItem(VerticalGap());
    hboxLayout6->addLayout(vboxLayout8);
    hboxLayout5->addWidget(optionsGroupBox);

    auto* vboxLayout9 = new QVBoxLayout();
    vboxLayout9->setSpacing(6);
    recurseCheckBox = new QCheckBox(tr("Include subfolders"), advancedOptionsWidget);
    recurseCheckBox->setObjectName(QStringLiteral("recurseCheckBox"));
    recurseCheckBox->setChecked(true);
    recurseCheckBox->setToolTip(tr("Scan subfolders of the list of selected paths"));
    vboxLayout9->addWidget(recurseCheckBox);
    vboxLayout9->addItem(VerticalGap());
    auto* hboxLayout9 = new QHBoxLayout();
    hboxLayout9->setSpacing(6);
    hboxLayout9->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    fileTypesPushButton = new QPushButton(tr("File Types..."), advancedOptionsWidget);
    fileTypesPushButton->setObjectName(QStringLiteral("fileTypesPushButton"));
    fileTypesPushButton->setAutoDefault(false);
    fileTypesLabel = new QLabel(advancedOptionsWidget);
    fileTypesLabel->setObjectName(QStringLiteral("fileTypesLabel"));
    hboxLayout9->addWidget(fileTypesPushButton);
    hboxLayout9->addWidget(fileTypesLabel);
    vboxLayout9->addLayout(hboxLayout9);
    vboxLayout9->addItem(VerticalGap());
    dumpCheckBox = new QCheckBox(tr("Show scanned information"), advancedOptionsWidget);
    dumpCheckBox->setObjectName(QStringLiteral("dumpCheckBox"));
    dumpCheckBox->setToolTip(tr("Allow to visualize list of files found during the scan"));
    vboxLayout9->addWidget(dumpCheckBox);
    hboxLayout5->addLayout(vboxLayout9);
    vboxLayout6->addLayout(hboxLayout5);
    vboxLayout->addWidget(advancedOptionsWidget);

    auto* hboxLayout10 = new QHBoxLayout();
    hboxLayout10->setSpacing(6);
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    hboxLayout10->addWidget(statusLabel);
    hboxLayout10->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    okButton = new QPushButton(tr("Scan"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    // With no folder there is nothing to scan. UpdateScanButton enables the button once the list
    // has a row.
    okButton->setEnabled(false);
    okButton->setDefault(true);
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setAutoDefault(false);
    hboxLayout10->addWidget(okButton);
    hboxLayout10->addWidget(cancelButton);
    vboxLayout->addLayout(hboxLayout10);

    const bool connected = connect(okButton, &QPushButton::clicked, this, &QDialog::accept) &&
                           connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    Q_ASSERT_X(connected, "ScanFoldersDlg::SetupUi", "l_bConnected");
    Q_UNUSED(connected);

    // The focus chain in reading order. The loop links each widget to the one before it, so these
    // 21 entries give 20 calls; a new control belongs at its place in this array, or it keeps the
    // position its creation gave it.
    QWidget* order[] = {ParentDirComboBox,
                        goUpToolButton,
                        dirTreeView,
                        AddSelectedToolButton,
                        scanFoldersListView,
                        moveUpToolButton,
                        moveDownToolButton,
                        locateToolButton,
                        deleteToolButton,
                        advancedPushButton,
                        moveUpCriteriaToolButton,
                        moveDownCriteriaToolButton,
                        criteriaTableView,
                        noMergeRadioButton,
                        mergeAcrossFoldersRadioButton,
                        mergeAcrossEverythingRadioButton,
                        recurseCheckBox,
                        fileTypesPushButton,
                        dumpCheckBox,
                        okButton,
                        cancelButton};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Has to come last, because it searches the existing children by object name; a widget created
    // after it would not get its slot connected.
    QMetaObject::connectSlotsByName(this);
}

QStringList ScanFoldersDlg::GetFolders() const
{
    return m_ScanFoldersModel.GetFolders();
}

bool ScanFoldersDlg::IsScanInfoChecked() const
{
    return dumpCheckBox->isChecked();
}

// Writes the dialog's present state into the caller's options. Fields not assigned here keep the
// values the caller gave them.
void ScanFoldersDlg::GetScanOptions(Quaymark::ScanOptions& options) const
{
    options.recurse = recurseCheckBox->isChecked();
    options.mergeRule = GetMergeRule();
    for (int row = 0; row < 3; ++row) {
        // Column 0 carries the source type as a number and column 1 a check box. The row becomes
        // the position in the criteria, so moving a row up or down changes what is passed on even
        // when the same boxes stay checked.
        const auto kind =
            static_cast<Quaymark::E_SOURCE_TYPE>(m_GroupCriteriaModel->index(row, 0).data(Qt::EditRole).toInt());
        const bool used = m_GroupCriteriaModel->index(row, 1).data(Qt::CheckStateRole).toInt() == Qt::Checked;
        options.criteria.SetCriteria(static_cast<unsigned>(row), kind, used);
    }
    // Emptied first, so that filling the same options object twice does not list each type twice.
    options.fileTypes.clear();
    for (const QString& type : m_FileTypes)
        options.fileTypes.push_back(AppUtils::ToLibraryText(type));
}

// Clears the whole settings object, not just this dialog's group. A ScanFoldersDlg that is open at
// that moment writes its own values back when it is destroyed.
void ScanFoldersDlg::ResetSettings()
{
    WaitCursor l_WaitCursor;
    TovalineApp::GetSettings()->clear();
}

// Return in the parent folder box navigates the tree. Other keys that arrive here are ignored
// without calling QDialog::keyPressEvent, which is the function that would press the default
// button on Return and reject on Escape.
void ScanFoldersDlg::keyPressEvent(QKeyEvent* event)
{
    // The focus may be reported by the combo box or by the line edit inside it, so both are asked.
    // lineEdit() is null for a combo box that is not editable, hence the test before its use.
    const bool inCombo = ParentDirComboBox->hasFocus() ||
                         (ParentDirComboBox->lineEdit() && ParentDirComboBox->lineEdit()->hasFocus());
    if (inCombo && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        NavigateToParentText();
        event->accept();
        return;
    }
    // Neither Return nor Escape closes the dialog: only Scan, Cancel and the close button do.
    event->ignore();
}

void ScanFoldersDlg::showEvent(QShowEvent* event)
{
    // SaveSettings trusts the frame's position only after this is set: a dialog that was never
    // shown has not been placed, and comparing its position would make it look moved.
    m_Shown = true;
    QDialog::showEvent(event);
}

// Restores what SaveSettings wrote, falling back where a stored value can no longer be used: a
// folder that is gone opens the top level, a place on no screen keeps just its size, and an empty
// list of file types becomes LibraryFileTypes().
void ScanFoldersDlg::LoadSettings()
{
    const QString rootPath = AppSettings::Read(kScanGroup, QStringLiteral("rootPath")).toString();
    const bool advanced = AppSettings::Read(kScanGroup, QStringLiteral("useAdvancedOptions")).toBool();
    // The button, its arrow and the options area are set one by one, since the toggled signal is
    // not connected yet at this point.
    advancedPushButton->setChecked(advanced);
    advancedPushButton->setIcon(AppConstants::Icon(advanced ? "uparrow.png" : "downarrow.png"));
    advancedOptionsWidget->setVisible(advanced);
    dumpCheckBox->setChecked(AppSettings::Read(kScanGroup, QStringLiteral("scanInfo")).toBool());
    recurseCheckBox->setChecked(AppSettings::Read(kScanGroup, QStringLiteral("recurse")).toBool());
    SetMergeRule(AppSettings::Read(kScanGroup, QStringLiteral("mergeRule")).toInt());
    QSettings* settings = TovalineApp::GetSettings();
    // The group stays open only around the model's own reading. Without the matching endGroup,
    // later keys used on this shared settings object would land inside the group.
    settings->beginGroup(kScanGroup);
    m_GroupCriteriaModel->LoadSettings(settings);
    settings->endGroup();
    // The size comes back. Over a window, the place only where the user moved the
    // dialog, and then where it was left, to the pixel, while a screen holds that
    // place: a dialog never moved, or left where no screen is any more, opens over
    // its window wherever the window now lies. Without one, where it was.
    const QRect position = AppSettings::Read(kScanGroup, QStringLiteral("dlgPosition")).toRect();
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    // Only whether this offset is null counts here: null means the user left the dialog where the
    // program had put it. The value is also kept, so that a dialog closed without ever being shown
    // saves it unchanged.
    m_MovedBy = AppSettings::Read(kScanGroup, QStringLiteral("dlgMovedBy")).toPoint();
    const bool leftByTheUser = !m_MovedBy.isNull() && QGuiApplication::screenAt(position.center());
    // Over a window, an offset of (40, 0) with the centre still on a screen restores place and
    // size, while (0, 0) restores the size alone and leaves the placing to the window. Without a
    // parent the full rectangle is used. A null rectangle leaves the size from SetupUi.
    if (!position.isNull() && (!over || leftByTheUser))
        setGeometry(position);
    else if (!position.isNull())
        resize(position.size());
    m_FileTypes = AppSettings::Read(kScanGroup, QStringLiteral("fileTypes")).toStringList();
    if (m_FileTypes.isEmpty())
        m_FileTypes = LibraryFileTypes();

    // An invalid index stands for the top level of the model, so a stored path that is no longer a
    // folder leads there, with an empty parent text.
    const QModelIndex root = AppUtils::IsFolder(rootPath) ? m_DirModel.index(rootPath) : QModelIndex();
    SetTreeRoot(root);
    SetParentText(root.isValid() ? m_DirModel.filePath(root) : QString());
}

// The counterpart of LoadSettings, called from the destructor. It therefore runs after Cancel as
// well as after Scan, and changes made to the options are kept either way.
void ScanFoldersDlg::SaveSettings()
{
    const QModelIndex root = dirTreeView->rootIndex();
    AppSettings::Write(kScanGroup, QStringLiteral("rootPath"), root.isValid() ? m_DirModel.filePath(root) : QString());
    AppSettings::Write(kScanGroup, QStringLiteral("useAdvancedOptions"), advancedPushButton->isChecked());
    AppSettings::Write(kScanGroup, QStringLiteral("scanInfo"), dumpCheckBox->isChecked());
    AppSettings::Write(kScanGroup, QStringLiteral("recurse"), recurseCheckBox->isChecked());
    AppSettings::Write(kScanGroup, QStringLiteral("mergeRule"), GetMergeRule());
    QSettings* settings = TovalineApp::GetSettings();
    settings->beginGroup(kScanGroup);
    m_GroupCriteriaModel->SaveSettings(settings);
    settings->endGroup();
    // Stores the area without the window frame, matching setGeometry in LoadSettings. Storing
    // frameGeometry instead would shift the dialog by its title bar and borders each time it
    // opens.
    AppSettings::Write(kScanGroup, QStringLiteral("dlgPosition"), geometry());
    // Moved by the user when it lies away from where the program would centre it
    // over its window inside the work area, by more than its frame.
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    // If the dialog was not shown or has no window below it, there is nothing to compare with and
    // m_MovedBy keeps the value that was loaded.
    if (m_Shown && over) {
        const QRect frame = frameGeometry();
        const QRect window = over->frameGeometry();
        const QRect area = over->screen()->availableGeometry();
        const QPoint centred = window.center() - QPoint(frame.width() / 2, frame.height() / 2);
        // For a frame 600 wide over a window centred at x = 200, centring gives 200 - 300 = -100,
        // which is clamped to the left edge, 0. QRect::right() is one less than left plus width,
        // hence the + 1. When the dialog is wider than the work area the upper bound would fall
        // below the lower, which std::clamp does not allow; std::max prevents that.
        const QPoint placed(
            std::clamp(centred.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
            std::clamp(centred.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
        // Twice the frame's extra width and height, plus 4 pixels. Borders of 2 and a title bar of
        // 30 give 2 * (2 + 30) + 4 = 68, so a dialog found 50 pixels right and 10 below the
        // expected place, 60 in all, still counts as not moved.
        const int slack = 2 * ((frame.width() - width()) + (frame.height() - height())) + 4;
        m_MovedBy = (frame.topLeft() - placed).manhattanLength() <= slack ? QPoint() : frame.center() - window.center();
    }
    AppSettings::Write(kScanGroup, QStringLiteral("dlgMovedBy"), m_MovedBy);
    AppSettings::Write(kScanGroup, QStringLiteral("fileTypes"), m_FileTypes);
}

// m_ParentPath holds the real path, while the box shows an escaped form of it that may differ;
// PathOfText receives both to get back to a path. The member must be set first: setEditText can
// emit editTextChanged at once, and for an empty text updateTreeView then reads m_ParentPath.
void ScanFoldersDlg::SetParentText(const QString& path)
{
    m_ParentPath = path;
    ParentDirComboBox->setEditText(AppUtils::EscapedName(path));
}

// Shows the children of the given folder, or the top level for an invalid index. It changes
// neither the parent text nor the go-up button, so callers follow it with SetParentText and
// UpdateGoUp where these have to match.
void ScanFoldersDlg::SetTreeRoot(const QModelIndex& root)
{
    dirTreeView->setRootIndex(root);
    // The model lists a folder's children only once asked, and again each time the
    // folder is entered, so that folders made or removed meanwhile are shown so.
    if (m_DirModel.canFetchMore(root))
        m_DirModel.fetchMore(root);
    else
        m_DirModel.Refresh(root);
}

// The button is enabled while the tree shows the inside of some folder; an invalid root is the top
// level, with nothing above it. It has to be called after each change of the root, as no signal is
// connected for that.
void ScanFoldersDlg::UpdateGoUp()
{
    goUpToolButton->setEnabled(dirTreeView->rootIndex().isValid());
}

void ScanFoldersDlg::UpdateScanButton()
{
    okButton->setEnabled(m_ScanFoldersModel.rowCount() > 0);
}

// Takes the tree to the folder typed in the box. Text that is empty or names no readable folder
// leads to the top level, and the text itself is left alone so that it can be corrected.
void ScanFoldersDlg::NavigateToParentText()
{
    const QString text = PathOfText(ParentDirComboBox->currentText(), m_ParentPath);
    QModelIndex root;
    // The test for empty text is needed because QDir takes an empty path as the current directory,
    // which would open that folder instead of the top level. absolutePath also resolves relative
    // input and removes parts such as "..", so "/data/films/../tapes" is looked up as
    // "/data/tapes".
    if (!text.isEmpty() && AppUtils::IsReadableFolder(QDir(text).absolutePath()))
        root = m_DirModel.index(QDir(text).absolutePath());
    SetTreeRoot(root);
    UpdateGoUp();
}

// Opens the parent of the folder and selects the folder in it: for "/data/films" the tree shows
// "/data" with "films" selected, and the box reads "/data". A path the model does not know, or one
// at the top level without a valid parent, changes nothing.
void ScanFoldersDlg::LocateInTree(const QString& path)
{
    const QModelIndex index = m_DirModel.index(QDir(path).absolutePath());
    if (!index.isValid() || !index.parent().isValid())
        return;
    // The root is changed before scrolling, since the view can only scroll to a row that lies
    // below its root.
    SetTreeRoot(index.parent());
    dirTreeView->collapseAll();
    dirTreeView->scrollTo(index);
    // The selection change reaches onDirTreeSelectionChange, which enables the add button for the
    // folder just located.
    dirTreeView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    SetParentText(m_DirModel.filePath(index.parent()));
}

// Copies the folder selected in the tree to the list on the right. Each refusal leaves the list
// unchanged and explains itself in the status label; that text stays until a later selection or
// content change clears it.
void ScanFoldersDlg::AddSelectedFolder()
{
    const QModelIndexList selected = dirTreeView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const QString folder = m_DirModel.filePath(selected.first());
    // Paths are listed in absolute form with the platform's separators. The duplicate check below
    // compares this same form, so the same folder reached another way is still recognised by its
    // path.
    const QString path = QDir::toNativeSeparators(QDir(folder).absolutePath());
    const QString shown = AppUtils::EscapedName(path);
    if (!AppUtils::IsFolder(folder)) {
        statusLabel->setText(tr("The folder %1 no longer exists.").arg(shown));
        return;
    }
    // A folder the scan could not list would only fail the scan later.
    if (!AppUtils::IsReadableFolder(folder)) {
        statusLabel->setText(tr("The folder %1 cannot be read.").arg(shown));
        return;
    }
    if (!m_ScanFoldersModel.match(QModelIndex(), Qt::EditRole, path).isEmpty()) {
        statusLabel->setText(tr("The folder %1 is already in the list.").arg(shown));
        return;
    }
    // The new entry goes after the first selected index, or at the end if none is selected. With
    // three rows and row 1 selected, position is 1, the count grows to 4 and the path is written
    // to row 2. With none selected, position is 3, 3 + 1 is not below 4, and row 3 is used; an
    // empty list gives row 0.
    const QModelIndexList listed = scanFoldersListView->selectionModel()->selectedIndexes();
    const int position = listed.isEmpty() ? m_ScanFoldersModel.rowCount() : listed.first().row();
    m_ScanFoldersModel.InsertFolder(position);
    const int row = position + 1 < m_ScanFoldersModel.rowCount() ? position + 1 : position;
    const QModelIndex added = m_ScanFoldersModel.index(row);
    // InsertFolder receives only a position, so the path is filled in here. The resulting
    // dataChanged runs onListContentChange, which clears the status label and updates the Scan
    // button.
    m_ScanFoldersModel.setData(added, path, Qt::EditRole);
    scanFoldersListView->scrollTo(added);
    scanFoldersListView->selectionModel()->select(added, QItemSelectionModel::ClearAndSelect);
}

// Moves every selected path one place by swapping values between neighbouring rows; the rows
// themselves stay. The selection is moved along by hand, as it belongs to the rows and not to
// their contents.
void ScanFoldersDlg::MoveSelectedPaths(bool up)
{
    const int count = m_ScanFoldersModel.rowCount();
    QItemSelectionModel* selection = scanFoldersListView->selectionModel();
    const int edge = up ? 0 : count - 1;
    // If the outermost row in the direction of movement is selected, nothing moves at all, so a
    // selection is not squeezed together against the edge.
    if (count == 0 || selection->isRowSelected(edge, QModelIndex()))
        return;
    const QModelIndex current = selection->currentIndex();
    int firstTarget = -1;
    const int step = up ? 1 : -1;
    // Starts at the end the paths move towards, so each selected path swaps with one that is not
    // selected. Moving B and C up in A B C D gives B A C D and then B C A D. Taking C first would
    // swap it with B and reverse the two.
    for (int row = up ? 1 : count - 1; up ? row < count : row >= 0; row += step) {
        if (!selection->isRowSelected(row, QModelIndex()))
            continue;
        const int target = up ? row - 1 : row + 1;
        // Remembers the leading path of the move, the topmost going up or the bottommost going
        // down, which is scrolled into view at the end.
        if (firstTarget < 0)
            firstTarget = target;
        const QModelIndex from = m_ScanFoldersModel.index(row);
        const QModelIndex to = m_ScanFoldersModel.index(target);
        selection->select(from, QItemSelectionModel::Deselect);
        // Copied before the row is overwritten by its neighbour's value on the next line;
        // otherwise one of the two paths would be lost.
        const QVariant moving = from.data(Qt::EditRole);
        m_ScanFoldersModel.setData(from, to.data(Qt::EditRole), Qt::EditRole);
        m_ScanFoldersModel.setData(to, moving, Qt::EditRole);
        selection->select(to, QItemSelectionModel::Select);
        // The current index would stay on its row while the paths move past it, so it is cleared.
        // NoUpdate leaves the selection just made untouched. RemoveSelectedPaths copes with a
        // missing current index by falling back to row 0.
        if (current.isValid())
            selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    if (firstTarget >= 0)
        scanFoldersListView->scrollTo(m_ScanFoldersModel.index(firstTarget));
}

void ScanFoldersDlg::RemoveSelectedPaths()
{
    QItemSelectionModel* selection = scanFoldersListView->selectionModel();
    // Goes from the last row to the first, because removing a row shifts those below it. Rows
    // still to be tested keep their numbers this way.
    for (int row = m_ScanFoldersModel.rowCount() - 1; row >= 0; --row)
        if (selection->isRowSelected(row, QModelIndex()))
            m_ScanFoldersModel.RemoveFolder(row);
    // Leaves one path selected after a removal, so that the delete and move commands stay usable.
    // The current index is read only now, after the selection model has adjusted it to the removed
    // rows. An emptied list has nothing to select.
    if (m_ScanFoldersModel.rowCount() > 0) {
        const QModelIndex current = selection->currentIndex();
        selection->select(current.isValid() ? current : m_ScanFoldersModel.index(0),
                          QItemSelectionModel::ClearAndSelect);
    }
    UpdateScanButton();
}

// Swaps the selected criterion, both its kind and its check box, with the row above or below. The
// three rows are fixed, so values are exchanged and no row is inserted or removed.
void ScanFoldersDlg::MoveCriteria(bool up)
{
    const QModelIndexList rows = criteriaTableView->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return;
    const int row = rows.first().row();
    // Row 0 has nothing above it and row 2 nothing below. onCriteriaSelectionChanged disables the
    // buttons in the same cases.
    if ((up && row == 0) || (!up && row == 2))
        return;
    const int target = up ? row - 1 : row + 1;
    GroupCriteriaModel& model = *m_GroupCriteriaModel;
    // Both values of the moving row are kept before it is overwritten with the target's, then
    // written to the target.
    const QVariant kind = model.index(row, 0).data(Qt::EditRole);
    const QVariant used = model.index(row, 1).data(Qt::CheckStateRole);
    model.setData(model.index(row, 0), model.index(target, 0).data(Qt::EditRole), Qt::EditRole);
    model.setData(model.index(row, 1), model.index(target, 1).data(Qt::CheckStateRole), Qt::EditRole);
    model.setData(model.index(target, 0), kind, Qt::EditRole);
    model.setData(model.index(target, 1), used, Qt::EditRole);
    // The selection follows the criterion, so repeated presses carry it on. The change of
    // selection also updates the two move buttons for the new row.
    criteriaTableView->selectRow(target);
    criteriaTableView->viewport()->update();
}

// These numbers are what the settings store and what GetScanOptions passes on as mergeRule, so
// changing them would alter the meaning of values already saved.
int ScanFoldersDlg::GetMergeRule() const
{
    if (mergeAcrossFoldersRadioButton->isChecked())
        return 1;
    if (mergeAcrossEverythingRadioButton->isChecked())
        return 2;
    return 0;
}

// The inverse of GetMergeRule. Any number other than 1 or 2 selects No merge, so an unexpected
// stored value such as 7 does not leave the group without a choice.
void ScanFoldersDlg::SetMergeRule(int rule)
{
    (rule == 1 ? mergeAcrossFoldersRadioButton : rule == 2 ? mergeAcrossEverythingRadioButton : noMergeRadioButton)
        ->setChecked(true);
}

// Connected to toggled in the constructor, so it follows the button's checked state however that
// changes. The arrow points up while the options are shown and down while they are hidden.
void ScanFoldersDlg::on_advancedPushButton_clicked()
{
    WaitCursor l_WaitCursor;
    const bool shown = advancedPushButton->isChecked();
    advancedOptionsWidget->setVisible(shown);
    advancedPushButton->setIcon(AppConstants::Icon(shown ? "uparrow.png" : "downarrow.png"));
}

void ScanFoldersDlg::on_moveDownToolButton_clicked()
{
    WaitCursor l_WaitCursor;
    MoveSelectedPaths(false);
}

void ScanFoldersDlg::on_moveUpToolButton_clicked()
{
    WaitCursor l_WaitCursor;
    MoveSelectedPaths(true);
}

void ScanFoldersDlg::on_deleteToolButton_clicked()
{
    WaitCursor l_WaitCursor;
    RemoveSelectedPaths();
}

void ScanFoldersDlg::on_AddSelectedToolButton_clicked()
{
    WaitCursor l_WaitCursor;
    AddSelectedFolder();
}

void ScanFoldersDlg::on_locateToolButton_clicked()
{
    WaitCursor l_WaitCursor;
    statusLabel->clear();
    QModelIndexList selected = scanFoldersListView->selectionModel()->selectedIndexes();
    // Selected indexes come in the order of the selection ranges, not of the rows. Sorting makes
    // the first one the topmost path.
    std::sort(selected.begin(), selected.end());
    if (!selected.isEmpty())
        LocateInTree(selected.first().data(Qt::EditRole).toString());
    UpdateGoUp();
}

// The index argument is not needed, as the text of the chosen entry is already in the box and
// NavigateToParentText reads it from there.
void ScanFoldersDlg::on_ParentDirComboBox_activated(int)
{
    WaitCursor l_WaitCursor;
    NavigateToParentText();
}

void ScanFoldersDlg::on_ParentDirComboBox_editTextChanged(const QString&)
{
    WaitCursor l_WaitCursor;
}

// Goes from a folder to its parent, and from a folder without a valid parent to the top level. The
// status text is cleared first, since it may speak of a folder that is about to leave the view.
void ScanFoldersDlg::on_goUpToolButton_clicked()
{
    WaitCursor l_WaitCursor;
    statusLabel->clear();
    const QModelIndex root = dirTreeView->rootIndex();
    if (root.isValid()) {
        const QModelIndex parent = root.parent();
        if (parent.isValid()) {
            SetTreeRoot(parent);
            SetParentText(m_DirModel.filePath(parent));
        } else {
            // Setting an empty text may already take the tree to the top level through
            // updateTreeView. No signal comes if the text was empty before, so the root is set
            // explicitly as well.
            SetParentText(QString());
            SetTreeRoot(QModelIndex());
        }
        // A selection left from the previous folder would keep the add button enabled for a folder
        // no longer in view.
        dirTreeView->selectionModel()->clearSelection();
    }
    UpdateGoUp();
}

// Enters the activated folder by making it the root. Root and parent text change together here,
// and the old selection, which is now the root itself, is dropped.
void ScanFoldersDlg::on_dirTreeView_activated(const QModelIndex& index)
{
    WaitCursor l_WaitCursor;
    statusLabel->clear();
    if (index.isValid()) {
        SetTreeRoot(index);
        SetParentText(m_DirModel.filePath(index));
        dirTreeView->selectionModel()->clearSelection();
    }
    UpdateGoUp();
}

// Clearing the status here removes a message about the previously selected folder. Messages from
// AddSelectedFolder survive their own call, because its refusals return without changing a
// selection.
void ScanFoldersDlg::onDirTreeSelectionChange(const QItemSelection&, const QItemSelection&)
{
    WaitCursor l_WaitCursor;
    statusLabel->clear();
    AddSelectedToolButton->setEnabled(dirTreeView->selectionModel()->hasSelection());
}

// Keeps the buttons in step with what their commands can do. Locating needs exactly one path,
// while removing takes any number.
void ScanFoldersDlg::onListSelectionChange(const QItemSelection&, const QItemSelection&)
{
    WaitCursor l_WaitCursor;
    statusLabel->clear();
    QItemSelectionModel* selection = scanFoldersListView->selectionModel();
    const int selected = static_cast<int>(selection->selectedRows().size());
    const int count = m_ScanFoldersModel.rowCount();
    deleteToolButton->setEnabled(selected > 0);
    locateToolButton->setEnabled(selected == 1);
    // The edge test matches the one in MoveSelectedPaths. With three paths and rows 0 and 1
    // selected, up is disabled and down is enabled. A single path has nowhere to go, hence count >
    // 1.
    moveUpToolButton->setEnabled(selected > 0 && count > 1 && !selection->isRowSelected(0, QModelIndex()));
    moveDownToolButton->setEnabled(selected > 0 && count > 1 && !selection->isRowSelected(count - 1, QModelIndex()));
}

void ScanFoldersDlg::onListContentChange(const QModelIndex&, const QModelIndex&)
{
    WaitCursor l_WaitCursor;
    statusLabel->clear();
    UpdateScanButton();
}

void ScanFoldersDlg::onCompleterActivated(const QModelIndex&)
{
    WaitCursor l_WaitCursor;
}

void ScanFoldersDlg::onCriteriaSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    WaitCursor l_WaitCursor;
    const QModelIndexList rows = criteriaTableView->selectionModel()->selectedRows();
    // Without exactly one selected row this becomes -1, which disables both buttons. Row 0 then
    // allows only down, row 1 both directions and row 2 only up.
    const int row = rows.size() == 1 ? rows.first().row() : -1;
    moveUpCriteriaToolButton->setEnabled(row > 0);
    moveDownCriteriaToolButton->setEnabled(row >= 0 && row < 2);
}

void ScanFoldersDlg::onMoveUpCriteria()
{
    MoveCriteria(true);
}

void ScanFoldersDlg::onMoveDownCriteria()
{
    MoveCriteria(false);
}

// The dialog starts from the current types, and the choice is taken over through GetSelectedTypes
// only when it is accepted. The new list reaches the scan through GetScanOptions and the settings
// through SaveSettings.
void ScanFoldersDlg::onFileTypes()
{
    FileTypesDlg dialog(&m_FileTypes, this);
    if (dialog.exec() == QDialog::Accepted)
        dialog.GetSelectedTypes(&m_FileTypes);
}

// Runs at every change of the text but acts only when the box has become empty, which returns the
// tree to the top level. A path being typed does not move the tree with each letter; that waits
// for Return or for an entry to be chosen.
void ScanFoldersDlg::updateTreeView()
{
    if (ParentDirComboBox->currentText().isEmpty())
        NavigateToParentText();
}
