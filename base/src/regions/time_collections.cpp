/*
 * Keeps two collections: CKQTimeSpans, a list of spans ordered by time, and CKQTimeRegns, a plain
 * list of regions. Adding a span first clears its range, so the new entry replaces whatever it
 * covers, but touching entries stay separate instead of merging as they would in a region. Spans
 * enter through InsertOwn, which puts them in the collection's own format and tick rate.
 * FindIndexFromTime supplies the positions for adding, clearing, searching and window copies.
 */
#include "kestral/time_collections.h"

template class CKQArray<CKQTimeRegn, const CKQTimeRegn&>;

// CKQTimeSpans

CKQTimeSpans::CKQTimeSpans(tagKQTIMEFORMAT format, double rate)
    : m_ticksPerSecond(CKQTime(format, CKQTime::Zero, rate).ticksPerSecond), m_format(format)
{
}

// The format and rate are taken over first, because the assignment converts the spans into
// whatever format this collection already has.
CKQTimeSpans::CKQTimeSpans(const CKQTimeSpans& other)
    : m_ticksPerSecond(other.m_ticksPerSecond), m_format(other.m_format)
{
    *this = other;
}

CKQTimeSpans::CKQTimeSpans(const CKQTimeRegn& region)
    : m_ticksPerSecond(CKQTime(region.GetFormat(), CKQTime::Zero, region.GetTicksPerSecond()).ticksPerSecond),
      m_format(region.GetFormat())
{
    *this = region;
}

// Source needs only an operator[] giving spans. A failed insertion ends the copy and leaves the
// spans stored so far.
template <class Source> void CKQTimeSpans::AssignFrom(const Source& source, int count)
{
    m_spans.RemoveAll();
    for (int k = 0; k < count; ++k)
        if (!InsertOwn(static_cast<unsigned>(k), source[k]))
            return;
}

CKQTimeSpans& CKQTimeSpans::operator=(const CKQTimeSpans& other)
{
    if (&other != this)
        AssignFrom(other.m_spans, other.m_spans.GetSize());
    return *this;
}

CKQTimeSpans& CKQTimeSpans::operator=(const CKQTimeRegn& region)
{
    // Lets a region be indexed like an array, so that AssignFrom can serve both kinds of source.
    struct Spans {
        const CKQTimeRegn& region;
        const CKQTimeSpan& operator[](int k) const { return region.TimeSpanAt(k); }
    };
    AssignFrom(Spans{region}, region.GetNumSpans());
    return *this;
}

void CKQTimeSpans::SetFormat(tagKQTIMEFORMAT format, double rate)
{
    m_format = format;
    // Takes the rate that a CKQTime of this format ends up with rather than the raw argument, as
    // the constructors do.
    m_ticksPerSecond = CKQTime(format, CKQTime::Zero, rate).ticksPerSecond;
    for (int k = 0; k < m_spans.GetSize(); ++k)
        m_spans[k].SetFormat(m_format, m_ticksPerSecond);
}

bool CKQTimeSpans::InsertOwn(unsigned index, const CKQTimeSpan& span)
{
    const CKQTimeSpan own(m_format, span, m_ticksPerSecond);
    if (!m_spans.InsertAt(static_cast<int>(index), own))
        return false;
    // The array stores by assignment into a new element, which copies the
    // seconds only.
    m_spans[static_cast<int>(index)].SetFormat(m_format, m_ticksPerSecond);
    return true;
}

// Gives the element holding the time, or else the slot where a span starting then belongs. With
// 0-2, 5-7 and 9-10, time 6 gives 1, time 3 in the gap also gives 1, and time 11 gives 3, the
// element count. Callers must therefore check the result before using it as an index.
unsigned CKQTimeSpans::FindIndexFromTime(const CKQTime& time) const
{
    const int count = m_spans.GetSize();
    if (count == 0)
        return 0;
    int result = 0;
    if (count > 1) {
        int low = 0;
        int high = count - 1;
        for (;;) {
            // Rounds up so that low = mid always makes progress; rounding down with low 0 and high
            // 1 would loop for ever.
            const int mid = (low + high + 1) / 2;
            if (time < m_spans[mid].GetStart()) {
                high = mid - 1;
            } else if (time < m_spans[mid].GetStop()) {
                result = mid;
                break;
            } else {
                low = mid;
            }
            if (low >= high) {
                result = low;
                break;
            }
        }
    }
    // Past the stop of a real span: the slot after it.
    const CKQTimeSpan& found = m_spans[result];
    if (found.GetDuration() > 0.0 && time >= found.GetStop())
        ++result;
    return static_cast<unsigned>(result);
}

