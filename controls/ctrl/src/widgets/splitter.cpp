/*
 * Provides a splitter that holds its panes in one row or one column and draws its bars and pane
 * borders itself. Each pane's window carries an id made from its row and column; the ids are
 * renewed after each insertion or deletion, and GetActivePane reads the position back from them. A
 * handle paints its border bands and asks OnDrawSplitter for the bar between them, while the
 * splitter's own paintEvent outlines the visible panes. The bar images and the border colour are
 * static and shared by all splitters.
 */
#include "ctrl/splitter.h"

#include "ctrl/module.h"
#include "toolbars/toolbar_support.h"

#include <wickel/grid.h> // KQ_WM_NOTIFY
#include <wickel/image_list.h>
#include <wickel/windows.h>

#include <corbel/desktop_accessors.h>

#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

// Entries 0 to 2 are the first cap, the middle and the last cap of a lying bar, 3 to 5 the same
// for an upright one. Constructors fill only the entries that are still null.
QImage CKQSplitterWnd::m_arbmSplitPortion[6];
// 0 means that the colour hasn't been fetched yet.
COLORREF CKQSplitterWnd::m_backColor = 0;

namespace {

// The bars' bitmaps, drawn once per process: caps with a grip of dots and a
// plain middle, for both directions.
void RegisterSplitterBitmaps()
{
    static const bool registered = [] {
        const QColor face(132, 130, 128);
        for (int i = 0; i < 6; ++i) {
            const bool horizontal = i < 3;
            // Images 1 and 4 are the middles, the other four are caps.
            const bool cap = i != 1 && i != 4;
            const int length = cap ? CKQSplitterWnd::CapLength : 80;
            QImage image(horizontal ? length : CKQSplitterWnd::BarSize, horizontal ? CKQSplitterWnd::BarSize : length,
                         QImage::Format_RGB32);
            image.fill(cap ? face.darker(115) : face);
            QPainter painter(&image);
            painter.setPen(face.lighter(140));
            if (horizontal)
                painter.drawLine(0, 0, image.width() - 1, 0);
            else
                painter.drawLine(0, 0, 0, image.height() - 1);
            painter.end();
            KQCtlRegisterSkinImage(KqCtrlGetModuleInstance(), CKQSplitterWnd::BarBitmapIds[i], image);
        }
        return true;
    }();
    (void)registered;
}

// Copies a bitmap of that size to the rectangle's top-left corner.
void BlitBitmapToRect(QPainter& painter, const QImage& bitmap, QSize size, const QRect& rect)
{
    // The bitmap is cut off, not scaled, when the rectangle is smaller.
    painter.drawImage(rect.topLeft(), bitmap, QRect(QPoint(0, 0), size.boundedTo(rect.size())));
}

// Repeats the first `size` pixels of a bitmap over the rectangle, the tiles
// counted from `origin` so that pieces of one bar line up.
void TileBitmapToRectAbsolute(QPainter& painter, const QImage& bitmap, QSize size, const QRect& rect, QPoint origin)
{
    // A bar no longer than its two caps leaves an empty middle, for which there is nothing to
    // tile.
    if (rect.isEmpty() || size.isEmpty())
        return;
    const QImage tile = bitmap.copy(QRect(QPoint(0, 0), size));
    painter.save();
    painter.setClipRect(rect);
    // The offset tells which pixel of the tile falls on the rectangle's corner. A piece starting
    // 30 pixels after the origin, with tiles of 20, begins at pixel 10 of the tile.
    painter.drawTiledPixmap(rect, QPixmap::fromImage(tile), rect.topLeft() - origin);
    painter.restore();
}

// The bar between two panes: the border bands of the panes on both sides and the bar between them.
class SplitterHandle : public QSplitterHandle {
public:
    SplitterHandle(Qt::Orientation orientation, CKQSplitterWnd* parent) : QSplitterHandle(orientation, parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The cast holds because the constructor accepts only a CKQSplitterWnd as parent.
        auto* owner = static_cast<CKQSplitterWnd*>(splitter());
        QPainter painter(this);
        const QColor border = KQToolbarColour(CKQSplitterWnd::m_backColor);
        const int b = CKQSplitterWnd::Border;
        QRect bar = rect();
        // Qt::Horizontal means panes side by side, so the handle stands upright and its border
        // bands lie left and right.
        if (orientation() == Qt::Horizontal) {
            painter.fillRect(QRect(0, 0, b, height()), border);
            painter.fillRect(QRect(width() - b, 0, b, height()), border);
            // The handle is BarSize + 2 * Border wide, so taking both bands off leaves exactly
            // BarSize for the bar.
            bar.adjust(b, 0, -b, 0);
        } else {
            painter.fillRect(QRect(0, 0, width(), b), border);
            painter.fillRect(QRect(0, height() - b, width(), b), border);
            bar.adjust(0, b, 0, -b);
        }
        owner->OnDrawSplitter(&painter, CKQSplitterWnd::splitBar, bar);
    }
};

} // namespace

