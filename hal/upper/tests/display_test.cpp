// The display node: its queue, its thread's pacing against an injected clock
// and what the viewer display receives.
#include "../src/display.h"
#include "lower_hal_fakes.h"
#include "viewer_display_doubles.h"

#include <corbel/pixel_formats.h>
#include <kestral/pixel_format_ids.h>
#include <vintrel/hal_buffer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

using namespace fennix;

namespace display_doubles {

using fennix_test::kDisplayTicksPerSecond;
// A picture is 8 x 4 pixels of four bytes, so 128 bytes.
constexpr ULONG kShownPictureWidth = 8;
constexpr ULONG kShownPictureHeight = 4;

// One shown picture: the position it was shown for, the injected clock's ticks at that moment, and
// a copy of its pixels, which stays valid after the display has reused or released the buffer.
struct ShownPicture {
    int64_t position;
    int64_t time;
    std::vector<unsigned char> pixels;
};

// A viewer display that keeps a copy of every picture it is asked to show.
class PictureKeepingViewer final : public fennix_test::GatedViewerDisplay<ShownPicture> {
public:
    explicit PictureKeepingViewer(fennix_test::SleepingDisplayClock* clock) : GatedViewerDisplay(111), m_clock(clock) {}
    STDMETHODIMP Display(const unsigned char* image, int64_t position, LONG show, LONG, LONG, LONG* queued,
                         int64_t* shownPosition) override
    {
        // The lock is held until the return, so the display's thread adds to the list and notifies
        // under it while the test's thread waits or takes a copy.
        std::unique_lock hold = EnterDisplay();
        *queued = 0;
        *shownPosition = position;
        // A call that shows nothing still reports its position as shown but leaves no record, so
        // the tests count real pictures alone.
        if (!show || !image)
            return 1;
        // The size comes from the viewer's own width and height, not from the constants, so they
        // must be set before the first picture arrives.
        shown.push_back({position, m_clock->ticks.load(), std::vector<unsigned char>(image, image + width * height * 4)});
        m_changed.notify_all();
        return S_OK;
    }
    STDMETHODIMP Reset() override { return S_OK; }
    // ReadyResources is tested against this number: with three free images, two queued frames
    // leave room and a third does not.
    STDMETHODIMP_(LONG) GetFreeImageCount() override { return 3; }
    STDMETHODIMP_(LONG) GetPendingImageCount() override { return 0; }
    STDMETHODIMP FlushPending() override { return S_OK; }

private:
    fennix_test::SleepingDisplayClock* m_clock;
};

} // namespace display_doubles

using namespace display_doubles;

