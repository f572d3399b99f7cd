/*
 * Checks the arithmetic on points, boxes and transforms held as doubles, through both the free
 * functions and the wrapper classes CVWPoint2d and CVWBox2d. A box is a position and a size, so
 * its far edges are sums, and a negative size can be a legitimate result. Comparisons, emptiness
 * and the conversions to whole pixels share a tolerance of about 1e-7, and many cases sit just
 * inside or outside it. The last test reads position, size and resolution from a real image.
 */
#include <glaver/geometry.h>

#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/com.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// Uses EXPECT rather than ASSERT so that a wrong box reports all of its differing fields, with the
// few units of rounding that EXPECT_DOUBLE_EQ allows.
void ExpectBox(const tagVWBOX2D& b, double x, double y, double cx, double cy)
{
    EXPECT_DOUBLE_EQ(b.pos.x, x);
    EXPECT_DOUBLE_EQ(b.pos.y, y);
    EXPECT_DOUBLE_EQ(b.size.cx, cx);
    EXPECT_DOUBLE_EQ(b.size.cy, cy);
}

TEST(Geometry, PixelConversionsSnapWithinTheTolerance)
{
    struct Case {
        tagVWBOX2D box;
        RECT expected;
    };
    // Left and top round down, right and bottom round up, unless a value is within the tolerance
    // of a whole number. So 1 - 0.5e-7 gives 1, not 0, while 0.5 to 1.5 widens to 0 to 2. A NaN
    // becomes 0.
    const Case cases[] = {
        {{{1 - 0.5e-7, 2}, {3, 4}}, {1, 2, 4, 6}},
        {{{0.5, 0.5}, {1, 1}}, {0, 0, 2, 2}},
        {{{-1.5, 0}, {1, 2 + 0.5e-7}}, {-2, 0, 0, 2}},
        // Coordinates past what a LONG holds (a stored pan far off) end at its limits.
        {{{-5e301, 3e10}, {1, 1}}, {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}},
        {{{std::nan(""), 0}, {1, 1}}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        RECT r;
        vwBox2dToRECT(&c.box, &r);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    const tagVWPOINT2D p{-0.5, 4 - 0.5e-7};
    POINT q;
    // Points round down on both axes: -0.5 gives -1, while 4 - 0.5e-7 snaps to 4.
    vwPoint2dToPOINT(&p, &q);
    EXPECT_EQ(q.x, -1);
    EXPECT_EQ(q.y, 4);

    // Right lies left of left: the width comes back as 1 - 3 = -2 instead of being swapped or
    // clamped.
    const RECT rect{3, 4, 1, 10};
    tagVWBOX2D back;
    vwRECTToBox2d(&rect, &back);
    ExpectBox(back, 3, 4, -2, 6);

    EXPECT_DOUBLE_EQ(vwFloor(2.99999999), 3.0);
    EXPECT_DOUBLE_EQ(vwCeil(3.00000001), 3.0);
    // The fraction is measured from the floor, so it is positive below zero too: -0.5 - (-1) =
    // 0.5.
    EXPECT_DOUBLE_EQ(vwFrac(-0.5), 0.5);
    // Halves round upwards, not away from zero; std::round would give -1.
    EXPECT_DOUBLE_EQ(vwRoundToNearest(-0.5), 0.0);
}

TEST(Geometry, EmptinessAndEqualityUseTheTolerance)
{
    // A width of exactly the tolerance still counts as empty, and one empty dimension is enough
    // whatever the height.
    const tagVWBOX2D thin{{0, 0}, {1e-7, 5}}, negative{{0, 0}, {-3, 5}}, wide{{0, 0}, {2e-7, 5}};
    EXPECT_EQ(vwIsBox2dEmpty(&thin), 1);
    EXPECT_EQ(vwIsBox2dEmpty(&negative), 1);
    EXPECT_EQ(vwIsBox2dEmpty(&wide), 0);
    EXPECT_TRUE(CVWBox2d(thin).IsEmpty());
    EXPECT_FALSE(CVWBox2d(thin).IsNotEmpty());
    EXPECT_TRUE(CVWPoint2d(1, 1) == CVWPoint2d(1 + 5e-8, 1).Record());
    EXPECT_FALSE(CVWPoint2d(1, 1) == CVWPoint2d(1 + 2e-7, 1).Record());
    EXPECT_TRUE(CVWBox2d(0, 0, 1, 1) != CVWBox2d(0, 0, 1, 1 + 2e-7).Record());
}

TEST(Geometry, IntersectionsClampOrKeepNegativeSizes)
{
    // Touching boxes overlap but do not intersect.
    const tagVWBOX2D a{{0, 0}, {10, 10}}, b{{10, 0}, {5, 5}};
    // Starts at values no result has, so a field left unwritten would show.
    tagVWBOX2D out{{-1, -1}, {-1, -1}};
    // The shared edge gives x from 10 to 10: the answer is 0, yet position and height are still
    // written.
    EXPECT_EQ(vwIntersectBox2d(&a, &b, &out), 0);
    ExpectBox(out, 10, 0, 0, 5);
    EXPECT_EQ(CVWBox2d(a).Overlap(b), 1);

    // The output may be an input.
    tagVWBOX2D c{{2, 3}, {10, 10}};
    const tagVWBOX2D d{{5, 1}, {4, 4}};
    // x 2 to 12 meets 5 to 9 and y 3 to 13 meets 1 to 5, giving (5, 3) sized 4 x 2. The inputs
    // must be read before the output is written, as c is both.
    EXPECT_EQ(vwIntersectBox2d(&c, &d, &c), 1);
    ExpectBox(c, 5, 3, 4, 2);

    // An empty input writes a zero size and leaves the position alone.
    tagVWBOX2D kept{{7, 8}, {1, 1}};
    const tagVWBOX2D thin{{0, 0}, {1e-7, 5}};
    EXPECT_EQ(vwIntersectBox2d(&thin, &a, &kept), 0);
    ExpectBox(kept, 7, 8, 0, 0);

    CVWBox2d disjoint(0, 0, 1, 1);
    // The member keeps the negative size: left is max(0, 5) = 5, right is min(1, 6) = 1, so the
    // width is -4. IsEmpty then reports it.
    disjoint.Intersect(CVWBox2d(5, 5, 1, 1).Record());
    ExpectBox(disjoint.Record(), 5, 5, -4, -4);
    EXPECT_TRUE(disjoint.IsEmpty());

    CVWBox2d self(1, 2, 3, 4);
    self &= self.Record();
    ExpectBox(self.Record(), 1, 2, 3, 4);
}

TEST(Geometry, UnionsIgnoreEmptyBoxes)
{
    ExpectBox((CVWBox2d() | CVWBox2d(2, 3, 4, 5).Record()).Record(), 2, 3, 4, 5);
    // A zero width makes the second box empty, so its far position does not stretch the union.
    ExpectBox((CVWBox2d(2, 3, 4, 5) | CVWBox2d(100, 100, 0, 9).Record()).Record(), 2, 3, 4, 5);
    // x spans -1 to 6 and y spans 3 to 14, hence 7 x 11.
    ExpectBox((CVWBox2d(2, 3, 4, 5) | CVWBox2d(-1, 4, 2, 10).Record()).Record(), -1, 3, 7, 11);
}

TEST(Geometry, CornerSettersKeepTheOppositeCornerAndNeverNormalise)
{
    CVWBox2d box(0, 0, 10, 10);
    box.SetLeft(2);
    ExpectBox(box.Record(), 2, 0, 8, 10);
    box.SetRight(4);
    EXPECT_DOUBLE_EQ(box.GetWidth(), 2);

    CVWBox2d corners(1, 1, 4, 4);
    // Upper means the larger y. The lower right corner (5, 1) stays, so the box becomes x 0 to 5,
    // y 1 to 3.
    corners.SetUpperLeft({0, 3});
    ExpectBox(corners.Record(), 0, 1, 5, 2);
    corners.SetLowerRight({6, 0});
    ExpectBox(corners.Record(), 0, 0, 6, 3);
    // The upper right corner (6, 3) stays while left moves to 8, so the width turns into -2.
    corners.SetLowerLeft({8, 1});
    ExpectBox(corners.Record(), 8, 1, -2, 2);
    corners.SetUpperRight({9, 9});
    ExpectBox(corners.Record(), 8, 1, 1, 8);

    // Unlike the setters, building from two points sorts them, so their order does not matter.
    ExpectBox(CVWBox2d(tagVWPOINT2D{5, 5}, tagVWPOINT2D{1, 2}).Record(), 1, 2, 4, 3);
    // A point on the right edge still hits.
    EXPECT_EQ(CVWBox2d(0, 0, 2, 2).Hit({2, 0}), 1);
    EXPECT_EQ(CVWBox2d(0, 0, 2, 2).Hit({2.1, 0}), 0);
}

TEST(Geometry, TransformsMapPointsAndBoxes)
{
    tagVWTRANSFO4 t;
    vwLoadIdentityMatrix(&t);
    tagVWTRANSFO4 negativeZero = t;
    // -0.0 equals 0.0 as a number, so the inequality expected below shows that the matrices are
    // compared by their bits.
    negativeZero.m[12] = -0.0;
    EXPECT_EQ(vwEqualTransfo4(&t, &t), 1);
    EXPECT_EQ(vwEqualTransfo4(&t, &negativeZero), 0);

    // The viewer's y flip: scale (2, -2), translation (0, 100).
    t.m[0] = 2;
    t.m[5] = -2;
    t.m[13] = 100;
    tagVWPOINT2D p{3, 4};
    // x = 3 * 2 = 6 and y = 4 * -2 + 100 = 92, with the point as both input and output.
    vwTransformPoint2d(&p, &t, &p);
    EXPECT_DOUBLE_EQ(p.x, 6);
    EXPECT_DOUBLE_EQ(p.y, 92);

    const tagVWBOX2D box{{0, 0}, {10, 20}};
    tagVWBOX2D mapped;
    // The flip sends y 0 to 100 and y 20 to 60; the result is put in order again, starting at 60
    // with height 40.
    vwTransformBox2d(&box, &t, &mapped);
    ExpectBox(mapped, 0, 60, 20, 40);
    tagVWBOX2D back;
    vwTransformInverseBox2d(&mapped, &t, &back);
    ExpectBox(back, 0, 0, 10, 20);

    tagVWSIZE2D scaling;
    // Scaling is given as magnitudes, so the -2 of the flip reads as 2.
    vwTransfo4ToScaling(&t, &scaling);
    EXPECT_DOUBLE_EQ(scaling.cx, 2);
    EXPECT_DOUBLE_EQ(scaling.cy, 2);

    const tagVWSIZE2D s{2, 3};
    tagVWBOX2D scaled;
    vwScaleBox2d(&box, &s, &scaled);
    ExpectBox(scaled, 0, 0, 20, 60);
}

TEST(Geometry, ImageQueriesReadTheImagePlacement)
{
    tagVWBOX2D box{{1, 1}, {1, 1}};
    vwImageGetUserBox(nullptr, &box);
    ExpectBox(box, 0, 0, 0, 0);
    EXPECT_EQ(vwImageGetSize(nullptr).cx, 0);
    EXPECT_EQ(vwImageGetSize(nullptr).cy, 0);

    platform::ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 36, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    // The aspect is the size in user units, so resolution is 64 / 32 = 2 dots per unit across and
    // 36 / 9 = 4 down.
    image->SetAspect(32, 9);
    image->SetPosition(-4, 2);
    vwImageGetUserBox(image.get(), &box);
    ExpectBox(box, -4, 2, 32, 9);
    tagVWSIZE2D dpu;
    vwImageGetDPU(image.get(), &dpu);
    EXPECT_DOUBLE_EQ(dpu.cx, 2);
    EXPECT_DOUBLE_EQ(dpu.cy, 4);
    EXPECT_EQ(vwImageGetSize(image.get()).cx, 64);
}

} // namespace
