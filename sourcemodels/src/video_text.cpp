/*
 * Turns video format properties into short display texts, written to buffers the caller supplies.
 * The text getters end in Put, which fits the text to the buffer, and those that print numbers
 * build them with Format first. Codec, pixel format and bit depth lookups go to the KQHW calls and
 * fall back to "Unknown" when these fail. World sizes go through OvtGetAspectRatioFromWorldSize,
 * with a height of -1 standing for a variable size. No state is kept between calls.
 */
#include <ovt/video_text.h>

#include <ovt/aspect_ratio.h>

#include <corbel/hal_records.h>
#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <kestral/pixel_format.h>
#include <kestral/video_compression_id.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The length counts wide characters including the terminator, so "Uncompressed" in a buffer of 5
// becomes "Unco". A null buffer or a length of 0 writes nothing.
void Put(const std::wstring& text, wchar_t* buffer, ULONG length)
{
    if (!buffer || length == 0)
        return;
    // The zero check above keeps length - 1 from wrapping round to a huge value.
    const std::size_t n = std::min<std::size_t>(text.size(), length - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
}

template <class... Args> std::wstring Format(const wchar_t* format, Args... args)
{
    wchar_t text[128];
    const int n = std::swprintf(text, 128, format, args...);
    // swprintf returns a negative value when the text and its terminator don't fit in 128
    // characters, and the result is then empty rather than cut off.
    return n < 0 ? std::wstring() : std::wstring(text);
}

std::wstring RatioText(double sizeX, double sizeY)
{
    int n = 0, d = 0;
    OvtGetAspectRatioFromWorldSize(sizeX, sizeY, n, d);
    // The n:d form is kept for small ratios, so 1920 x 1080 reads "16:9". A denominator still
    // equal to the height also falls through to the decimal form.
    if (n < 20 && d != static_cast<int>(sizeY))
        return Format(L"%d:%d", n, d);
    const double r = sizeX / sizeY;
    // Whole ratios drop their decimals. 4096 x 1716 reduces to 1024:429, too large for the form
    // above, and reads "2.39:1".
    return Format(L"%.*f:1", r == std::floor(r) ? 0 : 2, r);
}

} // namespace

void OvtGetFieldDominanceString(LONG dominance, wchar_t* buffer, ULONG length)
{
    static const wchar_t* const kNames[] = {L"ODD", L"EVEN", L"NONE"};
    // The range check guards the array index, so any other value reads "Unavailable".
    Put(dominance >= 0 && dominance <= 2 ? kNames[dominance] : L"Unavailable", buffer, length);
}

void OvtGetCompressionString(double ratio, wchar_t* buffer, ULONG length, ULONG videoCompressionId, double rate)
{
    // Either condition is enough, and a packed id reads as uncompressed whatever the ratio.
    if (ratio == 1.0 || KSIsVcIDPacked(videoCompressionId)) {
        Put(L"Uncompressed", buffer, length);
        return;
    }
    tagKQHwVideoCompressionFormat record{};
    record.dwSize = sizeof record;
    if (FAILED(KQHWGetInfoFromVcID(videoCompressionId, &record, rate, nullptr, 0))) {
        Put(L"Unknown", buffer, length);
        return;
    }
    wchar_t name[256] = {};
    // The codec's UI name is preferred. If it is missing or empty, the name in the record is used,
    // read to at most 64 characters so that it needs no terminator.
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

void OvtGetBitDepthString(GUID pixelFormat, ULONG videoCompressionId, wchar_t* buffer, ULONG length)
{
    ULONG pixelSize = 0, bits = 0, channels = 0;
    vemtChannelType channelType{};
    vemtColorModel colourModel{};
    DWORD colourSpace = 0;
    // The call fills all these outputs, but only the bit count is shown. A count of 0 is treated
    // like a failed lookup.
    if (FAILED(KQHWGetImageGuidInfo(pixelFormat, videoCompressionId, &pixelSize, &bits, &channels, &channelType,
                                    &colourModel, &colourSpace)) ||
        bits == 0) {
        Put(L"Unknown", buffer, length);
        return;
    }
    Put(Format(L"%d Bits", static_cast<int>(bits)), buffer, length);
}

LONG OvtDWToRenderingPrecision(ULONG bits)
{
    // Both 10 and 16 bits map to 1, which OvtRenderingPrecisionToDW turns back into 16, so 10
    // doesn't survive a round trip. Other sizes map to 0, which reads back as 8.
    return bits == 16 || bits == 10 ? 1 : bits == 32 ? 2 : 0;
}

ULONG OvtRenderingPrecisionToDW(LONG precision)
{
    return precision == 1 ? 16 : precision == 2 ? 32 : 8;
}

BOOL OvtGetPrecisionString(LONG precision, LONG mode, wchar_t* buffer, ULONG length)
{
    // Mode 2 has no precision to show: the buffer gets an empty text and FALSE tells the caller
    // so. Otherwise precision 1 with mode 1 gives "16 Bits Exact Precision".
    if (mode == 2) {
        Put(L"", buffer, length);
        return FALSE;
    }
    std::wstring text = Format(L"%d Bits ", static_cast<int>(OvtRenderingPrecisionToDW(precision)));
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
    Put(RatioText(sizeX, sizeY), aspectBuffer, aspectLength);
    int n = 0, d = 0;
    OvtGetAspectRatioFromWorldSize(sizeX, sizeY, n, d);
    // The pixel ratio is the display ratio divided by width:height. For a 720 x 540 world size and
    // 720 x 486 pixels it is (4 * 486) / (3 * 720) = 0.90.
    const auto top = static_cast<std::uint32_t>(static_cast<std::uint32_t>(n) * height);
    const auto bottom = static_cast<std::uint32_t>(static_cast<std::uint32_t>(d) * width);
    Put(Format(L"%5.2f", static_cast<double>(top) / bottom), pixelBuffer, pixelLength);
}

void OvtGetVideoTypeString(double rate, GUID pixelFormat, LONG dominance, double sizeX, double sizeY, bool isStill,
                           wchar_t* buffer, ULONG length)
{
    if (rate == -1.0) {
        Put(isStill ? L"Still" : L"File Sequence", buffer, length);
        return;
    }
    std::wstring text = isStill ? L"Still, " : L"";
    // The named standards need a non-RGB format and an exact match of size and rate. A rate of
    // 29.97 differs from the constant below and gets the plain rate text. Stills match whatever
    // their dominance.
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
    // The rate is cut, not rounded, to two decimals, so 23.976 shows as 23.97. Without fields
    // (dominance 2) it counts frames; otherwise it is doubled, so 29.97 becomes 59.94 fields/s.
    const double v = std::floor(rate * 100.0) / 100.0;
    const int decimals = v == std::floor(v) ? 0 : 2;
    text += dominance == 2 ? Format(L" %2.*f frames/s", decimals, v) : Format(L" %2.*f fields/s", decimals, 2 * v);
    Put(text, buffer, length);
}
