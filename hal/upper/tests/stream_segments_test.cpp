/*
 * Drives CFENNIXStreamRows through a fake host that counts how often each media name is in use and
 * how many references each file has. Segments are first added as pending, and Commit turns them
 * into the live list that Live, LiveSegment and FindSegment then read. The tests check both sides
 * of each change: which ranges are live, and whether the host got back what a dropped segment had
 * opened. The fake keeps one reference of its own on each file, so a count of 1 means that no
 * segment holds it.
 */
#include "stream_doubles.h"

#include "streams/stream_segments.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace fennix;
using namespace fennix_test;

namespace {

class StreamRows : public ::testing::Test {
protected:
    StreamRows()
    {
        // Piecewise construction builds the map entry in place from the name and no further
        // arguments, so the fake file need not be copied or moved.
        host.files.emplace(std::piecewise_construct, std::forward_as_tuple(L"a.mxf"), std::forward_as_tuple());
        host.files.emplace(std::piecewise_construct, std::forward_as_tuple(L"b.mxf"), std::forward_as_tuple());
    }

    // Start and length of every live segment of a row.
    std::vector<std::pair<int64_t, int64_t>> Live(ULONG row)
    {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (size_t i = 0; i < rows.LiveCount(row); ++i)
            out.emplace_back(rows.LiveSegment(row, i)->desc.start, rows.LiveSegment(row, i)->desc.length);
        return out;
    }
    // The descriptor is a local that ends with this call, so the rows must not rely on its address
    // later. The name stays null for kinds that bring no media.
    HRESULT Add(ULONG row, LONG kind, int64_t start, int64_t length, const wchar_t* name = nullptr)
    {
        const auto d = Segment(kind, start, length, name);
        return rows.AddSegment(row, &d);
    }

