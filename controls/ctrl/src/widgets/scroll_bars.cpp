/*
 * Replaces a window's scroll bars with strips that hold Windows-style scroll values, draw
 * themselves and send scroll requests to the window. KQScroll_Initialize attaches a context to the
 * window as a property; the other functions find it there, and several fall back to the native Qt
 * bars when there is none. Painting and hit testing use the same thumb arithmetic, so they agree
 * on where the thumb is. A press, drag or hover lives in one process-wide state, advanced by mouse
 * events and timers. A scroll request runs the owner's code, so the context must be looked up
 * again after sending one.
 */
#include "ctrl/scroll_bars.h"

#include "widgets/widget_support.h"

#include <wickel/grid.h> // KQ_WM_NOTIFY
#include <wickel/windows.h>

#include <QAbstractScrollArea>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace {

constexpr LPCWSTR kContextProperty = L"KQScrollBarSubclassPtr";
// The largest nMax - nMin for which range + 1, the number of positions, still fits an int:
// 0x7FFFFFFE + 1 is INT32_MAX.
constexpr long long kLargestRange = 0x7FFFFFFE;

// One bar measured along its length: [start, end) and across it [low, high).
struct Along {
    int start;
    int end;
    int low;
    int high;
};

// Reduces both orientations to one axis, so that layout, hit testing and dragging are written
// once. A vertical bar (orientation 1) at left 184, top 0, right 200, bottom 84 gives start 0, end
// 84, low 184, high 200. RectOf goes the other way for a piece of the bar.
Along AlongOf(const KQScrollBar& bar, const RECT& rect)
{
    if (bar.orientation == 1)
        return {rect.top, rect.bottom, rect.left, rect.right};
    return {rect.left, rect.right, rect.top, rect.bottom};
}

RECT RectOf(const KQScrollBar& bar, const Along& along, int from, int to)
{
    if (bar.orientation == 1)
        return RECT{along.low, from, along.high, to};
    return RECT{from, along.low, to, along.high};
}

int AlongPoint(const KQScrollBar& bar, POINT point)
{
    return bar.orientation == 1 ? point.y : point.x;
}

int AcrossPoint(const KQScrollBar& bar, POINT point)
{
    return bar.orientation == 1 ? point.x : point.y;
}

// The arrow length a bar of length L uses.
int UsedArrow(int arrow, int length)
{
    // A bar too short for both arrows is split between them: with an arrow of 16, a length of 20
    // gives 10 for each, while a length of 40 leaves them at 16.
    return 2 * arrow >= length ? length / 2 : arrow;
}

class BarStrip;

// Everything kept for one window under the library's bars.
struct KQScrollContext {
    KQScrollBar horz;
    KQScrollBar vert;
    // While this is set, nPos keeps the value from the start of the drag and nTrackPos follows the
    // thumb; native values are not read back until it is cleared.
    BOOL thumbTracking = FALSE;
    BOOL leftBar = FALSE;
    int borders[4]{}; // left, right, top, bottom
    BOOL changingStyle = FALSE;

    HWND window = nullptr;
    bool paintedByWindow[2]{}; // each bar's last paint went through notifications
    // Both pointers turn null by themselves when the widget goes, which the code working on the
    // frame checks for.
    QPointer<QWidget> widget;
    QPointer<QAbstractScrollArea> area;
    bool pushing = false; // while the native bars take our values
    // Horizontal, vertical and corner, in this order, so that the bar number is also the index.
    // The strips are children of the window's widget and are deleted by it, not by the context.
    BarStrip* strips[3]{};
    std::unique_ptr<QObject> watcher;

    KQScrollBar& Bar(int bar) { return bar == KQSB_VERT ? vert : horz; }
};

KQScrollContext* ContextOf(HWND window)
{
    return window ? static_cast<KQScrollContext*>(KQCtlGetProp(window, kContextProperty)) : nullptr;
}

// The one mouse interaction of the process.
struct Interaction {
    HWND window = nullptr;
    int bar = -1;
    // The part the button went down on, kept until release. drawnPressed is the part shown as
    // pressed right now: it drops to -1 while the pointer is off that part, and the repeat timer
    // sends nothing then.
    int pressedPart = -1;
    int drawnPressed = -1;
    int lastHit = -1;
    UINT message = 0;
    int lastSent = 0;
    // Tells whether lastSent holds a position really sent in this drag; until then the first move
    // sends its position whatever lastSent contains.
    bool sentAny = false;
    int thumbLength = 0;
    int thumbStart = 0; // at the drag start
    int dragStart = -1; // where the dragged thumb is now
    // The distance from the thumb's start to the pointer at the press. Subtracting it on each move
    // keeps the thumb from jumping to the pointer.
    int grabOffset = 0;
    // The bar's rectangle at the press. A drag measures against this copy, so a layout change made
    // by the owner while scrolling does not shift the thumb.
    RECT barRect{};
    HWND hotWindow = nullptr;
    int hotBar = -1;
    int hotPart = -1;
    int previousHotPart = -1;
    RECT hotRect{};
    std::map<UINT_PTR, std::unique_ptr<QTimer>> timers;
};

Interaction& State()
{
    static Interaction state;
    return state;
}

void OnTimerFired(UINT_PTR id);

void StartTimer(UINT_PTR id, int ms)
{
    // There is one QTimer per id, made on first use and kept. Starting a running timer restarts it
    // with the new interval.
    auto& timer = State().timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [id] { OnTimerFired(id); });
    }
    timer->start(ms);
}

void KillTimer(UINT_PTR id)
{
    auto found = State().timers.find(id);
    // The timer is stopped but kept in the map, because this also runs from inside the timer's own
    // timeout, where destroying the QTimer would delete the object that is still emitting.
    if (found != State().timers.end())
        found->second->stop();
}

bool TimerRunning(UINT_PTR id)
{
    auto found = State().timers.find(id);
    return found != State().timers.end() && found->second->isActive();
}

void RepaintFrame(KQScrollContext* context);
void RecalcFrame(KQScrollContext* context);

// The client rectangle less the borders, and the bars' rectangles in the window.
RECT WindowRect(const KQScrollContext* context)
{
    const QWidget* widget = context->widget;
    const int w = widget ? widget->width() : 0;
    const int h = widget ? widget->height() : 0;
    return RECT{context->borders[0], context->borders[2], w - context->borders[1], h - context->borders[3]};
}

RECT BarRect(const KQScrollContext* context, int bar)
{
    // With no borders, a 200x100 window and both bars 16 thick, the horizontal bar is
    // (0,84)-(184,100), the vertical one (184,0)-(200,84) and the corner (184,84)-(200,100). A
    // hidden bar gives an empty rectangle, and the corner exists only when both bars are visible.
    // The visible flags must be up to date before this is called.
    const RECT window = WindowRect(context);
    const int horzThick = KQScrollThicknessPixels(context->horz);
    const int vertThick = KQScrollThicknessPixels(context->vert);
    const bool horz = context->horz.visible;
    const bool vert = context->vert.visible;
    if (bar == KQSB_HORZ) {
        if (!horz)
            return RECT{};
        RECT r{window.left, window.bottom - horzThick, window.right, window.bottom};
        if (vert) {
            if (context->leftBar)
                r.left += vertThick;
            else
                r.right -= vertThick;
        }
        return r;
    }
    if (bar == KQSB_VERT) {
        if (!vert)
            return RECT{};
        const LONG bottom = horz ? window.bottom - horzThick : window.bottom;
        return context->leftBar ? RECT{window.left, window.top, window.left + vertThick, bottom}
                                : RECT{window.right - vertThick, window.top, window.right, bottom};
    }
    if (!horz || !vert)
        return RECT{};
    return context->leftBar ? RECT{window.left, window.bottom - horzThick, window.left + vertThick, window.bottom}
                            : RECT{window.right - vertThick, window.bottom - horzThick, window.right, window.bottom};
}

