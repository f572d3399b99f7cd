// Rubber frames with their eight grips, the translate-scale-rotate frame
// with its pivot, and the containers that stretch with them.
#include "overlay_helpers.h"
#include "test_objects.h"

#include <glaver/rubber_frames.h>

#include <gtest/gtest.h>

namespace {

// Gives a grip's place in the frame's own coordinates and returns the reference that Handle gave
// out. For a missing grip it reports a failure and answers the origin, so the caller can go on.
CVWPoint2d HandlePos(const CKQVWRubberFrame& frame, DWORD id)
{
    CKQVWObject* handle = frame.Handle(id);
    EXPECT_NE(handle, nullptr) << id;
    if (!handle)
        return {};
    const CVWPoint2d pos = handle->GetPos();
    handle->Release();
    return pos;
}

// A missing grip counts as not shown. The reference is returned only after the attributes have
// been read.
bool HandleShown(const CKQVWRubberFrame& frame, DWORD id)
{
    CKQVWObject* handle = frame.Handle(id);
    const bool shown = handle && !handle->GetAttributes(VWATTR_HIDDEN);
    if (handle)
        handle->Release();
    return shown;
}

// The axis-aligned rectangle from (x0, y0) to (x1, y1), y up.
RaskRect2f Rect(float x0, float y0, float x1, float y1)
{
    // The constructor takes left, top, right, bottom, and with y up the top is the larger value:
    // Rect(10, 10, 30, 20) becomes (10, 20, 30, 10).
    return RaskRect2f(x0, y1, x1, y0);
}

} // namespace

TEST(RubberFrames, GripsSitOnTheCornersAndEdgeMiddlesAndShowByTheirFlags)
{
    RecordingRoot root;
    // Each grip has one bit. 0x0F shows the four edge middles, 1 to 8, and hides the four corners,
    // 16 to 128, yet all eight exist as children from the start.
    auto* frame = new CVWRubberFrame(0x0F);
    root.AppendChild(frame);
    EXPECT_EQ(frame->GetColor(), 0x0000FFFFu);
    EXPECT_EQ(frame->GetNumChildren(), 8);
    for (DWORD id : {1u, 2u, 4u, 8u})
        EXPECT_TRUE(HandleShown(*frame, id)) << id;
    for (DWORD id : {16u, 32u, 64u, 128u})
        EXPECT_FALSE(HandleShown(*frame, id)) << id;

    // The grips are placed relative to the frame, so the box's position (10, 20) doesn't enter:
    // with a size of 100 by 50 the far corner is at (100, 50) and the left middle at (0, 25).
    frame->SetFrameBox(CVWBox2d(10, 20, 100, 50).Record(), 0);
    struct Place {
        DWORD id;
        tagVWPOINT2D at;
    };
    for (const Place& p : {Place{16, {0, 0}}, Place{32, {0, 50}}, Place{64, {100, 50}}, Place{128, {100, 0}},
                           Place{1, {0, 25}}, Place{2, {50, 50}}, Place{4, {100, 25}}, Place{8, {50, 0}}})
        EXPECT_TRUE(HandlePos(*frame, p.id) == p.at) << p.id;

    root.Clear();
    frame->SetHandles(0xFF, 3);
    // Four grips appear at once, but the frame asks for a single repaint.
    EXPECT_EQ(root.m_boxes.size(), 1u);
    EXPECT_TRUE(HandleShown(*frame, 64));
    root.Clear();
    frame->SetHandles(0xFF, 3); // nothing changes: nothing is invalidated
    EXPECT_TRUE(root.m_boxes.empty());
    frame->Release();
}

TEST(RubberFrames, TheFrameIsHitInsideItsBoxAndOnItsGrips)
{
    CVWRubberFrame frame;
    // One unit is one pixel here. Grips have a size in pixels, so the frame needs the scale to
    // know how far they reach in its own units.
    frame.SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    frame.SetFrameBox(CVWBox2d(10, 10, 40, 20).Record(), 0);
    EXPECT_TRUE(frame.Hit({30, 20}));
    EXPECT_TRUE(frame.Hit({8, 8}));   // on the lower-left grip, outside the box
    EXPECT_FALSE(frame.Hit({0, 0}));
    VWShowObject(&frame, FALSE, 0);
    EXPECT_FALSE(frame.Hit({30, 20}));
}

