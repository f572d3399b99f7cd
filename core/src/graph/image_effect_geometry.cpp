// Where an image effect works: the world geometry of its images, region of
// interest and mask, brought to one rectangle of input pixels, and the first
// address and row skip of every image for a scan-line loop.
#include "corbel/image_effect.h"

#include "vemt_context.h"

#include <kestral/pixel_format.h>

#include <algorithm>

namespace {

using RectL = CKQImageEffect::RectL;

// The smaller rectangle of two, from the start of the later start to the end
// of the earlier end; a negative size becomes 0.
void Intersect(RectL& r, LONG x, LONG y, LONG w, LONG h)
{
    // Both ends are inclusive and are taken before r.x and r.y change, because they need the old
    // start. For r from 0 with width 10 and a second span from 4 with width 10, the end is min(9,
    // 13) = 9, the start 4 and the width 6.
    const LONG endX = std::min(r.x + r.w - 1, x + w - 1);
    const LONG endY = std::min(r.y + r.h - 1, y + h - 1);
    r.x = std::max(r.x, x);
    r.y = std::max(r.y, y);
    r.w = std::max(LONG{0}, endX - r.x + 1);
    r.h = std::max(LONG{0}, endY - r.y + 1);
}

// A null object or a failed query gives the empty rectangle, so callers see a zero size instead of
// an error code.
RectL BoundsOf(VEMT::IACData* data)
{
    long box[4] = {0, 0, 0, 0};
    if (!data || FAILED(corbel_vemt::Bounds(data, box)))
        return RectL{0, 0, 0, 0};
    return RectL{static_cast<LONG>(box[0]), static_cast<LONG>(box[1]), static_cast<LONG>(box[2]),
                 static_cast<LONG>(box[3])};
}

// The component a mask type points at: 2 the second, 4 the third, 8 the fourth.
LONG MaskComponent(ULONG type)
{
    switch (type) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
    }
}

// The first address to process at (x, y) and the bytes from the end of a
// processed row of width w to the start of the next.
struct Addresses {
    // Stays null when (x, y) lies outside the image; PrepareData takes that as nothing to process.
    BYTE* start = nullptr;
    LONG skip = 0;
    LONG bytesPerComponent = 0;
    BYTE* data = nullptr;
};

Addresses AddressesOf(IKQImage* image, LONG x, LONG y, LONG w)
{
    Addresses out;
    platform::ComPtr<IKQImage2> walk;
    if (!image || FAILED(image->QueryInterface(IID_IKQImage2, walk.put_void())) || !walk)
        return out;
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    out.data = static_cast<BYTE*>(pixels);
    const tagKQIMAGELAYOUT layout(walk.get());
    out.bytesPerComponent = layout.lBytesPerComponent;
    const LONG width = walk->GetWidth(), height = walk->GetHeight();
    // The casts turn a negative coordinate into a very large one, so one comparison per axis
    // rejects both sides.
    if (static_cast<ULONG>(x) < static_cast<ULONG>(width) && static_cast<ULONG>(y) < static_cast<ULONG>(height))
        out.start = layout.PixelAddress(x, y);
    if (static_cast<ULONG>(w) <= static_cast<ULONG>(width - x)) {
        // PixelAddress makes no range check, so y + 1 may name the row after the last; the address
        // serves just to measure a distance. With 4 bytes per pixel, rows 400 bytes apart, x = 10
        // and w = 20, the skip is 440 - 120 = 320. With rows stored bottom-up it is -360 - 120 =
        // -480.
        BYTE* next = layout.PixelAddress(x, y + 1);
        BYTE* end = layout.PixelAddress(x + w, y);
        if (next && end)
            out.skip = static_cast<LONG>(next - end);
    }
    return out;
}

} // namespace

// Samples the addresses of the first three rows and derives signed byte steps from them, so that
// PixelAddress can reach a pixel by arithmetic without calling the image again.
tagKQIMAGELAYOUT::tagKQIMAGELAYOUT(IKQImage2* image)
{
    if (!image)
        return;
    pImage = image;
    guidFormat = image->GetFormat();
    lBytesPerPixel = image->GetBytesPerPixel();
    lBytesPerComponent = image->GetBytesPerComponent();
    bTopDown = vemtIsFormatTopDown(guidFormat) != 0;
    bSplitField = vemtIsFormatSplitField(guidFormat) != 0;
    bSplitFieldEven = vemtIsFormatSplitFieldEven(guidFormat) != 0;
    bSeparateAlpha = vemtIsFormatWithSeparateAlpha(guidFormat) != 0;
    pOrigin = image->GetPixelAddress(0, 0);
    // With separate alpha the colour components are packed without it: 4 bytes per pixel and 1 per
    // component give a step of 3.
    lPixelStep = lBytesPerPixel - (bSeparateAlpha ? lBytesPerComponent : 0);
    BYTE* row1 = image->GetPixelAddress(0, 1);
    BYTE* row2 = image->GetPixelAddress(0, 2);
    lRowStep1 = pOrigin && row1 ? static_cast<LONG>(row1 - pOrigin) : 0;
    // Differs from the first step when the rows alternate between two fields; without a third row
    // address the first step is reused.
    lRowStep2 = row1 && row2 ? static_cast<LONG>(row2 - row1) : lRowStep1;
    if (bSeparateAlpha) {
        pAlphaOrigin = image->GetAlphaAddress(0, 0);
        BYTE* alphaRow1 = image->GetAlphaAddress(0, 1);
        lAlphaPixelStep = lBytesPerComponent;
        lAlphaRowStep = pAlphaOrigin && alphaRow1 ? static_cast<LONG>(alphaRow1 - pAlphaOrigin) : 0;
    } else {
        // Interleaved alpha is the last component of the pixel, so it starts at byte 4 - 1 = 3 of
        // a 4-byte pixel and moves with the colour steps.
        pAlphaOrigin = pOrigin ? pOrigin + lBytesPerPixel - lBytesPerComponent : nullptr;
        lAlphaPixelStep = lPixelStep;
        lAlphaRowStep = lRowStep1;
    }
}

