// Scroll bars that the library draws itself in place of a window's own.
//
// KQScroll_Initialize takes over a window's horizontal and vertical bars:
// they are drawn beside the window's content (for a QAbstractScrollArea in
// margins around its viewport, whose own bars are switched off and whose
// scroll values they follow and drive), hit-tested, worked with the mouse
// (arrows, page areas, thumb dragging with auto-repeat and hot tracking),
// and the window gets the usual scroll messages through its procedure. The
// other KQScroll_ functions stand for the system's scroll-bar functions one
// for one; for a window that was not initialised they work the native bars
// of a scroll area and answer 0 for any other window. Painting goes through
// custom-draw notifications (KQ_WM_NOTIFY with NMKQSCROLLCUSTOMDRAW) or the
// look of the shared scroll-bar theme.
//
// The metrics, hit test, thumb arithmetic and painting layout are pure
// functions of one bar; the mouse handlers take points in the window's
// coordinates and timers by id, so that all of it runs without a display.
#pragma once

#include <ctrl/scrollbar_theme.h>

#include <wickel/faces.h>

#include <platform/gdi_text.h>

#include <vector>

// Bars.
constexpr int KQSB_HORZ = 0;
constexpr int KQSB_VERT = 1;
constexpr int KQSB_CORNER = 3;
constexpr int KQSB_BOTH = 3;
// Requests of the scroll messages (the part numbers they come from).
constexpr UINT KQSB_LINEUP = 0;
constexpr UINT KQSB_LINEDOWN = 1;
constexpr UINT KQSB_PAGEUP = 2;
constexpr UINT KQSB_PAGEDOWN = 3;
constexpr UINT KQSB_THUMBPOSITION = 4;
constexpr UINT KQSB_THUMBTRACK = 5;
constexpr UINT KQSB_TOP = 6;
constexpr UINT KQSB_BOTTOM = 7;
constexpr UINT KQSB_ENDSCROLL = 8;
// The corner box between two bars.
constexpr UINT KQSB_PART_CORNER = 32;
// The scroll messages a window gets.
constexpr UINT KQSCROLL_WM_HSCROLL = 0x0114;
constexpr UINT KQSCROLL_WM_VSCROLL = 0x0115;
// Hit-test answers over the bars.
constexpr UINT KQSCROLL_HTHSCROLL = 6;
constexpr UINT KQSCROLL_HTVSCROLL = 7;
// Window style bits that ask for the bars.
constexpr DWORD KQ_WS_HSCROLL = 0x00100000;
constexpr DWORD KQ_WS_VSCROLL = 0x00200000;
// Arrow-disable requests.
constexpr UINT KQESB_ENABLE_BOTH = 0;
constexpr UINT KQESB_DISABLE_LTUP = 1;
constexpr UINT KQESB_DISABLE_RTDN = 2;
constexpr UINT KQESB_DISABLE_BOTH = 3;
// What a SCROLLINFO carries.
constexpr UINT KQSIF_RANGE = 0x1;
constexpr UINT KQSIF_PAGE = 0x2;
constexpr UINT KQSIF_POS = 0x4;
constexpr UINT KQSIF_DISABLENOSCROLL = 0x8;
constexpr UINT KQSIF_TRACKPOS = 0x10;
constexpr UINT KQSIF_ALL = KQSIF_RANGE | KQSIF_PAGE | KQSIF_POS | KQSIF_TRACKPOS;
// Bar flags.
constexpr DWORD KQSCROLL_FLAG_THUMBALWAYS = 0x4;
constexpr DWORD KQSCROLL_FLAG_WANTED = 0x8;
// Timers of the interaction.
constexpr UINT_PTR KQSCROLL_TIMER_FIRSTREPEAT = 0xFFFD;
constexpr UINT_PTR KQSCROLL_TIMER_REPEAT = 0xFFFE;
constexpr UINT_PTR KQSCROLL_TIMER_HOT = 0xFFFFFFF2;
constexpr int KQSCROLL_FIRSTREPEAT_MS = 300;
constexpr int KQSCROLL_REPEAT_MS = 55;
constexpr int KQSCROLL_HOT_MS = 20;
// The thumb leaves the cursor when the cursor is farther than this from the bar.
constexpr int KQSCROLL_SLOP_ALONG = 200;
constexpr int KQSCROLL_SLOP_ACROSS = 100;
// The system's scroll-bar size (arrow length and thickness of one unit).
constexpr int KQSCROLL_SYSTEM_METRIC = 16;
constexpr int KQSCROLL_DEFAULT_MINTHUMB = 6;

struct KQSCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};

