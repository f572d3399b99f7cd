/*
 * Evaluates and edits curves whose segments are constant, linear or cubic. A segment's kind is
 * stored on the key that starts it, with m_kind standing in where the key holds FSK_Default.
 * Automatic handles are not stored: ActualHandle derives them from the neighbouring keys at each
 * call, so they follow those keys without an update step. Evaluation, the handle query and the
 * single-handle setter all go through it. The binary searches and divisions here need m_keys
 * sorted by time with distinct times.
 */
#include "fcurve_internal.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using namespace rask_detail;

bool ValidKind(int kind)
{
    return kind >= FSK_Constant && kind <= FSK_Cubic;
}

// Zero x is refused on both sides, because a handle's slope is y / x.
bool ValidHandle(const RaskPoint2& handle, int side)
{
    if (!std::isfinite(handle.x) || !std::isfinite(handle.y))
        return false;
    return side == RASK_SIDE_LEFT ? handle.x < 0.0 : handle.x > 0.0;
}

double Length(const RaskPoint2& p)
{
    return std::hypot(p.x, p.y);
}

} // namespace

// Cannot fail: a value that is not finite becomes 0 and an unknown kind becomes cubic.
RaskStdFCurve::RaskStdFCurve(double valueWhenNoKeys, FSKind kind)
    : RaskBaseFCurve(std::isfinite(valueWhenNoKeys) ? valueWhenNoKeys : 0.0), m_kind(ValidKind(kind) ? kind : FSK_Cubic)
{
}

// Carries m_kind over so that keys deferring to it resolve to the same kind as in other.
RaskStdFCurve::RaskStdFCurve(const RaskStdFCurve& other, double start, double end)
    : RaskBaseFCurve(other, start, end), m_kind(other.m_kind)
{
}

RaskBaseFCurve* RaskStdFCurve::Clone() const
{
    return std::make_unique<RaskStdFCurve>(*this).release();
}

// The buffer reader asks this for each constraint bit of a key and rejects the key on 0.
int RaskStdFCurve::IsConstraintSupported(KeyConstraint constraint) const
{
    switch (constraint) {
    case ParameterLocked:
    case ValueLocked:
    case TangentContinuityLocked:
    case TangentLengthLocked:
    case LeftTangentLocked:
    case RightTangentLocked:
    case FlatTangents:
    case LinearTangents:
    case SmoothTangents:
    case ValueContinuityLocked: return 1;
    }
    return 0;
}

std::uint8_t RaskStdFCurve::Attributes() const
{
    return m_kind == FSK_Constant ? SteppedValues : 0;
}

// Returns the handle in effect as an offset from the key. The key's stored handles count only if
// they were set by hand and no tangent mode is on.
RaskPoint2 RaskStdFCurve::ActualHandle(std::size_t index, int side) const
{
    const Key& key = m_keys[index];
    const Key* previous = index > 0 ? &m_keys[index - 1] : nullptr;
    const Key* next = index + 1 < m_keys.size() ? &m_keys[index + 1] : nullptr;
    const bool automatic = (key.constraints & kTangentModes) || !key.manualHandles;
    if (!automatic)
        return side == RASK_SIDE_LEFT ? key.leftHandle : key.rightHandle;

    // A computed handle reaches a third of the way to the neighbour on its side.
    double width = 1.0;
    // An end key borrows the width of its only neighbour for the open side, and a lone key uses 1.
    // With keys at 0, 3 and 9, the key at 3 gets widths 1 and 2, and the key at 0 gets 1 on both
    // sides.
    if (side == RASK_SIDE_LEFT && previous)
        width = (key.t - previous->t) / 3;
    else if (side != RASK_SIDE_LEFT && next)
        width = (next->t - key.t) / 3;
    else if (previous || next)
        width = (previous ? key.t - previous->t : next->t - key.t) / 3;

    // A key can hold different left and right values, so each slope uses the two values that face
    // each other across the segment.
    const double toPrevious = previous ? (key.left - previous->right) / (key.t - previous->t) : 0.0;
    const double toNext = next ? (next->left - key.right) / (next->t - key.t) : 0.0;
    double slope = 0.0;
    if (key.constraints & FlatTangents) {
        slope = 0.0;
    } else if (key.constraints & LinearTangents) {
        if (side == RASK_SIDE_LEFT)
            slope = previous ? toPrevious : toNext;
        else
            slope = next ? toNext : toPrevious;
    } else if (previous && next) {
        // Smooth, which is also the default without a mode, takes the slope from the previous key
        // to the next one and ignores the key's own value. From (0, 0) to (9, 18) the slope is 2,
        // so a key at 3 gets handles (-1, -2) and (2, 4).
        slope = (next->left - previous->right) / (next->t - previous->t);
    } else {
        slope = previous ? toPrevious : toNext;
    }
    return side == RASK_SIDE_LEFT ? RaskPoint2(-width, -slope * width) : RaskPoint2(width, slope * width);
}