    // The host is declared before the rows because they hold its address: members are destroyed in
    // reverse order, so the host is still there while the rows go.
    FakeSegmentHost host;
    CFENNIXStreamRows rows{&host, 3};
};

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

TEST_F(StreamRows, CommitMergesPendingIntoLiveInStartOrder)
{
    ASSERT_EQ(Add(0, 1, 0, 20, L"a.mxf"), S_OK);
    ASSERT_EQ(Add(0, 1, 40, 20, L"b.mxf"), S_OK);
    EXPECT_FALSE(rows.IsCommitted());
    EXPECT_TRUE(rows.IsRowPending(0));
    EXPECT_TRUE(Live(0).empty());
    ASSERT_EQ(rows.Commit(), S_OK);
    EXPECT_TRUE(rows.IsCommitted());
    EXPECT_FALSE(rows.IsRowPending(0));
    // This segment falls between the two live ones, so the second Commit has to insert it by start
    // rather than append it.
    ASSERT_EQ(Add(0, 2, 20, 20), S_OK);
    ASSERT_EQ(rows.Commit(), S_OK);
    EXPECT_EQ(Live(0), (Ranges{{0, 20}, {20, 20}, {40, 20}}));
    // Still 1 after two commits: merging new segments does not register the segments already live
    // a second time.
    EXPECT_EQ(host.uses[L"a.mxf"], 1);
    EXPECT_EQ(host.uses[L"b.mxf"], 1);
}

TEST_F(StreamRows, TheSameRangeAddedTwiceKeepsOnlyTheSecond)
{
    ASSERT_EQ(Add(0, 1, 0, 20, L"a.mxf"), S_OK);
    ASSERT_EQ(Add(0, 1, 0, 20, L"b.mxf"), S_OK);
    ASSERT_EQ(rows.Commit(), S_OK);
    ASSERT_EQ(Live(0), (Ranges{{0, 20}}));
    EXPECT_EQ(rows.LiveSegment(0, 0)->videoName, L"b.mxf");
    // The dropped segment gave back its file and its store registration.
    EXPECT_EQ(host.uses.count(L"a.mxf"), 0u);
    EXPECT_EQ(host.files.at(L"a.mxf").refs, 1);
    EXPECT_EQ(host.storeReleases, 1);
}

TEST_F(StreamRows, AnOverrideDropsTheMediaItCoversAndLiveSegmentsInsideIt)
{
    ASSERT_EQ(Add(0, 1, 0, 10, L"b.mxf"), S_OK);
    ASSERT_EQ(Add(0, 1, 30, 10, L"b.mxf"), S_OK);
    ASSERT_EQ(rows.Commit(), S_OK);
    // Media, then media ending with an override of the same or a later end right after it.
    ASSERT_EQ(Add(0, 1, 0, 10, L"a.mxf"), S_OK);
    ASSERT_EQ(Add(0, 1, 10, 10, L"a.mxf"), S_OK);
    // The override spans 0 to 20, so it takes out both pending a.mxf segments and the live b.mxf
    // one at 0 to 10. The live one at 30 to 40 lies outside and stays.
    ASSERT_EQ(Add(0, kSegmentOverride, 0, 20), S_OK);
    ASSERT_EQ(rows.Commit(), S_OK);
    ASSERT_EQ(Live(0), (Ranges{{0, 20}, {30, 10}}));
    EXPECT_EQ(rows.LiveSegment(0, 0)->desc.kind, kSegmentOverride);
    EXPECT_EQ(host.uses.count(L"a.mxf"), 0u);
    EXPECT_EQ(host.uses[L"b.mxf"], 1);
    EXPECT_EQ(host.files.at(L"a.mxf").refs, 1);
    // One reference is the fake's own and one belongs to the surviving segment at 30.
    EXPECT_EQ(host.files.at(L"b.mxf").refs, 2);
}

TEST_F(StreamRows, RemoveRangeMarksLiveSegmentsForTheNextCommit)
{
    for (int64_t start : {0, 20, 40})
        ASSERT_EQ(Add(3, 2, start, 20), S_OK);
    ASSERT_EQ(rows.Commit(), S_OK);
    // A zero length removes nothing, answers S_FALSE and leaves the rows committed, so no further
    // Commit is called for.
    EXPECT_EQ(rows.RemoveRange(3, 20, 0), S_FALSE);
    EXPECT_TRUE(rows.IsCommitted());
    EXPECT_EQ(rows.RemoveRange(3, 20, 20), S_OK);
    EXPECT_FALSE(rows.IsCommitted());
    ASSERT_EQ(rows.Commit(), S_OK);
    EXPECT_EQ(Live(3), (Ranges{{0, 20}, {40, 20}}));
    EXPECT_EQ(rows.RemoveRange(3, kAllRowsStart, kAllRowsLength), S_OK);
    ASSERT_EQ(rows.Commit(), S_OK);
    EXPECT_TRUE(Live(3).empty());
}

TEST_F(StreamRows, RemoveSegmentTakesOnlyAPendingSegmentOfThatExactRange)
{
    ASSERT_EQ(Add(0, 1, 0, 20, L"a.mxf"), S_OK);
    // Length 18 does not match the pending 20, yet the answer is S_OK. The result does not tell
    // whether something was removed; only the use count does.
    EXPECT_EQ(rows.RemoveSegment(0, 0, 18), S_OK);
    EXPECT_EQ(host.uses[L"a.mxf"], 1);
    EXPECT_EQ(rows.RemoveSegment(0, 0, 20), S_OK);
    EXPECT_EQ(host.uses.count(L"a.mxf"), 0u);
    EXPECT_EQ(host.files.at(L"a.mxf").refs, 1);
}

TEST_F(StreamRows, RefusedSegmentsLeaveNothingOpen)
{
    struct Case {
        ULONG row;
        LONG kind;
        HRESULT expected;
    };
    // Each case breaks one thing: a row out of range, a kind below or above the accepted ones, and
    // a kind refused with E_FAIL instead of E_INVALIDARG.
    for (const Case& c : {Case{34, 1, E_INVALIDARG}, Case{0, 0, E_INVALIDARG}, Case{0, 8, E_INVALIDARG},
                          Case{0, kSegmentNoMedia, E_FAIL}}) {
        EXPECT_EQ(Add(c.row, c.kind, 0, 20, L"a.mxf"), c.expected) << c.row << " " << c.kind;
    }
    EXPECT_EQ(rows.AddSegment(0, nullptr), E_POINTER);
    EXPECT_TRUE(host.uses.empty());
    EXPECT_EQ(host.files.at(L"a.mxf").refs, 1);
    EXPECT_EQ(rows.RemoveRange(34, 0, 2), E_INVALIDARG);
    // Refused calls must not leave a row marked as pending either.
    EXPECT_TRUE(rows.IsCommitted());
}

TEST_F(StreamRows, MissingOrUnreadableMediaPlaysTheMissingMediaPicture)
{
    host.files.emplace(std::piecewise_construct, std::forward_as_tuple(L"deep.mxf"),
                       std::forward_as_tuple(VEMTUID_RGBA_FLOAT));
    // No file of this name was given to the host, so opening it fails, while deep.mxf opens but
    // has an unsuitable format. Both must end as the same placeholder.
    ASSERT_EQ(Add(0, 1, 0, 20, L"gone.mxf"), S_OK);
    ASSERT_EQ(Add(0, 1, 20, 20, L"deep.mxf"), S_OK);
    ASSERT_EQ(rows.Commit(), S_OK);
    for (size_t i = 0; i < 2; ++i) {
        const auto* s = rows.LiveSegment(0, i);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->desc.kind, kSegmentMissingMedia);
        EXPECT_EQ(s->desc.still, 1);
        EXPECT_TRUE(s->videoName.empty());
        EXPECT_EQ(s->placeholder, &host.placeholder);
    }
    // The file too deep for the stream was opened, then given back.
    EXPECT_EQ(host.files.at(L"deep.mxf").refs, 1);
    EXPECT_EQ(host.storeReleases, 1);
    FENNIXSegmentHit hit;
    ASSERT_EQ(rows.FindSegment(30, false, &hit), S_OK);
    // Position 30 is 10 into the second segment, yet the source position is 0: a still has no
    // later frames to advance to.
    EXPECT_EQ(hit.sourcePosition, 0);
    EXPECT_EQ(hit.lastPosition, 30);
    EXPECT_EQ(hit.attributes >> 32, static_cast<uint64_t>(~static_cast<DWORD>(5) & 0x7FFFFFFFu));
}

