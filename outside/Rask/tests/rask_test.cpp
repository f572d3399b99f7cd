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
    EXPECT_EQ(shape.GetStreamedSize(), 4u + 16u);
    t.m[3][0] = 10; // a translation in the last row
    RaskShape2f moved({{0, 0}});
    moved.Transform(t);
    EXPECT_FLOAT_EQ(moved.Points()[0].x, 10.0f);
}

} // namespace
