/*
 * Pins down a time value that stores seconds together with a format and a rate in ticks per
 * second. Table-driven tests check the rate and flags of each listed format, comparisons and the
 * choice of a format from a sample rate, and the other tests cover construction, assignment,
 * arithmetic, rounding and integer conversion. The common thread is that doubles count units of
 * the time's own format while time objects contribute seconds, and that the left operand's format
 * decides how two times compare. Exact equality is used where the last bit matters, and a few
 * units of rounding error are allowed elsewhere. The tables are constant, so the tests do not
 * depend on their order.
 */
#include <kestral/time_value.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The fractional rates are spelled out as literals, because computing them as 30 / 1.001 and the
// like can land on a neighbouring double and break the exact comparisons below.
constexpr double kNtsc = 29.97002997002997;
constexpr double kFilm = 23.976023976023978;
constexpr double kHd5994 = 59.94005994005994;
constexpr double kBits2397 = 2397.6023976023976;

// Lets the tables hold formats as plain integers, including numbers such as -1 and 1000, which are
// expected to act as one tick per second.
tagKQTIMEFORMAT F(int value)
{
    return static_cast<tagKQTIMEFORMAT>(value);
}

TEST(TimeRates, FractionalRatesAreTheNearestDoubles)
{
    // The table rates must be these doubles exactly; the naive 30 / 1.001 is
    // one unit in the last place off.
    EXPECT_EQ(CKQTime(KQTF_SMPTE_NTSC_DF, 0.0).GetTicksPerSecond(), kNtsc);
    EXPECT_EQ(CKQTime(KQTF_HD_2397_P, 0.0).GetTicksPerSecond(), kFilm);
    EXPECT_EQ(CKQTime(KQTF_HD_5994_P_DF, 0.0).GetTicksPerSecond(), kHd5994);
    EXPECT_EQ(CKQTime(KQTF_SMPTE_2397_BPS_DF, 0.0).GetTicksPerSecond(), kBits2397);
    // The naive quotients are one step too high: nextafter towards a larger number gives the next
    // double above the constant. A tolerant comparison would hide this, so the rates are tested
    // with EXPECT_EQ.
    EXPECT_EQ(30 / 1.001, std::nextafter(kNtsc, 100.0));
    EXPECT_EQ(60 / 1.001, std::nextafter(kHd5994, 100.0));
    EXPECT_EQ(2400 / 1.001, std::nextafter(kBits2397, 1e6));
}

// One format number with the answers expected for it: ticks per second, fields per frame, and
// whether it is drop frame and media based.
struct FormatRow {
    int format;
    double rate;
    int fields;
    bool drop;
    bool media;
};

// The format table; 11, 12 and 31 carry the explicit rate given (here 1234).
const FormatRow kFormatTable[] = {
    {0, 141120000, 1, false, false}, {1, 1, 1, false, false},       {2, 1000, 1, false, false},
    {3, 1920, 1, false, false},      {4, 2000, 1, false, false},    {5, kBits2397, 1, false, false},
    {6, kBits2397, 1, false, false}, {7, 24, 1, false, true},       {8, 25, 2, false, true},
    {9, kNtsc, 2, true, true},       {10, kNtsc, 2, false, true},   {11, 1234, 1, false, true},
    {12, 1234, 1, false, true},      {13, kFilm, 1, false, true},   {14, kFilm, 2, false, true},
    {15, 24, 2, false, true},        {16, 25, 1, false, true},      {17, kNtsc, 1, false, true},
    {18, kNtsc, 1, true, true},      {19, 30, 2, false, true},      {20, 30, 1, false, true},
    {21, 48, 2, false, true},        {22, 48, 1, false, true},      {23, 50, 2, false, true},
    {24, 50, 1, false, true},        {25, kHd5994, 2, false, true}, {26, kHd5994, 1, false, true},
    {27, kHd5994, 1, true, true},    {28, kHd5994, 2, true, true},  {29, 60, 2, false, true},
    {30, 60, 1, false, true},        {31, 1234, 1, false, true},    {32, kFilm, 1, true, true},
    {33, kFilm, 1, true, true},      {34, 1, 1, false, false},      {-1, 1, 1, false, false},
    {1000, 1, 1, false, false},
};

