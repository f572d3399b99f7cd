/*
 * Shows an image inside a box that clips it, and draws bitmaps through OpenGL. The image and one
 * converted copy are guarded by m_csImage; users outside the lock work on counted references.
 * Rendering gets a copy in the wanted format, then either applies it to an image surface or
 * composes a new picture from the surface's own picture and the scaled image. Replacing or moving
 * the image drops the copy. Separately, a blitter turns a colour bitmap and an optional mask into
 * RGBA rows and reuses them while the handles stay the same.
 */
#include <glaver/image_object.h>
#include <glaver/surface_ops.h>

#include <corbel/content.h>
#include <corbel/coord_converter.h>
#include <oskel/oskel.h>
#include <pendra/current_properties.h>
#include <platform/variant.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// "Project Dithering For Caches" as a 16-bit flag.
bool ProjectDithers()
{
    VARIANT value;
    VariantInit(&value);
    // A property that is missing or does not convert counts as off. The variant is converted in
    // place and cleared on every path, since it may own memory.
    const bool on = SUCCEEDED(KQContentGetProperty(L"Project Dithering For Caches", &value)) &&
                    SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I2)) && value.iVal != 0;
    VariantClear(&value);
    return on;
}

// The reduction of an interactive view: 1 unless the interactivity flag is on.
double InteractivePullFactor()
{
    const CKqCurrentProperties properties;
    LONG interactive = 0;
    if (properties.GetAmbientValue(L"KQ Video Interactivity Flag", interactive) != S_OK || interactive == 0)
        return 1.0;
    SHORT factor = 2;
    if (properties.GetAmbientValue(L"Interactive Image Pull Factor", factor) != S_OK)
        factor = 2;
    // Zero or a negative factor falls back to 1, because OnRender divides by the result.
    return factor > 0 ? factor : 1.0;
}

} // namespace

// Shares the caller's image by reference, unlike SetImage, which stores a clone and fits the box
// to it.
CKQVWImage::CKQVWImage(IKQImage* image) : m_pImage(image)
{
    InitializeCriticalSection(&m_csImage);
    m_dwSurfaceMask = 9;
    if (m_pImage)
        m_pImage->AddRef();
}

CKQVWImage::~CKQVWImage()
{
    DropConverted();
    if (m_pImage)
        m_pImage->Release();
    DeleteCriticalSection(&m_csImage);
}

BOOL CKQVWImage::IsA(REFGUID classId) const
{
    return classId == CLSID_CKQVWImage || CKQVWObject::IsA(classId);
}

// Except in the destructor, the caller holds m_csImage, since another thread may be taking the
// copy in GetConverted.
void CKQVWImage::DropConverted()
{
    if (m_pConverted)
        m_pConverted->Release();
    m_pConverted = nullptr;
}

// Replaces the image with a clone, so later changes to the caller's image do not show here. The
// old image goes first and does not come back on failure. A null image, or one that cannot be
// cloned, leaves the object empty and returns S_FALSE.
HRESULT CKQVWImage::SetImage(IKQImage* image, ULONG flags)
{
    // The old area is invalidated while the box still describes it; the new one follows after the
    // swap.
    if (flags & 3)
        InvalidateBox(GetRenderBox(3).Record(), flags);
    EnterCriticalSection(&m_csImage);
    DropConverted();
    if (m_pImage)
        m_pImage->Release();
    m_pImage = nullptr;
    HRESULT hr = S_FALSE;
    IUnknown* cloner = nullptr;
    if (image && SUCCEEDED(image->QueryInterface(IID_IKQImageClone, reinterpret_cast<void**>(&cloner))) && cloner) {
        IKQImage* clone = nullptr;
        hr = static_cast<IKQImageClone*>(cloner)->CloneImage(IID_IKQImage, reinterpret_cast<void**>(&clone));
        cloner->Release();
        if (SUCCEEDED(hr) && clone) {
            m_pImage = clone;
            tagVWBOX2D box;
            vwImageGetUserBox(clone, &box);
            SetBox(box);
            hr = S_OK;
        } else if (SUCCEEDED(hr)) {
            hr = E_FAIL;
        }
    }
    // Noted under the lock, because m_pImage must not be read once it is released.
    const bool held = m_pImage != nullptr;
    LeaveCriticalSection(&m_csImage);
    if (held && (flags & 3))
        InvalidateBox(GetRenderBox(3).Record(), flags);
    return hr;
}

