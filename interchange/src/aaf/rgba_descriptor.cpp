/*
 * Wraps an AAF RGBA descriptor object as the program's RGB picture descriptor, with a vendor
 * variant that adds just its own interface on top. InitializeDescriptor has to succeed first: it
 * fetches m_rgba, through which the pixel layout and scanning direction are read and written,
 * while the LUT goes through the base class's property helpers. The generic picture attributes
 * reach the same data by another path, the reference levels standing for the LUT and the last
 * member for the scanning direction. GetResolutionID collects facts from the descriptor and leaves
 * the choice of number to RGBAResolutionID. The two registration functions add vendor classes to a
 * file's dictionary.
 */
#include "tessel/aaf/image_descriptors.h"

#include "aaf/aaf_query.h"
#include "aaf/vendor_classes.h"

#include <aafsdk/aaf_ids.h>

#include <cstdint>
#include <cstring>

namespace KA {

namespace {

// Empty final classes that give CreateAndQuery a concrete type to make in the two CreateInstance
// methods.
class RGBADescriptorObject final : public RGBADescriptor {};
class S214RGBADescriptorObject final : public S214RGBADescriptor {};

constexpr aafUID_t kRGBADescriptorClass = {
    0x0D010101, 0x0101, 0x2900, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}};
constexpr aafUID_t kCDCIDescriptorClass = {
    0x0D010101, 0x0101, 0x2800, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}};

} // namespace

// The class is registered below the standard RGBA descriptor, which matches the wrapper's own
// inheritance from RGBADescriptor.
HRESULT RegisterS214RGBADescriptorClass(IAAFDictionary* dictionary)
{
    return RegisterVendorClass(dictionary, kS214RGBADescriptorClass, kRGBADescriptorClass, u"S214RGBADescriptor");
}

HRESULT RegisterVornYUVDescriptorClass(IAAFDictionary* dictionary)
{
    // Its wrapper is a CDCI descriptor, so the class must be one too.
    return RegisterVendorClass(dictionary, kVornYUVDescriptorClass, kCDCIDescriptorClass, u"VornYUVDescriptor");
}

HRESULT RGBADescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<RGBADescriptorObject>(iid, out);
}

HRESULT RGBADescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    // Only the interface added at this level is matched here; other requests climb to the base
    // class. The reference added belongs to the caller.
    if (iid == HJ::IID_RGBADescriptorIF) {
        *out = static_cast<HJ::RGBADescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return DigitalImageDescriptor::QueryInterface(iid, out);
}

HRESULT RGBADescriptor::InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container)
{
    if (!aafObject)
        return E_POINTER;
    HRESULT hr = E_POINTER;
    // The RGBA interface is fetched before the base class is set up, so an object of another kind
    // is refused before any base state changes.
    m_rgba = QueryAAF<IAAFRGBADescriptor2>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    return DigitalImageDescriptor::InitializeDescriptor(aafObject, owner, container);
}

HRESULT RGBADescriptor::GetResolutionID(LONG* out)
{
    if (!out)
        return E_POINTER;
    PictureFacts facts;
    HRESULT hr = ReadPictureFacts(&facts);
    if (FAILED(hr))
        return hr;
    // A recorded ID or a compression settles the matter without the layouts, so they are read only
    // when both are missing. A pixel layout of fewer than three components cannot be RGB: the call
    // then fails, yet leaves 172 in the output.
    if (!facts.recordedID && !facts.compression) {
        LONG map[2] = {0, 0};
        ULONG count = 0;
        if (FAILED(GetFrameLayout(&facts.frameLayout)) || FAILED(GetPixelLayout(&facts.pixelLayout)) ||
            facts.pixelLayout.size() < 3) {
            *out = 172;
            return E_FAIL;
        }
        // Only pictures of separate fields at other heights look at the line map.
        if (facts.frameLayout == 2) {
            if (FAILED(GetVideoLineMapCount(&count)))
                return E_FAIL;
            // Just the first two entries are read, whatever the count. With a count of 0 or 1 the
            // line map stays as ReadPictureFacts left it.
            if (count >= 2 && FAILED(GetVideoLineMap(2, map)))
                return E_FAIL;
            if (count >= 2)
                facts.videoLineMap.assign(std::begin(map), std::end(map));
        }
    }
    return RGBAResolutionID(facts, out);
}

// A pair of zero code and zero size ends the list early: R 8, G 8, B 8, 0 0 stores three records,
// and anything after the end pair is ignored. Records are gathered first, so a bad size leaves the
// descriptor unchanged.
HRESULT RGBADescriptor::SetPixelLayout(const std::vector<std::pair<char, LONG>>& layout)
{
    if (!m_rgba)
        return E_POINTER;
    std::vector<aafRGBAComponent_t> records;
    for (const auto& [code, size] : layout) {
        if (code == 0 && size == 0)
            break;
        // AAF keeps the size in one unsigned byte; without this test 256 would be stored as 0.
        if (size < 0 || size > 255)
            return E_INVALIDARG;
        records.push_back(aafRGBAComponent_t{static_cast<aafUInt8>(code), static_cast<aafUInt8>(size)});
    }
    return m_rgba->SetPixelLayout(static_cast<aafUInt32>(records.size()), records.data());
}

