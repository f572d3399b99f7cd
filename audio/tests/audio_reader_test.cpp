// The audio source operator: binding to a consumer through a source-model
// manager of the test's own, the project rate and the application state,
// its faces, cloning and its saved state.
#include "app_state_support.h"
#include "audio_data.h"
#include "audio_reader.h"
#include "bg_renderer.h"
#include "media_table_lookup.h"
#include "wav_reading.h"

#include <sonvar/audio_graph.h>
#include <sonvar/audio_source.h>

#include <corbel/generic_objects.h>
#include <corbel/kq_audio.h>
#include <corbel/parser_interfaces.h>
#include <harlen/parser_classes.h>
#include <ovt/media_source.h>
#include <ovt/model_manager.h>
#include <ovt/server.h>
#include <pendra/alias_manager.h>
#include <platform/com.h>
#include <platform/file.h>
#include <platform/storage.h>

#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/temp_folder.h>
#include <platform/text.h>
#include <platform/sync.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace sonvar;
using platform::ComPtr;

namespace audio_reader_test {

// Ends a method declaration with a body that answers E_NOTIMPL; whatever stands in its brackets is
// dropped. It keeps a long interface short where a test double has nothing to say.
#define NOT_USED(...)                                                                                                  \
    override { return E_NOTIMPL; }

// {6E0B1D36-0A67-4F2D-9E2D-5E1B3C7A9F11}
const GUID kSourceId = {0x6E0B1D36, 0x0A67, 0x4F2D, {0x9E, 0x2D, 0x5E, 0x1B, 0x3C, 0x7A, 0x9F, 0x11}};

// A media source that knows its identifier and label and nothing else.
class MediaSource final : public tovaline_test::OwnedDouble<IOvtTCSourceModel, IOvtTCMediaSource> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // Both bases lead to an IUnknown, so IUnknown is always answered through
        // IOvtTCSourceModel: COM compares objects by that pointer, and it has to be the same on
        // every query.
        if (riid == IID_IUnknown || riid == IID_IOvtTCSourceModel)
            *ppv = static_cast<IOvtTCSourceModel*>(this);
        else if (riid == IID_IOvtTCMediaSource || riid == IID_IOvtMediaSource)
            *ppv = static_cast<IOvtTCMediaSource*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        static_cast<IOvtTCSourceModel*>(this)->AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return OwnedDouble::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return OwnedDouble::Release(); }
    STDMETHODIMP GetID(GUID* id) override { return *id = kSourceId, S_OK; }
    STDMETHODIMP GetSourceLabel(BYTE* label) override
    {
        for (int i = 0; i < 16; ++i)
            label[i] = static_cast<BYTE>(0xA0 + i);
        return S_OK;
    }
    STDMETHODIMP GetLength(double*) NOT_USED()
    STDMETHODIMP EditProperties(HWND, UINT, UINT, BSTR*) NOT_USED()
    STDMETHODIMP GetName(wchar_t*, UINT) NOT_USED()
    STDMETHODIMP GetPath(wchar_t*, UINT) NOT_USED()
    STDMETHODIMP GetDescription(wchar_t*, UINT) NOT_USED()
    STDMETHODIMP SetName(const wchar_t*) NOT_USED()
    STDMETHODIMP SetDescription(const wchar_t*) NOT_USED()
    STDMETHODIMP GetChannelCount(ULONG*) NOT_USED()
    STDMETHODIMP EnumChannels(IOvtEnumChannels**) NOT_USED()
    STDMETHODIMP HasChannel(const OVT_CHANNEL*, BOOL*) NOT_USED()
    STDMETHODIMP AddChannel(OVT_CHANNEL*) NOT_USED()
    STDMETHODIMP SetMoniker(IMoniker*) NOT_USED()
    STDMETHODIMP Advise(IKqNotifySink*, const wchar_t*, const OVT_MEDIACHANGE*) NOT_USED()
    STDMETHODIMP Unadvise(IKqNotifySink*, const wchar_t*, ULONG) NOT_USED()
    STDMETHODIMP AddQualityFactor(IOvtQualityFactor*) NOT_USED()
    STDMETHODIMP RemoveQualityFactor(IOvtQualityFactor*) NOT_USED()
    STDMETHODIMP GetQualityFactor(GUID, IOvtQualityFactor**) NOT_USED()
    STDMETHODIMP FindQualityFactor(GUID*, IUnknown*) NOT_USED()
    STDMETHODIMP EnumQualityFactors(IOvtEnumIDispatch**) NOT_USED()
    STDMETHODIMP EnumChannelQualityFactors(const OVT_CHANNEL*, double, double, ULONG, IOvtEnumIDispatch**) NOT_USED()
    STDMETHODIMP AddDataSource(OVT_TCDATASOURCE*) NOT_USED()
    STDMETHODIMP RemoveDataSource(ULONG) NOT_USED()
    STDMETHODIMP ReplaceDataSource(OVT_TCDATASOURCE*) NOT_USED()
    STDMETHODIMP GetDataSource(ULONG, OVT_TCDATASOURCE*) NOT_USED()
    STDMETHODIMP DeleteDataSource(ULONG) NOT_USED()
    STDMETHODIMP EnumDataSourceIDs(const OVT_CHANNEL*, double, double, GUID, ULONG, IOvtEnumDWORD**) NOT_USED()
    STDMETHODIMP EnumDataSources(const OVT_CHANNEL*, double, double, GUID, IOvtEnumTCDataSources**) NOT_USED()
    STDMETHODIMP CopyMediaRegions(IOvtTCMediaSource*, const tagKQProjectLinkStruct*, const OVT_CHANNELREGION*, ULONG,
                                  IDispatch*, IDispatch*, ULONG) NOT_USED()
    STDMETHODIMP CopyMedia(IOvtTCMediaSource*, const tagKQProjectLinkStruct*, void*, const OVT_CHANNEL*, double, double,
                           IDispatch*, ULONG) NOT_USED()
    STDMETHODIMP GetChannelRate(const OVT_CHANNEL*, GUID, double*) NOT_USED()
    STDMETHODIMP EnumFileIDs(IOvtEnumDWORD**) NOT_USED()
    STDMETHODIMP FindFileInfo(ULONG, const wchar_t*, OVT_TCDATASOURCE_FILEINFO**) NOT_USED()
    STDMETHODIMP GetFileInfo(ULONG, OVT_TCDATASOURCE_FILEINFO**) NOT_USED()
    STDMETHODIMP SetID(const GUID*) NOT_USED()
    STDMETHODIMP SetSourceLabel(const BYTE*) NOT_USED()
};

// The source-model manager: hands out its one media source for its identifier.
class ModelManager final : public tovaline_test::GenericObjectDouble<IOvtSourceModelMgr, IID_IOvtSourceModelMgr> {
public:
    // The manager holds the source's first reference for its whole life and gives it up in the
    // destructor; GetSourceModel adds one for each caller that finds it.
    ModelManager() : source(new MediaSource) {}
    ~ModelManager() override { static_cast<IOvtTCSourceModel*>(source)->Release(); }
    STDMETHODIMP GetSourceModel(const tagKQProjectLinkStruct*, GUID id, IOvtTCSourceModel** model) override
    {
        // Counted before the identifier is checked, so failed lookups count too. The tests read
        // this number to tell whether the reader bound again or kept what it had.
        ++lookups;
        if (id != kSourceId)
            return *model = nullptr, E_FAIL;
        *model = source;
        source->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetSourceModelNames(const tagKQProjectLinkStruct*, DWORD, ULONG*, BSTR**) NOT_USED()
    STDMETHODIMP AddSourceModel(const tagKQProjectLinkStruct*, const wchar_t*) NOT_USED()
    STDMETHODIMP DeleteSourceModel(const tagKQProjectLinkStruct*, GUID) NOT_USED()
    STDMETHODIMP EnumSourceModels(const tagKQProjectLinkStruct*, IOvtEnumSourceModel**) NOT_USED()
    STDMETHODIMP FindSourceModel(const tagKQProjectLinkStruct*, const wchar_t*, IOvtTCSourceModel**) NOT_USED()
    STDMETHODIMP CreateSourceModel(ULONG, const wchar_t*, DWORD, BOOL, IOvtTCSourceModel**) NOT_USED()
    STDMETHODIMP RenameSourceModel(const tagKQProjectLinkStruct*, GUID, const wchar_t*) NOT_USED()
    STDMETHODIMP RemoveSourceModel(const tagKQProjectLinkStruct*, const wchar_t*) NOT_USED()
    MediaSource* source;
    int lookups = 0;
};

class AudioReaderTest : public sonvar_test::AppStateTest {
protected:
    // The project rate and the source-model manager are in place before the reader is built, so
    // that its construction and its first binding find both.
    void SetUp() override
    {
        AppStateTest::SetUp();
        m_content = tovaline_test::InstallHDContent();
        m_content->SetLong(KQPROP_ProjectAudioSampleRate, 48000);
        m_manager = new ModelManager;
        ASSERT_EQ(KQSetGenericObject(CLSID_OvtSourceModelMgr, FALSE, static_cast<IKQGeneric*>(m_manager)), S_OK);
        m_reader = new CAudioReader();
        ASSERT_EQ(m_reader->ConstructionResult(), S_OK);
    }
    void TearDown() override
    {
        // The reader goes first, while the objects it may still refer to exist. The fixture's own
        // reference to the manager is given up last, after the base class has taken down its
        // state.
        m_reader->Release();
        KQContentSetContent(nullptr);
        AppStateTest::TearDown();
        m_manager->Release();
    }
    // Builds a record whose sourceName is a newly allocated BSTR with the source's GUID as text,
    // so each record has to be given to OvtReleaseConsumer in the end. A GUID in braces takes 38
    // characters and a terminator, which 40 holds.
    static OVT_CONSUMER Consumer(const wchar_t* channel, double start, double length, const GUID& source = kSourceId)
    {
        OVT_CONSUMER consumer{};
        consumer.start = start;
        consumer.length = length;
        wchar_t text[40];
        StringFromGUID2(source, text, 40);
        consumer.sourceName = SysAllocString(text);
        consumer.channel.type = OVT_CHANNELTYPE_AUDIO;
        std::wcsncpy(consumer.channel.name, channel, 63);
        return consumer;
    }
    template <class Face, class Object> ComPtr<Face> FaceOf(Object* object, REFIID iid)
    {
        // A face that is missing is noted as a test failure and comes back empty; the test itself
        // is not stopped.
        ComPtr<Face> face;
        EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(face.put())), S_OK);
        return face;
    }

    tovaline_test::StandInContent* m_content = nullptr;
    ModelManager* m_manager = nullptr;
    CAudioReader* m_reader = nullptr;
};

} // namespace audio_reader_test

using namespace audio_reader_test;

