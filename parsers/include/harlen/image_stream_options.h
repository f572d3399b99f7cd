// The options a movie's image stream takes through IKQImageStreamParser::SetOption.
#pragma once

#include <platform/wintypes.h>

namespace harlen {

// The decoder's RGB frames are at video levels (TRUE) or full range.
constexpr ULONG kStreamOptionVideoLevels = 0;
// Asks whether the stream fills line-planar 10-bit 4:2:2 pictures with the
// decoder's own codes wherever its frames are of the picture's matrix at video
// range: S_OK from a stream that does, S_FALSE from one whose frames fill them
// through RGB only (full chroma, say); the answer changes nothing else.
constexpr ULONG kStreamOptionLinePlanes = 1;
// Asks whether the stream fills 10-bit 4:4:4 Y'CbCr pictures (CbYCrA 10.6)
// with the decoder's own codes of full chroma, above white and below black too,
// where its frames are 4:4:4 of the picture's matrix at video range (BT.601
// frames changing matrix on their codes into a BT.709 picture): S_OK from a
// stream that does, S_FALSE from one whose frames fill them through RGB only.
constexpr ULONG kStreamOptionFullChromaPlanes = 2;

} // namespace harlen
