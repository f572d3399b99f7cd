/*
 * Checks the LUT file readers and writers end to end: text goes into a folder that belongs to one
 * test, a parser object moves it into or out of a LUT, and the resulting tables are compared with
 * expected numbers. A parser works in two steps, Open with a path and then Transfer with a
 * direction and a LUT, and a failed import must leave the LUT's earlier tables in place. Exports
 * are judged by reading them back, by what remains in the folder and, where the tools are
 * installed, by independent colour-management programs.
 */
#include "lut_test_support.h"

#include <platform/text.h>

#include <tovaline_testing/spi3d.h>
#include <tovaline_testing/temp_folder.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zephal_test;

// A new fixture object and folder serve each test, so tests can reuse file names such as "in.lut"
// without meeting one another's files.
class LutFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name becomes part of the folder name. current_test_info() is null
        // outside a running test, so this belongs in SetUp and not in static initialisation.
        m_folder = tovaline_test::MakeTempFolder(std::string("lut_files_") +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Runs after a fatal assertion in the test body too, because ASSERT macros only return from
    // the function they stand in.
    void TearDown() override { fs::remove_all(m_folder); }

    // An existing file of the same name is replaced, which lets the table-driven tests write one
    // name again for each case.
    fs::path Write(const std::string& name, const std::string& text)
    {
        fs::path path = m_folder / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a reader opens the path. Binary mode keeps "\n" as the single byte the case texts spell
        // out.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::wstring Wide(const fs::path& p) { return platform::FromUtf8(p.string()); }

    // Reads `path` into `lut` with the reader `kind`.
    static zmbResult Read(const _zmbUID& kind, const fs::path& path, const Ref<ILUT>& lut, std::int32_t direction = 1)
    {
        // A fresh parser for each call means no open file carries over. A failure of Open is
        // returned as it is, so an expected code in a test may come from either step.
        auto parser = MakeParser(kind);
        zmbResult r = parser->Open(Wide(path).c_str());
        if (r != ZMB_OK)
            return r;
        return parser->Transfer(&direction, lut.get());
    }
    // Takes the same steps as Read; the writer's identifier is what makes the path a destination.
    // Direction 1 exports the forward tables and 0 the reverse ones.
    static zmbResult Export(const _zmbUID& kind, const fs::path& path, const Ref<ILUT>& lut, std::int32_t direction = 1)
    {
        auto parser = MakeParser(kind);
        zmbResult r = parser->Open(Wide(path).c_str());
        if (r != ZMB_OK)
            return r;
        return parser->Transfer(&direction, lut.get());
    }
    // Copies one channel's table out of the LUT. An empty vector means the LUT has no table in
    // that direction, so callers check the size before they index.
    static std::vector<float> Channel(const Ref<ILUT>& lut, bool forward, std::uint32_t channel)
    {
        auto custom = lut.as<I1DCustomLUT>(IID_I1DCustomLUT);
        float* t = nullptr;
        wchar_t text[4];
        custom->GetChannelTable(forward, &channel, &t, text, 4);
        // The null pointer, not the result code, decides that there is no table; `t` starts as
        // null so that a call which writes nothing also counts as empty.
        if (!t)
            return {};
        return std::vector<float>(t, t + (forward ? kLutForwardSamples : kLutReverseSamples));
    }
    // Copies the whole cube, three floats a point: 17 points a side give 17 * 17 * 17 * 3 = 14739
    // values. The size is reported through `n` even when there is no table.
    static std::vector<float> Cube(const Ref<ILUT>& lut, std::uint32_t* n = nullptr)
    {
        auto custom = lut.as<I3DCustomLUT>(IID_I3DCustomLUT);
        float* t = nullptr;
        std::uint32_t size = 0;
        wchar_t text[4];
        custom->GetTable(&t, &size, text, 4);
        if (n)
            *n = size;
        if (!t)
            return {};
        // The cast on the first factor carries the whole product out in size_t, so it is not
        // limited to 32 bits.
        return std::vector<float>(t, t + static_cast<std::size_t>(size) * size * size * 3);
    }

    fs::path m_folder;
};

std::string Lines(std::size_t count, const std::function<std::string(std::size_t)>& line)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += line(i) + "\n";
    return text;
}

