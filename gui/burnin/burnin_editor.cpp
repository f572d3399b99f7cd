/*
 * Edits the burn-in preset of the row selected in the groups model, working on a copy so that the
 * original stays untouched until the user saves. m_PresetPtr is the original, m_EditPresetPtr the
 * working copy shown in the tree, and m_bModified tells whether the copy has pending edits.
 * SetPresetModified(false) reloads everything from the row, while SetPresetModified(true) puts the
 * copy into the combo box and into the row. Switching preset, importing and closing must first
 * settle pending edits through MaybeSavePreset. After a save under a new name the copy itself
 * becomes the preset, so its pointer is dropped rather than deleted.
 */
#include "burnin/burnin_editor.h"

#include "cells/custom_editors.h"
#include "collection/group_collection_model.h"
#include "common/app_constants.h"
#include "common/app_settings.h"
#include "common/app_utils.h"
#include "common/prompt.h"
#include "common/tovaline_app.h"
#include "common/wait_cursor.h"

#include <quaymark/burnin_manager.h>
#include <tovalinelib/dom.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Export writes this as the root element and import refuses a file with another root, so changing
// it shuts out files exported before.
const QString kExportRoot = QStringLiteral("BurnInExportedPreset");
const QString kXmlSuffix = QStringLiteral(".xml");
// The manager's empty preset; compared, never translated.
const QString kEmptyPresetName = QStringLiteral("<EMPTY>");
// An identifier handed to GetColumnIndex, not a position in the view.
constexpr int kBurnInColumn = 21;
// Marks the combo item of the unsaved working copy; looked for, so never translated.
const QString kModifiedMarker = QStringLiteral("*");

// The assertion acts in debug builds only, and the callers use the result without testing it, so a
// manager has to exist whenever the editor does.
boost::shared_ptr<Quaymark::QZBurnInMgr> EditorBurnInManager()
{
    boost::shared_ptr<Quaymark::QZBurnInMgr> manager;
    Quaymark::GetBurnInMgr(manager);
    Q_ASSERT_X(manager.get(), "BurnInEditor", "l_BurnInMgr.get()");
    return manager;
}

// Gives a null pointer for an item that holds no preset, and also for index -1, for which itemData
// returns an invalid variant. Callers can therefore pass currentIndex() unchecked.
Quaymark::QZBurnInPresetPtr PresetOfItem(const QComboBox* box, int index)
{
    const QVariant data = box->itemData(index, Qt::UserRole);
    if (data.metaType().id() != AppUtils::BurnInPresetMetaType())
        return Quaymark::QZBurnInPresetPtr();
    return data.value<Quaymark::QZBurnInPresetPtr>();
}

// The name is more than a label: connectSlotsByName joins the button to the slot
// on_<name>_clicked, so renaming one without the other leaves the button dead.
QToolButton* EditorToolButton(QWidget* parent, const char* name, const QString& text, const QString& tip,
                              const char* icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(tip);
    button->setStatusTip(tip);
    button->setIcon(AppConstants::Icon(icon));
    button->setIconSize(QSize(24, 24));
    return button;
}

} // namespace

