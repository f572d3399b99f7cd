/*
 * Turns a tree of AbstractItem nodes into a Qt item model: an index carries the raw pointer of its
 * row's item, and the root item stands behind the invalid index. View columns are changed into
 * column ids by GetColumnId before an item is asked anything. Edits that involve the library ask
 * it first, then change the tree between Qt's begin and end calls, so that views and persistent
 * indexes stay in step. Refill replaces the whole tree, so a plain QModelIndex must not be kept
 * across it, nor across other calls that add, move or remove rows.
 */
#include "collection/group_collection_model.h"

#include "common/app_utils.h"
#include "common/tovaline_app.h"
#include "common/wait_cursor.h"

#include <QColor>

#include <functional>

GroupCollectionModel::GroupCollectionModel(QObject* parent) : QAbstractItemModel(parent)
{
    // Titles and descriptions are keyed by column id, while m_ColumnMap leads from a column id to
    // its view column.
    BuildColumnTable(m_ColumnTitles, m_ColumnDescriptions, m_ColumnMap);
    m_pRootItem = new GroupCollectionItem();
}

GroupCollectionModel::~GroupCollectionModel()
{
    delete m_pRootItem;
}

AbstractItem* GroupCollectionModel::ItemOf(const QModelIndex& index) const
{
    // The cast is valid because createIndex is given an AbstractItem pointer throughout. Storing a
    // pointer of a derived type there could yield a wrong address here.
    return index.isValid() ? static_cast<AbstractItem*>(index.internalPointer()) : nullptr;
}

QModelIndex GroupCollectionModel::IndexOf(AbstractItem* item, int column) const
{
    // The root gives the invalid index, which Qt reads as the parent of the top-level rows.
    // RemoveTranscodeRow and the move in CreateStereoGroup can therefore pass a parent item
    // through here without treating the root apart.
    if (!item || item == m_pRootItem)
        return QModelIndex();
    return createIndex(item->GetRow(), column, item);
}

QModelIndex GroupCollectionModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only the first column of a row has children, as Qt's tree views expect.
    if (!m_pRootItem || column < 0 || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    AbstractItem* item = parent.isValid() ? ItemOf(parent) : m_pRootItem;
    // The row is not range-checked here. The method relies on GetChild giving null for a row that
    // does not exist.
    AbstractItem* child = item ? item->GetChild(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex GroupCollectionModel::parent(const QModelIndex& index) const
{
    AbstractItem* item = ItemOf(index);
    if (!m_pRootItem || !item)
        return QModelIndex();
    AbstractItem* parentItem = item->GetParent();
    // A child of the root is a top-level row, whose parent must be the invalid index and not an
    // index for the root.
    if (!parentItem || parentItem == m_pRootItem)
        return QModelIndex();
    // Column 0 matches index(), which gives children to the first column alone. With another
    // column here, going down and up again would not lead back to the same index.
    return createIndex(parentItem->GetRow(), 0, parentItem);
}

int GroupCollectionModel::rowCount(const QModelIndex& parent) const
{
    if (!m_pRootItem)
        return 0;
    if (!parent.isValid())
        return m_pRootItem->GetChildCount();
    if (parent.column() != 0)
        return 0;
    AbstractItem* item = ItemOf(parent);
    return item ? item->GetChildCount() : 0;
}

int GroupCollectionModel::columnCount(const QModelIndex&) const
{
    // The parent is ignored because rows at each depth share one set of columns.
    return m_pRootItem ? static_cast<int>(m_ColumnMap.size()) : 0;
}

int GroupCollectionModel::GetColumnIndex(int columnId) const
{
    // An id without a view column gives 0, the same answer as for the first column, so ask only
    // about ids the table holds.
    return m_ColumnMap.value(columnId, 0);
}

int GroupCollectionModel::GetColumnId(int viewColumn) const
{
    // Reverse lookup by a linear scan: with an entry from id 7 to column 2, asking for column 2
    // gives 7. A view column without an entry gives id 0.
    for (auto it = m_ColumnMap.cbegin(); it != m_ColumnMap.cend(); ++it) {
        if (it.value() == viewColumn)
            return it.key();
    }
    return 0;
}

QVariant GroupCollectionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int column = GetColumnId(index.column());
    // The tooltip depends on the column alone, so it is answered before the item is looked at.
    if (role == Qt::ToolTipRole)
        return m_ColumnDescriptions.value(column);
    AbstractItem* item = ItemOf(index);
    if (!item)
        return QVariant();
    const Qt::ItemFlags flags = item->Flags(column);
    // The item gets the first say for each role. A colour it supplies itself is kept, as the cues
    // below fill in only for a null value.
    QVariant value = item->Data(column, role);
    // Cells the user can change are drawn in the palette's link colour and greyed
    // cells fainter than the others, each made to stand off the table's base.
    if (value.isNull() && role == Qt::ForegroundRole) {
        // The edit flags are tested first, so a cell that has one gets the editable colour even
        // when it is not enabled. An enabled cell without them stays null and takes the view's
        // default colour.
        if (flags & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))
            value = AppUtils::CurrentCellCues().editable;
        else if (!(flags & Qt::ItemIsEnabled))
            value = AppUtils::CurrentCellCues().readOnly;
    }
    return value;
}

