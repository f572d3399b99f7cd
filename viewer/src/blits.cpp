/*
 * Draws images and surfaces onto viewer surfaces, fills surfaces with a colour, and copies a box
 * of pixels from one image to another. The blits do no pixel work of their own: they hand the row
 * table, or one entry of it, to the shared operate functions together with a converter. The fills
 * open the surface for rendering, draw, and close it again the same way it was opened. Image to
 * image copies are worked out in user units first and then handed on in whole pixels.
 */
#include <glaver/blits.h>

#include <kestral/colour.h>
#include <kestral/pixel_format.h>
#include <oskel/oskel.h>

#include <algorithm>
#include <cmath>

namespace {

// An index outside the row table makes the surface blits do nothing, as the table is read without
// any other check.
bool ValidIndex(int index)
{
    return index >= 0 && index < VW_ROW_TABLE_SIZE;
}

// A solid fill of the rectangle on a device context: black and white by
// their raster operations, any other colour copied from a 1 x 1 bitmap.
void FillOnContext(HDC dc, COLORREF color, const RECT& rect)
{
    // A COLORREF keeps red in its low byte, while a 32-bit bitmap pixel starts with blue, so the
    // bytes are turned round: 0x00FF8000 becomes FF, 80, 00, 0.
    const BYTE pixel[4] = {static_cast<BYTE>(color >> 16), static_cast<BYTE>(color >> 8), static_cast<BYTE>(color), 0};
    HBITMAP brush = CreateBitmap(1, 1, 1, 32, pixel);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(source, brush);
    // BLACKNESS and WHITENESS ignore the source bitmap. The white test looks at the low 24 bits
    // only; black needs all 32 to be zero.
    const DWORD rop = color == 0 ? BLACKNESS : (color & 0xFFFFFF) == 0xFFFFFF ? WHITENESS : SRCCOPY;
    StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, source, 0, 0, 1, 1, rop);
    // The bitmap has to leave the context before both are deleted, because GDI does not delete a
    // bitmap that is still selected.
    SelectObject(source, previous);
    DeleteDC(source);
    DeleteObject(brush);
}

// The colour as a pixel of a direct surface of the depth.
DWORD DirectPixel(COLORREF color, LONG depth)
{
    const DWORD r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    // Red 255, green 128, blue 0 gives 0x7E00 at depth 15, 0xFC00 at depth 16 (green keeps six
    // bits there) and 0xFF8000 at the other depths.
    switch (depth) {
    case 15: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case 16: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default: return b | (g << 8) | (r << 16);
    }
}

// Fills only where the surface's region and the rectangle meet. Each region box is turned from
// user units into view pixels, clipped to the rectangle and filled row by row.
void FillDirect(IViewerSurface* surface, tagVWDIRECTSURFACE& request, COLORREF color, const RECT& rect)
{
    void (*fill)(BYTE*, DWORD, DWORD) = request.depth == 15   ? vwRowDib15Fill
                                        : request.depth == 16 ? vwRowDib16Fill
                                        : request.depth == 24 ? vwRowDib24Fill
                                        : request.depth == 32 ? vwRowDib32Fill
                                                              : nullptr;
    platform::ComPtr<IEnumVWBOX2D> region;
    // A depth without a row function, or a surface that gives no region, is left undrawn.
    if (!fill || FAILED(surface->GetRegion(region.put())) || !region)
        return;
    const DWORD value = DirectPixel(color, request.depth);
    region->Reset();
    tagVWBOX2D box;
    ULONG fetched = 0;
    while (region->Next(1, &box, &fetched) == S_OK && fetched == 1) {
        tagVWBOX2D pixels;
        vwTransformBox2d(&box, &request.viewport.userToView, &pixels);
        RECT r;
        vwBox2dToRECT(&pixels, &r);
        r.left = std::max(r.left, rect.left);
        r.top = std::max(r.top, rect.top);
        r.right = std::min(r.right, rect.right);
        r.bottom = std::min(r.bottom, rect.bottom);
        // Boxes that miss the rectangle are skipped here, since a negative width would turn into a
        // huge unsigned count in the row fill.
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        for (LONG y = r.top; y < r.bottom; ++y) {
            // The row's address is asked for afresh each time, so the loop needs to know nothing
            // of the surface's pitch or row order.
            const POINT at{r.left, y};
            fill(vwDirectGetPixelPointer(&request, &at), value, static_cast<DWORD>(r.right - r.left));
        }
    }
}

} // namespace

