#include <kestral/pixel_format.h>

#include <kestral/colour.h>

#include "pixel_format_table.h"

#include <cstring>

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

} // namespace

LONG vemtIsFormatMono(const GUID& format)
{
    return Answer(IsMono(D(format)));
}
LONG vemtIsFormatRGB(const GUID& format)
{
    return Answer(IsRGB(D(format)));
}
LONG vemtIsFormatDIB(const GUID& format)
{
    return Answer(IsBGROrder(D(format)));
}
LONG vemtIsFormatYCC(const GUID& format)
{
    return Answer(IsYCC(D(format)));
}
LONG vemtIsFormatYCC422(const GUID& format)
{
    return Answer(IsYCC422(D(format)));
}

LONG vemtIsFormatYCCA(const GUID& format)
{
    const ULONG d = D(format);
    return Answer(IsYCC(d) && HasAlpha(d));
}

LONG vemtIsFormatYCCA4444(const GUID& format)
{
    const ULONG d = D(format);
    return Answer(IsYCCA4444(d) && HasAlpha(d));
}

LONG vemtIsFormatAlternateYUV(const GUID& format)
{
    const ULONG f = Family(D(format));
    return Answer(f == 3 || f == 4 || f == 7 || f == 8);
}

LONG vemtIsFormat601(const GUID& format)
{
    return Answer(Is601(D(format)));
}
LONG vemtIsFormat709(const GUID& format)
{
    return Answer(Is709(D(format)));
}
LONG vemtIsFormatWithAlpha(const GUID& format)
{
    return Answer(HasAlpha(D(format)));
}
LONG vemtIsFormatWithSeparateAlpha(const GUID& format)
{
    return Answer(HasSeparateAlpha(D(format)));
}
LONG vemtIsFormatVideoLevels(const GUID& format)
{
    return Answer(IsVideoLevels(D(format)));
}
LONG vemtIsFormatTopDown(const GUID& format)
{
    return Answer(IsTopDown(D(format)));
}
LONG vemtIsFormat8Bit(const GUID& format)
{
    return Answer(Is8Bit(D(format)));
}
LONG vemtIsFormatS2_14(const GUID& format)
{
    return Answer(IsS2_14(D(format)));
}
LONG vemtIsFormatFloat(const GUID& format)
{
    return Answer(IsFloat(D(format)));
}
LONG vemtIsFormat10_6(const GUID& format)
{
    return Answer(Is10_6(D(format)));
}
LONG vemtIsFormatV210(const GUID& format)
{
    return Answer(IsV210(D(format)));
}
LONG vemtIsFormat10BE(const GUID& format)
{
    return Answer(Is10BE(D(format)));
}
LONG vemtIsFormat10LE(const GUID& format)
{
    return Answer(Is10LE(D(format)));
}

LONG vemtIsFormat8BitYCC422(const GUID& format)
{
    const ULONG d = D(format);
    return Answer(Is8Bit(d) && IsYCC422(d));
}

LONG vemtIsFormatS2_14YCC422(const GUID& format)
{
    const ULONG d = D(format);
    return Answer(IsS2_14(d) && IsYCC422(d));
}

LONG vemtIsFormatFloatYCC422(const GUID& format)
{
    const ULONG d = D(format);
    return Answer(IsFloat(d) && IsYCC422(d));
}

LONG vemtIsFormat10_6YCC422(const GUID& format)
{
    const ULONG d = D(format);
    return Answer(Is10_6(d) && IsYCC422(d));
}

LONG vemtIsFormatV210YCC422(const GUID& format)
{
    const ULONG d = D(format);
    return Answer(IsV210(d) && IsYCC422(d));
}

LONG vemtIsFormat8BitRGBA(const GUID& format)
{
    const ULONG d = D(format);
    return Answer(Is8Bit(d) && IsRGB(d));
}

LONG vemtIsFormatRGB10(const GUID& format)
{
    const ULONG d = D(format);
    return Answer(IsRGB(d) && (Is10BE(d) || Is10LE(d)));
}

LONG vemtIsFormatSplitField(const GUID& format)
{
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
    const FormatRow* row = vemtIFDHelper::Find(format);
    return row ? row->pixelSize : 0;
}

ULONG GetPixelSizeAlignmentFromFormat(const GUID& format)
{
    const FormatRow* row = vemtIFDHelper::Find(format);
    return row ? row->pixelAlignment : 1;
}

ULONG vemtGetChannelSizeFromFormat(const GUID& format)
{
    switch (SampleType(D(format))) {
    case 1:
    case 2: return 1;
    case 3:
    case 4:
    case 9:
    case 14:
    case 15: return 2;
    case 5:
    case 6:
    case 7:
    case 11:
    case 12:
    case 13: return 4;
    default: return 0;
    }
}

ULONG GetChannelSizeAlignmentFromFormat(const GUID& format)
{
    const FormatRow* row = vemtIFDHelper::Find(format);
    return row ? row->channelAlignment : 1;
}

ULONG vemtGetNumOfChannelsFromFormat(const GUID& format)
{
    const FormatRow* row = vemtIFDHelper::Find(format);
    return row ? row->channels : 0;
}

vemtChannelType vemtGetChannelTypeFromFormat(const GUID& format)
{
    switch (SampleType(D(format))) {
    case 1: return VEMT_CT_S8;
    case 2: return VEMT_CT_U8;
    case 3:
    case 14: return VEMT_CT_S16;
    case 4:
    case 15: return VEMT_CT_U16;
    case 5: return VEMT_CT_S32;
    case 6: return VEMT_CT_U32;
    case 7: return VEMT_CT_FLOAT;
    case 9: return VEMT_CT_HALF;
    case 11: return VEMT_CT_V210;
    case 12: return VEMT_CT_10BE;
    case 13: return VEMT_CT_10LE;
    default: return VEMT_CT_NONE;
    }
}

vemtColorModel vemtGetColorModelFromFormat(const GUID& format)
{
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

LONG vemtIsLowerPrecisionFormat(const GUID& a, const GUID& b)
{
    const ULONG sa = vemtGetChannelSizeFromFormat(a), ka = GetChannelSizeAlignmentFromFormat(a);
    const ULONG sb = vemtGetChannelSizeFromFormat(b), kb = GetChannelSizeAlignmentFromFormat(b);
    return Answer(sa * kb < ka * sb);
}

LONG vemtIsEqualPrecisionFormat(const GUID& a, const GUID& b)
{
    const ULONG sa = vemtGetChannelSizeFromFormat(a), ka = GetChannelSizeAlignmentFromFormat(a);
    const ULONG sb = vemtGetChannelSizeFromFormat(b), kb = GetChannelSizeAlignmentFromFormat(b);
    return Answer(sa * kb == ka * sb);
}

void vemtGetColorInFormat(const qbILColor& colour, const GUID& format, void* destination)
{
    const FormatRow* row = vemtIFDHelper::Find(format);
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
    auto put = [&](int slot, int sample) { std::memcpy(out + slot * n, samples + sample * n, n); };
    switch (row->layout) {
    case Layout::Pair422:
        if (vemtIsFormatAlternateYUV(format)) { // Cb, Y, Cr, Y, A
            put(0, 1), put(1, 0), put(2, 2), put(3, 0), put(4, 3);
        } else { // Y, Cb, Y, Cr, A
            put(0, 0), put(1, 1), put(2, 0), put(3, 2), put(4, 3);
        }
        break;
    case Layout::Quad4444: put(0, 1), put(1, 0), put(2, 2), put(3, 3); break;
    case Layout::Bgra: put(0, 2), put(1, 1), put(2, 0), put(3, 3); break;
    default: break;
    }
}
