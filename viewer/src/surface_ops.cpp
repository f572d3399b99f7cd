/*
 * Draws images onto viewer surfaces, either row by row into a surface's pixel memory or through a
 * pan and zoom transform into the image an image surface holds. The blend entry points pick a
 * row-function table by opacity and pass one converter down; the region path calls the box path
 * once for each part of the surface's region, and the box path branches on the surface type. For
 * pixel memory the converter is the shared state: the geometry is written into it first, then the
 * row loops advance it. Once a begin-render call is accepted, its end call must follow on each way
 * out.
 */
#include <glaver/surface_ops.h>

#include <corbel/content.h>
#include <corbel/coord_converter.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/operations.h>
#include <platform/variant.h>

#include <cmath>

namespace {

// Absorbs rounding error: it is added before a floor and subtracted before a ceil, so a product
// that lands a hair below a whole pixel still counts as that pixel.
constexpr double kEps = VW_EPSILON;

double Snap(double v)
{
    return std::floor(v + kEps);
}

// The fractional part in millionths, truncated.
DWORD Frac(double v)
{
    // Snap may round up past v, which makes v - Snap(v) slightly negative; the inner tolerance
    // lifts it back to zero or above before the cast to unsigned. Snap and Frac thus split one
    // value consistently, 2.25 into 2 and 250000 while the tolerance stays below a millionth.
    return static_cast<DWORD>(std::floor((v - Snap(v) + kEps) * 1000000.0 + kEps));
}

// A whole-number content property; false when it is missing or not a number.
bool ContentNumber(const wchar_t* name, LONG& value)
{
    VARIANT raw, number;
    VariantInit(&raw);
    VariantInit(&number);
    bool ok = SUCCEEDED(KQContentGetProperty(name, &raw)) && SUCCEEDED(VariantChangeType(&number, &raw, 0, VT_I4));
    // The output is written only on success, so a caller's initial value survives as its default.
    if (ok)
        value = number.lVal;
    // Both variants are cleared on success and failure alike, since the property may own a string.
    VariantClear(&raw);
    VariantClear(&number);
    return ok;
}

// The viewer settings' field: 1 or 2 by the project's dominance, else 0.
DWORD FieldFromSettings()
{
    LONG display = -1;
    if (!ContentNumber(L"KQViewer Fields Display", display))
        return 0;
    // Only the low 16 bits count, so 65536 reads as 0 and gives field 1. Values other than 0 and 1
    // mean no field.
    DWORD field = static_cast<SHORT>(display) == 0 ? 1 : static_cast<SHORT>(display) == 1 ? 2 : 0;
    if (field == 0)
        return 0;
    // A missing dominance keeps the field as chosen; only an explicit 0 swaps it, so display 0
    // with dominance 0 yields field 2.
    LONG dominance = 1;
    if (ContentNumber(L"Project Field Dominance", dominance) && dominance == 0)
        field = field == 1 ? 2 : 1;
    return field;
}

// A null box is meaningful only with region set, where it means no extra limit; the box path
// returns without drawing. The two callees take the same values in a different order, so check the
// arguments when changing either call.
void Blend(IViewerSurface* surface, IKQImage* image, DWORD field, BYTE opacity, const tagVWBOX2D* box, bool region)
{
    if (opacity == 0)
        return;
    tagVWPIXELCONVERTER converter{};
    converter.opacity = opacity;
    VWROWFUNCTION* table = opacity == 255 ? g_pfnvwRowRgba32ToDib : g_pfnvwBlendRowRgba32WithDib;
    if (region)
        vwOperateImageFieldWithSurface(surface, image, field, table, converter, box);
    else
        vwOperateImageBoxFieldWithSurface(surface, image, box, field, converter, table);
}

} // namespace

