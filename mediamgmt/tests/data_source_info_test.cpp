/*
 * Turns data sources of two kinds into CDataSourceInfo and CDataSourceFileInfo records and checks
 * what arrives in them. Sources from the media table count in samples and are converted with the
 * rate of a quality descriptor, while those from a media source bring a span with ready values and
 * get a content id from path and client data. The last test follows ownership: Attach takes a raw
 * record over, Get and copying duplicate it, and the release functions and Clear give it back.
 * Reference counts on COM doubles show that each copy holds and drops exactly its own references.
 */
#include <vusk/data_source_info.h>

#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vusk_dsinfo_test {

// The type decides which union member gets the rate: image fills video, every other type fills
// audio. The rest stays zero.
tagVUSKQualityDescriptor Quality(KQMediaType type, double rate)
{
    tagVUSKQualityDescriptor q{};
    q.type = type;
    if (type == KQ_MT_IMAGE)
        q.u.video.samplerate = rate;
    else
        q.u.audio.samplerate = rate;
    return q;
}

struct TableSource {
    // A null clip leaves clipname null; the destructor can still run, since SysFreeString accepts
    // null. source.clipname is the same pointer as name, so the source is valid only as long as
    // this object.
    explicit TableSource(const wchar_t* clip = L"/media/clip.mxf") : name(clip ? SysAllocString(clip) : nullptr)
    {
        source.clipname = name;
        source.start = 48;
        source.duration = 24;
        source.offset = 12;
        source.mediastart = 7;
        source.id = {0x11, 2, 3, {4}};
        // Differs from the id above in its first field, so a mix-up of the two GUIDs would show.
        source.rgbLUTid = {0x22, 2, 3, {4}};
        source.createtime = {5, 6};
    }
    ~TableSource() { SysFreeString(name); }
    BSTR name;
    tagVUSKDataSource source{};
};

TEST(DataSourceRecords, MediaTableSourcesTakeTheirSpanAndFileFlags)
{
    TableSource table;
    CDataSourceInfo info;
    ASSERT_EQ(info.Init(table.source, Quality(KQ_MT_AUDIO, 24)), S_OK);
    // The sample counts are divided by the rate 24: start 48 gives 2.0, offset 12 gives 0.5 and
    // duration 24 gives 1.0. mediastart is not converted and stays 7.
    EXPECT_EQ(info.Record().channelStart, 2.0);
    EXPECT_EQ(info.Record().mediaStart, 0.5);
    EXPECT_EQ(info.Record().length, 1.0);
    EXPECT_EQ(info.Record().contentId, table.source.id);
    EXPECT_EQ(info.Record().lutId, table.source.rgbLUTid);
    EXPECT_EQ(info.Record().mediaStartValue, 7u);
    ASSERT_EQ(info.Files().size(), 1u);
    const QFDATASOURCEFILEINFO& file = info.Files()[0].Record();
    EXPECT_EQ(file.storageType, 4u);
    EXPECT_EQ(file.storageId, 0x7FFFFFFFu);
    // The class follows the quality's type: audio here, video for the still picture further down.
    EXPECT_EQ(file.parserClass, CLSID_QfHwAudioStorage);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(file.payload)), L"/media/clip.mxf");
    EXPECT_EQ(file.fileTime.dwHighDateTime, 6u);

    struct Case {
        KQMediaType type;
        uint32_t planes;
        ULONG flags;
    };
    // The mapping depends on the type as well as on the bits. 0x1, 0x4 and 0x1000000 each give a
    // flag for an image, yet together they give 0 for audio. The last row is an image bit that has
    // no flag.
    const Case cases[] = {
        {KQ_MT_IMAGE, 0x1, 0x3800},          {KQ_MT_IMAGE, 0x4, 0x1},
        {KQ_MT_IMAGE, 0x1000000, 0x200000},  {KQ_MT_IMAGE, 0x8000000, 0x2000000},
        {KQ_MT_IMAGE, 0x10000000, 0x100000}, {KQ_MT_IMAGE, 0x2000000, 0x400000},
        {KQ_MT_AUDIO, 0x4000000, 0x1000000}, {KQ_MT_AUDIO, 0x1 | 0x4 | 0x1000000, 0},
        {KQ_MT_IMAGE, 0x800000, 0},
    };
    for (const Case& c : cases) {
        table.source.planes = c.planes;
        CDataSourceFileInfo one;
        ASSERT_EQ(one.Init(table.source, Quality(c.type, 25)), S_OK);
        EXPECT_EQ(one.Record().flags, c.flags) << std::hex << c.planes;
    }

    // A still picture covers every channel time; without a clip there is no file path.
    table.source.planes = 0x1000000;
    // Init runs again on an info that is already filled, with no Clear in between, and must
    // replace the old record.
    ASSERT_EQ(info.Init(table.source, Quality(KQ_MT_IMAGE, 25)), S_OK);
    const QFDATASOURCEINFO& still = info.Record();
    EXPECT_LE(still.channelStart, -1e30);
    // The end is start plus length, so with a start at or below -1e30 the length has to be at
    // least 2e30 for this to hold.
    EXPECT_GE(still.channelStart + still.length, 1e30);
    EXPECT_EQ(info.Files()[0].Record().parserClass, CLSID_QfHwVideoStorage);
    TableSource bare(nullptr);
    ASSERT_EQ(info.Init(bare.source, Quality(KQ_MT_IMAGE, 25)), S_OK);
    // Without a clip the storage type is 7 and not the 4 of the source with a path, and the
    // payload stays null.
    EXPECT_EQ(info.Files()[0].Record().storageType, 7u);
    EXPECT_EQ(info.Files()[0].Record().payload, nullptr);
}

