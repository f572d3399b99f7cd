/*
 * Checks how source model objects, sequence files and master clip properties are turned into
 * channels, time spans, quality descriptors, data sources and clip infos. Small helpers build the
 * input, either as a stream, a property dictionary or an object with properties, and the tests
 * compare the converted records with values worked out by hand or by a simpler conversion. Data
 * sources refer to their quality by identifier, so a quality must be stored with the quality
 * manager before a conversion can turn seconds into samples or back. The later tests share one
 * fixture whose file, span and data source structures point at each other, and changing one member
 * changes what the next call sees. Returned arrays belong to the test, which frees them directly
 * or through a small owning struct.
 */
#include "media_table_doubles.h"

#include <vusk/capture_formats.h>
#include <vusk/clip_info.h>
#include <vusk/source_models.h>

#include <ovt/cfx.h>
#include <ovt/custom_properties.h>
#include <ovt/enumerators.h>
#include <ovt/media_source.h>
#include <ovt/model_paths.h>
#include <ovt/quality_factor.h>

#include <corbel/dictionary.h>
#include <corbel/storage_helpers.h>
#include <platform/text.h>
#include <tovaline_testing/video_formats.h>

#include "hal_doubles.h"
#include "hal_server.h"
#include <tovaline_testing/media_source_double.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace vusk_table_test;

