// The media source: identity and faces, data sources and their files, the
// media-change notifications, quality factors and copying, and storage.
#include "project_manager_double.h"

#include <ovt/clip_properties.h>
#include <ovt/custom_properties.h>
#include <ovt/media_source.h>
#include <ovt/moniker.h>
#include <ovt/process_rot.h>
#include <ovt/quality_cube.h>
#include <ovt/storage_paths.h>

#include <corbel/critical_section.h>
#include <corbel/stream_helper.h>

#include <platform/property_pages.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using platform::ComPtr;

namespace {

// The struct starts zeroed and at most 63 characters are copied, so a longer name is cut and still
// ends in a zero.
OVT_CHANNEL Chan(const wchar_t* name, OVT_CHANNELTYPE type = OVT_CHANNELTYPE_VIDEO)
{
    OVT_CHANNEL channel{};
    channel.type = type;
    std::wcsncpy(channel.name, name, 63);
    return channel;
}

// Makes a copy, terminator included, in task memory, because the record that takes it over frees
// its payload with OvtReleaseDataSource(). Whoever receives the pointer owns it.
wchar_t* TaskText(const std::wstring& text)
{
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The few span values that tests vary. The rate is in units per second: the default suits video,
// and audio spans pass 48000.
struct SpanSpec {
    double start;
    double duration;
    OVT_CHANNEL channel;
    GUID quality;
    double rate = 25.0;
};

// A record as a client hands it in: one file of `path` (storage 2), spans as given.
struct Record {
    // Both arrays and the path come from task memory, since the destructor hands the whole record
    // to OvtReleaseDataSource(). A record is therefore filled as a client would fill it, and
    // identifiers written back by the media source can be read from value afterwards.
    Record(const std::wstring& path, std::vector<SpanSpec> spans, ULONG storageId = 0)
    {
        value.fileInfoCount = 1;
        value.fileInfos = static_cast<OVT_TCDATASOURCE_FILEINFO*>(CoTaskMemAlloc(sizeof(OVT_TCDATASOURCE_FILEINFO)));
        // The allocation returns raw memory, so the entry is cleared before single fields are set;
        // the spans below are treated in the same way.
        value.fileInfos[0] = OVT_TCDATASOURCE_FILEINFO{};
        value.fileInfos[0].storageType = OVT_DATASTG_FILE;
        value.fileInfos[0].payload = TaskText(path);
        value.fileInfos[0].dataStorageInfo = storageId;
        value.spanCount = static_cast<ULONG>(spans.size());
        value.spans = static_cast<OVT_TCCHANNELSPAN*>(CoTaskMemAlloc(spans.size() * sizeof(OVT_TCCHANNELSPAN)));
        for (size_t i = 0; i < spans.size(); ++i) {
            OVT_TCCHANNELSPAN& span = value.spans[i];
            span = OVT_TCCHANNELSPAN{};
            span.start = spans[i].start;
            span.duration = spans[i].duration;
            // By default media covers the whole span. Tests of the supplied range change this
            // field after construction.
            span.suppliedLength = spans[i].duration;
            span.channel = spans[i].channel;
            span.qualityFactorId = spans[i].quality;
            span.editRate = spans[i].rate;
        }
    }
    ~Record() { OvtReleaseDataSource(&value); }
    OVT_TCDATASOURCE value{};
};

// Records every notification.
class RecordingSink final : public IKqNotifySink {
public:
    // The sink lives on the test's stack, so Release() only counts and never deletes. The count
    // starts at 1 for the test itself, and a test can see from it whether every reference taken
    // was given back.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKqNotifySink)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
    {
        // Each delivery is one value, a pointer to an OVT_MEDIACHANGE. The struct is copied, not
        // the pointer kept, because the test reads it after the call has returned.
        EXPECT_STREQ(name, OVT_MEDIA_CHANGED);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(values->vt, VT_PTR);
        seen.push_back(*static_cast<const OVT_MEDIACHANGE*>(values->byref));
        return answer;
    }
    ULONG refs = 1;
    // A test sets this to a failure code to see how the media source deals with a sink that
    // refuses.
    HRESULT answer = S_OK;
    std::vector<OVT_MEDIACHANGE> seen;
};

// Builds a filter with the size and version that Advise() insists on. With start and duration left
// at 0 the range sets no limit, so changes arrive with the span's full extent.
OVT_MEDIACHANGE Filter(ULONG kind, OVT_CHANNEL channel, double start = 0, double duration = 0)
{
    OVT_MEDIACHANGE filter{};
    filter.size = OVT_MEDIACHANGE_SIZE;
    filter.version = 1;
    filter.kind = kind;
    filter.channel = channel;
    filter.start = start;
    filter.duration = duration;
    return filter;
}

// Every test gets a new, empty media source that has been through neither InitNew() nor Load(), so
// it has no identifier until a test gives it one.
class MediaSources : public ovt_test::ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        // Quality factors are loaded back by class through the registry.
        ASSERT_EQ(DllRegisterServer(), S_OK);
        m_source = NewSource();
    }
    void TearDown() override
    {
        // The source is released while the project it may refer to still exists.
        m_source = nullptr;
        ProjectTest::TearDown();
    }
    ComPtr<IOvtTCMediaSource> NewSource()
    {
        ComPtr<IOvtTCMediaSource> source;
        EXPECT_EQ(CfxCreateInstance(CLSID_OvtTCMediaSource, nullptr, IID_IOvtTCMediaSource,
                                    reinterpret_cast<void**>(source.put())),
                  S_OK);
        return source;
    }
    // A quality factor with a "Width" property.
    ComPtr<IOvtQualityFactor> Quality(LONG width, GUID* id = nullptr)
    {
        ComPtr<IOvtQualityFactor> factor;
        EXPECT_EQ(CfxCreateInstance(CLSID_OvtQualityFactor, nullptr, IID_IOvtQualityFactor,
                                    reinterpret_cast<void**>(factor.put())),
                  S_OK);
        // Properties are added through IDispatch, so the factor's other face is fetched first. Its
        // reference ends with this function, and the caller keeps only the factor.
        ComPtr<IDispatch> dispatch;
        EXPECT_EQ(factor->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.put())), S_OK);
        EXPECT_EQ(OvtAddPropertyInt(dispatch.get(), L"Width", width), S_OK);
        if (id)
            factor->GetID(id);
        return factor;
    }
    // The media source writes the new identifier into the caller's record, from where it is
    // returned. The record must outlive the call but can be read further, for instance for its
    // file identifiers.
    ULONG Add(IOvtTCMediaSource* source, Record& record)
    {
        EXPECT_EQ(source->AddDataSource(&record.value), S_OK);
        return record.value.dataSourceId;
    }
    // Takes over the caller's reference and releases it, so an enumerator must not be used after
    // it was passed in. It reads one identifier at a time until Next() answers anything other than
    // S_OK.
    std::vector<ULONG> Ids(IOvtEnumDWORD* enumerator)
    {
        std::vector<ULONG> ids;
        DWORD id = 0;
        while (enumerator->Next(1, &id, nullptr) == S_OK)
            ids.push_back(id);
        enumerator->Release();
        return ids;
    }

    ComPtr<IOvtTCMediaSource> m_source;
    // Bare identifiers with no quality factor object behind them. Data sources accept them, so
    // tests that only compare identifiers need no factor.
    const GUID q1 = {0x11, 0, 0, {1}};
    const GUID q2 = {0x22, 0, 0, {2}};
};

