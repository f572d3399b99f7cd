// Bezier paths, their flattening, rectangle reference points and the shape
// buffer form.
#include <rask/path.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A point of the cubic at t, worked out apart from the kit's subdivision.
RaskPoint2 CubicAt(const RaskPoint2 (&c)[4], double t)
{
    // The weights are the cubic Bernstein polynomials, which add up to 1. At t = 0 only c[0] is
    // left and at t = 1 only c[3].
    const double u = 1 - t;
    return RaskPoint2(u * u * u * c[0].x + 3 * u * u * t * c[1].x + 3 * u * t * t * c[2].x + t * t * t * c[3].x,
                      u * u * u * c[0].y + 3 * u * u * t * c[1].y + 3 * u * t * t * c[2].y + t * t * t * c[3].y);
}

// Takes the smallest distance from p to the segments of the line. A line of fewer than two points
// has no segment and gives 1e300, which fails a tolerance check.
double DistanceToPolyline(const RaskPoint2& p, const RaskPoint2dArray& line)
{
    double best = 1e300;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const double dx = line[i + 1].x - line[i].x, dy = line[i + 1].y - line[i].y;
        const double len2 = dx * dx + dy * dy;
        // t is where p projects onto the segment, as a share of its length. A segment of zero
        // length takes t = 0, which avoids the division and measures to its start.
        double t = len2 > 0 ? ((p.x - line[i].x) * dx + (p.y - line[i].y) * dy) / len2 : 0;
        // Without the clamp the distance would be to the endless line through the segment, which
        // can be nearer than the segment itself.
        t = std::fmax(0, std::fmin(1, t));
        best = std::fmin(best, std::hypot(p.x - (line[i].x + t * dx), p.y - (line[i].y + t * dy)));
    }
    return best;
}