// Needs a key after index. The value runs from a.right to b.left, so a jump at either key stays
// outside the segment.
double RaskStdFCurve::EvalSegment(std::size_t index, double t) const
{
    const Key& a = m_keys[index];
    const Key& b = m_keys[index + 1];
    const int kind = a.segmentKind != FSK_Default ? a.segmentKind : m_kind;
    if (kind == FSK_Constant)
        return a.right;
    const double h = b.t - a.t;
    const double u = (t - a.t) / h;
    if (kind == FSK_Linear)
        return a.right + (b.left - a.right) * u;
    // Cubic Hermite in time: the handles give the slopes at both ends.
    const RaskPoint2 out = ActualHandle(index, RASK_SIDE_RIGHT);
    const RaskPoint2 in = ActualHandle(index + 1, RASK_SIDE_LEFT);
    // Only the ratio y / x matters, so (1, 2) and (2, 4) shape the segment alike. Multiplying by h
    // converts the slope from time to u: slope 2 over a segment of length 2 gives m0 = 4.
    const double m0 = out.y / out.x * h;
    const double m1 = in.y / in.x * h;
    const double u2 = u * u;
    const double u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * a.right + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * b.left + (u3 - u2) * m1;
}

int RaskStdFCurve::HasUniformSegmentKind(FSKind& kind) const
{
    int shared = m_kind;
    // The last key starts no segment and is left out. With fewer than two keys the answer is
    // m_kind.
    for (std::size_t i = 0; i + 1 < m_keys.size(); ++i) {
        const int own = m_keys[i].segmentKind != FSK_Default ? m_keys[i].segmentKind : m_kind;
        if (i == 0)
            shared = own;
        else if (own != shared) {
            kind = FSK_Default;
            return 0;
        }
    }
    kind = static_cast<FSKind>(shared);
    return 1;
}

int RaskStdFCurve::ConvertToUniformSegmentKind(FSKind kind)
{
    if (!ValidKind(kind))
        return 0;
    m_kind = kind;
    // Clearing the keys' own kinds makes each of them defer to the new m_kind.
    for (Key& key : m_keys)
        key.segmentKind = FSK_Default;
    return 1;
}

FSKind RaskStdFCurve::GetSegmentKindAtParameter(double parameter) const
{
    // Finds the first key after the parameter; the one before it owns the segment. The 1e-9 lets a
    // parameter just short of a key count as on it: with a key at 5, 5 - 5e-10 already selects
    // that key.
    auto it = std::upper_bound(m_keys.begin(), m_keys.end(), parameter + 1e-9,
                               [](double t, const Key& key) { return t < key.t; });
    if (it == m_keys.begin())
        return m_kind;
    const int own = std::prev(it)->segmentKind;
    return own != FSK_Default ? static_cast<FSKind>(own) : m_kind;
}

int RaskStdFCurve::SetSegmentKindAtParameter(double parameter, FSKind kind)
{
    // NaN compares false with every key time, so the search would end past the last key and change
    // that key.
    if (!ValidKind(kind) || std::isnan(parameter))
        return 0;
    auto it = std::upper_bound(m_keys.begin(), m_keys.end(), parameter + 1e-9,
                               [](double t, const Key& key) { return t < key.t; });
    // Before the first key there is no segment to change, whereas the getter answers m_kind there.
    if (it == m_keys.begin())
        return 0;
    std::prev(it)->segmentKind = kind;
    return 1;
}

int RaskStdFCurve::SetSegmentKind(double parameter, int side, FSKind kind, double tolerance)
{
    if (!ValidKind(kind) || (side != RASK_SIDE_LEFT && side != RASK_SIDE_RIGHT))
        return 0;
    long at = FindKey(parameter, tolerance);
    // The segment on a key's left is stored on the key before it. For the first key this gives -1,
    // which fails below.
    if (side == RASK_SIDE_LEFT && at >= 0)
        --at;
    if (at < 0)
        return 0;
    m_keys[static_cast<std::size_t>(at)].segmentKind = kind;
    return 1;
}