// Make builds a display around the doubles, Start brings it to a running thread with playback
// held, and Frame makes the buffers to queue. Tests that need several displays call TearDown and
// then Make or Start again within one body.
class DisplayFixture : public ::testing::Test {
protected:
    // `scan` becomes the format's field dominance. `shutdownWaitMs` bounds how long Shutdown waits
    // for the thread; a test that wants the timeout passes a small value.
    void Make(double rate, LONG scan = 0, DWORD shutdownWaitMs = 5000)
    {
        // The fixture keeps the reference the viewer is created with, so the pointer stays usable
        // for checks after the display has gone.
        viewer = new PictureKeepingViewer(&clock);
        out = new lower_hal_fakes::FakeOut({}, false, S_OK);
        tagKQHwVideoStorageFormat format{};
        format.format.dFrameRate = rate;
        format.format.fieldDominance = scan;
        format.format.dwWidth = kShownPictureWidth;
        format.format.dwHeight = kShownPictureHeight;
        DisplayTiming timing = clock.Timing();
        timing.shutdownWaitMs = shutdownWaitMs;
        display = std::make_unique<CFENNIXDisplay>(&player, out, format, timing, [this](IViewerDisplayForVideoHal** o) {
            // The display receives a reference of its own and has to give it back; TearDown checks
            // that it did.
            viewer->AddRef();
            *o = viewer;
            return S_OK;
        });
    }
    // Initialised, the viewer showing, the thread running, playback held.
    void Start(double rate)
    {
        Make(rate);
        ASSERT_EQ(display->Initialize(), S_OK);
        ASSERT_NE(viewer->sink, nullptr);
        ASSERT_EQ(viewer->sink->Open(), S_OK);
        // Held before the thread runs: a round that still sees the stopped
        // state would flush what is queued.
        ASSERT_EQ(display->SetPlayState(2), S_OK);
        ASSERT_EQ(display->StartExternalOutput(0, 0), S_OK);
    }
    // Makes a filled buffer with the given status. The fixture owns one reference to it, which
    // TearDown releases, so a test must not release that one itself.
    IKQLHwBuffer* Frame(unsigned char seed, HRESULT status = S_OK)
    {
        // The buffer is given a bare pointer into this storage, so `memory` may be cleared only
        // after the buffers have been released.
        memory.push_back(std::make_unique<std::vector<unsigned char>>(kShownPictureWidth * kShownPictureHeight * 4 + 4096));
        auto* b = new CKQHALHwBuffer(memory.back()->data(), ULONG(memory.back()->size()), 1,
                                     static_cast<lhBufferFormat>(0), static_cast<HW_Domain>(0), GUID{}, nullptr, 0, 0,
                                     0);
        b->SetImageFormat(MFIF_RGBA_RAW_32, KQBC_Frame, KQFT_Progressive, kShownPictureWidth, kShownPictureHeight);
        unsigned char* data = nullptr;
        ULONG size = 0;
        b->GetImageData(&data, &size);
        // Neighbouring bytes differ by 7 and the seed shifts the whole pattern, modulo 256: with
        // seed 31 the picture starts 31, 38, 45. Swapped frames or shifted pixels therefore show
        // up in a comparison.
        for (ULONG i = 0; i < size; ++i)
            data[i] = static_cast<unsigned char>(i * 7 + seed);
        b->SetFull(0);
        // Set after SetFull, so that the buffer ends with the status the test asked for.
        b->SetStatus(status);
        buffers.push_back(b);
        return b;
    }
    std::vector<unsigned char> Pixels(IKQLHwBuffer* b)
    {
        unsigned char* data = nullptr;
        ULONG size = 0;
        b->GetImageData(&data, &size);
        // Copies the 128 picture bytes whatever size the buffer reports, to match what the viewer
        // keeps.
        return {data, data + kShownPictureWidth * kShownPictureHeight * 4};
    }
    void TearDown() override
    {
        // The display goes first, because its thread may still be using the buffers, the output
        // and the viewer released below.
        display.reset();
        for (IKQLHwBuffer* b : buffers)
            b->Release();
        if (out)
            out->Release();
        if (viewer) {
            // Zero means the fixture held the last reference, so the display returned each one it
            // took.
            EXPECT_EQ(viewer->Release(), 0u);
        }
        // Clearing the pointers lets TearDown run again, as it does when a test has called it
        // itself. `buffers` is not emptied here: a test that made frames and goes on after its own
        // call must clear `buffers` and then `memory`, or the frames would be released twice.
        viewer = nullptr;
        out = nullptr;
    }

    fennix_test::SleepingDisplayClock clock;
    fennix_test::QuietDisplayOwner player{5, 1};
    PictureKeepingViewer* viewer = nullptr;
    lower_hal_fakes::FakeOut* out = nullptr;
    std::unique_ptr<CFENNIXDisplay> display;
    std::vector<std::unique_ptr<std::vector<unsigned char>>> memory;
    std::vector<IKQLHwBuffer*> buffers;
};

TEST_F(DisplayFixture, FramesReachTheViewerAtTheirSampleTimesPixelForPixel)
{
    Start(25.0);
    // Read while playback is still held, so it is the moment from which the first frame's time
    // counts.
    const int64_t t0 = clock.ticks;
    for (int n = 0; n < 4; ++n)
        ASSERT_EQ(display->AcceptBuffer(Frame(static_cast<unsigned char>(n * 31)), 0, 2 * n), S_OK);
    ASSERT_EQ(display->SetPlayState(0), S_OK);
    ASSERT_TRUE(viewer->WaitShown(4));
    const std::vector<ShownPicture> shown = viewer->Taken();
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(shown[n].position, 2 * n);
        // Positions advance by two a frame, and at 25 frames a second a frame lasts 40 ms. Frame
        // 3, at position 6, is thus due 120 ms after the start. The match can be exact because the
        // times come from the injected clock.
        EXPECT_EQ(shown[n].time - t0, n * 40 * kDisplayTicksPerSecond / 1000) << n;
        EXPECT_EQ(shown[n].pixels, Pixels(buffers[n])) << n;
    }
    EXPECT_EQ(viewer->width, kShownPictureWidth);
    EXPECT_EQ(viewer->height, kShownPictureHeight);
}