// A media-source data source with one file of the given path and client data.
struct SourceRecord {
    // The raw pointers set here lead into this object's own members: payload into text, clientData
    // into bytes, fileInfos and spans to file and span. The object therefore has to stay where it
    // was built while source is in use.
    SourceRecord(const wchar_t* path, std::vector<BYTE> client) : text(path), bytes(std::move(client))
    {
        file.storageType = OVT_DATASTG_FILE;
        file.payload = text.data();
        file.dataStorageInfo = 0x80000001; // project-local: the path is kept as it is
        file.parserClass = CLSID_QfNoParser;
        file.filePlaneBits = 0x800000;
        span.editRate = 25;
        span.leadingTime = 1;
        span.start = 10;
        span.suppliedOffset = 0.5;
        span.suppliedLength = 4;
        span.carried[0] = 3;
        source.dataSourceId = 9;
        source.fileInfoCount = 1;
        source.fileInfos = &file;
        source.spanCount = 1;
        source.spans = &span;
        // With no client data the size is 0, and the pointer beside it must not be read.
        source.clientDataSize = static_cast<ULONG>(bytes.size());
        source.clientData = bytes.data();
    }
    std::wstring text;
    std::vector<BYTE> bytes;
    OVT_TCDATASOURCE_FILEINFO file{};
    OVT_TCCHANNELSPAN span{};
    OVT_TCDATASOURCE source{};
};

// Builds everything anew for each call and returns the content id that Init worked out. On the way
// it checks that span values pass through unscaled: start 10 stays 10.0 despite the edit rate of
// 25, unlike the table's sample counts.
GUID ContentOf(const wchar_t* path, std::vector<BYTE> client)
{
    SourceRecord record(path, std::move(client));
    CDataSourceInfo info;
    EXPECT_TRUE(SUCCEEDED(info.Init(record.source)));
    EXPECT_EQ(info.Record().spanValues[0], 3);
    EXPECT_EQ(info.Record().channelStart, 10.0);
    EXPECT_EQ(info.Record().offset, 0.5);
    return info.Record().contentId;
}

TEST(DataSourceRecords, MediaSourceIdentityFollowsPathAndClientData)
{
    const GUID first = ContentOf(L"\\\\server\\media\\a.mov", {1, 2, 3});
    EXPECT_NE(first, GUID_NULL);
    // A second run with equal input has to give the same id; one made at random in each Init would
    // fail here.
    EXPECT_EQ(ContentOf(L"\\\\server\\media\\a.mov", {1, 2, 3}), first);
    EXPECT_NE(ContentOf(L"\\\\server\\media\\a.mov", {1, 2, 4}), first);
    EXPECT_NE(ContentOf(L"\\\\server\\media\\b.mov", {1, 2, 3}), first);

    SourceRecord record(L"/a.mov", {});
    CDataSourceInfo info;
    record.span.suppliedLength = 1;
    // Two complete spans stand behind the count of 2, so it is the number of spans that gets
    // refused.
    OVT_TCCHANNELSPAN two[2] = {record.span, record.span};
    record.source.spans = two;
    record.source.spanCount = 2;
    EXPECT_EQ(info.Init(record.source), E_INVALIDARG);
    // Each field is put back before the next one is spoiled, so every call fails for a single
    // reason.
    record.source.spanCount = 1;
    record.source.fileInfoCount = 0;
    EXPECT_EQ(info.Init(record.source), E_INVALIDARG);
    record.source.fileInfoCount = 1;
    record.file.storageType = 9;
    EXPECT_EQ(info.Init(record.source), E_NOTIMPL);
    EXPECT_FALSE(info.IsInitialized());
    record.file.storageType = OVT_DATASTG_FILE;
    record.file.payload = nullptr;
    EXPECT_EQ(info.Init(record.source), E_INVALIDARG);
    // Clear on an info that holds nothing is an error, not a silent success.
    EXPECT_EQ(info.Clear(), E_UNEXPECTED);
}

