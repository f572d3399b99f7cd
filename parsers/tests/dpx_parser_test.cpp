// The DPX and Cineon parser: header reading, pixel layouts, writing and the
// in-place header edits.
#include "dpx_fixtures.h"

#include "still/dpx_format.h"
#include "still/dpx_parser.h"
#include "still/dpx_pixels.h"
#include "still/dpx_settings.h"
#include "still/still_files.h"

#include <corbel/file_parsers.h>
#include <harlen/frame_limits.h>
#include <harlen/parser_classes.h>
#include <kestral/time_value.h>
#include <tessel/edgecode.h>
#include <tovaline_testing/tool_frames.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace harlen_test;

namespace {

// {32D3C216-0E3B-11CF-AFA9-00AA00629284}
const GUID kCineonClass = CLSID_KQCineonFileParser;

// The RGB LUT settings blob without LUTs: version 6, no records, no current LUT.
Bytes EmptyLutBlob()
{
    Bytes blob = {6, 0, 0, 0};
    blob.resize(20, 0);
    return blob;
}

// Code values of the 2 x 2 RGB test picture at a bit depth: two lines of two pixels.
std::vector<std::uint32_t> Codes(int depth)
{
    const std::uint32_t max = (1u << depth) - 1;
    const double v[12] = {0.1, 0.2, 0.3, 1.0, 0.0, 0.5, 0.25, 0.75, 0.6, 0.9, 0.4, 0.05};
    std::vector<std::uint32_t> codes;
    for (double x : v)
        codes.push_back(static_cast<std::uint32_t>(std::lround(x * max)));
    return codes;
}

class DpxTest : public ScratchTest {
protected:
    Com<IKQMediaFileParser> Open(const std::filesystem::path& path, const GUID& clsid = kDpxClass,
                                 ULONG mode = 0x30000001)
    {
        Com<IKQMediaFileParser> parser = CreateParser(clsid);
        EXPECT_EQ(parser->OpenFile(Wide(path).c_str(), mode), S_OK);
        return parser;
    }
};

struct LayoutCase {
    const char* name;
    bool big;
    int depth;
    int packing;
};

class DpxLayouts : public DpxTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(DpxLayouts, ReadsTheCodeValuesOfEveryPacking)
{
    const LayoutCase c = GetParam();
    DpxSpec spec;
    spec.big = c.big;
    spec.elements.push_back(RgbElement(c.depth, c.packing, c.big, Codes(c.depth)));
    WriteAll(Path("f.dpx"), BuildDpx(spec));
    auto parser = Open(Path("f.dpx"));
    Picture picture;
    ASSERT_EQ(ReadFloat(parser.get(), 0, &picture), S_OK);
    ASSERT_EQ(picture.width, 2);
    ASSERT_EQ(picture.height, 2);
    const auto codes = Codes(c.depth);
    const float max = static_cast<float>((1u << c.depth) - 1);
    for (int i = 0; i < 4; ++i)
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_FLOAT_EQ(picture.rgba[4 * i + ch], codes[3 * i + ch] / max) << c.name << " pixel " << i;
    EXPECT_FLOAT_EQ(picture.rgba[3], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Packings, DpxLayouts,
                         ::testing::Values(LayoutCase{"10-bit filled A, big-endian", true, 10, 1},
                                           LayoutCase{"10-bit filled A, little-endian", false, 10, 1},
                                           LayoutCase{"10-bit filled B", true, 10, 2},
                                           LayoutCase{"10-bit packed", true, 10, 0},
                                           LayoutCase{"10-bit packed, little-endian", false, 10, 0},
                                           LayoutCase{"12-bit packed", true, 12, 0},
                                           LayoutCase{"12-bit filled A", true, 12, 1},
                                           LayoutCase{"12-bit filled B", false, 12, 2},
                                           LayoutCase{"16-bit", true, 16, 0}, LayoutCase{"8-bit", true, 8, 0}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(DpxUnpacking, EdgeCasesOfTheSampleLayouts)
{
    float s[3] = {-1, -1, -1};
    const std::uint8_t word[4] = {0x00, 0x00, 0xC0, 0xFF}; // 0xFFC00000 in machine order
    harlen::dpx::UnpackLine(word, 4, 10, 1, 3, 3, s);
    EXPECT_EQ(s[0], 1.0f);
    EXPECT_EQ(s[1], 0.0f);
    EXPECT_EQ(s[2], 0.0f);
    // A word of a one-component element holds its first sample in the low bits.
    harlen::dpx::UnpackLine(word, 4, 10, 1, 1, 3, s);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(s[2], 1.0f);
    // Two packed 10-bit samples live in four bytes and nothing past them is read.
    const std::uint8_t two[4] = {0xFF, 0x03, 0x00, 0x00};
    harlen::dpx::UnpackLine(two, 4, 10, 0, 3, 2, s);
    EXPECT_EQ(s[0], 1.0f);
    EXPECT_EQ(s[1], 0.0f);
    std::uint8_t out[4] = {};
    const float v8[1] = {127.9f};
    harlen::dpx::PackLine(v8, 1, 8, 0, 1, out, 4);
    EXPECT_EQ(out[0], 127);
    const float v10[1] = {511.5f};
    harlen::dpx::PackLine(v10, 1, 10, 2, 3, out, 4);
    EXPECT_EQ(((out[2] | (out[3] << 8)) >> 4) & 0x3FF, 512); // method B: the first sample in bits 20-29
    const float v12[1] = {4094.9f};
    harlen::dpx::PackLine(v12, 1, 12, 2, 1, out, 4);
    EXPECT_EQ(out[0] | (out[1] << 8), 4094);
    const float v128[1] = {128.0f};
    std::uint8_t in[1] = {128};
    harlen::dpx::UnpackLine(in, 1, 8, 0, 1, 1, s);
    EXPECT_FLOAT_EQ(s[0], v128[0] / 255.0f);
}

TEST_F(DpxTest, PlanarElementsWithAlphaAndASeparateAlphaBesidePackedColour)
{
    DpxSpec planar;
    for (int d : {1, 2, 3, 4}) {
        DpxElementSpec e;
        e.descriptor = d;
        e.depth = 8;
        e.data = {static_cast<std::uint8_t>(d * 50), 0, 0, 0, static_cast<std::uint8_t>(d * 10), 0, 0, 0};
        planar.elements.push_back(e);
    }
    planar.width = 1;
    WriteAll(Path("planar.dpx"), BuildDpx(planar));
    auto parser = Open(Path("planar.dpx"));
    Picture picture;
    ASSERT_EQ(ReadFloat(parser.get(), 0, &picture), S_OK);
    EXPECT_FLOAT_EQ(picture.At(0, 0)[0], 50 / 255.0f);
    EXPECT_FLOAT_EQ(picture.At(0, 0)[1], 100 / 255.0f);
    EXPECT_FLOAT_EQ(picture.At(0, 0)[2], 150 / 255.0f);
    EXPECT_FLOAT_EQ(picture.At(0, 0)[3], 200 / 255.0f);
    EXPECT_FLOAT_EQ(picture.At(0, 1)[3], 40 / 255.0f);
    auto* dpx = static_cast<CKQDPXFileParser*>(parser.get());
    EXPECT_EQ(dpx->Header().slots[3].descriptor, 4);

    DpxSpec packed;
    packed.elements.push_back(RgbElement(8, 0, true, Codes(8)));
    DpxElementSpec alpha;
    alpha.descriptor = 4;
    alpha.depth = 8;
    alpha.data = {10, 20, 0, 0, 30, 40, 0, 0};
    packed.elements.push_back(alpha);
    WriteAll(Path("packed.dpx"), BuildDpx(packed));
    auto second = Open(Path("packed.dpx"));
    ASSERT_EQ(ReadFloat(second.get(), 0, &picture), S_OK);
    EXPECT_FLOAT_EQ(picture.At(1, 1)[3], 40 / 255.0f);
    EXPECT_EQ(static_cast<CKQDPXFileParser*>(second.get())->Header().slots[1].descriptor, 4);
    tagKQImageStreamFormat format{};
    format.size = 56;
    ASSERT_EQ(second->GetStreamFormat(1, 0, &format), S_OK);
    EXPECT_EQ(format.components, 4);
    EXPECT_TRUE(format.hasAlpha);
}

TEST_F(DpxTest, OrientationFourTurnsFileLinesIntoColumns)
{
    DpxSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.orientation = 4;
    DpxElementSpec luma;
    luma.descriptor = 6;
    luma.depth = 8;
    luma.data = {1, 2, 3, 0, 4, 5, 6, 0};
    spec.elements.push_back(luma);
    WriteAll(Path("o4.dpx"), BuildDpx(spec));
    auto parser = Open(Path("o4.dpx"));
    Picture picture;
    ASSERT_EQ(ReadFloat(parser.get(), 0, &picture), S_OK);
    ASSERT_EQ(picture.width, 2);
    ASSERT_EQ(picture.height, 3);
    for (int y = 0; y < 3; ++y) {
        EXPECT_FLOAT_EQ(picture.At(0, y)[0], (1 + y) / 255.0f); // the first file line is the first column
        EXPECT_FLOAT_EQ(picture.At(1, y)[0], (4 + y) / 255.0f);
    }
}

TEST_F(DpxTest, BadFilesFailWithAClearError)
{
    DpxSpec good;
    good.elements.push_back(RgbElement(10, 1, true, Codes(10)));
    const Bytes valid = BuildDpx(good);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    Bytes magic = valid;
    magic[0] = 'Q';
    cases.push_back({"wrong magic", magic});
    cases.push_back({"truncated file information", Bytes(valid.begin(), valid.begin() + 1000)});
    cases.push_back({"truncated television header", Bytes(valid.begin(), valid.begin() + 2000)});
    DpxSpec many = good;
    many.announced = 9;
    cases.push_back({"more than eight elements", BuildDpx(many)});
    DpxSpec twoLuma = good;
    DpxElementSpec luma;
    luma.descriptor = 6;
    luma.depth = 8;
    twoLuma.elements = {luma, luma};
    cases.push_back({"two luma elements", BuildDpx(twoLuma)});
    cases.push_back({"data beyond the file", Bytes(valid.begin(), valid.end() - 4)});
    DpxSpec turned = good;
    turned.orientation = 8;
    cases.push_back({"orientation 8", BuildDpx(turned)});
    DpxSpec offset = good;
    Bytes far = BuildDpx(offset);
    far[780 + 28] = 0x7F; // the element's data offset far past the end
    cases.push_back({"offset beyond the file", far});
    for (const Case& c : cases) {
        WriteAll(Path("bad.dpx"), c.bytes);
        auto parser = Open(Path("bad.dpx"));
        Picture picture;
        EXPECT_EQ(ReadFloat(parser.get(), 0, &picture), E_FAIL) << c.name;
    }
}

TEST_F(DpxTest, HeaderValuesTimecodeEdgeCodeSourceNameAndAspect)
{
    DpxSpec spec;
    spec.elements.push_back(RgbElement(10, 1, true, Codes(10)));
    spec.timecode = 0x10203004;
    spec.frameRate = 24.0f;
    spec.source = "REEL_A001";
    spec.film = std::string("KU") + "45" + "07" + "123456" + "0042";
    spec.aspectH = 0;
    spec.aspectV = 0;
    WriteAll(Path("h.dpx"), BuildDpx(spec));
    auto parser = Open(Path("h.dpx"));
    HRESULT hr = E_FAIL;
    const tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.pixelAspect, -1.0); // 0 fields: ratio 1.0, not known
    EXPECT_EQ(format.bitsPerPixel, 30);
    EXPECT_DOUBLE_EQ(format.frameRate, 24.0);
    Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
    LONG h = 0, m = 0, s = 0, f = 0;
    double rate = 0;
    BYTE drop = 1;
    ASSERT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), S_OK);
    EXPECT_EQ(h * 1000000 + m * 10000 + s * 100 + f, 10203004);
    EXPECT_EQ(drop, 0);
    tagEDGECODE edge{};
    ASSERT_EQ(info->GetEdgeCode(&edge), S_OK);
    EXPECT_EQ(edge.count, 42);
    EXPECT_EQ(edge.offset, 7u);
    wchar_t name[5] = {};
    EXPECT_EQ(info->GetSourceName(5, name), S_FALSE);
    EXPECT_STREQ(name, L"REEL");
    wchar_t full[40] = {};
    EXPECT_EQ(info->GetSourceName(40, full), S_OK);
    EXPECT_STREQ(full, L"REEL_A001");
    std::vector<float> bins(768);
    EXPECT_EQ(info->GetHistogram(bins.data(), 767), E_FAIL);
    EXPECT_EQ(info->GetHistogram(bins.data(), 768), S_OK);
    EXPECT_FLOAT_EQ(*std::max_element(bins.begin(), bins.end()), 1.5f);
}

// The timecode word's flag bits are read apart from its digits: drop frame and
// colour frame beside the frames, the field mark beside the seconds, the binary
// group flags beside the minutes and hours; above 30 frames a second the digits
// count frame pairs and the field mark (at 50 the hours byte's top bit) marks the
// second frame of a pair.
TEST_F(DpxTest, TimecodeFlagBitsAreNoDigits)
{
    struct Case {
        const char* name;
        std::uint32_t word;
        float rate;
        LONG expected; // hhmmssff
        BYTE drop;
    };
    const Case cases[] = {
        {"DropFrame2997", 0x01000040u, 29.97f, 1000000, 1},
        {"DropFrameLateInMinute", 0x00005960u, 29.97f, 5920, 1},
        {"ColourFrameAndFieldMark", 0x12345680u | 0x8000u, 25.0f, 12345600, 0},
        {"BinaryGroupFlags", 0xC1801000u, 24.0f, 1001000, 0},
        {"PairFirstFrame5994", 0x00595968u, 59.94f, 595956, 1},
        {"PairSecondFrame5994", 0x0059D968u, 59.94f, 595957, 1},
        {"PairSecondFrame50", 0x81000012u, 50.0f, 1000025, 0},
    };
    for (const Case& c : cases) {
        DpxSpec spec;
        spec.elements.push_back(RgbElement(10, 1, true, Codes(10)));
        spec.timecode = c.word;
        spec.frameRate = c.rate;
        WriteAll(Path("tc.dpx"), BuildDpx(spec));
        auto parser = Open(Path("tc.dpx"));
        Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
        LONG h = 0, m = 0, s = 0, f = 0;
        double rate = 0;
        BYTE drop = 9;
        ASSERT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), S_OK) << c.name;
        EXPECT_EQ(h * 1000000 + m * 10000 + s * 100 + f, c.expected) << c.name;
        EXPECT_EQ(drop, c.drop) << c.name;
    }
    // A written frame keeps the drop-frame flag, and its frame pairs above 30 frames a second.
    struct Written {
        LONG numerator;
        LONG denominator;
        LONG frames;
        LONG drop;
        std::uint32_t word;
    };
    for (const Written w : {Written{30000, 1001, 20, 1, 0x00595960u}, Written{60000, 1001, 57, 1, 0x0059D968u},
                            Written{25, 1, 20, 0, 0x00595920u}}) {
        auto writer = Open(Path("w.dpx"), kDpxClass, 0x30000002);
        Com<IKQParserSourceInfo> out = Query<IKQParserSourceInfo>(writer.get(), IID_IKQParserSourceInfo);
        ASSERT_EQ(out->SetTimecode(0, 59, 59, w.frames, w.numerator, w.denominator, w.drop), S_OK);
        auto image = FloatImage(2, 2, [](LONG, LONG, float* p) { p[0] = p[1] = p[2] = p[3] = 0.5f; });
        ASSERT_EQ(Write(writer.get(), image.get(), 0), S_OK);
        const Bytes written = ReadAll(Path("w.dpx"));
        ASSERT_GE(written.size(), 1924u);
        const bool big = written[0] == 'S';
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
            word |= static_cast<std::uint32_t>(written[1920 + i]) << (big ? 24 - 8 * i : 8 * i);
        EXPECT_EQ(word, w.word) << w.numerator;
    }
}

