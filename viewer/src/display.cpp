// The viewer displays: the base paint bracket, the pixel-memory display and
// the dummy display.

#include <glaver/blits.h>
#include <glaver/display.h>
#include <glaver/pixel_rows.h>
#include <glaver/surface_ops.h>

#include <oskel/oskel.h>
#include <oskelgpu/oskelgpu.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

namespace {

// Shared by every pixel-memory display. CVWDIBDisplay::SetSize reads these values, so a change
// reaches an existing display only when a later SetSize reallocates its pixels.
SIZE g_screenSize{4096, 4096};
LONG g_screenBits = 32;
// Consulted only when g_screenBits is 16, where 15 selects the 5-5-5 layout.
LONG g_screenColorRes = 32;

// A colour (0x00BBGGRR) as a pixel of the depth, in its bytes.
void PackPixel(COLORREF color, LONG depth, BYTE* out)
{
    const DWORD r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    if (depth == 15 || depth == 16) {
        // Each channel loses its low bits. Red 255, green 128, blue 0 becomes 0x7C00 | 0x200 =
        // 0x7E00 at depth 15 and 0xF800 | 0x400 = 0xFC00 at depth 16, stored low byte first.
        const DWORD word = depth == 15 ? ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
                                       : ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        out[0] = static_cast<BYTE>(word);
        out[1] = static_cast<BYTE>(word >> 8);
        return;
    }
    out[0] = static_cast<BYTE>(b);
    out[1] = static_cast<BYTE>(g);
    out[2] = static_cast<BYTE>(r);
    // A 24-bit pixel has three bytes. EndOpenGL packs straight into the row, so a fourth byte
    // would spill into the next pixel.
    if (depth == 32)
        out[3] = 0;
}

// A pixel of the depth as a window pixel (0x00RRGGBB), short channels widened.
DWORD UnpackPixel(const BYTE* in, LONG depth)
{
    if (depth == 15 || depth == 16) {
        const DWORD word = in[0] | (static_cast<DWORD>(in[1]) << 8);
        const DWORD greenBits = depth == 15 ? 5 : 6;
        const DWORD r = (word >> (depth == 15 ? 10 : 11)) & 0x1F;
        const DWORD g = (word >> 5) & ((1u << greenBits) - 1);
        const DWORD b = word & 0x1F;
        // The top bits are repeated in the low ones so that full intensity comes back as 255
        // instead of 248. Green 128 packed at depth 16 is 32 and returns as (32 << 2) | (32 >> 4)
        // = 130, so a round trip is close but not exact.
        const DWORD r8 = (r << 3) | (r >> 2), b8 = (b << 3) | (b >> 2);
        const DWORD g8 = greenBits == 5 ? (g << 3) | (g >> 2) : (g << 2) | (g >> 4);
        return (r8 << 16) | (g8 << 8) | b8;
    }
    return (static_cast<DWORD>(in[2]) << 16) | (static_cast<DWORD>(in[1]) << 8) | in[0];
}

} // namespace

// Creating the box list may fail, which is why BeginPaint, GetRegion and the destructor test
// m_pBoxList before using it.
CVWDisplay::CVWDisplay()
{
    // Only the plain record base is cleared; clearing the whole object would also wipe its virtual
    // table pointers and the members that have constructors, such as the regions. It has to come
    // before the fields below are set.
    std::memset(static_cast<tagVWSURFACE*>(this), 0, sizeof(tagVWSURFACE));
    size = sizeof(tagVWSURFACE);
    kind = VWKIND_SURFACE;
    viewport.size = VW_SIZE_VIEWPORT;
    viewport.kind = VWKIND_VIEWPORT;
    viewport.channels = VW_CHANNEL_RED | VW_CHANNEL_GREEN | VW_CHANNEL_BLUE;
    CListVWBOX2D::CreateInstance(&m_pBoxList);
}

CVWDisplay::~CVWDisplay()
{
    if (m_pBoxList)
        m_pBoxList->Release();
}

STDMETHODIMP CVWDisplay::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IViewerSurface) {
        *out = static_cast<IViewerSurface*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CVWDisplay::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_lRefCount));
}

STDMETHODIMP_(ULONG) CVWDisplay::Release()
{
    const LONG count = InterlockedDecrement(&m_lRefCount);
    if (count == 0) {
        // The window and the resources are let go while the object is still whole, before its
        // destructors begin.
        SetWindow(nullptr);
        ReleaseResources();
        delete this;
    }
    return static_cast<ULONG>(count);
}

