#include <corbel/registry_keys.h>

#include "registry/reg_text.h"

#include <cwchar>

using corbel::RegKeyHolder;

namespace {

LSTATUS openOrCreate(const wchar_t* key, HKEY* handle)
{
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           handle, nullptr);
}

// True when the key exists and holds neither subkeys nor values.
bool isEmptyKey(HKEY parent, const std::wstring& name)
{
    RegKeyHolder key;
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    DWORD subKeys = 0;
    DWORD values = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return subKeys == 0 && values == 0;
}

} // namespace

LSTATUS KQRegOpenKeyEx(const wchar_t* key, REGSAM access, HKEY* handle)
{
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, access, handle);
}

LSTATUS KQRegGetStringValue(const wchar_t* key, const wchar_t* name, UINT size, wchar_t* buffer)
{
    if (!buffer || size == 0)
        return ERROR_INVALID_PARAMETER;
    std::wmemset(buffer, L'\0', size);
    RegKeyHolder handle;
    LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, handle.put());
    if (rc == ERROR_SUCCESS) {
        DWORD bytes = size * sizeof(wchar_t);
        DWORD type = 0;
        rc = RegQueryValueExW(handle.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    }
    buffer[size - 1] = L'\0';
    return rc;
}

LSTATUS KQRegDeleteValueEx(const wchar_t* key, const wchar_t* name, BOOL tidy)
{
    LSTATUS rc;
    {
        RegKeyHolder handle;
        rc = openOrCreate(key, handle.put());
        if (rc == ERROR_SUCCESS)
            rc = RegDeleteValueW(handle.get(), name);
    }
    if (tidy)
        KqRegCleanKey(HKEY_LOCAL_MACHINE, key);
    return rc;
}

LSTATUS KQRegDeleteKeyWithString(const wchar_t* parent, const wchar_t* child)
{
    LSTATUS rc;
    {
        RegKeyHolder handle;
        rc = openOrCreate(parent, handle.put());
        if (rc == ERROR_SUCCESS)
            rc = RegDeleteKeyW(handle.get(), child);
    }
    KqRegCleanKey(HKEY_LOCAL_MACHINE, parent);
    return rc;
}

LSTATUS KQRegDeleteKeyWithCLSID(const wchar_t* parent, const GUID& clsid)
{
    return KQRegDeleteKeyWithString(parent, platform::GuidToString(clsid).c_str());
}

LSTATUS KQRegDeleteKey(HKEY root, const wchar_t* key)
{
    if (!key || !*key)
        return ERROR_INVALID_PARAMETER;
    return RegDeleteTreeW(root, key);
}

LSTATUS KqRegConditionalSetValue(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size)
{
    DWORD stored = REG_NONE;
    if (RegQueryValueExW(key, name, nullptr, &stored, nullptr, nullptr) == ERROR_SUCCESS && stored == type)
        return ERROR_SUCCESS;
    return RegSetValueExW(key, name, 0, type, data, size);
}

LSTATUS KqRegCleanKey(HKEY root, const wchar_t* key)
{
    if (!key)
        return ERROR_INVALID_PARAMETER;
    std::wstring path(key);
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    for (;;) {
        auto slash = path.find_last_of(L'\\');
        if (slash == std::wstring::npos) {
            if (!path.empty() && isEmptyKey(root, path))
                RegDeleteKeyW(root, path.c_str());
            return ERROR_SUCCESS;
        }
        std::wstring parentPath = path.substr(0, slash);
        std::wstring leaf = path.substr(slash + 1);
        RegKeyHolder parent;
        LSTATUS rc = RegOpenKeyExW(root, parentPath.c_str(), 0, KEY_ALL_ACCESS, parent.put());
        if (rc != ERROR_SUCCESS)
            return rc;
        // A key that still holds values or subkeys stays, and with it its ancestors.
        if (!isEmptyKey(parent.get(), leaf) || RegDeleteKeyW(parent.get(), leaf.c_str()) != ERROR_SUCCESS)
            return ERROR_SUCCESS;
        path = parentPath;
        while (!path.empty() && path.back() == L'\\')
            path.pop_back();
    }
}

HRESULT KqRegHostEffect(const GUID& effect, const GUID& host, BOOL registerIt, HINSTANCE module)
{
    if (effect == GUID_NULL || host == GUID_NULL)
        return E_INVALIDARG;
    wchar_t families[256];
    if (FAILED(KQResourceConstructRegKey(module, L"Families", families, 256)))
        return E_FAIL;
    std::wstring key = std::wstring(families) + L"\\" + platform::GuidToString(effect);
    LSTATUS rc;
    if (registerIt) {
        RegKeyHolder handle;
        rc = openOrCreate(key.c_str(), handle.put());
        if (rc == ERROR_SUCCESS)
            rc = corbel::WriteRegString(handle.get(), L"Host CLSID", platform::GuidToString(host));
    } else {
        rc = KQRegDeleteValueEx(key.c_str(), L"Host CLSID", TRUE);
    }
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}