// Returns a reference the caller must release, or null. It is counted under the lock so that
// SetImage on another thread cannot free the image in between.
IKQImage* CKQVWImage::GetImage() const
{
    EnterCriticalSection(&m_csImage);
    IKQImage* image = m_pImage;
    if (image)
        image->AddRef();
    LeaveCriticalSection(&m_csImage);
    return image;
}

// Moves the image, and the box with it unless keepBox is set. Returns FALSE with nothing changed
// when there is no image or too little of it would stay inside the box.
BOOL CKQVWImage::SetImagePos(const tagVWPOINT2D& p, ULONG flags, BOOL keepBox, int mode)
{
    IKQImage* image = GetImage();
    if (!image)
        return FALSE;
    tagVWPOINT2D imagePos;
    tagVWSIZE2D imageSize;
    vwImageGetUserPos(image, &imagePos);
    vwImageGetUserSize(image, &imageSize);
    const CVWBox2d box = GetBox();
    tagVWPOINT2D newImage, newBox;
    if (mode == VWIMAGEPOS_RELATIVE) {
        newImage = {imagePos.x + p.x, imagePos.y + p.y};
        newBox = {box.GetLeft() + p.x, box.GetBottom() + p.y};
    } else {
        newImage = p;
        // Keeps the box's offset from the image: with the image at 10, the box at 20 and p.x at
        // 100, the box goes to 20 - 10 + 100 = 110.
        newBox = {box.GetLeft() - imagePos.x + p.x, box.GetBottom() - imagePos.y + p.y};
    }
    // The move is checked against the box it would end in before anything
    // changes, so a refused move leaves both the box and the image in place.
    CVWBox2d target = box;
    if (!keepBox)
        target = CVWBox2d(newBox, box.Record().size);
    const double m = VW_IMAGE_MIN_VISIBLE;
    // The image must overlap the box by at least m on both axes. For a box from 0 to 100, an image
    // 50 wide and m taken as 1, x may run from -49 to 99.
    const bool keepsEnough =
        newImage.x + imageSize.cx >= target.GetLeft() + m && newImage.x <= target.GetRight() - m &&
        newImage.y + imageSize.cy >= target.GetBottom() + m && newImage.y <= target.GetTop() - m;
    if (!keepsEnough) {
        image->Release();
        return FALSE;
    }
    if (flags & 3)
        InvalidateBox(GetRenderBox(3).Record(), flags);
    EnterCriticalSection(&m_csImage);
    if (!keepBox)
        SetBox(target.Record());
    image->SetPosition(static_cast<float>(newImage.x), static_cast<float>(newImage.y));
    DropConverted();
    LeaveCriticalSection(&m_csImage);
    image->Release();
    if (flags & 3)
        InvalidateBox(GetRenderBox(3).Record(), flags);
    return TRUE;
}

CVWBox2d CKQVWImage::GetImageBox() const
{
    EnterCriticalSection(&m_csImage);
    tagVWBOX2D box{{0, 0}, {0, 0}};
    if (m_pImage)
        vwImageGetUserBox(m_pImage, &box);
    LeaveCriticalSection(&m_csImage);
    return CVWBox2d(box).Normalize();
}

void CKQVWImage::FitBoxToImage()
{
    SetBox(GetImageBox().Record());
}

