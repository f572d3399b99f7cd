/*
 * Reads and writes the colour-difference picture properties of an AAF descriptor: component width,
 * subsampling, siting, reference levels, padding and colour model. InitializeDescriptor has to
 * come first, because it obtains m_cdci, the SDK interface behind most of the accessors, which
 * return E_POINTER without it. Several getters supply a value the file lacks and return S_FALSE to
 * tell it from a recorded one. GetComponentWidth feeds both the default levels and the resolution
 * lookup. The layout code, alpha width and further values are second routes to the colour model,
 * the black level and the white level with colour range, so both routes share the same storage.
 */
#include "tessel/aaf/image_descriptors.h"

#include "aaf/aaf_query.h"

#include <algorithm>

namespace KA {

namespace {

// CreateInstance passes these final classes to CreateAndQuery; they add nothing to their bases.
class CDCIDescriptorObject final : public CDCIDescriptor {};
class VornYUVDescriptorObject final : public VornYUVDescriptor {};


// Compressions whose 8-bit component width stands for 10-bit pictures.
bool IsTenBitCodedLabel(const Label& label)
{
    static constexpr std::uint8_t kHead[] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01,
                                             0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02};
    // The first 14 bytes and the last must match exactly; only byte 14 varies, from 0x05 to 0x08.
    if (!std::equal(std::begin(kHead), std::end(kHead), label.begin()) || label[15] != 0)
        return false;
    return label[14] >= 0x05 && label[14] <= 0x08;
}

// Default white level and colour range of a component width that the file
// does not record: video levels scaled from 8 bits (235 and 225 steps).
bool DefaultLevels(LONG width, ULONG* white, ULONG* range)
{
    // 254 and 253 are codes rather than bit counts, so they have to be caught before the range
    // check below, which would refuse them.
    if (width == 254)
        return *white = *range = 32, true;
    if (width == 253)
        return *white = *range = 16, true;
    if (width < 1 || width > 31)
        return false;
    // The shift by width - 8 below needs at least 8 bits. Narrower components take their full
    // range instead: 4 bits give 15 for both values.
    if (width < 8) {
        *white = *range = (1u << width) - 1;
        return true;
    }
    // For 10 bits the scale is 4, so white is 940 and the range is 900 - 3 = 897. For 8 bits the
    // scale is 1 and the values stay 235 and 225. At 31 bits the products still fit in 32 unsigned
    // bits.
    const ULONG scale = 1u << (width - 8);
    *white = 235 * scale;
    *range = 225 * scale - (scale - 1);
    return true;
}

} // namespace

HRESULT CDCIDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CDCIDescriptorObject>(iid, out);
}

// Unknown interface ids go on to the base class, so the whole chain answers through one call. A
// pointer handed out here carries a reference that the caller must release.
HRESULT CDCIDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_CDCIDescriptorIF) {
        *out = static_cast<HJ::CDCIDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return DigitalImageDescriptor::QueryInterface(iid, out);
}

HRESULT CDCIDescriptor::InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container)
{
    if (!aafObject)
        return E_POINTER;
    HRESULT hr = E_POINTER;
    // An object without the CDCI interface is refused before the base class is initialised. If the
    // base fails afterwards, m_cdci stays set.
    m_cdci = QueryAAF<IAAFCDCIDescriptor>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    return DigitalImageDescriptor::InitializeDescriptor(aafObject, owner, container);
}

HRESULT CDCIDescriptor::GetResolutionID(LONG* out)
{
    if (!out)
        return E_POINTER;
    PictureFacts facts;
    HRESULT hr = ReadPictureFacts(&facts);
    if (FAILED(hr))
        return hr;
    // A resolution recorded in the file wins over anything that could be worked out from the
    // picture.
    if (facts.recordedID)
        return *out = *facts.recordedID, S_OK;
    // Without a compression the lookup depends on the frame layout and component width, so both
    // must be readable. If either fails, the caller gets E_FAIL, but *out still holds 170.
    if (!facts.compression) {
        if (FAILED(GetFrameLayout(&facts.frameLayout)) || FAILED(GetComponentWidth(&facts.componentWidth))) {
            *out = 170;
            return E_FAIL;
        }
    }
    return CDCIResolutionID(facts, out);
}

HRESULT CDCIDescriptor::SetComponentWidth(LONG width)
{
    if (!m_cdci)
        return E_POINTER;
    return m_cdci->SetComponentWidth(width);
}