bool Contains(const RECT& r, POINT p)
{
    // Right and bottom edges are outside, so neighbouring bars and the corner never both claim a
    // pixel.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The native bar of a scroll area.
QScrollBar* NativeBar(QWidget* widget, int bar)
{
    auto* area = qobject_cast<QAbstractScrollArea*>(widget);
    if (!area || (bar != KQSB_HORZ && bar != KQSB_VERT))
        return nullptr;
    return bar == KQSB_HORZ ? area->horizontalScrollBar() : area->verticalScrollBar();
}

KQSCROLLINFO InfoOfNative(const QScrollBar* native)
{
    KQSCROLLINFO info{sizeof(KQSCROLLINFO), KQSIF_ALL, 0, 0, 0, 0, 0};
    info.nMin = native->minimum();
    info.nPage = static_cast<UINT>(std::max(native->pageStep(), 0));
    // Qt's maximum is the last position, whereas nMax is the end of the content: a native range of
    // 0 to 90 with a page step of 10 becomes nMax 99. SetNative undoes this with 99 - 10 + 1 = 90.
    info.nMax = native->maximum() + native->pageStep() - 1;
    info.nPos = native->value();
    info.nTrackPos = native->sliderPosition();
    return info;
}

// A native bar's range ends where its last page starts.
void SetNative(QScrollBar* native, const KQSCROLLINFO& info)
{
    const long long top = static_cast<long long>(info.nMax) - static_cast<long long>(info.nPage) + 1;
    // A page larger than the content would put the end before the start: nMax 5 with nPage 10
    // gives -4, which is raised to nMin. The range goes first and the value last, because Qt
    // bounds a value by the range in force when it is set.
    native->setRange(info.nMin, static_cast<int>(std::clamp<long long>(top, info.nMin, INT32_MAX)));
    native->setPageStep(static_cast<int>(std::min<UINT>(info.nPage, INT32_MAX)));
    native->setValue(info.nPos);
}

void PushToNative(KQScrollContext* context, int bar)
{
    QScrollBar* native = NativeBar(context->area, bar);
    if (!native)
        return;
    // SetNative receives a reference to our own info, and setRange signals before the page and
    // value are passed on. Without the flag, the rangeChanged handler would overwrite that info
    // halfway and the remaining calls would push the old values back.
    context->pushing = true;
    SetNative(native, context->Bar(bar).info);
    context->pushing = false;
}

// A scroll area changes its page without a signal: its bars' values are read
// again whenever ours are looked at (not while a thumb is dragged).
KQScrollContext* Live(HWND window)
{
    KQScrollContext* context = ContextOf(window);
    if (context && context->area && !context->pushing && !context->thumbTracking)
        for (int bar : {KQSB_HORZ, KQSB_VERT}) {
            KQScrollBar& one = context->Bar(bar);
            // The native bar knows nothing of a drag on our strip, so its slider position must not
            // replace the last tracked position.
            const int track = one.info.nTrackPos;
            one.info = InfoOfNative(NativeBar(context->area, bar));
            one.info.nTrackPos = track;
        }
    return context;
}

// A scroll area scrolls by the request as well: its viewport follows its own bars.
void ApplyToNative(KQScrollContext* context, int bar, UINT code, int position)
{
    QScrollBar* native = NativeBar(context->area, bar);
    if (!native)
        return;
    if (code == KQSB_THUMBTRACK || code == KQSB_THUMBPOSITION) {
        // The full position is used here, not the 16 bits that fit in the message.
        native->setValue(position);
        return;
    }
    static constexpr std::pair<UINT, QAbstractSlider::SliderAction> kActions[] = {
        {KQSB_LINEUP, QAbstractSlider::SliderSingleStepSub}, {KQSB_LINEDOWN, QAbstractSlider::SliderSingleStepAdd},
        {KQSB_PAGEUP, QAbstractSlider::SliderPageStepSub},   {KQSB_PAGEDOWN, QAbstractSlider::SliderPageStepAdd},
        {KQSB_TOP, QAbstractSlider::SliderToMinimum},        {KQSB_BOTTOM, QAbstractSlider::SliderToMaximum},
    };
    // A code that is not in the table, such as KQSB_ENDSCROLL, concerns the owner alone and leaves
    // the native bar where it is.
    for (const auto& [request, action] : kActions)
        if (request == code)
            native->triggerAction(action);
}

void SendScroll(KQScrollContext* context, int bar, UINT code, int position)
{
    const UINT message = bar == KQSB_VERT ? KQSCROLL_WM_VSCROLL : KQSCROLL_WM_HSCROLL;
    // The message carries just the low 16 bits of the position: 70000 arrives as 4464. An owner
    // with longer ranges has to ask KQScroll_GetScrollInfo for nTrackPos, which is stored in full
    // before a tracking request is sent.
    const WPARAM wParam = (code & 0xFFFF) | (static_cast<WPARAM>(static_cast<UINT>(position) & 0xFFFF) << 16);
    // Copied first, since the context may be freed while the message is handled and could not be
    // read afterwards.
    const HWND window = context->window;
    KQCtlSendMessage(window, message, wParam, 0);
    if (ContextOf(window) == context) // the owner may have let the window go
        ApplyToNative(context, bar, code, position);
}

// The widget that draws one bar (or the corner box) and takes its mouse.
class BarStrip : public QWidget {
public:
    BarStrip(KQScrollContext* context, int bar, QWidget* parent) : QWidget(parent), m_context(context), m_bar(bar)
    {
        setMouseTracking(true);
        // Stops mouse events on the bar from reaching the window underneath as if its content had
        // been clicked.
        setAttribute(Qt::WA_NoMousePropagation);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The painting functions work in the window's coordinates, so the origin is moved back by
        // the strip's own position. At does the same for the mouse through mapToParent.
        painter.translate(-pos());
        KQScroll_PaintBar(m_context->window, m_bar, painter);
    }
    POINT At(QMouseEvent* event) const
    {
        const QPoint p = mapToParent(event->position().toPoint());
        return POINT{p.x(), p.y()};
    }
    UINT Hit() const { return m_bar == KQSB_VERT ? KQSCROLL_HTVSCROLL : KQSCROLL_HTHSCROLL; }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (m_bar != KQSB_CORNER && event->button() == Qt::LeftButton)
            KQScroll_OnNcLButtonDown(m_context->window, Hit(), At(event));
        event->accept(); // other buttons over a bar are swallowed
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Qt keeps sending moves to the strip that was pressed until the button is released, so a
        // drag continues here even when the pointer is well outside the strip.
        if (event->buttons() & Qt::LeftButton)
            KQScroll_OnMouseMove(m_context->window, At(event));
        else if (m_bar != KQSB_CORNER)
            KQScroll_OnNcMouseMove(m_context->window, Hit(), At(event));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            KQScroll_OnLButtonUp(m_context->window, At(event));
        event->accept();
    }

private:
    KQScrollContext* m_context;
    int m_bar;
};

// Lets QAbstractScrollArea's margins be set from outside: the pointer names
// the base's member, which any scroll area then answers.
struct ViewportMargins : QAbstractScrollArea {
    static void Set(QAbstractScrollArea* area, const QMargins& margins)
    {
        void (QAbstractScrollArea::*set)(const QMargins&) = &ViewportMargins::setViewportMargins;
        (area->*set)(margins);
    }
};

