// Still-image readers given small files whose headers claim huge pictures:
// each refuses the frame before allocating what the header claims.
#include "still_test_support.h"

#include <harlen/frame_limits.h>
#include <tovaline_testing/child_peak.h>
#include <tovaline_testing/small_dpx.h>

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <fstream>

using namespace harlen_test;

namespace {

const GUID kTargaClass = {0x32D3C207, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}};
const GUID kTiffClass = {0x7F24B2C8, 0x7C42, 0x11CE, {0xBC, 0x0E, 0x00, 0xAA, 0x00, 0x6C, 0x28, 0x9C}};
const GUID kPngClass = {0xFD2CEC1C, 0x49F1, 0x4ECA, {0x8C, 0x46, 0xC2, 0x08, 0xCC, 0x55, 0xBD, 0xE4}};
const GUID kDpxClass = {0xB980120D, 0xCF7D, 0x49D4, {0x93, 0x3F, 0x46, 0x7E, 0x7B, 0x54, 0x11, 0x11}};
const GUID kCineonClass = {0x32D3C216, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}};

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
