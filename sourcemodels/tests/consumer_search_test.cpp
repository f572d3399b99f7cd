// The consumer search: clip and sequence files of a project read for the
// sources they use, the cached renders of a sequence, and the three exported
// searches over a whole project, one file and a list of files.
#include "project_manager_double.h"
#include "server_log.h"

#include <ovt/clip_properties.h>
#include <ovt/consumer_search.h>

#include <corbel/dictionary.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <kestral/time_value.h>

#include <platform/guid.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace fs = std::filesystem;
using platform::ComPtr;

namespace {

// The identifiers differ in their first field, so a test can tell from a reported GUID whether it
// came from a clip's consumer property or from one of the two cached renders.
const GUID kConsumerA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const GUID kRenderA = {0xAAAA0001, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 1}};
const GUID kRenderB = {0xAAAA0002, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 2}};

// One clip as SaveClip stores it. The tests fill it by position, so the order of the members
// matters: a new one belongs at the end with a default, or the existing rows would shift their
// values.
struct ClipRecord {
    const wchar_t* source;
    double rate;
    double start, stop; // the consumer's span
    const wchar_t* channel = L"V1";
    bool video = true;
    bool audio = false;
    // Borrowed, and needed only while SaveClip runs. Null leaves the GUID property out altogether,
    // and the search then reports GUID_NULL as the consumer.
    const GUID* consumer = nullptr;
    bool withChannelName = true;
};

// Builds the clip's property set in memory and writes it to the storage in one call. The storage
// may be a file's root or a sub-storage; committing it is left to WriteConsumerFile.
void SaveClip(IStorage* storage, const ClipRecord& record)
{
    CKQDictionary clip;
    clip.SetProperty(OVT_CONSUMER_PROP_SOURCE, CKQVariant(record.source, VT_BSTR));
    clip.SetProperty(OVT_CONSUMER_PROP_RATE, CKQVariant(record.rate));
    // This first span is fixed at 0 to 100, unlike any span the tests expect. A search that read
    // this pair instead of the start and stop below would return visibly wrong times.
    clip.SetProperty(OVT_CONSUMER_PROP_FIRST_START, CKQVariant(0.0));
    clip.SetProperty(OVT_CONSUMER_PROP_FIRST_STOP, CKQVariant(100.0));
    clip.SetProperty(OVT_CONSUMER_PROP_START, CKQVariant(record.start));
    clip.SetProperty(OVT_CONSUMER_PROP_STOP, CKQVariant(record.stop));
    // The property is absent, not empty, when the flag is off. That is the case in which the
    // search drops the clip.
    if (record.withChannelName)
        clip.SetProperty(OVT_CONSUMER_PROP_CHANNEL, CKQVariant(record.channel, VT_BSTR));
    clip.SetProperty(OVT_CONSUMER_PROP_VIDEO, CKQVariant(static_cast<LONG>(record.video), VT_I4));
    clip.SetProperty(OVT_CONSUMER_PROP_AUDIO, CKQVariant(static_cast<LONG>(record.audio), VT_I4));
    if (record.consumer)
        clip.SetProperty(OVT_CONSUMER_PROP_GUID, CKQVariant(platform::GuidToString(*record.consumer).c_str(), VT_BSTR));
    // A failed ASSERT here leaves only this helper, not the test that called it. The test runs on
    // and fails later on its counts.
    ASSERT_EQ(KQSavePropertySet(storage, FMTID_KQClipProperties, clip), S_OK);
}

// One cached render with the time spans it covers. The type and flag reach the stream only in
// versions that have room for them, so under 0101 their values here have no effect.
struct CacheRecord {
    LONG type;
    USHORT flag;
    GUID id;
    std::vector<std::pair<double, double>> spans;
};

