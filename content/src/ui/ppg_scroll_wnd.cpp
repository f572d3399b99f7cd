/*
 * Decides which scroll bars a window needs for its virtual area and moves the hosted pages as the
 * bars move. Create, SetScrollSize, EnableScrolling and the window's own resize events lead to
 * OnSize, which sets the bars' policies, page steps and ranges. Wheel turns and SetScrollPosition
 * go through ScrollTo, which clamps to those ranges, while OnScroll sets a bar itself. Qt reports
 * a changed bar value through scrollContentsBy, which shifts the viewport together with its
 * children.
 */
#include "ui/ppg_scroll_wnd.h"

#include <QEvent>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

namespace dovrik {

namespace {

constexpr LONG kLineStep = 6;
constexpr int kMinThumb = 12;

// The bars' thumbs stay large enough to grab over a long page.
class ThumbStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // Only the minimum slider length is replaced; other metrics come from the proxied style.
        if (metric == PM_ScrollBarSliderMin)
            return kMinThumb;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};
constexpr DWORD kVisibleStyle = 0x10000000; // WS_VISIBLE

} // namespace

CKQPPGScrollWnd::CKQPPGScrollWnd()
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setSingleStep(kLineStep);
    verticalScrollBar()->setSingleStep(kLineStep);
    // The window paints nothing of its own under the pages.
    viewport()->setAutoFillBackground(false);
}

CKQPPGScrollWnd::~CKQPPGScrollWnd() = default;

BOOL CKQPPGScrollWnd::Create(const wchar_t* name, DWORD style, const RECT& rect, QWidget* parent, UINT id)
{
    if (!parent || m_bCreated)
        return FALSE;
    setParent(parent);
    if (name)
        setObjectName(QString::fromWCharArray(name));
    setProperty("KQCTLID", static_cast<int>(id));
    // The right and bottom edges lie outside the area, so {10, 10, 110, 60} gives a window of 100
    // by 50.
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // Set before the layout below, because ScrollTo does nothing while this is false.
    m_bCreated = true;
    auto* thumbs = new ThumbStyle();
    // setStyle takes no ownership, so the style becomes a child of the window and is deleted with
    // it.
    thumbs->setParent(this);
    horizontalScrollBar()->setStyle(thumbs);
    verticalScrollBar()->setStyle(thumbs);
    // setParent hides a widget, so visibility has to be set after it.
    setVisible((style & kVisibleStyle) != 0);
    // A hidden widget may not get its resize event until it is shown, so the bars are laid out
    // here without waiting for one.
    OnSize(SizeWithoutBars().width(), SizeWithoutBars().height());
    return TRUE;
}

// Any value but KQ_SB_HORZ, KQ_SB_BOTH included, yields the vertical bar.
QScrollBar* CKQPPGScrollWnd::Bar(int bar) const
{
    return bar == KQ_SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
}

LONG CKQPPGScrollWnd::Position(int bar) const
{
    return Bar(bar)->value();
}

LONG CKQPPGScrollWnd::GetScrollLimit(int bar) const
{
    return Bar(bar)->maximum();
}

LONG CKQPPGScrollWnd::GetScrollPage(int bar) const
{
    return Bar(bar)->pageStep();
}

int CKQPPGScrollWnd::BarExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

// Measured on the window and not on the viewport, which shrinks when a bar appears and would make
// the layout depend on its own result.
QSize CKQPPGScrollWnd::SizeWithoutBars() const
{
    return contentsRect().size();
}

HRESULT CKQPPGScrollWnd::GetScrollPosition(LONG* x, LONG* y) const
{
    if (x)
        *x = Position(KQ_SB_HORZ);
    if (y)
        *y = Position(KQ_SB_VERT);
    return S_OK;
}

