// The library's own scroll bars: thumb arithmetic and hit testing, the
// functions that stand for the system's, the mouse with its repeat and
// hot-tracking timers, the custom-draw notifications and a scroll area's bars.
#include <ctrl/scroll_bars.h>

#include <tovaline_testing/offscreen_app.h>
#include <wickel/grid.h>
#include <wickel/windows.h>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

namespace scroll_bars_test {

// The position goes in twice, as nPos and nTrackPos. Fields that are not set here keep the
// defaults of KQScrollBar, among them the minimum thumb of 6 that the metrics test counts on.
KQScrollBar Bar(int minimum, int maximum, UINT page, int pos)
{
    KQScrollBar bar;
    bar.info = KQSCROLLINFO{sizeof(KQSCROLLINFO), KQSIF_ALL, minimum, maximum, page, pos, pos};
    return bar;
}

TEST(ScrollBarMetrics, ThumbLengthAndOffsetFollowPageAndPosition)
{
    // length is the whole bar and arrow one arrow, so the first row has a track of 100 - 2 * 10 =
    // 80 pixels. thumb and offset are the expected results, with the offset counted from the start
    // of the track, not of the bar.
    struct Case {
        int minimum, maximum;
        UINT page;
        int pos, length, arrow;
        int thumb, offset;
    };
    // The thumb is page * track / (maximum - minimum + 1). For page 1 of 1000 that is 80 / 1000,
    // which rounds to 0 and is lifted to 6. Position 999 works out at 790 pixels and is cut to 72,
    // the 80 of the track less the thumb of 8.
    const Case cases[] = {
        {0, 99, 10, 0, 100, 10, 8, 0},                   // MulDiv(10, 80, 100)
        {0, 99, 10, 45, 100, 10, 8, 36},                 // MulDiv(45, 72, 91)
        {0, 99, 10, 999, 100, 10, 8, 72},                // limited to the track
        {0, 99, 0, 0, 100, 10, 10, 0},                   // no page: as long as an arrow
        {0, 999, 1, 0, 100, 10, 6, 0},                   // at least the minimum thumb
        {-0x7FFFFFFF, 0x7FFFFFFF, 10, 5, 100, 10, 0, 0}, // a range too large to measure
    };
    for (const Case& c : cases) {
        const KQScrollThumb thumb = KQScrollThumbMetrics(Bar(c.minimum, c.maximum, c.page, c.pos), c.length, c.arrow);
        EXPECT_EQ(thumb.length, c.thumb) << c.maximum << " " << c.page << " " << c.pos;
        EXPECT_EQ(thumb.offset, c.offset) << c.maximum << " " << c.page << " " << c.pos;
    }
    // Halves round away from zero on both sides, and a zero divisor gives -1 instead of a trap, as
    // with the Win32 MulDiv. A caller cannot tell that -1 from a true quotient of -1.
    EXPECT_EQ(KQScrollMulDiv(7, 3, 2), 11); // 10.5 rounds away from zero
    EXPECT_EQ(KQScrollMulDiv(-7, 3, 2), -11);
    EXPECT_EQ(KQScrollMulDiv(1, 2, 0), -1);
}

// Part numbers used throughout these tests: 0 and 1 are the first and last arrow, 2 and 3 the page
// areas before and after the thumb, 5 the thumb, and -1 stands for no part.
TEST(ScrollBarMetrics, HitTestFindsArrowsPagesAndThumb)
{
    KQScrollBar bar = Bar(0, 99, 10, 0);
    bar.arrowLength = 10;
    const RECT rect{0, 90, 190, 100};
    EXPECT_EQ(KQScrollHitTest(bar, rect, POINT{5, 95}), 0);
    EXPECT_EQ(KQScrollHitTest(bar, rect, POINT{185, 95}), 1);
    EXPECT_EQ(KQScrollHitTest(bar, rect, POINT{15, 95}), 5); // thumb 10 … 27
    EXPECT_EQ(KQScrollHitTest(bar, rect, POINT{100, 95}), 3);
    // y = 89 is one pixel above the top edge at 90, so the point misses although x lies in a page
    // area.
    EXPECT_EQ(KQScrollHitTest(bar, rect, POINT{100, 89}), -1);
    // At position 90 the thumb of 17 pixels starts at 10 + MulDiv(90, 153, 91) = 161, so x = 100
    // now lies before it and the answer turns from 3 to 2.
    bar.info.nPos = 90;
    EXPECT_EQ(KQScrollHitTest(bar, rect, POINT{100, 95}), 2);
    // Upright bars measure along y.
    KQScrollBar upright = bar;
    upright.orientation = 1;
    EXPECT_EQ(KQScrollHitTest(upright, RECT{190, 0, 200, 90}, POINT{195, 3}), 0);
}

TEST(ScrollBarMetrics, AnOddBarShorterThanTwoArrowsHasHalfArrowsAndOnePixelBetween)
{
    KQScrollBar bar = Bar(0, 99, 10, 0);
    bar.arrowLength = 10;
    // Two arrows of 10 do not fit in 15 pixels, so each shrinks to 15 / 2 = 7: one covers 0 to 6,
    // the other 8 to 14, and pixel 7 is left over.
    const RECT rect{0, 0, 15, 10};
    const auto parts = KQScrollLayoutParts(bar, rect, -1, -1, -1);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].part, 0u);
    EXPECT_EQ(parts[0].rect.right, 7);
    EXPECT_EQ(parts[1].part, 3u);
    EXPECT_EQ(parts[1].rect.left, 7);
    EXPECT_EQ(parts[1].rect.right, 8);
    EXPECT_EQ(parts[2].part, 1u);
    EXPECT_EQ(parts[2].rect.left, 8);
    // The layout lists the left-over pixel as part 3 so that it gets painted, but the hit test
    // answers -1 there: a press on it must not page.
    EXPECT_EQ(KQScrollHitTest(bar, rect, POINT{7, 5}), -1);
    EXPECT_EQ(KQScrollHitTest(bar, rect, POINT{8, 5}), 1);
}

