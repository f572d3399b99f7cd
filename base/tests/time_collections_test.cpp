/*
 * Checks two containers: CKQTimeSpans, a sorted list of time spans in which a later span
 * overwrites what it covers, and CKQTimeRegns, a plain list of regions addressed by index. Span
 * tests build a collection with CollectionOf, change it, and compare the result as pairs of
 * seconds through SpansOf. Unlike a region, a span collection keeps touching spans apart, so the
 * number of elements matters as much as the time covered. A randomised test repeats the
 * overwriting rule against an array that records the last owner of each cell.
 */
#include <kestral/time_collections.h>

#include "region_model.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

using Spans = std::vector<std::pair<double, double>>;

// Reads the elements in seconds whatever format the collection has, so collections in different
// formats can be compared directly.
Spans SpansOf(const CKQTimeSpans& spans)
{
    Spans out;
    for (unsigned k = 0; k < spans.GetNumTimeSpans(); ++k)
        out.emplace_back(spans[k].GetStart().GetSeconds(), spans[k].GetStop().GetSeconds());
    return out;
}

// Adds the spans in the given order, so a later one would cut into an earlier one; the result is
// in the default format.
CKQTimeSpans CollectionOf(const Spans& spans)
{
    CKQTimeSpans out;
    for (const auto& [start, stop] : spans)
        out.AddTimeSpan(CKQTimeSpan(start, stop));
    return out;
}

TEST(TimeSpanCollections, LaterAdditionsReplaceEarlierOnes)
{
    CKQTimeSpans spans;
    spans.AddTimeSpan(CKQTimeSpan(0.0, 10.0));
    // The new span splits the old one: 0 to 10 becomes 0 to 3 and 4 to 10 around it, and the
    // touching pieces are not merged.
    spans.AddTimeSpan(CKQTimeSpan(3.0, 4.0));
    EXPECT_EQ(SpansOf(spans), (Spans{{0, 3}, {3, 4}, {4, 10}}));
    spans.AddTimeSpan(CKQTimeSpan(-5.0, 20.0));
    EXPECT_EQ(SpansOf(spans), (Spans{{-5, 20}}));

    CKQTimeSpans overlapping = CollectionOf({{0, 4}, {6, 10}});
    // Both neighbours are trimmed rather than dropped: 0 to 4 ends at 2, and 6 to 10 starts at 8.
    overlapping.AddTimeSpan(CKQTimeSpan(2.0, 8.0));
    EXPECT_EQ(SpansOf(overlapping), (Spans{{0, 2}, {2, 8}, {8, 10}}));
    overlapping.AddTimeSpan(overlapping[1]); // an element added again replaces itself
    EXPECT_EQ(SpansOf(overlapping), (Spans{{0, 2}, {2, 8}, {8, 10}}));
    // Clear cuts time out without putting an element in its place: 2 to 8 vanishes, and the outer
    // elements shrink to 0 to 1 and 9 to 10.
    overlapping.Clear(CKQTimeSpan(1.0, 9.0));
    EXPECT_EQ(SpansOf(overlapping), (Spans{{0, 1}, {9, 10}}));
    overlapping.Clear(CKQTimeSpan(20.0, 30.0));
    EXPECT_EQ(SpansOf(overlapping), (Spans{{0, 1}, {9, 10}}));
}

