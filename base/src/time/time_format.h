// The table of time formats: rate, fields, drop frame and timecode counting.
#pragma once

#include "kestral/time_value.h"

namespace kestral::timefmt {

// The doubles nearest to the 1000/1001 rates. Dividing the integers gives them
// exactly; 30 / 1.001 would land one unit in the last place higher.
constexpr double kRate2397Bps = 2400000.0 / 1001.0;
constexpr double kRate2997 = 30000.0 / 1001.0;
constexpr double kRate2398 = 24000.0 / 1001.0;
constexpr double kRate5994 = 60000.0 / 1001.0;
constexpr double kCommonTicks = 141120000.0;

// Drop-frame counting of one group of formats.
struct DropGroup {
    double tenMinutes;     // frames in ten minutes
    double firstMinute;    // frames in the first minute of ten
    double otherMinute;    // frames in each other minute
    int perMinute;         // labels dropped per minute
    double perTenMinutes;  // labels dropped per ten minutes
};

inline constexpr DropGroup kDrop30{17982, 1800, 1798, 2, 18};
inline constexpr DropGroup kDrop60{35964, 3600, 3596, 4, 36};
inline constexpr DropGroup kDrop24{14382, 1440, 1438, 2, 18};

struct FormatInfo {
    double rate;            // table rate; 0 for the explicit formats
    int fields;             // fields per frame
    bool dropFlag;          // IsDropFrameFormat
    double timecodeBase;    // frames per timecode second; 0 none, -1 explicit rate
    const DropGroup* drop;  // drop-frame counting of timecode, or null
};

inline constexpr FormatInfo kFormats[] = {
    {kCommonTicks, 1, false, 0, nullptr},  // 0 common ticks
    {1, 1, false, 0, nullptr},             // 1 seconds
    {1000, 1, false, 0, nullptr},          // 2 milliseconds
    {1920, 1, false, 24, nullptr},         // 3 SMPTE bits, output only
    {2000, 1, false, 25, nullptr},         // 4
    {kRate2397Bps, 1, false, 30, &kDrop30},  // 5: counts drop frame yet is no drop-frame format
    {kRate2397Bps, 1, false, 30, nullptr}, // 6
    {24, 1, false, 24, nullptr},           // 7 film 24
    {25, 2, false, 25, nullptr},           // 8 PAL
    {kRate2997, 2, true, 30, &kDrop30},    // 9 NTSC drop
    {kRate2997, 2, false, 30, nullptr},    // 10 NTSC non-drop
    {0, 1, false, -1, nullptr},            // 11 user units
    {0, 1, false, -1, nullptr},            // 12 audio samples
    {kRate2398, 1, false, 24, nullptr},    // 13
    {kRate2398, 2, false, 24, nullptr},    // 14
    {24, 2, false, 24, nullptr},           // 15
    {25, 1, false, 25, nullptr},           // 16
    {kRate2997, 1, false, 30, nullptr},    // 17
    {kRate2997, 1, true, 30, &kDrop30},    // 18
    {30, 2, false, 30, nullptr},           // 19
    {30, 1, false, 30, nullptr},           // 20
    {48, 2, false, 48, nullptr},           // 21
    {48, 1, false, 48, nullptr},           // 22
    {50, 2, false, 50, nullptr},           // 23
    {50, 1, false, 50, nullptr},           // 24
    {kRate5994, 2, false, 60, nullptr},    // 25
    {kRate5994, 1, false, 60, nullptr},    // 26
    {kRate5994, 1, true, 60, &kDrop60},    // 27
    {kRate5994, 2, true, 60, &kDrop60},    // 28
    {60, 2, false, 60, nullptr},           // 29
    {60, 1, false, 60, nullptr},           // 30
    {0, 1, false, -1, nullptr},            // 31 video frames at an explicit rate
    {kRate2398, 1, true, 24, &kDrop24},    // 32
    {kRate2398, 1, true, 24, &kDrop24},    // 33
};

// Values outside the table behave like seconds.
constexpr FormatInfo kOutsideTable{1, 1, false, 0, nullptr};

constexpr const FormatInfo& Info(tagKQTIMEFORMAT format)
{
    return format >= 0 && format <= KQTF_HD_2397_I_DF ? kFormats[format] : kOutsideTable;
}

constexpr bool HasExplicitRate(tagKQTIMEFORMAT format)
{
    return format == KQTF_USER_UNITS || format == KQTF_AUDIO_SAMPLES || format == KQTF_VIDEO_FRAMES;
}

// The rate a value of `format` carries: the given one for the explicit
// formats, the table rate otherwise.
constexpr double RateFor(tagKQTIMEFORMAT format, double rate)
{
    return HasExplicitRate(format) ? rate : Info(format).rate;
}

// Half away from zero.
double RoundHalfAway(double units);

} // namespace kestral::timefmt
