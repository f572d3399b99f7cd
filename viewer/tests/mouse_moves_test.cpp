// Damped pointer moves at the short, middle and long distances.
#include <glaver/mouse_moves.h>

#include <gtest/gtest.h>

TEST(ScaledMouseMoves, ShortMovesAreHalvedMiddleOnesRiseAndLongOnesPass)
{
    struct Case {
        double toX, toY;
        double wantX, wantY;
    };
    const Case cases[] = {
        {10, 0, 5, 0},  {30, 0, 550.0 / 27, 0}, {20, 0, 10, 0},  {50, 0, 50, 0},
        {60, 0, 60, 0}, {0, 0, 0, 0},           {0, -12, 0, -6},
    };
    for (const Case& c : cases) {
        const CVWPoint2d got = vwScaleMouseMove(CVWPoint2d(0, 0), CVWPoint2d(c.toX, c.toY));
        EXPECT_NEAR(got.x(), c.wantX, 1e-9) << c.toX << "," << c.toY;
        EXPECT_NEAR(got.y(), c.wantY, 1e-9) << c.toX << "," << c.toY;
    }
    // From elsewhere, along a diagonal: the damping follows the length.
    const CVWPoint2d got = vwScaleMouseMove(CVWPoint2d(100, 100), CVWPoint2d(106, 108));
    EXPECT_NEAR(got.x(), 103, 1e-9);
    EXPECT_NEAR(got.y(), 104, 1e-9);
}
