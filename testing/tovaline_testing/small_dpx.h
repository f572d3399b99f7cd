// The bytes of a small 10-bit RGB DPX frame (big-endian header, one row of the
// given width), for tests and benchmarks that need real still-image files.
#pragma once

#include <cstdint>
#include <vector>

namespace tovaline_test {

// timecode is the header's packed timecode word; all ones means none.
inline std::vector<std::uint8_t> SmallDpxFrame(std::uint32_t width = 1, std::uint32_t timecode = 0xFFFFFFFFu)
{
    std::vector<std::uint8_t> dpx(2048 + 4 * static_cast<std::size_t>(width), 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dpx[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
    };
    dpx[0] = 'S', dpx[1] = 'D', dpx[2] = 'P', dpx[3] = 'X';
    put32(4, 2048);
    put32(772, width);
    put32(776, 1);
    dpx[771] = 1;
    dpx[780 + 20] = 50;
    dpx[780 + 23] = 10;
    dpx[780 + 25] = 1;
    put32(780 + 28, 2048);
    put32(1920, timecode);
    return dpx;
}

} // namespace tovaline_test
