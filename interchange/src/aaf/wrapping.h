// What the wrappers of objects inside mobs share: asking an interchange
// object for an interface, and making a wrapper bound to an AAF object.
#pragma once

#include "tessel/aaf/mob_objects.h"

#include "aaf/aaf_query.h"

namespace KA {

// The interface `I` of an interchange object, with a reference of its own; empty when it has none.
template <typename I> HJ::IFPtr<I> AskFor(HJ::UnknownIF* from, const GUID& iid)
{
    void* raw = nullptr;
    HJ::IFPtr<I> to;
    if (from && SUCCEEDED(from->QueryInterface(iid, &raw)) && raw) {
        to = static_cast<I*>(raw);
        static_cast<I*>(raw)->Release();
    }
    return to;
}

// Creates `T` for `iid`, binds it to `aaf` in the creator's container and, for
// mob objects, gives it its owner links. `out` is set only on success.
template <typename T, typename IF>
HRESULT MakeWrapper(Object* creator, IUnknown* aaf, const GUID& iid, IF** out)
{
    if (!creator || !out)
        return E_POINTER;
    *out = nullptr;
    if (!aaf)
        return E_POINTER;
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = creator->Container(&hr);
    if (FAILED(hr))
        return hr;
    IF* made = nullptr;
    if (FAILED(hr = T::CreateInstance(iid, reinterpret_cast<void**>(&made))))
        return hr;
    if (FAILED(hr = dynamic_cast<Object*>(made)->Initialize(aaf, container))) {
        static_cast<HJ::UnknownIF*>(made)->Release();
        return hr;
    }
    if (auto child = AskFor<HJ::MobObjectIF>(made, HJ::IID_MobObjectIF);
        child && FAILED(hr = SetOwnerLinks(creator, child.get()))) {
        static_cast<HJ::UnknownIF*>(made)->Release();
        return hr;
    }
    *out = made;
    return S_OK;
}

// True when the AAF object answers `I`.
template <typename I> bool Answers(IUnknown* object)
{
    HRESULT hr = E_FAIL;
    QueryAAF<I>(object, &hr);
    return SUCCEEDED(hr);
}

// A wrapper's internal AAF object as the AAF interface `I`.
template <typename I> HRESULT InternalAs(HJ::ObjectIF* object, platform::ComPtr<I>& out)
{
    if (!object)
        return E_POINTER;
    platform::ComPtr<IUnknown> internal;
    HRESULT hr = object->GetInternalObject(internal.put());
    if (FAILED(hr))
        return hr;
    out = QueryAAF<I>(internal.get(), &hr);
    return hr;
}

// Hands the internal AAF object of `given`, as `I`, to `add` of the wrapper's held AAF object.
template <typename I, typename Held, typename Method>
HRESULT AddInternalTo(const platform::ComPtr<Held>& held, Method add, HJ::ObjectIF* given)
{
    if (!given)
        return E_POINTER;
    if (!held)
        return E_UNEXPECTED;
    platform::ComPtr<I> aaf;
    const HRESULT hr = InternalAs(given, aaf);
    if (FAILED(hr))
        return hr;
    return (held.get()->*add)(aaf.get());
}

// The timeline slot `slotID` of a mob and the zero timecode of its edit rate.
inline HRESULT TimelineSlotOf(HJ::MobIF* mob, ULONG slotID, HJ::IFPtr<HJ::TimelineSlotIF>& timeline,
                              HJ::TimeCode* zero)
{
    if (!mob)
        return E_POINTER;
    HJ::SlotIF* rawSlot = nullptr;
    HRESULT hr = mob->LookupSlotByID(slotID, &rawSlot);
    if (FAILED(hr))
        return hr;
    HJ::IFPtr<HJ::SlotIF> slot(rawSlot);
    static_cast<HJ::UnknownIF*>(rawSlot)->Release();
    timeline = AskFor<HJ::TimelineSlotIF>(slot.get(), HJ::IID_TimelineSlotIF);
    if (!timeline)
        return E_NOINTERFACE;
    return timeline->GetEditRateTimecode(zero);
}

} // namespace KA
