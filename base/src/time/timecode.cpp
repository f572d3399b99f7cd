// Timecode fields, SMPTE text and LTC words of CKQTime.
#include "kestral/time_value.h"

#include "time/text_out.h"
#include "time/time_format.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <limits>

using namespace kestral::timefmt;

namespace {

// The sign of a timecode travels in the top bit of the hours. A plain negative number could not
// express it when the hours are 0, as in -00:00:01:00.
constexpr unsigned kNegativeBit = 0x80000000u;

// A frames run longer than this could overflow the 32-bit frames field; nine
// digits is the most for which every value fits.
constexpr std::size_t kMaxFrameDigits = 9;

// ParseSMPTE looks at no more than this many characters after a leading "-".
constexpr std::size_t kMaxSmpteChars = 31;

int FieldOf(double value)
{
    return static_cast<int>(std::trunc(value));
}

// Accepts only the ten ASCII digits, so that subtracting L'0' from an accepted character gives its
// value.
bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

const char* Placeholder(tagKQTIMEFORMAT format)
{
    switch (format) {
    case KQTF_COMMON_TICKS: return "-- ticks";
    case KQTF_SECONDS: return "-- sec";
    case KQTF_MILLISECONDS: return "-- msec";
    case KQTF_SMPTE_2397_BPS_DF:
    case KQTF_SMPTE_NTSC_DF:
    case KQTF_HD_2997_P_DF:
    case KQTF_HD_5994_P_DF:
    case KQTF_HD_5994_I_DF:
    case KQTF_HD_2397_P_DF:
    case KQTF_HD_2397_I_DF: return "--:--:--;--";
    case KQTF_AUDIO_SAMPLES: return "--:--:--.--";
    case KQTF_VIDEO_FRAMES: return "--";
    default: return "--:--:--:--";
    }
}

} // namespace

// The negative result is a nonzero pattern, not 1, so test it for truth rather than comparing it
// with 1.
int IsNegativeTC(int hours)
{
    return (static_cast<unsigned>(hours) & kNegativeBit) ? static_cast<int>(0x80000001u) : 0;
}

HRESULT CKQTime::GetTimecode(int& hours, int& minutes, int& secs, int& frames) const
{
    // Relies on the timecode formats being contiguous in the enumeration. All failing returns come
    // before the first write to an output, so on failure the caller's variables keep their values.
    if (format < KQTF_SMPTE_1920_BPS || format > KQTF_HD_2397_I_DF)
        return E_UNEXPECTED;
    const FormatInfo& info = Info(format);
    // A negative timecodeBase marks formats that have no fixed count of frames per second; these
    // use the value's own rate.
    const double base = info.timecodeBase < 0 ? ticksPerSecond : info.timecodeBase;
    const double units = RoundHalfAway(ToUnits(seconds));
    // An undefined value, or an explicit rate that cannot count frames, has no
    // timecode; the fields would come from undefined arithmetic.
    if (!std::isfinite(units) || !std::isfinite(base) || !(base > 0))
        return E_UNEXPECTED;

    // Tested after rounding, so a tiny negative time that rounds to 0 frames gets no sign. The
    // fields are then computed from the magnitude.
    const bool negative = units < 0;
    double count = std::fabs(units);
    if (const DropGroup* drop = info.drop) {
        // Turn the frame count into a label count: add the labels skipped so far.
        const double tens = std::trunc(count / drop->tenMinutes);
        const double rest = count - tens * drop->tenMinutes;
        double skipped = drop->perTenMinutes * tens;
        // Take a group with 2 labels per minute, a first minute of 1800 frames and others of 1798.
        // Frame 1799 is still in the first minute and skips nothing. Frame 1800 gives 2 * (0 + 1)
        // = 2, so it gets label 1802, which reads 00:01:00;02 at base 30.
        if (rest >= drop->firstMinute)
            skipped += drop->perMinute * (std::floor((rest - drop->firstMinute) / drop->otherMinute) + 1);
        count += skipped;
    }
    const double eps = Epsilon;
    // The epsilon lifts quotients that fall just short of a whole number through floating error,
    // which would otherwise truncate to the field below. It is far smaller than a frame: at base
    // 30 one frame is about 9.3e-6 hours. Hours wrap at 100.
    int h = FieldOf(std::fmod(count / (base * 3600.0) + eps, 100.0));
    minutes = FieldOf(std::fmod(count / (base * 60.0) + eps, 60.0));
    secs = FieldOf(std::fmod(count / base + eps, 60.0));
    frames = FieldOf(std::fmod(count + eps, base));
    // Only the hours carry the sign; the other fields stay non-negative. Callers must mask the bit
    // off before they print or encode the hours.
    if (negative)
        h = static_cast<int>(static_cast<unsigned>(h) | kNegativeBit);
    hours = h;
    return S_OK;
}

