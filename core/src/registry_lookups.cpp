#include "registry_lookups.h"

#include "corbel/desktop.h"
#include "corbel/generic_objects.h"
#include "corbel/registry_keys.h"

#include <platform/registry.h>

#include <cwchar>
#include <vector>

namespace corbel::detail {

namespace {

// The project manager of the content module, {C3F804C1-DC41-11D0-912A-00A02429B9E8}.
DEFINE_GUID(kProjectManagerClass, 0xC3F804C1, 0xDC41, 0x11D0, 0x91, 0x2A, 0x00, 0xA0, 0x24, 0x29, 0xB9, 0xE8);
// Its interface, {202DDD80-BB36-11D0-B9EA-00A024191B70}.
DEFINE_GUID(kProjectManagerInterface, 0x202DDD80, 0xBB36, 0x11D0, 0xB9, 0xEA, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);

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
    // A render job's original project is read from the current-properties
    // manager, whose access belongs with the project-manager helpers; none is
    // reachable from here, so the value is not found.
    if (serverMode)
        return E_FAIL;
    IUnknown* manager = nullptr;
    const HRESULT hr =
        KQQueryGenericObject(kProjectManagerClass, kProjectManagerInterface, reinterpret_cast<void**>(&manager));
    if (FAILED(hr) || !manager)
        return FAILED(hr) ? hr : E_FAIL;
    manager->Release();
    // The manager's identifier operation is not part of what this library knows of it.
    return E_NOTIMPL;
}

} // namespace corbel::detail