TEST(TimeSpanCollections, FindsByBinarySearch)
{
    const CKQTimeSpans spans = CollectionOf({{0, 1}, {2, 3}, {4, 5}});
    struct Row {
        double time;
        unsigned index;
    };
    // The index is that of the element holding the time, else of the next one after it, else the
    // count. Stops are exclusive, so 1 already belongs to index 1 and 5 gives 3, one past the end.
    const Row rows[] = {{3.5, 2}, {-1, 0}, {10, 3}, {2.5, 1}, {0, 0}, {1, 1}, {4, 2}, {5, 3}, {0.5, 0}};
    for (const Row& row : rows)
        EXPECT_EQ(spans.FindIndexFromTime(CKQTime(row.time)), row.index) << row.time;
    EXPECT_EQ(CKQTimeSpans().FindIndexFromTime(CKQTime(3.0)), 0u);
    EXPECT_EQ(CollectionOf({{2, 3}}).FindIndexFromTime(CKQTime(3.0)), 1u);
    EXPECT_EQ(CollectionOf({{2, 3}}).FindIndexFromTime(CKQTime(1.0)), 0u);

    EXPECT_EQ(spans.FindTimeSpan(CKQTimeSpan(1.0, 3.0)), 1u);
    // The elements found here all start inside the searched span. 2 to 3 overlaps 2.5 to 3.5 but
    // starts before it, so nothing is found, while 4 to 4.5 finds 4 to 5 although it covers only
    // half of it.
    EXPECT_EQ(spans.FindTimeSpan(CKQTimeSpan(2.5, 3.5)), CKQTimeSpans::NotFound);
    EXPECT_EQ(spans.FindTimeSpan(CKQTimeSpan(-1.0, 6.0)), 0u);
    EXPECT_EQ(spans.FindTimeSpan(CKQTimeSpan(4.0, 4.5)), 2u);
}

TEST(TimeSpanCollections, RemovalByFoundSpan)
{
    CKQTimeSpans spans = CollectionOf({{0, 1}, {2, 3}, {4, 5}});
    // Subtraction removes the found element whole instead of cutting it: 2 starts inside 1.5 to
    // 2.5, so all of 2 to 3 goes.
    spans -= CKQTimeSpan(1.5, 2.5);
    EXPECT_EQ(SpansOf(spans), (Spans{{0, 1}, {4, 5}}));
    spans -= CKQTimeSpan(7.0, 8.0);
    EXPECT_EQ(spans.GetNumTimeSpans(), 2u);
    CKQTimeSpans more = CollectionOf({{0, 1}, {2, 3}, {4, 5}});
    more -= CollectionOf({{0, 0.5}, {4, 6}});
    EXPECT_EQ(SpansOf(more), (Spans{{2, 3}}));
    const CKQTimeSpans& sameMore = more;
    // The operand is the collection itself, which shrinks while its spans are being removed; it
    // must still end up empty.
    more -= sameMore;
    EXPECT_EQ(more.GetNumTimeSpans(), 0u);

    CKQTimeSpans base = CollectionOf({{0, 10}});
    base |= CollectionOf({{2, 3}, {5, 6}});
    EXPECT_EQ(SpansOf(base), (Spans{{0, 2}, {2, 3}, {3, 5}, {5, 6}, {6, 10}}));
    base.Union(base);
    EXPECT_EQ(base.GetNumTimeSpans(), 5u);
    base.RemoveTimeSpan(0);
    EXPECT_EQ(base.GetTimeSpanAt(0).GetStart().GetSeconds(), 2.0);
    base.RemoveAllTimeSpans();
    EXPECT_EQ(base.GetNumTimeSpans(), 0u);
}

