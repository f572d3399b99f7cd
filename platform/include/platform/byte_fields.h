// Unsigned fields read out of outside bytes one byte at a time, in the byte
// order their format gives: never through a cast of the bytes to a wider type.
// The caller has checked that the field's bytes are there.
#pragma once

#include <cstdint>

namespace platform {

// A field of `bytes` bytes (1 to 8), least significant byte first.
constexpr std::uint64_t LoadLittleEndian(const unsigned char* p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// A field of `bytes` bytes (1 to 8), most significant byte first.
constexpr std::uint64_t LoadBigEndian(const unsigned char* p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

constexpr std::uint16_t LoadLE16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(LoadLittleEndian(p, 2));
}
constexpr std::uint32_t LoadLE32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(LoadLittleEndian(p, 4));
}
constexpr std::uint64_t LoadLE64(const unsigned char* p)
{
    return LoadLittleEndian(p, 8);
}
constexpr std::uint16_t LoadBE16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(LoadBigEndian(p, 2));
}
constexpr std::uint32_t LoadBE32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(LoadBigEndian(p, 4));
}
constexpr std::uint64_t LoadBE64(const unsigned char* p)
{
    return LoadBigEndian(p, 8);
}

} // namespace platform
