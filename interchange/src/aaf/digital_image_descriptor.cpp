/*
 * Maps the interchange model's picture description onto an AAF digital image descriptor, in both
 * directions. Standard values go through the toolkit interface that InitializeDescriptor stores in
 * m_image, while vendor values go through the property helpers by property ID. Until m_image is
 * set, the methods that need it answer E_POINTER. Several getters replace a missing value with a
 * default and say so with S_FALSE, so callers must tell S_OK from mere success. The stored,
 * sampled and display views are also adjusted by resolution ID for certain widths.
 */
#include "tessel/aaf/image_descriptors.h"

#include "aaf/aaf_query.h"
#include "tessel/aaf/image_rules.h"
#include "tessel/aaf/mxf_labels.h"

#include <algorithm>
#include <cstdint>

namespace KA {

namespace {

// The interchange frame layouts against the AAF ones.
aafFrameLayout_t ToAAFLayout(LONG layout)
{
    // Layout 1 and unknown numbers both become a full frame.
    switch (layout) {
    case 2: return kAAFSeparateFields;
    case 3: return kAAFOneField;
    case 4: return kAAFMixedFields;
    default: return kAAFFullFrame;
    }
}

LONG FromAAFLayout(aafFrameLayout_t layout)
{
    // Gives the numbers that ToAAFLayout accepts, 1 to 4. A layout outside the four gives 0, which
    // ToAAFLayout would turn into a full frame.
    switch (layout) {
    case kAAFFullFrame: return 1;
    case kAAFSeparateFields: return 2;
    case kAAFOneField: return 3;
    case kAAFMixedFields: return 4;
    default: return 0;
    }
}

} // namespace

Label LabelOfAUID(const aafUID_t& auid)
{
    // The call writes straight into the label's storage, which must hold the 16 bytes of a
    // universal label.
    Label label{};
    AafMxfAUIDToUL(&auid, label.data());
    return label;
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

// The index size belongs to the container, so the question is passed on. With no container the
// lookup's own failure is returned, or E_POINTER if it reported none.
HRESULT DigitalImageDescriptor::GetIndexByteSpan(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = Container(&hr);
    if (!container)
        return FAILED(hr) ? hr : E_POINTER;
    return container->GetIndexByteSpan(out);
}

HRESULT DigitalImageDescriptor::InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container)
{
    HRESULT hr = E_POINTER;
    // The image interface is taken first. An object that does not offer it is refused before the
    // base class is initialised.
    m_image = QueryAAF<IAAFDigitalImageDescriptor>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    return FileDescriptor::InitializeDescriptor(aafObject, owner, container);
}

// Writes `out` only when the property was read with S_OK. Otherwise the caller's value stays and
// the result tells why.
HRESULT DigitalImageDescriptor::GetResolutionID(LONG* out)
{
    if (!out)
        return E_POINTER;
    std::uint32_t value = 0;
    const HRESULT hr = GetUInt32Property(kResolutionIDProperty, &value);
    if (hr == S_OK)
        *out = static_cast<LONG>(value);
    return hr;
}

HRESULT DigitalImageDescriptor::SetResolutionID(LONG id)
{
    return SetUInt32Property(kResolutionIDProperty, static_cast<std::uint32_t>(id));
}

HRESULT DigitalImageDescriptor::GetTopField(LONG* out)
{
    return GetEnumProperty(kTopFieldProperty, out);
}

HRESULT DigitalImageDescriptor::SetTopField(LONG value)
{
    return SetEnumProperty(kTopFieldProperty, value);
}

HRESULT DigitalImageDescriptor::SetCompression(const aafUID_t& compression)
{
    if (!m_image)
        return E_POINTER;
    // The uncompressed coding is expressed by absence: nothing is written and S_FALSE says so.
    // GetCompression turns the missing property back into the same coding.
    if (SameAUID(compression, UncompressedCodingAUID()))
        return S_FALSE;
    return m_image->SetCompression(compression);
}

HRESULT DigitalImageDescriptor::GetCompression(aafUID_t* out)
{
    if (!out || !m_image)
        return E_POINTER;
    // Any answer but S_OK, a failed read included, ends as the uncompressed coding with S_FALSE.
    if (m_image->GetCompression(out) == S_OK)
        return S_OK;
    *out = UncompressedCodingAUID();
    return S_FALSE;
}

HRESULT DigitalImageDescriptor::SetFrameSampleSize(LONG size)
{
    return SetUInt32Property(kFrameSampleSizeProperty, static_cast<std::uint32_t>(size));
}

HRESULT DigitalImageDescriptor::GetFrameSampleSize(LONG* out)
{
    if (!out)
        return E_POINTER;
    std::uint32_t value = 0;
    const HRESULT hr = GetUInt32Property(kFrameSampleSizeProperty, &value);
    if (hr == S_OK)
        *out = static_cast<LONG>(value);
    return hr;
}

HRESULT DigitalImageDescriptor::SetImageSize64(LONGLONG size)
{
    // The property holds 32 bits; a larger frame cannot be recorded and is refused, not cut.
    if (size < 0 || size > LONGLONG{0xFFFFFFFF})
        return E_INVALIDARG;
    return SetUInt32Property(kImageSizeProperty, static_cast<std::uint32_t>(size));
}

HRESULT DigitalImageDescriptor::GetImageSize64(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    // A size that could not be read is reported as such, not as a recorded 0.
    LONG size = 0;
    // The helper carries the 32 bits in a signed LONG. Going through an unsigned type when
    // widening keeps large sizes positive: 0x80000000 comes out as 2147483648 and not as a
    // negative number.
    const HRESULT hr = ReadUInt32OrDefault(kImageSizeProperty, 0, &size);
    *out = static_cast<std::uint32_t>(size);
    return hr;
}

// Reads an optional 32-bit property. S_OK means `out` holds the recorded value, S_FALSE that it
// holds `fallback`. A recorded value equal to the fallback can therefore still be told apart,
// which GetFrameLead relies on.
HRESULT DigitalImageDescriptor::ReadUInt32OrDefault(const aafUID_t& id, LONG fallback, LONG* out)
{
    if (!out)
        return E_POINTER;
    std::uint32_t value = 0;
    if (GetUInt32Property(id, &value) != S_OK) {
        *out = fallback;
        return S_FALSE;
    }
    *out = static_cast<LONG>(value);
    return S_OK;
}

HRESULT DigitalImageDescriptor::GetFieldStartOffset(LONG* out)
{
    return ReadUInt32OrDefault(kFieldStartOffsetProperty, 0, out);
}

HRESULT DigitalImageDescriptor::SetFieldStartOffset(LONG value)
{
    return SetUInt32Property(kFieldStartOffsetProperty, static_cast<std::uint32_t>(value));
}

HRESULT DigitalImageDescriptor::GetFirstFrameOffset(LONG* out)
{
    return ReadUInt32OrDefault(kFirstFrameOffsetProperty, 0, out);
}

HRESULT DigitalImageDescriptor::SetImageAspectRatio(const HJ::Rational& ratio)
{
    if (!m_image)
        return E_POINTER;
    return m_image->SetImageAspectRatio(aafRational_t{ratio.numerator, ratio.denominator});
}

// The editing system's products write pictures that report the aspect ratio of their display raster.
bool DigitalImageDescriptor::WrittenByEditingProduct()
{
    // The container is asked whether it also offers ContainerIdentity. If it does not, or the
    // writer cannot be read, the picture counts as written by another product and its recorded
    // ratio is used.
    auto* identity = dynamic_cast<ContainerIdentity*>(Container());
    aafUID_t writer{};
    if (!identity || FAILED(identity->GetWriterProductID(&writer)))
        return false;
    return std::any_of(std::begin(kEditingProductWriters), std::end(kEditingProductWriters),
                       [&](const aafUID_t& id) { return SameAUID(id, writer); });
}

HRESULT DigitalImageDescriptor::GetImageAspectRatio(HJ::Rational* out)
{
    if (!out || !m_image)
        return E_POINTER;
    // For other writers the recorded ratio is returned as it stands, and `out` is left alone
    // unless the read gives S_OK.
    if (!WrittenByEditingProduct()) {
        aafRational_t ratio{};
        const HRESULT hr = m_image->GetImageAspectRatio(&ratio);
        if (hr == S_OK)
            *out = HJ::Rational{ratio.numerator, ratio.denominator};
        return hr;
    }
    LONG x = 0, y = 0, width = 0, height = 0;
    const HRESULT hr = GetDisplayView(&x, &y, &width, &height);
    // The product is formed in 64 bits so that large dimensions cannot overflow a LONG. 1280 by
    // 720 gives 921600 and 1920 by 1080 gives 2073600, and both are answered with 16:9.
    const LONGLONG area = LONGLONG{width} * height;
    // Only a recorded display view counts here. When GetDisplayView falls back on another view it
    // returns S_FALSE, and the answer is then -1/-1 with that S_FALSE, even for a 1920 by 1080
    // raster.
    if (hr == S_OK && (area == 921600 || area == 1036800 || area == 2073600)) {
        *out = HJ::Rational{16, 9};
        return S_OK;
    }
    *out = HJ::Rational{-1, -1};
    return hr;
}

HRESULT DigitalImageDescriptor::SetAlphaTransparency(LONG value)
{
    if (!m_image)
        return E_POINTER;
    // Zero is what GetAlphaTransparency reports for an absent property, so it is accepted without
    // writing anything.
    if (value == 0)
        return S_OK;
    return m_image->SetAlphaTransparency(value);
}

HRESULT DigitalImageDescriptor::GetAlphaTransparency(LONG* out)
{
    if (!out || !m_image)
        return E_POINTER;
    aafAlphaTransparency_t value = 0;
    const HRESULT hr = m_image->GetAlphaTransparency(&value);
    // Only absence becomes the default 0. Other failures are passed on and leave `out` as it was.
    if (hr == kPropertyNotPresent) {
        *out = 0;
        return S_OK;
    }
    if (SUCCEEDED(hr))
        *out = value;
    return hr;
}

HRESULT DigitalImageDescriptor::SetImageAlignmentFactor(LONG factor)
{
    if (!m_image)
        return E_POINTER;
    return m_image->SetImageAlignmentFactor(static_cast<aafUInt32>(factor));
}

HRESULT DigitalImageDescriptor::GetImageAlignmentFactor(LONG* out)
{
    if (!out || !m_image)
        return E_POINTER;
    aafUInt32 value = 0;
    // Falls back on a factor of 1 with S_FALSE, whatever kept the value from being read.
    if (m_image->GetImageAlignmentFactor(&value) != S_OK) {
        *out = 1;
        return S_FALSE;
    }
    *out = static_cast<LONG>(value);
    return S_OK;
}

HRESULT DigitalImageDescriptor::SetAlignmentFactor(LONG factor)
{
    return SetImageAlignmentFactor(factor);
}

HRESULT DigitalImageDescriptor::SetImageSize(LONG size)
{
    // The LONG is taken as 32 unsigned bits. Without the cast, a size of 2 GiB or more would
    // arrive negative and fail the range check in SetImageSize64.
    return SetImageSize64(static_cast<std::uint32_t>(size));
}

HRESULT DigitalImageDescriptor::SetAspectRatio(HJ::Rational ratio)
{
    return SetImageAspectRatio(ratio);
}

HRESULT DigitalImageDescriptor::SetStoredView(LONG width, LONG height)
{
    if (!m_image)
        return E_POINTER;
    // The toolkit takes height before width, the reverse of this method's own order. The same swap
    // applies to the sampled and display views, whose offsets follow as x, y.
    return m_image->SetStoredView(static_cast<aafUInt32>(height), static_cast<aafUInt32>(width));
}

HRESULT DigitalImageDescriptor::SetSampledView(LONG x, LONG y, LONG width, LONG height)
{
    if (!m_image)
        return E_POINTER;
    return m_image->SetSampledView(static_cast<aafUInt32>(height), static_cast<aafUInt32>(width), x, y);
}

HRESULT DigitalImageDescriptor::SetDisplayView(LONG x, LONG y, LONG width, LONG height)
{
    if (!m_image)
        return E_POINTER;
    return m_image->SetDisplayView(static_cast<aafUInt32>(height), static_cast<aafUInt32>(width), x, y);
}

// The model's dominance is 1 (field one first), 2 (field two first) or 3 (no
// dominant field). Only a dominant field is recorded: the AAF property has no
// value for progressive pictures, so 3 leaves it absent.
HRESULT DigitalImageDescriptor::SetFieldDominance(LONG dominance)
{
    if (dominance == 3)
        return S_OK;
    if (dominance != 1 && dominance != 2)
        return E_INVALIDARG;
    return SetEnumProperty(kFieldDominanceProperty, dominance);
}

HRESULT DigitalImageDescriptor::GetFieldDominance(LONG* out)
{
    return GetEnumProperty(kFieldDominanceProperty, out);
}

// The model counts frame padding in bits: the bytes that follow each frame's
// picture up to the next frame. The descriptor records them as the end offset,
// and a start offset of 0 says the picture begins at its frame's first byte.
HRESULT DigitalImageDescriptor::SetFramePadding(LONG bits)
{
    if (bits < 0 || bits % 8 != 0)
        return E_INVALIDARG;
    // The property is in bytes: 4096 bits of padding are recorded as 512.
    HRESULT hr = SetUInt32Property(kFieldEndOffsetProperty, static_cast<std::uint32_t>(bits / 8));
    // The explicit start offset keeps GetFrameLead from taking the padding for a lead. With an end
    // offset of 512 and no start offset, it would report 4096. Zero padding needs no such mark,
    // since an end offset of 0 gives a lead of 0 anyway.
    if (SUCCEEDED(hr) && bits != 0)
        hr = SetUInt32Property(kFieldStartOffsetProperty, 0);
    return hr;
}

HRESULT DigitalImageDescriptor::GetFramePadding(LONG* out)
{
    if (!out)
        return E_POINTER;
    LONG bytes = 0;
    // Turns the recorded bytes back into bits, so 512 gives 4096. An absent end offset gives 0
    // with S_FALSE.
    const HRESULT hr = ReadUInt32OrDefault(kFieldEndOffsetProperty, 0, &bytes);
    *out = static_cast<LONG>(static_cast<std::uint32_t>(bytes) * 8u);
    return hr;
}

// Files of ours written before the start offset was recorded kept their padding
// ahead of each picture and gave only an end offset: the lead's size in eighths.
HRESULT DigitalImageDescriptor::GetFrameLead(LONG* out)
{
    if (!out)
        return E_POINTER;
    LONG start = 0;
    // A recorded start offset settles the matter, even when it is 0, and is returned without
    // scaling.
    if (ReadUInt32OrDefault(kFieldStartOffsetProperty, 0, &start) == S_OK) {
        *out = start;
        return S_OK;
    }
    LONG end = 0;
    ReadUInt32OrDefault(kFieldEndOffsetProperty, 0, &end);
    // Computed in 64 bits so that the limit can be tested before narrowing. An end offset of
    // 0x0FFFFFFF still fits a LONG after multiplying by 8, while 0x10000000 gives 0x80000000 and
    // is refused.
    const std::uint64_t lead = static_cast<std::uint64_t>(static_cast<std::uint32_t>(end)) * 8u;
    if (lead > 0x7FFFFFFFu)
        return E_FAIL;
    *out = static_cast<LONG>(lead);
    return S_OK;
}

// The interchange compression identifier is the resolution identifier that the
// picture records in its vendor property.
HRESULT DigitalImageDescriptor::SetCompressionID(ULONG id)
{
    return SetResolutionID(static_cast<LONG>(id));
}

// The four writer values are the compression AUID chosen for the container kind,
// identifier and NTSC mark, carried as four 32-bit words so the model never needs
// the AAF types: Data1; Data2 | Data3 << 16; Data4[0..3] and Data4[4..7], each
// little-endian.
HRESULT DigitalImageDescriptor::ComputeWriterValues(LONG containerKind, ULONG compression, BOOL ntsc, LONG* out)
{
    if (!out)
        return E_POINTER;
    const aafUID_t auid = CompressionFromVideoCompressionID(containerKind, compression, ntsc != FALSE);
    // Packs four bytes starting at `first`, the last one going in first so that it ends up on top.
    // Bytes 06 0E 2B 34 become 0x342B0E06.
    const auto word = [&auid](int first) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | auid.Data4[first + i];
        return static_cast<LONG>(v);
    };
    // `out` must have room for four values. SetWriterValues unpacks them in this same order, so
    // the two methods have to change together.
    out[0] = static_cast<LONG>(auid.Data1);
    out[1] = static_cast<LONG>(static_cast<std::uint32_t>(auid.Data2) | (static_cast<std::uint32_t>(auid.Data3) << 16));
    out[2] = word(0);
    out[3] = word(4);
    return S_OK;
}