// Cuts the box down to its overlap with the image: a box from 0 to 10 over an image from 4 to 20
// becomes 4 to 10, so 6 wide. Without an image the box stays as it is.
void CKQVWImage::ClipBoxToImage()
{
    EnterCriticalSection(&m_csImage);
    if (m_pImage) {
        tagVWBOX2D image;
        vwImageGetUserBox(m_pImage, &image);
        CVWBox2d box = GetBox();
        const double right = std::min(box.GetRight(), image.pos.x + image.size.cx);
        const double top = std::min(box.GetTop(), image.pos.y + image.size.cy);
        const double left = std::max(box.GetLeft(), image.pos.x);
        const double bottom = std::max(box.GetBottom(), image.pos.y);
        SetBox(CVWBox2d(left, bottom, right - left, top - bottom).Record());
    }
    LeaveCriticalSection(&m_csImage);
}

// Without an image the box is a default one, whatever GetBox holds, so an empty object is neither
// drawn nor hit through its own area.
CVWBox2d CKQVWImage::OwnRenderBox() const
{
    EnterCriticalSection(&m_csImage);
    const CVWBox2d box = m_pImage ? GetBox() : CVWBox2d();
    LeaveCriticalSection(&m_csImage);
    return box;
}

CVWBox2d CKQVWImage::GetRenderBox(DWORD)
{
    return OwnRenderBox();
}

// The caller owns the result. An object without an image yields a region with no boxes; null means
// only that the region could not be created.
IEnumVWBOX2D* CKQVWImage::GetRenderRgn(DWORD) const
{
    CEnumVWBOX2D* region = nullptr;
    if (FAILED(CEnumVWBOX2D::CreateInstance(&region)) || !region)
        return nullptr;
    const CVWBox2d box = OwnRenderBox();
    if (!vwIsBox2dEmpty(box))
        region->AddBox(box);
    return region;
}

// Hiding the object hides its children from the test too. Otherwise a child can be hit even
// outside the image's box.
BOOL CKQVWImage::Hit(const tagVWPOINT2D& p) const
{
    if (GetAttributes(VWATTR_HIDDEN))
        return FALSE;
    const CVWBox2d box = OwnRenderBox();
    return (!vwIsBox2dEmpty(box) && box.Hit(p)) || HitChild(p) != -1;
}

// Returns the image in the given format as a reference the caller must release, or null. One copy
// is kept, keyed by format and dithering, so alternating between two formats converts each time.
IKQImage* CKQVWImage::GetConverted(const GUID& format, bool dither)
{
    IKQImage* image = GetImage();
    if (!image)
        return nullptr;
    EnterCriticalSection(&m_csImage);
    if (m_pConverted && (m_convertedFormat != format || m_convertedDither != dither))
        DropConverted();
    IKQImage* converted = m_pConverted;
    if (converted)
        converted->AddRef();
    LeaveCriticalSection(&m_csImage);
    if (!converted) {
        // Converted outside the lock: only the pointer swap is guarded.
        if (FAILED(qbILConvertImage(image, IID_IKQImage, reinterpret_cast<void**>(&converted), format,
                                    dither ? 4 : 0, QBIL_CHANNELS_ALL)))
            converted = nullptr;
        if (converted) {
            EnterCriticalSection(&m_csImage);
            // Another thread may have stored its copy during the conversion. That one stays, and
            // this call returns its own without keeping it.
            if (!m_pConverted) {
                m_pConverted = converted;
                // One reference for the kept pointer and one for the caller.
                m_pConverted->AddRef();
                m_convertedFormat = format;
                m_convertedDither = dither;
            }
            LeaveCriticalSection(&m_csImage);
        }
    }
    // Set on a reused copy as well, so the result lies where the source image lies now.
    if (converted) {
        double x = 0, y = 0, w = 0, h = 0;
        image->GetPosition(&x, &y);
        image->GetAspect(&w, &h);
        converted->SetAspect(w, h);
        converted->SetPosition(x, y);
    }
    image->Release();
    return converted;
}

