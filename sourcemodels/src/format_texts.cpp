#include <ovt/format_texts.h>

#include <ovt/aspect_ratio.h>

#include <corbel/hal_records.h>
#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <kestral/pixel_format.h>
#include <kestral/video_compression_id.h>
#include <platform/numeric_locale.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void Put(const std::wstring& text, wchar_t* buffer, ULONG length)
{
    if (!buffer || length == 0)
        return;
    const std::size_t n = std::min<std::size_t>(text.size(), length - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
}

// swprintf reports a text too long for its buffer as a failure rather than its
// length, so the buffer grows until the text fits (a huge size or rate writes
// hundreds of digits).
template <class... Args> std::wstring Format(const wchar_t* format, Args... args)
{
    const platform::CNumericLocale numbers;
    std::vector<wchar_t> text(64);
    while (text.size() <= 4096) {
        const int n = std::swprintf(text.data(), text.size(), format, args...);
        if (n >= 0)
            return std::wstring(text.data(), static_cast<std::size_t>(n));
        text.resize(text.size() * 4);
    }
    return std::wstring();
}

// The ratio text of a world size, or "Unknown" when the size has no ratio.
std::wstring RatioText(double sizeX, double sizeY)
{
    const double r = sizeX / sizeY;
    if (!std::isfinite(sizeX) || !std::isfinite(sizeY) || !std::isfinite(r))
        return L"Unknown";
    int n = 0, d = 0;
    OvtGetAspectRatioFromWorldSize(sizeX, sizeY, n, d);
    // The height is compared as the whole number it truncates to, without
    // converting a height beyond the integer range.
    if (n < 20 && static_cast<double>(d) != std::trunc(sizeY))
        return Format(L"%d:%d", n, d);
    return Format(L"%.*f:1", r == std::floor(r) ? 0 : 2, r);
}

} // namespace

void OvtGetFieldDominanceString(LONG dominance, wchar_t* buffer, ULONG length)
{
    static const wchar_t* const kNames[] = {L"ODD", L"EVEN", L"NONE"};
    Put(dominance >= 0 && dominance <= 2 ? kNames[dominance] : L"Unavailable", buffer, length);
}

void OvtGetCompressionString(double ratio, wchar_t* buffer, ULONG length, ULONG videoCompressionId, double rate)
{
    if (ratio == 1.0 || KSIsVcIDPacked(videoCompressionId)) {
        Put(L"Uncompressed", buffer, length);
        return;
    }
    tagKQHwVideoCompressionFormat record{};
    record.dwSize = sizeof record;
    // S_FALSE: the HAL lists no such compression.
    if (KQHWGetInfoFromVcID(videoCompressionId, &record, rate, nullptr, 0) != S_OK) {
        Put(L"Unknown", buffer, length);
        return;
    }
    // The interface name is the codec's name with its ratio or data rate; the
    // bare name stands when the registry gives no interface name.
    wchar_t name[256] = {};
    if (SUCCEEDED(KQHWGetUICodecName(&record, name, 256)) && name[0])
        Put(name, buffer, length);
    else
        Put(std::wstring(record.szName, wcsnlen(record.szName, 64)), buffer, length);
}

void OvtGetAspectRatioString(int numerator, int denominator, wchar_t* buffer, ULONG length)
{
    Put(Format(L"%d:%d", numerator, denominator), buffer, length);
}

void OvtGetResolutionString(int width, int height, wchar_t* buffer, ULONG length)
{
    Put(Format(L"%dx%d", width, height), buffer, length);
}

void OvtGetColourSpaceString(GUID pixelFormat, BOOL withAlpha, wchar_t* buffer, ULONG length)
{
    wchar_t description[256] = {};
    std::wstring text = SUCCEEDED(KQHWGetPixelFormatDescription(pixelFormat, 256, description)) && description[0]
                            ? std::wstring(description)
                            : std::wstring(L"Unknown");
    if (withAlpha)
        text += L" with alpha";
    Put(text, buffer, length);
}

