#include "tessel/omf/slot.h"

#include "aaf/aaf_query.h"
#include "component_chain.h"
#include "interface_query.h"

#include <cmath>

namespace KO {

namespace {

class SlotInstance final : public Slot {};
class TimelineSlotInstance final : public TimelineSlot {};

// The longest track name the toolkit keeps, with its terminator.
constexpr omfInt32 kTrackNameSize = 64;
// Effects and pulldowns nest a few levels deep; a deeper chain is a broken file.
constexpr int kMaxNesting = 64;

} // namespace

// ---- Slot ----

HRESULT Slot::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<SlotInstance>(iid, out);
}

HRESULT Slot::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_SlotIF) {
        *out = static_cast<HJ::SlotIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT Slot::Initialize(IUnknown* wrapper, HJ::ContainerIF* container)
{
    return wrapper ? Object::Initialize(wrapper, container) : E_POINTER;
}

HRESULT Slot::GetSegment(HJ::SegmentIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfSegObj_t segment = nullptr;
    if (omfiMobSlotGetInfo(file, Handle(), nullptr, &segment) != OM_ERR_NONE)
        return E_UNEXPECTED;
    return CreateSegment(segment, out);
}

HRESULT Slot::GetLengthTimecode(HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfRational_t rate;
    omfSegObj_t segment = nullptr;
    omfLength_t length = 0;
    if (omfiMobSlotGetInfo(file, Handle(), &rate, &segment) != OM_ERR_NONE ||
        omfiComponentGetInfo(file, segment, nullptr, &length) != OM_ERR_NONE)
        return E_UNEXPECTED;
    if (rate.numerator <= 0 || rate.denominator <= 0)
        return E_UNEXPECTED;
    *out =
        HJ::TimeCode(HJ::Rational{rate.numerator, rate.denominator}, false, 0, 0, 0, 0) + static_cast<LONGLONG>(length);
    return S_OK;
}

HRESULT Slot::GetSlotID(ULONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfTrackID_t id = 0;
    if (omfiTrackGetInfo(file, m_mobHandle, Handle(), nullptr, 0, nullptr, nullptr, &id, nullptr) != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = static_cast<ULONG>(id);
    return S_OK;
}

HRESULT Slot::GetName(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    char name[kTrackNameSize] = {};
    if (omfiTrackGetInfo(file, m_mobHandle, Handle(), nullptr, kTrackNameSize, name, nullptr, nullptr, nullptr) !=
        OM_ERR_NONE)
        return E_UNEXPECTED;
    name[kTrackNameSize - 1] = '\0';
    *out = FromToolkitText(name);
    return S_OK;
}

HRESULT Slot::GetPhysicalNumber(ULONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfInt16 number = 0;
    if (omfsReadInt16(file, Handle(), OMTRAKPhysicalNum, &number) != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = static_cast<ULONG>(static_cast<std::int32_t>(number));
    return S_OK;
}

HRESULT Slot::SegmentKind(omfDDefObj_t* out)
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfSegObj_t segment = nullptr;
    if (omfiMobSlotGetInfo(file, Handle(), nullptr, &segment) != OM_ERR_NONE ||
        omfiComponentGetInfo(file, segment, out, nullptr) != OM_ERR_NONE)
        return E_UNEXPECTED;
    return S_OK;
}

bool Slot::KindIs(omfBool (*test)(omfHdl_t, omfDDefObj_t, omfInt32, omfErr_t*))
{
    omfDDefObj_t kind = nullptr;
    if (FAILED(SegmentKind(&kind)))
        return false;
    omfErr_t status = OM_ERR_NONE;
    return test(File(), kind, 0, &status) && status == OM_ERR_NONE;
}

bool Slot::IsPicture()
{
    return KindIs(&omfiIsPictureKind);
}

bool Slot::IsSound()
{
    return KindIs(&omfiIsSoundKind);
}

HRESULT Slot::GetTrackNumber(ULONG* out)
{
    if (!out)
        return E_POINTER;
    ULONG id = 0;
    HRESULT hr = GetSlotID(&id);
    if (FAILED(hr))
        return hr;
    if (!m_mob)
        return E_FAIL;
    omfDDefObj_t kind = nullptr;
    if (FAILED(hr = SegmentKind(&kind)))
        return hr;
    omfHdl_t file = File();
    using Lister = HRESULT (HJ::MobIF::*)(std::vector<ULONG>*);
    const std::pair<omfBool (*)(omfHdl_t, omfDDefObj_t, omfInt32, omfErr_t*), Lister> kinds[] = {
        {&omfiIsPictureKind, &HJ::MobIF::GetVideoSlotIDs},
        {&omfiIsSoundKind, &HJ::MobIF::GetAudioSlotIDs},
        {&omfiIsTimecodeKind, &HJ::MobIF::GetTimecodeSlotIDs},
        {&omfiIsEdgecodeKind, &HJ::MobIF::GetEdgecodeSlotIDs},
    };
    for (const auto& [test, list] : kinds) {
        omfErr_t status = OM_ERR_NONE;
        const bool matches = test(file, kind, 0, &status);
        if (status != OM_ERR_NONE)
            return E_UNEXPECTED;
        if (!matches)
            continue;
        std::vector<ULONG> ids;
        if (FAILED(hr = (m_mob.get()->*list)(&ids)))
            return hr;
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id) {
                *out = static_cast<ULONG>(i + 1);
                return S_OK;
            }
        return E_FAIL;
    }
    return E_NOTIMPL;
}

HRESULT Slot::SetPhysicalNumberAndName(ULONG, LONG)
{
    return E_NOTIMPL;
}

HRESULT Slot::SetPhysicalNumber(ULONG)
{
    return E_NOTIMPL;
}

HRESULT Slot::AppendComponent(HJ::ComponentIF*)
{
    return E_NOTIMPL;
}

HRESULT Slot::SetName(const wchar_t*)
{
    return E_NOTIMPL;
}

HRESULT Slot::SetMob(HJ::MobIF* mob)
{
    m_mob = mob;
    m_mobHandle = nullptr;
    if (!mob)
        return S_OK;
    IUnknown* internal = nullptr;
    HRESULT hr = mob->GetInternalObject(&internal);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IUnknown> held;
    held.attach(internal);
    IUnknown* carrier = nullptr;
    if (FAILED(hr = internal->QueryInterface(IID_COMFObject, reinterpret_cast<void**>(&carrier))))
        return hr;
    m_mobHandle = static_cast<COMFObject*>(carrier)->Handle();
    carrier->Release();
    return S_OK;
}

HRESULT Slot::GetMob(HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = m_mob.get();
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

// ---- TimelineSlot ----

HRESULT TimelineSlot::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<TimelineSlotInstance>(iid, out);
}

HRESULT TimelineSlot::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_TimelineSlotIF) {
        *out = static_cast<HJ::TimelineSlotIF*>(this);
        AddRef();
        return S_OK;
    }
    return Slot::QueryInterface(iid, out);
}

