/*
 * Checks Quaymark's name and table helpers against worked inputs: sequence file names, film
 * formats, side-file paths, character filters, LUT names and keyword tables. Nearly all tests call
 * free functions on local values, so they need no set-up and can run in any order; the longer ones
 * loop over a case table and print the failing input. The video format test alone runs on
 * OutputPresetTest, which initialises the shared preset manager before the name and rate lookups.
 * LUT names come from a small local ILUT whose name query can be told to fail.
 */
#include "output_preset_fixture.h"
#include "xml_file.h"

#include <quaymark/name_helpers.h>
#include <quaymark/name_tables.h>

#include <zephal/lut.h>

#include <cwchar>

namespace quaymark_test {
namespace {

using namespace Quaymark;

TEST(SequenceNames, Parts)
{
    struct Case {
        const wchar_t* name;
        // The flag decides which number is the frame. With 0, A.0100.12.dpx gives frame 100 and
        // secondary number 12; with 1024, A.0001.12.dpx gives frame 12 and 0001 stays in the
        // prefix.
        std::uint32_t flags;
        // 0 is a parsed name. 1 is a name with an extension but no usable frame number: none at
        // all, or ten digits where nine is the limit. E_FAIL is a name without an extension, and
        // the dot in the folder shots.d does not count as one. A SUCCEEDED check would let 1
        // through, so the exact value is compared.
        HRESULT result;
        const wchar_t* prefix;
        int frame;
        int digits;
        // Zeros before the number's own first digit. In 0000 the last digit is the number itself,
        // so the count is 3, not 4.
        int zeros;
        int secondary;
        int secondaryDigits;
        // The name in lower case, with the frame digits written as +<digits-zeros> and a secondary
        // number as a colon and its digit count: A.0100.12.dpx becomes a.+<4-1>:2.dpx. Frames of
        // one sequence with equal widths and zeros therefore share a pattern.
        const wchar_t* pattern;
    };
    const Case cases[] = {
        {L"C:\\Shots\\A.0001.DPX", 0, 0, L"C:\\Shots\\A.", 1, 4, 3, 0, 0, L"c:\\shots\\a.+<4-3>.dpx"},
        {L"A.0100.12.dpx", 0, 0, L"A.", 100, 4, 1, 12, 2, L"a.+<4-1>:2.dpx"},
        {L"A.0001.12.dpx", 1024, 0, L"A.0001.", 12, 2, 0, 0, 0, L"a.0001.+<2-0>.dpx"},
        {L"A0001.dpx", 0, 0, L"A", 1, 4, 3, 0, 0, L"a+<4-3>.dpx"},
        {L"0001.dpx", 0, 0, L"<>", 1, 4, 3, 0, 0, L"<>+<4-3>.dpx"},
        {L"A.0000.dpx", 0, 0, L"A.", 0, 4, 3, 0, 0, L"a.+<4-3>.dpx"},
        {L"/media/A001_C002_0001.dpx", 1024, 0, L"/media/A001_C002_", 1, 4, 3, 0, 0, L"/media/a001_c002_+<4-3>.dpx"},
        {L"Take_000123456.dpx", 0, 0, L"Take_", 123456, 9, 3, 0, 0, L"take_+<9-3>.dpx"},
        {L"A.999999999.07.TIF", 0, 0, L"A.", 999999999, 9, 0, 7, 2, L"a.+<9-0>:2.tif"},
        {L"A.0000000000.dpx", 0, 1, L"", 0, 0, 0, 0, 0, L""},
        {L"A.1234567890.dpx", 0, 1, L"", 0, 0, 0, 0, 0, L""},
        {L"A.dpx", 0, 1, L"", 0, 0, 0, 0, 0, L""},
        {L"A0001", 0, E_FAIL, L"", 0, 0, 0, 0, 0, L""},
        {L"shots.d/A0001", 0, E_FAIL, L"", 0, 0, 0, 0, 0, L""},
    };
    for (const Case& c : cases) {
        tagSequenceName out;
        ASSERT_EQ(ParseSequenceFileName(c.name, out, c.flags), c.result) << Narrow(c.name);
        // The blank expected values of the refused rows are fillers and are not compared.
        if (c.result != 0)
            continue;
        EXPECT_EQ(std::wstring(out.prefix), c.prefix) << Narrow(c.name);
        // A name that starts with its number has the text <> as prefix but a length of 0, so the
        // length cannot be taken from the string.
        EXPECT_EQ(out.prefixLength, c.prefix == std::wstring(L"<>") ? 0 : static_cast<int>(std::wcslen(c.prefix)));
        EXPECT_EQ(out.frameNumber, c.frame) << Narrow(c.name);
        EXPECT_EQ(out.digitCount, c.digits) << Narrow(c.name);
        EXPECT_EQ(out.leadingZeros, c.zeros) << Narrow(c.name);
        EXPECT_EQ(out.secondaryNumber, c.secondary) << Narrow(c.name);
        EXPECT_EQ(out.secondaryDigitCount, c.secondaryDigits) << Narrow(c.name);
        EXPECT_EQ(std::wstring(out.pattern), c.pattern) << Narrow(c.name);
    }
    tagSequenceName out;
    EXPECT_EQ(ParseSequenceFileName(nullptr, out, 0), E_INVALIDARG);
    // A prefix longer than its field is refused, never cut.
    const std::wstring longName = std::wstring(300, L'a') + L".0001.dpx";
    EXPECT_EQ(ParseSequenceFileName(longName.c_str(), out, 0), E_INVALIDARG);
    // The refused call leaves an empty string, not the part that would have fitted.
    EXPECT_EQ(out.prefix[0], 0);
}

TEST(FilmTypeFromFilmFormat, Rules)
{
    struct Case {
        std::uint32_t largest;
        std::int32_t feet;
        // Several rows are a step 1 row scaled by the step: 62 / 2 = 31 gives type 3 like 31, and
        // 115 / 5 = 23 gives type 7 like 23. The step 3 rows depend on the foot count too. Adding
        // the step 0xFFFFFFFF to 15 in 32 bits would wrap to 14, another row's largest value, yet
        // 0 is expected.
        std::uint32_t step;
        int type;
    };
    const Case cases[] = {
        {19, 0, 1, 1},  {39, 0, 1, 2},   {31, 0, 1, 3},   {63, 0, 1, 4},           {15, 0, 1, 5},  {7, 0, 1, 6},
        {23, 0, 1, 7},  {14, 0, 1, 8},   {9, 0, 1, 9},    {21, 4, 1, 13},          {62, 0, 2, 3},  {61, 1, 3, 14},
        {62, 1, 3, 12}, {62, 0, 3, 14},  {63, 2, 3, 14},  {60, 0, 4, 5},           {115, 0, 5, 7}, {56, 0, 8, 6},
        {112, 0, 8, 8}, {110, 0, 10, 9}, {21, -1, 1, 14}, {15, 0, 0xFFFFFFFFu, 0}, {16, 0, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilmTypeFromFilmFormat(c.largest, c.feet, c.step), c.type)
            << c.largest << " " << c.feet << " " << c.step;
    // Foot count 0 with the phase one back is the last 3-perf phase, not the 8-perf "VISTA".
    EXPECT_EQ(FilmTypeFromFilmFormat(62, 0, 3), EC_FILM_35MM_3PERF_C);
}

TEST(SideFiles, CutAtTheFileNamesLastUnderscore)
{
    struct Case {
        const wchar_t* clip;
        const wchar_t* rsx;
    };
    // Just the last underscore of the file name cuts, so A001_C002_0101AB_001 loses _001 alone.
    // The one in the folder day_one must not count, or clip.R3D there would become /media/day.rsx.
    // Without an underscore the extension is what goes, and ab, having neither, simply gains the
    // new one.
    const Case cases[] = {
        {L"D:\\A001_C002_0101AB_001.R3D", L"D:\\A001_C002_0101AB.rsx"},
        {L"D:\\clip.R3D", L"D:\\clip.rsx"},
        {L"/media/day_one/clip.R3D", L"/media/day_one/clip.rsx"},
        {L"/media/day_one/A001_001.R3D", L"/media/day_one/A001.rsx"},
        {L"ab", L"ab.rsx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetRSXFilePath(c.clip), c.rsx) << Narrow(c.clip);
    EXPECT_EQ(GetRMDFilePath(L"/media/day_one/A001_001.R3D"), L"/media/day_one/A001.rmd");
}

TEST(CharacterFilters, RemoveAndReplace)
{
    // The filters edit the text in place, so the tests pass writable arrays rather than literals.
    wchar_t text[] = L"a\tb\tc";
    RemoveCharacter(text, L'\t');
    EXPECT_EQ(std::wstring(text), L"abc");
    wchar_t empty[] = L"";
    RemoveCharacter(empty, L'a');
    EXPECT_EQ(std::wstring(empty), L"");
    wchar_t other[] = L"a b c";
    ReplaceCharacter(other, L' ', L'_');
    EXPECT_EQ(std::wstring(other), L"a_b_c");
    // Null text is accepted and ignored; the test passes by returning from both calls.
    RemoveCharacter(nullptr, L'a');
    ReplaceCharacter(nullptr, L'a', L'b');
}

// A LUT that answers its name query only.
class NamedLut final : public ILUT {
public:
    NamedLut(std::wstring name, bool fails) : m_name(std::move(name)), m_fails(fails) {}
    zmbResult QueryInterface(const _zmbUID&, void**) override { return ZMB_E_NOINTERFACE; }
    // The counts are fixed and Release deletes nothing, because the tests keep these objects on
    // the stack.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    zmbResult Initialize(IZMBUnknown*, void*) override { return ZMB_OK; }
    void GetUID(_zmbUID*) override {}
    zmbResult GetDimension(std::uint32_t*) override { return ZMB_OK; }
    // Copies at most length characters and writes no terminator, even after a short name. The
    // caller must clear its buffer first, or Log to Video would run on into whatever was there.
    zmbResult GetName(wchar_t* buffer, std::uint32_t length) override
    {
        if (m_fails)
            return ZMB_E_FAIL;
        std::wmemcpy(buffer, m_name.c_str(), std::min<std::size_t>(m_name.size(), length));
        return ZMB_OK;
    }
    zmbResult SetName(const wchar_t*) override { return ZMB_OK; }
    zmbResult Load(const std::uint8_t*, std::uint32_t) override { return ZMB_OK; }
    zmbResult Save(std::uint8_t**) override { return ZMB_OK; }
    zmbResult Reserved(void**) override { return ZMB_OK; }
    zmbResult Clear() override { return ZMB_OK; }
    zmbResult SetPreset(std::int32_t) override { return ZMB_OK; }
    zmbResult GetPresetName(std::int32_t, wchar_t*, std::uint32_t) override { return ZMB_OK; }
    zmbResult GetComponentID(_zmbUID*) override { return ZMB_OK; }
    zmbResult CopyTo(ILUT*) override { return ZMB_OK; }
    bool IsLocked() override { return false; }
    void SetLocked(bool) override {}
    std::int32_t GetTag() override { return 0; }
    void SetTag(std::int32_t) override {}

private:
    std::wstring m_name;
    bool m_fails;
};

TEST(LutNames, FromTheLut)
{
    // A null LUT leaves the caller's string alone, while a failing name query, checked last,
    // empties it.
    std::wstring name = L"kept";
    EXPECT_FALSE(GetLUTName(nullptr, name));
    EXPECT_EQ(name, L"kept");
    NamedLut named(L"Log to Video", false);
    EXPECT_TRUE(GetLUTName(&named, name));
    EXPECT_EQ(name, L"Log to Video");
    // A name that fills the buffer has no terminator; it is read within the buffer.
    NamedLut full(std::wstring(300, L'x'), false);
    EXPECT_TRUE(GetLUTName(&full, name));
    EXPECT_EQ(name, std::wstring(260, L'x'));
    NamedLut failing(L"x", true);
    EXPECT_FALSE(GetLUTName(&failing, name));
    EXPECT_TRUE(name.empty());
}

TEST(NameTables, Keywords)
{
    EXPECT_EQ(FilmTypeToString(12), L"35.3 FT3");
    EXPECT_EQ(GetFilmTypeDisplayName(12), L"35.3");
    EXPECT_EQ(FilmTypeToString(99), L"UNKNOWN");
    EXPECT_EQ(GetFilmTypeDisplayName(0), L"Unknown");
    EXPECT_EQ(GetFilmTypeDisplayName(-4), L"Unknown");
    // The round trip needs a distinct keyword for each type from 1 to 14. Type 0 would pass
    // regardless, as it is also the answer for an unmatched keyword.
    for (std::int32_t type = 0; type <= 14; ++type)
        EXPECT_EQ(FilmTypeFromString(FilmTypeToString(type)), type);
    EXPECT_EQ(FilmTypeFromString(L"vista"), 0);

    EXPECT_EQ(SourceKindToString(3), L"UNKNOWN");
    EXPECT_EQ(SourceKindFromString(L"FILE_SRC"), 4);
    EXPECT_EQ(StereoModeToString(4), L"ANAGLYPHIC");
    EXPECT_EQ(StereoModeToString(7), L"NONE");
    // Keywords match by exact case, and an unmatched one falls back to 0.
    EXPECT_EQ(StereoModeFromString(L"sidebyside"), 0);
    EXPECT_EQ(StereoModeFromString(L"SIDEBYSIDE"), 2);

    // Here failure is reported by the return value and the output keeps its old content, unlike
    // the lookups above that return a fallback.
    std::wstring text = L"kept";
    EXPECT_FALSE(TranscodeResultToString(5, text));
    EXPECT_EQ(text, L"kept");
    EXPECT_TRUE(TranscodeResultToString(1, text));
    EXPECT_EQ(text, L"CANCELLED");
    std::int32_t result = 9;
    EXPECT_FALSE(TranscodeResultFromString(L"Failed", result));
    EXPECT_EQ(result, 9);
    EXPECT_TRUE(TranscodeResultFromString(L"FAILED", result));
    EXPECT_EQ(result, 2);
}

TEST_F(OutputPresetTest, VideoFormatNamesAndFrameRates)
{
    // Eight bits adds no suffix and ten does; another depth makes the whole name Unknown, even for
    // a valid format.
    EXPECT_EQ(GetVideoFormatName(9, 8), L"HD 1080p/24");
    EXPECT_EQ(GetVideoFormatName(9, 10), L"HD 1080p/24 10 bits");
    EXPECT_EQ(GetVideoFormatName(16, 8), L"HD 1080i/50");
    EXPECT_EQ(GetVideoFormatName(0, 8), L"HD 720p/23.976");
    EXPECT_EQ(GetVideoFormatName(19, 8), L"Unknown");
    EXPECT_EQ(GetVideoFormatName(9, 12), L"Unknown");
    EXPECT_EQ(GetVideoFormatFpsText(9), L"24.000");
    // Fractional rates are rounded to three decimals: 24000 / 1001 is 23.976 and 30000 / 1001 is
    // 29.970. An index outside the table gives empty text here, not Unknown.
    EXPECT_EQ(GetVideoFormatFpsText(8), L"23.976");
    EXPECT_EQ(GetVideoFormatFpsText(17), L"29.970");
    EXPECT_EQ(GetVideoFormatFpsText(-1), L"");
    EXPECT_EQ(GetVideoFormatFpsText(42), L"");
}

} // namespace
} // namespace quaymark_test
