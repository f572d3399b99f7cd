/*
 * Wraps the ways of drawing on a viewer surface in plain functions, with a helper class that picks
 * between GDI and OpenGL. A begin function stamps the request with its size and kind and passes it
 * to the surface; the same request must later go to the matching end function. The rest reads the
 * viewport or computes pixel addresses. Apart from the KQImage pair, the functions use their
 * pointers unchecked.
 */
#include <glaver/surface.h>

#include <oskel/oskel.h>

#include <cstring>

namespace {

// The kind tells the surface which sort of access is wanted, so one structure can serve two kinds,
// as with OpenGL and its overlay. Both fields must be set before the call.
template <class Request> HRESULT Begin(IViewerSurface* surface, Request* request, DWORD size, const GUID& kind)
{
    request->size = size;
    request->kind = kind;
    return surface->BeginRender(request, 0);
}

} // namespace

extern "C" {

HRESULT vwSurfaceBeginRenderGDI(IViewerSurface* surface, tagVWGDISURFACE* request)
{
    return Begin(surface, request, VW_SIZE_GDISURFACE, VWKIND_GDISURFACE);
}

void vwSurfaceEndRenderGDI(IViewerSurface* surface, tagVWGDISURFACE* request)
{
    surface->EndRender(request);
}

HRESULT vwSurfaceBeginRenderOpenGL(IViewerSurface* surface, tagVWOPENGLSURFACE* request)
{
    return Begin(surface, request, VW_SIZE_OPENGLSURFACE, VWKIND_OPENGLSURFACE);
}

void vwSurfaceEndRenderOpenGL(IViewerSurface* surface, tagVWOPENGLSURFACE* request)
{
    surface->EndRender(request);
}

HRESULT vwSurfaceBeginRenderOpenGLOverlay(IViewerSurface* surface, tagVWOPENGLSURFACE* request)
{
    return Begin(surface, request, VW_SIZE_OPENGLSURFACE, VWKIND_OPENGLOVERLAY);
}

void vwSurfaceEndRenderOpenGLOverlay(IViewerSurface* surface, tagVWOPENGLSURFACE* request)
{
    surface->EndRender(request);
}

HRESULT vwSurfaceBeginRenderDirect(IViewerSurface* surface, tagVWDIRECTSURFACE* request)
{
    return Begin(surface, request, VW_SIZE_DIRECTSURFACE, VWKIND_DIRECTSURFACE);
}

void vwSurfaceEndRenderDirect(IViewerSurface* surface, tagVWDIRECTSURFACE* request)
{
    surface->EndRender(request);
}

HRESULT vwSurfaceBeginRenderKQImage(IViewerSurface* surface, tagVWKQIMAGESURFACE* request)
{
    if (!surface || !request)
        return E_POINTER;
    return Begin(surface, request, VW_SIZE_KQIMAGESURFACE, VWKIND_KQIMAGESURFACE);
}

void vwSurfaceEndRenderKQImage(IViewerSurface* surface, tagVWKQIMAGESURFACE* request)
{
    if (surface && request)
        surface->EndRender(request);
}

void vwSurfaceGetViewport(IViewerSurface* surface, tagVWVIEWPORT* out)
{
    out->size = VW_SIZE_VIEWPORT;
    out->kind = VWKIND_VIEWPORT;
    surface->GetViewport(out);
}

void vwSurfaceGetUserBox(IViewerSurface* surface, tagVWBOX2D* out)
{
    tagVWVIEWPORT viewport{};
    // GetViewport's result is dropped on the way, so the caller's box is put in first: if the
    // surface writes nothing, the caller gets its own values back.
    viewport.userBox = *out;
    vwSurfaceGetViewport(surface, &viewport);
    *out = viewport.userBox;
}

void vwSurfaceGetDPU(IViewerSurface* surface, tagVWSIZE2D* out)
{
    tagVWVIEWPORT viewport{};
    vwSurfaceGetViewport(surface, &viewport);
    const double width = viewport.userBox.size.cx, height = viewport.userBox.size.cy;
    // Pixels per user unit: 800 pixels across 8 units give 100. A width or height of zero would
    // divide by zero, so the pixel count itself is returned, as if the extent were 1.
    out->cx = width == 0.0 ? viewport.cxPixels : viewport.cxPixels / width;
    out->cy = height == 0.0 ? viewport.cyPixels : viewport.cyPixels / height;
}

HRESULT vwSurfaceGetRegion(IViewerSurface* surface, IEnumVWBOX2D** out)
{
    return surface->GetRegion(out);
}

LONG vwDirectGetScanlineSize(const tagVWDIRECTSURFACE* request)
{
    return request->scanlineSize;
}

DWORD vwDirectGetPixelOffset(const tagVWDIRECTSURFACE* request, const POINT* p)
{
    // With 2400 bytes per line and 3 per pixel, the point (10, 2) gives 4800 + 30 = 4830. The
    // point is not checked against the surface.
    return static_cast<DWORD>(request->scanlineSize) * static_cast<DWORD>(p->y) +
           static_cast<DWORD>(request->bytesPerPixel) * static_cast<DWORD>(p->x);
}

BYTE* vwDirectGetPixelPointer(const tagVWDIRECTSURFACE* request, const POINT* p)
{
    return request->bits + vwDirectGetPixelOffset(request, p);
}

LONG vwImageGetScanlineSize(IKQImage* image)
{
    LONG width = 0, height = 0, bytes = 0;
    image->GetSize(&width, &height);
    image->GetPixelSize(&bytes);
    // Rows are taken to follow each other without padding: 101 pixels of 3 bytes make 303. The
    // offset function below relies on the same layout.
    return width * bytes;
}

DWORD vwImageGetPixelOffset(IKQImage* image, const POINT* p)
{
    LONG width = 0, height = 0, bytes = 0;
    image->GetSize(&width, &height);
    image->GetPixelSize(&bytes);
    return (static_cast<DWORD>(p->y) * static_cast<DWORD>(width) + static_cast<DWORD>(p->x)) *
           static_cast<DWORD>(bytes);
}

BYTE* vwImageGetPixelPointer(IKQImage* image, const POINT* p)
{
    // The point must lie inside the image, as neither it nor the result of GetPixels is checked.
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    return static_cast<BYTE*>(pixels) + vwImageGetPixelOffset(image, p);
}

} // extern "C"

