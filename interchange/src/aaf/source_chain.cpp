// Following a source clip down its chain: one step to the referenced mob and
// the clip there, and the walks to the master mob, the physical source, the
// source timecodes and the offset range.
#include "tessel/aaf/mob.h"
#include "tessel/aaf/segments.h"

#include "aaf/aaf_query.h"
#include "aaf/wrapping.h"
#include "source_walk.h"

#include <set>
#include <vector>

namespace KA {

namespace {

// The mob property whose value the component lookup takes as its tolerance.
constexpr const aafUID_t& kChainTolerance = kSegmentToleranceProperty;
// Application codes that mark a composition as a nested sequence.
constexpr LONG kNestedSequenceUsages[] = {4, 5};

// Owns one reference to each component that GetComponentChainAt puts in the list and drops them on
// whichever return FollowReference takes. Copying is disabled because two copies would release the
// same references twice.
struct HeldChain {
    std::vector<HJ::ComponentIF*> items;
    HeldChain() = default;
    HeldChain(const HeldChain&) = delete;
    HeldChain& operator=(const HeldChain&) = delete;
    ~HeldChain()
    {
        for (auto* item : items)
            item->Release();
    }
};

} // namespace

// Takes one step: resolves the referenced mob, moves position to the clip's start in it, looks up
// the component there and returns that as the next clip. Offset and length are optional. On
// success the caller owns a reference to both mob and next. On failure position, offset and length
// may already have changed, so they should not be reused.
HRESULT SourceClip::FollowReference(HJ::TimeCode* position, HJ::TimeCode* offset, HJ::TimeCode* length,
                                    HJ::MobIF** mob, HJ::SourceClipIF** next)
{
    if (!position || !mob || !next)
        return E_POINTER;
    HJ::MobIF* rawMob = nullptr;
    HRESULT hr = ResolveRef(&rawMob);
    if (FAILED(hr))
        return hr;
    HJ::IFPtr<HJ::MobIF> reached(rawMob);
    // The smart pointer holds its own reference, so the one received from ResolveRef is given back
    // here.
    static_cast<HJ::UnknownIF*>(rawMob)->Release();
    HJ::SourcePosition source;
    if (FAILED(hr = GetSourcePosition(&source)))
        return hr;
    HJ::IFPtr<HJ::TimelineSlotIF> timeline;
    HJ::TimeCode slotRate;
    if (FAILED(hr = TimelineSlotOf(reached.get(), source.slotID, timeline, &slotRate)))
        return hr;
    // A walk that has not started counts from the start of the referenced slot.
    if (position->GetFPS() == 0) {
        *position = ZeroTimecode(slotRate.GetFPS());
        if (offset)
            *offset = *position;
        // Length comes only from the clip that starts the walk. Later steps find a rate in
        // position, skip this block and carry the same length on.
        if (length && FAILED(hr = GetLengthTimecode(slotRate.GetFPS(), length)))
            return hr;
    }
    LONG kind = 0;
    LONG usage = 0;
    if (FAILED(hr = reached->GetMobKind(&kind)) || FAILED(hr = reached->GetMobUsage(&usage)))
        return hr;
    // Position must count in the rate of source.start before the two are added. The rate it came
    // with is kept so that the end of the step can map it back.
    const int startingFps = position->GetFPS();
    if (FAILED(hr = position->MapOffset(source.start.GetFPS(), 0, HJ::Rational{1, 1})))
        return hr;
    HJ::TimeCode lookupStart = source.start;
    const bool nested = kind == 4 && (usage == kNestedSequenceUsages[0] || usage == kNestedSequenceUsages[1]);
    if (nested) {
        HJ::TimeCode delta = ZeroTimecode(source.start.GetFPS());
        // Without a length from the caller the search is bounded by the last frame of a day, which
        // is 23:59:59:24 in a slot of 25 frames a second.
        HJ::TimeCode dayEnd = slotRate;
        dayEnd.SetTime(23, 59, 59, slotRate.GetFPS() - 1);
        hr = timeline->LocateSourceClip(source.start, &lookupStart, &delta, length ? length : &dayEnd);
        if (FAILED(hr))
            return hr;
        // A success code other than S_OK means that no usable clip was located, and the step can't
        // go on without one.
        if (hr != S_OK)
            return E_FAIL;
        *position = *position + delta;
        if (offset && lookupStart > source.start) {
            // The search may land later than the requested start. The skipped part moves from
            // length to offset, so the end stays put: offset 0 and length 100 with 10 frames
            // skipped become 10 and 90.
            const HJ::TimeCode skipped = lookupStart - source.start;
            *offset += skipped;
            if (length)
                *length -= skipped;
        }
    } else {
        *position = *position + source.start;
    }
    // Stays 0 when the mob is not one of this library's own Object types, since the property can
    // only be read through that class.
    std::uint64_t tolerance = 0;
    auto* reachedObject = dynamic_cast<Object*>(reached.get());
    if (reachedObject && FAILED(hr = reachedObject->GetUInt64Property(kChainTolerance, &tolerance)))
        return hr;
    HeldChain chain;
    if (FAILED(hr = timeline->GetComponentChainAt(lookupStart, static_cast<LONGLONG>(tolerance), &chain.items,
                                                  nullptr)))
        return hr;
    if (chain.items.empty())
        return E_FAIL;
    // The innermost pulldown sets the phase of the way back.
    LONG phase = 0;
    // The chain runs from outermost to innermost, so the search goes backwards and stops at the
    // first pulldown it meets. Without one the phase stays 0.
    for (auto it = chain.items.rbegin(); it != chain.items.rend(); ++it) {
        if (auto pulldown = AskFor<HJ::PulldownIF>(*it, HJ::IID_PulldownIF)) {
            if (FAILED(hr = pulldown->GetPhaseFrame(&phase)))
                return hr;
            break;
        }
    }
    // The values return to the rate they came in with, so the next step and the caller see one
    // rate throughout the walk.
    if (FAILED(hr = position->MapOffset(startingFps, phase, HJ::Rational{1, 1})) ||
        (length && FAILED(hr = length->MapOffset(startingFps, phase, HJ::Rational{1, 1}))) ||
        (offset && FAILED(hr = offset->MapOffset(startingFps, phase, HJ::Rational{1, 1}))))
        return hr;
    // The innermost component must be a source clip. Anything else, such as filler, fails here,
    // and WalkTo then takes the chain as ended.
    if (FAILED(hr = chain.items.back()->QueryInterface(HJ::IID_SourceClipIF, reinterpret_cast<void**>(next))))
        return hr;
    // The reference for the caller is added only after the last call that can fail, so no error
    // path has to take it back.
    static_cast<HJ::UnknownIF*>(reached.get())->AddRef();
    *mob = reached.get();
    return S_OK;
}

// Repeats FollowReference until a mob of either stop kind is reached; a caller with one kind
// passes it twice. Reached is set only with S_OK. When a step fails, the result is S_FALSE if the
// caller asked for deepest and at least one mob was reached, otherwise E_FAIL.
HRESULT SourceClip::WalkTo(LONG stopKind, LONG otherStopKind, HJ::TimeCode* position, HJ::TimeCode* offset,
                           HJ::TimeCode* length, HJ::IFPtr<HJ::MobIF>& reached, HJ::IFPtr<HJ::MobIF>* deepest)
{
    HJ::IFPtr<HJ::SourceClipIF> clip(static_cast<HJ::SourceClipIF*>(this));
    std::set<HJ::MobID> seen;
    for (int depth = 0;; ++depth) {
        // A damaged file may point back up its own chain.
        if (depth >= kMaxSourceChainDepth)
            return kCyclicSourceChain;
        HJ::MobIF* rawMob = nullptr;
        HJ::SourceClipIF* rawNext = nullptr;
        HRESULT hr = clip->FollowReference(position, offset, length, &rawMob, &rawNext);
        if (FAILED(hr))
            return (deepest && *deepest) ? S_FALSE : E_FAIL;
        HJ::IFPtr<HJ::MobIF> mob(rawMob);
        static_cast<HJ::UnknownIF*>(rawMob)->Release();
        HJ::IFPtr<HJ::SourceClipIF> next(rawNext);
        static_cast<HJ::UnknownIF*>(rawNext)->Release();
        // Updated before the checks below, so it names the last mob reached even if the walk then
        // stops with an error.
        if (deepest)
            *deepest = mob;
        HJ::MobID id;
        if (FAILED(hr = mob->GetMobID(&id)))
            return hr;
        // The insert reports false for a mob ID already met on this walk. The starting clip's own
        // mob is not in the set, so a loop through it is noticed when a mob is reached for the
        // second time.
        if (!seen.insert(id).second)
            return kCyclicSourceChain;
        LONG kind = 0;
        if (FAILED(hr = mob->GetMobKind(&kind)))
            return hr;
        if (kind == stopKind || kind == otherStopKind) {
            reached = mob;
            return S_OK;
        }
        clip = next;
    }
}

HRESULT SourceClip::GetMasterMob(HJ::MasterMobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HJ::TimeCode position;
    HJ::IFPtr<HJ::MobIF> master;
    HRESULT hr = WalkTo(3, 3, &position, nullptr, nullptr, master, nullptr);
    // A non-failing code other than S_OK still means that no master mob was reached, so it is
    // turned into E_FAIL and never looks like success with a null out.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    return master->QueryInterface(HJ::IID_MasterMobIF, reinterpret_cast<void**>(out));
}

HRESULT SourceClip::GetPhysicalSourceMob(HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HJ::TimeCode position;
    HJ::IFPtr<HJ::MobIF> tape;
    HJ::IFPtr<HJ::MobIF> deepest;
    const HRESULT hr = WalkTo(1, 1, &position, nullptr, nullptr, tape, &deepest);
    // Without a tape the chain's deepest mob is the physical source.
    if (hr == S_OK)
        return tape->QueryInterface(HJ::IID_MobIF, reinterpret_cast<void**>(out));
    // Only S_FALSE, a chain that simply ended, falls back to the deepest mob. A cyclic chain also
    // leaves deepest set, but its code is returned as it is.
    if (hr == S_FALSE && deepest)
        return deepest->QueryInterface(HJ::IID_MobIF, reinterpret_cast<void**>(out));
    return hr;
}

HRESULT SourceClip::GetSourceTimecodes(int fps, HJ::TimeCode* start, HJ::TimeCode* end)
{
    if (!start || !end)
        return E_POINTER;
    HJ::TimeCode position;
    HJ::TimeCode length;
    HJ::IFPtr<HJ::MobIF> reached;
    // Stops at whichever of the two kinds comes first. Position adds up the starts along the way,
    // while length is the first clip's, less what nested sequences skipped.
    HRESULT hr = WalkTo(3, 1, &position, nullptr, &length, reached, nullptr);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    return HJ::SourceTimecodesOf(reached.get(), fps, position, length, start, end);
}

HRESULT SourceClip::GetSourceRange(int fps, HJ::TimeCode* in, HJ::TimeCode* out)
{
    if (!in || !out)
        return E_POINTER;
    // The range doesn't use position, but FollowReference requires it and reads from its rate
    // whether the walk has started.
    HJ::TimeCode position;
    HJ::TimeCode offset;
    HJ::TimeCode length;
    HJ::IFPtr<HJ::MobIF> reached;
    HRESULT hr = WalkTo(3, 1, &position, &offset, &length, reached, nullptr);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    return HJ::SourceRangeOf(fps, offset, length, in, out);
}

} // namespace KA
