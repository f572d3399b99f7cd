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

// The tape's timecode at `sourcePosition`, moved to `frameRate` by the phase of
// its pulldown at `phasePosition`. The result is the conversion's; `answered`
// receives the tape's own (1 when it gave the ordinary timecode for the alternate).
HRESULT TapeTimecodeAt(HJ::TapeMobIF* tape, const HJ::TimeCode& sourcePosition, ULONG slotID,
                       const HJ::TimeCode& phasePosition, LONG frameRate, LONG alternate, HJ::TimeCode* out,
                       HRESULT* answered);

// Follows the first media slot of `mob` from its position to the source it
// references. `position` and `slotID` receive where in that source it lands;
// the result is the search's (S_FALSE when nothing is referenced).
HRESULT FindFirstMediaSource(Mob& mob, HJ::TimeCode* position, ULONG* slotID, HJ::IFPtr<HJ::MobIF>* source);

} // namespace KA
