/*
 * Checks the arithmetic of two-dimensional points, sizes and boxes with small numbers that can be
 * followed by hand. A box is stored as its lower left corner and its size, with y growing upwards,
 * so edge changes and set operations are checked on those four values.
 */
#include <corbel/geometry2d.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectBox(const CKQBox2d& box, double x, double y, double cx, double cy)
{
    EXPECT_DOUBLE_EQ(box.m.pos.x, x);
    EXPECT_DOUBLE_EQ(box.m.pos.y, y);
    EXPECT_DOUBLE_EQ(box.m.size.cx, cx);
    EXPECT_DOUBLE_EQ(box.m.size.cy, cy);
}

TEST(Geometry2d, BoxFromTwoPointsIsNormalised)
{
    ExpectBox(CKQBox2d(CKQPoint2d(3, 4), CKQPoint2d(1, 1)), 1, 1, 2, 3);
}

TEST(Geometry2d, UnionWithAnEmptyBoxKeepsTheOther)
{
    const CKQBox2d box(1, 2, 3, 4);
    // One zero side makes a box empty, even though its height is 5.
    const CKQBox2d empty(10, 10, 0, 5);
    ExpectBox(box | empty, 1, 2, 3, 4);
    ExpectBox(empty | box, 1, 2, 3, 4);
    ExpectBox(CKQBox2d(0, 0, 1, 1) | CKQBox2d(2, -1, 1, 1), 0, -1, 3, 2);
}

TEST(Geometry2d, IntersectionOfDisjointBoxesIsEmptyButNotClamped)
{
    // The corner is the larger of the two origins, (2, 2), and the far corner the smaller of the
    // two ends, (1, 1), which gives sizes of -1.
    const CKQBox2d cut = CKQBox2d(0, 0, 1, 1) & CKQBox2d(2, 2, 1, 1);
    ExpectBox(cut, 2, 2, -1, -1);
    EXPECT_TRUE(cut.IsEmpty());
    EXPECT_FALSE(cut.IsNotEmpty());
    ExpectBox(CKQBox2d(0, 0, 4, 4) & CKQBox2d(1, 2, 10, 1), 1, 2, 3, 1);
    // An empty operand is a separate case: the result keeps the first box's corner with size zero,
    // where plain subtraction would give -5.
    ExpectBox(CKQBox2d(5, 5, 4, 4) & CKQBox2d(0, 0, 0, 0), 5, 5, 0, 0);
}

TEST(Geometry2d, HitAndOverlapIncludeEdges)
{
    const CKQBox2d box(0, 0, 2, 3);
    EXPECT_TRUE(box.Hit(box.GetUpperRight()));
    EXPECT_FALSE(box.Hit(CKQPoint2d(2.0001, 1)));
    EXPECT_TRUE(box.Overlap(CKQBox2d(2, 0, 1, 1)));
    EXPECT_FALSE(box.Overlap(CKQBox2d(2.5, 0, 1, 1)));
}

TEST(Geometry2d, ComparisonsUseTheTolerance)
{
    EXPECT_TRUE(CKQPoint2d(1, 1) == CKQPoint2d(1 + 1e-8, 1));
    // A difference of 1e-6 counts, while 1e-8 and 5e-8 do not.
    EXPECT_TRUE(CKQPoint2d(1, 1) != CKQPoint2d(1 + 1e-6, 1));
    EXPECT_TRUE(CKQBox2d(0, 0, 1, 1) == CKQBox2d(1e-8, 0, 1, 1));
    EXPECT_TRUE(CKQSize2d(2, 2) == CKQSize2d(2, 2 + 5e-8));
    // Comparisons with NaN are false, so neither test holds; one cannot stand in for the negation
    // of the other.
    const CKQBox2d nan(0, 0, std::nan(""), 1);
    EXPECT_FALSE(nan.IsEmpty());
    EXPECT_FALSE(nan.IsNotEmpty());
}

TEST(Geometry2d, EdgeAndCornerSettersKeepTheOppositeSide)
{
    CKQBox2d box(0, 0, 10, 5);
    box.SetLeft(2);
    ExpectBox(box, 2, 0, 8, 5);
    box.SetBottom(1);
    ExpectBox(box, 2, 1, 8, 4);
    box.SetUpperLeft(CKQPoint2d(0, 7));
    ExpectBox(box, 0, 1, 10, 6);
    // The upper left corner stays at (0, 7), so the width becomes 4 and the height 7 - 3 = 4.
    box.SetLowerRight(CKQPoint2d(4, 3));
    ExpectBox(box, 0, 3, 4, 4);
    box.Translate(1, 1).Extend(CKQSize2d(1, 1));
    ExpectBox(box, 1, 4, 5, 5);
}

TEST(Geometry2d, PointAndSizeArithmetic)
{
    CKQPoint2d p(1, 2);
    p += CKQSize2d(1, 1);
    p -= CKQPoint2d(0.5, 0.5);
    EXPECT_TRUE(p == CKQPoint2d(1.5, 2.5));
    EXPECT_TRUE(-p == CKQPoint2d(-1.5, -2.5));
    EXPECT_TRUE((CKQSize2d(3, 1) & CKQSize2d(2, 4)) == CKQSize2d(2, 1));
    tagKQPOINT2D raw{7, 8};
    // Assigning a raw struct returns the struct on the right, not the point.
    const tagKQPOINT2D& back = (p = raw);
    EXPECT_EQ(&back, &raw);
    EXPECT_EQ(static_cast<tagKQPOINT2D*>(p), &p.m);
}

} // namespace
