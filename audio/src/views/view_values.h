// What several of the mixer's views say alike: a number as a control value,
// and the events that tell them the meters were set up anew.
#pragma once

#include <platform/variant.h>

namespace sonvar {

// The generic events' names: the strips' meters, the input monitor's meters.
inline constexpr wchar_t kVuConfigurationChange[] = L"VU Configuration Change";
inline constexpr wchar_t kMonitorVuChange[] = L"Monitor VU Configuration Change";

inline VARIANT DoubleVar(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

} // namespace sonvar