// False means the caller now owns the update bracket and holds m_csUpdate until EndUpdate. True
// means this same thread already had it open: a critical section lets its owner in again, while
// another thread would have waited. In that case the extra lock level is dropped again, so the
// caller must not call EndUpdate.
bool CVWDisplay::BeginUpdate(HRGN region)
{
    EnterCriticalSection(&m_csUpdate);
    if (InterlockedExchange(&m_lBusy, 1) == 0)
        return false;
    // A paint of this thread is in progress: the area waits for its end.
    if (region)
        m_rgnPending |= CUIRgn(region);
    LeaveCriticalSection(&m_csUpdate);
    return true;
}

// Runs on the thread that opened the bracket. Areas refused during the paint move to
// m_rgnDeferred, where TakeDeferredRegion finds them.
void CVWDisplay::EndUpdate()
{
    if (m_rgnPending.IsNotEmpty() && m_rgnPending.GetNumRects() > 0) {
        m_rgnDeferred |= m_rgnPending;
        m_rgnPending = CUIRgn(RECT{0, 0, 0, 0});
    }
    // Cleared before the section is left; otherwise the next thread to enter could find the flag
    // set and take itself for a nested call.
    InterlockedExchange(&m_lBusy, 0);
    LeaveCriticalSection(&m_csUpdate);
}

// Hands over the areas refused during finished paints and empties the store, so they are returned
// once. Called from another thread during a paint, it waits for that paint to end.
CUIRgn CVWDisplay::TakeDeferredRegion()
{
    EnterCriticalSection(&m_csUpdate);
    CUIRgn taken = m_rgnDeferred;
    m_rgnDeferred = CUIRgn(RECT{0, 0, 0, 0});
    LeaveCriticalSection(&m_csUpdate);
    return taken;
}

// After VW_E_BUSY nothing is open and EndPaint must not follow. After S_OK the thread holds
// m_csUpdate until EndPaint.
HRESULT CVWDisplay::BeginPaint(HDC dc, HRGN region, LONG renderFlags)
{
    if (BeginUpdate(region))
        return VW_E_BUSY;
    // A null region gives an empty update area, not the whole view.
    m_rgnUpdate = region ? CUIRgn(region) : CUIRgn(RECT{0, 0, 0, 0});
    m_lRenderFlags = renderFlags;
    m_hDC = dc;
    m_rgnUpdate &= CUIRgn(RECT{0, 0, viewport.cxPixels, viewport.cyPixels});
    // GetRegion reports the update area in user coordinates, so each window rectangle goes through
    // viewToUser. One box can serve as both input and output because vwTransformBox2d reads its
    // corners before it writes.
    if (m_pBoxList) {
        m_pBoxList->RemoveAllBoxes();
        for (int i = 0; i < m_rgnUpdate.GetNumRects(); ++i) {
            const RECT rect = m_rgnUpdate.GetRect(i);
            tagVWBOX2D box;
            vwRECTToBox2d(&rect, &box);
            vwTransformBox2d(&box, &viewport.viewToUser, &box);
            m_pBoxList->Union(&box);
        }
    }
    return S_OK;
}

HRESULT CVWDisplay::EndPaint()
{
    m_hDC = nullptr;
    EndUpdate();
    return S_OK;
}

// Opens a paint over the whole view with no device context. Success leaves the bracket open, so
// the same thread must call ReleaseSurface, which does not drop the reference added here for the
// caller. Inside a paint of this thread the result is VW_E_BUSY and a null surface.
STDMETHODIMP CVWDisplay::GetSurface(const void*, IViewerSurface** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CUIRgn all(RECT{0, 0, viewport.cxPixels, viewport.cyPixels});
    const HRESULT hr = BeginPaint(nullptr, all, 2);
    if (hr == S_OK) {
        *out = static_cast<IViewerSurface*>(this);
        AddRef();
    }
    return hr;
}

