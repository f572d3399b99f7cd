/*
 * Converts rows between 24-bit bitmap order (blue, green, red) and 32-bit, 64-bit and grey pixels,
 * and blends a BGRA row over 4:2:2 video. The plain row functions only reorder or drop bytes and
 * do not check their pointers. The blend works a pixel pair at a time: RGB becomes video-level Y,
 * Cb and Cr, which are mixed into the target bytes by opacity and then rounded.
 */
#include <oskel/dib_rows.h>

#include <algorithm>
#include <cmath>

namespace {

// Each entry is a * b / 255 rounded to the nearest integer; 127 is half of 255, rounded down. For
// 128 and 128 that is (16384 + 127) / 255 = 64, and 255 with any b gives b back.
constexpr std::array<std::array<BYTE, 256>, 256> MakeNormMult()
{
    std::array<std::array<BYTE, 256>, 256> table{};
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            table[a][b] = static_cast<BYTE>((a * b + 127) / 255);
    return table;
}

BYTE ClampByte(double value)
{
    // The limits are long because std::clamp needs one type and lround returns long.
    return static_cast<BYTE>(std::clamp(std::lround(value), 0L, 255L));
}

struct YccCoefficients {
    double kr;
    double kb;
};

// Video-level Y, Cb and Cr of an 8-bit RGB pixel.
void RgbToYcc(const YccCoefficients& k, BYTE r, BYTE g, BYTE b, double& y, double& cb, double& cr)
{
    // The three weights add up to 1, so green's follows from the other two, and white gets a luma
    // of exactly full scale apart from rounding.
    const double kg = 1.0 - k.kr - k.kb;
    const double luma = (k.kr * r + kg * g + k.kb * b) / 255.0;
    // Luma from 0 to 1 becomes 16 to 235. The divisors below bring each colour difference to the
    // range -0.5 to 0.5, so pure blue gives a Cb of 128 + 112 = 240 and grey gives 128.
    y = 16.0 + 219.0 * luma;
    cb = 128.0 + 224.0 * ((b / 255.0 - luma) / (2.0 * (1.0 - k.kb)));
    cr = 128.0 + 224.0 * ((r / 255.0 - luma) / (2.0 * (1.0 - k.kr)));
}

BYTE BlendByte(BYTE target, double source, BYTE opacity)
{
    // Opacity 0 keeps the target and 255 gives the source. Target 100, source 200 and opacity 128
    // make 150.2, stored as 150.
    return ClampByte(target + (source - target) * opacity / 255.0);
}

} // namespace

const std::array<std::array<BYTE, 256>, 256> vemtNormMult = MakeNormMult();

void qbILRowRgba32ToDib24(const void* source, void* target, LONG pixels)
{
    const BYTE* in = static_cast<const BYTE*>(source);
    BYTE* out = static_cast<BYTE*>(target);
    for (LONG i = 0; i < pixels; ++i, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

void qbILRowDib24ToRgba32(const void* source, void* target, LONG pixels)
{
    const BYTE* in = static_cast<const BYTE*>(source);
    BYTE* out = static_cast<BYTE*>(target);
    for (LONG i = 0; i < pixels; ++i, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
    }
}

// The samples are little-endian, so bytes 1, 3 and 5 are the high bytes of red, green and blue.
// The low bytes are cut off without rounding, and alpha is not carried over.
void qbILRowRgba64ToDib24(const void* source, void* target, LONG pixels)
{
    const BYTE* in = static_cast<const BYTE*>(source);
    BYTE* out = static_cast<BYTE*>(target);
    for (LONG i = 0; i < pixels; ++i, in += 8, out += 3) {
        out[0] = in[5];
        out[1] = in[3];
        out[2] = in[1];
    }
}

void qbILRowMono16ToDib24(const void* source, void* target, LONG pixels)
{
    const BYTE* in = static_cast<const BYTE*>(source);
    BYTE* out = static_cast<BYTE*>(target);
    for (LONG i = 0; i < pixels; ++i, in += 2, out += 3)
        out[0] = out[1] = out[2] = in[1];
}

void qbILRowMono8ToDib24(const void* source, void* target, LONG pixels)
{
    const BYTE* in = static_cast<const BYTE*>(source);
    BYTE* out = static_cast<BYTE*>(target);
    for (LONG i = 0; i < pixels; ++i, ++in, out += 3)
        out[0] = out[1] = out[2] = in[0];
}

// Takes Cb and Cr from the first pixel of each pair and ignores those of the second, with no
// averaging. The source's fourth byte is not used; opacity is the same for the whole row.
void qbILConvert8_BGRA2YCC422AndBlend_Line_Dropping(const void* source, void* target, LONG pixels, BYTE opacity,
                                                    int model, BOOL alternate)
{
    if (!source || !target || pixels <= 0)
        return;
    const YccCoefficients k = model == VEMT_CM_YCC709 ? YccCoefficients{0.2126, 0.0722} : YccCoefficients{0.299, 0.114};
    // Byte positions inside one 4-byte pixel pair.
    const int cbAt = alternate ? 0 : 1;
    // The order is Cb, Y0, Cr, Y1 with `alternate` set, and Y0, Cb, Y1, Cr without it.
    const int y0At = alternate ? 1 : 0;
    const int crAt = alternate ? 2 : 3;
    const int y1At = alternate ? 3 : 2;
    const BYTE* in = static_cast<const BYTE*>(source);
    BYTE* out = static_cast<BYTE*>(target);
    for (LONG x = 0; x < pixels; x += 2, in += 8, out += 4) {
        double y0 = 0, cb = 0, cr = 0;
        RgbToYcc(k, in[2], in[1], in[0], y0, cb, cr);
        out[y0At] = BlendByte(out[y0At], y0, opacity);
        out[cbAt] = BlendByte(out[cbAt], cb, opacity);
        out[crAt] = BlendByte(out[crAt], cr, opacity);
        // In an odd row the last pair has one source pixel. Reading a second would go past the
        // row, so its luma byte in the target stays as it was.
        if (x + 1 < pixels) {
            double y1 = 0, unusedCb = 0, unusedCr = 0;
            RgbToYcc(k, in[6], in[5], in[4], y1, unusedCb, unusedCr);
            out[y1At] = BlendByte(out[y1At], y1, opacity);
        }
    }
}
