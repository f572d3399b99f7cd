/*
 * Checks CKQTimeRegn, a sorted set of separate time spans kept in one time format, and
 * KQRegionGetDiffSpan, which finds the stretch where two regions differ. Tests build regions with
 * RegionOf, apply set operations, conversions, lookups or shifts, and read the result back through
 * SpansOf, while ExpectWellFormed guards the order, the gaps, the formats and the bounding span.
 * In a frame format times compare by whole frame, which decides what touches, merges or is equal.
 * Two randomised tests run the same operations on regions and on sets of cells, and compare the
 * outcomes.
 */
#include <kestral/time_region.h>

#include "region_model.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

using Spans = std::vector<std::pair<double, double>>;

// Spans given in units of the format.
CKQTimeRegn RegionOf(const Spans& spans, tagKQTIMEFORMAT format = KQTF_SECONDS)
{
    // The region is built by union, so spans that touch or overlap in the list come out merged.
    CKQTimeRegn region(format);
    for (const auto& [start, stop] : spans)
        region |= CKQTimeSpan(format, start, stop);
    return region;
}

// Spans in units of the region's format, rounded to whole units outside format 1.
Spans SpansOf(const CKQTimeRegn& region)
{
    Spans spans;
    for (int k = 0; k < region.GetNumSpans(); ++k) {
        const CKQTimeSpan& s = region.TimeSpanAt(k);
        if (region.GetFormat() == KQTF_SECONDS)
            spans.emplace_back(s.GetStart().GetSeconds(), s.GetStop().GetSeconds());
        else
            spans.emplace_back(static_cast<double>(static_cast<long long>(s.GetStart())),
                               static_cast<double>(static_cast<long long>(s.GetStop())));
    }
    return spans;
}

// Every span carries the region's format, spans are sorted, non-empty and do
// not touch, and the bounding span covers them exactly.
void ExpectWellFormed(const CKQTimeRegn& region)
{
    const int count = region.GetNumSpans();
    for (int k = 0; k < count; ++k) {
        const CKQTimeSpan& s = region.TimeSpanAt(k);
        EXPECT_EQ(s.GetFormat(), region.GetFormat());
        EXPECT_EQ(s.GetStop().GetFormat(), region.GetFormat());
        EXPECT_EQ(s.GetTicksPerSecond(), region.GetTicksPerSecond());
        EXPECT_TRUE(s.IsNotEmpty());
        if (k > 0) {
            // Strictly less, because spans that touched should have been merged. In a frame format
            // this also demands that the two ends lie on different frames.
            EXPECT_TRUE(region.TimeSpanAt(k - 1).GetStop() < s.GetStart());
        }
    }
    // Equal by the region's rule: in a frame format, the same frame.
    if (count > 0) {
        EXPECT_TRUE(region.GetTimeSpan().GetStart() == region.TimeSpanAt(0).GetStart());
        EXPECT_TRUE(region.GetTimeSpan().GetStop() == region.TimeSpanAt(count - 1).GetStop());
    }
}

TEST(TimeRegions, SpansOnTheSameFrameTouchAndMerge)
{
    CKQTimeRegn region(KQTF_SMPTE_NTSC_DF);
    region |= CKQTimeSpan(0.0, 1.0);
    // At 29.97 frames per second 1.0 s is 29.97 frames and 1.01 s about 30.27; both round to frame
    // 30, so the spans touch and become one. In seconds the gap of 0.01 remains and keeps two
    // spans.
    region |= CKQTimeSpan(1.01, 2.0);
    EXPECT_EQ(region.GetNumSpans(), 1);
    EXPECT_EQ(region.TimeSpanAt(0).GetFormat(), KQTF_SMPTE_NTSC_DF);
    CKQTimeRegn seconds;
    seconds |= CKQTimeSpan(0.0, 1.0);
    seconds |= CKQTimeSpan(1.01, 2.0);
    EXPECT_EQ(seconds.GetNumSpans(), 2);
}