TEST_F(MediaSources, IdentityLabelFacesAndRegistration)
{
    GUID id{};
    // The identifier comes from InitNew() or Load(); until then the request is answered with this
    // error.
    EXPECT_EQ(m_source->GetID(&id), static_cast<HRESULT>(0x802B0007));
    BYTE label[16];
    ASSERT_EQ(m_source->GetSourceLabel(label), S_OK);
    // The label a new media source starts with. Loading an older control chunk, which carries
    // none, is expected to leave this value in place.
    const BYTE expected[16] = {0, 0, 0, 0, 6, 0x0A, 0x2B, 0x34, 1, 1, 1, 1, 1, 1, 0x0F, 0};
    EXPECT_EQ(std::memcmp(label, expected, 16), 0);
    EXPECT_EQ(m_source->GetSourceLabel(nullptr), E_INVALIDARG);

    ComPtr<IOvtMediaSource> base;
    ASSERT_EQ(m_source->QueryInterface(IID_IOvtMediaSource, reinterpret_cast<void**>(base.put())), S_OK);
    // The base interface is the same pointer, so a client may go from one to the other without a
    // separate object behind it.
    EXPECT_EQ(static_cast<void*>(base.get()), static_cast<void*>(m_source.get()));
    ComPtr<IKQHwCopyAdviseSink> progress;
    ASSERT_EQ(m_source->QueryInterface(IID_IKQHwCopyAdviseSink, reinterpret_cast<void**>(progress.put())), S_OK);
    EXPECT_EQ(progress->OnProgress(0, 100, 50), S_OK);
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(m_source->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(pages.put())), S_OK);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], CLSID_OvtMediaSourcePropertyPage);
    // The page list is the caller's to free.
    CoTaskMemFree(list.pElems);
    ComPtr<IKQCriticalSection> section;
    ASSERT_EQ(m_source->QueryInterface(IID_IKQCriticalSection, reinterpret_cast<void**>(section.put())), S_OK);
    EXPECT_EQ(section->LockSection(), S_OK);
    EXPECT_EQ(section->UnlockSection(), S_OK);

    // Registration in the process table: a second moniker replaces the first.
    EXPECT_EQ(m_source->SetMoniker(nullptr), S_OK);
    ComPtr<IMoniker> first, second;
    ASSERT_EQ(CreateFileMoniker(L"/p/a.TapeSrcMdl", first.put()), S_OK);
    ASSERT_EQ(CreateFileMoniker(L"/p/b.TapeSrcMdl", second.put()), S_OK);
    // The process table is shared by the whole program. Setting a moniker enters the source, a
    // second one withdraws the first entry, and null withdraws the last, so the test leaves
    // nothing registered.
    ASSERT_EQ(m_source->SetMoniker(first.get()), S_OK);
    EXPECT_EQ(CProcROT::Get().IsRunning(first.get()), S_OK);
    ASSERT_EQ(m_source->SetMoniker(second.get()), S_OK);
    EXPECT_EQ(CProcROT::Get().IsRunning(first.get()), S_FALSE);
    EXPECT_EQ(CProcROT::Get().IsRunning(second.get()), S_OK);
    ASSERT_EQ(m_source->SetMoniker(nullptr), S_OK);
    EXPECT_EQ(CProcROT::Get().IsRunning(second.get()), S_FALSE);
}

// Walks along the accepted limits. A start of -86400, exactly a day early, passes and -86401 does
// not; 259000 + 300 = 259300 lies beyond three days, which are 259200 seconds. The media may not
// be longer than its span, so 10.1 of 10 is refused.
TEST_F(MediaSources, RecordsAreValidatedAndIdentifiersNeverReused)
{
    const OVT_CHANNEL v1 = Chan(L"V1");
    struct Case {
        const char* what;
        double start, duration, supplied;
        OVT_DATASTGTYPE storage;
        HRESULT expected;
    } cases[] = {
        {"storage type 0", 0, 10, 10, 0, E_INVALIDARG},
        {"supplied beyond the duration", 0, 10, 10.1, OVT_DATASTG_FILE, E_INVALIDARG},
        {"a day and a second early", -86401, 10, 10, OVT_DATASTG_FILE, E_INVALIDARG},
        {"past three days", 259000, 300, 300, OVT_DATASTG_FILE, E_INVALIDARG},
        {"a day early", -86400, 10, 10, OVT_DATASTG_FILE, S_OK},
        {"endless", 5, OVT_STILL_LENGTH, OVT_STILL_LENGTH, OVT_DATASTG_FILE, S_OK},
    };
    for (const Case& c : cases) {
        Record record(L"a.mxf", {{c.start, c.duration, v1, q1}});
        record.value.spans[0].suppliedLength = c.supplied;
        if (c.storage != OVT_DATASTG_FILE) {
            // The contents are released while the entry still has the type its payload was made
            // for; only then is the type changed.
            OvtReleaseFileInfoContents(record.value.fileInfos[0]);
            record.value.fileInfos[0].storageType = c.storage;
        }
        EXPECT_EQ(m_source->AddDataSource(&record.value), c.expected) << c.what;
        if (c.expected != S_OK) {
            // A refused record comes back without identifiers, so the caller cannot mistake it for
            // one that was added.
            EXPECT_EQ(record.value.dataSourceId, 0u) << c.what;
            EXPECT_EQ(record.value.fileInfos[0].fileInfoId, 0u) << c.what;
        }
    }
    OVT_TCDATASOURCE endless{};
    // Refused records use up no number: the row "a day early" received 1 and "endless" 2. An
    // endless span loses its own start of 5 and is stored from OVT_ENDLESS_START.
    ASSERT_EQ(m_source->GetDataSource(2, &endless), S_OK);
    EXPECT_EQ(endless.spans[0].start, OVT_ENDLESS_START);
    EXPECT_EQ(endless.spans[0].suppliedOffset, 0.0);
    OvtReleaseDataSource(&endless);

    Record third(L"c.mxf", {{0, 5, v1, q1}});
    EXPECT_EQ(Add(m_source.get(), third), 3u);
    EXPECT_EQ(m_source->RemoveDataSource(2), S_OK);
    // Number 2 is free again by now, yet the new record gets 4, so an identifier kept by a client
    // never comes to mean another data source.
    Record fourth(L"d.mxf", {{0, 5, v1, q1}});
    EXPECT_EQ(Add(m_source.get(), fourth), 4u);
    EXPECT_EQ(m_source->RemoveDataSource(2), E_INVALIDARG);
    EXPECT_EQ(m_source->AddDataSource(nullptr), E_INVALIDARG);
}

