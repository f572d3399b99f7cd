// The path editor's segments from node to node, their end grips, their
// flattening per zoom and the refusal of segments longer than they hold.
#include "overlay_helpers.h"
#include "test_objects.h"

#include <glaver/path_editor.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A path of `count` points on a line whose nodes are the points listed, made
// from the kit's buffer form (which carries node flags).
std::unique_ptr<RaskPath2f> PathWithNodes(unsigned count, std::initializer_list<unsigned> nodes)
{
    std::vector<BYTE> body;
    // Appends the lowest byte first: 12 becomes 0C 00 00 00.
    auto u32 = [&body](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    // Copies the bits of the float through memcpy, which avoids reading it through a pointer of
    // another type.
    auto f32 = [&u32](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(bits);
    };
    // The order is fixed: type, flag word, count, all points, then one node byte per point. Twelve
    // points give 12 + 96 + 12 = 120 bytes.
    u32(RASK_SHAPE_PATH);
    u32(2); // node flags follow
    u32(count);
    for (unsigned i = 0; i < count; ++i) {
        f32(static_cast<float>(i * 4));
        f32(10);
    }
    for (unsigned i = 0; i < count; ++i)
        body.push_back(std::find(nodes.begin(), nodes.end(), i) != nodes.end() ? 1 : 0);
    RaskShape2f* shape = nullptr;
    // The caller owns the shape that comes back, so it goes straight into a unique_ptr. The cast
    // down to a path holds because the type word written above is that of a path.
    EXPECT_EQ(RaskShape2f_CreateFromBufferBody(body.data(), body.size(), &shape), 1);
    return std::unique_ptr<RaskPath2f>(static_cast<RaskPath2f*>(shape));
}

} // namespace

TEST(PathEditor, SegmentsRunFromNodeToNode)
{
    RaskPath2f path(1);
    path.Moveto({0, 0});
    path.Curveto({0, 10}, {10, 10}, {10, 0});
    path.Curveto({10, -10}, {20, -10}, {20, 0});
    CVWPathEditor editor;
    // One Moveto and two Curvetos make seven points with nodes at 0, 3 and 6, hence two segments.
    EXPECT_EQ(editor.SetRaskPath(path, 0), 2);
    ASSERT_EQ(editor.GetNumChildren(), 2);
    CVWBezierSegment* left = editor.GetLeftSegment(3);
    CVWBezierSegment* right = editor.GetRightSegment(3);
    ASSERT_TRUE(left && right);
    // A segment's id is the index of its first point in the path: the one left of node 3 starts at
    // 0, the one right of it at 3.
    EXPECT_EQ(left->GetId(), 0u);
    EXPECT_EQ(right->GetId(), 3u);
    RaskPoint2 points[VW_SEGMENT_MAX_POINTS];
    EXPECT_EQ(left->GetControlPoints(points), 4u);
    // Node 3 belongs to both neighbours, as the last point of the left segment and the first of
    // the right one.
    EXPECT_EQ(points[3], RaskPoint2(10, 0));
    EXPECT_EQ(right->GetControlPoints(points), 4u);
    EXPECT_EQ(points[0], RaskPoint2(10, 0));
    // The end nodes have a segment on one side only; the other side gives null.
    EXPECT_EQ(editor.GetLeftSegment(0), nullptr);
    EXPECT_EQ(editor.GetRightSegment(6), nullptr);
    left->Release();
    right->Release();
}

TEST(PathEditor, ASegmentOfMoreThanNinePointsIsRefusedNotWrittenPast)
{
    // Nodes 0, 9 and 11: the first run holds ten points, the second three.
    auto path = PathWithNodes(12, {0, 9, 11});
    CVWPathEditor editor;
    // The result counts the segments kept, so the refused run from 0 to 9 is left out while the
    // one from 9 to 11 still goes in.
    EXPECT_EQ(editor.SetRaskPath(*path, 0), 1);
    CVWBezierSegment* kept = editor.GetRightSegment(9);
    ASSERT_NE(kept, nullptr);
    // With a null buffer the call only reports the number of points.
    EXPECT_EQ(kept->GetControlPoints(nullptr), 3u);
    kept->Release();
    EXPECT_EQ(editor.GetRightSegment(0), nullptr);
    // Nine points (seven between the nodes) still make a segment.
    auto longest = PathWithNodes(9, {0, 8});
    EXPECT_EQ(editor.SetRaskPath(*longest, 0), 1);

    CVWBezierSegment segment;
    RaskPoint2 many[10];
    // A refused call leaves the segment empty; it does not keep the first nine points.
    EXPECT_FALSE(segment.SetControlPoints(10, many, 0));
    EXPECT_EQ(segment.GetControlPoints(nullptr), 0u);
}

