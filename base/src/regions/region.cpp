/*
 * Implements a set of numbers as a bounding span plus a sorted array of disjoint spans. The
 * methods are mostly thin forwards to RegionAlgorithms, which changes the region in place and
 * keeps the bound in step with the array. Searches turn its signed results into unsigned indices.
 */
#include "kestral/region.h"

#include "regions/region_algorithms.h"

template class CKQArray<CKQSpan, const CKQSpan&, CHeapAllocator<CKQSpan, KQRegionHeap>>;

using NumberAlgorithms = kestral::detail::RegionAlgorithms<CKQRegion, CKQSpan>;

namespace {

// The algorithms report a miss as -1, while callers of the region compare with NotFound.
unsigned ToIndex(int index)
{
    return index < 0 ? CKQRegion::NotFound : static_cast<unsigned>(index);
}

} // namespace

CKQRegion::CKQRegion(const CKQSpan& span)
{
    NumberAlgorithms::AssignSpan(*this, span);
}

CKQRegion::CKQRegion(const CKQRegion& other)
{
    NumberAlgorithms::AssignRegion(*this, other);
}

CKQRegion& CKQRegion::operator=(const CKQRegion& other)
{
    NumberAlgorithms::AssignRegion(*this, other);
    return *this;
}

CKQRegion& CKQRegion::operator=(const CKQSpan& span)
{
    NumberAlgorithms::AssignSpan(*this, span);
    return *this;
}

// Gives the first span in the range whose stop is not less than x, even if x lies before its
// start. With spans 0-2 and 5-7, x = 3 gives 1 and x = 9 gives 2, one past the end.
unsigned CKQRegion::FindIndexFromValue(double x, unsigned first, unsigned count) const
{
    if (count == 0)
        return first;
    return static_cast<unsigned>(
        NumberAlgorithms::LowerBound(*this, CKQDouble(x), static_cast<int>(first), static_cast<int>(count)));
}

unsigned CKQRegion::FindSpan(double x) const
{
    return ToIndex(NumberAlgorithms::FindValue(*this, CKQDouble(x)));
}

unsigned CKQRegion::FindSpan(const CKQSpan& span) const
{
    return ToIndex(NumberAlgorithms::FindSpan(*this, span));
}

bool CKQRegion::Overlap(const CKQRegion& other) const
{
    return NumberAlgorithms::OverlapRegion(*this, other);
}

void CKQRegion::Clear()
{
    m_bound.SetStop(m_bound.GetStart());
    m_spans.RemoveAll();
}

// Spans that merely touch are merged: 0-2 joined with 2-4 leaves the single span 0-4.
CKQRegion& CKQRegion::operator|=(const CKQSpan& span)
{
    NumberAlgorithms::UnionSpan(*this, span);
    return *this;
}

CKQRegion& CKQRegion::operator|=(const CKQRegion& other)
{
    NumberAlgorithms::UnionRegion(*this, other);
    return *this;
}

CKQRegion& CKQRegion::operator&=(const CKQSpan& span)
{
    NumberAlgorithms::IntersectSpan(*this, span);
    return *this;
}

CKQRegion& CKQRegion::operator&=(const CKQRegion& other)
{
    NumberAlgorithms::IntersectRegion(*this, other);
    return *this;
}

// Cutting out the middle of a span splits it: 0-10 less 3-5 leaves 0-3 and 5-10.
CKQRegion& CKQRegion::operator-=(const CKQSpan& span)
{
    NumberAlgorithms::SubtractSpan(*this, span);
    return *this;
}

CKQRegion& CKQRegion::operator-=(const CKQRegion& other)
{
    NumberAlgorithms::SubtractRegion(*this, other);
    return *this;
}

bool CKQRegion::operator==(const CKQRegion& other) const
{
    return NumberAlgorithms::EqualRegion(*this, other);
}

bool CKQRegion::operator==(const CKQSpan& span) const
{
    return NumberAlgorithms::EqualSpan(*this, span);
}

CKQRegion& CKQRegion::operator>>=(double offset)
{
    NumberAlgorithms::ShiftAll(*this, [offset](CKQSpan& span) { span >>= offset; });
    return *this;
}
