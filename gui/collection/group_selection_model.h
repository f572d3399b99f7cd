// The selection of the groups table, which also announces a new current row and
// a change of the current row's data with the current index.
#pragma once

#include <QItemSelectionModel>

class AbstractItem;

class GroupSelectionModel : public QItemSelectionModel {
    Q_OBJECT

public:
    GroupSelectionModel(QAbstractItemModel* model, QObject* parent);

    QModelIndex GetCurrentIndex() const { return currentIndex(); }
    AbstractItem* GetCurrentItem() const;

Q_SIGNALS:
    void ItemSelectionChanged(QModelIndex);
    void ItemDataChanged(QModelIndex);

private Q_SLOTS:
    void OnDataChanged(QModelIndex topLeft, QModelIndex bottomRight);
    void OnCurrentChanged(QModelIndex current, QModelIndex previous);
};
