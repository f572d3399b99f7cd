// The player's capture half: frames of a software input captured through
// the disk-sink node into a media file, the record advise relay, the signal
// watch with its automatic restart, dropped input frames, early node errors
// and unacknowledged requests.
#include "control_player_double.h"
#include "lower_hal_fakes.h"
#include "player_doubles.h"

#include "capture/disk_sink_node.h"
#include "codec_manager.h"
#include "graph_ctrl.h"
#include "player/capture_input.h"
#include "player/player.h"

#include <fennix/buffer_pools.h>
#include <fennix/hw_control.h>
#include <fennix/low_hal.h>
#include <fennix/video_clip.h>

#include <oskel/oskel.h>
#include <platform/file.h>
#include <platform/registry.h>

#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/lower_hal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cwchar>
#include <set>

using namespace fennix;
using namespace fennix_test;

namespace {

// The software input: hands out numbered frames while there are any, with a
// signal that the test can take away.
class InputDouble final : public PlayerCaptureInput {
public:
    // The signal is reported as bit 0x2 of the second value, 0 when the test has cleared
    // signalPresent. The flag is atomic, so it can be flipped from the test while the player
    // polls, without taking the lock.
    HRESULT GetStatus(DWORD* status, DWORD* signal) override
    {
        *status = 0x8;
        *signal = signalPresent ? 0x2 : 0;
        return S_OK;
    }
    HRESULT GetPreExecuteCount(ULONG* frames) override
    {
        *frames = 0;
        return S_OK;
    }
    // Blocks while holdStart is set, which lets a test hold up whoever starts the input. The wait
    // ends after 20 seconds at the latest, and the start is then counted and succeeds all the
    // same, so a test that forgets ReleaseStart is slow rather than stuck.
    HRESULT Start() override
    {
        // A unique_lock is needed because wait_for gives the mutex up while it sleeps; otherwise
        // ReleaseStart could not take it to clear the flag. With holdStart false the condition is
        // met at the first check and nothing waits.
        std::unique_lock<std::mutex> guard(lock);
        gate.wait_for(guard, std::chrono::seconds(20), [&] { return !holdStart; });
        ++starts;
        return S_OK;
    }
    HRESULT Stop() override
    {
        ++stops;
        return S_OK;
    }
    HRESULT Finish() override { return S_OK; }
    void SetStatusCallback(void* player, StatusCallback callback) override
    {
        std::lock_guard<std::mutex> guard(lock);
        m_player = player;
        m_callback = callback;
    }
    // Lets a held Start go on. The flag changes under the mutex that Start waits with, so the
    // wake-up cannot slip in between its check and its sleep. The notification comes after the
    // inner scope has given the mutex back, so the woken thread can take it at once.
    void ReleaseStart()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            holdStart = false;
        }
        gate.notify_all();
    }

    std::atomic<bool> signalPresent{true};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::mutex lock;
    std::condition_variable gate;
    // Guarded by lock, unlike the atomic counters above: a test that sets it must hold the mutex.
    bool holdStart = false;

private:
    void* m_player = nullptr;
    StatusCallback m_callback = nullptr;
};

// The input's exec node: frame n of the input, stamped n frame periods; a
// frame to skip stands for one the input dropped.
class InputNode final : public ExecNode {
public:
    InputNode() : ExecNode(0, 1) {}
    // Hands out no buffer: Execute makes its own pictures and pushes them into the next node.
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    // The throttle of all these tests. The node is busy once next has caught up with available, so
    // with available at 55 the frames 0 to 54 run and the input then stands still until the test
    // raises the number.
    HRESULT ReadyResources(int64_t, BandwidthControl*, CFENNIXNode*) override
    {
        return next < available.load() ? S_OK : KQHW_E_NODE_BUSY;
    }
    HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override
    {
        // The number is used up before the two checks below, so a failed or skipped frame is not
        // tried again. With 63 in skip, the call returns S_OK without a buffer and the sink sees
        // 62 followed by 64.
        const int n = next++;
        if (failAt.count(n))
            return E_FAIL;
        if (skip.count(n))
            return S_OK;
        // Make leaves this node with one reference, given back below whether or not the sink
        // accepted the buffer; the result is kept in hr until then.
        IKQLHwBuffer* b = PaintedBuffer::Make(n, n * kTestTicksPerFrame);
        const HRESULT hr = OutputNode()->AcceptBuffer(b, OutputNodePort(), n);
        b->Release();
        return hr;
    }
    void DumpDottyLabel(std::ostream& os) override { os << "Input"; }
    // Both Match and both CanProduce methods agree to everything, so the input puts no condition
    // of its own on the domain or pixel format of the chain.
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return true; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return true; }
    bool CanProduce(AttrDomain) override { return true; }
    bool CanProduce(AttrPixelFormat) override { return true; }

    std::atomic<int> next{0};
    std::atomic<int> available{0};
    // skip and failAt are plain sets that Execute reads without a lock, so a test must fill them
    // before it switches the capture on.
    std::set<int> skip;
    std::set<int> failAt;
};

class CaptureHost final : public HostDouble {
public:
    explicit CaptureHost(ExecNode* output) : HostDouble(output) {}
    // Joins the same two nodes at each build and hands them out as the capture and output ends of
    // the chain. The tests poll builds, which is atomic, to see how many resets have got this far;
    // builtChains belongs to the base double and is changed under its lock.
    HRESULT BuildCaptureChain(const tagKQHwVideoStorageFormat&, ExecNodeVector* capture,
                              ExecNodeVector* output) override
    {
        // A restart builds again with nodes that are still joined from the build before, so the
        // old link has to go before Connect makes a new one.
        if (inputNode->OutputNode())
            sink->DisconnectAtInput(0);
        Connect(inputNode, sink, 0);
        capture->assign({inputNode});
        output->assign({sink});
        ++builds;
        std::lock_guard<std::mutex> guard(lock);
        ++builtChains;
        return S_OK;
    }
    // Does nothing, so the link between the two nodes outlives the chain. It is undone by the next
    // build or by Drop.
    void ReleaseCaptureChain(BOOL) override {}
    InputNode* inputNode = nullptr;
    std::atomic<int> builds{0};
};

class Capture : public StoreSetFixture {
protected:
    void SetUp() override
    {
        StoreSetFixture::SetUp();
        store = AddStore("capture");
        Make(PlayerSettings{});
    }
    // The player and the nodes go first, while the stores whose files they use are still set up.
    void TearDown() override
    {
        Drop();
        StoreSetFixture::TearDown();
    }
    // Builds nodes, host, playlist and player from scratch. It is separate from SetUp so that a
    // test can call Drop and then Make again with other settings, since the player receives them
    // in its constructor.
    void Make(PlayerSettings settings)
    {
        // Replaces whatever the caller put there. The settings came by value, so the caller's own
        // copy does not change.
        settings.preloadBuffers = 1;
        // Both nodes are raw pointers whose first reference belongs to the fixture; Drop gives it
        // back.
        node = new CFENNIXDiskSinkNode(&sinkOwner);
        inputNode = new InputNode();
        host = std::make_unique<CaptureHost>(&display);
        host->mode = 1;
        host->captureHardware = TRUE;
        host->input = &input;
        host->sink = node;
        host->inputNode = inputNode;
        playlist = std::make_unique<PlaylistDouble>(&display);
        const tagKQHwVideoStorageFormat format = SmallFormat();
        player = std::make_unique<CFENNIXPlayer>(host.get(), &display, playlist.get(), format, settings);
        ASSERT_EQ(player->Initialize(0, nullptr), S_OK);
    }
    // Takes the player down before the nodes it drives: capture mode off, shutdown, destruction,
    // and then the disk-sink node, the input and the playlist. The pointers are cleared on the
    // way, so a second call, such as the one from TearDown after a test has called Drop itself,
    // finds nothing to do. The host stays until Make replaces it.
    void Drop()
    {
        if (player) {
            player->SetCaptureMode(FALSE, FALSE, TRUE);
            EXPECT_EQ(player->Shutdown(), S_OK);
            player.reset();
        }
        if (node) {
            node->Shutdown();
            // The link exists only if a chain was built, which is not so in tests that never
            // switch the capture on.
            if (inputNode->OutputNode())
                node->DisconnectAtInput(0);
            node->Release();
            node = nullptr;
        }
        if (inputNode) {
            inputNode->Release();
            inputNode = nullptr;
        }
        playlist.reset();
    }
    // The disk-sink node writes its own file, "name" of the store.
    void OpenFile(const wchar_t* name)
    {
        wchar_t alpha[260];
        // The path goes into the member colour rather than a local, because a later step of a test
        // may need it again, as when the software input is told to play the file just recorded.
        ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, name, colour, alpha, 260), S_OK);
        const tagKQHwVideoStorageFormat format = SmallFormat();
        tagFENNIXDiskSinkParameters p;
        // The parameters hold pointers to format and colour, not copies, so both have to be alive
        // while Initialize runs.
        p.format = &format;
        p.mediaPath = colour;
        ASSERT_EQ(node->Initialize(0, &p), S_OK);
        ASSERT_EQ(node->SetGraphKey(3), S_OK);
    }
    // Polls with a sleep of 1 ms up to 20000 times, so it gives up after some 20 seconds or more.
    // The condition is evaluated once more for the result, so it should be one that stays true
    // once it has become true.
    bool WaitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 20000 && !done(); ++i)
            Sleep(1);
        return done();
    }
    // Starts capturing, lets `warmUp` frames through, then records `length`
    // frames from frame `first`.
    void Record(int warmUp, int first, int length)
    {
        // The input is held at warmUp before the capture starts, and the range is set while it
        // stands there. With (55, 60, 10) the frames 0 to 54 run, then 60 is set as the start;
        // frame 60 cannot have gone by already. The caller must raise available afterwards, or the
        // recording gets no frames.
        inputNode->available = warmUp;
        ASSERT_EQ(player->SetRecordAdvise(&sink, 2, 0x99), S_OK);
        ASSERT_EQ(player->SetCaptureMode(TRUE, TRUE, TRUE), S_OK);
        ASSERT_TRUE(WaitFor([&] { return inputNode->next.load() >= warmUp; }));
        // The start is a time in ticks and the length a number of frames. Both must be in the host
        // before the preroll request below.
        host->recordTof = first * kTestTicksPerFrame;
        host->recordLength = length;
        ASSERT_EQ(player->SetState(kStatePreRoll), S_OK);
        // The input stands at frame 55 and the range begins later, so the player has to be waiting
        // still.
        EXPECT_EQ(player->GetState(), kStatePreRoll);
    }
    // The low byte comes first: the bytes 0x2C and 0x01 give 44 + 256 = 300, so numbers above 255
    // are told apart too.
    std::vector<int> ReadBack(const wchar_t* name)
    {
        // The source paints its number into the first two bytes.
        return ReadBackPictures(Store(store), name, [](const unsigned char* p) { return p[0] | (p[1] << 8); });
    }
    // The expected numbers of an unbroken recording: Range(60, 5) is 60, 61, 62, 63, 64.
    static std::vector<int> Range(int first, int count)
    {
        std::vector<int> r;
        for (int i = 0; i < count; ++i)
            r.push_back(first + i);
        return r;
    }

    SinkOwner sinkOwner;
    DisplayDouble display;
    InputDouble input;
    RecordingSink sink;
    InputNode* inputNode = nullptr;
    CFENNIXDiskSinkNode* node = nullptr;
    // Members are destroyed in reverse order, so the player goes before the playlist and the host,
    // to which it was given plain pointers.
    std::unique_ptr<CaptureHost> host;
    std::unique_ptr<PlaylistDouble> playlist;
    std::unique_ptr<CFENNIXPlayer> player;
    DWORD store = 0;
    wchar_t colour[260] = {};
};