// A file of a media source whose translator is an array of two audio entries.
QFDATASOURCEFILEINFO AudioFile(tovaline_test::CountedUnknown& first, tovaline_test::CountedUnknown& second)
{
    QFDATASOURCEFILEINFO info{};
    info.storageType = OVT_DATASTG_FILE;
    const wchar_t path[] = L"/a.wav";
    // Allocated with the COM task allocator because the record is later handed to code that frees
    // it. sizeof includes the terminating null, so the copied path is a complete string.
    info.payload = CoTaskMemAlloc(sizeof path);
    std::memcpy(info.payload, path, sizeof path);
    // Room for a third entry: the one with a null parser closes the array, as no count is stored
    // in the record.
    auto* entries = static_cast<QFAUDIOSTREAMENTRY*>(CoTaskMemAlloc(3 * sizeof(QFAUDIOSTREAMENTRY)));
    entries[0] = {2.0, &first};
    entries[1] = {1.0, &second};
    entries[2] = {0.0, nullptr};
    first.AddRef(); // the entries' own references
    second.AddRef();
    info.translator = entries;
    info.available = TRUE;
    return info;
}

TEST(DataSourceRecords, CopiesOwnTheirEntriesAndReleasesAreSafe)
{
    tovaline_test::CountedUnknown a, b;
    QFDATASOURCEFILEINFO raw = AudioFile(a, b);
    CDataSourceFileInfo file;
    ASSERT_EQ(file.Attach(&raw), S_OK);
    EXPECT_EQ(raw.payload, nullptr); // taken over
    QFDATASOURCEFILEINFO copy{};
    ASSERT_EQ(file.Get(&copy), S_OK);
    EXPECT_NE(copy.translator, file.Record().translator);
    EXPECT_NE(copy.payload, file.Record().payload);
    // One reference is the test's own, one belongs to file's entries and one to the copy's.
    // Releasing the copy brings it back to 2.
    EXPECT_EQ(a.refs, 3u);
    ASSERT_EQ(QfReleaseDataSourceFileInfo(&copy), S_OK);
    EXPECT_EQ(a.refs, 2u);
    EXPECT_EQ(b.refs, 2u);
    const auto* entries = static_cast<const QFAUDIOSTREAMENTRY*>(file.Record().translator);
    // Releasing the copy must leave the original array whole and in order.
    EXPECT_EQ(entries[1].parser, &b);
    EXPECT_EQ(entries[1].key, 1.0);

    // A copy of the whole data source through assignment is independent too.
    CDataSourceInfo info;
    QFDATASOURCEINFO record{};
    record.fileCount = 1;
    record.files = static_cast<QFDATASOURCEFILEINFO*>(CoTaskMemAlloc(sizeof(QFDATASOURCEFILEINFO)));
    // Takes another reference on each double, which brings a to 3: the test's, file's and this
    // record's.
    record.files[0] = AudioFile(a, b);
    ASSERT_EQ(info.Attach(&record), S_OK);
    EXPECT_EQ(record.files, nullptr);
    {
        const CDataSourceInfo second = info;
        // The copied object adds its own reference, 3 to 4, and the record handed out by Get makes
        // it 5.
        EXPECT_EQ(a.refs, 4u);
        QFDATASOURCEINFO handed{};
        ASSERT_EQ(second.Get(&handed), S_OK);
        EXPECT_EQ(a.refs, 5u);
        ASSERT_EQ(QfReleaseDataSourceInfo(&handed), S_OK);
    }
    // Releasing handed took away one reference and the end of the scope another. Clearing info and
    // file then leaves only the test's own.
    EXPECT_EQ(a.refs, 3u);
    ASSERT_EQ(info.Clear(), S_OK);
    ASSERT_EQ(file.Clear(), S_OK);
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);

    // A path-typed record without its path: translators released, then E_UNEXPECTED;
    // a second call releases nothing twice.
    QFDATASOURCEFILEINFO broken = AudioFile(a, b);
    // The test frees the path itself, because the pointer is set to null next and nothing could
    // free it afterwards.
    CoTaskMemFree(broken.payload);
    broken.payload = nullptr;
    tovaline_test::CountedUnknown stream;
    broken.streamTranslator = &stream;
    stream.AddRef();
    EXPECT_EQ(QfReleaseDataSourceFileInfo(&broken), E_UNEXPECTED);
    EXPECT_EQ(broken.translator, nullptr);
    EXPECT_EQ(broken.streamTranslator, nullptr);
    EXPECT_EQ(stream.refs, 1u);
    EXPECT_EQ(QfReleaseDataSourceFileInfo(&broken), E_UNEXPECTED);
    // AudioFile had raised it to 2 and the first release took that one back. A second release of
    // the same entries would have brought it to 0.
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(QfReleaseDataSourceFileInfo(nullptr), E_INVALIDARG);
}

} // namespace vusk_dsinfo_test