// The overlap tests here only skip hopeless work early. The real clipping against surface, box and
// image happens again for each part further down.
void vwOperateImageFieldWithSurface(IViewerSurface* surface, IKQImage* image, DWORD field, VWROWFUNCTION* table,
                                    tagVWPIXELCONVERTER& converter, const tagVWBOX2D* box)
{
    if (!surface || !image || !table)
        return;
    tagVWBOX2D imageBox, surfaceBox{}, overlap;
    vwImageGetUserBox(image, &imageBox);
    vwSurfaceGetUserBox(surface, &surfaceBox);
    if (!vwIntersectBox2d(&imageBox, &surfaceBox, &overlap))
        return;
    if (box && (!vwIntersectBox2d(&imageBox, box, &overlap) || !vwIntersectBox2d(&surfaceBox, box, &overlap)))
        return;
    // Resolved once before the loop, so all parts of one draw use the same field even if the
    // settings change meanwhile.
    if (field == VW_FIELD_FROM_SETTINGS)
        field = FieldFromSettings();
    platform::ComPtr<IEnumVWBOX2D> region;
    if (FAILED(surface->GetRegion(region.put())) || !region)
        return;
    region->Reset();
    tagVWBOX2D part;
    ULONG fetched = 0;
    // An enumerator reports its end with S_FALSE, which still passes SUCCEEDED; the fetched count
    // is what stops the loop.
    while (SUCCEEDED(region->Next(1, &part, &fetched)) && fetched == 1) {
        // A part that misses the box keeps a zero size and draws nothing.
        if (box)
            vwIntersectBox2d(&part, box, &part);
        // One converter serves all parts, because the direct path recalculates its geometry on
        // each call.
        vwOperateImageBoxFieldWithSurface(surface, image, &part, field, converter, table);
    }
}

void vwOperateImageBoxFieldWithSurface(IViewerSurface* surface, IKQImage* image, const tagVWBOX2D* box, DWORD field,
                                       tagVWPIXELCONVERTER& converter, VWROWFUNCTION* table)
{
    if (!surface || !image || !box || !table)
        return;
    // An image surface takes just the opacity from the converter. The row table matters only for
    // direct surfaces, though a null one stops both.
    if (surface->GetSurfaceType() == VW_SURFACE_IMAGE)
        vwOperateImageBoxFieldWithKQImageSurface(surface, image, box, field, converter.opacity);
    else
        vwOperateImageBoxFieldWithDirectSurface(surface, image, box, field, converter, table);
}

