// The groups table: a tree view over the clip collection with an editor per
// column, the tool bar of the table's commands, the tool bar of the column
// presets, and the rules that decide which commands the selection allows.
#pragma once

#include <QAction>
#include <QItemSelection>
#include <QString>
#include <QStringList>
#include <QToolBar>
#include <QWidget>

namespace Quaymark {
class QZProject;
class ScanOptions;
}

class ColumnPresets;
class GroupCollectionModel;
class QHeaderView;
class QHBoxLayout;
class QItemSelectionModel;
class QTreeView;

// The form of the widget: one tree view filling a margin-less layout.
struct GroupsTableWdgtClass {
    QHBoxLayout* hboxLayout = nullptr;
    QTreeView* groupCollectionView = nullptr;
    void setupUi(QWidget* widget);
};

// Widens the columns of the table's header whose values must be read whole: the
// Output Preset column to the widest preset name, so that names differing only
// in their rate never look alike, and the TC Start column to a timecode beside
// the mark of a transcode's own start.
void FitValueColumns(QHeaderView* header);

class GroupsTableWdgt : public QWidget {
    Q_OBJECT

public:
    GroupsTableWdgt(GroupCollectionModel* model, QItemSelectionModel* selectionModel, QWidget* parent);
    ~GroupsTableWdgt() override;

    QSize sizeHint() const override;

    // In order: transcode, new transcode, XML batch, edit LUT, extract data,
    // burn-in, create stereo, export ALE, break up stereo, delete transcode.
    void GetActionsState(bool& transcode, bool& newTranscode, bool& xmlBatch, bool& editLUT, bool& extractData,
                         bool& burnIn, bool& createStereo, bool& exportALE, bool& breakUpStereo,
                         bool& deleteTranscode) const;
    QToolBar* GetActionToolBar();
    // The column-presets tool bar; null when there are no column presets.
    QToolBar* GetToolBar();
    QHeaderView* GetHeaderView() const;
    ColumnPresets* GetColumnPresets() const { return m_pColumnPresets; }
    QTreeView* GetTreeView() const { return ui.groupCollectionView; }
    // Recomputes the enabled states; the caller emits actionsStateChanged().
    void UpdateActions();
    void ApplyCurrentColumnPreset();
    // Replaces the selection with every group row, or with the transcode rows
    // under the groups whose completed state is `completed`.
    void SelectItems(bool groups, bool transcodes, bool completed);

    // The folder of the last ALE export, kept for the whole process.
    static QString& LastALEFolder();

Q_SIGNALS:
    void actionsStateChanged();
    // in_Timeout in milliseconds; 0 shows the text until it is replaced.
    void UpdateStatusMessage(QString in_Message, int in_Timeout = 0);

public Q_SLOTS:
    void OnGroupSelectionModel_selectionChanged(QItemSelection selected, QItemSelection deselected);
    void onResetSettings();
    void onAdjustColumnsActionTriggered(bool checked = false);
    void onTranscodeActionTriggered(bool checked = false);
    void onInjectTranscodeActionTriggered(bool checked = false);
    void onCreateXMLBatchTriggered(bool checked = false);
    void onEditLUTTriggered(bool checked = false);
    void onScanFolderActionTriggered(bool checked = false);
    void onExtractDataTriggered(bool checked = false);
    void onCreateStereoTriggered(bool checked = false);
    void onExportALETriggered(bool checked = false);
    void onEditBurnInTriggered(bool checked = false);
    void onBreakUpStereoGroupTriggered(bool checked = false);
    void onDeleteTranscodeTriggered(bool checked = false);
    void onSelectAllGroups();
    void onSelectAllRemainingTranscode();
    void onSelectAllCompletedTranscodes();
    void onModelMessage(QString in_Message, int in_Timeout = 0);

private:
    bool MayReplaceGroups(Quaymark::QZProject& project, const QStringList& folders,
                          const Quaymark::ScanOptions& options);
    void LoadSettings();
    void SaveSettings();
    // The end of a command that may change what the selection allows.
    void FinishCommand();
    // The selected rows (column 0 of each), in selection order.
    QModelIndexList SelectedRows() const;

    GroupsTableWdgtClass ui;
    GroupCollectionModel* m_pGroupCollectionModel;
    QItemSelectionModel* m_pGroupSelectionModel;
    QToolBar m_ActionToolBar;
    QAction m_AdjustColumnsAction;
    QAction* m_pTranscodeAction = nullptr;
    QAction* m_pInjectTranscodeAction = nullptr;
    QAction* m_pCreateXMLBatchAction = nullptr;
    QAction* m_pEditLUTAction = nullptr;
    QAction* m_pScanFolderAction = nullptr;
    QAction* m_pExtractDataAction = nullptr;
    QAction* m_pCreateStereoGroupAction = nullptr;
    QAction* m_pExportALE = nullptr;
    QAction* m_pEditBurnInAction = nullptr;
    bool m_bCanBreakUpStereoGroup = false;
    bool m_bCanDeleteTranscode = false;
    ColumnPresets* m_pColumnPresets = nullptr;
};
