// The uncompressed frames the system hands a codec (8-bit CbYCrY 4:2:2, 10-bit
// v210 4:2:2, 16-bit 2.14 fixed-point CbYCrY 4:2:2, 10-bit CbYCrY 4:2:2 held
// in the top bits of 16-bit words, and 10-bit 4:2:2 line planes: each line its Y,
// then its Cb, then its Cr codes, in the low bits of 16-bit words) and the planar
// layouts FFmpeg's codecs take.
#pragma once

#include <cstdint>
#include <vector>

namespace ffmpeg_codec {

enum class FrameLayout { CbYCrY8, V210, CbYCrYS2_14, CbYCrY10In16, LinePlanes10 };
// Planar layouts: 8 or 16 bits per sample; chroma halved across (4:2:2), quartered across (4:1:1) or halved both ways
// (4:2:0).
enum class PlaneShape { P422, P411, P420 };

struct Planes {
    int width = 0;
    int height = 0;
    int bits = 8; // 8 or 10
    PlaneShape shape = PlaneShape::P422;
    std::vector<std::uint16_t> y, cb, cr; // samples, one per element
    int chromaWidth() const;
    int chromaHeight() const;
};

// Bytes of one frame of the layout, or 0 for a raster the layout cannot hold.
std::uint64_t FrameBytes(FrameLayout layout, int width, int height);
// Unpacks a frame into planes of the given shape and depth.
void Unpack(FrameLayout layout, const std::uint8_t* frame, Planes& planes);
// Unpacks a frame row by row straight into three 4:2:2 planes of 8-bit samples, or of 16-bit
// little-endian ones at 10 bits, whose rows lie `strides` bytes apart: the same samples as
// Unpack into P422 planes, without whole planes between.
void Unpack422Into(FrameLayout layout, const std::uint8_t* frame, int width, int height, int bits,
                   std::uint8_t* const planes[3], const int strides[3]);
// Packs planes (of any shape and depth) into a frame of the layout.
void Pack(const Planes& planes, FrameLayout layout, std::uint8_t* frame);

} // namespace ffmpeg_codec
