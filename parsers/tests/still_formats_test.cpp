// The still-image parser base and the PNG, Targa and TIFF parsers, and every
// still reader given a header that claims a huge picture.
#include "still_test_support.h"

#include "still/still_image_parser.h"
#include "still/targa_format.h"

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <harlen/frame_limits.h>
#include <harlen/parser_classes.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tovaline_testing/child_peak.h>
#include <tovaline_testing/small_dpx.h>

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdlib>

using namespace harlen_test;

namespace {

const GUID kTargaClass = CLSID_KQTargaFileParser;
const GUID kTiffClass = CLSID_KQTIFFFileParser;
const GUID kPngClass = CLSID_KQPNGFileParser;
const GUID kPhotoshopClass = CLSID_KQPhotoshopFileParser;
const GUID kCineonClass = CLSID_KQCineonFileParser;

// An 8-bit RGBA picture as the parsers hold it: the bottom line first.
struct Rgba8 {
    LONG width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* At(LONG x, LONG row) const { return &bytes[(static_cast<std::size_t>(row) * width + x) * 4]; }
};

HRESULT Read8(IKQMediaFileParser* parser, LONG frame, Rgba8* out)
{
    Com<IKQImageStreamParser> stream;
    HRESULT hr = parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void());
    if (FAILED(hr))
        return hr;
    Com<IKQImage> image;
    qbILCreateImage(IID_IKQImage, image.put_void());
    image->SetFormat(MFIF_RGBA_RAW_32);
    hr = stream->ReadImage(image.get(), frame);
    if (FAILED(hr))
        return hr;
    image->GetSize(&out->width, &out->height);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    const auto* b = static_cast<const std::uint8_t*>(pixels);
    out->bytes.assign(b, b + static_cast<std::size_t>(out->width) * out->height * 4);
    return S_OK;
}

class StillTest : public ScratchTest {
protected:
    Com<IKQMediaFileParser> Open(const GUID& clsid, const std::filesystem::path& path, ULONG mode = 1)
    {
        Com<IKQMediaFileParser> parser = CreateParser(clsid);
        EXPECT_EQ(parser->OpenFile(Wide(path).c_str(), mode), S_OK);
        return parser;
    }
};

// A Targa header of 18 bytes.
Bytes TargaHeader(int type, int depth, int width, int height, int descriptor = 0, int mapLength = 0, int mapEntry = 0)
{
    ByteImage h(false);
    h.U8(0)
        .U8(mapLength ? 1 : 0)
        .U8(type)
        .U16(0)
        .U16(mapLength)
        .U8(mapEntry)
        .U16(0)
        .U16(0)
        .U16(width)
        .U16(height)
        .U8(depth)
        .U8(descriptor);
    return h.bytes();
}

TEST_F(StillTest, PatternNamesListTheFramesAndSingleFileModeHoldsNone)
{
    auto parser = Open(kTargaClass, Path("clip_[10..12;3].tga"));
    auto* still = dynamic_cast<CKQStillImageParser*>(static_cast<IKQMediaFileParser*>(parser.get()));
    ASSERT_NE(still, nullptr);
    ASSERT_EQ(still->SelectFile(0), S_OK);
    EXPECT_EQ(std::filesystem::path(platform::ToUtf8(still->CurrentPath())).filename(), "clip_010.tga");
    ASSERT_EQ(still->SelectFile(2), S_OK);
    EXPECT_EQ(std::filesystem::path(platform::ToUtf8(still->CurrentPath())).filename(), "clip_012.tga");

    Bytes tga = TargaHeader(2, 24, 1, 1);
    tga.insert(tga.end(), {1, 2, 3});
    WriteAll(Path("clip_011.tga"), tga);
    HRESULT hr = E_FAIL;
    tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
    EXPECT_EQ(hr, E_FAIL); // the Targa format query looks at frame 0, which is missing
    Rgba8 picture;
    EXPECT_EQ(Read8(parser.get(), 1, &picture), S_OK);
    EXPECT_EQ(Read8(parser.get(), 0, &picture), E_FAIL);

    auto single = Open(kTargaClass, Path("clip_011.tga"), 0x10000001);
    format = StreamFormat(single.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.frames, 1);
    EXPECT_EQ(Read8(single.get(), 1, &picture), E_INVALIDARG);
    Com<IKQImageStreamParser> stream;
    EXPECT_EQ(single->GetStreamParser(2, 0, IID_IKQImageStreamParser, stream.put_void()), E_INVALIDARG);
    EXPECT_EQ(single->Close(), S_OK);
    BOOL present = FALSE;
    EXPECT_EQ(single->HasStream(1, &present), S_OK);
    EXPECT_TRUE(present);
}

