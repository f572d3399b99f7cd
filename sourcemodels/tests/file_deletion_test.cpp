// Deleting project files now or later, and the pending list across restarts.
#include "project_manager_double.h"

#include <ovt/file_deletion.h>
#include <ovt/storage_paths.h>
#include <ovt/tc_data_sources.h>

#include <corbel/hal.h>
#include <corbel/media_stores.h>
#include <corbel/os_access_helper.h>
#include <corbel/storage_descriptors.h>
#include <platform/module.h>
#include <tovaline_testing/fake_video_control.h>

#include "video_hal/test_video_hal_ids.h"

#include <platform/file.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Each test starts and ends without a pending list file, so ListExists() answers whether the
// running test itself caused something to be queued.
class FileDeletion : public ovt_test::ProjectTest {
protected:
    static void SetUpTestSuite()
    {
        // The data-management root lies under the shared data folder: one of
        // the test's own, for the whole program.
        s_shared = tovaline_test::MakeTempFolder("ovt_shared");
        // The variable is set before SetUp() asks for the root, and the final 1 replaces a value
        // the environment may already hold.
        setenv("PUBLIC", s_shared.c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(s_shared); }
    // HardwareFiles inherits both suite functions, so each of the two suites makes a folder,
    // stores it here and removes it before the other suite starts.
    static inline fs::path s_shared;

    void SetUp() override
    {
        ProjectTest::SetUp();
        wchar_t root[MAX_PATH];
        ASSERT_EQ(KQIOGetDataManagementRoot(root, MAX_PATH), S_OK);
        // This name has to match the file the pending list is saved to; otherwise ListExists()
        // would stay false and the checks that expect a queue would fail.
        m_list = platform::PosixPathOf(root) + L"/PendingDeleteList";
        // Removing a file that does not exist is no error for std::filesystem, so this also works
        // when no earlier test left a list.
        fs::remove(platform::ToUtf8(m_list));
        // Make() opens files but creates no folders, so the folder behind OVT_STG_GENERIC has to
        // exist before a test calls it.
        fs::create_directories(m_project / "system" / "data" / "generic");
    }
    void TearDown() override
    {
        // The list lies in the suite's shared folder, not in the project, so it would otherwise
        // last into the next test.
        fs::remove(platform::ToUtf8(m_list));
        ProjectTest::TearDown();
    }
    // Writes a small file below the project folder, whose parent must exist. The temporary stream
    // closes at the end of its statement, so no descriptor of the test is open when the deletion
    // is tried.
    fs::path Make(const std::string& relative)
    {
        const fs::path path = m_project / relative;
        std::ofstream(path) << "media";
        return path;
    }
    bool ListExists() const { return fs::exists(platform::ToUtf8(m_list)); }

    std::wstring m_list;
};

// Holds a lock on a file, as another program using it would.
class Holder {
public:
    // A flock lock belongs to the open file description, so a second open of the same file
    // conflicts with it even inside one process. That lets this object stand in for another
    // program.
    explicit Holder(const fs::path& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
        // LOCK_NB makes a lock that is already taken fail the check at once instead of hanging the
        // test.
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the only descriptor drops the lock, so the file counts as in use exactly as long as
    // the Holder is in scope.
    ~Holder() { ::close(m_fd); }

private:
    int m_fd;
};


// The storage identifier picks the folder a name is joined to: OVT_STG_GENERIC leads to
// system/data/generic, OVT_STG_PROJECT to the project folder itself. Both values of the last
// argument are tried, because it matters only when a file cannot be deleted at once.
TEST_F(FileDeletion, FilesOfTheProjectStoragesAreDeletedAtOnce)
{
    const fs::path generic = Make("system/data/generic/clip.mxf");
    const fs::path inProject = Make("notes.txt");
    EXPECT_EQ(OvtDeleteFile(OVT_CHANNELTYPE_VIDEO, OVT_STG_GENERIC, L"clip.mxf", FALSE), S_OK);
    EXPECT_FALSE(fs::exists(generic));
    EXPECT_EQ(OvtDeleteFile(OVT_CHANNELTYPE_VIDEO, OVT_STG_PROJECT, L"notes.txt", TRUE), S_OK);
    EXPECT_FALSE(fs::exists(inProject));
    // Already gone counts as deleted; an absolute path is never touched.
    EXPECT_EQ(OvtDeleteFile(OVT_CHANNELTYPE_VIDEO, OVT_STG_GENERIC, L"clip.mxf", FALSE), S_OK);
    const fs::path absolute = Make("absolute.mxf");
    EXPECT_EQ(
        OvtDeleteFile(OVT_CHANNELTYPE_VIDEO, OVT_STG_ABSOLUTE, platform::FromUtf8(absolute.string()).c_str(), TRUE),
        S_OK);
    EXPECT_TRUE(fs::exists(absolute));
    // None of these calls may leave an entry, not even the two that passed TRUE.
    EXPECT_FALSE(ListExists());
}

// A name that climbs out of its storage is an argument error, not a deletion to try later, so TRUE
// must not queue it. For example, a/../../outside.mxf starts inside the project, but its second ..
// leads above it.
TEST_F(FileDeletion, NamesLeavingTheirStorageAreRefused)
{
    const fs::path outside = m_folder / "outside.mxf";
    std::ofstream(outside) << "keep";
    for (const wchar_t* name :
         {L"../outside.mxf", L"../../outside.mxf", L"a/../../outside.mxf", L"/etc/passwd", L"\\outside.mxf"}) {
        SCOPED_TRACE(platform::ToUtf8(name));
        EXPECT_EQ(OvtDeleteFile(OVT_CHANNELTYPE_VIDEO, OVT_STG_PROJECT, name, TRUE), E_INVALIDARG);
    }
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_FALSE(ListExists());
    EXPECT_EQ(OvtDeleteFile(OVT_CHANNELTYPE_VIDEO, OVT_STG_PROJECT, nullptr, TRUE), E_INVALIDARG);
}

// Follows one file through the whole queue: refused, queued, retried in vain, then deleted by a
// second list object that knows only what the first one saved.
TEST_F(FileDeletion, LockedFileIsQueuedAndDeletedAfterARestart)
{
    const fs::path clip = Make("system/data/generic/locked.mxf");
    std::wstring project = Project();
    COSFile file(OVT_CHANNELTYPE_VIDEO, OVT_STG_GENERIC, L"locked.mxf", project);
    {
        Holder holder(clip);
        CDeleteLaterList list;
        // With FALSE the caller gets the sharing violation and nothing is written. With TRUE the
        // same lock gives S_OK, because the deletion is now recorded on disk.
        EXPECT_EQ(list.DeleteNowOrLater(file, FALSE), STG_E_SHAREVIOLATION);
        EXPECT_FALSE(ListExists());
        EXPECT_EQ(list.DeleteNowOrLater(file, TRUE), S_OK);
        EXPECT_TRUE(fs::exists(clip));
        EXPECT_TRUE(ListExists());
        // Still locked: the retry keeps it queued.
        EXPECT_EQ(list.RetryPending(), S_OK);
        EXPECT_TRUE(fs::exists(clip));
        EXPECT_TRUE(ListExists());
    }
    // A new process finds the list the last one saved.
    CDeleteLaterList restarted;
    ASSERT_EQ(restarted.RetryPending(), S_OK);
    EXPECT_FALSE(fs::exists(clip));
    // Once the last entry is done the list file itself is removed, not left behind empty.
    EXPECT_EQ(restarted.Count(), 0u);
    EXPECT_FALSE(ListExists());
}

// A queued entry belongs to the project it was queued under. The retry passes over it while
// another project is current, and the entry stays in the list.
TEST_F(FileDeletion, RetriesWaitForTheFilesOwnProject)
{
    const fs::path clip = Make("system/data/generic/other.mxf");
    CDeleteLaterList list;
    {
        Holder holder(clip);
        ASSERT_EQ(list.DeleteNowOrLater(COSFile(OVT_CHANNELTYPE_AUDIO, OVT_STG_GENERIC, L"other.mxf", Project()), TRUE),
                  S_OK);
    }
    // Another project is current: its folder may hold a file of that name.
    const fs::path otherProject = m_folder / "Other";
    fs::create_directories(otherProject / "system" / "data" / "generic");
    // The same relative name exists here too, so a retry that resolved the entry against the
    // current project would delete this unrelated file.
    std::ofstream(otherProject / "system" / "data" / "generic" / "other.mxf") << "other";
    const std::wstring before = m_manager.current;
    m_manager.current = platform::FromUtf8(otherProject.string());
    EXPECT_EQ(list.RetryPending(), S_OK);
    EXPECT_TRUE(fs::exists(otherProject / "system" / "data" / "generic" / "other.mxf"));
    EXPECT_EQ(list.Count(), 1u);
    // Going back to the first project is what makes the entry eligible again; the lock has already
    // gone with the Holder.
    m_manager.current = before;
    EXPECT_EQ(list.RetryPending(), S_OK);
    EXPECT_FALSE(fs::exists(clip));
    EXPECT_EQ(list.Count(), 0u);
}

// A list that cannot be parsed may still hold entries somebody needs, so both calls must fail and
// leave its bytes alone.
TEST_F(FileDeletion, UnreadableListIsKeptAndReported)
{
    const fs::path clip = Make("system/data/generic/locked.mxf");
    const std::string garbage(600, 'g');
    std::ofstream(platform::ToUtf8(m_list), std::ios::binary) << garbage;
    // The lock forces the path that has to add to the list; a free file could be deleted without
    // needing it.
    Holder holder(clip);
    CDeleteLaterList list;
    EXPECT_TRUE(FAILED(list.DeleteNowOrLater(COSFile(1, OVT_STG_GENERIC, L"locked.mxf", Project()), TRUE)));
    EXPECT_TRUE(FAILED(list.RetryPending()));
    std::ifstream in(platform::ToUtf8(m_list), std::ios::binary);
    // The extra parentheses around the first iterator keep this line from being read as a function
    // declaration. Comparing all the bytes shows that neither call cut or rewrote the list.
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, garbage);
}

// The test video HAL is the active one; its storages are folders of the test.
class HardwareFiles : public FileDeletion {
protected:
    void SetUp() override
    {
        FileDeletion::SetUp();
        m_module = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libovt_test_video_hal.so").c_str());
        ASSERT_NE(m_module, nullptr);
        HKEY key = KQRegisterVideoHAL(L"Test", &CLSID_OvtTestVideoHal, m_module, 1);
        ASSERT_NE(key, nullptr);
        RegCloseKey(key);
        // Drops whatever an earlier lookup cached, so that the control asked for next comes from
        // the HAL registered just above.
        KQHWEmptyActiveHalKeyCache();
        IKQHwMediaStores* stores = nullptr;
        ASSERT_EQ(KQHWGetHwVideoControl(IID_IKQHwStorage, reinterpret_cast<void**>(&stores)), S_OK);
        // The cast is valid only because the test HAL is active and its storage object is a
        // FakeStorages. The reference is given back at once, so m_stores is borrowed and the tests
        // rely on the object outliving it.
        m_stores = static_cast<tovaline_test::FakeStorages*>(stores);
        stores->Release();
        // Entries left from another test would shift the numbers of the two added below.
        m_stores->storages.clear();
        // The order gives the identifiers, which count from 1: "one" is storage 1 and "two" is
        // storage 2.
        for (const char* name : {"one", "two"}) {
            fs::create_directories(m_folder / name);
            m_stores->storages.push_back({platform::FromUtf8((m_folder / name).string()), platform::FromUtf8(name)});
        }
    }
    void TearDown() override
    {
        // TearDown() also runs after an ASSERT ended SetUp() early, when m_stores may still be
        // null.
        if (m_stores)
            m_stores->storages.clear();
        KQHWEmptyActiveHalKeyCache();
        FileDeletion::TearDown();
    }
    fs::path MakeMedia(const char* storage, const char* name)
    {
        const fs::path path = m_folder / storage / name;
        std::ofstream(path) << "media";
        return path;
    }

