/*
 * Describes video formats in words, searches the formats and working resolutions a HAL offers,
 * reads the project's current format from content properties, and names and classifies conversion
 * codes. HAL searches get an enumerator from HalFormats or WorkingResolutions and run it through
 * WalkFormats, with a visitor that filters the records and keeps its pick in captured locals. Such
 * searches mostly answer S_OK for a hit and S_FALSE for none, so SUCCEEDED alone does not prove
 * that a result was written. The conversion functions at the end work on numbers and constant
 * tables and need no HAL. The file keeps no mutable state between calls.
 */
#include <corbel/video_formats.h>

#include "graph/content_property.h"
#include "video_control.h"

#include <corbel/content.h>
#include <corbel/hal.h>
#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <kestral/pixel_format_association.h>
#include <kestral/video_compression_id.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

struct FilmRaster {
    DWORD code;
    const wchar_t* name;
};

// Codes 15, 26 and 27 and everything below 7 have no row; KQHWIsFilmWorkingRes refuses these same
// codes, so a row added for one of them needs a change there too.
const FilmRaster kFilmRasters[] = {
    {7, L"Full Aperture (4K)"},
    {8, L"Full Aperture (2K)"},
    {9, L"Academy (2K)"},
    {10, L"Academy (4K)"},
    {11, L"Cinemascope (2K)"},
    {12, L"Cinemascope (4K)"},
    {13, L"Widescreen 1.85 (2K)"},
    {14, L"Widescreen 1.85 (4K)"},
    {16, L"Spirit (2K)"},
    {17, L"Spirit (4K)"},
    {18, L"Full Aperture 4:3 (2K)"},
    {19, L"Full Aperture 4:3 (4K)"},
    {20, L"Widescreen 1:78 (2K)"},
    {21, L"Widescreen 1:78 (4K)"},
    {22, L"Academy 1.85 (2K)"},
    {23, L"Academy 1.85 (4K)"},
    {24, L"Widescreen 1.66 (2K)"},
    {25, L"Widescreen 1.66 (4K)"},
    {28, L"1920x1080"},
    {29, L"Super-35mm 3 Perf.(2K)"},
    {30, L"Super-35mm 3 Perf.(4K)"},
    {31, L"DCI (2K)"},
    {32, L"DCI (4K)"},
    {33, L"RED 2:1 (2K)"},
    {34, L"RED 16:9 (2K)"},
    {35, L"RED 2:1 (3K)"},
    {36, L"RED 16:9 (3K)"},
    {37, L"RED 2:1 (4K)"},
    {38, L"RED 16:9 (4K)"},
    {39, L"RED HD 16:9 (4K)"},
    {40, L"ARRI 4:3 (3K)"},
    {41, L"ARRI 16:9 (3K)"},
    {42, L"1920x816"},
    {43, L"RED 2:1 (Anamorphic)"},
};

// Rates are shown cut to hundredths; the tiny addition keeps 29.97 × 2 at 59.94.
double ShownRate(double rate)
{
    // Cutting first leaves the later %2.2f nothing to round up: 23.976 shows as 23.97, where plain
    // rounding would print 23.98.
    return std::floor(rate * 100.0 + 1e-6) / 100.0;
}

// The rate in whole hundredths, so that rates can be compared with ==. 30000/1001 and a literal
// 29.97 both give 2997, while 30 gives 3000 and stays distinct.
LONG RateCode(double rate)
{
    return static_cast<LONG>(std::floor(rate * 100.0 + 1e-6));
}

// The name of the format's film raster, only for film and HD configurations.
const wchar_t* FilmName(const tagKQHwVideoFormat& f)
{
    // Null means either another configuration or a raster code without a name; the string builders
    // use it to move on to their next naming rule.
    if (f.videoConfig != KQVC_Film && f.videoConfig != KQVC_HD)
        return nullptr;
    return KQHWGetFilmRasterName(KQHWFilmRasterCode(f.dwAttributes));
}

// The size counts characters with the terminator and must be at least 1, because size - 1 would
// wrap at 0. Longer text is cut: "1080i" into a size of 4 leaves "108".
void CopyOut(wchar_t* text, ULONG size, const std::wstring& value)
{
    const size_t n = std::min<size_t>(value.size(), size - 1);
    std::wmemcpy(text, value.c_str(), n);
    text[n] = L'\0';
}

// The arguments go through C varargs unchecked, so their types must fit the pattern exactly. This
// is why callers cast DWORD fields to int for %d and pass wide pointers for %ls.
template <typename... Args> std::wstring Format(const wchar_t* pattern, Args... args)
{
    wchar_t buffer[512];
    std::swprintf(buffer, 512, pattern, args...);
    return buffer;
}

std::wstring DvText(const tagKQHwVideoFormat& f)
{
    return f.dwHeight == 480 ? L"DV NTSC (25mbps)" : f.dwHeight == 576 ? L"DV PAL (25mbps)" : L"DV (25mbps)";
}

// Walks an enumerator of format records; the visitor answers false to stop.
template <typename Visit> HRESULT WalkFormats(IEnumKQHwVideoFormat* formats, Visit visit)
{
    for (;;) {
        // A fresh zeroed record with its size set on each turn keeps fields of the previous record
        // from showing through. The visitor gets a reference to this local, so it must copy
        // whatever it wants to keep.
        tagKQHwVideoFormat record{};
        record.dwSize = sizeof record;
        ULONG fetched = 0;
        const HRESULT hr = formats->Next(1, &record, &fetched);
        if (FAILED(hr))
            return hr;
        if (fetched < 1)
            return S_OK;
        // Stopping early returns the same S_OK as reaching the end. A visitor that stops because
        // of an error or a hit has to say so through a captured variable.
        if (!visit(record))
            return S_OK;
        // Tested after the visit, so a record that arrives together with a success code other than
        // S_OK is still seen before the walk ends.
        if (hr != S_OK)
            return S_OK;
    }
}

// A call that succeeds but yields no enumerator becomes E_FAIL, so after a success callers can use
// the pointer without testing it.
HRESULT HalFormats(IKQHwVideoControl* given, platform::ComPtr<IEnumKQHwVideoFormat>& formats)
{
    platform::ComPtr<IKQHwVideoControl> control;
    HRESULT hr = corbel::VideoControlOf(given, control);
    if (FAILED(hr))
        return hr;
    hr = control->GetVideoFormats(formats.put());
    return FAILED(hr) ? hr : formats ? S_OK : E_FAIL;
}