bool GroupCollectionModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    AbstractItem* item = ItemOf(index);
    if (!item)
        return false;
    const int column = GetColumnId(index.column());
    bool result = false;
    // These two columns skip the comparison with the present value. A group row's LUT cell, for
    // instance, reads back a name for DisplayRole and nothing for EditRole, which says too little
    // about the LUT to skip a write.
    if (column == LUT || column == BURN_IN) {
        result = item->SetData(value, column, role);
    } else if (item->Data(column, role) != value) {
        // Reached only when the value differs. Setting an equal value therefore returns false and
        // emits nothing, just as a refused one does.
        result = item->SetData(value, column, role);
        if (result && column == OUTPUT_PRESET)
            Q_EMIT resolutionChanged();
    }
    if (result) {
        Q_EMIT dataChanged(index, index);
        // A preset of another rate or raster moves the row's start, end and lengths:
        // every view of the row draws it anew, whichever road the preset came by.
        if (column == OUTPUT_PRESET)
            Q_EMIT dataChanged(index.sibling(index.row(), 0), index.sibling(index.row(), columnCount(index.parent()) - 1));
        // A group row's end timecode is asked of the library at each read and is not stored in the
        // cell, so the view has to be told to read it again after the start moved.
        if (column == TC_START) {
            const QModelIndex end = index.sibling(index.row(), GetColumnIndex(TC_END));
            Q_EMIT dataChanged(end, end);
        }
    }
    return result;
}

QVariant GroupCollectionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(Qt::AlignLeft);
    // A section is a view column, while the titles are keyed by id, so it is translated first.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_ColumnTitles.value(GetColumnId(section));
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole)
        return m_ColumnDescriptions.value(GetColumnId(section));
    // Vertical sections number the top-level rows from 1: section 0 shows 1. Sections beyond the
    // last row fall through to Qt's default.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole && m_pRootItem && section >= 0 &&
        section < m_pRootItem->GetChildCount())
        return section + 1;
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags GroupCollectionModel::flags(const QModelIndex& index) const
{
    AbstractItem* item = ItemOf(index);
    if (!m_pRootItem || !item)
        return Qt::NoItemFlags;
    return item->Flags(GetColumnId(index.column()));
}

