/*
 * Keeps device contexts, bitmaps and icons in process memory and draws between them one pixel at a
 * time. A handle is the address of its object and is looked up in a table before use. A context
 * points at the bitmap selected into it and the bitmap points back, which blocks its deletion
 * meanwhile. The blit calls turn their arguments into a function from target pixel to source pixel
 * and pass it to one shared loop that clips, applies the raster operation and writes. Helpers that
 * receive the state expect its lock to be held already.
 */
#include "platform/gdi.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Pixels take 4 bytes each whatever `depth` says, so `pixels` holds width * height * 4 bytes and
// pixel (x, y) starts at (y * width + x) * 4. In a bitmap 10 pixels wide, (3, 2) starts at byte
// 92.
struct GdiBitmap {
    LONG width = 0;
    LONG height = 0;
    WORD depth = 32;          // what the description reports
    std::vector<BYTE> pixels; // blue, green, red, fourth byte; rows from the top
    // Back link to the context holding this bitmap, null when it is free. SelectObject uses it to
    // keep a bitmap in one context at a time, and DeleteObject refuses while it is set.
    HDC selectedIn = nullptr;
    // The shared placeholder may sit in many contexts at once, so its selectedIn stays null and
    // this flag is what protects it from DeleteObject.
    bool stock = false;
};

struct GdiContext {
    // Not owned: the bitmap table owns it. It starts as the stock bitmap and SelectObject swaps it
    // only for another live one.
    GdiBitmap* selected = nullptr;
    // The cut is in target pixels and is not trimmed to the bitmap, so it still applies after a
    // different bitmap is selected.
    bool clipped = false;
    RECT clip{}; // with `clipped`: the cut the clip box is limited to
    int stretchMode = BLACKONWHITE;
};

// Owns private copies that have no handle of their own. The mask is present in every icon, while
// the colour bitmap is null for an icon made without one.
struct GdiIcon {
    std::unique_ptr<GdiBitmap> mask;
    std::unique_ptr<GdiBitmap> color;
};

// Every live object, keyed by its handle; one lock guards them all.
struct GdiState {
    // Not recursive: a function that holds it must not call another that locks it.
    std::mutex lock;
    std::unordered_map<const void*, std::unique_ptr<GdiBitmap>> bitmaps;
    std::unordered_map<const void*, std::unique_ptr<GdiContext>> contexts;
    std::unordered_map<const void*, std::unique_ptr<GdiIcon>> icons;
    GdiBitmap* stockBitmap = nullptr;
};

GdiState& State()
{
    static GdiState* state = new GdiState(); // outlives every static that frees handles
    return *state;
}

// The handle is only compared with the table's keys, not dereferenced, so null or an unknown
// pointer simply gives null.
GdiBitmap* FindBitmap(GdiState& s, const void* handle)
{
    const auto it = s.bitmaps.find(handle);
    return it == s.bitmaps.end() ? nullptr : it->second.get();
}

GdiContext* FindContext(GdiState& s, const void* handle)
{
    const auto it = s.contexts.find(handle);
    return it == s.contexts.end() ? nullptr : it->second.get();
}

// Created on first use and then shared, so a new context has something selected and SelectObject
// has a previous object to return.
GdiBitmap* StockBitmap(GdiState& s)
{
    if (!s.stockBitmap) {
        auto bitmap = std::make_unique<GdiBitmap>();
        bitmap->width = 1;
        bitmap->height = 1;
        bitmap->pixels.assign(4, 0);
        bitmap->stock = true;
        s.stockBitmap = bitmap.get();
        // std::move is only a cast here; the pointer is taken over inside emplace, after get() has
        // supplied the key.
        s.bitmaps.emplace(bitmap.get(), std::move(bitmap));
    }
    return s.stockBitmap;
}

// Starts with the 1 x 1 stock bitmap, so the clip box of a fresh context is (0, 0, 1, 1) until a
// real bitmap is selected.
HDC NewContext(GdiState& s)
{
    auto context = std::make_unique<GdiContext>();
    context->selected = StockBitmap(s);
    const HDC handle = reinterpret_cast<HDC>(context.get());
    s.contexts.emplace(handle, std::move(context));
    return handle;
}

// Bytes of one uncompressed device-independent row, padded to 32 bits; 0 for
// an unsupported depth or a width that does not fit.
ULONGLONG DibStride(LONG width, WORD bitCount)
{
    if (width < 0 || (bitCount != 24 && bitCount != 32))
        return 0;
    // Rounds the bits up to whole 32-bit units: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 units, 12 bytes. Width 0 also gives 0, so callers treat 0 as failure only when the width
    // is not 0.
    return (static_cast<ULONGLONG>(width) * bitCount + 31) / 32 * 4;
}

