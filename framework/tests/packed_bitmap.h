// A packed 32-bit bitmap of one colour, as a module's resource carries it.
#pragma once

#include <platform/gdi.h>

#include <vector>

namespace pendra_test {

inline std::vector<BYTE> PackedBitmap(LONG w, LONG h, BYTE blue, BYTE green, BYTE red)
{
    std::vector<BYTE> bytes(40 + static_cast<size_t>(w) * h * 4);
    // The header written field by field, little-endian.
    auto put = [&](size_t at, DWORD v, int n) {
        for (int i = 0; i < n; ++i)
            bytes[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put(0, 40, 4);
    put(4, static_cast<DWORD>(w), 4);
    put(8, static_cast<DWORD>(h), 4);
    put(12, 1, 2);
    put(14, 32, 2);
    for (size_t i = 40; i < bytes.size(); i += 4) {
        bytes[i] = blue;
        bytes[i + 1] = green;
        bytes[i + 2] = red;
    }
    return bytes;
}

} // namespace pendra_test
