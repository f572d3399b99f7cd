/*
 * Drives viewers and displays with test layers and images, then reads single window pixels back to
 * check what was painted. The viewer tests insert a PaintLayer, call Paint with an explicit region
 * or with null for the pending one, and look at the outcome through the viewer's current display;
 * the other tests open a display's paint and render brackets by hand. Rectangles leave out their
 * right and bottom edges, and pixels are compared as 0x00RRGGBB while fill colours are given as
 * 0x00BBGGRR. Screen size, screen depth and the GPU setting are static, so a test that changes one
 * sets it again before it ends.
 */
#include "layer_double.h"

#include <glaver/blits.h>
#include <glaver/display.h>
#include <glaver/viewer.h>

#include <corbel/content.h>
#include <kestral/threads.h>
#include <oskel/oskel.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// A layer that fills the surface with one colour, or composes an image of
// the given user box, and can ask for a nested paint while it renders.
class PaintLayer : public StackLayer {
public:
    STDMETHODIMP Render(IViewerSurface* surface, BYTE) override
    {
        ++m_renders;
        // Asks for a paint from inside a running one. The result is kept in a member because the
        // viewer is still busy here and the test can only check it after the outer Paint returns.
        if (m_nested) {
            CUIRgn again(RECT{0, 0, 4, 4});
            m_nestedResult = m_nested->Paint(nullptr, again);
        }
        if (m_useImage) {
            tagVWKQIMAGESURFACE request{};
            request.size = VW_SIZE_KQIMAGESURFACE;
            request.kind = VWKIND_KQIMAGESURFACE;
            if (surface->BeginRender(&request, 0) == S_OK) {
                if (m_ownImage) { // the drawer hands back a picture of its own
                    // The request holds a counted reference, so the image it came with is released
                    // before the pointer is replaced, and the new one is counted for the request.
                    // The test keeps its own reference to the picture and releases that
                    // separately.
                    if (request.image)
                        request.image->Release();
                    request.image = m_ownImage;
                    m_ownImage->AddRef();
                }
                request.image->SetAspect(m_imageBox.size.cx, m_imageBox.size.cy);
                request.image->SetPosition(m_imageBox.pos.x, m_imageBox.pos.y);
                // The flag tells the surface that the image was drawn. With 0 the bracket still
                // closes normally, but nothing of the image is composed.
                request.surfaceFlag = m_markDrawn ? 1 : 0;
                surface->EndRender(&request);
            }
            return S_OK;
        }
        // Straight into the pixel memory: 0x00RRGGBB from 0x00BBGGRR.
        tagVWDIRECTSURFACE direct{};
        if (SUCCEEDED(vwSurfaceBeginRenderDirect(surface, &direct))) {
            // Swaps the outer bytes and leaves green in place: 0x0000FF (red) becomes 0xFF0000,
            // while 0x00FF00 stays as it is.
            const DWORD pixel = ((m_color & 0xFF) << 16) | (m_color & 0xFF00) | ((m_color >> 16) & 0xFF);
            for (LONG y = 0; y < direct.viewport.cyPixels; ++y) {
                // The row offset is counted in bytes, since scanlineSize may include padding.
                // Writing DWORDs needs 32-bit pixel memory, which is why the 16-bit test draws
                // through m_useImage instead.
                auto* row = reinterpret_cast<DWORD*>(direct.bits + y * direct.scanlineSize);
                for (LONG x = 0; x < direct.viewport.cxPixels; ++x)
                    row[x] = pixel;
            }
            vwSurfaceEndRenderDirect(surface, &direct);
        }
        return S_OK;
    }

    int m_renders = 0;
    COLORREF m_color = 0x0000FF; // red
    // Borrowed pointer to the viewer that is painting. Reset it to null before the next paint, or
    // that one asks for a nested paint again.
    CKQViewer* m_nested = nullptr;
    HRESULT m_nestedResult = S_OK;
    bool m_useImage = false;
    bool m_markDrawn = true;
    // Position and size in user units, with y counted upwards from the bottom of the frame.
    tagVWBOX2D m_imageBox{};
    IKQImage* m_ownImage = nullptr;
};

