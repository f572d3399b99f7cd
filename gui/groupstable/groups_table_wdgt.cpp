#include "groupstable/groups_table_wdgt.h"

#include "burnin/burnin_editor.h"
#include "collection/collection_columns.h"
#include "collection/collection_items.h"
#include "collection/group_collection_model.h"
#include "common/app_constants.h"
#include "common/app_settings.h"
#include "common/app_utils.h"
#include "common/prompt.h"
#include "common/tovaline_app.h"
#include "common/wait_cursor.h"
#include "extractor/data_extractor_dialog.h"
#include "groupstable/column_delegates.h"
#include "groupstable/column_presets.h"
#include "lut/lut_editor.h"
#include "scan/group_detail_dlg.h"
#include "scan/scan_folders_dlg.h"
#include "scan/scan_progress.h"

#include <quaymark/project.h>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <memory>

namespace {

// The groups table moves its current cell as an item view does: Left and Right
// step between the shown, enabled cells of the row, so that F2 or typing edits
// the cell the focus rectangle shows. Only on the first column do they close and open a row.
class GroupsTreeView : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    // The cells' cues follow the table's palette, which a style sheet sets
    // without touching the application's.
    void changeEvent(QEvent* event) override
    {
        QTreeView::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
            AppUtils::SetCuePalette(palette());
            viewport()->update();
            for (QWidget* window : QApplication::topLevelWidgets())
                for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>())
                    view->viewport()->update();
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (state() != EditingState && EditCurrentOnEnter(this, event))
            return;
        QTreeView::keyPressEvent(event);
    }

    // A read-only cell is drawn greyed and takes no edit, yet a press on it acts
    // on its row as a press on any other cell does: a click picks the row, Ctrl
    // toggles it, Shift selects the rows shown between it and the current one
    // (across groups), and a right click picks a row not selected before its menu
    // opens. The greyed cell becomes the current one.
    void mousePressEvent(QMouseEvent* event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        const Qt::ItemFlags flags = index.flags();
        const bool right = event->button() == Qt::RightButton;
        if ((event->button() != Qt::LeftButton && !right) || !index.isValid() || flags.testFlag(Qt::ItemIsEnabled) ||
            !flags.testFlag(Qt::ItemIsSelectable)) {
            QTreeView::mousePressEvent(event);
            return;
        }
        // An open editor keeps what was typed before the current cell moves.
        setFocus(Qt::MouseFocusReason);
        const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
        const bool control = event->modifiers().testFlag(Qt::ControlModifier);
        QItemSelectionModel* selection = selectionModel();
        if (right) {
            // A selected row keeps the selection its menu acts on, as does a right
            // click with Shift or Ctrl.
            const bool keep = shift || control || selection->isRowSelected(index.row(), index.parent());
            selection->setCurrentIndex(index, keep ? QItemSelectionModel::NoUpdate
                                                   : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
        const QModelIndex anchor = currentIndex();
        if (shift && anchor.isValid()) {
            selection->select(RowsBetween(anchor, index), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            return;
        }
        selection->setCurrentIndex(index, (control ? QItemSelectionModel::Toggle : QItemSelectionModel::ClearAndSelect) |
                                              QItemSelectionModel::Rows);
    }

    // A selected row is drawn selected across its whole width, greyed cells too,
    // in the colour of its enabled cells: the item views leave a cell that is not
    // enabled out of the selection they draw, though it acts on the row.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!selectionModel() || !selectionModel()->isRowSelected(index.row(), index.parent())) {
            QTreeView::drawRow(painter, option, index);
            return;
        }
        QStyleOptionViewItem selected = option;
        selected.state |= QStyle::State_Selected;
        const QPalette::ColorGroup group = option.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                                                        : QPalette::Inactive;
        selected.palette.setBrush(QPalette::Disabled, QPalette::Highlight, option.palette.brush(group, QPalette::Highlight));
        QTreeView::drawRow(painter, selected, index);
    }

    // An editor of several fields (KN Start's, Folder's) holds the focus in a field
    // of its own: hidden so, it hands the focus on as Tab does, which would move the
    // current row and the selection a command acts on. The table takes it instead.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        const bool outer = !m_closingEditor;
        m_closingEditor = true;
        QTreeView::closeEditor(editor, hint);
        if (outer)
            m_closingEditor = false;
    }
    bool focusNextPrevChild(bool next) override
    {
        if (!m_closingEditor)
            return QTreeView::focusNextPrevChild(next);
        setFocus(Qt::OtherFocusReason);
        return true;
    }

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const QModelIndex current = currentIndex();
        // Tab and Backtab, in the table and out of an editor, step through the
        // row's cells as the arrows do, never to another row: past its last cell
        // the focus leaves the table.
        const bool tab = action == MoveNext || action == MovePrevious;
        if ((action != MoveLeft && action != MoveRight && !tab) || !current.isValid())
            return QTreeView::moveCursor(action, modifiers);
        const bool backwards = tab ? action == MovePrevious : (action == MoveLeft) != isRightToLeft();
        const QHeaderView* columns = header();
        int first = 0;
        while (first < columns->count() && columns->isSectionHidden(columns->logicalIndex(first)))
            ++first;
        const int visual = columns->visualIndex(current.column());
        if (visual == first && !tab) {
            const QModelIndex row = current.sibling(current.row(), 0);
            if (backwards && isExpanded(row)) {
                collapse(row);
                return current;
            }
            if (!backwards && model()->hasChildren(row) && !isExpanded(row)) {
                expand(row);
                return current;
            }
        }
        // A step skips the cells drawn disabled: the keys land on cells that take them.
        for (int next = visual + (backwards ? -1 : 1); next >= 0 && next < columns->count();
             next += backwards ? -1 : 1) {
            const int logical = columns->logicalIndex(next);
            const QModelIndex cell = current.sibling(current.row(), logical);
            if (!columns->isSectionHidden(logical) && cell.flags().testFlag(Qt::ItemIsEnabled))
                return cell;
        }
        return tab ? QModelIndex() : current;
    }

