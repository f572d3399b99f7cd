/*
 * Draws bitmaps into a target context in four ways: plain, masked, stretched and tiled, and also
 * makes icons from bitmaps. The drawing calls validate their arguments, work out what the clip box
 * leaves visible, and copy from one shared memory context in which the bitmap is selected for the
 * length of the call. Bad arguments give FALSE, while having nothing to show counts as success.
 * The shared context is a plain global without a lock, so the drawing calls must not run on
 * several threads at once.
 */
#include <corbel/ui_helpers.h>

#include <new>
#include <vector>

namespace {

// The module-wide memory context bitmaps are selected into; made on first
// use from that use's target and kept for the life of the process.
HDC g_memoryDC = nullptr;

HDC memoryDC(HDC target)
{
    // A failed creation leaves the handle null, so the next call tries again.
    if (!g_memoryDC)
        g_memoryDC = CreateCompatibleDC(target);
    return g_memoryDC;
}

bool rectIsEmpty(const RECT& r)
{
    // Right and bottom are exclusive, so equal edges are empty, and so are reversed ones.
    return r.right <= r.left || r.bottom <= r.top;
}

RECT rectIntersection(const RECT& a, const RECT& b)
{
    RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
           a.bottom < b.bottom ? a.bottom : b.bottom};
    // Rectangles that do not meet would give reversed edges; they are brought to one plain empty
    // value.
    if (rectIsEmpty(r))
        r = RECT{0, 0, 0, 0};
    return r;
}

// Selects a bitmap into the memory context for a scope and puts the previous
// selection back.
class SelectedBitmap {
public:
    // All instances share the one memory context, so a second one alive at the same time would
    // replace the first one's bitmap.
    SelectedBitmap(HDC target, HBITMAP bitmap) : m_dc(memoryDC(target))
    {
        // SelectObject gives null on failure, for example when the bitmap is already selected into
        // another context. A null m_previous therefore means both "not usable" and "nothing to
        // restore".
        if (m_dc)
            m_previous = SelectObject(m_dc, bitmap);
    }
    ~SelectedBitmap()
    {
        if (m_previous)
            SelectObject(m_dc, m_previous);
    }
    SelectedBitmap(const SelectedBitmap&) = delete;
    SelectedBitmap& operator=(const SelectedBitmap&) = delete;
    explicit operator bool() const { return m_previous != nullptr; }
    HDC dc() const { return m_dc; }

private:
    HDC m_dc;
    HGDIOBJ m_previous = nullptr;
};

// Callers turn Fail into FALSE and Nothing into TRUE, so an off-screen or empty draw is no error.
enum class BlitCheck { Fail, Nothing, Draw };

// The common checks of the blit family; on Draw, `visible` is what shows.
BlitCheck checkBlit(HDC dc, HBITMAP bitmap, const SIZE* size, const RECT* rect, RECT& visible)
{
    if (!dc || !bitmap || !size || !rect)
        return BlitCheck::Fail;
    if ((size->cx <= 0 && size->cy <= 0) || rectIsEmpty(*rect))
        return BlitCheck::Nothing;
    RECT clip{};
    if (GetClipBox(dc, &clip) == NULLREGION)
        return BlitCheck::Nothing;
    // The bitmap is not scaled, so it covers only its own size from the rectangle's top left
    // corner. A 16 by 16 bitmap in a 100 by 20 rectangle at 0,0 shows at most 16 by 16.
    const RECT placed{rect->left, rect->top, rect->left + size->cx, rect->top + size->cy};
    visible = rectIntersection(rectIntersection(clip, *rect), placed);
    return rectIsEmpty(visible) ? BlitCheck::Nothing : BlitCheck::Draw;
}

BOOL blitVisible(HDC dc, HBITMAP bitmap, HBITMAP mask, const RECT& rect, const RECT& visible, DWORD rop)
{
    SelectedBitmap source(dc, bitmap);
    if (!source)
        return FALSE;
    const int width = visible.right - visible.left;
    const int height = visible.bottom - visible.top;
    // What is clipped off at the left or top is skipped in the source as well: with rect.left 10
    // and visible.left 14, copying starts at source column 4.
    const int sx = visible.left - rect.left;
    const int sy = visible.top - rect.top;
    // The mask is read at the same offset as the bitmap, so the two have to line up pixel for
    // pixel.
    if (mask)
        return MaskBlt(dc, visible.left, visible.top, width, height, source.dc(), sx, sy, mask, sx, sy, rop);
    return BitBlt(dc, visible.left, visible.top, width, height, source.dc(), sx, sy, rop);
}

} // namespace

