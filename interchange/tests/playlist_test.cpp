// The playlist: range, tracks created on demand, reading with a cursor, taking
// entries back, and the kinds it refuses.
#include "tessel/module_entry.h"

#include <cwchar>
#include <gtest/gtest.h>

namespace {

// Makes an entry at 25/1; tests that need another rate change it afterwards. The copy stops one
// unit before the end of the name field, and wcsncpy fills what a shorter name leaves with zeros.
HJ::PlaylistEntry Entry(LONGLONG position, LONGLONG length, const wchar_t* name = L"")
{
    HJ::PlaylistEntry e;
    e.rate = HJ::Rational{25, 1};
    e.position = position;
    e.length = length;
    std::wcsncpy(e.fileName, name, HJ::kPlaylistFileNameUnits - 1);
    return e;
}

class PlaylistTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(HJ::CreatePlaylist(&playlist), S_OK); }
    void TearDown() override { EXPECT_EQ(playlist->Release(), 0); }
    // Many callers pass a temporary that is gone after the statement. The entries are read back
    // later, so the playlist must store a copy and not the address.
    HRESULT Append(LONG kind, ULONG track, const HJ::PlaylistEntry& entry)
    {
        return playlist->AppendEntry(kind, track, &entry);
    }
    HJ::PlaylistIF* playlist = nullptr;
};

TEST_F(PlaylistTest, ANewPlaylistHasNoRangeAndNoTracks)
{
    // -1 stands for a mark that is not set. The variables start at 0 so that the -1 must have come
    // from the call.
    LONGLONG in = 0, out = 0;
    HJ::Rational rate{};
    ASSERT_EQ(playlist->GetRange(&in, &out, &rate), S_OK);
    EXPECT_EQ(in, -1);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(rate.numerator, 1);
    EXPECT_EQ(rate.denominator, 1);
    int count = -1;
    for (LONG kind : {0, 1}) {
        ASSERT_EQ(playlist->GetTrackCount(kind, &count), S_OK);
        EXPECT_EQ(count, 0);
    }
    // Initializing a playlist that is already usable succeeds.
    EXPECT_EQ(playlist->Initialize(), S_OK);
}

