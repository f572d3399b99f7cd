// The project list: location folders and their file, project folders found by
// a scan, and the file list of remembered project folders.
#include "project_test_support.h"

#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/unprivileged.h>

#include <fstream>
#include <iterator>

#include <unistd.h>

using namespace dovrik_test;
using dovrik::CKQProjList;

namespace {

// The two ids differ in their last byte alone, so a comparison that stopped early would mix the
// projects up.
const GUID kFirst = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
const GUID kSecond = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};

// Returns the raw bytes with line endings untouched. A file that cannot be opened gives an empty
// string, so a comparison with expected content fails without an exception.
std::string ReadListFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ProjectList : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        // Created with one reference, which TearDown gives back through Release. Tests that pass
        // this owner to Initialize clear their lists before they end.
        m_owner = new dovrik::CKQProjMgr();
    }
    void TearDown() override
    {
        m_owner->Release();
        ProjectTest::TearDown();
    }
    // A project folder as the project manager makes it.
    void MakeProject(const fs::path& folder, const GUID& id)
    {
        WriteInfoFile(folder, id, dovrik::kProjectInfoVersion, L"8.0.0.0");
    }
    // The list keeps folders in universal form, so expected folders go through the same conversion
    // before they are compared. EXPECT is used because ASSERT cannot appear in a function that
    // returns a value.
    std::wstring Universal(const fs::path& path)
    {
        std::wstring universal;
        EXPECT_EQ(dovrik::ProjectUniversalName(NativeWide(path).c_str(), universal), S_OK);
        return universal;
    }
    // Saves write under a partial name and rename at the end, so a leftover .part file means that
    // a save did not finish or tidy up. Only the system root itself is searched, not its
    // subfolders.
    bool NoPartialFiles()
    {
        for (const auto& entry : fs::directory_iterator(m_systemRootNative))
            if (entry.path().filename().string().ends_with(".part"))
                return false;
        return true;
    }

    dovrik::CKQProjMgr* m_owner = nullptr;
};

TEST_F(ProjectList, LocationFilesAreUtf8AndANestedFolderIsNotAdded)
{
    const fs::path music = m_tree / "Müsik ñ 映像";
    fs::create_directories(music / "inner");
    {
        std::ofstream out(m_systemRootNative / "projectlocations.txt", std::ios::binary);
        // One line ends in LF and the other in CRLF, so both endings must be accepted. The second
        // folder lies inside the first and is dropped on loading, which leaves one entry.
        out << music.string() << "\n" << (music / "inner").string() << "\r\n";
    }
    CKQProjList list;
    ASSERT_EQ(list.LoadLocationFolders(), S_OK);
    ASSERT_EQ(list.LocationFolders(), std::vector<std::wstring>{Universal(music)});
    // S_FALSE is a success code: the folder is already covered by its parent, so nothing is added
    // and nothing has failed.
    EXPECT_EQ(list.AddLocationFolder(NativeWide(music / "inner").c_str()), S_FALSE);
    // x was never created, so the answer comes from the path and not from the disk. The tree
    // itself lies above the location folder and does not count as under it.
    EXPECT_TRUE(list.IsUnderLocationFolder(NativeWide(music / "inner" / "x").c_str()));
    EXPECT_FALSE(list.IsUnderLocationFolder(NativeWide(m_tree).c_str()));

    // Saved back as UTF-8 and renamed into place whole.
    ASSERT_EQ(list.SaveProjectLocations(), S_OK);
    std::string native;
    DWORD error = 0;
    // The file holds native paths while the list holds universal ones, so the expected line is
    // converted back first.
    ASSERT_TRUE(platform::ToNativePath(Universal(music), native, error));
    EXPECT_EQ(ReadListFile(m_systemRootNative / "projectlocations.txt"), native + "\n");
    EXPECT_TRUE(NoPartialFiles());

    // A location folder that is removed goes with every project below it.
    fs::create_directories(music / "P");
    ASSERT_EQ(list.AddProjectLocation(kFirst, NativeWide(music / "P").c_str(), 1, FALSE, FALSE), S_OK);
    ASSERT_EQ(list.RemoveProjectLocation(NativeWide(music).c_str()), S_OK);
    EXPECT_TRUE(list.LocationFolders().empty());
    // The project was added under P, inside the removed folder, and has to disappear although its
    // own path was never named.
    EXPECT_EQ(list.ProjectCount(), 0u);
}