TEST_F(LutFiles, OneDimensionalFormsImport)
{
    struct Case {
        const char* what;
        std::string text;
        // One table position and the red and blue values expected there. Two channels with
        // different values show up columns that were mixed.
        std::size_t index;
        float red;
        float blue;
    };
    // In the single-column files entry 600 holds 600 / 2 = 300. The largest value in the file
    // picks the divisor: with a top of 1023 the result is 300 / 1023, while one 1024 on the very
    // last line turns it into 300 / 4095. In the integer columns entry 1023 has red 1023, giving
    // 1.0, and blue 1023 - 1023 = 0.
    const Case cases[] = {
        {"single column of 10-bit values",
         "# comment\nLUT: 3 1024\n" +
             Lines(3072, [](std::size_t i) { return std::to_string(i % 1024 == 1023 ? 1023 : (i % 1024) / 2); }),
         600, 300.0f / 1023, 300.0f / 1023},
        {"single column up to 1024",
         "LUT: 3 1024\n" + Lines(3072, [](std::size_t i) { return std::to_string(i == 3071 ? 1024 : (i % 1024) / 2); }),
         600, 300.0f / 4095, 300.0f / 4095},
        {"three float columns", Lines(1024, [](std::size_t i) { return std::to_string(i / 1024.0) + " 0.25 1.0"; }),
         512, 0.5f, 1.0f},
        {"three integer columns",
         Lines(1024, [](std::size_t i) { return std::to_string(i) + " 0 " + std::to_string(1023 - i); }), 1023, 1.0f,
         0.0f},
        {"forward export",
         "VORN KQ LUT\n" + Lines(1024, [](std::size_t i) { return std::to_string(i / 2048.0) + " 0 0.5 "; }), 1000,
         1000 / 2048.0f, 0.5f},
        {"one-dimensional cube", "NUCODA_3D_CUBE 2\n\nTITLE \"ramp\"\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n", 1023, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto lut = MakeLut(CID_1DCustomLut);
        ASSERT_EQ(Read(CID_1DLutParser, Write("in.lut", c.text), lut), ZMB_OK);
        auto red = Channel(lut, true, 0), blue = Channel(lut, true, 2);
        ASSERT_EQ(red.size(), 1024u);
        EXPECT_NEAR(red[c.index], c.red, 1e-6);
        EXPECT_NEAR(blue[c.index], c.blue, 1e-6);
    }
}

// The sizes lie below, at and above the 1024 table entries, so rows must be stretched as well as
// thinned out. A straight ramp has the value i / 1023 at entry i whatever the row count, which
// makes one expectation serve them all.
TEST_F(LutFiles, IdentityCubesOfAnySizeGiveTheIdentityRamp)
{
    for (std::size_t n : {2u, 3u, 17u, 33u, 1000u, 1024u, 4096u}) {
        SCOPED_TRACE(n);
        std::string text = "NUCODA_3D_CUBE 2\nTITLE \"identity\"\nLUT_1D_SIZE " + std::to_string(n) + "\n" +
                           Lines(n, [n](std::size_t i) {
                               std::ostringstream row;
                               // The default of six significant digits would use up much of the
                               // 1e-6 tolerance; nine digits are enough to carry a float exactly.
                               row.precision(9);
                               double v = double(i) / double(n - 1);
                               row << v << ' ' << v << ' ' << v;
                               return row.str();
                           });
        auto lut = MakeLut(CID_1DCustomLut);
        ASSERT_EQ(Read(CID_1DLutParser, Write("cube.lut", text), lut), ZMB_OK);
        for (std::uint32_t c = 0; c < 3; ++c) {
            auto t = Channel(lut, true, c);
            ASSERT_EQ(t.size(), 1024u);
            for (std::size_t i = 0; i < t.size(); ++i)
                ASSERT_NEAR(t[i], i / 1023.0, 1e-6) << "channel " << c << " entry " << i;
        }
    }
}

TEST_F(LutFiles, ReverseExportHeaderSwitchesToReverseTables)
{
    // i / 32 is a whole-number division, so each code 0 to 1023 is repeated 32 times over the
    // 32768 lines. Entry 32 * 500 therefore reads 500, and the constant blue column of 1023
    // becomes 1.0.
    std::string text = "VORN KQ LUT - Export Float LUT - Index 0 value : -0.5 Range: 16 Entries: 32768\n" +
                       Lines(32768, [](std::size_t i) { return std::to_string(i / 32) + " 0 1023"; });
    auto lut = MakeLut(CID_1DCustomLut);
    ASSERT_EQ(Read(CID_1DLutParser, Write("inv.lut", text), lut), ZMB_OK);
    // A reverse file fills the reverse tables only; the forward ones stay absent.
    EXPECT_TRUE(Channel(lut, true, 0).empty());
    auto red = Channel(lut, false, 0);
    ASSERT_EQ(red.size(), kLutReverseSamples);
    EXPECT_FLOAT_EQ(red[32 * 500], 500.0f / 1023);
    EXPECT_FLOAT_EQ(Channel(lut, false, 2)[7], 1.0f);
    // The stored reverse minimum travels in the LUT's buffer.
    auto bytes = Saved(lut);
    // The minimums are 8-byte doubles starting at offset 24, so the third channel's is at 24 + 2 *
    // 8 = 40.
    EXPECT_EQ(zephal::GetF64(bytes.data() + 24), -0.5);
    EXPECT_EQ(zephal::GetF64(bytes.data() + 40), -0.5); // blue
}

// These files all open without error and fail only in Transfer. The LUT is filled beforehand, so a
// reader that stored part of a file before finding the mistake would be noticed.
TEST_F(LutFiles, MalformedOneDimensionalFilesLeaveTheLutUnchanged)
{
    // The form without a header needs exactly 1024 lines, hence the cases of 1023 and 1025. The
    // oversized cube claims two billion rows and supplies two: its size line must not be believed
    // before the rows bear it out.
    const std::pair<const char*, std::string> cases[] = {
        {"wrong header", "LUT: 4 1024\n1\n"},
        {"wrong count in header", "LUT: 3 1000\n1\n"},
        {"unreadable value", "LUT: 3 1024\n12\nabc\n"},
        {"too few values", "LUT: 3 1024\n" + Lines(3071, [](std::size_t) { return "1"; })},
        {"1023 lines", Lines(1023, [](std::size_t) { return "0.5 0.5 0.5"; })},
        {"1025 lines", Lines(1025, [](std::size_t) { return "0.5 0.5 0.5"; })},
        {"three columns, line 500 of two values",
         Lines(1024, [](std::size_t i) { return i == 499 ? "0.5 0.5" : "0.5 0.5 0.5"; })},
        {"three integer columns, line 3 of one value",
         Lines(1024, [](std::size_t i) { return i == 2 ? "7" : "1 2 3"; })},
        {"forward export line of two values", "VORN KQ LUT\n0.1 0.2\n"},
        {"cube without title", "NUCODA_3D_CUBE 2\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n"},
        {"cube without size", "NUCODA_3D_CUBE 2\nTITLE \"x\"\n0 0 0\n1 1 1\n"},
        {"cube short of rows", "NUCODA_3D_CUBE 2\nTITLE \"x\"\nLUT_1D_SIZE 3\n0 0 0\n1 1 1\n"},
        {"oversized cube", "NUCODA_3D_CUBE 2\nTITLE \"x\"\nLUT_1D_SIZE 2000000000\n0 0 0\n1 1 1\n"},
        {"comments only", "# nothing\n\n   \n"},
        {"too many values", Lines(70000, [](std::size_t) { return "1"; })},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        auto lut = MakeLut(CID_1DCustomLut);
        // No case's text contains 0.125, so finding the constant ramp afterwards shows that the
        // old table survived.
        std::vector<float> ramp(1024, 0.125f);
        auto custom = lut.as<I1DCustomLUT>(IID_I1DCustomLUT);
        for (std::uint32_t c = 0; c < 3; ++c)
            custom->SetChannelTable(true, &c, ramp.data(), L"before", nullptr, 16.0);
        auto parser = MakeParser(CID_1DLutParser);
        fs::path path = Write("bad.lut", text);
        ASSERT_EQ(parser->Open(Wide(path).c_str()), ZMB_OK);
        std::int32_t forward = 1;
        zmbResult r = parser->Transfer(&forward, lut.get());
        EXPECT_TRUE(ZMBFailed(r)) << std::hex << r;
        EXPECT_EQ(Channel(lut, true, 1), ramp);
        // The file was closed: a second transfer finds no open file.
        EXPECT_EQ(parser->Transfer(&forward, lut.get()), ZMB_E_FAIL);
    }
    auto cube = MakeLut(CID_3DCustomLut);
    auto parser = MakeParser(CID_1DLutParser);
    std::int32_t forward = 1;
    // This parser has no file open, yet the answer is ZMB_E_INVALIDARG and not the ZMB_E_FAIL of a
    // transfer without a file: the kind of the LUT is judged first.
    EXPECT_EQ(parser->Transfer(&forward, cube.get()), ZMB_E_INVALIDARG);
    EXPECT_EQ(parser->Open(Wide(m_folder / "missing.lut").c_str()), ZMB_E_FAIL);
}

// Sends a gamma LUT through both export directions and back. The reader is not told which
// direction a file holds; it finds out from the header line.
TEST_F(LutFiles, OneDimensionalExportsReimport)
{
    auto lut = MakeLut(CID_1DGammaLut);
    ASSERT_EQ(Export(CID_Kq1DLutParser, m_folder / "fwd.lut", lut, 1), ZMB_OK);
    ASSERT_EQ(Export(CID_Kq1DLutParser, m_folder / "fwd_inv.lut", lut, 0), ZMB_OK);
    std::ifstream in(m_folder / "fwd.lut");
    std::string first, line;
    std::getline(in, first);
    EXPECT_EQ(first, "VORN KQ LUT");
    // Starts at 1 for the header already read, so 1024 rows bring the count to 1025.
    std::size_t lines = 1;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_EQ(line.back(), ' ');
    }
    EXPECT_EQ(lines, 1025u);

    Tables fwd = ForwardOf(lut), rev = ReverseOf(lut);
    auto forward = MakeLut(CID_1DCustomLut);
    ASSERT_EQ(Read(CID_1DLutParser, m_folder / "fwd.lut", forward), ZMB_OK);
    auto reverse = MakeLut(CID_1DCustomLut);
    ASSERT_EQ(Read(CID_1DLutParser, m_folder / "fwd_inv.lut", reverse), ZMB_OK);
    // Each channel is compared with the red source table, which works because the default gamma
    // LUT gives its colour channels the same curve.
    for (std::uint32_t c = 0; c < 3; ++c) {
        auto f = Channel(forward, true, c), r = Channel(reverse, false, c);
        for (std::size_t i = 0; i < f.size(); ++i)
            ASSERT_NEAR(f[i], fwd.r[i], 1e-6) << i;
        // A reverse value may be off by one 10-bit step, 1 / 1023, far more than the 1e-6 allowed
        // for the forward floats.
        for (std::size_t i = 0; i < r.size(); ++i)
            ASSERT_NEAR(r[i], rev.r[i], 1.0 / 1023) << i;
    }
    auto bytes = Saved(reverse);
    // The start of the reverse range, which is the first forward sample, must survive the trip
    // through the text header.
    EXPECT_NEAR(zephal::GetF64(bytes.data() + 24), fwd.r[0], 1e-6);
}

