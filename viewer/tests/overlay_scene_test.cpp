// A layer holding one of each overlay, painted by a viewer on its DIB
// display (offscreen), checked by the pixels the display's window shows.
#include "overlay_helpers.h"

#include <glaver/display.h>
#include <glaver/image_object.h>
#include <glaver/paths.h>
#include <glaver/rubber_frames.h>
#include <glaver/shapes.h>
#include <glaver/viewer.h>

#include <kestral/threads.h>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(OverlayScene, EveryOverlayOfALayerShowsOnTheViewersDisplay)
{
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    viewer->SetFrameSize({128, 72}, {128, 72});
    viewer->SetSquarePixels(true);
    viewer->Resize({128, 72});
    ASSERT_EQ(viewer->SetDisplay(GUID_NULL, 0), S_OK);
    auto* layer = new CVWLayer(viewer, nullptr);
    ASSERT_EQ(viewer->InsertLayer(0, static_cast<IViewerLayer*>(layer)), S_OK);

    // Bottom first: the image, then the shapes over it.
    auto* image = new CVWImage();
    auto picture = SolidImage(20, 20, 0, 0, 255);
    picture->SetPosition(90, 40);
    ASSERT_EQ(image->SetImage(picture.get(), 0), S_OK);
    image->SetOpacity(128);
    auto* frame = new CVWFrame(0x0000FF, VW_R2_COPYPEN);
    frame->SetFrameBox(CVWBox2d(10, 10, 20, 10).Record(), 0);
    auto* rubber = new CVWRubberFrame();
    rubber->SetFrameBox(CVWBox2d(40, 10, 30, 20).Record(), 0);
    auto* path = new CVWPath();
    path->SetPath(RaskPath2f(RaskRect2f(10, 60, 30, 40)), 0);
    auto* stroke = new CVWPolyline();
    stroke->SetLineColor(0x00FF00);
    for (CKQVWObject* object : std::initializer_list<CKQVWObject*>{image, frame, rubber, path, stroke}) {
        layer->AppendChild(object);
        object->Release();
    }
    tagVWVIEWPORTINFO info{};
    ASSERT_EQ(vwGetViewportInfo(viewer, &info), S_OK);
    layer->SetUserToView(info.viewport.userToView);
    stroke->AddSample({50, 60}, 0);
    stroke->AddSample({70, 60}, 0);

    CUIRgn all(RECT{0, 0, 128, 72});
    ASSERT_EQ(viewer->Paint(nullptr, all), S_OK);
    CVWDisplay* display = viewer->GetDisplayState();
    auto pixel = [display](LONG x, LONG y) { return static_cast<CVWDIBDisplay*>(display)->WindowPixel(x, y); };
    // User y runs up: the frame's lower edge (y 10) is window row 72 - 10 - 1.
    EXPECT_EQ(pixel(20, 61), 0xFF0000u);          // the red frame
    EXPECT_EQ(pixel(20, 55), VW_COLOR_INSIDE_FRAME); // inside it, the frame's own ground
    EXPECT_EQ(pixel(45, 42), 0xFFFF00u);             // the rubber frame's upper edge, yellow
    EXPECT_EQ(pixel(55, 42), 0xC0C0C0u);             // its grip in the middle of that edge
    EXPECT_EQ(pixel(20, 12), 0xFFFFFFu - VW_COLOR_INSIDE_FRAME); // the path's inverted outline
    EXPECT_EQ(pixel(60, 12), 0x00FF00u);             // the green stroke
    // The blue image at half opacity over the dark grey of its box: twenty
    // rows of the mixed colour in its columns.
    int mixedRows = 0;
    for (LONG y = 0; y < 72; ++y) {
        const DWORD mixed = pixel(100, y);
        mixedRows += std::abs(static_cast<int>(mixed & 0xFF) - (255 + 0x47) / 2) <= 3 &&
                     std::abs(static_cast<int>(mixed >> 16) - 0x47 / 2) <= 3;
    }
    EXPECT_EQ(mixedRows, 20);
    display->Release();

    viewer->RemoveLayer(static_cast<IViewerLayer*>(layer));
    layer->Release();
    viewer->Release();
}
