/*
 * Checks TimeCode as a frame count that is shown as hours, minutes, seconds and frames: stepping,
 * drop-frame labels, text in both directions, arithmetic and conversion between rates. Most tests
 * build a value with at(), act on it, and compare either the label from text() or the count from
 * Position(). Wide areas are driven by tables whose rows hold the input, the expected HRESULT and
 * the expected value. Where an operation is refused, the tests also check that the object kept its
 * earlier value.
 */
#include <tessel/timecode.h>

#include <gtest/gtest.h>

#include <platform/text.h>

#include <climits>

namespace {

using HJ::Rational;
using HJ::TimeCode;

// The frames argument is an int and is not limited to the rate, because some tests need values
// such as 120 samples at 48000 or INT_MAX.
TimeCode at(int fps, bool drop, short h, short m, short s, int f)
{
    return TimeCode(fps, drop, h, m, s, f);
}

std::string text(const TimeCode& tc)
{
    return platform::ToUtf8(tc.Text());
}

// One start label, a signed number of frames to add, and the label expected afterwards.
struct StepCase {
    int fps;
    bool drop;
    short h, m, s;
    int f;
    LONGLONG add;
    const char* expected;
};

// The number of labels skipped grows with the rate: one at 24, two at 30 and four at 60. So
// 00;00;59;29 plus one frame at 30 is 00;01;00;02, while the step into minute 10 lands on
// 00;10;00;00.
TEST(TimeCode, DropFrameSkipsLabelsAtMinutesButNotTenMinutes)
{
    const StepCase cases[] = {
        {30, true, 0, 0, 59, 29, 1, "00;01;00;02"},  {30, true, 0, 1, 0, 2, -1, "00;00;59;29"},
        {30, true, 0, 9, 59, 29, 1, "00;10;00;00"},  {30, true, 0, 10, 59, 29, 1, "00;11;00;02"},
        {30, true, 0, 59, 59, 29, 1, "01;00;00;00"}, {30, true, 0, 1, 0, 28, 2, "00;01;01;00"},
        {24, true, 0, 0, 59, 23, 1, "00;01;00;01"},  {60, true, 0, 0, 59, 59, 1, "00;01;00;04"},
        {30, false, 0, 0, 59, 29, 1, "00:01:00:00"}, {25, false, 9, 59, 59, 24, 1, "10:00:00:00"},
    };
    for (const auto& c : cases) {
        const TimeCode next = at(c.fps, c.drop, c.h, c.m, c.s, c.f) + c.add;
        EXPECT_EQ(text(next), c.expected) << c.fps << " fps from " << text(at(c.fps, c.drop, c.h, c.m, c.s, c.f));
        EXPECT_EQ(next.GetFPS(), c.fps);
        EXPECT_EQ(next.GetDrop(), c.drop);
    }
}

TEST(TimeCode, DropFramePositions)
{
    // An hour at 30 has 108000 labels, and two are skipped in 54 of its 60 minutes: 108000 - 108 =
    // 107892.
    EXPECT_EQ(at(30, true, 1, 0, 0, 0).Position(), 107892);
    // Nine of the first ten minutes skip two labels each: 18000 - 18 = 17982.
    EXPECT_EQ(at(30, true, 0, 10, 0, 0).Position(), 17982);
    // The raw label count is 1802, less the two skipped labels, so this frame directly follows
    // 00;00;59;29 at 1799.
    EXPECT_EQ(at(30, true, 0, 1, 0, 2).Position(), 1800);
    // Labels that drop frame skips read as the label two frames earlier.
    EXPECT_EQ(at(30, true, 0, 1, 0, 0).Position(), at(30, true, 0, 0, 59, 28).Position());
    EXPECT_EQ(at(30, true, 0, 1, 0, 1).Position(), at(30, true, 0, 0, 59, 29).Position());
}

TEST(TimeCode, EveryPositionReadsBackThroughItsFields)
{
    struct Rate {
        int fps;
        bool drop;
    };
    for (const Rate r : {Rate{30, true}, Rate{60, true}, Rate{24, true}, Rate{30, false}, Rate{25, false}}) {
        // At 30 drop this gives 19800 positions. The first ten minutes end at 17982 and
        // 00;11;00;02 is position 19782, so the run also crosses the first skip of the second
        // block.
        const LONGLONG span = 11LL * 60 * r.fps; // past the first ten-minute block
        for (LONGLONG p = 0; p < span; ++p) {
            TimeCode tc;
            // ASSERT rather than EXPECT, so a broken conversion stops at its first position
            // instead of reporting thousands.
            ASSERT_EQ(tc.FromOffset(p, r.fps, r.drop), S_OK);
            ASSERT_EQ(tc.Position(), p) << r.fps << (r.drop ? " drop " : " ") << text(tc);
            // Only the first second of a minute that is not a multiple of ten has missing labels;
            // fps / 15 gives their number as 1, 2 or 4.
            if (r.drop && tc.GetSeconds() == 0 && tc.GetMinutes() % 10 != 0) {
                ASSERT_GE(tc.GetFrames(), r.fps / 15) << "a skipped label was produced: " << text(tc);
            }
        }
    }
}

TEST(TimeCode, FromOffsetWrapsNegativesOnceAndNeverWrapsHours)
{
    TimeCode tc;
    // A negative offset has one day added: -1 + 2592000 is the last frame of the day.
    ASSERT_EQ(tc.FromOffset(-1, 30, false), S_OK);
    EXPECT_EQ(text(tc), "23:59:59:29");
    // 2592000 is 24 * 3600 * 30, exactly one day, and the hours run on to 24 instead of returning
    // to zero.
    ASSERT_EQ(tc.FromOffset(2592000, 30, false), S_OK);
    EXPECT_EQ(text(tc), "24:00:00:00");
    ASSERT_EQ(tc.FromOffset(-1, 30, true), S_OK);
    EXPECT_EQ(text(tc), "23;59;59;29");
}

// Covers a bad rate given as an argument as well as one already held by the object. The former
// must leave tc as it was, which its text confirms after each group of calls.
TEST(TimeCode, RatesOfZeroOrLessAreRefusedWithoutDividing)
{
    TimeCode tc = at(30, false, 1, 2, 3, 4);
    EXPECT_EQ(tc.FromOffset(100, 0, false), E_INVALIDARG);
    EXPECT_EQ(tc.FromOffset(100, -30, false), E_INVALIDARG);
    EXPECT_EQ(text(tc), "01:02:03:04");

    // With no seconds to count in, arithmetic keeps the count in the frames field.
    const TimeCode zero;
    // A default TimeCode has a rate of 0, so nothing can carry from frames into seconds.
    const TimeCode moved = zero + 10;
    EXPECT_EQ(moved.GetFrames(), 10);
    EXPECT_EQ(moved.Position(), 10);
    EXPECT_EQ((moved - zero).Position(), 10);
    // A negative rate is treated the same way: 7 / 2 truncates to 3 and stays in the frames field.
    EXPECT_EQ((at(-5, false, 0, 0, 0, 7) / 2).GetFrames(), 3);

    EXPECT_EQ(tc.MapOffset(Rational{0, 1}, 0, Rational{1, 1}), E_INVALIDARG);
    EXPECT_EQ(tc.MapOffset(Rational{30, 0}, 0, Rational{1, 1}), E_INVALIDARG);
    EXPECT_EQ(tc.MapOffset(Rational{-24, 1}, 0, Rational{1, 1}), E_INVALIDARG);
    EXPECT_EQ(tc.MapOffset(0, 0, Rational{1, 1}), E_INVALIDARG);
    EXPECT_EQ(zero.GetFPS(), 0);
    // Here the requested rate is valid and the object's own rate of 0 is the reason for the
    // refusal.
    TimeCode rateless;
    EXPECT_EQ(rateless.MapOffset(24, 0, Rational{1, 1}), E_INVALIDARG);
    EXPECT_EQ(text(tc), "01:02:03:04");
}

// Two digits are a minimum width, not a limit: 120 frames and 123 hours are written in full.
// Semicolons mark drop frame in all three separator places.
TEST(TimeCode, TextForms)
{
    EXPECT_EQ(text(at(30, false, 1, 2, 3, 4)), "01:02:03:04");
    EXPECT_EQ(text(at(30, true, 1, 2, 3, 4)), "01;02;03;04");
    EXPECT_EQ(text(at(30, true, 0, 1, 0, 2)), "00;01;00;02");
    EXPECT_EQ(text(at(25, false, 10, 0, 0, 0)), "10:00:00:00");
    EXPECT_EQ(text(at(48000, false, 0, 0, 0, 120)), "00:00:00:120");
    EXPECT_EQ(text(at(30, false, 123, 0, 0, 0)), "123:00:00:00");
}

// For rows that expect S_FALSE, the minutes value is not compared; hours must be zero and seconds
// and frames must match.
struct TimecodeParseCase {
    const wchar_t* text;
    HRESULT result;
    short h, m, s;
    int f;
    bool drop;
};

// Frames are found first, so a short text still fills them: "12:34" gives frames 34 with seconds
// 0, and "5:12:34" gives seconds 12 and frames 34. In the oversized row hours and frames stop at
// their type's maximum, while minutes and seconds read -1.
TEST(TimeCode, ReadsTextFromTheEnd)
{
    const TimecodeParseCase cases[] = {
        {L"01:00:00;00", S_OK, 1, 0, 0, 0, true},
        {L"01:02:03:04", S_OK, 1, 2, 3, 4, false},
        {L"1;2;3;4", S_OK, 1, 2, 3, 4, true},
        {L"01;02:03:04", S_OK, 1, 2, 3, 4, false}, // only the frames separator decides
        {L" -3:02:03:04", S_OK, -3, 2, 3, 4, false},
        {L"12:34", S_FALSE, 0, 0, 0, 34, false},
        {L"5:12:34", S_FALSE, 0, 0, 12, 34, false},
        {L"", S_FALSE, 0, 0, 0, 0, false},
        {L";", S_FALSE, 0, 0, 0, 0, true},
        {L"17", S_FALSE, 0, 0, 0, 17, false},
        {L"99999999999999:99999999999:9999999999999:99999999999999", S_OK, SHRT_MAX, -1, -1, INT_MAX, false},
    };
    for (const auto& c : cases) {
        // Every field starts at 9, so one that the parse leaves unwritten cannot pass for a zero.
        TimeCode tc = at(30, false, 9, 9, 9, 9);
        EXPECT_EQ(tc.InitFromString(c.text, 30), c.result) << platform::ToUtf8(c.text);
        EXPECT_EQ(tc.GetFPS(), 30);
        EXPECT_EQ(tc.GetDrop(), c.drop) << platform::ToUtf8(c.text);
        EXPECT_EQ(tc.GetFrames(), c.f) << platform::ToUtf8(c.text);
        if (c.result == S_OK) {
            EXPECT_EQ(tc.GetHours(), c.h) << platform::ToUtf8(c.text);
            EXPECT_EQ(tc.GetMinutes(), c.m) << platform::ToUtf8(c.text);
            EXPECT_EQ(tc.GetSeconds(), c.s) << platform::ToUtf8(c.text);
        } else {
            EXPECT_EQ(tc.GetHours(), 0) << "fields not read are zero: " << platform::ToUtf8(c.text);
            EXPECT_EQ(tc.GetSeconds(), c.s) << platform::ToUtf8(c.text);
        }
    }
    TimeCode tc = at(30, false, 1, 2, 3, 4);
    // A null text is refused before anything is written, so the old label survives.
    EXPECT_EQ(tc.InitFromString(nullptr, 25), E_POINTER);
    EXPECT_EQ(text(tc), "01:02:03:04");
}

// Both constructors, with an integer and with a Rational rate, must throw for this combination.
// The setters accept it, so a TimeCode in this state can still exist.
TEST(TimeCode, ConstructionRefusesDropFrameAt25)
{
    try {
        TimeCode tc(25, true, 0, 0, 0, 0);
        FAIL() << "25 fps drop frame was accepted";
    } catch (const HJ::ErrorIF& e) {
        EXPECT_EQ(e.GetCode(), 21);
    }
    EXPECT_THROW(TimeCode(Rational{25, 1}, true, 0, 0, 0, 0), HJ::ErrorIF);
    EXPECT_NO_THROW(TimeCode(25, false, 0, 0, 0, 0));

    // A fractional rate is rounded to the nearest whole one: 29.97 becomes 30, 23.976 becomes 24
    // and 59.94 becomes 60. A zero denominator yields rate 0 and does not throw.
    const TimeCode ntsc(Rational{2997, 100}, true, 0, 0, 0, 0);
    EXPECT_EQ(ntsc.GetFPS(), 30);
    EXPECT_TRUE(ntsc.GetDrop());
    EXPECT_EQ(TimeCode(Rational{24000, 1001}, false, 0, 0, 0, 0).GetFPS(), 24);
    EXPECT_EQ(TimeCode(Rational{60000, 1001}, false, 0, 0, 0, 0).GetFPS(), 60);
    EXPECT_EQ(TimeCode(Rational{25, 0}, false, 0, 0, 0, 0).GetFPS(), 0);

    TimeCode unchecked;
    unchecked.SetFPS(25);
    unchecked.SetDrop(true); // setters do not check
    EXPECT_TRUE(unchecked.GetDrop());
}

TEST(Rational, EqualityComparesQuotients)
{
    // The extra parentheses keep the commas inside the braces from splitting the macro arguments.
    EXPECT_EQ((Rational{30000, 1001}), (Rational{60000, 2002}));
    EXPECT_EQ((Rational{25, 1}), (Rational{50, 2}));
    EXPECT_NE((Rational{24, 1}), (Rational{25, 1}));
    EXPECT_NE((Rational{30000, 1001}), (Rational{30, 1}));
    // A zero denominator has no quotient to compare, so {1, 0} equals itself but not {2, 0}.
    EXPECT_NE((Rational{1, 0}), (Rational{2, 0}));
    EXPECT_EQ((Rational{1, 0}), (Rational{1, 0}));
}

// The result takes the rate of the left operand: 30 + 25 = 55 frames reads as 00:00:01:25 at 30.
// Comparison ignores the rate too, so 25 frames at 30 equal one second at 25.
TEST(TimeCode, ArithmeticAndComparisonWorkOnFrameCounts)
{
    const TimeCode a = at(30, false, 0, 0, 1, 0);
    const TimeCode b = at(25, false, 0, 0, 1, 0);
    EXPECT_EQ(text(a + b), "00:00:01:25") << "the right side counts its own frames, unconverted";
    EXPECT_EQ(text(a - b), "00:00:00:05");
    EXPECT_TRUE(b < a) << "25 frames are fewer than 30";
    EXPECT_TRUE(a > b);
    EXPECT_TRUE(at(30, false, 0, 0, 0, 25) == b);
    EXPECT_TRUE(a != b);
    // 108001 / 2 truncates to 54000 frames, which is half an hour.
    EXPECT_EQ(text(at(30, false, 1, 0, 0, 1) / 2), "00:30:00:00");
    EXPECT_EQ(text(at(30, false, 0, 0, 0, 7) / -2), "23:59:59:27") << "truncates toward zero, then wraps";
    // Dividing by zero leaves the value as it was.
    EXPECT_EQ(text(a / 0), "00:00:01:00");
    EXPECT_EQ(text(a - 31), "23:59:59:29");

    TimeCode c = a;
    c += b;
    EXPECT_EQ(text(c), "00:00:01:25");
    c -= a;
    EXPECT_EQ(text(c), "00:00:00:25");
    // Reset clears the position but keeps the rate.
    c.Reset();
    EXPECT_EQ(text(c), "00:00:00:00");
    EXPECT_EQ(c.GetFPS(), 30);
}

// The first fields give the start value, the middle ones the arguments of MapOffset. For a failing
// row, newFps and newPosition repeat the start, since a failure must change nothing.
struct MapCase {
    const char* what;
    int fps;
    bool drop;
    LONGLONG position;
    Rational newRate;
    LONG phase;
    Rational source;
    HRESULT result;
    int newFps;
    LONGLONG newPosition;
};

// From 30 to 24 each five frames become four: 17982 is 3596 groups and 2 over, so 3596 * 4 + 2 =
// 14386. Phase repeats every five, so 7 acts as 2. Between 24 and 25 the count is kept. Other
// multiples go through 24: 16 frames at 96 are 4 at 24, then 5 at 30.
TEST(TimeCode, MapOffsetBranches)
{
    const Rational one{1, 1};
    // Sample rows use the true source rate: 30 frames at 30000/1001 last 1.001 seconds, or 48048
    // samples at 48000. Going back from samples is accepted only with a source of 1/1.
    const MapCase cases[] = {
        {"same rate", 30, false, 1234, {30000, 1001}, 0, one, S_OK, 30, 1234},
        {"quarter", 100, false, 1003, {25, 1}, 0, one, S_OK, 25, 250},
        {"fourfold", 25, false, 250, {100, 1}, 0, one, S_OK, 100, 1000},
        {"third", 72, false, 302, {24, 1}, 0, one, S_OK, 24, 100},
        {"threefold", 24, false, 100, {72, 1}, 0, one, S_OK, 72, 300},
        {"30 to 24, 3", 30, false, 3, {24, 1}, 0, one, S_OK, 24, 2},
        {"30 to 24, 5", 30, false, 5, {24, 1}, 0, one, S_OK, 24, 4},
        {"30 to 24, 10", 30, false, 10, {24, 1}, 0, one, S_OK, 24, 8},
        {"30 to 24, phase 2", 30, false, 3, {24, 1}, 2, one, S_OK, 24, 2},
        {"30 to 24, phase 2, 1", 30, false, 1, {24, 1}, 2, one, S_OK, 24, 0},
        {"30 to 24, phase 7 is 2", 30, false, 1, {24, 1}, 7, one, S_OK, 24, 0},
        {"24 to 30, 1", 24, false, 1, {30, 1}, 0, one, S_OK, 30, 1},
        {"24 to 30, 2", 24, false, 2, {30, 1}, 0, one, S_OK, 30, 2},
        {"24 to 30, 3", 24, false, 3, {30, 1}, 0, one, S_OK, 30, 4},
        {"24 to 30, 4", 24, false, 4, {30, 1}, 0, one, S_OK, 30, 5},
        {"24 to 30, phase 2, 1", 24, false, 1, {30000, 1001}, 2, one, S_OK, 30, 2},
        {"24 to 30 a second", 24, false, 24, {30, 1}, 0, one, S_OK, 30, 30},
        {"30 drop to 24", 30, true, 17982, {24, 1}, 0, one, S_OK, 24, 14386},
        {"25 to 24", 25, false, 1000, {24, 1}, 0, one, S_OK, 24, 1000},
        {"24 to 25", 24, false, 1000, {25, 1}, 0, one, S_OK, 25, 1000},
        {"25 to 96 through 24", 25, false, 10, {96, 1}, 0, one, S_OK, 96, 40},
        {"96 to 30 through 24", 96, false, 16, {30, 1}, 3, one, S_OK, 30, 5},
        {"72 to 25 through 24", 72, false, 30, {25, 1}, 0, one, S_OK, 25, 10},
        {"frames to samples", 30, false, 30, {48000, 1}, 0, {30000, 1001}, S_OK, 48000, 48048},
        {"frames to samples, source rate typed", 30, false, 30, {48000, 1}, 0, {2997, 100}, S_OK, 48000, 48048},
        {"frames to samples, wrong source", 30, false, 30, {48000, 1}, 0, {25, 1}, E_FAIL, 30, 30},
        {"frames to samples, no source", 30, false, 30, {48000, 1}, 0, {0, 0}, E_INVALIDARG, 30, 30},
        {"samples to frames", 48000, false, 48048, {30000, 1001}, 0, one, S_OK, 30, 30},
        {"samples to frames, source not 1/1", 48000, false, 48048, {30, 1}, 0, {30, 1}, E_NOTIMPL, 48000, 48048},
        {"30 to 25", 30, false, 77, {25, 1}, 0, one, E_NOTIMPL, 30, 77},
        {"to 1000", 30, false, 77, {1000, 1}, 0, one, E_NOTIMPL, 30, 77},
        {"50 to 25 halves frames", 50, false, 49, {25, 1}, 0, one, S_OK, 25, 24},
        {"60 to 25 fails whole", 60, false, 3599, {25, 1}, 0, one, E_NOTIMPL, 60, 3599},
        {"30 to 5994/100", 30, false, 45, {5994, 100}, 0, one, S_OK, 60, 90},
        {"30 to 60", 30, false, 40, {60, 1}, 0, one, S_OK, 60, 80},
    };
    for (const auto& c : cases) {
        TimeCode tc;
        ASSERT_EQ(tc.FromOffset(c.position, c.fps, c.drop), S_OK) << c.what;
        EXPECT_EQ(tc.MapOffset(c.newRate, c.phase, c.source), c.result) << c.what;
        EXPECT_EQ(tc.GetFPS(), c.newFps) << c.what;
        EXPECT_EQ(tc.Position(), c.newPosition) << c.what << ": " << text(tc);
        // A refused conversion must keep the drop flag too; the table does not check the flag
        // after a success.
        if (FAILED(c.result)) {
            EXPECT_EQ(tc.GetDrop(), c.drop) << c.what;
        }
    }
}

// Between a rate and its double only the frames field is scaled and the other fields stay: 59 at
// 60 becomes 29 at 30, and 10 at 30 becomes 20 at 60.
TEST(TimeCode, MapOffsetOfFieldRatesWorksOnTheFramesField)
{
    TimeCode tc = at(60, false, 1, 0, 0, 59);
    ASSERT_EQ(tc.MapOffset(30, 0, Rational{1, 1}), S_OK);
    EXPECT_EQ(text(tc), "01:00:00:29");
    EXPECT_EQ(tc.GetFPS(), 30);

    TimeCode back = at(30, false, 0, 0, 1, 10);
    ASSERT_EQ(back.MapOffset(60, 0, Rational{1, 1}), S_OK);
    EXPECT_EQ(text(back), "00:00:01:20");

    // Field rate to samples: the source rate is halved with the frames.
    TimeCode fields = at(60, false, 0, 0, 1, 0);
    ASSERT_EQ(fields.MapOffset(Rational{48000, 1}, 0, Rational{60000, 1001}), S_OK);
    EXPECT_EQ(fields.Position(), 48048);

    // Doubling a frames field that cannot double saturates instead of overflowing.
    TimeCode huge = at(30, false, 0, 0, 0, INT_MAX);
    ASSERT_EQ(huge.MapOffset(60, 0, Rational{1, 1}), S_OK);
    EXPECT_EQ(huge.GetFrames(), INT_MAX);

    // A failed inner conversion leaves the halved value restored.
    TimeCode unchanged = at(60, false, 0, 0, 59, 59);
    EXPECT_EQ(unchanged.MapOffset(Rational{25, 1}, 0, Rational{1, 1}), E_NOTIMPL);
    EXPECT_EQ(text(unchanged), "00:00:59:59");
    EXPECT_EQ(unchanged.GetFPS(), 60);
}

TEST(TimeCode, MapOffsetIntegerForm)
{
    // The integer form refuses to go from samples to frames, although the Rational form does so in
    // the table above.
    TimeCode samples = at(48000, false, 0, 0, 1, 48);
    EXPECT_EQ(samples.MapOffset(30, 0, Rational{1, 1}), E_FAIL);
    EXPECT_EQ(samples.GetFPS(), 48000);
    EXPECT_EQ(samples.GetFrames(), 48);

    // The drop flag must be cleared along with the change to 24, and ten frames become 8.
    TimeCode pulldown = at(30, true, 0, 0, 0, 10);
    ASSERT_EQ(pulldown.MapOffset(24, 0, Rational{1, 1}), S_OK);
    EXPECT_EQ(pulldown.GetFPS(), 24);
    EXPECT_FALSE(pulldown.GetDrop());
    EXPECT_EQ(pulldown.Position(), 8);

    // -3 * 4 / 5 truncates toward zero to -2, which then wraps to two frames before midnight at
    // 24.
    TimeCode negative = at(30, false, 0, 0, 0, -3);
    ASSERT_EQ(negative.MapOffset(24, 0, Rational{1, 1}), S_OK);
    EXPECT_EQ(text(negative), "23:59:59:22") << "-3 video frames are -2 film frames";
}

} // namespace
