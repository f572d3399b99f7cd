/*
 * Converts, adds, compares and rounds times that are held in seconds together with a unit format
 * and a rate. ToUnits and toSeconds translate between the seconds and the format's units, and the
 * operators that take a plain double go through them. Assignment and arithmetic change only the
 * seconds, so a value keeps its own format and rate until SetFormat, SetTicksPerSecond or Copy
 * replaces them. Comparisons work in the left operand's units. The last functions pick a format
 * from a bare rate, which timecode parsing also relies on.
 */
#include "kestral/time_value.h"

#include "time/time_format.h"

#include <cfloat>
#include <cmath>
#include <limits>

using namespace kestral::timefmt;

// Constant-initialised, so that other libraries' static initialisers may read
// them whatever the order of initialisation.
constinit const CKQTime CKQTime::Zero{0.0};
constinit const CKQTime CKQTime::Second{1.0};
constinit const CKQTime CKQTime::Minute{60.0};
constinit const CKQTime CKQTime::Hour{3600.0};
constinit const CKQTime CKQTime::Day{86400.0};
// FLT_MAX is a finite double, so both Huge values take part in comparisons as ordinary numbers.
// Undefined is a NaN, which the comparison operators treat as a case of its own.
constinit const CKQTime CKQTime::HugePositive{static_cast<double>(FLT_MAX)};
constinit const CKQTime CKQTime::HugeNegative{-static_cast<double>(FLT_MAX)};
constinit const CKQTime CKQTime::Undefined{std::numeric_limits<double>::quiet_NaN()};

namespace kestral::timefmt {

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, where floor(x + 0.5)
// alone would give -2. A NaN fails the test, takes the ceil branch and comes out as NaN.
double RoundHalfAway(double units)
{
    return units >= 0 ? std::floor(units + 0.5) : std::ceil(units - 0.5);
}

} // namespace kestral::timefmt

namespace {

// Infinities count as undefined here just as NaN does.
bool Finite(double value)
{
    return std::isfinite(value);
}

// The integer a rounded count converts to; out of range or undefined gives the
// type's minimum, as the x86 conversion instructions do.
template <typename Int>
Int ToInteger(double rounded)
{
    constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
    // Negating the minimum gives an exact power of two. The 64-bit maximum, 2^63 - 1, has no exact
    // double and would round up to 2^63, a value that does not fit.
    constexpr double high = -low; // 2^31 or 2^63, the first value out of range
    // Written as a negated "in range" test so that a NaN, for which both comparisons are false,
    // also takes this branch.
    if (!(rounded >= low && rounded < high))
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(rounded);
}

} // namespace

// The base gets its rate and format first, with 0 seconds as a filler, because toSeconds reads
// both of them. In milliseconds, 1500 units become 1.5 seconds.
CKQTime::CKQTime(tagKQTIMEFORMAT fmt, double units, double rate) : tagKQTIME{0.0, RateFor(fmt, rate), fmt}
{
    seconds = toSeconds(units);
}

// Takes over the seconds unchanged and only puts another format and rate on them. GetTime uses
// this to convert between formats.
CKQTime::CKQTime(tagKQTIMEFORMAT fmt, const CKQTime& time, double rate)
    : tagKQTIME{time.seconds, RateFor(fmt, rate), fmt}
{
}

// Unlike Copy, this passes the record's rate through RateFor instead of taking it as it stands.
CKQTime::CKQTime(const tagKQTIME& record)
    : tagKQTIME{record.seconds, RateFor(record.format, record.ticksPerSecond), record.format}
{
}

// Takes the seconds as an argument rather than reading the member, so that comparisons can express
// another value's seconds in this value's units. Only user units, audio samples and video frames
// depend on the stored rate; the other formats have a fixed one.
double CKQTime::ToUnits(double secs) const
{
    switch (format) {
    case KQTF_COMMON_TICKS: return secs * kCommonTicks;
    case KQTF_MILLISECONDS: return secs * 1000.0;
    case KQTF_USER_UNITS:
    case KQTF_AUDIO_SAMPLES:
    case KQTF_VIDEO_FRAMES: return secs * ticksPerSecond;
    default: return secs * Info(format).rate;
    }
}

