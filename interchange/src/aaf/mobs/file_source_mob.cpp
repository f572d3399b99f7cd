#include "tessel/aaf/mobs.h"

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_ids.h>

namespace KA {

namespace {

class FileSourceMobObject final : public FileSourceMob {};
class FileSourceDescriptorObject final : public FileSourceDescriptor {};

} // namespace

HRESULT FileSourceDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<FileSourceDescriptorObject>(iid, out);
}

HRESULT FileSourceDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_FileSourceDescriptorIF) {
        *out = static_cast<HJ::FileSourceDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return EssenceDescriptor::QueryInterface(iid, out);
}

HRESULT FileSourceDescriptor::Initialize(IUnknown* aafDescriptor, HJ::UnknownIF* owner, HJ::ContainerIF* container)
{
    if (!aafDescriptor)
        return E_POINTER;
    if (owner) {
        void* file = nullptr;
        const HRESULT hr = owner->QueryInterface(HJ::IID_FileMobIF, &file);
        if (FAILED(hr))
            return hr;
        static_cast<HJ::UnknownIF*>(static_cast<HJ::FileMobIF*>(file))->Release();
    }
    return EssenceDescriptor::Initialize(aafDescriptor, container);
}

HRESULT FileSourceDescriptor::GetPremultAlpha(ULONG* out)
{
    if (!out)
        return E_POINTER;
    std::int32_t value = 0;
    if (GetInt32Property(kPremultAlphaProperty, &value) != S_OK) {
        *out = 0;
        return S_FALSE;
    }
    *out = static_cast<ULONG>(value);
    return S_OK;
}

HRESULT FileSourceDescriptor::SetPremultAlpha(ULONG value)
{
    return SetUInt32Property(kPremultAlphaProperty, value);
}

HRESULT FileSourceDescriptor::GetPixelRatio(HJ::Rational* out)
{
    if (!out)
        return E_POINTER;
    if (GetRationalProperty(kPixelRatioProperty, out) != S_OK) {
        *out = {4, 3};
        return S_FALSE;
    }
    return S_OK;
}

HRESULT FileSourceDescriptor::SetPixelRatio(HJ::Rational value)
{
    return SetRationalProperty(kPixelRatioProperty, value);
}

HRESULT FileSourceDescriptor::GetTopField(LONG* out)
{
    if (!out)
        return E_POINTER;
    if (GetEnumProperty(kSourceTopFieldProperty, out) != S_OK) {
        *out = 0;
        return S_FALSE;
    }
    return S_OK;
}

HRESULT FileSourceDescriptor::SetTopField(LONG value)
{
    return SetEnumProperty(kSourceTopFieldProperty, value);
}

HRESULT FileSourceDescriptor::GetGraphicLevels(ULONG* out)
{
    if (!out)
        return E_POINTER;
    std::int32_t value = 0;
    if (GetInt32Property(kGraphicLevelsProperty, &value) != S_OK) {
        *out = 0;
        return S_FALSE;
    }
    *out = static_cast<ULONG>(value);
    return S_OK;
}

HRESULT FileSourceDescriptor::SetGraphicLevels(ULONG value)
{
    return SetUInt32Property(kGraphicLevelsProperty, value);
}

HRESULT FileSourceMob::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<FileSourceMobObject>(iid, out);
}

FileSourceMob::~FileSourceMob()
{
    if (m_fileSourceDescriptor)
        m_fileSourceDescriptor->Release();
}

HRESULT FileSourceMob::QueryFileSourceMob(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_FileSourceMobIF) {
        *out = static_cast<HJ::FileSourceMobIF*>(this);
        AddRef();
        return S_OK;
    }
    return QueryFileMob(iid, out);
}

HRESULT FileSourceMob::QueryInterface(const GUID& iid, void** out)
{
    return QueryFileSourceMob(iid, out);
}

HRESULT FileSourceMob::Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container)
{
    if (!aafMob)
        return E_POINTER;
    HRESULT hr = InitializeFileMob(aafMob, context, container);
    if (FAILED(hr))
        return hr;
    m_fileSourceMob = QueryAAF<IAAFSourceMob>(aafMob, &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFEssenceDescriptor> descriptor;
    if (FAILED(hr = m_fileSourceMob->GetEssenceDescriptor(descriptor.put())))
        return hr;
    if (m_fileSourceDescriptor) {
        m_fileSourceDescriptor->Release();
        m_fileSourceDescriptor = nullptr;
    }
    if (FAILED(hr = FileSourceDescriptor::CreateInstance(HJ::IID_FileSourceDescriptorIF,
                                                         reinterpret_cast<void**>(&m_fileSourceDescriptor))))
        return hr;
    return m_fileSourceDescriptor->Initialize(descriptor.get(), static_cast<HJ::FileSourceMobIF*>(this),
                                              GetOwner());
}

HRESULT FileSourceMob::GetMobKind(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 6;
    return S_OK;
}

HRESULT FileSourceMob::GetPositionTimecode(LONG, LONG, HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    *out = m_position;
    return S_OK;
}

HRESULT FileSourceMob::GetFileSourceDescriptor(HJ::FileSourceDescriptorIF** out)
{
    if (!out)
        return E_POINTER;
    *out = m_fileSourceDescriptor;
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

HRESULT FileSourceMob::SetSourceSettings(BOOL descriptorFlag, HJ::Rational sampleRate, LONG dominance,
                                         BOOL colourLevelFlag)
{
    if (!m_fileSourceDescriptor)
        return E_POINTER;
    HRESULT hr = m_fileSourceDescriptor->SetPremultAlpha(descriptorFlag ? 1 : 0);
    if (SUCCEEDED(hr))
        hr = m_fileSourceDescriptor->SetPixelRatio(sampleRate);
    if (SUCCEEDED(hr))
        hr = m_fileSourceDescriptor->SetTopField(dominance);
    if (SUCCEEDED(hr))
        hr = m_fileSourceDescriptor->SetGraphicLevels(colourLevelFlag ? 1 : 0);
    return hr;
}

bool IsImportDescriptor(IUnknown* descriptor)
{
    return static_cast<bool>(QueryAAF<IAAFImportDescriptor>(descriptor));
}

HRESULT RegisterImageDescriptorExtensions(IAAFDictionary* dictionary)
{
    if (!dictionary)
        return E_POINTER;
    platform::ComPtr<IAAFClassDef> importClass;
    HRESULT hr = dictionary->LookupClassDef(kAAFClassID_ImportDescriptor, importClass.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFTypeDef> uint32Type, booleanType, rationalType, fieldType;
    if (FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_UInt32, uint32Type.put())) ||
        FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_Boolean, booleanType.put())) ||
        FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_Rational, rationalType.put())) ||
        FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_FieldNumber, fieldType.put())))
        return hr;
    platform::ComPtr<IAAFPropertyDef> made;
    importClass->RegisterOptionalPropertyDef(kPixelRatioProperty, u"PixelRatio", rationalType.get(), made.put());
    made.reset();
    importClass->RegisterOptionalPropertyDef(kSourceTopFieldProperty, u"TopField", fieldType.get(), made.put());
    made.reset();
    importClass->RegisterOptionalPropertyDef(kPremultAlphaProperty, u"PremultAlpha", uint32Type.get(), made.put());
    made.reset();
    importClass->RegisterOptionalPropertyDef(kGraphicLevelsProperty, u"GraphicLevels", uint32Type.get(), made.put());
    return hr;
}

} // namespace KA