// Follows the window's size, direction and end.
class Watcher : public QObject {
public:
    explicit Watcher(KQScrollContext* context) : m_context(context) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            RecalcFrame(m_context);
        else if (event->type() == QEvent::LayoutDirectionChange && m_context->widget) {
            m_context->leftBar = m_context->widget->layoutDirection() == Qt::RightToLeft;
            RecalcFrame(m_context);
        }
        // The filter just watches; the widget still has to handle the event itself.
        return false;
    }

private:
    KQScrollContext* m_context;
};

void FreeContext(KQScrollContext* context)
{
    Interaction& state = State();
    // The interaction state outlives any window, so a press or hover that belongs to this one has
    // to be ended here; otherwise its timers would go on running for a window that has gone.
    if (state.window == context->window) {
        KillTimer(KQSCROLL_TIMER_FIRSTREPEAT);
        KillTimer(KQSCROLL_TIMER_REPEAT);
        state.window = nullptr;
        state.bar = -1;
        state.pressedPart = -1;
        state.drawnPressed = -1;
    }
    if (state.hotWindow == context->window) {
        KillTimer(KQSCROLL_TIMER_HOT);
        state.hotWindow = nullptr;
        state.hotBar = -1;
        state.hotPart = -1;
    }
    delete context;
}

void RecalcFrame(KQScrollContext* context)
{
    QWidget* widget = context->widget;
    if (!widget)
        return;
    if (auto* frame = qobject_cast<QFrame*>(widget)) {
        // A frame has the same width on all four sides. A widget that is not a QFrame keeps its
        // borders at zero.
        const int width = frame->frameWidth();
        std::fill(std::begin(context->borders), std::end(context->borders), width);
    }
    const RECT window = WindowRect(context);
    const int clientHeight = window.bottom - window.top;
    int clientWidth = window.right - window.left;
    const int horzThick = KQScrollThicknessPixels(context->horz);
    const int vertThick = KQScrollThicknessPixels(context->vert);
    // A wanted bar is shown only where it fits. With a thickness of 16, the horizontal bar needs a
    // client height of at least 17 and the vertical one a width of at least 16. The flags are
    // settled before anything below, because margins, strip geometry and BarRect all depend on
    // them.
    context->horz.visible = (context->horz.flags & KQSCROLL_FLAG_WANTED) && horzThick < clientHeight;
    context->vert.visible = (context->vert.flags & KQSCROLL_FLAG_WANTED) && clientWidth >= vertThick;
    if (context->area) {
        // The margins shrink the viewport so that the strips do not cover content. A hidden bar
        // leaves its margin at zero, which gives the space back.
        QMargins margins;
        if (context->horz.visible)
            margins.setBottom(horzThick);
        if (context->vert.visible) {
            if (context->leftBar)
                margins.setLeft(vertThick);
            else
                margins.setRight(vertThick);
        }
        ViewportMargins::Set(context->area, margins);
    }
    for (int i = 0; i < 3; ++i) {
        BarStrip* strip = context->strips[i];
        if (!strip)
            continue;
        const RECT r = BarRect(context, i == 2 ? KQSB_CORNER : i);
        const bool shown = r.right > r.left && r.bottom > r.top;
        if (shown) {
            strip->setGeometry(KqQRect(r));
            // The strips share their parent with other children such as the viewport and must stay
            // above them to be seen and clicked.
            strip->raise();
        }
        strip->setVisible(shown);
    }
    RepaintFrame(context);
}

void RepaintFrame(KQScrollContext* context)
{
    for (BarStrip* strip : context->strips)
        if (strip)
            strip->update();
}

void RepaintBar(KQScrollContext* context, int bar)
{
    if (BarStrip* strip = context->strips[bar == KQSB_VERT ? 1 : 0])
        strip->update();
}

// The bars a request names (0, 1 or both for 3).
template <class Fn> bool ForBars(int bar, Fn fn)
{
    if (bar != KQSB_HORZ && bar != KQSB_VERT && bar != KQSB_BOTH)
        return false;
    if (bar == KQSB_HORZ || bar == KQSB_BOTH)
        fn(KQSB_HORZ);
    if (bar == KQSB_VERT || bar == KQSB_BOTH)
        fn(KQSB_VERT);
    return true;
}

int ClampPosition(const KQSCROLLINFO& info, int pos)
{
    // The last position is the one that shows the final page: for 0 to 99 with a page of 10, a
    // request for 95 becomes 90. The sums are made in 64 bits because nPage is unsigned and nMax
    // may be near the limits of an int.
    long long p = pos;
    if (p < info.nMin)
        p = info.nMin;
    const long long top = static_cast<long long>(info.nMax) - static_cast<long long>(info.nPage) + 1;
    if (p > top)
        p = top;
    return static_cast<int>(std::clamp<long long>(p, INT32_MIN, INT32_MAX));
}

void OnTimerFired(UINT_PTR id)
{
    Interaction& state = State();
    const HWND window = id == KQSCROLL_TIMER_HOT ? state.hotWindow : state.window;
    // The window may have gone since the timer was started. The timer then stops itself instead of
    // firing on.
    const QWidget* widget = KQCtlWidgetFromWindow(window);
    if (!widget) {
        KillTimer(id);
        return;
    }
    const QPoint cursor = widget->mapFromGlobal(QCursor::pos());
    KQScroll_OnTimer(window, id, POINT{cursor.x(), cursor.y()});
}

// The thumb's place while it is dragged: its start along the bar.
int DraggedThumbStart(const KQScrollContext* context, int bar)
{
    const Interaction& state = State();
    // The result -1 tells KQScrollLayoutParts to place the thumb from nPos. During a drag the
    // thumb follows the pointer instead, pixel by pixel, even where several pixels stand for one
    // position.
    if (state.window == context->window && state.bar == bar && context->thumbTracking)
        return state.dragStart;
    return -1;
}

} // namespace

// ---- Pure bar arithmetic ----------------------------------------------------

int KQScrollMulDiv(int a, int b, int c)
{
    // The result -1 reports a zero divisor or a result that does not fit an int, but it can also
    // be a true quotient. 5 * 1 / 2 gives 3 and -5 * 1 / 2 gives -3; the product is formed in 64
    // bits, so it cannot overflow before the division.
    if (c == 0)
        return -1;
    const long long product = static_cast<long long>(a) * b;
    long long quotient = product / c;
    const long long remainder = product % c;
    // Rounds half away from zero, as the system's does.
    if (2 * (remainder < 0 ? -remainder : remainder) >= (c < 0 ? -static_cast<long long>(c) : c))
        quotient += ((product < 0) != (c < 0)) ? -1 : 1;
    if (quotient > INT32_MAX || quotient < INT32_MIN)
        return -1;
    return static_cast<int>(quotient);
}

BOOL KQScrollHasRange(const KQScrollBar& bar)
{
    const KQSCROLLINFO& i = bar.info;
    // A page that covers everything leaves nothing to scroll: 0 to 99 with a page of 100 has no
    // range, with a page of 99 it still has one.
    return static_cast<long long>(i.nMax) >= static_cast<long long>(i.nPage) && i.nMin < i.nMax && i.nMax > 0;
}

BOOL KQScrollIsActive(const KQScrollBar& bar)
{
    // Flag bits 1 and 2 disable the first and second arrow. With both set the whole bar is dead,
    // even if the thumb is to be shown at all times.
    return (bar.flags & 3) != 3 && ((bar.flags & KQSCROLL_FLAG_THUMBALWAYS) || KQScrollHasRange(bar));
}

int KQScrollArrowPixels(const KQScrollBar& bar)
{
    // A negative length counts in system metrics, a positive one in pixels: -2 means twice
    // KQSCROLL_SYSTEM_METRIC. KQScrollThicknessPixels reads the thickness the same way.
    return bar.arrowLength < 0 ? -bar.arrowLength * KQSCROLL_SYSTEM_METRIC : bar.arrowLength;
}

