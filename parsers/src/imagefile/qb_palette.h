// The palette of a colour-mapped image file: 256 entries of red, green and
// blue, the largest index the format allows and the count of entries read.
#pragma once

#include <array>
#include <cstdint>

namespace harlen::imagefile {

struct QBPalette {
    // Entries past the limit leave the outputs as they were.
    void Get(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) const
    {
        if (!Holds(index))
            return;
        if (r)
            *r = entries[3 * index];
        if (g)
            *g = entries[3 * index + 1];
        if (b)
            *b = entries[3 * index + 2];
    }
    void Set(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        if (!Holds(index))
            return;
        entries[3 * index] = r;
        entries[3 * index + 1] = g;
        entries[3 * index + 2] = b;
    }
    bool Holds(int index) const { return index >= 0 && index <= limit && index <= 255; }
    // The colour of an index read from a file (any byte value), entry 0 past the table.
    const std::uint8_t* Colour(int index) const { return &entries[3 * static_cast<std::uint8_t>(index)]; }

    std::array<std::uint8_t, 256 * 3> entries{};
    int limit = 255;
    int count = 0;
};

} // namespace harlen::imagefile
