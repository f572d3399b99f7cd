/*
 * Resolves a ProgID to a class id by parsing the default value of its CLSID subkey in the
 * registry.
 */
#include "platform/guid.h"
#include "platform/inproc.h"
#include "platform/registry.h"

#include <string>

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    *clsid = GUID_NULL;
    const std::wstring key = std::wstring(progId) + L"\\CLSID";
    wchar_t text[64] = {};
    // One character is held back, so 63 fit, terminator included; longer text ends as
    // CO_E_CLASSSTRING.
    DWORD size = sizeof text - sizeof(wchar_t);
    if (!*progId ||
        RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return CO_E_CLASSSTRING;
    return CLSIDFromString(text, clsid) == S_OK ? S_OK : CO_E_CLASSSTRING;
}