TEST_F(StillTest, TargaKindsDecode)
{
    // Run-length, 24-bit, rows from the bottom: a run of two, then two literal pixels.
    Bytes rle = TargaHeader(10, 24, 2, 2);
    rle.insert(rle.end(), {0x81, 10, 20, 30, 0x01, 1, 2, 3, 4, 5, 6});
    WriteAll(Path("rle.tga"), rle);
    Rgba8 p;
    ASSERT_EQ(Read8(Open(kTargaClass, Path("rle.tga")).get(), 0, &p), S_OK);
    EXPECT_EQ(std::vector<int>(p.At(1, 0), p.At(1, 0) + 4), (std::vector<int>{30, 20, 10, 255}));
    EXPECT_EQ(std::vector<int>(p.At(1, 1), p.At(1, 1) + 4), (std::vector<int>{6, 5, 4, 255}));

    Bytes sixteen = TargaHeader(2, 16, 1, 1);
    sixteen.insert(sixteen.end(), {0xFF, 0x7F});
    WriteAll(Path("16.tga"), sixteen);
    ASSERT_EQ(Read8(Open(kTargaClass, Path("16.tga")).get(), 0, &p), S_OK);
    EXPECT_EQ(std::vector<int>(p.At(0, 0), p.At(0, 0) + 4), (std::vector<int>{248, 248, 248, 255}));

    Bytes top = TargaHeader(2, 32, 1, 2, 0x20);
    top.insert(top.end(), {1, 1, 1, 1, 2, 2, 2, 2});
    WriteAll(Path("top.tga"), top);
    ASSERT_EQ(Read8(Open(kTargaClass, Path("top.tga")).get(), 0, &p), S_OK);
    EXPECT_EQ(p.At(0, 1)[0], 1); // the first file row is the picture's top line, the last image row

    Bytes mapped = TargaHeader(2, 8, 1, 1, 0, 2, 24);
    mapped.insert(mapped.end(), {0, 0, 0, 7, 8, 9, 1});
    WriteAll(Path("map.tga"), mapped);
    ASSERT_EQ(Read8(Open(kTargaClass, Path("map.tga")).get(), 0, &p), S_OK);
    EXPECT_EQ(std::vector<int>(p.At(0, 0), p.At(0, 0) + 3), (std::vector<int>{9, 8, 7}));

    for (const Bytes& bad : {TargaHeader(3, 8, 1, 1), TargaHeader(2, 12, 1, 1), Bytes(10, 0)}) {
        WriteAll(Path("bad.tga"), bad);
        EXPECT_EQ(Read8(Open(kTargaClass, Path("bad.tga")).get(), 0, &p), E_FAIL);
    }
}

TEST(TargaCoding, RunsOfThreeHundredPixels)
{
    std::vector<std::uint8_t> row(300 * 4, 9);
    std::vector<std::uint8_t> out;
    harlen::targa::CodeRow(row.data(), 300, false, true, &out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 9, 9, 9, 0xFF, 9, 9, 9, 0xAB, 9, 9, 9}));
}

TEST_F(StillTest, TargaWritesAndReadsBack)
{
    for (bool alpha : {false, true}) {
        auto writer = Open(kTargaClass, Path("w.tga"), 0x30000002);
        ULONG caps = 0;
        EXPECT_EQ(writer->GetCapabilities(2, 1, &caps), S_OK);
        EXPECT_EQ(caps, 0x22u);
        const Bytes none = {4, 0, 1, 0, 0, 0, 1, 0, 0, 0, 80}; // 8-bit, uncompressed
        ASSERT_EQ(writer->SetSettings(none.data(), 11), S_OK);
        tagKQImageStreamFormat format{};
        format.size = 56;
        format.hasAlpha = alpha;
        writer->SetStreamFormat(1, 1, &format);
        auto image = NewImage(MFIF_RGBA_RAW_32, 3, 2);
        void* px = nullptr;
        image->GetPixels(&px);
        for (int i = 0; i < 24; ++i)
            static_cast<std::uint8_t*>(px)[i] = static_cast<std::uint8_t>(i * 10);
        ASSERT_EQ(Write(writer.get(), image.get(), 0), S_OK);
        const Bytes file = ReadAll(Path("w.tga"));
        EXPECT_EQ(file[2], 2);
        EXPECT_EQ(file[16], alpha ? 32 : 24);
        EXPECT_EQ(std::string(file.end() - 18, file.end() - 1), "TRUEVISION-XFILE.");
        Rgba8 p;
        ASSERT_EQ(Read8(Open(kTargaClass, Path("w.tga")).get(), 0, &p), S_OK);
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(p.bytes[i], (i % 4 == 3 && !alpha) ? 255 : i * 10) << i;
    }
}

