/*
 * Keeps a time as hours, minutes, seconds and frames together with a whole fps and a drop frame
 * flag. Arithmetic goes through a single frame count: Position turns the fields into it and
 * setFieldsFromPosition turns it back, both reading m_fps and m_drop, so these must be right
 * before either runs. The MapOffset overloads change the rate through mapInteger and mapRational,
 * which call each other for conversions in steps, and restore the old value when a step fails.
 */
#include "tessel/timecode.h"
#include "value_helpers.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <limits>

namespace HJ {
using detail::isDigit;
using detail::wrappingAdd;

namespace {

// Frame counts of one rate. D is the number of frame labels that drop frame
// skips at the start of every minute not divisible by ten.
struct RateConstants {
    LONGLONG rate;
    LONGLONG drop;
    // Frames in a minute, an hour and, below, their drop frame counterparts.
    LONGLONG perMinute;
    LONGLONG perHour;
    LONGLONG dropMinute;
    // Nine minutes that skip labels and one that does not.
    LONGLONG dropTenMinutes;
    LONGLONG dropHour;
};

// At 30 fps: drop 2, perMinute 1800, dropMinute 1798, dropTenMinutes 18000 - 18 = 17982 and
// dropHour 107892. At 60 fps drop is 4. With fps 0 all are 0, and Position is then just the frames
// field.
RateConstants constantsFor(int fps)
{
    RateConstants c{};
    c.rate = fps;
    c.drop = fps / 15;
    c.perMinute = 60 * c.rate;
    c.perHour = 3600 * c.rate;
    c.dropMinute = c.perMinute - c.drop;
    c.dropTenMinutes = 600 * c.rate - 9 * c.drop;
    c.dropHour = 6 * c.dropTenMinutes;
    return c;
}

// The whole rate of an edit rate, rounded up; 0 when it has none.
int wholeRate(const Rational& rate)
{
    if (rate.denominator == 0)
        return 0;
    // Rounding up gives fractional rates their nominal fps: 30000/1001 becomes 30 and 24000/1001
    // becomes 24. The limits are tested on the double, since casting one outside the int range is
    // undefined.
    const double q = std::ceil(static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator));
    if (q >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (q <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(q);
}

int clampToInt(LONGLONG v)
{
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// (value * mul) / div with the intermediate kept exact; false when the result
// does not fit in 64 bits.
__extension__ using Int128 = __int128;

// div must not be zero; the callers check their rates first. The quotient is cut toward zero, and
// out is left alone when the result does not fit.
bool mulDiv(LONGLONG value, LONGLONG mul, LONGLONG div, LONGLONG& out)
{
    const Int128 r = static_cast<Int128>(value) * mul / div;
    if (r > std::numeric_limits<LONGLONG>::max() || r < std::numeric_limits<LONGLONG>::min())
        return false;
    out = static_cast<LONGLONG>(r);
    return true;
}

// Decimal value of text[begin, end), saturated to the int range.
int digitsValue(const wchar_t* text, std::size_t begin, std::size_t end)
{
    LONGLONG v = 0;
    for (std::size_t i = begin; i < end; ++i) {
        v = v * 10 + (text[i] - L'0');
        // Leaving here also keeps the sum from overflowing, however long the run of digits is. An
        // empty range gives 0.
        if (v > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return static_cast<int>(v);
}

// Leading decimal number in the manner of wcstol: white space and a sign allowed,
// 0 when there are no digits, saturated to the short range.
short leadingNumber(const wchar_t* text)
{
    const long v = std::wcstol(text, nullptr, 10);
    if (v > std::numeric_limits<short>::max())
        return std::numeric_limits<short>::max();
    if (v < std::numeric_limits<short>::min())
        return std::numeric_limits<short>::min();
    return static_cast<short>(v);
}

} // namespace

bool operator==(const Rational& a, const Rational& b)
{
    // A zero denominator has no quotient to compare; such rates are equal only
    // field for field.
    if (a.denominator == 0 || b.denominator == 0)
        return a.numerator == b.numerator && a.denominator == b.denominator;
    // Rates are equal by value, so 30/1 equals 60/2.
    return static_cast<long double>(a.numerator) / a.denominator ==
           static_cast<long double>(b.numerator) / b.denominator;
}

// The fields are stored as given, without carrying: 90 seconds stay 90 seconds, and Position still
// counts them in full. Drop frame at 25 fps throws.
TimeCode::TimeCode(int fps, bool drop, short hours, short minutes, short seconds, int frames)
    : m_hours(hours), m_minutes(minutes), m_seconds(seconds), m_frames(frames), m_drop(drop), m_fps(fps)
{
    if (m_fps == 25 && m_drop)
        throw ErrorIF(kErrorDropFrameAt25);
}

// The fps is the rate rounded up, so 30000/1001 is stored as 30 and the exact fraction is lost;
// MapOffset takes it again as sourceRate. A zero denominator gives fps 0.
TimeCode::TimeCode(Rational rate, bool drop, short hours, short minutes, short seconds, int frames)
    : TimeCode(wholeRate(rate), drop, hours, minutes, seconds, frames)
{
}

TimeCode& TimeCode::operator=(const TimeCode& other)
{
    m_hours = other.m_hours;
    m_minutes = other.m_minutes;
    m_seconds = other.m_seconds;
    m_frames = other.m_frames;
    m_drop = other.m_drop;
    m_fps = other.m_fps;
    return *this;
}

void TimeCode::SetTime(short hours, short minutes, short seconds, int frames)
{
    m_hours = hours;
    m_minutes = minutes;
    m_seconds = seconds;
    m_frames = frames;
}

// The fps and the drop flag stay.
void TimeCode::Reset()
{
    SetTime(0, 0, 0, 0);
}

LONGLONG TimeCode::Position() const
{
    const RateConstants c = constantsFor(m_fps);
    const LONGLONG h = m_hours, m = m_minutes, s = m_seconds, f = m_frames;
    if (!m_drop)
        return h * c.perHour + m * c.perMinute + s * c.rate + f;
    // Minutes are counted as whole tens plus the rest, as one minute in ten skips no labels. At 30
    // fps 00:01:00;02 is 1798 + 2 = 1800, right after 00:00:59;29 at 1799.
    return h * c.dropHour + (m / 10) * c.dropTenMinutes + (m % 10) * c.dropMinute + s * c.rate + f;
}

void TimeCode::setFieldsFromPosition(LONGLONG p)
{
    // Without a rate nothing can be split, so the frames field holds the whole count, limited to
    // int.
    if (m_fps <= 0) {
        m_hours = m_minutes = m_seconds = 0;
        m_frames = clampToInt(p);
        return;
    }
    const RateConstants c = constantsFor(m_fps);
    // A negative count is taken back from midnight: -1 at 25 fps is 2159999, or 23:59:59:24.
    // Counts past 24 hours are not wrapped.
    if (p < 0)
        p += 24 * (m_drop ? c.dropHour : c.perHour);
    LONGLONG hours, minutes, seconds, frames;
    if (!m_drop) {
        hours = p / c.perHour;
        LONGLONG r = p % c.perHour;
        minutes = r / c.perMinute;
        r %= c.perMinute;
        seconds = r / c.rate;
        frames = r % c.rate;
    } else {
        hours = p / c.dropHour;
        LONGLONG r = p % c.dropHour;
        const LONGLONG tens = r / c.dropTenMinutes;
        r %= c.dropTenMinutes;
        LONGLONG units = 0;
        bool renumber = false;
        // The first minute of each ten has all its frames, the other nine are shorter by drop, so
        // the first is taken off before dividing. 1800 at 30 fps gives units 1 and remainder 0,
        // which the renumbering below turns into 00:01:00;02.
        if (r >= c.perMinute) {
            units = (r - c.perMinute) / c.dropMinute + 1;
            r = (r - c.perMinute) % c.dropMinute;
            renumber = true;
        }
        minutes = 10 * tens + units;
        seconds = r / c.rate;
        frames = r % c.rate;
        // The first D labels of the minute do not exist; count past them.
        if (renumber) {
            frames += c.drop;
            // The added labels can pass the end of the second: 1828 at 30 fps leaves remainder 28,
            // 28 + 2 is 30, and the result is 00:01:01;00.
            if (frames >= c.rate) {
                frames -= c.rate;
                seconds += 1;
            }
        }
    }
    m_hours = static_cast<short>(hours);
    m_minutes = static_cast<short>(minutes);
    m_seconds = static_cast<short>(seconds);
    m_frames = static_cast<int>(frames);
}

HRESULT TimeCode::FromOffset(LONGLONG position, int fps, bool drop)
{
    // Refused before anything is stored, so the old value stays.
    if (fps <= 0)
        return E_INVALIDARG;
    m_fps = fps;
    m_drop = drop;
    setFieldsFromPosition(position);
    return S_OK;
}

// Reads the text from its end, as the frames come last: 01:02:03;04 gives frames 4, seconds 3,
// minutes 2 and then hours 1, with drop frame on. S_FALSE answers a text with fewer than four
// numbers; fields not reached stay 0. Any single character other than a digit separates.
HRESULT TimeCode::InitFromString(const wchar_t* text, int fps)
{
    if (!text)
        return E_POINTER;
    m_fps = fps;
    m_drop = false;
    m_hours = m_minutes = m_seconds = 0;

    std::size_t end = std::wcslen(text);
    std::size_t begin = end;
    while (begin > 0 && isDigit(text[begin - 1]))
        --begin;
    m_frames = digitsValue(text, begin, end);
    if (begin == 0)
        return S_FALSE;
    // Only the separator before the frames tells drop frame.
    if (text[begin - 1] == L';')
        m_drop = true;
    end = begin - 1;
    if (end == 0)
        return S_FALSE;

    short* const fields[] = {&m_seconds, &m_minutes};
    for (short* field : fields) {
        begin = end;
        while (begin > 0 && isDigit(text[begin - 1]))
            --begin;
        if (begin == 0)
            return S_FALSE; // the text starts inside this run: it is the hours, not this field
        *field = static_cast<short>(digitsValue(text, begin, end));
        end = begin - 1;
    }
    // Read from the front of the text; the number ends at the first separator, so only the hours
    // are taken.
    m_hours = leadingNumber(text);
    return S_OK;
}

std::wstring TimeCode::Text() const
{
    // Drop frame is shown by semicolons throughout, which InitFromString recognises by the last
    // one. Numbers are padded to two digits but not cut, so a frames field at a sample rate comes
    // out longer.
    const wchar_t sep = m_drop ? L';' : L':';
    wchar_t buffer[64];
    std::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%02d%lc%02d%lc%02d%lc%02d", m_hours,
                  static_cast<wint_t>(sep), m_minutes, static_cast<wint_t>(sep), m_seconds, static_cast<wint_t>(sep),
                  m_frames);
    return buffer;
}

// The result keeps this value's fps and drop flag.
TimeCode TimeCode::operator+(LONGLONG frames) const
{
    TimeCode r(*this);
    r.setFieldsFromPosition(wrappingAdd(Position(), frames));
    return r;
}

TimeCode TimeCode::operator-(LONGLONG frames) const
{
    TimeCode r(*this);
    // Negated as unsigned, because negating the smallest LONGLONG is undefined. A result below
    // zero wraps to the day before: 0 - 1 at 25 fps is 23:59:59:24.
    r.setFieldsFromPosition(wrappingAdd(Position(), static_cast<LONGLONG>(0ull - static_cast<ULONGLONG>(frames))));
    return r;
}

TimeCode TimeCode::operator+(const TimeCode& other) const
{
    // Only the count of the other value is used, not its rate: one second at 50 fps added to a
    // value at 25 fps adds 50 frames, two seconds. Convert with MapOffset first when the rates
    // differ.
    return *this + other.Position();
}

TimeCode TimeCode::operator-(const TimeCode& other) const
{
    return *this - other.Position();
}

TimeCode TimeCode::operator/(LONGLONG count) const
{
    TimeCode r(*this);
    // Dividing by zero gives an unchanged copy.
    if (count != 0)
        r.setFieldsFromPosition(Position() / count);
    return r;
}

TimeCode& TimeCode::operator+=(const TimeCode& other)
{
    setFieldsFromPosition(wrappingAdd(Position(), other.Position()));
    return *this;
}

TimeCode& TimeCode::operator-=(const TimeCode& other)
{
    *this = *this - other;
    return *this;
}

// A conversion that fails part way (after halving a field rate, or after the
// first of two steps) must not leave a half-converted value behind.
template <typename Convert> HRESULT TimeCode::allOrNothing(Convert convert)
{
    const TimeCode saved(*this);
    const HRESULT hr = convert();
    if (FAILED(hr))
        TimeCode::operator=(saved);
    return hr;
}

HRESULT TimeCode::MapOffset(Rational newRate, LONG phase, Rational sourceRate)
{
    // Steps inside a conversion call the private functions directly, so the value is saved once,
    // by the outermost call.
    return allOrNothing([&] { return mapRational(newRate, phase, sourceRate); });
}

HRESULT TimeCode::MapOffset(int newFps, LONG phase, Rational sourceRate)
{
    return allOrNothing([&] { return mapInteger(newFps, phase, sourceRate); });
}

HRESULT TimeCode::mapInteger(int newFps, LONG phase, Rational sourceRate)
{
    if (m_fps <= 0 || newFps <= 0)
        return E_INVALIDARG;
    // Going from samples to frames is refused for a whole target fps; the overload with a Rational
    // target can do it.
    if (m_fps > 1000 && newFps < 1000)
        return E_FAIL;
    return mapRational(Rational{newFps, 1}, phase, sourceRate);
}

HRESULT TimeCode::mapRational(Rational newRate, LONG phase, Rational sourceRate)
{
    if (m_fps <= 0 || newRate.numerator <= 0 || newRate.denominator <= 0)
        return E_INVALIDARG;
    // Decimal spellings are replaced by the exact fractions, because the sample conversions below
    // multiply and divide by them.
    if (newRate == Rational{5994, 100})
        newRate = Rational{60000, 1001};
    else if (newRate == Rational{2997, 100})
        newRate = Rational{30000, 1001};
    if (sourceRate == Rational{2997, 100} || sourceRate == Rational{29976, 1000})
        sourceRate = Rational{30000, 1001};

    const int from = m_fps;
    const int to = wholeRate(newRate);
    // Rates are compared by nominal fps, so 30 to 30000/1001 changes nothing.
    if (to == from)
        return S_OK;

    const LONGLONG from64 = from;
    // The position has to be computed before m_fps changes, as it is when passed as an argument;
    // read under the new rate, the same fields would give another count.
    auto rescale = [this](LONGLONG position, int fps) {
        m_fps = fps;
        setFieldsFromPosition(position);
        return S_OK;
    };
    // Plain ratios of four and three: 100 frames at 96 fps become 25 at 24, and 24 to 72
    // multiplies by three. Remainders are cut off.
    if (to == from / 4)
        return rescale(Position() / 4, from / 4);
    if (to == 4 * from64)
        return rescale(Position() * 4, to);
    if (to == from / 3)
        return rescale(Position() / 3, from / 3);
    if (to == 3 * from64)
        return rescale(Position() * 3, to);

    // Field rates convert through their frame rate.
    if (from == 60 || from == 50) {
        // Halving the frames field alone keeps the time of day: 00:00:01:59 at 60 becomes
        // 00:00:01:29 at 30. The source rate is halved with it, 60000/1001 to 30000/1001, except
        // for a numerator of 1, as in the 1/1 that stands for no source rate.
        m_fps = from / 2;
        m_frames /= 2;
        if (sourceRate.numerator != 1)
            sourceRate.numerator /= 2;
        return mapInteger(to, phase, sourceRate);
    }
    if (to == 60 || to == 50) {
        // The way up is the mirror image: converted to the frame rate first, then fps and frames
        // are doubled, so 00:00:01:12 at 30 becomes 00:00:01:24 at 60.
        const HRESULT hr = mapInteger(to / 2, phase, sourceRate);
        if (SUCCEEDED(hr)) {
            m_fps *= 2;
            m_frames = clampToInt(2LL * m_frames);
        }
        return hr;
    }

    if ((from == 30 && to == 24) || (from == 24 && to == 30)) {
        // 3:2 pulldown: five video frames carry four film frames; 1 marks a
        // video frame where a film frame starts.
        static constexpr int kCadence[5] = {1, 1, 0, 1, 1};
        const auto position = static_cast<std::int32_t>(Position());
        const LONGLONG sign = position < 0 ? -1 : 1;
        const LONGLONG magnitude = position < 0 ? -static_cast<LONGLONG>(position) : position;
        // Brings any phase, negative ones too, into 0 to 4: -1 becomes 4.
        const LONGLONG start = ((phase % 5) + 5) % 5;
        LONGLONG n = 0;
        if (from == 30) {
            // Whole groups of five give four film frames each, and the rest is counted along the
            // cadence from the phase. 7 video frames at phase 0 give 4 + 2 = 6, at phase 2 only 4
            // + 1 = 5.
            n = (magnitude / 5) * 4;
            for (LONGLONG i = 0; i < magnitude % 5; ++i)
                n += kCadence[(start + i) % 5];
        } else {
            n = (magnitude / 4) * 5;
            LONGLONG passed = 0, steps = 0;
            // Steps through video frames until enough film frames have started: 7 film frames are
            // 5 plus 4 steps for the remaining 3, the third step being the one without a start, so
            // 9. Each five steps pass four starts, so the loop ends.
            while (passed < magnitude % 4)
                passed += kCadence[(start + steps++) % 5];
            n += steps;
        }
        Reset();
        m_fps = to;
        m_drop = false;
        setFieldsFromPosition(sign * n);
        return S_OK;
    }

    // The count stays and the time shifts: 00:00:01:00 at 25 fps is frame 25, which is 00:00:01:01
    // at 24.
    if ((from == 25 && to == 24) || (from == 24 && to == 25))
        return rescale(Position(), to); // frame for frame

    const bool viaFilmRate =
        (from == 25 || from == 30) ? (to == 96 || to == 72) : ((from == 96 || from == 72) && (to == 25 || to == 30));
    // Goes by way of 24 fps: 25 frames at 25 become 25 at 24 and then 100 at 96. The caller's
    // phase is not used on this path.
    if (viaFilmRate) {
        const HRESULT hr = mapInteger(24, 0, Rational{1, 1});
        if (FAILED(hr))
            return hr;
        return mapInteger(to, 0, Rational{1, 1});
    }

    if (from < 1000 && to > 1000) {
        if (sourceRate.numerator <= 0 || sourceRate.denominator <= 0)
            return E_INVALIDARG;
        // The exact source rate must belong to the fps this value is stored at, or the sample
        // count would be for another rate.
        if (wholeRate(sourceRate) != from)
            return E_FAIL;
        LONGLONG samples = 0;
        LONGLONG scaled = 0;
        // 30 frames at 30000/1001 are 30 * 48000 * 1001 / 30000 = 48048 samples at 48000.
        // Multiplying by the new rate first keeps the loss to the final division when that rate is
        // whole.
        if (!mulDiv(Position(), newRate.numerator, newRate.denominator, scaled) ||
            !mulDiv(scaled, sourceRate.denominator, sourceRate.numerator, samples))
            return E_FAIL;
        return rescale(samples, to);
    }
    // Samples to frames, only without a source rate of its own: 96000 at 48000 become 96000 * 25 /
    // 48000 = 50 frames at 25. A started frame is cut off.
    if (from > 1000 && to < 1000 && sourceRate == Rational{1, 1}) {
        LONGLONG scaled = 0;
        if (!mulDiv(Position(), newRate.numerator, newRate.denominator, scaled))
            return E_FAIL;
        return rescale(scaled / from, to);
    }
    // No rule for this pair of rates, such as 25 to 30.
    return E_NOTIMPL;
}

} // namespace HJ
