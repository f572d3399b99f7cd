// The project manager over real project folders: layout, information and its
// version check, opening and closing with the LUT manager's state, settings,
// links, locks and deletion.
#include "project_test_support.h"
#include "video_hal/dve_video_hal_ids.h"

#include <corbel/lut_helpers.h>
#include <corbel/lut_manager.h>
#include <corbel/registry_keys.h>

#include <kestral/pixel_format_ids.h>
#include <kestral/zmb_console_host.h>

#include <platform/module.h>

#include <fstream>

using namespace dovrik_test;
using platform::ComPtr;

namespace {

// The two identifiers differ in their last byte alone, 0x44 against 0x45, so a comparison that
// stops before the end of the GUID would take one project for the other.
const GUID kProject = {0xA1B2C3D4, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};
const GUID kOther = {0xA1B2C3D4, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x45}};

// Fixture that works on the project manager through its COM interface. It fetches the manager anew
// for every test and closes whatever project the test left open.
class ProjectManager : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        // The manager is asked for after the base fixture is ready. A failed ASSERT here skips the
        // test body, but googletest still calls TearDown, which must therefore cope with an empty
        // m_manager.
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQProjectManager, IID_IKQProjectManager, m_manager.put_void()), S_OK);
        wchar_t version[64] = {};
        ASSERT_EQ(KQRegGetAppVersionInfo(nullptr, version, nullptr, 64), S_OK);
        // The major number alone is kept. The version tests work out their expected results from
        // it, so they hold for whichever program version the registry reports.
        KQParseStringVersion(version, &m_installedMajor, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        // The result is ignored because many tests end with no project open. Closing comes first
        // because it may still write project state, which needs the manager and the folders.
        if (m_manager)
            m_manager->CloseProject();
        // The reference goes before KQTermGenericObjects, so that the fixture holds no pointer to
        // a generic object once those are torn down.
        m_manager.reset();
        KQTermGenericObjects();
        ProjectTest::TearDown();
    }
    // Makes a project below m_tree. With GUID_NULL the manager picks the identifier and writes it
    // back into the local copy; a given identifier is kept. The check is an EXPECT because
    // googletest's ASSERT macros cannot be used in a function that returns a value.
    fs::path Create(const char* name, GUID id = GUID_NULL)
    {
        const fs::path folder = m_tree / name;
        EXPECT_EQ(m_manager->CreateProject(NativeWide(folder).c_str(), &id), S_OK);
        // Holds the identifier of the latest project alone: a second Create overwrites it. Tests
        // that make two projects must not read it for the first one.
        m_created = id;
        return folder;
    }
    // Every file below a folder with its size, to show that a refused
    // operation changed nothing.
    static std::vector<std::pair<std::string, uintmax_t>> Snapshot(const fs::path& folder)
    {
        std::vector<std::pair<std::string, uintmax_t>> files;
        // Folders are recorded too, with size 0, so an empty folder that appears or vanishes also
        // changes the result. Paths and sizes are compared, not contents.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            files.emplace_back(entry.path().string(), entry.is_regular_file() ? entry.file_size() : 0);
        // Directory iteration has no specified order, so two snapshots of an unchanged folder
        // compare equal for certain only after sorting.
        std::sort(files.begin(), files.end());
        return files;
    }
    // Reads a folder's information file through the manager, with check passed on as the version
    // check switch. If the file cannot be opened, the error comes back and neither output is
    // touched.
    HRESULT ReadInfo(const fs::path& folder, BOOL check, std::wstring* version = nullptr, GUID* id = nullptr)
    {
        IStorage* storage = nullptr;
        HRESULT hr = KQGetRootStorageForRead(NativeWide(folder / "system" / "kqprojectinfo").c_str(), &storage);
        if (FAILED(hr))
            return hr;
        // Starts as an empty string, so the caller gets a valid text even if the manager writes
        // none.
        wchar_t text[64] = {};
        tagKQProjectLinkStruct* link = nullptr;
        hr = m_manager->ReadProjectInfo(NativeWide(folder).c_str(), storage, &link, check, text, 64);
        storage->Release();
        // Copied even when the read failed, because a refused project still reports its version:
        // the "older" case expects STG_E_OLDFORMAT together with "6.0.0000.0000".
        if (version)
            *version = text;
        // On a refusal there may be no link. The caller's identifier then keeps its starting
        // value, which is how a test can expect GUID_NULL.
        if (id && link)
            *id = link->projectId;
        // Needs no null check: FreeProjectLink answers S_FALSE for a null link, as
        // LinksSaveLoadAndCompare shows.
        m_manager->FreeProjectLink(link);
        return hr;
    }

    ComPtr<IKQProjectManager> m_manager;
    GUID m_created{};
    int m_installedMajor = -1;
};