class DisplayFixture : public ::testing::Test {
protected:
    // Frame and window are both 64 x 36, so without a zoom one user unit is one window pixel. The
    // pending region is taken last and dropped, because the setup steps themselves may ask for
    // repaints and a test must start with nothing pending.
    DisplayFixture()
    {
        KQInitMainThreadId();
        viewer = new CKQViewer();
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->SetSquarePixels(true);
        viewer->Resize({64, 36});
        EXPECT_EQ(viewer->SetDisplay(GUID_NULL, 0), S_OK);
        viewer->InsertLayer(0, &layer);
        viewer->TakePendingRegion();
    }
    // The layer is a member and outlives this body, so it can be taken out of the viewer before
    // the viewer's reference is given up.
    ~DisplayFixture() override
    {
        viewer->RemoveLayer(&layer);
        viewer->Release();
    }
    // Reads one window pixel. The cast relies on SetDisplay(GUID_NULL) having chosen the pixel
    // memory display, and the reference from GetDisplayState is given back before returning.
    DWORD Pixel(LONG x, LONG y)
    {
        CVWDisplay* display = viewer->GetDisplayState();
        const DWORD pixel = static_cast<CVWDIBDisplay*>(display)->WindowPixel(x, y);
        display->Release();
        return pixel;
    }
    CKQViewer* viewer;
    PaintLayer layer;
};

using DIBDisplay = DisplayFixture;

TEST_F(DIBDisplay, OnlyTheInvalidatedPartIsRepainted)
{
    const RECT part{8, 4, 24, 12};
    viewer->InvalidateRect(&part, VW_UPDATE_ADD);
    // With a null region, Paint takes the pending one, here just the invalidated part.
    ASSERT_EQ(viewer->Paint(nullptr, nullptr), S_OK);
    EXPECT_EQ(layer.m_renders, 1);
    EXPECT_EQ(Pixel(8, 4), 0xFF0000u);
    // The part covers columns 8 to 23 and rows 4 to 11, so (23, 11) is its last pixel and (24, 11)
    // already lies outside. Pixels never painted read as 0.
    EXPECT_EQ(Pixel(23, 11), 0xFF0000u);
    EXPECT_EQ(Pixel(7, 4), 0u);
    EXPECT_EQ(Pixel(24, 11), 0u);
    EXPECT_EQ(Pixel(30, 30), 0u);
    // Nothing pending: nothing painted.
    EXPECT_EQ(viewer->Paint(nullptr, nullptr), S_OK);
    EXPECT_EQ(layer.m_renders, 1);
}

TEST_F(DIBDisplay, ANestedPaintIsRefusedAndDoneLater)
{
    layer.m_nested = viewer;
    CUIRgn all(RECT{0, 0, 64, 36});
    // The layer calls back into Paint during this call. The outer paint must still succeed and
    // fill the whole window red, whatever the inner one returns.
    ASSERT_EQ(viewer->Paint(nullptr, all), S_OK);
    EXPECT_EQ(layer.m_nestedResult, VW_E_BUSY);
    // The nested request's area is pending again once the paint ended.
    EXPECT_TRUE(viewer->PendingRegion() == RECT({0, 0, 4, 4}));
    layer.m_nested = nullptr;
    layer.m_color = 0x00FF00;
    // Only the 4 x 4 corner is pending, so the new colour shows at (1, 1) while (10, 10) keeps the
    // red of the first paint. A full repaint would turn both green.
    ASSERT_EQ(viewer->Paint(nullptr, nullptr), S_OK);
    EXPECT_EQ(Pixel(1, 1), 0x00FF00u);
    EXPECT_EQ(Pixel(10, 10), 0xFF0000u);
}

TEST_F(DIBDisplay, ComposedImagesFillTheAreasAroundThem)
{
    // Zoomed out: the 64 x 36 frame covers the window's middle half.
    viewer->SetZoom({0.5, 0.5}, FALSE);
    layer.m_useImage = true;
    // At half zoom the frame takes window columns 16 to 47 and rows 9 to 26, and this box takes
    // columns 16 to 31. The three probes at row 18 therefore hit the surround (2), the bare frame
    // (40) and the image (20).
    layer.m_imageBox = {{0, 0}, {32, 36}}; // the frame's left half
    CUIRgn all(RECT{0, 0, 64, 36});
    ASSERT_EQ(viewer->Paint(nullptr, all), S_OK);
    EXPECT_EQ(Pixel(2, 18), 0x474747u);  // outside the frame
    EXPECT_EQ(Pixel(40, 18), 0x101010u); // in the frame, beside the image
    const DWORD image = Pixel(20, 18);   // the image itself (cleared pixels)
    EXPECT_NE(image, 0x474747u);
    EXPECT_NE(image, 0x101010u);
}

