// The colour sliders: colours in the four models, round trips with the RGB
// control, gradients that follow the other channels, the Ctrl drag of one
// slider, ranges and the faces' refusals.
#include "colour_test_support.h"

#include <wickel/colour_models.h>
#include <wickel/colour_sliders.h>
#include <wickel/gradient_slider.h>
#include <wickel/rgb_ctrl.h>

namespace {

using namespace colour_test;

// Face() works on m_window, which MakeSliders fills, so a test must call MakeSliders first.
class ColorSlidersTest : public ColourTest {
protected:
    CColorSlidersCtrl* MakeSliders(LPCWSTR text = L"")
    {
        // The window class KQRGBCtrl makes the sliders; the RGB control is a different class,
        // kqRGBctrl2. The cast gives null if another type of control was made, which is why the
        // tests assert on the result.
        m_window = MakeSized(L"KQRGBCtrl", text, 220, 70, 31);
        return dynamic_cast<CColorSlidersCtrl*>(Control(m_window));
    }
    IKQColorSliders* Face() { return FaceOf<IKQColorSliders>(m_window, IID_IKQColorSliders); }
    CGradientSlider* SliderOf(CColorSlidersCtrl* c, int row)
    {
        return dynamic_cast<CGradientSlider*>(Control(c->SliderWindow(row)));
    }
    double EditOf(CColorSlidersCtrl* c, int row)
    {
        // The -1 shows through if the edit writes nothing. The result is read as dblVal without a
        // look at the type, so the edit has to answer with a double.
        VARIANT v = Var(-1);
        auto* edit = FaceOf<IKQControl>(c->EditWindow(row), IID_IKQControl);
        edit->GetValue(&v);
        return v.dblVal;
    }
    HWND m_window = nullptr;
};

TEST_F(ColorSlidersTest, ColoursRoundTripThroughEveryModelAndTheRGBControl)
{
    CColorSlidersCtrl* c = MakeSliders();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->RowCount(), 4);
    HWND rgbWindow = MakeSized(L"kqRGBctrl2", L";type=1", 200, 70, 32);
    auto* rgb = FaceOf<IKQRGBControl>(rgbWindow, IID_IKQRGBControl);
    ASSERT_NE(rgb, nullptr);
    // Each pass expresses this one colour in the model under test and expects the same RGB back.
    // In CMYK it is k = 1 - 0.8 = 0.2, c = 0, m = (0.6 - 0.2) / 0.8 = 0.5 and y = (0.8 - 0.2) /
    // 0.8 = 0.75, so the fourth value is black and not alpha.
    const qbILColor source(0.8, 0.4, 0.2, 0.6);
    for (int model = 0; model < 4; ++model) {
        ASSERT_EQ(Face()->SetModel(model, TRUE), S_OK);
        double a = 0, b = 0, cc = 0, d = 0;
        if (model == KQCOLORMODEL_RGB)
            a = 0.8, b = 0.4, cc = 0.2, d = 0.6;
        else if (model == KQCOLORMODEL_HLS)
            source.GetColorAsHLSA(&a, &b, &cc, &d);
        else if (model == KQCOLORMODEL_HSV)
            source.GetColorAsHSVA(&a, &b, &cc, &d);
        else
            ColorToCmyk(source, &a, &b, &cc, &d);
        ASSERT_EQ(Face()->SetColor(model, a, b, cc, d), S_OK);
        EXPECT_NEAR(c->Colour().GetRed(), 0.8, 1e-9) << model;
        EXPECT_NEAR(c->Colour().GetGreen(), 0.4, 1e-9) << model;
        EXPECT_NEAR(c->Colour().GetBlue(), 0.2, 1e-9) << model;
        // The edits show the channels of the model.
        EXPECT_NEAR(EditOf(c, 0), a, 1e-3) << model;
        EXPECT_NEAR(EditOf(c, 2), cc, 1e-3) << model;
        // Through the RGB control and back.
        VARIANT packed = VarI4(0);
        // The packed value goes from the sliders into the RGB control and is read out again. All
        // 32 bits must agree, the alpha byte included.
        FaceOf<IKQControl>(m_window, IID_IKQControl)->GetValue(&packed);
        rgb->SetValue(&packed);
        VARIANT again = VarI4(0);
        rgb->GetValue(&again);
        EXPECT_EQ(again.lVal, packed.lVal) << model;
        double r = 0, g = 0, bl = 0;
        // Model 0 asks for RGB whichever model the rows show at the moment, so red is 0.8 on every
        // pass.
        Face()->GetColor(0, &r, &g, &bl, nullptr); // a null pointer skips its value
        EXPECT_NEAR(r, 0.8, 1e-9);
    }
    // CMYK leaves alpha 0; SetColorref gives alpha 1 and packs 255.
    EXPECT_EQ(c->Colour().GetAlpha(), 0.0);
    ASSERT_EQ(Face()->SetColorref(RGB(255, 128, 0)), S_OK);
    VARIANT packed = VarI4(0);
    FaceOf<IKQControl>(m_window, IID_IKQControl)->GetValue(&packed);
    // From the top byte down this is alpha 255, blue 0, green 0x80 and red 0xFF. The cast is
    // needed because lVal is signed and a set top byte makes it negative.
    EXPECT_EQ(static_cast<DWORD>(packed.lVal), 0xFF0080FFu);
    COLORREF plain = 1;
    Face()->GetColorref(&plain);
    EXPECT_EQ(plain, RGB(255, 128, 0)); // bits 24-31 stay clear
}