// Also keeps the byte count within the 32-bit biSizeImage that GetDIBits reports. A bitmap of
// 16384 x 32768 pixels reaches the limit exactly and is still accepted.
constexpr ULONGLONG kMaxBitmapBytes = 0x80000000ull;

// A black bitmap of 32-bit pixels; null when it would pass the size limit.
std::unique_ptr<GdiBitmap> NewBitmap(LONG width, LONG height)
{
    // A negative size wraps to a huge value in this product, but the sign tests below reject it
    // before the result is used.
    const ULONGLONG bytes = static_cast<ULONGLONG>(width) * static_cast<ULONGLONG>(height) * 4;
    if (width < 0 || height < 0 || bytes > kMaxBitmapBytes)
        return nullptr;
    auto bitmap = std::make_unique<GdiBitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->pixels.assign(static_cast<size_t>(bytes), 0);
    return bitmap;
}

// Hands ownership to the table and takes the lock itself, so call it without holding the lock. The
// bitmap is filled beforehand, when no other thread can reach it.
HBITMAP KeepBitmap(std::unique_ptr<GdiBitmap> bitmap)
{
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    const HBITMAP handle = reinterpret_cast<HBITMAP>(bitmap.get());
    s.bitmaps.emplace(handle, std::move(bitmap));
    return handle;
}

} // namespace

HDC CreateDCW(const wchar_t* driver, const wchar_t*, const wchar_t*, const void*)
{
    if (!driver || std::wcscmp(driver, L"DISPLAY") != 0)
        return nullptr;
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    return NewContext(s);
}

// A null `dc` is accepted, but any other value must be a live context. Nothing is copied from it:
// selection, clip and stretch mode start at their defaults.
HDC CreateCompatibleDC(HDC dc)
{
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    if (dc && !FindContext(s, dc))
        return nullptr;
    return NewContext(s);
}

BOOL DeleteDC(HDC dc)
{
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    GdiContext* context = FindContext(s, dc);
    if (!context)
        return FALSE;
    // Frees the bitmap for deletion or for another context. Without this it would keep pointing at
    // a context that is gone and DeleteObject would refuse it from then on.
    if (context->selected)
        context->selected->selectedIn = nullptr;
    s.contexts.erase(dc);
    return TRUE;
}

// Returns the previously selected bitmap, which callers usually select back before deleting their
// own. Null means failure, and then the selection is unchanged.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    GdiContext* context = FindContext(s, dc);
    GdiBitmap* bitmap = FindBitmap(s, object);
    if (!context || !bitmap)
        return nullptr;
    if (bitmap->selectedIn && bitmap->selectedIn != dc && !bitmap->stock)
        return nullptr;
    GdiBitmap* old = context->selected;
    // The old link is cleared before the new one is set. If the same bitmap is selected again, the
    // reverse order would leave it marked as free while the context still uses it.
    if (old && !old->stock)
        old->selectedIn = nullptr;
    context->selected = bitmap;
    if (!bitmap->stock)
        bitmap->selectedIn = dc;
    return old;
}

// Handles bitmaps only; contexts and icons have their own calls. Refusing a selected bitmap is
// what keeps GdiContext::selected from dangling.
BOOL DeleteObject(HGDIOBJ object)
{
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    GdiBitmap* bitmap = FindBitmap(s, object);
    if (!bitmap || bitmap->stock || bitmap->selectedIn)
        return FALSE;
    s.bitmaps.erase(object);
    return TRUE;
}

