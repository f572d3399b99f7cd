#include "kestral/time_region.h"

#include "regions/region_algorithms.h"

template class CKQArray<CKQTimeSpan, const CKQTimeSpan&, CHeapAllocator<CKQTimeSpan, KQTimeSpanHeap>>;

using TimeAlgorithms = kestral::detail::RegionAlgorithms<CKQTimeRegn, CKQTimeSpan>;

CKQTimeRegn::CKQTimeRegn(tagKQTIMEFORMAT format, double rate) : m_bound(format, CKQTimeSpan::Empty, rate)
{
}

CKQTimeRegn::CKQTimeRegn(tagKQTIMEFORMAT format, const CKQTimeRegn& region, double rate)
    : m_bound(format, region.m_bound, rate)
{
    TimeAlgorithms::AssignRegion(*this, region);
}

CKQTimeRegn::CKQTimeRegn(const CKQTimeRegn& other) : m_bound(other.m_bound)
{
    TimeAlgorithms::AssignRegion(*this, other);
}

CKQTimeRegn::CKQTimeRegn(const CKQTimeSpan& span) : m_bound(span)
{
    TimeAlgorithms::AssignSpan(*this, span);
}

void CKQTimeRegn::SetFormat(tagKQTIMEFORMAT format, double rate)
{
    m_bound.SetFormat(format, rate);
    TimeAlgorithms::AdoptFrom(*this, 0);
}

void CKQTimeRegn::SetTicksPerSecond(double rate)
{
    m_bound.SetTicksPerSecond(rate);
    TimeAlgorithms::AdoptFrom(*this, 0);
}

void CKQTimeRegn::Clear()
{
    m_bound.GetStop() = m_bound.GetStart();
    m_spans.RemoveAll();
}

int CKQTimeRegn::FindSpan(const CKQTime& time) const
{
    return TimeAlgorithms::FindValue(*this, time);
}

int CKQTimeRegn::FindSpan(const CKQTimeSpan& span) const
{
    return TimeAlgorithms::FindSpan(*this, span);
}

bool CKQTimeRegn::Overlap(const CKQTimeRegn& other) const
{
    return TimeAlgorithms::OverlapRegion(*this, other);
}

bool CKQTimeRegn::operator==(const CKQTimeRegn& other) const
{
    return TimeAlgorithms::EqualRegion(*this, other);
}

bool CKQTimeRegn::operator==(const CKQTimeSpan& span) const
{
    return TimeAlgorithms::EqualSpan(*this, span);
}

CKQTimeRegn& CKQTimeRegn::operator=(const CKQTimeRegn& other)
{
    TimeAlgorithms::AssignRegion(*this, other);
    return *this;
}

CKQTimeRegn& CKQTimeRegn::operator=(const CKQTimeSpan& span)
{
    TimeAlgorithms::AssignSpan(*this, span);
    return *this;
}

CKQTimeRegn& CKQTimeRegn::operator|=(const CKQTimeSpan& span)
{
    TimeAlgorithms::UnionSpan(*this, span);
    return *this;
}

CKQTimeRegn& CKQTimeRegn::operator|=(const CKQTimeRegn& other)
{
    TimeAlgorithms::UnionRegion(*this, other);
    return *this;
}

CKQTimeRegn& CKQTimeRegn::operator&=(const CKQTimeSpan& span)
{
    TimeAlgorithms::IntersectSpan(*this, span);
    return *this;
}

CKQTimeRegn& CKQTimeRegn::operator&=(const CKQTimeRegn& other)
{
    TimeAlgorithms::IntersectRegion(*this, other);
    return *this;
}

CKQTimeRegn& CKQTimeRegn::operator-=(const CKQTimeSpan& span)
{
    TimeAlgorithms::SubtractSpan(*this, span);
    return *this;
}

CKQTimeRegn& CKQTimeRegn::operator-=(const CKQTimeRegn& other)
{
    TimeAlgorithms::SubtractRegion(*this, other);
    return *this;
}