TEST(TimeSpanCollections, ElementsCarryTheCollectionsFormat)
{
    // The rate of 1.0 passed here gives way to the format's own 25 frames per second.
    CKQTimeSpans frames(KQTF_SMPTE_PAL_25, 1.0);
    EXPECT_EQ(frames.GetTicksPerSecond(), 25.0);
    frames.AddTimeSpan(CKQTimeSpan(0.0, 4.0));
    // 48000 to 96000 samples at 48000 per second is 1 to 2 seconds, so it splits the 0 to 4 second
    // element into three.
    frames.AddTimeSpan(CKQTimeSpan(KQTF_AUDIO_SAMPLES, 48000.0, 96000.0, 48000.0));
    ASSERT_EQ(frames.GetNumTimeSpans(), 3u);
    for (unsigned k = 0; k < 3; ++k) {
        EXPECT_EQ(frames[k].GetFormat(), KQTF_SMPTE_PAL_25);
        EXPECT_EQ(frames[k].GetStop().GetFormat(), KQTF_SMPTE_PAL_25);
    }
    frames.SetFormat(KQTF_VIDEO_FRAMES, 10.0);
    EXPECT_EQ(frames.GetTicksPerSecond(), 10.0);
    // Changing the format keeps the time and recounts the ticks: the middle element stops at 2
    // seconds, now 20 ticks at 10 per second.
    EXPECT_EQ(static_cast<double>(frames[1].GetStop()), 20.0);
    EXPECT_EQ(CKQTimeSpans(KQTF_AUDIO_SAMPLES, 44100.0).GetTicksPerSecond(), 44100.0);

    // Assignment converts into this collection's format; construction takes the other's.
    CKQTimeSpans seconds;
    seconds = frames;
    EXPECT_EQ(seconds.GetFormat(), KQTF_SECONDS);
    EXPECT_EQ(seconds[1].GetFormat(), KQTF_SECONDS);
    EXPECT_EQ(SpansOf(seconds), SpansOf(frames));
    const CKQTimeSpans copy(frames);
    EXPECT_EQ(copy.GetFormat(), KQTF_VIDEO_FRAMES);
    EXPECT_EQ(copy[0].GetTicksPerSecond(), 10.0);

    CKQTimeRegn region(KQTF_SMPTE_NTSC_DF);
    region |= CKQTimeSpan(0.0, 1.0);
    region |= CKQTimeSpan(2.0, 3.0);
    const CKQTimeSpans fromRegion(region);
    EXPECT_EQ(fromRegion.GetFormat(), KQTF_SMPTE_NTSC_DF);
    EXPECT_EQ(fromRegion.GetNumTimeSpans(), 2u);
    EXPECT_EQ(fromRegion[1].GetFormat(), KQTF_SMPTE_NTSC_DF);
    seconds = region;
    EXPECT_EQ(seconds[0].GetFormat(), KQTF_SECONDS);
    EXPECT_EQ(SpansOf(seconds), (Spans{{0, 1}, {2, 3}}));
}

