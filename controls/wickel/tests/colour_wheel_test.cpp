// The colour wheel: its five images read back as pixels, the octants'
// symmetry, the marker, the layout's button sizes, the slider and the
// faces' refusals.
#include "colour_test_support.h"

#include <wickel/colour_models.h>
#include <wickel/colour_wheel.h>
#include <wickel/gradient_slider.h>

#include <cmath>

namespace {

using namespace colour_test;

// Hues and the scope's rotation are fractions of a turn; multiplying by this gives radians.
constexpr double kTau = 6.283185307179586;

// As the window is held in m_window, Face() speaks to the wheel made last.
class ColorWheelTest : public ColourTest {
protected:
    CColorWheelCtrl* MakeWheel(LPCWSTR text, int w = 120, int h = 100)
    {
        m_window = MakeSized(L"KqColorWheel", text, w, h, 51);
        return dynamic_cast<CColorWheelCtrl*>(Control(m_window));
    }
    IKQColorWheelControl* Face() { return FaceOf<IKQColorWheelControl>(m_window, IID_IKQColorWheelControl); }
    HWND m_window = nullptr;
};

TEST_F(ColorWheelTest, TheStandardWheelHasRedAtZeroDegreesAndMirroredOctants)
{
    // With alwaysbright the wheel is drawn at full brightness whatever the current colour, so the
    // expected pixels below use a V of 1.
    CColorWheelCtrl* c = MakeWheel(L";alwaysbright=1");
    ASSERT_NE(c, nullptr);
    const int n = c->Radius();
    ASSERT_GE(n, 10);
    const QImage& image = c->AreaImage();
    // The odd width gives one exact centre pixel at (n, n), with the rim at 0 and 2n.
    ASSERT_EQ(image.width(), 2 * n + 1);
    // Right of the centre: red, written last by the mirrored octant (0.9972222);
    // straight up: a quarter turn, written last by the octant that adds 0.25.
    EXPECT_EQ(image.pixel(2 * n, n) & 0xFFFFFF, HsvToPixel(0.9972222f, 1, 1));
    // The hue is one degree short of a full turn, yet its red channel is still full.
    EXPECT_EQ(qRed(image.pixel(2 * n, n)), 255);
    EXPECT_EQ(image.pixel(n, 0) & 0xFFFFFF, HsvToPixel(0.25f, 1, 1));
    EXPECT_EQ(image.pixel(n, n) & 0xFFFFFF, 0xFFFFFFu); // the centre is white
    // The diagonal up and right is written twice and keeps the mirrored hue.
    const int i = n / 2;
    const float r = static_cast<float>(std::sqrt(2.0 * i * i) / n);
    // Both octants meet on the diagonal with hues 0.1222222 and 0.125, and the later write wins.
    // The check after this one proves that the two hues give different pixels, so this one can
    // tell which was kept.
    EXPECT_EQ(image.pixel(n + i, n - i) & 0xFFFFFF, HsvToPixel(0.2472222f - 0.125f, r, 1));
    EXPECT_NE(HsvToPixel(0.2472222f - 0.125f, r, 1), HsvToPixel(0.125f, r, 1));
    // Every octant entry lands where the table says.
    const auto& table = c->Octants();
    // The table holds the triangle 0 <= row <= column <= n, row by row: n = 10 gives 12 * 11 / 2 =
    // 66 entries.
    EXPECT_EQ(table.size(), static_cast<std::size_t>((n + 2) * (n + 1) / 2));
    std::size_t e = 0;
    for (int row = 0; row <= n; ++row)
        for (int column = row; column <= n; ++column, ++e) {
            // Each entry holds saturation first and hue second; entries with a hue of -1 are not
            // compared. The index advances in the loop header, so skipped entries keep it in step
            // with row and column.
            if (table[e].second == -1.0f || row == column || row == 0)
                continue; // the axes and the diagonals are written twice
            ASSERT_EQ(image.pixel(n + column, n - row) & 0xFFFFFF, HsvToPixel(table[e].second, table[e].first, 1))
                << row << "," << column;
            // This is the point opposite through the centre, hence the half turn added to the hue.
            ASSERT_EQ(image.pixel(n - column, n + row) & 0xFFFFFF, HsvToPixel(table[e].second + 0.5f, table[e].first, 1));
        }
    // Outside the disc: the background colour.
    const COLORREF back = KQCtlGetBackgroundColor();
    // COLORREF keeps red in its low byte and QRgb in its high one, so the channels are taken apart
    // instead of comparing the raw numbers.
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
}

TEST_F(ColorWheelTest, BrightnessShadesTheWheelThroughTheProductTable)
{
    CColorWheelCtrl* c = MakeWheel(L"");
    ASSERT_NE(c, nullptr);
    const int n = c->Radius();
    const DWORD full = HsvToPixel(0.9972222f, 1, 1);
    // Each channel is multiplied by k and divided by 255 in integers, rounding down. The factor is
    // cut too: 0.9 * 255 = 229.5 becomes 229, and 0.5 gives 127.
    auto shaded = [full](int k) {
        return static_cast<QRgb>((((full >> 16) & 0xFF) * k / 255) << 16 | (((full >> 8) & 0xFF) * k / 255) << 8 |
                                 ((full & 0xFF) * k / 255));
    };
    EXPECT_EQ(c->AreaImage().pixel(2 * n, n) & 0xFFFFFF, shaded(229)); // V 0.9
    const double hsv[3] = {0.0, 1.0, 0.5};
    Face()->SetHSV(hsv);
    EXPECT_EQ(c->RepaintLevel(), 1);
    // Reading the image between the two changes brings it up to date, so the level checked next
    // belongs to the hue change alone.
    EXPECT_EQ(c->AreaImage().pixel(2 * n, n) & 0xFFFFFF, shaded(127));
    // A hue change only moves the marker.
    const double other[3] = {0.5, 1.0, 0.5};
    Face()->SetHSV(other);
    EXPECT_EQ(c->RepaintLevel(), 0);
    // The marker is an offset from the centre: half a turn from red at full saturation is the left
    // end of the rim.
    EXPECT_EQ(c->Marker().x, -n);
    EXPECT_EQ(c->Marker().y, 0);
}

TEST_F(ColorWheelTest, TheVectorscopeDrawsItsGraticuleWithRedAt110Degrees)
{
    CColorWheelCtrl* c = MakeWheel(L";type=4", 220, 200);
    ASSERT_NE(c, nullptr);
    const int n = c->Radius();
    const QImage image = c->AreaImage();
    EXPECT_EQ(QColor(image.pixel(n, n)), QColor(102, 68, 110)); // the centre pixel
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(33, 33, 33));   // the corners are dark
    // The label "R" sits at 0.75 N and 110 degrees.
    const double a = KQWHEEL_ROTATION * kTau;
    // Adding 0.5 before floor rounds to the nearest pixel, also for negative values. For y the
    // sine is subtracted because rows grow downward.
    const int lx = static_cast<int>(std::floor(n + 0.75 * n * std::cos(a) + 0.5));
    const int ly = static_cast<int>(std::floor(n - 0.75 * n * std::sin(a) + 0.5));
    // The exact shape of the letter depends on the font, so the test counts pixels of the label's
    // colour in a 13 by 13 box and asks for just a few.
    int labelled = 0;
    for (int y = ly - 6; y <= ly + 6; ++y)
        for (int x = lx - 6; x <= lx + 6; ++x)
            labelled += QColor(image.pixel(x, y)) == QColor(142, 95, 153);
    EXPECT_GT(labelled, 3);
    // Red is a point at 110 degrees; colours never reshade the scope.
    Face()->SetColor(0x0000FF);
    EXPECT_EQ(c->RepaintLevel(), 0);
    EXPECT_EQ(c->Marker().x, static_cast<LONG>(std::floor(n * std::cos(a) + 0.5)));
    EXPECT_EQ(c->Marker().y, static_cast<LONG>(std::floor(-n * std::sin(a) + 0.5)));
    // A click at 110 degrees picks red.
    const RECT area = c->AreaRect();
    c->PointToColour(POINT{area.left + n + c->Marker().x, area.top + n + c->Marker().y});
    // Red may come back just below a full turn, such as 0.998, so hues above one half are folded
    // to negative before the comparison.
    EXPECT_NEAR(c->Hue() > 0.5f ? c->Hue() - 1.0f : c->Hue(), 0.0f, 0.01f);
}