BOOL KQUIGetBitmapSize(HBITMAP bitmap, SIZE* size)
{
    if (!size)
        return FALSE;
    *size = SIZE{0, 0};
    BITMAP description{};
    // GetObjectW returns the number of bytes it wrote; any other count means the handle is not a
    // bitmap. The size was zeroed before, so it reads 0 by 0 on failure.
    if (!bitmap || GetObjectW(bitmap, sizeof description, &description) != static_cast<int>(sizeof description))
        return FALSE;
    *size = SIZE{description.bmWidth, description.bmHeight};
    return TRUE;
}

BOOL KQUIBlitBitmapToRect(HDC dc, HBITMAP bitmap, const SIZE* size, const RECT* rect, DWORD rop)
{
    RECT visible{};
    switch (checkBlit(dc, bitmap, size, rect, visible)) {
    case BlitCheck::Fail: return FALSE;
    case BlitCheck::Nothing: return TRUE;
    case BlitCheck::Draw: break;
    }
    return blitVisible(dc, bitmap, nullptr, *rect, visible, rop);
}

BOOL KQUITransparentBlitBitmapToRect(HDC dc, HBITMAP bitmap, HBITMAP mask, const SIZE* size, const RECT* rect,
                                     DWORD rop)
{
    RECT visible{};
    switch (checkBlit(dc, bitmap, size, rect, visible)) {
    case BlitCheck::Fail: return FALSE;
    case BlitCheck::Nothing: return TRUE;
    case BlitCheck::Draw: break;
    }
    // The mask is looked at only when there is something to draw; a null mask with nothing visible
    // still gives TRUE.
    if (!mask)
        return FALSE;
    return blitVisible(dc, bitmap, mask, *rect, visible, rop);
}

BOOL KQUIStretchBitmapToRect(HDC dc, HBITMAP bitmap, const SIZE* size, const RECT* rect, DWORD rop)
{
    if (!dc || !bitmap || !size || !rect)
        return FALSE;
    if ((size->cx <= 0 && size->cy <= 0) || rectIsEmpty(*rect))
        return TRUE;
    // At equal size no scaling is needed, and the plain blit copies only the visible part.
    if (rect->right - rect->left == size->cx && rect->bottom - rect->top == size->cy)
        return KQUIBlitBitmapToRect(dc, bitmap, size, rect, rop);
    RECT clip{};
    // Here the clip only decides whether to draw at all. The whole rectangle is then passed on,
    // since cutting it would change the scale.
    if (GetClipBox(dc, &clip) == NULLREGION || rectIsEmpty(rectIntersection(clip, *rect)))
        return TRUE;
    SelectedBitmap source(dc, bitmap);
    if (!source)
        return FALSE;
    // COLORONCOLOR drops surplus rows and columns instead of combining their pixels. The mode
    // stays set on the caller's context.
    SetStretchBltMode(dc, COLORONCOLOR);
    return StretchBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, source.dc(), 0, 0,
                      size->cx, size->cy, rop);
}