// Clips in user space, turns the clipped box into source and destination pixel positions, and
// stores them in the converter as whole steps plus fractions. The converter is consumed: after the
// call its counters and row pointers stand at the end of the walk.
void vwOperateImageBoxFieldWithDirectSurface(IViewerSurface* surface, IKQImage* image, const tagVWBOX2D* box,
                                             DWORD field, tagVWPIXELCONVERTER& c, VWROWFUNCTION* table)
{
    if (!surface || !image || !box || !table)
        return;
    tagVWBOX2D S{}, I;
    tagVWSIZE2D Gs{}, Gi;
    vwSurfaceGetUserBox(surface, &S);
    vwSurfaceGetDPU(surface, &Gs);
    vwImageGetUserBox(image, &I);
    vwImageGetDPU(image, &Gi);
    const SIZE pixels = vwImageGetSize(image);
    // The image box on its own pixel grid.
    I.pos.x = std::floor(Gi.cx * I.pos.x + 0.5) / Gi.cx;
    I.pos.y = std::floor(Gi.cy * I.pos.y + 0.5) / Gi.cy;
    // The size comes from the pixel count, so box edges and pixel edges coincide. At 2 pixels per
    // unit a position of 0.3 has just moved to 0.5, and 720 pixels span 360 units.
    I.size = {pixels.cx / Gi.cx, pixels.cy / Gi.cy};

    tagVWBOX2D B;
    if (!vwIntersectBox2d(&S, box, &B) || !vwIntersectBox2d(&I, &B, &B))
        return;
    // Source offsets run from the image's corner in image pixels; the destination offsets below
    // run from the surface's corner in surface pixels. Both describe the same box B.
    const double sx = (B.pos.x - I.pos.x) * Gi.cx, sy = (B.pos.y - I.pos.y) * Gi.cy;
    const double sw = B.size.cx * Gi.cx, sh = B.size.cy * Gi.cy;
    // The negated comparison also rejects NaN, which a plain "less than or equal" test would let
    // through.
    if (!(sw > kEps && sh > kEps))
        return;
    const double dx = (B.pos.x - S.pos.x) * Gs.cx, dy = (B.pos.y - S.pos.y) * Gs.cy;
    const double dw = B.size.cx * Gs.cx, dh = B.size.cy * Gs.cy;
    if (!(dw > kEps && dh > kEps))
        return;

    // The destination advances by exactly one pixel with no fraction, so the carry against its
    // large denominator never fires.
    c.dstSpanX = static_cast<DWORD>(Snap(dw));
    c.dstXDenominator = 0x7FFFFFFF;
    c.dstXStep = 1;
    c.dstXStepFraction = 0;
    c.dstX = static_cast<LONG>(Snap(dx));
    // Partly covered edge pixels count whole. With dx 10.25 and dw 3.5 the box ends at 13.75, so
    // the columns run from 10 up to 14 and make 4, while dstSpanX is 3.
    c.dstColumns = static_cast<LONG>(std::ceil(dx + dw - kEps) - Snap(dx));
    c.dstColumnsRemainder = c.dstXFraction = 0;
    c.dstSpanY = static_cast<DWORD>(Snap(dh));
    c.dstYDenominator = 0x7FFFFFFF;
    c.dstYStep = 1;
    c.dstYStepFraction = 0;
    c.dstY = static_cast<LONG>(Snap(dy));
    c.dstRows = static_cast<LONG>(std::ceil(dy + dh - kEps) - Snap(dy));
    c.dstRowsRemainder = 0;
    c.dstYFraction = 0;
    // Also guards the divisions by the column and row counts below.
    if (c.dstColumns <= 0 || c.dstRows <= 0)
        return;

    // Source distance per destination column: 720 source pixels over 480 columns give 1.5, stored
    // as step 1 and fraction 500000.
    const double rx = sw / static_cast<DWORD>(c.dstColumns);
    c.srcWidth = static_cast<DWORD>(pixels.cx);
    c.xDenominator = 999999;
    c.xStep = static_cast<LONG>(Snap(rx));
    c.xStepFraction = Frac(rx);
    c.srcSpanX = static_cast<LONG>(Snap(sw));
    c.srcSpanXFraction = Frac(sw);
    c.srcX = static_cast<LONG>(Snap(sx));
    c.srcXFraction = static_cast<LONG>(Frac(sx));
    const double ry = sh / static_cast<DWORD>(c.dstRows);
    c.srcHeight = static_cast<DWORD>(pixels.cy);
    c.yDenominator = 999999;
    c.yStep = static_cast<LONG>(Snap(ry));
    c.yStepFraction = static_cast<LONG>(Frac(ry));
    c.srcRowsLeft = static_cast<LONG>(Snap(sh));
    c.srcSpanYFraction = static_cast<LONG>(Frac(sh));
    c.srcY = static_cast<DWORD>(Snap(sy));
    c.srcYFraction = Frac(sy);

    // Rendering begins only after all geometry checks, so none of the returns above needs a
    // matching end call.
    tagVWDIRECTSURFACE request{};
    if (FAILED(vwSurfaceBeginRenderDirect(surface, &request)))
        return;
    c.srcStride = vwImageGetScanlineSize(image);
    c.dstStride = vwDirectGetScanlineSize(&request);
    const POINT srcAt{c.srcX, static_cast<LONG>(c.srcY)};
    POINT dstAt{c.dstX, c.dstY};
    // Destination rows count up from the surface's bottom, as user space does; pixel
    // memory shown through a view that runs downwards holds its top row first, so
    // the walk starts at the matching row from the bottom of the memory and climbs.
    if (request.viewport.userToView.m[5] < 0.0) {
        dstAt.y = request.viewport.cyPixels - 1 - c.dstY;
        // With 480 rows, dstY 0 starts at memory row 479, and the negated stride takes StepRows to
        // 478 next.
        c.dstStride = -c.dstStride;
    }
    c.srcRow = vwImageGetPixelPointer(image, &srcAt);
    c.dstRow = vwDirectGetPixelPointer(&request, &dstAt);

    // Depths other than 15, 16 and 32 fall into the 24-bit group.
    const int group = request.depth == 15   ? VW_DEPTH_GROUP_15
                      : request.depth == 16 ? VW_DEPTH_GROUP_16
                      : request.depth == 32 ? VW_DEPTH_GROUP_32
                                            : VW_DEPTH_GROUP_24;
    const double r = Gs.cx / Gi.cx;
    // The horizontal ratio alone picks the class. A surface with 2 pixels per unit and an image
    // with 1 give class 2; the reverse gives 0.5 and lands in the "other" class.
    const int scale = std::fabs(r - 2) < kEps   ? VW_SCALE_CLASS_2
                      : std::fabs(r - 4) < kEps ? VW_SCALE_CLASS_4
                      : std::fabs(r - 1) > kEps ? VW_SCALE_CLASS_OTHER
                                                : VW_SCALE_CLASS_1;
    const unsigned short channels = request.viewport.channels;
    const unsigned short alpha = request.viewport.alphaLevel;
    // Red sits in the lowest byte, so red and blue without green give 0x00FF00FF; a non-zero alpha
    // level is added in the top byte below.
    c.channelMask = (channels & VW_CHANNEL_RED ? 0xFFu : 0u) | (channels & VW_CHANNEL_GREEN ? 0xFF00u : 0u) |
                    (channels & VW_CHANNEL_BLUE ? 0xFF0000u : 0u);
    int mode;
    if (alpha != 0) {
        c.channelMask |= static_cast<DWORD>(alpha & 0xFF) << 24;
        if (channels & VW_CHANNEL_MATTE) {
            // Shifting the start once is enough, because StepRows only adds whole strides and
            // keeps the byte offset.
            c.srcRow += 3; // the alpha byte, shown as grey
            mode = VW_ROW_CHANNEL;
        } else {
            mode = VW_ROW_BLEND_ALPHA;
        }
    } else {
        const unsigned all = VW_CHANNEL_RED | VW_CHANNEL_GREEN | VW_CHANNEL_BLUE;
        mode = (channels & all) == all ? VW_ROW_PLAIN : VW_ROW_WITH_MASK;
    }
    // The three values are offsets added into one index, so the group, scale and mode constants
    // must stay in step with the layout of the row tables.
    VWROWFUNCTION row = table[group + scale + mode];
    if (field != 0)
        vwOperateSurfaceFieldWithSurface(c, row, field);
    else
        vwOperateSurfaceWithSurface(c, row);
    vwSurfaceEndRenderDirect(surface, &request);
}

