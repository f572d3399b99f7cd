// Paths flattened once per zoom and shifted while the view pans, strokes
// recorded sample by sample and the pivot marker, judged by the pixels they
// leave on a 32-bit surface (and on an offscreen OpenGL target).
#include "overlay_helpers.h"
#include "test_objects.h"

#include <glaver/paths.h>

#include <oskelgpu/oskelgpu.h>

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// What inverting leaves on the black canvas.
constexpr DWORD kWhite = 0xFFFFFF;


// Takes the four edges, not a size: (10, 10, 30, 20) is 20 wide and 10 high.
RaskPath2f Rectangle(float left, float top, float right, float bottom)
{
    return RaskPath2f(RaskRect2f(left, top, right, bottom));
}

} // namespace

TEST(Paths, TheOutlineIsAnInvertedPolylineInViewPixels)
{
    PixelCanvas canvas;
    auto* path = new CVWPath();
    // With scale 1 and no shift, user coordinates are pixel coordinates, so the checks below can
    // use the rectangle's own numbers.
    path->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    path->SetPath(Rectangle(10, 10, 30, 20), 0);
    path->OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(10, 10), kWhite);
    EXPECT_EQ(canvas.At(30, 15), kWhite);
    EXPECT_EQ(canvas.At(20, 20), kWhite);
    EXPECT_EQ(canvas.At(20, 15), 0u); // inside stays as it was
    EXPECT_EQ(canvas.At(5, 5), 0u);
    // Drawn again, the inverting outline puts the pixels back.
    path->OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(10, 10), 0u);
    // Each begin of direct drawing has been matched by an end.
    EXPECT_EQ(canvas.surface.m_begins, canvas.surface.m_ends);
    path->Release();
}

TEST(Paths, PanningShiftsThePointsAndZoomingFlattensThemAgain)
{
    PixelCanvas canvas;
    auto* path = new CVWPath();
    path->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    path->SetPath(Rectangle(10, 10, 30, 20), 0);
    // The counter is shared by all paths, so the test compares with the value read here and not
    // with zero.
    const unsigned long before = RaskFlattenCount();
    path->GetRenderBox(3);
    // The box needs the points in pixels, so the first request for it flattens the path; later
    // uses take the kept points.
    EXPECT_EQ(RaskFlattenCount(), before + 1);
    const std::vector<POINT> points = path->Points();

    // Only the translation changes: nothing is flattened, the outline moves by it.
    path->SetUserToView(TestScaleTranslate(1, 1, 5, 0));
    path->OnRender(&canvas.surface);
    path->GetRenderBox(3);
    EXPECT_EQ(RaskFlattenCount(), before + 1);
    EXPECT_EQ(path->Points().size(), points.size());
    // The left edge has moved from x 10 to 15, and its old column is empty.
    EXPECT_EQ(canvas.At(15, 15), kWhite);
    EXPECT_EQ(canvas.At(10, 15), 0u);

    // A zoom flattens once more on the next use.
    canvas.Clear();
    path->SetUserToView(TestScaleTranslate(2, 1, 0, 0));
    path->OnRender(&canvas.surface);
    EXPECT_EQ(RaskFlattenCount(), before + 2);
    // The vertical edges at 10 and 30 land on 20 and 60; the y scale is still 1, so row 15 crosses
    // both.
    EXPECT_EQ(canvas.At(20, 15), kWhite);
    EXPECT_EQ(canvas.At(60, 15), kWhite);
    path->Release();
}

TEST(Paths, TranslateMovesTheDrawnPathWithoutFlatteningAndInvalidatesBothPlaces)
{
    PixelCanvas canvas;
    RecordingRoot root;
    auto* path = new CVWPath();
    root.AppendChild(path);
    path->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    path->SetPath(Rectangle(10, 10, 30, 20), 0);
    // Asking for the box flattens the path before the counter is read, so Translate has points to
    // shift.
    const CVWBox2d old = path->GetRenderBox(3);
    const unsigned long before = RaskFlattenCount();
    root.Clear();
    path->Translate({10, 0}, 1);
    EXPECT_EQ(RaskFlattenCount(), before);
    const CVWBox2d moved = path->GetRenderBox(3);
    EXPECT_NEAR(moved.GetLeft() - old.GetLeft(), 10, 1e-9);
    // The old and the new place arrive in one call as a region, of which the root keeps the
    // bounding box.
    ASSERT_EQ(root.m_boxes.size(), 1u);
    // Both places, as the region keeps them (snapped out to its 8-pixel grid).
    const CVWBox2d both = old | moved.Record();
    const CVWBox2d asked = root.Union();
    EXPECT_LE(asked.GetLeft(), both.GetLeft());
    EXPECT_GE(asked.GetRight(), both.GetRight());
    // Snapping to the 8-pixel grid may add up to, but not including, 8 pixels on a side; more
    // would mean that too much is redrawn.
    EXPECT_GT(asked.GetLeft(), both.GetLeft() - 8);
    EXPECT_LT(asked.GetRight(), both.GetRight() + 8);
    path->OnRender(&canvas.surface);
    // The edges at 10 and 30 are now at 20 and 40.
    EXPECT_EQ(canvas.At(20, 15), kWhite);
    EXPECT_EQ(canvas.At(40, 15), kWhite);
    EXPECT_EQ(canvas.At(10, 15), 0u);
    // A move within the tolerance changes nothing.
    root.Clear();
    path->Translate({1e-8, 0}, 1);
    EXPECT_TRUE(root.m_boxes.empty());
    path->Release();
}