// Places one handle subject to the key's locks. All results are worked out in copies first, so a
// refused call leaves the key unchanged.
int RaskStdFCurve::SetKeyTgtHandle(double parameter, int side, const RaskPoint2& handle, double tolerance)
{
    if ((side != RASK_SIDE_LEFT && side != RASK_SIDE_RIGHT) || !ValidHandle(handle, side))
        return 0;
    const long at = FindKey(parameter, tolerance);
    if (at < 0)
        return 0;
    const auto index = static_cast<std::size_t>(at);
    Key& key = m_keys[index];
    if (key.constraints & (side == RASK_SIDE_LEFT ? LeftTangentLocked : RightTangentLocked))
        return 0;
    const RaskPoint2 left = ActualHandle(index, RASK_SIDE_LEFT);
    const RaskPoint2 right = ActualHandle(index, RASK_SIDE_RIGHT);
    RaskPoint2& own = side == RASK_SIDE_LEFT ? key.leftHandle : key.rightHandle;
    RaskPoint2& other = side == RASK_SIDE_LEFT ? key.rightHandle : key.leftHandle;
    const RaskPoint2 formerOwn = side == RASK_SIDE_LEFT ? left : right;
    const RaskPoint2 formerOther = side == RASK_SIDE_LEFT ? right : left;

    RaskPoint2 placed = handle;
    if (key.constraints & TangentLengthLocked) {
        // Keeps the new direction but the former length: replacing (-3, -4) with (-6, 8) scales by
        // 5 / 10 and places (-3, 4).
        const double scale = Length(formerOwn) / Length(handle);
        placed = {handle.x * scale, handle.y * scale};
    }
    // The opposite handle is stored even if it does not move, because manualHandles switches both
    // sides to the stored values.
    RaskPoint2 opposite = formerOther;
    const bool otherLocked = key.constraints & (side == RASK_SIDE_LEFT ? RightTangentLocked : LeftTangentLocked);
    // Turns the opposite handle into line while keeping its length, unless it is locked itself.
    // With (-3, 4) placed and a former opposite length of 10, it becomes (6, -8).
    if ((key.constraints & TangentContinuityLocked) && !otherLocked) {
        const double scale = Length(formerOther) / Length(placed);
        opposite = {-placed.x * scale, -placed.y * scale};
    }
    const int otherSide = side == RASK_SIDE_LEFT ? RASK_SIDE_RIGHT : RASK_SIDE_LEFT;
    // Scaling can overflow or shrink x to 0, so both results are checked again before they are
    // stored.
    if (!ValidHandle(placed, side) || !ValidHandle(opposite, otherSide))
        return 0;
    own = placed;
    other = opposite;
    key.manualHandles = true;
    // A tangent mode left on would make ActualHandle go on computing and ignore the handles just
    // stored.
    key.constraints &= ~kTangentModes;
    return 1;
}

int RaskStdFCurve::SetKeyTgtHandles(double parameter, const RaskPoint2& left, const RaskPoint2& right, double tolerance)
{
    if (!ValidHandle(left, RASK_SIDE_LEFT) || !ValidHandle(right, RASK_SIDE_RIGHT))
        return 0;
    const long at = FindKey(parameter, tolerance);
    if (at < 0)
        return 0;
    Key& key = m_keys[static_cast<std::size_t>(at)];
    // A lock on either side refuses the whole call, so the two handles change together or not at
    // all.
    if (key.constraints & (LeftTangentLocked | RightTangentLocked))
        return 0;
    key.leftHandle = left;
    key.rightHandle = right;
    key.manualHandles = true;
    key.constraints &= ~kTangentModes;
    return 1;
}

// If no key is found, left and right keep what the caller had in them.
int RaskStdFCurve::GetActualKeyTgtHandles(double parameter, RaskPoint2& left, RaskPoint2& right, double tolerance) const
{
    const long at = FindKey(parameter, tolerance);
    if (at < 0)
        return 0;
    left = ActualHandle(static_cast<std::size_t>(at), RASK_SIDE_LEFT);
    right = ActualHandle(static_cast<std::size_t>(at), RASK_SIDE_RIGHT);
    return 1;
}

int RaskStdFCurve::IsTangentContinuityLocked(double parameter, double tolerance) const
{
    const long at = FindKey(parameter, tolerance);
    // The && reduces the masked bit to 0 or 1. A missing key also gives 0, the same as an unlocked
    // one.
    return at >= 0 && (m_keys[static_cast<std::size_t>(at)].constraints & TangentContinuityLocked);
}