TEST_F(PlaylistTest, RangeIsStoredAndSurvivesClear)
{
    const HJ::Rational rate{30000, 1001};
    ASSERT_EQ(playlist->SetRange(10, 90, &rate), S_OK);
    ASSERT_EQ(Append(0, 0, Entry(0, 5)), S_OK);
    // Clearing drops the tracks with their entries, while the range and its rate stay.
    ASSERT_EQ(playlist->Clear(), S_OK);
    LONGLONG in = 0, out = 0;
    HJ::Rational back{};
    ASSERT_EQ(playlist->GetRange(&in, &out, &back), S_OK);
    EXPECT_EQ(in, 10);
    EXPECT_EQ(out, 90);
    EXPECT_EQ(back.numerator, 30000);
    EXPECT_EQ(back.denominator, 1001);
    int count = -1;
    ASSERT_EQ(playlist->GetTrackCount(0, &count), S_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(PlaylistTest, NamingATrackCreatesTheOnesBeforeIt)
{
    // Appending to track 2 makes tracks 0 and 1 usable too: they can be rewound, but have no entry
    // to read. The count is 1 and not 3, so it must not be used as the upper limit for track
    // numbers.
    ASSERT_EQ(Append(0, 2, Entry(0, 5)), S_OK);
    int count = -1;
    ASSERT_EQ(playlist->GetTrackCount(0, &count), S_OK);
    EXPECT_EQ(count, 1);
    for (ULONG track : {0u, 1u}) {
        HJ::PlaylistEntry* e = nullptr;
        ASSERT_EQ(playlist->Rewind(0, track), S_OK);
        EXPECT_EQ(playlist->GetNextEntry(0, track, &e), E_FAIL);
    }
    ASSERT_EQ(playlist->GetTrackCount(1, &count), S_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(PlaylistTest, EntriesAreReadInAppendOrderAfterRewind)
{
    ASSERT_EQ(Append(1, 0, Entry(0, 10, L"/media/a.mxf")), S_OK);
    ASSERT_EQ(Append(1, 0, Entry(10, 5)), S_OK);
    HJ::PlaylistEntry* e = nullptr;
    // Before the first rewind the cursor stands nowhere.
    EXPECT_EQ(playlist->GetNextEntry(1, 0, &e), E_FAIL);
    ASSERT_EQ(playlist->Rewind(1, 0), S_OK);
    ASSERT_EQ(playlist->GetNextEntry(1, 0, &e), S_OK);
    EXPECT_EQ(e->position, 0);
    EXPECT_STREQ(e->fileName, L"/media/a.mxf");
    // The caller may change the stored entry through the pointer.
    e->length = 7;
    ASSERT_EQ(playlist->GetNextEntry(1, 0, &e), S_OK);
    EXPECT_EQ(e->position, 10);
    EXPECT_STREQ(e->fileName, L"");
    // The end of the track gives the same E_FAIL as a cursor that was never rewound, so a reader
    // cannot tell the two apart.
    EXPECT_EQ(playlist->GetNextEntry(1, 0, &e), E_FAIL);
    ASSERT_EQ(playlist->Rewind(1, 0), S_OK);
    ASSERT_EQ(playlist->GetNextEntry(1, 0, &e), S_OK);
    EXPECT_EQ(e->length, 7);
}

TEST_F(PlaylistTest, TakeLastEntryGivesEntriesBackFromTheEnd)
{
    ASSERT_EQ(Append(0, 0, Entry(0, 10)), S_OK);
    ASSERT_EQ(Append(0, 0, Entry(10, 5)), S_OK);
    HJ::PlaylistEntry taken;
    ASSERT_EQ(playlist->TakeLastEntry(0, 0, &taken), S_OK);
    // The entry comes back as a copy and leaves the track, so the next call gives the one before
    // it. An empty track answers E_FAIL.
    EXPECT_EQ(taken.position, 10);
    ASSERT_EQ(playlist->TakeLastEntry(0, 0, &taken), S_OK);
    EXPECT_EQ(taken.position, 0);
    EXPECT_EQ(playlist->TakeLastEntry(0, 0, &taken), E_FAIL);
}

TEST_F(PlaylistTest, ACursorOnTheEntryTakenBackEndsTheTrack)
{
    ASSERT_EQ(Append(0, 0, Entry(0, 10)), S_OK);
    ASSERT_EQ(playlist->Rewind(0, 0), S_OK);
    HJ::PlaylistEntry taken;
    // The cursor stands on the only entry when that is removed. It has to move to the end, or the
    // next read would use an entry that no longer exists.
    ASSERT_EQ(playlist->TakeLastEntry(0, 0, &taken), S_OK);
    HJ::PlaylistEntry* e = nullptr;
    EXPECT_EQ(playlist->GetNextEntry(0, 0, &e), E_FAIL);
}

TEST_F(PlaylistTest, AnUnterminatedNameIsCutToTheField)
{
    HJ::PlaylistEntry e = Entry(0, 1);
    // Fills the whole field and leaves no terminator, so reading the name as a string would run
    // past its end. The stored copy must end inside the field, which leaves one unit less for the
    // name.
    std::wmemset(e.fileName, L'x', HJ::kPlaylistFileNameUnits);
    ASSERT_EQ(playlist->AppendEntry(0, 0, &e), S_OK);
    HJ::PlaylistEntry* back = nullptr;
    ASSERT_EQ(playlist->Rewind(0, 0), S_OK);
    ASSERT_EQ(playlist->GetNextEntry(0, 0, &back), S_OK);
    EXPECT_EQ(std::wcslen(back->fileName), HJ::kPlaylistFileNameUnits - 1);
}

TEST_F(PlaylistTest, BadKindsAndNullPointers)
{
    // The entry and the out pointers are valid here, so E_INVALIDARG can only come from the kind.
    // Only 0 and 1 exist; the kind is signed, so -1 tests the lower limit.
    HJ::PlaylistEntry e = Entry(0, 1);
    HJ::PlaylistEntry* p = nullptr;
    int count = 0;
    EXPECT_EQ(playlist->AppendEntry(2, 0, &e), E_INVALIDARG);
    EXPECT_EQ(playlist->GetTrackCount(2, &count), E_INVALIDARG);
    EXPECT_EQ(playlist->Rewind(2, 0), E_INVALIDARG);
    EXPECT_EQ(playlist->GetNextEntry(2, 0, &p), E_INVALIDARG);
    EXPECT_EQ(playlist->TakeLastEntry(-1, 0, &e), E_INVALIDARG);
    EXPECT_EQ(playlist->AppendEntry(0, 0, nullptr), E_POINTER);
    EXPECT_EQ(playlist->GetTrackCount(0, nullptr), E_POINTER);
    EXPECT_EQ(playlist->GetNextEntry(0, 0, nullptr), E_POINTER);
    EXPECT_EQ(playlist->TakeLastEntry(0, 0, nullptr), E_POINTER);
    EXPECT_EQ(playlist->SetRange(0, 0, nullptr), E_POINTER);
    LONGLONG v = 0;
    HJ::Rational r{};
    // One null among the three out arguments is enough for a refusal.
    EXPECT_EQ(playlist->GetRange(&v, nullptr, &r), E_POINTER);
    void* q = nullptr;
    EXPECT_EQ(playlist->QueryInterface(HJ::IID_PlaylistIF, nullptr), E_POINTER);
    ASSERT_EQ(playlist->QueryInterface(HJ::IID_PlaylistIF, &q), S_OK);
    // The successful query added a reference. Without this release the count in TearDown would not
    // reach 0.
    static_cast<HJ::PlaylistIF*>(q)->Release();
}

// A track holds 0-10 at 25/1 and 24000-28800 at 48000/1; each row appends
// one more piece and expects it kept or refused.
TEST_F(PlaylistTest, NegativeLengthsAndOverlapsAreRefusedOnInsert)
{
    struct Row {
        const char* name;
        LONGLONG position, length;
        HJ::Rational rate;
        HRESULT result;
    };
    // Pieces are half open, so one may start exactly where another ends: 10 after 0-10, or 28800
    // after 24000-28800. Only pieces of the same rate are compared, which is why 0-100 at 44100/1
    // is kept. A negative start is allowed and a length of 0 covers nothing. The rows share one
    // track, so each piece kept also counts for the rows after it.
    const Row rows[] = {
        {"right after the frames", 10, 2, {25, 1}, S_OK},
        {"negative length", 20, -1, {25, 1}, E_INVALIDARG},
        {"over the last frame", 9, 2, {25, 1}, E_INVALIDARG},
        {"before the first, partly over it", -2, 3, {25, 1}, E_INVALIDARG},
        {"around everything", -5, 100, {25, 1}, E_INVALIDARG},
        {"empty inside the frames", 5, 0, {25, 1}, S_OK},
        {"samples over samples", 28000, 4800, {48000, 1}, E_INVALIDARG},
        {"samples right after samples", 28800, 4800, {48000, 1}, S_OK},
        {"samples at another rate are not compared", 0, 100, {44100, 1}, S_OK},
        {"before the first", -5, 5, {25, 1}, S_OK},
    };
    ASSERT_EQ(Append(0, 0, Entry(0, 10)), S_OK);
    HJ::PlaylistEntry samples = Entry(24000, 4800);
    samples.rate = {48000, 1};
    ASSERT_EQ(Append(0, 0, samples), S_OK);
    // Starts with the two pieces already in the track and grows by one for each row that is kept.
    // Five rows are, so 7 entries must be read back.
    int expected = 2;
    for (const Row& row : rows) {
        HJ::PlaylistEntry e = Entry(row.position, row.length);
        e.rate = row.rate;
        EXPECT_EQ(Append(0, 0, e), row.result) << row.name;
        expected += row.result == S_OK;
    }
    // What was refused left no trace; other tracks are not compared.
    int kept = 0;
    HJ::PlaylistEntry* e = nullptr;
    ASSERT_EQ(playlist->Rewind(0, 0), S_OK);
    while (SUCCEEDED(playlist->GetNextEntry(0, 0, &e)))
        ++kept;
    EXPECT_EQ(kept, expected);
    // The same 0-10 at 25/1 that track 0 already holds is accepted on another track and for the
    // other kind.
    EXPECT_EQ(Append(0, 1, Entry(0, 10)), S_OK);
    EXPECT_EQ(Append(1, 0, Entry(0, 10)), S_OK);
}

TEST(PlaylistFactory, EachCallMakesANewObject)
{
    HJ::PlaylistIF* a = nullptr;
    HJ::PlaylistIF* b = nullptr;
    ASSERT_EQ(HJ::CreatePlaylist(&a), S_OK);
    ASSERT_EQ(HJ::CreatePlaylist(&b), S_OK);
    EXPECT_NE(a, b);
    // Each object has its own count, and the caller holds the only reference to it.
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(b->Release(), 0);
    EXPECT_EQ(HJ::CreatePlaylist(nullptr), E_POINTER);
}

} // namespace
