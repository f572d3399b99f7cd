/*
 * Tests the SGI format from single coded rows up to whole files read through the parser interface.
 * Files written by QB_ImageSGI are read back by a second object and, where ffmpeg is present,
 * compared with its decoding; other files are put together byte by byte from SgiHeader plus tables
 * and samples. Writing goes Open, the setters, WriteHeader, WriteImage, Close, and reading goes
 * Open, ReadHeader, ReadImage. Run-length data is checked as early as ReadHeader, so a damaged
 * file is refused before any pixel is asked for.
 */
#include "still_test_support.h"

#include "imagefile/qb_image_sgi.h"

#include <harlen/parser_classes.h>
#include <tovaline_testing/media_decode.h>

#include <cstring>
#include <string>

using namespace harlen_test;
using namespace harlen::imagefile;

namespace {

const GUID kSgiClass = CLSID_KQSGIFileParser;

// A 512-byte SGI header in big-endian order, or with its fields little-endian.
Bytes SgiHeader(int storage, int bytes, int dimension, int width, int height, int depth, bool little = false)
{
    Bytes h(512, 0);
    // Writes a 16-bit field, swapping the two byte places for little-endian: 474 is 0x01DA, stored
    // as 01 DA or as DA 01.
    auto put = [&](std::size_t at, int v) {
        h[at + (little ? 1 : 0)] = static_cast<std::uint8_t>(v >> 8);
        h[at + (little ? 0 : 1)] = static_cast<std::uint8_t>(v);
    };
    put(0, 474);
    // Storage and bytes per sample are single bytes, so they stay at offsets 2 and 3 in either
    // byte order.
    h[2] = static_cast<std::uint8_t>(storage);
    h[3] = static_cast<std::uint8_t>(bytes);
    put(4, dimension);
    put(6, width);
    put(8, height);
    put(10, depth);
    return h;
}

class SgiFiles : public ScratchTest {};

TEST_F(SgiFiles, RunsAreCodedAsTheFormatCodesThem)
{
    std::vector<std::uint16_t> out;
    const std::vector<std::uint16_t> equal(200, 9);
    QBSgiPackScanline(equal.data(), 200, out);
    // The low seven bits of a record's first value are the count, and 0 ends the row. A run is cut
    // at 126 samples, so 200 equal ones become 126 + 74.
    EXPECT_EQ(out, (std::vector<std::uint16_t>{126, 9, 74, 9, 0}));
    const std::vector<std::uint16_t> mixed = {1, 2, 3, 3, 3, 3, 4, 5};
    QBSgiPackScanline(mixed.data(), 8, out);
    // With bit 0x80 set, the count is of samples that follow as they are: 0x82 brings 1 and 2.
    // Then come four 3s as a run, and the last two samples as runs of one. The second call
    // replaced the first result in the vector.
    EXPECT_EQ(out, (std::vector<std::uint16_t>{0x82, 1, 2, 4, 3, 1, 4, 1, 5, 0}));
}

TEST_F(SgiFiles, WrittenFilesReadBackAndFfmpegAgrees)
{
    struct Case {
        const char* name;
        int model, bits, compression;
    } cases[] = {{"rgba_rle.sgi", kQBRGBA, 8, kQBRunLength},
                 {"rgb_16.sgi", kQBRGB, 16, kQBNoCompression},
                 {"rgb_16_rle.sgi", kQBRGB, 16, kQBRunLength},
                 {"grey.sgi", kQBGrey, 8, kQBRunLength}};
    QB_ImageRGBA16 source(64, 36);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            // Dividing x by 4 makes steps of four equal pixels, which gives the run coder
            // something to join. The largest value is 15 * 4000 + 35 * 7 = 60245, so nothing wraps
            // at 16 bits. Odd rows are grey and even rows coloured.
            const auto v = static_cast<std::uint16_t>((x / 4) * 4000 + y * 7);
            if (y % 2)
                source.SetPixel16(x, y, v, v, v, 65535);
            else
                source.SetPixel16(x, y, v, static_cast<std::uint16_t>(65535 - v), 1234,
                                  static_cast<std::uint16_t>(x * 1000));
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The writer lives in its own scope, so it is closed and gone before the same file is
            // opened for reading.
            QB_ImageSGI sgi;
            ASSERT_TRUE(sgi.Open(Wide(Path(c.name)).c_str(), L"wb"));
            ASSERT_TRUE(sgi.SetWidth(64) && sgi.SetHeight(36) && sgi.SetColourModel(c.model) &&
                        sgi.SetBitsPerChannel(c.bits) && sgi.SetCompression(c.compression));
            ASSERT_TRUE(sgi.WriteHeader());
            ASSERT_TRUE(sgi.WriteImage(source));
            if (c.compression == kQBRunLength) {
                // The table holds one entry per row and channel: 4 * 36 = 144 for RGBA.
                EXPECT_EQ(sgi.TableEntries(), static_cast<std::size_t>(sgi.GetChannels()) * 36);
            }
            ASSERT_TRUE(sgi.Close());
        }
        QB_ImageSGI sgi;
        ASSERT_TRUE(sgi.Open(Wide(Path(c.name)).c_str(), L"rb"));
        ASSERT_TRUE(sgi.ReadHeader());
        // This object was given no settings, so the model, depth and compression can come only
        // from the file's header.
        EXPECT_EQ(sgi.GetColourModel(), c.model);
        EXPECT_EQ(sgi.GetBitsPerChannel(), c.bits);
        EXPECT_EQ(sgi.GetCompression(), c.compression);
        QB_ImageRGBA16 back(64, 36);
        ASSERT_TRUE(sgi.ReadImage(back));
        sgi.Close();
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) {
                std::uint16_t s[4], b[4];
                source.GetPixel16(x, y, &s[0], &s[1], &s[2], &s[3]);
                back.GetPixel16(x, y, &b[0], &b[1], &b[2], &b[3]);
                const int channels = c.model == kQBRGBA ? 4 : 3;
                for (int k = 0; k < channels; ++k) {
                    // An 8-bit file cannot hold the low part of a 16-bit sample, so the expected
                    // value takes the same loss. A 16-bit file must give back the exact sample.
                    const int want = c.bits == 8 ? QBWiden(QBNarrow(s[k])) : s[k];
                    if (c.model == kQBGrey && y % 2 == 0)
                        continue; // colour rows become their luminance
                    // 257 is one 8-bit step in 16-bit terms, 0x01 becoming 0x0101. Grey samples
                    // may be off by that one step because they pass through luminance; colour
                    // samples must match.
                    ASSERT_NEAR(b[k], want, c.model == kQBGrey ? 257 : 0) << x << "," << y << " " << k;
                }
                if (c.model != kQBRGBA) {
                    // Files without an alpha channel read as opaque, although the source's even
                    // rows have an alpha of x * 1000.
                    ASSERT_EQ(b[3], 65535);
                }
            }
        // This has to stay the last part of the loop, since the continue skips all that follows
        // for grey files and on machines without ffmpeg.
        if (!tovaline_test::media::HaveProgram("ffmpeg") || c.model == kQBGrey)
            continue;
        const std::string raw = Path(std::string(c.name) + ".raw").string();
        const bool wide = c.bits == 16;
        tovaline_test::media::RunProgram(
            "ffmpeg -v error -y -i " + tovaline_test::media::Quoted(Path(c.name).string()) + " -f rawvideo -pix_fmt " +
            (wide ? "rgb48be " : "rgb24 ") + tovaline_test::media::Quoted(raw));
        const Bytes decoded = ReadAll(raw);
        const std::size_t pixelBytes = wide ? 6 : 3;
        // The size is checked before the loops index into the data, which also catches a decode
        // that failed or stopped early: 6912 bytes at 8 bits, 13824 at 16.
        ASSERT_EQ(decoded.size(), 64u * 36 * pixelBytes);
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) {
                std::uint16_t b[4];
                // The images count rows from the bottom and ffmpeg writes the top row first, so
                // its row y is row 35 - y here.
                back.GetPixel16(x, 35 - y, &b[0], &b[1], &b[2], &b[3]);
                const std::uint8_t* p = &decoded[(static_cast<std::size_t>(y) * 64 + x) * pixelBytes];
                for (int k = 0; k < 3; ++k) {
                    const int got = wide ? (p[2 * k] << 8) | p[2 * k + 1] : p[k];
                    ASSERT_EQ(got, wide ? b[k] : QBNarrow(b[k])) << x << "," << y << " " << k;
                }
            }
    }
}

