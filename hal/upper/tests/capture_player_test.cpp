// The player's capture half: frames of a software input captured through
// the disk-sink node into a media file, the record advise relay, the signal
// watch with its automatic restart, dropped input frames, early node errors
// and unacknowledged requests.
#include "player_doubles.h"

#include "capture/disk_sink_node.h"
#include "player/player.h"

#include <fennix/video_clip.h>

#include <oskel/oskel.h>

#include <condition_variable>
#include <set>

using namespace fennix;
using namespace fennix_test;

namespace {

// The software input: hands out numbered frames while there are any, with a
// signal that the test can take away.
class InputDouble final : public PlayerCaptureInput {
public:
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
    HRESULT Start() override
    {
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
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT ReadyResources(int64_t, BandwidthControl*, CFENNIXNode*) override
    {
        return next < available.load() ? S_OK : KQHW_E_NODE_BUSY;
    }
    HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override
    {
        const int n = next++;
        if (failAt.count(n))
            return E_FAIL;
        if (skip.count(n))
            return S_OK;
        IKQLHwBuffer* b = PaintedBuffer::Make(n, n * kTestTicksPerFrame);
        const HRESULT hr = OutputNode()->AcceptBuffer(b, OutputNodePort(), n);
        b->Release();
        return hr;
    }
    void DumpDottyLabel(std::ostream& os) override { os << "Input"; }
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return true; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return true; }
    bool CanProduce(AttrDomain) override { return true; }
    bool CanProduce(AttrPixelFormat) override { return true; }

    std::atomic<int> next{0};
    std::atomic<int> available{0};
    std::set<int> skip;
    std::set<int> failAt;
};

class CaptureHost final : public HostDouble {
public:
    explicit CaptureHost(ExecNode* output) : HostDouble(output) {}
    HRESULT BuildCaptureChain(const tagKQHwVideoStorageFormat&, ExecNodeVector* capture,
                              ExecNodeVector* output) override
    {
        if (inputNode->OutputNode())
            sink->DisconnectAtInput(0);
        Connect(inputNode, sink, 0);
        capture->assign({inputNode});
        output->assign({sink});
        ++builds;
        return S_OK;
    }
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
    void TearDown() override
    {
        Drop();
        StoreSetFixture::TearDown();
    }
    void Make(PlayerSettings settings)
    {
        settings.preloadBuffers = 1;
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
    void Drop()
    {
        if (player) {
            player->SetCaptureMode(FALSE, FALSE, TRUE);
            EXPECT_EQ(player->Shutdown(), S_OK);
            player.reset();
        }
        if (node) {
            node->Shutdown();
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
        ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, name, colour, alpha, 260), S_OK);
        const tagKQHwVideoStorageFormat format = SmallFormat();
        tagFENNIXDiskSinkParameters p;
        p.format = &format;
        p.mediaPath = colour;
        ASSERT_EQ(node->Initialize(0, &p), S_OK);
        ASSERT_EQ(node->SetGraphKey(3), S_OK);
    }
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
        inputNode->available = warmUp;
        ASSERT_EQ(player->SetRecordAdvise(&sink, 2, 0x99), S_OK);
        ASSERT_EQ(player->SetCaptureMode(TRUE, TRUE, TRUE), S_OK);
        ASSERT_TRUE(WaitFor([&] { return inputNode->next.load() >= warmUp; }));
        host->recordTof = first * kTestTicksPerFrame;
        host->recordLength = length;
        ASSERT_EQ(player->SetState(kStatePreRoll), S_OK);
        EXPECT_EQ(player->GetState(), kStatePreRoll);
    }
    std::vector<int> ReadBack(const wchar_t* name)
    {
        std::vector<int> numbers;
        DWORD got = 0;
        IKQHwClip* file = nullptr;
        if (Store(store)->OpenMediaFile(name, KQHW_MEDIA_OPEN_READ, 0x3800, &got, nullptr, &file, GUID_NULL) != S_OK)
            return numbers;
        auto* clip = static_cast<IKQHwVideoClip*>(file);
        LONGLONG length = 0;
        file->GetClipLength(&length);
        platform::ComPtr<IKQImage> image;
        EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kPictureWidth, kPictureHeight, VEMTUID_CbYCrY_16, 0,
                                          image.put_void()),
                  S_OK);
        EXPECT_EQ(clip->BeginRead(0, length, 0, 0, 0), S_OK);
        for (LONGLONG f = 0; f < length; ++f) {
            EXPECT_EQ(clip->ReadImage(f, GUID_NULL, image.get(), 0, 0), S_OK);
            void* pixels = nullptr;
            image->GetPixels(&pixels);
            const auto* p = static_cast<const unsigned char*>(pixels);
            numbers.push_back(p[0] | (p[1] << 8));
        }
        clip->EndRead();
        clip->Release();
        return numbers;
    }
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
    std::unique_ptr<CaptureHost> host;
    std::unique_ptr<PlaylistDouble> playlist;
    std::unique_ptr<CFENNIXPlayer> player;
    DWORD store = 0;
    wchar_t colour[260] = {};
};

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
    Record(55, 60, 10);
    inputNode->available = 80;
    ASSERT_TRUE(WaitFor([&] { return node->FramesWritten() >= 10; }));
    ASSERT_EQ(player->SetState(kStateStop), S_OK);
    EXPECT_EQ(player->GetState(), kStateStop);
    ASSERT_EQ(player->SetCaptureMode(FALSE, FALSE, TRUE), S_OK);
    EXPECT_EQ(ReadBack(L"Take"), Range(60, 10));
    // The record sink heard the progress, in fields, and the end, with its value.
    ASSERT_TRUE(sink.WaitFor(S_OK));
    bool progress = false;
    for (const auto& n : sink.Notes()) {
        EXPECT_EQ(n.value, 0x99u);
        progress |= n.code == KQHW_PROGRESS && n.position == 20;
    }
    EXPECT_TRUE(progress);
    EXPECT_EQ(input.starts, 1);
    EXPECT_EQ(input.stops, 1);
}