// The inverse of ToUnits; the two switches must stay in step, or a value would change when
// converted there and back.
double CKQTime::toSeconds(double units) const
{
    switch (format) {
    case KQTF_COMMON_TICKS: return units / kCommonTicks;
    case KQTF_MILLISECONDS: return units * 0.001;
    case KQTF_USER_UNITS:
    case KQTF_AUDIO_SAMPLES:
    case KQTF_VIDEO_FRAMES: return units / ticksPerSecond;
    default: return units / Info(format).rate;
    }
}

// The seconds stay as they are, so the same moment reads as a different number of units
// afterwards.
void CKQTime::SetFormat(tagKQTIMEFORMAT newFormat, double rate)
{
    format = newFormat;
    ticksPerSecond = RateFor(newFormat, rate);
}

void CKQTime::SetFormat(const tagKQTIME& record)
{
    SetFormat(record.format, record.ticksPerSecond);
}

// SetTicksPerSecond and Copy store a rate without consulting RateFor, so it is applied here on
// reading.
double CKQTime::GetTicksPerSecond() const
{
    return RateFor(format, ticksPerSecond);
}

void CKQTime::SetTicksPerSecond(double rate)
{
    ticksPerSecond = rate;
    // In other formats the conversions ignore ticksPerSecond, so a new rate would have no effect
    // there; switching to user units makes it count. The seconds are kept: 2 s reads as 96000
    // units at a rate of 48000 and as 48000 units at 24000.
    if (format != KQTF_AUDIO_SAMPLES && format != KQTF_VIDEO_FRAMES)
        format = KQTF_USER_UNITS;
}

int CKQTime::GetFieldsPerFrame() const
{
    return Info(format).fields;
}

bool CKQTime::IsDropFrame() const
{
    return Info(format).dropFlag;
}

double CKQTime::GetTime(tagKQTIMEFORMAT otherFormat, double rate) const
{
    return static_cast<double>(CKQTime(otherFormat, *this, rate));
}

double CKQTime::GetTimeAndRound(tagKQTIMEFORMAT otherFormat, double rate) const
{
    return RoundHalfAway(GetTime(otherFormat, rate));
}

bool CKQTime::IsNAN(double value)
{
    return !Finite(value);
}

// The unit count is not rounded here, so fractions survive, while the two integer conversions
// below round first.
CKQTime::operator double() const
{
    return ToUnits(seconds);
}

CKQTime::operator LONG() const
{
    return ToInteger<LONG>(RoundHalfAway(ToUnits(seconds)));
}

CKQTime::operator long long() const
{
    return ToInteger<long long>(RoundHalfAway(ToUnits(seconds)));
}

// The only assignment here that also takes the format and rate. Use it, not operator=, when the
// whole record must be carried over.
void CKQTime::Copy(const tagKQTIME& record)
{
    seconds = record.seconds;
    ticksPerSecond = record.ticksPerSecond;
    format = record.format;
}

// Assigns the moment, not the representation: a milliseconds value that is assigned a time of 2 s
// stays in milliseconds and reads 2000.
CKQTime& CKQTime::operator=(const CKQTime& other)
{
    seconds = other.seconds;
    return *this;
}

CKQTime& CKQTime::operator=(const tagKQTIME& other)
{
    seconds = other.seconds;
    return *this;
}

// The number is read in this value's own format, so assigning 40 to a milliseconds value stores
// 0.04 seconds.
CKQTime& CKQTime::operator=(double units)
{
    seconds = toSeconds(units);
    return *this;
}

// Arithmetic.

CKQTime CKQTime::operator+(const CKQTime& other) const
{
    // The result starts as a copy of the left operand and so takes its format and rate. The order
    // of operands therefore decides the units in which a sum reads.
    CKQTime result(*this);
    return result += other;
}

CKQTime CKQTime::operator+(double units) const
{
    CKQTime result(*this);
    return result += units;
}

CKQTime& CKQTime::operator+=(const CKQTime& other)
{
    seconds += other.seconds;
    return *this;
}

