// Pixel data of DPX and Cineon frames: unpacking each element's lines into
// floats and merging the elements into RGBA float pixels in the file's
// orientation, and the reverse for writing (orientation 0).
#pragma once

#include "still/dpx_format.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace harlen::dpx {

// The picture size the file's orientation gives (lines become columns for 4 to 7).
void PictureSize(const Picture& picture, std::uint32_t* width, std::uint32_t* height);

// S_OK when the file of `fileSize` bytes holds every line of every element the
// header describes and the frame fits the library's ceiling; checked before
// anything is allocated for the frame.
HRESULT CheckPictureData(const Picture& picture, const ImportOptions& options, std::uint64_t fileSize);

// Converts the pixel data of a whole file into `pixels` (picture width x
// height RGBA floats, row 0 first). E_FAIL when an element's data reaches
// beyond the file; nothing is written then. Given `rows`, only the picture's
// rows from `firstRow` on are made, into `pixels` of that many rows: for an
// orientation of 0 to 3 only, whose stored lines are the picture's rows.
HRESULT ReadPixels(const Picture& picture, const ImportOptions& options, const std::uint8_t* file, std::size_t fileSize,
                   float* pixels, std::uint32_t firstRow = 0, std::uint32_t rows = UINT32_MAX);

// The stored lines [from, to) of each element that hold the picture's rows from
// `firstRow` on (orientations 0 to 3 only; false for others or rows past the end).
bool StoredLines(const Picture& picture, std::uint32_t firstRow, std::uint32_t rows, std::int64_t* from,
                 std::int64_t* to);

// Stored line `line` of the element in slot `slot`, its BytesPerLine bytes, or
// null when it cannot be had.
using LineSource = std::function<const std::uint8_t*(int slot, std::int64_t line)>;
// ReadPixels from lines the caller holds (CheckPictureData has seen the file):
// E_FAIL when a line cannot be had.
HRESULT ReadPixelLines(const Picture& picture, const ImportOptions& options, const LineSource& lineOf, float* pixels,
                       std::uint32_t firstRow = 0, std::uint32_t rows = UINT32_MAX);

// Unpacks one stored line of `count` samples of an element of `components`
// components (code values scaled to 0..1, floats as stored). The line is in
// machine order; reads stay inside `bytes`.
void UnpackLine(const std::uint8_t* line, std::size_t bytes, int bitDepth, int packing, int components,
                std::size_t count, float* samples);
// Packs `count` samples (code values) of an element of `components` components
// into `line` (`bytes` long, zero-filled first).
void PackLine(const float* samples, std::size_t count, int bitDepth, int packing, int components, std::uint8_t* line,
              std::size_t bytes);
// Byte-swaps a line between file and machine order as the format's rule says.
void SwapLine(std::uint8_t* line, std::size_t bytes, int bitDepth, int packing, bool alternateByteSwap);

// Writes the elements of a picture (width x height RGBA floats, code values,
// row 0 first) after the header, each at its data offset.
class DpxPixelWriter {
public:
    DpxPixelWriter(const Picture& picture, bool bigEndian, bool alternateByteSwap, bool alternateLinePadding);
    // The bytes from the end of the 2048-byte header to the end of the data.
    bool Write(const float* pixels, std::vector<std::uint8_t>* out) const;

private:
    const Picture& m_picture;
    bool m_bigEndian;
    bool m_alternateByteSwap;
    bool m_alternateLinePadding;
};

} // namespace harlen::dpx
