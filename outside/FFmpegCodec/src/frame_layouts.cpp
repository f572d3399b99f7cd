/*
 * Converts picture frames between interleaved or line-planar 4:2:2 layouts and separate Y, Cb and
 * Cr planes. Every conversion runs line by line through one common form, a 4:2:2 row of 10-bit
 * codes in 16-bit integers: unpackRow reads it from a frame and packRow writes it back. Unpack,
 * Unpack422Into and Pack wrap these two, shifting by two bits for 8-bit planes and dropping or
 * repeating chroma for 4:1:1 and 4:2:0. FrameBytes with a height of 1 gives them the distance
 * between frame rows. No buffer sizes are passed, so a frame must hold at least FrameBytes bytes.
 */
#include "frame_layouts.h"

#include <cstddef>
#include <vector>

namespace ffmpeg_codec {

// Rounds up, so a partly filled last group of pixels still has a chroma sample: width 5 gives 2
// for 4:1:1 and 3 for the other shapes.
int Planes::chromaWidth() const
{
    return shape == PlaneShape::P411 ? (width + 3) / 4 : (width + 1) / 2;
}

int Planes::chromaHeight() const
{
    return shape == PlaneShape::P420 ? (height + 1) / 2 : height;
}

namespace {

// Rows are padded to whole blocks of 48 pixels in 128 bytes. The division has to come before the
// multiplication to round up: width 1280 gives 1327 / 48 = 27 blocks, or 3456 bytes.
std::uint64_t v210RowBytes(int width)
{
    return (static_cast<std::uint64_t>(width) + 47) / 48 * 128;
}

std::uint32_t readLE32(const std::uint8_t* p)
{
    // The top byte is widened to unsigned first, because a value of 128 or more shifted by 24
    // would not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// 2.14 fixed-point samples at video levels hold the 8-bit code divided by 255,
// so a 10-bit code c is c / 1020 in 2.14 units.
std::uint16_t s214ValueToCode10(std::uint16_t bits)
{
    // The bits are read as signed, so values below zero clamp to code 0 instead of turning into
    // large codes.
    const int v = static_cast<std::int16_t>(bits);
    // Half a unit is added away from zero before the truncating division, which rounds to nearest:
    // 16384 (1.0) gives 1020, and 15099 gives 940. The largest product, about 33 million, fits an
    // int.
    const int code = (v * 1020 + (v >= 0 ? 8192 : -8192)) / 16384;
    return static_cast<std::uint16_t>(code < 0 ? 0 : code > 1023 ? 1023 : code);
}

// The code of every 2.14 value, worked out once: a frame's samples are then
// looked up instead of divided one by one.
const std::vector<std::uint16_t>& S214Codes()
{
    // A function-local static is built on first use, and C++ makes other threads wait until it is
    // complete.
    static const std::vector<std::uint16_t> codes = [] {
        std::vector<std::uint16_t> table(0x10000);
        // The counter is wider than 16 bits because a 16-bit one would wrap to 0 before reaching
        // 65536 and never end the loop.
        for (std::uint32_t bits = 0; bits < table.size(); ++bits)
            table[bits] = s214ValueToCode10(static_cast<std::uint16_t>(bits));
        return table;
    }();
    return codes;
}

// The caller passes the table in, so a row fetches it once and not for each sample. Two bytes
// index at most 65535, the table's last element.
std::uint16_t s214ToCode10(const std::uint8_t* p, const std::uint16_t* codes)
{
    return codes[p[0] | (p[1] << 8)];
}

void code10ToS214(std::uint8_t* p, std::uint16_t code)
{
    // Adding 510, half the divisor, rounds to nearest: code 940 gives 15099. Neighbouring codes
    // lie about 16 units apart, so s214ToCode10 turns the result back into the same code.
    const auto v = static_cast<std::uint16_t>((static_cast<int>(code) * 16384 + 510) / 1020);
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// A 10-bit code in the top ten bits of a little-endian 16-bit word, the low six bits 0.
std::uint16_t topBitsToCode10(const std::uint8_t* p)
{
    // The shift drops the low six bits whatever they hold: 0xEB00 gives 940.
    return static_cast<std::uint16_t>((p[0] | (p[1] << 8)) >> 6);
}

void code10ToTopBits(std::uint8_t* p, std::uint16_t code)
{
    // The mask drops bits above the tenth, which the shift and the narrowing would otherwise cut
    // off less evenly: 940 gives 0xEB00.
    const auto v = static_cast<std::uint16_t>((code & 0x3FF) << 6);
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void writeLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint16_t readLE16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void writeLE16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Fills one 4:2:2 row of 10-bit samples from the frame.
void unpackRow(FrameLayout layout, const std::uint8_t* row, int width, std::uint16_t* y, std::uint16_t* cb,
               std::uint16_t* cr)
{
    // An odd width still has a chroma sample for its last pixel. The output must hold `width` luma
    // samples and `pairs` samples of each chroma: width 5 needs 5, 3 and 3.
    int pairs = (width + 1) / 2;
    if (layout == FrameLayout::LinePlanes10) {
        // The three parts of a line follow each other without padding. At width 1920, Cb starts at
        // byte 3840 and Cr at byte 5760.
        const std::uint8_t* blue = row + 2 * width;
        const std::uint8_t* red = blue + 2 * pairs;
        for (int i = 0; i < width; ++i)
            y[i] = static_cast<std::uint16_t>(readLE16(row + 2 * i) & 0x3FF);
        for (int i = 0; i < pairs; ++i) {
            cb[i] = static_cast<std::uint16_t>(readLE16(blue + 2 * i) & 0x3FF);
            cr[i] = static_cast<std::uint16_t>(readLE16(red + 2 * i) & 0x3FF);
        }
        return;
    }
    if (layout == FrameLayout::CbYCrY8) {
        for (int i = 0; i < pairs; ++i) {
            // 8-bit codes become 10-bit ones by a shift, so 235 turns into 940 and the low two
            // bits are 0.
            cb[i] = static_cast<std::uint16_t>(row[4 * i] << 2);
            y[2 * i] = static_cast<std::uint16_t>(row[4 * i + 1] << 2);
            cr[i] = static_cast<std::uint16_t>(row[4 * i + 2] << 2);
            // With an odd width the last pair's second luma sample has no place in y. Unpack
            // passes a pointer into the whole plane, so writing it would spill into the next line
            // or past the end.
            if (2 * i + 1 < width)
                y[2 * i + 1] = static_cast<std::uint16_t>(row[4 * i + 3] << 2);
        }
        return;
    }
    if (layout == FrameLayout::CbYCrYS2_14) {
        const std::uint16_t* codes = S214Codes().data();
        for (int i = 0; i < pairs; ++i) {
            const std::uint8_t* at = row + 8 * i;
            cb[i] = s214ToCode10(at, codes);
            y[2 * i] = s214ToCode10(at + 2, codes);
            cr[i] = s214ToCode10(at + 4, codes);
            if (2 * i + 1 < width)
                y[2 * i + 1] = s214ToCode10(at + 6, codes);
        }
        return;
    }
    if (layout == FrameLayout::CbYCrY10In16) {
        for (int i = 0; i < pairs; ++i) {
            const std::uint8_t* at = row + 8 * i;
            cb[i] = topBitsToCode10(at);
            y[2 * i] = topBitsToCode10(at + 2);
            cr[i] = topBitsToCode10(at + 4);
            if (2 * i + 1 < width)
                y[2 * i + 1] = topBitsToCode10(at + 6);
        }
        return;
    }
    // v210: each 32-bit word holds three 10-bit samples in the order Cb Y Cr Y Cb Y ...
    // Whole groups of six pixels (four words) are taken at once.
    int groups = width / 6;
    for (int g = 0; g < groups; ++g) {
        const std::uint8_t* at = row + 16 * g;
        std::uint32_t w0 = readLE32(at), w1 = readLE32(at + 4), w2 = readLE32(at + 8), w3 = readLE32(at + 12);
        std::uint16_t* yy = y + 6 * g;
        std::uint16_t* bb = cb + 3 * g;
        std::uint16_t* rr = cr + 3 * g;
        // Six pixels are 12 samples, 6 Y, 3 Cb and 3 Cr, in the row's order across four words. The
        // top two bits of each word are ignored.
        bb[0] = w0 & 0x3FF, yy[0] = (w0 >> 10) & 0x3FF, rr[0] = (w0 >> 20) & 0x3FF;
        yy[1] = w1 & 0x3FF, bb[1] = (w1 >> 10) & 0x3FF, yy[2] = (w1 >> 20) & 0x3FF;
        rr[1] = w2 & 0x3FF, yy[3] = (w2 >> 10) & 0x3FF, bb[2] = (w2 >> 20) & 0x3FF;
        yy[4] = w3 & 0x3FF, rr[2] = (w3 >> 10) & 0x3FF, yy[5] = (w3 >> 20) & 0x3FF;
    }
    // The pixels after the last whole group are taken sample by sample. Sample s lies in word s /
    // 3 at bit 10 * (s % 3) and belongs to pair s / 4. At width 8 the loop runs from 12 to 15;
    // sample 12 is the low field of word 4 and becomes cb[3].
    int total = 4 * pairs;
    int done = 12 * groups;
    for (int s = done; s < total; ++s) {
        std::uint32_t word = readLE32(row + 4 * (s / 3));
        std::uint16_t value = static_cast<std::uint16_t>((word >> (10 * (s % 3))) & 0x3FF);
        int pair = s / 4;
        int which = s % 4;
        if (which == 0) {
            cb[pair] = value;
        } else if (which == 2) {
            cr[pair] = value;
        } else {
            // Within a pair the order is Cb, Y, Cr, Y, so position 1 is the even pixel and
            // position 3 the odd one, which an odd width lacks in its last pair.
            int i = 2 * pair + (which == 3 ? 1 : 0);
            if (i < width)
                y[i] = value;
        }
    }
}

void packRow(FrameLayout layout, std::uint8_t* row, int width, const std::uint16_t* y, const std::uint16_t* cb,
             const std::uint16_t* cr)
{
    int pairs = (width + 1) / 2;
    // Repeats the last luma sample where an odd width leaves the final pair half empty, so width 5
    // stores y[4] twice in the interleaved layouts.
    auto y10 = [&](int i) { return i < width ? y[i] : y[width - 1]; };
    if (layout == FrameLayout::LinePlanes10) {
        std::uint8_t* blue = row + 2 * width;
        std::uint8_t* red = blue + 2 * pairs;
        for (int i = 0; i < width; ++i)
            writeLE16(row + 2 * i, static_cast<std::uint16_t>(y[i] & 0x3FF));
        for (int i = 0; i < pairs; ++i) {
            writeLE16(blue + 2 * i, static_cast<std::uint16_t>(cb[i] & 0x3FF));
            writeLE16(red + 2 * i, static_cast<std::uint16_t>(cr[i] & 0x3FF));
        }
        return;
    }
    if (layout == FrameLayout::CbYCrY8) {
        for (int i = 0; i < pairs; ++i) {
            // The low two bits are cut off without rounding: 943 gives 235, as 940 does.
            row[4 * i] = static_cast<std::uint8_t>(cb[i] >> 2);
            row[4 * i + 1] = static_cast<std::uint8_t>(y10(2 * i) >> 2);
            row[4 * i + 2] = static_cast<std::uint8_t>(cr[i] >> 2);
            row[4 * i + 3] = static_cast<std::uint8_t>(y10(2 * i + 1) >> 2);
        }
        return;
    }
    if (layout == FrameLayout::CbYCrYS2_14) {
        for (int i = 0; i < pairs; ++i) {
            std::uint8_t* at = row + 8 * i;
            code10ToS214(at, cb[i]);
            code10ToS214(at + 2, y10(2 * i));
            code10ToS214(at + 4, cr[i]);
            code10ToS214(at + 6, y10(2 * i + 1));
        }
        return;
    }
    if (layout == FrameLayout::CbYCrY10In16) {
        for (int i = 0; i < pairs; ++i) {
            std::uint8_t* at = row + 8 * i;
            code10ToTopBits(at, cb[i]);
            code10ToTopBits(at + 2, y10(2 * i));
            code10ToTopBits(at + 4, cr[i]);
            code10ToTopBits(at + 6, y10(2 * i + 1));
        }
        return;
    }
    // The padding after the last sample is cleared, since the loops below write no further than
    // the last word with samples. At width 1280 these take 854 words, 3416 of the row's 3456
    // bytes.
    std::uint64_t rowBytes = v210RowBytes(width);
    for (std::uint64_t b = 0; b < rowBytes; ++b)
        row[b] = 0;
    int groups = width / 6;
    for (int g = 0; g < groups; ++g) {
        std::uint8_t* at = row + 16 * g;
        const std::uint16_t* yy = y + 6 * g;
        const std::uint16_t* bb = cb + 3 * g;
        const std::uint16_t* rr = cr + 3 * g;
        // Each sample is masked to ten bits, so an out-of-range value cannot run into its
        // neighbour's field.
        auto word3 = [](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            return (a & 0x3FF) | ((b & 0x3FF) << 10) | ((c & 0x3FF) << 20);
        };
        writeLE32(at, word3(bb[0], yy[0], rr[0]));
        writeLE32(at + 4, word3(yy[1], bb[1], yy[2]));
        writeLE32(at + 8, word3(rr[1], yy[3], bb[2]));
        writeLE32(at + 12, word3(yy[4], rr[2], yy[5]));
    }
    int total = 4 * pairs;
    std::uint32_t word = 0;
    // Starts on a word boundary, as 12 * groups is a multiple of three, and uses the same sample
    // numbering as unpackRow.
    for (int s = 12 * groups; s < total; ++s) {
        int pair = s / 4;
        int which = s % 4;
        std::uint16_t value = which == 0 ? cb[pair] : which == 2 ? cr[pair] : y10(2 * pair + (which == 3 ? 1 : 0));
        word |= static_cast<std::uint32_t>(value & 0x3FF) << (10 * (s % 3));
        // A word is written once its third sample is in, or at the last sample of the row, when
        // its unused fields stay 0. At width 8, word 5 holds sample 15 alone.
        if (s % 3 == 2 || s == total - 1) {
            writeLE32(row + 4 * (s / 3), word);
            word = 0;
        }
    }
}

} // namespace

// Sums in 64 bits so that large frames do not overflow an int. An odd width is charged for a full
// last pair in the interleaved layouts: width 5 takes 12 bytes a row as CbYCrY8 and 24 as
// CbYCrYS2_14, but 22 as LinePlanes10, whose luma part stays at 5 samples.
std::uint64_t FrameBytes(FrameLayout layout, int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const auto pairs = static_cast<std::uint64_t>((width + 1) / 2);
    std::uint64_t row = layout == FrameLayout::CbYCrY8 ? pairs * 4
                        : layout == FrameLayout::CbYCrYS2_14 || layout == FrameLayout::CbYCrY10In16 ? pairs * 8
                        : layout == FrameLayout::LinePlanes10 ? (static_cast<std::uint64_t>(width) + 2 * pairs) * 2
                                                              : v210RowBytes(width);
    return row * static_cast<std::uint64_t>(height);
}

// The caller sets the width, height, depth and shape of the planes beforehand; the sample vectors
// are sized here to match.
void Unpack(FrameLayout layout, const std::uint8_t* frame, Planes& p)
{
    int cw = p.chromaWidth();
    int ch = p.chromaHeight();
    int pairs = (p.width + 1) / 2;
    // Every sample of the planes is written below, so planes kept from the last frame are not cleared.
    p.y.resize(static_cast<std::size_t>(p.width) * p.height);
    p.cb.resize(static_cast<std::size_t>(cw) * ch);
    p.cr.resize(static_cast<std::size_t>(cw) * ch);
    std::uint64_t rowBytes = FrameBytes(layout, p.width, 1);
    // Chroma goes through scratch rows, because a row always yields 4:2:2 chroma while the planes
    // may keep less of it. Luma is unpacked straight into its plane and shifted there.
    std::vector<std::uint16_t> cb(pairs), cr(pairs);
    // Any depth other than 8 leaves the codes at 10 bits.
    int shift = p.bits == 8 ? 2 : 0;
    for (int line = 0; line < p.height; ++line) {
        std::uint16_t* y = &p.y[static_cast<std::size_t>(line) * p.width];
        unpackRow(layout, frame + rowBytes * line, p.width, y, cb.data(), cr.data());
        for (int i = 0; i < p.width; ++i)
            y[i] = static_cast<std::uint16_t>(y[i] >> shift);
        // Chroma of 4:2:0 is taken from the even lines, that of 4:1:1 from every other pair.
        if (p.shape == PlaneShape::P420 && line % 2)
            continue;
        int cline = p.shape == PlaneShape::P420 ? line / 2 : line;
        for (int i = 0; i < cw; ++i) {
            // For 4:1:1 every second pair is kept without averaging. Width 8 has pairs 0 to 3, of
            // which 0 and 2 are used; at width 5 the last index is 2, still within the 3 pairs.
            int from = p.shape == PlaneShape::P411 ? 2 * i : i;
            p.cb[static_cast<std::size_t>(cline) * cw + i] = static_cast<std::uint16_t>(cb[from] >> shift);
            p.cr[static_cast<std::size_t>(cline) * cw + i] = static_cast<std::uint16_t>(cr[from] >> shift);
        }
    }
}

void Unpack422Into(FrameLayout layout, const std::uint8_t* frame, int width, int height, int bits,
                   std::uint8_t* const planes[3], const int strides[3])
{
    const int pairs = (width + 1) / 2;
    const std::uint64_t rowBytes = FrameBytes(layout, width, 1);
    std::vector<std::uint16_t> y(static_cast<std::size_t>(width) + 1), cb(pairs), cr(pairs);
    const int shift = bits == 8 ? 2 : 0;
    // Writes one row in the depth asked for: one byte per sample at 8 bits, otherwise two bytes
    // with the low one first. Strides must therefore leave room for twice the sample count at 10
    // bits.
    const auto put = [&](std::uint8_t* row, const std::uint16_t* from, int count) {
        if (bits == 8) {
            for (int i = 0; i < count; ++i)
                row[i] = static_cast<std::uint8_t>(from[i] >> shift);
            return;
        }
        for (int i = 0; i < count; ++i) {
            row[2 * i] = static_cast<std::uint8_t>(from[i]);
            row[2 * i + 1] = static_cast<std::uint8_t>(from[i] >> 8);
        }
    };
    for (int line = 0; line < height; ++line) {
        unpackRow(layout, frame + rowBytes * line, width, y.data(), cb.data(), cr.data());
        // The offset is formed in pointer width, so a tall plane does not overflow an int on a
        // 64-bit build and a negative stride steps backwards.
        put(planes[0] + static_cast<std::ptrdiff_t>(line) * strides[0], y.data(), width);
        put(planes[1] + static_cast<std::ptrdiff_t>(line) * strides[1], cb.data(), pairs);
        put(planes[2] + static_cast<std::ptrdiff_t>(line) * strides[2], cr.data(), pairs);
    }
}

void Pack(const Planes& p, FrameLayout layout, std::uint8_t* frame)
{
    int cw = p.chromaWidth();
    int pairs = (p.width + 1) / 2;
    std::uint64_t rowBytes = FrameBytes(layout, p.width, 1);
    std::vector<std::uint16_t> y(p.width), cb(pairs), cr(pairs);
    int shift = p.bits == 8 ? 2 : 0;
    for (int line = 0; line < p.height; ++line) {
        for (int i = 0; i < p.width; ++i)
            y[i] = static_cast<std::uint16_t>(p.y[static_cast<std::size_t>(line) * p.width + i] << shift);
        int cline = p.shape == PlaneShape::P420 ? line / 2 : line;
        for (int i = 0; i < pairs; ++i) {
            // Each 4:1:1 chroma sample serves two neighbouring pairs: pairs 0 to 3 read samples 0,
            // 0, 1, 1. Nothing is interpolated.
            int from = p.shape == PlaneShape::P411 ? i / 2 : i;
            if (from >= cw)
                from = cw - 1;
            cb[i] = static_cast<std::uint16_t>(p.cb[static_cast<std::size_t>(cline) * cw + from] << shift);
            cr[i] = static_cast<std::uint16_t>(p.cr[static_cast<std::size_t>(cline) * cw + from] << shift);
        }
        packRow(layout, frame + rowBytes * line, p.width, y.data(), cb.data(), cr.data());
    }
}

} // namespace ffmpeg_codec
