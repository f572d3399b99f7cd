#include "still/dpx_pixels.h"

#include <harlen/frame_limits.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace harlen::dpx {
namespace {

constexpr bool kMachineBigEndian = std::endian::native == std::endian::big;

std::uint32_t Word32At(const std::uint8_t* line, std::size_t bytes, std::size_t at)
{
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4 && at + i < bytes; ++i)
        w |= std::uint32_t(line[at + i]) << (8 * i);
    return w;
}

std::uint16_t Word16At(const std::uint8_t* line, std::size_t bytes, std::size_t at)
{
    std::uint16_t w = 0;
    if (at < bytes)
        w = line[at];
    if (at + 1 < bytes)
        w = static_cast<std::uint16_t>(w | (line[at + 1] << 8));
    return w;
}

// Samples stored back to back, least significant bit first (packed 10 and 12 bits).
void UnpackBitstream(const std::uint8_t* line, std::size_t bytes, unsigned bits, std::size_t count, float scale,
                     float* out)
{
    const std::uint32_t mask = (1u << bits) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t bit = i * bits;
        const std::uint32_t w = Word32At(line, bytes, bit / 8);
        out[i] = static_cast<float>((w >> (bit % 8)) & mask) * scale;
    }
}

void PackBitstream(const float* in, std::size_t count, unsigned bits, bool round, std::uint8_t* line, std::size_t bytes)
{
    const std::uint32_t max = (1u << bits) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        float v = round ? in[i] + 0.5f : in[i];
        const std::uint32_t code = v <= 0 || !(v == v) ? 0 : v >= float(max) ? max : static_cast<std::uint32_t>(v);
        const std::size_t bit = i * bits;
        const std::uint32_t shifted = code << (bit % 8);
        for (std::size_t b = 0; b < 3 && bit / 8 + b < bytes; ++b)
            line[bit / 8 + b] |= static_cast<std::uint8_t>(shifted >> (8 * b));
    }
}

// A float code value as an integer in 0..max: values outside the range would
// wrap or be undefined in a plain conversion.
std::uint32_t Code(float v, std::uint32_t max, bool round)
{
    if (round)
        v += 0.5f;
    if (!(v > 0))
        return 0;
    if (v >= static_cast<float>(max))
        return max;
    return static_cast<std::uint32_t>(v);
}

// Where the 10-bit samples of a line filled into 32-bit words (method A, packing 1, leaves the low two bits
// free; method B the top two) lie in their word: sample `i` at `first + step * (i % 3)`. An element of several
// components puts its first sample in the word's top bits, one of a single component (luma, or one colour
// alone) in its low bits.
struct FilledPlaces {
    int first;
    int step;
};

FilledPlaces FilledPlacesOf(int packing, int components)
{
    const int low = packing == 1 ? 2 : 0;
    return components == 1 ? FilledPlaces{low, 10} : FilledPlaces{low + 20, -10};
}

} // namespace

void PictureSize(const Picture& picture, std::uint32_t* width, std::uint32_t* height)
{
    const bool turned = picture.orientation >= 4;
    *width = turned ? picture.height : picture.width;
    *height = turned ? picture.width : picture.height;
}

void SwapLine(std::uint8_t* line, std::size_t bytes, int bitDepth, int packing, bool alternateByteSwap)
{
    int width = 0;
    if (alternateByteSwap || bitDepth == 10 || bitDepth == 32 || (bitDepth == 12 && packing == 0))
        width = 4;
    else if (bitDepth == 12 || bitDepth == 16)
        width = 2;
    if (width == 4) {
        for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
            std::swap(line[i], line[i + 3]);
            std::swap(line[i + 1], line[i + 2]);
        }
    } else if (width == 2) {
        for (std::size_t i = 0; i + 2 <= bytes; i += 2)
            std::swap(line[i], line[i + 1]);
    }
}