int KQScrollThicknessPixels(const KQScrollBar& bar)
{
    return bar.thickness < 0 ? -bar.thickness * KQSCROLL_SYSTEM_METRIC : bar.thickness;
}

// For a length of 200 with arrows of 16 the track is 168. With 0 to 99, a page of 10 and position
// 45, the thumb is 10 * 168 / 100, rounded to 17 (unless minThumb is larger), and its offset is 45
// * (168 - 17) / 90, rounded to 76. At position 90 the offset is 151, so the thumb touches the far
// arrow. Without a page the thumb is as long as an arrow.
KQScrollThumb KQScrollThumbMetrics(const KQScrollBar& bar, int length, int arrow)
{
    const KQSCROLLINFO& info = bar.info;
    const int track = length - 2 * arrow;
    const long long range = static_cast<long long>(info.nMax) - info.nMin;
    KQScrollThumb thumb{0, 0};
    if (info.nPage == 0)
        thumb.length = arrow;
    else if (range <= kLargestRange)
        thumb.length =
            std::max(KQScrollMulDiv(static_cast<int>(info.nPage), track, static_cast<int>(range + 1)), bar.minThumb);
    if (range <= kLargestRange) {
        // The number of steps from the first to the last position. Should it not fit an int, the
        // thumb is left at the start of the track.
        const long long denominator = range - std::max<long long>(info.nPage, 1) + 1;
        int offset = denominator < INT32_MIN || denominator > INT32_MAX
                         ? 0
                         : KQScrollMulDiv(info.nPos - info.nMin, track - thumb.length, static_cast<int>(denominator));
        // Positions outside the range must not push the thumb over an arrow. The inner max keeps
        // the upper bound from falling below zero when the thumb is longer than the track.
        thumb.offset = std::clamp(offset, 0, std::max(track - thumb.length, 0));
    }
    return thumb;
}

// Returns 0 or 1 for the first or second arrow, 2 or 3 for the track before or after the thumb, 5
// for the thumb and -1 for nothing. The numbers 0 to 3 are also sent as the scroll request codes,
// so they cannot be renumbered freely.
int KQScrollHitTest(const KQScrollBar& bar, const RECT& rect, POINT point)
{
    const Along along = AlongOf(bar, rect);
    const int across = AcrossPoint(bar, point);
    const int p = AlongPoint(bar, point);
    if (across < along.low || across >= along.high || p < along.start || p >= along.end)
        return -1;
    const int length = along.end - along.start;
    const int arrow = KQScrollArrowPixels(bar);
    const int used = UsedArrow(arrow, length);
    if (p < along.start + used)
        return 0;
    if (p >= along.end - used)
        return 1;
    const int track = length - 2 * arrow;
    const KQScrollThumb thumb = KQScrollThumbMetrics(bar, length, arrow);
    // A thumb that fills the track leaves nowhere to scroll to, so the space between the arrows
    // does not react at all.
    if (thumb.length >= track)
        return -1;
    const int thumbStart = along.start + arrow + thumb.offset;
    if (p >= thumbStart && p < thumbStart + thumb.length)
        return 5;
    if (p < thumbStart)
        return 2;
    if (p < along.end - arrow)
        return 3;
    return -1;
}

// Lists the parts to draw, with their states, in painting order and with the part numbers of
// KQScrollHitTest. A thumbStart of 0 or more overrides the place computed from nPos, and -1 for
// pressed or hot matches no part.
std::vector<KQScrollPartDraw> KQScrollLayoutParts(const KQScrollBar& bar, const RECT& rect, int pressed, int hot,
                                                  int thumbStart)
{
    std::vector<KQScrollPartDraw> parts;
    const Along along = AlongOf(bar, rect);
    const int length = along.end - along.start;
    if (length <= 0)
        return parts;
    const bool hasRange = KQScrollHasRange(bar);
    const bool always = (bar.flags & KQSCROLL_FLAG_THUMBALWAYS) != 0;
    const bool firstDisabled = (bar.flags & 1) || (!hasRange && !always);
    const bool secondDisabled = (bar.flags & 2) || (!hasRange && !always);
    auto add = [&](UINT part, int from, int to) {
        // Empty pieces are left out: with the thumb at the very start there is no part 2.
        if (to <= from)
            return;
        UINT state = KQSCROLL_STATE_NORMAL;
        const bool isHot = (part == 0 && hot == 0 && !firstDisabled) || (part == 1 && hot == 1 && !secondDisabled) ||
                           (part == 5 && hot == 5);
        // Pressed takes precedence over hot, and hot over disabled; the isHot test has already
        // ruled out disabled arrows.
        if (static_cast<int>(part) == pressed)
            state = KQSCROLL_STATE_PRESSED;
        else if (isHot)
            state = KQSCROLL_STATE_HOT;
        else if ((part == 0 && firstDisabled) || (part == 1 && secondDisabled))
            state = KQSCROLL_STATE_DISABLED;
        parts.push_back({part, RectOf(bar, along, from, to), state});
    };
    const int arrow = KQScrollArrowPixels(bar);
    if (2 * arrow < length) {
        add(0, along.start, along.start + arrow);
        const int trackStart = along.start + arrow;
        const int trackEnd = along.end - arrow;
        const int track = trackEnd - trackStart;
        const KQScrollThumb thumb = KQScrollThumbMetrics(bar, length, arrow);
        if (thumb.length > 0 && thumb.length <= track && hasRange && (bar.flags & 3) != 3) {
            const int start = thumbStart >= 0 ? thumbStart : trackStart + thumb.offset;
            add(2, trackStart, start);
            add(3, start + thumb.length, trackEnd);
            // The thumb comes after both track pieces, so it is painted last.
            add(5, start, start + thumb.length);
        } else if (!hasRange && always && track > bar.minThumb) {
            // With nothing to scroll, a thumb that must be shown takes the whole track except its
            // last pixel, which remains track.
            add(5, trackStart, trackEnd - 1);
            add(3, trackEnd - 1, trackEnd);
        } else {
            add(3, trackStart, trackEnd);
        }
        add(1, along.end - arrow, along.end);
    } else {
        // Both arrows get half the bar and an odd pixel goes to the track: a length of 21 is
        // divided into 10, 1 and 10.
        const int half = length / 2;
        add(0, along.start, along.start + half);
        add(3, along.start + half, along.end - half);
        add(1, along.end - half, along.end);
    }
    return parts;
}

// ---- The functions on windows -------------------------------------------------