TEST_F(ProjectManager, CreateProjectBuildsTheLayout)
{
    GUID id = GUID_NULL;
    // Nothing makes "parent" beforehand, so CreateProject has to create the missing folders above
    // the project as well.
    const fs::path folder = m_tree / "parent" / "First";
    ASSERT_EQ(m_manager->CreateProject(NativeWide(folder).c_str(), &id), S_OK);
    EXPECT_NE(id, GUID_NULL);
    for (const char* part : {"system", "LUT", "RLX", "dummy"})
        EXPECT_TRUE(fs::is_directory(folder / part)) << part;
    EXPECT_TRUE(fs::is_regular_file(folder / "system" / "kqprojectinfo"));
    EXPECT_EQ(dovrik::ClassifyProjectFolder(NativeWide(folder)), dovrik::ProjectFolderKind::Project);

    // Both streams of the information file: the project and the program that wrote it.
    std::wstring version;
    GUID read{};
    // Reads with the version check on, so this also shows that a program accepts the projects it
    // has just written.
    ASSERT_EQ(ReadInfo(folder, TRUE, &version, &read), S_OK);
    EXPECT_EQ(read, id);
    wchar_t installed[64] = {};
    ASSERT_EQ(KQRegGetAppVersionInfo(nullptr, installed, nullptr, 64), S_OK);
    EXPECT_EQ(version, installed);

    // The list knows it; the given identifier is kept.
    BSTR location = nullptr;
    ASSERT_EQ(m_manager->GetProjectLocation(&id, &location), S_OK);
    std::wstring universal;
    // The list stores the universal name and not the native path that was passed in, so the
    // expected text goes through the same conversion.
    dovrik::ProjectUniversalName(NativeWide(folder).c_str(), universal);
    EXPECT_EQ(std::wstring(location), universal);
    SysFreeString(location);
    // Here the identifier is an input. CreateProject replaces only GUID_NULL, so a caller can give
    // a project a known identity, as later tests do.
    GUID given = kOther;
    ASSERT_EQ(m_manager->CreateProject(NativeWide(m_tree / "Second").c_str(), &given), S_OK);
    EXPECT_EQ(given, kOther);

    // An existing project is never made again over itself.
    const auto before = Snapshot(folder);
    // The snapshots around this call show that the refusal comes before anything is written into
    // the existing project.
    GUID again = GUID_NULL;
    EXPECT_EQ(m_manager->CreateProject(NativeWide(folder).c_str(), &again), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(Snapshot(folder), before);
    EXPECT_EQ(m_manager->CreateProject(nullptr, &again), E_INVALIDARG);
}

TEST_F(ProjectManager, FoldersAreClassifiedByTheirTwoSystemFiles)
{
    // Without a file name WriteInfoFile writes the project information file; the last argument
    // selects the archive one instead. "both" therefore holds the two files, which makes its kind
    // ambiguous, and it counts as Neither.
    WriteInfoFile(m_tree / "both", kProject, dovrik::kProjectInfoVersion, nullptr);
    WriteInfoFile(m_tree / "both", kProject, dovrik::kProjectInfoVersion, nullptr, "kqarchiveinfo");
    WriteInfoFile(m_tree / "archive", kProject, dovrik::kProjectInfoVersion, nullptr, "kqarchiveinfo");
    fs::create_directories(m_tree / "plain");
    EXPECT_EQ(dovrik::ClassifyProjectFolder(NativeWide(m_tree / "both")), dovrik::ProjectFolderKind::Neither);
    EXPECT_EQ(dovrik::ClassifyProjectFolder(NativeWide(m_tree / "archive")), dovrik::ProjectFolderKind::Archive);
    EXPECT_EQ(dovrik::ClassifyProjectFolder(NativeWide(m_tree / "plain")), dovrik::ProjectFolderKind::Neither);
    // The file system root is the edge case of a path with no folder name of its own.
    EXPECT_EQ(dovrik::ClassifyProjectFolder(L"/"), dovrik::ProjectFolderKind::Neither);

    // A path inside a project finds its root, the rest of the path and the status.
    const fs::path folder = Create("Rooted");
    fs::create_directories(folder / "Bins" / "deep");
    BSTR root = nullptr, name = nullptr, relative = nullptr;
    // Starts as TRUE so that the EXPECT_FALSE below proves the call wrote it. The project was
    // created but not opened, so it is not the current one.
    BOOL current = TRUE;
    LONG status = 0;
    // The path is split at the project folder: for ".../Rooted/Bins/deep" the name is "Rooted" and
    // the relative part "Bins/deep", without a leading separator. The three strings belong to the
    // caller.
    ASSERT_EQ(
        m_manager->GetProjectRoot(NativeWide(folder / "Bins" / "deep").c_str(), &root, &name, &relative, &current, &status),
        S_OK);
    EXPECT_EQ(std::wstring(name), L"Rooted");
    EXPECT_EQ(std::wstring(relative), L"Bins/deep");
    EXPECT_FALSE(current);
    EXPECT_EQ(status, dovrik::KQ_PROJECT_STATUS_PROJECT);
    for (BSTR text : {root, name, relative})
        SysFreeString(text);
    EXPECT_EQ(m_manager->GetProjectRoot(NativeWide(m_tree / "plain").c_str(), &root, &name, &relative, &current, &status),
              E_FAIL);
}

TEST_F(ProjectManager, VersionsOfTheInformationAndTheProgram)
{
    // The compatibility matrix: project major against installed major.
    struct Row {
        // Rows name the installed major first, while IsProjectVersionUsable takes the project's
        // first: {9, 10, true} becomes the call (10, 9). The rule is no simple "not newer": 9
        // accepts 10, yet 8 refuses 9 and 11 refuses even 11.
        int installed;
        int project;
        bool usable;
    } rows[] = {{8, 7, true},  {8, 8, true},    {8, 6, false},   {8, 9, false}, {9, 7, true}, {9, 10, true},
                {9, 6, false}, {10, 11, false}, {11, 11, false}, {7, 7, true},  {7, 8, false}};
    for (const Row& r : rows)
        EXPECT_EQ(dovrik::IsProjectVersionUsable(r.project, r.installed), r.usable) << r.installed << " " << r.project;

    // A newer chunk is refused whether or not the version is checked.
    WriteInfoFile(m_tree / "newer", kProject, 0x30313736, nullptr);
    // The chunk version is four ASCII digits in one number: 0x30313736 reads "0176", one above the
    // "0175" of current files. E_ABORT marks a chunk that cannot be read, as opposed to
    // STG_E_OLDFORMAT for an unusable program version.
    EXPECT_EQ(ReadInfo(m_tree / "newer", FALSE), E_ABORT);
    EXPECT_EQ(ReadInfo(m_tree / "newer", TRUE), E_ABORT);
    // "0170" has no workgroup string; it is read when not checked against the oldest.
    WriteInfoFile(m_tree / "seventy", kProject, 0x30313730, L"8.0.1.0");
    GUID id{};
    std::wstring version;
    const bool eightUsable = dovrik::IsProjectVersionUsable(8, m_installedMajor);
    EXPECT_EQ(ReadInfo(m_tree / "seventy", TRUE, &version, &id), eightUsable ? S_OK : STG_E_OLDFORMAT);
    EXPECT_EQ(id, eightUsable ? kProject : GUID_NULL);
    // An older one is refused only when checked.
    WriteInfoFile(m_tree / "older", kProject, 0x30313630, nullptr);
    // Both reads of "0160" fail, but at different steps. With the check on, the chunk version
    // itself stops the read. With it off, reading goes on, the missing application version is
    // taken as 6.0, and that major is then refused.
    EXPECT_EQ(ReadInfo(m_tree / "older", TRUE), E_ABORT);
    EXPECT_EQ(ReadInfo(m_tree / "older", FALSE, &version), STG_E_OLDFORMAT);
    EXPECT_EQ(version, L"6.0.0000.0000");
    // Without an "Application Version" stream, "0175" counts as 7.5.
    WriteInfoFile(m_tree / "plain", kProject, dovrik::kProjectInfoVersion, nullptr);
    // The assumed version 7.5 gives major 7, which majors 7, 8 and 9 accept according to the table
    // above.
    const HRESULT expected = dovrik::IsProjectVersionUsable(7, m_installedMajor) ? S_OK : STG_E_OLDFORMAT;
    EXPECT_EQ(ReadInfo(m_tree / "plain", FALSE, &version), expected);
    EXPECT_EQ(version, L"7.5.2004.0000");
    // A major the installed program cannot use.
    WriteInfoFile(m_tree / "eleven", kProject, dovrik::kProjectInfoVersion, L"11.0.0.0");
    // The check is off and the project is still refused, so the application version is compared
    // whatever the flag says.
    EXPECT_EQ(ReadInfo(m_tree / "eleven", FALSE), STG_E_OLDFORMAT);
}

TEST_F(ProjectManager, DamagedInformationIsAnError)
{
    // The information chunk cut short, and one that claims more bytes than it has.
    for (size_t keep : {size_t(6), size_t(30)}) {
        // Writes a whole chunk to memory, reads its bytes back and hands a shortened copy to the
        // reader. A real chunk is the start, so the cut is its only damage.
        platform::ComPtr<IStream> stream;
        ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        ASSERT_EQ(dovrik::WriteProjectInfoChunk(stream.get(), kProject, L"host", L""), S_OK);
        STATSTG stat{};
        stream->Stat(&stat, STATFLAG_NONAME);
        std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
        // Writing left the position at the end of the stream; without this seek the read would
        // return no bytes.
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        ULONG read = 0;
        stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
        // Only the tail is dropped. The front still describes the full chunk, so the reader has to
        // notice that the stream ends early.
        bytes.resize(keep);
        platform::ComPtr<IStream> cut;
        ASSERT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size(), cut.put()), S_OK);
        dovrik::ProjectInfo info;
        // Read with the version check off, so that the failure comes from the missing bytes and
        // not from a version refusal.
        EXPECT_TRUE(FAILED(dovrik::ReadProjectInfoChunk(cut.get(), FALSE, info))) << keep;
    }
}

