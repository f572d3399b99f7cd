#include "tessel/omf/components.h"

#include "aaf/aaf_query.h"
#include "interface_query.h"

namespace KO {

namespace {

class ComponentInstance final : public Component {};
class SegmentInstance final : public Segment {};
class TimecodeInstance final : public Timecode {};
class EnumComponentsInstance final : public EnumComponents {};

// Answers `iid` with `face` when they match.
template <typename I> bool Answer(const GUID& iid, const GUID& own, I* face, void** out)
{
    if (iid != own)
        return false;
    *out = face;
    face->AddRef();
    return true;
}

} // namespace

// ---- Component ----

HRESULT Component::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<ComponentInstance>(iid, out);
}

HRESULT Component::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (Answer(iid, HJ::IID_ComponentIF, static_cast<HJ::ComponentIF*>(this), out))
        return S_OK;
    return MobObject::QueryInterface(iid, out);
}

HRESULT Component::Initialize(IUnknown* wrapper, HJ::ContainerIF* container)
{
    return wrapper ? Object::Initialize(wrapper, container) : E_POINTER;
}

HRESULT Component::GetLength(omfLength_t* out)
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    return omfiComponentGetInfo(file, Handle(), nullptr, out) == OM_ERR_NONE ? S_OK : E_UNEXPECTED;
}

HRESULT Component::GetLengthTimecode(int fps, HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    omfLength_t length = 0;
    HRESULT hr = GetLength(&length);
    if (FAILED(hr))
        return hr;
    HJ::TimelineSlotIF* rawSlot = nullptr;
    hr = GetOwnerSlot(&rawSlot);
    auto slot = HJ::Adopt(rawSlot);
    if (!slot) {
        *out = HJ::TimeCode();
        out->SetFPS(fps);
        return hr;
    }
    const HRESULT rateResult = slot->GetEditRateTimecode(out);
    if (FAILED(rateResult))
        return rateResult;
    HJ::Rational rate{0, 0};
    if (FAILED(hr = slot->GetEditRate(&rate)))
        return hr;
    if (rate.numerator <= 0 || rate.denominator <= 0)
        return E_UNEXPECTED;
    // A length of a day or more is capped one frame under a day of the slot's rate.
    const LONGLONG day = static_cast<LONGLONG>(rate.numerator) * 86400 / rate.denominator;
    *out = *out + static_cast<LONGLONG>(length);
    if (out->Position() < length || out->Position() >= day) {
        out->Reset();
        *out = *out + (day - 1);
    }
    out->MapOffset(fps, 0, HJ::Rational{1, 1});
    return rateResult;
}

// ---- Segment ----

HRESULT Segment::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<SegmentInstance>(iid, out);
}

HRESULT Segment::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (Answer(iid, HJ::IID_SegmentIF, static_cast<HJ::SegmentIF*>(this), out))
        return S_OK;
    return Component::QueryInterface(iid, out);
}

// ---- Timecode ----

HRESULT Timecode::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<TimecodeInstance>(iid, out);
}

HRESULT Timecode::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (Answer(iid, HJ::IID_TimecodeIF, static_cast<HJ::TimecodeIF*>(this), out))
        return S_OK;
    return Segment::QueryInterface(iid, out);
}

HRESULT Timecode::GetTimecode(HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfPosition_t startFrame = 0;
    omfUInt16 fps = 0;
    omfBool drop = 0;
    if (omfiTimecodeGetInfo(file, Handle(), nullptr, nullptr, &startFrame, &fps, &drop) != OM_ERR_NONE)
        return E_UNEXPECTED;
    // 25 frames a second have no drop-frame form: such a record is not a timecode.
    if (fps == 25 && drop)
        return E_UNEXPECTED;
    out->Reset();
    *out = HJ::TimeCode(static_cast<int>(fps), drop != 0, 0, 0, 0, 0) +
           static_cast<LONGLONG>(static_cast<std::uint32_t>(startFrame));
    return S_OK;
}

// ---- EnumComponents ----

HRESULT EnumComponents::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<EnumComponentsInstance>(iid, out);
}

EnumComponents::~EnumComponents()
{
    if (m_iterator)
        omfiIteratorDispose(m_iteratorFile, m_iterator);
}

HRESULT EnumComponents::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (Answer(iid, HJ::IID_EnumComponentsIF, static_cast<HJ::EnumComponentsIF*>(this), out))
        return S_OK;
    return MobObject::QueryInterface(iid, out);
}

HRESULT EnumComponents::Initialize(IUnknown* wrapper, HJ::ContainerIF* container)
{
    HRESULT hr = Object::Initialize(wrapper, container);
    if (FAILED(hr))
        return hr;
    return Reset();
}

HRESULT EnumComponents::Reset()
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    if (m_iterator && omfiIteratorDispose(m_iteratorFile, m_iterator) != OM_ERR_NONE) {
        m_iterator = nullptr;
        return E_UNEXPECTED;
    }
    m_iterator = nullptr;
    if (omfiIteratorAlloc(file, &m_iterator) != OM_ERR_NONE) {
        m_iterator = nullptr;
        return E_UNEXPECTED;
    }
    m_iteratorFile = file;
    return S_OK;
}

HRESULT EnumComponents::NextOne(HJ::ComponentIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    if (!File(&hr))
        return hr;
    omfPosition_t offset = 0;
    omfCpntObj_t component = nullptr;
    if (!m_iterator || omfiSequenceGetNextCpnt(m_iterator, Handle(), nullptr, &offset, &component) != OM_ERR_NONE)
        return E_UNEXPECTED;
    return CreateComponent(component, out);
}

HRESULT WrapEnumComponents(Object* creator, omfSegObj_t sequence, HJ::EnumComponentsIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IUnknown* rawWrapper = nullptr;
    HRESULT hr = Object::WrapHandle(sequence, &rawWrapper);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IUnknown> wrapper;
    wrapper.attach(rawWrapper);
    HJ::EnumComponentsIF* raw = nullptr;
    if (FAILED(hr = EnumComponents::CreateInstance(HJ::IID_EnumComponentsIF, reinterpret_cast<void**>(&raw))))
        return hr;
    auto made = HJ::Adopt(raw);
    if (FAILED(hr = dynamic_cast<EnumComponents*>(made.get())->Initialize(wrapper.get(), creator->GetOwner())) ||
        FAILED(hr = creator->LinkOwners(made.get())))
        return hr;
    *out = made.get();
    (*out)->AddRef();
    return S_OK;
}

} // namespace KO
