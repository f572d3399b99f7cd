/*
 * Moves pictures between a byte map and images of the system's image library, row by row, and
 * picks the image format that goes with a decoder pixel format. The Fill functions take a frame
 * described by a FrameAnswer, get the image's layout from imageRows and write each map row where
 * ImageRows::Line puts it; PackImageIntoMap goes the other way. FillFixedImageFromFrame works
 * through lookup tables built on first use and shared by later calls. ParseFrameAnswer must have
 * accepted the answer first, since the row loops do not know the map's size.
 */
#include "quicktime/qt_pixels.h"

#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace harlen {

// ARGB and RGBA share an image format because FillImageFromFrame reorders ARGB as it copies. For
// the 32-bit formats every level but full-range RGB counts as video, and for the YCC ones every
// level but 601 counts as 709. The 24-bit and deep formats ignore the level.
GUID KQQTPixelFormatToImageFormat(DWORD pixelFormat, LONG level)
{
    switch (pixelFormat) {
    case qt::kPixelRGB24: return MFIF_RGB_RAW_24;
    case qt::kPixelARGB32:
    case qt::kPixelRGBA: return level == kQTLevelFullRGB ? MFIF_RGBA_RAW_32 : MFIF_RGBA_RAW_32_VIDEO;
    case qt::kPixelBGR24: return MFIF_BGR_RAW_24;
    case qt::kPixel2vuy: return level == kQTLevel601 ? MFIF_CbYCrY_16 : MFIF_CbYCrY709_16;
    case qt::kPixelBGRA: return level == kQTLevelFullRGB ? MFIF_BGRA_RAW_32 : MFIF_BGRA_RAW_32_VIDEO;
    case qt::kPixelB48r:
    case qt::kPixelB64a: return MFIF_RGBA_FLOAT;
    case qt::kPixelV210: return level == kQTLevel601 ? MFIF_CbYCrY_V210 : MFIF_CbYCrY709_V210;
    default: return GUID_NULL;
    }
}

// Narrower than the mapping above: 2vuy and v210 have an image format there but answer false here.
bool IsReadableQTPixelFormat(DWORD pixelFormat)
{
    switch (pixelFormat) {
    case qt::kPixelRGB24:
    case qt::kPixelARGB32:
    case qt::kPixelBGRA:
    case qt::kPixelBGR24:
    case qt::kPixelRGBA:
    case qt::kPixelB48r:
    case qt::kPixelB64a: return true;
    default: return false;
    }
}

// The added half makes the cast round to nearest: at full range 0.5 gives 32767.5 + 0.5 = 32768.
// At video levels 0 gives 4112 and 1 gives 60395. Input outside [0, 1] is limited only to 16 bits,
// not to the video range.
LONG ConvertToVideoLevel16(double x, BOOL videoLevels)
{
    double v = videoLevels ? x * 56283.0 + 4112.5 : x * 65535.0 + 0.5;
    // Negated so that NaN, which fails every comparison, also gives 0 and does not reach the cast.
    if (!(v > 0))
        return 0;
    return v >= 65535.0 ? 65535 : static_cast<LONG>(v);
}

