// DPX and Cineon frames written byte by byte for the parser tests.
#pragma once

#include "still_test_support.h"

#include <string>
#include <vector>

namespace harlen_test {

// The defaults describe 10-bit RGB with filled method A packing; the data must already be packed
// to match, as BuildDpx copies it unchanged.
struct DpxElementSpec {
    int descriptor = 50;
    int depth = 10;
    int packing = 1;
    Bytes data; // every line of the element, already packed
};

// Fields that default to all ones are written that way, which marks them as undefined in the file.
struct DpxSpec {
    bool big = true;
    std::uint32_t width = 2;
    std::uint32_t height = 2;
    std::uint16_t orientation = 0;
    std::vector<DpxElementSpec> elements;
    std::uint32_t timecode = 0xFFFFFFFF;
    float frameRate = -1.0f; // negative: undefined
    std::string source;
    std::string film; // 16 bytes: manufacturer, type, offset, prefix, count
    std::uint32_t aspectH = 0xFFFFFFFF, aspectV = 0xFFFFFFFF;
    std::uint16_t announced = 0xFFFF; // element count written; 0xFFFF: the real count
};

// Fills a zeroed 2048-byte header at fixed offsets and appends the element data. Sizes are not
// checked against width and height, so tests can write inconsistent files.
inline Bytes BuildDpx(const DpxSpec& spec)
{
    Bytes header(2048, 0);
    // Writes in the file's byte order: 2048 becomes 00 00 08 00 when big and 00 08 00 00 when
    // little.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = static_cast<std::uint8_t>(v >> (8 * (spec.big ? 3 - i : i)));
    };
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        header[at + (spec.big ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
        header[at + (spec.big ? 1 : 0)] = static_cast<std::uint8_t>(v);
    };
    // The magic number tells the byte order: reversed letters mean that the other fields are
    // little-endian.
    std::memcpy(header.data(), spec.big ? "SDPX" : "XPDS", 4);
    put32(4, 2048);
    put32(28, 384);
    put16(768, spec.orientation);
    // An announced count replaces the real one in the header only, so the two can be made to
    // disagree.
    put16(770, spec.announced == 0xFFFF ? static_cast<std::uint32_t>(spec.elements.size()) : spec.announced);
    put32(772, spec.width);
    put32(776, spec.height);
    std::uint32_t offset = 2048;
    Bytes data;
    // The header has eight element slots of 72 bytes from offset 780; further elements are left
    // out, data included.
    for (std::size_t n = 0; n < spec.elements.size() && n < 8; ++n) {
        const DpxElementSpec& e = spec.elements[n];
        const std::size_t at = 780 + 72 * n;
        header[at + 20] = static_cast<std::uint8_t>(e.descriptor);
        header[at + 21] = 2;
        header[at + 23] = static_cast<std::uint8_t>(e.depth);
        put16(at + 24, static_cast<std::uint32_t>(e.packing));
        // The first element's data starts at 2048, and each later one starts where the data before
        // it ends.
        put32(at + 28, offset);
        data.insert(data.end(), e.data.begin(), e.data.end());
        offset += static_cast<std::uint32_t>(e.data.size());
    }
    // The source field holds 32 bytes; longer text is cut, and a shorter one is followed by the
    // header's zeros.
    std::memcpy(header.data() + 1556, spec.source.data(), std::min<std::size_t>(spec.source.size(), 32));
    put32(1628, spec.aspectH);
    put32(1632, spec.aspectV);
    std::memcpy(header.data() + 1664, spec.film.data(), std::min<std::size_t>(spec.film.size(), 16));
    put32(1920, spec.timecode);
    header[1928] = 0;
    if (spec.frameRate < 0) {
        put32(1940, 0xFFFFFFFF);
    } else {
        std::uint32_t bits = 0;
        // Copies the float's bit pattern, so that put32 can store it in the file's byte order.
        std::memcpy(&bits, &spec.frameRate, 4);
        put32(1940, bits);
    }
    for (std::size_t at : {1948u, 1952u, 1956u, 1960u, 1964u})
        put32(at, 0xFFFFFFFF);
    header.insert(header.end(), data.begin(), data.end());
    return header;
}

// One element of 2 x 2 RGB pixels from code values, lines packed as the format says.
inline DpxElementSpec RgbElement(int depth, int packing, bool big, const std::vector<std::uint32_t>& codes)
{
    DpxElementSpec e;
    e.depth = depth;
    e.packing = packing;
    // Two pixels of three samples each; codes must therefore hold at least 12 values, six for each
    // line.
    const std::size_t n = 6; // samples per line
    for (int line = 0; line < 2; ++line) {
        const std::vector<std::uint32_t> s(codes.begin() + line * n, codes.begin() + (line + 1) * n);
        Bytes bytes;
        if (depth == 10 && packing != 0) {
            ByteImage b(big);
            // Packing 1 shifts the three samples by 22, 12 and 2, leaving the two spare bits at
            // the bottom; otherwise the shifts are 20, 10 and 0, with the spare bits on top.
            const int top = packing == 1 ? 22 : 20;
            for (std::size_t w = 0; w < n; w += 3)
                b.U32((s[w] << top) | (s[w + 1] << (top - 10)) | (s[w + 2] << (top - 20)));
            bytes = b.bytes();
        } else if (depth == 10 || depth == 12) {
            // Unfilled lines are rounded up to whole 32-bit words: 6 * 10 = 60 bits take 8 bytes,
            // 6 * 12 = 72 bits take 12.
            bytes = depth == 12 && packing != 0 ? Bytes() : PackBits(s, depth, (depth * n + 31) / 32 * 4, big);
            if (depth == 12 && packing != 0) {
                ByteImage b(big);
                // Each 12-bit sample gets its own 16-bit word: 0xABC is stored as 0xABC0 with
                // packing 1 and as 0x0ABC otherwise.
                for (std::uint32_t v : s)
                    b.U16(packing == 1 ? v << 4 : v);
                bytes = b.bytes();
            }
        } else if (depth == 16) {
            ByteImage b(big);
            for (std::uint32_t v : s)
                b.U16(v);
            bytes = b.bytes();
        } else {
            for (std::uint32_t v : s)
                bytes.push_back(static_cast<std::uint8_t>(v));
            bytes.resize(8, 0); // lines of 8-bit data are padded to 32 bits
        }
        e.data.insert(e.data.end(), bytes.begin(), bytes.end());
    }
    return e;
}

} // namespace harlen_test
