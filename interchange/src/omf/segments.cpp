/*
 * Wraps OMF segment objects (frame masks, sequences, selectors, fillers and source clips) as
 * reference-counted COM-style interfaces, reading values from the open file on request. Calls
 * return HRESULTs, and toolkit errors mostly become E_UNEXPECTED. The larger part follows source
 * clips: a reference is read, resolved to a mob and a slot, and turned into a timecode, and the
 * walks repeat that hop until a stop test holds. Two walks exist: one hands its hops to a shared
 * helper and yields a mob, the other also carries position, offset and length along. Pulldowns
 * matter to both, since they set the frame base of a reference and the phase of the conversion
 * back.
 */
#include "tessel/omf/segments.h"

#include "omf/mob_factory.h"

#include "aaf/aaf_query.h"
#include "interface_query.h"
#include "source_walk.h"

#include <vector>

namespace KO {

namespace {

class PulldownInstance final : public Pulldown {};
class SequenceInstance final : public Sequence {};
class SelectorInstance final : public Selector {};
class FillerInstance final : public Filler {};
class SourceClipInstance final : public SourceClip {};

// Upper bound on hops, given both to WalkSources and to the guard in FollowUntil, so a malformed
// chain cannot keep a walk running.
constexpr std::size_t kMaxClipWalk = 64;
// These share one numbering with WrapMob, which uses 1 for tape mobs and 2 for other source mobs.
constexpr LONG kMasterKind = 3;
constexpr LONG kCompositionKind = 4;
// Application codes: a composition that is a nested sequence, and a mob where source timecodes are read.
constexpr LONG kNestedSequenceUsages[] = {4, 5};
constexpr LONG kSourceTimecodeUsage = 2;

// The components of a chain, released when it goes.
struct HeldChain {
    // Each pointer carries one reference owned by this struct. Copying is deleted because two
    // copies would release the same components twice.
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

// The rate is set even though the time is zero, because FollowReference reads a position with a
// rate of 0 as a walk that has not started.
HJ::TimeCode ZeroAt(int fps)
{
    HJ::TimeCode zero;
    zero.SetFPS(fps);
    return zero;
}

// Answers for a single interface and returns false otherwise, so that the caller can pass the
// request on to Segment. The face arrives already cast to I, which makes the stored pointer the
// right one for an object with several bases. The callers check out for null first.
template <typename I> bool AnswerAs(const GUID& iid, const GUID& own, I* face, void** out)
{
    if (iid != own)
        return false;
    *out = face;
    // This reference belongs to whoever asked and must be released by them.
    face->AddRef();
    return true;
}

} // namespace

// Wraps tape and source mobs only. Another kind, a master mob included, gives E_NOTIMPL, so
// ResolveRef has to deal with master mobs before it calls here. A kind test that itself fails
// gives E_UNEXPECTED instead.
HRESULT WrapMob(Object* creator, omfMobObj_t mob, omfObject_t auxiliary, HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    omfHdl_t file = creator->File(&hr);
    // The status from File is passed on only when the creator has an owner; a creator without one
    // is reported as E_POINTER.
    if (!file)
        return creator->GetOwner() ? hr : E_POINTER;
    omfErr_t status = OM_ERR_NONE;
    LONG kind = 0;
    // The tape test must come first: in OMF a tape mob is also a source mob, so the reverse order
    // would label tapes as kind 2.
    if (omfiIsATapeMob(file, mob, &status))
        kind = 1;
    else if (omfiIsASourceMob(file, mob, &status))
        kind = 2;
    else
        return status == OM_ERR_NONE ? E_NOTIMPL : E_UNEXPECTED;
    return MakeMobWrapper(kind, mob, auxiliary, creator->GetOwner(), HJ::IID_MobIF, reinterpret_cast<void**>(out));
}

// ---- Pulldown ----

HRESULT Pulldown::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<PulldownInstance>(iid, out);
}

HRESULT Pulldown::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (AnswerAs(iid, HJ::IID_PulldownIF, static_cast<HJ::PulldownIF*>(this), out))
        return S_OK;
    return Segment::QueryInterface(iid, out);
}

