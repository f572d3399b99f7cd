// Viewer surfaces: what a surface shows (its viewport) and the render
// brackets in which it hands out a drawing context of one technology (a
// device context, an OpenGL context, its own pixel memory or an image).
// Every record begins with its size and a GUID naming its kind; the asking
// side writes that header.
#pragma once

#include <glaver/box_list.h>
#include <glaver/geometry.h>

#include <platform/gdi.h>
#include <platform/guid.h>

#include <cstddef>

// Defines the records and the interface through which drawing code borrows a context from a
// surface. The caller passes a request record to BeginRender, draws with the context the record
// then holds, and hands the same record back to EndRender. The request types extend one common
// part that includes a viewport, so size, box and transforms travel with the context. Because the
// records cross an interface by pointer, their sizes and field offsets are part of the contract.
struct IKQImage;
struct HGLRC__;
using HGLRC = HGLRC__*;

DEFINE_GUID(IID_IViewerSurface, 0xCE5B2943, 0xB059, 0x11CF, 0xBA, 0x36, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWKIND_VIEWPORT, 0xCE5B2942, 0xB059, 0x11CF, 0xBA, 0x36, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWKIND_GDISURFACE, 0xCE5B2940, 0xB059, 0x11CF, 0xBA, 0x36, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWKIND_DIRECTSURFACE, 0xCE5B2941, 0xB059, 0x11CF, 0xBA, 0x36, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWKIND_OPENGLSURFACE, 0x320E25A1, 0x732A, 0x11CF, 0x86, 0xFA, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(VWKIND_OPENGLOVERLAY, 0x38168A32, 0x99EB, 0x11D2, 0xA6, 0x03, 0x08, 0x00, 0x36, 0x2A, 0xBC, 0x03);
DEFINE_GUID(VWKIND_KQIMAGESURFACE, 0x531B6BC0, 0x4891, 0x4A40, 0x90, 0x5E, 0x5F, 0x2E, 0xF9, 0x80, 0xDC, 0x7E);

// Channel display flags of a viewport.
constexpr unsigned short VW_CHANNEL_RED = 0x1;
// The flags are single bits to be combined with OR: the four channels give 0xF and both fields
// 0x300, so all together, 0x30F, fit the unsigned short of the viewport.
constexpr unsigned short VW_CHANNEL_GREEN = 0x2;
constexpr unsigned short VW_CHANNEL_BLUE = 0x4;
constexpr unsigned short VW_CHANNEL_MATTE = 0x8;
constexpr unsigned short VW_CHANNEL_FIELD1 = 0x100;
constexpr unsigned short VW_CHANNEL_FIELD2 = 0x200;

// Surface kinds answered by GetSurfaceType.
constexpr int VW_SURFACE_DIB = 1;
// These are plain numbers, not bits: compare them for equality, since 7 is no combination of other
// kinds.
constexpr int VW_SURFACE_OPENGL = 2;
constexpr int VW_SURFACE_VIDEO = 7;
constexpr int VW_SURFACE_IMAGE = 8;

// The header and three LONG-sized fields fill 4 + 16 + 12 = 32 bytes, so userBox starts there
// without padding. Two boxes of 32 bytes lead to 96 and two transforms of 128 bytes to 352; the
// two shorts then put imageFormat at 356. A field added or widened in between moves all that
// follow and breaks the assertions below.
struct tagVWVIEWPORT {
    DWORD size;
    GUID kind;
    LONG cxPixels;
    LONG cyPixels;
    DWORD alignment;
    tagVWBOX2D userBox;
    tagVWBOX2D frameBox;
    tagVWTRANSFO4 viewToUser;
    tagVWTRANSFO4 userToView;
    unsigned short channels;
    unsigned short alphaLevel;
    GUID imageFormat;
    DWORD reserved;
};
static_assert(sizeof(tagVWVIEWPORT) == 376);
static_assert(offsetof(tagVWVIEWPORT, userBox) == 32 && offsetof(tagVWVIEWPORT, viewToUser) == 96);
static_assert(offsetof(tagVWVIEWPORT, channels) == 352 && offsetof(tagVWVIEWPORT, imageFormat) == 356);

// The part every request record shares.
struct tagVWSURFACEREQUEST {
    DWORD size;
    GUID kind;
    DWORD reserved;
    // Has a size and kind of its own, apart from those of the request around it. It starts at byte
    // 24 and ends at 400, where the fields of the derived records begin.
    tagVWVIEWPORT viewport;
};

struct tagVWGDISURFACE : tagVWSURFACEREQUEST {
    HDC hdc;
};

struct tagVWOPENGLSURFACE : tagVWSURFACEREQUEST {
    HGLRC hglrc;
};

struct tagVWDIRECTSURFACE : tagVWSURFACEREQUEST {
    BYTE* bits; // pixel (0, 0), top row first
    // In bytes, not pixels: pixel (x, y) lies y * scanlineSize + x * bytesPerPixel after bits.
    // With 400 and 4, pixel (3, 2) is at 812.
    LONG scanlineSize;
    LONG bytesPerPixel;
    // Depths 15 and 16 both take two bytes per pixel, so bytesPerPixel cannot tell them apart.
    LONG depth; // 15, 16, 24 or 32
    DWORD redMask;
    DWORD greenMask;
    DWORD blueMask;
};

struct tagVWKQIMAGESURFACE : tagVWSURFACEREQUEST {
    IKQImage* image;
    LONG written;
    LONG overwritable;
    LONG hasContent;
    LONG surfaceFlag;
};

// The sizes the records announce in their header.
constexpr DWORD VW_SIZE_VIEWPORT = 376;
// GDI and OpenGL requests have the same size, so the kind GUID has to distinguish them. The 400
// shared bytes and one handle give 408 with 8-byte handles, and also with 4-byte ones after
// padding. A new field in a record needs its constant changed by hand.
constexpr DWORD VW_SIZE_GDISURFACE = 408;
constexpr DWORD VW_SIZE_OPENGLSURFACE = 408;
constexpr DWORD VW_SIZE_DIRECTSURFACE = 432;
constexpr DWORD VW_SIZE_KQIMAGESURFACE = 424;

struct IViewerSurface : IUnknown {
    STDMETHOD(GetViewport)(tagVWVIEWPORT* out) PURE;
    STDMETHOD(GetRegion)(IEnumVWBOX2D** out) PURE;
    // The pointer is to the common part; size and kind tell which derived record stands behind it.
    STDMETHOD(BeginRender)(tagVWSURFACEREQUEST* request, DWORD flags) PURE;
    STDMETHOD(EndRender)(tagVWSURFACEREQUEST* request) PURE;
    // The last three return their value directly instead of an HRESULT, so they cannot report a
    // failure.
    STDMETHOD_(DWORD, GetSurfaceValue)() PURE;
    STDMETHOD_(int, GetSurfaceFlag)() PURE;
    STDMETHOD_(int, GetSurfaceType)() PURE;
};

extern "C" {
HRESULT vwSurfaceBeginRenderGDI(IViewerSurface* surface, tagVWGDISURFACE* request);
void vwSurfaceEndRenderGDI(IViewerSurface* surface, tagVWGDISURFACE* request);
HRESULT vwSurfaceBeginRenderOpenGL(IViewerSurface* surface, tagVWOPENGLSURFACE* request);
void vwSurfaceEndRenderOpenGL(IViewerSurface* surface, tagVWOPENGLSURFACE* request);
// Uses the same record type as the plain OpenGL pair, so the compiler will not notice an overlay
// bracket closed by the wrong End function.
HRESULT vwSurfaceBeginRenderOpenGLOverlay(IViewerSurface* surface, tagVWOPENGLSURFACE* request);
void vwSurfaceEndRenderOpenGLOverlay(IViewerSurface* surface, tagVWOPENGLSURFACE* request);
HRESULT vwSurfaceBeginRenderDirect(IViewerSurface* surface, tagVWDIRECTSURFACE* request);
void vwSurfaceEndRenderDirect(IViewerSurface* surface, tagVWDIRECTSURFACE* request);
HRESULT vwSurfaceBeginRenderKQImage(IViewerSurface* surface, tagVWKQIMAGESURFACE* request);
void vwSurfaceEndRenderKQImage(IViewerSurface* surface, tagVWKQIMAGESURFACE* request);
void vwSurfaceGetViewport(IViewerSurface* surface, tagVWVIEWPORT* out);
void vwSurfaceGetUserBox(IViewerSurface* surface, tagVWBOX2D* out);
void vwSurfaceGetDPU(IViewerSurface* surface, tagVWSIZE2D* out);
HRESULT vwSurfaceGetRegion(IViewerSurface* surface, IEnumVWBOX2D** out);
LONG vwDirectGetScanlineSize(const tagVWDIRECTSURFACE* request);
DWORD vwDirectGetPixelOffset(const tagVWDIRECTSURFACE* request, const POINT* p);
BYTE* vwDirectGetPixelPointer(const tagVWDIRECTSURFACE* request, const POINT* p);
LONG vwImageGetScanlineSize(IKQImage* image);
DWORD vwImageGetPixelOffset(IKQImage* image, const POINT* p);
BYTE* vwImageGetPixelPointer(IKQImage* image, const POINT* p);
}

SIZE vwDirectGetSize(const tagVWDIRECTSURFACE* request);

// Opens a GDI or an OpenGL bracket, whichever the surface gives, the
// preferred one first. One helper serves one bracket.
class CVWSurfaceRenderHelper {
public:
    explicit CVWSurfaceRenderHelper(bool preferGDI);
    bool BeginRender(IViewerSurface* surface);
    void EndRender(IViewerSurface* surface);
    const tagVWVIEWPORT& Viewport() const;
    // A non-null handle is the sole sign of an open bracket, so the constructor has to clear both
    // handles before these tests mean anything.
    bool IsGDI() const { return m_gdi.hdc != nullptr; }
    bool IsOpenGL() const { return m_opengl.hglrc != nullptr; }
    bool IsOK() const { return IsGDI() || IsOpenGL(); }
    HDC GDIContext() const { return m_gdi.hdc; }
    HGLRC OpenGLContext() const { return m_opengl.hglrc; }

private:
    tagVWGDISURFACE m_gdi;
    tagVWOPENGLSURFACE m_opengl;
    bool m_preferGDI;
    // Static, hence shared by all helpers: it must stay unchanged.
    static tagVWVIEWPORT m_sNullViewport;
};
