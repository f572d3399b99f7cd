#include "registry_lookups.h"

#include "corbel/cpm.h"
#include "corbel/desktop.h"
#include "corbel/generic_objects.h"
#include "corbel/registry_keys.h"

#include <platform/registry.h>
#include <platform/variant.h>

#include <cwchar>
#include <vector>

namespace corbel::detail {

namespace {

constexpr UINT kKeyRoom = 1024;
constexpr UINT kValueRoom = 260;

} // namespace

bool RegisteredAppVersion(int& major, int& minor)
{
    major = minor = 0;
    wchar_t version[kValueRoom] = {};
    if (FAILED(KQGetCoexistenceInfo(nullptr, nullptr, version, nullptr, nullptr, nullptr, kValueRoom)) || !version[0])
        return false;
    return std::swscanf(version, L"%d.%d", &major, &minor) >= 1;
}

HRESULT ReadVersionKeyString(const wchar_t* category, const wchar_t* valueName, std::wstring& value)
{
    value.clear();
    std::vector<wchar_t> key(kKeyRoom);
    if (FAILED(KQConstructVersionRegKey(category, key.data(), nullptr, kKeyRoom)))
        return S_FALSE;
    HKEY handle = nullptr;
    if (KQRegOpenKeyEx(key.data(), KEY_READ, &handle) != ERROR_SUCCESS)
        return S_FALSE;
    std::vector<wchar_t> data(kValueRoom + 1, L'\0');
    DWORD type = 0;
    DWORD size = kValueRoom * sizeof(wchar_t);
    const LSTATUS rc = RegQueryValueExW(handle, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(handle);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return S_FALSE;
    value = data.data();
    return S_OK;
}

HRESULT QueryGenericObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return KQQueryGenericObject(clsid, iid, object);
}

HRESULT DesktopUserPreferences(wchar_t* buffer, UINT size)
{
    IKQDesktop* desktop = nullptr;
    const HRESULT hr = KQQueryGenericObject(CLSID_KQDesktop, IID_IKQDesktop, reinterpret_cast<void**>(&desktop));
    if (FAILED(hr) || !desktop)
        return FAILED(hr) ? hr : E_FAIL;
    const HRESULT result = desktop->GetUserPreferencesFolder(buffer, size);
    desktop->Release();
    return result;
}

HRESULT CurrentProjectIdentifier(bool serverMode, std::wstring& identifier)
{
    identifier.clear();
    if (serverMode) {
        // A render job names the project it came from in an ambient value.
        platform::ComPtr<IKqCurrentProperties> cpm;
        HRESULT hr = KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, cpm.put_void());
        if (FAILED(hr) || !cpm)
            return E_FAIL;
        VARIANT value;
        VariantInit(&value);
        hr = cpm->GetAmbientValue(L"KQ_SZ_RP_ORIGINAL_PROJECT_GUID", &value);
        if (hr == S_OK && value.vt == VT_BSTR && value.bstrVal)
            identifier.assign(value.bstrVal, SysStringLen(value.bstrVal));
        VariantClear(&value);
        return identifier.empty() ? E_FAIL : S_OK;
    }
    platform::ComPtr<IKQProjectManager> manager;
    HRESULT hr = KQGetIKQProjectManager(manager.put());
    if (FAILED(hr) || !manager)
        return FAILED(hr) ? hr : E_FAIL;
    BSTR text = nullptr;
    hr = manager->GetProjectGUIDString(&text);
    if (SUCCEEDED(hr) && text)
        identifier.assign(text, SysStringLen(text));
    SysFreeString(text);
    if (FAILED(hr))
        return hr;
    return identifier.empty() ? E_FAIL : S_OK;
}

} // namespace corbel::detail
