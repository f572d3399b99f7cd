/*
 * Exercises a timed 3D path of cubic segments, then the 2D composing and splitting of transforms.
 * Points form one run with two handles between neighbouring nodes, so n nodes take 3n - 2 points
 * and nodes sit at indices 0, 3, 6. Edits name a node or segment by that point index, not by its
 * ordinal. Most path tests start from the same three-node straight path, change it, and then check
 * positions by time or by stored point.
 */
#include <rask/motion_path.h>
#include <rask/rask.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using P = RaskMotionPath3d::Point;

void ExpectNear(const P& got, const P& want, double tolerance = 1e-9)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

P At(const RaskMotionPath3d& path, double t)
{
    // The odd starting value makes an Eval that reports success without filling the point show up
    // in the comparison. EXPECT is used because the ASSERT macros return without a value and so
    // cannot stand in a function that returns one.
    P p{-99, -99, -99};
    EXPECT_TRUE(path.Eval(t, 0, p, 0));
    return p;
}

// Three nodes joined by straight segments.
RaskMotionPath3d Straight()
{
    // The segments last 1 and 2 time units and are 3 and 6 long, so speed is 3 throughout while
    // durations differ. The handles passed as {} are placeholders until LinearizeSegment makes the
    // segment straight; its argument is the point index of the segment's start node.
    RaskMotionPath3d path;
    path.Moveto({0, 0, 0}, 0.0);
    EXPECT_TRUE(path.Curveto({}, {}, {3, 0, 0}, 1.0));
    path.LinearizeSegment(0);
    EXPECT_TRUE(path.Curveto({}, {}, {3, 6, 0}, 3.0));
    path.LinearizeSegment(3);
    return path;
}

