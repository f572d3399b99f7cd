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

} // namespace HJ
