// Targa files: the 18-byte header, decoding colour-mapped, true-colour and
// grey pixels (raw or run-length) into 8-bit RGBA rows, and the writer's coding.
#pragma once

#include <platform/com.h>

#include <cstdint>
#include <vector>

namespace harlen::targa {

struct Header {
    std::uint8_t idLength = 0;
    std::uint8_t mapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t firstEntry = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapEntrySize = 0;
    std::uint16_t xOrigin = 0;
    std::uint16_t yOrigin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 0;
    std::uint8_t descriptor = 0;
    bool fromBottom = true;     // bit 5 of the descriptor clear: the first stored row is the bottom line
    bool rightToLeft = false;   // bit 4 set: each stored row runs from the right edge
    std::uint64_t dataSize = 0; // bytes after the header and the identification field, up to dataEnd
    // Where the picture's data must end: the file's end, or the first of the
    // extension area, the developer area and the footer of a file that has one.
    std::uint64_t dataEnd = 0;
    // A footer that places neither area: nothing lies between the pixels and it.
    bool dataMeetsFooter = false;
};

// Where a stored row's first pixel lies in a run-length picture's data: the
// packet that holds it (its header's byte in the file) and the pixel the packet
// begins with, counted over the stored rows from the first.
struct Place {
    std::uint64_t offset = 0;
    std::uint64_t pixel = 0;
};

// E_FAIL for a short file or a kind this parser does not read.
HRESULT ReadHeader(const std::uint8_t* bytes, std::size_t size, Header* header);
// Decodes the file's pixels into width x height RGBA rows, the picture's
// bottom line first (walks them only when `rgba` is null). E_INVALIDARG for an
// image type it cannot decode, E_FAIL with words when the data ends first.
// With `rows` of them asked, from the picture's row `firstRow` counted from its
// bottom line, only those go into `rgba` (that many rows), and the walk stops
// once they are whole.
// Given `places` (CheckData's of the file), a run-length decode of some rows
// begins at the packet of their first stored row, not at the data's first.
HRESULT Decode(const std::uint8_t* bytes, std::size_t size, const Header& header, std::uint8_t* rgba,
               std::uint32_t firstRow = 0, std::uint32_t rows = UINT32_MAX, const std::vector<Place>* places = nullptr);
// Checks that the file can hold the picture its header claims, and that run-length
// packets fill it, before any pixel is allocated; the words for what is short are
// left on the thread. A run-length picture's packets are walked once, and with
// `places` the place of every stored row's first pixel is kept (one a row).
HRESULT CheckData(const std::uint8_t* bytes, std::size_t size, const Header& header,
                  std::vector<Place>* places = nullptr);
// Codes one row of RGBA pixels as Targa pixels: raw or run-length packets.
void CodeRow(const std::uint8_t* rgba, int width, bool alpha, bool runLength, std::vector<std::uint8_t>* out);

} // namespace harlen::targa
