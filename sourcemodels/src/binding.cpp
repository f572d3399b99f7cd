// The bind context and binding through the process running-object table.
#include <ovt/binding.h>

#include <ovt/process_rot.h>

#include <platform/simple_object.h>

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

class CBindCtx final : public platform::SimpleObject<IBindCtx, IID_IBindCtx> {
public:
    STDMETHODIMP RegisterObjectBound(IUnknown* object) override
    {
        if (!object)
            return E_INVALIDARG;
        object->AddRef();
        m_bound.push_back(object);
        return S_OK;
    }
    STDMETHODIMP RevokeObjectBound(IUnknown* object) override
    {
        for (auto it = m_bound.begin(); it != m_bound.end(); ++it) {
            if (*it == object) {
                (*it)->Release();
                m_bound.erase(it);
                return S_OK;
            }
        }
        return MK_E_NOTBOUND;
    }
    STDMETHODIMP ReleaseBoundObjects() override
    {
        for (IUnknown* object : m_bound)
            object->Release();
        m_bound.clear();
        return S_OK;
    }
    STDMETHODIMP SetBindOptions(BIND_OPTS* options) override
    {
        if (!options || options->cbStruct < sizeof(BIND_OPTS))
            return E_INVALIDARG;
        m_options = *options;
        m_options.cbStruct = sizeof(BIND_OPTS);
        return S_OK;
    }
    STDMETHODIMP GetBindOptions(BIND_OPTS* options) override
    {
        if (!options || options->cbStruct < sizeof(BIND_OPTS))
            return E_INVALIDARG;
        *options = m_options;
        return S_OK;
    }
    STDMETHODIMP GetRunningObjectTable(IRunningObjectTable** table) override
    {
        if (!table)
            return E_INVALIDARG;
        *table = &CProcROT::Get();
        (*table)->AddRef();
        return S_OK;
    }
    STDMETHODIMP RegisterObjectParam(LPOLESTR key, IUnknown* object) override
    {
        if (!key || !object)
            return E_INVALIDARG;
        object->AddRef();
        RevokeObjectParam(key);
        m_params[key] = object;
        return S_OK;
    }
    STDMETHODIMP GetObjectParam(LPOLESTR key, IUnknown** object) override
    {
        if (!key || !object)
            return E_INVALIDARG;
        *object = nullptr;
        const auto it = m_params.find(key);
        if (it == m_params.end())
            return E_FAIL;
        *object = it->second;
        (*object)->AddRef();
        return S_OK;
    }
    STDMETHODIMP EnumObjectParam(IEnumString** keys) override
    {
        if (keys)
            *keys = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP RevokeObjectParam(LPOLESTR key) override
    {
        if (!key)
            return E_INVALIDARG;
        const auto it = m_params.find(key);
        if (it == m_params.end())
            return S_FALSE;
        it->second->Release();
        m_params.erase(it);
        return S_OK;
    }

private:
    ~CBindCtx()
    {
        ReleaseBoundObjects();
        for (auto& [key, object] : m_params)
            object->Release();
    }

    std::vector<IUnknown*> m_bound;
    std::map<std::wstring, IUnknown*> m_params;
    BIND_OPTS m_options{sizeof(BIND_OPTS), 0, 0x2 | 0x10, 0};
};

std::recursive_mutex& BindLock()
{
    static std::recursive_mutex lock;
    return lock;
}

HRESULT MakeContext(DWORD bindFlags, DWORD mode, IBindCtx** context)
{
    HRESULT hr = CreateBindCtx(0, context);
    if (FAILED(hr))
        return hr;
    BIND_OPTS options{sizeof(BIND_OPTS), bindFlags, mode, 0};
    hr = (*context)->SetBindOptions(&options);
    if (FAILED(hr)) {
        (*context)->Release();
        *context = nullptr;
    }
    return hr;
}

HRESULT BindDirectly(IMoniker* moniker, DWORD bindFlags, DWORD mode, REFIID iid, void** out)
{
    IBindCtx* context = nullptr;
    HRESULT hr = MakeContext(bindFlags, mode, &context);
    if (FAILED(hr))
        return hr;
    hr = moniker->BindToObject(context, nullptr, iid, out);
    context->Release();
    return hr;
}

// The registered object's `iid`, or MK_E_UNAVAILABLE.
HRESULT FromTable(IMoniker* moniker, REFIID iid, void** out)
{
    IUnknown* running = nullptr;
    HRESULT hr = CProcROT::Get().GetObject(moniker, &running);
    if (FAILED(hr))
        return hr;
    hr = running->QueryInterface(iid, out);
    running->Release();
    return hr;
}

template <class Interface> void ReleaseAndClear(Interface*& held)
{
    if (held)
        held->Release();
    held = nullptr;
}

// `*target` becomes `*target` composed with `part` (or `part` when empty).
HRESULT ComposeOnto(IMoniker** target, IMoniker* part)
{
    if (!*target) {
        part->AddRef();
        *target = part;
        return S_OK;
    }
    IMoniker* composed = nullptr;
    const HRESULT hr = (*target)->ComposeWith(part, FALSE, &composed);
    if (FAILED(hr))
        return hr;
    (*target)->Release();
    *target = composed;
    return S_OK;
}

// Walks the moniker's parts from the left: the first prefix short of the
// whole moniker whose object is registered in the process table is the
// container, and what follows it the rest. No container (or a moniker
// without parts) leaves all three null.
HRESULT FindContainer(IMoniker* moniker, IMoniker** containerName, IUnknown** container, IMoniker** rest)
{
    IEnumMoniker* parts = nullptr;
    HRESULT hr = moniker->Enum(TRUE, &parts);
    if (FAILED(hr) || !parts)
        return S_OK;
    IMoniker* prefix = nullptr;
    IMoniker* part = nullptr;
    hr = S_OK;
    while (parts->Next(1, &part, nullptr) == S_OK) {
        IMoniker*& growing = *container ? *rest : prefix;
        hr = ComposeOnto(&growing, part);
        part->Release();
        if (FAILED(hr))
            break;
        if (*container || moniker->IsEqual(prefix) == S_OK)
            continue;
        if (SUCCEEDED(CProcROT::Get().GetObject(prefix, container))) {
            *containerName = prefix;
            prefix = nullptr;
        }
    }
    parts->Release();
    if (prefix)
        prefix->Release();
    if (FAILED(hr)) {
        ReleaseAndClear(*rest);
        ReleaseAndClear(*container);
        ReleaseAndClear(*containerName);
    }
    return hr;
}

// The rest of a moniker bound as an item of the container object.
HRESULT BindInContainer(IMoniker* containerName, IUnknown* container, IMoniker* rest, DWORD bindFlags, DWORD mode,
                        REFIID iid, void** out)
{
    IBindCtx* context = nullptr;
    HRESULT hr = MakeContext(bindFlags, mode, &context);
    if (FAILED(hr))
        return hr;
    LPOLESTR item = nullptr;
    hr = rest->GetDisplayName(context, containerName, &item);
    IOleItemContainer* items = nullptr;
    if (SUCCEEDED(hr))
        hr = container->QueryInterface(IID_IOleItemContainer, reinterpret_cast<void**>(&items));
    if (SUCCEEDED(hr)) {
        hr = items->GetObject(item, BINDSPEED_INDEFINITE, context, iid, out);
        items->Release();
    }
    CoTaskMemFree(item);
    context->Release();
    return hr;
}

} // namespace