TEST_F(ColorSlidersTest, BadModelsRowsAndPointersAreRefused)
{
    CColorSlidersCtrl* c = MakeSliders(L";alpha=0");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->RowCount(), 3);
    // The valid models are 0 to 3. A refused call must leave the current model as it was, here
    // still 0.
    EXPECT_EQ(Face()->SetModel(4, TRUE), E_INVALIDARG);
    EXPECT_EQ(c->Model(), 0);
    double v = 0;
    EXPECT_EQ(Face()->GetColor(7, &v, &v, &v, &v), E_INVALIDARG);
    EXPECT_EQ(Face()->SetColor(-1, 0, 0, 0, 0), E_INVALIDARG);
    // In model 3 a null pointer for the second value is refused, unlike the null fourth value that
    // the round-trip test passes in model 0.
    EXPECT_EQ(Face()->GetColor(3, &v, nullptr, &v, &v), E_INVALIDARG);
    auto* comp = FaceOf<IKQControlComp>(m_window, IID_IKQControlComp);
    VARIANT x = Var(0.5);
    EXPECT_EQ(comp->SetCompValue(3, &x), E_INVALIDARG); // no fourth row without alpha
    EXPECT_EQ(comp->GetCompValue(-1, &x), E_INVALIDARG);
    EXPECT_EQ(comp->CompReserved1(0, &x, &x), E_NOTIMPL);
    auto* ex = FaceOf<IKQColorSlidersEx>(m_window, IID_IKQColorSlidersEx);
    // The edit range call reports a missing row as E_FAIL, where the component calls above give
    // E_INVALIDARG.
    EXPECT_EQ(ex->SetEditRange(3, &x, &x), E_FAIL);
    VARIANT low = Var(0), high = Var(2);
    // Only row 1 gets the wider range. Row 0 keeps its own, which is why the 1.2 set there below
    // is cut to 1.
    EXPECT_EQ(ex->SetEditRange(1, &low, &high), S_OK);
    VARIANT gl, gh;
    VariantInit(&gl);
    VariantInit(&gh);
    ex->GetEditRange(1, &gl, &gh);
    EXPECT_EQ(gh.dblVal, 2.0);
    // A typed number outside the range is used at its end.
    VARIANT over = Var(1.2);
    ASSERT_EQ(comp->SetCompValue(0, &over), S_OK);
    EXPECT_EQ(c->Colour().GetRed(), 1.0);
    VARIANT packed = VarI4(0);
    FaceOf<IKQControl>(m_window, IID_IKQControl)->GetValue(&packed);
    EXPECT_EQ(static_cast<DWORD>(packed.lVal) & 0xFF, 0xFFu);
}