void CKQVWImage::OnRender(IViewerSurface* surface)
{
    if (!surface)
        return;
    // Only asks whether there is an image, before the surface is opened; GetConverted takes its
    // own reference.
    IKQImage* image = GetImage();
    if (!image)
        return;
    image->Release();

    tagVWKQIMAGESURFACE request{};
    // From here on, each way out must end the request once.
    if (vwSurfaceBeginRenderKQImage(surface, &request) != S_OK)
        return;
    const bool dither = ProjectDithers();
    // An image surface takes the format of its own picture, so that no second conversion is needed
    // there; other surfaces get RGBA.
    GUID format = MFIF_RGBA_RAW_32;
    const bool imageSurface = surface->GetSurfaceType() == VW_SURFACE_IMAGE;
    if (imageSurface && request.image)
        request.image->GetFormat(&format);
    IKQImage* converted = GetConverted(format, dither);
    if (!converted) {
        vwSurfaceEndRenderKQImage(surface, &request);
        return;
    }
    const CVWBox2d box = GetBox();
    if (imageSurface) {
        vwSurfaceEndRenderKQImage(surface, &request);
        const unsigned short channels = request.viewport.channels;
        // Field 1 wins when both channel bits are set; 0 means neither is.
        const DWORD field = (channels & VW_CHANNEL_FIELD1) ? 1 : (channels & VW_CHANNEL_FIELD2) ? 2 : 0;
        vwOperateImageBoxFieldWithKQImageSurface(surface, converted, box, field, m_opacity);
        converted->Release();
        return;
    }

    // Other surfaces get a new picture of the target box: the surface's own
    // picture (when asked for) under the scaled image, mixed by the opacity.
    KQCoordConverter converter;
    const double pull = InteractivePullFactor();
    double fx = 1, fy = 1;
    converter.GetPixelFactor(&fx, &fy);
    // With a pull of 2 both pixel factors are halved, and the sizes and positions computed below
    // follow from them.
    if (pull != 1.0)
        converter = KQCoordConverter(fx / pull, fy / pull, nullptr);
    CVWBox2d target = box;
    // Borrowed from the request, not counted, so it must not be used after request.image is
    // released below.
    IKQImage* under = request.surfaceFlag && request.image ? request.image : nullptr;
    if (under) {
        tagVWBOX2D underBox;
        vwImageGetUserBox(under, &underBox);
        // The new picture replaces the surface's own, so it must cover all of that as well as the
        // box.
        target.Union(underBox);
    }
    // L and T0 are the picture's origin in pixels. Subtracting them turns a pixel position into
    // one within the picture: with L at 100, a box at 130 starts at column 30.
    LONG L = 0, T0 = 0, W = 0, H = 0;
    converter.W2RRegion(target.GetLeft(), target.GetBottom(), target.Record().size.cx, target.Record().size.cy, &L,
                        &T0, &W, &H);
    IKQImage* picture = nullptr;
    // The steps from here are chained through ok: after a failure the later ones are skipped and
    // control still reaches the releases at the end.
    bool ok = W > 0 && H > 0 &&
              SUCCEEDED(qbILCreateAndAllocImage(IID_IKQImage, W, H, MFIF_RGBA_RAW_32, 0,
                                                reinterpret_cast<void**>(&picture))) &&
              picture;
    if (ok) {
        picture->SetAspect(target.Record().size.cx, target.Record().size.cy);
        picture->SetPosition(target.GetLeft(), target.GetBottom());
        const qbILColor grey(0x47 / 255.0, 0x47 / 255.0, 0x47 / 255.0, 1.0);
        // Filled first so that areas covered by neither picture have a defined colour.
        ok = SUCCEEDED(qbILFillImageWithColor(picture, grey, QBIL_CHANNELS_ALL, nullptr, nullptr));
    }
    if (ok && under) {
        tagVWPOINT2D at;
        vwImageGetUserPos(under, &at);
        LONG ux = 0, uy = 0;
        converter.W2RPoint(at.x, at.y, &ux, &uy);
        const SIZE size = vwImageGetSize(under);
        ok = vwBlendImageIntoImage(picture, under, 1.0, qbILBbox2l(ux - L, uy - T0, size.cx, size.cy),
                                   qbILVector2l(0, 0)) == S_OK;
    }
    IKQImage* scaled = nullptr;
    if (ok) {
        tagVWSIZE2D userSize;
        vwImageGetUserSize(converted, &userSize);
        LONG sw = 0, sh = 0;
        // The scaled image gets the pixel size of the whole image, not of the box; the blend below
        // cuts out the box's part.
        converter.W2RSize(userSize.cx, userSize.cy, &sw, &sh);
        ok = sw > 0 && sh > 0 &&
             SUCCEEDED(qbILCreateAndAllocImage(IID_IKQImage, sw, sh, MFIF_RGBA_RAW_32, 0,
                                               reinterpret_cast<void**>(&scaled))) &&
             scaled && SUCCEEDED(qbILScaleImage(converted, scaled, 1, 0, 0, 0, 0.0));
    }
    if (ok) {
        tagVWPOINT2D at;
        vwImageGetUserPos(converted, &at);
        LONG ix = 0, iy = 0, bx = 0, by = 0, bw = 0, bh = 0;
        converter.W2RPoint(at.x, at.y, &ix, &iy);
        converter.W2RRegion(box.GetLeft(), box.GetBottom(), box.Record().size.cx, box.Record().size.cy, &bx, &by, &bw,
                            &bh);
        // Inside the object's box only, read from the scaled image where it lies.
        ok = vwBlendImageIntoImage(picture, scaled, m_opacity / 255.0, qbILBbox2l(bx - L, by - T0, bw, bh),
                                   qbILVector2l(bx - ix, by - iy)) == S_OK;
    }
    // The request takes over the new picture, and the local pointer is cleared so that the cleanup
    // does not release it. After a failure the request keeps the picture it came with.
    if (ok) {
        if (request.image)
            request.image->Release();
        request.image = picture;
        request.surfaceFlag = 1; // the surface has a picture to compose now
        picture = nullptr;
    }
    if (scaled)
        scaled->Release();
    if (picture)
        picture->Release();
    converted->Release();
    vwSurfaceEndRenderKQImage(surface, &request);
}

