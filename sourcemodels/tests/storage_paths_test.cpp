/*
 * Checks the conversion between storage identifiers and paths in both directions, the recursive
 * file search and a map keyed by file paths. The path tests feed the result of one conversion to
 * the other, so both must agree on the folder that belongs to an identifier. The search tests
 * build a small tree on disk first and compare the results as sets of names relative to the
 * project, so the order of the results plays no part. Most tests rely on the project and the
 * manager double of their base fixture; one runs without a manager to see how the calls fail then.
 */
#include "project_manager_double.h"

#include <ovt/storage_paths.h>

#include <corbel/file_paths.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace {

using ovt_test::ProjectTest;

class StoragePaths : public ProjectTest {};

// Expected paths are joined with forward slashes and go through the library's own normalization,
// so the comparison does not depend on the separators that the tested call returns.
std::wstring Normal(const std::wstring& path)
{
    return corbel::NormalizePath(path, false);
}

TEST_F(StoragePaths, IdentifiersRoundTripBetweenPathsAndRelativeNames)
{
    struct Row {
        ULONG id;
        const wchar_t* name;
        // Starts and ends with a slash, so project, folder and name can simply be joined. For the
        // project storage the lone slash gives the project folder, "/" and "media/b.wav".
        const wchar_t* folder; // relative to the project
    };
    // A subfolder below a storage folder stays in the relative name, as in "sub/shot.png".
    // "media/b.wav" lies in none of the storage folders and therefore belongs to the project
    // storage.
    const Row rows[] = {
        {OVT_STG_GENERIC, L"a.mxf", L"/system/data/generic/"},
        {OVT_STG_AUDIO_DISPLAY, L"Take 1.zpw", L"/system/data/audiodisplayfiles/"},
        {OVT_STG_SNAPSHOTS, L"sub/shot.png", L"/system/data/snapshots/"},
        {OVT_STG_PROJECT, L"media/b.wav", L"/"},
    };
    for (const Row& row : rows) {
        wchar_t path[MAX_PATH];
        // A null link stands for the current project. This is an ASSERT because the path it writes
        // is the input of the way back below.
        ASSERT_EQ(OvtGetProjLocalStgPath(path, MAX_PATH, nullptr, row.id, row.name), S_OK) << row.name;
        EXPECT_EQ(std::wstring(path), Normal(Project() + row.folder + row.name));

        ULONG id = 7;
        wchar_t relative[MAX_PATH];
        // Starts as a non-null value that is never dereferenced, so the null check below proves
        // that the call wrote the output: a file of the current project has no link.
        tagKQProjectLinkStruct* link = reinterpret_cast<tagKQProjectLinkStruct*>(1);
        ASSERT_EQ(OvtGetStgIdFromPath(path, &id, relative, MAX_PATH, &link), S_OK);
        EXPECT_EQ(id, row.id) << row.name;
        EXPECT_STREQ(relative, row.name);
        EXPECT_EQ(link, nullptr);
    }

    // Folder names are recognised without case; the stored case is kept.
    ULONG id = 0;
    wchar_t relative[MAX_PATH];
    tagKQProjectLinkStruct* link = nullptr;
    ASSERT_EQ(
        OvtGetStgIdFromPath((Project() + L"/System/DATA/Generic/Clip.MXF").c_str(), &id, relative, MAX_PATH, &link),
        S_OK);
    EXPECT_EQ(id, OVT_STG_GENERIC);
    EXPECT_STREQ(relative, L"Clip.MXF");

    // A linked project's folder comes from its link.
    ovt_test::ProjectManagerDouble& manager = m_manager;
    // The link comes from the double and has to go back to it at the end. With the project storage
    // nothing is put between the linked folder and the name.
    tagKQProjectLinkStruct* other = manager.NewLink(L"/elsewhere/Other");
    wchar_t path[MAX_PATH];
    ASSERT_EQ(OvtGetProjLocalStgPath(path, MAX_PATH, other, OVT_STG_PROJECT, L"x.mxf"), S_OK);
    EXPECT_EQ(std::wstring(path), Normal(L"/elsewhere/Other/x.mxf"));
    manager.FreeProjectLink(other);
}

