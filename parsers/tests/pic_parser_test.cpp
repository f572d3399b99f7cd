// The 3-D renderer's picture parser: packets, run-length lines, writing and refusals.
#include "still_test_support.h"

#include "still/pic_parser.h"
#include <harlen/frame_limits.h>
#include <harlen/parser_classes.h>
#include <tovaline_testing/child_peak.h>

using namespace harlen_test;

namespace {

const GUID kPicClass = CLSID_KQGlimmerlyFileParser;

// Builds a whole file in memory. The fixed header takes 104 bytes: two 32-bit words, 80 of
// comment, the tag, the sizes, the ratio and two 16-bit fields. Packets of four bytes follow, then
// the data, which so starts at 112 with two packets. A packet holds 1 if another follows, the bits
// per channel, the coding (0 raw, 1 pure run-length, 2 mixed) and the channel mask, from 0x80 for
// red down to 0x10 for alpha.
Bytes PicFile(int width, int height, const std::vector<Bytes>& packets, const Bytes& data, float ratio = 1.0f,
              std::uint32_t magic = 0x5380F634)
{
    ByteImage h(true);
    std::uint32_t ratioBits = 0;
    // Copying the bits keeps the float's exact pattern, so that odd ratios reach the parser as
    // given.
    std::memcpy(&ratioBits, &ratio, 4);
    h.U32(magic).U32(0x40600000).Raw(Bytes(80, 0)).Text("PICT").U16(width).U16(height).U32(ratioBits).U16(3).U16(0);
    for (const Bytes& p : packets)
        h.Raw(p);
    return h.Raw(data).bytes();
}

// An 8-bit RGBA read: row 0 of the result is the picture's bottom line.
Bytes Read8(IKQMediaFileParser* parser, HRESULT* hr, double* aspectX = nullptr, double* aspectY = nullptr)
{
    return ReadNativeBytes(parser, 0, MFIF_RGBA_RAW_32, hr, nullptr, nullptr, aspectX, aspectY);
}

class PicTest : public ScratchTest {
protected:
    // Mode 1 reads and 2 writes. Opening succeeds even for the damaged files and the missing
    // directory below; the refusal comes with the first read or write.
    Com<IKQMediaFileParser> Open(const std::filesystem::path& path, ULONG mode = 1)
    {
        Com<IKQMediaFileParser> parser = CreateParser(kPicClass);
        EXPECT_EQ(parser->OpenFile(Wide(path).c_str(), mode), S_OK);
        return parser;
    }
};

TEST_F(PicTest, ColourAndAlphaPacketsDecodeTopLineFirst)
{
    // 3 x 2: line 0 (top) colour as a run of 3, alpha as literals; line 1 colour
    // as a long run, alpha as a run.
    const Bytes data = {0x82, 10, 20, 30, 2, 1, 2, 3, 128, 0, 3, 40, 50, 60, 0x82, 9};
    // Each line holds its packets one after another. A count byte below 128 means that many plus
    // one literals, one above 128 a run of the count less 127, and 128 itself a run whose length
    // follows in two bytes, high byte first. So 0x82 is a run of 3, 2 is three literals, and 128,
    // 0, 3 is again a run of 3.
    WriteAll(Path("shot_001.pic"), PicFile(3, 2, {{1, 8, 2, 0xE0}, {0, 8, 2, 0x10}}, data, 2.0f));
    auto parser = Open(Path("shot_[1..1;3].pic"));
    HRESULT hr = E_FAIL;
    tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.frames, 1);
    EXPECT_EQ(format.width, 3);
    EXPECT_EQ(format.height, 2);
    EXPECT_EQ(format.bitsPerPixel, 32);
    EXPECT_EQ(format.hasAlpha, 1);
    EXPECT_EQ(format.pixelAspect, 2.0);

    double ax = 0, ay = 0;
    const Bytes pixels = Read8(parser.get(), &hr, &ax, &ay);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(pixels, (Bytes{40, 50, 60, 9, 40, 50, 60, 9, 40, 50, 60, 9, //
                             10, 20, 30, 1, 10, 20, 30, 2, 10, 20, 30, 3}));
    EXPECT_EQ(ax, 3.0);
    EXPECT_EQ(ay, 1.0); // height over the ratio of 2

