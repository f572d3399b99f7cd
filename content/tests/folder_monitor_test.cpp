// The folder monitor on real folders: what a recording listener hears from
// each monitor kind, the filters, the file monitor, stopping and closing
// while reports are made, and the inputs it must refuse.
//
// Every wait is on the listener's own reports (or the monitor's status),
// bounded so that a missed report fails instead of hanging.
#include "content_test_support.h"

#include <corbel/folder_monitor.h>

#include "monitor/drive_kinds.h"
#include "monitor/folder_monitor.h"
#include "monitor/folder_monitor_kinds.h"

#include <corbel/file_paths.h>

#include <platform/hresult.h>
#include <platform/text.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::ComPtr;
namespace fs = std::filesystem;

namespace {

// Changes real folders under a monitor and compares what a listener hears with exact lists of
// text. Recorder turns each callback into a string built by Said or SaidError, stores it under a
// lock, wakes the waiting test and then runs an optional hook on the reporting thread. A test
// opens the monitor, advises the recorder, starts, makes its changes and waits for a report that
// shows the earlier ones have arrived; Settle does this with a last file. Lists are sorted first
// where the order is not part of the check. The wait is long because it matters only when a report
// is missed.
constexpr auto kReportWait = std::chrono::seconds(20);

// One report as the listener heard it, in a form that compares and prints.
std::string Said(const char* kind, const std::wstring& path, const std::wstring& other = {})
{
    // A rename reads "renamed old -> new"; the other kinds have no second path and so no arrow.
    std::string text = std::string(kind) + " " + platform::ToUtf8(path);
    if (!other.empty())
        text += " -> " + platform::ToUtf8(other);
    return text;
}

// The result is printed as eight hex digits. A lost-events report with S_OK reads "error 00000000
// place", and a fatal ERROR_PATH_NOT_FOUND reads "error fatal 80070003 place".
std::string SaidError(BOOL fatal, HRESULT result, const std::wstring& place)
{
    char code[16];
    std::snprintf(code, sizeof code, "%08X", unsigned(result));
    return std::string("error ") + (fatal ? "fatal " : "") + code + " " + platform::ToUtf8(place);
}

// Lives in the test's own storage and not on the heap, so a test can ask Refs whether the monitor
// has let go: 1 means that no one else holds it. The reports are guarded by the lock but the hook
// is not, so set the hook before the monitor starts.
class Recorder : public dovrik_test::StackUnknown<IKQFolderListener, IID_IKQFolderListener> {
public:
    // Runs on the reporting thread after the report is recorded; its result is the listener's.
    std::function<HRESULT(const std::string&)> hook;

    STDMETHODIMP OnFileAdded(BSTR path) override { return Record(Said("added", path)); }
    STDMETHODIMP OnFileRemoved(BSTR path) override { return Record(Said("removed", path)); }
    STDMETHODIMP OnFileChanged(BSTR path) override { return Record(Said("changed", path)); }
    STDMETHODIMP OnFileRenamed(BSTR oldPath, BSTR newPath) override
    {
        return Record(Said("renamed", oldPath, newPath));
    }
    STDMETHODIMP OnError(BSTR root, BOOL fatal, HRESULT result, BSTR place) override
    {
        return Record(SaidError(fatal, result, place));
    }

    // Counts matching reports over everything recorded since the last Clear, so a report that
    // arrived before the call counts too. Asking for 2 therefore means two in total, not two more.
    // Gives false once kReportWait has passed.
    bool WaitFor(const std::string& report, long times = 1)
    {
        std::unique_lock hold(m_lock);
        return m_heard.wait_for(hold, kReportWait,
                                [&] { return std::count(m_reports.begin(), m_reports.end(), report) >= times; });
    }
    // Returns a copy, which the test can compare while the reporting thread goes on adding.
    std::vector<std::string> Reports()
    {
        std::lock_guard hold(m_lock);
        return m_reports;
    }
    // Drops the old reports, so that a later wait can't be met by one from an earlier step.
    void Clear()
    {
        std::lock_guard hold(m_lock);
        m_reports.clear();
    }

private:
    HRESULT Record(std::string report)
    {
        {
            // The lock covers only the push. The hook may block for long or call back into the
            // monitor, and holding the lock through that would stall WaitFor and Reports.
            std::lock_guard hold(m_lock);
            m_reports.push_back(report);
        }
        m_heard.notify_all();
        // The hook's result goes back to the monitor, which is how a test makes a listener fail;
        // without a hook the listener succeeds.
        return hook ? hook(report) : S_OK;
    }

