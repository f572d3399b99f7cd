// Shape overlays judged by the pixels they leave on a 32-bit surface: lines,
// frames, the magnifier, ellipses, filled rectangles, grips, labels, the
// XOR grid and the output-area guides; their boxes, regions and hits.
#include "overlay_helpers.h"
#include "test_objects.h"

#include <glaver/server.h>
#include <glaver/shapes.h>

#include <oskelgpu/oskelgpu.h>
#include <tovaline_testing/offscreen_app.h>

#include <gtest/gtest.h>

#include <set>

namespace {


// The tests render shapes onto a 64 x 36 canvas and read its pixels back, or hang them under a
// RecordingRoot and check which boxes they invalidate. The last argument of the shape setters
// chooses between a silent change (0) and one that invalidates (1). Colours go in as COLORREF,
// with red in the low byte, and are read back as 0xRRGGBB, so 0x0000FF comes back as 0xFF0000. A
// shape made with new is released by its test even after AppendChild. Under this transform one
// user unit is one pixel, so box coordinates can be read as pixel positions.
const tagVWTRANSFO4 kOneToOne = TestScaleTranslate(1, 1, 0, 0);

} // namespace

TEST(ShapeLines, ALineDrawsBetweenItsPointsAndItsBoxGrowsByAPixel)
{
    PixelCanvas canvas;
    CVWLine line(0x0000FF, VW_R2_COPYPEN);
    line.SetUserToView(TestScaleTranslate(2, 2, 0, 0));
    // At scale 2 the grown box starts at 5 - 0.5 = 4.5 on both axes, is 20 + 1 = 21 wide and 0 + 1
    // = 1 high.
    line.SetLine({5, 5}, {25, 5}, 0);
    // Thickness 0 still grows the box by one pixel (half a unit here) on every side.
    EXPECT_TRUE(line.GetRenderBox(3) == CVWBox2d(4.5, 4.5, 21, 1).Record());
    EXPECT_TRUE(line.Hit({10, 5}));
    EXPECT_FALSE(line.Hit({10, 8}));
    line.SetUserToView(kOneToOne);
    line.OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(5, 5), 0xFF0000u);
    EXPECT_EQ(canvas.At(15, 5), 0xFF0000u);
    // Thickness 0 still draws a line, exactly one pixel high here.
    EXPECT_EQ(canvas.At(15, 6), 0u);
    // SetPos moves only the from point; GetPos reports it.
    line.SetPos({10, 10});
    EXPECT_TRUE((line.GetPos() == tagVWPOINT2D{10, 10}));
    EXPECT_TRUE((line.GetTo() == tagVWPOINT2D{25, 5}));
}

TEST(ShapeLines, SetLineInvalidatesTheOldAndTheNewBox)
{
    RecordingRoot root;
    auto* line = new CVWLine();
    root.AppendChild(line);
    line->SetUserToView(kOneToOne);
    line->SetLine({0, 0}, {10, 0}, 0);
    line->SetLine({0, 0}, {10, 0}, 1); // unchanged: nothing
    EXPECT_TRUE(root.m_boxes.empty());
    line->SetLine({20, 20}, {30, 20}, 1);
    ASSERT_EQ(root.m_boxes.size(), 1u);
    // The old line grown by a pixel spans (-1,-1) to (11,1), the new one (19,19) to (31,21). Their
    // union is 32 x 22 and arrives as one box.
    EXPECT_TRUE(CVWBox2d(root.m_boxes[0]) == CVWBox2d(-1, -1, 32, 22).Record());
    line->Release();
}