    ULONG caps = 0;
    EXPECT_EQ(parser->GetCapabilities(2, 1, &caps), S_OK);
    EXPECT_EQ(caps, 0x82u);
    EXPECT_EQ(parser->GetCapabilities(1, 2, &caps), S_OK);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(parser->GetCapabilities(1, 1, nullptr), E_POINTER);
}

TEST_F(PicTest, PacketKindsFillWhatTheyCarry)
{
    // In the raw case both pixels' colours come first and then both alphas, 70 and 80, although
    // the second packet is marked as mixed. In the last case mask 0xA0 is red and blue, and 0x50
    // green and alpha: the literals (1, 2) and (3, 4) join the run of (5, 6) to give 1, 5, 2, 6
    // and 3, 5, 4, 6.
    const struct {
        const char* what;
        std::vector<Bytes> packets;
        Bytes data;
        Bytes pixels;
    } cases[] = {
        {"colour only reads opaque", {{0, 8, 2, 0xE0}}, {0x81, 7, 8, 9}, {7, 8, 9, 255, 7, 8, 9, 255}},
        {"an uncompressed first packet makes every packet uncompressed",
         {{1, 8, 0, 0xE0}, {0, 8, 2, 0x10}},
         {1, 2, 3, 4, 5, 6, 70, 80},
         {1, 2, 3, 70, 4, 5, 6, 80}},
        {"a mixed first packet with a mask of its own",
         {{1, 8, 2, 0xA0}, {0, 8, 2, 0x50}},
         {1, 1, 2, 3, 4, 0x81, 5, 6},
         {1, 5, 2, 6, 3, 5, 4, 6}},
    };
    for (const auto& c : cases) {
        WriteAll(Path("k.pic"), PicFile(2, 1, c.packets, c.data));
        HRESULT hr = E_FAIL;
        EXPECT_EQ(Read8(Open(Path("k.pic")).get(), &hr), c.pixels) << c.what;
        EXPECT_EQ(hr, S_OK) << c.what;
    }
}

TEST(PicCoding, LinesAreCodedAsTheRendererCodesThem)
{
    // Takes each pixel as 0xRRGGBBAA and returns the bytes of one coded line, colour first and
    // then alpha.
    const auto code = [](const std::vector<std::uint32_t>& rgba) {
        Bytes pixels;
        for (std::uint32_t p : rgba)
            pixels.insert(pixels.end(),
                          {std::uint8_t(p >> 24), std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
        std::vector<std::uint8_t> out;
        harlen::pic::CodeLine(pixels.data(), static_cast<int>(rgba.size()), &out);
        return out;
    };
    // A run byte reaches only 255 - 127 = 128 pixels, so 300 needs the long form, with 0x012C as
    // its length.
    EXPECT_EQ(code(std::vector<std::uint32_t>(300, 0x010203FF)),
              (Bytes{128, 0x01, 0x2C, 1, 2, 3, 128, 0x01, 0x2C, 255}));
    EXPECT_EQ(code({0x010203FF, 0x010203FF}), (Bytes{0x81, 1, 2, 3, 0x81, 255}));
    std::vector<std::uint32_t> distinct(130);
    // Only blue changes, so no two neighbouring colours match while the alpha stays one run of 7.
    for (std::uint32_t i = 0; i < 130; ++i)
        distinct[i] = (i << 8) | 7;
    const Bytes coded = code(distinct);
    // 130 differing colours exceed the 128 literals one count byte can give, so they split into
    // 128 and 2, with count bytes 127 and 1. The alpha run of 130 takes the four bytes of the long
    // form.
    ASSERT_EQ(coded.size(), 1 + 128 * 3 + 1 + 2 * 3 + 4u);
    EXPECT_EQ(coded[0], 127);
    EXPECT_EQ(coded[1 + 128 * 3], 1);
    EXPECT_EQ(Bytes(coded.end() - 4, coded.end()), (Bytes{128, 0, 130, 7}));
    // Literals end where a value repeats: 1 2 3 3 3 -> literal 1 2, run of 3.
    EXPECT_EQ(code({0x01000000, 0x02000000, 0x03000000, 0x03000000, 0x03000000}),
              (Bytes{1, 1, 0, 0, 2, 0, 0, 0x82, 3, 0, 0, 0x84, 0}));
}

TEST_F(PicTest, AWrittenFrameReadsBackUnchanged)
{
    const LONG width = 64, height = 36;
    auto source = NewImage(MFIF_RGBA_RAW_32, width, height);
    void* px = nullptr;
    source->GetPixels(&px);
    auto* s = static_cast<std::uint8_t*>(px);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            std::uint8_t* p = s + (static_cast<std::size_t>(y) * width + x) * 4;
            // The pattern brings out both codings in each line: colour runs of 5 up to x = 19 and
            // then literals as red changes at every pixel, and an alpha run of 40 followed by
            // literals. The products stay below 256, with 245 the largest.
            p[0] = static_cast<std::uint8_t>(x < 20 ? 200 : x * 3);
            p[1] = static_cast<std::uint8_t>(y * 7);
            p[2] = static_cast<std::uint8_t>((x / 5) * 11);
            p[3] = static_cast<std::uint8_t>(x < 40 ? 255 : x);
        }
    ASSERT_EQ(Write(Open(Path("w.pic"), 2).get(), source.get(), 0), S_OK);
    const Bytes file = ReadAll(Path("w.pic"));
    ASSERT_GT(file.size(), 112u);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 27), "Written by Vorn KQ\n");
    // The search stops at 80, the size of the comment field, in case no zero ends the text.
    const std::string comment(reinterpret_cast<const char*>(&file[8]),
                              strnlen(reinterpret_cast<const char*>(&file[8]), 80));
    EXPECT_EQ(comment.back(), '\n'); // the time's line ends the comment: no computer name after it
    // The packets start where the 104-byte header ends: mixed colour, then mixed alpha.
    EXPECT_EQ(Bytes(file.begin() + 104, file.begin() + 112), (Bytes{1, 8, 2, 0xE0, 0, 8, 2, 0x10}));
    HRESULT hr = E_FAIL;
    const Bytes back = Read8(Open(Path("w.pic")).get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_TRUE(back == Bytes(s, s + back.size()) && back.size() == width * height * 4u);
}

