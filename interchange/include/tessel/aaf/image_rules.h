// Rules of the digital image descriptors that depend only on values: the
// raster corrections of resolutions stored at a reduced width, and the
// compression AUID written for a resolution or video-compression identifier.
#pragma once

#include <aafsdk/aaf_types.h>

namespace KA {

// The picture coding label of uncompressed pictures, as an AUID.
aafUID_t UncompressedCodingAUID();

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