    std::mutex m_lock;
    std::condition_variable m_heard;
    std::vector<std::string> m_reports;
};

// Works on its own copy and keeps duplicates, so two sorted lists are equal only if each report
// occurs equally often in both.
std::vector<std::string> Sorted(std::vector<std::string> reports)
{
    std::sort(reports.begin(), reports.end());
    return reports;
}

void WriteText(const fs::path& path, const std::string& text, bool append = false)
{
    // Without append an existing file is emptied first; with it the text goes after what is there.
    // In both cases a missing file is created.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
    ASSERT_GE(fd, 0) << path;
    // Empty text skips the write, so a new empty file is expected to give "added" alone, while one
    // with text also gives "changed". Tests use empty files where they want a single report.
    const ssize_t written = text.empty() ? 0 : write(fd, text.data(), text.size());
    // Closed before the check, because a failed ASSERT returns at once and would leave the
    // descriptor open.
    close(fd);
    ASSERT_EQ(written, ssize_t(text.size()));
}

class FolderMonitorTest : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        // The watched root is a subfolder, which leaves room beside it to prepare files unheard
        // and to move folders in and out of the tree.
        m_root = m_folder / "root";
        fs::create_directories(m_root);
        m_rootText = platform::FromUtf8(m_root.string());
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQFolderMonitor, IID_IKQFolderMonitor, m_monitor.put_void()), S_OK);
    }
    void TearDown() override
    {
        // Closing waits for the reporting thread, so no callback can reach m_heard afterwards. As
        // the later member, m_heard is destroyed before m_monitor, so this can't be left to the
        // destructors.
        if (m_monitor)
            m_monitor->Close();
        m_monitor.reset();
        // Drops the drive tests that a test may have installed, so that they don't carry over into
        // the next one.
        dovrik::SetMonitorDriveTests(nullptr);
        ContentModuleTest::TearDown();
    }

    // The path a report names: the watched path as given, then each name after a backslash.
    std::wstring At(std::initializer_list<const wchar_t*> names) const
    {
        // At({L"shots", L"b.mov"}) is the root followed by /shots/b.mov, and an empty list gives
        // the root itself.
        std::wstring path = m_rootText;
        for (const wchar_t* name : names)
            path += std::wstring(L"/") + name;
        return path;
    }
    // Returns the monitor's own result instead of checking it, so tests can also use it for paths
    // and flags that must be refused.
    HRESULT Open(const std::wstring& path, LONG subtree = 1, LONG flags = 0)
    {
        BSTR text = SysAllocString(path.c_str());
        HRESULT hr = m_monitor->Open(text, subtree, flags);
        SysFreeString(text);
        return hr;
    }
    void OpenAndStart(LONG subtree = 1)
    {
        ASSERT_EQ(Open(m_rootText, subtree), S_OK);
        // Has to come after Open, because a closed monitor refuses listeners, and before Start, so
        // that no early report goes by unheard.
        ASSERT_EQ(m_monitor->Advise(&m_heard), S_OK);
        ASSERT_EQ(m_monitor->Start(), S_OK);
    }
    // A last file whose report shows that everything before it was delivered.
    void Settle(const char* name = "zz.end")
    {
        // The file is empty so that it adds exactly one report to the list. With a filter set, the
        // name must match it or the wait runs out.
        WriteText(m_root / name, "");
        ASSERT_TRUE(m_heard.WaitFor(Said("added", At({platform::FromUtf8(name).c_str()}))));
    }
    // Loses the events of `changes` as a kernel queue overflow would.
    bool WhileEventsAreLost(const std::function<void()>& changes)
    {
        // The simulation takes a plain function and a context pointer. A lambda without captures
        // converts to such a function, and the std::function travels as the context; it only has
        // to live until the call returns.
        auto run = [](void* context) { (*static_cast<const std::function<void()>*>(context))(); };
        return dovrik::CKQFolderMonitor::FromInterface(m_monitor.get())
            ->SimulateOverflow(run, const_cast<std::function<void()>*>(&changes));
    }
    // Polls, because a change of status is not itself a report that the recorder could wait for.
    // The deadline uses the steady clock, so setting the system time can't stretch or cut it.
    bool WaitForStatus(HRESULT status)
    {
        const auto end = std::chrono::steady_clock::now() + kReportWait;
        while (m_monitor->GetStatus() != status) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            sched_yield();
        }
        return true;
    }

    fs::path m_root;
    std::wstring m_rootText;
    ComPtr<IKQFolderMonitor> m_monitor;
    Recorder m_heard;
};

// Must match the monitor's own text for lost events letter by letter, since it is compared as part
// of the report.
const std::wstring kOverflow = L"CKQFolderMonitorLocal::MainLoop:size==0";