TEST_F(ProjectManager, LinksSaveLoadAndCompare)
{
    tagKQProjectLinkStruct* link = nullptr;
    ASSERT_EQ(m_manager->CreateProjectLink(&kProject, L"user", NativeWide(m_tree).c_str(), L"", &link), S_OK);
    // Starts as a valid pointer, so the null afterwards shows that a failed call clears its
    // output. The link itself is still held by the variable link and is freed at the end.
    tagKQProjectLinkStruct* refused = link;
    EXPECT_EQ(m_manager->CreateProjectLink(&kProject, nullptr, nullptr, L"", &refused), E_POINTER);
    EXPECT_EQ(refused, nullptr);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    ASSERT_EQ(m_manager->SaveProjectLink(stream.get(), link), S_OK);
    // A null link is a valid thing to save. It goes into the same stream right after the real one,
    // and the loads below must follow the same order.
    ASSERT_EQ(m_manager->SaveProjectLink(stream.get(), nullptr), S_OK);
    ULARGE_INTEGER size{};
    ASSERT_EQ(m_manager->GetProjectLinkSizeMax(link, &size), S_OK);
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    // The maximum size leaves out the presence bytes. If it reports 100, the stream must hold 100
    // + 3 + 8 = 111 bytes for the two saved links.
    EXPECT_EQ(stat.cbSize.QuadPart, size.QuadPart + 3 /* presence bytes */ + 8 /* the null link */);

    LARGE_INTEGER start{};
    // One rewind serves both loads: the second starts where the first stopped, so the first must
    // consume exactly the bytes of its own link.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    tagKQProjectLinkStruct* loaded = nullptr;
    ASSERT_EQ(m_manager->LoadProjectLink(stream.get(), &loaded), S_OK);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->projectId, kProject);
    EXPECT_EQ(std::wstring(loaded->name), L"user");
    EXPECT_EQ(std::wstring(loaded->universalFolder), std::wstring(link->universalFolder));
    EXPECT_EQ(m_manager->CompareProjectLinks(link, loaded), S_OK);
    // Starts as a valid pointer to show that loading a null link succeeds and overwrites the
    // output with null.
    tagKQProjectLinkStruct* none = link;
    ASSERT_EQ(m_manager->LoadProjectLink(stream.get(), &none), S_OK);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(m_manager->CompareProjectLinks(nullptr, nullptr), S_OK);
    // S_FALSE is a success code in COM, so SUCCEEDED() would take different links for equal ones.
    // Callers have to compare with S_OK.
    EXPECT_EQ(m_manager->CompareProjectLinks(link, nullptr), S_FALSE); // no current project
    EXPECT_EQ(m_manager->FreeProjectLink(nullptr), S_FALSE);
    m_manager->FreeProjectLink(loaded);
    m_manager->FreeProjectLink(link);
}