// Matches the first element that starts inside the span, not one that merely overlaps it. With 0-4
// and 6-8, the span 2-7 finds index 1, because the first element starts too early.
unsigned CKQTimeSpans::FindTimeSpan(const CKQTimeSpan& span) const
{
    const unsigned first = FindIndexFromTime(span.GetStart());
    const unsigned last = FindIndexFromTime(span.GetStop());
    // The element holding the span's stop is looked at too: it may start
    // inside the span.
    for (unsigned k = first; k <= last && k < GetNumTimeSpans(); ++k) {
        const CKQTime& start = GetTimeSpanAt(k).GetStart();
        if (span.GetStart() <= start && span.GetStop() > start)
            return k;
    }
    return NotFound;
}

// Removes a range of time, trimming elements that stick out of it. Clearing 2-8 from 0-4, 5-6 and
// 7-10 cuts the outer two to 0-2 and 8-10 and removes the middle one.
void CKQTimeSpans::Clear(const CKQTimeSpan& span)
{
    const unsigned count = GetNumTimeSpans();
    if (count == 0)
        return;
    unsigned a = FindIndexFromTime(span.GetStart());
    if (a >= count)
        return;
    unsigned b = FindIndexFromTime(span.GetStop());
    CKQTimeSpan& first = GetTimeSpanAt(a);
    if (a == b && span.GetStart() > first.GetStart() && span.GetStop() < first.GetStop()) {
        // The range lies inside one element: split it around the range.
        CKQTimeSpan tail(first);
        // The tail is copied before the element is shortened, or its original stop would be lost.
        tail.SetStart(span.GetStop());
        first.SetStop(span.GetStart());
        InsertOwn(a + 1, tail);
        return;
    }
    if (first.GetStop() > span.GetStart() && first.GetStart() < span.GetStart()) {
        first.SetStop(span.GetStart());
        // The trimmed element stays, so removal starts after it.
        ++a;
    }
    if (b < count) {
        CKQTimeSpan& last = GetTimeSpanAt(b);
        if (last.GetStart() < span.GetStop()) {
            if (last.GetStop() > span.GetStop())
                last.SetStart(span.GetStop());
            else
                ++b;
        }
    }
    // By now a to b - 1 are exactly the elements to drop; the trimmed ones lie outside.
    if (b > a)
        m_spans.RemoveAt(static_cast<int>(a), static_cast<int>(b - a));
}

void CKQTimeSpans::AddTimeSpan(const CKQTimeSpan& span)
{
    const CKQTimeSpan added(span); // the span may be one of this collection's elements
    Clear(added);
    // The index is looked up only after Clear, which may have split or removed elements. Adding
    // 3-5 to 0-10 leaves 0-3 and 5-10, and the new span goes in at index 1.
    InsertOwn(FindIndexFromTime(added.GetStart()), added);
}

void CKQTimeSpans::AddTimeSpans(const CKQTimeSpans& other)
{
    if (&other == this)
        return;
    for (unsigned k = 0; k < other.GetNumTimeSpans(); ++k)
        AddTimeSpan(other[k]);
}

CKQTimeSpans& CKQTimeSpans::operator|=(const CKQTimeSpans& other)
{
    AddTimeSpans(other);
    return *this;
}

// Removes at most one element, and removes it whole; unlike Clear, it trims nothing.
CKQTimeSpans& CKQTimeSpans::operator-=(const CKQTimeSpan& span)
{
    const unsigned found = FindTimeSpan(span);
    if (found != NotFound)
        RemoveTimeSpan(found);
    return *this;
}