TEST_F(FolderMonitorTest, LocalTreeReportsCreatesWritesNewFoldersRenamesAndDeletes)
{
    // Built outside the watched root, so that none of these steps is reported and the whole tree
    // can arrive with one rename.
    fs::create_directories(m_folder / "staging" / "shots" / "audio");
    WriteText(m_folder / "staging" / "shots" / "clip1.mov", "picture");
    WriteText(m_folder / "staging" / "shots" / "audio" / "a1.wav", "sound");
    OpenAndStart();

    WriteText(m_root / "a.mov", "frames");
    // Waiting here keeps the two writes apart: the list below expects two "changed" reports for
    // a.mov.
    ASSERT_TRUE(m_heard.WaitFor(Said("changed", At({L"a.mov"}))));
    WriteText(m_root / "a.mov", "more", true);
    // A folder that arrives whole is reported with everything inside it.
    fs::rename(m_folder / "staging" / "shots", m_root / "shots");
    ASSERT_TRUE(m_heard.WaitFor(Said("added", At({L"shots", L"audio", L"a1.wav"}))));
    // A move between two folders of the same tree is expected as one "renamed" report, not as a
    // removal and an addition.
    fs::rename(m_root / "a.mov", m_root / "shots" / "b.mov");
    ASSERT_TRUE(m_heard.WaitFor(Said("renamed", At({L"a.mov"}), At({L"shots", L"b.mov"}))));
    fs::remove(m_root / "shots" / "b.mov");
    WriteText(m_root / "shots" / "audio" / "a2.wav", "");
    Settle();

    // Compares the complete list, so an extra or doubled report fails the test just as a missing
    // one does.
    EXPECT_EQ(Sorted(m_heard.Reports()), Sorted({
                                             Said("added", At({L"a.mov"})),
                                             Said("changed", At({L"a.mov"})),
                                             Said("changed", At({L"a.mov"})),
                                             Said("added", At({L"shots"})),
                                             Said("added", At({L"shots", L"clip1.mov"})),
                                             Said("added", At({L"shots", L"audio"})),
                                             Said("added", At({L"shots", L"audio", L"a1.wav"})),
                                             Said("renamed", At({L"a.mov"}), At({L"shots", L"b.mov"})),
                                             Said("removed", At({L"shots", L"b.mov"})),
                                             Said("added", At({L"shots", L"audio", L"a2.wav"})),
                                             Said("added", At({L"zz.end"})),
                                         }));
    BSTR path = nullptr;
    ASSERT_EQ(m_monitor->GetPath(&path), S_OK);
    EXPECT_EQ(std::wstring(path), m_rootText);
    SysFreeString(path);
    EXPECT_EQ(m_monitor->GetStatus(), S_OK);
}

TEST_F(FolderMonitorTest, OverflowIsOneErrorThenTheRescansReportsEachOnce)
{
    // What exists before the start is the baseline and is not reported. keep.mov never changes, so
    // it appears nowhere in the expected list.
    fs::create_directories(m_root / "sub");
    WriteText(m_root / "keep.mov", "k");
    WriteText(m_root / "gone.mov", "g");
    WriteText(m_root / "sub" / "old.mov", "o");
    OpenAndStart();

    // These changes can be found only by comparing the folder with the remembered snapshot, since
    // their events are gone.
    ASSERT_TRUE(WhileEventsAreLost([&] {
        WriteText(m_root / "new.mov", "n");
        fs::remove(m_root / "gone.mov");
        fs::create_directories(m_root / "sub2");
        WriteText(m_root / "sub2" / "in.mov", "i");
        fs::remove(m_root / "sub" / "old.mov");
    }));
    // The rescan reports folder by folder; the last folder's report comes last.
    ASSERT_TRUE(m_heard.WaitFor(Said("added", At({L"sub2", L"in.mov"}))));
    Settle();

    const std::vector<std::string> heard = m_heard.Reports();
    ASSERT_FALSE(heard.empty());
    // The error has to come before the reports that the rescan makes. The order of the rest is
    // left open by sorting.
    EXPECT_EQ(heard.front(), SaidError(FALSE, S_OK, kOverflow));
    // The folder whose entry went away has a later write time: the rescan says so.
    EXPECT_EQ(Sorted(heard), Sorted({
                                 SaidError(FALSE, S_OK, kOverflow),
                                 Said("added", At({L"new.mov"})),
                                 Said("removed", At({L"gone.mov"})),
                                 Said("added", At({L"sub2"})),
                                 Said("added", At({L"sub2", L"in.mov"})),
                                 Said("added", At({L"sub"})),
                                 Said("removed", At({L"sub", L"old.mov"})),
                                 Said("added", At({L"zz.end"})),
                             }));

    // The rescan watched the folder it found.
    m_heard.Clear();
    // sub2 was created while events were lost, so this file is heard only if the rescan began to
    // watch that folder too.
    WriteText(m_root / "sub2" / "later.mov", "");
    EXPECT_TRUE(m_heard.WaitFor(Said("added", At({L"sub2", L"later.mov"}))));
}

TEST_F(FolderMonitorTest, RenamedAndMovedOutFoldersKeepTheSnapshotAndWatchesRight)
{
    fs::create_directories(m_root / "day1" / "cam");
    fs::create_directories(m_root / "out");
    WriteText(m_root / "day1" / "cam" / "a.mov", "a");
    WriteText(m_root / "out" / "x.mov", "x");
    // Names differ only in case: each is its own entry, reported as it is named.
    WriteText(m_root / "Take.MOV", "T");
    WriteText(m_root / "take.mov", "t");
    OpenAndStart();

    // Only the folder itself is reported as renamed; cam and a.mov inside it get no reports of
    // their own.
    fs::rename(m_root / "day1", m_root / "day2");
    ASSERT_TRUE(m_heard.WaitFor(Said("renamed", At({L"day1"}), At({L"day2"}))));
    // The folder's watches follow it: its new files are named under its new name.
    WriteText(m_root / "day2" / "cam" / "b.mov", "");
    ASSERT_TRUE(m_heard.WaitFor(Said("added", At({L"day2", L"cam", L"b.mov"}))));
    // A folder that leaves the tree is reported gone with all it held, and is no longer heard.
    fs::rename(m_root / "out", m_folder / "out");
    ASSERT_TRUE(m_heard.WaitFor(Said("removed", At({L"out", L"x.mov"}))));
    // Written after the folder has left. Its name is absent from the expected list, which shows
    // that the old watch no longer reports.
    WriteText(m_folder / "out" / "unheard.mov", "");
    // A rescan finds the snapshot right: the loss made while events were
    // lost, and the folder whose write time the new file moved on.
    ASSERT_TRUE(WhileEventsAreLost([&] { fs::remove(m_root / "Take.MOV"); }));
    ASSERT_TRUE(m_heard.WaitFor(Said("added", At({L"day2", L"cam"}))));
    Settle();
    // day2/cam is listed as added although it was there all along: b.mov moved its write time on,
    // and the rescan reports that in this way.
    EXPECT_EQ(Sorted(m_heard.Reports()), Sorted({
                                             Said("renamed", At({L"day1"}), At({L"day2"})),
                                             Said("added", At({L"day2", L"cam", L"b.mov"})),
                                             Said("removed", At({L"out"})),
                                             Said("removed", At({L"out", L"x.mov"})),
                                             SaidError(FALSE, S_OK, kOverflow),
                                             Said("removed", At({L"Take.MOV"})),
                                             Said("added", At({L"day2", L"cam"})),
                                             Said("added", At({L"zz.end"})),
                                         }));
}

