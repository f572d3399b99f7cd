/*
 * Exercises an ordered list of time spans and its COM enumerator by building small lists, applying
 * one operation and comparing the resulting spans with literal tables. Table turns start and
 * duration pairs into a list and SpansOf turns a list back into pairs, so most cases read as spans
 * in, spans out. Reference ownership is checked through CCounted, whose count shows how many list
 * entries and handed-out records hold the object. The enumerator test depends on its order of
 * calls, since cursor and count carry over from step to step.
 */
#include <pendra/play_list.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// Lives on the stack and never deletes itself, so Release may reach any count and the tests can
// still read refs afterwards.
struct CCounted final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // The initial one stands for the test's own hold; a balanced run ends at one, not zero.
    ULONG refs = 1;
};

using Spans = std::vector<std::pair<int64_t, int64_t>>; // start, duration

// Every entry gets kind -1, which FillHoles cases later use to tell given entries from inserted
// gaps. A failed add is reported with EXPECT because ASSERT cannot be used in a function that
// returns a value.
CKQPlayListArray Table(const Spans& spans, IUnknown* object = nullptr)
{
    CKQPlayListArray table;
    for (auto [start, duration] : spans) {
        tagKQPLAYLIST record{start, duration, -1, object};
        EXPECT_EQ(table.AddPlayList(&record), S_OK);
    }
    return table;
}

Spans SpansOf(const CKQPlayListArray& table)
{
    Spans spans;
    for (ULONG i = 0; i < table.GetNumPlayLists(); ++i)
        spans.emplace_back(table[i].llStart, table[i].llDuration);
    return spans;
}

TEST(PlayList, HitAndOverlapAreHalfOpen)
{
    // Start 10 and duration 5 cover 10 up to but not including 15, so 14 is the last time that
    // hits.
    tagKQPLAYLIST record{10, 5, -1, nullptr};
    CKQPlayList entry(&record);
    EXPECT_TRUE(entry.Hit(10));
    EXPECT_TRUE(entry.Hit(14));
    EXPECT_FALSE(entry.Hit(15));
    EXPECT_FALSE(entry.Hit(9));
    EXPECT_TRUE(entry.Overlap(14, 1));
    EXPECT_FALSE(entry.Overlap(5, 5));  // ends where the entry starts
    EXPECT_FALSE(entry.Overlap(15, 3)); // starts where it ends
    // With no duration the range from 10 to 10 holds nothing, not even its own start.
    tagKQPLAYLIST empty{10, 0, -1, nullptr};
    EXPECT_FALSE(CKQPlayList(&empty).Hit(10));
}

TEST(PlayList, EntriesKeepStartOrderAndTheirReferences)
{
    // Declared outside the block so that it outlives both lists, whose destructors still release
    // it.
    CCounted object;
    {
        CKQPlayListArray table;
        for (auto [start, duration] : Spans{{10, 5}, {0, 5}, {10, 3}, {-20, 1}}) {
            tagKQPLAYLIST record{start, duration, -1, &object};
            ASSERT_EQ(table.AddPlayList(&record), S_OK);
        }
        // Entries with equal starts stay in the order they were added: 10 for 5 comes before 10
        // for 3, so duration plays no part in the sorting.
        EXPECT_EQ(SpansOf(table), (Spans{{-20, 1}, {0, 5}, {10, 5}, {10, 3}}));
        // One for the test plus one for each of the four entries. The copy below takes four more,
        // giving 9, and removing one entry from the original gives 8 while the copy keeps its own.
        EXPECT_EQ(object.refs, 5u);
        CKQPlayListArray copy = table;
        EXPECT_EQ(object.refs, 9u);
        EXPECT_EQ(table.RemovePlayList(0), S_OK);
        EXPECT_EQ(object.refs, 8u);
        // An index past the end is refused and changes nothing.
        EXPECT_EQ(table.RemovePlayList(3), E_INVALIDARG);
        EXPECT_EQ(table.GetNumPlayLists(), 3u);
        // Reading past the end yields an empty entry with a null object and kind -1 rather than
        // failing.
        EXPECT_EQ(table[7].pObject, nullptr);
        EXPECT_EQ(table.GetPlayList(7).lKind, -1);
        EXPECT_EQ(table.AddPlayList(nullptr), E_POINTER);
        // A null array is refused only when the count says there is something to read; with a
        // count of zero it succeeds.
        EXPECT_EQ(table.AddPlayLists(2, nullptr), E_POINTER);
        EXPECT_EQ(table.AddPlayLists(0, nullptr), S_OK);
    }
    EXPECT_EQ(object.refs, 1u);
}

