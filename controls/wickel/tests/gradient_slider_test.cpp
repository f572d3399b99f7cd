// The gradient slider: its four gradients read back as pixels, the marker,
// the greyed strip, relative drags with the hidden cursor, the face's
// refusals and the tablet through a fake binding.
#include "colour_test_support.h"

#include <wickel/gradient_slider.h>

namespace {

using namespace colour_test;

// m_window holds the slider made last, and Face asks that window. After a second MakeSlider in one
// test, Face no longer reaches the first slider, though its class pointer can still be used.
class GradientSliderTest : public ColourTest {
protected:
    CGradientSlider* MakeSlider(LPCWSTR text, int w, int h)
    {
        m_window = MakeSized(L"KqGradientSlider", text, w, h, 200);
        return dynamic_cast<CGradientSlider*>(Control(m_window));
    }
    IKQGradientSlider* Face() { return FaceOf<IKQGradientSlider>(m_window, IID_IKQGradientSlider); }
    HWND m_window = nullptr;
};

TEST_F(GradientSliderTest, ALinearBlackToWhiteGradientStepsOnePerPixelOver256)
{
    CGradientSlider* s = MakeSlider(L";type=0;horizontal=1", 256, 20);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Face()->SetEndColors(0, 0xFFFFFF), S_OK);
    const QImage& g = s->Gradient();
    ASSERT_EQ(g.width(), 256);
    // The strip is 12 rows high even in a control of 20. Row 0 of the gradient is therefore row 8
    // of the rendered control, the offset used at the end of this test.
    ASSERT_EQ(g.height(), 12);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(g.pixel(i, 5) & 0xFFFFFF, static_cast<QRgb>(i * 0x010101)) << i;
    // An uneven blend ends on the end colour.
    Face()->SetEndColors(RGB(10, 0, 200), RGB(20, 100, 0));
    // Read again after the new colours rather than through the earlier reference, because the
    // image depends on the end colours.
    const QImage& u = s->Gradient();
    // RGB() puts red in the low byte, while the pixel value has it in the high one: RGB(10, 0,
    // 200) is 0x0A00C8 here.
    EXPECT_EQ(u.pixel(0, 0) & 0xFFFFFF, 0x0A00C8u);
    EXPECT_EQ(u.pixel(255, 11) & 0xFFFFFF, 0x146400u);
    const QImage shown = s->Render();
    EXPECT_EQ(shown.pixel(100, 8) & 0xFFFFFF, u.pixel(100, 0) & 0xFFFFFF); // strip at the bottom 12 rows
}

// One control is switched through three types. At 120 pixels wide, x 40 is a third of the hue
// circle, which is green, and x 60 is the middle.
TEST_F(GradientSliderTest, HueLightnessAndAlphaGradients)
{
    CGradientSlider* s = MakeSlider(L";type=1;horizontal=1", 120, 12);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Gradient().pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(s->Gradient().pixel(40, 0) & 0xFFFFFF, 0x00FF00u); // a third of the way
    Face()->SetHueSV(1.0, 0.5);
    // Full saturation at half value leaves red at 0x80 and the other channels at 0.
    EXPECT_EQ(s->Gradient().pixel(0, 0) & 0xFFFFFF, 0x800000u);
    ASSERT_EQ(Face()->SetGradientType(KQGRADIENT_LIGHTNESS), S_OK);
    Face()->SetHueSaturation(0.0, 1.0);
    EXPECT_EQ(s->Gradient().pixel(0, 0) & 0xFFFFFF, 0u);      // lightness 0 is black
    EXPECT_EQ(qRed(s->Gradient().pixel(60, 0)), 255);          // lightness 0.5, full red
    EXPECT_EQ(qGreen(s->Gradient().pixel(60, 0)), 0);
    ASSERT_EQ(Face()->SetGradientType(KQGRADIENT_ALPHA), S_OK);
    Face()->SetAlphaColor(RGB(0, 0, 200));
    const QImage& a = s->Gradient();
    EXPECT_EQ(a.pixel(0, 0) & 0xFFFFFF, 0x808080u); // grey 128, no colour yet
    EXPECT_EQ(a.pixel(0, 6) & 0xFFFFFF, 0u);        // the second band starts dark
    // At x 12 the colour's share is 12 / 120 = 0.1, so blue is 0.1 x 200 = 20, or 0x14. The dark
    // cell is black and adds nothing.
    EXPECT_EQ(a.pixel(12, 0) & 0xFFFFFF, 0x000014u); // a dark cell: a tenth of the colour
    // At 48/120 over a light cell: 0.4 x 200 + int(0.6 x 128).
    EXPECT_EQ(a.pixel(48, 0) & 0xFFFFFF, static_cast<QRgb>(qRgb(76, 76, 156) & 0xFFFFFF));
}