CKQTimeRegn& CKQTimeRegn::operator^=(const CKQTimeSpan& span)
{
    if (span.IsEmpty())
        return *this;
    if (IsEmpty())
        return *this = span;
    CKQTimeRegn both(*this);
    both |= span;
    CKQTimeRegn common(*this);
    common &= span;
    both -= common;
    return *this = both;
}

CKQTimeRegn& CKQTimeRegn::operator^=(const CKQTimeRegn& other)
{
    if (&other == this) {
        Clear();
        return *this;
    }
    if (IsEmpty())
        return *this = other;
    for (int k = 0; k < other.GetNumSpans(); ++k)
        *this ^= other.m_spans[k];
    return *this;
}

CKQTimeRegn CKQTimeRegn::operator|(const CKQTimeSpan& span) const
{
    if (span.IsEmpty())
        return *this;
    if (IsEmpty())
        return CKQTimeRegn(span);
    return CKQTimeRegn(*this) |= span;
}

CKQTimeRegn CKQTimeRegn::operator|(const CKQTimeRegn& other) const
{
    if (&other == this || other.IsEmpty())
        return *this;
    if (IsEmpty())
        return other;
    return CKQTimeRegn(*this) |= other;
}

CKQTimeRegn CKQTimeRegn::operator&(const CKQTimeSpan& span) const
{
    if (IsEmpty() || span.IsEmpty())
        return MakeEmpty();
    return CKQTimeRegn(*this) &= span;
}

CKQTimeRegn CKQTimeRegn::operator&(const CKQTimeRegn& other) const
{
    if (&other == this)
        return *this;
    if (IsNotEmpty() && other.IsNotEmpty())
        return CKQTimeRegn(*this) &= other;
    return MakeEmpty();
}

CKQTimeRegn CKQTimeRegn::operator-(const CKQTimeSpan& span) const
{
    if (IsEmpty() || span.IsEmpty())
        return *this;
    return CKQTimeRegn(*this) -= span;
}

CKQTimeRegn CKQTimeRegn::operator-(const CKQTimeRegn& other) const
{
    if (&other == this)
        return MakeEmpty();
    if (IsNotEmpty() && other.IsNotEmpty())
        return CKQTimeRegn(*this) -= other;
    return *this;
}

CKQTimeRegn CKQTimeRegn::operator^(const CKQTimeSpan& span) const
{
    if (span.IsEmpty())
        return *this;
    if (IsEmpty())
        return CKQTimeRegn(span);
    return CKQTimeRegn(*this) ^= span;
}

CKQTimeRegn operator-(const CKQTimeSpan& span, const CKQTimeRegn& region)
{
    CKQTimeRegn result(span);
    if (span.IsNotEmpty() && region.IsNotEmpty())
        result -= region;
    return result;
}

CKQTimeRegn& CKQTimeRegn::operator>>=(const CKQTime& offset)
{
    TimeAlgorithms::ShiftAll(*this, [&offset](CKQTimeSpan& span) { span >>= offset; });
    return *this;
}

CKQTimeRegn& CKQTimeRegn::operator<<=(const CKQTime& offset)
{
    TimeAlgorithms::ShiftAll(*this, [&offset](CKQTimeSpan& span) { span <<= offset; });
    return *this;
}

CKQTimeRegn CKQTimeRegn::GetSubRegion(const CKQTimeSpan& window) const
{
    CKQTimeRegn result = MakeEmpty();
    if (!m_bound.Overlap(window))
        return result;
    const int count = GetNumSpans();
    int i = TimeAlgorithms::LowerBound(*this, window.GetStart());
    if (i < count && m_spans[i].GetStop() <= window.GetStart())
        ++i;
    if (i >= count)
        return result;
    int j = TimeAlgorithms::LowerBound(*this, window.GetStop(), i);
    // The span found for the window's stop belongs only when it starts
    // inside the window; one lying wholly after it does not meet the window.
    if (j >= count || !(m_spans[j].GetStart() < window.GetStop()))
        --j;
    for (int k = i; k <= j; ++k)
        TimeAlgorithms::Insert(result, result.GetNumSpans(), m_spans[k]);
    if (result.IsNotEmpty()) {
        result.m_bound.GetStart() = result.m_spans[0].GetStart();
        result.m_bound.GetStop() = result.m_spans[result.GetNumSpans() - 1].GetStop();
    }
    return result;
}