// Writes back the compression AUID of ComputeWriterValues; the uncompressed
// coding leaves the property absent (S_FALSE).
HRESULT DigitalImageDescriptor::SetWriterValues(const LONG* values)
{
    if (!values)
        return E_POINTER;
    aafUID_t auid{};
    auid.Data1 = static_cast<std::uint32_t>(values[0]);
    auid.Data2 = static_cast<std::uint16_t>(static_cast<std::uint32_t>(values[1]) & 0xFFFFu);
    // The high half of the second word is Data3 and the low half Data2: 0x21000101 splits into
    // 0x2100 and 0x0101. The unsigned cast keeps the shift from dragging in sign bits.
    auid.Data3 = static_cast<std::uint16_t>(static_cast<std::uint32_t>(values[1]) >> 16);
    // Bytes 0 to 3 come from values[2] and bytes 4 to 7 from values[3], lowest byte first. Byte 5,
    // for example, is values[3] shifted right by 8.
    for (int i = 0; i < 8; ++i)
        auid.Data4[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(values[2 + i / 4]) >> (8 * (i % 4)));
    return SetCompression(auid);
}

// The compression identifier of a compressed picture is its resolution ID (the
// descriptor's own rule, so a colour-difference picture derives one from its
// coding label). An uncompressed picture has none: the property is absent and
// the reader keeps its uncompressed default. A compressed picture whose
// identifier cannot be told is a failure, never an uncompressed picture.
HRESULT DigitalImageDescriptor::GetCompressionID(ULONG* out)
{
    if (!out)
        return E_POINTER;
    aafUID_t compression{};
    HRESULT hr = GetCompression(&compression);
    if (FAILED(hr))
        return hr;
    // Uncompressed shows in two ways: the coding is absent (S_FALSE), or a file records the
    // uncompressed label outright. Both give the same answer.
    if (hr == S_FALSE || SameAUID(compression, UncompressedCodingAUID()))
        return kPropertyNotPresent;
    LONG id = 0;
    hr = GetResolutionID(&id);
    // At this point the picture is known to be compressed, so a plain S_FALSE from the lookup is
    // turned into a failure.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    *out = static_cast<ULONG>(id);
    return S_OK;
}