TEST_F(AudioReaderTest, BindsToItsConsumersSource)
{
    auto consumer = FaceOf<IOvtConsumer>(m_reader, IID_IOvtConsumer);
    // 1.00001 × 48000 = 48000.48, so the start goes down to sample 48000 (1.0 s); the end,
    // 144000.48, goes up to 144001. Rounding outwards keeps the whole asked span inside the stored
    // one.
    OVT_CONSUMER record = Consumer(L"AudioST1", 1.00001, 2.0);
    ASSERT_EQ(consumer->SetConsumer(&record), S_OK);
    EXPECT_EQ(m_manager->lookups, 1);

    // The span is snapped outwards to whole samples at 48 kHz.
    OVT_CONSUMER stored{};
    ASSERT_EQ(consumer->GetConsumer(&stored), S_OK);
    EXPECT_DOUBLE_EQ(stored.start, std::floor(1.00001 * 48000) / 48000);
    EXPECT_DOUBLE_EQ(stored.start + stored.length, std::ceil(3.00001 * 48000) / 48000);
    OvtReleaseConsumer(&stored);

    ComPtr<IOvtTCMediaSource> source;
    ASSERT_EQ(consumer->GetMediaSource(source.put()), S_OK);
    EXPECT_EQ(source.get(), static_cast<IOvtTCMediaSource*>(m_manager->source));
    EXPECT_NE(m_reader->MediaChannel().id, GUID_NULL);

    auto audio = FaceOf<IKQAudioSource>(m_reader, IID_IKQAudioSource);
    CAudioChannelConfig layout;
    ASSERT_EQ(audio->GetFormat(&layout), S_OK);
    // The record has no field for a channel count here; the name AudioST1 alone leads to a layout
    // of two channels.
    EXPECT_EQ(layout, CAudioChannelConfig(2));
    EXPECT_EQ(audio->GetFormat(nullptr), E_POINTER);
    EXPECT_GE(m_reader->GetDuration(), 2.0);

    // The same consumer again changes nothing.
    ASSERT_EQ(consumer->SetConsumer(&record), S_OK);
    EXPECT_EQ(m_manager->lookups, 1);
    OvtReleaseConsumer(&record);
}

TEST_F(AudioReaderTest, BindingFailuresAndChannelsWithoutLayout)
{
    auto consumer = FaceOf<IOvtConsumer>(m_reader, IID_IOvtConsumer);
    EXPECT_EQ(consumer->SetConsumer(nullptr), E_POINTER);
    OVT_CONSUMER plain = Consumer(L"Music", 0.0, 1.0);
    ASSERT_EQ(consumer->SetConsumer(&plain), S_OK);
    // Preset to two channels, so the check fails if GetFormat succeeds without writing. A channel
    // name without a known layout still binds but ends with the empty default layout.
    CAudioChannelConfig layout(2);
    ASSERT_EQ(m_reader->GetFormat(&layout), S_OK);
    EXPECT_EQ(layout, CAudioChannelConfig());

    // An unknown source fails the binding and leaves no media source.
    const GUID other = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    OVT_CONSUMER missing = Consumer(L"AudioMN1", 0.0, 1.0, other);
    EXPECT_EQ(consumer->SetConsumer(&missing), E_FAIL);
    ComPtr<IOvtTCMediaSource> source;
    // Asking for the source stays a success after a failed binding; the empty pointer alone tells
    // that there is none. The source of the binding before it is gone too.
    ASSERT_EQ(consumer->GetMediaSource(source.put()), S_OK);
    EXPECT_FALSE(source);
    OvtReleaseConsumer(&plain);
    OvtReleaseConsumer(&missing);
}

TEST_F(AudioReaderTest, AProjectRateChangeResnapsTheSpan)
{
    OVT_CONSUMER record = Consumer(L"AudioMN1", 0.5000001, 1.0);
    ASSERT_EQ(m_reader->SetConsumer(&record), S_OK);
    // The content changes first and the notice follows, because the notice carries no value: the
    // reader has to fetch the new rate from the content. It then binds again, which is the second
    // lookup.
    m_content->SetLong(KQPROP_ProjectAudioSampleRate, 44100);
    ASSERT_EQ(m_reader->OnPropertyChanged(KQPROP_ProjectAudioSampleRate, 0, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(m_reader->ProjectRate(), 44100.0);
    EXPECT_EQ(m_manager->lookups, 2);
    OVT_CONSUMER stored{};
    ASSERT_EQ(m_reader->GetConsumer(&stored), S_OK);
    // The start must be whole in samples at the new rate: 0.5000001 × 44100 = 22050.004 goes down
    // to 22050.
    const double start = stored.start * 44100;
    EXPECT_NEAR(start, std::round(start), 1e-6);
    OvtReleaseConsumer(&stored);

    tagKQTIMESPAN span{};
    // The window counts from the start of the consumer, not of the source: 0.25 s and 0.75 s are
    // samples 11025 and 33075 at 44100 and come back as they were.
    ASSERT_EQ(m_reader->SetTimeWindow(CKQTimeSpan(0.25, 0.75)), S_OK);
    ASSERT_EQ(m_reader->GetSpan(&span), S_OK);
    EXPECT_EQ(CKQTimeSpan(span).GetFormat(), KQTF_AUDIO_SAMPLES);
    EXPECT_DOUBLE_EQ(span.start.seconds, 0.25);
    EXPECT_DOUBLE_EQ(span.stop.seconds * 44100, std::round(0.75 * 44100));
    ASSERT_EQ(m_reader->GetMaxTimeWindow(&span), S_OK);
    EXPECT_DOUBLE_EQ(span.start.seconds, 0.0);
    // Snapping may add up to one sample at either end, hence two samples of tolerance.
    EXPECT_NEAR(span.stop.seconds, 1.0, 2.0 / 44100);
    OvtReleaseConsumer(&record);
}

TEST_F(AudioReaderTest, LeavingTheSuspendedStateAttachesAgain)
{
    OVT_CONSUMER record = Consumer(L"AudioST1", 0.0, 1.0);
    ASSERT_EQ(m_reader->SetConsumer(&record), S_OK);
    VARIANT state;
    VariantInit(&state);
    state.vt = VT_I2;
    state.iVal = 2;
    // Suspension (2) puts the reader into its failed state. The later change to 0x100 clears that
    // and binds again, seen as exactly one more lookup; the same state sent twice does nothing the
    // second time.
    m_reader->OnPropertyChanged(kAppStateName, 1, &state);
    EXPECT_TRUE(m_reader->Failed());
    const int lookups = m_manager->lookups;
    state.iVal = 0x100;
    m_reader->OnPropertyChanged(kAppStateName, 1, &state);
    EXPECT_FALSE(m_reader->Failed());
    EXPECT_EQ(m_manager->lookups, lookups + 1);
    // An active state without a suspension before it changes nothing.
    m_reader->OnPropertyChanged(kAppStateName, 1, &state);
    EXPECT_EQ(m_manager->lookups, lookups + 1);
    OvtReleaseConsumer(&record);
}

TEST_F(AudioReaderTest, SourceMediaInfoAndConversionMode)
{
    EXPECT_EQ(m_reader->SetSourceFrameRate(KQTF_SECONDS), E_INVALIDARG);
    EXPECT_EQ(m_reader->SetSourceFrameRate(KQTF_SMPTE_PAL_25), S_OK);
    EXPECT_DOUBLE_EQ(m_reader->GetSourceFrameRate(), 25.0);
    // The result is 1 while the getter then gives 0, so the setter does not answer with the mode
    // just set.
    EXPECT_EQ(m_reader->SetConversionMode(0), 1);
    EXPECT_EQ(m_reader->GetConversionMode(), 0);
    auto info = FaceOf<IKQSourceMediaInfo>(m_reader, IID_IKQSourceMediaInfo);
    EXPECT_EQ(info->MapTimeUp(1.0, nullptr), E_POINTER);
    double out = -1;
    ASSERT_EQ(info->MapTimeUp(2.0, &out), S_OK);
    double back = -1;
    ASSERT_EQ(info->MapTimeDown(out, &back), S_OK);
    EXPECT_NEAR(back, 2.0, 1e-9);
}

TEST_F(AudioReaderTest, ACloneKeepsTheBindingAndTheSavedStateLoadsBack)
{
    OVT_CONSUMER record = Consumer(L"AudioST1", 0.0, 1.5);
    ASSERT_EQ(m_reader->SetConsumer(&record), S_OK);
    m_reader->SetConversionMode(2);
    ComPtr<IUnknown> clone;
    ASSERT_EQ(m_reader->OnClone(IID_IKQAudioSource, clone.put()), S_OK);
    auto consumer = FaceOf<IOvtConsumer>(clone.get(), IID_IOvtConsumer);
    OVT_CONSUMER copied{};
    ASSERT_EQ(consumer->GetConsumer(&copied), S_OK);
    EXPECT_STREQ(copied.channel.name, L"AudioST1");
    EXPECT_DOUBLE_EQ(copied.length, 1.5);
    OvtReleaseConsumer(&copied);
    CAudioChannelConfig layout;
    FaceOf<IKQAudioSource>(clone.get(), IID_IKQAudioSource)->GetFormat(&layout);
    EXPECT_EQ(layout, CAudioChannelConfig(2));

    // The state is saved in its own chunk and read back.
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    ASSERT_EQ(m_reader->OnSaveState(stream.get(), TRUE), S_OK);
    LARGE_INTEGER zero{};
    // Writing left the stream at its end; it has to go back to the start before each read of the
    // saved bytes.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    BYTE head[8] = {};
    ULONG read = 0;
    ASSERT_EQ(stream->Read(head, 8, &read), S_OK);
    // The chunk opens with a four-letter tag and a four-digit version; four more bytes follow
    // before the state proper, which is why the older layout below is cut from byte 12 on.
    EXPECT_EQ(std::memcmp(head, "POSA", 4), 0);
    EXPECT_EQ(std::memcmp(head + 4, "1030", 4), 0);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    auto* loaded = new CAudioReader();
    EXPECT_EQ(loaded->OnLoadState(stream.get()), S_OK);
    EXPECT_EQ(loaded->OnIsDirty(), S_FALSE);
    loaded->Release();

    // The older layout: the framework's state bare, then a GUID and one more chunk.
    std::vector<BYTE> bytes;
    ASSERT_TRUE(platform::ReadWholeStream(stream.get(), bytes));
    std::vector<BYTE> older(bytes.begin() + 12, bytes.end());
    // Zero bytes stand for the GUID. A twelve-byte chunk head without contents follows: tag,
    // version and four zero bytes, so 28 bytes come after the bare state.
    older.resize(older.size() + 16);
    for (const char* part : {"ABCD", "0100"})
        older.insert(older.end(), part, part + 4);
    older.insert(older.end(), 4, 0);
    ComPtr<IStream> legacy;
    ASSERT_EQ(platform::CreateMemoryStream(older.data(), older.size(), legacy.put()), S_OK);
    auto* fromOlder = new CAudioReader();
    EXPECT_EQ(fromOlder->OnLoadState(legacy.get()), S_OK);
    fromOlder->Release();
    // A truncated chunk is refused.
    ComPtr<IStream> cut;
    // 20 bytes are the 12-byte head and the first 8 bytes of the state, so the head can be read
    // but its contents run out.
    ASSERT_EQ(platform::CreateMemoryStream(bytes.data(), 20, cut.put()), S_OK);
    auto* fromCut = new CAudioReader();
    EXPECT_TRUE(FAILED(fromCut->OnLoadState(cut.get())));
    fromCut->Release();
    OvtReleaseConsumer(&record);
}

namespace audio_reader_test {

// A clock that stands still makes the digits in the names predictable: the upper half 0x1234 and
// the lower half 0x00AB of the low word combine to 0x1234 ^ 0x00AB = 0x129F.
void FixedClock(FILETIME* now)
{
    now->dwLowDateTime = 0x12340000u | 0x00AB;
    now->dwHighDateTime = 0x00000000u;
}

class ConversionNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("sonvar_conversion_names");
        std::filesystem::create_directories(m_folder);
        CAudioReader::SetConversionClock(&FixedClock);
    }
    void TearDown() override
    {
        // The clock and the folder belong to the class and not to one reader, so both have to be
        // set back here or they would leak into later tests.
        CAudioReader::SetConversionClock(nullptr);
        CAudioReader::SetConversionFolder(nullptr);
        std::filesystem::remove_all(m_folder);
    }
    std::wstring In(const wchar_t* name) const { return platform::FromUtf8(m_folder.string()) + L"/" + name; }
    std::filesystem::path m_folder;
};

} // namespace audio_reader_test

