/*
 * Holds a 3D point that is either fixed or moved by an optional keyed path, and edits, queries,
 * saves and loads it. An absent path and one with no nodes both mean that the fixed m_point
 * applies, and the key queries test IsAnimated before they touch m_path. Node times are read at
 * point index 3 * node, because two control points lie between neighbouring nodes. SetKey,
 * RemoveKey and RemoveAnimation set m_dirty when they succeed, and a successful Save can clear it.
 * Save and Load depend on one field order: point, animated flag, path if there is one, duration.
 */
#include <pendra/motion_path_var.h>

#include <corbel/stream_helper.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The largest finite double marks a duration that was not saved. GetSavedDuration compares with a
// strict less-than, so the mark itself counts as missing.
constexpr double kNoSavedDuration = 1.7976931348623157e308;
// Chunk body before the path: the point and the animated flag.
constexpr ULONG kFixedBody = 3 * 8 + 1;
constexpr ULONG kChunkHeader = 12;

// The bound is inclusive, so a tolerance of 0 still matches equal times.
bool Within(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

} // namespace

// Each variable owns its path alone, so the copy gets a RaskMotionPath3d of its own; a source
// without a path gives a copy without one.
CKq3DMotionPathVar::CKq3DMotionPathVar(const CKq3DMotionPathVar& other)
    : m_point(other.m_point), m_path(other.m_path ? std::make_unique<RaskMotionPath3d>(*other.m_path) : nullptr),
      m_savedDuration(other.m_savedDuration)
{
}

CKq3DMotionPathVar& CKq3DMotionPathVar::operator=(const CKq3DMotionPathVar& other)
{
    if (this == &other)
        return *this;
    m_point = other.m_point;
    m_savedDuration = other.m_savedDuration;
    // The new path is built before the old one is released. A pointer taken earlier from
    // GetMotionPath on this object is dead after this step.
    m_path = other.m_path ? std::make_unique<RaskMotionPath3d>(*other.m_path) : nullptr;
    return *this;
}

BOOL CKq3DMotionPathVar::IsA(REFGUID type) const
{
    return type == KQTYPE_Kq3DMotionPathVar ? TRUE : FALSE;
}

// The variable keeps ownership, so callers must not delete the result. With create FALSE it can be
// null.
RaskMotionPath3d* CKq3DMotionPathVar::GetMotionPath(BOOL create)
{
    if (!m_path && create)
        m_path = std::make_unique<RaskMotionPath3d>();
    return m_path.get();
}

void CKq3DMotionPathVar::Eval(double time, int second, Point& point, int flag) const
{
    // The fixed point is also the fallback when the path's own Eval reports failure. The order of
    // the test matters: IsAnimated guards the use of a null m_path.
    if (!IsAnimated() || !m_path->Eval(time, second, point, flag))
        point = m_point;
}

BOOL CKq3DMotionPathVar::IsAnimated() const
{
    // Testing the node count as well as the pointer lets RemoveAnimation empty the path and keep
    // the object.
    return m_path && m_path->GetNumNodes() > 0 ? TRUE : FALSE;
}

ULONG CKq3DMotionPathVar::GetNumKeys() const
{
    return IsAnimated() ? static_cast<ULONG>(m_path->GetNumNodes()) : 0;
}

// The tolerance tests come before the plain comparisons, so a time just outside the span still
// counts as an end key. With keys from 1 to 5 and tolerance 0.1, 0.95 is at the first key, 0.5 is
// before it and 5.05 is at the last. With a single key, a match is reported as the first.
MP_KEY_LOCATION CKq3DMotionPathVar::GetTimeLocation(double time, double tolerance) const
{
    if (!IsAnimated())
        return MP_KEY_NO_PATH;
    double first = 0, last = 0;
    m_path->GetTimeInterval(first, last);
    if (Within(time, first, tolerance))
        return MP_KEY_AT_FIRST;
    if (Within(time, last, tolerance))
        return MP_KEY_AT_LAST;
    if (time < first)
        return MP_KEY_BEFORE_FIRST;
    if (time > last)
        return MP_KEY_AFTER_LAST;
    return MP_KEY_BETWEEN;
}

HRESULT CKq3DMotionPathVar::GetFirstKey(double& time) const
{
    if (!IsAnimated())
        return S_FALSE;
    time = m_path->GetNodeTime(0);
    return S_OK;
}

