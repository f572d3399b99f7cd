/*
 * Follows material from a slot of this mob back to the mobs it came from. FindSource takes one
 * step: it reads a position and a slot ID, finds the source clip there, and overwrites both with
 * the place in the source mob. The other lookups repeat such steps, through WalkChain or in a loop
 * of their own, until they meet the mob they want. S_FALSE from a step means that the chain ends
 * there, which each caller turns into its own result. Raw pointers received from calls are put
 * into a holder that takes its own reference, and the received one is then released.
 */
#include "tessel/aaf/mob.h"

#include "aaf/mobs/mob_helpers.h"
#include "mob_timecodes.h"
#include "source_walk.h"

#include <set>

namespace KA {

namespace {

// These are the values GetMobKind reports, so they must agree with its overrides; TapeMob, for
// one, answers 1.
constexpr LONG kTapeKind = 1;
constexpr LONG kFileKind = 2;
constexpr LONG kMasterKind = 3;
constexpr LONG kCompositionKind = 4;

// Remembers the mobs a walk has met and refuses the walk once it goes round or too deep.
class WalkGuard : public HJ::SourceWalkGuard {
public:
    WalkGuard() : HJ::SourceWalkGuard(kMaxSourceChainDepth) {}
};

// Releases a reference the caller owns and clears the caller's own variable, so that it cannot be
// used or released again. Null is accepted, which lets error paths call it whether or not a
// pointer was received.
template <typename I> void DropReference(I*& raw)
{
    if (raw)
        static_cast<HJ::UnknownIF*>(raw)->Release();
    raw = nullptr;
}

} // namespace

// On S_OK, position and slotID describe the place in the source mob, ready to be passed to that
// mob's FindSource. slotID changes only then, but position may be given a rate or be mapped
// earlier. A failure after the reference was resolved can leave a mob in outSource, so callers
// release it on failure as well.
HRESULT Mob::FindSource(HJ::TimeCode* position, ULONG* slotID, HJ::MobIF** outSource, HJ::TimeCode* outOffset)
{
    if (!position || !slotID || !outSource)
        return E_POINTER;
    *outSource = nullptr;
    HJ::SlotIF* rawSlot = nullptr;
    HRESULT hr = LookupSlotByID(*slotID, &rawSlot);
    if (FAILED(hr))
        return hr;
    HJ::IFPtr<HJ::SlotIF> slot(rawSlot);
    // The holder has its own reference, so this gives back the one received from the lookup.
    rawSlot->Release();
    auto timeline = AskFor<HJ::TimelineSlotIF>(slot, HJ::IID_TimelineSlotIF);
    if (!timeline)
        return E_NOINTERFACE;
    // A position without a rate takes the slot's edit rate, because its fps is the common rate for
    // the sums at the end.
    if (position->GetFPS() == 0 && FAILED(hr = timeline->GetEditRateTimecode(position)))
        return hr;

    LONG kind = 0, usage = 0;
    GetMobKind(&kind);
    GetMobUsage(&usage);
    // Group compositions (usages 4 and 5) have their slot map the position first.
    if (kind == kCompositionKind && (usage == 4 || usage == 5)) {
        // The original is copied because the mapped position is written back into the same
        // variable.
        const HJ::TimeCode original = *position;
        if ((hr = timeline->MapCompositionPosition(original, position, 0, 0)) != S_OK)
            return hr;
    }

    // Stays 0 unless the property supplies a value, so the lookup then runs without tolerance. The
    // result is not checked because a missing property is no error.
    std::uint64_t tolerance = 0;
    GetUInt64Property(kSegmentToleranceProperty, &tolerance);

    std::vector<HJ::ComponentIF*> chain;
    HJ::TimeCode componentStart;
    hr = timeline->GetComponentChainAt(*position, static_cast<LONGLONG>(tolerance), &chain, &componentStart);
    std::vector<HJ::IFPtr<HJ::ComponentIF>> held;
    // The components are taken over before hr is tested, so those delivered along with a failure
    // are released too.
    for (HJ::ComponentIF* component : chain) {
        held.emplace_back(component);
        component->Release();
    }
    if (FAILED(hr))
        return hr;
    if (held.empty())
        return S_FALSE;
    // Inside a sequence the component starts where the walk found it; a lone segment starts at 0.
    HJ::TimeCode inner = *position;
    {
        HJ::SegmentIF* segment = nullptr;
        if (SUCCEEDED(slot->GetSegment(&segment)) && segment) {
            HJ::IFPtr<HJ::SegmentIF> top(segment);
            segment->Release();
            // With a component starting at 100 inside a sequence, position 130 becomes 30 within
            // the component. In a lone segment it stays 130.
            if (AskFor<HJ::SequenceIF>(top, HJ::IID_SequenceIF))
                inner = *position - componentStart;
        }
    }
    HJ::IFPtr<HJ::PulldownIF> pulldown;
    // The chain is searched from its last entry, where the source clip is expected, so the
    // pulldown closest to the clip is used.
    for (auto it = held.rbegin(); it != held.rend() && !pulldown; ++it)
        pulldown = AskFor<HJ::PulldownIF>(it->get(), HJ::IID_PulldownIF);
    // Only a source clip refers to another mob. If the chain ends in anything else, the material
    // has no source here.
    auto clip = AskFor<HJ::SourceClipIF>(held.back().get(), HJ::IID_SourceClipIF);
    if (!clip)
        return S_FALSE;

    hr = clip->ResolveRef(outSource);
    // A reference to a mob that cannot be found ends the chain with S_FALSE and is not treated as
    // an error.
    if (hr == kMobNotFound || (SUCCEEDED(hr) && !*outSource))
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    HJ::SourcePosition reference;
    if (FAILED(hr = clip->GetSourcePosition(&reference)))
        return hr;
    HJ::TimeCode length;
    if (FAILED(hr = clip->GetLengthTimecode(inner.GetFPS(), &length)))
        return hr;
    LONG phase = 0;
    if (pulldown && FAILED(hr = pulldown->GetPhaseFrame(&phase)))
        return hr;
    LONG numerator = 0, denominator = 1;
    if (FAILED(hr = (*outSource)->GetEditRate(&numerator, &denominator)))
        return hr;
    if (denominator <= 0)
        return E_UNEXPECTED;
    // The three values are brought to the fps of the position before they are added or subtracted.
    // The start is mapped with the edit rate of the source mob, and the other two with 1/1.
    const int fps = position->GetFPS();
    HJ::TimeCode start = reference.start;
    if (FAILED(hr = inner.MapOffset(fps, phase, HJ::Rational{1, 1})) ||
        FAILED(hr = length.MapOffset(fps, phase, HJ::Rational{1, 1})) ||
        FAILED(hr = start.MapOffset(fps, phase, HJ::Rational{numerator, denominator})))
        return hr;
    // The offset is measured from the end of the clip, so it is negative inside it. With inner 30,
    // length 100 and start 500, the offset is -70 and the new position is 530.
    if (outOffset)
        *outOffset = inner - length;
    *position = start + inner;
    *slotID = reference.slotID;
    return S_OK;
}

// Walks from this mob until stop accepts one, and leaves in slotID the slot reached on it. The mob
// is handed out only on success. As a template defined in a source file, it can be used only from
// here.
template <typename Stop> HRESULT Mob::WalkChain(ULONG* slotID, Stop stop, HJ::MobIF** out)
{
    HJ::IFPtr<HJ::MobIF> current(static_cast<HJ::MobIF*>(this));
    HJ::TimeCode position;
    const HRESULT hr =
        HJ::WalkSources(current, &position, slotID, kMaxSourceChainDepth, kCyclicSourceChain, false, stop);
    if (FAILED(hr))
        return hr;
    HandOut(current, out);
    return hr;
}

// slotID is this method's own copy, which the walk changes, so the caller sees the slot reached
// only through outSlotID, and that may be null.
HRESULT Mob::FindTapeMob(ULONG slotID, HJ::MobIF** out, ULONG* outSlotID)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const HRESULT hr = WalkChain(
        &slotID, [](HJ::MobIF*, LONG kind) { return kind == kTapeKind; }, out);
    if (SUCCEEDED(hr) && outSlotID)
        *outSlotID = slotID;
    return hr;
}

