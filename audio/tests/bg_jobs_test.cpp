// The renderer's waveform job: the levels a span needs, the peaks written
// (read back through a fresh audio data file parser), the spans too short to
// need a file, cancelling and the file kept when only the announcement fails.
#include "app_state_support.h"
#include "audio_data.h"
#include "bg_jobs.h"
#include "bg_renderer.h"

#include <sonvar/channel_config.h>

#include <corbel/hal_records.h>
#include <corbel/media_stores.h>
#include <corbel/parser_interfaces.h>
#include <corbel/storage_descriptors.h>
#include <harlen/parser_classes.h>
#include <platform/inproc.h>
#include <vusk/records.h>

#include <tovaline_testing/registry_values.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace sonvar;
using platform::ComPtr;

namespace bg_jobs_test {

// A rate whose frame counts are exact in seconds.
constexpr DWORD kWaveRate = 32768;

// An audio stream of a sine in every channel.
class SineStream final : public tovaline_test::FixtureObject<IKQAudioStreamParser> {
public:
    // The length is what GetLength reports and where ReadSamples stops. It is separate from the
    // span a request asks for, which lets a test pair a long span with an empty stream.
    SineStream(WORD channels, LONGLONG length) : channels(channels), length(length) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // The comma expression clears the out pointer before E_NOINTERFACE is returned, as COM
        // requires. The other doubles refuse unknown interfaces in the same way.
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
        format.nSamplesPerSec = kWaveRate;
        format.wBitsPerSample = 32;
        // Four bytes per float sample: stereo gives 8 bytes a frame and 262144 bytes a second.
        format.nBlockAlign = static_cast<WORD>(4 * channels);
        format.nAvgBytesPerSec = format.nBlockAlign * kWaveRate;
        // Copies no more than the caller's buffer holds. The size itself is not written back.
        std::memcpy(buffer, &format, std::min<size_t>(*size, sizeof format));
        return S_OK;
    }
    STDMETHODIMP GetLength(LONGLONG* frames) override { return *frames = length, S_OK; }
    STDMETHODIMP ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count) override
    {
        // Counts each call, including those that deliver nothing, so tests can tell whether and
        // how often a job touched the source.
        ++reads;
        // Cuts the read off at the end of the stream: with 0x28000 frames, a read of 0x20000 from
        // 0x20000 ends at 0x28000 and delivers 0x8000.
        const LONGLONG end = std::min<LONGLONG>(start + *count, length);
        // A start beyond the end makes the difference negative. It is raised to zero before the
        // cast, which would otherwise turn it into a huge unsigned count.
        const auto n = static_cast<DWORD>(std::max<LONGLONG>(end - start, 0));
        buffer->SetStart(start);
        buffer->SetCount(n);
        for (DWORD c = 0; c < channels; ++c) {
            auto* out = static_cast<float*>(buffer->GetChannelBuffer(c));
            // Each value comes from the absolute frame number, so consecutive blocks join without
            // a jump in phase.
            for (DWORD i = 0; i < n; ++i)
                out[i] = Value(c, start + i);
        }
        *count = n;
        // S_FALSE is a success code, so a caller notices the end by the zero count or by comparing
        // with S_OK, not through FAILED.
        return n ? S_OK : S_FALSE;
    }
    STDMETHODIMP WriteSamples(IKQAudio*, LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP Verify(LONG, ULONGLONG, ULONG, IKQHwDefragAdviseSink*) override { return E_NOTIMPL; }
    // A 512 Hz sine whose amplitude is 0.5 in channel 0 and 0.25 in channel 1.
    static float Value(DWORD channel, LONGLONG frame)
    {
        // One period is 32768 / 512 = 64 frames, so frame 16 of channel 0 is the positive peak of
        // 0.5. The function is static because the conversion tests compute their reference input
        // with it.
        return (channel == 0 ? 0.5f : 0.25f) *
               static_cast<float>(std::sin(2.0 * M_PI * 512.0 * static_cast<double>(frame) / kWaveRate));
    }
    WORD channels;
    LONGLONG length;
    int reads = 0;
};

// Records what a job reports and asks it to stop once the last position has reached cancelAt. With
// the default of -1 it never cancels.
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
    // The test of cancelAt comes first so that an empty list is not read by default. With a limit
    // set, a position has to be reported before the first question about cancelling.
    BOOL IsCancelled(ULONG_PTR) override { return cancelAt >= 0 && positions.back() >= cancelAt; }
    // Counts only calls that bring back the handle given out by Begin, so an expected count of 1
    // also checks that the handle was passed through.
    HRESULT End(ULONG_PTR handle) override { return ended += handle == 7, S_OK; }
    std::wstring caption;
    int begun = 0, ended = 0;
    LONG rangeLow = -1, rangeHigh = -1, cancelAt = -1;
    std::vector<LONG> positions;
};

