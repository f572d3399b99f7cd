/*
 * Reads and writes the picture properties of file descriptors, first for digital images in general
 * and then for the CDCI kind. Getters read from the file through File() and Handle(), and the
 * general setters write there directly. The CDCI setters instead send items to the open media
 * through PutVideoItem, so they need m_media. Field dominance is held only in m_topField, which
 * CDCIDescriptor::InitializeForFileMob may derive from layout, frame rate and height. Missing CDCI
 * values are often answered with a default rather than an error.
 */
#include "tessel/omf/descriptors.h"

#include "tessel/omf/session.h"

#include "aaf/aaf_query.h"
#include "tessel/aaf/image_rules.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace KO {

namespace {

// The concrete types that CreateAndQuery instantiates for the two CreateInstance methods.
class DigitalImageDescriptorInstance final : public DigitalImageDescriptor {};
class CDCIDescriptorInstance final : public CDCIDescriptor {};

// The picture properties of the toolkit's DIDD class.
enum : omfProperty_t {
    kStoredHeight = 183,
    kStoredWidth = 184,
    kSampledHeight = 185,
    kSampledWidth = 186,
    kSampledX = 187,
    kSampledY = 188,
    kDisplayHeight = 189,
    kDisplayWidth = 190,
    kDisplayX = 191,
    kDisplayY = 192,
    kAlphaTransparency = 194,
    kAlignmentFactor = 209,
};

// The video-format items of the picture setters.
enum : omfInt32 {
    kItemComponentWidth = 21,
    kItemHorizontalSubsampling = 22,
    kItemColorSiting = 23,
    kItemBlackReference = 24,
    kItemWhiteReference = 25,
    kItemColorRange = 26,
    kItemPaddingBits = 27,
};

// SetCompression compares its argument with these identifiers, and GetCompression returns them for
// the stored codes.
constexpr GUID kUncompressed = {0xEDB35391, 0x6D30, 0x11D3, {0xA0, 0x36, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
constexpr GUID kCDCICompression = {0x4E84045E, 0x0F29, 0x11D4, {0xA3, 0x59, 0x00, 0x90, 0x27, 0xDF, 0xCA, 0x6A}};
constexpr GUID kJFIF = {0x18634F8C, 0x3BAB, 0x11D3, {0xBF, 0xD6, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D}};
constexpr const GUID& kDV = KA::kDVFamilyCompression;
constexpr const GUID& kCompressionForResolution = KA::kUncompressedFamilyCompression;

// A rate within a hundredth of `target`: 30000/1001 counts as 29.97.
bool Near(double rate, double target)
{
    // 30000/1001 is about 29.97003 and passes for 29.97, while an exact 30 lies 0.03 away and does
    // not.
    return std::fabs(rate - target) < 0.01;
}

// The most line-map entries a descriptor is read with.
constexpr ULONG kMaxLineMapEntries = 4096;

} // namespace

// Sends one video-format setting to the open media. Without media it fails with E_POINTER, so the
// setters built on it work only while m_media is set.
HRESULT FileDescriptor::PutVideoItem(omfInt32 opcode, omfInt64 value)
{
    if (!m_media)
        return E_POINTER;
    omfmVideoOpList_t items[2];
    items[0].opcode = opcode;
    items[0].value = value;
    // Opcode 0 closes the list, and the count of 2 passed below includes this closing item.
    items[1].opcode = 0;
    return omfmPutVideoInfoArray(m_media, items, 2) == OM_ERR_NONE ? S_OK : E_UNEXPECTED;
}

// ---- DigitalImageDescriptor ----

HRESULT DigitalImageDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<DigitalImageDescriptorInstance>(iid, out);
}

HRESULT DigitalImageDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_DigitalImageDescriptorIF) {
        *out = static_cast<HJ::DigitalImageDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return FileDescriptor::QueryInterface(iid, out);
}

