/*
 * Pins down how a span, made of a start and a stop time, behaves when it is built, reformatted,
 * resized, tested, combined, shifted and printed. Results are read in seconds through Start and
 * Stop, or in units of a format by casting a time to double, so a case shows whether an operation
 * changes the seconds, the format or both. The tests build their own spans and share no changing
 * state. Text drives the string output and adds checks on the buffer around it.
 */
#include <kestral/time_span.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <limits>
#include <string>
#include <vector>

namespace {

// Gives GetString a buffer with four extra characters behind the length it is told about. They are
// filled with '#', so a write past the length shows up as a changed guard character.
std::wstring Text(const CKQTimeSpan& span, tagKQTIMEFORMAT format, ULONG length = 64)
{
    std::vector<wchar_t> buffer(length + 4, L'#');
    span.GetString(buffer.data(), length, format);
    EXPECT_LT(std::wcslen(buffer.data()), length); // terminated inside the buffer
    for (ULONG k = length; k < length + 4; ++k)
        EXPECT_EQ(buffer[k], L'#');
    return std::wstring(buffer.data());
}

double Start(const CKQTimeSpan& s)
{
    return s.GetStart().GetSeconds();
}

double Stop(const CKQTimeSpan& s)
{
    return s.GetStop().GetSeconds();
}

TEST(TimeSpans, ConstructionSetsBothTimes)
{
    // At 25 ticks per second, 25 units are 1.0 s and 50 units are 2.0 s.
    const CKQTimeSpan frames(KQTF_SMPTE_PAL_25, 25.0, 50.0);
    EXPECT_EQ(frames.GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ(frames.GetStop().GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ(Start(frames), 1.0);
    EXPECT_EQ(Stop(frames), 2.0);

    // Building from another span keeps its seconds and gives both ends the new format and rate.
    const CKQTimeSpan samples(KQTF_AUDIO_SAMPLES, frames, 48000.0);
    EXPECT_EQ(samples.GetTicksPerSecond(), 48000.0);
    EXPECT_EQ(samples.GetStop().GetTicksPerSecond(), 48000.0);
    EXPECT_EQ(Stop(samples), 2.0);

    // The stop takes the start's format.
    const CKQTimeSpan mixed(CKQTime(KQTF_SMPTE_NTSC_DF, 30.0), CKQTime(5.0));
    EXPECT_EQ(mixed.GetStop().GetFormat(), KQTF_SMPTE_NTSC_DF);
    EXPECT_EQ(Stop(mixed), 5.0);

    // The 99.0 in the PAL record is ignored because that format has a fixed rate of 25, while the
    // sample rate of 44100 is kept. Unlike the constructor from two times, this one lets the ends
    // differ in format.
    const tagKQTIMESPAN record{{1.0, 99.0, KQTF_SMPTE_PAL_25}, {3.0, 44100.0, KQTF_AUDIO_SAMPLES}};
    const CKQTimeSpan fromRecord(record);
    EXPECT_EQ(fromRecord.GetTicksPerSecond(), 25.0);
    EXPECT_EQ(fromRecord.GetStop().GetTicksPerSecond(), 44100.0);
    const tagKQTIMESPAN back = fromRecord;
    EXPECT_EQ(back.stop.seconds, 3.0);
    const tagKQTIMESPAN* view = fromRecord;
    EXPECT_EQ(view->start.format, KQTF_SMPTE_PAL_25);
    EXPECT_EQ(view->stop.seconds, 3.0);

    const CKQTimeSpan plain(0.5, 1.5);
    EXPECT_EQ(plain.GetFormat(), KQTF_SECONDS);
}

TEST(TimeSpans, ConstantsAreSecondsSpans)
{
    EXPECT_EQ(Stop(CKQTimeSpan::Huge), 3.4028234663852886e38);
    EXPECT_EQ(Start(CKQTimeSpan::Huge), -3.4028234663852886e38);
    EXPECT_EQ(Start(CKQTimeSpan::HugePositive), 0.0);
    EXPECT_EQ(Stop(CKQTimeSpan::HugeNegative), 0.0);
    EXPECT_EQ(Stop(CKQTimeSpan::Day), 86400.0);
    EXPECT_EQ(Stop(CKQTimeSpan::Days), 172800.0);
    EXPECT_TRUE(CKQTimeSpan::Empty.IsEmpty());
    EXPECT_TRUE(CKQTimeSpan::Undefined.GetStart().IsUndefined());
    EXPECT_EQ(CKQTimeSpan::Day.GetFormat(), KQTF_SECONDS);
}

TEST(TimeSpans, FormatChangesKeepTheSeconds)
{
    CKQTimeSpan s(1.0, 2.0);
    s.SetFormat(KQTF_SMPTE_PAL_25);
    EXPECT_EQ(s.GetStop().GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ(static_cast<double>(s.GetStop()), 50.0);
    // Only the format and rate of the argument count, not its value. The stop stays at 2.0 s,
    // which is 20 units at 10 per second.
    s.SetFormat(CKQTime(KQTF_VIDEO_FRAMES, 0.0, 10.0));
    EXPECT_EQ(static_cast<double>(s.GetStop()), 20.0);
    // A video frame format has no rate of its own, so the rate changes in place: 1.0 s becomes 4
    // units.
    s.SetTicksPerSecond(4.0);
    EXPECT_EQ(s.GetFormat(), KQTF_VIDEO_FRAMES);
    EXPECT_EQ(static_cast<double>(s.GetStart()), 4.0);
    CKQTimeSpan user(KQTF_SMPTE_NTSC_DF, 0.0, 1.0);
    // The fixed NTSC rate cannot become 25, so both ends turn into user units instead.
    user.SetTicksPerSecond(25.0);
    EXPECT_EQ(user.GetFormat(), KQTF_USER_UNITS);
    EXPECT_EQ(user.GetStop().GetFormat(), KQTF_USER_UNITS);
}

TEST(TimeSpans, DurationCenterAndSetters)
{
    // A reversed span has a duration of zero, not -2, and an undefined one gives zero, not NaN.
    EXPECT_EQ(CKQTimeSpan(5.0, 3.0).GetDuration().GetSeconds(), 0.0);
    EXPECT_EQ(CKQTimeSpan::Undefined.GetDuration().GetSeconds(), 0.0);
    const CKQTimeSpan frames(KQTF_SMPTE_PAL_25, 10.0, 30.0);
    EXPECT_EQ(frames.GetDuration().GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_DOUBLE_EQ(static_cast<double>(frames.GetDuration()), 20.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(frames.GetCenter()), 20.0);

    CKQTimeSpan s(KQTF_SMPTE_PAL_25, 0.0, 0.0);
    s.SetStart(5.0); // units of the start's format
    // The duration is added to the start: 5 + 10 = 15 frames. As a time of 1.0 s it gives 0.2 +
    // 1.0 = 1.2 s.
    s.SetDuration(10.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(s.GetStop()), 15.0);
    s.SetDuration(CKQTime(1.0));
    EXPECT_DOUBLE_EQ(Stop(s), 1.2);
    s.SetStop(CKQTime(3.0)); // seconds only: the format stays
    EXPECT_EQ(s.GetStop().GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ(Stop(s), 3.0);
    // The second argument is the stop, not a duration: 100 units at 25 per second are 4.0 s,
    // whereas a duration would end at 5.0 s. Plain doubles count units and times carry seconds, in
    // either position.
    s.SetSpan(CKQTime(1.0), 100.0);
    EXPECT_EQ(Start(s), 1.0);
    EXPECT_EQ(Stop(s), 4.0);
    s.SetSpan(25.0, CKQTime(2.0));
    EXPECT_EQ(Start(s), 1.0);
    EXPECT_EQ(Stop(s), 2.0);
    s.SetSpan(0.0, 5.0);
    EXPECT_EQ(Stop(s), 0.2);
    s.SetSpan(CKQTime(7.0), CKQTime(8.0));
    EXPECT_EQ(Start(s), 7.0);
}

TEST(TimeSpans, TestsCompareByTheSpansFormat)
{
    const CKQTimeSpan s(2.0, 5.0);
    // A span includes its start but not its stop, so neighbours that touch share no instant.
    EXPECT_TRUE(s.Hit(CKQTime(2.0)));
    EXPECT_FALSE(s.Hit(CKQTime(5.0)));
    EXPECT_FALSE(s.Hit(4.9999999995)); // within the tolerance of the stop
    EXPECT_TRUE(s.Hit(4.5));
    EXPECT_TRUE(s.Overlap(CKQTimeSpan(4.0, 9.0)));
    EXPECT_FALSE(s.Overlap(CKQTimeSpan(5.0, 9.0)));
    // An empty or reversed range overlaps nothing, even when it lies inside the span.
    EXPECT_FALSE(s.Overlap(CKQTimeSpan(3.0, 3.0)));
    EXPECT_TRUE(s.Overlap(CKQTime(0.0), CKQTime(2.5)));
    EXPECT_FALSE(s.Overlap(CKQTime(3.0), CKQTime(2.5)));
    EXPECT_TRUE(s.Overlap(1.0, 3.0));
    EXPECT_FALSE(s.Overlap(3.0, 1.0));
    EXPECT_TRUE(s.IsAdjacent(CKQTimeSpan(5.0, 6.0)));
    EXPECT_TRUE(s.IsAdjacent(CKQTimeSpan(0.0, 2.0)));
    EXPECT_FALSE(s.IsAdjacent(CKQTimeSpan(5.0, 5.0)));
    // Splitting needs the time, or both ends of a span, to lie strictly inside, so sharing the
    // start is not enough. Contains does accept a shared start.
    EXPECT_TRUE(s.IsSplitBy(CKQTime(3.0)));
    EXPECT_FALSE(s.IsSplitBy(CKQTime(2.0)));
    EXPECT_TRUE(s.IsSplitBy(CKQTimeSpan(3.0, 4.0)));
    EXPECT_FALSE(s.IsSplitBy(CKQTimeSpan(2.0, 4.0)));
    EXPECT_TRUE(s.Contains(CKQTimeSpan(2.0, 4.0)));
    EXPECT_FALSE(s.Contains(CKQTimeSpan(3.0, 3.0)));
    EXPECT_FALSE(s.Contains(CKQTimeSpan(1.0, 4.0)));
    // The result is -1 before the span, 0 inside and 1 from the stop onwards, hence 1 for 5.0.
    EXPECT_EQ(s.Compare(CKQTime(1.0)), -1);
    EXPECT_EQ(s.Compare(CKQTime(2.0)), 0);
    EXPECT_EQ(s.Compare(CKQTime(5.0)), 1);
    EXPECT_EQ(s.Compare(1.0), -1);
    EXPECT_EQ(s.Compare(4.0), 0);
    EXPECT_EQ(s.Compare(6.0), 1);

    // In a frame format, times on the same frame are the same.
    const CKQTimeSpan ntsc(KQTF_SMPTE_NTSC_DF, CKQTimeSpan(0.0, 1.0));
    // At about 29.97 frames per second, 1.0 s and 1.01 s both round to frame 30, so 1.01 s counts
    // as the stop itself. Likewise 0.001 s is frame 0, but 1.2 s is frame 36.
    EXPECT_TRUE(ntsc.IsAdjacent(CKQTimeSpan(1.01, 2.0)));
    EXPECT_FALSE(ntsc.Hit(CKQTime(1.01)));
    EXPECT_TRUE(CKQTimeSpan(KQTF_SMPTE_NTSC_DF, CKQTimeSpan(1.0, 1.01)).IsEmpty());
    EXPECT_EQ(ntsc, CKQTimeSpan(KQTF_SMPTE_NTSC_DF, CKQTimeSpan(0.001, 1.01)));
    EXPECT_NE(ntsc, CKQTimeSpan(0.0, 1.2));
}

TEST(TimeSpans, ConfineMovesWithoutResizing)
{
    const CKQTimeSpan box(2.0, 10.0);
    CKQTimeSpan moved = box.Confine(CKQTimeSpan(0.0, 4.0));
    EXPECT_EQ(Start(moved), 2.0);
    EXPECT_EQ(Stop(moved), 6.0);
    // A span of 12 s cannot fit into a box of 8 s, so its start is aligned and its stop runs over
    // to 14.0.
    moved = box.Confine(CKQTimeSpan(0.0, 12.0));
    EXPECT_EQ(Start(moved), 2.0);
    EXPECT_EQ(Stop(moved), 14.0);
    // The stop is 2 s too far, so both ends move back by 2 s.
    moved = box.Confine(CKQTimeSpan(8.0, 12.0));
    EXPECT_EQ(Start(moved), 6.0);
    EXPECT_EQ(Stop(moved), 10.0);
    // A single time is clamped, and here the stop itself is a possible result.
    EXPECT_EQ(box.Confine(CKQTime(11.0)).GetSeconds(), 10.0);
    EXPECT_EQ(box.Confine(CKQTime(1.0)).GetSeconds(), 2.0);
    EXPECT_EQ(box.Confine(CKQTime(3.0)).GetSeconds(), 3.0);
}

TEST(TimeSpans, UnionAndIntersection)
{
    // The union also covers the gap from 1.0 to 5.0. An empty operand adds nothing, so 4.0 does
    // not stretch the last union below.
    EXPECT_EQ(CKQTimeSpan(0.0, 1.0) | CKQTimeSpan(5.0, 6.0), CKQTimeSpan(0.0, 6.0));
    CKQTimeSpan empty(KQTF_SMPTE_PAL_25, 3.0, 3.0);
    empty |= CKQTimeSpan(1.0, 2.0);
    EXPECT_EQ(empty.GetFormat(), KQTF_SMPTE_PAL_25); // takes the seconds only
    EXPECT_EQ(Stop(empty), 2.0);
    EXPECT_EQ(CKQTimeSpan(0.0, 1.0) | CKQTimeSpan(4.0, 4.0), CKQTimeSpan(0.0, 1.0));

    const CKQTimeSpan a(0.0, 10.0);
    // The two operators differ when spans only touch: & gives an empty span at 0.0, while &=
    // leaves one at the shared edge, 10.0. With a real gap, &= gives 0.0 as well.
    const CKQTimeSpan apart = a & CKQTimeSpan(10.0, 20.0);
    EXPECT_EQ(Start(apart), 0.0);
    EXPECT_EQ(Stop(apart), 0.0);
    CKQTimeSpan touching = a;
    touching &= CKQTimeSpan(10.0, 20.0);
    EXPECT_EQ(Start(touching), 10.0);
    EXPECT_EQ(Stop(touching), 10.0);
    CKQTimeSpan far = a;
    far &= CKQTimeSpan(20.0, 30.0);
    EXPECT_EQ(Start(far), 0.0);
    EXPECT_EQ(Stop(far), 0.0);
    EXPECT_EQ(a & CKQTimeSpan(5.0, 20.0), CKQTimeSpan(5.0, 10.0));
    const CKQTimeSpan pal = CKQTimeSpan(KQTF_SMPTE_PAL_25, 0.0, 100.0) & CKQTimeSpan(1.0, 2.0);
    EXPECT_EQ(pal.GetFormat(), KQTF_SMPTE_PAL_25);
    // Even an empty result keeps the left operand's format.
    const CKQTimeSpan palEmpty = CKQTimeSpan(KQTF_SMPTE_PAL_25, 0.0, 10.0) & CKQTimeSpan(20.0, 30.0);
    EXPECT_EQ(palEmpty.GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_TRUE(palEmpty.IsEmpty());
}

TEST(TimeSpans, AssignmentCopyAndShifts)
{
    CKQTimeSpan s(KQTF_SMPTE_PAL_25, 0.0, 0.0);
    s = CKQTimeSpan(1.0, 2.0);
    EXPECT_EQ(s.GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ(Stop(s), 2.0);
    const tagKQTIMESPAN record{{3.0, 1.0, KQTF_SECONDS}, {4.0, 1.0, KQTF_SECONDS}};
    // Assigning a record replaces the seconds only, as assigning a span does. Copy is what also
    // takes the format.
    s = record;
    EXPECT_EQ(s.GetStop().GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ(Start(s), 3.0);
    s.Copy(CKQTimeSpan(5.0, 6.0));
    EXPECT_EQ(s.GetFormat(), KQTF_SECONDS);
    // 25 PAL frames are 1.0 s, so the span moves from 5.0-6.0 to 6.0-7.0.
    s >>= CKQTime(KQTF_SMPTE_PAL_25, 25.0);
    EXPECT_EQ(Start(s), 6.0);
    EXPECT_EQ(Stop(s << CKQTime(6.0)), 1.0);
    EXPECT_EQ(Start(s >> CKQTime(1.0)), 7.0);
    s <<= CKQTime(6.0);
    EXPECT_EQ(Start(s), 0.0);
}

TEST(TimeSpans, TextIsBracketedAndFitsTheBuffer)
{
    EXPECT_EQ(Text(CKQTimeSpan(3.0, 3.0), KQTF_SECONDS), L"[Empty]");
    EXPECT_EQ(Text(CKQTimeSpan(0.0, 1.0), KQTF_SECONDS), L"[0.00 sec,1.00 sec]");
    EXPECT_EQ(Text(CKQTimeSpan(0.0, 3600.0), KQTF_SMPTE_PAL_25), L"[00:00:00:00,01:00:00:00]");
    // The length includes the terminator, so 10 leaves room for nine characters and the text is
    // cut in mid-span without a closing bracket.
    EXPECT_EQ(Text(CKQTimeSpan(0.0, 1.0), KQTF_SECONDS, 10), L"[0.00 sec");
    EXPECT_EQ(Text(CKQTimeSpan(0.0, 1.0), KQTF_SECONDS, 13), L"[0.00 sec,1.");
    EXPECT_EQ(Text(CKQTimeSpan(0.0, 1.0), KQTF_SECONDS, 1), L"");
    // The returned text is dropped, because the checks inside Text are what matter for each
    // length.
    for (ULONG length = 1; length < 30; ++length)
        Text(CKQTimeSpan(0.0, 3600.0), KQTF_SMPTE_NTSC_DF, length);
}

} // namespace
