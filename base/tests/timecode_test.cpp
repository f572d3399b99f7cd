/*
 * Checks how CKQTime turns a count of frames, samples or other units into timecode and back again.
 * The tests build a time in a numbered format, write it with GetString, GetTimecode or
 * GetBCDTimecode, and feed the result to the Parse and FromTC methods, which must give the same
 * count. Tables hold the expected pairs, with drop frame boundaries, signs and odd separators
 * among them. Other tests pin what a refused call leaves behind, which differs between the entry
 * points, and how text is cut to fit short buffers. The small helpers at the top share no state,
 * so the tests can run in any order.
 */
#include <kestral/time_value.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

tagKQTIMEFORMAT Format(int value)
{
    return static_cast<tagKQTIMEFORMAT>(value);
}

// The length is the whole capacity, terminator included, so 9 leaves room for "00:00:00". The
// buffer starts full of '#', and the returned string ends at the first terminator, so GetString
// has to write one. Pass a length of at least 1, because an empty buffer has no character to read.
std::wstring Text(const CKQTime& t, tagKQTIMEFORMAT format, double rate = 1.0, ULONG length = 64)
{
    std::vector<wchar_t> buffer(length, L'#');
    t.GetString(buffer.data(), length, format, rate);
    return std::wstring(buffer.data());
}

std::wstring Text(const CKQTime& t)
{
    return Text(t, t.GetFormat());
}

// Gives the count in the time's own format, so the same instant yields different numbers in
// different formats: one second is 25 in format 8 but 48000 for samples at 48000.
long long FramesOf(const CKQTime& t)
{
    return static_cast<long long>(t);
}

// The units are a double because the CKQTime constructor is given a double; the text is the one
// written in that same format.
struct TimecodeRow {
    int format;
    double units;
    const wchar_t* text;
};

// Frames (or bits, or samples) of a format and the text GetString writes.
const TimecodeRow kTimecodeTable[] = {
    // 30-based drop frame: two labels dropped each minute but every tenth.
    {9, 0, L"00:00:00;00"},
    {9, 1799, L"00:00:59;29"},
    {9, 1800, L"00:01:00;02"},
    {9, 3597, L"00:01:59;29"},
    {9, 3598, L"00:02:00;02"},
    {9, 17981, L"00:09:59;29"},
    {9, 17982, L"00:10:00;00"},
    {9, 19781, L"00:10:59;29"},
    {9, 19782, L"00:11:00;02"},
    {9, 107892, L"01:00:00;00"},
    {18, 1800, L"00:01:00;02"},
    {18, 17982 * 6 * 24 - 1, L"23:59:59;29"},
    {18, 17982 * 6 * 100, L"00:00:00;00"}, // hours wrap at 100
    // 60-based drop frame: four labels.
    {27, 3599, L"00:00:59;59"},
    {27, 3600, L"00:01:00;04"},
    {28, 35963, L"00:09:59;59"},
    {28, 35964, L"00:10:00;00"},
    {27, 215784, L"01:00:00;00"},
    // 24-based drop frame.
    {32, 1439, L"00:00:59;23"},
    {32, 1440, L"00:01:00;02"},
    {33, 14382, L"00:10:00;00"},
    {32, 86292, L"01:00:00;00"},
    // Non-drop formats.
    {8, 90000, L"01:00:00:00"},
    {8, 89999, L"00:59:59:24"},
    {10, 1800, L"00:01:00:00"},
    {7, 24 * 3661 + 5, L"01:01:01:05"},
    {13, 86400, L"01:00:00:00"},
    {15, 23, L"00:00:00:23"},
    {16, 25, L"00:00:01:00"},
    {17, 29, L"00:00:00:29"},
    {20, 108000, L"01:00:00:00"},
    {22, 47, L"00:00:00:47"},
    {24, 50 * 60, L"00:01:00:00"},
    {26, 59, L"00:00:00:59"},
    {30, 60 * 3600 * 10, L"10:00:00:00"},
    {19, 31, L"00:00:01:01"},
    // SMPTE bit formats count bits as frames; 5 counts with drop frame yet shows ":".
    {3, 24 * 60, L"00:01:00:00"},
    {4, 25, L"00:00:01:00"},
    {5, 1800, L"00:01:00:02"},
    {6, 1800, L"00:01:00:00"},
    // Negative times.
    {8, -1, L"-00:00:00:01"},
    {9, -1800, L"-00:01:00;02"},
};

