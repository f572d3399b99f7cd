// The colour wheel's regions: adding and refusing, the sizes' limits, the
// hit test's margins, moves, the vectorscope's frame, handle drags and the
// inverted outlines.
#include "colour_test_support.h"

#include <wickel/colour_wheel.h>

#include <cmath>

namespace {

using namespace colour_test;

constexpr float kPiF = 3.14159265f;

// The fixture remembers just the newest window in m_window, so a second MakeWheel in one test
// sends every later face call to the new wheel. A control pointer kept from the first call would
// still mean the old one.
class WheelRegionTest : public ColourTest {
protected:
    // Regions are refused in classic mode, so the default text turns it off. The dynamic_cast
    // gives null when the window holds another kind of control, which is why callers that use the
    // pointer assert it first.
    CColorWheelCtrl* MakeWheel(LPCWSTR text = L";classicmode=0")
    {
        m_window = MakeSized(L"KqColorWheel", text, 220, 200, 61);
        return dynamic_cast<CColorWheelCtrl*>(Control(m_window));
    }
    IKQColorWheelControlRegion* Regions()
    {
        return FaceOf<IKQColorWheelControlRegion>(m_window, IID_IKQColorWheelControlRegion);
    }
    HWND m_window = nullptr;
};

TEST_F(WheelRegionTest, ClassicModeAndBadArgumentsAreRefused)
{
    // An empty text leaves the wheel in classic mode, where even arguments that are valid
    // elsewhere are refused.
    MakeWheel(L"");
    EXPECT_EQ(Regions()->AddRegion(1, KQREGION_SECTOR, 0.5f, 0, 0.1f, 0.2f, 0, TRUE), E_FAIL);
    EXPECT_EQ(Regions()->MoveRegion(1, 0.1f, 0.1f), E_FAIL);
    EXPECT_EQ(Regions()->RemoveRegion(1), E_FAIL);
    MakeWheel();
    // Each row breaks one rule and is otherwise plausible: radial size, angular size, x, y, type,
    // and a type 4 region centred on the wheel's own centre. The first row shows that a radial
    // size of exactly 0.0001 is already too small.
    const struct {
        int type;
        float x, y, rr, w;
    } bad[] = {{4, 0.5f, 0, 0.0001f, 0.2f}, {4, 0.5f, 0, 0.1f, 0.00005f}, {4, 1.2f, 0, 0.1f, 0.2f},
               {2, 0, -1.5f, 0.1f, 0.2f},   {3, 0.5f, 0, 0.1f, 0.2f},     {4, 0, 0, 0.1f, 0.2f}};
    for (const auto& b : bad)
        EXPECT_EQ(Regions()->AddRegion(1, b.type, b.x, b.y, b.rr, b.w, 0, TRUE), E_FAIL) << b.type << " " << b.x;
    // Every add above was refused, so id 1 must still be unknown.
    EXPECT_EQ(Regions()->GetRegion(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_FAIL);
    // For an unknown id, removing and hiding answer S_FALSE because there is nothing to do, while
    // selecting and showing are failures.
    EXPECT_EQ(Regions()->RemoveRegion(9), S_FALSE);
    EXPECT_EQ(Regions()->SelectRegion(9), E_FAIL);
    EXPECT_EQ(Regions()->HideRegion(9), S_FALSE);
    EXPECT_EQ(Regions()->ShowRegion(9), E_FAIL);
}

TEST_F(WheelRegionTest, SizesAreLimitedByTypeAndTheCentre)
{
    CColorWheelCtrl* c = MakeWheel();
    ASSERT_NE(c, nullptr);
    // The centre lies 0.1 from the middle, so a radial size of 0.5 would put the inner edge at
    // -0.4. The add still succeeds, with the size cut.
    ASSERT_EQ(Regions()->AddRegion(1, KQREGION_SECTOR, 0.1f, 0, 0.5f, 0.3f, 0, TRUE), S_OK);
    float rr = 0, w = 0;
    Regions()->GetRegion(1, nullptr, nullptr, nullptr, &rr, &w, nullptr);
    EXPECT_FLOAT_EQ(rr, 0.1f); // the inner edge stops at the centre
    // The answer 1 says the size was adjusted, 0 that it was stored as given. Here 2.0 exceeds a
    // quarter turn (1.571) and is cut to it.
    EXPECT_EQ(Regions()->SetRegionAngularSize(1, 2.0f), 1);
    Regions()->GetRegion(1, nullptr, nullptr, nullptr, nullptr, &w, nullptr);
    EXPECT_FLOAT_EQ(w, kPiF / 2);
    // A much larger size goes to the other end: 4.0 gives the smallest size, not the largest.
    EXPECT_EQ(Regions()->SetRegionAngularSize(1, 4.0f), 1);
    Regions()->GetRegion(1, nullptr, nullptr, nullptr, nullptr, &w, nullptr);
    EXPECT_FLOAT_EQ(w, 0.0001f);
    EXPECT_EQ(Regions()->SetRegionAngularSize(1, 0.3f), 0);
    // An ellipse has both sizes capped at 0.5, below its centre's radius of 0.6, so here the cap
    // does not come from the centre.
    ASSERT_EQ(Regions()->AddRegion(2, KQREGION_ELLIPSE, 0, 0.6f, 0.9f, 0.9f, 0, FALSE), S_OK);
    Regions()->GetRegion(2, nullptr, nullptr, nullptr, &rr, &w, nullptr);
    EXPECT_FLOAT_EQ(rr, 0.5f);
    EXPECT_FLOAT_EQ(w, 0.5f);
    // Turned into a sector its radial size is cut to its radius.
    Regions()->SetRegionRadialSize(2, 0.5f);
    EXPECT_EQ(Regions()->SetRegionType(2, KQREGION_SECTOR, 0), S_OK);
    Regions()->GetRegion(2, nullptr, nullptr, nullptr, &rr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(rr, 0.5f);
}

TEST_F(WheelRegionTest, AddingMakesAVisibleRegionCurrentAndReplacingForgetsIt)
{
    CColorWheelCtrl* c = MakeWheel();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Regions()->AddRegion(5, KQREGION_SECTOR, 0.5f, 0, 0.1f, 0.2f, 0, TRUE), S_OK);
    EXPECT_EQ(c->CurrentRegionId(), 5u);
    // The wheel's colour comes from the centre: red at half saturation.
    EXPECT_NEAR(c->Hue(), 0.0f, 0.01f);
    EXPECT_NEAR(c->Saturation(), 0.5f, 0.02f);
    // Reusing an id replaces the region. The new one is hidden, so the wheel must drop its current
    // region instead of keeping the replaced one.
    ASSERT_EQ(Regions()->AddRegion(5, KQREGION_ELLIPSE, 0, -0.5f, 0.1f, 0.2f, 0, FALSE), S_OK);
    EXPECT_EQ(c->CurrentRegion(), nullptr);
    EXPECT_EQ(Regions()->SelectRegion(5), E_FAIL); // hidden
    Regions()->ShowRegion(5);
    EXPECT_EQ(Regions()->SelectRegion(5), S_OK);
    // Region y grows downward, so the centre (0, -0.5) is above the middle.
    EXPECT_NEAR(c->Hue(), 0.25f, 0.01f); // up on the screen is a quarter turn
    Regions()->HideRegion(5);
    EXPECT_EQ(c->CurrentRegion(), nullptr);
}

TEST_F(WheelRegionTest, TheHitTestKeepsItsMargins)
{
    // Regions can be tested without a window. ComputeHandles runs before the hit tests and again
    // after a change of centre, so that they see current geometry.
    CColorWheelRegion sector(0.5f, 0, 0.1f, 0.2f, KQREGION_SECTOR, 0, TRUE);
    sector.ComputeHandles();
    // The sector spans radii 0.4 to 0.6 and the margin is about 0.02: 0.619 hits, 0.621 misses,
    // and 0.381 hits on the inner side.
    EXPECT_TRUE(sector.HitBody(KQFPOINT{0.5f + 0.1f + 0.019f, 0}));
    EXPECT_FALSE(sector.HitBody(KQFPOINT{0.5f + 0.1f + 0.021f, 0}));
    EXPECT_TRUE(sector.HitBody(KQFPOINT{0.5f - 0.1f - 0.019f, 0}));
    auto at = [](float r, float a) { return KQFPOINT{r * std::cos(a), r * std::sin(a)}; };
    // The angular margin lies between 0.086 and 0.089 radians beyond the edge at 0.2.
    EXPECT_TRUE(sector.HitBody(at(0.5f, 0.2f + 0.086f)));
    EXPECT_FALSE(sector.HitBody(at(0.5f, 0.2f + 0.089f)));
    EXPECT_TRUE(sector.HitBody(at(0.5f, -0.2f - 0.086f))); // across the zero angle
    // A rim sector is hit up to the rim and beyond.
    CColorWheelRegion rim(0.5f, 0, 0.1f, 0.2f, KQREGION_SECTOR, KQREGIONF_RIM, TRUE);
    rim.ComputeHandles();
    EXPECT_TRUE(rim.HitBody(KQFPOINT{1.2f, 0}));
    // It keeps its inner edge when its centre moves outward.
    EXPECT_EQ(rim.SetCentre(0.7f, 0), 0);
    rim.ComputeHandles();
    EXPECT_FLOAT_EQ(rim.m_r0 - rim.m_rr, 0.4f);
}

TEST_F(WheelRegionTest, MovesArePulledOntoTheDiscAndTheScopeKeepsTheGivenFrame)
{
    CColorWheelCtrl* c = MakeWheel();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Regions()->AddRegion(1, KQREGION_ELLIPSE, 0.3f, 0.4f, 0.1f, 0.1f, 0, FALSE), S_OK);
    // A coordinate beyond 1 is refused outright. In contrast, (-0.9, -0.9) has both coordinates in
    // range but a length of 1.27, so it is adjusted and answers 1.
    EXPECT_EQ(Regions()->MoveRegion(1, 1.5f, 0), E_FAIL);
    EXPECT_EQ(Regions()->MoveRegion(1, 0.2f, 0.1f), 0);
    EXPECT_EQ(Regions()->MoveRegion(1, -0.9f, -0.9f), 1); // outside the disc: pulled onto it
    float x = 0, y = 0;
    Regions()->GetRegion(1, nullptr, &x, &y, nullptr, nullptr, nullptr);
    EXPECT_NEAR(std::sqrt(x * x + y * y), 1.0f, 1e-5f);
    // Added in the vectorscope, read back as given; and through a switch of modes.
    FaceOf<IKQColorWheelControl>(m_window, IID_IKQColorWheelControl)->SetMode(4);
    ASSERT_EQ(Regions()->AddRegion(2, KQREGION_SECTOR, 0.3f, -0.4f, 0.1f, 0.2f, 0, FALSE), S_OK);
    Regions()->GetRegion(2, nullptr, &x, &y, nullptr, nullptr, nullptr);
    EXPECT_NEAR(x, 0.3f, 1e-5f);
    EXPECT_NEAR(y, -0.4f, 1e-5f);
    // Stored turned by 110 degrees counter-clockwise on the screen.
    const CColorWheelRegion* stored = c->Region(2);
    // The rotation is a fraction of a turn; it is negated because y grows downward. Turning gives
    // x cos a - y sin a, and y = -0.4 makes the second term positive: about -0.479 in all.
    const float a = -6.2831853f * KQWHEEL_ROTATION;
    EXPECT_NEAR(stored->m_centre.x, 0.3f * std::cos(a) + 0.4f * std::sin(a), 1e-5f);
    FaceOf<IKQColorWheelControl>(m_window, IID_IKQColorWheelControl)->SetMode(0);
    Regions()->GetRegion(2, nullptr, &x, &y, nullptr, nullptr, nullptr);
    EXPECT_NEAR(x, 0.3f, 1e-5f);
    EXPECT_NEAR(y, -0.4f, 1e-5f);
    // Region 1 was placed outside the vectorscope. A trip there and back must leave it on the rim
    // and in the left half.
    FaceOf<IKQColorWheelControl>(m_window, IID_IKQColorWheelControl)->SetMode(4);
    FaceOf<IKQColorWheelControl>(m_window, IID_IKQColorWheelControl)->SetMode(0);
    Regions()->GetRegion(1, nullptr, &x, &y, nullptr, nullptr, nullptr);
    EXPECT_NEAR(std::sqrt(x * x + y * y), 1.0f, 1e-5f);
    EXPECT_LT(x, 0);
}

TEST_F(WheelRegionTest, HandleDragsResizeAndCrossingTheCentreShrinksToTheSmallest)
{
    CColorWheelRegion r(0.5f, 0, 0.1f, 0.2f, KQREGION_SECTOR, 0, TRUE);
    r.ComputeHandles();
    // The pointer is measured along the region's axis: its true distance from the middle is
    // 0.75027, but the sideways 0.02 is ignored and the size is 0.75 - 0.5 = 0.25.
    r.DragRadial(KQFPOINT{0.75f, 0.02f}, false);
    EXPECT_NEAR(r.m_rr, 0.25f, 1e-5f);
    // The inner handle would ask for 0.8, but the size stops at the centre's radius, 0.5.
    r.DragRadial(KQFPOINT{-0.3f, 0}, true); // beyond the wheel centre
    EXPECT_NEAR(r.m_rr, 0.5f, 1e-5f);
    r.DragAngular(KQFPOINT{0.5f * std::cos(0.4f), 0.5f * std::sin(0.4f)}, true);
    EXPECT_NEAR(r.m_w, 0.4f, 1e-4f);
    // This handle belongs to the positive side. At -0.1 it gives the smallest size, not 0.1 by
    // absolute value.
    r.DragAngular(KQFPOINT{0.5f * std::cos(-0.1f), 0.5f * std::sin(-0.1f)}, true); // past the centre angle
    EXPECT_FLOAT_EQ(r.m_w, 0.0001f);
    // The other handle measures toward negative angles, so -0.3 is a valid size of 0.3 and also
    // undoes the collapse.
    r.DragAngular(KQFPOINT{0.5f * std::cos(-0.3f), 0.5f * std::sin(-0.3f)}, false);
    EXPECT_NEAR(r.m_w, 0.3f, 1e-4f);
}

TEST_F(WheelRegionTest, RegionsAreDrawnAsInvertedOutlinesWithHandles)
{
    CColorWheelCtrl* c = MakeWheel(L";classicmode=0;alwaysbright=1;slidervisible=0");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Regions()->AddRegion(1, KQREGION_SECTOR, 0.5f, 0, 0.2f, 0.3f, 0, TRUE), S_OK);
    // Render gives the whole control with its outlines, AreaImage the bare wheel. Adding the
    // area's left and top maps one onto the other, so pixels can be compared directly.
    const QImage shown = c->Render();
    const QImage& area = c->AreaImage();
    const RECT a = c->AreaRect();
    const int n = c->Radius();
    // The outer arc at radius 0.7 N on the x axis, and the centre's square.
    const int ox = n + static_cast<int>(std::floor(0.7f * n + 0.5f));
    // The mask drops the alpha byte, which the complement would flip as well.
    EXPECT_EQ(shown.pixel(a.left + ox, a.top + n) & 0xFFFFFF, ~area.pixel(ox, n) & 0xFFFFFF);
    const int cx = n + static_cast<int>(std::floor(0.5f * n + 0.5f));
    EXPECT_EQ(shown.pixel(a.left + cx - 2, a.top + n - 2) & 0xFFFFFF, ~area.pixel(cx - 2, n - 2) & 0xFFFFFF);
    // Away from the outlines the image shows through.
    EXPECT_EQ(shown.pixel(a.left + n - n / 2, a.top + n) & 0xFFFFFF, area.pixel(n - n / 2, n) & 0xFFFFFF);
}

} // namespace