TEST_F(DpxTest, AnUndefinedFilmHeaderGivesNoEdgeCode)
{
    const std::pair<const char*, std::string> cases[] = {
        {"all 0xFF", std::string(16, '\xFF')},
        {"all zero", std::string(16, '\0')},
        {"type and offset set, prefix and count undefined", std::string("KU4507") + std::string(10, '\xFF')},
        {"count undefined", std::string("KU4507123456") + std::string(4, '\xFF')},
    };
    for (const auto& [what, film] : cases) {
        SCOPED_TRACE(what);
        DpxSpec spec;
        spec.elements.push_back(RgbElement(10, 1, true, Codes(10)));
        spec.film = film;
        WriteAll(Path("u.dpx"), BuildDpx(spec));
        auto parser = Open(Path("u.dpx"));
        Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
        tagEDGECODE edge{};
        EXPECT_EQ(info->GetEdgeCode(&edge), E_FAIL);
    }
}

// Writers that leave out the industry headers start the pixels right after the
// generic header: what lies there is picture, never a film or television header.
TEST_F(DpxTest, HeadersAreTakenOnlyWhereTheFileSaysTheyAre)
{
    DpxSpec spec;
    spec.elements.push_back(RgbElement(10, 1, true, Codes(10)));
    spec.timecode = 0x01000000;
    spec.frameRate = 24.0f;
    spec.source = "TAPE";
    spec.film = std::string("KU") + "45" + "07" + "123456" + "0042";
    const Bytes standard = BuildDpx(spec);
    auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
    };
    // The same bytes, with the file saying its generic header is 1664 bytes, its
    // industry header `industry` bytes and its pixels start at `data`.
    auto stated = [&](std::uint32_t industry, std::uint32_t data) {
        Bytes b = standard;
        put32(b, 24, 1664);
        put32(b, 28, industry);
        put32(b, 4, data);
        put32(b, 780 + 28, data);
        return b;
    };
    Bytes shortFile = stated(0, 1664);
    shortFile.resize(1664 + 16); // the 2 x 2 pixels and nothing more: no room for a television header
    struct Case {
        const char* name;
        Bytes bytes;
        bool edgeCode;
        bool timecode;
        double frameRate;
    };
    const Case cases[] = {
        {"the standard places", standard, true, true, 24.0},
        {"no industry header, pixels at 1664", stated(0, 1664), false, false, -1.0},
        {"a film header only", stated(256, 1920), true, false, -1.0},
        {"both headers stated, pixels after them", stated(384, 2048), true, true, 24.0},
        {"pixels at 1664 whatever the industry size says", stated(384, 1664), false, false, -1.0},
        {"a file that ends inside where the headers would be", shortFile, false, false, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Path("s.dpx"), c.bytes);
        auto parser = Open(Path("s.dpx"));
        HRESULT hr = E_FAIL;
        const tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(format.width, 2);
        EXPECT_DOUBLE_EQ(format.frameRate, c.frameRate);
        Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
        tagEDGECODE edge{};
        EXPECT_EQ(info->GetEdgeCode(&edge), c.edgeCode ? S_OK : E_FAIL);
        LONG h = 0, m = 0, sec = 0, f = 0;
        double rate = 0;
        BYTE drop = 0;
        EXPECT_EQ(info->GetTimecode(&h, &m, &sec, &f, &rate, &drop), c.timecode ? S_OK : E_FAIL);
        wchar_t name[40] = {};
        EXPECT_EQ(info->GetSourceName(40, name), S_OK);
        EXPECT_STREQ(name, L"TAPE");
    }
}