// Shared first step of GetInputSegment and GetInputEditRate. It hands back the raw input object,
// and refuses with E_NOTIMPL when the wrapped object is not a MASK.
HRESULT Pulldown::FirstInput(omfObject_t* out)
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    if (!IsOfClass(file, Handle(), "MASK"))
        return E_NOTIMPL;
    // OMF reference arrays count from 1, so index 1 is the first track, not the second.
    return omfsGetNthObjRefArray(file, Handle(), OMTRKGTracks, out, 1) == OM_ERR_NONE ? S_OK : E_UNEXPECTED;
}

HRESULT Pulldown::GetInputSegment(HJ::SegmentIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    omfObject_t input = nullptr;
    HRESULT hr = FirstInput(&input);
    if (FAILED(hr))
        return hr;
    omfSegObj_t segment = nullptr;
    // FirstInput has already obtained the file, so no status is asked for here. The null argument
    // leaves out the edit rate, which this method does not need.
    if (omfiMobSlotGetInfo(File(), input, nullptr, &segment) != OM_ERR_NONE)
        return E_UNEXPECTED;
    return CreateSegment(segment, out);
}

HRESULT Pulldown::GetPhaseFrame(LONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    if (!IsOfClass(file, Handle(), "MASK"))
        return E_NOTIMPL;
    // Reading into a local keeps the caller's value unchanged when the toolkit call fails.
    omfInt32 phase = 0;
    if (omfeVideoFrameMaskGetInfo(file, Handle(), nullptr, nullptr, nullptr, nullptr, &phase) != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = phase;
    return S_OK;
}

// The answer is a timecode at zero whose rate is that of the pulldown's input. GetSourcePosition
// uses it as a base and adds a frame count to it.
HRESULT Pulldown::GetInputEditRate(HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    omfObject_t input = nullptr;
    HRESULT hr = FirstInput(&input);
    if (FAILED(hr))
        return hr;
    // Starting from 0/0 means a rate that was never filled in is caught by the range check below.
    HJ::Rational rate{0, 0};
    // Where effect inputs are stored as tracks, the input has an edit rate of its own and that one
    // is used.
    if (KeepsEffectInputsAsTracks(File())) {
        omfRational_t stored{};
        if (omfiMobSlotGetInfo(File(), input, &stored, nullptr) != OM_ERR_NONE)
            return E_UNEXPECTED;
        rate = HJ::Rational{stored.numerator, stored.denominator};
    } else {
        // An effect slot stores no rate: its segment runs at the rate of the track holding the effect.
        HJ::TimelineSlotIF* rawSlot = nullptr;
        GetOwnerSlot(&rawSlot);
        auto slot = HJ::Adopt(rawSlot);
        if (!slot)
            return E_UNEXPECTED;
        if (FAILED(hr = slot->GetEditRate(&rate)))
            return hr;
    }
    // Both parts must be positive before a timecode is built from them: 24/1 passes, while 0/1 and
    // 24/0 give E_UNEXPECTED.
    if (rate.numerator <= 0 || rate.denominator <= 0)
        return E_UNEXPECTED;
    *out = HJ::TimeCode(rate, false, 0, 0, 0, 0);
    return S_OK;
}

// ---- Sequence ----

HRESULT Sequence::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<SequenceInstance>(iid, out);
}

HRESULT Sequence::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (AnswerAs(iid, HJ::IID_SequenceIF, static_cast<HJ::SequenceIF*>(this), out))
        return S_OK;
    return Segment::QueryInterface(iid, out);
}

HRESULT Sequence::GetComponents(HJ::EnumComponentsIF** out)
{
    return WrapEnumComponents(this, Handle(), out);
}