HRESULT WorkingResolutions(IKQHwVideoControl* given, const tagKQHwVideoFormat& format,
                           platform::ComPtr<IEnumKQHwVideoFormat>& formats)
{
    platform::ComPtr<IKQHwVideoControl> control;
    HRESULT hr = corbel::VideoControlOf(given, control);
    if (FAILED(hr))
        return hr;
    // The enumeration lives on a separate interface, so a control without it makes every working
    // resolution lookup fail with the QueryInterface error.
    platform::ComPtr<IKQHwWorkingResolutions> service;
    hr = control->QueryInterface(IID_IKQHwWorkingResolutions, service.put_void());
    if (FAILED(hr))
        return hr;
    // The service takes a storage format while callers hold only a video format, so the missing
    // half is filled with compression 1 at ratio 1.0, the same pair
    // KQHWGetExactWorkingResVideoStorageFormat falls back to.
    tagKQHwVideoStorageFormat storage{};
    storage.dwSize = sizeof storage;
    storage.format = format;
    storage.vcid = 1;
    storage.dRatio = 1.0;
    hr = service->EnumWorkingResolutions(&storage, formats.put());
    return FAILED(hr) ? hr : formats ? S_OK : E_FAIL;
}

// Sizes come from floating products that may land just under a whole number, and a plain cast
// would then lose a pixel. Halves go away from zero, so 539.5 becomes 540. The value must not be
// negative, since the result is unsigned.
ULONG RoundHalfAway(double v)
{
    return static_cast<ULONG>(std::lround(v));
}

// Each number is requested as a double and then cast to the field's type. A double holds every
// 32-bit integer exactly, so attribute bits survive the trip. On failure the target keeps its old
// value.
template <typename T> HRESULT ReadNumber(const wchar_t* name, T* value)
{
    VARIANT v;
    const HRESULT hr = corbel::ReadContentProperty(nullptr, name, VT_R8, v);
    if (SUCCEEDED(hr))
        *value = static_cast<T>(v.dblVal);
    return hr;
}

// Both ends belong to the range.
bool InRange(LONG code, LONG low, LONG high)
{
    return code >= low && code <= high;
}

} // namespace

// The result points to a constant string that the caller must not free, or is null for a code
// without a row.
const wchar_t* KQHWGetFilmRasterName(DWORD code)
{
    for (const FilmRaster& r : kFilmRasters)
        if (r.code == code)
            return r.name;
    return nullptr;
}

void KQCreateFormatString(wchar_t* text, ULONG size, const tagKQHwVideoFormat* format, const tagKQHwVideoFormat* host)
{
    // A null format leaves the caller's text untouched here, whereas KQCreateShortFormatString
    // empties it.
    if (!text || !format || size == 0)
        return;
    const tagKQHwVideoFormat& f = *format;
    std::wstring out;
    // With a host format, the size is first described relative to the host, and the first match
    // wins. For a 1920x1080 host, a reduced 960x540 is "Half" and 640x360 is "Third". For a
    // 1280x960 host, a reduced 640x480 is "Half" and never reaches the VGA test. If nothing
    // matches, the text stays empty and the general rules below apply.
    if (host) {
        const DWORD w = f.dwWidth, h = f.dwHeight;
        const bool reduced = (f.dwAttributes & KQHWATTR_REDUCED_WORKING_RES) != 0;
        if (w == host->dwWidth && h == host->dwHeight && !reduced)
            out = L"Full";
        else if (reduced && w == host->dwWidth / 2 && h == host->dwHeight / 2)
            out = L"Half";
        else if (reduced && w == host->dwWidth / 3 && h == host->dwHeight / 3)
            out = L"Third";
        else if (reduced && w == host->dwWidth / 4 && h == host->dwHeight / 4)
            out = L"Quarter";
        else if (w == 640 && h == 480)
            out = L"VGA (640x480)";
        else if (w == 320 && h == 240)
            out = L"Half VGA (320x240)";
        else if (w == 160 && h == 120)
            out = L"Quarter VGA (160x120)";
        else if (w == 1280 && h == 720)
            out = L"720 proxy (1280x720)";
        else if (w == 1920 && h == 1080)
            out = L"Real-Time Proxy";
    }
    const bool interlaced = f.fieldDominance != 2;
    const wchar_t* scan = interlaced ? L"i" : (f.dwAttributes & KQHWATTR_PSF) ? L"PsF" : L"p";
    // Interlaced rates are given in fields, two per frame, so 29.97 frames are shown as 59.94
    // Fields/s.
    const double shown = ShownRate(interlaced ? 2 * f.dFrameRate : f.dFrameRate);
    const wchar_t* unit = interlaced ? L"Fields/s" : L"Frames/s";
    const int num = static_cast<int>(f.dwAspectNumerator), den = static_cast<int>(f.dwAspectDenominator);
    // The empty branch is deliberate: a name already found from the host is kept and the rest of
    // the chain is skipped.
    if (!out.empty()) {
    } else if (f.videoConfig == KQVC_DV25) {
        out = DvText(f);
    } else if (f.videoConfig != KQVC_Custom && f.dwWidth == 720 && f.dwHeight == 486 &&
               RateCode(f.dFrameRate) == 2997) {
        // NTSC and PAL are recognised here by raster and rate, whatever the configuration other
        // than Custom or DV25. The short form goes by the configuration alone.
        out = Format(L"%ls %d/%d", (f.dwAttributes & KQHWATTR_NTSC_J) ? L"NTSC-J" : L"NTSC", num, den);
    } else if (f.videoConfig != KQVC_Custom && f.dwWidth == 720 && f.dwHeight == 576 &&
               RateCode(f.dFrameRate) == 2500) {
        out = Format(L"%ls %d/%d", L"PAL", num, den);
    } else if (f.videoConfig == KQVC_Custom) {
        // Custom formats count only dominance 0 and 1 as fields, as the short form does, so this
        // test is separate from the one above, which takes everything but 2.
        const bool fields = f.fieldDominance == 0 || f.fieldDominance == 1;
        out = Format(L"%ls %dx%d %ls %2.2f %ls %d/%d", L"Custom", int(f.dwWidth), int(f.dwHeight),
                     fields ? L"Interlaced" : L"Progressive", ShownRate(fields ? 2 * f.dFrameRate : f.dFrameRate),
                     fields ? L"Fields/s" : L"Frames/s", num, den);
    } else if (const wchar_t* film = FilmName(f)) {
        // An HD configuration that carries a named film raster is shown as a proxy of that raster,
        // as in "DCI (2K) Real-Time Proxy 24.00 Frames/s". Since this branch comes before the
        // stereoscopic one, such a format does not mention stereo.
        out = f.videoConfig == KQVC_Film
                  ? Format(L"%ls %2.2f %ls", film, ShownRate(f.dFrameRate), L"Frames/s")
                  : Format(L"%ls Real-Time Proxy %2.2f %ls", film, ShownRate(f.dFrameRate), L"Frames/s");
    } else if (f.dwAttributes & KQHWATTR_STEREOSCOPIC) {
        out = Format(L"%d%ls %ls %2.2f %ls %d/%d", int(f.dwHeight), scan, L"Stereoscopic", shown, unit, num, den);
    } else {
        // For 1080 lines, interlaced, at 29.97 frames and 16/9 this gives "1080i 59.94 Fields/s
        // 16/9".
        out = Format(L"%d%ls %2.2f %ls %d/%d", int(f.dwHeight), scan, shown, unit, num, den);
    }
    CopyOut(text, size, out);
}

