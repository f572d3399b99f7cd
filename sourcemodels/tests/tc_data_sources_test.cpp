// Data sources and their shared media files: stream forms old and new, the
// map operations that keep both sides consistent, the record services and the
// data-source enumerator.
#include "project_manager_double.h"

#include <ovt/enumerators.h>
#include <ovt/storage_paths.h>
#include <ovt/tc_data_sources.h>

#include <corbel/file_list.h>
#include <corbel/media_stores.h>
#include <corbel/stream_helper.h>

#include <kestral/time_value.h>

#include <platform/storage.h>
#include <platform/file.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using platform::ComPtr;

namespace {

const GUID kZpw = CLSID_OvtZpwFileParser;
// Any class other than the ZPW parser will do here; the order of two files depends on that
// difference.
const GUID kOtherParser = {0x11111111, 0x2222, 0x3333, {4, 5, 6, 7, 8, 9, 10, 11}};

// Copies the text with its terminator into task memory, the kind that the release functions for
// records give back. The caller owns the copy.
wchar_t* SourceTaskText(const std::wstring& text)
{
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}

ComPtr<IStream> NewStream()
{
    ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    return stream;
}

// Saving leaves the stream at its end, so a test must call this before it loads from the same
// stream.
void Rewind(IStream* stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

// Takes the size from the stream and reads from the start, wherever the position was. It leaves
// the position at the end, so loading afterwards needs another Rewind.
std::vector<BYTE> BytesOf(IStream* stream)
{
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    Rewind(stream);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

ComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes)
{
    ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put()), S_OK);
    return stream;
}

// Makes the record of a new file: identifier and user count stay 0, which is what
// AddFileInfoRecords takes as a request for a fresh identifier. The payload belongs to the record,
// and the test has to release it with OvtReleaseFileInfoContents.
OVT_TCDATASOURCE_FILEINFO FileRecord(const std::wstring& path, const GUID& parser = kOtherParser)
{
    OVT_TCDATASOURCE_FILEINFO record{};
    record.storageType = OVT_DATASTG_FILE;
    record.payload = SourceTaskText(path);
    record.parserClass = parser;
    record.filePlaneBits = 0x10;
    record.carried[0] = 5;
    record.carried[1] = 6;
    return record;
}

// The last argument is the supplied length; OVT_STILL_LENGTH there makes the span endless. The
// other times are fixed, so tests can compare against 10.0 for the start.
OVT_TCCHANNELSPAN Span(OVT_CHANNELTYPE type, const wchar_t* name, double rate, double supplied)
{
    OVT_TCCHANNELSPAN span{};
    span.leadingTime = 0.5;
    span.start = 10.0;
    span.duration = 20.0;
    span.qualityFactorId.Data1 = 9;
    span.channel.type = type;
    // Copies at most 63 characters into an array that was zeroed above, so a longer name still
    // ends with a terminator.
    std::wcsncpy(span.channel.name, name, 63);
    span.carried[0] = -1;
    span.carried[1] = 2;
    span.editRate = rate;
    span.suppliedOffset = 1.0;
    span.suppliedLength = supplied;
    return span;
}

// A data source of a media source: its record without files, and ids.
std::unique_ptr<CTCDataSource> DataSource(ULONG id, std::vector<OVT_TCCHANNELSPAN> spans = {})
{
    OVT_TCDATASOURCE record{};
    record.dataSourceId = id;
    record.carriedValue = -3;
    record.carriedId.Data1 = 0xABCD;
    record.clientDataSize = 3;
    // Client data and spans are allocated as task memory, and this helper does not release them
    // once the record has gone to the CTCDataSource.
    record.clientData = static_cast<BYTE*>(CoTaskMemAlloc(3));
    std::memcpy(record.clientData, "abc", 3);
    // Without spans the count stays 0 and the pointer null, so no empty block is allocated.
    if (!spans.empty()) {
        record.spanCount = static_cast<ULONG>(spans.size());
        record.spans = static_cast<OVT_TCCHANNELSPAN*>(CoTaskMemAlloc(spans.size() * sizeof(OVT_TCCHANNELSPAN)));
        std::memcpy(record.spans, spans.data(), spans.size() * sizeof(OVT_TCCHANNELSPAN));
    }
    return std::make_unique<CTCDataSource>(record);
}

// Owns the file infos of a map.
struct OwnedMap {
    CFileInfoMap map;
    // Deletes the file infos along with the entries. A map that only borrows infos from another
    // one has to be emptied with RemoveAll before it gets here, or the infos would be deleted
    // twice.
    ~OwnedMap() { map.DeleteAll(); }
};

