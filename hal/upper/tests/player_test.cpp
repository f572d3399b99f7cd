// The player's playback: state requests, the run over a two-clip playlist,
// work-ahead retries, jumps after dropped samples, the stall watch, saved
// asynchronous errors, and the simple slots.
#include "player_doubles.h"

#include "player/player.h"

using namespace fennix;
using namespace fennix_test;

namespace {

class Playback : public ::testing::Test {
protected:
    void SetUp() override { Make(3); }
    void TearDown() override { Drop(); }
    void Make(LONG preload)
    {
        playlist = std::make_unique<PlaylistDouble>(&display);
        host = std::make_unique<HostDouble>(&display);
        PlayerSettings settings;
        settings.preloadBuffers = preload;
        const tagKQHwVideoStorageFormat format = SmallFormat();
        player = std::make_unique<CFENNIXPlayer>(host.get(), &display, playlist.get(), format, settings);
        ASSERT_EQ(player->Initialize(0, nullptr), S_OK);
        ASSERT_EQ(player->SetFormats(&format.format, &format, TRUE), S_OK);
        player->SetAdviseSink(&client, 0x77);
    }
    void Drop()
    {
        if (player) {
            player->SetState(kStateStop);
            EXPECT_EQ(player->Shutdown(), S_OK);
            player.reset();
        }
        playlist.reset();
    }
    // True once the run has ended of itself (bounded wait).
    bool WaitStopped()
    {
        for (int i = 0; i < 20000; ++i) {
            if (player->GetState() == kStateStop && player->SetState(kStateStop) == S_OK)
                return true;
            Sleep(1);
        }
        return false;
    }
    std::vector<int> Prefix(size_t n)
    {
        auto shown = display.Shown();
        shown.resize(std::min(n, shown.size()));
        return shown;
    }

    DisplayDouble display;
    RecordingSink client;
    std::unique_ptr<PlaylistDouble> playlist;
    std::unique_ptr<HostDouble> host;
    std::unique_ptr<CFENNIXPlayer> player;
};

TEST_F(Playback, ATwoClipPlaylistShowsItsFramesInOrder)
{
    EXPECT_EQ(player->FieldStep(), 2);
    ASSERT_EQ(player->SetState(kStatePrePlay), S_OK);
    // The preload rendered three samples and the run has not begun.
    EXPECT_EQ(display.Shown(), (std::vector<int>{100, 101, 102}));
    LONG done = 0;
    LONG latency = 0;
    EXPECT_EQ(player->GetPrePlayInfo(&done, &latency), S_OK);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(latency, 1);
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(display.WaitShownCount(10));
    ASSERT_EQ(player->SetState(kStateStop), S_OK);
    EXPECT_EQ(Prefix(10), (std::vector<int>{100, 101, 102, 103, 104, 200, 201, 202, 203, 204}));
    // Stop reached the stream manager first, the display after.
    const auto states = playlist->streamStates;
    EXPECT_NE(std::find(states.begin(), states.end(), kStateStop), states.end());
    EXPECT_TRUE(host->ErrorIds().empty());
}

TEST_F(Playback, StateRequestsFollowTheTable)
{
    EXPECT_EQ(player->SetState(11), E_FAIL);
    EXPECT_EQ(player->GetState(), kStateStop);
    EXPECT_EQ(player->SetState(kStateStill), S_OK);
    EXPECT_EQ(player->GetState(), kStateStill);
    EXPECT_EQ(player->SetState(kStateReset), S_OK);
    EXPECT_EQ(player->GetState(), kStateReset);
    const auto told = display.States();
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told[told.size() - 2], kStateStill);
    EXPECT_EQ(told.back(), kStateReset);
    // 10 plays like 0; a second Play finds the thread running.
    EXPECT_EQ(player->SetState(kStatePlay10), S_OK);
    EXPECT_EQ(player->GetState(), kStatePlay);
    EXPECT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(display.WaitShownCount(3));
    EXPECT_EQ(player->SetState(kStateStop), S_OK);
    EXPECT_EQ(player->GetState(), kStateStop);
}

TEST_F(Playback, AtSpeedThePlayerPreloadsOneSampleAndStepsBySpeed)
{
    ASSERT_EQ(player->SetSpeed(2.0, 0, 0), S_OK);
    EXPECT_EQ(player->GetSpeed(), 2.0);
    ASSERT_EQ(player->SetState(kStatePrePlaySpeed), S_OK);
    EXPECT_EQ(display.Shown(), (std::vector<int>{100}));
    // Play with the display told 8: each pass moves two samples on.
    ASSERT_EQ(player->SetState(kStatePlayDisplay8), S_OK);
    ASSERT_TRUE(display.WaitShownCount(4));
    ASSERT_EQ(player->SetState(kStateStop), S_OK);
    EXPECT_EQ(Prefix(4), (std::vector<int>{100, 104, 201, 203}));
    const auto told = display.States();
    EXPECT_NE(std::find(told.begin(), told.end(), kStatePlayDisplay8), told.end());
}

