// The server's entry points: class factories, the unload test and registration.
#include "module_state.h"
#include "wrapper.h"

#include <corbel/class_factory.h>
#include <kestral/com_registration.h>
#include <platform/module.h>
#include <platform/sync.h>

#include <new>

namespace zandor {
namespace {

LONG g_moduleLock = 0;
LONG g_creationCounter = 0;

HMODULE ThisModule()
{
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&ThisModule));
}

} // namespace

LONG* ModuleLockCount()
{
    return &g_moduleLock;
}

void LockModule()
{
    InterlockedIncrement(&g_moduleLock);
}

void UnlockModule()
{
    InterlockedDecrement(&g_moduleLock);
}

LONG NextParserId()
{
    return InterlockedIncrement(&g_creationCounter);
}

} // namespace zandor

using WrapperFactory = CKqClassFactory<zandor::CFENNIXFileParserWrapper, 0, 0>;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The file-sequence manager comes with the sequence parsers; until then only the wrapper is served.
    if (clsid != CLSID_FENNIXFileParserWrapper)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) WrapperFactory(zandor::ModuleLockCount());
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    return InterlockedExchangeAdd(zandor::ModuleLockCount(), 0) <= 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    return KSRegisterCOMObject(CLSID_FENNIXFileParserWrapper, zandor::ThisModule(), L"FENNIX File Parsers");
}

STDAPI DllUnregisterServer()
{
    KSUnregisterCOMObject(CLSID_FENNIXFileParserWrapper);
    return S_OK;
}