TEST_F(ProjectList, SaveFailsWhenTheSystemRootCannotBeWritten)
{
    CKQProjList list;
    ASSERT_EQ(list.AddLocationFolder(NativeWide(m_tree).c_str()), S_OK);
    // A folder where the file should be: the rename cannot replace it.
    fs::create_directories(m_systemRootNative / "projectlocations.txt" / "x");
    // A rename cannot replace a directory with a file. The save must report that, leave the
    // directory as it was and remove its own partial file.
    EXPECT_TRUE(FAILED(list.SaveProjectLocations()));
    EXPECT_TRUE(fs::is_directory(m_systemRootNative / "projectlocations.txt"));
    EXPECT_TRUE(NoPartialFiles());
    fs::remove_all(m_systemRootNative / "projectlocations.txt");
}

// A link another user put under a save's partial name is never written through:
// the save makes its own file, the link's target keeps its bytes, and the final
// name is a regular file, for the text list and the compound file list alike.
TEST_F(ProjectList, ASaveNeverWritesThroughALinkUnderItsPartialName)
{
    fs::create_directories(m_tree / "one");
    CKQProjList list;
    ASSERT_EQ(list.AddLocationFolder(NativeWide(m_tree).c_str()), S_OK);
    ASSERT_EQ(list.AddProjectLocation(kFirst, NativeWide(m_tree / "one").c_str(), 0, FALSE, FALSE), S_OK);
    // The link's target lies outside the system root, so the check for leftover files does not see
    // it.
    const fs::path theirs = m_folder / "theirs.txt";
    // Member pointers let both save paths run through exactly the same checks.
    const struct {
        const char* file;
        HRESULT (CKQProjList::*save)();
    } cases[] = {
        {"projectlocations.txt", &CKQProjList::SaveProjectLocations},
        {"kqprojectfilelist", &CKQProjList::SaveProjectFileList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Rewritten in each round. The temporary stream closes at the end of the statement, so the
        // bytes are on disk before the save starts.
        std::ofstream(theirs) << "their own";
        // Only root can give a file away. Run as root, the target really belongs to another user;
        // otherwise it stays with the test's own user and the remaining checks still apply.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(theirs.c_str(), tovaline_test::kNobodyUser, tovaline_test::kNobodyGroup), 0);
        }
        // The link has to sit at the very name the save uses for its partial file; under another
        // name the save would not meet it.
        const fs::path partial = m_systemRootNative / tovaline_test::PartialName(std::string(c.file));
        fs::create_symlink(theirs, partial);
        EXPECT_EQ((list.*c.save)(), S_OK);
        EXPECT_EQ(ReadListFile(theirs), "their own");
        // symlink_status looks at the name itself. Plain status would follow a link and report its
        // target as a regular file, hiding the case this check is for.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_systemRootNative / c.file)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(partial)));
        EXPECT_TRUE(NoPartialFiles());
    }
    std::string native;
    DWORD error = 0;
    ASSERT_TRUE(platform::ToNativePath(Universal(m_tree), native, error));
    EXPECT_EQ(ReadListFile(m_systemRootNative / "projectlocations.txt"), native + "\n");
    CKQProjList reloaded;
    // Location folders are loaded first, because file list records are taken back only when they
    // lie under one of them.
    ASSERT_EQ(reloaded.LoadLocationFolders(), S_OK);
    reloaded.LoadProjectFileList();
    EXPECT_EQ(reloaded.LocationsOf(kFirst).size(), 1u);
}

