// Paths, keyed paths and their agent. The buffer forms are given in
// include/rask/path.h; every field is written and read one by one.
#include "byte_codec.h"
#include "fcurve_internal.h"

#include <rask/path.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using namespace rask_detail;

constexpr std::size_t kLengthField = 4;
constexpr std::size_t kPathHeader = 4 + 4;
constexpr std::size_t kPointSize = 4 * 3;
// The one flag bit in use; a reader refuses a body with any other bit set.
constexpr std::uint32_t kClosed = 1;
// The smallest key: a parameter and an empty path with its length field.
constexpr std::size_t kSmallestKey = 8 + kLengthField + kPathHeader;

std::vector<RaskPoint2f> OvalPoints(float cx, float cy, float rx, float ry)
{
    std::vector<RaskPoint2f> points;
    points.reserve(kRaskOvalPoints);
    // Starts at (cx + rx, cy) and goes round in equal steps. The first point is not repeated at
    // the end, so the outline needs the closed flag to join up.
    for (int i = 0; i < kRaskOvalPoints; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / kRaskOvalPoints;
        points.push_back(
            {static_cast<float>(cx + rx * std::cos(angle)), static_cast<float>(cy + ry * std::sin(angle))});
    }
    return points;
}

float Between(float from, float to, double u)
{
    // The difference is taken in double, so two large floats of opposite sign do not overflow.
    return static_cast<float>(from + (static_cast<double>(to) - from) * u);
}

} // namespace

RaskRect2f::RaskRect2f(float left, float top, float right, float bottom)
    : RaskShape2f({{left, top}, {right, top}, {right, bottom}, {left, bottom}})
{
}

RaskOval2f::RaskOval2f(float centreX, float centreY, float radiusX, float radiusY)
    : RaskShape2f(OvalPoints(centreX, centreY, radiusX, radiusY))
{
}

RaskPath2f::RaskPath2f(std::vector<RaskPoint2f> points, bool closed) : RaskShape2f(std::move(points)), m_closed(closed)
{
}

RaskPath2f::RaskPath2f(const RaskRect2f& rect) : RaskShape2f(rect.Points()), m_closed(true)
{
}

RaskPath2f::RaskPath2f(const RaskOval2f& oval) : RaskShape2f(oval.Points()), m_closed(true)
{
}

RaskPath2fProp1d::RaskPath2fProp1d(const RaskPath2f& path)
    : RaskPath2f(path.Points(), path.IsClosed()), m_properties(path.Points().size(), 0.0f)
{
}

RaskPath2fProp1d::RaskPath2fProp1d(std::vector<RaskPoint2f> points, std::vector<float> properties, bool closed)
    : RaskPath2f(std::move(points), closed), m_properties(std::move(properties))
{
    // There must be one property for each point, because writing and evaluation index both by the
    // same number. Surplus values are dropped and absent ones become 0. The size comes from
    // m_points because the argument has been moved from.
    m_properties.resize(m_points.size(), 0.0f);
}

bool RaskPath2fProp1d::operator==(const RaskPath2fProp1d& other) const
{
    if (m_closed != other.m_closed || m_points.size() != other.m_points.size() || m_properties != other.m_properties)
        return false;
    for (std::size_t i = 0; i < m_points.size(); ++i)
        if (m_points[i].x != other.m_points[i].x || m_points[i].y != other.m_points[i].y)
            return false;
    return true;
}

std::size_t RaskPath2fProp1d::GetBufferSize() const
{
    return kLengthField + kPathHeader + kPointSize * m_points.size();
}

// The buffer's size is not passed in, so the caller must provide at least GetBufferSize() bytes.
// Three points take 4 + 8 + 36 = 48, and the length field holds 44.
std::size_t RaskPath2fProp1d::WriteToBuffer(void* buffer) const
{
    Writer out(static_cast<std::uint8_t*>(buffer));
    out.U32(static_cast<std::uint32_t>(GetBufferSize() - kLengthField));
    out.U32(m_closed ? kClosed : 0);
    out.U32(static_cast<std::uint32_t>(m_points.size()));
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        out.F32(m_points[i].x);
        out.F32(m_points[i].y);
        out.F32(m_properties[i]);
    }
    return out.Written();
}