// Drop frame skips labels, not frames. In format 9 the first minute uses labels 0 to 1799, so
// frame 1800 is shown as 00:01:00;02. Ten minutes are 10 * 1800 - 9 * 2 = 17982 frames and an hour
// is six times that, 107892. With four labels dropped at base 60, ten minutes are 36000 - 36 =
// 35964.
TEST(Timecode, FramesBecomeFieldsAndText)
{
    for (const TimecodeRow& row : kTimecodeTable) {
        SCOPED_TRACE(testing::Message() << "format " << row.format << " units " << row.units);
        const CKQTime t(Format(row.format), row.units);
        EXPECT_EQ(Text(t), row.text);
    }
}

TEST(Timecode, ExplicitRatesCountAtTheirOwnRate)
{
    // 12 * 61 + 3 = 735 frames at 12 per second last 61.25 s, which reads as 1 minute, 1 second
    // and 3 frames. Rewritten at 25, the remaining quarter second is 6.25 frames and shows as 06.
    const CKQTime frames(KQTF_VIDEO_FRAMES, 12 * 61 + 3.0, 12.0);
    // Starting at -1 proves that the zero hours are really written.
    int h = -1, m = -1, s = -1, f = -1;
    ASSERT_EQ(frames.GetTimecode(h, m, s, f), S_OK);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(f, 3);
    EXPECT_EQ(Text(frames, KQTF_SMPTE_PAL_25), L"00:01:01:06"); // 61.25 s at 25
    // User units carry their own rate too: 100 units at 10 per second are 10 seconds.
    EXPECT_EQ(Text(CKQTime(KQTF_USER_UNITS, 100.0, 10.0), KQTF_HD_30_P), L"00:00:10:00");
}

TEST(Timecode, NegativeTimesCarryBit31OfTheHours)
{
    const CKQTime t(KQTF_SMPTE_PAL_25, -1.0);
    int h = 0, m = 0, s = 0, f = 0;
    ASSERT_EQ(t.GetTimecode(h, m, s, f), S_OK);
    // The sign sits in the top bit of the hours while the other fields stay positive, so a caller
    // has to test or mask that bit before using the hours as a number.
    EXPECT_EQ(static_cast<unsigned>(h), 0x80000000u);
    EXPECT_EQ(f, 1);
    // The result for a negative time is a nonzero pattern and not 1, so compare it with 0.
    EXPECT_EQ(IsNegativeTC(h), static_cast<int>(0x80000001u));
    EXPECT_EQ(IsNegativeTC(12), 0);
    // All bits start set, so the check below also shows that the whole word is overwritten.
    unsigned word = 0xFFFFFFFF;
    ASSERT_EQ(t.GetBCDTimecode(word), S_OK);
    EXPECT_EQ(word, 0x00000001u); // the sign is not represented

    CKQTime parsed(KQTF_SMPTE_PAL_25, 0.0);
    ASSERT_EQ(parsed.ParseSMPTE(L"-00:00:00:01", KQTF_SMPTE_PAL_25), S_OK);
    EXPECT_EQ(FramesOf(parsed), -1);
}

TEST(Timecode, FieldsOutsideTheTimecodeFormatsAreRefused)
{
    // The list mixes plain seconds, milliseconds, format 34, an undefined time and a video time
    // whose rate is 0. None of them can be split into hours, minutes, seconds and frames.
    for (const CKQTime& t : {CKQTime(2.0), CKQTime(KQTF_MILLISECONDS, 5.0), CKQTime(Format(34), 1.0),
                             CKQTime(KQTF_SMPTE_PAL_25, CKQTime::Undefined),
                             CKQTime(KQTF_VIDEO_FRAMES, CKQTime(1.0), 0.0)}) {
        int h = 7, m = 7, s = 7, f = 7;
        EXPECT_EQ(t.GetTimecode(h, m, s, f), E_UNEXPECTED);
        // Four sevens make 28, so a refused call has left the four outputs as they were.
        EXPECT_EQ(h + m + s + f, 28);
        unsigned word = 42;
        EXPECT_EQ(t.GetBCDTimecode(word), E_UNEXPECTED);
        EXPECT_EQ(word, 42u);
    }
}

