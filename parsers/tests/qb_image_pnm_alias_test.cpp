#include "still_test_support.h"

#include "imagefile/qb_image_alias.h"
#include "imagefile/qb_image_pnm.h"

#include <harlen/parser_classes.h>
#include <platform/text.h>
#include <tovaline_testing/media_decode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace harlen_test;
using namespace harlen::imagefile;

namespace {

const GUID kPpmClass = CLSID_KQPPMFileParser;
const GUID kPgmClass = CLSID_KQPGMFileParser;
const GUID kAliasClass = CLSID_KQAliasFileParser;

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An Alias header of width x height at `bits` bits a pixel.
Bytes AliasHeader(int width, int height, int bits = 24)
{
    return {static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(width),
            static_cast<std::uint8_t>(height >> 8),
            static_cast<std::uint8_t>(height),
            0,
            0,
            0,
            0,
            0,
            static_cast<std::uint8_t>(bits)};
}

class PnmAliasFiles : public ScratchTest {
protected:
    // The picture of a file read by its class, as (r, g, b, a) rows, the top row first; empty when it fails.
    std::vector<std::vector<int>> Pixels(QB_ImageFile& file, const std::string& name, const Bytes& bytes)
    {
        WriteAll(Path(name), bytes);
        std::vector<std::vector<int>> out;
        if (!file.Open(Wide(Path(name)).c_str(), L"rb") || !file.ReadHeader())
            return out;
        QB_ImageRGBA8 image(file.GetWidth(), file.GetHeight());
        const bool read = file.ReadImage(image);
        file.Close();
        if (!read)
            return out;
        for (int row = file.GetHeight() - 1; row >= 0; --row)
            for (int x = 0; x < file.GetWidth(); ++x) {
                std::uint8_t r, g, b, a;
                image.GetPixel8(x, row, &r, &g, &b, &a);
                out.push_back({r, g, b, a});
            }
        return out;
    }
};

TEST_F(PnmAliasFiles, TextRawCommentedAndWideSamplesRead)
{
    using Rows = std::vector<std::vector<int>>;
    struct Case {
        const char* name;
        bool grey;
        Bytes bytes;
        Rows expected;
    } cases[] = {
        {"text.ppm",
         false,
         Text("P3\n2 # width\n# a comment line\n1\n255\n1 2 3  4 5 6\n"),
         {{1, 2, 3, 255}, {4, 5, 6, 255}}},
        {"raw.ppm",
         false,
         Cat(Text("P6\n1 2\n255\n"), {10, 20, 30, 40, 50, 60}),
         {{10, 20, 30, 255}, {40, 50, 60, 255}}},
        {"text.pgm", true, Text("P2\t2 1 255 7 200\n"), {{7, 7, 7, 255}, {200, 200, 200, 255}}},
        {"raw.pgm", true, Cat(Text("P5 2 1 255\n"), {0, 200}), {{0, 0, 0, 255}, {200, 200, 200, 255}}},
        // A maximum over 255: two big-endian bytes a sample, scaled to 8 bits.
        {"wide.pgm",
         true,
         Cat(Text("P5 2 1 65535\n"), {0xFF, 0xFF, 0x80, 0x00}),
         {{255, 255, 255, 255}, {128, 128, 128, 255}}},
        {"wide.ppm", false, Text("P3 1 1 1023\n1023 0 512\n"), {{255, 0, 128, 255}}},
    };
    for (const Case& c : cases) {
        QB_ImagePPM ppm;
        QB_ImagePGM pgm;
        QB_ImageFile& file = c.grey ? static_cast<QB_ImageFile&>(pgm) : ppm;
        EXPECT_EQ(Pixels(file, c.name, c.bytes), c.expected) << c.name;
    }
}

TEST_F(PnmAliasFiles, HeadersThatAreRefused)
{
    struct Case {
        const char* name;
        bool grey;
        Bytes bytes;
    } cases[] = {
        {"magic.ppm", false, Cat(Text("P5 1 1 255\n"), {1})},
        {"zero.pgm", true, Text("P5 0 1 255\n")},
        {"huge.ppm", false, Cat(Text("P6 100000 100000 255\n"), {1, 2, 3})},
        {"short.pgm", true, Cat(Text("P5 64 36 255\n"), Bytes(100, 1))},
        {"maximum.pgm", true, Cat(Text("P5 1 1 70000\n"), {1, 2})},
        {"empty.pgm", true, {}},
        // A header number is whole digits ended by white space: each of these holds
        // the bytes its leading digits would claim.
        {"maximum-x.pgm", true, Cat(Text("P5 2 1 255x\n"), {1, 2, 3})},
        {"maximum-point.pgm", true, Cat(Text("P5 2 1 255.0\n"), {1, 2, 3})},
        {"maximum-exponent.pgm", true, Cat(Text("P5 2 1 1e3\n"), Bytes(8, 1))},
        {"width-exponent.pgm", true, Cat(Text("P5 4e1 1 255\n"), Bytes(40, 1))},
        {"width-point.pgm", true, Cat(Text("P5 40.5 1 255\n"), Bytes(40, 1))},
        {"height-junk.ppm", false, Cat(Text("P6 1 30junk 255\n"), Bytes(90, 1))},
        {"maximum-at-end.pgm", true, Text("P5 2 1 255")},
    };
    for (const Case& c : cases) {
        QB_ImagePPM ppm;
        QB_ImagePGM pgm;
        QB_ImageFile& file = c.grey ? static_cast<QB_ImageFile&>(pgm) : ppm;
        WriteAll(Path(c.name), c.bytes);
        ASSERT_TRUE(file.Open(Wide(Path(c.name)).c_str(), L"rb")) << c.name;
        EXPECT_FALSE(file.ReadHeader()) << c.name;
    }
}

// Pictures of a maximum below 255 and headers whose lines end in CR, each held to
// ImageMagick's decode of the same file (within the code its 16-bit quantum rounds
// apart): every sample is scaled by 255 / maximum,
// and CR is white space as blanks, TABs and LFs are. Each is read whole, and through
// the parser into a client of 14-bit codes, which takes the rows a band of 64 at a
// time, read in turn: three bands, the last one short.
TEST_F(PnmAliasFiles, LowMaximaAndCarriageReturnsReadAsImageMagickReadsThem)
{
    if (!HaveProgram("convert"))
        GTEST_SKIP() << "ImageMagick's convert is needed";
    constexpr int kW = 40, kH = 150;
    // Samples of 0 to `maximum` across the picture, as bytes (two a sample past 255)
    // or as plain text.
    const auto samples = [](int channels, int maximum) {
        Bytes out;
        for (int i = 0; i < kW * kH * channels; ++i) {
            const int v = (i * 7 + i / (kW * channels)) % (maximum + 1);
            if (maximum > 255)
                out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        }
        return out;
    };
    const auto plain = [](const Bytes& values) {
        std::string text;
        for (std::size_t i = 0; i < values.size(); ++i)
            text += std::to_string(values[i]) + (i % 17 == 16 ? "\r\n" : " ");
        return Text(text);
    };
    const std::string size = std::to_string(kW) + " " + std::to_string(kH);
    struct Case {
        const char* name;
        bool grey;
        Bytes bytes;
    } cases[] = {
        {"one.pgm", true, Cat(Text("P5 " + size + " 1\n"), samples(1, 1))},
        {"fifteen.pgm", true, Cat(Text("P5 " + size + " 15\n"), samples(1, 15))},
        {"hundred.ppm", false, Cat(Text("P6 " + size + " 100\n"), samples(3, 100))},
        {"two-hundred-fifty-four.ppm", false, Cat(Text("P6 " + size + " 254\n"), samples(3, 254))},
        {"plain-seven.pgm", true, Cat(Text("P2 " + size + " 7\n"), plain(samples(1, 7)))},
        {"plain-three.ppm", false, Cat(Text("P3 " + size + " 3\n"), plain(samples(3, 3)))},
        {"crlf.pgm", true, Cat(Text("P5\r\n" + size + "\r\n255\n"), samples(1, 255))},
        {"comment-crlf.ppm", false, Cat(Text("P6\r\n# made here\r\n" + size + "\r\n255\n"), samples(3, 255))},
        {"maximum-cr.pgm", true, Cat(Text("P5 " + size + " 255\r"), samples(1, 255))},
        {"all-cr.ppm", false,
         Cat(Text("P6\r" + std::to_string(kW) + "\r" + std::to_string(kH) + "\r15\r"), samples(3, 15))},
        {"wide.ppm", false, Cat(Text("P6 " + size + " 1023\n"), samples(3, 1023))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Path(c.name), c.bytes);
        const std::string raw = Path(std::string(c.name) + ".rgb").string();
        std::string said;
        ASSERT_TRUE(RunCommand("convert '" + Path(c.name).string() + "' -depth 8 'RGB:" + raw + "' 2>&1", &said) &&
                    said.empty())
            << said;
        const Bytes reference = ReadAll(raw);
        ASSERT_EQ(reference.size(), std::size_t(kW) * kH * 3);
        QB_ImagePPM ppm;
        QB_ImagePGM pgm;
        QB_ImageFile& file = c.grey ? static_cast<QB_ImageFile&>(pgm) : ppm;
        const auto pixels = Pixels(file, c.name, c.bytes);
        ASSERT_EQ(pixels.size(), std::size_t(kW) * kH) << platform::ToUtf8(file.GetRefusal());
        int worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(pixels[i][static_cast<std::size_t>(k)] - int(reference[3 * i + k])));
        // ImageMagick scales through its 16-bit quantum, so a code may round apart.
        EXPECT_LE(worst, 1);
        Com<IKQMediaFileParser> parser = CreateParser(c.grey ? kPgmClass : kPpmClass);
        ASSERT_EQ(parser->OpenFile(Wide(Path(c.name)).c_str(), 0x10000001), S_OK);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        Com<IKQImage> bands = EmptyImage();
        ASSERT_EQ(bands->SetFormat(VEMTUID_RGBA_S2_14), S_OK);
        ASSERT_EQ(stream->ReadImage(bands.get(), 0), S_OK);
        const Picture read = PictureOf(bands.get());
        ASSERT_EQ(read.width, kW);
        ASSERT_EQ(read.height, kH);
        int worstInBands = 0;
        for (LONG y = 0; y < kH; ++y)
            for (LONG x = 0; x < kW; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int code = static_cast<int>(std::lround(read.At(x, y)[k] * 255.0f));
                    worstInBands =
                        std::max(worstInBands, std::abs(code - int(reference[(std::size_t(y) * kW + x) * 3 + k])));
                }
        EXPECT_LE(worstInBands, 1) << "in bands";
    }
}

