// The toolbar base: the row layout and the window that applies it.
#include "toolbars/toolbar_support.h"

#include <ctrl/base_toolbar.h>
#include <ctrl/module.h>

#include <corbel/desktop_accessors.h>

#include <wickel/windows.h>

#include <QColor>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <new>

// ---- The row layout ------------------------------------------------------------------------

CKQToolbarLayout::CKQToolbarLayout(std::vector<KQTOOLBARLAYOUTITEM> items, AdjustFn adjust)
    : m_items(std::move(items)), m_adjust(std::move(adjust)), m_placements(m_items.size())
{
}

// Passes a copy of the size through the optional callback, so the stored item stays unchanged;
// without a callback the size comes back as it was.
SIZE CKQToolbarLayout::AdjustedSize(std::size_t index, SIZE size) const
{
    if (m_adjust)
        m_adjust(index, &size);
    return size;
}

// Hands out spare width by levelling: the narrowest entries are raised together to the next wider
// value until the spare runs out. For {10, 30, 50} and a spare of 51, raising 10 to 30 costs 20
// and leaves 31; lifting both 30s to 50 would cost 40, so they split 31 and the list ends as {46,
// 45, 50}.
HRESULT CKQToolbarLayout::CalculateStretch(std::vector<UINT>& list, int spare)
{
    // The check also protects the loop below, which dereferences min_element and divides by the
    // count of smallest entries.
    if (list.empty())
        return S_FALSE;
    if (spare <= 0)
        return S_OK;
    std::uint64_t left = static_cast<std::uint64_t>(spare);
    while (left > 0) {
        const UINT smallest = *std::min_element(list.begin(), list.end());
        const auto count = static_cast<std::uint64_t>(std::count(list.begin(), list.end(), smallest));
        UINT next = 0;
        bool hasNext = false;
        // Finds the next distinct level above the smallest. Entries of 0x7FFFFFFF or more do not
        // count as a level; with no level found, the narrowest entries simply share everything.
        for (UINT v : list)
            if (v > smallest && v < 0x7FFFFFFFu && (!hasNext || v < next)) {
                next = v;
                hasNext = true;
            }
        // The product is formed in 64 bits, because a gap times a count of entries could overflow
        // a UINT.
        if (hasNext && static_cast<std::uint64_t>(next - smallest) * count <= left) {
            for (UINT& v : list)
                if (v == smallest)
                    v = next;
            left -= static_cast<std::uint64_t>(next - smallest) * count;
            continue;
        }
        // The narrowest entries share what is left; the first ones in row order take the remainder.
        const std::uint64_t share = left / count;
        std::uint64_t remainder = left % count;
        for (UINT& v : list)
            if (v == smallest) {
                v = static_cast<UINT>(v + share + (remainder > 0 ? 1 : 0));
                if (remainder > 0)
                    --remainder;
            }
        // The sharing step uses up the whole spare, which ends the loop; the other branch ends it
        // only when the cost matches the spare exactly.
        left = 0;
    }
    return S_OK;
}

