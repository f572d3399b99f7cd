// The services that read the installation's registry layout or reach other
// modules' process-wide objects: version sub-path, root locations, the
// interactive-cache folder, the event log report and posted message boxes.
#include "corbel_test_support.h"
#include "generic_objects_fixture.h"
#include "test_support.h"

#include <corbel/desktop.h>
#include <corbel/event_log_manager.h>
#include <corbel/file_operations.h>
#include <corbel/generic_objects.h>
#include <corbel/message_box.h>
#include <corbel/os_access_helper.h>
#include <corbel/registry_keys.h>
#include <corbel/running_mode.h>
#include <corbel/xthread_notifier.h>

#include <platform/registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using corbel_test::FakeGeneric;

// One call of ReportEvent as the fake saw it. The text is a copy of the first string only, so it
// stays readable after the caller's array is gone; count still tells how many strings were passed.
struct Report {
    WORD category;
    DWORD id;
    std::wstring text;
    WORD count;
};

class FakeEventLog final : public FakeGeneric<IKQEventLogMgr, IID_IKQEventLogMgr> {
public:
    // Entries go straight into the test's own vector, so the test can read them after it has given
    // up its pointer to the fake.
    explicit FakeEventLog(std::vector<Report>& reports) : m_reports(reports) {}
    STDMETHODIMP ReportEvent(WORD category, DWORD id, const wchar_t** strings, WORD count, BOOL,
                             const wchar_t*) override
    {
        // A call with a zero count or a null array is recorded with an empty text, as strings[0]
        // may be read only when both are given.
        m_reports.push_back({category, id, count && strings ? strings[0] : L"", count});
        return S_OK;
    }
    STDMETHOD(OpenSource)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(PushContext)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(PopContext)() override { return E_NOTIMPL; }
    STDMETHOD(ReportEventTyped)(WORD, DWORD, WORD, const wchar_t**, WORD, BOOL, const wchar_t*) override
    {
        return E_NOTIMPL;
    }
    STDMETHOD(FormatEventMessage)(DWORD, const DWORD_PTR*, WORD, wchar_t*, long) override { return E_NOTIMPL; }
    STDMETHOD(GetHelpInfo)(DWORD, long*, wchar_t*, WORD) override { return E_NOTIMPL; }
    STDMETHOD(ClearLog)(DWORD) override { return E_NOTIMPL; }

private:
    std::vector<Report>& m_reports;
};

