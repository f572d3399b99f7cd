#include "groupstable/groups_table_wdgt.h"

#include "collection/group_collection_model.h"
#include "common/app_settings.h"
#include "common/app_constants.h"
#include "common/tovaline_app.h"
#include "common/wait_cursor.h"
#include "groupstable/column_delegates.h"
#include "groupstable/column_presets.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSettings>
#include <QTreeView>

void GroupsTableWdgtClass::setupUi(QWidget* widget)
{
    if (widget->objectName().isEmpty())
        widget->setObjectName(QStringLiteral("GroupsTableWdgtClass"));
    widget->resize(400, 300);
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setWindowTitle(QCoreApplication::translate("GroupsTableWdgtClass", "GroupsTable"));
    hboxLayout = new QHBoxLayout(widget);
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(0);
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    groupCollectionView = new QTreeView(widget);
    groupCollectionView->setObjectName(QStringLiteral("groupCollectionView"));
    groupCollectionView->setTabKeyNavigation(true);
    groupCollectionView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    groupCollectionView->setSelectionBehavior(QAbstractItemView::SelectRows);
    groupCollectionView->setAllColumnsShowFocus(true);
    hboxLayout->addWidget(groupCollectionView);
}

QString& GroupsTableWdgt::LastALEFolder()
{
    static QString s_folder = QDir::homePath();
    return s_folder;
}

GroupsTableWdgt::GroupsTableWdgt(GroupCollectionModel* model, QItemSelectionModel* selectionModel, QWidget* parent)
    : QWidget(parent)
    , m_pGroupCollectionModel(model)
    , m_pGroupSelectionModel(selectionModel)
    , m_ActionToolBar(tr("Action Toolbar"))
    , m_AdjustColumnsAction(QIcon(AppConstants::Resource("editvlayoutsplit.png")), tr("Adjust Columns"), this)
{
    WaitCursor wait;
    ui.setupUi(this);

    struct Command {
        QAction** action;
        const char* text;
        const char* icon;
        const char* toolTip;
        void (GroupsTableWdgt::*slot)(bool);
    };
    const Command commands[] = {
        {&m_pScanFolderAction, QT_TR_NOOP("Scan Folders"), "ScanFolders1.png", QT_TR_NOOP("Scan Folders"),
         &GroupsTableWdgt::onScanFolderActionTriggered},
        {&m_pInjectTranscodeAction, QT_TR_NOOP("New Transcode"), "undo.png", QT_TR_NOOP("New Transcode"),
         &GroupsTableWdgt::onInjectTranscodeActionTriggered},
        {&m_pCreateStereoGroupAction, QT_TR_NOOP("Create Stereo Group"), "icon8.png",
         QT_TR_NOOP("Create a Stereo Group"), &GroupsTableWdgt::onCreateStereoTriggered},
        {&m_pTranscodeAction, QT_TR_NOOP("Transcode"), "transcode.png", QT_TR_NOOP("Transcode"),
         &GroupsTableWdgt::onTranscodeActionTriggered},
        {&m_pCreateXMLBatchAction, QT_TR_NOOP("Create XML batch"), "batch.png", QT_TR_NOOP("Create XML batch"),
         &GroupsTableWdgt::onCreateXMLBatchTriggered},
        {&m_pExportALE, QT_TR_NOOP("Export ALE"), "ALE.png", QT_TR_NOOP("Export ALE"),
         &GroupsTableWdgt::onExportALETriggered},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {&m_pEditLUTAction, QT_TR_NOOP("Edit LUTs"), "png_1001_edit_3.png", QT_TR_NOOP("Edit LUTs"),
         &GroupsTableWdgt::onEditLUTTriggered},
        {&m_pExtractDataAction, QT_TR_NOOP("Extract Data"), "blob.png", QT_TR_NOOP("Extract Data"),
         &GroupsTableWdgt::onExtractDataTriggered},
        {&m_pEditBurnInAction, QT_TR_NOOP("Burn-In"), AppConstants::k_BurnInIcon, QT_TR_NOOP("Burn-In"),
         &GroupsTableWdgt::onEditBurnInTriggered},
    };
    for (const Command& command : commands) {
        if (!command.action) {
            m_ActionToolBar.addSeparator();
            continue;
        }
        QString icon = QString::fromLatin1(command.icon);
        if (!icon.startsWith(QLatin1Char(':')))
            icon = AppConstants::Resource(command.icon);
        *command.action = m_ActionToolBar.addAction(QIcon(icon), tr(command.text));
        Q_ASSERT_X(*command.action, "GroupsTableWdgt::GroupsTableWdgt", "l_Action");
        (*command.action)->setToolTip(tr(command.toolTip));
    }
    m_ActionToolBar.setOrientation(Qt::Horizontal);
    m_ActionToolBar.setObjectName(tr("QZactionToolBar"));

    QTreeView* view = ui.groupCollectionView;
    view->setModel(m_pGroupCollectionModel);
    view->setSelectionModel(m_pGroupSelectionModel);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setRootIsDecorated(true);
    view->setEditTriggers(QAbstractItemView::AllEditTriggers);
    view->setSortingEnabled(true);
    InstallColumnDelegates(view, m_pGroupCollectionModel, this, false);

    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    view->addActions({m_pScanFolderAction, m_pTranscodeAction, m_pInjectTranscodeAction, m_pCreateXMLBatchAction,
                      m_pEditLUTAction, m_pCreateStereoGroupAction, m_pExportALE, m_pEditBurnInAction});
    QHeaderView* header = view->header();
    header->setContextMenuPolicy(Qt::ActionsContextMenu);
    header->addAction(&m_AdjustColumnsAction);
    header->setDefaultAlignment(Qt::AlignLeft);

    bool connected = static_cast<bool>(connect(m_pGroupSelectionModel, &QItemSelectionModel::selectionChanged, this,
                                               &GroupsTableWdgt::OnGroupSelectionModel_selectionChanged));
    connected = connected && connect(&m_AdjustColumnsAction, &QAction::triggered, this,
                                     &GroupsTableWdgt::onAdjustColumnsActionTriggered);
    for (const Command& command : commands) {
        if (command.action)
            connected = connected && connect(*command.action, &QAction::triggered, this, command.slot);
    }
    connected = connected && connect(m_pGroupCollectionModel, &GroupCollectionModel::UpdateStatusMessage, this,
                                     &GroupsTableWdgt::onModelMessage);
    Q_ASSERT_X(connected, "GroupsTableWdgt::GroupsTableWdgt", "l_bConnected");
    (void)connected;

    LoadSettings();
    m_pColumnPresets = new ColumnPresets(this);
    UpdateActions();
    Q_EMIT actionsStateChanged();
}