CKQTime& CKQTime::operator+=(double units)
{
    seconds += toSeconds(units);
    return *this;
}

CKQTime CKQTime::operator-(const CKQTime& other) const
{
    CKQTime result(*this);
    return result -= other;
}

CKQTime CKQTime::operator-(double units) const
{
    CKQTime result(*this);
    return result -= units;
}

CKQTime& CKQTime::operator-=(const CKQTime& other)
{
    seconds -= other.seconds;
    return *this;
}

CKQTime& CKQTime::operator-=(double units)
{
    seconds -= toSeconds(units);
    return *this;
}

CKQTime CKQTime::operator-() const
{
    CKQTime result(*this);
    result.seconds = -seconds;
    return result;
}

CKQTime& CKQTime::operator++()
{
    return *this += 1.0;
}

CKQTime CKQTime::operator++(int)
{
    CKQTime before(*this);
    *this += 1.0;
    return before;
}

CKQTime& CKQTime::operator--()
{
    return *this -= 1.0;
}

CKQTime CKQTime::operator--(int)
{
    CKQTime before(*this);
    *this -= 1.0;
    return before;
}

CKQTime CKQTime::operator*(double factor) const
{
    CKQTime result(*this);
    return result *= factor;
}

CKQTime& CKQTime::operator*=(double factor)
{
    seconds *= factor;
    return *this;
}

// A ratio of two durations, for which the formats of the operands do not matter. Dividing by a
// plain number, below, works on the unit count instead and returns a number, not a time: 1.5 s in
// milliseconds divided by 3 is 500.
double CKQTime::operator/(const CKQTime& other) const
{
    return seconds / other.seconds;
}

double CKQTime::operator/(double divisor) const
{
    return ToUnits(seconds) / divisor;
}

CKQTime operator+(double units, const CKQTime& time)
{
    return time + units;
}

// Subtraction does not commute, so this cannot forward to the member operator as the sum does.
// With a milliseconds time of 0.2 s, 500 - time is 0.5 - 0.2 = 0.3 seconds, still in milliseconds.
CKQTime operator-(double units, const CKQTime& time)
{
    CKQTime result(time);
    result = units; // the double's units in the time's format
    result.SetSeconds(result.GetSeconds() - time.GetSeconds());
    return result;
}

CKQTime operator*(double factor, const CKQTime& time)
{
    return time * factor;
}

double operator/(double value, const CKQTime& time)
{
    return value / static_cast<double>(time);
}

// Comparison. In format 1 the seconds carry a tolerance of 1e-9; in every
// other format both sides become whole units of the left operand's format.

bool CKQTime::operator==(const CKQTime& other) const
{
    // Because the left operand's units decide, swapping operands of different formats can change
    // the answer. Times of 1.0 s and 1.01 s are equal from a 25 frames per second left side (25
    // and 25.25 both round to 25), but differ from a milliseconds one (1000 and 1010).
    return *this == ToUnits(other.seconds);
}

bool CKQTime::operator==(double units) const
{
    const bool a = Finite(seconds);
    const bool b = Finite(units);
    // Two undefined values are equal, unlike two NaN doubles, and an undefined value never equals
    // a defined one.
    if (!a || !b)
        return !a && !b;
    if (format == KQTF_SECONDS)
        return std::fabs(seconds - units) <= Epsilon;
    return RoundHalfAway(ToUnits(seconds)) == RoundHalfAway(units);
}

bool CKQTime::operator<(double units) const
{
    if (!Finite(seconds) || !Finite(units))
        return false;
    // The margin keeps two values that differ only by floating error from being ordered one before
    // the other.
    if (format == KQTF_SECONDS)
        return seconds < units - Epsilon;
    return RoundHalfAway(ToUnits(seconds)) < RoundHalfAway(units);
}

bool CKQTime::operator>(double units) const
{
    if (!Finite(seconds) || !Finite(units))
        return false;
    if (format == KQTF_SECONDS)
        return seconds > units + Epsilon;
    return RoundHalfAway(ToUnits(seconds)) > RoundHalfAway(units);
}