void UnpackLine(const std::uint8_t* line, std::size_t bytes, int bitDepth, int packing, int components,
                std::size_t count, float* out)
{
    switch (bitDepth) {
    case 1:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = (i / 8 < bytes && (line[i / 8] >> (i % 8)) & 1) ? 1.0f : 0.0f;
        break;
    case 8:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = i < bytes ? line[i] / 255.0f : 0.0f;
        break;
    case 10:
        if (packing == 0) {
            UnpackBitstream(line, bytes, 10, count, 1.0f / 1023.0f, out);
        } else {
            const FilledPlaces places = FilledPlacesOf(packing, components);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t w = Word32At(line, bytes, i / 3 * 4);
                const int shift = places.first + places.step * static_cast<int>(i % 3);
                out[i] = static_cast<float>((w >> shift) & 0x3FF) / 1023.0f;
            }
        }
        break;
    case 12:
        if (packing == 0) {
            UnpackBitstream(line, bytes, 12, count, 1.0f / 4095.0f, out);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint16_t w = Word16At(line, bytes, 2 * i);
                out[i] = static_cast<float>(packing == 1 ? (w >> 4) : (w & 0xFFF)) / 4095.0f;
            }
        }
        break;
    case 16:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = Word16At(line, bytes, 2 * i) / 65535.0f;
        break;
    case 32:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = std::bit_cast<float>(Word32At(line, bytes, 4 * i));
        break;
    default: std::fill(out, out + count, 0.0f); break;
    }
}

void PackLine(const float* in, std::size_t count, int bitDepth, int packing, int components, std::uint8_t* line,
              std::size_t bytes)
{
    std::memset(line, 0, bytes);
    auto put32 = [&](std::size_t at, std::uint32_t w) {
        for (std::size_t i = 0; i < 4 && at + i < bytes; ++i)
            line[at + i] |= static_cast<std::uint8_t>(w >> (8 * i));
    };
    auto put16 = [&](std::size_t at, std::uint32_t w) {
        if (at < bytes)
            line[at] = static_cast<std::uint8_t>(w);
        if (at + 1 < bytes)
            line[at + 1] = static_cast<std::uint8_t>(w >> 8);
    };
    switch (bitDepth) {
    case 1:
        for (std::size_t i = 0; i < count && i / 8 < bytes; ++i)
            if (in[i] >= 0.5f)
                line[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        break;
    case 8:
        for (std::size_t i = 0; i < count && i < bytes; ++i)
            line[i] = static_cast<std::uint8_t>(Code(in[i], 255, false));
        break;
    case 10:
        if (packing == 0) {
            PackBitstream(in, count, 10, true, line, bytes);
        } else {
            const FilledPlaces places = FilledPlacesOf(packing, components);
            for (std::size_t i = 0; i < count; ++i)
                put32(i / 3 * 4, Code(in[i], 1023, true) << (places.first + places.step * static_cast<int>(i % 3)));
        }
        break;
    case 12:
        if (packing == 0) {
            PackBitstream(in, count, 12, false, line, bytes);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t c = Code(in[i], 4095, false);
                put16(2 * i, packing == 1 ? c << 4 : c);
            }
        }
        break;
    case 16:
        for (std::size_t i = 0; i < count; ++i)
            put16(2 * i, Code(in[i], 65535, false));
        break;
    case 32:
        for (std::size_t i = 0; i < count; ++i)
            put32(4 * i, std::bit_cast<std::uint32_t>(in[i]));
        break;
    default: break;
    }
}

HRESULT CheckPictureData(const Picture& picture, const ImportOptions& options, std::uint64_t fileSize)
{
    // The ceiling first, so that an absurd claim is named as such whatever the file holds.
    if (HRESULT hr = harlen::CheckClaimedFrame(picture.width, picture.height, 0, 0, false); FAILED(hr))
        return hr;
    bool any = false;
    for (const Element& e : picture.slots) {
        if (!e.used)
            continue;
        any = true;
        const std::uint64_t bpl = BytesPerLine(picture, e, options.alternateLinePadding);
        // Lines of at most 2^36 bytes times at most 2^32 lines: checked without overflow.
        if (e.dataOffset > fileSize || (picture.height && bpl > (fileSize - e.dataOffset) / picture.height)) {
            // The ceiling checked above keeps the picture's bytes far from overflowing.
            harlen::SayWhyRefused(L"shorter than its header says: " + harlen::GroupedDigits(fileSize) + L" of " +
                                  harlen::GroupedDigits(e.dataOffset + bpl * picture.height) + L" bytes");
            return E_FAIL;
        }
    }
    return any ? S_OK : E_FAIL;
}