TEST_F(LutFiles, ThreeDimensionalFormsImport)
{
    std::string rows = Lines(8, [](std::size_t i) { return std::to_string(i) + " 0 0"; });
    auto lut = MakeLut(CID_3DCustomLut);
    ASSERT_EQ(Read(CID_3DLutParser, Write("t.cube", "TITLE \"x\"\n# c\nLUT_3D_SIZE 2\n" + rows), lut), ZMB_OK);
    std::uint32_t n = 0;
    auto table = Cube(lut, &n);
    ASSERT_EQ(n, 2u);
    // A .cube file runs through red fastest, while the table has red slowest. Row i is r + 2g + 4b
    // and its table position is 4r + 2g + b, so row 1 (r = 1) goes to position 4 and row 6 (g = b
    // = 1) to position 3.
    const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(table[order[i] * 3], static_cast<float>(i));

    auto c3 = MakeLut(CID_3DCustomLut);
    ASSERT_EQ(
        Read(CID_3DLutParser,
             Write("c3.txt", "#channels: c3\n#entries = 4913\n" + Lines(4913, [](std::size_t) { return "1023 0 0"; })),
             c3),
        ZMB_OK);
    table = Cube(c3, &n);
    EXPECT_EQ(n, 17u);
    // 4913 is 17 cubed, so 4912 is the last point. Its red value 1023 is scaled to 1.0.
    EXPECT_EQ(table[4912 * 3], 1.0f);
    EXPECT_EQ(table[4912 * 3 + 1], 0.0f);

    // Builds the 17 grid positions 0, 256 and so on up to 4096 that precede the model's rows.
    std::string grid;
    for (int i = 0; i < 17; ++i)
        grid += std::to_string(i * 256) + " ";
    auto model = MakeLut(CID_3DCustomLut);
    ASSERT_EQ(
        Read(CID_3DLutParser,
             Write("m.3dl",
                   "# IDENTIFICATION: 3DMODEL-3DLUT\n# NUMBER OF ROWS: 4913\n# OUTPUT RANGE: (0 -> 4095)\n# x\n" +
                       grid + "\n" + Lines(4913, [](std::size_t i) { return "4095 0 " + std::to_string(i % 4096); })),
             model),
        ZMB_OK);
    table = Cube(model, &n);
    EXPECT_EQ(n, 17u);
    EXPECT_FLOAT_EQ(table[0], 1.0f);
    // Row 100 stays at point 100, so this form needs no reordering as a .cube does. The divisor
    // 4095 comes from the declared output range.
    EXPECT_FLOAT_EQ(table[100 * 3 + 2], 100.0f / 4095);
}