TEST_F(StoragePaths, PathsOutsideTheStorageFoldersKeepTheirWholeNames)
{
    // Makes a second project folder known to the manager, so that the row with its path tests a
    // file of a project that is known but not current.
    m_manager.others.push_back(platform::FromUtf8((m_folder / "Other").string()));
    struct Row {
        std::wstring path;
        ULONG id;
        std::wstring relative;
    };
    const std::wstring p = Project();
    const std::wstring other = m_manager.others.front();
    // The first two rows lie below system/data but in no storage folder, so they fall back to the
    // project identifier and keep "system/data" in their names. The path that ends at "generic"
    // has nothing beneath the folder to name, so it counts as relative to the project too.
    const Row rows[] = {
        {p + L"/system/data/x/c.dat", OVT_STG_PROJECT, L"system/data/x/c.dat"},
        {p + L"/system/data/c.dat", OVT_STG_PROJECT, L"system/data/c.dat"},
        // Whole folder names only: "systemx", "database" and "generics" are other folders.
        {p + L"/systemx/data/generic/a.mxf", OVT_STG_PROJECT, L"systemx/data/generic/a.mxf"},
        {p + L"/system/database/generic/a.mxf", OVT_STG_PROJECT, L"system/database/generic/a.mxf"},
        {p + L"/system/data/generics/a.mxf", OVT_STG_PROJECT, L"system/data/generics/a.mxf"},
        {p + L"/system/data/generic", OVT_STG_PROJECT, L"system/data/generic"},
        // Another project's file, and a file in no project, are absolute.
        {other + L"/system/data/generic/a.mxf", OVT_STG_ABSOLUTE, other + L"/system/data/generic/a.mxf"},
        {L"/nowhere/a.mxf", OVT_STG_ABSOLUTE, L"/nowhere/a.mxf"},
    };
    for (const Row& row : rows) {
        // Set anew for each row, so a value left by the row before cannot pass for a result.
        ULONG id = 99;
        wchar_t relative[MAX_PATH];
        tagKQProjectLinkStruct* link = nullptr;
        ASSERT_EQ(OvtGetStgIdFromPath(row.path.c_str(), &id, relative, MAX_PATH, &link), S_OK);
        EXPECT_EQ(id, row.id) << platform::ToUtf8(row.path);
        EXPECT_EQ(std::wstring(relative), row.relative);
    }
}

