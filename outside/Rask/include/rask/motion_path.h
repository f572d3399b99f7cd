// A 3-D motion path: a chain of cubic Bezier segments through timed nodes.
// Nodes sit at point indices 0, 3, 6 and so on, with the two handles of a
// segment between its nodes. Along a segment the Bezier parameter runs
// linearly with time, so a node is where the path is at its time.
#pragma once

#include <rask/rask.h>

#include <cstddef>
#include <cstdint>
#include <vector>

template <class T> struct RaskPoint3 {
    T x{};
    T y{};
    T z{};

    bool operator==(const RaskPoint3& other) const = default;
};

class RaskMotionPath3d {
public:
    using Point = RaskPoint3<double>;

    RaskMotionPath3d() = default;

    int GetNumPoints() const { return static_cast<int>(m_points.size()); }
    int GetNumNodes() const { return static_cast<int>(m_times.size()); }
    const Point& GetPoint(int index) const { return m_points[static_cast<std::size_t>(index)]; }
    // The time of the node at point index `point` (a multiple of 3).
    double GetNodeTime(int point) const { return m_times[static_cast<std::size_t>(point / 3)]; }
    // The first and last node times; 0 without nodes.
    int GetTimeInterval(double& first, double& last) const;
    // Whether the segment leaving the node at point index `point` is straight.
    bool IsSegmentLinear(int point) const { return m_linear[static_cast<std::size_t>(point / 3)] != 0; }

    // Starts the path over with one node.
    void Moveto(const Point& node, double time);
    // Appends a segment (handles c1, c2) to a new last node; its time must
    // come after the last node's.
    int Curveto(const Point& c1, const Point& c2, const Point& node, double time);
    // Prepends a new first node and a segment (handles c1, c2) to the old
    // first node; its time must come before the first node's.
    int PreCurveto(const Point& node, const Point& c1, const Point& c2, double time);
    // Splits the segment that holds `time` there, keeping its shape; answers
    // the new node's point index, or -1 when time is not strictly inside a
    // segment by more than tolerance. `reserved` is accepted for the kit's
    // callers and not used.
    int InsertNode(double time, double tolerance, double reserved);
    // Moves the node at point index `point` (its handles move with it) and
    // retimes it; the time must stay between its neighbours' by more than
    // tolerance. Straight segments beside it stay straight.
    int ReplaceNode(int point, const Point& node, double time, double tolerance);
    // Aims the node's two handles along one line (their lengths kept) where
    // both segments beside it are curved.
    int LockG1Continuity(int point);
    // Makes the segment leaving the node at point index `point` straight.
    int LinearizeSegment(int point);
    // Gives the segment leaving the node at `point` handles from its
    // neighbours (a time-weighted Catmull-Rom tangent; at an end, the chord).
    int SmoothSegment(int point);
    // Sets the free end of the first (last) two curved segments: a zero
    // tangent gives the natural end (no curvature there), another tangent
    // is the end velocity per second. Straight segments are left as they are.
    int AdjustFirstTwoCubics(const Point& tangent);
    int AdjustLastTwoCubics(const Point& tangent);
    // Removes the nodes at point indices first to last (multiples of 3); the
    // segments around a removed inner node join into one.
    int RemoveNodes(int first, int last);
    void RemoveAllPoints();

    // The position at time (the first node before it, the last after it);
    // `side` and `flag` are accepted for the kit's callers: a path has one
    // position at every time. 0 for a path without nodes.
    int Eval(double time, int side, Point& point, int flag) const;
    // Every node time t becomes t · scale + offset (scale > 0).
    int ScaleAndOffsetInitialTimes(double scale, double offset);
    // Maps every point through the transform (row vectors, as the kit's shapes).
    void Transform(const RaskTransfo4& transform);

    // The buffer form: a little-endian 32-bit body length, then the body: a
    // 32-bit node count n, n node times, 3n - 2 points (x, y, z) and n - 1
    // straight-segment flags (one byte each), doubles as IEEE 754 little-endian.
    static constexpr std::size_t GetBufferBodyLengthSize() { return 4; }
    std::size_t GetBufferSize() const;
    // Bytes written (the whole buffer), or 0 when size is too small.
    std::size_t WriteToBuffer(void* buffer, std::size_t size) const;
    // Replaces the path by a body of exactly size bytes; refuses (0, path
    // unchanged) a short, overlong or inconsistent body (times not finite or
    // not increasing, flags other than 0 or 1).
    int ReadFromBufferBody(const void* body, std::size_t size);

    bool operator==(const RaskMotionPath3d& other) const = default;

private:
    // The velocity (per second) the path should have at node k when smooth.
    Point SmoothVelocity(std::size_t node) const;
    void SetHandlesFromVelocities(std::size_t segment, const Point& outVelocity, const Point& inVelocity);
    Point Velocity(std::size_t segment, bool atEnd) const;

    std::vector<Point> m_points;
    std::vector<double> m_times;        // one per node, increasing
    std::vector<std::uint8_t> m_linear; // one per segment
};