std::vector<std::uint8_t> Buffer(const RaskMotionPath3d& path)
{
    // Sizing from GetBufferSize first matters: the writer must fill exactly that many bytes and
    // return the same count.
    std::vector<std::uint8_t> bytes(path.GetBufferSize());
    EXPECT_EQ(path.WriteToBuffer(bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

TEST(RaskMotionPath, NodesAreWhereThePathIsAtTheirTimesAndStraightSegmentsRunEvenly)
{
    const RaskMotionPath3d path = Straight();
    EXPECT_EQ(path.GetNumPoints(), 7);
    EXPECT_EQ(path.GetNumNodes(), 3);
    // Times outside 0 to 3 clamp to the end nodes. Inside, progress is even in time: 2.5 is three
    // quarters through the segment from 1 to 3, so y is 0.75 * 6 = 4.5.
    ExpectNear(At(path, -5), {0, 0, 0});
    ExpectNear(At(path, 0.5), {1.5, 0, 0});
    ExpectNear(At(path, 1.0), {3, 0, 0});
    ExpectNear(At(path, 2.5), {3, 4.5, 0});
    ExpectNear(At(path, 9), {3, 6, 0});
    double first = 0, last = 0;
    ASSERT_TRUE(path.GetTimeInterval(first, last));
    EXPECT_EQ(first, 0.0);
    EXPECT_EQ(last, 3.0);

    // With no nodes there is no end to clamp to, so Eval must report failure.
    RaskMotionPath3d empty;
    P p;
    EXPECT_FALSE(empty.Eval(0, 0, p, 0));
    // Appending must move forward in time, prepending backward.
    RaskMotionPath3d one = Straight();
    // A time equal to the last or first node's is refused as well, so node times stay strictly
    // increasing.
    EXPECT_FALSE(one.Curveto({}, {}, {}, 3.0));
    EXPECT_FALSE(one.PreCurveto({}, {}, {}, 0.0));
    EXPECT_TRUE(one.PreCurveto({-1, 0, 0}, {}, {}, -1.0));
    EXPECT_EQ(one.GetNodeTime(0), -1.0);
    EXPECT_EQ(one.GetNumNodes(), 4);
}

TEST(RaskMotionPath, InsertingANodeKeepsTheShapeAndReplacingItKeepsStraightSegmentsStraight)
{
    RaskMotionPath3d curved;
    curved.Moveto({0, 0, 0}, 0.0);
    curved.Curveto({0, 4, 0}, {4, 4, 1}, {4, 0, 2}, 2.0);
    // The copy keeps the shape before the split as the reference for the comparison below.
    const RaskMotionPath3d before = curved;
    const int index = curved.InsertNode(0.5, 1e-6, 0.0);
    // The new node takes index 3 and the old end moves from 3 to 6, because a split adds three
    // points.
    ASSERT_EQ(index, 3);
    EXPECT_EQ(curved.GetNumNodes(), 3);
    // The step 0.125 is exact in binary, so the loop lands on the new node at 0.5 and on the end
    // at 2.0 without drift.
    for (double t = 0; t <= 2.0; t += 0.125)
        ExpectNear(At(curved, t), At(before, t), 1e-12);
    // Not strictly inside a segment: nothing.
    EXPECT_EQ(curved.InsertNode(0.5, 1e-6, 0.0), -1);
    // Time 5 lies beyond the last node at 2.
    EXPECT_EQ(curved.InsertNode(5.0, 0.0, 0.0), -1);

    RaskMotionPath3d path = Straight();
    // Time 2 falls in the second segment, so the new node becomes index 6 and the old last node
    // moves to 9.
    ASSERT_EQ(path.InsertNode(2.0, 0.0, 0.0), 6);
    // Moving the node must rebuild the handles on both sides. Segment 3 then runs from (3, 0) to
    // (10, 10), giving (6.5, 5) halfway, and segment 6 runs from (10, 10) to (3, 6), giving (6.5,
    // 8).
    ASSERT_TRUE(path.ReplaceNode(6, {10, 10, 0}, 2.0, 0.0));
    // Called on a node between two straight segments, the lock must succeed without bending either
    // of them, though they meet at a corner.
    ASSERT_TRUE(path.LockG1Continuity(6));
    EXPECT_TRUE(path.IsSegmentLinear(3) && path.IsSegmentLinear(6));
    ExpectNear(At(path, 1.5), {6.5, 5, 0});
    ExpectNear(At(path, 2.5), {6.5, 8, 0});
    // A node cannot pass its neighbours.
    EXPECT_FALSE(path.ReplaceNode(6, {}, 1.0, 0.0));
    // Index 4 is a handle, not a node, so it is refused whatever the time.
    EXPECT_FALSE(path.ReplaceNode(4, {}, 2.0, 0.0));
}

TEST(RaskMotionPath, RemovingNodesJoinsTheSegmentsAroundThem)
{
    RaskMotionPath3d path = Straight();
    // The range is given in point indices, both ends included. The two straight segments merge
    // into one straight segment from (0, 0) at time 0 to (3, 6) at time 3, so time 1.5 gives (1.5,
    // 3).
    ASSERT_TRUE(path.RemoveNodes(3, 3));
    EXPECT_EQ(path.GetNumNodes(), 2);
    EXPECT_TRUE(path.IsSegmentLinear(0));
    ExpectNear(At(path, 1.5), {1.5, 3, 0});

    RaskMotionPath3d ends = Straight();
    // An end node goes together with its segment's two handles: 7 points become 4, then 1. The
    // survivor is the former middle node, which keeps its time of 1. Removing that too leaves an
    // empty path.
    ASSERT_TRUE(ends.RemoveNodes(6, 6));
    EXPECT_EQ(ends.GetNumPoints(), 4);
    ASSERT_TRUE(ends.RemoveNodes(0, 0));
    EXPECT_EQ(ends.GetNumPoints(), 1);
    EXPECT_EQ(ends.GetNodeTime(0), 1.0);
    ASSERT_TRUE(ends.RemoveNodes(0, 0));
    EXPECT_EQ(ends.GetNumPoints(), 0);

    RaskMotionPath3d all = Straight();
    // Both ends of the range must be existing nodes: 1 is a handle, and 9 is past the last index,
    // 6.
    EXPECT_FALSE(all.RemoveNodes(1, 3));
    EXPECT_FALSE(all.RemoveNodes(0, 9));
    ASSERT_TRUE(all.RemoveNodes(0, 6));
    EXPECT_EQ(all.GetNumNodes(), 0);
}

TEST(RaskMotionPath, SmoothingPassesThroughTheNodesWithOneVelocityAtEachJoint)
{
    RaskMotionPath3d path = Straight();
    ASSERT_TRUE(path.SmoothSegment(0));
    ASSERT_TRUE(path.SmoothSegment(3));
    // Smoothing comes first, then the end adjustments, which rework the two cubics at each end. A
    // zero vector asks for the natural end rather than for zero velocity.
    ASSERT_TRUE(path.AdjustFirstTwoCubics({}));
    ASSERT_TRUE(path.AdjustLastTwoCubics({}));
    EXPECT_FALSE(path.IsSegmentLinear(0));
    ExpectNear(At(path, 1.0), {3, 0, 0});
    // Velocity on both sides of node 1: 3 (handle - node) / segment duration.
    const P in = path.GetPoint(2), node = path.GetPoint(3), out = path.GetPoint(4);
    EXPECT_NEAR((node.x - in.x) * 3 / 1.0, (out.x - node.x) * 3 / 2.0, 1e-12);
    EXPECT_NEAR((node.y - in.y) * 3 / 1.0, (out.y - node.y) * 3 / 2.0, 1e-12);
    // The natural end has no curvature at node 0: p0 - 2 p1 + p2 = 0.
    const P p0 = path.GetPoint(0), p1 = path.GetPoint(1), p2 = path.GetPoint(2);
    EXPECT_NEAR(p0.x - 2 * p1.x + p2.x, 0, 1e-12);
    EXPECT_NEAR(p0.y - 2 * p1.y + p2.y, 0, 1e-12);
    // A given end tangent is the end velocity.
    ASSERT_TRUE(path.AdjustFirstTwoCubics({3, 0, 0}));
    // Handle offset is velocity times duration over 3: 3 * 1 / 3 = 1 from the node at the origin.
    ExpectNear(path.GetPoint(1), {1, 0, 0});
    // A one-segment path has no two cubics to adjust.
    RaskMotionPath3d single;
    single.Moveto({}, 0);
    single.Curveto({}, {}, {1, 1, 1}, 1);
    EXPECT_FALSE(single.AdjustFirstTwoCubics({}));
}

TEST(RaskMotionPath, TimesScaleAndShiftAndPointsTransform)
{
    RaskMotionPath3d path = Straight();
    // Each time is multiplied first and shifted second: 1 becomes 2 * 1 - 1 = 1, and 3 becomes 5.
    ASSERT_TRUE(path.ScaleAndOffsetInitialTimes(2.0, -1.0));
    EXPECT_EQ(path.GetNodeTime(3), 1.0);
    EXPECT_EQ(path.GetNodeTime(6), 5.0);
    const RaskMotionPath3d kept = path;
    // A zero scale would collapse all times into one, and NAN would destroy their order, so both
    // are refused with the path unchanged.
    EXPECT_FALSE(path.ScaleAndOffsetInitialTimes(0.0, 0.0));
    EXPECT_FALSE(path.ScaleAndOffsetInitialTimes(1.0, NAN));
    EXPECT_TRUE(path == kept);

    RaskTransfo4 w;
    // The scale applies before the shift: (3, 6) becomes (2 * 3 + 5, 3 * 6 - 1) = (11, 17).
    w.Scale(2, 3, 1).Translate(5, -1, 0);
    path.Transform(w);
    ExpectNear(path.GetPoint(6), {11, 17, 0});
    ExpectNear(path.GetPoint(0), {5, -1, 0});
}

TEST(RaskMotionPath, TheBufferRoundTripsAndBadBodiesChangeNothing)
{
    RaskMotionPath3d path = Straight();
    // Smoothing one segment makes the two segment flags differ, so swapped or dropped flags would
    // break the round trip.
    path.SmoothSegment(3);
    const std::vector<std::uint8_t> bytes = Buffer(path);
    // Length field, node count, three times as doubles, seven points of three doubles, and one
    // flag byte per segment: 202 bytes. The length field counts what follows it, 198.
    ASSERT_EQ(bytes.size(), 4u + 4 + 3 * 8 + 7 * 24 + 2);
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, static_cast<int>(bytes.size() - 4));
    EXPECT_EQ(bytes[4], 3); // node count, little-endian
    RaskMotionPath3d read;
    ASSERT_TRUE(read.ReadFromBufferBody(bytes.data() + 4, bytes.size() - 4));
    EXPECT_TRUE(read == path);
    EXPECT_EQ(Buffer(read), bytes);
    // One byte too few must yield 0, not a partial write.
    std::vector<std::uint8_t> small(bytes.size() - 1);
    EXPECT_EQ(path.WriteToBuffer(small.data(), small.size()), 0u);

    const RaskMotionPath3d empty;
    EXPECT_EQ(Buffer(empty).size(), 8u);
    // The body reader starts after the 4-byte length field. An empty path's body is just its zero
    // count, and reading it replaces the earlier contents.
    ASSERT_TRUE(read.ReadFromBufferBody(Buffer(empty).data() + 4, 4));
    EXPECT_EQ(read.GetNumPoints(), 0);

    // Short, overlong, a huge count, times out of order, a bad flag.
    std::vector<std::vector<std::uint8_t>> bad;
    bad.emplace_back(bytes.begin() + 4, bytes.end() - 1);
    bad.emplace_back(bytes.begin() + 4, bytes.end());
    bad.back().push_back(0);
    bad.emplace_back(bytes.begin() + 4, bytes.end());
    bad.back()[0] = bad.back()[1] = bad.back()[2] = bad.back()[3] = 0xFF;
    bad.emplace_back(bytes.begin() + 4, bytes.end());
    // Offsets differ by 4 because bytes has the length field and the body does not: time 0 is at 8
    // in bytes, time 1 at 12 in the body.
    std::copy(bytes.begin() + 8, bytes.begin() + 16, bad.back().begin() + 12); // time 1 = time 0
    bad.emplace_back(bytes.begin() + 4, bytes.end());
    bad.back().back() = 2;
    bad.emplace_back();
    for (std::size_t i = 0; i < bad.size(); ++i) {
        // A fresh target per case shows that a failed read leaves existing contents alone and that
        // no case hides another.
        RaskMotionPath3d target = Straight();
        EXPECT_FALSE(target.ReadFromBufferBody(bad[i].data(), bad[i].size())) << i;
        EXPECT_TRUE(target == Straight()) << i;
    }
}

TEST(RaskTransform2d, RecomposeAndDecomposeAreInverse)
{
    struct Case {
        double a, b, c, angle;
    };
    // The third case has a negative b, a negative c and an angle past 180, so the split must put
    // signs back where they came from and report 300 rather than -60.
    const Case cases[] = {{1, 1, 0, 0}, {2, 0.5, 0.25, 30}, {1.5, -2, -0.5, 300}, {3, 3, 0, 179}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.angle);
        const RaskTransfo4 t = RecomposeXY({10, -4}, k.a, k.b, k.c, k.angle, {2, 3});
        // The pivot stays put when there is no shift.
        const RaskTransfo4 still = RecomposeXY({0, 0}, k.a, k.b, k.c, k.angle, {2, 3});
        EXPECT_NEAR(2 * still.m[0][0] + 3 * still.m[1][0] + still.m[3][0], 2, 1e-12);
        EXPECT_NEAR(2 * still.m[0][1] + 3 * still.m[1][1] + still.m[3][1], 3, 1e-12);
        RaskPoint2 position;
        double a = 0, b = 0, c = 0, angle = 0;
        // The split needs the same pivot as the composition, or the position would come back
        // different.
        ASSERT_TRUE(DecomposeXY(t, position, a, b, c, angle, {2, 3}));
        EXPECT_NEAR(a, k.a, 1e-12);
        EXPECT_NEAR(b, k.b, 1e-12);
        EXPECT_NEAR(c, k.c, 1e-12);
        EXPECT_NEAR(angle, k.angle, 1e-9);
        EXPECT_NEAR(position.x, 10, 1e-12);
        EXPECT_NEAR(position.y, -4, 1e-12);
    }
    // Whole turns are not told apart: 725 degrees comes back as 5.
    RaskPoint2 position;
    double a, b, c, angle;
    DecomposeXY(RecomposeXY({0, 0}, 1, 1, 0, 725, {0, 0}), position, a, b, c, angle, {0, 0});
    EXPECT_NEAR(angle, 5, 1e-9);
    RaskTransfo4 flat;
    // A zero x scale flattens the plane, so no angle and scales can be recovered.
    flat.Scale(0, 1, 1);
    EXPECT_FALSE(DecomposeXY(flat, position, a, b, c, angle, {0, 0}));
}

TEST(RaskTransform2d, PostMultiplyAppliesTheSecondTransformAfterTheFirst)
{
    RaskTransfo4 first;
    first.Translate(1, 0, 0);
    RaskTransfo4 second;
    second.Scale(2, 2, 1);
    RaskTransfo4 both = first;
    // (1, 1) is shifted to (2, 1), then doubled to (4, 2). The opposite order would give (3, 2).
    both.PostMultiply(second);
    RaskShape2f shape({{1, 1}});
    shape.Transform(both);
    EXPECT_FLOAT_EQ(shape.Points()[0].x, 4.0f);
    EXPECT_FLOAT_EQ(shape.Points()[0].y, 2.0f);
}

} // namespace