void KQCreateShortFormatString(wchar_t* text, ULONG size, const tagKQHwVideoFormat* format)
{
    if (!text || size == 0)
        return;
    // Emptied before the format is tested, so a caller with a null format still gets a terminated
    // string.
    text[0] = L'\0';
    if (!format)
        return;
    const tagKQHwVideoFormat& f = *format;
    const int num = static_cast<int>(f.dwAspectNumerator), den = static_cast<int>(f.dwAspectDenominator);
    const bool interlaced = f.fieldDominance == 0 || f.fieldDominance == 1;
    const wchar_t* scan = interlaced ? L"i" : (f.dwAttributes & KQHWATTR_PSF) ? L"PsF" : L"p";
    std::wstring out;
    if (f.videoConfig == KQVC_DV25)
        out = DvText(f);
    else if (f.videoConfig == KQVC_NTSC)
        out = Format(L"%ls %d/%d", (f.dwAttributes & KQHWATTR_NTSC_J) ? L"NTSC-J" : L"NTSC", num, den);
    else if (f.videoConfig == KQVC_PAL)
        out = Format(L"%ls %d/%d", L"PAL", num, den);
    else if (f.videoConfig == KQVC_Custom)
        out = L"Custom";
    else if (const wchar_t* film = FilmName(f))
        out = f.videoConfig == KQVC_Film ? std::wstring(film) : Format(L"%ls Real-Time Proxy", film);
    else if (f.dwAttributes & KQHWATTR_STEREOSCOPIC)
        out = Format(L"%d%ls %ls", int(f.dwHeight), scan, L"Stereoscopic");
    else
        out = Format(L"%d%ls", int(f.dwHeight), scan);
    CopyOut(text, size, out);
}

// Builds the record piece by piece from separate content reads and stops at the first failure,
// which leaves the fields read so far already overwritten. dwSize and dwVersion are not touched,
// so a caller that passes the record on has to set them itself.
HRESULT KQContentGetCurrentVideoFormat(tagKQHwVideoFormat* format)
{
    if (!format)
        return E_POINTER;
    tagKQHwVideoFormat& f = *format;
    LONG config = 0;
    HRESULT hr = ReadNumber(L"Project Video Configuration", &config);
    if (FAILED(hr))
        return hr;
    f.videoConfig = config;
    f.dwAncillaryLines = static_cast<DWORD>(KQHWGetAncillaryDataHeight(config));
    tagKQTIMEFORMAT rate;
    if (FAILED(hr = KQContentGetFrameRate(&rate)))
        return hr;
    // The rate arrives as a time format; a CKQTime of zero in that format serves only to turn it
    // into a number.
    f.dFrameRate = CKQTime(rate, 0.0).GetTicksPerSecond();
    double worldX = 0, worldY = 0, factorX = 0, factorY = 0;
    if (FAILED(hr = KQContentGetFrameWorldSize(&worldX, &worldY)) ||
        FAILED(hr = ReadNumber(L"Project Working W2F Factor (X)", &factorX)))
        return hr;
    // The frame's world size times the working factor gives pixels: 1440 × 1.3333 is 1919.95,
    // which rounds to 1920.
    f.dwWidth = RoundHalfAway(worldX * factorX);
    if (FAILED(hr = ReadNumber(L"Project Working W2F Factor (Y)", &factorY)))
        return hr;
    f.dwHeight = RoundHalfAway(worldY * factorY);
    GUID image{}, alpha{};
    if (FAILED(hr = KQContentGetImageFormat(&image, &alpha)))
        return hr;
    // A project without an alpha format of its own gets the one associated with its image format.
    // The lookup's result is not tested, so finding none does not fail the call.
    if (alpha == GUID{})
        vemtFindAssociateImageFormatWithAlpha(image, &alpha);
    f.idImageFormat = image;
    f.idImageFormatAlpha = alpha;
    LONG dominance = 2;
    if (FAILED(hr = KQContentGetFieldDominance(&dominance)))
        return hr;
    f.fieldDominance = dominance;
    if (FAILED(hr = ReadNumber(L"Project Hardware AspectRatio Numerator", &f.dwAspectNumerator)) ||
        FAILED(hr = ReadNumber(L"Project Hardware AspectRatio Denominator", &f.dwAspectDenominator)) ||
        FAILED(hr = ReadNumber(L"Project Hardware Attributes", &f.dwAttributes)))
        return hr;
    return S_OK;
}

HRESULT KQContentGetCurrentVideoStorageFormat(tagKQHwVideoStorageFormat* format)
{
    if (!format)
        return E_POINTER;
    HRESULT hr = KQContentGetCurrentVideoFormat(&format->format);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = ReadNumber(L"Project Compression Type", &format->vcid)) ||
        FAILED(hr = ReadNumber(L"Project Compression Ratio", &format->dRatio)))
        return hr;
    // Set last, so the mark is added only once all the reads have succeeded.
    format->dwFromProject = 1;
    return S_OK;
}

