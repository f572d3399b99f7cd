// 2-D paths and paths keyed along one parameter (normally time). A keyed path
// evaluates between two keys by moving every point (and its property) along a
// straight line when both keys have the same number of points, and holds the
// earlier key otherwise; before the first key and after the last it holds the
// end keys. Operations that can fail answer an int that is non-zero on
// success; key parameters closer than 1e-9 name the same key.
#pragma once

#include <rask/fcurve.h>
#include <rask/rask.h>

#include <cstddef>
#include <vector>

struct RaskGC;

// An axis-aligned rectangle; as a path its corners run from (left, top)
// clockwise on screen: (left, top), (right, top), (right, bottom), (left, bottom).
class RaskRect2f : public RaskShape2f {
public:
    RaskRect2f(float left, float top, float right, float bottom);
    int GetShapeKind() const override { return RASK_SHAPE_RECT; }

    // The box around the four corners.
    RaskExtent2 GetBounds() const;
    // Reference points 1 to 8, counter-clockwise from the middle of the right
    // edge: 1 right middle, 2 (right, top), 3 top middle, 4 (left, top),
    // 5 left middle, 6 (left, bottom), 7 bottom middle, 8 (right, bottom);
    // they follow the corners through transforms. (0, 0) for other numbers.
    RaskPoint2 GetReferencePoint(int number) const;
    // Scales the corners by (sx, sy) about the anchor.
    void ScaleAbout(double sx, double sy, const RaskPoint2& anchor);
    // Whether the extent (a point when degenerate) touches the quadrilateral
    // the corners make, whatever its rotation; with `inside` only a point
    // inside counts, else one within the tolerance of an edge counts too.
    bool Hit(const RaskExtent2& extent, const RaskGC& gc, int inside) const;
};

// An axis-aligned ellipse; as a path it is a closed polygon of
// kRaskOvalPoints points, the first at angle 0 (centre + (rx, 0)).
constexpr int kRaskOvalPoints = 32;
class RaskOval2f : public RaskShape2f {
public:
    RaskOval2f(float centreX, float centreY, float radiusX, float radiusY);
    int GetShapeKind() const override { return RASK_SHAPE_OVAL; }
};

// Points of a flattened path, and whether each ends a segment (1) or lies
// inside a flattened curve (0).
using RaskPoint2fArray = std::vector<RaskPoint2f>;
using RaskPointTagArray = std::vector<unsigned char>;
using RaskPoint2dArray = std::vector<RaskPoint2>;

// Drawing settings of the kit; the tolerance is the largest distance of a
// flattened curve from the true one, measured after the transform, which
// maps the path's points before they are flattened (a drawer flattens in its
// own pixels). With `markPolylineEnd` the last point of the polyline is
// tagged RASK_TAG_POLYLINE_END instead of 1.
constexpr unsigned char RASK_TAG_POLYLINE_END = 2;
struct RaskGC {
    double tolerance = 0.5;
    RaskTransfo4 transform;
    bool markPolylineEnd = false;
};

// How many paths the kit has flattened in this process (drawers that keep
// their flattened points are checked by it).
unsigned long RaskFlattenCount();

class RaskBezierTool {
public:
    // Appends the polyline of the cubic segments from control point `first`
    // (a node) to `last` (nodes every third point): the first node, then
    // points no farther than `tolerance` from the curve, ending on `last`.
    // 0 when the indices do not name whole segments.
    static int Flatten(const RaskPoint2* points, int first, int last, double tolerance, RaskPoint2dArray& out,
                       int flags);
};

// A path of points, open or closed: a polyline, or built segment by segment
// from straight lines and cubic curves (whose two control points are not nodes).
class RaskPath2f : public RaskShape2f {
public:
    RaskPath2f() = default;
    // The kit's form with its one argument; the value is not read.
    explicit RaskPath2f(int) {}
    explicit RaskPath2f(std::vector<RaskPoint2f> points, bool closed = false);
    // A closed path along the shape's outline.
    explicit RaskPath2f(const RaskRect2f& rect);
    explicit RaskPath2f(const RaskOval2f& oval);
    int GetShapeKind() const override { return RASK_SHAPE_PATH; }

    bool IsClosed() const { return m_closed; }
    void SetClosed(bool closed) { m_closed = closed; }

    // Starts the path anew at a node.
    void Moveto(const RaskPoint2f& point);
    void Lineto(const RaskPoint2f& point);
    void Curveto(const RaskPoint2f& control1, const RaskPoint2f& control2, const RaskPoint2f& point);
    void Closeto() { m_closed = true; }
    // Tangent continuity at a node: LockG1 also lines up the control point
    // after the node with the one before it, keeping its own distance.
    void LockG1(int anchor);
    void UnlockG1(int anchor);
    bool IsG1Locked(int anchor) const;
    bool IsNode(int index) const;
    virtual std::size_t GetNumPoints() const { return m_points.size(); }
    virtual RaskPoint2f GetPoint(int index) const { return m_points[static_cast<std::size_t>(index)]; }
    // The path as a polyline (a closed path ends on its first point again).
    void Flatten(RaskPoint2fArray& points, RaskPointTagArray& tags, const RaskGC& gc) const;

protected:
    friend int RaskShape2f_CreateFromBufferBody(const void* body, std::size_t size, RaskShape2f** shape);
    bool m_closed = false;
    std::vector<unsigned char> m_nodes; // empty: every point is a node
    std::vector<int> m_g1Locks;
};