// The second argument of SetCaptureMode is FALSE here: the reset still builds the chain once, but
// the capture rests in stop instead of running.
TEST_F(Capture, CaptureModeWithoutStartSettlesInStop)
{
    OpenFile(L"Idle");
    ASSERT_EQ(player->SetCaptureMode(TRUE, FALSE, TRUE), S_OK);
    EXPECT_EQ(player->GetState(), kStateStop);
    EXPECT_EQ(player->GetCaptureState(), kStateStop);
    EXPECT_EQ(host->builds, 1);
    // A request for the state in effect is acknowledged at once.
    EXPECT_EQ(player->SetCapturePlayerState(kStateStop, 30000), S_OK);
    EXPECT_EQ(player->SetCaptureMode(FALSE, FALSE, TRUE), S_OK);
    // With no run, a request fails unless the state already is the one asked for.
    EXPECT_EQ(player->SetCapturePlayerState(kStatePlay, 100), E_FAIL);
}

TEST_F(Capture, RecordsTheFramesOfItsRangeIntoTheFile)
{
    OpenFile(L"Take");
    // Warm-up ends at frame 55, five frames short of the range, and the range is 60 to 69.
    Record(55, 60, 10);
    // Lets frames 55 to 79 through, some before the range and some after it, so the read-back
    // below also shows that neither kind gets into the file.
    inputNode->available = 80;
    // Stopping before the ten frames are written would cut the recording short.
    ASSERT_TRUE(WaitFor([&] { return node->FramesWritten() >= 10; }));
    ASSERT_EQ(player->SetState(kStateStop), S_OK);
    EXPECT_EQ(player->GetState(), kStateStop);
    ASSERT_EQ(player->SetCaptureMode(FALSE, FALSE, TRUE), S_OK);
    EXPECT_EQ(ReadBack(L"Take"), Range(60, 10));
    // The record sink heard the progress, in fields, and the end, with its value.
    ASSERT_TRUE(sink.WaitFor(S_OK));
    bool progress = false;
    for (const auto& n : sink.Notes()) {
        // 0x99 is the value Record gave to SetRecordAdvise; it must come back with each note.
        EXPECT_EQ(n.value, 0x99u);
        // Ten frames of two fields each: the last progress position is 20, not 10.
        progress |= n.code == KQHW_PROGRESS && n.position == 20;
    }
    EXPECT_TRUE(progress);
    // One start and one stop for the whole run: preroll, recording and the stop of the recording
    // leave the input running.
    EXPECT_EQ(input.starts, 1);
    EXPECT_EQ(input.stops, 1);
}

TEST_F(Capture, ALostSignalRestartsTheCaptureThroughResetPrePlayAndPlay)
{
    OpenFile(L"Signal");
    // More frames than the test can use up, so the input does not run dry and the loop keeps
    // turning while the signal goes and comes.
    inputNode->available = 1 << 30;
    ASSERT_EQ(player->SetRecordAdvise(&sink, 2, 0), S_OK);
    ASSERT_EQ(player->SetCaptureMode(TRUE, TRUE, TRUE), S_OK);
    ASSERT_TRUE(WaitFor([&] { return inputNode->next.load() >= 60; }));
    input.signalPresent = false;
    ASSERT_TRUE(sink.WaitFor(KQHW_S_SIGNAL_LOST));
    // The first build came from switching the capture on, so a count of 2 means that the lost
    // signal made the player reset by itself.
    ASSERT_TRUE(WaitFor([&] { return host->builds.load() >= 2; }));
    // Back again: a second restart, which starts the input anew.
    input.signalPresent = true;
    // Three builds but just two starts are asked for, so the test does not depend on whether the
    // restart without a signal starts the input as well.
    ASSERT_TRUE(WaitFor([&] { return host->builds.load() >= 3 && input.starts.load() >= 2; }));
    EXPECT_EQ(player->GetCaptureState(), kStatePlay);
    EXPECT_TRUE(player->SignalPresent());
    EXPECT_GE(input.stops, 1);
}

// Runs the same recording with the report of dropped frames on and off; the file must come out the
// same either way.
class CaptureDroppedFrames : public Capture, public ::testing::WithParamInterface<bool> {};

TEST_P(CaptureDroppedFrames, ADroppedInputFrameIsReportedAndTheRecordingGoesOn)
{
    const bool dontReport = GetParam();
    // SetUp has already made a player with default settings. They cannot be changed afterwards
    // through this fixture, so everything is taken down and made again.
    Drop();
    PlayerSettings settings;
    settings.dontReportDroppedFrames = dontReport;
    Make(settings);
    OpenFile(L"Dropped");
    // Set after Make, which creates a new input node, and before Record starts it.
    inputNode->skip = {63};
    Record(55, 60, 10);
    inputNode->available = 80;
    // Nine is just a lower bound. The input having reached 80 means that frame 70, the last one
    // expected, is behind it; the exact frames are checked by the read-back.
    ASSERT_TRUE(WaitFor([&] { return node->FramesWritten() >= 9 && inputNode->next.load() >= 80; }));
    ASSERT_EQ(player->SetCaptureMode(FALSE, FALSE, TRUE), S_OK);
    // The length counts frames that arrive, not frame numbers: 60 to 62 are three, 64 to 70 are
    // seven, together ten. The gap at 63 therefore moves the end from 69 to 70.
    std::vector<int> expected = {60, 61, 62, 64, 65, 66, 67, 68, 69, 70};
    EXPECT_EQ(ReadBack(L"Dropped"), expected);
    const auto codes = sink.Codes();
    // One gap gives exactly one report, or none when the setting turns them off.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), KQHW_S_DROPPED_SAMPLES), dontReport ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(ReportSetting, CaptureDroppedFrames, ::testing::Bool());

// Frame 3 fails right after the start. The error must be kept until the player reports errors, and
// then reach both the record sink and the host.
TEST_F(Capture, NodeErrorsBeforeReportingIsOnAreToldOnceItIs)
{
    OpenFile(L"Early");
    inputNode->failAt = {3};
    // Enough frames to see the capture run on well past the failing one. Frame 3 itself is not
    // repeated, because the input has already counted it.
    inputNode->available = 80;
    ASSERT_EQ(player->SetRecordAdvise(&sink, 2, 0), S_OK);
    ASSERT_EQ(player->SetCaptureMode(TRUE, TRUE, TRUE), S_OK);
    ASSERT_TRUE(sink.WaitFor(E_FAIL));
    // The capture went on past the error.
    ASSERT_TRUE(WaitFor([&] { return inputNode->next.load() >= 80; }));
    EXPECT_EQ(player->GetCaptureState(), kStatePlay);
    const auto ids = host->ErrorIds();
    // Told once, not again for the frames that follow.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 25u), 1);
}

// Shows that a request which runs out of time returns an error but is not lost: the loop still
// carries it out later, and the next request works as usual.
TEST_F(Capture, ARequestTheLoopDoesNotAcknowledgeFails)
{
    OpenFile(L"Ack");
    ASSERT_EQ(player->SetCaptureMode(TRUE, FALSE, TRUE), S_OK);
    {
        // The capture rests in stop at this point, so the flag is in place before the request
        // below makes the loop start the input. Start reads it under the same mutex.
        std::lock_guard<std::mutex> guard(input.lock);
        input.holdStart = true;
    }
    // The loop is held inside the input's start: the request cannot be acknowledged in time.
    EXPECT_EQ(player->SetCapturePlayerState(kStatePrePlay, 100), E_FAIL);
    // Has to come within the 20 seconds for which Start holds on, so that the failure above is due
    // to the request's own shorter limit.
    input.ReleaseStart();
    // The state arrives after the caller was told E_FAIL. The next request waits for this, so that
    // it begins from pre-play.
    ASSERT_TRUE(WaitFor([&] { return player->GetCaptureState() == kStatePrePlay; }));
    EXPECT_EQ(player->SetCapturePlayerState(kStatePlay, 30000), S_OK) << player->GetCaptureState();
}

TEST_F(Capture, TheFirstResetForcesTheFormatOnTheLowerHalAndARefusalIsError41)
{
    OpenFile(L"Format");
    // A value other than 0, so that it can be told from the 0 the player shows after the refused
    // reset further down.
    host->inputCaptureValue = 3;
    ASSERT_EQ(player->SetCaptureMode(TRUE, FALSE, TRUE), S_OK);
    EXPECT_EQ(player->InputCaptureValue(), 3);
    {
        // The host's records are shared with the player's capture loop and are read under the
        // host's lock.
        std::lock_guard<std::mutex> guard(host->lock);
        ASSERT_FALSE(host->formatForces.empty());
        EXPECT_TRUE(host->formatForces.front());
        // The reset readied the pools once its chain was built.
        EXPECT_EQ(host->readiedAfterBuilds, std::vector<int>{1});
    }
    // The capture has to be off first, so that switching it on again goes through a new reset.
    ASSERT_EQ(player->SetCaptureMode(FALSE, FALSE, TRUE), S_OK);

    // The lower HAL refuses the format: the reset fails with error 41 and builds no chain.
    host->formatResult = E_FAIL;
    // SetCaptureMode returns S_OK even though its reset fails. The failure shows in other places:
    // the build count stands still, the capture value falls back to 0, no buffers are readied and
    // error 41 is reported.
    const int builds = host->builds;
    ASSERT_EQ(player->SetCaptureMode(TRUE, FALSE, TRUE), S_OK);
    EXPECT_EQ(host->builds, builds);
    EXPECT_EQ(player->InputCaptureValue(), 0);
    {
        std::lock_guard<std::mutex> guard(host->lock);
        EXPECT_EQ(host->readiedAfterBuilds.size(), 1u) << "a failed reset readies no buffers";
    }
    const std::vector<UINT> ids = host->ErrorIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 41u), ids.end());
}