// Writes a data source as versions before "0104" stored it: its files inside.
void WriteOldDataSource(IStream* stream, ovt_test::ProjectManagerDouble& manager, ULONG version, ULONG id,
                        const std::vector<std::wstring>& files, const OVT_TCCHANNELSPAN* span)
{
    // The project link is part of the stream from "0103" on; older streams begin with the file
    // count.
    if (version >= OVT_STREAM_VERSION_0103)
        manager.SaveProjectLink(stream, nullptr);
    CKQStreamHelper out(stream);
    out.PutUInt32(static_cast<ULONG>(files.size()));
    for (const std::wstring& file : files) {
        OVT_TCDATASOURCE_FILEINFO record = FileRecord(file);
        ASSERT_EQ(OvtSaveFileInfoRecord(stream, record), S_OK);
        // Before "0104" the identifier and user count were not written: cut them.
        LARGE_INTEGER back{};
        // The current writer ends each record with two 32-bit numbers, 8 bytes in all. Stepping
        // back lets the next write cover them; after the last file the 4 bytes of the number and
        // the 16 of the GUID below do so, and nothing of them remains.
        back.QuadPart = -8;
        stream->Seek(back, STREAM_SEEK_CUR, nullptr);
        OvtReleaseFileInfoContents(record);
    }
    out.PutInt32(-3);
    GUID id2{};
    out.PutGUID(id2);
    // A number that only streams before "0103" have. It stands right before the identifier, so a
    // loader that failed to skip it would report 77 as the data source's identifier.
    if (version < OVT_STREAM_VERSION_0103)
        out.PutUInt32(77);
    out.PutUInt32(id);
    // From "0103" on this is the size of the client data, here none. Older streams have a text in
    // its place, written after its length of 4.
    if (version >= OVT_STREAM_VERSION_0103) {
        out.PutUInt32(0);
    } else {
        out.PutInt32(4);
        out.PutUnicodeString(L"note");
    }
    // Streams before "0201" have two more GUIDs and two blocks of 24 bytes here. The loader has to
    // pass over them, or it would read the span count from the wrong place.
    if (version < OVT_STREAM_VERSION_0201) {
        out.PutGUID(id2);
        out.PutGUID(id2);
        BYTE block[24] = {};
        out.PutUByteArray(block, 24);
        out.PutUByteArray(block, 24);
    }
    out.PutUInt32(span ? 1 : 0);
    if (span) {
        out.PutDouble(span->leadingTime);
        out.PutDouble(span->start);
        out.PutDouble(span->duration);
        out.PutGUID(span->qualityFactorId);
        // The channel is stored as a fixed block of 136 bytes: the type in the first 4, then the
        // name in 16-bit characters, low byte first. It is built by hand because wchar_t can be
        // wider than that. The V of "Video1", 0x56, gives 0x56 at index 4 and 0 at index 5.
        BYTE channel[136] = {};
        std::memcpy(channel, &span->channel.type, 4);
        for (int c = 0; c < 63 && span->channel.name[c]; ++c) {
            channel[4 + 2 * c] = static_cast<BYTE>(span->channel.name[c]);
            channel[5 + 2 * c] = static_cast<BYTE>(span->channel.name[c] >> 8);
        }
        out.PutUByteArray(channel, 136);
        out.PutInt32(span->carried[0]);
        out.PutInt32(span->carried[1]);
        out.PutDouble(span->editRate);
        out.PutDouble(span->suppliedOffset);
        out.PutDouble(span->suppliedLength);
    }
    // The single writes above are not checked; the helper's status is asked once at the end for
    // all of them.
    ASSERT_EQ(out.GetStatus(), S_OK);
}

class DataSourceFiles : public ovt_test::ProjectTest {};

TEST_F(DataSourceFiles, ADataSourceAndItsFileMapSurviveASaveAndALoadByteForByte)
{
    auto dataSource = DataSource(7, {Span(OVT_CHANNELTYPE_VIDEO, L"V1", 25.0, 20.0),
                                     Span(OVT_CHANNELTYPE_AUDIO, L"A1", 48000.0, OVT_STILL_LENGTH)});
    OwnedMap files;
    OVT_TCDATASOURCE_FILEINFO records[2] = {FileRecord(L"a.mxf"), FileRecord(L"b.mxf")};
    OwnedMap added, existing;
    // New files are made in three steps: this call creates infos with identifiers in a map of
    // their own, attaching enters data source 7 in them and their identifiers in the data source,
    // and Merge then moves them into the shared map.
    ASSERT_EQ(files.map.AddFileInfoRecords(2, records, added.map, existing.map), S_OK);
    ASSERT_EQ(dataSource->AttachToFileInfos(added.map), S_OK);
    ASSERT_EQ(files.map.Merge(added.map), S_OK);
    // The infos hold their own copies of the payloads, so the records made by the test still have
    // to be released here.
    for (auto& record : records)
        OvtReleaseFileInfoContents(record);

    ComPtr<IStream> stream = NewStream();
    // The data sources are written first and the file map after them in the same stream. Loading
    // has to follow the same order, since neither part says where it begins.
    ASSERT_EQ(OvtSaveDataSourceList(stream.get(), 41, {dataSource.get()}, &m_manager), S_OK);
    ASSERT_EQ(files.map.Save(stream.get()), S_OK);
    EXPECT_FALSE(dataSource->IsDirty());
    const std::vector<BYTE> saved = BytesOf(stream.get());

    Rewind(stream.get());
    std::vector<CTCDataSource*> loaded;
    ULONG counter = 0;
    ASSERT_EQ(OvtLoadDataSourceList(stream.get(), OVT_STREAM_VERSION_0202, counter, loaded, &m_manager), S_OK);
    OwnedMap loadedFiles;
    ASSERT_EQ(loadedFiles.map.Load(stream.get(), OVT_STREAM_VERSION_0202), S_OK);
    ASSERT_EQ(loaded.size(), 1u);
    // The loader hands out plain pointers that the caller must delete, hence the owner made right
    // away.
    std::unique_ptr<CTCDataSource> back(loaded[0]);
    EXPECT_EQ(counter, 41u);
    EXPECT_EQ(back->FileInfoIds(), dataSource->FileInfoIds());
    ASSERT_EQ(back->Record().spanCount, 2u);
    EXPECT_STREQ(back->Record().spans[1].channel.name, L"A1");
    EXPECT_EQ(back->Record().spans[1].suppliedLength, OVT_STILL_LENGTH);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back->Record().clientData), 3), "abc");
    // The files have the identifiers 1 and 2, so the next one to be given out is 3.
    EXPECT_EQ(loadedFiles.map.GetNextId(), 3u);

    ComPtr<IStream> again = NewStream();
    ASSERT_EQ(OvtSaveDataSourceList(again.get(), counter, {back.get()}, &m_manager), S_OK);
    ASSERT_EQ(loadedFiles.map.Save(again.get()), S_OK);
    // Comparing a second save with the first also covers fields that no check above looks at, such
    // as the carried values.
    EXPECT_EQ(BytesOf(again.get()), saved);

    // The record handed out holds deep copies of its own files.
    ASSERT_EQ(back->FillFileInfos(loadedFiles.map), S_OK);
    HRESULT hr = E_FAIL;
    OVT_TCDATASOURCE* copy = back->CopyRecordOut(hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(copy->fileInfoCount, 2u);
    // Collected in a set, so the test does not depend on the order in which the map yields its
    // files.
    std::set<std::wstring> paths;
    for (ULONG i = 0; i < 2; ++i) {
        paths.insert(static_cast<const wchar_t*>(copy->fileInfos[i].payload));
        EXPECT_EQ(copy->fileInfos[i].userIdCount, 1u);
        EXPECT_EQ(copy->fileInfos[i].userIds[0], 7u);
    }
    EXPECT_EQ(paths, (std::set<std::wstring>{L"a.mxf", L"b.mxf"}));
    EXPECT_NE(copy->fileInfos[0].payload, loadedFiles.map.Lookup(copy->fileInfos[0].fileInfoId)->Record().payload);
    OVT_TCDATASOURCE taken = *copy;
    *copy = OVT_TCDATASOURCE{};
    OvtReleaseDataSource(&taken);
}

