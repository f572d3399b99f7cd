// The gradient multi-slider: the bar and knob strip laid out with and without
// the frame, the frame drawn from its nine-part skin, knob positions in value
// units against the strip's normalised ones, component values by type, knob
// drags heard under the multi-slider's id and the knob menu's compact picker.
#include "colour_test_support.h"

#include <wickel/colour_chip_popup.h>
#include <wickel/gradient_multi_slider.h>
#include <wickel/module.h>

#include <QTimer>

#include <cmath>
#include <limits>

namespace {

using namespace colour_test;

// Each control from Make gets this id, and Heard compares notifications against it. The knob strip
// has a different id of its own, so a strip notification passed on unchanged would fail that
// check.
constexpr int kId = 31;

// Puts the edges in the order left, top, right, bottom, so one comparison covers the whole
// rectangle and a failure prints four numbers. The layout table depends on that order when it
// takes strip[2] - strip[0] as the width.
std::vector<LONG> Sides(const RECT& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// Two scales meet in these tests. Face speaks in the units set by SetRange, while Knob and Comp
// speak in fractions from 0 to 1 of that range. With the starting range 0..1 the two agree, so a
// test that must tell them apart has to set another range first.
class GradientMultiSliderTest : public ColourTest {
protected:
    // The answer is set after the base set-up, so the 0 stands when the test body starts. Heard
    // reads compound messages alone and would come back empty if the dialog took the notification
    // in another form.
    void SetUp() override
    {
        ColourTest::SetUp();
        m_answer = 0; // the dialog takes the compound notifications
    }
    // The cast gives null for a control of another class, hence the ASSERT_NE in tests that go on
    // to use the pointer. Controls made in the same test share one id, so Heard cannot tell them
    // apart; check it before making the next control.
    CKQGradientMultiSliderCtrl* Make(LPCWSTR text, int w = 200, int h = 60)
    {
        HWND window = MakeSized(L"KQGradientMultiSlider", text, w, h, kId);
        return dynamic_cast<CKQGradientMultiSliderCtrl*>(Control(window));
    }
    static IKQGradientMultiSliderControl* Face(CKQGradientMultiSliderCtrl* control)
    {
        return FaceOf<IKQGradientMultiSliderControl>(control->GetCtlWindow(), IID_IKQGradientMultiSliderControl);
    }
    static IKQControlComp* Comp(CKQGradientMultiSliderCtrl* control)
    {
        return FaceOf<IKQControlComp>(control->GetCtlWindow(), IID_IKQControlComp);
    }
    // Reads the strip directly, without the conversion to value units that GetSliderPosition
    // makes. The start value -1 lies outside 0..1, so a call that writes nothing shows up as a
    // mismatch.
    static float Knob(CKQGradientMultiSliderCtrl* control, int index)
    {
        float v = -1;
        control->Sliders()->GetKnobValue(index, &v);
        return v;
    }
    // The (code, knob) pairs the dialog heard, all under the multi-slider's id.
    std::vector<std::pair<LPARAM, LPARAM>> Heard() const
    {
        // The id check runs over the raw messages because the pairs returned below no longer carry
        // it. It has to be EXPECT: gtest's ASSERT returns without a value, which a function with a
        // result cannot do.
        for (const Message& m : m_messages) {
            if (m.message == KQCtlNotifyCompMessage()) {
                EXPECT_EQ(m.wParam, static_cast<WPARAM>(kId));
            }
        }
        return CompNotifications();
    }
    // Gives a point in the strip's own coordinates, so the mouse event must go to the strip's
    // widget and not to the control's. It reads the knob's present rectangle; take a new point
    // after the knob has moved.
    static QPoint OnKnob(CSliderWnd* strip, int index)
    {
        const RECT r = strip->Knob(index)->Rect();
        return strip->Track().orientation == 1 ? QPoint(5, r.bottom - 9) : QPoint(r.right - 6, 5);
    }
};

// The strip takes 23 pixels at the bottom, or at the right when upright, and the bar gets the
// rest, inset by 10 at both ends. For 200 x 60 the bar ends at 60 - 23 = 37. With the frame the
// inner bottom is 55, so the bar ends at 55 - 23 = 32.
TEST_F(GradientMultiSliderTest, TheBarAndTheStripAreLaidOutInsideTheFrameOrTheWholeArea)
{
    const struct {
        LPCWSTR text;
        int w, h;
        // The three rectangles are in the control's coordinates, with right and bottom exclusive.
        std::vector<LONG> inner, bar, strip;
        int orientation;
    } cases[] = {
        {L"", 200, 60, {0, 0, 200, 60}, {10, 0, 190, 37}, {0, 37, 200, 60}, 0},
        {L";border=1", 200, 60, {9, 5, 192, 55}, {19, 5, 182, 32}, {9, 32, 192, 55}, 0},
        // Too low for a bar: it keeps one pixel and the strip takes the rest.
        {L"", 200, 20, {0, 0, 200, 20}, {10, 0, 190, 1}, {0, 1, 200, 20}, 0},
        {L";orientation=1", 60, 200, {0, 0, 60, 200}, {0, 10, 37, 189}, {37, 0, 60, 200}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        CKQGradientMultiSliderCtrl* control = Make(c.text, c.w, c.h);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(Sides(control->InnerRect()), c.inner);
        EXPECT_EQ(Sides(control->m_rcBar), c.bar);
        EXPECT_EQ(Sides(control->StripRect()), c.strip);
        // The strip is child 102 at its place, shown at the size, with the bar's inset as its margin.
        CSliderWnd* strip = control->Sliders();
        QWidget* child = strip->GetWidget();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(KQCtlGetDlgCtrlID(strip->GetCtlWindow()), KQGMS_SLIDER_ID);
        EXPECT_EQ(child->parentWidget(), control->GetWidget());
        EXPECT_FALSE(child->isHidden());
        // Qt gives a child's geometry relative to its parent, which is why it can be compared with
        // StripRect once the parent is known to be the control. QRect takes a width and a height,
        // so the exclusive edges are subtracted.
        EXPECT_EQ(child->geometry(), QRect(c.strip[0], c.strip[1], c.strip[2] - c.strip[0], c.strip[3] - c.strip[1]));
        EXPECT_EQ(strip->Track().orientation, c.orientation);
    }
    CSliderWnd* horizontal = Make(L"")->Sliders();
    EXPECT_EQ(horizontal->Track().start, 10);
    // The track ends are pixel positions that a knob can reach, so the end is 189, the last pixel
    // of a bar whose exclusive right edge is 190.
    EXPECT_EQ(horizontal->Track().end, 189);
    CSliderWnd* vertical = Make(L";orientation=1", 60, 200)->Sliders();
    // Start lies below end on the screen: a fraction of 0 is at the bottom, and y falls as the
    // value grows.
    EXPECT_EQ(vertical->Track().start, 189);
    EXPECT_EQ(vertical->Track().end, 10);
}

TEST_F(GradientMultiSliderTest, TheFrameIsPiecedFromItsSkinAndTheStripTakesItsDarkInside)
{
    // A skin whose every pixel tells where it came from.
    QImage skin(100, 22, QImage::Format_RGB32);
    // Red holds the column and green the row. With 100 columns and 22 rows both fit in a channel,
    // so no two pixels are alike, and the blue of 200 keeps them apart from the dark inside.
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 100; ++x)
            skin.setPixel(x, y, qRgb(x, y, 200));
    KQCtlRegisterBitmapImage(KQCtlGetModuleInstance(), KQGMS_FRAME_BITMAP, skin);

    // Twice the skin's width and nearly three times its height, so the edges have to be filled
    // from repeated pixels while the corners keep their size.
    const int W = 200;
    const int H = 60;
    CKQGradientMultiSliderCtrl* control = Make(L";border=1", W, H);
    ASSERT_NE(control, nullptr);
    const QImage& frame = control->Frame();
    ASSERT_EQ(frame.size(), QSize(W, H));
    auto from = [](int x, int y) { return qRgb(x, y, 200); };
    const struct {
        // Corners are copied one to one. On the right the skin column is x - 100, so 189 gives 89;
        // at the bottom the skin row is y - 38, so 56 gives 18. Between the corners the top and
        // bottom edges repeat column 50 and the side edges repeat row 10.
        int x, y;
        // Several points sit on a seam: x 188 still shows column 50 while x 189 shows column 89,
        // and y 48 still shows row 10 while y 49 shows row 11. A corner cut one pixel too large or
        // too small fails there.
        QRgb expected;
    } pixels[] = {
        {0, 0, from(0, 0)},               {9, 1, from(9, 1)},          // top-left corner
        {3, H - 11, from(3, 11)},         {9, H - 1, from(9, 21)},   // bottom-left corner
        {W - 11, 0, from(89, 0)},         {W - 1, 8, from(99, 8)},     // top-right corner
        {W - 1, H - 1, from(99, 21)},     {W - 11, H - 4, from(89, 18)},
        {100, 1, from(50, 1)},            {W - 12, 0, from(50, 0)},    // top edge
        {120, H - 1, from(50, 21)},       {10, H - 4, from(50, 18)},   // bottom edge
        {3, 30, from(3, 10)},             {8, 9, from(8, 10)},         // left edge
        {W - 2, 30, from(98, 10)},        {W - 1, H - 12, from(99, 10)}, // right edge
    };
    for (const auto& p : pixels)
        EXPECT_EQ(frame.pixel(p.x, p.y), p.expected) << p.x << "," << p.y;
    const QRgb dark = qRgb(34, 34, 35);
    // The dark area starts right below the corner pixel (9, 1) checked above. Its last pixel is
    // (191, 54), the last one inside the inner rectangle 9, 5, 192, 55; the next column, 192,
    // comes from skin column 92 again.
    EXPECT_EQ(frame.pixel(9, 2), dark);
    EXPECT_EQ(frame.pixel(W - 9, H - 6), dark);
    EXPECT_EQ(frame.pixel(W - 8, 30), from(92, 10));

    // The control paints the frame around its bar; the strip shows the same dark inside.
    EXPECT_EQ(control->Render().pixel(3, 30), from(3, 10));
    // The strip is a child widget that covers its part of the frame, so it has to paint the same
    // dark itself or a lighter band would show.
    EXPECT_EQ(control->Sliders()->Render().pixel(1, 1), dark);
    // Without a frame the module's background is everywhere but the bar.
    CKQGradientMultiSliderCtrl* plain = Make(L"");
    // A COLORREF keeps red in its low byte and a QRgb keeps it in the high one, so the channels
    // are taken out one by one before comparing.
    const COLORREF bg = KQCtlGetBackgroundColor();
    EXPECT_TRUE(plain->Frame().isNull());
    // The unframed bar ends at x 190, so 195 lies in the margin beside it.
    EXPECT_EQ(plain->Render().pixel(195, 10), qRgb(GetRValue(bg), GetGValue(bg), GetBValue(bg)));
    EXPECT_EQ(plain->Sliders()->Render().pixel(1, 1), qRgb(GetRValue(bg), GetGValue(bg), GetBValue(bg)));
}

TEST_F(GradientMultiSliderTest, KnobPositionsAreInValueUnitsAndFollowANewRange)
{
    CKQGradientMultiSliderCtrl* control = Make(L"");
    IKQGradientMultiSliderControl* face = Face(control);
    ASSERT_NE(face, nullptr);
    // The gradient bar's face is answered too, on the same keys.
    ASSERT_NE(FaceOf<IKQGradientBarControl>(control->GetCtlWindow(), IID_IKQGradientBarControl), nullptr);

    EXPECT_EQ(face->AddSlider(0.25f, RGB(1, 2, 3)), S_OK);
    EXPECT_EQ(Knob(control, 0), 0.25f);
    float position = 0;
    EXPECT_EQ(face->GetSliderPosition(0, &position), S_OK);
    EXPECT_EQ(position, 0.25f);
    VARIANT out;
    VariantInit(&out);
    // The output goes in holding a string, so the call has to replace type and value together. A
    // VT_R4 coming back owns no memory and needs no clearing afterwards.
    out.vt = VT_BSTR;
    out.bstrVal = SysAllocString(L"cleared first");
    EXPECT_EQ(Comp(control)->GetCompValue(0, &out), S_OK);
    EXPECT_EQ(out.vt, VT_R4);
    EXPECT_EQ(out.fltVal, 0.25f);

    EXPECT_EQ(face->AddSlider(0.5f, RGB(4, 5, 6)), S_OK);
    int count = 0;
    int selected = -1;
    EXPECT_EQ(face->GetSliderCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(face->GetSelectedSlider(&selected), S_OK);
    // A knob just added becomes the selected one: index 1 after the second AddSlider.
    EXPECT_EQ(selected, 1);
    COLORREF colour = 0;
    EXPECT_EQ(face->GetSliderColor(1, &colour), S_OK);
    EXPECT_EQ(colour, RGB(4, 5, 6));
    EXPECT_EQ(face->SetSliderColor(1, RGB(7, 8, 9)), S_OK);
    face->GetSliderColor(1, &colour);
    EXPECT_EQ(colour, RGB(7, 8, 9));
    EXPECT_EQ(face->AddKey(0.5f, RGB(255, 255, 255), nullptr), S_OK);

    // A range without width is refused with the keys kept.
    VARIANT one = Var(1.0);
    // Equal ends would leave nothing to divide by when a value is turned into a fraction. The key
    // added above is still counted afterwards, so the refusal comes before anything is cleared.
    EXPECT_FALSE(control->SetRange(&one, &one));
    EXPECT_EQ(control->Inner()->Keys().size(), 1u);
    VARIANT zero = Var(0.0);
    VARIANT two = Var(2.0);
    EXPECT_TRUE(control->SetRange(&zero, &two));
    // A range that is accepted drops the gradient's keys, unlike the knobs. Callers have to add
    // their keys after setting the range.
    EXPECT_TRUE(control->Inner()->Keys().empty());
    EXPECT_EQ(face->GetSliderPosition(1, &position), S_OK);
    EXPECT_EQ(position, 1.0f);
    EXPECT_EQ(face->SetSliderPosition(1, 1.5f), S_OK);
    EXPECT_EQ(Knob(control, 1), 0.75f);

    // Outside the range, across a bounded neighbour, unknown knobs, no output.
    EXPECT_EQ(face->AddSlider(2.5f, 0), E_INVALIDARG);
    // Comparisons with NaN are false, so a check written as below the minimum or above the maximum
    // would let it through; it needs to be caught as well.
    EXPECT_EQ(face->AddSlider(std::numeric_limits<float>::quiet_NaN(), 0), E_INVALIDARG);
    EXPECT_EQ(face->SetSliderPosition(1, -0.1f), E_INVALIDARG);
    // The value 0.2 is inside 0..2, but its fraction 0.1 lies below knob 0 at 0.25. Crossing a
    // neighbour gives E_FAIL, a value outside the range E_INVALIDARG, and in both cases the knob
    // stays at 0.75.
    EXPECT_EQ(face->SetSliderPosition(1, 0.2f), E_FAIL);
    EXPECT_EQ(Knob(control, 1), 0.75f);
    EXPECT_EQ(face->SetSliderPosition(4, 1.0f), E_INVALIDARG);
    EXPECT_EQ(face->GetSliderPosition(4, &position), E_INVALIDARG);
    EXPECT_EQ(face->GetSliderPosition(0, nullptr), E_POINTER);
    EXPECT_EQ(face->GetSliderCount(nullptr), E_POINTER);
    EXPECT_EQ(face->GetSelectedSlider(nullptr), E_POINTER);
    EXPECT_EQ(face->RemoveSlider(3), E_INVALIDARG);
    EXPECT_EQ(face->RemoveSlider(0), S_OK);
    face->GetSliderCount(&count);
    EXPECT_EQ(count, 1);

    // The control has no value of its own.
    VARIANT value = Var(0.5);
    EXPECT_FALSE(control->SetValue(&value));
    EXPECT_FALSE(control->GetValue(&value));
}

// The range 10..20 keeps the two scales well apart: 15 is the fraction 0.5, and setting the
// component to 0.75 reads back through the face as 10 + 0.75 x 10 = 17.5.
TEST_F(GradientMultiSliderTest, ComponentValuesAreNormalisedPositionsConvertedByType)
{
    CKQGradientMultiSliderCtrl* control = Make(L"");
    VARIANT lo = Var(10.0);
    VARIANT hi = Var(20.0);
    ASSERT_TRUE(control->SetRange(&lo, &hi));
    Face(control)->AddSlider(15.0f, 0);
    IKQControlComp* comp = Comp(control);
    ASSERT_NE(comp, nullptr);

    const VARIANT real = Var(0.75);
    EXPECT_EQ(comp->SetCompValue(0, &real), S_OK);
    EXPECT_EQ(Knob(control, 0), 0.75f);
    float position = 0;
    Face(control)->GetSliderPosition(0, &position);
    EXPECT_EQ(position, 17.5f);
    const VARIANT whole = VarI4(1);
    EXPECT_EQ(comp->SetCompValue(0, &whole), S_OK);
    // The integer 1 is taken as a fraction too, and the upper end 1.0 is allowed.
    EXPECT_EQ(Knob(control, 0), 1.0f);
    TextVar text(L"0.5");
    EXPECT_EQ(comp->SetCompValue(0, &text.v), S_OK);
    EXPECT_EQ(Knob(control, 0), 0.5f);

    // What does not convert, or lies outside 0..1, leaves the knob.
    TextVar word(L"half");
    // The two refusals differ: a text that is no number fails in the conversion, while 1.5 and NaN
    // convert and then fail the range check.
    EXPECT_EQ(comp->SetCompValue(0, &word.v), DISP_E_TYPEMISMATCH);
    const VARIANT beyond = Var(1.5);
    EXPECT_EQ(comp->SetCompValue(0, &beyond), E_FAIL);
    const VARIANT nan = Var(std::nan(""));
    EXPECT_EQ(comp->SetCompValue(0, &nan), E_FAIL);
    EXPECT_EQ(Knob(control, 0), 0.5f);
    // The value is a valid one here, so the error can come from the index alone: there is a single
    // knob, number 0.
    EXPECT_EQ(comp->SetCompValue(1, &real), E_INVALIDARG);
    EXPECT_EQ(comp->SetCompValue(0, nullptr), E_POINTER);
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(comp->GetCompValue(1, &out), E_INVALIDARG);
    // A refused read leaves the caller's output as it was.
    EXPECT_EQ(out.vt, VT_EMPTY);
    EXPECT_EQ(comp->GetCompValue(0, nullptr), E_POINTER);
    EXPECT_EQ(comp->SetCompRange(0, &lo, &hi), E_NOTIMPL);
    EXPECT_EQ(comp->GetCompRange(0, &out, &out), E_NOTIMPL);
    EXPECT_EQ(comp->CompReserved1(0, &out, &out), E_NOTIMPL);
    EXPECT_EQ(comp->CompReserved2(0, &out), E_NOTIMPL);
}

// A bounded knob keeps 0.0001 away from its neighbours, so knob 1 between 0.2 and 0.8 ends at
// 0.7999 or 0.2001 however far the mouse goes.
TEST_F(GradientMultiSliderTest, KnobDragsStopShortOfNeighboursAndAreHeardUnderTheControlsId)
{
    CKQGradientMultiSliderCtrl* control = Make(L"");
    for (float v : {0.2f, 0.5f, 0.8f})
        Face(control)->AddSlider(v, RGB(255, 0, 0));
    CSliderWnd* strip = control->Sliders();
    QWidget* widget = strip->GetWidget();
    Mouse(widget, QEvent::MouseButtonPress, OnKnob(strip, 1));
    ASSERT_TRUE(strip->IsDragging());
    Mouse(widget, QEvent::MouseMove, QPoint(400, 5));
    // Exact equality works because the expected value is computed in float from the same numbers
    // as the knob's limit.
    EXPECT_EQ(Knob(control, 1), 0.8f - 0.0001f);
    Mouse(widget, QEvent::MouseMove, QPoint(-300, 5));
    EXPECT_EQ(Knob(control, 1), 0.2f + 0.0001f);
    Mouse(widget, QEvent::MouseButtonRelease, QPoint(-300, 5));
    int selected = -1;
    Face(control)->GetSelectedSlider(&selected);
    EXPECT_EQ(selected, 1);
    // The press gives code 3, the two moves give 0 and the release gives 4, with the knob's index
    // as the second number. The list is complete: adding knobs sends nothing, and the release adds
    // no further change.
    EXPECT_EQ(Heard(), (std::vector<std::pair<LPARAM, LPARAM>>{{3, 1}, {0, 1}, {0, 1}, {4, 1}}));

    // Unbounded knobs pass each other; a vertical strip runs from the bottom up.
    CKQGradientMultiSliderCtrl* free = Make(L";unboundedsliders=1");
    for (float v : {0.2f, 0.5f, 0.8f})
        Face(free)->AddSlider(v, 0);
    // Knob 1 passes knob 2 at 0.8, which a bounded control answers with E_FAIL.
    EXPECT_EQ(Face(free)->SetSliderPosition(1, 0.9f), S_OK);
    Mouse(free->Sliders()->GetWidget(), QEvent::MouseButtonPress, OnKnob(free->Sliders(), 0));
    Mouse(free->Sliders()->GetWidget(), QEvent::MouseMove, QPoint(500, 5));
    // Knob 0 has gone past both others and is still read as number 0; knobs are not renumbered by
    // position.
    EXPECT_EQ(Knob(free, 0), 1.0f);
    Mouse(free->Sliders()->GetWidget(), QEvent::MouseButtonRelease, QPoint(500, 5));

    CKQGradientMultiSliderCtrl* upright = Make(L";orientation=1", 60, 200);
    Face(upright)->AddSlider(0.5f, 0);
    QWidget* column = upright->Sliders()->GetWidget();
    Mouse(column, QEvent::MouseButtonPress, OnKnob(upright->Sliders(), 0));
    // The upright track runs from y 189 up to y 10, so this point is its far end.
    Mouse(column, QEvent::MouseMove, QPoint(5, 10));
    EXPECT_EQ(Knob(upright, 0), 1.0f);
    Mouse(column, QEvent::MouseButtonRelease, QPoint(5, 10));
}

// A setting of 2 counts as off, as does a missing one, and turning picking on leaves the bounds
// alone.
TEST_F(GradientMultiSliderTest, OnlyPickingEnabledOneOpensTheKnobMenu)
{
    EXPECT_FALSE(Make(L";pickingenabled=2")->Sliders()->m_bPickingEnabled);
    EXPECT_FALSE(Make(L"")->Sliders()->m_bPickingEnabled);
    EXPECT_FALSE(Make(L";unboundedsliders=2")->Sliders()->m_bUnbounded);
    CKQGradientMultiSliderCtrl* control = Make(L";pickingenabled=1");
    EXPECT_TRUE(control->Sliders()->m_bPickingEnabled);
    EXPECT_FALSE(control->Sliders()->m_bUnbounded);
}

TEST_F(GradientMultiSliderTest, TheKnobMenusCompactPickerWritesTheChannelsBack)
{
    CKQGradientMultiSliderCtrl* control = Make(L";pickingenabled=1");
    Face(control)->AddSlider(0.5f, RGB(255, 0, 0));
    CSliderWnd* strip = control->Sliders();
    qbILColor opened;
    // Shows that the callback found the popup. Without the check on it, the colours below would be
    // compared with a default object.
    bool seen = false;
    // Queued before KnobMenu, since the popup has to be answered while that call is still running.
    // The lambda holds references to locals, so it has to fire before the test returns; closing
    // the popup with OnOk lets the call end.
    QTimer::singleShot(0, strip->GetWidget(), [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* popup = dynamic_cast<CKQColorPopup*>(top); popup && popup->isVisible()) {
                seen = true;
                opened = popup->Colour();
                popup->SetColour(qbILColor(0.5, 0.25, 1.0, 1.0));
                popup->OnOk();
            }
    });
    const QPoint p = OnKnob(strip, 0);
    strip->KnobMenu(POINT{p.x(), p.y()}, CSliderWnd::kCmdPopup);
    ASSERT_TRUE(seen);
    EXPECT_EQ(opened.GetRed(), 1.0);
    EXPECT_EQ(opened.GetGreen(), 0.0);
    // A knob's colour has no alpha part, and the picker opens with it fully opaque.
    EXPECT_EQ(opened.GetAlpha(), 1.0);
    COLORREF colour = 0;
    Face(control)->GetSliderColor(0, &colour);
    // Each channel is the whole part of its fraction times 255.
    EXPECT_EQ(colour, RGB(127, 63, 255));
    // The popup's scrub reaches the parent through the strip, then the strip's own change.
    EXPECT_EQ(Heard(), (std::vector<std::pair<LPARAM, LPARAM>>{{3, 0}, {0, 0}, {4, 0}, {0, 0}}));
}

// The gradient keys need the window and the knobs do not. The key calls answer E_UNEXPECTED even
// for index 0 of an empty list, so the missing window is noticed before the index.
TEST_F(GradientMultiSliderTest, BeforeItsWindowTheKeysAreNotThereButTheKnobsAre)
{
    auto* bare = new CKQGradientMultiSliderCtrl;
    IKQGradientMultiSliderControl* face = nullptr;
    ASSERT_EQ(bare->QueryInterface(IID_IKQGradientMultiSliderControl, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face->AddKey(0.5f, 0, nullptr), E_UNEXPECTED);
    EXPECT_EQ(face->SetKey(0, 0.5f, 0), E_UNEXPECTED);
    EXPECT_EQ(face->RemoveKey(0), E_UNEXPECTED);
    EXPECT_EQ(face->Refresh(), E_UNEXPECTED);
    EXPECT_EQ(face->RemoveAllKeys(), E_UNEXPECTED);
    EXPECT_EQ(face->AddSlider(0.5f, 0), S_OK);
    int count = 0;
    face->GetSliderCount(&count);
    EXPECT_EQ(count, 1);
    // Two references are given back: the one from QueryInterface and the one the object was
    // created with. Nothing may use either pointer after the second release.
    face->Release();
    bare->Release();
}

} // namespace