// `header` sets the size of the new bitmap, while `info` describes the layout of `bits`; the two
// sizes may differ. Without CBM_INIT the bitmap stays black and `bits` and `info` are not looked
// at.
HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage)
{
    // INT32_MIN is refused because its negation does not fit in a LONG; the negative heights
    // accepted here mean rows stored from the top.
    if (!header || header->biSize < sizeof(BITMAPINFOHEADER) || header->biWidth < 0 || header->biHeight == INT32_MIN)
        return nullptr;
    const LONG width = header->biWidth;
    const LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    auto bitmap = NewBitmap(width, height);
    if (!bitmap)
        return nullptr;

    if (init & CBM_INIT) {
        if (!bits || !info || usage != DIB_RGB_COLORS || info->bmiHeader.biCompression != BI_RGB ||
            info->bmiHeader.biHeight == INT32_MIN)
            return nullptr;
        const WORD depth = info->bmiHeader.biBitCount;
        const ULONGLONG stride = DibStride(info->bmiHeader.biWidth, depth);
        // Catches unsupported depths and negative widths, for which DibStride gives 0.
        if (stride == 0 && info->bmiHeader.biWidth != 0)
            return nullptr;
        const bool bottomUp = info->bmiHeader.biHeight > 0;
        const LONG sourceRows = bottomUp ? info->bmiHeader.biHeight : -info->bmiHeader.biHeight;
        // Only the overlap of the two sizes is copied, and the rest stays black.
        const LONG rows = sourceRows < height ? sourceRows : height;
        const LONG columns = info->bmiHeader.biWidth < width ? info->bmiHeader.biWidth : width;
        const BYTE* source = static_cast<const BYTE*>(bits);
        const int step = depth / 8;
        for (LONG y = 0; y < rows; ++y) {
            // Row y of the description, counted from its first stored row.
            const BYTE* in = source + stride * static_cast<ULONGLONG>(y);
            // Bottom-up data stores its lowest row first, so with height 4 stored row 0 lands in
            // row 3. If only 2 rows are supplied, they fill rows 3 and 2 and the top two stay
            // black.
            const LONG target = bottomUp ? height - 1 - y : y;
            BYTE* out = bitmap->pixels.data() + static_cast<size_t>(target) * width * 4;
            for (LONG x = 0; x < columns; ++x) {
                out[x * 4 + 0] = in[x * step + 0];
                out[x * 4 + 1] = in[x * step + 1];
                out[x * 4 + 2] = in[x * step + 2];
                // 24-bit input has no fourth byte, so 0 is stored; reading in[3] would take the
                // next pixel's blue.
                out[x * 4 + 3] = step == 4 ? in[x * step + 3] : 0;
            }
        }
    }

    return KeepBitmap(std::move(bitmap));
}

int GetObjectW(HGDIOBJ object, int size, void* out)
{
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    const GdiBitmap* bitmap = FindBitmap(s, object);
    if (!bitmap)
        return 0;
    // A null buffer asks for the size needed, so it is answered before `size` is tested.
    if (!out)
        return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP)))
        return 0;
    BITMAP* record = static_cast<BITMAP*>(out);
    record->bmType = 0;
    record->bmWidth = bitmap->width;
    record->bmHeight = bitmap->height;
    record->bmWidthBytes = bitmap->width * 4;
    record->bmPlanes = 1;
    record->bmBitsPixel = bitmap->depth;
    record->bmBits = nullptr;
    return static_cast<int>(sizeof(BITMAP));
}