TEST(PlayList, TimeToIndex)
{
    CKQPlayListArray table = Table({{0, 5}, {10, 5}});
    // The entries cover 0 to 4 and 10 to 14, so 5 and 7 fall in the gap, and -1 and 15 fall
    // outside the list.
    const std::pair<int64_t, ULONG> cases[] = {{-1, KQPLAYLIST_NOTFOUND}, {0, 0},  {4, 0},  {5, KQPLAYLIST_NOTFOUND},
                                               {7, KQPLAYLIST_NOTFOUND},  {10, 1}, {14, 1}, {15, KQPLAYLIST_NOTFOUND}};
    for (auto [t, index] : cases)
        EXPECT_EQ(table.TimeToIndex(t), index) << t;
    EXPECT_EQ(CKQPlayListArray().TimeToIndex(0), KQPLAYLIST_NOTFOUND);
}

TEST(PlayList, RemovePlayListsTakesWholeEntriesThatTheSpanTouches)
{
    // Entries are dropped whole, never trimmed. Start 4 with duration 2 reaches 4 and 5, touching
    // the first two entries, so only the third is left; start 15 merely meets the last end and
    // removes nothing. A zero or negative duration also removes nothing.
    const struct {
        int64_t start, duration;
        Spans left;
    } cases[] = {
        {5, 0, {{0, 5}, {5, 5}, {10, 5}}},
        {5, -1, {{0, 5}, {5, 5}, {10, 5}}},
        {5, 5, {{0, 5}, {10, 5}}},
        {4, 2, {{10, 5}}},
        {15, 5, {{0, 5}, {5, 5}, {10, 5}}},
        {-5, 5, {{0, 5}, {5, 5}, {10, 5}}},
        {3, 100, {}},
        {10, 1, {{0, 5}, {5, 5}}},
        {-100, 101, {{5, 5}, {10, 5}}},
    };
    for (const auto& c : cases) {
        CKQPlayListArray table = Table({{0, 5}, {5, 5}, {10, 5}});
        table.RemovePlayLists(c.start, c.duration);
        EXPECT_EQ(SpansOf(table), c.left) << c.start << " " << c.duration;
    }
}

TEST(PlayList, SpanWidensToTheNearestBoundaries)
{
    // These bounds are used on a side where no entry start or end lies at or beyond the span.
    constexpr int64_t kLow = -1073741822, kHigh = 1073741822;
    // The start moves down and the stop moves up to the closest entry edge, and a value already on
    // an edge stays. With edges 0, 5, 10 and 15, the span 6 to 12 becomes 5 to 15.
    const struct {
        Spans entries;
        int64_t start, stop, wideStart, wideStop;
    } cases[] = {
        {{}, 2, 3, kLow, kHigh},
        {{{0, 5}, {10, 5}}, 2, 3, 0, 5},
        {{{0, 5}, {10, 5}}, 6, 8, 5, 10},
        {{{0, 5}, {10, 5}}, 6, 10, 5, 10},
        {{{0, 5}, {10, 5}}, 6, 12, 5, 15},
        {{{0, 5}, {10, 5}}, 6, 20, 5, kHigh},
        {{{0, 5}, {10, 5}}, -20, -10, kLow, 0},
        // A span beyond the old whole-time bounds keeps its own: never shrunk or inverted.
        {{}, -5000000000, 5000000000, -5000000000, 5000000000},
        {{{0, 5}, {10, 5}}, 20, 5000000000, 15, 5000000000},
        {{{0, 5}, {10, 5}}, -5000000000, 2, -5000000000, 5},
    };
    for (const auto& c : cases) {
        CKQPlayListArray table = Table(c.entries);
        // The call rewrites both arguments, so it gets copies and the failure messages can still
        // print the original span.
        int64_t start = c.start, stop = c.stop;
        table.QtzSpanToNearestBoundaries(start, stop);
        EXPECT_EQ(start, c.wideStart) << c.start << " " << c.stop;
        EXPECT_EQ(stop, c.wideStop) << c.start << " " << c.stop;
    }
}

TEST(PlayList, FillHolesInsertsGapEntries)
{
    // Entries 5 to 10 and 20 to 25 over 0 to 30 leave three holes: 0 to 5, 10 to 20 and 25 to 30.
    // An empty range on an empty list adds nothing.
    const struct {
        Spans entries;
        int64_t start, stop;
        Spans filled;
    } cases[] = {
        {{}, 0, 10, {{0, 10}}},
        {{}, 10, 10, {}},
        {{{5, 5}, {20, 5}}, 0, 30, {{0, 5}, {5, 5}, {10, 10}, {20, 5}, {25, 5}}},
        // Gaps between entries are filled even before `start`.
        {{{0, 5}, {10, 5}}, 12, 15, {{0, 5}, {5, 5}, {10, 5}}},
    };
    for (const auto& c : cases) {
        CKQPlayListArray table = Table(c.entries);
        ASSERT_EQ(table.FillHoles(c.start, c.stop), S_OK);
        EXPECT_EQ(SpansOf(table), c.filled);
        for (ULONG i = 0; i < table.GetNumPlayLists(); ++i) {
            // A span found in the input must keep its kind of -1; anything else was inserted and
            // must be marked as a gap.
            bool given = std::find(c.entries.begin(), c.entries.end(),
                                   std::make_pair(table[i].llStart, table[i].llDuration)) != c.entries.end();
            EXPECT_EQ(table[i].lKind, given ? -1 : KQPLAYLIST_GAP);
        }
    }
}

