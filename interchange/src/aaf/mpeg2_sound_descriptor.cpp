// The MPEG-2 sound descriptor: a sound descriptor of the vendor class
// "MPEG2SoundDescriptor" with four optional values of coded sound.
#include "tessel/aaf/sound_descriptors.h"

#include "aaf/aaf_query.h"
#include "aaf/vendor_classes.h"

#include <aafsdk/aaf_ids.h>

namespace KA {

namespace {

// The leaf type that CreateInstance builds; it adds nothing of its own to MPEG2SoundDescriptor.
class MPEG2SoundDescriptorObject final : public MPEG2SoundDescriptor {};

constexpr aafUID_t kMPEG2SoundClass = {0x0D010101, 0x0101, 0x5E00, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}};
constexpr aafUID_t kSoundDescriptorClass = {
    0x0D010101, 0x0101, 0x4200, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}};
// Registration and the accessors below share these four ids; changing one changes which stored
// property a getter looks for.
constexpr aafUID_t kBitRate = {0x04020403, 0x0102, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0A}};
constexpr aafUID_t kFrameSize = {0x0E24214A, 0x4D9C, 0x4237, {0x96, 0x57, 0x88, 0x38, 0x09, 0x8F, 0x89, 0xCE}};
constexpr aafUID_t kSamplesPerFrame = {0x77AB19E2, 0xA7F4, 0x4C53, {0x88, 0xDF, 0xE4, 0x51, 0x6D, 0xFA, 0x2A, 0x8D}};
constexpr aafUID_t kDataOffset = {0x0B6FF862, 0x4AA3, 0x450A, {0x92, 0xB3, 0x37, 0xE1, 0x4E, 0xAA, 0x36, 0x14}};

} // namespace

HRESULT RegisterMPEG2SoundDescriptorClass(IAAFDictionary* dictionary)
{
    return RegisterVendorClass(dictionary, kMPEG2SoundClass, kSoundDescriptorClass, u"MPEG2SoundDescriptor",
                               [](IAAFDictionary* types, IAAFClassDef* classDef) {
                                   platform::ComPtr<IAAFTypeDef> int32Type;
                                   // All four properties share this type, so a failed lookup ends
                                   // the registration before the first of them is added.
                                   const HRESULT hr = types->LookupTypeDef(kAAFTypeID_Int32, int32Type.put());
                                   if (FAILED(hr))
                                       return hr;
                                   const struct {
                                       const aafUID_t* id;
                                       const char16_t* name;
                                   } properties[] = {{&kBitRate, u"BitRate"},
                                                     {&kFrameSize, u"FrameSize"},
                                                     {&kSamplesPerFrame, u"SamplesPerFrame"},
                                                     {&kDataOffset, u"DataOffset"}};
                                   // A property the file has already does not stop the others.
                                   for (const auto& property : properties) {
                                       platform::ComPtr<IAAFPropertyDef> made;
                                       // kAAFTrue marks the property optional, so a descriptor may
                                       // lack it; kAAFFalse says it is no unique identifier. The
                                       // result is not looked at, for the reason given above the
                                       // loop.
                                       classDef->RegisterNewPropertyDef(*property.id, property.name, int32Type.get(),
                                                                        kAAFTrue, kAAFFalse, made.put());
                                   }
                                   return S_OK;
                               });
}

// Compares the id of the object's class definition with the registered one. The match is exact: an
// object of a derived class carries another id and gives false, as does one whose definition
// cannot be read.
bool IsMPEG2SoundDescriptor(IUnknown* object)
{
    auto aaf = QueryAAF<IAAFObject>(object);
    platform::ComPtr<IAAFClassDef> classDef;
    if (!aaf || FAILED(aaf->GetDefinition(classDef.put())))
        return false;
    auto meta = QueryAAF<IAAFMetaDefinition>(classDef.get());
    aafUID_t id{};
    return meta && SUCCEEDED(meta->GetAUID(&id)) && SameAUID(id, kMPEG2SoundClass);
}

HRESULT MPEG2SoundDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<MPEG2SoundDescriptorObject>(iid, out);
}

HRESULT MPEG2SoundDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    // Answers the one interface handled here and leaves other ids to the base. The cast matters,
    // because the caller will use the pointer as that interface and not as the object.
    if (iid == HJ::IID_MPEG2SoundDescriptorIF) {
        *out = static_cast<HJ::MPEG2SoundDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return SoundDescriptor::QueryInterface(iid, out);
}

// Serves the four getters and keeps three outcomes apart: S_OK with the stored value, S_FALSE with
// 0 when there is none, and E_FAIL with `*out` untouched when the read fails. A stored 0 gives
// S_OK and a missing value S_FALSE, both with 0, so a caller testing with SUCCEEDED cannot tell
// them apart.
HRESULT MPEG2SoundDescriptor::ReadValue(const aafUID_t& id, LONG* out)
{
    if (!out)
        return E_POINTER;
    std::int32_t value = 0;
    const HRESULT hr = GetInt32Property(id, &value);
    if (FAILED(hr))
        return E_FAIL;
    // A file without the value reads as none.
    *out = hr == S_OK ? value : 0;
    return hr == S_OK ? S_OK : S_FALSE;
}

// The setters pass on the code of SetInt32Property as it is, while the getters reduce a failed
// read to E_FAIL.
HRESULT MPEG2SoundDescriptor::SetBitRate(LONG value)
{
    return SetInt32Property(kBitRate, value);
}

HRESULT MPEG2SoundDescriptor::GetBitRate(LONG* out)
{
    return ReadValue(kBitRate, out);
}

HRESULT MPEG2SoundDescriptor::SetFrameSize(LONG value)
{
    return SetInt32Property(kFrameSize, value);
}

HRESULT MPEG2SoundDescriptor::GetFrameSize(LONG* out)
{
    return ReadValue(kFrameSize, out);
}

HRESULT MPEG2SoundDescriptor::SetSamplesPerFrame(LONG value)
{
    return SetInt32Property(kSamplesPerFrame, value);
}

HRESULT MPEG2SoundDescriptor::GetSamplesPerFrame(LONG* out)
{
    return ReadValue(kSamplesPerFrame, out);
}

HRESULT MPEG2SoundDescriptor::SetDataOffset(LONG value)
{
    return SetInt32Property(kDataOffset, value);
}

HRESULT MPEG2SoundDescriptor::GetDataOffset(LONG* out)
{
    return ReadValue(kDataOffset, out);
}

} // namespace KA