namespace {

// Cache writes this one identifier for each channel, so the channels of a test sequence differ in
// type and value but not in identifier.
constexpr GUID kSequenceChannel = {0x5E0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// A sequence file whose cache stream the test writes.
void WriteSequence(const std::wstring& path, const std::function<void(CKQStreamHelper&)>& body)
{
    platform::ComPtr<IStorage> storage;
    // A failed ASSERT returns from this helper only, which must be void for that reason; the
    // calling test still runs on to its own checks.
    ASSERT_TRUE(SUCCEEDED(KQOpenOrCreateStorage(nullptr, path.c_str(), 18, KQ_CREATE_NEW, storage.put())));
    platform::ComPtr<IStream> stream;
    ASSERT_TRUE(SUCCEEDED(KQGetStreamForWrite(storage.get(), L"CacheInfo", stream.put())));
    CKQStreamHelper out(stream.get());
    body(out);
    // The stream is let go after the body has written and before the commit, so that the storage
    // is committed with its content complete.
    stream.reset();
    ASSERT_EQ(storage->Commit(0), S_OK);
}

// A cache chunk with the given channel count and, per channel, its spans.
void Cache(CKQStreamHelper& out, ULONG version, ULONG count, const std::vector<std::vector<double>>& spans)
{
    // The chunk holds the channel count, then for each channel its type, a 16-bit value in newer
    // versions, its identifier, its span count and the span times. The count is written as given
    // and not taken from spans, so a test can claim more channels than it writes.
    out.ChunkWriteOpen(0x414D414E, version);
    out.PutUInt32(count);
    for (size_t i = 0; i < spans.size(); ++i) {
        out.PutUInt32(i == 0 ? KQ_MT_IMAGE : KQ_MT_AUDIO);
        // Versions above 0x30323030 carry this extra field. With 0x30323031 the first channel gets
        // 7 and the second 8; with 0x30323030 itself the field is absent.
        if (version > 0x30323030)
            out.PutUInt16(static_cast<USHORT>(7 + i));
        out.PutGUID(kSequenceChannel);
        // Two doubles make one span, a start and a stop: {0, 1.5, 3, 4} is written as 2 spans, an
        // empty list as 0.
        out.PutUInt32(static_cast<ULONG>(spans[i].size() / 2));
        for (double value : spans[i])
            out.PutDouble(value);
    }
    out.ChunkWriteClose();
}

// Owns the arrays that a read hands out. The members start out null, so the destructor also works
// after a refused read. One object takes one Read, since a second would overwrite the pointers of
// the first without freeing them.
struct Sequence {
    tagVUSKChannel* channels = nullptr;
    tagKQTIMESPAN** spans = nullptr;
    int* values = nullptr;
    ULONG count = 0;
    HRESULT Read(const std::wstring& path)
    {
        return VUSKGetChannelsFromSequence(path.c_str(), &channels, &spans, &values, &count);
    }
    ~Sequence()
    {
        // The inner arrays go before the array that holds their addresses. The test of spans keeps
        // a null array from being indexed, and CoTaskMemFree accepts null for the rest.
        for (ULONG i = 0; spans && i < count; ++i)
            CoTaskMemFree(spans[i]);
        CoTaskMemFree(spans);
        CoTaskMemFree(channels);
        CoTaskMemFree(values);
    }
};

TEST_F(TableTest, SequenceCachesGiveTheirChannelsAndSpans)
{
    const std::wstring path = File("cut.Segment");
    WriteSequence(path, [](CKQStreamHelper& out) {
        // A chunk of another kind comes first and is passed over.
        out.ChunkWriteOpen(0x58585858, 1);
        out.PutUInt32(5);
        out.ChunkWriteClose();
        Cache(out, 0x30323031, 2, {{0, 1.5, 3, 4}, {}});
    });
    Sequence sequence;
    ASSERT_EQ(sequence.Read(path), S_OK);
    ASSERT_EQ(sequence.count, 2u);
    EXPECT_EQ(sequence.channels[0].type, KQ_MT_IMAGE);
    EXPECT_EQ(sequence.channels[1].id, kSequenceChannel);
    EXPECT_EQ(sequence.values[0], 7);
    EXPECT_EQ(sequence.values[1], 8);
    // The span lists come without a length and end in a marker entry. Four doubles make spans 0
    // and 1, so the marker is entry 2; the second channel has no spans, and its marker is entry 0.
    const tagKQTIMESPAN* first = sequence.spans[0];
    EXPECT_EQ(first[1].start.seconds, 3);
    EXPECT_EQ(first[1].stop.seconds, 4);
    EXPECT_EQ(first[1].start.format, KQTF_SECONDS);
    EXPECT_EQ(static_cast<int>(first[2].start.format), VUSK_SPAN_LIST_END);
    EXPECT_EQ(static_cast<int>(sequence.spans[1][0].stop.format), VUSK_SPAN_LIST_END);
}

TEST_F(TableTest, BrokenSequenceCachesAreRefusedBeforeAnythingIsAllocated)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(CKQStreamHelper&)> body;
        HRESULT expected;
    };
    // Apart from the empty cache, which is answered with S_FALSE, these are errors. In all of them
    // the outputs must stay null and the count 0, so a caller has nothing to free.
    const Case cases[] = {
        {"empty", [](CKQStreamHelper& out) { Cache(out, 0x30323030, 0, {}); }, S_FALSE},
        {"too old",
         [](CKQStreamHelper& out) {
             // The body is laid out like that of the accepted versions, so the version number
             // alone causes the refusal.
             Cache(out, 0x30313030, 1, {{0, 1}});
         },
         STG_E_OLDDLL},
        {"not a finite time",
         [&](CKQStreamHelper& out) {
             Cache(out, 0x30323030, 1, {{0, nan}});
         },
         E_UNEXPECTED},
        {"more channels than the chunk holds",
         [](CKQStreamHelper& out) {
             // One channel follows a claim of 0x40000000. At 4 bytes an entry that is 0x100000000
             // bytes, which wraps to 0 in 32 bits, so the count has to be held against the chunk
             // before it is used as a size.
             Cache(out, 0x30323030, 0x40000000, {{0, 1}});
         },
         E_UNEXPECTED},
        {"more spans than the chunk holds",
         [](CKQStreamHelper& out) {
             // Written by hand, because Cache derives the span count from the data. Here the
             // channel claims 0xFFFFFFFF spans and none follow; adding one entry for the end
             // marker would wrap that count to 0 in 32 bits.
             out.ChunkWriteOpen(0x414D414E, 0x30323030);
             out.PutUInt32(1);
             out.PutUInt32(1);
             out.PutGUID(kSequenceChannel);
             out.PutUInt32(0xFFFFFFFFu);
             out.ChunkWriteClose();
         },
         E_UNEXPECTED},
        {"cut short",
         [](CKQStreamHelper& out) {
             Cache(out, 0x30323030, 2, {{0, 1}});
         },
         E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path = File("broken.Segment");
        WriteSequence(path, c.body);
        // A new object for each case starts with null pointers and a count of 0, so nothing from
        // an earlier case can affect the checks.
        Sequence sequence;
        const HRESULT hr = sequence.Read(path);
        EXPECT_EQ(hr, c.expected);
        EXPECT_EQ(sequence.channels, nullptr);
        EXPECT_EQ(sequence.spans, nullptr);
        EXPECT_EQ(sequence.count, 0u);
    }
}

TEST_F(TableTest, ADataSourceSpansItsSamplesAtItsRate)
{
    tagVUSKQualityDescriptor quality = Qualities::Descriptor(KQ_MT_IMAGE, 25);
    GUID qid{};
    // The source holds only an identifier, so the descriptor with the rate must be stored first.
    // At 25 samples a second, start 50 is 2.0 seconds and the end, 50 + 25 = 75, is 3.0 seconds.
    m_qualities->StoreQualityDescriptor(&quality, &qid);
    tagVUSKDataSource source{};
    source.qid = qid;
    source.start = 50;
    source.duration = 25;
    CKQSpan span;
    ASSERT_EQ(VUSKGetOVTSpanOfDataSource({{}, KQ_MT_IMAGE}, source, &span), S_OK);
    EXPECT_DOUBLE_EQ(span.GetStart(), 2.0);
    EXPECT_DOUBLE_EQ(span.GetStop(), 3.0);

    // Start and duration are unchanged, yet the static flag makes the result ignore them and gives
    // one very long span that lies evenly around 0.
    source.planes = VUSK_PLANES_STATIC;
    ASSERT_EQ(VUSKGetOVTSpanOfDataSource({{}, KQ_MT_IMAGE}, source, &span), S_OK);
    EXPECT_EQ(static_cast<double>(span.GetStart()), -1.7014117331926443e38);
    EXPECT_EQ(static_cast<double>(span.GetStop()), 1.7014117331926443e38);

    // A rate of 0 gives no time at all.
    tagVUSKQualityDescriptor still = Qualities::Descriptor(KQ_MT_AUDIO, 0);
    // The new identifier is written straight into the source. Its planes are still static, and the
    // rate of 0 is refused all the same.
    m_qualities->StoreQualityDescriptor(&still, &source.qid);
    EXPECT_EQ(VUSKGetOVTSpanOfDataSource({{}, KQ_MT_AUDIO}, source, &span), E_INVALIDARG);
}

TEST(SourceModelFiles, KindsAreToldByExtension)
{
    struct Case {
        const wchar_t* path;
        bool clip, sequence, imported;
    };
    // The extension is compared without regard to case, as Cut.SEGMENT shows. It must match to its
    // end, so _ImportedX is no imported file, and a dot in a folder name does not start an
    // extension.
    const Case cases[] = {
        {L"c:\\p\\Take 1.clip", true, false, false},       {L"c:\\p\\Cut.SEGMENT", false, true, false},
        {L"c:\\p\\a.abc_Imported", false, false, true},    {L"c:\\p\\a.abc_ImportedX", false, false, false},
        {L"c:\\p.clip\\noextension", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.path));
        EXPECT_EQ(VUSKIsMasterClip(c.path), c.clip);
        EXPECT_EQ(VUSKIsSequence(c.path), c.sequence);
        EXPECT_EQ(VUSKIsImportedKQFile(c.path), c.imported);
    }
}

} // namespace