// User space runs upwards and the window downwards: a picture at user rows 40 to 60 of a
// 72-row window shows at window rows 12 to 31, its first (bottom) row lowest.
TEST(DIBDisplayRows, AComposedImageShowsAtTheWindowRowsOfItsUserBox)
{
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    viewer->SetFrameSize({64, 72}, {64, 72});
    viewer->SetSquarePixels(true);
    viewer->Resize({64, 72});
    ASSERT_EQ(viewer->SetDisplay(GUID_NULL, 0), S_OK);
    PaintLayer layer;
    viewer->InsertLayer(0, &layer);
    IKQImage* picture = nullptr;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 20, MFIF_RGBA_RAW_32, 0, reinterpret_cast<void**>(&picture)),
              S_OK);
    void* bits = nullptr;
    picture->GetPixels(&bits);
    // Buffer row r holds grey level 10 * r + 5 (red, green, blue and alpha bytes alike).
    for (int r = 0; r < 20; ++r)
        std::memset(static_cast<BYTE*>(bits) + r * 64 * 4, 10 * r + 5, 64 * 4);
    layer.m_useImage = true;
    layer.m_ownImage = picture;
    // User rows 40 to 60 counted from the bottom of 72 become window rows 72 - 60 = 12 up to, but
    // not including, 72 - 40 = 32. The box has the picture's own size, so rows map one to one
    // without scaling.
    layer.m_imageBox = {{0, 40}, {64, 20}};
    CUIRgn all(RECT{0, 0, 64, 72});
    viewer->TakePendingRegion();
    ASSERT_EQ(viewer->Paint(nullptr, all), S_OK);
    CVWDisplay* display = viewer->GetDisplayState();
    auto* dib = static_cast<CVWDIBDisplay*>(display);
    for (LONG y = 12; y < 32; ++y) {
        // Window row y shows buffer row 31 - y: row 12 shows buffer row 19 with level 195, and row
        // 31 shows buffer row 0 with level 5. A distinct level per row exposes a shift by a single
        // row as well as a missing flip.
        const DWORD level = static_cast<DWORD>(10 * (31 - y) + 5);
        // Multiplying by 0x010101 copies the level into the three colour bytes, so 195 (0xC3)
        // gives 0xC3C3C3.
        EXPECT_EQ(dib->WindowPixel(5, y), level * 0x010101u) << y;
    }
    EXPECT_EQ(dib->WindowPixel(5, 11), 0x101010u); // in the frame, above the picture
    EXPECT_EQ(dib->WindowPixel(5, 32), 0x101010u); // and below it
    EXPECT_EQ(dib->WindowPixel(5, 45), 0x101010u); // where its user rows would be without the flip
    display->Release();
    viewer->RemoveLayer(&layer);
    viewer->Release();
    picture->Release();
}

TEST_F(DIBDisplay, AnImageTheDrawerDidNotMarkIsNotComposed)
{
    layer.m_useImage = true;
    layer.m_markDrawn = false;
    layer.m_imageBox = {{0, 0}, {32, 36}};
    CUIRgn all(RECT{0, 0, 64, 36});
    ASSERT_EQ(viewer->Paint(nullptr, all), S_OK);
    // This point lies in the frame beside the image, where a composed image leaves 0x101010 around
    // it. Reading 0 shows that the surrounding fill is skipped too, not just the image.
    EXPECT_EQ(Pixel(40, 18), 0u);
}

