// The list of folders chosen for a scan: one column of paths, changed only by the
// scan dialog's own commands (add, move, remove), never edited in place.
#pragma once

#include <QAbstractListModel>
#include <QStringList>

class ScanFoldersModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ScanFoldersModel(QObject* parent = nullptr);
    ~ScanFoldersModel() override;

    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Exact, case-sensitive comparison of the value with every path; the first
    // equal one, whatever start, role, hits and flags say.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

    // Replaces the paths before a view is attached; no reset is announced.
    void SetFolders(const QStringList& folders);
    QStringList GetFolders() const { return m_Folders; }
    // Makes room for one path at row: a copy of the path there, or an empty path
    // appended when row is not inside the list. The caller writes the path.
    bool InsertFolder(int row);
    // False, and nothing changes, for a row outside the list.
    bool RemoveFolder(int row);

private:
    bool IsRow(const QModelIndex& index) const;

    QStringList m_Folders;
};