TEST_F(FolderMonitorTest, WithScanningOffTheRescanWaitsForTheNextBatch)
{
    // Scanning comes back within the next report, on the monitor's thread:
    // after the put-off rescan and before the batch that brings it back.
    m_heard.hook = [&](const std::string& report) {
        if (report == Said("added", At({L"next.mov"})))
            m_monitor->EnableScanning(1);
        return S_OK;
    };
    OpenAndStart();
    // With scanning off, lost events are still announced at once, but the rescan that would find
    // lost.mov is put off.
    ASSERT_EQ(m_monitor->EnableScanning(0), S_OK);
    ASSERT_TRUE(WhileEventsAreLost([&] { WriteText(m_root / "lost.mov", "l"); }));
    ASSERT_TRUE(m_heard.WaitFor(SaidError(FALSE, S_OK, kOverflow)));
    // This report runs the hook, which turns scanning on again, and the put-off rescan then finds
    // lost.mov.
    WriteText(m_root / "next.mov", "");
    ASSERT_TRUE(m_heard.WaitFor(Said("added", At({L"lost.mov"}))));
    Settle();
    // Not sorted, because the order is the point: the loss, the next file, the loss announced
    // again with the rescan, and only then the file that was missed. next.mov is not reported a
    // second time.
    EXPECT_EQ(m_heard.Reports(), (std::vector<std::string>{
                                     SaidError(FALSE, S_OK, kOverflow),
                                     Said("added", At({L"next.mov"})),
                                     SaidError(FALSE, S_OK, kOverflow),
                                     Said("added", At({L"lost.mov"})),
                                     Said("added", At({L"zz.end"})),
                                 }));
}

TEST_F(FolderMonitorTest, FilterPassesMatchingRenamesAndEveryError)
{
    OpenAndStart();
    BSTR lower = SysAllocString(L"*.mov");
    BSTR upper = SysAllocString(L"*.MOV");
    ASSERT_EQ(m_monitor->AddFilter(lower), S_OK);
    // Patterns are compared without regard to case, so the second one adds nothing, and the single
    // RemoveFilter below is enough to empty the list.
    ASSERT_EQ(m_monitor->AddFilter(upper), S_OK); // the same pattern: one entry

    // The reports for x.tmp itself match no filter and are dropped; the rename passes because its
    // new name matches.
    WriteText(m_root / "x.tmp", "t");
    fs::rename(m_root / "x.tmp", m_root / "x.mov");
    ASSERT_TRUE(m_heard.WaitFor(Said("renamed", At({L"x.tmp"}), At({L"x.mov"}))));
    WriteText(m_root / "notes.txt", "n");
    // Nothing changes in this run, yet the loss is still reported, and the error passes although
    // its text doesn't match the pattern.
    ASSERT_TRUE(WhileEventsAreLost([] {}));
    // The usual zz.end would be filtered out, and the wait for it would run to its limit.
    Settle("zz.mov");
    EXPECT_EQ(m_heard.Reports(), (std::vector<std::string>{
                                     Said("renamed", At({L"x.tmp"}), At({L"x.mov"})),
                                     SaidError(FALSE, S_OK, kOverflow),
                                     Said("added", At({L"zz.mov"})),
                                 }));

    // One removal empties the list: every path passes again.
    ASSERT_EQ(m_monitor->RemoveFilter(lower), S_OK);
    WriteText(m_root / "after.txt", "");
    EXPECT_TRUE(m_heard.WaitFor(Said("added", At({L"after.txt"}))));
    SysFreeString(lower);
    SysFreeString(upper);
}

// Fixed answers for the drive tests, which are plain function pointers: Always and Never are asked
// about a path, Yes and No take no argument.
BOOL Always(const wchar_t*)
{
    return TRUE;
}

BOOL Never(const wchar_t*)
{
    return FALSE;
}

BOOL Yes()
{
    return TRUE;
}

BOOL No()
{
    return FALSE;
}