// The software lower HAL's video input, playing a media file of the store.
const GUID kLowerVideoIn = LHRES_VideoIn;
const GUID kLowerVideoOut = LHRES_VideoOut;

// Same wiring as CaptureHost, but the input end is a node that belongs to the lower HAL, held as a
// plain ExecNode pointer that this host does not own.
class SoftwareInputHost final : public HostDouble {
public:
    explicit SoftwareInputHost(ExecNode* output) : HostDouble(output) {}
    HRESULT BuildCaptureChain(const tagKQHwVideoStorageFormat&, ExecNodeVector* capture,
                              ExecNodeVector* output) override
    {
        // The nodes are used again for each build, so a link from an earlier one is undone first.
        if (lowerInput->OutputNode())
            sink->DisconnectAtInput(0);
        Connect(lowerInput, sink, 0);
        capture->assign({lowerInput});
        output->assign({sink});
        return S_OK;
    }
    void ReleaseCaptureChain(BOOL) override {}
    ExecNode* lowerInput = nullptr;
};

class CaptureFromSoftwareInput : public Capture {
protected:
    // A static method hides the one of the base instead of overriding it, so the base version is
    // called by hand. It goes first because the command below needs the path of the test registry.
    static void SetUpTestSuite()
    {
        Capture::SetUpTestSuite();
        const std::string bin = TOVALINE_BIN_DIR;
        // Enters the library in the test's own registry, with paths in single quotes so that
        // spaces do not split them. The output is thrown away, so the exit status is the one sign
        // of a failure.
        const std::string command = "'" + bin + "/tvregsvr' --registry '" + (s_registry / "registry.db").string() +
                                    "' register '" + bin + "/libDruvel.so' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // Ending and starting the generic objects again makes them begin with a registry that
        // already holds the new entry.
        KQTermGenericObjects();
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
    }
    static void SetInputFile(const wchar_t* path)
    {
        HKEY key = nullptr;
        ASSERT_TRUE(SUCCEEDED(KQOpenHALRegKey(0, L"Hardware\\Lower Video\\SW", KEY_ALL_ACCESS, &key)) && key);
        // The size is in bytes and includes the closing null character, as a REG_SZ value should:
        // a path of 9 characters is stored as 10.
        const DWORD bytes = static_cast<DWORD>((std::wcslen(path) + 1) * sizeof(wchar_t));
        EXPECT_EQ(RegSetValueExW(key, L"InputFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), bytes),
                  ERROR_SUCCESS);
        // Reached even if the write failed, since EXPECT_EQ does not return, so the key is closed
        // either way.
        RegCloseKey(key);
    }
    // Every picture of a media file, as a digest of all its bytes.
    std::vector<int> Pictures(const wchar_t* name)
    {
        const ULONG bytes = TestFrameBytes();
        return ReadBackPictures(Store(store), name, [bytes](const unsigned char* p) {
            // This is the 32-bit FNV-1a hash: each byte is mixed in by exclusive or, then
            // multiplied, with unsigned overflow wrapping as intended. It covers the whole
            // picture, because the frames of the copy are to be compared in full and not by their
            // painted number.
            uint32_t digest = 2166136261u;
            for (ULONG i = 0; i < bytes; ++i)
                digest = (digest ^ p[i]) * 16777619u;
            // Clears the top bit so that the result fits a non-negative int: 0x80000005 becomes 5.
            return static_cast<int>(digest & 0x7FFFFFFF);
        });
    }
};

// Goes through two recordings: the test's input writes a tape, then the software lower HAL plays
// that tape to a second player, which records it into a copy. Comparing digests shows whether
// pictures were changed, lost or put in another order on the way.
TEST_F(CaptureFromSoftwareInput, TheInputPlaysAFileThatIsCapturedPictureForPictureIntoAnother)
{
    // The tape: ten numbered frames captured from the test's own input.
    OpenFile(L"Tape");
    Record(55, 60, 10);
    inputNode->available = 80;
    ASSERT_TRUE(WaitFor([&] { return node->FramesWritten() >= 10; }));
    ASSERT_EQ(player->SetState(kStateStop), S_OK);
    ASSERT_EQ(player->SetCaptureMode(FALSE, FALSE, TRUE), S_OK);
    const std::vector<int> tape = Pictures(L"Tape");
    ASSERT_EQ(tape.size(), 10u);
    // The digests must all differ, because the comparison at the end looks up the first copied
    // picture in the tape and could otherwise find the wrong place.
    ASSERT_EQ(std::set<int>(tape.begin(), tape.end()).size(), 10u);
    // Closes down the first player and its node before the tape is opened for playing. TearDown
    // calls Drop again, which then does nothing.
    Drop();

    // The software input plays that file; its frames carry its own clock.
    SetInputFile(colour);
    // Created after the path has been written to the registry, so the input finds it whenever it
    // looks.
    IKQLHwVideoControl* control = nullptr;
    ASSERT_EQ(KQCoCreateInstance(CLSID_SoftwareLowerVideoHAL, IID_IKQLHwVideoControl,
                                 reinterpret_cast<void**>(&control)),
              S_OK);
    IKQLHwVideoOut* out = nullptr;
    ASSERT_EQ(control->CreateResource(kLowerVideoOut, IID_IKQLHwVideoOut, 1, reinterpret_cast<void**>(&out)), S_OK);
    ASSERT_EQ(out->Prepare(), S_OK); // fills the pool the input's frames come from
    IUnknown* inUnknown = nullptr;
    ASSERT_EQ(control->CreateResource(kLowerVideoIn, IID_IKQIdentify, 1, reinterpret_cast<void**>(&inUnknown)), S_OK);
    // inUnknown was asked for as IID_IKQIdentify, so it does point to that interface and the cast
    // back is valid. ClassCast then leads from the interface to the node object itself.
    auto* lowerInput = static_cast<ExecNode*>(static_cast<IKQIdentify*>(inUnknown)->ClassCast(CLSID_ExecNode));
    ASSERT_NE(lowerInput, nullptr);
    IKQLHwVideoIn* inFace = nullptr;
    ASSERT_EQ(inUnknown->QueryInterface(IID_IKQLHwVideoIn, reinterpret_cast<void**>(&inFace)), S_OK);
    auto adapter = std::make_unique<CFENNIXCaptureInput>(inFace);
    // The local reference ends here; the one in inUnknown keeps the input alive until
    // ReleaseResource below.
    inFace->Release();

    SinkOwner owner;
    // One tick is a nanosecond here: these frames are stamped by the software input's clock and
    // not in multiples of kTestTicksPerFrame.
    owner.ticksPerSecond = 1000000000;
    auto* copyNode = new CFENNIXDiskSinkNode(&owner);
    wchar_t copy[260];
    wchar_t alpha[260];
    ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, L"Copy", copy, alpha, 260), S_OK);
    const tagKQHwVideoStorageFormat format = SmallFormat();
    tagFENNIXDiskSinkParameters p;
    p.format = &format;
    p.mediaPath = copy;
    ASSERT_EQ(copyNode->Initialize(0, &p), S_OK);
    ASSERT_EQ(copyNode->SetGraphKey(3), S_OK);
    DisplayDouble screen;
    SoftwareInputHost softwareHost(&screen);
    softwareHost.mode = 1;
    softwareHost.captureHardware = TRUE;
    // The same lower input serves twice: through the adapter the player starts, stops and watches
    // it, and through lowerInput its frames run along the chain.
    softwareHost.input = adapter.get();
    softwareHost.sink = copyNode;
    softwareHost.lowerInput = lowerInput;
    // From the first frame after the preroll request on, eight frames.
    softwareHost.recordTof = 0;
    softwareHost.recordLength = 8;
    PlaylistDouble none(&screen);
    PlayerSettings settings;
    settings.preloadBuffers = 1;
    auto capturer = std::make_unique<CFENNIXPlayer>(&softwareHost, &screen, &none, format, settings);
    ASSERT_EQ(capturer->Initialize(0, nullptr), S_OK);
    RecordingSink heard;
    ASSERT_EQ(capturer->SetRecordAdvise(&heard, 2, 0x5), S_OK);
    ASSERT_EQ(capturer->SetCaptureMode(TRUE, TRUE, TRUE), S_OK);
    ASSERT_EQ(capturer->SetState(kStatePreRoll), S_OK);
    ASSERT_TRUE(WaitFor([&] { return copyNode->FramesWritten() >= 8; }));
    ASSERT_EQ(capturer->SetState(kStateStop), S_OK);
    ASSERT_EQ(capturer->SetCaptureMode(FALSE, FALSE, TRUE), S_OK);
    EXPECT_TRUE(capturer->SignalPresent());
    // The order matters from here on: the player stops using the node and the adapter, the node
    // closes its file and leaves the chain, the adapter lets go of the input, the resources go
    // back to the control, and the control goes last.
    EXPECT_EQ(capturer->Shutdown(), S_OK);
    capturer.reset();
    copyNode->Shutdown();
    copyNode->DisconnectAtInput(0);
    copyNode->Release();
    adapter.reset();
    control->ReleaseResource(kLowerVideoIn, &inUnknown);
    // ReleaseResource takes the address of an IUnknown pointer, so the address of out, which has
    // another type, cannot be passed directly.
    IUnknown* outUnknown = out;
    control->ReleaseResource(kLowerVideoOut, &outUnknown);
    control->Release();
    SetInputFile(L"");

    // The copy holds eight pictures of the tape in its order, looping at its end.
    const std::vector<int> pictures = Pictures(L"Copy");
    ASSERT_EQ(pictures.size(), 8u);
    // The input may be anywhere in the tape when recording begins, so the first copied picture
    // fixes the starting point.
    const auto start = std::find(tape.begin(), tape.end(), pictures[0]);
    ASSERT_NE(start, tape.end());
    const size_t first = static_cast<size_t>(start - tape.begin());
    // If the copy begins at picture 6, the pictures expected are 6, 7, 8, 9, 0, 1, 2, 3: for i =
    // 4, (6 + 4) % 10 is 0.
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_EQ(pictures[i], tape[(first + i) % tape.size()]) << i;
    EXPECT_TRUE(owner.ErrorIds().empty());
}