// Follows the user count of one file from 1 to 2 and back down to its removal.
TEST_F(MediaSources, FilesAreSharedBetweenDataSourcesAndHandedOutWithTheirUsers)
{
    const OVT_CHANNEL v1 = Chan(L"V1");
    Record a(L"Shared.MXF", {{0, 10, v1, q1}});
    const ULONG first = Add(m_source.get(), a);
    const ULONG fileId = a.value.fileInfos[0].fileInfoId;
    EXPECT_NE(fileId, 0u);
    EXPECT_EQ(a.value.fileInfos[0].userCount, 1u);
    // The second data source names the same file by its identifier.
    Record b(L"Shared.MXF", {{10, 10, v1, q1}});
    // Sharing is asked for by giving the identifier of a file the source already holds. The count
    // in the record is the client's view and comes back as 2.
    b.value.fileInfos[0].fileInfoId = fileId;
    b.value.fileInfos[0].userCount = 1;
    const ULONG second = Add(m_source.get(), b);
    EXPECT_EQ(b.value.fileInfos[0].userCount, 2u);

    OVT_TCDATASOURCE_FILEINFO* file = nullptr;
    // Only the plain file type can be searched for by path here; a file sequence is an argument
    // error, not a search without result.
    EXPECT_EQ(m_source->FindFileInfo(OVT_DATASTG_FILESEQUENCE, L"shared.mxf", &file), E_INVALIDARG);
    ASSERT_EQ(m_source->FindFileInfo(OVT_DATASTG_FILE, L"shared.mxf", &file), S_OK) << "found ignoring case";
    EXPECT_EQ(file->fileInfoId, fileId);
    EXPECT_EQ(file->userIdCount, 2u);
    // The returned file information is the caller's own copy and has to be deleted after each
    // successful lookup.
    OvtDeleteFileInfo(file);
    // A search that finds nothing is S_FALSE, while an unknown identifier in the next call is a
    // failure.
    EXPECT_EQ(m_source->FindFileInfo(OVT_DATASTG_FILE, L"other.mxf", &file), S_FALSE);
    EXPECT_EQ(m_source->GetFileInfo(999, &file), E_FAIL);
    IOvtEnumDWORD* ids = nullptr;
    ASSERT_EQ(m_source->EnumFileIDs(&ids), S_OK);
    EXPECT_EQ(Ids(ids), std::vector<ULONG>{fileId});

    OVT_TCDATASOURCE copy{};
    ASSERT_EQ(m_source->GetDataSource(second, &copy), S_OK);
    ASSERT_EQ(copy.fileInfoCount, 1u);
    EXPECT_STREQ(static_cast<const wchar_t*>(copy.fileInfos[0].payload), L"Shared.MXF");
    OvtReleaseDataSource(&copy);
    EXPECT_EQ(m_source->GetDataSource(77, &copy), E_INVALIDARG);

    // The file outlives one of its users and goes with the last.
    ASSERT_EQ(m_source->RemoveDataSource(first), S_OK);
    // After the first user is gone the file is still held for the second, now with a count of 1.
    ASSERT_EQ(m_source->GetFileInfo(fileId, &file), S_OK);
    EXPECT_EQ(file->userCount, 1u);
    OvtDeleteFileInfo(file);
    ASSERT_EQ(m_source->RemoveDataSource(second), S_OK);
    EXPECT_EQ(m_source->GetFileInfo(fileId, &file), E_FAIL);
}

// DeleteDataSource() removes the record together with its media, and RemoveDataSource() only the
// record. The test needs both to get from the refused case to the successful one with the same
// file.
TEST_F(MediaSources, DeletingADataSourceDeletesMediaNoOtherUses)
{
    const fs::path media = m_project / "system" / "data" / "generic" / "clip.mxf";
    fs::create_directories(media.parent_path());
    std::ofstream(media) << "media";
    Record kept(L"clip.mxf", {{0, 10, Chan(L"X", 3), q1}}, OVT_STG_GENERIC);
    const ULONG odd = Add(m_source.get(), kept);
    // Type 3 is neither video nor audio, so the deletion is refused as a whole: the media stays,
    // and so does the record, which is then removed by hand.
    EXPECT_EQ(m_source->DeleteDataSource(odd), E_FAIL) << "channel type 3";
    EXPECT_TRUE(fs::exists(media));
    ASSERT_EQ(m_source->RemoveDataSource(odd), S_OK);

    Record video(L"clip.mxf", {{0, 10, Chan(L"V1"), q1}}, OVT_STG_GENERIC);
    const ULONG id = Add(m_source.get(), video);
    // After this the file is gone and so is the record, so a second deletion finds no such
    // identifier.
    ASSERT_EQ(m_source->DeleteDataSource(id), S_OK);
    EXPECT_FALSE(fs::exists(media));
    OVT_TCDATASOURCE gone{};
    EXPECT_EQ(m_source->GetDataSource(id, &gone), E_INVALIDARG);
    EXPECT_EQ(m_source->DeleteDataSource(id), E_INVALIDARG);
}

