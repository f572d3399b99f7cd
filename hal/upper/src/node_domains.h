// The memory domains the upper HAL's nodes agree on while matching, and the
// domain a buffer reports when its picture lives on the graphics card.
#pragma once

#include <vintrel/hal_buffer.h>

namespace fennix {

constexpr LONG kDomainHost = 0;
constexpr LONG kDomainGpu = 7;
constexpr HW_Domain kGpuMemory = static_cast<HW_Domain>(5);

} // namespace fennix