// Finds how many items from first fit in one row, and reports the exclusive end, the height and
// the width used. The stretch list gets one entry for each stretchable item, in row order, and
// PosLine consumes it in that same order. E_FAIL means that not even the first item fits;
// PosControls recognises this by rowEnd being equal to first.
HRESULT CKQToolbarLayout::FindLineLimit(std::size_t first, int width, std::size_t* rowEnd, int* rowHeight,
                                        int* rowWidth, std::vector<UINT>& stretch)
{
    if (!rowEnd || !rowHeight || !rowWidth)
        return E_POINTER;
    // One pixel is kept free on each side, matching the x = 1 at which PosControls starts a row. A
    // width of 102 leaves 100, so items of 60 and 40 still share a row, while 60 and 41 do not.
    const int available = width - 2;
    int used = 0;
    int height = 0;
    stretch.clear();
    *rowEnd = first;
    for (std::size_t c = first; c < m_items.size(); ++c) {
        const KQTOOLBARLAYOUTITEM& item = m_items[c];
        const int flags = item.layoutItem ? item.flags : 0;
        // A row-start item ends the row before it, but must not end the row it opens itself, or
        // that row would come out empty.
        if (item.layoutItem && (flags & KQLAYOUT_ROWSTART) && c != first)
            break;
        SIZE size = item.size;
        const bool stretchable = item.layoutItem && (flags & KQLAYOUT_STRETCH);
        int minimum = 0;
        // A stretchable item with a minimum is tested for fit at that minimum, not at its present
        // width, so an item widened by an earlier layout can shrink again when the toolbar
        // narrows.
        if (stretchable) {
            minimum = item.hasMinimumWidth ? item.minimumWidth : 0;
            if (item.hasMinimumWidth)
                size.cx = minimum;
        } else if (!item.layoutItem) {
            size = AdjustedSize(c, size);
        }
        if (used + size.cx > available) {
            // A stretchable first item too wide for the row stands alone at its minimum width: it
            // gets no share of a spare width it does not leave.
            if (c == first && stretchable) {
                stretch.push_back(static_cast<UINT>(std::max(0, minimum)));
                used = std::max(0, minimum);
            }
            break;
        }
        used += size.cx;
        if (stretchable)
            stretch.push_back(static_cast<UINT>(std::max(0, minimum)));
        // Only items accepted into the row reach this point, so a control that is pushed to the
        // next row does not affect this row's height.
        height = std::max<int>(height, size.cy);
        *rowEnd = c + 1;
        // Tested after rowEnd has moved on, so the item carrying the flag is the last one in this
        // row.
        if (item.layoutItem && (flags & KQLAYOUT_ROWEND))
            break;
    }
    // One stretchable item is enough to make the row fill the available width. At width 200, a
    // fixed 50 and a stretchable minimum of 20 use 70 of 198; the spare 128 raises the stretchable
    // cell to 148. A negative spare leaves the list as it is.
    if (!stretch.empty()) {
        CalculateStretch(stretch, available - used);
        used = available;
    }
    *rowHeight = height;
    *rowWidth = used;
    return *rowEnd > first ? S_OK : E_FAIL;
}

// Walks one row from left to right, recording a placement for each item and advancing both current
// and position->x. On return current is the first item of the next row, and position->x is the
// right edge of this one. When only measuring, both still advance but no placement is written.
HRESULT CKQToolbarLayout::PosLine(std::size_t* current, std::size_t rowEnd, POINT* position, int rowHeight,
                                  const std::vector<UINT>& stretch, bool measureOnly)
{
    if (!current || !position)
        return E_POINTER;
    std::size_t next = 0;
    for (std::size_t c = *current; c < rowEnd && c < m_items.size(); ++c) {
        const KQTOOLBARLAYOUTITEM& item = m_items[c];
        const int flags = item.layoutItem ? item.flags : 0;
        LONG w = item.size.cx;
        const LONG h = item.size.cy;
        LONG cell = w;
        const bool stretched = item.layoutItem && (flags & KQLAYOUT_STRETCH) && next < stretch.size();
        // Stretch entries are matched by order, not by item index, so this test has to pick the
        // same items that FindLineLimit entered in the list.
        if (stretched) {
            cell = static_cast<LONG>(stretch[next++]);
            w = cell; // the item is widened to its cell
        } else if (!item.layoutItem) {
            // The cell of a plain control may be wider than the control, as the callback can add
            // room; it is asked again here with the final row height.
            cell = AdjustedSize(c, SIZE{w, rowHeight}).cx;
        }
        if (!measureOnly) {
            KQTOOLBARPLACEMENT& placed = m_placements[c];
            placed.placed = true;
            // Centres the item in its cell and in the row: a control of 20 in a cell of 26 moves 3
            // to the right. A stretched item has the width of its cell, so only its vertical
            // offset can differ from zero.
            placed.position = {position->x + (cell - w) / 2, position->y + (rowHeight - h) / 2};
            placed.width = stretched ? cell : item.size.cx;
            placed.resized = stretched;
        }
        position->x += cell;
        *current = c + 1;
    }
    return S_OK;
}