HRESULT ReadPixels(const Picture& picture, const ImportOptions& options, const std::uint8_t* file, std::size_t fileSize,
                   float* pixels, std::uint32_t firstRow, std::uint32_t rows)
{
    if (HRESULT hr = CheckPictureData(picture, options, fileSize); FAILED(hr))
        return hr;
    return ReadPixelLines(
        picture, options,
        [&](int slot, std::int64_t line) {
            const Element& e = picture.slots[slot];
            return file + e.dataOffset + BytesPerLine(picture, e, options.alternateLinePadding) * line;
        },
        pixels, firstRow, rows);
}

bool StoredLines(const Picture& picture, std::uint32_t firstRow, std::uint32_t rows, std::int64_t* from,
                 std::int64_t* to)
{
    const std::int64_t H = picture.height;
    if (picture.orientation > 3 || firstRow >= H || rows > H - firstRow)
        return false;
    // Orientations 2 and 3 store the picture's bottom row first.
    *from = picture.orientation >= 2 ? H - firstRow - rows : firstRow;
    *to = *from + rows;
    return true;
}

HRESULT ReadPixelLines(const Picture& picture, const ImportOptions& options, const LineSource& lineOf, float* pixels,
                       std::uint32_t firstRow, std::uint32_t rows)
{
    struct Source {
        const Element* element;
        std::uint64_t bytesPerLine;
        std::vector<float> samples;
        std::vector<std::uint8_t> swapped;
    };
    std::vector<Source> sources;
    const bool swap = picture.bigEndian != kMachineBigEndian;
    for (const Element& e : picture.slots) {
        if (!e.used)
            continue;
        const std::uint64_t bpl = BytesPerLine(picture, e, options.alternateLinePadding);
        Source s{&e, bpl, {}, {}};
        s.samples.resize(static_cast<std::size_t>(e.components) * picture.width);
        if (swap)
            s.swapped.resize(static_cast<std::size_t>(bpl));
        sources.push_back(std::move(s));
    }
    auto sourceAt = [&](int slot) -> Source* {
        for (Source& s : sources)
            if (s.element == &picture.slots[slot])
                return &s;
        return nullptr;
    };
    Source* first = sourceAt(0);
    Source* second = sourceAt(1);
    Source* third = sourceAt(2);
    Source* fourth = sourceAt(3);
    if (!first)
        return E_FAIL;

    std::uint32_t pw = 0, ph = 0;
    PictureSize(picture, &pw, &ph);
    const std::int64_t W = picture.width, H = picture.height;
    const std::int64_t P = 1, R = pw;
    std::int64_t start = 0, pixelStep = P, lineStep = R;
    switch (picture.orientation) {
    case 0: break;
    case 1: start = W - 1, pixelStep = -P; break;
    case 2: start = (H - 1) * R, lineStep = -R; break;
    case 3: start = (H - 1) * R + W - 1, pixelStep = -P, lineStep = -R; break;
    case 4: pixelStep = R, lineStep = P; break;
    case 5: start = H - 1, pixelStep = R, lineStep = -P; break;
    case 6: start = (W - 1) * R, pixelStep = -R, lineStep = P; break;
    case 7: start = (W - 1) * R + H - 1, pixelStep = -R, lineStep = -P; break;
    default: return E_FAIL;
    }

    // The stored lines of the rows asked for, and where the first of those rows lies.
    std::int64_t fromLine = 0, toLine = H;
    if (rows != UINT32_MAX) {
        if (!StoredLines(picture, firstRow, rows, &fromLine, &toLine))
            return E_INVALIDARG;
        start -= static_cast<std::int64_t>(firstRow) * R;
    }
    const int descriptor = first->element->descriptor;
    for (std::int64_t y = fromLine; y < toLine; ++y) {
        for (Source& s : sources) {
            const std::uint8_t* line = lineOf(static_cast<int>(s.element - picture.slots), y);
            if (!line)
                return E_FAIL;
            const std::size_t bytes = static_cast<std::size_t>(s.bytesPerLine);
            if (swap) {
                std::memcpy(s.swapped.data(), line, bytes);
                SwapLine(s.swapped.data(), bytes, s.element->bitDepth, s.element->packing, options.alternateByteSwap);
                line = s.swapped.data();
            }
            UnpackLine(line, bytes, s.element->bitDepth, s.element->packing, s.element->components, s.samples.size(),
                       s.samples.data());
        }
        std::int64_t at = start + lineStep * y;
        const float* a = first->samples.data();
        for (std::int64_t x = 0; x < W; ++x, at += pixelStep) {
            float* px = pixels + at * 4;
            if (picture.planar) {
                px[0] = a[x];
                px[1] = second ? second->samples[x] : 0.0f;
                px[2] = third ? third->samples[x] : 0.0f;
                px[3] = fourth ? fourth->samples[x] : 1.0f;
                continue;
            }
            switch (descriptor) {
            case kLuma:
                px[0] = px[1] = px[2] = a[x];
                px[3] = 1.0f;
                break;
            case kRGB: px[0] = a[3 * x], px[1] = a[3 * x + 1], px[2] = a[3 * x + 2], px[3] = 1.0f; break;
            case kBGR: px[0] = a[3 * x + 2], px[1] = a[3 * x + 1], px[2] = a[3 * x], px[3] = 1.0f; break;
            case kRGBA: px[0] = a[4 * x], px[1] = a[4 * x + 1], px[2] = a[4 * x + 2], px[3] = a[4 * x + 3]; break;
            case kABGR: px[0] = a[4 * x + 3], px[1] = a[4 * x + 2], px[2] = a[4 * x + 1], px[3] = a[4 * x]; break;
            default: px[0] = px[1] = px[2] = 0.0f, px[3] = 1.0f; break;
            }
            if (second)
                px[3] = second->samples[x];
        }
    }
    return S_OK;
}

