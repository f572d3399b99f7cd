// The playlist: range, tracks created on demand, reading with a cursor, taking
// entries back, and the kinds it refuses.
#include "tessel/module_entry.h"

#include <cwchar>
#include <gtest/gtest.h>

namespace {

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
    HRESULT Append(LONG kind, ULONG track, const HJ::PlaylistEntry& entry)
    {
        return playlist->AppendEntry(kind, track, &entry);
    }
    HJ::PlaylistIF* playlist = nullptr;
};

TEST_F(PlaylistTest, ANewPlaylistHasNoRangeAndNoTracks)
{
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
    EXPECT_EQ(playlist->Initialize(), S_OK);
}

TEST_F(PlaylistTest, RangeIsStoredAndSurvivesClear)
{
    const HJ::Rational rate{30000, 1001};
    ASSERT_EQ(playlist->SetRange(10, 90, &rate), S_OK);
    ASSERT_EQ(Append(0, 0, Entry(0, 5)), S_OK);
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
    ASSERT_EQ(playlist->TakeLastEntry(0, 0, &taken), S_OK);
    HJ::PlaylistEntry* e = nullptr;
    EXPECT_EQ(playlist->GetNextEntry(0, 0, &e), E_FAIL);
}

TEST_F(PlaylistTest, AnUnterminatedNameIsCutToTheField)
{
    HJ::PlaylistEntry e = Entry(0, 1);
    std::wmemset(e.fileName, L'x', HJ::kPlaylistFileNameUnits);
    ASSERT_EQ(playlist->AppendEntry(0, 0, &e), S_OK);
    HJ::PlaylistEntry* back = nullptr;
    ASSERT_EQ(playlist->Rewind(0, 0), S_OK);
    ASSERT_EQ(playlist->GetNextEntry(0, 0, &back), S_OK);
    EXPECT_EQ(std::wcslen(back->fileName), HJ::kPlaylistFileNameUnits - 1);
}

TEST_F(PlaylistTest, BadKindsAndNullPointers)
{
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
    EXPECT_EQ(playlist->GetRange(&v, nullptr, &r), E_POINTER);
    void* q = nullptr;
    EXPECT_EQ(playlist->QueryInterface(HJ::IID_PlaylistIF, nullptr), E_POINTER);
    ASSERT_EQ(playlist->QueryInterface(HJ::IID_PlaylistIF, &q), S_OK);
    static_cast<HJ::PlaylistIF*>(q)->Release();
}

TEST(PlaylistFactory, EachCallMakesANewObject)
{
    HJ::PlaylistIF* a = nullptr;
    HJ::PlaylistIF* b = nullptr;
    ASSERT_EQ(HJ::CreatePlaylist(&a), S_OK);
    ASSERT_EQ(HJ::CreatePlaylist(&b), S_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(b->Release(), 0);
    EXPECT_EQ(HJ::CreatePlaylist(nullptr), E_POINTER);
}

} // namespace