HRESULT Mob::FindSourceMob(ULONG slotID, HJ::MasterMobIF** out, ULONG* outSlotID)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HJ::MobIF* reached = nullptr;
    HRESULT hr = WalkChain(
        &slotID, [](HJ::MobIF*, LONG kind) { return kind == kMasterKind; }, &reached);
    if (FAILED(hr))
        return hr;
    HJ::IFPtr<HJ::MobIF> held(reached);
    DropReference(reached);
    // The walk delivers the general mob interface, so the master interface is requested
    // separately. The holder keeps the mob alive until the query has added the caller's reference.
    if (FAILED(hr = held->QueryInterface(HJ::IID_MasterMobIF, reinterpret_cast<void**>(out))))
        return hr;
    if (outSlotID)
        *outSlotID = slotID;
    return S_OK;
}

// Accepts what FindTapeMob found unless it also answers as a file mob. A file mob must then be a
// file source mob, and must not be the mirror of this mob; otherwise out is cleared and the result
// is E_FAIL.
HRESULT Mob::FindOriginalSourceMob(ULONG slotID, HJ::MobIF** out, ULONG* outSlotID)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = FindTapeMob(slotID, out, outSlotID);
    if (FAILED(hr))
        return hr;
    HJ::IFPtr<HJ::MobIF> reached(*out);
    if (!AskFor<HJ::FileMobIF>(reached, HJ::IID_FileMobIF))
        return hr;
    if (!AskFor<HJ::FileSourceMobIF>(reached, HJ::IID_FileSourceMobIF)) {
        DropReference(*out);
        return E_FAIL;
    }
    HJ::MobID mine(HJ::MobID::kDefaultDataType), theirs(HJ::MobID::kDefaultDataType);
    if (FAILED(hr = GetMobID(&mine)))
        return hr;
    if (FAILED(hr = reached->GetMobID(&theirs)))
        return hr;
    tagHJUMID umid = theirs;
    // A file source mob made as this mob's mirror carries 0xA1 as its first instance byte.
    if (umid.instanceHigh == 0xA1) {
        // Only the marking byte of a local copy is cleared before the comparison, so a mob whose
        // ID differs from this one anywhere else is kept.
        umid.instanceHigh = 0;
        if (HJ::MobID(umid) == mine) {
            DropReference(*out);
            return E_FAIL;
        }
    }
    return hr;
}

