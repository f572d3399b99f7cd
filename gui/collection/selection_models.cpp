// The selection model of the groups table and the detail model of its current row.
#include "collection/collection_detail_model.h"
#include "collection/collection_items.h"
#include "collection/group_collection_model.h"
#include "collection/group_selection_model.h"

GroupSelectionModel::GroupSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent)
{
    // The connections are made outside the assertion because Q_ASSERT_X drops its condition in
    // release builds, and the connect calls would go with it.
    const bool dataConnected =
        static_cast<bool>(connect(model, &QAbstractItemModel::dataChanged, this, &GroupSelectionModel::OnDataChanged));
    const bool currentConnected = static_cast<bool>(
        connect(this, &QItemSelectionModel::currentChanged, this, &GroupSelectionModel::OnCurrentChanged));
    Q_ASSERT_X(dataConnected && currentConnected, "GroupSelectionModel", "l_bConnected");
    Q_UNUSED(dataConnected);
    Q_UNUSED(currentConnected);
}

AbstractItem* GroupSelectionModel::GetCurrentItem() const
{
    const QModelIndex current = currentIndex();
    // The cast holds only while the model stores an AbstractItem pointer in its indexes; a proxy
    // model in between would break it.
    return current.isValid() ? static_cast<AbstractItem*>(current.internalPointer()) : nullptr;
}

void GroupSelectionModel::OnCurrentChanged(QModelIndex current, QModelIndex)
{
    // An invalid index is passed on too: it tells the detail model that no row is current.
    Q_EMIT ItemSelectionChanged(current);
}

void GroupSelectionModel::OnDataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    if ((topLeft.isValid() && topLeft.row() == current.row()) ||
        (bottomRight.isValid() && bottomRight.row() == current.row()))
        Q_EMIT ItemDataChanged(current);
}

// Other selection models fail the cast: debug builds assert, while release builds still read
// through the pointer but get no refresh signals. The model has no QObject parent, so its creator
// manages its lifetime.
CollectionDetailModel::CollectionDetailModel(QAbstractItemModel* groupModel, QItemSelectionModel* selectionModel)
    : QAbstractTableModel(nullptr), m_pGroupModel(groupModel), m_pSelectionModel(selectionModel)
{
    auto* groupSelection = qobject_cast<GroupSelectionModel*>(selectionModel);
    Q_ASSERT_X(groupSelection, "CollectionDetailModel", "GroupSelectionModel");
    bool connected = false;
    if (groupSelection) {
        connected = connect(groupSelection, &GroupSelectionModel::ItemSelectionChanged, this,
                            &CollectionDetailModel::onGroupSelectionModel_CurrentItemSelectionChanged) &&
                    connect(groupSelection, &GroupSelectionModel::ItemDataChanged, this,
                            &CollectionDetailModel::onGroupSelectionModel_CurrentItemDataChanged);
    }
    Q_ASSERT_X(connected, "CollectionDetailModel", "l_bConnected");
    Q_UNUSED(connected);
}

// Turns the table on its side: a detail row stands for a column of the current group row. With row
// 2 current, detail row 4 maps to row 2, column 4 under the same parent. Without a current row the
// result is invalid, which data, setData and flags each check.
QModelIndex CollectionDetailModel::GetGroupIndex(const QModelIndex& index) const
{
    const QModelIndex current = m_pSelectionModel->currentIndex();
    if (!current.isValid() || !index.isValid())
        return QModelIndex();
    return m_pGroupModel->index(current.row(), index.row(), current.parent());
}

// The count follows the group model's columns, not the current row, so the rows remain, with empty
// values, when nothing is current.
int CollectionDetailModel::rowCount(const QModelIndex& parent) const
{
    // A table: only the invisible root has rows.
    return parent.isValid() ? 0 : m_pGroupModel->columnCount(QModelIndex());
}

int CollectionDetailModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant CollectionDetailModel::data(const QModelIndex& index, int role) const
{
    const QModelIndex group = GetGroupIndex(index);
    return group.isValid() ? m_pGroupModel->data(group, role) : QVariant();
}

bool CollectionDetailModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const QModelIndex group = GetGroupIndex(index);
    if (!group.isValid())
        return false;
    // The current row is written first, and only an accepted value goes on to the selected rows.
    // No dataChanged is emitted here; the refresh arrives when the group model's own signal comes
    // back through GroupSelectionModel.
    const bool result = m_pGroupModel->setData(group, value, role);
    if (result) {
        if (auto* collection = qobject_cast<GroupCollectionModel*>(m_pGroupModel))
            collection->SetDataOnSelection(m_pSelectionModel->selectedRows(0), group);
    }
    return result;
}

Qt::ItemFlags CollectionDetailModel::flags(const QModelIndex& index) const
{
    const QModelIndex group = GetGroupIndex(index);
    if (!group.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = m_pGroupModel->flags(group);
    // A cell that can be neither edited nor checked is shown disabled, and the next test then
    // takes its selectable flag as well. A transcoded row's cell loses the selectable flag even if
    // it stays enabled.
    if (!(flags & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        flags &= ~Qt::ItemIsEnabled;
    auto* item = static_cast<AbstractItem*>(group.internalPointer());
    if ((item && item->IsTranscoded()) || !(flags & Qt::ItemIsEnabled))
        flags &= ~Qt::ItemIsSelectable;
    return flags;
}

QVariant CollectionDetailModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole) {
        // Detail row n is labelled with the group model's column header n.
        if (orientation == Qt::Vertical)
            return m_pGroupModel->headerData(section, Qt::Horizontal, Qt::DisplayRole);
        if (section == 0)
            return tr("Value");
        return QVariant();
    }
    // Orientation is swapped here as well, since this table's rows are the group model's columns.
    if (role == Qt::ToolTipRole || role == Qt::TextAlignmentRole)
        return m_pGroupModel->headerData(section, orientation == Qt::Vertical ? Qt::Horizontal : Qt::Vertical, role);
    return QVariant();
}

void CollectionDetailModel::onGroupSelectionModel_CurrentItemSelectionChanged(QModelIndex in_ItemIndex)
{
    if (!in_ItemIndex.isValid()) {
        // The row count is unchanged, but the reset makes attached views discard their state and
        // read the now empty values.
        beginResetModel();
        endResetModel();
        return;
    }
    // With no rows, the last row below would be -1.
    const int rows = rowCount();
    if (rows == 0)
        return;
    Q_EMIT headerDataChanged(Qt::Vertical, 0, rows - 1);
    Q_EMIT dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}

void CollectionDetailModel::onGroupSelectionModel_CurrentItemDataChanged(QModelIndex in_ItemIndex)
{
    // The same item is still current, so only the values are announced again, not the row headers.
    const int rows = rowCount();
    if (in_ItemIndex.isValid() && rows > 0)
        Q_EMIT dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}