TEST(ScrollBarMetrics, PartsCarryTheirStates)
{
    KQScrollBar bar = Bar(0, 99, 10, 0);
    bar.arrowLength = 10;
    const RECT rect{0, 0, 190, 10};
    // The third argument is the pressed part and the fourth the hot one, here the thumb and the
    // last arrow; -1 means none.
    auto parts = KQScrollLayoutParts(bar, rect, 5, 1, -1);
    ASSERT_EQ(parts.size(), 4u); // arrow, page 3, thumb, arrow: page 2 is empty at position 0
    EXPECT_EQ(parts.back().state, KQSCROLL_STATE_HOT);
    // The list is not sorted by place: the page area comes at index 1 and the thumb at index 2,
    // although the thumb lies to the left of it at position 0.
    EXPECT_EQ(parts[2].part, 5u);
    EXPECT_EQ(parts[2].state, KQSCROLL_STATE_PRESSED);
    EXPECT_EQ(parts[0].state, KQSCROLL_STATE_NORMAL);
    // No range: both arrows disabled (and never hot), the track one page area.
    KQScrollBar empty = Bar(0, 0, 0, 0);
    empty.arrowLength = 10;
    // Part 0 is passed as hot on purpose, to show that the disabled state wins over it.
    parts = KQScrollLayoutParts(empty, rect, -1, 0, -1);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].state, KQSCROLL_STATE_DISABLED);
    EXPECT_EQ(parts[1].part, 3u);
    // Thumb always: the thumb over the track but its last pixel.
    empty.flags |= KQSCROLL_FLAG_THUMBALWAYS;
    parts = KQScrollLayoutParts(empty, rect, -1, -1, -1);
    // The track runs from 10 to 180. The thumb takes 10 to 179 and the last pixel stays behind as
    // page area 3, which here comes after the thumb in the list.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[1].part, 5u);
    EXPECT_EQ(parts[1].rect.right, 179);
    EXPECT_EQ(parts[2].part, 3u);
    EXPECT_EQ(parts[2].rect.left, 179);
}

