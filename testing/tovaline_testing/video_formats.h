// Video formats that tests of several modules open HAL files with.
#pragma once

#include <corbel/hal_records.h>
#include <kestral/pixel_format_ids.h>

namespace tovaline_test {

// 1920 x 1080 progressive at 25 frames, 10-bit 4:2:2 (v210), 16:9.
inline tagKQHwVideoFormat Format1080p10()
{
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof(f);
    f.dwVersion = 3;
    f.videoConfig = 64;
    f.dFrameRate = 25.0;
    f.dwWidth = 1920;
    f.dwHeight = 1080;
    f.idImageFormat = VEMTUID_CbYCrY709_V210;
    f.fieldDominance = 2;
    f.dwAspectNumerator = 16;
    f.dwAspectDenominator = 9;
    return f;
}

} // namespace tovaline_test
