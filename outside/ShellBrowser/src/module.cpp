// The component's server entries: its class object and its registration.
#include "shell_browser_object.h"

#include <corbel/class_factory.h>

#include <kestral/com_registration.h>
#include <kestral/family_version.h>

#include <platform/module.h>
#include <platform/sync.h>

#include <new>

// Serves the component to its host: the class object entry hands out a factory for CShellBrowser,
// and the unload entry answers from two counts, the lock count lent to the factory and the number
// of living objects.
KQ_FAMILY_VERSION_BLOCK(L"Shell browser")

namespace {

LONG g_moduleLock = 0;

HINSTANCE Instance()
{
    HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&Instance));
    if (self)
        FreeLibrary(self); // the handle names the module; the reference is not kept
    return static_cast<HINSTANCE>(self);
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_KQShellBrowser)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CKqClassFactory<shellbrowser::CShellBrowser, 0, 0>(&g_moduleLock);
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    // The creation reference is dropped whatever QueryInterface answered, so a refused interface
    // leaves no factory behind and a granted one leaves only the caller's reference.
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    // Adding 0 reads the lock count atomically without changing it.
    return InterlockedExchangeAdd(&g_moduleLock, 0) != 0 || shellbrowser::ObjectCount() != 0 ? S_FALSE : S_OK;
}

STDAPI DllRegisterServer()
{
    return KSRegisterCOMObject(CLSID_KQShellBrowser, Instance(), L"KQ Shell Browser");
}

STDAPI DllUnregisterServer()
{
    return KSUnregisterCOMObject(CLSID_KQShellBrowser);
}