// Succeeds even when nothing moves: ScrollTo clamps positions out of range and ignores calls
// before Create or while scrolling is disabled.
HRESULT CKQPPGScrollWnd::SetScrollPosition(LONG x, LONG y)
{
    ScrollTo(x, y);
    return S_OK;
}

void CKQPPGScrollWnd::ScrollTo(LONG x, LONG y)
{
    if (!m_bCreated || !m_bScrollingEnabled)
        return;
    x = std::clamp<LONG>(x, 0, GetScrollLimit(KQ_SB_HORZ));
    y = std::clamp<LONG>(y, 0, GetScrollLimit(KQ_SB_VERT));
    // Each bar's change moves the pages by the difference (scrollContentsBy).
    if (Position(KQ_SB_HORZ) != x)
        horizontalScrollBar()->setValue(x);
    if (Position(KQ_SB_VERT) != y)
        verticalScrollBar()->setValue(y);
    viewport()->update();
}

void CKQPPGScrollWnd::SetScrollSize(const SIZE& size)
{
    // Stored even while scrolling is disabled, so that enabling it later lays out the latest size.
    m_virtual = RECT{0, 0, size.cx, size.cy};
    const QSize client = SizeWithoutBars();
    OnSize(client.width(), client.height());
}

// Applying the unchanged virtual size again forces a new layout, which either works out the bars
// or hides them and returns both positions to 0.
void CKQPPGScrollWnd::EnableScrolling(BOOL enable)
{
    m_bScrollingEnabled = enable;
    SetScrollSize(SIZE{m_virtual.right - m_virtual.left, m_virtual.bottom - m_virtual.top});
}

void CKQPPGScrollWnd::OnScroll(int bar, UINT code, LONG thumb)
{
    if (bar != KQ_SB_HORZ && bar != KQ_SB_VERT)
        return;
    const LONG page = GetScrollPage(bar);
    const LONG position = Position(bar);
    const LONG limit = GetScrollLimit(bar);
    LONG next = position;
    switch (code) {
    case KQ_SB_LINEUP: next = std::max<LONG>(position - kLineStep, 0); break;
    // Steps stop at the ends of the range: from position 10 with a limit of 12, a line down gives
    // min(16, 12) = 12.
    case KQ_SB_LINEDOWN: next = std::min(position + kLineStep, limit); break;
    case KQ_SB_PAGEUP: next = std::max<LONG>(position - page, 0); break;
    case KQ_SB_PAGEDOWN: next = std::min(position + page, limit); break;
    case KQ_SB_THUMBTRACK: next = std::clamp<LONG>(thumb, 0, limit); break;
    case KQ_SB_TOP: next = 0; break;
    case KQ_SB_BOTTOM: next = limit; break;
    // KQ_SB_THUMBPOSITION and KQ_SB_ENDSCROLL end here, leaving the position that the last thumb
    // track set.
    default: return;
    }
    Bar(bar)->setValue(next);
}

// The vertical bar has priority. Shift selects the horizontal bar if that is shown, and a window
// with only a horizontal bar scrolls sideways without Shift. Control turns a line step into a page
// step. TRUE is returned even at the end of the range, so the wheel event is not passed on to the
// parent there.
BOOL CKQPPGScrollWnd::OnMouseWheel(Qt::KeyboardModifiers keys, short delta)
{
    if (!m_bScrollingEnabled)
        return FALSE;
    const bool shift = m_bHorzShown && (keys & Qt::ShiftModifier);
    const bool control = (keys & Qt::ControlModifier) != 0;
    const LONG x = Position(KQ_SB_HORZ);
    const LONG y = Position(KQ_SB_VERT);
    if (m_bVertShown && !shift) {
        const LONG step = control ? GetScrollPage(KQ_SB_VERT) : kLineStep;
        // A positive delta moves towards 0. Multiplying before dividing keeps partial notches: a
        // delta of 60 moves 6 * 60 / 120 = 3 pixels.
        ScrollTo(x, y - step * delta / 120);
        return TRUE;
    }
    if (!m_bHorzShown)
        return FALSE;
    const LONG step = control ? GetScrollPage(KQ_SB_HORZ) : kLineStep;
    ScrollTo(x - delta * step / 120, y);
    return TRUE;
}

