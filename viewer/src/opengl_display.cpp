// The OpenGL double-buffered display: paints drawn with OpenGL into the GPU
// library's offscreen frame, swapped into the window's pixels.

#include <glaver/display.h>

#include <oskel/oskel.h>
#include <oskelgpu/oskelgpu.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

namespace {

// What the paint bracket saves and restores of the drawers' OpenGL state.
constexpr GLbitfield kPaintAttributes = GL_CURRENT_BIT | GL_LINE_BIT | GL_POLYGON_BIT | GL_PIXEL_MODE_BIT |
                                        GL_VIEWPORT_BIT | GL_TRANSFORM_BIT | GL_COLOR_BUFFER_BIT | GL_HINT_BIT;
// glPushAttrib covers the matrix mode through GL_TRANSFORM_BIT but not the matrices themselves, so
// BeginPaint saves those separately.
static_assert(kPaintAttributes == 0xD82D);

} // namespace

HRESULT CVWOpenGLDBDisplay::CreateInstance(IViewerDisplay** out)
{
    if (!out)
        return E_POINTER;
    *out = new CVWOpenGLDBDisplay();
    return S_OK;
}

CVWOpenGLDBDisplay::~CVWOpenGLDBDisplay() = default;

BOOL CVWOpenGLDBDisplay::IsA(REFGUID kind) const
{
    return kind == VWDISPLAY_OPENGLDB;
}

HRESULT CVWOpenGLDBDisplay::SetSize(const SIZE& s)
{
    // A width or height of zero or less counts as one pixel, so {0, 300} becomes 1 x 300.
    const LONG cx = s.cx <= 0 ? 1 : s.cx, cy = s.cy <= 0 ? 1 : s.cy;
    // EndUpdate is owed only if BeginUpdate returned zero. The old viewport is compared before the
    // base class gets the new size: an unchanged size keeps the window's pixels, a changed one
    // starts again as zeros.
    const bool taken = !BeginUpdate(nullptr);
    if (cx != viewport.cxPixels || cy != viewport.cyPixels || m_window.empty())
        m_window.assign(static_cast<size_t>(cx) * static_cast<size_t>(cy), 0);
    const HRESULT hr = CVWDisplay::SetSize({cx, cy});
    if (taken)
        EndUpdate();
    return hr;
}

DWORD CVWOpenGLDBDisplay::WindowPixel(LONG x, LONG y) const
{
    // Rows run from the top without padding: at 640 pixels wide, (5, 2) is entry 2 * 640 + 5 =
    // 1285. A point outside the window gives 0, the same as a black pixel.
    if (x < 0 || y < 0 || x >= viewport.cxPixels || y >= viewport.cyPixels || m_window.empty())
        return 0;
    return m_window[static_cast<size_t>(y) * static_cast<size_t>(viewport.cxPixels) + static_cast<size_t>(x)] &
           0xFFFFFF;
}

STDMETHODIMP CVWOpenGLDBDisplay::GetSurface(const void* param, IViewerSurface** out)
{
    const HRESULT hr = CVWDisplay::GetSurface(param, out);
    if (hr != S_OK)
        return hr;
    const auto* record = static_cast<const tagVWSURFACEPARAM*>(param);
    // The value is stored only once the base class has answered exactly S_OK. A null record, or
    // one of another kind, counts as 0, and EndPaint then swaps.
    m_ulSurfaceParam = record && record->kind == VWKIND_SURFACEPARAM ? record->value : 0;
    return hr;
}

STDMETHODIMP CVWOpenGLDBDisplay::ReleaseSurface(ULONG flags, const void* area)
{
    const HRESULT hr = CVWDisplay::ReleaseSurface(flags, area);
    // Cleared after the base call, so that anything the call does still sees the value, while the
    // next surface does not inherit it.
    m_ulSurfaceParam = 0;
    return hr;
}

