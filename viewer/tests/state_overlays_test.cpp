// The viewer's state overlays on a real viewer: their always-on-top layers,
// the pulling indicator and the scaling alert in their corners, and the
// material-information film strip, judged by the pixels they draw.
#include "overlay_helpers.h"
#include "test_objects.h"

#include <glaver/state_overlays.h>
#include <glaver/viewer.h>

#include <kestral/threads.h>

#include <gtest/gtest.h>

namespace {

// Owns one reference to a real viewer and a drawing surface of the same size. Overlays are
// rendered straight onto the surface, so a test reads back just what that one overlay drew and not
// the viewer's whole stack.
struct OverlayViewer {
    // The surface's user box has as many units as the surface has pixels, so a scale of 1 puts
    // user point (5, 45) on pixel (5, 45).
    explicit OverlayViewer(LONG cx = 128, LONG cy = 72)
    {
        KQInitMainThreadId();
        viewer = new CKQViewer();
        viewer->SetFrameSize({static_cast<double>(cx), static_cast<double>(cy)},
                             {static_cast<double>(cx), static_cast<double>(cy)});
        viewer->SetSquarePixels(true);
        viewer->Resize({cx, cy});
        surface = std::make_unique<TestSurface>(cx, cy, tagVWBOX2D{{0, 0}, {static_cast<double>(cx), static_cast<double>(cy)}});
        // The memory is 32 bits deep and filled with zeros, so a pixel nobody has drawn reads 0.
        // The tests' checks for 0 beside a picture rest on this.
        surface->GiveDirect(32, 0);
    }
    // Drops the reference that came with new. Overlays declared after this object in a test are
    // destroyed before it, while the viewer is still there.
    ~OverlayViewer() { viewer->Release(); }
    ULONG TopCount() const
    {
        // Starting at 0 makes a failed count read as no layers.
        ULONG n = 0;
        viewer->GetTopLayerCount(&n);
        return n;
    }
    DWORD At(LONG x, LONG y) const { return DirectPixel(*surface, x, y); }
    CKQViewer* viewer;
    std::unique_ptr<TestSurface> surface;
};

} // namespace

// Five filler layers give the overlays a stack to be placed in. Each position is checked right
// after its own insertion, because a later insertion lower down could shift it.
TEST(StateOverlays, EachOverlayTakesItsAlwaysOnTopPosition)
{
    OverlayViewer v;
    IViewerAlwaysOnTop* top = nullptr;
    ASSERT_EQ(v.viewer->QueryInterface(IID_IViewerAlwaysOnTop, reinterpret_cast<void**>(&top)), S_OK);
    std::vector<CVWLayer*> others;
    for (int i = 0; i < 5; ++i) {
        others.push_back(new CVWLayer(v.viewer, nullptr));
        ASSERT_EQ(top->InsertAlwaysOnTop(v.TopCount(), static_cast<IViewerLayer*>(others.back())), S_OK);
    }
    // With five layers in the group, 99 lies past the end and is refused. The later count of 8
    // confirms that nothing was added by this call.
    EXPECT_EQ(top->InsertAlwaysOnTop(99, static_cast<IViewerLayer*>(others[0])), E_INVALIDARG);
    ULONG all = 0;
    top->GetLayerCount(&all);
    // The full count includes the always-on-top layers, and FindLayer numbers the whole stack with
    // the ordinary layers first. Position 4 of the top group is therefore index ordinary + 4.
    const ULONG ordinary = all - v.TopCount();

    CVWScaledStateUI scaled;
    ASSERT_EQ(scaled.Initialize(v.viewer), S_OK);
    EXPECT_EQ(v.viewer->FindLayer(static_cast<IViewerLayer*>(scaled.GetLayer())), static_cast<int>(ordinary + 4));
    CVWPullingStateUI pulling;
    ASSERT_EQ(pulling.Initialize(v.viewer), S_OK);
    EXPECT_EQ(v.viewer->FindLayer(static_cast<IViewerLayer*>(pulling.GetLayer())), static_cast<int>(ordinary + 3));
    // This overlay is reference counted and lives on the heap, so it needs Release after
    // Terminate. The other two live on the stack and need just Terminate.
    auto* material = new CVWVornMaterialInfoUI();
    ASSERT_EQ(material->Initialize(v.viewer), S_OK);
    EXPECT_EQ(v.TopCount(), 8u);

    EXPECT_EQ(pulling.Terminate(), S_OK);
    EXPECT_EQ(scaled.Terminate(), S_OK);
    EXPECT_EQ(material->Terminate(), S_OK);
    material->Release();
    // 5 fillers and 3 overlays made 8; each Terminate took its own layer out and left the fillers
    // alone.
    EXPECT_EQ(v.TopCount(), 5u);
    for (CVWLayer* layer : others) {
        v.viewer->RemoveLayer(static_cast<IViewerLayer*>(layer));
        layer->Release();
    }
    top->Release();
}