// Ends the paint of GetSurface, with the update area replaced by what the caller names in user
// coordinates: one box for flag 4, an enumeration for flag 8. Flag 4 wins when both are set. With
// neither flag, or a null area, the update area ends up empty.
STDMETHODIMP CVWDisplay::ReleaseSurface(ULONG flags, const void* area)
{
    CUIRgn presented(RECT{0, 0, 0, 0});
    if ((flags & 4) && area) {
        tagVWBOX2D box;
        vwTransformBox2d(static_cast<const tagVWBOX2D*>(area), &viewport.userToView, &box);
        RECT rect;
        vwBox2dToRECT(&box, &rect);
        presented = CUIRgn(rect);
    } else if ((flags & 8) && area) {
        auto* boxes = static_cast<IEnumVWBOX2D*>(const_cast<void*>(area));
        boxes->Reset();
        tagVWBOX2D box;
        ULONG fetched = 0;
        while (boxes->Next(1, &box, &fetched) == S_OK && fetched == 1) {
            vwTransformBox2d(&box, &viewport.userToView, &box);
            RECT rect;
            vwBox2dToRECT(&box, &rect);
            presented |= CUIRgn(rect);
        }
    }
    // Must precede EndPaint, because CVWDIBDisplay::EndPaint composes and copies by m_rgnUpdate.
    m_rgnUpdate = presented;
    return EndPaint();
}

HRESULT CVWDisplay::Initialize(LONG)
{
    return S_OK;
}

HRESULT CVWDisplay::ReleaseResources()
{
    return S_OK;
}

BOOL CVWDisplay::SupportsFeature(REFGUID feature) const
{
    return feature == VWFEATURE_MOUSEPAN || feature == VWFEATURE_MOUSEZOOM;
}

SIZE CVWDisplay::GetSize() const
{
    return {viewport.cxPixels, viewport.cyPixels};
}

HRESULT CVWDisplay::SetSize(const SIZE& s)
{
    viewport.cxPixels = s.cx;
    viewport.cyPixels = s.cy;
    return S_OK;
}

HRESULT CVWDisplay::OnViewportChanged(const tagVWVIEWPORT*)
{
    return S_OK;
}

HRESULT CVWDisplay::SetWindow(HWND window)
{
    m_hWnd = window;
    return S_OK;
}

HRESULT CVWDisplay::Activate(BOOL)
{
    return S_OK;
}

HRESULT CVWDisplay::FillRegion(CUIRgn*, COLORREF)
{
    // This is S_FALSE, a success code that still tells a caller comparing with S_OK that nothing
    // was filled.
    return 1;
}

STDMETHODIMP CVWDisplay::GetViewport(tagVWVIEWPORT* out)
{
    if (!out)
        return E_POINTER;
    *out = viewport;
    return S_OK;
}

// The boxes are those the last successful BeginPaint collected, in user coordinates.
STDMETHODIMP CVWDisplay::GetRegion(IEnumVWBOX2D** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_pBoxList)
        return E_FAIL;
    return m_pBoxList->Clone(out);
}

STDMETHODIMP_(DWORD) CVWDisplay::GetSurfaceValue()
{
    // These are the flags of the last successful BeginPaint; EndPaint does not reset them.
    return static_cast<DWORD>(m_lRenderFlags);
}

STDMETHODIMP_(int) CVWDisplay::GetSurfaceFlag()
{
    return 0;
}

STDMETHODIMP_(int) CVWDisplay::GetSurfaceType()
{
    return VW_SURFACE_DIB;
}

HRESULT CVWDIBDisplay::CreateInstance(IViewerDisplay** out)
{
    if (!out)
        return E_POINTER;
    *out = new CVWDIBDisplay();
    return S_OK;
}

CVWDIBDisplay::~CVWDIBDisplay()
{
    m_hGLRC.reset();
    if (m_pImage)
        m_pImage->Release();
}

HRESULT CVWDIBDisplay::ReleaseResources()
{
    m_hGLRC.reset();
    return CVWDisplay::ReleaseResources();
}

