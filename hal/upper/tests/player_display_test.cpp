// The player driving the display node and its display thread: the states it
// moves through and the frames of a two-clip playlist as the viewer display
// received them, read back from the pictures it kept.
#include "lower_hal_fakes.h"
#include "player_doubles.h"
#include "viewer_display_doubles.h"

#include "../src/display.h"
#include "player/display_adapter.h"
#include "player/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace fennix;
using namespace fennix_test;

namespace player_display {

struct Picture {
    int64_t position;
    int number;
    unsigned char paint;
};

// A viewer display in memory: it keeps the number and paint of every picture it shows.
class MemoryViewer final : public fennix_test::GatedViewerDisplay<Picture> {
public:
    MemoryViewer() : GatedViewerDisplay(7) {}
    // An image given without showing waits on the card; a show without an image presents the oldest waiting.
    STDMETHODIMP Display(const unsigned char* image, int64_t position, LONG show, LONG, LONG, LONG* queued,
                         int64_t* shownPosition) override
    {
        std::unique_lock hold = EnterDisplay();
        *shownPosition = position;
        if (image) {
            // The source paints its number into the first two bytes and its paint after them.
            pending.push_back({position, image[0] | (image[1] << 8), image[64]});
        }
        if (show && !pending.empty()) {
            shown.push_back(pending.front());
            *shownPosition = pending.front().position;
            pending.erase(pending.begin());
            m_changed.notify_all();
        }
        *queued = static_cast<LONG>(pending.size());
        return show || image ? S_OK : 1;
    }
    STDMETHODIMP Reset() override
    {
        std::lock_guard hold(m_lock);
        pending.clear();
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetFreeImageCount() override
    {
        std::lock_guard hold(m_lock);
        return 3 - static_cast<LONG>(pending.size());
    }
    STDMETHODIMP_(LONG) GetPendingImageCount() override
    {
        std::lock_guard hold(m_lock);
        return static_cast<LONG>(pending.size());
    }
    STDMETHODIMP FlushPending() override
    {
        std::unique_lock hold(m_lock);
        if (std::this_thread::get_id() != m_maker) {
            flushHeld = flushGate;
            m_changed.notify_all();
            m_changed.wait(hold, [&] { return !flushGate; });
            flushHeld = false;
        }
        pending.clear();
        return S_OK;
    }
    // A closed flush gate holds the display thread inside its flush of the
    // viewer; the flushes the test's own thread asks for pass.
    void HoldThreadFlushes(bool closed)
    {
        std::lock_guard hold(m_lock);
        flushGate = closed;
        m_changed.notify_all();
    }
    bool WaitFlushHeld()
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return flushHeld; });
    }

private:
    std::vector<Picture> pending;
    const std::thread::id m_maker = std::this_thread::get_id();
    bool flushGate = false;
    bool flushHeld = false;
};

} // namespace player_display

using namespace player_display;

class PlayerOnTheDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer = new MemoryViewer;
        out = new lower_hal_fakes::FakeOut({}, false, S_OK);
        const tagKQHwVideoStorageFormat format = SmallFormat();
        display = std::make_unique<CFENNIXDisplay>(&owner, out, format, clock.Timing(),
                                                   [this](IViewerDisplayForVideoHal** o) {
                                                       viewer->AddRef();
                                                       *o = viewer;
                                                       return S_OK;
                                                   });
        ASSERT_EQ(display->Initialize(), S_OK);
        ASSERT_NE(viewer->sink, nullptr);
        ASSERT_EQ(viewer->sink->Open(), S_OK);
        face = std::make_unique<CFENNIXPlayerDisplay>(display.get());
        playlist = std::make_unique<PlaylistDouble>(display.get());
        host = std::make_unique<HostDouble>(display.get());
        PlayerSettings settings;
        settings.preloadBuffers = 3;
        player = std::make_unique<CFENNIXPlayer>(host.get(), face.get(), playlist.get(), format, settings);
        ASSERT_EQ(player->Initialize(0, nullptr), S_OK);
        ASSERT_EQ(player->SetFormats(&format.format, &format, TRUE), S_OK);
        player->SetAdviseSink(&client, 1);
    }
    void TearDown() override
    {
        viewer->SetGate(false);
        viewer->HoldThreadFlushes(false);
        if (player) {
            player->SetState(kStateStop);
            EXPECT_EQ(player->Shutdown(), S_OK);
            player.reset();
        }
        playlist.reset();
        if (display)
            display->Shutdown();
        display.reset();
        if (out)
            out->Release();
        if (viewer) {
            EXPECT_EQ(viewer->Release(), 0u);
        }
    }
    std::vector<int> Numbers(size_t n)
    {
        std::vector<int> numbers;
        for (const auto& p : viewer->Taken()) {
            if (numbers.size() == n)
                break;
            numbers.push_back(p.number);
            EXPECT_EQ(p.paint, CapturedFrame::PaintOf(p.number)) << p.number;
        }
        return numbers;
    }

    fennix_test::SleepingDisplayClock clock;
    fennix_test::QuietDisplayOwner owner;
    MemoryViewer* viewer = nullptr;
    lower_hal_fakes::FakeOut* out = nullptr;
    std::unique_ptr<CFENNIXDisplay> display;
    std::unique_ptr<CFENNIXPlayerDisplay> face;
    RecordingSink client;
    std::unique_ptr<PlaylistDouble> playlist;
    std::unique_ptr<HostDouble> host;
    std::unique_ptr<CFENNIXPlayer> player;
};