TEST(ViewerDisplays, SizesAreKeptInsideTheScreen)
{
    IViewerDisplay* made = nullptr;
    ASSERT_EQ(CVWDIBDisplay::CreateInstance(&made), S_OK);
    auto* display = static_cast<CVWDIBDisplay*>(made);
    // Each side is limited on its own: zero and negative sizes become 1, and below, 500 x 60 on a
    // 100 x 80 screen becomes 100 x 60.
    EXPECT_EQ(display->SetSize({0, -5}), S_OK);
    EXPECT_EQ(display->GetSize().cx, 1);
    EXPECT_EQ(display->GetSize().cy, 1);
    CVWDIBDisplay::SetScreenSize({100, 80});
    display->SetSize({500, 60});
    EXPECT_EQ(display->GetSize().cx, 100);
    EXPECT_EQ(display->GetSize().cy, 60);
    // The screen size is shared by the displays of the process, so it is made large again;
    // otherwise later tests would get displays cut to 100 x 80.
    CVWDIBDisplay::SetScreenSize({4096, 4096});
    EXPECT_TRUE(display->IsA(VWDISPLAY_DIB));
    EXPECT_TRUE(display->SupportsFeature(VWFEATURE_MOUSEPAN));
    IUnknown* unknown = nullptr;
    ASSERT_EQ(display->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // COM identity: asking for IUnknown has to give the same pointer each time. The display
    // inherits from more than one interface, so the test pins which base supplies it.
    EXPECT_EQ(unknown, static_cast<IViewerSurface*>(display));
    unknown->Release();
    tagVWDIRECTSURFACE direct{};
    direct.kind = VWKIND_DIRECTSURFACE;
    EXPECT_EQ(display->EndRender(&direct), E_FAIL); // no bracket open
    EXPECT_EQ(CVWDIBDisplay::CreateInstance(nullptr), E_POINTER);
    display->Release();
}

TEST(ViewerDisplays, TheDummyDisplayRefusesEveryRequest)
{
    IViewerDisplay* made = nullptr;
    ASSERT_EQ(CVWDummyDisplay::CreateInstance(&made), S_OK);
    auto* display = static_cast<CVWDummyDisplay*>(made);
    tagVWDIRECTSURFACE direct{};
    // The kind field tells the display which request structure it was handed, so it is filled in
    // before the call. The dummy has no surface to offer for the three kinds tried here.
    direct.kind = VWKIND_DIRECTSURFACE;
    EXPECT_EQ(display->BeginRender(&direct, 0), E_FAIL);
    tagVWKQIMAGESURFACE image{};
    image.kind = VWKIND_KQIMAGESURFACE;
    EXPECT_EQ(display->BeginRender(&image, 0), E_FAIL);
    tagVWGDISURFACE gdi{};
    gdi.kind = VWKIND_GDISURFACE;
    EXPECT_EQ(display->BeginRender(&gdi, 0), E_FAIL);
    EXPECT_TRUE(display->IsA(VWDISPLAY_DUMMY));
    EXPECT_FALSE(display->IsA(VWDISPLAY_DIB));
    display->Release();
}

TEST(ViewerDisplays, APaintOfAnotherThreadWaitsAndThenRuns)
{
    IViewerDisplay* made = nullptr;
    CVWDIBDisplay::CreateInstance(&made);
    auto* display = static_cast<CVWDIBDisplay*>(made);
    display->SetSize({8, 8});
    // No viewer is attached to set up the viewport, so the test supplies a view-to-user matrix
    // itself before painting.
    vwLoadIdentityMatrix(&display->Viewport().viewToUser);
    CUIRgn all(RECT{0, 0, 8, 8});
    ASSERT_EQ(display->BeginPaint(nullptr, all, 1), S_OK);
    // A thread that already has a paint open cannot wait for itself, so the second request is
    // turned down at once. Its region is kept as deferred, and TakeDeferredRegion hands it out
    // after EndPaint.
    EXPECT_EQ(display->BeginPaint(nullptr, all, 1), VW_E_BUSY); // same thread
    display->EndPaint();
    EXPECT_TRUE(display->TakeDeferredRegion() == RECT({0, 0, 8, 8}));
    IViewerSurface* surface = nullptr;
    ASSERT_EQ(display->GetSurface(nullptr, &surface), S_OK);
    EXPECT_EQ(surface->GetSurfaceValue(), 2u);
    IEnumVWBOX2D* boxes = nullptr;
    ASSERT_EQ(surface->GetRegion(&boxes), S_OK);
    tagVWBOX2D box;
    ULONG fetched = 0;
    EXPECT_EQ(boxes->Next(1, &box, &fetched), S_OK);
    boxes->Release();
    // GetSurface hands out two things to give back: the surface bracket, closed here, and the COM
    // reference, released on the next line.
    EXPECT_EQ(display->ReleaseSurface(0, nullptr), S_OK);
    surface->Release();
    display->Release();
}

TEST(ViewerDisplays, TheViewerFallsBackToPixelMemory)
{
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    viewer->Resize({16, 16});
    // Without a GPU interface there is no video display: another display serves.
    CKQImageMemoryUsage::GetGPUAPI();
    const UINT api = CKQImageMemoryUsage::s_uiGPUAPI;
    // The static value is cleared for this one SetDisplay call and put back directly after it, so
    // the rest of the test and later tests see the real setting.
    CKQImageMemoryUsage::s_uiGPUAPI = 0;
    // S_FALSE tells the caller that a display was set, but not the kind asked for. The checks
    // below confirm that it is pixel memory and already has the window's size.
    EXPECT_EQ(viewer->SetDisplay(VWDISPLAY_VIDEO, 0), S_FALSE);
    CKQImageMemoryUsage::s_uiGPUAPI = api;
    CVWDisplay* display = viewer->GetDisplayState();
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->IsA(VWDISPLAY_DIB));
    EXPECT_EQ(display->GetSize().cx, 16);
    display->Release();
    // A display that exists replaces the current one, and shows through the viewer LUT.
    const GUID lut{0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // Set before the switch, so the new display has to pick the LUT up when it is installed;
    // GetImageFormat then returns it.
    viewer->SetViewerLUT(lut);
    EXPECT_EQ(viewer->SetDisplay(VWDISPLAY_OPENGLDB, 0), S_OK);
    display = viewer->GetDisplayState();
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->IsA(VWDISPLAY_OPENGLDB));
    EXPECT_EQ(display->GetSize().cx, 16);
    EXPECT_EQ(display->GetImageFormat(), lut);
    display->Release();
    EXPECT_EQ(viewer->SetDisplay(VWDISPLAY_DIB, 0), S_OK);
    const GUID unknown = VWKIND_VIEWPORT;
    EXPECT_EQ(viewer->SetDisplay(unknown, 0), E_FAIL);
    viewer->Release();
}

