// Reports as files: the text report and the CSV file of the minute in the
// report folder, a folder that cannot be written, and many threads profiling
// while one dumps.
#include "fake_host.h"
#include "profiler.h"

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>

using pombrey::CProfiler;
using pombrey_test::FakeHost;

namespace {

// Reads the file whole, in binary so that line ends arrive as they were written. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes one character past each match, so overlapping matches count too: "aa" in
// "aaa" gives 2.
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class ReportFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name goes into the folder's name, so a folder can be traced to the
        // test that made it.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = tovaline_test::MakeTempFolder(std::string("pombrey_") + info->name());
        Point(folder / "reports");
        // The fake host is given the real one for its file work, so the tests can read actual
        // files back. `system` is declared before `host` and so is destroyed after it.
        host.files = &system;
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so the variable must not outlast the test
        // and lead a later one to a folder already removed.
        unsetenv("QUILL_PROFILING_REPORT_FOLDER");
        std::filesystem::remove_all(folder);
    }
    static void Point(const std::filesystem::path& reports)
    {
        // The last argument lets a second call replace the value, which a test relies on when it
        // points elsewhere after SetUp.
        setenv("QUILL_PROFILING_REPORT_FOLDER", reports.c_str(), 1);
    }

    std::filesystem::path folder;
    pombrey::CSystemHost system;
    FakeHost host;
};

TEST_F(ReportFiles, TwoThreadsInOneMinuteKeepAllTheirRows)
{
    host.switches["QUILL_PROFILING_EXCEL_FILE_ENABLED"] = "YES";
    {
        // The inner block ends the profiler's life before either file is read.
        CProfiler profiler(host);
        for (std::uint32_t thread : {100u, 200u}) {
            host.thread = thread;
            profiler.CreateNewNodeEx("Work", nullptr, 0);
            host.now += 5;
            profiler.CloseCurrentNode();
        }
        // The clock moves only where the test moves it. It now stands 15 past the profiler's start
        // and 10 past thread 200's first node, which gives the two root totals below; each Work
        // row keeps its own 5.
        host.now += 5;
        profiler.DumpResults(0, 0);
    }
    const std::string text = ReadFile(folder / "reports" / "result.txt");
    EXPECT_EQ(Count(text, "*** @@MergedResults="), 2u);
    EXPECT_EQ(Count(text, "*** @@ThreadId=100\n"), 1u);
    EXPECT_EQ(Count(text, "*** @@ThreadId=200\n"), 1u);
    const std::string csv = ReadFile(folder / "reports" / "result20110126_21h15.csv");
    // Thread 100 began with the profiler, thread 200 at its first node.
    EXPECT_EQ(csv, "1,PROFILER: ALL,15,\n2,Work,5,\n"
                   "1,PROFILER: ALL,10,\n2,Work,5,\n");
}

// The report is appended to in place, so only a file of this user's own takes it: a
// link, a hard link to another file or a pipe laid under its name is told and left as
// it is, and the append never waits on the pipe.
TEST_F(ReportFiles, ALinkOrPipeUnderTheReportsNameIsToldAndNeverWrittenThrough)
{
    const std::filesystem::path reports = folder / "reports";
    // The folder must exist beforehand, as the entries are laid in it before any report is
    // written.
    std::filesystem::create_directories(reports);
    const std::filesystem::path sentinel = folder / "sentinel";
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // anything links to it.
    std::ofstream(sentinel) << "the user's own";
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> lay;
    } cases[] = {
        {"a link", [&](const std::filesystem::path& p) { std::filesystem::create_symlink(sentinel, p); }},
        {"a hard link", [&](const std::filesystem::path& p) { std::filesystem::create_hard_link(sentinel, p); }},
        {"a pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This removes the name left by the round before, not the sentinel behind it. On the first
        // round there is nothing to remove, and that is no error.
        std::filesystem::remove(reports / "result.txt");
        // An ASSERT inside a lambda leaves only the lambda, so this wrapper is what stops the test
        // when the pipe cannot be made.
        ASSERT_NO_FATAL_FAILURE(c.lay(reports / "result.txt"));
        // Each case expects its own message, while the next test expects one host to tell only
        // once over two dumps, hence a new host per round.
        pombrey::CSystemHost own;
        testing::internal::CaptureStderr();
        own.WriteTextReport("a report\n");
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Count(told, "Pombrey: the profiling report cannot be written to " + (reports / "result.txt").string() +
                                  ": it is"),
                  1u)
            << told;
        // Both kinds of link lead to the sentinel, so a write through either would change this
        // text. For the pipe the proof is that the call came back at all: a plain blocking open
        // for writing waits until a reader comes.
        EXPECT_EQ(ReadFile(sentinel), "the user's own");
    }
}

