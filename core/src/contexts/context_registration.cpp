#include "corbel/contexts.h"

#include "corbel/generic_objects.h"
#include "corbel/registry_keys.h"
#include "registry/reg_text.h"

#include <platform/registry.h>

#include <string>

namespace {

// The module's "Contexts" key and the context's CLSID in registry form.
HRESULT contextKeys(REFCLSID context, const wchar_t* name, HINSTANCE module, std::wstring& baseKey,
                    std::wstring& clsidText)
{
    if (IsEqualGUID(context, GUID_NULL))
        return E_INVALIDARG;
    if (!name)
        return E_POINTER;
    wchar_t text[64] = {};
    if (StringFromGUID2(context, text, 64) == 0)
        return E_FAIL;
    wchar_t key[MAX_PATH] = {};
    const HRESULT hr = KQResourceConstructRegKey(module, L"Contexts", key, MAX_PATH);
    if (FAILED(hr))
        return hr;
    baseKey = key;
    clsidText = text;
    return S_OK;
}

} // namespace

HRESULT KQRegisterContext(REFCLSID context, const wchar_t* name, const wchar_t* script, HINSTANCE module)
{
    std::wstring baseKey, clsidText;
    if (!IsEqualGUID(context, GUID_NULL) && !script)
        return E_POINTER;
    HRESULT hr = contextKeys(context, name, module, baseKey, clsidText);
    if (FAILED(hr))
        return hr;
    corbel::RegKeyHolder base;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, baseKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE, nullptr, base.put(), nullptr);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    corbel::WriteRegString(base.get(), clsidText.c_str(), name);
    corbel::RegKeyHolder sub;
    status =
        RegCreateKeyExW(base.get(), name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, sub.put(), nullptr);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    return HRESULT_FROM_WIN32(corbel::WriteRegString(sub.get(), L"script", script));
}

HRESULT KQUnRegisterContext(REFCLSID context, const wchar_t* name, HINSTANCE module)
{
    std::wstring baseKey, clsidText;
    const HRESULT hr = contextKeys(context, name, module, baseKey, clsidText);
    if (FAILED(hr))
        return hr;
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    {
        corbel::RegKeyHolder base;
        status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, baseKey.c_str(), 0, KEY_WRITE, base.put());
        if (status == ERROR_SUCCESS)
            status = RegDeleteValueW(base.get(), clsidText.c_str());
    }
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
        // The sub-key holds only the script: without it the key is empty and goes.
        const std::wstring subKey = baseKey + L"\\" + name;
        corbel::RegKeyHolder sub;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_WRITE, sub.put()) == ERROR_SUCCESS)
            RegDeleteValueW(sub.get(), L"script");
        sub.reset();
        KqRegCleanKey(HKEY_LOCAL_MACHINE, subKey.c_str());
    }
    return HRESULT_FROM_WIN32(status);
}

HRESULT KQGetContextManager(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return KQCoCreateInstance(CLSID_KQContextManager, riid, ppv);
}
