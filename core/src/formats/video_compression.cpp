#include <corbel/video_compression.h>

#include "video_control.h"

#include <platform/text.h>

#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/hw_file_parser.h>
#include <corbel/pixel_formats.h>
#include <kestral/video_compression_id.h>

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

struct RasterVcIDs {
    DWORD width, height;
    ULONG rgb, mono;
};

// Rasters from 1828 × 1332 on; the video rasters above them have their own rules.
const RasterVcIDs kFilmRasterCompressions[] = {
    {1828, 1332, 2507, 2537}, {3656, 2664, 2508, 2538}, {2048, 1556, 2509, 2539}, {4096, 3112, 2510, 2540},
    {2048, 1108, 2511, 2541}, {4096, 2216, 2512, 2542}, {1828, 1556, 2513, 2543}, {3656, 3112, 2514, 2544},
    {1920, 1440, 2515, 2545}, {3840, 2880, 2516, 2546}, {2048, 1536, 2517, 2547}, {4096, 3072, 2518, 2548},
    {2048, 1152, 2519, 2549}, {4096, 2304, 2520, 2550}, {2048, 1240, 2521, 2551}, {4096, 2480, 2522, 2552},
    {1828, 988, 2523, 2553},  {3656, 1976, 2524, 2554}, {2048, 1168, 2525, 2555}, {4096, 2336, 2526, 2556},
    {2048, 1080, 2527, 2557}, {4096, 2160, 2528, 2558},
};

bool Is(const tagKQHwVideoFormat& f, DWORD w, DWORD h)
{
    return f.dwWidth == w && f.dwHeight == h;
}

// The raster table's VcID; rows from 1280 × 720 on need a progressive RGB record.
ULONG RasterVcID(const tagKQHwVideoFormat& f, bool mono)
{
    const bool progressive = f.fieldDominance == 2;
    if (Is(f, 720, 486))
        return mono ? 2531 : (f.fieldDominance == 0 ? 2501 : 0);
    if (Is(f, 720, 576))
        return mono ? 2532 : (f.fieldDominance == 1 ? 2502 : 0);
    if (Is(f, 1920, 1080)) {
        if (mono)
            return progressive ? 2533 : 2530;
        return progressive ? 2503 : f.fieldDominance == 1 ? 2500 : 0;
    }
    if (!mono && !progressive)
        return 0;
    if (Is(f, 1280, 720))
        return mono ? 2534 : 2504;
    for (const RasterVcIDs& r : kFilmRasterCompressions)
        if (Is(f, r.width, r.height)) {
            if (mono && (r.mono == 2557 || r.mono == 2558) && !progressive)
                return 0;
            return mono ? r.mono : r.rgb;
        }
    return 0;
}

struct LegacyName {
    ULONG vcid;
    const wchar_t* name;
    bool anyCase;
};

const LegacyName kLegacyNames[] = {
    {1, L"Uncompressed", true},
    {2, L"MJPEG", true},
    {4, L"MPEG", true},
    {8, L"RLE", true},
    {16, L"Cinepak", true},
    {32, L"LZW", false},
    {64, L"Packbits", false},
    {128, L"CCITT", false},
    {248, L"Any LossLess", false},
    {256, L"Fractal", false},
    {512, L"Color map", false},
    {1024, L"Intel Indeo 3.2", false},
    {2048, L"Intel Indeo 4.1", false},
    {4096, L"Microsoft video", false},
    {8192, L"DV25", false},
    {16134, L"Any Lossy", false},
    {16382, L"Any", false},
};

// Walks the HAL's compressions for a format (null: the current one) until the visitor answers true.
template <typename Visit>
HRESULT FindCompression(IKQHwVideoControl* control, const tagKQHwVideoFormat* format, double rate, LONG value,
                        Visit visit)
{
    platform::ComPtr<IEnumKQHwVideoCompressionFormat> list;
    HRESULT hr = control->EnumCompressionFormats(format, list.put(), rate, value);
    if (FAILED(hr))
        return hr;
    if (!list)
        return E_FAIL;
    for (;;) {
        tagKQHwVideoCompressionFormat record{};
        record.dwSize = sizeof record;
        ULONG fetched = 0;
        hr = list->Next(1, &record, &fetched);
        if (FAILED(hr))
            return hr;
        if (fetched < 1)
            return S_FALSE;
        if (visit(record))
            return S_OK;
    }
}

} // namespace