TEST(RubberFrames, ARubberFrameIsDrawnInYellowWithItsGrips)
{
    PixelCanvas canvas;
    CVWRubberFrame frame;
    frame.SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    frame.SetFrameBox(CVWBox2d(10, 10, 40, 20).Record(), 0);
    frame.OnRender(&canvas.surface);
    // The edge runs from x 10 to 50, with grips at both ends and at 30, so x 20 is bare outline.
    EXPECT_EQ(canvas.At(20, 10), 0xFFFF00u); // the outline between two grips
    EXPECT_EQ(canvas.At(30, 10), 0xC0C0C0u); // the grip in the middle of that edge
    EXPECT_EQ(canvas.At(10, 20), 0xC0C0C0u); // the middle of the left grip (it covers the outline)
    EXPECT_EQ(canvas.At(30, 20), 0u);
}

TEST(TSRRubberFrames, SetRaskRectPlacesTheFrameAndItsGrips)
{
    CVWTSRRubberFrame frame;
    EXPECT_TRUE(frame.SetRaskRect(Rect(10, 10, 30, 20)));
    EXPECT_TRUE((frame.GetPos() == tagVWPOINT2D{10, 10}));
    EXPECT_TRUE((frame.GetSize() == tagVWSIZE2D{20, 10}));
    // Grip places are relative to the frame's position while the quadrilateral keeps the parent's
    // coordinates, so the far corner is (20, 10) for the grip and the right bound below is 30.
    EXPECT_TRUE((HandlePos(frame, 4) == tagVWPOINT2D{20, 5}));
    EXPECT_TRUE((HandlePos(frame, 64) == tagVWPOINT2D{20, 10}));
    EXPECT_TRUE((HandlePos(frame, 16) == tagVWPOINT2D{0, 0}));
    EXPECT_EQ(frame.GetRaskRect()->GetBounds().MaxX(), 30);
    EXPECT_EQ(frame.GetGkRect(), frame.GetRaskRect());
    EXPECT_EQ(CVWTSRRubberFrame::s_vwHandleBox.Record().size.cx, 7);
}

TEST(TSRRubberFrames, AFrameWithoutAreaIsRefusedAndNothingChanges)
{
    CVWTSRRubberFrame frame;
    ASSERT_TRUE(frame.SetRaskRect(Rect(10, 10, 30, 20)));
    // Both x values are 5, so the rectangle has no width. It must be refused before the position
    // or the size is touched.
    EXPECT_FALSE(frame.SetRaskRect(Rect(5, 5, 5, 40)));
    EXPECT_TRUE((frame.GetPos() == tagVWPOINT2D{10, 10}));
    EXPECT_TRUE((frame.GetSize() == tagVWSIZE2D{20, 10}));
    // SetSize reports nothing, so the refusal shows only in the unchanged size and bounds.
    frame.SetSize({0, 10});
    EXPECT_TRUE((frame.GetSize() == tagVWSIZE2D{20, 10}));
    EXPECT_EQ(frame.GetRaskRect()->GetBounds().MaxX(), 30);
    // A real size scales the quadrilateral about the frame's position.
    frame.SetSize({40, 10});
    // The width goes from 20 to 40, a factor of 2 about x 10: the right side moves to 10 + 20 * 2
    // = 50 and the left stays.
    EXPECT_EQ(frame.GetRaskRect()->GetBounds().MaxX(), 50);
    EXPECT_EQ(frame.GetRaskRect()->GetBounds().MinX(), 10);
}

TEST(TSRRubberFrames, ThePivotShowsByItsFlagAndItsBoxIsInTheParentsCoordinates)
{
    CVWTSRRubberFrame hidden(0xFF);
    EXPECT_TRUE(hidden.GetPivotObject()->GetAttributes(VWATTR_HIDDEN));
    // 0xFF covers the eight grips, and the added bit 0x8000 shows the pivot.
    CVWTSRRubberFrame frame(0x80FF);
    EXPECT_FALSE(frame.GetPivotObject()->GetAttributes(VWATTR_HIDDEN));
    frame.SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    frame.SetRaskRect(Rect(10, 20, 40, 40));
    frame.SetRaskPivot({20, 30});
    // The pivot is given in the parent's coordinates and kept relative to the frame: (20, 30) less
    // the position (10, 20) is (10, 10).
    EXPECT_TRUE((frame.GetPivotObject()->GetPivot() == tagVWPOINT2D{10, 10}));
    // The pivot's box (set when it is drawn) moved by the frame's position.
    frame.GetPivotObject()->SetBox(CVWBox2d(-2, -2, 4, 4).Record());
    // The position (10, 20) plus the box's corner (-2, -2) gives (8, 18), and the size stays 4 by
    // 4.
    EXPECT_TRUE(frame.GetPivotBox(3) == CVWBox2d(8, 18, 4, 4).Record());
}