// A "CacheInfo" stream of the version given, optionally behind a chunk of
// another kind, or with an entry count the chunk cannot hold.
void SaveCacheInfo(IStorage* root, ULONG version, const std::vector<CacheRecord>& entries, bool otherChunkFirst = false,
                   ULONG countOverride = 0)
{
    // The stream sits directly in the root storage under this fixed name, beside the root clip's
    // property set.
    ComPtr<IStream> stream;
    ASSERT_EQ(root->CreateStream(L"CacheInfo", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, stream.put()),
              S_OK);
    CKQStreamHelper out(stream.get());
    // A chunk of another kind with a four-byte body comes first, so a reader that expected the
    // cache chunk at the very start of the stream would miss the entries.
    if (otherChunkFirst) {
        out.ChunkWriteOpen(0x4F544852, 1);
        out.PutUInt32(7);
        out.ChunkWriteClose();
    }
    out.ChunkWriteOpen(OVT_CACHEINFO_CHUNK, version);
    // An override of 0 means the true number of entries, so this helper can overstate a count but
    // cannot write a count of 0 for a list that has entries.
    out.PutUInt32(countOverride ? countOverride : static_cast<ULONG>(entries.size()));
    for (const CacheRecord& entry : entries) {
        // The versions are compared as numbers: 0101 writes neither field, 0200 the type alone,
        // and 0201 the type and then the flag. The order must stay type, flag, identifier, spans,
        // because the fields carry no tags.
        if (version >= OVT_CACHEINFO_0200)
            out.PutInt32(entry.type);
        if (version >= OVT_CACHEINFO_0201)
            out.PutUInt16(entry.flag);
        KQSaveGUID(out, entry.id);
        out.PutUInt32(static_cast<ULONG>(entry.spans.size()));
        for (const auto& [start, stop] : entry.spans) {
            out.PutDouble(start);
            out.PutDouble(stop);
        }
    }
    out.ChunkWriteClose();
    // The single writes above are not checked one by one. The helper's status is asked once, after
    // the chunk is closed, and stands for all of them.
    ASSERT_EQ(out.GetStatus(), S_OK);
}

// A consumer file: the root's clip and one sub-storage per further clip.
void WriteConsumerFile(const fs::path& file, const std::vector<ClipRecord>& clips, void (*cache)(IStorage*) = nullptr)
{
    // Some tests write into subfolders such as "Bin" or "system" that do not exist yet. A folder
    // that is already there is no error.
    fs::create_directories(file.parent_path());
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(platform::FromUtf8(file.string()).c_str(),
                               STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, root.put()),
              S_OK);
    // The first clip goes into the root itself and the others into "Track1", "Track2" and so on.
    // The index keeps the names apart; with STGM_CREATE a repeated name would replace the earlier
    // clip.
    for (size_t i = 0; i < clips.size(); ++i) {
        if (i == 0) {
            SaveClip(root.get(), clips[i]);
            continue;
        }
        ComPtr<IStorage> track;
        ASSERT_EQ(root->CreateStorage((L"Track" + std::to_wstring(i)).c_str(),
                                      STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, track.put()),
                  S_OK);
        SaveClip(track.get(), clips[i]);
        // The sub-storage is committed, and then released at the end of this pass, before the
        // root's own commit below.
        ASSERT_EQ(track->Commit(STGC_DEFAULT), S_OK);
    }
    // The callback gets the root while it is still open and uncommitted, so a cache stream it adds
    // is part of the same commit. It is a plain function pointer, so the lambdas passed in cannot
    // capture anything.
    if (cache)
        cache(root.get());
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

// Fixture for the searches. The base class supplies the project folder and the project manager
// double, and the helpers here turn their state into the paths and source names that the search
// functions take and return.
class ConsumerSearch : public ovt_test::ProjectTest {
protected:
    // The project is looked up at each call. A source name must therefore be built before a test
    // clears the current project.
    std::wstring IdText() const { return platform::GuidToString(m_manager.IdOf(m_manager.current)); }
    // The source path a consumer records for a model of this project.
    std::wstring Source(const wchar_t* model) const { return L"system/sourcemodels/" + IdText() + L"/" + model; }
    std::wstring Path(const fs::path& file) const { return platform::FromUtf8(file.string()); }

    // Holds a copy of the information, so it stays valid after InSequence has deleted the set it
    // came from.
    struct Found {
        std::wstring source;
        COvtConsumerInfo info;
    };
    // The search of one file, its arrays flattened in order of source name.
    HRESULT InSequence(const fs::path& file, std::vector<Found>& found)
    {
        COvtMapSourceToConsumerInfo result;
        // The result is kept and returned only after the arrays are flattened, so that a test can
        // check what was found as well as the code, even for S_FALSE or a failure.
        const HRESULT hr = OvtFindAllConsumersInSequence(Path(file).c_str(), 0, result);
        // Sorting by source name gives the tests fixed positions whatever order the result map
        // iterates in: "Cache" comes before "File", and "File" before "Reel". Within one source
        // the order of the array is kept.
        std::map<std::wstring, COvtConsumerInfoSet*> sorted;
        for (KQPOSITION position = result.GetStartPosition(); position;) {
            CKQROString key;
            COvtConsumerInfoSet* set = nullptr;
            result.GetNextAssoc(position, key, set);
            sorted[static_cast<const wchar_t*>(key)] = set;
        }
        for (auto& [source, set] : sorted) {
            for (int i = 0; i < set->GetSize(); ++i)
                found.push_back({source, (*set)[i]});
            delete set; // the caller's
        }
        return hr;
    }
};