TEST_F(Playback, PrePlayThatStopsAtTheEndEndsTheRunWithAnError)
{
    ASSERT_EQ(player->SetState(kStatePrePlayStopAtEnd), S_OK);
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Prefix(10), (std::vector<int>{100, 101, 102, 103, 104, 200, 201, 202, 203, 204}));
    // The end of the list became a failure that reached the client.
    const auto codes = client.Codes(true);
    EXPECT_NE(std::find(codes.begin(), codes.end(), E_FAIL), codes.end());
}

TEST_F(Playback, APlayRequestAfterAPreRollThatRanTheListOutStartsNoSecondRun)
{
    ASSERT_EQ(player->SetState(kStatePrePlayStopAtEnd), S_OK);
    // The play request starts the pre-roll, then tells the display to play;
    // the request is held there until the pre-roll has run the whole list out
    // and the player's thread is idle again.
    bool ranOut = false;
    display.onPlayState = [&](LONG state) {
        if (state != kStatePlay || ranOut)
            return;
        for (int i = 0; i < 20000 && !ranOut; ++i) {
            BOOL refresh = FALSE;
            ranOut = host->lowerStops.load() == 1 && player->IsRefreshNeeded(&refresh) == S_OK;
            if (!ranOut)
                Sleep(1);
        }
    };
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    display.onPlayState = nullptr;
    ASSERT_TRUE(ranOut);
    // The run that ended by itself stays ended: no second run plays the list again.
    EXPECT_EQ(player->GetState(), kStateStop);
    EXPECT_EQ(player->SetState(kStateStop), S_OK);
    EXPECT_EQ(host->lowerStops.load(), 1);
    EXPECT_EQ(display.Shown(), (std::vector<int>{100, 101, 102, 103, 104, 200, 201, 202, 203, 204}));
}

TEST_F(Playback, AHoldDuringARunIsAcknowledgedAndPlayGoesOnFromTheDisplayedSample)
{
    ASSERT_EQ(player->SetState(kStatePrePlay), S_OK);
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(display.WaitShownCount(5));
    display.displayed = 3;
    ASSERT_EQ(player->SetState(kStateHold), S_OK);
    EXPECT_EQ(player->GetState(), kStateHold);
    int64_t position = 0;
    ASSERT_EQ(player->GetPosition(&position), S_OK);
    // Play start 0 plus the two samples before the displayed one, in fields.
    EXPECT_EQ(position, 4);
    const size_t before = display.Shown().size();
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(display.WaitShownCount(before + 1));
    EXPECT_EQ(display.Shown()[before], 102);
}

TEST_F(Playback, AWorkAheadAnswerRendersTheSamePositionAgain)
{
    ASSERT_EQ(player->SetState(kStatePrePlay), S_OK);
    playlist->Source(0)->busyTurns = 2;
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(display.WaitShownCount(8));
    ASSERT_EQ(player->SetState(kStateStop), S_OK);
    EXPECT_EQ(Prefix(8), (std::vector<int>{100, 101, 102, 103, 104, 200, 201, 202}));
    EXPECT_EQ(playlist->Source(0)->busyAnswers, 2);
    EXPECT_EQ(player->WorkAheadCount(), 2);
    // Never reported.
    EXPECT_TRUE(host->ErrorIds().empty());
}

TEST_F(Playback, ARisingDropCountIsToldAndJumpsAhead)
{
    // Straight into play from field 0, with one drop already counted.
    display.dropped = 1;
    display.queued = 3;
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(display.WaitShownCount(3));
    ASSERT_EQ(player->SetState(kStateStop), S_OK);
    // Shown 1 + 1 due + 3 queued: the run goes on at sample 5, field 10.
    EXPECT_EQ(Prefix(3), (std::vector<int>{100, 200, 201}));
    bool told = false;
    for (const auto& n : client.Notes())
        told |= n.code == KQHW_S_DROPPED_SAMPLES && n.position == 1 && n.value == 0x77;
    EXPECT_TRUE(told);
}

TEST_F(Playback, AStalledDisplayIsReported)
{
    host->hardware = TRUE;
    // Straight into play: the second sample is rendered after the first watch started the timer.
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(display.WaitShownCount(2));
    // The display's sample stays where it is while ten frame periods pass.
    host->now += 10 * kTestTicksPerFrame;
    ASSERT_TRUE(client.WaitFor(KQHW_E_DISPLAY_STALL));
    ASSERT_EQ(player->SetState(kStateStop), S_OK);
    const auto ids = host->ErrorIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 52u), ids.end());
}

TEST_F(Playback, AFrameRateOfZeroIsRefused)
{
    host->rate = 0.0;
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(display.Shown().empty());
    const auto codes = client.Codes(true);
    EXPECT_NE(std::find(codes.begin(), codes.end(), E_UNEXPECTED), codes.end());
}