namespace {

// Moves the converter on by one destination row: the source by its whole
// step plus a carry of the fraction (counting rows in srcY), the destination
// by one row.
void StepRows(tagVWPIXELCONVERTER& c)
{
    // srcRowsLeft is bookkeeping for the source; the loops below end on dstRows alone.
    c.srcRowsLeft -= c.yStep;
    c.srcRow += c.yStep * c.srcStride;
    c.srcY += static_cast<DWORD>(c.yStep);
    // From a fraction of 0 with a step of 500000, the second row reaches 1000000, passes the
    // denominator 999999, moves the source one extra row and leaves 1.
    c.srcYFraction += static_cast<DWORD>(c.yStepFraction);
    if (c.srcYFraction >= c.yDenominator) {
        c.srcRowsLeft -= 1;
        c.srcYFraction -= c.yDenominator;
        c.srcRow += c.srcStride;
        c.srcY += 1;
    }
    c.dstRows -= c.dstYStep;
    c.dstRow += c.dstYStep * c.dstStride;
    c.dstYFraction += static_cast<DWORD>(c.dstYStepFraction);
    if (c.dstYFraction >= c.dstYDenominator) {
        c.dstRows -= 1;
        c.dstYFraction -= c.dstYDenominator;
        c.dstRow += c.dstStride;
    }
}

} // namespace

// Ends when dstRows runs out, which relies on a positive dstYStep. Each pass hands the row
// function the converter already standing on the right rows.
void vwOperateSurfaceWithSurface(tagVWPIXELCONVERTER& c, VWROWFUNCTION row)
{
    while (c.dstRows > 0) {
        row(&c);
        StepRows(c);
    }
}

void vwOperateSurfaceFieldWithSurface(tagVWPIXELCONVERTER& c, VWROWFUNCTION row, DWORD field)
{
    // Field 1 selects odd source rows and field 2 even ones, counted from the image's row 0 and
    // not from the clipped box.
    const DWORD parity = field & 1;
    while (c.dstRows > 0) {
        // Every destination row shows a source row of the chosen field.
        BYTE* const kept = c.srcRow;
        // For field 1, row 4 is replaced by row 5, unless row 4 is the image's last and must serve
        // itself. For field 2, row 5 is replaced by row 4; an odd row has a predecessor, so no
        // bound check is needed.
        if ((c.srcY & 1) != parity) {
            if (parity == 1 && c.srcY + 1 < c.srcHeight)
                c.srcRow += c.srcStride;
            else if (parity == 0)
                c.srcRow -= c.srcStride;
        }
        row(&c);
        // The shift to the neighbouring row is undone before stepping, otherwise it would add up
        // from row to row.
        c.srcRow = kept;
        StepRows(c);
    }
}