BOOL KQScroll_Initialize(HWND window)
{
    QWidget* widget = KQCtlWidgetFromWindow(window);
    // A window can have one context at most; a second call fails and leaves the first one in
    // place.
    if (!widget || ContextOf(window))
        return FALSE;
    auto* context = new KQScrollContext();
    context->window = window;
    context->widget = widget;
    context->area = qobject_cast<QAbstractScrollArea*>(widget);
    context->leftBar = widget->layoutDirection() == Qt::RightToLeft;
    const DWORD style = KQCtlGetWindowStyle(window);
    for (int bar : {KQSB_HORZ, KQSB_VERT}) {
        KQScrollBar& b = context->Bar(bar);
        b.info.cbSize = sizeof(KQSCROLLINFO);
        b.orientation = bar;
        bool wanted = (style & (bar == KQSB_HORZ ? KQ_WS_HSCROLL : KQ_WS_VSCROLL)) != 0;
        if (QScrollBar* native = NativeBar(widget, bar)) {
            b.info = InfoOfNative(native);
            const Qt::ScrollBarPolicy policy = bar == KQSB_HORZ ? context->area->horizontalScrollBarPolicy()
                                                                : context->area->verticalScrollBarPolicy();
            // The policy must be read before both policies are switched off below, otherwise no
            // native bar would count as wanted.
            wanted = wanted || policy != Qt::ScrollBarAlwaysOff;
            // Our bars stand in for the native ones and follow their values.
            QObject::connect(native, &QAbstractSlider::rangeChanged, widget, [context, bar, native] {
                // Changes made by PushToNative come back through this signal and are skipped,
                // because our info is already the source of them. Naming widget as the receiver
                // ends the connection together with the window.
                if (!context->pushing) {
                    context->Bar(bar).info = InfoOfNative(native);
                    RepaintBar(context, bar);
                }
            });
            QObject::connect(native, &QAbstractSlider::valueChanged, widget, [context, bar](int value) {
                // During a drag the native bar moves with each tracking request. nPos is left
                // alone then, so that it still holds the position from before the drag.
                if (!context->pushing && !context->thumbTracking) {
                    context->Bar(bar).info.nPos = value;
                    RepaintBar(context, bar);
                }
            });
        }
        if (wanted)
            b.flags |= KQSCROLL_FLAG_WANTED;
    }
    if (context->area) {
        context->area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        context->area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // The context must be attached before the strips can paint, since KQScroll_PaintBar finds it
    // through the window.
    KQCtlSetProp(window, kContextProperty, context);
    context->strips[0] = new BarStrip(context, KQSB_HORZ, widget);
    context->strips[1] = new BarStrip(context, KQSB_VERT, widget);
    context->strips[2] = new BarStrip(context, KQSB_CORNER, widget);
    context->watcher = std::make_unique<Watcher>(context);
    widget->installEventFilter(context->watcher.get());
    // The context goes with the window.
    QObject::connect(widget, &QObject::destroyed, [context] { FreeContext(context); });
    // Comes last, as it needs the strips, the wanted flags and the direction to place and show
    // everything.
    RecalcFrame(context);
    return TRUE;
}

BOOL KQScroll_IsKQScrollEnabled(HWND window)
{
    return ContextOf(window) != nullptr;
}

BOOL KQScroll_EnableScrollBar(HWND window, int bar, UINT arrows)
{
    KQScrollContext* context = ContextOf(window);
    if (!context) {
        QScrollBar* native = NativeBar(KQCtlWidgetFromWindow(window), bar);
        if (!native)
            return FALSE;
        // A native bar has no separate switch for its arrows, so it is disabled only when both
        // are.
        native->setEnabled(arrows != KQESB_DISABLE_BOTH);
        return TRUE;
    }
    bool changed[2] = {false, false};
    if (!ForBars(bar, [&](int b) {
            KQScrollBar& one = context->Bar(b);
            // Replaces the two arrow bits and leaves the wanted and thumb flags in the same word
            // untouched.
            const DWORD flags = (one.flags & ~3u) | (arrows & 3u);
            changed[b] = flags != one.flags;
            one.flags = flags;
        }))
        return FALSE;
    if (bar == KQSB_HORZ)
        return changed[0];
    if (bar == KQSB_VERT)
        return changed[1];
    // For both bars the answer is TRUE only if each of them changed; a single bar answers for
    // itself.
    return changed[0] && changed[1];
}

BOOL KQScroll_GetScrollInfo(HWND window, int bar, KQSCROLLINFO* info)
{
    if (!info)
        return FALSE;
    // Reads the native values again first, so the answer is current even when a scroll area has
    // changed its page without a signal.
    KQScrollContext* context = Live(window);
    const KQSCROLLINFO* source = nullptr;
    KQSCROLLINFO native{};
    if (context && (bar == KQSB_HORZ || bar == KQSB_VERT)) {
        source = &context->Bar(bar).info;
    } else if (QScrollBar* nativeBar = NativeBar(KQCtlWidgetFromWindow(window), bar)) {
        native = InfoOfNative(nativeBar);
        source = &native;
    } else {
        return FALSE;
    }
    // Fields that the mask does not name keep what the caller had in them, and a mask that names
    // none of these gives FALSE.
    BOOL copied = FALSE;
    if (info->fMask & KQSIF_PAGE) {
        info->nPage = source->nPage;
        copied = TRUE;
    }
    if (info->fMask & KQSIF_POS) {
        info->nPos = source->nPos;
        copied = TRUE;
    }
    if (info->fMask & KQSIF_TRACKPOS) {
        info->nTrackPos = source->nTrackPos;
        copied = TRUE;
    }
    if (info->fMask & KQSIF_RANGE) {
        info->nMin = source->nMin;
        info->nMax = source->nMax;
        copied = TRUE;
    }
    return copied;
}

int KQScroll_SetScrollInfo(HWND window, int bar, const KQSCROLLINFO* info, BOOL redraw)
{
    if (!info)
        return 0;
    KQScrollContext* context = ContextOf(window);
    if (!context || (bar != KQSB_HORZ && bar != KQSB_VERT)) {
        QScrollBar* native = NativeBar(KQCtlWidgetFromWindow(window), bar);
        if (!native)
            return 0;
        // Starts from the native bar's present values, so fields missing from the mask stay as
        // they are.
        KQSCROLLINFO merged = InfoOfNative(native);
        if (info->fMask & KQSIF_RANGE) {
            merged.nMin = info->nMin;
            merged.nMax = info->nMax;
        }
        if (info->fMask & KQSIF_PAGE)
            merged.nPage = info->nPage;
        if (info->fMask & KQSIF_POS)
            merged.nPos = info->nPos;
        SetNative(native, merged);
        return native->value();
    }
    KQScrollBar& one = context->Bar(bar);
    KQSCROLLINFO& mine = one.info;
    // The order matters: the page is limited by the new range, and the position by the new range
    // and the new page.
    if (info->fMask & KQSIF_RANGE) {
        mine.nMin = info->nMin;
        mine.nMax = info->nMax;
    }
    if (info->fMask & KQSIF_PAGE) {
        const long long span = static_cast<long long>(mine.nMax) - mine.nMin + 1;
        // A page cannot exceed the content: for 0 to 99, a page of 500 is stored as 100. An
        // inverted range has no room at all and gives 0.
        mine.nPage = static_cast<UINT>(std::clamp<long long>(std::min<long long>(info->nPage, span), 0, UINT32_MAX));
    }
    if (info->fMask & KQSIF_POS)
        mine.nPos = ClampPosition(mine, info->nPos);
    bool shown = true;
    // A bar with nothing to scroll is hidden, for example 0 to 99 with a page of 100.
    // KQSIF_DISABLENOSCROLL or the thumb-always flag keeps it on show instead.
    if (!(info->fMask & KQSIF_DISABLENOSCROLL) && !(one.flags & KQSCROLL_FLAG_THUMBALWAYS))
        shown = !(static_cast<long long>(mine.nMax) < static_cast<long long>(mine.nPage) ||
                  (mine.nPage == 0 && mine.nMax == 0) || mine.nMin >= mine.nMax);
    const bool showRan = shown != (one.visible != FALSE);
    if (showRan)
        KQScroll_ShowScrollBar(window, bar, shown);
    PushToNative(context, bar);
    if (redraw && !context->thumbTracking) {
        if (showRan)
            RecalcFrame(context);
        else
            RepaintFrame(context);
    }
    // Returns the new position after limiting, which may differ from the one asked for;
    // KQScroll_SetScrollPos returns the previous one.
    return mine.nPos;
}

int KQScroll_GetScrollPos(HWND window, int bar)
{
    KQScrollContext* context = Live(window);
    if (!context || (bar != KQSB_HORZ && bar != KQSB_VERT)) {
        QScrollBar* native = NativeBar(KQCtlWidgetFromWindow(window), bar);
        return native ? native->value() : 0;
    }
    return context->Bar(bar).info.nPos;
}

int KQScroll_SetScrollPos(HWND window, int bar, int pos, BOOL redraw)
{
    KQScrollContext* context = ContextOf(window);
    if (!context || (bar != KQSB_HORZ && bar != KQSB_VERT)) {
        QScrollBar* native = NativeBar(KQCtlWidgetFromWindow(window), bar);
        if (!native)
            return 0;
        const int previous = native->value();
        native->setValue(pos);
        return previous;
    }
    KQSCROLLINFO& info = context->Bar(bar).info;
    const int previous = info.nPos;
    info.nPos = ClampPosition(info, pos);
    PushToNative(context, bar);
    // While a thumb is dragged it is drawn where the pointer holds it, so an owner that sets the
    // position in answer to a tracking request causes no repaint here.
    if (redraw && !context->thumbTracking)
        RepaintFrame(context);
    return previous;
}

BOOL KQScroll_GetScrollRange(HWND window, int bar, int* minimum, int* maximum)
{
    if (!minimum || !maximum)
        return FALSE;
    KQSCROLLINFO info{sizeof(KQSCROLLINFO), KQSIF_RANGE, 0, 0, 0, 0, 0};
    if (!KQScroll_GetScrollInfo(window, bar, &info))
        return FALSE;
    *minimum = info.nMin;
    *maximum = info.nMax;
    return TRUE;
}

int KQScroll_SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw)
{
    KQScrollContext* context = ContextOf(window);
    if (!context || (bar != KQSB_HORZ && bar != KQSB_VERT)) {
        QScrollBar* native = NativeBar(KQCtlWidgetFromWindow(window), bar);
        if (!native)
            return FALSE;
        // The native range ends where the last page starts: a maximum of 99 with a page step of 10
        // becomes 90. It never ends before minimum.
        native->setRange(minimum, std::max(minimum, maximum - native->pageStep() + 1));
        return TRUE;
    }
    KQSCROLLINFO& info = context->Bar(bar).info;
    // The range stays fixed during a drag, because the drag converts pixels into positions with
    // it.
    if (context->thumbTracking)
        return info.nPos;
    info.nMin = minimum;
    info.nMax = maximum;
    PushToNative(context, bar);
    if (redraw)
        RepaintFrame(context);
    return TRUE;
}

