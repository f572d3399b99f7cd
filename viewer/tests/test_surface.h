// A surface of the tests' own: it shows a user box on a pixel grid and opens
// the brackets it is told to (direct pixel memory of a depth, an image, a
// device context, an OpenGL handle), counting begins and ends.
#pragma once

#include <glaver/surface.h>

#include <oskel/oskel.h>
#include <platform/com.h>

#include <cstring>
#include <vector>

// Refuses each kind of bracket until the matching Give call has been made. Reference counting
// never deletes it, so it can live on the stack or in a unique_ptr.
class TestSurface : public IViewerSurface {
public:
    TestSurface(LONG cx, LONG cy, const tagVWBOX2D& userBox, int type = VW_SURFACE_DIB) : m_type(type)
    {
        m_viewport.size = VW_SIZE_VIEWPORT;
        m_viewport.kind = VWKIND_VIEWPORT;
        m_viewport.cxPixels = cx;
        m_viewport.cyPixels = cy;
        m_viewport.userBox = userBox;
        m_viewport.channels = VW_CHANNEL_RED | VW_CHANNEL_GREEN | VW_CHANNEL_BLUE;
        // User to view: x scaled from the user box's left, y likewise (no flip, as the direct road reads it).
        vwLoadIdentityMatrix(&m_viewport.userToView);
        // Pixels per user unit: 640 pixels over 320 units give 2. With the box's left at 10, m[12]
        // is -20, so user x = 10 lands on pixel 0.
        m_viewport.userToView.m[0] = cx / userBox.size.cx;
        m_viewport.userToView.m[5] = cy / userBox.size.cy;
        m_viewport.userToView.m[12] = -userBox.pos.x * m_viewport.userToView.m[0];
        m_viewport.userToView.m[13] = -userBox.pos.y * m_viewport.userToView.m[5];
        // The region starts as the whole user box; a test may replace it to have less redrawn.
        m_region.push_back(userBox);
    }
    virtual ~TestSurface() = default;

    // Direct pixel memory of a depth, rows padded to 4 bytes, filled with `fill`.
    void GiveDirect(LONG depth, BYTE fill = 0)
    {
        m_depth = depth;
        // Rounds up to whole bytes: a depth of 15 takes 2.
        m_bytesPerPixel = (depth + 7) / 8;
        // Rounds the row up to a multiple of 4: 5 pixels of 3 bytes make 15, stored as 16.
        m_scanline = (m_viewport.cxPixels * m_bytesPerPixel + 3) / 4 * 4;
        // This may reallocate the memory, so a bits pointer from an earlier BeginRender does not
        // stay valid across a second GiveDirect.
        m_bits.assign(static_cast<size_t>(m_scanline) * m_viewport.cyPixels, fill);
    }
    void GiveImage(IKQImage* image, LONG overwritable = 0, LONG hasContent = 0)
    {
        m_image = platform::ComPtr<IKQImage>(image);
        m_overwritable = overwritable;
        m_hasContent = hasContent;
    }
    void GiveContext(HDC dc) { m_hdc = dc; }
    void GiveOpenGL(HGLRC rc) { m_hglrc = rc; }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IViewerSurface) {
            *out = static_cast<IViewerSurface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetViewport(tagVWVIEWPORT* out) override
    {
        if (!out)
            return E_POINTER;
        *out = m_viewport;
        return S_OK;
    }
    STDMETHODIMP GetRegion(IEnumVWBOX2D** out) override
    {
        // Each call builds a new list from m_region, and the caller owns it.
        HRESULT hr = VWCreateEnumVWBOX2D(CLSID_CListVWBOX2D, out);
        for (const tagVWBOX2D& b : m_region)
            (*out)->AddBox(&b);
        return hr;
    }
    STDMETHODIMP BeginRender(tagVWSURFACEREQUEST* request, DWORD) override
    {
        // Counted up front and taken back on refusal, so m_begins holds opened brackets only and
        // should match m_ends once they are closed.
        ++m_begins;
        // The request's kind decides which record it is cast to, so the caller must set kind to
        // match the structure it really passes.
        if (request->kind == VWKIND_DIRECTSURFACE && m_depth) {
            auto* d = static_cast<tagVWDIRECTSURFACE*>(request);
            d->viewport = m_viewport;
            // Points into the surface's own memory, so what a renderer writes can be read back
            // later from m_bits.
            d->bits = m_bits.data();
            d->scanlineSize = m_scanline;
            d->bytesPerPixel = m_bytesPerPixel;
            d->depth = m_depth;
            return S_OK;
        }
        if (request->kind == VWKIND_KQIMAGESURFACE && m_image) {
            auto* k = static_cast<tagVWKQIMAGESURFACE*>(request);
            k->viewport = m_viewport;
            k->image = m_image.get();
            // This reference belongs to the request, and EndRender releases it.
            k->image->AddRef();
            k->overwritable = m_overwritable;
            k->hasContent = m_hasContent;
            return S_OK;
        }
        // With m_gdiAnswersWithoutContext set the call succeeds with a null hdc, which lets a test
        // see how a caller treats such an answer.
        if (request->kind == VWKIND_GDISURFACE && (m_hdc || m_gdiAnswersWithoutContext)) {
            auto* g = static_cast<tagVWGDISURFACE*>(request);
            g->viewport = m_viewport;
            g->hdc = m_hdc;
            return S_OK;
        }
        if (request->kind == VWKIND_OPENGLSURFACE && m_hglrc) {
            auto* g = static_cast<tagVWOPENGLSURFACE*>(request);
            g->viewport = m_viewport;
            g->hglrc = m_hglrc;
            return S_OK;
        }
        --m_begins;
        ++m_refused;
        return E_FAIL;
    }
    STDMETHODIMP EndRender(tagVWSURFACEREQUEST* request) override
    {
        ++m_ends;
        if (request->kind == VWKIND_KQIMAGESURFACE) {
            auto* k = static_cast<tagVWKQIMAGESURFACE*>(request);
            // The image is read back from the request, since the renderer may have put another one
            // there. m_image takes it before the request's reference is dropped.
            m_image = platform::ComPtr<IKQImage>(k->image);
            if (k->image)
                k->image->Release();
            // Kept for the tests, which learn from it whether the renderer reported having written
            // to the image.
            m_written = k->written;
        }
        return S_OK;
    }
    STDMETHODIMP_(DWORD) GetSurfaceValue() override { return 0; }
    STDMETHODIMP_(int) GetSurfaceFlag() override { return m_type == VW_SURFACE_VIDEO ? 1 : 0; }
    STDMETHODIMP_(int) GetSurfaceType() override { return m_type; }

    tagVWVIEWPORT m_viewport{};
    std::vector<tagVWBOX2D> m_region;
    std::vector<BYTE> m_bits;
    LONG m_depth = 0, m_bytesPerPixel = 0, m_scanline = 0;
    platform::ComPtr<IKQImage> m_image;
    LONG m_overwritable = 0, m_hasContent = 0, m_written = 0;
    HDC m_hdc = nullptr;
    HGLRC m_hglrc = nullptr;
    bool m_gdiAnswersWithoutContext = false;
    int m_type;
    ULONG m_refs = 1;
    int m_begins = 0, m_ends = 0, m_refused = 0;
};