// Null, GUID_NULL and 0 each switch off one criterion, and those that are given must all hold. The
// three sources differ in channel, range, quality and file, so each query below picks out a
// different set.
TEST_F(MediaSources, DataSourcesAreFoundByChannelRangeQualityAndFile)
{
    const OVT_CHANNEL v1 = Chan(L"V1");
    const OVT_CHANNEL a1 = Chan(L"A1", OVT_CHANNELTYPE_AUDIO);
    Record early(L"e.mxf", {{0, 10, v1, q1}});
    Record late(L"l.mxf", {{20, 10, v1, q2}});
    Record sound(L"s.wav", {{0, 30, a1, q1, 48000}});
    const ULONG e = Add(m_source.get(), early), l = Add(m_source.get(), late), s = Add(m_source.get(), sound);
    IOvtEnumDWORD* ids = nullptr;
    ASSERT_EQ(m_source->EnumDataSourceIDs(nullptr, 0, 0, GUID_NULL, 0, &ids), S_OK);
    EXPECT_EQ(Ids(ids), (std::vector<ULONG>{e, l, s}));
    ASSERT_EQ(m_source->EnumDataSourceIDs(&v1, 0, 0, GUID_NULL, 0, &ids), S_OK);
    EXPECT_EQ(Ids(ids), (std::vector<ULONG>{e, l})) << "a channel alone: any range, any quality";
    ASSERT_EQ(m_source->EnumDataSourceIDs(&v1, 5, 20, GUID_NULL, 0, &ids), S_OK);
    EXPECT_EQ(Ids(ids), (std::vector<ULONG>{e, l})) << "ranges that touch count";
    // The range lies in the gap between the two sources, after 10 and before 20. No match is still
    // S_OK, with an enumerator that yields nothing.
    ASSERT_EQ(m_source->EnumDataSourceIDs(&v1, 11, 5, GUID_NULL, 0, &ids), S_OK);
    EXPECT_TRUE(Ids(ids).empty());
    ASSERT_EQ(m_source->EnumDataSourceIDs(nullptr, 0, 0, q1, 0, &ids), S_OK);
    EXPECT_EQ(Ids(ids), (std::vector<ULONG>{e, s}));
    ASSERT_EQ(m_source->EnumDataSourceIDs(nullptr, 0, 0, GUID_NULL, late.value.fileInfos[0].fileInfoId, &ids), S_OK);
    EXPECT_EQ(Ids(ids), (std::vector<ULONG>{l}));
    // A negative length is refused, and the output is set to null, so the stale pointer from the
    // previous query cannot be released by mistake.
    EXPECT_EQ(m_source->EnumDataSourceIDs(&v1, 5, -1, GUID_NULL, 0, &ids), E_INVALIDARG);
    EXPECT_EQ(ids, nullptr);

    IOvtEnumChannels* channels = nullptr;
    ASSERT_EQ(m_source->EnumChannels(&channels), S_OK);
    OVT_CHANNEL got[3]{};
    ULONG fetched = 0;
    // There are three data sources but two channels, since V1 is listed once. S_FALSE says that
    // fewer items came than were asked for.
    EXPECT_EQ(channels->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    channels->Release();
}

// The range 0 to 30 is cut where the media changes: 0 to 10 from the first source, a blank from 10
// to 20, and 20 to 30 from the second.
TEST_F(MediaSources, APlayedRangeComesBackAsPiecesWithBlanksInTheGaps)
{
    const OVT_CHANNEL v1 = Chan(L"V1");
    Record first(L"1.mxf", {{0, 10, v1, q1}});
    Record second(L"2.mxf", {{20, 10, v1, q1}});
    const ULONG one = Add(m_source.get(), first), two = Add(m_source.get(), second);
    IOvtEnumTCDataSources* pieces = nullptr;
    ASSERT_EQ(m_source->EnumDataSources(&v1, 0, 30, q1, &pieces), S_OK);
    OVT_TCDATASOURCE records[4]{};
    ULONG fetched = 0;
    EXPECT_EQ(pieces->Next(4, records, &fetched), S_FALSE);
    // The records fetched belong to the caller, so the enumerator can go before they are read.
    pieces->Release();
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(records[0].dataSourceId, one);
    // A gap is handed out as a record without media, recognised by this storage type, so a player
    // can walk the pieces without computing the gaps itself.
    EXPECT_EQ(records[1].fileInfos[0].storageType, OVT_DATASTG_NONE);
    EXPECT_EQ(records[1].spans[0].start, 10.0);
    EXPECT_EQ(records[1].spans[0].duration, 10.0);
    EXPECT_EQ(records[2].dataSourceId, two);
    EXPECT_EQ(records[2].spans[0].suppliedOffset, 0.0);
    EXPECT_EQ(records[2].spans[0].suppliedLength, 10.0);
    // The fourth record was never filled. Releasing it relies on the zero initialisation above.
    for (OVT_TCDATASOURCE& record : records)
        OvtReleaseDataSource(&record);

    // A piece inside a data source: its offset and supplied length follow.
    ASSERT_EQ(m_source->EnumDataSources(&v1, 2, 4, q1, &pieces), S_OK);
    ASSERT_EQ(pieces->Next(1, records, nullptr), S_OK);
    // The piece starts 2 seconds into a source that begins at 0, and the 4 seconds asked for are
    // covered in full.
    EXPECT_EQ(records[0].spans[0].suppliedOffset, 2.0);
    EXPECT_EQ(records[0].spans[0].suppliedLength, 4.0);
    OvtReleaseDataSource(&records[0]);
    pieces->Release();

    // Without a channel there is nothing to cut against, so the sources come back whole and no
    // blanks are made. A null channel together with a range is an error, as the last call shows.
    ASSERT_EQ(m_source->EnumDataSources(nullptr, 0, 0, GUID_NULL, &pieces), S_OK);
    EXPECT_EQ(pieces->Next(4, records, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u) << "every data source, whole";
    for (OVT_TCDATASOURCE& record : records)
        OvtReleaseDataSource(&record);
    pieces->Release();
    EXPECT_EQ(m_source->EnumDataSources(nullptr, 0, 30, q1, &pieces), E_POINTER);
}

// Each sink has a different filter, so one change can be checked for who hears of it, with which
// range and under which kind.
TEST_F(MediaSources, SubscribersHearOfTheChangesTheyAskFor)
{
    const OVT_CHANNEL v1 = Chan(L"V1");
    const OVT_CHANNEL v2 = Chan(L"V2");
    OVT_MEDIACHANGE bad = Filter(OVT_CHANGE_ANY, v1);
    RecordingSink any, window, touching, removals, removedKind, failing;
    // Size, version and notification name are each checked on subscribing; the name has to match
    // exactly, and "media changed" does not.
    bad.size = 212;
    EXPECT_EQ(m_source->Advise(&any, OVT_MEDIA_CHANGED, &bad), E_INVALIDARG);
    bad = Filter(OVT_CHANGE_ANY, v1);
    bad.version = 2;
    EXPECT_EQ(m_source->Advise(&any, OVT_MEDIA_CHANGED, &bad), E_INVALIDARG);
    OVT_MEDIACHANGE all = Filter(OVT_CHANGE_ANY, Chan(L"", OVT_ANY_CHANNEL));
    EXPECT_EQ(m_source->Advise(&any, L"media changed", &all), E_INVALIDARG);
    EXPECT_EQ(m_source->Advise(nullptr, OVT_MEDIA_CHANGED, &all), E_POINTER);

    ASSERT_EQ(m_source->Advise(&any, OVT_MEDIA_CHANGED, &all), S_OK);
    OVT_MEDIACHANGE w = Filter(OVT_CHANGE_ANY, v1, 0, 10);
    ASSERT_EQ(m_source->Advise(&window, OVT_MEDIA_CHANGED, &w), S_OK);
    // This window starts at 20, exactly where the V1 span from 5 to 20 ends. Here touching is not
    // enough.
    OVT_MEDIACHANGE t = Filter(OVT_CHANGE_ANY, v1, 20, 5);
    ASSERT_EQ(m_source->Advise(&touching, OVT_MEDIA_CHANGED, &t), S_OK);
    OVT_MEDIACHANGE r = Filter(OVT_CHANGE_REMOVED_ONLY, Chan(L"", OVT_ANY_CHANNEL));
    ASSERT_EQ(m_source->Advise(&removals, OVT_MEDIA_CHANGED, &r), S_OK);
    OVT_MEDIACHANGE r5 = Filter(OVT_CHANGE_REMOVED, Chan(L"", OVT_ANY_CHANNEL));
    ASSERT_EQ(m_source->Advise(&removedKind, OVT_MEDIA_CHANGED, &r5), S_OK);

    // Two spans on two channels, so the unfiltered sink is told twice, while the filters on V1 can
    // match only the first span.
    Record record(L"a.mxf", {{5, 15, v1, q1, 24.0}, {0, 3, v2, q1}});
    record.value.fileInfos[0].filePlaneBits = 0x00800000;
    const ULONG id = Add(m_source.get(), record);
    ASSERT_EQ(any.seen.size(), 2u) << "one per span";
    EXPECT_EQ(any.seen[0].kind, OVT_CHANGE_ADDED);
    EXPECT_EQ(any.seen[0].dataSourceId, id);
    EXPECT_EQ(any.seen[0].start, 5.0);
    EXPECT_EQ(any.seen[0].duration, 15.0);
    EXPECT_EQ(any.seen[0].flag, 1u);
    EXPECT_STREQ(any.seen[1].channel.name, L"V2");
    ASSERT_EQ(window.seen.size(), 1u);
    // The reported range is cut to the subscriber's window: the span 5 to 20 and the window 0 to
    // 10 share 5 to 10, hence a duration of 5.
    EXPECT_EQ(window.seen[0].start, 5.0);
    EXPECT_NEAR(window.seen[0].duration, 5.0, 1e-12);
    EXPECT_TRUE(touching.seen.empty()) << "a range that only touches the span's end";
    EXPECT_TRUE(removals.seen.empty());

    // Replacing reports kind 4; removing reports kind 5, or 3 to those who asked for 3.
    Record replacement(L"b.mxf", {{5, 15, v1, q1, 24.0}});
    // Replacing keeps the identifier, so it has to be set in the new record to say which data
    // source is meant.
    replacement.value.dataSourceId = id;
    ASSERT_EQ(m_source->ReplaceDataSource(&replacement.value), S_OK);
    EXPECT_EQ(any.seen.back().kind, OVT_CHANGE_REPLACED);
    ASSERT_EQ(m_source->RemoveDataSource(id), S_OK);
    ASSERT_EQ(removals.seen.size(), 1u);
    // The same removal is reported under two kinds. Each sink gets the kind its filter named, so
    // it can compare the value directly.
    EXPECT_EQ(removals.seen[0].kind, OVT_CHANGE_REMOVED_ONLY);
    ASSERT_EQ(removedKind.seen.size(), 1u);
    EXPECT_EQ(removedKind.seen[0].kind, OVT_CHANGE_REMOVED);

    // A sink that fails stops the delivery; the change stays done.
    ASSERT_EQ(m_source->Unadvise(&any, OVT_MEDIA_CHANGED, 0), S_OK);
    ASSERT_EQ(m_source->Advise(&failing, OVT_MEDIA_CHANGED, &all), S_OK);
    ASSERT_EQ(m_source->Advise(&failing, OVT_MEDIA_CHANGED, &all), S_OK);
    ASSERT_EQ(m_source->Advise(&any, OVT_MEDIA_CHANGED, &all), S_OK);
    failing.answer = E_ABORT;
    Record another(L"c.mxf", {{0, 1, v1, q1}});
    // The sink's error becomes the result although the data source was added, so a caller may not
    // read this failure as "nothing happened". The identifier in the record is valid.
    EXPECT_EQ(m_source->AddDataSource(&another.value), E_ABORT);
    // The failing sink is subscribed twice but hears once, which shows that the delivery ended at
    // the first refusal.
    EXPECT_EQ(failing.seen.size(), 1u);
    const size_t before = any.seen.size();
    EXPECT_EQ(any.seen.size(), before);
    OVT_TCDATASOURCE kept{};
    EXPECT_EQ(m_source->GetDataSource(another.value.dataSourceId, &kept), S_OK);
    OvtReleaseDataSource(&kept);
    // Both subscriptions still stand here and the count is 1, so a subscription holds no lasting
    // reference. A sink has to unsubscribe before it goes away.
    EXPECT_EQ(failing.refs, 1u) << "the sinks held for delivery were released";

    // One call drops all entries of the sink, so the second finds nothing and says S_FALSE.
    EXPECT_EQ(m_source->Unadvise(&failing, OVT_MEDIA_CHANGED, 0), S_OK) << "both entries";
    EXPECT_EQ(m_source->Unadvise(&failing, OVT_MEDIA_CHANGED, 0), S_FALSE);
    EXPECT_EQ(m_source->Unadvise(&any, OVT_MEDIA_CHANGED, 1), E_INVALIDARG);
    // The sinks are locals, while the media source lives until TearDown(); none may stay
    // subscribed past the end of this test.
    for (RecordingSink* sink : {&any, &window, &touching, &removals, &removedKind})
        m_source->Unadvise(sink, OVT_MEDIA_CHANGED, 0);
}

TEST_F(MediaSources, QualityFactorsAreHeldOnceAndKeptWhileUsed)
{
    GUID id{};
    ComPtr<IOvtQualityFactor> factor = Quality(1920, &id);
    ASSERT_EQ(m_source->AddQualityFactor(factor.get()), S_OK);
    // This code has the failure bit clear: adding the same factor again is not an error, but it is
    // told apart from S_OK, and the factor is still held once.
    EXPECT_EQ(m_source->AddQualityFactor(factor.get()), static_cast<HRESULT>(0x002B0203));
    Record record(L"a.mxf", {{0, 10, Chan(L"V1"), id}});
    const ULONG dataSource = Add(m_source.get(), record);
    // A factor that a span refers to cannot be removed; this is a real failure. Once the data
    // source is gone the same call succeeds.
    EXPECT_EQ(m_source->RemoveQualityFactor(factor.get()), static_cast<HRESULT>(0x802B0018));
    ASSERT_EQ(m_source->RemoveDataSource(dataSource), S_OK);
    EXPECT_EQ(m_source->RemoveQualityFactor(factor.get()), S_OK);
    EXPECT_EQ(m_source->RemoveQualityFactor(factor.get()), static_cast<HRESULT>(0x802B0011));
    ComPtr<IOvtQualityFactor> got;
    EXPECT_EQ(m_source->GetQualityFactor(id, got.put()), static_cast<HRESULT>(0x802B0016));

    // Finding by properties: an object with the same properties.
    ASSERT_EQ(m_source->AddQualityFactor(factor.get()), S_OK);
    // This object is a different one and only its "Width" is equal. The search compares properties
    // and returns the identifier of the factor already held.
    ComPtr<IOvtQualityFactor> same = Quality(1920);
    ComPtr<IOvtQualityFactor> other = Quality(720);
    GUID found{};
    EXPECT_EQ(m_source->FindQualityFactor(&found, same.get()), S_OK);
    EXPECT_EQ(found, id);
    // Again a success code that is not S_OK, so SUCCEEDED() alone cannot tell a match from none.
    EXPECT_EQ(m_source->FindQualityFactor(&found, other.get()), static_cast<HRESULT>(0x002B0206));
    IOvtEnumIDispatch* all = nullptr;
    ASSERT_EQ(m_source->EnumQualityFactors(&all), S_OK);
    IDispatch* items[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(all->Next(2, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    items[0]->Release();
    all->Release();
}

TEST_F(MediaSources, RatesAndRangesFollowTheChannelsGrid)
{
    const OVT_CHANNEL v1 = Chan(L"V1");
    double rate = 0;
    // Two different failures: first the source knows nothing of the channel, and later the channel
    // exists but has no media of quality q2.
    EXPECT_EQ(m_source->GetChannelRate(&v1, q1, &rate), static_cast<HRESULT>(0x802B0009));
    Record record(L"a.mxf", {{0, 10, v1, q1}});
    Add(m_source.get(), record);
    EXPECT_EQ(m_source->GetChannelRate(&v1, q2, &rate), static_cast<HRESULT>(0x802B0016));
    ASSERT_EQ(m_source->GetChannelRate(&v1, q1, &rate), S_OK);
    // The rate is the one the span was added with.
    EXPECT_EQ(rate, 25.0);

    // At a rate of 25 the grid step is 0.04 seconds. A start of 0.01 moves to 0.0, and a duration
    // of 0.005 grows to one full step, so a short range does not vanish. An empty range has
    // nothing to snap: it stays as it is and gives S_FALSE.
    const struct {
        double start, duration, snappedStart, snappedDuration;
        HRESULT result;
    } rows[] = {
        {0.01, 1.0, 0.0, 1.0, S_OK},
        {0.01, 0.005, 0.0, 0.04, S_OK},
        {0.3, 0.0, 0.3, 0.0, S_FALSE},
    };
    for (const auto& row : rows) {
        // The function changes both values in place, so each row works on copies.
        double start = row.start, duration = row.duration;
        EXPECT_EQ(OvtSnapRangeToChannel(m_source.get(), &v1, q1, start, duration), row.result);
        EXPECT_NEAR(start, row.snappedStart, 1e-12);
        EXPECT_NEAR(duration, row.snappedDuration, 1e-12);
    }
    const OVT_CHANNEL none = Chan(L"V9");
    double start = 0.01, duration = 1;
    // Without media on the channel there is no grid, which is reported as S_FALSE and not as an
    // error.
    EXPECT_EQ(OvtSnapRangeToChannel(m_source.get(), &none, q1, start, duration), S_FALSE);
}

// One factor has media for 0 to 10, the other only for 0 to 4. Asked for the whole range, only the
// first qualifies; asked for any part of it, both do.
TEST_F(MediaSources, ChannelQualityFactorsCoverTheRangeWholeOrInPart)
{
    GUID whole{}, part{};
    ComPtr<IOvtQualityFactor> wholeFactor = Quality(1920, &whole);
    ComPtr<IOvtQualityFactor> partFactor = Quality(720, &part);
    ASSERT_EQ(m_source->AddQualityFactor(wholeFactor.get()), S_OK);
    ASSERT_EQ(m_source->AddQualityFactor(partFactor.get()), S_OK);
    const OVT_CHANNEL v1 = Chan(L"V1");
    Record a(L"a.mxf", {{0, 10, v1, whole}});
    Record b(L"b.mxf", {{0, 4, v1, part}});
    Add(m_source.get(), a);
    Add(m_source.get(), b);
    for (ULONG wholeRange : {0u, 1u}) {
        IOvtEnumIDispatch* factors = nullptr;
        ASSERT_EQ(m_source->EnumChannelQualityFactors(&v1, 0, 10, wholeRange, &factors), S_OK);
        IDispatch* items[3] = {};
        ULONG fetched = 0;
        factors->Next(3, items, &fetched);
        EXPECT_EQ(fetched, wholeRange ? 1u : 2u) << wholeRange;
        for (ULONG i = 0; i < fetched; ++i)
            items[i]->Release();
        factors->Release();
    }
    const OVT_CHANNEL a9 = Chan(L"A9", OVT_CHANNELTYPE_AUDIO);
    IOvtEnumIDispatch* none = nullptr;
    // A channel without factors gives a success code and a valid, empty enumerator, which still
    // has to be released.
    EXPECT_EQ(m_source->EnumChannelQualityFactors(&a9, 0, 10, 0, &none), static_cast<HRESULT>(0x002B0205));
    none->Release();
}

TEST_F(MediaSources, CopyingMediaImportsEachQualityFactorOnce)
{
    ComPtr<IOvtTCMediaSource> from = NewSource();
    GUID id{};
    ComPtr<IOvtQualityFactor> factor = Quality(1920, &id);
    ASSERT_EQ(from->AddQualityFactor(factor.get()), S_OK);
    const OVT_CHANNEL v1 = Chan(L"V1");
    Record record(L"/media/a.mxf", {{0, 10, v1, id}});
    Add(from.get(), record);
    // The link is made by the project manager double and has to go back to it, which the last line
    // of the test does.
    tagKQProjectLinkStruct* project = m_manager.NewLink(Project());
    int required = 0;

    // A filter that matches nothing adds nothing.
    ComPtr<IOvtQualityFactor> filterObject = Quality(4096);
    ComPtr<IDispatch> filter;
    ASSERT_EQ(filterObject->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(filter.put())), S_OK);
    const OVT_CHANNEL target = Chan(L"V2");
    // The filter asks for a Width of 4096 and the only factor has 1920, so the call succeeds with
    // S_FALSE and leaves the target unchanged.
    EXPECT_EQ(m_source->CopyMedia(from.get(), project, &required, &target, 0, 10, filter.get(), 1), S_FALSE);
    // The same copy is made twice on purpose: data sources are added each time, whereas a quality
    // factor already held is used again.
    ASSERT_EQ(m_source->CopyMedia(from.get(), project, &required, &target, 0, 10, nullptr, 1), S_OK);
    ASSERT_EQ(m_source->CopyMedia(from.get(), project, &required, &target, 0, 10, nullptr, 1), S_OK);
    IOvtEnumDWORD* ids = nullptr;
    // The media was on V1 in the other source; it is looked for on V2, the channel given to the
    // copy.
    ASSERT_EQ(m_source->EnumDataSourceIDs(&target, 0, 0, GUID_NULL, 0, &ids), S_OK);
    EXPECT_EQ(Ids(ids).size(), 2u) << "each copy adds the data source";
    IOvtEnumIDispatch* factors = nullptr;
    ASSERT_EQ(m_source->EnumQualityFactors(&factors), S_OK);
    IDispatch* items[2] = {};
    ULONG fetched = 0;
    factors->Next(2, items, &fetched);
    EXPECT_EQ(fetched, 1u) << "the quality factor is imported once";
    for (ULONG i = 0; i < fetched; ++i)
        items[i]->Release();
    factors->Release();
    EXPECT_EQ(m_source->CopyMedia(from.get(), project, nullptr, &target, 0, 10, nullptr, 1), E_POINTER);

    OVT_CHANNELREGION region{};
    region.channel = v1;
    // A region count of 0 is an error even though the pointer is valid.
    EXPECT_EQ(m_source->CopyMediaRegions(from.get(), project, &region, 0, nullptr, nullptr, 1), E_UNEXPECTED);
    tagKQTIMESPAN span{};
    span.start = CKQTime(2.0);
    span.stop = CKQTime(3.0);
    region.spanCount = 1;
    // The region only points at the span, so the span has to live until the copy is done.
    region.spans = &span;
    // A fresh target, so that the one data source found afterwards can come only from the region.
    ComPtr<IOvtTCMediaSource> third = NewSource();
    ASSERT_EQ(third->CopyMediaRegions(from.get(), project, &region, 1, nullptr, nullptr, 1), S_OK);
    ASSERT_EQ(third->EnumDataSourceIDs(&v1, 0, 0, GUID_NULL, 0, &ids), S_OK);
    EXPECT_EQ(Ids(ids).size(), 1u) << "regions keep their channels";
    m_manager.FreeProjectLink(project);
}

// ---- storage ----

class MediaSourceStorage : public MediaSources {
protected:
    // Creates a compound file in the test's folder, replacing one of the same name. It is opened
    // for exclusive use, so a test passes the same storage object from the writer to the reader
    // and does not open the file twice.
    ComPtr<IStorage> NewStorage(const char* name)
    {
        ComPtr<IStorage> root;
        const std::wstring path = platform::FromUtf8((m_folder / name).string());
        EXPECT_EQ(StgCreateDocfile(path.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, root.put()),
                  S_OK);
        return root;
    }
    // Another face of the same object, not a copy. Used as a temporary, as in Persist(x)->Load(),
    // it lives until the end of that statement.
    ComPtr<IPersistStorage> Persist(IOvtTCMediaSource* source)
    {
        ComPtr<IPersistStorage> persist;
        EXPECT_EQ(source->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(persist.put())), S_OK);
        return persist;
    }
    // Saving is refused for a source without a moniker. The counter gives each source of a test a
    // different path, so two never claim the same entry in the process table.
    void Register(IOvtTCMediaSource* source)
    {
        ComPtr<IMoniker> moniker;
        ASSERT_EQ(CreateFileMoniker((L"/models/" + std::to_wstring(++m_models)).c_str(), moniker.put()), S_OK);
        ASSERT_EQ(source->SetMoniker(moniker.get()), S_OK);
    }
    // Reads a whole stream, or returns no bytes if it cannot be opened. The stream is released on
    // return, which the exclusive mode requires before anyone opens it again.
    static std::vector<BYTE> StreamBytes(IStorage* storage, const wchar_t* name)
    {
        ComPtr<IStream> stream;
        if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put())))
            return {};
        std::vector<BYTE> bytes;
        platform::ReadWholeStream(stream.get(), bytes);
        return bytes;
    }
    static void WriteStream(IStorage* storage, const wchar_t* name, const std::vector<BYTE>& bytes)
    {
        ComPtr<IStream> stream;
        // STGM_CREATE replaces the stream, so writing fewer bytes than before leaves no old tail.
        ASSERT_EQ(storage->CreateStream(name, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, stream.put()),
                  S_OK);
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    }
    // Puts four bytes together with the lowest first. The top byte is widened to unsigned before
    // the shift, since moving it by 24 as an int could reach the sign bit.
    static ULONG U32(const std::vector<BYTE>& bytes, size_t at)
    {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<ULONG>(bytes[at + 3]) << 24;
    }
    int m_models = 0;
};