namespace qt {

namespace {

// Works on single bytes, so the address needs no alignment and the processor's byte order does not
// matter. With swapped set, 0x12 0x34 reads as 0x1234, otherwise as 0x3412.
std::uint16_t component16(const std::uint8_t* at, bool swapped)
{
    return swapped ? static_cast<std::uint16_t>((at[0] << 8) | at[1])
                   : static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// One row of 16-bit RGB ('b48r') or alpha-first RGBA ('b64a') as float RGBA;
// each case its own loop, which the compiler turns into vector instructions.
template <bool Alpha, bool Swapped> void deepRow(const std::uint8_t* src, LONG pixels, float* out)
{
    constexpr int step = Alpha ? 8 : 6;
    constexpr int c = Alpha ? 2 : 0;
    for (LONG x = 0; x < pixels; ++x) {
        const std::uint8_t* p = src + static_cast<std::size_t>(step) * x;
        out[4 * x + 0] = component16(p + c, Swapped) / 65535.0f;
        out[4 * x + 1] = component16(p + c + 2, Swapped) / 65535.0f;
        out[4 * x + 2] = component16(p + c + 4, Swapped) / 65535.0f;
        out[4 * x + 3] = Alpha ? component16(p, Swapped) / 65535.0f : 1.0f;
    }
}

// A borrowed view of an image's memory, filled by imageRows; nothing here frees the pixels, so the
// image must outlive it.
struct ImageRows {
    std::uint8_t* pixels = nullptr;
    LONG rowBytes = 0;
    LONG width = 0;
    LONG height = 0;
    LONG pixelBytes = 0;
    bool topDown = false;

    // The stored row of picture line y (0 at the top): the movie's lines run
    // from the top, the image's in its format's own order.
    std::uint8_t* Line(LONG y) const
    {
        return pixels + static_cast<std::size_t>(rowBytes) * (topDown ? y : height - 1 - y);
    }
};

// On success the pointer is not null and row bytes, width and height are positive. pixelBytes may
// still be zero or less, so callers that depend on it test it themselves. After a failure the
// structure may be partly filled.
HRESULT imageRows(IKQImage* image, ImageRows* rows)
{
    void* pixels = nullptr;
    if (FAILED(image->GetPixels(&pixels)) || !pixels || FAILED(image->GetRowBytes(&rows->rowBytes)) ||
        FAILED(image->GetSize(&rows->width, &rows->height)) || FAILED(image->GetPixelSize(&rows->pixelBytes)))
        return E_FAIL;
    rows->pixels = static_cast<std::uint8_t*>(pixels);
    GUID format{};
    // An image whose format cannot be read counts as bottom-up, not as a failure.
    rows->topDown = SUCCEEDED(image->GetFormat(&format)) && vemtIsFormatTopDown(format) != 0;
    return rows->rowBytes > 0 && rows->width > 0 && rows->height > 0 ? S_OK : E_FAIL;
}

} // namespace

HRESULT FillImageFromFrame(const std::uint8_t* map, const FrameAnswer& frame, IKQImage* image)
{
    ImageRows img;
    if (FAILED(imageRows(image, &img)))
        return E_FAIL;
    // A size mismatch crops the picture; image rows and columns beyond the frame keep their old
    // contents.
    const LONG rows = std::min<LONG>(img.height, static_cast<LONG>(frame.rows));
    const LONG pixels = std::min<LONG>(img.width, static_cast<LONG>(frame.pixelsPerRow));
    const bool swapped = frame.byteSwapped != 0;
    const bool deep = frame.pixelFormat == kPixelB64a || frame.pixelFormat == kPixelB48r;
    // Float RGBA takes 16 bytes a pixel and reordered ARGB 4. Dividing the row size avoids a
    // product that could overflow. The copied formats are limited by their byte count below
    // instead.
    if ((deep && img.rowBytes / 16 < pixels) || (frame.pixelFormat == kPixelARGB32 && img.rowBytes / 4 < pixels))
        return E_FAIL;
    for (LONG y = 0; y < rows; ++y) {
        const std::uint8_t* src = map + frame.offset + static_cast<std::size_t>(frame.rowBytes) * y;
        std::uint8_t* dst = img.Line(y);
        switch (frame.pixelFormat) {
        case kPixelB64a:
        case kPixelB48r: {
            auto* out = reinterpret_cast<float*>(dst);
            if (frame.pixelFormat == kPixelB64a)
                swapped ? deepRow<true, true>(src, pixels, out) : deepRow<true, false>(src, pixels, out);
            else
                swapped ? deepRow<false, true>(src, pixels, out) : deepRow<false, false>(src, pixels, out);
            break;
        }
        case kPixelARGB32:
            for (LONG x = 0; x < pixels; ++x) {
                const std::uint8_t* p = src + 4 * x;
                dst[4 * x + 0] = p[1];
                dst[4 * x + 1] = p[2];
                dst[4 * x + 2] = p[3];
                dst[4 * x + 3] = p[0];
            }
            break;
        default: {
            // Only what both the image row and the decoder's row hold is copied.
            std::size_t bytes = static_cast<std::size_t>(img.pixelBytes > 0 ? img.pixelBytes : 0) * pixels;
            if (img.pixelBytes <= 0)
                bytes = static_cast<std::size_t>(img.rowBytes);
            bytes = std::min({bytes, static_cast<std::size_t>(img.rowBytes), static_cast<std::size_t>(frame.rowBytes)});
            std::memcpy(dst, src, bytes);
            break;
        }
        }
    }
    return S_OK;
}

namespace {

// The 2.14 words (as the image stores them, two bytes each) of every code of
// each RGBA channel of a picture the frames are filled into (float for deep
// frames, 8-bit RGBA for ARGB ones): the image library's own conversion of
// that picture into 2.14, made once for each; empty when it fails.
struct FixedWords {
    std::vector<std::array<std::uint8_t, 2>> words[4];
};

// The source picture is a ramp holding each code once in all four channels: 65536 codes as 256 x
// 256 floats for deep frames, 256 codes in one row otherwise. Converting it and reading the result
// back gives the word for each code, with the library's own rounding.
FixedWords makeFixedWords(const GUID& working)
{
    FixedWords t;
    const bool deep = working == MFIF_RGBA_FLOAT;
    const LONG width = 256, height = deep ? 256 : 1; // one pixel for each code
    platform::ComPtr<IKQImage> from, fixed;
    if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, width, height, working, 0, from.put_void())) ||
        FAILED(qbILCreateAndAllocImage(IID_IKQImage, width, height, VEMTUID_RGBA_S2_14, 0, fixed.put_void())))
        return t;
    ImageRows in, out;
    // The loops below step by these fixed sizes, 16 or 4 bytes in and 8 out, so another layout is
    // refused.
    if (FAILED(imageRows(from.get(), &in)) || FAILED(imageRows(fixed.get(), &out)) ||
        in.pixelBytes != (deep ? 16 : 4) || out.pixelBytes != 8)
        return t;
    for (LONG y = 0; y < height; ++y) {
        std::uint8_t* row = in.Line(y);
        for (LONG x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                // Row and column form the code: in a deep table y = 1, x = 2 is 258.
                const auto code = static_cast<std::uint16_t>(y * width + x);
                // Divides just as deepRow does, so the converter sees the same float as on the
                // two-step path.
                if (deep)
                    reinterpret_cast<float*>(row)[4 * x + c] = code / 65535.0f;
                else
                    row[4 * x + c] = static_cast<std::uint8_t>(code);
            }
    }
    if (FAILED(qbILConvertImage(from.get(), fixed.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr,
                                QBIL_CHANNELS_ALL)))
        return t;
    // Sized only after the conversion has worked, since fixedWords takes an empty table as the
    // sign of failure.
    for (auto& channel : t.words)
        channel.resize(static_cast<std::size_t>(width * height));
    for (LONG y = 0; y < height; ++y) {
        const std::uint8_t* row = out.Line(y);
        for (LONG x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                std::memcpy(t.words[c][static_cast<std::size_t>(y * width + x)].data(), row + 8 * x + 2 * c, 2);
    }
    return t;
}

// Function statics are built once even when several threads arrive together. The first call builds
// all three tables whatever format it asks for, and a build that failed is not tried again: its
// format gets null from then on.
const FixedWords* fixedWords(const GUID& working)
{
    static const FixedWords deep = makeFixedWords(MFIF_RGBA_FLOAT);
    static const FixedWords full = makeFixedWords(MFIF_RGBA_RAW_32);
    static const FixedWords video = makeFixedWords(MFIF_RGBA_RAW_32_VIDEO);
    const FixedWords* t = working == MFIF_RGBA_FLOAT          ? &deep
                          : working == MFIF_RGBA_RAW_32       ? &full
                          : working == MFIF_RGBA_RAW_32_VIDEO ? &video
                                                              : nullptr;
    return t && !t->words[0].empty() ? t : nullptr;
}

// One row of 'b64a', 'b48r' or ARGB pixels as 2.14 RGBA words.
template <DWORD Format, bool Swapped>
void fixedRow(const FixedWords& t, const std::uint8_t* src, LONG pixels, std::uint8_t* out)
{
    constexpr bool deep = Format != kPixelARGB32;
    constexpr bool alpha = Format != kPixelB48r;
    constexpr int step = Format == kPixelB64a ? 8 : Format == kPixelB48r ? 6 : 4;
    constexpr int c = alpha ? (deep ? 2 : 1) : 0;
    auto code = [](const std::uint8_t* at) -> std::size_t { return deep ? component16(at, Swapped) : at[0]; };
    // The last entry is the word for full alpha, used for b48r, which carries none.
    const auto& opaque = t.words[3][t.words[3].size() - 1];
    constexpr int size = deep ? 2 : 1;
    for (LONG x = 0; x < pixels; ++x) {
        const std::uint8_t* p = src + static_cast<std::size_t>(step) * x;
        std::uint8_t* d = out + 8 * static_cast<std::size_t>(x);
        const auto& r = t.words[0][code(p + c)];
        const auto& g = t.words[1][code(p + c + size)];
        const auto& b = t.words[2][code(p + c + 2 * size)];
        const auto& a = alpha ? t.words[3][code(p)] : opaque;
        d[0] = r[0], d[1] = r[1], d[2] = g[0], d[3] = g[1], d[4] = b[0], d[5] = b[1], d[6] = a[0], d[7] = a[1];
    }
}

} // namespace

