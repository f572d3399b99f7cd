/*
 * Checks HJ::EdgeCode, a film position made of an identifier, a count, a frame offset and a film
 * type that fixes how many frames a count holds. Most tests build a value from a raw record or
 * from text, then compare its frame number, its printed form or its fields. Frame numbers are the
 * common ground: ConvertFrames splits them into count and offset, GetNbFrames joins them again,
 * and printing, parsing and arithmetic must agree with both. Types 4 and 12 to 14 need the most
 * care, because their counts hold 21 or 22 frames in a cycle of 64 per three counts.
 */
#include <tessel/edgecode.h>

#include <gtest/gtest.h>

#include <platform/text.h>

#include <climits>
#include <cstring>
#include <cwchar>

namespace {

using HJ::EdgeCode;

// Goes through the raw record, so offsets larger than a count stay as given and no text is parsed.
// Type and format are plain ints so that tests can pass values outside the enums. Copying at most
// 19 characters into the zeroed 20-character field keeps it terminated.
EdgeCode make(const wchar_t* text, LONG count, ULONG offset, int type, int format = EC_FORMAT_FEET)
{
    tagEDGECODE r{};
    std::wcsncpy(r.text, text, 19);
    r.count = count;
    r.offset = offset;
    r.filmType = static_cast<EDGECODE_FILM_TYPE>(type);
    r.format = static_cast<EC_FORMAT_TYPE>(format);
    return EdgeCode(r);
}

std::string display(const EdgeCode& ec, bool header = true, bool letters = true, bool perf = true, bool spaced = true)
{
    wchar_t buffer[64];
    EXPECT_EQ(ec.GetStringEx(64, buffer, header, letters, perf, spaced), S_OK);
    return platform::ToUtf8(buffer);
}

// Does not check the result itself, because S_FALSE is a normal answer here: the identifier was
// printed as digits. The buffer starts uninitialised, so the call must fill it in that case too.
std::string header(const EdgeCode& ec, bool letters = true, bool spaced = true, HRESULT* result = nullptr)
{
    wchar_t buffer[64];
    const HRESULT hr = ec.GetHeaderEx(64, buffer, letters, spaced);
    if (result)
        *result = hr;
    return platform::ToUtf8(buffer);
}

std::string prefix(const EdgeCode& ec)
{
    return platform::ToUtf8(ec.GetPrefix());
}

TEST(EdgeCode, FramesPerCountOfEveryFilmType)
{
    struct Case {
        int type;
        LONG count;
        ULONG offset;
        LONGLONG frames;
    };
    // Most types are linear: type 5 has 16 frames a count, so 1234+5 is 1234 * 16 + 5 = 19749. The
    // 3-perf types repeat every three counts: for type 4, 1234 is 411 cycles of 64 plus one count
    // of 21, giving 26325. Types 12, 13 and 14 differ in which count of the cycle has 22 frames:
    // the first, the second or the third.
    const Case cases[] = {
        {0, 3, 7, 607},      {1, 3, 7, 67},       {2, 3, 7, 127}, {3, 3, 7, 103}, {4, 3, 7, 71},
        {4, 1234, 0, 26325}, {5, 1234, 5, 19749}, {6, 3, 7, 31},  {7, 3, 7, 79},  {8, 3, 7, 52},
        {9, 3, 7, 43},       {10, 3, 7, 31},      {11, 3, 3, 15}, {12, 1, 0, 22}, {12, 2, 0, 43},
        {12, 3, 0, 64},      {13, 1, 0, 21},      {13, 2, 0, 43}, {14, 2, 0, 42}, {14, 4, 5, 90},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make(L"", c.count, c.offset, c.type).GetNbFrames(), c.frames) << "film type " << c.type;
}

TEST(EdgeCode, ConvertFramesSplitsAndReadsBackForEveryType)
{
    struct Case {
        int type;
        LONGLONG frames;
        LONG count;
        ULONG offset;
    };
    // Frame 21 is still inside the first count of type 12, which has 22 frames, but already starts
    // the second count of type 13. Type 4 has no phase, so it splits only at whole cycles: 100
    // becomes count 3 with offset 36, not a count of 4.
    const Case cases[] = {
        {12, 64, 3, 0}, {12, 22, 1, 0},  {12, 21, 0, 21},     {13, 21, 1, 0},  {13, 42, 1, 21},
        {14, 42, 2, 0}, {4, 100, 3, 36}, {5, 19765, 1235, 5}, {0, 250, 1, 50},
    };
    for (const auto& c : cases) {
        // Neither start value is an expected result, so an output left unwritten is noticed.
        LONG count = -1;
        ULONG offset = 99;
        EdgeCode::ConvertFrames(c.frames, static_cast<EDGECODE_FILM_TYPE>(c.type), count, offset);
        EXPECT_EQ(count, c.count) << "type " << c.type << " frames " << c.frames;
        EXPECT_EQ(offset, c.offset) << "type " << c.type << " frames " << c.frames;
    }
    for (int type = 0; type <= 14; ++type) {
        // The range starts below zero because the offset is unsigned: a negative frame needs a
        // negative count and an offset that counts upwards. At 16 frames a count, -1 is count -1
        // with offset 15.
        for (LONGLONG f = -300; f < 700; ++f) {
            const EdgeCode ec(L"", f, static_cast<EDGECODE_FILM_TYPE>(type), EC_FORMAT_FEET);
            ASSERT_EQ(ec.GetNbFrames(), f) << "type " << type;
        }
    }
}

TEST(EdgeCode, MovingByFramesNormalises)
{
    EdgeCode ec = make(L"2296234567", 1234, 20, EC_FILM_35MM_4PERF);
    ec += 0;
    EXPECT_EQ(ec.GetRecord().count, 1234);
    EXPECT_EQ(ec.GetRecord().offset, 20u) << "adding nothing leaves an unnormalised offset alone";
    // 1234+20 plus one frame is 21 frames past the count, which carries one count of 16 and leaves
    // 5.
    ec += 1;
    EXPECT_EQ(ec.GetRecord().count, 1235);
    EXPECT_EQ(ec.GetRecord().offset, 5u);
    EXPECT_EQ(prefix(ec), "2296234567");

    const EdgeCode back = ec - 6;
    EXPECT_EQ(back.GetRecord().count, 1234);
    EXPECT_EQ(back.GetRecord().offset, 15u);
    EXPECT_EQ((ec + 16).GetRecord().count, 1236);
    // Subtracting two codes gives a distance in frames: 19749 - 16000.
    EXPECT_EQ(make(L"", 1234, 5, 5) - make(L"", 1000, 0, 5), 3749);
}

TEST(EdgeCode, PerforationPhaseFromInitPos)
{
    EdgeCode ec;
    // Given unphased 3-perf and a perforation from 1 to 3, InitPos picks the phased type for which
    // this count starts on that perforation.
    ASSERT_EQ(ec.InitPos(L"1234", L"0", '1', EC_FILM_35MM_3PERF), S_OK);
    EXPECT_EQ(ec.GetFilmType(), EC_FILM_35MM_3PERF_A);
    // Six counts cover each position in the three-count cycle twice, each with all three
    // perforations, so the choice must depend on the count as well as on the digit.
    for (int count = 0; count < 6; ++count) {
        for (char perf = '1'; perf <= '3'; ++perf) {
            const std::wstring c = std::to_wstring(count);
            ASSERT_EQ(ec.InitPos(c.c_str(), L"7", perf, EC_FILM_35MM_3PERF), S_OK);
            ASSERT_GE(ec.GetFilmType(), 12);
            ASSERT_LE(ec.GetFilmType(), 14);
            // GetBasePerf counts from zero, while the typed and printed digit counts from one.
            EXPECT_EQ(ec.GetBasePerf() + 1, perf - '0') << "count " << count;
            EXPECT_EQ(ec.GetRecord().offset, 7u);
            EXPECT_EQ(display(ec, false).back(), perf) << "the printed perforation is the one given";
        }
    }
    // A digit that is not a 3-perf perforation leaves the type unphased, and 4-perf film keeps its
    // type whatever the digit.
    ASSERT_EQ(ec.InitPos(L"10", L"0", '4', EC_FILM_35MM_3PERF), S_OK);
    EXPECT_EQ(ec.GetFilmType(), EC_FILM_35MM_3PERF);
    ASSERT_EQ(ec.InitPos(L"10", L"0", '1', EC_FILM_35MM_4PERF), S_OK);
    EXPECT_EQ(ec.GetFilmType(), EC_FILM_35MM_4PERF);
    EXPECT_EQ(ec.InitPos(nullptr, L"0", '1', EC_FILM_35MM_4PERF), E_POINTER);
    EXPECT_EQ(ec.GetBasePerf(), 0);
}

TEST(EdgeCode, DisplayForms)
{
    const EdgeCode kj = make(L"2296234567", 1234, 5, EC_FILM_35MM_4PERF);
    EXPECT_EQ(display(kj), "KJ 23 4567-1234+05");
    EXPECT_EQ(display(kj, true, false), "22 96 234567-1234+05");
    EXPECT_EQ(display(kj, true, true, true, false), "KJ234567-1234+05");
    EXPECT_EQ(display(kj, true, false, true, false), "2296234567-1234+05");
    EXPECT_EQ(display(kj, false), "1234+05");
    EXPECT_EQ(display(make(L"2296234567", 1234, 5, 5, EC_FORMAT_FEET_4)), "KJ 23 4567-1234+05");
    EXPECT_EQ(display(make(L"2296234567", 1234, 5, 5, EC_FORMAT_FEET_5)), "KJ 23 4567-01234+05");
    // The frames format prints the whole position as one number padded to six digits, in place of
    // count and offset.
    EXPECT_EQ(display(make(L"2296234567", 1234, 5, 5, EC_FORMAT_FRAMES)), "KJ 23 4567-019749");
    EXPECT_EQ(display(make(L"2296234567", 1234, 5, 5, EC_FORMAT_FRAMES), false), "019749");
    // For a format value that is none of the known ones, the identifier and its dash are printed
    // but no position.
    EXPECT_EQ(display(make(L"2296234567", 1234, 5, 5, 4)), "KJ 23 4567-");
    EXPECT_EQ(display(make(L"2296234567", 1234, 5, 5, 4), false), "");

    // 3-perf without phase: whole 21-frame feet past the count show as the perforation.
    EXPECT_EQ(display(make(L"", 1233, 26, 4), false), "1234+05.2");
    EXPECT_EQ(display(make(L"", 1233, 3, 4), false), "1233+03.1");
    EXPECT_EQ(display(make(L"", 0, 50, 4), false), "0002+08.3");
    // Offset 63 is the last frame of a cycle. The third foot absorbs the extra frame, so it prints
    // as 2+21 and does not carry into a fourth foot.
    EXPECT_EQ(display(make(L"", 0, 63, 4), false), "0002+21.3");
    // Dropping the perforation digit does not undo the carry into the count.
    EXPECT_EQ(display(make(L"", 1233, 26, 4), false, true, false), "1234+05");
    // Phased 3-perf: the perforation of the count.
    EXPECT_EQ(display(make(L"", 1234, 5, 12), false), "1234+05.1");
    EXPECT_EQ(display(make(L"", 1234, 5, 13), false), "1234+05.3");
    EXPECT_EQ(display(make(L"", 1234, 5, 14), false), "1234+05.2");
    // 411 cycles of 64 plus a first count of 22 plus 5 is 26331, one more than unphased 3-perf
    // would give.
    EXPECT_EQ(display(make(L"", 1234, 5, 12, EC_FORMAT_FRAMES), false), "026331");
}

TEST(EdgeCode, IdentifierLetters)
{
    struct Case {
        const wchar_t* text;
        const char* spaced;
        HRESULT result;
    };
    const Case cases[] = {
        {L"2296234567", "KJ 23 4567", S_OK},
        {L"2285234567", "EA 23 4567", S_OK},
        {L"2201234567", "EK 23 4567", S_OK},
        {L"2293123456", "KL 12 3456", S_OK},
        {L"2224123456", "KL 12 3456", S_OK},
        {L"0283123456", "02 83 123456", S_FALSE},
        {L"1183123456", "AF 12 3456", S_OK},
        {L"0120123456", "AN 12 3456", S_OK},
        {L"1302123456", "FI 12 3456", S_OK},
        {L"2314123456", "FN 12 3456", S_OK},
        {L"0340123456", "FR 12 3456", S_OK},
        {L"2250123456", "22 50 123456", S_FALSE},
        {L"1029123456", "10 29 123456", S_FALSE},
        {L"??96123456", "?? 96 123456", S_FALSE},
        {L"22", "22", S_FALSE},
        {L"", "", S_FALSE},
        {L"2296234567ABC", "KJ 23 4567ABC", S_OK},
    };
    for (const auto& c : cases) {
        HRESULT hr = E_FAIL;
        EXPECT_EQ(header(make(c.text, 0, 0, 5), true, true, &hr), c.spaced) << platform::ToUtf8(c.text);
        EXPECT_EQ(hr, c.result) << platform::ToUtf8(c.text);
    }
    EXPECT_EQ(header(make(L"2296234567", 0, 0, 5), true, false), "KJ234567");
    EXPECT_EQ(header(make(L"2296234567", 0, 0, 5), false, true), "22 96 234567");
    EXPECT_EQ(header(make(L"2296234567", 0, 0, 5), false, false), "2296234567");
}

struct ParseCase {
    const wchar_t* start; // identifier before parsing
    const wchar_t* input;
    int type;
    const char* text;
    LONG count;
    ULONG offset;
};

TEST(EdgeCode, ParsingTypedText)
{
    // Letters are turned back into digits and spaces are dropped. Text with no dash is read as a
    // position alone and keeps the old identifier, whereas a lone dash replaces it with an empty
    // one. For unphased 3-perf a position with an offset moves to the start of its cycle: 1234+05
    // is the second count, so it becomes 1233 with offset 21 + 5 = 26. A bare 1234 stays as it is.
    const ParseCase cases[] = {
        {L"", L"KJ 23 4567-1234+05", 5, "2296234567", 1234, 5},
        {L"", L"kj 23 4567-1234+05", 5, "2296234567", 1234, 5},
        {L"", L"Kj 23 4567-1+0", 5, "KJ234567", 1, 0},
        {L"", L"22 96 234567-1+0", 5, "2296234567", 1, 0},
        {L"", L"EA 11 1111-0+0", 5, "2285111111", 0, 0},
        {L"", L"OU 12 3456-1+0", 5, "1029123456", 1, 0},
        {L"", L"AB 12 3456-1+0", 5, "1100123456", 1, 0},
        {L"",
         L"KJ"
         L"123456789012345678901234567890-1+0",
         5, "2296123456789012345", 1, 0},
        {L"2296234567", L"KA 23 4567-1+0", 5, "2243234567", 1, 0},
        {L"2296234567", L"EA 11 1111-1+0", 5, "2285111111", 1, 0},
        {L"2296234567", L"0100+03", 5, "2296234567", 100, 3},
        {L"2296234567", L"0100&03", 5, "2296234567", 100, 3},
        {L"", L"1234+05", 4, "", 1233, 26},
        {L"", L"1234+05.2", 4, "", 1233, 26},
        {L"", L"1234+05.9", 4, "", 1233, 26}, // not a perforation of 3-perf
        {L"", L"1234+05.3", 12, "", 1234, 5}, // the phase is the film type's
        {L"", L"1234+17", 5, "", 1235, 1},
        {L"2296234567", L"garbage", 5, "2296234567", 0, 0},
        {L"2296234567", L"-", 5, "", 0, 0},
        {L"2296234567", L"+.&-+", 5, "+.&", 0, 0},
        {L"", L"1234", 4, "", 1234, 0},
    };
    for (const auto& c : cases) {
        // Starting from 77 and 7 proves that a missing or unreadable number is stored as zero and
        // not left over from the old value.
        EdgeCode ec = make(c.start, 77, 7, c.type);
        ASSERT_EQ(ec.UpdateFromString(c.input), S_OK) << platform::ToUtf8(c.input);
        EXPECT_EQ(prefix(ec), c.text) << platform::ToUtf8(c.input);
        EXPECT_EQ(ec.GetRecord().count, c.count) << platform::ToUtf8(c.input);
        EXPECT_EQ(ec.GetRecord().offset, c.offset) << platform::ToUtf8(c.input);
    }
}

TEST(EdgeCode, LoadingWithoutLettersKeepsTheIdentifierAsTyped)
{
    EdgeCode ec = make(L"2296234567", 1, 1, 5);
    // With the last argument false the identifier is neither translated nor stripped of its
    // spaces.
    ASSERT_EQ(ec.LoadFromString(L"22 96 234567-1+0", EC_FILM_35MM_4PERF, EC_FORMAT_FEET, false), S_OK);
    EXPECT_EQ(prefix(ec), "22 96 234567");
    ASSERT_EQ(ec.LoadFromString(L"12345678901234567890123-1+0", EC_FILM_35MM_4PERF, EC_FORMAT_FEET, false), S_OK);
    EXPECT_EQ(prefix(ec), "") << "an identifier of 20 characters or more is not taken";
    // The film type and format passed in replace those held from the previous load, and without a
    // perforation digit the type stays unphased.
    ASSERT_EQ(ec.InitFromString(L"KJ 23 4567-1234+05", EC_FILM_35MM_3PERF, EC_FORMAT_FEET_5), S_OK);
    EXPECT_EQ(ec.GetFormat(), EC_FORMAT_FEET_5);
    EXPECT_EQ(ec.GetFilmType(), EC_FILM_35MM_3PERF);
    EXPECT_EQ(prefix(ec), "2296234567");
}

TEST(EdgeCode, PrintedTextReadsBackToTheSameFrame)
{
    for (int type = 0; type <= 14; ++type) {
        for (LONGLONG f = 0; f < 400; ++f) {
            const EdgeCode printed(L"2296234567", f, static_cast<EDGECODE_FILM_TYPE>(type), EC_FORMAT_FEET);
            wchar_t buffer[64];
            ASSERT_EQ(printed.GetString(64, buffer, true, true), S_OK);
            EdgeCode read;
            ASSERT_EQ(read.InitFromString(buffer, static_cast<EDGECODE_FILM_TYPE>(type), EC_FORMAT_FEET), S_OK);
            ASSERT_EQ(read.GetNbFrames(), f) << "type " << type << ": " << platform::ToUtf8(buffer);
            // Equality includes the film type, so reading must return type 4 unphased and not
            // switch to one of the phased types as InitPos does.
            ASSERT_EQ(read, printed) << platform::ToUtf8(buffer);
        }
    }
}

TEST(EdgeCode, BadInputIsRefusedOrReadAsZero)
{
    EdgeCode ec = make(L"2296234567", 12, 3, 5);
    EXPECT_EQ(ec.UpdateFromString(nullptr), E_POINTER);
    EXPECT_EQ(ec.InitFromString(nullptr, EC_FILM_NONE, EC_FORMAT_FEET), E_POINTER);
    EXPECT_EQ(ec.LoadFromString(nullptr, EC_FILM_NONE, EC_FORMAT_FEET, true), E_POINTER);
    EXPECT_EQ(ec, make(L"2296234567", 12, 3, 5)) << "a refused text changes nothing";

    wchar_t buffer[8];
    EXPECT_EQ(ec.GetString(8, nullptr, true, true), E_POINTER);
    EXPECT_EQ(ec.GetString(0, buffer, true, true), E_INVALIDARG);
    EXPECT_EQ(ec.GetHeaderEx(8, nullptr, true, true), E_POINTER);
    // Five characters of room hold four of text and the terminator. Cutting is not reported: the
    // result is S_OK.
    ASSERT_EQ(ec.GetString(5, buffer, true, true), S_OK);
    EXPECT_STREQ(buffer, L"KJ 2") << "cut to the buffer and terminated";

    // A film type outside the table counts as no film gauge instead of reading past it.
    const EdgeCode odd(L"", 250, static_cast<EDGECODE_FILM_TYPE>(99), EC_FORMAT_FEET);
    EXPECT_EQ(odd.GetRecord().count, 1);
    EXPECT_EQ(odd.GetRecord().offset, 50u);
    EXPECT_EQ(display(odd, false), "0001+50");
    // Negative types fall back in the same way, to 200 frames a count.
    EXPECT_EQ(make(L"", 5, 0, -3).GetNbFrames(), 1000);
}

// Every text and frame count either converts exactly or is refused with the
// value unchanged; nothing wraps or saturates silently.
TEST(EdgeCode, NumbersBeyondTheCountAreRefusedAndChangeNothing)
{
    // 35 mm 3-perf: three counts to a 64-frame cycle, with the perforation digit.
    const EdgeCode before = make(L"2296234567", 12, 3, 4);
    const wchar_t* texts[] = {
        L"/n666666-+-5666666666666666666666666333%-", // found by fuzzing
        L"KJ229623-99999999999+00",                   // count past 32 bits
        L"KJ229623-1234+99999999999999999999",        // frames past 64 bits
        L"KJ229623-1234+9223372036854775807",         // frames fit, the count they make does not
        L"KJ229623--2147483648+00.3",                 // the perforation moves the count below its range
    };
    for (const wchar_t* text : texts) {
        EdgeCode ec = before;
        // Both entry points must compute the whole position before storing any of it, or a late
        // overflow would leave the new identifier beside the old count. In the last text, .3 marks
        // the third count of a cycle, whose start lies two counts lower, below the 32-bit minimum.
        EXPECT_EQ(ec.InitFromString(text, EC_FILM_35MM_3PERF, EC_FORMAT_FEET), E_INVALIDARG) << platform::ToUtf8(text);
        EXPECT_EQ(ec, before) << platform::ToUtf8(text);
        EXPECT_EQ(ec.UpdateFromString(text), E_INVALIDARG) << platform::ToUtf8(text);
        EXPECT_EQ(ec, before);
    }
    EdgeCode pos = before;
    EXPECT_EQ(pos.InitPos(L"99999999999", L"0", 0, EC_FILM_16MM_40), E_INVALIDARG);
    // The stored offset is unsigned, so a negative one is refused and not wrapped.
    EXPECT_EQ(pos.InitPos(L"1", L"-1", 0, EC_FILM_16MM_40), E_INVALIDARG);
    EXPECT_EQ(pos, before);

    // The extremes of a 64-bit frame number, for every film type.
    for (int type = 0; type <= 14; ++type) {
        // Even at 200 frames a count these values need counts far beyond 32 bits, so both outputs
        // must keep their start values. LLONG_MIN also has no positive counterpart, so a
        // conversion must not simply negate it.
        for (LONGLONG frames : {LLONG_MIN, LLONG_MIN + 1, LLONG_MAX, LLONG_MAX - 63}) {
            LONG count = 7;
            ULONG offset = 8;
            EdgeCode::ConvertFrames(frames, static_cast<EDGECODE_FILM_TYPE>(type), count, offset);
            EXPECT_EQ(count, 7) << "type " << type << " frames " << frames;
            EXPECT_EQ(offset, 8u);
        }
        // The last whole cycles that fit still convert exactly, both ways
        // (2147483646 is a multiple of three counts).
        const EdgeCode top = make(L"", INT32_MAX - 1, 0, type);
        LONG count = 0;
        ULONG offset = 0;
        EdgeCode::ConvertFrames(top.GetNbFrames(), static_cast<EDGECODE_FILM_TYPE>(type), count, offset);
        EXPECT_EQ(make(L"", count, offset, type).GetNbFrames(), top.GetNbFrames()) << "type " << type;
        EXPECT_EQ(count, INT32_MAX - 1) << "type " << type;
        const EdgeCode bottom = make(L"", INT32_MIN + 2, 0, type);
        EdgeCode::ConvertFrames(bottom.GetNbFrames(), static_cast<EDGECODE_FILM_TYPE>(type), count, offset);
        EXPECT_EQ(make(L"", count, offset, type).GetNbFrames(), bottom.GetNbFrames()) << "type " << type;

        EdgeCode moved = make(L"", 10, 0, type);
        const EdgeCode kept = moved;
        // The first move overflows the 64-bit sum itself. In the second the amount cannot be
        // negated. In the last the sum fits in 64 bits but its count does not fit in 32. In each
        // case the operator leaves the value as it was, and having no result code it gives the
        // caller no other sign.
        moved += LLONG_MAX;
        EXPECT_EQ(moved, kept) << "type " << type;
        moved -= LLONG_MIN;
        EXPECT_EQ(moved, kept);
        moved -= LLONG_MAX;
        EXPECT_EQ(moved, kept);
    }
}

TEST(EdgeCode, ComparisonAndSource)
{
    const EdgeCode a = make(L"2296234567", 10, 3, 5);
    const EdgeCode b = make(L"2296234567", 10, 4, 5);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= b);
    EXPECT_FALSE(a >= b);
    // Order follows the frame number: 9+15 is 159 frames and 10+3 is 163.
    EXPECT_TRUE(make(L"", 9, 15, 5) < a);