// Returns the bytes consumed, or 0 on refusal. Even an empty path consumes its 8 byte header, so
// the two cannot be confused. Bytes after the last point are left for the caller to judge.
std::size_t RaskPath2fProp1d::ReadFromBufferBody(const void* body, std::size_t size)
{
    if (!body)
        return 0;
    Reader in(static_cast<const std::uint8_t*>(body), size);
    const std::uint32_t flags = in.U32();
    const std::uint32_t count = in.U32();
    // Dividing the bytes left, rather than multiplying the count, cannot overflow and bounds the
    // count before the vectors are sized from it.
    if (!in.Ok() || (flags & ~kClosed) != 0 || count > in.Left() / kPointSize)
        return 0;
    std::vector<RaskPoint2f> points(count);
    std::vector<float> properties(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        points[i].x = in.F32();
        points[i].y = in.F32();
        properties[i] = in.F32();
    }
    if (!in.Ok())
        return 0;
    // The members change only once the whole body has been read, so a refused one leaves the path
    // as it was.
    m_points = std::move(points);
    m_properties = std::move(properties);
    m_closed = (flags & kClosed) != 0;
    return in.Consumed();
}

std::size_t RaskMipPath2fProp1d_GetBufferBodyLengthSize()
{
    return kLengthField;
}

bool RaskMipPath2fProp1d::operator==(const RaskMipPath2fProp1d& other) const
{
    return m_keys == other.m_keys;
}

void RaskMipPath2fProp1d::GetAllKeyParameters(RaskDoubleArray& parameters) const
{
    parameters.RemoveAll();
    for (const Key& key : m_keys)
        parameters.Add(key.parameter);
}

bool RaskMipPath2fProp1d::GetSmallestKeyParameter(double& parameter) const
{
    if (m_keys.empty())
        return false;
    // The keys are kept in rising order of parameter, so the ends of the vector are the extremes.
    // With no keys the output is not touched.
    parameter = m_keys.front().parameter;
    return true;
}

bool RaskMipPath2fProp1d::GetLargestKeyParameter(double& parameter) const
{
    if (m_keys.empty())
        return false;
    parameter = m_keys.back().parameter;
    return true;
}

std::size_t RaskMipPath2fProp1d::BodySize() const
{
    std::size_t size = 4;
    // A path's own buffer size already includes its length field. One key with an empty path gives
    // 4 + 8 + 12 = 24.
    for (const Key& key : m_keys)
        size += 8 + key.path.GetBufferSize();
    return size;
}

std::size_t RaskMipPath2fProp1d::GetBufferSize() const
{
    return kLengthField + BodySize();
}

std::size_t RaskMipPath2fProp1d::WriteToBuffer(void* buffer) const
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    Writer out(bytes);
    out.U32(static_cast<std::uint32_t>(BodySize()));
    out.U32(static_cast<std::uint32_t>(m_keys.size()));
    std::size_t at = out.Written();
    for (const Key& key : m_keys) {
        // Each path writes itself through its own pointer, so the offset is carried by hand and
        // every small writer counts from zero.
        Writer parameter(bytes + at);
        parameter.F64(key.parameter);
        at += parameter.Written();
        at += key.path.WriteToBuffer(bytes + at);
    }
    return at;
}

std::size_t RaskMipPath2fProp1d::ReadFromBufferBody(const void* body, std::size_t size)
{
    if (!body)
        return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(body);
    Reader in(bytes, size);
    const std::uint32_t count = in.U32();
    // A key takes at least 8 + 4 + 8 = 20 bytes, which limits the count before anything is
    // reserved.
    if (!in.Ok() || count > in.Left() / kSmallestKey)
        return 0;
    std::vector<Key> keys;
    keys.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const double parameter = in.F64();
        const std::uint32_t length = in.U32();
        // Parameters must rise by more than kSameTime, the same spacing CreateKey keeps, as the
        // searches rely on sorted and distinct keys.
        if (!in.Ok() || !std::isfinite(parameter) ||
            (!keys.empty() && parameter <= keys.back().parameter + kSameTime) || length > in.Left())
            return 0;
        Key key{parameter, {}};
        const std::size_t at = in.Consumed();
        // A body is never empty: a read of 0 bytes is a refusal.
        if (length == 0 || key.path.ReadFromBufferBody(bytes + at, length) != length || !in.Take(length))
            return 0;
        keys.push_back(std::move(key));
    }
    m_keys = std::move(keys);
    return in.Consumed();
}

