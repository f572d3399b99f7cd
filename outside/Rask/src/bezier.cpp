// Bezier paths built segment by segment and their flattening into polylines.
#include <rask/path.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Counts flattened paths, not curves: RaskPath2f::Flatten adds one for a path with points. Atomic,
// so concurrent flattenings do not lose counts.
std::atomic<unsigned long> g_flattenCount{0};

double DistanceToLine(const RaskPoint2& p, const RaskPoint2& a, const RaskPoint2& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    // A loop whose ends coincide has no chord line. The distance to that single point stands in,
    // and the division below never sees a zero length.
    if (length == 0.0)
        return std::hypot(p.x - a.x, p.y - a.y);
    // The cross product over the chord's length. For p (1, 2) and a chord from (0, 0) to (4, 0)
    // that is |1·0 - 2·4| / 4 = 2.
    return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / length;
}

RaskPoint2 Mid(const RaskPoint2& a, const RaskPoint2& b)
{
    return RaskPoint2((a.x + b.x) / 2, (a.y + b.y) / 2);
}

// Appends the curve's points after p0, halving it until its control points
// lie within the tolerance of its chord.
void FlattenCubic(const RaskPoint2& p0, const RaskPoint2& c1, const RaskPoint2& c2, const RaskPoint2& p3,
                  double tolerance, int depth, RaskPoint2dArray& out)
{
    // The depth limit bounds the work at 2^16 pieces a curve, whatever the control points hold.
    // Only the end point is added, since the start is already in the output.
    if (depth >= 16 || std::max(DistanceToLine(c1, p0, p3), DistanceToLine(c2, p0, p3)) <= tolerance) {
        out.push_back(p3);
        return;
    }
    // De Casteljau's split at the curve's midpoint. Heights 0, 4, 4, 0 give a = 2, b = 4, c = 2,
    // then ab = bc = 3 and middle = 3.
    const RaskPoint2 a = Mid(p0, c1), b = Mid(c1, c2), c = Mid(c2, p3);
    const RaskPoint2 ab = Mid(a, b), bc = Mid(b, c), middle = Mid(ab, bc);
    // The first half must go before the second to keep the points in curve order. The shared
    // middle is added once, as the first half's end.
    FlattenCubic(p0, a, ab, middle, tolerance, depth + 1, out);
    FlattenCubic(middle, bc, c, p3, tolerance, depth + 1, out);
}

RaskPoint2 Wide(const RaskPoint2f& p)
{
    return RaskPoint2(p.x, p.y);
}

} // namespace

// Neighbouring curves share an anchor, so last - first is a multiple of three: 0 to 6 covers
// curves 0-3 and 3-6. Points are appended to out, and last == first gives just that one point.
int RaskBezierTool::Flatten(const RaskPoint2* points, int first, int last, double tolerance, RaskPoint2dArray& out,
                            int /*flags*/)
{
    if (!points || first < 0 || last < first || (last - first) % 3 != 0)
        return 0;
    out.push_back(points[first]);
    for (int i = first; i < last; i += 3)
        FlattenCubic(points[i], points[i + 1], points[i + 2], points[i + 3], std::max(tolerance, 1e-9), 0, out);
    return 1;
}

void RaskPath2f::Moveto(const RaskPoint2f& point)
{
    m_points.assign(1, point);
    m_nodes.assign(1, 1);
    m_g1Locks.clear();
    m_closed = false;
}

void RaskPath2f::Lineto(const RaskPoint2f& point)
{
    // An empty node array means that every point is a node (see IsNode), so the flags are filled
    // in before one is added for the new point.
    if (m_nodes.size() != m_points.size())
        m_nodes.assign(m_points.size(), 1);
    m_points.push_back(point);
    m_nodes.push_back(1);
}

void RaskPath2f::Curveto(const RaskPoint2f& control1, const RaskPoint2f& control2, const RaskPoint2f& point)
{
    if (m_nodes.size() != m_points.size())
        m_nodes.assign(m_points.size(), 1);
    m_points.insert(m_points.end(), {control1, control2, point});
    m_nodes.insert(m_nodes.end(), {0, 0, 1});
}

