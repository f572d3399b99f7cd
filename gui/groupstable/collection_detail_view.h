// The current row of the groups table as a vertical list: one row per column of
// the collection, edited in place with the groups table's editors. Rows with
// nothing to show and nothing to fill in are hidden.
#pragma once

#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QTableView>

class GroupCollectionModel;

class CollectionDetailView : public QTableView {
    Q_OBJECT

public:
    CollectionDetailView(QAbstractItemModel* detailModel, GroupCollectionModel* groupModel,
                         QItemSelectionModel* groupSelectionModel, QWidget* parent);
    ~CollectionDetailView() override;

    QSize sizeHint() const override;
    // Wide enough for a few characters of a name and of its value.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

protected Q_SLOTS:
    // An editor's value goes to the item and the column it was opened for, also
    // when the groups table's current item has changed since.
    void commitData(QWidget* editor) override;

private Q_SLOTS:
    void onDetailModelHeaderDataChanged(Qt::Orientation orientation, int first, int last);

private:
    QAbstractItemModel* m_pDetailModel;
    GroupCollectionModel* m_pGroupCollectionModel;
    QItemSelectionModel* m_pGroupSelectionModel;
    QItemSelectionModel m_DetailSelectionModel;
    // The item and the model column of the open editor.
    QPersistentModelIndex m_EditedCell;
};