TEST_F(ProjectManager, OpenSettingsAndCloseKeepTheirState)
{
    const fs::path folder = Create("Open");
    int status = 0;
    ASSERT_EQ(m_manager->OpenProject(NativeWide(folder).c_str(), &status), S_OK);
    EXPECT_EQ(status, dovrik::KQ_PROJECT_STATUS_PROJECT);
    BSTR text = nullptr;
    ASSERT_EQ(m_manager->GetProjectGUIDString(&text), S_OK);
    wchar_t expected[80];
    StringFromGUID2(m_created, expected, 80);
    EXPECT_EQ(std::wstring(text), expected);
    SysFreeString(text);
    int same = 0, inside = 0;
    // The folder below is not the project itself, hence S_FALSE, but it lies within it, hence
    // inside. This test never creates "Bins", so the answer has to come from the path.
    EXPECT_EQ(m_manager->IsCurrentProject(NativeWide(folder / "Bins").c_str(), &same, &inside), S_FALSE);
    EXPECT_EQ(inside, 1);

    // A new project gets its style; settings survive a save, a close and a reopen.
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(m_manager->GetProjectSetting(L"Project Style", &value), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 1);
    // The variant that received the style is reused as input. A VT_I4 value owns no memory, so it
    // needs no VariantClear in between.
    value.vt = VT_I4;
    value.lVal = 29;
    ASSERT_EQ(m_manager->SetProjectSetting(L"Project Frame Rate", &value), S_OK);
    ASSERT_EQ(m_manager->SaveProjectSettings(), S_OK);
    ASSERT_EQ(m_manager->CloseProject(), S_OK);
    // The settings and identity belong to the current project, so after a close the call has
    // nothing to answer from and fails with E_UNEXPECTED.
    EXPECT_EQ(m_manager->GetProjectGUIDString(&text), E_UNEXPECTED);
    ASSERT_EQ(m_manager->OpenProject(NativeWide(folder).c_str(), &status), S_OK);
    VariantInit(&value);
    // The close in between means that the value must come from the project's stored settings and
    // not from the earlier session's memory.
    ASSERT_EQ(m_manager->GetProjectSetting(L"Project Frame Rate", &value), S_OK);
    EXPECT_EQ(value.lVal, 29);

    // Opening the same project again changes nothing.
    ASSERT_EQ(m_manager->OpenProject(NativeWide(folder).c_str(), &status), S_OK);
    EXPECT_EQ(status, dovrik::KQ_PROJECT_STATUS_PROJECT);
}

TEST_F(ProjectManager, ANewerProjectIsNotOpened)
{
    WriteInfoFile(m_tree / "Newer", kProject, 0x30313736, nullptr);
    const auto before = Snapshot(m_tree / "Newer");
    int status = 0;
    // The version is judged before anything is written. The snapshot shows that a project from a
    // newer program stays untouched, and the link query below that it did not become the current
    // project.
    EXPECT_EQ(m_manager->OpenProject(NativeWide(m_tree / "Newer").c_str(), &status), E_ABORT);
    EXPECT_EQ(status, dovrik::KQ_PROJECT_STATUS_NONE);
    EXPECT_EQ(Snapshot(m_tree / "Newer"), before);
    tagKQProjectLinkStruct* link = nullptr;
    EXPECT_EQ(m_manager->GetCurrentProjectLink(&link), E_FAIL);
}

TEST_F(ProjectManager, TheLockHelperFindsTheManager)
{
    const fs::path folder = Create("Locked");
    {
        // FALSE asks for the exclusive lock and TRUE for a shared one. The helper releases its
        // lock in its destructor, so the block is needed: without it the readers further down
        // would still be shut out.
        CKQProjectManagerLockHelper writer(NativeWide(folder).c_str(), FALSE, 0, 0);
        ASSERT_TRUE(writer.IsLocked());
        CKQProjectManagerLockHelper reader(NativeWide(folder).c_str(), TRUE, 0, 0);
        EXPECT_FALSE(reader.IsLocked());
        // Saving needs the exclusive lock that the writer holds.
        int status = 0;
        EXPECT_EQ(m_manager->OpenProject(NativeWide(folder).c_str(), &status), E_ABORT);
    }
    // Shared locks may be held together, so both readers must succeed now that the writer is gone.
    CKQProjectManagerLockHelper reader(NativeWide(folder).c_str(), TRUE, 0, 0);
    CKQProjectManagerLockHelper second(NativeWide(folder).c_str(), TRUE, 0, 0);
    EXPECT_TRUE(reader.IsLocked());
    EXPECT_TRUE(second.IsLocked());
    DWORD cookie = 0;
    EXPECT_EQ(m_manager->LockProjectExclusive(L"", 0, &cookie), E_UNEXPECTED); // no current project
    // The path is valid here, so the error is about the missing cookie: a caller without one could
    // not name the lock to release it.
    EXPECT_EQ(m_manager->LockProjectShared(NativeWide(folder).c_str(), 0, nullptr), E_POINTER);
}

