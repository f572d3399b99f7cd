// How the pixels of a format lie in memory: one or two planes, each a stream
// of samples of one kind arranged per pixel or per pair of 4:2:2 pixels.
#pragma once

#include <oskel/oskel.h>

#include <cstdint>

namespace oskel {

enum class Sample : unsigned char {
    U8,
    U16,
    U10in16, // 10 significant bits at the top of 16
    S2_14,
    F32,
    W10BE, // three 10-bit samples per big-endian 32-bit word, from the top bit
    W10LE, // the same word stored little-endian
    V210,  // three 10-bit samples per little-endian word, from the lowest bit
    // A 2.14 value held as the 10-bit video-level code it rounds to, in the low
    // ten bits of a little-endian 16-bit word: the codes a codec takes from 2.14.
    S2_14Codes10,
};

enum class Arrangement : unsigned char {
    Interleaved, // `channels` samples per pixel in `order`
    Pair422,     // four samples per two pixels: Cb Y0 Cr Y1, or Y0 Cb Y1 Cr
    LinePlanes,  // 4:2:2 by lines: the line's Y samples, then its Cb, then its Cr
};

// Logical channels of the converter's pixels: colour 0..2 (R G B, Y Cb Cr, or
// the single value in 0) and alpha in 3.
struct Plane {
    Arrangement arrangement = Arrangement::Interleaved;
    Sample sample = Sample::U8;
    int channels = 0;     // samples per pixel (Interleaved)
    int order[4] = {};    // logical channel of each stored sample (Interleaved)
    bool cbFirst = false; // Pair422: Cb Y0 Cr Y1
    bool valid() const { return channels > 0; }
};

enum class Model : unsigned char { RGB, YCC601, YCC709, Mono };

struct Layout {
    Plane colour;
    Plane alpha; // separate alpha plane, when valid()
    Model model = Model::RGB;
    bool videoLevels = false;
    bool hasAlpha = false; // interleaved or separate
    int lineOrder = 0;     // 1 bottom-up, 2 top-down, 0 not said
    int splitField = 0;    // 0 none, 1 even field first, 2 odd field first
    bool valid() const { return colour.valid(); }
};

// The layout of a format the converter reads and writes; invalid otherwise.
Layout LayoutOf(const GUID& format);

// Bytes of one row of a plane (64-bit so that callers can check the range).
std::uint64_t PlaneRowBytes(const Plane& plane, std::int64_t width);
// Bytes of one row of every plane of the format, or 0 for formats without a
// pixel layout. Formats the converter cannot read still have sizes when their
// pixel size is known.
std::uint64_t FormatRowBytes(const GUID& format, std::int64_t width, std::uint64_t* colourRowBytes);

} // namespace oskel