HRESULT FillLinePlanesFromFrame(const std::uint8_t* map, const FrameAnswer& frame, IKQImage* image)
{
    ImageRows rows;
    if (frame.pixelFormat != kPixelLinePlanes10 || frame.byteSwapped || frame.pixelsPerRow % 2 != 0 ||
        FAILED(imageRows(image, &rows)) || rows.width != static_cast<LONG>(frame.pixelsPerRow) ||
        rows.height != static_cast<LONG>(frame.rows))
        return E_FAIL;
    // An even width has as many chroma samples as luma ones, so 1920 pixels give 3840 words, or
    // 7680 bytes. PixelRowBytes gives the same figure, and ParseFrameAnswer has already refused a
    // shorter source row.
    const std::size_t words = static_cast<std::size_t>(frame.pixelsPerRow) * 2;
    if (static_cast<std::size_t>(rows.rowBytes) < words * 2)
        return E_FAIL;
    // The words' top six bits are cleared eight bytes at a time, by a mask laid
    // out byte for byte as the words are, so that it holds on any processor.
    static constexpr std::uint8_t kMaskBytes[8] = {0xFF, 0x03, 0xFF, 0x03, 0xFF, 0x03, 0xFF, 0x03};
    std::uint64_t mask = 0;
    std::memcpy(&mask, kMaskBytes, 8);
#if defined(__SSE2__)
    // Sixteen bytes at a time, stored past the caches: a picture is coded after
    // other frames have gone through them, so a store that fetched its line
    // first would only read memory for nothing.
    const __m128i wide = _mm_set1_epi16(0x03FF);
    bool streamed = false;
#endif
    for (LONG y = 0; y < rows.height; ++y) {
        const std::uint8_t* from = map + frame.offset + static_cast<std::size_t>(frame.rowBytes) * y;
        std::uint8_t* to = rows.Line(y);
        std::size_t i = 0;
#if defined(__SSE2__)
        // A streaming store faults unless its address is a multiple of 16, and the row size can
        // change the alignment from row to row, so each row is tested. A misaligned row goes to
        // the eight-byte loop from its start.
        if (reinterpret_cast<std::uintptr_t>(to) % 16 == 0) {
            streamed = true;
            for (; i + 8 <= words; i += 8) {
                const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
                _mm_stream_si128(reinterpret_cast<__m128i*>(to + 2 * i), _mm_and_si128(eight, wide));
            }
        }
#endif
        for (; i + 4 <= words; i += 4) {
            std::uint64_t four = 0;
            std::memcpy(&four, from + 2 * i, 8);
            four &= mask;
            std::memcpy(to + 2 * i, &four, 8);
        }
        for (; i < words; ++i) {
            to[2 * i] = from[2 * i];
            to[2 * i + 1] = static_cast<std::uint8_t>(from[2 * i + 1] & 0x03);
        }
    }
#if defined(__SSE2__)
    // The streamed stores are seen by the thread that codes the picture.
    if (streamed)
        _mm_sfence();
#endif
    return S_OK;
}

