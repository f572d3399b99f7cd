// Two-dimensional vectors and integer boxes.
#include <kestral/bbox2.h>
#include <kestral/vector2.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

// A box is described by offset and size, not by two corners. The checks are not fatal, so one
// wrong box reports each differing value.
void ExpectBox(const qbILBbox2l& b, LONG x, LONG y, LONG w, LONG h)
{
    EXPECT_EQ(b.GetOffsetX(), x);
    EXPECT_EQ(b.GetOffsetY(), y);
    EXPECT_EQ(b.GetSizeX(), w);
    EXPECT_EQ(b.GetSizeY(), h);
}

TEST(Vectors, ArithmeticAndConversions)
{
    qbILVector2l l;
    EXPECT_EQ(l.x, 0);
    // Conversion to integers cuts toward zero and does not round down: -2.9 becomes -2, and -0.5
    // below becomes 0.
    l = qbILVector2d(2.9, -2.9);
    EXPECT_EQ(l == qbILVector2l(2, -2), 1);
    l = qbILVector2f(-0.5f, 7.99f);
    EXPECT_EQ(l == qbILVector2l(0, 7), 1);
    const float scalar = -3.7f;
    // A single number fills both components.
    l = scalar;
    EXPECT_EQ(l == qbILVector2l(-3, -3), 1);

    // The product of two vectors is the dot product, 3 * 2 + 4 * 5 = 26, and it is a float even
    // for integer vectors.
    EXPECT_EQ(qbILVector2l(3, 4) * qbILVector2l(2, 5), 26.0f);
    EXPECT_EQ(qbILVector2d(1, 0).CrossProduct(qbILVector2d(0, 1)), 1);
    EXPECT_EQ(qbILVector2d(0, 1).CrossProduct(qbILVector2d(1, 0)), -1);

    qbILVector2l m(10, 10);
    m += qbILVector2f(1.9f, -1.9f); // each component truncated before adding
    // Cutting first gives 10 - 1 = 9; cutting the sum 8.1 would give 8.
    EXPECT_EQ(m == qbILVector2l(11, 9), 1);
    m -= qbILVector2l(1, 1);
    EXPECT_EQ(m == qbILVector2l(10, 8), 1);
    EXPECT_EQ((-m) == qbILVector2l(-10, -8), 1);

    // Mixing integer and float vectors yields floats, so the fractions survive.
    const qbILVector2f mixed = qbILVector2l(1, 2) + qbILVector2f(0.5f, 0.25f);
    EXPECT_EQ(mixed.x, 1.5f);
    EXPECT_EQ(mixed.y, 2.25f);
    const qbILVector2f scaled = 0.5f * qbILVector2l(3, 4);
    EXPECT_EQ(scaled.x, 1.5f);
    EXPECT_EQ(scaled.y, 2.0f);
    const qbILVector2d d = qbILVector2d(1, 2) + qbILVector2l(3, 4);
    EXPECT_EQ(d.x, 4);
    EXPECT_EQ(d.y, 6);
    EXPECT_EQ(qbILVector2d(1, 2) * qbILVector2d(3, 4), 11);
    EXPECT_EQ(qbILVector2f(1, 2) * qbILVector2f(3, 4), 11.0f);

    qbILVector2f f;
    f = qbILVector2d(0.1, 0.2);
    EXPECT_EQ(f.x, 0.1f);
    f += qbILVector2l(1, 1);
    EXPECT_EQ(f.y, 0.2f + 1.0f);
    f[0] = 9;
    EXPECT_EQ(f.x, 9.0f);
    EXPECT_EQ(f[1], f.y);

    qbILVector2d v(5, 6);
    v = 2.0;
    EXPECT_EQ(v.x, 2);
    EXPECT_EQ(v[1], 2);
    const auto clone = qbILVector2l(7, 8).Clone();
    EXPECT_EQ(*clone == qbILVector2l(7, 8), 1);
}

TEST(Vectors, IntegerConversionsSaturateAndWrapInsteadOfOverflowing)
{
    qbILVector2l l;
    // Values too large for the integer stop at its limit and NaN becomes 0; a plain cast would be
    // undefined behaviour for both.
    l = qbILVector2d(1e300, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(l.x, std::numeric_limits<LONG>::max());
    EXPECT_EQ(l.y, 0);
    l = qbILVector2d(-1e300, -2147483648.0);
    EXPECT_EQ(l.x, std::numeric_limits<LONG>::min());
    EXPECT_EQ(l.y, std::numeric_limits<LONG>::min());
    qbILVector2l big(std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::min());
    // Addition wraps instead: the maximum plus 1 is the minimum. Negating the minimum gives the
    // minimum again, as its positive value does not fit.
    big += qbILVector2l(1, 0);
    EXPECT_EQ(big.x, std::numeric_limits<LONG>::min());
    EXPECT_EQ((-big).y, std::numeric_limits<LONG>::min());
    // Each product is 2^32 and the sum is 2^33, so the multiplication must not be done in 32 bits.
    EXPECT_EQ(qbILVector2l(65536, 65536) * qbILVector2l(65536, 65536), 8589934592.0f);
}

TEST(Boxes, IntersectionAndUnion)
{
    struct Case {
        qbILBbox2l a, b;
        // Expected results as x, y, width and height. The underscores are needed because "and" and
        // "or" are operator words in C++.
        LONG and_[4], or_[4];
    };
    // In the last case the boxes share x from -4 to -2 and y from -5 to -4, hence the size 2 by 1.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}, {0, 0, 15, 10}}, // touching edges do not overlap
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {0, 0, 0, 0}, {0, 0, 25, 25}},
        {{0, 0, 0, 7}, {3, 4, 5, 6}, {0, 0, 0, 0}, {3, 4, 5, 6}}, // a null box
        {{3, 4, 5, 6}, {1, 1, -2, 9}, {0, 0, 0, 0}, {3, 4, 5, 6}},
        {{-5, -5, 3, 3}, {-4, -6, 10, 2}, {-4, -5, 2, 1}, {-5, -6, 11, 4}},
    };
    for (const Case& c : cases) {
        ExpectBox(c.a & c.b, c.and_[0], c.and_[1], c.and_[2], c.and_[3]);
        ExpectBox(c.b & c.a, c.and_[0], c.and_[1], c.and_[2], c.and_[3]);
        ExpectBox(c.a | c.b, c.or_[0], c.or_[1], c.or_[2], c.or_[3]);
        qbILBbox2l x(c.a);
        x &= c.b;
        EXPECT_EQ(x == (c.a & c.b), 1);
        // Reset first, since the intersection above changed x.
        x = c.a;
        x |= c.b;
        EXPECT_EQ(x == (c.a | c.b), 1);
    }
    // A null box united with a null box is the first null box's partner.
    ExpectBox(qbILBbox2l(1, 1, 0, 0) | qbILBbox2l(2, 2, -1, 3), 2, 2, -1, 3);
}

