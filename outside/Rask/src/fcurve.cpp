/*
 * Stores curves as keys sorted by time and evaluates them at, between and beyond those keys. The
 * base class does the searching, editing and extrapolation, while each kind of curve shapes the
 * result through virtual methods such as NormalizeValue and EvalSegment. Lookups by parameter go
 * through FindKey, and new keys enter through InsertKey, which keeps the order that the binary
 * searches rely on. Eval sends a parameter in the keys' range to EvalInside, which answers from a
 * key or passes on to EvalSegment. Edits that change times or remove keys read the values they
 * need from the old curve first.
 */
#include "fcurve_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using namespace rask_detail;

// The largest block of user data one key may hold.
constexpr std::uint32_t kMaxUserDataSize = 1u << 24;

bool Finite(double v)
{
    return std::isfinite(v);
}

} // namespace

// ---------------------------------------------------------------- RaskExtent2

RaskExtent2::RaskExtent2(double minX, double minY, double maxX, double maxY)
    : m_empty(false), m_min(std::min(minX, maxX), std::min(minY, maxY)),
      m_max(std::max(minX, maxX), std::max(minY, maxY))
{
}

void RaskExtent2::Extend(const RaskPoint2& point)
{
    // The first point sets both corners, so whatever they held while the extent was empty does not
    // widen it.
    if (m_empty) {
        m_min = m_max = point;
        m_empty = false;
        return;
    }
    m_min = {std::min(m_min.x, point.x), std::min(m_min.y, point.y)};
    m_max = {std::max(m_max.x, point.x), std::max(m_max.y, point.y)};
}

void RaskExtent2::Extend(const RaskExtent2& other)
{
    if (other.m_empty)
        return;
    Extend(other.m_min);
    Extend(other.m_max);
}

bool RaskExtent2::Contains(const RaskPoint2& point) const
{
    return !m_empty && point.x >= m_min.x && point.x <= m_max.x && point.y >= m_min.y && point.y <= m_max.y;
}

RaskPoint2 RaskExtent2::Clamp(const RaskPoint2& point) const
{
    // An empty extent has no nearest point to offer, so the point comes back unchanged.
    if (m_empty)
        return point;
    return {std::clamp(point.x, m_min.x, m_max.x), std::clamp(point.y, m_min.y, m_max.y)};
}

// ------------------------------------------------------------- RaskBaseFCurve

RaskBaseFCurve::RaskBaseFCurve(double valueWhenNoKeys) : m_valueWhenNoKeys(valueWhenNoKeys)
{
}

// Copies the keys from start to end, both included, with the extrapolation method.
RaskBaseFCurve::RaskBaseFCurve(const RaskBaseFCurve& other, double start, double end)
    : m_valueWhenNoKeys(other.m_valueWhenNoKeys), m_extrapolation(other.m_extrapolation)
{
    for (const Key& key : other.m_keys)
        if (key.t >= start && key.t <= end)
            m_keys.push_back(key);
    // A range that falls between keys would lose the curve's value, so the value at start becomes
    // the constant of the keyless copy. With linear keys (0, 0) and (10, 100), the range 4 to 6
    // gives 40. Eval runs on other, a finished object, so its own kind's overrides apply.
    if (m_keys.empty() && !other.m_keys.empty() && Finite(start))
        m_valueWhenNoKeys = other.Eval(start, RASK_SIDE_RIGHT);
}

RaskBaseFCurve::~RaskBaseFCurve() = default;

int RaskBaseFCurve::Assign(const RaskBaseFCurve& other)
{
    if (GetKind() != other.GetKind())
        return 0;
    if (this == &other)
        return 1;
    m_keys = other.m_keys;
    m_valueWhenNoKeys = other.m_valueWhenNoKeys;
    m_extrapolation = other.m_extrapolation;
    // The comparison of kinds above is what makes these casts valid.
    if (GetKind() == Standard)
        static_cast<RaskStdFCurve*>(this)->m_kind = static_cast<const RaskStdFCurve&>(other).m_kind;
    return 1;
}

bool RaskBaseFCurve::operator==(const RaskBaseFCurve& other) const
{
    return GetKind() == other.GetKind() && DefaultSegmentKind() == other.DefaultSegmentKind() &&
           m_valueWhenNoKeys == other.m_valueWhenNoKeys && m_extrapolation == other.m_extrapolation &&
           m_keys == other.m_keys;
}

// Index of the key nearest to parameter within the tolerance, or -1. The tolerance's sign is
// ignored, and its floor of kSameTime lets a tolerance of 0 still find a key that is off by
// rounding.
long RaskBaseFCurve::FindKey(double parameter, double tolerance) const
{
    if (!Finite(parameter) || std::isnan(tolerance))
        return -1;
    const double reach = std::max(std::fabs(tolerance), kSameTime);
    auto it = std::lower_bound(m_keys.begin(), m_keys.end(), parameter - reach,
                               [](const Key& key, double t) { return key.t < t; });
    long best = -1;
    double bestDistance = 0.0;
    for (; it != m_keys.end() && it->t <= parameter + reach; ++it) {
        const double distance = std::fabs(it->t - parameter);
        // The strict comparison gives a tie to the earlier key: with keys at 1 and 3, parameter 2
        // and tolerance 1, the key at 1 wins.
        if (best < 0 || distance < bestDistance) {
            best = static_cast<long>(it - m_keys.begin());
            bestDistance = distance;
        }
    }
    return best;
}

