// The vendor types, properties and interpolation definitions the container
// adds to the dictionaries of the files it opens.
#include "tessel/aaf/container.h"
#include "tessel/aaf/mob.h"
#include "tessel/aaf/parameters.h"
#include "tessel/aaf/segments.h"

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_ids.h>

namespace KA {

namespace {

// Class identifier that RegisterInterpolationDef passes to the dictionary's CreateInstance when a
// definition has to be made.
constexpr aafUID_t kInterpolationDefinitionClass = {
    0x0D010101, 0x0101, 0x2100, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}};

// Registers `id` as a variable-length array of UInt8 under `name`. The order is fixed: create the
// empty definition, initialise it with its element type, then register it. Any failing step
// returns its own code with nothing registered.
HRESULT RegisterByteArrayType(IAAFDictionary* dictionary, const aafUID_t& id, const char16_t* name)
{
    // A file this layer wrote before already has the type; registering it again would fail the open.
    platform::ComPtr<IAAFTypeDef> known;
    if (SUCCEEDED(dictionary->LookupTypeDef(id, known.put())) && known)
        return S_OK;
    // A type definition belongs to the dictionary's own metadata, so it comes from
    // CreateMetaInstance. Ordinary objects, such as the interpolation definitions below, come from
    // CreateInstance.
    platform::ComPtr<IUnknown> created;
    HRESULT hr =
        dictionary->CreateMetaInstance(kAAFClassID_TypeDefVariableArray, IID_IAAFTypeDefVariableArray, created.put());
    if (FAILED(hr))
        return hr;
    auto array = QueryAAF<IAAFTypeDefVariableArray>(created.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFTypeDef> byteType;
    if (FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_UInt8, byteType.put())))
        return hr;
    if (FAILED(hr = array->Initialize(id, byteType.get(), name)))
        return hr;
    // RegisterTypeDef takes the general type interface, so the finished array is queried for it
    // first.
    auto type = QueryAAF<IAAFTypeDef>(array.get(), &hr);
    if (FAILED(hr))
        return hr;
    return dictionary->RegisterTypeDef(type.get());
}

} // namespace

// Prepares the container's own dictionary once. Both array types and the read properties must
// succeed before the flag is set. After a failure a later call runs the whole sequence again, and
// the lookups pass over whatever was already registered.
HRESULT Container::RegisterVendorExtensions()
{
    if (m_extensionsRegistered)
        return S_OK;
    IAAFDictionary* dictionary = m_dictionary.get();
    if (!dictionary)
        return E_FAIL;
    HRESULT hr = RegisterByteArrayType(dictionary, kTypeVornBagOfBits, u"VornBagOfBits");
    if (FAILED(hr) || FAILED(hr = RegisterByteArrayType(dictionary, kTypeVornGlobalKeyFrame, u"VornGlobalKeyFrame")))
        return hr;
    if (FAILED(hr = RegisterReadProperties(dictionary)))
        return hr;
    m_extensionsRegistered = true;
    return S_OK;
}

// Works on the dictionary it is given and keeps no flag. Repeating the array types is harmless
// because RegisterByteArrayType looks each one up first.
HRESULT Container::RegisterEffectExtensions(IAAFDictionary* dictionary)
{
    if (!dictionary)
        return E_FAIL;
    HRESULT hr = RegisterByteArrayType(dictionary, kTypeVornBagOfBits, u"VornBagOfBits");
    if (FAILED(hr) || FAILED(hr = RegisterByteArrayType(dictionary, kTypeVornGlobalKeyFrame, u"VornGlobalKeyFrame")))
        return hr;
    return RegisterEffectDefinitions(dictionary);
}

HRESULT Container::RegisterReadProperties(IAAFDictionary* dictionary)
{
    if (!dictionary)
        return E_FAIL;
    // These two pointers own the types that the table below refers to, so they must live as long
    // as the table does.
    platform::ComPtr<IAAFTypeDef> listType;
    platform::ComPtr<IAAFTypeDef> uint32Type;
    HRESULT hr = S_OK;
    if (FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_TaggedValueVector, listType.put())) ||
        FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_UInt32, uint32Type.put())))
        return hr;
    // One row of the table: the property, the class that carries it and its value type. `type` is
    // a borrowed pointer.
    struct ReadProperty {
        const char16_t* name;
        aafUID_t id;
        aafUID_t classID;
        IAAFTypeDef* type;
    };
    const ReadProperty properties[] = {
        {u"AppCode", kMobUsageProperty, kAAFClassID_InterchangeObject, uint32Type.get()},
        {u"ComponentAttributeList", kComponentAttributeList, kAAFClassID_Component, listType.get()},
        {u"TimelineMobAttributeList", kTimelineMobAttributeList, kAAFClassID_TimelineMobSlot, listType.get()},
        {u"MobAttributeList", kMobAttributeList, kAAFClassID_Mob, listType.get()},
        {u"TaggedValueAttributeList", kTaggedValueAttributeList, kAAFClassID_TaggedValue, listType.get()},
    };
    // Files from other applications lack them; a file that has them keeps its
    // own. Every property is tried; the first failure is returned.
    HRESULT first = S_OK;
    for (const ReadProperty& property : properties) {
        platform::ComPtr<IAAFClassDef> classDef;
        platform::ComPtr<IAAFPropertyDef> definition;
        // The chain stops at the first step that settles the row. A missing class is a failure, a
        // property found with S_OK needs nothing more, and any other lookup result leads to
        // registration. Being optional, the property may be absent from objects of that class.
        if (FAILED(hr = dictionary->LookupClassDef(property.classID, classDef.put())) ||
            (classDef->LookupPropertyDef(property.id, definition.put()) != S_OK &&
             FAILED(hr = classDef->RegisterOptionalPropertyDef(property.id, property.name, property.type,
                                                               definition.put()))))
            first = FAILED(first) ? first : hr;
    }
    return first;
}

// Adds the definition unless the dictionary already has one for `id`. It returns nothing, so a
// caller cannot learn here that a step failed.
void Container::RegisterInterpolationDef(IAAFDictionary* dictionary, const aafUID_t& id, const char16_t* name,
                                         const char16_t* description)
{
    if (!dictionary)
        return;
    platform::ComPtr<IAAFInterpolationDef> existing;
    if (SUCCEEDED(dictionary->LookupInterpolationDef(id, existing.put())) && existing)
        return;
    platform::ComPtr<IUnknown> created;
    if (FAILED(dictionary->CreateInstance(kInterpolationDefinitionClass, IID_IAAFInterpolationDef, created.put())))
        return;
    auto definition = QueryAAF<IAAFInterpolationDef>(created.get());
    if (definition && SUCCEEDED(definition->Initialize(id, name, description)))
        dictionary->RegisterInterpolationDef(definition.get());
}

} // namespace KA
