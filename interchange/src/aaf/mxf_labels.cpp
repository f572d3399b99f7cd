#include "tessel/aaf/mxf_labels.h"

#include "aaf/aaf_query.h"

#include <platform/com.h>

#include <cstring>

namespace {

constexpr HRESULT kNullArgument = static_cast<HRESULT>(0x80120164u);
constexpr HRESULT kNoSuchProperty = static_cast<HRESULT>(0x801200D9u);
constexpr HRESULT kNoPropertyExtension = static_cast<HRESULT>(0x801200CBu);

// The extensions of the library's build, known by identifier and operation position.
// {77F753B1-B6AC-4644-A421-A869ADFDC2B7}: position 32 registers a header label.
DEFINE_GUID(IID_HeaderLabelExtension, 0x77F753B1, 0xB6AC, 0x4644, 0xA4, 0x21, 0xA8, 0x69, 0xAD, 0xFD, 0xC2, 0xB7);
// {C091A19A-9513-4970-9781-EF8B98158932}: positions 3 to 8 of one property's MXF facet.
DEFINE_GUID(IID_PropertyExtension, 0xC091A19A, 0x9513, 0x4970, 0x97, 0x81, 0xEF, 0x8B, 0x98, 0x15, 0x89, 0x32);
// {16E80F16-A35C-427D-9EF1-E655F4C265DC}: the property extension with positions 9 and 10.
DEFINE_GUID(IID_PropertyExtension2, 0x16E80F16, 0xA35C, 0x427D, 0x9E, 0xF1, 0xE6, 0x55, 0xF4, 0xC2, 0x65, 0xDC);

struct HeaderLabelExtension : IUnknown {
    // Positions 3 to 31 are the header's own operations; this layer calls none of them through here.
    STDMETHOD(Unused03)() PURE;
    STDMETHOD(Unused04)() PURE;
    STDMETHOD(Unused05)() PURE;
    STDMETHOD(Unused06)() PURE;
    STDMETHOD(Unused07)() PURE;
    STDMETHOD(Unused08)() PURE;
    STDMETHOD(Unused09)() PURE;
    STDMETHOD(Unused10)() PURE;
    STDMETHOD(Unused11)() PURE;
    STDMETHOD(Unused12)() PURE;
    STDMETHOD(Unused13)() PURE;
    STDMETHOD(Unused14)() PURE;
    STDMETHOD(Unused15)() PURE;
    STDMETHOD(Unused16)() PURE;
    STDMETHOD(Unused17)() PURE;
    STDMETHOD(Unused18)() PURE;
    STDMETHOD(Unused19)() PURE;
    STDMETHOD(Unused20)() PURE;
    STDMETHOD(Unused21)() PURE;
    STDMETHOD(Unused22)() PURE;
    STDMETHOD(Unused23)() PURE;
    STDMETHOD(Unused24)() PURE;
    STDMETHOD(Unused25)() PURE;
    STDMETHOD(Unused26)() PURE;
    STDMETHOD(Unused27)() PURE;
    STDMETHOD(Unused28)() PURE;
    STDMETHOD(Unused29)() PURE;
    STDMETHOD(Unused30)() PURE;
    STDMETHOD(Unused31)() PURE;
    STDMETHOD(RegisterLabel)(const aafUID_t& label) PURE;
};

struct PropertyExtension : IUnknown {
    STDMETHOD(GetLabel)(aafUID_t* label) PURE;
    STDMETHOD(SetLabel)(const aafUID_t& label) PURE;
    STDMETHOD(GetNumber)(std::uint32_t* value) PURE;
    STDMETHOD(SetNumber)(std::uint32_t value) PURE;
    STDMETHOD(CountItems)(std::uint32_t* count) PURE;
    STDMETHOD(ReadItems)(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* read) PURE;
};

struct PropertyExtension2 : PropertyExtension {
    STDMETHOD(GetValue)(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* read) PURE;
    STDMETHOD(ReadItemsEx)(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* read) PURE;
};

template <typename I> HRESULT Ask(IUnknown* from, const GUID& iid, platform::ComPtr<I>& out)
{
    return from->QueryInterface(iid, out.put_void());
}

HRESULT PropertyDefinitionID(IAAFProperty* property, aafUID_t* out)
{
    platform::ComPtr<IAAFPropertyDef> definition;
    HRESULT hr = property->GetDefinition(definition.put());
    if (FAILED(hr))
        return hr;
    auto meta = KA::QueryAAF<IAAFMetaDefinition>(definition.get(), &hr);
    if (FAILED(hr))
        return hr;
    return meta->GetAUID(out);
}

HRESULT PropertyExtensionOf(IAAFObject* object, const aafUID_t& id, platform::ComPtr<PropertyExtension>& out)
{
    platform::ComPtr<IAAFProperty> property;
    const HRESULT hr = AafMxfFindProperty(object, id, property.put());
    if (FAILED(hr))
        return hr;
    return FAILED(Ask(property.get(), IID_PropertyExtension, out)) ? kNoPropertyExtension : S_OK;
}

std::uint32_t BigEndian(const std::uint8_t* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

HRESULT HeaderCall(IAAFHeader* header, const std::uint8_t* ul, bool pattern)
{
    if (!header || !ul)
        return kNullArgument;
    aafUID_t label{};
    AafMxfULToAUID(ul, &label);
    HRESULT hr = S_OK;
    auto header2 = KA::QueryAAF<IAAFHeader2>(header, &hr);
    if (FAILED(hr))
        return hr;
    return pattern ? header2->SetOperationalPattern(label) : header2->AddDescriptiveScheme(label);
}

} // namespace

HRESULT AafMxfAUIDToUL(const aafUID_t* auid, std::uint8_t* ul)
{
    if (!auid || !ul)
        return kNullArgument;
    std::memcpy(ul, auid->Data4, 8);
    for (int i = 0; i < 4; ++i)
        ul[8 + i] = static_cast<std::uint8_t>(auid->Data1 >> (24 - 8 * i));
    ul[12] = static_cast<std::uint8_t>(auid->Data2 >> 8);
    ul[13] = static_cast<std::uint8_t>(auid->Data2);
    ul[14] = static_cast<std::uint8_t>(auid->Data3 >> 8);
    ul[15] = static_cast<std::uint8_t>(auid->Data3);
    static constexpr std::uint8_t kClassPrefix[6] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06};
    // AAF classes standing for SMPTE sets carry 06 where MXF set keys carry 53.
    if (std::memcmp(ul, kClassPrefix, 6) == 0)
        ul[5] = 0x53;
    return S_OK;
}