// Replaces a key at the same time as a whole, with its constraints, handles and user data, so that
// no two keys end up closer than kSameTime. The time must be finite, which callers check.
void RaskBaseFCurve::InsertKey(Key key)
{
    const long at = FindKey(key.t, 0.0);
    if (at >= 0) {
        m_keys[static_cast<std::size_t>(at)] = std::move(key);
        return;
    }
    auto it =
        std::upper_bound(m_keys.begin(), m_keys.end(), key.t, [](double t, const Key& other) { return t < other.t; });
    m_keys.insert(it, std::move(key));
}

int RaskBaseFCurve::CreateKey(double parameter, double value)
{
    if (!Finite(parameter) || !Finite(value))
        return 0;
    value = NormalizeValue(value);
    const long at = FindKey(parameter, 0.0);
    // An existing key gets only new values; its exact time, handles, constraints and user data
    // stay.
    if (at >= 0) {
        Key& key = m_keys[static_cast<std::size_t>(at)];
        if (key.constraints & ValueLocked)
            return 0;
        key.left = key.right = value;
        return 1;
    }
    Key key;
    key.t = parameter;
    key.left = key.right = value;
    InsertKey(std::move(key));
    return 1;
}

// Replaces the keys between low and high by a single key at parameter, which need not lie in that
// range.
int RaskBaseFCurve::MergeAndCreateKey(double low, double high, double parameter, double value, int excludeLow,
                                      int excludeHigh, int inheritAttributes)
{
    if (!Finite(parameter) || !Finite(value) || std::isnan(low) || std::isnan(high) || low > high)
        return 0;
    Key merged;
    bool inherited = false;
    double nearest = 0.0;
    for (const Key& key : m_keys) {
        if (!InRange(key.t, low, high, excludeLow, excludeHigh))
            continue;
        const double distance = std::fabs(key.t - parameter);
        // The key nearest to parameter passes on its attributes, the earlier one on a tie. It is
        // copied because the erase below destroys the keys in the range.
        if (inheritAttributes && (!inherited || distance < nearest)) {
            merged = key;
            nearest = distance;
            inherited = true;
        }
    }
    std::erase_if(m_keys, [&](const Key& key) { return InRange(key.t, low, high, excludeLow, excludeHigh); });
    // A key at parameter can survive the erase, by lying outside the range or on an excluded end.
    // InsertKey will replace it, so its attributes are carried over unless a key in the range has
    // already given some.
    const long at = FindKey(parameter, 0.0);
    if (at >= 0 && !inherited)
        merged = m_keys[static_cast<std::size_t>(at)];
    merged.t = parameter;
    merged.left = merged.right = NormalizeValue(value);
    InsertKey(std::move(merged));
    return 1;
}

// Adds a key whose value is the curve's own at that time. An existing key there counts as success
// and is left alone.
int RaskBaseFCurve::CreateNonModifyingKey(double parameter, int keepShape)
{
    if (!Finite(parameter))
        return 0;
    if (FindKey(parameter, 0.0) >= 0)
        return 1;
    Key key;
    key.t = parameter;
    key.left = key.right = NormalizeValue(Eval(parameter, RASK_SIDE_RIGHT));
    // The new key splits the segment that holds it and takes its kind.
    auto after = std::upper_bound(m_keys.begin(), m_keys.end(), parameter,
                                  [](double t, const Key& other) { return t < other.t; });
    const std::size_t next = static_cast<std::size_t>(after - m_keys.begin());
    // Before the first key there is no segment to split, and the new key keeps the default kind.
    if (next > 0) {
        const std::size_t previous = next - 1;
        key.segmentKind = m_keys[previous].segmentKind;
        if (keepShape && GetKind() == Standard && next < m_keys.size()) {
            // A cubic is fixed by its ends' values and slopes: freezing the
            // neighbours' handles and giving the new key the curve's slope
            // keeps both halves on the old curve.
            const double h = 1e-6 * (m_keys[next].t - m_keys[previous].t);
            // The slope is measured over a millionth of the segment to each side. Clamping keeps
            // both samples in the segment when the new key sits very close to a neighbour.
            const double lo = std::max(m_keys[previous].t, parameter - h);
            const double hi = std::min(m_keys[next].t, parameter + h);
            const double slope = (EvalSegment(previous, hi) - EvalSegment(previous, lo)) / (hi - lo);
            for (std::size_t index : {previous, next}) {
                Key& neighbour = m_keys[index];
                neighbour.leftHandle = ActualHandle(index, RASK_SIDE_LEFT);
                neighbour.rightHandle = ActualHandle(index, RASK_SIDE_RIGHT);
                neighbour.manualHandles = true;
                neighbour.constraints &= ~kTangentModes;
            }
            // A Bezier handle spans a third of its segment's width, so its slope equals the
            // curve's at that end. Splitting 0 to 9 at 3 with slope 2 gives the handles (-1, -2)
            // and (2, 4).
            const double leftWidth = (parameter - m_keys[previous].t) / 3;
            const double rightWidth = (m_keys[next].t - parameter) / 3;
            key.leftHandle = {-leftWidth, -slope * leftWidth};
            key.rightHandle = {rightWidth, slope * rightWidth};
            key.manualHandles = true;
        }
    }
    // Inserting comes last, since previous and next index the list as it was without the new key.
    InsertKey(std::move(key));
    return 1;
}

