#include "tessel/aaf/mobs.h"

#include "aaf/aaf_query.h"
#include "aaf/vendor_classes.h"

#include <aafsdk/aaf_ids.h>

namespace KA {

namespace {

class CacheMobObject final : public CacheMob {};
class CacheDescriptorObject final : public CacheDescriptor {};

} // namespace

HRESULT CacheDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CacheDescriptorObject>(iid, out);
}

HRESULT CacheDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_CacheDescriptorIF) {
        *out = static_cast<HJ::CacheDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return FileSourceDescriptor::QueryInterface(iid, out);
}

HRESULT CacheDescriptor::InitializeForMob(IUnknown* aafDescriptor, HJ::UnknownIF* owner, HJ::ContainerIF* container)
{
    if (!aafDescriptor)
        return E_POINTER;
    if (owner) {
        // Only a check: the descriptor keeps no reference to its mob.
        void* fileSource = nullptr;
        const HRESULT hr = owner->QueryInterface(HJ::IID_FileSourceMobIF, &fileSource);
        if (FAILED(hr))
            return hr;
        static_cast<HJ::UnknownIF*>(static_cast<HJ::FileSourceMobIF*>(fileSource))->Release();
    }
    return FileSourceDescriptor::Initialize(aafDescriptor, owner, container);
}

HRESULT CacheDescriptor::ReadSetting(const aafUID_t& property, ULONG* out)
{
    if (!out)
        return E_POINTER;
    std::int32_t value = 0;
    if (FAILED(GetInt32Property(property, &value)))
        return E_FAIL;
    *out = static_cast<ULONG>(value);
    return S_OK;
}

HRESULT CacheDescriptor::SetProcessingResolution(ULONG value)
{
    return SetUInt32Property(kProcessingResolutionProperty, value);
}

HRESULT CacheDescriptor::GetProcessingResolution(ULONG* out)
{
    return ReadSetting(kProcessingResolutionProperty, out);
}

HRESULT CacheDescriptor::SetPrecisionMatchMode(ULONG value)
{
    return SetUInt32Property(kPrecisionMatchModeProperty, value);
}

HRESULT CacheDescriptor::GetPrecisionMatchMode(ULONG* out)
{
    return ReadSetting(kPrecisionMatchModeProperty, out);
}

HRESULT CacheDescriptor::GetExport(ULONG* out)
{
    return ReadSetting(kCacheExportProperty, out);
}

HRESULT CacheDescriptor::SetExport(ULONG value)
{
    return SetUInt32Property(kCacheExportProperty, value);
}

HRESULT CacheMob::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CacheMobObject>(iid, out);
}

CacheMob::~CacheMob()
{
    if (m_cacheDescriptor)
        m_cacheDescriptor->Release();
}

HRESULT CacheMob::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_CacheMobIF) {
        *out = static_cast<HJ::CacheMobIF*>(this);
        AddRef();
        return S_OK;
    }
    return FileSourceMob::QueryInterface(iid, out);
}

HRESULT CacheMob::Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container)
{
    if (!aafMob)
        return E_POINTER;
    HRESULT hr = FileSourceMob::Initialize(aafMob, context, container);
    if (FAILED(hr))
        return hr;
    auto source = QueryAAF<IAAFSourceMob>(aafMob, &hr);
    if (!source)
        return hr;
    platform::ComPtr<IAAFEssenceDescriptor> descriptor;
    if (FAILED(hr = source->GetEssenceDescriptor(descriptor.put())))
        return hr;
    if (m_cacheDescriptor) {
        m_cacheDescriptor->Release();
        m_cacheDescriptor = nullptr;
    }
    if (FAILED(hr = CacheDescriptor::CreateInstance(HJ::IID_CacheDescriptorIF,
                                                    reinterpret_cast<void**>(&m_cacheDescriptor))))
        return hr;
    hr = m_cacheDescriptor->InitializeForMob(descriptor.get(), static_cast<HJ::CacheMobIF*>(this), GetOwner());
    if (FAILED(hr)) {
        m_cacheDescriptor->Release();
        m_cacheDescriptor = nullptr;
    }
    return hr;
}

HRESULT CacheMob::GetMobKind(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 5;
    return S_OK;
}

HRESULT CacheMob::GetCacheDescriptor(HJ::CacheDescriptorIF** out)
{
    if (!out)
        return E_POINTER;
    *out = m_cacheDescriptor;
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

HRESULT CacheMob::SetProcessingResolution(ULONG value)
{
    return m_cacheDescriptor ? m_cacheDescriptor->SetProcessingResolution(value) : E_UNEXPECTED;
}

HRESULT CacheMob::GetProcessingResolution(ULONG* out)
{
    return m_cacheDescriptor ? m_cacheDescriptor->GetProcessingResolution(out) : E_UNEXPECTED;
}

HRESULT CacheMob::SetPrecisionMatchMode(ULONG value)
{
    return m_cacheDescriptor ? m_cacheDescriptor->SetPrecisionMatchMode(value) : E_UNEXPECTED;
}

HRESULT CacheMob::GetPrecisionMatchMode(ULONG* out)
{
    return m_cacheDescriptor ? m_cacheDescriptor->GetPrecisionMatchMode(out) : E_UNEXPECTED;
}

HRESULT CacheMob::GetExport(ULONG* out)
{
    return m_cacheDescriptor ? m_cacheDescriptor->GetExport(out) : E_UNEXPECTED;
}

HRESULT CacheMob::SetExport(ULONG value)
{
    return m_cacheDescriptor ? m_cacheDescriptor->SetExport(value) : E_UNEXPECTED;
}

bool IsCacheDescriptor(IUnknown* descriptor)
{
    auto object = QueryAAF<IAAFObject>(descriptor);
    platform::ComPtr<IAAFClassDef> definition;
    platform::ComPtr<IAAFPropertyDef> resolution;
    return object && SUCCEEDED(object->GetDefinition(definition.put())) &&
           SUCCEEDED(definition->LookupPropertyDef(kProcessingResolutionProperty, resolution.put()));
}

HRESULT RegisterCacheDescriptorClass(IAAFDictionary* dictionary)
{
    return RegisterVendorClass(dictionary, kCacheDescriptorClass, kAAFClassID_ImportDescriptor, u"CacheDescriptor",
                               [](IAAFDictionary* into, IAAFClassDef* classDef) {
                                   platform::ComPtr<IAAFTypeDef> uint32Type;
                                   HRESULT hr = into->LookupTypeDef(kAAFTypeID_UInt32, uint32Type.put());
                                   if (FAILED(hr))
                                       return hr;
                                   const struct {
                                       const aafUID_t& id;
                                       const char16_t* name;
                                   } settings[] = {
                                       {kProcessingResolutionProperty, u"Processing Resolution"},
                                       {kPrecisionMatchModeProperty, u"Precision Match Mode"},
                                       {kCacheExportProperty, u"Export"},
                                   };
                                   for (const auto& setting : settings) {
                                       platform::ComPtr<IAAFPropertyDef> made;
                                       classDef->RegisterNewPropertyDef(setting.id, setting.name, uint32Type.get(),
                                                                        kAAFFalse, kAAFFalse, made.put());
                                   }
                                   return S_OK;
                               });
}

} // namespace KA
