/*
 * Serves an ordered list of path strings to Qt views as a single column of rows. A new path
 * arrives in two steps: InsertFolder opens the row, then setData writes the path into it and tells
 * the views to repaint. The display role carries an escaped form for the eye, so code that needs
 * the real path has to use the edit role or GetFolders.
 */
#include "scan/scan_folders_model.h"

#include "common/app_utils.h"

ScanFoldersModel::ScanFoldersModel(QObject* parent) : QAbstractListModel(parent) {}

ScanFoldersModel::~ScanFoldersModel() = default;

// Besides checking the range, this refuses an index made by another model, such as a proxy over
// this one, whose row may mean a different path.
bool ScanFoldersModel::IsRow(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && index.row() >= 0 && index.row() < m_Folders.size();
}

QModelIndex ScanFoldersModel::index(int row, int column, const QModelIndex& parent) const
{
    // A flat list: paths have no children, and a view asking past the end gets nothing.
    if (parent.isValid() || column != 0 || row < 0 || row >= m_Folders.size())
        return QModelIndex();
    return createIndex(row, 0);
}

int ScanFoldersModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_Folders.size());
}

QVariant ScanFoldersModel::data(const QModelIndex& index, int role) const
{
    if (!IsRow(index) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    // A path is shown with the bytes of its name that are not text escaped, and kept whole.
    return role == Qt::DisplayRole ? QVariant(AppUtils::EscapedName(m_Folders.at(index.row())))
                                   : QVariant(m_Folders.at(index.row()));
}

bool ScanFoldersModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!IsRow(index) || role != Qt::EditRole)
        return false;
    m_Folders[index.row()] = value.toString();
    Q_EMIT dataChanged(index, index);
    return true;
}

QVariant ScanFoldersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    return orientation == Qt::Horizontal ? QStringLiteral("Column %1").arg(section)
                                         : QStringLiteral("Row %1").arg(section);
}

Qt::ItemFlags ScanFoldersModel::flags(const QModelIndex& index) const
{
    // Qt's model contract has no flags for the root.
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without Qt::ItemIsEditable a view opens no editor; setData does not look at the flags, so
    // code can still write a path.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QModelIndexList ScanFoldersModel::match(const QModelIndex&, int, const QVariant& value, int, Qt::MatchFlags) const
{
    const qsizetype row = m_Folders.indexOf(value.toString());
    if (row < 0)
        return {};
    return {createIndex(static_cast<int>(row), 0)};
}

void ScanFoldersModel::SetFolders(const QStringList& folders)
{
    m_Folders = folders;
}

bool ScanFoldersModel::InsertFolder(int row)
{
    const int count = static_cast<int>(m_Folders.size());
    const bool inside = row >= 0 && row < count;
    // With three paths, row 1 inserts at 1, while -1, 3 and 9 all append at 3.
    const int at = inside ? row : count;
    beginInsertRows(QModelIndex(), at, at);
    if (inside)
        m_Folders.insert(at, m_Folders.at(at));
    else
        m_Folders.append(QString());
    endInsertRows();
    return true;
}

bool ScanFoldersModel::RemoveFolder(int row)
{
    if (row < 0 || row >= m_Folders.size())
        return false;
    // Qt wants the list changed only between the begin and end calls, so that views and selections
    // keep in step with the rows.
    beginRemoveRows(QModelIndex(), row, row);
    m_Folders.removeAt(row);
    endRemoveRows();
    return true;
}
