// The vendor run-length picture descriptor and its class.
#include "tessel/aaf/image_descriptors.h"

#include "aaf/aaf_query.h"
#include "aaf/vendor_classes.h"

#include <aafsdk/aaf_ids.h>

namespace KA {

namespace {

class VornRLEDescriptorObject final : public VornRLEDescriptor {};

constexpr aafUID_t kVornRLEDescriptorClass = {
    0xB54E6C75, 0xDF3A, 0x11D3, {0xA0, 0x78, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
// This one identifier ties three places together: the class registration defines the property,
// IsVornRLEDescriptor looks for it and SetFrameIndexOffset writes it.
constexpr aafUID_t kOffsetToFrameIndexes = {
    0xA909123E, 0x1792, 0x11D4, {0xA0, 0x8F, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
constexpr aafUID_t kDigitalImageDescriptorClass = {
    0x0D010101, 0x0101, 0x2700, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}};

} // namespace

// Registers the class directly below the digital image descriptor. The callback then adds the
// class's single property of its own, whose type must be found in the dictionary first.
HRESULT RegisterVornRLEDescriptorClass(IAAFDictionary* dictionary)
{
    return RegisterVendorClass(dictionary, kVornRLEDescriptorClass, kDigitalImageDescriptorClass,
                               u"Vorn RLE Descriptor", [](IAAFDictionary* types, IAAFClassDef* classDef) {
                                   platform::ComPtr<IAAFTypeDef> uint32Type;
                                   platform::ComPtr<IAAFPropertyDef> property;
                                   HRESULT hr = types->LookupTypeDef(kAAFTypeID_UInt32, uint32Type.put());
                                   if (FAILED(hr))
                                       return hr;
                                   // The two false flags declare the property as required and as
                                   // no unique identifier.
                                   return classDef->RegisterNewPropertyDef(kOffsetToFrameIndexes,
                                                                           u"OffsetToFrameIndexes", uint32Type.get(),
                                                                           kAAFFalse, kAAFFalse, property.put());
                               });
}

// Recognises the descriptor by its class definition knowing the offset property, not by comparing
// class identifiers. The property need not have a value. The order of the tests matters, as each
// pointer is used only after the step that fills it has succeeded; any failure simply means no.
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
    return GetIndexByteSpan(out);
}

HRESULT VornRLEDescriptor::SetFrameIndexOffset(LONGLONG offset)
{
    // The property is registered as a UInt32, so only offsets from 0 to 4294967295 are stored
    // unchanged.
    return SetUInt32Property(kOffsetToFrameIndexes, static_cast<std::uint32_t>(offset));
}

} // namespace KA