TEST_F(Playback, AnAsynchronousDisplayErrorIsSavedOnceAndEndsTheRun)
{
    CFENNIXPlayer::ErrorCallback(player.get(), static_cast<HRESULT>(0xD62E3410), 0, nullptr);
    CFENNIXPlayer::ErrorCallback(player.get(), static_cast<HRESULT>(0xD62E340F), 0, nullptr);
    // The dropped-sample statuses are not errors and go nowhere.
    CFENNIXPlayer::ErrorCallback(player.get(), KQHW_S_DROPPED_SAMPLES, 0, nullptr);
    EXPECT_EQ(host->ErrorIds(), (std::vector<UINT>{31, 30}));
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(WaitStopped());
    // The first rendered sample failed with the first error; the second was not kept.
    const auto codes = client.Codes(true);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), static_cast<HRESULT>(0xD62E3410)), 2);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), static_cast<HRESULT>(0xD62E340F)), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), KQHW_S_DROPPED_SAMPLES), 0);
}

TEST_F(Playback, PositionRangeAndStillSlots)
{
    player->ResetPlayRange();
    int64_t position = 0;
    EXPECT_EQ(player->GetPosition(&position), S_OK);
    EXPECT_EQ(position, kNoPosition);
    BOOL flag = TRUE;
    player->IsRefreshNeeded(&flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(player->GetPosition(nullptr), E_POINTER);
    EXPECT_EQ(player->SetPlayRange(4, 40), S_OK);
    int64_t in = 0;
    int64_t out = 0;
    EXPECT_EQ(player->GetPlayRange(&in, &out), S_OK);
    EXPECT_EQ(in, 4);
    EXPECT_EQ(out, 40);
    EXPECT_EQ(player->GetPlayRange(&in, nullptr), E_POINTER);
    // A still at field 12 shows frame 201.
    EXPECT_EQ(player->SetTime(12, FALSE), S_OK);
    EXPECT_EQ(display.Shown(), (std::vector<int>{201}));
    // Not in playback mode nothing is rendered.
    host->mode = -1;
    EXPECT_EQ(player->SetTime(14, FALSE), 1);
    EXPECT_EQ(display.Shown().size(), 1u);
    host->mode = 0;
    EXPECT_EQ(player->SetState(kStatePlay), S_OK);
    EXPECT_EQ(player->SetTime(14, FALSE), 1);
    tagKQHwVideoStorageFormat copy{};
    EXPECT_EQ(player->GetStorageFormat(&copy), S_OK);
    EXPECT_EQ(copy.format.dwWidth, static_cast<DWORD>(kPictureWidth));
    EXPECT_EQ(player->GetStorageFormat(nullptr), E_POINTER);
}

// A stream manager that asks for formats other than the player's.
class StreamsDouble final : public CFENNIXNode {
public:
    HRESULT Initialize(DWORD, void*) override { return S_OK; }
    HRESULT Shutdown() override { return S_OK; }
    HRESULT SetGraphKey(DWORD) override { return S_OK; }
    HRESULT ReleaseResource(LONG, LONG) override { return S_OK; }
    HRESULT SetClient(IUnknown*, int64_t, DWORD) override { return S_OK; }
    HRESULT SetState(LONG, LONG, LONG) override { return S_OK; }
    HRESULT SetFormats(const tagKQHwVideoFormat*, const tagKQHwVideoStorageFormat* storage, BOOL force) override
    {
        given = *storage;
        forced = force;
        ++formats;
        return S_OK;
    }
    HRESULT GetStorageFormat(tagKQHwVideoStorageFormat* format) override
    {
        *format = tagKQHwVideoStorageFormat{};
        return S_OK;
    }
    HRESULT GetSample(int64_t, int64_t, void*, void*, void*) override { return E_NOTIMPL; }
    HRESULT GetDroppedCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetFillLevel(DWORD*, DWORD*) override { return E_NOTIMPL; }
    void* GetObject() override { return this; }
    tagKQHwVideoStorageFormat given{};
    BOOL forced = FALSE;
    int formats = 0;
};

TEST_F(Playback, AnAttachedStreamManagerTakesThePlayersFormats)
{
    StreamsDouble streams;
    EXPECT_FALSE(player->AttachStreamMngr(&streams, TRUE));
    EXPECT_EQ(streams.formats, 1);
    EXPECT_TRUE(streams.forced);
    EXPECT_EQ(streams.given.format.dwWidth, static_cast<DWORD>(kPictureWidth));
    EXPECT_TRUE(player->AttachStreamMngr(&streams, TRUE));
    EXPECT_EQ(streams.formats, 1);
    EXPECT_FALSE(player->AttachStreamMngr(nullptr, FALSE));
    EXPECT_EQ(player->GetState(), kStateStop);
}

} // namespace