CKQTimeSpans& CKQTimeSpans::operator-=(const CKQTimeSpans& other)
{
    if (&other == this) {
        RemoveAllTimeSpans();
        return *this;
    }
    for (unsigned k = 0; k < other.GetNumTimeSpans(); ++k)
        *this -= other[k];
    return *this;
}

// Replaces the contents with the source elements that meet the window, uncut: window 2-6 over 0-4,
// 4-8 and 10-12 copies 0-4 and 4-8. Finding none still returns true; false means an insertion
// failed.
bool CKQTimeSpans::Copy(const CKQTimeSpans& source, const CKQTimeSpan& window)
{
    if (&source == this) {
        // Works from a copy, since RemoveAllel below would otherwise empty the source.
        const CKQTimeSpans copy(source);
        return Copy(copy, window);
    }
    m_spans.RemoveAll();
    const unsigned count = source.GetNumTimeSpans();
    if (count == 0)
        return true;
    const unsigned first = source.FindIndexFromTime(window.GetStart());
    if (first >= count)
        return true;
    unsigned last = source.FindIndexFromTime(window.GetStop());
    if (last > count - 1)
        last = count - 1;
    // An element that starts at or after the window's stop does not meet it,
    // the first element included.
    if (source[last].GetStart() >= window.GetStop()) {
        // Index 0 has no predecessor, and decrementing the unsigned value would wrap round.
        if (last == 0)
            return true;
        --last;
    }
    // For a window inside a gap, last has dropped below first and nothing is copied.
    for (unsigned k = first; k <= last; ++k)
        if (!InsertOwn(GetNumTimeSpans(), source[k]))
            return false;
    return true;
}

// CKQTimeRegns

CKQTimeRegns::CKQTimeRegns(const CKQTimeRegns& other)
{
    *this = other;
}

CKQTimeRegns& CKQTimeRegns::operator=(const CKQTimeRegns& other)
{
    if (&other != this)
        m_regions.Copy(other.m_regions);
    return *this;
}

void CKQTimeRegns::AddTimeRegn(const CKQTimeRegn& region)
{
    m_regions.Add(region);
}

void CKQTimeRegns::AddTimeRegnAt(unsigned index, const CKQTimeRegn& region)
{
    m_regions.SetAtGrow(static_cast<int>(index), region);
}

void CKQTimeRegns::AddTimeRegns(const CKQTimeRegns& other)
{
    const unsigned count = other.GetNumTimeRegns(); // fixed before a list is added to itself
    for (unsigned k = 0; k < count; ++k)
        AddTimeRegn(other[k]);
}

// Linear search, as the list is unsorted; a match needs equal bounding spans and equal spans
// throughout.
unsigned CKQTimeRegns::FindTimeRegn(const CKQTimeRegn& region) const
{
    for (unsigned k = 0; k < GetNumTimeRegns(); ++k)
        if (GetTimeRegnAt(k) == region)
            return k;
    return NotFound;
}

// Each lookup also sees regions just added, so a region listed twice in the other list is added
// once.
void CKQTimeRegns::Union(const CKQTimeRegns& other)
{
    if (&other == this)
        return;
    for (unsigned k = 0; k < other.GetNumTimeRegns(); ++k)
        if (FindTimeRegn(other[k]) == NotFound)
            AddTimeRegn(other[k]);
}

CKQTimeRegns& CKQTimeRegns::operator|=(const CKQTimeRegns& other)
{
    Union(other);
    return *this;
}

// Removes only the first equal region; later duplicates stay.
CKQTimeRegns& CKQTimeRegns::operator-=(const CKQTimeRegn& region)
{
    const unsigned found = FindTimeRegn(region);
    if (found != NotFound)
        RemoveTimeRegn(found);
    return *this;
}

CKQTimeRegns& CKQTimeRegns::operator-=(const CKQTimeRegns& other)
{
    // Handled apart, because the loop would shrink the list it is walking.
    if (&other == this) {
        RemoveAllTimeRegns();
        return *this;
    }
    for (unsigned k = 0; k < other.GetNumTimeRegns(); ++k)
        *this -= other[k];
    return *this;
}
