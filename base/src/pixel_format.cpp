/*
 * Answers questions about a pixel format GUID and writes a colour in a format's memory layout.
 * Most yes/no queries fetch the format's packed descriptor and run bit tests on it, while sizes,
 * alignments, channel counts, split fields and layouts come from the format's table row. Sample
 * size and channel type are looked up by the sample type in the descriptor, and the precision
 * comparisons and the colour writer build on those lookups.
 */
#include <kestral/pixel_format.h>

#include <kestral/colour.h>

#include "pixel_format_table.h"

#include <cstring>
#include <utility>

using namespace kestral::pixel;

namespace {

ULONG D(const GUID& format)
{
    return vemtIFDHelper::Descriptor(format);
}

LONG Answer(bool yes)
{
    return yes ? 1 : 0;
}

// 1 when every test holds for the format's descriptor.
template <typename... Tests> LONG All(const GUID& format, Tests... tests)
{
    // The descriptor is fetched once and handed to each test in turn; the fold stops at the first
    // one that fails.
    const ULONG d = D(format);
    return Answer((tests(d) && ...));
}

// A field of the format's row, or what an unknown format answers.
ULONG FromRow(const GUID& format, ULONG FormatRow::*field, ULONG absent)
{
    const FormatRow* row = vemtIFDHelper::Find(format);
    return row ? row->*field : absent;
}

// Bytes per sample and channel type by sample type (0 to 15).
struct SampleKind {
    ULONG size;
    vemtChannelType type;
};
// Indexed directly by sample type, so the order is fixed. The mapping is not reversible: 3 and 14
// both give VEMT_CT_S16, 4 and 15 both give VEMT_CT_U16. Code that must tell those apart has to
// look at the sample type itself.
constexpr SampleKind kSampleKinds[16] = {
    {0, VEMT_CT_NONE}, {1, VEMT_CT_S8},    {1, VEMT_CT_U8},   {2, VEMT_CT_S16},  {2, VEMT_CT_U16},  {4, VEMT_CT_S32},
    {4, VEMT_CT_U32},  {4, VEMT_CT_FLOAT}, {0, VEMT_CT_NONE}, {2, VEMT_CT_HALF}, {0, VEMT_CT_NONE}, {4, VEMT_CT_V210},
    {4, VEMT_CT_10BE}, {4, VEMT_CT_10LE},  {2, VEMT_CT_S16},  {2, VEMT_CT_U16},
};

} // namespace

// clang-format off
LONG vemtIsFormatMono(const GUID& format) { return All(format, IsMono); }
LONG vemtIsFormatRGB(const GUID& format) { return All(format, IsRGB); }
LONG vemtIsFormatDIB(const GUID& format) { return All(format, IsBGROrder); }
LONG vemtIsFormatYCC(const GUID& format) { return All(format, IsYCC); }
LONG vemtIsFormatYCC422(const GUID& format) { return All(format, IsYCC422); }
LONG vemtIsFormatYCCA(const GUID& format) { return All(format, IsYCC, HasAlpha); }
LONG vemtIsFormatYCCA4444(const GUID& format) { return All(format, IsYCCA4444, HasAlpha); }
LONG vemtIsFormatAlternateYUV(const GUID& format) { return All(format, IsAlternateOrder); }
LONG vemtIsFormat601(const GUID& format) { return All(format, Is601); }
LONG vemtIsFormat709(const GUID& format) { return All(format, Is709); }
LONG vemtIsFormatWithAlpha(const GUID& format) { return All(format, HasAlpha); }
LONG vemtIsFormatWithSeparateAlpha(const GUID& format) { return All(format, HasSeparateAlpha); }
LONG vemtIsFormatVideoLevels(const GUID& format) { return All(format, IsVideoLevels); }
LONG vemtIsFormatTopDown(const GUID& format) { return All(format, IsTopDown); }
LONG vemtIsFormat8Bit(const GUID& format) { return All(format, Is8Bit); }
LONG vemtIsFormatS2_14(const GUID& format) { return All(format, IsS2_14); }
LONG vemtIsFormatFloat(const GUID& format) { return All(format, IsFloat); }
LONG vemtIsFormat10_6(const GUID& format) { return All(format, Is10_6); }
LONG vemtIsFormatV210(const GUID& format) { return All(format, IsV210); }
LONG vemtIsFormat10BE(const GUID& format) { return All(format, Is10BE); }
LONG vemtIsFormat10LE(const GUID& format) { return All(format, Is10LE); }
LONG vemtIsFormat8BitYCC422(const GUID& format) { return All(format, Is8Bit, IsYCC422); }
LONG vemtIsFormatS2_14YCC422(const GUID& format) { return All(format, IsS2_14, IsYCC422); }
LONG vemtIsFormatFloatYCC422(const GUID& format) { return All(format, IsFloat, IsYCC422); }
LONG vemtIsFormat10_6YCC422(const GUID& format) { return All(format, Is10_6, IsYCC422); }
LONG vemtIsFormatV210YCC422(const GUID& format) { return All(format, IsV210, IsYCC422); }
LONG vemtIsFormat8BitRGBA(const GUID& format) { return All(format, Is8Bit, IsRGB); }
LONG vemtIsFormatRGB10(const GUID& format) { return All(format, IsRGB, IsPacked10); }
// clang-format on