// The group selection is kept by reference and the groups model by plain pointer; the editor uses
// both until it closes, so they must outlive it.
BurnInEditor::BurnInEditor(GroupCollectionModel* groupsModel, QItemSelectionModel& groupSelection, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      m_GroupSelectionModel(groupSelection),
      m_pGroupsModel(groupsModel),
      // One or more characters, none of which a file name may hold.
      m_NameRegExp(QStringLiteral("\\A[^\\\\/:*?\"<>|]+\\z"))
{
    WaitCursor wait;
    BurnInMeta::RegisterTypes();
    BuildForm();
    m_pModel = new BurnInModel(this);
    m_ui.ContentKeywordsTreeView->setModel(m_pModel);
    m_pTreeSelectionModel = new QItemSelectionModel(m_pModel, this);
    m_ui.ContentKeywordsTreeView->setSelectionModel(m_pTreeSelectionModel);
    // Needs the object names given in BuildForm, and therefore runs after it.
    QMetaObject::connectSlotsByName(this);
    // The first load runs before selectionChanged and dataChanged are connected below, so filling
    // the tree cannot reach those two handlers and pass for an edit by the user.
    SetPresetModified(false);
    RestoreSettings();
    bool l_Connected = static_cast<bool>(
        connect(m_pTreeSelectionModel, &QItemSelectionModel::selectionChanged, this, &BurnInEditor::onSelectionChanged));
    Q_ASSERT_X(l_Connected, "BurnInEditor", "l_Connected");
    l_Connected = static_cast<bool>(connect(m_pModel, &BurnInModel::dataChanged, this, &BurnInEditor::onDataChanged));
    Q_ASSERT_X(l_Connected, "BurnInEditor", "l_Connected");
    // These two slots lack the on_<object>_<signal> form that connectSlotsByName looks for, so
    // they are connected by hand.
    connect(m_ui.importPresetButton, &QPushButton::clicked, this, &BurnInEditor::on_ImportPreset);
    connect(m_ui.exportPresetButton, &QPushButton::clicked, this, &BurnInEditor::on_ExportPreset);
}

// A working copy that is still held here is discarded. One saved under a new name is no longer in
// m_EditPresetPtr by then, which is what keeps it alive.
BurnInEditor::~BurnInEditor()
{
    if (m_EditPresetPtr)
        BurnInModel::DeletePreset(m_EditPresetPtr);
    SaveSettings();
}

void BurnInEditor::BuildForm()
{
    setObjectName(QStringLiteral("BurnInEditorClass"));
    setWindowTitle(tr("Burn-In Editor"));
    setWindowIcon(AppConstants::Icon(AppConstants::k_BurnInIcon));
    resize(472, 300);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(6);
    outer->setContentsMargins(9, 9, 9, 9);

    auto* top = new QHBoxLayout();
    auto* presetLabel = new QLabel(tr("Burn In Preset :"), this);
    presetLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    top->addWidget(presetLabel);
    m_ui.PresetComboBox = new QComboBox(this);
    m_ui.PresetComboBox->setObjectName(QStringLiteral("PresetComboBox"));
    m_ui.PresetComboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    top->addWidget(m_ui.PresetComboBox);
    m_ui.savePresetButton = EditorToolButton(this, "savePresetButton", tr("Save"), tr("Save Preset"), "filesave.png");
    m_ui.deletePresetButton =
        EditorToolButton(this, "deletePresetButton", tr("Delete"), tr("Delete Preset"), "deleteall2.png");
    m_ui.importPresetButton = new QPushButton(tr("Import"), this);
    m_ui.importPresetButton->setObjectName(QStringLiteral("importPresetButton"));
    m_ui.exportPresetButton = new QPushButton(tr("Export"), this);
    m_ui.exportPresetButton->setObjectName(QStringLiteral("exportPresetButton"));
    for (QPushButton* button : {m_ui.importPresetButton, m_ui.exportPresetButton}) {
        button->setIconSize(QSize(24, 24));
        // Otherwise a focused Import or Export button would take over the Enter key from Close,
        // the default button.
        button->setAutoDefault(false);
    }
    top->addWidget(m_ui.savePresetButton);
    top->addWidget(m_ui.deletePresetButton);
    top->addWidget(m_ui.importPresetButton);
    top->addWidget(m_ui.exportPresetButton);
    outer->addLayout(top);

    auto* box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("groupBox_2"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setSpacing(12);
    boxLayout->setContentsMargins(15, 15, 15, 15);
    auto* row = new QHBoxLayout();
    auto* listColumn = new QVBoxLayout();
    listColumn->addWidget(new QLabel(tr("Data"), box));
    m_ui.AvailableKeywordsListWidget = new QListWidget(box);
    m_ui.AvailableKeywordsListWidget->setObjectName(QStringLiteral("AvailableKeywordsListWidget"));
    m_ui.AvailableKeywordsListWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    // Entries are shown by name, not in the order of their ids, so a row number says nothing about
    // the keyword; its id is kept in Qt::UserRole.
    m_ui.AvailableKeywordsListWidget->setSortingEnabled(true);
    m_ui.AvailableKeywordsListWidget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    listColumn->addWidget(m_ui.AvailableKeywordsListWidget);
    row->addLayout(listColumn);
    auto* addColumn = new QVBoxLayout();
    addColumn->addStretch();
    m_ui.addButton = EditorToolButton(box, "addButton", QStringLiteral("..."), tr("Add the selection to current group"),
                                      "right_arrow.png");
    m_ui.removeButton = EditorToolButton(box, "removeButton", QStringLiteral("..."),
                                         tr("Remove the selection from the current group"), "left_arrow.png");
    addColumn->addWidget(m_ui.addButton);
    addColumn->addWidget(m_ui.removeButton);
    addColumn->addStretch();
    row->addLayout(addColumn);
    m_ui.ContentKeywordsTreeView = new QTreeView(box);
    m_ui.ContentKeywordsTreeView->setObjectName(QStringLiteral("ContentKeywordsTreeView"));
    m_ui.ContentKeywordsTreeView->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_ui.ContentKeywordsTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ui.ContentKeywordsTreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ui.ContentKeywordsTreeView->setIconSize(QSize(16, 16));
    row->addWidget(m_ui.ContentKeywordsTreeView);
    auto* moveColumn = new QVBoxLayout();
    moveColumn->addStretch();
    m_ui.moveUpButton = EditorToolButton(box, "moveUpButton", QStringLiteral("..."),
                                         tr("Move up the current selection"), "uparrow.png");
    m_ui.moveDownButton = EditorToolButton(box, "moveDownButton", QStringLiteral("..."),
                                           tr("Move down the current selection"), "downarrow.png");
    moveColumn->addWidget(m_ui.moveUpButton);
    moveColumn->addWidget(m_ui.moveDownButton);
    moveColumn->addStretch();
    row->addLayout(moveColumn);
    boxLayout->addLayout(row);
    auto* luminanceRow = new QHBoxLayout();
    luminanceRow->addWidget(new QLabel(tr("Luminance"), box));
    m_ui.luminanceSpinBox = new QSpinBox(box);
    m_ui.luminanceSpinBox->setObjectName(QStringLiteral("luminanceSpinBox"));
    m_ui.luminanceSpinBox->setToolTip(tr("Sets the luminance of the burn-in text"));
    m_ui.luminanceSpinBox->setRange(0, 100);
    luminanceRow->addWidget(m_ui.luminanceSpinBox);
    luminanceRow->addStretch();
    boxLayout->addLayout(luminanceRow);
    outer->addWidget(box);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    m_ui.closeButton = new QPushButton(tr("Close"), this);
    m_ui.closeButton->setObjectName(QStringLiteral("closeButton"));
    m_ui.closeButton->setDefault(true);
    // Goes through close() and so through closeEvent, where pending edits are settled, instead of
    // through accept() or reject().
    connect(m_ui.closeButton, &QPushButton::clicked, this, &QDialog::close);
    bottom->addWidget(m_ui.closeButton);
    outer->addLayout(bottom);
}

// Several cells may be selected; the first one decides the row. Its parent is passed on, so that a
// nested row resolves to itself and not to the top-level row of the same number. Without a
// selection the index is invalid.
QModelIndex BurnInEditor::RowBurnInIndex() const
{
    const QModelIndexList selected = m_GroupSelectionModel.selectedIndexes();
    if (selected.isEmpty())
        return QModelIndex();
    const QModelIndex first = selected.first();
    return m_pGroupsModel->index(first.row(), m_pGroupsModel->GetColumnIndex(kBurnInColumn), first.parent());
}

// Also moves the combo box to the row's preset, matching by exact name, so the combo box must be
// filled beforehand. A row without a preset, or no selected row, yields the preset of the first
// item, and the combo box's current item is then left alone.
Quaymark::QZBurnInPresetPtr BurnInEditor::GetCurrentGroupPreset()
{
    WaitCursor wait;
    const QVariant value = RowBurnInIndex().data(Qt::EditRole);
    Quaymark::QZBurnInPresetPtr preset;
    if (value.metaType().id() == AppUtils::BurnInPresetMetaType())
        preset = value.value<Quaymark::QZBurnInPresetPtr>();
    if (preset) {
        m_ui.PresetComboBox->setCurrentIndex(
            m_ui.PresetComboBox->findText(QString::fromStdWString(preset->GetName()), Qt::MatchExactly));
        return preset;
    }
    return PresetOfItem(m_ui.PresetComboBox, 0);
}

// Does nothing without a selected row or with a null preset, so callers need not test for either.
void BurnInEditor::SetCurrentGroupPreset(const Quaymark::QZBurnInPresetPtr& preset)
{
    const QModelIndex index = RowBurnInIndex();
    if (index.isValid() && preset)
        m_pGroupsModel->setData(index, QVariant::fromValue(preset), Qt::EditRole);
}

// Searching for the marker is enough, because m_NameRegExp bars * from the names entered in this
// editor. Returns -1 while there is no pending edit.
int BurnInEditor::FindModifiedItem() const
{
    const QString marker = kModifiedMarker;
    for (int i = 0; i < m_ui.PresetComboBox->count(); ++i)
        if (m_ui.PresetComboBox->itemText(i).contains(marker))
            return i;
    return -1;
}

// The two directions are not mirror images. False throws away the working copy and rebuilds the
// editor from the row, so anything worth keeping must have been saved or detached first. True does
// its main work on the first edit only; later calls just refresh the buttons.
void BurnInEditor::SetPresetModified(bool modified)
{
    if (!modified) {
        m_bModified = false;
        if (m_EditPresetPtr)
            BurnInModel::DeletePreset(m_EditPresetPtr);
        // Filled before GetCurrentGroupPreset, which looks the row's preset up in the combo box
        // and falls back on its first item.
        AppUtils::FillBurnInPresetCombo(m_ui.PresetComboBox);
        m_PresetPtr = GetCurrentGroupPreset();
        // Writes the preset back, so that a row that had none now holds the fallback it is being
        // edited with.
        SetCurrentGroupPreset(m_PresetPtr);
        m_EditPresetPtr = BurnInModel::CreatePreset(m_PresetPtr);
        std::list<Quaymark::QZBurnInGroupPtr> groups;
        // The tree needs at least one group to put keywords into, so a copy without one gets a
        // default group before the model sees it.
        if (m_EditPresetPtr && (!m_EditPresetPtr->GetGroups(groups) || groups.empty())) {
            Quaymark::QZBurnInGroupPtr group;
            m_EditPresetPtr->CreateDefaultGroup(group, -1);
        }
        m_pModel->SetPreset(m_EditPresetPtr);
        m_ui.ContentKeywordsTreeView->expandAll();
        UpdateLuminance();
        UpdateButtons();
        return;
    }
    if (!m_bModified) {
        // The marked item takes the place of the current one and pushes it down: with item 2
        // current, the copy becomes item 2 and the original item 3. With nothing current, -1 is
        // raised to 0. setCurrentIndex does not emit activated, so the handler for a user's pick
        // stays out of this.
        const int current = std::max(0, m_ui.PresetComboBox->currentIndex());
        m_ui.PresetComboBox->insertItem(current, QString::fromStdWString(m_EditPresetPtr->GetName()) + kModifiedMarker,
                                        QVariant::fromValue(m_EditPresetPtr));
        m_ui.PresetComboBox->setCurrentIndex(current);
        m_bModified = true;
        // From the first edit on, the row refers to the working copy. Whoever discards that copy
        // must therefore point the row back to m_PresetPtr first.
        SetCurrentGroupPreset(m_EditPresetPtr);
    }
    UpdateButtons();
}

void BurnInEditor::UpdateLuminance()
{
    // Without the blocker, setValue would call on_luminanceSpinBox_valueChanged, and merely
    // loading a preset could mark it as modified.
    const QSignalBlocker blocker(m_ui.luminanceSpinBox);
    m_ui.luminanceSpinBox->setValue(m_EditPresetPtr ? m_EditPresetPtr->GetLuminance() : 0);
}

// Rebuilds the list from the short names, leaving out keywords the group already holds, so one
// cannot be added twice. KW_SKIP is the exception and stays on offer. The selection is remembered
// by id, since the rows shift when entries come and go.
void BurnInEditor::FillAvailableKeywords(const QList<Quaymark::QZKeyword>& keywords)
{
    WaitCursor wait;
    QListWidget* list = m_ui.AvailableKeywordsListWidget;
    QList<int> selected;
    for (const QListWidgetItem* item : list->selectedItems())
        selected << item->data(Qt::UserRole).toInt();
    // Clearing the list would otherwise emit itemSelectionChanged, whose handler picks a row while
    // the list is half built.
    const QSignalBlocker blocker(list);
    list->clear();
    const QMap<int, QString>& names = AppUtils::KeywordShortNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const int id = it.key();
        const bool held = std::any_of(keywords.begin(), keywords.end(),
                                      [id](const Quaymark::QZKeyword& k) { return static_cast<int>(k.GetID()) == id; });
        if (held && id != Quaymark::QZKeyword::KW_SKIP)
            continue;
        auto* item = new QListWidgetItem(it.value());
        // Stored as the enum type, because on_addButton_clicked reads it back with
        // value<QZKeywordID>().
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<Quaymark::QZKeyword::QZKeywordID>(id)));
        list->addItem(item);
        // An item can be selected only once it belongs to a list, so this follows addItem.
        item->setSelected(selected.contains(id));
    }
    list->sortItems(Qt::AscendingOrder);
}