private:
    bool m_closingEditor = false;

    // The rows shown from one cell's row to the other's, in either order, whole.
    QItemSelection RowsBetween(const QModelIndex& from, const QModelIndex& to) const
    {
        const bool down = visualRect(from).top() <= visualRect(to).top();
        const QModelIndex first = (down ? from : to).siblingAtColumn(0);
        const QModelIndex last = (down ? to : from).siblingAtColumn(0);
        const int lastColumn = model()->columnCount() - 1;
        QItemSelection rows;
        for (QModelIndex row = first; row.isValid(); row = indexBelow(row)) {
            rows.select(row, row.siblingAtColumn(lastColumn));
            if (row == last)
                break;
        }
        return rows;
    }
};

} // namespace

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
    groupCollectionView = new GroupsTreeView(widget);
    groupCollectionView->setObjectName(QStringLiteral("groupCollectionView"));
    groupCollectionView->setTabKeyNavigation(true);
    groupCollectionView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    groupCollectionView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The focus rectangle marks the current cell, the one the keys edit.
    groupCollectionView->setAllColumnsShowFocus(false);
    hboxLayout->addWidget(groupCollectionView);
}

void FitValueColumns(QHeaderView* header)
{
    const auto* model = qobject_cast<const GroupCollectionModel*>(header->model());
    if (!model)
        return;
    const auto* view = qobject_cast<const QAbstractItemView*>(header->parentWidget());
    const QFontMetrics metrics(view ? view->font() : header->font());
    const auto fit = [&](int column, int wanted) {
        const int section = model->GetColumnIndex(column);
        if (header->sectionSize(section) < wanted)
            header->resizeSection(section, wanted);
    };
    int widest = 0;
    for (const QString& name : OutputPresetNames())
        widest = std::max(widest, metrics.horizontalAdvance(name));
    // The cell's margins and the room of a sort mark, as the header's own fit leaves.
    fit(OUTPUT_PRESET, widest + 4 * metrics.averageCharWidth());
    // A start a transcode row holds of its own is drawn after the mark that says
    // so: the icon and the text each with their margins, the text with its own.
    const QStyle* style = header->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int icon = view && view->iconSize().isValid() ? view->iconSize().width()
                                                        : style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    const int timecode = std::max(metrics.horizontalAdvance(QStringLiteral("00:00:00:00")),
                                  metrics.horizontalAdvance(QStringLiteral("00:00:00;00")));
    fit(TC_START, icon + timecode + 6 * margin + 2);
}