TEST(ShapeFrames, AFrameOutlinesItsBoxAndItsRegionIsFourEdgeStrips)
{
    PixelCanvas canvas;
    CVWFrame frame(0x00FF00, VW_R2_COPYPEN);
    frame.SetUserToView(kOneToOne);
    frame.SetFrameBox(CVWBox2d(10, 10, 20, 10).Record(), 0);
    frame.OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(10, 10), 0x00FF00u);
    // The right and bottom ends are exclusive: 10 + 20 and 10 + 10 make (29,19) the last corner
    // drawn.
    EXPECT_EQ(canvas.At(29, 19), 0x00FF00u);
    EXPECT_EQ(canvas.At(20, 10), 0x00FF00u);
    EXPECT_EQ(canvas.At(20, 15), 0u);
    EXPECT_EQ(canvas.At(30, 15), 0u);
    // Two full rows of 20 and two columns of 10, less the corners already counted in the rows.
    EXPECT_EQ(canvas.Count(0x00FF00), 2 * 20 + 2 * 8);

    // The region holds the edges, not the inside (it keeps them on its 8-pixel grid).
    CVWFrame large;
    large.SetUserToView(kOneToOne);
    // Both sides are multiples of 8, so the grid does not shift the outer edges.
    large.SetFrameBox(CVWBox2d(0, 0, 48, 32).Record(), 0);
    IEnumVWBOX2D* region = large.GetRenderRgn(3);
    ASSERT_NE(region, nullptr);
    // Next moves the enumerator on, so each query rewinds it first; otherwise a second query would
    // start where the first one stopped.
    auto covers = [region](double x, double y) {
        tagVWBOX2D box;
        ULONG fetched = 0;
        region->Reset();
        while (region->Next(1, &box, &fetched) == S_OK && fetched == 1)
            if (CVWBox2d(box).Hit({x, y}))
                return true;
        return false;
    };
    EXPECT_TRUE(covers(0.5, 16));
    EXPECT_TRUE(covers(47.5, 16));
    EXPECT_TRUE(covers(24, 0.5));
    EXPECT_TRUE(covers(24, 31.5));
    EXPECT_FALSE(covers(24, 16));
    region->Release();
}

TEST(ShapeFrames, AnXorFrameDrawsOnlyWhereThereIsADeviceContext)
{
    CVWFrame frame(0xFFFFFF, VW_R2_XORPEN);
    frame.SetFrameBox(CVWBox2d(0, 0, 10, 10).Record(), 0);
    TestSurface dib(64, 36, {{0, 0}, {64, 36}}, VW_SURFACE_DIB);
    TestSurface opengl(64, 36, {{0, 0}, {64, 36}}, VW_SURFACE_OPENGL);
    EXPECT_EQ(frame.CanRenderToSurface(&dib), S_OK);
    // S_FALSE is a success code, so callers have to compare with S_OK and not use SUCCEEDED.
    EXPECT_EQ(frame.CanRenderToSurface(&opengl), S_FALSE);
    frame.SetDrawMode(VW_R2_COPYPEN);
    EXPECT_EQ(frame.CanRenderToSurface(&opengl), S_OK);
    EXPECT_EQ(frame.CanRenderToSurface(nullptr), E_POINTER);
}

TEST(ShapeFrames, MovingAFrameInvalidatesTheUnionOfTheOldAndNewRegions)
{
    RecordingRoot root;
    auto* frame = new CVWFrame();
    root.AppendChild(frame);
    frame->SetUserToView(kOneToOne);
    frame->SetFrameBox(CVWBox2d(8, 8, 16, 16).Record(), 0);
    // The return value tells whether the box changed; an equal box invalidates nothing even with
    // redraw asked for.
    EXPECT_FALSE(frame->SetFrameBox(CVWBox2d(8, 8, 16, 16).Record(), 1));
    EXPECT_TRUE(root.m_boxes.empty());
    EXPECT_TRUE(frame->SetFramePos({40, 8}, 1));
    ASSERT_EQ(root.m_boxes.size(), 1u);
    // The move keeps the 16 x 16 size: (8,8)-(24,24) and (40,8)-(56,24) together span 48 x 16.
    EXPECT_TRUE(root.Union() == CVWBox2d(8, 8, 48, 16).Record());
    frame->Release();
}