namespace {

// A source model's quality object with the properties a test gives it.
class QualityObject {
public:
    QualityObject() : m_object(OvtNewQualityFactor(nullptr))
    {
        // This reference keeps the object alive from before the interface is queried until the
        // destructor gives it back.
        m_object->NonDelegatingAddRef();
        m_object->NonDelegatingQueryInterface(IID_IDispatch, m_dispatch.put_void());
    }
    ~QualityObject()
    {
        // Members are destroyed after the destructor's body, so without this reset the interface
        // pointer would outlast the reference held through m_object.
        m_dispatch.reset();
        m_object->NonDelegatingRelease();
    }
    // The pointer is lent without a reference of its own, so it may be used only while this object
    // exists.
    IDispatch* Properties() { return m_dispatch.get(); }
    IUnknown* Object() { return m_object->GetNonDelegatingUnknown(); }

private:
    CCfxObject* m_object;
    platform::ComPtr<IDispatch> m_dispatch;
};

TEST(SourceModelQuality, AudioAndVideoDescriptorsComeFromTheProperties)
{
    QualityObject audio;
    // The "On Audio HAL Storage" and "On Video HAL Storage" properties decide which kind of
    // descriptor is made; the object without either of them is refused at the end of the test.
    OvtAddPropertyInt(audio.Properties(), L"On Audio HAL Storage", 1);
    OvtAddPropertyDouble(audio.Properties(), L"Samples Per Second", 48000);
    OvtAddPropertyInt(audio.Properties(), L"Bits Per Sample", 24);
    tagVUSKQualityDescriptor quality{};
    ASSERT_EQ(VUSKFromOVT(audio.Object(), FALSE, &quality), S_OK);
    EXPECT_EQ(quality.type, KQ_MT_AUDIO);
    EXPECT_EQ(quality.u.audio.samplerate, 48000);
    EXPECT_EQ(quality.u.audio.bitdepth, 24u);
    EXPECT_EQ(quality.u.audio.format, 1u);
    EXPECT_EQ(quality.u.audio.videoformat, VUSK_NO_CAPTURE_FAMILY);

    QualityObject video;
    IDispatch* p = video.Properties();
    OvtAddPropertyInt(p, L"On Video HAL Storage", 1);
    // SizeX and Width are separate properties: the first becomes the world width of 1.5, the
    // second the captured width of 64.
    OvtAddPropertyDouble(p, L"SizeX", 1.5);
    OvtAddPropertyDouble(p, L"SizeY", 1.0);
    OvtAddPropertyInt(p, L"Width", 64);
    OvtAddPropertyInt(p, L"Height", 36);
    OvtAddPropertyDouble(p, L"Compression Ratio", 2.0);
    OvtAddPropertyDouble(p, L"Samples Per Second", 25);
    OvtAddPropertyInt(p, L"Field Dominance", 2);
    // Without a compression type the descriptor cannot be made.
    EXPECT_TRUE(FAILED(VUSKFromOVT(video.Object(), TRUE, &quality)));
    // This is the only property added since the refusal, so its absence alone was the cause.
    OvtAddPropertyInt(p, L"Compression Type", 5);
    ASSERT_EQ(VUSKFromOVT(video.Object(), TRUE, &quality), S_OK);
    EXPECT_EQ(quality.type, KQ_MT_IMAGE);
    EXPECT_EQ(quality.u.video.capturedwidth, 64u);
    EXPECT_EQ(quality.u.video.capturedheight, 36u);
    EXPECT_EQ(quality.u.video.worldwidth, 1.5);
    EXPECT_EQ(quality.u.video.compressiontype, 5u);
    EXPECT_EQ(quality.u.video.samplerate, 25);
    EXPECT_EQ(quality.u.video.fielddominance, 2u);

    QualityObject neither;
    EXPECT_TRUE(FAILED(VUSKFromOVT(neither.Object(), FALSE, &quality)));
    // The descriptor still held the image type from the successful call before, so a failed
    // conversion must reset the type and not merely leave it alone.
    EXPECT_EQ(quality.type, KQ_MT_NONE);
    EXPECT_EQ(VUSKFromOVT(nullptr, FALSE, &quality), E_POINTER);
}

} // namespace