QString& GroupsTableWdgt::LastALEFolder()
{
    static QString s_folder = QDir::homePath();
    return s_folder;
}

GroupsTableWdgt::GroupsTableWdgt(GroupCollectionModel* model, QItemSelectionModel* selectionModel, QWidget* parent)
    : QWidget(parent), m_pGroupCollectionModel(model), m_pGroupSelectionModel(selectionModel),
      m_ActionToolBar(tr("Action Toolbar")),
      m_AdjustColumnsAction(AppConstants::Icon("editvlayoutsplit.png"), tr("Adjust Columns"), this)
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
        *command.action = m_ActionToolBar.addAction(AppConstants::Icon(command.icon), tr(command.text));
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
    view->setEditTriggers(QAbstractItemView::EditTriggers(kCollectionEditTriggers));
    view->setSortingEnabled(true);
    InstallColumnDelegates(view, m_pGroupCollectionModel, this, false);
    FitValueColumns(view->header());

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

void GroupsTableWdgt::FinishCommand()
{
    UpdateActions();
    Q_EMIT actionsStateChanged();
}

// A scan replaces every group of the project with their transcodes and edits;
// with groups to lose, the chosen folders are read first: a scan that finds no
// clip in them leaves the project as it is and says so, one that finds clips
// asks before it replaces them.
bool GroupsTableWdgt::MayReplaceGroups(Quaymark::QZProject& project, const QStringList& folders,
                                       const Quaymark::ScanOptions& options)
{
    std::list<QZFileGroupPtr> groups;
    std::list<StereoGroupPtr> stereoGroups;
    project.GetGroups(groups);
    project.GetStereoGroups(stereoGroups);
    if (groups.empty() && stereoGroups.empty())
        return true;
    {
        const std::unique_ptr<Quaymark::QZProject, void (*)(Quaymark::QZProject*)> trial(
            Quaymark::QZProject::CreateInstance(), [](Quaymark::QZProject* made) { made->Release(); });
        trial->New();
        for (const QString& path : folders)
            trial->AddFolder(AppUtils::ToLibraryText(QDir::toNativeSeparators(path)));
        HRESULT result = S_OK;
        {
            ScanProgress progress(this, QString());
            trial->Scan(options, &progress);
            const auto* library = dynamic_cast<const Quaymark::CProject*>(trial.get());
            result = library ? library->GetScanResult() : S_OK;
        }
        std::list<QZFileGroupPtr> found;
        std::list<StereoGroupPtr> foundPairs;
        trial->GetGroups(found);
        trial->GetStereoGroups(foundPairs);
        // A cancelled read changes nothing.
        if (result == E_ABORT)
            return false;
        if (SUCCEEDED(result) && found.empty() && foundPairs.empty()) {
            QStringList shown;
            for (const QString& path : folders)
                shown << QDir::toNativeSeparators(path);
            const QString text =
                tr("No clips were found in %1; the project is unchanged.").arg(shown.join(QStringLiteral(", ")));
            Prompts().Message(QMessageBox::Information, this, tr("Scan Folders"), text, QMessageBox::Ok);
            Q_EMIT UpdateStatusMessage(text, 5000);
            return false;
        }
    }
    const QString text = tr("The scan replaces the project's groups, with their transcodes, LUT and burn-in "
                            "choices and every edit. Replace them?");
    return Prompts().Question(this, tr("Scan Folders"), text, QMessageBox::Yes | QMessageBox::Cancel,
                              QMessageBox::Cancel) == QMessageBox::Yes;
}