HRESULT KQHWGetPackedVcID(const tagKQHwVideoFormat* format, ULONG* vcid, BOOL extended)
{
    if (!format || !vcid)
        return E_POINTER;
    const tagKQHwVideoFormat& f = *format;
    const GUID& image = f.idImageFormat;
    const bool progressive = f.fieldDominance == 2;
    ULONG answer = 0;
    if (KQHW10BitsWithoutPacker(image) && !extended) {
        answer = 1;
    } else if (vemtIsFormatMono(image)) {
        const DWORD raster = KQHWFilmRasterCode(f.dwAttributes);
        const bool film =
            f.videoConfig == KQVC_Custom || f.videoConfig == KQVC_Film ||
            (f.videoConfig == KQVC_HD && (raster == 0x1A || raster == 0x1B) && !(f.dwAttributes & KQHWATTR_CLASS_2000));
        if (film)
            answer = extended ? RasterVcID(f, true) : 0;
        else if (Is(f, 720, 486))
            answer = 2008;
        else if (Is(f, 720, 576))
            answer = 2009;
        else if (Is(f, 1920, 1080))
            answer = progressive ? 2010 : 2007;
        else if (Is(f, 1280, 720))
            answer = 2011;
    } else if (vemtIsFormatYCC(image)) {
        const bool is601 = vemtIsFormat601(image) != 0;
        if (Is(f, 720, 486) && is601)
            answer = 2021;
        else if (Is(f, 720, 576) && is601)
            answer = 2022;
        else if (Is(f, 1920, 1080) && !is601)
            answer = progressive ? 2003 : 2000;
        else if (Is(f, 1280, 720) && !is601)
            answer = 2004;
    } else if (vemtIsFormatRGB(image) && extended) {
        answer = RasterVcID(f, false);
    }
    *vcid = answer;
    return answer ? S_OK : E_FAIL;
}

HRESULT KQHWGetRLEVcID(const tagKQHwVideoFormat* format, ULONG* vcid)
{
    if (!format || !vcid)
        return E_POINTER;
    *vcid = 0;
    ULONG size = 0;
    KQHWGetPixelSize(format->idImageFormat, &size);
    ULONG base[5]; // 486, 576, 1080 progressive, 1080 interlaced, 720
    if (size == 1 || size == 8) {
        const ULONG row[] = {3015, 3016, 3017, 3014, 3018};
        std::copy(row, row + 5, base);
    } else if (size == 2 || size == 16) {
        const ULONG row[] = {3022, 3023, 3024, 3021, 3025};
        std::copy(row, row + 5, base);
    } else {
        return S_FALSE;
    }
    const tagKQHwVideoFormat& f = *format;
    ULONG answer = 0;
    if (Is(f, 720, 486))
        answer = base[0];
    else if (Is(f, 720, 576))
        answer = base[1];
    else if (Is(f, 1920, 1080))
        answer = f.fieldDominance == 2 ? base[2] : base[3];
    else if (Is(f, 1280, 720))
        answer = base[4];
    else
        return E_FAIL;
    *vcid = answer + (vemtIsFormatMono(f.idImageFormat) ? 14 : 0);
    return S_OK;
}

HRESULT KQHWUpdateVcID(ULONG vcid, ULONG* updated)
{
    if (!updated)
        return E_POINTER;
    switch (vcid) {
    case 2001: *updated = 2021; break;
    case 2002: *updated = 2022; break;
    case 2005: *updated = 2023; break;
    case 2006: *updated = 2024; break;
    default: *updated = vcid; break;
    }
    return S_OK;
}

BOOL KQHWPackedVcIDContainsAncillaryData(ULONG vcid)
{
    return vcid >= 2021 && vcid <= 2024;
}

ULONG KQHWFindAlphaVcID(ULONG vcid)
{
    switch (vcid) {
    case 1235: return 3038;
    case 1237:
    case 1238:
    case 1253: return 3031;
    case 1241: return 3035;
    case 1242:
    case 1243:
    case 2400:
    case 2401: return 3028;
    case 1250: return 3039;
    case 1251:
    case 1252:
    case 2402:
    case 2403: return 3032;
    case 2000: return 2007;
    case 2001:
    case 2021: return 2008;
    case 2002:
    case 2022: return 2009;
    case 2003: return 2010;
    case 2004: return 2011;
    case 2500: return 2530;
    case 2503: return 2533;
    case 2504: return 2534;
    default: return 1;
    }
}