// The screen's depth decides the pixel memory's layout; a 16-bit screen tells 5-5-5 from 5-6-5 by
// its colour resolution.
TEST(DIBDisplayDepths, ThePixelMemoryFollowsTheScreensDepth)
{
    // One screen setting and the pixel layout expected from it. Rows are padded to a multiple of 4
    // bytes, and an odd width of 63 makes that visible: 126 bytes become 128, 189 become 192, and
    // 252 already fits.
    struct Case {
        LONG bits, colorRes, depth, bytesPerPixel;
        DWORD red, green, blue;
        LONG scanline; // of a 63-pixel row
    };
    const Case cases[] = {
        {16, 15, 15, 2, 0x7C00, 0x3E0, 0x1F, 128},   {16, 16, 16, 2, 0xF800, 0x07E0, 0x1F, 128},
        {16, 24, 16, 2, 0xF800, 0x07E0, 0x1F, 128},  {24, 24, 24, 3, 0xFF0000, 0xFF00, 0xFF, 192},
        {32, 32, 32, 4, 0xFF0000, 0xFF00, 0xFF, 252},
    };
    for (const Case& c : cases) {
        // Has to come before the display is created and sized, so that its pixel memory is laid
        // out for this depth.
        CVWDIBDisplay::SetScreenDepth(c.bits, c.colorRes);
        IViewerDisplay* made = nullptr;
        ASSERT_EQ(CVWDIBDisplay::CreateInstance(&made), S_OK);
        auto* display = static_cast<CVWDIBDisplay*>(made);
        ASSERT_EQ(display->SetSize({63, 10}), S_OK);
        const CUIRgn all(RECT{0, 0, 63, 10});
        ASSERT_EQ(display->BeginPaint(nullptr, all, 1), S_OK);
        tagVWDIRECTSURFACE direct{};
        ASSERT_EQ(vwSurfaceBeginRenderDirect(display, &direct), S_OK);
        EXPECT_EQ(direct.depth, c.depth) << c.bits << "/" << c.colorRes;
        EXPECT_EQ(direct.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(direct.redMask, c.red);
        EXPECT_EQ(direct.greenMask, c.green);
        EXPECT_EQ(direct.blueMask, c.blue);
        EXPECT_EQ(direct.scanlineSize, c.scanline);
        vwSurfaceEndRenderDirect(display, &direct);
        // A fill reaches the window as the depth keeps it: short channels widened.
        CUIRgn corner(RECT{0, 0, 8, 4});
        // The fill colour is 0x00BBGGRR, so 0x0000FF is red and reads back as 0xFF0000. At 5 bits
        // the full channel 0x1F must come back as 0xFF, not as 0xF8.
        ASSERT_EQ(display->FillRegion(&corner, 0x0000FF), S_OK);
        ASSERT_EQ(display->EndPaint(), S_OK);
        EXPECT_EQ(display->WindowPixel(7, 3), 0xFF0000u);
        EXPECT_EQ(display->WindowPixel(8, 3), 0u);
        made->Release();
    }
    CVWDIBDisplay::SetScreenDepth(32, 32);
}

TEST(DIBDisplayDepths, ImagesAreComposedIntoSixteenBitMemory)
{
    KQInitMainThreadId();
    CVWDIBDisplay::SetScreenDepth(16, 16);
    auto* viewer = new CKQViewer();
    viewer->SetFrameSize({64, 36}, {64, 36});
    viewer->SetSquarePixels(true);
    viewer->Resize({64, 36});
    ASSERT_EQ(viewer->SetDisplay(GUID_NULL, 0), S_OK);
    viewer->SetZoom({0.5, 0.5}, FALSE);
    PaintLayer layer;
    layer.m_useImage = true;
    layer.m_imageBox = {{0, 0}, {32, 36}};
    viewer->InsertLayer(0, &layer);
    const CUIRgn all(RECT{0, 0, 64, 36});
    ASSERT_EQ(viewer->Paint(nullptr, all), S_OK);
    CVWDisplay* display = viewer->GetDisplayState();
    auto* dib = static_cast<CVWDIBDisplay*>(display);
    EXPECT_EQ(dib->Depth(), 16);
    // Compares channel by channel and accepts a difference of up to 8, the step of a 5-bit
    // channel. Grey 0x47 (71) is kept as 8 in 5 bits and comes back as about 64 to 66, so an exact
    // match cannot be expected.
    auto near = [](DWORD got, DWORD want) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 8)
                return false;
        return true;
    };
    EXPECT_PRED2(near, dib->WindowPixel(2, 18), 0x474747u);
    EXPECT_PRED2(near, dib->WindowPixel(40, 18), 0x101010u);
    display->Release();
    viewer->RemoveLayer(&layer);
    viewer->Release();
    CVWDIBDisplay::SetScreenDepth(32, 32);
}