// Range checks are left to the caller; null comes back just for a layout without an image or
// origin. The factors are widened before multiplying so that large offsets do not overflow a LONG.
// In a split-field picture row 3 is two first steps plus one second step, (4 >> 1) and (3 >> 1).
BYTE* tagKQIMAGELAYOUT::PixelAddress(LONG x, LONG y) const
{
    if (!pImage || !pOrigin)
        return nullptr;
    const LONG row = y + lRowOrigin;
    std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(x + lColumnOrigin) * lPixelStep +
                            static_cast<std::ptrdiff_t>(lPlane) * lBytesPerComponent;
    // The rows of a split-field picture alternate between the two fields.
    if (bSplitField)
        offset +=
            static_cast<std::ptrdiff_t>((row + 1) >> 1) * lRowStep1 + static_cast<std::ptrdiff_t>(row >> 1) * lRowStep2;
    else
        offset += static_cast<std::ptrdiff_t>(row) * lRowStep1;
    return pOrigin + offset;
}

BOOL CKQImageEffect::IsModeVEMT()
{
    return m_pVemtOutput ? TRUE : FALSE;
}

// Without a coordinate manager the result is empty, which in PrepareData makes a region of
// interest or mask leave nothing to process.
CKQImageEffect::RectL CKQImageEffect::Raster(const RectD& world) const
{
    RectL r{0, 0, 0, 0};
    if (m_pCoordMan)
        m_pCoordMan->W2RRegion(world.x, world.y, world.w, world.h, &r.x, &r.y, &r.w, &r.h);
    return r;
}

CKQImageEffect::RectL CKQImageEffect::Raster(IKQImage* image, const PointD& shift) const
{
    RectD world{0.0, 0.0, 0.0, 0.0};
    image->GetPosition(&world.x, &world.y);
    image->GetAspect(&world.w, &world.h);
    // The shift is in world units and is added before the conversion, so position and shift are
    // converted together.
    world.x += shift.x;
    world.y += shift.y;
    return Raster(world);
}

HRESULT CKQImageEffect::CompareImageBounds(VEMT::IACData* data, LONG left, LONG top, LONG right, LONG bottom)
{
    if (!data)
        return S_FALSE;
    const RectL r = BoundsOf(data);
    // The right and bottom arguments are inclusive: a width of 720 from 0 matches right = 719.
    return r.x == left && r.y == top && r.x + r.w - 1 == right && r.y + r.h - 1 == bottom ? S_OK : KQ_VEMT_E_FAILURE;
}