int RaskBaseFCurve::RemoveKey(double parameter, double tolerance)
{
    const long at = FindKey(parameter, tolerance);
    if (at < 0)
        return 0;
    m_keys.erase(m_keys.begin() + at);
    return 1;
}

int RaskBaseFCurve::RemoveKeys(double low, double high, int excludeLow, int excludeHigh)
{
    return static_cast<int>(
        std::erase_if(m_keys, [&](const Key& key) { return InRange(key.t, low, high, excludeLow, excludeHigh); }));
}

int RaskBaseFCurve::SetValueWhenNoKeys(double value)
{
    // Refused while the curve has keys.
    if (!m_keys.empty() || !Finite(value))
        return 0;
    m_valueWhenNoKeys = NormalizeValue(value);
    return 1;
}

int RaskBaseFCurve::GetKeyValues(double parameter, double& leftValue, double& rightValue, double tolerance) const
{
    const long at = FindKey(parameter, tolerance);
    // A miss still writes both outputs, as 0, so only the return value tells it from a key with
    // value 0.
    if (at < 0) {
        leftValue = rightValue = 0.0;
        return 0;
    }
    leftValue = m_keys[static_cast<std::size_t>(at)].left;
    rightValue = m_keys[static_cast<std::size_t>(at)].right;
    return 1;
}

int RaskBaseFCurve::SetKeyValue(double parameter, int side, double value, double tolerance)
{
    if ((side != RASK_SIDE_LEFT && side != RASK_SIDE_RIGHT) || !Finite(value))
        return 0;
    const long at = FindKey(parameter, tolerance);
    if (at < 0)
        return 0;
    Key& key = m_keys[static_cast<std::size_t>(at)];
    if (key.constraints & ValueLocked)
        return 0;
    value = NormalizeValue(value);
    // Under a continuity lock, setting one side sets both, so the two sides cannot drift apart.
    if (side == RASK_SIDE_LEFT || (key.constraints & ValueContinuityLocked))
        key.left = value;
    if (side == RASK_SIDE_RIGHT || (key.constraints & ValueContinuityLocked))
        key.right = value;
    return 1;
}

int RaskBaseFCurve::GetKeyParameter(int index, double& parameter) const
{
    if (index < 0 || index >= GetNumKeys())
        return 0;
    parameter = m_keys[static_cast<std::size_t>(index)].t;
    return 1;
}

int RaskBaseFCurve::GetKeyParameters(double low, double high, RaskDoubleArray& keys, int excludeLow,
                                     int excludeHigh) const
{
    // The array is emptied first; the result replaces its contents rather than adding to them.
    keys.RemoveAll();
    for (const Key& key : m_keys)
        if (InRange(key.t, low, high, excludeLow, excludeHigh))
            keys.Add(key.t);
    return keys.GetSize();
}

int RaskBaseFCurve::IsKeyParameter(double parameter, double tolerance) const
{
    return FindKey(parameter, tolerance) >= 0;
}

// Finds the first key strictly after parameter: with keys at 1 and 2, parameter 1 gives 2. No
// tolerance applies, so a key just behind by rounding counts as the next one.
int RaskBaseFCurve::GetNextKeyParameter(double parameter, double& next) const
{
    if (std::isnan(parameter))
        return 0;
    auto it =
        std::upper_bound(m_keys.begin(), m_keys.end(), parameter, [](double t, const Key& key) { return t < key.t; });
    if (it == m_keys.end())
        return 0;
    next = it->t;
    return 1;
}

int RaskBaseFCurve::GetPrevKeyParameter(double parameter, double& previous) const
{
    if (std::isnan(parameter))
        return 0;
    auto it =
        std::lower_bound(m_keys.begin(), m_keys.end(), parameter, [](const Key& key, double t) { return key.t < t; });
    // The search stops at the first key not before parameter, so its predecessor is the answer; at
    // the beginning there is none.
    if (it == m_keys.begin())
        return 0;
    previous = std::prev(it)->t;
    return 1;
}

int RaskBaseFCurve::GetNearestKeyParameter(double parameter, double& nearest) const
{
    // An infinite half width rules out no key, so this fails only for a curve without keys or a
    // NaN parameter.
    return GetNearestKeyParameterInCenteredInterval(parameter, std::numeric_limits<double>::infinity(), nearest);
}

int RaskBaseFCurve::GetNearestKeyParameterInCenteredInterval(double parameter, double halfWidth, double& nearest) const
{
    if (std::isnan(parameter) || std::isnan(halfWidth) || m_keys.empty())
        return 0;
    auto it =
        std::lower_bound(m_keys.begin(), m_keys.end(), parameter, [](const Key& key, double t) { return key.t < t; });
    const Key* best = nullptr;
    if (it != m_keys.end())
        best = &*it;
    // Only the key at or after parameter and the one before it can be nearest. A tie goes to the
    // earlier: keys 0 and 10 with parameter 5 give 0.
    if (it != m_keys.begin() && (!best || parameter - std::prev(it)->t <= best->t - parameter))
        best = &*std::prev(it);
    // best is set here, because a curve with keys has one on at least one side. The output stays
    // untouched when the key lies too far away.
    if (std::fabs(best->t - parameter) > std::fabs(halfWidth))
        return 0;
    nearest = best->t;
    return 1;
}