    HMODULE m_module = nullptr;
    tovaline_test::FakeStorages* m_stores = nullptr;
};

// Both storages hold a clip.gen, so a deletion on the wrong one would show.
TEST_F(HardwareFiles, AreDeletedOnTheStorageTheIdentifierNumbers)
{
    const fs::path first = MakeMedia("one", "clip.gen");
    const fs::path second = MakeMedia("two", "clip.gen");
    EXPECT_EQ(OvtDeleteFile(OVT_CHANNELTYPE_VIDEO, 2, L"clip.gen", FALSE), S_OK);
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(first));
    // A file already gone is deleted; the channel type chooses the control.
    EXPECT_EQ(OvtDeleteFile(OVT_CHANNELTYPE_VIDEO, 2, L"clip.gen", FALSE), S_OK);
    // Channel type 7 has no control at all, which gives a fixed error. Audio is a proper type, but
    // no audio HAL is registered, so only failure is checked.
    EXPECT_EQ(CHalFile(7, 1, L"clip.gen").Delete(), E_UNEXPECTED);
    EXPECT_TRUE(FAILED(CHalFile(OVT_CHANNELTYPE_AUDIO, 1, L"clip.gen").Delete()));
    EXPECT_EQ(OvtDeleteFile(OVT_CHANNELTYPE_VIDEO, 1, L"../clip.gen", TRUE), E_INVALIDARG);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(ListExists());
}