TEST_F(ProjectList, ReplaceAppendAndStateRules)
{
    const fs::path older = m_tree / "older";
    const fs::path newer = m_tree / "newer";
    fs::create_directories(older);
    CKQProjList list;
    // The third argument is the kind: 0 records the folder as unconfirmed and 1 as confirmed. The
    // last argument chooses appending over replacing.
    ASSERT_EQ(list.AddProjectLocation(kFirst, NativeWide(older).c_str(), 0, FALSE, FALSE), S_OK);
    fs::create_directories(newer);
    // A folder made later does not replace one that still exists.
    ASSERT_EQ(list.AddProjectLocation(kFirst, NativeWide(newer).c_str(), 1, FALSE, FALSE), S_OK);
    // The add answered S_OK although nothing was replaced, so the outcome can be seen only in the
    // list.
    ASSERT_EQ(list.LocationsOf(kFirst).size(), 1u);
    EXPECT_EQ(list.LocationsOf(kFirst)[0].folder, Universal(older));
    // Once it is gone the new folder replaces it; kind 2 keeps the old state.
    fs::remove_all(older);
    ASSERT_EQ(list.AddProjectLocation(kFirst, NativeWide(newer).c_str(), 2, FALSE, FALSE), S_OK);
    ASSERT_EQ(list.LocationsOf(kFirst).size(), 1u);
    EXPECT_EQ(list.LocationsOf(kFirst)[0].folder, Universal(newer));
    EXPECT_FALSE(list.LocationsOf(kFirst)[0].state);

    // Append: a listed folder only changes its state.
    const fs::path third = m_tree / "third";
    fs::create_directories(third);
    ASSERT_EQ(list.AddProjectLocation(kFirst, NativeWide(third).c_str(), 1, FALSE, TRUE), S_OK);
    ASSERT_EQ(list.AddProjectLocation(kFirst, NativeWide(newer).c_str(), 1, FALSE, TRUE), S_OK);
    // Record 0 is newer and record 1 is third. The second append found newer already listed, so
    // the count stays at two and only its state rises to confirmed.
    auto locations = list.LocationsOf(kFirst);
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_TRUE(locations[0].state);

    // The last listed folder is found as well as the first; offline-under and
    // all-states reach every record.
    ASSERT_EQ(list.SetLocationOffline(NativeWide(third).c_str()), S_OK);
    EXPECT_FALSE(list.LocationsOf(kFirst)[1].state);
    // All states are raised first so that the following call has something to clear; record 1 was
    // already offline and would pass without it.
    ASSERT_EQ(list.SetAllLocationStates(TRUE), S_OK);
    ASSERT_EQ(list.SetLocationsOfflineUnder(NativeWide(m_tree).c_str()), S_OK);
    for (const auto& location : list.LocationsOf(kFirst))
        EXPECT_FALSE(location.state);

    // A project whose only folder has gone answers E_FAIL and stays unconfirmed.
    const fs::path gone = m_tree / "gone";
    // The folder was never created, and adding it still succeeds: existence is not a condition for
    // being listed.
    ASSERT_EQ(list.AddProjectLocation(kSecond, NativeWide(gone).c_str(), 0, FALSE, FALSE), S_OK);
    std::wstring folder;
    EXPECT_EQ(list.GetProjectPath(kSecond, folder), E_FAIL);
    EXPECT_FALSE(list.LocationsOf(kSecond)[0].state);
    GUID id{};
    // A listed folder that is missing from disk gives 1 and a null id. The existing folder below
    // gives its project even though its record was set offline above.
    EXPECT_EQ(list.GetProjectIDFromPath(NativeWide(gone).c_str(), &id), 1);
    EXPECT_EQ(id, GUID_NULL);
    EXPECT_EQ(list.GetProjectIDFromPath(NativeWide(newer).c_str(), &id), S_OK);
    EXPECT_EQ(id, kFirst);

    // The folder of a path inside a confirmed project, only under a location folder.
    EXPECT_EQ(list.GetProjectFolderOfPath(NativeWide(newer / "x").c_str(), folder), dovrik::KQ_E_PROJECT_NOT_FOUND);
    ASSERT_EQ(list.AddLocationFolder(NativeWide(m_tree).c_str()), S_OK);
    // The same call failed before the location folder was added. x does not exist; the project
    // folder is found from the path above it.
    EXPECT_EQ(list.GetProjectFolderOfPath(NativeWide(newer / "x").c_str(), folder), S_OK);
    EXPECT_EQ(folder, Universal(newer));
}

TEST_F(ProjectList, ScanFindsTheProjectsOfATreeWithoutFollowingLinks)
{
    MakeProject(m_tree / "a" / "P1", kFirst);
    MakeProject(m_tree / "b" / "c" / "P2", kSecond);
    fs::create_directories(m_tree / ".hidden");
    // Sits below a folder whose name starts with a dot. The count of two further down shows that
    // the scan passes such folders by.
    MakeProject(m_tree / ".hidden" / "P3", {0x3});
    // Together the two links form cycles: loop leads back to the root of the tree, and back leads
    // from a into b. A scan that followed them would meet the same projects again and might not
    // end.
    fs::create_directory_symlink(m_tree, m_tree / "b" / "loop");
    fs::create_directory_symlink(m_tree / "b", m_tree / "a" / "back");

    CKQProjList list;
    list.Initialize(m_owner);
    ASSERT_EQ(list.AddLocationFolder(NativeWide(m_tree).c_str()), S_OK);
    int counter = 0;
    // The answer 1 says that the scan ran and is not a number of projects, since two are found.
    // For a folder outside every location folder it is 0.
    EXPECT_EQ(list.ScanFolder(NativeWide(m_tree).c_str(), 2, counter), 1);
    EXPECT_EQ(list.ProjectCount(), 2u);
    // at() throws on an empty result, so a missing project fails the test instead of reading past
    // the end.
    EXPECT_EQ(list.LocationsOf(kFirst).at(0).folder, Universal(m_tree / "a" / "P1"));
    EXPECT_EQ(list.LocationsOf(kSecond).at(0).folder, Universal(m_tree / "b" / "c" / "P2"));
    // Nothing was written: neither into the tree nor the list's files.
    EXPECT_FALSE(fs::exists(m_systemRootNative / "projectlocations.txt"));
    EXPECT_FALSE(fs::exists(m_systemRootNative / "kqprojectfilelist"));
    // A folder outside every location folder is not scanned.
    CKQProjList other;
    other.Initialize(m_owner);
    EXPECT_EQ(other.ScanFolder(NativeWide(m_tree).c_str(), 2, counter), 0);
    list.Clear();
    other.Clear();
}

