// A half-open range [start, stop) of media time made of two CKQTime values.
// Comparisons follow CKQTime: the left operand's format decides.
#pragma once

#include "kestral/time_value.h"

// The plain record that crosses module interfaces.
struct tagKQTIMESPAN {
    tagKQTIME start;
    tagKQTIME stop;
};

// Same layout as tagKQTIMESPAN. Its format and rate are those of its start.
class CKQTimeSpan {
public:
    using ValueType = CKQTime;

    static const CKQTimeSpan Empty;        // [0, 0]
    static const CKQTimeSpan Huge;         // [HugeNegative, HugePositive]
    static const CKQTimeSpan HugePositive; // [0, HugePositive]
    static const CKQTimeSpan HugeNegative; // [HugeNegative, 0]
    static const CKQTimeSpan Day;          // [0, 86400 s]
    static const CKQTimeSpan Days;         // [0, 172800 s]
    static const CKQTimeSpan Undefined;    // [NaN, NaN]

    constexpr CKQTimeSpan() = default;
    // Start and stop counted in units of `format`.
    CKQTimeSpan(tagKQTIMEFORMAT format, double startUnits, double stopUnits, double rate = 1.0);
    constexpr CKQTimeSpan(const CKQTimeSpan&) = default;
    // The same span counted in `format`.
    CKQTimeSpan(tagKQTIMEFORMAT format, const CKQTimeSpan& span, double rate = 1.0);
    // Seconds, format 1.
    constexpr CKQTimeSpan(double startSeconds, double stopSeconds) : m_start(startSeconds), m_stop(stopSeconds) {}
    // The stop takes the start's format and rate.
    CKQTimeSpan(const CKQTime& start, const CKQTime& stop);
    CKQTimeSpan(const tagKQTIMESPAN& record);
    ~CKQTimeSpan() = default;

    tagKQTIMEFORMAT GetFormat() const { return m_start.GetFormat(); }
    double GetTicksPerSecond() const { return m_start.GetTicksPerSecond(); }
    void SetFormat(tagKQTIMEFORMAT format, double rate = 1.0);
    void SetFormat(const tagKQTIME& record);
    // Sets the rate of both times; each becomes format 11 unless it is 12 or 31.
    void SetTicksPerSecond(double rate);

    CKQTime& GetStart() { return m_start; }
    const CKQTime& GetStart() const { return m_start; }
    CKQTime& GetStop() { return m_stop; }
    const CKQTime& GetStop() const { return m_stop; }
    // A copy of the stop holding stop - start, or 0 when that is negative or undefined.
    CKQTime GetDuration() const;
    // A time sets the seconds; a double counts units of that bound's own format.
    void SetStart(const CKQTime& start) { m_start = start; }
    void SetStart(double units) { m_start = units; }
    void SetStop(const CKQTime& stop) { m_stop = stop; }
    void SetStop(double units) { m_stop = units; }
    void SetDuration(const CKQTime& duration);
    void SetDuration(double units);
    void SetSpan(const CKQTime& start, const CKQTime& stop);
    void SetSpan(const CKQTime& start, double stopUnits);
    void SetSpan(double startUnits, const CKQTime& stop);
    void SetSpan(double startUnits, double stopUnits);
    CKQTime GetCenter() const;

    bool IsEmpty() const { return m_start >= m_stop; }
    bool IsNotEmpty() const { return !IsEmpty(); }
    bool Hit(const CKQTime& time) const { return m_start <= time && m_stop > time; }
    bool Hit(double units) const { return m_start <= units && m_stop > units; }
    bool Overlap(const CKQTimeSpan& other) const;
    bool Overlap(const CKQTime& start, const CKQTime& stop) const;
    bool Overlap(double startUnits, double stopUnits) const;
    bool IsAdjacent(const CKQTimeSpan& other) const;
    bool IsSplitBy(const CKQTime& time) const { return m_start < time && m_stop > time; }
    bool IsSplitBy(const CKQTimeSpan& other) const;
    bool Contains(const CKQTimeSpan& other) const;
    // -1 before the span, 0 inside, 1 at or after its stop.
    int Compare(const CKQTime& time) const;
    int Compare(double units) const;

    // The time moved into the span.
    CKQTime Confine(const CKQTime& time) const;
    // The other span moved, not resized, into this one.
    CKQTimeSpan Confine(const CKQTimeSpan& other) const;

    // "[start,stop]" or "[Empty]", the times written as CKQTime::GetString does;
    // shortened to fit and always terminated.
    void GetString(wchar_t* buffer, ULONG length, tagKQTIMEFORMAT format, double rate = 1.0) const;

    operator tagKQTIMESPAN() const;
    operator tagKQTIMESPAN*();
    operator const tagKQTIMESPAN*() const;

    // Assignment copies the seconds only; Copy takes everything.
    CKQTimeSpan& operator=(const CKQTimeSpan& other);
    CKQTimeSpan& operator=(const tagKQTIMESPAN& other);
    void Copy(const CKQTimeSpan& other);

    bool operator==(const CKQTimeSpan& other) const { return m_start == other.m_start && m_stop == other.m_stop; }
    bool operator!=(const CKQTimeSpan& other) const { return !(*this == other); }

    // The covering span, across any gap.
    CKQTimeSpan& operator|=(const CKQTimeSpan& other);
    CKQTimeSpan operator|(const CKQTimeSpan& other) const;
    // The common part. In place, spans that do not meet become [0, 0] and
    // touching ones a zero-length span where they touch; the copying form
    // gives Empty for both.
    CKQTimeSpan& operator&=(const CKQTimeSpan& other);
    CKQTimeSpan operator&(const CKQTimeSpan& other) const;

    CKQTimeSpan& operator>>=(const CKQTime& offset);
    CKQTimeSpan& operator<<=(const CKQTime& offset);
    CKQTimeSpan operator>>(const CKQTime& offset) const { return CKQTimeSpan(*this) >>= offset; }
    CKQTimeSpan operator<<(const CKQTime& offset) const { return CKQTimeSpan(*this) <<= offset; }

private:
    CKQTime m_start;
    CKQTime m_stop;
};