TEST_F(StreamRows, LookupsCoverEachSegmentUpToItsLastFrame)
{
    // The last argument is the source position at the segment's start, so position 118 maps to
    // 1000 + (118 - 100) = 1018.
    auto d = Segment(1, 100, 20, L"a.mxf", 1000);
    d.wantsAlpha = 1;
    ASSERT_EQ(rows.AddSegment(2, &d), S_OK);
    ASSERT_EQ(Add(2, 1, 140, 20, L"b.mxf"), S_OK);
    FENNIXSegmentHit hit;
    rows.SelectRow(2);
    EXPECT_EQ(rows.FindSegment(100, true, &hit), E_FAIL);  // the row is not committed
    ASSERT_EQ(rows.Commit(), S_OK);
    struct Case {
        int64_t position;
        HRESULT expected;
        int64_t source;
    };
    // Positions advance by 2, so a segment of 20 from 100 is last hit at 100 + 20 - 2 = 118, and
    // 119 already misses. The same hit is reused throughout, so the zeros also prove that a miss
    // clears the previous source position.
    for (const Case& c : {Case{100, S_OK, 1000}, Case{118, S_OK, 1018}, Case{119, S_FALSE, 0},
                          Case{99, S_FALSE, 0}, Case{150, S_OK, 10}, Case{130, S_FALSE, 0}}) {
        EXPECT_EQ(rows.FindSegment(c.position, true, &hit), c.expected) << c.position;
        EXPECT_EQ(hit.sourcePosition, c.source) << c.position;
    }
    ASSERT_EQ(rows.FindSegment(118, false, &hit), S_OK);
    EXPECT_EQ(hit.lastPosition, 118);
    // The low 27 bits carry the source position and the bits above them carry 2, which gives
    // 0x100003FA for 1018.
    EXPECT_EQ(hit.attributes & 0xFFFFFFFFu, (1018u & 0x7FFFFFFu) | (2u << 27));
    EXPECT_EQ(hit.attributes >> 32, 0x80000000u);
    int64_t next = 0;
    ASSERT_EQ(rows.FindSegment(100, true, &hit), S_OK);
    ASSERT_EQ(rows.NextPosition(100, &next), S_OK);
    EXPECT_EQ(next, 102);
    ASSERT_EQ(rows.NextPosition(118, &next), S_OK);
    // From the last frame at 118 the lookup jumps over the gap to the next start at 140. At 158,
    // the last frame of the last segment, there is nothing to jump to.
    EXPECT_EQ(next, 140);
    EXPECT_EQ(rows.NextPosition(158, &next), S_FALSE);
    // A row out of range is ignored and the earlier selection stays.
    rows.SelectRow(40);
    EXPECT_EQ(rows.CurrentRow(), 2u);
}

