/*
 * Checks MAP files with QB_ImageMI and with the parser created for kMapClass. MapHeader builds the
 * start of a file by hand and the tests append the samples, which lie in planes: one row's reds,
 * then its greens, blues and, where present, alphas. The other direction writes a 16-bit picture
 * in each supported layout and reads it back, comparing as exactly as the sample size allows.
 */
#include "still_test_support.h"

#include "imagefile/byte_fields.h"
#include "imagefile/qb_image_mi.h"

#include <cstring>
#include <harlen/parser_classes.h>

using namespace harlen_test;
using namespace harlen::imagefile;

namespace {

const GUID kMapClass = CLSID_KQMapFileParser;

// A MAP header of the type and size with its table of 4 x height entries.
Bytes MapHeader(std::uint32_t type, std::uint32_t width, std::uint32_t height)
{
    // 184 fixed bytes plus 4 table entries of 4 bytes per row, so 200 bytes for a height of 1. The
    // table stays zero, and the tests expect the samples placed right after it to be found all the
    // same.
    Bytes h(184 + 16 * height, 0);
    PutLE32(&h[0], 0x4D497478);
    PutLE32(&h[4], type);
    PutLE32(&h[152], width);
    PutLE32(&h[156], height);
    return h;
}

class MapFiles : public ScratchTest {};

TEST_F(MapFiles, FloatFilesReadThroughTheFloatAccessorsAndUnknownTypesFail)
{
    Bytes file = MapHeader(13, 2, 1);
    const float planes[8] = {0.25f, 1.5f, 0.5f, 0.0f, 0.75f, 0.125f, 1.0f, 0.5f}; // R, G, B, A planes
    for (float f : planes) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        // PutLE32 overwrites bytes that exist, so room for the sample is appended first.
        file.insert(file.end(), {0, 0, 0, 0});
        PutLE32(&file[file.size() - 4], bits);
    }
    WriteAll(Path("float.map"), file);
    QB_ImageMI map;
    ASSERT_TRUE(map.Open(Wide(Path("float.map")).c_str(), L"rb"));
    ASSERT_TRUE(map.ReadHeader());
    EXPECT_EQ(map.GetBitsPerChannel(), 32);
    EXPECT_EQ(map.GetColourModel(), kQBRGBA);
    QB_ImageRGBA16 image(2, 1);
    ASSERT_TRUE(map.ReadImage(image));
    std::uint16_t r, g, b, a;
    image.GetPixel16(1, 0, &r, &g, &b, &a);
    // Pixel 1 takes the second value of each plane. Fractions are cut and not rounded: 0.125 *
    // 65535 = 8191.875 gives 8191, and 0.5 gives 32767.
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{65535, 0, 8191, 32767})); // 1.5 clamps to white

    // In turn: an unknown type, a width of 0, a full header with no samples behind it, and a file
    // shorter than the fixed 184 bytes.
    for (const Bytes& bad : {MapHeader(5, 2, 1), MapHeader(2, 0, 1), MapHeader(2, 64, 36), Bytes(100, 0)}) {
        WriteAll(Path("bad.map"), bad);
        // Opening succeeds even for these files; the refusal comes from ReadHeader. The same
        // object is opened again without a Close in between.
        ASSERT_TRUE(map.Open(Wide(Path("bad.map")).c_str(), L"rb"));
        EXPECT_FALSE(map.ReadHeader());
    }
}

TEST_F(MapFiles, WrittenFilesReadBackWithTheirType)
{
    QB_ImageRGBA16 source(64, 36);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            // Reaches 63 * 1000 + 35 * 5 = 63175, so it fits in 16 bits without wrapping.
            const auto v = static_cast<std::uint16_t>(x * 1000 + y * 5);
            source.SetPixel16(x, y, v, static_cast<std::uint16_t>(65535 - v), static_cast<std::uint16_t>(y * 1800),
                              static_cast<std::uint16_t>(x * 257));
        }
    // The test sets only model and bytes per channel; the type is what WriteHeader must derive
    // from them.
    struct Case {
        int model, bytes, type;
    } cases[] = {{kQBRGB, 2, 3}, {kQBRGB, 1, 2}, {kQBRGBA, 1, 0}, {kQBRGBA, 2, 1}, {kQBRGBA, 4, 13}, {kQBGrey, 1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        {
            QB_ImageMI map;
            ASSERT_TRUE(map.Open(Wide(Path("out.map")).c_str(), L"wb"));
            ASSERT_TRUE(map.SetWidth(64) && map.SetHeight(36) && map.SetColourModel(c.model) &&
                        map.SetBytesPerChannel(c.bytes));
            ASSERT_TRUE(map.WriteHeader());
            EXPECT_EQ(map.GetType(), c.type);
            ASSERT_TRUE(map.WriteImage(source));
            ASSERT_TRUE(map.Close());
        }
        QB_ImageMI map;
        ASSERT_TRUE(map.Open(Wide(Path("out.map")).c_str(), L"rb"));
        ASSERT_TRUE(map.ReadHeader());
        EXPECT_EQ(map.GetType(), c.type);
        QB_ImageRGBA16 back(64, 36);
        ASSERT_TRUE(map.ReadImage(back));
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) {
                std::uint16_t s[4], b[4];
                source.GetPixel16(x, y, &s[0], &s[1], &s[2], &s[3]);
                back.GetPixel16(x, y, &b[0], &b[1], &b[2], &b[3]);
                // Grey is checked only for equal channels, not for the weights that mix red, green
                // and blue.
                if (c.model == kQBGrey) {
                    ASSERT_TRUE(b[0] == b[1] && b[1] == b[2]);
                    continue;
                }
                for (int k = 0; k < (c.model == kQBRGBA ? 4 : 3); ++k) {
                    // One-byte files lose the low bits, so the source is narrowed and widened the
                    // same way before comparing. Float files may be off by 1 from the conversion
                    // to a fraction and back; the integer layouts must match exactly.
                    const int want = c.bytes == 1 ? QBWiden(QBNarrow(s[k])) : s[k];
                    ASSERT_NEAR(b[k], want, c.bytes == 4 ? 1 : 0) << x << "," << y << " " << k;
                }
            }
    }
}

TEST_F(MapFiles, TheParserReadsAPatternOfMapFrames)
{
    Bytes file = MapHeader(2, 2, 1);
    // Planes again: reds 10, 11, greens 20, 21, blues 30, 31. The first pixel becomes 10, 20, 30,
    // and alpha is filled with 255 because this type stores none.
    file.insert(file.end(), {10, 11, 20, 21, 30, 31});
    WriteAll(Path("shot_0002.map"), file);
    Com<IKQMediaFileParser> parser = CreateParser(kMapClass);
    ASSERT_EQ(parser->OpenFile(Wide(Path("shot_[1..3;4].map")).c_str(), 1), S_OK);
    HRESULT hr = E_FAIL;
    const tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.frames, 3);
    EXPECT_EQ(format.components, 3);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    Com<IKQImage> image = EmptyImage();
    ASSERT_EQ(stream->ReadImage(image.get(), 1), S_OK);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    const auto* p = static_cast<const std::uint8_t*>(pixels);
    EXPECT_EQ(Bytes(p, p + 8), (Bytes{10, 20, 30, 255, 11, 21, 31, 255}));
}

} // namespace