// The flags choose which fields of the pattern count. The first match is copied out, and a second
// one only sets *ambiguous and ends the walk, so an ambiguous search still returns S_OK with the
// first match. No match gives S_FALSE and a zeroed format.
HRESULT KQHWFindVideoFormat(const tagKQHwVideoFormat* pattern, DWORD flags, tagKQHwVideoFormat* format, BOOL* ambiguous,
                            IKQHwVideoControl* control)
{
    if (!pattern || !format || !ambiguous)
        return E_POINTER;
    *format = tagKQHwVideoFormat{};
    *ambiguous = FALSE;
    platform::ComPtr<IEnumKQHwVideoFormat> formats;
    HRESULT hr = HalFormats(control, formats);
    if (FAILED(hr))
        return hr;
    const tagKQHwVideoFormat& p = *pattern;
    bool found = false;
    hr = WalkFormats(formats.get(), [&](const tagKQHwVideoFormat& r) {
        // A field whose flag is clear passes unseen, so flags of 0 match every record. Rates
        // compare in hundredths. The attributes flag wants the whole word equal, while the film
        // raster flag compares only the code within it. The reduced flag looks at the record alone
        // and ignores the pattern.
        const bool match = (!(flags & KQHWMATCH_CONFIG) || r.videoConfig == p.videoConfig) &&
                           (!(flags & KQHWMATCH_RATE) || RateCode(r.dFrameRate) == RateCode(p.dFrameRate)) &&
                           (!(flags & KQHWMATCH_WIDTH) || r.dwWidth == p.dwWidth) &&
                           (!(flags & KQHWMATCH_HEIGHT) || r.dwHeight == p.dwHeight) &&
                           (!(flags & KQHWMATCH_DOMINANCE) || r.fieldDominance == p.fieldDominance) &&
                           (!(flags & KQHWMATCH_FORMAT) || r.idImageFormat == p.idImageFormat) &&
                           (!(flags & KQHWMATCH_FORMAT_ALPHA) || r.idImageFormatAlpha == p.idImageFormatAlpha) &&
                           (!(flags & KQHWMATCH_ASPECT_NUM) || r.dwAspectNumerator == p.dwAspectNumerator) &&
                           (!(flags & KQHWMATCH_ASPECT_DEN) || r.dwAspectDenominator == p.dwAspectDenominator) &&
                           (!(flags & KQHWMATCH_ATTRIBUTES) || r.dwAttributes == p.dwAttributes) &&
                           (!(flags & KQHWMATCH_FILM_RASTER) ||
                            KQHWFilmRasterCode(r.dwAttributes) == KQHWFilmRasterCode(p.dwAttributes)) &&
                           (!(flags & KQHWMATCH_REDUCED) || (r.dwAttributes & KQHWATTR_REDUCED_WORKING_RES));
        if (!match)
            return true;
        if (found) {
            *ambiguous = TRUE;
            return false;
        }
        *format = r;
        found = true;
        return true;
    });
    if (FAILED(hr))
        return hr;
    return found ? S_OK : S_FALSE;
}

// The first record marked as default wins. Without one the answer is S_FALSE and *format keeps
// what it held.
HRESULT KQHWGetDefaultVideoFormat(tagKQHwVideoFormat* format, IKQHwVideoControl* control)
{
    if (!format)
        return E_POINTER;
    platform::ComPtr<IEnumKQHwVideoFormat> formats;
    HRESULT hr = HalFormats(control, formats);
    if (FAILED(hr))
        return hr;
    bool found = false;
    hr = WalkFormats(formats.get(), [&](const tagKQHwVideoFormat& r) {
        if (!(r.dwAttributes & KQHWATTR_DEFAULT))
            return true;
        *format = r;
        found = true;
        return false;
    });
    return FAILED(hr) ? hr : found ? S_OK : S_FALSE;
}

// Compares the describing fields but, of the attributes, only the film raster code. Other
// attribute bits may differ, and the optional output hands back those of the HAL's own record, or
// 0 when there is no match.
HRESULT KQHWIsVideoFormatSupported(const tagKQHwVideoFormat* format, DWORD* attributes, IKQHwVideoControl* control)
{
    if (!format)
        return E_POINTER;
    if (attributes)
        *attributes = 0;
    platform::ComPtr<IEnumKQHwVideoFormat> formats;
    HRESULT hr = HalFormats(control, formats);
    if (FAILED(hr))
        return hr;
    const tagKQHwVideoFormat& p = *format;
    bool found = false;
    hr = WalkFormats(formats.get(), [&](const tagKQHwVideoFormat& r) {
        if (KQHWFilmRasterCode(r.dwAttributes) != KQHWFilmRasterCode(p.dwAttributes) ||
            r.videoConfig != p.videoConfig || RateCode(r.dFrameRate) != RateCode(p.dFrameRate) ||
            r.dwWidth != p.dwWidth || r.dwHeight != p.dwHeight || r.idImageFormat != p.idImageFormat ||
            r.idImageFormatAlpha != p.idImageFormatAlpha || r.fieldDominance != p.fieldDominance ||
            r.dwAspectNumerator != p.dwAspectNumerator || r.dwAspectDenominator != p.dwAspectDenominator)
            return true;
        if (attributes)
            *attributes = r.dwAttributes;
        found = true;
        return false;
    });
    return FAILED(hr) ? hr : found ? S_OK : S_FALSE;
}

HRESULT KQHWGetMaxWorkingResVideoFormat(const tagKQHwVideoFormat* format, tagKQHwVideoFormat* out,
                                        IKQHwVideoControl* control)
{
    if (!format || !out)
        return E_POINTER;
    // Custom formats are returned as they are, without asking the HAL.
    if (format->videoConfig == KQVC_Custom) {
        *out = *format;
        return S_OK;
    }
    platform::ComPtr<IEnumKQHwVideoFormat> formats;
    HRESULT hr = WorkingResolutions(control, *format, formats);
    if (FAILED(hr))
        return hr;
    tagKQHwVideoFormat first{};
    first.dwSize = sizeof first;
    ULONG fetched = 0;
    // The first record enumerated is the answer. No sizes are compared here, so the result depends
    // on the order in which the HAL lists its working resolutions.
    hr = formats->Next(1, &first, &fetched);
    if (hr == S_OK && fetched == 1)
        *out = first;
    else if (SUCCEEDED(hr))
        hr = S_FALSE;
    // Out is written only together with S_OK; an empty list gives S_FALSE.
    return hr;
}

