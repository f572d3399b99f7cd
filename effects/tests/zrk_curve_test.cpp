// Data curves: growth, the four interpolation types, extrapolation, clamping
// and table sampling, checked against values worked by hand.
#include "zrk/data_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace zrkcurve_test {
namespace {

// Deleter that gives a curve back through DataCurveFree, so a failed ASSERT that leaves a test
// early still releases it.
struct Free {
    void operator()(DataCurve* c) const { DataCurveFree(c); }
};
using Curve = std::unique_ptr<DataCurve, Free>;

// Builds a curve ready for evaluation. DataCurveCompute has to come last: the exponent, tangents
// and second derivatives are worked out from the points, and later point edits leave them stale
// until it runs again.
Curve make(std::int32_t type, std::vector<std::pair<double, double>> points, bool extrapolate = false)
{
    Curve c(DataCurveCreate());
    DataCurveSetType(c.get(), type);
    DataCurveExtrapolate(c.get(), extrapolate ? 1 : 0);
    for (const auto& [x, y] : points)
        DataCurveAddPointXY(c.get(), x, y);
    DataCurveCompute(c.get());
    return c;
}

TEST(DataCurve, GrowsElevenAtATimeAndCopies)
{
    // A new curve has room for 10 points, and each add returns the new count. The eleventh point
    // finds it full, and capacity goes to 10 + 11 = 21.
    Curve c(DataCurveCreate());
    EXPECT_EQ(c->capacity, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(DataCurveAddPointXY(c.get(), i, i), i + 1);
    EXPECT_EQ(c->capacity, 10);
    EXPECT_EQ(DataCurveAddPointXY(c.get(), 10, 10), 11);
    EXPECT_EQ(c->capacity, 21);
    EXPECT_EQ(c->exponent, kDataCurveNoExponent);

    // Inserting at index 3 pushes the old point 3 (x = 3) to index 4 and leaves index 2 alone; the
    // removal afterwards shifts it back.
    const DataCurvePoint p{2.5, 7.0, 0, 0, 0};
    EXPECT_EQ(DataCurveInsertPoint(c.get(), &p, 3), 12);
    EXPECT_EQ(DataCurveGetPointX(c.get(), 2), 2.0);
    EXPECT_EQ(DataCurveGetPointY(c.get(), 3), 7.0);
    EXPECT_EQ(DataCurveGetPointX(c.get(), 4), 3.0);
    DataCurveRemovePoint(c.get(), 3);
    EXPECT_EQ(DataCurveGetPointCount(c.get()), 11);
    EXPECT_EQ(DataCurveGetPointX(c.get(), 3), 3.0);

    Curve copy(DataCurveClone(c.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->count, 11);
    EXPECT_EQ(DataCurveGetPointY(copy.get(), 10), 10.0);
    EXPECT_TRUE(copy->flags & kDataCurveRecompute);

    // (4.4, 4.4) lies about 0.57 from point 4 and 0.85 from point 5, so the nearer one wins.
    const double near[2] = {4.4, 4.4};
    EXPECT_EQ(DataCurveFindPoint(c.get(), near), 4);
    const double away[2] = {0.0, 1.0}; // exactly 1.0 from (0, 0), further from the rest
    Curve two = make(0, {{0, 0}, {5, 5}});
    EXPECT_EQ(DataCurveFindPoint(two.get(), away), -1);

    // A refused growth keeps the points and says so.
    EXPECT_EQ(DataCurveExtend(c.get(), -5), -1);
    // Capacity and the last point are both read back, since a failed resize could damage either.
    EXPECT_EQ(c->capacity, 21);
    EXPECT_EQ(DataCurveGetPointY(c.get(), 10), 10.0);
}

TEST(DataCurve, ClampsToEndsWithoutExtrapolationForEveryType)
{
    // The middle point must be hit by every type. For the power type, x = 0.5 is halfway and (0.3
    // - 0.1) / (0.9 - 0.1) = 0.25, which gives exponent 2.
    for (std::int32_t type : {0, 1, 2, 3}) {
        Curve c = make(type, {{0.2, 0.1}, {0.5, 0.3}, {0.8, 0.9}});
        EXPECT_DOUBLE_EQ(DataCurveGetValue(c.get(), -1.0), 0.1) << type;
        EXPECT_DOUBLE_EQ(DataCurveGetValue(c.get(), 2.0), 0.9) << type;
        EXPECT_NEAR(DataCurveGetValue(c.get(), 0.5), 0.3, 1e-12) << type;
    }
}

TEST(DataCurve, LinearAndPowerCurves)
{
    // The slope is 2, so the line carries on to 2.0 at x = 1 and to -0.5 at x = -0.25.
    Curve line = make(0, {{0, 0}, {0.5, 1}}, true);
    EXPECT_DOUBLE_EQ(DataCurveGetValue(line.get(), 1.0), 2.0);
    EXPECT_DOUBLE_EQ(DataCurveGetValue(line.get(), -0.25), -0.5);
    // The flag is applied during evaluation: it takes effect with no new compute and cuts the
    // extrapolated 2.0 to 1.0.
    line->flags |= kDataCurveClamp;
    EXPECT_DOUBLE_EQ(DataCurveGetValue(line.get(), 1.0), 1.0);

    // The exponent is ln 0.25 / ln 0.5 = 2, and 0.75 squared is 0.5625.
    Curve power = make(2, {{0, 0}, {0.5, 0.25}, {1, 1}});
    EXPECT_NEAR(power->exponent, 2.0, 1e-12);
    EXPECT_NEAR(DataCurveGetValue(power.get(), 0.75), 0.5625, 1e-12);
    // The extrapolation slopes: (f(0.001) - 0) / 0.001 and (1 - f(0.999)) / 0.001.
    EXPECT_NEAR(power->points[0].tangent_out, 0.001, 1e-9);
    EXPECT_NEAR(power->points[2].tangent_in, 1.999, 1e-9);

    // A middle value of 0 has no logarithm, so no exponent can be derived and the sentinel stays.
    Curve flat = make(2, {{0, 0}, {0.5, 0.0}, {1, 1}});
    EXPECT_EQ(flat->exponent, kDataCurveNoExponent);
    EXPECT_EQ(DataCurveGetValue(flat.get(), 0.5), 0.0);
}

TEST(DataCurve, SplineAndHermiteMatchWorkedValues)
{
    // Natural spline through (0,0), (1,1), (2,0): M1 = 6(-1-1)/(2(1+1)) = -3,
    // so f(0.5) = 0.5 * (1 - (-3)/6 + 0.5 * (0.5 * -3 / 6)) = 0.6875.
    Curve spline = make(1, {{0, 0}, {1, 1}, {2, 0}});
    EXPECT_DOUBLE_EQ(spline->points[1].second_derivative, -3.0);
    EXPECT_DOUBLE_EQ(DataCurveGetValue(spline.get(), 0.5), 0.6875);
    // Hermite through the same points: tangents 1, 0 (w = 0.5, dy sum 0), -1;
    // u = 0.5 on segment 0: 0.5 * 0 + 0.5 * 1 + 0.125 * 1 - 0.125 * 0 = 0.625.
    Curve hermite = make(3, {{0, 0}, {1, 1}, {2, 0}});
    EXPECT_DOUBLE_EQ(DataCurveGetValue(hermite.get(), 0.5), 0.625);
    // Past the end with extrapolation both stay on their last segment.
    Curve farSpline = make(1, {{0, 0}, {1, 1}, {2, 0}}, true);
    EXPECT_TRUE(std::isfinite(DataCurveGetValue(farSpline.get(), 5.0)));
    Curve farHermite = make(3, {{0, 0}, {1, 1}, {2, 0}}, true);
    // u = 2 on segment 1: (16-12+1)*1 + (12-16)*0 + (8-8+2)*0 + (8-4)*(-1) = 1.
    EXPECT_DOUBLE_EQ(DataCurveGetValue(farHermite.get(), 3.0), 1.0);

    // With two points both smooth types fall back to the straight line y = 2x.
    Curve twoSpline = make(1, {{0, 0}, {1, 2}});
    EXPECT_DOUBLE_EQ(DataCurveGetValue(twoSpline.get(), 0.25), 0.5);
    Curve twoHermite = make(3, {{0, 0}, {1, 2}});
    EXPECT_DOUBLE_EQ(DataCurveGetValue(twoHermite.get(), 0.75), 1.5);

    // Without compute the old second derivatives stay.
    DataCurveSetPointY(spline.get(), 1, 2.0);
    EXPECT_DOUBLE_EQ(spline->points[1].second_derivative, -3.0);
    DataCurveCompute(spline.get());
    // With the middle raised to 2, M1 = 6(-2-2)/4 = -6.
    EXPECT_DOUBLE_EQ(spline->points[1].second_derivative, -6.0);
}

TEST(DataCurve, TooFewPointsAndOtherTypesAreDefined)
{
    Curve none = make(0, {});
    EXPECT_EQ(DataCurveGetValue(none.get(), 0.5), 0.0);
    // A single point gives its own y everywhere, even with extrapolation on, because there is no
    // slope to follow.
    Curve one = make(1, {{0.3, 0.7}}, true);
    EXPECT_EQ(DataCurveGetValue(one.get(), 0.0), 0.7);
    EXPECT_EQ(DataCurveGetValue(one.get(), 9.0), 0.7);
    Curve odd = make(7, {{0, 0}, {1, 1}}, true);
    EXPECT_EQ(DataCurveGetValue(odd.get(), 0.5), 0.0);
}

TEST(DataCurve, TablesAndQueries)
{
    // Entry i is f(i / 255) * 255, so the identity gives i. The 0xBEEF fill exposes an entry that
    // was never written.
    Curve identity = make(0, {{0, 0}, {1, 1}});
    std::vector<std::uint16_t> table(256, 0xBEEF);
    DataCurveGenTable(identity.get(), table.data(), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], i);
    table[0] = 9;
    table[1] = 9;
    // One entry leaves no step of i / (count - 1). Entry 0 becomes 0, and the 9 after it shows
    // that nothing is written past the count.
    DataCurveGenTable(identity.get(), table.data(), 1);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 9);
    // A square-root power curve: entry i of 5 is sqrt(i / 4) * 4, rounded.
    Curve root = make(2, {{0, 0}, {0.25, 0.5}, {1, 1}});
    std::uint16_t five[5];
    DataCurveGenTable(root.get(), five, 5);
    // sqrt(0.5) * 4 = 2.83 and sqrt(0.75) * 4 = 3.46 both round to 3.
    EXPECT_EQ(five[1], 2);
    EXPECT_EQ(five[2], 3);
    EXPECT_EQ(five[3], 3);
    // Values beyond the table's range saturate instead of wrapping.
    Curve steep = make(0, {{0, -1}, {1, 100}});
    std::uint16_t two[2];
    DataCurveGenTable(steep.get(), two, 2);
    // -1 becomes 0 instead of wrapping to 65535. 100 is kept although the last index is 1, so the
    // table's size is not the upper limit.
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(two[1], 100);

    EXPECT_TRUE(DataCurveIsLinear(identity.get()));
    EXPECT_FALSE(DataCurveIsLinear(root.get()));
    DataCurveSetConstant(root.get(), 0.5);
    EXPECT_TRUE(DataCurveIsConstant(root.get(), 0.5));
    // An empty curve counts as constant for the value asked. The temporary curve lives until the
    // end of the full expression, so the raw pointer stays valid during the call.
    EXPECT_TRUE(DataCurveIsConstant(make(0, {}).get(), 3.0));
    DataCurveScale(identity.get(), 2.0, 3.0);
    EXPECT_EQ(DataCurveGetPointX(identity.get(), 1), 2.0);
    EXPECT_EQ(DataCurveGetPointY(identity.get(), 1), 3.0);
}

} // namespace
} // namespace zrkcurve_test