TEST(TimeFormats, TableGivesRateFieldsDropAndMedia)
{
    for (const FormatRow& row : kFormatTable) {
        SCOPED_TRACE(row.format);
        // The rate 1234 is passed for each row, so formats with a fixed rate also prove that they
        // ignore it. Only rows 11, 12 and 31 are expected to report it.
        const CKQTime t(F(row.format), 3.0, 1234.0);
        EXPECT_EQ(t.GetTicksPerSecond(), row.rate);
        EXPECT_EQ(t.GetFieldsPerFrame(), row.fields);
        EXPECT_EQ(t.IsDropFrame(), row.drop);
        EXPECT_EQ(IsDropFrameFormat(F(row.format)), row.drop);
        EXPECT_EQ(IsMediaBasedTimeFormat(F(row.format)), row.media);
        // Three units of the format, back and forth.
        EXPECT_DOUBLE_EQ(static_cast<double>(t), 3.0);
        EXPECT_EQ(static_cast<LONG>(t), 3);

        // Rounding lands on whole units of the format.
        const CKQTime a(F(row.format), 3.2, 1234.0);
        // 3.2 and 3.4 both round to unit 3 and 3.6 rounds to 4, so a and b share a unit and c is
        // on the next one. The comparisons further down rely on this.
        const CKQTime b(F(row.format), 3.4, 1234.0);
        const CKQTime c(F(row.format), 3.6, 1234.0);
        const CKQTime n(F(row.format), -2.5, 1234.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(a.Floor()), 3.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(a.Ceil()), 4.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(a.Round()), 3.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(c.Round()), 4.0);
        // Halves go away from zero, so -2.5 becomes -3 here and in the cast to LONG.
        EXPECT_DOUBLE_EQ(static_cast<double>(n.Round()), -3.0);
        EXPECT_EQ(static_cast<LONG>(n), -3);
        EXPECT_EQ(a.Round().GetFormat(), F(row.format));
        EXPECT_EQ(a.GetTimeAndRound(F(row.format), 1234.0), 3.0);

        // Comparison: whole units everywhere but in seconds, which carry 1e-9 s.
        if (row.format == KQTF_SECONDS) {
            // In seconds, 3.2 and 3.4 are far more than 1e-9 apart, so they are not merged into
            // one unit.
            EXPECT_FALSE(a == b);
            EXPECT_TRUE(a < b);
        } else {
            EXPECT_TRUE(a == b);
            EXPECT_FALSE(a < b);
            EXPECT_TRUE(a <= b);
            EXPECT_TRUE(b < c);
            EXPECT_TRUE(c > b);
            EXPECT_TRUE(c >= b);
        }
    }
}

TEST(TimeFormats, ConversionUsesTheExactOperationsOfEachFormat)
{
    // The expected value uses the same multiplication by 0.001, since dividing by 1000 may differ
    // in the last bit.
    EXPECT_EQ(CKQTime(KQTF_MILLISECONDS, 7.0).GetSeconds(), 7.0 * 0.001);
    EXPECT_EQ(CKQTime(KQTF_COMMON_TICKS, 141120000.0 * 3).GetSeconds(), 3.0);
    EXPECT_EQ(CKQTime(KQTF_SMPTE_NTSC_DF, 30.0).GetSeconds(), 30.0 / kNtsc);
    EXPECT_EQ(CKQTime(KQTF_AUDIO_SAMPLES, 72000.0, 48000.0).GetSeconds(), 1.5);
    // A number outside the format table counts whole seconds, so 5.5 units are 5.5 s.
    EXPECT_EQ(CKQTime(F(77), 5.5).GetSeconds(), 5.5);
    // Changing the format keeps the seconds; nothing is lost until rounding.
    const CKQTime frames(KQTF_SMPTE_PAL_25, 10.0);
    const CKQTime samples(KQTF_AUDIO_SAMPLES, frames, 48000.0);
    // 10 frames at 25 per second are 0.4 s, and 0.4 s at 48000 per second are 19200 samples.
    EXPECT_EQ(samples.GetSeconds(), 0.4);
    EXPECT_EQ(samples.GetFormat(), KQTF_AUDIO_SAMPLES);
    EXPECT_DOUBLE_EQ(frames.GetTime(KQTF_AUDIO_SAMPLES, 48000.0), 19200.0);
    EXPECT_DOUBLE_EQ(CKQTime(0.5).GetTime(KQTF_SMPTE_NTSC_NDF), 0.5 * kNtsc);
    // 0.5 s is about 14.985 NTSC frames, which rounds to 15.
    EXPECT_EQ(CKQTime(0.5).GetTimeAndRound(KQTF_SMPTE_NTSC_NDF), 15.0);
    EXPECT_EQ(CKQTime(-0.5).GetTimeAndRound(KQTF_SMPTE_FILM_24), -12.0);
    // This is about -12.49999992 frames, just short of the half, so it stays at -12 instead of
    // going to -13.
    EXPECT_EQ(CKQTime(-0.52083333).GetTimeAndRound(KQTF_SMPTE_FILM_24), -12.0);
}