// ---- OpenGL bitmap blitter ---------------------------------------------------

void CKQVWOpenGLBitmapBlitter::Reset()
{
    m_nWidth = m_nHeight = 0;
    m_hColor = m_hMask = nullptr;
    m_nColorRowSize = m_nMaskRowSize = 0;
    m_pixels.clear();
    // clear alone would keep the capacity, so the memory of a large bitmap is asked back here.
    m_pixels.shrink_to_fit();
}

// Takes note of the two bitmaps without owning them. A null colour bitmap succeeds with nothing
// held, which is why GetBits tests m_hColor too. One that is not 32 bits deep is refused.
bool CKQVWOpenGLBitmapBlitter::Init(HBITMAP colour, HBITMAP mask)
{
    Reset();
    if (!colour)
        return true;
    BITMAP bm{};
    if (GetObjectW(colour, sizeof(bm), &bm) == sizeof(bm) && bm.bmBitsPixel == 32 && bm.bmWidth > 0 &&
        bm.bmHeight > 0) {
        m_nWidth = bm.bmWidth;
        m_nHeight = bm.bmHeight;
        m_nColorRowSize = bm.bmWidthBytes;
        m_hColor = colour;
    }
    BITMAP mb{};
    // A mask that is not one bit deep or differs in size is ignored, and the bitmap is then drawn
    // opaque.
    if (m_hColor && mask && GetObjectW(mask, sizeof(mb), &mb) == sizeof(mb) && mb.bmBitsPixel == 1 &&
        mb.bmWidth == m_nWidth && mb.bmHeight == m_nHeight) {
        m_hMask = mask;
        // Mask rows are padded to 16 bits: 16 pixels take 2 bytes, 17 take 4.
        m_nMaskRowSize = (mb.bmWidth + 15) / 16 * 2;
    }
    return m_hColor == colour;
}

