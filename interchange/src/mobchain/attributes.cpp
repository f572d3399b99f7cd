/*
 * Holds the format of a video or audio item as plain fields, clones and compares such items, and
 * writes them to a file descriptor. Setters mostly store what they get without checking it. For
 * two-field layouts the video part keeps y offsets and heights in field size, and its getters
 * double them. DeriveImageSize works out the image size from the other fields, so it belongs after
 * them and before WriteToDescriptor, which sends the stored size as it stands.
 */
#include "mobchain/mob_chain.h"

#include <kestral/video_compression_id.h>

#include <cmath>
#include <cstring>

namespace HJ {

bool IsZeroGuid(const GUID& id)
{
    return id == GUID{};
}

// An unknown code gives an empty string, never null; the results are literals and must not be
// freed.
const wchar_t* ChannelLayoutLabel(LONG code)
{
    switch (code) {
    case 1: return L"2S";
    case 2: return L"MN";
    case 4: return L"ST";
    case 16: return L"4S";
    case 17: return L"QD";
    case 18: return L"LC";
    case 19: return L"51";
    case 20: return L"61";
    case 21: return L"71";
    case 22: return L"8S";
    default: return L"";
    }
}

// ---- common part ----

MobChainMediaAttributes::MobChainMediaAttributes() : m_essenceID(MobID(GUID{}))
{
}

// Each class answers for its own interface and passes other identifiers to its base, so a video or
// audio object can also be asked for the common interface.
HRESULT MobChainMediaAttributes::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_MobChainMediaAttributesIF) {
        *out = static_cast<MobChainMediaAttributesIF*>(this);
        // This reference belongs to the caller, who must release it.
        AddRef();
        return S_OK;
    }
    return Unknown::QueryInterface(iid, out);
}

HRESULT MobChainMediaAttributes::MarkModified()
{
    m_modified = true;
    return S_OK;
}

HRESULT MobChainMediaAttributes::SetLength(LONGLONG length)
{
    m_length = length;
    return S_OK;
}

HRESULT MobChainMediaAttributes::SetEssenceID(const tagHJUMID& id)
{
    m_essenceID = id;
    return S_OK;
}

HRESULT MobChainMediaAttributes::GetEssenceID(tagHJUMID* out)
{
    if (!out)
        return E_POINTER;
    *out = m_essenceID;
    return S_OK;
}

// Both Clone methods call this on the new object. A field added to the common part should be added
// here too, so that clones are sure to carry it.
void MobChainMediaAttributes::copyCommon(const MobChainMediaAttributes& from)
{
    m_values[0] = from.m_values[0];
    m_values[1] = from.m_values[1];
    m_length = from.m_length;
    m_essenceID = from.m_essenceID;
    // The size is that of the whole array; this would copy too little if m_name became a pointer.
    std::memcpy(m_name, from.m_name, sizeof m_name);
    m_modified = from.m_modified;
}

// ---- video ----

HRESULT MobChainVideoAttributes::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_MobChainVideoAttributesIF) {
        *out = static_cast<MobChainVideoAttributesIF*>(this);
        AddRef();
        return S_OK;
    }
    return MobChainMediaAttributes::QueryInterface(iid, out);
}

HRESULT MobChainVideoAttributes::Clone(MobChainMediaAttributesIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The nothrow form turns a failed allocation into E_OUTOFMEMORY instead of an exception.
    auto* copy = new (std::nothrow) MobChainVideoAttributes(*this);
    if (!copy)
        return E_OUTOFMEMORY;
    copy->copyCommon(*this);
    // On success the caller gets the clone through its common interface. On failure nobody else
    // holds the copy, so it is deleted directly.
    HRESULT hr = QueryAs(static_cast<MobChainVideoAttributesIF*>(copy), IID_MobChainMediaAttributesIF, out);
    if (FAILED(hr))
        delete copy;
    return hr;
}