TEST_F(StoragePaths, BadArgumentsAndBuffersThatAreTooSmall)
{
    wchar_t path[MAX_PATH];
    // Identifiers below the project's and above its last, 0x80000000 included.
    for (ULONG id : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0x80000005u, 0xFFFFFFFFu}) {
        // Refilled before each call, as an earlier failure may have emptied it. Only for
        // identifiers from 0x80000000 up does the test demand an empty buffer; for the smaller
        // ones it checks the error code alone.
        wcscpy(path, L"left");
        EXPECT_EQ(OvtGetProjLocalStgPath(path, MAX_PATH, nullptr, id, L"a.mxf"), E_INVALIDARG) << std::hex << id;
        if (id >= 0x80000000u) {
            EXPECT_STREQ(path, L"");
        }
    }
    EXPECT_EQ(OvtGetProjLocalStgPath(nullptr, MAX_PATH, nullptr, OVT_STG_GENERIC, L"a.mxf"), E_INVALIDARG);
    EXPECT_EQ(OvtGetProjLocalStgPath(path, MAX_PATH, nullptr, OVT_STG_GENERIC, nullptr), E_INVALIDARG);

    // The generic folders ask for 25 characters beyond the three lengths, the
    // project folder for 6 beyond its two: a buffer one short of that fails.
    const ULONG folder = static_cast<ULONG>(Project().size());
    // 7 is the length of "generic" and 5 that of "a.mxf", so the call wants the folder's length
    // plus 37. The text after the folder, "/system/data/generic/a.mxf", has 26 characters, 27 with
    // its terminator: ten fewer than the call insists on.
    const ULONG genericRoom = folder + 7 + 5 + 25;
    EXPECT_EQ(OvtGetProjLocalStgPath(path, genericRoom, nullptr, OVT_STG_GENERIC, L"a.mxf"), S_OK);
    // The successful call before this one left a full path in the buffer, so the empty string
    // checked next shows that a refusal clears it.
    EXPECT_EQ(OvtGetProjLocalStgPath(path, genericRoom - 1, nullptr, OVT_STG_GENERIC, L"a.mxf"), E_INVALIDARG);
    EXPECT_STREQ(path, L"");
    // Exactly the formatted path and its terminator is still refused.
    const ULONG exact = folder + static_cast<ULONG>(std::wcslen(L"/system/data/generic/a.mxf")) + 1;
    EXPECT_EQ(OvtGetProjLocalStgPath(path, exact, nullptr, OVT_STG_GENERIC, L"a.mxf"), E_INVALIDARG);
    // No storage folder name goes into this path, so only folder and name count: the folder's
    // length plus 11 passes and plus 10 fails, although "/a.mxf" and its terminator would fit in
    // plus 7.
    EXPECT_EQ(OvtGetProjLocalStgPath(path, folder + 5 + 6, nullptr, OVT_STG_PROJECT, L"a.mxf"), S_OK);
    EXPECT_EQ(OvtGetProjLocalStgPath(path, folder + 5 + 5, nullptr, OVT_STG_PROJECT, L"a.mxf"), E_INVALIDARG);

    // The relative name must be shorter than its buffer.
    ULONG id = 5;
    wchar_t relative[6];
    tagKQProjectLinkStruct* link = nullptr;
    const std::wstring file = Project() + L"/media/ab.wa"; // "media/ab.wa": 11 characters
    // Room for the 11 characters of "media/ab.wa" and the terminator. A stated size of 12 passes,
    // and 11 fails because the terminator would have no place.
    wchar_t fits[12];
    EXPECT_EQ(OvtGetStgIdFromPath(file.c_str(), &id, fits, 12, &link), S_OK);
    EXPECT_EQ(id, OVT_STG_PROJECT);
    // Set back to a value other than 0, so the check after the failing call shows that the
    // identifier is cleared along with the name.
    id = 5;
    EXPECT_EQ(OvtGetStgIdFromPath(file.c_str(), &id, fits, 11, &link), E_INVALIDARG);
    EXPECT_EQ(id, 0u);
    EXPECT_STREQ(fits, L"");
    EXPECT_EQ(OvtGetStgIdFromPath(nullptr, &id, relative, 6, &link), E_INVALIDARG);
    EXPECT_EQ(OvtGetStgIdFromPath(file.c_str(), nullptr, relative, 6, &link), E_INVALIDARG);
    EXPECT_EQ(OvtGetStgIdFromPath(file.c_str(), &id, nullptr, 6, &link), E_INVALIDARG);
    EXPECT_EQ(OvtGetStgIdFromPath(file.c_str(), &id, relative, 6, nullptr), E_INVALIDARG);

    // Without a current project the project-relative storages have no folder.
    m_manager.current.clear();
    EXPECT_EQ(OvtGetProjLocalStgPath(path, MAX_PATH, nullptr, OVT_STG_GENERIC, L"a.mxf"), E_UNEXPECTED);
    EXPECT_STREQ(path, L"");
}

TEST(StoragePathsWithoutAManager, TheManagersAbsenceIsReported)
{
    const auto folder = tovaline_test::MakeTempFolder("ovt_no_manager");
    // Keeps the registry file inside the temporary folder, which is removed at the end of the
    // test.
    platform::SetRegistryPath(platform::FromUtf8((folder / "registry.db").string()));
    // Has to run before the calls under test, which count on no manager being there even when
    // other tests ran earlier in the same process.
    KQTermGenericObjects();
    wchar_t path[MAX_PATH] = L"left";
    EXPECT_TRUE(FAILED(OvtGetProjLocalStgPath(path, MAX_PATH, nullptr, OVT_STG_GENERIC, L"a.mxf")));
    EXPECT_STREQ(path, L"");
    ULONG id = 5;
    tagKQProjectLinkStruct* link = nullptr;
    EXPECT_TRUE(FAILED(OvtGetStgIdFromPath(L"/a/b.wav", &id, path, MAX_PATH, &link)));
    EXPECT_EQ(id, 0u);
    CStringArray found;
    // Unlike the two path calls, a search with neither a root nor a manager succeeds and finds
    // nothing, so the result code does not tell a caller that the manager was absent.
    EXPECT_EQ(KQFindFile(nullptr, L"*", 0x400C01, &found), S_OK);
    EXPECT_EQ(found.GetSize(), 0);
    std::filesystem::remove_all(folder);
}