// Works in two modes: with no buffer and a bit count of 0 it fills in the header, otherwise it
// copies rows in the layout the header asks for. Zero means failure, or no rows at `start`.
int GetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage)
{
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    const GdiBitmap* bitmap = FindBitmap(s, handle);
    if (!FindContext(s, dc) || !bitmap || !info || usage != DIB_RGB_COLORS ||
        info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER))
        return 0;
    BITMAPINFOHEADER& header = info->bmiHeader;
    if (!bits && header.biBitCount == 0) {
        header.biWidth = bitmap->width;
        header.biHeight = bitmap->height;
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = BI_RGB;
        header.biSizeImage = static_cast<DWORD>(bitmap->pixels.size());
        // The return value must differ from the 0 used for failure, so an empty bitmap reports 1.
        return bitmap->height ? bitmap->height : 1;
    }
    const ULONGLONG stride = DibStride(header.biWidth, header.biBitCount);
    if (header.biCompression != BI_RGB || header.biWidth != bitmap->width || header.biHeight == INT32_MIN ||
        (stride == 0 && bitmap->width != 0))
        return 0;
    const bool bottomUp = header.biHeight > 0;
    if (start >= static_cast<UINT>(bitmap->height))
        return 0;
    const UINT available = static_cast<UINT>(bitmap->height) - start;
    const UINT copied = lines < available ? lines : available;
    if (!bits)
        return static_cast<int>(copied);
    const int step = header.biBitCount / 8;
    BYTE* target = static_cast<BYTE*>(bits);
    for (UINT i = 0; i < copied; ++i) {
        const UINT scan = start + i;
        // Scan lines count from the bottom in bottom-up order: with height 10, scan 2 is stored
        // row 7. Output always begins at the start of the buffer, even when `start` is not 0.
        const LONG row = bottomUp ? bitmap->height - 1 - static_cast<LONG>(scan) : static_cast<LONG>(scan);
        const BYTE* in = bitmap->pixels.data() + static_cast<size_t>(row) * bitmap->width * 4;
        BYTE* out = target + stride * i;
        // For 24 bits this takes blue, green and red and drops the fourth byte.
        for (LONG x = 0; x < bitmap->width; ++x)
            std::memcpy(out + x * step, in + x * 4, static_cast<size_t>(step));
        // Clears the row padding so the caller's buffer holds no leftover bytes: 3 pixels at 24
        // bits fill 9 of 12 bytes, and the last 3 become 0.
        std::memset(out + static_cast<size_t>(bitmap->width) * step, 0,
                    static_cast<size_t>(stride - static_cast<ULONGLONG>(bitmap->width) * step));
    }
    return static_cast<int>(copied);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    const bool depthKnown = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 ||
                            bitsPerPixel == 24 || bitsPerPixel == 32;
    if (planes != 1 || !depthKnown)
        return nullptr;
    auto bitmap = NewBitmap(width, height);
    if (!bitmap)
        return nullptr;
    // Recorded for GetObjectW only; the storage remains 32-bit.
    bitmap->depth = static_cast<WORD>(bitsPerPixel);
    // The input already has the storage layout, rows from the top without padding, so one copy of
    // width * height * 4 bytes is enough.
    if (bits && bitsPerPixel == 32)
        std::memcpy(bitmap->pixels.data(), bits, bitmap->pixels.size());
    if (bits && bitsPerPixel == 1) {
        // Rows padded to 16 bits, the leftmost pixel in the highest bit; a set bit is white.
        const size_t rowBytes = (static_cast<size_t>(width) + 15) / 16 * 2;
        const BYTE* in = static_cast<const BYTE*>(bits);
        for (LONG y = 0; y < height; ++y) {
            for (LONG x = 0; x < width; ++x) {
                // For width 20 a row takes (20 + 15) / 16 * 2 = 4 bytes, and pixel 10 is bit 0x80
                // >> 2 = 0x20 of byte 1. The memset covers three bytes, so the fourth stays 0.
                if (in[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8] & (0x80 >> (x % 8)))
                    std::memset(bitmap->pixels.data() + (static_cast<size_t>(y) * width + x) * 4, 0xFF, 3);
            }
        }
    }
    return KeepBitmap(std::move(bitmap));
}

namespace {

RECT IntersectRects(const RECT& a, const RECT& b)
{
    RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
           a.bottom < b.bottom ? a.bottom : b.bottom};
    // Every empty result becomes the same zero rectangle, so disjoint or inverted input cannot
    // leave negative extents, and intersecting it again stays empty.
    if (r.right <= r.left || r.bottom <= r.top)
        r = RECT{0, 0, 0, 0};
    return r;
}