namespace {

// Where one span of each region differs, within the window; an empty region
// when they agree there.
CKQTimeRegn PairDifference(const CKQTimeSpan& a, const CKQTimeSpan& b, const CKQTimeSpan& window)
{
    CKQTimeRegn x(a);
    x ^= b;
    x &= window;
    return x;
}

// The last span that starts before the window's stop: the first span that
// meets [stop, huge), or the last span when none does. A span found there that
// lies wholly after the window is not part of the window; pairing the back
// walk from it would line the two regions' spans up wrongly and can miss a
// difference altogether.
int LastRelevant(const CKQTimeRegn& region, const CKQTime& windowStop)
{
    int found = region.FindSpan(CKQTimeSpan(windowStop, CKQTime::HugePositive));
    if (found < 0)
        return region.GetNumSpans() - 1;
    if (found > 0 && region.TimeSpanAt(found).GetStart() >= windowStop)
        --found;
    return found;
}

// Walks the paired spans of a and b from (ia, ib) towards (endA, endB), one
// pair a step (+1 from the front, -1 from the back), and gives the edge of the
// first difference met: a start from the front, a stop from the back. A
// region that runs out of spans first leaves the other's next span as the
// difference. False when both run out together.
bool FindEdge(const CKQTimeRegn& a, const CKQTimeRegn& b, const CKQTimeSpan& window, int& ia, int& ib, int endA,
              int endB, int step, CKQTime& edge)
{
    auto within = [step](int index, int end) { return step > 0 ? index <= end : index >= end; };
    auto edgeOf = [step](const CKQTimeSpan& span) { return step > 0 ? span.GetStart() : span.GetStop(); };
    for (; within(ia, endA); ia += step, ib += step) {
        if (!within(ib, endB)) {
            edge = edgeOf(a.TimeSpanAt(ia));
            return true;
        }
        const CKQTimeRegn x = PairDifference(a.TimeSpanAt(ia), b.TimeSpanAt(ib), window);
        if (x.IsNotEmpty()) {
            edge = edgeOf(x.GetTimeSpan());
            return true;
        }
    }
    if (within(ib, endB)) {
        edge = edgeOf(b.TimeSpanAt(ib));
        return true;
    }
    return false;
}

} // namespace

CKQTimeSpan KQRegionGetDiffSpan(const CKQTimeRegn& a, const CKQTimeRegn& b, const CKQTimeSpan& window)
{
    if (window.IsEmpty())
        return CKQTimeSpan::Empty;

    // Both ends differ already in the bounding spans.
    CKQTimeSpan ca = a.GetTimeSpan() & window;
    CKQTimeSpan cb = b.GetTimeSpan() & window;
    if (ca.GetStart() != cb.GetStart() && ca.GetStop() != cb.GetStop())
        return ca | cb;

    int ia = a.FindSpan(window);
    int ib = b.FindSpan(window);
    if (ia < 0 && ib < 0)
        return CKQTimeSpan::Empty;
    if (ia < 0)
        return cb;
    if (ib < 0)
        return ca;

    int ga = LastRelevant(a, window.GetStop());
    int gb = LastRelevant(b, window.GetStop());
    ca = CKQTimeSpan(a.TimeSpanAt(ia).GetStart(), a.TimeSpanAt(ga).GetStop()) & window;
    cb = CKQTimeSpan(b.TimeSpanAt(ib).GetStart(), b.TimeSpanAt(gb).GetStop()) & window;
    if (ca.GetStart() != cb.GetStart() && ca.GetStop() != cb.GetStop())
        return ca | cb;

    // The first difference from the front, then the last from the back, not
    // going below the pair where the first was found.
    CKQTime start;
    CKQTime stop;
    const bool haveStart = FindEdge(a, b, window, ia, ib, ga, gb, +1, start);
    const bool haveStop = FindEdge(a, b, window, ga, gb, ia, ib, -1, stop);

    CKQTimeSpan result;
    if (!haveStart || !haveStop)
        return result;
    result.SetSpan(start, stop);
    result &= window;
    return result;
}
