// Source clips (where a clip points, its length under an edit-rate override,
// its effect tree) and pulldowns.
#include "tessel/aaf/segments.h"

#include "tessel/aaf/mob.h"

#include "aaf/aaf_query.h"
#include "aaf/wrapping.h"

namespace KA {

namespace {

class SourceClipObject final : public SourceClip {};
class PulldownObject final : public Pulldown {};

// Clips sit a few components deep; a longer parent chain means a damaged tree.
constexpr int kMaxParents = 64;

// True when the AAF mob is a source mob whose descriptor is a film descriptor.
HRESULT IsFilmSource(IAAFMob* mob, bool* film)
{
    *film = false;
    auto source = QueryAAF<IAAFSourceMob>(mob);
    // A mob that isn't a source mob is an ordinary answer: not film, and no error.
    if (!source)
        return S_OK;
    platform::ComPtr<IAAFEssenceDescriptor> descriptor;
    // A source mob whose descriptor can't be read is an error, not a "no", so callers don't go on
    // with an unknown kind of source.
    const HRESULT hr = source->GetEssenceDescriptor(descriptor.put());
    if (FAILED(hr))
        return hr;
    *film = Answers<IAAFFilmDescriptor>(descriptor.get());
    return S_OK;
}

} // namespace

HRESULT SourceClip::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<SourceClipObject>(iid, out);
}

// With an override the stored length is counted in the override's rate and fps is ignored. With
// 24/1 and a stored length of 48 the result is two seconds at 24 frames, even if the caller passes
// 25.
HRESULT SourceClip::GetLengthTimecode(int fps, HJ::TimeCode* out)
{
    if (!HasRateOverride())
        return Component::GetLengthTimecode(fps, out);
    if (!out)
        return E_POINTER;
    if (!AAFComponent())
        return E_UNEXPECTED;
    aafLength_t length = 0;
    HRESULT hr = AAFComponent()->GetLength(&length);
    int base = 0;
    if (FAILED(hr) || FAILED(hr = WholeFrameRate({m_rateNumerator, m_rateDenominator}, &base)))
        return hr;
    *out = ZeroTimecode(base) + length;
    return S_OK;
}

// A missing component, a failed call and a definition of another kind all read as false, so false
// here does not imply that IsSound is true.
bool SourceClip::IsPicture()
{
    platform::ComPtr<IAAFDataDef> definition;
    aafBoolean_t answer = 0;
    return AAFComponent() && SUCCEEDED(AAFComponent()->GetDataDef(definition.put())) &&
           SUCCEEDED(definition->IsPictureKind(&answer)) && answer == kAAFTrue;
}

bool SourceClip::IsSound()
{
    platform::ComPtr<IAAFDataDef> definition;
    aafBoolean_t answer = 0;
    return AAFComponent() && SUCCEEDED(AAFComponent()->GetDataDef(definition.put())) &&
           SUCCEEDED(definition->IsSoundKind(&answer)) && answer == kAAFTrue;
}

// Resolves the reference and tells in the same call whether it leads to film. ResolveRef refuses
// film, whereas GetSourcePosition answers with an empty position, so the decision is left to them.
HRESULT SourceClip::ResolveAAFMob(platform::ComPtr<IAAFMob>& mob, bool* isFilm)
{
    if (!m_held)
        return E_UNEXPECTED;
    HRESULT hr = m_held->ResolveRef(mob.put());
    if (FAILED(hr))
        return hr;
    return IsFilmSource(mob.get(), isFilm);
}

HRESULT SourceClip::ResolveRef(HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFMob> mob;
    bool film = false;
    HRESULT hr = ResolveAAFMob(mob, &film);
    if (FAILED(hr))
        return hr;
    // Chains never descend into film sources.
    if (film)
        return E_FAIL;
    HJ::ContainerIF* container = Container(&hr);
    // A missing container is an error even if the lookup reported success, because the wrapper is
    // created for a container.
    if (!container)
        return FAILED(hr) ? hr : E_POINTER;
    return WrapAAFMob(mob.get(), nullptr, container, out);
}