    // Codes with different identifiers are unordered: neither is less, yet <= and >= both hold
    // while == does not. So <= does not mean "less or equal", and a sorted container using < would
    // treat such codes as equivalent.
    const EdgeCode other = make(L"2250123456", 10, 3, 5);
    EXPECT_FALSE(a < other);
    EXPECT_FALSE(a > other);
    EXPECT_TRUE(a <= other && a >= other);
    EXPECT_NE(a, other);
    EXPECT_EQ(a, make(L"2296234567", 10, 3, 5, EC_FORMAT_FRAMES)) << "format takes no part";
    EXPECT_NE(a, make(L"2296234567", 10, 3, 6));

    // Only the identifier decides the source; count, offset and film type may differ. A question
    // mark on either side matches any character in its place, and the remaining characters must
    // agree.
    EXPECT_TRUE(a.IsSameSource(make(L"2296234567", 99, 0, 12)));
    EXPECT_TRUE(make(L"??50123456", 0, 0, 5).IsSameSource(other));
    EXPECT_TRUE(other.IsSameSource(make(L"2?50123456", 0, 0, 5)));
    EXPECT_FALSE(make(L"??51123456", 0, 0, 5).IsSameSource(other));
    EXPECT_FALSE(a.IsSameSource(other));
}

TEST(EdgeCode, ConstructionFromPrefixAndFrames)
{
    const EdgeCode wide(L"22 96 2345 67", 19749, EC_FILM_35MM_4PERF, EC_FORMAT_FEET);
    EXPECT_EQ(prefix(wide), "2296234567");
    EXPECT_EQ(wide.GetRecord().count, 1234);
    EXPECT_EQ(wide.GetRecord().offset, 5u);

    // The array has no terminator and two extra characters, so the constructor must stop at the
    // given length.
    const char dpx[] = {'2', '2', '9', '6', '2', '3', '4', '5', '6', '7', 'X', 'Y'};
    EXPECT_EQ(prefix(EdgeCode(dpx, 10, 0, EC_FILM_NONE, EC_FORMAT_FEET)), "2296234567");
    EXPECT_EQ(prefix(EdgeCode(dpx, 4, 0, EC_FILM_NONE, EC_FORMAT_FEET)), "2296");
    EXPECT_EQ(prefix(EdgeCode(static_cast<const char*>(nullptr), 4, 0, EC_FILM_NONE, EC_FORMAT_FEET)), "");
    EXPECT_EQ(prefix(EdgeCode(L"123456789012345678901234", 0, EC_FILM_NONE, EC_FORMAT_FEET)), "1234567890123456789");

    tagEDGECODE unterminated;
    // Fills all 20 characters, leaving no room for a terminator. The constructor must end the text
    // itself, which costs the last character and leaves 19.
    std::wmemset(unterminated.text, L'7', 20);
    unterminated.count = 1;
    unterminated.offset = 2;
    unterminated.filmType = EC_FILM_16MM_20;
    unterminated.format = EC_FORMAT_FEET;
    EXPECT_EQ(prefix(EdgeCode(unterminated)), "7777777777777777777");
}