TEST_F(CaptureFromSoftwareInput, AResetGivesTheLowerInputAndOutputTheStorageFormatTheyCanTake)
{
    IKQLHwVideoControl* control = nullptr;
    ASSERT_EQ(KQCoCreateInstance(CLSID_SoftwareLowerVideoHAL, IID_IKQLHwVideoControl,
                                 reinterpret_cast<void**>(&control)),
              S_OK);
    IKQLHwVideoIn* in = nullptr;
    IKQLHwVideoOut* out = nullptr;
    ASSERT_EQ(control->CreateResource(kLowerVideoIn, IID_IKQLHwVideoIn, 1, reinterpret_cast<void**>(&in)), S_OK);
    ASSERT_EQ(control->CreateResource(kLowerVideoOut, IID_IKQLHwVideoOut, 1, reinterpret_cast<void**>(&out)), S_OK);
    tagKQHwVideoStorageFormat before{};
    // These structures carry their own size, filled in before each call that writes to them.
    before.dwSize = sizeof before;
    ASSERT_EQ(in->GetFormat(&before), S_OK);
    // A format the input offers other than the one it holds.
    IKQHwEnumVideoFormats* formats = nullptr;
    ASSERT_EQ(in->EnumFormats(&formats), S_OK);
    // Starts as a copy of the format in use, so that fields outside format keep values the input
    // already has.
    tagKQHwVideoStorageFormat wanted = before;
    tagKQHwVideoFormat offered{};
    offered.dwSize = sizeof offered;
    ULONG fetched = 0;
    bool found = false;
    // found is checked first, so the loop stops at the match without fetching another, and
    // wanted.format is then that match. If the list ends without one, wanted holds the last format
    // offered and the assertion after the loop ends the test.
    while (!found && formats->Next(1, &offered, &fetched) == S_OK && fetched == 1) {
        // The candidate must differ, or applying it would prove nothing, yet keep the same image
        // format. IsFormatDifferent gives 0 for equal formats.
        found = CFENNIXGraphCtrl::IsFormatDifferent(offered, before.format) != 0 &&
                offered.idImageFormat == before.format.idImageFormat;
        wanted.format = offered;
    }
    formats->Release();
    ASSERT_TRUE(found);

    LowerCaptureSettings settings;
    // Starts at 7 so that the 0 checked below must have been written by the call.
    LONG value = 7;
    ASSERT_EQ(ApplyCaptureFormatToLowerHal(in, out, settings, wanted, FALSE, &value), S_OK);
    EXPECT_EQ(value, 0);
    // Reads the format back from the input and then from the output with two lambdas called on the
    // spot, so that one check covers both.
    for (const tagKQHwVideoStorageFormat& held : {[&] {
                                                      tagKQHwVideoStorageFormat f{};
                                                      f.dwSize = sizeof f;
                                                      in->GetFormat(&f);
                                                      return f;
                                                  }(),
                                                  [&] {
                                                      tagKQHwVideoStorageFormat f{};
                                                      f.dwSize = sizeof f;
                                                      out->GetFormat(&f);
                                                      return f;
                                                  }()})
        EXPECT_EQ(CFENNIXGraphCtrl::IsFormatDifferent(held.format, wanted.format), 0);

    // A raster the lower HAL does not offer is refused and the input keeps its format.
    EXPECT_TRUE(FAILED(ApplyCaptureFormatToLowerHal(in, out, settings, SmallFormat(), TRUE, &value)));
    // Compared with wanted, which the first call applied, and not with before: the refusal must
    // leave the latest good format in place.
    tagKQHwVideoStorageFormat after{};
    after.dwSize = sizeof after;
    ASSERT_EQ(in->GetFormat(&after), S_OK);
    EXPECT_EQ(CFENNIXGraphCtrl::IsFormatDifferent(after.format, wanted.format), 0);

    IUnknown* u = in;
    control->ReleaseResource(kLowerVideoIn, &u);
    u = out;
    control->ReleaseResource(kLowerVideoOut, &u);
    control->Release();
}

