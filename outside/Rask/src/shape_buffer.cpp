// The buffer form of shapes, as the shape clipboard carries them:
//   u32 body length, then the body:
//   u32 kind (0 points, 1 path, 2 rectangle, 3 oval, 4 path with a property);
//   kind 4: the path-with-property body (u32 flags, u32 count, count x
//   (f32 x, f32 y, f32 property));
//   other kinds: u32 flags (bit 0 closed, bit 1 node flags follow), u32 count,
//   count x (f32 x, f32 y), then with bit 1 one byte per point (1 a node).
// Rectangles hold 4 points and ovals kRaskOvalPoints.
#include "byte_codec.h"

#include <rask/path.h>

#include <cmath>

#include <memory>

using rask_detail::Reader;
using rask_detail::Writer;

namespace {

constexpr std::size_t kShapeLengthField = 4;
constexpr std::uint32_t kShapeClosed = 1;
constexpr std::uint32_t kShapeNodeFlags = 2;

const RaskPath2f* AsPath(const RaskShape2f& shape)
{
    return dynamic_cast<const RaskPath2f*>(&shape);
}

// Must agree byte for byte with what WriteToBuffer emits. The 12 covers kind, flags and count.
// Node bytes are counted only when a path has at least one point that is not a node: three points
// take 36 bytes if all are nodes and 39 otherwise.
std::size_t ShapeBodySize(const RaskShape2f& shape)
{
    // The 4 is the kind. The class's own size includes a length field that is not repeated inside
    // the body, hence the subtraction.
    if (const auto* withProperty = dynamic_cast<const RaskPath2fProp1d*>(&shape))
        return 4 + withProperty->GetBufferSize() - kShapeLengthField;
    std::size_t size = 12 + 8 * shape.Points().size();
    const RaskPath2f* path = AsPath(shape);
    bool tagged = false;
    for (std::size_t i = 0; path && i < shape.Points().size(); ++i)
        tagged = tagged || !path->IsNode(static_cast<int>(i));
    return size + (tagged ? shape.Points().size() : 0);
}

} // namespace

std::size_t RaskShape2f::GetBufferSize() const
{
    return kShapeLengthField + ShapeBodySize(*this);
}

// No size is passed in, so the caller must provide GetBufferSize() bytes.
std::size_t RaskShape2f::WriteToBuffer(void* buffer) const
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    Writer out(bytes);
    const std::size_t body = ShapeBodySize(*this);
    out.U32(static_cast<std::uint32_t>(body));
    out.U32(static_cast<std::uint32_t>(GetShapeKind()));
    if (const auto* withProperty = dynamic_cast<const RaskPath2fProp1d*>(this)) {
        // Its own form without its length field.
        std::vector<std::uint8_t> own(withProperty->GetBufferSize());
        withProperty->WriteToBuffer(own.data());
        out.Bytes(own.data() + kShapeLengthField, own.size() - kShapeLengthField);
        return out.Written();
    }
    const RaskPath2f* path = AsPath(*this);
    // Derived from the computed size, so the flag and the length field cannot disagree. It is true
    // only for a path, which is why the loop below can use path without a null test.
    const bool tagged = body > 12 + 8 * m_points.size();
    out.U32((path && path->IsClosed() ? kShapeClosed : 0) | (tagged ? kShapeNodeFlags : 0));
    out.U32(static_cast<std::uint32_t>(m_points.size()));
    for (const RaskPoint2f& p : m_points) {
        out.F32(p.x);
        out.F32(p.y);
    }
    for (std::size_t i = 0; tagged && i < m_points.size(); ++i)
        out.U8(path->IsNode(static_cast<int>(i)) ? 1 : 0);
    return out.Written();
}

std::size_t RaskShape2f_GetBufferBodyLengthSize()
{
    return kShapeLengthField;
}

