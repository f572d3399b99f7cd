// Time values of the media core: an instant in seconds together with the time
// format that decides how it is counted, converted, compared, rounded and shown,
// and its timecode forms (fields, SMPTE text, LTC words in BCD).
#pragma once

#include <platform/hresult.h>
#include <platform/wintypes.h>

#include <cstdint>

// The numbers are stored and exchanged; never renumber.
enum tagKQTIMEFORMAT : std::int32_t {
    KQTF_COMMON_TICKS = 0,
    KQTF_SECONDS = 1,
    KQTF_MILLISECONDS = 2,
    KQTF_SMPTE_1920_BPS = 3,
    KQTF_SMPTE_2000_BPS = 4,
    KQTF_SMPTE_2397_BPS_DF = 5,
    KQTF_SMPTE_2400_BPS = 6,
    KQTF_SMPTE_FILM_24 = 7,
    KQTF_SMPTE_PAL_25 = 8,
    KQTF_SMPTE_NTSC_DF = 9,
    KQTF_SMPTE_NTSC_NDF = 10,
    KQTF_USER_UNITS = 11,
    KQTF_AUDIO_SAMPLES = 12,
    KQTF_HD_2397_P = 13,
    KQTF_HD_2397_I = 14,
    KQTF_HD_24_I = 15,
    KQTF_HD_25_P = 16,
    KQTF_HD_2997_P_NDF = 17,
    KQTF_HD_2997_P_DF = 18,
    KQTF_HD_30_I = 19,
    KQTF_HD_30_P = 20,
    KQTF_HD_48_I = 21,
    KQTF_HD_48_P = 22,
    KQTF_HD_50_I = 23,
    KQTF_HD_50_P = 24,
    KQTF_HD_5994_I_NDF = 25,
    KQTF_HD_5994_P_NDF = 26,
    KQTF_HD_5994_P_DF = 27,
    KQTF_HD_5994_I_DF = 28,
    KQTF_HD_60_I = 29,
    KQTF_HD_60_P = 30,
    KQTF_VIDEO_FRAMES = 31,
    KQTF_HD_2397_P_DF = 32,
    KQTF_HD_2397_I_DF = 33,
};

// The plain record that crosses module interfaces. For formats 11, 12 and 31
// ticksPerSecond is the explicit rate the value carries; for every other format
// it holds the format's own rate.
struct tagKQTIME {
    double seconds;
    double ticksPerSecond;
    tagKQTIMEFORMAT format;
};

// A drop-frame format was asked for at a rate that has none.
constexpr HRESULT KQ_E_NODROPFRAMEFORMAT = static_cast<HRESULT>(0xD62E0007u);

// CKQTime adds no field to the record, so a CKQTime is usable (and passed by
// pointer or reference) wherever a tagKQTIME is expected. Never throws.
class CKQTime : public tagKQTIME {
public:
    static const CKQTime Zero;
    static const CKQTime Second;
    static const CKQTime Minute;
    static const CKQTime Hour;
    static const CKQTime Day;
    static const CKQTime HugePositive;
    static const CKQTime HugeNegative;
    static const CKQTime Undefined;
    static constexpr double Epsilon = 1e-9;

    constexpr CKQTime() : tagKQTIME{0.0, 1.0, KQTF_SECONDS} {}
    constexpr CKQTime(double seconds) : tagKQTIME{seconds, 1.0, KQTF_SECONDS} {}
    constexpr CKQTime(const CKQTime&) = default;
    // `units` counted in `format`; `rate` is used by formats 11, 12 and 31 only.
    CKQTime(tagKQTIMEFORMAT format, double units, double rate = 1.0);
    // The same instant as `time`, counted in `format`.
    CKQTime(tagKQTIMEFORMAT format, const CKQTime& time, double rate = 1.0);
    CKQTime(const tagKQTIME& record);
    ~CKQTime() = default;

    // Format and rate.
    tagKQTIMEFORMAT GetFormat() const { return format; }
    void SetFormat(tagKQTIMEFORMAT newFormat, double rate = 1.0);
    void SetFormat(const tagKQTIME& record);
    double GetTicksPerSecond() const;
    // Stores the rate; a format other than 12 or 31 becomes 11 (user units).
    void SetTicksPerSecond(double rate);
    int GetFieldsPerFrame() const;
    bool IsDropFrame() const;

    // Value access.
    double GetSeconds() const { return seconds; }
    void SetSeconds(double value) { seconds = value; }
    double GetTime(tagKQTIMEFORMAT otherFormat, double rate = 1.0) const;
    double GetTimeAndRound(tagKQTIMEFORMAT otherFormat, double rate = 1.0) const;
    bool IsUndefined() const { return IsNAN(seconds); }
    static bool IsNAN(double value);

    // The value in units of its own format: unrounded, then rounded half away
    // from zero to a 32-bit or a 64-bit count. An integer conversion of a value
    // that does not fit (or is undefined) gives the type's minimum, the x86
    // "integer indefinite".
    operator double() const;
    operator LONG() const;
    operator long long() const;
    operator tagKQTIME*() { return this; }
    operator const tagKQTIME*() const { return this; }
    operator double*() { return &seconds; }
    operator const double*() const { return &seconds; }

    void Copy(const tagKQTIME& record);
    // Assignment copies the seconds only: the target keeps its format and rate.
    CKQTime& operator=(const CKQTime& other);
    CKQTime& operator=(const tagKQTIME& other);
    CKQTime& operator=(double units);