TEST(ShapeKit, FlattenedCurvesStayWithinTheTolerance)
{
    // At t = 0.5 this arch reaches (50, 75), far from the straight line between its ends, so
    // flattening has to subdivide it.
    const RaskPoint2 curve[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    RaskPoint2dArray line;
    ASSERT_EQ(RaskBezierTool::Flatten(curve, 0, 3, 0.5, line, 0), 1);
    ASSERT_GT(line.size(), 4u);
    EXPECT_EQ(line.front(), curve[0]);
    EXPECT_EQ(line.back(), curve[3]);
    // The 201 samples include both ends, and the 1e-9 leaves room for rounding.
    for (int i = 0; i <= 200; ++i)
        EXPECT_LE(DistanceToPolyline(CubicAt(curve, i / 200.0), line), 0.5 + 1e-9) << i;
    RaskPoint2dArray bad;
    // With 2 in place of 3 the call is refused, and a refused call must leave the output array as
    // empty as it was.
    EXPECT_EQ(RaskBezierTool::Flatten(curve, 0, 2, 0.5, bad, 0), 0);
    EXPECT_TRUE(bad.empty());
}

TEST(ShapeKit, PathsBuiltBySegmentsKnowTheirNodesAndFlatten)
{
    RaskPath2f path(1);
    path.Moveto({0, 0});
    path.Lineto({10, 0});
    path.Curveto({20, 0}, {20, 10}, {10, 10});
    path.Closeto();
    ASSERT_EQ(path.GetNumPoints(), 5u);
    // Points 0 and 1 end the move and the line, 2 and 3 are the handles of the curve and 4 is its
    // end. Closing adds no point of its own, so the count stays at 5.
    const std::vector<bool> nodes = {true, true, false, false, true};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(path.IsNode(i), nodes[static_cast<std::size_t>(i)]) << i;
    EXPECT_TRUE(path.IsClosed());

    RaskPoint2fArray points;
    RaskPointTagArray tags;
    path.Flatten(points, tags, RaskGC{0.5});
    ASSERT_EQ(points.size(), tags.size());
    // A straight segment gives only its end, so index 1 is already the end of the line.
    EXPECT_EQ(points[1].x, 10.f);
    EXPECT_EQ(points.back().x, 0.f); // closed: back to the start
    int segmentEnds = 0;
    // The sum counts segment ends as long as an end is tagged 1 and a point inside a curve 0.
    for (unsigned char tag : tags)
        segmentEnds += tag;
    EXPECT_EQ(segmentEnds, 4); // start, line end, curve end, closing point
    // Four points are segment ends, so more than five in all means that the curve gave at least
    // two points between its ends.
    EXPECT_GT(points.size(), 5u);

    // A G1 lock lines up the handle after a node with the one before it.
    RaskPath2f smooth(1);
    smooth.Moveto({0, 0});
    smooth.Curveto({0, 10}, {10, 10}, {20, 10});
    smooth.Curveto({20, 20}, {30, 20}, {40, 0});
    // The handle before node 3 runs from (10, 10) to (20, 10), along the x axis. The one after it,
    // at (20, 20), is 10 away from the node; keeping that length in the new direction puts it at
    // (30, 10).
    smooth.LockG1(3);
    EXPECT_TRUE(smooth.IsG1Locked(3));
    EXPECT_NEAR(smooth.GetPoint(4).x, 30.f, 1e-4);
    EXPECT_NEAR(smooth.GetPoint(4).y, 10.f, 1e-4);
    smooth.UnlockG1(3);
    EXPECT_FALSE(smooth.IsG1Locked(3));
}

TEST(ShapeKit, RectangleReferencePointsFollowTheCorners)
{
    RaskRect2f rect(0, 10, 20, 0); // left, top, right, bottom
    // Entry 0 only fills the place before the first number. From 1, the middle of the right side,
    // the points run over the top right corner (2) and around to the bottom right corner (8).
    const RaskPoint2 expected[9] = {{0, 0}, {20, 5}, {20, 10}, {10, 10}, {0, 10}, {0, 5}, {0, 0}, {10, 0}, {20, 0}};
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(rect.GetReferencePoint(n), expected[n]) << n;
    // Nine is past the last reference point and gives a default point.
    EXPECT_EQ(rect.GetReferencePoint(9), RaskPoint2());
    const RaskExtent2 bounds = rect.GetBounds();
    EXPECT_EQ(bounds.MaxX(), 20);
    EXPECT_EQ(bounds.MaxY(), 10);
    RaskTransfo4 shift;
    shift.Translate(5, -1, 0);
    rect.Transform(shift);
    // Corner 2 was (20, 10), and the shift by (5, -1) takes it to (25, 9).
    EXPECT_EQ(rect.GetReferencePoint(2), RaskPoint2(25, 9));
}

TEST(ShapeKit, ShapesRoundTripThroughTheirBufferForm)
{
    RaskPath2f curve(1);
    curve.Moveto({1, 2});
    curve.Curveto({3, 4}, {5, 6}, {7, 8});
    curve.Closeto();
    const RaskRect2f rect(0, 1, 2, 3);
    const RaskPath2fProp1d soft({{1, 1}, {2, 2}}, {0.25f, 0.5f}, true);
    const RaskShape2f* shapes[] = {&curve, &rect, &soft};
    for (const RaskShape2f* shape : shapes) {
        std::vector<unsigned char> buffer(shape->GetBufferSize());
        ASSERT_EQ(shape->WriteToBuffer(buffer.data()), buffer.size());
        // The first four bytes hold the length of the body, lowest byte first. The length does not
        // include these four bytes.
        const std::size_t length = buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | (buffer[3] << 24);
        EXPECT_EQ(length + RaskShape2f_GetBufferBodyLengthSize(), buffer.size());
        RaskShape2f* raw = nullptr;
        ASSERT_EQ(RaskShape2f_CreateFromBufferBody(buffer.data() + 4, length, &raw), 1);
        // The caller owns the shape it gets back, so it goes into a smart pointer before a later
        // check can leave the test.
        std::unique_ptr<RaskShape2f> back(raw);
        EXPECT_EQ(back->GetShapeKind(), shape->GetShapeKind());
        ASSERT_EQ(back->Points().size(), shape->Points().size());
        for (std::size_t i = 0; i < shape->Points().size(); ++i) {
            EXPECT_EQ(back->Points()[i].x, shape->Points()[i].x);
            EXPECT_EQ(back->Points()[i].y, shape->Points()[i].y);
        }
        // A body shorter than its length field says is refused, whatever is cut.
        for (std::size_t cut = 0; cut < length; ++cut) {
            // The start value is not null, so the check below proves that a refused call writes
            // null itself. The pointer is never followed.
            RaskShape2f* shortened = reinterpret_cast<RaskShape2f*>(1);
            EXPECT_EQ(RaskShape2f_CreateFromBufferBody(buffer.data() + 4, cut, &shortened), 0) << cut;
            EXPECT_EQ(shortened, nullptr);
        }
    }
    RaskShape2f* raw = nullptr;
    std::vector<unsigned char> bytes(curve.GetBufferSize());
    curve.WriteToBuffer(bytes.data());
    ASSERT_EQ(RaskShape2f_CreateFromBufferBody(bytes.data() + 4, bytes.size() - 4, &raw), 1);
    std::unique_ptr<RaskShape2f> back(raw);
    // The loop above compares through the base class; whether the path is closed and which points
    // are nodes can only be asked of the path type.
    const auto* path = dynamic_cast<const RaskPath2f*>(back.get());
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->IsClosed());
    EXPECT_FALSE(path->IsNode(1));
    EXPECT_TRUE(path->IsNode(3));
}

} // namespace

