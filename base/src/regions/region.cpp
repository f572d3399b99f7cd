#include "kestral/region.h"

#include "regions/region_algorithms.h"

template class CKQArray<CKQSpan, const CKQSpan&, CHeapAllocator<CKQSpan, KQRegionHeap>>;

using Algorithms = kestral::detail::RegionAlgorithms<CKQRegion, CKQSpan>;

namespace {

unsigned ToIndex(int index)
{
    return index < 0 ? CKQRegion::NotFound : static_cast<unsigned>(index);
}

} // namespace

CKQRegion::CKQRegion(const CKQSpan& span)
{
    Algorithms::AssignSpan(*this, span);
}

CKQRegion::CKQRegion(const CKQRegion& other)
{
    Algorithms::AssignRegion(*this, other);
}

CKQRegion& CKQRegion::operator=(const CKQRegion& other)
{
    Algorithms::AssignRegion(*this, other);
    return *this;
}

CKQRegion& CKQRegion::operator=(const CKQSpan& span)
{
    Algorithms::AssignSpan(*this, span);
    return *this;
}

unsigned CKQRegion::FindIndexFromValue(double x, unsigned first, unsigned count) const
{
    if (count == 0)
        return first;
    return static_cast<unsigned>(
        Algorithms::LowerBound(*this, CKQDouble(x), static_cast<int>(first), static_cast<int>(count)));
}

unsigned CKQRegion::FindSpan(double x) const
{
    return ToIndex(Algorithms::FindValue(*this, CKQDouble(x)));
}

unsigned CKQRegion::FindSpan(const CKQSpan& span) const
{
    return ToIndex(Algorithms::FindSpan(*this, span));
}

bool CKQRegion::Overlap(const CKQRegion& other) const
{
    return Algorithms::OverlapRegion(*this, other);
}

void CKQRegion::Clear()
{
    m_bound.SetStop(m_bound.GetStart());
    m_spans.RemoveAll();
}

CKQRegion& CKQRegion::operator|=(const CKQSpan& span)
{
    Algorithms::UnionSpan(*this, span);
    return *this;
}

CKQRegion& CKQRegion::operator|=(const CKQRegion& other)
{
    Algorithms::UnionRegion(*this, other);
    return *this;
}

CKQRegion& CKQRegion::operator&=(const CKQSpan& span)
{
    Algorithms::IntersectSpan(*this, span);
    return *this;
}

CKQRegion& CKQRegion::operator&=(const CKQRegion& other)
{
    Algorithms::IntersectRegion(*this, other);
    return *this;
}

CKQRegion& CKQRegion::operator-=(const CKQSpan& span)
{
    Algorithms::SubtractSpan(*this, span);
    return *this;
}

CKQRegion& CKQRegion::operator-=(const CKQRegion& other)
{
    Algorithms::SubtractRegion(*this, other);
    return *this;
}

bool CKQRegion::operator==(const CKQRegion& other) const
{
    return Algorithms::EqualRegion(*this, other);
}

bool CKQRegion::operator==(const CKQSpan& span) const
{
    return Algorithms::EqualSpan(*this, span);
}

CKQRegion& CKQRegion::operator>>=(double offset)
{
    Algorithms::ShiftAll(*this, [offset](CKQSpan& span) { span >>= offset; });
    return *this;
}