// The media is on disk from the start; what is missing is the storage with identifier 3, since
// only two are set up. That is E_FAIL without queueing and S_OK with it.
TEST_F(HardwareFiles, OnAStorageNotYetThereAreQueuedAndDeletedOnceItIs)
{
    const fs::path later = m_folder / "three" / "late.gen";
    fs::create_directories(later.parent_path());
    std::ofstream(later) << "media";
    {
        CDeleteLaterList list;
        const CHalFile file(OVT_CHANNELTYPE_VIDEO, 3, L"late.gen");
        EXPECT_EQ(list.DeleteNowOrLater(file, FALSE), E_FAIL);
        EXPECT_EQ(list.DeleteNowOrLater(file, TRUE), S_OK);
        EXPECT_TRUE(ListExists());
        EXPECT_EQ(list.RetryPending(), S_OK);
        EXPECT_EQ(list.Count(), 1u);
    }
    // The third entry gets identifier 3, the number the queued file carries, so the next retry can
    // find it.
    m_stores->storages.push_back({platform::FromUtf8(later.parent_path().string()), L"three"});
    CDeleteLaterList restarted;
    ASSERT_EQ(restarted.RetryPending(), S_OK);
    EXPECT_FALSE(fs::exists(later));
    EXPECT_EQ(restarted.Count(), 0u);
    EXPECT_FALSE(ListExists());
}