TEST(Timecode, ToTcReportsRateDropAndScan)
{
    const CKQTime t(KQTF_HD_5994_I_DF, 3600.0);
    int h, m, s, f;
    double rate = 0;
    // Both flags start as the opposite of the expected answer, so a call that forgot to write them
    // would fail here.
    bool drop = false, progressive = true;
    ASSERT_EQ(t.ToTC(&h, &m, &s, &f, &rate, &drop, &progressive), S_OK);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(f, 4);
    // The comparison is exact: the rate must be the quotient 60000 / 1001 and not a rounded 59.94.
    EXPECT_EQ(rate, 60000.0 / 1001.0);
    EXPECT_TRUE(drop);
    EXPECT_FALSE(progressive);
    // The scan pointer is the optional one; the calls below show that a null hours or drop pointer
    // is refused.
    EXPECT_EQ(t.ToTC(&h, &m, &s, &f, &rate, &drop, nullptr), S_OK);

    int untouched = 5;
    double r = 9;
    bool d = true;
    // The null pointer comes after the hours and the rate in the argument list, yet neither is
    // written, so the pointers have to be checked before the first output is stored.
    EXPECT_EQ(t.ToTC(&untouched, &m, &s, &f, &r, nullptr, &progressive), E_POINTER);
    EXPECT_EQ(t.ToTC(nullptr, &m, &s, &f, &r, &d, &progressive), E_POINTER);
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(r, 9);
    EXPECT_TRUE(d);
}

TEST(Timecode, SkippedDropFrameLabelsReadAsTheMinutesFirstFrame)
{
    struct Row {
        int format;
        const wchar_t* text;
        long long frame;
    };
    // Labels 00 and 01 of minute one do not exist at base 30, so they land on 1800 together with
    // label 02, and label 03 is 1801. The tenth minute drops nothing, so its label 00 is a real
    // frame, 17982.
    const Row rows[] = {
        {9, L"00:01:00;00", 1800},  {9, L"00:01:00;01", 1800},  {9, L"00:01:00;02", 1800},
        {9, L"00:10:00;00", 17982}, {9, L"00:01:00;03", 1801},  {18, L"00:02:00;00", 3598},
        {27, L"00:01:00;00", 3600}, {27, L"00:01:00;03", 3600}, {27, L"00:01:00;04", 3600},
        {28, L"00:10:00;00", 35964}, {32, L"00:01:00;00", 1440}, {33, L"00:01:00;01", 1440},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format << " " << testing::PrintToString(std::wstring(row.text)));
        CKQTime t;
        ASSERT_EQ(t.ParseSMPTE(row.text, Format(row.format)), S_OK);
        EXPECT_EQ(t.GetFormat(), Format(row.format));
        EXPECT_EQ(FramesOf(t), row.frame);
    }
}

