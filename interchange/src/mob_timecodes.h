// The timecodes every mob of the model derives from its first slot and its
// own timecode, the same over any container layer.
#pragma once

#include "interface_query.h"

namespace HJ {

// The first slot's length as a timecode; rates of 96 and 100 frames a second
// count as a quarter of that, 72 and 75 as a third. E_FAIL for a mob without slots.
inline HRESULT FirstSlotLengthTimecode(MobIF& mob, TimeCode* out)
{
    if (!out)
        return E_POINTER;
    SlotIF* raw = nullptr;
    HRESULT hr = mob.GetSlotAt(0, &raw);
    auto slot = Adopt(raw);
    if (FAILED(hr))
        return hr;
    if (!slot)
        return E_FAIL;
    if (FAILED(hr = slot->GetLengthTimecode(out)))
        return hr;
    const int fps = out->GetFPS();
    if (fps == 96 || fps == 100)
        out->MapOffset(fps / 4, 0, Rational{1, 1});
    const int folded = out->GetFPS();
    if (folded == 72 || folded == 75)
        out->MapOffset(folded / 3, 0, Rational{1, 1});
    return hr;
}

// The mob's timecode at its position, and that timecode moved on by the first slot's length.
inline HRESULT OffsetToTimecodeOf(MobIF& mob, LONG frameRate, LONG alternate, TimeCode* outOffset,
                                  TimeCode* outTimecode)
{
    if (!outOffset || !outTimecode)
        return E_POINTER;
    TimeCode at;
    HRESULT hr = mob.GetPositionTimecode(frameRate, alternate, &at);
    if (FAILED(hr))
        return hr;
    TimeCode length;
    if (FAILED(hr = mob.GetFirstSlotLengthTimecode(&length)) ||
        FAILED(hr = length.MapOffset(at.GetFPS(), 0, Rational{1, 1})))
        return hr;
    *outOffset = at;
    *outTimecode = at + length;
    return hr;
}

} // namespace HJ