ULONG KQHWGetVcIDEquivalent(ULONG vcid, ULONG bits)
{
    struct Pair {
        ULONG eight, ten;
    };
    static const Pair kPairs[] = {{1238, 1235}, {1243, 1241}, {1251, 1250}};
    for (const Pair& p : kPairs) {
        if (vcid == p.ten)
            return bits == 8 ? p.eight : vcid;
        if (vcid == p.eight)
            return bits == 10 ? p.ten : vcid;
    }
    return bits == 10 ? 1 : vcid;
}

BOOL KQHWIsAlphaRLEBufferStoredUncompressed(ULONG bufferSize, ULONG vcid, LONG width, LONG height, const GUID& format)
{
    if (!KSIsVcIDAlphaOnlyRLE(vcid))
        return FALSE;
    ULONG size = 0;
    if (FAILED(KQHWComputeBufferSize(width, height, format, &size)))
        return FALSE;
    const std::uint64_t rounded = (std::uint64_t(size) + 8191) / 8192 * 8192;
    return rounded == bufferSize;
}

HRESULT KQHWRatioFromDatarate(const tagKQHwVideoFormat* format, double dataRate, double* ratio)
{
    if (!format || !ratio)
        return E_POINTER;
    *ratio = 0;
    if (!(dataRate > 0))
        return E_INVALIDARG;
    ULONG pixel = 0;
    if (FAILED(KQHWGetPixelSize(format->idImageFormat, &pixel)))
        pixel = 0;
    const double bytes = double(format->dwWidth) * double(format->dwHeight) * pixel;
    *ratio = format->dFrameRate * bytes * 8.0 / dataRate;
    return S_OK;
}

const wchar_t* KQHWGetLegacyVCIDName(ULONG vcid)
{
    if (vcid == 0 || vcid == 16383)
        return L"Unknown";
    for (const LegacyName& n : kLegacyNames)
        if (n.vcid == vcid)
            return n.name;
    return L"???";
}

ULONG KQHWGetLegacyVCIDFromName(const wchar_t* name)
{
    if (!name)
        return 0;
    for (const LegacyName& n : kLegacyNames) {
        const bool same = n.anyCase ? wcscasecmp(name, n.name) == 0 : std::wcscmp(name, n.name) == 0;
        if (same)
            return n.vcid;
    }
    return 0;
}

HRESULT KQHWGetInfoFromLegacyVcID(ULONG vcid, tagKQHwVideoCompressionFormat* record)
{
    if (!record)
        return E_POINTER;
    record->vcid = vcid;
    record->dwFlags = KQHWCOMP_RATIO;
    record->dValue = 1.0;
    platform::CopyTextToField(KQHWGetLegacyVCIDName(vcid), record->szName, platform::FieldFit::Cut);
    return S_OK;
}

HRESULT KQHWGetInfoFromVcID(ULONG vcid, tagKQHwVideoCompressionFormat* record, double frameRate,
                            IKQHwVideoControl* control, LONG value)
{
    if (!record)
        return E_INVALIDARG;
    platform::ComPtr<IKQHwVideoControl> video;
    HRESULT hr = corbel::VideoControlOf(control, video);
    if (FAILED(hr))
        return hr;
    return FindCompression(video.get(), nullptr, frameRate, value, [&](const tagKQHwVideoCompressionFormat& r) {
        if (r.vcid != vcid)
            return false;
        *record = r;
        return true;
    });
}

HRESULT KQHWGetUICodecName(const tagKQHwVideoCompressionFormat* record, wchar_t* text, ULONG length)
{
    if (!record || !text || length == 0)
        return E_POINTER;
    wchar_t name[64];
    platform::CopyTextToField(platform::TextOfField(record->szName, std::size(record->szName)), name,
                              platform::FieldFit::Cut);
    std::wstring out;
    wchar_t buffer[256];
    if (record->dValue <= 1.0) {
        out = name;
    } else if (record->dwFlags & KQHWCOMP_RATIO) {
        std::swprintf(buffer, 256, L"%ls %d:1", name, static_cast<int>(record->dValue));
        out = buffer;
    } else if (record->dwFlags & KQHWCOMP_DATARATE) {
        if (KSIsVcIDVORN_HD_TR(record->vcid)) {
            wchar_t label[64];
            platform::CopyTextToField(
                platform::TextOfField(record->szDataRateLabel, std::size(record->szDataRateLabel)), label,
                platform::FieldFit::Cut);
            std::swprintf(buffer, 256, L"%ls.00 Mbits/s", label);
        } else {
            std::swprintf(buffer, 256, L"%ls %.2f Mbits/s", name, record->dValue / 1000000.0);
        }
        out = buffer;
    }
    const size_t n = std::min<size_t>(out.size(), length - 1);
    std::wmemcpy(text, out.c_str(), n);
    text[n] = L'\0';
    return S_OK;
}