// A window under the library's bars that records its scroll messages.
class ScrollBars : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        // The base class is set up first and torn down last, so the widget lives wholly inside the
        // application that Qt demands for any QWidget.
        OffscreenApplicationTest::SetUp();
        widget = std::make_unique<QWidget>();
        widget->resize(200, 100);
        window = KQCtlWindowFromWidget(widget.get());
        KQCtlSetDlgCtrlID(window, 57);
        KQCtlSetWindowStyle(window, KQ_WS_HSCROLL | KQ_WS_VSCROLL);
        // The procedure only records and never moves a bar in answer to a scroll message. A thumb
        // therefore stays where the test put it, however many line or page messages arrive.
        KQCtlSetWindowProc(window, [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == KQSCROLL_WM_HSCROLL || message == KQSCROLL_WM_VSCROLL)
                sent.emplace_back(message, static_cast<int>(wParam & 0xFFFF), static_cast<int>(wParam >> 16));
            if (message == KQ_WM_NOTIFY) {
                // lParam carries a pointer to the notification record. The whole record is copied
                // into drawn, so tests can look at it after the paint call has returned.
                const auto& record = *reinterpret_cast<NMKQSCROLLCUSTOMDRAW*>(lParam);
                EXPECT_EQ(record.code, KQSCROLL_NM_CUSTOMDRAW);
                EXPECT_EQ(record.hwndFrom, window);
                drawn.push_back(record);
                // Part notifications carry the window's id, the stages 0.
                EXPECT_EQ(wParam, record.dwDrawStage == KQSCROLL_CDDS_ITEMPREPAINT ? 57u : 0u);
                // Only the opening stage gets the test's answer. With KQSCROLL_CDRF_NOTIFYITEMDRAW
                // the window is then asked part by part; with 0 the drawing is left to the theme.
                return record.dwDrawStage == KQSCROLL_CDDS_PREPAINT ? customAnswer : 0;
            }
            return 0;
        });
        ASSERT_TRUE(KQScroll_Initialize(window));
        // With 10 pixels for arrows and thickness, the 200 x 100 window has its horizontal bar at
        // 0,90 to 190,100, its vertical bar at 190,0 to 200,90, and the corner in the 10 x 10
        // square between them.
        ASSERT_TRUE(KQScroll_SetSize(window, KQSB_BOTH, 10, 10));
        // The mouse coordinates in the tests rest on these values: the horizontal track is 190 -
        // 20 = 170 pixels, the thumb MulDiv(10, 170, 100) = 17, so at position 0 it covers x = 10
        // to 26.
        KQSCROLLINFO info{sizeof(KQSCROLLINFO), KQSIF_RANGE | KQSIF_PAGE | KQSIF_POS, 0, 99, 10, 0, 0};
        KQScroll_SetScrollInfo(window, KQSB_HORZ, &info, TRUE);
        KQScroll_SetScrollInfo(window, KQSB_VERT, &info, TRUE);
    }
    void TearDown() override
    {
        // The window handle belongs to this widget and must not be used after the reset.
        widget.reset();
        OffscreenApplicationTest::TearDown();
    }
    using Sent = std::tuple<UINT, int, int>;
    // Builds an expected horizontal message. The position defaults to 0 because the line, page and
    // end codes carry none here; only the thumb codes do.
    static Sent H(int code, int pos = 0) { return Sent{KQSCROLL_WM_HSCROLL, code, pos}; }
    std::unique_ptr<QWidget> widget;
    HWND window = nullptr;
    // Scroll messages in the order they arrived: message, code from the low word of wParam,
    // position from its high word.
    std::vector<Sent> sent;
    std::vector<NMKQSCROLLCUSTOMDRAW> drawn;
    // Answer to the opening paint stage; it can be changed between two paint calls, since the
    // window procedure reads it on each notification.
    LRESULT customAnswer = 0;
};

TEST_F(ScrollBars, InitialisationTakesOverTheBarsOnce)
{
    // SetUp has already initialised the window, so a second call is refused and the bars stay as
    // they were.
    EXPECT_FALSE(KQScroll_Initialize(window));
    EXPECT_TRUE(KQScroll_IsKQScrollEnabled(window));
    RECT horz{};
    RECT vert{};
    RECT corner{};
    ASSERT_TRUE(KQScroll_GetBarRect(window, KQSB_HORZ, &horz));
    ASSERT_TRUE(KQScroll_GetBarRect(window, KQSB_VERT, &vert));
    ASSERT_TRUE(KQScroll_GetBarRect(window, KQSB_CORNER, &corner));
    EXPECT_EQ(horz.top, 90);
    EXPECT_EQ(horz.right, 190);
    EXPECT_EQ(vert.left, 190);
    EXPECT_EQ(vert.bottom, 90);
    EXPECT_EQ(corner.left, 190);
    EXPECT_EQ(corner.top, 90);
    EXPECT_EQ(KQScroll_OnNcHitTest(window, POINT{50, 95}), KQSCROLL_HTHSCROLL);
    EXPECT_EQ(KQScroll_OnNcHitTest(window, POINT{195, 50}), KQSCROLL_HTVSCROLL);
    // A point inside the window but on neither bar gives 0, which leaves the hit to the caller.
    EXPECT_EQ(KQScroll_OnNcHitTest(window, POINT{50, 50}), 0u);
    EXPECT_EQ(KQScroll_GetBar(window, KQSB_HORZ)->minThumb, 6);
}

TEST_F(ScrollBars, SettingsOfAWindowThatIsNotInitialisedFail)
{
    QWidget plain;
    const HWND other = KQCtlWindowFromWidget(&plain);
    EXPECT_FALSE(KQScroll_SetSize(other, KQSB_HORZ, 10, 10));
    EXPECT_FALSE(KQScroll_SetStyle(other, KQSB_HORZ, 2));
    EXPECT_FALSE(KQScroll_SetThumbAlways(other, KQSB_HORZ, TRUE));
    EXPECT_FALSE(KQScroll_SetMinThumbSize(other, KQSB_HORZ, 3));
    EXPECT_FALSE(KQScroll_IsThumbTracking(other));
    KQSCROLLINFO info{sizeof(KQSCROLLINFO), KQSIF_ALL, 0, 0, 0, 0, 0};
    // A plain widget has no bars of its own to answer from, so this fails; a QScrollArea in the
    // same state does answer, as the fallback test at the end shows.
    EXPECT_FALSE(KQScroll_GetScrollInfo(other, KQSB_HORZ, &info));
    // A missing record is refused even on an initialised window; the setter then answers 0.
    EXPECT_FALSE(KQScroll_GetScrollInfo(window, KQSB_HORZ, nullptr));
    EXPECT_EQ(KQScroll_SetScrollInfo(window, KQSB_HORZ, nullptr, TRUE), 0);
}