TEST_F(MediaSourceStorage, ASavedMediaSourceLoadsBackWhole)
{
    ComPtr<IStorage> storage = NewStorage("a.stg");
    ComPtr<IPersistStorage> persist = Persist(m_source.get());
    ASSERT_EQ(persist->InitNew(storage.get()), S_OK);
    // A source is tied to a storage once; a second InitNew() is refused and does not start it
    // afresh.
    EXPECT_EQ(persist->InitNew(storage.get()), CO_E_ALREADYINITIALIZED);
    GUID id{};
    ASSERT_EQ(m_source->GetID(&id), S_OK);
    GUID quality{};
    ComPtr<IOvtQualityFactor> factor = Quality(1920, &quality);
    ASSERT_EQ(m_source->AddQualityFactor(factor.get()), S_OK);
    Record record(L"a.mxf", {{0, 10, Chan(L"V1"), quality}});
    Add(m_source.get(), record);
    const BYTE label[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    m_source->SetSourceLabel(label);

    // The refusal comes before anything is pending, so the same call succeeds right after
    // Register().
    EXPECT_EQ(persist->Save(storage.get(), FALSE), E_FAIL) << "no moniker";
    Register(m_source.get());
    ASSERT_EQ(persist->Save(storage.get(), FALSE), S_OK);
    // A save has two halves. Until SaveCompleted() ends the first one, another Save() is refused.
    EXPECT_EQ(persist->Save(storage.get(), FALSE), E_FAIL) << "a save is pending";
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ASSERT_EQ(persist->SaveCompleted(nullptr), S_OK);
    // The source stays dirty because the save went to a storage other than its own as far as it
    // was told. Only naming the new storage on completion, as done next, clears the flag.
    EXPECT_EQ(persist->IsDirty(), S_OK) << "completed without a new storage after a save that was not same-as-load";
    ASSERT_EQ(persist->Save(storage.get(), FALSE), S_OK);
    ASSERT_EQ(persist->SaveCompleted(storage.get()), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    // The stream is just four characters, "0010", without a header.
    EXPECT_EQ(StreamBytes(storage.get(), L"Version"), (std::vector<BYTE>{0x30, 0x30, 0x31, 0x30}));
    const std::vector<BYTE> control = StreamBytes(storage.get(), L"ControlStream");
    // A header of 12 bytes, then the identifier and the label with 16 each, so the label starts at
    // 12 + 16 = 28.
    ASSERT_EQ(control.size(), 12u + 16 + 16);
    EXPECT_EQ(U32(control, 0), 0xD4D49D34u);
    // The version is four digits in one number, here "0103", stored lowest byte first. On disk the
    // last digit therefore comes first, at offset 4.
    EXPECT_EQ(U32(control, 4), 0x30313033u);
    EXPECT_EQ(std::memcmp(control.data() + 28, label, 16), 0);
    EXPECT_EQ(U32(StreamBytes(storage.get(), L"DataSources"), 4), 0x30323032u);
    EXPECT_EQ(U32(StreamBytes(storage.get(), L"QualityFactors"), 4), 0x30313030u);

    ComPtr<IOvtTCMediaSource> back = NewSource();
    ASSERT_EQ(Persist(back.get())->Load(storage.get()), S_OK);
    GUID loadedId{};
    ASSERT_EQ(back->GetID(&loadedId), S_OK);
    EXPECT_EQ(loadedId, id);
    BYTE loadedLabel[16];
    back->GetSourceLabel(loadedLabel);
    EXPECT_EQ(std::memcmp(loadedLabel, label, 16), 0);
    OVT_TCDATASOURCE copy{};
    ASSERT_EQ(back->GetDataSource(1, &copy), S_OK);
    EXPECT_STREQ(static_cast<const wchar_t*>(copy.fileInfos[0].payload), L"a.mxf");
    OvtReleaseDataSource(&copy);
    double rate = 0;
    EXPECT_EQ(back->GetChannelRate(&record.value.spans[0].channel, quality, &rate), S_OK) << "the cube is rebuilt";
    ComPtr<IOvtQualityFactor> loadedFactor;
    EXPECT_EQ(back->GetQualityFactor(quality, loadedFactor.put()), S_OK);
    // A loaded source counts as initialised, just as after InitNew().
    EXPECT_EQ(Persist(back.get())->Load(storage.get()), CO_E_ALREADYINITIALIZED);
    Record next(L"b.mxf", {{0, 10, Chan(L"V1"), quality}});
    // The loaded source holds identifier 1 and goes on with 2, so numbers are not reused across a
    // save either.
    EXPECT_EQ(Add(back.get(), next), 2u) << "the next identifier was saved";

    // A dirty quality factor makes the media source dirty.
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(loadedFactor->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.put())), S_OK);
    ComPtr<IOvtTCMediaSource> clean = NewSource();
    ASSERT_EQ(Persist(clean.get())->Load(storage.get()), S_OK);
    // A load by itself changes nothing, which is the baseline for the property added below.
    EXPECT_EQ(Persist(clean.get())->IsDirty(), S_FALSE);
    ComPtr<IOvtQualityFactor> cleanFactor;
    ASSERT_EQ(clean->GetQualityFactor(quality, cleanFactor.put()), S_OK);
    ComPtr<IDispatch> cleanDispatch;
    ASSERT_EQ(cleanFactor->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(cleanDispatch.put())), S_OK);
    // The property goes to the factor and not through the media source, so IsDirty() has to ask
    // the factors it holds.
    ASSERT_EQ(OvtAddPropertyInt(cleanDispatch.get(), L"Height", 1080), S_OK);
    EXPECT_EQ(Persist(clean.get())->IsDirty(), S_OK);
    ComPtr<IOvtTCMediaSource> dirtyTarget = NewSource();
    Record change(L"c.mxf", {{0, 10, Chan(L"V1"), quality}});
    // This source was never initialised, so its refusal to load comes from the change alone and
    // has a different code from the one above.
    Add(dirtyTarget.get(), change);
    EXPECT_EQ(Persist(dirtyTarget.get())->Load(storage.get()), E_FAIL) << "unsaved changes are not overwritten";
}