void BurnInEditor::SelectFirstKeywordIfNone()
{
    if (m_ui.AvailableKeywordsListWidget->selectedItems().isEmpty())
        m_ui.AvailableKeywordsListWidget->setCurrentRow(0);
}

// Keeps one keyword selected as long as the list has entries; UpdateButtons disables its buttons
// when none is.
void BurnInEditor::on_AvailableKeywordsListWidget_itemSelectionChanged()
{
    SelectFirstKeywordIfNone();
}

// Makes sure a tree row is selected, then offers the keywords that fit its group. Once
// selectionChanged is connected, selecting the row leads back here through UpdateButtons; the
// nested call finds a selection and goes no deeper.
void BurnInEditor::SelectTreeRowIfNone()
{
    if (!m_pTreeSelectionModel->hasSelection())
        m_pTreeSelectionModel->setCurrentIndex(m_pModel->index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                                          QItemSelectionModel::Rows |
                                                                          QItemSelectionModel::Current);
    const QModelIndexList selected = m_pTreeSelectionModel->selectedIndexes();
    QModelIndex group = selected.isEmpty() ? QModelIndex() : selected.first();
    // A selected keyword stands for the group above it; a selected group stands for itself.
    if (group.parent().isValid())
        group = group.parent();
    FillAvailableKeywords(m_pModel->GetKeywords(group));
    SelectFirstKeywordIfNone();
}