// The tile's size gives the repeat step and its left and top give the phase of the pattern; the
// source is always read from the bitmap's own 0,0 corner.
BOOL KQUITileBitmapToRect(HDC dc, HBITMAP bitmap, const RECT* tile, const RECT* dest, DWORD rop)
{
    if (!dc || !bitmap || !tile || !dest)
        return FALSE;
    if (rectIsEmpty(*tile) || rectIsEmpty(*dest))
        return TRUE;
    RECT clip{};
    if (GetClipBox(dc, &clip) == NULLREGION)
        return TRUE;
    const RECT c = rectIntersection(clip, *dest);
    if (rectIsEmpty(c))
        return TRUE;
    SelectedBitmap source(dc, bitmap);
    if (!source)
        return FALSE;
    const LONG w = tile->right - tile->left;
    const LONG h = tile->bottom - tile->top;
    const LONG shiftX = tile->left % w;
    const LONG shiftY = tile->top % h;
    // Finds the tile edge at or before the visible left side. With w 10, shiftX 4 and c.left 25,
    // 29 / 10 * 10 - 4 gives 16, so tiles begin at 16, 26, 36 and the first visible pixel is
    // source column 9.
    const LONG x0 = (shiftX + c.left) / w * w - shiftX;
    const LONG y0 = (shiftY + c.top) / h * h - shiftY;
    for (LONG y = y0; y < c.bottom; y += h) {
        for (LONG x = x0; x < c.right; x += w) {
            // Tiles at the border are cut to the visible area, and the source offset below moves
            // by the same amount.
            const RECT part = rectIntersection(RECT{x, y, x + w, y + h}, c);
            if (rectIsEmpty(part))
                continue;
            BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, source.dc(), part.left - x,
                   part.top - y, rop);
        }
    }
    return TRUE;
}

BOOL KQUITileBitmapToRectAbsolute(HDC dc, HBITMAP bitmap, const SIZE* size, const RECT* dest, DWORD rop)
{
    if (!size || !dest)
        return FALSE;
    // The negated origin ties the pattern to the corner of dest: with dest.left 3 and a width of
    // 10, the phase is -3 and a tile begins exactly at 3.
    const RECT tile{-dest->left, -dest->top, size->cx - dest->left, size->cy - dest->top};
    return KQUITileBitmapToRect(dc, bitmap, &tile, dest, rop);
}

// Only checks for data and the expected length; the data itself is not read, and the last two
// arguments are ignored.
BOOL KQUITranslatePlatformBitmap(void* data, ULONG length, BYTE*, BOOL)
{
    constexpr ULONG kPlatformBitmapLength = 44;
    return data && length == kPlatformBitmapLength ? TRUE : FALSE;
}

BOOL KQCreateIconFromBitmap(HDC dc, HBITMAP bitmap, HICON* icon)
{
    if (!dc || !bitmap || !icon)
        return FALSE;
    BITMAP description{};
    if (GetObjectW(bitmap, sizeof description, &description) != static_cast<int>(sizeof description))
        return FALSE;
    if (description.bmBitsPixel != 24 && description.bmBitsPixel != 32)
        return FALSE;
    const LONG width = description.bmWidth;
    const LONG height = description.bmHeight;
    if (width <= 0 || height <= 0)
        return FALSE;
    // Rows of three bytes a pixel, padded to four bytes.
    const std::size_t stride = static_cast<std::size_t>(width) * 3 + static_cast<std::size_t>(width % 4);
    // The remainder of the width by 4 is just the padding needed: 5 pixels take 15 bytes plus 1, 3
    // pixels take 9 plus 3.
    std::vector<BYTE> pixels;
    try {
        pixels.resize(stride * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Asks for 24-bit rows whatever the bitmap's own depth, so the alpha of a 32-bit bitmap plays
    // no part in the mask. Fewer rows than asked for count as failure.
    if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) != height)
        return FALSE;
    // The mask: black pixels of the bitmap become white (transparent), every other one black.
    for (LONG y = 0; y < height; ++y) {
        BYTE* row = pixels.data() + stride * static_cast<std::size_t>(y);
        for (LONG x = 0; x < width; ++x) {
            BYTE* p = row + x * 3;
            // Only a pixel with all three colours at zero is transparent; a nearly black 1,0,0
            // stays opaque.
            const BYTE value = (p[0] | p[1] | p[2]) == 0 ? 0xFF : 0x00;
            p[0] = p[1] = p[2] = value;
        }
    }
    const HBITMAP mask = CreateDIBitmap(dc, &info.bmiHeader, CBM_INIT, pixels.data(), &info, DIB_RGB_COLORS);
    if (!mask)
        return FALSE;
    ICONINFO parts{TRUE, 0, 0, mask, bitmap};
    const HICON made = CreateIconIndirect(&parts);
    // CreateIconIndirect copies both bitmaps, so the mask is released whether or not the icon was
    // made. The caller keeps the bitmap and receives ownership of the icon.
    DeleteObject(mask);
    if (!made)
        return FALSE;
    *icon = made;
    return TRUE;
}