// Breaks the items into rows, and returns the extent used through size, which holds the offered
// space on entry. Two plain controls of 20 by 22 and 30 by 22, offered a width of 200 and
// left-aligned with no callback, give 52 by 24: the contents plus one pixel on every side. A zero
// width or height returns false and leaves size alone.
bool CKQToolbarLayout::PosControls(SIZE& size, DWORD style, bool measureOnly)
{
    if (measureOnly)
        style &= ~(KQTOOLBAR_CENTER | KQTOOLBAR_RIGHT); // a measured row always starts at x = 1
    if (size.cx == 0 || size.cy == 0)
        return false;
    int y = 1;
    int widest = 0;
    // Rows and placements are rebuilt only for a real layout, so a measuring pass keeps the
    // results of the previous one.
    if (!measureOnly) {
        m_rows.clear();
        m_placements.assign(m_items.size(), KQTOOLBARPLACEMENT{});
    }
    std::size_t current = 0;
    while (current < m_items.size()) {
        std::size_t rowEnd = current;
        int rowHeight = 0;
        int rowWidth = 0;
        std::vector<UINT> stretch;
        FindLineLimit(current, size.cx, &rowEnd, &rowHeight, &rowWidth, stretch);
        // Forcing one item into the row also guarantees that current advances; otherwise the loop
        // would never end for a control wider than the toolbar.
        if (rowEnd == current) {
            // Not even the first control fits: it stands alone at x = 1, unclipped.
            rowEnd = current + 1;
            rowWidth = m_items[current].size.cx;
            rowHeight = m_items[current].size.cy;
        }
        int x = 1;
        // Alignment applies only when the row and both border pixels fit; otherwise the row stays
        // at x = 1. For a row of 50 in a width of 200, centring gives x = 75 and right alignment
        // gives x = 149, which leaves one pixel at the right.
        if (size.cx >= rowWidth + 2) {
            if (style & KQTOOLBAR_CENTER)
                x = (size.cx - rowWidth) / 2;
            else if (style & KQTOOLBAR_RIGHT)
                x = size.cx - rowWidth - 1;
        }
        KQTOOLBARROW row;
        row.top = y;
        row.first = current;
        POINT position{x, y};
        PosLine(&current, rowEnd, &position, rowHeight, stretch, measureOnly);
        if (!measureOnly) {
            row.bottom = y + rowHeight;
            row.end = current;
            m_rows.push_back(row);
        }
        widest = std::max<int>(widest, position.x);
        y += rowHeight;
        // Without the wrap style only the first row is laid out, and the remaining items keep
        // placed == false.
        if (!(style & KQTOOLBAR_WRAP))
            break;
    }
    size.cx = widest + 1;
    size.cy = y + 1;
    if (!measureOnly) {
        // Items without a row are parked just below the bottom edge; the window hides them as
        // well.
        for (KQTOOLBARPLACEMENT& placed : m_placements)
            if (!placed.placed)
                placed.position = {0, size.cy + 1};
        // The outer rows are extended over the one-pixel margins, so a point on the top or bottom
        // border still falls in a row.
        if (!m_rows.empty()) {
            m_rows.front().top = 0;
            m_rows.back().bottom = size.cy;
        }
    }
    return true;
}

// Turns a point into an insertion index: the control before which something dropped there would
// go. An index of -1 together with S_OK means no row was hit or the point lies after the last
// control; OnAddControl takes -1 as a request to append.
HRESULT CKQToolbarLayout::GetRegionIndexFromPoint(const std::vector<KQTOOLBARROW>& rows,
                                                  const std::vector<RECT>& controlRects, POINT point, int* index)
{
    if (!index)
        return E_POINTER;
    *index = -1;
    // Compared unsigned, a point above the toolbar matches no row.
    const auto* row = [&]() -> const KQTOOLBARROW* {
        // Rows are ordered from top to bottom and bottom is inclusive, so the first match wins and
        // a point on a shared edge belongs to the upper row.
        for (const KQTOOLBARROW& r : rows)
            if (static_cast<ULONG>(point.y) <= static_cast<ULONG>(r.bottom))
                return &r;
        return nullptr;
    }();
    if (!row)
        return S_OK;
    // Starts as the end of the row: a point to the right of all its controls yields the index of
    // the next row's first control.
    std::size_t taken = row->end;
    for (std::size_t c = row->first; c < row->end; ++c) {
        // Rows date from the last layout, so after a removal they can refer to more controls than
        // there are rectangles.
        if (c >= controlRects.size())
            return E_UNEXPECTED;
        const RECT& r = controlRects[c];
        // Compares with the middle of the control. For a control from 10 to 30, an x up to 20
        // inserts before it, and a larger x moves on to the next one.
        if (r.right - (r.right - r.left) / 2 >= point.x) {
            taken = c;
            break;
        }
    }
    if (taken < controlRects.size())
        *index = static_cast<int>(taken);
    return S_OK;
}