TEST_F(StreamRows, SetBitmapHandsPlaceholdersTheirNewPicture)
{
    ASSERT_EQ(Add(0, 2, 0, 20), S_OK);
    ASSERT_EQ(Add(5, 2, 0, 20), S_OK);
    ASSERT_EQ(Add(5, 3, 20, 20), S_OK);
    ASSERT_EQ(rows.Commit(), S_OK);
    FakeParser picture;
    CKQHALHwBuffer other;
    EXPECT_EQ(rows.SetBitmap(4, &picture, &other, 7), E_FAIL);
    ASSERT_EQ(rows.SetBitmap(2, &picture, &other, 7), S_OK);
    for (auto [row, index] : {std::pair<ULONG, size_t>{0, 0}, {5, 0}}) {
        EXPECT_EQ(rows.LiveSegment(row, index)->video, &picture);
        EXPECT_EQ(rows.LiveSegment(row, index)->desc.storageIndex, 7);
    }
    EXPECT_EQ(rows.LiveSegment(5, 1)->video, nullptr);
    // The test's own reference plus one for each of the two kind 2 segments; the kind 3 segment
    // took none.
    EXPECT_EQ(picture.refs, 3);
    // The picture is local to the test while the rows live as long as the fixture, so the segments
    // have to let go of it before the test returns.
    rows.RemoveRange(0, kAllRowsStart, kAllRowsLength);
    rows.RemoveRange(5, kAllRowsStart, kAllRowsLength);
    ASSERT_EQ(rows.Commit(), S_OK);
    EXPECT_EQ(picture.refs, 1);
}

TEST_F(StreamRows, TheScratchRowOfAChecksGraphLeavesThePlayingRowsAlone)
{
    ASSERT_EQ(Add(0, 1, 0, 20, L"a.mxf"), S_OK);
    ASSERT_EQ(rows.Commit(), S_OK);
    ASSERT_EQ(Add(kStreamScratchRow, 1, 0, 20, L"b.mxf"), S_OK);
    ASSERT_EQ(Add(kStreamScratchRow, 1, 40, 20, L"a.mxf"), S_OK);
    ASSERT_EQ(rows.Commit(), S_OK);
    EXPECT_EQ(Live(kStreamScratchRow), (Ranges{{0, 20}, {40, 20}}));
    ASSERT_EQ(rows.RemoveRange(kStreamScratchRow, kAllRowsStart, kAllRowsLength), S_OK);
    ASSERT_EQ(rows.Commit(), S_OK);
    EXPECT_TRUE(Live(kStreamScratchRow).empty());
    EXPECT_EQ(Live(0), (Ranges{{0, 20}}));
    EXPECT_EQ(host.files.at(L"b.mxf").refs, 1); // the check's media is closed again
    // The scratch row is not one callers can select to play.
    EXPECT_EQ(rows.SelectRow(kStreamScratchRow), S_OK);
    EXPECT_EQ(rows.CurrentRow(), 0u);
}

} // namespace
