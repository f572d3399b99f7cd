/*
 * Tracks which consumers use which stretch of time by cutting, filling and merging half-open
 * segments. Add first cuts at both ends of the new span, so that each segment lies wholly inside
 * or outside it, and then fills what is uncovered. Remove drops emptied segments and joins equal
 * neighbours. Both rely on the segments being in order.
 */
#include "consumers/consumer_spans.h"

#include <algorithm>

namespace vusk_consumers {

void ConsumerSpanList::SplitAt(double time)
{
    for (size_t i = 0; i < m_segments.size(); ++i) {
        ConsumerSegment& segment = m_segments[i];
        // A time on an edge cuts nothing, so no empty segment arises. Cutting [0, 10) at 4 gives
        // [0, 4) and [4, 10).
        if (segment.start < time && time < segment.stop) {
            ConsumerSegment tail = segment;
            tail.start = time;
            segment.stop = time;
            m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return;
        }
    }
}

void ConsumerSpanList::Add(const std::wstring& consumer, double start, double stop)
{
    // The negated form also refuses NaN.
    if (!(start < stop))
        return;
    if (m_segments.empty()) {
        m_segments.push_back({start, stop, {consumer}});
        return;
    }
    SplitAt(start);
    SplitAt(stop);
    // The parts of [start, stop) no segment covers, found while the covered
    // ones take the consumer.
    std::vector<std::pair<double, double>> gaps;
    double from = start;
    for (ConsumerSegment& segment : m_segments) {
        if (segment.stop <= start || segment.start >= stop)
            continue;
        segment.consumers.insert(consumer);
        // With [0, 2) and [5, 8) present, adding [1, 6) finds the gap from 2 to 5.
        if (segment.start > from)
            gaps.emplace_back(from, segment.start);
        from = std::max(from, segment.stop);
    }
    if (from < stop)
        gaps.emplace_back(from, stop);
    // Gaps are inserted after the loop, as inserting would invalidate its references.
    for (const auto& gap : gaps) {
        const auto gapStart = gap.first, gapStop = gap.second;
        auto at = std::find_if(m_segments.begin(), m_segments.end(),
                               [&](const ConsumerSegment& s) { return s.start > gapStart; });
        m_segments.insert(at, ConsumerSegment{gapStart, gapStop, {consumer}});
    }
}

void ConsumerSpanList::Remove(const std::wstring& consumer)
{
    for (size_t i = 0; i < m_segments.size();) {
        m_segments[i].consumers.erase(consumer);
        if (m_segments[i].consumers.empty())
            m_segments.erase(m_segments.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    for (size_t i = 0; i + 1 < m_segments.size();) {
        ConsumerSegment& first = m_segments[i];
        const ConsumerSegment& next = m_segments[i + 1];
        // The index stays put after a merge, so a longer run collapses into one segment.
        if (first.stop == next.start && first.consumers == next.consumers) {
            first.stop = next.stop;
            m_segments.erase(m_segments.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            ++i;
        }
    }
}

} // namespace vusk_consumers
