// Values written into a test's own registry database, and the installation
// record of the build's program folder that the family's modules look up to
// find their version keys and servers.
#pragma once

#include <corbel/registry_keys.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tovaline_test {

inline void SetRegistryString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

// The build folder's "bar" form, as the installation record names it.
inline std::wstring BuildFolderBar()
{
    return corbel::BarForm(platform::FromUtf8(TOVALINE_BIN_DIR) + L"/file");
}

// The installation of the build folder: application and family in one folder,
// found through BRAMELPATH.
inline void InstallBuildRecord()
{
    setenv("BRAMELPATH", TOVALINE_BIN_DIR, 1);
    const std::wstring bar = BuildFolderBar();
    const std::wstring record = std::wstring(kKQCoexistenceKey) + L"\\" + bar;
    SetRegistryString(HKEY_LOCAL_MACHINE, record, L"AppName", kKQApplicationProduct);
    SetRegistryString(HKEY_LOCAL_MACHINE, record, L"AppDllPath", bar);
    SetRegistryString(HKEY_LOCAL_MACHINE, record, L"AppVersion", L"10.5");
    SetRegistryString(HKEY_LOCAL_MACHINE, record, L"DllPathEnvVar", L"BRAMELPATH");
    SetRegistryString(HKEY_LOCAL_MACHINE, record, L"BramelPath", bar);
    SetRegistryString(HKEY_LOCAL_MACHINE, record, L"BramelVersion", L"10.5");
}

} // namespace tovaline_test