// Seeds a draw target of the view's size with m_bits, so that OpenGL drawing lands on top of what
// is already painted. It fails without pixel memory, for an empty view, or when no target can be
// created. EndOpenGL carries the result back.
bool CVWDIBDisplay::BeginOpenGL()
{
    const LONG cx = viewport.cxPixels, cy = viewport.cyPixels;
    if (m_bits.empty() || cx <= 0 || cy <= 0)
        return false;
    if (!m_hGLRC &&
        FAILED(oskelgpu::DrawTarget::Create(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), &m_hGLRC)))
        return false;
    // The frame starts as the pixel memory: OpenGL's rows count from the bottom.
    std::vector<DWORD> rows(static_cast<size_t>(cx) * static_cast<size_t>(cy));
    // In a view 3 rows high, memory row 0 goes to buffer row 2. UnpackPixel leaves the top byte 0,
    // so alpha is set to opaque here.
    for (LONG y = 0; y < cy; ++y) {
        const BYTE* from = m_bits.data() + static_cast<size_t>(y) * static_cast<size_t>(m_nRowBytes);
        DWORD* to = rows.data() + static_cast<size_t>(cy - 1 - y) * static_cast<size_t>(cx);
        for (LONG x = 0; x < cx; ++x)
            to[x] = UnpackPixel(from + static_cast<size_t>(x) * static_cast<size_t>(m_nBytesPerPixel), m_nDepth) |
                    0xFF000000;
    }
    glRasterPos2i(0, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDrawPixels(cx, cy, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    return true;
}

// Brings the drawing back into m_bits at the memory's own depth, flipping the rows again and
// dropping alpha. Without a target it does nothing.
void CVWDIBDisplay::EndOpenGL()
{
    if (!m_hGLRC)
        return;
    const LONG cx = viewport.cxPixels, cy = viewport.cyPixels;
    std::vector<unsigned char> drawn(static_cast<size_t>(cx) * static_cast<size_t>(cy) * 4);
    // A SetSize made inside the paint can change the view while the target lives. The target's
    // pixels then no longer fit m_bits and are dropped.
    if (static_cast<LONG>(m_hGLRC->Width()) == cx && static_cast<LONG>(m_hGLRC->Height()) == cy &&
        SUCCEEDED(m_hGLRC->ReadPixels(drawn.data(), static_cast<uint32_t>(drawn.size())))) {
        for (LONG y = 0; y < cy; ++y) {
            const unsigned char* from = drawn.data() + static_cast<size_t>(cy - 1 - y) * static_cast<size_t>(cx) * 4;
            BYTE* to = m_bits.data() + static_cast<size_t>(y) * static_cast<size_t>(m_nRowBytes);
            for (LONG x = 0; x < cx; ++x) {
                const unsigned char* p = from + static_cast<size_t>(x) * 4;
                const COLORREF colour = p[0] | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16);
                PackPixel(colour, m_nDepth, to + static_cast<size_t>(x) * static_cast<size_t>(m_nBytesPerPixel));
            }
        }
    }
    // The frame goes with the mode, and with it the GPU library's context.
    m_hGLRC.reset();
}

void CVWDIBDisplay::SetScreenSize(const SIZE& s)
{
    g_screenSize = s;
}

void CVWDIBDisplay::SetScreenDepth(LONG bitsPerPixel, LONG colorResolution)
{
    g_screenBits = bitsPerPixel;
    g_screenColorRes = colorResolution;
}

BOOL CVWDIBDisplay::IsA(REFGUID kind) const
{
    return kind == VWDISPLAY_DIB;
}

// Reallocates both pixel stores and clears them, so the content must be painted again. Asking for
// the current size keeps the content and the layout, even if the screen depth has been changed
// since.
HRESULT CVWDIBDisplay::SetSize(const SIZE& s)
{
    // Inside a paint of this thread the bracket is already open. The change still goes ahead, but
    // only a bracket opened here is closed here.
    const bool taken = !BeginUpdate(nullptr);
    const SIZE current = GetSize();
    if (s.cx == current.cx && s.cy == current.cy && !m_bits.empty()) {
        if (taken)
            EndUpdate();
        return S_OK;
    }
    // Never larger than the screen, never empty.
    const LONG cx = s.cx > g_screenSize.cx ? g_screenSize.cx : (s.cx <= 0 ? 1 : s.cx);
    const LONG cy = s.cy > g_screenSize.cy ? g_screenSize.cy : (s.cy <= 0 ? 1 : s.cy);
    // A 16-bit screen tells 5-5-5 from 5-6-5 by its colour resolution.
    LONG depth = g_screenBits;
    if (depth == 16)
        depth = g_screenColorRes == 15 ? 15 : 16;
    // Depths not handled here, such as 8, are stored as 32-bit pixels.
    if (depth != 15 && depth != 16 && depth != 24)
        depth = 32;
    m_nDepth = depth;
    m_nBytesPerPixel = (depth + 7) / 8;
    // Rows are whole 32-bit words, as the device-independent bitmaps' are.
    m_nRowBytes = (cx * m_nBytesPerPixel + 3) & ~3;
    if (depth == 15) {
        m_masks[0] = 0x7C00, m_masks[1] = 0x3E0, m_masks[2] = 0x1F;
    } else if (depth == 16) {
        m_masks[0] = 0xF800, m_masks[1] = 0x07E0, m_masks[2] = 0x1F;
    } else {
        m_masks[0] = 0xFF0000, m_masks[1] = 0xFF00, m_masks[2] = 0xFF;
    }
    // A row of 5 pixels at 24 bits needs 15 bytes and takes 16. The window copy has no such
    // padding: one DWORD per pixel, cx per row.
    m_bits.assign(static_cast<size_t>(m_nRowBytes) * static_cast<size_t>(cy), 0);
    m_window.assign(static_cast<size_t>(cx) * static_cast<size_t>(cy), 0);
    const HRESULT hr = CVWDisplay::SetSize({cx, cy});
    if (taken)
        EndUpdate();
    return hr;
}

