// The parser module's in-process server: module count, class factory and the
// exported entry points.
#include "io/file_cache.h"
#include "server/class_table.h"
#include "server/module_state.h"

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>

#include <kestral/com_registration.h>

#include <platform/module.h>
#include <platform/sync.h>

#include <algorithm>
#include <new>

#include <sys/resource.h>

namespace harlen {
namespace {

volatile LONG g_moduleCount = 0;

// Parsers of long frame sequences keep many files open at once: at load the
// process may open at least 2048, as far as its hard limit allows.
const bool g_openFilesRaised = [] {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= 2048)
        return false;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 2048 : std::min<rlim_t>(2048, limit.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}();

class CClassFactory final : public IClassFactory {
public:
    explicit CClassFactory(REFCLSID clsid) : m_clsid(clsid) { LockModule(); }
    ~CClassFactory() { UnlockModule(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_INVALIDARG;
        *ppv = nullptr;
        // No apartments here, so there is no marshaler to aggregate: any thread may call.
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0)
            delete this;
        return static_cast<ULONG>(refs);
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        bool known = false;
        const Creator create = CreatorOf(m_clsid, &known);
        if (!create)
            return CLASS_E_CLASSNOTAVAILABLE;
        IUnknown* object = create();
        if (!object)
            return E_NOINTERFACE;
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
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
    GUID m_clsid;
    volatile LONG m_refs = 1;
};

HMODULE ThisModule()
{
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&ThisModule));
}

HRESULT RegisterRow(const ParserRow& row, HMODULE module)
{
    int count = 0;
    while (count < 7 && row.extensions[count])
        ++count;
    return KQRegisterFileParser(row.clsid, module, row.name, row.kind, row.access, row.extensions, count);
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

} // namespace harlen

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    bool known = false;
    harlen::CreatorOf(clsid, &known);
    if (!known)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) harlen::CClassFactory(clsid);
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    return harlen::ModuleCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    using namespace harlen;
    HMODULE module = ThisModule();
    const auto parsers = ParserRows();
    // The rows up to AIFF, the ZPW class, then RED, HDR and QUICKTIME.
    const std::size_t beforeZpw = parsers.size() - 3;
    HRESULT hr = S_OK;
    for (std::size_t i = 0; i < beforeZpw && SUCCEEDED(hr); ++i)
        hr = RegisterRow(parsers[i], module);
    const auto classes = ClassRows();
    if (SUCCEEDED(hr))
        hr = KSRegisterCOMObject(classes[0].clsid, module, classes[0].comName);
    for (std::size_t i = beforeZpw; i < parsers.size() && SUCCEEDED(hr); ++i)
        hr = RegisterRow(parsers[i], module);
    for (std::size_t i = 1; i < classes.size() && SUCCEEDED(hr); ++i) {
        hr = KQRegisterGenericObj(classes[i].clsid, classes[i].genericName, classes[i].delayedLoad, module);
        if (SUCCEEDED(hr))
            hr = KSRegisterCOMObject(classes[i].clsid, module, classes[i].comName);
    }
    FreeLibrary(module);
    return hr;
}

STDAPI DllUnregisterServer()
{
    using namespace harlen;
    HMODULE module = ThisModule();
    HRESULT last = S_OK;
    auto note = [&last](HRESULT hr) {
        if (FAILED(hr))
            last = hr;
    };
    const auto parsers = ParserRows();
    // AVI, QUICKTIME, then the rest in table order.
    note(KQUnregisterFileParser(parsers[0].clsid, module));
    note(KQUnregisterFileParser(parsers[parsers.size() - 1].clsid, module));
    for (std::size_t i = 1; i + 1 < parsers.size(); ++i)
        note(KQUnregisterFileParser(parsers[i].clsid, module));
    const auto classes = ClassRows();
    note(KSUnregisterCOMObject(classes[0].clsid));
    for (std::size_t i = 1; i < classes.size(); ++i) {
        note(KSUnregisterCOMObject(classes[i].clsid));
        note(KQUnRegisterGenericObj(classes[i].clsid, module));
    }
    FreeLibrary(module);
    return last;
}

namespace harlen {

IUnknown* FileCacheManagerObject()
{
    // The module's one manager: the factory's reference steps never delete it.
    IKQGeneric* manager = &CKQFileCacheManager::Instance();
    manager->AddRef();
    return manager;
}

} // namespace harlen