// Every frame of the first two minutes, and the frames around every minute
// boundary of the first two hours and every hour boundary of the day, survive
// text, fields and LTC words.
TEST(Timecode, RoundTripsThroughTextFieldsAndLtcWords)
{
    const int formats[] = {9, 18, 27, 28, 32, 33, 7, 8, 10, 13, 16, 17, 20, 22, 24, 26, 30};
    for (int format : formats) {
        SCOPED_TRACE(format);
        const CKQTime oneMinute(Format(format), CKQTime::Minute);
        // A minute need not be a whole number of frames: at 30000 / 1001 per second it is about
        // 1798.2. Rounding up keeps the range from ending early; 2 * 1799 = 3598 frames reach
        // label 00:01:59;29.
        const long long perMinute = static_cast<long long>(std::ceil(static_cast<double>(oneMinute)));
        std::vector<long long> frames;
        for (long long n = 0; n < 2 * perMinute; ++n)
            frames.push_back(n);
        // Adds up to 13 frames centred on the given one and skips negative counts. Frames may
        // appear more than once in the list, which only repeats a check.
        auto around = [&frames](long long frame) {
            for (long long d = -6; d <= 6; ++d)
                if (frame + d >= 0)
                    frames.push_back(frame + d);
        };
        // Around the frame labelled with each minute and hour.
        CKQTime t0;
        for (int minute = 2; minute <= 120; ++minute) {
            // In drop frame formats this label is often a skipped one. It still works as a centre
            // because parsing moves it to the first frame of that minute.
            ASSERT_EQ(t0.ParseTimecode(0, minute, 0, 0, Format(format)), S_OK);
            around(FramesOf(t0));
        }
        // The minute loop already reaches hour two, so this one starts at three.
        for (int hour = 3; hour <= 24; ++hour) {
            ASSERT_EQ(t0.ParseTimecode(hour, 0, 0, 0, Format(format)), S_OK);
            around(FramesOf(t0));
        }
        // Rate, drop frame and scan are what the rate form needs besides the word, so they are
        // read from the format itself.
        const bool drop = IsDropFrameFormat(Format(format));
        const double rate = CKQTime(Format(format), 0.0).GetTicksPerSecond();
        const bool progressive = CKQTime(Format(format), 0.0).GetFieldsPerFrame() == 1;
        for (long long n : frames) {
            const CKQTime t(Format(format), static_cast<double>(n));
            const std::wstring text = Text(t);
            // Starting in seconds makes sure that the format seen afterwards comes from the parse.
            CKQTime back(KQTF_SECONDS, 0.0);
            // Fatal checks are used in this loop so that one broken format stops the test instead
            // of reporting thousands of frames.
            ASSERT_EQ(back.ParseSMPTE(text.c_str(), Format(format)), S_OK) << n;
            ASSERT_EQ(FramesOf(back), n) << testing::PrintToString(text);

            int h, m, s, f;
            ASSERT_EQ(t.GetTimecode(h, m, s, f), S_OK);
            CKQTime fromFields;
            ASSERT_EQ(fromFields.ParseTimecode(h, m, s, f, Format(format)), S_OK);
            ASSERT_EQ(FramesOf(fromFields), n);

            // The rate form finds the format again from rate, drop frame and
            // scan; 23.976 with drop frame (32, 33) has no rate key.
            if (format < 32) {
                unsigned word = 0;
                ASSERT_EQ(t.GetBCDTimecode(word), S_OK);
                CKQTime fromWord;
                ASSERT_EQ(fromWord.ParseBCDTimecode(word, rate, drop, progressive), S_OK);
                ASSERT_EQ(fromWord.GetFormat(), Format(format));
                ASSERT_EQ(FramesOf(fromWord), n);
            }
        }
    }
}