void GroupsTableWdgt::onScanFolderActionTriggered(bool)
{
    // Every command that opens a dialog waits on an open edit its cell cannot take, as Transcode does.
    if (!CommitOpenEditors(this))
        return;
    WaitCursor wait;
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    if (!project)
        return;
    Quaymark::ScanOptions options = *project->GetScanOptions();
    std::list<Quaymark::CFileInfo> report;
    std::list<boost::shared_ptr<Quaymark::QZFolder>> folders;
    project->GetFolders(folders);
    QStringList paths;
    for (const auto& folder : folders)
        paths << QString::fromStdWString(folder->GetPath());

    ScanFoldersDlg dialog(&options, paths, this);
    const bool accepted = Prompts().Exec(&dialog) == QDialog::Accepted;
    if (accepted)
        dialog.GetScanOptions(options);
    const QStringList chosen = accepted ? dialog.GetFolders() : QStringList();
    if (accepted && MayReplaceGroups(*project, chosen, options)) {
        m_pGroupSelectionModel->clear();
        m_pGroupCollectionModel->Clear();
        project->Clear();
        project->ClearGroups();
        for (const QString& path : chosen)
            project->AddFolder(AppUtils::ToLibraryText(QDir::toNativeSeparators(path)));
        const QString scanning = tr("Scanning %1 folders ...").arg(chosen.size());
        Q_EMIT UpdateStatusMessage(scanning, 0);
        {
            ScanProgress progress(this, QString());
            if (dialog.IsScanInfoChecked())
                project->Scan(options, &report, &progress);
            else
                project->Scan(options, &progress);
        }
        std::list<QZFileGroupPtr> groups;
        std::list<StereoGroupPtr> stereoGroups;
        project->GetGroups(groups);
        project->GetStereoGroups(stereoGroups);
        m_pGroupSelectionModel->clear();
        m_pGroupCollectionModel->Refill(groups, stereoGroups);
        ApplyCurrentColumnPreset();
        // A folder that could not be read is said so: the groups shown are then not
        // all there are, and a count alone would look like a complete scan.
        const auto* library = dynamic_cast<const Quaymark::CProject*>(project);
        const HRESULT result = library ? library->GetScanResult() : S_OK;
        if (FAILED(result) && result != E_ABORT) {
            Prompts().Message(QMessageBox::Warning, this, tr("Scan Folders"),
                              tr("The scan failed: a folder could not be read. %1 group(s) were found in the "
                                 "folders that could be read.")
                                  .arg(groups.size()));
            Q_EMIT UpdateStatusMessage(tr("%1 failed.").arg(scanning), 5000);
        } else {
            Q_EMIT UpdateStatusMessage(tr("%1 %2 group(s) found.").arg(scanning).arg(groups.size()), 5000);
        }
    }
    {
        WaitCursor detailsWait;
        if (!report.empty()) {
            GroupDetailDlg details(this);
            details.SetScanReport(report);
            Prompts().Exec(&details);
        }
    }
    FinishCommand();
}

void GroupsTableWdgt::onTranscodeActionTriggered(bool)
{
    if (!CommitOpenEditors(this))
        return;
    const QModelIndexList rows = SelectedRows();
    if (rows.isEmpty())
        return;
    const QString transcoding = tr("Transcoding %1 ...").arg(rows.size());
    Q_EMIT UpdateStatusMessage(transcoding, 0);
    bool failed = false;
    const bool done = m_pGroupCollectionModel->TranscodeSelection(this, m_pGroupSelectionModel, &failed);
    // A run that failed says so rather than "canceled".
    const QString outcome = done ? tr("done") : failed ? tr("failed") : tr("canceled");
    Q_EMIT UpdateStatusMessage(tr("%1 %2.").arg(transcoding, outcome), 5000);
    FinishCommand();
}