HRESULT CKQTime::ToTC(int* hours, int* minutes, int* secs, int* frames, double* rate, bool* dropFrame,
                      bool* progressive) const
{
    if (!hours || !minutes || !secs || !frames || !rate || !dropFrame)
        return E_POINTER;
    // The progressive output is optional, unlike the others. It, the drop-frame flag and the rate
    // are filled in even if GetTimecode then fails.
    if (progressive)
        *progressive = GetFieldsPerFrame() == 1;
    *dropFrame = IsDropFrameFormat(format);
    *rate = ticksPerSecond;
    return GetTimecode(*hours, *minutes, *secs, *frames);
}

HRESULT CKQTime::FromTC(int hours, int minutes, int secs, int frames, double rate, bool dropFrame, bool progressive)
{
    return ParseTimecode(hours, minutes, secs, frames, rate, dropFrame ? 1 : 0, progressive ? 1 : 0);
}

HRESULT CKQTime::ParseTimecode(int hours, int minutes, int secs, int frames, double rate, int dropFrame,
                               int progressive)
{
    tagKQTIMEFORMAT picked = KQTF_SECONDS;
    const HRESULT hr = KQGetTimeFormatFromSampleRate(&picked, rate, dropFrame, progressive);
    // Nothing has been stored yet at this point, so a rate without a matching format leaves the
    // object as it was.
    if (FAILED(hr))
        return hr;
    return ParseTimecode(hours, minutes, secs, frames, picked, rate);
}

HRESULT CKQTime::ParseTimecode(int hours, int minutes, int secs, int frames, tagKQTIMEFORMAT newFormat,
                               double rate)
{
    // Must come first, because the base below and the final toSeconds read the new format and
    // rate. If the range check then fails, the new format stays while the seconds keep their old
    // value.
    SetFormat(newFormat, rate);
    if (newFormat < KQTF_SMPTE_FILM_24 || newFormat > KQTF_HD_2397_I_DF)
        return E_INVALIDARG;
    const FormatInfo& info = Info(newFormat);
    const double base = info.timecodeBase < 0 ? ticksPerSecond : info.timecodeBase;

    const bool negative = (static_cast<unsigned>(hours) & kNegativeBit) != 0;
    // Once the sign bit is removed, the hours can be as large as 2^31 - 1, so the minutes are
    // summed in 64 bits.
    const long long h = static_cast<long long>(static_cast<unsigned>(hours) & ~kNegativeBit);
    const long long totalMinutes = minutes + 60 * h;
    // Fields are not limited to their usual ranges; any excess simply carries over. At base 25, 90
    // seconds with the other fields at 0 gives 2250 frames, the same as 1 minute 30.
    double count = base * (static_cast<double>(secs) + 60.0 * static_cast<double>(totalMinutes)) + frames;
    if (const DropGroup* drop = info.drop) {
        // Labels skipped by drop frame are not frames; the skipped labels at
        // the start of a minute read as that minute's first real frame.
        const int k = drop->perMinute;
        // Labels are skipped in every minute except each tenth. With k = 2, ten minutes skip 20 -
        // 2 = 18 labels, so at base 30 the label 00:10:00;00 is frame 18000 - 18 = 17982.
        count -= static_cast<double>(k * totalMinutes) - static_cast<double>(k * (totalMinutes / 10));
        // With k = 2 at base 30, the skipped label 00:01:00;00 first gives 1800 - 2 = 1798, and
        // adding 2 makes it 1800, the same frame as 00:01:00;02.
        if (secs == 0 && frames < k && totalMinutes % 10 != 0)
            count += k - frames;
    }
    // The sign goes on last, so that the drop-frame correction works on magnitudes, as in
    // GetTimecode.
    seconds = toSeconds(negative ? -count : count);
    return S_OK;
}

