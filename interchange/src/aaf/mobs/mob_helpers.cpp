/*
 * Follows a mob to its source and works out tape timecodes through pulldown. TapeTimecodeAt asks
 * the tape for its timecode and then converts it with the phase that TapePulldownPhase finds in
 * the slot's segments. FindFirstMediaSource supplies a source mob together with the slot and
 * position reached in it.
 */
#include "aaf/mobs/mob_helpers.h"

#include "aaf/aaf_query.h"

namespace KA {

HRESULT TapePulldownPhase(HJ::MobIF* tape, ULONG slotID, const HJ::TimeCode& position, LONG* out)
{
    if (!tape || !out)
        return E_POINTER;
    *out = 0;
    // The interface hides the SDK object, so the AAF mob is obtained through the internal object.
    platform::ComPtr<IUnknown> internal;
    HRESULT hr = tape->GetInternalObject(internal.put());
    if (FAILED(hr))
        return hr;
    auto mob = QueryAAF<IAAFMob>(internal.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFMobSlot> slot;
    platform::ComPtr<IAAFSegment> segment;
    if (FAILED(hr = mob->LookupSlot(slotID, slot.put())) || FAILED(hr = slot->GetSegment(segment.put())))
        return hr;
    // Down the chain of segments that hold the position; the pulldown met last is the innermost.
    LONGLONG at = position.Position();
    platform::ComPtr<IAAFPulldown> innermost;
    // The depth limit ends the walk even if the segments nest without end. A null segment ends it
    // too, which happens when no component of a sequence holds the position.
    for (int depth = 0; segment && depth < kMaxSourceChainDepth; ++depth) {
        if (auto pulldown = QueryAAF<IAAFPulldown>(segment.get())) {
            innermost = pulldown;
            platform::ComPtr<IAAFSegment> input;
            if (FAILED(hr = pulldown->GetInputSegment(input.put())))
                return hr;
            segment = input;
            continue;
        }
        auto sequence = QueryAAF<IAAFSequence>(segment.get());
        if (!sequence)
            break;
        aafUInt32 count = 0;
        if (FAILED(hr = sequence->CountComponents(&count)))
            return hr;
        platform::ComPtr<IAAFSegment> inside;
        LONGLONG start = 0;
        for (aafUInt32 i = 0; i < count && !inside; ++i) {
            platform::ComPtr<IAAFComponent> component;
            aafLength_t length = 0;
            if (FAILED(hr = sequence->GetComponentAt(i, component.put())) ||
                FAILED(hr = component->GetLength(&length)))
                return hr;
            // The range includes its start and excludes its end, so a position on a boundary
            // belongs to the later component. With two components of 100 frames, position 150
            // falls in the second and becomes 50, counted from that component's start.
            if (at >= start && at < start + length) {
                inside = QueryAAF<IAAFSegment>(component.get());
                at -= start;
            }
            start += length;
        }
        segment = inside;
    }
    // No pulldown is a normal case: the phase stays 0 and the call succeeds.
    if (!innermost)
        return S_OK;
    aafPhaseFrame_t phase = 0;
    if (FAILED(hr = innermost->GetPhaseFrame(&phase)))
        return hr;
    *out = phase;
    return S_OK;
}

HRESULT TapeTimecodeAt(HJ::TapeMobIF* tape, const HJ::TimeCode& sourcePosition, ULONG slotID,
                       const HJ::TimeCode& phasePosition, LONG frameRate, LONG alternate, HJ::TimeCode* out,
                       HRESULT* answered)
{
    // The tape answers for its current position, so this must come before GetPositionTimecode. The
    // tape keeps the new position afterwards.
    HRESULT hr = tape->SetPosition(sourcePosition);
    if (FAILED(hr))
        return hr;
    *answered = tape->GetPositionTimecode(frameRate, alternate, out);
    if (FAILED(*answered))
        return *answered;
    // A caller that asks for no rate takes a timecode that has none as it comes.
    if (frameRate == 0 && out->GetFPS() == 0)
        return *answered;
    LONG phase = 0;
    if (FAILED(hr = TapePulldownPhase(tape, slotID, phasePosition, &phase)))
        return hr;
    return out->MapOffset(static_cast<int>(frameRate), phase, HJ::Rational{1, 1});
}

// The position and slot number work both ways: they are filled with the mob's own values first,
// and FindSource then replaces them with the place it reaches. A mob without media slots gives
// E_UNEXPECTED.
HRESULT FindFirstMediaSource(Mob& mob, HJ::TimeCode* position, ULONG* slotID, HJ::IFPtr<HJ::MobIF>* source)
{
    std::vector<ULONG> media;
    HRESULT hr = mob.GetMediaSlotIDs(&media);
    if (FAILED(hr))
        return hr;
    if (media.empty())
        return E_UNEXPECTED;
    *position = mob.Position();
    *slotID = media.front();
    HJ::MobIF* found = nullptr;
    hr = mob.FindSource(position, slotID, &found, nullptr);
    *source = found;
    // The smart pointer took its own reference in the assignment, so the one FindSource handed
    // over is given back.
    if (found)
        found->Release();
    return hr;
}

} // namespace KA