int RaskBaseFCurve::GetSmallestKeyParameter(double& parameter) const
{
    if (m_keys.empty())
        return 0;
    parameter = m_keys.front().t;
    return 1;
}

int RaskBaseFCurve::GetLargestKeyParameter(double& parameter) const
{
    if (m_keys.empty())
        return 0;
    parameter = m_keys.back().t;
    return 1;
}

// Evaluates within the range of the keys, which Eval ensures by its range test or by folding the
// parameter into a cycle.
double RaskBaseFCurve::EvalInside(double t, int side) const
{
    auto it = std::upper_bound(m_keys.begin(), m_keys.end(), t, [](double p, const Key& key) { return p < key.t; });
    const std::size_t next = static_cast<std::size_t>(it - m_keys.begin());
    // At a key (within the same-key distance) its own side answers.
    if (next > 0 && t - m_keys[next - 1].t <= kSameTime)
        return side == RASK_SIDE_LEFT ? m_keys[next - 1].left : m_keys[next - 1].right;
    if (next < m_keys.size() && m_keys[next].t - t <= kSameTime)
        return side == RASK_SIDE_LEFT ? m_keys[next].left : m_keys[next].right;
    // The tests above have dealt with parameters at a key, so t lies strictly between the keys
    // next - 1 and next.
    return NormalizeValue(EvalSegment(next - 1, t));
}

double RaskBaseFCurve::Eval(double parameter, int side) const
{
    // NaN would fail every comparison below, so it gets the same constant as a curve without keys.
    if (m_keys.empty() || std::isnan(parameter))
        return m_valueWhenNoKeys;
    const Key& first = m_keys.front();
    const Key& last = m_keys.back();
    if (parameter >= first.t - kSameTime && parameter <= last.t + kSameTime)
        return EvalInside(parameter, side);
    const bool before = parameter < first.t;
    const double span = last.t - first.t;
    const bool cycles = m_extrapolation == RASK_EXTRAPOLATE_CYCLE || m_extrapolation == RASK_EXTRAPOLATE_CYCLE_OFFSET;
    // Cycling divides by the span, so a single key or an infinite parameter drops through to the
    // constant result at the end.
    if (cycles && span > kSameTime && Finite(parameter)) {
        // floor makes the count negative before the first key. With keys from 0 to 10, parameter
        // 23 is cycle 2 at 3, and -3 is cycle -1 at 7.
        const double cycle = std::floor((parameter - first.t) / span);
        double inside = parameter - cycle * span;
        // Rounding can carry the folded time slightly past an end; EvalInside needs it within the
        // keys.
        inside = std::clamp(inside, first.t, last.t);
        double value = EvalInside(inside, side);
        // Each cycle starts where the one before ended. With a rise of 5 over the keys, cycle 2
        // adds 10 and cycle -1 takes 5 off.
        if (m_extrapolation == RASK_EXTRAPOLATE_CYCLE_OFFSET)
            value = NormalizeValue(value + cycle * (last.right - first.left));
        return value;
    }
    if (m_extrapolation == RASK_EXTRAPOLATE_LINEAR) {
        const RaskPoint2 handle =
            before ? ActualHandle(0, RASK_SIDE_LEFT) : ActualHandle(m_keys.size() - 1, RASK_SIDE_RIGHT);
        // The line continues along the end key's outer handle. A handle without width has no
        // usable slope and counts as flat.
        const double slope = handle.x != 0.0 ? handle.y / handle.x : 0.0;
        const double value =
            before ? first.left + slope * (parameter - first.t) : last.right + slope * (parameter - last.t);
        // An overflow, or zero slope times an infinite distance, is not finite; the end key's
        // value is held instead.
        if (Finite(value))
            return NormalizeValue(value);
    }
    return before ? first.left : last.right;
}

// A straight line from the right value of the key at index to the left value of the next. From (2,
// 10) to (6, 30), t = 3 gives u = 0.25 and 15. The key at index + 1 must exist and have a later
// time.
double RaskBaseFCurve::EvalSegment(std::size_t index, double t) const
{
    const Key& a = m_keys[index];
    const Key& b = m_keys[index + 1];
    const double u = (t - a.t) / (b.t - a.t);
    return a.right + (b.left - a.right) * u;
}

// The default handles are flat, so a kind that does not override this continues level under linear
// extrapolation.
RaskPoint2 RaskBaseFCurve::ActualHandle(std::size_t, int side) const
{
    return side == RASK_SIDE_LEFT ? RaskPoint2(-1.0, 0.0) : RaskPoint2(1.0, 0.0);
}

int RaskBaseFCurve::ShiftParameters(double offset)
{
    if (!Finite(offset))
        return 0;
    // All the sums are tested before the first key moves, so a refused shift changes nothing.
    for (const Key& key : m_keys)
        if (!Finite(key.t + offset))
            return 0;
    for (Key& key : m_keys)
        key.t += offset;
    return 1;
}

