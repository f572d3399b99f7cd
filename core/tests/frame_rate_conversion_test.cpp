// Frame-rate conversion between 24 and 25 per second, both ways, keeping the
// time or the units, and the refusal of rates that cannot be counted.
#include <corbel/frame_rate_conversion.h>

#include <gtest/gtest.h>

namespace {

// The rate is fixed by the constructor and the seconds are set afterwards, so the result carries
// both the seconds and the rate they are counted in.
CKQTime Film(double seconds)
{
    CKQTime time(KQTF_SMPTE_FILM_24, 0.0);
    time.SetSeconds(seconds);
    return time;
}

CKQTime Pal(double seconds = 0.0)
{
    CKQTime time(KQTF_SMPTE_PAL_25, 0.0);
    time.SetSeconds(seconds);
    return time;
}

struct TimeCase {
    int mode;
    double source;
    double expected;
};

TEST(FrameRateConversionTest, FilmToPalAtOriginZero)
{
    // A half frame rounds away from zero in both directions: 0.02 s is 0.5 frames at 25 per second
    // and becomes 1 frame, 0.04 s, while -0.02 s becomes -1 frame.
    const TimeCase cases[] = {
        {KQFRCNV_KEEP_UNITS, 1.0, 0.96}, // 24 frames at 25 per second
        {KQFRCNV_KEEP_TIME, 1.0, 1.0},   // 25 frames
        {KQFRCNV_KEEP_TIME, 0.02, 0.04}, // half a frame rounds up
        {KQFRCNV_KEEP_TIME, -0.02, -0.04},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.source);
        // The output brings the destination rate with it, so it has to be built at 25 per second
        // before the call; the format check below shows that the rate is kept.
        CKQTime dst = Pal();
        ASSERT_EQ(KQFRCnvSrcToDst(c.mode, CKQTime::Zero, Film(c.source), dst), S_OK);
        EXPECT_NEAR(dst.GetSeconds(), c.expected, 1e-12);
        EXPECT_EQ(dst.GetFormat(), KQTF_SMPTE_PAL_25);
    }
}

TEST(FrameRateConversionTest, KeepingTheUnitsTheReverseConversionGivesTheInputBack)
{
    // These are whole numbers of film frames (0, 24, 60, -78 and 100), so keeping the units loses
    // nothing to rounding on the way there and back.
    for (double seconds : {0.0, 1.0, 2.5, -3.25, 100.0 / 24.0}) {
        SCOPED_TRACE(seconds);
        const CKQTime origin(0.5);
        CKQTime dst = Pal();
        ASSERT_EQ(KQFRCnvSrcToDst(KQFRCNV_KEEP_UNITS, origin, Film(seconds), dst), S_OK);
        // A value far from the inputs, so that a conversion returning S_OK without writing would
        // fail the comparison.
        CKQTime back = Film(-99.0);
        ASSERT_EQ(KQFRCnvDstToSrc(KQFRCNV_KEEP_UNITS, origin, dst, back), S_OK);
        EXPECT_NEAR(back.GetSeconds(), seconds, 1e-9);

        ASSERT_EQ(KQFRCnvSrcToDst2(KQFRCNV_KEEP_UNITS, CKQTime::Zero, origin, Film(seconds), dst), S_OK);
        ASSERT_EQ(KQFRCnvDstToSrc2(KQFRCNV_KEEP_UNITS, CKQTime::Zero, origin, dst, back), S_OK);
        EXPECT_NEAR(back.GetSeconds(), seconds, 1e-9);
    }
}

TEST(FrameRateConversionTest, SpansConvertBothEnds)
{
    // Frames 24 and 48 keep their numbers at the new rate: 24 / 25 = 0.96 s and 48 / 25 = 1.92 s.
    const CKQTimeSpan src(Film(1.0), Film(2.0));
    CKQTimeSpan dst(Pal(), Pal());
    ASSERT_EQ(KQFRCnvSrcToDst(KQFRCNV_KEEP_UNITS, CKQTime::Zero, src, dst), S_OK);
    EXPECT_NEAR(dst.GetStart().GetSeconds(), 0.96, 1e-12);
    EXPECT_NEAR(dst.GetStop().GetSeconds(), 1.92, 1e-12);

    CKQTimeSpan back(Film(0.0), Film(0.0));
    ASSERT_EQ(KQFRCnvDstToSrc(KQFRCNV_KEEP_UNITS, CKQTime::Zero, dst, back), S_OK);
    EXPECT_NEAR(back.GetStart().GetSeconds(), 1.0, 1e-12);
    EXPECT_NEAR(back.GetStop().GetSeconds(), 2.0, 1e-12);

    // Keeping the time, the start is measured from the grid origin.
    CKQTimeSpan pal(Pal(), Pal());
    ASSERT_EQ(KQFRCnvSrcToDst2(KQFRCNV_KEEP_TIME, CKQTime::Zero, CKQTime(0.5), CKQTimeSpan(Pal(1.5), Pal(2.5)), pal),
              S_OK);
    EXPECT_NEAR(pal.GetStart().GetSeconds(), 1.0, 1e-12);
    EXPECT_NEAR(pal.GetStop().GetSeconds(), 2.0, 1e-12);
}