// A null viewer, an update before initialization and a viewer lacking the needed interface each
// have their own error code.
TEST(StateOverlays, BadCallsAreRefused)
{
    CVWPullingStateUI pulling;
    EXPECT_EQ(pulling.Initialize(nullptr), E_INVALIDARG);
    CVWScaledStateUI scaled;
    EXPECT_EQ(scaled.Initialize(nullptr), E_INVALIDARG);
    EXPECT_EQ(scaled.UpdateAttributes(1), E_POINTER);
    // A viewer without the always-on-top face: nothing is left behind.
    TestViewer plain;
    // TestViewer answers just IUnknown and IViewer, so asking it for the always-on-top interface
    // fails. The failed Initialize must leave no layer behind and give back each reference it
    // took, which is why m_refs ends at its starting value of 1.
    EXPECT_EQ(pulling.Initialize(&plain), E_FAIL);
    EXPECT_EQ(pulling.GetLayer(), nullptr);
    EXPECT_EQ(scaled.Initialize(&plain), E_FAIL);
    EXPECT_EQ(scaled.GetIndicator(), nullptr);
    EXPECT_EQ(plain.m_refs, 1u);
}

TEST(StateOverlays, ThePullingIndicatorSitsInTheLowerLeftCornerWhileShown)
{
    OverlayViewer v;
    CVWPullingStateUI pulling;
    ASSERT_EQ(pulling.Initialize(v.viewer), S_OK);
    // Initialize leaves the layer hidden; Show then clears or sets the hidden attribute on the
    // layer, not on the picture inside it.
    EXPECT_TRUE(pulling.GetLayer()->GetAttributes(VWATTR_HIDDEN));
    pulling.Show(1);
    EXPECT_TRUE(pulling.IsShown());
    EXPECT_FALSE(pulling.GetLayer()->GetAttributes(VWATTR_HIDDEN));
    CKQVWObject* picture = pulling.GetLayer()->ChildIndexToPtr(0);
    ASSERT_NE(picture, nullptr);
    // With an identity transform y grows downwards from the top, so the lower left corner of the
    // view is (0, 72).
    picture->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    picture->OnRender(v.surface.get());
    // The picture is 37 x 47 with its top-left corner at (0, 72 - 47).
    EXPECT_EQ(v.At(5, 45), 0x909090u);  // the tab
    EXPECT_EQ(v.At(18, 51), 0x808080u); // the cog's hub
    EXPECT_EQ(v.At(35, 26), 0u);        // the rounded corner lets the picture through
    EXPECT_EQ(v.At(40, 60), 0u);        // beside it
    // The box is given as left, top, width and height: 25 + 47 = 72, the bottom edge of the view.
    EXPECT_TRUE(picture->GetRenderBox(3) == CVWBox2d(0, 25, 37, 47).Record());
    picture->Release();
    pulling.Show(0);
    EXPECT_TRUE(pulling.GetLayer()->GetAttributes(VWATTR_HIDDEN));
    pulling.Terminate();
}

// Whole-number zooms keep the alert hidden, while 1.5 and 0.5 bring it up. What counts is the zoom
// divided by the dots per unit.
TEST(StateOverlays, TheScalingAlertShowsOnlyAtZoomsBetweenWholePixels)
{
    OverlayViewer v;
    CVWScaledStateUI scaled;
    ASSERT_EQ(scaled.Initialize(v.viewer), S_OK);
    CVWScaledStateUIObject* alert = scaled.GetIndicator();
    ASSERT_NE(alert, nullptr);
    struct Case {
        double zoom;
        bool shown;
    };
    for (const Case c : {Case{1, false}, Case{2, false}, Case{1.5, true}, Case{0.5, true}, Case{3, false}}) {
        // The negative y scale with an offset of 72 makes y point up. Setting the transform is
        // enough to refresh the hidden attribute; no separate update call is made.
        alert->SetUserToView(TestScaleTranslate(c.zoom, -c.zoom, 0, 72));
        EXPECT_EQ(alert->GetAttributes(VWATTR_HIDDEN) == 0, c.shown) << c.zoom;
    }
    // Dots per unit of 2: a zoom of 3 is 1.5 image pixels a view pixel.
    scaled.SetDPU({2, 2});
    alert->SetUserToView(TestScaleTranslate(3, -3, 0, 72));
    EXPECT_FALSE(alert->GetAttributes(VWATTR_HIDDEN));
    // The zoom still stands at 1.5 image pixels a view pixel, where the alert would show, so being
    // hidden now can come just from the switch.
    EXPECT_EQ(scaled.UpdateAttributes(0), S_OK); // switched off
    EXPECT_TRUE(alert->GetAttributes(VWATTR_HIDDEN));

    scaled.SetDPU({1, 1});
    alert->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    // At zoom 1 the alert is hidden, yet a direct OnRender still draws it: the hidden attribute is
    // not consulted on this path.
    alert->OnRender(v.surface.get());
    // 16 x 16 in the lower right corner: a yellow disc with a black bar.
    EXPECT_EQ(v.At(128 - 16 + 4, 72 - 16 + 8), 0xFFCC00u);
    EXPECT_EQ(v.At(128 - 16 + 8, 72 - 16 + 5), 0u);
    EXPECT_EQ(v.At(128 - 16, 72 - 16), 0u); // outside the disc
    EXPECT_EQ(scaled.Terminate(), S_OK);
}