HRESULT CKQTime::ParseSMPTE(const wchar_t* text, tagKQTIMEFORMAT newFormat, double rate)
{
    if (!text)
        return E_INVALIDARG;

    bool anyDigit = false;
    for (const wchar_t* c = text; *c; ++c)
        anyDigit = anyDigit || IsDigit(*c);
    const bool loneMinus = text[0] == L'-' && text[1] == L'\0';
    // Text without digits, such as the placeholders GetString writes, reads back as an undefined
    // time and counts as success. A lone "-" is let through and parses as zero.
    if (!anyDigit && !loneMinus) {
        SetFormat(newFormat, rate);
        seconds = std::numeric_limits<double>::quiet_NaN();
        return S_OK;
    }

    bool negative = false;
    const wchar_t* p = text;
    if (*p == L'-') {
        negative = true;
        ++p;
    }
    std::size_t pos = wcsnlen(p, kMaxSmpteChars);

    // Frames: the whole run of digits at the end.
    std::size_t runStart = pos;
    // Parsing runs from right to left, so leading fields may be missing. The run is not held to
    // two digits, because sample numbers are longer; a text of digits alone is therefore a plain
    // frame count, and "100" means 100 frames.
    while (runStart > 0 && IsDigit(p[runStart - 1]))
        --runStart;
    if (pos - runStart > kMaxFrameDigits)
        return E_INVALIDARG;
    int frames = 0;
    for (std::size_t i = runStart; i < pos; ++i)
        frames = frames * 10 + (p[i] - L'0');
    pos = runStart;

    // Seconds, minutes, hours: one character before the previous field is
    // either this field's last digit or a separator; then up to two digits.
    int fields[3] = {0, 0, 0};
    for (int& field : fields) {
        if (pos == 0)
            break;
        int digits = 0;
        int scale = 1;
        // This lets separators be left out between the upper fields. In "10203:04" the colon is
        // consumed before seconds 03, then the 2 is already the last digit of the minutes, 02, and
        // the 1 becomes the hours.
        const wchar_t first = p[--pos];
        if (IsDigit(first)) {
            field = first - L'0';
            digits = 1;
            scale = 10;
        }
        while (digits < 2 && pos > 0 && IsDigit(p[pos - 1])) {
            field += (p[--pos] - L'0') * scale;
            scale *= 10;
            ++digits;
        }
    }
    while (pos > 0 && std::iswspace(static_cast<wint_t>(p[pos - 1])))
        --pos;
    // Finds a minus that did not open the text, as in "  -01:00:00:00", where blanks come first.
    if (pos > 0 && p[pos - 1] == L'-')
        negative = true;

    // Uses the same sign bit that GetTimecode sets, so ParseTimecode also receives the sign when
    // the hours are 0.
    int hours = fields[2];
    if (negative)
        hours = static_cast<int>(static_cast<unsigned>(hours) | kNegativeBit);
    // The last field of sample text is the sample within the second, as
    // GetString writes it.
    return ParseTimecode(hours, fields[1], fields[0], frames, newFormat, rate);
}

void CKQTime::GetString(wchar_t* buffer, ULONG length, tagKQTIMEFORMAT outFormat, double rate) const
{
    if (!buffer || length == 0)
        return;
    if (IsUndefined()) {
        kestral::text::Put(buffer, length, Placeholder(outFormat));
        buffer[length - 1] = L'\0';
        return;
    }

    // A rate of 1.0 stands for "use this value's own rate", except for user units, where 1.0 is a
    // real rate and is taken literally.
    const double useRate = outFormat != KQTF_USER_UNITS && rate == 1.0 ? ticksPerSecond : rate;
    const CKQTime value(outFormat, *this, useRate);
    const double units = static_cast<double>(value);
    // Large enough for the longest double in plain notation, 309 digits, with its sign, decimals
    // and unit name.
    char text[400];
    switch (outFormat) {
    case KQTF_COMMON_TICKS:
        std::snprintf(text, sizeof text, "%.0f ticks", units);
        kestral::text::Put(buffer, length, text);
        break;
    case KQTF_SECONDS:
        std::snprintf(text, sizeof text, "%.2f sec", units);
        kestral::text::Put(buffer, length, text);
        break;
    case KQTF_MILLISECONDS:
        std::snprintf(text, sizeof text, "%.0f msec", units);
        kestral::text::Put(buffer, length, text);
        break;
    case KQTF_USER_UNITS:
    case KQTF_VIDEO_FRAMES:
        std::snprintf(text, sizeof text, "%.0f", units);
        kestral::text::Put(buffer, length, text);
        break;
    case KQTF_AUDIO_SAMPLES: {
        int h = 0, m = 0, s = 0, f = 0;
        value.GetTimecode(h, m, s, f);
        // The part after the point is a sample number, not a decimal fraction: 1.5 s at 48000
        // samples per second prints as 00:00:01.24000.
        std::snprintf(text, sizeof text, "%s%02d:%02d:%02d.%05d", IsNegativeTC(h) ? "-" : "",
                      static_cast<int>(static_cast<unsigned>(h) & ~kNegativeBit), m, s, f);
        kestral::text::Put(buffer, length, text, length >= 3 ? length - 2 : 0);
        break;
    }
    default: {
        int h = 0, m = 0, s = 0, f = 0;
        value.GetTimecode(h, m, s, f);
        KQGetSMPTEStr(buffer, length, IsNegativeTC(h), static_cast<unsigned>(h) & ~kNegativeBit,
                      static_cast<unsigned>(m), static_cast<unsigned>(s), static_cast<unsigned>(f),
                      IsDropFrameFormat(outFormat));
        break;
    }
    }
    buffer[length - 1] = L'\0';
}

