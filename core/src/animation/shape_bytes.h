// Little-endian fields of the keyed-path and shape-keys buffers.
#pragma once

#include <bit>
#include <cstdint>

// Reads and writes the fields one byte at a time, lowest byte first, so host byte order and
// alignment do not matter. Callers check the bounds.
inline std::uint32_t KQShapeLoadU32(const std::uint8_t* at)
{
    // Widened first, because 0x80 << 24 does not fit a signed int.
    return at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t{at[3]} << 24;
}

inline double KQShapeLoadF64(const std::uint8_t* at)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t{at[i]} << (8 * i);
    return std::bit_cast<double>(bits);
}

inline void KQShapeStoreU32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void KQShapeStoreF64(std::uint8_t* at, double v)
{
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}
