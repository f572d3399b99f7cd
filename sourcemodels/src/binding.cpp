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

// Recursive, so that a bind which leads back into OvtBindMoniker on the same thread does not block
// on the lock it already holds.
std::recursive_mutex& BindLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// On success the caller owns the context. If the options cannot be set, the context is released
// and nulled here, so a failure leaves nothing to free.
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

// Lets the moniker bind itself, with a fresh context and no moniker to its left. The context is
// needed just for the call and is released whatever the result.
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
    // An object that is registered but lacks the interface returns its own error, not
    // MK_E_UNAVAILABLE, so OvtBindMoniker stops there and does not load a second one.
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
    // The first part is shared rather than composed; the extra reference lets the caller release
    // `part` in both cases.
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
        // Parts extend the prefix until a container is found and the rest from then on. For parts
        // A, B, C with A+B registered, the prefix grows to A+B and the rest becomes C.
        IMoniker*& growing = *container ? *rest : prefix;
        hr = ComposeOnto(&growing, part);
        part->Release();
        if (FAILED(hr))
            break;
        // The whole moniker is not looked up here, since OvtBindMoniker has already missed it in
        // the table; a hit would also leave no rest to bind.
        if (*container || moniker->IsEqual(prefix) == S_OK)
            continue;
        if (SUCCEEDED(CProcROT::Get().GetObject(prefix, container))) {
            *containerName = prefix;
            // The reference now belongs to `containerName`; clearing the prefix keeps the release
            // after the loop from dropping it.
            prefix = nullptr;
        }
    }
    parts->Release();
    if (prefix)
        prefix->Release();
    // A failure part-way may leave a container with an incomplete rest, so all three results are
    // cleared together.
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
    // The item name is the rest's display name with the container's moniker to its left, which is
    // the form passed on to the container's GetObject.
    hr = rest->GetDisplayName(context, containerName, &item);
    IOleItemContainer* items = nullptr;
    if (SUCCEEDED(hr))
        hr = container->QueryInterface(IID_IOleItemContainer, reinterpret_cast<void**>(&items));
    if (SUCCEEDED(hr)) {
        hr = items->GetObject(item, BINDSPEED_INDEFINITE, context, iid, out);
        items->Release();
    }
    // Reached on failure too: CoTaskMemFree accepts the null left when no display name was
    // produced.
    CoTaskMemFree(item);
    context->Release();
    return hr;
}

} // namespace

// Builds the context over the process running-object table, the same one FromTable and
// FindContainer search. The DWORD is ignored.
HRESULT CreateBindCtx(DWORD, IBindCtx** out)
{
    if (!out)
        return E_INVALIDARG;
    return platform::CreateBindContext(&CProcROT::Get(), out);
}

// Tries the cheapest source first: the process table without the lock, the table again under it,
// then a registered container, and last the moniker's own binding.
HRESULT OvtBindMoniker(IMoniker* moniker, DWORD bindFlags, DWORD mode, REFIID iid, void** out)
{
    if (!moniker || iid == GUID_NULL || !out)
        return E_INVALIDARG;
    *out = nullptr;
    // An existence test goes straight to the moniker and neither consults the table nor takes the
    // lock.
    if (bindFlags == OVT_BIND_JUSTTESTEXISTENCE)
        return BindDirectly(moniker, bindFlags, mode, iid, out);
    HRESULT hr = FromTable(moniker, iid, out);
    if (hr != MK_E_UNAVAILABLE)
        return hr;
    // Held until the bind has finished, so two threads that miss the same moniker load it one
    // after the other, and the second can find what the first registered.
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
    // FindContainer's three references are owned here, and each may be null.
    ReleaseAndClear(rest);
    ReleaseAndClear(container);
    ReleaseAndClear(containerName);
    return hr;
}