TEST_F(SgiFiles, LittleEndianHeadersAndRefusals)
{
    // A run-length grey file of 3 x 1 whose header and tables are little-endian.
    Bytes little = SgiHeader(1, 1, 2, 3, 1, 1, true);
    little.insert(little.end(), {0x08, 0x02, 0, 0, 0x05, 0, 0, 0}); // start 520 (0x208), length 5
    // 0x82 copies 10 and 20, and 0x01 repeats 30 once, which makes the three samples of the row in
    // five bytes.
    little.insert(little.end(), {0x82, 10, 20, 0x01, 30});         // ending with the row, with no 0
    WriteAll(Path("little.sgi"), little);
    QB_ImageSGI sgi;
    ASSERT_TRUE(sgi.Open(Wide(Path("little.sgi")).c_str(), L"rb"));
    ASSERT_TRUE(sgi.ReadHeader());
    EXPECT_TRUE(sgi.IsNoSwap());
    QB_ImageRGBA8 image(3, 1);
    ASSERT_TRUE(sgi.ReadImage(image));
    std::uint8_t r, g, b, a;
    image.GetPixel8(1, 0, &r, &g, &b, &a);
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{20, 20, 20, 255}));
    image.GetPixel8(2, 0, &r, &g, &b, &a);
    EXPECT_EQ(r, 30);

    // Runs that end before the row does, or run past it, and runs read at the
    // wrong depth fail the header in words; a table entry outside the file too.
    const struct {
        const char* name;
        int bytes;
        // 0x81 gives one sample before the 0 ends the row, 0x7F asks for 127 copies, and 0x85
        // announces five samples with two present. At two bytes per sample, 02 05 is the one value
        // 0x0205, whose low seven bits ask for five copies; read as single bytes it would have
        // been a valid run of two.
        Bytes runs;
        const char* why;
    } malformed[] = {
        {"short.sgi", 1, {0x81, 10, 0}, "malformed run-length record in line 0: its channel 0 unpacks to 1 sample, "
                                        "not the 2 of a line"},
        {"over.sgi", 1, {0x7F, 5, 0}, "malformed run-length record in line 0: its channel 0 unpacks to 127 samples, "
                                      "not the 2 of a line"},
        {"cut.sgi", 1, {0x85, 1, 2}, "malformed run-length record in line 0: its channel 0 unpacks to 5 samples, "
                                     "not the 2 of a line"},
        {"deep.sgi", 2, {0x02, 5, 0, 0}, "malformed run-length record in line 0: its channel 0 unpacks to 5 samples, "
                                         "not the 2 of a line"},
    };
    for (const auto& c : malformed) {
        Bytes file = SgiHeader(1, c.bytes, 2, 2, 1, 1);
        // One start and one length, big-endian: the runs begin at 0x208 = 520, just after the
        // 512-byte header and these 8 bytes.
        file.insert(file.end(), {0, 0, 2, 8, 0, 0, 0, static_cast<std::uint8_t>(c.runs.size())});
        file.insert(file.end(), c.runs.begin(), c.runs.end());
        WriteAll(Path(c.name), file);
        ASSERT_TRUE(sgi.Open(Wide(Path(c.name)).c_str(), L"rb")) << c.name;
        EXPECT_FALSE(sgi.ReadHeader()) << c.name;
        EXPECT_EQ(sgi.GetRefusal(), platform::FromUtf8(c.why)) << c.name;
    }
    Bytes outside = SgiHeader(1, 1, 2, 2, 1, 1);
    // The start is 0x7F000000 = 2,130,706,432 and the length 3, which add up to the end named in
    // the message. The file itself stops after the table, at 512 + 8 = 520.
    outside.insert(outside.end(), {0x7F, 0, 0, 0, 0, 0, 0, 3});
    WriteAll(Path("outside.sgi"), outside);
    ASSERT_TRUE(sgi.Open(Wide(Path("outside.sgi")).c_str(), L"rb"));
    EXPECT_FALSE(sgi.ReadHeader());
    EXPECT_EQ(sgi.GetRefusal(), L"its pixel data ends at byte 520 of the 2,130,706,435 its header gives: the rest of "
                                L"it is missing");

    // In order: two channels, dimension 1, five channels, three bytes per sample, width 0, raw
    // storage without pixels, run-length storage without tables, and a file shorter than the
    // header.
    for (const Bytes& bad : {SgiHeader(0, 1, 3, 2, 2, 2), SgiHeader(0, 1, 1, 2, 1, 1), SgiHeader(0, 1, 3, 2, 2, 5),
                             SgiHeader(0, 3, 3, 2, 2, 3), SgiHeader(0, 1, 3, 0, 2, 3), SgiHeader(0, 1, 3, 64, 36, 3),
                             SgiHeader(1, 1, 3, 64, 36, 3), Bytes(100, 0)}) {
        WriteAll(Path("bad.sgi"), bad);
        ASSERT_TRUE(sgi.Open(Wide(Path("bad.sgi")).c_str(), L"rb"));
        EXPECT_FALSE(sgi.ReadHeader());
    }
}

