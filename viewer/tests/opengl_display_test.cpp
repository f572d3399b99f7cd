// The OpenGL double-buffered display: drawers render with OpenGL into the
// offscreen frame, and the swap leaves the picture in the window's pixels,
// the same pixels the pixel-memory display gives.
#include <glaver/display.h>
#include <glaver/surface.h>
#include <glaver/viewer.h>

#include <kestral/threads.h>
#include <oskelgpu/oskelgpu.h>

#include <GL/gl.h>

#include <gtest/gtest.h>

namespace {

// A layer that fills a box of window pixels over a background, straight into
// the pixel memory where the surface offers it, else with OpenGL.
class FilledBoxLayer : public IViewerLayer {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IViewerLayer) {
            *out = static_cast<IViewerLayer*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is only kept, never acted on: layers here are local variables of the tests, so
    // Release at zero must not delete. Whoever inserts one has to remove it from the viewer before
    // it goes out of scope.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetRegion(ULONG, IEnumVWBOX2D**) override { return E_NOTIMPL; }
    // Pixel memory is tried first and OpenGL only when that is refused, so the same layer can be
    // drawn on both kinds of display and compared. S_OK comes back even when neither way opens; a
    // test notices that from the pixels, not from the result.
    STDMETHODIMP Render(IViewerSurface* surface, BYTE) override
    {
        ++renders;
        tagVWDIRECTSURFACE direct{};
        // The flag is tested first, so with openGLOnly set the surface is never asked for its
        // pixel memory and no direct render is left open.
        if (!openGLOnly && SUCCEEDED(vwSurfaceBeginRenderDirect(surface, &direct))) {
            for (LONG y = 0; y < direct.viewport.cyPixels; ++y) {
                // Rows are stepped by scanlineSize, not by the viewport's width, since a row may
                // be longer than the part that is shown.
                auto* row = reinterpret_cast<DWORD*>(direct.bits + y * direct.scanlineSize);
                for (LONG x = 0; x < direct.viewport.cxPixels; ++x) {
                    // Left and top belong to the box, right and bottom do not: the default box
                    // covers columns 10 to 29 and rows 5 to 19. glRecti fills the same pixels
                    // below, which the comparison of the two displays relies on.
                    const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
                    row[x] = inside ? colour : 0x000040;
                }
            }
            vwSurfaceEndRenderDirect(surface, &direct);
            return S_OK;
        }
        tagVWOPENGLSURFACE gl{};
        if (vwSurfaceBeginRenderOpenGL(surface, &gl) == S_OK && gl.hglrc) {
            // Window pixels from the top-left corner, as drawers set their own projection.
            glMatrixMode(GL_PROJECTION);
            // The surface's own projection is saved here and put back by glPopMatrix, so whatever
            // draws next does not inherit this one.
            glPushMatrix();
            glLoadIdentity();
            // Passing the height as bottom and 0 as top makes y grow downwards, as in the RECT.
            // One unit is one pixel, so whole-number edges fall between pixel centres.
            glOrtho(0, gl.viewport.cxPixels, gl.viewport.cyPixels, 0, -1, 1);
            if (!keepBackground) {
                // 64 / 255 gives the blue byte 0x40, the same background 0x000040 that the direct
                // path writes.
                glClearColor(0.0f, 0.0f, 64 / 255.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            // The casts keep the low byte of each shift: 0xC03010 >> 8 is 0xC030, which becomes
            // 0x30 for green.
            glColor3ub(static_cast<GLubyte>(colour >> 16), static_cast<GLubyte>(colour >> 8),
                       static_cast<GLubyte>(colour));
            glRecti(box.left, box.top, box.right, box.bottom);
            glPopMatrix();
            vwSurfaceEndRenderOpenGL(surface, &gl);
        }
        return S_OK;
    }
    STDMETHODIMP PenEvent(tagVWPENEVENT*) override { return S_FALSE; }
    STDMETHODIMP KeyEvent(tagVWKEYEVENT*) override { return S_FALSE; }
    STDMETHODIMP CursorEvent(tagVWCURSOREVENT*) override { return S_FALSE; }
    STDMETHODIMP DropEvent(tagVWDROPEVENT*) override { return S_FALSE; }
    STDMETHODIMP GenericEvent(tagVWEVENT*) override { return S_FALSE; }
    STDMETHODIMP CanRenderToSurface(const IViewerSurface*) override { return S_OK; }

    ULONG refs = 1;
    int renders = 0;
    DWORD colour = 0xC03010; // 0x00RRGGBB
    RECT box{10, 5, 30, 20};
    // Takes the OpenGL path even where pixel memory is offered.
    bool openGLOnly = false;
    // Only the OpenGL path looks at this; the direct path writes every pixel of the viewport.
    bool keepBackground = false;
};

// The window pixels a viewer with the display of `kind` shows for the layer.
std::vector<DWORD> PaintedWith(REFGUID kind, FilledBoxLayer& layer)
{
    // Stays empty if the display cannot be set, the layer is not inserted or the display is of
    // another kind, so callers check the size before they index.
    std::vector<DWORD> pixels;
    auto* viewer = new CKQViewer();
    viewer->SetFrameSize({64, 36}, {64, 36});
    viewer->Resize({64, 36});
    if (viewer->SetDisplay(kind, 0) == S_OK && viewer->InsertLayer(0, &layer) == S_OK) {
        const CUIRgn all(RECT{0, 0, 64, 36});
        viewer->Paint(nullptr, all);
        CVWDisplay* display = viewer->GetDisplayState();
        if (display && display->IsA(kind) && display->WindowBits())
            pixels.assign(display->WindowBits(), display->WindowBits() + 64 * 36);
        if (display)
            display->Release();
        // The layer belongs to the caller, who paints it again on the next display, so it is taken
        // out before the viewer is released.
        viewer->RemoveLayer(&layer);
    }
    viewer->Release();
    return pixels;
}

// Returns null when creation fails; otherwise the caller holds the reference and releases it.
IViewerDisplay* MadeDisplay(SIZE size)
{
    IViewerDisplay* made = nullptr;
    if (CVWOpenGLDBDisplay::CreateInstance(&made) == S_OK)
        static_cast<CVWDisplay*>(made)->SetSize(size);
    return made;
}

} // namespace

TEST(OpenGLDisplay, AFilledBoxLayerShowsTheSamePixelsAsOnThePixelMemoryDisplay)
{
    ASSERT_EQ(oskelgpu::Initialize(), S_OK) << "Mesa's EGL and DRI drivers are needed";
    KQInitMainThreadId();
    FilledBoxLayer layer;
    const std::vector<DWORD> dib = PaintedWith(VWDISPLAY_DIB, layer);
    const std::vector<DWORD> gl = PaintedWith(VWDISPLAY_OPENGLDB, layer);
    ASSERT_EQ(dib.size(), 64u * 36u);
    ASSERT_EQ(gl.size(), dib.size());
    // One paint on each display, with the same layer object.
    EXPECT_EQ(layer.renders, 2);
    int differing = 0;
    for (size_t i = 0; i < dib.size(); ++i)
        differing += (gl[i] & 0xFFFFFF) != (dib[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
    // The index is y * 64 + x. These are the first and last pixels inside the box, then the ones
    // just below and just above it. A picture upside down would have the box in rows 16 to 30 and
    // fail at row 5.
    EXPECT_EQ(gl[static_cast<size_t>(5) * 64 + 10] & 0xFFFFFF, 0xC03010u);
    EXPECT_EQ(gl[static_cast<size_t>(19) * 64 + 29] & 0xFFFFFF, 0xC03010u);
    EXPECT_EQ(gl[static_cast<size_t>(20) * 64 + 29] & 0xFFFFFF, 0x000040u);
    EXPECT_EQ(gl[static_cast<size_t>(4) * 64 + 10] & 0xFFFFFF, 0x000040u);
}

TEST(OpenGLDisplay, OnlyOpenGLRequestsInsideAPaintAreServed)
{
    ASSERT_EQ(oskelgpu::Initialize(), S_OK);
    IViewerDisplay* made = MadeDisplay({64, 36});
    ASSERT_NE(made, nullptr);
    auto* display = static_cast<CVWOpenGLDBDisplay*>(made);
    EXPECT_TRUE(display->IsA(VWDISPLAY_OPENGLDB));
    EXPECT_FALSE(display->IsA(VWDISPLAY_DIB));
    EXPECT_EQ(display->GetSurfaceType(), 2);
    tagVWOPENGLSURFACE gl{};
    EXPECT_EQ(vwSurfaceBeginRenderOpenGL(display, &gl), E_FAIL); // no paint open
    // The null pointer is reported ahead of the missing paint.
    EXPECT_EQ(display->BeginRender(nullptr, 0), E_POINTER);
    EXPECT_EQ(display->EndRender(&gl), E_FAIL);
    const CUIRgn all(RECT{0, 0, 64, 36});
    ASSERT_EQ(display->BeginPaint(nullptr, all, 1), S_OK);
    tagVWDIRECTSURFACE direct{};
    // Direct and image requests fail even with the paint open, which is what sends a layer such as
    // FilledBoxLayer to OpenGL.
    EXPECT_EQ(vwSurfaceBeginRenderDirect(display, &direct), E_FAIL);
    tagVWKQIMAGESURFACE image{};
    EXPECT_EQ(vwSurfaceBeginRenderKQImage(display, &image), E_FAIL);
    ASSERT_EQ(vwSurfaceBeginRenderOpenGL(display, &gl), S_OK);
    EXPECT_NE(gl.hglrc, nullptr);
    EXPECT_EQ(gl.size, 408u);
    EXPECT_EQ(gl.viewport.cxPixels, 64);
    EXPECT_EQ(display->EndRender(&gl), S_OK);
    // Each begin takes exactly one end.
    EXPECT_EQ(display->EndRender(&gl), E_FAIL);
    // A nested paint on this thread is refused.
    EXPECT_EQ(display->BeginPaint(nullptr, all, 1), VW_E_BUSY);
    CUIRgn box(RECT{0, 0, 8, 8});
    EXPECT_EQ(display->FillRegion(&box, 0x0000FF), S_OK); // red, the whole viewport
    ASSERT_EQ(display->EndPaint(), S_OK);
    // FillRegion takes red in the low byte, WindowPixel gives it in the high one, hence 0x0000FF
    // in and 0xFF0000 out. The pixel lies outside the 8 x 8 region.
    EXPECT_EQ(display->WindowPixel(40, 30), 0xFF0000u);
    display->TakeDeferredRegion();
    // A size of nothing is one pixel.
    ASSERT_EQ(display->SetSize({0, -5}), S_OK);
    EXPECT_EQ(display->GetSize().cx, 1);
    EXPECT_EQ(display->GetSize().cy, 1);
    made->Release();
}

TEST(OpenGLDisplay, ASurfaceAskedWithValue2IsNotSwappedAndUnpaintedPixelsStay)
{
    ASSERT_EQ(oskelgpu::Initialize(), S_OK);
    IViewerDisplay* made = MadeDisplay({64, 36});
    ASSERT_NE(made, nullptr);
    auto* display = static_cast<CVWOpenGLDBDisplay*>(made);
    const CUIRgn all(RECT{0, 0, 64, 36});
    ASSERT_EQ(display->BeginPaint(nullptr, all, 1), S_OK);
    CUIRgn region(RECT{0, 0, 64, 36});
    ASSERT_EQ(display->FillRegion(&region, 0x00FF00), S_OK);
    ASSERT_EQ(display->EndPaint(), S_OK);
    ASSERT_EQ(display->WindowPixel(3, 3), 0x00FF00u);

    // Drawing outside a paint with value 2: drawn, but the window keeps its picture.
    const tagVWSURFACEPARAM keep{sizeof(tagVWSURFACEPARAM), VWKIND_SURFACEPARAM, 2};
    IViewerSurface* surface = nullptr;
    ASSERT_EQ(display->GetSurface(&keep, &surface), S_OK);
    ASSERT_EQ(display->FillRegion(&region, 0x0000FF), S_OK);
    surface->Release();
    // Releasing the surface pointer gives back the reference; this call ends the drawing that
    // GetSurface began, so the window is checked only after it.
    ASSERT_EQ(display->ReleaseSurface(0, nullptr), S_OK);
    EXPECT_EQ(display->WindowPixel(3, 3), 0x00FF00u);

    // A later paint that draws a corner only leaves the rest as it was.
    ASSERT_EQ(display->GetSurface(nullptr, &surface), S_OK);
    tagVWOPENGLSURFACE gl{};
    ASSERT_EQ(vwSurfaceBeginRenderOpenGL(surface, &gl), S_OK);
    glColor3ub(0, 0, 255);
    glRecti(0, 0, 8, 8);
    vwSurfaceEndRenderOpenGL(surface, &gl);
    surface->Release();
    ASSERT_EQ(display->ReleaseSurface(0, nullptr), S_OK);
    EXPECT_EQ(display->WindowPixel(3, 3), 0x0000FFu);
    // Green from the first paint, not the red fill that was never swapped.
    EXPECT_EQ(display->WindowPixel(30, 20), 0x00FF00u);
    made->Release();
}

TEST(OpenGLOnPixelMemory, OpenGLDrawsIntoThePixelMemoryOverWhatIsThere)
{
    ASSERT_EQ(oskelgpu::Initialize(), S_OK);
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    viewer->SetFrameSize({64, 36}, {64, 36});
    viewer->Resize({64, 36});
    ASSERT_EQ(viewer->SetDisplay(VWDISPLAY_DIB, 0), S_OK);
    FilledBoxLayer below, above;
    above.openGLOnly = true;
    above.keepBackground = true;
    above.colour = 0x10E020;
    above.box = {40, 20, 50, 30};
    // The lower layer writes every pixel, so it has to be drawn first; the other way round it
    // would wipe out the OpenGL box.
    ASSERT_EQ(viewer->InsertLayer(0, &below), S_OK);
    ASSERT_EQ(viewer->InsertLayer(1, &above), S_OK);
    const CUIRgn all(RECT{0, 0, 64, 36});
    ASSERT_EQ(viewer->Paint(nullptr, all), S_OK);
    CVWDisplay* display = viewer->GetDisplayState();
    auto* dib = static_cast<CVWDIBDisplay*>(display);
    EXPECT_EQ(dib->WindowPixel(40, 20), 0x10E020u); // drawn by OpenGL
    EXPECT_EQ(dib->WindowPixel(49, 29), 0x10E020u);
    EXPECT_EQ(dib->WindowPixel(15, 10), 0xC03010u); // the direct drawer's box stays
    EXPECT_EQ(dib->WindowPixel(2, 2), 0x000040u);
    // The box ends before column 50 and row 30, so this pixel is just past its corner.
    EXPECT_EQ(dib->WindowPixel(50, 30), 0x000040u);
    // Outside a paint OpenGL is refused.
    tagVWOPENGLSURFACE gl{};
    EXPECT_EQ(vwSurfaceBeginRenderOpenGL(static_cast<IViewerSurface*>(display), &gl), E_FAIL);
    display->Release();
    viewer->RemoveLayer(&above);
    viewer->RemoveLayer(&below);
    viewer->Release();
}
