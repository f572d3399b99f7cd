/*
 * Converts rows between 16-bit samples, three or four a pixel, and RGBA pixels of four floats. Two
 * loops, one for each direction, do all the work, with channel count, black and white levels and
 * byte order as arguments. The macro at the end wraps them into the public functions, each with
 * those arguments fixed. Samples are read and written through bytes, so the rows need no
 * particular alignment.
 */
#include <oskel/float_rows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The 16-bit codes that correspond to 0.0 and 1.0.
struct Levels {
    double black;
    double white;
};
constexpr Levels kFull{0.0, 65535.0};
// The 8-bit video levels 16 and 235 times 256.
constexpr Levels kVideo{4096.0, 60160.0};

std::uint16_t Load16(const BYTE* p, bool big)
{
    // Bytes 12 34 (hex) give 1234 when big and 3412 when not, whatever the byte order of the
    // machine.
    return big ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

void Store16(BYTE* p, std::uint16_t v, bool big)
{
    p[big ? 0 : 1] = static_cast<BYTE>(v >> 8);
    p[big ? 1 : 0] = static_cast<BYTE>(v);
}

float LoadFloat(const BYTE* p)
{
    float v;
    // Copied, not read through a float pointer, since p may not be aligned for a float.
    std::memcpy(&v, p, 4);
    return v;
}

void StoreFloat(BYTE* p, float v)
{
    std::memcpy(p, &v, 4);
}

// 16-bit samples (3 or 4 a pixel) to float RGBA.
void ToFloat(const void* source, void* target, LONG pixels, int channels, const Levels& levels, bool big)
{
    const auto* in = static_cast<const BYTE*>(source);
    auto* out = static_cast<BYTE*>(target);
    const double scale = 1.0 / (levels.white - levels.black);
    for (LONG i = 0; i < pixels; ++i, in += 2 * channels, out += 16) {
        for (int c = 0; c < 4; ++c) {
            // A missing fourth channel becomes 1.0, opaque. Results are not clamped: at video
            // levels code 32128 gives 0.5, while code 0 gives about -0.073. With four channels,
            // alpha goes through the same levels as the colours.
            const double v = c < channels ? (Load16(in + 2 * c, big) - levels.black) * scale : 1.0;
            StoreFloat(out + 4 * c, static_cast<float>(v));
        }
    }
}

// Float RGBA to 16-bit samples (3 or 4 a pixel), rounded and clamped.
void FromFloat(const void* source, void* target, LONG pixels, int channels, const Levels& levels, bool big)
{
    const auto* in = static_cast<const BYTE*>(source);
    auto* out = static_cast<BYTE*>(target);
    const double span = levels.white - levels.black;
    // The source always advances by four floats, so with three channels its alpha is skipped.
    for (LONG i = 0; i < pixels; ++i, in += 16, out += 2 * channels) {
        for (int c = 0; c < channels; ++c) {
            const double v = levels.black + static_cast<double>(LoadFloat(in + 4 * c)) * span;
            // NaN has to be caught first, as clamp would let it through and converting it to an
            // integer is undefined. The limits are those of 16 bits, not of the levels, so at
            // video levels 1.05 is kept above white as 62963.
            const double clamped = std::isnan(v) ? 0.0 : std::clamp(std::round(v), 0.0, 65535.0);
            Store16(out + 2 * c, static_cast<std::uint16_t>(clamped), big);
        }
    }
}

} // namespace

// Defines four functions for a stem: full or video levels, each with little-endian or, under the
// SwapEndian names, big-endian samples. The stem must be the bare name, as the suffixes are pasted
// onto it.
#define QBIL_ROW_FORMS(stem, Do, channels)                                                                             \
    void stem(const void* s, void* t, LONG n)                                                                          \
    {                                                                                                                  \
        Do(s, t, n, channels, kFull, false);                                                                           \
    }                                                                                                                  \
    void stem##Video(const void* s, void* t, LONG n)                                                                   \
    {                                                                                                                  \
        Do(s, t, n, channels, kVideo, false);                                                                          \
    }                                                                                                                  \
    void stem##SwapEndian(const void* s, void* t, LONG n)                                                              \
    {                                                                                                                  \
        Do(s, t, n, channels, kFull, true);                                                                            \
    }                                                                                                                  \
    void stem##VideoSwapEndian(const void* s, void* t, LONG n)                                                         \
    {                                                                                                                  \
        Do(s, t, n, channels, kVideo, true);                                                                           \
    }

// Four stems with four forms each make sixteen functions. The number is the count of 16-bit
// channels a pixel, and a wrong one would make the loop step through the row at the wrong
// distance.
QBIL_ROW_FORMS(qbIlRowRgb48ToRgbaFloat, ToFloat, 3)
QBIL_ROW_FORMS(qbIlRowRgba64ToRgbaFloat, ToFloat, 4)
QBIL_ROW_FORMS(qbIlRowRgbaFloatToRgba48, FromFloat, 3)
QBIL_ROW_FORMS(qbIlRowRgbaFloatToRgba64, FromFloat, 4)

#undef QBIL_ROW_FORMS
