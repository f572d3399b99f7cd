// The object family the module's audio effects are registered in and browsed by.
#pragma once

#include <platform/guid.h>

namespace sonvar {

// {AE0D7C30-95AA-11D0-B685-00A024191AE0}
inline constexpr GUID kAudioEffectFamily = {
    0xAE0D7C30, 0x95AA, 0x11D0, {0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}};

} // namespace sonvar