HRESULT CKQTime::GetBCDTimecode(unsigned int& word) const
{
    int h = 0, m = 0, s = 0, f = 0;
    const HRESULT hr = GetTimecode(h, m, s, f);
    if (FAILED(hr))
        return hr;
    // The packed word has no place for a sign, so the bit is masked off, and a time and its
    // negative give the same word.
    KQConstructLTCInBCD(static_cast<int>(static_cast<unsigned>(h) & ~kNegativeBit), m, s, f, word);
    return hr;
}

HRESULT CKQTime::ParseBCDTimecode(unsigned int word, double rate, int dropFrame, int progressive)
{
    int h = 0, m = 0, s = 0, f = 0;
    // A decoded hours byte is at most 165, so the sign bit is never set and the parsed time is not
    // negative.
    KQGetLTCFromBCD(word, h, m, s, f);
    return ParseTimecode(h, m, s, f, rate, dropFrame, progressive);
}

void KQGetSMPTEStr(wchar_t* buffer, ULONG length, int negative, unsigned hours, unsigned minutes, unsigned secs,
                   unsigned frames, int dropFrame)
{
    if (!buffer)
        return;
    wchar_t* out = buffer;
    // Writes without checking for room and yields digits only for values below 100. The length
    // tests and the remainders below take care of both.
    auto twoDigits = [&out](unsigned value, wchar_t separator) {
        *out++ = static_cast<wchar_t>(L'0' + value / 10);
        *out++ = static_cast<wchar_t>(L'0' + value % 10);
        if (separator)
            *out++ = separator;
    };
    // Each field needs room for itself and everything after it, so a short
    // buffer loses the most significant fields first.
    if (negative && length > 12) {
        *out++ = L'-';
        length -= 1;
    }
    // The full text takes 11 characters and a terminator. The length counts down what is left: a
    // buffer of 6 skips hours and minutes, then writes "03:" and "04", which leaves 1 for the
    // terminator.
    if (length > 11) {
        twoDigits(hours % 100, L':');
        length -= 3;
    }
    if (length > 8) {
        twoDigits(minutes % 60, L':');
        length -= 3;
    }
    if (length > 5) {
        twoDigits(secs % 60, dropFrame ? L';' : L':');
        length -= 3;
    }
    if (length > 2) {
        twoDigits(frames % 100, L'\0');
        length -= 2;
    }
    if (length > 0)
        *out = L'\0';
}

namespace {

// The tens digit is kept to three bits, so values from 0 to 79 are represented: 45 becomes 0x45.
unsigned BcdByte(int value)
{
    const unsigned v = static_cast<unsigned>(value);
    return (((v / 10) & 7u) << 4) | (v % 10);
}

// Looks at the low eight bits only, so the caller can pass a shifted word without masking it. The
// nibbles are not checked for being decimal digits.
int FromBcdByte(unsigned byte)
{
    return static_cast<int>(((byte >> 4) & 0xFu) * 10 + (byte & 0xFu));
}

} // namespace

HRESULT KQConstructLTCInBCD(int hours, int minutes, int secs, int frames, unsigned int& word)
{
    // Hours sit in the top byte and frames in the lowest: 01:02:03:04 packs to 0x01020304.
    word = (BcdByte(hours) << 24) | (BcdByte(minutes) << 16) | (BcdByte(secs) << 8) | BcdByte(frames);
    return S_OK;
}

HRESULT KQGetLTCFromBCD(unsigned int word, int& hours, int& minutes, int& secs, int& frames)
{
    hours = FromBcdByte(word >> 24);
    minutes = FromBcdByte(word >> 16);
    secs = FromBcdByte(word >> 8);
    frames = FromBcdByte(word);
    return S_OK;
}