// Raw rasters of two-byte samples as FFmpeg and netpbm's pamdepth write them, grey
// and colour, of maxima from 300 to 65535: every sample is the 8-bit code nearest
// its value times 255 over the maximum, read whole and through the parser into a
// client of 14-bit codes, which takes the rows a band of 64 at a time: three bands,
// the last one short.
TEST_F(PnmAliasFiles, TwoByteSamplesTakeTheEightBitCodeNearestTheirScale)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("pamdepth"))
        GTEST_SKIP() << "FFmpeg and netpbm's pamdepth are needed";
    constexpr int kW = 203, kH = 150;
    // FFmpeg's pattern is of even widths: an odd one is cut from it, once in RGB.
    const std::string crop =
        " -frames:v 1 -vf format=rgb48be,crop=" + std::to_string(kW) + ":" + std::to_string(kH) + ":0:0";
    std::string script = "cd '" + m_folder.string() +
                         "' && ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(kW + 1) + "x" +
                         std::to_string(kH) + crop + " -pix_fmt rgb48be src.ppm" + crop + " -pix_fmt gray16be src.pgm";
    const int maxima[] = {300, 1023, 4095, 40000};
    for (const int maximum : maxima)
        for (const char* kind : {"ppm", "pgm"})
            script += " && pamdepth " + std::to_string(maximum) + " src." + kind + " >" + std::to_string(maximum) +
                      "." + kind;
    std::string said;
    ASSERT_TRUE(RunCommand("{ " + script + " && echo made; } 2>&1", &said) && said == "made\n") << said;
    std::vector<std::string> names = {"src.ppm", "src.pgm"};
    for (const int maximum : maxima)
        for (const char* kind : {".ppm", ".pgm"})
            names.push_back(std::to_string(maximum) + kind);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const bool grey = name.ends_with(".pgm");
        const int channels = grey ? 1 : 3;
        // The header as both writers lay it: the magic, the size and the maximum, a line each.
        const Bytes bytes = ReadAll(Path(name));
        const std::string text(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 32));
        std::size_t at = 0;
        std::vector<long> fields;
        for (int line = 0; line < 3; ++line) {
            const std::size_t end = text.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            if (line > 0)
                for (std::size_t from = at; from < end;) {
                    std::size_t used = 0;
                    fields.push_back(std::stol(text.substr(from, end - from), &used));
                    from += used;
                }
            at = end + 1;
        }
        ASSERT_EQ(fields, (std::vector<long>{kW, kH, name.starts_with("src") ? 65535 : std::stol(name)}));
        const long maximum = fields[2];
        ASSERT_EQ(bytes.size() - at, std::size_t(kW) * kH * channels * 2);
        const auto expected = [&](LONG x, LONG y, int c) {
            const std::size_t sample = (std::size_t(y) * kW + x) * channels + (grey ? 0 : c);
            const long v = bytes[at + 2 * sample] << 8 | bytes[at + 2 * sample + 1];
            return int((v * 255 + maximum / 2) / maximum);
        };
        QB_ImagePPM ppm;
        QB_ImagePGM pgm;
        QB_ImageFile& file = grey ? static_cast<QB_ImageFile&>(pgm) : ppm;
        const auto pixels = Pixels(file, name, bytes);
        ASSERT_EQ(pixels.size(), std::size_t(kW) * kH) << platform::ToUtf8(file.GetRefusal());
        int wrong = 0;
        for (LONG y = 0; y < kH; ++y)
            for (LONG x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c)
                    wrong += pixels[std::size_t(y) * kW + x][static_cast<std::size_t>(c)] != expected(x, y, c);
        EXPECT_EQ(wrong, 0) << "read whole";
        Com<IKQMediaFileParser> parser = CreateParser(grey ? kPgmClass : kPpmClass);
        ASSERT_EQ(parser->OpenFile(Wide(Path(name)).c_str(), 0x10000001), S_OK);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        Com<IKQImage> bands = EmptyImage();
        ASSERT_EQ(bands->SetFormat(VEMTUID_RGBA_S2_14), S_OK);
        ASSERT_EQ(stream->ReadImage(bands.get(), 0), S_OK);
        const Picture read = PictureOf(bands.get());
        ASSERT_EQ(read.width, kW);
        ASSERT_EQ(read.height, kH);
        wrong = 0;
        for (LONG y = 0; y < kH; ++y)
            for (LONG x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c)
                    wrong += static_cast<int>(std::lround(read.At(x, y)[c] * 255.0f)) != expected(x, y, c);
        EXPECT_EQ(wrong, 0) << "in bands";
    }
}