// The consumer manager probes a lock holder with command 5 and no parameters
// and takes it for alive on a true boolean; any other command is refused.
TEST_F(ProjectManager, ItAnswersTheConsumerManagersLivenessProbe)
{
    ComPtr<IVUSKDebug> debug;
    ASSERT_EQ(m_manager->QueryInterface(IID_IVUSKDebug, debug.put_void()), S_OK);
    const struct {
        ULONG command;
        bool withResult;
        HRESULT expected;
    } cases[] = {{5, true, S_OK}, {4, true, E_INVALIDARG}, {6, true, E_INVALIDARG}, {5, false, E_INVALIDARG}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.command << (c.withResult ? "" : " without a result"));
        VARIANT answer;
        // VT_EMPTY is the starting state, which lets the refused commands prove that they left the
        // answer untouched.
        VariantInit(&answer);
        EXPECT_EQ(debug->DebugCommand(c.command, 0, nullptr, c.withResult ? &answer : nullptr), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(answer.vt, VT_BOOL);
            // VARIANT_TRUE is -1, not 1. Comparing against VARIANT_FALSE accepts whatever a caller
            // would take as true.
            EXPECT_NE(answer.boolVal, VARIANT_FALSE);
        } else {
            EXPECT_EQ(answer.vt, VT_EMPTY);
        }
        VariantClear(&answer);
    }
}

TEST_F(ProjectManager, DeleteRemovesOnlyAProjectThatIsNotOpen)
{
    const fs::path open = Create("Current");
    const fs::path doomed = Create("Doomed");
    int status = 0;
    ASSERT_EQ(m_manager->OpenProject(NativeWide(open).c_str(), &status), S_OK);

    const auto openBefore = Snapshot(open);
    // The open project is refused with its own code, and the snapshots show that the refusal comes
    // before the first file is removed.
    EXPECT_EQ(m_manager->DeleteProject(NativeWide(open).c_str(), FALSE), STG_E_INUSE);
    EXPECT_EQ(Snapshot(open), openBefore);

    // A folder that holds no project, or both system files, is left alone.
    fs::create_directories(m_tree / "NotAProject" / "keep");
    std::ofstream(m_tree / "NotAProject" / "keep" / "file") << "data";
    EXPECT_EQ(m_manager->DeleteProject(NativeWide(m_tree / "NotAProject").c_str(), FALSE), STG_E_FILENOTFOUND);
    EXPECT_TRUE(fs::exists(m_tree / "NotAProject" / "keep" / "file"));

    // The recorded project and the folder's own information must agree.
    const fs::path moved = Create("Moved", kProject);
    IKQProjectManager* manager = m_manager.get();
    // Rewrites the information in the folder alone: the list still records kProject there while
    // the folder now says kOther. The snapshot follows this call, so it already includes the
    // rewrite.
    ASSERT_EQ(manager->WriteProjectInfo(NativeWide(moved).c_str(), &kOther), S_OK);
    const auto movedBefore = Snapshot(moved);
    EXPECT_EQ(m_manager->DeleteProject(NativeWide(moved).c_str(), FALSE), STG_E_FILENOTFOUND);
    EXPECT_EQ(Snapshot(moved), movedBefore);

    ASSERT_EQ(m_manager->DeleteProject(NativeWide(doomed).c_str(), FALSE), S_OK);
    EXPECT_FALSE(fs::exists(doomed));
    // A folder that is gone gives STG_E_PATHNOTFOUND, while one that exists but holds no matching
    // project gives STG_E_FILENOTFOUND. Callers can tell the two cases apart.
    EXPECT_EQ(m_manager->DeleteProject(NativeWide(doomed).c_str(), FALSE), STG_E_PATHNOTFOUND);
    EXPECT_EQ(m_manager->DeleteProject(nullptr, FALSE), E_POINTER);
}

// Adds the console host with the LUT plug-ins around the base fixture, for tests where opening and
// closing a project also moves the LUT manager's state.
class ProjectManagerWithLuts : public ProjectManager {
protected:
    void SetUp() override
    {
        // A named, writable string is needed because the host takes char* and not const char*.
        // Both arrays end with a null pointer, and the second is an empty list.
        std::string folder = std::string(TOVALINE_BIN_DIR) + "/QVT2_Plug-Ins";
        char* folders[] = {folder.data(), nullptr};
        char* none[] = {nullptr};
        ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, none), ZMB_OK);
        ProjectManager::SetUp();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base TearDown may close a project, which saves the LUT state,
        // so the host has to outlive it.
        ProjectManager::TearDown();
        CKSZMBConsoleHost::DeleteInstance();
    }
};