void OvtGetBitDepthString(GUID pixelFormat, ULONG flags, wchar_t* buffer, ULONG length)
{
    // The registry answers a format it does not know with no bits at all.
    ULONG bits = 8;
    if (KQHWGetImageGuidInfo(pixelFormat, flags, nullptr, &bits, nullptr, nullptr, nullptr, nullptr) != S_OK ||
        bits == 0) {
        Put(L"Unknown", buffer, length);
        return;
    }
    Put(Format(L"%d Bits", static_cast<int>(bits)), buffer, length);
}

void OvtDWToRenderingPrecision(DWORD bits, KQRenderingPrecision& precision)
{
    precision = bits == 16 || bits == 10 ? KQRP_S2_14 : bits == 32 ? KQRP_Float : KQRP_8Bit;
}

void OvtRenderingPrecisionToDW(KQRenderingPrecision precision, DWORD& bits)
{
    bits = precision == KQRP_S2_14 ? 16 : precision == KQRP_Float ? 32 : 8;
}

BOOL OvtGetPrecisionString(KQRenderingPrecision precision, LONG mode, wchar_t* buffer, ULONG length)
{
    if (mode == 2) {
        Put(L"", buffer, length);
        return FALSE;
    }
    DWORD bits = 8;
    OvtRenderingPrecisionToDW(precision, bits);
    std::wstring text = Format(L"%d Bits ", static_cast<int>(bits));
    if (mode == 1)
        text += L"Exact ";
    text += L"Precision";
    Put(text, buffer, length);
    return TRUE;
}

void OvtGetAspectRatioStringFromWorldSize(double sizeX, double sizeY, wchar_t* buffer, ULONG length)
{
    Put(sizeY == -1.0 ? std::wstring(L"Variable") : RatioText(sizeX, sizeY), buffer, length);
}

void OvtGetRatioStringFromSize(double sizeX, double sizeY, ULONG width, ULONG height, wchar_t* pixelBuffer,
                               ULONG pixelLength, wchar_t* aspectBuffer, ULONG aspectLength)
{
    if (sizeY == -1.0) {
        Put(L"Variable", pixelBuffer, pixelLength);
        Put(L"Variable", aspectBuffer, aspectLength);
        return;
    }
    const std::wstring ratio = RatioText(sizeX, sizeY);
    Put(ratio, aspectBuffer, aspectLength);
    int n = 0, d = 0;
    OvtGetAspectRatioFromWorldSize(sizeX, sizeY, n, d);
    // Taken in double: the products of a ratio and a raster overflow 32 bits.
    const double pixel = (static_cast<double>(n) * height) / (static_cast<double>(d) * width);
    if (ratio == L"Unknown" || d == 0 || width == 0 || !std::isfinite(pixel)) {
        Put(L"Unknown", pixelBuffer, pixelLength);
        return;
    }
    Put(Format(L"%5.2f", pixel), pixelBuffer, pixelLength);
}

void OvtGetVideoTypeString(double rate, GUID pixelFormat, LONG dominance, double sizeX, double sizeY, bool isStill,
                           wchar_t* buffer, ULONG length)
{
    if (rate == -1.0) {
        Put(isStill ? L"Still" : L"File Sequence", buffer, length);
        return;
    }
    // Cut to two decimals; fields come two to a frame.
    const double v = std::floor(rate * 100.0) / 100.0;
    if (!std::isfinite(rate) || rate < 0.0 || !std::isfinite(2 * v)) {
        Put(L"Unknown", buffer, length);
        return;
    }
    std::wstring text = isStill ? L"Still, " : L"";
    if (!vemtIsFormatRGB(pixelFormat) && sizeX == 720.0 && (sizeY == 540.0 || sizeY == 405.0)) {
        if (rate == 29.97002997002997 && (dominance == 0 || isStill)) {
            Put(text + L"NTSC", buffer, length);
            return;
        }
        if (rate == 25.0 && (dominance == 1 || isStill)) {
            Put(text + L"PAL", buffer, length);
            return;
        }
    }
    const int decimals = v == std::floor(v) ? 0 : 2;
    text += dominance == 2 ? Format(L" %2.*f frames/s", decimals, v) : Format(L" %2.*f fields/s", decimals, 2 * v);
    Put(text, buffer, length);
}