TEST(Boxes, NullnessEqualityAndMoves)
{
    EXPECT_EQ(qbILBbox2l().IsNull(), 1);
    EXPECT_EQ(qbILBbox2l(0, 0, 0, 7).IsNull(), 1);
    EXPECT_EQ(qbILBbox2l(0, 0, 1, 1).IsNull(), 0);
    // Both boxes are null, yet they differ: equality compares the stored numbers, so use IsNull to
    // ask for emptiness.
    EXPECT_EQ(qbILBbox2l(0, 0, 0, 7) == qbILBbox2l(), 0);
    qbILBbox2l b(1, 2, 3, 4);
    b += qbILVector2l(10, 20);
    ExpectBox(b, 11, 22, 3, 4);
    ExpectBox(b - qbILVector2l(1, 2), 10, 20, 3, 4);
    b.SetSize(5, 6);
    b.SetOffset(qbILVector2l(-1, -2));
    ExpectBox(b, -1, -2, 5, 6);
    EXPECT_EQ(b.GetSize() == qbILVector2l(5, 6), 1);
    ExpectBox(*b.Clone(), -1, -2, 5, 6);
    // Boxes at the ends of the 32-bit range.
    const LONG max = std::numeric_limits<LONG>::max();
    // The right edge of both boxes is max + 1, which does not fit a LONG, so edges need wider
    // arithmetic. The overlap runs from max - 5 to that edge, a width of 6.
    ExpectBox(qbILBbox2l(max - 10, 0, 11, 1) & qbILBbox2l(max - 5, 0, 6, 1), max - 5, 0, 6, 1);
}

TEST(Boxes, SplitAroundAnInnerBox)
{
    qbILBbox2l first, second, third, fourth;
    // The first and third pieces lie left and right of the inner box and cover just its rows; the
    // second and fourth take the full width at larger and smaller y.
    vemtSplitBoxes(qbILBbox2l(2, 2, 3, 3), qbILBbox2l(0, 0, 10, 10), first, second, third, fourth);
    ExpectBox(first, 0, 2, 2, 3);
    ExpectBox(second, 0, 5, 10, 5);
    ExpectBox(third, 5, 2, 5, 3);
    ExpectBox(fourth, 0, 0, 10, 2);
    // The four pieces and the inner box tile the outer one.
    long long area = 0;
    for (const qbILBbox2l* p : {&first, &second, &third, &fourth})
        area += static_cast<long long>(p->GetSizeX()) * p->GetSizeY();
    // The pieces add up to 6 + 50 + 15 + 20 = 91, and the inner box has 9.
    EXPECT_EQ(area + 9, 100);

    // With an empty inner box the whole outer box goes to the first output, and the other three
    // are reset to zero.
    vemtSplitBoxes(qbILBbox2l(0, 0, 0, 5), qbILBbox2l(1, 2, 3, 4), first, second, third, fourth);
    ExpectBox(first, 1, 2, 3, 4);
    for (const qbILBbox2l* p : {&second, &third, &fourth})
        ExpectBox(*p, 0, 0, 0, 0);

    // Nothing is clipped: an inner box outside the outer one gives negative sizes.
    vemtSplitBoxes(qbILBbox2l(20, 0, 2, 2), qbILBbox2l(0, 0, 10, 10), first, second, third, fourth);
    // The width runs from the inner right edge to the outer one: 10 - 22 = -12.
    EXPECT_EQ(third.GetSizeX(), -12);

    // An output may be one of the inputs.
    qbILBbox2l outer(0, 0, 10, 10);
    // The inputs must be read before the first output is stored. Otherwise the fourth piece would
    // be built from the new box 0, 2, 2, 3 and lose its width of 10.
    vemtSplitBoxes(qbILBbox2l(2, 2, 3, 3), outer, outer, second, third, fourth);
    ExpectBox(outer, 0, 2, 2, 3);
    ExpectBox(fourth, 0, 0, 10, 2);
}

} // namespace
