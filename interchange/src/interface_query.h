// Asking a model object for one of its interfaces, as a held pointer.
#pragma once

#include "tessel/interfaces.h"

namespace HJ {

// The interface, with a reference of its own; null when the object lacks it.
template <typename I> IFPtr<I> Ask(UnknownIF* object, const GUID& iid)
{
    IFPtr<I> held;
    void* raw = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(iid, &raw)) && raw) {
        held = static_cast<I*>(raw);
        static_cast<I*>(raw)->Release();
    }
    return held;
}

// Takes over the one reference an out argument handed back.
template <typename I> IFPtr<I> Adopt(I* raw)
{
    IFPtr<I> held(raw);
    if (raw)
        static_cast<UnknownIF*>(raw)->Release();
    return held;
}

// Calls `visit` with each item an enumerator hands out (NextOne), in order,
// until the enumerator ends or a visit fails; the failure is returned.
template <typename Item, typename Enumerator, typename Visit> HRESULT ForEachItem(Enumerator* items, Visit visit)
{
    while (items) {
        Item* raw = nullptr;
        if (FAILED(items->NextOne(&raw)) || !raw)
            break;
        auto item = Adopt(raw);
        const HRESULT hr = visit(item);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Each component of a sequence, in order.
template <typename Visit> HRESULT ForEachComponent(SequenceIF* sequence, Visit visit)
{
    EnumComponentsIF* raw = nullptr;
    const HRESULT hr = sequence->GetComponents(&raw);
    auto components = Adopt(raw);
    if (FAILED(hr))
        return hr;
    return ForEachItem<ComponentIF>(components.get(), visit);
}

// The slot of a mob by identifier, and the segment of a slot; a success
// without an object is E_UNEXPECTED.
inline HRESULT LookupSlot(MobIF* mob, ULONG id, IFPtr<SlotIF>* out)
{
    SlotIF* raw = nullptr;
    const HRESULT hr = mob->LookupSlotByID(id, &raw);
    *out = Adopt(raw);
    return SUCCEEDED(hr) && !*out ? E_UNEXPECTED : hr;
}

inline HRESULT SegmentOf(SlotIF* slot, IFPtr<SegmentIF>* out)
{
    SegmentIF* raw = nullptr;
    const HRESULT hr = slot->GetSegment(&raw);
    *out = Adopt(raw);
    return SUCCEEDED(hr) && !*out ? E_UNEXPECTED : hr;
}

// The essence descriptor of a file mob; a success without one is E_UNEXPECTED.
inline HRESULT DescriptorOf(FileMobIF* file, IFPtr<FileDescriptorIF>* out)
{
    FileDescriptorIF* raw = nullptr;
    const HRESULT hr = file->GetFileDescriptor(&raw);
    *out = Adopt(raw);
    return SUCCEEDED(hr) && !*out ? E_UNEXPECTED : hr;
}

} // namespace HJ