// The viewer's field display reaches the composition through the viewport's channel bits: each
// shows the rows of one field of the image alone.
TEST(DIBDisplayFields, OneFieldOfAComposedImageIsShownAlone)
{
    KQInitMainThreadId();
    // Paints one striped image on a fresh viewer and returns the 36 window pixels of column 10
    // from top to bottom. Plain calls are used instead of ASSERT macros, which need a function
    // returning void.
    auto shownRows = [](LONG display, LONG dominance) {
        auto* viewer = new CKQViewer();
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->SetSquarePixels(true);
        viewer->Resize({64, 36});
        viewer->SetDisplay(GUID_NULL, 0);
        viewer->SetFieldDisplay(display, dominance);
        PaintLayer layer;
        IKQImage* picture = nullptr;
        qbILCreateAndAllocImage(IID_IKQImage, 64, 36, MFIF_RGBA_RAW_32, 0, reinterpret_cast<void**>(&picture));
        void* bits = nullptr;
        picture->GetPixels(&bits);
        // Even buffer rows dark, odd ones light.
        for (int r = 0; r < 36; ++r)
            std::memset(static_cast<BYTE*>(bits) + r * 64 * 4, r % 2 ? 0xC0 : 0x20, 64 * 4);
        layer.m_useImage = true;
        layer.m_ownImage = picture;
        layer.m_imageBox = {{0, 0}, {64, 36}};
        viewer->InsertLayer(0, &layer);
        const CUIRgn all(RECT{0, 0, 64, 36});
        viewer->Paint(nullptr, all);
        CVWDisplay* shown = viewer->GetDisplayState();
        std::vector<DWORD> rows;
        for (LONG y = 0; y < 36; ++y)
            rows.push_back(static_cast<CVWDIBDisplay*>(shown)->WindowPixel(10, y));
        shown->Release();
        viewer->RemoveLayer(&layer);
        viewer->Release();
        picture->Release();
        return rows;
    };
    // The image is flipped, so window row 0 shows buffer row 35, a light one. Field display 1
    // therefore shows the light odd buffer rows and 0 the dark even ones. The chosen field fills
    // the whole height, so one grey is expected in all 36 rows.
    const std::vector<DWORD> both = shownRows(2, 0);
    const std::vector<DWORD> first = shownRows(1, 0);
    const std::vector<DWORD> second = shownRows(0, 0);
    ASSERT_EQ(both.size(), 36u);
    EXPECT_NE(both[0], both[1]); // both fields: the rows alternate
    for (LONG y = 0; y < 36; ++y) {
        EXPECT_EQ(first[y], 0xC0C0C0u) << y;
        EXPECT_EQ(second[y], 0x202020u) << y;
    }
}