TEST_F(ScrollBars, SizesOutsideTheirLimitsAreRefusedAndChangeNothing)
{
    // The first pair fixes the element type for the bare braces after it. Each pair breaks one
    // limit: no arrow, no thickness, an arrow too far below zero, a thickness above 256.
    for (auto [arrow, thickness] : {std::pair{0, 10}, {10, 0}, {-9, 10}, {10, 257}}) {
        EXPECT_FALSE(KQScroll_SetSize(window, KQSB_BOTH, arrow, thickness)) << arrow << " " << thickness;
        EXPECT_EQ(KQScroll_GetBar(window, KQSB_HORZ)->arrowLength, 10);
        EXPECT_EQ(KQScroll_GetBar(window, KQSB_VERT)->thickness, 10);
    }
    // A negative arrow length is a multiple of the system metric and not a count of pixels, so -2
    // is valid and stands for two metrics. A thickness of 256 is still allowed, where 257 was
    // refused above.
    EXPECT_TRUE(KQScroll_SetSize(window, KQSB_VERT, -2, 256));
    EXPECT_EQ(KQScrollArrowPixels(*KQScroll_GetBar(window, KQSB_VERT)), 2 * KQSCROLL_SYSTEM_METRIC);
    EXPECT_EQ(KQScroll_GetBar(window, KQSB_HORZ)->arrowLength, 10);
    EXPECT_TRUE(KQScroll_SetMinThumbSize(window, KQSB_BOTH, 3));
    EXPECT_EQ(KQScroll_GetBar(window, KQSB_HORZ)->minThumb, 3);
    // 0xFFFFFFFF does not set a huge thumb but puts back the default of 6.
    EXPECT_TRUE(KQScroll_SetMinThumbSize(window, KQSB_HORZ, 0xFFFFFFFF));
    EXPECT_EQ(KQScroll_GetBar(window, KQSB_HORZ)->minThumb, 6);
}

TEST_F(ScrollBars, PageAndPositionAreClampedToTheRange)
{
    // The two zeros for the range are ignored, because the mask names only page and position; the
    // bar keeps its 0 to 99. With the page cut to 100 the highest position is 99 - 100 + 1 = 0, so
    // 77 becomes 0.
    KQSCROLLINFO info{sizeof(KQSCROLLINFO), KQSIF_PAGE | KQSIF_POS, 0, 0, 500, 77, 0};
    EXPECT_EQ(KQScroll_SetScrollInfo(window, KQSB_HORZ, &info, TRUE), 0);
    EXPECT_EQ(KQScroll_GetBar(window, KQSB_HORZ)->info.nPage, 100u); // nMax - nMin + 1
    // A page of 10 allows positions up to 99 - 10 + 1 = 90, so 95 ends at 90.
    // KQScroll_SetScrollInfo returns the position after clamping, KQScroll_SetScrollPos the one
    // before its change.
    info = KQSCROLLINFO{sizeof(KQSCROLLINFO), KQSIF_PAGE | KQSIF_POS, 0, 0, 10, 95, 0};
    EXPECT_EQ(KQScroll_SetScrollInfo(window, KQSB_HORZ, &info, TRUE), 90);
    EXPECT_EQ(KQScroll_SetScrollPos(window, KQSB_HORZ, -5, TRUE), 90); // the previous position
    EXPECT_EQ(KQScroll_GetScrollPos(window, KQSB_HORZ), 0);
    EXPECT_EQ(KQScroll_GetScrollLimit(window, KQSB_HORZ), 89);
    KQSCROLLINFO out{sizeof(KQSCROLLINFO), KQSIF_RANGE, 0, 0, 0, 0, 0};
    EXPECT_TRUE(KQScroll_GetScrollInfo(window, KQSB_HORZ, &out));
    EXPECT_EQ(out.nMax, 99);
    EXPECT_EQ(out.nPage, 0u); // only what the mask asked
    // A range above 0x7FFFFFFE still measures: a thumb of nothing.
    EXPECT_EQ(KQScroll_SetScrollRange(window, KQSB_VERT, -0x7FFFFFFF, 0x7FFFFFFF, TRUE), TRUE);
    // FALSE is also the answer for any bar that the window does not draw itself; what counts here
    // is that painting gets through a range too large to measure.
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    EXPECT_FALSE(KQScroll_PaintBar(window, KQSB_VERT, painter));
}

