// The renderer's waveform job: the levels a span needs, the peaks written
// (read back through a fresh audio data file parser), the spans too short to
// need a file, cancelling and the file kept when only the announcement fails.
#include "app_state_support.h"
#include "audio_data.h"
#include "bg_renderer.h"

#include <harlen/parser_classes.h>
#include <harlen/parser_interfaces.h>
#include <platform/inproc.h>

#include <tovaline_testing/registry_values.h>

#include <cmath>
#include <cwchar>
#include <filesystem>
#include <string>

using namespace sonvar;
using platform::ComPtr;

namespace bg_jobs_test {

// A rate whose frame counts are exact in seconds.
constexpr DWORD kRate = 32768;

// An audio stream of a sine in every channel.
class SineStream final : public tovaline_test::FixtureObject<IKQAudioStreamParser> {
public:
    SineStream(WORD channels, LONGLONG length) : channels(channels), length(length) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQAudioStreamParser)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetFormat(void* buffer, LONG* size) override
    {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        format.nChannels = channels;
        format.nSamplesPerSec = kRate;
        format.wBitsPerSample = 32;
        format.nBlockAlign = static_cast<WORD>(4 * channels);
        format.nAvgBytesPerSec = format.nBlockAlign * kRate;
        std::memcpy(buffer, &format, std::min<size_t>(*size, sizeof format));
        return S_OK;
    }
    STDMETHODIMP GetLength(LONGLONG* frames) override { return *frames = length, S_OK; }
    STDMETHODIMP ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count) override
    {
        ++reads;
        const LONGLONG end = std::min<LONGLONG>(start + *count, length);
        const auto n = static_cast<DWORD>(std::max<LONGLONG>(end - start, 0));
        buffer->SetStart(start);
        buffer->SetCount(n);
        for (DWORD c = 0; c < channels; ++c) {
            auto* out = static_cast<float*>(buffer->GetChannelBuffer(c));
            for (DWORD i = 0; i < n; ++i)
                out[i] = Value(c, start + i);
        }
        *count = n;
        return n ? S_OK : S_FALSE;
    }
    STDMETHODIMP WriteSamples(IKQAudio*, LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP Verify(LONG, ULONGLONG, ULONG, IKQHwDefragAdviseSink*) override { return E_NOTIMPL; }
    // A 512 Hz sine whose amplitude is 0.5 in channel 0 and 0.25 in channel 1.
    static float Value(DWORD channel, LONGLONG frame)
    {
        return (channel == 0 ? 0.5f : 0.25f) *
               static_cast<float>(std::sin(2.0 * M_PI * 512.0 * static_cast<double>(frame) / kRate));
    }
    WORD channels;
    LONGLONG length;
    int reads = 0;
};

class CancellingProgress final : public CATBGProgress {
public:
    HRESULT Begin(const wchar_t* caption, ULONG, ULONG_PTR* handle) override
    {
        this->caption = caption;
        *handle = 7;
        ++begun;
        return S_OK;
    }
    HRESULT SetRange(ULONG_PTR, LONG low, LONG high) override { return rangeLow = low, rangeHigh = high, S_OK; }
    HRESULT SetPosition(ULONG_PTR, LONG value, ULONG) override { return positions.push_back(value), S_OK; }
    BOOL IsCancelled(ULONG_PTR) override { return cancelAt >= 0 && positions.back() >= cancelAt; }
    HRESULT End(ULONG_PTR handle) override { return ended += handle == 7, S_OK; }
    std::wstring caption;
    int begun = 0, ended = 0;
    LONG rangeLow = -1, rangeHigh = -1, cancelAt = -1;
    std::vector<LONG> positions;
};