TEST_F(StillTest, PngSixteenBitRoundTripAndEightBitDelivery)
{
    auto writer = Open(kPngClass, Path("a.png"), 0x30000002);
    tagKQImageStreamFormat format{};
    format.size = 56;
    format.hasAlpha = TRUE;
    writer->SetStreamFormat(1, 1, &format);
    const Bytes sixteen = {4, 0, 2, 0, 0, 0, 32, 0, 0, 0, 80};
    ASSERT_EQ(writer->SetSettings(sixteen.data(), 11), S_OK);
    auto image =
        FloatImage(4, 3, [](LONG x, LONG y, float* p) { p[0] = x / 3.0f, p[1] = y / 2.0f, p[2] = 0.25f, p[3] = 0.5f; });
    ASSERT_EQ(Write(writer.get(), image.get(), 0), S_OK);
    auto reader = Open(kPngClass, Path("a.png"));
    HRESULT hr = E_FAIL;
    const auto fmt = StreamFormat(reader.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(fmt.components, 4);
    EXPECT_EQ(fmt.bitsPerPixel, 64);
    Picture picture;
    ASSERT_EQ(ReadFloat(reader.get(), 0, &picture), S_OK);
    EXPECT_NEAR(picture.At(3, 2)[0], 1.0f, 1e-4);
    EXPECT_NEAR(picture.At(3, 2)[1], 1.0f, 1e-4);
    EXPECT_NEAR(picture.At(0, 0)[3], 0.5f, 1e-4);
    Rgba8 eight;
    ASSERT_EQ(Read8(reader.get(), 0, &eight), S_OK);
    EXPECT_EQ(eight.At(3, 0)[1], 255); // bottom line first: picture row 2
    EXPECT_EQ(eight.At(0, 0)[3], 128);
    ULONG caps = 0;
    reader->GetCapabilities(1, 2, &caps);
    EXPECT_EQ(caps, 0u);

    WriteAll(Path("bad.png"), Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    EXPECT_EQ(ReadFloat(Open(kPngClass, Path("bad.png")).get(), 0, &picture), E_FAIL);
}

TEST_F(StillTest, PngGreyFourBitReadsOpaque)
{
    // A 2 x 1 grey PNG of 4-bit samples, written with libpng.
    FILE* file = std::fopen(Path("g.png").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 2, 1, 4, PNG_COLOR_TYPE_GRAY, 0, 0, 0);
    png_write_info(png, info);
    png_byte row[1] = {0xF0};
    png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    Rgba8 p;
    ASSERT_EQ(Read8(Open(kPngClass, Path("g.png")).get(), 0, &p), S_OK);
    EXPECT_EQ(std::vector<int>(p.At(0, 0), p.At(0, 0) + 4), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(std::vector<int>(p.At(1, 0), p.At(1, 0) + 4), (std::vector<int>{0, 0, 0, 255}));
}

TEST_F(StillTest, TiffLzwEightBitAndSixteenBitFloatRoundTrips)
{
    struct Case {
        Bytes settings;
        int bits;
        int compression;
    };
    for (const Case& c : {Case{{4, 0, 1, 0, 0, 0, 4, 0, 0, 0, 80}, 8, COMPRESSION_LZW},
                          Case{{4, 0, 2, 0, 0, 0, 1, 0, 0, 0, 80}, 16, COMPRESSION_NONE},
                          Case{{4, 0, 4, 0, 0, 0, 4, 0, 0, 0, 80}, 32, COMPRESSION_LZW}}) {
        auto writer = Open(kTiffClass, Path("t.tif"), 0x30000002);
        ASSERT_EQ(writer->SetSettings(c.settings.data(), 11), S_OK);
        auto image = FloatImage(
            3, 2, [](LONG x, LONG y, float* p) { p[0] = x / 2.0f, p[1] = y * 1.0f, p[2] = 0.5f, p[3] = 1.0f; });
        ASSERT_EQ(Write(writer.get(), image.get(), 0), S_OK);
        TIFF* tiff = TIFFOpen(Path("t.tif").c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        uint16_t compression = 0, samples = 0, bits = 0;
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFClose(tiff);
        EXPECT_EQ(compression, c.compression);
        EXPECT_EQ(samples, 3);
        EXPECT_EQ(bits, c.bits);
        Picture picture;
        ASSERT_EQ(ReadFloat(Open(kTiffClass, Path("t.tif")).get(), 0, &picture), S_OK) << c.bits;
        const float step = c.bits == 8 ? 1 / 255.0f : 1e-4f;
        EXPECT_NEAR(picture.At(2, 1)[0], 1.0f, step) << c.bits; // top line first, not turned over
        EXPECT_NEAR(picture.At(2, 1)[1], 1.0f, step) << c.bits;
        EXPECT_NEAR(picture.At(0, 0)[1], 0.0f, step) << c.bits;
        EXPECT_NEAR(picture.At(1, 0)[2], 0.5f, step * 2) << c.bits;
    }
    WriteAll(Path("bad.tif"), Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0});
    Picture picture;
    EXPECT_EQ(ReadFloat(Open(kTiffClass, Path("bad.tif")).get(), 0, &picture), E_FAIL);
}

// A transcode to a 10-bit preset asks the parser for RGBA 2.14 pictures: each
// still kind converts from its own depth into that format through the image
// library, into the client's own image.
TEST_F(StillTest, EachKindDeliversTheTenBitPresetsFormat)
{
    auto ramp = [](LONG x, LONG y, float* p) { p[0] = x / 3.0f, p[1] = y / 2.0f, p[2] = 0.25f, p[3] = 1.0f; };
    const Bytes pngSixteen = {4, 0, 2, 0, 0, 0, 32, 0, 0, 0, 80};
    const Bytes tiffSixteen = {4, 0, 2, 0, 0, 0, 1, 0, 0, 0, 80};
    const Bytes targaEight = {4, 0, 1, 0, 0, 0, 1, 0, 0, 0, 80};
    const struct {
        const GUID* parser;
        const char* name;
        const Bytes* settings;
        float step; // the file's own quantisation
    } kinds[] = {{&kPngClass, "deep.png", &pngSixteen, 1e-3f},
                 {&kTiffClass, "deep.tif", &tiffSixteen, 1e-3f},
                 {&kTargaClass, "eight.tga", &targaEight, 1 / 255.0f}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto writer = Open(*kind.parser, Path(kind.name), 0x30000002);
        ASSERT_EQ(writer->SetSettings(kind.settings->data(), 11), S_OK);
        auto source = FloatImage(4, 3, ramp);
        IKQImage* written = source.get();
        Com<IKQImage> eight;
        if (kind.parser == &kTargaClass) {
            ASSERT_EQ(qbILConvertImage(source.get(), IID_IKQImage, eight.put_void(), MFIF_RGBA_RAW_32,
                                       qbILGetAllFlags(), QBIL_CHANNELS_ALL),
                      S_OK);
            written = eight.get();
        }
        ASSERT_EQ(Write(writer.get(), written, 0), S_OK);

        auto reader = Open(*kind.parser, Path(kind.name));
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(reader->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        Com<IKQImage> image = EmptyImage();
        ASSERT_EQ(image->SetFormat(VEMTUID_RGBA_S2_14), S_OK);
        ASSERT_EQ(stream->ReadImage(image.get(), 0), S_OK);
        GUID format{};
        image->GetFormat(&format);
        EXPECT_EQ(format, VEMTUID_RGBA_S2_14);
        const Picture read = PictureOf(image.get());
        ASSERT_EQ(read.width, 4);
        ASSERT_EQ(read.height, 3);
        const Picture expected = PictureOf(written);
        for (std::size_t i = 0; i < read.rgba.size(); ++i)
            ASSERT_NEAR(read.rgba[i], expected.rgba[i], kind.step + 1e-3f) << "sample " << i;
    }
}

// Parsers made by class identifier through the registry, opened on a pattern name.
class RegisteredStillParsers : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        m_db = Path("registry.db");
        platform::SetRegistryPath(Wide(m_db));
        ASSERT_TRUE(CopyParserModuleRegistry(m_db));
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        ScratchTest::TearDown();
    }
    std::filesystem::path m_db;
};

TEST_F(RegisteredStillParsers, APatternOpensByClassAndCountsMissingFrames)
{
    // Frames 1 and 3 exist of shot_[0..3;4]: the format and time code come from frame 1.
    Bytes dpx = tovaline_test::SmallDpxFrame(1, 0x01000000);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dpx[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
    };
    put32(1940, 0x41C00000); // 24.0
    std::memcpy(dpx.data() + 1556, "TAPE7", 5);
    put32(2048, 0x80200800);
    WriteAll(Path("shot_0001.dpx"), dpx);
    put32(1920, 0x01000002);
    WriteAll(Path("shot_0003.dpx"), dpx);

    GUID clsid{};
    ASSERT_EQ(KQFindFileParser(Wide(Path("shot_[0..3;4].dpx")).c_str(), &clsid), S_OK);
    EXPECT_EQ(clsid, kDpxClass);
    Com<IKQMediaFileParser> parser;
    ASSERT_EQ(KQCoCreateInstance(clsid, IID_IKQMediaFileParser, parser.put_void()), S_OK);
    ASSERT_EQ(parser->OpenFile(Wide(Path("shot_[0..3;4].dpx")).c_str(), 1), S_OK);
    HRESULT hr = E_FAIL;
    const auto format = StreamFormat(parser.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.frames, 4);
    EXPECT_EQ(format.width, 1);
    EXPECT_DOUBLE_EQ(format.frameRate, 24.0);
    Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
    LONG h = 0, m = 0, s = 0, f = 0;
    double rate = 0;
    BYTE drop = 0;
    ASSERT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), S_OK);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(f, 0);
    wchar_t name[16] = {};
    ASSERT_EQ(info->GetSourceName(16, name), S_OK);
    EXPECT_STREQ(name, L"TAPE7");
    Picture picture;
    EXPECT_EQ(ReadFloat(parser.get(), 0, &picture), E_FAIL); // a missing frame fails when read
    ASSERT_EQ(ReadFloat(parser.get(), 3, &picture), S_OK);
    EXPECT_NEAR(picture.rgba[0], 512 / 1023.0f, 1e-6);

    for (const auto& [extension, expected] : {std::pair{L"tga", kTargaClass}, std::pair{L"tif", kTiffClass},
                                              std::pair{L"png", kPngClass}, std::pair{L"psd", kPhotoshopClass}}) {
        const std::wstring pattern = Wide(Path("x_[1..2]")) + L"." + extension;
        ASSERT_EQ(KQFindFileParser(pattern.c_str(), &clsid), S_OK);
        EXPECT_EQ(clsid, expected);
        Com<IKQMediaFileParser> other;
        EXPECT_EQ(KQCoCreateInstance(clsid, IID_IKQMediaFileParser, other.put_void()), S_OK);
    }
}