DpxPixelWriter::DpxPixelWriter(const Picture& picture, bool bigEndian, bool alternateByteSwap,
                               bool alternateLinePadding)
    : m_picture(picture), m_bigEndian(bigEndian), m_alternateByteSwap(alternateByteSwap),
      m_alternateLinePadding(alternateLinePadding)
{
}

bool DpxPixelWriter::Write(const float* pixels, std::vector<std::uint8_t>* out) const
{
    const std::uint64_t end = DataEnd(m_picture, m_alternateLinePadding);
    if (end > (std::uint64_t(1) << 40))
        return false;
    out->assign(static_cast<std::size_t>(end - kHeaderBytes), 0);
    const std::size_t W = m_picture.width;
    for (const Element& e : m_picture.slots) {
        if (!e.used)
            continue;
        const std::size_t bpl = static_cast<std::size_t>(BytesPerLine(m_picture, e, m_alternateLinePadding));
        std::vector<float> samples(static_cast<std::size_t>(e.components) * W);
        static const int kTake[][4] = {{0}, {1}, {2}, {3}, {0, 1, 2}, {0, 1, 2, 3}, {3, 2, 1, 0}, {2, 1, 0}};
        int which = 0;
        switch (e.descriptor) {
        case kRed: which = 0; break;
        case kGreen: which = 1; break;
        case kBlue: which = 2; break;
        case kAlpha: which = 3; break;
        case kRGB: which = 4; break;
        case kRGBA: which = 5; break;
        case kABGR: which = 6; break;
        case kBGR: which = 7; break;
        default: return false;
        }
        for (std::uint32_t y = 0; y < m_picture.height; ++y) {
            const float* row = pixels + static_cast<std::size_t>(y) * W * 4;
            for (std::size_t x = 0; x < W; ++x)
                for (int c = 0; c < e.components; ++c)
                    samples[x * e.components + c] = row[x * 4 + kTake[which][c]];
            std::uint8_t* line = out->data() + (e.dataOffset - kHeaderBytes) + static_cast<std::size_t>(y) * bpl;
            PackLine(samples.data(), samples.size(), e.bitDepth, e.packing, e.components, line, bpl);
            if (m_bigEndian != kMachineBigEndian)
                SwapLine(line, bpl, e.bitDepth, e.packing, m_alternateByteSwap);
        }
    }
    return true;
}

} // namespace harlen::dpx
