// The geometry kit: a 4 × 4 transform and a 2-D shape that it transforms.
#pragma once

#include <rask/fcurve.h>

#include <cstddef>
#include <vector>

// Row-vector convention: a point p becomes p · M, so translations sit in the last row.
class RaskTransfo4 {
public:
    RaskTransfo4(); // the identity
    // From 16 doubles in row order: m[0] to m[3] are the first row.
    explicit RaskTransfo4(const double (&values)[16]);
    RaskTransfo4(const RaskTransfo4& other) = default;
    RaskTransfo4& operator=(const RaskTransfo4& other) = default;

    RaskTransfo4& Identity();
    // Follows the current transform by a scale about the origin.
    RaskTransfo4& Scale(double sx, double sy, double sz);
    // Follows the current transform by a shift.
    RaskTransfo4& Translate(double tx, double ty, double tz);
    // Follows the current transform by `next`: a point goes through this
    // transform, then through next (the product this · next).
    RaskTransfo4& PostMultiply(const RaskTransfo4& next);
    bool IsIdentity() const;
    void GetMatrix(double (&values)[16]) const;
    // The inverse into out; E_FAIL (out untouched) for a singular transform.
    HRESULT Inverse(RaskTransfo4& out) const;
    // The bounding box of the extent's four mapped corners (an empty extent stays empty).
    RaskExtent2 Map(const RaskExtent2& extent) const;
    void MapInPlace(RaskPoint2& point) const;
    bool operator==(const RaskTransfo4& other) const;

    double m[4][4];
};

struct RaskPoint2f {
    float x;
    float y;
};

// Kinds of shape, as QueryShapeKind names them.
constexpr int RASK_SHAPE_POINTS = 0;
constexpr int RASK_SHAPE_PATH = 1;
constexpr int RASK_SHAPE_RECT = 2;
constexpr int RASK_SHAPE_OVAL = 3;
constexpr int RASK_SHAPE_PATH_PROP1D = 4;

class RaskShape2f {
public:
    RaskShape2f() = default;
    explicit RaskShape2f(std::vector<RaskPoint2f> points) : m_points(std::move(points)) {}
    RaskShape2f(const RaskShape2f&) = default;
    RaskShape2f& operator=(const RaskShape2f&) = default;
    virtual ~RaskShape2f() = default;

    virtual int GetShapeKind() const { return RASK_SHAPE_POINTS; }
    bool QueryShapeKind(int kind) const { return GetShapeKind() == kind; }

    void Transform(const RaskTransfo4& transform);
    // Bytes of the shape in its stream form: a 32-bit point count, then two floats a point.
    std::size_t GetStreamedSize() const;
    // The shape's buffer form, which RaskShape2f_CreateFromBufferBody reads
    // back as a shape of the same kind: a little-endian 32-bit body length,
    // then the body (src/shape_buffer.cpp gives its layout).
    std::size_t GetBufferSize() const;
    // The bytes written: GetBufferSize().
    std::size_t WriteToBuffer(void* buffer) const;
    const std::vector<RaskPoint2f>& Points() const { return m_points; }

protected:
    friend int RaskShape2f_CreateFromBufferBody(const void* body, std::size_t size, RaskShape2f** shape);
    std::vector<RaskPoint2f> m_points;
};

// 2-D affine transforms from their parts and back. A point p (column
// vectors) goes to R(angle) · [[a, c·b], [0, b]] · (p - pivot) + pivot +
// position: scale a along x and b along y, shear c, rotation in degrees
// counter-clockwise, all about the pivot, then the shift by position.
RaskTransfo4 RecomposeXY(const RaskPoint2& position, double a, double b, double c, double angle,
                         const RaskPoint2& pivot);
// The parts of the x-y affine part of t, for the given pivot: a >= 0 and
// the angle in [0, 360); a mirrored transform gets a negative b. position
// receives the shift that goes with the pivot. 0 when a and b cannot be
// told apart (a singular transform), with position still set.
int DecomposeXY(const RaskTransfo4& t, RaskPoint2& position, double& a, double& b, double& c, double& angle,
                const RaskPoint2& pivot);