TEST_F(DataSourceFiles, OlderMediaSourcesGiveTheirFilesIdentifiersInReverseOrder)
{
    ComPtr<IStream> stream = NewStream();
    {
        CKQStreamHelper out(stream.get());
        // The head of the list: a counter of 4, then the number of data sources, 2. The loader is
        // expected to turn the counter into 5.
        out.PutUInt32(4);
        out.PutInt32(2);
    }
    WriteOldDataSource(stream.get(), m_manager, OVT_STREAM_VERSION_0103, 1, {L"1a", L"1b", L"1c"}, nullptr);
    WriteOldDataSource(stream.get(), m_manager, OVT_STREAM_VERSION_0103, 2, {L"2a", L"2b", L"2c"}, nullptr);
    Rewind(stream.get());
    std::vector<CTCDataSource*> list;
    ULONG counter = 0;
    ASSERT_EQ(OvtLoadDataSourceList(stream.get(), OVT_STREAM_VERSION_0103, counter, list, &m_manager), S_OK);
    EXPECT_EQ(counter, 5u) << "older counters are one behind";
    ASSERT_EQ(list.size(), 2u);
    std::unique_ptr<CTCDataSource> first(list[0]), second(list[1]);
    OwnedMap files;
    // Takes the files out of the data source records, where old streams keep them, and puts them
    // into the map under new identifiers, entering each data source as the user of its own files.
    ASSERT_EQ(files.map.ConvertDataSources(list, OVT_STREAM_VERSION_0103), S_OK);
    // The files a, b, c of each data source are numbered from the last.
    const std::pair<ULONG, const wchar_t*> numbered[] = {{3, L"1a"}, {2, L"1b"}, {1, L"1c"},
                                                         {6, L"2a"}, {5, L"2b"}, {4, L"2c"}};
    for (const auto& [id, path] : numbered)
        EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(files.map.Lookup(id)->Record().payload)), path) << id;
    EXPECT_EQ(first->FileInfoIds(), (std::vector<ULONG>{1, 2, 3}));
    EXPECT_EQ(second->FileInfoIds(), (std::vector<ULONG>{4, 5, 6}));
    // The records must give up their files entirely, since the map owns them now; a pointer left
    // here would have two owners.
    EXPECT_EQ(first->Record().fileInfoCount, 0u);
    EXPECT_EQ(first->Record().fileInfos, nullptr);
    EXPECT_TRUE(files.map.Lookup(5)->IsUser(2));
    EXPECT_EQ(files.map.Lookup(5)->Record().userCount, 1u);
    EXPECT_EQ(files.map.GetNextId(), 7u);
    // From "0104" on the files are no longer stored inside the data sources, so there is nothing
    // to convert and the version is refused.
    EXPECT_EQ(files.map.ConvertDataSources(list, OVT_STREAM_VERSION_0104), E_INVALIDARG);
}

