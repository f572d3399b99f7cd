// Little-endian fields of the image-file headers, read from and written into
// byte arrays one field at a time.
#pragma once

#include <platform/byte_fields.h>

#include <cstddef>
#include <cstdint>

namespace harlen::imagefile {

inline std::uint16_t LE16(const unsigned char* p)
{
    return platform::LoadLE16(p);
}

inline std::uint32_t LE32(const unsigned char* p)
{
    return platform::LoadLE32(p);
}

inline void PutLE16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void PutLE32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace harlen::imagefile