// An absent file and an unreachable storage have different answers: with two storages set up, 1
// and 2 can say the file is not there, while 9 cannot be asked. The parser class chooses the kind
// of store, so an empty one gives E_NOTIMPL.
TEST_F(HardwareFiles, PresenceIsAskedOfTheirStore)
{
    MakeMedia("two", "here.gen");
    const GUID video = KQHW_FILE_FORMAT_GEN;
    const GUID audio = CLSID_KQHwAudioStorageFile;
    const struct {
        const char* what;
        const wchar_t* name;
        ULONG storage;
        GUID parser;
        HRESULT expected;
    } rows[] = {
        {"present", L"here.gen", 2, video, S_OK},
        {"on another storage", L"here.gen", 1, video, OVT_S_DATA_NOT_PRESENT},
        {"missing", L"gone.gen", 2, video, OVT_S_DATA_NOT_PRESENT},
        {"no such storage", L"here.gen", 9, video, OVT_E_HW_STORAGE_UNREACHABLE},
        {"not a hardware parser", L"here.gen", 2, GUID{}, E_NOTIMPL},
    };
    for (const auto& row : rows) {
        // The payload is not const, so each row needs a writable copy that lives until the call
        // returns.
        std::wstring name = row.name;
        OVT_TCDATASOURCE_FILEINFO file{};
        file.storageType = OVT_DATASTG_HARDWAREFILE;
        file.dataStorageInfo = row.storage;
        file.parserClass = row.parser;
        file.payload = name.data();
        EXPECT_EQ(OvtIsDataPresent(&file, 0), row.expected) << row.what;
    }
    // No audio HAL runs: its control's failure is the answer.
    std::wstring name = L"here.gen";
    OVT_TCDATASOURCE_FILEINFO file{};
    file.storageType = OVT_DATASTG_HARDWAREFILE;
    file.dataStorageInfo = 2;
    file.parserClass = audio;
    file.payload = name.data();
    EXPECT_TRUE(FAILED(OvtIsDataPresent(&file, 0)));
}

} // namespace