// ---- headers that claim huge pictures: refused before the frame is allocated

constexpr std::uint32_t kClaimed = 16000;

void PutBig32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A real one-line DPX frame whose header then claims 16000 x 16000.
Bytes HugeDpx()
{
    Bytes dpx = tovaline_test::SmallDpxFrame(64);
    PutBig32(dpx, 772, kClaimed);
    PutBig32(dpx, 776, kClaimed);
    return dpx;
}

// A Cineon frame of one 2-pixel line whose channel header then claims 16000 x 16000.
Bytes HugeCineon()
{
    Bytes cin(2048 + 64, 0);
    PutBig32(cin, 0, 0x802A5FD7);
    PutBig32(cin, 4, 2048);
    PutBig32(cin, 8, 1024);
    PutBig32(cin, 12, 1024);
    cin[192] = 0;
    cin[193] = 3;
    for (int c = 0; c < 3; ++c) {
        cin[196 + 28 * c + 2] = 10;
        PutBig32(cin, 200 + 28 * c, kClaimed);
        PutBig32(cin, 204 + 28 * c, kClaimed);
    }
    return cin;
}

// A small Cineon file whose generic header claims 1.6 GB of its own.
Bytes CineonClaimingItsHeader()
{
    Bytes cin = HugeCineon();
    PutBig32(cin, 8, 0x62820400);
    return cin;
}

