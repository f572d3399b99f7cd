// The OpenEXR server's entry points: class factory, unload test and registration.
#include "exr_file_parser.h"
#include "module_state.h"

#include <corbel/file_parsers.h>
#include <platform/module.h>
#include <platform/sync.h>

#include <atomic>
#include <new>

namespace olvaris {
namespace {

volatile LONG g_moduleCount = 0;

class CClassFactory final : public IClassFactory {
public:
    explicit CClassFactory(REFCLSID clsid) : m_clsid(clsid) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_INVALIDARG;
        *ppv = nullptr;
        // No apartments here, so there is no marshaler to hand out: any thread may call.
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (m_clsid != CLSID_KQEXRFileParser)
            return E_NOINTERFACE;
        auto* parser = new (std::nothrow) CKQEXRFileParser;
        if (!parser)
            return E_NOINTERFACE;
        parser->AddRef();
        const HRESULT hr = parser->QueryInterface(riid, ppv);
        parser->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            LockModule();
        else
            UnlockModule();
        return S_OK;
    }

private:
    ModuleReference m_module;
    GUID m_clsid;
    std::atomic<ULONG> m_refs{1};
};

HMODULE ThisModule()
{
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
    return InterlockedExchangeAdd(&g_moduleCount, 0);
}

} // namespace olvaris

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_KQEXRFileParser)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) olvaris::CClassFactory(clsid);
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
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
    FreeLibrary(module);
    return FAILED(hr) ? hr : S_OK;
}

STDAPI DllUnregisterServer()
{
    HMODULE module = olvaris::ThisModule();
    KQUnregisterFileParser(CLSID_KQEXRFileParser, module);
    FreeLibrary(module);
    return S_OK;
}
