#include "plugin_folders.h"

#include <corbel/registry_keys.h>

#include <platform/registry.h>

#include <string_view>

namespace dovrik {

namespace {

LSTATUS WriteExpandable(HKEY key, const wchar_t* name, std::wstring_view text)
{
    return KqRegConditionalSetValue(key, name, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.data()),
                                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

} // namespace

HRESULT RegisterQVTPlugInFolders()
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPlugInFoldersKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    HRESULT hr = S_OK;
    DWORD type = 0;
    if (RegQueryValueExW(key, L"QVT2Directory", nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS || type != REG_SZ) {
        if (WriteExpandable(key, L"QVT2Directory", L"%ProgramFiles%\\Vorn\\QVT2_Plug-Ins") != ERROR_SUCCESS)
            hr = E_FAIL;
    }
    // This process is never a 32-bit one on a 64-bit system.
    if (SUCCEEDED(hr) &&
        WriteExpandable(key, L"QVT2SystemDirectory", L"%SystemRoot%\\system32\\Vorn\\QVT2_Plug-Ins") != ERROR_SUCCESS)
        hr = E_FAIL;
    RegCloseKey(key);
    return hr;
}

} // namespace dovrik