void GroupCollectionModel::EndLayoutChange(const QModelIndexList& before, const QList<AbstractItem*>& items)
{
    QModelIndexList after;
    after.reserve(before.size());
    // The two lists run in parallel: entry i of items is the item that entry i of before pointed
    // to. The row is taken from the item's present place, so an item sorted from row 4 to row 1
    // gets an index at row 1 in its old column.
    for (qsizetype i = 0; i < before.size(); ++i)
        after << IndexOf(items.at(i), before.at(i).column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
}

void GroupCollectionModel::sort(int column, Qt::SortOrder order)
{
    // The signal has to come before persistentIndexList(). Views and selection models may create
    // persistent indexes in answer to it, and those must be in the list to be carried over to the
    // new rows.
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<AbstractItem*> items;
    for (const QModelIndex& index : before)
        items << ItemOf(index);
    m_pRootItem->Sort(GetColumnId(column), order);
    EndLayoutChange(before, items);
}

void GroupCollectionModel::Clear()
{
    const int n = m_pRootItem ? m_pRootItem->GetChildCount() : 0;
    // An empty tree must not reach beginRemoveRows, which would be given the range 0 to -1.
    if (n < 1)
        return;
    beginRemoveRows(QModelIndex(), 0, n - 1);
    m_pRootItem->RemoveAllChildren();
    endRemoveRows();
}

// Builds one group row: the node with the files first, then the transcodes, and last the link to
// the parent. It emits no row signals, so the caller must already have announced the insertion of
// the row or of an ancestor, as Refill does.
GroupItem* GroupCollectionModel::CreateGroupItem(const QZFileGroupPtr& group, AbstractItem* parent)
{
    auto* item = new GroupItem(group, parent);
    auto* files = new SourceImageCollectionItem(item);
    // Each count is held at 0 or above on its own, so a negative one cannot eat into the other: -1
    // duplicates and 24 files give 24 children.
    const int n = std::max(0, group->GetDuplicatedFileCount()) + std::max(0, group->GetFileCount());
    for (int i = 0; i < n; ++i)
        files->AppendChild(new SourceImageItem(files));
    item->AppendChild(files);
    item->LoadTranscodes();
    parent->AppendChild(item);
    return item;
}

// Replaces all rows in two separate steps, a removal and an insertion, each skipped when it has no
// rows. Returns false only when the tree was empty and stays empty.
bool GroupCollectionModel::Refill(const std::list<QZFileGroupPtr>& groups,
                                  const std::list<StereoGroupPtr>& stereoGroups)
{
    WaitCursor wait;
    Q_ASSERT_X(m_pRootItem, "GroupCollectionModel::Refill", "m_pRootItem");
    bool result = false;
    const int n = m_pRootItem->GetChildCount();
    if (n > 0) {
        beginRemoveRows(QModelIndex(), 0, n - 1);
        m_pRootItem->RemoveAllChildren();
        endRemoveRows();
        result = true;
    }
    // Counts top-level rows only. The eyes of a pair are children of its row, so 3 file groups and
    // 2 pairs announce rows 0 to 4.
    const int m = static_cast<int>(groups.size() + stereoGroups.size());
    if (m > 0) {
        beginInsertRows(QModelIndex(), 0, m - 1);
        for (const QZFileGroupPtr& group : groups) {
            Q_ASSERT_X(group->GetGroupType() == 1, "GroupCollectionModel::Refill", "eT_FileGroup");
            CreateGroupItem(group, m_pRootItem);
        }
        for (const StereoGroupPtr& stereo : stereoGroups) {
            auto* item = new StereoGroupItem(stereo, m_pRootItem);
            QZFileGroupPtr left;
            QZFileGroupPtr right;
            const bool eyes = StereoGroupItem::GetEyes(stereo, left, right);
            Q_ASSERT_X(eyes, "GroupCollectionModel::Refill", "GetEyeGroups");
            // A pair whose eyes cannot be had still gets its row below, because beginInsertRows
            // has already announced it.
            if (eyes) {
                // The stereo row is not yet in the tree and its insertion is already announced, so
                // the eyes need no signals of their own.
                CreateGroupItem(left, item);
                CreateGroupItem(right, item);
            }
            // Loaded after the eyes, which puts the transcodes behind them among the children.
            item->LoadTranscodes();
            m_pRootItem->AppendChild(item);
        }
        endInsertRows();
        result = true;
    }
    return result;
}

// Pairs two rows and returns the index of the new stereo row in newIndex. Both must be top-level
// rows, since the moves below take them out of the root; IsStereoPairPossible tests for that.
bool GroupCollectionModel::CreateStereoGroup(const QModelIndex& left, const QModelIndex& right, QModelIndex& newIndex)
{
    AbstractItem* leftItem = ItemOf(left);
    AbstractItem* rightItem = ItemOf(right);
    StereoGroupPtr stereo;
    // No row has been touched up to here, so a refusal leaves the tree as it was.
    if (!leftItem || !rightItem || leftItem == rightItem ||
        !m_pRootItem->CreateStereoGroup(leftItem, rightItem, stereo) || !stereo)
        return false;
    // The library has paired the two clips; the rows follow: a new stereo row
    // at the end, then the two group rows move under it, left eye first.
    const int n = m_pRootItem->GetChildCount();
    beginInsertRows(QModelIndex(), n, n);
    auto* stereoItem = new StereoGroupItem(stereo, m_pRootItem);
    m_pRootItem->AppendChild(stereoItem);
    endInsertRows();

    QZFileGroupPtr leftEye;
    QZFileGroupPtr rightEye;
    // The library's choice of the left eye wins over the order of the arguments. If its left eye
    // is the group passed as right, the items change places.
    if (StereoGroupItem::GetEyes(stereo, leftEye, rightEye) && leftEye == rightItem->GetGroupPtr())
        std::swap(leftItem, rightItem);
    for (AbstractItem* eye : {leftItem, rightItem}) {
        // The row is read anew in each pass because the first move shifts the rows after it: with
        // eyes at rows 1 and 3, the second is at row 2 by the time it moves.
        const int row = eye->GetRow();
        const int destination = stereoItem->GetChildCount();
        // Qt wants source and destination as they stand before the move, so IndexOf(stereoItem)
        // has to be evaluated before RemoveChild shifts the stereo row up by one.
        beginMoveRows(QModelIndex(), row, row, IndexOf(stereoItem), destination);
        // RemoveChild only detaches the item, which lives on under its new parent.
        m_pRootItem->RemoveChild(eye);
        eye->SetParent(stereoItem);
        stereoItem->AppendChild(eye);
        endMoveRows();
    }
    stereoItem->LoadTranscodes();
    // The index is made after the moves because the stereo row has moved up by two. With 6 groups
    // it was inserted at row 6 and ends at row 4, still the last.
    newIndex = index(m_pRootItem->GetChildCount() - 1, 0);
    return true;
}

bool GroupCollectionModel::BreakStereoGroup(const QModelIndex& index)
{
    // The cast also gives null for an invalid index and for rows of other kinds.
    auto* item = dynamic_cast<StereoGroupItem*>(ItemOf(index));
    if (!item)
        return false;
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    Q_ASSERT_X(project, "GroupCollectionModel::BreakStereoGroup", "l_Project");
    // The row goes only when the library has broken the pair up.
    if (!project || project->RemoveStereoGroup(item->GetStereoGroup()) != 0)
        return false;
    std::list<QZFileGroupPtr> groups;
    std::list<StereoGroupPtr> stereoGroups;
    project->GetGroups(groups);
    project->GetStereoGroups(stereoGroups);
    // The tree is rebuilt from the project's lists instead of moving the eyes back. The index
    // passed in is void afterwards.
    Refill(groups, stereoGroups);
    return true;
}

bool GroupCollectionModel::AddTranscodes(const QModelIndexList& indexes)
{
    int count = 0;
    // One transcode is made per index, not per row, so pass a single index for each row.
    for (const QModelIndex& index : indexes) {
        AbstractItem* item = ItemOf(index);
        if (!item)
            continue;
        QModelIndex parentIndex;
        AbstractItem* parentItem = nullptr;
        // A group or stereo row takes the new transcode as its child, while a transcode row gets
        // it as a sibling. Rows of other types leave parentItem null and are skipped.
        if (item->GetType() == GROUP_ITEM || item->GetType() == STEREO_GROUP_ITEM) {
            parentIndex = index;
            parentItem = item;
        } else if (item->GetType() == TRANSCODE_ITEM) {
            parentIndex = index.parent();
            parentItem = ItemOf(parentIndex);
        }
        if (!parentIndex.isValid() || !parentItem)
            continue;
        // The row is announced only once the library has made the transcode.
        TranscodeItem* created = item->CreateTranscodeItem();
        if (!created)
            continue;
        const int n = parentItem->GetChildCount();
        // The index may lie in any column, but children belong to column 0, so the insertion is
        // announced there.
        beginInsertRows(parentIndex.sibling(parentIndex.row(), 0), n, n);
        parentItem->AppendChild(created);
        endInsertRows();
        ++count;
    }
    return count > 0;
}

// Removes the row and deletes the item, whose pointer is dead afterwards. Call it only once the
// library has given up the transcode.
bool GroupCollectionModel::RemoveTranscodeRow(TranscodeItem* item)
{
    AbstractItem* parentItem = item->GetParent();
    // Row and parent must be read while the item is still attached.
    const int row = item->GetRow();
    beginRemoveRows(IndexOf(parentItem), row, row);
    parentItem->RemoveChild(item);
    delete item;
    endRemoveRows();
    return true;
}

bool GroupCollectionModel::DeleteTranscode(const QModelIndex& index)
{
    auto* item = dynamic_cast<TranscodeItem*>(ItemOf(index));
    if (!item)
        return false;
    const QZAbstractGroupPtr group = item->GetGroupPtr();
    const QZTranscodePtr transcode = item->GetTranscodePtr();
    // A result of 0 means that the library removed the transcode. With any other the row stays.
    if (!group || !transcode || group->RemoveTranscode(transcode) != 0)
        return false;
    return RemoveTranscodeRow(item);
}

bool GroupCollectionModel::DeleteSelectedTranscodes(QWidget*, QItemSelectionModel* selection)
{
    if (!selection)
        return false;
    // Every selected transcode row, at every depth (the eyes of a stereo row too).
    std::vector<TranscodeItem*> collected;
    // Rows are collected first and removed later, since removing them during the walk would shift
    // the rows it is counting. It is a std::function because the lambda calls itself.
    std::function<void(AbstractItem*)> walk = [&](AbstractItem* parentItem) {
        for (int row = 0; row < parentItem->GetChildCount(); ++row) {
            AbstractItem* child = parentItem->GetChild(row);
            if (child->GetType() == TRANSCODE_ITEM && selection->isSelected(IndexOf(child)))
                collected.push_back(static_cast<TranscodeItem*>(child));
            walk(child);
        }
    };
    walk(m_pRootItem);
    // Taken before the removal, which also takes rows out of the selection. Rows that are not
    // transcodes count too: with two transcodes and one group row selected, removed reaches 2, n
    // is 3 and the method returns false.
    const qsizetype n = selection->selectedRows(0).size();
    int removed = 0;
    for (TranscodeItem* item : collected) {
        const QZAbstractGroupPtr group = item->GetGroupPtr();
        const QZTranscodePtr transcode = item->GetTranscodePtr();
        if (group && transcode && group->RemoveTranscode(transcode) == 0) {
            RemoveTranscodeRow(item);
            ++removed;
        }
    }
    // Transcodes that the library refused to remove are deselected as well.
    selection->clear();
    return removed == n;
}

bool GroupCollectionModel::SetDataOnSelection(const QModelIndexList& selectedRows, const QModelIndex& source)
{
    const int column = GetColumnId(source.column());
    if (column == KN_START || column == TC_START)
        Q_EMIT UpdateStatusMessage(tr("Warning: Changing this value on selection might cause conform issues later."),
                                   5000);
    // These columns pass their value on through EditRole. For FILM_TYPE that is the number of the
    // type, where DisplayRole would give its name.
    const bool editRole = column == FILM_TYPE || column == EYE || column == SCENE || column == COMMENT ||
                          column == STEREOSCOPIC_MODE || column == BURN_IN || column == ISO ||
                          column == PARSER_FILE_SETTINGS;
    const int role = editRole ? Qt::EditRole : Qt::DisplayRole;
    bool result = false;
    for (const QModelIndex& row : selectedRows) {
        if (!row.isValid() || row == source)
            continue;
        // Each selected row is moved to the source's column. The source's own row may arrive as
        // its column 0 and pass the test above, so the target is compared with the source again
        // below.
        const QModelIndex target = index(row.row(), source.column(), row.parent());
        AbstractItem* item = ItemOf(target);
        if (!item || target == source)
            continue;
        const QVariant value = data(source, role);
        if (column == LUT || column == BURN_IN)
            result = item->SetData(value, column, role);
        else if (item->Data(column, role) != value)
            result = item->SetData(value, column, role);
        else
            continue;
        if (!result)
            continue;
        // Every row it changed is drawn anew, wherever it lies in the tree: a preset
        // or a start moves the row's other cells (its end, its lengths) too.
        Q_EMIT dataChanged(target.sibling(target.row(), 0),
                           target.sibling(target.row(), columnCount(target.parent()) - 1));
    }
    return result;
}

bool GroupCollectionModel::IsStereoGroup(const QModelIndex& index) const
{
    AbstractItem* item = ItemOf(index);
    return item && item->GetType() == STEREO_GROUP_ITEM;
}

bool GroupCollectionModel::IsStereoPairPossible(const QModelIndex& a, const QModelIndex& b) const
{
    if (!m_pRootItem || !a.isValid() || !b.isValid())
        return false;
    AbstractItem* first = ItemOf(a);
    AbstractItem* second = ItemOf(b);
    // Both have to be top-level rows, so a clip that is already an eye of a pair does not qualify.
    if (!first || !second || first == second || first->GetParent() != m_pRootItem || second->GetParent() != m_pRootItem)
        return false;
    GroupInfo x;
    GroupInfo y;
    if (!first->isCreateStereoGroupPossible(x) || !second->isCreateStereoGroupPossible(y))
        return false;
    // The rate is compared part by part and not as a quotient: 24/1 and 24000/1000 count as
    // different. The frame counts need only be positive, not equal.
    return x.rateNumerator == y.rateNumerator && x.rateDenominator == y.rateDenominator && x.width == y.width &&
           x.height == y.height && x.frameCount > 0 && y.frameCount > 0;
}

void GroupCollectionModel::GetActionStates(const QModelIndexList& indexes, bool& canTranscode, bool& canAddTranscode,
                                           bool& canApplyLUT, bool& canExtractData, bool& canEditBurnIn,
                                           bool& canCreateStereo, bool& allHaveTranscode, bool& allAreTranscodes) const
{
    canTranscode = canAddTranscode = canApplyLUT = canExtractData = canEditBurnIn = canCreateStereo = allHaveTranscode =
        allAreTranscodes = false;
    if (indexes.isEmpty())
        return;
    // The flags start out true and each item can only turn them off, so one group row among the
    // transcodes is enough to clear canTranscode and allAreTranscodes.
    canTranscode = canAddTranscode = canApplyLUT = canExtractData = canEditBurnIn = allHaveTranscode =
        allAreTranscodes = true;
    // Pairing concerns exactly two rows and is settled here, which is why the loop's early exit
    // does not look at it.
    canCreateStereo = indexes.size() == 2 && indexes.first().isValid() && indexes.last().isValid() &&
                      IsStereoPairPossible(indexes.first(), indexes.last());
    for (const QModelIndex& index : indexes) {
        if (!(canTranscode || canAddTranscode || canApplyLUT || canExtractData || canEditBurnIn || allHaveTranscode ||
              allAreTranscodes))
            break;
        AbstractItem* item = ItemOf(index);
        if (!item)
            continue;
        const bool isTranscode = item->GetType() == TRANSCODE_ITEM;
        canTranscode = canTranscode && isTranscode && item->CanTranscode();
        allAreTranscodes = allAreTranscodes && isTranscode;
        canAddTranscode = canAddTranscode && item->CanAddTranscode();
        canApplyLUT = canApplyLUT && item->CanApplyLUT();
        canExtractData = canExtractData && item->CanExtractData();
        canEditBurnIn = canEditBurnIn && item->CanEditBurnIn();
        allHaveTranscode = allHaveTranscode && item->GetTranscodePtr();
    }
}

void* GroupCollectionModel::Preview(const QModelIndex& index, unsigned frame, Quaymark::QZReadImageCallback* callback)
{
    AbstractItem* item = ItemOf(index);
    return item ? item->Preview(frame, callback) : nullptr;
}

bool GroupCollectionModel::GetFrameCount(const QModelIndex& index, int& count) const
{
    AbstractItem* item = ItemOf(index);
    // For an invalid index count keeps the caller's value, so look at the result before using it.
    return item && item->GetFrameCount(count);
}

bool GroupCollectionModel::GetCurrentFrame(const QModelIndex& index, int& frame) const
{
    AbstractItem* item = ItemOf(index);
    if (!item)
        return false;
    // The current frame lives in the item and is thus kept per row. Refill makes new items, so the
    // frames set before it are lost.
    frame = item->m_nCurrentFrame;
    return true;
}

bool GroupCollectionModel::SetCurrentFrame(const QModelIndex& index, int frame)
{
    AbstractItem* item = ItemOf(index);
    if (!item)
        return false;
    // Stored as given, with no range check and no dataChanged. A view that shows the frame has to
    // be updated by the caller.
    item->m_nCurrentFrame = frame;
    return true;
}