HRESULT DigitalImageDescriptor::InitializeForFileMob(IUnknown* descriptor, HJ::MobIF* fileMob,
                                                     HJ::ContainerIF* container)
{
    HRESULT hr = FileDescriptor::InitializeForFileMob(descriptor, fileMob, container);
    if (FAILED(hr))
        return hr;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfDDefObj_t picture = nullptr;
    omfErr_t status = OM_ERR_NONE;
    // Only the status of the lookup counts. OM_ERR_NO_MORE_OBJECTS is accepted as well as success;
    // any other status refuses the descriptor.
    omfiDatakindLookup(file, "omfi:data:Picture", &picture, &status);
    return status == OM_ERR_NONE || status == OM_ERR_NO_MORE_OBJECTS ? S_OK : E_UNEXPECTED;
}

// Shared by the integer getters. *out is written only after a successful read, so a failure leaves
// the caller's value as it was.
HRESULT DigitalImageDescriptor::ReadInt32(omfProperty_t property, LONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    // Read into the toolkit's own integer type first, as LONG need not be the same type.
    omfInt32 value = 0;
    if (omfsReadInt32(file, Handle(), property, &value) != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = value;
    return S_OK;
}

// Shared by the integer setters; the toolkit's status is turned into an HRESULT by FromStatus.
HRESULT DigitalImageDescriptor::WriteInt32(omfProperty_t property, LONG value)
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    return FromStatus(omfsWriteInt32(file, Handle(), property, value));
}

HRESULT DigitalImageDescriptor::GetResolutionID(LONG* out)
{
    // The property number comes from Vendor(), not from the fixed list above. A stored 151 is
    // reported as 170, and since SetResolutionID writes its argument unchanged, setting 151 reads
    // back as 170.
    const HRESULT hr = ReadInt32(Vendor().resolutionID, out);
    if (SUCCEEDED(hr) && *out == 151)
        *out = 170;
    return hr;
}

HRESULT DigitalImageDescriptor::SetResolutionID(LONG id)
{
    return WriteInt32(Vendor().resolutionID, id);
}

// Kept in the object only; nothing is written to the file, so the value ends with this object.
HRESULT DigitalImageDescriptor::SetFieldDominance(LONG dominance)
{
    m_topField = dominance;
    return S_OK;
}

HRESULT DigitalImageDescriptor::GetFieldDominance(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_topField;
    return S_OK;
}

// Stores a short code in place of the identifier. Two identifiers share one code, so setting
// kUncompressed writes CDCI and GetCompression then answers kCDCICompression.
HRESULT DigitalImageDescriptor::SetCompression(const GUID& id)
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    // The code for any identifier that is not matched below.
    const char* code = "AUNC";
    if (id == kUncompressed || id == kCDCICompression)
        code = "CDCI";
    else if (id == kJFIF)
        code = "JFIF";
    return FromStatus(omfsWriteString(file, Handle(), OMDIDDCompression, code));
}

HRESULT DigitalImageDescriptor::GetCompression(GUID* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    char code[128] = {};
    // Presence is tested first, so a missing property is not a read error. It ends as E_NOTIMPL,
    // like a code that is not known.
    if (omfsIsPropPresent(file, Handle(), OMDIDDCompression, OMString) &&
        omfsReadString(file, Handle(), OMDIDDCompression, code, sizeof code) != OM_ERR_NONE)
        return E_UNEXPECTED;
    // Guarantees an end for the strcmp calls below.
    code[sizeof code - 1] = '\0';
    // The codes are compared exactly, including case. DV/C is recognized here although
    // SetCompression does not write it.
    const std::pair<const char*, const GUID*> known[] = {
        {"AUNC", &kUncompressed}, {"CDCI", &kCDCICompression}, {"JFIF", &kJFIF}, {"DV/C", &kDV}};
    for (const auto& [text, id] : known)
        if (std::strcmp(code, text) == 0) {
            *out = *id;
            return S_OK;
        }
    // AJPG is told apart from unknown codes: it gives E_FAIL, anything else E_NOTIMPL. In both
    // cases *out is left unwritten.
    return std::strcmp(code, "AJPG") == 0 ? E_FAIL : E_NOTIMPL;
}

