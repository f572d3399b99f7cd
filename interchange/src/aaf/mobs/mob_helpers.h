// Small helpers the mob classes share.
#pragma once

#include "tessel/aaf/mob.h"

namespace KA {

// The interface `I` of an interchange object, counted, or empty.
template <typename I> HJ::IFPtr<I> AskFor(HJ::UnknownIF* object, const GUID& iid, HRESULT* status = nullptr)
{
    HJ::IFPtr<I> result;
    void* raw = nullptr;
    const HRESULT hr = object ? object->QueryInterface(iid, &raw) : E_POINTER;
    if (status)
        *status = hr;
    if (SUCCEEDED(hr) && raw) {
        result = static_cast<I*>(raw);
        static_cast<HJ::UnknownIF*>(static_cast<I*>(raw))->Release();
    }
    return result;
}

// Moves a counted reference out to a caller's pointer.
template <typename I> void HandOut(HJ::IFPtr<I>& held, I** out)
{
    *out = held.get();
    if (*out)
        static_cast<HJ::UnknownIF*>(*out)->AddRef();
}

// The phase frame of the pulldown nearest the end of the component chain of
// the tape mob's slot at `position`, 0 when there is none.
HRESULT TapePulldownPhase(HJ::MobIF* tape, ULONG slotID, const HJ::TimeCode& position, LONG* out);

} // namespace KA