TEST_F(CaptureFromSoftwareInput, TheGraphControlHandsTheResetFormatToTheLowerHalTheCodecsAndThePools)
{
    IKQLHwVideoControl* lower = nullptr;
    ASSERT_EQ(KQCoCreateInstance(CLSID_SoftwareLowerVideoHAL, IID_IKQLHwVideoControl, reinterpret_cast<void**>(&lower)),
              S_OK);
    auto* control = new CFENNIXHwControl;
    auto& pools = CFENNIXBufferPools::Instance();
    // The pools are one shared instance for the whole process, so they are reset before and after
    // the test to keep registrations from leaking in or out.
    pools.Reset(0);
    {
        // The braces end the graph control's life before the pools are reset and the two controls
        // are released. The mill is declared first, so it outlives the graph control that points
        // to it.
        fennix_test::PlayerMill mill;
        CFENNIXGraphCtrl graph(control, lower, &mill);
        ASSERT_EQ(graph.Init(), S_OK);
        IKQLHwVideoIn* in = nullptr;
        ASSERT_EQ(graph.GetLowerInput(IID_IKQLHwVideoIn, reinterpret_cast<void**>(&in)), S_OK);
        tagKQHwVideoStorageFormat before{};
        before.dwSize = sizeof before;
        ASSERT_EQ(in->GetFormat(&before), S_OK);
        // A format the input offers other than the one it holds.
        IKQHwEnumVideoFormats* formats = nullptr;
        ASSERT_EQ(in->EnumFormats(&formats), S_OK);
        tagKQHwVideoStorageFormat wanted = before;
        // Set to a known value so that it can be recognised in the codec manager and in the pools
        // further down.
        wanted.vcid = 1;
        tagKQHwVideoFormat offered{};
        offered.dwSize = sizeof offered;
        ULONG fetched = 0;
        bool found = false;
        while (!found && formats->Next(1, &offered, &fetched) == S_OK && fetched == 1) {
            found = CFENNIXGraphCtrl::IsFormatDifferent(offered, before.format) != 0 &&
                    offered.idImageFormat == before.format.idImageFormat;
            wanted.format = offered;
        }
        formats->Release();
        ASSERT_TRUE(found);

        LowerCaptureSettings settings;
        LONG value = 7;
        ASSERT_EQ(graph.ApplyCaptureFormat(wanted, settings, FALSE, &value), S_OK);
        EXPECT_EQ(value, 0);
        tagKQHwVideoStorageFormat held{};
        held.dwSize = sizeof held;
        ASSERT_EQ(in->GetFormat(&held), S_OK);
        EXPECT_EQ(CFENNIXGraphCtrl::IsFormatDifferent(held.format, wanted.format), 0);
        IKQLHwVideoOut* out = nullptr;
        ASSERT_EQ(graph.GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&out)), S_OK);
        // Cleared first, so that the check of the output cannot pass on what the input left in the
        // structure.
        held = tagKQHwVideoStorageFormat{};
        held.dwSize = sizeof held;
        ASSERT_EQ(out->GetFormat(&held), S_OK);
        EXPECT_EQ(CFENNIXGraphCtrl::IsFormatDifferent(held.format, wanted.format), 0);
        out->Release();
        // The codec manager keeps a copy, and the pools are sized for the raster.
        ASSERT_NE(graph.CodecManager(), nullptr);
        const tagKQHwVideoStorageFormat kept = graph.CodecManager()->StorageFormat();
        EXPECT_EQ(CFENNIXGraphCtrl::IsFormatDifferent(kept.format, wanted.format), 0);
        EXPECT_EQ(kept.vcid, wanted.vcid);
        ULONG vcid = 0;
        const tagKQHwVideoFormat sized = pools.CurrentFormat(&vcid);
        EXPECT_EQ(sized.dwWidth, wanted.format.dwWidth);
        EXPECT_EQ(sized.dwHeight, wanted.format.dwHeight);
        EXPECT_EQ(sized.videoConfig, wanted.format.videoConfig);
        // The registration is a step of its own: the format alone sizes the pools, but the capture
        // does not yet count as a client until ReadyCaptureBuffers.
        EXPECT_EQ(vcid, wanted.vcid);
        // Once the chain is built the capture is the pools' video-input client.
        EXPECT_EQ(pools.RegisteredCount(kPoolClientVideoInput, 0), 0u);
        ASSERT_EQ(graph.ReadyCaptureBuffers(), S_OK);
        EXPECT_GT(pools.RegisteredCount(kPoolClientVideoInput, 0), 0u);

        // A raster the lower HAL does not take is refused before the codecs or the pools see it.
        EXPECT_TRUE(FAILED(graph.ApplyCaptureFormat(SmallFormat(), settings, TRUE, &value)));
        // The codec manager and the pools must still hold the format accepted before, not
        // SmallFormat.
        EXPECT_EQ(CFENNIXGraphCtrl::IsFormatDifferent(graph.CodecManager()->StorageFormat().format, wanted.format),
                  0);
        EXPECT_EQ(pools.CurrentFormat().dwWidth, wanted.format.dwWidth);
        in->Release();
    }
    pools.Reset(0);
    control->Release();
    lower->Release();
}

} // namespace

// ---- record clip lists

#include "capture/record_list.h"

#include <vusk/clip_info.h>

namespace {

// The store, HAL control and graph control as a record list sees them, over
// the capture fixture's player and disk-sink node.
class ListHost : public RecordHost {
public:
    // Takes the folder and file format out of the row as copies, so the row is not needed
    // afterwards. The sink may be null, which makes RegisterClient stop after noting the client.
    ListHost(CaptureHost* host, CFENNIXDiskSinkNode* sink, const tagFENNIXStoreRow& row, LONG index)
        : m_host(host), m_sink(sink), m_folder(row.folder), m_format(row.fileFormat), m_row(index)
    {
    }
    // Gives back the reference that RegisterClient took on the enumerator.
    ~ListHost()
    {
        if (items)
            items->Release();
    }
    HRESULT StoreRow(LONG* row, std::wstring* folder, GUID* fileFormat) override
    {
        *row = m_row;
        *folder = m_folder;
        *fileFormat = m_format;
        return S_OK;
    }
    // Each call makes a new parser, with no pooling; ReleaseParser drops it and clears the
    // caller's pointer.
    HRESULT AcquireParser(ULONG, IKQHwFileParser** parser) override { return FENNIXCreateFileParser(parser); }
    void ReleaseParser(ULONG, IKQHwFileParser** parser) override
    {
        if (*parser)
            (*parser)->Release();
        *parser = nullptr;
    }
    // Answers with the fixed client number 7, which a test checks for. With a list it keeps a
    // reference to the enumerator, because the sink node goes on writing through it after this
    // call.
    HRESULT RegisterClient(void*, IKQHwEnumRecordClipListItemsEx* list, const wchar_t* path, ULONG* client) override
    {
        *client = 7;
        if (list) {
            list->AddRef();
            items = list;
        }
        if (!m_sink)
            return S_OK;
        // The graph control hands the disk-sink node the list's items, or a record clip's file.
        const tagKQHwVideoStorageFormat format = SmallFormat();
        // Exactly one of target and mediaPath is set: a list brings the files of its items, a
        // record clip brings one path.
        tagFENNIXDiskSinkParameters p;
        p.format = &format;
        p.target = list;
        p.mediaPath = list ? nullptr : path;
        HRESULT hr = m_sink->Initialize(0, &p);
        if (SUCCEEDED(hr) && !list)
            hr = m_sink->SetGraphKey(5);
        return hr;
    }
    void UnregisterClient(ULONG) override { ++unregistered; }
    HRESULT GetClientMode(ULONG, LONG* mode) override
    {
        *mode = 1;
        return S_OK;
    }
    // Notes each requested state before passing it on, so that a test can check the order of
    // requests. The delay is dropped. Without a player the answer is S_OK, which lets tests look
    // at computed record values with no capture running.
    HRESULT SetClientState(ULONG, LONG state, int64_t) override
    {
        states.push_back(state);
        return player ? player->SetState(state) : S_OK;
    }
    // Of the numbers just the first is passed on, as the value that the player returns with its
    // notes.
    HRESULT SetRecordAdvise(REFGUID, IKQHwAdviseSink* sink, LONG a, LONG, DWORD) override
    {
        return player ? player->SetRecordAdvise(sink, 2, static_cast<DWORD>(a)) : S_OK;
    }
    CFENNIXPlayer* Player() override { return player; }
    // As good as unlimited, so the list itself finds no shortage. The full disk is played through
    // the free bytes of sinkOwner instead.
    ULONGLONG FreeBytes(const std::wstring&) override { return ~0ull; }
    double FrameRate() override { return 25.0; }
    int64_t TicksPerSecond() override { return kTestTicksPerSecond; }
    double CaptureScale() override { return 1.0; }
    int64_t Now() override { return m_host->now.load(); }
    // Imitates a wait for the top of frame: the clock moves on by tofWait during the call, so a
    // caller that reads Now before and after it sees how long the wait took. With tofWait at 0 no
    // time passes.
    HRESULT GetInputPosition(int64_t* position) override
    {
        m_host->now += tofWait;
        *position = m_host->inputPosition.load();
        return S_OK;
    }
    // Puts the values where the player under test will look for them, in the capture host.
    void SetRecordValues(int64_t tof, double preroll, int64_t length) override
    {
        m_host->recordTof = tof;
        m_host->recordPreroll = preroll;
        m_host->recordLength = length;
    }
    BOOL IsFixedSizeCodec(DWORD) override { return FALSE; }
    HRESULT ShowMediaFiles(IKQHwFileParser*, const std::wstring&, const std::wstring&) override
    {
        ++shown;
        return S_OK;
    }
    void EndRecording() override { ++ended; }