TEST_F(ConversionNames, FolderNameRateAndHash)
{
    // 0x12340000 ^ 0x00AB gives the four hex digits 0x129f.
    wchar_t path[260];
    // The rate goes into the name as whole kilohertz, cut and not rounded: 48000 gives 48, 44100.9
    // gives 44. TRUE as the last argument leaves the extension off.
    ASSERT_EQ(CAudioReader::MakeConversionPath(L"/media/take1.wav", 48000.0, path, 260, FALSE), S_OK);
    EXPECT_STREQ(path, L"/media/take1@48-129f.wav");
    ASSERT_EQ(CAudioReader::MakeConversionPath(L"/media/take1.wav", 44100.9, path, 260, TRUE), S_OK);
    EXPECT_STREQ(path, L"/media/take1@44-129f");
    // A drive stays part of the folder.
    ASSERT_EQ(CAudioReader::MakeConversionPath(L"D:/media/take1.wav", 48000.0, path, 260, FALSE), S_OK);
    EXPECT_STREQ(path, L"D:/media/take1@48-129f.wav");
    CAudioReader::SetConversionFolder(L"/project/Converted");
    ASSERT_EQ(CAudioReader::MakeConversionPath(L"/media/take1.wav", 96000.0, path, 260, FALSE), S_OK);
    EXPECT_STREQ(path, L"/project/Converted/take1@96-129f.wav");
}

TEST_F(ConversionNames, AnExistingNameIsNeverTaken)
{
    const std::wstring source = In(L"take2.wav");
    wchar_t path[260];
    ASSERT_EQ(CAudioReader::MakeConversionPath(source.c_str(), 48000.0, path, 260, FALSE), S_OK);
    EXPECT_EQ(std::wstring(path), In(L"take2@48-129f.wav"));
    // With 129f and 12a0 both taken, the digits count on to 12a1. Each file gets four bytes, so
    // that the size checked at the end shows that the search did not touch what was there.
    for (const wchar_t* taken : {L"take2@48-129f.wav", L"take2@48-12a0.wav"}) {
        std::FILE* file = std::fopen(platform::ToUtf8(In(taken)).c_str(), "wb");
        ASSERT_TRUE(file);
        std::fputs("kept", file);
        std::fclose(file);
    }
    ASSERT_EQ(CAudioReader::MakeConversionPath(source.c_str(), 48000.0, path, 260, FALSE), S_OK);
    EXPECT_EQ(std::wstring(path), In(L"take2@48-12a1.wav"));
    EXPECT_EQ(std::filesystem::file_size(m_folder / "take2@48-129f.wav"), 4u);
}

TEST_F(ConversionNames, ANameThatDoesNotFitIsRefused)
{
    wchar_t path[24];
    // A character left in the buffer shows that a refusal empties it, so a caller cannot take old
    // contents for a result.
    path[0] = L'x';
    EXPECT_EQ(CAudioReader::MakeConversionPath(L"/media/take1.wav", 48000.0, path, 24, FALSE), STG_E_INVALIDNAME);
    EXPECT_EQ(path[0], L'\0');
    EXPECT_EQ(CAudioReader::MakeConversionPath(L"/media/take1.wav", 48000.0, path, 25, FALSE), S_OK);
    EXPECT_STREQ(path, L"/media/take1@48-129f.wav");
    EXPECT_EQ(CAudioReader::MakeConversionPath(nullptr, 48000.0, path, 25, FALSE), E_POINTER);
}

TEST_F(AudioReaderTest, RenderRequestsAreReapedAndWithdrawn)
{
    CATBGRenderer renderer;
    std::mutex lock;
    std::condition_variable changed;
    std::map<ULONG, HRESULT> results;
    // The runner works on the renderer's thread, so results is read and written under the lock. It
    // waits in steps of a millisecond rather than until notified, because a stopping renderer does
    // not signal this condition and must still get its thread back.
    renderer.SetJobRunner([&](CATBGRenderer& r, tagATBGRequest& job) {
        std::unique_lock<std::mutex> hold(lock);
        while (!results.count(job.id) && r.GetState() == kRendererActive)
            changed.wait_for(hold, std::chrono::milliseconds(1));
        return results.count(job.id) ? results[job.id] : KQ_E_RENDERER_LEFT;
    });
    ASSERT_EQ(renderer.Start(), S_OK);
    m_reader->SetRenderer(&renderer);
    EXPECT_EQ(m_reader->ReapRequests(kJobSampleRate), S_OK);

    tagATBGRequest a;
    ATBGRequestInit(a);
    a.kind = kJobSampleRate;
    a.duration = 1.0;
    std::wcscpy(a.channelName, L"A1");
    ASSERT_EQ(m_reader->AddRenderRequest(a), S_OK);
    EXPECT_EQ(m_reader->PendingRequestCount(), 1);
    EXPECT_EQ(m_reader->ReapRequests(kJobSampleRate), KQ_S_JOB_PENDING);
    EXPECT_EQ(m_reader->ReapRequests(kJobWaveform), S_OK); // another kind is not looked at
    {
        std::lock_guard<std::mutex> hold(lock);
        results[a.id] = E_FAIL;
        changed.notify_all();
    }
    // Reaping can report the failure only once the renderer has taken it in, which happens some
    // time after the runner returns; until then the answer would be pending.
    while (renderer.GetRequestStatus(a.id, nullptr) == kRequestPending)
        Sleep(1);
    // The failure is answered once and the request leaves the list.
    EXPECT_EQ(m_reader->ReapRequests(kJobSampleRate), E_FAIL);
    EXPECT_EQ(m_reader->PendingRequestCount(), 0);
    EXPECT_EQ(m_reader->ReapRequests(kJobSampleRate), S_OK);
    EXPECT_EQ(renderer.GetRequestStatus(a.id, nullptr), E_UNEXPECTED);

    // A new consumer withdraws the reader from what it asked for.
    tagATBGRequest b;
    ATBGRequestInit(b);
    b.kind = kJobWaveform;
    b.duration = 1.0;
    std::wcscpy(b.channelName, L"A2");
    ASSERT_EQ(m_reader->AddRenderRequest(b), S_OK);
    OVT_CONSUMER record = Consumer(L"AudioMN1", 0.0, 1.0);
    // The request belongs to the time before this binding. The new consumer cancels it on both
    // sides, in the reader's list and in the renderer, although the runner was never given a
    // result for it.
    ASSERT_EQ(m_reader->SetConsumer(&record), S_OK);
    EXPECT_EQ(m_reader->PendingRequestCount(), 0);
    EXPECT_EQ(renderer.GetRequestStatus(b.id, nullptr), E_UNEXPECTED);
    // The runner uses locals of this test by reference, so the renderer is stopped before they go
    // out of scope; the reader outlives the renderer and must drop its pointer to it.
    renderer.Stop();
    m_reader->SetRenderer(nullptr);
    OvtReleaseConsumer(&record);
    ATBGRequestDestroy(a);
    ATBGRequestDestroy(b);
}

