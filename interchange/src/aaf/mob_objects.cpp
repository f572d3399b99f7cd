// The bases of the objects inside a mob: owner links, component length and
// data kind, byte attributes of components, and the segment base.
#include "tessel/aaf/mob_objects.h"

#include "aaf/aaf_query.h"
#include "tessel/aaf/parameters.h"

#include <aafsdk/aaf_ids.h>
#include <platform/text.h>

#include <cmath>
#include <string>

namespace KA {

namespace {

class MobObjectObject final : public MobObject {};
class ComponentObject final : public Component {};
class SegmentObject final : public Segment {};

const wchar_t kOwnList[] = L"_ALL_OBJECT_ATTRS";
// The byte-array type of component attributes, and where a tagged value with
// an empty value keeps its bytes.
constexpr const aafUID_t& kAttributeDataType = kTypeVornBagOfBits;
constexpr aafUID_t kTaggedValueExtensionData = {
    0xC12D81AC, 0xBD68, 0x4FEF, {0xA3, 0x7F, 0x56, 0x2D, 0x28, 0xE3, 0x71, 0x58}};

// The byte count a tagged value with an empty value keeps in its extension property.
HRESULT ExtensionDataSize(IAAFTaggedValue* entry, HJ::ContainerIF* container, platform::ComPtr<IAAFObject>& object,
                          std::uint32_t* size)
{
    HRESULT hr = S_OK;
    object = QueryAAF<IAAFObject>(entry, &hr);
    if (FAILED(hr))
        return hr;
    hr = ReadPropertyData(object.get(), container, kTaggedValueExtensionData, nullptr, nullptr, size, 0, nullptr);
    return hr == kSmallBuffer ? S_OK : hr;
}

template <typename T> HRESULT CopyOut(const HJ::IFPtr<T>& held, T** out)
{
    if (!out)
        return E_POINTER;
    *out = held.get();
    if (*out)
        static_cast<HJ::UnknownIF*>(*out)->AddRef();
    return S_OK;
}

} // namespace

HRESULT WholeFrameRate(const aafRational_t& rate, int* fps)
{
    if (!fps)
        return E_POINTER;
    // A rate without a positive quotient has no frames to count in.
    if (rate.denominator <= 0 || rate.numerator <= 0)
        return E_UNEXPECTED;
    *fps = static_cast<int>(std::ceil(static_cast<double>(rate.numerator) / rate.denominator));
    return S_OK;
}

HJ::TimeCode ZeroTimecode(int fps)
{
    HJ::TimeCode zero;
    zero.SetFPS(fps);
    return zero;
}

HRESULT MobObject::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<MobObjectObject>(iid, out);
}

HRESULT MobObject::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_MobObjectIF) {
        *out = static_cast<HJ::MobObjectIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT MobObject::SetOwnerSlot(HJ::TimelineSlotIF* slot)
{
    m_ownerSlot = slot;
    return S_OK;
}

HRESULT MobObject::GetOwnerSlot(HJ::TimelineSlotIF** out)
{
    return CopyOut(m_ownerSlot, out);
}

HRESULT MobObject::SetParentComponent(HJ::ComponentIF* component)
{
    m_parentComponent = component;
    return S_OK;
}

HRESULT MobObject::GetParentComponent(HJ::ComponentIF** out)
{
    return CopyOut(m_parentComponent, out);
}

HRESULT Component::CreateInstance(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    return CreateAndQuery<ComponentObject>(iid, out);
}

HRESULT Component::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ComponentIF) {
        *out = static_cast<HJ::ComponentIF*>(this);
        AddRef();
        return S_OK;
    }
    return MobObject::QueryInterface(iid, out);
}

HRESULT Component::Initialize(IUnknown* aafObject, HJ::ContainerIF* container)
{
    if (!aafObject)
        return E_POINTER;
    HRESULT hr = S_OK;
    m_component = QueryAAF<IAAFComponent>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    return MobObject::Initialize(aafObject, container);
}