HRESULT KQHWGetUICodecName(ULONG vcid, double frameRate, wchar_t* text, ULONG length)
{
    tagKQHwVideoCompressionFormat record{};
    const HRESULT hr = KQHWGetInfoFromVcID(vcid, &record, frameRate, nullptr, 0);
    if (FAILED(hr))
        return hr;
    return KQHWGetUICodecName(&record, text, length);
}

BOOL KQHWIsVideoCompressionSupported(ULONG vcid, const tagKQHwVideoFormat* format, IKQHwVideoControl* control,
                                     BOOL adjustDominance)
{
    if (vcid == 1)
        return TRUE;
    platform::ComPtr<IKQHwVideoControl> video;
    if (FAILED(corbel::VideoControlOf(control, video)))
        return FALSE;
    tagKQHwVideoFormat copy{};
    if (format) {
        copy = *format;
    } else {
        tagKQHwVideoStorageFormat current{};
        current.dwSize = sizeof current;
        if (FAILED(video->GetVideoStorageFormat(&current)))
            return FALSE;
        copy = current.format;
    }
    if (adjustDominance && (KSIsVcIDVORN_HD(vcid) || KSIsVcIDYUVPacked(vcid))) {
        const bool interlaced = KSIsVcIDVORN_HD_Interlaced(vcid) || vcid == 2000 || vcid == 2007;
        const bool progressive =
            (KSIsVcIDVORN_HD(vcid) && !KSIsVcIDVORN_HD_Interlaced(vcid)) || vcid == 2003 || vcid == 2010;
        if (interlaced && copy.fieldDominance == 2)
            copy.fieldDominance = 1;
        else if (progressive && copy.fieldDominance == 1)
            copy.fieldDominance = 2;
    }
    return FindCompression(video.get(), &copy, 0.0, 0, [&](const tagKQHwVideoCompressionFormat& r) {
               return r.vcid == vcid && (r.dwFlags & KQHWCOMP_USABLE);
           }) == S_OK;
}

BOOL KQHWCanReadAtLowerQuality(const GUID& stored, ULONG vcid, const GUID& wanted, BOOL* lowerQuality)
{
    if (lowerQuality)
        *lowerQuality = FALSE;
    if (vemtIsFormat10_6YCC422(stored) && KSIsVcIDPacked(vcid) && vemtIsFormatAlternateYUV(wanted) &&
        (vemtIsFormat601(stored) != 0) == (vemtIsFormat601(wanted) != 0) &&
        vemtGetChannelTypeFromFormat(stored) == VEMT_CT_U16 && vemtGetChannelTypeFromFormat(wanted) == VEMT_CT_U8)
        return TRUE;
    auto eightBitRGB = [](const GUID& f) {
        return vemtIsFormatRGB(f) && vemtGetChannelTypeFromFormat(f) == VEMT_CT_U8;
    };
    if ((vemtIsFormatRGB10(stored) && eightBitRGB(wanted)) || (eightBitRGB(stored) && vemtIsFormatRGB10(wanted))) {
        if (lowerQuality)
            *lowerQuality = TRUE;
        return TRUE;
    }
    if ((wanted == MFIF_MONO_RAW_8_TD && stored == MFIF_MONO_10BE) || stored == MFIF_MONO_10LE)
        return TRUE;
    return FALSE;
}

