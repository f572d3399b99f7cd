// The OpenEXR server's entry points: class factory, unload test and registration.
#include "exr_file_parser.h"
#include "module_state.h"

#include <corbel/class_factory.h>
#include <corbel/file_parsers.h>
#include <platform/module.h>
#include <platform/sync.h>

#include <atomic>
#include <new>

namespace olvaris {
namespace {

// Changed only by atomic steps, here and through the address given to the class factory helper.
// Zero lets the library be unloaded.
LONG g_moduleCount = 0;

// The parser is born without a reference: the factory takes the first.
class CClassFactory final : public CKqClassFactory<CKQEXRFileParser, 0, 0, E_INVALIDARG> {
public:
    using CKqClassFactory::CKqClassFactory;

    HRESULT CreateObject(CKQEXRFileParser** out) override
    {
        *out = new (std::nothrow) CKQEXRFileParser;
        if (!*out)
            return E_NOINTERFACE;
        (*out)->AddRef();
        return S_OK;
    }
};

HMODULE ThisModule()
{
    // The function's own address lies inside this library, so the lookup finds this module and not
    // the host program.
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&ThisModule));
}

} // namespace

void LockModule()
{
    InterlockedIncrement(&g_moduleCount);
}

void UnlockModule()
{
    InterlockedDecrement(&g_moduleCount);
}

LONG ModuleCount()
{
    // Adding zero is an atomic read that leaves the count as it is.
    return InterlockedExchangeAdd(&g_moduleCount, 0);
}

} // namespace olvaris

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The out pointer is already null here, so a caller asking for another class never keeps a
    // stale pointer.
    if (clsid != CLSID_KQEXRFileParser)
        return CLASS_E_CLASSNOTAVAILABLE;
    return KqHandOutClassFactory<olvaris::CClassFactory>(riid, ppv, &olvaris::g_moduleCount);
}

STDAPI DllCanUnloadNow()
{
    return olvaris::ModuleCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    HMODULE module = olvaris::ThisModule();
    static const wchar_t* const kExtensions[] = {L"EXR", L"SXR"};
    const HRESULT hr = KQRegisterFileParser(CLSID_KQEXRFileParser, module, L"OpenEXR", 1, 3, kExtensions, 2);
    // The handle is given back only after its last use, whether or not the registration succeeded.
    FreeLibrary(module);
    // Any success code is flattened to S_OK, while a failure reaches the caller unchanged.
    return FAILED(hr) ? hr : S_OK;
}

STDAPI DllUnregisterServer()
{
    HMODULE module = olvaris::ThisModule();
    KQUnregisterFileParser(CLSID_KQEXRFileParser, module);
    FreeLibrary(module);
    return S_OK;
}