HRESULT Sequence::CountComponents(ULONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfInt32 count = 0;
    // A negative count is refused here because the cast to ULONG would turn it into a huge number,
    // and GetComponentAt would then accept almost any index.
    if (omfiSequenceGetNumCpnts(file, Handle(), &count) != OM_ERR_NONE || count < 0)
        return E_UNEXPECTED;
    *out = static_cast<ULONG>(count);
    return S_OK;
}

// The index counts from 0. Components are reached by iterating from the front, so the cost grows
// with the index.
HRESULT Sequence::GetComponentAt(ULONG index, HJ::ComponentIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ULONG count = 0;
    HRESULT hr = CountComponents(&count);
    if (FAILED(hr))
        return hr;
    // This also covers an empty sequence, where the count is 0 and even index 0 fails.
    if (index >= count)
        return E_FAIL;
    omfHdl_t file = File();
    omfIterHdl_t iterator = nullptr;
    if (omfiIteratorAlloc(file, &iterator) != OM_ERR_NONE)
        return E_UNEXPECTED;
    omfCpntObj_t component = nullptr;
    bool failed = false;
    // Runs index + 1 times: for index 2 it fetches components 0, 1 and 2, and component holds the
    // last one fetched. The first failure ends the loop.
    for (ULONG i = 0; i <= index && !failed; ++i) {
        omfPosition_t offset = 0;
        failed = omfiSequenceGetNextCpnt(iterator, Handle(), nullptr, &offset, &component) != OM_ERR_NONE;
    }
    // Dispose stands first in the condition so that the iterator is released even when the
    // iteration failed; with the operands swapped, a failure would skip it.
    if (omfiIteratorDispose(file, iterator) != OM_ERR_NONE || failed)
        return E_UNEXPECTED;
    return CreateComponent(component, out);
}

HRESULT Sequence::AppendComponent(HJ::ComponentIF*)
{
    return E_NOTIMPL;
}

// ---- Selector and Filler ----

HRESULT Selector::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<SelectorInstance>(iid, out);
}

HRESULT Selector::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (AnswerAs(iid, HJ::IID_SelectorIF, static_cast<HJ::SelectorIF*>(this), out))
        return S_OK;
    return Segment::QueryInterface(iid, out);
}

HRESULT Selector::GetSelectedSegment(HJ::SegmentIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfSegObj_t selected = nullptr;
    // Only the selected segment is requested; the null arguments leave out the other details of
    // the selector.
    if (omfiSelectorGetInfo(file, Handle(), nullptr, nullptr, &selected) != OM_ERR_NONE)
        return E_UNEXPECTED;
    return CreateSegment(selected, out);
}

HRESULT Filler::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<FillerInstance>(iid, out);
}

HRESULT Filler::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (AnswerAs(iid, HJ::IID_FillerIF, static_cast<HJ::FillerIF*>(this), out))
        return S_OK;
    return Segment::QueryInterface(iid, out);
}

// ---- SourceClip ----

HRESULT SourceClip::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<SourceClipInstance>(iid, out);
}

HRESULT SourceClip::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (AnswerAs(iid, HJ::IID_SourceClipIF, static_cast<HJ::SourceClipIF*>(this), out))
        return S_OK;
    return Segment::QueryInterface(iid, out);
}

// False means either not picture or not readable, since a missing file or a toolkit error also
// ends in false. The status is tested last because the kind test sets it.
bool SourceClip::IsPicture()
{
    omfHdl_t file = File();
    omfDDefObj_t kind = nullptr;
    omfErr_t status = OM_ERR_NONE;
    return file && omfiSourceClipGetInfo(file, Handle(), &kind, nullptr, nullptr, nullptr, nullptr) == OM_ERR_NONE &&
           omfiIsPictureKind(file, kind, 0, &status) && status == OM_ERR_NONE;
}

