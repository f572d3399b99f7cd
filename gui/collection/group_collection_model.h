// The one item model of the project's clips: presents the item tree to the
// views, translates view columns to column ids, forwards each question about a
// cell to the item of its row, and changes the tree only after the project
// library agreed to the change it stands for.
#pragma once

#include "collection/collection_items.h"
#include "common/app_utils.h"
#include "collection/transcode_run.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QMap>

#include <list>

class GroupCollectionModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit GroupCollectionModel(QObject* parent = nullptr);
    ~GroupCollectionModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void Clear();
    bool Refill(const std::list<QZFileGroupPtr>& groups, const std::list<StereoGroupPtr>& stereoGroups);
    GroupItem* CreateGroupItem(const QZFileGroupPtr& group, AbstractItem* parent);
    bool CreateStereoGroup(const QModelIndex& left, const QModelIndex& right, QModelIndex& newIndex);
    bool BreakStereoGroup(const QModelIndex& index);
    bool AddTranscodes(const QModelIndexList& indexes);
    bool DeleteTranscode(const QModelIndex& index);
    bool DeleteSelectedTranscodes(QWidget* parent, QItemSelectionModel* selection);
    bool SetDataOnSelection(const QModelIndexList& selectedRows, const QModelIndex& source);

    // Runs every selected transcode that has not completed, after asking every
    // question first; true when as many succeeded as rows of column 0 are selected.
    // failed, when given, is set when a run ended in a failure rather than a cancel.
    bool TranscodeSelection(QWidget* parent, QItemSelectionModel* selection, bool* failed = nullptr);
    // The first pass for one top-level row; false when the user canceled.
    bool CollectTranscodes(const QModelIndex& index, QItemSelectionModel* selection, TranscodeRunState& run);
    // One batch-transcode file per given transcode row that has not completed, each
    // asked for in the batch-file dialog; true when every dialog shown led to
    // every file it asked for.
    bool CreateBatchTranscodes(QWidget* parent, const QModelIndexList& indexes);
    // One ALE file per video format of the selected transcodes, named after fileName.
    // outcome, when given, receives "done", "canceled" or "failed" for the status line.
    // written (when given) receives the names of the files written: one per video
    // format, derived from the chosen name, or their auto-renamed forms.
    bool ExportSelectionToALE(const QString& fileName, QItemSelectionModel* selection, QString* outcome = nullptr,
                              QStringList* written = nullptr);

    int GetColumnIndex(int columnId) const;
    int GetColumnId(int viewColumn) const;
    bool IsStereoGroup(const QModelIndex& index) const;
    bool IsStereoPairPossible(const QModelIndex& a, const QModelIndex& b) const;
    // In order: can transcode, can add transcode, can apply LUT, can extract
    // data, can edit burn-in, can pair, all have transcodes, all are transcodes.
    void GetActionStates(const QModelIndexList& indexes, bool& canTranscode, bool& canAddTranscode, bool& canApplyLUT,
                         bool& canExtractData, bool& canEditBurnIn, bool& canCreateStereo, bool& allHaveTranscode,
                         bool& allAreTranscodes) const;

    void* Preview(const QModelIndex& index, unsigned frame, Quaymark::QZReadImageCallback* callback);
    bool GetFrameCount(const QModelIndex& index, int& count) const;
    bool GetCurrentFrame(const QModelIndex& index, int& frame) const;
    bool SetCurrentFrame(const QModelIndex& index, int frame);

    AbstractItem* ItemOf(const QModelIndex& index) const;

    // The BURN_IN cells under parent, at any depth, whose preset has the GUID.
    QList<QModelIndex> FindBurnInPresetUsers(const GUID& presetId, const QModelIndex& parent = QModelIndex()) const;
    // Rows under parent using the old preset get the manager's preset of the new
    // GUID; nothing changes when the manager has none.
    void ReplaceBurnInPreset(const GUID& oldId, const GUID& newId, const QModelIndex& parent = QModelIndex());
    // Rows under parent showing the old output preset take the one named newName;
    // nothing changes when the manager has none. Completed transcodes refuse and
    // keep the preset they were rendered with.
    void RenameOutputPreset(const QString& oldName, const QString& newName, const QModelIndex& parent = QModelIndex());

Q_SIGNALS:
    void resolutionChanged();
    void UpdateStatusMessage(QString in_Message, int in_Timeout = 0);

private:
    void CollectBurnInPresetUsers(const GUID& presetId, const QModelIndex& parent, QList<QModelIndex>& found) const;
    void ReplaceBurnInPresetUnder(const GUID& oldId, const Quaymark::QZBurnInPresetPtr& preset,
                                  const QModelIndex& parent);
    void RenameOutputPresetUnder(const QString& oldName, const QString& newName, const QModelIndex& parent);
    QModelIndex IndexOf(AbstractItem* item, int column = 0) const;
    // Moves the persistent indexes of a layout change to their items' new rows.
    void EndLayoutChange(const QModelIndexList& before, const QList<AbstractItem*>& items);
    bool RemoveTranscodeRow(TranscodeItem* item);

    QMap<int, QString> m_ColumnTitles;
    QMap<int, QString> m_ColumnDescriptions;
    QMap<int, int> m_ColumnMap;
    GroupCollectionItem* m_pRootItem;
};