extern "C" {

// A blit is a copy at full opacity (image surfaces read the opacity).
void vwImageBlitToSurface(IViewerSurface* surface, IKQImage* image)
{
    tagVWPIXELCONVERTER converter{};
    converter.opacity = 255;
    vwOperateImageFieldWithSurface(surface, image, VW_FIELD_FROM_SETTINGS, g_pfnvwRowRgba32ToDib, converter, nullptr);
}

// Works as vwImageBlitToSurface does, but the caller names the field instead of leaving it to the
// settings.
void vwImageFieldBlitToSurface(IViewerSurface* surface, IKQImage* image, DWORD field)
{
    tagVWPIXELCONVERTER converter{};
    converter.opacity = 255;
    vwOperateImageFieldWithSurface(surface, image, field, g_pfnvwRowRgba32ToDib, converter, nullptr);
}

void vwImageBoxBlitToSurface(IViewerSurface* surface, IKQImage* image, const tagVWBOX2D* box)
{
    tagVWPIXELCONVERTER converter{};
    converter.opacity = 255;
    vwOperateImageBoxFieldWithSurface(surface, image, box, 0, converter, g_pfnvwRowRgba32ToDib);
}

// The converter is the caller's and is passed on as it stands, opacity included; the index picks
// the one row function used for the whole blit.
void vwSurfaceBlitToSurface(tagVWPIXELCONVERTER& converter, int index)
{
    if (ValidIndex(index))
        vwOperateSurfaceWithSurface(converter, g_pfnvwRowRgba32ToDib[index]);
}

void vwSurfaceFieldBlitToSurface(tagVWPIXELCONVERTER& converter, int index, DWORD field)
{
    if (ValidIndex(index))
        vwOperateSurfaceFieldWithSurface(converter, g_pfnvwRowRgba32ToDib[index], field);
}

int vwIsVideoHalSurface(IViewerSurface* surface)
{
    return surface ? surface->GetSurfaceFlag() : FALSE;
}

int vwGetHWSurfaceTypes(IViewerSurface* surface)
{
    return surface ? surface->GetSurfaceType() : 0;
}

void vwSurfaceFill(IViewerSurface* surface, COLORREF color)
{
    tagVWVIEWPORT viewport{};
    vwSurfaceGetViewport(surface, &viewport);
    // Right and bottom are exclusive: a viewport of 640 x 480 pixels gives 0, 0, 640, 480.
    const RECT all{0, 0, viewport.cxPixels, viewport.cyPixels};
    vwSurfaceFillBox(surface, color, &all);
}

// Tries the three ways of rendering in turn: a device context, an image, then direct memory. The
// first that opens does the fill and ends the call, and a surface that offers none of them stays
// as it was.
void vwSurfaceFillBox(IViewerSurface* surface, COLORREF color, const RECT* rect)
{
    tagVWGDISURFACE gdi{};
    if (SUCCEEDED(vwSurfaceBeginRenderGDI(surface, &gdi))) {
        FillOnContext(gdi.hdc, color, *rect);
        vwSurfaceEndRenderGDI(surface, &gdi);
        return;
    }
    tagVWKQIMAGESURFACE image{};
    if (SUCCEEDED(vwSurfaceBeginRenderKQImage(surface, &image))) {
        // The whole image takes the colour, whatever the rectangle.
        if (image.image) {
            // Here red comes first, the order SetColorAs24 is told to expect, unlike the
            // blue-first pixel of FillOnContext.
            const BYTE rgb[3] = {static_cast<BYTE>(color), static_cast<BYTE>(color >> 8),
                                 static_cast<BYTE>(color >> 16)};
            qbILColor fill;
            fill.SetColorAs24(rgb, VEMT_CM_RGB);
            GUID format = GUID_NULL;
            image.image->GetFormat(&format);
            // Mask 15 has one bit more than mask 7, so the fourth channel is written only when the
            // image's format has alpha.
            const DWORD mask = vemtIsFormatWithAlpha(format) ? 15 : 7;
            qbILFillImageWithColor(image.image, fill, mask, nullptr, nullptr);
        }
        // The begin call succeeded, so it is ended even when it brought no image to fill.
        vwSurfaceEndRenderKQImage(surface, &image);
        return;
    }
    tagVWDIRECTSURFACE direct{};
    if (SUCCEEDED(vwSurfaceBeginRenderDirect(surface, &direct))) {
        FillDirect(surface, direct, color, *rect);
        vwSurfaceEndRenderDirect(surface, &direct);
    }
}

// Draws through a device context only; a surface that cannot give one is left unchanged.
void vwSurfaceFillRgn(IViewerSurface* surface, COLORREF color, HRGN region)
{
    RGNDATA* data = UIGetRgnData(region);
    if (!data)
        return;
    tagVWGDISURFACE gdi{};
    // The count is tested first, so an empty region never opens the surface.
    if (data->rdh.nCount > 0 && SUCCEEDED(vwSurfaceBeginRenderGDI(surface, &gdi))) {
        for (DWORD i = 0; i < data->rdh.nCount; ++i)
            FillOnContext(gdi.hdc, color, data->Buffer[i]);
        vwSurfaceEndRenderGDI(surface, &gdi);
    }
    // The region data belongs to this function and is freed whether or not the surface could be
    // opened.
    UIFreeRgnData(data);
}

// Positions and size are in user units, and each box is clipped to the user box of its own image.
// Nothing is copied when either clipped box is empty.
void vwImageBoxCopy(IKQImage* imageA, const tagVWPOINT2D* posA, const tagVWSIZE2D* size, IKQImage* imageB,
                    const tagVWPOINT2D* posB)
{
    tagVWBOX2D userA, userB, boxA, boxB;
    tagVWSIZE2D dpuA, dpuB;
    vwImageGetUserBox(imageA, &userA);
    const tagVWBOX2D wantedA{*posA, *size};
    vwIntersectBox2d(&userA, &wantedA, &boxA);
    vwImageGetDPU(imageA, &dpuA);
    if (boxA.size.cx <= VW_EPSILON || boxA.size.cy <= VW_EPSILON)
        return;
    vwImageGetUserBox(imageB, &userB);
    const tagVWBOX2D wantedB{*posB, *size};
    vwIntersectBox2d(&userB, &wantedB, &boxB);
    vwImageGetDPU(imageB, &dpuB);
    if (boxB.size.cx <= VW_EPSILON || boxB.size.cy <= VW_EPSILON)
        return;
    // Pixels of different sizes are not copied.
    if (std::fabs(dpuA.cx - dpuB.cx) >= VW_EPSILON || std::fabs(dpuA.cy - dpuB.cy) >= VW_EPSILON)
        return;
    const CVWSize2d copied = CVWSize2d(boxA.size) & boxB.size;
    // The distance from the image's user origin times its pixels per unit gives pixels: a box at
    // 2.5 in an image starting at 0.5, with 10 pixels per unit, starts at pixel 20.
    const double xA = (boxA.pos.x - userA.pos.x) * dpuA.cx, yA = (boxA.pos.y - userA.pos.y) * dpuA.cy;
    const double xB = (boxB.pos.x - userB.pos.x) * dpuB.cx, yB = (boxB.pos.y - userB.pos.y) * dpuB.cy;
    const double wA = copied.cx() * dpuA.cx, hA = copied.cy() * dpuA.cy;
    // VW_EPSILON is added before flooring so that a product a hair below a whole pixel through
    // rounding still lands on that pixel.
    const POINT pointA{static_cast<LONG>(std::floor(xA + VW_EPSILON)), static_cast<LONG>(std::floor(yA + VW_EPSILON))};
    const POINT pointB{static_cast<LONG>(std::floor(xB + VW_EPSILON)), static_cast<LONG>(std::floor(yB + VW_EPSILON))};
    // The size is the difference of the two floored edges, not the floored width: a start of 2.5
    // and a width of 2.5 give edges 2 and 5, hence 3 pixels.
    const SIZE pixels{static_cast<LONG>(std::floor(xA + wA + VW_EPSILON)) - pointA.x,
                      static_cast<LONG>(std::floor(yA + hA + VW_EPSILON)) - pointA.y};
    vwImageBoxCopyRCS(imageA, imageB, &pointA, &pointB, &pixels);
}

// Works in pixels and does no clipping; vwImageBoxCopy clips in user units before it calls.
void vwImageBoxCopyRCS(IKQImage* imageA, IKQImage* imageB, const POINT* pointA, const POINT* pointB, const SIZE* size)
{
    // Image A's box goes to image B at the offset, all four channels.
    const qbILBox box{pointA->x, pointA->y, pointA->x + size->cx, pointA->y + size->cy};
    const qbILPoint offset{pointB->x, pointB->y};
    qbILConvertImage(imageA, imageB, GUID_NULL, qbILGetAllFlags(), &box, &offset, QBIL_CHANNELS_ALL);
}

} // extern "C"