// Five clips and two cached renders go in and five results come out: the reel, A2, A3 and the two
// spans of the first render. A4, X and the second render are dropped.
TEST_F(ConsumerSearch, ASequenceGivesItsClipsAndCachedRendersPerSource)
{
    const GUID consumer = kConsumerA;
    const fs::path file = m_project / "Edit.Segment";
    WriteConsumerFile(
        file,
        {
            // the root: a source named by a system path is reduced to its file name
            {L"system/sourcemodels/old/Reel 1.TapeSrcMdl", 25.0, 2.0, 4.0, L"V1", true, false, &consumer},
            // 9102 and 9103 both set: an audio channel; 29.97 exactly corrects the times
            {L"File.StdSrcMdl", 29.97, 30.0, 60.0, L"A2", true, true},
            {L"File.StdSrcMdl", 29.970001, 30.0, 60.0, L"A3", false, true},
            // no channel name: nothing, though everything else is there
            {L"File.StdSrcMdl", 25.0, 1.0, 2.0, L"A4", false, true, nullptr, false},
            // neither video nor audio: nothing
            {L"File.StdSrcMdl", 25.0, 1.0, 2.0, L"X", false, false},
        },
        [](IStorage* root) {
            // The first render has two spans and gives two results. The second has flag 0, so its
            // span from 7 to 8 must not appear.
            SaveCacheInfo(root, OVT_CACHEINFO_0201,
                          {{2, 1, kRenderA, {{1.0, 2.0}, {5.0, 6.0}}}, {1, 0, kRenderB, {{7.0, 8.0}}}});
        });
    std::vector<Found> found;
    ASSERT_EQ(InSequence(file, found), S_OK);
    // An ASSERT, because the checks below index the vector up to 4.
    ASSERT_EQ(found.size(), 5u);

    EXPECT_EQ(found[0].source, Source(L"Cache.StdSrcMdl"));
    EXPECT_EQ(found[1].source, Source(L"Cache.StdSrcMdl"));
    // Type 2 in the cache stream is reported as audio. A render has no channel name of its own, so
    // its identifier as text takes that place, and the same identifier is given as the consumer.
    EXPECT_EQ(found[0].info.channel.type, OVT_CHANNELTYPE_AUDIO);
    EXPECT_EQ(std::wstring(found[0].info.channel.name), platform::GuidToString(kRenderA));
    EXPECT_EQ(found[0].info.consumer, kRenderA);
    EXPECT_EQ(found[0].info.start, 1.0);
    EXPECT_EQ(found[1].info.stop, 6.0);

    EXPECT_EQ(found[2].source, Source(L"File.StdSrcMdl"));
    EXPECT_EQ(std::wstring(found[2].info.channel.name), L"A2");
    EXPECT_EQ(found[2].info.channel.type, OVT_CHANNELTYPE_AUDIO);
    EXPECT_EQ(found[2].info.start, KQFixOldNtscTime(30.0));
    EXPECT_EQ(found[2].info.stop, KQFixOldNtscTime(60.0));
    // Shows that the correction really changes 60.0. Without this check the two comparisons above
    // would also pass if the function returned its argument unchanged.
    EXPECT_NE(found[2].info.stop, 60.0);
    EXPECT_EQ(std::wstring(found[3].info.channel.name), L"A3");
    EXPECT_EQ(found[3].info.start, 30.0);
    EXPECT_EQ(found[3].info.stop, 60.0);
    EXPECT_EQ(found[3].info.consumer, GUID_NULL);

    // The clip recorded a path under a folder named "old", yet the source is reported under this
    // project's identifier, since only the file name was taken from the record.
    EXPECT_EQ(found[4].source, Source(L"Reel 1.TapeSrcMdl"));
    EXPECT_EQ(found[4].info.channel.type, OVT_CHANNELTYPE_VIDEO);
    EXPECT_EQ(found[4].info.start, 2.0);
    EXPECT_EQ(found[4].info.stop, 4.0);
    EXPECT_EQ(found[4].info.consumer, kConsumerA);
}