TEST(TSRRubberFrames, TheRenderBoxIsTheQuadrilateralGrownByHalfAGrip)
{
    CVWTSRRubberFrame frame;
    frame.SetUserToView(TestScaleTranslate(2, 2, 0, 0));
    frame.SetRaskRect(Rect(10, 10, 30, 20));
    const CVWBox2d box = frame.GetRenderBox(3);
    // The margin is fixed in pixels, so it shrinks in user units as the zoom grows. The top grows
    // upwards because y points up.
    EXPECT_DOUBLE_EQ(box.GetLeft(), 10 - 1.75); // 3.5 pixels at 2 pixels a unit
    EXPECT_DOUBLE_EQ(box.GetRight(), 30 + 1.75);
    EXPECT_DOUBLE_EQ(box.GetTop(), 20 + 1.75);
}

TEST(TSRRubberFrames, ARotatedQuadrilateralIsHitInsideAndDrawnAlongItsEdges)
{
    PixelCanvas canvas;
    // Without grips, a corner shows the outline's yellow instead of a grip's grey.
    CVWTSRRubberFrame frame(0);
    frame.SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    // A diamond around (30, 18).
    RaskRect2f diamond = Rect(0, 0, 1, 1);
    // A turn of 45 degrees about the origin. The square's half side of 10 becomes a half diagonal
    // of about 14.14, which is how far the diamond's points lie from its centre.
    double m[16] = {0.7071, 0.7071, 0, 0, -0.7071, 0.7071, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    RaskTransfo4 rotate(m);
    diamond = Rect(-10, -10, 10, 10);
    diamond.Transform(rotate);
    // The shift sits in the matrix's last row. It is applied after the turn, since turning last
    // would swing the centre away from (30, 18).
    double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 30, 18, 0, 1};
    diamond.Transform(RaskTransfo4(shift));
    ASSERT_TRUE(frame.SetRaskRect(diamond));
    EXPECT_TRUE(frame.Hit({30, 18}));
    EXPECT_TRUE(frame.Hit({30, 30}));  // inside, near the top point
    // This point lies 10 to the left and 10 up from the centre. The sum of 20 exceeds 14.14, so it
    // is outside the diamond although its bounds reach from about 15.86 to 44.14 across.
    EXPECT_FALSE(frame.Hit({20, 28})); // inside the bounds, outside the diamond
    frame.OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(30, 4), 0xFFFF00u); // a corner of the diamond
    EXPECT_EQ(canvas.At(30, 18), 0u);
}

TEST(TSRRubberFrames, TheContainersClientStretchesWithIt)
{
    auto* frames = new CVWTSRRubberFrames();
    CKQVWObject* client = frames->GetClient();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->IsA(CLSID_CVWRubberFrameClient));
    // Four bits for the four sides: the client is tied to each of them and so takes the
    // container's full size on a resize.
    EXPECT_EQ(client->GetAttachments(), 15);
    frames->OnResize({100, 50});
    EXPECT_TRUE((client->GetSize() == tagVWSIZE2D{100, 50}));
    auto* frame = new CVWTSRRubberFrame();
    frame->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    client->AppendChild(frame);
    frame->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    const CVWBox2d box = frames->GetRenderBox(3);
    // At one pixel a unit the margin is the whole 3.5, added on both sides of the width of 100.
    EXPECT_DOUBLE_EQ(box.GetLeft(), -3.5);
    EXPECT_DOUBLE_EQ(box.GetRight(), 103.5);
    frame->Release();
    client->Release();
    frames->Release();
    CVWRubberFrames plain;
    CKQVWObject* plainClient = plain.GetClient();
    EXPECT_NE(plainClient, nullptr);
    if (plainClient)
        plainClient->Release();
}

TEST(TSRRubberFrames, AReparentTheParentCannotTakeLeavesTheTreeUnchanged)
{
    auto* frame = new CVWRubberFrame();
    auto* handle = frame->Handle(16);
    ASSERT_NE(handle, nullptr);
    auto* stranger = new TestBox({0, 0, 10, 10});
    // Makes the child refuse its new parent. AppendChild must then report failure and leave
    // neither side half linked: the frame still has its eight grips, and the child has no parent.
    stranger->m_refuseReparent = true;
    EXPECT_FALSE(frame->AppendChild(stranger));
    EXPECT_EQ(frame->GetNumChildren(), 8);
    EXPECT_EQ(stranger->GetParent(), nullptr);
    stranger->Release();
    handle->Release();
    frame->Release();
}

// A helper that has not been given a surface must say so in each of its queries, so that a caller
// can't take a null context for a usable one.
TEST(TSRRubberFrames, AFreshRenderHelperHoldsNoContext)
{
    CVWSurfaceRenderHelper helper(true);
    EXPECT_FALSE(helper.IsOK());
    EXPECT_FALSE(helper.IsGDI());
    EXPECT_FALSE(helper.IsOpenGL());
    EXPECT_EQ(helper.GDIContext(), nullptr);
    EXPECT_EQ(helper.OpenGLContext(), nullptr);
}