// Scales times about 0, so a key at 4 with factor 0.5 moves to 2. Zero would merge the keys and a
// negative factor would reverse their order, which the searches depend on.
int RaskBaseFCurve::ScaleParameterAxis(double factor)
{
    if (!Finite(factor) || factor <= 0.0)
        return 0;
    // Refuse a scale that would run keys together or out of range.
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        const double t = m_keys[i].t * factor;
        if (!Finite(t) || (i > 0 && t - m_keys[i - 1].t * factor <= kSameTime))
            return 0;
    }
    for (Key& key : m_keys) {
        key.t *= factor;
        // Handles are offsets from their key, so their time part scales along while their value
        // part stays.
        key.leftHandle.x *= factor;
        key.rightHandle.x *= factor;
    }
    return 1;
}

int RaskBaseFCurve::ShiftValues(double offset)
{
    if (!Finite(offset))
        return 0;
    // The handles need no change, being relative to the key's value.
    for (Key& key : m_keys) {
        key.left = NormalizeValue(key.left + offset);
        key.right = NormalizeValue(key.right + offset);
    }
    m_valueWhenNoKeys = NormalizeValue(m_valueWhenNoKeys + offset);
    return 1;
}

int RaskBaseFCurve::ScaleAndShiftValues(double scale, double shift)
{
    if (!Finite(scale) || !Finite(shift))
        return 0;
    for (Key& key : m_keys) {
        key.left = NormalizeValue(key.left * scale + shift);
        key.right = NormalizeValue(key.right * scale + shift);
        // The handles take the scale but not the shift. With scale 2 and shift 5, a value of 3
        // becomes 11 and a handle height of 1.5 becomes 3.
        key.leftHandle.y *= scale;
        key.rightHandle.y *= scale;
    }
    m_valueWhenNoKeys = NormalizeValue(m_valueWhenNoKeys * scale + shift);
    return 1;
}

// With t0 and t1 equal, the source is inserted and later keys make room; otherwise it replaces the
// keys from t0 to t1, or further if the source is longer. The source keeps its own length: with a
// span of 4, pasting to 20..22 clears 20..24, and pasting to 20..30 clears 20..30 but fills only
// 20..24.
int RaskBaseFCurve::Paste(const RaskBaseFCurve& source, double t0, double t1)
{
    if (source.GetKind() != GetKind() || source.m_keys.empty() || !Finite(t0) || !Finite(t1) || t1 < t0)
        return 0;
    const std::vector<Key> pasted = source.m_keys; // source may be this curve
    const double first = pasted.front().t;
    const double span = pasted.back().t - first;
    const bool insert = t1 - t0 <= kSameTime;
    const double end = insert ? t0 + span : std::max(t1, t0 + span);
    if (!Finite(end))
        return 0;
    // The values and handles at the joints are read before any key moves or goes, since they come
    // from the curve as it is now.
    const double incoming = Eval(t0, RASK_SIDE_LEFT);
    // On a standard curve the joining keys keep the curve's handle on its
    // side and the source's on the other.
    const bool joinHandles = GetKind() == Standard && span > kSameTime;
    const long liveIn = joinHandles ? FindKey(t0, 0.0) : -1;
    const long liveOut = joinHandles ? FindKey(insert ? t0 : end, 0.0) : -1;
    const RaskPoint2 inHandle =
        liveIn >= 0 ? ActualHandle(static_cast<std::size_t>(liveIn), RASK_SIDE_LEFT) : RaskPoint2();
    const RaskPoint2 outHandle =
        liveOut >= 0 ? ActualHandle(static_cast<std::size_t>(liveOut), RASK_SIDE_RIGHT) : RaskPoint2();
    const RaskPoint2 firstHandle = joinHandles ? source.ActualHandle(0, RASK_SIDE_RIGHT) : RaskPoint2();
    const RaskPoint2 lastHandle = joinHandles ? source.ActualHandle(pasted.size() - 1, RASK_SIDE_LEFT) : RaskPoint2();
    double outgoing;
    // A key at t0 itself moves too. It lands at t0 + span, where the last pasted key replaces it
    // in InsertKey.
    if (insert) {
        outgoing = Eval(t0, RASK_SIDE_RIGHT);
        for (Key& key : m_keys)
            if (key.t >= t0 - kSameTime)
                key.t += span;
    } else {
        // Must be read before RemoveKeys takes away the keys that define it.
        outgoing = Eval(end, RASK_SIDE_RIGHT);
        RemoveKeys(t0 - kSameTime, end + kSameTime, 0, 0);
    }
    for (std::size_t i = 0; i < pasted.size(); ++i) {
        Key key = pasted[i];
        // Moves the source's first key to t0: a source starting at 10 puts its key at 12 to t0 +
        // 2.
        key.t = t0 + (key.t - first);
        // The outer sides of the first and last pasted keys keep the curve's old values, so the
        // paste does not alter the approach to it. With no span, first and last are the same key,
        // and it keeps its own values.
        if (span > kSameTime && i == 0)
            key.left = incoming;
        if (span > kSameTime && i + 1 == pasted.size())
            key.right = outgoing;
        if ((i == 0 && liveIn >= 0) || (i + 1 == pasted.size() && liveOut >= 0)) {
            const bool atStart = i == 0;
            key.leftHandle = atStart ? inHandle : lastHandle;
            key.rightHandle = atStart ? firstHandle : outHandle;
            key.manualHandles = true;
            key.constraints &= ~kTangentModes;
        }
        InsertKey(std::move(key));
    }
    return 1;
}