class WaveformJob : public sonvar_test::AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        wchar_t clsid[40];
        StringFromGUID2(CLSID_KQMediaFileParserZPW, clsid, 40);
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32",
                                         nullptr, platform::FromUtf8(TOVALINE_BIN_DIR "/libharlen.so"));
        ASSERT_EQ(m_renderer.Start(), S_OK);
        m_path = platform::FromUtf8((m_folder / "waveforms" / "A1.zpw").string());
    }
    void TearDown() override
    {
        m_renderer.Stop();
        AppStateTest::TearDown();
    }
    tagATBGRequest Request(SineStream& stream, ULONGLONG frames)
    {
        tagATBGRequest request;
        ATBGRequestInit(request);
        request.kind = kJobWaveform;
        request.duration = static_cast<double>(frames) / kRate;
        request.streamSource = &stream;
        stream.AddRef();
        std::wcscpy(request.channelName, L"A1");
        std::wcscpy(request.outputPath, m_path.c_str());
        return request;
    }
    bool FileExists() const { return std::filesystem::exists(platform::ToUtf8(m_path)); }
    // The levels of the written file and the peak pairs of its level 0.
    ComPtr<IKQMediaFileParser> OpenWritten()
    {
        ComPtr<IKQMediaFileParser> reader;
        EXPECT_EQ(CoCreateInstance(CLSID_KQMediaFileParserZPW, nullptr, CLSCTX_INPROC_SERVER, IID_IKQMediaFileParser,
                                   reinterpret_cast<void**>(reader.put())),
                  S_OK);
        EXPECT_EQ(reader->OpenFile(m_path.c_str(), 1), S_OK);
        return reader;
    }
    static ULONG LevelCount(IKQMediaFileParser* reader)
    {
        ULONG count = 0;
        for (;; ++count) {
            ComPtr<IKQAudioStreamParser> level;
            if (FAILED(reader->GetStreamParser(KQ_STREAM_AUDIO, count, IID_IKQAudioStreamParser,
                                               reinterpret_cast<void**>(level.put()))))
                return count;
        }
    }

    CATBGRenderer m_renderer;
    std::wstring m_path;
};

} // namespace bg_jobs_test

using namespace bg_jobs_test;

TEST_F(WaveformJob, LevelsFollowTheLength)
{
    struct Case {
        ULONGLONG frames;
        ULONG levels;
    };
    for (const Case c : {Case{0x200000, 1}, Case{0x200001, 2}}) {
        SineStream stream(2, static_cast<LONGLONG>(c.frames));
        tagATBGRequest job = Request(stream, c.frames);
        // No media source answers for the request: the file stays.
        ASSERT_EQ(ATBGRenderWaveform(m_renderer, job), KQ_S_WAVEFORM_UNANNOUNCED) << c.frames;
        ASSERT_TRUE(FileExists());
        ComPtr<IKQMediaFileParser> reader = OpenWritten();
        EXPECT_EQ(LevelCount(reader.get()), c.levels) << c.frames;

        // Level 0: one peak pair per 64 frames with the sine's amplitude per channel.
        ComPtr<IKQAudioStreamParser> level0;
        ASSERT_EQ(reader->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser,
                                          reinterpret_cast<void**>(level0.put())),
                  S_OK);
        LONGLONG length = 0;
        ASSERT_EQ(level0->GetLength(&length), S_OK);
        EXPECT_GE(length, static_cast<LONGLONG>(c.frames));
        EXPECT_LT(length, static_cast<LONGLONG>(c.frames) + 64);
        ComPtr<CKQAudioData> peaks;
        peaks.attach(new CKQAudioData());
        peaks->SetSamplesPerElement(64.0);
        ULONG count = 64 * 256;
        ASSERT_EQ(level0->ReadSamples(peaks.get(), 0, &count), S_OK);
        ASSERT_EQ(peaks->GetCount(), 256u);
        for (DWORD ch = 0; ch < 2; ++ch) {
            const auto* pairs = static_cast<const float*>(peaks->GetChannelBuffer(ch));
            const float amplitude = ch == 0 ? 0.5f : 0.25f;
            for (DWORD u = 0; u < 256; ++u) {
                // 64 frames are one period of the sine: each unit sees both extremes.
                EXPECT_NEAR(pairs[2 * u], -amplitude, 2.0 / 128) << ch << " " << u;
                EXPECT_NEAR(pairs[2 * u + 1], amplitude, 2.0 / 128) << ch << " " << u;
            }
        }
        if (c.levels == 2) {
            ComPtr<IKQAudioStreamParser> level1;
            ASSERT_EQ(reader->GetStreamParser(KQ_STREAM_AUDIO, 1, IID_IKQAudioStreamParser,
                                              reinterpret_cast<void**>(level1.put())),
                      S_OK);
            ASSERT_EQ(level1->GetLength(&length), S_OK);
            EXPECT_GE(length, static_cast<LONGLONG>(c.frames) - 1024);
        }
        reader->Close();
        ATBGRequestDestroy(job);
        std::filesystem::remove(platform::ToUtf8(m_path));
    }
}