int KQScroll_GetScrollLimit(HWND window, int bar)
{
    int minimum = 0;
    int maximum = 0;
    // If the window has no such bar, both calls fail and leave their zeros, so the limit is 0.
    KQScroll_GetScrollRange(window, bar, &minimum, &maximum);
    KQSCROLLINFO info{sizeof(KQSCROLLINFO), KQSIF_PAGE, 0, 0, 0, 0, 0};
    KQScroll_GetScrollInfo(window, bar, &info);
    return static_cast<int>(static_cast<long long>(maximum) - static_cast<long long>(info.nPage));
}

BOOL KQScroll_ShowScrollBar(HWND window, int bar, BOOL show)
{
    KQScrollContext* context = ContextOf(window);
    if (!context) {
        auto* area = qobject_cast<QAbstractScrollArea*>(KQCtlWidgetFromWindow(window));
        if (!area)
            return FALSE;
        const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        ForBars(bar, [&](int b) {
            if (b == KQSB_HORZ)
                area->setHorizontalScrollBarPolicy(policy);
            else
                area->setVerticalScrollBarPolicy(policy);
        });
        return TRUE;
    }
    DWORD style = KQCtlGetWindowStyle(window);
    if (!ForBars(bar, [&](int b) {
            KQScrollBar& one = context->Bar(b);
            const DWORD bit = b == KQSB_HORZ ? KQ_WS_HSCROLL : KQ_WS_VSCROLL;
            if (show) {
                // The wanted flag records the request, not the outcome: RecalcFrame still hides a
                // bar that does not fit and brings it back when the window grows. The style bits
                // are kept in step with the flag.
                one.flags |= KQSCROLL_FLAG_WANTED;
                style |= bit;
            } else {
                one.flags &= ~KQSCROLL_FLAG_WANTED;
                style &= ~bit;
            }
        }))
        return FALSE;
    context->changingStyle = TRUE;
    KQCtlSetWindowStyle(window, style);
    context->changingStyle = FALSE;
    RecalcFrame(context);
    return TRUE;
}

BOOL KQScroll_SetSize(HWND window, int bar, int arrowLength, int thickness)
{
    KQScrollContext* context = ContextOf(window);
    // Zero is refused, negative values down to -8 count in system metrics and positive ones up to
    // 256 are pixels. Both sizes are checked before either bar is changed.
    auto valid = [](int v) { return v != 0 && v >= -8 && v <= 256; };
    if (!context || !valid(arrowLength) || !valid(thickness))
        return FALSE;
    if (!ForBars(bar, [&](int b) {
            context->Bar(b).arrowLength = arrowLength;
            context->Bar(b).thickness = thickness;
        }))
        return FALSE;
    RecalcFrame(context);
    return TRUE;
}

BOOL KQScroll_SetStyle(HWND window, int bar, int style)
{
    KQScrollContext* context = ContextOf(window);
    if (!context || !ForBars(bar, [&](int b) { context->Bar(b).style = style; }))
        return FALSE;
    RepaintFrame(context);
    return TRUE;
}

BOOL KQScroll_SetThumbAlways(HWND window, int bar, BOOL always)
{
    KQScrollContext* context = ContextOf(window);
    if (!context || !ForBars(bar, [&](int b) {
            if (always)
                context->Bar(b).flags |= KQSCROLL_FLAG_THUMBALWAYS;
            else
                context->Bar(b).flags &= ~KQSCROLL_FLAG_THUMBALWAYS;
        }))
        return FALSE;
    RepaintFrame(context);
    return TRUE;
}

BOOL KQScroll_SetMinThumbSize(HWND window, int bar, UINT size)
{
    KQScrollContext* context = ContextOf(window);
    // The value 0xFFFFFFFF asks for the default size. Others are capped at 0x7FFF, so 40000
    // becomes 32767 and the cast to int cannot turn negative.
    const int minimum = size == 0xFFFFFFFF ? KQSCROLL_DEFAULT_MINTHUMB : static_cast<int>(std::min<UINT>(size, 0x7FFF));
    return context && ForBars(bar, [&](int b) { context->Bar(b).minThumb = minimum; });
}

BOOL KQScroll_IsThumbTracking(HWND window)
{
    const KQScrollContext* context = ContextOf(window);
    return context && context->thumbTracking;
}

const KQScrollBar* KQScroll_GetBar(HWND window, int bar)
{
    KQScrollContext* context = Live(window);
    // The pointer leads into the window's context, so it must not be kept beyond the life of the
    // window.
    return context && (bar == KQSB_HORZ || bar == KQSB_VERT) ? &context->Bar(bar) : nullptr;
}

BOOL KQScroll_GetBarRect(HWND window, int bar, RECT* rect)
{
    const KQScrollContext* context = ContextOf(window);
    if (!context || !rect)
        return FALSE;
    *rect = BarRect(context, bar);
    return rect->right > rect->left && rect->bottom > rect->top;
}

// ---- Painting -----------------------------------------------------------------