TEST(ShapeMagnifier, TheSourceRectangleIsTheCentralPartAtTheFactor)
{
    // The 100 x 60 rectangle is divided by 2 to 50 x 30 and centred: left is 10 + (100 - 50) / 2 =
    // 35, top is 20 + (60 - 30) / 2 = 35.
    const RECT s = CKQVWMagnifyFrame::SourceRect(RECT{10, 20, 110, 80}, 2);
    EXPECT_EQ(s.left, 35);
    EXPECT_EQ(s.top, 35);
    EXPECT_EQ(s.right - s.left, 50);
    EXPECT_EQ(s.bottom - s.top, 30);
    EXPECT_EQ(VWLuminance(255, 0, 0), 76);
    EXPECT_EQ(VWLuminance(255, 255, 255), 255);
    EXPECT_EQ(VWLuminance(0, 255, 0), 149);
    CKQVWMagnifyFrame frame;
    tagVWBOX2D out;
    frame.MagnifyBox(CVWBox2d(10, 10, 10, 4).Record(), &out, 3);
    // The centre (15,12) stays put while 10 x 4 grows to 30 x 12, which puts the origin at (0,6).
    EXPECT_TRUE(CVWBox2d(out) == CVWBox2d(0, 6, 30, 12).Record());
    EXPECT_EQ(frame.GetFactor(), 3u);
}

TEST(ShapeMagnifier, ItShowsTheMiddleEnlargedAsLuminance)
{
    PixelCanvas canvas;
    // A red square in the middle of the frame's box, the rest black.
    canvas.Fill(18, 13, 22, 17, 0xFF0000);
    CKQVWMagnifyFrame frame(0xFFFFFF, VW_R2_COPYPEN, 2, VWMAGNIFY_LUMINANCE);
    frame.SetUserToView(kOneToOne);
    frame.SetFrameBox(CVWBox2d(10, 5, 20, 20).Record(), 0);
    frame.OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(20, 15), 0x4C4C4Cu); // luminance 76 of red, doubled in size
    // Black before rendering: doubled about the centre, the 4 x 4 square becomes 8 x 8 and starts
    // at (16,11).
    EXPECT_EQ(canvas.At(16, 11), 0x4C4C4Cu);
    EXPECT_EQ(canvas.At(13, 8), 0u);
    EXPECT_EQ(canvas.At(10, 5), 0xFFFFFFu); // the outline
}

TEST(ShapeFills, AnEllipseOutlinesAndARectangleFills)
{
    PixelCanvas canvas;
    CVWEllipse ellipse(0x0000FF, VW_R2_COPYPEN);
    ellipse.SetUserToView(kOneToOne);
    // An odd size gives the ellipse a middle pixel, 10, so its topmost and leftmost points fall on
    // exact pixels.
    ellipse.SetEllipseBox(CVWBox2d(0, 0, 21, 21).Record(), 0);
    ellipse.OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(10, 0), 0xFF0000u);
    EXPECT_EQ(canvas.At(0, 10), 0xFF0000u);
    // The centre stays black because the ellipse is only an outline, unlike the rectangle below.
    EXPECT_EQ(canvas.At(10, 10), 0u);
    EXPECT_EQ(canvas.At(0, 0), 0u);

    CVWRect rect(0x00FF00, VW_R2_COPYPEN);
    rect.SetUserToView(kOneToOne);
    rect.SetRectBox(CVWBox2d(30, 10, 10, 5).Record(), 0);
    rect.OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(30, 10), 0x00FF00u);
    EXPECT_EQ(canvas.At(39, 14), 0x00FF00u);
    EXPECT_EQ(canvas.At(40, 14), 0u);
    EXPECT_TRUE(rect.Hit({35, 12}));
}