HRESULT CKq3DMotionPathVar::GetLastKey(double& time) const
{
    if (!IsAnimated())
        return S_FALSE;
    // The last point of the path is also its last node: 3 nodes make 7 points, and index 6 is 3 *
    // 2.
    time = m_path->GetNodeTime(m_path->GetNumPoints() - 1);
    return S_OK;
}

HRESULT CKq3DMotionPathVar::GetPrevKey(double time, double tolerance, double& out) const
{
    if (!IsAnimated())
        return S_FALSE;
    double first = 0, last = 0;
    m_path->GetTimeInterval(first, last);
    // Stepping back by the tolerance keeps a key at the current time from being its own
    // predecessor. With keys 0, 1, 2, time 2 and tolerance 0.1, t is 1.9 and the answer is 1.
    const double t = time - tolerance;
    if (t <= first)
        return S_FALSE;
    if (last < t) {
        out = last;
        return S_OK;
    }
    // The last node is at or after t here, so the search starts at the one before it and goes
    // backwards to find the nearest earlier key.
    for (int node = m_path->GetNumNodes() - 2; node >= 0; --node) {
        const double at = m_path->GetNodeTime(3 * node);
        if (at < t) {
            out = at;
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CKq3DMotionPathVar::GetNextKey(double time, double tolerance, double& out) const
{
    if (!IsAnimated())
        return S_FALSE;
    double first = 0, last = 0;
    m_path->GetTimeInterval(first, last);
    // Mirror of GetPrevKey: the tolerance is added, so a key at the current time is passed over.
    // With keys 0, 1, 2 and time 1, t is 1.1 and the answer is 2.
    const double t = time + tolerance;
    if (t >= last)
        return S_FALSE;
    if (t < first) {
        out = first;
        return S_OK;
    }
    for (int node = 0; node < m_path->GetNumNodes(); ++node) {
        const double at = m_path->GetNodeTime(3 * node);
        if (at > t) {
            out = at;
            return S_OK;
        }
    }
    return S_FALSE;
}

BOOL CKq3DMotionPathVar::IsKey(double time, double tolerance) const
{
    if (!IsAnimated())
        return FALSE;
    for (int node = 0; node < m_path->GetNumNodes(); ++node)
        if (Within(m_path->GetNodeTime(3 * node), time, tolerance))
            return TRUE;
    return FALSE;
}

HRESULT CKq3DMotionPathVar::RemoveKey(double time, double tolerance)
{
    if (!IsAnimated())
        return S_FALSE;
    for (int node = 0; node < m_path->GetNumNodes(); ++node) {
        if (Within(m_path->GetNodeTime(3 * node), time, tolerance)) {
            // Only the earliest matching key goes. The return must follow at once, since removal
            // changes the node count and indexes the loop relies on.
            m_path->RemoveNodes(3 * node, 3 * node);
            m_dirty = 1;
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CKq3DMotionPathVar::RemoveAnimation()
{
    if (!IsAnimated())
        return S_FALSE;
    m_path->RemoveAllPoints();
    m_dirty = 1;
    return S_OK;
}

// Adds a key at time or replaces the one within tolerance, creating the path on first use. m_point
// is not changed, and m_dirty is set only once the edit has gone through.
HRESULT CKq3DMotionPathVar::SetKey(double time, const Point& point, LONG, double tolerance, double extra)
{
    RaskMotionPath3d* path = GetMotionPath(TRUE);
    if (!path)
        return E_OUTOFMEMORY;
    const Point zero{};
    // An empty path has no time span to compare with, so the first key is a plain start point.
    if (path->GetNumPoints() == 0) {
        path->Moveto(point, time);
    } else {
        switch (GetTimeLocation(time, tolerance)) {
        case MP_KEY_BETWEEN: {
            // The node is first inserted on the existing curve, then moved to the wanted point,
            // and its tangents are locked last, when its final place is known.
            const int index = path->InsertNode(time, tolerance, extra);
            if (index < 0)
                return E_FAIL;
            path->ReplaceNode(index, point, time, tolerance);
            path->LockG1Continuity(index);
            break;
        }
        case MP_KEY_BEFORE_FIRST:
            path->PreCurveto(point, point, point, time);
            path->LinearizeSegment(0);
            // Five or more points mean at least two segments, so there is a joint between the new
            // segment and its neighbour to adjust.
            if (path->GetNumPoints() >= 5)
                path->AdjustFirstTwoCubics(zero);
            break;
        case MP_KEY_AFTER_LAST:
            path->Curveto(point, point, point, time);
            // The index is the start point of the segment just added. Going from 4 to 7 points
            // gives 7 - 1 - 3 = 3.
            path->LinearizeSegment(path->GetNumPoints() - 1 - 3);
            if (path->GetNumPoints() >= 5)
                path->AdjustLastTwoCubics(zero);
            break;
        case MP_KEY_AT_LAST: path->ReplaceNode(path->GetNumPoints() - 1, point, time, tolerance); break;
        case MP_KEY_AT_FIRST: path->ReplaceNode(0, point, time, tolerance); break;
        case MP_KEY_NO_PATH: return E_FAIL;
        }
    }
    m_dirty = 1;
    return S_OK;
}

// Type 3 smooths the segments and type 2 makes them straight. Fewer than two nodes leave no
// segment to change, yet both still answer S_OK.
HRESULT CKq3DMotionPathVar::SetCurveType(int type)
{
    if (!m_path)
        return S_FALSE;
    const int nodes = m_path->GetNumNodes();
    const Point zero{};
    switch (type) {
    case 3:
        if (nodes >= 2) {
            for (int node = 0; node + 1 < nodes; ++node)
                m_path->SmoothSegment(3 * node);
            m_dirty = 1;
        }
        if (m_path->GetNumPoints() > 4)
            m_path->AdjustFirstTwoCubics(zero);
        // Two segments have 7 points and one joint, which the call above already covers. Only from
        // three segments, 10 points, do the last two differ from the first two.
        if (m_path->GetNumPoints() > 7)
            m_path->AdjustLastTwoCubics(zero);
        return S_OK;
    case 2:
        if (nodes >= 2) {
            for (int node = 0; node + 1 < nodes; ++node)
                m_path->LinearizeSegment(3 * node);
            m_dirty = 1;
        }
        return S_OK;
    // Other types are accepted only when there are no nodes to convert.
    default: return nodes == 0 ? S_OK : S_FALSE;
    }
}

HRESULT CKq3DMotionPathVar::GetState(double time, double tolerance, SHORT* state) const
{
    if (!state)
        return E_POINTER;
    // Bit 0x20 is set in each successful answer; the others add up. With keys 0, 1, 2, time 1 and
    // tolerance 0.1, the time is inside the span, animated, on a key and has neighbours on both
    // sides, which gives 0x3F.
    SHORT bits = 0x20;
    const MP_KEY_LOCATION where = GetTimeLocation(time, tolerance);
    if (where == MP_KEY_BETWEEN || where == MP_KEY_AT_LAST || where == MP_KEY_AT_FIRST)
        bits |= 0x1;
    if (IsAnimated()) {
        bits |= 0x2;
        double other = 0;
        if (IsKey(time, tolerance))
            bits |= 0x4;
        if (GetPrevKey(time, tolerance, other) == S_OK)
            bits |= 0x8;
        if (GetNextKey(time, tolerance, other) == S_OK)
            bits |= 0x10;
    }
    *state = bits;
    return S_OK;
}

// Scaling squeezes the keys into the shorter length, while the other case slides them earlier.
// With duration 10 and delta 2, a key at 5 moves to 4 when scaled and to 3 when not. Scaling needs
// a nonzero duration, as it is the divisor.
HRESULT CKq3DMotionPathVar::TrimStart(double delta, BOOL scale, double duration)
{
    if (m_path) {
        if (scale)
            m_path->ScaleAndOffsetInitialTimes((duration - delta) / duration, 0.0);
        else
            m_path->ScaleAndOffsetInitialTimes(1.0, -delta);
    }
    return S_OK;
}

HRESULT CKq3DMotionPathVar::TrimEnd(double delta, BOOL scale, double duration)
{
    // Without scaling, moving the end leaves key times as they are, since they count from the
    // start. With duration 10 and delta 2 the factor is 1.2.
    if (scale && m_path)
        m_path->ScaleAndOffsetInitialTimes((duration + delta) / duration, 0.0);
    return S_OK;
}

HRESULT CKq3DMotionPathVar::GetSavedDuration(double& duration) const
{
    // Written as a negated range test so that NaN, which fails both comparisons, is also reported
    // as not saved.
    if (!(m_savedDuration >= 0.0 && m_savedDuration < kNoSavedDuration))
        return S_FALSE;
    duration = m_savedDuration;
    return S_OK;
}

HRESULT CKq3DMotionPathVar::Save(IStream* stream, BOOL clearDirty, double duration)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    HRESULT first = S_OK;
    // Remembers the first failure only. The steps after it still run, so the chunk is closed even
    // when an earlier write failed.
    auto keep = [&first](HRESULT hr) {
        if (SUCCEEDED(first) && FAILED(hr))
            first = hr;
    };
    keep(helper.ChunkWriteOpen(KQMOTIONPATH_CHUNK, KQMOTIONPATH_VERSION));
    keep(helper.PutDouble(m_point.x));
    keep(helper.PutDouble(m_point.y));
    keep(helper.PutDouble(m_point.z));
    const bool animated = IsAnimated();
    keep(helper.PutBool(animated ? TRUE : FALSE));
    if (animated && SUCCEEDED(first)) {
        std::vector<BYTE> buffer;
        try {
            buffer.resize(m_path->GetBufferSize());
        } catch (const std::bad_alloc&) {
            keep(E_OUTOFMEMORY);
        }
        if (SUCCEEDED(first) && (buffer.size() > std::numeric_limits<ULONG>::max() ||
                                 m_path->WriteToBuffer(buffer.data(), buffer.size()) != buffer.size()))
            keep(E_FAIL);
        if (SUCCEEDED(first)) {
            ULONG written = 0;
            keep(helper.Write(buffer.data(), static_cast<ULONG>(buffer.size()), &written));
            // A short write counts as a failure even when the stream itself reports success.
            if (written < buffer.size())
                keep(E_FAIL);
        }
    }
    keep(helper.PutDouble(duration));
    keep(helper.ChunkWriteClose());
    // The dirty mark survives a failed save, so the change still counts as unsaved.
    if (SUCCEEDED(first) && clearDirty)
        m_dirty = 0;
    return first;
}

HRESULT CKq3DMotionPathVar::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(KQMOTIONPATH_CHUNK, &version);
    if (FAILED(hr))
        return hr;
    // The chunk is closed however the reading ends; the first failure wins.
    auto finish = [&helper](HRESULT result) {
        const HRESULT closed = helper.ChunkReadClose();
        return FAILED(result) ? result : closed;
    };
    // The coordinates go to a local first, so a failure among the three leaves m_point as it was.
    Point point;
    if (FAILED(hr = helper.GetDouble(&point.x)) || FAILED(hr = helper.GetDouble(&point.y)) ||
        FAILED(hr = helper.GetDouble(&point.z)))
        return finish(hr);
    m_point = point;
    BOOL animated = FALSE;
    if (FAILED(hr = helper.GetBool(&animated)))
        return finish(hr);
    if (animated) {
        RaskMotionPath3d* path = GetMotionPath(TRUE);
        if (!path)
            return finish(E_OUTOFMEMORY);
        ULONG length = 0;
        if (FAILED(hr = helper.GetUInt32(&length)))
            return finish(hr);
        // The length is checked against what the chunk still holds before
        // anything is sized by it.
        if (length > helper.BytesLeft())
            return finish(STG_E_READFAULT);
        std::vector<BYTE> body(length);
        if (length && FAILED(hr = helper.Read(body.data(), length)))
            return finish(hr);
        if (!path->ReadFromBufferBody(body.data(), body.size()))
            return finish(E_FAIL);
    } else if (m_path) {
        // The object is kept and only emptied, which is enough for IsAnimated to turn false.
        m_path->RemoveAllPoints();
    }
    // Chunks with a lower version end without a duration, and m_savedDuration then keeps its
    // earlier value.
    if (version >= KQMOTIONPATH_VERSION) {
        double saved = 0;
        if (FAILED(hr = helper.GetDouble(&saved)))
            return finish(hr);
        m_savedDuration = saved;
    }
    return finish(S_OK);
}

HRESULT CKq3DMotionPathVar::GetSize(ULARGE_INTEGER* size) const
{
    if (!size)
        return E_POINTER;
    // The closing 8 is the duration that Save writes last. Without a path the sum is 12 + 25 + 8 =
    // 45 bytes.
    size->QuadPart = kChunkHeader + kFixedBody + (m_path ? m_path->GetBufferSize() : 0) + 8;
    return S_OK;
}