TEST_F(DataSourceFiles, OldNtscSpansTakeTheExactRateAndTimesUnlessEndless)
{
    // Three cases: a rounded rate with an endless length, a rounded rate with a real length, and a
    // rate that is already precise enough to be left alone.
    const OVT_TCCHANNELSPAN endless = Span(OVT_CHANNELTYPE_VIDEO, L"Video1", 29.97, OVT_STILL_LENGTH);
    const OVT_TCCHANNELSPAN timed = Span(OVT_CHANNELTYPE_VIDEO, L"Video1", 29.97, 12.0);
    const OVT_TCCHANNELSPAN exact = Span(OVT_CHANNELTYPE_VIDEO, L"Video1", 29.97002997, 12.0);
    for (const OVT_TCCHANNELSPAN* span : {&endless, &timed, &exact}) {
        ComPtr<IStream> stream = NewStream();
        // Written without files, so the spans are the only part of this stream that the test
        // varies.
        WriteOldDataSource(stream.get(), m_manager, OVT_STREAM_VERSION_0102, 3, {}, span);
        Rewind(stream.get());
        CTCDataSource loaded;
        ASSERT_EQ(loaded.Load(stream.get(), OVT_STREAM_VERSION_0102, &m_manager), S_OK);
        ASSERT_EQ(loaded.Record().spanCount, 1u);
        const OVT_TCCHANNELSPAN& got = loaded.Record().spans[0];
        EXPECT_STREQ(got.channel.name, L"Video1");
        EXPECT_EQ(got.channel.type, OVT_CHANNELTYPE_VIDEO);
        EXPECT_EQ(loaded.GetId(), 3u);
        // A rate of 29.97002997 does not count as the old rounded one: neither the rate nor the
        // times may change.
        if (span == &exact) {
            EXPECT_EQ(got.editRate, 29.97002997);
            EXPECT_EQ(got.start, 10.0);
        } else {
            // The rounded 29.97 becomes 30000/1001 for both remaining spans, whether endless or
            // not.
            EXPECT_EQ(got.editRate, 29.97002997002997);
            // The times are converted only when the length is a real one. For the endless span
            // OVT_STILL_LENGTH is a marker that has to survive unchanged, and its start stays as
            // it was too.
            const bool fixed = span == &timed;
            EXPECT_EQ(got.start, fixed ? KQFixOldNtscTime(10.0) : 10.0);
            EXPECT_EQ(got.suppliedLength, fixed ? KQFixOldNtscTime(12.0) : OVT_STILL_LENGTH);
        }
    }
    // The expected times above come from the same function that the loader is compared with, so
    // they would prove nothing if it returned its input.
    EXPECT_NE(KQFixOldNtscTime(10.0), 10.0) << "the test needs a time that the conversion changes";
}

TEST_F(DataSourceFiles, TwoFilesPutTheZpwFileLastAndThreeKeepTheirOrder)
{
    for (int files : {2, 3}) {
        SCOPED_TRACE(files);
        OwnedMap map;
        std::vector<GUID> parsers;
        for (int i = 0; i < files; ++i) {
            HRESULT hr = E_FAIL;
            OVT_TCDATASOURCE_FILEINFO record = FileRecord(L"f" + std::to_wstring(i), kOtherParser);
            record.fileInfoId = static_cast<ULONG>(i + 1);
            auto* info = new CFileInfo(record, hr);
            // The info has copied the record by now, so the record's payload can go even before
            // the result of the copy is checked.
            OvtReleaseFileInfoContents(record);
            ASSERT_EQ(hr, S_OK);
            map.map.Insert(record.fileInfoId, info);
        }
        // The map's first entry is made the ZPW file.
        const ULONG firstKey = map.map.Keys().front();
        map.map.Lookup(firstKey)->Record().parserClass = kZpw;
        ULONG count = 0;
        OVT_TCDATASOURCE_FILEINFO* records = nullptr;
        ASSERT_EQ(map.map.GetFileInfoRecords(&count, &records), S_OK);
        ASSERT_EQ(count, static_cast<ULONG>(files));
        // With two files the records change places as a whole, so the identifier has to move along
        // with the parser class. With three the ZPW file stays at index 0.
        if (files == 2) {
            EXPECT_EQ(records[1].parserClass, kZpw);
            EXPECT_EQ(records[1].fileInfoId, firstKey);
        } else {
            EXPECT_EQ(records[0].parserClass, kZpw);
        }
        // The records are copies handed to the caller, to be released together with their array.
        OvtDeleteFileInfoRecords(count, records);
    }
}

