#include "corbel/user_preferences.h"

#include "registry/reg_text.h"

#include <corbel/preference_defaults.h>
#include <corbel/registry_keys.h>

#include <kestral/com_registration.h>

#include <platform/guid.h>
#include <platform/resource.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using corbel::RegKeyHolder;

namespace {

wchar_t* TaskCopy(const std::wstring& text)
{
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy)
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}

// Appends the identifiers named by the subkeys of `key` (nothing when it does
// not open); `last` receives each conversion's result. False when the walk
// must stop: the key cannot be queried or enumerated, or a name does not convert.
bool AppendPages(const wchar_t* key, std::vector<GUID>& pages, HRESULT& last)
{
    RegKeyHolder handle;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, handle.put()) != ERROR_SUCCESS)
        return true;
    DWORD subKeys = 0;
    if (RegQueryInfoKeyW(handle.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    for (DWORD i = 0; i < subKeys; ++i) {
        wchar_t name[161] = {};
        DWORD size = 161;
        if (RegEnumKeyExW(handle.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        GUID id{};
        last = CLSIDFromString(name, &id);
        if (FAILED(last))
            return false;
        pages.push_back(id);
    }
    return true;
}

} // namespace

CKQUserPreferenceMapEntry::CKQUserPreferenceMapEntry()
{
    VariantInit(&m_value);
}

CKQUserPreferenceMapEntry::CKQUserPreferenceMapEntry(const GUID& id, UINT number, const CKQVariant& value, DWORD flags)
{
    Init(id, platform::GuidToString(id).c_str(), number, value, flags);
}

CKQUserPreferenceMapEntry::CKQUserPreferenceMapEntry(const GUID& id, const wchar_t* suffix, UINT number,
                                                     const CKQVariant& value, DWORD flags)
{
    Init(id, (platform::GuidToString(id) + (suffix ? suffix : L"")).c_str(), number, value, flags);
}

CKQUserPreferenceMapEntry::CKQUserPreferenceMapEntry(const wchar_t* name, UINT number, const CKQVariant& value,
                                                     DWORD flags)
{
    Init(GUID_NULL, name, number, value, flags);
}

void CKQUserPreferenceMapEntry::Init(const GUID& id, const wchar_t* name, UINT number, const CKQVariant& value,
                                     DWORD flags)
{
    VariantInit(&m_value);
    m_id = id;
    m_name = name ? TaskCopy(name) : nullptr;
    m_number = number;
    m_flags = flags;
    KQVariantCopyToOle(&m_value, &value.Get());
}

CKQUserPreferenceMapEntry::~CKQUserPreferenceMapEntry()
{
    CoTaskMemFree(m_name);
    VariantClear(&m_value);
}

HRESULT CKQUserPreferenceMapEntry::RegisterUserPreference(HINSTANCE module)
{
    return KQRegisterPreferenceDefaultValue(m_name, &m_value, m_flags, module, 0);
}

HRESULT CKQUserPreferenceMapEntry::UnRegisterUserPreference(HINSTANCE module)
{
    return KQUnRegisterPreferenceDefaultValue(m_name, module);
}

HRESULT KQRegisterPreferenceDefaultValues(CKQUserPreferenceMapEntry* map, HINSTANCE module)
{
    if (!map)
        return E_POINTER;
    for (; !map->IsEndOfMap(); ++map)
        if (HRESULT hr = map->RegisterUserPreference(module); FAILED(hr))
            return hr;
    return S_OK;
}

HRESULT KQUnRegisterPreferenceDefaultValues(CKQUserPreferenceMapEntry* map, HINSTANCE module)
{
    if (!map)
        return E_POINTER;
    for (; !map->IsEndOfMap(); ++map)
        if (HRESULT hr = map->UnRegisterUserPreference(module); FAILED(hr))
            return hr;
    return S_OK;
}

HRESULT KQRegisterDefaultAudioTimeCompressorExpander(const GUID& clsid, HINSTANCE module)
{
    if (clsid == GUID_NULL)
        return E_INVALIDARG;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(platform::GuidToString(clsid).c_str());
    if (!value.bstrVal)
        return E_OUTOFMEMORY;
    const HRESULT hr = KQRegisterPreferenceDefaultValue(L"Default Audio Timewarp Plug-In", &value, 0, module, 0);
    VariantClear(&value);
    return hr;
}

HRESULT KQRegisterUserPreferencePPG(HINSTANCE module, const GUID& clsid, UINT labelId)
{
    if (clsid == GUID_NULL)
        return E_INVALIDARG;
    wchar_t label[64] = {};
    LoadStringW(module, labelId, label, 64);
    if (HRESULT hr = KSRegisterCOMObject(clsid, module, label); FAILED(hr))
        return hr;
    wchar_t base[1024];
    if (HRESULT hr = KQResourceConstructRegKey(module, L"User Preference PPG", base, 1024); FAILED(hr))
        return hr;
    RegKeyHolder page;
    LSTATUS rc =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(base) + L"\\" + platform::GuidToString(clsid)).c_str(), 0,
                        nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, page.put(), nullptr);
    if (rc == ERROR_SUCCESS)
        rc = corbel::WriteRegString(page.get(), L"TabLabel", label);
    // A page the desktop cannot list is a failure, not a quiet "nothing done".
    return platform::HResultFromRegistry(rc);
}

HRESULT KQUnRegisterUserPreferencePPG(const GUID& clsid, HINSTANCE module)
{
    if (clsid == GUID_NULL)
        return E_INVALIDARG;
    if (HRESULT hr = KSUnregisterCOMObject(clsid); FAILED(hr))
        return hr;
    wchar_t base[1024];
    if (FAILED(KQResourceConstructRegKey(module, L"User Preference PPG", base, 1024)))
        return E_FAIL;
    const LSTATUS rc =
        KQRegDeleteKey(HKEY_LOCAL_MACHINE, (std::wstring(base) + L"\\" + platform::GuidToString(clsid)).c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND)
        return E_FAIL;
    KqRegCleanKey(HKEY_LOCAL_MACHINE, base);
    return S_OK;
}

HRESULT KQGetCLSIDList(DWORD* count, GUID** list)
{
    if (!count || !list)
        return S_FALSE;
    *count = 0;
    *list = nullptr;
    wchar_t appKey[1024];
    wchar_t familyKey[1024];
    if (FAILED(KQConstructVersionRegKey(L"User Preference PPG", appKey, familyKey, 1024)))
        return S_FALSE;
    std::vector<GUID> pages;
    HRESULT last = S_FALSE;
    // One key for both lists each page once.
    if (std::wcscmp(appKey, familyKey) == 0 || AppendPages(appKey, pages, last))
        AppendPages(familyKey, pages, last);
    if (FAILED(last))
        return last;
    if (pages.empty())
        return S_FALSE;
    *list = static_cast<GUID*>(CoTaskMemAlloc(pages.size() * sizeof(GUID)));
    if (!*list)
        return E_OUTOFMEMORY;
    std::copy(pages.begin(), pages.end(), *list);
    *count = static_cast<DWORD>(pages.size());
    return last;
}
