// What every walk down a source chain keeps: the mobs it has met, so that a
// chain that goes round or too deep is refused instead of followed for ever.
#pragma once

#include "tessel/interfaces.h"

#include "interface_query.h"

#include <array>
#include <cstring>
#include <set>

namespace HJ {

// The mob's identifier as a set key; walks that meet one twice are going round.
inline std::array<BYTE, 32> SourceWalkKey(MobIF* mob)
{
    std::array<BYTE, 32> key{};
    MobID id;
    if (mob && SUCCEEDED(mob->GetMobID(&id))) {
        const tagHJUMID umid = id;
        std::memcpy(key.data(), &umid, sizeof umid);
    }
    return key;
}

// Remembers the mobs a walk has met and refuses the walk once it goes round or too deep.
class SourceWalkGuard {
public:
    explicit SourceWalkGuard(std::size_t depth) : m_depth(depth) {}
    bool Enter(MobIF* mob) { return m_seen.size() < m_depth && m_seen.insert(SourceWalkKey(mob)).second; }

private:
    std::size_t m_depth;
    std::set<std::array<BYTE, 32>> m_seen;
};

// Follows the sources of `current` from `position` on `*slotID` until `stop`
// holds for a mob, and leaves `current` at that mob, or at the last one reached
// where the chain ends. Answers `cycle` when the walk goes round or deeper than
// `depth`; a failure to find the next source ends the walk there (S_OK) when
// `failureEnds`, else it is answered; otherwise the success code of the last
// source found.
template <typename Stop>
HRESULT WalkSources(IFPtr<MobIF>& current, TimeCode* position, ULONG* slotID, std::size_t depth, HRESULT cycle,
                    bool failureEnds, Stop stop)
{
    SourceWalkGuard guard(depth);
    HRESULT found = S_OK;
    for (;;) {
        if (!guard.Enter(current.get()))
            return cycle;
        LONG kind = 0;
        current->GetMobKind(&kind);
        if (stop(current.get(), kind))
            return found;
        MobIF* next = nullptr;
        found = current->FindSource(position, slotID, &next, nullptr);
        auto held = Adopt(next);
        if (FAILED(found))
            return failureEnds ? S_OK : found;
        if (found != S_OK || !held)
            return found;
        current = held;
    }
}

// The source timecodes of a stretch found by a walk: `position` and `length`
// on the mob it reached, placed after that mob's own start at `fps`.
inline HRESULT SourceTimecodesOf(MobIF* reached, int fps, TimeCode position, TimeCode length, TimeCode* start,
                                 TimeCode* end)
{
    TimeCode zero;
    zero.SetFPS(fps);
    TimeCode begin;
    HRESULT hr = S_OK;
    if (FAILED(hr = reached->SetPosition(zero)) || FAILED(hr = reached->GetPositionTimecode(fps, 1, &begin)))
        return hr;
    if (FAILED(hr = position.MapOffset(begin.GetFPS(), 0, Rational{1, 1})) ||
        FAILED(hr = length.MapOffset(begin.GetFPS(), 0, Rational{1, 1})))
        return hr;
    *start = begin + position;
    *end = *start + length;
    return S_OK;
}

// The range a walk found, [offset, offset + length), at `fps`.
inline HRESULT SourceRangeOf(int fps, TimeCode offset, TimeCode length, TimeCode* in, TimeCode* out)
{
    HRESULT hr = S_OK;
    if (FAILED(hr = offset.MapOffset(fps, 0, Rational{1, 1})) || FAILED(hr = length.MapOffset(fps, 0, Rational{1, 1})))
        return hr;
    *in = offset;
    *out = offset + length;
    return S_OK;
}

} // namespace HJ
