#include <rask/rask.h>

RaskTransfo4::RaskTransfo4()
{
    Identity();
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
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] *= s[c];
    return *this;
}

bool RaskTransfo4::IsIdentity() const
{
    return *this == RaskTransfo4();
}

bool RaskTransfo4::operator==(const RaskTransfo4& other) const
{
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