TEST_F(ProjectList, FileListRoundTrips)
{
    const fs::path one = m_tree / "one";
    const fs::path two = m_tree / "two";
    fs::create_directories(one);
    fs::create_directories(two);
    CKQProjList list;
    ASSERT_EQ(list.AddLocationFolder(NativeWide(m_tree).c_str()), S_OK);
    ASSERT_EQ(list.AddProjectLocation(kFirst, NativeWide(one).c_str(), 0, FALSE, FALSE), S_OK);
    ASSERT_EQ(list.AddProjectLocation(kFirst, NativeWide(two).c_str(), 0, FALSE, TRUE), S_OK);
    // The second project uses a folder that the first one also lists: records are kept by project,
    // so both stay and three are saved.
    ASSERT_EQ(list.AddProjectLocation(kSecond, NativeWide(two).c_str(), 1, FALSE, FALSE), S_OK);
    ASSERT_EQ(list.SaveProjectFileList(), S_OK);
    EXPECT_TRUE(NoPartialFiles());

    IStorage* storage = nullptr;
    // The file is opened as a compound storage here so that its stream is checked directly, apart
    // from the list's own loading.
    ASSERT_EQ(KQGetRootStorageForRead(NativeWide(m_systemRootNative / "kqprojectfilelist").c_str(), &storage), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(storage->OpenStream(L"KQPROJECT_FILE_LIST", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream), S_OK);
    BYTE header[8] = {};
    ULONG read = 0;
    ASSERT_EQ(stream->Read(header, 8, &read), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "LORP"); // 'PROL' little-endian
    // The version is read from two bytes, low one first: C8 00 gives 200.
    EXPECT_EQ(header[4] | header[5] << 8, 200);
    // The header has just been consumed, so the stream goes back to its start before the reader
    // takes the chunk from the beginning.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    std::vector<dovrik::ProjectFileListRecord> records;
    ASSERT_EQ(dovrik::ReadProjectFileList(stream, records), S_OK);
    stream->Release();
    storage->Release();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].projectId, kFirst);
    EXPECT_EQ(records[0].folder, Universal(one));
    EXPECT_FALSE(records[0].state);
    // Marks the record that opens a project's group: set for folder one, clear for folder two of
    // the same project.
    EXPECT_TRUE(records[0].first);
    EXPECT_EQ(records[1].folder, Universal(two));
    EXPECT_FALSE(records[1].first);
    EXPECT_EQ(records[2].projectId, kSecond);
    EXPECT_TRUE(records[2].state);

    // Only unconfirmed records under a location folder are taken back.
    std::ofstream(m_systemRootNative / "projectlocations.txt") << m_tree.string() << "\n";
    // The first project was saved unconfirmed, so both its folders return. The second was saved
    // with kind 1 and is left out, although its folder lies under the same location folder.
    CKQProjList reloaded;
    reloaded.LoadLocationFolders();
    reloaded.LoadProjectFileList();
    EXPECT_EQ(reloaded.LocationsOf(kFirst).size(), 2u);
    EXPECT_TRUE(reloaded.LocationsOf(kSecond).empty());
}