TEST(ShapeHandles, AHandleShowsItsGripAndTheSelectedOneWhenSelected)
{
    PixelCanvas canvas;
    RecordingRoot root;
    auto* handle = new CVWHandle();
    root.AppendChild(handle);
    handle->SetUserToView(kOneToOne);
    EXPECT_EQ(handle->GetBitmapId(), IDB_VW_HANDLE);
    EXPECT_EQ(handle->GetBitmapSize().cx, 7);
    // The position is the middle of the grip: 7 pixels leave 3 on either side, so the box starts
    // at (17,7) and its last pixel is (23,13).
    handle->SetHandlePos({20, 10}, 0);
    EXPECT_TRUE(handle->GetRenderBox(3) == CVWBox2d(17, 7, 7, 7).Record());
    handle->OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(20, 10), 0xC0C0C0u);
    EXPECT_EQ(canvas.At(17, 7), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(23, 13), 0x808080u);
    EXPECT_EQ(canvas.At(24, 10), 0u);

    VWSelectObject(handle, TRUE, 0);
    EXPECT_EQ(handle->GetBitmapId(), IDB_VW_HANDLE_SELECTED);
    handle->OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(20, 10), 0xFF0000u);
    VWSelectObject(handle, FALSE, 0);
    EXPECT_EQ(handle->GetBitmapId(), IDB_VW_HANDLE);

    // Drops what the earlier steps recorded, so that the move alone is measured.
    root.Clear();
    handle->SetHandlePos({40, 10}, 1);
    ASSERT_EQ(root.m_boxes.size(), 1u);
    // The old grip starts at 17 and the new one ends at 40 - 3 + 7 = 44. The box has to cover both
    // and may be larger.
    EXPECT_LE(root.Union().GetLeft(), 17);
    EXPECT_GE(root.Union().GetRight(), 44);
    handle->Release();
}

TEST(ShapeHandles, ABitmapThatDoesNotExistLeavesNothingToDraw)
{
    PixelCanvas canvas;
    CVWBitmap bitmap;
    EXPECT_FALSE(bitmap.SetBitmap(GlaverInstance(), 12345));
    EXPECT_TRUE(vwIsBox2dEmpty(bitmap.GetRenderBox(3)));
    bitmap.OnRender(&canvas.surface);
    // The shape gives up before it even begins drawing on the surface.
    EXPECT_EQ(canvas.surface.m_begins, 0);
}

class ShapeLabels : public tovaline_test::OffscreenApplicationTest {};

TEST_F(ShapeLabels, ALabelIsXorWhiteTextInItsExtent)
{
    PixelCanvas canvas;
    RecordingRoot root;
    auto* label = new CVWLabel(L"X = 1");
    root.AppendChild(label);
    label->SetUserToView(kOneToOne);
    label->SetLabelPos({2, 2}, 0);
    // The extent depends on the font, so it is measured and checked against lower bounds, not
    // fixed numbers.
    const SIZE extent = label->TextExtent();
    EXPECT_GT(extent.cx, 10);
    EXPECT_GT(extent.cy, 8);
    EXPECT_TRUE(label->GetRenderBox(3) == CVWBox2d(2, 2, extent.cx, extent.cy).Record());
    label->OnRender(&canvas.surface);
    const int white = canvas.Count(0xFFFFFF);
    EXPECT_GT(white, 5);
    // Nothing outside the extent.
    for (LONG y = 0; y < 36; ++y)
        for (LONG x = 0; x < 64; ++x)
            if (canvas.At(x, y)) {
                EXPECT_TRUE(x >= 2 && x < 2 + extent.cx && y >= 2 && y < 2 + extent.cy) << x << "," << y;
            }
    // XOR: drawn again, the text is gone.
    label->OnRender(&canvas.surface);
    // Works only if the second pass hits exactly the same pixels as the first.
    EXPECT_EQ(canvas.Count(0), 64 * 36);
    // The same text still invalidates the old and the new box.
    root.Clear();
    label->SetLabel(L"X = 1", 1);
    // Unlike SetLine, equal text is not skipped, and the two boxes are reported separately, not as
    // a union.
    EXPECT_EQ(root.m_boxes.size(), 2u);
    EXPECT_EQ(std::wstring(label->GetLabel()), L"X = 1");
    label->Release();
}