TEST_F(PicTest, DamagedFilesAreRefused)
{
    const std::vector<Bytes> two = {{1, 8, 2, 0xE0}, {0, 8, 2, 0x10}};
    // Only the wrong magic gives E_INVALIDARG. The 50 zero bytes lack the magic as well but give
    // E_FAIL, so the length is judged first. The run past the line is 3 pixels in a width of 2,
    // and the cut stream holds one of its two lines.
    const struct {
        const char* what;
        Bytes file;
        HRESULT code;
    } cases[] = {
        {"five packets", PicFile(1, 1, std::vector<Bytes>(5, Bytes{1, 8, 2, 0x80}), Bytes(8, 0)), E_FAIL},
        {"another magic", PicFile(1, 1, two, {0, 1, 2, 3, 0, 4}, 1.0f, 0x5380F635), E_INVALIDARG},
        {"short header", Bytes(50, 0), E_FAIL},
        {"pure run-length after a mixed packet",
         PicFile(2, 1, {{1, 8, 2, 0xE0}, {0, 8, 1, 0x10}}, {0x81, 1, 2, 3, 0x81, 9}), E_FAIL},
        {"run past the line", PicFile(2, 1, two, {0x82, 1, 2, 3, 0x81, 9}), E_FAIL},
        {"zero long run", PicFile(2, 1, two, {128, 0, 0, 1, 2, 3}), E_FAIL},
        {"stream cut", PicFile(2, 2, two, {0x81, 1, 2, 3, 0x81, 9}), E_FAIL},
        {"no width", PicFile(0, 2, two, {}), E_FAIL},
    };
    for (const auto& c : cases) {
        WriteAll(Path("bad.pic"), c.file);
        // Starting from success means that a read which leaves the code untouched fails the check.
        HRESULT hr = S_OK;
        Read8(Open(Path("bad.pic")).get(), &hr);
        EXPECT_EQ(hr, c.code) << c.what;
    }
    auto writer = Open(Path("gone/w.pic"), 2);
    // The missing directory shows up only at the write, which must not create it.
    EXPECT_EQ(Write(writer.get(), NewImage(MFIF_RGBA_RAW_32, 4, 4).get(), 0), E_ACCESSDENIED);
    EXPECT_FALSE(std::filesystem::exists(Path("gone")));
}