TEST(ShapeKit, AFlattenMapsThePointsFirstAndCanMarkThePolylinesEnd)
{
    RaskPath2f path(1);
    path.Moveto({0, 0});
    path.Lineto({10, 0});
    path.Curveto({10, 10}, {0, 10}, {0, 5});
    RaskGC gc;
    // The last row holds the translation, so x becomes 2x + 1 and y becomes 3y + 1.
    double scale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1};
    gc.transform = RaskTransfo4(scale);
    gc.markPolylineEnd = true;
    // Other tests flatten too, so only the difference to this value tells anything.
    const unsigned long before = RaskFlattenCount();
    RaskPoint2fArray points;
    RaskPointTagArray tags;
    path.Flatten(points, tags, gc);
    EXPECT_EQ(RaskFlattenCount(), before + 1);
    ASSERT_GT(points.size(), 3u);
    EXPECT_EQ(points[1].x, 21.f); // 10 * 2 + 1
    EXPECT_EQ(points[1].y, 1.f);
    EXPECT_EQ(points.back().y, 16.f); // 5 * 3 + 1
    EXPECT_EQ(tags.back(), RASK_TAG_POLYLINE_END);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), RASK_TAG_POLYLINE_END), 1);
}

TEST(ShapeKit, ARectangleScalesAboutAPointAndIsHitInsideItsCorners)
{
    RaskRect2f rect(10, 20, 30, 10);
    // The anchor is the lower left corner, which stays. The width of 20 doubles and the height of
    // 10 triples, so the right side lands on 10 + 40 = 50 and the top on 10 + 30 = 40.
    rect.ScaleAbout(2, 3, RaskPoint2(10, 10));
    const RaskExtent2 bounds = rect.GetBounds();
    EXPECT_EQ(bounds.MinX(), 10);
    EXPECT_EQ(bounds.MaxX(), 50);
    EXPECT_EQ(bounds.MaxY(), 40);
    RaskGC gc;
    EXPECT_TRUE(rect.Hit(RaskExtent2(20, 20, 20, 20), gc, 1));
    // The point lies 0.2 to the right of the edge at 50, so the last argument decides: 1 refuses
    // it and 0 accepts it.
    EXPECT_FALSE(rect.Hit(RaskExtent2(50.2, 20, 50.2, 20), gc, 1));
    EXPECT_TRUE(rect.Hit(RaskExtent2(50.2, 20, 50.2, 20), gc, 0)); // within the tolerance of an edge
    // A default extent hits nothing, even with the tolerance.
    EXPECT_FALSE(rect.Hit(RaskExtent2(), gc, 0));
}
