/*
 * Binds a wrapper to an AAF SDK object and reaches that object's properties, definition and
 * generation tracking through it. Initialize has to come first: it keeps the AAF interface in
 * m_aaf and records the owning container, and the calls that use m_aaf directly answer E_POINTER
 * without it. Property calls take an identifier, turn it into a definition through the object's
 * own class, and pass that to the SDK; values come back in a wrapper bound to the same owner. The
 * product queries go to the container instead, once it is known to be still alive.
 */
#include "tessel/aaf/object.h"

#include "aaf/aaf_query.h"

#include <new>

namespace KA {

namespace {

// A plain wrapper, as the raw reader and CreateInstance hand it out.
class PlainObject final : public Object {};

class PlainPropertyValue final : public PropertyValue {};

} // namespace

HRESULT Object::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<PlainObject>(iid, out);
}

HRESULT PropertyValue::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<PlainPropertyValue>(iid, out);
}

HRESULT PropertyValue::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_PropertyValueIF) {
        *out = static_cast<HJ::PropertyValueIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT Object::Initialize(IUnknown* aafObject, HJ::ContainerIF* container)
{
    // The outcome of this query is not checked, so an object without IAAFObject still binds, and
    // calls that need m_aaf then report E_POINTER.
    if (aafObject)
        m_aaf = QueryAAF<IAAFObject>(aafObject);
    SetOwner(container);
    // The old token goes first, so that a second Initialize cannot judge the new container by the
    // lifetime of the previous one.
    m_containerAlive.reset();
    m_containerTracked = false;
    if (auto* identity = dynamic_cast<ContainerIdentity*>(container)) {
        m_containerAlive = identity->LifetimeToken();
        m_containerTracked = true;
    }
    return HJInitialize(aafObject);
}

// A token that was never set reads as expired too, so m_containerTracked must confirm that there
// is one to ask. A container without ContainerIdentity is returned with no lifetime check. The
// status tells a container that was not set (E_POINTER) from one that has gone (kContainerGone).
HJ::ContainerIF* Object::Container(HRESULT* status) const
{
    HJ::ContainerIF* container = GetOwner();
    HRESULT hr = S_OK;
    if (!container)
        hr = E_POINTER;
    else if (m_containerTracked && m_containerAlive.expired())
        hr = kContainerGone;
    if (status)
        *status = hr;
    return hr == S_OK ? container : nullptr;
}

HRESULT Object::LookupPropertyDef(const aafUID_t& id, IAAFPropertyDef** out)
{
    if (!m_aaf)
        return E_POINTER;
    platform::ComPtr<IAAFClassDef> classDef;
    HRESULT hr = m_aaf->GetDefinition(classDef.put());
    if (FAILED(hr))
        return hr;
    return classDef->LookupPropertyDef(id, out);
}

HRESULT Object::LookupDictionaryType(const aafUID_t& typeID, IAAFTypeDef** out)
{
    if (!m_aaf || !out)
        return E_POINTER;
    platform::ComPtr<IAAFDictionary> dictionary;
    const HRESULT hr = m_aaf->GetDictionary(dictionary.put());
    if (FAILED(hr))
        return hr;
    return dictionary->LookupTypeDef(typeID, out);
}

HRESULT Object::GetGenerationID(aafUID_t* out)
{
    if (!out || !m_aaf)
        return E_POINTER;
    return m_aaf->GetGenerationAUID(out);
}

HRESULT Object::GetDefinitionID(aafUID_t* out)
{
    if (!out || !m_aaf)
        return E_POINTER;
    platform::ComPtr<IAAFClassDef> classDef;
    HRESULT hr = m_aaf->GetDefinition(classDef.put());
    if (FAILED(hr))
        return hr;
    // The identifier is read through the meta definition interface, which the class definition has
    // to be queried for.
    auto meta = QueryAAF<IAAFMetaDefinition>(classDef.get(), &hr);
    if (FAILED(hr))
        return hr;
    return meta->GetAUID(out);
}

HRESULT Object::IsGenerationTracked(bool* out)
{
    if (!out || !m_aaf)
        return E_POINTER;
    aafBoolean_t tracked = 0;
    const HRESULT hr = m_aaf->IsGenerationTracked(&tracked);
    if (SUCCEEDED(hr))
        *out = tracked != 0;
    return hr;
}

HRESULT Object::EnableGenerationTracking()
{
    return m_aaf ? m_aaf->EnableGenerationTracking() : E_POINTER;
}

HRESULT Object::DisableGenerationTracking()
{
    return m_aaf ? m_aaf->DisableGenerationTracking() : E_POINTER;
}

HRESULT Object::IsPropertyPresent(const aafUID_t& id, bool* out)
{
    if (!out || !m_aaf)
        return E_POINTER;
    *out = false;
    platform::ComPtr<IAAFPropertyDef> definition;
    // An identifier the class does not know gives the lookup's failure, with *out already false,
    // and not a plain "absent".
    HRESULT hr = LookupPropertyDef(id, definition.put());
    if (FAILED(hr))
        return hr;
    aafBoolean_t present = 0;
    hr = m_aaf->IsPropertyPresent(definition.get(), &present);
    if (SUCCEEDED(hr))
        *out = present != 0;
    return hr;
}

HRESULT Object::RemoveOptionalProperty(const aafUID_t& id)
{
    platform::ComPtr<IAAFPropertyDef> definition;
    // This also covers an empty m_aaf: the lookup fails with E_POINTER before the pointer is used
    // below.
    const HRESULT hr = LookupPropertyDef(id, definition.put());
    if (FAILED(hr))
        return hr;
    return m_aaf->RemoveOptionalProperty(definition.get());
}

HRESULT Object::CreateOptionalPropertyValue(const aafUID_t& id, HJ::PropertyValueIF** out)
{
    if (!out || !m_aaf)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFPropertyDef> definition;
    HRESULT hr = LookupPropertyDef(id, definition.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFPropertyValue> value;
    if (FAILED(hr = m_aaf->CreateOptionalPropertyValue(definition.get(), value.put())))
        return hr;
    return WrapPropertyValue(value.get(), out);
}

HRESULT Object::SetPropertyValue(const aafUID_t& id, HJ::PropertyValueIF* value)
{
    if (!value || !m_aaf)
        return E_POINTER;
    platform::ComPtr<IAAFPropertyDef> definition;
    HRESULT hr = LookupPropertyDef(id, definition.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IUnknown> aafValue;
    // The value is requested under the identifier of IAAFPropertyValue, which is what makes the
    // static_cast below valid without a second query.
    if (FAILED(hr = value->GetInternalObjectInterface(IID_IAAFPropertyValue, aafValue.put())))
        return hr;
    return m_aaf->SetPropertyValue(definition.get(), static_cast<IAAFPropertyValue*>(aafValue.get()));
}

HRESULT Object::GetPropertyValue(const aafUID_t& id, HJ::PropertyValueIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFPropertyValue> value;
    const HRESULT hr = LookupPropertyValue(id, value.put());
    // Compared with S_OK and not tested with FAILED, so a success code that brings no value also
    // ends here, with *out null.
    if (hr != S_OK)
        return hr;
    return WrapPropertyValue(value.get(), out);
}

HRESULT Object::WrapPropertyValue(IAAFPropertyValue* value, HJ::PropertyValueIF** out)
{
    if (!value || !out)
        return E_POINTER;
    *out = nullptr;
    HJ::PropertyValueIF* wrapper = nullptr;
    HRESULT hr = PropertyValue::CreateInstance(HJ::IID_PropertyValueIF, reinterpret_cast<void**>(&wrapper));
    if (FAILED(hr))
        return hr;
    // The base binding: values of objects made without a container stay readable.
    hr = dynamic_cast<Object*>(wrapper)->Object::Initialize(value, GetOwner());
    // The wrapper holds one reference from CreateInstance. It passes to the caller on success and
    // must be dropped here on failure.
    if (FAILED(hr)) {
        wrapper->Release();
        return hr;
    }
    *out = wrapper;
    return hr;
}

// Container runs first for its status, so the cast is tried only on an owner that passed the
// check. A null result always comes with a failing status, E_NOTIMPL when the owner has no
// identity, and the product getters rely on that to return hr as it is. The status pointer must
// not be null.
ContainerIdentity* Object::Identity(HRESULT* status) const
{
    HRESULT hr = S_OK;
    Container(&hr);
    auto* identity = SUCCEEDED(hr) ? dynamic_cast<ContainerIdentity*>(GetOwner()) : nullptr;
    if (SUCCEEDED(hr) && !identity)
        hr = E_NOTIMPL;
    *status = hr;
    return identity;
}

HRESULT Object::GetProductName(std::wstring* out)
{
    HRESULT hr = S_OK;
    ContainerIdentity* identity = Identity(&hr);
    return identity ? identity->GetProductName(out) : hr;
}

HRESULT Object::GetProductVersionMajor(WORD* out)
{
    HRESULT hr = S_OK;
    ContainerIdentity* identity = Identity(&hr);
    return identity ? identity->GetProductVersionMajor(out) : hr;
}

HRESULT Object::GetProductVersionMinor(WORD* out)
{
    HRESULT hr = S_OK;
    ContainerIdentity* identity = Identity(&hr);
    return identity ? identity->GetProductVersionMinor(out) : hr;
}

const aafUID_t* Object::GetAttributeListPropertyID() const
{
    return &kTaggedValueAttributeList;
}

} // namespace KA
