#include "registry_lookups.h"

// Until the registry layout and the generic-object registry are part of this
// library, nothing is registered: every lookup answers "missing".
namespace corbel::detail {

bool RegisteredAppVersion(int& major, int& minor)
{
    major = minor = 0;
    return false;
}

HRESULT ReadVersionKeyString(const wchar_t*, const wchar_t*, std::wstring& value)
{
    value.clear();
    return S_FALSE;
}

HRESULT QueryGenericObject(REFCLSID, REFIID, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}

HRESULT DesktopUserPreferences(wchar_t*, UINT) { return REGDB_E_CLASSNOTREG; }

HRESULT CurrentProjectIdentifier(bool serverMode, std::wstring& identifier)
{
    identifier.clear();
    return serverMode ? E_FAIL : REGDB_E_CLASSNOTREG;
}

} // namespace corbel::detail