// Returns the stored width, except that 8 becomes 10 when the compression label is one of those
// IsTenBitCodedLabel accepts. SetComponentWidth stores its argument as given, so a written 8 can
// read back as 10. ReadLevel works from the adjusted width: its default white is then 940, not
// 235.
HRESULT CDCIDescriptor::GetComponentWidth(LONG* out)
{
    if (!out || !m_cdci)
        return E_POINTER;
    aafInt32 width = 0;
    const HRESULT hr = m_cdci->GetComponentWidth(&width);
    if (FAILED(hr))
        return hr;
    *out = width;
    aafUID_t compression{};
    // Failing to read the compression is no error here; the stored width simply stands.
    if (width == 8 && m_image && m_image->GetCompression(&compression) == S_OK &&
        IsTenBitCodedLabel(LabelOfAUID(compression)))
        *out = 10;
    return hr;
}

HRESULT CDCIDescriptor::SetHorizontalSubsampling(LONG value)
{
    return m_cdci ? m_cdci->SetHorizontalSubsampling(static_cast<aafUInt32>(value)) : E_POINTER;
}

// *out is written only on success, so a caller's earlier value survives a failed read. The
// vertical getter works the same way.
HRESULT CDCIDescriptor::GetHorizontalSubsampling(LONG* out)
{
    if (!out || !m_cdci)
        return E_POINTER;
    aafUInt32 value = 0;
    const HRESULT hr = m_cdci->GetHorizontalSubsampling(&value);
    if (SUCCEEDED(hr))
        *out = static_cast<LONG>(value);
    return hr;
}

HRESULT CDCIDescriptor::SetVerticalSubsampling(LONG value)
{
    return m_cdci ? m_cdci->SetVerticalSubsampling(static_cast<aafUInt32>(value)) : E_POINTER;
}

HRESULT CDCIDescriptor::GetVerticalSubsampling(LONG* out)
{
    if (!out || !m_cdci)
        return E_POINTER;
    aafUInt32 value = 0;
    const HRESULT hr = m_cdci->GetVerticalSubsampling(&value);
    if (SUCCEEDED(hr))
        *out = static_cast<LONG>(value);
    return hr;
}

HRESULT CDCIDescriptor::SetColourSiting(LONG siting)
{
    return m_cdci ? m_cdci->SetColorSiting(siting) : E_POINTER;
}

HRESULT CDCIDescriptor::GetColorSiting(LONG* out)
{
    if (!out || !m_cdci)
        return E_POINTER;
    aafColorSiting_t value = 0;
    // Any result but S_OK counts as not recorded and gives siting 0 with S_FALSE, which SUCCEEDED
    // still accepts. Callers that care must compare with S_OK.
    if (m_cdci->GetColorSiting(&value) != S_OK) {
        *out = 0;
        return S_FALSE;
    }
    *out = value;
    return S_OK;
}

HRESULT CDCIDescriptor::GetColourSiting(LONG* out)
{
    return GetColorSiting(out);
}

HRESULT CDCIDescriptor::SetBlackReferenceLevel(ULONG level)
{
    return m_cdci ? m_cdci->SetBlackReferenceLevel(level) : E_POINTER;
}

HRESULT CDCIDescriptor::GetBlackReferenceLevel(ULONG* out)
{
    if (!out || !m_cdci)
        return E_POINTER;
    aafUInt32 value = 0;
    // A black level that cannot be read becomes 0 with S_FALSE. Unlike white and range, this
    // default does not depend on the component width.
    if (FAILED(m_cdci->GetBlackReferenceLevel(&value))) {
        *out = 0;
        return S_FALSE;
    }
    *out = value;
    return S_OK;
}

HRESULT CDCIDescriptor::SetWhiteReferenceLevel(ULONG level)
{
    return m_cdci ? m_cdci->SetWhiteReferenceLevel(level) : E_POINTER;
}

HRESULT CDCIDescriptor::GetWhiteReferenceLevel(ULONG* out)
{
    return ReadLevel(&IAAFCDCIDescriptor::GetWhiteReferenceLevel, true, out);
}

HRESULT CDCIDescriptor::SetColorRange(ULONG range)
{
    return m_cdci ? m_cdci->SetColorRange(range) : E_POINTER;
}

HRESULT CDCIDescriptor::GetColorRange(ULONG* out)
{
    return ReadLevel(&IAAFCDCIDescriptor::GetColorRange, false, out);
}

// Shared by the white level and colour range getters: read selects the SDK call and white selects
// which half of the default pair to return. S_OK means recorded, S_FALSE means derived from the
// component width, and E_FAIL means that the width is unreadable or has no default, such as 0.
HRESULT CDCIDescriptor::ReadLevel(HRESULT (IAAFCDCIDescriptor::*read)(aafUInt32*), bool white, ULONG* out)
{
    if (!out || !m_cdci)
        return E_POINTER;
    aafUInt32 value = 0;
    if (SUCCEEDED((m_cdci.get()->*read)(&value)))
        return *out = value, S_OK;
    LONG width = 0;
    ULONG whiteLevel = 0, range = 0;
    if (FAILED(GetComponentWidth(&width)) || !DefaultLevels(width, &whiteLevel, &range))
        return E_FAIL;
    *out = white ? whiteLevel : range;
    return S_FALSE;
}