HRESULT CreateBindCtx(DWORD, IBindCtx** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = new (std::nothrow) CBindCtx();
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT OvtBindMoniker(IMoniker* moniker, DWORD bindFlags, DWORD mode, REFIID iid, void** out)
{
    if (!moniker || iid == GUID_NULL || !out)
        return E_INVALIDARG;
    *out = nullptr;
    if (bindFlags == OVT_BIND_JUSTTESTEXISTENCE)
        return BindDirectly(moniker, bindFlags, mode, iid, out);
    HRESULT hr = FromTable(moniker, iid, out);
    if (hr != MK_E_UNAVAILABLE)
        return hr;
    std::lock_guard<std::recursive_mutex> hold(BindLock());
    // Another thread may have loaded it while this one waited.
    hr = FromTable(moniker, iid, out);
    if (hr != MK_E_UNAVAILABLE)
        return hr;
    IMoniker* rest = nullptr;
    IUnknown* container = nullptr;
    IMoniker* containerName = nullptr;
    hr = FindContainer(moniker, &containerName, &container, &rest);
    if (SUCCEEDED(hr)) {
        if (container && rest)
            hr = BindInContainer(containerName, container, rest, bindFlags, mode, iid, out);
        else
            hr = BindDirectly(moniker, bindFlags, mode, iid, out);
    }
    ReleaseAndClear(rest);
    ReleaseAndClear(container);
    ReleaseAndClear(containerName);
    return hr;
}