TEST_F(Capture, ALostSignalRestartsTheCaptureThroughResetPrePlayAndPlay)
{
    OpenFile(L"Signal");
    inputNode->available = 1 << 30;
    ASSERT_EQ(player->SetRecordAdvise(&sink, 2, 0), S_OK);
    ASSERT_EQ(player->SetCaptureMode(TRUE, TRUE, TRUE), S_OK);
    ASSERT_TRUE(WaitFor([&] { return inputNode->next.load() >= 60; }));
    input.signalPresent = false;
    ASSERT_TRUE(sink.WaitFor(KQHW_S_SIGNAL_LOST));
    ASSERT_TRUE(WaitFor([&] { return host->builds.load() >= 2; }));
    // Back again: a second restart, which starts the input anew.
    input.signalPresent = true;
    ASSERT_TRUE(WaitFor([&] { return host->builds.load() >= 3 && input.starts.load() >= 2; }));
    EXPECT_EQ(player->GetCaptureState(), kStatePlay);
    EXPECT_TRUE(player->SignalPresent());
    EXPECT_GE(input.stops, 1);
}

class CaptureDroppedFrames : public Capture, public ::testing::WithParamInterface<bool> {};

TEST_P(CaptureDroppedFrames, ADroppedInputFrameIsReportedAndTheRecordingGoesOn)
{
    const bool dontReport = GetParam();
    Drop();
    PlayerSettings settings;
    settings.dontReportDroppedFrames = dontReport;
    Make(settings);
    OpenFile(L"Dropped");
    inputNode->skip = {63};
    Record(55, 60, 10);
    inputNode->available = 80;
    ASSERT_TRUE(WaitFor([&] { return node->FramesWritten() >= 9 && inputNode->next.load() >= 80; }));
    ASSERT_EQ(player->SetCaptureMode(FALSE, FALSE, TRUE), S_OK);
    std::vector<int> expected = {60, 61, 62, 64, 65, 66, 67, 68, 69, 70};
    EXPECT_EQ(ReadBack(L"Dropped"), expected);
    const auto codes = sink.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), KQHW_S_DROPPED_SAMPLES), dontReport ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(ReportSetting, CaptureDroppedFrames, ::testing::Bool());

TEST_F(Capture, NodeErrorsBeforeReportingIsOnAreToldOnceItIs)
{
    OpenFile(L"Early");
    inputNode->failAt = {3};
    inputNode->available = 80;
    ASSERT_EQ(player->SetRecordAdvise(&sink, 2, 0), S_OK);
    ASSERT_EQ(player->SetCaptureMode(TRUE, TRUE, TRUE), S_OK);
    ASSERT_TRUE(sink.WaitFor(E_FAIL));
    // The capture went on past the error.
    ASSERT_TRUE(WaitFor([&] { return inputNode->next.load() >= 80; }));
    EXPECT_EQ(player->GetCaptureState(), kStatePlay);
    const auto ids = host->ErrorIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 25u), 1);
}

TEST_F(Capture, ARequestTheLoopDoesNotAcknowledgeFails)
{
    OpenFile(L"Ack");
    ASSERT_EQ(player->SetCaptureMode(TRUE, FALSE, TRUE), S_OK);
    {
        std::lock_guard<std::mutex> guard(input.lock);
        input.holdStart = true;
    }
    // The loop is held inside the input's start: the request cannot be acknowledged in time.
    EXPECT_EQ(player->SetCapturePlayerState(kStatePrePlay, 100), E_FAIL);
    input.ReleaseStart();
    ASSERT_TRUE(WaitFor([&] { return player->GetCaptureState() == kStatePrePlay; }));
    EXPECT_EQ(player->SetCapturePlayerState(kStatePlay, 30000), S_OK) << player->GetCaptureState();
}

} // namespace