HRESULT DigitalImageDescriptor::GetFrameSampleSize(LONG* out)
{
    return ReadInt32(Vendor().frameSampleSize, out);
}

HRESULT DigitalImageDescriptor::GetImageSize(LONG* out)
{
    return ReadInt32(Vendor().imageSize, out);
}

HRESULT DigitalImageDescriptor::GetFirstFrameOffset(LONG* out)
{
    return ReadInt32(Vendor().firstFrameOffset, out);
}

// Answers 0 without reading the file, so it succeeds even when the container is gone.
HRESULT DigitalImageDescriptor::GetImageStartOffset(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_OK;
}

// The three numbers play no part in the answer: each combination gets the same identifier.
HRESULT DigitalImageDescriptor::GetCompressionForResolution(LONG, LONG, LONG, GUID* out)
{
    if (!out)
        return E_POINTER;
    *out = kCompressionForResolution;
    return S_OK;
}

HRESULT DigitalImageDescriptor::SetAlignmentFactor(LONG factor)
{
    return WriteInt32(kAlignmentFactor, factor);
}

HRESULT DigitalImageDescriptor::GetAlignmentFactor(LONG* out)
{
    return ReadInt32(kAlignmentFactor, out);
}

HRESULT DigitalImageDescriptor::SetImageSize(LONG)
{
    return E_NOTIMPL;
}

HRESULT DigitalImageDescriptor::SetAspectRatio(HJ::Rational ratio)
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    // Numerator and denominator are stored as given, without reducing them, so 8/6 is not turned
    // into 4/3.
    return FromStatus(
        omfsWriteRational(file, Handle(), OMDIDDImageAspectRatio, omfRational_t{ratio.numerator, ratio.denominator}));
}

HRESULT DigitalImageDescriptor::GetAspectRatio(HJ::Rational* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfRational_t ratio;
    // A failed read of the ratio gives E_NOTIMPL here, not the E_UNEXPECTED of the integer
    // getters.
    if (omfsReadRational(file, Handle(), OMDIDDImageAspectRatio, &ratio) != OM_ERR_NONE)
        return E_NOTIMPL;
    *out = HJ::Rational{ratio.numerator, ratio.denominator};
    return S_OK;
}

HRESULT DigitalImageDescriptor::SetStoredView(LONG width, LONG height)
{
    // Two separate writes: if the width fails, the new height is already stored.
    HRESULT hr = WriteInt32(kStoredHeight, height);
    return FAILED(hr) ? hr : WriteInt32(kStoredWidth, width);
}

HRESULT DigitalImageDescriptor::GetStoredView(LONG* width, LONG* height)
{
    // Both pointers are checked before anything is read, so a null one leaves the other's target
    // untouched.
    if (!width || !height)
        return E_POINTER;
    HRESULT hr = ReadInt32(kStoredHeight, height);
    return FAILED(hr) ? hr : ReadInt32(kStoredWidth, width);
}

HRESULT DigitalImageDescriptor::SetSampledView(LONG x, LONG y, LONG width, LONG height)
{
    HRESULT hr = S_OK;
    // Pairs each property with its value and stops at the first failure. Values written before
    // that stay in the file, so a failed call may leave a mixed view.
    for (const auto& [property, value] : {std::pair{kSampledX, x}, std::pair{kSampledY, y},
                                          std::pair{kSampledHeight, height}, std::pair{kSampledWidth, width}})
        if (FAILED(hr = WriteInt32(property, value)))
            return hr;
    return hr;
}

HRESULT DigitalImageDescriptor::GetSampledView(LONG* x, LONG* y, LONG* width, LONG* height)
{
    if (!x || !y || !width || !height)
        return E_POINTER;
    HRESULT hr = S_OK;
    // Here each property is paired with the pointer it fills. On failure the outputs read so far
    // are already set, so callers should use none of them unless the call succeeds.
    for (const auto& [property, value] : {std::pair{kSampledHeight, height}, std::pair{kSampledWidth, width},
                                          std::pair{kSampledX, x}, std::pair{kSampledY, y}})
        if (FAILED(hr = ReadInt32(property, value)))
            return hr;
    return hr;
}