// The input device name is ASCII, UTF-8 where it decodes as UTF-8, Latin-1
// otherwise; what no document can hold is left out, and the answer says so.
TEST_F(DpxTest, SourceNamesReadAsUtf8OrLatin1)
{
    struct Case {
        std::string stored;
        const wchar_t* read; // nullptr: no name
        HRESULT result;
    };
    const Case cases[] = {
        {"B\xC3\xA4nd1", L"B\u00E4nd1", S_OK},
        {"B\xE4nd1", L"B\u00E4nd1", S_OK},
        {"\xE2\x82\xAC-A\xF0\x9F\x8E\xAC", L"\u20AC-A\U0001F3AC", S_OK},
        {"A\x01"
         "B\x1F"
         "C\x7F",
         L"ABC", KQ_S_TEXT_CLEANED},
        // C1 controls decoded from UTF-8 are left out as well.
        {"A\xC2\x85"
         "B",
         L"AB", KQ_S_TEXT_CLEANED},
        {"\x01\x02", nullptr, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        DpxSpec spec;
        spec.elements.push_back(RgbElement(10, 1, true, Codes(10)));
        spec.source = c.stored;
        WriteAll(Path("n.dpx"), BuildDpx(spec));
        auto parser = Open(Path("n.dpx"));
        HRESULT hr = E_FAIL;
        StreamFormat(parser.get(), &hr);
        ASSERT_EQ(hr, S_OK);
        Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
        wchar_t name[40] = {};
        EXPECT_EQ(info->GetSourceName(40, name), c.result);
        if (c.read) {
            EXPECT_EQ(std::wstring(name), c.read);
        }
    }
}

// The stream format, which the scan makes its clips of, holds the claimed
// picture to the file and the ceiling as a read does.
TEST_F(DpxTest, ClaimedSizesAreCheckedBeforeTheStreamFormatIsGiven)
{
    struct Case {
        const char* name;
        std::uint32_t width, height;
        HRESULT expected;
    };
    const Case cases[] = {
        {"2^31 x 2^31", 0x80000000u, 0x80000000u, harlen::KQ_E_FRAME_TOO_LARGE},
        {"past the ceiling", 20000, 20000, harlen::KQ_E_FRAME_TOO_LARGE},
        {"more lines than the file holds", 2, 4000, E_FAIL},
        {"as the file holds", 2, 2, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DpxSpec spec;
        spec.elements.push_back(RgbElement(10, 1, true, Codes(10)));
        spec.width = c.width;
        spec.height = c.height;
        WriteAll(Path("z.dpx"), BuildDpx(spec));
        auto parser = Open(Path("z.dpx"));
        HRESULT hr = S_OK;
        StreamFormat(parser.get(), &hr);
        EXPECT_EQ(hr, c.expected);
    }
}

// Frames other programs wrote, read as the parser reads them: every bit depth
// and packing it can lay out, in either byte order; FFmpeg's header stops at
// 1664 bytes, before any industry header.
TEST(DpxHeaderFromOtherPrograms, ReadsAsTheParserReadsThem)
{
    struct Case {
        const char* name;
        HRESULT expected;
        bool big;
        int depth, packing;
        std::uint32_t dataOffset;
    };
    const Case cases[] = {
        {"oiiotool 10-bit", S_OK, false, 10, 1, 8192},
        {"oiiotool 10-bit, big-endian by hand", S_OK, true, 10, 1, 8192},
        {"oiiotool 10-bit, magic turned round", E_FAIL, false, 0, 0, 0},
        {"oiiotool 10-bit, cut short", E_FAIL, false, 0, 0, 0},
        {"ffmpeg gbrp10le", S_OK, false, 10, 1, 1664},
        {"ffmpeg rgb48be", S_OK, true, 16, 0, 1664},
    };
    const std::vector<tovaline_test::ToolFrame>& frames = tovaline_test::ToolMadeDpxFrames();
    if (frames.empty())
        GTEST_SKIP() << "neither oiiotool nor ffmpeg is installed";
    int read = 0;
    for (const Case& c : cases) {
        const auto frame = std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.name == c.name; });
        if (frame == frames.end())
            continue;
        SCOPED_TRACE(c.name);
        ++read;
        harlen::dpx::Picture p;
        p.sourceName = "kept";
        ASSERT_EQ(harlen::dpx::ReadDpxHeader(frame->bytes.data(), frame->bytes.size(), &p), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(p.bigEndian, c.big);
            EXPECT_EQ(p.width, 64u);
            EXPECT_EQ(p.height, 32u);
            EXPECT_EQ(p.elementCount, 1);
            EXPECT_TRUE(p.rgb);
            EXPECT_FALSE(p.hasAlpha);
            EXPECT_EQ(p.largestBitDepth, c.depth);
            EXPECT_EQ(p.slots[0].descriptor, harlen::dpx::kRGB);
            EXPECT_EQ(p.slots[0].bitDepth, c.depth);
            EXPECT_EQ(p.slots[0].packing, c.packing);
            EXPECT_EQ(p.slots[0].dataOffset, c.dataOffset);
            EXPECT_EQ(p.orientation, 0);
            EXPECT_TRUE(p.pixelAspectKnown);
            EXPECT_EQ(p.pixelAspect, 1.0);
            EXPECT_EQ(p.timecode, harlen::dpx::kUndefined32);
            EXPECT_EQ(p.frameRate, -1.0);
            EXPECT_EQ(p.fieldOrder, 3);
        } else {
            EXPECT_EQ(p.width, 0u); // untouched
            EXPECT_EQ(p.sourceName, "kept");
        }
        // No DPX frame is a Cineon frame.
        harlen::dpx::ImportOptions options;
        EXPECT_EQ(harlen::dpx::ReadCineonHeader(frame->bytes.data(), frame->bytes.size(), &p, &options), E_FAIL);
    }
    EXPECT_EQ(read, static_cast<int>(frames.size()));
}