TEST(Timecode, RateFormPicksTheFormatOrLeavesTheValue)
{
    CKQTime t;
    // The rate may be the usual short form: 29.97 with drop frame finds the NTSC format, where one
    // hour is 107892 frames.
    ASSERT_EQ(t.FromTC(1, 0, 0, 0, 29.97, true, false), S_OK);
    EXPECT_EQ(t.GetFormat(), KQTF_SMPTE_NTSC_DF);
    EXPECT_EQ(FramesOf(t), 107892);
    // A rate that belongs to no video format here becomes audio samples at that rate: 1 * 48000 +
    // 10 = 48010.
    ASSERT_EQ(t.ParseTimecode(0, 0, 1, 10, 48000.0, 0, 1), S_OK);
    EXPECT_EQ(t.GetFormat(), KQTF_AUDIO_SAMPLES);
    EXPECT_EQ(t.GetTicksPerSecond(), 48000.0);
    EXPECT_EQ(FramesOf(t), 48010);

    const CKQTime before(KQTF_SMPTE_PAL_25, 77.0);
    t.Copy(before);
    // These four calls run on the same value without a reset, so the checks after them cover each
    // refusal. A rate form that changed the format before it failed would show up there.
    EXPECT_EQ(t.ParseTimecode(1, 0, 0, 0, 23.976, 1, 1), KQ_E_NODROPFRAMEFORMAT);
    EXPECT_EQ(t.FromTC(1, 0, 0, 0, 25.0, true, true), KQ_E_NODROPFRAMEFORMAT);
    EXPECT_EQ(t.ParseTimecode(1, 0, 0, 0, 250000.0, 0, 1), E_INVALIDARG);
    EXPECT_EQ(t.ParseBCDTimecode(0x01000000u, 30.0, 1, 1), KQ_E_NODROPFRAMEFORMAT);
    EXPECT_EQ(t.GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ(t.GetSeconds(), before.GetSeconds());
}

TEST(Timecode, FormatFormRefusesNonMediaFormatsButKeepsTheNewFormat)
{
    CKQTime t(KQTF_SMPTE_PAL_25, 10.0);
    EXPECT_EQ(t.ParseTimecode(0, 0, 1, 0, KQTF_SMPTE_2000_BPS), E_INVALIDARG);
    EXPECT_EQ(t.GetFormat(), KQTF_SMPTE_2000_BPS);
    // The 10 frames at 25 per second are 0.4 s, and that is kept although the format has changed.
    // A failed call of this form therefore leaves a mixed result, unlike the rate form, so callers
    // should not take E_INVALIDARG to mean that nothing was touched.
    EXPECT_EQ(t.GetSeconds(), 0.4);
}

TEST(LtcWords, BuildAndReadBcd)
{
    unsigned word = 0;
    // Each field takes one byte with a decimal digit in each half, hours at the top, so the hex
    // word reads like the timecode.
    KQConstructLTCInBCD(12, 34, 56, 23, word);
    EXPECT_EQ(word, 0x12345623u);
    int h, m, s, f;
    KQGetLTCFromBCD(0x12345623u, h, m, s, f);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(m, 34);
    EXPECT_EQ(s, 56);
    EXPECT_EQ(f, 23);
    // Three bits of each tens digit are written, four are read.
    KQConstructLTCInBCD(85, 0, 0, 0, word);
    // The tens digit 8 is binary 1000; its lower three bits are 000, so 85 hours are stored as 05.
    EXPECT_EQ(word, 0x05000000u);
    KQGetLTCFromBCD(word, h, m, s, f);
    EXPECT_EQ(h, 5);
    // Digits are not checked when read: 9 * 10 + 15 = 105.
    KQGetLTCFromBCD(0x9F000000u, h, m, s, f);
    EXPECT_EQ(h, 105);

    CKQTime t;
    ASSERT_EQ(t.ParseBCDTimecode(0x01020304u, 25.0, 0, 0), S_OK);
    EXPECT_EQ(t.GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ(FramesOf(t), ((60 + 2) * 60 + 3) * 25 + 4);
    // Frame 1800 has the label 00:01:00;02. The word holds just these digits, so whoever reads it
    // back must supply rate and drop frame separately.
    ASSERT_EQ(CKQTime(KQTF_SMPTE_NTSC_DF, 1800.0).GetBCDTimecode(word), S_OK);
    EXPECT_EQ(word, 0x00010002u);
}

struct ParseRow {
    const wchar_t* text;
    int format;
    long long frames; // in the format
};

// Fields fill from the right, so two of them are seconds and frames, and a frame number past the
// rate carries over: "12:34" is 12 * 25 + 34 = 334. A lone run of digits is all frames, while
// "010203" in front of a separator splits into pairs. An empty field counts as zero, so "1::4" is
// 1504.
const ParseRow kParseTable[] = {
    {L"1:2:3:4", 8, ((62 * 60) + 3) * 25 + 4},
    {L"01:02:03;04", 8, ((62 * 60) + 3) * 25 + 4},
    {L"01.02.03.04", 8, ((62 * 60) + 3) * 25 + 4},
    {L"010203:04", 8, ((62 * 60) + 3) * 25 + 4},
    {L"1234", 8, 1234},
    {L"12:34", 8, 12 * 25 + 34},
    {L"  -01:00:00:00", 8, -90000},
    {L"-01:00:00:00", 8, -90000},
    {L"x-01:00:00:00", 8, -90000},
    {L"99:00:00:00", 8, 99LL * 3600 * 25},
    {L"1::4", 8, 60 * 25 + 4},
    {L"00:00:01:", 8, 25},
    {L"000000:00:00:00:05", 8, 5}, // beyond the hours is ignored
    {L"00:00:01.24000", 12, 48000 + 24000},
    {L"-00:00:00.00001", 12, -1},
};

TEST(SmpteText, ParsesFieldsFromTheRight)
{
    for (const ParseRow& row : kParseTable) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.text)));
        CKQTime t;
        // The rate matters to the sample rows, where one second is 48000 units; the format 8 rows
        // still count 25 per second.
        ASSERT_EQ(t.ParseSMPTE(row.text, Format(row.format), 48000.0), S_OK);
        EXPECT_EQ(t.GetFormat(), Format(row.format));
        EXPECT_EQ(FramesOf(t), row.frames);
    }
}

