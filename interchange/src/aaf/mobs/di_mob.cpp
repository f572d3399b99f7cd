#include "tessel/aaf/mobs.h"

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_ids.h>

namespace KA {

namespace {

class DIMobObject final : public DIMob {};
class DIDescriptorObject final : public DIDescriptor {};

} // namespace

HRESULT DIDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<DIDescriptorObject>(iid, out);
}

HRESULT DIDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_DIDescriptorIF) {
        *out = static_cast<HJ::DIDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return EssenceDescriptor::QueryInterface(iid, out);
}

HRESULT DIDescriptor::InitializeForMob(IUnknown* aafDescriptor, HJ::MobIF*, HJ::ContainerIF* container)
{
    if (!aafDescriptor)
        return E_POINTER;
    return EssenceDescriptor::Initialize(aafDescriptor, container);
}

HRESULT DIMob::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<DIMobObject>(iid, out);
}

DIMob::~DIMob()
{
    if (m_descriptor)
        m_descriptor->Release();
}

HRESULT DIMob::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_DIMobIF) {
        *out = static_cast<HJ::DIMobIF*>(this);
        AddRef();
        return S_OK;
    }
    return Mob::QueryInterface(iid, out);
}

HRESULT DIMob::InitializeFromSourceMob(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container)
{
    HRESULT hr = Mob::Initialize(aafMob, context, container);
    if (FAILED(hr))
        return hr;
    m_sourceMob = QueryAAF<IAAFSourceMob>(aafMob, &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFEssenceDescriptor> descriptor;
    if (FAILED(hr = m_sourceMob->GetEssenceDescriptor(descriptor.put())))
        return hr;
    if (m_descriptor) {
        m_descriptor->Release();
        m_descriptor = nullptr;
    }
    if (FAILED(hr = DIDescriptor::CreateInstance(HJ::IID_DIDescriptorIF, reinterpret_cast<void**>(&m_descriptor))))
        return hr;
    return m_descriptor->InitializeForMob(descriptor.get(), static_cast<HJ::DIMobIF*>(this), container);
}

HRESULT DIMob::GetMobKind(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 8;
    return S_OK;
}

HRESULT DIMob::SetPosition(const HJ::TimeCode&)
{
    return E_FAIL;
}

HRESULT DIMob::GetPositionTimecode(LONG, LONG, HJ::TimeCode*)
{
    return E_FAIL;
}

bool IsDigIntDescriptor(IUnknown* descriptor)
{
    auto object = QueryAAF<IAAFObject>(descriptor);
    platform::ComPtr<IAAFClassDef> definition;
    platform::ComPtr<IAAFPropertyDef> name;
    return object && SUCCEEDED(object->GetDefinition(definition.put())) &&
           SUCCEEDED(definition->LookupPropertyDef(kDigIntNameProperty, name.put()));
}

HRESULT RegisterDigIntDescriptorClass(IAAFDictionary* dictionary)
{
    if (!dictionary)
        return E_POINTER;
    platform::ComPtr<IAAFClassDef> existing;
    if (SUCCEEDED(dictionary->LookupClassDef(kDigIntDescriptorClass, existing.put())))
        return S_OK;
    platform::ComPtr<IAAFClassDef> definition;
    HRESULT hr = dictionary->CreateMetaInstance(kAAFClassID_ClassDef, IID_IAAFClassDef,
                                                reinterpret_cast<IUnknown**>(definition.put()));
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFClassDef> parent;
    if (FAILED(hr = dictionary->LookupClassDef(kAAFClassID_EssenceDescriptor, parent.put())) ||
        FAILED(hr = definition->Initialize(kDigIntDescriptorClass, parent.get(), u"DigIntDescriptor", kAAFTrue)))
        return hr;
    platform::ComPtr<IAAFTypeDef> text;
    if (FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_String, text.put())))
        return hr;
    platform::ComPtr<IAAFPropertyDef> property;
    definition->RegisterOptionalPropertyDef(kDigIntNameProperty, u"Name", text.get(), property.put());
    return dictionary->RegisterClassDef(definition.get());
}

} // namespace KA
