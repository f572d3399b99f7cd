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

#include "platform/wintypes.h"

struct HBITMAP__;
struct HDC__;
using HBITMAP = HBITMAP__*;
using HDC = HDC__*;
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