// Takes the bytes after the length field. It returns 1 and hands the caller a shape to own, or
// returns 0 with *shape null if shape itself was given.
int RaskShape2f_CreateFromBufferBody(const void* body, std::size_t size, RaskShape2f** shape)
{
    if (!shape)
        return 0;
    *shape = nullptr;
    if (!body)
        return 0;
    Reader in(static_cast<const std::uint8_t*>(body), size);
    const std::uint32_t kind = in.U32();
    if (!in.Ok())
        return 0;
    // Handled before the common layout is read, because this kind has its own flags and count and
    // is above RASK_SHAPE_OVAL, which the check further down refuses.
    if (kind == RASK_SHAPE_PATH_PROP1D) {
        auto path = std::make_unique<RaskPath2fProp1d>();
        if (path->ReadFromBufferBody(static_cast<const std::uint8_t*>(body) + 4, size - 4) == 0)
            return 0;
        *shape = path.release();
        return 1;
    }
    const std::uint32_t flags = in.U32();
    const std::uint32_t count = in.U32();
    const std::size_t perPoint = 8 + ((flags & kShapeNodeFlags) ? 1 : 0);
    // Dividing the remaining bytes avoids an overflowing product and bounds the allocation below.
    // With 24 bytes left and no node flags, 24 / 8 allows at most 3 points.
    if (!in.Ok() || (flags & ~(kShapeClosed | kShapeNodeFlags)) != 0 || count > in.Left() / perPoint)
        return 0;
    // Flags are accepted for paths alone, and fixed-size kinds must bring their exact point count,
    // which GetReferencePoint and Hit rely on for rectangles.
    if ((kind == RASK_SHAPE_RECT && count != 4) || (kind == RASK_SHAPE_OVAL && count != kRaskOvalPoints) ||
        kind > RASK_SHAPE_OVAL || (kind != RASK_SHAPE_PATH && flags != 0))
        return 0;
    std::vector<RaskPoint2f> points(count);
    for (RaskPoint2f& p : points) {
        p.x = in.F32();
        p.y = in.F32();
    }
    std::vector<unsigned char> nodes;
    // The node bytes follow all the points rather than alternating with them. Without the flag,
    // nodes stays empty.
    for (std::uint32_t i = 0; (flags & kShapeNodeFlags) && i < count; ++i) {
        const std::uint8_t node = in.U8();
        if (node > 1)
            return 0;
        nodes.push_back(node);
    }
    if (!in.Ok())
        return 0;
    std::unique_ptr<RaskShape2f> made;
    // Rectangles and ovals start with zero dimensions because the points read replace theirs
    // afterwards. Only RASK_SHAPE_PATH reaches the default, as the other kinds are matched or
    // already refused.
    switch (kind) {
    case RASK_SHAPE_POINTS: made = std::make_unique<RaskShape2f>(); break;
    case RASK_SHAPE_RECT: made = std::make_unique<RaskRect2f>(0.f, 0.f, 0.f, 0.f); break;
    case RASK_SHAPE_OVAL: made = std::make_unique<RaskOval2f>(0.f, 0.f, 0.f, 0.f); break;
    default: {
        auto path = std::make_unique<RaskPath2f>();
        path->m_closed = (flags & kShapeClosed) != 0;
        path->m_nodes = std::move(nodes);
        made = std::move(path);
    }
    }
    made->m_points = std::move(points);
    *shape = made.release();
    return 1;
}

// Computed from the points, so a rotated rectangle yields its enclosing upright box.
RaskExtent2 RaskRect2f::GetBounds() const
{
    RaskExtent2 bounds;
    for (const RaskPoint2f& p : m_points)
        bounds.Extend(RaskPoint2(p.x, p.y));
    return bounds;
}

RaskPoint2 RaskRect2f::GetReferencePoint(int number) const
{
    // Corners as built: 0 (left, top), 1 (right, top), 2 (right, bottom), 3 (left, bottom).
    auto corner = [this](int i) {
        return RaskPoint2(m_points[static_cast<std::size_t>(i)].x, m_points[static_cast<std::size_t>(i)].y);
    };
    auto middle = [&](int a, int b) {
        const RaskPoint2 p = corner(a), q = corner(b);
        return RaskPoint2((p.x + q.x) / 2, (p.y + q.y) / 2);
    };
    if (m_points.size() != 4)
        return RaskPoint2();
    // Numbers start at the middle of the right side and go round by way of the top. For left 0,
    // top 10, right 4, bottom 0, number 1 is (4, 5), 2 is (4, 10) and 3 is (2, 10).
    switch (number) {
    case 1: return middle(1, 2);
    case 2: return corner(1);
    case 3: return middle(0, 1);
    case 4: return corner(0);
    case 5: return middle(0, 3);
    case 6: return corner(3);
    case 7: return middle(3, 2);
    case 8: return corner(2);
    default: return RaskPoint2();
    }
}

// The anchor stays fixed: with anchor.x = 1 and sx = 2, x = 3 moves to 5.
void RaskRect2f::ScaleAbout(double sx, double sy, const RaskPoint2& anchor)
{
    for (RaskPoint2f& p : m_points) {
        p.x = static_cast<float>(anchor.x + (p.x - anchor.x) * sx);
        p.y = static_cast<float>(anchor.y + (p.y - anchor.y) * sy);
    }
}

// Tests the centre of extent, not its whole area. A nonzero inside turns off the tolerance around
// the outline.
bool RaskRect2f::Hit(const RaskExtent2& extent, const RaskGC& gc, int inside) const
{
    if (m_points.size() != 4 || extent.IsEmpty())
        return false;
    const RaskPoint2 p((extent.MinX() + extent.MaxX()) / 2, (extent.MinY() + extent.MaxY()) / 2);
    // Inside when the point lies on the same side of all four edges.
    int positive = 0, negative = 0;
    double nearest = 1e300;
    for (std::size_t i = 0; i < 4; ++i) {
        const RaskPoint2f& a = m_points[i];
        const RaskPoint2f& b = m_points[(i + 1) % 4];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double cross = ex * (p.y - a.y) - ey * (p.x - a.x);
        // A cross product of 0 counts for neither side, so a point on an edge is still inside.
        // Accepting either sign makes the winding irrelevant, as after a mirroring scale.
        positive += cross > 0;
        negative += cross < 0;
        const double length2 = ex * ex + ey * ey;
        // The position along the edge is clamped to its ends, so past a corner the distance is
        // measured to that corner. A zero-length edge uses t = 0 and avoids dividing by zero.
        double t = length2 > 0 ? ((p.x - a.x) * ex + (p.y - a.y) * ey) / length2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const double dx = p.x - (a.x + t * ex), dy = p.y - (a.y + t * ey);
        const double distance = std::sqrt(dx * dx + dy * dy);
        nearest = distance < nearest ? distance : nearest;
    }
    if (positive == 0 || negative == 0)
        return true;
    return !inside && nearest <= gc.tolerance;
}
