/*
 * Shifts a chosen set of curve keys by a time and value delta, confined to a box and optionally
 * kept from passing the keys that stay. The constructor takes a snapshot of the curve's keys and
 * finds the chosen ones. Each Update builds the result afresh from that snapshot and writes it to
 * the curve, so a delta counts from the start and not from the previous call. Finalize ends this:
 * later updates do nothing and the curve keeps its last result.
 */
#include "fcurve_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Moved keys stay this far from the keys they must not pass.
constexpr double kGap = 1e-8;

} // namespace

RaskFCurveKeyMover::RaskFCurveKeyMover(RaskBaseFCurve& curve, const RaskDoubleArray& keyTimes,
                                       const RaskExtent2& boundBox, const RaskExtent2& extent)
    : m_curve(curve), m_start(curve.m_keys), m_box(boundBox)
{
    // The extent narrows the times the keys may take.
    if (!extent.IsEmpty()) {
        // An empty box sets no limit on values, so the extent's times are paired with the widest
        // finite Y range.
        const double minY = m_box.IsEmpty() ? -std::numeric_limits<double>::max() : m_box.MinY();
        const double maxY = m_box.IsEmpty() ? std::numeric_limits<double>::max() : m_box.MaxY();
        const double minX = m_box.IsEmpty() ? extent.MinX() : std::max(m_box.MinX(), extent.MinX());
        const double maxX = m_box.IsEmpty() ? extent.MaxX() : std::min(m_box.MaxX(), extent.MaxX());
        // If box and extent do not overlap, the range shrinks to one time instead of inverting:
        // box 0 to 5 with extent 7 to 9 gives 7 to 7.
        m_box = RaskExtent2(minX, minY, std::max(minX, maxX), maxY);
    }
    for (int i = 0; i < keyTimes.GetSize(); ++i) {
        const long at = curve.FindKey(keyTimes[i], 0.0);
        if (at >= 0)
            m_moved.push_back(static_cast<std::size_t>(at));
    }
    std::sort(m_moved.begin(), m_moved.end());
    // Two requested times may find the same key; std::unique needs the sorted order to drop the
    // repeat.
    m_moved.erase(std::unique(m_moved.begin(), m_moved.end()), m_moved.end());
}

RaskFCurveKeyMover::~RaskFCurveKeyMover() = default;

int RaskFCurveKeyMover::GetNumMovedKeys() const
{
    return static_cast<int>(m_moved.size());
}

int RaskFCurveKeyMover::Update(const RaskPoint2& delta, RaskDoubleArray& movedKeys, RaskExtent2& changedBefore,
                               RaskExtent2& changedAfter, int allowReorder, int ignoreLocks)
{
    movedKeys.RemoveAll();
    // A refused call still empties movedKeys, but leaves the curve and both extents as they were.
    if (m_finalized || m_moved.empty() || !std::isfinite(delta.x) || !std::isfinite(delta.y))
        return 0;
    using Key = RaskBaseFCurve::Key;
    std::vector<bool> moving(m_start.size(), false);
    for (std::size_t index : m_moved)
        moving[index] = true;
    auto timeLocked = [&](const Key& key) {
        return !ignoreLocks && (key.constraints & RaskBaseFCurve::ParameterLocked);
    };
    auto valueLocked = [&](const Key& key) { return !ignoreLocks && (key.constraints & RaskBaseFCurve::ValueLocked); };

    // One time delta for all keys, so that they keep their order among
    // themselves; without reordering it stops short of the keys that stay.
    double dx = delta.x;
    for (std::size_t index : m_moved) {
        const Key& key = m_start[index];
        if (timeLocked(key))
            continue;
        // The range includes 0, so a key already outside the box is not pulled in, only kept from
        // going further out. A key at 2 in a box ending at 5 cuts a delta of 10 to 3.
        if (!m_box.IsEmpty())
            dx = std::clamp(dx, std::min(0.0, m_box.MinX() - key.t), std::max(0.0, m_box.MaxX() - key.t));
        if (allowReorder)
            continue;
        // The nearest key that will not move in time is the barrier, and that includes a chosen
        // key whose time is locked. Unlocked chosen keys are passed over because they shift by the
        // same dx.
        for (std::size_t j = index; j-- > 0;)
            if (!moving[j] || timeLocked(m_start[j])) {
                dx = std::max(dx, std::min(0.0, m_start[j].t + kGap - key.t));
                break;
            }
        for (std::size_t j = index + 1; j < m_start.size(); ++j)
            if (!moving[j] || timeLocked(m_start[j])) {
                dx = std::min(dx, std::max(0.0, m_start[j].t - kGap - key.t));
                break;
            }
    }

    std::vector<Key> placed;
    std::vector<Key> stay;
    for (std::size_t i = 0; i < m_start.size(); ++i) {
        Key key = m_start[i];
        if (!moving[i]) {
            stay.push_back(std::move(key));
            continue;
        }
        changedBefore.Extend(RaskPoint2(key.t, key.left));
        changedBefore.Extend(RaskPoint2(key.t, key.right));
        if (!timeLocked(key))
            key.t += dx;
        if (!valueLocked(key)) {
            for (double* value : {&key.left, &key.right}) {
                double moved = *value + delta.y;
                // Widening the limits to the present value keeps a zero delta from moving a key
                // that starts outside the box.
                if (!m_box.IsEmpty())
                    moved = std::clamp(moved, std::min(*value, m_box.MinY()), std::max(*value, m_box.MaxY()));
                *value = m_curve.NormalizeValue(moved);
            }
        }
        changedAfter.Extend(RaskPoint2(key.t, key.left));
        changedAfter.Extend(RaskPoint2(key.t, key.right));
        placed.push_back(std::move(key));
    }
    // A moved key replaces a key that stays where it lands.
    std::erase_if(stay, [&](const Key& key) {
        return std::any_of(placed.begin(), placed.end(),
                           [&](const Key& moved) { return std::fabs(moved.t - key.t) <= rask_detail::kSameTime; });
    });
    std::vector<Key> keys = std::move(stay);
    keys.insert(keys.end(), placed.begin(), placed.end());
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.t < b.t; });
    // Keys moved onto a locked moved key give way to it.
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const Key& a, const Key& b) { return std::fabs(b.t - a.t) <= rask_detail::kSameTime; }),
               keys.end());
    for (const Key& key : placed)
        movedKeys.Add(key.t);

    // The comparison is with the curve as the last Update left it, so repeating a delta returns 0.
    const bool changed = keys != m_curve.m_keys;
    m_curve.m_keys = std::move(keys);
    return changed;
}

int RaskFCurveKeyMover::Finalize()
{
    if (m_finalized)
        return 0;
    m_finalized = true;
    return 1;
}