struct KQScrollBar {
    DWORD flags = 0;
    BOOL visible = FALSE;
    KQSCROLLINFO info{};
    int arrowLength = -1;
    int thickness = -1;
    int orientation = 0;
    int style = 0;
    int minThumb = KQSCROLL_DEFAULT_MINTHUMB;
};

// Win32's MulDiv: a × b / c rounded, -1 when c is 0 or the result does not fit.
int KQScrollMulDiv(int a, int b, int c);
// The bar has something to scroll; it can be worked.
BOOL KQScrollHasRange(const KQScrollBar& bar);
BOOL KQScrollIsActive(const KQScrollBar& bar);
// The arrow length and thickness in pixels (negative values are multiples of the system metric).
int KQScrollArrowPixels(const KQScrollBar& bar);
int KQScrollThicknessPixels(const KQScrollBar& bar);

// The thumb along a bar of `length` pixels with arrows of `arrow` pixels.
struct KQScrollThumb {
    int length;
    int offset; // from the end of the first arrow
};
KQScrollThumb KQScrollThumbMetrics(const KQScrollBar& bar, int length, int arrow);
// The part at a point (window coordinates) of a bar drawn in `rect`: 0 and
// 1 the arrows, 2 and 3 the page areas, 5 the thumb, -1 none.
int KQScrollHitTest(const KQScrollBar& bar, const RECT& rect, POINT point);

// One part as it is painted.
struct KQScrollPartDraw {
    UINT part;
    RECT rect;
    UINT state;
};
// What painting draws of a bar in `rect`, in order. `pressed` is the part
// drawn pressed, `hot` the hot part (-1 when the bar is not hot-tracked),
// `thumbStart` the dragged thumb's start along the bar (-1 when none).
std::vector<KQScrollPartDraw> KQScrollLayoutParts(const KQScrollBar& bar, const RECT& rect, int pressed, int hot,
                                                  int thumbStart);

BOOL KQScroll_Initialize(HWND window);
BOOL KQScroll_IsKQScrollEnabled(HWND window);
BOOL KQScroll_EnableScrollBar(HWND window, int bar, UINT arrows);
BOOL KQScroll_GetScrollInfo(HWND window, int bar, KQSCROLLINFO* info);
int KQScroll_SetScrollInfo(HWND window, int bar, const KQSCROLLINFO* info, BOOL redraw);
int KQScroll_GetScrollPos(HWND window, int bar);
int KQScroll_SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
BOOL KQScroll_GetScrollRange(HWND window, int bar, int* minimum, int* maximum);
int KQScroll_SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw);
int KQScroll_GetScrollLimit(HWND window, int bar);
BOOL KQScroll_ShowScrollBar(HWND window, int bar, BOOL show);
// FALSE when not initialised, for 0 or a value outside -8 … 256.
BOOL KQScroll_SetSize(HWND window, int bar, int arrowLength, int thickness);
BOOL KQScroll_SetStyle(HWND window, int bar, int style);
BOOL KQScroll_SetThumbAlways(HWND window, int bar, BOOL always);
// 0xFFFFFFFF is the default 6.
BOOL KQScroll_SetMinThumbSize(HWND window, int bar, UINT size);
BOOL KQScroll_IsThumbTracking(HWND window);

// The bar's state as the window keeps it (null when not initialised).
const KQScrollBar* KQScroll_GetBar(HWND window, int bar);
// Where a bar (or the corner box, 3) lies in the window; FALSE when it is not shown.
BOOL KQScroll_GetBarRect(HWND window, int bar, RECT* rect);

// The mouse and timers of the bars, in the window's coordinates. Each
// answers TRUE when it took the event, FALSE when it passes it on.
UINT KQScroll_OnNcHitTest(HWND window, POINT point);
BOOL KQScroll_OnNcLButtonDown(HWND window, UINT hit, POINT point);
BOOL KQScroll_OnNcMouseMove(HWND window, UINT hit, POINT point);
BOOL KQScroll_OnMouseMove(HWND window, POINT point);
BOOL KQScroll_OnLButtonUp(HWND window, POINT point);
BOOL KQScroll_OnTimer(HWND window, UINT_PTR id, POINT cursor);
// The interval of a running timer of the interaction, 0 when it is not running.
int KQScroll_TimerInterval(UINT_PTR id);
// The part drawn pressed and the hot part now (-1 for none).
int KQScroll_PressedPart();
int KQScroll_HotPart();
// Paints a bar (or the corner box) as its window would: the custom-draw
// notifications, else the theme. TRUE when the window drew the parts itself.
BOOL KQScroll_PaintBar(HWND window, int bar, QPainter& painter);