TEST_F(ScrollBars, AnEmptyRangeHidesTheBarUnlessTheThumbIsAlwaysThere)
{
    KQSCROLLINFO info{sizeof(KQSCROLLINFO), KQSIF_RANGE, 0, 0, 0, 0, 0};
    KQScroll_SetScrollInfo(window, KQSB_HORZ, &info, TRUE);
    RECT rect{};
    EXPECT_FALSE(KQScroll_GetBarRect(window, KQSB_HORZ, &rect));
    // Hiding goes through the window style: the bit of the empty bar is cleared, and the rectangle
    // is refused from then on.
    EXPECT_FALSE(KQCtlGetWindowStyle(window) & KQ_WS_HSCROLL);
    KQScroll_SetThumbAlways(window, KQSB_HORZ, TRUE);
    // The same empty range is set once more after the flag, and this time the bar comes back.
    KQScroll_SetScrollInfo(window, KQSB_HORZ, &info, TRUE);
    EXPECT_TRUE(KQScroll_GetBarRect(window, KQSB_HORZ, &rect));
}

TEST_F(ScrollBars, EnablingBothReportsAChangeOnlyWhenBothChanged)
{
    EXPECT_TRUE(KQScroll_EnableScrollBar(window, KQSB_HORZ, KQESB_DISABLE_LTUP));
    EXPECT_FALSE(KQScroll_EnableScrollBar(window, KQSB_HORZ, KQESB_DISABLE_LTUP));
    // The horizontal bar was disabled already, so the answer is FALSE, yet the vertical bar does
    // get disabled. That is why the next call finds both to change and answers TRUE.
    EXPECT_FALSE(KQScroll_EnableScrollBar(window, KQSB_BOTH, KQESB_DISABLE_LTUP)); // only the vertical changed
    EXPECT_TRUE(KQScroll_EnableScrollBar(window, KQSB_BOTH, KQESB_ENABLE_BOTH));
    EXPECT_FALSE(KQScroll_EnableScrollBar(window, 2, KQESB_ENABLE_BOTH));
}

TEST_F(ScrollBars, ShowingBothSetsBothStyleBits)
{
    // Clearing the style bits also takes away the rectangles, while the range and page stay for
    // the time the bars are shown again.
    EXPECT_TRUE(KQScroll_ShowScrollBar(window, KQSB_BOTH, FALSE));
    EXPECT_EQ(KQCtlGetWindowStyle(window) & (KQ_WS_HSCROLL | KQ_WS_VSCROLL), 0u);
    RECT rect{};
    EXPECT_FALSE(KQScroll_GetBarRect(window, KQSB_VERT, &rect));
    EXPECT_TRUE(KQScroll_ShowScrollBar(window, KQSB_BOTH, TRUE));
    EXPECT_EQ(KQCtlGetWindowStyle(window) & (KQ_WS_HSCROLL | KQ_WS_VSCROLL), KQ_WS_HSCROLL | KQ_WS_VSCROLL);
    EXPECT_TRUE(KQScroll_GetBarRect(window, KQSB_VERT, &rect));
}

TEST_F(ScrollBars, APressedPageAreaRepeatsAfter300AndThenEvery55Milliseconds)
{
    // x = 100 lies behind the thumb, in page area 3. The first message goes out with the press
    // itself, before any timer.
    ASSERT_TRUE(KQScroll_OnNcLButtonDown(window, KQSCROLL_HTHSCROLL, POINT{100, 95}));
    EXPECT_EQ(sent, (std::vector<Sent>{H(KQSB_PAGEDOWN)}));
    EXPECT_EQ(KQScroll_PressedPart(), 3);
    EXPECT_EQ(KQScroll_TimerInterval(KQSCROLL_TIMER_FIRSTREPEAT), 300);
    // The tests call the timer handler themselves instead of waiting, so they do not depend on
    // real time. The first tick stops the 300 ms timer and starts the 55 ms one.
    EXPECT_TRUE(KQScroll_OnTimer(window, KQSCROLL_TIMER_FIRSTREPEAT, POINT{100, 95}));
    EXPECT_EQ(KQScroll_TimerInterval(KQSCROLL_TIMER_FIRSTREPEAT), 0);
    EXPECT_EQ(KQScroll_TimerInterval(KQSCROLL_TIMER_REPEAT), 55);
    EXPECT_TRUE(KQScroll_OnTimer(window, KQSCROLL_TIMER_REPEAT, POINT{100, 95}));
    EXPECT_EQ(sent.size(), 2u);
    // Off the part the repeat sends nothing and the part is drawn raised.
    EXPECT_TRUE(KQScroll_OnTimer(window, KQSCROLL_TIMER_REPEAT, POINT{5, 95}));
    EXPECT_EQ(sent.size(), 2u);
    // The pressed part reads -1 while the cursor is off it, but the press is still held: the
    // release below is taken and sends the end message.
    EXPECT_EQ(KQScroll_PressedPart(), -1);
    EXPECT_TRUE(KQScroll_OnLButtonUp(window, POINT{5, 95}));
    EXPECT_EQ(sent.back(), H(KQSB_ENDSCROLL));
    EXPECT_EQ(KQScroll_TimerInterval(KQSCROLL_TIMER_REPEAT), 0);
    EXPECT_FALSE(KQScroll_OnLButtonUp(window, POINT{5, 95})); // nothing pressed any more
}

