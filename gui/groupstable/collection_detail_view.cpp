#include "groupstable/collection_detail_view.h"

#include "collection/group_collection_model.h"
#include "groupstable/column_delegates.h"

#include <quaymark/output_preset.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

CollectionDetailView::CollectionDetailView(QAbstractItemModel* detailModel, GroupCollectionModel* groupModel,
                                           QItemSelectionModel* groupSelectionModel, QWidget* parent)
    : QTableView(parent)
    , m_pDetailModel(detailModel)
    , m_pGroupCollectionModel(groupModel)
    , m_pGroupSelectionModel(groupSelectionModel)
    , m_DetailSelectionModel(detailModel)
{
    setModel(m_pDetailModel);
    setSelectionModel(&m_DetailSelectionModel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTextElideMode(Qt::ElideLeft);
    setEditTriggers(QAbstractItemView::EditTriggers(kCollectionEditTriggers));
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    // The detail model's rows are the collection's columns.
    InstallColumnDelegates(this, m_pGroupCollectionModel, this, true);
    [[maybe_unused]] const bool connected = static_cast<bool>(connect(
        m_pDetailModel, &QAbstractItemModel::headerDataChanged, this, &CollectionDetailView::onDetailModelHeaderDataChanged));
    Q_ASSERT_X(connected, "CollectionDetailView::CollectionDetailView", "l_bConnected");
    resizeRowsToContents();
}

CollectionDetailView::~CollectionDetailView()
{
    // The view lets go of its selection model before that member is destroyed.
    setModel(nullptr);
}

QSize CollectionDetailView::sizeHint() const
{
    // The widest of the names, and beside it room for a timecode and for the
    // longest output preset name, so that neither is cut.
    const QFontMetrics metrics(font());
    int value = metrics.horizontalAdvance(QStringLiteral("00:00:00:00"));
    boost::shared_ptr<Quaymark::QZOutputPresetMgr> presets;
    std::list<std::wstring> names;
    if (Quaymark::GetOutputPresetMgr(presets) && presets && presets->GetPresetNames(names))
        for (const std::wstring& name : names)
            value = std::max(value, metrics.horizontalAdvance(QString::fromStdWString(name)));
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2 * frameWidth() +
                        verticalScrollBar()->sizeHint().width();
    return QSize(std::max(verticalHeader()->sizeHint().width() + value + margins, 270), 396);
}

QSize CollectionDetailView::minimumSizeHint() const
{
    const QSize least = QTableView::minimumSizeHint();
    return QSize(std::max(least.width(), 180), least.height());
}

// The names take at most half of a narrow view (a dock put back by a settings
// reset gets its area's least width): the values keep the other half.
void CollectionDetailView::resizeEvent(QResizeEvent* event)
{
    verticalHeader()->setMaximumWidth(std::max(width() / 2, 1));
    QTableView::resizeEvent(event);
}

void CollectionDetailView::keyPressEvent(QKeyEvent* event)
{
    if (state() != EditingState && EditCurrentOnEnter(this, event))
        return;
    QTableView::keyPressEvent(event);
}

bool CollectionDetailView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const QModelIndex current = m_pGroupSelectionModel->currentIndex();
    if (!QTableView::edit(index, trigger, event))
        return false;
    if (state() == EditingState && current.isValid())
        m_EditedCell = m_pGroupCollectionModel->index(current.row(), index.row(), current.parent());
    return true;
}

void CollectionDetailView::commitData(QWidget* editor)
{
    const QModelIndex current = m_pGroupSelectionModel->currentIndex();
    const QModelIndex cell = m_EditedCell;
    if (!cell.isValid() || (current.row() == cell.row() && current.parent() == cell.parent())) {
        QTableView::commitData(editor);
        return;
    }
    // The rows follow the current item: the value is written into its own item's cell.
    m_EditedCell = QPersistentModelIndex();
    QAbstractItemDelegate* delegate = itemDelegateForRow(cell.column());
    if (!delegate)
        delegate = itemDelegate();
    if (delegate)
        delegate->setModelData(editor, m_pGroupCollectionModel, cell);
}

void CollectionDetailView::onDetailModelHeaderDataChanged(Qt::Orientation, int, int)
{
    // An editor open for the item before is written into that item and closed:
    // left open, it would stand beside another row once the rows are hidden anew.
    if (state() == EditingState && m_EditedCell.isValid()) {
        // The view's editors are the viewport's own children; it shows one at a time.
        for (QWidget* editor : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!editor->isVisible())
                continue;
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
            break;
        }
    }
    m_EditedCell = QPersistentModelIndex();
    const QModelIndex current = m_pGroupSelectionModel->currentIndex();
    const int rows = verticalHeader()->count();
    if (current.isValid() && rows > 0) {
        for (int row = 0; row < rows; ++row) {
            const QModelIndex cell = m_pGroupCollectionModel->index(current.row(), row, current.parent());
            const Qt::ItemFlags flags = cell.flags();
            const bool empty = cell.data(Qt::DisplayRole).isNull() && cell.data(Qt::EditRole).isNull();
            const bool inert = flags == Qt::ItemIsSelectable || flags == Qt::NoItemFlags;
            setRowHidden(row, empty && inert);
        }
    }
    resizeRowsToContents();
}
