#include <corbel/profiler_client.h>

#include <platform/module.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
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
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class ProfilerBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        standIn_ = LoadLibraryW((platform::FromUtf8(TOVALINE_BIN_DIR) + L"/" + platform::FromUtf8(kStandIn)).c_str());
        ASSERT_NE(standIn_, nullptr) << platform::LastLoadError();
        calls_ = platform::ProcAs<int (*)(const char*)>(standIn_, "test_profiler_calls");
        reset_ = platform::ProcAs<void (*)()>(standIn_, "test_profiler_reset");
        ASSERT_TRUE(calls_ && reset_);
        reset_();
    }
    void TearDown() override { FreeLibrary(standIn_); }

    // A table bound as a module of this test program would bind it.
    static CKQProfilerFunctions bindHere(const char* variable, const char* library = kStandIn)
    {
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
        EXPECT_TRUE(table.m_pfnIsBiasKnown());
        table.CalibrateBias();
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
    ScopedEnv official("QUILL_PROFILING_OFFICIAL_ONLY", nullptr);
    {
        auto table = bindHere("TOVALINE_TEST_ENABLE_PROFILING");
        ASSERT_TRUE(table.IsLibraryLoaded());
        table.CalibrateBias();
        EXPECT_EQ(calls_("LockProfiler"), 1);
        EXPECT_EQ(calls_("UnlockProfiler"), 1);
        EXPECT_EQ(calls_("CreateNewNode"), 21);
        EXPECT_EQ(calls_("CloseCurrentNode"), 21);
        EXPECT_EQ(calls_("SetBiasApproximationFrom"), 1);
        EXPECT_EQ(calls_("LastBiasCount"), 20);
        table.m_pfnCreateNewNodeEx("n", "t", 1);
        table.m_pfnSetRenderingState(2);
        EXPECT_EQ(calls_("CreateNewNodeEx"), 1);
        EXPECT_EQ(calls_("SetRenderingState"), 1);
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
    table.m_pfnOfficialCreateNewNode("official");
    table.m_pfnOfficialCloseCurrentNode();
    EXPECT_EQ(calls_("CreateNewNode"), 1);
    EXPECT_EQ(calls_("CloseCurrentNode"), 1);
}

TEST_F(ProfilerBinding, TheCurrentFolderIsNeverSearched)
{
    // A profiler library in the current folder only is not loaded.
    char tmpl[] = "/tmp/corbel_profiler_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    fs::copy_file(std::string(TOVALINE_BIN_DIR) + "/" + kStandIn, folder + "/libplanted_profiler.so");
    const auto previous = fs::current_path();
    fs::current_path(folder);
    {
        ScopedEnv quill("QUILL_ENABLE_PROFILING", "ALL");
        auto table = bindHere("TOVALINE_TEST_ENABLE_PROFILING", "libplanted_profiler.so");
        EXPECT_FALSE(table.IsLibraryLoaded());
    }
    fs::current_path(previous);
    fs::remove_all(folder);
}

TEST(CorbelProfiler, UnprofiledByDefault)
{
    if (CKQProfilerFunctions::IsProfilingEnabled("CORBEL_ENABLE_PROFILING"))
        GTEST_SKIP() << "profiling is switched on in this environment";
    EXPECT_FALSE(KQGetCorbelProfiler().IsLibraryLoaded());
    EXPECT_TRUE(KQGetCorbelProfiler().m_pfnIsBiasKnown());
}

} // namespace