// A plain raster is read as numbers of at most the maximum, as many as the picture
// has samples: a letter among them, a value past the maximum or a raster cut short
// is named when the header is read, as is a raw raster's sample past the maximum.
TEST_F(PnmAliasFiles, PlainRastersThatAreNotWholeNumbersAreNamed)
{
    struct Case {
        const char* name;
        bool grey;
        const char* text;
        const wchar_t* words;
    } cases[] = {
        {"letter.pgm", true, "P2 3 2 255\n1 2 3\n4 x 6\n", L"its sample 2 of row 2 is not a number"},
        {"glued.ppm", false, "P3 1 2 255\n1 2 3\n4 5 6x\n", L"its sample 3 of row 2 is not a whole number"},
        {"past.pgm", true, "P2 3 2 7\n1 2 3 4 8 6\n",
         L"its sample 2 of row 2 is 8, past its maximum sample value of 7"},
        {"past-255.pgm", true, "P2\t2 1 255 7 300\n", L"its sample 2 of row 1 is 300, past its maximum sample value"},
        {"cut.ppm", false, "P3 2 2 255\n1 2 3 4 5 6 7 8 9 10\n", L"its plain raster ends before its sample 5 of row 2"},
        {"cut-in-comment.pgm", true, "P2 2 2 255\n1 2 3 # and no more",
         L"its plain raster ends before its sample 2 of row 2"},
    };
    // A raw raster's sample past a maximum that leaves codes of its bytes unused, as netpbm refuses it.
    const std::string raw8 =
        std::string("P5 3 2 100\n") + char(1) + char(2) + char(3) + char(100) + char(101) + char(5);
    const std::string raw16 = std::string("P6 1 2 1000\n") + std::string(6, '\0') + char(3) + char(0xE8) + char(3) +
                              char(0xE9) + char(0) + char(0);
    const std::string raw16Max = std::string("P5 1 1 65534\n") + char(0xFF) + char(0xFF);
    // Rasters of 300 x 300 at their maximum but for one sample past it, in the second
    // part of 64 KB the walk reads, and one in the last sample of a row of two-byte ones.
    std::string wide8 = "P5 300 300 100\n" + std::string(300 * 300, char(100));
    wide8[wide8.size() - 300 * 300 + 70000] = char(101);
    std::string wide16 = "P5 300 300 1000\n";
    for (int i = 0; i < 300 * 300; ++i)
        wide16 += i == 40000 ? std::string{char(3), char(0xE9)} : std::string{char(3), char(0xE8)};
    std::string last16 = "P6 301 2 4095\n";
    for (int i = 0; i < 301 * 3 * 2; ++i)
        last16 += i == 301 * 3 - 1 ? std::string{char(0x10), char(0)} : std::string{char(0x0F), char(0xFF)};
    std::vector<std::pair<Case, std::string>> all;
    for (const Case& c : cases)
        all.emplace_back(c, c.text);
    all.emplace_back(
        Case{"past-100.pgm", true, "", L"its sample 2 of row 2 is 101, past its maximum sample value of 100"}, raw8);
    all.emplace_back(
        Case{"past-1000.ppm", false, "", L"its sample 2 of row 2 is 1,001, past its maximum sample value of 1,000"},
        raw16);
    all.emplace_back(
        Case{"past-65534.pgm", true, "", L"its sample 1 of row 1 is 65,535, past its maximum sample value"}, raw16Max);
    all.emplace_back(
        Case{"past-100-deep.pgm", true, "", L"its sample 101 of row 234 is 101, past its maximum sample value of 100"},
        wide8);
    all.emplace_back(Case{"past-1000-deep.pgm", true, "",
                          L"its sample 101 of row 134 is 1,001, past its maximum sample value of 1,000"},
                     wide16);
    all.emplace_back(Case{"past-4095-last.ppm", false, "",
                          L"its sample 903 of row 1 is 4,096, past its maximum sample value of 4,095"},
                     last16);
    for (const auto& [c, text] : all) {
        SCOPED_TRACE(c.name);
        QB_ImagePPM ppm;
        QB_ImagePGM pgm;
        QB_ImageFile& file = c.grey ? static_cast<QB_ImageFile&>(pgm) : ppm;
        WriteAll(Path(c.name), Text(text));
        ASSERT_TRUE(file.Open(Wide(Path(c.name)).c_str(), L"rb"));
        EXPECT_FALSE(file.ReadHeader());
        EXPECT_EQ(file.GetRefusalCause(), QB_ImageFile::Refusal::Damage);
        EXPECT_NE(file.GetRefusal().find(c.words), std::wstring::npos) << platform::ToUtf8(file.GetRefusal());
        file.Close();
    }
}