TEST(Paths, ACurveIsFlattenedInPixelsThroughTheModelTransform)
{
    auto* path = new CVWPath();
    path->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    RaskPath2f curve;
    curve.Moveto({0, 0});
    curve.Curveto({0, 10}, {10, 10}, {10, 0});
    path->SetPath(curve, 0);
    path->GetRenderBox(3);
    const size_t small = path->Points().size();
    // Counts holds the number of points of each run. One Moveto makes one run, which therefore
    // holds all the points.
    ASSERT_EQ(path->Counts().size(), 1u);
    EXPECT_EQ(static_cast<size_t>(path->Counts()[0]), small);
    // Scales x and y by four and leaves z alone.
    double scale[16] = {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const unsigned long before = RaskFlattenCount();
    path->SetModelTransform(RaskTransfo4(scale), 0);
    path->SetModelTransform(RaskTransfo4(scale), 0); // the same transform again: no resample
    path->GetRenderBox(3);
    // Setting the transform twice and asking for the box once costs one flattening.
    EXPECT_EQ(RaskFlattenCount(), before + 1);
    EXPECT_GT(path->Points().size(), small); // four times larger in pixels: more points
    // The curve ends at x 10, which the model transform takes to 10 * 4 = 40.
    EXPECT_EQ(path->Points().back().x, 40);
    path->Release();
}

TEST(Paths, AnEmptyPathHasNoRenderBoxAndDrawsNothing)
{
    PixelCanvas canvas;
    auto* path = new CVWPath();
    path->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    EXPECT_TRUE(vwIsBox2dEmpty(path->GetRenderBox(3)));
    path->OnRender(&canvas.surface);
    EXPECT_TRUE(std::all_of(canvas.surface.m_bits.begin(), canvas.surface.m_bits.end(), [](BYTE b) { return b == 0; }));
    // No pixel memory to draw on: nothing drawn, nothing left open.
    TestSurface gdiless(64, 36, {{0, 0}, {64, 36}});
    path->SetPath(Rectangle(1, 1, 5, 5), 0);
    path->OnRender(&gdiless);
    // The path has an outline by now, so only the lack of pixel memory stops the drawing. No begin
    // was made, so no end is owed.
    EXPECT_EQ(gdiless.m_begins, 0);
    path->Release();
}

TEST(Polylines, OneSampleIsADotAndTwoALineOfTheSampleWidth)
{
    PixelCanvas canvas;
    auto* line = new CVWPolyline();
    line->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    line->AddSample({10, 10}, 0);
    line->OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(10, 10), kWhite);
    EXPECT_EQ(canvas.At(11, 10), 0u);
    EXPECT_EQ(canvas.At(10, 11), 0u);

    canvas.Clear();
    line->SetSampleSize({5, 5});
    // A line colour has red in its lowest byte, while At() returns red in the highest of its
    // three, so this is read back as 0xFF0000.
    line->SetLineColor(0x0000FF); // red
    line->AddSample({50, 10}, 0);
    line->OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(30, 10), 0xFF0000u);
    // Five pixels centred on row 10 cover rows 8 to 12, so row 12 is lit and row 14 is not.
    EXPECT_EQ(canvas.At(30, 12), 0xFF0000u); // five pixels wide
    EXPECT_EQ(canvas.At(30, 14), 0u);
    // The first sample survives the change of size and colour, and the line runs from it to the
    // new one.
    EXPECT_EQ(line->Points().size(), 2u);
    line->Release();
}