TEST_F(LutFiles, MalformedThreeDimensionalFilesLeaveTheLutUnchanged)
{
    auto rows = [](std::size_t count) {
        return Lines(count, [](std::size_t i) { return std::to_string(i) + " 1 2"; });
    };
    std::string grid16;
    for (int i = 0; i < 16; ++i)
        grid16 += "0 ";
    // Here the exact code matters: a bad or unreadable LUT_3D_SIZE is an invalid argument, rows or
    // headers that do not agree are unexpected, and a file without any known marker has its own
    // code. Size 256 passes the size check and fails for want of rows, whereas 257 fails the check
    // itself. A count of 4000 is no cube, as 15 cubed is 3375 and 16 cubed is 4096.
    const struct {
        const char* what;
        std::string text;
        zmbResult expected;
    } cases[] = {
        {"seven rows", "LUT_3D_SIZE 2\n" + rows(7), ZMB_E_UNEXPECTED},
        {"size 257", "LUT_3D_SIZE 257\n" + rows(8), ZMB_E_INVALIDARG},
        {"unreadable size", "LUT_3D_SIZE x\n" + rows(8), ZMB_E_INVALIDARG},
        {"no rows", "LUT_3D_SIZE 2\n", ZMB_E_UNEXPECTED},
        {"huge cube, one row", "LUT_3D_SIZE 256\n0 0 0\n", ZMB_E_UNEXPECTED},
        {"count 4000", "#channels: c3\n#entries = 4000\n" + rows(4000), ZMB_E_UNEXPECTED},
        {"no count line", "#channels: c3\n1 2 3\n", ZMB_E_UNEXPECTED},
        {"short c3", "#channels: c3\n#elements = 729\n" + rows(728), ZMB_E_UNEXPECTED},
        {"model grid of 16",
         "# IDENTIFICATION: 3DMODEL-3DLUT\n# NUMBER OF ROWS: 4913\n# OUTPUT RANGE: (0 -> 4095)\n" + grid16 + "\n" +
             rows(4913),
         ZMB_E_UNEXPECTED},
        {"model without range", "# IDENTIFICATION: 3DMODEL-3DLUT\n# NUMBER OF ROWS: 8\n0 1\n" + rows(8),
         ZMB_E_UNEXPECTED},
        {"model with an extra row",
         "# IDENTIFICATION: 3DMODEL-3DLUT\n# NUMBER OF ROWS: 8\n# OUTPUT RANGE: (0 -> 1023)\n0 1\n" + rows(9),
         ZMB_E_UNEXPECTED},
        {"no marker", "TITLE \"x\"\n" + rows(8), ZEPHAL_E_NOMARKER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto lut = MakeLut(CID_3DCustomLut);
        // A cube of 2 points a side: 2 * 2 * 2 * 3 = 24 floats.
        std::vector<float> before(24, 0.5f);
        std::uint32_t two = 2;
        lut.as<I3DCustomLUT>(IID_I3DCustomLUT)->SetTable(before.data(), &two, L"before");
        EXPECT_EQ(Read(CID_3DLutParser, Write("bad.cube", c.text), lut), c.expected);
        EXPECT_EQ(Cube(lut), before);
    }
    auto oneD = MakeLut(CID_1DCustomLut);
    EXPECT_EQ(Read(CID_3DLutParser, Write("x.cube", "LUT_3D_SIZE 2\n" + rows(8)), oneD), ZMB_E_INVALIDARG);
}

// A cube of n points a side whose values run over [low, low + span).
Ref<ILUT> SampleCube(std::uint32_t n, double low = 0.0, double span = 1.0)
{
    auto lut = MakeLut(CID_3DCustomLut);
    std::vector<float> t(static_cast<std::size_t>(n) * n * n * 3);
    // The values climb by 0.0137 and wrap at the span. With a span of 1, entry 72 is 0.9864 and
    // entry 73 falls back to about 0.0001, so neighbours differ and a wrong order shows.
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<float>(low + std::fmod(i * 0.0137, span));
    lut.as<I3DCustomLUT>(IID_I3DCustomLUT)->SetTable(t.data(), &n, L"sample");
    return lut;
}

// One writer class produces both forms, and the file extension selects which. The second cube
// reaches below 0 and above 1, so neither form may clamp its values.
TEST_F(LutFiles, CubesRoundTripThroughBothWriters)
{
    const struct {
        const char* what;
        std::uint32_t n;
        double low;
        double span;
    } cases[] = {
        {"17 points within 0..1", 17, 0.0, 1.0},
        {"9 points from -0.25 to 1.25", 9, -0.25, 1.5},
    };
    for (const auto& c : cases) {
        auto lut = SampleCube(c.n, c.low, c.span);
        auto original = Cube(lut);
        for (const char* name : {"out.itx", "out.txt"}) {
            SCOPED_TRACE(std::string(c.what) + " " + name);
            ASSERT_EQ(Export(CID_Kq3DLutParser, m_folder / name, lut), ZMB_OK);
            auto back = MakeLut(CID_3DCustomLut);
            ASSERT_EQ(Read(CID_3DLutParser, m_folder / name, back), ZMB_OK);
            auto table = Cube(back);
            ASSERT_EQ(table.size(), original.size());
            // The .itx form carries floats. The .txt form rounds to whole steps of 1 / 1023, so a
            // value can be off by half a step.
            double tolerance = std::string(name) == "out.itx" ? 1e-6 : 0.5 / 1023 + 1e-6;
            for (std::size_t i = 0; i < table.size(); ++i)
                ASSERT_NEAR(table[i], original[i], tolerance) << i;
        }
        std::ifstream c3(m_folder / "out.txt");
        std::string line;
        std::getline(c3, line);
        EXPECT_EQ(line, "#channels: c3");
    }
}

TEST_F(LutFiles, FailedOrRefusedExportsLeaveNoFile)
{
    auto writer = MakeParser(CID_Kq3DLutParser);
    EXPECT_EQ(writer->Open(Wide(m_folder / "short.ab").c_str()), ZEPHAL_E_BADPATH);
    std::int32_t direction = 1;
    // The refused Open left no file behind it, so Transfer fails although the cube is good.
    EXPECT_EQ(writer->Transfer(&direction, SampleCube(3).get()), ZMB_E_FAIL);

    auto empty = MakeLut(CID_3DCustomLut); // no table
    ASSERT_EQ(writer->Open(Wide(m_folder / "empty.itx").c_str()), ZMB_OK);
    EXPECT_EQ(writer->Transfer(&direction, empty.get()), ZMB_E_INVALIDARG);
    // The writer is let go before the folder is inspected, so anything it would still clean up is
    // gone by then.
    writer.reset();

    auto oneD = MakeParser(CID_Kq1DLutParser);
    ASSERT_EQ(oneD->Open(Wide(m_folder / "none.lut").c_str()), ZMB_OK);
    EXPECT_EQ(oneD->Transfer(&direction, MakeLut(CID_1DCustomLut).get()), ZMB_E_INVALIDARG);
    oneD.reset();
    // Looks for any entry at all, which also covers a partial file left under some other name.
    EXPECT_TRUE(fs::is_empty(m_folder));

    // The form chosen by a known extension stays for others.
    auto form = MakeParser(CID_Kq3DLutParser);
    ASSERT_EQ(form->Open(Wide(m_folder / "a.itx").c_str()), ZMB_OK);
    ASSERT_EQ(form->Open(Wide(m_folder / "b.ITX").c_str()), ZMB_OK);
    ASSERT_EQ(form->Transfer(&direction, SampleCube(2).get()), ZMB_OK);
    std::ifstream in(m_folder / "b.ITX");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "LUT_3D_SIZE 2");
    // The second Open gave up the first export before its Transfer, so the first name must never
    // appear.
    EXPECT_FALSE(fs::exists(m_folder / "a.itx"));
}