    // Not owned. Tests set it to null when they want the record arithmetic alone.
    CFENNIXPlayer* player = nullptr;
    IKQHwEnumRecordClipListItemsEx* items = nullptr;
    std::vector<LONG> states;
    int64_t tofWait = 0;
    int unregistered = 0;
    int shown = 0;
    int ended = 0;

private:
    CaptureHost* m_host;
    CFENNIXDiskSinkNode* m_sink;
    std::wstring m_folder;
    GUID m_format;
    LONG m_row;
};

// Describes an item of duration frames from start in the list's own count, with the small test
// format. The name is stored as a pointer, so the caller's array must live until the item has been
// handed over. The vcid can be changed to provoke a mismatch.
tagKQHwRecordItemInfo ItemInfo(DWORD id, wchar_t* name, int64_t start, int64_t duration, DWORD vcid = 1)
{
    tagKQHwRecordItemInfo info;
    info.id = id;
    info.name = name;
    info.videoFormat = SmallFormat().format;
    info.compression.dwSize = sizeof info.compression;
    info.compression.vcid = vcid;
    info.compression.dwFlags = KQHWCOMP_RATIO;
    info.compression.dValue = 1.0;
    info.start = start;
    info.duration = duration;
    return info;
}

class RecordList : public Capture {
protected:
    void SetUp() override
    {
        Capture::SetUp();
        const LONG row = stores->IndexOf(Store(store));
        ASSERT_GE(row, 0);
        // The host works on the node and player that Capture::SetUp has just made, so the list
        // records through the same chain.
        listHost = std::make_unique<ListHost>(host.get(), node, *stores->Row(static_cast<DWORD>(row)), row);
        listHost->player = player.get();
        list = new CFENNIXRecordClipList(listHost.get());
        ASSERT_EQ(list->Init(), S_OK);
        ASSERT_EQ(list->SetAdviseSink(&clientSink, 0x31, 0, 0x42), S_OK);
    }
    // The list goes first, while its host and the player still exist. The host goes last, since it
    // holds the enumerator that the sink node writes through, and the node is shut down in
    // Capture::TearDown.
    void TearDown() override
    {
        if (list) {
            // The count must reach 0 although the host still holds the enumerator, so that
            // reference may not count as one on the list.
            EXPECT_EQ(list->Release(), 0u);
        }
        list = nullptr;
        Capture::TearDown();
        listHost.reset();
    }
    bool Exists(const wchar_t* name)
    {
        wchar_t video[260];
        wchar_t alpha[260];
        EXPECT_EQ(Store(store)->GetMediaFileNames(nullptr, name, video, alpha, 260), S_OK);
        return GetFileAttributesW(video) != INVALID_FILE_ATTRIBUTES;
    }
    // Two clips of five frames each, recorded from input frame 60.
    void RecordTwoItems(int firstBatch)
    {
        // Both arrays end with this method while the list lives on, so the list must have names of
        // its own; a later GetItem still returns Clip2.
        wchar_t one[] = L"Clip1";
        wchar_t two[] = L"Clip2";
        const tagKQHwRecordItemInfo infos[2] = {ItemInfo(1, one, 0, 5), ItemInfo(2, two, 5, 5)};
        ASSERT_EQ(list->AddItems(infos, 2), S_OK);
        inputNode->available = 55;
        ASSERT_EQ(player->SetCaptureMode(TRUE, TRUE, TRUE), S_OK);
        ASSERT_TRUE(WaitFor([&] { return inputNode->next.load() >= 55; }));
        // The position the list takes as the top of frame. The input stands at 55 meanwhile, so
        // frame 60 is still to come.
        host->inputPosition = 60 * kTestTicksPerFrame;
        ASSERT_EQ(list->Record(0, 0), S_OK);
        // Raised only after Record has set the range. A batch of 80 covers both clips; 65 ends
        // with frame 64, the last one of the first clip.
        inputNode->available = firstBatch;
    }

    RecordingSink clientSink;
    std::unique_ptr<ListHost> listHost;
    CFENNIXRecordClipList* list = nullptr;
};

TEST_F(RecordList, EachItemIsRecordedIntoItsOwnFileWithItsSegmentNotifications)
{
    RecordTwoItems(80);
    // Both segments and the final S_OK are awaited before the list is stopped, so the stop cannot
    // cut off the second clip.
    ASSERT_TRUE(clientSink.WaitFor(KQHW_S_SEGMENT_DONE, 2));
    ASSERT_TRUE(clientSink.WaitFor(S_OK));
    // Two clips of 5 frames are recorded as one run of 10; the sink node divides it between the
    // files.
    EXPECT_EQ(host->recordLength, 10);
    EXPECT_EQ(host->recordPreroll, 0.0);
    EXPECT_EQ(host->recordTof, 60 * kTestTicksPerFrame);
    // The clip infos go into the first item's file.
    wchar_t channel[] = L"V1";
    tagVUSKClipInfo info{};
    info.duration = 5;
    info.sourceid = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00, 0x11}};
    info.channelname = channel;
    std::copy(std::begin(VUSK_DEFAULT_UMID_LABEL), std::end(VUSK_DEFAULT_UMID_LABEL), info.umidlabel);
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_IMAGE;
    tagVUSKDataSource source{};
    source.planes = 0x3801;
    EXPECT_EQ(list->SetItemClipInfo(1, KQ_MT_IMAGE, &quality, &source, &info, 1), S_OK);
    EXPECT_EQ(list->Stop(nullptr), S_OK);
    ASSERT_EQ(player->SetCaptureMode(FALSE, FALSE, TRUE), S_OK);
    // Each item is closed before its file is read back.
    EXPECT_EQ(list->CloseItem(1), S_OK);
    EXPECT_EQ(list->CloseItem(2), S_OK);
    EXPECT_EQ(ReadBack(L"Clip1"), Range(60, 5));
    // The second clip begins with the very next frame, 65: nothing is lost or doubled where the
    // files change.
    EXPECT_EQ(ReadBack(L"Clip2"), Range(65, 5));
    // Each segment was told as started and as complete, with the client's cookie.
    const auto codes = clientSink.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), KQHW_S_SEGMENT_STARTED), 2);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), KQHW_S_SEGMENT_DONE), 2);
    for (const auto& n : clientSink.Notes())
        EXPECT_EQ(n.value, 0x42u);
    // The writer handed each item back with the frames it holds.
    tagKQHwRecordItemInfo back;
    ASSERT_EQ(list->GetItem(2, &back), S_OK);
    EXPECT_EQ(back.words[0], 5u);
    EXPECT_STREQ(back.name, L"Clip2");
    // GetItem returns a copy of the name that the caller has to free.
    CoTaskMemFree(back.name);
    // Record asks for preroll and then play, Stop for stop, and nothing else is sent.
    EXPECT_EQ(listHost->states, (std::vector<LONG>{kStatePreRoll, kStatePlay, kStateStop}));
    // The clip infos were stored in the file as its metadata.
    wchar_t video[260];
    wchar_t alpha[260];
    ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, L"Clip1", video, alpha, 260), S_OK);
    platform::ComPtr<IKQHwFileParser> reader;
    ASSERT_EQ(FENNIXCreateFileParser(reader.put()), S_OK);
    ASSERT_EQ(reader->Open(video, KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0), S_OK);
    BYTE* blob = nullptr;
    DWORD size = 0;
    ASSERT_EQ(reader->GetMetadata(1, &blob, &size), S_OK);
    tagKQHwStorageFormat stored{};
    stored.video = SmallFormat();
    ULONG planes = 0;
    ULONG count = 0;
    tagVUSKQualityDescriptor quality2{};
    tagVUSKClipInfo* infos = nullptr;
    GUID lut{};
    EXPECT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, &stored, blob, size, &planes, &quality2, &infos, &count, &lut), S_OK);
    // The clip infos are still read after the blob is freed, so they must not point into it. They
    // have a release call of their own at the end.
    CoTaskMemFree(blob);
    reader->Close();
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(infos[0].duration, 5);
    EXPECT_EQ(infos[0].sourceid, info.sourceid);
    ASSERT_NE(infos[0].channelname, nullptr);
    EXPECT_STREQ(infos[0].channelname, L"V1");
    EXPECT_EQ(planes & 0xFFFFu, source.planes & 0xFFFFu);
    VUSKReleaseClipInfos(infos, count);
}

// Free space vanishes exactly between the two clips, so the first one must stay complete while the
// second breaks off.
TEST_F(RecordList, ADiskShortOfSpaceStopsTheWritesAndLeavesTheEarlierItemWhole)
{
    RecordTwoItems(65);
    ASSERT_TRUE(clientSink.WaitFor(KQHW_S_SEGMENT_DONE, 1));
    // The input has stopped after frame 64, so no frame of the second clip can be written before
    // the space runs short.
    sinkOwner.freeBytes = 5000;
    inputNode->available = 80;
    ASSERT_TRUE(clientSink.WaitFor(STG_E_MEDIUMFULL));
    EXPECT_EQ(list->Stop(nullptr), S_OK);
    ASSERT_EQ(player->SetCaptureMode(FALSE, FALSE, TRUE), S_OK);
    const auto ids = sinkOwner.ErrorIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 49u), ids.end());
    EXPECT_EQ(list->CloseItem(1), S_OK);
    EXPECT_EQ(list->CloseItem(2), S_OK);
    EXPECT_EQ(ReadBack(L"Clip1"), Range(60, 5));
    // Just fewer than five, since the test does not fix how many frames got through before the
    // writes stopped.
    EXPECT_LT(ReadBack(L"Clip2").size(), 5u);
}

TEST_F(RecordList, AnOverlappingOrMismatchedItemIsRefusedAndItsFilesRemoved)
{
    wchar_t one[] = L"First";
    wchar_t two[] = L"Overlap";
    wchar_t three[] = L"OtherCodec";
    wchar_t four[] = L"NoCodec";
    const tagKQHwRecordItemInfo first = ItemInfo(1, one, 0, 10);
    ASSERT_EQ(list->AddItems(&first, 1), S_OK);
    EXPECT_EQ(list->ClientId(), 7u);
    // Covers 5 to 14 against the first item's 0 to 9, so the two share 5 to 9.
    const tagKQHwRecordItemInfo overlapping = ItemInfo(2, two, 5, 10);
    EXPECT_EQ(list->AddItems(&overlapping, 1), E_FAIL);
    // Lies at 20 to 29, clear of the first item, so the vcid of 0x10 instead of 1 is the one
    // reason left to refuse it.
    const tagKQHwRecordItemInfo mismatched = ItemInfo(3, three, 20, 10, 0x10);
    EXPECT_EQ(list->AddItems(&mismatched, 1), E_FAIL);
    // Free of overlap as well, but with a vcid of 0, which has its own error code instead of
    // E_FAIL.
    const tagKQHwRecordItemInfo uncoded = ItemInfo(4, four, 40, 10, 0);
    EXPECT_EQ(list->AddItems(&uncoded, 1), KQHW_E_NO_COMPRESSION);
    EXPECT_EQ(list->ItemCount(), 1u);
    EXPECT_TRUE(Exists(L"First"));
    EXPECT_FALSE(Exists(L"Overlap"));
    EXPECT_FALSE(Exists(L"OtherCodec"));
    EXPECT_FALSE(Exists(L"NoCodec"));
    tagKQHwRecordItemInfo back;
    EXPECT_EQ(list->GetItem(2, &back), E_FAIL);
    // Removing an id the list does not hold succeeds, whereas getting it fails.
    EXPECT_EQ(list->RemoveItem(2), S_OK);
    EXPECT_EQ(list->AddItems(nullptr, 1), E_POINTER);
}

