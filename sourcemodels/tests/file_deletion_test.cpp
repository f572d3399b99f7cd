// Deleting project files now or later, and the pending list across restarts.
#include "project_manager_double.h"

#include <ovt/file_deletion.h>
#include <ovt/storage_paths.h>

#include <corbel/os_access_helper.h>

#include <platform/file.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class FileDeletion : public ovt_test::ProjectTest {
protected:
    static void SetUpTestSuite()
    {
        // The data-management root lies under the shared data folder: one of
        // the test's own, for the whole program.
        s_shared = tovaline_test::MakeTempFolder("ovt_shared");
        setenv("PUBLIC", s_shared.c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(s_shared); }
    static inline fs::path s_shared;

    void SetUp() override
    {
        ProjectTest::SetUp();
        wchar_t root[MAX_PATH];
        ASSERT_EQ(KQIOGetDataManagementRoot(root, MAX_PATH), S_OK);
        m_list = platform::PosixPathOf(root) + L"/PendingDeleteList";
        fs::remove(platform::ToUtf8(m_list));
        fs::create_directories(m_project / "system" / "data" / "generic");
    }
    void TearDown() override
    {
        fs::remove(platform::ToUtf8(m_list));
        ProjectTest::TearDown();
    }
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
    explicit Holder(const fs::path& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    ~Holder() { ::close(m_fd); }

private:
    int m_fd;
};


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
    EXPECT_FALSE(ListExists());
}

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

TEST_F(FileDeletion, LockedFileIsQueuedAndDeletedAfterARestart)
{
    const fs::path clip = Make("system/data/generic/locked.mxf");
    std::wstring project = Project();
    COSFile file(OVT_CHANNELTYPE_VIDEO, OVT_STG_GENERIC, L"locked.mxf", project);
    {
        Holder holder(clip);
        CDeleteLaterList list;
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
    EXPECT_EQ(restarted.Count(), 0u);
    EXPECT_FALSE(ListExists());
}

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
    std::ofstream(otherProject / "system" / "data" / "generic" / "other.mxf") << "other";
    const std::wstring before = m_manager.current;
    m_manager.current = platform::FromUtf8(otherProject.string());
    EXPECT_EQ(list.RetryPending(), S_OK);
    EXPECT_TRUE(fs::exists(otherProject / "system" / "data" / "generic" / "other.mxf"));
    EXPECT_EQ(list.Count(), 1u);
    m_manager.current = before;
    EXPECT_EQ(list.RetryPending(), S_OK);
    EXPECT_FALSE(fs::exists(clip));
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(FileDeletion, UnreadableListIsKeptAndReported)
{
    const fs::path clip = Make("system/data/generic/locked.mxf");
    const std::string garbage(600, 'g');
    std::ofstream(platform::ToUtf8(m_list), std::ios::binary) << garbage;
    Holder holder(clip);
    CDeleteLaterList list;
    EXPECT_TRUE(FAILED(list.DeleteNowOrLater(COSFile(1, OVT_STG_GENERIC, L"locked.mxf", Project()), TRUE)));
    EXPECT_TRUE(FAILED(list.RetryPending()));
    std::ifstream in(platform::ToUtf8(m_list), std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, garbage);
}

} // namespace
