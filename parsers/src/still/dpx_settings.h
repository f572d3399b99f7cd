// The settings record of the DPX and Cineon parser (432 bytes, little-endian)
// and the older 176-byte record it still reads.
#pragma once

#include <kestral/time_value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace harlen::dpx {

constexpr std::uint32_t kSettingsIdentifier = 0x4E8C0001;
constexpr std::size_t kSettingsBytes = 432;
constexpr std::size_t kOldSettingsBytes = 176;

struct DpxSettings {
    bool importAlternateByteSwap = false;
    bool importAlternateLinePadding = false;
    bool importTimecode = true;
    float importLevels[5] = {};
    std::string importSourceName;
    bool exportBigEndian = true;
    bool exportAlternateByteSwap = false;
    bool exportAlternateLinePadding = false;
    bool exportBgr = false;
    bool exportPlanar = false;
    bool exportPlanarAlpha = false;
    std::uint32_t exportBitDepth = 10;
    std::uint32_t exportAlphaBitDepth = 10;
    std::uint32_t exportPacking = 1;
    float exportLevels[5] = {2.2f, 64.0f, 4.5f, 18.414f, 940.0f};
    bool writeTimecode = true;
    bool userTimecode = false;
    std::uint32_t transferSetting = 0;
    CKQTime startTimecode = CKQTime::Zero;
    std::string exportSourceName;
    bool applyPost3DLut = false;
    std::string post3DLutPath;

    // Defaults of the variant: Cineon writes little-endian unless told otherwise.
    explicit DpxSettings(bool dpx = true) : exportBigEndian(dpx) {}

    // Brings every value into the record's bounds: a bit depth outside 8, 10,
    // 12, 16 and 32 becomes 10 (Cineon writes only 8 and 10), a packing above 2
    // filled method A, a transfer setting outside 0 to 4 linear; texts are cut
    // to their fields.
    void ClampToBounds(bool dpx);

    std::vector<std::uint8_t> ToRecord() const;
    // Reads the current record (identifier first) or the older one; the bytes
    // used come back in `consumed`. false when the block is too short.
    bool FromBlock(const std::uint8_t* block, std::size_t size, std::size_t* consumed);
};

// The record's name where it crosses the parser's settings block.
using tagKQDPXSettings = DpxSettings;

} // namespace harlen::dpx
