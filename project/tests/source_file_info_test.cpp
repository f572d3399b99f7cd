/*
 * Checks how a CSourceFileInfo record derives and compares its values without touching a real
 * file. Three builders make records that start as a plain file, on tape or on film; the flags in
 * m_nStartKinds decide which start data a comparison or description looks at. The first tests
 * cover derived values: rate ratios, aspect ratios, clip names and descriptions. The later ones
 * compare, sort, chain and offset records built with those helpers.
 */
#include <quaymark/source_file_info.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quaymark_test {
namespace {

using namespace Quaymark;

// Only the file kind is set, so name and start frame are all that comparisons have to go by.
CSourceFileInfo FileRecord(const std::wstring& name, unsigned int frame)
{
    CSourceFileInfo r;
    r.m_wsName = name;
    r.m_nStartFrame = frame;
    r.m_nStartKinds = FILE_SRC;
    return r;
}

// The start is 01:00:00 plus the given frames, at 24. Clip name and file start frame are the same
// in each such record, so two of them differ just in tape name, timecode or drop flag. A null tape
// skips SetTapeName and leaves the record unnamed.
CSourceFileInfo TapeRecord(const wchar_t* tape, int frames, bool drop = false)
{
    CSourceFileInfo r;
    r.m_wsName = L"clip";
    r.m_nStartKinds = TAPE_SRC | FILE_SRC;
    r.SetFrameRate(24.0);
    r.SetStartTimecode(1, 0, 0, frames, drop);
    if (tape)
        r.SetTapeName(tape);
    return r;
}

// The edge code is built from prefix and frame count as 35 mm 4 perf, then stored as its plain
// record. The file start frame is left alone, so film records differ in the edge code only.
CSourceFileInfo FilmRecord(const wchar_t* prefix, long long frames)
{
    CSourceFileInfo r;
    r.m_wsName = L"scan";
    r.m_nStartKinds = FILM_SRC | FILE_SRC;
    r.m_EdgeCode = HJ::EdgeCode(prefix, frames, EC_FILM_35MM_4PERF, EC_FORMAT_FEET).GetRecord();
    return r;
}

TEST(SourceFileInfo, InitialValues)
{
    const CSourceFileInfo r;
    EXPECT_EQ(r.m_nRateNumerator, -1);
    EXPECT_EQ(r.m_nRateDenominator, 1);
    EXPECT_EQ(r.m_dPixelAspect, 1.0);
    EXPECT_EQ(r.m_nFieldOrder, 2);
    EXPECT_EQ(r.m_chEye, L'm');
    EXPECT_TRUE(CKQTime(r.GetStartTime()).IsUndefined());
    // With no start kind set there is nothing to describe, and a fixed text is returned instead of
    // an empty one.
    EXPECT_EQ(r.GetStartDescription(), L"Wrong type");
}

TEST(SourceFileInfo, FrameRatesAsRatios)
{
    struct Case {
        double rate;
        int numerator;
        int denominator;
    };
    // Only rates close enough to an NTSC rate get a 1001 denominator: 23.976 does, while 23.98
    // becomes 24/1. Others round to the nearest whole number, with 24.4 going to 24 and 24.5 to
    // 25. A negative rate, or one too large for an int, gives the unset ratio -1/1.
    const Case cases[] = {{23.976, 24000, 1001}, {23.98, 24, 1}, {59.94, 60000, 1001},
                          {29.97, 30000, 1001},  {25.0, 25, 1},  {24.4, 24, 1},
                          {24.5, 25, 1},         {-1.0, -1, 1},  {1e300, -1, 1}};
    for (const Case& c : cases) {
        CSourceFileInfo r;
        r.SetFrameRate(c.rate);
        EXPECT_EQ(r.m_nRateNumerator, c.numerator) << c.rate;
        EXPECT_EQ(r.m_nRateDenominator, c.denominator) << c.rate;
    }
}

TEST(SourceFileInfo, AspectRatios)
{
    struct Case {
        int width;
        int height;
        double pixel;
        int numerator;
        int denominator;
    };
    // Known shapes come back as small ratios, others as truncated hundredths: 2048/1556 is 1.316,
    // hence 131/100. The pixel aspect multiplies the width, so 1440 * 1.5 / 1080 is 2.0 and gives
    // 200/100, unreduced. A zero height yields 0/100 rather than a division, and a pixel aspect of
    // zero or less counts as 1.0.
    const Case cases[] = {{640, 480, 1.0, 4, 3},       {1920, 1080, 1.0, 16, 9}, {2048, 1556, 1.0, 131, 100},
                          {1440, 1080, 1.5, 200, 100}, {1920, 0, 1.0, 0, 100},   {0, 0, 1.0, 0, 100},
                          {640, 480, 0.0, 4, 3},       {640, 480, -2.0, 4, 3}};
    for (const Case& c : cases) {
        CSourceFileInfo r;
        r.m_nWidth = c.width;
        r.m_nHeight = c.height;
        r.SetPixelAspectRatio(c.pixel);
        // No case expects -7, so an output that was never written shows up.
        int numerator = -7;
        int denominator = -7;
        r.GetAspectRatio(numerator, denominator);
        EXPECT_EQ(numerator, c.numerator) << c.width << "x" << c.height;
        EXPECT_EQ(denominator, c.denominator) << c.width << "x" << c.height;
    }
}

TEST(SourceFileInfo, ClipNamesFromPaths)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
        unsigned int frame;
    };
    // Trailing digits after a dot or underscore become the start frame, and one separator is
    // dropped from the name. The separator stays if the name would otherwise be empty, as for
    // "_.mov" and ".0001.dpx". Digits in a folder name, as in day_2, do not count, and a backslash
    // is an ordinary character of the name.
    const Case cases[] = {
        {L"/media/A001_C002_0001.dpx", L"A001_C002", 1},
        {L"/media/day_2/clip.R3D", L"clip", 99},
        {L"/media/_.mov", L"_", 99},
        {L"/media/take_.mov", L"take", 99},
        {L"/media/plate.0100.12.dpx", L"plate.0100", 12},
        {L"/Shots/Card\\A001/\\A\\.0007.DPX", L"\\A\\", 7},
        {L"/media/A001/A001.0086403.dpx", L"A001", 86403},
        {L"/media/..0001.dpx", L".", 1},
        {L"/media/.0001.dpx", L".", 1},
    };
    for (const Case& c : cases) {
        CSourceFileInfo r;
        // Cases without a frame number expect this 99 back, which shows that the start frame is
        // left as it was.
        r.m_nStartFrame = 99;
        r.SetNameFromPath(c.path);
        EXPECT_EQ(r.m_wsName, c.name);
        EXPECT_EQ(r.m_nStartFrame, c.frame);
    }
}