// Restores a selection in both lists before judging, so the states describe rows that really are
// selected. If either list still has none, every button handled here is disabled.
void BurnInEditor::UpdateButtons()
{
    SelectTreeRowIfNone();
    bool canDelete = false, canRemove = false, canSave = false, canUp = false, canDown = false;
    const QModelIndexList rows = m_pTreeSelectionModel->selectedRows(0);
    if (m_pTreeSelectionModel->hasSelection() && !m_ui.AvailableKeywordsListWidget->selectedItems().isEmpty()) {
        for (int c = 0; c < m_pModel->columnCount(); ++c)
            m_ui.ContentKeywordsTreeView->resizeColumnToContents(c);
        // With pending edits the current item is the working copy, so this judges the copy and not
        // the original.
        const Quaymark::QZBurnInPresetPtr current =
            PresetOfItem(m_ui.PresetComboBox, m_ui.PresetComboBox->currentIndex());
        canDelete = current && !current->isDefaultPreset();
        canSave = m_bModified;
        std::list<Quaymark::QZBurnInGroupPtr> groups;
        if (m_EditPresetPtr)
            m_EditPresetPtr->GetGroups(groups);
        // The last remaining group cannot be removed, though keywords inside it can: with one
        // group, selecting the group row disables the button and selecting one of its keywords
        // enables it.
        canRemove = !(groups.size() == 1 && !rows.isEmpty() && !rows.first().parent().isValid());
        canUp = canDown = true;
        // Groups do not move, and a keyword moves only among its siblings. In a group of three,
        // row 0 can only go down, row 2 only up and row 1 both ways, because sibling() is invalid
        // beyond either end.
        for (const QModelIndex& index : m_pTreeSelectionModel->selectedIndexes()) {
            if (!index.parent().isValid()) {
                canUp = canDown = false;
                continue;
            }
            if (!index.sibling(index.row() - 1, 0).isValid())
                canUp = false;
            if (!index.sibling(index.row() + 1, 0).isValid())
                canDown = false;
        }
    }
    m_ui.deletePresetButton->setEnabled(canDelete);
    m_ui.removeButton->setEnabled(canRemove);
    m_ui.savePresetButton->setEnabled(canSave);
    m_ui.moveDownButton->setEnabled(canDown);
    m_ui.moveUpButton->setEnabled(canUp);
}

void BurnInEditor::onSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    UpdateButtons();
}

