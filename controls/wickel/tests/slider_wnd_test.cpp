// The knob strip: knob placement on the track, moves refused across bounded
// neighbours, drags that stop short of them, the knob found under a point,
// removal, and picking a knob's colour off the screen.
#include "colour_test_support.h"

#include <wickel/colour_chip.h>
#include <wickel/slider_wnd.h>

namespace {

using namespace colour_test;

class SliderWndTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        m_answer = 0; // the dialog takes the compound notifications
        // The call hands back the services it replaces. They are kept for TearDown, because the
        // replacement is set outside the fixture and would otherwise outlast the test.
        m_previous = KQCtlSetColorChipServices({[](const POINT&, float& r, float& g, float& b, float& a) -> HRESULT {
                                                    r = 0.0f;
                                                    g = 1.0f;
                                                    b = 0.0f;
                                                    a = 1.0f;
                                                    return S_OK;
                                                },
                                                [] { return ULONG{0}; }, nullptr});
    }
    void TearDown() override
    {
        KQCtlSetColorChipServices(m_previous);
        ColourTest::TearDown();
    }
    CSliderWnd* MakeStrip(std::initializer_list<float> knobs, bool unbounded = false)
    {
        HWND window = MakeSized(L"KQSliderWnd", L"", 200, 18, 44);
        auto* strip = dynamic_cast<CSliderWnd*>(Control(window));
        if (!strip)
            return nullptr;
        strip->m_bUnbounded = unbounded ? TRUE : FALSE;
        strip->m_bPickingEnabled = TRUE;
        // With a width of 200, a margin of 10 puts the track on pixels 10 to 189.
        strip->SetTrackMargin(10);
        // Knobs keep the order given here, even when their values are not ascending, and the last
        // one added ends up selected.
        for (float v : knobs)
            strip->AddKnob(v, RGB(255, 0, 0));
        return strip;
    }
    static float Value(CSliderWnd* strip, int index)
    {
        // Knob values lie between 0 and 1, so -1 cannot be mistaken for one if nothing is written.
        float v = -1;
        strip->GetKnobValue(index, &v);
        return v;
    }
    // The (detail, code) pairs the dialog heard as compound notifications.
    std::vector<std::pair<LPARAM, LPARAM>> Heard() const { return CompNotifications(); }
    KQCOLORCHIPSERVICES m_previous;
};

TEST_F(SliderWndTest, KnobsArePlacedOnTheTrackBetweenTheMargins)
{
    CSliderWnd* strip = MakeStrip({0.5f});
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->Track().start, 10);
    EXPECT_EQ(strip->Track().end, 189);
    // Half of the 179 pixel track is 89.5, which from 10 gives 99.5 and rounds to 100. The knob
    // then reaches 6 pixels to each side, its right edge being exclusive.
    EXPECT_EQ(strip->Knob(0)->Pixel(), 100);
    const RECT r = strip->Knob(0)->Rect();
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{94, 0, 107, 18}));
    // The knob's colour is drawn in its swatch.
    EXPECT_EQ(strip->Render().pixel(98, 12), qRgb(255, 0, 0));
    // A value outside 0 to 1 is refused, not clamped, and no knob is added.
    EXPECT_EQ(strip->AddKnob(1.5f, 0), E_FAIL);
    EXPECT_EQ(strip->KnobCount(), 1);
}

TEST_F(SliderWndTest, BoundedMovesStopAtTheirNeighbours)
{
    CSliderWnd* strip = MakeStrip({0.2f, 0.5f, 0.8f});
    // Setting a value may land exactly on the neighbour but not beyond it. A refused value leaves
    // the knob where it was.
    EXPECT_EQ(strip->SetKnobValue(1, 0.8f), S_OK);
    EXPECT_EQ(strip->SetKnobValue(1, 0.81f), E_FAIL);
    EXPECT_EQ(Value(strip, 1), 0.8f);
    EXPECT_EQ(strip->SetKnobValue(1, 0.5f), S_OK);
    // A bad index answers E_INVALIDARG, unlike the E_FAIL of a value refused by a neighbour.
    EXPECT_EQ(strip->SetKnobValue(5, 0.5f), E_INVALIDARG);
    float v = 0;
    EXPECT_EQ(strip->GetKnobValue(0, nullptr), E_POINTER);
    EXPECT_EQ(strip->GetKnobValue(3, &v), E_INVALIDARG);

    // Dragging the middle knob to either end stops 0.0001 short of the neighbour.
    QWidget* widget = strip->GetWidget();
    // Six pixels in from the right edge is a point inside the knob, so the press takes hold of it.
    const int x = strip->Knob(1)->Rect().right - 6;
    Mouse(widget, QEvent::MouseButtonPress, QPoint(x, 5));
    ASSERT_TRUE(strip->IsDragging());
    // The point lies beyond the 200 pixel strip. Unlike SetKnobValue, a drag never reaches the
    // neighbour's own value, so the two knobs stay apart.
    Mouse(widget, QEvent::MouseMove, QPoint(400, 5));
    EXPECT_EQ(Value(strip, 1), 0.8f - 0.0001f);
    Mouse(widget, QEvent::MouseMove, QPoint(-300, 5));
    EXPECT_EQ(Value(strip, 1), 0.2f + 0.0001f);
    Mouse(widget, QEvent::MouseButtonRelease, QPoint(-300, 5));
    EXPECT_FALSE(strip->IsDragging());
    // The press is heard as 3, each move as 0 and the release as 4. The SetKnobValue calls above
    // are not heard.
    EXPECT_EQ(Heard(), (std::vector<std::pair<LPARAM, LPARAM>>{{3, 1}, {0, 1}, {0, 1}, {4, 1}}));
}

