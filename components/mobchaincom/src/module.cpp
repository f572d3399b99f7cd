// The server's entry: its class table, the class objects, registration, the
// module lock, and its ways to the component host and the COM runtime.
#include "module.h"

#include "classes.h"

#include <kestral/com_registration.h>
#include <kestral/family_version.h>
#include <kestral/zmb_console_host.h>

#include <platform/class_factory.h>
#include <platform/module.h>

KQ_FAMILY_VERSION_BLOCK(L"Mob-chain server")

namespace pirvel {

// A function-local static exists from its first use, so the class objects can take its address
// without depending on the order of static initialisation.
std::atomic<LONG>& ModuleLock()
{
    static std::atomic<LONG> lock{0};
    return lock;
}

HINSTANCE ModuleInstance()
{
    static HINSTANCE instance = [] {
        // The address of a function in this library leads to the library's own handle. The lookup
        // runs once, and its answer, null included, is kept.
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&ModuleLock));
        // The handle names the module; the reference that finding it took is not kept.
        if (self)
            FreeLibrary(self);
        return static_cast<HINSTANCE>(self);
    }();
    return instance;
}

// A row's position matters: class object i serves row i. A new class needs a row and a matching
// kClassCount; a count larger than the rows would leave null clsid pointers that the loops below
// dereference.
const ClassRow kClassTable[kClassCount] = {
    {&CLSID_MobChainInfo, L"MobChainInfo", &CreatePirvelObject<CMobChainInfo>},
    {&CLSID_MobChainChannelInfo, L"MobChainChannelInfo", &CreatePirvelObject<CMobChainChannelInfo>},
    {&CLSID_MobChainStreamInfo, L"MobChainStreamInfo", &CreatePirvelObject<CMobChainStreamInfo>},
    {&CLSID_MobChainChunk, L"MobChainChunk", &CreatePirvelObject<CMobChainChunk>},
    {&CLSID_MobChainAudioAttributes, L"MobChainAudioAttributes", &CreatePirvelObject<CMobChainAudioAttributes>},
    {&CLSID_MobChainVideoAttributes, L"MobChainVideoAttributes", &CreatePirvelObject<CMobChainVideoAttributes>},
    {&CLSID_KLVStorage, L"KLVStorage", &CreatePirvelObject<CKLVStorage>},
    {&CLSID_Playlist, L"Playlist", &CreatePirvelObject<CPlaylist>},
    {&CLSID_FileIndex, L"FileIndex", &CreateFileIndex},
    {&CLSID_HJContainerWrapper, L"HJContainerWrapper", &CreatePirvelObject<CHJContainerWrapper>},
    {&CLSID_MobChainTapeSource, L"MobChainTapeSource", &CreatePirvelObject<CMobChainTapeSource>},
    {&CLSID_MobChainFilmSource, L"MobChainFilmSource", &CreatePirvelObject<CMobChainFilmSource>},
    {&CLSID_MobChainDISource, L"MobChainDISource", &CreatePirvelObject<CMobChainDISource>},
};

namespace {

// One class object per class, kept while the library is loaded; it does not
// lock the module, LockServer does.
class ClassObject final
    : public platform::ClassFactory<ClassObject, platform::FactoryCount::Static, platform::FactoryOuter::PassOn> {
public:
    // The row's maker answers a null out-pointer itself.
    static constexpr HRESULT kCreateNullOut = S_OK;
    ClassObject() : ClassFactory(&ModuleLock()) {}
    // Passes the outer object on, so aggregation is decided by the row's maker.
    HRESULT Make(IUnknown* outer, REFIID iid, void** out) { return m_row->create(outer, iid, out); }
    const ClassRow* m_row = nullptr;
};

ClassObject* ClassObjects()
{
    static ClassObject objects[kClassCount];
    // A second static binds the rows exactly once, even if several threads arrive together, so no
    // caller sees a class object whose row is still null.
    static const bool bound = [] {
        for (std::size_t i = 0; i < kClassCount; ++i)
            objects[i].m_row = &kClassTable[i];
        return true;
    }();
    (void)bound;
    return objects;
}

} // namespace

HRESULT RegisterClasses(RegisterStep step, HINSTANCE module)
{
    HRESULT result = S_OK;
    // A failing row does not stop the others. The last failure is returned: if rows 2 and 5 fail,
    // the code of row 5 comes back.
    for (const ClassRow& row : kClassTable) {
        const HRESULT hr = step(*row.clsid, module, row.name);
        if (FAILED(hr))
            result = hr;
    }
    return result;
}

HRESULT UnregisterClasses(UnregisterStep step)
{
    HRESULT result = S_OK;
    // Goes on after a failure as well, so one class that cannot be removed does not leave the rest
    // registered.
    for (const ClassRow& row : kClassTable) {
        const HRESULT hr = step(*row.clsid);
        if (FAILED(hr))
            result = hr;
    }
    return result;
}

HRESULT CreateThroughRuntime(REFCLSID clsid, REFIID iid, void** out)
{
    *out = nullptr;
    IClassFactory* factory = nullptr;
    // Asks COM for the class instead of reading the table, so it works only where COM can find the
    // class as an in-process server.
    HRESULT hr =
        CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    // The null outer means that wrappers made this way are not aggregated.
    hr = factory->CreateInstance(nullptr, iid, out);
    factory->Release();
    return hr;
}

HRESULT CreateComponent(const _zmbUID& componentId, const _zmbUID& iid, void** out)
{
    *out = nullptr;
    // The process that loads the server decides whether a host runs; the
    // server never starts one.
    if (!CKSZMBConsoleHost::CanCleanupZMBComponent())
        return PIRVEL_E_NOCOMPONENT;
    IZMBComponentFactory* factory = nullptr;
    zmbResult r = CKSZMBConsoleHost::GetInstance(IID_IZMBComponentFactory, reinterpret_cast<void**>(&factory));
    // The host's code is returned unchanged as an HRESULT, which callers test with FAILED.
    if (r != ZMB_OK)
        return r;
    if (!factory)
        return PIRVEL_E_NOCOMPONENT;
    r = factory->CreateInstance(componentId, nullptr, iid, out);
    // The factory is needed for this one creation; the component has its own reference.
    factory->Release();
    return r;
}

} // namespace pirvel

STDAPI DllRegisterServer()
{
    return pirvel::RegisterClasses(&KSRegisterCOMObject, pirvel::ModuleInstance());
}

STDAPI DllUnregisterServer()
{
    return pirvel::UnregisterClasses(&KSUnregisterCOMObject);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The same index serves the table and the class objects. Those are static, so the pointers
    // handed out stay valid while the library is loaded. An unknown class leaves the out pointer
    // null.
    for (std::size_t i = 0; i < pirvel::kClassCount; ++i)
        if (*pirvel::kClassTable[i].clsid == clsid)
            return pirvel::ClassObjects()[i].QueryInterface(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    // A count above zero, such as one held through LockServer, keeps the library loaded.
    return pirvel::ModuleLock().load() == 0 ? S_OK : S_FALSE;
}