// Returns the first name that is not empty, starting with this mob's own and moving towards the
// source.
HRESULT Mob::GetSourceName(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    std::vector<ULONG> media;
    HRESULT hr = GetMediaSlotIDs(&media);
    // A mob without picture or sound slots gives success and leaves out as the caller had it.
    if (FAILED(hr) || media.empty())
        return hr;
    HJ::IFPtr<HJ::MobIF> current(static_cast<HJ::MobIF*>(this));
    // The front entry is a picture slot if there is one, preferably that with physical number 1.
    ULONG slotID = media.front();
    HJ::TimeCode position;
    WalkGuard guard;
    for (;;) {
        if (!guard.Enter(current))
            return kCyclicSourceChain;
        if (FAILED(hr = current->GetName(out)))
            return hr;
        if (!out->empty())
            return hr;
        HJ::MobIF* next = nullptr;
        hr = current->FindSource(&position, &slotID, &next, nullptr);
        // A chain that ends without a name is reported as E_UNEXPECTED, so that S_FALSE does not
        // pass for success.
        if (hr != S_OK) {
            DropReference(next);
            return FAILED(hr) ? hr : E_UNEXPECTED;
        }
        current = next;
        next->Release();
    }
}

HRESULT Mob::GetSourceComments(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    std::vector<ULONG> media;
    HRESULT hr = GetMediaSlotIDs(&media);
    if (FAILED(hr) || media.empty())
        return hr;
    ULONG slotID = media.front();
    HJ::MobIF* reached = nullptr;
    hr = WalkChain(
        &slotID,
        [](HJ::MobIF* mob, LONG kind) {
            // Usage starts at 0, which does not satisfy the test below, so a mob that cannot
            // report its usage stops the walk only by being a master mob.
            LONG usage = 0;
            mob->GetMobUsage(&usage);
            return kind == kMasterKind || usage == 2;
        },
        &reached);
    if (FAILED(hr))
        return hr;
    HJ::IFPtr<HJ::MobIF> held(reached);
    DropReference(reached);
    return held->GetComments(out);
}