HRESULT KQHWCanReadInRealTime(const GUID& stored, ULONG vcid, BOOL* realTime)
{
    if (!realTime)
        return E_POINTER;
    *realTime = FALSE;
    platform::ComPtr<IKQHwVideoControl> video;
    HRESULT hr = corbel::VideoControlOf(nullptr, video);
    if (FAILED(hr))
        return hr;
    tagKQHwVideoStorageFormat current{};
    current.dwSize = sizeof current;
    hr = video->GetVideoStorageFormat(&current);
    if (FAILED(hr))
        return hr;
    const tagKQHwVideoFormat& f = current.format;
    const GUID& image = f.idImageFormat;
    const vemtChannelType currentType = vemtGetChannelTypeFromFormat(image);
    const vemtChannelType storedType = vemtGetChannelTypeFromFormat(stored);
    auto supported = [&](const tagKQHwVideoFormat& format) {
        return KQHWIsVideoCompressionSupported(vcid, &format, video.get(), FALSE) != FALSE;
    };
    bool yes = false;
    if (stored == image && (vcid == current.vcid || supported(f))) {
        yes = true;
    } else if (KSIsVcIDVORN_HD_X(vcid)) {
        yes = video->HasHDXCapability() && f.videoConfig == KQVC_HD && currentType == VEMT_CT_U8;
    } else if (storedType == VEMT_CT_U8 &&
               (currentType == VEMT_CT_U16 || currentType == VEMT_CT_10BE || currentType == VEMT_CT_10LE) &&
               (vemtIsFormat601(stored) != 0) == (vemtIsFormat601(image) != 0) &&
               (!KSIsVcIDIsSoftwareOnly(vcid) || vemtIsFormat601(image))) {
        yes = true;
    } else if (KSIsVcIDDV_100(vcid) && supported(f) && currentType == VEMT_CT_U8) {
        yes = true;
    } else if (KSIsVcIDAVCIntra(vcid)) {
        tagKQHwVideoFormat carrying = f;
        carrying.idImageFormat = stored;
        yes = (currentType == VEMT_CT_U8 && supported(f)) || (currentType == VEMT_CT_U16 && supported(carrying));
    }
    if (!yes) {
        BOOL lower = FALSE;
        yes = KQHWCanReadAtLowerQuality(stored, vcid, image, &lower) && !lower;
    }
    *realTime = yes ? TRUE : FALSE;
    return hr;
}

HRESULT KQHWCanParserReadInRealTime(const wchar_t* path, REFCLSID parser, BOOL* realTime)
{
    if (!realTime)
        return E_POINTER;
    *realTime = TRUE;
    if (parser != CLSID_KQHalDPXParser)
        return S_OK;
    *realTime = FALSE;
    platform::ComPtr<IKQHwFileParser> wrapper;
    const HRESULT hr = KQCoCreateInstance(CLSID_FENNIXFileParserWrapper, IID_IKQHwFileParser, wrapper.put_void());
    if (FAILED(hr))
        return hr;
    if (!wrapper)
        return E_NOINTERFACE;
    if (FAILED(wrapper->Open(path, KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0)))
        return S_FALSE;
    *realTime = TRUE;
    wrapper->Close();
    return S_OK;
}

HRESULT KQHWGetVUSKOwnerFromVideoEssence(LONG videoConfig, LONG width, LONG height, LONG third, LONG dominance,
                                         const GUID& format, ULONG length, wchar_t* text)
{
    if (!text)
        return E_POINTER;
    if (length == 0)
        return E_FAIL;
    wchar_t numbers[160];
    std::swprintf(numbers, 160, L"%d:%ld|%ld|%ld|%ld|%ld|", 2, long(videoConfig), long(width), long(height),
                  long(third), long(dominance));
    wchar_t guid[40] = {};
    StringFromGUID2(format, guid, 40);
    const size_t n = std::wcslen(numbers), g = std::wcslen(guid);
    if (n + g + 1 > length)
        return E_FAIL;
    std::wmemcpy(text, numbers, n);
    std::wmemcpy(text + n, guid, g + 1);
    return S_OK;
}

HRESULT KQHWRetreiveVideoEssenceDataFromVUSKOwner(const wchar_t* text, LONG* videoConfig, LONG* width, LONG* height,
                                                  LONG* third, LONG* dominance, GUID* format)
{
    if (!text || !videoConfig || !width || !height || !third || !dominance || !format)
        return E_POINTER;
    *videoConfig = *width = *height = *third = 0;
    *dominance = 2;
    *format = GUID{};
    const size_t length = std::wcslen(text);
    if (length == 0 || length >= 260)
        return E_UNEXPECTED;
    const wchar_t* colon = std::wcschr(text, L':');
    if (!colon)
        return E_UNEXPECTED;
    wchar_t* end = nullptr;
    const long version = std::wcstol(text, &end, 10);
    if (end != colon || version <= 0)
        return E_UNEXPECTED;
    LONG* fields[] = {videoConfig, width, height, third, dominance};
    const wchar_t* p = colon + 1;
    for (LONG* field : fields) {
        const wchar_t* bar = std::wcschr(p, L'|');
        if (!bar)
            return E_UNEXPECTED;
        const long value = std::wcstol(p, &end, 10);
        if (end != bar)
            return E_UNEXPECTED;
        *field = static_cast<LONG>(value);
        p = bar + 1;
    }
    if (version == 1)
        return S_OK;
    return SUCCEEDED(CLSIDFromString(p, format)) ? S_OK : E_UNEXPECTED;
}
