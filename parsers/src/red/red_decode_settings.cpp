/*
 * Keeps one settings structure consistent across its three uses: defaults and bounds, the
 * little-endian record, and the request that goes out for a frame. ApplyRecord recognises which of
 * four record forms a blob holds and fills a copy of the settings, while WriteRecord produces only
 * the newest form. Neither of them checks value ranges; ClampToBounds is the separate step for
 * that. ModeOfResolution turns the stored resolution into a requested mode, EffectiveMode
 * reconciles it with the stream's mode, and FrameRequest takes the mode as an argument. All
 * functions work on caller-owned structures and hold no shared mutable state.
 */
#include "red/red_decode_settings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace harlen::red {

namespace {

constexpr float kCurveDefault[10] = {0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f};

// Assembles the word byte by byte, so it depends neither on the blob's alignment nor on the
// machine's byte order. Bytes 2C 01 00 00 give 300. There is no length check; ApplyRecord compares
// the size with the form's length first.
std::uint32_t recordWord(const std::uint8_t* blob, std::size_t word)
{
    const std::uint8_t* at = blob + 4 * word;
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more would
    // otherwise reach the sign bit of an int.
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

float recordFloat(const std::uint8_t* blob, std::size_t word)
{
    return std::bit_cast<float>(recordWord(blob, word));
}

LONG recordInt(const std::uint8_t* blob, std::size_t word)
{
    return static_cast<LONG>(recordWord(blob, word));
}

void putRecordWord(std::uint8_t* out, std::size_t word, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[4 * word + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

DWORD floatBits(float value)
{
    return std::bit_cast<DWORD>(value);
}

// The ten values from kelvin to DRX, in record order.
float* primaries(tagKQRedSettingValues& v, int index)
{
    // This table fixes the record order independently of how the structure lays out its members.
    // Reading, writing, clamping and the frame request all index through it, so reordering an
    // entry changes the stored format and the request together.
    float* fields[10] = {&v.kelvin,   &v.tint,       &v.exposure, &v.redGain,    &v.greenGain,
                         &v.blueGain, &v.saturation, &v.contrast, &v.brightness, &v.drx};
    return fields[index];
}

float primaryOf(const tagKQRedSettingValues& v, int index)
{
    // The cast only lets the one field table serve const settings too; the value is read and never
    // written through it.
    return *primaries(const_cast<tagKQRedSettingValues&>(v), index);
}

void readPrimaries(const std::uint8_t* blob, std::size_t firstWord, tagKQRedSettingValues& v)
{
    for (int i = 0; i < 10; ++i)
        *primaries(v, i) = recordFloat(blob, firstWord + i);
}

void readCurve(const std::uint8_t* blob, std::size_t firstWord, float* curve)
{
    for (int i = 0; i < 10; ++i)
        curve[i] = recordFloat(blob, firstWord + i);
}

// Every 32-bit field of the setting values in record order, as bits.
void valueWords(const tagKQRedSettingValues& v, std::uint32_t* words)
{
    // Produces exactly 68 words: colour version 1, primaries 10, choices 3, luma curve 10, choices
    // 3, shadow and FLUT 2, colour curves 30, lift/gamma/gain 9. The caller's array must hold them
    // all, and readValueWords must follow the same order.
    std::size_t n = 0;
    words[n++] = static_cast<std::uint32_t>(v.colorVersion);
    for (int i = 0; i < 10; ++i)
        words[n++] = floatBits(primaryOf(v, i));
    words[n++] = static_cast<std::uint32_t>(v.iso);
    words[n++] = static_cast<std::uint32_t>(v.gammaCurve);
    words[n++] = static_cast<std::uint32_t>(v.colorSpace);
    for (float f : v.lumaCurve)
        words[n++] = floatBits(f);
    words[n++] = static_cast<std::uint32_t>(v.debayerDetail);
    words[n++] = static_cast<std::uint32_t>(v.olpfCompensation);
    words[n++] = static_cast<std::uint32_t>(v.denoise);
    words[n++] = floatBits(v.shadow);
    words[n++] = floatBits(v.flut);
    for (const float* curve : {v.redCurve, v.greenCurve, v.blueCurve})
        for (int i = 0; i < 10; ++i)
            words[n++] = floatBits(curve[i]);
    for (const auto& colour : v.liftGammaGain)
        for (float f : colour)
            words[n++] = floatBits(f);
}

void readValueWords(const std::uint8_t* blob, std::size_t firstWord, tagKQRedSettingValues& v)
{
    // The mirror of valueWords. Starting at word 6, ISO lands on word 17 and the last gain on word
    // 73, the final word of a 296-byte record.
    std::size_t n = firstWord;
    v.colorVersion = recordInt(blob, n++);
    readPrimaries(blob, n, v);
    n += 10;
    v.iso = recordInt(blob, n++);
    v.gammaCurve = recordInt(blob, n++);
    v.colorSpace = recordInt(blob, n++);
    readCurve(blob, n, v.lumaCurve);
    n += 10;
    v.debayerDetail = recordInt(blob, n++);
    v.olpfCompensation = recordInt(blob, n++);
    v.denoise = recordInt(blob, n++);
    v.shadow = recordFloat(blob, n++);
    v.flut = recordFloat(blob, n++);
    for (float* curve : {v.redCurve, v.greenCurve, v.blueCurve}) {
        readCurve(blob, n, curve);
        n += 10;
    }
    for (auto& colour : v.liftGammaGain)
        for (float& f : colour)
            f = recordFloat(blob, n++);
}

void clampFloat(float& value, float low, float high, float fallback)
{
    // Not-a-number is tested first because its comparisons are all false, so std::clamp would hand
    // it back unchanged. Infinities do compare, and end up at a bound.
    if (std::isnan(value))
        value = fallback;
    else
        value = std::clamp(value, low, high);
}

void keepChoice(LONG& value, LONG low, LONG high, LONG fallback)
{
    // A choice has no meaningful nearest neighbour, so an outside value goes to the fallback
    // rather than to the closer end.
    if (value < low || value > high)
        value = fallback;
}

// Word positions of the older record forms: timecode source, black level
// (resolution follows), kelvin (ISO, luma curve, detail, OLPF and denoise
// follow), shadow (FLUT follows; 0 when absent), gamma curve (colour space follows).
struct OldLayout {
    std::size_t timecodeSource, blackLevel, primaries, shadow, gamma;
};
// Indexed by version. For version 2, primaries at word 7 put ISO at 17, the luma curve at 18 to
// 27, and detail, OLPF and denoise at 28 to 30; shadow and FLUT take 31 and 32, gamma curve and
// colour space 33 and 34. That makes 35 words, the form's 140 bytes.
constexpr OldLayout kOldLayouts[3] = {{0, 1, 3, 0, 27}, {3, 4, 6, 0, 30}, {3, 4, 7, 31, 33}};

} // namespace

bool IsIsoChoice(LONG iso)
{
    return std::find(std::begin(kIsoChoices), std::end(kIsoChoices), iso) != std::end(kIsoChoices);
}

tagKQRedSettingValues DefaultSettingValues()
{
    // Value initialisation supplies the zeros, so fields not assigned below, such as tint,
    // exposure, contrast and shadow, default to 0.
    tagKQRedSettingValues v{};
    v.colorVersion = 2;
    v.kelvin = 5600.0f;
    v.redGain = v.greenGain = v.blueGain = 1.0f;
    v.saturation = 1.0f;
    v.iso = kDefaultIso;
    v.gammaCurve = 7;
    v.colorSpace = 3;
    for (float* curve : {v.lumaCurve, v.redCurve, v.greenCurve, v.blueCurve})
        std::copy(std::begin(kCurveDefault), std::end(kCurveDefault), curve);
    for (auto& colour : v.liftGammaGain) {
        colour[0] = 0.0f;
        colour[1] = 1.0f;
        colour[2] = 1.0f;
    }
    return v;
}

tagKQRedSettingValues MinimumSettingValues()
{
    // Starting from the defaults means that fields without a numeric bound, such as ISO, gamma
    // curve and the curves, merely repeat their default here and must not be read as a lower
    // limit.
    tagKQRedSettingValues v = DefaultSettingValues();
    v.kelvin = 1700.0f;
    v.tint = -100.0f;
    v.exposure = -7.0f;
    v.redGain = v.greenGain = v.blueGain = 0.0f;
    v.saturation = 0.0f;
    v.contrast = -1.0f;
    v.brightness = -10.0f;
    v.drx = 0.0f;
    v.debayerDetail = 2;
    v.shadow = -2.0f;
    v.flut = -8.0f;
    for (auto& colour : v.liftGammaGain) {
        colour[0] = -1.0f;
        colour[1] = 0.0f;
        colour[2] = 0.0f;
    }
    return v;
}

tagKQRedSettingValues MaximumSettingValues()
{
    // Fields that are not overwritten hold defaults, as in the minimum set. A new bounded field
    // needs a value in both functions, or its range collapses towards the default.
    tagKQRedSettingValues v = DefaultSettingValues();
    v.kelvin = 100000.0f;
    v.tint = 100.0f;
    v.exposure = 7.0f;
    v.redGain = v.greenGain = v.blueGain = 10.0f;
    v.saturation = 4.0f;
    v.contrast = 1.0f;
    v.brightness = 10.0f;
    v.drx = 1.0f;
    v.debayerDetail = 2;
    v.shadow = 2.0f;
    v.flut = 8.0f;
    for (auto& colour : v.liftGammaGain) {
        colour[0] = 1.0f;
        colour[1] = 4.0f;
        colour[2] = 2.0f;
    }
    return v;
}

void SetDefaultsAtOpen(tagKQRedDecodeSettings& settings)
{
    // WriteRecord copies these words out as they stand, so they must be set for ApplyRecord to
    // recognise the written record as version 3.
    settings.signature[0] = KQ_RED_SETTINGS_V3;
    settings.signature[1] = KQ_RED_SIGNATURE_1;
    settings.signature[2] = KQ_RED_SIGNATURE_2;
    ResetSettings(settings);
}

void ResetSettings(tagKQRedDecodeSettings& settings)
{
    settings.timecodeSource = kDefaultTimecodeSource;
    settings.blackLevel = kDefaultBlackLevel;
    // ModeOfResolution maps 0 to full premium.
    settings.resolution = 0;
    settings.values = DefaultSettingValues();
}

void ClampToBounds(tagKQRedSettingValues& v, const tagKQRedSettingValues& fallback)
{
    // Replacement values are taken from the fallback without being checked, so the fallback must
    // itself be within bounds. An exposure of 9 becomes 7, whereas one that is not a number
    // becomes the fallback's exposure.
    const tagKQRedSettingValues low = MinimumSettingValues();
    const tagKQRedSettingValues high = MaximumSettingValues();
    for (int i = 0; i < 10; ++i)
        clampFloat(*primaries(v, i), primaryOf(low, i), primaryOf(high, i), primaryOf(fallback, i));
    clampFloat(v.shadow, low.shadow, high.shadow, fallback.shadow);
    clampFloat(v.flut, low.flut, high.flut, fallback.flut);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            clampFloat(v.liftGammaGain[c][k], low.liftGammaGain[c][k], high.liftGammaGain[c][k],
                       fallback.liftGammaGain[c][k]);
    // The curves have no bounds of their own; a point that is not a number has no place on one.
    const float* fallbackCurves[] = {fallback.lumaCurve, fallback.redCurve, fallback.greenCurve, fallback.blueCurve};
    float* curves[] = {v.lumaCurve, v.redCurve, v.greenCurve, v.blueCurve};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 10; ++i)
            if (std::isnan(curves[c][i]))
                curves[c][i] = fallbackCurves[c][i];
    keepChoice(v.colorVersion, 1, 2, fallback.colorVersion);
    // An ISO of -1 is let through as unresolved; FrameRequest takes the resolved number
    // separately.
    if (v.iso != -1 && !IsIsoChoice(v.iso))
        v.iso = fallback.iso;
    // 6 lies inside the 0 to 8 range but is not accepted, so the range check below would miss it.
    if (v.gammaCurve == 6)
        v.gammaCurve = fallback.gammaCurve;
    keepChoice(v.gammaCurve, 0, 8, fallback.gammaCurve);
    keepChoice(v.colorSpace, 0, 4, fallback.colorSpace);
    keepChoice(v.debayerDetail, 0, 2, fallback.debayerDetail);
    keepChoice(v.olpfCompensation, 0, 3, fallback.olpfCompensation);
    keepChoice(v.denoise, 0, 6, fallback.denoise);
}

void WriteRecord(const tagKQRedDecodeSettings& settings, std::uint8_t* out)
{
    // The output must have room for 296 bytes: three signature words, three general words and the
    // 68 setting values from word 6 on.
    for (int i = 0; i < 3; ++i)
        putRecordWord(out, i, settings.signature[i]);
    putRecordWord(out, 3, static_cast<std::uint32_t>(settings.timecodeSource));
    putRecordWord(out, 4, floatBits(settings.blackLevel));
    putRecordWord(out, 5, static_cast<std::uint32_t>(settings.resolution));
    std::uint32_t words[68];
    valueWords(settings.values, words);
    for (int i = 0; i < 68; ++i)
        putRecordWord(out, 6 + i, words[i]);
}

HRESULT ApplyRecord(const std::uint8_t* blob, std::size_t size, LONG clipMinimumColorVersion,
                    tagKQRedDecodeSettings& settings, RecordForm& form)
{
    // The form is reset before any check, so after a failure it reads as version 0 with length 0;
    // callers need the result code to tell that from a real version-0 record.
    form = RecordForm{};
    if (!blob)
        return E_POINTER;
    int version = 0;
    // Version 0 has no signature, so it is what remains when nothing matches, including an unknown
    // first word. The size test comes first because three words are read.
    if (size >= 12 && recordWord(blob, 1) == KQ_RED_SIGNATURE_1 && recordWord(blob, 2) == KQ_RED_SIGNATURE_2) {
        switch (recordWord(blob, 0)) {
        case KQ_RED_SETTINGS_V1: version = 1; break;
        case KQ_RED_SETTINGS_V2: version = 2; break;
        case KQ_RED_SETTINGS_V3: version = 3; break;
        default: break;
        }
    }
    static constexpr std::size_t kLengths[] = {kVersion0Bytes, kVersion1Bytes, kVersion2Bytes, kRecordBytes};
    const std::size_t length = kLengths[version];
    // The order matters: size - length is unsigned and would wrap if the blob were shorter. For
    // version 3, 297 bytes are refused and 298 accepted.
    if (size < length || size - length < 2)
        return E_INVALIDARG;

    // Work happens on a copy of the current settings, so whatever an older form lacks keeps its
    // present value: the signature, the three colour curves and lift/gamma/gain, plus shadow and
    // FLUT before version 2.
    tagKQRedDecodeSettings s = settings;
    tagKQRedSettingValues& v = s.values;
    if (version == 3) {
        for (int i = 0; i < 3; ++i)
            s.signature[i] = recordWord(blob, i);
        s.timecodeSource = recordInt(blob, 3);
        s.blackLevel = recordFloat(blob, 4);
        s.resolution = recordInt(blob, 5);
        readValueWords(blob, 6, v);
    } else {
        const OldLayout& at = kOldLayouts[version];
        // Version 0 has a flag byte where the others have the timecode source.
        s.timecodeSource = version == 0 ? (blob[0] ? 1 : 0) : recordInt(blob, at.timecodeSource);
        s.blackLevel = recordFloat(blob, at.blackLevel);
        s.resolution = recordInt(blob, at.blackLevel + 1);
        readPrimaries(blob, at.primaries, v);
        v.iso = recordInt(blob, at.primaries + 10);
        readCurve(blob, at.primaries + 11, v.lumaCurve);
        v.debayerDetail = recordInt(blob, at.primaries + 21);
        v.olpfCompensation = recordInt(blob, at.primaries + 22);
        v.denoise = recordInt(blob, at.primaries + 23);
        // 0 can mark absence because word 0 never holds shadow in these forms.
        if (at.shadow > 0) {
            v.shadow = recordFloat(blob, at.shadow);
            v.flut = recordFloat(blob, at.shadow + 1);
        }
        v.gammaCurve = recordInt(blob, at.gamma);
        v.colorSpace = recordInt(blob, at.gamma + 1);
        // Version 1 does not store a colour version and takes the clip's minimum; version 2 stores
        // it just before its primaries. Version 0 leaves the current one in place.
        if (version == 1)
            v.colorVersion = clipMinimumColorVersion;
        else if (version == 2)
            v.colorVersion = recordInt(blob, 6);
        // The unsigned cast makes negative numbers large, so one comparison catches both ends. A
        // stored 7 or -1 becomes curve 0 with the flag raised, while 0 to 4 stay as stored.
        if (version == 0 && static_cast<DWORD>(v.gammaCurve) > 4) {
            v.gammaCurve = 0;
            form.gammaFromLut = true;
        }
    }
    settings = s;
    form.version = version;
    form.length = length;
    return S_OK;
}

DWORD ModeOfResolution(LONG resolution)
{
    switch (resolution) {
    case 1: return kModeHalfPremium;
    case 2: return kModeHalfGood;
    case 3: return kModeQuarterGood;
    case 4: return kModeEighthGood;
    default: return kModeFullPremium;
    }
}

DWORD EffectiveMode(DWORD current, DWORD requested, int* shift)
{
    // A full premium or unlisted stream mode runs the request as it is. Otherwise the stream
    // limits it: a half stream turns full premium into half premium, and a quarter stream accepts
    // only eighth. With a quarter stream and half premium requested, the result is quarter and
    // shift 2, so a width of 5120 becomes 1280.
    DWORD mode = requested;
    switch (current) {
    case kModeHalfPremium:
    case kModeHalfGood: mode = requested == kModeFullPremium ? kModeHalfPremium : requested; break;
    case kModeQuarterGood: mode = requested == kModeEighthGood ? kModeEighthGood : kModeQuarterGood; break;
    case kModeEighthGood: mode = kModeEighthGood; break;
    case kModeSixteenthGood: mode = requested == kModeEighthGood ? kModeEighthGood : kModeSixteenthGood; break;
    default: break;
    }
    // The shift follows the mode chosen above, not the requested one, and a null pointer skips it.
    if (shift) {
        switch (mode) {
        case kModeHalfPremium:
        case kModeHalfGood: *shift = 1; break;
        case kModeQuarterGood: *shift = 2; break;
        case kModeEighthGood: *shift = 3; break;
        case kModeSixteenthGood: *shift = 4; break;
        default: *shift = 0; break;
        }
    }
    return mode;
}

tagKQRedInstruct FrameRequest(const tagKQRedDecodeSettings& settings, const std::wstring& path, LONG frame, DWORD mode,
                              DWORD layout, bool decodeAhead, LONG iso)
{
    const tagKQRedSettingValues& v = settings.values;
    tagKQRedInstruct request{};
    request.processingWord = static_cast<DWORD>(v.colorVersion);
    // At most 259 characters are copied, leaving index 259 for the terminator; a longer path is
    // cut.
    const std::size_t n = std::min<std::size_t>(path.size(), 259);
    std::wmemcpy(request.path, path.data(), n);
    request.path[n] = 0;
    request.frame = frame;
    request.mode = mode;
    // The order follows the record's, except that the colour version travels in processingWord and
    // lift/gamma/gain in records. That leaves 28 words here, ending with FLUT.
    std::size_t w = 0;
    for (int i = 0; i < 10; ++i)
        request.settings[w++] = floatBits(primaryOf(v, i));
    // Uses the argument instead of v.iso, which may still be -1.
    request.settings[w++] = static_cast<DWORD>(iso);
    request.settings[w++] = static_cast<DWORD>(v.gammaCurve);
    request.settings[w++] = static_cast<DWORD>(v.colorSpace);
    for (float f : v.lumaCurve)
        request.settings[w++] = floatBits(f);
    request.settings[w++] = static_cast<DWORD>(v.debayerDetail);
    request.settings[w++] = static_cast<DWORD>(v.olpfCompensation);
    request.settings[w++] = static_cast<DWORD>(v.denoise);
    request.settings[w++] = floatBits(v.shadow);
    request.settings[w++] = floatBits(v.flut);
    request.outputLayout = layout;
    request.readAhead = decodeAhead ? 1 : 0;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            request.records[c][k] = floatBits(v.liftGammaGain[c][k]);
    return request;
}

void ToOptions(const tagKQRedDecodeSettings& s, tagKQRedDecodeOptions& o)
{
    o.timecodeSource = s.timecodeSource;
    o.blackLevel = s.blackLevel;
    o.resolution = s.resolution;
    // Copied as stored, so an unresolved -1 is passed on.
    o.iso = s.values.iso;
    o.debayerDetail = s.values.debayerDetail;
    o.olpfCompensation = s.values.olpfCompensation;
    o.denoise = s.values.denoise;
    o.gammaCurve = s.values.gammaCurve;
    o.colorSpace = s.values.colorSpace;
    o.colorVersion = s.values.colorVersion;
}

} // namespace harlen::red