// Tests only that the other object offers the video interface; no field is compared, unlike in the
// audio version.
HRESULT MobChainVideoAttributes::CheckCompatible(MobChainMediaAttributesIF* other)
{
    if (!other)
        return E_POINTER;
    MobChainVideoAttributesIF* video = nullptr;
    HRESULT hr = QueryAs(other, IID_MobChainVideoAttributesIF, &video);
    if (FAILED(hr))
        return hr;
    // The query was only a test, so its reference is given back at once.
    video->Release();
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetCompressionID(ULONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_compressionID;
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetCompressionID(ULONG id)
{
    m_compressionID = id;
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetCodingValues(LONG* first, LONG* second)
{
    // Both pointers are checked before either is written, so a failure leaves both values alone.
    if (!first || !second)
        return E_POINTER;
    *first = m_coding[0];
    *second = m_coding[1];
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetCodingValues(LONG first, LONG second)
{
    m_coding[0] = first;
    m_coding[1] = second;
    return S_OK;
}

namespace {

// Views keep field-sized heights and y offsets for two-field layouts.
HRESULT getView(const LONG view[4], bool twoFields, LONG* x, LONG* y, LONG* width, LONG* height)
{
    if (!x || !y || !width || !height)
        return E_POINTER;
    // Doubling turns field lines back into frame lines: a stored y of 10 and height of 243 are
    // returned as 20 and 486. x and width are the same for a field and a frame.
    const LONG factor = twoFields ? 2 : 1;
    *x = view[0];
    *y = view[1] * factor;
    *width = view[2];
    *height = view[3] * factor;
    return S_OK;
}

// With `halve`, y and height come in frame size and are cut to one field, so 486 is stored as 243.
// The division drops an odd line: 487 is also stored as 243 and reads back as 486.
void setView(LONG view[4], bool halve, LONG x, LONG y, LONG width, LONG height)
{
    view[0] = x;
    view[1] = halve ? y / 2 : y;
    view[2] = width;
    view[3] = halve ? height / 2 : height;
}

} // namespace

HRESULT MobChainVideoAttributes::GetSampledView(LONG* x, LONG* y, LONG* width, LONG* height)
{
    return getView(m_sampled, twoFields(), x, y, width, height);
}

HRESULT MobChainVideoAttributes::SetSampledView(LONG x, LONG y, LONG width, LONG height, BOOL perField)
{
    // TRUE for perField means the values are frame-sized and get halved in a two-field layout.
    // With FALSE they are stored as given, so a height of 243 then reads back as 486.
    setView(m_sampled, perField && twoFields(), x, y, width, height);
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetDisplayView(LONG* x, LONG* y, LONG* width, LONG* height)
{
    return getView(m_display, twoFields(), x, y, width, height);
}

HRESULT MobChainVideoAttributes::SetDisplayView(LONG x, LONG y, LONG width, LONG height, BOOL perField)
{
    setView(m_display, perField && twoFields(), x, y, width, height);
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetStoredSize(LONG* width, LONG* height)
{
    if (!width || !height)
        return E_POINTER;
    *width = m_stored[0];
    *height = m_stored[1] * (twoFields() ? 2 : 1);
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetStoredSize(LONG width, LONG height, BOOL perField)
{
    m_stored[0] = width;
    // Follows the same rule as the views: only a frame-sized height passed with TRUE is halved,
    // and only for two fields.
    m_stored[1] = (perField && twoFields()) ? height / 2 : height;
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetFramePadding(LONG padding)
{
    m_framePadding = padding;
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetFramePadding(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_framePadding;
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetFrameLayout(LONG layout)
{
    // The frame-sized geometry stays the same across a change of layout.
    LONG s[4], d[4], st[2];
    // The getters must run before the layout changes, because they scale by the layout in force
    // and return frame sizes.
    GetSampledView(&s[0], &s[1], &s[2], &s[3]);
    GetDisplayView(&d[0], &d[1], &d[2], &d[3]);
    GetStoredSize(&st[0], &st[1]);
    // From here the setters scale by the new layout. Going from one field to two turns a stored
    // height of 576 into 288, and GetStoredSize still returns 576.
    m_frameLayout = layout;
    SetSampledView(s[0], s[1], s[2], s[3], TRUE);
    SetDisplayView(d[0], d[1], d[2], d[3], TRUE);
    SetStoredSize(st[0], st[1], TRUE);
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetFrameLayout(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_frameLayout;
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetLineMap(ULONG count, const LONG* values, LONG dominance)
{
    if (!values)
        return E_POINTER;
    m_lineMapCount = count;
    // `values` must not be null even when count is 0, though it is not read then.
    m_lineMap[0] = count != 0 ? values[0] : 0;
    if (count > 1)
        m_lineMap[1] = values[1];
    // The dominance argument counts only with an empty line map; otherwise the earlier dominance
    // stays.
    if (count == 0)
        m_dominance = dominance;
    return S_OK;
}

// `count` is the room in the caller's array, not the stored count. At most two values are written,
// and none for 0.
HRESULT MobChainVideoAttributes::GetLineMap(ULONG count, LONG* values)
{
    if (!values)
        return E_POINTER;
    if (count != 0)
        values[0] = m_lineMap[0];
    if (count > 1)
        values[1] = m_lineMap[1];
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetLineMapCount(ULONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_lineMapCount;
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetFieldDominance(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_dominance;
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetFieldDominance(LONG dominance)
{
    m_dominance = dominance;
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetImageSize(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_imageSize;
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetImageSize(LONG size)
{
    m_imageSize = size;
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetAspectRatio(Rational* out)
{
    if (!out)
        return E_POINTER;
    *out = m_aspect;
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetAspectRatio(LONG numerator, LONG denominator)
{
    m_aspect = {numerator, denominator};
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetPixelFormat(MobChainPixelFormat* out)
{
    if (!out)
        return E_POINTER;
    *out = m_pixel;
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetPixelFormat(const MobChainPixelFormat& format)
{
    m_pixel = format;
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetAlignmentFactor(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_alignment;
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetAlignmentFactor(LONG factor)
{
    m_alignment = factor;
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetColourSiting(LONG siting)
{
    m_colourSiting = siting;
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetColourSiting(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_colourSiting;
    return S_OK;
}

// Alpha counts only with pixelKind 1; for other kinds the answer is false whatever the alpha field
// holds.
BOOL MobChainVideoAttributes::HasAlpha()
{
    return m_pixel.pixelKind == 1 && m_pixel.alpha != 0;
}

HRESULT MobChainVideoAttributes::GetReferenceLevels(LONG out[4])
{
    if (!out)
        return E_POINTER;
    std::memcpy(out, m_referenceLevels, sizeof m_referenceLevels);
    return S_OK;
}

HRESULT MobChainVideoAttributes::SetReferenceLevels(LONG a, LONG b, LONG c, LONG d)
{
    m_referenceLevels[0] = a;
    m_referenceLevels[1] = b;
    m_referenceLevels[2] = c;
    m_referenceLevels[3] = d;
    return S_OK;
}

HRESULT MobChainVideoAttributes::GetDescriptorLength(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_descriptorLength;
    return S_OK;
}

// Sets m_imageSize from the compression ID alone or with the sampled height for some families, and
// from stored size, pixel format, padding and alignment for the rest. Some paths return with the
// earlier size still in place.
void MobChainVideoAttributes::DeriveImageSize()
{
    // Read straight from the field, so this is the stored height and not the doubled one. A
    // 576-line view in a two-field layout is stored as 288 and gets the larger DV 25 or DV 50
    // size.
    const LONG sampledHeight = m_sampled[3];
    if (KSIsVcIDDV_25(m_compressionID)) {
        m_imageSize = sampledHeight == 288 ? 144000 : 120000;
        return;
    }
    if (KSIsVcIDDV_50(m_compressionID)) {
        m_imageSize = sampledHeight == 288 ? 288000 : 240000;
        return;
    }
    if (KSIsVcIDDV_100(m_compressionID)) {
        switch (m_compressionID) {
        case 2401: m_imageSize = 480000; break;
        case 2400: m_imageSize = 576000; break;
        case 2402: m_imageSize = 240000; break;
        case 2403: m_imageSize = 288000; break;
        // Other identifiers of this family keep the size they had.
        default: break;
        }
        // This changes what is written later: WriteToDescriptor holds back layout code 1024 but
        // sends 2048.
        if (m_pixel.layoutCode == 1024)
            m_pixel.layoutCode = 2048;
        return;
    }
    if (KSIsVcIDVORN_HD(m_compressionID) || KSIsVcIDAVCIntra(m_compressionID)) {
        // The frame size of these comes from the codec catalogue when a
        // descriptor is read; here only the layout code is settled.
        if (KSIsVcIDAVCIntra(m_compressionID) && m_pixel.layoutCode == 1024)
            m_pixel.layoutCode = 2048;
        return;
    }
    // Starts from four components per pixel, in 64 bits so that the products below do not overflow
    // early.
    LONGLONG bitsPerPixel = 4LL * m_pixel.componentWidth;
    if (m_pixel.pixelKind == 2) {
        // Guards the division below; without usable subsampling values the earlier size stays.
        if (m_pixel.horizontalOrMaximum <= 0 || m_pixel.verticalSubsampling <= 0)
            return;
        // Components of 8 bits with horizontal subsampling 2 and vertical 1 give 4 * 8 / 2 / 1 =
        // 16 bits per pixel.
        bitsPerPixel = 4LL * m_pixel.componentWidth / m_pixel.horizontalOrMaximum / m_pixel.verticalSubsampling;
    } else if (m_pixel.pixelKind == 1 && m_pixel.layoutCode == 2) {
        // Layout code 2 has a single component, matching the one entry WriteToDescriptor puts in
        // the pixel layout.
        bitsPerPixel = m_pixel.componentWidth;
    }
    // The padding is added as bits, and for one field, since the doubling below covers it too. A
    // stored size of 720 by 243 at 16 bits without padding gives 2799360 bits.
    LONGLONG bits =
        static_cast<LONGLONG>(m_framePadding) + static_cast<LONGLONG>(m_stored[0]) * m_stored[1] * bitsPerPixel;
    if (twoFields())
        bits *= 2;
    // With two fields the example comes to 5598720 bits or 699840 bytes; an alignment of 4096
    // raises that to 171 blocks, 700416 bytes. An alignment of 0 leaves the size unrounded.
    LONGLONG size = bits / 8;
    // Rounded up to any factor, not only to powers of two.
    if (m_alignment > 0 && size > 0)
        size = (size + m_alignment - 1) / m_alignment * m_alignment;
    m_imageSize = static_cast<LONG>(size);
}

// ---- audio ----

HRESULT MobChainAudioAttributes::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_MobChainAudioAttributesIF) {
        *out = static_cast<MobChainAudioAttributesIF*>(this);
        AddRef();
        return S_OK;
    }
    return MobChainMediaAttributes::QueryInterface(iid, out);
}

HRESULT MobChainAudioAttributes::Clone(MobChainMediaAttributesIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* copy = new (std::nothrow) MobChainAudioAttributes(*this);
    if (!copy)
        return E_OUTOFMEMORY;
    copy->copyCommon(*this);
    HRESULT hr = QueryAs(static_cast<MobChainAudioAttributesIF*>(copy), IID_MobChainMediaAttributesIF, out);
    if (FAILED(hr))
        delete copy;
    return hr;
}

// Equal means the same length, sample size, block alignment, byte rate, channel count and channel
// layout; the sampling rate is not compared. A difference gives E_FAIL, while an object without
// the audio interface gives the query's own error.
HRESULT MobChainAudioAttributes::CheckCompatible(MobChainMediaAttributesIF* other)
{
    if (!other)
        return E_POINTER;
    MobChainAudioAttributesIF* audio = nullptr;
    HRESULT hr = QueryAs(other, IID_MobChainAudioAttributesIF, &audio);
    if (FAILED(hr))
        return hr;
    // `held` takes a reference of its own, so the one from the query can be released next while
    // `audio` stays usable until the return.
    IFPtr<MobChainAudioAttributesIF> held(audio);
    audio->Release();
    const bool same = audio->GetLength() == m_length && audio->GetQuantizationBits() == m_quantizationBits &&
                      audio->GetBlockAlign() == m_blockAlign &&
                      audio->GetAverageBytesPerSecond() == m_averageBytesPerSecond &&
                      audio->GetChannelCount() == m_channelCount && audio->GetChannelLayout() == m_channelLayout;
    return same ? S_OK : E_FAIL;
}

// Also sets the modified flag, which SetChannelLayoutOnly leaves alone.
HRESULT MobChainAudioAttributes::SetChannelLayout(LONG code)
{
    m_channelLayout = code;
    return MarkModified();
}

HRESULT MobChainAudioAttributes::SetSamplingRate(LONG numerator, LONG denominator)
{
    m_samplingRate = {numerator, denominator};
    return S_OK;
}

HRESULT MobChainAudioAttributes::SetQuantizationBits(LONG bits)
{
    m_quantizationBits = bits;
    return S_OK;
}

HRESULT MobChainAudioAttributes::SetBlockAlign(SHORT align)
{
    m_blockAlign = align;
    return S_OK;
}

HRESULT MobChainAudioAttributes::SetAverageBytesPerSecond(LONG value)
{
    m_averageBytesPerSecond = value;
    return S_OK;
}

HRESULT MobChainAudioAttributes::SetChannelCount(LONG count)
{
    m_channelCount = count;
    return S_OK;
}

HRESULT MobChainAudioAttributes::SetChannelLayoutOnly(LONG code)
{
    m_channelLayout = code;
    return S_OK;
}

HRESULT MobChainAudioAttributes::SetSampleRate(Rational rate)
{
    // Separate from m_samplingRate, which is the rate WriteToDescriptor sends.
    m_sampleRate = rate;
    return S_OK;
}

HRESULT MobChainAudioAttributes::SetBitsPerSample(LONG bits)
{
    // Separate from m_quantizationBits, which is what CheckCompatible compares and
    // WriteToDescriptor sends.
    m_bitsPerSample = bits;
    return S_OK;
}

} // namespace HJ

namespace HJ {

namespace {

// The bit depth written for RGB components whose largest value is `maximum`.
LONG rgbDepth(const MobChainPixelFormat& pixel)
{
    // A maximum of 1 is a special case that gives a fixed code chosen by the component width, not
    // a number of bits.
    if (pixel.horizontalOrMaximum == 1)
        return pixel.componentWidth == 16 ? 253 : 254;
    // A maximum of 255 gives log2(256) = 8 and 1023 gives 10; rounding absorbs small
    // floating-point errors.
    return static_cast<LONG>(std::lround(std::log2(static_cast<double>(pixel.horizontalOrMaximum) + 1.0)));
}

} // namespace

// Writes the common values first, then those of the descriptor's own kind. The first failure is
// returned at once, and what was written before it stays in the descriptor.
HRESULT MobChainVideoAttributes::WriteToDescriptor(DigitalImageDescriptorIF* d)
{
    if (!d)
        return E_POINTER;
    HRESULT hr = S_OK;
    // The stored fields are passed directly, so for a two-field layout the descriptor gets
    // field-sized offsets and heights.
    if (FAILED(hr = d->SetAlignmentFactor(m_alignment)) || FAILED(hr = d->SetImageSize(m_imageSize)) ||
        FAILED(hr = d->SetAspectRatio(m_aspect)) || FAILED(hr = d->SetStoredView(m_stored[0], m_stored[1])) ||
        FAILED(hr = d->SetSampledView(m_sampled[0], m_sampled[1], m_sampled[2], m_sampled[3])) ||
        FAILED(hr = d->SetDisplayView(m_display[0], m_display[1], m_display[2], m_display[3])))
        return hr;
    // Dominance is sent only when there is no line map.
    if (m_dominance != 0 && m_lineMapCount == 0)
        if (FAILED(hr = d->SetFieldDominance(m_dominance)))
            return hr;
    if (m_framePadding != 0) {
        if (FAILED(hr = d->SetFramePadding(m_framePadding)))
            return hr;
    } else {
        // A padding of zero is written only over a nonzero one already there; a descriptor without
        // one, or one that cannot report it, is left alone.
        LONG present = 0;
        if (SUCCEEDED(d->GetFramePadding(&present)) && present != 0)
            if (FAILED(hr = d->SetFramePadding(0)))
                return hr;
    }
    if (FAILED(hr = d->SetLength(m_length)))
        return hr;

    bool ntsc = false;
    bool pal = false;
    if (m_lineMapCount > 0) {
        LONG x = 0, y = 0, width = 0, height = 0;
        // The getter returns frame heights, which the comparisons below need: a stored 243 in a
        // two-field layout is tested as 486.
        GetSampledView(&x, &y, &width, &height);
        const LONG code = m_pixel.layoutCode;
        const bool standardWidth = (code == 2 || code == 1024) && width == 720;
        const bool halfWidth = code == 1024 && width == 352;
        // With layout code 1024, 720 by 480 counts as ntsc but 352 by 480 does not. Without a line
        // map both flags stay false.
        ntsc = (standardWidth && (height == 486 || height == 480)) || (halfWidth && height == 486);
        pal = !ntsc && (standardWidth || halfWidth) && height == 576;
    }
    // Identifiers 1, 170 and 171 are sent only for a picture recognised as ntsc or pal; others are
    // always sent.
    if ((m_compressionID != 1 && m_compressionID != 170 && m_compressionID != 171) || ntsc || pal)
        if (FAILED(hr = d->SetCompressionID(m_compressionID)))
            return hr;
    LONG computed[4] = {0, 0, 0, 0};
    // The writer values must be computed before they are set. The image size is sent a second time
    // so that m_imageSize holds even if the calls since the first time changed it.
    if (FAILED(hr = d->ComputeWriterValues(m_containerKind, m_compressionID, ntsc, computed)) ||
        FAILED(hr = d->SetWriterValues(computed)) || FAILED(hr = d->SetImageSize(m_imageSize)) ||
        FAILED(hr = d->SetFrameLayout(m_frameLayout)) || FAILED(hr = d->SetVideoLineMap(m_lineMapCount, m_lineMap)))
        return hr;

    Received<CDCIDescriptorIF> cdci;
    // The descriptor's interface decides the branch, not pixelKind, and this one is tried first.
    if (SUCCEEDED(d->QueryInterface(IID_CDCIDescriptorIF, cdci.putVoid()))) {
        if (m_pixel.layoutCode != 1024)
            if (FAILED(hr = cdci->SetLayoutCode(m_pixel.layoutCode)))
                return hr;
        // horizontalOrMaximum serves here as the horizontal subsampling; in rgbDepth the same
        // field is the largest component value.
        if (FAILED(hr = cdci->SetComponentWidth(m_pixel.componentWidth)) ||
            FAILED(hr = cdci->SetVerticalSubsampling(m_pixel.verticalSubsampling)) ||
            FAILED(hr = cdci->SetHorizontalSubsampling(m_pixel.horizontalOrMaximum)) ||
            FAILED(hr = cdci->SetAlphaSampleWidth(m_pixel.alpha)) ||
            FAILED(hr = cdci->SetFurtherValues(m_pixel.further1, m_pixel.further2)) ||
            FAILED(hr = cdci->SetColourSiting(m_colourSiting)))
            return hr;
        // Two zeros count as not set, so the descriptor's own coding values are left alone.
        if (m_coding[0] != 0 || m_coding[1] != 0)
            if (FAILED(hr = cdci->SetCodingValues(m_coding[0], m_coding[1])))
                return hr;
        return cdci->SetResetValues(0, 0);
    }
    Received<RGBADescriptorIF> rgba;
    if (SUCCEEDED(d->QueryInterface(IID_RGBADescriptorIF, rgba.putVoid()))) {
        std::vector<std::pair<char, LONG>> layout;
        if (m_pixel.layoutCode == 1) {
            if (FAILED(hr = rgba->SetLastMember(m_pixel.further2)))
                return hr;
            const LONG depth = rgbDepth(m_pixel);
            layout = {{'R', depth}, {'G', depth}, {'B', depth}};
            // Three components of 10 bits make 30, and this entry of 2 brings the pixel to 32. It
            // comes before any alpha entry.
            if (depth == 10)
                layout.emplace_back('F', 2);
            if (m_pixel.alpha != 0)
                layout.emplace_back('A', depth);
        } else if (m_pixel.layoutCode == 2) {
            layout = {{'A', m_pixel.componentWidth}};
        } else {
            // Any other layout code is refused here, after the common values have already been
            // written.
            return E_UNEXPECTED;
        }
        // The zero entry ends the list, so it has to follow the optional entries.
        layout.emplace_back('\0', 0);
        if (FAILED(hr = rgba->SetPixelLayout(layout)))
            return hr;
        return rgba->SetReferenceLevels(m_referenceLevels);
    }
    // The descriptor offers neither interface; the common values written above remain in it.
    return E_NOTIMPL;
}

HRESULT MobChainAudioAttributes::WriteToDescriptor(PCMDescriptorIF* d)
{
    if (!d)
        return E_POINTER;
    HRESULT hr = S_OK;
    // The || chain stops at the first setter that fails, and `hr` then holds that setter's result.
    if (FAILED(hr = d->SetSamplingRate(m_samplingRate)) || FAILED(hr = d->SetQuantizationBits(m_quantizationBits)) ||
        FAILED(hr = d->SetChannelCount(m_channelCount)) ||
        FAILED(hr = d->SetAverageBytesPerSecond(m_averageBytesPerSecond)) ||
        FAILED(hr = d->SetBlockAlign(m_blockAlign)) || FAILED(hr = d->SetChannelLayoutCode(m_channelLayout)) ||
        FAILED(hr = d->SetPCMByte(m_pcmByte)) || FAILED(hr = d->SetCodingID(m_codingID)))
        return hr;
    return d->SetLevels(m_levels[0], m_levels[1]);
}

} // namespace HJ
