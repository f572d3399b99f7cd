// The server's entry points: class factories, the unload test and registration.
#include "file_sequence.h"
#include "module_state.h"
#include "wrapper.h"

#include <corbel/class_factory.h>
#include <kestral/com_registration.h>
#include <kestral/family_version.h>
#include <platform/module.h>
#include <platform/sync.h>

#include <new>

// The product block names the module's registry branch (the file-sequence
// manager's generic-object entry lives under it).
KQ_FAMILY_VERSION_BLOCK(L"Zandor HAL file parsers")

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
// One manager object for the process: the registry it holds is module-wide.
using SequencesFactory = CKqClassFactory<zandor::CFENNIXFileSeqsMngr, 1, 0>;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    if (clsid == CLSID_FENNIXFileParserWrapper)
        factory = new (std::nothrow) WrapperFactory(zandor::ModuleLockCount());
    else if (clsid == CLSID_FENNIXFileSeqsMngr)
        factory = new (std::nothrow) SequencesFactory(zandor::ModuleLockCount());
    else
        return CLASS_E_CLASSNOTAVAILABLE;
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
    // Every step runs; the last failure is the one reported.
    const HRESULT wrapper =
        KSRegisterCOMObject(CLSID_FENNIXFileParserWrapper, zandor::ThisModule(), L"FENNIX File Parsers");
    const HRESULT manager =
        KSRegisterCOMObject(CLSID_FENNIXFileSeqsMngr, zandor::ThisModule(), L"FENNIX File Sequences Manager");
    const HRESULT generic = KQRegisterGenericObjEx(CLSID_FENNIXFileSeqsMngr, L"FENNIX File Sequences Manager", FALSE,
                                                   GUID_NULL, zandor::ThisModule());
    return FAILED(generic) ? generic : FAILED(manager) ? manager : wrapper;
}

STDAPI DllUnregisterServer()
{
    KSUnregisterCOMObject(CLSID_FENNIXFileParserWrapper);
    KSUnregisterCOMObject(CLSID_FENNIXFileSeqsMngr);
    KQUnRegisterGenericObjEx(CLSID_FENNIXFileSeqsMngr, zandor::ThisModule());
    return S_OK;
}