TEST_F(ScrollBars, ADisabledArrowNeitherScrollsNorHoldsTheMouse)
{
    KQScroll_EnableScrollBar(window, KQSB_HORZ, KQESB_DISABLE_LTUP);
    // The press counts as handled, so nobody else gets it, but no message, pressed part or timer
    // follows. The release is therefore not taken either.
    EXPECT_TRUE(KQScroll_OnNcLButtonDown(window, KQSCROLL_HTHSCROLL, POINT{5, 95}));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(KQScroll_PressedPart(), -1);
    EXPECT_EQ(KQScroll_TimerInterval(KQSCROLL_TIMER_FIRSTREPEAT), 0);
    EXPECT_FALSE(KQScroll_OnLButtonUp(window, POINT{5, 95}));
    // The other arrow works.
    EXPECT_TRUE(KQScroll_OnNcLButtonDown(window, KQSCROLL_HTHSCROLL, POINT{185, 95}));
    EXPECT_EQ(sent, (std::vector<Sent>{H(KQSB_LINEDOWN)}));
    // The pressed part is asked for without a window, so a press left held here could still show
    // in a later test.
    KQScroll_OnLButtonUp(window, POINT{185, 95});
}

TEST_F(ScrollBars, TheThumbFollowsTheCursorWithinItsSlopAndJumpsBackOutsideIt)
{
    // x = 15 is 5 pixels into the thumb. The press starts the drag but sends nothing; messages
    // come only with movement.
    ASSERT_TRUE(KQScroll_OnNcLButtonDown(window, KQSCROLL_HTHSCROLL, POINT{15, 95}));
    EXPECT_TRUE(KQScroll_IsThumbTracking(window));
    EXPECT_TRUE(sent.empty());
    // 85 pixels of movement on 153 free ones (170 - 17), for 90 possible positions, give 85 * 90 /
    // 153 = 50.
    KQScroll_OnMouseMove(window, POINT{100, 95});
    EXPECT_EQ(sent.back(), H(KQSB_THUMBTRACK, 50)); // MulDiv(85, 90, 153)
    // Changes of the range wait for the end of the drag.
    EXPECT_EQ(KQScroll_SetScrollRange(window, KQSB_HORZ, 0, 10, TRUE), 0);
    EXPECT_EQ(KQScroll_GetBar(window, KQSB_HORZ)->info.nMax, 99);
    // 99 pixels across is still the drag; 101 is not.
    KQScroll_OnMouseMove(window, POINT{100, 90 - 99});
    // The count stays at 1 because the drag still stands at 50, and an unchanged position is not
    // sent again.
    EXPECT_EQ(sent.size(), 1u);
    // One pixel more than the slop of 100 across the bar puts the thumb back to 0, where the drag
    // began, without ending it: coming back picks up the cursor at 50 again.
    KQScroll_OnMouseMove(window, POINT{100, 90 - 101});
    EXPECT_EQ(sent.back(), H(KQSB_THUMBTRACK, 0));
    KQScroll_OnMouseMove(window, POINT{100, 95});
    EXPECT_EQ(sent.back(), H(KQSB_THUMBTRACK, 50));
    EXPECT_EQ(KQScroll_GetBar(window, KQSB_HORZ)->info.nTrackPos, 50);
    // 200 pixels beyond the end still drags, to the end of the track.
    KQScroll_OnMouseMove(window, POINT{389, 95});
    EXPECT_EQ(sent.back(), H(KQSB_THUMBTRACK, 90));
    // The bar ends at 190, so 389 is 199 pixels beyond it and 391 is 201. Along the bar the slop
    // is 200, and past it the drag falls back to its start as well.
    KQScroll_OnMouseMove(window, POINT{391, 95});
    EXPECT_EQ(sent.back(), H(KQSB_THUMBTRACK, 0));
    KQScroll_OnMouseMove(window, POINT{100, 95});
    KQScroll_OnLButtonUp(window, POINT{100, 95});
    // The release reports the final position first and the end of scrolling last; earlier track
    // messages are left out of the comparison.
    const std::vector<Sent> end(sent.end() - 2, sent.end());
    EXPECT_EQ(end, (std::vector<Sent>{H(KQSB_THUMBPOSITION, 50), H(KQSB_ENDSCROLL)}));
    EXPECT_FALSE(KQScroll_IsThumbTracking(window));
}

