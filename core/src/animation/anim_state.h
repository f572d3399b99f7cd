// What the animation objects read of a curve, shared by the property and the
// hierarchy handles.
#pragma once

#include <corbel/animation_curves.h>

#include <functional>

// The state word of one curve at a local time: 0x21, the key bits, the
// temporary-value bit (asked only of an animated curve) and the type bit.
ULONG KQAnimCurveState(IKQVarDoubleToDouble2* curve, double localTime, const std::function<bool()>& hasTempValue);
// 0x10000 and the answers of the expression behind the curve, or 0.
ULONG KQAnimExpressionBits(IUnknown* curve);
// True when the object answers a temporary-value face with a pending edit.
bool KQAnimHasTempValue(IUnknown* source);
// The time on a frame of the current project; unchanged without one.
double KQAnimRoundToFrame(double t);

// The curve's own default tolerance for a key operation.
constexpr double kKQDefaultKeyTolerance = -1.0;
// Characters of a GUID in registry form with its terminator.
constexpr unsigned long kKQGuidTextLength = 39;

// TRUE when the variable has keys.
inline bool KQAnimIsAnimated(IKQVarDoubleToDouble* variable)
{
    BOOL animated = FALSE;
    return variable && variable->IsAnimated(&animated) == S_OK && animated;
}

// Replaces a held reference.
template <class T> void KQAnimHold(T*& slot, T* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}