// Together with Version331 it marks a boundary in the choice of monitor: 3.3.2 gets the kind that
// calls back, 3.3.1 the kind that is rescanned.
HRESULT Version332(ULONG* major, ULONG* minor, ULONG* third)
{
    *major = 3, *minor = 3, *third = 2;
    return S_OK;
}

HRESULT Version331(ULONG* major, ULONG* minor, ULONG* third)
{
    *major = 3, *minor = 3, *third = 1;
    return S_OK;
}

TEST_F(FolderMonitorTest, NetworkFoldersAreRescannedEachInterval)
{
    // Starts from the platform's answers and replaces only what the test needs, so the other
    // questions keep their usual result.
    dovrik::MonitorDriveTests tests = dovrik::PlatformMonitorDriveTests();
    tests.isNetworkPath = &Always;
    // Short, so that several rescans fit easily into the wait for a report.
    tests.interval = 20;
    dovrik::SetMonitorDriveTests(&tests);
    ASSERT_EQ(Open(m_rootText), S_OK);
    // S_FALSE tells the remote kind from the local one, which answers S_OK both when idle and when
    // running.
    EXPECT_EQ(m_monitor->GetStatus(), S_FALSE); // the remote kind, before its start
    ASSERT_EQ(m_monitor->Advise(&m_heard), S_OK);
    ASSERT_EQ(m_monitor->Start(), S_OK);
    EXPECT_EQ(m_monitor->GetStatus(), S_FALSE);
    // The file is placed in a new folder, so a rescan has to go down into it to find the file.
    fs::create_directories(m_root / "day1");
    WriteText(m_root / "day1" / "clip.mxf", "");
    EXPECT_TRUE(m_heard.WaitFor(Said("added", At({L"day1", L"clip.mxf"}))))
        << testing::PrintToString(m_heard.Reports());
    EXPECT_EQ(m_monitor->Stop(), S_OK);
    EXPECT_EQ(m_monitor->Close(), S_OK);
    // After Close there is no monitor left to ask, which is an error and not a status.
    EXPECT_EQ(m_monitor->GetStatus(), E_FAIL);
}

TEST_F(FolderMonitorTest, SharedStorageKindsAreChosenByTheDriveTests)
{
    // One combination of answers and what Open and Start must then return. A null place means that
    // no failure report is expected.
    struct Row {
        const char* what;
        BOOL (*orlum)(const wchar_t*);
        HRESULT (*version)(ULONG*, ULONG*, ULONG*);
        BOOL (*tessra)(const wchar_t*);
        BOOL (*access)();
        HRESULT open;
        HRESULT start;
        const wchar_t* place; // of the report a failed Start makes
    };
    // The libraries are absent on the test machine, so the kinds that call back open normally and
    // fail only in Start. The place named in that failure shows which kind was chosen.
    const HRESULT absent = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    const Row rows[] = {
        {"Orlum 3.3.2 calls back", &Always, &Version332, &Never, &No, S_OK, absent,
         L"CKQFolderMonitorGarrisk32::Start"},
        {"older Orlum is rescanned", &Always, &Version331, &Never, &No, S_OK, S_OK, nullptr},
        {"Tessra calls back", &Never, &Version332, &Always, &Yes, S_OK, absent,
         L"CKQFolderMonitorSharedStorage::Start"},
        {"Tessra without its library", &Never, &Version332, &Always, &No, E_FAIL, E_FAIL, nullptr},
    };
    for (const Row& row : rows) {
        // Adds the row's description to a failure, since every row runs through the same checks.
        SCOPED_TRACE(row.what);
        dovrik::MonitorDriveTests tests = dovrik::PlatformMonitorDriveTests();
        tests.isOrlumDrive = row.orlum;
        tests.orlumVersion = row.version;
        tests.isTessraDrive = row.tessra;
        tests.hasSharedStorageAccess = row.access;
        dovrik::SetMonitorDriveTests(&tests);
        // The recorder is shared by all rows, so reports left from an earlier one would spoil the
        // comparison.
        m_heard.Clear();
        // The shared-storage kinds keep the path without its trailing separators.
        ASSERT_EQ(Open(m_rootText + L"/"), row.open);
        if (FAILED(row.open)) {
            EXPECT_EQ(m_monitor->Start(), E_FAIL); // left closed
            // The refused Open left nothing to close, so the row ends here.
            continue;
        }
        ASSERT_EQ(m_monitor->Advise(&m_heard), S_OK);
        EXPECT_EQ(m_monitor->Start(), row.start);
        if (row.place) {
            EXPECT_EQ(m_heard.Reports(), std::vector<std::string>{SaidError(FALSE, row.start, row.place)});
            EXPECT_EQ(m_monitor->GetStatus(), S_OK); // no thread was started
            BSTR path = nullptr;
            ASSERT_EQ(m_monitor->GetPath(&path), S_OK);
            // Opened with a slash at the end, the path is given back without it.
            EXPECT_EQ(std::wstring(path), m_rootText);
            SysFreeString(path);
        }
        EXPECT_EQ(m_monitor->Close(), S_OK);
    }
}