TEST_F(ScrollBars, AThumbLetGoUnmovedReportsItsOwnPosition)
{
    KQScroll_SetScrollPos(window, KQSB_HORZ, 20, TRUE);
    RECT rect{};
    KQScroll_GetBarRect(window, KQSB_HORZ, &rect);
    // At position 20 the offset is MulDiv(20, 153, 91) = 34, so the press lands at x = 46, two
    // pixels into the thumb. Turned back, 34 * 90 / 153 is 20 again, and no track message comes
    // before the release.
    const KQScrollThumb thumb = KQScrollThumbMetrics(*KQScroll_GetBar(window, KQSB_HORZ), 190, 10);
    const POINT on{10 + thumb.offset + 2, 95};
    ASSERT_TRUE(KQScroll_OnNcLButtonDown(window, KQSCROLL_HTHSCROLL, on));
    KQScroll_OnLButtonUp(window, on);
    EXPECT_EQ(sent, (std::vector<Sent>{H(KQSB_THUMBPOSITION, 20), H(KQSB_ENDSCROLL)}));
}

TEST_F(ScrollBars, HotTrackingLightsThePartUnderTheCursorUntilItLeaves)
{
    KQScroll_SetStyle(window, KQSB_HORZ, 2);
    EXPECT_FALSE(KQScroll_OnNcMouseMove(window, KQSCROLL_HTHSCROLL, POINT{185, 95}));
    // Entering the bar starts a 20 ms timer. Its ticks compare the cursor with the parts, so
    // leaving the bar is noticed even when no further mouse message reaches the window.
    EXPECT_EQ(KQScroll_TimerInterval(KQSCROLL_TIMER_HOT), 20);
    EXPECT_TRUE(KQScroll_OnTimer(window, KQSCROLL_TIMER_HOT, POINT{185, 95}));
    EXPECT_EQ(KQScroll_HotPart(), 1);
    // The next paint shows the arrow hot.
    customAnswer = KQSCROLL_CDRF_NOTIFYITEMDRAW;
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    EXPECT_TRUE(KQScroll_PaintBar(window, KQSB_HORZ, painter));
    bool hot = false;
    for (const auto& record : drawn)
        hot = hot || (record.uItem == 1 && record.uState == KQSCROLL_STATE_HOT);
    EXPECT_TRUE(hot);
    // A point off the bars clears the hot part and also stops the timer, so it does not run on
    // without need.
    EXPECT_TRUE(KQScroll_OnTimer(window, KQSCROLL_TIMER_HOT, POINT{50, 50}));
    EXPECT_EQ(KQScroll_HotPart(), -1);
    EXPECT_EQ(KQScroll_TimerInterval(KQSCROLL_TIMER_HOT), 0);
}

TEST_F(ScrollBars, AWindowThatDrawsItselfGetsEveryPartAndTheCorner)
{
    customAnswer = KQSCROLL_CDRF_NOTIFYITEMDRAW;
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    ASSERT_TRUE(KQScroll_PaintBar(window, KQSB_HORZ, painter));
    ASSERT_GE(drawn.size(), 2u);
    // The parts come between an opening and a closing notification for the bar as a whole.
    EXPECT_EQ(drawn.front().dwDrawStage, KQSCROLL_CDDS_PREPAINT);
    EXPECT_EQ(drawn.back().dwDrawStage, KQSCROLL_CDDS_POSTPAINT);
    std::vector<UINT> parts;
    for (const auto& record : drawn) {
        if (record.dwDrawStage == KQSCROLL_CDDS_ITEMPREPAINT) {
            parts.push_back(record.uItem);
            EXPECT_EQ(record.nBar, KQSB_HORZ);
        }
    }
    // The page area comes before the thumb, the same order as in the layout.
    EXPECT_EQ(parts, (std::vector<UINT>{0, 3, 5, 1})); // page area 2 is empty at position 0
    drawn.clear();
    EXPECT_TRUE(KQScroll_PaintBar(window, KQSB_CORNER, painter));
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().nBar, KQSB_CORNER);
    EXPECT_EQ(drawn.back().uItem, KQSB_PART_CORNER);
    EXPECT_EQ(drawn.back().uState, KQSCROLL_STATE_NORMAL);
    // Left to the theme, nothing is asked of the window part by part.
    customAnswer = 0;
    drawn.clear();
    // TRUE means the window drew the bar itself, FALSE that the default drawing did. The opening
    // stage may still be sent, so only the part stage is ruled out below.
    EXPECT_FALSE(KQScroll_PaintBar(window, KQSB_HORZ, painter));
    for (const auto& record : drawn)
        EXPECT_NE(record.dwDrawStage, KQSCROLL_CDDS_ITEMPREPAINT);
}

