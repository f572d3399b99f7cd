#include "tessel/aaf/mxf_labels.h"

#include "aaf/aaf_query.h"

#include <platform/byte_fields.h>
#include <platform/com.h>

#include <cstring>
#include <type_traits>

namespace {

constexpr HRESULT kNullArgument = static_cast<HRESULT>(0x80120164u);
constexpr HRESULT kNoSuchProperty = static_cast<HRESULT>(0x801200D9u);
constexpr HRESULT kNoPropertyExtension = static_cast<HRESULT>(0x801200CBu);
constexpr HRESULT kValueOutOfRange = static_cast<HRESULT>(0x8012016Cu);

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

HRESULT PropertyExtensionOf(IAAFObject* object, const aafUID_t& id, platform::ComPtr<IAAFPropertyMXF>& out)
{
    return AafMxfGetPropertyExtension(object, id, out.put());
}

// Calls `call` with the property's extension `I`: the property extension, or a further one asked of it.
template <typename I, typename Call> HRESULT OnExtension(IAAFObject* object, const aafUID_t& id, Call call)
{
    platform::ComPtr<IAAFPropertyMXF> extension;
    HRESULT hr = PropertyExtensionOf(object, id, extension);
    if (FAILED(hr))
        return hr;
    if constexpr (std::is_same_v<I, IAAFPropertyMXF>) {
        return call(extension.get());
    } else {
        platform::ComPtr<I> further;
        if (FAILED(hr = Ask(extension.get(), AAFInterfaceID<I>::value, further)))
            return hr;
        return call(further.get());
    }
}

std::uint32_t BigEndian(const std::uint8_t* bytes, int count)
{
    return static_cast<std::uint32_t>(platform::LoadBigEndian(bytes, count));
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
    platform::ComPtr<IAAFHeaderMXF> extension;
    const HRESULT hr = Ask(header, IID_IAAFHeaderMXF, extension);
    if (FAILED(hr))
        return hr;
    return extension->RegisterEssenceContainerLabel(label);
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

HRESULT AafMxfGetPropertyExtension(IAAFObject* object, const aafUID_t& id, IAAFPropertyMXF** out)
{
    if (!out)
        return kNullArgument;
    *out = nullptr;
    platform::ComPtr<IAAFProperty> property;
    const HRESULT hr = AafMxfFindProperty(object, id, property.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFPropertyMXF> extension;
    if (FAILED(Ask(property.get(), IID_IAAFPropertyMXF, extension)))
        return kNoPropertyExtension;
    *out = extension.detach();
    return S_OK;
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
    aafUID_t label{};
    AafMxfULToAUID(ul, &label);
    return OnExtension<IAAFPropertyMXF>(object, id, [&](IAAFPropertyMXF* e) { return e->SetLabel(label); });
}

HRESULT AafMxfSetPropertyNumber(IAAFObject* object, const aafUID_t& id, std::uint32_t value)
{
    if (!object)
        return kNullArgument;
    if (FAILED(AafMxfEnsureProperty(object, id)))
        return S_OK;
    return OnExtension<IAAFPropertyMXF>(object, id, [&](IAAFPropertyMXF* e) { return e->SetNumber(value); });
}

HRESULT AafMxfGetPropertyCount(IAAFObject* object, const aafUID_t& id, std::uint32_t* count)
{
    if (!object || !count)
        return kNullArgument;
    return OnExtension<IAAFPropertyMXF>(object, id, [&](IAAFPropertyMXF* e) { return e->CountItems(count); });
}

HRESULT AafMxfReadPropertyItems(IAAFObject* object, const aafUID_t& id, std::uint64_t* buffer, std::uint32_t count,
                                std::uint32_t* read)
{
    if (!object || !buffer || !read)
        return kNullArgument;
    return OnExtension<IAAFPropertyMXF>(object, id,
                                        [&](IAAFPropertyMXF* e) { return e->ReadItems(buffer, count, read); });
}

HRESULT AafMxfReadPropertyItemsEx(IAAFObject* object, const aafUID_t& id, std::int32_t* buffer, std::uint32_t count,
                                  std::uint32_t* read)
{
    if (!object || !buffer || !read)
        return kNullArgument;
    return OnExtension<IAAFPropertyMXF2>(
        object, id, [&](IAAFPropertyMXF2* e) { return e->ReadExtendedItems(buffer, count, read); });
}

HRESULT AafMxfGetPropertyLabel(IAAFObject* object, const aafUID_t& id, std::uint8_t* ul)
{
    if (!object || !ul)
        return kNullArgument;
    return OnExtension<IAAFPropertyMXF>(object, id, [&](IAAFPropertyMXF* e) {
        aafUID_t label{};
        const HRESULT hr = e->GetLabel(&label);
        return FAILED(hr) ? hr : AafMxfAUIDToUL(&label, ul);
    });
}

HRESULT AafMxfGetPropertyNumber(IAAFObject* object, const aafUID_t& id, std::uint32_t* number)
{
    if (!object || !number)
        return kNullArgument;
    return OnExtension<IAAFPropertyMXF>(object, id, [&](IAAFPropertyMXF* e) { return e->GetNumber(number); });
}

HRESULT AafMxfGetPropertyValueEx(IAAFObject* object, const aafUID_t& id, std::uint64_t* value)
{
    if (!object || !value)
        return kNullArgument;
    return OnExtension<IAAFPropertyMXF2>(object, id, [&](IAAFPropertyMXF2* e) { return e->GetValue(value); });
}

HRESULT AafMxfSetPropertyLabelValues(IAAFObject* object, const aafUID_t& id, const std::uint8_t* ul, std::uint32_t kag,
                                     std::uint32_t streamID)
{
    if (!object)
        return kNullArgument;
    if (kag == 0 || streamID == 0)
        return kValueOutOfRange;
    if (!ul)
        return kNullArgument;
    if (FAILED(AafMxfEnsureProperty(object, id)))
        return S_OK;
    aafUID_t label{};
    AafMxfULToAUID(ul, &label);
    return OnExtension<IAAFPropertyMXF3>(
        object, id, [&](IAAFPropertyMXF3* e) { return e->SetLabelAndValues(label, kag, streamID); });
}

HRESULT AafMxfSetPropertyValues(IAAFObject* object, const aafUID_t& id, std::uint32_t kag, std::uint32_t streamID)
{
    if (!object)
        return kNullArgument;
    if (FAILED(AafMxfEnsureProperty(object, id)))
        return S_OK;
    return OnExtension<IAAFPropertyMXF3>(object, id, [&](IAAFPropertyMXF3* e) { return e->SetValues(kag, streamID); });
}