// A 1 x 1 PNG written by libpng whose header then claims 16000 x 16000, its
// checksum made again so that only the size is wrong.
Bytes HugePng(const std::filesystem::path& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_RGB, 0, 0, 0);
    png_write_info(png, info);
    png_byte row[3] = {1, 2, 3};
    png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    Bytes bytes = ReadAll(path);
    // Signature 8, chunk length 4, "IHDR" 4: width at 16, height at 20, CRC at 29.
    PutBig32(bytes, 16, kClaimed);
    PutBig32(bytes, 20, kClaimed);
    PutBig32(bytes, 29, static_cast<std::uint32_t>(crc32(0, bytes.data() + 12, 17)));
    return bytes;
}

// A true-colour Targa header claiming 16000 x 16000, raw or run-length, with
// one pixel's data.
Bytes HugeTarga(bool runLength)
{
    Bytes tga(18, 0);
    tga[2] = runLength ? 10 : 2;
    tga[12] = tga[14] = kClaimed & 0xFF;
    tga[13] = tga[15] = kClaimed >> 8;
    tga[16] = 32;
    if (runLength)
        tga.insert(tga.end(), {0xFF, 1, 2, 3, 4});
    else
        tga.insert(tga.end(), {1, 2, 3, 4});
    return tga;
}

// A 1 x 1 TIFF written by libtiff whose directory then claims 16000 x 16000.
Bytes HugeTiff(const std::filesystem::path& path, int compression)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    std::uint8_t row[3] = {1, 2, 3};
    TIFFWriteScanline(tiff, row, 0, 0);
    TIFFClose(tiff);
    Bytes bytes = ReadAll(path);
    EXPECT_EQ(bytes[0], 'I');
    const std::uint32_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24;
    const unsigned count = bytes[ifd] | bytes[ifd + 1] << 8;
    for (unsigned i = 0; i < count; ++i) {
        std::uint8_t* entry = bytes.data() + ifd + 2 + 12 * i;
        const unsigned tag = entry[0] | entry[1] << 8;
        const unsigned type = entry[2] | entry[3] << 8;
        if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH)
            continue;
        entry[8] = kClaimed & 0xFF;
        entry[9] = kClaimed >> 8;
        if (type == TIFF_LONG)
            entry[10] = entry[11] = 0;
    }
    return bytes;
}

class ClaimedSize : public ScratchTest {};

TEST_F(ClaimedSize, HugeFramesAreRefusedBeforeTheyAreAllocated)
{
    struct Case {
        const char* name;
        GUID clsid;
        Bytes bytes;
    };
    const Case cases[] = {
        {"huge.dpx", kDpxClass, HugeDpx()},
        {"huge.cin", kCineonClass, HugeCineon()},
        {"huge_header.cin", kCineonClass, CineonClaimingItsHeader()},
        {"huge.png", kPngClass, HugePng(Path("made.png"))},
        {"huge.tga", kTargaClass, HugeTarga(false)},
        {"huge_rle.tga", kTargaClass, HugeTarga(true)},
        {"huge.tif", kTiffClass, HugeTiff(Path("made.tif"), COMPRESSION_NONE)},
        {"huge_lzw.tif", kTiffClass, HugeTiff(Path("made_lzw.tif"), COMPRESSION_LZW)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.bytes.size(), 4096u);
        WriteAll(Path(c.name), c.bytes);
        const tovaline_test::ChildRun run = tovaline_test::RunInChild([&] {
            Com<IKQMediaFileParser> parser = CreateParser(c.clsid);
            if (FAILED(parser->OpenFile(Wide(Path(c.name)).c_str(), 1)))
                return 1L;
            Picture picture;
            return static_cast<long>(ReadFloat(parser.get(), 0, &picture));
        });
        ASSERT_TRUE(run.exited) << "signal " << run.signal;
        EXPECT_TRUE(run.result == 1 || FAILED(static_cast<HRESULT>(run.result))) << std::hex << run.result;
        // Well under the 4 GB a float frame of 16000 x 16000 takes; the child's
        // resident size at its start (the sanitizer's shadow included) is not counted.
        EXPECT_LT(run.growthKB, 100 * 1024) << "peak growth in KB";
    }
}