TEST_F(DataSourceFiles, MapOperationsRefuseInconsistenciesAndChangeNothing)
{
    OwnedMap shared;
    OVT_TCDATASOURCE_FILEINFO incoming[2] = {FileRecord(L"a"), FileRecord(L"b")};
    OwnedMap added, existing;
    ASSERT_EQ(shared.map.AddFileInfoRecords(2, incoming, added.map, existing.map), S_OK);
    // The new identifiers are also written back into the caller's records.
    EXPECT_EQ(incoming[0].fileInfoId, 1u);
    EXPECT_EQ(incoming[1].fileInfoId, 2u);
    ASSERT_EQ(shared.map.Merge(added.map), S_OK);
    EXPECT_EQ(added.map.GetCount(), 0);

    // A second data source refers to file 1 and brings a new one.
    OVT_TCDATASOURCE_FILEINFO second[2] = {FileRecord(L"a"), FileRecord(L"c")};
    // A record refers to a file already in the map when it has both its identifier and a user
    // count other than 0. The other record has neither and asks for a new file.
    second[0].fileInfoId = 1;
    second[0].userCount = 1;
    ASSERT_EQ(shared.map.AddFileInfoRecords(2, second, added.map, existing.map), S_OK);
    EXPECT_EQ(existing.map.Keys(), (std::vector<ULONG>{1}));
    // The new file gets 3 but is not merged into the shared map, so that map's next identifier is
    // still 3 further down.
    EXPECT_EQ(added.map.Keys(), (std::vector<ULONG>{3}));
    // The info in this map belongs to the shared map. Dropping the entry without deleting it keeps
    // the destructor from deleting it a second time.
    existing.map.RemoveAll();

    // A record that names an identifier without users is refused, and what
    // was made for the others is undone.
    OVT_TCDATASOURCE_FILEINFO bad[2] = {FileRecord(L"d"), FileRecord(L"e")};
    // Identifier 9 with a user count of 0 contradicts itself. The first record is fine and gets
    // its info before the second is refused, so that info has to be removed again.
    bad[1].fileInfoId = 9;
    OwnedMap added2, existing2;
    EXPECT_EQ(shared.map.AddFileInfoRecords(2, bad, added2.map, existing2.map), E_INVALIDARG);
    EXPECT_EQ(added2.map.GetCount(), 0);

    // Merging a key that is already here changes nothing.
    OwnedMap clash;
    HRESULT hr = E_FAIL;
    OVT_TCDATASOURCE_FILEINFO record = FileRecord(L"x");
    record.fileInfoId = 2;
    // Key 2 is present in both maps. The next identifier is set to 10 so that a failed merge which
    // had already taken it over would show in the check for 3 below.
    clash.map.Insert(2, new CFileInfo(record, hr));
    clash.map.SetNextId(10);
    const std::vector<ULONG> before = shared.map.Keys();
    EXPECT_EQ(shared.map.Merge(clash.map), E_INVALIDARG);
    EXPECT_EQ(shared.map.Keys(), before);
    EXPECT_EQ(clash.map.GetCount(), 1);
    EXPECT_EQ(shared.map.GetNextId(), 3u);

    auto dataSource = DataSource(5);
    // Neither side ignores the removal of a connection that does not exist: the data source has no
    // file 1, and file 1 has no user 5.
    EXPECT_EQ(dataSource->RemoveFileInfoID(1), E_INVALIDARG);
    EXPECT_EQ(shared.map.Lookup(1)->RemoveUser(5), E_INVALIDARG);

    // A map that cannot take a user everywhere keeps none of it.
    CFileInfoMap holey;
    holey.Insert(1, shared.map.Lookup(1));
    // An entry without an info makes AddUser fail after file 1 may already have received user 5,
    // which must then be taken off again.
    holey.Insert(2, nullptr);
    EXPECT_EQ(holey.AddUser(5), E_UNEXPECTED);
    EXPECT_FALSE(shared.map.Lookup(1)->IsUser(5));
    holey.RemoveAll();

    // Files left without users go.
    ASSERT_EQ(dataSource->AttachToFileInfos(shared.map), S_OK);
    // Detaching takes the last user from files 1 and 2 but does not remove them from the map;
    // DeleteUnused is the separate step that does.
    ASSERT_EQ(dataSource->DetachFromFileInfos(shared.map), S_OK);
    EXPECT_TRUE(dataSource->FileInfoIds().empty());
    shared.map.DeleteUnused(shared.map);
    EXPECT_EQ(shared.map.GetCount(), 0);

    for (auto* set : {incoming, second, bad})
        for (int i = 0; i < 2; ++i)
            OvtReleaseFileInfoContents(set[i]);
    OvtReleaseFileInfoContents(record);
}

TEST_F(DataSourceFiles, FillingFromAMapThatDoesNotListTheDataSourceIsRefused)
{
    OwnedMap shared;
    HRESULT hr = E_FAIL;
    OVT_TCDATASOURCE_FILEINFO record = FileRecord(L"a");
    record.fileInfoId = 1;
    shared.map.Insert(1, new CFileInfo(record, hr));
    OvtReleaseFileInfoContents(record);
    auto dataSource = DataSource(5);
    // Enters the file on the data source's side only, whereas AttachToFileInfos does both sides.
    // That one-sided state is what the next call has to refuse.
    ASSERT_EQ(dataSource->AddFileInfoID(1), S_OK);
    EXPECT_EQ(dataSource->FillFileInfos(shared.map), E_INVALIDARG) << "file 1 does not list data source 5";
    // File 1 is still inconsistent, yet the error becomes E_UNEXPECTED: a file absent from the map
    // is told apart from one that does not list the data source.
    ASSERT_EQ(dataSource->AddFileInfoID(2), S_OK);
    EXPECT_EQ(dataSource->FillFileInfos(shared.map), E_UNEXPECTED) << "file 2 is not in the map";
    EXPECT_EQ(dataSource->Record().fileInfoCount, 0u);
}