bool CKQTime::operator<=(double units) const
{
    const bool a = Finite(seconds);
    const bool b = Finite(units);
    // Follows operator==: two undefined values satisfy <= and >= because they count as equal,
    // while < and > are false for them.
    if (!a || !b)
        return !a && !b;
    if (format == KQTF_SECONDS)
        return seconds <= units + Epsilon;
    return RoundHalfAway(ToUnits(seconds)) <= RoundHalfAway(units);
}

bool CKQTime::operator>=(double units) const
{
    const bool a = Finite(seconds);
    const bool b = Finite(units);
    if (!a || !b)
        return !a && !b;
    if (format == KQTF_SECONDS)
        return seconds >= units - Epsilon;
    return RoundHalfAway(ToUnits(seconds)) >= RoundHalfAway(units);
}

bool CKQTime::operator<(const CKQTime& other) const
{
    return *this < ToUnits(other.seconds);
}

bool CKQTime::operator>(const CKQTime& other) const
{
    return *this > ToUnits(other.seconds);
}

bool CKQTime::operator<=(const CKQTime& other) const
{
    return *this <= ToUnits(other.seconds);
}

bool CKQTime::operator>=(const CKQTime& other) const
{
    return *this >= ToUnits(other.seconds);
}

// Rounding.

// Floor and Ceil: a value within 1e-9 s of zero becomes exactly 0; otherwise
// the epsilon moves the seconds towards the rounding direction's opposite
// before converting, so that a value a hair off a unit boundary through
// floating error still lands on that boundary.
CKQTime CKQTime::SnapToUnit(bool up) const
{
    CKQTime result(*this);
    if (IsUndefined())
        return result;
    // Without this branch, Ceil of exactly 0 would round a tiny negative number up to -0.0, which
    // prints with a minus sign.
    if (std::fabs(seconds) <= Epsilon)
        result.seconds = 0.0;
    else if (up)
        result.seconds = toSeconds(std::ceil(ToUnits(seconds - Epsilon)));
    else
        result.seconds = toSeconds(std::floor(ToUnits(seconds + Epsilon)));
    return result;
}

// Goes towards minus infinity, not towards zero: -1.5 milliseconds becomes -2, and Ceil makes it
// -1.
CKQTime CKQTime::Floor() const
{
    return SnapToUnit(false);
}

CKQTime CKQTime::Ceil() const
{
    return SnapToUnit(true);
}

CKQTime CKQTime::Round() const
{
    CKQTime result(*this);
    if (IsUndefined() || seconds == 0.0)
        return result;
    // Uses no epsilon, since a hair of floating error near a whole unit does not alter the nearest
    // one. In milliseconds, 1.2344 s is 1234.4 units and becomes 1.234 s.
    result.seconds = toSeconds(RoundHalfAway(ToUnits(seconds)));
    return result;
}

// Free helpers on formats.

bool IsKQTimeSecondsEqual(const tagKQTIME& a, const tagKQTIME& b)
{
    // Here an undefined time equals nothing, not even another undefined one, in contrast to
    // operator==. Formats are ignored.
    if (std::isnan(a.seconds) || std::isnan(b.seconds))
        return false;
    return std::fabs(a.seconds - b.seconds) <= CKQTime::Epsilon;
}

bool IsMediaBasedTimeFormat(tagKQTIMEFORMAT format)
{
    // Depends on the order of the enumerators: a format added between these two becomes media
    // based.
    return format >= KQTF_SMPTE_FILM_24 && format <= KQTF_HD_2397_I_DF;
}

bool IsDropFrameFormat(tagKQTIMEFORMAT format)
{
    return Info(format).dropFlag;
}