HRESULT AafMxfULToAUID(const std::uint8_t* ul, aafUID_t* auid)
{
    if (!ul || !auid)
        return kNullArgument;
    std::memcpy(auid->Data4, ul, 8);
    auid->Data1 = BigEndian(ul + 8, 4);
    auid->Data2 = static_cast<std::uint16_t>(BigEndian(ul + 12, 2));
    auid->Data3 = static_cast<std::uint16_t>(BigEndian(ul + 14, 2));
    static constexpr std::uint8_t kSetPrefix[6] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53};
    if (std::memcmp(ul, kSetPrefix, 6) == 0)
        auid->Data4[5] = 0x06;
    return S_OK;
}

HRESULT AafMxfSetOperationalPattern(IAAFHeader* header, const std::uint8_t* ul)
{
    return HeaderCall(header, ul, true);
}

HRESULT AafMxfAddDescriptiveScheme(IAAFHeader* header, const std::uint8_t* ul)
{
    return HeaderCall(header, ul, false);
}

HRESULT AafMxfRegisterHeaderLabel(IAAFHeader* header, const std::uint8_t* ul)
{
    if (!header || !ul)
        return kNullArgument;
    aafUID_t label{};
    AafMxfULToAUID(ul, &label);
    platform::ComPtr<HeaderLabelExtension> extension;
    const HRESULT hr = Ask(header, IID_HeaderLabelExtension, extension);
    if (FAILED(hr))
        return hr;
    return extension->RegisterLabel(label);
}

