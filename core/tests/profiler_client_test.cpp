/*
 * Checks how a module's profiler table is switched on by environment variables, bound to a library
 * and torn down again. The binding tests load a counting library themselves, let a
 * CKQProfilerFunctions table bind the same library, call through the table's function pointers and
 * read the counters back by name. The environment must be set before a table is constructed, and
 * the tables live in inner scopes where the effect of unloading is examined. The last test uses
 * the real profiler library instead and parses the text report it writes.
 */
#include <corbel/profiler_client.h>

#include <platform/module.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kStandIn = "libcorbel_test_profiler.so";

// Sets (or with null, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is copied into a string before the variable is changed, since setenv and
        // unsetenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // A variable that was unset before is unset again, not left as an empty string; several scopes
    // on different names can therefore nest in any order.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Holds its own handle on the counting library for the whole test. The counters live inside that
// library, so this handle keeps them readable after a table has dropped its own.
class ProfilerBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded by full path, so the fixture does not depend on the library search that the tests
        // examine.
        standIn_ = LoadLibraryW((platform::FromUtf8(TOVALINE_BIN_DIR) + L"/" + platform::FromUtf8(kStandIn)).c_str());
        ASSERT_NE(standIn_, nullptr) << platform::LastLoadError();
        // The counter lookup gives -1 for an unknown name, so a misspelt name cannot pass for a
        // count of 0.
        calls_ = platform::ProcAs<int (*)(const char*)>(standIn_, "test_profiler_calls");
        reset_ = platform::ProcAs<void (*)()>(standIn_, "test_profiler_reset");
        ASSERT_TRUE(calls_ && reset_);
        // The counters are globals of the library and would carry over from an earlier test if it
        // stayed loaded.
        reset_();
    }
    void TearDown() override { FreeLibrary(standIn_); }

    // A table bound as a module of this test program would bind it.
    static CKQProfilerFunctions bindHere(const char* variable, const char* library = kStandIn)
    {
        // The address of this function lies in the test program and so tells the table which
        // module it is bound for.
        return CKQProfilerFunctions(variable, reinterpret_cast<const void*>(&bindHere), library);
    }

    HMODULE standIn_ = nullptr;
    int (*calls_)(const char*) = nullptr;
    void (*reset_)() = nullptr;
};

TEST(ProfilerSwitches, Table)
{
    struct Case {
        const char* quill;
        const char* own;
        bool moduleHasVariable;
        bool enabled;
    };
    // Columns are the common variable, the module's own variable, whether the module names one,
    // and the expected answer. "ALL" switches on a module that has a variable unless that variable
    // says "no", but leaves off one without a variable. "YES" works the other way: a module with a
    // variable also needs its own "yes", while one without is switched on. "NO" wins over the
    // module's "YES".
    const Case cases[] = {
        {nullptr, nullptr, true, false},
        {"ALL", nullptr, true, true},
        {"all", "yes", true, true},
        {"ALL", "no", true, false},
        {"ALL", nullptr, false, false},
        {"yes", nullptr, true, false},
        {"YES", "Yes", true, true},
        {"YES", nullptr, false, true},
        {"NO", "YES", true, false},
    };
    for (const auto& c : cases) {
        ScopedEnv quill("QUILL_ENABLE_PROFILING", c.quill);
        ScopedEnv own("TOVALINE_TEST_ENABLE_PROFILING", c.own);
        // A null name stands for a module without a variable of its own; the own variable may
        // still be set in the environment but is not consulted.
        EXPECT_EQ(CKQProfilerFunctions::IsProfilingEnabled(c.moduleHasVariable ? "TOVALINE_TEST_ENABLE_PROFILING"
                                                                                : nullptr),
                  c.enabled)
            << (c.quill ? c.quill : "-") << " " << (c.own ? c.own : "-") << " " << c.moduleHasVariable;
    }
}

TEST_F(ProfilerBinding, WithoutProfilingNothingReachesTheLibrary)
{
    ScopedEnv quill("QUILL_ENABLE_PROFILING", nullptr);
    {
        auto table = bindHere("TOVALINE_TEST_ENABLE_PROFILING");
        EXPECT_FALSE(table.IsLibraryLoaded());
        // The unbound table answers that the bias is known, so CalibrateBias has nothing to
        // measure.
        EXPECT_TRUE(table.m_pfnIsBiasKnown());
        table.CalibrateBias();
        // The pointers stay callable without a library, so callers need no null check before each
        // call.
        table.m_pfnCreateNewNode("x");
        table.m_pfnOfficialCreateNewNode("y");
    }
    for (const char* fn : {"LockProfiler", "CreateNewNode", "CloseCurrentNode", "IsBiasKnown", "DumpResults"})
        EXPECT_EQ(calls_(fn), 0) << fn;
}

