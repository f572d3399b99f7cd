// The set algorithms shared by numeric regions (CKQRegion) and time regions
// (CKQTimeRegn). Both keep a bounding span and a sorted array of disjoint,
// non-touching spans; they differ only in how values compare (CKQDouble's
// tolerance or CKQTime's format rules) and in that a time region gives every
// span it stores its own format. Every comparison below is written with the
// operand order of the definitions, since for times the left operand's format
// decides.
#pragma once

namespace kestral::detail {

// Region needs: m_bound (Span), m_spans (CKQArray of Span), Adopt(Span&) const
// to give a stored span the region's format, Own(span) and Own(value) giving a
// copy in the region's format, MakeEmpty() and Clear(). Spans and times that
// come in are first taken into the region's format, so that the region's own
// rules decide what touches and what is empty.
template <class Region, class Span> struct RegionAlgorithms {
    using Value = typename Span::ValueType;

    static int Count(const Region& r) { return r.m_spans.GetSize(); }

    // The first span from `first` on (within `count` spans) whose stop is not
    // less than x; first + count when there is none.
    static int LowerBound(const Region& r, const Value& x, int first, int count)
    {
        int low = first;
        int high = first + count;
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (x > r.m_spans[mid].GetStop())
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }

    static int LowerBound(const Region& r, const Value& x, int first = 0)
    {
        return LowerBound(r, x, first, Count(r) - first);
    }

    static void AdoptFrom(Region& r, int first)
    {
        for (int k = first; k < Count(r); ++k)
            r.Adopt(r.m_spans[k]);
    }

    // The array stores a value by assignment into a new element, which for
    // time spans copies the seconds only; the new element is then given the
    // region's format.
    static void Insert(Region& r, int index, const Span& span)
    {
        if (r.m_spans.InsertAt(index, span))
            r.Adopt(r.m_spans[index]);
    }

    static void MakeSingle(Region& r, const Span& span)
    {
        r.m_bound = span;
        r.m_spans.RemoveAll();
        if (r.m_spans.Add(span))
            AdoptFrom(r, 0);
    }

    // The bounding span from the first start to the last stop, or collapsed.
    static void Rebound(Region& r)
    {
        const int count = Count(r);
        if (count == 0) {
            r.m_bound.GetStop() = r.m_bound.GetStart();
            return;
        }
        r.m_bound.GetStart() = r.m_spans[0].GetStart();
        r.m_bound.GetStop() = r.m_spans[count - 1].GetStop();
    }

    static int FindValue(const Region& r, const Value& xIn)
    {
        const Value x = r.Own(xIn);
        if (!r.m_bound.Hit(x))
            return -1;
        const int i = LowerBound(r, x);
        return i < Count(r) && r.m_spans[i].Hit(x) ? i : -1;
    }

    // The first span that overlaps t, or -1.
    static int FindSpan(const Region& r, const Span& tIn)
    {
        const Span t = r.Own(tIn);
        if (!r.m_bound.Overlap(t))
            return -1;
        const int count = Count(r);
        const int i = LowerBound(r, t.GetStart());
        if (i >= count)
            return -1;
        if (r.m_spans[i].Overlap(t))
            return i;
        if (i + 1 < count && r.m_spans[i + 1].Overlap(t))
            return i + 1;
        return -1;
    }

    static bool OverlapRegion(const Region& r, const Region& other)
    {
        if (!r.m_bound.Overlap(other.m_bound))
            return false;
        for (int k = 0; k < Count(other); ++k)
            if (FindSpan(r, other.m_spans[k]) >= 0)
                return true;
        return false;
    }

    static bool EqualRegion(const Region& r, const Region& other)
    {
        if (!(r.m_bound == other.m_bound) || Count(r) != Count(other))
            return false;
        for (int k = 0; k < Count(r); ++k)
            if (!(r.m_spans[k] == other.m_spans[k]))
                return false;
        return true;
    }

    static bool EqualSpan(const Region& r, const Span& t) { return r.m_bound == t && Count(r) <= 1; }

    static void AssignSpan(Region& r, const Span& tIn)
    {
        const Span t = r.Own(tIn);
        r.m_bound = t;
        r.m_spans.RemoveAll();
        if (t.IsNotEmpty() && r.m_spans.Add(t))
            AdoptFrom(r, 0);
    }

    static void AssignRegion(Region& r, const Region& other)
    {
        if (&r == &other)
            return;
        r.m_bound = other.m_bound;
        if (r.m_spans.Copy(other.m_spans))
            AdoptFrom(r, 0);
    }

    static void UnionSpan(Region& r, const Span& tIn)
    {
        const Span t = r.Own(tIn);
        if (t.IsEmpty())
            return;
        if (Count(r) == 0) {
            AssignSpan(r, t);
            return;
        }
        r.m_bound |= t;
        const int count = Count(r);
        const int i = LowerBound(r, t.GetStart());
        if (i == count) {
            Insert(r, count, t);
            return;
        }
        int j = LowerBound(r, t.GetStop(), i);
        if (i == j) {
            if (r.m_spans[i].GetStart() > t.GetStop())
                Insert(r, i, t);
            else
                r.m_spans[i] |= t;
            return;
        }
        r.m_spans[i] |= t;
        if (j == count || t.GetStop() < r.m_spans[j].GetStart()) {
            --j;
        } else {
            const Span last = r.m_spans[j];
            r.m_spans[i] |= last;
        }
        r.m_spans.RemoveAt(i + 1, j - i);
    }

    static void UnionRegion(Region& r, const Region& other)
    {
        if (&r == &other || Count(other) == 0)
            return;
        if (Count(r) == 0) {
            AssignRegion(r, other);
            return;
        }
        for (int k = 0; k < Count(other); ++k)
            UnionSpan(r, other.m_spans[k]);
    }

    static void IntersectSpan(Region& r, const Span& tIn)
    {
        const Span t = r.Own(tIn);
        if (Count(r) == 0 || t.IsEmpty() || t.GetStop() <= r.m_bound.GetStart() ||
            t.GetStart() >= r.m_bound.GetStop()) {
            r.Clear();
            return;
        }
        const int count = Count(r);
        int i = LowerBound(r, t.GetStart());
        if (i == count) {
            r.Clear();
            return;
        }
        int j = LowerBound(r, t.GetStop(), i);
        if (i == j) {
            const Span common = t & r.m_spans[i];
            r.m_bound = common;
            r.m_spans.RemoveAll();
            if (common.IsNotEmpty() && r.m_spans.Add(common))
                AdoptFrom(r, 0);
            return;
        }
        r.m_spans[i] &= t;
        if (r.m_spans[i].IsEmpty())
            ++i;
        if (j < count) {
            r.m_spans[j] &= t;
            if (r.m_spans[j].IsEmpty())
                --j;
        } else {
            --j;
        }
        if (j < i) {
            r.Clear();
            return;
        }
        if (i == j) {
            const Span single = r.m_spans[i];
            MakeSingle(r, single);
            return;
        }
        r.m_spans.RemoveAt(j + 1, count - j - 1);
        r.m_spans.RemoveAt(0, i);
        Rebound(r);
    }

    static void IntersectRegion(Region& r, const Region& other)
    {
        if (&r == &other)
            return;
        if (Count(r) == 0 || Count(other) == 0 || !r.m_bound.Overlap(other.m_bound)) {
            r.Clear();
            return;
        }
        Region result = r.MakeEmpty();
        for (int k = 0; k < Count(r); ++k) {
            const Span& s = r.m_spans[k];
            // The spans of the other region that meet s lie together from the
            // first one found; the first empty intersection ends them.
            for (int o = FindSpan(other, s); o >= 0 && o < Count(other); ++o) {
                const Span common = s & other.m_spans[o];
                if (common.IsEmpty())
                    break;
                UnionSpan(result, common);
            }
        }
        AssignRegion(r, result);
    }

    static void SubtractSpan(Region& r, const Span& tIn)
    {
        const Span t = r.Own(tIn);
        if (Count(r) == 0 || t.IsEmpty())
            return;
        if (t.GetStart() <= r.m_bound.GetStart() && t.GetStop() >= r.m_bound.GetStop()) {
            r.Clear();
            return;
        }
        const int count = Count(r);
        int i = LowerBound(r, t.GetStart());
        if (i == count)
            return;
        int j = LowerBound(r, t.GetStop(), i);
        if (i == j) {
            Span& s = r.m_spans[i];
            const Span common = s & t;
            if (common.IsNotEmpty()) {
                const bool left = s.GetStart() < common.GetStart();
                const bool right = common.GetStop() < s.GetStop();
                if (left && right) {
                    Span tail = s;
                    tail.GetStart() = common.GetStop();
                    s.GetStop() = common.GetStart();
                    Insert(r, i + 1, tail);
                } else if (left) {
                    s.GetStop() = common.GetStart();
                } else if (right) {
                    s.GetStart() = common.GetStop();
                } else {
                    r.m_spans.RemoveAt(i, 1);
                }
            }
        } else {
            if (t.GetStart() > r.m_spans[i].GetStart()) {
                if (t.GetStart() < r.m_spans[i].GetStop())
                    r.m_spans[i].GetStop() = t.GetStart();
                ++i;
            }
            if (j < count && t.GetStop() < r.m_spans[j].GetStop()) {
                if (t.GetStop() > r.m_spans[j].GetStart())
                    r.m_spans[j].GetStart() = t.GetStop();
                --j;
            }
            const int last = j < count ? j : count - 1;
            if (last >= i)
                r.m_spans.RemoveAt(i, last - i + 1);
        }
        Rebound(r);
    }

    static void SubtractRegion(Region& r, const Region& other)
    {
        if (&r == &other) {
            r.Clear();
            return;
        }
        for (int k = 0; k < Count(other) && Count(r) > 0; ++k)
            SubtractSpan(r, other.m_spans[k]);
    }

    template <class Shift> static void ShiftAll(Region& r, const Shift& shift)
    {
        shift(r.m_bound);
        for (int k = 0; k < Count(r); ++k)
            shift(r.m_spans[k]);
    }
};

} // namespace kestral::detail
