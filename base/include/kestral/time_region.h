// A set of disjoint time spans in one time format, with union, intersection,
// difference and exclusive-or. Comparisons follow CKQTime: in format 1 they
// carry a 1e-9 s tolerance, in media formats they compare whole units, so
// spans that touch on the same frame merge. Every span carries the region's
// format and rate; the span array lives on the library's private time-span
// heap.
#pragma once

#include "kestral/collections/array.h"
#include "kestral/library_heaps.h"
#include "kestral/time_span.h"

namespace kestral::detail {
template <class Region, class Span> struct RegionAlgorithms;
}

// The array of time spans. Storing an element copies its seconds only (the
// element keeps its own format); new elements are default spans in format 1.
using CKQTimeSpanArray = CKQArray<CKQTimeSpan, const CKQTimeSpan&, CHeapAllocator<CKQTimeSpan, KQTimeSpanHeap>>;
extern template class CKQArray<CKQTimeSpan, const CKQTimeSpan&, CHeapAllocator<CKQTimeSpan, KQTimeSpanHeap>>;

class CKQTimeRegn {
public:
    CKQTimeRegn() = default;
    explicit CKQTimeRegn(tagKQTIMEFORMAT format, double rate = 1.0);
    // The region's spans converted to `format`.
    CKQTimeRegn(tagKQTIMEFORMAT format, const CKQTimeRegn& region, double rate = 1.0);
    CKQTimeRegn(const CKQTimeRegn& other);
    // Takes the span's format and rate; holds the span when it is not empty.
    CKQTimeRegn(const CKQTimeSpan& span);
    ~CKQTimeRegn() = default;

    tagKQTIMEFORMAT GetFormat() const { return m_bound.GetFormat(); }
    double GetTicksPerSecond() const { return m_bound.GetTicksPerSecond(); }
    void SetFormat(tagKQTIMEFORMAT format, double rate = 1.0);
    void SetTicksPerSecond(double rate);

    int GetNumSpans() const { return m_spans.GetSize(); }
    bool IsEmpty() const { return m_spans.GetSize() == 0; }
    bool IsNotEmpty() const { return m_spans.GetSize() != 0; }
    // The bounding span.
    CKQTimeSpan GetTimeSpan() const { return m_bound; }
    CKQTimeSpan GetTimeSpan(int index) const { return m_spans[index]; }
    const CKQTimeSpan& TimeSpanAt(int index) const { return m_spans[index]; }
    CKQTimeSpan& TimeSpanAt(int index) { return m_spans[index]; }
    void Clear();

    // Index of the span holding the time, or -1.
    int FindSpan(const CKQTime& time) const;
    // Index of the first span overlapping the span, or -1.
    int FindSpan(const CKQTimeSpan& span) const;
    bool Hit(const CKQTime& time) const { return FindSpan(time) >= 0; }
    bool Overlap(const CKQTimeSpan& span) const { return FindSpan(span) >= 0; }
    bool Overlap(const CKQTimeRegn& other) const;

    bool operator==(const CKQTimeRegn& other) const;
    bool operator!=(const CKQTimeRegn& other) const { return !(*this == other); }
    bool operator==(const CKQTimeSpan& span) const;
    bool operator!=(const CKQTimeSpan& span) const { return !(*this == span); }

    // Assignment keeps this region's format: the other's spans are converted.
    CKQTimeRegn& operator=(const CKQTimeRegn& other);
    CKQTimeRegn& operator=(const CKQTimeSpan& span);
    CKQTimeRegn& operator|=(const CKQTimeSpan& span);
    CKQTimeRegn& operator|=(const CKQTimeRegn& other);
    CKQTimeRegn& operator&=(const CKQTimeSpan& span);
    CKQTimeRegn& operator&=(const CKQTimeRegn& other);
    CKQTimeRegn& operator-=(const CKQTimeSpan& span);
    CKQTimeRegn& operator-=(const CKQTimeRegn& other);
    CKQTimeRegn& operator^=(const CKQTimeSpan& span);
    CKQTimeRegn& operator^=(const CKQTimeRegn& other);
    CKQTimeRegn operator|(const CKQTimeSpan& span) const;
    CKQTimeRegn operator|(const CKQTimeRegn& other) const;
    CKQTimeRegn operator&(const CKQTimeSpan& span) const;
    CKQTimeRegn operator&(const CKQTimeRegn& other) const;
    CKQTimeRegn operator-(const CKQTimeSpan& span) const;
    CKQTimeRegn operator-(const CKQTimeRegn& other) const;
    CKQTimeRegn operator^(const CKQTimeSpan& span) const;

    CKQTimeRegn& operator>>=(const CKQTime& offset);
    CKQTimeRegn& operator<<=(const CKQTime& offset);
    CKQTimeRegn operator>>(const CKQTime& offset) const { return CKQTimeRegn(*this) >>= offset; }
    CKQTimeRegn operator<<(const CKQTime& offset) const { return CKQTimeRegn(*this) <<= offset; }

    // The whole spans that meet the window, in this region's format.
    CKQTimeRegn GetSubRegion(const CKQTimeSpan& window) const;

private:
    friend struct kestral::detail::RegionAlgorithms<CKQTimeRegn, CKQTimeSpan>;
    void Adopt(CKQTimeSpan& span) const { span.SetFormat(m_bound.GetStart()); }
    CKQTimeSpan Own(const CKQTimeSpan& span) const { return CKQTimeSpan(GetFormat(), span, GetTicksPerSecond()); }
    CKQTime Own(const CKQTime& time) const { return CKQTime(GetFormat(), time, GetTicksPerSecond()); }
    CKQTimeRegn MakeEmpty() const { return CKQTimeRegn(GetFormat(), GetTicksPerSecond()); }

    CKQTimeSpan m_bound;
    CKQTimeSpanArray m_spans;
};

// The region of the span minus the region.
CKQTimeRegn operator-(const CKQTimeSpan& span, const CKQTimeRegn& region);

// The smallest span within the window that covers where the two regions
// differ; an empty span when they agree there.
CKQTimeSpan KQRegionGetDiffSpan(const CKQTimeRegn& a, const CKQTimeRegn& b, const CKQTimeSpan& window);
