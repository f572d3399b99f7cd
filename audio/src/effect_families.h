// The object family the module's audio effects are registered in and browsed by.
#pragma once

#include <pendra/effects.h>
#include <platform/guid.h>

namespace sonvar {

inline constexpr const GUID& kAudioEffectFamily = KQFAMILY_AudioEffects;

} // namespace sonvar
