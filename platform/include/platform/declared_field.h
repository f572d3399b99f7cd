// The one way a reader takes a count, size, length, duration, offset, rate,
// stamp or dimension from a file it reads: each field by a name, its place in
// the file and its width. When the environment names a descriptor in
// TOVALINE_DECLARED_FIELDS_FD, each field read is written there once, as the
// line "<name>\t<offset>\t<width>", so that a test can damage every field the
// readers believe without a list of them written by hand.
#pragma once

#include "platform/byte_fields.h"

#include <cstdint>
#include <string_view>

namespace platform {

// Whether the fields read are being recorded.
bool DeclaredFieldsRecorded();

// Records the field `name` (with " of track <n>" where `track` > 0), read as
// `width` ("u32be", "u16le"...) at the file's byte `at`: once for each name and
// place. A write that fails ends the recording.
void RecordDeclaredField(std::string_view name, int track, std::uint64_t at, const char* width);

// A field whose bits a routine of its own decodes (an 80-bit float's rate, a
// stamp between marker bits), named as it is read.
inline void DeclaredElsewhere(std::string_view name, std::uint64_t at, const char* width, int track = 0)
{
    if (DeclaredFieldsRecorded())
        RecordDeclaredField(name, track, at, width);
}

// A field of `width` read by `load` from `p`, recorded first where the recording is on.
template <typename Load>
inline auto TakeDeclaredField(std::string_view name, const unsigned char* p, std::uint64_t at, int track,
                              const char* width, Load load)
{
    if (DeclaredFieldsRecorded())
        RecordDeclaredField(name, track, at, width);
    return load(p);
}

inline std::uint8_t DeclaredU8(std::string_view name, const unsigned char* p, std::uint64_t at, int track = 0)
{
    return TakeDeclaredField(name, p, at, track, "u8", [](const unsigned char* b) { return b[0]; });
}
inline std::uint16_t DeclaredLE16(std::string_view name, const unsigned char* p, std::uint64_t at, int track = 0)
{
    return TakeDeclaredField(name, p, at, track, "u16le", LoadLE16);
}
inline std::uint32_t DeclaredLE32(std::string_view name, const unsigned char* p, std::uint64_t at, int track = 0)
{
    return TakeDeclaredField(name, p, at, track, "u32le", LoadLE32);
}
inline std::uint64_t DeclaredLE64(std::string_view name, const unsigned char* p, std::uint64_t at, int track = 0)
{
    return TakeDeclaredField(name, p, at, track, "u64le", LoadLE64);
}
inline std::uint16_t DeclaredBE16(std::string_view name, const unsigned char* p, std::uint64_t at, int track = 0)
{
    return TakeDeclaredField(name, p, at, track, "u16be", LoadBE16);
}
inline std::uint32_t DeclaredBE32(std::string_view name, const unsigned char* p, std::uint64_t at, int track = 0)
{
    return TakeDeclaredField(name, p, at, track, "u32be", LoadBE32);
}
inline std::uint64_t DeclaredBE64(std::string_view name, const unsigned char* p, std::uint64_t at, int track = 0)
{
    return TakeDeclaredField(name, p, at, track, "u64be", LoadBE64);
}

} // namespace platform
