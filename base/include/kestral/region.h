// A set of numbers made of disjoint spans kept sorted, with union,
// intersection and difference, compared with the 1e-9 tolerance of CKQSpan.
// Spans that touch or overlap within the tolerance are merged; while the
// region holds spans its bounding span runs from the first start to the last
// stop. The span array lives on the library's private region heap.
#pragma once

#include "kestral/collections/array.h"
#include "kestral/library_heaps.h"
#include "kestral/span.h"

namespace kestral::detail {
template <class Region, class Span> struct RegionAlgorithms;
}

using CKQSpanArray = CKQArray<CKQSpan, const CKQSpan&, CHeapAllocator<CKQSpan, KQRegionHeap>>;
extern template class CKQArray<CKQSpan, const CKQSpan&, CHeapAllocator<CKQSpan, KQRegionHeap>>;

class CKQRegion {
public:
    static constexpr unsigned NotFound = 0xFFFFFFFFu;

    CKQRegion() = default;
    CKQRegion(const CKQSpan& span);
    CKQRegion(const CKQRegion& other);
    ~CKQRegion() = default;
    CKQRegion& operator=(const CKQRegion& other);
    CKQRegion& operator=(const CKQSpan& span);

    unsigned GetNumSpans() const { return static_cast<unsigned>(m_spans.GetSize()); }
    bool IsEmpty() const { return m_spans.GetSize() == 0; }
    bool IsNotEmpty() const { return m_spans.GetSize() != 0; }
    // Unchecked index.
    const CKQSpan& GetSpan(unsigned index) const { return m_spans[static_cast<int>(index)]; }
    const CKQSpan& GetBoundingSpan() const { return m_bound; }
    // Start and stop of every span, in order.
    operator const double*() const { return m_spans.GetSize() ? static_cast<const double*>(m_spans[0]) : nullptr; }

    // Binary search among spans first..first+count-1 for the first whose stop
    // is not below x - 1e-9: first + count when there is none.
    unsigned FindIndexFromValue(double x, unsigned first, unsigned count) const;
    // Index of the span holding x, or NotFound.
    unsigned FindSpan(double x) const;
    // Index of the first span overlapping the span, or NotFound.
    unsigned FindSpan(const CKQSpan& span) const;
    bool Hit(double x) const { return FindSpan(x) != NotFound; }
    bool Overlap(const CKQSpan& span) const { return FindSpan(span) != NotFound; }
    bool Overlap(const CKQRegion& other) const;

    void Clear();

    CKQRegion& operator|=(const CKQSpan& span);
    CKQRegion& operator|=(const CKQRegion& other);
    CKQRegion& operator&=(const CKQSpan& span);
    CKQRegion& operator&=(const CKQRegion& other);
    CKQRegion& operator-=(const CKQSpan& span);
    CKQRegion& operator-=(const CKQRegion& other);
    CKQRegion operator|(const CKQSpan& span) const { return CKQRegion(*this) |= span; }
    CKQRegion operator|(const CKQRegion& other) const { return CKQRegion(*this) |= other; }
    CKQRegion operator&(const CKQSpan& span) const { return CKQRegion(*this) &= span; }
    CKQRegion operator&(const CKQRegion& other) const { return CKQRegion(*this) &= other; }
    CKQRegion operator-(const CKQSpan& span) const { return CKQRegion(*this) -= span; }
    CKQRegion operator-(const CKQRegion& other) const { return CKQRegion(*this) -= other; }

    bool operator==(const CKQRegion& other) const;
    bool operator!=(const CKQRegion& other) const { return !(*this == other); }
    bool operator==(const CKQSpan& span) const;
    bool operator!=(const CKQSpan& span) const { return !(*this == span); }

    CKQRegion& operator>>=(double offset);
    CKQRegion& operator<<=(double offset) { return *this >>= -offset; }
    CKQRegion operator>>(double offset) const { return CKQRegion(*this) >>= offset; }
    CKQRegion operator<<(double offset) const { return CKQRegion(*this) <<= offset; }

private:
    friend struct kestral::detail::RegionAlgorithms<CKQRegion, CKQSpan>;
    void Adopt(CKQSpan&) const {}
    static CKQSpan Own(const CKQSpan& span) { return span; }
    static CKQDouble Own(const CKQDouble& value) { return value; }
    CKQRegion MakeEmpty() const { return CKQRegion(); }

    CKQSpan m_bound;
    CKQSpanArray m_spans;
};