bool IsEmptyRect(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// Computed afresh on each call from the current bitmap's bounds, so selecting another bitmap needs
// no clip update. Drawing relies on it to stay inside the pixel array.
RECT ClipBox(const GdiContext& context)
{
    const GdiBitmap* target = context.selected;
    RECT box{0, 0, target ? target->width : 0, target ? target->height : 0};
    if (context.clipped)
        box = IntersectRects(box, context.clip);
    return box;
}

// One byte of a ternary raster operation over destination, source (the
// pattern is never used here); false for a code this stand-in does not draw.
bool ApplyRop(BYTE rop, BYTE d, BYTE src, BYTE& out)
{
    // Each code is the truth table of its operation. With d = 0x0F and src = 0x3C, 0xEE gives
    // 0x3F, 0x88 gives 0x0C and 0x66 gives 0x33.
    switch (rop) {
    case 0xCC: out = src; return true;
    case 0xAA: out = d; return true;
    case 0xEE: out = static_cast<BYTE>(d | src); return true;
    case 0x88: out = static_cast<BYTE>(d & src); return true;
    case 0x66: out = static_cast<BYTE>(d ^ src); return true;
    case 0x00: out = 0; return true;
    case 0xFF: out = 0xFF; return true;
    default: return false;
    }
}

// Probes ApplyRop so that the list of codes lives in one place. The blits must test their codes
// with it first, because DrawPixel ignores ApplyRop's result.
bool KnownRop(BYTE rop)
{
    BYTE ignored = 0;
    return ApplyRop(rop, 0, 0, ignored);
}

void DrawPixel(GdiBitmap& target, LONG x, LONG y, const BYTE* source, BYTE rop)
{
    BYTE* out = target.pixels.data() + (static_cast<size_t>(y) * target.width + x) * 4;
    // The fourth byte goes through the operation like the colours. The old value is passed by
    // value, so writing to the same byte is well defined.
    for (int b = 0; b < 4; ++b)
        ApplyRop(rop, out[b], source[b], out[b]);
}

// Draws width x height target pixels from (x, y); `sourceAt` maps a target
// pixel to its source pixel (or null to leave it) and its raster code.
template <typename SourceAt> BOOL DrawPixels(HDC dc, int x, int y, int width, int height, SourceAt sourceAt)
{
    GdiState& s = State();
    // Held for the whole drawing, including the calls to `sourceAt`, which therefore gets the
    // state as an argument and must not lock.
    std::lock_guard guard(s.lock);
    GdiContext* context = FindContext(s, dc);
    if (!context || !context->selected)
        return FALSE;
    GdiBitmap& target = *context->selected;
    // Clipping trims the target only. `sourceAt` still receives real target coordinates, so with x
    // = -3 drawing starts at tx = 0 and the blits read source column sourceX + 3.
    const RECT area = IntersectRects(ClipBox(*context), RECT{x, y, x + width, y + height});
    for (LONG ty = area.top; ty < area.bottom; ++ty) {
        for (LONG tx = area.left; tx < area.right; ++tx) {
            BYTE rop = 0;
            if (const BYTE* source = sourceAt(s, tx, ty, rop))
                DrawPixel(target, tx, ty, source, rop);
        }
    }
    return TRUE;
}

// Null for a missing bitmap or a position outside it; in the blits, a source position outside the
// bitmap thus leaves the target pixel alone.
const BYTE* PixelOf(const GdiBitmap* bitmap, LONG x, LONG y)
{
    if (!bitmap || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height)
        return nullptr;
    return bitmap->pixels.data() + (static_cast<size_t>(y) * bitmap->width + x) * 4;
}

const GdiBitmap* SourceBitmap(GdiState& s, HDC source)
{
    const GdiContext* context = FindContext(s, source);
    return context ? context->selected : nullptr;
}

// selectedIn and stock are left at their defaults, so even a copy of a selected or stock bitmap
// starts free and deletable.
std::unique_ptr<GdiBitmap> CopyOf(const GdiBitmap& bitmap)
{
    auto copy = std::make_unique<GdiBitmap>();
    copy->width = bitmap.width;
    copy->height = bitmap.height;
    copy->depth = bitmap.depth;
    copy->pixels = bitmap.pixels;
    return copy;
}

} // namespace

int GetClipBox(HDC dc, RECT* rect)
{
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    const GdiContext* context = FindContext(s, dc);
    if (!context || !rect)
        return RGN_ERROR;
    *rect = ClipBox(*context);
    return IsEmptyRect(*rect) ? NULLREGION : SIMPLEREGION;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    GdiContext* context = FindContext(s, dc);
    if (!context)
        return RGN_ERROR;
    const RECT cut{left, top, right, bottom};
    // The first cut is stored as given and later ones can only shrink it. Cuts of columns 0 to 10
    // and then 5 to 20 leave 5 to 10.
    context->clip = context->clipped ? IntersectRects(context->clip, cut) : cut;
    context->clipped = true;
    return IsEmptyRect(ClipBox(*context)) ? NULLREGION : SIMPLEREGION;
}

int SetStretchBltMode(HDC dc, int mode)
{
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    GdiContext* context = FindContext(s, dc);
    // Valid modes start at 1, which leaves 0 free to signal failure.
    if (!context || mode < BLACKONWHITE || mode > 4)
        return 0;
    const int old = context->stretchMode;
    context->stretchMode = mode;
    return old;
}