// Position 4 comes after 22 and is long past by then. With the check on it is dropped and counted
// as late; with the check off it is shown in its queue order.
TEST_F(DisplayFixture, LateFramesAreDroppedOnlyWhileTheLatenessCheckIsOn)
{
    for (LONG check : {1, 0}) {
        SCOPED_TRACE(check);
        // Each round needs a fresh display. In the first round nothing has been made yet and this
        // does nothing.
        TearDown();
        buffers.clear();
        memory.clear();
        Start(25.0);
        display->SetLatenessCheck(check);
        const int64_t positions[] = {20, 22, 4, 24};
        for (int64_t p : positions)
            ASSERT_EQ(display->AcceptBuffer(Frame(static_cast<unsigned char>(p)), 0, p), S_OK);
        ASSERT_EQ(display->SetPlayState(0), S_OK);
        // Three is the least number both rounds reach. The round without the check shows a fourth
        // picture, so the queue is drained and the thread stopped before the list is read.
        ASSERT_TRUE(viewer->WaitShown(3));
        display->WaitUntilDrained();
        display->StopExternalOutput(FALSE, FALSE);
        std::vector<int64_t> got;
        for (const ShownPicture& s : viewer->Taken())
            got.push_back(s.position);
        EXPECT_EQ(got, check ? std::vector<int64_t>({20, 22, 24}) : std::vector<int64_t>({20, 22, 4, 24}));
        EXPECT_EQ(display->LateFrames(), check ? 1 : 0);
    }
}

TEST_F(DisplayFixture, WithExternalOutputFramesTheOutputQueueCannotCoverAreDropped)
{
    // The output's queue: empty, then deep enough for the frames' latency.
    for (DWORD depth : {0u, 10u}) {
        SCOPED_TRACE(depth);
        TearDown();
        buffers.clear();
        memory.clear();
        Start(25.0);
        // Set before playback starts, so the first frame already meets the intended depth.
        out->queuedDepth = depth;
        ASSERT_EQ(display->EnableExternalOutput(), S_OK);
        display->SetLatenessCheck(1);
        for (int64_t p : {0, 2, 4})
            ASSERT_EQ(display->AcceptBuffer(Frame(static_cast<unsigned char>(p)), 0, p), S_OK);
        ASSERT_EQ(display->SetPlayState(0), S_OK);
        display->WaitUntilDrained();
        // With an empty output queue no picture is expected, so waiting for one would fail;
        // draining the display's queue is enough there.
        if (depth) {
            ASSERT_TRUE(viewer->WaitShown(3));
        }
        display->DisableExternalOutput();
        display->StopExternalOutput(FALSE, FALSE);
        EXPECT_EQ(viewer->Taken().size(), depth ? 3u : 0u);
    }
}

TEST_F(DisplayFixture, AFrameWithSeparateAlphaIsShownUnderItsFormatWithoutAlpha)
{
    // PrepareBuffer is called directly, so neither the viewer nor the thread is started.
    Make(25.0);
    IKQLHwBuffer* frame = Frame(3);
    ASSERT_EQ(frame->SetImageFormat(MFIF_CbYCrYA_V210, KQBC_Frame, KQFT_Progressive, kShownPictureWidth,
                                    kShownPictureHeight),
              S_OK);
    IKQLHwBuffer* shown = frame;
    ASSERT_EQ(display->PrepareBuffer(false, false, 0, &shown), S_OK);
    // The frame is relabelled in place: the same buffer comes back with another format and its
    // size unchanged.
    EXPECT_EQ(shown, frame);
    GUID format{};
    ULONG width = 0, height = 0;
    ASSERT_EQ(frame->GetImageFormat(&format, nullptr, nullptr, &width, &height), S_OK);
    GUID expected{};
    ASSERT_EQ(KQHWFindAssociateImageFormatWithoutAlpha(MFIF_CbYCrYA_V210, &expected), S_OK);
    EXPECT_EQ(format, expected);
    EXPECT_EQ(width, kShownPictureWidth);
    EXPECT_EQ(height, kShownPictureHeight);
    EXPECT_EQ(display->PrepareBuffer(false, false, 0, nullptr), E_POINTER);
}