HRESULT DigitalImageDescriptor::SetFrameLayout(LONG layout)
{
    if (!m_image)
        return E_POINTER;
    return m_image->SetFrameLayout(ToAAFLayout(layout));
}

HRESULT DigitalImageDescriptor::SetVideoLineMap(ULONG count, const LONG* values)
{
    if (!m_image)
        return E_POINTER;
    // Two entries are written whatever `count` is. Missing ones are 0 and surplus ones are
    // ignored, so a single value 21 is recorded as 21, 0.
    aafInt32 map[2] = {0, 0};
    for (ULONG i = 0; values && i < count && i < 2; ++i)
        map[i] = values[i];
    return m_image->SetVideoLineMap(2, map);
}

HRESULT DigitalImageDescriptor::GetAlignmentFactor(LONG* out)
{
    return GetImageAlignmentFactor(out);
}

HRESULT DigitalImageDescriptor::GetAspectRatio(HJ::Rational* out)
{
    return GetImageAspectRatio(out);
}

HRESULT DigitalImageDescriptor::GetStoredView(LONG* width, LONG* height)
{
    if (!width || !height || !m_image)
        return E_POINTER;
    aafUInt32 h = 0, w = 0;
    const HRESULT hr = m_image->GetStoredView(&h, &w);
    if (FAILED(hr))
        return hr;
    *width = static_cast<LONG>(w);
    *height = static_cast<LONG>(h);
    LONG id = 0;
    // Only widths of 1920 and 1280 are open to correction, so the identifier is not looked up for
    // others. A lookup ending in S_FALSE also counts as success and passes on the initial 0.
    if ((*width == 1920 || *width == 1280) && SUCCEEDED(GetResolutionID(&id)))
        *width = CorrectStoredWidth(*width, id);
    return hr;
}