TEST(DpxTimecode, HoursUpToFiftyNineAreKeptAndBadMinutesDropped)
{
    EXPECT_EQ(harlen::dpx::ValidateTimecode(0x25101010), 0x25101010u);
    EXPECT_EQ(harlen::dpx::ValidateTimecode(0x10610000), 0xFFFFFFFFu);
}

TEST(DpxWriterHeader, AspectAndVideoSignal)
{
    struct Case {
        double ratio;
        std::uint32_t h, v;
    };
    for (const Case& c : {Case{1.5, 15, 10}, Case{1.0, 1, 1}, Case{0.9, 9, 10}, Case{0.5, 5, 10}}) {
        harlen::dpx::Picture picture;
        picture.width = picture.height = 4;
        picture.pixelAspect = c.ratio;
        harlen::dpx::ExportLayout layout;
        harlen::dpx::LayoutElements(&picture, &layout, false, false);
        const auto header = harlen::dpx::WriteDpxHeader(picture, layout, 8192, "");
        EXPECT_EQ(harlen::still::Load32(header.data() + 1628, true), c.h) << c.ratio;
        EXPECT_EQ(harlen::still::Load32(header.data() + 1632, true), c.v) << c.ratio;
    }
    harlen::dpx::Picture hd;
    hd.width = 1920;
    hd.height = 1080;
    hd.fieldOrder = 2;
    hd.frameRate = 23.976024;
    int standard = 0;
    double rate = 0;
    harlen::dpx::VideoSignal(hd, &standard, &rate);
    EXPECT_EQ(standard, 203);
    EXPECT_EQ(rate, 74175824.0);
}