// Asks until the name is usable or the user cancels; on cancel, name is cleared and the result is
// false. A name taken by an ordinary preset is let through, since the callers deal with that case.
// initialName may be the same object as name: it is copied to start before name is written.
bool BurnInEditor::PromptPresetName(const QString& initialName, QString& name)
{
    const auto manager = EditorBurnInManager();
    // The empty preset's name holds < and >, which the name rule refuses, so another suggestion is
    // offered in its place.
    QString start = initialName == kEmptyPresetName ? tr("Unnamed") : initialName;
    for (;;) {
        // Each round starts from the first suggestion again, not from the text just refused.
        QString entered = start;
        CustomInputDlg prompt(this, QStringLiteral("Save Preset"), QStringLiteral("Save Preset : "), m_NameRegExp.pattern(),
                              entered);
        if (Prompts().Exec(&prompt) != QDialog::Accepted) {
            name.clear();
            return false;
        }
        // The validator keeps such characters out while typing; pasted or scripted text is checked here.
        if (!m_NameRegExp.match(entered).hasMatch()) {
            Prompts().Message(QMessageBox::Information, this, tr("Save Preset"),
                              tr("A preset name cannot be empty or hold any of the characters \\ / : * ? \" < > |."));
            continue;
        }
        Quaymark::QZBurnInPresetPtr found;
        if (manager->FindPreset(AppUtils::ToLibraryText(entered), found) && found && found->isDefaultPreset()) {
            Prompts().Message(QMessageBox::Information, this, tr("Save Preset"),
                              tr("Name \"%1\" already used for a default preset. Default preset cannot be modified.")
                                  .arg(entered));
            continue;
        }
        name = entered;
        return true;
    }
}

// On success the working copy is registered under the new name and is itself the saved preset. The
// caller must then reset m_EditPresetPtr without deleting the preset.
bool BurnInEditor::RenameWorkingCopy(const QString& name)
{
    const auto manager = EditorBurnInManager();
    if (manager->RenamePreset(m_EditPresetPtr->GetGUID(), AppUtils::ToLibraryText(name)))
        return true;
    // The manager compares names without regard to letter case and refuses a taken
    // one; the edits stay pending so the user can choose another name.
    Prompts().Message(QMessageBox::Information, this, tr("Save Preset"),
                      tr("Name \"%1\" is already used by another preset. Please choose another name.").arg(name));
    return false;
}

