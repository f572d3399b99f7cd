// Viewer displays: the object that owns a paint of the viewer window. It
// keeps the viewport, the update region of the paint in progress and its
// boxes in user units, and is itself the surface layers render on.
#pragma once

#include <glaver/box_list.h>
#include <glaver/surface.h>

#include <pendra/ui_region.h>

#include <platform/com.h>
#include <platform/sync.h>

#include <memory>
#include <vector>

struct IKQImage;

namespace oskelgpu {
class DrawTarget;
}

DEFINE_GUID(VWDISPLAY_DIB, 0x6A4C6310, 0xBCB0, 0x11CF, 0xBA, 0x3B, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWDISPLAY_OPENGLDB, 0x9B2A2D20, 0xE7E3, 0x11CF, 0xBA, 0x44, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWDISPLAY_VIDEO, 0xAED3A1FA, 0x59FA, 0x11D1, 0xA5, 0xA2, 0x08, 0x00, 0x36, 0x2A, 0xBC, 0x03);
DEFINE_GUID(VWDISPLAY_DUMMY, 0xABB3AB5A, 0x8435, 0x11D0, 0xBB, 0x93, 0x00, 0xA0, 0xC9, 0x19, 0x93, 0x84);
DEFINE_GUID(VWKIND_SURFACE, 0x30A6A6D0, 0xBC9A, 0x11CF, 0xBA, 0x3B, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWFEATURE_MOUSEPAN, 0xB3E69ABE, 0x69E8, 0x11D1, 0xA5, 0xBB, 0x08, 0x00, 0x36, 0x2A, 0xBC, 0x03);
DEFINE_GUID(VWFEATURE_MOUSEZOOM, 0xB3E69ABF, 0x69E8, 0x11D1, 0xA5, 0xBB, 0x08, 0x00, 0x36, 0x2A, 0xBC, 0x03);

// A paint asked for while the display is painting on the same thread.
constexpr HRESULT VW_E_BUSY = static_cast<HRESULT>(0x800700AA);

// Colours of the parts of a composed image paint outside the frame and
// inside the frame but outside the image (0x00BBGGRR).
constexpr COLORREF VW_COLOR_OUTSIDE_FRAME = 0x474747;
constexpr COLORREF VW_COLOR_INSIDE_FRAME = 0x101010;

struct tagVWSURFACE {
    DWORD size;
    GUID kind;
    DWORD reserved;
    tagVWVIEWPORT viewport;
};
static_assert(sizeof(tagVWSURFACE) == 400);

struct IViewerDisplay : IUnknown {
    STDMETHOD(GetSurface)(const void* param, IViewerSurface** surface) PURE;
    STDMETHOD(ReleaseSurface)(ULONG flags, const void* area) PURE;
};

class CVWDisplay : public IViewerDisplay, public IViewerSurface, protected tagVWSURFACE {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(GetSurface)(const void* param, IViewerSurface** surface) override;
    STDMETHOD(ReleaseSurface)(ULONG flags, const void* area) override;

    virtual ~CVWDisplay();
    // The paint of `region` (window pixels); the device context is kept for
    // the paint's drawers and may be null.
    virtual HRESULT BeginPaint(HDC dc, HRGN region, LONG renderFlags);
    virtual HRESULT EndPaint();
    virtual HRESULT Initialize(LONG value);
    virtual HRESULT ReleaseResources();
    virtual BOOL IsA(REFGUID kind) const = 0;
    virtual BOOL SupportsFeature(REFGUID feature) const;
    virtual SIZE GetSize() const;
    virtual HRESULT SetSize(const SIZE& size);
    virtual HRESULT OnViewportChanged(const tagVWVIEWPORT* viewport);
    virtual HRESULT SetWindow(HWND window);
    virtual HRESULT Activate(BOOL active);
    virtual HRESULT FillRegion(CUIRgn* region, COLORREF color);

    // IViewerSurface
    STDMETHOD(GetViewport)(tagVWVIEWPORT* out) override;
    STDMETHOD(GetRegion)(IEnumVWBOX2D** out) override;
    STDMETHOD_(DWORD, GetSurfaceValue)() override;
    STDMETHOD_(int, GetSurfaceFlag)() override;
    STDMETHOD_(int, GetSurfaceType)() override;

    // The viewer writes its view state here before each paint.
    tagVWVIEWPORT& Viewport() { return viewport; }
    void SetImageFormat(const GUID& format) { viewport.imageFormat = format; }
    GUID GetImageFormat() const { return viewport.imageFormat; }
    // Invalidations that arrived while a paint was in progress; the window
    // repaints them once the paint ends.
    CUIRgn TakeDeferredRegion();
    // The window's pixels as the last paint left them (0x00RRGGBB, rows of
    // GetSize().cx, top row first); null for a display that keeps none.
    virtual const DWORD* WindowBits() const { return nullptr; }

protected:
    CVWDisplay();
    bool BeginUpdate(HRGN region);
    void EndUpdate();

    CListVWBOX2D* m_pBoxList = nullptr;
    HWND m_hWnd = nullptr;
    HDC m_hDC = nullptr;
    CRITICAL_SECTION m_csUpdate;
    CUIRgn m_rgnUpdate;
    CUIRgn m_rgnPending;
    CUIRgn m_rgnDeferred;
    LONG m_lRenderFlags = 0;
    volatile LONG m_lRefCount = 1;
    volatile LONG m_lBusy = 0;
};