void GroupsTableWdgt::onInjectTranscodeActionTriggered(bool)
{
    if (!CommitOpenEditors(this))
        return;
    const QModelIndexList rows = SelectedRows();
    if (rows.isEmpty())
        return;
    const QString creating = tr("Creating %1 new transcode(s) ...").arg(rows.size());
    Q_EMIT UpdateStatusMessage(creating, 0);
    m_pGroupCollectionModel->AddTranscodes(rows);
    Q_EMIT UpdateStatusMessage(tr("%1 done.").arg(creating), 5000);
    for (const QModelIndex& row : SelectedRows())
        ui.groupCollectionView->expand(row);
    FinishCommand();
}

void GroupsTableWdgt::onCreateStereoTriggered(bool)
{
    const QModelIndexList rows = SelectedRows();
    if (rows.size() != 2 || !rows.first().isValid() || !rows.last().isValid())
        return;
    const QString creating = tr("Creating stereo group ...");
    Q_EMIT UpdateStatusMessage(creating, 0);
    QModelIndex created;
    if (m_pGroupCollectionModel->CreateStereoGroup(rows.first(), rows.last(), created))
        m_pGroupSelectionModel->setCurrentIndex(created, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Current | QItemSelectionModel::Rows);
    Q_EMIT UpdateStatusMessage(tr("%1 done.").arg(creating), 5000);
}

void GroupsTableWdgt::onBreakUpStereoGroupTriggered(bool)
{
    const QModelIndexList rows = SelectedRows();
    if (rows.size() != 1)
        return;
    const QString breaking = tr("Breaking up stereo group ...");
    Q_EMIT UpdateStatusMessage(breaking, 0);
    m_pGroupCollectionModel->BreakStereoGroup(rows.first());
    Q_EMIT UpdateStatusMessage(tr("%1 done.").arg(breaking), 5000);
}

void GroupsTableWdgt::onDeleteTranscodeTriggered(bool)
{
    // The rows go as the user sees them; three or more are asked about first.
    if (!CommitOpenEditors(this))
        return;
    const QModelIndexList rows = SelectedRows();
    const QString deleting = tr("Deleting %1 transcode(s) ...").arg(rows.size());
    Q_EMIT UpdateStatusMessage(deleting, 0);
    QString message = tr("%1 done.").arg(deleting);
    if (rows.size() == 1) {
        m_pGroupCollectionModel->DeleteTranscode(rows.first());
    } else {
        QMessageBox question(QMessageBox::Question, tr("Delete transcodes?"),
                             tr("Do you really want to delete these %1 transcodes?").arg(rows.size()),
                             QMessageBox::NoButton, window());
        QPushButton* deleteButton = question.addButton(tr("Delete"), QMessageBox::ActionRole);
        // Escape answers as Cancel does.
        question.setEscapeButton(question.addButton(tr("Cancel"), QMessageBox::RejectRole));
        Prompts().Exec(&question);
        if (question.clickedButton() == deleteButton)
            m_pGroupCollectionModel->DeleteSelectedTranscodes(this, m_pGroupSelectionModel);
        else
            message = tr("%1 canceled.").arg(deleting);
    }
    Q_EMIT UpdateStatusMessage(message, 0);
}