HRESULT FillFullChromaFromFrame(const std::uint8_t* map, const FrameAnswer& frame, IKQImage* image)
{
    ImageRows rows;
    GUID format{};
    if (frame.pixelFormat != kPixelFullChromaPlanes10 || frame.byteSwapped || FAILED(image->GetFormat(&format)) ||
        (format != VEMTUID_CbYCrA_10_6_4444 && format != VEMTUID_CbYCr709A_10_6_4444) ||
        FAILED(imageRows(image, &rows)) || rows.width != static_cast<LONG>(frame.pixelsPerRow) ||
        rows.height != static_cast<LONG>(frame.rows))
        return E_FAIL;
    const auto width = static_cast<std::size_t>(frame.pixelsPerRow);
    if (static_cast<std::size_t>(rows.rowBytes) < width * 8 || frame.rowBytes < width * 6)
        return E_FAIL;
    // A code's ten bits go to the top of its word, stored low byte first.
    const auto put = [](std::uint8_t* to, const std::uint8_t* from) {
        // Code 940, 0x3AC, becomes 0xEB00 and is stored as the bytes 00 EB.
        const unsigned code = (from[0] | (from[1] & 0x03u) << 8) << 6;
        to[0] = static_cast<std::uint8_t>(code);
        to[1] = static_cast<std::uint8_t>(code >> 8);
    };
    for (LONG y = 0; y < rows.height; ++y) {
        const std::uint8_t* luma = map + frame.offset + static_cast<std::size_t>(frame.rowBytes) * y;
        // The planes follow one another by the picture's width, not by a share of the row size, so
        // padding comes after the red plane. At 1920 pixels blue starts at byte 3840 and red at
        // 7680.
        const std::uint8_t* blue = luma + 2 * width;
        const std::uint8_t* red = blue + 2 * width;
        std::uint8_t* to = rows.Line(y);
        for (std::size_t x = 0; x < width; ++x, to += 8) {
            put(to, blue + 2 * x);
            put(to + 2, luma + 2 * x);
            put(to + 4, red + 2 * x);
            // Alpha is code 1023 in the form put writes: 1023 << 6 is 0xFFC0, low byte first.
            to[6] = 0xC0;
            to[7] = 0xFF;
        }
    }
    return S_OK;
}

