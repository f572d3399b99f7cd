// The decoder's pixel formats against the image formats of the system, and
// the row conversions between the data map and an image.
#pragma once

#include "quicktime/qt_protocol.h"

#include <oskel/oskel.h>

namespace harlen {

// Levels: full-range RGB, RGB at video levels, ITU 601 and ITU 709 YCC.
constexpr LONG kQTLevelFullRGB = 1;
constexpr LONG kQTLevelVideoRGB = 4096;
constexpr LONG kQTLevel601 = 1024;
constexpr LONG kQTLevel709 = 2048;

// The image format of a decoder pixel format at a level; the null GUID when none.
GUID KQQTPixelFormatToImageFormat(DWORD pixelFormat, LONG level);
bool IsReadableQTPixelFormat(DWORD pixelFormat);
// A [0, 1] value as a 16-bit component, at video levels with the flag.
LONG ConvertToVideoLevel16(double x, BOOL videoLevels);

namespace qt {

// Fills `image` (already of the selected format and the frame's size) from the
// frame the answer describes; the answer has been checked against the map.
// Rows run top-down in the map and are stored from the image's last row up.
HRESULT FillImageFromFrame(const std::uint8_t* map, const FrameAnswer& frame, IKQImage* image);

// Fills `image`, a 2.14 RGBA picture of the frame's size, straight from a
// deep or ARGB frame, word for word what filling the picture of the `working`
// format (the one KQQTPixelFormatToImageFormat selects) and converting that
// into 2.14 gives; S_FALSE (nothing done) for other frames and images.
HRESULT FillFixedImageFromFrame(const std::uint8_t* map, const FrameAnswer& frame, const GUID& working,
                                IKQImage* image);

// Fills `image`, a line-planar 10-bit 4:2:2 picture of the frame's size, from
// a frame in line planes ('y2lp'), each code kept to its ten bits.
HRESULT FillLinePlanesFromFrame(const std::uint8_t* map, const FrameAnswer& frame, IKQImage* image);

// Fills `image`, a 10-bit CbYCrA 4:4:4 picture (10.6) of the frame's size, from
// a frame in line planes of full chroma ('y4lp'), each code kept to its ten
// bits at the top of its word, every pixel opaque.
HRESULT FillFullChromaFromFrame(const std::uint8_t* map, const FrameAnswer& frame, IKQImage* image);

// Writes `image` into the map at `offset` as rows of `rowBytes` in the pixel
// format, the image's last row first. E_OUTOFMEMORY when it does not fit.
HRESULT PackImageIntoMap(IKQImage* image, DWORD pixelFormat, BOOL videoLevels, std::uint8_t* map, std::size_t mapSize,
                         std::size_t offset, std::uint32_t* rowBytes);

} // namespace qt
} // namespace harlen