TEST_F(WaveformJob, ShortSpansNeedNoFile)
{
    SineStream stream(1, 0x20000);
    tagATBGRequest job = Request(stream, 0x20000);
    EXPECT_EQ(ATBGRenderWaveform(m_renderer, job), E_UNEXPECTED);
    EXPECT_FALSE(FileExists());
    EXPECT_EQ(stream.reads, 0);
    ATBGRequestDestroy(job);

    tagATBGRequest none;
    ATBGRequestInit(none);
    none.kind = kJobWaveform;
    EXPECT_EQ(ATBGRenderWaveform(m_renderer, none), E_POINTER);
    ATBGRequestDestroy(none);
}

TEST_F(WaveformJob, NothingReadDeletesTheFile)
{
    SineStream stream(1, 0); // claims no samples
    tagATBGRequest job = Request(stream, 0x30000);
    EXPECT_EQ(ATBGRenderWaveform(m_renderer, job), E_UNEXPECTED);
    EXPECT_FALSE(FileExists());
    ATBGRequestDestroy(job);
}

TEST_F(WaveformJob, CancellingDeletesTheFile)
{
    CancellingProgress progress;
    progress.cancelAt = 50;
    m_renderer.SetProgress(&progress);
    SineStream stream(1, 0x100000);
    tagATBGRequest job = Request(stream, 0x100000);
    EXPECT_EQ(ATBGRenderWaveform(m_renderer, job), KQ_E_JOB_CANCELLED);
    EXPECT_FALSE(FileExists());
    EXPECT_EQ(progress.caption, L"Waveform Generation");
    EXPECT_EQ(progress.rangeLow, 0);
    EXPECT_EQ(progress.rangeHigh, 100);
    EXPECT_EQ(progress.begun, 1);
    EXPECT_EQ(progress.ended, 1);
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_EQ(progress.positions.front(), 0);
    EXPECT_EQ(progress.positions.back(), 50);
    // Eight blocks of 0x20000 frames stop after the fourth.
    EXPECT_EQ(stream.reads, 5);
    m_renderer.SetProgress(nullptr);
    ATBGRequestDestroy(job);
}

TEST_F(WaveformJob, TheRendererRunsItForItsRequests)
{
    class Sink final : public CATBGRequestSink {
    public:
        Sink() : changed(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
        ~Sink() { CloseHandle(changed); }
        ULONG ExternalAddRef() override { return ++refs; }
        ULONG ExternalRelease() override { return --refs; }
        HRESULT NotifyOutputChanged(BOOL) override { return SetEvent(changed), S_OK; }
        std::atomic<LONG> refs{0};
        HANDLE changed;
    } sink;
    SineStream stream(1, 0x28000);
    tagATBGRequest request = Request(stream, 0x28000);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &request), S_OK);
    HRESULT status = kRequestPending;
    while ((status = m_renderer.GetRequestStatus(request.id, nullptr)) == kRequestPending)
        WaitForSingleObject(sink.changed, INFINITE);
    EXPECT_EQ(status, KQ_S_WAVEFORM_UNANNOUNCED);
    EXPECT_TRUE(FileExists());
    EXPECT_EQ(m_renderer.ReleaseRequest(request.id, &sink), S_OK);
    m_renderer.Stop();
    ATBGRequestDestroy(request);
}
