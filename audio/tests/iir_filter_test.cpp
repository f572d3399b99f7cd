// The recursive filter section: its design against the closed-form response
// of the peaking filter, its four filtering forms and its copies.
#include "iir_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using sonvar::CAudioIirFilter;

namespace {

// The probes in this file are turned from hertz into radians per sample with this rate, and
// MeasuredGain's 48000 samples are one second only as long as the two agree.
constexpr double kIirRate = 48000.0;

// |H| of the peaking filter (cookbook form) at angular frequency w, from
// the formula itself rather than from the section's coefficients.
double PeakingMagnitude(double db, double octaves, double w0, double w)
{
    // Dividing by 40 gives the square root of the linear gain. At w = w0 the fraction reduces to a
    // / (1 / a), so the centre gain is a * a: for 6 dB, a is 1.4125 and the gain 1.9953.
    const double a = std::pow(10.0, db / 40.0);
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / std::sin(w0));
    // A delay of one sample on the unit circle, so the two polynomials below give the response at
    // w directly.
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = (1.0 + alpha * a) - 2.0 * std::cos(w0) * z1 + (1.0 - alpha * a) * z2;
    const std::complex<double> den = (1.0 + alpha / a) - 2.0 * std::cos(w0) * z1 + (1.0 - alpha / a) * z2;
    return std::abs(num / den);
}

// The steady-state amplitude of a unit sine at `hz` after the section.
double MeasuredGain(CAudioIirFilter& filter, double hz)
{
    // The second half is 24000 samples. The products summed there repeat at twice the probe
    // frequency, so even 125 Hz, with 62.5 periods, adds up 125 whole cycles and leaves no
    // remainder from a partial one.
    const int n = 48000;
    std::vector<float> samples(n);
    for (int i = 0; i < n; ++i)
        samples[i] = static_cast<float>(std::sin(2.0 * M_PI * hz * i / kIirRate));
    // The run starts from whatever history the filter holds, so a second measurement on the same
    // filter needs ResetState first. The samples are overwritten with the output.
    EXPECT_EQ(filter.FilterBiquadInPlace(samples.data(), n), S_OK);
    // The amplitude at `hz` by correlation over the settled half, which
    // holds whole periods of every probe.
    double in = 0.0;
    double quadrature = 0.0;
    for (int i = n / 2; i < n; ++i) {
        in += samples[i] * std::sin(2.0 * M_PI * hz * i / kIirRate);
        quadrature += samples[i] * std::cos(2.0 * M_PI * hz * i / kIirRate);
    }
    // A unit sine correlated with itself sums to 12000 over 24000 samples, and 2 / 24000 brings
    // that to 1. Taking sine and cosine parts together makes the result independent of the phase
    // shift the filter adds.
    return 2.0 / (n / 2) * std::hypot(in, quadrature);
}

double Db(double gain)
{
    return 20.0 * std::log10(gain);
}

} // namespace

// Before any design the direct forms must return their input bit for bit, hence the exact
// comparisons. The second form runs on the same filter without a reset, so the pass-through may
// not depend on what the first call left behind.
TEST(IirFilter, CreationPassesInputInTheDirectForms)
{
    CAudioIirFilter filter;
    ASSERT_EQ(filter.Create(2), S_OK);
    EXPECT_EQ(filter.NumeratorCount(), 3u);
    EXPECT_EQ(filter.DenominatorCount(), 3u);
    const float in[4] = {0.5f, -0.25f, 1.0f, 0.0f};
    float out[4] = {};
    ASSERT_EQ(filter.FilterBiquad(in, out, 4), S_OK);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], in[i]);
    ASSERT_EQ(filter.FilterBiquadDirect2(in, out, 4), S_OK);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], in[i]);
    // The in-place form scales by denominator[0], which is 0 until a design runs.
    float inPlace[4] = {0.5f, -0.25f, 1.0f, 0.0f};
    ASSERT_EQ(filter.FilterBiquadInPlace(inPlace, 4), S_OK);
    for (float v : inPlace)
        EXPECT_EQ(v, 0.0f);
    // For the largest 32-bit order, a count of order + 1 would wrap to 0 in 32 bits. The call has
    // to report a failed allocation instead of succeeding with an empty section.
    EXPECT_EQ(CAudioIirFilter().Create(0xFFFFFFFFu), E_OUTOFMEMORY);
}

