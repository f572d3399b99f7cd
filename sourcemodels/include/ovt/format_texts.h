// The texts that describe a video format to the user: compression, raster,
// aspect ratio, colour space, bit depth, field dominance, precision and video
// type. Each writes into a buffer of `length` wide characters and cuts a
// longer text to length - 1 characters and a terminator; a null buffer or a
// length of 0 writes nothing. Numbers are written with a decimal point
// whatever the process locale is, so the texts read the same on every machine.
#pragma once

#include <corbel/pixel_formats.h>
#include <platform/guid.h>
#include <platform/wintypes.h>

// 0 "ODD", 1 "EVEN", 2 "NONE", anything else "Unavailable".
void OvtGetFieldDominanceString(LONG dominance, wchar_t* buffer, ULONG length);
// "Uncompressed" for a ratio of exactly 1 or a packed identifier; else the
// codec's name as the pixel-format registry gives it at that rate, "Unknown"
// when it has none.
void OvtGetCompressionString(double ratio, wchar_t* buffer, ULONG length, ULONG videoCompressionId, double rate);
void OvtGetAspectRatioString(int numerator, int denominator, wchar_t* buffer, ULONG length);
void OvtGetResolutionString(int width, int height, wchar_t* buffer, ULONG length);
// The registry's description of the pixel format ("Unknown" without one), and
// " with alpha" when asked, as far as the buffer has room.
void OvtGetColourSpaceString(GUID pixelFormat, BOOL withAlpha, wchar_t* buffer, ULONG length);
// "%d Bits" with the format's bits per component for that compression,
// "Unknown" for a format not known.
void OvtGetBitDepthString(GUID pixelFormat, ULONG flags, wchar_t* buffer, ULONG length);
// Rendering precision from and to a bit count: 16 and 10 bits are 16-bit
// rendering, 32 bits float, anything else 8 bits.
void OvtDWToRenderingPrecision(DWORD bits, KQRenderingPrecision& precision);
void OvtRenderingPrecisionToDW(KQRenderingPrecision precision, DWORD& bits);
// "%d Bits [Exact ]Precision" (mode 1 is exact matching); FALSE with an empty
// text for mode 2, which matches no precision.
BOOL OvtGetPrecisionString(KQRenderingPrecision precision, LONG mode, wchar_t* buffer, ULONG length);
// "Variable" for a height of exactly -1, else the ratio text (5:4, 16:9,
// 1.32:1); "Unknown" for a size that has no ratio (a height of 0, NaN).
void OvtGetAspectRatioStringFromWorldSize(double sizeX, double sizeY, wchar_t* buffer, ULONG length);
// The ratio text and the pixel aspect ("%5.2f"), or "Variable" in both. A
// pixel aspect that cannot be worked out (no height or width) is "Unknown".
void OvtGetRatioStringFromSize(double sizeX, double sizeY, ULONG width, ULONG height, wchar_t* pixelBuffer,
                               ULONG pixelLength, wchar_t* aspectBuffer, ULONG aspectLength);
// "Still", "File Sequence", "NTSC", "PAL" or the rate in frames or fields a
// second, after "Still, " for a still; "Unknown" for a rate that is not a
// number, endless or negative.
void OvtGetVideoTypeString(double rate, GUID pixelFormat, LONG dominance, double sizeX, double sizeY, bool isStill,
                           wchar_t* buffer, ULONG length);
