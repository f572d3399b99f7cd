// The parser module's in-process server: module count, class factory and the
// exported entry points.
#include "io/file_cache.h"
#include "server/class_table.h"
#include "server/module_state.h"

#include <corbel/class_factory.h>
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

LONG g_moduleCount = 0;

// Parsers of long frame sequences keep many files open at once: at load the
// process may open at least 2048, as far as its hard limit allows.
const bool g_openFilesRaised = [] {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= 2048)
        return false;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 2048 : std::min<rlim_t>(2048, limit.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}();

// One factory per requested class, making it through the server's class table.
class CClassFactory final : public CKqClassFactory<IUnknown, 0, 0, E_INVALIDARG> {
public:
    CClassFactory(REFCLSID clsid, LONG* moduleLock) : CKqClassFactory(moduleLock), m_clsid(clsid) {}

    HRESULT CreateObject(IUnknown** out) override
    {
        *out = nullptr;
        bool known = false;
        const Creator create = CreatorOf(m_clsid, &known);
        if (!create)
            return CLASS_E_CLASSNOTAVAILABLE;
        *out = create();
        return *out ? S_OK : E_NOINTERFACE;
    }

private:
    GUID m_clsid;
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
    return KqHandOutClassFactory<harlen::CClassFactory>(riid, ppv, clsid, &harlen::g_moduleCount);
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