// Returns S_OK when there are pixels to process, S_FALSE when the rectangles leave none, and
// E_UNEXPECTED, with no member changed, when the set-up is incomplete.
HRESULT CKQImageEffect::PrepareData()
{
    // A picture output decides the mode; the VEMT members count when m_pOutput is null.
    const bool vemt = !m_pOutput;
    // Defined only with an output, and for pictures with a coordinate manager.
    if ((vemt && !m_pVemtOutput) || (!vemt && !m_pCoordMan))
        return E_UNEXPECTED;

    const PointD none{0.0, 0.0};
    const RectL O = vemt ? BoundsOf(m_pVemtOutput) : Raster(m_pOutput, none);
    // Without an input the output's rectangle stands in as the reference that the other rectangles
    // are measured from.
    RectL I = O;
    if (vemt ? m_pVemtInput != nullptr : m_pInput != nullptr)
        I = vemt ? BoundsOf(m_pVemtInput) : Raster(m_pInput, none);
    const bool second = vemt ? m_pVemtInput2 != nullptr : m_pInput2 != nullptr;
    RectL J{0, 0, 0, 0};
    if (second) {
        if (!vemt) {
            J = Raster(m_pInput2, m_ptInput2Offset);
        } else {
            J = BoundsOf(m_pVemtInput2);
            if ((m_ptInput2Offset.x != 0.0 || m_ptInput2Offset.y != 0.0) && m_pCoordMan) {
                LONG dx = 0, dy = 0;
                m_pCoordMan->W2RSize(m_ptInput2Offset.x, m_ptInput2Offset.y, &dx, &dy);
                J.x += dx;
                J.y += dy;
            }
        }
        m_ptInput2Raster = PointL{J.x - I.x, J.y - I.y};
    }
    const LONG jx = J.x - I.x, jy = J.y - I.y;

    // From here on the rectangle is relative to the top left of I, not to the raster origin.
    RectL process{0, 0, I.w, I.h};
    if (!m_bRoiSet) {
        m_rcRoiRaster = RectL{0, 0, O.w, O.h};
        m_ptRoiDestRaster = PointL{0, 0};
    } else {
        const RectL R = Raster(m_rcRoiWorld);
        const RectL D = Raster(RectD{m_ptRoiDestWorld.x, m_ptRoiDestWorld.y, m_rcRoiWorld.w, m_rcRoiWorld.h});
        const LONG rx = R.x - I.x, ry = R.y - I.y;
        // The two conversions need not give equal sizes, so the smaller one is kept for both
        // sides.
        const LONG w = std::min(R.w, D.w), h = std::min(R.h, D.h);
        m_rcRoiRaster = RectL{rx, ry, w, h};
        m_ptRoiDestRaster = PointL{D.x, D.y};
        // A region that starts left of the input is cut, not moved: rx = -5 and w = 20 on an input
        // 100 wide give x = 0, an inclusive end of 14 and a width of 15.
        process.x = std::max(LONG{0}, rx);
        process.y = std::max(LONG{0}, ry);
        process.w = std::max(LONG{0}, std::min(I.w - 1, rx + w - 1) - process.x + 1);
        process.h = std::max(LONG{0}, std::min(I.h - 1, ry + h - 1) - process.y + 1);
    }
    if (second)
        Intersect(process, jx, jy, J.w, J.h);
    const bool mask = vemt ? m_pVemtMask != nullptr : m_pMask != nullptr;
    if (mask) {
        const RectL M = Raster(m_rcMaskWorld);
        m_rcMaskRaster = RectL{M.x - I.x, M.y - I.y, M.w, M.h};
        Intersect(process, m_rcMaskRaster.x, m_rcMaskRaster.y, M.w, M.h);
    } else {
        m_rcMaskRaster = RectL{0, 0, I.w, I.h};
    }
    m_rcProcess = process;

    // Addresses of images that are not set, or of data objects, are cleared
    // so that no loop can follow a pointer left from an earlier frame.
    m_pInputStart = m_pInput2Start = m_pOutputStart = m_pMaskStart = nullptr;
    m_nInputSkip = m_nInput2Skip = m_nOutputSkip = m_nMaskSkip = 0;
    m_pOutputData = m_pMaskData = nullptr;
    // Data objects have no addresses here, so the rectangles are all that this mode prepares.
    if (vemt)
        return m_rcProcess.w > 0 && m_rcProcess.h > 0 ? S_OK : S_FALSE;

    const LONG px = m_rcProcess.x, py = m_rcProcess.y, pw = m_rcProcess.w;
    bool outside = false;
    const auto place = [&](IKQImage* image, LONG x, LONG y, BYTE*& start, LONG& skip) {
        const Addresses a = AddressesOf(image, x, y, pw);
        start = a.start;
        skip = a.skip;
        outside = outside || !a.start;
        return a;
    };
    // The base address does not depend on the region, so it is fetched apart and stays set even if
    // the first pixel turns out to lie outside.
    m_pOutputData = AddressesOf(m_pOutput, 0, 0, 0).data;
    if (m_pInput)
        place(m_pInput, px, py, m_pInputStart, m_nInputSkip);
    if (m_pInput2)
        place(m_pInput2, px - jx, py - jy, m_pInput2Start, m_nInput2Skip);
    // Pixels cut from the region's left or top move the output start by the same amount: with
    // region x = -5, destination x = 0 and px = 0, writing starts at output column 5.
    place(m_pOutput, px + m_ptRoiDestRaster.x - m_rcRoiRaster.x, py + m_ptRoiDestRaster.y - m_rcRoiRaster.y,
          m_pOutputStart, m_nOutputSkip);
    if (m_pMask) {
        const Addresses a = place(m_pMask, px - m_rcMaskRaster.x, py - m_rcMaskRaster.y, m_pMaskStart, m_nMaskSkip);
        m_pMaskData = a.data;
        // The test keeps a null start null. Mask type 4 with 2-byte components moves the start by
        // 2 * 2 = 4 bytes.
        if (m_pMaskStart)
            m_pMaskStart += MaskComponent(m_dwMaskType) * a.bytesPerComponent;
    }
    // A first pixel outside its image leaves nothing that can be processed.
    if (outside) {
        m_rcProcess.w = m_rcProcess.h = 0;
        m_pInputStart = m_pInput2Start = m_pOutputStart = m_pMaskStart = nullptr;
        m_nInputSkip = m_nInput2Skip = m_nOutputSkip = m_nMaskSkip = 0;
    }
    return m_rcProcess.w > 0 && m_rcProcess.h > 0 ? S_OK : S_FALSE;
}