TEST_F(ProjectManagerWithLuts, ClosingSavesTheLutStateAndOpeningRestoresIt)
{
    const fs::path folder = Create("Luts");
    int status = 0;
    ASSERT_EQ(m_manager->OpenProject(NativeWide(folder).c_str(), &status), S_OK);
    ComPtr<IKQLUTManager> luts;
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, luts.put_void()), S_OK);
    const GUID preset = luts->GetPresetLUTId(2);
    const GUID other = luts->GetPresetLUTId(3);
    ASSERT_EQ(luts->SetRGBLUT(preset), S_OK);
    ASSERT_EQ(m_manager->CloseProject(), S_OK);
    EXPECT_TRUE(fs::is_regular_file(folder / "system" / "LUTManager" / "LUTManager"));

    // Changes the live LUT while no project is open. Without this step the check after opening
    // would pass even if nothing were restored.
    ASSERT_EQ(luts->SetRGBLUT(other), S_OK);
    ASSERT_EQ(m_manager->OpenProject(NativeWide(folder).c_str(), &status), S_OK);
    EXPECT_EQ(luts->GetRGBLUT(), preset);

    // With saving switched off a close leaves the stored state alone.
    ASSERT_EQ(m_manager->EnableLUTManagerSave(FALSE), S_OK);
    // The live state now differs from the stored one. Had the close saved it, the reopened project
    // would bring back other instead of preset.
    ASSERT_EQ(luts->SetRGBLUT(other), S_OK);
    ASSERT_EQ(m_manager->CloseProject(), S_OK);
    ASSERT_EQ(m_manager->EnableLUTManagerSave(TRUE), S_OK);
    ASSERT_EQ(m_manager->OpenProject(NativeWide(folder).c_str(), &status), S_OK);
    EXPECT_EQ(luts->GetRGBLUT(), preset);
}

} // namespace