// The sample side: a media cache of the test's own that finds pieces of
// media for the reader's channel, each a stream of known samples.
namespace reader_requests_test {

// Samples 0.001 × (frame + 1) in channel 0 and their negatives in channel 1, plus a base per stream.
class RampStream final : public tovaline_test::OwnedDouble<IKQAudioStreamParser> {
public:
    // The length only answers GetLength; reads are not cut to it. A test can therefore make a
    // stream look long enough to need a waveform without touching its samples.
    explicit RampStream(float base, LONGLONG length = 48000) : base(base), length(length) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQAudioStreamParser)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetFormat(void*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetLength(LONGLONG* frames) override { return *frames = length, S_OK; }
    STDMETHODIMP ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count) override
    {
        buffer->SetCount(*count);
        for (DWORD c = 0; c < buffer->GetChannelCount(); ++c) {
            auto* out = static_cast<float*>(buffer->GetChannelBuffer(c));
            for (ULONG i = 0; i < *count; ++i)
                out[i] = Value(c, start + i);
        }
        return S_OK;
    }
    STDMETHODIMP WriteSamples(IKQAudio*, LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP Verify(LONG, ULONGLONG, ULONG, IKQHwDefragAdviseSink*) override { return E_NOTIMPL; }
    float Value(DWORD channel, LONGLONG frame) const
    {
        // The ramp repeats every 1000 frames: frame 0 gives 0.001, frame 999 gives 1.0, frame 1000
        // gives 0.001 again. The base sets two streams apart at the same frame: with 0.5, frame
        // 96000 gives 0.501.
        const float v = base + 0.001f * static_cast<float>(frame % 1000 + 1);
        return channel == 0 ? v : -v;
    }
    float base;
    LONGLONG length;
};

// A stretch of the source from start up to but not including stop, and the place in the stream
// where it begins. The cache takes over the stream's first reference and releases it in its
// destructor.
struct Piece {
    double start, stop; // source seconds
    RampStream* stream;
    double from; // seconds into the stream
    double rate = 48000;
    const wchar_t* path = L"/media/take1.wav";
    GUID quality = GUID_NULL; // the quality the cache names for the piece
};

class MediaCache final : public tovaline_test::OwnedDouble<IAliasManager> {
public:
    ~MediaCache() override
    {
        for (Piece& piece : pieces)
            piece.stream->Release();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IAliasManager)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP RegisterChannel(IOvtTCMediaSource*, const OVT_CHANNEL* channel, IUnknown* listener) override
    {
        // The listener is kept as a bare pointer without a reference, so the reader has to
        // unregister before it dies.
        listeners.push_back({channel->type, channel->name, listener});
        return S_OK;
    }
    STDMETHODIMP UnregisterChannel(IOvtTCMediaSource*, const OVT_CHANNEL*, IUnknown* listener) override
    {
        for (auto it = listeners.begin(); it != listeners.end(); ++it)
            if (it->listener == listener) {
                listeners.erase(it);
                return S_OK;
            }
        return S_FALSE;
    }
    struct Listener {
        LONG kind;
        std::wstring text;
        IUnknown* listener;
    };
    std::vector<Listener> listeners;
    struct Commit {
        GUID content;
        LONG kind;
        double source, length;
    };
    std::vector<Commit> commits;
    STDMETHODIMP AddUsedRange(const tagVUSKChannel* channel, double source, double length) override
    {
        // Noted before the answer, so a commit that is refused through commitResult still shows in
        // the list.
        commits.push_back({channel->id, static_cast<LONG>(channel->type), source, length});
        return commitResult;
    }
    HRESULT commitResult = S_OK;
    // The counter is the balance of plugs added and removed: 1 while the reader is attached to the
    // open project, 0 after it has let go.
    STDMETHODIMP AddPlug(IUnknown*) override { return ++callbacks, S_OK; }
    STDMETHODIMP RemovePlug(IUnknown*) override { return --callbacks, S_OK; }
    STDMETHODIMP ReloadAudioChannel(const tagVUSKChannel*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP HandsOffData(BOOL, ULONG, ULONG) override { return S_OK; }
    STDMETHODIMP Init(IUnknown*) override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP MatchRequestToData(const tagVUSKChannel* channel, tagKQGRAPHPARAM* request, double position,
                                    pendra::CDataSourceInfo* info, double* inPiece, double* length,
                                    GUID* quality) override
    {
        ++lookups;
        lastChannel = channel->id;
        // The request must be a KQReaderAudioRequest, since the cast below reads its sampleRate. A
        // hit gives the file, its rate, the place in the stream and what is left of the piece:
        // position 10.25 gives 0.25 and 0.25, position 10.5 gives 2.0 and 0.5 from the second
        // piece.
        double next = 1e9;
        // Like the media cache's qualities: media at the asked rate first, then any.
        const double rate = static_cast<const KQReaderAudioRequest*>(request)->sampleRate;
        // Two passes keep the order of the pieces within each group. A piece at another rate is
        // still found, with its own rate in dRate, so it is for the reader to turn it down.
        std::vector<Piece> ordered;
        for (const Piece& piece : pieces)
            if (piece.rate == rate)
                ordered.push_back(piece);
        for (const Piece& piece : pieces)
            if (piece.rate != rate)
                ordered.push_back(piece);
        for (const Piece& piece : ordered) {
            // The slack of 1e-9 s lets a position that rounding left just under 10.5 fall into the
            // piece that starts there, and not into a last sliver of the one before.
            if (position >= piece.start - 1e-9 && position < piece.stop - 1e-9) {
                tagKQDataSourceFile file;
                file.strPath = piece.path;
                file.pClip = piece.stream;
                info->AddFile(file);
                info->dRate = piece.rate;
                if (quality)
                    *quality = piece.quality;
                *inPiece = piece.from + (position - piece.start);
                *length = piece.stop - position;
                return S_OK;
            }
            // The pieces are not sorted by time, so the nearest later start has to be searched
            // for. In a gap the length is the way to it: position 9.0 gives 1.0. After the last
            // piece the 1e9 stays and stands for no more media.
            if (piece.start > position)
                next = std::min(next, piece.start);
        }
        *length = next - position;
        return KQ_S_NOCACHEDDATA;
    }
    std::vector<Piece> pieces;
    int lookups = 0, callbacks = 0;
    GUID lastChannel = GUID_NULL;
};

// A project whose media cache is the test's.
class CacheContent final : public tovaline_test::OwnedDouble<IKQContent> {
public:
    explicit CacheContent(IAliasManager* cache) : cache(cache) { cache->AddRef(); }
    ~CacheContent() override { cache->Release(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQContent)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKQContent*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetTopContainer(REFIID, void**) override { return E_FAIL; }
    STDMETHODIMP GetCurrentContainer(REFIID, void**) override { return E_FAIL; }
    STDMETHODIMP SetCurrentContainer(IUnknown*) override { return S_OK; }
    STDMETHODIMP SetProperty(const wchar_t*, const VARIANT*) override { return S_OK; }
    STDMETHODIMP GetProperty(const wchar_t* name, VARIANT* value) override
    {
        // Both known properties are whole numbers. 10 is the 29.97 family, which the alias tests
        // below expect to win. For other names the type is set to empty, so a caller that ignores
        // the result finds no number.
        value->vt = VT_I4;
        if (std::wcscmp(name, L"Project Audio Sample Rate") == 0)
            return value->lVal = 48000, S_OK;
        if (std::wcscmp(name, L"Project Frame Rate") == 0)
            return value->lVal = 10, S_OK;
        value->vt = VT_EMPTY;
        return E_INVALIDARG;
    }
    STDMETHODIMP GetService(REFCLSID service, REFIID iid, void** out) override
    {
        // The one service offered is the media cache; this is how a reader reaches the test's
        // cache when the project opens.
        if (service != CLSID_KQCacheManager)
            return *out = nullptr, E_NOINTERFACE;
        return cache->QueryInterface(iid, out);
    }
    IAliasManager* cache;
};

class ReaderRequests : public audio_reader_test::AudioReaderTest {
protected:
    void SetUp() override
    {
        m_cache = new MediaCache;
        m_cache->pieces.push_back({10.0, 10.5, new RampStream(0.0f), 0.0});
        // The second piece begins 2 s into its stream, so a reader that counted on from the first
        // piece would hit the wrong samples. Media end at 11 s, while Bind runs to 12 s by
        // default.
        m_cache->pieces.push_back({10.5, 11.0, new RampStream(0.5f), 2.0});
        AudioReaderTest::SetUp();
        // Set after the base class has installed its own content, which this one replaces; the
        // other way round the reader would not find the test's cache.
        auto* content = new CacheContent(m_cache);
        KQContentSetContent(content);
        content->Release();
    }
    void TearDown() override
    {
        // The reader goes with the base class and may still unregister from the cache, so the
        // cache is released after it.
        AudioReaderTest::TearDown();
        m_cache->Release();
    }
    // Binds the reader to 2 s of a stereo channel whose source starts at 10 s.
    void Bind(double length = 2.0)
    {
        OVT_CONSUMER record = Consumer(L"AudioST1", 10.0, length);
        ASSERT_EQ(m_reader->SetConsumer(&record), S_OK);
        OvtReleaseConsumer(&record);
        // Binding alone does not reach the cache; the reader takes it up when it hears that the
        // project is open.
        ASSERT_EQ(m_reader->OnHandleEvent(KQEVENT_ProjectOpen, nullptr), S_OK);
        EXPECT_EQ(m_cache->callbacks, 1);
    }
    HRESULT Request(REFGUID id, double start, double stop, tagKQGRAPHDATA& data, REFGUID type = KQDATATYPE_AudioFloat)
    {
        tagKQGRAPHPARAM param{};
        param.cbSize = KQGRAPHPARAM_SIZE;
        param.idDataType = type;
        param.idRequest = id;
        param.tsSpan = CKQTimeSpan(start, stop);
        // The answer starts empty on each call. A result that comes back in pUnkResult carries a
        // reference that the test has to release.
        data = tagKQGRAPHDATA{};
        data.cbSize = sizeof data;
        return m_reader->OnRequestData(nullptr, &param, &data);
    }
    MediaCache* m_cache = nullptr;
};

} // namespace reader_requests_test

using namespace reader_requests_test;

TEST_F(ReaderRequests, ABlockIsJoinedAcrossPieces)
{
    Bind();
    // 0.25 s to 0.75 s of the timeline: the first piece from 10.25 s, the second from its own 2.0 s.
    tagKQGRAPHDATA data;
    ASSERT_EQ(Request(KQGRAPHREQ_OBJECT, 0.25, 0.75, data), S_OK);
    ComPtr<IKQAudio> block;
    ASSERT_TRUE(data.pUnkResult);
    ASSERT_EQ(data.pUnkResult->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(block.put())), S_OK);
    data.pUnkResult->Release();
    EXPECT_EQ(m_cache->lastChannel, m_reader->MediaChannel().id);
    ASSERT_EQ(block->GetChannelCount(), 2u);
    // Half a second at 48 kHz is 24000 samples, and the start is a timeline position: 0.25 × 48000
    // = 12000, not the 10.25 s of the source.
    ASSERT_EQ(block->GetCount(), 24000u);
    EXPECT_EQ(block->GetStart(), 12000);
    const auto* left = static_cast<const float*>(block->GetChannelBuffer(0));
    const auto* right = static_cast<const float*>(block->GetChannelBuffer(1));
    const RampStream& a = *m_cache->pieces[0].stream;
    const RampStream& b = *m_cache->pieces[1].stream;
    // A step of 997 moves each check three frames back in the 1000-frame ramp, so the samples
    // compared differ from one to the next.
    for (DWORD i = 0; i < 24000; i += 997) {
        const LONGLONG frame = 12000 + i;
        // The pieces meet at 10.5 s of the source, which is timeline frame 24000. From there the
        // second stream is read from its frame 2.0 × 48000 = 96000.
        const float expected = frame < 24000 ? a.Value(0, frame) : b.Value(0, 96000 + frame - 24000);
        ASSERT_FLOAT_EQ(left[i], expected) << i;
        ASSERT_FLOAT_EQ(right[i], -expected) << i;
    }
    // The same through the audio-source face.
    const tagKQTIME times[2] = {CKQTime(0.25), CKQTime(0.75)};
    ComPtr<IKQAudio> read;
    ASSERT_EQ(FaceOf<IKQAudioSource>(m_reader, IID_IKQAudioSource)->ReadAudio(1.0, times, read.put()), S_OK);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetCount(), 24000u);
    EXPECT_FLOAT_EQ(static_cast<const float*>(read->GetChannelBuffer(0))[100], left[100]);
    const tagKQTIME empty[2] = {CKQTime(0.5), CKQTime(0.5)};
    EXPECT_EQ(m_reader->ReadAudio(1.0, empty, read.put()), E_INVALIDARG);
}