TEST_F(DataSourceFiles, DamagedStreamsAreRefusedWithNothingKept)
{
    auto dataSource = DataSource(7, {Span(OVT_CHANNELTYPE_VIDEO, L"V1", 25.0, 20.0)});
    // Gives the stream one file identifier. No map is needed, because saving a data source writes
    // only the identifiers of its files.
    ASSERT_EQ(dataSource->AddFileInfoID(1), S_OK);
    ComPtr<IStream> stream = NewStream();
    ASSERT_EQ(dataSource->Save(stream.get(), &m_manager), S_OK);
    const std::vector<BYTE> bytes = BytesOf(stream.get());

    CTCDataSource loaded;
    EXPECT_EQ(loaded.Load(StreamOf(bytes).get(), 0x30313035, &m_manager), E_FAIL) << "unknown version";
    // The stream ends within its first number, further into the fixed fields, and one byte before
    // its end. Whatever was loaded up to there has to be given back, and the same object must be
    // fit for the next attempt.
    for (size_t cut : {size_t{3}, size_t{20}, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_TRUE(FAILED(
            loaded.Load(StreamOf({bytes.begin(), bytes.begin() + cut}).get(), OVT_STREAM_VERSION_0202, &m_manager)));
        EXPECT_EQ(loaded.Record().spans, nullptr);
        EXPECT_EQ(loaded.Record().clientData, nullptr);
        EXPECT_TRUE(loaded.FileInfoIds().empty());
    }
    // Counts far beyond the stream: client data, spans, a list of data sources, a map.
    std::vector<BYTE> huge = bytes;
    const size_t clientSize = 4 + 4 + 4 + 16 + 4;
    // The size of the client data starts at byte 32 with its low byte first, so byte 35 is the
    // highest. Setting it to 0x7F turns the size of 3 into 0x7F000003, far more than the stream
    // has left.
    huge[clientSize + 3] = 0x7F;
    EXPECT_EQ(loaded.Load(StreamOf(huge).get(), OVT_STREAM_VERSION_0202, &m_manager), STG_E_READFAULT);
    // A first number of 0 and then a count of 0x7FFFFFFF, with nothing behind them. The same eight
    // bytes serve for the list and for the map, which both begin with two 32-bit numbers.
    const BYTE list[] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    std::vector<CTCDataSource*> none;
    ULONG counter = 0;
    EXPECT_EQ(
        OvtLoadDataSourceList(StreamOf({list, list + 8}).get(), OVT_STREAM_VERSION_0202, counter, none, &m_manager),
        STG_E_READFAULT);
    EXPECT_TRUE(none.empty());
    OwnedMap map;
    EXPECT_EQ(map.map.Load(StreamOf({list, list + 8}).get(), OVT_STREAM_VERSION_0202), STG_E_READFAULT);
    // A file whose user count disagrees with its list.
    OVT_TCDATASOURCE_FILEINFO record = FileRecord(L"a");
    record.fileInfoId = 1;
    // The record claims two users, but the list appended below has a count of 1 and the single
    // user 7. OvtSaveFileInfoRecord does not write that list, so the test can add one that
    // disagrees.
    record.userCount = 2;
    ComPtr<IStream> file = NewStream();
    ASSERT_EQ(OvtSaveFileInfoRecord(file.get(), record), S_OK);
    {
        CKQStreamHelper out(file.get());
        out.PutInt16(1);
        out.PutUInt32(7);
    }
    Rewind(file.get());
    CFileInfo info;
    EXPECT_EQ(info.Load(file.get(), OVT_STREAM_VERSION_0202), STG_E_INVALIDHEADER);
    OvtReleaseFileInfoContents(record);
}

TEST_F(DataSourceFiles, MediaIsDeletedByStorageKind)
{
    const struct {
        OVT_DATASTGTYPE type;
        HRESULT expected;
    } rows[] = {{OVT_DATASTG_NONE, S_OK},
                {7, S_OK},
                {OVT_DATASTG_MONIKER, E_NOTIMPL},
                {6, E_NOTIMPL},
                {OVT_DATASTG_FILESEQUENCE, E_UNEXPECTED}};
    // Only the kind is set and there is no payload. For no storage and for kind 7 there is nothing
    // to delete and the call succeeds, while a file sequence without its list is an error.
    for (const auto& row : rows) {
        CFileInfo info;
        info.Record().storageType = row.type;
        EXPECT_EQ(info.DeleteMedia(OVT_CHANNELTYPE_VIDEO), row.expected) << row.type;
    }
    const fs::path media = m_project / "system" / "data" / "generic" / "clip.mxf";
    fs::create_directories(media.parent_path());
    std::ofstream(media) << "media";
    HRESULT hr = E_FAIL;
    OVT_TCDATASOURCE_FILEINFO record = FileRecord(L"clip.mxf");
    // The payload is only a name; this identifier places it in system/data/generic of the current
    // project, where the file was just created.
    record.dataStorageInfo = OVT_STG_GENERIC;
    CFileInfo file(record, hr);
    OvtReleaseFileInfoContents(record);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(file.DeleteMedia(OVT_CHANNELTYPE_VIDEO), S_OK);
    EXPECT_FALSE(fs::exists(media));
}

TEST_F(DataSourceFiles, MediaPresenceByStorageKind)
{
    const fs::path generic = m_project / "system" / "data" / "generic";
    fs::create_directories(generic);
    std::ofstream(generic / "here.mxf") << "x";
    std::ofstream(m_project / "f1.dpx") << "x";
    std::ofstream(m_project / "f3.dpx") << "x";
    const std::wstring project = Project();

    struct Row {
        const char* what;
        OVT_TCDATASOURCE_FILEINFO record;
        // Says whether files on network shares may be examined. The same share gives S_FALSE with
        // 0 and "not present" with 1.
        int network;
        HRESULT expected;
    };
    auto file = [](const std::wstring& path, ULONG storage) {
        OVT_TCDATASOURCE_FILEINFO record = FileRecord(path);
        record.dataStorageInfo = storage;
        return record;
    };
    // Joins the full paths with a null after each and one more null at the end, the form that the
    // list function reads. The payload is then a file list object and not a text.
    auto sequence = [&](const std::vector<std::wstring>& names) {
        std::wstring joined;
        for (const std::wstring& name : names)
            joined += project + L"/" + name + L'\0';
        joined += L'\0';
        OVT_TCDATASOURCE_FILEINFO record{};
        record.storageType = OVT_DATASTG_FILESEQUENCE;
        record.payload = KQGetFileListFromMultipleFileString(joined.c_str());
        return record;
    };
    // A file record whose payload is null; the result is S_FALSE, as there is no path to look for.
    OVT_TCDATASOURCE_FILEINFO empty{};
    empty.storageType = OVT_DATASTG_FILE;
    // S_FALSE means that the question stays open, as opposed to OVT_S_DATA_NOT_PRESENT, which is a
    // definite no. In the last row the first and the last file exist, so looking at the ends of a
    // sequence is not enough.
    Row rows[] = {
        {"absolute, present", file(project + L"/f1.dpx", OVT_STG_ABSOLUTE), 0, S_OK},
        {"absolute, missing", file(project + L"/f2.dpx", OVT_STG_ABSOLUTE), 0, OVT_S_DATA_NOT_PRESENT},
        {"network share, not examined", file(L"//server/share/a.mxf", OVT_STG_ABSOLUTE), 0, S_FALSE},
        {"network share, examined", file(L"//server/share/a.mxf", OVT_STG_ABSOLUTE), 1, OVT_S_DATA_NOT_PRESENT},
        {"project storage, present", file(L"here.mxf", OVT_STG_GENERIC), 0, S_OK},
        {"project storage, missing", file(L"gone.mxf", OVT_STG_GENERIC), 0, OVT_S_DATA_NOT_PRESENT},
        {"hardware storage number", file(L"a.mxf", 3), 0, S_FALSE},
        {"no payload", empty, 0, S_FALSE},
        {"sequence, all present", sequence({L"f1.dpx", L"f3.dpx"}), 0, S_OK},
        {"sequence, middle missing", sequence({L"f1.dpx", L"f2.dpx", L"f3.dpx"}), 0, OVT_S_DATA_NOT_PRESENT},
    };
    for (Row& row : rows) {
        EXPECT_EQ(OvtIsDataPresent(&row.record, row.network), row.expected) << row.what;
        OvtReleaseFileInfoContents(row.record);
    }
    // Without a hardware HAL the control cannot be had; an unknown class is not a hardware one.
    OVT_TCDATASOURCE_FILEINFO hardware = FileRecord(L"a.mxf");
    hardware.storageType = OVT_DATASTG_HARDWAREFILE;
    EXPECT_EQ(OvtIsDataPresent(&hardware, 0), E_NOTIMPL);
    hardware.parserClass = KQHW_FILE_FORMAT_GEN;
    EXPECT_TRUE(FAILED(OvtIsDataPresent(&hardware, 0)));
    OvtReleaseFileInfoContents(hardware);
    EXPECT_EQ(OvtIsDataPresent(nullptr, 0), E_POINTER);
}

TEST_F(DataSourceFiles, StillImagesAreOneVideoSpanEndlessOrWithOneStillFile)
{
    OVT_TCCHANNELSPAN video = Span(OVT_CHANNELTYPE_VIDEO, L"V1", 25.0, 20.0);
    OVT_TCCHANNELSPAN endless = Span(OVT_CHANNELTYPE_VIDEO, L"V1", 25.0, OVT_STILL_LENGTH);
    OVT_TCCHANNELSPAN audio = Span(OVT_CHANNELTYPE_AUDIO, L"A1", 48000.0, OVT_STILL_LENGTH);
    OVT_TCCHANNELSPAN two[2] = {video, video};
    OVT_TCDATASOURCE_FILEINFO still{};
    still.filePlaneBits = OVT_FILEPLANE_STILL;
    OVT_TCDATASOURCE_FILEINFO moving{};
    // A still needs exactly one span, and it must be video; then either an endless length or a
    // single file with the still bit is enough. The audio row is endless and has a still file, and
    // yet is none.
    const struct {
        const char* what;
        ULONG spans;
        OVT_TCCHANNELSPAN* span;
        ULONG files;
        OVT_TCDATASOURCE_FILEINFO* file;
        HRESULT result;
        int still;
    } rows[] = {
        {"endless video without the still bit", 1, &endless, 1, &moving, S_OK, TRUE},
        {"one still file", 1, &video, 1, &still, S_OK, TRUE},
        {"one moving file", 1, &video, 1, &moving, S_OK, FALSE},
        {"a still file and two spans", 2, two, 1, &still, S_OK, FALSE},
        {"audio", 1, &audio, 1, &still, S_OK, FALSE},
        {"span count without spans", 1, nullptr, 1, &still, E_POINTER, FALSE},
        {"file count without files", 1, &video, 1, nullptr, E_POINTER, FALSE},
    };
    for (const auto& row : rows) {
        // Points at the spans and files on the stack without owning them, so unlike other records
        // here it must not be released.
        OVT_TCDATASOURCE record{};
        record.spanCount = row.spans;
        record.spans = row.span;
        record.fileInfoCount = row.files;
        record.fileInfos = row.file;
        // Neither TRUE nor FALSE, so the check shows that the call writes FALSE even when it
        // returns E_POINTER.
        int result = -1;
        EXPECT_EQ(OvtIsStillImage(&record, &result), row.result) << row.what;
        EXPECT_EQ(result, row.still) << row.what;
    }
    EXPECT_EQ(OvtIsStillImage(nullptr, nullptr), E_POINTER);
}

TEST_F(DataSourceFiles, AResolvedFileListIsRootedAtItsStorageFolder)
{
    // The names are separated by nulls and the list ends with an empty name. The literal ends in
    // one explicit null, and its own terminator adds the second.
    IKQFileList* list = KQGetFileListFromMultipleFileString(L"shot_001.dpx\0shot_002.dpx\0");
    ASSERT_NE(list, nullptr);
    IKQFileList* resolved = nullptr;
    ASSERT_EQ(OvtResolveFileList(OVT_DATASTG_FILESEQUENCE, list, OVT_STG_GENERIC, &resolved), S_OK);
    ASSERT_NE(resolved, nullptr);
    // The name is a string that the caller gets to own and has to free.
    BSTR second = resolved->GetFileName(1);
    wchar_t generic[MAX_PATH];
    ASSERT_EQ(OvtGetProjLocalStgPath(generic, MAX_PATH, nullptr, OVT_STG_GENERIC, L"shot_002.dpx"), S_OK);
    // Both sides are turned into POSIX paths first, so a difference in separators does not count.
    EXPECT_EQ(platform::PosixPathOf(second), platform::PosixPathOf(generic));
    SysFreeString(second);
    resolved->Release();
    BSTR original = list->GetFileName(0);
    EXPECT_EQ(std::wstring(original), L"shot_001.dpx") << "the source list is not changed";
    SysFreeString(original);

    EXPECT_EQ(OvtResolveFileList(OVT_DATASTG_FILE, list, 0, &resolved), E_INVALIDARG);
    EXPECT_EQ(OvtResolveFileList(OVT_DATASTG_FILESEQUENCE, list, 0, nullptr), E_POINTER);
    list->Release();
    // Two nulls in a row make a list object without any file, for which resolving fails.
    IKQFileList* empty = KQGetFileListFromMultipleFileString(L"\0");
    EXPECT_EQ(OvtResolveFileList(OVT_DATASTG_FILESEQUENCE, empty, 0, &resolved), E_FAIL);
    empty->Release();
}

TEST_F(DataSourceFiles, CopiesAreDeepAndSequencesShared)
{
    OVT_TCDATASOURCE source{};
    source.projectLink = m_manager.NewLink(L"/projects/P");
    source.fileInfoCount = 2;
    // The arrays are task memory because OvtReleaseDataSource gives them back along with the
    // record.
    source.fileInfos = static_cast<OVT_TCDATASOURCE_FILEINFO*>(CoTaskMemAlloc(2 * sizeof(OVT_TCDATASOURCE_FILEINFO)));
    source.fileInfos[0] = FileRecord(L"a.mxf");
    source.fileInfos[1] = OVT_TCDATASOURCE_FILEINFO{};
    source.fileInfos[1].storageType = OVT_DATASTG_FILESEQUENCE;
    IKQFileList* list = KQGetFileListFromMultipleFileString(L"x.dpx\0");
    // The test's only reference to the list goes to the record, so the test itself never releases
    // it.
    source.fileInfos[1].payload = list;
    source.fileInfos[1].userIdCount = 1;
    source.fileInfos[1].userIds = static_cast<ULONG*>(CoTaskMemAlloc(sizeof(ULONG)));
    source.fileInfos[1].userIds[0] = 4;
    OVT_TCDATASOURCE copy{};
    ASSERT_EQ(OvtCopyDataSource(&copy, &source), S_OK);
    EXPECT_NE(copy.projectLink, source.projectLink);
    EXPECT_EQ(std::wstring(copy.projectLink->localFolder), L"/projects/P");
    EXPECT_NE(copy.fileInfos[0].payload, source.fileInfos[0].payload);
    EXPECT_EQ(std::wstring(static_cast<wchar_t*>(copy.fileInfos[0].payload)), L"a.mxf");
    // The sequence is the exception to the deep copy: both records point to the same list object,
    // and the copy holds a reference of its own.
    EXPECT_EQ(copy.fileInfos[1].payload, list);
    EXPECT_EQ(copy.fileInfos[1].userIds[0], 4u);
    EXPECT_NE(copy.fileInfos[1].userIds, source.fileInfos[1].userIds);
    // The source goes first on purpose: the file count read next works only because the copy still
    // holds the list. After the copy's release the pointer must not be used again.
    OvtReleaseDataSource(&source);
    // The copy keeps the sequence alive on its own.
    EXPECT_EQ(list->GetFileCount(), 1u);
    OvtReleaseDataSource(&copy);
    EXPECT_EQ(OvtCopyDataSource(nullptr, &copy), E_POINTER);
}

TEST_F(DataSourceFiles, TheDataSourceEnumeratorHandsOutIndependentCopies)
{
    CKqDataSourceEnumerator* enumerator = CKqDataSourceEnumerator::Create();
    for (ULONG id : {1, 2, 3})
        ASSERT_EQ(enumerator->Add(DataSource(id).release()), S_OK);
    // Zeroed so that the final loop can release every record, including those that were never
    // filled.
    OVT_TCDATASOURCE records[5]{};
    ULONG fetched = 9;
    EXPECT_EQ(enumerator->Next(0, records, &fetched), E_INVALIDARG);
    // The count may be left out only when a single record is asked for, as in the next call; with
    // more the caller could not tell how many arrived.
    EXPECT_EQ(enumerator->Next(2, records, nullptr), E_INVALIDARG);
    ASSERT_EQ(enumerator->Next(1, records, nullptr), S_OK);
    EXPECT_EQ(records[0].dataSourceId, 1u);

    IOvtEnumTCDataSources* clone = nullptr;
    // The clone starts where the original stands, after data source 1, and has to go on working
    // once the original is released.
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    enumerator->Release();
    // Only two records are left, so skipping 4 reports S_FALSE. The next fetch still gives 2 and
    // 3, which shows that the failed skip did not move the position.
    EXPECT_EQ(clone->Skip(4), S_FALSE);
    ASSERT_EQ(clone->Next(5, records + 1, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(records[1].dataSourceId, 2u);
    EXPECT_EQ(records[2].dataSourceId, 3u);
    EXPECT_EQ(clone->Next(1, records + 3, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // Goes back to the very first data source and not to the place where the clone was made: after
    // skipping one, the next record is 2.
    ASSERT_EQ(clone->Reset(), S_OK);
    ASSERT_EQ(clone->Skip(1), S_OK);
    ASSERT_EQ(clone->Next(1, records + 3, nullptr), S_OK);
    EXPECT_EQ(records[3].dataSourceId, 2u);
    EXPECT_NE(records[3].clientData, records[1].clientData) << "two hand-outs are two copies";
    clone->Release();
    for (OVT_TCDATASOURCE& record : records)
        OvtReleaseDataSource(&record);
}

} // namespace