TEST_F(FolderMonitorTest, CallbacksForMonitorsOutsideTheirLiveSetHaveNoEffect)
{
    // Built directly, not through Open, so that its address can be handed to the callback. Its
    // Start fails, so it never joins the live set although the object itself exists.
    dovrik::CKQFolderMonitorGarrisk32 monitor(&m_heard, m_rootText, TRUE, 10000, KQ_FOLDER_MONITOR_CHANGE_ALL);
    const HRESULT started = monitor.Start(); // the library is absent: never in the set
    EXPECT_EQ(started, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    WriteText(m_root / "late.mov", "");
    const std::wstring path = At({L"late.mov"});
    dovrik::CKQFolderMonitorGarrisk32::Callback(&monitor, 0x4 | 0x8, path.c_str());
    int notAMonitor = 0;
    // The address of an int: the callback has to look the pointer up in the live set before using
    // it as a monitor, or it would read this as an object.
    dovrik::CKQFolderMonitorSharedStorage::Callback(&notAMonitor, 0x4, path.c_str());
    // The failed Start is the only report; neither callback adds one, although late.mov really
    // exists.
    EXPECT_EQ(m_heard.Reports(),
              std::vector<std::string>{SaidError(FALSE, started, L"CKQFolderMonitorGarrisk32::Start")});
}

TEST_F(FolderMonitorTest, FileMonitorReportsChangesThenTheRemovalAndEnds)
{
    const fs::path file = m_root / "clip.mov";
    WriteText(file, "v1");
    const std::wstring given = platform::FromUtf8(file.string());
    wchar_t local[4096];
    // Reports from the file monitor name the file by its local path, which need not be spelled
    // like the path given to Open, so the expected texts are built from this one.
    ASSERT_EQ(KQGetLocalPathName(given.c_str(), local, 4096), S_OK);
    ASSERT_EQ(Open(given, 1), S_OK); // a file gets the file monitor, subtree or not
    ASSERT_EQ(m_monitor->Advise(&m_heard), S_OK);
    ASSERT_EQ(m_monitor->Start(), S_OK);

    // Written into the same folder to show that only the one file is reported.
    WriteText(m_root / "other.txt", "a neighbour changes nothing");
    WriteText(file, "v2", true);
    ASSERT_TRUE(m_heard.WaitFor(Said("changed", local)));
    // A change of permissions alone counts as a change. The wait asks for two because the earlier
    // write has already been counted once.
    chmod(file.c_str(), 0444);
    ASSERT_TRUE(m_heard.WaitFor(Said("changed", local), 2));
    fs::remove(file);
    ASSERT_TRUE(m_heard.WaitFor(Said("removed", local)));
    // The status turns to E_ABORT once the monitor has ended, which may be a little after the last
    // report; hence the wait.
    EXPECT_TRUE(WaitForStatus(E_ABORT));
    // The monitor has ended: a new file at the same path is nobody's report.
    WriteText(file, "a new file at the same path");
    EXPECT_EQ(m_heard.Reports(),
              (std::vector<std::string>{Said("changed", local), Said("changed", local), Said("removed", local)}));
}

TEST_F(FolderMonitorTest, StopReturnsWhileAReportRunsAndCloseJoinsTheThread)
{
    // Two signals hold the report open: the hook sets the first to say that it is running, then
    // waits on the second until the test lets it go.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inside{false};
    std::atomic<HRESULT> closeInside{S_OK};
    std::atomic<HRESULT> stopInside{S_OK};
    std::atomic<HRESULT> adviseInside{S_OK};
    Recorder second;
    // Runs on the monitor's thread and refers to this test's locals, so the thread must have ended
    // before they go out of scope; the Close below sees to that.
    m_heard.hook = [&](const std::string& report) {
        if (report != Said("added", At({L"a.mov"})))
            return S_OK;
        inside = true;
        // Close waits for the reporting thread, so from within a report it would wait for itself.
        // It is refused with E_UNEXPECTED, and so is Stop, while adding a listener is allowed.
        closeInside = m_monitor->Close();
        stopInside = m_monitor->Stop();
        adviseInside = m_monitor->Advise(&second);
        entered.set_value();
        released.wait();
        inside = false;
        return S_OK;
    };
    OpenAndStart();
    WriteText(m_root / "a.mov", "");
    // From here on the hook is known to be waiting, so the flags it stored can be read and the
    // report stays open until it is released.
    ASSERT_EQ(entered.get_future().wait_for(kReportWait), std::future_status::ready);
    EXPECT_EQ(closeInside.load(), E_UNEXPECTED);
    EXPECT_EQ(stopInside.load(), E_UNEXPECTED);
    EXPECT_EQ(adviseInside.load(), S_OK);

    EXPECT_EQ(m_monitor->Stop(), S_OK); // returns with the report still running
    EXPECT_TRUE(inside.load());
    // A second thread has to release the report, because Close blocks this one until the report
    // has returned.
    std::thread unblock([&] { release.set_value(); });
    EXPECT_EQ(m_monitor->Close(), S_OK);
    EXPECT_FALSE(inside.load()); // Close waited for the report and the thread
    unblock.join();
    // Only the recorder's own count is left, so the reference taken inside the report was released
    // too.
    EXPECT_EQ(second.Refs(), 1u); // Close let go of the listener added from within the report
}

TEST_F(FolderMonitorTest, EveryListenerHearsAReportThatAnotherFails)
{
    // The monitor is never started: the reports are made by hand through its own listener
    // interface, so no thread takes part.
    ASSERT_EQ(Open(m_rootText), S_OK);
    Recorder failing;
    failing.hook = [](const std::string&) { return E_FAIL; };
    ASSERT_EQ(m_monitor->Advise(&failing), S_OK);
    ASSERT_EQ(m_monitor->Advise(&m_heard), S_OK);
    ComPtr<IKQFolderListener> face;
    ASSERT_EQ(m_monitor->QueryInterface(IID_IKQFolderListener, face.put_void()), S_OK);

    BSTR path = SysAllocString(At({L"a.mov"}).c_str());
    // The failure of the first listener becomes the result of the call, yet the second listener is
    // still told, as its list shows below.
    EXPECT_EQ(face->OnFileAdded(path), E_FAIL);
    // Null paths are refused before any listener is called, so each list keeps its single entry.
    EXPECT_EQ(face->OnFileAdded(nullptr), E_POINTER);
    EXPECT_EQ(face->OnFileRenamed(path, nullptr), E_POINTER);
    SysFreeString(path);
    EXPECT_EQ(failing.Reports(), std::vector<std::string>{Said("added", At({L"a.mov"}))});
    EXPECT_EQ(m_heard.Reports(), std::vector<std::string>{Said("added", At({L"a.mov"}))});
    EXPECT_EQ(m_monitor->Close(), S_OK);
    EXPECT_EQ(failing.Refs(), 1u);
}

TEST_F(FolderMonitorTest, OpenAdviseAndCloseCheckTheirArguments)
{
    // A flag bit that the monitor doesn't accept is refused even though the path is good.
    EXPECT_EQ(Open(m_rootText, 1, 0x200), E_INVALIDARG);
    EXPECT_EQ(Open(m_rootText + L"/missing"), STG_E_FILENOTFOUND);
    EXPECT_EQ(Open(L""), STG_E_FILENOTFOUND);
    // Still closed: every operation but Open and Close fails.
    BSTR path = nullptr;
    EXPECT_EQ(m_monitor->Start(), E_FAIL);
    EXPECT_EQ(m_monitor->Stop(), E_FAIL);
    // Even with a null filter the answer is E_FAIL, so the check for a closed monitor comes before
    // the check of the argument.
    EXPECT_EQ(m_monitor->AddFilter(nullptr), E_FAIL);
    EXPECT_EQ(m_monitor->RemoveFilter(nullptr), E_FAIL);
    EXPECT_EQ(m_monitor->Advise(&m_heard), E_FAIL);
    EXPECT_EQ(m_monitor->Unadvise(&m_heard), E_FAIL);
    EXPECT_EQ(m_monitor->GetPath(&path), E_FAIL);
    EXPECT_EQ(m_monitor->GetStatus(), E_FAIL);
    EXPECT_EQ(m_monitor->EnableScanning(1), E_FAIL);
    // Closing what is already closed is harmless and answers S_FALSE, not an error.
    EXPECT_EQ(m_monitor->Close(), S_FALSE);

    ASSERT_EQ(Open(m_rootText, 1, LONG(KQ_FOLDER_MONITOR_NO_SNAPSHOT)), S_OK);
    // A second Open leaves the first one in place and says so with S_FALSE; the calls below go on
    // using it.
    EXPECT_EQ(Open(m_rootText), S_FALSE);
    EXPECT_EQ(m_monitor->Advise(nullptr), E_POINTER);
    EXPECT_EQ(m_monitor->Advise(&m_heard), S_OK);
    EXPECT_EQ(m_monitor->Advise(&m_heard), S_FALSE);
    // The recorder's own count plus one from the monitor: advising the same listener twice takes
    // no second reference.
    EXPECT_EQ(m_heard.Refs(), 2u);
    Recorder stranger;
    EXPECT_EQ(m_monitor->Unadvise(&stranger), S_FALSE);
    EXPECT_EQ(m_monitor->GetPath(nullptr), E_POINTER);

    // Without a snapshot the local kind passes on what the system reports.
    ASSERT_EQ(m_monitor->Start(), S_OK);
    // The file follows the folder at once, so it may exist before the new folder is watched; it
    // must be reported all the same.
    fs::create_directories(m_root / "new");
    WriteText(m_root / "new" / "in.mov", "");
    ASSERT_TRUE(m_heard.WaitFor(Said("added", At({L"new", L"in.mov"}))));
    EXPECT_EQ(m_monitor->Close(), S_OK);
    EXPECT_EQ(m_heard.Refs(), 1u);
    EXPECT_EQ(m_monitor->Close(), S_FALSE);

    // A folder that goes away between Open and Start fails Start, which says where.
    fs::create_directories(m_root / "brief");
    ASSERT_EQ(Open(platform::FromUtf8((m_root / "brief").string())), S_OK);
    ASSERT_EQ(m_monitor->Advise(&m_heard), S_OK);
    fs::remove(m_root / "brief");
    // The recorder still holds the reports of the session before, and the next comparison expects
    // exactly one entry.
    m_heard.Clear();
    // The code depends on how the system fails, so the test keeps whatever Start returned and
    // expects the report to carry the same one.
    const HRESULT started = m_monitor->Start();
    EXPECT_TRUE(FAILED(started));
    EXPECT_EQ(m_heard.Reports(), std::vector<std::string>{SaidError(FALSE, started, L"CKQFolderMonitorLocal::Start")});
    EXPECT_EQ(m_monitor->GetStatus(), S_OK); // no thread was started
    EXPECT_EQ(m_monitor->Close(), S_OK);

    ComPtr<IKQFolderMonitor> aggregated;
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQFolderMonitor, IID_IClassFactory, factory.put_void()), S_OK);
    // The outer object only has to be non-null here, since the class refuses to be aggregated.
    EXPECT_EQ(
        factory->CreateInstance(reinterpret_cast<IUnknown*>(&m_heard), IID_IKQFolderMonitor, aggregated.put_void()),
        CLASS_E_NOAGGREGATION);
}