// The third frame is ready from the start but must not overtake the two ahead of it. Making the
// head ready releases one picture, and making the second ready releases the last two.
TEST_F(DisplayFixture, AFrameStillFillingStaysQueuedUntilItIsReady)
{
    Start(25.0);
    // A buffer still empty and one not yet ready both wait their turn.
    IKQLHwBuffer* empty = Frame(1, KQHW_E_EMPTY);
    IKQLHwBuffer* filling = Frame(2, KQHW_E_NOT_READY);
    IKQLHwBuffer* ready = Frame(3);
    ASSERT_EQ(display->AcceptBuffer(empty, 0, 0), S_OK);
    ASSERT_EQ(display->AcceptBuffer(filling, 0, 2), S_OK);
    ASSERT_EQ(display->AcceptBuffer(ready, 0, 4), S_OK);
    ASSERT_EQ(display->SetPlayState(0), S_OK);
    // A few of the thread's half-period wake-ups pass without anything shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_TRUE(viewer->Taken().empty());
    empty->SetStatus(S_OK);
    ASSERT_TRUE(viewer->WaitShown(1));
    filling->SetStatus(S_OK);
    ASSERT_TRUE(viewer->WaitShown(3));
    const std::vector<ShownPicture> shown = viewer->Taken();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].position, 0);
    EXPECT_EQ(shown[1].position, 2);
    EXPECT_EQ(shown[2].position, 4);
}

TEST_F(DisplayFixture, AcceptBufferRefusesBadInputAndDropsFailedFrames)
{
    Start(25.0);
    EXPECT_EQ(display->AcceptBuffer(nullptr, 0, 0), E_INVALIDARG);
    EXPECT_EQ(display->AcceptBuffer(Frame(1), 1, 0), E_INVALIDARG);
    // A failed frame is accepted with S_OK, so the caller carries on, but it is not queued.
    EXPECT_EQ(display->AcceptBuffer(Frame(2, E_FAIL), 0, 0), S_OK);
    EXPECT_EQ(display->ReadyResources(0, nullptr, nullptr), S_OK);
    EXPECT_EQ(buffers.back()->AddRef(), 2u); // the queue kept no reference
    buffers.back()->Release();
}

TEST_F(DisplayFixture, ReadyResourcesHoldsTheGraphOnceTheViewerIsFull)
{
    // Playback is held, so nothing leaves the queue between the calls and the counts are exact.
    Start(25.0);
    // The viewer has three free images.
    for (int n = 0; n < 2; ++n)
        display->AcceptBuffer(Frame(static_cast<unsigned char>(n)), 0, 2 * n);
    EXPECT_EQ(display->ReadyResources(0, nullptr, nullptr), S_OK);
    display->AcceptBuffer(Frame(9), 0, 4);
    EXPECT_EQ(display->ReadyResources(0, nullptr, nullptr), KQHW_E_TRY_AGAIN);
}

TEST_F(DisplayFixture, InCaptureOnlyFramesStillFillingJoinAQueueOfTwo)
{
    // Set before Start, so the display is in this mode from its construction on.
    player.chainMode = 1;
    Start(25.0);
    display->AcceptBuffer(Frame(1), 0, 0);
    display->AcceptBuffer(Frame(2), 0, 2);
    display->AcceptBuffer(Frame(3), 0, 4); // refused: already two counted
    EXPECT_EQ(display->ReadyResources(0, nullptr, nullptr), S_OK);
    // A frame still empty is taken although two are queued. That makes three against the viewer's
    // three free images, and ReadyResources now asks the caller to wait.
    display->AcceptBuffer(Frame(4, KQHW_E_EMPTY), 0, 6);
    EXPECT_EQ(display->ReadyResources(0, nullptr, nullptr), KQHW_E_TRY_AGAIN);
}