HRESULT FillFixedImageFromFrame(const std::uint8_t* map, const FrameAnswer& frame, const GUID& working,
                                IKQImage* image)
{
    GUID format{};
    if (!image || FAILED(image->GetFormat(&format)) || format != VEMTUID_RGBA_S2_14)
        return S_FALSE;
    const bool deep = frame.pixelFormat == kPixelB64a || frame.pixelFormat == kPixelB48r;
    if (!deep && frame.pixelFormat != kPixelARGB32)
        return S_FALSE;
    // Asked for only after the image and pixel formats have passed, so a call this path does not
    // serve for those reasons builds no tables.
    const FixedWords* t = fixedWords(working);
    // Deep frames index 65536 words and ARGB ones 256, so a working format of the other kind would
    // lead to reads past the table's end.
    if (!t || (working == MFIF_RGBA_FLOAT) != deep)
        return S_FALSE;
    ImageRows img;
    if (FAILED(imageRows(image, &img)))
        return E_FAIL;
    const LONG rows = std::min<LONG>(img.height, static_cast<LONG>(frame.rows));
    const LONG pixels = std::min<LONG>(img.width, static_cast<LONG>(frame.pixelsPerRow));
    if (img.pixelBytes != 8 || img.rowBytes / 8 < pixels)
        return E_FAIL;
    const bool swapped = frame.byteSwapped != 0;
    for (LONG y = 0; y < rows; ++y) {
        const std::uint8_t* src = map + frame.offset + static_cast<std::size_t>(frame.rowBytes) * y;
        std::uint8_t* dst = img.Line(y);
        switch (frame.pixelFormat) {
        case kPixelB64a:
            swapped ? fixedRow<kPixelB64a, true>(*t, src, pixels, dst) : fixedRow<kPixelB64a, false>(*t, src, pixels, dst);
            break;
        case kPixelB48r:
            swapped ? fixedRow<kPixelB48r, true>(*t, src, pixels, dst) : fixedRow<kPixelB48r, false>(*t, src, pixels, dst);
            break;
        default: fixedRow<kPixelARGB32, false>(*t, src, pixels, dst); break;
        }
    }
    return S_OK;
}