const aafUID_t* Component::GetAttributeListPropertyID() const
{
    return &kComponentAttributeList;
}

HRESULT Component::GetLengthTimecode(int fps, HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    if (!m_component)
        return E_UNEXPECTED;
    aafLength_t length = 0;
    HRESULT hr = m_component->GetLength(&length);
    if (FAILED(hr))
        return hr;
    HJ::IFPtr<HJ::TimelineSlotIF> slot;
    HJ::TimelineSlotIF* held = nullptr;
    if (FAILED(hr = GetOwnerSlot(&held)))
        return hr;
    slot = held;
    if (held)
        static_cast<HJ::UnknownIF*>(held)->Release();
    if (!slot) {
        *out = ZeroTimecode(fps);
        return S_OK;
    }
    HJ::TimeCode tc;
    const HRESULT result = slot->GetEditRateTimecode(&tc);
    if (FAILED(result))
        return result;
    tc = tc + length;
    HJ::Rational rate;
    if (FAILED(hr = slot->GetEditRate(&rate)))
        return hr;
    if (rate.denominator <= 0)
        return E_UNEXPECTED;
    const auto framesADay = static_cast<LONGLONG>(static_cast<double>(rate.numerator) / rate.denominator * 86400);
    // A length that runs past 24 hours ends on the last frame of the day at the
    // slot's rate; timecodes here do not wrap at midnight, so the day is counted.
    if (length > tc.Position() || tc.Position() >= framesADay) {
        tc.Reset();
        tc = tc + (framesADay - 1);
    }
    if (FAILED(hr = tc.MapOffset(fps, 0, HJ::Rational{1, 1})))
        return hr;
    *out = tc;
    return result;
}

HRESULT Component::GetDataKind(LONG* out)
{
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = Container(&hr);
    if (!out || !container)
        return FAILED(hr) ? hr : E_POINTER;
    if (!m_component)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFDataDef> definition;
    if (FAILED(hr = m_component->GetDataDef(definition.put())))
        return hr;
    platform::ComPtr<IAAFDictionary> dictionary;
    if (FAILED(hr = AAFObject()->GetDictionary(dictionary.put())))
        return hr;
    const aafUID_t kinds[] = {kAAFDataDef_LegacyPicture, kAAFDataDef_LegacySound, kAAFDataDef_LegacyTimecode};
    for (LONG kind = 0; kind < 3; ++kind) {
        platform::ComPtr<IAAFDataDef> looked;
        if (FAILED(hr = dictionary->LookupDataDef(kinds[kind], looked.put())))
            return hr;
        aafBoolean_t converts = 0;
        if (FAILED(hr = definition->DoesDataDefConvertTo(looked.get(), &converts)))
            return hr;
        if (converts) {
            *out = kind;
            return S_OK;
        }
    }
    return E_NOTIMPL;
}

HRESULT Component::FindListEntry(const wchar_t* list, const wchar_t* name, platform::ComPtr<IAAFTaggedValue>& entry)
{
    entry.reset();
    if (!list || !name)
        return E_POINTER;
    platform::ComPtr<IAAFObject> holder;
    HRESULT hr = FindAttributeList(kComponentAttributeList, list, holder.put());
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_FALSE;
    hr = FindTaggedValue(holder.get(), name, entry.put());
    if (hr != S_OK) {
        entry.reset();
        return FAILED(hr) ? hr : S_FALSE;
    }
    return S_OK;
}

HRESULT Component::GetAttributeData(const wchar_t* name, ULONG size, BYTE* buffer)
{
    return GetListAttributeData(kOwnList, name, size, buffer);
}