TEST_F(DisplayFixture, PlayStatesAndFieldModes)
{
    Make(25.0);
    // Some requests are stored as another state: 8 becomes 0, 7 becomes 5 and 4 becomes 1, while
    // 3, 2 and 6 are kept as asked.
    const std::pair<LONG, LONG> states[] = {{8, 0}, {7, 5}, {3, 3}, {2, 2}, {4, 1}, {6, 6}};
    for (const auto& [asked, stored] : states) {
        EXPECT_EQ(display->SetPlayState(asked), S_OK);
        EXPECT_EQ(display->PlayState(), stored) << asked;
    }
    const std::pair<LONG, HRESULT> modes[] = {{1, S_OK}, {2, S_OK}, {4, S_OK}, {3, E_INVALIDARG}, {0, E_INVALIDARG}};
    for (const auto& [mode, result] : modes) {
        EXPECT_EQ(display->SetDisplayFields(mode), result) << mode;
        if (result == S_OK) {
            EXPECT_EQ(display->DisplayFields(), mode);
        }
    }
    TearDown();
    // With field dominance 2, a request for mode 1 is stored as mode 4.
    Make(25.0, 2);
    EXPECT_EQ(display->SetDisplayFields(1), S_OK);
    EXPECT_EQ(display->DisplayFields(), 4);
}

