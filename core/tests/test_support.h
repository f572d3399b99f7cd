// Shared fixture of corbel's tests: a registry database of the test's own and
// the coexistence record of an installation in the build's program folder.
#pragma once

#include <corbel/registry_keys.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corbel_test {

// The folder of the built libraries and programs, and its bar form.
std::wstring BinFolder();
std::wstring BinBar();

// Writes a REG_SZ value, creating the key under `root`.
void SetString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value);
void SetDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD value);
bool KeyExists(HKEY root, const std::wstring& key);
bool ValueExists(HKEY root, const std::wstring& key, const wchar_t* name);
std::wstring GetString(HKEY root, const std::wstring& key, const wchar_t* name);

// Writes a coexistence record named by `recordBar` under `root`.
void WriteCoexistence(HKEY root, const std::wstring& recordBar, const std::wstring& appName,
                      const std::wstring& appVersion, const std::wstring& appBar, const std::wstring& familyBar);

// corbel reads the installation's record and sets up the family's environment
// once, when it loads: a case that depends on that runs in a fresh run of the
// test program, over `registry` (which need not exist) and without the family's
// variables of the environment the tests were started in, with `variables` set.
// The child runs the test named `test` ("Suite.Name"); its exit status is
// returned, 0 when it passed, -1 when it did not run or end.
int RunInFreshProcess(const std::string& test, const std::filesystem::path& registry,
                      const std::vector<std::pair<const char*, std::string>>& variables = {});
// The same for the running test.
int RunThisTestInFreshProcess(const std::filesystem::path& registry);
// Whether this process is the one RunInFreshProcess started for `test`.
bool RunningInFreshProcess(const std::string& test);
bool RunningThisTestInFreshProcess();

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The record of the build folder: application "Vorn® KQ" 10.5, family in the same folder.
    void WriteInstallRecord();

    std::filesystem::path m_folder;
};

} // namespace corbel_test