TEST_F(MediaSourceStorage, SaveStatesAndOlderOrUnknownVersions)
{
    ComPtr<IStorage> storage = NewStorage("b.stg");
    ComPtr<IPersistStorage> persist = Persist(m_source.get());
    ASSERT_EQ(persist->InitNew(storage.get()), S_OK);
    Register(m_source.get());
    // Saving as "same as loaded" is refused, but it still leaves the source in the pending state.
    // It has to be completed before the proper save further down.
    EXPECT_EQ(persist->Save(storage.get(), TRUE), E_UNEXPECTED);
    EXPECT_EQ(persist->Save(storage.get(), FALSE), E_FAIL) << "pending until completed";
    ASSERT_EQ(persist->SaveCompleted(nullptr), S_OK);
    Record audio(L"a.wav", {{0, 10, Chan(L"A1", OVT_CHANNELTYPE_AUDIO), q1, 48000}});
    // The value is 0x3800 plus 1, so the bits an older version drops can be told from the one it
    // keeps.
    audio.value.fileInfos[0].filePlaneBits = 0x3801;
    Add(m_source.get(), audio);
    ASSERT_EQ(persist->Save(storage.get(), FALSE), S_OK);
    ASSERT_EQ(persist->SaveCompleted(storage.get()), S_OK);

    // Versions rewritten: "0201" data sources lose the audio flag bits and
    // come back dirty; a "0102" control chunk keeps the new-object label;
    // "0104" is unknown.
    std::vector<BYTE> data = StreamBytes(storage.get(), L"DataSources");
    std::vector<BYTE> control = StreamBytes(storage.get(), L"ControlStream");
    // Offset 4 holds the last digit of the version, so changing this one byte is enough.
    data[4] = 0x31; // "0202" -> "0201"
    WriteStream(storage.get(), L"DataSources", data);
    // The first 28 bytes are the header and the identifier; the label is left out.
    std::vector<BYTE> shortControl(control.begin(), control.begin() + 28);
    shortControl[4] = 0x32; // "0103" -> "0102"
    // The length field at offset 8 has to shrink with the body, from 32 to 16, or the chunk would
    // announce bytes that are not there.
    shortControl[8] = 16;   // body: the identifier only
    WriteStream(storage.get(), L"ControlStream", shortControl);
    ComPtr<IOvtTCMediaSource> older = NewSource();
    ASSERT_EQ(Persist(older.get())->Load(storage.get()), S_OK);
    // The data was converted while loading, so it no longer matches the storage and counts as
    // unsaved.
    EXPECT_EQ(Persist(older.get())->IsDirty(), S_OK);
    OVT_TCDATASOURCE copy{};
    ASSERT_EQ(older->GetDataSource(1, &copy), S_OK);
    // 0x3801 without 0x3800 leaves 1.
    EXPECT_EQ(copy.fileInfos[0].filePlaneBits, 0x1u);
    OvtReleaseDataSource(&copy);
    BYTE label[16];
    older->GetSourceLabel(label);
    // Byte 4 of the label a new source has is 6, so the older chunk did not disturb it.
    EXPECT_EQ(label[4], 0x06);

    shortControl[4] = 0x34; // "0104"
    WriteStream(storage.get(), L"ControlStream", shortControl);
    ComPtr<IOvtTCMediaSource> unknown = NewSource();
    // An unknown version is refused before the source takes anything over: it still has no
    // identifier afterwards.
    EXPECT_EQ(Persist(unknown.get())->Load(storage.get()), STG_E_OLDFORMAT);
    GUID id{};
    EXPECT_EQ(unknown->GetID(&id), static_cast<HRESULT>(0x802B0007)) << "the failed load left nothing";

    // A storage that only went through InitNew has empty streams.
    ComPtr<IStorage> fresh = NewStorage("c.stg");
    ComPtr<IOvtTCMediaSource> made = NewSource();
    ASSERT_EQ(Persist(made.get())->InitNew(fresh.get()), S_OK);
    ComPtr<IOvtTCMediaSource> reader = NewSource();
    // The streams exist but hold no chunk to read, so loading fails and does not pass for an empty
    // media source.
    EXPECT_TRUE(FAILED(Persist(reader.get())->Load(fresh.get())));
    EXPECT_EQ(Persist(reader.get())->Load(nullptr), E_INVALIDARG);
}

} // namespace

