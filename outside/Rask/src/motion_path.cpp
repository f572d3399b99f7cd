/*
 * Holds a 3D path over time as a chain of cubic Bezier segments. With n nodes there are n strictly
 * increasing times, 3n - 2 points (node, two handles, node and so on) and n - 1 flags that mark
 * straight segments. Callers name a node by its point index, which is three times its node number.
 * Moveto starts a path, and the other editing methods must keep the three arrays in step, because
 * Eval and the buffer methods index them together without further checks.
 */
#include <rask/motion_path.h>

#include "byte_codec.h"

#include <cmath>
#include <limits>

namespace {

using namespace rask_detail;
using Point = RaskMotionPath3d::Point;

Point Add(const Point& a, const Point& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Point Sub(const Point& a, const Point& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Point Mul(const Point& a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}

Point Lerp(const Point& a, const Point& b, double u)
{
    return Add(a, Mul(Sub(b, a), u));
}

double Length(const Point& a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

bool IsZero(const Point& a)
{
    return a.x == 0.0 && a.y == 0.0 && a.z == 0.0;
}

constexpr std::size_t kMotionPointSize = 3 * 8;

} // namespace

int RaskMotionPath3d::GetTimeInterval(double& first, double& last) const
{
    if (m_times.empty()) {
        first = last = 0.0;
        return 0;
    }
    first = m_times.front();
    last = m_times.back();
    return 1;
}

// Whatever the path held is discarded. Curveto and PreCurveto refuse to work until this has set a
// first node.
void RaskMotionPath3d::Moveto(const Point& node, double time)
{
    m_points.assign(1, node);
    m_times.assign(1, time);
    m_linear.clear();
}

// The time must lie strictly after the last one, since evaluation and velocities divide by the
// length of a segment in time.
int RaskMotionPath3d::Curveto(const Point& c1, const Point& c2, const Point& node, double time)
{
    if (m_times.empty() || !std::isfinite(time) || time <= m_times.back())
        return 0;
    m_points.insert(m_points.end(), {c1, c2, node});
    m_times.push_back(time);
    m_linear.push_back(0);
    return 1;
}

int RaskMotionPath3d::PreCurveto(const Point& node, const Point& c1, const Point& c2, double time)
{
    if (m_times.empty() || !std::isfinite(time) || time >= m_times.front())
        return 0;
    // The points are in path order: the new node, the handle leaving it, then the handle arriving
    // at the old first node.
    m_points.insert(m_points.begin(), {node, c1, c2});
    m_times.insert(m_times.begin(), time);
    m_linear.insert(m_linear.begin(), 0);
    return 1;
}

// Returns the point index of the new node, or -1 if the time falls in no segment or within
// tolerance of a node.
int RaskMotionPath3d::InsertNode(double time, double tolerance, double)
{
    for (std::size_t k = 0; k + 1 < m_times.size(); ++k) {
        const double t0 = m_times[k];
        const double t1 = m_times[k + 1];
        // The plain comparisons with t0 and t1 still hold the time strictly inside when tolerance
        // is negative. A NaN time fails them all and ends in -1.
        if (!(time > t0 + tolerance && time < t1 - tolerance && time > t0 && time < t1))
            continue;
        // de Casteljau at the segment parameter of time keeps the shape.
        const double u = (time - t0) / (t1 - t0);
        const std::size_t at = 3 * k;
        const Point p0 = m_points[at], p1 = m_points[at + 1], p2 = m_points[at + 2], p3 = m_points[at + 3];
        // For a segment from 0 to 4 and a time of 1, u is 0.25. The left part becomes p0, a, d, f
        // and the right part f, e, c, p3.
        const Point a = Lerp(p0, p1, u), b = Lerp(p1, p2, u), c = Lerp(p2, p3, u);
        const Point d = Lerp(a, b, u), e = Lerp(b, c, u), f = Lerp(d, e, u);
        m_points[at + 1] = a;
        m_points[at + 2] = d;
        m_points.insert(m_points.begin() + static_cast<std::ptrdiff_t>(at + 3), {f, e, c});
        m_points[at + 6] = p3;
        m_times.insert(m_times.begin() + static_cast<std::ptrdiff_t>(k + 1), time);
        // Both halves of a straight segment are straight, so the new segment takes the same flag.
        m_linear.insert(m_linear.begin() + static_cast<std::ptrdiff_t>(k + 1), m_linear[k]);
        return static_cast<int>(at + 3);
    }
    return -1;
}

int RaskMotionPath3d::ReplaceNode(int point, const Point& node, double time, double tolerance)
{
    if (point < 0 || point % 3 != 0 || static_cast<std::size_t>(point) >= m_points.size() || !std::isfinite(time))
        return 0;
    const std::size_t k = static_cast<std::size_t>(point) / 3;
    // The new time must stay strictly between its neighbours, or the times would no longer
    // increase. All checks come before the first write, so a refusal changes nothing.
    if (k > 0 && !(time > m_times[k - 1] + tolerance && time > m_times[k - 1]))
        return 0;
    if (k + 1 < m_times.size() && !(time < m_times[k + 1] - tolerance && time < m_times[k + 1]))
        return 0;
    const std::size_t at = static_cast<std::size_t>(point);
    // The handles on both sides move with the node, which keeps their offsets and so the shape of
    // the curve close to it.
    const Point delta = Sub(node, m_points[at]);
    m_points[at] = node;
    if (at > 0)
        m_points[at - 1] = Add(m_points[at - 1], delta);
    if (at + 1 < m_points.size())
        m_points[at + 1] = Add(m_points[at + 1], delta);
    m_times[k] = time;
    // A shifted handle no longer lies at a third of a straight segment, so flagged neighbours are
    // laid out again once the node is in place.
    if (k > 0 && m_linear[k - 1])
        LinearizeSegment(point - 3);
    if (k < m_linear.size() && m_linear[k])
        LinearizeSegment(point);
    return 1;
}

// Turns the two handles of an inner node onto one line through it and keeps their lengths. An end
// node is refused; a node beside a straight segment is left alone and still returns 1, since
// turning its handle would bend that segment.
int RaskMotionPath3d::LockG1Continuity(int point)
{
    if (point <= 0 || point % 3 != 0 || static_cast<std::size_t>(point) + 1 >= m_points.size())
        return 0;
    const std::size_t k = static_cast<std::size_t>(point) / 3;
    if (m_linear[k - 1] || m_linear[k])
        return 1;
    const std::size_t at = static_cast<std::size_t>(point);
    const Point node = m_points[at];
    const Point in = Sub(m_points[at - 1], node);
    const Point out = Sub(m_points[at + 1], node);
    const double inLength = Length(in), outLength = Length(out);
    if (inLength == 0.0 || outLength == 0.0)
        return 1;
    // The sum of the two unit directions of travel gives the shared tangent. With in (-2,0,0) and
    // out (0,1,0) it is (1,1,0), halfway between them.
    const Point direction = Sub(Mul(out, 1.0 / outLength), Mul(in, 1.0 / inLength));
    const double length = Length(direction);
    // Handles that point the same way from the node cancel out and leave no direction to use.
    if (length == 0.0)
        return 1;
    const Point unit = Mul(direction, 1.0 / length);
    m_points[at + 1] = Add(node, Mul(unit, outLength));
    m_points[at - 1] = Sub(node, Mul(unit, inLength));
    return 1;
}

int RaskMotionPath3d::LinearizeSegment(int point)
{
    if (point < 0 || point % 3 != 0 || static_cast<std::size_t>(point) + 3 >= m_points.size())
        return 0;
    const std::size_t at = static_cast<std::size_t>(point);
    // With the handles at one and two thirds, the cubic runs along the chord at constant speed, so
    // Eval needs no special case for straight segments.
    m_points[at + 1] = Lerp(m_points[at], m_points[at + 3], 1.0 / 3.0);
    m_points[at + 2] = Lerp(m_points[at], m_points[at + 3], 2.0 / 3.0);
    m_linear[at / 3] = 1;
    return 1;
}

// Takes the slope between the two neighbouring nodes, or across the one adjoining segment at an
// end of the path. With times 0, 1, 3 and x at 0, 1, 6, node 1 gets 6 / 3 = 2 and node 0 gets 1.
// There must be at least two nodes, or the time difference is zero.
Point RaskMotionPath3d::SmoothVelocity(std::size_t node) const
{
    const std::size_t last = m_times.size() - 1;
    const std::size_t before = node == 0 ? 0 : node - 1;
    const std::size_t after = node == last ? last : node + 1;
    return Mul(Sub(m_points[3 * after], m_points[3 * before]), 1.0 / (m_times[after] - m_times[before]));
}

void RaskMotionPath3d::SetHandlesFromVelocities(std::size_t segment, const Point& outVelocity, const Point& inVelocity)
{
    // A cubic Bezier leaves its node at three times the handle's offset divided by the duration,
    // so a velocity becomes a handle when multiplied by a third of the duration. Velocity does the
    // reverse.
    const double third = (m_times[segment + 1] - m_times[segment]) / 3.0;
    const std::size_t at = 3 * segment;
    m_points[at + 1] = Add(m_points[at], Mul(outVelocity, third));
    m_points[at + 2] = Sub(m_points[at + 3], Mul(inVelocity, third));
    // Handles set from velocities need not lie on the chord, so the segment no longer counts as
    // straight.
    m_linear[segment] = 0;
}

Point RaskMotionPath3d::Velocity(std::size_t segment, bool atEnd) const
{
    const double scale = 3.0 / (m_times[segment + 1] - m_times[segment]);
    const std::size_t at = 3 * segment;
    return atEnd ? Mul(Sub(m_points[at + 3], m_points[at + 2]), scale)
                 : Mul(Sub(m_points[at + 1], m_points[at]), scale);
}

int RaskMotionPath3d::SmoothSegment(int point)
{
    if (point < 0 || point % 3 != 0 || static_cast<std::size_t>(point) + 3 >= m_points.size())
        return 0;
    const std::size_t k = static_cast<std::size_t>(point) / 3;
    // Only this segment's handles change. Its neighbours supply node positions for the slopes but
    // keep their own handles.
    SetHandlesFromVelocities(k, SmoothVelocity(k), SmoothVelocity(k + 1));
    return 1;
}

// Sets just the handle that leaves node 0. An exactly zero tangent asks for the natural end; a
// straight first segment is left as it is.
int RaskMotionPath3d::AdjustFirstTwoCubics(const Point& tangent)
{
    if (m_linear.size() < 2)
        return 0;
    if (m_linear[0])
        return 1;
    const double dt = m_times[1] - m_times[0];
    // The natural end: the start velocity that leaves no curvature at node 0.
    const Point chord = Mul(Sub(m_points[3], m_points[0]), 3.0 / dt);
    // This puts the handle midway between node 0 and the second handle. With x at 0, 4 and 6 for
    // points 0, 2 and 3 and dt 3, the chord term is 6 and the end velocity 2, so the velocity is 2
    // and the handle lands at 2.
    const Point velocity = IsZero(tangent) ? Mul(Sub(chord, Velocity(0, true)), 0.5) : tangent;
    m_points[1] = Add(m_points[0], Mul(velocity, dt / 3.0));
    return 1;
}

int RaskMotionPath3d::AdjustLastTwoCubics(const Point& tangent)
{
    if (m_linear.size() < 2)
        return 0;
    const std::size_t k = m_linear.size() - 1;
    if (m_linear[k])
        return 1;
    const double dt = m_times[k + 1] - m_times[k];
    const Point chord = Mul(Sub(m_points[3 * k + 3], m_points[3 * k]), 3.0 / dt);
    // The mirror of the first end: the arriving handle ends up midway between the last node and
    // the handle before it.
    const Point velocity = IsZero(tangent) ? Mul(Sub(chord, Velocity(k, false)), 0.5) : tangent;
    m_points[3 * k + 2] = Sub(m_points[3 * k + 3], Mul(velocity, dt / 3.0));
    return 1;
}

int RaskMotionPath3d::RemoveNodes(int first, int last)
{
    if (first < 0 || first % 3 != 0 || last % 3 != 0 || last < first ||
        static_cast<std::size_t>(last) >= m_points.size())
        return 0;
    // Nodes go from last to first, so erasing one does not shift the indices of those still to be
    // removed.
    for (std::size_t k = static_cast<std::size_t>(last) / 3 + 1; k-- > static_cast<std::size_t>(first) / 3;) {
        const std::size_t n = m_times.size();
        const auto at = static_cast<std::ptrdiff_t>(3 * k);
        if (n == 1) {
            RemoveAllPoints();
        } else if (k == 0) {
            m_points.erase(m_points.begin(), m_points.begin() + 3);
            m_linear.erase(m_linear.begin());
        } else if (k == n - 1) {
            // The last node goes together with the two handles of the segment that led to it.
            m_points.erase(m_points.begin() + at - 2, m_points.end());
            m_linear.pop_back();
        } else {
            // The segments before and after join: the first keeps its leaving
            // handle, the second its arriving one.
            m_points.erase(m_points.begin() + at - 1, m_points.begin() + at + 2);
            // The joined segment counts as straight only if both parts were; its handles are then
            // laid out afresh below, as the kept ones belong to the old chords.
            const bool straight = m_linear[k - 1] && m_linear[k];
            m_linear.erase(m_linear.begin() + static_cast<std::ptrdiff_t>(k));
            m_linear[k - 1] = straight ? 1 : 0;
        }
        // Removing the only node has already cleared the times.
        if (!m_times.empty())
            m_times.erase(m_times.begin() + static_cast<std::ptrdiff_t>(k));
        if (k > 0 && k - 1 < m_linear.size() && m_linear[k - 1])
            LinearizeSegment(static_cast<int>(3 * (k - 1)));
    }
    return 1;
}

void RaskMotionPath3d::RemoveAllPoints()
{
    m_points.clear();
    m_times.clear();
    m_linear.clear();
}

int RaskMotionPath3d::Eval(double time, int, Point& point, int) const
{
    if (m_times.empty())
        return 0;
    // Written as a negation so that a NaN time yields the first node too.
    if (!(time > m_times.front())) {
        point = m_points.front();
        return 1;
    }
    if (time >= m_times.back()) {
        point = m_points.back();
        return 1;
    }
    std::size_t k = 0;
    // The time is below the last node's here, so the search stops before the end. A time exactly
    // on an inner node falls in the segment that ends there, with u equal to 1.
    while (m_times[k + 1] < time)
        ++k;
    const double u = (time - m_times[k]) / (m_times[k + 1] - m_times[k]);
    const double v = 1.0 - u;
    const std::size_t at = 3 * k;
    point = Add(Add(Mul(m_points[at], v * v * v), Mul(m_points[at + 1], 3 * v * v * u)),
                Add(Mul(m_points[at + 2], 3 * v * u * u), Mul(m_points[at + 3], u * u * u)));
    return 1;
}

int RaskMotionPath3d::ScaleAndOffsetInitialTimes(double scale, double offset)
{
    if (!std::isfinite(scale) || scale <= 0.0 || !std::isfinite(offset))
        return 0;
    // Works on a copy so that a refusal leaves the times alone. Even a positive scale can make
    // times equal by rounding: 0 and 1 with scale 1e-20 and offset 1 both become 1.
    std::vector<double> times = m_times;
    for (std::size_t i = 0; i < times.size(); ++i) {
        times[i] = times[i] * scale + offset;
        if (!std::isfinite(times[i]) || (i > 0 && times[i] <= times[i - 1]))
            return 0;
    }
    m_times.swap(times);
    return 1;
}

void RaskMotionPath3d::Transform(const RaskTransfo4& t)
{
    for (Point& p : m_points) {
        double out[4];
        // Points are row vectors: row 3 of the matrix holds the translation and column 3 gives the
        // divisor w.
        for (int c = 0; c < 4; ++c)
            out[c] = p.x * t.m[0][c] + p.y * t.m[1][c] + p.z * t.m[2][c] + t.m[3][c];
        const double w = out[3] != 0.0 ? out[3] : 1.0;
        p = {out[0] / w, out[1] / w, out[2] / w};
    }
}

// Must agree with what WriteToBuffer emits. For two nodes the body is 4 + 16 + 96 + 1 = 117 bytes,
// with the length field on top.
std::size_t RaskMotionPath3d::GetBufferSize() const
{
    return GetBufferBodyLengthSize() + 4 + 8 * m_times.size() + kMotionPointSize * m_points.size() + m_linear.size();
}

std::size_t RaskMotionPath3d::WriteToBuffer(void* buffer, std::size_t size) const
{
    const std::size_t whole = GetBufferSize();
    if (!buffer || size < whole)
        return 0;
    Writer out(static_cast<std::uint8_t*>(buffer));
    // The stored length leaves out the length field itself; ReadFromBufferBody expects to start
    // just after it.
    out.U32(static_cast<std::uint32_t>(whole - GetBufferBodyLengthSize()));
    out.U32(static_cast<std::uint32_t>(m_times.size()));
    for (double t : m_times)
        out.F64(t);
    for (const Point& p : m_points) {
        out.F64(p.x);
        out.F64(p.y);
        out.F64(p.z);
    }
    for (std::uint8_t flag : m_linear)
        out.U8(flag);
    return out.Written();
}

int RaskMotionPath3d::ReadFromBufferBody(const void* body, std::size_t size)
{
    if (!body && size)
        return 0;
    Reader in(static_cast<const std::uint8_t*>(body), size);
    const std::uint32_t nodes = in.U32();
    if (!in.Ok())
        return 0;
    // Each node takes at least its time and one point: check before sizing anything.
    const std::size_t points = nodes ? 3 * std::size_t{nodes} - 2 : 0;
    const std::size_t needed = 8 * std::size_t{nodes} + kMotionPointSize * points + (nodes ? nodes - 1 : 0);
    if (needed != in.Left())
        return 0;
    // Everything is read into a separate path, so a body refused halfway leaves this one
    // unchanged.
    RaskMotionPath3d read;
    read.m_times.reserve(nodes);
    for (std::uint32_t i = 0; i < nodes; ++i) {
        const double t = in.F64();
        if (!std::isfinite(t) || (i > 0 && t <= read.m_times.back()))
            return 0;
        read.m_times.push_back(t);
    }
    read.m_points.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        Point p;
        p.x = in.F64();
        p.y = in.F64();
        p.z = in.F64();
        read.m_points.push_back(p);
    }
    for (std::uint32_t i = 1; i < nodes; ++i) {
        const std::uint8_t flag = in.U8();
        if (flag > 1)
            return 0;
        read.m_linear.push_back(flag);
    }
    if (!in.Ok() || in.Left() != 0)
        return 0;
    *this = std::move(read);
    return 1;
}