CKQSplitterWnd::CKQSplitterWnd(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    RegisterSplitterBitmaps();
    for (int i = 0; i < 6; ++i)
        if (m_arbmSplitPortion[i].isNull()) {
            CKqImageList loaded;
            loaded.Create(1, &BarBitmapIds[i], nullptr, KqCtrlGetModuleInstance());
            // The image is copied out because the list it comes from ends with this block.
            if (const QImage* image = loaded.GetState(0))
                m_arbmSplitPortion[i] = *image;
        }
    // Fetched once and then kept for later splitters; only the value 0 is asked for again.
    if (m_backColor == 0)
        m_backColor = KQGetBackgroundColor();
    setHandleWidth(BarSize + 2 * Border);
    // Leaves room at the outer edge for the borders, which paintEvent draws outside the panes.
    setContentsMargins(Border, Border, Border, Border);
    setChildrenCollapsible(false);
    m_hwnd = KQCtlWindowFromWidget(this);
    KQCtlSetWindowProc(m_hwnd, [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        auto* splitter = dynamic_cast<CKQSplitterWnd*>(KQCtlWidgetFromWindow(window));
        if (splitter && message == KQ_WM_NOTIFY)
            return splitter->OnNotify(wParam, lParam);
        return 0;
    });
}

CKQSplitterWnd::~CKQSplitterWnd() = default;

// Across the splitter's direction the count is 1, and an empty splitter also counts as one row and
// one column.
int CKQSplitterWnd::GetRowCount() const
{
    return orientation() == Qt::Vertical ? std::max(count(), 1) : 1;
}

int CKQSplitterWnd::GetColumnCount() const
{
    return orientation() == Qt::Horizontal ? std::max(count(), 1) : 1;
}

void CKQSplitterWnd::AddPane(QWidget* pane)
{
    if (!pane)
        return;
    addWidget(pane);
    RenumberPanes();
}

// Negative positions, and any index but 0 across the splitter's direction, give null, as does an
// index past the last pane.
QWidget* CKQSplitterWnd::GetPane(int row, int column) const
{
    if (row < 0 || column < 0)
        return nullptr;
    if (orientation() == Qt::Horizontal)
        return row == 0 ? widget(column) : nullptr;
    return column == 0 ? widget(row) : nullptr;
}

// GetActivePane works out row and column from these ids, so this has to run after each change in
// the number or order of the panes.
void CKQSplitterWnd::RenumberPanes()
{
    for (int i = 0; i < count(); ++i) {
        const bool columns = orientation() == Qt::Horizontal;
        KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(widget(i)), columns ? IdFromRowCol(0, i) : IdFromRowCol(i, 0));
    }
}

void CKQSplitterWnd::OnDrawSplitter(QPainter* painter, ESplitType type, const QRect& rect)
{
    // Without a painter the call only requests a repaint of the rectangle.
    if (!painter) {
        update(rect);
        return;
    }
    if (type == splitBar) {
        // One row of panes has upright bars between its columns.
        const bool upright = GetRowCount() == 1;
        const int first = upright ? 3 : 0;
        const QSize cap = upright ? QSize(BarSize, CapLength) : QSize(CapLength, BarSize);
        BlitBitmapToRect(*painter, m_arbmSplitPortion[first], cap, rect);
        if (upright) {
            // The middle is what remains between the two caps and can be empty for a short bar.
            const QRect middle(rect.left(), rect.top() + CapLength, rect.width(), rect.height() - 2 * CapLength);
            // The tile size is that of a cap, so only the first CapLength pixels of the longer
            // middle bitmap are repeated.
            TileBitmapToRectAbsolute(*painter, m_arbmSplitPortion[first + 1], cap, middle, QPoint(rect.left(), 0));
            // QRect::bottom is the last row inside the rectangle: a bar 100 high from 0 has bottom
            // 99, so the 1 is added before stepping back by a cap. The same goes for right in the
            // lying bar.
            BlitBitmapToRect(*painter, m_arbmSplitPortion[first + 2], cap,
                             QRect(rect.left(), rect.bottom() + 1 - CapLength, rect.width(), CapLength));
        } else {
            const QRect middle(rect.left() + CapLength, rect.top(), rect.width() - 2 * CapLength, rect.height());
            TileBitmapToRectAbsolute(*painter, m_arbmSplitPortion[first + 1], cap, middle, QPoint(0, rect.top()));
            BlitBitmapToRect(*painter, m_arbmSplitPortion[first + 2], cap,
                             QRect(rect.right() + 1 - CapLength, rect.top(), CapLength, rect.height()));
        }
    } else if (type == splitBorder) {
        painter->save();
        painter->setPen(KQToolbarColour(m_backColor));
        painter->setBrush(Qt::NoBrush);
        // drawRect with a thin pen covers one pixel more than the given width and height, hence
        // the -1. The second outline lies one pixel further in, which makes a band two pixels
        // thick.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->drawRect(rect.adjusted(1, 1, -2, -2));
        painter->restore();
    }
}

void CKQSplitterWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (int i = 0; i < count(); ++i)
        if (QWidget* pane = widget(i); pane && !pane->isHidden())
            OnDrawSplitter(&painter, splitBorder, pane->geometry().adjusted(-Border, -Border, Border, Border));
}

// Returns the active pane and, through the optional outputs, its position. Both outputs are -1
// when there is no active pane, when it isn't a direct child of this splitter or when its id is
// outside the pane range.
QWidget* CKQSplitterWnd::GetActivePane(int* row, int* column) const
{
    QWidget* pane = m_pActivePane;
    int r = -1;
    int c = -1;
    if (pane && pane->parentWidget() == this) {
        const int id = KQCtlGetDlgCtrlID(KQCtlWindowFromWidget(pane));
        if (id >= FirstPaneId && id <= FirstPaneId + 0xFF) {
            // Ids run in steps of 16 per row, so FirstPaneId + 2 is row 0, column 2. The column is
            // taken from the whole id, which relies on FirstPaneId being a multiple of 16.
            r = (id - FirstPaneId) / 16;
            c = id % 16;
        }
    }
    if (row)
        *row = r;
    if (column)
        *column = c;
    return pane;
}

// A window that is given wins over row and column. When neither leads to a pane, the active pane
// is cleared and the focus stays where it is.
void CKQSplitterWnd::SetActivePane(int row, int column, QWidget* window)
{
    QWidget* pane = window ? window : GetPane(row, column);
    m_pActivePane = pane;
    if (pane)
        pane->setFocus();
}

// Notifications from the panes are passed unchanged to the parent window, whose answer is
// returned; without a parent the answer is 0.
LRESULT CKQSplitterWnd::OnNotify(WPARAM wParam, LPARAM lParam)
{
    const HWND parent = KQCtlGetParent(m_hwnd);
    return parent ? KQCtlSendMessage(parent, KQ_WM_NOTIFY, wParam, lParam) : 0;
}

void CKQSplitterWnd::wheelEvent(QWheelEvent* event)
{
    event->accept(); // no pane scrolls through the splitter
}

// QSplitter calls this for the widgets it takes in, which is how its bars come to be
// SplitterHandle objects.
QSplitterHandle* CKQSplitterWnd::createHandle()
{
    return new SplitterHandle(orientation(), this);
}

// Has the factory create a view and inserts it at the index, where count() appends. A call that
// fails the checks returns before the factory runs, so no view is left over.
BOOL CKQSplitterWnd::InsertPane(Qt::Orientation along, int index, const KqSplitterViewFactory& viewClass, int length,
                                void* context)
{
    // Only a splitter of one row takes columns, and of one column rows.
    if (count() > 1 && orientation() != along)
        return FALSE;
    if (index < 0 || index > count() || !viewClass)
        return FALSE;
    QWidget* view = viewClass(this, context);
    if (!view)
        return FALSE;
    // Reached with a differing orientation only when there is at most one pane, which fits either
    // direction. It comes after the factory, so a failed creation leaves the orientation alone.
    if (orientation() != along)
        setOrientation(along);
    QList<int> sizes = this->sizes();
    insertWidget(index, view);
    view->show();
    // A negative length counts as 0. setSizes spreads the available room by these values, so the
    // length is a weight and not an exact size.
    sizes.insert(index, std::max(length, 0));
    setSizes(sizes);
    RenumberPanes();
    RecalcLayout();
    return TRUE;
}

void CKQSplitterWnd::DeletePane(Qt::Orientation along, int index)
{
    // A single pane can be deleted as a row or as a column, just as it can be the start of either.
    if (orientation() != along && count() > 1)
        return;
    QWidget* pane = widget(index);
    if (!pane)
        return;
    if (m_pActivePane == pane) {
        // The following pane takes over, or the first one when the last is deleted: of three
        // panes, deleting 1 activates 2 and deleting 2 activates 0. This happens before the
        // deletion, while the indices still hold.
        const int next = index + 1 < count() ? index + 1 : 0;
        if (along == Qt::Horizontal)
            SetActivePane(0, next);
        else
            SetActivePane(next, 0);
    }
    delete pane;
    // Deleting the widget also takes it out of the splitter, so the later panes move up by one and
    // need new ids.
    RenumberPanes();
    RecalcLayout();
}

void CKQSplitterWnd::DeleteColumnEx(int column)
{
    DeletePane(Qt::Horizontal, column);
}

// Only the width of the size is used, as a column takes its height from the splitter.
BOOL CKQSplitterWnd::InsertColumnEx(int column, const KqSplitterViewFactory& viewClass, QSize size, void* context)
{
    return InsertPane(Qt::Horizontal, column, viewClass, size.width(), context);
}

void CKQSplitterWnd::DeleteRowEx(int row)
{
    DeletePane(Qt::Vertical, row);
}

// Only the height of the size is used, as a row takes its width from the splitter.
BOOL CKQSplitterWnd::InsertRowEx(int row, const KqSplitterViewFactory& viewClass, QSize size, void* context)
{
    return InsertPane(Qt::Vertical, row, viewClass, size.height(), context);
}