// Same pattern as IsPicture. When both answer false, GetSourcePosition finds no matching slot and
// fails.
bool SourceClip::IsSound()
{
    omfHdl_t file = File();
    omfDDefObj_t kind = nullptr;
    omfErr_t status = OM_ERR_NONE;
    return file && omfiSourceClipGetInfo(file, Handle(), &kind, nullptr, nullptr, nullptr, nullptr) == OM_ERR_NONE &&
           omfiIsSoundKind(file, kind, 0, &status) && status == OM_ERR_NONE;
}

// Succeeds even when the referenced mob is not in this file: id, track and start are filled and
// mob is null. Callers must check mob themselves; ResolveRef answers E_FAIL for it and
// GetSourcePosition E_UNEXPECTED.
HRESULT SourceClip::ReadReference(omfUID_t* id, omfTrackID_t* track, omfPosition_t* start, omfMobObj_t* mob)
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    if (omfiSourceClipGetInfo(file, Handle(), nullptr, nullptr, id, track, start) != OM_ERR_NONE)
        return E_UNEXPECTED;
    omfErr_t status = OM_ERR_NONE;
    const bool inFile = omfiIsMobInFile(file, *id, mob, &status);
    // Running out of objects only means that the search found no such mob, so it is not treated as
    // an error.
    if (status != OM_ERR_NONE && status != OM_ERR_NO_MORE_OBJECTS)
        return E_UNEXPECTED;
    if (!inFile)
        *mob = nullptr;
    return S_OK;
}

// Turns the clip's reference into a wrapped mob, and is the first half of a hop; GetSourcePosition
// supplies the place within that mob.
HRESULT SourceClip::ResolveRef(HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    omfUID_t id{};
    omfTrackID_t track = 0;
    omfPosition_t start = 0;
    omfMobObj_t mob = nullptr;
    HRESULT hr = ReadReference(&id, &track, &start, &mob);
    if (FAILED(hr))
        return hr;
    omfErr_t status = OM_ERR_NONE;
    // Film mobs are turned away here, before WrapMob could take one for an ordinary source mob. To
    // the walks, a film reference therefore looks like a chain that cannot be resolved.
    if (!mob || omfiIsAFilmMob(File(), mob, &status))
        return E_FAIL;
    // A clip of a composition points at a master mob, where the walks to the master end.
    if (omfiIsAMasterMob(File(), mob, &status))
        return MakeMobWrapper(kMasterKind, mob, nullptr, GetOwner(), HJ::IID_MobIF, reinterpret_cast<void**>(out));
    if (status != OM_ERR_NONE)
        return E_UNEXPECTED;
    return WrapMob(this, mob, nullptr, out);
}