TEST_F(RecordList, RecordStartsAfterTheTopOfFrameCorrectedForAMissedOne)
{
    // With no player, Record ends in E_UNEXPECTED, but not before it has worked out the values
    // checked here.
    listHost->player = nullptr;
    wchar_t one[] = L"Late";
    const tagKQHwRecordItemInfo item = ItemInfo(1, one, 3, 10);
    ASSERT_EQ(list->AddItems(&item, 1), S_OK);
    host->inputPosition = 500 * kTestTicksPerFrame;
    // The wait for the top of frame took 1.3 frame periods: field delay 7 loses 3.
    listHost->tofWait = 13 * kTestTicksPerFrame / 10;
    EXPECT_EQ(list->Record(7, 0), E_UNEXPECTED);
    // The start time stays at the measured top of frame; the delay and the item's start go into
    // the preroll alone.
    EXPECT_EQ(host->recordTof, 500 * kTestTicksPerFrame);
    // Field 4 plus twice the first item's start: ten fields, five frames.
    EXPECT_DOUBLE_EQ(host->recordPreroll, 5.0 * kTestTicksPerFrame);
    EXPECT_EQ(host->recordLength, 10);
}

TEST_F(RecordList, AnOpenEndedFirstItemRecordsWithoutBoundAndAnEmptyOneIsRefused)
{
    listHost->player = nullptr;
    wchar_t one[] = L"Open";
    const tagKQHwRecordItemInfo open = ItemInfo(1, one, kOpenEndedStart, 0);
    ASSERT_EQ(list->AddItems(&open, 1), S_OK);
    // The result is not checked, as there is no player to record; the length passed to the host is
    // what counts.
    list->Record(0, 0);
    EXPECT_EQ(host->recordLength, 0x7FFFFFFF);
    // Empties the list so that the next item becomes the first, the one that decides the length.
    ASSERT_EQ(list->RemoveAllItems(), S_OK);
    wchar_t two[] = L"Empty";
    // A duration of 0 with an ordinary start is accepted when added and refused later, by Record.
    const tagKQHwRecordItemInfo empty = ItemInfo(2, two, 0, 0);
    ASSERT_EQ(list->AddItems(&empty, 1), S_OK);
    EXPECT_EQ(list->Record(0, 0), E_INVALIDARG);
}

TEST_F(RecordList, TheEnumeratorCopiesClampsAndRefusesUnknownItems)
{
    wchar_t one[] = L"E1";
    wchar_t two[] = L"E2";
    const tagKQHwRecordItemInfo infos[2] = {ItemInfo(1, one, 0, 5), ItemInfo(2, two, 5, 5)};
    ASSERT_EQ(list->AddItems(infos, 2), S_OK);
    IKQHwEnumRecordClipListItemsEx* items = nullptr;
    ASSERT_EQ(list->EnumItems(&items), S_OK);
    EXPECT_EQ(list->EnumItems(nullptr), E_POINTER);
    tagKQHwRecordItemInfo got[3];
    ULONG fetched = 0;
    // Three are asked for and two exist: both are delivered and S_FALSE tells that the request was
    // not filled.
    EXPECT_EQ(items->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_STREQ(got[0].name, L"E1");
    EXPECT_STREQ(got[1].name, L"E2");
    // The caller gets copies, to be freed with CoTaskMemFree, and not the array the item was made
    // from.
    EXPECT_NE(got[0].name, one);
    CoTaskMemFree(got[0].name);
    CoTaskMemFree(got[1].name);
    EXPECT_TRUE(items->IsAtEnd());
    EXPECT_EQ(items->Reset(), S_OK);
    EXPECT_FALSE(items->IsAtEnd());
    // A skip past the end stops after the last item.
    EXPECT_EQ(items->Skip(100), S_FALSE);
    EXPECT_TRUE(items->IsAtEnd());
    items->Reset();
    EXPECT_EQ(items->Skip(1), S_OK);
    tagFENNIXRecordItem item;
    ASSERT_EQ(items->NextItem(&item), S_OK);
    EXPECT_EQ(item.info.id, 2u);
    EXPECT_EQ(item.inUse, 1);
    EXPECT_NE(item.file, nullptr);
    EXPECT_EQ(items->NextItem(&item), S_FALSE);
    EXPECT_EQ(item.inUse, 0);
    // The failed NextItem cleared inUse but left the rest of the item, so its id is still 2 and
    // the update finds its target.
    item.info.words[0] = 9;
    EXPECT_EQ(items->UpdateItem(&item), S_OK);
    tagFENNIXRecordItem stranger;
    stranger.info.id = 77;
    // An update is matched by id, and 77 belongs to no item.
    EXPECT_EQ(items->UpdateItem(&stranger), E_INVALIDARG);
    EXPECT_EQ(items->UpdateItem(nullptr), E_POINTER);
    ClearRecordItem(item);
    tagKQHwRecordItemInfo back;
    ASSERT_EQ(list->GetItem(2, &back), S_OK);
    EXPECT_EQ(back.words[0], 9u);
    CoTaskMemFree(back.name);
    items->Release();
    // The item files' own records and values.
    BYTE record[64] = {};
    EXPECT_EQ(list->GetItemReadInfo(1, record), S_OK);
    DWORD frameBytes = 0;
    // Copied byte by byte out of the record, which avoids reading a DWORD through a pointer that
    // may not be aligned for it.
    std::memcpy(&frameBytes, record + 4, sizeof frameBytes);
    EXPECT_EQ(frameBytes, TestFrameBytes());
    EXPECT_EQ(list->GetItemReadInfo(9, record), E_FAIL);
    EXPECT_EQ(list->GetItemReadInfo(1, nullptr), E_POINTER);
    // Begins below zero, so the check that it is at least 0 shows that the call wrote to it.
    int64_t start = -1;
    EXPECT_EQ(list->GetItemFileValue64(1, &start), S_OK);
    EXPECT_GE(start, 0);
    EXPECT_EQ(list->GetItemFileValue64(9, &start), E_FAIL);
    const int64_t frames = 8;
    EXPECT_EQ(list->SetItemsValue64(&frames), S_OK);
    // A null pointer gives S_FALSE here, unlike E_POINTER in the call for a single item below.
    EXPECT_EQ(list->SetItemsValue64(nullptr), S_FALSE);
    EXPECT_EQ(list->SetItemFileValue(1, nullptr), E_POINTER);
}

// A record clip counts in fields where the host and the file count in frames, so the numbers halve
// on the way in and double on the way out.
TEST_F(RecordList, ARecordClipRecordsItsLengthIntoItsFile)
{
    wchar_t video[260];
    wchar_t alpha[260];
    ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, L"Single", video, alpha, 260), S_OK);
    const tagKQHwVideoStorageFormat format = SmallFormat();
    auto* clip = new CFENNIXRecordClip(listHost.get(), &format);
    ASSERT_EQ(clip->Init(video, alpha), S_OK);
    ASSERT_EQ(clip->SetAdviseSink(&clientSink, 0, 0, 0x51), S_OK);
    inputNode->available = 55;
    ASSERT_EQ(player->SetCaptureMode(TRUE, TRUE, TRUE), S_OK);
    ASSERT_TRUE(WaitFor([&] { return inputNode->next.load() >= 55; }));
    host->inputPosition = 60 * kTestTicksPerFrame;
    // A record length of 0 or of an odd number of fields is refused.
    EXPECT_EQ(clip->Record(1, 0), E_INVALIDARG);
    EXPECT_EQ(clip->Record(1, 9), E_INVALIDARG);
    // Ten fields make five frames, 60 to 64. A field delay of 1 is the first field and gives no
    // preroll.
    ASSERT_EQ(clip->Record(1, 10), S_OK);
    EXPECT_EQ(host->recordLength, 5);
    EXPECT_EQ(host->recordPreroll, 0.0);
    inputNode->available = 80;
    ASSERT_TRUE(WaitFor([&] { return node->FramesWritten() >= 5; }));
    ASSERT_EQ(player->SetCaptureMode(FALSE, FALSE, TRUE), S_OK);
    int64_t length = 0;
    EXPECT_EQ(clip->Stop(&length), S_OK);
    // In fields again: the five frames written.
    EXPECT_EQ(length, 10);
    EXPECT_EQ(ReadBack(L"Single"), Range(60, 5));
    // A field delay of 5 starts at field 4: two frames after the top of frame.
    listHost->player = nullptr;
    // The largest even length stands for a recording without end: the host gets 0x7FFFFFFF and not
    // half the value, which would be 0x3FFFFFFF.
    EXPECT_EQ(clip->Record(5, 0x7FFFFFFE), S_OK);
    EXPECT_DOUBLE_EQ(host->recordPreroll, 2.0 * kTestTicksPerFrame);
    EXPECT_EQ(host->recordLength, 0x7FFFFFFF);
    int64_t delay = 0;
    EXPECT_EQ(clip->GetRecordDelay(&delay), S_OK);
    EXPECT_EQ(delay, 1);
    EXPECT_EQ(clip->Release(), 0u);
    // By the time the clip has given up its last reference, it has ended its recording exactly
    // once.
    EXPECT_EQ(listHost->ended, 1);
}

} // namespace