HRESULT KQHWGetMaxWorkingResVideoFormatFromContent(tagKQHwVideoFormat* out)
{
    if (!out)
        return E_POINTER;
    tagKQHwVideoFormat current{};
    current.dwSize = sizeof current;
    current.dwVersion = 3;
    HRESULT hr = KQContentGetCurrentVideoFormat(&current);
    if (FAILED(hr))
        return hr;
    // The call at the end would hand a Custom format back unchanged, at the working size derived
    // from the W2F factors. So the size is replaced here by the content's frame user size.
    if (current.videoConfig == KQVC_Custom) {
        double x = 0, y = 0;
        hr = KQContentGetFrameUserSize(&x, &y);
        if (FAILED(hr))
            return hr;
        current.dwWidth = RoundHalfAway(x);
        current.dwHeight = RoundHalfAway(y);
        *out = current;
        return S_OK;
    }
    return KQHWGetMaxWorkingResVideoFormat(&current, out, nullptr);
}

HRESULT KQHWGetMaxWorkingResVideoFormatWithHWSupport(const tagKQHwVideoFormat* format, tagKQHwVideoFormat* out,
                                                     IKQHwVideoControl* control)
{
    if (!format || !out)
        return E_POINTER;
    // Unlike the plain lookup, a Custom format gets S_FALSE here and *out is not written.
    if (format->videoConfig == KQVC_Custom)
        return S_FALSE;
    platform::ComPtr<IEnumKQHwVideoFormat> formats;
    HRESULT hr = WorkingResolutions(control, *format, formats);
    if (FAILED(hr))
        return hr;
    bool kept = false;
    tagKQHwVideoFormat best{};
    hr = WalkFormats(formats.get(), [&](const tagKQHwVideoFormat& r) {
        // Records with this class bit are left out; the best is sought among the others.
        if (r.dwAttributes & KQHWATTR_CLASS_1000)
            return true;
        // The first record is taken without a comparison, since the empty starting value is no
        // real candidate. With a zero hint, a tie keeps the earlier record.
        best = kept ? KQHWFindHigherWorkingResFormat(best, r, GUID{}) : r;
        kept = true;
        return true;
    });
    if (FAILED(hr))
        return hr;
    if (kept)
        *out = best;
    return kept ? S_OK : S_FALSE;
}

// Starts from the given format and replaces it only with a record that scores higher, so with no
// better candidate the answer is S_OK and a copy of the input.
HRESULT KQHWGetMaxWorkingResCompatibleFormat(const tagKQHwVideoFormat* format, tagKQHwVideoFormat* out,
                                             IKQHwVideoControl* control)
{
    if (!format || !out)
        return E_POINTER;
    *out = *format;
    if (format->videoConfig == KQVC_Custom)
        return S_OK;
    platform::ComPtr<IKQHwVideoControl> video;
    HRESULT hr = corbel::VideoControlOf(control, video);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IEnumKQHwVideoFormat> formats;
    hr = WorkingResolutions(video.get(), *format, formats);
    if (FAILED(hr))
        return hr;
    const DWORD classes = KQHWATTR_CLASS_1000 | KQHWATTR_CLASS_2000;
    // The visitor can answer only with a bool, and WalkFormats reports an early stop as S_OK, so a
    // failed capability query travels out through this variable.
    HRESULT stop = S_OK;
    hr = WalkFormats(formats.get(), [&](const tagKQHwVideoFormat& r) {
        // Both class bits must agree with those of the given format; a larger record of another
        // class is passed over.
        if ((r.dwAttributes & classes) != (format->dwAttributes & classes))
            return true;
        // Only records with this attribute need a query of the control, made with the record
        // itself as the storage format. If the tested bit comes back set, the record is skipped.
        if (r.dwAttributes & KQHWATTR_CLASS_2) {
            tagKQHwVideoStorageFormat storage{};
            storage.dwSize = sizeof storage;
            storage.format = r;
            storage.vcid = 1;
            storage.dRatio = 1.0;
            DWORD capabilities[3] = {12, 0, 0};
            const HRESULT check = video->GetCapabilities(capabilities, &storage);
            if (FAILED(check)) {
                stop = check;
                return false;
            }
            if (capabilities[2] & 0x400)
                return true;
        }
        *out = KQHWFindHigherWorkingResFormat(*out, r, GUID{});
        return true;
    });
    return FAILED(hr) ? hr : FAILED(stop) ? stop : S_OK;
}

HRESULT KQHWGetMaxWorkingRes(const tagKQHwVideoFormat* format, tagKQRESOLUTION* resolution)
{
    if (!format || !resolution)
        return E_POINTER;
    tagKQHwVideoFormat max{};
    const HRESULT hr = KQHWGetMaxWorkingResVideoFormat(format, &max, nullptr);
    // S_FALSE is passed on as well, and the resolution is then left unwritten.
    if (hr != S_OK)
        return hr;
    resolution->width = max.dwWidth;
    resolution->height = max.dwHeight;
    return S_OK;
}

HRESULT KQHWGetClosestWorkingRes(const tagKQHwVideoFormat* format, double width, double height, double factorX,
                                 double factorY, tagKQRESOLUTION* resolution, IKQHwVideoControl* control)
{
    if (!format || !resolution)
        return E_POINTER;
    // The wanted size in pixels, rounded like the project's own width and height so that an exact
    // match is possible.
    const ULONG targetW = RoundHalfAway(width * factorX), targetH = RoundHalfAway(height * factorY);
    platform::ComPtr<IEnumKQHwVideoFormat> formats;
    HRESULT hr = WorkingResolutions(control, *format, formats);
    if (FAILED(hr))
        return hr;
    bool found = false;
    // Below any real area, so that even a record with an area of zero is accepted as a first
    // candidate.
    double bestArea = -1;
    hr = WalkFormats(formats.get(), [&](const tagKQHwVideoFormat& r) {
        if (r.videoConfig != format->videoConfig || r.idImageFormat != format->idImageFormat ||
            KQHWFilmRasterCode(r.dwAttributes) != KQHWFilmRasterCode(format->dwAttributes))
            return true;
        if (r.dwWidth == targetW && r.dwHeight == targetH) {
            *resolution = {double(r.dwWidth), double(r.dwHeight)};
            found = true;
            bestArea = 1e300;
            return false;
        }
        const double area = double(r.dwWidth) * double(r.dwHeight);
        // Without an exact match the largest candidate is given, not the nearest. For a target of
        // 1000x500 with 960x540 and 1920x1080 on offer, the answer is 1920x1080.
        if (area > bestArea) {
            bestArea = area;
            *resolution = {double(r.dwWidth), double(r.dwHeight)};
            found = true;
        }
        return true;
    });
    return FAILED(hr) ? hr : found ? S_OK : S_FALSE;
}