int GetStretchBltMode(HDC dc)
{
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    const GdiContext* context = FindContext(s, dc);
    return context ? context->stretchMode : 0;
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop)
{
    // The operation code is the third byte: SRCCOPY, 0x00CC0020, gives 0xCC.
    const BYTE code = static_cast<BYTE>(rop >> 16);
    if (!KnownRop(code))
        return FALSE;
    return DrawPixels(dc, x, y, width, height, [&](GdiState& s, LONG tx, LONG ty, BYTE& r) {
        r = code;
        return PixelOf(SourceBitmap(s, source), sourceX + (tx - x), sourceY + (ty - y));
    });
}

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, DWORD rop)
{
    const BYTE code = static_cast<BYTE>(rop >> 16);
    // BitBlt accepts an empty or negative size and draws nothing, but here it is a failure; the
    // size is also the divisor below.
    if (!KnownRop(code) || width <= 0 || height <= 0)
        return FALSE;
    return DrawPixels(dc, x, y, width, height, [&](GdiState& s, LONG tx, LONG ty, BYTE& r) {
        r = code;
        // Picks one source pixel by rounding down, without blending: 2 source columns stretched
        // over 4 give offsets 0, 0, 1, 1. The product is 64-bit because two large ints would
        // overflow 32 bits.
        const LONG sx = sourceX + static_cast<LONG>((static_cast<LONGLONG>(tx - x) * sourceWidth) / width);
        const LONG sy = sourceY + static_cast<LONG>((static_cast<LONGLONG>(ty - y) * sourceHeight) / height);
        return PixelOf(SourceBitmap(s, source), sx, sy);
    });
}

BOOL MaskBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, HBITMAP mask, int maskX,
             int maskY, DWORD rop)
{
    // Two codes are packed in one value: 0xAACC0020 copies the source where the mask is set and
    // keeps the target elsewhere.
    const BYTE fore = static_cast<BYTE>(rop >> 16);
    const BYTE back = static_cast<BYTE>(rop >> 24);
    if (!KnownRop(fore) || !KnownRop(back))
        return FALSE;
    {
        // The inner scope releases the lock before DrawPixels takes it again; holding it across
        // that call would deadlock.
        GdiState& s = State();
        std::lock_guard guard(s.lock);
        if (mask && !FindBitmap(s, mask))
            return FALSE;
    }
    return DrawPixels(dc, x, y, width, height, [&](GdiState& s, LONG tx, LONG ty, BYTE& r) {
        const BYTE* m = PixelOf(FindBitmap(s, mask), maskX + (tx - x), maskY + (ty - y));
        // Any nonzero colour byte counts as set, and the fourth byte is ignored. Positions outside
        // the mask use `back`; with no mask handle `fore` applies throughout.
        r = (!mask || (m && (m[0] | m[1] | m[2]))) ? fore : back;
        return PixelOf(SourceBitmap(s, source), sourceX + (tx - x), sourceY + (ty - y));
    });
}

// The icon takes copies, so the caller keeps its own bitmaps and may change or delete them
// afterwards. The mask is required; the colour handle may be null but must be live if given.
HICON CreateIconIndirect(const ICONINFO* info)
{
    if (!info)
        return nullptr;
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    const GdiBitmap* mask = FindBitmap(s, info->hbmMask);
    const GdiBitmap* color = FindBitmap(s, info->hbmColor);
    if (!mask || (info->hbmColor && !color))
        return nullptr;
    auto icon = std::make_unique<GdiIcon>();
    icon->mask = CopyOf(*mask);
    if (color)
        icon->color = CopyOf(*color);
    const HICON handle = reinterpret_cast<HICON>(icon.get());
    s.icons.emplace(handle, std::move(icon));
    return handle;
}

// Each successful call registers new bitmaps that belong to the caller, who must release them with
// DeleteObject. Drawing on them does not change the icon.
BOOL GetIconInfo(HICON handle, ICONINFO* info)
{
    if (!info)
        return FALSE;
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    const auto it = s.icons.find(handle);
    if (it == s.icons.end())
        return FALSE;
    auto mask = CopyOf(*it->second->mask);
    info->fIcon = TRUE;
    // No hotspot is stored, so the centre of the mask is reported: 16 for a width of 32.
    info->xHotspot = static_cast<DWORD>(mask->width / 2);
    info->yHotspot = static_cast<DWORD>(mask->height / 2);
    info->hbmMask = reinterpret_cast<HBITMAP>(mask.get());
    s.bitmaps.emplace(mask.get(), std::move(mask));
    info->hbmColor = nullptr;
    if (it->second->color) {
        auto color = CopyOf(*it->second->color);
        info->hbmColor = reinterpret_cast<HBITMAP>(color.get());
        s.bitmaps.emplace(color.get(), std::move(color));
    }
    return TRUE;
}

// Frees the icon with its private copies; bitmaps handed out by GetIconInfo live on.
BOOL DestroyIcon(HICON icon)
{
    GdiState& s = State();
    std::lock_guard guard(s.lock);
    return s.icons.erase(icon) ? TRUE : FALSE;
}
