// Rules of the digital image descriptors that depend only on values: the
// raster corrections of resolutions stored at a reduced width, and the
// compression AUID written for a resolution or video-compression identifier.
#pragma once

#include <aafsdk/aaf_types.h>

namespace KA {

// The picture coding label of uncompressed pictures, as an AUID.
aafUID_t UncompressedCodingAUID();

// The compression AUIDs of the uncompressed and the DV video-compression
// families, which the OMF descriptors answer as well.
inline constexpr aafUID_t kUncompressedFamilyCompression = {
    0x191DCBDF, 0xF9FF, 0x4160, {0xBB, 0x0D, 0x0D, 0x6D, 0x49, 0xFE, 0xA0, 0x19}};
inline constexpr aafUID_t kDVFamilyCompression = {
    0xEDB35390, 0x6D30, 0x11D3, {0xA0, 0x36, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};

// The stored width a descriptor reports: 1920 stored for a reduced-width
// resolution reads as the width of its samples (1440 or 1280), 1280 for 2402 as 960.
LONG CorrectStoredWidth(LONG width, LONG resolutionID);
// The full raster of a reduced-width resolution, for sampled and display views.
LONG CorrectFullRasterWidth(LONG width, LONG resolutionID);

// Kind 2: `id` is a resolution identifier and the AUID is its SMPTE coding label
// (`second` picks the other label of a pair); any other kind: a video-compression
// identifier and the AUID of its family.
aafUID_t CompressionFromVideoCompressionID(int kind, ULONG id, bool second);

} // namespace KA