HRESULT AafMxfFindProperty(IAAFObject* object, const aafUID_t& id, IAAFProperty** out)
{
    if (!object || !out)
        return kNullArgument;
    *out = nullptr;
    platform::ComPtr<IEnumAAFProperties> properties;
    if (FAILED(object->GetProperties(properties.put())))
        return kNoSuchProperty;
    platform::ComPtr<IAAFProperty> property;
    while (properties->NextOne(property.put()) == S_OK) {
        aafUID_t found{};
        if (SUCCEEDED(PropertyDefinitionID(property.get(), &found)) && KA::SameAUID(found, id)) {
            *out = property.detach();
            return S_OK;
        }
    }
    return kNoSuchProperty;
}

HRESULT AafMxfEnsureProperty(IAAFObject* object, const aafUID_t& id)
{
    platform::ComPtr<IAAFProperty> property;
    if (SUCCEEDED(AafMxfFindProperty(object, id, property.put())))
        return S_OK;
    platform::ComPtr<IAAFClassDef> classDef;
    platform::ComPtr<IAAFPropertyDef> definition;
    if (FAILED(object->GetDefinition(classDef.put())) || FAILED(classDef->LookupPropertyDef(id, definition.put())))
        return kNoSuchProperty;
    platform::ComPtr<IAAFPropertyValue> value;
    if (SUCCEEDED(object->CreateOptionalPropertyValue(definition.get(), value.put())))
        object->SetPropertyValue(definition.get(), value.get());
    return AafMxfFindProperty(object, id, property.put());
}

HRESULT AafMxfSetPropertyLabel(IAAFObject* object, const aafUID_t& id, const std::uint8_t* ul)
{
    if (!object || !ul)
        return kNullArgument;
    // A class without the property has nothing to label.
    if (FAILED(AafMxfEnsureProperty(object, id)))
        return S_OK;
    platform::ComPtr<PropertyExtension> extension;
    HRESULT hr = PropertyExtensionOf(object, id, extension);
    if (FAILED(hr))
        return hr;
    aafUID_t label{};
    AafMxfULToAUID(ul, &label);
    return extension->SetLabel(label);
}

HRESULT AafMxfSetPropertyNumber(IAAFObject* object, const aafUID_t& id, std::uint32_t value)
{
    if (!object)
        return kNullArgument;
    if (FAILED(AafMxfEnsureProperty(object, id)))
        return S_OK;
    platform::ComPtr<PropertyExtension> extension;
    const HRESULT hr = PropertyExtensionOf(object, id, extension);
    if (FAILED(hr))
        return hr;
    return extension->SetNumber(value);
}

HRESULT AafMxfGetPropertyCount(IAAFObject* object, const aafUID_t& id, std::uint32_t* count)
{
    if (!object || !count)
        return kNullArgument;
    platform::ComPtr<PropertyExtension> extension;
    const HRESULT hr = PropertyExtensionOf(object, id, extension);
    if (FAILED(hr))
        return hr;
    return extension->CountItems(count);
}

HRESULT AafMxfReadPropertyItems(IAAFObject* object, const aafUID_t& id, std::uint8_t* buffer, std::uint32_t count,
                                std::uint32_t* read)
{
    if (!object || !buffer || !read)
        return kNullArgument;
    platform::ComPtr<PropertyExtension> extension;
    const HRESULT hr = PropertyExtensionOf(object, id, extension);
    if (FAILED(hr))
        return hr;
    return extension->ReadItems(buffer, count, read);
}

HRESULT AafMxfReadPropertyItemsEx(IAAFObject* object, const aafUID_t& id, std::uint8_t* buffer, std::uint32_t count,
                                  std::uint32_t* read)
{
    if (!object || !buffer || !read)
        return kNullArgument;
    platform::ComPtr<PropertyExtension> extension;
    HRESULT hr = PropertyExtensionOf(object, id, extension);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<PropertyExtension2> second;
    if (FAILED(hr = Ask(extension.get(), IID_PropertyExtension2, second)))
        return hr;
    return second->ReadItemsEx(buffer, count, read);
}