// Composes every paint in pixel memory of the screen's depth (15, 16, 24 or
// 32 bits, top row first) and copies the updated part to the window's pixels
// at the end of the paint. Drawers get direct pixel access, an image, or
// OpenGL: its requests draw in the GPU library's offscreen frame, which starts
// as the pixel memory and is read back into it when OpenGL drawing ends.
// There is no device context to draw on.
class CVWDIBDisplay : public CVWDisplay {
public:
    static HRESULT CreateInstance(IViewerDisplay** out);
    ~CVWDIBDisplay() override;
    HRESULT ReleaseResources() override;

    HRESULT BeginPaint(HDC dc, HRGN region, LONG renderFlags) override;
    HRESULT EndPaint() override;
    BOOL IsA(REFGUID kind) const override;
    HRESULT SetSize(const SIZE& size) override;
    HRESULT FillRegion(CUIRgn* region, COLORREF color) override;

    STDMETHOD(BeginRender)(tagVWSURFACEREQUEST* request, DWORD flags) override;
    STDMETHOD(EndRender)(tagVWSURFACEREQUEST* request) override;

    // The window's pixels as the last paint left them (0x00RRGGBB).
    DWORD WindowPixel(LONG x, LONG y) const;
    // Those pixels, rows of GetSize().cx, top row first; null before a size is set.
    const DWORD* WindowBits() const override { return m_window.empty() ? nullptr : m_window.data(); }
    // The largest bitmap a display makes.
    static void SetScreenSize(const SIZE& size);
    // The screen's bits per pixel and, for 16, its colour resolution: they
    // choose the depth of the pixel memory at the next resize.
    static void SetScreenDepth(LONG bitsPerPixel, LONG colorResolution);
    LONG Depth() const { return m_nDepth; }

protected:
    CVWDIBDisplay() = default;
    void SetRenderMode(int mode);
    void FillRect(const RECT& rect, COLORREF color);
    void ComposeImage();
    bool BeginOpenGL();
    void EndOpenGL();

    IKQImage* m_pImage = nullptr;
    // While OpenGL draws: the frame that stands for the pixel memory.
    std::unique_ptr<oskelgpu::DrawTarget> m_hGLRC;
    std::vector<BYTE> m_bits;
    std::vector<DWORD> m_window;
    LONG m_nDepth = 24;
    LONG m_nRowBytes = 0;
    LONG m_nBytesPerPixel = 4;
    DWORD m_masks[3] = {0xFF0000, 0xFF00, 0xFF};
    BOOL m_bImageDrawn = FALSE;
    int m_nMode = 0;
    int m_nRenderDepth = 0;
};

// Drawers render with OpenGL into the frame of the GPU library's offscreen
// context, which stands for the window's back buffer during a paint; the
// swap at the end of the paint reads it back into the window's pixels.
class CVWOpenGLDBDisplay : public CVWDisplay {
public:
    static HRESULT CreateInstance(IViewerDisplay** out);
    ~CVWOpenGLDBDisplay() override;

    STDMETHOD(GetSurface)(const void* param, IViewerSurface** surface) override;
    STDMETHOD(ReleaseSurface)(ULONG flags, const void* area) override;
    HRESULT BeginPaint(HDC dc, HRGN region, LONG renderFlags) override;
    HRESULT EndPaint() override;
    HRESULT ReleaseResources() override;
    BOOL IsA(REFGUID kind) const override;
    HRESULT SetSize(const SIZE& size) override;
    HRESULT FillRegion(CUIRgn* region, COLORREF color) override;
    STDMETHOD(BeginRender)(tagVWSURFACEREQUEST* request, DWORD flags) override;
    STDMETHOD(EndRender)(tagVWSURFACEREQUEST* request) override;
    STDMETHOD_(int, GetSurfaceType)() override { return VW_SURFACE_OPENGL; }

    const DWORD* WindowBits() const override { return m_window.empty() ? nullptr : m_window.data(); }
    DWORD WindowPixel(LONG x, LONG y) const;

protected:
    CVWOpenGLDBDisplay() = default;

private:
    // The frame exists from BeginPaint to EndPaint: while it does, the GPU
    // library's context is current on this thread and held from others.
    bool GetContext();
    void SwapBuffers();

    LONG m_nRenderDepth = 0;
    ULONG m_ulSurfaceParam = 0;
    std::unique_ptr<oskelgpu::DrawTarget> m_hGLRC;
    LONG m_nMaxProjStack = 0;
    float m_afSavedProjection[16] = {};
    volatile LONG m_lPushed = 0;
    std::vector<DWORD> m_window;
};

// The record a GetSurface caller passes to the OpenGL display to keep a value
// for the paint; value 2 leaves the buffers unswapped.
DEFINE_GUID(VWKIND_SURFACEPARAM, 0x00266E51, 0x9BEC, 0x11D0, 0x8C, 0xD4, 0x00, 0xA0, 0xC9, 0x24, 0x44, 0xEF);
struct tagVWSURFACEPARAM {
    DWORD size;
    GUID kind;
    DWORD value;
};

// Stands in when a viewer has no usable display: every render request is refused.
class CVWDummyDisplay : public CVWDisplay {
public:
    static HRESULT CreateInstance(IViewerDisplay** out);
    BOOL IsA(REFGUID kind) const override;
    STDMETHOD(BeginRender)(tagVWSURFACEREQUEST* request, DWORD flags) override;
    STDMETHOD(EndRender)(tagVWSURFACEREQUEST* request) override;

protected:
    CVWDummyDisplay() = default;
};