// Delivers each post on a thread of its own, as the notifier's thread would.
class FakeNotifier final : public FakeGeneric<IKQXThreadNotifier, IID_IKQXThreadNotifier> {
public:
    explicit FakeNotifier(HRESULT answer) : m_answer(answer) {}
    // Destroying a std::thread that is still joinable ends the process, so the delivery is waited
    // for here even when a test never called Join.
    ~FakeNotifier() override { Join(); }
    STDMETHODIMP CancelNotification(IKQXThreadNotifySink*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP CancelSinkNotifications(IKQXThreadNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP FlushNotifications() override { return E_NOTIMPL; }
    // Answers before the delivery has finished, as the sink is called from another thread. Code
    // and flags are noted before the configured answer is looked at, so a refused post can be
    // inspected too.
    STDMETHODIMP PostNotification(IKQXThreadNotifySink* sink, ULONG code, void* data, ULONG flags) override
    {
        if (!sink)
            return E_POINTER;
        m_code = code;
        m_flags = flags;
        // A refused post touches neither the sink nor the data: no reference is taken and no
        // thread starts, so both remain the poster's to release.
        if (FAILED(m_answer))
            return m_answer;
        // Taken on the poster's thread, before the new one starts. The test drops its own
        // reference right after Post, and without this one the sink could be gone before Notify
        // runs.
        sink->AddRef();
        // Assigning to a thread that is still joinable ends the process, so a second successful
        // post needs a Join first.
        m_delivery = std::thread([sink, code, data] {
            sink->Notify(code, data);
            // The order matters: Notify still uses the data, and the Release that follows may
            // destroy the sink on which ReleaseUserData is called.
            sink->ReleaseUserData(data);
            sink->Release();
        });
        return S_OK;
    }
    void Join()
    {
        // Lets a test join explicitly and the destructor join again without an error.
        if (m_delivery.joinable())
            m_delivery.join();
    }
    ULONG m_code = 0, m_flags = 0;

private:
    HRESULT m_answer;
    std::thread m_delivery;
};

// Puts the process-wide object table around each case. It is set up after the base fixture and
// closed before it, so the base fixture's state is there for the table's whole life.
class ProcessWideServices : public corbel_test::ServerModeTest {
protected:
    void SetUp() override
    {
        ServerModeTest::SetUp();
        KQInitGenericObjects();
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        ServerModeTest::TearDown();
    }
};

TEST_F(ProcessWideServices, EveryPlainLoggedMessageIsReportedToTheEventLog)
{
    std::vector<Report> reports;
    auto* log = new FakeEventLog(reports);
    ASSERT_EQ(KQSetGenericObject(CLSID_KQEventLogMgr, FALSE, static_cast<IKQGeneric*>(log)), S_OK);
    // The messages below must still reach the fake, so the case relies on the registration holding
    // a reference of its own.
    log->Release();
    // Blanks at both ends are dropped and the line break becomes one space, giving "Transcode of
    // clip 3 failed". The next two calls also return S_OK but add no report: one passes TRUE as
    // its second argument, the other holds nothing but blanks.
    EXPECT_EQ(KQServerLogMessage(L"  Transcode of clip 3\r\nfailed  ", FALSE), S_OK);
    EXPECT_EQ(KQServerLogMessage(L"progress 10", TRUE), S_OK);
    EXPECT_EQ(KQServerLogMessage(L"   ", FALSE), S_OK);
    // Asserted rather than expected, because the lines below index the first entry.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].category, 6);
    EXPECT_EQ(reports[0].id, 0x40020001u);
    EXPECT_EQ(reports[0].count, 1);
    EXPECT_EQ(reports[0].text, L"Transcode of clip 3 failed");
}

TEST_F(ProcessWideServices, PostedBoxesReachTheNotifierAndFreeTheirData)
{
    auto* notifier = new FakeNotifier(S_OK);
    ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
    auto* sink = new CPostMessageBoxNotifySink;
    EXPECT_EQ(sink->Post(L"Reading the clip failed", TRUE), S_OK);
    sink->Release(); // the notifier's reference keeps it until delivery
    // Waits until Notify, ReleaseUserData and the delivery's Release of the sink have all run, so
    // that nothing of the sink is left at work when the test ends.
    notifier->Join();
    EXPECT_EQ(notifier->m_code, 1u);
    EXPECT_EQ(notifier->m_flags, KQ_XTHREAD_POST_QUEUED);
    notifier->Release();
}

// The notifier's error has to come back from Post unchanged, and the sink must be left with the
// test's reference alone.
TEST_F(ProcessWideServices, AFailedPostFreesTheData)
{
    auto* notifier = new FakeNotifier(E_OUTOFMEMORY);
    ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
    auto* sink = new CPostMessageBoxNotifySink;
    EXPECT_EQ(sink->Post(L"lost", FALSE), E_OUTOFMEMORY);
    // A count of zero shows that the failed Post left no extra reference behind.
    EXPECT_EQ(sink->Release(), 0u);
    notifier->Release();
}

TEST_F(ProcessWideServices, UserPreferencesWithoutADesktop)
{
    // The programs register the desktop host with an empty entry.
    ASSERT_EQ(KQSetGenericObject(CLSID_KQDesktop, FALSE, nullptr), S_OK);
    // Filled beforehand, so that the empty text checked below proves the call cleared the buffer
    // although it failed.
    wchar_t buffer[MAX_PATH] = L"junk";
    EXPECT_TRUE(FAILED(KQIOGetUserPreferences(buffer, MAX_PATH)));
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(KQIOGetUserPreferences(nullptr, MAX_PATH), E_POINTER);
}

// Everything below reads the installation's record, which a process reads
// once: each case runs in a process of its own.
std::string installedFolders(const std::string& folder)
{
    // Problems are gathered as text, one line each, because this runs in a child process whose
    // exit code is all the parent test judges. An empty result means success.
    std::string failures;
    auto check = [&](bool ok, const char* what) {
        if (!ok)
            failures += std::string(what) + "\n";
    };
    // The registry is switched and the record written before the first corbel call below, since
    // the record is read once and later changes could go unnoticed.
    platform::SetRegistryPath(platform::FromUtf8(folder + "/registry.db"));
    corbel_test::WriteCoexistence(HKEY_LOCAL_MACHINE, corbel_test::BinBar(), kKQApplicationProduct, L"10.2",
                                  corbel_test::BinBar(), corbel_test::BinBar());
    wchar_t key[1024];
    check(KQConstructVersionRegKey(L"Root Locations", key, nullptr, 1024) == S_OK, "root locations key");
    corbel_test::SetString(HKEY_LOCAL_MACHINE, key, L"MainRoot", L"/projects/main");
    corbel_test::SetString(HKEY_LOCAL_MACHINE, key, L"ArchivesRoot", L"/projects/archive/");

    // The system path is built on this variable: "/srv/p" plus the version sub-path for the
    // recorded 10.2 gives "/srv/p/Vorn/KQ_v10.2/KQSystem".
    setenv("PUBLIC", "/srv/p", 1);
    CWinVistaAccessHelper helper;
    std::wstring path;
    check(helper.GetKQSystemPath(path) == S_OK && path == L"/srv/p/Vorn/KQ_v10.2/KQSystem", "version sub-path");
    check(helper.GetMainProjectsPath(path) == S_OK && path == L"/projects/main", "main root");
    check(helper.GetArchivesPath(path) == S_OK && path == L"/projects/archive/", "archives root");
    // No scripts root was written, which gives S_FALSE rather than an error. The path still holds
    // the archives folder from the call before, so its being empty shows that it was reset.
    check(helper.GetKQScriptsPath(path) == S_FALSE && path.empty(), "scripts root missing");

    // The temporary media folder sits at the root of the cache's volume.
    const std::string volume = folder + "/volume";
    fs::create_directories(volume);
    // A mount makes the folder a volume of its own, so the exact root can be checked. Mounting
    // needs privileges; where it fails, only the endings of the paths are compared.
    const bool mounted = ::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") == 0;
    const std::wstring volumeRoot = mounted ? platform::FromNativePath(volume) : L"";
    check(KQConstructVersionRegKey(L"Interactive Cache", key, nullptr, 1024) == S_OK, "cache key");
    // Only the volume folder exists. The cache folder and its file are merely named, so the lookup
    // has to work without them.
    corbel_test::SetString(HKEY_LOCAL_MACHINE, key, L"FullFileName",
                           platform::FromNativePath(volume + "/cache/interactive.dat"));
    wchar_t buffer[MAX_PATH];
    check(KQGetTemporaryMediaFilesPathName(buffer, MAX_PATH) == S_OK &&
              std::wstring(buffer).ends_with(L"/KQ Media Temporary Files") &&
              (!mounted || std::wstring(buffer) == volumeRoot + L"/KQ Media Temporary Files"),
          "media folder");
    check(KQGetTemporaryGraphicsFilesPathName(buffer, MAX_PATH) == S_OK &&
              std::wstring(buffer).ends_with(L"/KQ Media Temporary Files/Graphics"),
          "graphics folder");
    // The folder's name with its leading slash already takes 25 characters, so 20 can never hold
    // the path.
    check(KQGetTemporaryMediaFilesPathName(buffer, 20) == E_FAIL, "short buffer");
    // A folder that is still a mount point cannot be removed, so this comes before the caller
    // deletes the tree.
    if (mounted)
        ::umount(volume.c_str());
    return failures;
}

TEST(InstalledFoldersDeathTest, VersionRootLocationsAndCacheVolume)
{
    corbel_test::TempFolder folder;
    const std::string native = folder.native();
    // The case's process loads corbel over a registry without a record, whatever
    // registry the tests were started with.
    const corbel_test::ScopedEnv registry("TOVALINE_REGISTRY", (native + "/load.db").c_str());
    // This style starts the test program again for the child instead of only forking, so corbel is
    // loaded anew there and inherits the variable set above.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failures = installedFolders(native);
            std::fputs(failures.c_str(), stderr);
            // The case's process ends here, before its own folder would be removed.
            std::error_code ec;
            fs::remove_all(native, ec);
            std::exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
