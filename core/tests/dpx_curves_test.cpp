// Film log curves and their evaluators.
#include <corbel/dpx_curves.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

// Log codes 0..1023 with references 95 and 685 to linear 0..1023.
CLog2LinCurve LogToLin(double softClip, bool clip, double filmGamma = 0.6)
{
    // The arguments run gamma, film gamma, input references, input range, output references,
    // output range, soft clip and clipping. They are plain numbers, so a swapped pair still
    // compiles and shows up only as a wrong curve.
    return CLog2LinCurve(1.0, filmGamma, 95, 685, 0, 1023, 0, 1023, 0, 1023, softClip, clip);
}

TEST(DpxCurves, LogToLinearFollowsTheReferences)
{
    auto curve = LogToLin(0, true);
    EXPECT_NEAR(curve.Evaluate(95), 0.0, 1e-9);
    EXPECT_NEAR(curve.Evaluate(685), 1023.0, 1e-9);
    EXPECT_EQ(curve.Evaluate(10), 0.0);                  // below black, clipped
    EXPECT_LT(curve.Evaluate(400), curve.Evaluate(500)); // rising
    EXPECT_EQ(curve.GetInputMaxLevel(), 1023.0);
}

TEST(DpxCurves, WithoutClippingTheExponentialContinuesBelowBlack)
{
    // Clipping is off and the output range is widened to -1000..2000. A result strictly between
    // -1000 and 0 therefore shows that code 50, under the black reference 95, was computed and not
    // held at a limit.
    auto free = CLog2LinCurve(1.0, 0.6, 95, 685, 0, 1023, 0, 1023, -1000, 2000, 0, false);
    const double below = free.Evaluate(50);
    EXPECT_LT(below, 0.0);
    EXPECT_GT(below, -1000.0);
}

TEST(DpxCurves, ZeroFilmGammaBehavesAsOneHundredth)
{
    auto zero = LogToLin(0, true, 0.0), hundredth = LogToLin(0, true, 0.01);
    EXPECT_EQ(zero.FilmGamma(), 0.01);
    for (double x : {100.0, 300.0, 600.0})
        EXPECT_DOUBLE_EQ(zero.Evaluate(x), hundredth.Evaluate(x));
}

TEST(DpxCurves, LinearToLogInvertsLogToLinear)
{
    auto there = LogToLin(0, true);
    CLin2LogCurve back(1.0, 0.6, 0, 1023, 0, 1023, 95, 685, 0, 1023, 0, true);
    // The sample codes lie between the references 95 and 685. A code below 95 could not come back,
    // because clipping turns it into linear 0, as it does with code 10 above.
    for (double x : {150.0, 300.0, 450.0, 600.0})
        EXPECT_NEAR(back.Evaluate(there.Evaluate(x)), x, 1e-6) << x;
    // Where the linearised value reaches 0 the log side is its minimum.
    CLin2LogCurve free(1.0, 0.6, 0, 1023, -2000, 1023, 95, 685, 0, 1023, 0, false);
    EXPECT_EQ(free.Evaluate(-1500), 0.0);
}

// Counts the curves it makes and keeps no pointer to them, so the caller has the sole pointer to
// each.
struct StubFactory : IDPXCurveFactory {
    int made = 0;
    CDPXCurve* CreateCurve(double gamma, double filmGamma, double inRefBlack, double inRefWhite, double inMin,
                           double inMax, double outRefBlack, double outRefWhite, double outMin, double outMax,
                           double softClip, bool clip) override
    {
        ++made;
        return new CLog2LinCurve(gamma, filmGamma, inRefBlack, inRefWhite, inMin, inMax, outRefBlack, outRefWhite,
                                 outMin, outMax, softClip, clip);
    }
};

TEST(DpxCurves, DpxEvaluatorMapsCodesThroughThePreparedCurve)
{
    StubFactory factory;
    CDPXCurveEvaluator evaluator(factory, 1.0, 0.6, 0.0, 9.3, 67.0, 0.0, 100.0);
    ULONG out = 77;
    // Until Prepare has obtained a curve from the factory, Evaluate fails and leaves the output at
    // its old value, here 77.
    EXPECT_EQ(evaluator.Evaluate(500, 0, 1023, 0, 1023, out, 1), E_POINTER);
    EXPECT_EQ(out, 77u);
    ASSERT_EQ(evaluator.Prepare(0, 0, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(factory.made, 1);
    ASSERT_EQ(evaluator.Evaluate(0, 0, 1023, 0, 1023, out, 1), S_OK);
    EXPECT_EQ(out, 0u);
    ASSERT_EQ(evaluator.Evaluate(1023, 0, 1023, 0, 1023, out, 1), S_OK);
    EXPECT_EQ(out, 1023u);
    // An empty input range maps nothing; a code below the minimum does not wrap.
    EXPECT_EQ(evaluator.Evaluate(5, 5, 5, 0, 1023, out, 1), E_INVALIDARG);
    // Code 2 is 98 below the minimum 100. Taken as an unsigned 32-bit difference, 2 - 100 would be
    // 4294967198 and land at the top of the range instead of at 0.
    ASSERT_EQ(evaluator.Evaluate(2, 100, 1023, 0, 1023, out, 1), S_OK);
    EXPECT_EQ(out, 0u);
    // Copying takes the prepared curve away from the source: the copy evaluates without a Prepare
    // of its own, and the source answers as if it had not been prepared.
    CDPXCurveEvaluator moved(evaluator);
    EXPECT_EQ(evaluator.Evaluate(500, 0, 1023, 0, 1023, out, 1), E_POINTER);
    EXPECT_EQ(moved.Evaluate(500, 0, 1023, 0, 1023, out, 1), S_OK);
}

} // namespace