HRESULT DigitalImageDescriptor::SetDisplayView(LONG x, LONG y, LONG width, LONG height)
{
    HRESULT hr = S_OK;
    // Works like SetSampledView: position first, then size, without undoing earlier writes on
    // failure.
    for (const auto& [property, value] : {std::pair{kDisplayX, x}, std::pair{kDisplayY, y},
                                          std::pair{kDisplayHeight, height}, std::pair{kDisplayWidth, width}})
        if (FAILED(hr = WriteInt32(property, value)))
            return hr;
    return hr;
}

HRESULT DigitalImageDescriptor::GetDisplayView(LONG* x, LONG* y, LONG* width, LONG* height)
{
    if (!x || !y || !width || !height)
        return E_POINTER;
    HRESULT hr = S_OK;
    // The size is read before the position, and the first failed read ends the call with the
    // remaining outputs unset.
    for (const auto& [property, value] : {std::pair{kDisplayWidth, width}, std::pair{kDisplayHeight, height},
                                          std::pair{kDisplayX, x}, std::pair{kDisplayY, y}})
        if (FAILED(hr = ReadInt32(property, value)))
            return hr;
    return hr;
}

HRESULT DigitalImageDescriptor::SetFramePadding(LONG)
{
    return E_NOTIMPL;
}

HRESULT DigitalImageDescriptor::GetFramePadding(LONG*)
{
    return E_NOTIMPL;
}

HRESULT DigitalImageDescriptor::SetCompressionID(ULONG)
{
    return E_NOTIMPL;
}

HRESULT DigitalImageDescriptor::GetCompressionID(ULONG*)
{
    return E_NOTIMPL;
}

HRESULT DigitalImageDescriptor::ComputeWriterValues(LONG, ULONG, BOOL, LONG*)
{
    return E_NOTIMPL;
}

HRESULT DigitalImageDescriptor::SetWriterValues(const LONG*)
{
    return E_NOTIMPL;
}

// Layouts 2, 3 and 4 are stored as 1, 2 and 3; every other value, 1 included, is stored as full
// frame. Setting 9 therefore succeeds and reads back as 1.
HRESULT DigitalImageDescriptor::SetFrameLayout(LONG layout)
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    // The model counts its layouts from 1 (full frame) where the toolkit counts from 0.
    const omfFrameLayout_t stored = layout >= 2 && layout <= 4 ? static_cast<omfFrameLayout_t>(layout - 1) : kFullFrame;
    return FromStatus(omfsWriteLayoutType(file, Handle(), OMDIDDFrameLayout, stored));
}

HRESULT DigitalImageDescriptor::GetFrameLayout(LONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    // Unlike the missing values in CDCIDescriptor, an unreadable layout is an error and this
    // preset is not returned.
    omfFrameLayout_t layout = kFullFrame;
    if (omfsReadLayoutType(file, Handle(), OMDIDDFrameLayout, &layout) != OM_ERR_NONE)
        return E_UNEXPECTED;
    // In the model's codes, as the AAF layer answers them: 1 full frame, 2 separate
    // fields, 3 one field, 4 mixed fields; a layout the toolkit does not know is 0.
    *out = layout >= kFullFrame && layout <= kMixedFields ? static_cast<LONG>(layout) + 1 : 0;
    return S_OK;
}