TEST(ShapeGrid, DotsAreXoredTwentyUnitsApartAndNeverCloserThanTenPixels)
{
    struct Case {
        double scale;
        int spacing; // pixels between dots
    };
    // At 0.5 the 20 units are exactly 10 pixels, which is still allowed. At 0.25 they would be 5,
    // so the step doubles to 40 units, again 10 pixels.
    for (const Case c : {Case{1, 20}, Case{0.5, 10}, Case{0.25, 10}}) {
        PixelCanvas canvas;
        // Viewport and region are in user units, so they grow as the scale shrinks; at 0.25 the 64
        // pixels show 256 units.
        canvas.surface.m_viewport.userBox = {{0, 0}, {64 / c.scale, 36 / c.scale}};
        canvas.surface.m_viewport.frameBox = canvas.surface.m_viewport.userBox;
        canvas.surface.m_region = {canvas.surface.m_viewport.userBox};
        CVWGrid grid;
        grid.SetGridColor(0x00FF00);
        grid.SetUserToView(TestScaleTranslate(c.scale, c.scale, 0, 0));
        grid.OnRender(&canvas.surface);
        // A set keeps the columns sorted, so its first two entries are neighbouring dots.
        std::set<LONG> columns;
        for (LONG x = 0; x < 64; ++x)
            if (canvas.At(x, 0) == 0x00FF00)
                columns.insert(x);
        ASSERT_GE(columns.size(), 2u) << c.scale;
        EXPECT_EQ(*std::next(columns.begin()) - *columns.begin(), c.spacing) << c.scale;
        EXPECT_EQ(*columns.begin(), 0);
        EXPECT_EQ(canvas.At(1, 0), 0u);
        const CVWSize2d step = grid.EffectiveStep(TestScaleTranslate(c.scale, c.scale, 0, 0));
        EXPECT_DOUBLE_EQ(step.cx(), c.scale == 0.25 ? 40 : 20);
        // XOR: a second pass puts the pixels back.
        grid.OnRender(&canvas.surface);
        EXPECT_EQ(canvas.Count(0), 64 * 36) << c.scale;
    }
}

TEST(ShapeGrid, AnOffsetLargerThanTheStepIsReducedToItsRemainder)
{
    PixelCanvas canvas;
    CVWGrid grid;
    grid.SetGridColor(0xFFFFFF);
    grid.SetOffset({45, 0});
    grid.SetUserToView(kOneToOne);
    grid.OnRender(&canvas.surface);
    // 45 less two steps of 20 leaves 5, so the dots stand at 5, 25 and 45.
    EXPECT_EQ(canvas.At(5, 0), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(25, 20), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(0, 0), 0u);
    // The 64 x 36 surface, one unit larger on every side.
    EXPECT_TRUE(grid.GetBox() == CVWBox2d(-1, -1, 66, 38).Record());
}

TEST(ShapeOutputArea, SafeAreasFitTheAspectRatioAndShrinkByTheirMargins)
{
    CVWOutputArea area;
    EXPECT_DOUBLE_EQ(area.GetSafeAreaAspectRatio(), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(area.GetSafeActionMargin(), 0.05);
    EXPECT_DOUBLE_EQ(area.GetSafeTitleMargin(), 0.1);
    EXPECT_TRUE(area.GetDisplaySafeAction() && area.GetDisplaySafeTitle() && area.GetDisplaySafeCrosshair());
    EXPECT_FALSE(area.GetSafeAreaOutside());

    // Fitting inside, the height decides: 100 * 4 / 3 = 133.33 wide, centred with (200 - 133.33) /
    // 2 = 33.33 on the left.
    const CVWBox2d inside = CVWOutputArea::FitBox(CVWBox2d(0, 0, 200, 100).Record(), 4.0 / 3.0, TRUE);
    EXPECT_NEAR(inside.Record().size.cx, 133.333333, 1e-5);
    EXPECT_NEAR(inside.GetLeft(), 33.333333, 1e-5);
    // Fitting around, the width decides: 200 * 3 / 4 = 150 high, so 25 stick out at either end.
    // GetBottom is the smaller y, here -25.
    const CVWBox2d outside = CVWOutputArea::FitBox(CVWBox2d(0, 0, 200, 100).Record(), 4.0 / 3.0, FALSE);
    EXPECT_DOUBLE_EQ(outside.Record().size.cy, 150);
    EXPECT_DOUBLE_EQ(outside.GetBottom(), -25);
    EXPECT_TRUE(CVWOutputArea::FitBox(CVWBox2d(0, 0, 40, 30).Record(), 4.0 / 3.0, TRUE) ==
                CVWBox2d(0, 0, 40, 30).Record());
    // The margin is a share of the full side and comes off both ends: 100 - 2 * 10 = 80.
    EXPECT_TRUE(CVWOutputArea::ShrinkBox(CVWBox2d(0, 0, 100, 100).Record(), 0.1) == CVWBox2d(10, 10, 80, 80).Record());
}

TEST(ShapeOutputArea, TheGuidesAreOutlinedInWhiteLightGreyAndGreyWithACrosshair)
{
    PixelCanvas canvas;
    CVWOutputArea area;
    area.SetUserToView(kOneToOne);
    // 40 x 30 already has the 4:3 ratio, so the fitted box is the box itself.
    area.SetBox(CVWBox2d(0, 0, 40, 30).Record());
    area.OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(0, 0), 0xFFFFFFu);   // the fitted box
    // 5 % of 40 x 30 is 2 across and 1.5 down, which lands on row 1.
    EXPECT_EQ(canvas.At(2, 1), 0xC0C0C0u);   // safe action: 5 % in
    EXPECT_EQ(canvas.At(4, 3), 0x808080u);   // safe title: 10 % in
    EXPECT_EQ(canvas.At(20, 15), 0xFFFFFFu); // the crosshair's middle
    EXPECT_EQ(canvas.At(10, 10), 0u);
}