extern "C" {

// Composes the image over the surface's present content, or places it alone when there is none.
// request.image holds a counted reference that passes back to the surface through the end call.
void vwOperateImageBoxFieldWithKQImageSurface(IViewerSurface* surface, IKQImage* image, const tagVWBOX2D* box,
                                              DWORD /*field*/, BYTE opacity)
{
    if (!surface || !image || !box)
        return;
    const SIZE pixels = vwImageGetSize(image);
    tagVWBOX2D user;
    vwImageGetUserBox(image, &user);

    tagVWKQIMAGESURFACE request{};
    if (vwSurfaceBeginRenderKQImage(surface, &request) != S_OK)
        return;
    if (!request.image) {
        vwSurfaceEndRenderKQImage(surface, &request);
        return;
    }
    const tagVWVIEWPORT& viewport = request.viewport;
    // An image that covers the surface exactly at full opacity is taken as it is.
    if (viewport.cxPixels == pixels.cx && viewport.cyPixels == pixels.cy && viewport.userBox.size.cx == user.size.cx &&
        viewport.userBox.size.cy == user.size.cy && box->pos.x == 0 && box->pos.y == 0 &&
        box->size.cx == user.size.cx && box->size.cy == user.size.cy && user.pos.x == 0 && user.pos.y == 0 &&
        opacity == 255) {
        request.image->Release();
        request.image = image;
        image->AddRef();
        request.written = 1;
        // The pixels now belong to the caller's image, so a later draw must allocate its own
        // output and not write into them.
        request.overwritable = 0;
        request.hasContent = 1;
        vwSurfaceEndRenderKQImage(surface, &request);
        return;
    }

    // The working format: the surface image's when the library converts it,
    // else the image's, else plain RGBA.
    GUID surfaceFormat = GUID_NULL, imageFormat = GUID_NULL;
    request.image->GetFormat(&surfaceFormat);
    image->GetFormat(&imageFormat);
    const GUID working = qbILIsFormatConvertible(surfaceFormat) ? surfaceFormat
                         : qbILIsFormatConvertible(imageFormat) ? imageFormat
                                                                : MFIF_RGBA_RAW_32;
    platform::ComPtr<IKQImage> converted;
    qbILConvertImage(image, IID_IKQImage, converted.put_void(), working, qbILGetAllFlags(), QBIL_CHANNELS_ALL);

    platform::ComPtr<IKQImage> output;
    // The surface's image is drawn over in place only when it may be overwritten and already has
    // the working format; otherwise a new image of the viewport's size takes its place.
    if (request.overwritable && surfaceFormat == working) {
        output = platform::ComPtr<IKQImage>(request.image);
    } else if (SUCCEEDED(qbILCreateAndAllocImage(IID_IKQImage, viewport.cxPixels, viewport.cyPixels, working, 0,
                                                 output.put_void()))) {
        output->SetAspect(viewport.userBox.size.cx, viewport.userBox.size.cy);
        request.overwritable = 1;
    } else {
        vwSurfaceEndRenderKQImage(surface, &request);
        return;
    }

    const double dx = pixels.cx / user.size.cx, dy = pixels.cy / user.size.cy;
    const double vx = viewport.cxPixels / viewport.userBox.size.cx;
    const double vy = viewport.cyPixels / viewport.userBox.size.cy;
    // Scale and offset from image pixels to viewport pixels; the half-pixel terms line up pixel
    // centres. With equal origins and scales the offset is 0. With dx 1 and vx 0.5 the scale is
    // 0.5 and the offset (0 + 0.5) * 0.5 - 0.5 = -0.25.
    const double coefficients[9] = {vx / dx, (user.pos.x - viewport.userBox.pos.x + 0.5 / dx) * vx - 0.5,
                                    vy / dy, (user.pos.y - viewport.userBox.pos.y + 0.5 / dy) * vy - 0.5,
                                    0,       0,
                                    0,       0,
                                    0};
    // The part of the image to place, in its own pixels.
    tagVWBOX2D clip;
    vwIntersectBox2d(box, &viewport.userBox, &clip);
    vwIntersectBox2d(&clip, &user, &clip);
    const KQCoordConverter raster(dx, dy, nullptr);
    LONG left = 0, top = 0, width = 0, height = 0;
    raster.W2RRegion(clip.pos.x - user.pos.x, clip.pos.y - user.pos.y, clip.size.cx, clip.size.cy, &left, &top, &width,
                     &height);
    // Cropping is given as margins from the four sides: for 720 pixels with left 100 and width
    // 500, the right margin is 120.
    const qbILBox cropping{left, top, pixels.cx - left - width, pixels.cy - top - height};

    platform::ComPtr<IKQImage> background;
    int status = -1;
    if (request.hasContent) {
        IKQImage* base = request.image;
        // The content is brought to the working format to match the new image; if that fails, it
        // is used in its own format.
        if (surfaceFormat != working && SUCCEEDED(qbILConvertImage(request.image, IID_IKQImage, background.put_void(),
                                                                   working, qbILGetAllFlags(), QBIL_CHANNELS_ALL))) {
            base = background.get();
        }
        qbILDyaPanZoomTransform transform;
        transform.SetInputA(base);
        transform.SetInputB(converted.get());
        transform.SetOutput(output.get());
        transform.SetInterpolationType(1);
        transform.SetProcessingMode(QBIL_CHANNELS_ALL);
        transform.SetCropping(cropping);
        transform.SetCoefficients(coefficients);
        transform.SetOpacity(opacity / 255.0);
        status = transform.Execute();
    } else {
        qbILPanZoomTransform transform;
        transform.SetInput(converted.get());
        transform.SetOutput(output.get());
        transform.SetInterpolationType(1);
        transform.SetProcessingMode(QBIL_CHANNELS_ALL);
        transform.SetCropping(cropping);
        transform.SetCoefficients(coefficients);
        transform.SetOpacity(opacity / 255.0);
        status = transform.Execute();
    }
    (void)status;
    // When drawn in place, the request already holds the right image. Otherwise it needs its own
    // reference, because the local pointer gives up its one on return.
    if (request.image != output.get()) {
        request.image->Release();
        request.image = output.get();
        request.image->AddRef();
    }
    request.written = 1;
    request.hasContent = 1;
    vwSurfaceEndRenderKQImage(surface, &request);
}

void vwImageBlendWithSurface(IViewerSurface* surface, IKQImage* image, BYTE opacity, const tagVWBOX2D* box)
{
    Blend(surface, image, VW_FIELD_FROM_SETTINGS, opacity, box, true);
}

// Field 0 draws all rows, and the box goes straight to the surface without a walk over its region.
void vwImageBoxBlendWithSurface(IViewerSurface* surface, IKQImage* image, const tagVWBOX2D* box, BYTE opacity)
{
    Blend(surface, image, 0, opacity, box, false);
}

void vwImageFieldBlendWithSurface(IViewerSurface* surface, IKQImage* image, DWORD field, BYTE opacity)
{
    Blend(surface, image, field, opacity, nullptr, true);
}

} // extern "C"

// Blends in place: the destination is both the first input and the output, and region is given in
// its pixels.
HRESULT vwBlendImageIntoImage(IKQImage* destination, IKQImage* source, double opacity, const qbILBbox2l& region,
                              const qbILVector2l& sourceOffset)
{
    if (!destination || !source)
        return E_POINTER;
    qbILBlendImg blend;
    blend.SetInputA(destination);
    blend.SetInputB(source);
    blend.SetOutput(destination);
    blend.SetDominantInput(destination);
    blend.SetAlpha(opacity);
    blend.SetROI(region);
    blend.SetInputOffset(sourceOffset);
    blend.SetOutputOffset(region.GetOffset());
    blend.SetProcessingMode(QBIL_CHANNELS_ALL);
    // Execute signals success with 1, which as an HRESULT would read as S_FALSE, so it is
    // translated.
    return blend.Execute() == 1 ? S_OK : E_FAIL;
}
