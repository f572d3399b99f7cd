// Pixel-row converters: one row of 32-bit RGBA source pixels into one row of
// a 15-, 16-, 24- or 32-bit bitmap, copied or blended with an opacity,
// unscaled or resampled by nearest neighbour with integer stepping.
#pragma once

#include <platform/wintypes.h>

// Filled by the direct-surface setup, stepped by the row drivers and read by
// the row functions. Source fractions are in millionths over a denominator
// of 999999; the destination always moves one pixel per step.
struct tagVWPIXELCONVERTER {
    BYTE* srcRow;
    BYTE* dstRow;
    LONG srcStride;
    LONG dstStride;
    DWORD channelMask; // 0xFF per shown channel in bytes 0-2, the overlay level in byte 3
    BYTE opacity;
    DWORD srcWidth;
    DWORD xDenominator;
    LONG xStep;
    DWORD xStepFraction;
    LONG srcSpanX;
    DWORD srcSpanXFraction;
    LONG srcX;
    LONG srcXFraction;
    DWORD srcHeight;
    DWORD yDenominator;
    LONG yStep;
    LONG yStepFraction;
    LONG srcRowsLeft;
    LONG srcSpanYFraction;
    DWORD srcY;
    DWORD srcYFraction;
    DWORD dstSpanX;
    DWORD dstXDenominator;
    LONG dstXStep;
    DWORD dstXStepFraction;
    LONG dstColumns;
    LONG dstColumnsRemainder;
    LONG dstX;
    LONG dstXFraction;
    DWORD dstSpanY;
    DWORD dstYDenominator;
    LONG dstYStep;
    LONG dstYStepFraction;
    LONG dstRows;
    LONG dstRowsRemainder;
    LONG dstY;
    DWORD dstYFraction;
};

using VWROWFUNCTION = void (*)(tagVWPIXELCONVERTER*);

// Table index = depth group + scale class + mode.
constexpr int VW_DEPTH_GROUP_24 = 0;
constexpr int VW_DEPTH_GROUP_15 = 16;
constexpr int VW_DEPTH_GROUP_16 = 32;
constexpr int VW_DEPTH_GROUP_32 = 48;
constexpr int VW_SCALE_CLASS_1 = 0;
constexpr int VW_SCALE_CLASS_2 = 4;
constexpr int VW_SCALE_CLASS_4 = 8;
constexpr int VW_SCALE_CLASS_OTHER = 12;
constexpr int VW_ROW_PLAIN = 0;
constexpr int VW_ROW_CHANNEL = 1;
constexpr int VW_ROW_WITH_MASK = 2;
constexpr int VW_ROW_BLEND_ALPHA = 3;
constexpr int VW_ROW_TABLE_SIZE = 64;