TEST_F(ReportFiles, AnUnwritableFolderIsToldOnceAndTheProfileStillResets)
{
    // No folder can be made beneath a plain file, whoever runs the test; permission bits alone
    // would not hold back a superuser.
    std::ofstream(folder / "plain") << "a file, not a folder";
    Point(folder / "plain" / "reports");
    CProfiler profiler(host);
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        profiler.CreateNewNodeEx("Work", nullptr, 0);
        host.now += 5;
        profiler.CloseCurrentNode();
        profiler.DumpResults(0, 0);
        // A profile holding Work has two rows, the root's and its own, as the CSV test shows. One
        // row after the dump means Work was cleared although the report could not be written.
        EXPECT_EQ(profiler.FindProfile(100)->Results().size(), 1u);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(told, "Pombrey: the profiling report cannot be written"), 1u) << told;
    // Both dumps still reached the host; only the message is held to one.
    EXPECT_EQ(host.reports.size(), 2u);
}

// The real counter and thread identifiers; reports are only counted.
class ThreadedHost final : public pombrey::CProfilerHost {
public:
    pombrey::Ticks ReadCounter() override { return system.ReadCounter(); }
    std::uint64_t CounterFrequency() override { return system.CounterFrequency(); }
    std::uint32_t CurrentThreadId() override { return system.CurrentThreadId(); }
    std::int64_t CalendarNow() override { return system.CalendarNow(); }
    bool LocalTime(std::int64_t when, std::tm& out) override { return system.LocalTime(when, out); }
    bool IsSwitchOn(const char*) override { return false; }
    void WriteTextReport(const std::string& report) override
    {
        ++reports;
        rows += Count(report, "@@Name=Step");
    }
    void WriteCsvRows(const std::string&, const std::string&) override {}

    pombrey::CSystemHost system;
    // Reports arrive on whichever thread dumps, here the dumper and later the main thread, so the
    // counts are atomic.
    std::atomic<int> reports{0};
    std::atomic<std::size_t> rows{0};
};

TEST(ProfilerThreads, EightThreadsProfileWhileOneDumps)
{
    ThreadedHost host;
    CProfiler profiler(host);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    static const char* const names[] = {"Step A", "Step B", "Step C"};
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            // Every pass opens two nested nodes and closes both, so a worker ends with none open.
            // That is 4,000 nodes a worker and 32,000 in all, with the inner node's last argument
            // 0 for even workers and 1 for odd ones.
            for (int i = 0; i < 2000; ++i) {
                profiler.CreateNewNodeEx(names[i % 3], nullptr, 0);
                profiler.CreateNewNodeEx(nullptr, L"Step pooled", w % 2);
                profiler.CloseCurrentNode();
                profiler.CloseCurrentNode();
            }
        });
    std::thread dumper([&] {
        while (!stop) {
            profiler.DumpResults(0, 0);
            profiler.SetRenderingState(0);
        }
    });
    // The workers are joined before `stop` is set, so dumping goes on for as long as any of them
    // profiles. The dumper is joined next, leaving the last dump to run alone.
    for (auto& t : workers)
        t.join();
    stop = true;
    dumper.join();
    // With 1 as first argument the dump is expected to leave no profile and no pool entry. With 0,
    // as in the tests above, the thread's profile can still be found afterwards.
    profiler.DumpResults(1, 0);
    EXPECT_EQ(profiler.ProfileCount(), 0u);
    // Only a lower bound can be checked, since the number of dumps made during the run depends on
    // scheduling.
    EXPECT_GE(host.reports.load(), 8);
    EXPECT_EQ(profiler.Pool().CountEntries(), 0u);
}

} // namespace
