/*
 * Streams generated pictures and fixed AVI reference records from the two source filters through a
 * CFilterGraph, and checks offered types, sample times, contents and how the stream ends.
 * FrameProducer answers each picture request with a grey derived from the frame number, so the
 * first bytes of a sample identify its frame. RecordingSink stores what arrives and reports
 * completion to the graph, which releases the waiting test. Samples are delivered on a streaming
 * thread, so tests stop the graph or hold the sink's mutex before reading its records. Further
 * tests cover LUT handling, with and without a project, and the path into CKQRenderer.
 */
#include <corbel/lut_helpers.h>
#include <corbel/media_renderer.h>
#include <corbel/media_sources.h>

#include "generic_objects_fixture.h"

#include <corbel/lut_manager.h>
#include <tovaline_testing/content_stand_in.h>

#include <kestral/colour.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <platform/com.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

using platform::ComPtr;

// A producer that paints each frame a grey whose level is the frame number
// times 4, or answers nothing.
class FrameProducer final : public IKQRequestData {
public:
    explicit FrameProducer(bool answers) : m_answers(answers) {}
    // Clears the output before the interface check, so a refused request leaves null behind.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQRequestData)
            return E_NOINTERFACE;
        *out = static_cast<IKQRequestData*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Release never deletes, because the tests keep producers on the stack. The count starts at 1
    // for the test's own hold, so Refs returning 1 means that all other holders have let go.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // Counted before the answer is decided, so refused requests are included.
        ++requests;
        if (!m_answers)
            return E_FAIL;
        const CKQTime start(param->tsSpan.start);
        // Converting the requested start to 25 frames a second gives the frame number: a start of
        // 0.4 s is frame 10.
        const LONG frame = static_cast<LONG>(CKQTime(KQTF_SMPTE_PAL_25, start));
        IKQImage* image = nullptr;
        qbILCreateAndAllocImage(IID_IKQImage, 32, 18, MFIF_RGBA_RAW_32, 0, reinterpret_cast<void**>(&image));
        // Scales the grey to the range 0 to 1: frame 10 gives 40 / 255. Levels stay within range
        // up to frame 63, so longer spans would no longer have distinct valid greys.
        const double level = frame * 4 / 255.0;
        qbILFillImageWithColor(image, qbILColor(level, level, level, 1.0), QBIL_CHANNELS_ALL, nullptr, nullptr);
        // The reference from creation is handed to the caller with the result, which is why the
        // image is not released here.
        data->pUnkResult = image;
        return S_OK;
    }
    // Atomic because the streaming thread increments it while the test's thread may read it.
    std::atomic<int> requests{0};
    ULONG Refs() const { return m_refs; }

private:
    bool m_answers;
    std::atomic<ULONG> m_refs{1};
};

// A sink that keeps every sample's times and first bytes.
struct RecordingSink final : CBaseFilter {
    struct Pin final : CBaseInputPin {
        explicit Pin(RecordingSink* sink) : CBaseInputPin(sink, &sink->lock, L"In"), owner(sink) {}
        HRESULT CheckMediaType(const CMediaType* type) override
        {
            return type->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT Receive(CMediaSample* sample) override
        {
            // The base decides first whether samples may be taken in the current state. Anything
            // but S_OK is passed back and not recorded.
            const HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK)
                return hr;
            // Keeps the three lists in step for a reader that holds the same mutex; one index
            // refers to the same sample in all of them.
            std::lock_guard<std::mutex> hold(owner->mutex);
            REFERENCE_TIME start = 0, stop = 0;
            sample->GetTime(&start, &stop);
            owner->times.push_back({start, stop});
            owner->lengths.push_back(sample->GetActualDataLength());
            const BYTE* data = sample->GetPointer();
            // At most 8 bytes are copied, fewer if the sample is shorter: two ARGB32 pixels, or
            // the first two RGB24 pixels and part of a third.
            owner->firstBytes.emplace_back(data, data + std::min<LONG>(sample->GetActualDataLength(), 8));
            return S_OK;
        }
        HRESULT EndOfStream() override
        {
            // The event is sent just while streaming, so an end of stream during a stop does not
            // count as completion. Without the event WaitForCompletion would run into its timeout.
            const HRESULT hr = CheckStreaming();
            if (hr == S_OK)
                m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
            return hr;
        }
        RecordingSink* owner;
    };