TEST_F(ReaderRequests, PiecesOfAnotherFrameRateFamilyThanTheAliasesAreNotPlayed)
{
    // The first piece was captured at 25 frames, the second at the project's 29.97.
    ASSERT_EQ(sonvar_test::InstallAudioQualityManager(), S_OK);
    m_cache->pieces[0].quality = sonvar_test::StoreAudioQuality(8);
    m_cache->pieces[1].quality = sonvar_test::StoreAudioQuality(10);
    Bind();
    tagKQGRAPHDATA data;
    ASSERT_EQ(Request(KQGRAPHREQ_OBJECT, 0.25, 0.75, data), S_OK);
    ASSERT_TRUE(data.pUnkResult);
    ComPtr<IKQAudio> block;
    ASSERT_EQ(data.pUnkResult->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(block.put())), S_OK);
    data.pUnkResult->Release();
    // The first piece names family 8, but the second has the project's 10 and takes over. The
    // first half then plays as silence at full length, so the count stays 24000 and the second
    // half keeps its place.
    EXPECT_EQ(m_reader->AliasFamily(), 10);
    ASSERT_EQ(block->GetCount(), 24000u);
    const auto* left = static_cast<const float*>(block->GetChannelBuffer(0));
    const RampStream& b = *m_cache->pieces[1].stream;
    for (DWORD i = 0; i < 24000; i += 997) {
        const LONGLONG frame = 12000 + i;
        const float expected = frame < 24000 ? 0.0f : b.Value(0, 96000 + frame - 24000);
        ASSERT_FLOAT_EQ(left[i], expected) << i;
    }
}

TEST_F(ReaderRequests, TheCachesCallbackReportsTheWindowsStretchOfTheChannel)
{
    ComPtr<IAliasManCallback> callback;
    ASSERT_EQ(m_reader->QueryInterface(IID_IAliasManCallback, reinterpret_cast<void**>(callback.put())), S_OK);
    // Without the project's media cache there is nothing to tell.
    EXPECT_EQ(callback->CommitAliases(), S_OK);
    EXPECT_TRUE(m_cache->commits.empty());
    Bind();
    // A window of 0.25 s .. 1.5 s (0.2500104 rounds to the sample at 12000) over a source starting at 10 s.
    const tagKQTIMESPAN window = CKQTimeSpan(0.2500104, 1.5);
    // 0.2500104 × 48000 = 12000.4992 becomes sample 12000, 0.25 s. The commit is in source time,
    // so 10 is added to the start: 10.25, with 1.5 - 0.25 = 1.25 as the length.
    ASSERT_EQ(m_reader->SetTimeWindow(&window), S_OK);
    ASSERT_EQ(callback->CommitAliases(), S_OK);
    ASSERT_EQ(m_cache->commits.size(), 1u);
    EXPECT_EQ(m_cache->commits[0].content, m_reader->MediaChannel().id);
    EXPECT_EQ(m_cache->commits[0].kind, m_reader->MediaChannel().type);
    EXPECT_DOUBLE_EQ(m_cache->commits[0].source, 10.25);
    EXPECT_DOUBLE_EQ(m_cache->commits[0].length, 1.25);
    // The cache's answer is passed on.
    m_cache->commitResult = E_ACCESSDENIED;
    EXPECT_EQ(callback->CommitAliases(), E_ACCESSDENIED);
    ASSERT_EQ(m_reader->OnHandleEvent(KQEVENT_ProjectClose, nullptr), S_OK);
    EXPECT_EQ(callback->CommitAliases(), S_OK);
    EXPECT_EQ(m_cache->commits.size(), 2u);
}

TEST_F(ReaderRequests, SpansWithoutMediaAndUnusableReaders)
{
    tagKQGRAPHDATA data;
    // Without the project's media cache nothing is read.
    EXPECT_EQ(Request(KQGRAPHREQ_OBJECT, 0.0, 0.5, data), E_FAIL);
    Bind();
    // 1.2 s of the timeline is 11.2 s of the source, after the last piece at 11.0. A lack of media
    // is no error, so the answer is S_FALSE without a block.
    EXPECT_EQ(Request(KQGRAPHREQ_OBJECT, 1.2, 1.5, data), S_FALSE);
    EXPECT_EQ(data.pUnkResult, nullptr);
    EXPECT_EQ(Request(KQGRAPHREQ_DROPALIASES, 0.0, 1.0, data), S_FALSE);
    ASSERT_EQ(Request(KQGRAPHREQ_SOURCEOBJECT, 0.0, 1.0, data), S_OK);
    ASSERT_TRUE(data.pUnkResult);
    data.pUnkResult->Release();
    EXPECT_EQ(Request(KQGRAPHREQ_RESET, 0.0, 1.0, data), S_FALSE);

    // A channel without a layout gives no block.
    OVT_CONSUMER plain = Consumer(L"Music", 10.0, 2.0);
    ASSERT_EQ(m_reader->SetConsumer(&plain), S_OK);
    // MediaCache finds its pieces whatever the channel, so this S_FALSE comes from the layout and
    // not from a lack of media.
    EXPECT_EQ(Request(KQGRAPHREQ_OBJECT, 0.0, 0.5, data), S_FALSE);
    OvtReleaseConsumer(&plain);

    // While the application is suspended every request fails.
    VARIANT state;
    VariantInit(&state);
    state.vt = VT_I2;
    state.iVal = 2;
    m_reader->OnPropertyChanged(kAppStateName, 1, &state);
    EXPECT_EQ(Request(KQGRAPHREQ_OBJECT, 0.0, 0.5, data), E_FAIL);
    // Closing the project must reach the cache even while the reader is suspended, or the cache
    // would keep a callback to it.
    ASSERT_EQ(m_reader->OnHandleEvent(KQEVENT_ProjectClose, nullptr), S_OK);
    EXPECT_EQ(m_cache->callbacks, 0);
}

TEST_F(ReaderRequests, AChangePollWaitsForAQueuedConversion)
{
    Bind();
    CATBGRenderer renderer;
    // Read by the renderer's thread and set by the test, so it is atomic. Until it is set the job
    // stays unfinished, which lets the test look at the pending state without a race; a stopping
    // renderer ends the loop too.
    std::atomic<bool> release{false};
    renderer.SetJobRunner([&](CATBGRenderer& r, tagATBGRequest&) {
        while (!release.load() && r.GetState() == kRendererActive)
            Sleep(1);
        return S_OK;
    });
    ASSERT_EQ(renderer.Start(), S_OK);
    m_reader->SetRenderer(&renderer);
    tagKQGRAPHDATA data;
    EXPECT_EQ(Request(KQGRAPHREQ_CHANGEPOLL, 0.0, 1.0, data), S_FALSE);
    tagATBGRequest conversion;
    ATBGRequestInit(conversion);
    conversion.kind = kJobSampleRate;
    // The conversion covers 9 s to 13 s of the source, and the poll asks for 0 s to 1 s of the
    // timeline, which is 10 s to 11 s of the source. They overlap, so the poll is told that there
    // are no data now.
    conversion.start = 9.0;
    conversion.duration = 4.0;
    std::wcscpy(conversion.channelName, L"AudioST1");
    ASSERT_EQ(m_reader->AddRenderRequest(conversion), S_OK);
    EXPECT_EQ(Request(KQGRAPHREQ_CHANGEPOLL, 0.0, 1.0, data), KQ_E_NO_DATA_NOW);
    release = true;
    while (renderer.GetRequestStatus(conversion.id, nullptr) == kRequestPending)
        Sleep(1);
    // A finished request stays in the reader's list until it is reaped or cancelled; clearing the
    // list here ends the waiting.
    m_reader->CancelRenderRequests();
    EXPECT_EQ(Request(KQGRAPHREQ_CHANGEPOLL, 0.0, 1.0, data), S_FALSE);
    renderer.Stop();
    m_reader->SetRenderer(nullptr);
    ATBGRequestDestroy(conversion);
}

TEST_F(ReaderRequests, MediaAreAvailableOnlyWhenTheyCoverTheWholeSpan)
{
    Bind(); // 10 s to 12 s, media only to 11 s
    std::vector<KQCoveredSpan> region;
    ASSERT_EQ(m_reader->GetCoveredRegion(10.0, 2.0, 48000, 0, region), S_OK);
    // The two pieces touch at 10.5 s and are joined to one span; the lack from 11 s to 12 s makes
    // the whole unavailable. A rate of 0 gives the same answers as the project rate in this test.
    ASSERT_EQ(region.size(), 1u);
    EXPECT_DOUBLE_EQ(region[0].start, 10.0);
    EXPECT_DOUBLE_EQ(region[0].stop, 11.0);
    EXPECT_EQ(m_reader->IsAvailableAtRate(48000), S_FALSE);
    EXPECT_EQ(m_reader->IsAvailableAtRate(0), S_FALSE);
    // The cache falls back to its 48 kHz pieces for this rate, so the reader must compare the rate
    // it is told. The region still held a span from the call before and has to come back empty.
    ASSERT_EQ(m_reader->GetCoveredRegion(10.0, 2.0, 44100, 0, region), S_OK);
    EXPECT_TRUE(region.empty());

    OVT_CONSUMER whole = Consumer(L"AudioST1", 10.0, 1.0);
    ASSERT_EQ(m_reader->SetConsumer(&whole), S_OK);
    OvtReleaseConsumer(&whole);
    EXPECT_EQ(m_reader->IsAvailableAtRate(48000), S_OK);
    EXPECT_EQ(m_reader->IsAvailableAtRate(0), S_OK);
    EXPECT_EQ(m_reader->IsAvailableAtRate(44100), S_FALSE);
    // Short streams need no waveform file; a long one does.
    ASSERT_EQ(m_reader->GetCoveredRegion(10.0, 1.0, 48000, 2, region), S_OK);
    EXPECT_EQ(region.size(), 1u);
    // 0x20000 samples, 131072, is the longest stream that does without a waveform file; one more
    // is enough to fail the whole region, although the first piece is still short.
    m_cache->pieces[1].stream->length = 0x20001;
    EXPECT_EQ(m_reader->GetCoveredRegion(10.0, 1.0, 48000, 2, region), KQ_E_NEEDS_WAVEFORM);
}

TEST_F(ReaderRequests, ConversionsAreAskedForThePiecesMissingAtTheRate)
{
    Bind(1.0);
    CATBGRenderer renderer;
    std::atomic<bool> release{false};
    renderer.SetJobRunner([&](CATBGRenderer& r, tagATBGRequest&) {
        while (!release.load() && r.GetState() == kRendererActive)
            Sleep(1);
        return S_OK;
    });
    ASSERT_EQ(renderer.Start(), S_OK);
    m_reader->SetRenderer(&renderer);
    // Each piece without a version at the new rate becomes a request of its own, named by its
    // place in the source: 10.0 and 10.5, half a second each. The runner holds the jobs, so both
    // still count as pending.
    ASSERT_EQ(m_reader->ConvertToRate(44100.7), S_OK);
    EXPECT_EQ(m_reader->PendingRequestCount(), 2);
    EXPECT_EQ(renderer.HasRequestsOfKind(kJobSampleRate), S_OK);
    EXPECT_EQ(renderer.FindRequest(L"AudioST1", 10.0, 0.5, kJobSampleRate), S_OK);
    EXPECT_EQ(renderer.FindRequest(L"AudioST1", 10.5, 0.5, kJobSampleRate), S_OK);
    // Pending conversions at the project rate are reported as such.
    EXPECT_EQ(m_reader->IsAvailableAtRate(44100), S_FALSE);

    // A piece already present at the target rate is not converted again.
    m_reader->CancelRenderRequests();
    // This piece has the same 10.0 to 10.5 as the first but at 44100, and the cache offers it
    // first for that rate; only 10.5 to 11.0 is left to convert.
    m_cache->pieces.push_back({10.0, 10.5, new RampStream(0.0f), 0.0, 44100});
    ASSERT_EQ(m_reader->ConvertToRate(44100), S_OK);
    EXPECT_EQ(m_reader->PendingRequestCount(), 1);
    m_reader->CancelRenderRequests();

    // A suspended renderer takes no requests; a suspended application none at all.
    ASSERT_EQ(renderer.SetSuspended(TRUE), S_OK);
    // The two refusals differ, so a caller can tell them apart: a suspended renderer has the job
    // cancelled, while a suspended application gets the answer that the renderer has left.
    EXPECT_EQ(m_reader->ConvertToRate(32000), KQ_E_JOB_CANCELLED);
    EXPECT_EQ(m_reader->PendingRequestCount(), 0);
    VARIANT state;
    VariantInit(&state);
    state.vt = VT_I2;
    state.iVal = 2;
    m_reader->OnPropertyChanged(kAppStateName, 1, &state);
    EXPECT_EQ(m_reader->ConvertToRate(32000), KQ_E_RENDERER_LEFT);
    EXPECT_EQ(m_reader->IsAvailableAtRate(48000), E_FAIL);
    release = true;
    renderer.Stop();
    m_reader->SetRenderer(nullptr);
}