HRESULT TimelineSlot::GetEditRate(HJ::Rational* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfRational_t rate;
    if (omfiMobSlotGetInfo(file, Handle(), &rate, nullptr) != OM_ERR_NONE)
        return E_FAIL;
    *out = HJ::Rational{rate.numerator, rate.denominator};
    return S_OK;
}

HRESULT TimelineSlot::GetEditRateTimecode(HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    HJ::Rational rate{0, 0};
    const HRESULT hr = GetEditRate(&rate);
    if (FAILED(hr))
        return hr;
    if (rate.numerator <= 0 || rate.denominator <= 0)
        return E_UNEXPECTED;
    *out = HJ::TimeCode(rate, false, 0, 0, 0, 0);
    return S_OK;
}

HRESULT TimelineSlot::GetOrigin(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfPosition_t origin = 0;
    if (omfiTrackGetInfo(file, m_mobHandle, Handle(), nullptr, 0, nullptr, &origin, nullptr, nullptr) != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = origin;
    return S_OK;
}

namespace {

// The component of a sequence that covers `position` (counted from the
// sequence's start), searched into nested sequences.
HRESULT FindInSequence(HJ::SequenceIF* sequence, const HJ::TimeCode& zero, const HJ::TimeCode& position, int depth,
                       HJ::IFPtr<HJ::ComponentIF>* found, HJ::TimeCode* componentStart)
{
    if (depth > kMaxNesting)
        return E_FAIL;
    HJ::TimeCode cursor = zero;
    HRESULT result = E_FAIL;
    HJ::ForEachComponent(sequence, [&](HJ::IFPtr<HJ::ComponentIF>& component) -> HRESULT {
        HJ::TimeCode length;
        HRESULT hr = component->GetLengthTimecode(cursor.GetFPS(), &length);
        if (FAILED(hr))
            return result = hr;
        const LONGLONG frames = length.Position();
        if (HJ::Ask<HJ::TransitionIF>(component.get(), HJ::IID_TransitionIF)) {
            cursor = cursor - frames;
            return S_OK;
        }
        HJ::TimeCode end = cursor + frames;
        end.MapOffset(position.GetFPS(), 0, HJ::Rational{1, 1});
        if (!(end > position)) {
            cursor = cursor + frames;
            return S_OK;
        }
        if (auto nested = HJ::Ask<HJ::SequenceIF>(component.get(), HJ::IID_SequenceIF)) {
            HJ::TimeCode start = cursor;
            start.MapOffset(position.GetFPS(), 0, HJ::Rational{1, 1});
            result = FindInSequence(nested.get(), zero, position - start, depth + 1, found, componentStart);
            return E_ABORT;
        }
        *found = component;
        if (componentStart) {
            *componentStart = cursor;
            componentStart->MapOffset(position.GetFPS(), 0, HJ::Rational{1, 1});
        }
        result = S_OK;
        return E_ABORT;
    });
    return result;
}

} // namespace

HRESULT TimelineSlot::GetComponentChainAt(const HJ::TimeCode& position, LONGLONG, std::vector<HJ::ComponentIF*>* chain,
                                          HJ::TimeCode* componentStart)
{
    if (!chain)
        return E_POINTER;
    HJ::SegmentIF* raw = nullptr;
    HRESULT hr = GetSegment(&raw);
    auto segment = HJ::Adopt(raw);
    if (FAILED(hr))
        return hr;
    if (!segment)
        return E_FAIL;
    HJ::TimeCode zero;
    if (FAILED(hr = GetEditRateTimecode(&zero)))
        return hr;
    HJ::IFPtr<HJ::ComponentIF> found;
    if (auto sequence = HJ::Ask<HJ::SequenceIF>(segment.get(), HJ::IID_SequenceIF)) {
        if (FAILED(hr = FindInSequence(sequence.get(), zero, position, 0, &found, componentStart)))
            return hr;
    } else {
        HJ::TimeCode length;
        if (FAILED(hr = segment->GetLengthTimecode(zero.GetFPS(), &length)))
            return hr;
        length.MapOffset(position.GetFPS(), 0, HJ::Rational{1, 1});
        if (!(length > position))
            return E_FAIL;
        if (componentStart)
            *componentStart = position;
        found = HJ::Ask<HJ::ComponentIF>(segment.get(), HJ::IID_ComponentIF);
    }
    if (!found)
        return E_FAIL;
    return HJ::AppendResolvedChain(found.get(), kMaxNesting, chain);
}

} // namespace KO