TEST(TimeSpanCollections, CopyTakesTheWholeElementsMeetingTheWindow)
{
    const CKQTimeSpans source = CollectionOf({{0, 1}, {2, 3}, {4, 5}, {6, 7}});
    CKQTimeSpans out = CollectionOf({{100, 200}});
    struct Row {
        double start, stop;
        Spans expected;
    };
    // An element that only touches the window stays out: 1 to 4 meets 0 to 1 and 4 to 5 at their
    // ends and takes just 2 to 3.
    const Row rows[] = {
        {2.5, 4.5, {{2, 3}, {4, 5}}},
        {0.5, 6.5, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
        {1.0, 4.0, {{2, 3}}},
        {3.0, 4.0, {}},
        {8.0, 9.0, {}},
        {-2.0, -1.0, {}},
        {6.5, 20.0, {{6, 7}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        // Each call must replace what out held before, first 100 to 200 and then the previous
        // row's result; finding nothing still counts as success.
        EXPECT_TRUE(out.Copy(source, CKQTimeSpan(row.start, row.stop)));
        EXPECT_EQ(SpansOf(out), row.expected);
    }
    EXPECT_TRUE(out.Copy(CKQTimeSpans(), CKQTimeSpan(0.0, 10.0)));
    EXPECT_EQ(out.GetNumTimeSpans(), 0u);
    CKQTimeSpans self = source;
    EXPECT_TRUE(self.Copy(self, CKQTimeSpan(2.5, 4.5)));
    EXPECT_EQ(SpansOf(self), (Spans{{2, 3}, {4, 5}}));
}

// Painting random spans in order agrees with a model in which every cell
// belongs to the last span that covered it.
TEST(TimeSpanCollections, RandomAdditionsAgreeWithAPaintModel)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> point(0, regiontest::kCells);
    for (int round = 0; round < 60; ++round) {
        CKQTimeSpans spans(KQTF_SMPTE_PAL_25, 1.0);
        std::vector<int> owner(regiontest::kCells, -1);
        for (int id = 0; id < 12; ++id) {
            int s = point(random), e = point(random);
            if (s == e)
                continue;
            if (s > e)
                std::swap(s, e);
            spans.AddTimeSpan(CKQTimeSpan(KQTF_SMPTE_PAL_25, s, e));
            for (int c = s; c < e; ++c)
                owner[c] = id;
            Spans expected;
            // Collects runs of cells with the same owner. Owners 0 0 1 0 give 0 to 2, 2 to 3 and 3
            // to 4: a later span leaves two pieces of the earlier one, and touching runs of
            // different owners stay separate.
            for (int c = 0; c < regiontest::kCells;) {
                if (owner[c] < 0) {
                    ++c;
                    continue;
                }
                int end = c;
                while (end < regiontest::kCells && owner[end] == owner[c])
                    ++end;
                expected.emplace_back(c, end);
                c = end;
            }
            Spans actual;
            for (unsigned k = 0; k < spans.GetNumTimeSpans(); ++k)
                actual.emplace_back(static_cast<double>(static_cast<long long>(spans[k].GetStart())),
                                    static_cast<double>(static_cast<long long>(spans[k].GetStop())));
            ASSERT_EQ(actual, expected) << round << " " << id;
        }
    }
}

CKQTimeRegn Regn(double start, double stop, tagKQTIMEFORMAT format = KQTF_SECONDS)
{
    return CKQTimeRegn(CKQTimeSpan(format, CKQTimeSpan(start, stop)));
}

TEST(TimeRegionLists, AddFindAndRemove)
{
    CKQTimeRegns list;
    // Writing past the end grows the list: index 5 in an empty list makes six entries, the first
    // five empty. Writing to index 0 afterwards replaces that entry instead of inserting before
    // it.
    list.AddTimeRegnAt(5, Regn(1, 2));
    EXPECT_EQ(list.GetNumTimeRegns(), 6u);
    for (unsigned k = 0; k < 5; ++k)
        EXPECT_TRUE(list[k].IsEmpty());
    EXPECT_EQ(list.FindTimeRegn(Regn(1, 2)), 5u);
    list.AddTimeRegnAt(0, Regn(3, 4));
    EXPECT_EQ(list.GetNumTimeRegns(), 6u);
    EXPECT_EQ(list.FindTimeRegn(Regn(3, 4)), 0u);
    EXPECT_EQ(list.FindTimeRegn(Regn(7, 8)), CKQTimeRegns::NotFound);

    // Stored by assignment into a default region: the seconds stay, in format 1.
    list.AddTimeRegn(Regn(0, 30, KQTF_SMPTE_NTSC_DF));
    EXPECT_EQ(list[6].GetFormat(), KQTF_SECONDS);
    EXPECT_EQ(list[6].GetTimeSpan().GetStop().GetSeconds(), 30.0);

    list -= Regn(1, 2);
    EXPECT_EQ(list.GetNumTimeRegns(), 6u);
    EXPECT_EQ(list.FindTimeRegn(Regn(1, 2)), CKQTimeRegns::NotFound);
    list.RemoveTimeRegn(0);
    EXPECT_TRUE(list.GetTimeRegnAt(0).IsEmpty());
    list.RemoveAllTimeRegns();
    EXPECT_EQ(list.GetNumTimeRegns(), 0u);
}

TEST(TimeRegionLists, UnionSkipsRegionsAlreadyHeld)
{
    CKQTimeRegns a;
    a.AddTimeRegn(Regn(0, 1));
    a.AddTimeRegn(Regn(2, 3));
    CKQTimeRegns b;
    b.AddTimeRegn(Regn(2, 3));
    b.AddTimeRegn(Regn(4, 5));
    a |= b;
    EXPECT_EQ(a.GetNumTimeRegns(), 3u);
    a.Union(a);
    EXPECT_EQ(a.GetNumTimeRegns(), 3u);
    // AddTimeRegns appends without looking for duplicates, so the three regions become six even
    // when the list is its own source.
    a.AddTimeRegns(a);
    EXPECT_EQ(a.GetNumTimeRegns(), 6u);
    // Each region of b removes one match, not every match: two of the six go and the second copies
    // stay.
    a -= b;
    EXPECT_EQ(a.GetNumTimeRegns(), 4u);
    const CKQTimeRegns copy(a);
    EXPECT_EQ(copy.GetNumTimeRegns(), 4u);
    EXPECT_EQ(copy.FindTimeRegn(Regn(0, 1)), 0u);
    CKQTimeRegns assigned;
    assigned = copy;
    const CKQTimeRegns& sameAssigned = assigned;
    assigned = sameAssigned;
    EXPECT_EQ(assigned.GetNumTimeRegns(), 4u);
    assigned -= sameAssigned;
    EXPECT_EQ(assigned.GetNumTimeRegns(), 0u);
}

} // namespace
