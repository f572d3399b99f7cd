/*
 * Pairs a start and a stop CKQTime and supplies the interval operations on them: duration,
 * shifting, union, intersection, tests and text. Comparisons are left to the operators of CKQTime,
 * while durations and shifts are worked out in seconds, so that operands in different time formats
 * can be mixed. Overlap and Compare treat the stop as lying outside the span, so spans that merely
 * touch are adjacent and do not overlap. The setters store ends without ordering them, so other
 * methods must cope with a stop before the start.
 */
#include "kestral/time_span.h"

#include "time/text_out.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cwchar>
#include <limits>
#include <type_traits>

// The conversions to record pointers reinterpret this object's bytes, so a member added to either
// class must fail to compile here.
static_assert(std::is_standard_layout_v<CKQTime> && sizeof(CKQTime) == sizeof(tagKQTIME));
static_assert(std::is_standard_layout_v<CKQTimeSpan> && sizeof(CKQTimeSpan) == sizeof(tagKQTIMESPAN));
static_assert(offsetof(tagKQTIMESPAN, stop) == sizeof(tagKQTIME));

// Initialised at compile time, so static objects in other source files can use these constants
// whatever the start-up order.
constinit const CKQTimeSpan CKQTimeSpan::Empty{0.0, 0.0};
// The float maximum leaves room in a double: the length of this span, twice FLT_MAX, is still
// finite, so GetDuration does not turn it into 0.
constinit const CKQTimeSpan CKQTimeSpan::Huge{-static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)};
constinit const CKQTimeSpan CKQTimeSpan::HugePositive{0.0, static_cast<double>(FLT_MAX)};
constinit const CKQTimeSpan CKQTimeSpan::HugeNegative{-static_cast<double>(FLT_MAX), 0.0};
constinit const CKQTimeSpan CKQTimeSpan::Day{0.0, 86400.0};
constinit const CKQTimeSpan CKQTimeSpan::Days{0.0, 172800.0};
constinit const CKQTimeSpan CKQTimeSpan::Undefined{std::numeric_limits<double>::quiet_NaN(),
                                                   std::numeric_limits<double>::quiet_NaN()};

CKQTimeSpan::CKQTimeSpan(tagKQTIMEFORMAT format, double startUnits, double stopUnits, double rate)
    : m_start(format, startUnits, rate), m_stop(format, stopUnits, rate)
{
}

CKQTimeSpan::CKQTimeSpan(tagKQTIMEFORMAT format, const CKQTimeSpan& span, double rate)
    : m_start(format, span.m_start, rate), m_stop(format, span.m_stop, rate)
{
}

// The stop is brought to the format of the start, so a span built from two differently formatted
// times ends up with one.
CKQTimeSpan::CKQTimeSpan(const CKQTime& start, const CKQTime& stop) : m_start(start), m_stop(stop)
{
    m_stop.SetFormat(start);
}

CKQTimeSpan::CKQTimeSpan(const tagKQTIMESPAN& record) : m_start(record.start), m_stop(record.stop)
{
}

void CKQTimeSpan::SetFormat(tagKQTIMEFORMAT format, double rate)
{
    m_start.SetFormat(format, rate);
    m_stop.SetFormat(format, rate);
}

void CKQTimeSpan::SetFormat(const tagKQTIME& record)
{
    m_start.SetFormat(record);
    m_stop.SetFormat(record);
}

void CKQTimeSpan::SetTicksPerSecond(double rate)
{
    m_start.SetTicksPerSecond(rate);
    m_stop.SetTicksPerSecond(rate);
}