// Runs waveform jobs against a started renderer and reads their files back with a parser of its
// own. The parser class is registered before anything asks COM for it.
class WaveformJob : public sonvar_test::AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        wchar_t clsid[40];
        StringFromGUID2(CLSID_KQMediaFileParserZPW, clsid, 40);
        // The null value name selects the key's default value, where COM looks for the path of an
        // in-process server.
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32",
                                         nullptr, platform::FromUtf8(TOVALINE_BIN_DIR "/libharlen.so"));
        ASSERT_EQ(m_renderer.Start(), S_OK);
        m_path = platform::FromUtf8((m_folder / "waveforms" / "A1.zpw").string());
    }
    void TearDown() override
    {
        // The renderer stops first, so that no job is running while the base class takes the
        // application state down.
        m_renderer.Stop();
        AppStateTest::TearDown();
    }
    tagATBGRequest Request(SineStream& stream, ULONGLONG frames)
    {
        tagATBGRequest request;
        ATBGRequestInit(request);
        request.kind = kJobWaveform;
        // The request measures its span in seconds. Dividing by a power of two is exact in a
        // double, so even 0x200001 frames keep their odd last frame.
        request.duration = static_cast<double>(frames) / kWaveRate;
        request.streamSource = &stream;
        // The request carries a reference of its own to the source. Each test ends the request
        // with ATBGRequestDestroy.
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
        // The parser is newly created, so what the checks see comes from the file and not from
        // anything the job still holds.
        EXPECT_EQ(reader->OpenFile(m_path.c_str(), 1), S_OK);
        return reader;
    }
    // Finds the number of levels by asking for stream 0, 1, 2 and so on until one is refused. A
    // file with two levels answers for 0 and 1, fails for 2, and the count is 2.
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
    // The limit is inclusive: 0x200000 frames are 32768 units of 64 frames and fit one level,
    // while a single frame more calls for a second.
    for (const Case c : {Case{0x200000, 1}, Case{0x200001, 2}}) {
        SineStream stream(2, static_cast<LONGLONG>(c.frames));
        tagATBGRequest job = Request(stream, c.frames);
        // No media source answers for the request: the file stays.
        ASSERT_EQ(RenderWaveform(m_renderer, job), KQ_S_WAVEFORM_UNANNOUNCED) << c.frames;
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
        // The length may be rounded up to a whole unit of 64 frames: 0x200001 then becomes
        // 0x200040, which is 63 more and still below the upper bound.
        EXPECT_GE(length, static_cast<LONGLONG>(c.frames));
        EXPECT_LT(length, static_cast<LONGLONG>(c.frames) + 64);
        ComPtr<CKQAudioData> peaks;
        peaks.attach(new CKQAudioData());
        // Makes one element of the buffer stand for 64 frames. The read below therefore asks for
        // 64 * 256 = 16384 frames and gets 256 elements.
        peaks->SetSamplesPerElement(64.0);
        ULONG count = 64 * 256;
        ASSERT_EQ(level0->ReadSamples(peaks.get(), 0, &count), S_OK);
        ASSERT_EQ(peaks->GetCount(), 256u);
        for (DWORD ch = 0; ch < 2; ++ch) {
            // Each element holds two floats, the minimum first and the maximum second, so unit u
            // is found at 2 * u and 2 * u + 1.
            const auto* pairs = static_cast<const float*>(peaks->GetChannelBuffer(ch));
            const float amplitude = ch == 0 ? 0.5f : 0.25f;
            for (DWORD u = 0; u < 256; ++u) {
                // 64 frames are one period of the sine: each unit sees both extremes.
                EXPECT_NEAR(pairs[2 * u], -amplitude, 2.0 / 128) << ch << " " << u;
                // The tolerance is 0.015625, far less than the 0.25 between the amplitudes of the
                // two channels, so swapped channels would fail here.
                EXPECT_NEAR(pairs[2 * u + 1], amplitude, 2.0 / 128) << ch << " " << u;
            }
        }
        if (c.levels == 2) {
            ComPtr<IKQAudioStreamParser> level1;
            ASSERT_EQ(reader->GetStreamParser(KQ_STREAM_AUDIO, 1, IID_IKQAudioStreamParser,
                                              reinterpret_cast<void**>(level1.put())),
                      S_OK);
            ASSERT_EQ(level1->GetLength(&length), S_OK);
            // The second level has only a lower bound: it may end up to 1024 frames before the
            // span does.
            EXPECT_GE(length, static_cast<LONGLONG>(c.frames) - 1024);
        }
        // Both passes use the same path. The reader is closed and the file removed, so that the
        // next FileExists can only be answered by a file the next job wrote.
        reader->Close();
        ATBGRequestDestroy(job);
        std::filesystem::remove(platform::ToUtf8(m_path));
    }
}

TEST_F(WaveformJob, ShortSpansNeedNoFile)
{
    // 0x20000 frames are 4 seconds, and the job turns them down before reading anything. The
    // renderer test further down does get a file for 0x28000 frames, so the limit lies from
    // 0x20000 up to somewhere below that.
    SineStream stream(1, 0x20000);
    tagATBGRequest job = Request(stream, 0x20000);
    EXPECT_EQ(RenderWaveform(m_renderer, job), E_UNEXPECTED);
    EXPECT_FALSE(FileExists());
    EXPECT_EQ(stream.reads, 0);
    ATBGRequestDestroy(job);

    // An initialised request without a source is refused with E_POINTER, and it can still be
    // destroyed like a filled one.
    tagATBGRequest none;
    ATBGRequestInit(none);
    none.kind = kJobWaveform;
    EXPECT_EQ(RenderWaveform(m_renderer, none), E_POINTER);
    ATBGRequestDestroy(none);
}