// The findings kept as seeds of the image-file fuzz target, whose first byte
// chooses the format: the file is the rest.
Bytes ImageFileSeed(const char* name)
{
    Bytes bytes = ReadAll(std::filesystem::path(TOVALINE_TEST_DATA) / "../../fuzz/corpus/image_files" / name);
    EXPECT_FALSE(bytes.empty()) << name;
    if (!bytes.empty())
        bytes.erase(bytes.begin());
    return bytes;
}

// An SGI header claiming 16000 x 16000 RGB of verbatim bytes, and one line.
Bytes HugeSgi()
{
    ByteImage b(true);
    b.U16(474).U8(0).U8(1).U16(3).U16(kClaimed).U16(kClaimed).U16(3);
    while (b.size() < 512)
        b.U8(0);
    for (std::uint32_t i = 0; i < kClaimed; ++i)
        b.U8(i);
    return b.bytes();
}

// A run-length PCX header claiming 16000 x 16000 RGB, and a few runs.
Bytes HugePcx()
{
    ByteImage b(false);
    b.U8(10).U8(5).U8(1).U8(8).U16(0).U16(0).U16(kClaimed - 1).U16(kClaimed - 1);
    while (b.size() < 65)
        b.U8(0);
    b.U8(3).U16(kClaimed);
    while (b.size() < 128)
        b.U8(0);
    for (int i = 0; i < 64; ++i)
        b.U8(0xFF).U8(i);
    return b.bytes();
}

// An RLA header claiming 16000 x 16000 RGB of bytes, its scanline table cut short.
Bytes HugeRla()
{
    ByteImage b(true);
    b.U16(0).U16(kClaimed - 1).U16(0).U16(kClaimed - 1).U16(0).U16(kClaimed - 1).U16(0).U16(kClaimed - 1);
    b.U16(1).U16(0).U16(3).U16(0).U16(0).U16(0xFFFE);
    while (b.size() < 658)
        b.U8(0);
    b.U16(8);
    while (b.size() < 740 + 64)
        b.U8(0);
    return b.bytes();
}

// A blank CCITT Group 4 page of 16384 x 16384 written by libtiff: honest, a
// few kilobytes for the largest frame the readers take.
Bytes BlankG4Page(const std::filesystem::path& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 16384);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 16384);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16384);
    std::vector<std::uint8_t> row(16384 / 8, 0);
    for (std::uint32_t y = 0; y < 16384; ++y)
        TIFFWriteScanline(tiff, row.data(), y, 0);
    TIFFClose(tiff);
    return ReadAll(path);
}

// A TIFF of `bits`-bit samples (1-bit ones white at 0), written by libtiff,
// claiming `width` x `height` over one strip of `strip` raw bytes.
Bytes OneStripClaim(const std::filesystem::path& path, int compression, std::uint16_t bits, std::uint16_t samples,
                    std::uint32_t width, std::uint32_t height, std::size_t strip)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 samples == 3 ? PHOTOMETRIC_RGB
                 : bits == 1  ? PHOTOMETRIC_MINISWHITE
                              : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<std::uint8_t> bytes(strip, 0);
    EXPECT_EQ(TIFFWriteRawStrip(tiff, 0, bytes.data(), tmsize_t(strip)), tmsize_t(strip));
    TIFFClose(tiff);
    return ReadAll(path);
}