TEST(TimeRegions, DocumentedSetOperations)
{
    const CKQTimeRegn a = RegionOf({{0, 10}});
    EXPECT_EQ(SpansOf(a & RegionOf({{5, 20}})), (Spans{{5, 10}}));
    EXPECT_EQ(SpansOf(a & RegionOf({{2, 3}, {5, 20}})), (Spans{{2, 3}, {5, 10}}));
    EXPECT_EQ(SpansOf(a - CKQTimeSpan(3.0, 4.0)), (Spans{{0, 3}, {4, 10}}));
    // The subtraction leaves 0 to 3 and 4 to 10. The exclusive or with 5 to 15 then drops the
    // shared 5 to 10 and adds 10 to 15.
    EXPECT_EQ(SpansOf((a - CKQTimeSpan(3.0, 4.0)) ^ CKQTimeSpan(5.0, 15.0)), (Spans{{0, 3}, {4, 5}, {10, 15}}));
    EXPECT_EQ(SpansOf(a ^ CKQTimeSpan(5.0, 15.0)), (Spans{{0, 5}, {10, 15}}));
    EXPECT_EQ(SpansOf(a - CKQTimeSpan(-1.0, 11.0)), Spans{});
    EXPECT_EQ(SpansOf(RegionOf({{0, 10}, {20, 30}}) - CKQTimeSpan(5.0, 25.0)), (Spans{{0, 5}, {25, 30}}));
    // A span that exactly fills the gap joins both neighbours into one; the next case lies inside
    // the gap, touches neither and stays a span of its own.
    EXPECT_EQ(SpansOf(RegionOf({{0, 1}, {2, 3}}) | CKQTimeSpan(1.0, 2.0)), (Spans{{0, 3}}));
    EXPECT_EQ(SpansOf(RegionOf({{0, 1}, {2, 3}}) | CKQTimeSpan(1.5, 1.6)), (Spans{{0, 1}, {1.5, 1.6}, {2, 3}}));
    EXPECT_EQ(SpansOf(RegionOf({{0, 10}, {20, 30}, {40, 50}}) & CKQTimeSpan(5.0, 45.0)),
              (Spans{{5, 10}, {20, 30}, {40, 45}}));
    // Stops are exclusive, so regions that meet only at 10 share nothing.
    EXPECT_EQ(SpansOf(a & RegionOf({{10, 20}})), Spans{});

    CKQTimeRegn x = RegionOf({{0, 4}, {6, 10}});
    // 2 to 4 and 6 to 8 are in both operands and drop out, which leaves 0 to 2, 4 to 6 and 8 to
    // 10; 12 to 14 is in one operand only and is added whole.
    x ^= RegionOf({{2, 8}, {12, 14}});
    EXPECT_EQ(SpansOf(x), (Spans{{0, 2}, {4, 6}, {8, 10}, {12, 14}}));
    const CKQTimeRegn& sameX = x;
    // The operand is the object being changed, so its spans must not be lost before they have been
    // read; the result is empty.
    x ^= sameX;
    EXPECT_TRUE(x.IsEmpty());
    CKQTimeRegn none;
    none ^= RegionOf({{1, 2}});
    EXPECT_EQ(SpansOf(none), (Spans{{1, 2}}));
}