// With 101 rows there are 100 steps, so value v sits on row 100 - 100 v: 0 on the bottom row, 1 on
// the top row and 0.5 on row 50.
TEST_F(GradientSliderTest, AVerticalStripRunsFromTheBottomWithMargins)
{
    CGradientSlider* s = MakeSlider(L";type=0", 30, 101);
    ASSERT_NE(s, nullptr);
    Face()->SetEndColors(0, RGB(100, 0, 0));
    const QImage& g = s->Gradient();
    ASSERT_EQ(g.width(), 18);
    EXPECT_EQ(g.pixel(5, 100) & 0xFFFFFF, 0u);       // bottom row: start colour
    EXPECT_EQ(g.pixel(5, 0) & 0xFFFFFF, 0x640000u);  // top row: end colour
    // Column 0 belongs to the side margin and keeps the background. The shifts swap red and blue,
    // because a COLORREF orders them the other way round from the pixel.
    EXPECT_EQ(g.pixel(0, 50) & 0xFFFFFF, KQCtlGetBackgroundColor() >> 16 | (KQCtlGetBackgroundColor() & 0xFF00) |
                                             (KQCtlGetBackgroundColor() & 0xFF) << 16);
    // The inverted marker at value 0.5 (y 50), its outline two rows either side.
    VARIANT half = Var(0.5);
    Face()->SetValue(&half);
    const QImage shown = s->Render();
    // The outline inverts the gradient below it, so it stays visible on most colours; row 50
    // inside the outline keeps the plain gradient.
    EXPECT_EQ(shown.pixel(8, 48) & 0xFFFFFF, ~g.pixel(8, 48) & 0xFFFFFF);
    EXPECT_EQ(shown.pixel(8, 50) & 0xFFFFFF, g.pixel(8, 50) & 0xFFFFFF);
}

TEST_F(GradientSliderTest, BadTypesAreRefusedAndADisabledParentGreysTheStrip)
{
    CGradientSlider* s = MakeSlider(L";type=0;horizontal=1", 64, 12);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Face()->SetGradientType(4), E_INVALIDARG);
    // A refused type leaves the one in use.
    EXPECT_EQ(s->GradientType(), KQGRADIENT_LINEAR);
    // Qt disables the children along with their parent, so the slider turns grey although nobody
    // disabled it directly.
    m_dialog->setEnabled(false);
    EXPECT_EQ(s->Render().pixel(30, 5) & 0xFFFFFF, 0xC0C0C0u);
    m_dialog->setEnabled(true);
    EXPECT_NE(s->Render().pixel(30, 5) & 0xFFFFFF, 0xC0C0C0u);
    // No type: nothing drawn in the strip.
    CGradientSlider* none = MakeSlider(L";horizontal=1", 64, 12);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GradientType(), KQGRADIENT_NONE);
    const COLORREF back = KQCtlGetBackgroundColor();
    EXPECT_EQ(QColor(none->Render().pixel(30, 5)), QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
}

// On 101 pixels one pixel is 0.01. A plain press jumps to the point, and moves are then added to
// the value: 10 pixels give 0.5 + 0.1 = 0.6.
TEST_F(GradientSliderTest, ADragIsRelativeWithTheCursorHiddenAndShiftIsATenth)
{
    CGradientSlider* s = MakeSlider(L";type=0;horizontal=1", 101, 12);
    ASSERT_NE(s, nullptr);
    QWidget* w = s->GetWidget();
    Mouse(w, QEvent::MouseButtonPress, QPoint(50, 6));
    EXPECT_TRUE(s->IsDragging());
    EXPECT_DOUBLE_EQ(s->Value(), 0.5);
    ASSERT_EQ(m_pointer.shows.size(), 1u);
    EXPECT_FALSE(m_pointer.shows[0]);
    Mouse(w, QEvent::MouseMove, QPoint(60, 6));
    EXPECT_NEAR(s->Value(), 0.6, 1e-12);
    ASSERT_FALSE(m_pointer.positions.empty());
    const QPoint kept = w->mapToGlobal(QPoint(60, 6));
    EXPECT_EQ(m_pointer.positions.back().x, kept.x()); // the cursor stays on the marker
    Mouse(w, QEvent::MouseMove, QPoint(80, 6), Qt::ShiftModifier);
    // The move is measured from the kept cursor at x 60, not from the press: 20 pixels at a tenth
    // are 20 x 0.01 x 0.1 = 0.02, so 0.6 becomes 0.62.
    EXPECT_NEAR(s->Value(), 0.62, 1e-12);
    Mouse(w, QEvent::MouseMove, QPoint(-500, 6));
    EXPECT_EQ(s->Value(), 0.0); // clamped
    Mouse(w, QEvent::MouseButtonRelease, QPoint(0, 6));
    EXPECT_FALSE(s->IsDragging());
    EXPECT_TRUE(m_pointer.shows.back());
    std::vector<LPARAM> codes;
    for (LPARAM code : NotifyCodes())
        if (code == KQCTLN_CHANGED || code == KQCTLN_BEGINSCRUB || code == KQCTLN_ENDSCRUB)
            codes.push_back(code);
    // Stops the test before codes[1] is read from a list that is too short.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), KQCTLN_BEGINSCRUB);
    EXPECT_EQ(codes[1], KQCTLN_CHANGED);
    EXPECT_EQ(codes.back(), KQCTLN_ENDSCRUB);
    // A press with Shift keeps the value.
    Mouse(w, QEvent::MouseButtonPress, QPoint(90, 6), Qt::ShiftModifier);
    // Without Shift a press at x 90 would set 0.9; the value stays at the 0 left by the clamped
    // drag.
    EXPECT_EQ(s->Value(), 0.0);
    KQCtlSendMessage(m_window, 0x001F, 0, 0); // cancel mode
    EXPECT_FALSE(s->IsDragging());
    // A cancelled drag still sends the closing code, so a listener that saw the start also hears
    // the end.
    EXPECT_EQ(NotifyCodes().back(), KQCTLN_ENDSCRUB);
}