int RaskMipP2fP1dAgent::CreateKey(double parameter, const RaskPath2fProp1d& path)
{
    if (!std::isfinite(parameter))
        return 0;
    auto& keys = m_mip->m_keys;
    // Searching from kSameTime below finds the first key that could count as the same, and
    // otherwise the place where the new key keeps the order.
    auto at = std::lower_bound(keys.begin(), keys.end(), parameter - kSameTime,
                               [](const RaskMipPath2fProp1d::Key& key, double t) { return key.parameter < t; });
    // A key this close gets the new path but keeps its old parameter: creating at 1 + 5e-10 beside
    // a key at 1 leaves the key at 1.
    if (at != keys.end() && std::fabs(at->parameter - parameter) <= kSameTime)
        at->path = path;
    else
        keys.insert(at, {parameter, path});
    return 1;
}

int RaskMipP2fP1dAgent::MergeAndCreateKey(double low, double high, double parameter, const RaskPath2fProp1d& path,
                                          int excludeLow, int excludeHigh)
{
    // Checked before the removal, so a parameter that CreateKey would refuse does not cost the
    // keys in the range.
    if (!std::isfinite(parameter))
        return 0;
    RemoveKeys(low, high, excludeLow, excludeHigh);
    return CreateKey(parameter, path);
}

int RaskMipP2fP1dAgent::RemoveKey(double parameter, double tolerance)
{
    auto& keys = m_mip->m_keys;
    // A zero or negative tolerance still matches a key within kSameTime.
    const double within = std::max(tolerance, kSameTime);
    auto nearest = keys.end();
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (std::fabs(it->parameter - parameter) <= within &&
            (nearest == keys.end() || std::fabs(it->parameter - parameter) < std::fabs(nearest->parameter - parameter)))
            nearest = it;
    if (nearest == keys.end())
        return 0;
    keys.erase(nearest);
    return 1;
}

int RaskMipP2fP1dAgent::RemoveKeys(double low, double high, int excludeLow, int excludeHigh)
{
    auto& keys = m_mip->m_keys;
    const std::size_t before = keys.size();
    std::erase_if(keys, [&](const RaskMipPath2fProp1d::Key& key) {
        return InRange(key.parameter, low, high, excludeLow, excludeHigh);
    });
    return keys.size() != before ? 1 : 0;
}

int RaskMipP2fP1dAgent::ScaleKeyParameterAxis(double factor)
{
    if (!std::isfinite(factor) || factor <= 0.0)
        return 0;
    auto& keys = m_mip->m_keys;
    // Keys that the scale would bring within 1e-9 of each other would merge: refuse.
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const double a = keys[i - 1].parameter * factor, b = keys[i].parameter * factor;
        if (!std::isfinite(a) || !std::isfinite(b) || b - a <= kSameTime)
            return 0;
    }
    // Reached only when every pair has passed, so a refusal leaves no key scaled. A positive
    // factor keeps the order.
    for (auto& key : keys)
        key.parameter *= factor;
    return 1;
}

int RaskMipP2fP1dAgent::Transform(const RaskTransfo4& transform)
{
    for (auto& key : m_mip->m_keys)
        key.path.Transform(transform);
    return 1;
}

RaskPath2fProp1d RaskMipP2fP1dAgent::Eval(double parameter, double, double) const
{
    const auto& keys = m_mip->m_keys;
    if (keys.empty())
        return {};
    // Outside the keyed range the end paths hold. The negated test also sends a NaN parameter to
    // the first key.
    if (!(parameter > keys.front().parameter))
        return keys.front().path;
    if (!(parameter < keys.back().parameter))
        return keys.back().path;
    // Finds the first key beyond the parameter. Both end tests have passed, so this key and the
    // one before it exist. Exactly on a key, u is 0.
    auto next = std::upper_bound(keys.begin(), keys.end(), parameter,
                                 [](double t, const RaskMipPath2fProp1d::Key& key) { return t < key.parameter; });
    const auto& from = *(next - 1);
    const auto& to = *next;
    // Paths with different numbers of points cannot be paired point by point, so the earlier one
    // holds until the next key.
    if (from.path.GetNumPoints() != to.path.GetNumPoints())
        return from.path;
    // With keys at 0 and 4, parameter 1 gives u = 0.25, and an x going from 2 to 10 becomes 4. The
    // closed flag is not blended but comes from the earlier key.
    const double u = (parameter - from.parameter) / (to.parameter - from.parameter);
    std::vector<RaskPoint2f> points(from.path.GetNumPoints());
    std::vector<float> properties(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].x = Between(from.path.Points()[i].x, to.path.Points()[i].x, u);
        points[i].y = Between(from.path.Points()[i].y, to.path.Points()[i].y, u);
        properties[i] = Between(from.path.Properties()[i], to.path.Properties()[i], u);
    }
    return RaskPath2fProp1d(std::move(points), std::move(properties), from.path.IsClosed());
}
