// Just enough of the graphics device interface to move pictures between the
// image library and bitmap handles: bitmaps kept in memory as 32-bit pixels
// (blue, green, red, fourth byte, rows from the top), memory and display
// device contexts to select them into, device-independent rows in and out,
// packed bitmaps carried in global memory (platform/heap.h).
//
// Handles are checked against the live objects: a stale or foreign handle
// fails the call instead of touching freed memory.
#pragma once

#include <platform/heap.h>

#include "platform/gdi_text.h"
#include "platform/wintypes.h"

struct HBITMAP__;
struct HDC__;
struct HICON__;
using HBITMAP = HBITMAP__*;
using HDC = HDC__*;
using HICON = HICON__*;
using HGDIOBJ = void*;

struct BITMAP {
    LONG bmType; // 0
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits; // null: the pixels are the device's
};

// The header of a device-independent bitmap as it sits at the start of a
// packed bitmap in memory (40 bytes, little-endian fields).
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: rows from the bottom; negative: from the top
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD CBM_INIT = 4;
constexpr UINT DIB_RGB_COLORS = 0;

// A context for the screen ("DISPLAY" only); null for any other driver.
HDC CreateDCW(const wchar_t* driver, const wchar_t* device, const wchar_t* port, const void* mode);
// A memory context; it starts with a 1 x 1 stock bitmap selected.
HDC CreateCompatibleDC(HDC dc);
// Deselects what the context holds and frees it.
BOOL DeleteDC(HDC dc);
// Selects a bitmap (one context at a time) and answers the one it replaces;
// null for a bad context or object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Frees a bitmap; FALSE for an unknown handle, a stock object or a bitmap
// still selected into a context.
BOOL DeleteObject(HGDIOBJ object);

// A bitmap of the header's size (0 x 0 is allowed), filled from 24- or
// 32-bit uncompressed rows of `bits` described by `info` when `init` has
// CBM_INIT, else black. Null for a bad header, sizes above 2 GB or
// unsupported rows.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage);
// Fills a BITMAP for a bitmap handle: the bytes written, or 0 (also when
// `size` is too small). A null `out` answers the size needed.
int GetObjectW(HGDIOBJ object, int size, void* out);
// Copies `lines` scan lines from `start` (counted from the bottom for a
// bottom-up description) into 24- or 32-bit uncompressed rows of the width
// the description gives, which must be the bitmap's. Answers the lines
// copied, 0 on failure. With null bits and a bit count of 0, fills the
// description of the bitmap instead.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);

// A bitmap of the given size whose description reports `bitsPerPixel` (1, 4,
// 8, 16, 24 or 32; one plane); its pixels are kept as 32-bit ones, black, or
// taken from `bits` (32-bit rows from the top) when the depth is 32, or
// from one-bit rows padded to 16 bits (highest bit first; a set bit is
// white, a clear one black) when it is 1.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

// ---- Drawing between contexts ------------------------------------------------
// A context draws into the bitmap selected into it, within its clip box: the
// bitmap's bounds, cut by every IntersectClipRect since it was made.

// Raster operations (the ternary codes the blits take).
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
// Leaves the target as it is; with MAKEROP4 it makes a masked copy.
constexpr DWORD KQ_DSTCOPY = 0x00AA0029;
// A masked blit's quaternary code: `fore` where the mask is set, `back` elsewhere.
constexpr DWORD MAKEROP4(DWORD fore, DWORD back)
{
    return ((back << 8) & 0xFF000000) | fore;
}

// Kinds of clip region.
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;

// Stretch modes (every mode here takes the nearest source pixel).
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;

// The clip box and the kind of region it is; RGN_ERROR for a bad context.
int GetClipBox(HDC dc, RECT* rect);
// Cuts the clip box down to the rectangle; answers the kind of what is left.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
// The previous mode; 0 for a bad context or mode.
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

// FALSE for a bad context, an operation other than those above, or a context
// without its own bitmap. Only the part inside the target's clip box and the
// source bitmap is touched.
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, DWORD rop);
// A mask pixel counts as set when it is not black.
BOOL MaskBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, HBITMAP mask, int maskX,
             int maskY, DWORD rop);

// ---- Icons -------------------------------------------------------------------

struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};

// The icon keeps copies of both bitmaps (the caller still owns its own).
HICON CreateIconIndirect(const ICONINFO* info);
// Copies of the icon's bitmaps, which the caller deletes.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DestroyIcon(HICON icon);