// ---- The toolbar window -----------------------------------------------------------------------

const UINT CKQBaseToolbar::m_WM_KQCHILDRESIZED = KqCtrlGetGlobals().msgChildResized;

// Only marks the layout as stale; the next paintEvent does the work, so several resized children
// cost one layout.
LRESULT CKQBaseToolbar::OnChildResized(WPARAM, LPARAM)
{
    m_bNeedsLayout = true;
    return 0;
}

CKQBaseToolbar::CKQBaseToolbar()
{
    // The interface part is a member object and reaches the toolbar through this pointer, so it
    // must be set before any interface call.
    m_xBaseToolbarEx.owner = this;
    setAttribute(Qt::WA_OpaquePaintEvent); // the background is painted, never erased
}

CKQBaseToolbar::~CKQBaseToolbar()
{
    // The window procedure captures this, and the property points into this object, so both are
    // withdrawn before the members go away.
    if (const HWND window = KQCtlFindWindow(this)) {
        KQCtlRemoveProp(window, L"KQCTLIFACE");
        KQCtlSetWindowProc(window, {});
    }
}

HRESULT CKQBaseToolbar::CreateInstance(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* toolbar = new (std::nothrow) CKQBaseToolbar();
    if (!toolbar)
        return E_OUTOFMEMORY;
    // If the interface is refused, no reference is added, and the Release below gives up the
    // initial one and so deletes the toolbar.
    const HRESULT hr = toolbar->m_xBaseToolbarEx.QueryInterface(iid, out);
    toolbar->m_xBaseToolbarEx.Release(); // the caller's pointer now carries the reference
    return hr;
}

HWND CKQBaseToolbar::GetSafeHwnd() const
{
    // Returns null until OnCreate has finished its setup, even if a window can already be found
    // for the widget.
    return m_bCreated ? KQCtlFindWindow(const_cast<CKQBaseToolbar*>(this)) : nullptr;
}

