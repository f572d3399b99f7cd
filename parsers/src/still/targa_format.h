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
    std::uint64_t dataSize = 0; // bytes after the header and the identification field
};

// E_FAIL for a short file or a kind this parser does not read.
HRESULT ReadHeader(const std::uint8_t* bytes, std::size_t size, Header* header);
// Decodes the file's pixels into width x height RGBA rows, the picture's
// bottom line first (walks them only when `rgba` is null). E_INVALIDARG for an
// image type it cannot decode, E_FAIL with words when the data ends first.
// With `rows` of them asked, from the picture's row `firstRow` counted from its
// bottom line, only those go into `rgba` (that many rows), and the walk stops
// once they are whole.
HRESULT Decode(const std::uint8_t* bytes, std::size_t size, const Header& header, std::uint8_t* rgba,
               std::uint32_t firstRow = 0, std::uint32_t rows = UINT32_MAX);
// Checks that the file can hold the picture its header claims, and that run-length
// packets fill it, before any pixel is allocated; the words for what is short are
// left on the thread. Decode, given no pixels, walks the packets alone.
HRESULT CheckData(const std::uint8_t* bytes, std::size_t size, const Header& header);
// Codes one row of RGBA pixels as Targa pixels: raw or run-length packets.
void CodeRow(const std::uint8_t* rgba, int width, bool alpha, bool runLength, std::vector<std::uint8_t>* out);

} // namespace harlen::targa