TEST_F(ClaimedSize, EveryReaderHoldsAFrameToWhatItsFileCanHoldAtItsCoding)
{
    // Frames far larger than their files can hold at their coding, left out
    // when the header is read with words that say so: a GIF screen around a
    // 1 x 1 image, a run-length BMP of nothing but its end, a JPEG cut after
    // its start of scan, and headers of the other formats of the image-file
    // library. None is allocated (the transcode of each took 3.2 GB).
    struct Case {
        const char* name;
        GUID clsid;
        Bytes bytes;
        std::uint32_t width, height;
    };
    // A TIFF's claim is held to its strips' bytes, whatever else the file holds:
    // an LZW strip of 16 bytes in a file grown by 1 MB past it, which at LZW's
    // ratio would hold the claim.
    Bytes grown = OneStripClaim(Path("made_lzw.tif"), COMPRESSION_LZW, 8, 3, kClaimed, kClaimed, 16);
    grown.resize(grown.size() + 1024 * 1024, 0x5A);
    const Case cases[] = {
        {"screen.gif", CLSID_KQGIFFileParser, ImageFileSeed("screen-16384.gif"), 16384, 16384},
        {"rle8.bmp", CLSID_KQBMPFileParser, ImageFileSeed("rle8-16384.bmp"), 16384, 16384},
        {"sof.jpg", CLSID_KQJPEGFileParser, ImageFileSeed("sof-16384.jpg"), 16384, 16384},
        {"huge.sgi", CLSID_KQSGIFileParser, HugeSgi(), kClaimed, kClaimed},
        {"huge.pcx", CLSID_KQPCXFileParser, HugePcx(), kClaimed, kClaimed},
        {"huge.rla", CLSID_KQWavefrontFileParser, HugeRla(), kClaimed, kClaimed},
        {"grown_lzw.tif", kTiffClass, grown, kClaimed, kClaimed},
        // A fax code row takes at least a bit: 24,704 rows are no 8-byte strip,
        // in each fax coding, of one sample or of three.
        {"rle.tif", kTiffClass, OneStripClaim(Path("made_rle.tif"), COMPRESSION_CCITTRLE, 1, 1, 10368, 24704, 8), 10368,
         24704},
        {"rlew.tif", kTiffClass, OneStripClaim(Path("made_rlew.tif"), COMPRESSION_CCITTRLEW, 1, 1, 10368, 24704, 8),
         10368, 24704},
        {"g3.tif", kTiffClass, OneStripClaim(Path("made_g3.tif"), COMPRESSION_CCITTFAX3, 1, 1, 10368, 24704, 8), 10368,
         24704},
        {"g4.tif", kTiffClass, OneStripClaim(Path("made_g4.tif"), COMPRESSION_CCITTFAX4, 1, 1, 10368, 24704, 8), 10368,
         24704},
        {"g4_rgb.tif", kTiffClass, OneStripClaim(Path("made_g4_rgb.tif"), COMPRESSION_CCITTFAX4, 1, 3, 10368, 24704, 8),
         10368, 24704},
        // 16,384 rows take 2,048 bytes at the least: one byte fewer is refused.
        {"g4_short.tif", kTiffClass,
         OneStripClaim(Path("made_g4_short.tif"), COMPRESSION_CCITTFAX4, 1, 1, 16384, 16384, 2047), 16384, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        WriteAll(Path(c.name), c.bytes);
        Com<IKQMediaFileParser> parser = CreateParser(c.clsid);
        harlen::TakeWhyRefused();
        tagKQImageStreamFormat format{};
        format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        const HRESULT opened = parser->OpenFile(Wide(Path(c.name)).c_str(), 1);
        const HRESULT described = SUCCEEDED(opened) ? parser->GetStreamFormat(1, 0, &format) : opened;
        EXPECT_EQ(described, E_FAIL);
        EXPECT_EQ(harlen::TakeWhyRefused(), L"its header claims a picture of " + harlen::GroupedDigits(c.width) +
                                                L" x " + harlen::GroupedDigits(c.height) + L" pixels in a file of " +
                                                harlen::GroupedDigits(c.bytes.size()) + L" bytes");
        const tovaline_test::ChildRun run = tovaline_test::RunInChild([&] {
            Com<IKQMediaFileParser> reader = CreateParser(c.clsid);
            if (FAILED(reader->OpenFile(Wide(Path(c.name)).c_str(), 1)))
                return 1L;
            Picture picture;
            return static_cast<long>(ReadFloat(reader.get(), 0, &picture));
        });
        ASSERT_TRUE(run.exited) << "signal " << run.signal;
        EXPECT_TRUE(run.result == 1 || FAILED(static_cast<HRESULT>(run.result))) << std::hex << run.result;
        EXPECT_LT(run.growthKB, 100 * 1024) << "peak growth in KB";
    }
    // A page of that size that its file does hold is taken (its frame is not
    // read here: 1 GB at 8 bits), and a claimed one whose strip holds a bit a row.
    const Bytes page = BlankG4Page(Path("page.tif"));
    ASSERT_LT(page.size(), 64u * 1024);
    OneStripClaim(Path("least.tif"), COMPRESSION_CCITTFAX4, 1, 1, 16384, 16384, 2048);
    for (const char* name : {"page.tif", "least.tif"}) {
        SCOPED_TRACE(name);
        Com<IKQMediaFileParser> parser = CreateParser(kTiffClass);
        ASSERT_EQ(parser->OpenFile(Wide(Path(name)).c_str(), 1), S_OK);
        tagKQImageStreamFormat format{};
        format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        ASSERT_EQ(parser->GetStreamFormat(1, 0, &format), S_OK);
        EXPECT_EQ(format.width, 16384);
        EXPECT_EQ(format.height, 16384);
    }
}

// Fax strips of zeros that hold a bit a row: the claim is taken, their decode
// fails, and the read says so in libtiff's words (its decoders tell it as a
// warning), by libtiff's RGBA road and by the road of rows handed on in bands.
TEST_F(ClaimedSize, AFaxStripThatFailsToDecodeFailsInLibtiffsWords)
{
    for (const int compression : {COMPRESSION_CCITTFAX4, COMPRESSION_CCITTFAX3, COMPRESSION_CCITTRLE}) {
        SCOPED_TRACE(compression);
        OneStripClaim(Path("zeros.tif"), compression, 1, 1, 1024, 1024, 1024);
        for (const GUID& client : {VEMTUID_NULL, VEMTUID_RGBA_S2_14}) {
            SCOPED_TRACE(client == VEMTUID_NULL ? "float" : "14-bit");
            Com<IKQMediaFileParser> parser = CreateParser(kTiffClass);
            ASSERT_EQ(parser->OpenFile(Wide(Path("zeros.tif")).c_str(), 1), S_OK);
            Com<IKQImageStreamParser> stream;
            ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
            Com<IKQImage> image = EmptyImage();
            ASSERT_EQ(image->SetFormat(client), S_OK);
            harlen::TakeWhyRefused();
            EXPECT_EQ(stream->ReadImage(image.get(), 0), E_FAIL);
            const std::wstring said = harlen::TakeWhyRefused();
            EXPECT_EQ(said.rfind(L"its TIFF reader found: Premature EOL at line ", 0), 0u) << platform::ToUtf8(said);
        }
    }
}

// A blank grey picture of width x height written by libtiff (deflate, rows of
// `bits`, float samples when asked) or by libpng (`bits` 8 or 16).
Bytes BlankTiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int bits, bool floats)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 256);
    std::vector<std::uint8_t> row(std::size_t(width) * bits / 8, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        TIFFWriteScanline(tiff, row.data(), y, 0);
    TIFFClose(tiff);
    return ReadAll(path);
}