TEST_F(ProfilerBinding, EnabledBindsEverythingAndCalibrates)
{
    ScopedEnv quill("QUILL_ENABLE_PROFILING", "ALL");
    ScopedEnv own("TOVALINE_TEST_ENABLE_PROFILING", nullptr);
    // Cleared explicitly, because a value inherited from the environment would leave the general
    // node functions unbound and the counts below at 0.
    ScopedEnv official("QUILL_PROFILING_OFFICIAL_ONLY", nullptr);
    {
        auto table = bindHere("TOVALINE_TEST_ENABLE_PROFILING");
        ASSERT_TRUE(table.IsLibraryLoaded());
        table.CalibrateBias();
        EXPECT_EQ(calls_("LockProfiler"), 1);
        EXPECT_EQ(calls_("UnlockProfiler"), 1);
        // Calibration opens and closes 21 nodes, one more than the count of 20 it hands to
        // SetBiasApproximationFrom.
        EXPECT_EQ(calls_("CreateNewNode"), 21);
        EXPECT_EQ(calls_("CloseCurrentNode"), 21);
        EXPECT_EQ(calls_("SetBiasApproximationFrom"), 1);
        EXPECT_EQ(calls_("LastBiasCount"), 20);
        table.m_pfnCreateNewNodeEx("n", L"t", 1);
        table.m_pfnSetRenderingState(2);
        EXPECT_EQ(calls_("CreateNewNodeEx"), 1);
        EXPECT_EQ(calls_("SetRenderingState"), 1);
        // Nothing is dumped while the table is alive; the dump comes when it leaves this scope.
        EXPECT_EQ(calls_("DumpResults"), 0);
    }
    // Unloading writes the results once.
    EXPECT_EQ(calls_("DumpResults"), 1);
}

TEST_F(ProfilerBinding, OfficialOnlyLeavesTheGeneralPointsEmpty)
{
    ScopedEnv quill("QUILL_ENABLE_PROFILING", "ALL");
    ScopedEnv official("QUILL_PROFILING_OFFICIAL_ONLY", "yes");
    auto table = bindHere("TOVALINE_TEST_ENABLE_PROFILING");
    ASSERT_TRUE(table.IsLibraryLoaded());
    table.CalibrateBias();
    // Locking and the bias functions reach the library; the calibration's nodes do not.
    EXPECT_EQ(calls_("IsBiasKnown"), 1);
    EXPECT_EQ(calls_("LockProfiler"), 1);
    EXPECT_EQ(calls_("SetBiasApproximationFrom"), 1);
    EXPECT_EQ(calls_("CreateNewNode"), 0);
    // The official pointers lead to the same library functions, so the count of CreateNewNode goes
    // from 0 to 1 by this call alone.
    table.m_pfnOfficialCreateNewNode("official");
    table.m_pfnOfficialCloseCurrentNode();
    EXPECT_EQ(calls_("CreateNewNode"), 1);
    EXPECT_EQ(calls_("CloseCurrentNode"), 1);
}

TEST_F(ProfilerBinding, TheCurrentFolderIsNeverSearched)
{
    // A profiler library in the current folder only is not loaded.
    char tmpl[] = "/tmp/corbel_profiler_XXXXXX";
    // mkdtemp writes the final name into the array, which is why the template is a writable local
    // and not a string literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    // The copy is a loadable library under a name that the binary folder does not hold, so a
    // failure to load comes from where it lies and not from its content.
    fs::copy_file(std::string(TOVALINE_BIN_DIR) + "/" + kStandIn, folder + "/libplanted_profiler.so");
    const auto previous = fs::current_path();
    fs::current_path(folder);
    {
        ScopedEnv quill("QUILL_ENABLE_PROFILING", "ALL");
        auto table = bindHere("TOVALINE_TEST_ENABLE_PROFILING", "libplanted_profiler.so");
        EXPECT_FALSE(table.IsLibraryLoaded());
    }
    // The old folder is restored before the temporary one is removed, so the process is not left
    // in a deleted folder.
    fs::current_path(previous);
    fs::remove_all(folder);
}

TEST(CorbelProfiler, UnprofiledByDefault)
{
    // The test program inherits the caller's environment, where profiling may be on on purpose;
    // the expectations below hold only when it is off.
    if (CKQProfilerFunctions::IsProfilingEnabled("CORBEL_ENABLE_PROFILING"))
        GTEST_SKIP() << "profiling is switched on in this environment";
    EXPECT_FALSE(KQGetCorbelProfiler().IsLibraryLoaded());
    EXPECT_TRUE(KQGetCorbelProfiler().m_pfnIsBiasKnown());
}

