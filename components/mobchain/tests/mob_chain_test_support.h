// What the mob-chain tests of both the plug-in and its COM server build:
// output descriptions, channel records and source records.
#pragma once

#include <traskel/mob_chain.h>

#include <kestral/pixel_format_ids.h>

#include <tessel/source_record.h>

#include <array>
#include <cstring>
#include <string>

namespace mobchain_test {

// The output's 384-byte video storage description, little-endian at the
// offsets the chain reads.
inline std::array<BYTE, TRASKEL::kVideoStorageFormatSize> Description(const GUID& format, LONG width, LONG height,
                                                                      double rate, LONG vcid = 0, LONG scan = 1,
                                                                      LONG ancillaryLines = 0)
{
    std::array<BYTE, TRASKEL::kVideoStorageFormatSize> d{};
    auto put = [&d](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put(0, TRASKEL::kVideoStorageFormatSize);
    std::uint64_t bits;
    std::memcpy(&bits, &rate, sizeof bits);
    put(24, static_cast<std::uint32_t>(bits));
    put(28, static_cast<std::uint32_t>(bits >> 32));
    put(32, static_cast<std::uint32_t>(width));
    put(36, static_cast<std::uint32_t>(height));
    put(40, format.Data1);
    d[44] = static_cast<BYTE>(format.Data2);
    d[45] = static_cast<BYTE>(format.Data2 >> 8);
    d[46] = static_cast<BYTE>(format.Data3);
    d[47] = static_cast<BYTE>(format.Data3 >> 8);
    std::memcpy(&d[48], format.Data4, 8);
    put(72, static_cast<std::uint32_t>(scan));
    put(76, 16);
    put(80, 9);
    put(88, static_cast<std::uint32_t>(ancillaryLines));
    put(232, static_cast<std::uint32_t>(vcid));
    return d;
}

inline TRASKEL::tagStreamRouteDesc Stereo()
{
    TRASKEL::tagStreamRouteDesc record;
    record.count = 2;
    record.mask = 3;
    record.channels[0] = 1;
    record.channels[1] = 2;
    return record;
}

// A 608-byte file record with a name and an essence identifier.
inline std::array<BYTE, HJ::kSourceRecordSize> FileRecord(const std::wstring& name, ULONG identifier)
{
    HJ::SourceRecord record;
    record.name = name;
    record.length = 10;
    record.sourceUMID.material.Data1 = identifier;
    record.fileUMID.material.Data1 = identifier + 1;
    std::array<BYTE, HJ::kSourceRecordSize> bytes{};
    HJ::WriteSourceRecord(record, bytes.data());
    return bytes;
}

inline GUID Id(ULONG value)
{
    return GUID{value, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
}

} // namespace mobchain_test