TEST_F(PnmAliasFiles, AliasPacketsAndRefusals)
{
    // The packets of a row of 300 equal pixels and of a short mixed row.
    std::vector<unsigned char> rgb(300 * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = 1, rgb[i + 1] = 2, rgb[i + 2] = 3;
    std::vector<unsigned char> packets;
    QBAliasPackRow(rgb.data(), 300, packets);
    EXPECT_EQ(packets, (std::vector<unsigned char>{255, 3, 2, 1, 45, 3, 2, 1}));
    const unsigned char mixed[] = {1, 1, 1, 1, 1, 1, 2, 2, 2};
    QBAliasPackRow(mixed, 3, packets);
    EXPECT_EQ(packets, (std::vector<unsigned char>{2, 1, 1, 1, 1, 2, 2, 2}));

    // A run past the row's end is cut there; the next row starts with the next packet.
    QB_ImageALIAS alias;
    const auto pixels = Pixels(alias, "cut.als", Cat(AliasHeader(2, 2), {5, 30, 20, 10, 1, 3, 2, 1, 1, 6, 5, 4}));
    EXPECT_EQ(pixels,
              (std::vector<std::vector<int>>{{10, 20, 30, 255}, {10, 20, 30, 255}, {1, 2, 3, 255}, {4, 5, 6, 255}}));
    // A packet of no pixels and a file that ends inside a row fail the read without hanging.
    EXPECT_TRUE(Pixels(alias, "zero.als", Cat(AliasHeader(2, 1), {0, 0, 0, 0, 0, 0, 0, 0})).empty());
    EXPECT_TRUE(Pixels(alias, "short.als", Cat(AliasHeader(600, 1), {255, 1, 1, 1, 255, 1, 1, 1, 2, 1, 1, 1})).empty());
    for (const Bytes& bad :
         {Cat(AliasHeader(2, 1, 8), {2, 1, 1, 1}), AliasHeader(0, 1), AliasHeader(2, 3), Bytes{0, 2, 0}}) {
        WriteAll(Path("bad.als"), bad);
        ASSERT_TRUE(alias.Open(Wide(Path("bad.als")).c_str(), L"rb"));
        EXPECT_FALSE(alias.ReadHeader());
    }
}

TEST_F(PnmAliasFiles, TheParsersWriteAndReadBackAndFfmpegAgrees)
{
    Com<IKQImage> source = NewImage(MFIF_RGBA_RAW_32, 64, 36);
    void* pixels = nullptr;
    source->GetPixels(&pixels);
    auto* p = static_cast<std::uint8_t*>(pixels);
    for (int row = 0; row < 36; ++row)
        for (int x = 0; x < 64; ++x, p += 4) {
            // Runs of equal pixels for the run-length coder, with grey rows for the greymap.
            const auto v = static_cast<std::uint8_t>((x / 5) * 12 + row);
            p[0] = v, p[1] = row % 2 ? v : static_cast<std::uint8_t>(255 - v), p[2] = row % 2 ? v : 40, p[3] = 255;
        }
    const auto* src = static_cast<const std::uint8_t*>(pixels);
    struct Case {
        const GUID* clsid;
        const char* pattern;
        const char* first;
        bool grey;
    } cases[] = {{&kPpmClass, "out_[1..2;1].ppm", "out_1.ppm", false},
                 {&kPgmClass, "out_[1..2;1].pgm", "out_1.pgm", true},
                 {&kAliasClass, "out_[1..2;1].als", "out_1.als", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        Com<IKQMediaFileParser> writer = CreateParser(*c.clsid);
        tagKQImageStreamFormat record{};
        record.size = 56;
        record.width = 64;
        record.height = 36;
        ASSERT_EQ(writer->SetStreamFormat(1, 1, &record), S_OK);
        ASSERT_EQ(writer->OpenFile(Wide(Path(c.pattern)).c_str(), 2), S_OK);
        ASSERT_EQ(Write(writer.get(), source.get(), 0), S_OK);
        ASSERT_EQ(writer->Close(), S_OK);

        Com<IKQMediaFileParser> reader = CreateParser(*c.clsid);
        ASSERT_EQ(reader->OpenFile(Wide(Path(c.pattern)).c_str(), 1), S_OK);
        HRESULT hr = E_FAIL;
        const tagKQImageStreamFormat format = StreamFormat(reader.get(), &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(format.frames, 2);
        EXPECT_EQ(format.components, c.grey ? 1 : 3);
        EXPECT_EQ(format.layout, c.grey ? 2u : 1u);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(reader->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        Com<IKQImage> back = EmptyImage();
        ASSERT_EQ(stream->ReadImage(back.get(), 0), S_OK);
        void* backPixels = nullptr;
        back->GetPixels(&backPixels);
        const auto* b = static_cast<const std::uint8_t*>(backPixels);
        for (std::size_t i = 0; i < 64 * 36; ++i) {
            if (c.grey) {
                // Luminance of the grey rows is the grey value itself.
                const std::size_t row = i / 64;
                if (row % 2) {
                    ASSERT_NEAR(b[4 * i], src[4 * i], 1) << i;
                }
            } else {
                ASSERT_EQ(0, std::memcmp(b + 4 * i, src + 4 * i, 4)) << i;
            }
        }
        if (c.clsid == &kAliasClass || !tovaline_test::media::HaveProgram("ffmpeg"))
            continue;
        const std::string raw = Path(std::string(c.first) + ".raw").string();
        tovaline_test::media::RunProgram(
            "ffmpeg -v error -y -i " + tovaline_test::media::Quoted(Path(c.first).string()) + " -f rawvideo -pix_fmt " +
            (c.grey ? "gray " : "rgb24 ") + tovaline_test::media::Quoted(raw));
        const Bytes decoded = ReadAll(raw);
        const std::size_t channels = c.grey ? 1 : 3;
        ASSERT_EQ(decoded.size(), 64 * 36 * channels);
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x)
                for (std::size_t k = 0; k < channels; ++k)
                    ASSERT_EQ(decoded[(static_cast<std::size_t>(y) * 64 + x) * channels + k],
                              b[(static_cast<std::size_t>(35 - y) * 64 + x) * 4 + k])
                        << x << "," << y;
    }
}

} // namespace