namespace {

using ChannelsOnly = vusk_test::MediaSourceDouble;

TEST(SourceModelChannels, AMediaSourcesChannelsCarryItsIdentityAndLabel)
{
    const GUID source = {0x0DDBA11, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // The double is reference counted and made with new, so it is given up with Release at the end
    // and not deleted.
    auto* media = new ChannelsOnly;
    media->id = source;
    std::memcpy(media->label, VUSK_DEFAULT_UMID_LABEL, 16);
    media->channels = {{1, L"Video00"}, {2, L"AudioST01"}};
    tagVUSKChannel* channels = nullptr;
    ULONG count = 0;
    ASSERT_EQ(VUSKGetChannelsFromMediaSource(media, &channels, &count), S_OK);
    ASSERT_EQ(count, 2u);
    for (ULONG i = 0; i < count; ++i) {
        // Each channel of the list must equal what the single-channel conversion makes of the same
        // source, name and label.
        tagVUSKChannel expected{};
        ASSERT_EQ(VUSKFromOVT(source, &media->channels[i], &expected, VUSK_DEFAULT_UMID_LABEL), S_OK);
        EXPECT_EQ(channels[i].id, expected.id);
        EXPECT_EQ(channels[i].type, expected.type);
    }
    EXPECT_EQ(channels[1].type, KQ_MT_AUDIO);
    CoTaskMemFree(channels);

    // A source whose channels hold their own identifiers: a channel without one is left out.
    media->id = OVT_CACHE_MODEL_ID;
    media->channels = {{1, L"Video00 {01234567-89AB-CDEF-0123-456789ABCDEF}"}, {1, L"Video01"}};
    // Starts out non-zero, so that the null identifier found afterwards was written by the call.
    GUID mapped{1};
    EXPECT_EQ(VUSKGetMediaSourceId(media, &mapped), S_OK);
    EXPECT_EQ(mapped, GUID_NULL);
    // S_FALSE tells the caller that the list is incomplete: two channels went in, and only the one
    // with a GUID in its name came out. The array is still allocated and must be freed.
    ASSERT_EQ(VUSKGetChannelsFromMediaSource(media, &channels, &count), S_FALSE);
    ASSERT_EQ(count, 1u);
    const GUID named = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    EXPECT_EQ(channels[0].id, named);
    CoTaskMemFree(channels);

    // The marker sources take the source from the name.
    media->id = OVT_FILE_MODEL_ID;
    EXPECT_EQ(VUSKGetMediaSourceId(media, &mapped), S_OK);
    EXPECT_EQ(mapped, VUSK_SOURCE_IN_NAME);
    media->Release();
}

} // namespace

namespace {

// The properties a master clip file holds.
CKQDictionary ClipProperties(const std::vector<const wchar_t*>& names)
{
    // The dictionary holds the source as GUID text, the time format, the start of 10 and end of
    // 20, and the number of channels. Those properties have numbers as keys, while the channel
    // names have text keys.
    CKQDictionary clip;
    clip.SetProperty(8620, CKQVariant(L"{0DDBA110-0001-0002-0304-05060708090A}", VT_BSTR));
    clip.SetProperty(8010, CKQVariant(static_cast<LONG>(KQTF_SMPTE_PAL_25), VT_I4));
    clip.SetProperty(8008, CKQVariant(10.0));
    clip.SetProperty(8020, CKQVariant(20.0));
    clip.SetProperty(8616, CKQVariant(static_cast<LONG>(names.size()), VT_I4));
    // Names are keyed by their index from 0, so two names are stored as KQClipProp-ChannelData-0
    // and KQClipProp-ChannelData-1.
    for (size_t i = 0; i < names.size(); ++i)
        clip.SetProperty((L"KQClipProp-ChannelData-" + std::to_wstring(i)).c_str(), CKQVariant(names[i], VT_BSTR));
    return clip;
}

TEST(SourceModelChannels, AMasterClipsChannelsComeFromItsProperties)
{
    CKQDictionary clip = ClipProperties({L"Video00", L"AudioST01"});
    tagVUSKChannel* channels = nullptr;
    ULONG count = 0;
    tagKQTIMESPAN span{};
    ASSERT_EQ(VUSKGetChannelsFromMasterClip(nullptr, &clip, &channels, &count, &span), S_OK);
    ASSERT_EQ(count, 2u);
    const GUID source = {0x0DDBA110, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // The dictionary stores no channel type and no label. The type must follow from the name, here
    // audio, and the expected identifier is made with the default label.
    OVT_CHANNEL audio{2, L"AudioST01"};
    tagVUSKChannel expected{};
    ASSERT_EQ(VUSKFromOVT(source, &audio, &expected, VUSK_DEFAULT_UMID_LABEL), S_OK);
    EXPECT_EQ(channels[1].id, expected.id);
    EXPECT_EQ(channels[1].type, KQ_MT_AUDIO);
    EXPECT_EQ(channels[0].type, KQ_MT_IMAGE);
    EXPECT_EQ(span.start.seconds, 10.0);
    EXPECT_EQ(span.stop.seconds, 20.0);
    EXPECT_EQ(span.start.format, KQTF_SMPTE_PAL_25);
    CoTaskMemFree(channels);

    struct Case {
        const char* what;
        std::function<void(CKQDictionary&)> change;
        HRESULT expected;
    };
    // Each change breaks one property of a clip that is otherwise complete. In the last case the
    // first channel is still good, yet no partial list may come back.
    const Case cases[] = {
        {"no source", [](CKQDictionary& c) { c.RemoveProperty(8620); }, static_cast<HRESULT>(0x802B0017u)},
        {"no end", [](CKQDictionary& c) { c.RemoveProperty(8020); }, E_UNEXPECTED},
        {"more channels than it names", [](CKQDictionary& c) { c.SetProperty(8616, CKQVariant(LONG(100000), VT_I4)); },
         E_UNEXPECTED},
        {"a channel of no known kind",
         [](CKQDictionary& c) { c.SetProperty(L"KQClipProp-ChannelData-1", CKQVariant(L"Timecode", VT_BSTR)); },
         static_cast<HRESULT>(0x802B0009u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CKQDictionary broken = ClipProperties({L"Video00", L"AudioST01"});
        c.change(broken);
        // On the first round channels still holds the address freed above and count is still 2.
        // The checks below therefore prove that a refused call resets both.
        EXPECT_EQ(VUSKGetChannelsFromMasterClip(nullptr, &broken, &channels, &count, &span), c.expected);
        EXPECT_EQ(channels, nullptr);
        EXPECT_EQ(count, 0u);
    }
}

} // namespace

namespace {

// A media source with one video and one audio quality object, and data
// sources of HAL files on its channels.
class DataSourceForms : public TableTest {
protected:
    // The four identifiers differ from one another, so a field filled from the wrong one would
    // fail its comparison.
    static constexpr GUID kSource = {0x1D5, 0x10, 0x20, {1, 2, 3, 4, 5, 6, 7, 8}};
    static constexpr GUID kQuality = {0x0F1, 0x11, 0x21, {1, 2, 3, 4, 5, 6, 7, 8}};
    static constexpr GUID kId = {0xD51, 0x12, 0x22, {1, 2, 3, 4, 5, 6, 7, 8}};
    static constexpr GUID kLut = {0x107, 0x13, 0x23, {1, 2, 3, 4, 5, 6, 7, 8}};

    DataSourceForms()
    {
        IDispatch* video = m_video.Properties();
        OvtAddPropertyInt(video, L"On Video HAL Storage", 1);
        OvtAddPropertyDouble(video, L"SizeX", 1.0);
        OvtAddPropertyDouble(video, L"SizeY", 1.0);
        OvtAddPropertyInt(video, L"Width", 64);
        OvtAddPropertyInt(video, L"Height", 36);
        OvtAddPropertyInt(video, L"Compression Type", 0);
        OvtAddPropertyDouble(video, L"Compression Ratio", 1.0);
        OvtAddPropertyDouble(video, L"Samples Per Second", 25);
        OvtAddPropertyInt(video, L"Field Dominance", 1);
        IDispatch* audio = m_audio.Properties();
        OvtAddPropertyInt(audio, L"On Audio HAL Storage", 1);
        OvtAddPropertyDouble(audio, L"Samples Per Second", 48000);
        OvtAddPropertyInt(audio, L"Bits Per Sample", 24);
        m_source.id = kSource;
        // The label bytes run from 0x40 to 0x4F, which gives the source a recognisable label of
        // its own.
        for (int i = 0; i < 16; ++i)
            m_source.label[i] = static_cast<BYTE>(0x40 + i);
        m_source.qualityId = kQuality;
        // Video is the starting choice; a test that wants audio calls UseQuality before it builds
        // its data source.
        UseQuality(KQ_MT_IMAGE);
    }

    void UseQuality(KQMediaType type)
    {
        // The quality object and the span's channel type and name are switched together so that
        // they agree. DataSource leaves the channel as it is, so the choice lasts until the next
        // call of UseQuality.
        m_source.quality = type == KQ_MT_AUDIO ? m_audio.Object() : m_video.Object();
        m_span.channel.type = type == KQ_MT_AUDIO ? 2 : 1;
        std::wcscpy(m_span.channel.name, type == KQ_MT_AUDIO ? L"A1" : L"V1");
    }

    OVT_TCDATASOURCE& DataSource(double start, double duration, ULONG fileFlags)
    {
        // The returned reference is to a member whose pointers lead to m_file, m_span and m_name.
        // A second call therefore rewrites what an earlier reference shows, and a later change to
        // one of these members is seen through it.
        m_file = {};
        m_file.storageType = OVT_DATASTG_HARDWAREFILE;
        m_file.payload = m_name;
        m_file.dataStorageInfo = 3;
        m_file.filePlaneBits = fileFlags;
        m_span.start = start;
        m_span.duration = duration;
        m_span.qualityFactorId = kQuality;
        m_dataSource = {};
        m_dataSource.fileInfoCount = 1;
        m_dataSource.fileInfos = &m_file;
        m_dataSource.spanCount = 1;
        m_dataSource.spans = &m_span;
        return m_dataSource;
    }

    // Takes the output of one conversion and releases the source at the end of its scope. The
    // source starts zeroed, so the release also has defined input when the conversion was refused.
    struct Records {
        tagVUSKChannel channel{};
        tagVUSKDataSource source{};
        tagVUSKQualityDescriptor quality{};
        ~Records() { VUSKReleaseDataSource(source); }
    };

    // Declared before m_source, which holds a pointer to one of these objects. Members are
    // destroyed in reverse order, so the media source goes first.
    QualityObject m_video;
    QualityObject m_audio;
    vusk_test::MediaSourceDouble m_source;
    // Tests rename the file by writing into this buffer, which has room for 15 characters and the
    // terminator.
    wchar_t m_name[16] = L"Clip1.omf";
    OVT_TCDATASOURCE_FILEINFO m_file{};
    OVT_TCCHANNELSPAN m_span{};
    OVT_TCDATASOURCE m_dataSource{};
};

TEST_F(DataSourceForms, AVideoDataSourceTakesItsSamplesPlanesAndQualityFromTheSourceModel)
{
    Records r;
    // Compared with 0x800 alone, as in the static test, the three further flags bring in the
    // alpha, drop-frame and carried planes checked below.
    OVT_TCDATASOURCE& ds = DataSource(2.0, 4.0, 0x800 | 0x1 | 0x400000 | 0x100000);
    ASSERT_EQ(VUSKFromOVT(&m_source, &ds, 7, nullptr, kId, kLut, &r.channel, &r.source, &r.quality), S_OK);
    // The channel is the media source's channel of that name.
    tagVUSKChannel expected{};
    ASSERT_EQ(VUSKFromOVT(kSource, &m_span.channel, &expected, m_source.label), S_OK);
    EXPECT_EQ(r.channel.id, expected.id);
    EXPECT_EQ(r.channel.type, 1u);
    // The quality descriptor is the quality object's, stored for its identifier.
    EXPECT_EQ(r.quality.type, KQ_MT_IMAGE);
    EXPECT_EQ(r.quality.u.video.capturedwidth, 64u);
    // The source carries the identifier the quality manager gave for the descriptor, not kQuality,
    // which is known only to the source model.
    EXPECT_EQ(r.source.qid, Qualities::QidOf(KQ_MT_IMAGE, 25));
    EXPECT_EQ(r.source.id, kId);
    EXPECT_EQ(r.source.rgbLUTid, kLut);
    EXPECT_EQ(r.source.mediastart, 7u);
    // Seconds become samples at the quality's rate of 25: 2.0 gives start 50 and 4.0 gives
    // duration 100.
    EXPECT_EQ(r.source.start, 50);
    EXPECT_EQ(r.source.duration, 100);
    EXPECT_EQ(r.source.planes, VUSK_PLANES_PICTURE | VUSK_PLANES_ALPHA | VUSK_PLANES_DROPFRAME | VUSK_PLANES_CARRIED |
                                   VUSK_PLANES_LEGACY | VUSK_PLANES_DOMINANCE1);
    EXPECT_STREQ(r.source.clipname, L"Clip1.omf");
    EXPECT_EQ(r.source.owner, nullptr);

    // With essence data the owner names it; media starts that do not fit 32 bits are 0.
    const tagVUSKVideoEssenceData essence{KQVC_PAL, 1000, 8, 0, KQFD_Even, kLut};
    // The largest 32-bit value is itself turned into 0, so the highest start that is kept lies
    // below it.
    for (const uint64_t start : {uint64_t{0xFFFFFFFF}, uint64_t{0x100000000}}) {
        Records again;
        // This overload takes the quality identifier directly. It works here because the first
        // conversion has already stored the descriptor.
        ASSERT_EQ(VUSKFromOVT(&m_source, &ds, r.source.qid, kId, start, &essence, kLut, &again.source), S_OK);
        EXPECT_EQ(again.source.mediastart, 0u);
        ASSERT_NE(again.source.owner, nullptr);
        EXPECT_EQ(std::wstring(again.source.owner), L"2:4|1000|8|0|1|" + platform::GuidToString(kLut));
    }
}

TEST_F(DataSourceForms, ADataSourceLongerThanADayIsOneStaticSample)
{
    for (const KQMediaType type : {KQ_MT_IMAGE, KQ_MT_AUDIO}) {
        SCOPED_TRACE(type);
        UseQuality(type);
        Records r;
        // A day is 86400 seconds, so 86400.5 is just over the limit. By rate alone the video start
        // would be 250; here start and duration become 0 and 1 whatever the rate.
        OVT_TCDATASOURCE& ds = DataSource(10.0, 86400.5, 0x800);
        ASSERT_EQ(VUSKFromOVT(&m_source, &ds, 0, nullptr, kId, GUID_NULL, &r.channel, &r.source, &r.quality), S_OK);
        EXPECT_EQ(r.source.start, 0);
        EXPECT_EQ(r.source.duration, 1);
        // Only video is static, and only video has picture planes.
        EXPECT_EQ(r.source.planes, type == KQ_MT_IMAGE ? VUSK_PLANES_PICTURE | VUSK_PLANES_STATIC | VUSK_PLANES_LEGACY |
                                                             VUSK_PLANES_DOMINANCE1
                                                       : VUSK_PLANES_LEGACY);
    }
    // An audio data source counts samples at its own rate.
    Records audio;
    // The last round of the loop left audio selected. At 48000 samples a second, 0.5 seconds give
    // start 24000 and 2.0 seconds give 96000 samples.
    OVT_TCDATASOURCE& ds = DataSource(0.5, 2.0, 0);
    ASSERT_EQ(VUSKFromOVT(&m_source, &ds, 0, nullptr, kId, GUID_NULL, &audio.channel, &audio.source, &audio.quality),
              S_OK);
    EXPECT_EQ(audio.quality.type, KQ_MT_AUDIO);
    EXPECT_EQ(audio.source.start, 24000);
    EXPECT_EQ(audio.source.duration, 96000);
}

TEST_F(DataSourceForms, ForeignOrIncompleteDataSourcesAreRefused)
{
    Records r;
    OVT_TCDATASOURCE& ds = DataSource(0, 1, 0);
    EXPECT_EQ(VUSKFromOVT(nullptr, &ds, 0, nullptr, kId, GUID_NULL, &r.channel, &r.source, &r.quality), E_POINTER);
    // The structural fields are broken one at a time and restored before the next call, so each
    // refusal has a single cause.
    ds.spanCount = 0;
    EXPECT_EQ(VUSKFromOVT(&m_source, &ds, 0, nullptr, kId, GUID_NULL, &r.channel, &r.source, &r.quality), E_POINTER);
    ds.spanCount = 1;
    ds.fileInfoCount = 0;
    EXPECT_EQ(VUSKFromOVT(&m_source, &ds, GUID_NULL, kId, 0, nullptr, GUID_NULL, &r.source), E_POINTER);
    ds.fileInfoCount = 1;
    m_file.storageType = static_cast<OVT_DATASTGTYPE>(1);
    EXPECT_EQ(VUSKFromOVT(&m_source, &ds, 0, nullptr, kId, GUID_NULL, &r.channel, &r.source, &r.quality), E_INVALIDARG);
    m_file.storageType = OVT_DATASTG_HARDWAREFILE;
    // A quality the manager does not know, or of rate 0, gives no data source.
    EXPECT_TRUE(FAILED(VUSKFromOVT(&m_source, &ds, kQuality, kId, 0, nullptr, GUID_NULL, &r.source)));
    EXPECT_EQ(r.source.clipname, nullptr);
    tagVUSKQualityDescriptor still = Qualities::Descriptor(KQ_MT_IMAGE, 0);
    GUID zero{};
    // The descriptor is stored so that the lookup succeeds; the refusal then comes from its rate
    // of 0, with which no sample count can be formed.
    m_qualities->StoreQualityDescriptor(&still, &zero);
    EXPECT_EQ(VUSKFromOVT(&m_source, &ds, zero, kId, 0, nullptr, GUID_NULL, &r.source), E_INVALIDARG);
    // A media source without the data source's quality object.
    m_span.qualityFactorId = kId;
    EXPECT_EQ(VUSKFromOVT(&m_source, &ds, 0, nullptr, kId, GUID_NULL, &r.channel, &r.source, &r.quality), E_INVALIDARG);
    // Writing back into source models does nothing.
    EXPECT_EQ(VUSKToOVT(&r.channel, &r.source, &r.quality, &m_source, &ds, nullptr), S_OK);
}

TEST_F(DataSourceForms, OvtToVuskAddsTheClipInfoOfTheWholeFile)
{
    vusk_test::HalDoubles hal;
    Records r;
    tagVUSKClipInfo info{};
    ULONG storage = 0;
    const wchar_t* name = nullptr;
    OVT_TCDATASOURCE& ds = DataSource(2.0, 4.0, 0x800);
    ASSERT_EQ(OvtToVUSK(&m_source, &ds, GUID_NULL, 0, nullptr, GUID_NULL, &r.channel, &r.source, &r.quality, &info,
                        &storage, &name),
              S_OK);
    EXPECT_EQ(storage, 3u);
    // This compares addresses, not text: the name returned is the file info's own buffer, so it is
    // valid only as long as that buffer.
    EXPECT_EQ(name, m_name);
    // A null identifier is replaced by a new one, which the clip info names.
    EXPECT_NE(r.source.id, GUID_NULL);
    EXPECT_EQ(info.dsrcid, r.source.id);
    // The info covers the file from its beginning, offset 0, while its start of 50 is the position
    // in the source, 2.0 seconds at 25.
    EXPECT_EQ(info.offset, 0);
    EXPECT_EQ(info.start, 50);
    EXPECT_EQ(info.duration, 100);
    EXPECT_EQ(info.sourceid, kSource);
    // The channel name is also lent and not copied, and points into the span.
    EXPECT_EQ(info.channelname, m_span.channel.name);
    EXPECT_EQ(std::memcmp(info.umidlabel, m_source.label, 16), 0);

    // Without the HAL of the channel's media type nothing is made.
    const vusk::HalControls saved = vusk::Hals();
    vusk::Hals().video = [](REFIID, void** out) {
        *out = nullptr;
        return static_cast<HRESULT>(0x80040154u);
    };
    Records none;
    // The factory's error code must come back unchanged, and the source must still have no clip
    // name.
    EXPECT_EQ(OvtToVUSK(&m_source, &ds, kId, 0, nullptr, GUID_NULL, &none.channel, &none.source, &none.quality, &info,
                        &storage, &name),
              static_cast<HRESULT>(0x80040154u));
    vusk::Hals() = saved;
    EXPECT_EQ(none.source.clipname, nullptr);
}

TEST_F(DataSourceForms, AnOpenClipTakesTheClipInfoOfItsWholeFile)
{
    vusk_test::ClipDouble clip;
    OVT_TCDATASOURCE& ds = DataSource(2.0, 4.0, 0x800);
    ASSERT_EQ(VUSKSetClipInfo(&m_source, &ds, &clip, 0, nullptr, kLut, FALSE, TRUE), S_OK);
    EXPECT_EQ(clip.writes, 1);
    ULONG planes = 0;
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0;
    GUID lut{};
    ASSERT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, &clip, &planes, &quality, &infos, &count, &lut), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(infos[0].offset, 0);
    EXPECT_EQ(infos[0].start, 50);
    EXPECT_EQ(infos[0].duration, 100);
    EXPECT_EQ(infos[0].sourceid, kSource);
    // No identifier was passed in, so the data source was given a new one on the way.
    EXPECT_NE(infos[0].dsrcid, GUID_NULL);
    EXPECT_STREQ(infos[0].channelname, L"V1");
    EXPECT_EQ(lut, kLut);
    VUSKReleaseClipInfos(infos, count);

    // An MXF file carries its own; a file elsewhere than on a HAL storage is refused.
    std::wcscpy(m_name, L"Clip1.MXF");
    EXPECT_EQ(VUSKSetClipInfo(&m_source, &ds, &clip, 0, nullptr, kLut, FALSE, TRUE), S_FALSE);
    // The name is still that of an MXF file, yet the answer changes from S_FALSE to an error, so
    // the storage type is judged before the extension.
    m_file.storageType = static_cast<OVT_DATASTGTYPE>(1);
    EXPECT_EQ(VUSKSetClipInfo(&m_source, &ds, &clip, 0, nullptr, kLut, FALSE, TRUE), E_INVALIDARG);
    // Still the one write from the first call, so neither of the last two calls touched the clip.
    EXPECT_EQ(clip.writes, 1);
}

// An open HAL file takes the clip info, with the colour identifier its parser
// keeps as the RGB LUT identifier.
TEST_F(DataSourceForms, AnOpenFileTakesTheClipInfoWithItsParsersColourIdentifier)
{
    vusk_test::HalServer hal;
    const std::wstring path = platform::FromUtf8((m_folder / "Clip1cmp.gen").string());
    const tagKQHwVideoFormat f = tovaline_test::Format1080p10();
    platform::ComPtr<IKQHwFileParser> writer = hal.NewParser();
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->Open(path.c_str(), KQHW_OPEN_CREATE | KQHW_OPEN_VISIBLE, &f, FALSE, FALSE, GUID_NULL, 0, 1, 0.0,
                           -1, FALSE, 0),
              S_OK);
    // The overload for parsers takes no LUT argument. The identifier is set on the open file
    // beforehand and must turn up in the blob.
    ASSERT_EQ(writer->SetLUTId(kLut), S_OK);
    OVT_TCDATASOURCE& ds = DataSource(2.0, 4.0, 0x800);
    // The cast selects the parser overload, which a bare nullptr would not do.
    EXPECT_EQ(VUSKSetClipInfo(&m_source, &ds, static_cast<IKQHwFileParser*>(nullptr), 0, nullptr, FALSE, TRUE),
              E_POINTER);
    ASSERT_EQ(VUSKSetClipInfo(&m_source, &ds, writer.get(), 0, nullptr, FALSE, TRUE), S_OK);
    // The file is closed before a second parser opens the same path, so the blob is read from the
    // file and not from the writer.
    ASSERT_EQ(writer->Close(), S_OK);

    platform::ComPtr<IKQHwFileParser> reader = hal.NewParser();
    ASSERT_EQ(reader->Open(path.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0),
              S_OK);
    BYTE* blob = nullptr;
    DWORD size = 0;
    ASSERT_EQ(reader->GetMetadata(1, &blob, &size), S_OK);
    tagKQHwStorageFormat format{};
    ULONG planes = 0;
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0;
    GUID lut{};
    ASSERT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, &format, blob, size, &planes, &quality, &infos, &count, &lut), S_OK);
    CoTaskMemFree(blob);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(infos[0].start, 50);
    EXPECT_EQ(infos[0].duration, 100);
    EXPECT_EQ(infos[0].sourceid, kSource);
    EXPECT_STREQ(infos[0].channelname, L"V1");
    EXPECT_EQ(lut, kLut);
    VUSKReleaseClipInfos(infos, count);
    reader->Close();