// An export is written into a partial file of its own making: another user's file put
// in its place while it is written is never given the export's name, and a link under
// the export's name is replaced, the file it names left as it was.
TEST_F(LutFiles, AnExportTakesItsNameOnlyWithTheFileItMade)
{
    const fs::path sentinel = Write("sentinel", "the user's own");
    const fs::path target = m_folder / "cube.itx";
    fs::create_symlink(sentinel, target);
    std::int32_t direction = 1;
    {
        auto writer = MakeParser(CID_Kq3DLutParser);
        ASSERT_EQ(writer->Open(Wide(target).c_str()), ZMB_OK);
        ASSERT_EQ(writer->Transfer(&direction, SampleCube(2).get()), ZMB_OK);
    }
    // symlink_status does not follow links, so a surviving link would be reported as a link and
    // not as the regular file behind it.
    EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
    std::ifstream made(target);
    std::string line;
    std::getline(made, line);
    EXPECT_EQ(line, "LUT_3D_SIZE 2");
    std::ifstream kept(sentinel);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");

    // The partial file swapped for another's while the export is open.
    fs::remove(target);
    auto writer = MakeParser(CID_Kq3DLutParser);
    ASSERT_EQ(writer->Open(Wide(target).c_str()), ZMB_OK);
    // The partial file's name is not known here; it is found as the only entry besides the
    // sentinel while the export is open.
    std::vector<fs::path> partial;
    for (const auto& entry : fs::directory_iterator(m_folder))
        if (entry.path() != sentinel)
            partial.push_back(entry.path());
    ASSERT_EQ(partial.size(), 1u);
    // Removing and creating again puts a different file under the same name, while the writer
    // still holds the one it made.
    fs::remove(partial[0]);
    std::ofstream(partial[0]) << "another user's";
    EXPECT_EQ(writer->Transfer(&direction, SampleCube(2).get()), ZMB_E_FAIL);
    writer.reset();
    EXPECT_FALSE(fs::exists(target));
    std::ifstream theirs(partial[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "another user's");
}

bool HaveTool(const char* name)
{
    // The shell's `command -v` succeeds only if the name can be run. The name goes in unquoted, so
    // pass plain tool names.
    std::string command = std::string("command -v ") + name + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Independent check of the cube order: the colour-management tools apply the
// same .cube file to a lattice image, and their result at every lattice point
// must be the table entry our reader put there.
TEST_F(LutFiles, CubeAgreesWithColourManagementTools)
{
    if (!HaveTool("ociolutimage") || !HaveTool("ocioconvert"))
        GTEST_SKIP() << "ociolutimage/ocioconvert are not installed";
    // Must stay equal to the --cubesize 17 in the tool commands below.
    const int n = 17;
    std::ostringstream cube;
    cube << "LUT_3D_SIZE " << n << "\n";
    // Red is the innermost loop, as the .cube format requires. Red and green each mix in a little
    // of another axis, so exchanged axes would change the values.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                cube << std::fixed << r / 16.0 * 0.8 + b * 0.004 << " " << g / 16.0 * 0.6 + r * 0.002 << " "
                     << std::sqrt(b / 16.0) << "\n";
    fs::path file = Write("look.cube", cube.str());
    auto lut = MakeLut(CID_3DCustomLut);
    ASSERT_EQ(Read(CID_3DLutParser, file, lut), ZMB_OK);
    auto table = Cube(lut);

    const std::string dir = m_folder.string();
    std::string commands = "cd '" + dir + "' && ociolutimage --generate --cubesize 17 --output lattice.exr && " +
                           "ocioconvert --lut look.cube lattice.exr applied.exr && " +
                           "ociolutimage --extract --cubesize 17 --input applied.exr --output applied.spi3d";
    ASSERT_EQ(std::system((commands + " > tools.log 2>&1").c_str()), 0);
    const auto points = tovaline_test::ReadSpi3d(m_folder / "applied.spi3d");
    for (const auto& point : points) {
        // Blue varies fastest in our table: the point r = 1, g = 0, b = 0 is entry 17 * 17 = 289.
        const float* ours = &table[(static_cast<std::size_t>(point.r) * n * n + point.g * n + point.b) * 3];
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(ours[c], point.value[c], 1e-4) << point.r << " " << point.g << " " << point.b;
    }
    // Without this count an empty result from the tools would pass the loop unnoticed.
    EXPECT_EQ(points.size(), static_cast<std::size_t>(n * n * n));
}

} // namespace