namespace {

constexpr tagKQTIMEFORMAT kNoDropFrame = static_cast<tagKQTIMEFORMAT>(-1);

// Frame rates by their key, the rate times ten truncated.
struct FrameRateRow {
    long key;
    tagKQTIMEFORMAT progressive, interlaced;
    tagKQTIMEFORMAT progressiveDrop, interlacedDrop; // kNoDropFrame when there is none
};

// The truncated key lets slightly different spellings of a rate meet: 29.97 and 30000/1001 both
// give 299. A drop-frame request succeeds only for keys 299 and 599.
constexpr FrameRateRow kFrameRates[] = {
    {239, KQTF_HD_2397_P, KQTF_HD_2397_I, kNoDropFrame, kNoDropFrame},
    {240, KQTF_SMPTE_FILM_24, KQTF_HD_24_I, kNoDropFrame, kNoDropFrame},
    {250, KQTF_HD_25_P, KQTF_SMPTE_PAL_25, kNoDropFrame, kNoDropFrame},
    {299, KQTF_HD_2997_P_NDF, KQTF_SMPTE_NTSC_NDF, KQTF_HD_2997_P_DF, KQTF_SMPTE_NTSC_DF},
    {300, KQTF_HD_30_P, KQTF_HD_30_I, kNoDropFrame, kNoDropFrame},
    {480, KQTF_HD_48_P, KQTF_HD_48_I, kNoDropFrame, kNoDropFrame},
    {500, KQTF_HD_50_P, KQTF_HD_50_I, kNoDropFrame, kNoDropFrame},
    {599, KQTF_HD_5994_P_NDF, KQTF_HD_5994_I_NDF, KQTF_HD_5994_P_DF, KQTF_HD_5994_I_DF},
    {600, KQTF_HD_60_P, KQTF_HD_60_I, kNoDropFrame, kNoDropFrame},
};

} // namespace

HRESULT KQGetTimeFormatFromSampleRate(tagKQTIMEFORMAT* format, double rate, int dropFrame, int progressive)
{
    if (!format)
        return E_POINTER;
    // Rates that cannot be a frame rate (undefined, or beyond the integer
    // range) fall to the sample-rate rule.
    const double scaled = rate * 10.0;
    // The range is checked before the cast because converting a double that does not fit is
    // undefined behaviour. The fallback key -1 matches no row.
    const long key = std::isfinite(scaled) && std::fabs(scaled) < 1e9 ? static_cast<long>(scaled) : -1;
    for (const FrameRateRow& row : kFrameRates) {
        if (row.key != key)
            continue;
        const tagKQTIMEFORMAT picked = dropFrame ? (progressive ? row.progressiveDrop : row.interlacedDrop)
                                                 : (progressive ? row.progressive : row.interlaced);
        // The output is left untouched on this path, so callers must check the result before they
        // read the format.
        if (picked == kNoDropFrame)
            return KQ_E_NODROPFRAMEFORMAT;
        *format = picked;
        return S_OK;
    }
    // Rates outside the table are told apart by size alone, and the two flags play no part: 15
    // gives video frames, 48000 gives audio samples.
    if (rate < 8000.0)
        *format = KQTF_VIDEO_FRAMES;
    else if (rate <= 192000.0)
        *format = KQTF_AUDIO_SAMPLES;
    else
        return E_INVALIDARG; // above the limit, and undefined rates
    return S_OK;
}

bool RateHasDropFrame(double framesPerSecond)
{
    tagKQTIMEFORMAT format{};
    // Only the status matters, and the picked format is thrown away. For 29.97 the first call
    // already succeeds; for 25 both calls report that there is no drop-frame format.
    return KQGetTimeFormatFromSampleRate(&format, framesPerSecond, 1, 1) != KQ_E_NODROPFRAMEFORMAT ||
           KQGetTimeFormatFromSampleRate(&format, framesPerSecond, 1, 0) != KQ_E_NODROPFRAMEFORMAT;
}

double KQFixOldNtscTime(double seconds)
{
    const double limit = 2.0 * CKQTime::Day.GetSeconds();
    // The limit is 172800 seconds either way. The negated test also sends a NaN back unchanged.
    if (!(seconds > -limit && seconds < limit))
        return seconds;
    // Recovers the whole frame count at a nominal 29.97, then reads that count back at the
    // drop-frame format's own rate. An input of 3600 s is 107892 frames.
    const LONG frames = static_cast<LONG>(CKQTime(KQTF_VIDEO_FRAMES, CKQTime(seconds), 29.97));
    return CKQTime(KQTF_SMPTE_NTSC_DF, static_cast<double>(frames)).GetSeconds();
}
