// The in-process server the AAF library loads as a plug-in: the class table,
// the exported entry points and the class factory.
#include "extensions.h"
#include "unknown.h"

#include <cstring>
#include <new>

namespace zrkaaf {

CAAFPluginServer& Server()
{
    // Built on the first call, so it is ready even when the load-time constructor or another
    // static initialiser is the first to ask for it.
    static CAAFPluginServer server;
    return server;
}

namespace {

struct ClassRow {
    const CLSID* id;
    const char* name; // carried for the reader of the table; no operation reads it
    CreateFunction create;
};

// A row's position is the index AAFGetClassObjectID accepts, and kClassCount follows the table's
// size, so a new class needs just a new row.
const ClassRow kClassTable[] = {
    {&CLSID_AAFZRKContainer, "AAFZRKContainer", CAAFZRKContainer::Create},
    {&CLSID_AAFZRKProject, "AAFZRKProject", CAAFZRKProject::Create},
    {&CLSID_AAFZRKXGProjectInfo, "AAFZRKXGProjectInfo", CAAFZRKXGProjectInfo::Create},
    {&CLSID_AAFZRKBin, "AAFZRKBin", CAAFZRKBin::Create},
    {&CLSID_AAFZRKXGBinInfo, "AAFZRKXGBinInfo", CAAFZRKXGBinInfo::Create},
    {&CLSID_AAFZRKBinElement, "AAFZRKBinElement", CAAFZRKBinElement::Create},
    {&CLSID_AAFZRKXGBinColumn, "AAFZRKXGBinColumn", CAAFZRKXGBinColumn::Create},
    {&CLSID_AAFZRKXGSiftCriteria, "AAFZRKXGSiftCriteria", CAAFZRKXGSiftCriteria::Create},
    {&CLSID_AAFZRKXGSortColumn, "AAFZRKXGSortColumn", CAAFZRKXGSortColumn::Create},
};
constexpr aafUInt32 kClassCount = sizeof kClassTable / sizeof kClassTable[0];

// Makes objects of one class through the create function of its row. With no outer object,
// Controlling() is the factory's own inner IUnknown, so the forwarding methods below end in
// CAAFUnknown's reference count.
class CAAFClassFactory final : public IClassFactory, public CAAFUnknown {
public:
    explicit CAAFClassFactory(CreateFunction create) : CAAFUnknown(nullptr), m_create(create) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return Controlling()->QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return Controlling()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Controlling()->Release(); }

    HRESULT InternalQueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_INVALIDARG;
        if (iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        // The base answers IID_IUnknown and refuses the rest, clearing *out as it does.
        return CAAFUnknown::InternalQueryInterface(iid, out);
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        // COM's aggregation rule: an outer object must ask for IUnknown, because it needs the
        // non-delegating one to control the new object's lifetime.
        if (outer && iid != IID_IUnknown)
            return E_INVALIDARG;
        IUnknown* made = nullptr;
        if (HRESULT hr = m_create(outer, reinterpret_cast<void**>(&made)); FAILED(hr))
            return hr;
        made->AddRef();
        const HRESULT hr = made->QueryInterface(iid, out);
        made->Release(); // a refused interface leaves nobody holding the new object
        return hr;
    }
    // Locks are counted for the whole server, not per factory, so a lock outlives the factory that
    // took it.
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            ++Server().locks;
        else
            --Server().locks;
        return S_OK;
    }

private:
    CreateFunction m_create;
};

} // namespace
} // namespace zrkaaf

using namespace zrkaaf;

#define ZRK_EXPORT extern "C" __attribute__((visibility("default")))

ZRK_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == 1) // process attach
        Server().instance = instance;
    return TRUE;
}

ZRK_EXPORT aafUInt32 AAFGetClassCount()
{
    // Nine rows make the valid indexes 0 to 8.
    return kClassCount;
}

ZRK_EXPORT HRESULT AAFGetClassObjectID(aafUInt32 index, CLSID* classId)
{
    if (index >= kClassCount || !classId)
        return E_INVALIDARG;
    *classId = *kClassTable[index].id;
    return S_OK;
}

ZRK_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    for (const ClassRow& row : kClassTable) {
        if (std::memcmp(row.id, &clsid, sizeof(CLSID)) != 0)
            continue;
        // The non-throwing form turns a failed allocation into a result code, so no exception
        // crosses the C entry point.
        auto* factory = new (std::nothrow) CAAFClassFactory(row.create);
        if (!factory)
            return E_OUTOFMEMORY;
        IUnknown* inner = factory->PrivateUnknown();
        // The count starts at 0, so a temporary reference covers the query. On success it goes 1,
        // 2, then 1, which is the caller's; on refusal it falls from 1 to 0 and the factory
        // deletes itself.
        inner->AddRef();
        const HRESULT hr = inner->QueryInterface(iid, out);
        inner->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

ZRK_EXPORT HRESULT DllCanUnloadNow()
{
    // Factories count as objects too, through the CAAFUnknown constructor, so holding one is
    // enough to answer S_FALSE.
    return Server().locks.load() != 0 || Server().objects.load() != 0 ? S_FALSE : S_OK;
}

ZRK_EXPORT HRESULT DllRegisterServer()
{
    return S_OK; // the server keeps nothing in the registry
}

ZRK_EXPORT HRESULT DllUnregisterServer()
{
    return S_OK;
}

namespace {
// The process attach and detach work of the module runs when the library is loaded and unloaded.
__attribute__((constructor)) void AttachServer()
{
    // The 1 is the attach reason DllMain tests for; there is no module handle to pass, so instance
    // stays null.
    DllMain(nullptr, 1, nullptr);
}
} // namespace