TEST(SmpteText, OnlyTheFirst31CharactersCount)
{
    // 31 characters that read 1 s 5 frames, then a tail that is not looked at.
    const std::wstring considered = std::wstring(20, L'x') + L"00:00:01:05";
    // The test means nothing unless the prefix fills the limit exactly, hence the fatal check.
    ASSERT_EQ(considered.size(), 31u);
    CKQTime t;
    ASSERT_EQ(t.ParseSMPTE((considered + L"77").c_str(), KQTF_SMPTE_PAL_25), S_OK);
    EXPECT_EQ(FramesOf(t), 30);
    // A leading minus does not use up one of the 31 characters. If it did, the last digit would be
    // lost, leaving 1 second and 0 frames, or -25.
    ASSERT_EQ(t.ParseSMPTE((L"-" + considered + L"77").c_str(), KQTF_SMPTE_PAL_25), S_OK);
    EXPECT_EQ(FramesOf(t), -30);
}

TEST(SmpteText, TextWithoutDigitsIsTheUndefinedTime)
{
    for (const wchar_t* text : {L"", L"--:--:--:--", L"--:--:--;--", L"-- sec", L"abc", L"--"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
        CKQTime t(5.0);
        // The parse succeeds here, so callers have to ask IsUndefined; the return code does not
        // tell them. Format and rate are still taken over.
        ASSERT_EQ(t.ParseSMPTE(text, KQTF_AUDIO_SAMPLES, 44100.0), S_OK);
        EXPECT_TRUE(t.IsUndefined());
        EXPECT_EQ(t.GetFormat(), KQTF_AUDIO_SAMPLES);
        EXPECT_EQ(t.GetTicksPerSecond(), 44100.0);
    }
    // A single minus is the exception: it gives zero with a negative sign. Since -0.0 equals 0.0,
    // signbit is needed to see it.
    CKQTime minus(5.0);
    ASSERT_EQ(minus.ParseSMPTE(L"-", KQTF_SMPTE_NTSC_NDF), S_OK);
    EXPECT_EQ(minus.GetSeconds(), 0.0);
    EXPECT_TRUE(std::signbit(minus.GetSeconds()));
}

TEST(SmpteText, BadInputIsRefusedAndLeavesTheValue)
{
    const CKQTime before(KQTF_SMPTE_PAL_25, 77.0);
    CKQTime t(before);
    EXPECT_EQ(t.ParseSMPTE(nullptr, KQTF_SMPTE_NTSC_DF), E_INVALIDARG);
    EXPECT_EQ(t.GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ(t.GetSeconds(), before.GetSeconds());
    // A frames run that cannot fit the 32-bit field.
    EXPECT_EQ(t.ParseSMPTE(L"00:00:00:1234567890", KQTF_SMPTE_NTSC_DF), E_INVALIDARG);
    EXPECT_EQ(t.ParseSMPTE(L"99999999999999999999999999", KQTF_SMPTE_NTSC_DF), E_INVALIDARG);
    EXPECT_EQ(t.GetFormat(), KQTF_SMPTE_PAL_25);
    EXPECT_EQ(t.GetSeconds(), before.GetSeconds());
    // A run of nine digits is still accepted.
    ASSERT_EQ(t.ParseSMPTE(L"123456789", KQTF_SMPTE_PAL_25), S_OK);
    EXPECT_EQ(FramesOf(t), 123456789);
    // Text with digits in a format without timecode input: the format is taken, the seconds stay.
    t.Copy(before);
    EXPECT_EQ(t.ParseSMPTE(L"01:00:00:00", KQTF_SECONDS), E_INVALIDARG);
    EXPECT_EQ(t.GetFormat(), KQTF_SECONDS);
    EXPECT_EQ(t.GetSeconds(), before.GetSeconds());
}

TEST(SmpteText, PlaceholdersOfUndefinedTimes)
{
    struct Row {
        int format;
        const wchar_t* text;
    };
    // Format 5 shows ";" here although its defined times are written with ":", and the sample
    // format 12 puts a dot before its last field.
    const Row rows[] = {
        {0, L"-- ticks"},     {1, L"-- sec"},       {2, L"-- msec"},      {3, L"--:--:--:--"},
        {4, L"--:--:--:--"},  {5, L"--:--:--;--"},  {6, L"--:--:--:--"},  {7, L"--:--:--:--"},
        {8, L"--:--:--:--"},  {9, L"--:--:--;--"},  {10, L"--:--:--:--"}, {11, L"--:--:--:--"},
        {12, L"--:--:--.--"}, {18, L"--:--:--;--"}, {27, L"--:--:--;--"}, {28, L"--:--:--;--"},
        {31, L"--"},          {32, L"--:--:--;--"}, {33, L"--:--:--;--"}, {30, L"--:--:--:--"},
        {40, L"--:--:--:--"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(Text(CKQTime::Undefined, Format(row.format)), row.text);
    }
    // Four characters hold three of text and the terminator.
    EXPECT_EQ(Text(CKQTime::Undefined, KQTF_SECONDS, 1.0, 4), L"-- ");
}

TEST(SmpteText, PlainUnitFormats)
{
    const CKQTime t(1.5);
    EXPECT_EQ(Text(t, KQTF_COMMON_TICKS), L"211680000 ticks");
    EXPECT_EQ(Text(t, KQTF_SECONDS), L"1.50 sec");
    EXPECT_EQ(Text(t, KQTF_MILLISECONDS), L"1500 msec");
    EXPECT_EQ(Text(t, KQTF_USER_UNITS, 10.0), L"15");
    EXPECT_EQ(Text(t, KQTF_VIDEO_FRAMES, 4.0), L"6");
    // Rate 1.0 means the value's own rate, except for user units.
    const CKQTime samples(KQTF_AUDIO_SAMPLES, 96000.0, 48000.0);
    // The 96000 samples are 2 s. Video frames fall back to the samples' rate of 48000 and give
    // 96000 again, while user units take 1.0 literally and give 2.
    EXPECT_EQ(Text(samples, KQTF_VIDEO_FRAMES), L"96000");
    EXPECT_EQ(Text(samples, KQTF_USER_UNITS), L"2");
    // 10 frames at 25 are 0.4 s, or about 11.99 frames at 29.97, which is rounded to 12 and not
    // cut to 11.
    EXPECT_EQ(Text(CKQTime(KQTF_SMPTE_PAL_25, 10.0), KQTF_SMPTE_NTSC_DF), L"00:00:00;12");
    EXPECT_EQ(Text(CKQTime(KQTF_SMPTE_PAL_25, 10.0), Format(99)), L"00:00:00:00");
}

TEST(SmpteText, SampleTimecodeWithTheSampleInTheSecond)
{
    // Half a second at 48000 is sample 24000, written with five digits after a dot. For a time
    // held in seconds, the rate argument sets the scale: 0.5 * 44100 = 22050.
    const CKQTime t(KQTF_AUDIO_SAMPLES, CKQTime(1.5), 48000.0);
    EXPECT_EQ(Text(t, KQTF_AUDIO_SAMPLES), L"00:00:01.24000");
    EXPECT_EQ(Text(-t, KQTF_AUDIO_SAMPLES), L"-00:00:01.24000");
    EXPECT_EQ(Text(CKQTime(3661.5), KQTF_AUDIO_SAMPLES, 44100.0), L"01:01:01.22050");
    // At most length - 2 characters.
    EXPECT_EQ(Text(t, KQTF_AUDIO_SAMPLES, 1.0, 10), L"00:00:01");
    EXPECT_EQ(Text(t, KQTF_AUDIO_SAMPLES, 1.0, 2), L"");

    CKQTime back;
    ASSERT_EQ(back.ParseSMPTE(Text(t, KQTF_AUDIO_SAMPLES).c_str(), KQTF_AUDIO_SAMPLES, 48000.0), S_OK);
    EXPECT_EQ(back.GetSeconds(), 1.5);
}

TEST(SmpteText, ShortBuffersDropTheMostSignificantFieldsAndStayTerminated)
{
    const CKQTime hour(KQTF_SMPTE_PAL_25, 90000.0);
    // Eight characters fit, so the hour is lost and the text reads as zero. Callers need 12 for
    // the full text, or 13 when the time may be negative.
    EXPECT_EQ(Text(hour, KQTF_SMPTE_PAL_25, 1.0, 9), L"00:00:00");
    EXPECT_EQ(Text(hour, KQTF_SMPTE_PAL_25, 1.0, 12), L"01:00:00:00");
    const CKQTime neg(KQTF_SMPTE_NTSC_DF, -107893.0);
    EXPECT_EQ(Text(neg, KQTF_SMPTE_NTSC_DF, 1.0, 13), L"-01:00:00;01");
    // One character less removes just the minus, so the text looks like a valid positive time.
    EXPECT_EQ(Text(neg, KQTF_SMPTE_NTSC_DF, 1.0, 12), L"01:00:00;01");

    // No length ever writes past its buffer, and the last character is the terminator.
    const CKQTime values[] = {neg, CKQTime(1234.5), CKQTime::Undefined, CKQTime::HugePositive,
                              CKQTime(KQTF_AUDIO_SAMPLES, CKQTime(-7200.25), 192000.0)};
    const int formats[] = {0, 1, 2, 8, 9, 11, 12, 31, 99};
    for (const CKQTime& v : values)
        for (int format : formats)
            for (ULONG length = 1; length <= 20; ++length) {
                // The eight extra '#' cells behind the stated length reveal a write past the end.
                std::vector<wchar_t> buffer(length + 8, L'#');
                v.GetString(buffer.data(), length, Format(format), 1.0);
                // The last cell must hold a terminator even when the text ends earlier.
                ASSERT_EQ(buffer[length - 1], L'\0');
                for (ULONG i = length; i < length + 8; ++i)
                    ASSERT_EQ(buffer[i], L'#') << format << " " << length;
                ASSERT_LT(std::wstring(buffer.data()).size(), length);
                // Other texts are cut at the end; timecode loses its leading fields.
                const std::wstring full = Text(v, Format(format));
                const std::wstring shortened(buffer.data());
                const bool timecode = format == 8 || format == 9 || format == 99;
                // A cut timecode is not a prefix of the full text, so it is left out here.
                // Placeholders of undefined times are cut at the end in these formats too.
                if (!timecode || v.IsUndefined()) {
                    ASSERT_EQ(full.compare(0, shortened.size(), shortened), 0);
                }
            }
    hour.GetString(nullptr, 10, KQTF_SMPTE_PAL_25); // nothing to write into
    wchar_t untouched = L'#';
    hour.GetString(&untouched, 0, KQTF_SMPTE_PAL_25);
    EXPECT_EQ(untouched, L'#');
}

TEST(SmpteText, SmpteStrWritesFieldsModuloTheirRange)
{
    wchar_t buffer[16];
    // Hours and frames wrap at 100, minutes and seconds at 60: 123 becomes 23, 75 becomes 15, 61
    // becomes 1 and 130 becomes 30. The first flag writes the minus, the last one picks ";".
    KQGetSMPTEStr(buffer, 16, 1, 123, 75, 61, 130, 1);
    EXPECT_EQ(std::wstring(buffer), L"-23:15:01;30");
    KQGetSMPTEStr(buffer, 3, 0, 1, 2, 3, 4, 0);
    EXPECT_EQ(std::wstring(buffer), L"04");
    KQGetSMPTEStr(buffer, 6, 0, 1, 2, 3, 4, 1);
    EXPECT_EQ(std::wstring(buffer), L"03;04");
}

} // namespace
