// The upper HAL's codec manager: the colour-compression repair of a graph,
// the codec property flags of the active lower HAL, and the compression
// formats a video format allows.
#include "codec_manager.h"

#include "codec_nodes.h"
#include "uhal_node_mill.h"

#include <corbel/hal.h>
#include <kestral/pixel_format.h>
#include <kestral/video_compression_id.h>
#include <platform/registry.h>
#include <platform/simple_object.h>
#include <platform/text.h>
#include <zmb/codec.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>

namespace fennix {
namespace {

constexpr DWORD kValueNameCharacters = 260;
// The uncompressed entry every enumeration begins with.
constexpr DWORD kUncompressedFlags = 57;
constexpr DWORD kRateFixed = 1;
constexpr DWORD kRateComputed = 4;
constexpr DWORD kEntryEncodes = 8;
constexpr DWORD kEntryDecodes = 0x10;
constexpr DWORD kEntryFurther = 0x20;
constexpr ULONG kNamedByItselfVcid = 1253;

class SWCodecEnumCompressionFormats final
    : public platform::CountedObject<E_INVALIDARG, IKQHwEnumVideoCompressionFormats,
                                     IID_IKQHwEnumVideoCompressionFormats> {
public:
    SWCodecEnumCompressionFormats(UHALCodecManager* manager, const tagKQHwVideoFormat* format, double frameRate,
                                  BOOL reportRaw, LONG noHdCodecs, BOOL allowDv100AndAvcIntra)
        : m_manager(manager), m_frameRate(frameRate), m_reportRaw(reportRaw)
    {
        m_manager->AddRef();
        m_filter.noHdCodecs = noHdCodecs;
        m_filter.allowDv100AndAvcIntra = allowDv100AndAvcIntra;
        if (!format) {
            m_filter.noVideoFormat = true;
        } else if (format->dwWidth && format->dwHeight && format->idImageFormat != GUID{} && format->videoConfig &&
                   format->fieldDominance != 3) {
            m_frameRate = format->dFrameRate;
            m_filter.rasterClass = RasterClassOf(*format);
            m_filter.channelType = vemtGetChannelTypeFromFormat(format->idImageFormat);
            m_noCompressed = vemtIsFormatRGB(format->idImageFormat) != 0;
        } else {
            m_noCompressed = true;
        }
        if (!m_noCompressed) {
            m_manager->GetEnumDataFormat(reinterpret_cast<void**>(&m_formats));
            m_manager->GetCompressedDataFormat(reinterpret_cast<void**>(&m_format));
        }
        m_filter.frameRate = m_frameRate;
        Reset();
    }

    STDMETHODIMP Next(ULONG count, tagKQHwVideoCompressionFormat* entries, ULONG* fetched) override
    {
        if (!entries && count)
            return E_POINTER;
        ULONG filled = 0;
        if (count && !m_uncompressedDelivered) {
            FillUncompressed(entries[filled++]);
            m_uncompressedDelivered = true;
        }
        if (!m_noCompressed) {
            if (!m_formats || !m_format)
                return E_UNEXPECTED;
            while (filled < count && m_formats->NextCompressedFormat(m_format) == ZMB_OK) {
                if (PassesCompressionFilter(m_filter, m_format))
                    FillCompressed(entries[filled++]);
            }
        }
        if (fetched)
            *fetched = filled;
        return filled < count ? S_FALSE : S_OK;
    }

    STDMETHODIMP Skip(ULONG count) override
    {
        if (count == 0)
            return S_OK;
        if (m_noCompressed) {
            const bool first = !m_uncompressedDelivered;
            m_uncompressedDelivered = true;
            return count == 1 && first ? S_OK : S_FALSE;
        }
        if (!m_formats || !m_format)
            return E_UNEXPECTED;
        m_uncompressedDelivered = true;
        for (ULONG i = 0; i < count; ++i)
            if (m_formats->NextCompressedFormat(m_format) != ZMB_OK)
                return S_FALSE;
        return S_OK;
    }

    STDMETHODIMP Reset() override
    {
        if (m_formats)
            m_formats->NextCompressedFormat(nullptr);
        if (m_format)
            m_format->Prepare();
        m_uncompressedDelivered = false;
        return S_OK;
    }

    STDMETHODIMP Clone(IKQHwEnumVideoCompressionFormats**) override { return E_NOTIMPL; }

private:
    ~SWCodecEnumCompressionFormats()
    {
        if (m_format)
            m_format->Release();
        if (m_formats)
            m_formats->Release();
        m_manager->Release();
    }

    static void FillUncompressed(tagKQHwVideoCompressionFormat& entry)
    {
        entry = tagKQHwVideoCompressionFormat{};
        entry.dwSize = sizeof entry;
        entry.dwFlags = kUncompressedFlags;
        entry.vcid = 1;
        entry.dValue = 1.0;
        platform::CopyTextToField(L"Uncompressed", entry.szName, platform::FieldFit::Cut);
    }

    void FillCompressed(tagKQHwVideoCompressionFormat& entry)
    {
        entry = tagKQHwVideoCompressionFormat{};
        entry.dwSize = sizeof entry;
        std::uint32_t vcid = 0, figureKind = 0, ratio = 0, type = 0;
        m_format->GetUInt32(DF_ATTR_VCID, &vcid);
        m_format->GetUInt32(DF_ATTR_FIGUREKIND, &figureKind);
        m_format->GetUInt32(DF_ATTR_TYPE, &type);
        entry.vcid = vcid;
        entry.dwHal2 = type;
        if (figureKind == 2 || m_reportRaw) {
            m_format->GetUInt32(DF_ATTR_RATIO, &ratio);
            entry.dValue = ratio;
            entry.dwFlags = kRateFixed;
        } else {
            double bits = 0;
            m_manager->ComputeDataRate(m_format, m_frameRate, &bits);
            entry.dValue = bits;
            entry.dwFlags = kRateComputed;
        }
        char text[256] = {};
        m_format->GetString(DF_ATTR_CODECNAME, text, sizeof text);
        Widen(text, entry.szName);
        if (vcid == kNamedByItselfVcid) {
            platform::CopyTextToField(platform::TextOfField(entry.szName, std::size(entry.szName)),
                                      entry.szDataRateLabel, platform::FieldFit::Cut);
        } else {
            char description[256] = {};
            m_format->GetString(DF_ATTR_DISPLAYNAME, description, sizeof description);
            Widen(description, entry.szDataRateLabel);
        }
        if (KSIsVcIDVORN_HD(vcid)) {
            const long rate =
                m_reportRaw ? static_cast<long>(entry.dValue) : static_cast<long>(entry.dValue / 1000000.0);
            const std::wstring label = entry.szDataRateLabel;
            swprintf(entry.szDataRateLabel, 64, L"%ls %ld", label.c_str(), rate);
        }
        const ULONG flags = m_manager->CodecFlags(vcid);
        if (flags & kCodecDecodingAllowed)
            entry.dwFlags |= kEntryDecodes;
        if (flags & kCodecEncodingAllowed)
            entry.dwFlags |= kEntryEncodes;
        if (flags & kCodecFurtherCapability)
            entry.dwFlags |= kEntryFurther;
    }

    static void Widen(const char* text, wchar_t (&out)[64])
    {
        const std::wstring wide = platform::FromUtf8(text);
        platform::CopyTextToField(wide, out, 64, platform::FieldFit::Cut);
    }

    UHALCodecManager* m_manager;
    double m_frameRate;
    BOOL m_reportRaw;
    IDataFormatEnumerator* m_formats = nullptr;
    IDataFormat* m_format = nullptr;
    CompressionFilter m_filter;
    bool m_uncompressedDelivered = false;
    bool m_noCompressed = false;
};

bool IsIn(ULONG w, ULONG h, std::initializer_list<std::pair<ULONG, ULONG>> sizes)
{
    for (const auto& [sw, sh] : sizes)
        if (w == sw && h == sh)
            return true;
    return false;
}

} // namespace

bool PassesCompressionFilter(const CompressionFilter& filter, IDataFormat* format)
{
    if (filter.noVideoFormat)
        return true;
    DF_SignalStandard_t standard{};
    if (!format || format->GetSignalStandard(DF_ATTR_SIGNALSTANDARD, &standard) != ZMB_OK ||
        static_cast<LONG>(standard) != filter.rasterClass)
        return false;
    std::uint32_t vcid = 0;
    format->GetUInt32(DF_ATTR_VCID, &vcid);
    if (filter.channelType == VEMT_CT_U8) {
        if (KSIsVcIDPacked(vcid) || KSIsVcIDVORN_HD_X(vcid) || (filter.noHdCodecs && KSIsVcIDVORN_HD(vcid)))
            return false;
        // The rate in hundredths, as the double product truncates.
        const auto r = static_cast<long>(std::trunc(filter.frameRate * 100.0));
        switch (vcid) {
        case 2400: return r == 2500;
        case 2401: return r == 3000 || r == 2997;
        case 2403: return r == 5000;
        case 2402: return r == 6000 || r == 5994 || r == 2397;
        default: return true;
        }
    }
    if (KSIsVcIDJFIF(vcid) || (KSIsVcIDVORN_HD(vcid) && !KSIsVcIDVORN_HD_X(vcid)))
        return false;
    if (!filter.allowDv100AndAvcIntra && (KSIsVcIDDV_100(vcid) || KSIsVcIDAVCIntra(vcid)))
        return false;
    return true;
}

LONG RasterClassOf(const tagKQHwVideoFormat& f)
{
    const ULONG w = f.dwWidth, h = f.dwHeight;
    const bool progressive = f.fieldDominance == 2;
    switch (f.videoConfig) {
    case 1:
    case 8:
        if (IsIn(w, h, {{720, 486}, {360, 243}, {180, 121}}))
            return progressive ? 4 : 2;
        if (IsIn(w, h, {{720, 576}, {360, 288}, {180, 144}}))
            return progressive ? 16 : 8;
        if (IsIn(w, h, {{1920, 1080}, {960, 540}, {480, 270}}))
            return progressive ? 64 : 32;
        if (IsIn(w, h, {{1280, 720}, {640, 360}, {320, 180}}))
            return progressive ? 128 : 1;
        return 1;
    case 2: return 2;
    case 4: return 8;
    case 32: return h == 480 ? 2 : h == 576 ? 8 : 0;
    case 64:
        if (w == 320 || w == 640 || w == 1280)
            return 128;
        if (w == 480 || w == 960 || w == 1920)
            return progressive ? 64 : 32;
        return 0;
    default: return 0;
    }
}

UHALCodecManager::UHALCodecManager()
{
    m_storage.dwSize = sizeof m_storage;
}

UHALCodecManager::~UHALCodecManager()
{
    m_codecFlags.clear();
}

STDMETHODIMP UHALCodecManager::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (iid != IID_IKQIdentify)
        return E_NOINTERFACE;
    *out = static_cast<IKQIdentify*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(void*) UHALCodecManager::ClassCast(const GUID& classId)
{
    return classId == CLSID_nodeMill ? static_cast<nodeMill*>(this) : nullptr;
}

HRESULT UHALCodecManager::Initialize()
{
    const HRESULT hr = SWCodecManager::Initialize();
    std::lock_guard hold(m_lock);
    m_codecFlags.clear();
    HKEY lower = nullptr;
    // A lower HAL without settings, or no settings at all, leaves every codec without flags.
    if (KQHWGetActiveHalKey(L"Hardware\\Lower Video", &lower) == S_OK && lower) {
        HKEY properties = nullptr;
        if (RegOpenKeyExW(lower, L"CodecProperties", 0, KEY_READ, &properties) == ERROR_SUCCESS) {
            for (DWORD index = 0;; ++index) {
                wchar_t name[kValueNameCharacters + 1] = {};
                DWORD nameSize = kValueNameCharacters;
                DWORD type = 0, value = 0, valueSize = sizeof value;
                if (RegEnumValueW(properties, index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                  &valueSize) != ERROR_SUCCESS)
                    break;
                wchar_t* end = nullptr;
                const unsigned long vcid = std::wcstoul(name, &end, 10);
                if (type == REG_DWORD && end != name && *end == L'\0')
                    m_codecFlags[static_cast<ULONG>(vcid)] = value;
            }
            RegCloseKey(properties);
        }
        RegCloseKey(lower);
    }
    return hr;
}

HRESULT UHALCodecManager::SetStorageFormat(const tagKQHwVideoStorageFormat* format)
{
    if (!format)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    m_storage = *format;
    return S_OK;
}

tagKQHwVideoStorageFormat UHALCodecManager::StorageFormat()
{
    std::lock_guard hold(m_lock);
    return m_storage;
}

ULONG UHALCodecManager::CodecFlags(ULONG vcid)
{
    std::lock_guard hold(m_lock);
    const auto it = m_codecFlags.find(vcid);
    return it == m_codecFlags.end() ? 0 : it->second;
}

HRESULT UHALCodecManager::EnumCompressionFormats(const tagKQHwVideoFormat* format,
                                                 IKQHwEnumVideoCompressionFormats** out, double frameRate,
                                                 BOOL reportRawRates, BOOL allowDv100AndAvcIntra)
{
    if (!out)
        return E_INVALIDARG;
    *out = new (std::nothrow)
        SWCodecEnumCompressionFormats(this, format, frameRate, reportRawRates, m_noHdCodecs, allowDv100AndAvcIntra);
    return *out ? S_OK : E_OUTOFMEMORY;
}

bool UHALCodecManager::Cvtr(AttrTypeColorCompression& tag, ExecNode* upstream, ExecNode* downstream, int input)
{
    if (!upstream || !downstream)
        return false;
    const tagKQHwVideoStorageFormat storage = StorageFormat();
    if (upstream->CanProduce(AttrColorCompression{})) {
        auto* encoder = new (std::nothrow) EncoderNode(this);
        if (!encoder)
            return false;
        // Matched before it is wired: a refusal leaves the graph untouched.
        bool ok = downstream->Match(tag, encoder, input) && encoder->Match(tag, upstream, 0) &&
                  downstream->Match(tag, encoder, input);
        if (ok)
            ok = SUCCEEDED(encoder->Setup(storage, m_mode == kCodecModeCapture, upstream->CanProduce(VEMT_CT_V210)));
        if (ok) {
            Splice(upstream, encoder, downstream, input);
            return true;
        }
        encoder->Release();
        return false;
    }
    auto* decoder = new (std::nothrow) DecoderNode(this);
    if (!decoder)
        return false;
    Splice(upstream, decoder, downstream, input);
    if (decoder->Match(tag, upstream, 0) && downstream->Match(tag, decoder, input)) {
        decoder->Setup(storage);
        return true;
    }
    Unsplice(upstream, decoder, downstream, input);
    decoder->Release();
    return false;
}

} // namespace fennix