// A path whose points carry one float property each (a softness, a width...).
// Its buffer form: a little-endian 32-bit body length, then the body:
//   u32 flags (bit 0: closed), u32 point count, then per point f32 x, f32 y,
//   f32 property.
class RaskPath2fProp1d : public RaskPath2f {
public:
    RaskPath2fProp1d() = default;
    // Every property starts at 0.
    explicit RaskPath2fProp1d(const RaskPath2f& path);
    RaskPath2fProp1d(std::vector<RaskPoint2f> points, std::vector<float> properties, bool closed);
    RaskPath2fProp1d(const RaskPath2fProp1d&) = default;
    RaskPath2fProp1d& operator=(const RaskPath2fProp1d&) = default;
    int GetShapeKind() const override { return RASK_SHAPE_PATH_PROP1D; }

    // A heap copy that the caller deletes.
    RaskPath2fProp1d* Clone() const { return new RaskPath2fProp1d(*this); }
    const std::vector<float>& Properties() const { return m_properties; }
    bool operator==(const RaskPath2fProp1d& other) const;

    // The whole buffer form (length field and body).
    std::size_t GetBufferSize() const;
    // The bytes written: GetBufferSize().
    std::size_t WriteToBuffer(void* buffer) const;
    // Reads a body of at most `size` bytes: the bytes it used, or 0 when the
    // body is short or inconsistent (the path is then unchanged).
    std::size_t ReadFromBufferBody(const void* body, std::size_t size);

private:
    std::vector<float> m_properties; // one per point
};

// Bytes of the length field ahead of a body in every buffer form of keyed paths and paths.
std::size_t RaskMipPath2fProp1d_GetBufferBodyLengthSize();
// The same for the buffer form of any shape.
std::size_t RaskShape2f_GetBufferBodyLengthSize();
// A new shape (the caller deletes it) from a body of at most `size` bytes:
// non-zero on success; 0 and a null shape for a short or inconsistent body.
int RaskShape2f_CreateFromBufferBody(const void* body, std::size_t size, RaskShape2f** shape);

class RaskMipP2fP1dAgent;

// Paths keyed along one parameter, in increasing order of the parameter.
// Its buffer form: a little-endian 32-bit body length, then the body:
//   u32 key count, then per key f64 parameter and the key's path in its
//   buffer form (length field and body). Parameters strictly increase.
class RaskMipPath2fProp1d {
public:
    RaskMipPath2fProp1d() = default;
    RaskMipPath2fProp1d(const RaskMipPath2fProp1d&) = default;
    RaskMipPath2fProp1d& operator=(const RaskMipPath2fProp1d&) = default;
    bool operator==(const RaskMipPath2fProp1d& other) const;

    int GetNumKeys() const { return static_cast<int>(m_keys.size()); }
    void GetAllKeyParameters(RaskDoubleArray& parameters) const;
    // False without keys.
    bool GetSmallestKeyParameter(double& parameter) const;
    bool GetLargestKeyParameter(double& parameter) const;
    double GetKeyParameter(int index) const { return m_keys[static_cast<std::size_t>(index)].parameter; }
    const RaskPath2fProp1d& GetKeyPath(int index) const { return m_keys[static_cast<std::size_t>(index)].path; }

    std::size_t GetBufferSize() const;
    std::size_t WriteToBuffer(void* buffer) const;
    // As RaskPath2fProp1d::ReadFromBufferBody; on failure the keys are unchanged.
    std::size_t ReadFromBufferBody(const void* body, std::size_t size);

private:
    friend class RaskMipP2fP1dAgent;
    struct Key {
        double parameter;
        RaskPath2fProp1d path;
        bool operator==(const Key& other) const { return parameter == other.parameter && path == other.path; }
    };
    std::size_t BodySize() const;

    std::vector<Key> m_keys;
};

// Edits and evaluates a keyed path that it does not own. The exclude flags of
// the range operations leave a key that lies exactly on that end of the range
// out of the range.
class RaskMipP2fP1dAgent {
public:
    explicit RaskMipP2fP1dAgent(RaskMipPath2fProp1d& mip) : m_mip(&mip) {}

    // Replaces the key at `parameter` or adds one.
    int CreateKey(double parameter, const RaskPath2fProp1d& path);
    // Removes the keys in [low, high], then keys `path` at `parameter`.
    int MergeAndCreateKey(double low, double high, double parameter, const RaskPath2fProp1d& path, int excludeLow,
                          int excludeHigh);
    // The key nearest `parameter` within `tolerance` (0: within 1e-9); 0 when none.
    int RemoveKey(double parameter, double tolerance);
    // 0 when the range held no key.
    int RemoveKeys(double low, double high, int excludeLow, int excludeHigh);
    // Multiplies every key parameter by a finite factor above 0.
    int ScaleKeyParameterAxis(double factor);
    int Transform(const RaskTransfo4& transform);
    // The path at `parameter`; `a` and `b` are kept for callers that pass
    // them and do not change the result. Without keys: an empty path.
    RaskPath2fProp1d Eval(double parameter, double a, double b) const;

private:
    RaskMipPath2fProp1d* m_mip;
};
