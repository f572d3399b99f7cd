// Two containers of time types: CKQTimeSpans, an ordered list of
// non-overlapping time spans in which a span added later replaces whatever
// earlier spans covered its range, and CKQTimeRegns, a plain list of time
// regions found by equality.
#pragma once

#include "kestral/collections/array.h"
#include "kestral/time_region.h"

class CKQTimeSpans {
public:
    static constexpr unsigned NotFound = 0xFFFFFFFFu;

    CKQTimeSpans() = default;
    // The rate is used by formats 11, 12 and 31; the others take their own.
    CKQTimeSpans(tagKQTIMEFORMAT format, double rate);
    CKQTimeSpans(const CKQTimeSpans& other);
    CKQTimeSpans(const CKQTimeRegn& region);
    ~CKQTimeSpans() = default;

    // Assignment keeps this collection's format: the other's spans are converted.
    CKQTimeSpans& operator=(const CKQTimeSpans& other);
    CKQTimeSpans& operator=(const CKQTimeRegn& region);

    tagKQTIMEFORMAT GetFormat() const { return m_format; }
    double GetTicksPerSecond() const { return m_ticksPerSecond; }
    // Converts every element to the new format.
    void SetFormat(tagKQTIMEFORMAT format, double rate = 1.0);

    unsigned GetNumTimeSpans() const { return static_cast<unsigned>(m_spans.GetSize()); }
    // Unchecked index.
    CKQTimeSpan& GetTimeSpanAt(unsigned index) { return m_spans[static_cast<int>(index)]; }
    const CKQTimeSpan& GetTimeSpanAt(unsigned index) const { return m_spans[static_cast<int>(index)]; }
    CKQTimeSpan& operator[](unsigned index) { return GetTimeSpanAt(index); }
    const CKQTimeSpan& operator[](unsigned index) const { return GetTimeSpanAt(index); }
    void RemoveTimeSpan(unsigned index) { m_spans.RemoveAt(static_cast<int>(index), 1); }
    void RemoveAllTimeSpans() { m_spans.RemoveAll(); }

    // The element holding the time, or where a span starting at it would be
    // inserted. The caller's time is the left operand of every comparison.
    unsigned FindIndexFromTime(const CKQTime& time) const;
    // The first element that starts inside the span (between the elements
    // holding its start and its stop), or NotFound.
    unsigned FindTimeSpan(const CKQTimeSpan& span) const;

    // Removes the range of the span, cutting elements that cross its ends.
    void Clear(const CKQTimeSpan& span);
    // Clears the span's range, then inserts the span there.
    void AddTimeSpan(const CKQTimeSpan& span);
    void AddTimeSpans(const CKQTimeSpans& other);
    void Union(const CKQTimeSpans& other) { AddTimeSpans(other); }
    CKQTimeSpans& operator|=(const CKQTimeSpans& other);
    // Removes the element FindTimeSpan finds, if any.
    CKQTimeSpans& operator-=(const CKQTimeSpan& span);
    CKQTimeSpans& operator-=(const CKQTimeSpans& other);

    // The source's elements that meet the window, whole. False only when
    // memory runs out.
    bool Copy(const CKQTimeSpans& source, const CKQTimeSpan& window);

private:
    // Stores the span at the index in the collection's format.
    bool InsertOwn(unsigned index, const CKQTimeSpan& span);
    template <class Source> void AssignFrom(const Source& source, int count);

    CKQTimeSpanArray m_spans;
    double m_ticksPerSecond = 1.0;
    tagKQTIMEFORMAT m_format = KQTF_SECONDS;
};

using CKQTimeRegnArray = CKQArray<CKQTimeRegn, const CKQTimeRegn&>;
extern template class CKQArray<CKQTimeRegn, const CKQTimeRegn&>;

// Elements are stored with CKQTimeRegn assignment into default regions, so a
// stored region keeps its spans' seconds in format 1.
class CKQTimeRegns {
public:
    static constexpr unsigned NotFound = 0xFFFFFFFFu;

    CKQTimeRegns() = default;
    CKQTimeRegns(const CKQTimeRegns& other);
    virtual ~CKQTimeRegns() = default;
    CKQTimeRegns& operator=(const CKQTimeRegns& other);

    unsigned GetNumTimeRegns() const { return static_cast<unsigned>(m_regions.GetSize()); }
    // Unchecked index.
    CKQTimeRegn& GetTimeRegnAt(unsigned index) { return m_regions[static_cast<int>(index)]; }
    const CKQTimeRegn& GetTimeRegnAt(unsigned index) const { return m_regions[static_cast<int>(index)]; }
    CKQTimeRegn& operator[](unsigned index) { return GetTimeRegnAt(index); }
    const CKQTimeRegn& operator[](unsigned index) const { return GetTimeRegnAt(index); }

    void AddTimeRegn(const CKQTimeRegn& region);
    // Replaces the element at the index, growing the list with default regions.
    void AddTimeRegnAt(unsigned index, const CKQTimeRegn& region);
    void AddTimeRegns(const CKQTimeRegns& other);
    void RemoveTimeRegn(unsigned index) { m_regions.RemoveAt(static_cast<int>(index), 1); }
    void RemoveAllTimeRegns() { m_regions.RemoveAll(); }

    // The first element equal to the region, or NotFound.
    unsigned FindTimeRegn(const CKQTimeRegn& region) const;

    // Appends the other's regions that this list does not hold yet.
    void Union(const CKQTimeRegns& other);
    CKQTimeRegns& operator|=(const CKQTimeRegns& other);
    CKQTimeRegns& operator-=(const CKQTimeRegn& region);
    CKQTimeRegns& operator-=(const CKQTimeRegns& other);

private:
    CKQTimeRegnArray m_regions;
};