// Drops keys between start and end that the curve can do without, as long as it stays within the
// tolerance. The first and last keys of the curve are not candidates.
int RaskBaseFCurve::ReduceNumKeys(double start, double end, double tolerance)
{
    if (std::isnan(start) || std::isnan(end) || start > end || !Finite(tolerance))
        return 0;
    tolerance = std::fabs(tolerance);
    // Each trial is compared with this untouched copy, not with the previous step, so small errors
    // cannot add up over many removals.
    const std::unique_ptr<RaskBaseFCurve> original(Clone());
    constexpr int kSamples = 16;
    for (std::size_t i = 1; i + 1 < m_keys.size();) {
        const Key& key = m_keys[i];
        // Locked keys stay, and so do keys with a jump, where the left and right values differ.
        if (key.t < start || key.t > end || (key.constraints & (ParameterLocked | ValueLocked)) ||
            key.left != key.right) {
            ++i;
            continue;
        }
        // Computed tangents of the neighbours change too: the curve without
        // the key is compared with the original over two keys either side.
        const double from = m_keys[i >= 2 ? i - 2 : 0].t;
        const double to = m_keys[std::min(i + 2, m_keys.size() - 1)].t;
        // A copy, because erasing invalidates the reference and a failed trial has to put the key
        // back.
        Key removed = key;
        m_keys.erase(m_keys.begin() + static_cast<long>(i));
        bool close = true;
        // Checks 31 inner points that cut the stretch into 32 equal parts; the loop ends at the
        // first miss.
        for (int s = 1; s < 2 * kSamples && close; ++s) {
            const double t = from + (to - from) * s / (2.0 * kSamples);
            close = std::fabs(Eval(t, RASK_SIDE_RIGHT) - original->Eval(t, RASK_SIDE_RIGHT)) <= tolerance;
        }
        // The evenly spaced samples can miss the removed key's own time, where the deviation may
        // be largest.
        if (close)
            close = std::fabs(Eval(removed.t, RASK_SIDE_RIGHT) - removed.right) <= tolerance;
        // After a successful removal the next key has moved to index i, so i advances only when
        // the key is put back.
        if (!close) {
            m_keys.insert(m_keys.begin() + static_cast<long>(i), std::move(removed));
            ++i;
        }
    }
    return 1;
}

// Replaces the keys from start to end by evenly spaced samples of the curve. The step must be
// below a quarter of the range: for 0 to 10, 2 is accepted and 2.5 is refused.
int RaskBaseFCurve::ResampleSequence(double start, double end, double step, int alignToStep, int reserved)
{
    if (reserved != 0 || !Finite(start) || !Finite(end) || !Finite(step) || step <= 0.0 || start >= end ||
        step >= (end - start) / 4)
        return 0;
    // A count bounded before anything is allocated for it.
    constexpr double kMaxSamples = 1e6;
    if ((end - start) / step > kMaxSamples)
        return 0;
    std::vector<double> times{start};
    // Aligned samples fall on multiples of step. For 1 to 10 with step 2 the times are 1, 2, 4, 6,
    // 8, 10, and without alignment 1, 3, 5, 7, 9, 10.
    double t = alignToStep ? std::ceil(start / step) * step : start + step;
    for (long k = 1; t < end - kSameTime; ++k) {
        // An aligned start is itself a multiple of step and must not be sampled twice.
        if (t > times.back() + kSameTime)
            times.push_back(t);
        // Each time is computed from the count rather than by repeated adding, so rounding does
        // not build up.
        t = alignToStep ? (std::ceil(start / step) + static_cast<double>(k)) * step
                        : start + static_cast<double>(k + 1) * step;
    }
    times.push_back(end);

    std::vector<Key> samples;
    samples.reserve(times.size());
    for (double time : times) {
        Key key;
        key.t = time;
        key.left = key.right = Eval(time, RASK_SIDE_RIGHT);
        samples.push_back(std::move(key));
    }
    // The range's ends keep what the curve does outside it.
    samples.front().left = Eval(start, RASK_SIDE_LEFT);
    samples.back().right = Eval(end, RASK_SIDE_RIGHT);
    samples.back().left = Eval(end, RASK_SIDE_LEFT);
    // The old keys go only now, because every sample above was evaluated from them.
    RemoveKeys(start, end, 0, 0);
    for (Key& key : samples)
        InsertKey(std::move(key));
    return 1;
}

