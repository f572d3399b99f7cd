// Whether the project asks for dithering when caches are made, and the image
// library's conversion flag that dithers.
#pragma once

#include <corbel/content.h>
#include <platform/variant.h>

namespace fennix {

constexpr DWORD kCacheDitherFlag = 4;

// The project's "Project Dithering For Caches", a 16-bit flag (any type that
// converts to one is read as it).
inline bool ProjectDithersCaches()
{
    VARIANT value;
    VariantInit(&value);
    const bool on = SUCCEEDED(KQContentGetProperty(L"Project Dithering For Caches", &value)) &&
                    SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I2)) && value.iVal != 0;
    VariantClear(&value);
    return on;
}

} // namespace fennix