TEST_F(ColorWheelTest, ThePlanesOfTheCube)
{
    CColorWheelCtrl* c = MakeWheel(L";type=1");
    ASSERT_NE(c, nullptr);
    Face()->SetColor(0x00FF00); // hue a third
    // A copy, not a reference, so the pixels stay as they are when a later mode redraws the
    // wheel's image.
    const QImage one = c->AreaImage();
    const int w = one.width();
    // In mode 1 the hue is fixed, saturation runs right and brightness runs up. Positions are
    // divided by w, not w - 1, so the bottom row has a brightness of 1/w and not 0.
    EXPECT_EQ(one.pixel(w / 2, 0) & 0xFFFFFF, HsvToPixel(1.0f / 3, static_cast<float>(w / 2) / w, 1));
    EXPECT_EQ(one.pixel(0, w - 1) & 0xFFFFFF, HsvToPixel(1.0f / 3, 0, 1 - static_cast<float>(w - 1) / w));
    Face()->SetMode(2);
    Face()->SetColor(0x80FF80);
    const QImage two = c->AreaImage();
    // In mode 2 the saturation is fixed, about 0.498 for this pale green, while hue runs right and
    // brightness runs up.
    EXPECT_EQ(two.pixel(3, 4) & 0xFFFFFF, HsvToPixel(3.0f / w, c->Saturation(), 1 - 4.0f / w));
    Face()->SetMode(3);
    const QImage three = c->AreaImage();
    // Mode 3 has hue across and saturation up. Its pixels are computed at full brightness and then
    // scaled by k / 255, as on the wheel.
    const int k = static_cast<int>(255 * c->Brightness());
    const DWORD base = HsvToPixel(10.0f / w, static_cast<float>(w - 5) / w, 1);
    EXPECT_EQ(qRed(three.pixel(10, 5)), static_cast<int>(((base >> 16) & 0xFF) * k / 255));
    // Point to colour in the planes: x then y up.
    const RECT area = c->AreaRect();
    // A RECT's bottom is exclusive, so the last row is one above it. The lower left corner must
    // give exactly zero for both components.
    c->PointToColour(POINT{area.left, area.bottom - 1});
    EXPECT_EQ(c->Hue(), 0.0f);
    EXPECT_EQ(c->Saturation(), 0.0f);
    int mode = -1;
    Face()->GetMode(&mode);
    EXPECT_EQ(mode, 3);
}