TEST_F(PlayerOnTheDisplay, ATwoClipPlaylistReachesTheViewerInOrder)
{
    ASSERT_EQ(player->SetState(kStatePrePlay), S_OK);
    EXPECT_EQ(display->PlayState(), kStatePrePlay);
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    EXPECT_EQ(display->PlayState(), kStatePlay);
    ASSERT_TRUE(viewer->WaitShown(10));
    ASSERT_EQ(player->SetState(kStateStop), S_OK);
    EXPECT_EQ(Numbers(10), (std::vector<int>{100, 101, 102, 103, 104, 200, 201, 202, 203, 204}));
    const auto shown = viewer->Taken();
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LT(shown[i - 1].position, shown[i].position) << i;
    EXPECT_TRUE(host->ErrorIds().empty());
}

TEST_F(PlayerOnTheDisplay, FramesQueuedWhileTheDisplayThreadFlushesAStopAreShownInTheNextRun)
{
    // The display thread read the stopped state and is held in the flush it
    // does for it while the pre-play queues the first frames of the next run.
    viewer->HoldThreadFlushes(true);
    ASSERT_EQ(display->SetPlayState(kStateStop), S_OK);
    ASSERT_TRUE(viewer->WaitFlushHeld());
    ASSERT_EQ(player->SetState(kStatePrePlay), S_OK);
    viewer->HoldThreadFlushes(false);
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(viewer->WaitShown(10));
    ASSERT_EQ(player->SetState(kStateStop), S_OK);
    EXPECT_EQ(Numbers(10), (std::vector<int>{100, 101, 102, 103, 104, 200, 201, 202, 203, 204}));
}

TEST_F(PlayerOnTheDisplay, StateRequestsMoveThePlayerAndTheDisplay)
{
    // A third clip that does not end: the run lasts until it is stopped.
    playlist->entries[2].source->Release();
    playlist->entries[2].source = new NumberSource(300, 20);
    // What the player reports and what the display was told (Hold keeps, Still stops its clock).
    EXPECT_EQ(player->SetState(11), E_FAIL);
    EXPECT_EQ(player->SetState(kStateStill), S_OK);
    EXPECT_EQ(player->GetState(), kStateStill);
    EXPECT_EQ(display->PlayState(), kStateStill);
    EXPECT_EQ(player->SetState(kStatePrePlay), S_OK);
    EXPECT_EQ(player->GetState(), kStatePrePlay);
    EXPECT_EQ(display->PlayState(), kStatePrePlay);
    EXPECT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(viewer->WaitShown(3));
    EXPECT_EQ(player->SetState(kStateHold), S_OK);
    EXPECT_EQ(player->GetState(), kStateHold);
    EXPECT_EQ(display->PlayState(), kStateHold);
    const size_t held = viewer->Taken().size();
    EXPECT_EQ(player->SetState(kStatePlay), S_OK);
    EXPECT_EQ(player->GetState(), kStatePlay);
    EXPECT_EQ(display->PlayState(), kStatePlay);
    ASSERT_TRUE(viewer->WaitShown(held + 1));
    EXPECT_EQ(player->SetState(kStateStop), S_OK);
    EXPECT_EQ(player->GetState(), kStateStop);
    // The stopped player shows the still of where it stopped.
    EXPECT_EQ(display->PlayState(), kStateStill);
    // The frames before the hold came in playlist order.
    const std::vector<int> numbers = Numbers(3);
    EXPECT_EQ(numbers, (std::vector<int>{100, 101, 102}));
}

TEST_F(PlayerOnTheDisplay, AtSpeedTheViewerGetsEverySecondSample)
{
    ASSERT_EQ(player->SetSpeed(2.0, 0, 0), S_OK);
    ASSERT_EQ(player->SetState(kStatePrePlaySpeed), S_OK);
    ASSERT_EQ(player->SetState(kStatePlayDisplay8), S_OK);
    EXPECT_EQ(display->PlayState(), kStatePlay);
    ASSERT_TRUE(viewer->WaitShown(4));
    ASSERT_EQ(player->SetState(kStateStop), S_OK);
    EXPECT_EQ(Numbers(4), (std::vector<int>{100, 104, 201, 203}));
}

TEST_F(PlayerOnTheDisplay, ADisplayThreadStuckInTheViewerIsReportedAsAStall)
{
    host->hardware = TRUE;
    // The display thread stops in the viewer at the first frame: its sample clock stays.
    viewer->SetGate(true);
    ASSERT_EQ(player->SetState(kStatePlay), S_OK);
    ASSERT_TRUE(viewer->WaitEntered());
    // The player's clock moves on while the player keeps asking the full display to take more.
    bool told = false;
    for (int step = 0; step < 5000 && !told; ++step) {
        host->now += kTestTicksPerFrame;
        const auto codes = client.Codes();
        told = std::find(codes.begin(), codes.end(), KQHW_E_DISPLAY_STALL) != codes.end();
        if (!told)
            Sleep(1);
    }
    EXPECT_TRUE(told);
    viewer->SetGate(false);
    ASSERT_EQ(player->SetState(kStateStop), S_OK);
    const auto ids = host->ErrorIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 52u), ids.end());
}