Bytes BlankPng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int bits)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (!file)
        return {};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        ADD_FAILURE() << "libpng could not write " << path;
        return {};
    }
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, bits, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(width) * bits / 8, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ReadAll(path);
}

TEST_F(ClaimedSize, DeepPicturesWhoseFloatFrameNoImageHoldsAreLeftOutWhenTheirHeaderIsRead)
{
    // Deep samples are delivered as float RGBA, which at the frame ceiling's
    // pixel count is one byte more than an image holds: honest files of that
    // size are refused when their format is asked, with the image's words, while
    // their 8-bit twins and a deep picture one row shorter are taken.
    const std::wstring tooLarge = L"its picture of 16,384 x 16,384 pixels makes a frame of 4,294,967,296 bytes, "
                                  L"more than the 4,294,967,295 one image holds";
    const struct {
        const char* name;
        GUID clsid;
        std::uint32_t height;
        int bits;
        bool floats;
        bool taken;
    } cases[] = {
        {"deep16.png", kPngClass, 16384, 16, false, false}, {"plain8.png", kPngClass, 16384, 8, false, true},
        {"short16.png", kPngClass, 16383, 16, false, true}, {"deep16.tif", kTiffClass, 16384, 16, false, false},
        {"float.tif", kTiffClass, 16384, 32, true, false},  {"plain8.tif", kTiffClass, 16384, 8, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = Path(c.name);
        const Bytes bytes = c.clsid == kPngClass ? BlankPng(path, 16384, c.height, c.bits)
                                                 : BlankTiff(path, 16384, c.height, c.bits, c.floats);
        ASSERT_FALSE(bytes.empty());
        Com<IKQMediaFileParser> parser = CreateParser(c.clsid);
        ASSERT_EQ(parser->OpenFile(Wide(path).c_str(), 1), S_OK);
        harlen::TakeWhyRefused();
        tagKQImageStreamFormat format{};
        format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        const HRESULT described = parser->GetStreamFormat(1, 0, &format);
        if (c.taken) {
            EXPECT_EQ(described, S_OK);
            EXPECT_EQ(format.width, 16384);
            EXPECT_EQ(format.height, static_cast<LONG>(c.height));
        } else {
            EXPECT_EQ(described, E_FAIL);
            EXPECT_EQ(harlen::TakeWhyRefused(), tooLarge);
        }
        std::filesystem::remove(path);
    }
}

TEST(ClaimedFrame, TheChildsGrowthIsMeasured)
{
    // The measure itself: a child that touches 200 MB shows it, one that does
    // nothing does not.
    const tovaline_test::ChildRun busy = tovaline_test::RunInChild([] {
        std::vector<std::uint8_t> block(200u << 20, 1);
        return static_cast<long>(block[12345] + block[block.size() - 1]);
    });
    ASSERT_TRUE(busy.exited);
    EXPECT_EQ(busy.result, 2);
    EXPECT_GT(busy.growthKB, 150 * 1024);
    const tovaline_test::ChildRun idle = tovaline_test::RunInChild([] { return 7L; });
    ASSERT_TRUE(idle.exited);
    EXPECT_EQ(idle.result, 7);
    EXPECT_LT(idle.growthKB, 20 * 1024);
}

TEST(ClaimedFrame, CeilingAndRoomInTheFile)
{
    using harlen::CheckClaimedFrame;
    EXPECT_EQ(CheckClaimedFrame(64, 36, 64 * 36 * 4, 64 * 36 * 4, false), S_OK);
    EXPECT_EQ(CheckClaimedFrame(64, 36, 64 * 36 * 4, 64 * 36 * 4 - 1, false), E_FAIL);
    // Compressed data may unpack to many times its size, but not without bound.
    EXPECT_EQ(CheckClaimedFrame(64, 36, 64 * 36 * 4, 100, true), S_OK);
    EXPECT_EQ(CheckClaimedFrame(16000, 16000, 16000ull * 16000 * 3, 1000, true), E_FAIL);
    EXPECT_EQ(CheckClaimedFrame(16384, 16384, 0, 0, false), S_OK);
    EXPECT_EQ(CheckClaimedFrame(16385, 16384, 0, 0, false), harlen::KQ_E_FRAME_TOO_LARGE);
    EXPECT_EQ(CheckClaimedFrame(1ull << 40, 1, 0, 0, false), harlen::KQ_E_FRAME_TOO_LARGE);
    EXPECT_EQ(CheckClaimedFrame(0, 36, 0, 0, false), E_FAIL);
}

} // namespace