TEST_F(ColorWheelTest, TheFacesClampAndRefuseNullPointers)
{
    CColorWheelCtrl* c = MakeWheel(L"");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Face()->GetColor(nullptr), E_INVALIDARG);
    EXPECT_EQ(Face()->GetHSV(nullptr), E_INVALIDARG);
    EXPECT_EQ(Face()->GetHSVFloat(nullptr), E_INVALIDARG);
    EXPECT_EQ(Face()->SetHSV(nullptr), E_INVALIDARG);
    EXPECT_EQ(Face()->SetHSVFloat(nullptr), E_INVALIDARG);
    // Unlike the getters above, GetMode accepts a null pointer.
    EXPECT_EQ(Face()->GetMode(nullptr), S_OK);
    const double wild[3] = {1.5, -1.0, 0.5};
    Face()->SetHSV(wild);
    double back[3] = {0, 0, 0};
    Face()->GetHSV(back);
    // The hue is clamped and not wrapped: 1.5 becomes 1.0, not 0.5 or 0.
    EXPECT_EQ(back[0], 1.0);
    EXPECT_EQ(back[1], 0.0);
    EXPECT_EQ(back[2], 0.5);
    Face()->SetColor(0x0000FF);
    COLORREF colour = 0;
    Face()->GetColor(&colour);
    EXPECT_EQ(colour, 0x0000FFu);
    // The wheel has no VARIANT value: GetValue leaves it as it is.
    VARIANT v = Var(7);
    Face()->GetValue(&v);
    EXPECT_EQ(v.dblVal, 7.0);
}