HRESULT CVWDIBDisplay::BeginPaint(HDC dc, HRGN region, LONG renderFlags)
{
    return CVWDisplay::BeginPaint(dc, region, renderFlags);
}

HRESULT CVWDIBDisplay::EndPaint()
{
    // Leaving the current mode brings pending OpenGL or image drawing into m_bits. Copying first
    // would show the window pixels without it.
    SetRenderMode(0);
    // The bounding box is copied, so pixels between separate update rectangles are refreshed too.
    // The limits are clamped because ReleaseSurface may name an area beyond the view.
    const RECT bounds = m_rgnUpdate.BoundingBox();
    const LONG cx = viewport.cxPixels;
    const LONG cy = viewport.cyPixels;
    const LONG left = std::max<LONG>(bounds.left, 0), right = std::min<LONG>(bounds.right, cx);
    const LONG top = std::max<LONG>(bounds.top, 0), bottom = std::min<LONG>(bounds.bottom, cy);
    for (LONG y = top; y < bottom; ++y) {
        const BYTE* from = m_bits.data() + static_cast<size_t>(y) * static_cast<size_t>(m_nRowBytes);
        DWORD* to = m_window.data() + static_cast<size_t>(y) * static_cast<size_t>(cx);
        for (LONG x = left; x < right; ++x)
            to[x] = UnpackPixel(from + static_cast<size_t>(x) * static_cast<size_t>(m_nBytesPerPixel), m_nDepth);
    }
    return CVWDisplay::EndPaint();
}

// Reads the copy made by EndPaint, so drawing in an open paint does not show yet. Outside the
// view, or before the first SetSize, the result is 0, the same as black.
DWORD CVWDIBDisplay::WindowPixel(LONG x, LONG y) const
{
    if (x < 0 || y < 0 || x >= viewport.cxPixels || y >= viewport.cyPixels || m_window.empty())
        return 0;
    return m_window[static_cast<size_t>(y) * static_cast<size_t>(viewport.cxPixels) + static_cast<size_t>(x)] &
           0xFFFFFF;
}

// Writes the pixel memory only; EndPaint makes the result visible. Right and bottom are exclusive,
// and a rectangle outside the view or with swapped edges fills nothing.
void CVWDIBDisplay::FillRect(const RECT& rect, COLORREF color)
{
    if (m_bits.empty())
        return;
    BYTE pixel[4] = {};
    PackPixel(color, m_nDepth, pixel);
    const LONG cx = viewport.cxPixels;
    const LONG left = std::max<LONG>(rect.left, 0), right = std::min<LONG>(rect.right, cx);
    const LONG top = std::max<LONG>(rect.top, 0), bottom = std::min<LONG>(rect.bottom, viewport.cyPixels);
    for (LONG y = top; y < bottom; ++y) {
        BYTE* row = m_bits.data() + static_cast<size_t>(y) * static_cast<size_t>(m_nRowBytes);
        for (LONG x = left; x < right; ++x)
            std::memcpy(row + static_cast<size_t>(x) * static_cast<size_t>(m_nBytesPerPixel), pixel,
                        static_cast<size_t>(m_nBytesPerPixel));
    }
}