TEST(SourceFileInfo, Descriptions)
{
    CSourceFileInfo tape;
    tape.m_nStartKinds = TAPE_SRC;
    tape.SetStartTimecode(1, 2, 3, 4, true);
    tape.SetTapeName(L"A001");
    EXPECT_EQ(tape.GetStartDescription(),
              L"Hours = (1), Min = (2), Sec = (3), Frames = (4), Name = (A001), Drop = (Drop)");
    // With a rate the timecode is written as one string; the record above had none and was listed
    // field by field.
    tape.SetFrameRate(24.0);
    tape.SetStartTimecode(1, 2, 3, 4, false);
    // Adding the file kind appends the frame to the tape text, since each kind contributes its own
    // part.
    tape.m_nStartKinds |= FILE_SRC;
    tape.m_nStartFrame = 86400;
    EXPECT_EQ(tape.GetStartDescription(), L"01:02:03:04 - Frame = (86400)");
    // The numbers are written whole at their extremes: an unsigned start frame
    // past the signed range, and a header's negative timecode field.
    CSourceFileInfo extremes;
    extremes.m_nStartKinds = TAPE_SRC | FILE_SRC;
    extremes.SetStartTimecode(-1, 0, 59, 2147483647, false);
    extremes.m_nStartFrame = 4294967295u;
    EXPECT_EQ(extremes.GetStartDescription(), L"Hours = (-1), Min = (0), Sec = (59), Frames = (2147483647), Name = (), "
                                              L"Drop = (No) - Frame = (4294967295)");
    const CSourceFileInfo film = FilmRecord(L"KJ234567", 20);
    EXPECT_NE(film.GetStartDescription().find(L" - Frame = (0)"), std::wstring::npos);
}

TEST(SourceFileInfo, SameSourceByKind)
{
    EXPECT_TRUE(FileRecord(L"A", 1).IsSameSource(FileRecord(L"A", 5)));
    EXPECT_FALSE(FileRecord(L"A", 1).IsSameSource(FileRecord(L"B", 1)));
    EXPECT_TRUE(TapeRecord(L"A001", 0).IsSameSource(TapeRecord(L"A001", 5)));
    EXPECT_FALSE(TapeRecord(L"A001", 0).IsSameSource(TapeRecord(L"A002", 0)));
    // Without tape names two drop-frame files are told apart by their clip names.
    CSourceFileInfo a = TapeRecord(nullptr, 0, true);
    CSourceFileInfo b = TapeRecord(nullptr, 0, true);
    b.m_wsName = L"other";
    EXPECT_FALSE(a.IsSameSource(b));
    b.m_wsName = a.m_wsName;
    EXPECT_TRUE(a.IsSameSource(b));
    // One named and one unnamed: clip names decide.
    CSourceFileInfo named = TapeRecord(L"A001", 0);
    named.m_wsName = L"other";
    EXPECT_FALSE(named.IsSameSource(TapeRecord(nullptr, 0)));

    EXPECT_TRUE(FilmRecord(L"KJ234567", 0).IsSameSource(FilmRecord(L"KJ234567", 99)));
    EXPECT_FALSE(FilmRecord(L"KJ234567", 0).IsSameSource(FilmRecord(L"KJ234568", 0)));

    // A record without any start kind is not even the same source as itself.
    const CSourceFileInfo none;
    EXPECT_FALSE(none.IsSameSource(none));
    EXPECT_FALSE(FileRecord(L"A", 1).IsSameSource(none));
}