LONG vemtIsFormatSplitField(const GUID& format)
{
    // The split field is kept in the row, not tested through the descriptor, hence the separate
    // lookup; an unknown format answers 0.
    const FormatRow* row = vemtIFDHelper::Find(format);
    return Answer(row && row->splitField != SplitField::None);
}

LONG vemtIsFormatSplitFieldEven(const GUID& format)
{
    const FormatRow* row = vemtIFDHelper::Find(format);
    return Answer(row && row->splitField == SplitField::Even);
}

ULONG vemtGetPixelSizeFromFormat(const GUID& format)
{
    return FromRow(format, &FormatRow::pixelSize, 0);
}

ULONG GetPixelSizeAlignmentFromFormat(const GUID& format)
{
    // An unknown format answers 1 rather than 0, which keeps it neutral as a factor or divisor.
    return FromRow(format, &FormatRow::pixelAlignment, 1);
}

ULONG vemtGetChannelSizeFromFormat(const GUID& format)
{
    // For packed formats this is the size of a unit that may hold several samples, so it means
    // bytes per sample only together with GetChannelSizeAlignmentFromFormat.
    return kSampleKinds[SampleType(D(format))].size;
}

ULONG GetChannelSizeAlignmentFromFormat(const GUID& format)
{
    return FromRow(format, &FormatRow::channelAlignment, 1);
}

ULONG vemtGetNumOfChannelsFromFormat(const GUID& format)
{
    return FromRow(format, &FormatRow::channels, 0);
}

vemtChannelType vemtGetChannelTypeFromFormat(const GUID& format)
{
    return kSampleKinds[SampleType(D(format))].type;
}

vemtColorModel vemtGetColorModelFromFormat(const GUID& format)
{
    // Only families 1 and 2 are divided further by video levels; for the YCC families the number
    // alone selects between the two matrices.
    const ULONG d = D(format);
    switch (Family(d)) {
    case 1:
    case 2: return IsVideoLevels(d) ? VEMT_CM_RGB_VIDEO : VEMT_CM_RGB;
    case 3:
    case 5:
    case 7: return VEMT_CM_YCC;
    case 4:
    case 6:
    case 8: return VEMT_CM_YCC709;
    case 9: return VEMT_CM_MONO;
    case 10: return VEMT_CM_HLS;
    default: return VEMT_CM_NONE;
    }
}

namespace {

// Bytes per sample of a and b as the cross products s(a)·k(b) and k(a)·s(b),
// so that packed formats compare without fractions.
std::pair<ULONG, ULONG> BytesPerSample(const GUID& a, const GUID& b)
{
    // s(a)/k(a) < s(b)/k(b) is the same as s(a)·k(b) < k(a)·s(b) for positive k. For example, 4
    // bytes shared by 3 samples against 2 bytes for one gives 4·1 = 4 and 3·2 = 6, so the first is
    // the less precise.
    return {vemtGetChannelSizeFromFormat(a) * GetChannelSizeAlignmentFromFormat(b),
            GetChannelSizeAlignmentFromFormat(a) * vemtGetChannelSizeFromFormat(b)};
}

} // namespace

LONG vemtIsLowerPrecisionFormat(const GUID& a, const GUID& b)
{
    const auto [sa, sb] = BytesPerSample(a, b);
    return Answer(sa < sb);
}

LONG vemtIsEqualPrecisionFormat(const GUID& a, const GUID& b)
{
    // Two formats whose sample size is 0 give 0 on both sides and so count as equal.
    const auto [sa, sb] = BytesPerSample(a, b);
    return Answer(sa == sb);
}

void vemtGetColorInFormat(const qbILColor& colour, const GUID& format, void* destination)
{
    const FormatRow* row = vemtIFDHelper::Find(format);
    // Without a destination, a known format or a layout, nothing is written and the caller gets no
    // sign of it.
    if (!destination || !row || row->layout == Layout::None)
        return;
    if (row->layout == Layout::Direct) {
        vemtGetColorAsType(colour, format, destination);
        return;
    }
    // Four samples c0..c3 of the format's sample type, at most 4 bytes each.
    alignas(8) unsigned char samples[16] = {};
    vemtGetColorAsType(colour, format, samples);
    const std::size_t n = vemtGetChannelSizeFromFormat(format);
    auto* out = static_cast<unsigned char*>(destination);
    // Copies one sample as raw bytes, so the same code serves each sample type and the destination
    // needs no particular alignment.
    auto put = [&](int slot, int sample) { std::memcpy(out + slot * n, samples + sample * n, n); };
    switch (row->layout) {
    case Layout::Pair422:
        // Here c0 is Y, c1 Cb, c2 Cr and c3 alpha; Y is written twice because the group covers two
        // pixels. Both branches write five samples whether or not the format has alpha, so the
        // destination needs 5·n bytes. With n = 1 and samples 16, 128, 130, 255, the alternate
        // order gives 128, 16, 130, 16, 255.
        if (vemtIsFormatAlternateYUV(format)) { // Cb, Y, Cr, Y, A
            put(0, 1), put(1, 0), put(2, 2), put(3, 0), put(4, 3);
        } else { // Y, Cb, Y, Cr, A
            put(0, 0), put(1, 1), put(2, 0), put(3, 2), put(4, 3);
        }
        break;
    case Layout::Quad4444: put(0, 1), put(1, 0), put(2, 2), put(3, 3); break;
    // Swaps the first and third samples; the second and the alpha stay in place.
    case Layout::Bgra: put(0, 2), put(1, 1), put(2, 0), put(3, 3); break;
    default: break;
    }
}