// Replaces each key's value by a weighted sum over its neighbours in the range. The count must be
// odd to have a centre weight. Keys are taken by order, not by their distance in time, and the
// weights are used as given, so a sum other than 1 also scales the values.
int RaskBaseFCurve::SmoothSequence(double start, double end, const double* weights, int count)
{
    if (!weights || count < 1 || count % 2 == 0 || std::isnan(start) || std::isnan(end) || start > end)
        return 0;
    for (int i = 0; i < count; ++i)
        if (!Finite(weights[i]))
            return 0;
    std::vector<std::size_t> inside;
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].t >= start && m_keys[i].t <= end)
            inside.push_back(i);
    if (inside.empty())
        return 1;
    // The sums read this copy, so a key already smoothed does not feed into the next one.
    std::vector<double> values;
    for (std::size_t i : inside)
        values.push_back(m_keys[i].right);
    const long last = static_cast<long>(values.size()) - 1;
    const int centre = count / 2;
    for (long j = 0; j <= last; ++j) {
        double sum = 0.0;
        // Beyond the ends, the end value repeats. Weights 0.25, 0.5, 0.25 turn 0, 8, 4 into 2, 5,
        // 5.
        for (int w = 0; w < count; ++w)
            sum += weights[w] * values[static_cast<std::size_t>(std::clamp(j + w - centre, 0L, last))];
        Key& key = m_keys[inside[static_cast<std::size_t>(j)]];
        // A locked key keeps its value but still counts in its neighbours' sums.
        if ((key.constraints & ValueLocked) || !Finite(sum))
            continue;
        key.left = key.right = NormalizeValue(sum);
    }
    return 1;
}

int RaskBaseFCurve::SetConstraint(double parameter, KeyConstraint constraint, int on, double tolerance)
{
    if (!IsConstraintSupported(constraint))
        return 0;
    const long at = FindKey(parameter, tolerance);
    if (at < 0)
        return 0;
    Key& key = m_keys[static_cast<std::size_t>(at)];
    const auto bit = static_cast<std::uint32_t>(constraint);
    if (on) {
        // A key follows one tangent rule at a time.
        if (bit & kTangentModes)
            key.constraints &= ~kTangentModes;
        key.constraints |= bit;
        // The right value wins when the two sides are joined, and turning the lock off later does
        // not bring the old left value back.
        if (bit == ValueContinuityLocked)
            key.left = key.right;
    } else {
        key.constraints &= ~bit;
    }
    return 1;
}

int RaskBaseFCurve::GetConstraint(double& parameter, KeyConstraint constraint, int& set, double tolerance) const
{
    if (!IsConstraintSupported(constraint))
        return 0;
    const long at = FindKey(parameter, tolerance);
    if (at < 0)
        return 0;
    const Key& key = m_keys[static_cast<std::size_t>(at)];
    // Reports the key's exact time, which can differ from the requested one by up to the
    // tolerance.
    parameter = key.t;
    set = (key.constraints & static_cast<std::uint32_t>(constraint)) != 0;
    return 1;
}

int RaskBaseFCurve::GetConstraint(double& parameter, KeyConstraint constraint, long& set, double tolerance) const
{
    int flag = 0;
    const int found = GetConstraint(parameter, constraint, flag, tolerance);
    if (found)
        set = flag;
    return found;
}

// Tangent modes are refused here, so SetConstraint accepts them only for a kind that overrides
// this.
int RaskBaseFCurve::IsConstraintSupported(KeyConstraint constraint) const
{
    return constraint == ParameterLocked || constraint == ValueLocked || constraint == ValueContinuityLocked;
}

int RaskBaseFCurve::AreAnyValuesLockedInInterval(double low, double high, int excludeLow, int excludeHigh) const
{
    return std::any_of(m_keys.begin(), m_keys.end(), [&](const Key& key) {
        return (key.constraints & ValueLocked) && InRange(key.t, low, high, excludeLow, excludeHigh);
    });
}

int RaskBaseFCurve::AreAnyParametersLockedInInterval(double low, double high, int excludeLow, int excludeHigh) const
{
    return std::any_of(m_keys.begin(), m_keys.end(), [&](const Key& key) {
        return (key.constraints & ParameterLocked) && InRange(key.t, low, high, excludeLow, excludeHigh);
    });
}

int RaskBaseFCurve::SetExtrapolationMethod(int method)
{
    // The range test relies on the method constants being consecutive from constant to cycle with
    // offset.
    if (method < RASK_EXTRAPOLATE_CONSTANT || method > RASK_EXTRAPOLATE_CYCLE_OFFSET)
        return 0;
    m_extrapolation = method;
    return 1;
}

int RaskBaseFCurve::SetKeyUserData(double parameter, const GUID& id, const void* data, std::uint32_t size,
                                   double tolerance)
{
    if ((!data && size > 0) || size > kMaxUserDataSize)
        return 0;
    const long at = FindKey(parameter, tolerance);
    if (at < 0)
        return 0;
    auto& blocks = m_keys[static_cast<std::size_t>(at)].userData;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Copied before any block changes, as data may point into the very block being replaced, such
    // as a pointer from GetKeyUserData. Null data with size 0 stores an empty block.
    std::vector<std::uint8_t> copy(bytes, bytes + size);
    for (UserData& block : blocks)
        if (block.id == id) {
            block.bytes = std::move(copy);
            return 1;
        }
    // The buffer form counts a key's blocks in 16 bits.
    if (blocks.size() >= 0xFFFF)
        return 0;
    blocks.push_back({id, std::move(copy)});
    return 1;
}

int RaskBaseFCurve::GetKeyUserData(double parameter, const GUID& id, const void*& data, std::uint32_t& size,
                                   double tolerance) const
{
    const long at = FindKey(parameter, tolerance);
    if (at >= 0)
        for (const UserData& block : m_keys[static_cast<std::size_t>(at)].userData)
            if (block.id == id) {
                // Points into the key's own storage, so it must not be kept across a change to the
                // curve's keys or their data.
                data = block.bytes.data();
                size = static_cast<std::uint32_t>(block.bytes.size());
                return 1;
            }
    data = nullptr;
    size = 0;
    return 0;
}