    // An MXF file carries its own and is left alone.
    std::wcscpy(m_name, L"Clip1.MXF");
    // The reader is already closed at this point, and a closed parser refuses metadata, so S_FALSE
    // shows that the name is judged before the parser is asked to write.
    EXPECT_EQ(VUSKSetClipInfo(&m_source, &ds, reader.get(), 0, nullptr, FALSE, TRUE), S_FALSE);
}

// A file that two data sources of a media source share gets one clip info for
// each, end to end, in the clip of its storage.
TEST_F(DataSourceForms, AFileSharedByDataSourcesGetsTheirClipInfosEndToEnd)
{
    vusk_test::HalDoubles hal;
    vusk_test::StoreDouble store;
    vusk_test::ClipDouble clip;
    hal.video.stores.push_back(&store);
    // The store finds clips by file name, so this key must equal the text in m_name.
    store.clips[L"Clip1.omf"] = &clip;
    OVT_TCDATASOURCE first = DataSource(2.0, 4.0, 0x800);
    // The span is copied so that its new duration and name leave the first data source alone. Both
    // data sources keep pointing at m_file, which makes the file a shared one.
    OVT_TCCHANNELSPAN second = m_span;
    second.duration = 2.0;
    const std::wstring named = platform::GuidToString(kId);
    std::wcscpy(second.channel.name, named.c_str());
    OVT_TCDATASOURCE other = first;
    other.spans = &second;
    // The file lists its users by number, and the media source resolves 5 and 9 to the two data
    // sources.
    m_source.dataSources = {{5, &first}, {9, &other}};
    ULONG users[] = {5, 9};
    m_file.dataStorageInfo = 1;
    m_file.userIdCount = 2;
    m_file.userIds = users;
    ASSERT_EQ(VUSKSetClipInfo(&m_source, 0, nullptr, kLut, &m_file), S_OK);

    ULONG planes = 0;
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0;
    GUID lut{};
    ASSERT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, &clip, &planes, &quality, &infos, &count, &lut), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(infos[0].offset, 0);
    EXPECT_EQ(infos[0].duration, 100);
    // The infos lie end to end in the file: the first takes 4.0 × 25 = 100 samples from 0, so the
    // second begins at 100 and takes 2.0 × 25 = 50. Both start at 50 in their source.
    EXPECT_EQ(infos[1].offset, 100);
    EXPECT_EQ(infos[1].start, 50);
    EXPECT_EQ(infos[1].duration, 50);
    EXPECT_STREQ(infos[0].channelname, L"V1");
    // V1 is not a GUID text, so this info names no data source.
    EXPECT_EQ(infos[0].dsrcid, GUID_NULL);
    // A channel named by a GUID text names its data source.
    EXPECT_EQ(infos[1].dsrcid, kId);
    VUSKReleaseClipInfos(infos, count);

    // A data source elsewhere than on a HAL storage leaves the clip as it was.
    const std::vector<BYTE> written = clip.blob;
    OVT_TCDATASOURCE_FILEINFO elsewhere = m_file;
    elsewhere.storageType = static_cast<OVT_DATASTGTYPE>(1);
    // The file info passed to the call stays as it was; only the one the second data source points
    // at has changed. One such user is enough to refuse the whole write.
    other.fileInfos = &elsewhere;
    EXPECT_EQ(VUSKSetClipInfo(&m_source, 0, nullptr, kLut, &m_file), E_UNEXPECTED);
    EXPECT_EQ(clip.blob, written);
    // The file info points at this array, so the change takes effect without further setup. The
    // media source has no data source numbered 77, which gives a different error from the one
    // above.
    users[1] = 77;
    EXPECT_EQ(VUSKSetClipInfo(&m_source, 0, nullptr, kLut, &m_file), E_INVALIDARG);
}

} // namespace