// The start is a bare frame count, so most of the work is finding its rate. A pulldown above the
// clip comes first, then the override from SetEditRate, and otherwise the edit rate of the slot
// that owns the clip.
HRESULT SourceClip::GetSourcePosition(HJ::SourcePosition* out)
{
    if (!out)
        return E_POINTER;
    if (!m_held)
        return E_UNEXPECTED;
    aafSourceRef_t reference{};
    HRESULT hr = m_held->GetSourceReference(&reference);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFMob> mob;
    bool film = false;
    if (FAILED(hr = ResolveAAFMob(mob, &film)))
        return hr;
    // A film source is reported as a successful but empty position: slot 0, a default mob ID and a
    // timecode without a rate.
    if (film) {
        out->slotID = 0;
        out->mobID = HJ::MobID(HJ::MobID::kDefaultDataType);
        out->start = HJ::TimeCode();
        return S_OK;
    }
    HJ::TimeCode base;
    bool underPulldown = false;
    HJ::IFPtr<HJ::ComponentIF> parent;
    {
        HJ::ComponentIF* raw = nullptr;
        // A clip whose parent can't be fetched is treated as having none, so the rate then comes
        // from the override or the owner slot.
        if (SUCCEEDED(GetParentComponent(&raw)) && raw) {
            parent = raw;
            static_cast<HJ::UnknownIF*>(raw)->Release();
        }
    }
    // Climbs until a pulldown is found or the parents run out. The test is on depth above 64, so
    // 65 parents are examined and a 66th makes the call fail.
    for (int depth = 0; parent && !underPulldown; ++depth) {
        if (depth > kMaxParents)
            return E_FAIL;
        if (AskFor<HJ::PulldownIF>(parent.get(), HJ::IID_PulldownIF)) {
            underPulldown = true;
            break;
        }
        HJ::ComponentIF* raw = nullptr;
        if (FAILED(parent->GetParentComponent(&raw)))
            raw = nullptr;
        // The pointer takes its reference before the raw one is released; the other order could
        // destroy the parent while it is still needed. Assigning null ends the loop.
        parent = raw;
        if (raw)
            static_cast<HJ::UnknownIF*>(raw)->Release();
    }
    if (underPulldown) {
        // The start counts in the referenced slot's rate, the far side of the pulldown.
        HJ::MobIF* rawMob = nullptr;
        if (FAILED(hr = ResolveRef(&rawMob)))
            return hr;
        HJ::IFPtr<HJ::MobIF> referenced(rawMob);
        static_cast<HJ::UnknownIF*>(rawMob)->Release();
        if (FAILED(hr = m_held->GetSourceReference(&reference)))
            return hr;
        HJ::IFPtr<HJ::TimelineSlotIF> timeline;
        if (FAILED(hr = TimelineSlotOf(referenced.get(), reference.sourceSlotID, timeline, &base)))
            return hr;
    } else if (!HasRateOverride()) {
        HJ::TimelineSlotIF* raw = nullptr;
        if (FAILED(hr = GetOwnerSlot(&raw)))
            return hr;
        // The call can succeed without giving a slot, and then there is no rate to count in.
        if (!raw)
            return E_FAIL;
        HJ::IFPtr<HJ::TimelineSlotIF> slot(raw);
        static_cast<HJ::UnknownIF*>(raw)->Release();
        if (FAILED(hr = slot->GetEditRateTimecode(&base)))
            return hr;
    } else {
        int fps = 0;
        if (FAILED(hr = WholeFrameRate({m_rateNumerator, m_rateDenominator}, &fps)))
            return hr;
        base = ZeroTimecode(fps);
    }
    out->slotID = reference.sourceSlotID;
    out->mobID = HJ::MobID(reference.sourceID);
    // Only the frame rate of base is used, not its value. A start time of 50 in a slot of 25
    // frames a second becomes 00:00:02:00.
    out->start = ZeroTimecode(base.GetFPS()) + reference.startTime;
    return S_OK;
}

// Fades are always reported as zero, expressed in the caller's rate.
HRESULT SourceClip::GetFades(int fps, HJ::TimeCode* fadeIn, HJ::TimeCode* fadeOut)
{
    if (!fadeIn || !fadeOut)
        return E_POINTER;
    *fadeIn = ZeroTimecode(fps);
    *fadeOut = ZeroTimecode(fps);
    return S_OK;
}

HRESULT SourceClip::SetFxTree(const HJ::MobID& id)
{
    return SetFxTreeOf(AAFObject(), id);
}

HRESULT SourceClip::GetFxTree(HJ::MobID* out)
{
    return GetFxTreeOf(AAFObject(), out);
}

// The rate is kept in this object and is not written to the AAF clip. It changes what
// GetLengthTimecode and, outside a pulldown, GetSourcePosition return. A refused rate leaves the
// earlier one in force.
HRESULT SourceClip::SetEditRate(LONG numerator, LONG denominator)
{
    // A rate without positive frames would make every length unanswerable.
    if (denominator <= 0 || numerator <= 0)
        return E_UNEXPECTED;
    m_rateNumerator = numerator;
    m_rateDenominator = denominator;
    return S_OK;
}

HRESULT Pulldown::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<PulldownObject>(iid, out);
}

HRESULT Pulldown::GetInputSegment(HJ::SegmentIF** out)
{
    return WrapHeldSegment(&IAAFPulldown::GetInputSegment, out);
}

// This is the phase that SourceClip::FollowReference uses when it maps a position back across a
// pulldown.
HRESULT Pulldown::GetPhaseFrame(LONG* out)
{
    return ReadHeld<aafPhaseFrame_t>(&IAAFPulldown::GetPhaseFrame, out);
}

} // namespace KA