TEST(PathEditor, ASegmentIsDrawnInvertedAndFlattenedAgainOnlyWhenTheZoomChanges)
{
    PixelCanvas canvas;
    CVWBezierSegment segment;
    segment.SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    // The control points lie on one line, so the curve is the straight run from x 5 to 25 in row
    // 5, however finely it is flattened.
    const RaskPoint2 line[4] = {{5, 5}, {10, 5}, {20, 5}, {25, 5}};
    ASSERT_TRUE(segment.SetControlPoints(4, line, 0));
    segment.OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(5, 5), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(15, 5), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(25, 5), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(15, 6), 0u);
    // Read after OnRender, so the flattening needed for the first drawing is already in the count.
    const int sampled = segment.Samplings();
    segment.SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    segment.GetRenderBox(3);
    EXPECT_EQ(segment.Samplings(), sampled);
    segment.SetUserToView(TestScaleTranslate(2, 2, 0, 0));
    segment.GetRenderBox(3);
    EXPECT_EQ(segment.Samplings(), sampled + 1);
    // The points are kept in view pixels: the end at x 25 lands on 25 * 2 = 50.
    EXPECT_EQ(segment.Polyline().back().x, 50);
}

TEST(PathEditor, TheRenderBoxHasAMarginOfOnePixelAroundTheControlPoints)
{
    CVWBezierSegment segment;
    segment.SetUserToView(TestScaleTranslate(2, 2, 0, 0));
    const RaskPoint2 points[4] = {{10, 10}, {10, 20}, {30, 20}, {30, 10}};
    segment.SetControlPoints(4, points, 0);
    // At scale 2 one pixel is half a user unit. The points span 20 x 10 from (10, 10), so the box
    // starts at 9.5 and measures 20 + 2 * 0.5 = 21 by 11.
    EXPECT_TRUE(segment.GetRenderBox(3) == CVWBox2d(9.5, 9.5, 21, 11).Record());
}

TEST(PathEditor, EndGripsShowWhereThereArePointsForThem)
{
    PixelCanvas canvas;
    RecordingRoot root;
    auto* segment = new CVWBezierSegment();
    root.AppendChild(segment);
    segment->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    const RaskPoint2 single[1] = {{20, 20}};
    segment->SetControlPoints(1, single, 0);
    segment->ShowControlPoints(VWSEGMENT_FIRST | VWSEGMENT_LAST, 0);
    // Both grips are asked for, but a single point has only one place for them.
    EXPECT_EQ(segment->GetNumChildren(), 1);
    segment->OnRender(&canvas.surface);
    EXPECT_EQ(canvas.At(20, 20), 0xC0C0C0u); // only the grip: one point draws no line

    const RaskPoint2 two[2] = {{10, 10}, {40, 10}};
    root.Clear();
    segment->SetControlPoints(2, two, 1);
    // Replacing the points makes a single request, even with a grip already hanging below the
    // segment.
    EXPECT_EQ(root.m_boxes.size(), 1u);
    segment->ShowControlPoints(VWSEGMENT_FIRST | VWSEGMENT_LAST, 0);
    EXPECT_EQ(segment->GetNumChildren(), 2);
    CKQVWObject* last = segment->ChildIdToPtr(VWSEGMENT_LAST);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE((last->GetPos() == tagVWPOINT2D{40, 10}));
    last->Release();
    // The mask names the whole set of grips to show, so leaving out VWSEGMENT_FIRST removes that
    // grip.
    segment->ShowControlPoints(VWSEGMENT_LAST, 0);
    EXPECT_EQ(segment->GetNumChildren(), 1);
    EXPECT_EQ(segment->ChildIdToIndex(VWSEGMENT_FIRST), -1);
    segment->Release();
}