HRESULT CDCIDescriptor::SetPaddingBits(std::int16_t bits)
{
    if (!m_cdci)
        return E_POINTER;
    // Zero need not be written, since GetPaddingBits reports a missing property as 0 with S_OK.
    return bits == 0 ? S_OK : m_cdci->SetPaddingBits(bits);
}

HRESULT CDCIDescriptor::GetPaddingBits(std::int16_t* out)
{
    if (!out || !m_cdci)
        return E_POINTER;
    aafInt16 value = 0;
    const HRESULT hr = m_cdci->GetPaddingBits(&value);
    if (hr == kPropertyNotPresent)
        return *out = 0, S_OK;
    if (SUCCEEDED(hr))
        *out = value;
    return hr;
}

// The two ITU codes are stored as a named value of the coding-equations enumeration; every other
// code goes into the integer colour-model property. Building the enumeration value takes a chain
// of lookups, from dictionary to type to value and from class to property, and the first failure
// ends it before anything is set.
HRESULT CDCIDescriptor::SetColorModel(LONG code)
{
    if (code != kColorModelITU601 && code != kColorModelITU709)
        return SetInt32Property(kColorModelProperty, code);
    IAAFObject* object = AAFObject();
    if (!object)
        return E_POINTER;
    platform::ComPtr<IAAFDictionary> dictionary;
    HRESULT hr = object->GetDictionary(dictionary.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFTypeDef> type;
    if (FAILED(hr = dictionary->LookupTypeDef(kCodingEquationsType, type.put())))
        return hr;
    auto equations = QueryAAF<IAAFTypeDefExtEnum>(type.get(), &hr);
    if (!equations)
        return hr;
    platform::ComPtr<IAAFPropertyValue> value;
    const char16_t* name = code == kColorModelITU709 ? u"CodingEquations_ITU709" : u"CodingEquations_ITU601";
    if (FAILED(hr = equations->CreateValueFromName(name, value.put())))
        return hr;
    platform::ComPtr<IAAFClassDef> classDef;
    if (FAILED(hr = object->GetDefinition(classDef.put())))
        return hr;
    platform::ComPtr<IAAFPropertyDef> property;
    if (FAILED(hr = classDef->LookupPropertyDef(kCodingEquationsProperty, property.put())))
        return hr;
    return object->SetPropertyValue(property.get(), value.get());
}

// Looks in three places in turn: the coding-equations property, the integer property, then the
// picture size. An enumeration value other than ITU709 reads as ITU601. Once the coding equations
// are found present, a failure to read them is returned instead of trying the next source.
HRESULT CDCIDescriptor::GetColorModel(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = kColorModelITU601;
    IAAFObject* object = AAFObject();
    if (!object || !m_image)
        return E_POINTER;
    platform::ComPtr<IAAFClassDef> classDef;
    platform::ComPtr<IAAFPropertyDef> property;
    aafBoolean_t present = 0;
    if (SUCCEEDED(object->GetDefinition(classDef.put())) &&
        SUCCEEDED(classDef->LookupPropertyDef(kCodingEquationsProperty, property.put())) &&
        SUCCEEDED(object->IsPropertyPresent(property.get(), &present)) && present) {
        platform::ComPtr<IAAFPropertyValue> value;
        HRESULT hr = object->GetPropertyValue(property.get(), value.put());
        if (FAILED(hr))
            return hr;
        platform::ComPtr<IAAFTypeDef> type;
        if (FAILED(hr = value->GetType(type.put())))
            return hr;
        auto equations = QueryAAF<IAAFTypeDefExtEnum>(type.get(), &hr);
        if (!equations)
            return hr;
        aafUID_t element{};
        if (FAILED(hr = equations->GetAUIDValue(value.get(), &element)))
            return hr;
        *out = SameAUID(element, kCodingEquationsITU709) ? kColorModelITU709 : kColorModelITU601;
        return S_OK;
    }
    std::int32_t stored = 0;
    if (GetInt32Property(kColorModelProperty, &stored) == S_OK)
        return *out = stored, S_OK;
    // GetDisplayView gives the height before the width.
    aafUInt32 h = 0, w = 0;
    aafInt32 x = 0, y = 0;
    if (FAILED(m_image->GetDisplayView(&h, &w, &x, &y)))
        return S_OK;
    // Only the high-definition sizes imply ITU709, with 540 lines being one field of 1080. A 720
    // by 576 picture keeps the ITU601 set at the start, as does one whose view cannot be read.
    if ((w == 1920 && (h == 1080 || h == 540)) || (w == 1280 && h == 720))
        *out = kColorModelITU709;
    return S_OK;
}

HRESULT CDCIDescriptor::GetIndexTableOffset(LONGLONG* out)
{
    return GetIndexByteSpan(out);
}

HRESULT CDCIDescriptor::SetIndexTableOffset(LONGLONG offset)
{
    // The property holds 32 bits, so the offset must lie between 0 and 4294967295 to be kept
    // whole.
    return SetUInt32Property(kIndexTableProperty, static_cast<std::uint32_t>(offset));
}

// The interchange layout code is the colour model: 1024 and 2048 are the BT.601
// and BT.709 coding equations. A dictionary without the coding-equations type
// keeps the code in the vendor colour-model property instead.
HRESULT CDCIDescriptor::SetLayoutCode(LONG code)
{
    const HRESULT hr = SetColorModel(code);
    // Only the two ITU codes get a second attempt. For other codes SetColorModel has already tried
    // the integer property, so repeating the write would gain nothing.
    if (SUCCEEDED(hr) || (code != kColorModelITU601 && code != kColorModelITU709))
        return hr;
    return SetInt32Property(kColorModelProperty, code);
}

HRESULT CDCIDescriptor::GetLayoutCode(LONG* out)
{
    return GetColorModel(out);
}

// The interchange pixel record carries the reference black in its alpha member
// and the reference white and colour range as its two further values.
HRESULT CDCIDescriptor::SetAlphaSampleWidth(LONG value)
{
    return SetBlackReferenceLevel(static_cast<ULONG>(value));
}

HRESULT CDCIDescriptor::GetAlphaSampleWidth(LONG* out)
{
    if (!out)
        return E_POINTER;
    // Starting from 0 keeps *out defined even when there is no descriptor to read. S_FALSE for an
    // unrecorded level is passed on.
    ULONG level = 0;
    const HRESULT hr = GetBlackReferenceLevel(&level);
    *out = static_cast<LONG>(level);
    return hr;
}

// White is written first, and the range is not attempted if that fails. If the range fails, the
// new white level remains.
HRESULT CDCIDescriptor::SetFurtherValues(LONG white, LONG colourRange)
{
    const HRESULT hr = SetWhiteReferenceLevel(static_cast<ULONG>(white));
    return FAILED(hr) ? hr : SetColorRange(static_cast<ULONG>(colourRange));
}

// Both outputs stay untouched until both reads have succeeded, so a caller never sees half a pair.
HRESULT CDCIDescriptor::GetFurtherValues(LONG* white, LONG* colourRange)
{
    if (!white || !colourRange)
        return E_POINTER;
    ULONG w = 0, range = 0;
    HRESULT hr = GetWhiteReferenceLevel(&w);
    if (FAILED(hr))
        return hr;
    const HRESULT second = GetColorRange(&range);
    if (FAILED(second))
        return second;
    *white = static_cast<LONG>(w);
    *colourRange = static_cast<LONG>(range);
    // S_FALSE from either read survives: a recorded white (S_OK) with a default range (S_FALSE)
    // returns S_FALSE.
    return hr == S_OK ? second : hr;
}

// The reset values clear what an earlier writer may have left; both are 0 on
// every writing path, which the AAF defaults already stand for.
HRESULT CDCIDescriptor::SetResetValues(LONG first, LONG second)
{
    // Any non-zero value is refused, as there is nowhere here to store it.
    return first == 0 && second == 0 ? S_OK : E_INVALIDARG;
}

// For colour-difference pictures the coding values are the essence's total byte
// count, which the container records itself (essence size and index); the
// descriptor has no property for it. Nothing is stored (S_FALSE), and a reader
// derives the total from the image size and the length.
HRESULT CDCIDescriptor::SetCodingValues(LONG, LONG)
{
    return S_FALSE;
}
HRESULT CDCIDescriptor::GetCodingValues(LONG*, LONG*)
{
    return E_NOTIMPL;
}

HRESULT VornYUVDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<VornYUVDescriptorObject>(iid, out);
}

// Interface ids other than its own go to the CDCI class, so this object can also be used as a
// plain CDCI descriptor.
HRESULT VornYUVDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_VornYUVDescriptorIF) {
        *out = static_cast<HJ::VornYUVDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return CDCIDescriptor::QueryInterface(iid, out);
}

} // namespace KA