HRESULT CVWDIBDisplay::FillRegion(CUIRgn* region, COLORREF color)
{
    if (!region)
        return E_POINTER;
    for (int i = 0; i < region->GetNumRects(); ++i)
        FillRect(region->GetRect(i), color);
    return S_OK;
}

// Paints the surroundings of m_pImage and then the image itself into m_bits, within the current
// update area for the surroundings. SetRenderMode calls it on leaving mode 5, with m_pImage set.
void CVWDIBDisplay::ComposeImage()
{
    // Set before drawing, because the display passes itself to the blit below. A direct-surface
    // request arriving in mode 5 would make SetRenderMode compose again, without end; in mode 3 it
    // returns at once.
    m_nMode = 3;
    auto windowRect = [this](const tagVWBOX2D& user) {
        tagVWBOX2D box;
        vwTransformBox2d(&user, &viewport.userToView, &box);
        RECT rect;
        vwBox2dToRECT(&box, &rect);
        return CUIRgn(rect);
    };
    tagVWBOX2D imageBox;
    vwImageGetUserBox(m_pImage, &imageBox);
    const CUIRgn frame = windowRect(viewport.frameBox);
    const CUIRgn image = windowRect(imageBox);
    // Along one axis, with an update area of 0 to 100, a frame of 10 to 90 and an image of 30 to
    // 70, outside is 0 to 10 and 90 to 100, and inside is 10 to 30 and 70 to 90. The image's own
    // area is not filled.
    CUIRgn outside = m_rgnUpdate - frame - image;
    if (outside.GetNumRects() > 0)
        FillRegion(&outside, VW_COLOR_OUTSIDE_FRAME);
    CUIRgn inside = (m_rgnUpdate - outside) - image;
    if (inside.GetNumRects() > 0)
        FillRegion(&inside, VW_COLOR_INSIDE_FRAME);
    // Bits 8 and 9 of the channels show one field of the image alone.
    const DWORD field = (viewport.channels & 0x100) ? 1 : (viewport.channels & 0x200) ? 2 : 0;
    tagVWBOX2D shown;
    if (vwIntersectBox2d(&imageBox, &viewport.userBox, &shown)) {
        tagVWPIXELCONVERTER converter{};
        converter.opacity = 255;
        vwOperateImageBoxFieldWithDirectSurface(this, m_pImage, &shown, field, converter, g_pfnvwRowRgba32ToDib);
    }
}

// Switches between plain (0), OpenGL (2), direct memory (3) and image (5) drawing. What the old
// mode still holds goes into m_bits first, so drawers of different kinds stack in call order. Mode
// 2 is entered through BeginRender, which creates the target itself.
void CVWDIBDisplay::SetRenderMode(int mode)
{
    if (mode == m_nMode)
        return;
    if (m_nMode == 2)
        EndOpenGL();
    if (m_nMode == 5 && m_pImage) {
        // An image that no drawer marked as drawn is discarded, leaving the pixel memory as it
        // was.
        if (m_bImageDrawn)
            ComposeImage();
        m_pImage->Release();
        m_pImage = nullptr;
    }
    if (mode == 5 && !m_pImage) {
        if (qbILCreateAndAllocImage(IID_IKQImage, viewport.cxPixels, viewport.cyPixels, MFIF_RGBA_RAW_32, 0,
                                    reinterpret_cast<void**>(&m_pImage)) == S_OK &&
            m_pImage) {
            // The image has the view's pixel size but is placed over the frame box, which
            // ComposeImage reads back as the image's user box.
            m_pImage->SetAspect(viewport.frameBox.size.cx, viewport.frameBox.size.cy);
            m_pImage->SetPosition(viewport.frameBox.pos.x, viewport.frameBox.pos.y);
        }
        m_bImageDrawn = FALSE;
    }
    m_nMode = mode;
}