    // Arithmetic: results take the format of the time operand (the left one
    // when both are times); a double added or subtracted counts units.
    CKQTime operator+(const CKQTime& other) const;
    CKQTime operator+(double units) const;
    CKQTime& operator+=(const CKQTime& other);
    CKQTime& operator+=(double units);
    CKQTime operator-(const CKQTime& other) const;
    CKQTime operator-(double units) const;
    CKQTime& operator-=(const CKQTime& other);
    CKQTime& operator-=(double units);
    CKQTime operator-() const;
    CKQTime& operator++();
    CKQTime operator++(int);
    CKQTime& operator--();
    CKQTime operator--(int);
    CKQTime operator*(double factor) const;
    CKQTime& operator*=(double factor);
    double operator/(const CKQTime& other) const;
    double operator/(double divisor) const;

    // Comparison: within 1e-9 s in format 1, by rounded units of the left
    // operand's format otherwise; a double counts units of that format.
    bool operator==(const CKQTime& other) const;
    bool operator!=(const CKQTime& other) const { return !(*this == other); }
    bool operator<(const CKQTime& other) const;
    bool operator>(const CKQTime& other) const;
    bool operator<=(const CKQTime& other) const;
    bool operator>=(const CKQTime& other) const;
    bool operator==(double units) const;
    bool operator!=(double units) const { return !(*this == units); }
    bool operator<(double units) const;
    bool operator>(double units) const;
    bool operator<=(double units) const;
    bool operator>=(double units) const;

    // A count of units of the time's own format (frames for the film and video
    // formats) as seconds: a frame count becomes a duration.
    double toSeconds(double units) const;

    // New values on a whole unit of the format.
    CKQTime Floor() const;
    CKQTime Ceil() const;
    CKQTime Round() const;

    // Timecode.
    HRESULT GetTimecode(int& hours, int& minutes, int& secs, int& frames) const;
    HRESULT ToTC(int* hours, int* minutes, int* secs, int* frames, double* rate, bool* dropFrame,
                 bool* progressive) const;
    HRESULT FromTC(int hours, int minutes, int secs, int frames, double rate, bool dropFrame, bool progressive);
    HRESULT ParseTimecode(int hours, int minutes, int secs, int frames, double rate, int dropFrame, int progressive);
    HRESULT ParseTimecode(int hours, int minutes, int secs, int frames, tagKQTIMEFORMAT newFormat, double rate = 1.0);
    HRESULT ParseSMPTE(const wchar_t* text, tagKQTIMEFORMAT newFormat, double rate = 1.0);
    // `length` counts wide characters including the terminator; the text is
    // shortened to fit and the buffer's last character is always the terminator.
    void GetString(wchar_t* buffer, ULONG length, tagKQTIMEFORMAT outFormat, double rate = 1.0) const;
    HRESULT GetBCDTimecode(unsigned int& word) const;
    HRESULT ParseBCDTimecode(unsigned int word, double rate, int dropFrame, int progressive);

private:
    CKQTime SnapToUnit(bool up) const;
    double ToUnits(double secs) const;
};

CKQTime operator+(double units, const CKQTime& time);
CKQTime operator-(double units, const CKQTime& time);
CKQTime operator*(double factor, const CKQTime& time);
double operator/(double value, const CKQTime& time);
inline bool operator==(double units, const CKQTime& time) { return time == units; }
inline bool operator!=(double units, const CKQTime& time) { return time != units; }
inline bool operator<(double units, const CKQTime& time) { return time > units; }
inline bool operator>(double units, const CKQTime& time) { return time < units; }
inline bool operator<=(double units, const CKQTime& time) { return time >= units; }
inline bool operator>=(double units, const CKQTime& time) { return time <= units; }

// True when the seconds differ by at most 1e-9, whatever the formats; false
// when either is NaN.
bool IsKQTimeSecondsEqual(const tagKQTIME& a, const tagKQTIME& b);
bool IsMediaBasedTimeFormat(tagKQTIMEFORMAT format);
bool IsDropFrameFormat(tagKQTIMEFORMAT format);
// The format of a frame or sample rate. KQ_E_NODROPFRAMEFORMAT for drop frame
// at a rate without one, E_INVALIDARG above 192000; the format is written only
// on success.
HRESULT KQGetTimeFormatFromSampleRate(tagKQTIMEFORMAT* format, double rate, int dropFrame, int progressive);
// Whether drop frame can count frames at the rate: false for the frame rates
// whose frames are never dropped (all but 29.97 and 59.94); a rate that names
// no frame rate (a sample rate, an unknown one) is not judged.
bool RateHasDropFrame(double framesPerSecond);
// Moves seconds computed at exactly 29.97 frames per second onto the
// 30000/1001 frame grid.
double KQFixOldNtscTime(double seconds);

// Timecode helpers. A negative timecode carries bit 31 in its hours.
int IsNegativeTC(int hours);
void KQGetSMPTEStr(wchar_t* buffer, ULONG length, int negative, unsigned hours, unsigned minutes, unsigned secs,
                   unsigned frames, int dropFrame);
HRESULT KQConstructLTCInBCD(int hours, int minutes, int secs, int frames, unsigned int& word);
HRESULT KQGetLTCFromBCD(unsigned int word, int& hours, int& minutes, int& secs, int& frames);
