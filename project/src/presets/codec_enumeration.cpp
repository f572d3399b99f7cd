/*
 * Lists the compression formats that suit one video format, as a COM-style enumerator over the
 * codec manager. The first entry is a fixed "Uncompressed" record; the rest come from the
 * manager's enumerator, filtered by signal standard and codec id and turned into fixed-size
 * records. The constructor works out the filter values once and decides whether anything beyond
 * the first entry can apply. One m_dataFormat object is refilled on each step, so its values are
 * copied into a record before the next step.
 */
#include "presets/codec_enumeration.h"

#include "presets/wide_field.h"

#include <kestral/pixel_format.h>
#include <kestral/video_compression_id.h>
#include <pendra/codec_manager.h>

#include <cstdio>
#include <cstring>

namespace Quaymark {
namespace {

// The size of the codec manager's text attributes.
constexpr std::uint32_t kAttributeTextSize = 256;

constexpr DWORD kFieldProgressive = 2;
constexpr DWORD kFieldStacked = 3;

bool OneOfRasters(const tagKQHwVideoFormat& f, std::initializer_list<std::pair<DWORD, DWORD>> rasters)
{
    for (const auto& [w, h] : rasters)
        if (f.dwWidth == w && f.dwHeight == h)
            return true;
    return false;
}

bool OneOf(DWORD value, std::initializer_list<DWORD> values)
{
    for (DWORD v : values)
        if (value == v)
            return true;
    return false;
}

// The result of GetUInt32 is not looked at, so a call that writes nothing reads as 0 and cannot be
// told from a stored 0.
std::uint32_t ReadUInt32(IDataFormat* format, const _zmbUID& key)
{
    std::uint32_t value = 0;
    format->GetUInt32(key, &value);
    return value;
}

// An 8-bit text attribute; empty when the format has none.
std::string ReadText(IDataFormat* format, const _zmbUID& key)
{
    char buffer[kAttributeTextSize] = {};
    if (format->GetString(key, buffer, kAttributeTextSize) != ZMB_OK)
        return {};
    // strnlen keeps the read inside the buffer if the text fills it without a terminator.
    return std::string(buffer, strnlen(buffer, kAttributeTextSize));
}

} // namespace

// Gives one flag, not a combination, because Suits compares it for equality. With config 1 or 8
// the exact raster counts, at full, half or quarter size: 960x540 gives 64 when progressive and 32
// otherwise.
DWORD GetVideoStandardFlags(const tagKQHwVideoFormat& f)
{
    const bool progressive = static_cast<DWORD>(f.fieldDominance) == kFieldProgressive;
    switch (f.videoConfig) {
    case 1:
    case 8:
        if (OneOfRasters(f, {{720, 486}, {360, 243}, {180, 121}}))
            return progressive ? 4 : 2;
        if (OneOfRasters(f, {{720, 576}, {360, 288}, {180, 144}}))
            return progressive ? 16 : 8;
        if (OneOfRasters(f, {{1920, 1080}, {960, 540}, {480, 270}}))
            return progressive ? 64 : 32;
        // This raster has only a progressive flag; 1280x720 with another dominance falls through
        // to 1.
        if (progressive && OneOfRasters(f, {{1280, 720}, {640, 360}, {320, 180}}))
            return 128;
        return 1;
    case 2: return 2;
    case 4: return 8;
    case 32:
        if (f.dwHeight == 480)
            return 2;
        if (f.dwHeight == 576)
            return 8;
        return 0;
    // Here the width alone decides, and 1280, 640 and 320 give 128 whatever the field dominance.
    case 64:
        if (OneOf(f.dwWidth, {1920, 960, 480}))
            return progressive ? 64 : 32;
        if (OneOf(f.dwWidth, {1280, 640, 320}))
            return 128;
        return 0;
    default: return 0;
    }
}

// Rewrites the label according to the codec id. For 160 to 162 it appends to the label already
// there, "X" becoming "X 50", so it must run once per filled record: a second call would append
// the number again. Ids not listed keep their label.
void FormatCodecDisplayName(tagKQHwVideoCompressionFormat& record)
{
    const std::wstring current = ReadWideField(record.szDataRateLabel);
    switch (record.vcid) {
    case 1: WriteWideField(record.szDataRateLabel, ReadWideField(record.szName)); break;
    case 160: WriteWideField(record.szDataRateLabel, current + L" 50"); break;
    case 161: WriteWideField(record.szDataRateLabel, current + L" 40"); break;
    case 162: WriteWideField(record.szDataRateLabel, current + L" 30"); break;
    case 2003:
    case 2004: WriteWideField(record.szDataRateLabel, L"Uncompressed"); break;
    case 1235:
    case 1250: WriteWideField(record.szDataRateLabel, current); break;
    default: break;
    }
}

SWCodecEnumCompressionFormats::SWCodecEnumCompressionFormats(SWCodecManager* manager, const tagKQHwVideoFormat& format,
                                                             LONG dataRateMode)
    : m_manager(manager), m_format(format), m_dataRateMode(dataRateMode)
{
    if (m_manager)
        m_manager->AddRef();
    // A format lacking a size, image format or configuration, or with stacked fields, cannot be
    // matched to a codec, so only the fixed first entry is offered.
    m_uncompressedOnly = format.dwWidth == 0 || format.dwHeight == 0 || format.idImageFormat == GUID_NULL ||
                         format.videoConfig == 0 || static_cast<DWORD>(format.fieldDominance) == kFieldStacked;
    if (!m_uncompressedOnly) {
        m_frameRate = format.dFrameRate;
        m_videoStandard = GetVideoStandardFlags(format);
        m_channelType = vemtGetChannelTypeFromFormat(format.idImageFormat);
        // This can still turn the flag on: RGB image formats get no compressed entries either.
        // That is why the flag is tested again below.
        m_uncompressedOnly = vemtIsFormatRGB(format.idImageFormat) != 0;
    }
    if (!m_uncompressedOnly && m_manager) {
        // These objects are fetched only when compressed entries can apply. If either stays null,
        // Next and Skip report E_UNEXPECTED.
        m_manager->GetEnumDataFormat(reinterpret_cast<void**>(&m_enumerator));
        m_manager->GetCompressedDataFormat(reinterpret_cast<void**>(&m_dataFormat));
    }
    Reset();
}

// The manager is released last, after the two objects obtained from it.
SWCodecEnumCompressionFormats::~SWCodecEnumCompressionFormats()
{
    if (m_dataFormat)
        m_dataFormat->Release();
    if (m_enumerator)
        m_enumerator->Release();
    if (m_manager)
        m_manager->Release();
}

// Both accepted ids give the same interface pointer, with a reference the caller must release. For
// other ids `out` is set to null, so a caller that ignores the result does not keep a stale
// pointer.
HRESULT SWCodecEnumCompressionFormats::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    if (iid == IID_IUnknown || iid == IID_IKQEnumCompressionFormats) {
        *out = static_cast<IEnumKQHwVideoCompressionFormat*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG SWCodecEnumCompressionFormats::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

ULONG SWCodecEnumCompressionFormats::Release()
{
    // The count is kept in a local because the members are gone once the object has deleted
    // itself.
    const LONG left = InterlockedDecrement(&m_refs);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// Decides whether a codec format fits the video format. The standard must be equal, then the
// channel type picks the codec family: 8-bit video takes the VORN_HD ids outside the X group, or
// id 0; other channel types take the X group or packed YUV, except 2010 and 2011.
bool SWCodecEnumCompressionFormats::Suits(IDataFormat* format) const
{
    DF_SignalStandard_t standard = DF_SignalStandard_Unknown;
    format->GetSignalStandard(DF_ATTR_SIGNALSTANDARD, &standard);
    if (static_cast<DWORD>(standard) != m_videoStandard)
        return false;
    const ULONG id = ReadUInt32(format, DF_ATTR_VCID);
    if (m_channelType == VEMT_CT_U8)
        return (KSIsVcIDVORN_HD(id) && !KSIsVcIDVORN_HD_X(id)) || id == 0;
    return KSIsVcIDVORN_HD_X(id) || (KSIsVcIDYUVPacked(id) && id != 2010 && id != 2011);
}

void SWCodecEnumCompressionFormats::FillRecord(IDataFormat* format, tagKQHwVideoCompressionFormat& record)
{
    record.dwSize = sizeof(tagKQHwVideoCompressionFormat);
    record.dwHal1 = 0;
    // The codec's own figure is used when its kind is 2 or when the caller asked for a data rate
    // mode; otherwise the rate is computed from the frame rate. dwFlags records which of the two
    // dValue holds, as the units may differ.
    if (ReadUInt32(format, DF_ATTR_FIGUREKIND) == 2 || m_dataRateMode != 0) {
        record.dValue = static_cast<double>(ReadUInt32(format, DF_ATTR_RATIO));
        record.dwFlags = kRateKindCodecFigure;
    } else {
        double rate = 0.0;
        m_manager->ComputeDataRate(format, m_frameRate, &rate);
        record.dValue = rate;
        record.dwFlags = kRateKindComputed;
    }
    const std::string codecName = ReadText(format, DF_ATTR_CODECNAME);
    WriteWideField(record.szName, WidenBytes(codecName));
    record.dwHal2 = ReadUInt32(format, DF_ATTR_TYPE);
    record.vcid = ReadUInt32(format, DF_ATTR_VCID);

    // record.vcid must be filled before this point, since it selects the text here and the suffix
    // below.
    std::string display = record.vcid == 1253 ? codecName : ReadText(format, DF_ATTR_DISPLAYNAME);
    if (KSIsVcIDVORN_HD(record.vcid)) {
        const double megabits = m_dataRateMode == 0 ? record.dValue / 1000000.0 : record.dValue;
        // The cast drops the fraction: a computed rate of 220500000.0 in mode 0 adds " 220" to the
        // name.
        display += " " + std::to_string(static_cast<long long>(megabits));
    }
    WriteWideField(record.szDataRateLabel, WidenBytes(display));
}

// Fills up to `count` records and gives S_OK only when all were filled. If two codec formats suit
// and the caller asks for four, three records come back with S_FALSE, the uncompressed one first.
// `fetched` may be null.
HRESULT SWCodecEnumCompressionFormats::Next(ULONG count, tagKQHwVideoCompressionFormat* records, ULONG* fetched)
{
    ULONG n = 0;
    if (count >= 1 && !m_delivered) {
        if (!records)
            return E_POINTER;
        tagKQHwVideoCompressionFormat& r = records[0];
        r.dwSize = sizeof(tagKQHwVideoCompressionFormat);
        r.dwHal1 = 0;
        WriteWideField(r.szName, L"Uncompressed");
        r.vcid = kUncompressedCodecId;
        r.dwFlags = kRateKindUncompressed;
        r.dValue = 1.0;
        r.dwHal2 = 0;
        n = 1;
        m_delivered = true;
    }
    if (!m_uncompressedOnly) {
        if (!m_enumerator || !m_dataFormat)
            return E_UNEXPECTED;
        // Checked again because the test above runs only while the first entry is still due; a
        // later call with null records must fail here.
        if (n < count && !records)
            return E_POINTER;
        while (n < count) {
            if (m_enumerator->NextCompressedFormat(m_dataFormat) != ZMB_OK)
                break;
            // A format that does not suit is passed over without using up a slot, so the loop may
            // take many more steps than `count`.
            if (!Suits(m_dataFormat))
                continue;
            FillRecord(m_dataFormat, records[n]);
            ++n;
        }
    }
    if (fetched)
        *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT SWCodecEnumCompressionFormats::Skip(ULONG count)
{
    // The list has a single entry in this case: skipping one succeeds only while that entry is
    // undelivered, and skipping two gives S_FALSE.
    if (m_uncompressedOnly) {
        HRESULT result = S_FALSE;
        if (count == 0 || (count == 1 && !m_delivered))
            result = S_OK;
        m_delivered = true;
        return result;
    }
    if (!m_enumerator || !m_dataFormat)
        return E_UNEXPECTED;
    if (count == 0)
        return S_OK;
    m_delivered = true;
    for (ULONG i = 0; i < count; ++i)
        if (m_enumerator->NextCompressedFormat(m_dataFormat) != ZMB_OK)
            return S_FALSE;
    return S_OK;
}

// The null argument asks for a rewind, whereas Next and Skip pass m_dataFormat to step. Both
// pointers may be null, as in uncompressed-only mode, and then only the first entry becomes due
// again.
void SWCodecEnumCompressionFormats::Reset()
{
    if (m_enumerator)
        m_enumerator->NextCompressedFormat(nullptr);
    if (m_dataFormat)
        m_dataFormat->Prepare();
    m_delivered = false;
}

HRESULT SWCodecEnumCompressionFormats::Clone(SWCodecEnumCompressionFormats** out)
{
    return E_NOTIMPL;
}

} // namespace Quaymark