SIZE vwDirectGetSize(const tagVWDIRECTSURFACE* request)
{
    return SIZE{request->viewport.cxPixels, request->viewport.cyPixels};
}

tagVWVIEWPORT CVWSurfaceRenderHelper::m_sNullViewport{};

CVWSurfaceRenderHelper::CVWSurfaceRenderHelper(bool preferGDI) : m_gdi{}, m_opengl{}, m_preferGDI(preferGDI)
{
}

// Refuses while a handle is still set. Nothing in this class clears the handles after EndRender,
// so a new bracket is best given a new helper.
bool CVWSurfaceRenderHelper::BeginRender(IViewerSurface* surface)
{
    if (m_gdi.hdc || m_opengl.hglrc)
        return false;
    // The handles the surface wrote decide, not its answers: a GDI bracket
    // without a device context counts as refused.
    if (m_preferGDI) {
        // The second kind is tried only when the first call fails, not when it succeeds without a
        // handle.
        if (FAILED(vwSurfaceBeginRenderGDI(surface, &m_gdi)))
            vwSurfaceBeginRenderOpenGL(surface, &m_opengl);
    } else if (FAILED(vwSurfaceBeginRenderOpenGL(surface, &m_opengl))) {
        vwSurfaceBeginRenderGDI(surface, &m_gdi);
    }
    if (m_gdi.hdc) {
        // Only one handle may remain: EndRender looks at the GDI one first and Viewport at the
        // OpenGL one, so with both set they would disagree.
        m_opengl.hglrc = nullptr;
        return true;
    }
    if (m_opengl.hglrc) {
        m_gdi.hdc = nullptr;
        return true;
    }
    return false;
}

void CVWSurfaceRenderHelper::EndRender(IViewerSurface* surface)
{
    if (m_gdi.hdc)
        vwSurfaceEndRenderGDI(surface, &m_gdi);
    else if (m_opengl.hglrc)
        vwSurfaceEndRenderOpenGL(surface, &m_opengl);
}

// Returns a reference into this helper, or to an empty viewport shared by all helpers when no
// bracket is open. Copy it if it must outlive the helper.
const tagVWVIEWPORT& CVWSurfaceRenderHelper::Viewport() const
{
    if (m_opengl.hglrc)
        return m_opengl.viewport;
    if (m_gdi.hdc)
        return m_gdi.viewport;
    m_sNullViewport.size = VW_SIZE_VIEWPORT;
    m_sNullViewport.kind = VWKIND_VIEWPORT;
    return m_sNullViewport;
}