// A header's claim is held to what its packets and its file can give before
// anything is allocated (the 108-byte file of a packet naming no channel took
// 3.24 GB to transcode), a damaged line is named, and a pixel ratio no picture
// has is given as none.
TEST_F(PicTest, WhatThePacketsAndTheFileCannotHoldIsRefusedInWordsUnallocated)
{
    const std::vector<Bytes> two = {{1, 8, 2, 0xE0}, {0, 8, 2, 0x10}};
    // The sizes in the words follow from the layout. claim.pic is 112 + 100 = 212 bytes. raw.pic
    // has one packet, so its data starts at 108 and ends at 148, while 4 x 4 pixels of 4 bytes
    // need 64 and would end at 172.
    const struct {
        const char* name;
        Bytes file;
        std::wstring words;
    } cases[] = {
        {"none.pic", PicFile(16384, 16384, {{0, 8, 2, 0x00}}, {}),
         L"its channel packets name no channel: it holds no picture"},
        {"claim.pic", PicFile(16384, 16384, two, Bytes(100, 0x82)),
         L"its header claims a picture of 16,384 x 16,384 pixels in a file of 212 bytes"},
        {"raw.pic", PicFile(4, 4, {{0, 8, 0, 0xF0}}, Bytes(40, 7)),
         L"its pixel data ends at byte 148 of the 172 its header gives: the rest of it is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Path(c.name), c.file);
        // Drops any words left by an earlier refusal, so that the check below sees only those of
        // this read.
        harlen::TakeWhyRefused();
        HRESULT hr = S_OK;
        // Asking for the format is enough to be refused; no pixels have to be read.
        StreamFormat(Open(Path(c.name)).get(), &hr);
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(harlen::TakeWhyRefused(), c.words);
        // In a child process the peak growth measured belongs to this read alone, and a crash is
        // reported as a signal instead of ending the test program.
        const tovaline_test::ChildRun run = tovaline_test::RunInChild([&] {
            HRESULT read = S_OK;
            Read8(Open(Path(c.name)).get(), &read);
            return static_cast<long>(read);
        });
        ASSERT_TRUE(run.exited) << "signal " << run.signal;
        EXPECT_EQ(static_cast<HRESULT>(run.result), E_FAIL);
        // The limit is 1 GB, exactly what one 16,384 x 16,384 picture takes at 4 bytes a pixel, so
        // allocating the claimed picture would fail here.
        EXPECT_LT(run.growthKB, 1024 * 1024) << "peak growth in KB";
    }
    const struct {
        Bytes file;
        std::wstring words;
    } lines[] = {
        {PicFile(2, 2, two, {0x81, 1, 2, 3, 0x81, 9}), L"its pixel data ends at byte 118, the end of the file, before "
                                                       L"its picture is whole"},
        {PicFile(2, 1, two, {0x82, 1, 2, 3, 0x81, 9}), L"its line 0 runs past the picture's width of 2 pixels"},
    };
    for (const auto& line : lines) {
        WriteAll(Path("line.pic"), line.file);
        harlen::TakeWhyRefused();
        HRESULT hr = S_OK;
        Read8(Open(Path("line.pic")).get(), &hr);
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(harlen::TakeWhyRefused(), line.words);
    }
    // An unusable ratio does not refuse the file. The format reports -1.0 and the picture reads
    // with square pixels, so 3 x 1 gives an aspect of 3.
    for (const float ratio : {6.9e19f, 0.0f, -2.0f}) {
        WriteAll(Path("ratio.pic"), PicFile(3, 1, two, {0x82, 10, 20, 30, 0x82, 9}, ratio));
        auto parser = Open(Path("ratio.pic"));
        HRESULT hr = E_FAIL;
        EXPECT_EQ(StreamFormat(parser.get(), &hr).pixelAspect, -1.0) << ratio;
        EXPECT_EQ(hr, S_OK);
        double ax = 0, ay = 0;
        Read8(parser.get(), &hr, &ax, &ay);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(ax / ay, 3.0) << ratio;
    }
}

} // namespace