HRESULT KQHWIsWorkingResSupported(LONG width, LONG height, IKQHwVideoControl* control)
{
    tagKQHwVideoFormat current{};
    current.dwSize = sizeof current;
    HRESULT hr = KQContentGetCurrentVideoFormat(&current);
    if (FAILED(hr))
        return hr;
    // Computed in double, since the product of two LONG values could overflow.
    const double asked = double(width) * double(height);
    const double area = double(current.dwWidth) * double(current.dwHeight);
    // There is no list to consult for a Custom project, so only areas are compared. Enough area
    // gives S_FALSE rather than S_OK, which lets a caller tell this from a resolution found in the
    // list.
    if (current.videoConfig == KQVC_Custom)
        return area >= asked ? S_FALSE : KQHW_E_RES_NOT_SUPPORTED;
    platform::ComPtr<IEnumKQHwVideoFormat> formats;
    hr = WorkingResolutions(control, current, formats);
    if (FAILED(hr))
        return hr;
    HRESULT answer = KQHW_E_RES_NOT_SUPPORTED;
    hr = WalkFormats(formats.get(), [&](const tagKQHwVideoFormat& r) {
        if (LONG(r.dwWidth) != width || LONG(r.dwHeight) != height)
            return true;
        // A record of this class counts only if the current working area covers the request. At
        // 960x540 (518,400 pixels) a request for 1920x1080 (2,073,600) skips it, but the walk goes
        // on, as another record of that size may still qualify.
        if ((r.dwAttributes & KQHWATTR_CLASS_1000) && area < asked)
            return true;
        answer = S_OK;
        return false;
    });
    return FAILED(hr) ? hr : answer;
}

HRESULT KQHWGetExactWorkingResVideoStorageFormat(const tagKQHwVideoStorageFormat* storage, LONG width, LONG height,
                                                 tagKQHwVideoStorageFormat* out, IKQHwVideoControl* control)
{
    if (!storage || !out)
        return E_POINTER;
    *out = *storage;
    // A Custom format accepts the requested size unchecked and keeps its compression and ratio.
    if (storage->format.videoConfig == KQVC_Custom) {
        out->format.dwWidth = static_cast<DWORD>(width);
        out->format.dwHeight = static_cast<DWORD>(height);
        return S_OK;
    }
    platform::ComPtr<IKQHwVideoControl> video;
    HRESULT hr = corbel::VideoControlOf(control, video);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IEnumKQHwVideoFormat> formats;
    hr = WorkingResolutions(video.get(), storage->format, formats);
    if (FAILED(hr))
        return hr;
    const GUID& own = storage->format.idImageFormat;
    bool chosen = false;
    tagKQHwVideoFormat choice{};
    hr = WalkFormats(formats.get(), [&](const tagKQHwVideoFormat& r) {
        if (LONG(r.dwWidth) != width || LONG(r.dwHeight) != height)
            return true;
        // The project's own image format is the best possible match and ends the search, even if
        // another record had been chosen before.
        if (r.idImageFormat == own) {
            choice = r;
            chosen = true;
            return false;
        }
        // Otherwise the first record of the right size is taken and gives way to later ones whose
        // channel size equals that of the original format; of several such records the last one
        // stays.
        if (!chosen || vemtGetChannelSizeFromFormat(r.idImageFormat) == vemtGetChannelSizeFromFormat(own))
            choice = r;
        chosen = true;
        return true;
    });
    if (FAILED(hr))
        return hr;
    // *out still holds the plain copy of the input at this point.
    if (!chosen)
        return S_FALSE;
    out->format = choice;
    // The original compression may not suit the chosen image format, so it is worked out anew. The
    // ratio is carried over only together with a compression that is kept as it was; otherwise it
    // stays 1.0.
    ULONG vcid = 1;
    double ratio = 1.0;
    if (vemtIsFormat10_6YCC422(choice.idImageFormat)) {
        KQHWGetPackedVcID(&choice, &vcid, FALSE);
    } else if (KSIsVcIDPacked(storage->vcid)) {
        // A packed ID belongs to an image format, so it is derived again from the chosen one; a
        // failure or a zero ID falls back to 1.
        if (FAILED(KQHWGetPackedVcID(&choice, &vcid, FALSE)) || vcid == 0)
            vcid = 1;
    } else if (storage->vcid != 1 && KQHWIsVideoCompressionSupported(storage->vcid, &choice, video.get(), FALSE)) {
        vcid = storage->vcid;
        ratio = storage->dRatio;
    }
    out->vcid = vcid;
    out->dRatio = ratio;
    return S_OK;
}

HRESULT KQHWIsHdtvHostResSupported(LONG width, LONG height, IKQHwVideoControl* control)
{
    platform::ComPtr<IKQHwVideoControl> video;
    HRESULT hr = corbel::VideoControlOf(control, video);
    if (FAILED(hr))
        return hr;
    DWORD capabilities[3] = {12, 0, 0};
    if (FAILED(hr = video->GetCapabilities(capabilities, nullptr)))
        return hr;
    tagKQHwVideoStorageFormat current{};
    current.dwSize = sizeof current;
    if (FAILED(hr = video->GetVideoStorageFormat(&current)))
        return hr;
    const tagKQHwVideoFormat& f = current.format;
    // S_FALSE says that the question does not apply to the current setup, as opposed to the error
    // below, which says that the size is not available.
    if (!(capabilities[2] & 0x400) || f.videoConfig != KQVC_HD || (f.dwAttributes & KQHWATTR_CLASS_2))
        return S_FALSE;
    platform::ComPtr<IEnumKQHwVideoFormat> formats;
    if (FAILED(hr = HalFormats(video.get(), formats)))
        return hr;
    HRESULT answer = KQHW_E_RES_NOT_SUPPORTED;
    hr = WalkFormats(formats.get(), [&](const tagKQHwVideoFormat& r) {
        if (LONG(r.dwWidth) != width || LONG(r.dwHeight) != height || r.videoConfig != f.videoConfig ||
            r.idImageFormat != f.idImageFormat || r.idImageFormatAlpha != f.idImageFormatAlpha)
            return true;
        // The first record with the right size and formats decides. If it has this attribute, the
        // walk ends with the not-supported answer and later records are not tried.
        if (!(r.dwAttributes & KQHWATTR_CLASS_2))
            answer = S_OK;
        return false;
    });
    return FAILED(hr) ? hr : answer;
}