namespace {

// A custom-draw record of the window at one stage.
NMKQSCROLLCUSTOMDRAW Record(HWND window, QPainter* painter, int bar, DWORD stage)
{
    NMKQSCROLLCUSTOMDRAW record{};
    record.hwndFrom = window;
    record.idFrom = static_cast<UINT_PTR>(KQCtlGetDlgCtrlID(window));
    record.code = KQSCROLL_NM_CUSTOMDRAW;
    record.painter = painter;
    record.nBar = bar;
    record.dwDrawStage = stage;
    return record;
}

// Sends a stage of a bar (wParam 0); whether the window draws the parts itself.
bool AsksForParts(NMKQSCROLLCUSTOMDRAW& record)
{
    // The record lives on the caller's stack and the message is handled before the call returns,
    // so the receiver must not keep its address.
    return KQCtlSendMessage(record.hwndFrom, KQ_WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&record)) ==
           KQSCROLL_CDRF_NOTIFYITEMDRAW;
}

// Sends one part (wParam the window's id).
void SendPart(NMKQSCROLLCUSTOMDRAW item, UINT part, const RECT& rect, UINT state)
{
    // The record is taken by value, so changing its stage and part here does not disturb the one
    // that PaintOneBar uses again for the closing stage.
    item.dwDrawStage = KQSCROLL_CDDS_ITEMPREPAINT;
    item.rc = rect;
    item.uItem = part;
    item.uState = state;
    KQCtlSendMessage(item.hwndFrom, KQ_WM_NOTIFY, item.idFrom, reinterpret_cast<LPARAM>(&item));
}

// Paints one bar; TRUE when the window answered that it draws the parts.
bool PaintOneBar(KQScrollContext* context, int bar, QPainter& painter, const RECT& rect)
{
    const Interaction& state = State();
    const KQScrollBar& one = context->Bar(bar);
    const int pressed = state.window == context->window && state.bar == bar ? state.drawnPressed : -1;
    // Hover is tracked for bars of any style but shown for style 2 alone.
    const int hot = state.hotWindow == context->window && state.hotBar == bar && one.style == 2 ? state.hotPart : -1;
    const auto parts = KQScrollLayoutParts(one, rect, pressed, hot, DraggedThumbStart(context, bar));
    const Along along = AlongOf(one, rect);
    if (along.end - along.start <= 0)
        return false;
    NMKQSCROLLCUSTOMDRAW record = Record(context->window, &painter, bar, KQSCROLL_CDDS_PREPAINT);
    // The answer to the first stage decides for the whole bar: either the window receives each
    // part as a notification, or each is drawn here. The closing stage is sent in both cases.
    const bool custom = AsksForParts(record);
    for (const KQScrollPartDraw& part : parts) {
        if (custom)
            SendPart(record, part.part, part.rect, part.state);
        else
            DrawScrollPart(bar, part.part, part.state, &painter, part.rect);
    }
    record.dwDrawStage = KQSCROLL_CDDS_POSTPAINT;
    KQCtlSendMessage(record.hwndFrom, KQ_WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&record));
    return custom;
}

} // namespace

BOOL KQScroll_PaintBar(HWND window, int bar, QPainter& painter)
{
    KQScrollContext* context = Live(window);
    if (!context)
        return FALSE;
    if (bar == KQSB_HORZ || bar == KQSB_VERT) {
        const RECT rect = BarRect(context, bar);
        // Remembered for the corner, which has no opening stage of its own to ask with. A hidden
        // bar resets the mark to false.
        context->paintedByWindow[bar] = context->Bar(bar).visible && PaintOneBar(context, bar, painter, rect);
        return context->paintedByWindow[bar];
    }
    if (bar != KQSB_CORNER || !context->horz.visible || !context->vert.visible)
        return FALSE;
    // The corner box goes the way its bars went: through notifications when either did.
    const bool custom = context->paintedByWindow[0] || context->paintedByWindow[1];
    const RECT rect = BarRect(context, KQSB_CORNER);
    if (custom) {
        SendPart(Record(window, &painter, KQSB_CORNER, 0), KQSB_PART_CORNER, rect, KQSCROLL_STATE_NORMAL);
        return TRUE;
    }
    DrawScrollPart(KQSB_CORNER, KQSB_PART_CORNER, KQSCROLL_STATE_NORMAL, &painter, rect);
    return FALSE;
}

// ---- The mouse and timers -------------------------------------------------------

UINT KQScroll_OnNcHitTest(HWND window, POINT point)
{
    const KQScrollContext* context = ContextOf(window);
    if (!context)
        return 0;
    if (context->horz.visible && Contains(BarRect(context, KQSB_HORZ), point))
        return KQSCROLL_HTHSCROLL;
    if (context->vert.visible && Contains(BarRect(context, KQSB_VERT), point))
        return KQSCROLL_HTVSCROLL;
    return 0;
}

BOOL KQScroll_OnNcLButtonDown(HWND window, UINT hit, POINT point)
{
    KQScrollContext* context = Live(window);
    if (!context || (hit != KQSCROLL_HTHSCROLL && hit != KQSCROLL_HTVSCROLL))
        return FALSE;
    Interaction& state = State();
    const int bar = hit == KQSCROLL_HTHSCROLL ? KQSB_HORZ : KQSB_VERT;
    KQScrollBar& one = context->Bar(bar);
    const RECT rect = BarRect(context, bar);
    // Uses the values that Live has just read, so the part found here matches what the bar now
    // stands for.
    const int part = KQScrollHitTest(one, rect, point);
    if (part < 0 || part == 4 || part > 5)
        return FALSE;
    state.window = window;
    state.message = bar == KQSB_HORZ ? KQSCROLL_WM_HSCROLL : KQSCROLL_WM_VSCROLL;
    if (part == 5) {
        // An inactive thumb swallows the press: TRUE is returned, but no drag begins.
        if (!KQScrollIsActive(one))
            return TRUE;
        const Along along = AlongOf(one, rect);
        const int arrow = KQScrollArrowPixels(one);
        const KQScrollThumb thumb = KQScrollThumbMetrics(one, along.end - along.start, arrow);
        state.bar = bar;
        state.thumbLength = thumb.length;
        state.thumbStart = along.start + arrow + thumb.offset;
        state.dragStart = state.thumbStart;
        state.barRect = rect;
        state.grabOffset = AlongPoint(one, point) - state.thumbStart;
        // Nothing is sent on the press itself. Until the first move, the tracked position is
        // simply the current one.
        one.info.nTrackPos = one.info.nPos;
        state.lastSent = -one.info.nPos;
        state.sentAny = false;
        state.pressedPart = 5;
        state.drawnPressed = 5;
        state.lastHit = 5;
        context->thumbTracking = TRUE;
        RepaintBar(context, bar);
        return TRUE;
    }
    if ((part == 0 && (one.flags & 1)) || (part == 1 && (one.flags & 2)))
        return TRUE; // a disabled arrow neither scrolls nor holds the mouse
    if (KQScrollIsActive(one)) {
        state.bar = bar;
        // The first step is sent at once; the timer then repeats it while the button stays down.
        // The part number serves as the request code.
        SendScroll(context, bar, static_cast<UINT>(part), 0);
        if (ContextOf(window) != context)
            return TRUE;
        // The step may have moved the thumb under the pointer. Such a press is no longer drawn as
        // pressed, so the repeat timer will not page past the pointer.
        const int under = KQScrollHitTest(one, BarRect(context, bar), point);
        state.drawnPressed = under == 5 ? -1 : under;
        state.lastHit = under;
        state.pressedPart = part;
        RepaintBar(context, bar);
        StartTimer(KQSCROLL_TIMER_FIRSTREPEAT, KQSCROLL_FIRSTREPEAT_MS);
    }
    return TRUE;
}