TEST(TimeRegions, RegionsKeepTheirFormat)
{
    const CKQTimeRegn ntsc = RegionOf({{0, 30}, {60, 90}}, KQTF_SMPTE_NTSC_DF);
    const CKQTimeRegn copy(ntsc);
    EXPECT_EQ(copy.GetFormat(), KQTF_SMPTE_NTSC_DF);
    ExpectWellFormed(copy);

    // Assignment converts into the target's format.
    CKQTimeRegn samples(KQTF_AUDIO_SAMPLES, 48000.0);
    samples = ntsc;
    EXPECT_EQ(samples.GetFormat(), KQTF_AUDIO_SAMPLES);
    EXPECT_EQ(samples.GetTicksPerSecond(), 48000.0);
    ExpectWellFormed(samples);
    // 30 frames last 30 * 1001 / 30000 = 1.001 seconds, which is 48048 samples at 48000 per
    // second; frames 60 and 90 give two and three times that.
    EXPECT_EQ(SpansOf(samples), (Spans{{0, 48048}, {96096, 144144}}));

    const CKQTimeRegn pal(KQTF_SMPTE_PAL_25, ntsc);
    EXPECT_EQ(pal.GetFormat(), KQTF_SMPTE_PAL_25);
    ExpectWellFormed(pal);
    EXPECT_EQ(pal.GetTimeSpan().GetFormat(), KQTF_SMPTE_PAL_25);

    CKQTimeRegn changed(ntsc);
    changed.SetFormat(KQTF_VIDEO_FRAMES, 10.0);
    ExpectWellFormed(changed);
    // Frame 30 lies at 1.001 seconds, or 10.01 frames at the new rate of 10, which reads as 10;
    // frames 60 and 90 become 20 and 30 in the same way.
    EXPECT_EQ(SpansOf(changed), (Spans{{0, 10}, {20, 30}}));
    changed.SetTicksPerSecond(20.0);
    EXPECT_EQ(changed.GetTicksPerSecond(), 20.0);
    ExpectWellFormed(changed);

    // A region made from a span takes the span's format.
    const CKQTimeRegn fromSpan(CKQTimeSpan(KQTF_SMPTE_PAL_25, 0.0, 5.0));
    EXPECT_EQ(fromSpan.GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ(fromSpan.GetNumSpans(), 1);
    // An empty span adds no element, so the count is 0 rather than 1.
    EXPECT_EQ(CKQTimeRegn(CKQTimeSpan(2.0, 2.0)).GetNumSpans(), 0);

    // Spans added in another format are stored in the region's format.
    CKQTimeRegn mixed(KQTF_SMPTE_PAL_25);
    mixed |= CKQTimeSpan(0.0, 1.0);
    mixed |= CKQTimeSpan(KQTF_AUDIO_SAMPLES, 96000.0, 144000.0, 48000.0);
    mixed -= CKQTimeSpan(0.2, 0.4);
    ExpectWellFormed(mixed);
    // At 25 frames per second 0 to 1 s is 0 to 25, and the samples, 2 to 3 s, are 50 to 75.
    // Removing 0.2 to 0.4 s takes out frames 5 to 10.
    EXPECT_EQ(SpansOf(mixed), (Spans{{0, 5}, {10, 25}, {50, 75}}));
}

TEST(TimeRegions, CopyingFormsOfEmptyOperands)
{
    const CKQTimeRegn empty(KQTF_SMPTE_PAL_25);
    const CKQTimeSpan seconds(1.0, 2.0);
    // With an empty region on the left, union and exclusive or give the other operand back in its
    // own format, while intersection and difference stay in the format of the empty region.
    EXPECT_EQ((empty | seconds).GetFormat(), KQTF_SECONDS); // the region of the span
    EXPECT_EQ((empty ^ seconds).GetFormat(), KQTF_SECONDS);
    EXPECT_EQ((empty & seconds).GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_TRUE((empty & seconds).IsEmpty());
    EXPECT_EQ((empty - seconds).GetFormat(), KQTF_SMPTE_PAL_25);
    const CKQTimeRegn r = RegionOf({{0, 10}});
    EXPECT_EQ(r | CKQTimeSpan(3.0, 3.0), r);
    EXPECT_EQ(r | empty, r);
    EXPECT_EQ((empty | r).GetFormat(), KQTF_SECONDS);
    EXPECT_EQ(r & r, r);
    EXPECT_TRUE((r - r).IsEmpty());
    EXPECT_EQ(r - empty, r);
    EXPECT_TRUE((r & empty).IsEmpty());

    // With a span on the left the result is a region, since the cuts can leave several pieces.
    EXPECT_EQ(SpansOf(CKQTimeSpan(0.0, 10.0) - RegionOf({{2, 3}, {5, 6}})), (Spans{{0, 2}, {3, 5}, {6, 10}}));
    EXPECT_EQ(SpansOf(CKQTimeSpan(0.0, 10.0) - empty), (Spans{{0, 10}}));
    EXPECT_TRUE((CKQTimeSpan(4.0, 4.0) - r).IsEmpty());
}

TEST(TimeRegions, LookupsAndEquality)
{
    const CKQTimeRegn r = RegionOf({{0, 5}, {5.5, 6}});
    // 5.0 is the exclusive stop of the first span and falls in the gap before 5.5, so no span
    // holds it and the result is -1.
    EXPECT_EQ(r.FindSpan(CKQTime(5.0)), -1);
    EXPECT_EQ(r.FindSpan(CKQTime(5.5)), 1);
    EXPECT_EQ(r.FindSpan(CKQTime(0.0)), 0);
    EXPECT_TRUE(r.Hit(CKQTime(5.7)));
    EXPECT_FALSE(r.Hit(CKQTime(6.0)));
    // The window meets both spans and the lower index is returned. The next one starts after 5 and
    // so finds the second span, and 5.1 to 5.4 lies wholly in the gap.
    EXPECT_EQ(r.FindSpan(CKQTimeSpan(4.0, 5.6)), 0);
    EXPECT_EQ(r.FindSpan(CKQTimeSpan(5.1, 5.6)), 1);
    EXPECT_EQ(r.FindSpan(CKQTimeSpan(5.1, 5.4)), -1);
    EXPECT_TRUE(r.Overlap(CKQTimeSpan(5.9, 9.0)));
    EXPECT_FALSE(r.Overlap(RegionOf({{5.1, 5.4}})));
    EXPECT_TRUE(r.Overlap(RegionOf({{5.1, 5.4}, {5.8, 7}})));
    // 2 to 3 lies inside the bounding span 0 to 6 but meets no span, so comparing bounding spans
    // alone would give the wrong answer.
    EXPECT_FALSE(RegionOf({{0, 1}, {5, 6}}).Overlap(RegionOf({{2, 3}})));

    EXPECT_EQ(RegionOf({{0, 10}}), CKQTimeSpan(0.0, 10.0));
    // Both sides reach from 0 to 10; the gap between 1 and 2 makes them unequal, so equal bounds
    // are not enough.
    EXPECT_NE(RegionOf({{0, 1}, {2, 10}}), CKQTimeSpan(0.0, 10.0));
    // The values are frames: 0.001 and 30.2 round to 0 and 30, so the regions are equal, while 31
    // in the next check is another frame.
    EXPECT_EQ(RegionOf({{0, 30}}, KQTF_SMPTE_NTSC_DF), RegionOf({{0.001, 30.2}}, KQTF_SMPTE_NTSC_DF));
    EXPECT_NE(RegionOf({{0, 30}}, KQTF_SMPTE_NTSC_DF), RegionOf({{0, 31}}, KQTF_SMPTE_NTSC_DF));

    CKQTimeRegn shifted = r >> CKQTime(10.0);
    EXPECT_EQ(SpansOf(shifted), (Spans{{10, 15}, {15.5, 16}}));
    // A shift must move the stored bounding span along with the spans.
    EXPECT_EQ(shifted.GetTimeSpan().GetStart().GetSeconds(), 10.0);
    shifted <<= CKQTime(10.0);
    EXPECT_EQ(shifted, r);
    EXPECT_EQ(SpansOf(r << CKQTime(1.0)), (Spans{{-1, 4}, {4.5, 5}}));

    CKQTimeRegn cleared(r);
    cleared.Clear();
    EXPECT_TRUE(cleared.IsEmpty());
    EXPECT_TRUE(cleared.GetTimeSpan().IsEmpty());
    EXPECT_EQ(cleared.GetTimeSpan().GetStop().GetSeconds(), 0.0);
}

TEST(TimeRegions, SubRegionHoldsTheWholeSpansMeetingTheWindow)
{
    const CKQTimeRegn r = RegionOf({{0, 1}, {2, 3}, {5, 6}, {8, 9}});
    // Returns the spans that GetSubRegion picks for a window, after checking that the result is
    // itself a well-formed region.
    auto sub = [&](double start, double stop) {
        const CKQTimeRegn s = r.GetSubRegion(CKQTimeSpan(start, stop));
        ExpectWellFormed(s);
        return SpansOf(s);
    };
    EXPECT_EQ(sub(2.5, 5.5), (Spans{{2, 3}, {5, 6}}));
    EXPECT_EQ(sub(1, 2), Spans{});         // a gap, touching both neighbours
    EXPECT_EQ(sub(1, 4), (Spans{{2, 3}})); // the span after the window stays out
    EXPECT_EQ(sub(0.5, 8.5), (Spans{{0, 1}, {2, 3}, {5, 6}, {8, 9}}));
    EXPECT_EQ(sub(8.5, 20), (Spans{{8, 9}}));
    EXPECT_EQ(sub(10, 20), Spans{});
    EXPECT_EQ(sub(-5, 0), Spans{});
    EXPECT_EQ(sub(3, 5), Spans{});
    // The bounding span is rebuilt from the spans taken, 2 to 6, and is not the window of 2.5 to
    // 5.5.
    EXPECT_EQ(r.GetSubRegion(CKQTimeSpan(2.5, 5.5)).GetTimeSpan(), CKQTimeSpan(2.0, 6.0));

    // In a frame format the window counts whole frames: 2.5 to 5.5 frames is frames 3 to 6.
    const CKQTimeRegn frames = RegionOf({{0, 1}, {2, 3}, {5, 6}, {8, 9}}, KQTF_SMPTE_PAL_25);
    const CKQTimeRegn s = frames.GetSubRegion(CKQTimeSpan(KQTF_SMPTE_PAL_25, 2.5, 5.5));
    EXPECT_EQ(s.GetFormat(), KQTF_SMPTE_PAL_25);
    ExpectWellFormed(s);
    // Span 2 to 3 only touches the rounded window at frame 3 and stays out.
    EXPECT_EQ(SpansOf(s), (Spans{{5, 6}}));
}

// One row of the diff table: two regions, the window to compare them in, and the single span
// expected to hold the differences. The numbers are seconds.
struct DiffCase {
    const char* name;
    Spans a, b;
    std::pair<double, double> window;
    std::pair<double, double> expected; // [0, 0] for an empty result
};

// The answer is one span from the first difference to the last, so it can include time on which
// the regions agree: 0 to 10 against 5 to 20 gives 0 to 20, though both hold 5 to 10. Differences
// outside the window do not count, and one that crosses its edge is clipped, as 20 to 30 becomes
// 20 to 25.
const DiffCase kDiffCases[] = {
    {"equal regions", {{0, 10}, {20, 30}}, {{0, 10}, {20, 30}}, {0, 100}, {0, 0}},
    {"an extra span", {{0, 10}}, {{0, 10}, {20, 30}}, {0, 100}, {20, 30}},
    {"start differs", {{0, 10}}, {{5, 10}}, {0, 100}, {0, 5}},
    {"both ends differ", {{0, 10}}, {{5, 20}}, {0, 100}, {0, 20}},
    {"an inner span differs", {{0, 10}, {20, 30}, {40, 50}}, {{0, 10}, {22, 30}, {40, 50}}, {0, 100}, {20, 22}},
    {"differences outside the window", {{0, 10}, {20, 30}}, {{0, 12}, {20, 30}}, {15, 100}, {0, 0}},
    {"one side empty", {}, {{5, 10}}, {0, 100}, {5, 10}},
    {"both empty", {}, {}, {0, 100}, {0, 0}},
    {"an empty window", {{0, 10}}, {{5, 10}}, {3, 3}, {0, 0}},
    {"clipped to the window", {{0, 10}}, {{0, 10}, {20, 30}}, {0, 25}, {20, 25}},
};

TEST(TimeRegions, DiffSpanFindsWhereTwoRegionsDiffer)
{
    for (const DiffCase& c : kDiffCases) {
        SCOPED_TRACE(c.name);
        const CKQTimeSpan diff =
            KQRegionGetDiffSpan(RegionOf(c.a), RegionOf(c.b), CKQTimeSpan(c.window.first, c.window.second));
        EXPECT_EQ(diff.GetStart().GetSeconds(), c.expected.first);
        EXPECT_EQ(diff.GetStop().GetSeconds(), c.expected.second);
        EXPECT_EQ(diff.IsEmpty(), c.expected.first == c.expected.second);
    }
}

// The diff span covers every cell where two random regions differ inside the
// window and stays inside the window. The shortcuts on the clipped bounding
// spans may give more than the differing part when the window cuts into a gap
// of a region; with a window holding both regions the span is exact.
TEST(TimeRegions, DiffSpanCoversEveryDifference)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> point(0, regiontest::kCells - 1);
    for (int round = 0; round < 400; ++round) {
        regiontest::Cells ca, cb;
        CKQTimeRegn a, b;
        for (int n = 0; n < 4; ++n) {
            int s = point(random), e = point(random);
            if (s > e)
                std::swap(s, e);
            // Region and cells are fed the same numbers, so they describe the same set; where s
            // equals e the span is empty.
            a |= CKQTimeSpan(s, e);
            ca |= regiontest::CellsOf(s, e);
            if (random() % 3 == 0) { // b mostly shares a's spans
                s = point(random);
                // This span is 1 to 8 cells long and is cut off at the end of the grid; with s at
                // most kCells - 1 it is not empty.
                e = std::min(s + 1 + static_cast<int>(random() % 8), regiontest::kCells);
            }
            b |= CKQTimeSpan(s, e);
            cb |= regiontest::CellsOf(s, e);
        }
        // Even rounds look at the whole grid, where the result must be exact; odd rounds use a
        // random window, where it need only cover the differences.
        const bool wholeWindow = round % 2 == 0;
        int w0 = 0, w1 = regiontest::kCells;
        if (!wholeWindow) {
            w0 = point(random);
            w1 = point(random);
            if (w0 > w1)
                std::swap(w0, w1);
        }
        // Cells held by exactly one of the two regions, limited to the window.
        const regiontest::Cells differ = (ca ^ cb) & regiontest::CellsOf(w0, w1);
        const CKQTimeSpan diff = KQRegionGetDiffSpan(a, b, CKQTimeSpan(w0, w1));
        SCOPED_TRACE(testing::Message() << round << " a " << testing::PrintToString(SpansOf(a)) << " b "
                                        << testing::PrintToString(SpansOf(b)) << " window " << w0 << " " << w1);
        if (differ.none()) {
            if (wholeWindow) {
                EXPECT_TRUE(diff.IsEmpty());
            }
            continue;
        }
        const auto runs = regiontest::Runs(differ);
        ASSERT_FALSE(diff.IsEmpty());
        if (wholeWindow) {
            // The first run's start and the last run's stop are the extent of the differences;
            // agreeing cells between the runs belong to the span too.
            EXPECT_EQ(diff.GetStart().GetSeconds(), runs.front().first);
            EXPECT_EQ(diff.GetStop().GetSeconds(), runs.back().second);
        } else {
            EXPECT_LE(diff.GetStart().GetSeconds(), runs.front().first);
            EXPECT_GE(diff.GetStop().GetSeconds(), runs.back().second);
            EXPECT_GE(diff.GetStart().GetSeconds(), w0);
            EXPECT_LE(diff.GetStop().GetSeconds(), w1);
        }
    }
}

// Applies the same random steps to a region and to a set of cells and compares the two after each
// step. One cell is one unit of the format. A failed ASSERT leaves only this function, so the
// calls that follow it in the test still run.
void RunModel(tagKQTIMEFORMAT format, double jitterSeconds)
{
    std::mt19937 jitterSource(99);
    std::uniform_real_distribution<double> jitter(-jitterSeconds, jitterSeconds);
    auto span = [&](int start, int stop) {
        // Spans in seconds, moved off the frame grid by less than half a frame.
        const CKQTime one(format, 1.0);
        // Both ends are shifted independently; a jitter of 0 leaves them on the grid.
        const CKQTimeSpan seconds(start * one.GetSeconds() + jitter(jitterSource),
                                  stop * one.GetSeconds() + jitter(jitterSource));
        return CKQTimeSpan(format, seconds);
    };
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        CKQTimeRegn region(format);
        regiontest::Cells model;
        for (const regiontest::Step& s : regiontest::RandomSteps(seed, 60)) {
            const CKQTimeSpan a = span(s.start, s.stop);
            // The second operand holds two spans, merged if they touch, so steps that use it work
            // with a region and not just a single span.
            CKQTimeRegn other(format);
            other |= a;
            other |= span(s.start2, s.stop2);
            regiontest::ApplyToRegion(region, s, a, other);
            model = regiontest::Apply(model, s);
            // Comparing after every step stops the run at the first operation that goes wrong,
            // before later steps can cover up the mistake.
            ASSERT_EQ(SpansOf(region), regiontest::ExpectedSpans(model));
            ExpectWellFormed(region);
        }
    }
}

TEST(TimeRegions, RandomOperationsAgreeWithACellModel)
{
    RunModel(KQTF_SECONDS, 0.0);
    // Up to 0.4 of a frame either way is less than half, so every end still rounds to its intended
    // frame: 10.4 and 9.6 both count as 10. At half a frame or more the model would no longer
    // match.
    RunModel(KQTF_SMPTE_NTSC_DF, 0.4 / 29.97); // frames compare after rounding
    RunModel(KQTF_HD_5994_P_DF, 0.0);
}

} // namespace