bool CVWOpenGLDBDisplay::GetContext()
{
    // The frame is made on first need and kept until EndPaint or ReleaseResources, so several
    // BeginRender calls in one paint draw into the same frame.
    if (m_hGLRC)
        return true;
    const LONG cx = viewport.cxPixels, cy = viewport.cyPixels;
    if (cx <= 0 || cy <= 0 ||
        FAILED(oskelgpu::DrawTarget::Create(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), &m_hGLRC)))
        return false;
    // The frame starts as the window was left, so that what this paint does
    // not draw shows as before once swapped.
    if (m_window.size() == static_cast<size_t>(cx) * static_cast<size_t>(cy)) {
        std::vector<DWORD> rows(m_window.size());
        // glDrawPixels fills from the bottom row upwards, so the rows are turned over first: of
        // three rows, window row 0 goes to place 2.
        for (LONG y = 0; y < cy; ++y)
            std::copy_n(m_window.begin() + static_cast<std::ptrdiff_t>(y) * cx, cx,
                        rows.begin() + static_cast<std::ptrdiff_t>(cy - 1 - y) * cx);
        // This takes window coordinates directly, so the copy starts at the lower left corner
        // whatever the matrices are.
        glWindowPos2i(0, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glDrawPixels(cx, cy, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    }
    return true;
}

HRESULT CVWOpenGLDBDisplay::BeginPaint(HDC dc, HRGN region, LONG renderFlags)
{
    const HRESULT hr = CVWDisplay::BeginPaint(dc, region, renderFlags);
    if (hr != S_OK)
        return hr;
    // Without OpenGL the paint goes on; its render requests fail.
    if (!GetContext())
        return S_OK;
    // Saved before the viewport and the matrix mode change, since glPopAttrib is what brings both
    // back.
    glPushAttrib(kPaintAttributes);
    glViewport(0, 0, viewport.cxPixels, viewport.cyPixels);
    if (m_nMaxProjStack == 0)
        glGetIntegerv(GL_MAX_PROJECTION_STACK_DEPTH, reinterpret_cast<GLint*>(&m_nMaxProjStack));
    glMatrixMode(GL_PROJECTION);
    // A deep enough stack takes the projection by a push; otherwise it is copied aside. The depth
    // is queried once and kept, so EndPaint takes the same branch.
    if (m_nMaxProjStack > 3)
        glPushMatrix();
    else
        glGetFloatv(GL_PROJECTION_MATRIX, m_afSavedProjection);
    glLoadIdentity();
    // Pixel coordinates with the origin at the top left: in a window 480 high, y = 0 is the top
    // edge and y = 480 the bottom.
    glOrtho(0, viewport.cxPixels, viewport.cyPixels, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Tells EndPaint that there is something to pop; the return without a context leaves the
    // counter alone.
    InterlockedIncrement(&m_lPushed);
    return S_OK;
}

void CVWOpenGLDBDisplay::SwapBuffers()
{
    const LONG cx = viewport.cxPixels, cy = viewport.cyPixels;
    if (!m_hGLRC || m_window.size() != static_cast<size_t>(cx) * static_cast<size_t>(cy))
        return;
    // Read into a buffer of its own, so that a failed read leaves the window's pixels as they
    // were.
    std::vector<unsigned char> drawn(m_window.size() * 4);
    if (FAILED(m_hGLRC->ReadPixels(drawn.data(), static_cast<uint32_t>(drawn.size()))))
        return;
    // The frame's rows come from the bottom; the window's from the top.
    for (LONG y = 0; y < cy; ++y)
        qbILRowRgba32ToDib32(drawn.data() + static_cast<size_t>(cy - 1 - y) * static_cast<size_t>(cx) * 4,
                             m_window.data() + static_cast<size_t>(y) * static_cast<size_t>(cx), cx);
}

HRESULT CVWOpenGLDBDisplay::EndPaint()
{
    // Adding 0 reads the counter atomically. The matrices go back before glPopAttrib, which
    // restores the matrix mode from before the paint.
    if (m_hGLRC && InterlockedExchangeAdd(&m_lPushed, 0) != 0) {
        InterlockedDecrement(&m_lPushed);
        glMatrixMode(GL_PROJECTION);
        if (m_nMaxProjStack > 3)
            glPopMatrix();
        else
            glLoadMatrixf(m_afSavedProjection);
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
    }
    // A surface parameter with 2 set holds the swap back: the drawing goes with the context, and
    // the next frame starts from the unchanged window. The swap reads from the context, so it must
    // come before the reset.
    if (!(m_ulSurfaceParam & 2))
        SwapBuffers();
    // No context stays current after the paint.
    m_hGLRC.reset();
    // Drops BeginRender calls left open, so a late EndRender gets E_FAIL.
    m_nRenderDepth = 0;
    return CVWDisplay::EndPaint();
}

HRESULT CVWOpenGLDBDisplay::ReleaseResources()
{
    m_hGLRC.reset();
    return CVWDisplay::ReleaseResources();
}

STDMETHODIMP CVWOpenGLDBDisplay::BeginRender(tagVWSURFACEREQUEST* request, DWORD)
{
    if (!request)
        return E_POINTER;
    // The kind is checked before the downcast below. GetContext comes last, so that a request
    // refused for its kind or for a zero m_lBusy creates no frame.
    if (request->kind != VWKIND_OPENGLSURFACE || !InterlockedExchangeAdd(&m_lBusy, 0) || !GetContext())
        return E_FAIL;
    auto* gl = static_cast<tagVWOPENGLSURFACE*>(request);
    gl->size = VW_SIZE_OPENGLSURFACE;
    gl->viewport = viewport;
    // A borrowed pointer: EndPaint resets m_hGLRC, so it must not be used after the paint.
    gl->hglrc = reinterpret_cast<HGLRC>(m_hGLRC.get());
    ++m_nRenderDepth;
    return S_OK;
}

STDMETHODIMP CVWOpenGLDBDisplay::EndRender(tagVWSURFACEREQUEST* request)
{
    if (!request)
        return E_POINTER;
    if (m_nRenderDepth == 0)
        return E_FAIL;
    --m_nRenderDepth;
    return S_OK;
}

HRESULT CVWOpenGLDBDisplay::FillRegion(CUIRgn* region, COLORREF color)
{
    if (!region)
        return E_POINTER;
    if (region->GetNumRects() == 0)
        return S_OK;
    tagVWOPENGLSURFACE request{};
    request.size = VW_SIZE_OPENGLSURFACE;
    request.kind = VWKIND_OPENGLSURFACE;
    const HRESULT hr = BeginRender(&request, 0);
    if (FAILED(hr))
        return hr;
    glViewport(0, 0, viewport.cxPixels, viewport.cyPixels);
    // COLORREF holds red in the low byte: 0x00FF8000 gives red 0, green 128 / 255 (about 0.5) and
    // blue 1.
    glClearColor(static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                 static_cast<float>((color >> 16) & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return EndRender(&request);
}