TEST_F(ColorSlidersTest, GradientsFollowTheOtherChannels)
{
    CColorSlidersCtrl* c = MakeSliders();
    ASSERT_NE(c, nullptr);
    Face()->SetColor(0, 0.2, 0.4, 0.6, 1.0);
    // Slider 0 runs over red with green and blue fixed.
    CGradientSlider* red = SliderOf(c, 0);
    ASSERT_NE(red, nullptr);
    const QImage& g = red->Gradient();
    ASSERT_GT(g.width(), 2);
    // Green 0.4 * 255 is 102 and blue 0.6 * 255 is 153, and both stay fixed along the whole red
    // slider. The mask drops the alpha byte, which qRgb sets to 255.
    EXPECT_EQ(g.pixel(0, 0) & 0xFFFFFF, static_cast<QRgb>(qRgb(0, 102, 153) & 0xFFFFFF));
    EXPECT_EQ(g.pixel(g.width() - 1, 0) & 0xFFFFFF, static_cast<QRgb>(qRgb(255, 102, 153) & 0xFFFFFF));
    // Changing green moves the red slider's gradient, not green's own.
    const QRgb greenEnd = SliderOf(c, 1)->Gradient().pixel(0, 0);
    VARIANT green = Var(0.0);
    FaceOf<IKQControlComp>(m_window, IID_IKQControlComp)->SetCompValue(1, &green);
    // Green is now 0, so the left end of the red slider has neither red nor green and only the
    // blue is left.
    EXPECT_EQ(qGreen(red->Gradient().pixel(0, 0)), 0);
    EXPECT_EQ(SliderOf(c, 1)->Gradient().pixel(0, 0), greenEnd);
    // HSV: hue slider shows the spectrum at the row's S and V.
    Face()->SetModel(KQCOLORMODEL_HSV, TRUE);
    EXPECT_EQ(SliderOf(c, 0)->GradientType(), KQGRADIENT_HUE);
    EXPECT_EQ(SliderOf(c, 3)->GradientType(), KQGRADIENT_ALPHA);
    Face()->SetColor(KQCOLORMODEL_HSV, 0.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(SliderOf(c, 0)->Gradient().pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    const QImage& value = SliderOf(c, 2)->Gradient();
    // The value slider runs from black on the left to the full colour at the row's hue and
    // saturation, here pure red, on the right.
    EXPECT_EQ(value.pixel(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(value.pixel(value.width() - 1, 0) & 0xFFFFFF, 0xFF0000u);
    Face()->SetColor(KQCOLORMODEL_HSV, 0.0, 1.0, 0.5, 1.0);
    // Half value gives 0.5 * 255 = 127.5, which rounds to 128, or 0x80.
    EXPECT_EQ(SliderOf(c, 0)->Gradient().pixel(0, 0) & 0xFFFFFF, 0x800000u); // the spectrum darkens
    // Not normalised: 0..255 in the edits, the gradients still follow.
    Face()->SetModel(KQCOLORMODEL_HSV, FALSE);
    // The tolerance accepts 127.5 itself as well as 127 or 128, so the check does not depend on
    // whether the edit shows a fraction.
    EXPECT_NEAR(EditOf(c, 2), 127.5, 0.51);
    EXPECT_EQ(SliderOf(c, 0)->Gradient().pixel(0, 0) & 0xFFFFFF, 0x800000u);
}

TEST_F(ColorSlidersTest, ACtrlDragOfOneSliderSetsTheFirstThreeRowsWithThreeChanges)
{
    // The component messages this test reads are sent when the plain notification is answered with
    // 0.
    m_answer = 0;
    CColorSlidersCtrl* c = MakeSliders();
    ASSERT_NE(c, nullptr);
    Face()->SetColor(0, 0.1, 0.2, 0.3, 1.0);
    CGradientSlider* blue = SliderOf(c, 2);
    ASSERT_NE(blue, nullptr);
    QWidget* w = blue->GetWidget();
    const int x = static_cast<int>(0.75 * (w->width() - 1));
    Mouse(w, QEvent::MouseButtonPress, QPoint(x, 6), Qt::ControlModifier);
    blue->OnRepeatTimer(); // the press's change waits for the scrub timer
    std::vector<LPARAM> changedRows;
    for (const auto& n : CompNotifications())
        if (n.first == KQCTLN_CHANGED)
            changedRows.push_back(n.second);
    // Though only the third slider is dragged, rows 0, 1 and 2 each report one change, in row
    // order. The fourth row, alpha, is neither changed nor reported.
    EXPECT_EQ(changedRows, (std::vector<LPARAM>{0, 1, 2}));
    // The value is taken from the slider because the press lands on a whole pixel, so it is close
    // to 0.75 but seldom exactly that.
    const double v = blue->Value();
    EXPECT_NEAR(c->Colour().GetRed(), v, 1e-9);
    EXPECT_NEAR(c->Colour().GetGreen(), v, 1e-9);
    EXPECT_NEAR(c->Colour().GetBlue(), v, 1e-9);
    EXPECT_NEAR(SliderOf(c, 0)->Value(), v, 1e-9);
    Mouse(w, QEvent::MouseButtonRelease, QPoint(x, 6));
    // A plain drag changes its own row only and reports it as that row.
    m_messages.clear();
    CGradientSlider* red = SliderOf(c, 0);
    // Pressing at x = 0 without Ctrl asks for the low end of the red slider. Green still holding v
    // afterwards shows that the rows are no longer tied together.
    Mouse(red->GetWidget(), QEvent::MouseButtonPress, QPoint(0, 6));
    red->OnRepeatTimer();
    Mouse(red->GetWidget(), QEvent::MouseButtonRelease, QPoint(0, 6));
    EXPECT_EQ(c->Colour().GetRed(), 0.0);
    EXPECT_NEAR(c->Colour().GetGreen(), v, 1e-9);
    EXPECT_NEAR(EditOf(c, 0), 0.0, 1e-9);
    const auto n = CompNotifications();
    ASSERT_FALSE(n.empty());
    // Each pair is a notification code and its row. The first and the last message both carry row
    // 0, the row of the slider that was dragged.
    EXPECT_EQ(n.front(), std::make_pair(LPARAM(3), LPARAM(0)));
    EXPECT_EQ(n.back(), std::make_pair(LPARAM(4), LPARAM(0)));
}

TEST_F(ColorSlidersTest, ATypedNumberMovesItsSliderAndTheLabelsFollowTheModel)
{
    CColorSlidersCtrl* c = MakeSliders();
    ASSERT_NE(c, nullptr);
    auto* edit = FaceOf<IKQControl>(c->EditWindow(1), IID_IKQControl);
    VARIANT typed = Var(0.25);
    edit->SetValue(&typed);
    // The test hands the control the edit's change notice itself. The control then takes the
    // number from the edit and passes it on to both the slider and the colour.
    c->OnChildNotify(101, KQCTLN_CHANGED);
    EXPECT_NEAR(SliderOf(c, 1)->Value(), 0.25, 1e-12);
    EXPECT_NEAR(c->Colour().GetGreen(), 0.25, 1e-12);
    // The slider column begins after the labels and the edits.
    EXPECT_GT(c->SliderColumn().left, 14 + 9);
    // The right edge follows from the width of 220 that MakeSliders asks for, so the two numbers
    // must change together.
    EXPECT_EQ(c->SliderColumn().right, 220 - 6);
    EXPECT_FALSE(c->Render().isNull());
}

} // namespace