// Yes means the edits are saved and the pointers released; No means nothing was touched and the
// caller has to discard the copy; Cancel also stands for a name prompt that was cancelled or a
// rename that was refused. m_bModified is left set in each case, so the caller clears it.
QMessageBox::StandardButton BurnInEditor::MaybeSavePreset()
{
    const QMessageBox::StandardButton answer =
        Prompts().Question(this, tr("Burn-In"), tr("Do you want to save the changes you made to current preset?"),
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return answer;
    // An ordinary preset takes over the edits and the row returns to it. A default preset may not
    // change, so its edited copy is kept under a new name instead; the row already refers to that
    // copy and needs no update.
    if (!m_PresetPtr->isDefaultPreset()) {
        m_PresetPtr->CopyInfo(m_EditPresetPtr);
        BurnInModel::DeletePreset(m_EditPresetPtr);
        SetCurrentGroupPreset(m_PresetPtr);
        m_PresetPtr.reset();
        return QMessageBox::Yes;
    }
    QString name;
    if (!PromptPresetName(QString::fromStdWString(m_PresetPtr->GetName()), name) || !RenameWorkingCopy(name))
        return QMessageBox::Cancel;
    m_PresetPtr.reset();
    // Dropped, not deleted: this object is now the saved preset, and a later
    // SetPresetModified(false) would delete it if the pointer were still set.
    m_EditPresetPtr.reset();
    return QMessageBox::Yes;
}

// Prepares for closing; false means the user wants to stay. After Yes, MaybeSavePreset has already
// released both presets, so the function returns without deleting anything.
bool BurnInEditor::ReleaseEditedPreset()
{
    if (m_bModified) {
        const QMessageBox::StandardButton answer = MaybeSavePreset();
        if (answer == QMessageBox::Cancel)
            return false;
        if (answer == QMessageBox::Yes) {
            m_bModified = false;
            return true;
        }
        // The row must let go of the working copy before that is deleted below.
        SetCurrentGroupPreset(m_PresetPtr);
    }
    m_bModified = false;
    m_PresetPtr.reset();
    BurnInModel::DeletePreset(m_EditPresetPtr);
    return true;
}

void BurnInEditor::on_PresetComboBox_activated(int index)
{
    const int modifiedItem = FindModifiedItem();
    // The modified item is the working copy itself: picking it again changes nothing.
    if (index == modifiedItem)
        return;
    // Read before the question is asked, while index still matches the items the user picked from.
    const Quaymark::QZBurnInPresetPtr picked = PresetOfItem(m_ui.PresetComboBox, index);
    if (m_bModified) {
        const QMessageBox::StandardButton answer = MaybeSavePreset();
        if (answer == QMessageBox::Cancel) {
            // The combo box already shows the new pick, so cancelling has to move it back to the
            // marked item.
            m_ui.PresetComboBox->setCurrentIndex(modifiedItem);
            return;
        }
    }
    m_PresetPtr = picked;
    // Written to the row first, because SetPresetModified(false) takes the preset to load from
    // there. It also deletes the working copy that an answer of No left behind.
    SetCurrentGroupPreset(m_PresetPtr);
    SetPresetModified(false);
}

void BurnInEditor::on_savePresetButton_clicked()
{
    if (!m_bModified)
        return;
    QString name;
    if (!PromptPresetName(QString::fromStdWString(m_EditPresetPtr->GetName()), name))
        return;
    // An unchanged name updates the original in place. Another name leaves the original as it was
    // and turns the working copy into a preset of its own. If the rename is refused, the edits
    // stay pending.
    if (name == QString::fromStdWString(m_EditPresetPtr->GetName())) {
        m_PresetPtr->CopyInfo(m_EditPresetPtr);
        BurnInModel::DeletePreset(m_EditPresetPtr);
        SetCurrentGroupPreset(m_PresetPtr);
    } else {
        if (!RenameWorkingCopy(name))
            return;
        m_EditPresetPtr.reset();
    }
    SetPresetModified(false);
}

void BurnInEditor::on_deletePresetButton_clicked()
{
    if (m_ui.PresetComboBox->currentIndex() < 0)
        return;
    // With pending edits the button discards just those: the row goes back to the original, which
    // stays. Deleting the preset itself takes another click.
    if (m_bModified) {
        SetCurrentGroupPreset(m_PresetPtr);
        SetPresetModified(false);
        return;
    }
    const GUID id = m_PresetPtr->GetGUID();
    const QList<QModelIndex> users = m_pGroupsModel->FindBurnInPresetUsers(id);
    QMessageBox::StandardButton answer;
    // Up to one user is the ordinary case, normally the row being edited; from two on, the
    // question warns that others are affected.
    if (users.size() < 2)
        answer = Prompts().Question(this, tr("Delete Burn-In Preset"), tr("Are you sure you want to delete this preset?"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    else
        answer = Prompts().Question(this, tr("Burn-In"),
                                    tr("This preset is currently in use by another group or transcode.\nAre you sure "
                                       "you want to delete the preset?\n(Group or transcode will use <EMPTY> preset)"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    // The rows are moved off the preset before the manager deletes it, so that none is left
    // referring to a preset that is gone.
    m_pGroupsModel->ReplaceBurnInPreset(id, GUID{});
    EditorBurnInManager()->DeletePreset(id);
    SetPresetModified(false);
}

// Adds the selected keyword to the current group, or inserts a new group for KW_NEW_GROUP. The
// position in the list is noted before the change, since the list is refilled more than once on
// the way.
void BurnInEditor::on_addButton_clicked()
{
    const QList<QListWidgetItem*> items = m_ui.AvailableKeywordsListWidget->selectedItems();
    if (items.size() != 1 || m_pTreeSelectionModel->selectedRows(0).size() != 1)
        return;
    const int listRow = m_ui.AvailableKeywordsListWidget->row(items.first());
    // The refilled list is put back where it was scrolled, so that the entries do
    // not move under the pointer and the next click lands where the user aims.
    QScrollBar* scrollBar = m_ui.AvailableKeywordsListWidget->verticalScrollBar();
    const int scrolled = scrollBar->value();
    const auto id = items.first()->data(Qt::UserRole).value<Quaymark::QZKeyword::QZKeywordID>();
    QModelIndex index;
    // An added keyword leaves the list, so the same row number then names the entry after it:
    // adding B from A, B, C puts the selection on C. After a new group the selection starts again
    // at the top.
    int restoreRow = listRow;
    const bool newGroup = id == Quaymark::QZKeyword::KW_NEW_GROUP;
    if (newGroup) {
        index = m_pModel->InsertGroup(m_EditPresetPtr, m_pTreeSelectionModel->selectedRows(0).first());
        restoreRow = 0;
    } else {
        index = m_pModel->AddKeywords({Quaymark::QZKeyword(id, Quaymark::QZKeyword::KT_SIMPLE)}, m_pTreeSelectionModel);
    }
    SetPresetModified(true);
    FillAvailableKeywords(m_pModel->GetKeywords(index));
    SelectFirstKeywordIfNone();
    if (newGroup && index.isValid()) {
        m_pTreeSelectionModel->setCurrentIndex(m_pModel->index(index.row(), 0), QItemSelectionModel::ClearAndSelect |
                                                                                    QItemSelectionModel::Rows |
                                                                                    QItemSelectionModel::Current);
        m_ui.ContentKeywordsTreeView->scrollTo(index, QAbstractItemView::EnsureVisible);
    }
    m_ui.AvailableKeywordsListWidget->setCurrentRow(restoreRow);
    // The list lays out its items lazily, and setValue is clamped to the scroll bar's present
    // range. Laying out first brings that range up to date, so the old position can be restored.
    m_ui.AvailableKeywordsListWidget->doItemsLayout();
    scrollBar->setValue(scrolled);
    if (QListWidgetItem* current = m_ui.AvailableKeywordsListWidget->currentItem())
        m_ui.AvailableKeywordsListWidget->scrollToItem(current, QAbstractItemView::EnsureVisible);
}

// Works out the next selection before removing anything, since the row numbers and the selected
// index no longer hold afterwards.
void BurnInEditor::on_removeButton_clicked()
{
    const QModelIndexList rows = m_pTreeSelectionModel->selectedRows(0);
    if (rows.size() != 1)
        return;
    const QModelIndex selected = rows.first();
    const int r = selected.row();
    int groupRow = -1;
    int keywordRow = -1;
    if (selected.parent().isValid()) {
        const int n = m_pModel->rowCount(selected.parent());
        groupRow = selected.parent().row();
        if (n >= 2)
            keywordRow = r <= n - 2 ? r : n - 2;
    } else {
        const int n = m_pModel->rowCount();
        groupRow = n < 2 ? 0 : (r <= n - 2 ? r : n - 2);
    }
    m_pModel->RemoveSelected(m_pTreeSelectionModel, m_EditPresetPtr);
    SetPresetModified(true);
    m_ui.ContentKeywordsTreeView->expandAll();
    QModelIndex next = m_pModel->index(groupRow, 0);
    if (keywordRow >= 0)
        next = m_pModel->index(keywordRow, 0, next);
    if (next.isValid()) {
        m_pTreeSelectionModel->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows |
                                                         QItemSelectionModel::Current);
        m_ui.ContentKeywordsTreeView->scrollTo(next);
    }
    m_ui.AvailableKeywordsListWidget->setCurrentRow(0);
}

// The sign gives the direction: +1 moves up here and -1 moves down in the next handler.
// SetPresetModified comes after the move, so that the arrow buttons are judged by the new row.
void BurnInEditor::on_moveUpButton_clicked()
{
    m_pModel->MoveSelectedKeywords(m_pTreeSelectionModel, +1);
    SetPresetModified(true);
}

void BurnInEditor::on_moveDownButton_clicked()
{
    m_pModel->MoveSelectedKeywords(m_pTreeSelectionModel, -1);
    SetPresetModified(true);
}

// Reacts to edits made in the tree itself. The first one marks the preset as modified, which also
// points the row at the copy; later ones write the copy to the row again, so the groups model gets
// a setData call for them too.
void BurnInEditor::onDataChanged(const QModelIndex&, const QModelIndex&)
{
    for (int c = 0; c < m_pModel->columnCount(); ++c)
        m_ui.ContentKeywordsTreeView->resizeColumnToContents(c);
    if (!m_bModified)
        SetPresetModified(true);
    else if (m_EditPresetPtr)
        SetCurrentGroupPreset(m_EditPresetPtr);
}

// The value goes into the working copy before the preset is marked, so the row receives a copy
// that already holds the new luminance.
void BurnInEditor::on_luminanceSpinBox_valueChanged(int value)
{
    if (!m_EditPresetPtr)
        return;
    m_EditPresetPtr->SetLuminance(value);
    if (!m_bModified)
        SetPresetModified(true);
    else
        SetCurrentGroupPreset(m_EditPresetPtr);
}

// Exports the preset shown in the combo box; with pending edits that is the working copy, edits
// included.
void BurnInEditor::on_ExportPreset()
{
    const auto manager = EditorBurnInManager();
    const Quaymark::QZBurnInPresetPtr preset = PresetOfItem(m_ui.PresetComboBox, m_ui.PresetComboBox->currentIndex());
    if (!preset)
        return;
    const QString title = tr("Export Burn-in Preset");
    const QString proposed =
        QDir(m_LastExportImportDir).filePath(QString::fromStdWString(preset->GetName()));
    QString file = Prompts().SaveFileName(this, title, proposed, tr("Burn-in Preset (*%1)").arg(kXmlSuffix));
    if (file.isEmpty())
        return;
    // The proposed name has no suffix, so "news" is saved as "news.xml".
    if (!file.endsWith(kXmlSuffix))
        file += kXmlSuffix;
    m_LastExportImportDir = QFileInfo(file).absolutePath();
    const auto document = Tovaline::QZDomDocument::CreateDocument();
    const auto root = document->CreateElement(AppUtils::ToLibraryText(kExportRoot));
    document->AppendChild(root);
    std::wstring error;
    // Save runs only if the preset was written into the document. Both calls report through the
    // same error text, so the message shows the reason of whichever failed.
    if (!manager->ExportPreset(root, preset, error) || !document->Save(AppUtils::ToLibraryText(file), 3, error))
        Prompts().Message(QMessageBox::Warning, this, title,
                          tr("The preset could not be exported to %1: %2").arg(file, QString::fromStdWString(error)));
}

// Settles pending edits, reads and checks the file, agrees on a usable name, then adds the preset
// or replaces one of the same name. Until InsertPreset, giving up leaves the manager's presets as
// they were, but edits discarded in the first step do not come back.
void BurnInEditor::on_ImportPreset()
{
    if (m_bModified) {
        const QMessageBox::StandardButton answer = MaybeSavePreset();
        if (answer == QMessageBox::Cancel)
            return;
        if (answer == QMessageBox::No) {
            // After No the row still refers to the working copy, so it is pointed back before
            // SetPresetModified(false) deletes that copy.
            SetCurrentGroupPreset(m_PresetPtr);
            m_PresetPtr.reset();
        }
        SetPresetModified(false);
    }
    const auto manager = EditorBurnInManager();
    const auto document = Tovaline::QZDomDocument::CreateDocument();
    const QString title = tr("Import Burn-in Preset");
    const QString file = Prompts().OpenFileName(this, title, m_LastExportImportDir,
                                                tr("Burn-in Preset (*%1)").arg(kXmlSuffix));
    if (file.isEmpty())
        return;
    m_LastExportImportDir = QFileInfo(file).absolutePath();
    std::wstring error;
    int line = 0;
    int column = 0;
    if (!document->Load(AppUtils::ToLibraryText(file), error, line, column)) {
        Prompts().Message(QMessageBox::Critical, this, title,
                          tr("Error parsing file %1 \n\tLine %2 Column %3 : %4)")
                              .arg(file)
                              .arg(line)
                              .arg(column)
                              .arg(QString::fromStdWString(error)));
        return;
    }
    const auto root = document->DocumentElement();
    // Well-formed XML is not enough: the root must carry the tag that on_ExportPreset writes.
    if (!root || root->IsNull() || QString::fromStdWString(root->TagName()) != kExportRoot) {
        Prompts().Message(QMessageBox::Critical, this, title,
                          tr("File %1 is not a valid Burn-In imported file.").arg(file));
        return;
    }
    Quaymark::QZBurnInPresetPtr imported;
    if (!manager->ImportPreset(root, imported, error) || !imported) {
        Prompts().Message(QMessageBox::Critical, this, title, QString::fromStdWString(error));
        return;
    }
    QString name = QString::fromStdWString(imported->GetName());
    // Only the concrete class offers SetName. The pointer owns nothing and is valid as long as
    // imported holds the preset.
    auto* concrete = dynamic_cast<Quaymark::CBurnInPreset*>(imported.get());
    Quaymark::QZBurnInPresetPtr existing;
    for (;;) {
        // A name the save rule refuses, or one of a default preset, is asked for again.
        const bool refused = !m_NameRegExp.match(name).hasMatch();
        // Looked up in every round, even for a refused name, so that existing matches the final
        // name when the loop ends. An ordinary preset found here does not stop the loop; it leads
        // to the replace question below.
        const bool isDefault =
            manager->FindPreset(AppUtils::ToLibraryText(name), existing) && existing && existing->isDefaultPreset();
        if (!refused && !isDefault)
            break;
        if (refused)
            Prompts().Message(QMessageBox::Critical, this, title,
                              tr("The preset name \"%1\" in %2 is not a valid preset name.").arg(name, file));
        else
            Prompts().Message(QMessageBox::Information, this, title,
                              tr("Name \"%1\" already used for a default preset. Default preset cannot be modified.")
                                  .arg(name));
        // Without the concrete class the name cannot be changed, so the import ends here; it also
        // ends when the user cancels the prompt.
        if (!concrete || !PromptPresetName(name, name))
            return;
    }
    if (concrete)
        concrete->SetName(AppUtils::ToLibraryText(name));
    Quaymark::QZBurnInPresetPtr result = imported;
    if (!manager->InsertPreset(imported, existing)) {
        // Insertion failed although there is no preset to replace, so no question is asked and the
        // row keeps its preset.
        if (!existing)
            return;
        if (Prompts().Question(this, title, tr("Preset %1 already exists. Do you want to replace it").arg(name),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes)
            return;
        // Replacing copies the contents into the existing object instead of exchanging it, and
        // that object, not the imported one, is then assigned to the row.
        existing->CopyInfo(imported);
        result = existing;
    }
    SetCurrentGroupPreset(result);
    SetPresetModified(false);
}

// Escape makes the base class reject the dialog, so pending edits are settled first, and a
// cancelled question swallows the key. Thanks to the && order, other keys do not reach
// ReleaseEditedPreset.
void BurnInEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !ReleaseEditedPreset())
        return;
    QDialog::keyPressEvent(event);
}

void BurnInEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first showing counts: this is the place the dialog was given, which SaveSettings
    // compares with the final one to tell whether the user moved it.
    if (!m_Shown) {
        m_Shown = true;
        m_PlacedAt = pos();
    }
}

void BurnInEditor::closeEvent(QCloseEvent* event)
{
    if (ReleaseEditedPreset())
        event->accept();
    else
        event->ignore();
}

void BurnInEditor::RestoreSettings()
{
    QSettings* settings = TovalineApp::GetSettings();
    settings->beginGroup(QStringLiteral("BurnInEditor"));
    // Replaces the size set in BuildForm. It comes before the position is tested, because the
    // rectangle below is built from size().
    resize(settings->value(QStringLiteral("Size"), QSize(1000, 315)).toSize());
    // Where the user left it, while that place is on a screen; otherwise it opens
    // over its window, as every dialog does.
    const QVariant position = settings->value(QStringLiteral("Position"));
    settings->endGroup();
    if (position.isValid()) {
        const QRect left(position.toPoint(), size());
        // The centre has to be on a screen, so a place on a monitor since removed is ignored. A
        // restored place counts as chosen by the user, so it is saved again even if the dialog is
        // not moved this time.
        if (QGuiApplication::screenAt(left.center())) {
            move(left.topLeft());
            m_PlacedByTheUser = true;
        }
    }
    // Through the store's table, which keeps a folder by its name's bytes.
    m_LastExportImportDir =
        AppSettings::Read(QStringLiteral("BurnInEditor"), QStringLiteral("LastExportImport")).toString();
    if (m_LastExportImportDir.isEmpty())
        m_LastExportImportDir = QDir::toNativeSeparators(QDir::homePath());
}

void BurnInEditor::SaveSettings()
{
    QSettings* settings = TovalineApp::GetSettings();
    settings->beginGroup(QStringLiteral("BurnInEditor"));
    settings->setValue(QStringLiteral("Size"), size());
    // Its place is kept only where the user moved it, by more than its frame.
    const int slack = 2 * ((frameGeometry().width() - width()) + (frameGeometry().height() - height())) + 4;
    if (m_Shown && (pos() - m_PlacedAt).manhattanLength() > slack)
        m_PlacedByTheUser = true;
    // A dialog that was shown but not moved drops the stored place, while one that was not shown
    // at all leaves it as it is.
    if (m_Shown && m_PlacedByTheUser)
        settings->setValue(QStringLiteral("Position"), pos());
    else if (m_Shown)
        settings->remove(QStringLiteral("Position"));
    settings->endGroup();
    AppSettings::Write(QStringLiteral("BurnInEditor"), QStringLiteral("LastExportImport"), m_LastExportImportDir);
}