// With external output active the lower display gets the mode first (as the
// scan makes it), and its refusal keeps the mode the display had.
TEST_F(DisplayFixture, WithExternalOutputTheLowerDisplayTakesTheFieldModeFirst)
{
    struct Case {
        LONG scan;
        bool external;
        HRESULT lowerAnswer;
        LONG asked;
        HRESULT result;
        std::vector<DWORD> lowerGot;
        LONG stored;
    };
    // A new display starts in mode 4, which is why both failing cases still store 4. The refused
    // mode 2 did reach the lower display, whereas the invalid mode 3 is turned away before it and
    // leaves `lowerGot` empty.
    const Case cases[] = {
        {0, false, S_OK, 2, S_OK, {}, 2},
        {0, true, S_OK, 1, S_OK, {1}, 1},
        {0, true, S_OK, 2, S_OK, {2}, 2},
        {2, true, S_OK, 1, S_OK, {4}, 4},
        {0, true, E_FAIL, 2, E_FAIL, {2}, 4},
        {0, true, S_OK, 3, E_INVALIDARG, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scan " << c.scan << ", external " << c.external << ", mode " << c.asked);
        // A new display and output for each case, so the recorded modes start empty and the stored
        // mode starts at 4.
        TearDown();
        Make(25.0, c.scan);
        if (c.external) {
            ASSERT_EQ(display->EnableExternalOutput(), S_OK);
        }
        out->fieldAnswer = c.lowerAnswer;
        EXPECT_EQ(display->SetDisplayFields(c.asked), c.result);
        EXPECT_EQ(out->fieldModes, c.lowerGot);
        EXPECT_EQ(display->DisplayFields(), c.stored);
    }
}

TEST_F(DisplayFixture, InitializeNeedsALowerDisplayAndRunsOnce)
{
    Make(25.0);
    EXPECT_EQ(display->Initialize(), S_OK);
    EXPECT_EQ(display->Initialize(), E_FAIL);
    tagKQHwVideoStorageFormat format{};
    // Built without a lower display: Initialize and SetDisplayFields both report the missing
    // interface.
    CFENNIXDisplay bare(&player, nullptr, format, clock.Timing());
    EXPECT_EQ(bare.Initialize(), E_NOINTERFACE);
    EXPECT_EQ(bare.SetDisplayFields(1), E_NOINTERFACE);
}

TEST_F(DisplayFixture, ShutdownWhileTheThreadIsStuckInTheViewerFreesNothingInUse)
{
    // A wait of 50 ms lets Shutdown give up quickly while the thread is blocked.
    Make(25.0, 0, 50);
    ASSERT_EQ(display->Initialize(), S_OK);
    ASSERT_EQ(viewer->sink->Open(), S_OK);
    // Closed before playback starts, so the first picture is sure to catch the thread inside the
    // viewer.
    viewer->SetGate(true);
    ASSERT_EQ(display->SetPlayState(0), S_OK);
    ASSERT_EQ(display->StartExternalOutput(0, 0), S_OK);
    ASSERT_EQ(display->AcceptBuffer(Frame(3), 0, 0), S_OK);
    ASSERT_TRUE(viewer->WaitEntered());
    EXPECT_EQ(display->Shutdown(), KQHW_E_DISPLAY_TIMEOUT);
    // The gate has to open before the display is destroyed, since the join would otherwise wait
    // for a thread that cannot leave the viewer.
    viewer->SetGate(false);
    display.reset(); // joins the thread before the node goes
    EXPECT_EQ(viewer->refs, 1);
}

TEST(DisplaySync, ARateOfZeroCountsThirtySamplesPerSecondAndSpeedSetsTheDirection)
{
    fennix_test::SleepingDisplayClock clock;
    const DisplayTiming timing = clock.Timing();
    struct Case {
        double rate;
        double speed;
        ULONG advanceMs;
        int64_t sample;
    };
    // All cases start at sample 10 and run 100 ms. Rate 0 counts as 30, giving 3 samples and 13.
    // At 25 the 2.5 samples lose their fraction: 12 forwards, and 8 backwards, as the fraction is
    // cut towards zero. Double speed gives 5 and 15.
    const Case cases[] = {{0.0, 1.0, 100, 13}, {25.0, 1.0, 100, 12}, {25.0, -1.0, 100, 8}, {25.0, 2.0, 100, 15}};
    for (const Case& c : cases) {
        CFENNIXDisplay::CPlaybackSync sync(&timing);
        sync.Run();
        sync.SetRate(c.rate, c.speed, 10);
        clock.Advance(c.advanceMs);
        EXPECT_EQ(sync.GetCurrentSample(false), c.sample) << c.rate << " " << c.speed;
    }
    // Stepping sleeps to the next boundary of a 30-per-second clock.
    CFENNIXDisplay::CPlaybackSync sync(&timing);
    sync.Run();
    sync.SetRate(0.0, 1.0, 0);
    const int64_t before = clock.ticks;
    EXPECT_EQ(sync.GetCurrentSample(true), 1);
    // A thirtieth of a second is 33.3 ms, and the sleep is made in whole milliseconds, hence 33.
    EXPECT_EQ(clock.ticks - before, 33 * kDisplayTicksPerSecond / 1000);
    clock.Advance(10);
    sync.Stop();
    // Had the clock kept counting, 543 ms would give sample 16.
    clock.Advance(500);
    EXPECT_EQ(sync.GetCurrentSample(false), 1); // stopped: the sample it stopped at
}

TEST_F(DisplayFixture, FieldsFollowTheBuffersContentOrElseTheFieldMode)
{
    Make(25.0);
    struct Case {
        KQHwBufferContent content;
        GUID image;
        LONG fieldMode;
        HRESULT result;
        LONG mode;
        bool single;
    };
    // Whole frames give mode 4 whatever the field mode. For fields, modes 1 and 2 pick a single
    // field and keep their number, while mode 4 uses both and gives 3. An empty image format is
    // refused.
    const Case cases[] = {
        {KQBC_Frame, MFIF_RGBA_RAW_32, 1, S_OK, 4, false},  {KQBC_Fields, MFIF_RGBA_RAW_32, 1, S_OK, 1, true},
        {KQBC_Fields, MFIF_RGBA_RAW_32, 2, S_OK, 2, true},  {KQBC_Fields, MFIF_RGBA_RAW_32, 4, S_OK, 3, false},
        {KQBC_Fields, GUID{}, 1, E_INVALIDARG, 0, false},
    };
    for (const Case& c : cases) {
        IKQLHwBuffer* b = Frame(1);
        b->SetImageFormat(c.image, c.content, KQFT_First, kShownPictureWidth, kShownPictureHeight);
        // The results start at values no case expects together, so the failing case also proves
        // that ChooseFields resets them to 0 and false rather than leaving them alone.
        LONG mode = -1;
        bool single = true;
        bool split = true;
        EXPECT_EQ(display->ChooseFields(b, c.fieldMode, true, &mode, &single, &split), c.result) << c.content;
        EXPECT_EQ(mode, c.mode) << c.content << " " << c.fieldMode;
        EXPECT_EQ(single, c.single) << c.content << " " << c.fieldMode;
        EXPECT_FALSE(split);
    }
}