// The walk yields a slot ID on the tape, not the slot itself, so the tape's slots are listed and
// compared with that ID.
HRESULT Mob::GetTapeSlotPhysicalNumber(HJ::SlotIF* slot, ULONG* out)
{
    if (!slot || !out)
        return E_POINTER;
    ULONG id = 0xFFFFFF;
    HRESULT hr = slot->GetSlotID(&id);
    if (FAILED(hr))
        return hr;
    HJ::MobIF* rawTape = nullptr;
    ULONG reachedSlot = 0;
    if (FAILED(hr = FindTapeMob(id, &rawTape, &reachedSlot)))
        return hr;
    HJ::IFPtr<HJ::MobIF> tape(rawTape);
    DropReference(rawTape);
    HJ::EnumSlotsIF* rawSlots = nullptr;
    if (FAILED(hr = tape->GetSlots(&rawSlots)))
        return hr;
    HJ::IFPtr<HJ::EnumSlotsIF> slots(rawSlots);
    DropReference(rawSlots);
    for (;;) {
        HJ::SlotIF* next = nullptr;
        // A failed call and the end of the list are treated alike: the tape has no slot with the
        // ID the walk reached.
        if (FAILED(slots->NextOne(&next)) || !next)
            return kNoMatchingObject;
        HJ::IFPtr<HJ::SlotIF> candidate(next);
        DropReference(next);
        ULONG candidateID = 0;
        if (FAILED(hr = candidate->GetSlotID(&candidateID)))
            return hr;
        if (candidateID == reachedSlot)
            return candidate->GetPhysicalNumber(out);
    }
}