// Gives each test the same eight files under the project: clips and segments in differing case, a
// "segment2", other media, a name without an extension, and a folder called "x.Clip" whose file
// must not be taken for a clip.
class FileSearch : public ProjectTest {
protected:
    void SetUp() override
    {
        // Runs first because the files are created below the project folder that the base fixture
        // sets up.
        ProjectTest::SetUp();
        for (const char* file : {"Take1.Clip", "take1.wav", "a/Take2.clip", "a/b/reel.Segment", "a/b/reel.segment2",
                                 "a/notes", "a/b/Take1.mxf", "x.Clip/inner.wav"})
            Touch(m_project / file);
    }
    static void Touch(const std::filesystem::path& file)
    {
        // An output stream does not create missing folders, so the parents have to exist before
        // the file is opened.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    // A null root searches the current project. The set hides the order of the results and would
    // also hide a file that was reported twice.
    std::set<std::wstring> Find(const wchar_t* pattern, ULONG flags, const wchar_t* root = nullptr)
    {
        CStringArray found;
        EXPECT_EQ(KQFindFile(root, pattern, flags, &found), S_OK);
        std::set<std::wstring> names;
        // The extra 1 drops the separator: for a project "/tmp/P" of 6 characters the cut is 7,
        // and "/tmp/P/a/notes" becomes "a/notes". Results are full paths, so the same cut holds
        // when a root below the project is given.
        const size_t cut = Project().size() + 1;
        for (int i = 0; i < found.GetSize(); ++i) {
            std::wstring name = found[i].substr(cut);
            std::replace(name.begin(), name.end(), L'\\', L'/');
            names.insert(name);
        }
        return names;
    }
    using Names = std::set<std::wstring>;
};

// Holds extension classes only. A search also needs one of the name flags, or it admits nothing.
constexpr ULONG kAllExtensions = KQFINDFILE_SEGMENTS | KQFINDFILE_CLIPS | KQFINDFILE_ALL | KQFINDFILE_OTHERS;

// The pattern is plain text and no wildcard: "*" with the not-prefix flag leaves out names that
// begin with an asterisk, and as the tree has none, all eight files come back.
TEST_F(FileSearch, ExtensionClassesAndNameFiltersEachAdmitTheirFiles)
{
    // The media-management module's search: everything but "*"-prefixed names.
    EXPECT_EQ(Find(L"*", kAllExtensions | KQFINDFILE_NAME_NOT_PREFIX),
              (Names{L"Take1.Clip", L"take1.wav", L"a/Take2.clip", L"a/b/reel.Segment", L"a/b/reel.segment2",
                     L"a/notes", L"a/b/Take1.mxf", L"x.Clip/inner.wav"}));
    EXPECT_EQ(Find(L"*", 0x400C01 | KQFINDFILE_NAME_NOT_PREFIX),
              (Names{L"Take1.Clip", L"a/Take2.clip", L"a/b/reel.Segment", L"a/b/reel.segment2"}));
    // An empty prefix excludes nothing, although every name could be said to begin with it.
    // "segment2" counts as a segment extension.
    EXPECT_EQ(Find(L"", KQFINDFILE_SEGMENTS | KQFINDFILE_NAME_NOT_PREFIX),
              (Names{L"a/b/reel.Segment", L"a/b/reel.segment2"}));
    // The class follows the file's own extension, compared without case; "x.Clip/inner.wav" is not
    // admitted for its folder's name.
    EXPECT_EQ(Find(L"", KQFINDFILE_CLIPS | KQFINDFILE_NAME_NOT_PREFIX), (Names{L"Take1.Clip", L"a/Take2.clip"}));
    EXPECT_EQ(Find(L"", KQFINDFILE_OTHERS | KQFINDFILE_NAME_NOT_PREFIX),
              (Names{L"take1.wav", L"a/notes", L"a/b/Take1.mxf", L"x.Clip/inner.wav"}));
    // 0x1000 alone admits nothing.
    EXPECT_EQ(Find(L"", KQFINDFILE_ALL | KQFINDFILE_NAME_NOT_PREFIX), Names{});

    // Names: equal (extension-less, without case), containing, not beginning with.
    EXPECT_EQ(Find(L"TAKE1", KQFINDFILE_CLIPS | KQFINDFILE_OTHERS | KQFINDFILE_NAME_EQUALS),
              (Names{L"Take1.Clip", L"take1.wav", L"a/b/Take1.mxf"}));
    // With the equals flag an empty pattern matches no file, the opposite of its effect with the
    // not-prefix flag.
    EXPECT_EQ(Find(L"", kAllExtensions | KQFINDFILE_NAME_EQUALS), Names{});
    EXPECT_EQ(Find(L"ake", kAllExtensions | KQFINDFILE_NAME_CONTAINS),
              (Names{L"Take1.Clip", L"take1.wav", L"a/Take2.clip", L"a/b/Take1.mxf"}));
    // The file name is tested and not the path: "a/Take2.clip" is left out although its relative
    // path begins with "a/".
    EXPECT_EQ(Find(L"take", kAllExtensions | KQFINDFILE_NAME_NOT_PREFIX),
              (Names{L"a/b/reel.Segment", L"a/b/reel.segment2", L"a/notes", L"x.Clip/inner.wav"}));
    // Only the first name filter present applies; without one nothing is admitted.
    EXPECT_EQ(Find(L"take1", kAllExtensions | KQFINDFILE_NAME_EQUALS | KQFINDFILE_NAME_NOT_PREFIX),
              (Names{L"Take1.Clip", L"take1.wav", L"a/b/Take1.mxf"}));
    EXPECT_EQ(Find(L"take1", kAllExtensions), Names{});

    // A given root, and a null output array.
    EXPECT_EQ(Find(L"", kAllExtensions | KQFINDFILE_NAME_NOT_PREFIX, (Project() + L"/a/b/").c_str()),
              (Names{L"a/b/reel.Segment", L"a/b/reel.segment2", L"a/b/Take1.mxf"}));
    EXPECT_EQ(KQFindFile(Project().c_str(), L"", kAllExtensions | KQFINDFILE_NAME_NOT_PREFIX, nullptr), S_OK);
    // A root that does not exist is no error: the helper still expects S_OK, with an empty result.
    EXPECT_EQ(Find(L"", kAllExtensions | KQFINDFILE_NAME_NOT_PREFIX, L"/no/such/folder"), Names{});
    EXPECT_GE(m_manager.freed, 1); // the current project's link was given back
}

TEST_F(FileSearch, LinksToFoldersAreNotFollowed)
{
    // "loop" leads back to the project itself, so following it would descend again and again, and
    // "shortcut" would list the three files of a/b a second time. The count of 8, the files from
    // SetUp, rules out both.
    std::filesystem::create_directory_symlink(m_project, m_project / "a" / "loop");
    std::filesystem::create_directory_symlink(m_project / "a" / "b", m_project / "shortcut");
    const Names found = Find(L"", kAllExtensions | KQFINDFILE_NAME_NOT_PREFIX);
    EXPECT_EQ(found.size(), 8u);
    for (const std::wstring& name : found)
        EXPECT_EQ(name.find(L"loop"), std::wstring::npos);
}

TEST(FilePathSet, AddsFindsAndRemovesPathsByTheirExactText)
{
    COvtFilePathSet set;
    set[L"/p/media/a.mxf"] = 1;
    set[L"/p/media/b.mxf"] = 2;
    // Assigning to a key that is present replaces its value, so the count stays at 2 and the
    // lookup gives 3.
    set[L"/p/media/a.mxf"] = 3;
    EXPECT_EQ(set.GetCount(), 2);
    LONG value = 0;
    EXPECT_TRUE(set.Lookup(L"/p/media/a.mxf", value));
    EXPECT_EQ(value, 3);
    // Paths differing in case are different files here.
    EXPECT_FALSE(set.Lookup(L"/p/media/A.mxf", value));
    EXPECT_EQ(set.GetHashTableSize(), 17u);
    EXPECT_TRUE(set.RemoveKey(L"/p/media/a.mxf"));
    // Removing a path that is already gone is reported by the return value, and the other entry
    // stays.
    EXPECT_FALSE(set.RemoveKey(L"/p/media/a.mxf"));
    EXPECT_FALSE(set.Lookup(L"/p/media/a.mxf", value));
    EXPECT_EQ(set.GetCount(), 1);
}

} // namespace