struct RoundTrip {
    int depth;
    int packing;
    bool planar;
    bool alpha;
    bool bgr;
    bool big;
    int orientation; // patched into the written file before reading back
};

class DpxRoundTrip : public DpxTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(DpxRoundTrip, WrittenFramesReadBackWithinQuantisation)
{
    const RoundTrip c = GetParam();
    auto writer = Open(Path("rt.dpx"), kDpxClass, 0x30000002);
    harlen::dpx::DpxSettings settings;
    settings.exportBitDepth = settings.exportAlphaBitDepth = static_cast<std::uint32_t>(c.depth);
    settings.exportPacking = static_cast<std::uint32_t>(c.packing);
    settings.exportPlanar = c.planar;
    settings.exportBgr = c.bgr;
    settings.exportBigEndian = c.big;
    settings.writeTimecode = false;
    Bytes block = settings.ToRecord();
    const Bytes lut = EmptyLutBlob();
    block.insert(block.end(), lut.begin(), lut.end());
    ASSERT_EQ(writer->SetSettings(block.data(), static_cast<ULONG>(block.size())), S_OK);
    tagKQImageStreamFormat format{};
    format.size = 56;
    format.hasAlpha = c.alpha;
    format.frameRate = 25.0;
    format.writerValue = 2;
    ASSERT_EQ(writer->SetStreamFormat(1, 1, &format), S_OK);
    const LONG W = 5, H = 3;
    auto value = [](LONG x, LONG y, int ch) { return 0.05f + 0.9f * ((x * 7 + y * 13 + ch * 5) % 17) / 16.0f; };
    auto image = FloatImage(W, H, [&](LONG x, LONG y, float* p) {
        for (int ch = 0; ch < 4; ++ch)
            p[ch] = value(x, y, ch);
    });
    ASSERT_EQ(Write(writer.get(), image.get(), 0), S_OK);
    Bytes written = ReadAll(Path("rt.dpx"));
    ASSERT_EQ(written.size() % 8192, 0u);
    written[c.big ? 769 : 768] = static_cast<std::uint8_t>(c.orientation);
    WriteAll(Path("rt.dpx"), written);