TEST_F(ReaderRequests, WaveformsAreAskedForLongMediaOnly)
{
    Bind(1.0);
    CATBGRenderer renderer;
    std::atomic<bool> release{false};
    renderer.SetJobRunner([&](CATBGRenderer& r, tagATBGRequest&) {
        while (!release.load() && r.GetState() == kRendererActive)
            Sleep(1);
        return S_OK;
    });
    ASSERT_EQ(renderer.Start(), S_OK);
    m_reader->SetRenderer(&renderer);
    // Streams of at most 0x20000 samples need no file.
    EXPECT_EQ(m_reader->IsWaveformAvailable(), S_OK);
    EXPECT_EQ(m_reader->GenerateWaveform(), S_FALSE);
    EXPECT_EQ(m_reader->PendingRequestCount(), 0);

    m_cache->pieces[1].stream->length = 0x30000;
    EXPECT_EQ(m_reader->IsWaveformAvailable(), S_FALSE);
    ASSERT_EQ(m_reader->GenerateWaveform(), S_OK);
    EXPECT_EQ(m_reader->PendingRequestCount(), 1);
    // The request covers the whole stream and not just the half second that the piece uses of it:
    // 0x30000 is 196608 samples, and 196608 / 48000 = 4.096 s, counted from where the piece starts
    // in the source.
    EXPECT_EQ(renderer.FindRequest(L"AudioST1", 10.5, 0x30000 / 48000.0, kJobWaveform), S_OK);
    EXPECT_EQ(m_reader->IsWaveformAvailable(), S_FALSE); // still pending: not shown yet
    release = true;
    renderer.Stop();
    m_reader->SetRenderer(nullptr);
}

TEST_F(ReaderRequests, TheMediaCacheTellsOfItsChannelsChanges)
{
    Bind();
    ASSERT_EQ(m_cache->listeners.size(), 1u);
    wchar_t text[40];
    StringFromGUID2(m_reader->MediaChannel().id, text, 40);
    // The cache knows the channel by the text of its identifier, not by the name AudioST1 from the
    // record, so the reader has to register under that text.
    EXPECT_EQ(m_cache->listeners[0].text, text);
    EXPECT_TRUE(m_reader->ListenerRegistered());
    ComPtr<IVUSKChannelListener2> listener;
    ASSERT_EQ(m_cache->listeners[0].listener->QueryInterface(IID_IVUSKChannelListener2,
                                                            reinterpret_cast<void**>(listener.put())),
              S_OK);
    // News of another channel is ignored; news of its own tells downstream.
    const ULONG before = m_reader->OutputNotices();
    tagVUSKChannelEvent other{VUSKChannelEventTypeReset, {GUID_NULL, KQ_MT_AUDIO}, {}, {}};
    EXPECT_EQ(listener->ChannelEvents(1, &other), S_OK);
    EXPECT_EQ(m_reader->OutputNotices(), before);
    tagVUSKChannelEvent ours{VUSKChannelEventTypeReset, {m_reader->MediaChannel().id, KQ_MT_AUDIO}, {}, {}};
    EXPECT_EQ(listener->ChannelEvents(1, &ours), S_OK);
    EXPECT_EQ(m_reader->OutputNotices(), before + 1);
    listener = {};
    // A new consumer registers anew; closing the project lets the cache go.
    OVT_CONSUMER record = Consumer(L"AudioMN2", 10.0, 1.0);
    ASSERT_EQ(m_reader->SetConsumer(&record), S_OK);
    OvtReleaseConsumer(&record);
    EXPECT_EQ(m_cache->listeners.size(), 1u);
    ASSERT_EQ(m_reader->OnHandleEvent(KQEVENT_ProjectClose, nullptr), S_OK);
    EXPECT_TRUE(m_cache->listeners.empty());
    EXPECT_FALSE(m_reader->ListenerRegistered());
}