// For b64a the image must hold float RGBA, and for ARGB its bytes must be in RGBA order; other
// formats are copied as they stand, up to the shorter row. videoLevels acts only on b64a, and
// rowBytes is written only on success.
HRESULT PackImageIntoMap(IKQImage* image, DWORD pixelFormat, BOOL videoLevels, std::uint8_t* map, std::size_t mapSize,
                         std::size_t offset, std::uint32_t* rowBytes)
{
    ImageRows img;
    if (FAILED(imageRows(image, &img)))
        return E_FAIL;
    std::uint64_t stride = PixelRowBytes(pixelFormat, static_cast<std::uint64_t>(img.width));
    if (stride == 0)
        stride = static_cast<std::uint64_t>(img.rowBytes);
    // The offset is tested first because the subtraction is unsigned and would wrap if offset were
    // the larger.
    if (offset > mapSize || stride * static_cast<std::uint64_t>(img.height) >= mapSize - offset)
        return E_OUTOFMEMORY;
    for (LONG y = 0; y < img.height; ++y) {
        const std::uint8_t* src = img.Line(y);
        std::uint8_t* dst = map + offset + static_cast<std::size_t>(stride) * y;
        if (pixelFormat == kPixelB64a) {
            const auto* in = reinterpret_cast<const float*>(src);
            for (LONG x = 0; x < img.width; ++x) {
                const float* p = in + 4 * x;
                // Alpha keeps its full range whatever videoLevels says.
                double a = std::clamp(p[3] * 65535.0 + 0.5, 0.0, 65535.0);
                const LONG values[4] = {static_cast<LONG>(a), ConvertToVideoLevel16(p[0], videoLevels),
                                        ConvertToVideoLevel16(p[1], videoLevels),
                                        ConvertToVideoLevel16(p[2], videoLevels)};
                for (int c = 0; c < 4; ++c) {
                    dst[8 * x + 2 * c] = static_cast<std::uint8_t>(values[c]);
                    dst[8 * x + 2 * c + 1] = static_cast<std::uint8_t>(values[c] >> 8);
                }
            }
        } else if (pixelFormat == kPixelARGB32) {
            for (LONG x = 0; x < img.width; ++x) {
                dst[4 * x + 0] = src[4 * x + 3];
                dst[4 * x + 1] = src[4 * x + 0];
                dst[4 * x + 2] = src[4 * x + 1];
                dst[4 * x + 3] = src[4 * x + 2];
            }
        } else {
            std::memcpy(
                dst, src,
                std::min<std::size_t>(static_cast<std::size_t>(stride), static_cast<std::size_t>(img.rowBytes)));
        }
    }
    *rowBytes = static_cast<std::uint32_t>(stride);
    return S_OK;
}

} // namespace qt
} // namespace harlen