TEST(ShapeHits, TheTopmostObjectAnswersAHit)
{
    auto* root = new RecordingRoot();
    auto* below = new CVWFrame();
    auto* above = new CVWRect();
    below->SetFrameBox(CVWBox2d(0, 0, 50, 50).Record(), 0);
    above->SetRectBox(CVWBox2d(20, 20, 50, 50).Record(), 0);
    // The order of appending is the stacking order: the child added last lies on top.
    root->AppendChild(below);
    root->AppendChild(above);
    // Gives the reference back at once and returns the pointer for comparison. It stays valid
    // because the test holds its own references to the shapes.
    auto found = [&](double x, double y) {
        CKQVWObject* object = VWObjectFromPoint(root, {x, y}, -1);
        if (object)
            object->Release(); // the answer comes with a reference
        return object;
    };
    EXPECT_EQ(found(30, 30), above);
    // A frame answers hits over its whole box, although its render region holds just the edges.
    EXPECT_EQ(found(10, 10), below);
    VWShowObject(above, FALSE, 0);
    // A hidden object is passed over and the one beneath it answers.
    EXPECT_EQ(found(30, 30), below);
    below->Release();
    above->Release();
    root->Release();
}

TEST(ShapeFrames, WithoutADeviceContextAFrameIsDrawnWithOpenGL)
{
    std::unique_ptr<oskelgpu::DrawTarget> target;
    // Drawing and reading back need a working OpenGL driver; without one the test is skipped, not
    // failed.
    if (oskelgpu::DrawTarget::Create(64, 36, &target) != S_OK)
        GTEST_SKIP() << "no OpenGL driver";
    TestSurface surface(64, 36, {{0, 0}, {64, 36}}, VW_SURFACE_OPENGL);
    // The address is no real context and stands in as a non-null handle; the pixels are read from
    // the draw target.
    surface.GiveOpenGL(reinterpret_cast<HGLRC>(&surface));
    CVWFrame frame;
    // The half units put the edges on pixel centres, so each line falls clearly on one row or
    // column.
    frame.SetFrameBox(CVWBox2d(10.5, 10.5, 20, 10).Record(), 0);
    frame.OnRender(&surface);
    EXPECT_EQ(surface.m_begins, 1);
    // Begin and end have to balance, one of each for a single render.
    EXPECT_EQ(surface.m_ends, 1);
    std::vector<BYTE> read(64 * 36 * 4);
    ASSERT_EQ(target->ReadPixels(read.data(), static_cast<uint32_t>(read.size())), S_OK);
    // Looks at the first of a pixel's four bytes, which is enough to tell the white outline from
    // the background.
    auto white = [&](int x, int y) { return read[static_cast<size_t>((y * 64 + x) * 4)] == 255; };
    EXPECT_TRUE(white(20, 10)); // the lower edge (rows from the bottom)
    EXPECT_TRUE(white(10, 15)); // the left edge
    EXPECT_TRUE(white(20, 20)); // the upper edge
    EXPECT_FALSE(white(20, 15));
    EXPECT_FALSE(white(40, 15));
}