TEST(Polylines, ASampleInvalidatesItsPixelGrownByTheSampleSize)
{
    RecordingRoot root;
    auto* line = new CVWPolyline();
    root.AppendChild(line);
    line->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    line->SetSampleSize({4, 4});
    line->AddSample({20, 20}, 1);
    ASSERT_EQ(root.m_boxes.size(), 1u);
    // A sample size of 4 gives a box of 4 + 1 = 5 pixels a side, here from 17 to 22.
    EXPECT_TRUE(CVWBox2d(root.m_boxes[0]) == CVWBox2d(17, 17, 5, 5).Record());
    // The next sample joins the previous one's box.
    line->AddSample({30, 20}, 1);
    // Alone, the sample at x 30 would take 27 to 32. Joined with the previous 17 to 22 this is 17
    // to 32, a width of 15, so the line between the two is redrawn as well.
    EXPECT_TRUE(CVWBox2d(root.m_boxes[1]) == CVWBox2d(17, 17, 15, 5).Record());
    const CVWBox2d all = line->GetRenderBox(3);
    EXPECT_LE(all.GetLeft(), 17);
    EXPECT_GE(all.GetRight(), 32);
    line->AddSample({40, 20}, 0);
    // With a last argument of 0 the sample is stored without a request.
    EXPECT_EQ(root.m_boxes.size(), 2u);
    line->Release();
}

TEST(Pivots, TheMarkerIsARedCircleWhoseBoxFollowsIt)
{
    PixelCanvas canvas;
    RecordingRoot root;
    auto* pivot = new CVWPivot();
    root.AppendChild(pivot);
    pivot->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    pivot->SetPivot({20, 20}, FALSE);
    EXPECT_TRUE(root.m_boxes.empty());
    pivot->OnRender(&canvas.surface);
    // The box is 10 x 10 around the pivot: 20 - 5 = 15.
    EXPECT_TRUE(pivot->GetBox() == CVWBox2d(15, 15, 10, 10).Record());
    // The inside of the circle counts as a hit, even at (18, 18), where no pixel is drawn.
    EXPECT_TRUE(pivot->Hit({18, 18}));
    EXPECT_FALSE(pivot->Hit({30, 30}));
    EXPECT_EQ(canvas.At(15, 20), 0xFF0000u);
    EXPECT_EQ(canvas.At(20, 15), 0xFF0000u);
    EXPECT_EQ(canvas.At(20, 20), 0xFF0000u); // the dot in the middle
    EXPECT_EQ(canvas.At(18, 18), 0u);
    // Moved with invalidation: the old place and the new one.
    pivot->SetPivot({40, 20}, TRUE);
    // The old box is asked for first, then the new one, which starts at 40 - 5 = 35.
    ASSERT_EQ(root.m_boxes.size(), 2u);
    EXPECT_TRUE(CVWBox2d(root.m_boxes[0]) == CVWBox2d(15, 15, 10, 10).Record());
    EXPECT_TRUE(CVWBox2d(root.m_boxes[1]) == CVWBox2d(35, 15, 10, 10).Record());
    pivot->Release();
}

TEST(Pivots, OnAnOpenGLSurfaceTheRingIsDrawnInTheCurrentContext)
{
    // Must exist before the pivot is drawn: the ring goes into the current context, and the pixels
    // are read back from this target.
    std::unique_ptr<oskelgpu::DrawTarget> target;
    if (oskelgpu::DrawTarget::Create(64, 36, &target) != S_OK)
        GTEST_SKIP() << "no OpenGL driver";
    TestSurface surface(64, 36, {{0, 0}, {64, 36}});
    // The handle is just the address of the surface, a value other than null that marks it as an
    // OpenGL surface; it is no real context.
    surface.GiveOpenGL(reinterpret_cast<HGLRC>(&surface));
    CVWPivot pivot;
    pivot.SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    pivot.SetPivot({20, 20}, FALSE);
    pivot.OnRender(&surface);
    EXPECT_EQ(surface.m_begins, 1);
    EXPECT_EQ(surface.m_ends, 1);
    std::vector<BYTE> read(64 * 36 * 4);
    ASSERT_EQ(target->ReadPixels(read.data(), static_cast<uint32_t>(read.size())), S_OK);
    // Red is the first of a pixel's four bytes: (24, 20) is at (20 * 64 + 24) * 4 = 5216.
    auto red = [&](int x, int y) { return read[static_cast<size_t>((y * 64 + x) * 4)]; };
    // The circle spans 15 to 25, so its rightmost column of pixels is 24.
    EXPECT_EQ(red(24, 20), 255); // on the ring
    EXPECT_EQ(red(20, 24), 255);
    EXPECT_EQ(red(22, 22), 0);   // inside it
    EXPECT_EQ(red(30, 20), 0);   // outside it
}