// The reader's data aliases over media that a media table indexes: the
// project's media cache answers through the quality caches of the channel.
namespace reader_aliases_test {

using reader_requests_test::CacheContent;
using sonvar_test::MediaTable;
using sonvar_test::TableAnswer;

// The number lands in the first field, so Content(1) begins with C0DE0001; the waveform test finds
// it again in a file name.
GUID Content(DWORD n)
{
    return {0xC0DE0000u + n, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
}

class TableCache final : public tovaline_test::OwnedDouble<IAliasManager> {
public:
    explicit TableCache(MediaTable& table) : table(table) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IAliasManager)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP RegisterChannel(IOvtTCMediaSource*, const OVT_CHANNEL*, IUnknown*) override { return S_OK; }
    STDMETHODIMP UnregisterChannel(IOvtTCMediaSource*, const OVT_CHANNEL*, IUnknown*) override { return S_OK; }
    STDMETHODIMP AddUsedRange(const tagVUSKChannel*, double, double) override { return S_OK; }
    STDMETHODIMP AddPlug(IUnknown*) override { return S_OK; }
    STDMETHODIMP RemovePlug(IUnknown*) override { return S_OK; }
    STDMETHODIMP ReloadAudioChannel(const tagVUSKChannel*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP HandsOffData(BOOL, ULONG, ULONG) override { return S_OK; }
    STDMETHODIMP Init(IUnknown*) override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP MatchRequestToData(const tagVUSKChannel* channel, tagKQGRAPHPARAM* request, double position,
                                    pendra::CDataSourceInfo* info, double* inPiece, double* length,
                                    GUID* quality) override
    {
        ++lookups;
        asked = channel->id;
        // The failure is given before the table is asked, with the out values untouched; the
        // lookup has been counted by then.
        if (FAILED(failure))
            return failure;
        TableAnswer answer;
        const HRESULT hr = table.Lookup(request, position, answer);
        if (FAILED(hr))
            return hr;
        info->dRate = answer.rate;
        info->idContent = answer.content;
        // The table's answer carries a reference to each clip it opened. It is given back once the
        // file has been added to info; a file without a clip passes with its path alone.
        for (std::size_t i = 0; i < answer.paths.size(); ++i) {
            tagKQDataSourceFile file;
            file.strPath = answer.paths[i].c_str();
            file.pClip = answer.clips[i];
            info->AddFile(file);
            if (answer.clips[i])
                answer.clips[i]->Release();
        }
        *inPiece = answer.position;
        *length = answer.length;
        *quality = answer.quality == GUID_NULL || namedQuality == GUID_NULL ? answer.quality : namedQuality;
        return hr;
    }
    MediaTable& table;
    int lookups = 0;
    GUID asked = GUID_NULL;
    HRESULT failure = S_OK;
    // It takes effect only where the table found a piece with a quality; elsewhere GUID_NULL is
    // passed on, so a gap still looks like a gap.
    GUID namedQuality = GUID_NULL; // a quality to name in place of the one found
};

class ReaderAliases : public audio_reader_test::AudioReaderTest {
protected:
    void SetUp() override
    {
        AudioReaderTest::SetUp();
        // The table runs before the cache that asks it, the cache before the content that offers
        // it, and the reader binds last; the content replaces the one set by the base class.
        m_table = std::make_unique<MediaTable>(m_folder / "clips");
        ASSERT_EQ(m_table->Start(), S_OK);
        m_cache = new TableCache(*m_table);
        auto* content = new CacheContent(m_cache);
        KQContentSetContent(content);
        content->Release();
        Bind(L"AudioMN1");
    }
    void TearDown() override
    {
        // Closing the project makes the reader let go of the cache while it still exists. SetUp
        // may have stopped early, so the cache can be null below.
        m_reader->OnHandleEvent(KQEVENT_ProjectClose, nullptr);
        KQContentSetContent(nullptr);
        if (m_cache)
            m_cache->Release();
        // The media stay until the process's generic objects have let them go.
        AudioReaderTest::TearDown();
        m_table.reset();
    }
    // Binds the reader to one second of a channel from 10 s of its source.
    void Bind(const wchar_t* channel)
    {
        OVT_CONSUMER record = Consumer(channel, 10.0, 1.0);
        ASSERT_EQ(m_reader->SetConsumer(&record), S_OK);
        OvtReleaseConsumer(&record);
        ASSERT_EQ(m_reader->OnHandleEvent(KQEVENT_ProjectOpen, nullptr), S_OK);
        // The table is keyed by this identifier. It changes with the channel, so pieces have to be
        // added for the channel bound at the time.
        m_channel = m_reader->MediaChannel().id;
        ASSERT_NE(m_channel, GUID_NULL);
    }
    static std::vector<tagKQGRAPHDATAALIAS> Listed(IKQEnumGraphDataAliases* aliases)
    {
        std::vector<tagKQGRAPHDATAALIAS> listed;
        tagKQGRAPHDATAALIAS one{};
        ULONG fetched = 0;
        while (aliases && aliases->Next(1, &one, &fetched) == S_OK && fetched == 1)
            listed.push_back(one);
        return listed;
    }
    // The reader's aliases through its audio-source face.
    HRESULT Aliases(std::vector<tagKQGRAPHDATAALIAS>& listed)
    {
        auto source = FaceOf<IKQAudioSource>(m_reader, IID_IKQAudioSource);
        ComPtr<IKQEnumGraphDataAliases> aliases;
        const HRESULT hr = source->GetAliases(aliases.put());
        // Overwritten also when the call fails, so no aliases of an earlier call can pass for new
        // ones.
        listed = Listed(aliases.get());
        return hr;
    }
    static void ExpectAlias(const tagKQGRAPHDATAALIAS& alias, double start, double stop, double source,
                            const GUID& content)
    {
        EXPECT_NEAR(alias.dStart, start, 1e-9);
        EXPECT_NEAR(alias.dStop, stop, 1e-9);
        EXPECT_NEAR(alias.dSource, source, 1e-9);
        EXPECT_EQ(alias.idContent, content);
        // Every edge lies on a sample at 48 kHz.
        EXPECT_NEAR(alias.dStart * 48000, std::round(alias.dStart * 48000), 1e-6);
        EXPECT_NEAR(alias.dStop * 48000, std::round(alias.dStop * 48000), 1e-6);
    }

    std::unique_ptr<MediaTable> m_table;
    TableCache* m_cache = nullptr;
    GUID m_channel = GUID_NULL;
};

TEST_F(ReaderAliases, EachPieceOfTheTableIsOneAliasInWholeSamples)
{
    // A quarter second of one take from 10 s of the channel, a gap, then a second take past the consumer's end.
    ASSERT_EQ(m_table->AddPiece(m_channel, L"take1", 480000, 12000, 10, Content(1)), S_OK);
    // Positions and lengths are in samples: 504000 / 48000 = 10.5 s, and 36000 is 0.75 s, so this
    // take runs to 11.25 s while the consumer ends at 11 s. The first take covers 10 s to 10.25 s.
    ASSERT_EQ(m_table->AddPiece(m_channel, L"take2", 504000, 36000, 10, Content(2)), S_OK);
    ASSERT_EQ(m_table->BuildCaches(m_channel), S_OK);
    // Source 10 s plays at 2 s of the timeline.
    ASSERT_EQ(m_reader->OnSetStartTime(2.0), S_OK);

    std::vector<tagKQGRAPHDATAALIAS> listed;
    ASSERT_EQ(Aliases(listed), S_OK);
    EXPECT_EQ(m_cache->asked, m_channel);
    // The gap from 10.25 s to 10.5 s gets no alias of its own. Times are moved by the start time:
    // source 10.5 s becomes 10.5 - 10 + 2.0 = 2.5 s.
    ASSERT_EQ(listed.size(), 2u);
    ExpectAlias(listed[0], 2.0, 2.25, 10.0, Content(1));
    ExpectAlias(listed[1], 2.5, 3.0, 10.5, Content(2)); // cut at the consumer's end
    EXPECT_TRUE(m_reader->AliasesValid());
    EXPECT_EQ(m_reader->AliasFamily(), 10);

    // Valid aliases are not looked up again; the graph's face gives those that meet its span, cut to it.
    const int lookups = m_cache->lookups;
    auto graph = FaceOf<IKQGraphDataAliases>(m_reader, IID_IKQGraphDataAliases);
    ComPtr<IKQEnumGraphDataAliases> within;
    ASSERT_EQ(graph->GetOutputAliases(nullptr, 2.125, 2.625, within.put()), S_OK);
    listed = Listed(within.get());
    ASSERT_EQ(listed.size(), 2u);
    // Cutting 0.125 s off the front moves the source time by as much, 10.0 to 10.125; a cut at the
    // end leaves it alone.
    ExpectAlias(listed[0], 2.125, 2.25, 10.125, Content(1));
    ExpectAlias(listed[1], 2.5, 2.625, 10.5, Content(2));
    EXPECT_EQ(m_cache->lookups, lookups);
    EXPECT_EQ(graph->GetOutputAliases(nullptr, 0, 1, nullptr), E_POINTER);
    EXPECT_EQ(graph->SetInputAliases(nullptr, 0, 1, within.get()), S_OK);

    // The request to forget them makes the reader look for its media again.
    tagKQGRAPHPARAM forget{};
    forget.cbSize = KQGRAPHPARAM_SIZE;
    forget.idRequest = KQGRAPHREQ_DROPALIASES;
    tagKQGRAPHDATA data{};
    data.cbSize = sizeof data;
    // S_FALSE is the normal answer to this request, which marks the aliases as stale. The next
    // call for them does the lookups.
    EXPECT_EQ(m_reader->OnRequestData(nullptr, &forget, &data), S_FALSE);
    EXPECT_FALSE(m_reader->AliasesValid());
    ASSERT_EQ(Aliases(listed), S_OK);
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_GT(m_cache->lookups, lookups);
}

TEST_F(ReaderAliases, MediaAtTheProjectFrameRateWinOverMediaAtAnother)
{
    // The project runs at the 29.97 family (10); PAL is family 8, 12 is audio captured without video.
    const struct {
        const wchar_t* channel;
        ULONG first, second;
        int kept; // 1: the first half second, 2: the second, 3: both
        int family;
    } cases[] = {
        {L"AudioMN2", 8, 10, 2, 10}, // the project's family displaces what came before
        {L"AudioMN3", 10, 8, 1, 10}, // and is not displaced
        {L"AudioMN4", 8, 12, 1, 8},  // another family than the first is passed over
        {L"AudioMN5", 8, 8, 3, 8},   // one family throughout is kept whole
        {L"AudioMN6", 12, 8, 3, 8},  // the first family named takes over from none
    };
    DWORD n = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        // A new channel for each case keeps the pieces of the earlier ones out of the lookup.
        Bind(c.channel);
        const GUID first = Content(++n), second = Content(++n);
        ASSERT_EQ(m_table->AddPiece(m_channel, (L"take" + std::to_wstring(n - 1)).c_str(), 480000, 24000, c.first,
                                    first),
                  S_OK);
        ASSERT_EQ(m_table->AddPiece(m_channel, (L"take" + std::to_wstring(n)).c_str(), 504000, 24000, c.second,
                                    second),
                  S_OK);
        ASSERT_EQ(m_table->BuildCaches(m_channel), S_OK);
        std::vector<tagKQGRAPHDATAALIAS> listed;
        ASSERT_EQ(Aliases(listed), S_OK);
        // The field is a set of two bits: 3 has both and needs two aliases, 1 and 2 need one. The
        // second piece is taken with back(), which is the only entry when the first was passed
        // over.
        ASSERT_EQ(listed.size(), c.kept == 3 ? 2u : 1u);
        if (c.kept & 1)
            ExpectAlias(listed[0], 0.0, 0.5, 10.0, first);
        if (c.kept & 2)
            ExpectAlias(listed.back(), 0.5, 1.0, 10.5, second);
        // For 8 then 12 the family stays 8, since 12 is neither the project's 10 nor the one
        // already chosen. For 12 then 8 it ends as 8, because 12 stands for no video family and so
        // does not hold the place.
        EXPECT_EQ(m_reader->AliasFamily(), c.family);
    }
}

TEST_F(ReaderAliases, WithoutMediaTheSpanHasOneAliasOfNoContent)
{
    ASSERT_EQ(m_table->BuildCaches(m_channel), S_OK);
    auto graph = FaceOf<IKQGraphDataAliases>(m_reader, IID_IKQGraphDataAliases);
    ComPtr<IKQEnumGraphDataAliases> aliases;
    ASSERT_EQ(graph->GetOutputAliases(nullptr, 1.0, 4.0, aliases.put()), S_OK);
    const std::vector<tagKQGRAPHDATAALIAS> listed = Listed(aliases.get());
    ASSERT_EQ(listed.size(), 1u);
    // The caller gets an alias over the whole asked span, past the one second of the consumer too,
    // so a span without media can be told from a failed call. Its content is this fixed identifier
    // and not GUID_NULL.
    const GUID none = {0x0000000B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(listed[0].idContent, none);
    EXPECT_DOUBLE_EQ(listed[0].dStart, 1.0);
    EXPECT_DOUBLE_EQ(listed[0].dStop, 4.0);
    // An object request over no media gives no block.
    tagKQTIME times[2] = {CKQTime(0.0), CKQTime(0.5)};
    ComPtr<IKQAudio> audio;
    EXPECT_EQ(m_reader->ReadAudio(1.0, times, audio.put()), S_FALSE);
    EXPECT_FALSE(audio);
}

TEST_F(ReaderAliases, AFailedLookupIsReportedAndNothingIsKept)
{
    ASSERT_EQ(m_table->AddPiece(m_channel, L"take1", 480000, 48000, 10, Content(1)), S_OK);
    ASSERT_EQ(m_table->BuildCaches(m_channel), S_OK);
    const HRESULT broken = static_cast<HRESULT>(0x80030070); // the medium is full
    m_cache->failure = broken;
    std::vector<tagKQGRAPHDATAALIAS> listed;
    EXPECT_EQ(Aliases(listed), broken);
    EXPECT_TRUE(listed.empty());
    EXPECT_FALSE(m_reader->AliasesValid());
    tagKQTIME times[2] = {CKQTime(0.0), CKQTime(0.5)};
    ComPtr<IKQAudio> audio;
    EXPECT_EQ(m_reader->ReadAudio(1.0, times, audio.put()), broken);
    EXPECT_FALSE(audio);

    // A quality that no quality manager knows is reported as such.
    m_cache->failure = S_OK;
    // The piece is found, but its quality is replaced by an identifier that was never registered;
    // the reader then knows no family for it and keeps no aliases.
    m_cache->namedQuality = Content(99);
    EXPECT_EQ(Aliases(listed), static_cast<HRESULT>(0xC0040004)); // the quality is unknown
    EXPECT_FALSE(m_reader->AliasesValid());

    // Once the cache answers again, the piece is found.
    m_cache->namedQuality = GUID_NULL;
    ASSERT_EQ(Aliases(listed), S_OK);
    ASSERT_EQ(listed.size(), 1u);
    ExpectAlias(listed[0], 0.0, 1.0, 10.0, Content(1));
}

// The clips of a hardware audio storage that the table's quality caches open
// are played sample for sample, whatever the case of their names.
TEST_F(ReaderAliases, TheTableClipsArePlayedAsTheirFilesHoldThem)
{
    // Distinct 24-bit values, exact in float: a ramp in the first clip, a falling one in the second.
    std::vector<float> first(24000), second(24000);
    for (std::size_t i = 0; i < first.size(); ++i) {
        // The largest value is 23999 × 300 + 1 = 7199701, below 8388608 (2 to the 23rd), so it
        // fits a signed 24-bit sample; a float has 24 bits of precision and holds it exactly.
        first[i] = static_cast<float>(static_cast<double>(i * 300 + 1) / 8388608.0);
        second[i] = static_cast<float>(-static_cast<double>(i * 200 + 7) / 8388608.0);
    }
    ASSERT_EQ(m_table->AddPiece(m_channel, L"AudioMN2a", 480000, 24000, 10, Content(1), first), S_OK);
    ASSERT_EQ(m_table->AddPiece(m_channel, L"take2", 504000, 24000, 10, Content(2), second), S_OK);
    ASSERT_EQ(m_table->BuildCaches(m_channel), S_OK);
    ASSERT_TRUE(std::filesystem::exists(m_table->FileOf(L"AudioMN2a")));
    const sonvar_test::WavFile one = sonvar_test::ReadWav(m_table->FileOf(L"AudioMN2a"));
    const sonvar_test::WavFile two = sonvar_test::ReadWav(m_table->FileOf(L"take2"));
    ASSERT_EQ(one.bits, 24);
    ASSERT_EQ(one.channels, 1);
    ASSERT_EQ(one.samples.size(), 24000u);
    ASSERT_EQ(two.samples.size(), 24000u);

    std::vector<tagKQGRAPHDATAALIAS> listed;
    ASSERT_EQ(Aliases(listed), S_OK);
    ASSERT_EQ(listed.size(), 2u);
    ExpectAlias(listed[0], 0.0, 0.5, 10.0, Content(1));

    // A quarter second on either side of the join of the two clips.
    auto source = FaceOf<IKQAudioSource>(m_reader, IID_IKQAudioSource);
    tagKQTIME times[2] = {CKQTime(0.25), CKQTime(0.75)};
    ComPtr<IKQAudio> audio;
    ASSERT_EQ(source->ReadAudio(1.0, times, audio.put()), S_OK);
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->GetCount(), 24000u);
    EXPECT_EQ(audio->GetStart(), 12000);
    const auto* played = static_cast<const float*>(audio->GetChannelBuffer(0));
    ASSERT_NE(played, nullptr);
    for (std::size_t i = 0; i < 24000; ++i) {
        // The request starts 0.25 s into the first clip, at its sample 12000; after 12000 samples
        // the second clip takes over from its beginning.
        const std::int32_t expected = i < 12000 ? one.samples[12000 + i] : two.samples[i - 12000];
        ASSERT_EQ(static_cast<double>(played[i]) * 8388608.0, static_cast<double>(expected)) << i;
    }
    // Fixed numbers, 1 × 300 + 1 and -(0 × 200 + 7), so that files of mere silence could not pass
    // the comparison above.
    EXPECT_EQ(one.samples[1], 301);
    EXPECT_EQ(two.samples[0], -7);

    // The clips count as media at the project rate.
    EXPECT_EQ(source->IsAvailableAtRate(48000), S_OK);
}

// A conversion of the table's clips hands the renderer each clip to read.
TEST_F(ReaderAliases, ConversionsOfTheTableClipsReadTheClips)
{
    ASSERT_EQ(m_table->AddPiece(m_channel, L"AudioMN2a", 480000, 24000, 10, Content(1)), S_OK);
    ASSERT_EQ(m_table->AddPiece(m_channel, L"take2", 504000, 24000, 10, Content(2)), S_OK);
    ASSERT_EQ(m_table->BuildCaches(m_channel), S_OK);
    CATBGRenderer renderer;
    std::atomic<bool> release{false};
    std::atomic<int> seen{0}, clips{0};
    renderer.SetJobRunner([&](CATBGRenderer& r, tagATBGRequest& job) {
        // The job's source is the clip itself, and streamSource stays empty. The runner only
        // counts what it sees; the result is judged on the test's thread.
        ComPtr<IKQHwAudioClip> clip;
        if (job.source && SUCCEEDED(job.source->QueryInterface(IID_IKQHwAudioClip, clip.put_void())) &&
            !job.streamSource)
            ++clips;
        clip = {};
        // Raised after the clip has been counted, so when the test sees 2 here the count of clips
        // is final.
        ++seen;
        while (!release.load() && r.GetState() == kRendererActive)
            Sleep(1);
        return S_OK;
    });
    ASSERT_EQ(renderer.Start(), S_OK);
    m_reader->SetRenderer(&renderer);
    ASSERT_EQ(m_reader->ConvertToRate(44100), S_OK);
    EXPECT_EQ(m_reader->PendingRequestCount(), 2);
    EXPECT_EQ(renderer.FindRequest(L"AudioMN1", 10.0, 0.5, kJobSampleRate), S_OK);
    EXPECT_EQ(renderer.FindRequest(L"AudioMN1", 10.5, 0.5, kJobSampleRate), S_OK);
    // The jobs run one at a time: the first holds the worker until released.
    while (seen.load() < 1)
        Sleep(1);
    release = true;
    while (seen.load() < 2)
        Sleep(1);
    EXPECT_EQ(clips.load(), 2);
    m_reader->CancelRenderRequests();
    renderer.Stop();
    m_reader->SetRenderer(nullptr);
}

// A long clip of the table gets its waveform file, read from the clip's media
// file through that file's parser.
TEST_F(ReaderAliases, TheWaveformOfATableClipIsReadFromItsFile)
{
    // 64-sample saw teeth whose height changes from one peak unit to the next.
    constexpr std::size_t kFrames = 144000; // more than 0x20000: a file is needed
    std::vector<float> values(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        // The heights lie between 0.1 and 0.9: unit 0 has 0.1, unit 1 has 0.1 + 0.08 × 7 = 0.66.
        // Neighbours differ, so a unit written to the wrong place would show.
        const double height = 0.1 + 0.08 * static_cast<double>((i / 64 * 7) % 11);
        values[i] = static_cast<float>(height * (static_cast<double>(i % 64) - 32.0) / 32.0);
    }
    ASSERT_EQ(m_table->AddPiece(m_channel, L"take9", 480000, kFrames, 10, Content(1), values), S_OK);
    ASSERT_EQ(m_table->BuildCaches(m_channel), S_OK);
    const sonvar_test::WavFile wav = sonvar_test::ReadWav(m_table->FileOf(L"take9"));
    ASSERT_EQ(wav.channels, 1);
    ASSERT_EQ(wav.samples.size(), kFrames);


    CATBGRenderer renderer;
    std::atomic<int> done{0};
    std::atomic<HRESULT> status{E_FAIL};
    std::wstring written;
    renderer.SetJobRunner([&](CATBGRenderer& r, tagATBGRequest& job) {
        // The path is a plain string, filled on the renderer's thread. The test may read it only
        // after done has been raised, which is why that step comes last.
        written = job.outputPath;
        const HRESULT hr = job.kind == kJobWaveform ? RenderWaveform(r, job) : E_UNEXPECTED;
        status = hr;
        ++done;
        return hr;
    });
    ASSERT_EQ(renderer.Start(), S_OK);
    m_reader->SetRenderer(&renderer);
    ASSERT_EQ(m_reader->GenerateWaveform(), S_OK);
    EXPECT_EQ(m_reader->PendingRequestCount(), 1);
    while (done.load() < 1)
        Sleep(1);
    EXPECT_EQ(status.load(), S_OK);
    // A clip of a registered storage has its file in the waveform folder, named by its content.
    std::string native;
    DWORD error = 0;
    // The path in the job is in the platform layer's form; the file system calls below need it
    // translated.
    ASSERT_TRUE(platform::ToNativePath(written.c_str(), native, error));
    EXPECT_TRUE(native.ends_with("{C0DE0001-0001-0002-0304-05060708090A}.zpw")) << native;
    ASSERT_TRUE(std::filesystem::exists(native));

    ComPtr<IKQMediaFileParser> reader;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQMediaFileParserZPW, IID_IKQMediaFileParser, reader.put_void()), S_OK);
    ASSERT_EQ(reader->OpenFile(written.c_str(), 1), S_OK);
    ComPtr<IKQAudioStreamParser> level0, level1;
    ASSERT_EQ(reader->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, level0.put_void()), S_OK);
    EXPECT_TRUE(FAILED(reader->GetStreamParser(KQ_STREAM_AUDIO, 1, IID_IKQAudioStreamParser, level1.put_void())));
    constexpr ULONG kUnits = kFrames / 64;
    ComPtr<CKQAudioData> peaks;
    peaks.attach(new CKQAudioData());
    // With 64 samples to an element the block takes peaks instead of samples. The count given to
    // ReadSamples is still in samples, 2250 × 64 = 144000, while GetCount gives the 2250 elements,
    // each a pair of floats, minimum then maximum.
    peaks->SetSamplesPerElement(64.0);
    ULONG count = kUnits * 64;
    ASSERT_EQ(level0->ReadSamples(peaks.get(), 0, &count), S_OK);
    ASSERT_EQ(peaks->GetCount(), kUnits);
    const auto* pairs = static_cast<const float*>(peaks->GetChannelBuffer(0));
    ASSERT_NE(pairs, nullptr);
    // Every unit carries the summary pair of its 64 samples: each side's peak,
    // held to its root mean square times the square root of 2, stored in
    // 127ths (truncated) and read back in 128ths.
    constexpr double kRmsToPeak = 0.7071067811865;
    // A stored step is 1/127 on writing and 1/128 on reading, so each value comes back smaller by
    // 127/128; truncation can take off up to one more step, which is the tolerance of 1/128 below.
    constexpr double kStored = 127.0 / 128.0;
    for (ULONG u = 0; u < kUnits; ++u) {
        double minimum = 0, maximum = 0, negative = 0, positive = 0;
        int negatives = 0, positives = 0;
        for (std::size_t i = u * 64; i < (u + 1) * 64; ++i) {
            const double v = static_cast<float>(static_cast<double>(wav.samples[i]) / 8388608.0);
            // A sample of exactly 0 counts on neither side, as it would pull the mean of the
            // squares down. In each tooth that is the sample with i % 64 = 32.
            if (v < 0) {
                minimum = std::min(minimum, v);
                negative += v * v;
                ++negatives;
            } else if (v > 0) {
                maximum = std::max(maximum, v);
                positive += v * v;
                ++positives;
            }
        }
        ASSERT_GT(negatives, 0) << u;
        ASSERT_GT(positives, 0) << u;
        // Each side takes whichever is nearer to zero, its peak or its root mean square times the
        // square root of 2; on the negative side that is the larger number, hence max here and min
        // on the next line.
        const double low = std::max(minimum, -std::sqrt(negative / negatives) / kRmsToPeak);
        const double high = std::min(maximum, std::sqrt(positive / positives) / kRmsToPeak);
        ASSERT_NEAR(pairs[2 * u], low * kStored, 1.0 / 128) << u;
        ASSERT_NEAR(pairs[2 * u + 1], high * kStored, 1.0 / 128) << u;
        ASSERT_LT(pairs[2 * u], pairs[2 * u + 1]) << u;
    }
    // A saw tooth's root mean square holds its peaks below the samples' own.
    EXPECT_NEAR(pairs[2], -0.547, 0.004);
    // Unit 1 by hand: a height of 0.66 gives positive samples with a root mean square of 0.378,
    // and times 1.414 that is 0.5347. This makes 67.9 steps of 1/127, cut to 67, and 67 / 128 =
    // 0.523. The samples' own peak is 0.66 × 31 / 32 = 0.639.
    EXPECT_NEAR(pairs[3], 0.523, 0.004);
    EXPECT_LT(pairs[3], 0.9 * *std::max_element(wav.samples.begin() + 64, wav.samples.begin() + 128) / 8388608.0);
    // Closed before the file is deleted. It lies in the waveform folder, so the test removes it
    // itself.
    reader->Close();
    std::filesystem::remove(native);
    m_reader->CancelRenderRequests();
    renderer.Stop();
    m_reader->SetRenderer(nullptr);
}

} // namespace reader_aliases_test