// Steps towards the source until a mob with a file descriptor is met, and takes the slot number
// and the formulation from there. Both values are written on failure as well, so callers must test
// the result before they use them.
HRESULT Mob::GetSourceAudioChannel(HJ::SlotIF* slot, ULONG* outSlotNumber, LONG* outFormulation,
                                   HJ::FileMobIF** outFileMob)
{
    if (!slot || !outSlotNumber || !outFormulation)
        return E_POINTER;
    if (outFileMob)
        *outFileMob = nullptr;
    ULONG slotNumber = 1;
    LONG formulation = 2;
    HRESULT hr = slot->GetSlotID(&slotNumber);
    if (FAILED(hr)) {
        *outSlotNumber = slotNumber;
        *outFormulation = formulation;
        return hr;
    }
    HJ::IFPtr<HJ::MobIF> current(static_cast<HJ::MobIF*>(this));
    HJ::TimeCode position;
    WalkGuard guard;
    hr = S_OK;
    for (;;) {
        if (!guard.Enter(current)) {
            hr = kCyclicSourceChain;
            break;
        }
        HJ::MobIF* next = nullptr;
        hr = current->FindSource(&position, &slotNumber, &next, nullptr);
        if (FAILED(hr)) {
            DropReference(next);
            break;
        }
        // Reaching the end without a descriptor is a success that reports slot number 1 and the
        // initial formulation, 2.
        if (hr != S_OK) {
            DropReference(next);
            slotNumber = 1;
            hr = S_OK;
            break;
        }
        HJ::IFPtr<HJ::MobIF> source(next);
        DropReference(next);
        auto file = AskFor<HJ::FileMobIF>(source, HJ::IID_FileMobIF);
        HJ::FileDescriptorIF* rawDescriptor = nullptr;
        // A source that is no file mob, or has no descriptor to give, is passed over and the walk
        // goes on from it.
        if (file && SUCCEEDED(file->GetFileDescriptor(&rawDescriptor)) && rawDescriptor) {
            HJ::IFPtr<HJ::FileDescriptorIF> descriptor(rawDescriptor);
            DropReference(rawDescriptor);
            if (AskFor<HJ::SoundDescriptorIF>(descriptor, HJ::IID_SoundDescriptorIF)) {
                platform::ComPtr<IUnknown> internal;
                aafElectroSpatialFormulation_t read = 0;
                platform::ComPtr<IAAFSoundDescriptor> sound;
                if (FAILED(hr = descriptor->GetInternalObject(internal.put())))
                    break;
                sound = QueryAAF<IAAFSoundDescriptor>(internal.get(), &hr);
                if (FAILED(hr) || FAILED(hr = sound->GetElectroSpatialFormulation(&read)))
                    break;
                formulation = static_cast<LONG>(read);
                // The file mob is handed out only when its descriptor is a sound descriptor; in
                // the other successful cases the caller finds null.
                if (outFileMob)
                    HandOut(file, outFileMob);
            } else {
                // The file holds no sound, so the slot number reached in it is not reported as an
                // audio channel.
                slotNumber = 1;
            }
            hr = S_OK;
            break;
        }
        current = source;
    }
    *outSlotNumber = slotNumber;
    *outFormulation = formulation;
    return hr;
}

// Compares the direct source of each media slot with the first source found and stops at the first
// difference. A mob of any kind but file gets false without a search.
HRESULT Mob::HasMultipleSources(bool* out)
{
    if (!out)
        return E_POINTER;
    LONG kind = 0;
    GetMobKind(&kind);
    if (kind != kFileKind) {
        *out = false;
        return S_OK;
    }
    std::vector<ULONG> media;
    HRESULT hr = GetMediaSlotIDs(&media);
    if (FAILED(hr))
        return hr;
    // Records whether first holds a real ID, so that the initial ID is not compared with a source.
    bool found = false;
    HJ::MobID first;
    bool multiple = false;
    for (ULONG id : media) {
        HJ::TimeCode position;
        // FindSource overwrites the slot ID and the position, so each slot starts with fresh
        // copies.
        ULONG slotID = id;
        HJ::MobIF* next = nullptr;
        hr = FindSource(&position, &slotID, &next, nullptr);
        HJ::IFPtr<HJ::MobIF> source(next);
        DropReference(next);
        if (FAILED(hr))
            return hr;
        if (hr != S_OK)
            continue;
        HJ::MobID sourceID;
        if (FAILED(hr = source->GetMobID(&sourceID)))
            return hr;
        if (!found) {
            first = sourceID;
            found = true;
        } else if (sourceID != first) {
            multiple = true;
            break;
        }
    }
    *out = multiple;
    // The last slot may have had no source, which leaves S_FALSE in hr. That is no failure of the
    // whole check, so it becomes S_OK.
    return hr == S_FALSE ? S_OK : hr;
}

HRESULT Mob::GetFirstSlotLengthTimecode(HJ::TimeCode* out)
{
    return HJ::FirstSlotLengthTimecode(*this, out);
}

HRESULT Mob::OffsetToTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* outOffset, HJ::TimeCode* outTimecode)
{
    return HJ::OffsetToTimecodeOf(*this, frameRate, alternate, outOffset, outTimecode);
}

} // namespace KA