TEST_F(SliderWndTest, UnboundedKnobsPassEachOther)
{
    CSliderWnd* strip = MakeStrip({0.2f, 0.5f, 0.8f}, true);
    EXPECT_EQ(strip->SetKnobValue(1, 0.9f), S_OK);
    QWidget* widget = strip->GetWidget();
    const int x = strip->Knob(1)->Rect().right - 6;
    Mouse(widget, QEvent::MouseButtonPress, QPoint(x, 5));
    // Without neighbours as limits, the drag reaches the ends of the range exactly, with no 0.0001
    // gap.
    Mouse(widget, QEvent::MouseMove, QPoint(-50, 5));
    EXPECT_EQ(Value(strip, 1), 0.0f);
    Mouse(widget, QEvent::MouseMove, QPoint(500, 5));
    EXPECT_EQ(Value(strip, 1), 1.0f);
}

TEST_F(SliderWndTest, KnobsAtAnEndAreFoundByTheOneThatCanMove)
{
    CSliderWnd* top = MakeStrip({1.0f, 1.0f});
    int index = -7;
    // Both knobs share one place. At the top the first is found, as the second above it leaves it
    // free to move down; at the bottom it is the last, which can move up.
    EXPECT_EQ(top->FindKnobAt(POINT{top->Knob(0)->Rect().right - 6, 5}, &index), 0);
    EXPECT_EQ(index, 0);
    CSliderWnd* bottom = MakeStrip({0.0f, 0.0f});
    EXPECT_EQ(bottom->FindKnobAt(POINT{bottom->Knob(0)->Rect().right - 6, 5}, &index), 1);
    EXPECT_EQ(index, 1);
    index = -7;
    // A miss returns -1 and leaves the caller's index as it was.
    EXPECT_EQ(bottom->FindKnobAt(POINT{150, 5}, &index), -1);
    EXPECT_EQ(index, -7);

    // Knobs stay in the order they were added; the first is bounded by the second.
    CSliderWnd* order = MakeStrip({0.8f, 0.2f});
    QWidget* widget = order->GetWidget();
    Mouse(widget, QEvent::MouseButtonPress, QPoint(order->Knob(0)->Rect().right - 6, 5));
    // Knob 0 starts at 0.8, but its upper limit is knob 1 at 0.2, so even a drag to the right
    // brings it down below 0.2.
    Mouse(widget, QEvent::MouseMove, QPoint(190, 5));
    EXPECT_LE(Value(order, 0), 0.2f - 0.0001f);
    Mouse(widget, QEvent::MouseButtonRelease, QPoint(190, 5));
}

TEST_F(SliderWndTest, RemovingAKnobBelowTheSelectionSelectsTheLast)
{
    CSliderWnd* strip = MakeStrip({0.2f, 0.5f, 0.8f});
    EXPECT_EQ(strip->SelectedIndex(), 2);
    EXPECT_EQ(strip->RemoveKnob(1), S_OK);
    // The selected knob is still the one at 0.8; its index drops from 2 to 1 because a knob before
    // it went.
    EXPECT_EQ(strip->SelectedIndex(), 1);
    EXPECT_EQ(strip->CurrentKnob(), -1);
    // Only indexes 0 and 1 remain, so the old last index is now refused.
    EXPECT_EQ(strip->RemoveKnob(2), E_INVALIDARG);
    EXPECT_EQ(strip->KnobCount(), 2);
}

TEST_F(SliderWndTest, ThePickerTakesTheScreenColourAndLosingTheFocusPutsItBack)
{
    CSliderWnd* strip = MakeStrip({0.5f});
    const POINT on{strip->Knob(0)->Rect().right - 6, 5};
    // The command is passed in directly, so picking starts without a choice from a menu. It
    // depends on the picking flag that MakeStrip sets.
    strip->KnobMenu(on, CSliderWnd::kCmdPicker);
    ASSERT_TRUE(strip->IsPicking());
    // No button is held: while picking, a plain move already previews the colour under the pointer
    // on the knob.
    Mouse(strip->GetWidget(), QEvent::MouseMove, QPoint(150, 5), {}, Qt::NoButton);
    COLORREF c = 0;
    strip->GetKnobColor(0, &c);
    EXPECT_EQ(c, RGB(0, 255, 0));
    // Ending without a release cancels, and the knob's earlier red returns. The notifications show
    // one change only, so putting the colour back is not announced as another.
    strip->EndInteraction();
    strip->GetKnobColor(0, &c);
    EXPECT_EQ(c, RGB(255, 0, 0));
    EXPECT_EQ(Heard(), (std::vector<std::pair<LPARAM, LPARAM>>{{3, 0}, {0, 0}, {4, 0}}));

    // A release commits the colour.
    m_messages.clear();
    strip->KnobMenu(on, CSliderWnd::kCmdPicker);
    // No move comes first, so the release itself takes the colour at its point before ending the
    // pick. That is why a change, 0, is still heard between 3 and 4.
    Mouse(strip->GetWidget(), QEvent::MouseButtonRelease, QPoint(150, 5));
    strip->GetKnobColor(0, &c);
    EXPECT_EQ(c, RGB(0, 255, 0));
    EXPECT_FALSE(strip->IsPicking());
    EXPECT_EQ(Heard(), (std::vector<std::pair<LPARAM, LPARAM>>{{3, 0}, {0, 0}, {4, 0}}));
    EXPECT_EQ(strip->GetKnobColor(0, nullptr), E_POINTER);
    EXPECT_EQ(strip->SetKnobColor(3, 0), E_INVALIDARG);
}

} // namespace