TEST(TimeFormats, ToSecondsCountsUnitsOfTheTimesOwnFormat)
{
    // A frame count becomes a duration in the time's own format; the time's
    // own value plays no part.
    EXPECT_EQ(CKQTime(KQTF_SMPTE_PAL_25, 3.0).toSeconds(50.0), 2.0);
    EXPECT_EQ(CKQTime(KQTF_SMPTE_NTSC_DF, 0.0).toSeconds(30.0), 30.0 / kNtsc);
    EXPECT_EQ(CKQTime(KQTF_COMMON_TICKS, 0.0).toSeconds(141120000.0 / 2), 0.5);
    EXPECT_EQ(CKQTime(KQTF_MILLISECONDS, 0.0).toSeconds(250.0), 0.25);
    // A format without a fixed rate uses the one given at construction: 24000 / 48000 = 0.5 s.
    EXPECT_EQ(CKQTime(KQTF_AUDIO_SAMPLES, 0.0, 48000.0).toSeconds(24000.0), 0.5);
    EXPECT_EQ(CKQTime(KQTF_SMPTE_FILM_24, 0.0).toSeconds(-12.0), -0.5);
}

TEST(TimeFormats, RateRuleAppliesToEveryConstructor)
{
    // The fixed rate wins before the units are converted, so one unit is 1 / 25 = 0.04 s and not 1
    // / 99 s.
    EXPECT_EQ(CKQTime(KQTF_SMPTE_PAL_25, 1.0, 99.0).GetTicksPerSecond(), 25.0);
    EXPECT_EQ(CKQTime(KQTF_SMPTE_PAL_25, 1.0, 99.0).GetSeconds(), 0.04);
    // The first field of a record is already in seconds, so 2.0 stays 2.0 s. Only the rate is
    // corrected, from 77 to 25.
    const tagKQTIME pal{2.0, 77.0, KQTF_SMPTE_PAL_25};
    const CKQTime fromPal(pal);
    EXPECT_EQ(fromPal.ticksPerSecond, 25.0);
    EXPECT_EQ(fromPal.GetSeconds(), 2.0);
    const tagKQTIME samples{2.0, 44100.0, KQTF_AUDIO_SAMPLES};
    EXPECT_EQ(CKQTime(samples).GetTicksPerSecond(), 44100.0);

    CKQTime t(3.0);
    // The seconds stay and the unit count follows: 3.0 s at 12 per second are 36 units.
    t.SetFormat(KQTF_VIDEO_FRAMES, 12.0);
    EXPECT_EQ(t.GetSeconds(), 3.0);
    EXPECT_EQ(static_cast<double>(t), 36.0);
    // Only the format is taken from the record; its 2.0 s does not replace the 3.0 s already held.
    t.SetFormat(pal);
    EXPECT_EQ(t.GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ(t.ticksPerSecond, 25.0);
    EXPECT_EQ(t.GetSeconds(), 3.0);
}

TEST(TimeFormats, SetTicksPerSecondMakesUserUnitsExceptSamplesAndFrames)
{
    CKQTime ntsc(KQTF_SMPTE_NTSC_DF, 1.0);
    // A format with a fixed rate cannot hold another one, so the time becomes user units. Samples
    // and video frames carry their rate as data and keep their format below.
    ntsc.SetTicksPerSecond(25.0);
    EXPECT_EQ(ntsc.GetFormat(), KQTF_USER_UNITS);
    EXPECT_EQ(ntsc.GetTicksPerSecond(), 25.0);
    CKQTime samples(KQTF_AUDIO_SAMPLES, 1.0, 48000.0);
    samples.SetTicksPerSecond(44100.0);
    EXPECT_EQ(samples.GetFormat(), KQTF_AUDIO_SAMPLES);
    EXPECT_EQ(samples.GetTicksPerSecond(), 44100.0);
    CKQTime frames(KQTF_VIDEO_FRAMES, 1.0, 10.0);
    frames.SetTicksPerSecond(12.0);
    EXPECT_EQ(frames.GetFormat(), KQTF_VIDEO_FRAMES);
}

TEST(TimeConstants, ValuesAndDefinedness)
{
    EXPECT_EQ(CKQTime::Zero.GetSeconds(), 0.0);
    EXPECT_EQ(CKQTime::Second.GetSeconds(), 1.0);
    EXPECT_EQ(CKQTime::Minute.GetSeconds(), 60.0);
    EXPECT_EQ(CKQTime::Hour.GetSeconds(), 3600.0);
    EXPECT_EQ(CKQTime::Day.GetSeconds(), 86400.0);
    EXPECT_EQ(CKQTime::HugePositive.GetSeconds(), 3.4028234663852886e38);
    EXPECT_EQ(CKQTime::HugeNegative.GetSeconds(), -3.4028234663852886e38);
    // NaN does not equal itself, so this needs isnan and not an equality check.
    EXPECT_TRUE(std::isnan(CKQTime::Undefined.GetSeconds()));
    EXPECT_EQ(CKQTime::Epsilon, 1e-9);
    for (const CKQTime* c : {&CKQTime::Zero, &CKQTime::Day, &CKQTime::HugePositive, &CKQTime::Undefined}) {
        EXPECT_EQ(c->GetFormat(), KQTF_SECONDS);
        EXPECT_EQ(c->ticksPerSecond, 1.0);
    }
    // The huge values are finite and thus defined, which lets them serve as ordinary bounds in
    // comparisons.
    EXPECT_FALSE(CKQTime::HugePositive.IsUndefined());
    EXPECT_TRUE(CKQTime::Undefined.IsUndefined());
    // Despite the name, infinity counts as undefined too, which the comparison table also relies
    // on.
    EXPECT_TRUE(CKQTime::IsNAN(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(CKQTime::IsNAN(1.0));
    EXPECT_TRUE(CKQTime::HugeNegative < CKQTime::HugePositive);
}

TEST(TimeAssignment, CopiesSecondsOnlyWhileCopyTakesEverything)
{
    CKQTime ntsc(KQTF_SMPTE_NTSC_DF, 0.0);
    // Assignment keeps the target's format and takes the seconds, so a variable can be refilled
    // without losing its units. Code that needs the source's format has to call Copy.
    ntsc = CKQTime(2.0);
    EXPECT_EQ(ntsc.GetFormat(), KQTF_SMPTE_NTSC_DF);
    EXPECT_EQ(ntsc.GetSeconds(), 2.0);
    EXPECT_EQ(static_cast<LONG>(ntsc), 60); // 59.94 frames, rounded
    EXPECT_EQ(static_cast<long long>(ntsc), 60);

    const tagKQTIME record{4.0, 48000.0, KQTF_AUDIO_SAMPLES};
    ntsc = record;
    EXPECT_EQ(ntsc.GetFormat(), KQTF_SMPTE_NTSC_DF);
    EXPECT_EQ(ntsc.GetSeconds(), 4.0);
    ntsc.Copy(record);
    EXPECT_EQ(ntsc.GetFormat(), KQTF_AUDIO_SAMPLES);
    EXPECT_EQ(ntsc.GetTicksPerSecond(), 48000.0);

    CKQTime pal(KQTF_SMPTE_PAL_25, 0.0);
    pal = 50.0; // units of its own format
    EXPECT_EQ(pal.GetSeconds(), 2.0);
    // Copy construction takes the format as well, unlike assignment, because a new object has no
    // format of its own to keep.
    const CKQTime copy(pal);
    EXPECT_EQ(copy.GetFormat(), KQTF_SMPTE_PAL_25);

    // The record view is the value itself.
    tagKQTIME* view = pal;
    // Writing through the pointer changes the time itself; the value is in seconds, not in units
    // of the format.
    view->seconds = 1.0;
    EXPECT_EQ(pal.GetSeconds(), 1.0);
    // The conversion to double* gives the address of the stored seconds, while the conversion to
    // double gives units.
    double* secs = pal;
    EXPECT_EQ(secs, &pal.seconds);
}

TEST(TimeArithmetic, DoublesCountUnitsOfTheTimeFormat)
{
    // 10 frames are 0.4 s. Adding 5.0 means 5 more frames, so 15 / 25 = 0.6 s, while adding
    // CKQTime(1.0) adds a full second and gives 1.4 s.
    const CKQTime pal(KQTF_SMPTE_PAL_25, 10.0);
    EXPECT_DOUBLE_EQ((pal + 5.0).GetSeconds(), 0.6);
    EXPECT_DOUBLE_EQ((5.0 + pal).GetSeconds(), 0.6);
    EXPECT_EQ((pal + CKQTime(1.0)).GetSeconds(), 1.4);
    EXPECT_EQ((pal + CKQTime(1.0)).GetFormat(), KQTF_SMPTE_PAL_25);
    // With two times, the left operand supplies the format of the result, so swapping them changes
    // the format but not the seconds.
    EXPECT_EQ((CKQTime(1.0) + pal).GetFormat(), KQTF_SECONDS);
    EXPECT_DOUBLE_EQ((pal - 5.0).GetSeconds(), 0.2);
    // A double on the left still counts units of the time's format: (50 - 10) / 25 = 1.6 s.
    EXPECT_DOUBLE_EQ((50.0 - pal).GetSeconds(), 1.6);
    EXPECT_EQ((50.0 - pal).GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ((-pal).GetSeconds(), -0.4);
    EXPECT_EQ((pal * 2.5).GetSeconds(), 1.0);
    EXPECT_EQ((2.5 * pal).GetFormat(), KQTF_SMPTE_PAL_25);
    // Division gives a plain number. Two times divide by seconds, 0.4 / 0.1 = 4, while a double
    // divides units, 10 / 4 = 2.5 and 20 / 10 = 2.
    EXPECT_EQ(pal / CKQTime(0.1), 4.0);
    EXPECT_EQ(pal / 4.0, 2.5);
    EXPECT_EQ(20.0 / pal, 2.0);

    CKQTime t(KQTF_SMPTE_PAL_25, 10.0);
    // 10 + 15 frames make 25, which is exactly 1.0 s.
    t += 15.0;
    EXPECT_EQ(t.GetSeconds(), 1.0);
    t -= CKQTime(0.5);
    EXPECT_EQ(t.GetSeconds(), 0.5);
    t *= 4.0;
    EXPECT_EQ(t.GetSeconds(), 2.0);
}

TEST(TimeArithmetic, IncrementStepsOneUnit)
{
    CKQTime samples(KQTF_AUDIO_SAMPLES, 0.0, 48000.0);
    // The postfix form returns the value from before the step, and the variable itself moves on by
    // 1 / 48000 s.
    const CKQTime before = samples++;
    EXPECT_EQ(before.GetSeconds(), 0.0);
    EXPECT_EQ(samples.GetSeconds(), 1.0 / 48000.0);
    ++samples;
    EXPECT_EQ(static_cast<long long>(samples), 2);
    CKQTime ms(KQTF_MILLISECONDS, 5.0);
    const CKQTime old = ms--;
    EXPECT_EQ(static_cast<LONG>(old), 5);
    EXPECT_EQ(static_cast<LONG>(ms), 4);
    --ms;
    EXPECT_EQ(static_cast<LONG>(ms), 3);
    CKQTime ntsc(KQTF_SMPTE_NTSC_DF, 0.0);
    ++ntsc;
    // One step is one frame at the exact fractional rate, not at 29.97 or 30.
    EXPECT_EQ(ntsc.GetSeconds(), 1.0 / kNtsc);
}

TEST(TimeConversion, IntegerCountsRoundHalfAwayAndFlagOverflow)
{
    EXPECT_EQ(static_cast<LONG>(CKQTime(KQTF_MILLISECONDS, 2.5)), 3);
    EXPECT_EQ(static_cast<LONG>(CKQTime(KQTF_MILLISECONDS, -2.5)), -3);
    EXPECT_EQ(static_cast<LONG>(CKQTime(KQTF_MILLISECONDS, -2.4)), -2);
    // This count is too large for LONG but fits in long long, so it comes through exactly.
    EXPECT_EQ(static_cast<long long>(CKQTime(KQTF_COMMON_TICKS, 1e15)), 1000000000000000LL);
    // The smallest integer marks a count that cannot be given, whether the time is undefined or
    // too large. Callers have to test for it before using the number.
    EXPECT_EQ(static_cast<LONG>(CKQTime::Undefined), std::numeric_limits<LONG>::min());
    // A day is 86400 * 141120000, about 1.2e13 ticks, far beyond a 32-bit LONG. The marker is the
    // minimum even though the overflow is positive.
    EXPECT_EQ(static_cast<LONG>(CKQTime(KQTF_COMMON_TICKS, CKQTime::Day)), std::numeric_limits<LONG>::min());
    EXPECT_EQ(static_cast<long long>(CKQTime::HugePositive), std::numeric_limits<long long>::min());
    EXPECT_EQ(static_cast<double>(CKQTime(KQTF_SMPTE_FILM_24, CKQTime(0.5))), 12.0);
}

// The left operand is converted to the row's format, the right one stays in seconds, and five
// flags give the expected result of each comparison. The flag for != is not listed, as it is
// checked as the opposite of eq.
struct CompareRow {
    int format;
    double a;  // seconds of the left operand
    double b;  // seconds of the right operand (format 1)
    bool eq, lt, gt, le, ge;
};

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

const CompareRow kCompareTable[] = {
    // Frame formats compare the nearest frames: 1.0 s and 1.01 s are frame 30.
    {9, 1.0, 1.01, true, false, false, true, true},
    {9, 1.0, 1.05, false, true, false, true, false},
    {9, 1.05, 1.0, false, false, true, false, true},
    {8, 0.02, 0.0, false, false, true, false, true}, // half a frame rounds away from zero
    {8, 0.0199, 0.0, true, false, false, true, true},
    {8, -0.02, 0.0, false, true, false, true, false},
    // Seconds carry a 1e-9 tolerance.
    {1, 1.0, 1.0000000005, true, false, false, true, true},
    {1, 1.0, 1.01, false, true, false, true, false},
    {1, 1.0, 1.000000002, false, true, false, true, false},
    {1, 1.000000002, 1.0, false, false, true, false, true},
    // Undefined: equal to undefined only; never less or greater.
    {1, kNotANumber, kNotANumber, true, false, false, true, true},
    {1, kNotANumber, 0.0, false, false, false, false, false},
    {9, 0.0, kNotANumber, false, false, false, false, false},
    {1, std::numeric_limits<double>::infinity(), kNotANumber, true, false, false, true, true},
    // The huge markers are ordinary times.
    {1, 3.4028234663852886e38, 3.4028234663852886e38, true, false, false, true, true},
    {9, -3.4028234663852886e38, 0.0, false, true, false, true, false},
};

TEST(TimeComparison, FollowsTheLeftOperandsFormat)
{
    for (const CompareRow& row : kCompareTable) {
        SCOPED_TRACE(testing::Message() << "format " << row.format << " a " << row.a << " b " << row.b);
        // Wrapping the number in CKQTime marks it as seconds; passed as a bare double it would
        // count units of the format.
        const CKQTime a(F(row.format), CKQTime(row.a));
        const CKQTime b(row.b);
        EXPECT_EQ(a == b, row.eq);
        EXPECT_EQ(a != b, !row.eq);
        EXPECT_EQ(a < b, row.lt);
        EXPECT_EQ(a > b, row.gt);
        EXPECT_EQ(a <= b, row.le);
        EXPECT_EQ(a >= b, row.ge);
        // Against a double counting units of the left format.
        const double units = std::isfinite(row.b) ? CKQTime(F(row.format), CKQTime(row.b)).operator double() : row.b;
        // Here b is expressed in units of a's format, for example 1.01 s as about 30.27 frames,
        // and has to give the same answers as the time did. Values that are not finite are passed
        // on unchanged.
        EXPECT_EQ(a == units, row.eq);
        EXPECT_EQ(a < units, row.lt);
        EXPECT_EQ(a > units, row.gt);
        EXPECT_EQ(a <= units, row.le);
        EXPECT_EQ(a >= units, row.ge);
        // A double on the left mirrors the member comparison.
        EXPECT_EQ(units > a, row.lt);
        EXPECT_EQ(units < a, row.gt);
        EXPECT_EQ(units >= a, row.le);
        EXPECT_EQ(units <= a, row.ge);
        EXPECT_EQ(units == a, row.eq);
    }
}

TEST(TimeComparison, LeftFormatDecides)
{
    const CKQTime frame30(KQTF_SMPTE_NTSC_DF, CKQTime(1.0));
    const CKQTime seconds(1.01);
    // Equality is not symmetric across formats. From the frame side both are frame 30, while from
    // the seconds side they are 0.01 s apart and differ. Sorting or searching mixed formats
    // therefore depends on the operand order.
    EXPECT_TRUE(frame30 == seconds);
    EXPECT_FALSE(seconds == frame30);
    EXPECT_TRUE(seconds > frame30);
    // The double is rounded to a whole frame as well: 3.4 becomes 3 and is equal, 3.5 becomes 4
    // and is greater.
    EXPECT_TRUE(CKQTime(KQTF_SMPTE_PAL_25, 3.0) == 3.4);
    EXPECT_TRUE(CKQTime(KQTF_SMPTE_PAL_25, 3.0) < 3.5);
    // A default-constructed time is a defined value, so it does not match Undefined.
    EXPECT_FALSE(CKQTime() == CKQTime::Undefined);
    EXPECT_TRUE(CKQTime::Undefined == CKQTime::Undefined);
    EXPECT_TRUE(CKQTime::Undefined <= CKQTime::Undefined);
    EXPECT_FALSE(CKQTime::Undefined < CKQTime::Zero);
    EXPECT_FALSE(CKQTime::Undefined > CKQTime::Zero);
}

TEST(TimeRounding, FloorCeilRoundOnWholeUnits)
{
    // The length of one NTSC frame in seconds, used to place times just beside a frame boundary.
    const double frame = 1001.0 / 30000.0;
    // Floor and Ceil snap values within 1e-9 of zero to exactly zero.
    EXPECT_EQ(CKQTime(-0.0000000005).Floor().GetSeconds(), 0.0);
    // Since -0.0 equals 0.0, the check above cannot see the sign, so it is tested separately.
    EXPECT_FALSE(std::signbit(CKQTime(-0.0000000005).Floor().GetSeconds()));
    EXPECT_EQ(CKQTime(0.0000000005).Ceil().GetSeconds(), 0.0);
    // A hair below a frame boundary through floating error still floors to it.
    const CKQTime nearFrame1(KQTF_SMPTE_NTSC_DF, CKQTime(frame - 1e-12));
    // The time is 1e-12 s short of frame 1. A plain floor would drop to frame 0 and lose a whole
    // frame through rounding noise alone.
    const CKQTime floored = nearFrame1.Floor();
    EXPECT_EQ(floored.GetFormat(), KQTF_SMPTE_NTSC_DF);
    EXPECT_DOUBLE_EQ(floored.GetSeconds(), frame);
    EXPECT_EQ(static_cast<LONG>(floored), 1);
    EXPECT_DOUBLE_EQ(CKQTime(KQTF_SMPTE_NTSC_DF, CKQTime(frame + 1e-12)).Ceil().GetSeconds(), frame);
    // Plain cases, in frames of 25 per second.
    struct Row {
        // An input in frames with the whole frame expected from each kind of rounding. The
        // negative rows matter most: Floor goes down, Ceil goes up, and Round sends -2.5 to -3.
        double units, floor, ceil, round;
    };
    const Row rows[] = {
        {2.3, 2, 3, 2}, {2.5, 2, 3, 3}, {-2.3, -3, -2, -2}, {-2.5, -3, -2, -3}, {4.0, 4, 4, 4}, {-0.6, -1, 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.units);
        const CKQTime t(KQTF_SMPTE_PAL_25, r.units);
        EXPECT_DOUBLE_EQ(static_cast<double>(t.Floor()), r.floor);
        EXPECT_DOUBLE_EQ(static_cast<double>(t.Ceil()), r.ceil);
        EXPECT_DOUBLE_EQ(static_cast<double>(t.Round()), r.round);
        EXPECT_EQ(t.Round().GetFormat(), KQTF_SMPTE_PAL_25);
    }
    // Undefined stays undefined; exact zero stays (negative) zero for Round.
    EXPECT_TRUE(CKQTime::Undefined.Floor().IsUndefined());
    EXPECT_TRUE(CKQTime::Undefined.Ceil().IsUndefined());
    EXPECT_TRUE(CKQTime::Undefined.Round().IsUndefined());
    EXPECT_TRUE(std::signbit(CKQTime(-0.0).Round().GetSeconds()));
    // Seconds round to whole seconds.
    EXPECT_EQ(CKQTime(2.5).Round().GetSeconds(), 3.0);
    // The value is 5e-10 s below 3, inside the 1e-9 tolerance, so it floors to 3 and not to 2.
    EXPECT_EQ(CKQTime(2.9999999995).Floor().GetSeconds(), 3.0);
    EXPECT_EQ(CKQTime(KQTF_AUDIO_SAMPLES, 10.4, 48000.0).Round().GetSeconds(), 10.0 / 48000.0);
}

TEST(TimeHelpers, SecondsEqualityIgnoresFormats)
{
    const CKQTime ntsc(KQTF_SMPTE_NTSC_DF, CKQTime(1.0));
    EXPECT_TRUE(IsKQTimeSecondsEqual(ntsc, CKQTime(1.0000000009)));
    // The == operator would call these equal, because both round to frame 30. The helper compares
    // seconds only, so 0.01 s is a difference.
    EXPECT_FALSE(IsKQTimeSecondsEqual(ntsc, CKQTime(1.01)));
    // Two undefined times are not equal here, although == treats them as equal. The two checks are
    // not interchangeable.
    EXPECT_FALSE(IsKQTimeSecondsEqual(CKQTime::Undefined, CKQTime::Undefined));
}

// An input rate with its drop and progressive flags, and the expected result code and format. The
// format is -1 in error rows, where it is not used.
struct RateRow {
    double rate;
    int drop, progressive;
    HRESULT hr;
    int format;
};

// Nominal rates such as 29.97 select the fractional formats, and so does the exact kNtsc. Among
// the named rates, only 29.97 and 59.94 have drop-frame formats, so the flag is an error for the
// rest. For other rates the flag is ignored: 12.5 with drop set still succeeds. The limits sit at
// 8000, which already means samples, and at 192000, which is still accepted.
const RateRow kRateTable[] = {
    {23.976, 0, 1, S_OK, 13}, {23.976, 0, 0, S_OK, 14}, {23.976, 1, 1, KQ_E_NODROPFRAMEFORMAT, -1},
    {24, 0, 1, S_OK, 7},      {24, 0, 0, S_OK, 15},     {24, 1, 0, KQ_E_NODROPFRAMEFORMAT, -1},
    {25, 0, 1, S_OK, 16},     {25, 0, 0, S_OK, 8},      {25, 1, 1, KQ_E_NODROPFRAMEFORMAT, -1},
    {29.97, 0, 1, S_OK, 17},  {29.97, 0, 0, S_OK, 10},  {29.97, 1, 1, S_OK, 18},
    {29.97, 1, 0, S_OK, 9},   {kNtsc, 1, 0, S_OK, 9},   {30, 0, 1, S_OK, 20},
    {30, 0, 0, S_OK, 19},     {30, 1, 0, KQ_E_NODROPFRAMEFORMAT, -1},
    {48, 0, 1, S_OK, 22},     {48, 0, 0, S_OK, 21},     {48, 1, 1, KQ_E_NODROPFRAMEFORMAT, -1},
    {50, 0, 1, S_OK, 24},     {50, 0, 0, S_OK, 23},     {50, 1, 0, KQ_E_NODROPFRAMEFORMAT, -1},
    {59.94, 0, 1, S_OK, 26},  {59.94, 0, 0, S_OK, 25},  {59.94, 1, 1, S_OK, 27},
    {59.94, 1, 0, S_OK, 28},  {60, 0, 1, S_OK, 30},     {60, 0, 0, S_OK, 29},
    {60, 1, 1, KQ_E_NODROPFRAMEFORMAT, -1},
    // Any other rate: frames below 8000, samples up to 192000.
    {7999.9, 0, 0, S_OK, 31}, {12.5, 1, 1, S_OK, 31},   {8000, 0, 0, S_OK, 12},
    {44100, 1, 0, S_OK, 12},  {192000, 0, 1, S_OK, 12}, {192000.1, 0, 0, E_INVALIDARG, -1},
    {200000, 0, 0, E_INVALIDARG, -1}, {1e300, 0, 0, E_INVALIDARG, -1}, {kNotANumber, 0, 0, E_INVALIDARG, -1},
};

TEST(TimeFormatFromRate, FollowsTheKeyTable)
{
    for (const RateRow& row : kRateTable) {
        SCOPED_TRACE(testing::Message() << row.rate << " drop " << row.drop << " progressive " << row.progressive);
        // The value -99 appears in no row, so a write to the output on an error path would be
        // noticed.
        tagKQTIMEFORMAT format = F(-99);
        EXPECT_EQ(KQGetTimeFormatFromSampleRate(&format, row.rate, row.drop, row.progressive), row.hr);
        EXPECT_EQ(format, row.hr == S_OK ? F(row.format) : F(-99)); // untouched on error
    }
    EXPECT_EQ(KQGetTimeFormatFromSampleRate(nullptr, 25.0, 0, 0), E_POINTER);
    // Callers may see the numeric code, so its value is fixed here. Its top bit is set, which
    // marks an HRESULT as a failure.
    EXPECT_EQ(KQ_E_NODROPFRAMEFORMAT, static_cast<HRESULT>(0xD62E0007u));
}

TEST(TimeHelpers, FixOldNtscTimeMovesOntoTheNtscGrid)
{
    // One second is about 29.97 frames. The nearest whole frame is 30, and 30 frames at the exact
    // rate last 1.001 s.
    EXPECT_DOUBLE_EQ(KQFixOldNtscTime(1.0), 1.001);
    EXPECT_EQ(KQFixOldNtscTime(1.0), 30.0 / kNtsc);
    EXPECT_DOUBLE_EQ(KQFixOldNtscTime(-1.0), -1.001);
    EXPECT_EQ(KQFixOldNtscTime(200000.0), 200000.0);
    // Two days, 172800 s, is the limit in both directions. From the limit itself outwards the
    // value is returned unchanged.
    EXPECT_EQ(KQFixOldNtscTime(172800.0), 172800.0);
    EXPECT_EQ(KQFixOldNtscTime(-172800.0), -172800.0);
    // An undefined input comes back as NaN and is not turned into a frame.
    EXPECT_TRUE(std::isnan(KQFixOldNtscTime(kNotANumber)));
    // A value computed at 29.97 for frame 107892 (one hour of drop frame).
    EXPECT_EQ(KQFixOldNtscTime(107892 / 29.97), 107892 / kNtsc);
}

} // namespace