TEST_F(FolderMonitorTest, HardTreesAreReportedWithoutHangingOrInventing)
{
    fs::create_directories(m_root / "sub" / "deep");
    WriteText(m_root / "sub" / "deep" / "a.mov", "");
    // A link back up the tree is an entry, never a folder to walk into.
    fs::create_directory_symlink(m_root, m_root / "sub" / "loop");
    OpenAndStart();

    // The target is relative to sub, so it leads back to the root as well. One "added" report is
    // expected for the link and none for anything beyond it.
    fs::create_directory_symlink("..", m_root / "sub" / "loop2");
    // Letters outside ASCII must survive the way from the UTF-8 name on disk to the wide path in
    // the report.
    const std::wstring name = L"caf\u00e9 \u6f22\u5b57.mov";
    WriteText(m_root / platform::ToUtf8(name), "");
    ASSERT_TRUE(m_heard.WaitFor(Said("added", At({name.c_str()}))));
    // Paths past 260 characters are reported whole.
    const std::wstring longFolder(200, L'f');
    // The folder's 200 characters and the file's 124 make 324 before the root and the separators
    // are added.
    const std::wstring longName = std::wstring(120, L'n') + L".mov";
    fs::create_directories(m_root / platform::ToUtf8(longFolder));
    WriteText(m_root / platform::ToUtf8(longFolder) / platform::ToUtf8(longName), "");
    ASSERT_TRUE(m_heard.WaitFor(Said("added", At({longFolder.c_str(), longName.c_str()}))));
    // A watched folder that vanishes: everything in it is reported gone.
    fs::remove_all(m_root / "sub");
    // sub itself can go only when it is empty, so its report is the one to wait for before
    // settling.
    ASSERT_TRUE(m_heard.WaitFor(Said("removed", At({L"sub"}))));
    Settle();
    EXPECT_EQ(Sorted(m_heard.Reports()), Sorted({
                                             Said("added", At({L"sub", L"loop2"})),
                                             Said("added", At({name.c_str()})),
                                             Said("added", At({longFolder.c_str()})),
                                             Said("added", At({longFolder.c_str(), longName.c_str()})),
                                             Said("removed", At({L"sub", L"deep", L"a.mov"})),
                                             Said("removed", At({L"sub", L"deep"})),
                                             Said("removed", At({L"sub", L"loop"})),
                                             Said("removed", At({L"sub", L"loop2"})),
                                             Said("removed", At({L"sub"})),
                                             Said("added", At({L"zz.end"})),
                                         }));

    // The watched folder itself vanishing ends the monitor, which says why.
    m_heard.Clear();
    fs::remove_all(m_root);
    // Unlike a loss of events this error is fatal: the folder is gone, so there is nothing left to
    // rescan.
    ASSERT_TRUE(
        m_heard.WaitFor(SaidError(TRUE, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), L"CKQFolderMonitorLocal::MainLoop")));
    EXPECT_TRUE(WaitForStatus(E_ABORT));
}

TEST_F(FolderMonitorTest, OutOfWatchesTheLocalKindRescansEachInterval)
{
    dovrik::MonitorDriveTests tests = dovrik::PlatformMonitorDriveTests();
    // The root and its three folders need four watches, so a limit of two runs out during the
    // start.
    tests.watchLimit = 2;
    tests.interval = 20;
    dovrik::SetMonitorDriveTests(&tests);
    for (const char* folder : {"a", "b", "c"})
        fs::create_directories(m_root / folder);
    OpenAndStart();
    // Not marked fatal: the monitor says that it now works by rescanning and carries on.
    ASSERT_TRUE(m_heard.WaitFor(SaidError(FALSE, HRESULT_FROM_WIN32(1816),
                                          L"CKQFolderMonitorLocal::MainLoop:watch limit, rescanning every interval")));
    WriteText(m_root / "c" / "late.mov", "");
    // The file in the last folder is found even though there are too few watches for every folder.
    EXPECT_TRUE(m_heard.WaitFor(Said("added", At({L"c", L"late.mov"}))));
    // Still the local kind's S_OK, not the S_FALSE of the remote kind: it rescans at intervals but
    // remains the same monitor.
    EXPECT_EQ(m_monitor->GetStatus(), S_OK);
}

} // namespace