// ---- record clients of the graph control

namespace {

// The capture player and the disk-sink node as shared objects of the graph control's contexts.
class CaptureObject final : public GraphObjectFace {
public:
    // Wraps objects that the fixture owns, so the methods for setting up, closing and changing
    // state do nothing. Each instance has one of its two pointers set and the other null.
    CaptureObject(CFENNIXPlayer* player, CFENNIXDiskSinkNode* sink) : m_player(player), m_sink(sink) {}
    HRESULT InitForContext(ULONG) override { return S_OK; }
    HRESULT Shutdown() override { return S_OK; }
    void Close() override {}
    HRESULT SetState(LONG, LONG, LONG) override { return S_OK; }
    HRESULT Advise(IKQHwAdviseSink*, LONG, LONG, ULONG) override { return S_OK; }
    CFENNIXPlayer* AsCapturePlayer() override { return m_player; }
    CFENNIXDiskSinkNode* AsDiskSink() override { return m_sink; }

private:
    CFENNIXPlayer* m_player;
    CFENNIXDiskSinkNode* m_sink;
};

class CaptureObjects final : public GraphObjectMill {
public:
    CaptureObjects(CFENNIXPlayer* player, CFENNIXDiskSinkNode* sink) : m_player(player, nullptr), m_sink(nullptr, sink)
    {
    }
    // The faces handed out are members of this mill, so it must outlive the graph control, and
    // nobody may delete them. Kinds other than the player and the disk sink get null and S_FALSE.
    HRESULT Create(LONG kind, ULONG, GraphObjectFace** out) override
    {
        *out = kind == kObjectPlayer ? &m_player : kind == kObjectDiskSink ? &m_sink : nullptr;
        return *out ? S_OK : S_FALSE;
    }

private:
    CaptureObject m_player;
    CaptureObject m_sink;
};

// The record host whose clients are the graph control's.
class GraphRecordHost final : public ListHost {
public:
    // Gives the base a null sink, because here it is the graph control that passes files and items
    // to the node.
    GraphRecordHost(CaptureHost* host, const tagFENNIXStoreRow& row, LONG index, CFENNIXGraphCtrl* graph)
        : ListHost(host, nullptr, row, index), m_graph(graph)
    {
    }
    HRESULT RegisterClient(void* parameters, IKQHwEnumRecordClipListItemsEx* items, const wchar_t* path,
                           ULONG* client) override
    {
        // For a record clip the untyped parameter must be a storage format, as it is cast without
        // a check. A list gets null, since its items describe their own formats.
        const auto* format = items ? nullptr : static_cast<const tagKQHwVideoStorageFormat*>(parameters);
        return m_graph->RegisterRecordClient(format, path, items, client);
    }
    void UnregisterClient(ULONG client) override { m_graph->UnregisterRecordClient(client); }
    HRESULT GetClientMode(ULONG client, LONG* mode) override { return m_graph->GetRecordClientMode(client, mode); }
    HRESULT SetClientState(ULONG client, LONG state, int64_t delay) override
    {
        return m_graph->SetRecordClientState(client, state, delay);
    }
    HRESULT SetRecordAdvise(REFGUID key, IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie) override
    {
        return m_graph->SetRecordAdvise(key, sink, a, b, cookie);
    }
    // Asks the graph control, so the list works with the player found through the open context.
    CFENNIXPlayer* Player() override { return m_graph->CapturePlayer(); }

private:
    CFENNIXGraphCtrl* m_graph;
};

class GraphRecordClients : public RecordList {
protected:
    void SetUp() override
    {
        RecordList::SetUp();
        lower_hal_fakes::FakeSpec spec;
        spec.formats = {SmallFormat().format};
        lower = new lower_hal_fakes::FakeLowerHal(spec);
        // Shares the player and node that the base fixture has made instead of creating others.
        objects = std::make_unique<CaptureObjects>(player.get(), node);
        graph = std::make_unique<CFENNIXGraphCtrl>(nullptr, lower, objects.get());
        ASSERT_EQ(graph->Init(), S_OK);
        // Registering a record client needs both objects, so a context with the two is open before
        // any test begins.
        ASSERT_EQ(graph->OpenContext({kObjectPlayer, kObjectDiskSink}, &context), S_OK);
        const LONG row = stores->IndexOf(Store(store));
        graphHost = std::make_unique<GraphRecordHost>(host.get(), *stores->Row(static_cast<DWORD>(row)), row,
                                                      graph.get());
        graphHost->player = player.get();
    }
    // The list leaves first, because its last release unregisters it through the host and the
    // graph control. The graph control goes before objects, whose members it has been using, and
    // the lower HAL is released at the end.
    void TearDown() override
    {
        if (graphList) {
            EXPECT_EQ(graphList->Release(), 0u);
        }
        graphList = nullptr;
        RecordList::TearDown();
        graph.reset();
        graphHost.reset();
        objects.reset();
        lower->Release();
    }

    lower_hal_fakes::FakeLowerHal* lower = nullptr;
    std::unique_ptr<CaptureObjects> objects;
    std::unique_ptr<CFENNIXGraphCtrl> graph;
    std::unique_ptr<GraphRecordHost> graphHost;
    CFENNIXRecordClipList* graphList = nullptr;
    ULONG context = 0;
};

TEST_F(GraphRecordClients, AListRegisteredWithTheGraphControlRecordsEachItemIntoItsFile)
{
    graphList = new CFENNIXRecordClipList(graphHost.get());
    ASSERT_EQ(graphList->Init(), S_OK);
    RecordingSink heard;
    ASSERT_EQ(graphList->SetAdviseSink(&heard, 2, 0, 0x43), S_OK);
    wchar_t one[] = L"Graph1";
    wchar_t two[] = L"Graph2";
    const tagKQHwRecordItemInfo infos[2] = {ItemInfo(1, one, 0, 5), ItemInfo(2, two, 5, 5)};
    ASSERT_EQ(graphList->AddItems(infos, 2), S_OK);
    // The first item registered the list; the disk-sink node writes its items.
    EXPECT_EQ(graph->RecordClientCount(), 1u);
    inputNode->available = 55;
    ASSERT_EQ(player->SetCaptureMode(TRUE, TRUE, TRUE), S_OK);
    ASSERT_TRUE(WaitFor([&] { return inputNode->next.load() >= 55; }));
    // Same timing as in RecordTwoItems: the input waits at 55, the list starts at 60, and then
    // frames up to 79 follow.
    host->inputPosition = 60 * kTestTicksPerFrame;
    ASSERT_EQ(graphList->Record(0, 0), S_OK);
    inputNode->available = 80;
    ASSERT_TRUE(heard.WaitFor(KQHW_S_SEGMENT_DONE, 2));
    EXPECT_EQ(graphList->Stop(nullptr), S_OK);
    ASSERT_EQ(player->SetCaptureMode(FALSE, FALSE, TRUE), S_OK);
    EXPECT_EQ(graphList->CloseItem(1), S_OK);
    EXPECT_EQ(graphList->CloseItem(2), S_OK);
    EXPECT_EQ(ReadBack(L"Graph1"), Range(60, 5));
    EXPECT_EQ(ReadBack(L"Graph2"), Range(65, 5));
    // Released here and not in TearDown, so that the client count can be checked afterwards and
    // the list is gone before heard is.
    EXPECT_EQ(graphList->Release(), 0u);
    graphList = nullptr;
    EXPECT_EQ(graph->RecordClientCount(), 0u);
}

TEST_F(GraphRecordClients, UnknownClientsAndStatesAreRefused)
{
    LONG mode = 9;
    EXPECT_EQ(graph->GetRecordClientMode(42, &mode), E_INVALIDARG);
    EXPECT_EQ(graph->SetRecordClientState(42, kStatePlay, 0), E_INVALIDARG);
    ULONG client = 0;
    // A record clip needs its file.
    const tagKQHwVideoStorageFormat format = SmallFormat();
    // Null for both the path and the items leaves nothing to write to.
    EXPECT_EQ(graph->RegisterRecordClient(&format, nullptr, nullptr, &client), E_INVALIDARG);
    wchar_t video[260];
    wchar_t alpha[260];
    ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, L"Clip", video, alpha, 260), S_OK);
    ASSERT_EQ(graph->RegisterRecordClient(&format, video, nullptr, &client), S_OK);
    EXPECT_NE(client, 0u);
    ASSERT_EQ(graph->GetRecordClientMode(client, &mode), S_OK);
    EXPECT_EQ(mode, 1);
    // Hold is refused for a record client even though the client exists, while stop is accepted.
    EXPECT_EQ(graph->SetRecordClientState(client, kStateHold, 0), E_INVALIDARG);
    EXPECT_EQ(graph->SetRecordClientState(client, kStateStop, 0), S_OK);
    graph->UnregisterRecordClient(client);
    EXPECT_EQ(graph->RecordClientCount(), 0u);
    // The number is no longer valid once unregistered, and gives the same error as one that was
    // never handed out.
    EXPECT_EQ(graph->SetRecordClientState(client, kStateStop, 0), E_INVALIDARG);
}

} // namespace
