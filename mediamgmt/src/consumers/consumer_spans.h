// The spans of one media channel with the files that consume each: segments
// in ascending order of start, never overlapping; a new consumer splits the
// segments it cuts into and covers the gaps with segments of its own, a
// removed one leaves neighbours with the same consumers merged again.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace vusk_consumers {

struct ConsumerSegment {
    double start = 0;
    double stop = 0;
    std::set<std::wstring> consumers; // normalised lower-case paths
};

class ConsumerSpanList {
public:
    void Add(const std::wstring& consumer, double start, double stop);
    // Removes the consumer from every segment; segments left empty go and
    // touching neighbours with the same consumers are merged.
    void Remove(const std::wstring& consumer);
    const std::vector<ConsumerSegment>& Segments() const { return m_segments; }

private:
    void SplitAt(double time);
    std::vector<ConsumerSegment> m_segments;
};

} // namespace vusk_consumers