HRESULT Component::GetListAttributeData(const wchar_t* list, const wchar_t* name, ULONG size, BYTE* buffer)
{
    if (!buffer)
        return E_POINTER;
    platform::ComPtr<IAAFTaggedValue> entry;
    HRESULT hr = FindListEntry(list, name, entry);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK) {
        // A buffer of no bytes has no first byte to clear.
        if (size > 0)
            buffer[0] = 0;
        return S_FALSE;
    }
    aafUInt32 length = 0;
    if (FAILED(hr = entry->GetValueBufLen(&length)))
        return hr;
    if (length > 0) {
        if (size < length)
            return E_FAIL;
        aafUInt32 read = 0;
        if (FAILED(hr = entry->GetValue(length, buffer, &read)))
            return hr;
        return read > length ? E_FAIL : hr;
    }
    platform::ComPtr<IAAFObject> object;
    std::uint32_t stored = 0;
    if (FAILED(hr = ExtensionDataSize(entry.get(), Container(), object, &stored)))
        return hr;
    if (size < stored)
        return E_FAIL;
    if (stored == 0)
        return hr;
    return ReadPropertyData(object.get(), Container(), kTaggedValueExtensionData, nullptr, nullptr, &stored, size,
                            buffer);
}

HRESULT Component::GetAttributeDataSize(const wchar_t* name, ULONG* out)
{
    return GetListAttributeDataSize(kOwnList, name, out);
}

HRESULT Component::GetListAttributeDataSize(const wchar_t* list, const wchar_t* name, ULONG* out)
{
    if (!out)
        return E_POINTER;
    platform::ComPtr<IAAFTaggedValue> entry;
    HRESULT hr = FindListEntry(list, name, entry);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK) {
        *out = 0;
        return S_FALSE;
    }
    aafUInt32 length = 0;
    if (FAILED(hr = entry->GetValueBufLen(&length)))
        return hr;
    if (length > 0) {
        *out = length;
        return hr;
    }
    platform::ComPtr<IAAFObject> object;
    std::uint32_t stored = 0;
    if (FAILED(hr = ExtensionDataSize(entry.get(), Container(), object, &stored)))
        return hr;
    *out = stored;
    return S_OK;
}

HRESULT Component::SetAttributeData(const wchar_t* name, ULONG size, const BYTE* data)
{
    return SetListAttributeData(kOwnList, name, size, data);
}

HRESULT Component::SetListAttributeData(const wchar_t* list, const wchar_t* name, ULONG size, const BYTE* data)
{
    HRESULT hr = S_OK;
    if (!data || !name || !list || !Container(&hr))
        return FAILED(hr) ? hr : E_POINTER;
    platform::ComPtr<IAAFObject> holder;
    if ((hr = FindAttributeList(kComponentAttributeList, list, holder.put())) != S_OK)
        return FAILED(hr) ? hr : S_FALSE;
    platform::ComPtr<IAAFDictionary> dictionary;
    if (FAILED(hr = AAFObject()->GetDictionary(dictionary.put())))
        return hr;
    platform::ComPtr<IAAFTaggedValue> value;
    platform::ComPtr<IAAFTypeDef> type;
    if (FAILED(hr = dictionary->CreateInstance(kAAFClassID_TaggedValue, IID_IAAFTaggedValue,
                                               reinterpret_cast<IUnknown**>(value.put()))) ||
        FAILED(hr = dictionary->LookupTypeDef(kAttributeDataType, type.put())))
        return hr;
    const std::u16string units = platform::ToUtf16(name);
    if (FAILED(hr = value->Initialize(units.c_str(), type.get(), size, const_cast<BYTE*>(data))))
        return hr;
    return AddTaggedValueTo(holder.get(), value.get());
}

HRESULT Segment::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<SegmentObject>(iid, out);
}

HRESULT Segment::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_SegmentIF) {
        *out = static_cast<HJ::SegmentIF*>(this);
        AddRef();
        return S_OK;
    }
    return Component::QueryInterface(iid, out);
}

HRESULT Segment::Initialize(IUnknown* aafObject, HJ::ContainerIF* container)
{
    if (!aafObject)
        return E_POINTER;
    HRESULT hr = S_OK;
    m_segment = QueryAAF<IAAFSegment>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    return Component::Initialize(aafObject, container);
}

} // namespace KA