HRESULT DigitalImageDescriptor::GetSampledView(LONG* x, LONG* y, LONG* width, LONG* height)
{
    const HRESULT hr = ReadView(false, x, y, width, height);
    // Hides the S_FALSE that ReadView gives for a fallback on the stored raster. GetDisplayView
    // keeps it, and GetImageAspectRatio depends on that.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT DigitalImageDescriptor::GetDisplayView(LONG* x, LONG* y, LONG* width, LONG* height)
{
    return ReadView(true, x, y, width, height);
}

// Shared reader for the sampled and display views. S_OK means the requested view was recorded,
// S_FALSE that a substitute was used, and E_FAIL that not even the stored raster could be read.
HRESULT DigitalImageDescriptor::ReadView(bool display, LONG* x, LONG* y, LONG* width, LONG* height)
{
    if (!x || !y || !width || !height || !m_image)
        return E_POINTER;
    aafUInt32 h = 0, w = 0;
    aafInt32 ox = 0, oy = 0;
    HRESULT result = S_OK;
    // The display view falls back on the sampled view, and that on the stored raster.
    if (!display || m_image->GetDisplayView(&h, &w, &ox, &oy) != S_OK) {
        result = display ? S_FALSE : S_OK;
        if (m_image->GetSampledView(&h, &w, &ox, &oy) != S_OK) {
            if (FAILED(m_image->GetStoredView(&h, &w)))
                return E_FAIL;
            // The stored raster has no offsets of its own, so anything left by the earlier
            // attempts is cleared.
            ox = oy = 0;
            result = S_FALSE;
        }
    }
    *x = ox;
    *y = oy;
    *width = static_cast<LONG>(w);
    *height = static_cast<LONG>(h);
    LONG id = 0;
    // The correction applies to whichever view was found, substitutes included, and changes the
    // width alone.
    if ((*width == 960 || *width == 1280 || *width == 1440) && SUCCEEDED(GetResolutionID(&id)))
        *width = CorrectFullRasterWidth(*width, id);
    return result;
}

HRESULT DigitalImageDescriptor::GetImageSize(LONG* out)
{
    if (!out)
        return E_POINTER;
    LONGLONG size = 0;
    const HRESULT hr = GetImageSize64(&size);
    *out = static_cast<LONG>(size);
    return hr;
}

HRESULT DigitalImageDescriptor::GetFrameLayout(LONG* out)
{
    if (!out || !m_image)
        return E_POINTER;
    aafFrameLayout_t layout = 0;
    const HRESULT hr = m_image->GetFrameLayout(&layout);
    // Anything but S_OK is returned as it is, with `out` untouched.
    if (hr != S_OK)
        return hr;
    *out = FromAAFLayout(layout);
    return S_OK;
}

HRESULT DigitalImageDescriptor::GetVideoLineMap(ULONG count, LONG* values)
{
    if (!m_image)
        return E_POINTER;
    aafUInt32 size = 0;
    HRESULT hr = m_image->GetVideoLineMapSize(&size);
    if (FAILED(hr))
        return hr;
    // The local array has room for two entries, so a longer recorded map is cut to its first two.
    size = std::min<aafUInt32>(size, 2);
    aafInt32 map[2] = {0, 0};
    if (FAILED(hr = m_image->GetVideoLineMap(size, map)))
        return hr;
    // `values` may be null, and entries beyond the recorded size keep what the caller had in them.
    for (ULONG i = 0; values && i < count && i < size; ++i)
        values[i] = map[i];
    return hr;
}

HRESULT DigitalImageDescriptor::GetVideoLineMapCount(ULONG* out)
{
    if (!out)
        return E_POINTER;
    // Counts the lines in use, not the entries recorded. SetVideoLineMap pads with 0, so a map of
    // 21, 0 counts as one and 21, 584 as two.
    LONG map[2] = {0, 0};
    const HRESULT hr = GetVideoLineMap(2, map);
    if (FAILED(hr))
        return hr;
    *out = static_cast<ULONG>((map[0] != 0) + (map[1] != 0));
    return hr;
}

HRESULT DigitalImageDescriptor::ReadPictureFacts(PictureFacts* facts)
{
    LONG recorded = 0;
    // The qualified name bypasses any override in a derived class, so recordedID can only come
    // from the stored property and not from an identifier worked out for the picture.
    const HRESULT recordedHr = DigitalImageDescriptor::GetResolutionID(&recorded);
    if (recordedHr == S_OK)
        facts->recordedID = recorded;
    else if (recordedHr != S_FALSE)
        return recordedHr;
    aafUInt32 h = 0, w = 0;
    // Read from the toolkit directly because this class's GetStoredView may change the width by
    // resolution ID. The facts need the raster as recorded.
    if (!m_image || FAILED(m_image->GetStoredView(&h, &w)))
        return E_FAIL;
    facts->storedHeight = static_cast<LONG>(h);
    facts->storedWidth = static_cast<LONG>(w);
    aafUID_t compression{};
    // From here on each fact is optional. One that cannot be read leaves its field alone and the
    // result is still S_OK.
    if (m_image->GetCompression(&compression) == S_OK)
        facts->compression = LabelOfAUID(compression);
    HJ::Rational rate;
    if (SUCCEEDED(GetSampleRate(&rate)))
        facts->sampleRate = rate;
    platform::ComPtr<IAAFContainerDef> format;
    if (m_fileDescriptor && SUCCEEDED(m_fileDescriptor->GetContainerFormat(format.put()))) {
        aafUID_t id{};
        auto definition = QueryAAF<IAAFDefObject>(format.get());
        if (definition && SUCCEEDED(definition->GetAUID(&id)))
            facts->containerFormat = LabelOfAUID(id);
    }
    return S_OK;
}

} // namespace KA