// Attaches the widget to its parent and sets up its window, in an order that matters: property and
// procedure are installed before the toolbar counts as created, and it is shown last. A parent
// handle without a widget fails before anything is changed.
HRESULT CKQBaseToolbar::OnCreate(HWND parent, DWORD style, DWORD toolbarStyle, const RECT& rect, HWND* created)
{
    QWidget* parentWidget = parent ? KQCtlWidgetFromWindow(parent) : nullptr;
    if (parent && !parentWidget)
        return E_FAIL;
    setParent(parentWidget);
    // An inverted rectangle is clamped to zero size: left 30 and right 10 give a width of 0, not
    // -20.
    setGeometry(rect.left, rect.top, std::max<LONG>(0, rect.right - rect.left),
                std::max<LONG>(0, rect.bottom - rect.top));
    const HWND window = KQCtlWindowFromWidget(this);
    m_windowStyle = style | KQ_WS_CLIPCHILDREN;
    KQCtlSetWindowStyle(window, m_windowStyle);
    KQCtlSetDlgCtrlID(window, 0);
    // Stored as an interface pointer, without a reference being taken here. LayoutItems reads the
    // same property from child controls and treats it as IUnknown.
    KQCtlSetProp(window, L"KQCTLIFACE", static_cast<IKQBaseToolbarEx*>(&m_xBaseToolbarEx));
    KQCtlSetWindowProc(window, [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
    m_toolbarStyle = toolbarStyle;
    // Must precede show(), since GetSafeHwnd and the layout do nothing useful while this is false.
    m_bCreated = true;
    if (created)
        *created = window;
    if (style & KQ_WS_VISIBLE)
        show();
    return S_OK;
}

LRESULT CKQBaseToolbar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A message id of zero is excluded, so that an unset registered id cannot match message 0.
    if (message != 0 && message == m_WM_KQCHILDRESIZED)
        return OnChildResized(wParam, lParam);
    if (message == KQ_WM_DESTROY)
        m_controls.clear(); // the control windows go with the toolbar as its children
    return 0;
}

// Only the geometry is applied; the insert-after window and the flags are ignored. A change of
// size reaches resizeEvent, which requests a new layout.
HRESULT CKQBaseToolbar::OnSetWindowPos(HWND, int x, int y, int cx, int cy, UINT)
{
    if (!m_bCreated)
        return E_FAIL;
    setGeometry(x, y, cx, cy);
    return S_OK;
}

HRESULT CKQBaseToolbar::OnModifyWndStyle(DWORD remove, DWORD add)
{
    // Bits are removed before others are added, so a bit named in both ends up set: 5 with 4
    // removed and 6 added gives 7. Before creation only the member changes, and OnCreate then
    // overwrites it.
    m_windowStyle = (m_windowStyle & ~remove) | add;
    if (const HWND window = GetSafeHwnd())
        KQCtlSetWindowStyle(window, m_windowStyle);
    m_bNeedsLayout = true;
    return S_OK;
}

HRESULT CKQBaseToolbar::OnGetWndStyle(DWORD* style)
{
    if (!style)
        return E_POINTER;
    *style = m_windowStyle;
    return S_OK;
}

HRESULT CKQBaseToolbar::OnModifyToolbarStyle(DWORD remove, DWORD add)
{
    // The same rule as for the window style: add wins over remove. Alignment and wrapping take
    // effect at the next layout.
    m_toolbarStyle = add | (m_toolbarStyle & ~remove);
    m_bNeedsLayout = true;
    return S_OK;
}

HRESULT CKQBaseToolbar::OnGetToolbarStyle(DWORD* style)
{
    if (!style)
        return E_POINTER;
    *style = m_toolbarStyle;
    return S_OK;
}

// Index -1 appends and any other index inserts before that control. With two controls, 0, 1 and -1
// are valid, while 2 is rejected.
HRESULT CKQBaseToolbar::OnAddControl(HWND control, int index)
{
    QWidget* widget = KQCtlWidgetFromWindow(control);
    if (!widget || index < -1 || index >= GetControlCount())
        return E_INVALIDARG;
    // In Qt a change of parent hides the widget; the layout shows it again once it has a place.
    widget->setParent(this);
    widget->lower();
    if (index == -1)
        m_controls.push_back(control);
    else
        m_controls.insert(m_controls.begin() + index, control);
    m_bNeedsLayout = true;
    // Schedules the paintEvent that will run the pending layout.
    update();
    return S_OK;
}

// Removes the control and destroys its widget, so the handle must not be used afterwards;
// DetachControl is the variant that keeps the widget.
HRESULT CKQBaseToolbar::OnRemoveControl(HWND control)
{
    QWidget* widget = KQCtlWidgetFromWindow(control);
    const auto found = std::find(m_controls.begin(), m_controls.end(), control);
    if (!widget || found == m_controls.end())
        return E_INVALIDARG;
    // The handle leaves the list before the widget is deleted, so nothing that runs during the
    // deletion finds it there.
    m_controls.erase(found);
    delete widget;
    m_bNeedsLayout = true;
    return S_OK;
}

// Forgets the control without deleting it. Its parent is not changed here, so the widget is still
// destroyed with the toolbar unless the caller gives it another parent.
HRESULT CKQBaseToolbar::DetachControl(HWND control)
{
    const auto found = std::find(m_controls.begin(), m_controls.end(), control);
    if (found == m_controls.end())
        return E_INVALIDARG;
    m_controls.erase(found);
    m_bNeedsLayout = true;
    return S_OK;
}

HRESULT CKQBaseToolbar::OnRemoveControlAt(int index)
{
    HWND control = nullptr;
    HRESULT hr = OnGetControlAt(index, &control);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = OnRemoveControl(control)))
        return hr;
    return S_OK;
}

HRESULT CKQBaseToolbar::OnGetControlAt(int index, HWND* control)
{
    if (!control)
        return E_POINTER;
    if (index < 0 || index >= GetControlCount()) {
        *control = nullptr;
        return E_INVALIDARG;
    }
    *control = m_controls[static_cast<std::size_t>(index)];
    return S_OK;
}

HRESULT CKQBaseToolbar::GetIndexOf(HWND control, int* index)
{
    if (!index)
        return E_POINTER;
    // Searches from the end, so a control listed twice reports its highest index. The decrement
    // inside the test lets the unsigned counter stop after index 0.
    for (std::size_t i = m_controls.size(); i-- > 0;)
        if (m_controls[i] == control) {
            *index = static_cast<int>(i);
            return S_OK;
        }
    *index = -1;
    return E_INVALIDARG;
}

// PosControls passes this to the layout as its callback; with an empty body the cell of a plain
// control is exactly as wide as the control.
void CKQBaseToolbar::AdjustSize(SIZE*)
{
}

