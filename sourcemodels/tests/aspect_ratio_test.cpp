/*
 * Checks ratio reduction against a table that includes a near miss (720 x 538 still gives 4:3) and
 * a zero height, which comes back unreduced.
 */
#include <ovt/aspect_ratio.h>

#include <gtest/gtest.h>

namespace {

struct AspectCase {
    double x, y;
    int n, d;
};

TEST(AspectRatioFromWorldSize, NamesTheUsualRatiosAndReducesTheRest)
{
    const AspectCase cases[] = {
        {720, 540, 4, 3},   {720, 538, 4, 3},        {1920, 1080, 16, 9}, {2048, 1556, 512, 389}, {1280, 1024, 5, 4},
        {1024, 1024, 1, 1}, {4096, 1716, 1024, 429}, {1000, 0, 1000, 0},  {720, 486 / 0.9, 4, 3},
    };
    for (const AspectCase& c : cases) {
        // No case expects -1, so an output left unwritten fails.
        int n = -1, d = -1;
        OvtGetAspectRatioFromWorldSize(c.x, c.y, n, d);
        EXPECT_EQ(n, c.n) << c.x << " x " << c.y;
        EXPECT_EQ(d, c.d) << c.x << " x " << c.y;
    }
}

} // namespace