TEST(FrameRateConversionTest, TheSecondPairMeasuresFromTheStart)
{
    CKQTime dst = Pal();
    ASSERT_EQ(KQFRCnvSrcToDst2(KQFRCNV_KEEP_TIME, CKQTime::Zero, CKQTime(0.5), Pal(1.5), dst), S_OK);
    EXPECT_NEAR(dst.GetSeconds(), 1.0, 1e-12);
    // The start is taken off before the units are carried over: 1.5 - 0.5 leaves 1.0 s of film,
    // which is 24 frames, and 24 / 25 gives 0.96 s.
    ASSERT_EQ(KQFRCnvSrcToDst2(KQFRCNV_KEEP_UNITS, CKQTime::Zero, CKQTime(0.5), Film(1.5), dst), S_OK);
    EXPECT_NEAR(dst.GetSeconds(), 0.96, 1e-12);

    // Keeping the time is not reversible in general: the start, 12.5 frames
    // after the grid origin, rounds to 13 frames (0.52 s) on the way back.
    CKQTime src = Pal();
    ASSERT_EQ(KQFRCnvDstToSrc2(KQFRCNV_KEEP_TIME, CKQTime::Zero, CKQTime(0.5), Pal(1.0), src), S_OK);
    EXPECT_NEAR(src.GetSeconds(), 1.52, 1e-12);
    // With the grid origin at 0.04 s the start lies 12 whole frames after it, so it needs no
    // rounding and the result is 0.52 + 1.0 = 1.52 s.
    ASSERT_EQ(KQFRCnvDstToSrc2(KQFRCNV_KEEP_TIME, CKQTime(0.04), CKQTime(0.52), Pal(1.0), src), S_OK);
    EXPECT_NEAR(src.GetSeconds(), 1.52, 1e-12);
}

TEST(FrameRateConversionTest, RatesThatCannotBeCountedAreRefusedAndTheOutputKept)
{
    CKQTime zeroRate(KQTF_USER_UNITS, 0.0, 25.0);
    zeroRate.SetTicksPerSecond(0.0);
    CKQTime unknown = Pal(1.0);
    unknown.format = static_cast<tagKQTIMEFORMAT>(57);
    for (const CKQTime* bad : {&zeroRate, &unknown}) {
        // Seven seconds is a marker: exact equality afterwards shows that the refused call wrote
        // nothing.
        CKQTime dst = Pal(7.0);
        EXPECT_EQ(KQFRCnvSrcToDst(KQFRCNV_KEEP_UNITS, CKQTime::Zero, *bad, dst), E_INVALIDARG);
        EXPECT_EQ(dst.GetSeconds(), 7.0);
        // Here the bad rate sits in the output while the source is valid film, which shows that
        // the destination rate is checked too.
        CKQTime out = *bad;
        out.SetSeconds(7.0);
        EXPECT_EQ(KQFRCnvSrcToDst(KQFRCNV_KEEP_TIME, CKQTime::Zero, Film(1.0), out), E_INVALIDARG);
        EXPECT_EQ(out.GetSeconds(), 7.0);
        EXPECT_EQ(KQFRCnvDstToSrc2(KQFRCNV_KEEP_UNITS, CKQTime::Zero, CKQTime::Zero, *bad, dst), E_INVALIDARG);
        CKQTimeSpan span(Pal(7.0), Pal(8.0));
        EXPECT_EQ(KQFRCnvSrcToDst(KQFRCNV_KEEP_UNITS, CKQTime::Zero, CKQTimeSpan(*bad, *bad), span), E_INVALIDARG);
        EXPECT_EQ(span.GetStart().GetSeconds(), 7.0);
    }
}

} // namespace