void CKQPPGScrollWnd::OnSize(int cx, int cy)
{
    // Showing or hiding a bar resizes the viewport, which comes back here.
    if (m_bInLayout)
        return;
    m_bInLayout = true;
    if (m_bScrollingEnabled) {
        const int extent = BarExtent();
        const LONG w = m_virtual.right - m_virtual.left;
        const LONG h = m_virtual.bottom - m_virtual.top;
        // An area exactly as large as the client already gets a bar. One bar can also force the
        // other, as it takes its thickness from the opposite side. With a client of 200 by 100, an
        // extent of 16 and an area of 300 by 90, the horizontal bar leaves a height of 84, and 90
        // >= 84 brings the vertical bar too. The client is then 184 by 84 and the limits are 116
        // and 6.
        bool horz = w >= cx;
        bool vert = false;
        if (h < cy) {
            vert = horz && h >= cy - extent;
        } else {
            vert = true;
            horz = horz || w >= cx - extent;
        }
        setHorizontalScrollBarPolicy(horz ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(vert ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        // A window thinner than a bar would otherwise get a negative page.
        const int clientWidth = std::max(0, cx - (vert ? extent : 0));
        const int clientHeight = std::max(0, cy - (horz ? extent : 0));
        // A bar's range is its largest position: the area less the page.
        horizontalScrollBar()->setPageStep(clientWidth);
        // setRange also pulls a position beyond the new maximum back, so the pages follow when the
        // area shrinks.
        horizontalScrollBar()->setRange(0, std::max<LONG>(0, w - clientWidth));
        if (!horz)
            horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setPageStep(clientHeight);
        verticalScrollBar()->setRange(0, std::max<LONG>(0, h - clientHeight));
        if (!vert)
            verticalScrollBar()->setValue(0);
        m_bHorzShown = horz;
        m_bVertShown = vert;
        ScrollTo(Position(KQ_SB_HORZ), Position(KQ_SB_VERT));
    } else {
        // Without scrolling the pages go back to the origin, as setting both bars to 0 scrolls
        // them there.
        m_bHorzShown = false;
        m_bVertShown = false;
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    m_bInLayout = false;
}

bool CKQPPGScrollWnd::event(QEvent* event)
{
    const bool handled = QAbstractScrollArea::event(event);
    // The window's own resize is the owner's; the bars are laid out for it.
    if (event->type() == QEvent::Resize) {
        const QSize client = SizeWithoutBars();
        OnSize(client.width(), client.height());
    }
    return handled;
}

// Returning false lets the event go on to the viewport itself; only the scroll area's handling is
// skipped.
bool CKQPPGScrollWnd::viewportEvent(QEvent* event)
{
    // The viewport's own resizes come from the bars' layout, not from the owner.
    if (event->type() == QEvent::Resize)
        return false;
    return QAbstractScrollArea::viewportEvent(event);
}

void CKQPPGScrollWnd::wheelEvent(QWheelEvent* event)
{
    // Sideways movement counts only when there is no vertical movement, and is then treated like
    // an ordinary wheel turn.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    // Clamping before the cast keeps the sign: 40000 becomes 32767 and does not wrap to a negative
    // value.
    if (OnMouseWheel(event->modifiers(), static_cast<short>(std::clamp(delta, -32768, 32767))))
        event->accept();
    else
        event->ignore();
}

void CKQPPGScrollWnd::scrollContentsBy(int dx, int dy)
{
    // The deltas run against the bar: going from position 0 to 6 gives dy = -6. This overload of
    // scroll moves child widgets as well, which is what carries the pages.
    viewport()->scroll(dx, dy);
}

} // namespace dovrik