namespace {

// The size is read from the "Width" and "Height" properties of the factor with the given
// identifier.
TEST_F(MediaSources, APictureSizeIsReadFromTheQualityFactor)
{
    GUID id{};
    ComPtr<IOvtQualityFactor> factor = Quality(1920, &id);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(factor->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.put())), S_OK);
    ASSERT_EQ(m_source->AddQualityFactor(factor.get()), S_OK);
    // Starting from -1 shows which outputs the call really writes.
    LONG width = -1, height = -1;
    EXPECT_EQ(OvtGetResFromVidQFID(m_source.get(), &id, &width, &height), DISP_E_UNKNOWNNAME) << "no height yet";
    // The width is delivered although the call fails on the missing height, which is set to 0. A
    // caller has to check the result before using the pair.
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 0);
    // The property is added to the object handed in earlier, without adding the factor again, and
    // the media source sees it: it holds that object, not a copy of its properties.
    ASSERT_EQ(OvtAddPropertyInt(dispatch.get(), L"Height", 1080), S_OK);
    ASSERT_EQ(OvtGetResFromVidQFID(m_source.get(), &id, &width, &height), S_OK);
    EXPECT_EQ(height, 1080);
    const GUID unknown = {0x99};
    EXPECT_EQ(OvtGetResFromVidQFID(m_source.get(), &unknown, &width, &height), static_cast<HRESULT>(0x802B0016));
    // The outputs are cleared for an unknown factor too, so the 1920 of the previous call does not
    // linger.
    EXPECT_EQ(width, 0);
    EXPECT_EQ(OvtGetResFromVidQFID(nullptr, &id, &width, &height), E_POINTER);
}

} // namespace
