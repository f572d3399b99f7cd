// Questions about one pixel-format identifier: colour family, alpha, levels,
// line order and sample type, storage sizes, channel type and colour model,
// and the writing of one colour in the format's memory layout. Identifiers
// the library does not know answer as "no", size 0 and no model.
#pragma once

#include <kestral/colour_model.h>
#include <kestral/pixel_format_ids.h>

class qbILColor;

// One bit value per kind of sample.
enum vemtChannelType : int {
    VEMT_CT_NONE = 0,
    VEMT_CT_S8 = 1,
    VEMT_CT_U8 = 2,
    VEMT_CT_S16 = 4, // also the S2.14 samples
    VEMT_CT_U16 = 8, // also the 10.6 samples
    VEMT_CT_S32 = 16,
    VEMT_CT_U32 = 32,
    VEMT_CT_FLOAT = 64,
    VEMT_CT_HALF = 256,
    VEMT_CT_V210 = 512,
    VEMT_CT_10BE = 1024,
    VEMT_CT_10LE = 2048,
};

// Predicates answer 1 (yes) or 0 (no).
LONG vemtIsFormatMono(const GUID& format);
LONG vemtIsFormatRGB(const GUID& format);
LONG vemtIsFormatDIB(const GUID& format);
LONG vemtIsFormatYCC(const GUID& format);
LONG vemtIsFormatYCC422(const GUID& format);
LONG vemtIsFormatYCCA(const GUID& format);
LONG vemtIsFormatYCCA4444(const GUID& format);
LONG vemtIsFormatAlternateYUV(const GUID& format); // the CbYCrY and CbYCrA component orders
LONG vemtIsFormat601(const GUID& format);
LONG vemtIsFormat709(const GUID& format);
LONG vemtIsFormatWithAlpha(const GUID& format);
LONG vemtIsFormatWithSeparateAlpha(const GUID& format);
LONG vemtIsFormatVideoLevels(const GUID& format);
LONG vemtIsFormatTopDown(const GUID& format);
LONG vemtIsFormat8Bit(const GUID& format);
LONG vemtIsFormatS2_14(const GUID& format);
LONG vemtIsFormatFloat(const GUID& format); // float and half float
LONG vemtIsFormat10_6(const GUID& format);
LONG vemtIsFormatV210(const GUID& format);
LONG vemtIsFormat10BE(const GUID& format);
LONG vemtIsFormat10LE(const GUID& format);
LONG vemtIsFormat8BitYCC422(const GUID& format);
LONG vemtIsFormatS2_14YCC422(const GUID& format);
LONG vemtIsFormatFloatYCC422(const GUID& format);
LONG vemtIsFormat10_6YCC422(const GUID& format);
LONG vemtIsFormatV210YCC422(const GUID& format);
LONG vemtIsFormat8BitRGBA(const GUID& format); // 8-bit RGB with or without alpha
LONG vemtIsFormatRGB10(const GUID& format);
LONG vemtIsFormatSplitField(const GUID& format);
LONG vemtIsFormatSplitFieldEven(const GUID& format); // the even field is the first stored one

// Bytes occupied by GetPixelSizeAlignmentFromFormat pixels (an average for 4:2:2).
ULONG vemtGetPixelSizeFromFormat(const GUID& format);
ULONG GetPixelSizeAlignmentFromFormat(const GUID& format);
// Bytes occupied by GetChannelSizeAlignmentFromFormat samples.
ULONG vemtGetChannelSizeFromFormat(const GUID& format);
ULONG GetChannelSizeAlignmentFromFormat(const GUID& format);
ULONG vemtGetNumOfChannelsFromFormat(const GUID& format);

vemtChannelType vemtGetChannelTypeFromFormat(const GUID& format);
vemtColorModel vemtGetColorModelFromFormat(const GUID& format);

// Whether a stores fewer (the same number of) bytes per sample than b.
LONG vemtIsLowerPrecisionFormat(const GUID& a, const GUID& b);
LONG vemtIsEqualPrecisionFormat(const GUID& a, const GUID& b);

// Writes the colour as the samples of the format: a 4:2:2 format receives two
// equal pixels followed by the alpha sample (five samples, also without
// alpha); BGR-ordered formats receive B, G, R, A. Formats without a sample
// writer, and a null destination, leave the destination untouched.
void vemtGetColorInFormat(const qbILColor& colour, const GUID& format, void* destination);
