/*
 * Records content containers in the registry under HKEY_LOCAL_MACHINE and marks or finds the top
 * one. Registration and removal build their key path from the module, while the top-container pair
 * works on the version key's Containers branch, whose subkeys are named by class id text. Finding
 * the top container walks those subkeys until one carries a Top Container value of 1. Nothing is
 * kept in memory between calls.
 */
#include <corbel/content.h>

#include <corbel/registry_keys.h>
#include <platform/registry.h>

#include <cwchar>
#include <string>

namespace {

constexpr UINT kKeyLength = 1024;

std::wstring ClassText(REFCLSID clsid)
{
    // The braced form takes 38 characters plus the terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return text;
}

bool ContainerKey(HINSTANCE module, REFCLSID container, std::wstring& path)
{
    wchar_t key[kKeyLength] = {};
    const std::wstring sub = L"Containers\\" + ClassText(container);
    if (FAILED(KQResourceConstructRegKey(module, sub.c_str(), key, kKeyLength)))
        return false;
    path = key;
    return true;
}

bool TopContainersKey(std::wstring& path)
{
    wchar_t key[kKeyLength] = {};
    if (FAILED(KQConstructVersionRegKey(L"Containers", key, nullptr, kKeyLength)))
        return false;
    path = key;
    return true;
}

LSTATUS WriteText(HKEY key, const wchar_t* name, const std::wstring& value)
{
    // The size is in bytes and counts the terminator: a three-letter value writes (3 + 1) * 2 = 8.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

} // namespace

// Returns S_FALSE when the key path cannot be built or the key cannot be created. SUCCEEDED
// accepts S_FALSE, so a caller that needs the entry written must compare with S_OK.
HRESULT KQRegisterContentContainer(REFCLSID container, const wchar_t* name, const CLSID* settings, HINSTANCE module)
{
    std::wstring path;
    HKEY key = nullptr;
    if (!ContainerKey(module, container, path) ||
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return S_FALSE;
    // A value that cannot be written is reported rather than registered by half.
    LSTATUS status = WriteText(key, L"Container Name", name ? name : L"");
    if (status == ERROR_SUCCESS && settings && *settings != GUID{})
        status = WriteText(key, L"Settings Object", ClassText(*settings));
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT KQUnRegisterContentContainer(REFCLSID container, HINSTANCE module)
{
    std::wstring path;
    if (!ContainerKey(module, container, path))
        return E_FAIL;
    return HRESULT_FROM_WIN32(KQRegDeleteKey(HKEY_LOCAL_MACHINE, path.c_str()));
}

BOOL KQGetTopContentContainer(CLSID* container)
{
    if (!container)
        return FALSE;
    *container = GUID{};
    std::wstring path;
    HKEY parent = nullptr;
    if (!TopContainersKey(path) ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &parent) != ERROR_SUCCESS)
        return FALSE;
    BOOL found = FALSE;
    for (DWORD index = 0; !found; ++index) {
        wchar_t child[513] = {};
        // RegEnumKeyExW overwrites this with the length of the name it found, so it is set back on
        // each pass; a leftover short length would make a longer name fail and end the search.
        DWORD length = 513;
        if (RegEnumKeyExW(parent, index, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        DWORD type = 0, value = 0, size = sizeof value;
        if (RegGetValueW(parent, child, L"Top Container", RRF_RT_REG_DWORD, &type, &value, &size) == ERROR_SUCCESS &&
            value == 1 && SUCCEEDED(CLSIDFromString(child, container)))
            found = TRUE;
    }
    RegCloseKey(parent);
    return found;
}

HRESULT KQSetTopContentContainer(REFCLSID container)
{
    std::wstring path;
    if (!TopContainersKey(path))
        return S_FALSE;
    path += L"\\" + ClassText(container);
    HKEY key = nullptr;
    // Opens without creating, so a container with no key yet gives S_FALSE and nothing is written.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return S_FALSE;
    const DWORD one = 1;
    const LSTATUS status =
        RegSetValueExW(key, L"Top Container", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    return HRESULT_FROM_WIN32(status);
}
