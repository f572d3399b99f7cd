#include "test_support.h"

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace corbel_test {

std::wstring BinFolder()
{
    return platform::FromUtf8(TOVALINE_BIN_DIR);
}
std::wstring BinBar()
{
    return tovaline_test::BuildFolderBar();
}

void SetString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    tovaline_test::SetRegistryString(root, key, name, value);
}

void SetDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD value)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

bool KeyExists(HKEY root, const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

bool ValueExists(HKEY root, const std::wstring& key, const wchar_t* name)
{
    return RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::wstring GetString(HKEY root, const std::wstring& key, const wchar_t* name)
{
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

void WriteCoexistence(HKEY root, const std::wstring& recordBar, const std::wstring& appName,
                      const std::wstring& appVersion, const std::wstring& appBar, const std::wstring& familyBar)
{
    std::wstring key = std::wstring(kKQCoexistenceKey) + L"\\" + recordBar;
    SetString(root, key, L"AppName", appName);
    SetString(root, key, L"AppDllPath", appBar);
    SetString(root, key, L"AppVersion", appVersion);
    SetString(root, key, L"DllPathEnvVar", L"BRAMELPATH");
    SetString(root, key, L"BramelPath", familyBar);
    SetString(root, key, L"BramelVersion", L"10.5");
}

namespace {

constexpr const char* kFreshCaseVariable = "TOVALINE_TEST_FRESH_CASE";

std::string ThisTest()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

} // namespace

int RunInFreshProcess(const std::string& test, const std::filesystem::path& registry,
                      const std::vector<std::pair<const char*, std::string>>& variables)
{
    const std::string filter = "--gtest_filter=" + test;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The child runs the one case whatever shard of the program its parent runs, and
        // leaves the parent's results file to the parent.
        for (const char* name : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
            unsetenv(name);
        setenv("TOVALINE_REGISTRY", registry.c_str(), 1);
        setenv(kFreshCaseVariable, test.c_str(), 1);
        // What corbel's load sets from a record of the caller's registry.
        unsetenv("BRAMELPATH");
        unsetenv("CLASSPATH");
        for (const auto& [name, value] : variables)
            setenv(name, value.c_str(), 1);
        execl("/proc/self/exe", "corbel_tests", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int RunThisTestInFreshProcess(const std::filesystem::path& registry)
{
    return RunInFreshProcess(ThisTest(), registry);
}

bool RunningInFreshProcess(const std::string& test)
{
    const char* running = std::getenv(kFreshCaseVariable);
    return running && test == running;
}

bool RunningThisTestInFreshProcess()
{
    return RunningInFreshProcess(ThisTest());
}

void RegistryTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_folder = tovaline_test::MakeTempFolder("corbel_" + std::string(info->test_suite_name()) + "_" + info->name());
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
    platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
}

void RegistryTest::TearDown()
{
    std::filesystem::remove_all(m_folder);
}

void RegistryTest::WriteInstallRecord()
{
    WriteCoexistence(HKEY_LOCAL_MACHINE, BinBar(), kKQApplicationProduct, L"10.5", BinBar(), BinBar());
}

} // namespace corbel_test