TEST_F(ColorWheelTest, ButtonSizesFollowTheRoomAndClassicModeMakesAllFive)
{
    CColorWheelCtrl* left = MakeWheel(L";modebuttonsvisibles=1;modebuttonslocation=1", 300, 200);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->ButtonSize().cx, 24); // min(300 - 64, 200) < 249
    EXPECT_EQ(left->ButtonSize().cy, 26);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(left->ButtonWindow(i), nullptr);
    // The frame starts one pixel after the 24 pixel wide buttons.
    EXPECT_EQ(left->FrameRect().left, 25);
    // Without a location the buttons go below. The 18 pixel slider leaves 300 - 18 = 282 across,
    // and the smaller figure, 250, decides for the large buttons.
    CColorWheelCtrl* bottom = MakeWheel(L";modebuttonsvisibles=1", 300, 300);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->ButtonSize().cx, 45); // min(282, 250) >= 229
    EXPECT_EQ(bottom->ButtonSize().cy, 49);
    EXPECT_EQ(bottom->SliderRect().right - bottom->SliderRect().left, 18);
    CColorWheelCtrl* modern = MakeWheel(L";classicmode=0;modebuttonsvisibles=1", 300, 300);
    ASSERT_NE(modern, nullptr);
    EXPECT_NE(modern->ButtonWindow(1), nullptr);
    // Outside classic mode there are fewer buttons, so code that walks all five indexes has to
    // expect null here.
    EXPECT_EQ(modern->ButtonWindow(2), nullptr);
    // A mode button's command sets the mode through the property.
    KQCtlSendMessage(modern->GetCtlWindow(), KQ_WM_COMMAND, 102, 0);
    EXPECT_EQ(modern->Mode(), 4);
    bool settings = false;
    // Other notifications may come with the change, so the whole list is searched instead of its
    // last entry.
    for (LPARAM code : NotifyCodes())
        settings |= code == KQCTLN_SETTINGSCHANGED;
    EXPECT_TRUE(settings);
}

TEST_F(ColorWheelTest, TheSliderShowsTheMissingComponentAndDrivesIt)
{
    CColorWheelCtrl* c = MakeWheel(L"");
    ASSERT_NE(c, nullptr);
    auto* slider = dynamic_cast<CGradientSlider*>(Control(c->SliderWindow()));
    ASSERT_NE(slider, nullptr);
    EXPECT_NEAR(slider->Value(), 0.9, 1e-6);
    (void)c->AreaImage();
    VARIANT half = Var(0.5);
    FaceOf<IKQGradientSlider>(c->SliderWindow(), IID_IKQGradientSlider)->SetValue(&half);
    // The slider's value is set through its own face, then the wheel's handler is called directly
    // to take it over as brightness.
    c->OnSliderChanged();
    EXPECT_FLOAT_EQ(c->Brightness(), 0.5f);
    EXPECT_EQ(c->RepaintLevel(), 1);
    Face()->SetMode(1);
    // The mode 1 plane already covers saturation and brightness, so the slider switches to hue. A
    // colour set on the wheel must then move the slider as well.
    EXPECT_EQ(slider->GradientType(), KQGRADIENT_HUE);
    Face()->SetColor(0x00FF00);
    EXPECT_NEAR(slider->Value(), 1.0 / 3, 1e-6);
}

TEST_F(ColorWheelTest, AOnePixelControlDrawsAndTakesNothing)
{
    CColorWheelCtrl* c = MakeWheel(L";slidervisible=0", 1, 1);
    ASSERT_NE(c, nullptr);
    // A radius below 1 leaves no disc, so drawing and hit testing must cope without dividing by
    // it.
    EXPECT_LT(c->Radius(), 1);
    EXPECT_FALSE(c->Render().isNull());
    Mouse(c->GetWidget(), QEvent::MouseButtonPress, QPoint(0, 0));
    EXPECT_FALSE(c->IsDragging());
    const double hsv[3] = {0.3, 0.3, 0.3};
    // Setting a colour still succeeds at this size. The empty list after it shows that neither the
    // press nor the call sent a notification.
    EXPECT_EQ(Face()->SetHSV(hsv), S_OK);
    EXPECT_TRUE(NotifyCodes().empty());
}

} // namespace