GroupsTableWdgt::~GroupsTableWdgt()
{
    SaveSettings();
    delete m_pColumnPresets;
    m_pColumnPresets = nullptr;
}

QSize GroupsTableWdgt::sizeHint() const
{
    return QSize(1410, 396);
}

void GroupsTableWdgt::GetActionsState(bool& transcode, bool& newTranscode, bool& xmlBatch, bool& editLUT,
                                      bool& extractData, bool& burnIn, bool& createStereo, bool& exportALE,
                                      bool& breakUpStereo, bool& deleteTranscode) const
{
    transcode = m_pTranscodeAction->isEnabled();
    newTranscode = m_pInjectTranscodeAction->isEnabled();
    xmlBatch = m_pCreateXMLBatchAction->isEnabled();
    editLUT = m_pEditLUTAction->isEnabled();
    extractData = m_pExtractDataAction->isEnabled();
    burnIn = m_pEditBurnInAction->isEnabled();
    createStereo = m_pCreateStereoGroupAction->isEnabled();
    exportALE = m_pExportALE->isEnabled();
    breakUpStereo = m_bCanBreakUpStereoGroup;
    deleteTranscode = m_bCanDeleteTranscode;
}

QToolBar* GroupsTableWdgt::GetActionToolBar()
{
    return &m_ActionToolBar;
}

QToolBar* GroupsTableWdgt::GetToolBar()
{
    return m_pColumnPresets ? m_pColumnPresets->GetToolBar() : nullptr;
}

QHeaderView* GroupsTableWdgt::GetHeaderView() const
{
    return ui.groupCollectionView->header();
}