// A 'PROL' chunk by hand: version, project count and the raw records.
std::vector<BYTE> FileListBytes(ULONG version, LONG count, bool withRecord)
{
    platform::ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    CKQStreamHelper helper(stream.get());
    helper.ChunkWriteOpen(dovrik::kProjectFileListChunk, version);
    // The count is written as given and is not tied to the records that follow, which lets a
    // caller make it lie.
    helper.PutInt32(count);
    if (withRecord) {
        KQSaveGUID(helper, kFirst);
        helper.PutUnicodeString(L"/somewhere");
        // The layout depends on the version: the state is present from 200 on and the closing GUID
        // from 100 on, so a version 100 record has the GUID but no state.
        if (version >= 200)
            helper.PutBool(FALSE);
        if (version >= 100)
            KQSaveGUID(helper, GUID_NULL);
    }
    // The chunk is closed before the size is taken, so that the copy holds the finished chunk.
    helper.ChunkWriteClose();
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    // Writing left the position at the end, where a read would return nothing.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

TEST_F(ProjectList, DamagedOrOldFileListsAreReadSafely)
{
    // cut is the number of bytes dropped from the end, and state is the expected value, looked at
    // only when ok is set.
    struct Case {
        const char* what;
        ULONG version;
        LONG count;
        bool record;
        size_t cut;
        bool ok;
        BOOL state;
    } cases[] = {
        {"current", 200, 1, true, 0, true, FALSE},
        {"version 100 has no states: every record counts as confirmed", 100, 1, true, 0, true, TRUE},
        {"a count larger than the bytes", 200, 100000000, true, 0, false, FALSE},
        {"a negative count", 200, -1, true, 0, false, FALSE},
        {"truncated in a record", 200, 1, true, 9, false, FALSE},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = FileListBytes(c.version, c.count, c.record);
        // A record ends with a 16-byte GUID, so dropping 9 bytes leaves that last field
        // incomplete.
        bytes.resize(bytes.size() - c.cut);
        platform::ComPtr<IStream> stream;
        ASSERT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put()), S_OK);
        std::vector<dovrik::ProjectFileListRecord> records;
        const HRESULT hr = dovrik::ReadProjectFileList(stream.get(), records);
        // Only success or failure is compared, so the reader is free in which error code it gives
        // for damaged input.
        EXPECT_EQ(SUCCEEDED(hr), c.ok) << c.what;
        if (c.ok) {
            ASSERT_EQ(records.size(), 1u) << c.what;
            EXPECT_EQ(records[0].state, c.state) << c.what;
        }
    }
}

TEST_F(ProjectList, RegistersConfirmedProjectsAndExportsThem)
{
    const fs::path one = m_tree / "one";
    fs::create_directories(one);
    CKQProjList list;
    list.Initialize(m_owner);
    // The registration reads the location folders again.
    ASSERT_EQ(list.AddLocationFolder(NativeWide(m_tree).c_str()), S_OK);
    // Without this save the registration would reload no location folder, and the first project
    // would be dropped as stale like the second.
    ASSERT_EQ(list.SaveProjectLocations(), S_OK);
    ASSERT_EQ(list.AddProjectLocation(kFirst, NativeWide(one).c_str(), 1, FALSE, FALSE), S_OK);
    // Outside every location folder: stale, and forgotten by the registration.
    ASSERT_EQ(list.AddProjectLocation(kSecond, NativeWide(m_folder / "elsewhere").c_str(), 1, FALSE, FALSE), S_OK);
    int count = 0;
    tagKQProjectRegistration** records = nullptr;
    // The caller owns the result: an array of count pointers, each to a record allocated on its
    // own.
    ASSERT_EQ(list.RegisterProjects(&count, &records), S_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(records[0]->projectId, kFirst);
    EXPECT_EQ(std::wstring(records[0]->folder), Universal(one));
    // Freed from the inside out: the three strings, then their record, and the array last, because
    // each step needs the pointer held by the next. SysFreeString accepts null, so an unset string
    // needs no check.
    for (int i = 0; i < count; ++i) {
        SysFreeString(records[i]->server);
        SysFreeString(records[i]->folder);
        SysFreeString(records[i]->workgroup);
        CoTaskMemFree(records[i]);
    }
    CoTaskMemFree(records);
    EXPECT_TRUE(list.LocationsOf(kSecond).empty());

    // The server is the first part after the double separator, and slashes and backslashes may be
    // mixed. Without a share behind it, as in the second case, the name comes back empty.
    EXPECT_EQ(list.GetFolderServerName(L"\\\\server\\share\\p"), L"server");
    EXPECT_EQ(list.GetFolderServerName(L"\\\\server"), L"");
    EXPECT_EQ(list.GetFolderServerName(L"//server/Card\\A001/p"), L"server");

    const fs::path exported = m_folder / "exported.txt";
    ASSERT_EQ(list.ExportLocations(NativeWide(exported).c_str()), S_OK);
    std::string native;
    DWORD error = 0;
    ASSERT_TRUE(platform::ToNativePath(Universal(one), native, error));
    // Only the first project is left after the registration, so the export is a single native path
    // with a line feed.
    EXPECT_EQ(ReadListFile(exported), native + "\n");
    // A target folder that does not exist gives S_FALSE, which a FAILED check would not notice.
    EXPECT_EQ(list.ExportLocations(NativeWide(m_folder / "missing" / "x.txt").c_str()), S_FALSE);
    list.Clear();
}

} // namespace