CKQTime CKQTimeSpan::GetDuration() const
{
    // Starting from a copy of the stop gives the result that end's format; only the seconds are
    // then replaced.
    CKQTime duration(m_stop);
    const double seconds = m_stop.GetSeconds() - m_start.GetSeconds();
    // A reversed span, or one with undefined or infinite ends, has duration 0 rather than a
    // negative or NaN one.
    duration.SetSeconds(std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
    return duration;
}

void CKQTimeSpan::SetDuration(const CKQTime& duration)
{
    m_stop.SetSeconds(m_start.GetSeconds() + duration.GetSeconds());
}

void CKQTimeSpan::SetDuration(double units)
{
    m_stop = m_start + units;
}

void CKQTimeSpan::SetSpan(const CKQTime& start, const CKQTime& stop)
{
    m_start = start;
    m_stop = stop;
}

void CKQTimeSpan::SetSpan(const CKQTime& start, double stopUnits)
{
    m_start = start;
    m_stop = stopUnits;
}

void CKQTimeSpan::SetSpan(double startUnits, const CKQTime& stop)
{
    m_start = startUnits;
    m_stop = stop;
}

void CKQTimeSpan::SetSpan(double startUnits, double stopUnits)
{
    m_start = startUnits;
    m_stop = stopUnits;
}

CKQTime CKQTimeSpan::GetCenter() const
{
    // A reversed span has duration 0, so nothing is added to its start.
    return m_start + static_cast<double>(GetDuration()) / 2.0;
}

bool CKQTimeSpan::Overlap(const CKQTimeSpan& other) const
{
    // Both comparisons are strict: 0 to 5 and 5 to 9 do not overlap, whereas 0 to 5 and 4 to 9 do.
    return IsNotEmpty() && other.IsNotEmpty() && m_start < other.m_stop && m_stop > other.m_start;
}

bool CKQTimeSpan::Overlap(const CKQTime& start, const CKQTime& stop) const
{
    return IsNotEmpty() && !(start >= stop) && m_start < stop && m_stop > start;
}

bool CKQTimeSpan::Overlap(double startUnits, double stopUnits) const
{
    return IsNotEmpty() && stopUnits > startUnits && m_start < stopUnits && m_stop > startUnits;
}

bool CKQTimeSpan::IsAdjacent(const CKQTimeSpan& other) const
{
    return IsNotEmpty() && other.IsNotEmpty() && (m_start == other.m_stop || m_stop == other.m_start);
}

bool CKQTimeSpan::IsSplitBy(const CKQTimeSpan& other) const
{
    // Strict on both sides, so that a piece remains before and after: 0 to 10 is split by 3 to 5
    // but not by 0 to 5.
    return other.IsNotEmpty() && m_start < other.m_start && m_stop > other.m_stop;
}

bool CKQTimeSpan::Contains(const CKQTimeSpan& other) const
{
    // Shared ends are allowed here, unlike in IsSplitBy, but an empty span is not contained
    // anywhere.
    return other.IsNotEmpty() && m_start <= other.m_start && m_stop >= other.m_stop;
}

// Gives -1 before the span, 0 inside and 1 from the stop onwards. For 2 to 5, time 2 gives 0 and
// time 5 gives 1.
int CKQTimeSpan::Compare(const CKQTime& time) const
{
    if (time < m_start)
        return -1;
    if (time < m_stop)
        return 0;
    return 1;
}

int CKQTimeSpan::Compare(double units) const
{
    if (m_start > units)
        return -1;
    if (m_stop > units)
        return 0;
    return 1;
}

// The stop itself is a permitted result, although Compare places it after the span: 9 confined to
// 2 to 5 becomes 5.
CKQTime CKQTimeSpan::Confine(const CKQTime& time) const
{
    if (m_stop < time)
        return m_stop;
    if (m_start > time)
        return m_start;
    return time;
}

CKQTimeSpan CKQTimeSpan::Confine(const CKQTimeSpan& other) const
{
    CKQTimeSpan moved(other);
    // The other span is moved, not cut: 8 to 14 confined to 0 to 10 becomes 4 to 10. The start is
    // corrected last and so wins when the span is too long: 3 to 15 first becomes -2 to 10, then 0
    // to 12, still past the stop.
    if (m_stop < moved.m_stop)
        moved <<= CKQTime(moved.m_stop.GetSeconds() - m_stop.GetSeconds());
    if (m_start > moved.m_start)
        moved >>= CKQTime(m_start.GetSeconds() - moved.m_start.GetSeconds());
    return moved;
}

void CKQTimeSpan::GetString(wchar_t* buffer, ULONG length, tagKQTIMEFORMAT format, double rate) const
{
    if (!buffer || length == 0)
        return;
    // Each piece is appended within the room left in front of the terminator.
    std::size_t used = kestral::text::Put(buffer, length, "[");
    auto appendTime = [&](const CKQTime& time) {
        time.GetString(buffer + used, static_cast<ULONG>(length - used), format, rate);
        // The time's text is measured afterwards, so it has to be terminated within the room it
        // was given. That keeps `used` below `length`, and `length - used` cannot wrap round.
        used += std::wcslen(buffer + used);
    };
    if (IsEmpty()) {
        used += kestral::text::Put(buffer + used, length - used, "Empty");
    } else {
        appendTime(m_start);
        used += kestral::text::Put(buffer + used, length - used, ",");
        appendTime(m_stop);
    }
    // In a buffer of four characters an empty span reads "[Em": no room is left for the bracket,
    // but the terminator is kept.
    kestral::text::Put(buffer + used, length - used, "]");
}

CKQTimeSpan::operator tagKQTIMESPAN() const
{
    return tagKQTIMESPAN{m_start, m_stop};
}

// The record view of the same bytes; the layouts are asserted equal above.
CKQTimeSpan::operator tagKQTIMESPAN*()
{
    // Writing through this pointer changes the span itself.
    return reinterpret_cast<tagKQTIMESPAN*>(this);
}

CKQTimeSpan::operator const tagKQTIMESPAN*() const
{
    return reinterpret_cast<const tagKQTIMESPAN*>(this);
}

CKQTimeSpan& CKQTimeSpan::operator=(const CKQTimeSpan& other)
{
    m_start = other.m_start;
    m_stop = other.m_stop;
    return *this;
}

CKQTimeSpan& CKQTimeSpan::operator=(const tagKQTIMESPAN& other)
{
    m_start = other.start;
    m_stop = other.stop;
    return *this;
}

void CKQTimeSpan::Copy(const CKQTimeSpan& other)
{
    m_start.Copy(other.m_start);
    m_stop.Copy(other.m_stop);
}

CKQTimeSpan& CKQTimeSpan::operator|=(const CKQTimeSpan& other)
{
    // Empty operands are left out, as their position would otherwise stretch the result. Two
    // separate spans are joined across the gap: 0 to 2 with 5 to 8 gives 0 to 8.
    if (IsEmpty()) {
        *this = other;
    } else if (other.IsNotEmpty()) {
        if (other.m_start < m_start)
            m_start = other.m_start;
        if (other.m_stop > m_stop)
            m_stop = other.m_stop;
    }
    return *this;
}

CKQTimeSpan CKQTimeSpan::operator|(const CKQTimeSpan& other) const
{
    CKQTimeSpan result(*this);
    return result |= other;
}

CKQTimeSpan& CKQTimeSpan::operator&=(const CKQTimeSpan& other)
{
    if (m_start < other.m_start)
        m_start = other.m_start;
    if (m_stop > other.m_stop)
        m_stop = other.m_stop;
    // Only a reversed result is set to zero, through SetSeconds on the existing ends. Spans that
    // touch, such as 0 to 5 and 5 to 9, leave the zero-length span 5 to 5.
    if (m_stop < m_start) {
        m_start.SetSeconds(0.0);
        m_stop.SetSeconds(0.0);
    }
    return *this;
}

CKQTimeSpan CKQTimeSpan::operator&(const CKQTimeSpan& other) const
{
    CKQTimeSpan result(*this);
    if (result.m_start < other.m_start)
        result.m_start = other.m_start;
    if (result.m_stop > other.m_stop)
        result.m_stop = other.m_stop;
    // Here touching spans count as no intersection as well, and Empty is assigned: 0 to 5 with 5
    // to 9 gives 0 to 0, where operator&= keeps 5 to 5.
    if (result.m_stop <= result.m_start)
        result = Empty;
    return result;
}

// Both ends move by the same number of seconds, so the length is kept and the offset may be in a
// format of its own.
CKQTimeSpan& CKQTimeSpan::operator>>=(const CKQTime& offset)
{
    m_start.SetSeconds(m_start.GetSeconds() + offset.GetSeconds());
    m_stop.SetSeconds(m_stop.GetSeconds() + offset.GetSeconds());
    return *this;
}

CKQTimeSpan& CKQTimeSpan::operator<<=(const CKQTime& offset)
{
    m_start.SetSeconds(m_start.GetSeconds() - offset.GetSeconds());
    m_stop.SetSeconds(m_stop.GetSeconds() - offset.GetSeconds());
    return *this;
}
