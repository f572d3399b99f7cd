// The texts that describe a video format to the user: compression, raster,
// aspect ratio, colour space, bit depth, field dominance, precision and video
// type. Each writes into a buffer of `length` wide characters and cuts a
// longer text to fit; a null buffer or a length of 0 writes nothing.
#pragma once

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
// " with alpha" when asked.
void OvtGetColourSpaceString(GUID pixelFormat, BOOL withAlpha, wchar_t* buffer, ULONG length);
// "%d Bits" with the format's bits per component, "Unknown" for a format not known.
void OvtGetBitDepthString(GUID pixelFormat, ULONG videoCompressionId, wchar_t* buffer, ULONG length);
// Rendering precision (0 8 bits, 1 16 bits, 2 32 bits) from and to a bit count.
LONG OvtDWToRenderingPrecision(ULONG bits);
ULONG OvtRenderingPrecisionToDW(LONG precision);
// "%d Bits [Exact ]Precision"; FALSE with an empty text for matching mode 2.
BOOL OvtGetPrecisionString(LONG precision, LONG mode, wchar_t* buffer, ULONG length);
// "Variable" for a height of exactly -1, else the ratio text (5:4, 16:9, 1.32:1).
void OvtGetAspectRatioStringFromWorldSize(double sizeX, double sizeY, wchar_t* buffer, ULONG length);
// The ratio text and the pixel aspect ("%5.2f"), or "Variable" in both.
void OvtGetRatioStringFromSize(double sizeX, double sizeY, ULONG width, ULONG height, wchar_t* pixelBuffer,
                               ULONG pixelLength, wchar_t* aspectBuffer, ULONG aspectLength);
// "Still", "File Sequence", "NTSC", "PAL" or the rate in frames or fields a second.
void OvtGetVideoTypeString(double rate, GUID pixelFormat, LONG dominance, double sizeX, double sizeY, bool isStill,
                           wchar_t* buffer, ULONG length);