TEST(SourceFileInfo, RecordsWithoutCommonKindsAreAlwaysAfter)
{
    CSourceFileInfo film = FilmRecord(L"KJ234567", 0);
    // Dropping the file kind leaves film against file with nothing in common, so "after" is the
    // answer once "before" and "same" have both failed.
    film.m_nStartKinds = FILM_SRC;
    const CSourceFileInfo file = FileRecord(L"scan", 0);
    EXPECT_FALSE(film.IsSameSource(file));
    EXPECT_FALSE(film.IsStartBefore(file));
    EXPECT_FALSE(film.IsSameStart(file));
    EXPECT_TRUE(film.IsStartAfter(file));
}

TEST(SourceFileInfo, SortAndChainBySequenceKinds)
{
    struct Chain {
        std::vector<CSourceFileInfo> records;
        int kind;
    };
    const Chain chains[] = {
        {{FileRecord(L"A", 12), FileRecord(L"A", 10), FileRecord(L"A", 11)}, FILE_SRC},
        {{TapeRecord(L"T", 2), TapeRecord(L"T", 0), TapeRecord(L"T", 1)}, TAPE_SRC},
        {{FilmRecord(L"KJ234567", 17), FilmRecord(L"KJ234567", 15), FilmRecord(L"KJ234567", 16)}, FILM_SRC},
    };
    // Taken by value because the sort reorders the records and the table is const.
    for (Chain chain : chains) {
        std::sort(chain.records.begin(), chain.records.end(), [&](const CSourceFileInfo& a, const CSourceFileInfo& b) {
            return a.IsStartBeforeOfKind(b, chain.kind);
        });
        for (std::size_t i = 0; i + 1 < chain.records.size(); ++i) {
            EXPECT_TRUE(chain.records[i].IsNextStartOfKind(chain.records[i + 1], chain.kind)) << chain.kind;
            EXPECT_FALSE(chain.records[i + 1].IsNextStartOfKind(chain.records[i], chain.kind)) << chain.kind;
            // The comparison without a kind must find the order too. Tape and film records here
            // share file start frame 0, so their timecode or edge code has to decide.
            EXPECT_TRUE(chain.records[i].IsStartBefore(chain.records[i + 1])) << chain.kind;
            EXPECT_TRUE(chain.records[i + 1].IsStartAfter(chain.records[i])) << chain.kind;
        }
        EXPECT_TRUE(chain.records[0].IsSameStart(chain.records[0]));
    }
}

TEST(SourceFileInfo, OffsetStartMovesTimecodeAndEdgeCode)
{
    CSourceFileInfo tape = TapeRecord(L"T", 20);
    // 20 + 5 is 25 frames, which at 24 carries into the seconds: 01:00:00:20 becomes 01:00:01:01.
    tape.OffsetStart(5);
    int h = 0, m = 0, s = 0, f = 0;
    bool drop = true;
    tape.GetStartTimecode(h, m, s, f, drop);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(f, 1);
    EXPECT_FALSE(drop);

    CSourceFileInfo film = FilmRecord(L"KJ234567", 15);
    film.OffsetStart(2);
    EXPECT_EQ(HJ::EdgeCode(film.m_EdgeCode).GetNbFrames(), 17);
    // The file start frame does not move, although the record also has the file kind.
    EXPECT_EQ(film.m_nStartFrame, 0u);

    // No rate, or drop frame at 25: the timecode stays.
    CSourceFileInfo unset;
    unset.m_nStartKinds = TAPE_SRC;
    unset.SetStartTimecode(0, 0, 0, 3, false);
    unset.OffsetStart(10);
    unset.GetStartTimecode(h, m, s, f, drop);
    EXPECT_EQ(f, 3);
    CSourceFileInfo pal = TapeRecord(L"T", 3, true);
    pal.SetFrameRate(25.0);
    pal.OffsetStart(10);
    pal.GetStartTimecode(h, m, s, f, drop);
    EXPECT_EQ(f, 3);
}

TEST(SourceFileInfo, EqualityLeavesNamesAndAudioAside)
{
    CSourceFileInfo a = TapeRecord(L"T", 1);
    CSourceFileInfo b = a;
    EXPECT_TRUE(a == b);
    // Name, audio channels and eye letter may differ between equal records; the picture width may
    // not.
    b.m_wsName = L"renamed";
    b.m_nAudioChannels = 8;
    b.SetEyeLetter(L'L');
    EXPECT_TRUE(a == b);
    b.m_nWidth = 1920;
    EXPECT_FALSE(a == b);
    std::int32_t map[12] = {};
    // Four leading values are followed by eight channel masks, so index 5 is the second channel's
    // mask.
    a.SetAudioChannelMap(2, 0, 2, 0, 1, 2, 0, 0, 0, 0, 0, 0);
    a.GetAudioChannelMap(map);
    EXPECT_EQ(map[5], 2);
}

} // namespace
} // namespace quaymark_test
