/*
 * Turns a format GUID into a description of how its pixels lie in memory, and into row sizes. A
 * static table gives each known plane format its arrangement, sample kind and channel order.
 * LayoutOf splits a format with separate alpha into two plane formats, looks each up in the table
 * and adds the colour model and line order. FormatRowBytes builds on that layout and adds up the
 * rows of both planes, falling back on the format's pixel size when there is no layout. Failure is
 * reported by value: an invalid layout or a size of 0.
 */
#include "layout.h"

#include <kestral/line_planar_formats.h>

#include <array>

namespace oskel {
namespace {

// One table entry. For Interleaved the length of the order string is also the channel count, so a
// digit more or less changes the row size.
struct PlaneRow {
    const GUID* id;
    Arrangement arrangement;
    Sample sample;
    const char* order; // Interleaved: logical channel digits; Pair422: "C" Cb first, "Y" Y first
};

using A = Arrangement;
using S = Sample;

// Every plane format the converter handles.
const PlaneRow kPlanes[] = {
    {&VEMTUID_RGBA_RAW_32, A::Interleaved, S::U8, "0123"},
    {&VEMTUID_RGBA_RAW_32_VIDEO, A::Interleaved, S::U8, "0123"},
    {&VEMTUID_DIB_RAW_32, A::Interleaved, S::U8, "2103"},
    {&VEMTUID_BGRA_RAW_32, A::Interleaved, S::U8, "2103"},
    {&VEMTUID_BGRA_RAW_32_VIDEO, A::Interleaved, S::U8, "2103"},
    {&VEMTUID_RGB_RAW_24, A::Interleaved, S::U8, "012"},
    {&VEMTUID_BGR_RAW_24, A::Interleaved, S::U8, "210"},
    {&VEMTUID_MONO_RAW_8, A::Interleaved, S::U8, "0"},
    {&VEMTUID_MONO_RAW_8_TD, A::Interleaved, S::U8, "0"},
    {&VEMTUID_CbYCrA_8_4444, A::Interleaved, S::U8, "1023"},
    {&VEMTUID_CbYCr709A_8_4444, A::Interleaved, S::U8, "1023"},
    {&VEMTUID_RGBA_RAW_64, A::Interleaved, S::U16, "0123"},
    {&VEMTUID_MONO_RAW_16, A::Interleaved, S::U16, "0"},
    {&VEMTUID_MONO_RAW_16_TD, A::Interleaved, S::U16, "0"},
    {&VEMTUID_RGBA_10_6, A::Interleaved, S::U10in16, "0123"},
    {&VEMTUID_BGRA_10_6, A::Interleaved, S::U10in16, "2103"},
    {&VEMTUID_CbYCrA_10_6_4444, A::Interleaved, S::U10in16, "1023"},
    {&VEMTUID_CbYCr709A_10_6_4444, A::Interleaved, S::U10in16, "1023"},
    {&VEMTUID_RGBA_S2_14, A::Interleaved, S::S2_14, "0123"},
    {&VEMTUID_BGRA_S2_14, A::Interleaved, S::S2_14, "2103"},
    {&VEMTUID_RGB_S2_14, A::Interleaved, S::S2_14, "012"},
    {&VEMTUID_MONO_S2_14, A::Interleaved, S::S2_14, "0"},
    {&VEMTUID_CbYCrA_S2_14_4444, A::Interleaved, S::S2_14, "1023"},
    {&VEMTUID_CbYCr709A_S2_14_4444, A::Interleaved, S::S2_14, "1023"},
    {&VEMTUID_RGBA_FLOAT, A::Interleaved, S::F32, "0123"},
    {&VEMTUID_RGB_FLOAT, A::Interleaved, S::F32, "012"},
    {&VEMTUID_MONO_FLOAT, A::Interleaved, S::F32, "0"},
    {&VEMTUID_CbYCrA_FLOAT_4444, A::Interleaved, S::F32, "1023"},
    {&VEMTUID_CbYCr709A_FLOAT_4444, A::Interleaved, S::F32, "1023"},
    {&VEMTUID_RGB_10BE, A::Interleaved, S::W10BE, "012"},
    {&VEMTUID_RGB_10LE, A::Interleaved, S::W10LE, "012"},
    {&VEMTUID_MONO_10BE, A::Interleaved, S::W10BE, "0"},
    {&VEMTUID_MONO_10LE, A::Interleaved, S::W10LE, "0"},
    {&VEMTUID_MONO_V210, A::Interleaved, S::V210, "0"},
    {&VEMTUID_CbYCrY_V210, A::Pair422, S::V210, "C"},
    {&VEMTUID_CbYCrY709_V210, A::Pair422, S::V210, "C"},
    {&VEMTUID_CbYCrY_16, A::Pair422, S::U8, "C"},
    {&VEMTUID_CbYCrY_16_FR, A::Pair422, S::U8, "C"},
    {&VEMTUID_CbYCrY_16_SF_TFL, A::Pair422, S::U8, "C"},
    {&VEMTUID_CbYCrY_16_SF_TFF, A::Pair422, S::U8, "C"},
    {&VEMTUID_CbYCrY709_16, A::Pair422, S::U8, "C"},
    {&VEMTUID_CbYCrY709_16_FR, A::Pair422, S::U8, "C"},
    {&VEMTUID_CbYCrY709_16_SF_TFL, A::Pair422, S::U8, "C"},
    {&VEMTUID_CbYCrY709_16_SF_TFF, A::Pair422, S::U8, "C"},
    {&VEMTUID_YCC_422_16, A::Pair422, S::U8, "Y"},
    {&VEMTUID_YCC_422_16_SF_NTSC, A::Pair422, S::U8, "Y"},
    {&VEMTUID_YCC_422_16_SF_PAL, A::Pair422, S::U8, "Y"},
    {&VEMTUID_YCC709_422_16, A::Pair422, S::U8, "Y"},
    {&VEMTUID_YCC709_422_16_SF_EVEN, A::Pair422, S::U8, "Y"},
    {&VEMTUID_YCC709_422_16_SF_ODD, A::Pair422, S::U8, "Y"},
    {&VEMTUID_CbYCrY_10_6, A::Pair422, S::U10in16, "C"},
    {&VEMTUID_CbYCrY709_10_6, A::Pair422, S::U10in16, "C"},
    {&VEMTUID_CbYCrY_10_6_FR, A::Pair422, S::U10in16, "C"},
    {&VEMTUID_CbYCrY709_10_6_FR, A::Pair422, S::U10in16, "C"},
    {&VEMTUID_CbYCrY_S2_14, A::Pair422, S::S2_14, "C"},
    {&VEMTUID_CbYCrY709_S2_14, A::Pair422, S::S2_14, "C"},
    {&VEMTUID_CbYCrY_FLOAT, A::Pair422, S::F32, "C"},
    {&VEMTUID_CbYCrY709_FLOAT, A::Pair422, S::F32, "C"},
    {&VEMTUID_YCbCr_422_10_LP, A::LinePlanes, S::S2_14Codes10, "C"},
    {&VEMTUID_YCbCr709_422_10_LP, A::LinePlanes, S::S2_14Codes10, "C"},
};

// Searches the table from the top and takes the first match. An unlisted format leaves the plane
// as constructed, with channels at 0, which is what valid() tests.
Plane PlaneOf(const GUID& format)
{
    Plane plane;
    for (const PlaneRow& row : kPlanes) {
        if (*row.id != format)
            continue;
        plane.arrangement = row.arrangement;
        plane.sample = row.sample;
        if (row.arrangement != A::Interleaved) {
            // The 4:2:2 arrangements leave the order array at zeros. The count of 3 makes the
            // plane valid; row sizes for these come from the arrangement instead.
            plane.channels = 3;
            plane.cbFirst = row.order[0] == 'C';
        } else {
            int n = 0;
            // Position is the place in memory, digit the logical channel: "2103" gives order {2,
            // 1, 0, 3} and 4 channels, so the first stored sample is blue. The array has room for
            // four digits.
            for (const char* p = row.order; *p; ++p)
                plane.order[n++] = *p - '0';
            plane.channels = n;
        }
        break;
    }
    return plane;
}

std::uint64_t BytesForSamples(Sample sample, std::uint64_t samples)
{
    switch (sample) {
    case S::U8: return samples;
    case S::U16:
    case S::U10in16:
    case S::S2_14:
    case S::S2_14Codes10: return samples * 2;
    case S::F32: return samples * 4;
    case S::W10BE:
    case S::W10LE:
    // Three samples share a 32-bit word and a started word counts whole: 4 samples take (4 + 2) /
    // 3 = 2 words, 8 bytes.
    case S::V210: return (samples + 2) / 3 * 4;
    }
    return 0;
}

} // namespace

std::uint64_t PlaneRowBytes(const Plane& plane, std::int64_t width)
{
    // An invalid plane counts as 0 bytes, so callers can add an absent alpha plane without testing
    // for it.
    if (width <= 0 || !plane.valid())
        return 0;
    std::uint64_t w = static_cast<std::uint64_t>(width);
    // The width must be rounded before samples are counted. A 4:2:2 row of 1280 pixels becomes
    // 1296, hence 2592 samples and 3456 bytes.
    if (plane.sample == S::V210)
        w = (w + 47) / 48 * 48; // a V210 row always holds whole 48-pixel blocks
    // A line of planes holds its Y samples and as many Cb and Cr samples as it has pairs.
    const std::uint64_t samples = plane.arrangement == A::Pair422      ? w * 2
                                  : plane.arrangement == A::LinePlanes ? w + (w + 1) / 2 * 2
                                                                       : w * plane.channels;
    // With LinePlanes an odd width still gets a full last pair: 5 pixels make 5 + 6 = 11 samples,
    // 22 bytes at two bytes each.
    return BytesForSamples(plane.sample, samples);
}

// Works in two steps: the planes come from the table, then the remaining fields from queries on
// the whole format, not on its split halves.
Layout LayoutOf(const GUID& format)
{
    Layout layout;
    if (vemtIsFormatWithSeparateAlpha(format)) {
        GUID colour = VEMTUID_NULL;
        GUID alpha = VEMTUID_NULL;
        const HRESULT hr = vemtIsFormatYCC(format) ? vemtSplitYCCAImageFormat(format, &colour, &alpha)
                                                   : qbILSplitRGBAImageFormat(format, &colour, &alpha);
        // Any result but S_OK, other success codes included, makes the format invalid.
        if (hr != S_OK)
            return Layout{};
        layout.colour = PlaneOf(colour);
        layout.alpha = PlaneOf(alpha);
        if (!layout.alpha.valid() || layout.alpha.channels != 1)
            return Layout{};
        // The table describes a single-channel plane as logical channel 0; here its one sample is
        // alpha, which is channel 3.
        layout.alpha.order[0] = 3;
    } else {
        layout.colour = PlaneOf(format);
    }
    if (!layout.colour.valid())
        return Layout{};
    // Mono is tested first, so it wins over the YCC test, and hasAlpha below depends on the
    // outcome.
    if (vemtIsFormatMono(format))
        layout.model = Model::Mono;
    else if (vemtIsFormatYCC(format))
        layout.model = vemtIsFormat709(format) ? Model::YCC709 : Model::YCC601;
    else
        layout.model = Model::RGB;
    layout.videoLevels = vemtIsFormatVideoLevels(format) != 0;
    layout.hasAlpha = vemtIsFormatWithAlpha(format) != 0 && layout.model != Model::Mono;
    layout.lineOrder = vemtIsFormatTopDown(format) ? 2 : 1;
    if (vemtIsFormatSplitField(format))
        layout.splitField = vemtIsFormatSplitFieldEven(format) ? 1 : 2;
    return layout;
}

std::uint64_t FormatRowBytes(const GUID& format, std::int64_t width, std::uint64_t* colourRowBytes)
{
    // Cleared before the early returns, so the caller reads 0 there and not an old value.
    if (colourRowBytes)
        *colourRowBytes = 0;
    if (width <= 0)
        return 0;
    const Layout layout = LayoutOf(format);
    if (layout.valid()) {
        const std::uint64_t colour = PlaneRowBytes(layout.colour, width);
        if (colourRowBytes)
            *colourRowBytes = colour;
        // The colour share reported above is also where the alpha part of the row begins when
        // there is one.
        return colour + PlaneRowBytes(layout.alpha, width);
    }
    // Formats without a sample layout here still have a size from their pixel size.
    const std::uint64_t size = vemtGetPixelSizeFromFormat(format);
    std::uint64_t align = GetPixelSizeAlignmentFromFormat(format);
    if (size == 0)
        return 0;
    // Keeps the division below from dividing by zero.
    if (align == 0)
        align = 1;
    // The size is divided by the alignment and rounded up: width 5, size 8 and alignment 3 give
    // (40 + 2) / 3 = 14 bytes.
    const std::uint64_t bytes = (static_cast<std::uint64_t>(width) * size + align - 1) / align;
    if (colourRowBytes)
        *colourRowBytes = bytes;
    return bytes;
}

} // namespace oskel