HRESULT RGBADescriptor::CountPixelLayoutElements(ULONG* out)
{
    if (!out || !m_rgba)
        return E_POINTER;
    aafUInt32 count = 0;
    const HRESULT hr = m_rgba->CountPixelLayoutElements(&count);
    if (SUCCEEDED(hr))
        *out = count;
    return hr;
}

HRESULT RGBADescriptor::GetPixelLayout(std::vector<std::pair<char, LONG>>* out)
{
    if (!out || !m_rgba)
        return E_POINTER;
    aafUInt32 count = 0;
    HRESULT hr = m_rgba->CountPixelLayoutElements(&count);
    if (FAILED(hr))
        return hr;
    std::vector<aafRGBAComponent_t> records(count);
    // An empty layout skips the second call and yields an empty list. The caller's vector is
    // cleared only after both reads succeed, so a failure leaves its old contents.
    if (count && FAILED(hr = m_rgba->GetPixelLayout(count, records.data())))
        return hr;
    out->clear();
    for (const aafRGBAComponent_t& record : records)
        out->emplace_back(static_cast<char>(record.Code), static_cast<LONG>(record.Size));
    return hr;
}

HRESULT RGBADescriptor::GetLUT(aafUID_t* out)
{
    if (!out)
        return E_POINTER;
    *out = aafUID_t{};
    aafUID_t lut{};
    // A missing LUT is no error: the caller gets the nil identifier and S_OK.
    if (GetAUIDProperty(kLUTProperty, &lut) == S_OK)
        *out = lut;
    return S_OK;
}

HRESULT RGBADescriptor::SetLUT(const aafUID_t& lut)
{
    // Nil is never written, so passing it keeps a LUT stored earlier instead of removing it.
    if (SameAUID(lut, aafUID_t{}))
        return S_OK;
    return SetAUIDProperty(kLUTProperty, lut);
}

HRESULT RGBADescriptor::GetScanningDirection(LONG* out)
{
    if (!out || !m_rgba)
        return E_POINTER;
    aafScanningDirection_t value = 0;
    // A failed read is not reported. The output keeps what the caller put there, so it should hold
    // a default beforehand.
    if (SUCCEEDED(m_rgba->GetScanningDirection(&value)))
        *out = value;
    return S_OK;
}

HRESULT RGBADescriptor::SetScanningDirection(LONG value)
{
    if (!m_rgba)
        return E_POINTER;
    // Zero writes nothing and leaves an earlier direction in place.
    return value == 0 ? S_OK : m_rgba->SetScanningDirection(value);
}

// The picture attributes' four reference words of an RGB picture carry its LUT
// identifier (16 bytes, as it lies in memory), which the descriptor keeps as
// its "LUT"; the nil identifier records nothing.
HRESULT RGBADescriptor::SetReferenceLevels(const LONG levels[4])
{
    if (!levels)
        return E_POINTER;
    aafUID_t lut{};
    static_assert(sizeof lut == 4 * sizeof(std::int32_t));
    for (int i = 0; i < 4; ++i) {
        // Each word is cut to 32 bits first because LONG may be wider on some platforms. Word 1
        // fills bytes 4 to 7 of the identifier, and memcpy keeps the machine's byte order.
        const auto word = static_cast<std::int32_t>(levels[i]);
        std::memcpy(reinterpret_cast<std::uint8_t*>(&lut) + 4 * i, &word, 4);
    }
    return SetLUT(lut);
}

HRESULT RGBADescriptor::GetReferenceLevels(LONG out[4])
{
    if (!out)
        return E_POINTER;
    aafUID_t lut{};
    const HRESULT hr = GetLUT(&lut);
    if (FAILED(hr))
        return hr;
    // Reverses SetReferenceLevels word by word, so a stored LUT comes back as the same four
    // values. Without a LUT all four are 0.
    for (int i = 0; i < 4; ++i) {
        std::int32_t word = 0;
        std::memcpy(&word, reinterpret_cast<const std::uint8_t*>(&lut) + 4 * i, 4);
        out[i] = word;
    }
    return S_OK;
}

// The attributes' last member of an RGB picture is its scanning direction (2:
// rows from the bottom up, as 8-bit pictures lie in memory). Absent, the
// caller's value stays.
HRESULT RGBADescriptor::SetLastMember(LONG value)
{
    return SetScanningDirection(value);
}

HRESULT RGBADescriptor::GetLastMember(LONG* out)
{
    return GetScanningDirection(out);
}

HRESULT S214RGBADescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<S214RGBADescriptorObject>(iid, out);
}

HRESULT S214RGBADescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    // Requests not matched here go on to RGBADescriptor, so the variant also answers the plain RGB
    // interface.
    if (iid == HJ::IID_S214RGBADescriptorIF) {
        *out = static_cast<HJ::S214RGBADescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return RGBADescriptor::QueryInterface(iid, out);
}

} // namespace KA