// Converts the stored reference (mob, physical track number, start) into mob ID, slot ID and
// timecode. It first finds the rate in which the start is counted, then searches the referenced
// mob for the slot of the same kind and number.
HRESULT SourceClip::GetSourcePosition(HJ::SourcePosition* out)
{
    if (!out)
        return E_POINTER;
    omfUID_t id{};
    omfTrackID_t track = 0;
    omfPosition_t start = 0;
    omfMobObj_t mob = nullptr;
    HRESULT hr = ReadReference(&id, &track, &start, &mob);
    if (FAILED(hr))
        return hr;
    if (!mob)
        return E_UNEXPECTED;
    omfHdl_t file = File();
    omfErr_t status = OM_ERR_NONE;
    // A film reference succeeds with an empty position: default mob ID, slot 0 and a default
    // timecode. No slot is searched for.
    if (omfiIsAFilmMob(file, mob, &status)) {
        *out = HJ::SourcePosition();
        out->mobID = HJ::MobID(HJ::MobID::kDefaultDataType);
        out->slotID = 0;
        out->start = HJ::TimeCode();
        return S_OK;
    }

    // The frame base: a pulldown's input rate when the clip lies under one, else the owning slot's rate.
    HJ::TimeCode base;
    bool haveBase = false;
    HJ::ComponentIF* rawParent = nullptr;
    GetParentComponent(&rawParent);
    // Climbs from the clip towards the outermost component and stops at the nearest pulldown. Each
    // parent is adopted, so its reference is dropped as the climb moves on. A pulldown that cannot
    // give its rate fails the call rather than falling back to the slot's rate.
    for (auto parent = HJ::Adopt(rawParent); parent && !haveBase;) {
        if (auto pulldown = HJ::Ask<HJ::PulldownIF>(parent.get(), HJ::IID_PulldownIF)) {
            if (FAILED(hr = pulldown->GetInputEditRate(&base)))
                return hr;
            haveBase = true;
            break;
        }
        HJ::ComponentIF* next = nullptr;
        parent->GetParentComponent(&next);
        parent = HJ::Adopt(next);
    }
    if (!haveBase) {
        HJ::TimelineSlotIF* rawSlot = nullptr;
        GetOwnerSlot(&rawSlot);
        auto slot = HJ::Adopt(rawSlot);
        if (!slot)
            return E_UNEXPECTED;
        if (FAILED(hr = slot->GetEditRateTimecode(&base)))
            return hr;
    }

    // The reference names a track by physical number; the model names slots by identifier.
    const bool picture = IsPicture();
    const bool sound = IsSound();
    omfInt32 count = 0;
    if (omfiMobGetNumSlots(file, mob, &count) != OM_ERR_NONE)
        return E_UNEXPECTED;
    omfIterHdl_t iterator = nullptr;
    if (omfiIteratorAlloc(file, &iterator) != OM_ERR_NONE)
        return E_UNEXPECTED;
    // Preset to failure, so that both an early break and a search without a match report
    // E_UNEXPECTED. Only the match sets S_OK.
    hr = E_UNEXPECTED;
    for (omfInt32 i = 0; i < count; ++i) {
        omfMSlotObj_t slot = nullptr;
        omfSegObj_t segment = nullptr;
        omfDDefObj_t kind = nullptr;
        if (omfiMobGetNextSlot(iterator, mob, nullptr, &slot) != OM_ERR_NONE)
            break;
        status = OM_ERR_NONE;
        if (!omfiMobSlotIsTrack(file, slot, &status))
            continue;
        if (omfiMobSlotGetInfo(file, slot, nullptr, &segment) != OM_ERR_NONE ||
            omfiComponentGetInfo(file, segment, &kind, nullptr) != OM_ERR_NONE)
            break;
        // The kind must agree because the number alone is ambiguous: a picture track and a sound
        // track may both have physical number 1.
        const bool sameKind = (picture && omfiIsPictureKind(file, kind, 0, &status)) ||
                              (sound && omfiIsSoundKind(file, kind, 0, &status));
        if (!sameKind)
            continue;
        omfInt16 number = 0;
        // A slot without a readable physical number cannot be the target, so the search goes on.
        if (omfsReadInt16(file, slot, OMTRAKPhysicalNum, &number) != OM_ERR_NONE)
            continue;
        if (number != track)
            continue;
        omfTrackID_t slotID = 0;
        if (omfiTrackGetInfo(file, mob, slot, nullptr, 0, nullptr, nullptr, &slotID, nullptr) != OM_ERR_NONE)
            break;
        out->mobID = HJ::MobID(id);
        out->slotID = static_cast<ULONG>(slotID);
        // The stored start is a frame count in the base's rate. With a base at zero and 24 fps, a
        // start of 48 lands at two seconds.
        out->start = base + static_cast<LONGLONG>(start);
        hr = S_OK;
        break;
    }
    // The loop leaves by break and never by return, so the iterator is disposed of on each path.
    omfiIteratorDispose(file, iterator);
    return hr;
}