TEST_F(SgiFiles, TheParserReadsAPatternOfSgiFrames)
{
    Bytes file = SgiHeader(0, 1, 3, 2, 1, 3);
    file.insert(file.end(), {10, 11, 20, 21, 30, 31}); // red, green and blue planes
    WriteAll(Path("shot_0002.sgi"), file);
    Com<IKQMediaFileParser> parser = CreateParser(kSgiClass);
    // The pattern stands for frames 1 to 3 with four-digit numbers. Only number 2 exists on disk,
    // yet the stream reports three frames and takes its format from that file.
    ASSERT_EQ(parser->OpenFile(Wide(Path("shot_[1..3;4].sgi")).c_str(), 1), S_OK);
    HRESULT hr = E_FAIL;
    const tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.frames, 3);
    EXPECT_EQ(format.width, 2);
    EXPECT_EQ(format.components, 3);
    EXPECT_EQ(format.bitsPerPixel, 24);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    Com<IKQImage> image = EmptyImage();
    // Frames are counted from 0, so index 1 is shot_0002.
    ASSERT_EQ(stream->ReadImage(image.get(), 1), S_OK);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    const auto* p = static_cast<const std::uint8_t*>(pixels);
    // The three planes come out interleaved, with an opaque alpha added: each pixel takes four
    // bytes here although the stream reports 24 bits.
    EXPECT_EQ(Bytes(p, p + 8), (Bytes{10, 20, 30, 255, 11, 21, 31, 255}));
}

} // namespace