TEST(PlayList, EnumeratorHandsOutReferencedEntries)
{
    CCounted object;
    CKQEnumPlayLists* enumerator = nullptr;
    ASSERT_EQ(CKQEnumPlayLists::CreateInstance(&enumerator), S_OK);
    for (auto [start, duration] : Spans{{0, 5}, {5, 5}, {10, 5}}) {
        tagKQPLAYLIST record{start, duration, -1, &object};
        enumerator->AddPlayList(&record);
    }
    EXPECT_EQ(object.refs, 4u);

    tagKQPLAYLIST records[3]{};
    ULONG fetched = 0;
    // The fetched count may be left out only when at most one record is requested. The refused
    // call takes no reference, as the count of 5 after the next call shows.
    EXPECT_EQ(enumerator->Next(2, records, nullptr), E_POINTER);
    EXPECT_EQ(enumerator->Next(1, records, nullptr), S_OK);
    EXPECT_EQ(records[0].llStart, 0);
    EXPECT_EQ(object.refs, 5u); // the receiver owns what it was given
    object.Release();

    IKQEnumPlayList* clone = nullptr;
    // The cursor is past the first entry here. The clone adds three references of its own, and the
    // original then has only two records left to give.
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    EXPECT_EQ(enumerator->Next(3, records, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(records[0].llStart, 5);
    EXPECT_EQ(records[1].llStart, 10);
    // One release for each of the two records just fetched, bringing the count back to 7: the
    // test's one and three for each enumerator.
    object.Release();
    object.Release();
    // The clone kept the cursor.
    EXPECT_EQ(clone->Skip(5), S_FALSE);
    EXPECT_EQ(clone->Next(1, records, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(clone->Reset(), S_OK);
    // Skipping past the end left the clone at its end, so it is reset first; skipping two then
    // makes the entry at 10 next.
    EXPECT_EQ(clone->Skip(2), S_OK);
    EXPECT_EQ(clone->Next(1, records, nullptr), S_OK);
    EXPECT_EQ(records[0].llStart, 10);
    object.Release();

    // A copy read through the interface holds its own references.
    auto* copy = new CKQEnumPlayLists(clone);
    // The clone's cursor is at its end by now, yet the copy still has all three entries. They
    // raise the count from 7 to 10.
    EXPECT_EQ(SpansOf(*copy), (Spans{{0, 5}, {5, 5}, {10, 5}}));
    EXPECT_EQ(object.refs, 10u);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(copy->QueryInterface(IID_IKQEnumPlayList, reinterpret_cast<void**>(&unknown)), S_OK);
    unknown->Release();
    EXPECT_EQ(copy->QueryInterface(GUID_NULL, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);
    copy->Release();
    clone->Release();
    enumerator->Release();
    EXPECT_EQ(object.refs, 1u);
}

// The enumerator is its own list: entries removed behind the cursor leave it
// at the new end, where a skip goes no further.
TEST(PlayList, EnumeratorAtTheEndOfAListThatShrankSkipsNoFurther)
{
    CKQEnumPlayLists* enumerator = nullptr;
    ASSERT_EQ(CKQEnumPlayLists::CreateInstance(&enumerator), S_OK);
    for (auto [start, duration] : Spans{{0, 5}, {5, 5}, {10, 5}}) {
        tagKQPLAYLIST record{start, duration, -1, nullptr};
        enumerator->AddPlayList(&record);
    }
    EXPECT_EQ(enumerator->Next(0, nullptr, nullptr), S_OK); // no records, no buffer needed
    EXPECT_EQ(enumerator->Skip(0), S_OK);
    EXPECT_EQ(enumerator->Skip(3), S_OK);
    // The higher index goes first, so the second removal still names the intended entry. The
    // cursor was at 3 and the list now holds one entry.
    enumerator->RemovePlayList(2);
    enumerator->RemovePlayList(1);
    EXPECT_EQ(enumerator->Skip(1), S_FALSE);
    tagKQPLAYLIST record{};
    // Preset to a nonzero value so that the zero below proves Next wrote the count even though it
    // returned no record.
    ULONG fetched = 9;
    EXPECT_EQ(enumerator->Next(1, &record, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // The cursor stands at the new end: an entry added there is the next one.
    tagKQPLAYLIST added{20, 5, -1, nullptr};
    enumerator->AddPlayList(&added);
    EXPECT_EQ(enumerator->Next(1, &record, &fetched), S_OK);
    EXPECT_EQ(record.llStart, 20);
    enumerator->Release();
}

} // namespace
