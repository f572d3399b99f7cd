// The grouping criteria of a scan in priority order: one row per criterion with
// its name and whether it is used. The file-name criterion is always used.
#pragma once

#include <QAbstractTableModel>
#include <QMap>

#include <array>

class QSettings;

class GroupCriteriaModel : public QAbstractTableModel {
public:
    explicit GroupCriteriaModel(QObject* parent = nullptr);
    ~GroupCriteriaModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // No change is announced: the scan dialog repaints its table itself.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Read and write the six keys of the rows in the group the caller opened;
    // a stored value that a row cannot hold reads as the row's default.
    bool LoadSettings(QSettings* settings);
    bool SaveSettings(QSettings* settings) const;

private:
    struct GroupCriterion {
        int m_Kind;
        bool m_bUsed;
    };
    bool IsCell(const QModelIndex& index) const;

    std::array<GroupCriterion, 3> m_Criteria;
    QMap<int, QString> m_KindNames;
};