void CKQBaseToolbar::SetIgnoreMessage(UINT, int)
{
}

// Builds one item per control, even for a handle without a widget, because PosControls matches
// placements to m_controls by index. Controls that offer the layout interface supply flags and a
// minimum width; a failed query falls back to zero flags or no minimum.
std::vector<KQTOOLBARLAYOUTITEM> CKQBaseToolbar::LayoutItems() const
{
    std::vector<KQTOOLBARLAYOUTITEM> items;
    items.reserve(m_controls.size());
    for (HWND control : m_controls) {
        KQTOOLBARLAYOUTITEM item;
        if (QWidget* widget = KQCtlWidgetFromWindow(control))
            item.size = {widget->width(), widget->height()};
        if (auto* object = static_cast<IUnknown*>(KQCtlGetProp(control, L"KQCTLIFACE"))) {
            platform::ComPtr<IKQToolbarLayoutCtrl> layout;
            if (SUCCEEDED(object->QueryInterface(IID_IKQToolbarLayoutCtrl, layout.put_void())) && layout) {
                item.layoutItem = true;
                if (FAILED(layout->GetLayoutFlags(&item.flags)))
                    item.flags = 0;
                item.hasMinimumWidth = SUCCEEDED(layout->GetMinimumWidth(&item.minimumWidth));
                if (!item.hasMinimumWidth)
                    item.minimumWidth = 0;
            }
        }
        items.push_back(item);
    }
    return items;
}

// Lays out within the present size. The extent that comes back is dropped, so the toolbar itself
// is not resized.
bool CKQBaseToolbar::PosControls()
{
    if (!m_bCreated)
        return true;
    SIZE size{width(), height()};
    return PosControls(size, 0);
}

// Runs the layout on a fresh snapshot of the controls, then moves, resizes, shows or hides the
// widgets to match. Measuring stops before any widget is touched. For a zero-sized toolbar it
// returns false and the layout stays pending, so the next paint tries again.
bool CKQBaseToolbar::PosControls(SIZE& size, int measureOnly)
{
    CKQToolbarLayout layout(LayoutItems(), [this](std::size_t, SIZE* s) { AdjustSize(s); });
    if (!layout.PosControls(size, m_toolbarStyle, measureOnly != 0))
        return false;
    if (measureOnly)
        return true;
    const auto& placements = layout.Placements();
    for (std::size_t i = 0; i < m_controls.size() && i < placements.size(); ++i) {
        QWidget* widget = KQCtlWidgetFromWindow(m_controls[i]);
        if (!widget)
            continue;
        const KQTOOLBARPLACEMENT& placed = placements[i];
        widget->move(placed.position.x, placed.position.y);
        if (!placed.placed) {
            widget->hide();
            continue;
        }
        // Only the width is taken from the layout; the height remains the control's own.
        if (placed.resized)
            widget->resize(placed.width, widget->height());
        widget->show();
    }
    // Kept for GetRegionIndexFromPoint, which needs the row bounds after the layout object is
    // gone.
    m_rows = layout.Rows();
    m_bNeedsLayout = false;
    return true;
}

HRESULT CKQBaseToolbar::GetRegionIndexFromPoint(const POINT& point, int* index)
{
    std::vector<RECT> rects;
    rects.reserve(m_controls.size());
    for (HWND control : m_controls) {
        QWidget* widget = KQCtlWidgetFromWindow(control);
        // Skipping the control instead would shift the later rectangles away from their indexes.
        if (!widget)
            break; // a rectangle that cannot be read ends the list
        const QRect g = widget->geometry();
        // Right and bottom are computed as exclusive edges, since QRect::right() is one less: x =
        // 10 with width 20 gives 30 here, not 29.
        rects.push_back({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    }
    return CKQToolbarLayout::GetRegionIndexFromPoint(m_rows, rects, point, index);
}

void CKQBaseToolbar::paintEvent(QPaintEvent* event)
{
    // A pending layout runs first, so the controls are in place before the background and border
    // are drawn.
    if (m_bNeedsLayout)
        PosControls();
    QPainter painter(this);
    painter.fillRect(event->rect(), KQToolbarColour(KQGetBackgroundColor()));
    if (m_toolbarStyle & KQTOOLBAR_NOBORDER)
        return;
    const int right = width();
    const int bottom = height();
    painter.setPen(QColor(196, 194, 191));
    painter.drawLine(0, bottom - 1, 0, 0);
    painter.drawLine(0, 0, right - 1, 0);
    // The second colour is drawn last, so it takes the top-right and bottom-left corner pixels
    // that both pairs of lines touch.
    painter.setPen(QColor(131, 128, 126));
    painter.drawLine(right - 1, 0, right - 1, bottom - 1);
    painter.drawLine(right - 1, bottom - 1, 0, bottom - 1);
}

void CKQBaseToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_bNeedsLayout = true;
}

// ---- IKQBaseToolbarEx -----------------------------------------------------------------------

HRESULT CKQBaseToolbar::InternalQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Both identifiers yield the same pointer, which keeps the identity that COM demands of
    // IUnknown.
    if (iid != IID_IUnknown && iid != IID_IKQBaseToolbarEx)
        return E_NOINTERFACE;
    *out = static_cast<IKQBaseToolbarEx*>(&m_xBaseToolbarEx);
    InternalAddRef();
    return S_OK;
}