// Takes the first hop itself and leaves the others to WalkSources, which moves current along until
// stop answers true or the chain ends. On success out receives its own reference. Callers check
// out for null and clear it beforehand.
template <typename Stop> HRESULT SourceClip::Walk(Stop stop, HJ::MobIF** out)
{
    HJ::MobIF* raw = nullptr;
    HRESULT hr = ResolveRef(&raw);
    auto current = HJ::Adopt(raw);
    if (FAILED(hr))
        return hr;
    if (!current)
        return E_FAIL;
    HJ::SourcePosition reference;
    if (FAILED(hr = GetSourcePosition(&reference)))
        return hr;
    // Position and slot are seeds for the walk: they say where in the first mob the next reference
    // is to be looked up.
    HJ::TimeCode position = reference.start;
    ULONG slotID = reference.slotID;
    if (FAILED(hr = HJ::WalkSources(current, &position, &slotID, kMaxClipWalk, E_FAIL, true, stop)))
        return hr;
    *out = current.get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT SourceClip::GetMasterMob(HJ::MasterMobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HJ::MobIF* raw = nullptr;
    // The walk can also succeed at the end of a chain without meeting a master, which is why the
    // result is still queried for the master interface.
    HRESULT hr = Walk([](HJ::MobIF*, LONG kind) { return kind == kMasterKind; }, &raw);
    auto reached = HJ::Adopt(raw);
    if (FAILED(hr))
        return hr;
    // A chain that ends before a master mob has none to give.
    return FAILED(reached->QueryInterface(HJ::IID_MasterMobIF, reinterpret_cast<void**>(out))) ? E_FAIL : S_OK;
}

HRESULT SourceClip::GetPhysicalSourceMob(HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The stop test is never true, so the walk runs to the end of the chain and yields the last
    // mob reached. Any failure code is reduced to E_FAIL.
    const HRESULT hr = Walk([](HJ::MobIF*, LONG) { return false; }, out);
    return FAILED(hr) ? E_FAIL : hr;
}

// Makes one hop: resolves the reference, converts the position into the referenced slot, and finds
// the clip lying there, which is where the next hop starts. Offset and length are optional and may
// be null. On success the caller owns a reference to both mob and next.
HRESULT SourceClip::FollowReference(HJ::TimeCode* position, HJ::TimeCode* offset, HJ::TimeCode* length,
                                    HJ::MobIF** mob, HJ::SourceClipIF** next)
{
    if (!position || !mob || !next)
        return E_POINTER;
    *mob = nullptr;
    *next = nullptr;
    HJ::MobIF* rawMob = nullptr;
    HRESULT hr = ResolveRef(&rawMob);
    auto reached = HJ::Adopt(rawMob);
    if (FAILED(hr))
        return hr;
    HJ::SourcePosition source;
    if (FAILED(hr = GetSourcePosition(&source)))
        return hr;
    HJ::SlotIF* rawSlot = nullptr;
    if (FAILED(hr = reached->LookupSlotByID(source.slotID, &rawSlot)))
        return hr;
    auto slot = HJ::Adopt(rawSlot);
    // Rates and component lookups come from the timeline interface, so a slot without it cannot be
    // followed.
    auto timeline = HJ::Ask<HJ::TimelineSlotIF>(slot.get(), HJ::IID_TimelineSlotIF);
    if (!timeline)
        return E_NOINTERFACE;
    HJ::TimeCode slotBase;
    HJ::Rational slotRate{0, 0};
    if (FAILED(hr = timeline->GetEditRateTimecode(&slotBase)) || FAILED(hr = timeline->GetEditRate(&slotRate)))
        return hr;
    if (slotRate.numerator <= 0 || slotRate.denominator <= 0)
        return E_UNEXPECTED;
    // The values travel in copies, handed back only when the step succeeds.
    HJ::TimeCode at = *position;
    HJ::TimeCode skip = offset ? *offset : HJ::TimeCode();
    HJ::TimeCode span = length ? *length : HJ::TimeCode();
    // A walk that has not started counts from the start of the referenced track.
    if (at.GetFPS() == 0) {
        // The offset restarts at zero together with the position, and the length is taken from
        // this clip. On later hops the rate is no longer 0, so the values carried over are kept.
        at = ZeroAt(slotBase.GetFPS());
        skip = at;
        if (length && FAILED(hr = GetLengthTimecode(slotBase.GetFPS(), &span)))
            return hr;
    }
    LONG kind = 0;
    if (FAILED(hr = reached->GetMobKind(&kind)))
        return hr;
    LONG usage = 0;
    // A mob that cannot tell its usage is treated as having none, which sends it down the ordinary
    // path below.
    if (FAILED(reached->GetMobUsage(&usage)))
        usage = 0;
    // Must be read before the mapping on the next line, which changes the position's rate. It is
    // the rate to which all carried values return at the end of the hop.
    const int startingFps = at.GetFPS();
    if (FAILED(hr = at.MapOffset(slotRate, 0, HJ::Rational{1, 1})))
        return hr;
    HJ::TimeCode lookupStart = source.start;
    // Inside a nested sequence the reference may land on something other than a source clip, so
    // the clip is searched for from source.start onwards. Its distance from there comes back in
    // delta.
    if (kind == kCompositionKind && (usage == kNestedSequenceUsages[0] || usage == kNestedSequenceUsages[1])) {
        HJ::TimeCode delta = ZeroAt(source.start.GetFPS());
        HJ::TimeCode dayEnd = slotBase;
        // Without a length to bound the search, it may run to the last frame of the day, for
        // example 23:59:59:23 at 24 fps.
        dayEnd.SetTime(23, 59, 59, slotBase.GetFPS() - 1);
        hr = timeline->LocateSourceClip(source.start, &lookupStart, &delta, length ? &span : &dayEnd);
        if (FAILED(hr))
            return hr;
        // FAILED lets other success codes such as S_FALSE through; here they count as no clip
        // found.
        if (hr != S_OK)
            return E_FAIL;
        at = at + delta;
        // When the clip begins later than the reference, the gap is added to the offset and taken
        // off the length. With a reference at frame 100 and a clip at frame 110, the offset grows
        // by 10 and a length of 50 becomes 40.
        if (offset && lookupStart > source.start) {
            const HJ::TimeCode skipped = lookupStart - source.start;
            skip += skipped;
            if (length)
                span -= skipped;
        }
    } else {
        at = at + source.start;
    }
    HeldChain chain;
    // The lookup uses the adjusted start, so that in a nested sequence the chain ends at the clip
    // just found. The chain holds its components until the method returns.
    if (FAILED(hr = timeline->GetComponentChainAt(lookupStart, 0, &chain.items, nullptr)))
        return hr;
    if (chain.items.empty())
        return E_FAIL;
    // The innermost pulldown sets the phase of the way back.
    LONG phase = 0;
    // Runs from the back, where the innermost component lies, and stops at the first pulldown.
    // Without one the phase stays 0.
    for (auto it = chain.items.rbegin(); it != chain.items.rend(); ++it) {
        if (auto pulldown = HJ::Ask<HJ::PulldownIF>(*it, HJ::IID_PulldownIF)) {
            if (FAILED(hr = pulldown->GetPhaseFrame(&phase)))
                return hr;
            break;
        }
    }
    // Position, length and offset are mapped with the same phase and rates so that they stay
    // consistent with each other. The null tests skip values the caller did not ask for.
    if (FAILED(hr = at.MapOffset(startingFps, phase, slotRate)) ||
        (length && FAILED(hr = span.MapOffset(startingFps, phase, slotRate))) ||
        (offset && FAILED(hr = skip.MapOffset(startingFps, phase, slotRate))))
        return hr;
    // The innermost component must be a source clip; a filler at this place, for instance, ends
    // the hop with an error. This is the last step that can fail, so the caller's values are
    // written only after it.
    if (FAILED(hr = chain.items.back()->QueryInterface(HJ::IID_SourceClipIF, reinterpret_cast<void**>(next))))
        return hr;
    *position = at;
    if (offset)
        *offset = skip;
    if (length)
        *length = span;
    *mob = reached.get();
    (*mob)->AddRef();
    return S_OK;
}

// Repeats FollowReference, starting from this clip, until stop accepts the mob reached. The same
// position, offset and length go through each hop, so they accumulate along the chain. After a
// failure they may hold the values of the hops already made, while reached is left unset.
template <typename Stop>
HRESULT SourceClip::FollowUntil(Stop stop, HJ::TimeCode* position, HJ::TimeCode* offset, HJ::TimeCode* length,
                                HJ::IFPtr<HJ::MobIF>* reached)
{
    HJ::IFPtr<HJ::SourceClipIF> clip(static_cast<HJ::SourceClipIF*>(this));
    HJ::SourceWalkGuard guard(kMaxClipWalk);
    for (;;) {
        HJ::MobIF* rawMob = nullptr;
        HJ::SourceClipIF* rawNext = nullptr;
        HRESULT hr = clip->FollowReference(position, offset, length, &rawMob, &rawNext);
        auto mob = HJ::Adopt(rawMob);
        auto next = HJ::Adopt(rawNext);
        // A failed hop becomes E_FAIL whatever its cause, so callers cannot tell a chain that
        // ended from one that could not be read.
        if (FAILED(hr) || !mob || !next)
            return E_FAIL;
        // A damaged file may point back up its own chain.
        if (!guard.Enter(mob.get()))
            return E_FAIL;
        LONG kind = 0;
        if (FAILED(hr = mob->GetMobKind(&kind)))
            return hr;
        if (stop(mob.get(), kind)) {
            *reached = mob;
            return S_OK;
        }
        clip = next;
    }
}

HRESULT SourceClip::GetSourceTimecodes(int fps, HJ::TimeCode* start, HJ::TimeCode* end)
{
    if (!start || !end)
        return E_POINTER;
    // A default position marks the walk as not started, which makes the first hop set the position
    // and fetch the clip's length.
    HJ::TimeCode position;
    HJ::TimeCode length;
    HJ::IFPtr<HJ::MobIF> reached;
    // Stops at a master mob or, if it comes earlier, at a mob whose usage says that source
    // timecodes are read there. An unreadable usage counts as 0 and does not stop the walk.
    auto stop = [](HJ::MobIF* mob, LONG kind) {
        LONG usage = 0;
        if (FAILED(mob->GetMobUsage(&usage)))
            usage = 0;
        return kind == kMasterKind || usage == kSourceTimecodeUsage;
    };
    // No offset is requested, so a gap skipped in a nested sequence moves the position but does
    // not shorten the length.
    HRESULT hr = FollowUntil(stop, &position, nullptr, &length, &reached);
    if (FAILED(hr))
        return hr;
    return HJ::SourceTimecodesOf(reached.get(), fps, position, length, start, end);
}

HRESULT SourceClip::GetSourceRange(int fps, HJ::TimeCode* in, HJ::TimeCode* out)
{
    if (!in || !out)
        return E_POINTER;
    HJ::TimeCode position;
    HJ::TimeCode offset;
    HJ::TimeCode length;
    HJ::IFPtr<HJ::MobIF> reached;
    // Walks to the master mob with all three values. The position is needed to make the hops, but
    // the range is computed from offset and length alone.
    HRESULT hr = FollowUntil([](HJ::MobIF*, LONG kind) { return kind == kMasterKind; }, &position, &offset, &length,
                             &reached);
    if (FAILED(hr))
        return hr;
    return HJ::SourceRangeOf(fps, offset, length, in, out);
}

// Both fades come back with zero length at the requested rate, and the clip's own object is not
// consulted.
HRESULT SourceClip::GetFades(int fps, HJ::TimeCode* fadeIn, HJ::TimeCode* fadeOut)
{
    if (!fadeIn || !fadeOut)
        return E_POINTER;
    *fadeIn = HJ::TimeCode();
    fadeIn->SetFPS(fps);
    *fadeOut = *fadeIn;
    return S_OK;
}

} // namespace KO
