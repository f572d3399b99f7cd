// Shared fixture of the registration tests: a module of the family (the test
// parser module, which carries the family's version block) with a string table
// of names and labels, installed in the build folder, which the family's path
// variable names.
#pragma once

#include "test_support.h"

#include <corbel/registry_keys.h>

#include <platform/env.h>
#include <platform/module.h>
#include <platform/resource.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace corbel_test {

class ModuleRegistrationTest : public RegistryTest {
protected:
    static constexpr UINT kNameId = 100;
    static constexpr UINT kLabelId = 101;
    static constexpr UINT kCategoryId = 102;

    void SetUp() override
    {
        RegistryTest::SetUp();
        WriteInstallRecord();
        m_module = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libcorbel_test_parser.so").c_str());
        ASSERT_NE(m_module, nullptr);
        static const platform::StringResource kTable[] = {
            {kNameId, L"Colour Wheel"}, {kLabelId, L"Audio"}, {kCategoryId, L"Tools"}};
        platform::RegisterStringTable(m_module, kTable, 3);
        m_savedPath = platform::GetEnv(L"BRAMELPATH");
        SetEnvironmentVariableW(L"BRAMELPATH", BinFolder().c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"BRAMELPATH", m_savedPath ? m_savedPath->c_str() : nullptr);
        platform::UnregisterStringTable(m_module);
        FreeLibrary(m_module);
        RegistryTest::TearDown();
    }

    // The module's key of a category (HKEY_LOCAL_MACHINE).
    std::wstring ModuleKey(const wchar_t* category) const
    {
        wchar_t key[1024] = {};
        EXPECT_EQ(KQResourceConstructRegKey(m_module, category, key, 1024), S_OK);
        return key;
    }

    // Points the registry at a database that cannot be opened, so that every
    // key creation and write fails.
    void BreakRegistry()
    {
        const auto blocker = m_folder / "blocker";
        std::FILE* f = std::fopen(blocker.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        platform::SetRegistryPath(platform::FromUtf8((blocker / "registry.db").string()));
    }

    HINSTANCE m_module = nullptr;
    std::optional<std::wstring> m_savedPath;
};

// A value's type and its text as stored (not expanded); REG_NONE when missing.
inline DWORD RawValue(HKEY root, const std::wstring& key, const wchar_t* name, std::wstring* text = nullptr)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return REG_NONE;
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = REG_NONE;
    if (RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        type = REG_NONE;
    RegCloseKey(handle);
    if (text)
        *text = buffer;
    return type;
}

inline DWORD GetDword(HKEY root, const std::wstring& key, const wchar_t* name)
{
    DWORD value = 0xDEADBEEF;
    DWORD size = sizeof value;
    RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

} // namespace corbel_test