namespace {

// The bitmap's rows from the top as 32-bit pixels (blue, green, red, fourth byte).
bool ReadRows(HBITMAP bitmap, LONG width, LONG height, std::vector<BYTE>& out)
{
    const HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks for the rows from the top down. At 32 bits per pixel they have no
    // padding, so a row is exactly width * 4 bytes.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    out.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    // Fewer lines than asked for, including 0 on failure, count as an error.
    return lines == height;
}

} // namespace

// Returns the pixels for OpenGL, or null. The pointer belongs to the blitter and holds until the
// next Reset or conversion.
const BYTE* CKQVWOpenGLBitmapBlitter::GetBits(HBITMAP colour, HBITMAP mask)
{
    // Compares handles only, so drawing into the same bitmap later is not noticed while its pixels
    // are kept.
    if (colour && colour == m_hColor && mask == m_hMask && !m_pixels.empty())
        return m_pixels.data();
    if (!Init(colour, mask) || !m_hColor)
        return nullptr;
    std::vector<BYTE> colourRows, maskRows;
    if (!ReadRows(m_hColor, m_nWidth, m_nHeight, colourRows) ||
        (m_hMask && !ReadRows(m_hMask, m_nWidth, m_nHeight, maskRows))) {
        Reset();
        return nullptr;
    }
    const size_t w = static_cast<size_t>(m_nWidth), h = static_cast<size_t>(m_nHeight);
    m_pixels.assign(w * h * 4, 0);
    // With three rows, row 0 of the bitmap is written to row 2 of the output and row 2 to row 0.
    for (size_t y = 0; y < h; ++y) {
        // OpenGL counts rows from the bottom: the first row goes last.
        BYTE* out = m_pixels.data() + (h - 1 - y) * w * 4;
        const BYTE* in = colourRows.data() + y * w * 4;
        for (size_t x = 0; x < w; ++x) {
            // Bitmap pixels hold blue, green, red; the rows go out as red, green, blue.
            out[x * 4 + 0] = in[x * 4 + 2];
            out[x * 4 + 1] = in[x * 4 + 1];
            out[x * 4 + 2] = in[x * 4 + 0];
            // A one-bit mask reads back white where its bit is set.
            const bool opaque = maskRows.empty() || maskRows[(y * w + x) * 4] != 0;
            // The opacity comes from the mask alone; the colour bitmap's fourth byte is not used.
            out[x * 4 + 3] = opaque ? 255 : 0;
        }
    }
    // Counts real conversions; a call answered from the kept pixels returns before this.
    ++m_nConversions;
    return m_pixels.data();
}

// Draws at the current raster position, so a GL context must be current and the position set by
// the caller.
void CKQVWOpenGLBitmapBlitter::Blit(HBITMAP colour, HBITMAP mask)
{
    const BYTE* pixels = GetBits(colour, mask);
    if (!pixels)
        return;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The rows are packed at width * 4 bytes. With an alignment of 8, a row 3 pixels wide would be
    // read as 16 bytes instead of 12 and the picture would skew.
    if (alignment != 1)
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The mask's clear bits leave what lies under the bitmap, as a masked blit does.
    const bool masked = m_hMask != nullptr;
    if (masked) {
        // Saves the alpha test's switch and function, which are changed next, so that glPopAttrib
        // restores the caller's settings.
        glPushAttrib(GL_COLOR_BUFFER_BIT);
        glEnable(GL_ALPHA_TEST);
        // Opacity 255 is 1.0 and passes; 0 fails, and the pixel is not written.
        glAlphaFunc(GL_GREATER, 0.5f);
    }
    glDrawPixels(m_nWidth, m_nHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (masked) {
        glPopAttrib();
    }
    // Put back by hand because glPushAttrib does not cover pixel storage modes.
    if (alignment != 1)
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}
