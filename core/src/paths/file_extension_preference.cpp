// The user preference that lists extra file extensions.
#include <corbel/media_paths.h>
#include <corbel/registry_keys.h>

#include "registry/reg_text.h"

#include <platform/text.h>

#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kExtensionKey = L"KQ_SZ_EXPLORER_OPTION_3RD_PARTY_GROUP_EXTENSIONS";
constexpr const wchar_t* kExtensionValue = L"Default Value";

HRESULT FromRegistry(LSTATUS rc) { return HRESULT_FROM_WIN32(static_cast<DWORD>(rc) & 0xFFFF); }

} // namespace

HRESULT KQRegisterFileExt(const wchar_t* extension, BOOL add)
{
    // A ";" would split one extension into two in the stored list.
    if (!extension || !extension[0] || std::wstring_view(extension).find(L';') != std::wstring_view::npos)
        return E_INVALIDARG;
    wchar_t familyKey[1024];
    HRESULT hr = KQConstructVersionRegKey(L"User Preferences", nullptr, familyKey, 1024);
    if (FAILED(hr))
        return hr;
    const std::wstring keyPath = std::wstring(familyKey) + L"\\" + kExtensionKey;
    corbel::RegKeyHolder key;
    LSTATUS rc = KQRegOpenKeyEx(keyPath.c_str(), KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, key.put());
    if (rc != ERROR_SUCCESS)
        return FromRegistry(rc);

    DWORD type = 0, bytes = 0;
    rc = RegQueryValueExW(key.get(), kExtensionValue, nullptr, &type, nullptr, &bytes);
    if (rc == ERROR_FILE_NOT_FOUND) {
        rc = RegSetValueExW(key.get(), kExtensionValue, 0, REG_BINARY, nullptr, 0);
        bytes = 0;
    }
    if (rc != ERROR_SUCCESS)
        return FromRegistry(rc);

    std::wstring stored;
    if (bytes >= 3) {
        std::vector<BYTE> data;
        try {
            data.resize(bytes);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        rc = RegQueryValueExW(key.get(), kExtensionValue, nullptr, &type, data.data(), &bytes);
        if (rc != ERROR_SUCCESS)
            return FromRegistry(rc);
        stored = platform::FromUtf16LE(data.data(), bytes & ~DWORD{1});
        stored.resize(wcslen(stored.c_str()));
    }

    std::wstring list;
    bool found = false;
    std::wstring_view rest(stored);
    while (!rest.empty()) {
        const size_t semi = rest.find(L';');
        const std::wstring_view piece = rest.substr(0, semi);
        rest = semi == std::wstring_view::npos ? std::wstring_view() : rest.substr(semi + 1);
        if (piece.empty())
            continue;
        if (piece == extension) {
            found = true;
            continue;
        }
        if (!list.empty())
            list += L';';
        list += piece;
    }
    if (add) {
        if (found)
            return S_OK;
        if (!list.empty())
            list += L';';
        list += extension;
    } else if (!found) {
        return S_OK;
    }
    std::vector<BYTE> data = platform::ToUtf16LE(list);
    data.push_back(0);
    data.push_back(0);
    rc = RegSetValueExW(key.get(), kExtensionValue, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    return rc == ERROR_SUCCESS ? S_OK : FromRegistry(rc);
}
