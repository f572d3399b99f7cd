// Small helpers the mob classes share.
#pragma once

#include "aaf/wrapping.h"
#include "tessel/aaf/mob.h"

namespace KA {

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