// Returns a reference to one of its two arguments, so the result must be copied before either of
// them goes away. Equal scores favour a unless the hint speaks for b.
const tagKQHwVideoFormat& KQHWFindHigherWorkingResFormat(const tagKQHwVideoFormat& a, const tagKQHwVideoFormat& b,
                                                         GUID hint)
{
    auto score = [](const tagKQHwVideoFormat& f) {
        // Pixel count weighted by colour type. YCC at 1920x1080 scores 1,555,200 and so loses to
        // RGB at 1600x1000 with 1,600,000. A format of none of these types scores 0, whatever its
        // size.
        const double weight = vemtIsFormatMono(f.idImageFormat)  ? 1.0
                              : vemtIsFormatYCC(f.idImageFormat) ? 0.75
                              : vemtIsFormatRGB(f.idImageFormat) ? 1.0
                                                                 : 0.0;
        return double(f.dwWidth) * double(f.dwHeight) * weight;
    };
    const double sa = score(a), sb = score(b);
    if (sb > sa)
        return b;
    // Only a true tie with a hint gets past this line; b then wins by having the hinted format or
    // its channel size.
    if (hint == GUID{} || sa != sb || a.idImageFormat == hint)
        return a;
    if (b.idImageFormat == hint || vemtGetChannelSizeFromFormat(b.idImageFormat) == vemtGetChannelSizeFromFormat(hint))
        return b;
    return a;
}

BOOL KQHWIsFilmWorkingRes(DWORD attributes, DWORD rasterCode, const GUID& format)
{
    // These are the codes that kFilmRasters has no name for, up to its last row.
    if (rasterCode <= 6 || rasterCode == 15 || rasterCode == 26 || rasterCode == 27)
        return FALSE;
    return (attributes & KQHWATTR_REDUCED_WORKING_RES) && vemtIsFormatRGB(format) ? TRUE : FALSE;
}

BOOL KQHWAreDefaultLevelsVideo(LONG videoConfig)
{
    return videoConfig != KQVC_Custom && videoConfig != KQVC_Film;
}

BOOL KQHWAreDefaultLevelsVideo(const tagKQHwVideoFormat* format, BOOL useAsIs, IKQHwVideoControl* control)
{
    if (!format)
        return FALSE;
    // Either the format answers for itself, or its maximum working resolution answers for it, so
    // that a reduced format is judged by the one it belongs to.
    if (useAsIs)
        return KQHWAreDefaultLevelsVideo(format->videoConfig);
    tagKQHwVideoFormat max = *format;
    // S_FALSE counts as a miss too; the format's own configuration then decides.
    if (KQHWGetMaxWorkingResVideoFormat(format, &max, control) != S_OK)
        max = *format;
    return KQHWAreDefaultLevelsVideo(max.videoConfig);
}

GUID KQHWGetParentImageFormat()
{
    tagKQHwVideoFormat max{};
    // A zero GUID stands for a failed or empty lookup, so callers must test for it.
    return KQHWGetMaxWorkingResVideoFormatFromContent(&max) == S_OK ? max.idImageFormat : GUID{};
}

// ---- Conversions ------------------------------------------------------------------

BOOL KQHWIsSDColorspaceConvertion(LONG code)
{
    return InRange(code, 50, 55);
}

BOOL KQHWIsHDColorspaceConversion(LONG code)
{
    return InRange(code, 150, 161);
}

BOOL KQHWIsUpConversion(LONG code)
{
    return InRange(code, 201, 220);
}

BOOL KQHWIsDownConversion(LONG code)
{
    // The SD colour space codes count as down conversions too; the name table pairs them with 2 to
    // 7, so that 50 and 2 are both "NTSC Letterbox".
    return KQHWIsSDColorspaceConvertion(code) || InRange(code, 2, 23);
}

BOOL KQHWIsCrossConversion(LONG code)
{
    // The range also takes in 135, which KQHWGetConversionType reports as no conversion.
    return KQHWIsHDColorspaceConversion(code) || InRange(code, 101, 137);
}

BOOL KQHWIsColorspaceConversion(LONG code)
{
    return KQHWIsSDColorspaceConvertion(code) || KQHWIsHDColorspaceConversion(code);
}

BOOL KQHWIsNTSCProxyConversion(LONG code)
{
    return InRange(code, 8, 12) || code == 18 || code == 20 || code == 21;
}

BOOL KQHWIsPALProxyConversion(LONG code)
{
    return InRange(code, 13, 17) || code == 19 || code == 22 || code == 23;
}

BOOL KQHWIsSDProxyConversion(LONG code)
{
    // The two lists share no code and together cover 8 to 23 without a gap, so a code moved from
    // one must go into the other.
    return KQHWIsNTSCProxyConversion(code) || KQHWIsPALProxyConversion(code);
}

BOOL KQHWIs1080pProxyConversion(LONG code)
{
    // Codes 129 and 130 have 1080p names in the table but are not in this set.
    return InRange(code, 105, 112) || code == 121 || code == 122 || code == 131 || code == 132 || code == 136 ||
           code == 137;
}

BOOL KQHWIs1080iProxyConversion(LONG code)
{
    return InRange(code, 113, 120) || code == 123 || code == 124;
}

BOOL KQHWIsHDProxyConversion(LONG code)
{
    return KQHWIs1080pProxyConversion(code) || KQHWIs1080iProxyConversion(code);
}

BOOL KQHWIsProxyConversion(LONG code)
{
    return KQHWIsSDProxyConversion(code) || KQHWIsHDProxyConversion(code);
}

lhConversionType KQHWGetConversionType(LONG code)
{
    // Must come first: 135 lies inside the cross range and would otherwise be reported as
    // lhCT_Cross. So 135 gives none, 136 cross, 52 down, 201 up, and 200, which is in no range,
    // other.
    if (code == 1 || code == 100 || code == 135)
        return lhCT_None;
    if (KQHWIsCrossConversion(code))
        return lhCT_Cross;
    if (KQHWIsDownConversion(code))
        return lhCT_Down;
    if (KQHWIsUpConversion(code))
        return lhCT_Up;
    return lhCT_Other;
}

