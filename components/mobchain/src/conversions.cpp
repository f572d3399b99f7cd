// The value conversions of the mob-chain components.
#include <traskel/conversions.h>

#include <kestral/audio_layouts.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/tolerant_number.h>
#include <kestral/video_compression_id.h>

#include <cmath>
#include <cstdlib>
#include <cwchar>

namespace TRASKEL {

namespace {

// Translates values between the model's codes and the rates, formats and identifiers the
// components use, in free functions that share nothing but constant tables. Rates become fractions
// through RateToRational and come back through RationalToRate, which RationalToTimeFormat builds
// on. Pixel formats, channel formats and packed channel masks each have one function per
// direction. Track names are read in steps: the layout code is located in the name, looked up for
// its channel count and mask, and then the digits are turned into channel masks.
constexpr double kRate2997 = 30000.0 / 1001.0;  // 29.97002997002997
constexpr double kRate23976 = 24000.0 / 1001.0; // 23.976023976023978

} // namespace

// Tries the denominators from 1 up to limit - 1, each with the nearest whole numerator, and keeps
// a pair only when its error is smaller than the best so far. For 12.5 it first keeps 13/1 with an
// error of 0.5, then finds 25/2 exactly and stops.
HRESULT ApproximateRational(double x, LONG* numerator, LONG* denominator, LONG limit)
{
    if (!numerator || !denominator)
        return E_INVALIDARG;
    *numerator = static_cast<LONG>(std::floor(limit * x));
    *denominator = limit;
    // The fraction over limit set above survives only when no candidate beats this starting error,
    // for instance with a limit of 1, where the loop does not run.
    double best = 10.0;
    for (LONG i = 1; i < limit; ++i) {
        const double c = std::floor(x * i + 0.5);
        const double error = std::fabs(c / i - x);
        if (error < best) {
            *numerator = static_cast<LONG>(c);
            *denominator = i;
            // Close enough means within one part in 100000 of x. For a zero or negative x this
            // cannot be true, so the loop runs to its end.
            if (error < x * 0.00001)
                break;
            best = error;
        }
    }
    return S_OK;
}

// The first test that fits decides, so their order matters: the two named rates, whole rates
// slowed by 1000/1001, whole numbers, other multiples of 1/1001, and last a searched fraction.
HJ::Rational RateToRational(double rate)
{
    if (rate == kRate2997 || rate == 29.97)
        return {30000, 1001};
    if (rate == kRate23976 || rate == 23.976)
        return {24000, 1001};
    // Every rate of the NTSC family is a whole number slowed by 1000/1001;
    // an approximated fraction would drift against its timecode.
    const double scaled = rate * 1.001;
    // 59.94 scales to 59.99994, within 0.001 of 60, and becomes 60000/1001. 25 scales to 25.025,
    // misses, and falls to the whole-number test below. The lower bound of 1 keeps a rate of 0 out
    // of this branch.
    const double whole = std::floor(scaled + 0.5);
    if (whole >= 1 && std::fabs(scaled - whole) <= 0.001)
        return {static_cast<LONG>(whole * 1000), 1001};
    // The bound keeps the cast to LONG within range.
    if (rate == std::floor(rate) && std::fabs(rate) < 2147483647.0)
        return {static_cast<LONG>(rate), 1};
    // Measured from the floor, the remainder is not negative, so one comparison with the tolerance
    // is enough.
    const double n = std::floor(rate * 1001);
    if (rate * 1001 - n <= kestral::detail::TolerantNumber<CKQDouble, double>::Epsilon)
        return {static_cast<LONG>(n), 1001};
    HJ::Rational r;
    // The result can be dropped: the search fails only on null pointers, and both are given here.
    ApproximateRational(rate, &r.numerator, &r.denominator, 1000);
    return r;
}

// The comparisons are exact, so a rate that is merely near, such as 29.9701, passes through
// unchanged.
double SnapRate(double rate)
{
    if (rate == kRate2997 || rate == 29.97)
        return kRate2997;
    if (rate == kRate23976 || rate == 23.976)
        return kRate23976;
    return rate;
}

// 2997/100 divides to the double 29.97 and is snapped to the same value that 30000/1001 gives, so
// both spellings of the rate compare equal afterwards.
double RationalToRate(LONG numerator, LONG denominator)
{
    return SnapRate(static_cast<double>(numerator) / static_cast<double>(denominator));
}

HRESULT RationalToTimeFormat(LONG numerator, LONG denominator, CKQTime* out)
{
    if (!out)
        return E_POINTER;
    const double rate = RationalToRate(numerator, denominator);
    // Only KQ_E_NODROPFRAMEFORMAT ends the conversion. After other results the format in hand is
    // used, which starts as 31.
    tagKQTIMEFORMAT format = static_cast<tagKQTIMEFORMAT>(31);
    if (KQGetTimeFormatFromSampleRate(&format, rate, 0, 0) == KQ_E_NODROPFRAMEFORMAT)
        return E_FAIL;
    // For formats 11, 12 and 31 the rate itself is the number of ticks per second; other formats
    // are asked through a temporary CKQTime.
    const double ticks =
        (format == 11 || format == 12 || format == 31) ? rate : CKQTime(format, 0.0).GetTicksPerSecond();
    // Assignment keeps the target's format, so the format is set explicitly.
    out->SetFormat(format, ticks);
    return S_OK;
}

LONG TriStateToModel(LONG value)
{
    return value == 0 ? 1 : value == 1 ? 2 : 3;
}

// This is not TriStateToModel read backwards: that one sends 0 to 1 and 1 to 2, while here 1 stays
// 1 and 2 becomes 0. A value outside 1 to 3 gives 3.
LONG TriStateFromModel(LONG value)
{
    switch (value) {
    case 1: return 1;
    case 2: return 0;
    case 3: return 2;
    default: return 3;
    }
}

namespace {

// The first column is matched by AudioChannelFormatToModel, the second by
// AudioChannelFormatFromModel: 3 gives 17, and 17 gives 3 again. No code repeats within a column
// and 0 stands in neither, so the lookups reverse each other and a result of 0 means not found. A
// new pair has to keep both properties.
constexpr LONG kChannelFormatPairs[][2] = {{1, 2},  {2, 4},  {3, 17}, {4, 18}, {5, 16},
                                           {6, 19}, {7, 20}, {8, 21}, {9, 22}, {10, 1}};

} // namespace

LONG AudioChannelFormatToModel(LONG code)
{
    for (const auto& pair : kChannelFormatPairs)
        if (pair[0] == code)
            return pair[1];
    return 0;
}

LONG AudioChannelFormatFromModel(LONG code)
{
    for (const auto& pair : kChannelFormatPairs)
        if (pair[1] == code)
            return pair[0];
    return 0;
}

HRESULT VideoFormatToPixelFormat(const HJ::MobChainPixelFormat& f, ULONG vcid, GUID* out)
{
    if (!out)
        return E_POINTER;
    // One field serves two purposes: for kind 1 it is the maximum value that selects the case
    // below, while the branch for kind 2 does not look at it. On E_NOTIMPL *out is left untouched.
    const LONG matrix = f.layoutCode, depth = f.componentWidth, range = f.horizontalOrMaximum;
    const LONG vertical = f.verticalSubsampling, black = f.alpha, white = f.further1, colourRange = f.further2;
    if (f.pixelKind == 2) {
        if (matrix != 1024 && matrix != 2048)
            return E_NOTIMPL;
        const bool hd = matrix == 2048;
        // These are the levels PixelFormatToVideoFormat writes for the 16 and 32 bit formats. They
        // are required only at those depths; 8 and 10 bits are accepted with whatever levels they
        // carry.
        const bool unit = black == 0 && white == 1 && colourRange == 1;
        if (depth == 8)
            *out = hd ? MFIF_CbYCrY709_16 : MFIF_CbYCrY_16;
        else if (depth == 10)
            *out = KSIsVcIDAVCIntra(vcid) ? MFIF_CbYCrY709_S2_14 : hd ? MFIF_CbYCrY709_10_6 : MFIF_CbYCrY_10_6;
        else if (depth == 16 && unit)
            *out = hd ? MFIF_CbYCrY709_S2_14 : MFIF_CbYCrY_S2_14;
        else if (depth == 32 && unit)
            *out = hd ? MFIF_CbYCrY709_FLOAT : MFIF_CbYCrY_FLOAT;
        else
            return E_NOTIMPL;
        return S_OK;
    }
    if (f.pixelKind != 1 || vertical != 0 || white != 0)
        return E_NOTIMPL;
    const bool mono = matrix == 2 && black == 0 && colourRange == 0;
    switch (range) {
    case 255:
        if (matrix == 1 && colourRange == 2)
            *out = MFIF_RGBA_RAW_32;
        else if (mono)
            *out = MFIF_MONO_RAW_8_TD;
        else
            return E_NOTIMPL;
        return S_OK;
    case 1023:
        if (mono)
            *out = MFIF_MONO_RAW_16_TD;
        else if (matrix == 1)
            *out = MFIF_RGB_10LE;
        else
            return E_NOTIMPL;
        return S_OK;
    case 65535:
        if (!mono)
            return E_NOTIMPL;
        *out = MFIF_MONO_RAW_16_TD;
        return S_OK;
    case 1:
        if (depth != 16 && depth != 32)
            return E_NOTIMPL;
        // With a maximum of 1 the depth separates the two encodings: 16 selects the S2_14 format
        // and 32 the FLOAT one.
        if (matrix == 1)
            *out = depth == 16 ? MFIF_RGBA_S2_14 : MFIF_RGBA_FLOAT;
        else if (matrix == 2 && black == 0)
            *out = depth == 16 ? MFIF_MONO_S2_14 : MFIF_MONO_FLOAT;
        else
            return E_NOTIMPL;
        return S_OK;
    default: return E_NOTIMPL;
    }
}

HRESULT PixelFormatToVideoFormat(const GUID& id, HJ::MobChainPixelFormat* out)
{
    if (!out)
        return E_POINTER;
    // For 8 bits the callers pass 16, 235 and 225, the last being the count of colour-difference
    // levels from 16 to 240; for 10 bits 897 counts those from 64 to 960.
    auto colourDifference = [out](LONG matrix, LONG depth, LONG black, LONG white, LONG colourRange) {
        *out = {matrix, depth, 2, 2, 1, black, white, colourRange};
    };
    auto rgb = [out](LONG matrix, LONG depth, LONG range, LONG black, LONG colourRange) {
        *out = {matrix, depth, 1, range, 0, black, 0, colourRange};
    };
    if (id == MFIF_CbYCrY_16 || id == MFIF_CbYCrY709_16)
        colourDifference(id == MFIF_CbYCrY_16 ? 1024 : 2048, 8, 16, 235, 225);
    else if (id == MFIF_CbYCrY_10_6 || id == MFIF_CbYCrY709_10_6)
        colourDifference(id == MFIF_CbYCrY_10_6 ? 1024 : 2048, 10, 64, 940, 897);
    // Packed 10-bit essence describes the same 10-bit 4:2:2 picture as 10.6.
    else if (id == MFIF_CbYCrY_V210 || id == MFIF_CbYCrY709_V210)
        colourDifference(id == MFIF_CbYCrY_V210 ? 1024 : 2048, 10, 64, 940, 897);
    else if (id == MFIF_CbYCrY_S2_14 || id == MFIF_CbYCrY709_S2_14)
        colourDifference(id == MFIF_CbYCrY_S2_14 ? 1024 : 2048, 16, 0, 1, 1);
    else if (id == MFIF_CbYCrY_FLOAT || id == MFIF_CbYCrY709_FLOAT)
        colourDifference(id == MFIF_CbYCrY_FLOAT ? 1024 : 2048, 32, 0, 1, 1);
    else if (id == MFIF_RGBA_RAW_32)
        rgb(1, 8, 255, 255, 2);
    else if (id == MFIF_RGB_10LE)
        rgb(1, 10, 1023, 0, 0);
    else if (id == MFIF_RGBA_S2_14 || id == MFIF_RGBA_FLOAT)
        rgb(1, id == MFIF_RGBA_S2_14 ? 16 : 32, 1, 1, 0);
    else if (id == MFIF_MONO_RAW_8_TD)
        rgb(2, 8, 255, 0, 0);
    else if (id == MFIF_MONO_RAW_16_TD || id == MFIF_MONO_10LE)
        rgb(2, 10, 1023, 0, 0);
    else if (id == MFIF_MONO_S2_14 || id == MFIF_MONO_FLOAT)
        rgb(2, id == MFIF_MONO_S2_14 ? 16 : 32, 1, 0, 0);
    // An identifier that matched no branch also arrives here, with *out as the caller left it.
    return S_OK;
}

HRESULT SignalStandardFromRaster(const HJ::MobChainPixelFormat& f, LONG w, LONG h, LONG w2, LONG h2, LONG* out)
{
    if (!out)
        return E_POINTER;
    if (f.layoutCode == 2048) {
        *out = 64;
        return S_OK;
    }
    struct Raster {
        LONG w, h, code;
    };
    // Matched by exact width and height, before the film list and before the refusal of layout
    // 1024 below. 720 by 576 gives 4, for example.
    static constexpr Raster kVideo[] = {{720, 480, 2}, {720, 486, 2}, {720, 512, 4}, {720, 576, 4},   {352, 486, 2},
                                        {352, 576, 4}, {288, 243, 2}, {288, 486, 2}, {288, 288, 4},   {288, 576, 4},
                                        {352, 240, 2}, {352, 480, 2}, {352, 288, 4}, {1280, 720, 64}, {1920, 1080, 64}};
    for (const Raster& r : kVideo)
        if (r.w == w && r.h == h) {
            *out = r.code;
            return S_OK;
        }
    static constexpr Raster kFilm[] = {{2048, 1536}, {4096, 3072}, {2048, 1556}, {4096, 3112}, {1828, 1332},
                                       {3656, 2664}, {2048, 1152}, {4096, 2304}, {2048, 1108}, {4096, 2216},
                                       {1828, 1556}, {3656, 3112}, {1920, 1440}, {3840, 2880}};
    // For a film raster the second pair of sizes decides: 2048 by 1556 gives 64 when w2 and h2 are
    // 1920 and 1080, otherwise 8. The code member of these rows is not used.
    for (const Raster& r : kFilm)
        if (r.w == w && r.h == h) {
            *out = ((w2 == 1280 && h2 == 720) || (w2 == 1920 && h2 == 1080)) ? 64 : 8;
            return S_OK;
        }
    // Reached only when neither list holds the raster: layout 1024 is then refused, and other
    // layouts get 1.
    if (f.layoutCode == 1024)
        return E_UNEXPECTED;
    *out = 1;
    return S_OK;
}

HRESULT InterlaceFromSignalStandard(LONG standard, LONG modelValue, LONG* out)
{
    if (!out)
        return E_POINTER;
    // Standards 2 and 4 fix the answer whatever the model says, 64 lets only a model value of 3
    // through, and the rest pass the model value on.
    switch (standard) {
    case 2: *out = 2; break;
    case 4: *out = 1; break;
    case 64: *out = modelValue == 3 ? 3 : 1; break;
    default: *out = modelValue;
    }
    return S_OK;
}

HRESULT InterlaceFromSignalStandardTriState(LONG standard, LONG modelValue, LONG* out)
{
    HRESULT hr = InterlaceFromSignalStandard(standard, modelValue, out);
    // A null out has already failed above, so *out is read only after it was written.
    if (SUCCEEDED(hr))
        *out = TriStateFromModel(*out);
    return hr;
}

// Packs up to eight masks into one number, four bits each, the first in the lowest bits. A nibble
// is the bit's index plus one, so that 0 can mean no channel: masks 1 and 2 pack to 0x21.
ULONG PackChannelMasks(const tagStreamRouteDesc& record)
{
    ULONG key = 0;
    const LONG fields = record.fieldCount < 0 ? 0 : record.fieldCount > 8 ? 8 : record.fieldCount;
    for (LONG i = 0; i < fields; ++i) {
        const ULONG field = static_cast<ULONG>(record.channels[i]);
        // The shift leaves exactly 1 only at the highest set bit, so a mask with several bits is
        // recorded by that one. A mask of 0, or one reaching beyond eight bits, leaves its nibble
        // 0.
        for (ULONG j = 0; j < 8; ++j)
            if ((field >> j) == 1) {
                key |= (j + 1) << (4 * i);
                break;
            }
    }
    return key;
}

tagStreamRouteDesc UnpackChannelMasks(ULONG key)
{
    tagStreamRouteDesc record;
    record.fieldCount = 8;
    for (int i = 0; i < 8; ++i) {
        // 0x21 gives back mask 1 in the first entry and 2 in the second, with a count of 2. Empty
        // nibbles are skipped but keep their place.
        const ULONG nibble = (key >> (4 * i)) & 0xF;
        if (nibble) {
            record.channels[i] = static_cast<LONG>(1u << (nibble - 1));
            ++record.count;
        }
    }
    return record;
}

namespace {

bool isDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// Whether the layout code stands at characters 6 and 7 (1-based), that is
// the 8th or the 9th character is a digit.
bool codeBeforeDigits(const wchar_t* name)
{
    // Needs a name of at least seven characters, which startsWithAudio ensures. Testing name[7]
    // before name[8] avoids reading past the terminator.
    return isDigit(name[7]) || (name[7] && isDigit(name[8]));
}

bool startsWithAudio(const wchar_t* name)
{
    return name && std::wcsncmp(name, L"Audio", 5) == 0 && name[5] && name[6];
}

} // namespace

LONG AudioLayoutFromName(wchar_t first, wchar_t second)
{
    const kestral::AudioLayoutRow* row = kestral::FindAudioLayout(first, second);
    return row ? row->number : 0;
}

LONG AudioLayoutFromTrackName(const wchar_t* name)
{
    if (!startsWithAudio(name))
        return 0;
    if (codeBeforeDigits(name))
        return AudioLayoutFromName(name[5], name[6]);
    if (!name[7])
        return 0;
    return AudioLayoutFromName(name[7], name[8]);
}

void AudioLayoutChannels(LONG layout, LONG* count, LONG* mask)
{
    LONG c = 0, m = 0;
    // An unknown layout leaves both results 0. Either pointer may be null.
    for (const kestral::AudioLayoutRow& l : kestral::kAudioLayouts)
        if (l.number == layout) {
            c = l.channels;
            m = l.mask;
        }
    if (count)
        *count = c;
    if (mask)
        *mask = m;
}

tagStreamRouteDesc ChannelRecordFromTrackName(const wchar_t* name)
{
    tagStreamRouteDesc record;
    const LONG layout = AudioLayoutFromTrackName(name);
    AudioLayoutChannels(layout, &record.count, &record.mask);
    if (!layout)
        return record;
    // Digits follow the code ("AudioST12", from the 8th character) or precede
    // it ("Audio12ST", from the 6th).
    const wchar_t* digits = name + (codeBeforeDigits(name) ? 7 : 5);
    // The channel count bounds the loop, so in "Audio12ST" with a two-channel layout the letters
    // are not reached. There digit 1 puts mask 1 in channels[1] and digit 2 puts mask 2 in
    // channels[2]. An 8 or 9 stores nothing but still uses up its position.
    for (LONG i = 0; i < record.count && digits[i]; ++i)
        if (digits[i] >= L'0' && digits[i] <= L'7')
            record.channels[digits[i] - L'0'] = static_cast<LONG>(1u << i);
    return record;
}

} // namespace TRASKEL