// Replaces the stored map with count entries. A null array is allowed only with a count of zero,
// and more than 4096 entries are refused before any buffer is made.
HRESULT DigitalImageDescriptor::SetVideoLineMap(ULONG count, const LONG* values)
{
    if (!values && count)
        return E_POINTER;
    if (count > kMaxLineMapEntries)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    // The map travels as count 32-bit entries, little-endian.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * 4);
    // Writes the lowest byte first whatever the machine's own order: 283, or 0x11B, becomes 1B 01
    // 00 00. The unsigned cast keeps the shifts well defined for negative entries.
    for (ULONG i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<unsigned char>(static_cast<std::uint32_t>(values[i]) >> (8 * b));
    return FromStatus(OMWriteBaseProp(file, Handle(), OMDIDDVideoLineMap, OMVideoLineMap,
                                      static_cast<omfInt32>(bytes.size()), bytes.data()));
}

// Gives the count a caller should pass to GetVideoLineMap.
HRESULT DigitalImageDescriptor::GetVideoLineMapCount(ULONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    // Asks for the length in elements of 4 bytes. Zero or a negative answer becomes 0 entries with
    // S_OK, so no map is not an error.
    const omfInt32 count = omfsGetArrayLength(file, Handle(), OMDIDDVideoLineMap, OMInt32Array, 4);
    *out = count > 0 ? static_cast<ULONG>(count) : 0;
    return S_OK;
}

HRESULT DigitalImageDescriptor::GetVideoLineMap(ULONG count, LONG* values)
{
    if (!values && count)
        return E_POINTER;
    // The limit is applied before the allocation, which therefore stays within 16384 bytes.
    if (count > kMaxLineMapEntries)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * 4);
    // Reads count * 4 bytes from offset 0. The caller's array is filled only after this succeeds,
    // so a failed read leaves it unchanged.
    if (OMReadProp(file, Handle(), OMDIDDVideoLineMap, 0, 0, OMVideoLineMap, static_cast<omfInt32>(bytes.size()),
                   bytes.data()) != OM_ERR_NONE)
        return E_UNEXPECTED;
    for (ULONG i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        // Reverses the byte order used by SetVideoLineMap: 1B 01 00 00 gives 283 again. Widening
        // each byte to 32 unsigned bits first keeps a shift by 24 out of the sign bit of an int.
        for (int b = 0; b < 4; ++b)
            value |= std::uint32_t{bytes[i * 4 + b]} << (8 * b);
        values[i] = static_cast<LONG>(value);
    }
    return S_OK;
}

// ---- CDCIDescriptor ----

HRESULT CDCIDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<CDCIDescriptorInstance>(iid, out);
}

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

// Loads length and sample rate into the object and works out the field dominance. Length, rate and
// frame layout must be readable; a missing display size is tolerated and only leaves the dominance
// less certain.
HRESULT CDCIDescriptor::InitializeForFileMob(IUnknown* descriptor, HJ::MobIF* fileMob, HJ::ContainerIF* container)
{
    HRESULT hr = DigitalImageDescriptor::InitializeForFileMob(descriptor, fileMob, container);
    if (FAILED(hr))
        return hr;
    // No status is asked for, because the base initialization has just obtained this handle
    // successfully.
    omfHdl_t file = File();
    omfLength_t length = 0;
    omfRational_t rate;
    // A negative length is refused here, as the cast to an unsigned type below would turn it into
    // an enormous one.
    if (omfsReadLength(file, Handle(), OMMDFLLength, &length) != OM_ERR_NONE || length < 0 ||
        omfsReadExactEditRate(file, Handle(), OMMDFLSampleRate, &rate) != OM_ERR_NONE)
        return E_UNEXPECTED;
    // A rate without a frame base is not a rate.
    if (rate.numerator <= 0 || rate.denominator <= 0)
        return E_UNEXPECTED;
    // Stored only after both length and rate have passed, so a refused descriptor does not take
    // over half of them.
    m_length = static_cast<std::uint64_t>(length);
    m_sampleRate = HJ::Rational{rate.numerator, rate.denominator};

    omfInt32 width = 0, height = 0;
    // If either size cannot be read, the height becomes 0. It then matches neither known height
    // below, and dominance is left alone unless the layout decides it.
    if (omfsReadInt32(file, Handle(), kDisplayWidth, &width) != OM_ERR_NONE ||
        omfsReadInt32(file, Handle(), kDisplayHeight, &height) != OM_ERR_NONE)
        height = 0;
    omfFrameLayout_t layout = kFullFrame;
    if (omfsReadLayoutType(file, Handle(), OMDIDDFrameLayout, &layout) != OM_ERR_NONE)
        return E_UNEXPECTED;
    // The stored height of a field picture is one field's.
    if (layout != kSeparateFields)
        height *= 2;
    // Brings 480 to 486 and 512 to 576, so that the dominance tests need to know just those two
    // heights.
    if (height == 480)
        height = 486;
    else if (height == 512)
        height = 576;
    // Separate fields settle the dominance as 3 whatever the rate and height, so this return must
    // stay ahead of the rate tests.
    if (layout == kSeparateFields) {
        m_topField = 3;
        return S_OK;
    }
    const double fieldRate = static_cast<double>(rate.numerator) / rate.denominator;
    // Rate and height must agree: 30000/1001 with 486 gives 1, and 25/1 with 576 gives 2. Any
    // other pair leaves m_topField at its earlier value.
    if (Near(fieldRate, 29.97) && height == 486)
        m_topField = 1;
    else if (Near(fieldRate, 25.0) && height == 576)
        m_topField = 2;
    return S_OK;
}