namespace {

TEST_F(ProjectManager, AddingProjectsFromFoldersAndFiles)
{
    // Projects made elsewhere: the manager learns them from their folders.
    WriteInfoFile(m_tree / "Found" / "One", kProject, dovrik::kProjectInfoVersion, L"8.0.0.0");
    WriteInfoFile(m_tree / "Found" / "Two", kOther, dovrik::kProjectInfoVersion, L"8.0.0.0");
    int kind = 0, action = 0;
    // The same folder gives kind 4 with flags 0, because projects lie below it, and kind 1 with
    // flags 2, which skips that search.
    ASSERT_EQ(m_manager->CheckProjectPath(NativeWide(m_tree / "Found").c_str(), 0, &kind, &action), S_OK);
    EXPECT_EQ(kind, 4); // projects below
    EXPECT_EQ(action, 5);
    ASSERT_EQ(m_manager->CheckProjectPath(NativeWide(m_tree / "Found").c_str(), 2, &kind, &action), S_OK);
    EXPECT_EQ(kind, 1); // not looked below
    fs::create_directories(m_tree / "Found" / "One" / "Bins");
    ASSERT_EQ(m_manager->CheckProjectPath(NativeWide(m_tree / "Found" / "One" / "Bins").c_str(), 1, &kind, &action), S_OK);
    EXPECT_EQ(kind, 3); // inside a project
    EXPECT_EQ(action, 1);

    ASSERT_EQ(m_manager->AddProjectFolder(NativeWide(m_tree / "Found").c_str()), S_OK);
    BSTR location = nullptr;
    // Asking for the second project shows that the scan goes on after the first one it finds.
    ASSERT_EQ(m_manager->GetProjectLocation(&kOther, &location), S_OK);
    std::wstring universal;
    dovrik::ProjectUniversalName(NativeWide(m_tree / "Found" / "Two").c_str(), universal);
    EXPECT_EQ(std::wstring(location), universal);
    SysFreeString(location);

    // A text file of project folders: comments skipped, a trailing separator dropped.
    WriteInfoFile(m_tree / "Listed", {0x77}, dovrik::kProjectInfoVersion, L"8.0.0.0");
    const fs::path list = m_folder / "projects.txt";
    // The stream is a temporary, closed at the end of this statement. The text is therefore on
    // disk before the manager reads the file.
    std::ofstream(list) << "# a comment\n*another\n" << (m_tree / "Listed").string() << "/\n";
    EXPECT_EQ(m_manager->LoadProjectLocationsFile(NativeWide(list).c_str()), S_OK);
    // Sets the first GUID field alone; the rest becomes zero, the same value that went into the
    // information file above.
    const GUID listed = {0x77};
    ASSERT_EQ(m_manager->GetProjectLocation(&listed, &location), S_OK);
    SysFreeString(location);
    EXPECT_EQ(m_manager->LoadProjectLocationsFile(NativeWide(m_folder / "missing.txt").c_str()), S_FALSE);
    // Known already: nothing more to add.
    EXPECT_EQ(m_manager->AddProject(NativeWide(m_tree / "Listed").c_str()), S_FALSE);
}

TEST_F(ProjectManager, OldVideoSettingsAreConvertedWhenAProjectOpens)
{
    const fs::path folder = Create("OldSettings");
    {
        IStorage* storage = nullptr;
        // Puts a setting into the project file under its numeric identifier, before the project is
        // first opened. The storage is committed and released within the block, so OpenProject
        // finds the finished file.
        ASSERT_EQ(KQGetRootStorageForWrite(NativeWide(folder / "system" / "kqprojectinfo").c_str(), m_created, &storage),
                  S_OK);
        CKQDictionary old;
        old.SetProperty(1035, CKQVariant(L"PAL D1", VT_BSTR));
        ASSERT_EQ(KQSavePropertySet(storage, FMTID_KQProjectProperties, old), S_OK);
        storage->Commit(STGC_DEFAULT);
        storage->Release();
    }
    int status = 0;
    ASSERT_EQ(m_manager->OpenProject(NativeWide(folder).c_str(), &status), S_OK);
    // The single stored text "PAL D1" has to yield the whole video setup, such as the 720 by 576
    // frame size. The style is the value a new project gets anyway.
    struct Expected {
        const wchar_t* name;
        double value;
    } expected[] = {{L"Project Video Configuration", 4},
                    {L"Project Frame Rate", 8},
                    {L"Project Frame User Size (X)", 720.0},
                    {L"Project Frame User Size (Y)", 576.0},
                    {L"Project Hardware Pixel Format", 1},
                    {L"Project Hardware Frame Setup", 4},
                    {L"Project Style", 1}};
    for (const Expected& e : expected) {
        VARIANT value;
        VariantInit(&value);
        ASSERT_EQ(m_manager->GetProjectSetting(e.name, &value), S_OK) << platform::ToUtf8(e.name);
        VARIANT number;
        VariantInit(&number);
        // Settings come back in different variant types. Converting them to a double lets integers
        // and floating-point values share one table.
        ASSERT_EQ(VariantChangeType(&number, &value, 0, VT_R8), S_OK);
        EXPECT_DOUBLE_EQ(number.dblVal, e.value) << platform::ToUtf8(e.name);
        VariantClear(&value);
    }
}

TEST_F(ProjectManager, AnRgbPackedCompressionWorksInTenBitRgbWhenAProjectOpens)
{
    // An older type is replaced by a newer one (2005 becomes 2023), while 2588 and 1 stay as
    // stored. The rgb column marks the type that also forces the ratio and the image formats.
    const struct {
        const char* name;
        LONG stored;
        LONG expected;
        bool rgb;
    } cases[] = {{"an older type", 2005, 2023, false}, {"an RGB-packed type", 2588, 2588, true}, {"a current type", 1, 1, false}};
    for (const auto& c : cases) {
        // The case name doubles as the folder name, so each case has its own project. Create also
        // sets m_created, which the write below needs.
        const fs::path folder = Create(c.name);
        {
            IStorage* storage = nullptr;
            ASSERT_EQ(KQGetRootStorageForWrite(NativeWide(folder / "system" / "kqprojectinfo").c_str(), m_created,
                                               &storage),
                      S_OK);
            CKQDictionary old;
            old.SetProperty(1033, CKQVariant(c.stored, VT_I4));
            old.SetProperty(1032, CKQVariant(4.0));
            ASSERT_EQ(KQSavePropertySet(storage, FMTID_KQProjectProperties, old), S_OK);
            storage->Commit(STGC_DEFAULT);
            storage->Release();
        }
        int status = 0;
        ASSERT_EQ(m_manager->OpenProject(NativeWide(folder).c_str(), &status), S_OK) << c.name;
        VARIANT value;
        VariantInit(&value);
        ASSERT_EQ(m_manager->GetProjectSetting(L"Project Compression Type", &value), S_OK);
        EXPECT_EQ(value.lVal, c.expected) << c.name;
        VariantClear(&value);
        ASSERT_EQ(m_manager->GetProjectSetting(L"Project Compression Ratio", &value), S_OK);
        // All cases store a ratio of 4.0. The RGB-packed type must come out as 1.0, and the others
        // must keep what was stored.
        EXPECT_DOUBLE_EQ(value.dblVal, c.rgb ? 1.0 : 4.0) << c.name;
        VariantClear(&value);
        const HRESULT image = m_manager->GetProjectSetting(L"Image Format (GUID)", &value);
        if (c.rgb) {
            ASSERT_EQ(image, S_OK);
            GUID id{};
            ASSERT_EQ(CLSIDFromString(value.bstrVal, &id), S_OK);
            EXPECT_EQ(id, MFIF_RGB_10LE);
            // The variant owns a BSTR here and must be cleared before the next call writes over
            // it.
            VariantClear(&value);
            ASSERT_EQ(m_manager->GetProjectSetting(L"Image Format With Alpha (GUID)", &value), S_OK);
            ASSERT_EQ(CLSIDFromString(value.bstrVal, &id), S_OK);
            EXPECT_EQ(id, MFIF_RGBA_10LE);
        } else if (image == S_OK) {
            // For the other types the setting may be absent, which is accepted. If it is present,
            // it must not be the ten-bit RGB format.
            GUID id{};
            CLSIDFromString(value.bstrVal, &id);
            EXPECT_NE(id, MFIF_RGB_10LE) << c.name;
        }
        VariantClear(&value);
        ASSERT_EQ(m_manager->CloseProject(), S_OK);
    }
}

// The registry's active video HAL is the test's, with storages the test gives.
class ProjectManagerWithStorages : public ProjectManager {
protected:
    // Registers the test HAL and gives it two storages before a test creates its first project,
    // because CreateProject already makes media folders on them.
    void SetUp() override
    {
        ProjectManager::SetUp();
        HMODULE module = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libdovrik_test_video_hal.so").c_str());
        ASSERT_NE(module, nullptr);
        m_setStorages = platform::ProcAs<DveVideoHalSetStoragesFn>(module, "DveVideoHalSetStorages");
        ASSERT_NE(m_setStorages, nullptr);
        HKEY key = KQRegisterVideoHAL(L"Test", &CLSID_DovrikTestVideoHal, module, 1);
        ASSERT_NE(key, nullptr);
        RegCloseKey(key);
        // The active HAL's key is cached. Emptying the cache makes the next lookup see the
        // registration just made.
        KQHWEmptyActiveHalKeyCache();
        m_first = m_tree / "MediaA";
        m_second = m_tree / "MediaB";
        const std::wstring roots[] = {NativeWide(m_first), NativeWide(m_second)};
        const wchar_t* texts[] = {roots[0].c_str(), roots[1].c_str()};
        // The second storage is excluded from writing. It separates the calls that write media
        // from those that must still reach every storage.
        const BOOL excluded[] = {FALSE, TRUE};
        m_setStorages(texts, excluded, 2);
    }
    void TearDown() override
    {
        // SetUp may have stopped before this pointer was found. The storages and the cache are
        // cleared so that the next test does not inherit them.
        if (m_setStorages)
            m_setStorages(nullptr, nullptr, 0);
        KQHWEmptyActiveHalKeyCache();
        ProjectManager::TearDown();
    }
    // Gives the name of a project's media folder, the identifier in braces: kProject becomes
    // "{A1B2C3D4-1111-2222-3333-444444444444}".
    static std::string Braced(const GUID& id)
    {
        wchar_t text[64];
        StringFromGUID2(id, text, 64);
        return platform::ToUtf8(text);
    }
    DveVideoHalSetStoragesFn m_setStorages = nullptr;
    fs::path m_first, m_second;
};

TEST_F(ProjectManagerWithStorages, AProjectHasAMediaFolderOnEveryVideoStorage)
{
    // The identifier is fixed because it names the media folder on each storage.
    const fs::path folder = Create("WithMedia", kProject);
    const std::string media = Braced(kProject);
    // The render folder is made only where media may be written.
    EXPECT_TRUE(fs::is_directory(m_first / media / "rpr"));
    EXPECT_FALSE(fs::exists(m_second / media));

    int count = -1;
    BSTR* folders = nullptr;
    // Kind 1 asks for video storages, and FALSE leaves out excluded ones, so one of the two
    // remains. The caller frees each string and then the array.
    ASSERT_EQ(m_manager->GetMediaFolders(&kProject, 1, FALSE, &count, &folders), S_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(platform::ToUtf8(folders[0]), platform::ToUtf8(NativeWide(m_first)) + "/" + media);
    SysFreeString(folders[0]);
    CoTaskMemFree(folders);
    // TRUE brings in the excluded storage. Its folder does not exist at this point, so the call
    // reports where media would lie, not what is on disk.
    ASSERT_EQ(m_manager->GetMediaFolders(&kProject, 3, TRUE, &count, &folders), S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(platform::ToUtf8(folders[1]), platform::ToUtf8(NativeWide(m_second)) + "/" + media);
    for (int i = 0; i < count; ++i)
        SysFreeString(folders[i]);
    CoTaskMemFree(folders);
    // Audio storages alone: this HAL has none.
    ASSERT_EQ(m_manager->GetMediaFolders(&kProject, 2, TRUE, &count, &folders), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(folders, nullptr);
    // A null identifier means the current project, and none is open yet. The same call succeeds
    // further down, once the project has been opened.
    EXPECT_EQ(m_manager->GetMediaFolders(nullptr, 1, FALSE, &count, &folders), E_UNEXPECTED);
    EXPECT_EQ(m_manager->GetMediaFolders(&kProject, 1, FALSE, nullptr, &folders), E_POINTER);

    // Opening makes a render folder that went missing again.
    fs::remove_all(m_first / media);
    int status = 0;
    ASSERT_EQ(m_manager->OpenProject(NativeWide(folder).c_str(), &status), S_OK);
    EXPECT_TRUE(fs::is_directory(m_first / media / "rpr"));
    ASSERT_EQ(m_manager->GetMediaFolders(nullptr, 1, FALSE, &count, &folders), S_OK);
    EXPECT_EQ(count, 1);
    SysFreeString(folders[0]);
    CoTaskMemFree(folders);
    ASSERT_EQ(m_manager->CloseProject(), S_OK);

    // Deleting the project deletes its media on every storage, and nothing of another project's.
    const std::string other = Braced(kOther);
    // Made by hand, because the manager never writes to the excluded storage. Deletion has to
    // clear media there as well.
    fs::create_directories(m_second / media);
    std::ofstream(m_first / media / "rpr" / "frame.dat") << "media";
    fs::create_directories(m_first / other);
    ASSERT_EQ(m_manager->DeleteProject(NativeWide(folder).c_str(), FALSE), S_OK);
    EXPECT_FALSE(fs::exists(m_first / media));
    EXPECT_FALSE(fs::exists(m_second / media));
    EXPECT_TRUE(fs::exists(m_first / other));
}

TEST_F(ProjectManagerWithStorages, AFolderThatIsNotTheRecordedProjectKeepsItsMedia)
{
    const fs::path moved = Create("Moved", kProject);
    const std::string media = Braced(kProject);
    ASSERT_TRUE(fs::is_directory(m_first / media / "rpr"));
    // The list still says kProject while the folder says kOther. The mismatch must stop the
    // deletion before the media is touched, since that media belongs to the recorded identifier.
    ASSERT_EQ(m_manager->WriteProjectInfo(NativeWide(moved).c_str(), &kOther), S_OK);
    EXPECT_EQ(m_manager->DeleteProject(NativeWide(moved).c_str(), FALSE), STG_E_FILENOTFOUND);
    EXPECT_TRUE(fs::is_directory(m_first / media / "rpr"));
}

} // namespace