// Returns 1 only if a block was removed; a missing key and a missing id both give 0.
int RaskBaseFCurve::RemoveKeyUserData(double parameter, const GUID& id, double tolerance)
{
    const long at = FindKey(parameter, tolerance);
    if (at < 0)
        return 0;
    return std::erase_if(m_keys[static_cast<std::size_t>(at)].userData,
                         [&](const UserData& block) { return block.id == id; }) > 0;
}

int RaskBaseFCurve::GetFCurveInfo(FCurveInfo& info) const
{
    info.kind = GetKind();
    info.numKeys = GetNumKeys();
    info.extrapolationMethod = m_extrapolation;
    info.defaultSegmentKind = DefaultSegmentKind();
    info.attributes = Attributes();
    info.reserved[0] = info.reserved[1] = info.reserved[2] = 0;
    // Without keys both times read 0, which is also a possible key time, so numKeys has to be
    // consulted.
    info.firstKeyParameter = m_keys.empty() ? 0.0 : m_keys.front().t;
    info.lastKeyParameter = m_keys.empty() ? 0.0 : m_keys.back().t;
    info.valueWhenNoKeys = m_valueWhenNoKeys;
    return 1;
}

int RaskBaseFCurve::GetKeyInfoFromIndex(int index, KeyInfo& info) const
{
    if (index < 0 || index >= GetNumKeys())
        return 0;
    const auto i = static_cast<std::size_t>(index);
    const Key& key = m_keys[i];
    // The tangents reported come from ActualHandle, not from the stored fields, and are offsets
    // from the key rather than points on the curve.
    const RaskPoint2 left = ActualHandle(i, RASK_SIDE_LEFT);
    const RaskPoint2 right = ActualHandle(i, RASK_SIDE_RIGHT);
    info.constraints = key.constraints;
    info.parameter = key.t;
    info.leftValue = key.left;
    info.rightValue = key.right;
    info.leftTangent[0] = left.x;
    info.leftTangent[1] = left.y;
    info.rightTangent[0] = right.x;
    info.rightTangent[1] = right.y;
    info.segmentKind = key.segmentKind;
    info.index = index;
    return 1;
}

int RaskBaseFCurve::GetKeyInfoFromParameter(double parameter, KeyInfo& info, double tolerance) const
{
    const long at = FindKey(parameter, tolerance);
    return at >= 0 && GetKeyInfoFromIndex(static_cast<int>(at), info);
}

// ------------------------------------------------- Boolean, integer, raw curves

RaskBooleanFCurve::RaskBooleanFCurve(double valueWhenNoKeys) : RaskBaseFCurve(valueWhenNoKeys != 0.0 ? 1.0 : 0.0)
{
}

RaskBooleanFCurve::RaskBooleanFCurve(const RaskBooleanFCurve& other, double start, double end)
    : RaskBaseFCurve(other, start, end)
{
}

RaskBaseFCurve* RaskBooleanFCurve::Clone() const
{
    // The caller owns the returned curve and must delete it.
    return std::make_unique<RaskBooleanFCurve>(*this).release();
}

double RaskBooleanFCurve::NormalizeValue(double value) const
{
    // Any value but zero counts as true, so 0.25 and -3 both become 1.
    return value != 0.0 ? 1.0 : 0.0;
}

double RaskBooleanFCurve::EvalSegment(std::size_t index, double) const
{
    // A step: the key's right value holds until the next key, because a boolean has nothing in
    // between.
    return m_keys[index].right;
}

// Rounds here instead of calling NormalizeValue, since a virtual call while the base is being
// constructed would not reach this class's override.
RaskIntegerFCurve::RaskIntegerFCurve(double valueWhenNoKeys)
    : RaskBaseFCurve(Finite(valueWhenNoKeys) ? std::round(valueWhenNoKeys) : 0.0)
{
}

RaskIntegerFCurve::RaskIntegerFCurve(const RaskIntegerFCurve& other, double start, double end)
    : RaskBaseFCurve(other, start, end)
{
}

RaskBaseFCurve* RaskIntegerFCurve::Clone() const
{
    return std::make_unique<RaskIntegerFCurve>(*this).release();
}

double RaskIntegerFCurve::NormalizeValue(double value) const
{
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return std::round(value);
}

double RaskIntegerFCurve::EvalSegment(std::size_t index, double) const
{
    return m_keys[index].right;
}

// Values are otherwise taken as they are; an infinite or NaN default becomes 0, so a curve without
// keys evaluates to a finite number.
RaskRawFCurve::RaskRawFCurve(double valueWhenNoKeys) : RaskBaseFCurve(Finite(valueWhenNoKeys) ? valueWhenNoKeys : 0.0)
{
}

RaskRawFCurve::RaskRawFCurve(const RaskRawFCurve& other, double start, double end) : RaskBaseFCurve(other, start, end)
{
}

RaskBaseFCurve* RaskRawFCurve::Clone() const
{
    return std::make_unique<RaskRawFCurve>(*this).release();
}