BOOL KQScroll_OnMouseMove(HWND window, POINT point)
{
    KQScrollContext* context = ContextOf(window);
    Interaction& state = State();
    if (!context || state.window != window)
        return FALSE;
    if (context->thumbTracking) {
        KQScrollBar& one = context->Bar(state.bar);
        const Along along = AlongOf(one, state.barRect);
        const int p = AlongPoint(one, point);
        const int across = AcrossPoint(one, point);
        const int arrow = KQScrollArrowPixels(one);
        const int trackStart = along.start + arrow;
        const int trackEnd = along.end - arrow;
        // The pointer may stray from the bar by the slop distances. Beyond them the thumb springs
        // back to where the drag began, and returns to the pointer when that comes back within
        // reach.
        const bool inside = p >= along.start - KQSCROLL_SLOP_ALONG && p < along.end + KQSCROLL_SLOP_ALONG &&
                            across >= along.low - KQSCROLL_SLOP_ACROSS && across < along.high + KQSCROLL_SLOP_ACROSS;
        int start = state.thumbStart;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow, when the thumb is longer than the track.
        if (inside)
            start = std::clamp(p - state.grabOffset, trackStart, std::max(trackStart, trackEnd - state.thumbLength));
        state.dragStart = start;
        RepaintBar(context, state.bar);
        const KQSCROLLINFO& info = one.info;
        const long long range = static_cast<long long>(info.nMax) - info.nMin;
        int position = start - trackStart;
        // The inverse of the offset in KQScrollThumbMetrics. With 0 to 99, a page of 10, a track
        // of 168 and a thumb of 17, a thumb 76 pixels into the track gives 76 * 90 / 151, rounded
        // to 45.
        if (range > 0)
            position = info.nMin + KQScrollMulDiv(start - trackStart, static_cast<int>(range - info.nPage + 1),
                                                  (trackEnd - trackStart) - state.thumbLength);
        // Several pixels can stand for the same position, so a request goes out only when the
        // position changes, and once for the first move.
        if (!state.sentAny || position != state.lastSent) {
            one.info.nTrackPos = position;
            state.lastSent = position;
            state.sentAny = true;
            SendScroll(context, state.bar, KQSB_THUMBTRACK, position);
        }
        return TRUE;
    }
    if (state.pressedPart < 0)
        return FALSE;
    const int hit = KQScrollHitTest(context->Bar(state.bar), BarRect(context, state.bar), point);
    // Moving off the pressed part releases it visually and pauses the repeat; moving back resumes
    // both. Sliding on to another part does not press that one.
    state.drawnPressed = hit == state.pressedPart ? state.pressedPart : -1;
    if (hit != state.lastHit)
        RepaintBar(context, state.bar);
    state.lastHit = hit;
    return TRUE;
}

BOOL KQScroll_OnLButtonUp(HWND window, POINT)
{
    KQScrollContext* context = ContextOf(window);
    Interaction& state = State();
    if (!context || state.window != window || state.pressedPart < 0)
        return FALSE;
    const int bar = state.bar;
    KillTimer(KQSCROLL_TIMER_FIRSTREPEAT);
    KillTimer(KQSCROLL_TIMER_REPEAT);
    if (context->thumbTracking) {
        // A thumb let go where it was taken reports the position it has.
        const int position = state.sentAny ? state.lastSent : context->Bar(bar).info.nPos;
        // Cleared before the request goes out, so that an owner who sets the position in answer to
        // it gets its repaint, and native values are read again.
        context->thumbTracking = FALSE;
        SendScroll(context, bar, KQSB_THUMBPOSITION, position);
    }
    // The previous request may have destroyed the window or its context, so it is looked up again
    // before the closing request and once more before the repaint.
    if (ContextOf(window) == context)
        SendScroll(context, bar, KQSB_ENDSCROLL, 0);
    // The state is reset after the last request, so KQScroll_PressedPart still answers for this
    // press while the owner handles it.
    state.window = nullptr;
    state.bar = -1;
    state.pressedPart = -1;
    state.drawnPressed = -1;
    state.lastHit = -1;
    state.message = 0;
    state.dragStart = -1;
    if (ContextOf(window) == context)
        RepaintBar(context, bar);
    return TRUE;
}

BOOL KQScroll_OnTimer(HWND window, UINT_PTR id, POINT cursor)
{
    KQScrollContext* context = ContextOf(window);
    Interaction& state = State();
    const bool repeat = TimerRunning(KQSCROLL_TIMER_FIRSTREPEAT) || TimerRunning(KQSCROLL_TIMER_REPEAT);
    if (!context || (!repeat && !TimerRunning(KQSCROLL_TIMER_HOT)))
        return FALSE;
    if (id == KQSCROLL_TIMER_FIRSTREPEAT) {
        // The first timer only provides the longer wait before repeating starts. It sends nothing
        // itself and hands over to the repeat timer.
        KillTimer(KQSCROLL_TIMER_FIRSTREPEAT);
        StartTimer(KQSCROLL_TIMER_REPEAT, KQSCROLL_REPEAT_MS);
        return TRUE;
    }
    if (id == KQSCROLL_TIMER_REPEAT) {
        // The content may have scrolled the thumb under a pointer that has not moved, so the part
        // is worked out again on each tick. While drawnPressed is -1 nothing is sent, but the
        // timer keeps running and the steps resume when the pointer is back on the pressed part.
        KQScroll_OnMouseMove(window, cursor);
        if (state.drawnPressed != -1 && state.window == window)
            SendScroll(context, state.bar, static_cast<UINT>(state.drawnPressed), 0);
        return TRUE;
    }
    if (id == KQSCROLL_TIMER_HOT) {
        if (context->thumbTracking || state.hotWindow != window)
            return TRUE;
        // The end of a hover is found by polling the pointer rather than by a leave event.
        // Everything about the hover is cleared together, so the next move over a bar starts anew.
        if (!Contains(state.hotRect, cursor)) {
            KillTimer(KQSCROLL_TIMER_HOT);
            state.hotBar = -1;
            state.hotPart = -1;
            state.previousHotPart = -1;
            state.hotWindow = nullptr;
            RepaintFrame(context);
            return TRUE;
        }
        const int hit = KQScrollHitTest(context->Bar(state.hotBar), state.hotRect, cursor);
        if (hit != state.hotPart) {
            state.previousHotPart = state.hotPart;
            state.hotPart = hit;
            RepaintBar(context, state.hotBar);
        }
        return TRUE;
    }
    return FALSE;
}

BOOL KQScroll_OnNcMouseMove(HWND window, UINT hit, POINT)
{
    KQScrollContext* context = ContextOf(window);
    if (!context || (hit != KQSCROLL_HTHSCROLL && hit != KQSCROLL_HTVSCROLL))
        return FALSE;
    Interaction& state = State();
    const int bar = hit == KQSCROLL_HTHSCROLL ? KQSB_HORZ : KQSB_VERT;
    // Runs when the pointer enters a bar, not on each move within it. The part itself is left at
    // -1 until the hot timer's first tick finds it.
    if (state.hotWindow != window || state.hotBar != bar) {
        state.hotWindow = window;
        state.hotBar = bar;
        state.hotPart = -1;
        state.previousHotPart = -1;
        state.hotRect = BarRect(context, bar);
        StartTimer(KQSCROLL_TIMER_HOT, KQSCROLL_HOT_MS);
        RepaintFrame(context);
    }
    return FALSE; // passed on as well
}

int KQScroll_TimerInterval(UINT_PTR id)
{
    // A stopped timer stays in the map with its old interval, so it has to be active as well;
    // otherwise the answer is 0.
    auto found = State().timers.find(id);
    return found != State().timers.end() && found->second->isActive() ? found->second->interval() : 0;
}

int KQScroll_PressedPart()
{
    return State().drawnPressed;
}

int KQScroll_HotPart()
{
    return State().hotPart;
}
