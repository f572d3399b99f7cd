// The geometry kit: a 4 × 4 transform and a 2-D shape that it transforms.
#pragma once

#include <cstddef>
#include <vector>

// Row-vector convention: a point p becomes p · M, so translations sit in the last row.
class RaskTransfo4 {
public:
    RaskTransfo4(); // the identity
    RaskTransfo4(const RaskTransfo4& other) = default;
    RaskTransfo4& operator=(const RaskTransfo4& other) = default;

    RaskTransfo4& Identity();
    // Follows the current transform by a scale about the origin.
    RaskTransfo4& Scale(double sx, double sy, double sz);
    bool IsIdentity() const;
    bool operator==(const RaskTransfo4& other) const;

    double m[4][4];
};

struct RaskPoint2f {
    float x;
    float y;
};

class RaskShape2f {
public:
    RaskShape2f() = default;
    explicit RaskShape2f(std::vector<RaskPoint2f> points) : m_points(std::move(points)) {}

    void Transform(const RaskTransfo4& transform);
    // Bytes of the shape in its stream form: a 32-bit point count, then two floats a point.
    std::size_t GetStreamedSize() const;
    const std::vector<RaskPoint2f>& Points() const { return m_points; }

private:
    std::vector<RaskPoint2f> m_points;
};
