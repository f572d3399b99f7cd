// The current row of the clip collection turned on its side: one row per column
// of the collection, one column of values, read and written through it.
#pragma once

#include <QAbstractTableModel>
#include <QItemSelectionModel>

class CollectionDetailModel : public QAbstractTableModel {
    Q_OBJECT

public:
    CollectionDetailModel(QAbstractItemModel* groupModel, QItemSelectionModel* selectionModel);

    QModelIndex GetGroupIndex(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private Q_SLOTS:
    void onGroupSelectionModel_CurrentItemSelectionChanged(QModelIndex in_ItemIndex);
    void onGroupSelectionModel_CurrentItemDataChanged(QModelIndex in_ItemIndex);

private:
    QAbstractItemModel* m_pGroupModel;
    QItemSelectionModel* m_pSelectionModel;
};
