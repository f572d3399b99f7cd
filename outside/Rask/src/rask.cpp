/*
 * Implements the 4x4 matrix behind shape transforms and the split of a flat transform into
 * position, scales, shear and angle. Points are row vectors: they multiply from the left, and the
 * translation sits in row 3. Scale, Translate and PostMultiply append a step after those already
 * in the matrix, so the order of calls matters. RecomposeXY builds a matrix from its parts and
 * DecomposeXY takes one apart with the same formulas reversed, so the two must change together.
 */
#include <rask/rask.h>

#include <cmath>
#include <numbers>
#include <utility>

RaskTransfo4::RaskTransfo4()
{
    Identity();
}

RaskTransfo4::RaskTransfo4(const double (&values)[16])
{
    for (int i = 0; i < 16; ++i)
        m[i / 4][i % 4] = values[i];
}

void RaskTransfo4::GetMatrix(double (&values)[16]) const
{
    for (int i = 0; i < 16; ++i)
        values[i] = m[i / 4][i % 4];
}

// On failure out stays untouched, because it is written only after the elimination has finished.
// That also lets out be the matrix itself.
HRESULT RaskTransfo4::Inverse(RaskTransfo4& out) const
{
    // Gauss-Jordan elimination with partial pivoting on [m | I].
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? m[r][c] : (c - 4 == r ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (std::fabs(a[pivot][col]) < 1e-300)
            return E_FAIL;
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(a[pivot][c], a[col][c]);
        // Taken as a copy, since the loop overwrites a[col][col] with 1 and later columns would
        // then be divided by 1.
        const double scale = a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] /= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0)
                continue;
            const double factor = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= factor * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a[r][c + 4];
    return S_OK;
}

// Uses no w column, so a projective matrix maps differently here than in RaskShape2f::Transform,
// which divides by w.
void RaskTransfo4::MapInPlace(RaskPoint2& point) const
{
    const double x = point.x * m[0][0] + point.y * m[1][0] + m[3][0];
    const double y = point.x * m[0][1] + point.y * m[1][1] + m[3][1];
    point = RaskPoint2(x, y);
}

RaskExtent2 RaskTransfo4::Map(const RaskExtent2& extent) const
{
    RaskExtent2 mapped;
    if (extent.IsEmpty())
        return mapped;
    // All four corners are needed: after a rotation, the mapped minimum and maximum corners alone
    // no longer bound the box.
    for (const RaskPoint2& corner :
         {RaskPoint2(extent.MinX(), extent.MinY()), RaskPoint2(extent.MaxX(), extent.MinY()),
          RaskPoint2(extent.MinX(), extent.MaxY()), RaskPoint2(extent.MaxX(), extent.MaxY())}) {
        RaskPoint2 p = corner;
        MapInPlace(p);
        mapped.Extend(p);
    }
    return mapped;
}

RaskTransfo4& RaskTransfo4::Identity()
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = r == c ? 1.0 : 0.0;
    return *this;
}

RaskTransfo4& RaskTransfo4::Scale(double sx, double sy, double sz)
{
    const double s[3] = {sx, sy, sz};
    // Row 3 is included, so an existing translation is scaled too: a shift of 5 becomes 10 with sx
    // = 2.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] *= s[c];
    return *this;
}

RaskTransfo4& RaskTransfo4::Translate(double tx, double ty, double tz)
{
    RaskTransfo4 shift;
    shift.m[3][0] = tx;
    shift.m[3][1] = ty;
    shift.m[3][2] = tz;
    return PostMultiply(shift);
}

RaskTransfo4& RaskTransfo4::PostMultiply(const RaskTransfo4& next)
{
    // The product is built aside because m is still being read, and next may be this same matrix.
    double product[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            product[r][c] = 0.0;
            for (int k = 0; k < 4; ++k)
                product[r][c] += m[r][k] * next.m[k][c];
        }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = product[r][c];
    return *this;
}

bool RaskTransfo4::IsIdentity() const
{
    return *this == RaskTransfo4();
}

bool RaskTransfo4::operator==(const RaskTransfo4& other) const
{
    // The comparison is exact, so a rotation and its inverse may miss IsIdentity through rounding.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != other.m[r][c])
                return false;
    return true;
}

void RaskShape2f::Transform(const RaskTransfo4& t)
{
    for (RaskPoint2f& p : m_points) {
        const double x = p.x * t.m[0][0] + p.y * t.m[1][0] + t.m[3][0];
        const double y = p.x * t.m[0][1] + p.y * t.m[1][1] + t.m[3][1];
        const double w = p.x * t.m[0][3] + p.y * t.m[1][3] + t.m[3][3];
        p.x = static_cast<float>(w != 0.0 ? x / w : x);
        p.y = static_cast<float>(w != 0.0 ? y / w : y);
    }
}

std::size_t RaskShape2f::GetStreamedSize() const
{
    return 4 + 8 * m_points.size();
}

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;

} // namespace

RaskTransfo4 RecomposeXY(const RaskPoint2& position, double a, double b, double c, double angle,
                         const RaskPoint2& pivot)
{
    const double cs = std::cos(angle / kDegrees);
    const double sn = std::sin(angle / kDegrees);
    // L = R · [[a, c·b], [0, b]] in column-vector form.
    const double l00 = cs * a, l01 = cs * c * b - sn * b;
    const double l10 = sn * a, l11 = sn * c * b + cs * b;
    RaskTransfo4 t;
    // Row vectors: x' = x·m00 + y·m10 + m30, y' = x·m01 + y·m11 + m31.
    t.m[0][0] = l00;
    t.m[1][0] = l01;
    t.m[0][1] = l10;
    t.m[1][1] = l11;
    // Keeps the pivot in place apart from position. With angle 90, unit scales, no shear and pivot
    // (1, 0), the translation is (1, -1) and (1, 0) maps to itself.
    t.m[3][0] = position.x + pivot.x - (l00 * pivot.x + l01 * pivot.y);
    t.m[3][1] = position.y + pivot.y - (l10 * pivot.x + l11 * pivot.y);
    return t;
}

int DecomposeXY(const RaskTransfo4& t, RaskPoint2& position, double& a, double& b, double& c, double& angle,
                const RaskPoint2& pivot)
{
    const double l00 = t.m[0][0], l01 = t.m[1][0];
    const double l10 = t.m[0][1], l11 = t.m[1][1];
    position.x = t.m[3][0] - pivot.x + (l00 * pivot.x + l01 * pivot.y);
    position.y = t.m[3][1] - pivot.y + (l10 * pivot.x + l11 * pivot.y);
    // The scale a is never negative, so a mirror shows up in b: a flip of x alone gives a = 1,
    // angle 180 and b = -1.
    a = std::hypot(l00, l10);
    angle = a > 0.0 ? std::atan2(l10, l00) * kDegrees : 0.0;
    if (angle < 0.0)
        angle += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360, which this folds to 0.
    if (angle >= 360.0)
        angle -= 360.0;
    // R^T · second column = (c·b, b).
    const double cs = std::cos(angle / kDegrees);
    const double sn = std::sin(angle / kDegrees);
    const double u = cs * l01 + sn * l11;
    b = -sn * l01 + cs * l11;
    c = b != 0.0 ? u / b : 0.0;
    // The outputs are filled even when 0 is returned for a collapsed axis.
    return a > 0.0 && b != 0.0 ? 1 : 0;
}