// Returns the fallback when there is no file or the property cannot be read as unsigned. The
// caller cannot tell that from a stored value equal to the fallback.
LONG CDCIDescriptor::UnsignedOr(omfProperty_t property, LONG fallback)
{
    omfHdl_t file = File();
    omfUInt32 value = 0;
    if (file && omfsReadUInt32(file, Handle(), property, &value) == OM_ERR_NONE)
        return static_cast<LONG>(value);
    return fallback;
}

HRESULT CDCIDescriptor::SetLayoutCode(LONG)
{
    return E_NOTIMPL;
}

// Like the other CDCI setters that call PutVideoItem, this fails with E_POINTER while no media is
// open.
HRESULT CDCIDescriptor::SetComponentWidth(LONG width)
{
    return PutVideoItem(kItemComponentWidth, width);
}

HRESULT CDCIDescriptor::SetVerticalSubsampling(LONG)
{
    return E_NOTIMPL;
}

HRESULT CDCIDescriptor::SetHorizontalSubsampling(LONG value)
{
    return PutVideoItem(kItemHorizontalSubsampling, value);
}

HRESULT CDCIDescriptor::SetAlphaSampleWidth(LONG)
{
    return E_NOTIMPL;
}

HRESULT CDCIDescriptor::SetFurtherValues(LONG, LONG)
{
    return E_NOTIMPL;
}

HRESULT CDCIDescriptor::SetColourSiting(LONG siting)
{
    return PutVideoItem(kItemColorSiting, siting);
}

HRESULT CDCIDescriptor::SetCodingValues(LONG, LONG)
{
    return E_NOTIMPL;
}

HRESULT CDCIDescriptor::SetResetValues(LONG, LONG)
{
    return E_NOTIMPL;
}

HRESULT CDCIDescriptor::SetBlackReferenceLevel(LONG level)
{
    return PutVideoItem(kItemBlackReference, level);
}

HRESULT CDCIDescriptor::SetWhiteReferenceLevel(LONG level)
{
    return PutVideoItem(kItemWhiteReference, level);
}

HRESULT CDCIDescriptor::SetColorRange(LONG range)
{
    return PutVideoItem(kItemColorRange, range);
}

HRESULT CDCIDescriptor::SetPaddingBits(LONG bits)
{
    // Narrowed to 16 bits, the width in which GetPaddingBits reads the value back.
    return PutVideoItem(kItemPaddingBits, static_cast<std::int16_t>(bits));
}

// The model's layout code is the colour model: readers of the picture's
// format take its pixel format from it, as from an AAF descriptor.
HRESULT CDCIDescriptor::GetLayoutCode(LONG* out)
{
    return GetColorModel(out);
}

