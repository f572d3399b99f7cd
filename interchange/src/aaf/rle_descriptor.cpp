// The vendor run-length picture descriptor and its class.
#include "tessel/aaf/image_descriptors.h"

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_ids.h>

namespace KA {

namespace {

class VornRLEDescriptorObject final : public VornRLEDescriptor {};

constexpr aafUID_t kVornRLEDescriptorClass = {
    0xB54E6C75, 0xDF3A, 0x11D3, {0xA0, 0x78, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
constexpr aafUID_t kOffsetToFrameIndexes = {
    0xA909123E, 0x1792, 0x11D4, {0xA0, 0x8F, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
constexpr aafUID_t kDigitalImageDescriptorClass = {
    0x0D010101, 0x0101, 0x2700, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}};

} // namespace

HRESULT RegisterVornRLEDescriptorClass(IAAFDictionary* dictionary)
{
    if (!dictionary)
        return E_POINTER;
    platform::ComPtr<IAAFClassDef> known;
    if (SUCCEEDED(dictionary->LookupClassDef(kVornRLEDescriptorClass, known.put())))
        return S_OK;
    platform::ComPtr<IAAFClassDef> classDef;
    HRESULT hr = dictionary->CreateMetaInstance(kAAFClassID_ClassDef, AAFInterfaceID<IAAFClassDef>::value,
                                                reinterpret_cast<IUnknown**>(classDef.put()));
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFClassDef> parent;
    platform::ComPtr<IAAFTypeDef> uint32Type;
    platform::ComPtr<IAAFPropertyDef> property;
    if (FAILED(hr = dictionary->LookupClassDef(kDigitalImageDescriptorClass, parent.put())) ||
        FAILED(hr = classDef->Initialize(kVornRLEDescriptorClass, parent.get(), u"Vorn RLE Descriptor", kAAFTrue)) ||
        FAILED(hr = dictionary->LookupTypeDef(kAAFTypeID_UInt32, uint32Type.put())) ||
        FAILED(hr = classDef->RegisterNewPropertyDef(kOffsetToFrameIndexes, u"OffsetToFrameIndexes", uint32Type.get(),
                                                     kAAFFalse, kAAFFalse, property.put())))
        return hr;
    return dictionary->RegisterClassDef(classDef.get());
}

bool IsVornRLEDescriptor(IUnknown* object)
{
    auto aaf = QueryAAF<IAAFObject>(object);
    platform::ComPtr<IAAFClassDef> classDef;
    platform::ComPtr<IAAFPropertyDef> property;
    return aaf && SUCCEEDED(aaf->GetDefinition(classDef.put())) &&
           SUCCEEDED(classDef->LookupPropertyDef(kOffsetToFrameIndexes, property.put()));
}

HRESULT VornRLEDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<VornRLEDescriptorObject>(iid, out);
}

HRESULT VornRLEDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_VornRLEDescriptorIF) {
        *out = static_cast<HJ::VornRLEDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return DigitalImageDescriptor::QueryInterface(iid, out);
}

HRESULT VornRLEDescriptor::GetFrameIndexOffset(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = Container(&hr);
    if (!container)
        return FAILED(hr) ? hr : E_POINTER;
    return container->GetIndexByteSpan(out);
}

HRESULT VornRLEDescriptor::SetFrameIndexOffset(LONGLONG offset)
{
    return SetUInt32Property(kOffsetToFrameIndexes, static_cast<std::uint32_t>(offset));
}

} // namespace KA
