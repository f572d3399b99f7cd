// SMPTE-style timecode at an integer nominal rate, and the rational edit rate
// that travels beside it.
#pragma once

#include "tessel/error.h"

#include <platform/hresult.h>

#include <string>

namespace HJ {

// An edit rate. Equality compares the quotients, not the fields:
// 30000/1001 equals 60000/2002.
struct Rational {
    LONG numerator = 0;
    LONG denominator = 1;
};

bool operator==(const Rational& a, const Rational& b);
inline bool operator!=(const Rational& a, const Rational& b)
{
    return !(a == b);
}

// Hours, minutes, seconds and frames at a whole nominal rate (a sample number
// within the second when the rate is an audio rate above 1000), optionally drop
// frame. Positions count frames from 00:00:00:00.
class TimeCode {
public:
    TimeCode() = default;
    TimeCode(const TimeCode& other) = default;
    // Both throw ErrorIF(kErrorDropFrameAt25) for drop frame at 25 fps, which has none.
    TimeCode(int fps, bool drop, short hours, short minutes, short seconds, int frames);
    // The rate is kept as its whole rate rounded up: 30000/1001 gives 30.
    TimeCode(Rational rate, bool drop, short hours, short minutes, short seconds, int frames);
    virtual ~TimeCode() = default;
    virtual TimeCode& operator=(const TimeCode& other);

    void SetTime(short hours, short minutes, short seconds, int frames);
    // Zero time; rate and drop flag stay.
    void Reset();
    void SetFrames(int frames) { m_frames = frames; }
    void SetFPS(int fps) { m_fps = fps; }
    void SetDrop(bool drop) { m_drop = drop; }
    short GetHours() const { return m_hours; }
    short GetMinutes() const { return m_minutes; }
    short GetSeconds() const { return m_seconds; }
    int GetFrames() const { return m_frames; }
    int GetFPS() const { return m_fps; }
    bool GetDrop() const { return m_drop; }

    // Reads "hh:mm:ss:ff" (";" before the frames means drop frame) at `fps`.
    // 0 when all four fields were read, 1 when the text held fewer (the fields
    // read so far are kept), E_POINTER for a null text.
    HRESULT InitFromString(const wchar_t* text, int fps);
    // "01:02:03:04", or "01;02;03;04" when drop frame.
    std::wstring Text() const;

    LONGLONG Position() const;
    // Sets rate, drop flag and fields from a position; a negative position is
    // taken 24 hours later. E_INVALIDARG (value unchanged) for a rate of 0 or less.
    HRESULT FromOffset(LONGLONG position, int fps, bool drop);

    // Arithmetic keeps the left operand's rate and drop flag and works on frame
    // counts; a right TimeCode counts by its own Position(). At a rate of 0 or
    // less there are no seconds to count in, so the result holds the whole
    // position in its frames field.
    TimeCode operator+(LONGLONG frames) const;
    TimeCode operator-(LONGLONG frames) const;
    TimeCode operator+(const TimeCode& other) const;
    TimeCode operator-(const TimeCode& other) const;
    // Divides the position, truncating toward zero; a count of 0 gives the value unchanged.
    TimeCode operator/(LONGLONG count) const;
    TimeCode& operator+=(const TimeCode& other);
    TimeCode& operator-=(const TimeCode& other);

    // Compare positions, each at its own rate and drop flag.
    bool operator==(const TimeCode& other) const { return Position() == other.Position(); }
    bool operator!=(const TimeCode& other) const { return Position() != other.Position(); }
    bool operator<(const TimeCode& other) const { return Position() < other.Position(); }
    bool operator>(const TimeCode& other) const { return Position() > other.Position(); }

    // Converts this value to another rate in place: quarter, third, half and double
    // rates, 3:2 pulldown between 24 and 30 (`phase` is the position 0 to 4 in the
    // five-frame cadence), 24 and 25 frame for frame, and frames to or from audio
    // samples (`sourceRate` is the exact rate of the frames; 1/1 when not needed).
    // 0 on success; E_NOTIMPL or E_FAIL for a pair it cannot convert and
    // E_INVALIDARG for a rate of 0 or less, leaving the value unchanged.
    HRESULT MapOffset(Rational newRate, LONG phase, Rational sourceRate);
    HRESULT MapOffset(int newFps, LONG phase, Rational sourceRate);

private:
    template <typename Convert> HRESULT allOrNothing(Convert convert);
    HRESULT mapRational(Rational newRate, LONG phase, Rational sourceRate);
    HRESULT mapInteger(int newFps, LONG phase, Rational sourceRate);
    // Sets the four fields from a position at the present rate and drop flag.
    void setFieldsFromPosition(LONGLONG position);

    short m_hours = 0;
    short m_minutes = 0;
    short m_seconds = 0;
    int m_frames = 0;
    bool m_drop = false;
    int m_fps = 0;
};

} // namespace HJ