HRESULT CDCIDescriptor::GetComponentWidth(LONG* out)
{
    if (!out)
        return E_POINTER;
    // Any read failure is reported as E_FAIL, and no default is supplied for the width.
    return SUCCEEDED(ReadInt32(Vendor().componentWidth, out)) ? S_OK : E_FAIL;
}

HRESULT CDCIDescriptor::GetVerticalSubsampling(LONG* out)
{
    if (!out)
        return E_POINTER;
    // Tries the property as unsigned, then as signed, and settles for 1 if neither can be read.
    // The -1 marks a failed first attempt, so the call succeeds even without a file.
    LONG value = UnsignedOr(Vendor().verticalSubsampling, -1);
    if (value == -1 && FAILED(ReadInt32(Vendor().verticalSubsampling, &value)))
        value = 1;
    *out = value;
    return S_OK;
}

HRESULT CDCIDescriptor::GetHorizontalSubsampling(LONG* out)
{
    if (!out)
        return E_POINTER;
    omfHdl_t file = File();
    omfUInt32 value = 0;
    // Unlike the vertical value, this one has no default: a missing property or file gives E_FAIL
    // and leaves *out unwritten.
    if (!file || omfsReadUInt32(file, Handle(), Vendor().horizontalSubsampling, &value) != OM_ERR_NONE)
        return E_FAIL;
    *out = static_cast<LONG>(value);
    return S_OK;
}

// The model's pixel record carries the reference black in its alpha member and
// the reference white and colour range as its two further values.
HRESULT CDCIDescriptor::GetAlphaSampleWidth(LONG* out)
{
    return GetBlackReferenceLevel(out);
}

HRESULT CDCIDescriptor::GetFurtherValues(LONG* white, LONG* colourRange)
{
    if (!white || !colourRange)
        return E_POINTER;
    // The result can be ignored, since with a non-null pointer this getter always returns S_OK.
    GetWhiteReferenceLevel(white);
    return GetColorRange(colourRange);
}

HRESULT CDCIDescriptor::GetColourSiting(LONG* out)
{
    if (!out)
        return E_POINTER;
    omfHdl_t file = File();
    std::int32_t value = 0;
    // Reads four bytes, the size of value. A failure gives 0 with S_FALSE, which SUCCEEDED
    // accepts, so a caller must compare with S_OK to know whether the siting was really stored.
    if (!file || OMReadBaseProp(file, Handle(), Vendor().colorSiting, 42, 4, &value) != OM_ERR_NONE) {
        *out = 0;
        return S_FALSE;
    }
    *out = value;
    return S_OK;
}

HRESULT CDCIDescriptor::GetCodingValues(LONG*, LONG*)
{
    return E_NOTIMPL;
}

// Answers 0 when no level is stored; the white level and the colour range below answer 255. All
// three return S_OK either way.
HRESULT CDCIDescriptor::GetBlackReferenceLevel(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = UnsignedOr(Vendor().blackReferenceLevel, 0);
    return S_OK;
}

HRESULT CDCIDescriptor::GetWhiteReferenceLevel(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = UnsignedOr(Vendor().whiteReferenceLevel, 255);
    return S_OK;
}

HRESULT CDCIDescriptor::GetColorRange(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = UnsignedOr(Vendor().colorRange, 255);
    return S_OK;
}

HRESULT CDCIDescriptor::GetPaddingBits(LONG* out)
{
    if (!out)
        return E_POINTER;
    omfHdl_t file = File();
    omfInt16 value = 0;
    // A missing or unreadable value counts as no padding, and the call still succeeds.
    if (!file || omfsReadInt16(file, Handle(), Vendor().paddingBits, &value) != OM_ERR_NONE)
        value = 0;
    *out = value;
    return S_OK;
}

// A fixed answer that needs no file; GetLayoutCode returns the same value through this method.
HRESULT CDCIDescriptor::GetColorModel(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 1024;
    return S_OK;
}

// Gives 0 with S_FALSE, so a test with SUCCEEDED alone would take the 0 for a stored offset.
HRESULT CDCIDescriptor::GetIndexTableOffset(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_FALSE;
}

} // namespace KO
