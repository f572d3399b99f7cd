#include "tessel/omf/segments.h"

#include "omf/mob_factory.h"

#include "aaf/aaf_query.h"
#include "interface_query.h"
#include "source_walk.h"

namespace KO {

namespace {

class PulldownInstance final : public Pulldown {};
class SequenceInstance final : public Sequence {};
class SelectorInstance final : public Selector {};
class FillerInstance final : public Filler {};
class SourceClipInstance final : public SourceClip {};

constexpr std::size_t kMaxClipWalk = 64;

template <typename I> bool AnswerAs(const GUID& iid, const GUID& own, I* face, void** out)
{
    if (iid != own)
        return false;
    *out = face;
    face->AddRef();
    return true;
}

} // namespace

HRESULT WrapMob(Object* creator, omfMobObj_t mob, omfObject_t auxiliary, HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    omfHdl_t file = creator->File(&hr);
    if (!file)
        return creator->GetOwner() ? hr : E_POINTER;
    omfErr_t status = OM_ERR_NONE;
    LONG kind = 0;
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

HRESULT Pulldown::FirstInput(omfObject_t* out)
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    if (!IsOfClass(file, Handle(), "MASK"))
        return E_NOTIMPL;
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
    omfInt32 phase = 0;
    if (omfeVideoFrameMaskGetInfo(file, Handle(), nullptr, nullptr, nullptr, nullptr, &phase) != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = phase;
    return S_OK;
}

HRESULT Pulldown::GetInputEditRate(HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    omfObject_t input = nullptr;
    HRESULT hr = FirstInput(&input);
    if (FAILED(hr))
        return hr;
    omfRational_t rate;
    if (omfiMobSlotGetInfo(File(), input, &rate, nullptr) != OM_ERR_NONE)
        return E_UNEXPECTED;
    if (rate.numerator <= 0 || rate.denominator <= 0)
        return E_UNEXPECTED;
    *out = HJ::TimeCode(HJ::Rational{rate.numerator, rate.denominator}, false, 0, 0, 0, 0);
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
    if (omfiSequenceGetNumCpnts(file, Handle(), &count) != OM_ERR_NONE || count < 0)
        return E_UNEXPECTED;
    *out = static_cast<ULONG>(count);
    return S_OK;
}

HRESULT Sequence::GetComponentAt(ULONG index, HJ::ComponentIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ULONG count = 0;
    HRESULT hr = CountComponents(&count);
    if (FAILED(hr))
        return hr;
    if (index >= count)
        return E_FAIL;
    omfHdl_t file = File();
    omfIterHdl_t iterator = nullptr;
    if (omfiIteratorAlloc(file, &iterator) != OM_ERR_NONE)
        return E_UNEXPECTED;
    omfCpntObj_t component = nullptr;
    bool failed = false;
    for (ULONG i = 0; i <= index && !failed; ++i) {
        omfPosition_t offset = 0;
        failed = omfiSequenceGetNextCpnt(iterator, Handle(), nullptr, &offset, &component) != OM_ERR_NONE;
    }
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

bool SourceClip::IsPicture()
{
    omfHdl_t file = File();
    omfDDefObj_t kind = nullptr;
    omfErr_t status = OM_ERR_NONE;
    return file && omfiSourceClipGetInfo(file, Handle(), &kind, nullptr, nullptr, nullptr, nullptr) == OM_ERR_NONE &&
           omfiIsPictureKind(file, kind, 0, &status) && status == OM_ERR_NONE;
}

bool SourceClip::IsSound()
{
    omfHdl_t file = File();
    omfDDefObj_t kind = nullptr;
    omfErr_t status = OM_ERR_NONE;
    return file && omfiSourceClipGetInfo(file, Handle(), &kind, nullptr, nullptr, nullptr, nullptr) == OM_ERR_NONE &&
           omfiIsSoundKind(file, kind, 0, &status) && status == OM_ERR_NONE;
}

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
    if (status != OM_ERR_NONE && status != OM_ERR_NO_MORE_OBJECTS)
        return E_UNEXPECTED;
    if (!inFile)
        *mob = nullptr;
    return S_OK;
}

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
    if (!mob || omfiIsAFilmMob(File(), mob, &status))
        return E_FAIL;
    return WrapMob(this, mob, nullptr, out);
}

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
        const bool sameKind = (picture && omfiIsPictureKind(file, kind, 0, &status)) ||
                              (sound && omfiIsSoundKind(file, kind, 0, &status));
        if (!sameKind)
            continue;
        omfInt16 number = 0;
        if (omfsReadInt16(file, slot, OMTRAKPhysicalNum, &number) != OM_ERR_NONE)
            continue;
        if (number != track)
            continue;
        omfTrackID_t slotID = 0;
        if (omfiTrackGetInfo(file, mob, slot, nullptr, 0, nullptr, nullptr, &slotID, nullptr) != OM_ERR_NONE)
            break;
        out->mobID = HJ::MobID(id);
        out->slotID = static_cast<ULONG>(slotID);
        out->start = base + static_cast<LONGLONG>(start);
        hr = S_OK;
        break;
    }
    omfiIteratorDispose(file, iterator);
    return hr;
}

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
    HJ::TimeCode position = reference.start;
    ULONG slotID = reference.slotID;
    HJ::SourceWalkGuard guard(kMaxClipWalk);
    for (;;) {
        if (!guard.Enter(current.get()))
            return E_FAIL;
        LONG kind = 0;
        current->GetMobKind(&kind);
        if (stop(current.get(), kind))
            break;
        HJ::MobIF* next = nullptr;
        hr = current->FindSource(&position, &slotID, &next, nullptr);
        auto held = HJ::Adopt(next);
        if (hr != S_OK || !held)
            break;
        current = held;
    }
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
    HRESULT hr = Walk([](HJ::MobIF*, LONG kind) { return kind == 3; }, &raw);
    auto reached = HJ::Adopt(raw);
    if (FAILED(hr))
        return hr;
    return reached->QueryInterface(HJ::IID_MasterMobIF, reinterpret_cast<void**>(out));
}

HRESULT SourceClip::GetPhysicalSourceMob(HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const HRESULT hr = Walk([](HJ::MobIF*, LONG) { return false; }, out);
    return FAILED(hr) ? E_FAIL : hr;
}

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