TEST_F(WaveformJob, NothingReadDeletesTheFile)
{
    SineStream stream(1, 0); // claims no samples
    // The span is long enough to need a file, so the failure comes from the stream delivering
    // nothing and not from the length check tested above.
    tagATBGRequest job = Request(stream, 0x30000);
    EXPECT_EQ(RenderWaveform(m_renderer, job), E_UNEXPECTED);
    EXPECT_FALSE(FileExists());
    ATBGRequestDestroy(job);
}

TEST_F(WaveformJob, CancellingDeletesTheFile)
{
    CancellingProgress progress;
    // Positions run from 0 to 100. With 0x100000 frames in eight blocks, four finished blocks make
    // 4 / 8 = 50, which is where the job is told to stop.
    progress.cancelAt = 50;
    m_renderer.SetProgress(&progress);
    SineStream stream(1, 0x100000);
    tagATBGRequest job = Request(stream, 0x100000);
    EXPECT_EQ(RenderWaveform(m_renderer, job), KQ_E_JOB_CANCELLED);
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
    // The progress object lives on this test's stack while the renderer lives on into TearDown, so
    // the pointer has to be taken back before the test returns.
    m_renderer.SetProgress(nullptr);
    ATBGRequestDestroy(job);
}

TEST_F(WaveformJob, TheRendererRunsItForItsRequests)
{
    class Sink final : public CATBGRequestSink {
    public:
        // An auto-reset event that starts unsignalled. A notification arriving before the wait
        // leaves it set, so the polling loop cannot sleep through it.
        Sink() : changed(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
        ~Sink() { CloseHandle(changed); }
        // The count is only kept, never acted on, because the sink is a local object. It is atomic
        // since the renderer may call from a thread of its own.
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
    // The status is asked again after each wake-up, because the event says only that something
    // changed, not that the request has finished. The id used here was written into the request by
    // AddRequest.
    while ((status = m_renderer.GetRequestStatus(request.id, nullptr)) == kRequestPending)
        WaitForSingleObject(sink.changed, INFINITE);
    EXPECT_EQ(status, KQ_S_WAVEFORM_UNANNOUNCED);
    EXPECT_TRUE(FileExists());
    EXPECT_EQ(m_renderer.ReleaseRequest(request.id, &sink), S_OK);
    // Stopping here, and not just in TearDown, ends the renderer's work before the local sink and
    // stream go out of scope. Stop therefore runs twice in this test and has to accept that.
    m_renderer.Stop();
    ATBGRequestDestroy(request);
}

// The sample-rate conversion job, recording into stores of a test audio
// control and registering through a recorder of the test's own.
namespace bg_convert_test {

// The recorded clip: keeps every converted sample of channel 0 and 1.
class RecordClip final : public tovaline_test::OwnedDouble<IKQHwAudioClip> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQHwAudioClip)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKQHwAudioClip*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetClipFormat(const GUID*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipLength(LONGLONG* frames) override { return *frames = length, S_OK; }
    STDMETHODIMP SetClipMetadata(ULONG, const void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipMetadata(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetClipOwner(IMobChainInfo*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryClipPair(ULONG, ULONG, ULONG*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipOwner(IMobChainInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipStreamOffset(LONGLONG*) override { return E_NOTIMPL; }
    // Counted because the flush is part of a job's outcome: once for a registered recording, not
    // at all for a refused one.
    STDMETHODIMP FlushClip() override { return ++flushes, S_OK; }
    STDMETHODIMP GetClipFileTime(FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP ReadClipAudio(IKQAudio*) override { return E_NOTIMPL; }
    STDMETHODIMP AppendClipAudio(IKQAudio* buffer) override
    {
        // Rate and channel count are those of the latest buffer, while samples and length grow
        // with each call, so the blocks of a job end up as one continuous recording.
        rate = buffer->GetSampleRate();
        channels = buffer->GetChannelCount();
        // A mono buffer has no second channel to read, and channels beyond the second are counted
        // but not kept.
        for (DWORD c = 0; c < std::min<DWORD>(channels, 2); ++c) {
            const auto* in = static_cast<const float*>(buffer->GetChannelBuffer(c));
            samples[c].insert(samples[c].end(), in, in + buffer->GetCount());
        }
        length += buffer->GetCount();
        return S_OK;
    }
    STDMETHODIMP AcceptClipTriple(ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetClipRecord(tagStreamRouteDesc) override { return E_NOTIMPL; }
    std::vector<float> samples[2];
    LONGLONG length = 0;
    DWORD rate = 0, channels = 0;
    int flushes = 0;
};

class Store final : public tovaline_test::OwnedDouble<IKQHwMediaStore> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQHwMediaStore2)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP QueryStoreValues(DWORD, DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateRecordClip(const wchar_t* name, DWORD block, DWORD, const tagKQHwVideoStorageFormat* format,
                                  IUnknown** clip) override
    {
        created = name;
        blockSize = block;
        // Takes the full 76 bytes behind the pointer, whatever its declared type, so the caller
        // has to pass a block of at least that size. The conversion test reads its fields from
        // this copy.
        std::memcpy(setup, format, sizeof setup);
        record = new RecordClip;
        *clip = static_cast<IKQHwAudioClip*>(record);
        // The clip starts with one reference, kept by the store for the tests to inspect. This
        // second one belongs to the caller.
        record->AddRef();
        return S_OK;
    }
    // Only notes the name. The recording stays in place, so a test can still look at it after the
    // job has asked for its deletion.
    STDMETHODIMP DeleteMediaFiles(const wchar_t* name) override { return deleted.push_back(name), S_OK; }
    STDMETHODIMP OpenMediaFile(const wchar_t*, DWORD, DWORD, DWORD*, const tagKQHwVideoStorageFormat*, IKQHwClip**,
                               GUID) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP EnumMediaFiles(const wchar_t*, WORD*, tagKQHwMediaFileRecord***) override { return E_NOTIMPL; }
    STDMETHODIMP ReservedOperation(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP QueryMediaFiles(const wchar_t*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateRecordClipList(DWORD, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaFileNames(const GUID*, const wchar_t*, wchar_t*, wchar_t*, DWORD) override
    {
        return E_NOTIMPL;
    }
    ~Store() override
    {
        // A store that was never asked to record has no clip to give back.
        if (record)
            record->Release();
    }
    std::wstring created;
    DWORD blockSize = 0;
    BYTE setup[76] = {};
    RecordClip* record = nullptr;
    std::vector<std::wstring> deleted;
};

// The audio control: its store set, each store marked as able to record or not.
class AudioControl final : public tovaline_test::OwnedDouble<IKQHwMediaStores, IKQGeneric> {
public:
    explicit AudioControl(std::vector<bool> usable) : usable(std::move(usable))
    {
        // The member has to be named through this, because the constructor parameter of the same
        // name has just been moved from and would give the wrong size.
        for (size_t i = 0; i < this->usable.size(); ++i)
            stores.push_back(new Store);
    }
    ~AudioControl() override
    {
        for (Store* store : stores)
            store->Release();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IKQGeneric)
            *ppv = static_cast<IKQGeneric*>(this);
        else if (riid == IID_IKQHwStorage)
            *ppv = static_cast<IKQHwMediaStores*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        // Both interfaces bring their own IUnknown, so the call has to say which base it goes
        // through. Either way it ends in the single count of OwnedDouble.
        static_cast<IKQGeneric*>(this)->AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return OwnedDouble::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return OwnedDouble::Release(); }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP GetStoreCount(DWORD* count) override { return *count = static_cast<DWORD>(stores.size()), S_OK; }
    STDMETHODIMP GetStoreName(DWORD, wchar_t**) override { return E_NOTIMPL; }
    STDMETHODIMP GetStore(DWORD index, IKQHwMediaStore** store) override
    {
        // Stores are numbered from 1: index 1 is the first element, and 0 is refused along with
        // anything beyond the last.
        if (index < 1 || index > stores.size())
            return *store = nullptr, E_INVALIDARG;
        *store = stores[index - 1];
        (*store)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetRecordCapacity(DWORD, const tagKQHwVideoStorageFormat*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamFactor(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CopyMediaFiles(DWORD, const wchar_t*, DWORD, const wchar_t*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SplitMediaFile(const tagKQHwSplitRequest*) override { return E_NOTIMPL; }
    STDMETHODIMP SplitMediaFileEx(const tagKQHwSplitRequest*) override { return E_NOTIMPL; }
    STDMETHODIMP OpenMediaFile(const wchar_t*, DWORD, DWORD, DWORD, DWORD, DWORD*, const tagKQHwVideoStorageFormat*,
                               IKQHwClip**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP EnumMediaFiles(const wchar_t*, WORD*, tagKQHwMediaFileRecord***) override { return E_NOTIMPL; }
    STDMETHODIMP AddStore(tagKQHalStorageDesc*) override { return E_NOTIMPL; }
    STDMETHODIMP ModifyStore(tagKQHalStorageDesc*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStoreInfo(tagKQHalStorageDesc* info) override
    {
        // The record goes both ways: the caller fills in the media type and store number, and only
        // the exclusion flag is written back.
        if (info->dwMediaType != 2 || info->dwStorageId < 1 || info->dwStorageId > stores.size())
            return E_UNEXPECTED;
        // The flag is the reverse of the test's own setting: a store that can record reports 0.
        info->bExcluded = usable[info->dwStorageId - 1] ? 0 : 1;
        return S_OK;
    }
    STDMETHODIMP RemoveAllStores() override { return E_NOTIMPL; }
    STDMETHODIMP FindMediaFile(const wchar_t*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP BeginStoreChanges() override { return E_NOTIMPL; }
    STDMETHODIMP EndStoreChanges() override { return E_NOTIMPL; }
    STDMETHODIMP FindOpenClip(const wchar_t*, const wchar_t*, DWORD, DWORD, IKQHwClip**) override
    {
        return E_NOTIMPL;
    }
    std::vector<bool> usable;
    std::vector<Store*> stores;
};

// Holds the arguments of the latest call to Record together with the answer it is to give. Path
// and channel are copied into strings, so they can be compared after the job's own buffers are
// gone.
struct Registered {
    int calls = 0;
    KQMediaType type{};
    ULONG store = 0;
    std::wstring path;
    tagVUSKQualityDescriptor quality{};
    tagVUSKDataSource source{};
    tagVUSKClipInfo info{};
    std::wstring channel;
    HRESULT answer = S_OK;
};
// Global because the recorder is a plain function pointer with no room for a context. SetUp resets
// it, so calls and answers do not leak from one test into the next.
Registered g_registered;

HRESULT Record(KQMediaType type, ULONG store, const wchar_t* path, const tagVUSKQualityDescriptor* quality,
               const tagVUSKDataSource* source, const tagVUSKClipInfo* info, ULONG count)
{
    ++g_registered.calls;
    g_registered.type = type;
    g_registered.store = store;
    g_registered.path = path;
    g_registered.quality = *quality;
    g_registered.source = *source;
    // Only the first clip is kept; the check on count below makes sure that there was no other.
    g_registered.info = info[0];
    g_registered.channel = info[0].channelname;
    EXPECT_EQ(count, 1u);
    return g_registered.answer;
}

// Puts a little-endian value together byte by byte, so the address needs no alignment. Hex bytes
// 44 AC 00 00 give 0xAC44, which is 44100. The top byte is widened first, because shifting it as
// an int could reach the sign bit.
DWORD Word(const BYTE* at)
{
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<DWORD>(at[3]) << 24);
}
WORD Short(const BYTE* at)
{
    return static_cast<WORD>(at[0] | (at[1] << 8));
}

// Runs conversions against a control chosen by the test and catches their registration in Record.
// The recorder is in place before the renderer starts.
class ConvertJob : public sonvar_test::AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        g_registered = Registered();
        ATBGSetClipInfoRecorder(&Record);
        ASSERT_EQ(m_renderer.Start(), S_OK);
    }
    void TearDown() override
    {
        ATBGSetClipInfoRecorder(nullptr);
        m_renderer.Stop();
        AppStateTest::TearDown();
        // Released after the base teardown, so the control outlives it. It is null in a test that
        // never called InstallControl.
        if (m_control)
            m_control->Release();
    }
    void InstallControl(std::vector<bool> usable)
    {
        m_control = new AudioControl(std::move(usable));
        ASSERT_EQ(KQSetGenericObject(CLSID_KQHwAudioControl, FALSE, static_cast<IKQGeneric*>(m_control)), S_OK);
    }
    tagATBGRequest Request(bg_jobs_test::SineStream& stream, double target)
    {
        tagATBGRequest request;
        ATBGRequestInit(request);
        request.kind = kJobSampleRate;
        request.targetRate = target;
        // A start other than zero, so that the registered start shows which rate it was converted
        // with.
        request.start = 2.0;
        request.duration = static_cast<double>(stream.length) / bg_jobs_test::kWaveRate;
        request.streamSource = &stream;
        stream.AddRef();
        std::wcscpy(request.channelName, L"A2");
        // A name within the store, not a file on disk. It stays the same whatever the target rate,
        // so tests converting to 48000 find it under this name too.
        std::wcscpy(request.outputPath, L"Converted/A2@44100.wav");
        return request;
    }

    CATBGRenderer m_renderer;
    AudioControl* m_control = nullptr;
};

// What sox makes of the same samples at the other rate.
std::vector<float> SoxResample(const std::vector<float>& in, DWORD from, DWORD to, const std::filesystem::path& folder)
{
    // The samples go through headerless files, so the command line has to describe rate, sample
    // type, width and byte order itself.
    const auto input = folder / "in.raw";
    const auto output = folder / "out.raw";
    {
        std::FILE* file = std::fopen(input.c_str(), "wb");
        std::fwrite(in.data(), sizeof(float), in.size(), file);
        std::fclose(file);
    }
    const std::string command = "sox -q -t raw -r " + std::to_string(from) +
                                " -e floating-point -b 32 -c 1 -L " + input.string() +
                                " -t raw -e floating-point -b 32 -L " + output.string() + " rate -v " +
                                std::to_string(to);
    // Needs the sox program to be installed; without it the shell returns a nonzero code and the
    // check fails.
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The output has no header, so its size divided by four is the number of samples.
    std::vector<float> out(static_cast<size_t>(std::filesystem::file_size(output) / sizeof(float)));
    std::FILE* file = std::fopen(output.c_str(), "rb");
    EXPECT_EQ(std::fread(out.data(), sizeof(float), out.size(), file), out.size());
    std::fclose(file);
    return out;
}

} // namespace bg_convert_test

using namespace bg_convert_test;

TEST_F(ConvertJob, ConvertsRecordsAndRegisters)
{
    InstallControl({true, true});
    // 32768 * 3 / 2 is 49152 frames. At 44100 Hz the recording must have 49152 * 44100 / 32768 =
    // 66150, with nothing lost or added at the joins between blocks.
    const LONGLONG frames = bg_jobs_test::kWaveRate * 3 / 2; // 1.5 s
    bg_jobs_test::SineStream stream(2, frames);
    tagATBGRequest job = Request(stream, 44100.0);
    ASSERT_EQ(ConvertSampleRate(m_renderer, job), S_OK);
    Store& store = *m_control->stores[0];
    ASSERT_NE(store.record, nullptr);
    EXPECT_EQ(store.created, L"Converted/A2@44100.wav");
    EXPECT_EQ(store.blockSize, 4096u);
    EXPECT_TRUE(store.deleted.empty());
    EXPECT_EQ(store.record->flushes, 1);
    EXPECT_EQ(store.record->rate, 44100u);
    EXPECT_EQ(store.record->length, frames * 44100 / bg_jobs_test::kWaveRate);

    // The record setup block: stereo in and out, routing, 24-bit PCM at the target rate.
    const BYTE* setup = store.setup;
    // The block begins with its own size in bytes. Offsets 8 and 12 hold a channel count and its
    // speaker mask, and the eight words from offset 24 route channel i to output i.
    EXPECT_EQ(Word(setup), 76u);
    EXPECT_EQ(Word(setup + 4), 2u);
    EXPECT_EQ(Word(setup + 8), 2u);
    EXPECT_EQ(Word(setup + 12), 3u);
    EXPECT_EQ(Word(setup + 16), 2u);
    EXPECT_EQ(Word(setup + 20), 3u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Word(setup + 24 + 4 * i), 1u << i);
    // From offset 56 the block follows the layout of WAVEFORMATEX. Two channels of three bytes
    // make 6 bytes a frame, and so 264600 bytes a second.
    EXPECT_EQ(Short(setup + 56), WAVE_FORMAT_PCM);
    EXPECT_EQ(Short(setup + 58), 2);
    EXPECT_EQ(Word(setup + 60), 44100u);
    EXPECT_EQ(Word(setup + 64), 6u * 44100);
    EXPECT_EQ(Short(setup + 68), 6);
    EXPECT_EQ(Short(setup + 70), 24);
    EXPECT_EQ(Short(setup + 72), 0);

    // The clip as media management is told of it.
    EXPECT_EQ(g_registered.calls, 1);
    EXPECT_EQ(g_registered.type, KQ_MT_AUDIO);
    EXPECT_EQ(g_registered.store, 1u);
    EXPECT_EQ(g_registered.path, L"Converted/A2@44100.wav");
    EXPECT_EQ(g_registered.quality.type, KQ_MT_AUDIO);
    EXPECT_DOUBLE_EQ(g_registered.quality.u.audio.samplerate, 44100.0);
    EXPECT_EQ(g_registered.quality.u.audio.bitdepth, 24u);
    EXPECT_EQ(g_registered.quality.u.audio.format, 1u);
    EXPECT_EQ(g_registered.quality.u.audio.videoformat, 12u);
    EXPECT_EQ(g_registered.source.planes, 0x800000u);
    EXPECT_EQ(g_registered.info.offset, 0);
    EXPECT_EQ(g_registered.info.duration, store.record->length);
    // The start of 2.0 seconds is counted in frames of the new rate, 2 * 44100 = 88200; at the
    // rate of the source it would be 65536.
    EXPECT_EQ(g_registered.info.start, 88200);
    EXPECT_EQ(g_registered.channel, L"A2");
    // The source id is new for each recording, so the test can only ask that it is not empty.
    EXPECT_NE(g_registered.info.dsrcid, GUID_NULL);
    EXPECT_EQ(std::memcmp(g_registered.info.umidlabel, VUSK_DEFAULT_UMID_LABEL, 16), 0);

    // Samples: what sox makes of the source, away from the ends.
    std::vector<float> source(static_cast<size_t>(frames));
    for (LONGLONG i = 0; i < frames; ++i)
        source[static_cast<size_t>(i)] = bg_jobs_test::SineStream::Value(0, i);
    const std::vector<float> reference = SoxResample(source, bg_jobs_test::kWaveRate, 44100, m_folder);
    const std::vector<float>& got = store.record->samples[0];
    // These are assertions because the loop below indexes both vectors up to 60000 and would run
    // past the end of a shorter one.
    ASSERT_GE(reference.size(), 60000u);
    ASSERT_GE(got.size(), 60000u);
    double signal = 0, error = 0;
    for (size_t i = 2000; i < 60000; ++i) {
        signal += double(reference[i]) * reference[i];
        // Samples are compared index by index, so a delay counts as an error as well. For this
        // sine a shift of a single sample would already leave about -23 dB.
        error += (double(got[i]) - reference[i]) * (double(got[i]) - reference[i]);
    }
    const double db = 10 * std::log10(error / signal);
    std::printf("converted against sox: %.1f dB\n", db);
    // The ratio is one of energies, hence the factor 10 above. -90 dB means that the difference
    // carries less than a billionth of the signal's energy.
    EXPECT_LT(db, -90.0);
    ATBGRequestDestroy(job);
}

TEST_F(ConvertJob, TheStoreIsTheAskedOneOrTheFirstThatCanRecord)
{
    struct Case {
        std::vector<bool> usable;
        ULONG asked;
        HRESULT result;
        ULONG chosen;
    };
    // Asking for 0, for a store past the last or for an excluded one falls back to the first
    // usable store. When all are excluded the job fails with E_ACCESSDENIED, and with no stores at
    // all with E_FAIL. A chosen value of 0 stands for none.
    const Case cases[] = {
        {{true, true, true}, 0, S_OK, 1},  {{true, true, true}, 2, S_OK, 2},
        {{true, true, true}, 5, S_OK, 1},  {{false, true, true}, 1, S_OK, 2},
        {{false, false, true}, 0, S_OK, 3}, {{false, false}, 1, E_ACCESSDENIED, 0},
        {{}, 1, E_FAIL, 0},
    };
    for (const Case& c : cases) {
        // From the second row on, the old control is taken out of the generic objects before the
        // fixture drops its reference. The last one is left to TearDown.
        if (m_control) {
            KQSetGenericObject(CLSID_KQHwAudioControl, FALSE, nullptr);
            m_control->Release();
        }
        InstallControl(c.usable);
        g_registered = Registered();
        bg_jobs_test::SineStream stream(1, 4096);
        tagATBGRequest job = Request(stream, 48000.0);
        job.mediaStore = c.asked;
        EXPECT_EQ(ConvertSampleRate(m_renderer, job), c.result) << c.asked << " of " << c.usable.size();
        // Exactly the chosen store may hold a clip. Since i + 1 is never 0, the rows without a
        // chosen store expect none anywhere.
        for (size_t i = 0; i < m_control->stores.size(); ++i)
            EXPECT_EQ(m_control->stores[i]->record != nullptr, i + 1 == c.chosen) << c.asked << " store " << i + 1;
        // On failure the recorder is not called, so the store number keeps the 0 it was reset to,
        // which is also the value in the table.
        EXPECT_EQ(g_registered.store, c.chosen);
        ATBGRequestDestroy(job);
    }
}

TEST(RecordSetup, LayoutsOfTheSourcesChannelCount)
{
    struct Case {
        DWORD channels, count, mask;
    };
    std::vector<Case> cases;
    // Counts with a layout take the track format's; 5 channels are recorded as
    // five discrete ones, counts beyond 8 as mono.
    for (const auto& [channels, format] : {std::pair{1u, 1}, {2u, 2}, {3u, 11}, {4u, 5}, {6u, 6}, {7u, 7}, {8u, 9}}) {
        // A format code is not a channel count: three channels are code 11, four are code 5 and
        // eight are code 9. The assertion below checks the pairs before the layouts serve as
        // expected values.
        const CAudioChannelConfig config(format);
        ASSERT_EQ(config.m_channels, channels);
        cases.push_back({channels, config.m_channels, config.m_mask});
    }
    cases.push_back({5, 5, 0});
    cases.push_back({9, 1, 0});
    for (const Case& c : cases) {
        BYTE block[kRecordSetupBytes];
        ATBGBuildRecordSetup(c.channels, 48000, 16, block);
        EXPECT_EQ(Word(block + 8), c.count) << c.channels;
        EXPECT_EQ(Word(block + 12), c.mask) << c.channels;
        EXPECT_EQ(Short(block + 58), c.count) << c.channels;
        EXPECT_EQ(Short(block + 68), 2 * c.count) << c.channels;
        // 16-bit samples take two bytes, so six channels make 12 bytes a frame and 576000 bytes a
        // second.
        EXPECT_EQ(Word(block + 64), 2 * c.count * 48000) << c.channels;
    }
}

namespace bg_convert_test {

// The clip of a hardware audio storage holding the same sine: it fills a
// buffer at the buffer's own position and length.
class SineClip final : public tovaline_test::FixtureObject<IKQHwAudioClip> {
public:
    explicit SineClip(LONGLONG length) : length(length) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQHwAudioClip)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKQHwAudioClip*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetClipFormat(const GUID* kind, void* record) override
    {
        if (!kind || *kind != GUID_NULL)
            return E_NOTIMPL;
        WAVEFORMATEX format{};
        // Describes the clip as stored, in 24-bit PCM, while ReadClipAudio fills its buffers with
        // floats. A job must not take the sample type of the buffer from this record.
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = bg_jobs_test::kWaveRate;
        format.wBitsPerSample = 24;
        format.nBlockAlign = 3;
        format.nAvgBytesPerSec = 3 * bg_jobs_test::kWaveRate;
        // 18 bytes are the packed size of WAVEFORMATEX, so no padding is written into the caller's
        // record.
        std::memcpy(record, &format, 18);
        return S_OK;
    }
    STDMETHODIMP GetClipLength(LONGLONG* frames) override { return *frames = length, S_OK; }
    STDMETHODIMP SetClipMetadata(ULONG, const void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipMetadata(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetClipOwner(IMobChainInfo*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryClipPair(ULONG, ULONG, ULONG*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipOwner(IMobChainInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipStreamOffset(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP FlushClip() override { return E_NOTIMPL; }
    STDMETHODIMP GetClipFileTime(FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP ReadClipAudio(IKQAudio* buffer) override
    {
        // The position comes from the buffer, so the caller has to set start and count before the
        // call. SineStream works the other way round: it takes the start as an argument and stores
        // it in the buffer.
        const LONGLONG start = buffer->GetStart();
        const LONGLONG end = std::min<LONGLONG>(start + buffer->GetCount(), length);
        const auto n = static_cast<DWORD>(std::max<LONGLONG>(end - start, 0));
        // Noted before the count is cut down to what is available, so the list shows what was
        // asked for.
        reads.emplace_back(start, buffer->GetCount());
        buffer->SetCount(n);
        auto* out = static_cast<float*>(buffer->GetChannelBuffer(0));
        for (DWORD i = 0; i < n; ++i)
            out[i] = bg_jobs_test::SineStream::Value(0, start + i);
        return n ? S_OK : S_FALSE;
    }
    STDMETHODIMP AppendClipAudio(IKQAudio*) override { return E_NOTIMPL; }
    STDMETHODIMP AcceptClipTriple(ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetClipRecord(tagStreamRouteDesc) override { return E_NOTIMPL; }
    LONGLONG length;
    std::vector<std::pair<LONGLONG, DWORD>> reads; // the position and length of each buffer filled
};

} // namespace bg_convert_test

// A job whose source is a hardware clip reads the clip, not the stream beside it.
TEST_F(ConvertJob, AHardwareClipSourceIsReadInPlaceOfTheStream)
{
    InstallControl({true});
    const LONGLONG frames = bg_jobs_test::kWaveRate * 5 / 2; // 2.5 s
    // The stream differs from the clip in both length and channel count, so a job that used it by
    // mistake would show in the recorded length and in the setup block.
    bg_jobs_test::SineStream stream(2, 100);
    SineClip clip(frames);
    tagATBGRequest job = Request(stream, 44100.0);
    job.source = &clip;
    // The request now refers to two sources, each with a reference of its own.
    clip.AddRef();
    ASSERT_EQ(ConvertSampleRate(m_renderer, job), S_OK);
    EXPECT_EQ(stream.reads, 0);
    // One-second blocks at the clip's own positions, the last stretched to the end.
    const std::vector<std::pair<LONGLONG, DWORD>> blocks = {{0, bg_jobs_test::kWaveRate},
                                                            {bg_jobs_test::kWaveRate, bg_jobs_test::kWaveRate * 3 / 2}};
    // 2.5 seconds become two reads: 32768 frames from 0, then the remaining 49152 from 32768,
    // instead of a third block of half a second.
    EXPECT_EQ(clip.reads, blocks);
    Store& store = *m_control->stores[0];
    ASSERT_NE(store.record, nullptr);
    EXPECT_EQ(store.record->rate, 44100u);
    // 81920 * 44100 / 32768 = 110250 frames. The request's duration was worked out from the 100
    // frames of the stream, so the length has to come from the clip itself.
    EXPECT_EQ(store.record->length, frames * 44100 / bg_jobs_test::kWaveRate);
    EXPECT_EQ(Word(store.setup + 8), 1u); // mono, as the clip is

    std::vector<float> source(static_cast<size_t>(frames));
    for (LONGLONG i = 0; i < frames; ++i)
        source[static_cast<size_t>(i)] = bg_jobs_test::SineStream::Value(0, i);
    const std::vector<float> reference = SoxResample(source, bg_jobs_test::kWaveRate, 44100, m_folder);
    const std::vector<float>& got = store.record->samples[0];
    ASSERT_GE(reference.size(), 100000u);
    ASSERT_GE(got.size(), 100000u);
    double signal = 0, error = 0;
    for (size_t i = 2000; i < 100000; ++i) {
        signal += double(reference[i]) * reference[i];
        error += (double(got[i]) - reference[i]) * (double(got[i]) - reference[i]);
    }
    EXPECT_LT(10 * std::log10(error / signal), -90.0);
    ATBGRequestDestroy(job);
}

TEST_F(ConvertJob, CancellingDeletesTheRecording)
{
    InstallControl({true});
    bg_jobs_test::CancellingProgress progress;
    progress.cancelAt = 50;
    m_renderer.SetProgress(&progress);
    bg_jobs_test::SineStream stream(1, 4 * bg_jobs_test::kWaveRate);
    tagATBGRequest job = Request(stream, 48000.0);
    EXPECT_EQ(ConvertSampleRate(m_renderer, job), KQ_E_JOB_CANCELLED);
    Store& store = *m_control->stores[0];
    // Cancelling removes the recording through the store under the name it was created with, and
    // media management never hears of the clip.
    EXPECT_EQ(store.deleted, std::vector<std::wstring>{L"Converted/A2@44100.wav"});
    EXPECT_EQ(g_registered.calls, 0);
    EXPECT_EQ(progress.caption, L"Sample Rate Conversion");
    EXPECT_EQ(progress.ended, 1);
    // One-second blocks: cancelled after the second of four.
    EXPECT_EQ(stream.reads, 3);
    m_renderer.SetProgress(nullptr);
    ATBGRequestDestroy(job);
}

TEST_F(ConvertJob, FailuresOfTheRequestAndTheRegistration)
{
    InstallControl({true});
    // The control is already installed, so this failure comes from the missing source. The code is
    // E_UNEXPECTED, where the waveform job answers E_POINTER.
    tagATBGRequest none;
    ATBGRequestInit(none);
    none.kind = kJobSampleRate;
    none.targetRate = 44100;
    EXPECT_EQ(ConvertSampleRate(m_renderer, none), E_UNEXPECTED);
    ATBGRequestDestroy(none);

    // Media management refusing the clip removes the recording.
    g_registered.answer = E_FAIL;
    bg_jobs_test::SineStream stream(1, 4096);
    tagATBGRequest job = Request(stream, 44100.0);
    // The recorder's own error reaches the caller unchanged.
    EXPECT_EQ(ConvertSampleRate(m_renderer, job), E_FAIL);
    Store& store = *m_control->stores[0];
    EXPECT_EQ(store.deleted.size(), 1u);
    // No flush has happened by the time registration is refused, so a successful job flushes only
    // after its clip has been accepted.
    EXPECT_EQ(store.record->flushes, 0);
    ATBGRequestDestroy(job);
}