void GroupsTableWdgt::onExportALETriggered(bool)
{
    if (!CommitOpenEditors(this))
        return;
    const QModelIndexList rows = SelectedRows();
    if (rows.isEmpty() || !rows.first().isValid())
        return;
    QString fileName = Prompts().SaveFileName(this, tr("Save ALE File"), LastALEFolder(), tr("ALE (*.ALE)"));
    if (fileName.isEmpty())
        return;
    const QFileInfo chosen(fileName);
    LastALEFolder() = chosen.absolutePath();
    if (chosen.suffix().compare(QStringLiteral("ale"), Qt::CaseInsensitive) != 0)
        fileName += QStringLiteral(".ALE");
    const QString exporting = tr("Exporting ALE to %1 ...").arg(fileName);
    Q_EMIT UpdateStatusMessage(exporting, 0);
    // A cancelled, refused or failed export says so rather than "done".
    QString outcome;
    QStringList written;
    m_pGroupCollectionModel->ExportSelectionToALE(fileName, m_pGroupSelectionModel, &outcome, &written);
    if (outcome.isEmpty())
        outcome = QStringLiteral("done");
    // The files are named after the chosen name and each video format, so the
    // message names the files as they were written.
    QString message = tr("%1 %2.").arg(exporting, outcome);
    if (!written.isEmpty())
        message += tr(" Written: %1").arg(written.join(QStringLiteral(", ")));
    Q_EMIT UpdateStatusMessage(message, 5000);
    FinishCommand();
}

void GroupsTableWdgt::onCreateXMLBatchTriggered(bool)
{
    if (!CommitOpenEditors(this))
        return;
    const QModelIndexList rows = SelectedRows();
    if (rows.isEmpty())
        return;
    m_pGroupCollectionModel->CreateBatchTranscodes(this, rows);
    FinishCommand();
}

void GroupsTableWdgt::onEditBurnInTriggered(bool)
{
    if (!CommitOpenEditors(this))
        return;
    if (!m_pGroupSelectionModel->hasSelection())
        return;
    BurnInEditor editor(m_pGroupCollectionModel, *m_pGroupSelectionModel, this);
    Prompts().Exec(&editor);
}

void GroupsTableWdgt::onEditLUTTriggered(bool)
{
    if (!CommitOpenEditors(this))
        return;
    if (!m_pGroupSelectionModel->hasSelection())
        return;
    {
        LUTEditor editor(m_pGroupCollectionModel, m_pGroupSelectionModel, this);
        Prompts().Exec(&editor);
    }
    FinishCommand();
}

void GroupsTableWdgt::onExtractDataTriggered(bool)
{
    if (!CommitOpenEditors(this))
        return;
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    if (!project)
        return;
    DataExtractorDlg dialog(project, this);
    Prompts().Exec(&dialog);
}

void GroupsTableWdgt::SelectItems(bool groups, bool transcodes, bool completed)
{
    QItemSelection selection;
    const QModelIndex current = m_pGroupSelectionModel->currentIndex();
    bool currentFound = false;
    const auto add = [&](const QModelIndex& index) {
        selection.select(index, index);
        if (current.isValid() && index.row() == current.row() && index.parent() == current.parent())
            currentFound = true;
    };
    for (int row = 0; row < m_pGroupCollectionModel->rowCount(); ++row) {
        const QModelIndex top = m_pGroupCollectionModel->index(row, 0);
        const AbstractItem* item = m_pGroupCollectionModel->ItemOf(top);
        if (!item || (item->GetType() != GROUP_ITEM && item->GetType() != STEREO_GROUP_ITEM))
            continue;
        if (groups) {
            add(top);
        } else if (transcodes) {
            ui.groupCollectionView->expand(top);
            for (int child = 0; child < m_pGroupCollectionModel->rowCount(top); ++child) {
                const QModelIndex index = m_pGroupCollectionModel->index(child, 0, top);
                const AbstractItem* childItem = m_pGroupCollectionModel->ItemOf(index);
                if (childItem && childItem->GetType() == TRANSCODE_ITEM && childItem->IsTranscoded() == completed)
                    add(index);
            }
        }
    }
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    if (!currentFound) {
        m_pGroupSelectionModel->clear();
        flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    }
    if (!selection.isEmpty())
        m_pGroupSelectionModel->select(selection, flags);
}

void GroupsTableWdgt::onSelectAllGroups()
{
    SelectItems(true, false, false);
}

void GroupsTableWdgt::onSelectAllRemainingTranscode()
{
    SelectItems(false, true, false);
}

void GroupsTableWdgt::onSelectAllCompletedTranscodes()
{
    SelectItems(false, true, true);
}
