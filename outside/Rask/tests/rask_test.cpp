/*
 * Exercises the 4x4 transform, which multiplies points as row vectors, by mapping shapes, points
 * and extents through it and back through its inverse.
 */
#include <rask/rask.h>

#include <gtest/gtest.h>

namespace {

TEST(Rask, ScaleTransformsShapePoints)
{
    RaskTransfo4 t;
    EXPECT_TRUE(t.IsIdentity());
    t.Scale(2.0, 0.5, 1.0);
    EXPECT_FALSE(t.IsIdentity());
    RaskShape2f shape({{1, 2}, {-3, 4}});
    shape.Transform(t);
    EXPECT_FLOAT_EQ(shape.Points()[0].x, 2.0f);
    EXPECT_FLOAT_EQ(shape.Points()[1].y, 2.0f);
    // A 4-byte count plus two points of two floats: 4 + 16.
    EXPECT_EQ(shape.GetStreamedSize(), 4u + 16u);
    t.m[3][0] = 10; // a translation in the last row
    // The origin is unaffected by the scale still in t, so only the translation shows.
    RaskShape2f moved({{0, 0}});
    moved.Transform(t);
    EXPECT_FLOAT_EQ(moved.Points()[0].x, 10.0f);
}

TEST(Rask, TransformFromValuesInvertsAndMapsExtents)
{
    // x' = 2x + 10, y' = -3y + 100, with a shear term x' += 0.5y.
    const double values[16] = {2, 0, 0, 0, 0.5, -3, 0, 0, 0, 0, 1, 0, 10, 100, 0, 1};
    const RaskTransfo4 t(values);
    double back[16];
    t.GetMatrix(back);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back[i], values[i]) << i;

    // (4, 2) maps to (19, 94), and the inverse must bring it back.
    RaskPoint2 p(4, 2);
    t.MapInPlace(p);
    EXPECT_DOUBLE_EQ(p.x, 2 * 4 + 0.5 * 2 + 10);
    EXPECT_DOUBLE_EQ(p.y, -3 * 2 + 100);

    RaskTransfo4 inverse;
    ASSERT_EQ(t.Inverse(inverse), S_OK);
    inverse.MapInPlace(p);
    EXPECT_NEAR(p.x, 4, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    RaskTransfo4 product = t;
    product.PostMultiply(inverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product.m[r][c], r == c ? 1.0 : 0.0, 1e-12);

    // The mapped extent bounds all four corners: the shear widens it.
    const RaskExtent2 mapped = t.Map(RaskExtent2(0, 0, 10, 20));
    EXPECT_DOUBLE_EQ(mapped.MinX(), 10);
    EXPECT_DOUBLE_EQ(mapped.MaxX(), 20 + 10 + 10);
    EXPECT_DOUBLE_EQ(mapped.MinY(), 40);
    // The negative y factor swaps the ends: y = 0 gives 100 and y = 20 gives 40.
    EXPECT_DOUBLE_EQ(mapped.MaxY(), 100);
    EXPECT_TRUE(t.Map(RaskExtent2()).IsEmpty());

    RaskTransfo4 flat;
    // A zero factor leaves no inverse. The output starts at 7 to show that failure does not write
    // to it.
    flat.Scale(1, 0, 1);
    RaskTransfo4 untouched;
    untouched.Scale(7, 7, 7);
    EXPECT_EQ(flat.Inverse(untouched), E_FAIL);
    EXPECT_EQ(untouched.m[0][0], 7.0);
}

} // namespace