TEST(IirFilter, PeakingResponseMatchesTheClosedForm)
{
    struct Case {
        double db;
        double hz;
        double octaves;
    };
    for (const Case& c : {Case{6.0, 1000.0, 1.0}, Case{-12.0, 500.0, 2.0}, Case{3.0, 8000.0, 0.5}}) {
        const double w0 = 2.0 * M_PI * c.hz / kIirRate;
        for (double probe : {c.hz / 4.0, c.hz / 2.0, c.hz, c.hz * 2.0, c.hz * 4.0}) {
            // A probe at or above half the rate would alias: the 8000 Hz case skips 32000 Hz
            // because the limit is 24000 Hz.
            if (probe >= kIirRate / 2.0)
                continue;
            // A new section for each probe, so no measurement inherits the history of the one
            // before.
            CAudioIirFilter filter(2);
            // The design takes the linear amplitude gain, hence db / 20 here, while
            // PeakingMagnitude takes decibels.
            ASSERT_EQ(filter.DesignPeakingEq(c.octaves, std::pow(10.0, c.db / 20.0), w0, 1.0), S_OK);
            const double expected = PeakingMagnitude(c.db, c.octaves, w0, 2.0 * M_PI * probe / kIirRate);
            EXPECT_NEAR(MeasuredGain(filter, probe), expected, 2e-3) << c.db << " dB at " << c.hz << ", probe " << probe;
        }
        EXPECT_NEAR(Db(PeakingMagnitude(c.db, c.octaves, w0, w0)), c.db, 1e-9) << "the centre has the boost";
    }
    // +6 dB at 1 kHz: the centre measures the boost, two octaves away under half a dB.
    const double w0 = 2.0 * M_PI * 1000.0 / kIirRate;
    CAudioIirFilter filter(2);
    ASSERT_EQ(filter.DesignPeakingEq(1.0, std::pow(10.0, 6.0 / 20.0), w0, 1.0), S_OK);
    EXPECT_NEAR(Db(MeasuredGain(filter, 1000.0)), 6.0, 0.1);
    // Clears the 1000 Hz history but keeps the design, so the next probe measures the same
    // response from silence.
    filter.ResetState();
    EXPECT_LT(std::abs(Db(MeasuredGain(filter, 250.0))), 0.5);
    filter.ResetState();
    EXPECT_LT(std::abs(Db(MeasuredGain(filter, 4000.0))), 0.5);
}

// At gain 1 numerator and denominator have equal terms and cancel, leaving the output scale alone:
// 1.0 becomes 0.5 and -0.5 becomes -0.25. Numerator[0] stays 1, so the scale is not folded into
// the numerator, and only indexes 1 and 2 are compared with the denominator.
TEST(IirFilter, UnityGainPassesScaledByTheOutputScale)
{
    CAudioIirFilter filter(2);
    ASSERT_EQ(filter.DesignPeakingEq(1.0, 1.0, 0.3, 0.5), S_OK);
    EXPECT_DOUBLE_EQ(filter.Numerator()[0], 1.0);
    EXPECT_DOUBLE_EQ(filter.Numerator()[1], filter.Denominator()[1]);
    EXPECT_DOUBLE_EQ(filter.Numerator()[2], filter.Denominator()[2]);
    std::vector<float> samples = {1.0f, -0.5f, 0.25f, 0.75f, -1.0f};
    const std::vector<float> original = samples;
    ASSERT_EQ(filter.FilterBiquadInPlace(samples.data(), 5), S_OK);
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_NEAR(samples[i], original[i] * 0.5f, 1e-6);
}

TEST(IirFilter, RefusedDesignsKeepThePreviousCoefficients)
{
    CAudioIirFilter filter(2);
    ASSERT_EQ(filter.DesignPeakingEq(1.0, 2.0, 0.2, 1.0), S_OK);
    // Copies taken before the refused calls; a design that wrote some coefficients before checking
    // its arguments would differ from them.
    const std::vector<double> numerator = filter.Numerator();
    const std::vector<double> denominator = filter.Denominator();
    struct Bad {
        double octaves;
        double gain;
        double w0;
        double scale;
    };
    // The centre must lie strictly between 0 and pi, as the bandwidth formula divides by sin(w0),
    // which vanishes at both ends. Gain and bandwidth must be above zero, and non-finite values
    // are refused too.
    for (const Bad& b : {Bad{1.0, 0.0, 0.2, 1.0}, Bad{0.0, 2.0, 0.2, 1.0}, Bad{-1.0, 2.0, 0.2, 1.0},
                         Bad{1.0, 2.0, 0.0, 1.0}, Bad{1.0, 2.0, M_PI, 1.0}, Bad{1.0, 2.0, 4.0, 1.0},
                         Bad{1.0, 2.0, -0.1, 1.0}, Bad{NAN, 2.0, 0.2, 1.0}, Bad{1.0, INFINITY, 0.2, 1.0},
                         Bad{1.0, 2.0, 0.2, NAN}}) {
        EXPECT_EQ(filter.DesignPeakingEq(b.octaves, b.gain, b.w0, b.scale), E_INVALIDARG)
            << b.octaves << " " << b.gain << " " << b.w0;
        EXPECT_EQ(filter.Numerator(), numerator);
        EXPECT_EQ(filter.Denominator(), denominator);
    }
    EXPECT_EQ(filter.DesignLowShelf(2.0, 0.2), E_NOTIMPL);
    EXPECT_EQ(filter.DesignHighShelf(2.0, 0.2), E_NOTIMPL);
    EXPECT_EQ(filter.Numerator(), numerator);
    // The arguments are valid here, so the order of 3 is what fails, and it gives E_FAIL where bad
    // arguments give E_INVALIDARG.
    EXPECT_EQ(CAudioIirFilter(3).DesignPeakingEq(1.0, 2.0, 0.2, 1.0), E_FAIL);
}