// Each version of "CacheInfo" as the table of the stream gives it.
TEST_F(ConsumerSearch, CacheInfoVersionsDecideTypeAndUse)
{
    // One version of the stream and what the search must make of it. The type is compared only for
    // consumers that were found, so it has no effect in rows that expect none.
    struct Case {
        ULONG version;
        bool otherChunkFirst;
        ULONG countOverride;
        HRESULT expected;
        int consumers;
        OVT_CHANNELTYPE type;
    };
    const Case cases[] = {
        {0x30313030, false, 0, S_FALSE, 0, 0},                          // older than 0101: refused
        {OVT_CACHEINFO_0101, false, 0, S_OK, 3, OVT_CHANNELTYPE_VIDEO}, // no type, no flag: video, in use
        {OVT_CACHEINFO_0200, false, 0, S_OK, 0, 0},                     // a type but flag 0
        {OVT_CACHEINFO_0201, false, 0, S_OK, 2, OVT_CHANNELTYPE_AUDIO},
        {OVT_CACHEINFO_0201, true, 0, S_OK, 2, OVT_CHANNELTYPE_AUDIO}, // behind another chunk
        {OVT_CACHEINFO_0201, false, 0x10000000, S_FALSE, 0, 0},        // a count the chunk cannot hold
    };
    // Two spans are in use and one is not. Version 0101 has no flag and so gives 2 + 1 = 3
    // consumers; version 0201 drops the second entry and gives 2.
    static const std::vector<CacheRecord> entries = {{2, 1, kRenderA, {{1.0, 2.0}, {3.0, 4.0}}},
                                                     {2, 0, kRenderB, {{5.0, 6.0}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version << " other " << c.otherChunkFirst);
        const fs::path file = m_project / "Cached.Segment";
        fs::remove(file);
        {
            // The inner scope releases the root before the search opens the file. The storage is
            // held with exclusive sharing, so it has to be closed first.
            ComPtr<IStorage> root;
            ASSERT_EQ(StgCreateDocfile(Path(file).c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0,
                                       root.put()),
                      S_OK);
            SaveCacheInfo(root.get(), c.version, entries, c.otherChunkFirst, c.countOverride);
            ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        }
        std::vector<Found> found;
        EXPECT_EQ(InSequence(file, found), c.expected);
        ASSERT_EQ(found.size(), static_cast<size_t>(c.consumers));
        for (const Found& f : found) {
            EXPECT_EQ(f.source, Source(L"Cache.StdSrcMdl"));
            EXPECT_EQ(f.info.channel.type, c.type);
        }
    }
}

// The files differ in kind, folder and content so that each rule of the walk decides about at
// least one of them. Three should remain: a clip, an exported sequence and a sequence backup.
TEST_F(ConsumerSearch, ConsumersOfASourceAreFoundInTheProjectButNotInItsSystemFolder)
{
    // The search is asked for the full source path while the clips record only a file name, so a
    // match depends on the recorded name being completed with the current project's folder.
    const std::wstring wanted = Source(L"Reel 7.TapeSrcMdl");
    const ClipRecord uses{L"Reel 7.TapeSrcMdl", 25.0, 0.0, 1.0};
    const ClipRecord other{L"Reel 8.TapeSrcMdl", 25.0, 0.0, 1.0};
    WriteConsumerFile(m_project / "Bin" / "A.Clip", {uses});
    WriteConsumerFile(m_project / "Bin" / "B.ExportClip", {other});
    // The wanted source is the second clip and therefore lies in the sub-storage "Track1". A
    // search that looked at the root alone would miss this file.
    WriteConsumerFile(m_project / "S.ExportSegment", {other, uses});
    WriteConsumerFile(m_project / "S.Segmentbackup", {uses});
    WriteConsumerFile(m_project / "system" / "C.Clip", {uses});
    WriteConsumerFile(m_project / "Notes.txt", {uses});
    std::ofstream(m_project / "Bin" / "Broken.Clip") << "not a compound file";
    // If the walk followed the link, "Linked/A.Clip" would turn up as a fourth name.
    fs::create_directory_symlink(m_project / "Bin", m_project / "Linked");
    const fs::path shared = ovt_test::UseOwnSharedFolder("ovt_consumer_log");

    CStringArray files;
    ASSERT_EQ(OvtFindConsumersOfSource(OVT_FIND_SEQUENCES | OVT_FIND_CLIPS, wanted.c_str(), files), S_OK) << platform::ToUtf8(ovt_test::ServerLogText());
    // Names are compared as a set relative to the project, so the order in which folders are
    // walked does not matter.
    std::set<std::string> names;
    for (int i = 0; i < files.GetSize(); ++i)
        names.insert(
            fs::path(platform::ToUtf8(platform::PosixPathOf(files[i]))).lexically_relative(m_project).string());
    EXPECT_EQ(names, (std::set<std::string>{"Bin/A.Clip", "S.ExportSegment", "S.Segmentbackup"}));
    // An unreadable file met during the walk is logged and passed over; the search above still
    // returned S_OK.
    EXPECT_NE(ovt_test::ServerLogText().find(L"Broken.Clip"), std::wstring::npos);

    CStringArray clipsOnly;
    ASSERT_EQ(OvtFindConsumersOfSource(OVT_FIND_CLIPS, wanted.c_str(), clipsOnly), S_OK);
    ASSERT_EQ(clipsOnly.GetSize(), 1);
    EXPECT_TRUE(std::wstring(clipsOnly[0]).ends_with(L"A.Clip"));

    // Finding nothing gives S_FALSE, which is a success code, so SUCCEEDED alone would not tell
    // this from a hit.
    CStringArray none;
    EXPECT_EQ(OvtFindConsumersOfSource(OVT_FIND_CLIPS | OVT_FIND_SEQUENCES, Source(L"Reel 9.TapeSrcMdl").c_str(), none),
              S_FALSE);
    EXPECT_EQ(none.GetSize(), 0);
    EXPECT_EQ(OvtFindConsumersOfSource(OVT_FIND_CLIPS, nullptr, none), E_POINTER);

    // Without a current project the set-up failure itself comes back, never a success.
    m_manager.current.clear();
    EXPECT_TRUE(FAILED(OvtFindConsumersOfSource(OVT_FIND_CLIPS, wanted.c_str(), none)));
    fs::remove_all(shared);
}

TEST_F(ConsumerSearch, AListOfFilesGivesChannelRegionsAndKeepsWhatEarlierFilesGave)
{
    const fs::path first = m_project / "One.Clip";
    const fs::path second = m_project / "Two.Segment";
    WriteConsumerFile(first, {{L"File.StdSrcMdl", 25.0, 0.0, 2.0}, {L"File.StdSrcMdl", 25.0, 1.0, 3.0}});
    // The entry's flag is 0, but version 0101 does not store it, so the render counts as in use
    // and adds a second source.
    WriteConsumerFile(second, {{L"File.StdSrcMdl", 25.0, 10.0, 11.0}}, [](IStorage* root) {
        SaveCacheInfo(root, OVT_CACHEINFO_0101, {{0, 0, kRenderA, {{4.0, 5.0}}}});
    });
    const std::wstring file = Source(L"File.StdSrcMdl");
    OVT_CHANNEL v1{OVT_CHANNELTYPE_VIDEO, {}};
    std::wcscpy(v1.name, L"V1");

    CStringArray both;
    both.Add(CString(Path(first)));
    both.Add(CString(Path(second)));
    CMapSourceToConsumerRgns* regions = nullptr;
    ASSERT_EQ(OvtFindAllConsumersFromList(both, TRUE, &regions), S_OK);
    ASSERT_NE(regions, nullptr);
    EXPECT_EQ(regions->GetCount(), 2); // the file model and the cache
    COvtMapChannelToTimeRgn* channels = nullptr;
    ASSERT_TRUE(regions->Lookup(file.c_str(), channels));
    COvtConsumerInfoSet* spans = nullptr;
    // The spans come back in a newly made set that the caller owns, hence the delete below.
    ASSERT_EQ(channels->GetConsumerInfoSet(spans), S_OK);
    ASSERT_EQ(spans->GetSize(), 2); // 0–3 merged, and 10–11
    EXPECT_EQ((*spans)[0].start, 0.0);
    EXPECT_EQ((*spans)[0].stop, 3.0);
    EXPECT_EQ((*spans)[1].start, 10.0);
    delete spans;
    // Releasing frees the map and sets the pointer to null, which makes a second release harmless.
    // Only a null address of the pointer is refused.
    EXPECT_EQ(OvtReleaseMap(&regions), S_OK);
    EXPECT_EQ(regions, nullptr);
    EXPECT_EQ(OvtReleaseMap(&regions), S_OK);
    EXPECT_EQ(OvtReleaseMap(static_cast<CMapSourceToConsumerRgns**>(nullptr)), E_POINTER);

    // A missing second file: its failure, and the first file's regions kept.
    CStringArray withMissing;
    withMissing.Add(CString(Path(first)));
    withMissing.Add(CString(Path(m_project / "Gone.Clip")));
    EXPECT_TRUE(FAILED(OvtFindAllConsumersFromList(withMissing, FALSE, &regions)));
    ASSERT_NE(regions, nullptr);
    EXPECT_EQ(regions->GetCount(), 1);
    EXPECT_TRUE(regions->IsKeyPresent(file.c_str()));
    OvtReleaseMap(&regions);

    // Into the caller's map: without the cache, and emptied on failure.
    CMapSourceToConsumerRgns mine;
    // The pointer list borrows its text from these strings, so they must stay alive and unchanged
    // until the last call that uses the list.
    const std::wstring paths[] = {Path(first), Path(second), Path(m_project / "Gone.Clip")};
    const wchar_t* list[] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
    // The count of 2 stops before the missing file. With the cache left out, both files name the
    // same source and the map has one entry.
    ASSERT_EQ(OvtFindAllConsumersFromList(list, 2, FALSE, &mine), S_OK);
    EXPECT_EQ(mine.GetCount(), 1);
    // The map held one entry from the call before. Here a failure empties it, whereas the form
    // that hands back a new map keeps what the earlier files gave.
    EXPECT_TRUE(FAILED(OvtFindAllConsumersFromList(list, 3, FALSE, &mine)));
    EXPECT_EQ(mine.GetCount(), 0);
    EXPECT_EQ(OvtFindAllConsumersFromList(nullptr, 0, FALSE, nullptr), S_OK);
}

TEST_F(ConsumerSearch, BadSetUpAndUnreadableFilesGiveClearResults)
{
    COvtMapSourceToConsumerInfo arrays;
    {
        COvtConsumerSearch search; // no options, match mode or output
        EXPECT_EQ(search.Run(), E_UNEXPECTED);
    }
    // One search object is used for several roots in turn. Its options, match mode and output stay
    // set while only the root changes.
    COvtConsumerSearch search;
    search.MatchEveryConsumer();
    search.SetConsumerArrays(&arrays);
    search.SetOptions(COvtConsumerSearch::OPT_FILE_ROOT | COvtConsumerSearch::OPT_CLIP_FILES |
                      COvtConsumerSearch::OPT_CLIP_PROPERTIES);
    // The options come before the root because they decide which kind of root is accepted: a
    // folder is refused here, and a file is refused by the folder search at the end.
    EXPECT_EQ(search.SetRoot(Path(m_project).c_str()), E_INVALIDARG); // a folder where a file is asked for
    EXPECT_TRUE(FAILED(search.SetRoot(Path(m_project / "Missing.Clip").c_str())));
    EXPECT_EQ(search.Run(), E_UNEXPECTED); // no root was set

    // A file of no searched kind gives S_FALSE; a named unreadable file its failure.
    std::ofstream(m_project / "Other.Segment") << "x";
    // The options ask for clip files only, so a sequence file is passed over by its kind. Its
    // content is no storage at all, yet the result is S_FALSE and not a failure.
    ASSERT_EQ(search.SetRoot(Path(m_project / "Other.Segment").c_str()), S_OK);
    EXPECT_EQ(search.Run(), S_FALSE);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // search opens the file.
    std::ofstream(m_project / "Broken.Clip") << "not a compound file";
    ASSERT_EQ(search.SetRoot(Path(m_project / "Broken.Clip").c_str()), S_OK);
    EXPECT_TRUE(FAILED(search.Run()));
    // Nothing was found in any of these runs, so there are no sets for the test to delete.
    EXPECT_EQ(arrays.GetCount(), 0);

    COvtConsumerSearch walk;
    walk.SetOptions(COvtConsumerSearch::OPT_FOLDER_ROOT);
    EXPECT_EQ(walk.SetRoot(Path(m_project / "Broken.Clip").c_str()),
              E_INVALIDARG); // a file where a folder is asked for
}

} // namespace