ULONG CKQBaseToolbar::InternalRelease()
{
    // The count is copied first, because m_refs no longer exists once the object has deleted
    // itself.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

KQ_PART_FORWARDS_UNKNOWN(CKQBaseToolbar, XKQBaseToolbarEx, Internal)

STDMETHODIMP CKQBaseToolbar::XKQBaseToolbarEx::Create(HWND parent, DWORD style, DWORD toolbarStyle, const RECT* rect,
                                                      HWND* created)
{
    if (!rect)
        return E_POINTER;
    return owner->OnCreate(parent, style, toolbarStyle, RECT(*rect), created);
}

STDMETHODIMP CKQBaseToolbar::XKQBaseToolbarEx::GetHwnd(HWND* hwnd)
{
    if (!hwnd)
        return E_POINTER;
    *hwnd = owner->GetSafeHwnd();
    // Before Create succeeds the caller gets a null handle together with E_FAIL.
    return *hwnd ? S_OK : E_FAIL;
}

STDMETHODIMP CKQBaseToolbar::XKQBaseToolbarEx::SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    return owner->OnSetWindowPos(insertAfter, x, y, cx, cy, flags);
}

// The caller passes in the space on offer and gets back the space needed. S_FALSE, for a zero
// width or height, still passes a SUCCEEDED test, so callers must compare with S_OK to know that
// the size was calculated.
STDMETHODIMP CKQBaseToolbar::XKQBaseToolbarEx::CalcSize(SIZE* size)
{
    if (!size)
        return E_POINTER;
    return owner->PosControls(*size, 1) ? S_OK : S_FALSE;
}

STDMETHODIMP CKQBaseToolbar::XKQBaseToolbarEx::ModifyWndStyle(DWORD remove, DWORD add)
{
    return owner->OnModifyWndStyle(remove, add);
}

STDMETHODIMP CKQBaseToolbar::XKQBaseToolbarEx::GetWndStyle(DWORD* style)
{
    return owner->OnGetWndStyle(style);
}

STDMETHODIMP CKQBaseToolbar::XKQBaseToolbarEx::ModifyToolbarStyle(DWORD remove, DWORD add)
{
    return owner->OnModifyToolbarStyle(remove, add);
}

STDMETHODIMP CKQBaseToolbar::XKQBaseToolbarEx::GetToolbarStyle(DWORD* style)
{
    return owner->OnGetToolbarStyle(style);
}

STDMETHODIMP CKQBaseToolbar::XKQBaseToolbarEx::AddControl(HWND control, int index)
{
    return owner->OnAddControl(control, index);
}

STDMETHODIMP CKQBaseToolbar::XKQBaseToolbarEx::RemoveControl(HWND control)
{
    return owner->OnRemoveControl(control);
}

STDMETHODIMP CKQBaseToolbar::XKQBaseToolbarEx::RemoveControlAt(int index)
{
    return owner->OnRemoveControlAt(index);
}

STDMETHODIMP CKQBaseToolbar::XKQBaseToolbarEx::GetControlAt(int index, HWND* control)
{
    return owner->OnGetControlAt(index, control);
}

STDMETHODIMP_(int) CKQBaseToolbar::XKQBaseToolbarEx::GetControlCount()
{
    return owner->GetControlCount();
}