TEST_F(ScrollBars, TheBarsTakeTheMouseAndPaintAsPartOfTheWindow)
{
    // childAt passes over hidden children, so the widget has to be shown before the strip that
    // carries the bar can be found.
    widget->show();
    QWidget* strip = widget->childAt(100, 95);
    ASSERT_NE(strip, nullptr);
    // Mouse events carry positions in the receiver's own coordinates, so the window point is
    // mapped into the strip first.
    const QPointF at = strip->mapFrom(widget.get(), QPointF(100, 95));
    QMouseEvent press(QEvent::MouseButtonPress, at, strip->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(strip, &press);
    // The buttons argument is the state after the event: the left button for the press, none for
    // the release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, strip->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(strip, &release);
    EXPECT_EQ(sent, (std::vector<Sent>{H(KQSB_PAGEDOWN), H(KQSB_ENDSCROLL)}));
    // A right press over a bar is swallowed.
    QMouseEvent right(QEvent::MouseButtonPress, at, strip->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(strip, &right);
    EXPECT_EQ(sent.size(), 2u);
    customAnswer = KQSCROLL_CDRF_NOTIFYITEMDRAW;
    QImage image(200, 100, QImage::Format_RGB32);
    // Rendering the widget renders its children too, so the bars and the corner send their
    // notifications without a direct call to KQScroll_PaintBar.
    widget->render(&image);
    bool corner = false;
    for (const auto& record : drawn)
        corner = corner || record.nBar == KQSB_CORNER;
    EXPECT_TRUE(corner);
}

TEST_F(ScrollBars, AScrollAreaKeepsItsBarsSpaceAndScrollsByThem)
{
    QScrollArea area;
    area.resize(120, 80);
    // The area takes ownership in setWidget, so the content is not deleted here.
    auto* content = new QWidget();
    content->resize(400, 600);
    area.setWidget(content);
    area.show();
    const HWND areaWindow = KQCtlWindowFromWidget(&area);
    ASSERT_TRUE(KQScroll_Initialize(areaWindow));
    ASSERT_TRUE(KQScroll_SetSize(areaWindow, KQSB_BOTH, 10, 12));
    // Qt's own bars are switched off, but they still hold the range and value that the library's
    // bars mirror.
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const QRect viewport = area.viewport()->geometry();
    // QRect::right() is the last pixel inside, hence the - 1. What is left between viewport and
    // frame must equal the thickness of 12.
    EXPECT_EQ(area.width() - viewport.right() - 1 - area.frameWidth(), 12);
    const KQScrollBar* vert = KQScroll_GetBar(areaWindow, KQSB_VERT);
    ASSERT_NE(vert, nullptr);
    // Qt's maximum is the highest value, while nMax is the last unit of the last page. Adding
    // pageStep - 1 makes nMax - nPage + 1 equal to Qt's maximum.
    EXPECT_EQ(vert->info.nMax, area.verticalScrollBar()->maximum() + area.verticalScrollBar()->pageStep() - 1);
    RECT rect{};
    ASSERT_TRUE(KQScroll_GetBarRect(areaWindow, KQSB_VERT, &rect));
    // A press on the lower page area pages the content down, and the bar follows.
    const POINT below{rect.left + 5, rect.bottom - 15};
    ASSERT_TRUE(KQScroll_OnNcLButtonDown(areaWindow, KQSCROLL_HTVSCROLL, below));
    KQScroll_OnLButtonUp(areaWindow, below);
    EXPECT_EQ(area.verticalScrollBar()->value(), area.verticalScrollBar()->pageStep());
    // vert was fetched before the scrolling and still shows the new position: it points at the
    // live bar, not at a copy.
    EXPECT_EQ(vert->info.nPos, area.verticalScrollBar()->value());
    // The owner's position moves the content too.
    KQScroll_SetScrollPos(areaWindow, KQSB_VERT, 3, TRUE);
    EXPECT_EQ(area.verticalScrollBar()->value(), 3);
}

// Adds nothing to its base, so no window is initialised in advance and the calls have to fall back
// on Qt's bars.
class ScrollBarFallback : public tovaline_test::OffscreenApplicationTest {};

TEST_F(ScrollBarFallback, AnAreaThatIsNotInitialisedAnswersFromItsOwnBars)
{
    QScrollArea area;
    area.resize(100, 80);
    auto* content = new QWidget();
    content->resize(300, 300);
    area.setWidget(content);
    area.show();
    const HWND window = KQCtlWindowFromWidget(&area);
    QScrollBar* native = area.verticalScrollBar();
    KQSCROLLINFO info{sizeof(KQSCROLLINFO), KQSIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(KQScroll_GetScrollInfo(window, KQSB_VERT, &info));
    EXPECT_EQ(info.nMax, native->maximum() + native->pageStep() - 1);
    // The answer is the previous position, 0, as for an initialised window, and the value goes
    // straight to Qt's bar.
    EXPECT_EQ(KQScroll_SetScrollPos(window, KQSB_VERT, 7, TRUE), 0);
    EXPECT_EQ(native->value(), 7);
    EXPECT_EQ(KQScroll_GetScrollPos(window, KQSB_VERT), 7);
    // Reading and setting through the fallback must not take over the bars as a side effect.
    EXPECT_FALSE(KQScroll_IsKQScrollEnabled(window));
}

} // namespace scroll_bars_test