TEST(StateOverlays, TheFilmStripDrawsItsTeethMarksAndMarkers)
{
    OverlayViewer v(200, 120);
    auto* material = new CVWVornMaterialInfoUI();
    ASSERT_EQ(material->Initialize(v.viewer), S_OK);
    material->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    // A view 100 high gives teeth 20 high, while the view of 120 drawn below gives 40, so the
    // height is not a fixed share of the view.
    EXPECT_EQ(CVWVornMaterialInfoUI::ElementBoxInVCS(VWMATERIAL_LEFT_TEETH, CVWBox2d(0, 0, 300, 100)).GetHeight(),
              20);
    // The first colour goes to the global marker and the second to the clip marker. Three
    // different colours make a mix-up of the arguments visible.
    material->SetFlags(VWMATERIAL_LEFT_TEETH | VWMATERIAL_GLOBAL_MARKER | VWMATERIAL_CLIP_MARKER, 0x0000FF,
                       0x00FF00, 0xFF0000);
    material->OnRender(v.surface.get());
    // Left teeth in (0, 40)-(20, 80): seven rows of grey XOR-filled triangles with dark outlines.
    int grey = 0, outline = 0;
    for (LONG y = 0; y < 120; ++y) {
        for (LONG x = 0; x < 200; ++x) {
            const DWORD p = v.At(x, y);
            // The teeth's box is widened by a pixel on the sides where an outline may spill over.
            const bool inTeeth = x >= 0 && x <= 21 && y >= 39 && y <= 81;
            grey += p == 0x808080 && inTeeth;
            outline += p == 0x555555 && inTeeth;
            // Left of x = 60 nothing but the teeth may draw. Columns from 60 on are left out
            // because the markers lie there.
            if (x < 60 && !inTeeth) {
                EXPECT_EQ(p, 0u) << x << "," << y;
            }
        }
    }
    EXPECT_GT(grey, 10);
    EXPECT_GT(outline, 10);
    // The global marker, an ellipse in (70, 80)-(80, 100), filled with its colour (blue).
    EXPECT_EQ(v.At(75, 90), 0x0000FFu);
    // The clip marker, a triangle pointing up in (120, 80)-(130, 100), in green.
    EXPECT_EQ(v.At(124, 96), 0x00FF00u);
    // Close to the box's upper left corner, which a triangle pointing up leaves empty.
    EXPECT_EQ(v.At(121, 82), 0u);
    material->Terminate();
    material->Release();
}

// An element just turned off must still be covered by the render box, or its old pixels would not
// be repainted. The next OnRender ends that.
TEST(StateOverlays, ElementsTurnedOffStayInTheRegionUntilTheNextDrawing)
{
    OverlayViewer v(200, 120);
    auto* material = new CVWVornMaterialInfoUI();
    ASSERT_EQ(material->Initialize(v.viewer), S_OK);
    material->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    material->SetFlags(VWMATERIAL_LEFT_MARK | VWMATERIAL_RIGHT_MARK, 0, 0, 0);
    material->SetFlags(VWMATERIAL_RIGHT_MARK, 0, 0, 0);
    // The left mark is already off here, but the box still reaches from 15 or less to 185 or more.
    const CVWBox2d both = material->GetRenderBox(3);
    EXPECT_LE(both.GetLeft(), 15);
    EXPECT_GE(both.GetRight(), 185);
    material->OnRender(v.surface.get());
    const CVWBox2d after = material->GetRenderBox(3);
    // After the drawing just the right mark counts, so the left edge moves to 170 or beyond.
    EXPECT_GE(after.GetLeft(), 170);
    material->Terminate();
    material->Release();
}
