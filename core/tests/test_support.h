// Shared fixture of corbel's tests: a registry database of the test's own and
// the coexistence record of an installation in the build's program folder.
#pragma once

#include <corbel/registry_keys.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The record of the build folder: application "Vorn® KQ" 10.5, family in the same folder.
    void WriteInstallRecord();

    std::filesystem::path m_folder;
};

} // namespace corbel_test