extern "C" {
extern VWROWFUNCTION g_pfnvwRowRgba32ToDib[VW_ROW_TABLE_SIZE];
extern VWROWFUNCTION g_pfnvwBlendRowRgba32WithDib[VW_ROW_TABLE_SIZE];

#define VW_ROW_FUNCTION(name) void name(tagVWPIXELCONVERTER* c)
VW_ROW_FUNCTION(vwRowRgba32ToDib15);
VW_ROW_FUNCTION(vwRowRgba32ToDib16);
VW_ROW_FUNCTION(vwRowRgba32ToDib24);
VW_ROW_FUNCTION(vwRowRgba32ToDib32);
VW_ROW_FUNCTION(vwRowRgba32ChannelToDib15);
VW_ROW_FUNCTION(vwRowRgba32ChannelToDib16);
VW_ROW_FUNCTION(vwRowRgba32ChannelToDib24);
VW_ROW_FUNCTION(vwRowRgba32ChannelToDib32);
VW_ROW_FUNCTION(vwRowRgba32ToDib15WithMask);
VW_ROW_FUNCTION(vwRowRgba32ToDib16WithMask);
VW_ROW_FUNCTION(vwRowRgba32ToDib24WithMask);
VW_ROW_FUNCTION(vwRowRgba32ToDib32WithMask);
VW_ROW_FUNCTION(vwRowScaleRgba32ToDib15);
VW_ROW_FUNCTION(vwRowScaleRgba32ToDib16);
VW_ROW_FUNCTION(vwRowScaleRgba32ToDib24);
VW_ROW_FUNCTION(vwRowScaleRgba32ToDib32);
VW_ROW_FUNCTION(vwRowScaleRgba32ChannelToDib15);
VW_ROW_FUNCTION(vwRowScaleRgba32ChannelToDib16);
VW_ROW_FUNCTION(vwRowScaleRgba32ChannelToDib24);
VW_ROW_FUNCTION(vwRowScaleRgba32ChannelToDib32);
VW_ROW_FUNCTION(vwRowScaleRgba32ToDib15WithMask);
VW_ROW_FUNCTION(vwRowScaleRgba32ToDib16WithMask);
VW_ROW_FUNCTION(vwRowScaleRgba32ToDib24WithMask);
VW_ROW_FUNCTION(vwRowScaleRgba32ToDib32WithMask);
VW_ROW_FUNCTION(vwRowScaleRgba32BlendAlphaToDib16);
VW_ROW_FUNCTION(vwRowScaleRgba32BlendAlphaToDib24);
VW_ROW_FUNCTION(vwRowScaleRgba32BlendAlphaToDib32);
VW_ROW_FUNCTION(vwRowDib15Clear);
VW_ROW_FUNCTION(vwRowDib16Clear);
VW_ROW_FUNCTION(vwRowDib24Clear);
VW_ROW_FUNCTION(vwRowDib32Clear);
VW_ROW_FUNCTION(vwRowScale2Rgba32ToDib16);
VW_ROW_FUNCTION(vwRowScale2Rgba32ToDib24);
VW_ROW_FUNCTION(vwRowScale2Rgba32ToDib24WithMask);
VW_ROW_FUNCTION(vwRowScale4Rgba32ToDib24);
VW_ROW_FUNCTION(vwRowScale4Rgba32ToDib24WithMask);
VW_ROW_FUNCTION(vwRowScale2Rgba32ToDib32);
VW_ROW_FUNCTION(vwRowScale2Rgba32ToDib32WithMask);
VW_ROW_FUNCTION(vwRowScale4Rgba32ToDib32);
VW_ROW_FUNCTION(vwRowScale4Rgba32ToDib32WithMask);
VW_ROW_FUNCTION(vwRowScale2Rgba32ChannelToDib24);
VW_ROW_FUNCTION(vwRowScale4Rgba32ChannelToDib24);
VW_ROW_FUNCTION(vwRowScale2Rgba32ChannelToDib32);
VW_ROW_FUNCTION(vwRowScale4Rgba32ChannelToDib32);
VW_ROW_FUNCTION(vwBlendRowScaleRgba32WithDib16);
VW_ROW_FUNCTION(vwBlendRowScaleRgba32WithDib24);
VW_ROW_FUNCTION(vwBlendRowScaleRgba32WithDib32);
VW_ROW_FUNCTION(vwBlendRowScaleRgba32ChannelWithDib16);
VW_ROW_FUNCTION(vwBlendRowScaleRgba32ChannelWithDib24);
VW_ROW_FUNCTION(vwBlendRowScaleRgba32ChannelWithDib32);
VW_ROW_FUNCTION(vwBlendRowScaleRgba32WithDib16WithMask);
VW_ROW_FUNCTION(vwBlendRowScaleRgba32WithDib24WithMask);
VW_ROW_FUNCTION(vwBlendRowScaleRgba32WithDib32WithMask);
VW_ROW_FUNCTION(vwBlendRowScaleRgba32BlendAlphaWithDib16);
VW_ROW_FUNCTION(vwBlendRowScaleRgba32BlendAlphaWithDib24);
VW_ROW_FUNCTION(vwBlendRowScaleRgba32BlendAlphaWithDib32);
#undef VW_ROW_FUNCTION

// count pixels of one value from row: the low 16 bits at 15 and 16 bits,
// bytes 0 to 2 at 24 bits, the whole value at 32 bits.
void vwRowDib15Fill(BYTE* row, DWORD value, DWORD count);
void vwRowDib16Fill(BYTE* row, DWORD value, DWORD count);
void vwRowDib24Fill(BYTE* row, DWORD value, DWORD count);
void vwRowDib32Fill(BYTE* row, DWORD value, DWORD count);
}
