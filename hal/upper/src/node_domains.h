// The memory domains the upper HAL's nodes agree on while matching, the
// domain a buffer reports when its picture lives on the graphics card, and the
// names of component formats in graph dumps.
#pragma once

#include <vintrel/attributes.h>
#include <vintrel/hal_buffer.h>

namespace fennix {

constexpr LONG kDomainHost = 0;
constexpr LONG kDomainGpu = 7;
constexpr HW_Domain kGpuMemory = static_cast<HW_Domain>(5);

inline const char* ComponentName(AttrComponentFormat c)
{
    switch (static_cast<int>(c)) {
    case 2: return "8";
    case 4: return "2.14";
    case 8: return "10.6";
    case 64: return "float";
    case 512: return "v210";
    case 1024: return "10BE";
    case 2048: return "10LE";
    default: return "???";
    }
}

} // namespace fennix