// Prepares the drawing mode for the kind of request and fills in the record. Each success must be
// matched by an EndRender. The mode stays on afterwards, so successive drawers of one kind share
// the same image or target until another mode or EndPaint ends it.
STDMETHODIMP CVWDIBDisplay::BeginRender(tagVWSURFACEREQUEST* request, DWORD)
{
    if (!request)
        return E_POINTER;
    if (request->kind == VWKIND_KQIMAGESURFACE) {
        // After direct or OpenGL drawing an image request is refused until the mode is back at 0,
        // as EndPaint leaves it.
        if (m_nMode != 5 && m_nMode != 0)
            return E_FAIL;
        SetRenderMode(5);
        ++m_nRenderDepth;
        auto* image = static_cast<tagVWKQIMAGESURFACE*>(request);
        image->size = VW_SIZE_KQIMAGESURFACE;
        image->viewport = viewport;
        image->image = m_pImage;
        // The request carries its own reference, which EndRender takes over.
        if (m_pImage)
            m_pImage->AddRef();
        image->written = 1;
        image->overwritable = 0;
        image->hasContent = m_bImageDrawn ? 0 : 1;
        image->surfaceFlag = m_bImageDrawn;
        return S_OK;
    }
    if (request->kind == VWKIND_DIRECTSURFACE) {
        SetRenderMode(3);
        ++m_nRenderDepth;
        auto* direct = static_cast<tagVWDIRECTSURFACE*>(request);
        direct->size = VW_SIZE_DIRECTSURFACE;
        direct->viewport = viewport;
        direct->bits = m_bits.empty() ? nullptr : m_bits.data();
        direct->scanlineSize = m_nRowBytes;
        direct->bytesPerPixel = m_nBytesPerPixel;
        direct->depth = m_nDepth;
        direct->redMask = m_masks[0];
        direct->greenMask = m_masks[1];
        direct->blueMask = m_masks[2];
        return S_OK;
    }
    if (request->kind == VWKIND_OPENGLSURFACE) {
        auto* gl = static_cast<tagVWOPENGLSURFACE*>(request);
        gl->size = VW_SIZE_OPENGLSURFACE;
        gl->viewport = viewport;
        gl->hglrc = nullptr;
        // Outside a paint nothing would end the drawing, which holds the GPU library's context.
        if (!InterlockedExchangeAdd(&m_lBusy, 0))
            return E_FAIL;
        if (m_nMode != 2) {
            // Pending drawing must be in m_bits before BeginOpenGL copies them into the target.
            // Mode 2 is recorded only once the target exists.
            SetRenderMode(0);
            if (!BeginOpenGL())
                return E_FAIL;
            m_nMode = 2;
        }
        ++m_nRenderDepth;
        // The field carries the address of the draw target, not a handle from the system, and no
        // ownership: it is valid only until the mode changes.
        gl->hglrc = reinterpret_cast<HGLRC>(m_hGLRC.get());
        return S_OK;
    }
    if (request->kind == VWKIND_GDISURFACE) {
        // Pixel memory has no device context here.
        auto* gdi = static_cast<tagVWGDISURFACE*>(request);
        gdi->size = VW_SIZE_GDISURFACE;
        gdi->viewport = viewport;
        gdi->hdc = nullptr;
        return E_FAIL;
    }
    return E_FAIL;
}

STDMETHODIMP CVWDIBDisplay::EndRender(tagVWSURFACEREQUEST* request)
{
    if (!request)
        return E_POINTER;
    // Refuses a call without a matching successful BeginRender.
    if (m_nRenderDepth == 0)
        return E_FAIL;
    --m_nRenderDepth;
    if (m_nMode == 5 && request->kind == VWKIND_KQIMAGESURFACE) {
        auto* image = static_cast<tagVWKQIMAGESURFACE*>(request);
        // The display and the request each hold a reference. Keeping the request's and releasing
        // the previous one leaves exactly one, whether the drawer kept the image or put in
        // another.
        IKQImage* previous = m_pImage;
        m_pImage = image->image; // the drawer's reference passes to the display
        image->image = nullptr;
        m_bImageDrawn = image->surfaceFlag;
        if (previous)
            previous->Release();
    }
    return S_OK;
}

HRESULT CVWDummyDisplay::CreateInstance(IViewerDisplay** out)
{
    if (!out)
        return E_POINTER;
    *out = new CVWDummyDisplay();
    return S_OK;
}

BOOL CVWDummyDisplay::IsA(REFGUID kind) const
{
    return kind == VWDISPLAY_DUMMY;
}

// Refuses every kind of request, so drawers get no surface from this display.
STDMETHODIMP CVWDummyDisplay::BeginRender(tagVWSURFACEREQUEST*, DWORD)
{
    return E_FAIL;
}

STDMETHODIMP CVWDummyDisplay::EndRender(tagVWSURFACEREQUEST*)
{
    return S_OK;
}