TEST(IirFilter, FormsAgreeAndCheckTheirArguments)
{
    CAudioIirFilter one(2), two(2), general(2);
    ASSERT_EQ(one.DesignPeakingEq(1.5, 3.0, 0.4, 1.0), S_OK);
    // Each form gets its own section with equal coefficients and an untouched history, otherwise
    // the outputs could not be compared sample by sample.
    ASSERT_EQ(two.CopyCoefficients(one), S_OK);
    ASSERT_EQ(general.CopyCoefficients(one), S_OK);
    std::vector<float> in(64);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(std::sin(0.3 * i) + 0.2 * std::cos(1.7 * i));
    std::vector<float> a(64), b(64), c(64), d = in;
    ASSERT_EQ(one.FilterBiquad(in.data(), a.data(), 64), S_OK);
    ASSERT_EQ(two.FilterBiquadDirect2(in.data(), b.data(), 64), S_OK);
    ASSERT_EQ(general.Filter(in.data(), c.data(), 64), S_OK);
    CAudioIirFilter inPlace(2);
    // `one` has already filtered 64 samples. Only its coefficients may come across, because a
    // copied history would shift the first outputs of the in-place run.
    ASSERT_EQ(inPlace.CopyCoefficients(one), S_OK);
    ASSERT_EQ(inPlace.FilterBiquadInPlace(d.data(), 64), S_OK); // output scale 1
    for (int i = 0; i < 64; ++i) {
        EXPECT_NEAR(a[i], b[i], 1e-5) << i;
        EXPECT_NEAR(a[i], c[i], 1e-5) << i;
        EXPECT_NEAR(a[i], d[i], 1e-6) << i;
    }

    float buffer[4] = {};
    // The forms differ on an empty run and on shared buffers: FilterBiquad and the in-place form
    // refuse a count of 0 that FilterBiquadDirect2 accepts, while FilterBiquadDirect2 and Filter
    // refuse the shared buffer that FilterBiquad accepts.
    EXPECT_EQ(one.FilterBiquad(buffer, buffer, 0), E_INVALIDARG);
    EXPECT_EQ(one.FilterBiquadInPlace(buffer, 0), E_INVALIDARG);
    EXPECT_EQ(one.FilterBiquadInPlace(nullptr, 4), E_INVALIDARG);
    EXPECT_EQ(one.FilterBiquad(buffer, buffer, 4), S_OK) << "the same buffer twice is allowed";
    EXPECT_EQ(one.FilterBiquadDirect2(buffer, buffer, 4), E_INVALIDARG);
    EXPECT_EQ(one.FilterBiquadDirect2(buffer, a.data(), 0), S_OK);
    EXPECT_EQ(one.Filter(buffer, buffer, 4), E_INVALIDARG);
    CAudioIirFilter third(3);
    EXPECT_EQ(third.FilterBiquad(buffer, a.data(), 4), E_FAIL);
    EXPECT_EQ(third.FilterBiquadInPlace(buffer, 4), E_FAIL);
}

TEST(IirFilter, StateAndCoefficientCopies)
{
    CAudioIirFilter source(2);
    ASSERT_EQ(source.DesignPeakingEq(1.0, 2.0, 0.3, 1.0), S_OK);
    float samples[8] = {1, 0, 0, 0, 0, 0, 0, 0.5f};
    ASSERT_EQ(source.FilterBiquadInPlace(samples, 8), S_OK);

    CAudioIirFilter lower(1);
    EXPECT_EQ(lower.CopyState(source), E_INVALIDARG) << "the source's order is higher";
    CAudioIirFilter higher(4);
    // The target takes over the source's order, going from 4 to 2, so its history afterwards has
    // the three entries compared below. A target of lower order is refused instead.
    ASSERT_EQ(higher.CopyState(source), S_OK);
    EXPECT_EQ(higher.Order(), 2u);
    for (int k = 0; k <= 2; ++k) {
        EXPECT_EQ(higher.InputHistory()[k], source.InputHistory()[k]);
        EXPECT_EQ(higher.OutputHistory()[k], source.OutputHistory()[k]);
    }
    EXPECT_EQ(lower.CopyCoefficients(source), E_INVALIDARG);
    CAudioIirFilter same(2);
    ASSERT_EQ(same.CopyFrom(source), S_OK);
    EXPECT_EQ(same.Numerator(), source.Numerator());
    EXPECT_EQ(same.OutputHistory(), source.OutputHistory());
    same.ResetState();
    for (double v : same.OutputHistory())
        EXPECT_EQ(v, 0.0);

    const double den[3] = {1.0, 0.1, 0.2};
    const double num[3] = {0.3, 0.4, 0.5};
    // The denominator comes first. A numerator shorter than order + 1 is accepted and its count
    // kept, while four denominator coefficients are too many for order 2.
    ASSERT_EQ(same.SetCoefficients(den, 3, num, 2), S_OK);
    EXPECT_EQ(same.NumeratorCount(), 2u);
    EXPECT_EQ(same.Numerator()[1], 0.4);
    EXPECT_EQ(same.SetCoefficients(den, 4, num, 2), E_INVALIDARG);
}