TEST(EdgeCode, DpxHeaderFields)
{
    const EdgeCode ec = make(L"2296234567", 1234, 5, 5);
    // The fields have a fixed width and no terminator when full, so the checks compare by length.
    // The # filler shows which bytes a call wrote.
    char two[3] = "##";
    char four[5] = "####";
    char six[7] = "######";
    EXPECT_EQ(ec.GetDPXFilmMgrId(two), S_OK);
    EXPECT_EQ(std::string(two, 2), "22");
    EXPECT_EQ(ec.GetDPXFilmType(two), S_OK);
    EXPECT_EQ(std::string(two, 2), "96");
    EXPECT_EQ(ec.GetDPXPrefix(six), S_OK);
    EXPECT_EQ(std::string(six, 6), "234567");
    EXPECT_EQ(ec.GetDPXCount(four), S_OK);
    EXPECT_EQ(std::string(four, 4), "1234");
    EXPECT_EQ(ec.GetDPXOffset(two), S_OK);
    EXPECT_EQ(std::string(two, 2), " 5");
    // Numbers are padded on the left with spaces. One that is too long keeps its leading digits,
    // so 123456 becomes 1234 and offset 123 becomes 12.
    make(L"", 12, 123, 5).GetDPXCount(four);
    EXPECT_EQ(std::string(four, 4), "  12");
    make(L"", 123456, 123, 5).GetDPXCount(four);
    EXPECT_EQ(std::string(four, 4), "1234");
    make(L"", 0, 123, 5).GetDPXOffset(two);
    EXPECT_EQ(std::string(two, 2), "12");
    std::strcpy(six, "######");
    // The prefix starts at the fifth character, so only one digit is available here. The
    // terminator follows it and the rest of the field is left untouched.
    make(L"22962", 0, 0, 5).GetDPXPrefix(six);
    EXPECT_EQ(std::string(six, 3), std::string("2\0#", 3)) << "a short field is terminated";
    EXPECT_EQ(ec.GetDPXPrefix(nullptr), E_POINTER);
}

} // namespace