bool RaskPath2f::IsNode(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_points.size())
        return false;
    return m_nodes.empty() || m_nodes[static_cast<std::size_t>(index)] != 0;
}

void RaskPath2f::LockG1(int anchor)
{
    if (!IsNode(anchor) || IsG1Locked(anchor))
        return;
    m_g1Locks.push_back(anchor);
    const auto at = static_cast<std::size_t>(anchor);
    // The lock is already recorded here; only an anchor with a handle on both sides has something
    // to turn.
    if (anchor == 0 || at + 1 >= m_points.size() || IsNode(anchor - 1) || IsNode(anchor + 1))
        return;
    // The outgoing handle turns onto the line of the incoming one.
    const RaskPoint2f node = m_points[at], before = m_points[at - 1];
    RaskPoint2f& after = m_points[at + 1];
    const double inX = node.x - before.x, inY = node.y - before.y;
    const double inLength = std::hypot(inX, inY);
    // The outgoing handle keeps its own length and changes only direction. With before (0, 0),
    // node (3, 0) and after (3, 4), after becomes (7, 0).
    const double outLength = std::hypot(after.x - node.x, after.y - node.y);
    if (inLength == 0.0)
        return;
    after.x = static_cast<float>(node.x + inX / inLength * outLength);
    after.y = static_cast<float>(node.y + inY / inLength * outLength);
}

void RaskPath2f::UnlockG1(int anchor)
{
    m_g1Locks.erase(std::remove(m_g1Locks.begin(), m_g1Locks.end(), anchor), m_g1Locks.end());
}

bool RaskPath2f::IsG1Locked(int anchor) const
{
    return std::find(m_g1Locks.begin(), m_g1Locks.end(), anchor) != m_g1Locks.end();
}

unsigned long RaskFlattenCount()
{
    return g_flattenCount.load();
}

void RaskPath2f::Flatten(RaskPoint2fArray& points, RaskPointTagArray& tags, const RaskGC& gc) const
{
    const int count = static_cast<int>(m_points.size());
    if (count == 0)
        return;
    ++g_flattenCount;
    // An affine map keeps a cubic curve a cubic curve, so the control points
    // are mapped first and the tolerance holds in the mapped units.
    const bool identity = gc.transform.IsIdentity();
    auto mapped = [&](int index) {
        RaskPoint2 p = Wide(m_points[static_cast<std::size_t>(index)]);
        if (!identity)
            gc.transform.MapInPlace(p);
        return p;
    };
    auto narrow = [](const RaskPoint2& p) { return RaskPoint2f{static_cast<float>(p.x), static_cast<float>(p.y)}; };
    const std::size_t first = points.size();
    points.push_back(narrow(mapped(0)));
    tags.push_back(1);
    for (int i = 1; i < count;) {
        // A handle without two more points behind it cannot form a cubic. It is taken as a corner,
        // which also keeps i + 2 inside the array below.
        if (IsNode(i) || i + 2 >= count) {
            points.push_back(narrow(mapped(i)));
            tags.push_back(1);
            ++i;
            continue;
        }
        const RaskPoint2 curve[4] = {mapped(i - 1), mapped(i), mapped(i + 1), mapped(i + 2)};
        RaskPoint2dArray flat;
        RaskBezierTool::Flatten(curve, 0, 3, gc.tolerance, flat, 0);
        // Starts at 1 because the curve's first point was output with the previous segment.
        for (std::size_t k = 1; k < flat.size(); ++k) {
            points.push_back(narrow(flat[k]));
            // Tag 1 marks the path's own points, and 0 those that flattening put between them.
            tags.push_back(k + 1 == flat.size() ? 1 : 0);
        }
        i += 3;
    }
    if (m_closed && count > 1) {
        points.push_back(narrow(mapped(0)));
        tags.push_back(1);
    }
    // The mark replaces the last point's tag, so points and tags stay equally long.
    if (gc.markPolylineEnd && points.size() > first)
        tags.back() = RASK_TAG_POLYLINE_END;
}