TEST_F(GradientSliderTest, SetValueStoresAnyNumberAndTheMarkerShowsItClamped)
{
    CGradientSlider* s = MakeSlider(L";type=0;horizontal=1", 101, 12);
    ASSERT_NE(s, nullptr);
    VARIANT big = Var(1.5);
    Face()->SetValue(&big);
    VARIANT out;
    VariantInit(&out);
    Face()->GetValue(&out);
    EXPECT_EQ(out.vt, VT_R8);
    EXPECT_EQ(out.dblVal, 1.5);
    // The stored 1.5 would put the marker at x 150; it is held at 100, the last pixel of the
    // strip.
    EXPECT_EQ(s->MarkerPosition().x, 100);
}

// A strip of one pixel has no step between its ends to turn a position into a value. The press
// must therefore start no drag and send nothing, not even the opening code.
TEST_F(GradientSliderTest, AStripUnderTwoPixelsDrawsAndTakesNothing)
{
    CGradientSlider* s = MakeSlider(L";type=0;horizontal=1", 1, 12);
    ASSERT_NE(s, nullptr);
    Face()->SetEndColors(0, 0xFFFFFF);
    (void)s->Gradient();
    EXPECT_FALSE(s->Render().isNull());
    Mouse(s->GetWidget(), QEvent::MouseButtonPress, QPoint(0, 6));
    EXPECT_FALSE(s->IsDragging());
    EXPECT_TRUE(NotifyCodes().empty());
}

// The pen counts by its change from the first packet: x goes from 1000 to 1020, which is 20 steps
// of 0.01 on top of 0.5.
TEST_F(GradientSliderTest, APenMovesTheValueWhileTheDragIsOn)
{
    // The fake binding has to be in place before the slider is made, because the slider already
    // holds its tablet context when it is checked below.
    KQCtlModuleTablet().Load(&FakeTablet::Loader);
    CGradientSlider* s = MakeSlider(L";type=0;horizontal=1", 101, 12);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->TabletContext(), FakeTablet::Context());
    const LPARAM context = reinterpret_cast<LPARAM>(FakeTablet::Context());
    Mouse(s->GetWidget(), QEvent::MouseButtonPress, QPoint(50, 6));
    // Set before the message is sent, since the message brings a serial number and the context but
    // not the packet's contents.
    FakeTablet::packet = KQTABLETPACKET{PK_BUTTONS, 1, 1000, 500};
    KQCtlSendMessage(m_window, WT_PACKET, 1, context);
    FakeTablet::packet = KQTABLETPACKET{PK_X, 1, 1020, 500};
    KQCtlSendMessage(m_window, WT_PACKET, 2, context);
    EXPECT_NEAR(s->Value(), 0.7, 1e-12);
    // While the pen is near, mouse moves are ignored.
    KQCtlSendMessage(m_window, WT_PROXIMITY, reinterpret_cast<WPARAM>(FakeTablet::Context()), 1);
    EXPECT_TRUE(s->IsPenInProximity());
    Mouse(s->GetWidget(), QEvent::MouseMove, QPoint(10, 6));
    EXPECT_NEAR(s->Value(), 0.7, 1e-12);
    KQCtlSendMessage(m_window, WT_CTXOVERLAP, reinterpret_cast<WPARAM>(FakeTablet::Context()), CXS_OBSCURED);
    EXPECT_FALSE(s->IsPenInProximity());
    // Another context's packets are not ours.
    FakeTablet::packet = KQTABLETPACKET{PK_X, 1, 1090, 500};
    KQCtlSendMessage(m_window, WT_PACKET, 3, context + 1);
    // Had it been accepted, x 1090 would have moved the value far beyond 0.7.
    EXPECT_NEAR(s->Value(), 0.7, 1e-12);
    Mouse(s->GetWidget(), QEvent::MouseButtonRelease, QPoint(10, 6));
}

} // namespace