namespace {

struct ConversionName {
    // Unused places are zero, and the lookup skips zeros, so code 0 can have no name. One row
    // below already fills all eight places.
    LONG codes[8];
    const wchar_t* raster;
    const wchar_t* kind; // null: the raster is the whole name
};

// Each code should appear in one row only: the lookup does not stop at a hit, so a later row would
// replace the name from an earlier one.
const ConversionName kConversionNames[] = {
    {{2, 50}, L"NTSC", L"Letterbox"},
    {{3, 8, 9, 11, 18, 20, 51}, L"NTSC", L"Center crop"},
    {{4, 52}, L"NTSC", L"Anamorphic"},
    {{10, 12, 21}, L"NTSC", L"Padding"},
    {{5, 15, 23, 53}, L"PAL", L"Letterbox"},
    {{6, 13, 14, 16, 19, 22, 54}, L"PAL", L"Center crop"},
    {{7, 55}, L"PAL", L"Anamorphic"},
    {{17}, L"PAL", L"Padding"},
    {{101, 150}, L"1080i 59.94", L"HD YCC 4:2:2"},
    {{102, 151}, L"1080i 60", L"HD YCC 4:2:2"},
    {{103, 152}, L"720p 59.94", L"HD YCC 4:2:2"},
    {{104, 153}, L"720p 60", L"HD YCC 4:2:2"},
    {{125, 154}, L"720p 50", L"HD YCC 4:2:2"},
    {{126, 155}, L"1080i 50", L"HD YCC 4:2:2"},
    {{127, 156}, L"720p 23.97", L"HD YCC 4:2:2"},
    {{128, 157}, L"1080psf 23.97", L"HD YCC 4:2:2"},
    {{158}, L"1080psf 24", L"HD YCC 4:2:2"},
    {{159}, L"1080psf 25", L"HD YCC 4:2:2"},
    {{160}, L"1080psf 29.97", L"HD YCC 4:2:2"},
    {{161}, L"1080psf 30", L"HD YCC 4:2:2"},
    {{135}, L"1080p 24", L"HD RGB 4:4:4"},
    {{105, 107, 109, 111, 121, 129, 131, 136}, L"1080p Center crop", nullptr},
    {{106, 108, 110, 112, 122, 130, 132, 137}, L"1080p Padding", nullptr},
    {{113, 115, 117, 119, 123}, L"1080i Center crop", nullptr},
    {{114, 116, 118, 120, 124}, L"1080i Padding", nullptr},
};

// The order of both arrays carries meaning, as the codes from 201 run through the five kinds for
// each raster in turn. Code 213 is 12 past the start: 12 / 5 = 2 gives "1080i 50" and 12 % 5 = 2
// gives "Zoom 14x9".
const wchar_t* const kUpKinds[] = {L"Anamorphic", L"Pillarbox 4X3", L"Zoom 14x9", L"Zoom Letterbox", L"Zoom Wide"};
const wchar_t* const kUpRasters[] = {L"1080i 59.94", L"720p 59.94", L"1080i 50", L"720p 50"};

} // namespace

// Fills the record even for a code without a name: the caller then gets E_UNEXPECTED together with
// the type and the text "NONE". The alternate flag only swaps the names of codes 1 and 100.
HRESULT KQHWFillConversionInfo(LONG code, BOOL alternate, tagKQHwConversionInfo* info)
{
    if (!info)
        return E_POINTER;
    std::wstring name;
    if (code == 1)
        name = alternate ? L"NONE" : L"NATIVE";
    else if (code == 100)
        name = alternate ? L"NATIVE" : L"NONE";
    else if (InRange(code, 201, 220))
        name = std::wstring(kUpRasters[(code - 201) / 5]) + L" " + kUpKinds[(code - 201) % 5];
    else
        for (const ConversionName& row : kConversionNames)
            for (LONG c : row.codes)
                if (c != 0 && c == code)
                    name = row.kind ? std::wstring(row.raster) + L" " + row.kind : std::wstring(row.raster);
    info->code = code;
    info->type = KQHWGetConversionType(code);
    // Decided before the placeholder is put in, since afterwards the name is never empty.
    const HRESULT hr = name.empty() ? E_UNEXPECTED : S_OK;
    if (name.empty())
        name = L"NONE";
    CopyOut(info->szName, 32, name);
    return hr;
}

HRESULT KQHWComputeScalingParams(float sourceWidth, float sourceHeight, float destinationWidth, float destinationHeight,
                                 LONG code, double pixelAspect, double* scaleX, double* scaleY, double* offsetX,
                                 double* offsetY)
{
    double sx = 1, sy = 1, ox = 0, oy = 0;
    // The source size in square pixels. The correction enlarges one side and never shrinks the
    // other: 720x480 at an aspect of 0.9 becomes 720 by 533.3. An aspect of zero or less is
    // treated as square.
    double g = sourceWidth, f = sourceHeight;
    if (pixelAspect > 1.001)
        g *= pixelAspect;
    else if (pixelAspect < 0.999 && pixelAspect > 0)
        f /= pixelAspect;
    const bool aspectDiffers = std::fabs(pixelAspect - 1.0) > 0.001 && pixelAspect > 0;
    // These centre crop codes do not fit the picture to the destination. With square pixels the
    // scale stays 1 and the offset is half the excess, negated: 2048 wide into 1920 gives -64.
    if (code == 105 || code == 107 || code == 109 || code == 111 || code == 121 || code == 131 || code == 136) {
        if (pixelAspect > 1.001)
            sx = pixelAspect;
        else if (pixelAspect < 0.999 && pixelAspect > 0)
            sy = pixelAspect;
        ox = (g - destinationWidth) * -0.5;
        oy = (f - destinationHeight) * -0.5;
    } else if (g > 0 && f > 0 && destinationHeight > 0) {
        // A zero source or destination leaves the identity instead of infinite scales.
        if (double(destinationWidth) / destinationHeight > g / f) {
            sx = sy = destinationHeight / f;
            if (aspectDiffers)
                sy /= pixelAspect;
            ox = (destinationWidth - sx * g) * 0.5;
        } else {
            // Here the width limits the scale and the bars go above and below: 1920x800 into
            // 1280x720 scales by 0.667 to 533.3 lines and leaves a vertical offset of 93.3.
            sx = sy = destinationWidth / g;
            if (aspectDiffers)
                sx *= pixelAspect;
            oy = (destinationHeight - sy * f) * 0.5;
        }
    }
    // Each output is optional, so a caller may ask for the scales or the offsets alone.
    if (scaleX)
        *scaleX = sx;
    if (scaleY)
        *scaleY = sy;
    if (offsetX)
        *offsetX = ox;
    if (offsetY)
        *offsetY = oy;
    return S_OK;
}