    auto reader = Open(Path("rt.dpx"));
    Picture picture;
    ASSERT_EQ(ReadFloat(reader.get(), 0, &picture), S_OK);
    const bool turned = c.orientation >= 4;
    ASSERT_EQ(picture.width, turned ? H : W);
    ASSERT_EQ(picture.height, turned ? W : H);
    const float step = c.depth == 32 ? 1e-6f : 1.0f / static_cast<float>((1u << c.depth) - 1);
    for (LONG y = 0; y < H; ++y)
        for (LONG x = 0; x < W; ++x) {
            // Where file pixel (x, y) lands for each orientation: 1 runs each
            // line right to left, 2 the lines bottom to top, 4 to 7 lay the
            // lines as columns.
            LONG px = x, py = y;
            switch (c.orientation) {
            case 1: px = W - 1 - x; break;
            case 2: py = H - 1 - y; break;
            case 3: px = W - 1 - x, py = H - 1 - y; break;
            case 4: px = y, py = x; break;
            case 5: px = H - 1 - y, py = x; break;
            case 6: px = y, py = W - 1 - x; break;
            case 7: px = H - 1 - y, py = W - 1 - x; break;
            default: break;
            }
            for (int ch = 0; ch < (c.alpha ? 4 : 3); ++ch) {
                EXPECT_NEAR(picture.At(px, py)[ch], value(x, y, ch), step) << x << "," << y << " ch " << ch;
            }
            if (!c.alpha) {
                EXPECT_EQ(picture.At(px, py)[3], 1.0f);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    PackingDepthOrientation, DpxRoundTrip,
    ::testing::Values(RoundTrip{10, 1, false, false, false, true, 0}, RoundTrip{10, 2, false, true, false, true, 1},
                      RoundTrip{10, 0, false, false, false, false, 2}, RoundTrip{10, 0, true, true, false, true, 3},
                      RoundTrip{12, 0, false, false, false, true, 4}, RoundTrip{12, 1, false, true, true, true, 7},
                      RoundTrip{12, 2, true, false, false, false, 0}, RoundTrip{8, 0, false, true, true, true, 0},
                      RoundTrip{8, 0, true, true, false, false, 4}, RoundTrip{16, 0, false, true, false, true, 0},
                      RoundTrip{16, 0, false, false, true, false, 1}, RoundTrip{32, 0, false, true, false, true, 0},
                      RoundTrip{32, 0, true, false, false, false, 0}, RoundTrip{1, 0, true, false, false, true, 0},
                      RoundTrip{10, 1, false, false, false, true, 5}, RoundTrip{16, 0, false, true, false, false, 6}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(DpxTest, CineonFramesReadAndWrite)
{
    // A 10-bit Cineon frame: one RGB channel group, filled method A, big-endian.
    Bytes cin(2048, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            cin[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
    };
    put32(0, 0x802A5FD7);
    put32(4, 2048);
    put32(8, 1024);
    put32(12, 1024);
    cin[193] = 3;
    cin[198] = 10;
    put32(200, 2);
    put32(204, 1);
    cin[681] = 5;
    put32(1072, 0xFFFFFFFF);
    for (std::uint32_t w : {(100u << 22) | (200u << 12) | (300u << 2), (1023u << 22) | (0u << 12) | (512u << 2)}) {
        for (int i = 3; i >= 0; --i)
            cin.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    }
    WriteAll(Path("a.cin"), cin);
    auto parser = Open(Path("a.cin"), kCineonClass);
    Picture picture;
    ASSERT_EQ(ReadFloat(parser.get(), 0, &picture), S_OK);
    EXPECT_FLOAT_EQ(picture.At(0, 0)[0], 100 / 1023.0f);
    EXPECT_FLOAT_EQ(picture.At(1, 0)[2], 512 / 1023.0f);
    auto* cineon = static_cast<CKQDPXFileParser*>(parser.get());
    EXPECT_EQ(cineon->Header().slots[0].transfer, 3); // logarithmic
    Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
    LONG h, m, s, f;
    double rate;
    BYTE drop;
    EXPECT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), E_FAIL);
    EXPECT_EQ(info->SetTimecode(1, 0, 0, 0, 25, 1, 0), S_FALSE);

    // The frame rate comes from the industry header only where the file says it has one.
    put32(1072, 0x41C00000); // 24.0
    for (const auto& [industry, rate] : {std::pair{1024u, 24.0}, std::pair{0u, -1.0}, std::pair{48u, -1.0}}) {
        put32(12, industry);
        WriteAll(Path("r.cin"), cin);
        auto rated = Open(Path("r.cin"), kCineonClass);
        HRESULT hr = E_FAIL;
        EXPECT_DOUBLE_EQ(StreamFormat(rated.get(), &hr).frameRate, rate) << industry;
        EXPECT_EQ(hr, S_OK);
    }
    put32(12, 1024);
    put32(1072, 0xFFFFFFFF);

    cin[198] = 12;
    WriteAll(Path("b.cin"), cin);
    auto twelve = Open(Path("b.cin"), kCineonClass);
    EXPECT_EQ(ReadFloat(twelve.get(), 0, &picture), E_FAIL);

    auto writer = Open(Path("w.cin"), kCineonClass, 0x30000002);
    auto image =
        FloatImage(3, 2, [](LONG x, LONG y, float* p) { p[0] = x * 0.25f, p[1] = y * 0.5f, p[2] = 0.5f, p[3] = 1; });
    ASSERT_EQ(Write(writer.get(), image.get(), 0), S_OK);
    auto back = Open(Path("w.cin"), kCineonClass);
    ASSERT_EQ(ReadFloat(back.get(), 0, &picture), S_OK);
    EXPECT_NEAR(picture.At(2, 1)[0], 0.5f, 1.0f / 1023);
    EXPECT_NEAR(picture.At(2, 1)[1], 0.5f, 1.0f / 1023);
}

TEST_F(DpxTest, SettingsBlocksOldAndNewAndTheCompressionName)
{
    auto parser = Open(Path("x.dpx"), kDpxClass, 0x30000002);
    Bytes old(176, 0);
    old[64] = 1;  // big-endian
    old[68] = 1;  // planar
    old[72] = 12; // bit depth
    old[80] = 2;  // packing
    const Bytes lut = EmptyLutBlob();
    old.insert(old.end(), lut.begin(), lut.end());
    ASSERT_EQ(parser->SetSettings(old.data(), static_cast<ULONG>(old.size())), S_OK);
    void* block = nullptr;
    ULONG size = 0;
    ASSERT_EQ(parser->EditSettings(0, &block, &size), S_OK);
    harlen::dpx::DpxSettings back;
    std::size_t used = 0;
    ASSERT_TRUE(back.FromBlock(static_cast<const std::uint8_t*>(block), size, &used));
    EXPECT_EQ(used, 432u);
    EXPECT_EQ(size, 432u + lut.size()); // the record, then the RGB LUT settings blob
    EXPECT_EQ(back.exportBitDepth, 12u);
    EXPECT_EQ(back.exportPacking, 2u);
    EXPECT_TRUE(back.exportPlanar);
    CoTaskMemFree(block);
    const Bytes tooShort(431, 0);
    EXPECT_EQ(parser->SetSettings(tooShort.data(), 100), E_INVALIDARG);

    harlen::dpx::DpxSettings tenBit;
    Bytes record = tenBit.ToRecord();
    record.insert(record.end(), lut.begin(), lut.end());
    ASSERT_EQ(parser->SetSettings(record.data(), static_cast<ULONG>(record.size())), S_OK);
    wchar_t name[32] = {};
    ASSERT_EQ(parser->GetCompressionName(name, 32), S_OK);
    EXPECT_STREQ(name, L"10 bit RGB");
    auto reader = Open(Path("x.dpx"));
    EXPECT_EQ(reader->GetCompressionName(name, 32), E_NOTIMPL);
}

TEST_F(DpxTest, EdgeCodeAndSourceNameAreRewrittenInPlace)
{
    DpxSpec spec;
    spec.elements.push_back(RgbElement(10, 1, true, Codes(10)));
    spec.source = "OLD";
    WriteAll(Path("e.dpx"), BuildDpx(spec));
    const Bytes before = ReadAll(Path("e.dpx"));
    auto parser = Open(Path("e.dpx"));
    Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
    HJ::EdgeCode code;
    ASSERT_EQ(code.InitFromString(L"12 45 123456-0042+07", EC_FILM_NONE, EC_FORMAT_FEET), S_OK);
    ASSERT_EQ(info->SetEdgeCode(&code.GetRecord()), S_OK);
    ASSERT_EQ(info->SetSourceName(L"A002C003"), S_OK);
    const Bytes after = ReadAll(Path("e.dpx"));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::string(after.begin() + 1556, after.begin() + 1564), "A002C003");
    EXPECT_EQ(std::string(after.begin() + 1670, after.begin() + 1676), "123456");
    EXPECT_TRUE(std::equal(after.begin() + 2048, after.end(), before.begin() + 2048)); // pixels untouched
    auto again = Open(Path("e.dpx"));
    Com<IKQParserSourceInfo> info2 = Query<IKQParserSourceInfo>(again.get(), IID_IKQParserSourceInfo);
    tagEDGECODE edge{};
    ASSERT_EQ(info2->GetEdgeCode(&edge), S_OK);
    EXPECT_EQ(edge.count, 42);
}

TEST_F(DpxTest, AFailedWriteLeavesNoFrameFile)
{
    std::filesystem::create_directory(Path("frame.dpx")); // the frame's name is taken by a folder
    auto writer = Open(Path("frame.dpx"), kDpxClass, 0x30000002);
    auto image = FloatImage(2, 2, [](LONG, LONG, float* p) { p[0] = p[1] = p[2] = p[3] = 0.5f; });
    EXPECT_EQ(Write(writer.get(), image.get(), 0), E_FAIL);
    EXPECT_TRUE(std::filesystem::is_directory(Path("frame.dpx")));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 0);
}

// A frame is written into a partial file of its own making: a link under the frame's
// name is replaced, the file it names left as it was, and another's file put in place
// of the partial file while the frame is written is never given the frame's name, also
// through the path handed to libraries that open the file by name.
TEST_F(DpxTest, AFrameTakesItsNameOnlyWithTheFileItMade)
{
    const std::filesystem::path sentinel = Path("sentinel");
    std::ofstream(sentinel) << "the user's own";
    std::filesystem::create_symlink(sentinel, Path("linked.dpx"));
    auto writer = Open(Path("linked.dpx"), kDpxClass, 0x30000002);
    auto image = FloatImage(2, 2, [](LONG, LONG, float* p) { p[0] = p[1] = p[2] = p[3] = 0.5f; });
    EXPECT_EQ(Write(writer.get(), image.get(), 0), S_OK);
    writer.reset();
    EXPECT_EQ(std::filesystem::symlink_status(Path("linked.dpx")).type(), std::filesystem::file_type::regular);
    std::ifstream kept(sentinel);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");

    harlen::still::PendingFile pending;
    ASSERT_EQ(pending.Create(Wide(Path("swapped.dpx"))), S_OK);
    std::vector<std::filesystem::path> partial;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        if (entry.path().filename().string().rfind(".swapped.dpx.", 0) == 0)
            partial.push_back(entry.path());
    ASSERT_EQ(partial.size(), 1u);
    std::filesystem::remove(partial[0]);
    std::ofstream(partial[0]) << "another user's";
    {
        std::ofstream byName(pending.TemporaryPath(), std::ios::binary);
        byName << "the frame";
    }
    EXPECT_EQ(pending.Commit(), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(Path("swapped.dpx")));
    std::ifstream theirs(partial[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "another user's");
}

TEST_F(DpxTest, FrameFilesReadWholeGiveEveryByteAtItsPlace)
{
    // Large files are read in parts on several threads: each size splits differently.
    for (const std::size_t size : {std::size_t{0}, std::size_t{5}, (std::size_t{4} << 20) - 1, std::size_t{4} << 20,
                                   (std::size_t{4} << 20) + 4097, (std::size_t{9} << 20) + 3}) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 4093);
        WriteAll(Path("whole.dpx"), bytes);
        harlen::still::PooledBuffer read;
        ASSERT_EQ(harlen::still::ReadWholeFile(Wide(Path("whole.dpx")), &*read), S_OK) << size;
        ASSERT_EQ(read->size(), size);
        EXPECT_TRUE(std::equal(read->begin(), read->end(), bytes.begin())) << size;
        // The kernel copies a frame out of the page cache into a cache line's start
        // three times as fast as into bytes that start past one.
        if (size != 0) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(read->data()) % 64, 0u) << size;
        }
        std::vector<std::uint8_t> plain;
        ASSERT_EQ(harlen::still::ReadWholeFile(Wide(Path("whole.dpx")), &plain), S_OK) << size;
        EXPECT_TRUE(plain == bytes) << size;
    }
    std::vector<std::uint8_t> missing{1, 2};
    EXPECT_EQ(harlen::still::ReadWholeFile(Wide(Path("missing.dpx")), &missing), E_FAIL);
    EXPECT_TRUE(missing.empty());
    std::filesystem::create_directory(Path("folder.dpx"));
    EXPECT_EQ(harlen::still::ReadWholeFile(Wide(Path("folder.dpx")), &missing), E_FAIL);
}

} // namespace