QModelIndexList GroupsTableWdgt::SelectedRows() const
{
    return m_pGroupSelectionModel->selectedRows(0);
}

void GroupsTableWdgt::UpdateActions()
{
    const QModelIndexList rows = SelectedRows();
    const bool oneRow = rows.size() == 1 && rows.first().isValid();
    bool canTranscode = false, canAdd = false, canApplyLUT = false, canExtract = false, canBurnIn = false,
         canPair = false, allHaveTranscode = false, allAreTranscodes = false;
    m_pGroupCollectionModel->GetActionStates(rows, canTranscode, canAdd, canApplyLUT, canExtract, canBurnIn, canPair,
                                             allHaveTranscode, allAreTranscodes);
    m_pScanFolderAction->setEnabled(true);
    m_AdjustColumnsAction.setEnabled(true);
    m_pTranscodeAction->setEnabled(canTranscode);
    m_pCreateXMLBatchAction->setEnabled(canTranscode);
    m_pInjectTranscodeAction->setEnabled(canAdd);
    m_pEditLUTAction->setEnabled(oneRow && canApplyLUT);
    m_pExtractDataAction->setEnabled(oneRow && canExtract);
    m_pEditBurnInAction->setEnabled(oneRow && canBurnIn);
    m_pCreateStereoGroupAction->setEnabled(canPair);
    m_pExportALE->setEnabled(allAreTranscodes);
    m_bCanDeleteTranscode = allAreTranscodes;
    m_bCanBreakUpStereoGroup = oneRow && m_pGroupCollectionModel->IsStereoGroup(rows.first());
}

void GroupsTableWdgt::ApplyCurrentColumnPreset()
{
    if (m_pColumnPresets)
        m_pColumnPresets->ReapplyCurrentPreset();
}

void GroupsTableWdgt::LoadSettings()
{
    LastALEFolder() = AppSettings::Read(QStringLiteral("GroupsTable"), QStringLiteral("ALELastPath")).toString();
}

void GroupsTableWdgt::SaveSettings()
{
    AppSettings::Write(QStringLiteral("GroupsTable"), QStringLiteral("ALELastPath"), LastALEFolder());
}

void GroupsTableWdgt::OnGroupSelectionModel_selectionChanged(QItemSelection, QItemSelection)
{
    UpdateActions();
    Q_EMIT actionsStateChanged();
}

void GroupsTableWdgt::onResetSettings()
{
    TovalineApp::GetSettings()->clear();
    LastALEFolder() = QDir::homePath();
}

void GroupsTableWdgt::onAdjustColumnsActionTriggered(bool)
{
    const int columns = m_pGroupCollectionModel->columnCount(QModelIndex());
    for (int column = 0; column < columns; ++column)
        ui.groupCollectionView->resizeColumnToContents(column);
}

void GroupsTableWdgt::onModelMessage(QString in_Message, int in_Timeout)
{
    Q_EMIT UpdateStatusMessage(in_Message, in_Timeout);
}

// The commands of the tool bar run the project library's scans, transcodes,
// exports and editor dialogs; they arrive with that work. Until then the actions
// exist, follow the enabling rules, and do nothing when triggered.
void GroupsTableWdgt::onTranscodeActionTriggered(bool) {}
void GroupsTableWdgt::onInjectTranscodeActionTriggered(bool) {}
void GroupsTableWdgt::onCreateXMLBatchTriggered(bool) {}
void GroupsTableWdgt::onEditLUTTriggered(bool) {}
void GroupsTableWdgt::onScanFolderActionTriggered(bool) {}
void GroupsTableWdgt::onExtractDataTriggered(bool) {}
void GroupsTableWdgt::onCreateStereoTriggered(bool) {}
void GroupsTableWdgt::onExportALETriggered(bool) {}
void GroupsTableWdgt::onEditBurnInTriggered(bool) {}
void GroupsTableWdgt::onBreakUpStereoGroupTriggered(bool) {}
void GroupsTableWdgt::onDeleteTranscodeTriggered(bool) {}
void GroupsTableWdgt::onSelectAllGroups() {}
void GroupsTableWdgt::onSelectAllRemainingTranscode() {}
void GroupsTableWdgt::onSelectAllCompletedTranscodes() {}