    RecordingSink() : CBaseFilter(&lock, GUID_NULL), pin(this) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? &pin : nullptr; }

    // Declared before pin, whose constructor takes this lock's address, so the lock is constructed
    // first and destroyed after it.
    CCritSec lock;
    Pin pin;
    std::mutex mutex;
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;
    std::vector<LONG> lengths;
    std::vector<std::vector<BYTE>> firstBytes;
};

// Describes a world 1.0 wide and 0.5625 high, which is 16:9, the same shape as the producer's 32
// by 18 pictures.
tagKQGRAPHIMAGEPARAM ImageParam(const GUID& format)
{
    tagKQGRAPHIMAGEPARAM param{};
    param.cbSize = sizeof param;
    param.idImageFormat = format;
    param.fWorldWidth = 1.0f;
    param.fWorldHeight = 0.5625f;
    return param;
}

// Shared setup without a LUT. A negative height goes to the source unchanged to ask for top-down
// rows, while the target box uses its absolute value.
std::unique_ptr<CKQRequestDataSource> MakeSource(IKQRequestData* producer, LONG width, LONG height, int offerARGB,
                                                 int videoLevels, const GUID& format = MFIF_RGBA_RAW_32,
                                                 double seconds = 2.0)
{
    // The span is counted in frames at 25 a second, so the default 2.0 seconds becomes frames 0 to
    // 50, with the end not included.
    const CKQTimeSpan span(KQTF_SMPTE_PAL_25, 0.0, seconds * 25.0);
    const qbILBox whole{0, 0, 32, 18};
    const qbILBox target{0, 0, width, std::abs(height)};
    return std::make_unique<CKQRequestDataSource>(producer, span, ImageParam(format), width, height, whole, target, 0,
                                                  offerARGB, videoLevels, 0, 0, GUID_NULL);
}

TEST(RequestDataSource, OffersTypesByItsSource)
{
    FrameProducer producer(true);
    struct Case {
        GUID format;
        int argb;
        int levels;
        // In the order of preference. ARGB32 leads when asked for, UYVY needs both a CbYCrY source
        // and video levels, and RGB24 closes each list as the fallback.
        std::vector<GUID> offered;
    } cases[] = {
        {MFIF_RGBA_RAW_32, 0, 0, {MEDIASUBTYPE_RGB24}},
        {MFIF_RGBA_RAW_32, 1, 1, {MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB24}},
        {MFIF_CbYCrY_16, 0, 1, {MEDIASUBTYPE_UYVY, MEDIASUBTYPE_RGB24}},
        {MFIF_CbYCrY_16, 1, 1, {MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_UYVY, MEDIASUBTYPE_RGB24}},
        {MFIF_CbYCrY_16, 0, 0, {MEDIASUBTYPE_RGB24}},
    };
    for (const Case& c : cases) {
        auto source = MakeSource(&producer, 720, 486, c.argb, c.levels, c.format);
        CKQRequestDataStream* stream = source->Stream();
        size_t i = 0;
        CMediaType type;
        for (; stream->GetMediaType(static_cast<int>(i), &type) == S_OK; ++i) {
            // Ends the test before c.offered is read past its end, should the stream offer more
            // types than expected.
            ASSERT_LT(i, c.offered.size());
            EXPECT_EQ(type.subtype, c.offered[i]) << i;
            EXPECT_EQ(stream->CheckMediaType(&type), S_OK);
        }
        EXPECT_EQ(i, c.offered.size());
        EXPECT_EQ(stream->GetMediaType(static_cast<int>(i), &type), VFW_S_NO_MORE_ITEMS);
        // Starts from an offered type and changes just the subtype, so the outcome depends on that
        // alone. AYUV is accepted without being offered, and needs alpha, video levels and a
        // CbYCrY source together.
        CMediaType ayuv;
        stream->GetMediaType(0, &ayuv);
        ayuv.subtype = MEDIASUBTYPE_AYUV;
        EXPECT_EQ(stream->CheckMediaType(&ayuv),
                  c.argb && c.levels && c.format == MFIF_CbYCrY_16 ? S_OK : E_INVALIDARG);
    }

    auto source = MakeSource(&producer, 720, 486, 0, 0);
    CMediaType rgb;
    ASSERT_EQ(source->Stream()->GetMediaType(0, &rgb), S_OK);
    VIDEOINFOHEADER info{};
    ASSERT_TRUE(ReadVideoInfo(rgb, info));
    // A row of 720 * 3 = 2160 bytes is already a multiple of 4, and 486 of them make 1,049,760.
    EXPECT_EQ(info.bmiHeader.biSizeImage, 1049760u);
    // 40 ms in 100 ns units, the frame length at 25 frames a second.
    EXPECT_EQ(info.AvgTimePerFrame, 400000);
    EXPECT_EQ(info.bmiHeader.biBitCount, 24);
    EXPECT_EQ(rgb.lSampleSize, 1049760u);
    // An odd width needs padding: 721 * 3 = 2163 bytes are rounded up to 2164. The negative height
    // stays in the header but must not make the image size negative.
    auto odd = MakeSource(&producer, 721, -486, 0, 0);
    ASSERT_EQ(odd->Stream()->GetMediaType(0, &rgb), S_OK);
    ASSERT_TRUE(ReadVideoInfo(rgb, info));
    EXPECT_EQ(info.bmiHeader.biSizeImage, 2164u * 486u);
    EXPECT_EQ(info.bmiHeader.biHeight, -486);

    CMediaType audio(MEDIATYPE_Audio);
    EXPECT_EQ(source->Stream()->CheckMediaType(&audio), E_INVALIDARG);
    rgb.ResetFormatBuffer();
    EXPECT_EQ(source->Stream()->CheckMediaType(&rgb), E_INVALIDARG);
    EXPECT_EQ(source->Stream()->GetMediaType(-1, &rgb), E_INVALIDARG);
    EXPECT_EQ(source->Stream()->GetMediaType(0, nullptr), E_POINTER);
}