// The real profiler library, as a module switched on for profiling loads it.
TEST(ProfilerLibrary, ThreadsCalibrateAndDumpIntoTheTextReport)
{
    char tmpl[] = "/tmp/corbel_pombrey_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    ScopedEnv quill("QUILL_ENABLE_PROFILING", "YES");
    ScopedEnv own("TOVALINE_TEST_ENABLE_PROFILING", "yes");
    ScopedEnv official("QUILL_PROFILING_OFFICIAL_ONLY", nullptr);
    // Declared outside the inner block, so the report folder is still set when the table is
    // destroyed and the library unloaded.
    ScopedEnv reports("QUILL_PROFILING_REPORT_FOLDER", folder.c_str());
    {
        // No library name is passed, so the table takes its default one. Any address inside the
        // module that holds CKQProfilerFunctions serves as the module address.
        CKQProfilerFunctions table("TOVALINE_TEST_ENABLE_PROFILING",
                                   reinterpret_cast<const void*>(&CKQProfilerFunctions::IsProfilingEnabled));
        ASSERT_TRUE(table.IsLibraryLoaded());
        // dladdr names the library that holds each address, which shows that none of these
        // pointers was left on a placeholder function.
        const void* bound[] = {reinterpret_cast<const void*>(table.m_pfnLockProfiler),
                               reinterpret_cast<const void*>(table.m_pfnUnlockProfiler),
                               reinterpret_cast<const void*>(table.m_pfnDumpResults),
                               reinterpret_cast<const void*>(table.m_pfnIsBiasKnown),
                               reinterpret_cast<const void*>(table.m_pfnSetBiasApproximationFrom),
                               reinterpret_cast<const void*>(table.m_pfnCreateNewNode),
                               reinterpret_cast<const void*>(table.m_pfnCloseCurrentNode),
                               reinterpret_cast<const void*>(table.m_pfnCreateNewNodeEx),
                               reinterpret_cast<const void*>(table.m_pfnSetRenderingState)};
        for (const void* fn : bound) {
            Dl_info info{};
            ASSERT_NE(dladdr(fn, &info), 0);
            EXPECT_NE(std::strstr(info.dli_fname, "libPombrey.so"), nullptr) << info.dli_fname;
        }
        EXPECT_FALSE(table.m_pfnIsBiasKnown());

        // Each worker opens an outer node, an inner one inside it, and closes both, inner first.
        // With the thread's root that makes the 3 blocks expected in each report.
        auto work = [&table](const char* outer) {
            table.m_pfnCreateNewNode(outer);
            table.m_pfnCreateNewNodeEx("Inner", L"Inner step", 0);
            table.m_pfnCloseCurrentNode();
            table.m_pfnCloseCurrentNode();
        };
        // Calibration reads the profile with the lowest thread identifier, so it
        // runs while this thread's profile is the only one: the workers' identifiers
        // may come out lower or higher than this thread's.
        table.CalibrateBias();
        EXPECT_TRUE(table.m_pfnIsBiasKnown());
        std::thread first(work, "Outer A");
        std::thread second(work, "Outer B");
        // Both workers must have finished before the dump, so that their nodes are closed and
        // complete.
        first.join();
        second.join();
        table.m_pfnDumpResults(1, 0);
        // Dumping also discards the calibration; a new measurement would need CalibrateBias again.
        EXPECT_FALSE(table.m_pfnIsBiasKnown());
    }
    // Read only after the block above has ended and the table is gone.
    std::ifstream in(folder + "/result.txt");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string report = text.str();
    auto count = [&report](const std::string& part) {
        std::size_t n = 0;
        // The search resumes one character after the last hit, so overlapping matches would count
        // too.
        for (auto at = report.find(part); at != std::string::npos; at = report.find(part, at + 1))
            ++n;
        return n;
    };
    // One report per working thread; the calibrating thread kept only its root.
    EXPECT_EQ(count("*** @@MergedResults=\n"), 2u) << report;
    for (const char* header :
         {"\n***************************\n*** @@ProfilingDate=", "\n*** @@ProfilingStartTime=",
          "\n*** @@ProfilingEndTime=", "\n*** @@ProfilingRange=[origin(", "\n*** @@CounterFrequency=(0;1000000000)\n",
          "\n*** @@ThreadId=", "\n*** @@FinestMeasurement=", "\n*** @@OutsideBias=", "\n*** @@InsideBias=",
          "\n*** @@TotalNumberOfBlocks=3\n", "\n*** @@TotalProfilerOverhead="})
        EXPECT_EQ(count(header), 2u) << header;
    // The root and the inner step occur in both workers' reports and count 2; each outer name
    // belongs to one thread and counts 1.
    EXPECT_EQ(count(": @@Name=PROFILER: ALL @@Count=1 @@Duration="), 2u);
    EXPECT_EQ(count(":  @@Name=Outer A @@Count=1 @@Duration="), 1u);
    EXPECT_EQ(count(":  @@Name=Outer B @@Count=1 @@Duration="), 1u);
    EXPECT_EQ(count(":   @@Name=Inner step @@Count=1 @@Duration="), 2u);
    EXPECT_EQ(count("PROFILER: NOTHINGNESS"), 0u);
    fs::remove_all(folder);
}

} // namespace