TEST(RequestDataSource, StreamsTheSpanFramePerFrame)
{
    FrameProducer producer(true);
    {
        // The inner scope destroys graph, sink and source before the producer's reference count is
        // checked at the end.
        auto source = MakeSource(&producer, 64, 36, 0, 0);
        RecordingSink sink;
        CFilterGraph graph;
        graph.AddFilter(source.get());
        graph.AddFilter(&sink);
        ASSERT_EQ(graph.ConnectDirect(source->Stream(), &sink.pin, nullptr), S_OK);
        EXPECT_EQ(source->Stream()->OutputFormat(), MFIF_RGBA_RAW_32);
        ASSERT_EQ(graph.Run(), S_OK);
        long code = 0;
        // The limit is in milliseconds, so a stream that never ends fails the test after a minute
        // instead of hanging it.
        ASSERT_EQ(graph.WaitForCompletion(60000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        // Stopping first means that no more samples arrive, so the sink's lists can be read
        // without the mutex.
        graph.Stop();
        ASSERT_EQ(sink.times.size(), 50u);
        for (size_t i = 0; i < sink.times.size(); ++i) {
            // Each stop equals the next start, so the samples cover the span without gaps: frame 1
            // runs from 400,000 to 800,000.
            EXPECT_EQ(sink.times[i].first, static_cast<REFERENCE_TIME>(i) * 400000) << i;
            EXPECT_EQ(sink.times[i].second, static_cast<REFERENCE_TIME>(i + 1) * 400000) << i;
            // 64 pixels of 3 bytes make 192 bytes a row, which needs no padding, and 36 rows make
            // 6,912.
            EXPECT_EQ(sink.lengths[i], 64 * 3 * 36);
            // Blue, green, red of the first pixel: the frame's grey.
            const BYTE level = static_cast<BYTE>(i * 4);
            // Allows a difference of 1 for rounding when the colour is turned into bytes and the
            // picture is scaled.
            EXPECT_NEAR(sink.firstBytes[i][0], level, 1) << i;
            EXPECT_NEAR(sink.firstBytes[i][2], level, 1) << i;
        }
        // One request per delivered frame, so nothing is asked for twice or ahead of the span's
        // end.
        EXPECT_EQ(producer.requests.load(), 50);
        LONGLONG duration = 0;
        ASSERT_EQ(source->Stream()->GetDuration(&duration), S_OK);
        EXPECT_EQ(duration, 20000000);
        DWORD caps = 0;
        source->Stream()->GetCapabilities(&caps);
        EXPECT_EQ(caps, 0x33u);
    }
    EXPECT_EQ(producer.Refs(), 1u); // the stream let the producer go
}

TEST(RequestDataSource, NoAnswerGivesOpaqueBlack)
{
    FrameProducer silent(false);
    // 0.08 s * 25 gives the two frames. Alpha is offered here so that the opacity of the
    // substitute picture can be seen.
    auto source = MakeSource(&silent, 8, 4, 1, 0, MFIF_RGBA_RAW_32, 0.08); // two frames
    RecordingSink sink;
    CFilterGraph graph;
    graph.AddFilter(source.get());
    graph.AddFilter(&sink);
    ASSERT_EQ(graph.ConnectDirect(source->Stream(), &sink.pin, nullptr), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    // The stream completes normally: a failed request costs a picture, not the stream.
    ASSERT_EQ(graph.WaitForCompletion(60000, nullptr), S_OK);
    graph.Stop();
    ASSERT_EQ(sink.firstBytes.size(), 2u);
    // Four bytes for each of 8 by 4 pixels, 128 in all.
    EXPECT_EQ(sink.lengths[0], 8 * 4 * 4); // ARGB32, the first type offered
    EXPECT_EQ(sink.firstBytes[0], (std::vector<BYTE>{0, 0, 0, 255, 0, 0, 0, 255}));
}

TEST(RequestDataSource, ALutThatCannotBeAppliedEndsTheStream)
{
    // No project: its video format cannot be read, so the LUT step fails.
    FrameProducer producer(true);
    // An arbitrary id that is not null, so the stream has to attempt the LUT step.
    const GUID lut = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    CKQRequestDataSource source(&producer, CKQTimeSpan(KQTF_SMPTE_PAL_25, 0.0, 5.0), ImageParam(MFIF_RGBA_RAW_32), 8, 4,
                                qbILBox{0, 0, 32, 18}, qbILBox{0, 0, 8, 4}, 0, 0, 0, 0, 0, lut);
    RecordingSink sink;
    CFilterGraph graph;
    graph.AddFilter(&source);
    graph.AddFilter(&sink);
    ASSERT_EQ(graph.ConnectDirect(source.Stream(), &sink.pin, nullptr), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    long code = 0;
    // The wait itself succeeds on an abort too; the reason for the end is in the code, so that has
    // to be checked separately.
    ASSERT_EQ(graph.WaitForCompletion(60000, &code), S_OK);
    graph.Stop();
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_TRUE(sink.times.empty());
    // The span holds five frames, but the first failure ends the stream, so the other four are
    // never requested and no sample reaches the sink.
    EXPECT_EQ(producer.requests.load(), 1);
}

// A ready LUT manager that names its video-levels preset and has no LUTs.
class PresetLuts final : public tovaline_test::GenericObjectDouble<IKQLUTManager, IID_IKQLUTManager> {
public:
    static constexpr GUID kVideoLevels = {0x601709, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    // No id can be resolved to a LUT here, so a stream that works with this manager must have
    // recognised the preset by its id.
    STDMETHODIMP FindLUT(REFGUID, ILUT**) override { return E_FAIL; }
    STDMETHODIMP_(GUID) AddLUT(ILUT*, REFGUID) override { return GUID_NULL; }
    STDMETHODIMP_(BOOL) IsDefaultLUTId(REFGUID) override { return FALSE; }
    STDMETHODIMP SetRGBLUT(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP_(GUID) GetDefaultLUTId() override { return GUID_NULL; }
    STDMETHODIMP_(GUID) GetRGBLUT() override { return GUID_NULL; }
    STDMETHODIMP CreateLUT(REFGUID, ILUT**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateParser(REFGUID, ILUTParser**) override { return E_NOTIMPL; }
    STDMETHODIMP GetNextLUT(ILUT**, GUID*) override { return S_FALSE; }
    STDMETHODIMP SetSelectedLUT(REFGUID, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP_(BOOL) GetSelectedLUTFlag() override { return FALSE; }
    STDMETHODIMP_(GUID) GetSelectedLUT() override { return GUID_NULL; }
    STDMETHODIMP_(GUID) GetDefaultVideoLUTId() override { return GUID_NULL; }
    STDMETHODIMP_(GUID) GetDefaultGraphicLUTId() override { return GUID_NULL; }
    STDMETHODIMP_(BOOL) HasLUT(REFGUID) override { return FALSE; }
    STDMETHODIMP ResetLUTs() override { return S_OK; }
    // Reports ready at once, so a user of the manager has nothing to wait for.
    STDMETHODIMP_(BOOL) IsReady() override { return TRUE; }
    // Ties the one id to the ITU601_709 preset; any other preset gets the null id.
    STDMETHODIMP_(GUID) GetPresetLUTId(ULONG preset) override
    {
        return preset == static_cast<ULONG>(LutPreset_ITU601_709) ? kVideoLevels : GUID_NULL;
    }
    STDMETHODIMP SetRGBLUT2(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP_(GUID) GetDefaultLUTId2() override { return GUID_NULL; }
    STDMETHODIMP_(GUID) GetDefaultLUTIdForFormat(REFGUID) override { return GUID_NULL; }
    STDMETHODIMP SetImageFormat(REFGUID) override { return S_OK; }
    STDMETHODIMP GetConcatenatedLUT(ILUT*, ILUT*, ILUT**, int) override { return E_NOTIMPL; }
    STDMETHODIMP GetConcatenatedLUTById(REFGUID, REFGUID, ILUT**) override { return E_NOTIMPL; }
};

class RequestDataSourceProject : public corbel_test::GenericObjectsTest {
protected:
    // The registry is set up first, then the project content, then the LUT manager is put in the
    // registry as a ready-made object.
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        tovaline_test::StandInContent* project = tovaline_test::InstallHDContent(); // a YCC project
        project->SetLong(L"Project Hardware AspectRatio Numerator", 16);
        project->SetLong(L"Project Hardware AspectRatio Denominator", 9);
        project->SetLong(L"Project Hardware Attributes", 0);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQLUTManager, FALSE, static_cast<IKQGeneric*>(&luts)), S_OK);
    }
    // The project content is withdrawn before the base takes down the registry.
    void TearDown() override
    {
        KQContentSetContent(nullptr);
        GenericObjectsTest::TearDown();
    }
    // A fixture member, so it outlives TearDown and the registry never refers to a destroyed
    // manager.
    PresetLuts luts;
};

TEST_F(RequestDataSourceProject, PicturesInTheVideoLevelsLutSwitchTheStreamToVideoLevels)
{
    FrameProducer producer(true);
    // The span is given in frames here, so 2.0 means two frames and not two seconds.
    CKQRequestDataSource source(&producer, CKQTimeSpan(KQTF_SMPTE_PAL_25, 0.0, 2.0), ImageParam(MFIF_RGBA_RAW_32), 8, 4,
                                qbILBox{0, 0, 32, 18}, qbILBox{0, 0, 8, 4}, 0, 0, 0, 0, 0, PresetLuts::kVideoLevels);
    RecordingSink sink;
    CFilterGraph graph;
    graph.AddFilter(&source);
    graph.AddFilter(&sink);
    ASSERT_EQ(graph.ConnectDirect(source.Stream(), &sink.pin, nullptr), S_OK);
    EXPECT_EQ(source.Stream()->OutputFormat(), MFIF_RGBA_RAW_32);
    // Connecting does not switch the levels yet; the same check after the run gives the opposite
    // answer.
    EXPECT_FALSE(source.Stream()->VideoLevels());
    ASSERT_EQ(graph.Run(), S_OK);
    long code = 0;
    ASSERT_EQ(graph.WaitForCompletion(60000, &code), S_OK);
    graph.Stop();
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(sink.times.size(), 2u);
    // The switch happened while streaming, and the output format changed to its video-level form
    // with it. Full-range values are mapped to 16 + v * 219 / 255, so frame 1's grey of 4 comes
    // out near 19.4 and not 4.
    EXPECT_TRUE(source.Stream()->VideoLevels());
    EXPECT_EQ(source.Stream()->OutputFormat(), MFIF_RGBA_RAW_32_VIDEO);
    // Frame 1's grey of 4 came as it was and went out at video levels.
    EXPECT_NEAR(sink.firstBytes[1][0], 16 + 4 * 219 / 255.0, 1.0);
}

TEST(RequestDataSource, FeedsTheRendererItsFirstFrame)
{
    FrameProducer producer(true);
    auto source = MakeSource(&producer, 64, 36, 0, 0);
    CKQRenderer renderer(0);
    // The renderer expects exactly what the source offers first, and the resolution matches it, so
    // the connection below can succeed.
    CMediaType expected;
    source->Stream()->GetMediaType(0, &expected);
    renderer.SetMediaType(&expected);
    renderer.SetRes(64, 36);
    CFilterGraph graph;
    graph.AddFilter(source.get());
    graph.AddFilter(renderer.Filter());
    ASSERT_EQ(graph.ConnectDirect(source->Stream(), renderer.Pin(), nullptr), S_OK);
    // Pausing is enough: the source already delivers in this state and the renderer takes its
    // first frame without the graph running.
    ASSERT_EQ(graph.Pause(), S_OK);
    // The event must be set before the image is fetched, because the frame arrives on the
    // streaming thread.
    ASSERT_EQ(WaitForSingleObject(renderer.GetEvent(), 60000), WAIT_OBJECT_0);
    ComPtr<IKQImage> frame;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 36, MFIF_RGBA_RAW_32, 0, frame.put_void()), S_OK);
    ASSERT_EQ(renderer.GetCurrentImage(frame.get()), S_OK);
    void* pixels = nullptr;
    frame->GetPixels(&pixels);
    EXPECT_EQ(static_cast<const BYTE*>(pixels)[0], 0); // frame 0 is black
    EXPECT_EQ(static_cast<const BYTE*>(pixels)[3], 255);

    // Seeking through the renderer reaches the source and restarts it.
    LONGLONG start = 4000000, stop = 20000000;
    ASSERT_EQ(renderer.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
              S_OK);
    LONGLONG upstreamStop = 0;
    source->Stream()->GetStopPosition(&upstreamStop);
    EXPECT_EQ(upstreamStop, 20000000);
    // Just the signal is checked after the seek, not the picture.
    ASSERT_EQ(WaitForSingleObject(renderer.GetEvent(), 60000), WAIT_OBJECT_0);
    graph.Stop();
}

TEST(AviRefDataSource, DeliversEachRecordOnceAndReplaysAfterASeek)
{
    std::vector<QBAVIREFSTRUCT> records(3);
    // Gives each record its own first byte, 0, 50 and 100, so order and repeats can be told from
    // the recorded data.
    for (size_t r = 0; r < records.size(); ++r)
        for (size_t b = 0; b < records[r].bytes.size(); ++b)
            records[r].bytes[b] = static_cast<BYTE>(r * 50 + b % 7);
    CAviRefDataSource source(records, 720, 486, KQTF_HD_30_P);
    CMediaType type;
    ASSERT_EQ(source.Stream()->GetMediaType(0, &type), S_OK);
    EXPECT_EQ(type.subtype, FourCCSubtype(MakeFourCC('Q', 'B', 'R', 'F')));
    // The size of one record, which is what a sample carries. The image size in the header
    // describes the full 720 by 486 picture at 4 bytes a pixel instead.
    EXPECT_EQ(type.lSampleSize, 584u);
    VIDEOINFOHEADER info{};
    ASSERT_TRUE(ReadVideoInfo(type, info));
    // 10,000,000 / 30 cut to a whole number.
    EXPECT_EQ(info.AvgTimePerFrame, 333333);
    EXPECT_EQ(info.bmiHeader.biSizeImage, 720u * 4u * 486u);
    EXPECT_EQ(source.Stream()->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(source.GetPin(0), source.Stream());
    EXPECT_EQ(source.Stream()->Name(), L"AviRefDataSource");

    RecordingSink sink;
    CFilterGraph graph;
    graph.AddFilter(&source);
    graph.AddFilter(&sink);
    ASSERT_EQ(graph.ConnectDirect(source.Stream(), &sink.pin, nullptr), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_EQ(graph.WaitForCompletion(60000, nullptr), S_OK);
    {
        // The graph is still running here, so the mutex is needed. The block releases it before
        // the seek, since the sink's Receive takes it again for the replayed records.
        std::lock_guard<std::mutex> hold(sink.mutex);
        ASSERT_EQ(sink.times.size(), 3u);
        EXPECT_EQ(sink.lengths, (std::vector<LONG>{584, 584, 584}));
        EXPECT_EQ(sink.firstBytes[2][0], 100);
        EXPECT_EQ(sink.times[1].first, 333333);
    }
    LONGLONG zero = 0;
    // Seeks to the start and leaves the stop alone, so all records are sent again, with a second
    // completion to wait for.
    ASSERT_EQ(source.Stream()->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_EQ(graph.WaitForCompletion(60000, nullptr), S_OK);
    graph.Stop();
    // The sink appends, so entries 3 to 5 are the replay. Their times begin at 0 again and do not
    // carry on from the first pass.
    ASSERT_EQ(sink.times.size(), 6u);
    EXPECT_EQ(sink.firstBytes[3], sink.firstBytes[0]); // the first record again
    EXPECT_EQ(sink.times[3].first, 0);
}

} // namespace
