#include <oskel/header_footer.h>
#include <oskel/oskel.h>

#include <kestral/line_planar_formats.h>
#include <kestral/pixel_format.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

platform::ComPtr<IKQImage> MakeImage(const GUID& format, LONG w, LONG h)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, format, 0, image.put_void()), S_OK);
    return image;
}

float* FloatPixels(IKQImage* image)
{
    void* p = nullptr;
    EXPECT_EQ(image->GetPixels(&p), S_OK);
    return static_cast<float*>(p);
}

BYTE* Bytes(IKQImage* image)
{
    void* p = nullptr;
    EXPECT_EQ(image->GetPixels(&p), S_OK);
    return static_cast<BYTE*>(p);
}

// Converts the source into the target once with whole rows (the one pass) and
// once into a target two pixels wider (the general road), and checks that both
// write the same bytes in every row; gives the one pass's image, or none when
// a conversion was refused.
platform::ComPtr<IKQImage> ExpectOnePassAsGeneralRoad(IKQImage* source, const GUID& target, LONG w, LONG h)
{
    platform::ComPtr<IKQImage> fast = MakeImage(target, w, h);
    platform::ComPtr<IKQImage> general = MakeImage(target, w + 2, h);
    const HRESULT fastResult =
        qbILConvertImage(source, fast.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
    const HRESULT generalResult =
        qbILConvertImage(source, general.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
    EXPECT_EQ(fastResult, S_OK);
    EXPECT_EQ(generalResult, S_OK);
    if (fastResult != S_OK || generalResult != S_OK)
        return nullptr;
    ULONG fastBytes = 0, generalBytes = 0;
    fast->GetBufferSize(&fastBytes);
    general->GetBufferSize(&generalBytes);
    const std::size_t row = fastBytes / h, generalRow = generalBytes / h;
    for (LONG y = 0; y < h; ++y)
        EXPECT_EQ(std::memcmp(Bytes(fast.get()) + y * row, Bytes(general.get()) + y * generalRow, row), 0)
            << "row " << y;
    return fast;
}

// A float RGBA picture whose colour is the same in both pixels of each pair,
// so that 4:2:2 layouts hold it up to their sample precision.
platform::ComPtr<IKQImage> Gradient(LONG w, LONG h)
{
    platform::ComPtr<IKQImage> image = MakeImage(VEMTUID_RGBA_FLOAT, w, h);
    float* p = FloatPixels(image.get());
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const LONG pair = x / 2;
            float* px = p + 4 * (y * w + x);
            px[0] = 0.1f + 0.8f * pair / (w / 2);
            px[1] = 0.2f + 0.6f * y / h;
            px[2] = 0.9f - 0.7f * pair / (w / 2);
            px[3] = 0.25f + 0.5f * y / h;
        }
    return image;
}

struct RoundTrip {
    const GUID* format;
    const char* name;
    float tolerance; // of the colour after format and back
    bool alpha;
    bool mono;
};

class OskelRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(OskelRoundTrip, HoldsThePictureWithinItsPrecisionAndIsStableOnTheSecondPass)
{
    const RoundTrip& c = GetParam();
    const LONG w = 50, h = 7; // odd height, width not a multiple of 3 or 48
    platform::ComPtr<IKQImage> source = Gradient(w, h);
    platform::ComPtr<IKQImage> inFormat, back, again;
    ASSERT_EQ(qbILConvertImage(source.get(), IID_IKQImage, inFormat.put_void(), *c.format, qbILGetAllFlags(), 15),
              S_OK);
    ASSERT_EQ(
        qbILConvertImage(inFormat.get(), IID_IKQImage, back.put_void(), VEMTUID_RGBA_FLOAT, qbILGetAllFlags(), 15),
        S_OK);
    const float* a = FloatPixels(source.get());
    const float* b = FloatPixels(back.get());
    float worst = 0;
    for (LONG i = 0; i < w * h; ++i) {
        if (c.mono) {
            const float lumA = 0.299f * a[4 * i] + 0.587f * a[4 * i + 1] + 0.114f * a[4 * i + 2];
            worst = std::max(worst, std::fabs(lumA - b[4 * i]));
            continue;
        }
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::fabs(a[4 * i + k] - b[4 * i + k]));
        const float alpha = c.alpha ? a[4 * i + 3] : 1.0f;
        worst = std::max(worst, std::fabs(alpha - b[4 * i + 3]));
    }
    EXPECT_LE(worst, c.tolerance) << c.name;

    // Back into the format: quantised values come back to the same codes.
    if (vemtIsFormatFloat(*c.format))
        return;
    ASSERT_EQ(qbILConvertImage(back.get(), IID_IKQImage, again.put_void(), *c.format, qbILGetAllFlags(), 15), S_OK);
    ULONG size = 0;
    ASSERT_EQ(inFormat->GetBufferSize(&size), S_OK);
    ASSERT_GT(size, 0u);
    const BYTE* x = Bytes(inFormat.get());
    const BYTE* y = Bytes(again.get());
    int differing = 0;
    for (ULONG i = 0; i < size; ++i)
        differing += x[i] != y[i] && std::abs(int(x[i]) - int(y[i])) > 1;
    EXPECT_EQ(differing, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    MainLayouts, OskelRoundTrip,
    ::testing::Values(RoundTrip{&VEMTUID_RGBA_RAW_32, "RGBA 8", 0.5f / 255 + 1e-5f, true, false},
                      RoundTrip{&VEMTUID_RGB_RAW_24, "RGB 8", 0.5f / 255 + 1e-5f, false, false},
                      RoundTrip{&VEMTUID_RGBA_RAW_32_VIDEO, "RGBA 8 video", 0.5f / 219 + 1e-5f, true, false},
                      RoundTrip{&VEMTUID_RGBA_RAW_64, "RGBA 16", 1e-4f, true, false},
                      RoundTrip{&VEMTUID_RGBA_10BE, "RGBA 10 BE", 0.5f / 1023 + 1e-5f, true, false},
                      RoundTrip{&VEMTUID_RGB_10LE, "RGB 10 LE", 0.5f / 1023 + 1e-5f, false, false},
                      RoundTrip{&VEMTUID_RGBA_10_6, "RGBA 10.6", 0.5f / 876 + 1e-5f, true, false},
                      RoundTrip{&VEMTUID_RGBA_S2_14, "RGBA 2.14", 1e-4f, true, false},
                      RoundTrip{&VEMTUID_RGBA_FLOAT, "RGBA float", 1e-6f, true, false},
                      RoundTrip{&VEMTUID_CbYCrY_16, "CbYCrY 8", 0.02f, false, false},
                      RoundTrip{&VEMTUID_YCC_422_16, "YCbYCr 8", 0.02f, false, false},
                      RoundTrip{&VEMTUID_CbYCrY709_16, "CbYCrY 709 8", 0.02f, false, false},
                      RoundTrip{&VEMTUID_CbYCrYA_24, "CbYCrY + A 8", 0.02f, true, false},
                      RoundTrip{&VEMTUID_CbYCrY_10_6, "CbYCrY 10.6", 0.005f, false, false},
                      RoundTrip{&VEMTUID_CbYCrY_V210, "CbYCrY V210", 0.005f, false, false},
                      RoundTrip{&VEMTUID_CbYCrY709A_V210, "CbYCrY 709 + A V210", 0.005f, true, false},
                      RoundTrip{&VEMTUID_CbYCrY_S2_14, "CbYCrY 2.14", 1e-3f, false, false},
                      RoundTrip{&VEMTUID_CbYCrYA_FLOAT, "CbYCrY + A float", 1e-5f, true, false},
                      RoundTrip{&VEMTUID_CbYCrA_8_4444, "CbYCrA 4444", 0.02f, true, false},
                      RoundTrip{&VEMTUID_MONO_RAW_8, "mono 8", 0.5f / 255 + 1e-5f, false, true},
                      RoundTrip{&VEMTUID_MONO_10BE, "mono 10 BE", 0.5f / 1023 + 1e-5f, false, true}));

// The colour class of the base library writes colours in a format on its own;
// a converted flat picture must give the same samples.
TEST(OskelConvert, FlatColourMatchesTheColourClassSamples)
{
    struct Case {
        const GUID* format;
        int samples;
        int bytesPerSample;
    };
    const qbILColor colour(0.8, 0.3, 0.1, 1.0);
    for (const Case& c :
         {Case{&VEMTUID_CbYCrY_16, 4, 1}, Case{&VEMTUID_CbYCrY709_16, 4, 1}, Case{&VEMTUID_YCC_422_16, 4, 1},
          Case{&VEMTUID_RGBA_RAW_32_VIDEO, 4, 1}, Case{&VEMTUID_CbYCrY_10_6, 4, 2}, Case{&VEMTUID_RGBA_10_6, 3, 2}}) {
        platform::ComPtr<IKQImage> image = MakeImage(*c.format, 4, 2);
        ASSERT_EQ(qbILFillImageWithColor(image.get(), colour, 15, nullptr, nullptr), S_OK);
        BYTE expected[32] = {};
        vemtGetColorInFormat(colour, *c.format, expected);
        const BYTE* got = Bytes(image.get());
        for (int s = 0; s < c.samples; ++s) {
            int e = expected[s * c.bytesPerSample], g = got[s * c.bytesPerSample];
            if (c.bytesPerSample == 2) {
                e |= expected[s * 2 + 1] << 8;
                g |= got[s * 2 + 1] << 8;
                e >>= 6;
                g >>= 6;
            }
            EXPECT_NEAR(g, e, 1) << "sample " << s;
        }
    }
}

TEST(OskelConvert, V210PacksSixPixelsInFourLittleEndianWordsAndPadsRowsTo48Pixels)
{
    EXPECT_EQ(qbILGetRowBytes(VEMTUID_CbYCrY_V210, 1920), 1920u / 6 * 16);
    EXPECT_EQ(qbILGetRowBytes(VEMTUID_CbYCrY_V210, 1280), 1296u / 6 * 16);
    platform::ComPtr<IKQImage> image = MakeImage(VEMTUID_CbYCrY_V210, 6, 1);
    ASSERT_EQ(qbILFillImageWithColor(image.get(), qbILColor(0, 0, 0, 1), 15, nullptr, nullptr), S_OK);
    const BYTE* p = Bytes(image.get());
    // Black at video levels: Cb 512, Y 64, Cr 512 in bits 0, 10 and 20.
    const std::uint32_t w0 = p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
    const std::uint32_t w1 = p[4] | p[5] << 8 | p[6] << 16 | std::uint32_t(p[7]) << 24;
    EXPECT_EQ(w0, 512u | 64u << 10 | 512u << 20);
    EXPECT_EQ(w1, 64u | 512u << 10 | 64u << 20);
}

TEST(OskelConvert, TenBitBigEndianPutsThreeSamplesFromTheTopBit)
{
    platform::ComPtr<IKQImage> image = MakeImage(VEMTUID_RGB_10BE, 1, 1);
    ASSERT_EQ(qbILFillImageWithColor(image.get(), qbILColor(1, 0, 1, 1), 15, nullptr, nullptr), S_OK);
    const BYTE* p = Bytes(image.get());
    const std::uint32_t w = std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    EXPECT_EQ(w, 1023u << 22 | 0u << 12 | 1023u << 2);
}

TEST(OskelConvert, BottomUpAndTopDownShowTheSamePictureWithTheLineOrderFlag)
{
    platform::ComPtr<IKQImage> rgba = MakeImage(VEMTUID_RGBA_RAW_32, 2, 2);
    BYTE* p = Bytes(rgba.get());
    std::memset(p, 0, 8);       // stored row 0: the bottom line, black
    std::memset(p + 8, 255, 8); // stored row 1: the top line, white
    platform::ComPtr<IKQImage> flipped, kept;
    ASSERT_EQ(qbILConvertImage(rgba.get(), IID_IKQImage, flipped.put_void(), VEMTUID_CbYCrY_16, qbILGetAllFlags(), 15),
              S_OK);
    ASSERT_EQ(qbILConvertImage(rgba.get(), IID_IKQImage, kept.put_void(), VEMTUID_CbYCrY_16, 0, 15), S_OK);
    EXPECT_EQ(Bytes(flipped.get())[1], 235); // top-down row 0 is the white top line
    EXPECT_EQ(Bytes(kept.get())[1], 16);
}

TEST(OskelConvert, SplitFieldImagesStoreEachFieldTogether)
{
    platform::ComPtr<IKQImage> frame = MakeImage(VEMTUID_CbYCrY_16, 2, 4);
    for (LONG line = 0; line < 4; ++line) {
        const qbILBox row{0, line, 2, line + 1};
        const double v = line / 4.0;
        ASSERT_EQ(qbILFillImageWithColor(frame.get(), qbILColor(v, v, v, 1), 15, &row, nullptr), S_OK);
    }
    platform::ComPtr<IKQImage> fields;
    ASSERT_EQ(
        qbILConvertImage(frame.get(), IID_IKQImage, fields.put_void(), VEMTUID_CbYCrY_16_SF_TFL, qbILGetAllFlags(), 15),
        S_OK);
    const BYTE* f = Bytes(frame.get());
    const BYTE* s = Bytes(fields.get());
    // The even field (lines 0, 2) first, then the odd one (1, 3).
    const int order[4] = {0, 2, 1, 3};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(s[r * 4 + 1], f[order[r] * 4 + 1]) << "stored row " << r;
}

TEST(OskelConvert, MaskBoxAndOffsetTouchOnlyTheSelectedPixelsAndChannels)
{
    platform::ComPtr<IKQImage> target = MakeImage(VEMTUID_RGBA_RAW_32, 4, 4);
    ASSERT_EQ(qbILFillImageWithColor(target.get(), qbILColor(1, 0, 0, 1), 15, nullptr, nullptr), S_OK);
    platform::ComPtr<IKQImage> source = MakeImage(VEMTUID_RGBA_RAW_32, 2, 2);
    ASSERT_EQ(qbILFillImageWithColor(source.get(), qbILColor(0, 1, 0, 0), 15, nullptr, nullptr), S_OK);
    const qbILPoint at{1, 1};
    ASSERT_EQ(qbILConvertImage(source.get(), target.get(), VEMTUID_NULL, 0, nullptr, &at, QBIL_CHANNEL_ALPHA), S_OK);
    const BYTE* p = Bytes(target.get());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const BYTE* px = p + 4 * (y * 4 + x);
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(px[0], 255);
            EXPECT_EQ(px[1], 0);
            EXPECT_EQ(px[3], inside ? 0 : 255) << x << "," << y;
        }
}

// A copy lands the source's box at the offset and leaves the rest of the target.
TEST(OskelConvert, CopyPutsTheBoxOfTheSourceAtTheOffset)
{
    platform::ComPtr<IKQImage> target = MakeImage(VEMTUID_RGBA_RAW_32, 4, 4);
    ASSERT_EQ(qbILFillImageWithColor(target.get(), qbILColor(0, 0, 1, 1), 15, nullptr, nullptr), S_OK);
    platform::ComPtr<IKQImage> source = MakeImage(VEMTUID_RGBA_RAW_32, 4, 4);
    ASSERT_EQ(qbILFillImageWithColor(source.get(), qbILColor(1, 1, 1, 1), 15, nullptr, nullptr), S_OK);
    const qbILBox box{0, 1, 2, 2};
    const qbILPoint at{2, 3};
    ASSERT_EQ(qbILCopyImage(source.get(), target.get(), &box, &at, QBIL_CHANNELS_ALL), S_OK);
    GUID format{};
    target->GetFormat(&format);
    EXPECT_EQ(format, VEMTUID_RGBA_RAW_32);
    const BYTE* p = Bytes(target.get());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const BYTE* px = p + 4 * (y * 4 + x);
            // The box and offset count display lines; this format stores them bottom-up.
            const bool inside = x >= 2 && y == 0;
            EXPECT_EQ(px[0], inside ? 255 : 0) << x << "," << y;
            EXPECT_EQ(px[2], 255) << x << "," << y;
        }
    EXPECT_EQ(qbILCopyImage(nullptr, target.get(), nullptr, nullptr, QBIL_CHANNELS_ALL), E_POINTER);
}

// RGB into 8-bit, 10-bit and 2.14 4:2:2 goes in one pass when whole rows are
// converted; converting into a wider target (which reads the target back)
// takes the general road, and the pixels of both must be the same bytes.
TEST(OskelConvert, RgbTo422InOnePassMatchesTheGeneralRoad)
{
    const LONG w = 24, h = 5;
    platform::ComPtr<IKQImage> floats = Gradient(w, h);
    float* f = FloatPixels(floats.get());
    // Neighbours of different colour, values outside 0..1, and halves of a code.
    for (LONG i = 0; i < w * h; ++i)
        for (int k = 0; k < 3; ++k)
            f[4 * i + k] += ((i * 7 + k * 3) % 11 - 5) * 0.031f + (i % 13 == 0 ? 0.5f : 0.0f);
    platform::ComPtr<IKQImage> words = MakeImage(VEMTUID_RGB_10BE, w, h);
    platform::ComPtr<IKQImage> wide = MakeImage(VEMTUID_RGBA_RAW_64, w, h);
    ASSERT_EQ(qbILConvertImage(floats.get(), words.get(), VEMTUID_NULL, 0, nullptr, nullptr, 15), S_OK);
    ASSERT_EQ(qbILConvertImage(floats.get(), wide.get(), VEMTUID_NULL, 0, nullptr, nullptr, 15), S_OK);
    const GUID* targets[] = {&VEMTUID_CbYCrY709_10_6, &VEMTUID_CbYCrY709_16, &VEMTUID_YCC_422_16,
                             &VEMTUID_CbYCrY_10_6_FR, &VEMTUID_CbYCrY709_S2_14};
    for (IKQImage* source : {floats.get(), words.get(), wide.get()})
        for (const GUID* target : targets) {
            platform::ComPtr<IKQImage> fast = ExpectOnePassAsGeneralRoad(source, *target, w, h);
            ASSERT_TRUE(fast);
            // Into its own format whole rows are copied, the same bytes as the general road's.
            platform::ComPtr<IKQImage> copy = ExpectOnePassAsGeneralRoad(fast.get(), *target, w, h);
            ASSERT_TRUE(copy);
            ULONG bytes = 0;
            fast->GetBufferSize(&bytes);
            const std::size_t row = bytes / h;
            for (LONG y = 0; y < h; ++y)
                EXPECT_EQ(std::memcmp(Bytes(copy.get()) + y * row, Bytes(fast.get()) + y * row, row), 0);
        }
}

// Every 10-bit code of each of R, G and B, in big- and little-endian words, and
// float pixels far outside 0..1 (negative codes, clamps, NaN, infinities) give
// in one pass the same bytes as the general road, in every 4:2:2 target.
TEST(OskelConvert, EveryTenBitCodeAndOutOfRangeFloatsGoInOnePassToTheGeneralRoadsBytes)
{
    // Past 1024 so that a row ends in a part of the pass's last block.
    const LONG w = 1030, h = 3;
    std::vector<platform::ComPtr<IKQImage>> sources;
    for (const GUID* words : {&VEMTUID_RGB_10BE, &VEMTUID_RGB_10LE}) {
        platform::ComPtr<IKQImage> source = MakeImage(*words, w, h);
        BYTE* p = Bytes(source.get());
        const bool bigEndian = *words == VEMTUID_RGB_10BE;
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                // Each row runs every code through another channel, beside codes far from it.
                const std::uint32_t codes[3] = {static_cast<std::uint32_t>(x % 1024),
                                                static_cast<std::uint32_t>((x * 37 + 11) % 1024),
                                                static_cast<std::uint32_t>((x * 101 + 500) % 1024)};
                const std::uint32_t word =
                    (codes[y % 3] << 22) | (codes[(y + 1) % 3] << 12) | (codes[(y + 2) % 3] << 2);
                BYTE* at = p + 4 * (y * w + x);
                for (int k = 0; k < 4; ++k)
                    at[k] = static_cast<BYTE>(word >> (bigEndian ? 24 - 8 * k : 8 * k));
            }
        sources.push_back(source);
    }
    platform::ComPtr<IKQImage> floats = MakeImage(VEMTUID_RGBA_FLOAT, w, h);
    float* f = FloatPixels(floats.get());
    for (LONG i = 0; i < w * h; ++i)
        for (int k = 0; k < 3; ++k)
            f[4 * i + k] = -0.75f + 2.5f * static_cast<float>((i * (7 + 4 * k) + 5 * k) % 1000) / 999.0f;
    f[4 * 10] = std::nanf("");
    f[4 * 21 + 1] = INFINITY;
    f[4 * 32 + 2] = -INFINITY;
    sources.push_back(floats);
    const GUID* targets[] = {&VEMTUID_CbYCrY709_10_6, &VEMTUID_CbYCrY709_16, &VEMTUID_YCC_422_16,
                             &VEMTUID_CbYCrY_10_6_FR, &VEMTUID_CbYCrY709_S2_14};
    for (const auto& source : sources)
        for (const GUID* target : targets)
            ASSERT_TRUE(ExpectOnePassAsGeneralRoad(source.get(), *target, w, h));
}

// The 10-bit code a codec takes from a 2.14 value: v * 1020 / 16384 rounded, held to 0..1023.
unsigned CodeOf2_14(std::int16_t v)
{
    const long code = std::lround(v * 1020.0 / 16384.0);
    return static_cast<unsigned>(std::clamp(code, 0L, 1023L));
}

std::uint16_t Word(const BYTE* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

TEST(OskelConvert, EveryTenBitCodeGoesByItsTableIntoSixteenBitRgbAsOnTheGeneralRoad)
{
    // Every code in each channel, beside codes far from it, in both byte orders.
    const LONG w = 1030, h = 3;
    for (const GUID* words : {&VEMTUID_RGB_10BE, &VEMTUID_RGB_10LE}) {
        platform::ComPtr<IKQImage> source = MakeImage(*words, w, h);
        BYTE* p = Bytes(source.get());
        const bool bigEndian = *words == VEMTUID_RGB_10BE;
        std::vector<std::uint32_t> rgb(3 * static_cast<std::size_t>(w * h));
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                const std::uint32_t codes[3] = {static_cast<std::uint32_t>(x % 1024),
                                                static_cast<std::uint32_t>((x * 37 + 11) % 1024),
                                                static_cast<std::uint32_t>((x * 101 + 500) % 1024)};
                std::uint32_t* c = &rgb[3 * static_cast<std::size_t>(y * w + x)];
                for (int k = 0; k < 3; ++k)
                    c[k] = codes[(y + k) % 3];
                const std::uint32_t word = (c[0] << 22) | (c[1] << 12) | (c[2] << 2);
                BYTE* at = p + 4 * (y * w + x);
                for (int k = 0; k < 4; ++k)
                    at[k] = static_cast<BYTE>(word >> (bigEndian ? 24 - 8 * k : 8 * k));
            }
        // Each target, its samples' order (3: alpha) and the code of 1.0.
        struct Target {
            const GUID* format;
            int order[4];
            int channels;
            double one;
        };
        const Target targets[] = {{&VEMTUID_RGBA_S2_14, {0, 1, 2, 3}, 4, 16384.0},
                                  {&VEMTUID_BGRA_S2_14, {2, 1, 0, 3}, 4, 16384.0},
                                  {&VEMTUID_RGB_S2_14, {0, 1, 2, -1}, 3, 16384.0},
                                  {&VEMTUID_RGBA_RAW_64, {0, 1, 2, 3}, 4, 65535.0}};
        for (const Target& t : targets) {
            platform::ComPtr<IKQImage> out = ExpectOnePassAsGeneralRoad(source.get(), *t.format, w, h);
            ASSERT_TRUE(out);
            // The codes themselves, read apart from the converter: 0 and 1023 exactly, alpha opaque.
            // A target of the other line order holds the rows the other way up.
            const bool flipped = vemtIsFormatTopDown(*words) != vemtIsFormatTopDown(*t.format);
            const BYTE* q = Bytes(out.get());
            for (LONG i = 0; i < w * h; ++i)
                for (int c = 0; c < t.channels; ++c) {
                    const LONG stored = flipped ? (h - 1 - i / w) * w + i % w : i;
                    const std::uint16_t got = Word(q + 2 * (static_cast<std::size_t>(stored) * t.channels + c));
                    if (t.order[c] == 3) {
                        ASSERT_EQ(got, t.one) << "pixel " << i;
                        continue;
                    }
                    const std::uint32_t code = rgb[3 * static_cast<std::size_t>(i) + t.order[c]];
                    const double expected = code * t.one / 1023.0;
                    if (code == 0 || code == 1023)
                        ASSERT_EQ(got, expected) << "pixel " << i << " sample " << c;
                    else // the nearest code, but where float arithmetic lands by a hair on its neighbour
                        ASSERT_LE(std::abs(got - expected), 0.51) << "pixel " << i << " sample " << c;
                }
        }
    }
}

// Line planes hold, line by line, the Y codes, then the Cb codes, then the Cr
// codes: the BT.709 codes of known colours, and for every 10-bit code of the
// sources above (and floats far outside 0..1) the codes that the packed 2.14
// pixels round to, in one pass and on the general road alike.
TEST(OskelConvert, LinePlanesHoldTheCodesOfKnownColoursAndOfThePacked2_14Pixels)
{
    // Each colour fills a pair of pixels: R, G, B and the BT.709 Y, Cb, Cr codes at video levels.
    struct Known {
        float r, g, b;
        unsigned y, cb, cr;
    };
    const Known known[] = {
        {0, 0, 0, 64, 512, 512},
        {1, 1, 1, 940, 512, 512},
        {1, 0, 0, 250, 409, 960},
        {0, 0.75f, 0, 534, 253, 207},
        {0, 0, 1, 127, 960, 471},
        {0.5f, 0.5f, 0.5f, 502, 512, 512},
        {0.25f, 0.5f, 0.75f, 471, 650, 390},
        {1, 1, 0, 877, 64, 553},
    };
    const LONG pairs = static_cast<LONG>(std::size(known)), w = 2 * pairs, h = 2;
    platform::ComPtr<IKQImage> colours = MakeImage(VEMTUID_RGBA_FLOAT, w, h);
    float* f = FloatPixels(colours.get());
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const Known& k = known[x / 2];
            float* p = f + 4 * (y * w + x);
            p[0] = k.r, p[1] = k.g, p[2] = k.b, p[3] = 1;
        }
    platform::ComPtr<IKQImage> lines = MakeImage(VEMTUID_YCbCr709_422_10_LP, w, h);
    ASSERT_EQ(qbILConvertImage(colours.get(), lines.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15),
              S_OK);
    ULONG bytes = 0;
    lines->GetBufferSize(&bytes);
    ASSERT_EQ(bytes, static_cast<ULONG>(4 * w * h));
    for (LONG y = 0; y < h; ++y) {
        const BYTE* row = Bytes(lines.get()) + 4 * w * y;
        for (LONG i = 0; i < pairs; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Word(row + 4 * i), known[i].y);
            EXPECT_EQ(Word(row + 4 * i + 2), known[i].y);
            EXPECT_EQ(Word(row + 2 * w + 2 * i), known[i].cb);
            EXPECT_EQ(Word(row + 3 * w + 2 * i), known[i].cr);
        }
    }
    // Read back, the codes give the colours within half a 10-bit step.
    platform::ComPtr<IKQImage> back = MakeImage(VEMTUID_RGBA_FLOAT, w, h);
    ASSERT_EQ(qbILConvertImage(lines.get(), back.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15), S_OK);
    const float* b = FloatPixels(back.get());
    for (LONG i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(b[4 * i + c], f[4 * i + c], 2.5 / 876) << i << " " << c;

    // Every code of every channel, in big- and little-endian words, and floats out of range.
    const LONG cw = 1030, ch = 3;
    std::vector<platform::ComPtr<IKQImage>> sources;
    for (const GUID* words : {&VEMTUID_RGB_10BE, &VEMTUID_RGB_10LE}) {
        platform::ComPtr<IKQImage> source = MakeImage(*words, cw, ch);
        BYTE* p = Bytes(source.get());
        for (LONG i = 0; i < cw * ch; ++i) {
            const std::uint32_t word = (static_cast<std::uint32_t>(i % 1024) << 22) |
                                       (static_cast<std::uint32_t>((i * 37 + 11) % 1024) << 12) |
                                       (static_cast<std::uint32_t>((i * 101 + 500) % 1024) << 2);
            for (int k = 0; k < 4; ++k)
                p[4 * i + k] = static_cast<BYTE>(word >> (*words == VEMTUID_RGB_10BE ? 24 - 8 * k : 8 * k));
        }
        sources.push_back(source);
    }
    platform::ComPtr<IKQImage> floats = MakeImage(VEMTUID_RGBA_FLOAT, cw, ch);
    float* g = FloatPixels(floats.get());
    for (LONG i = 0; i < cw * ch; ++i)
        for (int k = 0; k < 3; ++k)
            g[4 * i + k] = -0.75f + 2.5f * static_cast<float>((i * (7 + 4 * k) + 5 * k) % 1000) / 999.0f;
    g[4 * 10] = std::nanf("");
    g[4 * 21 + 1] = INFINITY;
    sources.push_back(floats);
    for (const GUID* model : {&VEMTUID_CbYCrY709_S2_14, &VEMTUID_CbYCrY_S2_14}) {
        GUID planar{};
        ASSERT_EQ(vemtFindAssociateLinePlanarFormat(*model, &planar), S_OK);
        for (const auto& source : sources) {
            platform::ComPtr<IKQImage> packed = MakeImage(*model, cw, ch);
            platform::ComPtr<IKQImage> onePass = MakeImage(planar, cw, ch);
            // A target wider than the source takes the general road.
            platform::ComPtr<IKQImage> general = MakeImage(planar, cw + 2, ch);
            for (IKQImage* target : {packed.get(), onePass.get(), general.get()})
                ASSERT_EQ(qbILConvertImage(source.get(), target, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15),
                          S_OK);
            for (LONG y = 0; y < ch; ++y) {
                const BYTE* pixels = Bytes(packed.get()) + 4 * cw * y;
                for (IKQImage* planes : {onePass.get(), general.get()}) {
                    LONG pw = 0, ph = 0;
                    planes->GetSize(&pw, &ph);
                    const BYTE* row = Bytes(planes) + 4 * pw * y;
                    for (LONG x = 0; x < cw; ++x) {
                        const BYTE* pair = pixels + 8 * (x / 2);
                        ASSERT_EQ(Word(row + 2 * x),
                                  CodeOf2_14(static_cast<std::int16_t>(Word(pair + (x % 2 ? 6 : 2)))))
                            << "Y " << x << " of line " << y;
                        if (x % 2)
                            continue;
                        ASSERT_EQ(Word(row + 2 * pw + x), CodeOf2_14(static_cast<std::int16_t>(Word(pair))));
                        ASSERT_EQ(Word(row + 3 * pw + x), CodeOf2_14(static_cast<std::int16_t>(Word(pair + 4))));
                    }
                }
            }
        }
    }
    // Only the packed 2.14 forms without alpha have line planes.
    GUID none{};
    EXPECT_EQ(vemtFindAssociateLinePlanarFormat(VEMTUID_CbYCrY709A_S2_14, &none), E_FAIL);
    EXPECT_EQ(none, VEMTUID_NULL);
    EXPECT_TRUE(vemtIsFormatLinePlanar(VEMTUID_YCbCr_422_10_LP));
    EXPECT_FALSE(vemtIsFormatLinePlanar(VEMTUID_CbYCrY709_S2_14));
}

// Line planes of 10-bit codes go into 8-bit and 10-in-16 4:2:2 pairs of their own
// colour model by each code's table: every code in each plane (the six bits above it
// set or not, which the general road passes over), in every such target of either
// pair order and level, gives the general road's bytes; into the other model, or
// read from a window of a wider source, the general road is taken and gives its own.
TEST(OskelConvert, EveryLinePlaneCodeGoesByItsTableIntoPairsAsOnTheGeneralRoad)
{
    const LONG w = 2 * 1024 + 6, h = 3;
    const auto code = [](LONG x, LONG y, int plane) {
        const std::uint32_t c = static_cast<std::uint32_t>((x * (1 + 36 * plane) + 11 * plane + 5 * y) % 1024);
        return static_cast<std::uint16_t>(c | ((x + y + plane) % 3 == 0 ? 0xFC00u : 0u));
    };
    const auto fill = [&](IKQImage* image, LONG width, LONG height) {
        BYTE* p = Bytes(image);
        for (LONG y = 0; y < height; ++y) {
            BYTE* row = p + 4 * width * y;
            const auto put = [](BYTE* at, std::uint16_t v) {
                at[0] = BYTE(v);
                at[1] = BYTE(v >> 8);
            };
            for (LONG x = 0; x < width; ++x)
                put(row + 2 * x, code(x, y, 0));
            for (LONG x = 0; x < width / 2; ++x) {
                put(row + 2 * width + 2 * x, code(x, y, 1));
                put(row + 3 * width + 2 * x, code(x, y, 2));
            }
        }
    };
    const GUID* targets709[] = {&VEMTUID_CbYCrY709_16, &VEMTUID_CbYCrY709_16_FR, &VEMTUID_YCC709_422_16,
                                &VEMTUID_CbYCrY709_10_6, &VEMTUID_CbYCrY709_10_6_FR, &VEMTUID_CbYCrY_16};
    const GUID* targets601[] = {&VEMTUID_CbYCrY_16, &VEMTUID_CbYCrY_16_FR, &VEMTUID_YCC_422_16,
                                &VEMTUID_CbYCrY_10_6, &VEMTUID_CbYCrY709_16};
    for (const auto& [planar, targets, count] :
         {std::tuple{&VEMTUID_YCbCr709_422_10_LP, &targets709[0], std::size(targets709)},
          std::tuple{&VEMTUID_YCbCr_422_10_LP, &targets601[0], std::size(targets601)}}) {
        platform::ComPtr<IKQImage> source = MakeImage(*planar, w, h);
        fill(source.get(), w, h);
        for (std::size_t t = 0; t < count; ++t)
            ASSERT_TRUE(ExpectOnePassAsGeneralRoad(source.get(), *targets[t], w, h)) << t;
        // A window of a wider source, from its fourth pixel, into whole rows: the general road
        // without reading the target, which gives the bytes of the window's own source.
        const LONG wide = w + 6;
        platform::ComPtr<IKQImage> wider = MakeImage(*planar, wide, h);
        fill(wider.get(), wide, h);
        platform::ComPtr<IKQImage> window = MakeImage(VEMTUID_RGBA_FLOAT, w, h);
        platform::ComPtr<IKQImage> whole = MakeImage(VEMTUID_RGBA_FLOAT, wide, h);
        const qbILBox box{4, 0, wide, h};
        ASSERT_EQ(qbILConvertImage(wider.get(), window.get(), VEMTUID_NULL, qbILGetAllFlags(), &box, nullptr, 15),
                  S_OK);
        ASSERT_EQ(qbILConvertImage(wider.get(), whole.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15),
                  S_OK);
        for (LONG y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(FloatPixels(window.get()) + 4 * w * y, FloatPixels(whole.get()) + 4 * (wide * y + 4),
                                  4 * sizeof(float) * static_cast<std::size_t>(w)),
                      0)
                << "line " << y;
    }
}

TEST(OskelImage, RefusesBadSizesUnknownFormatsAndOverflow)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 0, 10, VEMTUID_RGBA_RAW_32, 0, image.put_void()), E_INVALIDARG);
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 10, -1, VEMTUID_RGBA_RAW_32, 0, image.put_void()), E_INVALIDARG);
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 65536, 65536, VEMTUID_RGBA_FLOAT, 0, image.put_void()),
              E_OUTOFMEMORY);
    EXPECT_FALSE(image);
    EXPECT_EQ(qbILGetBufferSize(VEMTUID_RGBA_FLOAT, 65536, 65536), 0u);
    const GUID unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 4, unknown, 0, image.put_void()), E_INVALIDARG);
    platform::ComPtr<IKQImage> source = MakeImage(VEMTUID_RGBA_RAW_32, 4, 4);
    platform::ComPtr<IKQImage> out;
    EXPECT_EQ(qbILConvertImage(source.get(), IID_IKQImage, out.put_void(), unknown, 0, 15), E_INVALIDARG);
    EXPECT_EQ(qbILConvertImage(source.get(), IID_IKQImage, out.put_void(), VEMTUID_RGBA_HALF, 0, 15), E_INVALIDARG);
    EXPECT_FALSE(out);
    EXPECT_EQ(qbILConvertImage(nullptr, IID_IKQImage, out.put_void(), VEMTUID_RGBA_RAW_32, 0, 15), E_POINTER);
    // Converting an image into itself would overwrite rows before they are read.
    EXPECT_EQ(qbILConvertImage(source.get(), source.get(), VEMTUID_CbYCrY_16, 0, nullptr, nullptr, 15), E_INVALIDARG);
    GUID kept{};
    source->GetFormat(&kept);
    EXPECT_EQ(kept, VEMTUID_RGBA_RAW_32);
}

TEST(OskelImage, CallerMemoryMustHoldTheWholeBuffer)
{
    platform::ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
    image->SetFormat(VEMTUID_CbYCrY_16);
    image->SetSize(10, 3);
    ULONG size = 0;
    ASSERT_EQ(image->GetBufferSize(&size), S_OK);
    EXPECT_EQ(size, 60u);
    std::vector<BYTE> memory(size);
    EXPECT_EQ(image->AttachMemory(memory.data(), size - 1), E_INVALIDARG);
    EXPECT_EQ(image->AttachMemory(memory.data(), size), S_OK);
    platform::ComPtr<IKQImage2> face;
    ASSERT_EQ(image->QueryInterface(IID_IKQImage2, face.put_void()), S_OK);
    EXPECT_EQ(face->GetRow(nullptr, 2), memory.data() + 40);
    EXPECT_EQ(face->GetRow(nullptr, 3), nullptr);
    EXPECT_EQ(face->GetPixelAddress(3, 1), memory.data() + 26);
}

TEST(OskelImage, OwnMemoryKeepsTheHeaderAndFooterFreeAroundThePixels)
{
    platform::ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
    platform::ComPtr<IKQImageHeaderFooter> margins;
    ASSERT_EQ(image->QueryInterface(IID_IKQImageHeaderFooter, margins.put_void()), S_OK);
    ULONG header = 1;
    ULONG footer = 1;
    ASSERT_EQ(margins->GetHeaderSize(&header), S_OK);
    ASSERT_EQ(margins->GetFooterSize(&footer), S_OK);
    EXPECT_EQ(header + footer, 0u);
    ASSERT_EQ(margins->SetHeaderSize(64), S_OK);
    ASSERT_EQ(margins->SetFooterSize(24), S_OK);
    image->SetFormat(VEMTUID_RGBA_RAW_32);
    ASSERT_EQ(image->Allocate(4, 2), S_OK);
    ULONG size = 0;
    ASSERT_EQ(image->GetBufferSize(&size), S_OK);
    EXPECT_EQ(size, 32u);
    BYTE* pixels = Bytes(image.get());
    ASSERT_NE(pixels, nullptr);
    // The whole span is the image's to write (the address checker watches the ends).
    std::memset(pixels - 64, 0x5A, 64 + size + 24);
    EXPECT_EQ(pixels[-64], 0x5A);
    EXPECT_EQ(pixels[size + 23], 0x5A);
    // New margins apply to the next memory of its own, after a change of size;
    // until then the present memory's are answered.
    ASSERT_EQ(margins->SetHeaderSize(8), S_OK);
    ASSERT_EQ(margins->GetHeaderSize(&header), S_OK);
    EXPECT_EQ(header, 64u);
    ASSERT_EQ(image->SetSize(0, 0), S_OK);
    ASSERT_EQ(margins->GetHeaderSize(&header), S_OK);
    EXPECT_EQ(header, 8u);
    ASSERT_EQ(image->Allocate(4, 2), S_OK);
    pixels = Bytes(image.get());
    std::memset(pixels - 8, 0, 8 + size + 24);
    EXPECT_EQ(margins->GetHeaderSize(&header), S_OK);
    EXPECT_EQ(header, 8u);
    // Margins of 4 GiB or more are refused and the old ones kept.
    EXPECT_EQ(margins->SetFooterSize(0xFFFFFFFFu), E_INVALIDARG);
    EXPECT_EQ(margins->GetFooterSize(&footer), S_OK);
    EXPECT_EQ(footer, 24u);
    EXPECT_EQ(margins->GetHeaderSize(nullptr), E_POINTER);
}

TEST(OskelImage, UnfilledMemoryIsLeftAsItComesBetweenZeroedMargins)
{
    // A picture of 4 MB, whose memory the library keeps for the next picture of its size.
    constexpr LONG kSide = 1024;
    constexpr std::size_t kPixels = std::size_t{kSide} * kSide * 4;
    const auto allocate = [](DWORD flags, BYTE fill) {
        platform::ComPtr<IKQImage> image;
        EXPECT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
        platform::ComPtr<IKQImageHeaderFooter> margins;
        EXPECT_EQ(image->QueryInterface(IID_IKQImageHeaderFooter, margins.put_void()), S_OK);
        margins->SetHeaderSize(64);
        margins->SetFooterSize(64);
        image->SetFormat(VEMTUID_RGBA_RAW_32);
        EXPECT_EQ(qbILAllocateImage(image.get(), kSide, kSide, flags), S_OK);
        BYTE* pixels = Bytes(image.get());
        std::array<std::size_t, 3> nonZero{}; // header, pixels, footer
        for (std::size_t i = 0; i < 64; ++i)
            nonZero[0] += pixels[-64 + static_cast<std::ptrdiff_t>(i)] != 0;
        for (std::size_t i = 0; i < kPixels; ++i)
            nonZero[1] += pixels[i] != 0;
        for (std::size_t i = 0; i < 64; ++i)
            nonZero[2] += pixels[kPixels + i] != 0;
        // An earlier picture's bytes for the next one to find, margins and all.
        std::memset(pixels - 64, fill, 64 + kPixels + 64);
        return nonZero;
    };
    allocate(0, 0x5A);
    const auto unfilled = allocate(QBIL_ALLOC_UNFILLED, 0xA5);
    EXPECT_EQ(unfilled[0], 0u);
    EXPECT_EQ(unfilled[2], 0u);
    // The default zeroes memory an earlier picture left bytes in.
    const std::array<std::size_t, 3> zeroed = allocate(0, 0x5A);
    EXPECT_EQ(zeroed, (std::array<std::size_t, 3>{}));

    platform::ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 2, 2, VEMTUID_RGBA_RAW_32, QBIL_ALLOC_UNFILLED, image.put_void()),
              S_OK);
    EXPECT_NE(Bytes(image.get()), nullptr);
    EXPECT_EQ(qbILAllocateImage(image.get(), 2, 2, 2), E_INVALIDARG);
    EXPECT_EQ(qbILAllocateImage(nullptr, 2, 2, 0), E_POINTER);
    EXPECT_EQ(qbILAllocateImage(image.get(), 0, 2, QBIL_ALLOC_UNFILLED), E_INVALIDARG);
}

TEST(OskelImage, SeparateAlphaPlaneFollowsTheColourPlane)
{
    platform::ComPtr<IKQImage> image = MakeImage(VEMTUID_CbYCrYA_24, 4, 2);
    ULONG size = 0;
    image->GetBufferSize(&size);
    EXPECT_EQ(size, 4u * 2 * 3);
    platform::ComPtr<IKQImage2> face;
    ASSERT_EQ(image->QueryInterface(IID_IKQImage2, face.put_void()), S_OK);
    EXPECT_EQ(face->GetAlphaAddress(1, 1), Bytes(image.get()) + 16 + 4 + 1);
    ASSERT_EQ(qbILFillImageWithColor(image.get(), qbILColor(0, 0, 0, 0.5), QBIL_CHANNEL_ALPHA, nullptr, nullptr), S_OK);
    EXPECT_EQ(*face->GetAlphaAddress(1, 1), 128);
}

TEST(OskelMemory, PoolServesImagesAndIsNotTakenBackWhileUsed)
{
    std::vector<BYTE> pool(1 << 20);
    ASSERT_EQ(qbILConfigMemoryManager(pool.data(), pool.size(), 0x10000, 0x1000), S_OK);
    {
        platform::ComPtr<IKQImage> image = MakeImage(VEMTUID_RGBA_RAW_32, 100, 100);
        void* p = nullptr;
        image->GetPixels(&p);
        EXPECT_GE(static_cast<BYTE*>(p), pool.data());
        EXPECT_LT(static_cast<BYTE*>(p), pool.data() + pool.size());
        EXPECT_EQ(qbILGetPoolBytesInUse(), 0x10000u);
        EXPECT_EQ(qbILConfigMemoryManager(nullptr, 0, 0, 1), E_FAIL);
        // Larger than the pool: from the heap.
        platform::ComPtr<IKQImage> big = MakeImage(VEMTUID_RGBA_FLOAT, 512, 512);
        EXPECT_TRUE(big);
    }
    EXPECT_EQ(qbILGetPoolBytesInUse(), 0u);
    EXPECT_EQ(qbILConfigMemoryManager(nullptr, 0, 0, 1), S_OK);
}

// The memory of a frame is taken again by the next frame of its size, from a 4:2:2
// picture at 720 lines to a float one at 1080; each image still starts with every
// pixel cleared and on a page.
TEST(OskelMemory, AFreedFrameIsTakenAgainClearedByTheNextOfItsSize)
{
    struct Case {
        GUID format;
        LONG width, height;
    };
    for (const Case c : {Case{VEMTUID_CbYCrY_16, 1280, 720}, Case{VEMTUID_RGBA_RAW_32, 1280, 720},
                         Case{VEMTUID_RGBA_FLOAT, 1920, 1080}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        void* first = nullptr;
        ULONG size = 0;
        {
            platform::ComPtr<IKQImage> image = MakeImage(c.format, c.width, c.height);
            ASSERT_TRUE(image);
            ASSERT_EQ(image->GetBufferSize(&size), S_OK);
            first = Bytes(image.get());
            std::memset(first, 0x5A, size);
        }
        platform::ComPtr<IKQImage> other = MakeImage(c.format, c.width, c.height - 1);
        platform::ComPtr<IKQImage> again = MakeImage(c.format, c.width, c.height);
        ASSERT_TRUE(other && again);
        BYTE* pixels = Bytes(again.get());
        EXPECT_EQ(pixels, first);
        EXPECT_NE(Bytes(other.get()), first);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels) % 4096, 0u);
        EXPECT_EQ(std::count(pixels, pixels + size, BYTE{0}), static_cast<std::ptrdiff_t>(size));
    }
}

// A frame's memory kept for the next frame belongs to no image meanwhile: the
// address checker reports a write through a freed image's pixels, as for memory
// given back to the system.
TEST(OskelMemoryDeathTest, AFramesKeptMemoryIsNoImagesUntilTakenAgain)
{
#if defined(__SANITIZE_ADDRESS__)
    BYTE* pixels = nullptr;
    {
        platform::ComPtr<IKQImage> image = MakeImage(VEMTUID_RGBA_RAW_32, 1280, 720);
        ASSERT_TRUE(image);
        pixels = Bytes(image.get());
    }
    EXPECT_DEATH(pixels[1280 * 4 * 360] = 1, "use-after-poison");
    // Taken again, it is the new image's to write.
    platform::ComPtr<IKQImage> again = MakeImage(VEMTUID_RGBA_RAW_32, 1280, 720);
    ASSERT_TRUE(again);
    ASSERT_EQ(Bytes(again.get()), pixels);
    pixels[1280 * 4 * 360] = 1;
    EXPECT_EQ(Bytes(again.get())[1280 * 4 * 360], 1);
#else
    GTEST_SKIP() << "only the address checker sees a kept frame's memory";
#endif
}

TEST(OskelMemory, FramesFromTheHeapStartOnAPageAndSmallImagesOnTheVectorWidth)
{
    // A frame's pixels go to a file opened unbuffered without a copy only from a page start.
    struct Case {
        LONG width, height;
        std::uintptr_t alignment;
    };
    for (const Case c : {Case{1920, 1080, 4096}, Case{256, 128, 4096}, Case{64, 36, 64}, Case{1, 1, 64}}) {
        platform::ComPtr<IKQImage> image = MakeImage(VEMTUID_CbYCrY_16, c.width, c.height);
        ASSERT_TRUE(image);
        BYTE* pixels = Bytes(image.get());
        ULONG size = 0;
        ASSERT_EQ(image->GetBufferSize(&size), S_OK);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels) % c.alignment, 0u) << c.width << "x" << c.height;
        // Every byte is the image's, and it is freed as it was taken (the address checker watches both).
        std::memset(pixels, 0x5A, size);
        EXPECT_EQ(pixels[size - 1], 0x5A);
    }
}

TEST(OskelScale, FlatColourStaysFlatAndRegionsAreChecked)
{
    platform::ComPtr<IKQImage> source = MakeImage(VEMTUID_CbYCrY_16, 8, 8);
    ASSERT_EQ(qbILFillImageWithColor(source.get(), qbILColor(0.5, 0.25, 0.75, 1), 15, nullptr, nullptr), S_OK);
    platform::ComPtr<IKQImage> target = MakeImage(VEMTUID_RGBA_RAW_32, 16, 12);
    ASSERT_EQ(qbILScaleRegion(source.get(), nullptr, target.get(), nullptr), S_OK);
    const BYTE* p = Bytes(target.get());
    for (int i = 0; i < 16 * 12; ++i) {
        EXPECT_NEAR(p[4 * i], 128, 3);
        EXPECT_NEAR(p[4 * i + 1], 64, 3);
        EXPECT_NEAR(p[4 * i + 2], 191, 3);
    }
    const qbILBox outside{0, 0, 9, 8};
    EXPECT_EQ(qbILScaleRegion(source.get(), &outside, target.get(), nullptr), E_INVALIDARG);
}

TEST(OskelScale, WholeImageScaledAndMovedByTheOffsets)
{
    platform::ComPtr<IKQImage> source = MakeImage(VEMTUID_RGBA_RAW_32, 8, 8);
    ASSERT_EQ(qbILFillImageWithColor(source.get(), qbILColor(1, 0, 0, 1), 15, nullptr, nullptr), S_OK);
    platform::ComPtr<IKQImage> target = MakeImage(VEMTUID_RGBA_RAW_32, 16, 12);
    ASSERT_EQ(qbILFillImageWithColor(target.get(), qbILColor(0, 0, 1, 1), 15, nullptr, nullptr), S_OK);
    ASSERT_EQ(qbILScaleImage(source.get(), target.get(), 1, 4, 2, 0, 0.0), S_OK);
    // Rows may lie bottom-up in memory: every row is covered from column 4 on,
    // and the vertical offset leaves exactly two rows uncovered.
    const BYTE* p = Bytes(target.get());
    int coveredRows = 0;
    for (int y = 0; y < 12; ++y) {
        const bool covered = p[4 * (y * 16 + 8)] == 255;
        coveredRows += covered;
        for (int x = 0; x < 16; ++x) {
            const bool moved = covered && x >= 4;
            EXPECT_EQ(p[4 * (y * 16 + x)], moved ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p[4 * (y * 16 + x) + 2], moved ? 0 : 255) << x << "," << y;
        }
    }
    EXPECT_EQ(coveredRows, 10);
    // Without offsets the whole target is covered, as the region scaler does it.
    ASSERT_EQ(qbILScaleImage(source.get(), target.get(), 1, 0, 0, 0, 0.0), S_OK);
    EXPECT_EQ(Bytes(target.get())[0], 255);
    EXPECT_EQ(qbILScaleImage(source.get(), target.get(), 1, 0, 0, 0, 90.0), E_NOTIMPL);
    EXPECT_EQ(qbILScaleImage(source.get(), target.get(), 1, 0, 0, 1, 0.0), E_INVALIDARG);
    EXPECT_EQ(qbILScaleImage(nullptr, target.get(), 1, 0, 0, 0, 0.0), E_POINTER);
}

// Line planes are scaled in their planes: a picture of flat colour cells gives,
// inside each cell, the codes that its packed 2.14 pixels give scaled through RGB
// and then laid into planes, within a code; the boxes land where they say, the
// Cb and Cr of a box from an even column past 0 included, and no sample of the
// target outside its box changes. A box with an odd edge splits a pair of
// pixels that share their Cb and Cr, and goes through RGB to the same codes.
TEST(OskelScale, LinePlanesScaleInTheirPlanesToTheCodesOfThePackedPixelsScaledThroughRgb)
{
    const LONG w = 64, h = 36, tw = 100, th = 60, cell = 8, cellRows = 12;
    // 8 x 3 cells, each of its own colour, with Cb and Cr apart in most.
    platform::ComPtr<IKQImage> cells = MakeImage(VEMTUID_RGBA_FLOAT, w, h);
    float* f = FloatPixels(cells.get());
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const int index = static_cast<int>(x / cell + 8 * (y / cellRows));
            float* p = f + 4 * (y * w + x);
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<float>((index * 5 + c * 3) % 7) / 6.0f;
            p[3] = 1;
        }
    platform::ComPtr<IKQImage> planes = MakeImage(VEMTUID_YCbCr709_422_10_LP, w, h);
    platform::ComPtr<IKQImage> packed = MakeImage(VEMTUID_CbYCrY709_S2_14, w, h);
    for (IKQImage* target : {planes.get(), packed.get()})
        ASSERT_EQ(qbILConvertImage(cells.get(), target, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15), S_OK);
    const bool topDown = vemtIsFormatTopDown(VEMTUID_YCbCr709_422_10_LP) != 0;
    struct Case {
        qbILBox source, target;
    };
    const Case cases[] = {{{6, 4, 58, 32}, {4, 2, 100, 56}}, {{5, 4, 57, 32}, {3, 2, 99, 56}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.left);
        platform::ComPtr<IKQImage> scaled = MakeImage(VEMTUID_YCbCr709_422_10_LP, tw, th);
        ULONG bytes = 0;
        ASSERT_EQ(scaled->GetBufferSize(&bytes), S_OK);
        ASSERT_EQ(bytes, static_cast<ULONG>(4 * tw * th));
        std::memset(Bytes(scaled.get()), 0x5A, bytes);
        ASSERT_EQ(qbILScaleRegion(planes.get(), &c.source, scaled.get(), &c.target), S_OK);
        // The packed pixels scaled through RGB, then laid into planes.
        platform::ComPtr<IKQImage> throughRgb = MakeImage(VEMTUID_CbYCrY709_S2_14, tw, th);
        ASSERT_EQ(qbILScaleRegion(packed.get(), &c.source, throughRgb.get(), &c.target), S_OK);
        platform::ComPtr<IKQImage> reference = MakeImage(VEMTUID_YCbCr709_422_10_LP, tw, th);
        ASSERT_EQ(
            qbILConvertImage(throughRgb.get(), reference.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15),
            S_OK);
        const auto line = [&](IKQImage* image, LONG y) { return Bytes(image) + 4 * tw * (topDown ? y : th - 1 - y); };
        const double sx = double(c.target.right - c.target.left) / (c.source.right - c.source.left);
        const double sy = double(c.target.bottom - c.target.top) / (c.source.bottom - c.source.top);
        int centres = 0;
        for (LONG cy = cellRows / 2; cy < h; cy += cellRows)
            for (LONG cx = cell / 2; cx < w; cx += cell) {
                if (cx < c.source.left || cx >= c.source.right || cy < c.source.top || cy >= c.source.bottom)
                    continue;
                const LONG x = c.target.left + std::lround((cx - c.source.left + 0.5) * sx - 0.5);
                const LONG y = c.target.top + std::lround((cy - c.source.top + 0.5) * sy - 0.5);
                SCOPED_TRACE(::testing::Message() << "cell centre " << cx << "," << cy << " at " << x << "," << y);
                const BYTE* got = line(scaled.get(), y);
                const BYTE* want = line(reference.get(), y);
                EXPECT_NEAR(Word(got + 2 * x), Word(want + 2 * x), 1) << "Y";
                EXPECT_NEAR(Word(got + 2 * tw + 2 * (x / 2)), Word(want + 2 * tw + 2 * (x / 2)), 1) << "Cb";
                EXPECT_NEAR(Word(got + 3 * tw + 2 * (x / 2)), Word(want + 3 * tw + 2 * (x / 2)), 1) << "Cr";
                ++centres;
            }
        EXPECT_EQ(centres, 18);
        if (c.target.left % 2 != 0)
            continue;
        // Outside the box every sample keeps what the target held.
        for (LONG y = 0; y < th; ++y) {
            const BYTE* got = line(scaled.get(), y);
            const bool inRows = y >= c.target.top && y < c.target.bottom;
            for (LONG x = 0; x < tw; ++x) {
                if (inRows && x >= c.target.left && x < c.target.right)
                    continue;
                ASSERT_EQ(Word(got + 2 * x), 0x5A5A) << "Y " << x << "," << y;
                ASSERT_EQ(Word(got + 2 * tw + 2 * (x / 2)), 0x5A5A) << "Cb " << x << "," << y;
                ASSERT_EQ(Word(got + 3 * tw + 2 * (x / 2)), 0x5A5A) << "Cr " << x << "," << y;
            }
        }
    }
}

// RGB is scaled into line planes by the scaler's own conversion: inside each
// flat colour cell the codes are those of the cell's colour laid into planes by
// the library's conversion and scaled in the planes, within a code, in either
// matrix, the cells' rows where they were; no sample of the target outside its
// box changes.
TEST(OskelScale, RgbScalesIntoLinePlanesToTheCodesOfItsColoursLaidIntoPlanes)
{
    const LONG w = 64, h = 36, tw = 100, th = 60, cell = 8, cellRows = 12;
    platform::ComPtr<IKQImage> cells = MakeImage(VEMTUID_RGBA_FLOAT, w, h);
    float* f = FloatPixels(cells.get());
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const int index = static_cast<int>(x / cell + 8 * (y / cellRows));
            float* p = f + 4 * (y * w + x);
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<float>((index * 5 + c * 3) % 7) / 6.0f;
            p[3] = 1;
        }
    const qbILBox source{6, 4, 58, 32};
    const qbILBox target{4, 2, 100, 56};
    // Float and 8-bit RGB through the general road, 2.14 RGBA and RGB (the transcode's read) by integers.
    const std::pair<const char*, const GUID*> sources[] = {{"float RGBA", &VEMTUID_RGBA_FLOAT},
                                                           {"2.14 RGBA", &VEMTUID_RGBA_S2_14},
                                                           {"2.14 RGB", &VEMTUID_RGB_S2_14},
                                                           {"8-bit BGRA", &VEMTUID_BGRA_RAW_32}};
    for (const auto& [name, rgb] : sources)
        for (const GUID* planesFormat : {&VEMTUID_YCbCr709_422_10_LP, &VEMTUID_YCbCr_422_10_LP}) {
            SCOPED_TRACE(::testing::Message() << name << ", 709 " << vemtIsFormat709(*planesFormat));
            platform::ComPtr<IKQImage> pixels = MakeImage(*rgb, w, h);
            platform::ComPtr<IKQImage> planes = MakeImage(*planesFormat, w, h);
            ASSERT_EQ(
                qbILConvertImage(cells.get(), pixels.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15),
                S_OK);
            ASSERT_EQ(
                qbILConvertImage(pixels.get(), planes.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15),
                S_OK);
            platform::ComPtr<IKQImage> scaled = MakeImage(*planesFormat, tw, th);
            platform::ComPtr<IKQImage> reference = MakeImage(*planesFormat, tw, th);
            ULONG bytes = 0;
            ASSERT_EQ(scaled->GetBufferSize(&bytes), S_OK);
            std::memset(Bytes(scaled.get()), 0x5A, bytes);
            ASSERT_EQ(qbILScaleRegion(pixels.get(), &source, scaled.get(), &target), S_OK);
            ASSERT_EQ(qbILScaleRegion(planes.get(), &source, reference.get(), &target), S_OK);
            const bool topDown = vemtIsFormatTopDown(*planesFormat) != 0;
            const auto line = [&](IKQImage* image, LONG y) {
                return Bytes(image) + 4 * tw * (topDown ? y : th - 1 - y);
            };
            const double sx = double(target.right - target.left) / (source.right - source.left);
            const double sy = double(target.bottom - target.top) / (source.bottom - source.top);
            int centres = 0;
            for (LONG cy = cellRows / 2; cy < h; cy += cellRows)
                for (LONG cx = cell / 2; cx < w; cx += cell) {
                    if (cx < source.left || cx >= source.right || cy < source.top || cy >= source.bottom)
                        continue;
                    const LONG x = target.left + std::lround((cx - source.left + 0.5) * sx - 0.5);
                    const LONG y = target.top + std::lround((cy - source.top + 0.5) * sy - 0.5);
                    SCOPED_TRACE(::testing::Message() << "cell centre " << cx << "," << cy);
                    const BYTE* got = line(scaled.get(), y);
                    const BYTE* want = line(reference.get(), y);
                    EXPECT_NEAR(Word(got + 2 * x), Word(want + 2 * x), 1) << "Y";
                    EXPECT_NEAR(Word(got + 2 * tw + 2 * (x / 2)), Word(want + 2 * tw + 2 * (x / 2)), 1) << "Cb";
                    EXPECT_NEAR(Word(got + 3 * tw + 2 * (x / 2)), Word(want + 3 * tw + 2 * (x / 2)), 1) << "Cr";
                    ++centres;
                }
            EXPECT_EQ(centres, 18);
            for (LONG y = 0; y < th; ++y) {
                const BYTE* got = line(scaled.get(), y);
                const bool inRows = y >= target.top && y < target.bottom;
                for (LONG x = 0; x < tw; ++x) {
                    if (inRows && x >= target.left && x < target.right)
                        continue;
                    ASSERT_EQ(Word(got + 2 * x), 0x5A5A) << "Y " << x << "," << y;
                    ASSERT_EQ(Word(got + 2 * tw + 2 * (x / 2)), 0x5A5A) << "Cb " << x << "," << y;
                }
            }
        }
}

// A 2.14 RGB box of more pixels than its target's, whose planes are made a band
// at a time for the scaler, comes out byte for byte as FFmpeg's scaler gives the
// same planes scaled whole in one call: the box of an odd number of rows, not a
// whole number of bands, with samples below black and above white, into a box
// inside a target of either matrix, whose other samples are left as they were.
TEST(OskelScale, RgbScaledDownIntoLinePlanesAsTheScalerScalesItsPlanesWhole)
{
    const LONG w = 150, h = 101, tw = 80, th = 60;
    const qbILBox source{6, 3, 144, 100};
    const qbILBox target{4, 5, 68, 55};
    const int sw = source.right - source.left, sh = source.bottom - source.top;
    const int dw = target.right - target.left, dh = target.bottom - target.top;
    platform::ComPtr<IKQImage> rgb = MakeImage(VEMTUID_RGB_S2_14, w, h);
    auto* samples = reinterpret_cast<std::int16_t*>(Bytes(rgb.get()));
    for (LONG i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            samples[3 * i + c] = static_cast<std::int16_t>(-600 + (i * (13 + 7 * c) + 977 * c) % 17600);
    const bool sourceTopDown = vemtIsFormatTopDown(VEMTUID_RGB_S2_14) != 0;
    for (const GUID* planesFormat : {&VEMTUID_YCbCr709_422_10_LP, &VEMTUID_YCbCr_422_10_LP}) {
        const bool is709 = vemtIsFormat709(*planesFormat) != 0;
        SCOPED_TRACE(::testing::Message() << "709 " << is709);
        platform::ComPtr<IKQImage> scaled = MakeImage(*planesFormat, tw, th);
        ULONG bytes = 0;
        ASSERT_EQ(scaled->GetBufferSize(&bytes), S_OK);
        std::memset(Bytes(scaled.get()), 0x5A, bytes);
        ASSERT_EQ(qbILScaleRegion(rgb.get(), &source, scaled.get(), &target), S_OK);

        // The box's planes G, B and R at the scaler's white (255 * 256, 2.14 times 255 / 64
        // rounded), held to 16 bits, their rows in the target's line order.
        const bool topDown = vemtIsFormatTopDown(*planesFormat) != 0;
        const std::size_t plane = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh);
        std::vector<std::uint16_t> planes(3 * plane);
        for (int row = 0; row < sh; ++row) {
            const LONG line = source.top + (topDown ? row : sh - 1 - row);
            const std::int16_t* px = samples + 3 * ((sourceTopDown ? line : h - 1 - line) * w + source.left);
            for (int x = 0; x < sw; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int planeOf = c == 0 ? 2 : c - 1; // R, G, B into the planes G, B, R
                    planes[static_cast<std::size_t>(planeOf) * plane + static_cast<std::size_t>(row * sw + x)] =
                        static_cast<std::uint16_t>(std::clamp((px[3 * x + c] * 255 + 32) >> 6, 0, 65535));
                }
        }
        SwsContext* context = sws_alloc_context();
        ASSERT_NE(context, nullptr);
        av_opt_set_int(context, "srcw", sw, 0);
        av_opt_set_int(context, "srch", sh, 0);
        av_opt_set_int(context, "dstw", dw, 0);
        av_opt_set_int(context, "dsth", dh, 0);
        av_opt_set_int(context, "src_format", AV_PIX_FMT_GBRP16LE, 0);
        av_opt_set_int(context, "dst_format", AV_PIX_FMT_YUV422P10LE, 0);
        av_opt_set_int(context, "sws_flags", SWS_BICUBIC, 0);
        ASSERT_GE(sws_init_context(context, nullptr, nullptr), 0);
        const int* coefficients = sws_getCoefficients(is709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        ASSERT_GE(sws_setColorspaceDetails(context, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16), 0);
        std::vector<std::uint16_t> y(static_cast<std::size_t>(dw * dh)), cb(static_cast<std::size_t>(dw / 2 * dh)),
            cr(cb.size());
        const uint8_t* const in[4] = {reinterpret_cast<const uint8_t*>(planes.data()),
                                      reinterpret_cast<const uint8_t*>(planes.data() + plane),
                                      reinterpret_cast<const uint8_t*>(planes.data() + 2 * plane), nullptr};
        const int inStrides[4] = {2 * sw, 2 * sw, 2 * sw, 0};
        uint8_t* const out[4] = {reinterpret_cast<uint8_t*>(y.data()), reinterpret_cast<uint8_t*>(cb.data()),
                                 reinterpret_cast<uint8_t*>(cr.data()), nullptr};
        const int outStrides[4] = {2 * dw, dw, dw, 0};
        const int lines = sws_scale(context, in, inStrides, 0, sh, out, outStrides);
        sws_freeContext(context);
        ASSERT_EQ(lines, dh);

        // Each stored line of the target: its Y samples, then its Cb, then its Cr.
        const BYTE* stored = Bytes(scaled.get());
        const LONG top = topDown ? target.top : th - target.bottom;
        const int chroma = (tw + 1) / 2;
        for (LONG row = 0; row < th; ++row) {
            const BYTE* line = stored + 4 * tw * row;
            const bool inRows = row >= top && row < top + dh;
            for (LONG x = 0; x < tw; ++x) {
                const bool inBox = inRows && x >= target.left && x < target.right;
                const std::size_t at = inBox ? static_cast<std::size_t>((row - top) * dw + (x - target.left)) : 0;
                ASSERT_EQ(Word(line + 2 * x), inBox ? y[at] : 0x5A5A) << "Y " << x << "," << row;
                if (x % 2)
                    continue;
                const std::size_t pair = at / 2;
                ASSERT_EQ(Word(line + 2 * tw + x), inBox ? cb[pair] : 0x5A5A) << "Cb " << x << "," << row;
                ASSERT_EQ(Word(line + 2 * tw + 2 * chroma + x), inBox ? cr[pair] : 0x5A5A) << "Cr " << x << "," << row;
            }
        }
    }
}

// A source whose rows come to a row scale a band at a time from its top, in
// another format than the source's (as a reader makes them: float RGBA, or 8-bit
// RGBA stored bottom up, of full range or video levels, or 8-bit BGR), gives its target the bytes qbILScaleRegion gives
// it from the whole source: into line planes of either matrix and into 8-bit pairs, the whole source or a box of it
// that leaves rows out above and below, in bands of one row, of the scaler's band, of an odd count and of more rows
// than the source.
TEST(OskelScale, RowsTakenInBandsScaleAsTheWholeSourceDoes)
{
    const LONG w = 150, h = 101, tw = 80, th = 60;
    platform::ComPtr<IKQImage> floats = MakeImage(VEMTUID_RGBA_FLOAT, w, h);
    float* f = FloatPixels(floats.get());
    for (LONG i = 0; i < w * h; ++i)
        for (int c = 0; c < 4; ++c)
            f[4 * i + c] = c == 3 ? 1.0f : static_cast<float>((i * (3 + 2 * c) + 5 * c) % 29) / 27.0f - 0.02f;
    const GUID* targets[] = {&VEMTUID_YCbCr709_422_10_LP, &VEMTUID_YCbCr_422_10_LP, &VEMTUID_CbYCrY709_16};
    const std::pair<qbILBox, qbILBox> boxes[] = {{{0, 0, w, h}, {0, 0, tw, th}}, {{6, 13, 144, 88}, {4, 5, 68, 55}}};
    const GUID* bandFormats[] = {&VEMTUID_RGBA_FLOAT, &MFIF_RGBA_RAW_32, &VEMTUID_RGBA_RAW_32_VIDEO,
                                 &VEMTUID_BGR_RAW_24};
    for (const GUID* const& bandFormat : bandFormats) {
        // The whole source the band's rows make, converted as the rows are.
        platform::ComPtr<IKQImage> made = MakeImage(*bandFormat, w, h);
        ASSERT_EQ(qbILConvertImage(floats.get(), made.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15),
                  S_OK);
        platform::ComPtr<IKQImage> rgb = MakeImage(VEMTUID_RGB_S2_14, w, h);
        ASSERT_EQ(qbILConvertImage(made.get(), rgb.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15), S_OK);
        for (const GUID* format : targets)
            for (const auto& [source, target] : boxes)
                for (const LONG bandRows : {1, 16, 37, 128}) {
                    SCOPED_TRACE(::testing::Message() << "band of " << bandRows << " rows, "
                                                      << "band format " << (&bandFormat - bandFormats) << ", target "
                                                      << (format - targets[0]) << ", box top " << source.top);
                    platform::ComPtr<IKQImage> whole = MakeImage(*format, tw, th);
                    platform::ComPtr<IKQImage> banded = MakeImage(*format, tw, th);
                    ULONG bytes = 0;
                    ASSERT_EQ(whole->GetBufferSize(&bytes), S_OK);
                    std::memset(Bytes(whole.get()), 0x5A, bytes);
                    std::memset(Bytes(banded.get()), 0x5A, bytes);
                    ASSERT_EQ(qbILScaleRegion(rgb.get(), &source, whole.get(), &target), S_OK);
                    qbILRowScale* scale = nullptr;
                    ASSERT_EQ(qbILBeginRowScale(VEMTUID_RGB_S2_14, w, h, &source, banded.get(), &target, &scale), S_OK);
                    platform::ComPtr<IKQImage> band = MakeImage(*bandFormat, w, bandRows);
                    for (LONG top = 0; top < h; top += bandRows) {
                        const LONG rows = std::min(bandRows, h - top);
                        const qbILBox from{0, top, w, top + rows};
                        ASSERT_EQ(qbILConvertImage(made.get(), band.get(), VEMTUID_NULL, qbILGetAllFlags(), &from,
                                                   nullptr, 15),
                                  S_OK);
                        EXPECT_EQ(qbILRowScaleDone(scale), top < source.bottom ? S_FALSE : S_OK);
                        const qbILBox taken{0, 0, w, rows};
                        ASSERT_EQ(qbILRowScaleTake(scale, band.get(), &taken, top), S_OK);
                    }
                    EXPECT_EQ(qbILRowScaleDone(scale), S_OK);
                    qbILEndRowScale(scale);
                    ASSERT_EQ(std::memcmp(Bytes(whole.get()), Bytes(banded.get()), bytes), 0);
                }
    }
}

// A row scale is made only where the scaler takes the rows from the top of a
// source of more pixels than its target's box: a smaller source and a target
// that is neither line planes nor 8-bit pairs take the whole-frame road. Rows
// out of order are refused, and a scale that lacks rows is not done.
TEST(OskelScale, ARowScaleIsMadeForTheScalesThatTakeRowsFromTheTopAndTakesThemInOrder)
{
    platform::ComPtr<IKQImage> planes = MakeImage(VEMTUID_YCbCr709_422_10_LP, 80, 60);
    platform::ComPtr<IKQImage> rgba = MakeImage(VEMTUID_RGBA_RAW_64, 80, 60);
    qbILRowScale* scale = nullptr;
    EXPECT_EQ(qbILBeginRowScale(VEMTUID_RGB_S2_14, 80, 60, nullptr, planes.get(), nullptr, &scale), S_FALSE);
    EXPECT_EQ(qbILBeginRowScale(VEMTUID_RGB_S2_14, 40, 200, nullptr, planes.get(), nullptr, &scale), S_OK);
    ASSERT_NE(scale, nullptr);
    qbILEndRowScale(scale);
    scale = nullptr;
    EXPECT_EQ(qbILBeginRowScale(VEMTUID_RGB_S2_14, 160, 120, nullptr, rgba.get(), nullptr, &scale), S_FALSE);
    EXPECT_EQ(scale, nullptr);
    const qbILBox outside{0, 0, 161, 120};
    EXPECT_EQ(qbILBeginRowScale(VEMTUID_RGB_S2_14, 160, 120, &outside, planes.get(), nullptr, &scale), E_INVALIDARG);

    ASSERT_EQ(qbILBeginRowScale(VEMTUID_RGB_S2_14, 160, 120, nullptr, planes.get(), nullptr, &scale), S_OK);
    platform::ComPtr<IKQImage> band = MakeImage(VEMTUID_RGBA_FLOAT, 160, 16);
    const qbILBox rows{0, 0, 160, 16};
    EXPECT_EQ(qbILRowScaleTake(scale, band.get(), &rows, 16), E_UNEXPECTED);
    EXPECT_EQ(qbILRowScaleTake(scale, band.get(), &rows, 0), S_OK);
    EXPECT_EQ(qbILRowScaleTake(scale, band.get(), &rows, 0), E_UNEXPECTED);
    EXPECT_EQ(qbILRowScaleTake(scale, band.get(), &rows, 16), S_OK);
    EXPECT_EQ(qbILRowScaleDone(scale), S_FALSE);
    qbILEndRowScale(scale);
}

// A reader's bands go into the image's place when it has no row taker, or one
// that does not take the picture's size (the image then holds what a conversion
// of the whole picture gives); a taker that takes it gets every band in order
// and the image holds no pixels.
TEST(OskelRows, BandsGoIntoTheImageOrToItsRowTaker)
{
    struct Taker : qbILRowTaker {
        LONG wanted = 0;
        std::vector<std::pair<LONG, LONG>> bands; // first row and count
        bool Begin(const GUID& format, LONG, LONG height) override
        {
            EXPECT_EQ(format, VEMTUID_RGB_S2_14);
            return height == wanted;
        }
        HRESULT Take(IUnknown*, const qbILBox& box, LONG top) override
        {
            bands.emplace_back(top, box.bottom - box.top);
            return S_OK;
        }
    };
    const LONG w = 24, h = 40;
    platform::ComPtr<IKQImage> floats = MakeImage(VEMTUID_RGBA_FLOAT, w, h);
    float* f = FloatPixels(floats.get());
    for (LONG i = 0; i < 4 * w * h; ++i)
        f[i] = static_cast<float>(i % 97) / 96.0f;
    platform::ComPtr<IKQImage> expected = MakeImage(VEMTUID_RGB_S2_14, w, h);
    ASSERT_EQ(qbILConvertImage(floats.get(), expected.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15),
              S_OK);
    // Without a taker, with one that does not take the picture, with one that does.
    for (const auto& [withTaker, taken] : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
        SCOPED_TRACE(::testing::Message() << "taker " << withTaker << ", taken " << taken);
        Taker taker;
        taker.wanted = taken ? h : h + 1;
        platform::ComPtr<IKQImage> image;
        ASSERT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
        ASSERT_EQ(image->SetFormat(VEMTUID_RGB_S2_14), S_OK);
        if (withTaker) {
            ASSERT_EQ(qbILSetRowTaker(image.get(), &taker), S_OK);
        }
        ASSERT_EQ(qbILBeginRows(image.get(), w, h), taken ? S_FALSE : S_OK);
        platform::ComPtr<IKQImage> band = MakeImage(VEMTUID_RGBA_FLOAT, w, 16);
        for (LONG top = 0; top < h; top += 16) {
            const LONG rows = std::min<LONG>(16, h - top);
            const qbILBox from{0, top, w, top + rows};
            ASSERT_EQ(qbILConvertImage(floats.get(), band.get(), VEMTUID_NULL, qbILGetAllFlags(), &from, nullptr, 15),
                      S_OK);
            const qbILBox box{0, 0, w, rows};
            ASSERT_EQ(qbILPutRows(band.get(), image.get(), &box, top), S_OK);
        }
        ASSERT_EQ(qbILSetRowTaker(image.get(), nullptr), S_OK);
        LONG iw = 0, ih = 0;
        ASSERT_EQ(image->GetSize(&iw, &ih), S_OK);
        EXPECT_EQ(iw, w);
        EXPECT_EQ(ih, h);
        void* pixels = nullptr;
        image->GetPixels(&pixels);
        if (taken) {
            EXPECT_EQ(pixels, nullptr);
            EXPECT_EQ(taker.bands, (std::vector<std::pair<LONG, LONG>>{{0, 16}, {16, 16}, {32, 8}}));
            continue;
        }
        EXPECT_TRUE(taker.bands.empty());
        ULONG bytes = 0;
        ASSERT_EQ(image->GetBufferSize(&bytes), S_OK);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(std::memcmp(pixels, Bytes(expected.get()), bytes), 0);
    }
}

// A picture of known bytes, in caller memory with a margin after it, scaled into
// boxes 1 to 17, 32 and 48 pixels wide and of odd heights at its left, inside it
// and at its right edge on its first and on its last lines (whole, and field by
// field), from RGB and from Y'CbCr, bigger and smaller than the box, into either
// matrix of the line planes and into 8-bit pairs: every sample of a pixel outside the box, and the
// margin, keep their bytes; inside a box that splits no pair the samples are those
// of the same scaling into a picture of the box's own size. A Cb or Cr sample that
// a pixel outside the box shares with one inside it is written by the box.
TEST(OskelScale, IntoABoxOfAnyWidthEverySampleBesideItKeepsItsValue)
{
    // Every byte of the picture and its margin at first: a code the conversions take
    // back as it was, 771 in the words of the line planes.
    constexpr BYTE kKept = 0x03;
    constexpr std::size_t kMargin = 256;
    constexpr LONG tw = 70, th = 9;
    // Lines of Y and of Cb and Cr of every length short of a vector of the scaler's and a little past it,
    // and lines of a whole number of them with Cb and Cr of half a number.
    const LONG widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 32, 48};
    struct Target {
        const char* name;
        const GUID* format;
        const GUID* planes; // the line planes whose scaling is the Y'CbCr source
    };
    const Target targets[] = {{"709 line planes", &VEMTUID_YCbCr709_422_10_LP, &VEMTUID_YCbCr709_422_10_LP},
                              {"601 line planes", &VEMTUID_YCbCr_422_10_LP, &VEMTUID_YCbCr_422_10_LP},
                              {"709 8-bit pairs", &VEMTUID_CbYCrY709_16, &VEMTUID_YCbCr709_422_10_LP}};
    // The byte offset and size of sample `kind` (Y, Cb, Cr) of pixel x in a stored line `width` pixels wide.
    const auto sampleAt = [](const GUID& format, LONG width, int kind, LONG x) -> std::pair<std::size_t, int> {
        const auto pair = static_cast<std::size_t>(x / 2);
        if (format == VEMTUID_CbYCrY709_16)
            return {4 * pair + (kind == 0 ? 1 + 2 * static_cast<std::size_t>(x % 2) : kind == 1 ? 0 : 2), 1};
        const auto w = static_cast<std::size_t>(width), chroma = static_cast<std::size_t>(width + 1) / 2;
        return {kind == 0 ? 2 * static_cast<std::size_t>(x) : 2 * w + 2 * pair + (kind == 2 ? 2 * chroma : 0), 2};
    };
    const auto valueAt = [](const BYTE* line, std::pair<std::size_t, int> at) {
        return at.second == 1 ? unsigned{line[at.first]} : unsigned{Word(line + at.first)};
    };
    // Grey ramps of their own in R, G and B, so that Y, Cb and Cr vary along the line.
    const auto ramps = [](LONG w, LONG h) {
        platform::ComPtr<IKQImage> floats = MakeImage(VEMTUID_RGBA_FLOAT, w, h);
        float* f = FloatPixels(floats.get());
        for (LONG i = 0; i < w * h; ++i)
            for (int c = 0; c < 4; ++c)
                f[4 * i + c] = c == 3 ? 1.0f : static_cast<float>((i * (3 + 2 * c) + 5 * c) % 23) / 22.0f;
        return floats;
    };
    for (const Target& t : targets) {
        const bool topDown = vemtIsFormatTopDown(*t.format) != 0;
        for (const auto& [sw, sh] : {std::pair<LONG, LONG>{24, 15}, std::pair<LONG, LONG>{6, 3}}) {
            platform::ComPtr<IKQImage> floats = ramps(sw, sh);
            platform::ComPtr<IKQImage> rgb = MakeImage(VEMTUID_RGB_S2_14, sw, sh);
            platform::ComPtr<IKQImage> planes = MakeImage(*t.planes, sw, sh);
            for (IKQImage* source : {rgb.get(), planes.get()})
                ASSERT_EQ(qbILConvertImage(floats.get(), source, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15),
                          S_OK);
            for (const auto& [sourceName, source] : {std::pair<const char*, IKQImage*>{"2.14 RGB", rgb.get()},
                                                     std::pair<const char*, IKQImage*>{"line planes", planes.get()}})
                for (const LONG width : widths) {
                    const LONG height = 1 + 2 * (width % 4);
                    // The boxes at the right edge end a line and hold the first and the last line
                    // the picture stores. The one at the bottom starts on an even line, as a picture
                    // of its own size does, so its fields scaled apart are those of that picture.
                    const std::pair<qbILBox, bool> placed[] = {
                        {{0, 1, width, 1 + height}, false},
                        {{9 + width % 2, 2, 9 + width % 2 + width, 2 + height}, false},
                        {{tw - width, 0, tw, height}, false},
                        {{tw - width, th - height, tw, th}, false},
                        {{tw - width, th - height, tw, th}, true}};
                    for (const auto& [box, byField] : placed) {
                        SCOPED_TRACE(::testing::Message() << t.name << " from " << sourceName << " " << sw << "x" << sh
                                                          << ", box " << box.left << "," << box.top << " " << width
                                                          << "x" << height << (byField ? " by field" : ""));
                        platform::ComPtr<IKQImage> target;
                        ASSERT_EQ(qbILCreateImage(IID_IKQImage, target.put_void()), S_OK);
                        ASSERT_EQ(target->SetFormat(*t.format), S_OK);
                        ASSERT_EQ(target->SetSize(tw, th), S_OK);
                        ULONG bytes = 0;
                        ASSERT_EQ(target->GetBufferSize(&bytes), S_OK);
                        std::vector<BYTE> memory(bytes + kMargin, kKept);
                        ASSERT_EQ(target->AttachMemory(memory.data(), bytes), S_OK);
                        const auto scale = byField ? qbILScaleRegionByField : qbILScaleRegion;
                        ASSERT_EQ(scale(source, nullptr, target.get(), &box), S_OK);
                        platform::ComPtr<IKQImage> alone = MakeImage(*t.format, width, height);
                        ASSERT_EQ(scale(source, nullptr, alone.get(), nullptr), S_OK);
                        ULONG aloneBytes = 0;
                        ASSERT_EQ(alone->GetBufferSize(&aloneBytes), S_OK);
                        const std::size_t stride = bytes / th, aloneStride = aloneBytes / height;
                        // A box that splits a pair goes through RGB, as a picture of its size does not.
                        const bool paired = box.left % 2 == 0 && box.right % 2 == 0;
                        // The first sample that is not what it should be, and how many are not.
                        int wrong = 0;
                        ::testing::Message first;
                        for (LONG y = 0; y < th; ++y) {
                            const BYTE* line =
                                memory.data() + stride * static_cast<std::size_t>(topDown ? y : th - 1 - y);
                            const bool inRows = y >= box.top && y < box.bottom;
                            const LONG row = y - box.top;
                            const BYTE* own = Bytes(alone.get()) +
                                              aloneStride * static_cast<std::size_t>(topDown ? row : height - 1 - row);
                            for (LONG x = 0; x < tw; ++x)
                                for (int kind = 0; kind < 3; ++kind) {
                                    // The pixels whose sample this is: its own, or both of its pair.
                                    const LONG left = kind == 0 ? x : x / 2 * 2, right = kind == 0 ? x : left + 1;
                                    const auto at = sampleAt(*t.format, tw, kind, x);
                                    const unsigned got = valueAt(line, at);
                                    unsigned want = got;
                                    if (!inRows || right < box.left || left >= box.right)
                                        want = at.second == 1 ? kKept : kKept * 0x101u;
                                    else if (paired && left >= box.left && right < box.right)
                                        want = valueAt(own, sampleAt(*t.format, width, kind, x - box.left));
                                    if (got != want && wrong++ == 0)
                                        first << "kind " << kind << " at " << x << "," << y << ": " << got << " where "
                                              << want << " belongs";
                                }
                        }
                        EXPECT_EQ(wrong, 0) << first;
                        for (std::size_t i = bytes; i < memory.size(); ++i)
                            ASSERT_EQ(memory[i], kKept) << "byte " << i - bytes << " past the picture";
                    }
                }
        }
    }
}

// Line planes scaled into 8-bit 4:2:2 of their matrix keep the codes above white
// and below black that the 8-bit samples hold: bands of Y 1000, 940, 64 and 16
// come out 250, 235, 16 and 4 at their centres, the colour difference neutral.
TEST(OskelScale, LinePlanesScaledIntoEightBitColourDifferenceKeepCodesOutsideTheNominalRange)
{
    const LONG w = 64, h = 36, tw = 100, th = 60;
    const int bands[] = {1000, 940, 64, 16};
    platform::ComPtr<IKQImage> planes = MakeImage(VEMTUID_YCbCr709_422_10_LP, w, h);
    BYTE* p = Bytes(planes.get());
    for (LONG y = 0; y < h; ++y) {
        BYTE* line = p + 4 * w * y;
        for (LONG x = 0; x < w; ++x) {
            const int code = bands[x / (w / 4)];
            line[2 * x] = static_cast<BYTE>(code);
            line[2 * x + 1] = static_cast<BYTE>(code >> 8);
        }
        for (LONG x = 0; x < w; ++x) // Cb, then Cr: w / 2 samples each
            line[2 * w + 2 * x] = 0, line[2 * w + 2 * x + 1] = 2;
    }
    platform::ComPtr<IKQImage> packed = MakeImage(VEMTUID_CbYCrY709_16, tw, th);
    ASSERT_EQ(qbILScaleRegion(planes.get(), nullptr, packed.get(), nullptr), S_OK);
    const BYTE* q = Bytes(packed.get());
    for (LONG y : {LONG{10}, th / 2, th - 10})
        for (int band = 0; band < 4; ++band) {
            const LONG x = (2 * band + 1) * tw / 8 / 2 * 2; // the first pixel of a pair
            const BYTE* pair = q + 2 * tw * y + 2 * x;
            SCOPED_TRACE(::testing::Message() << "band " << band << ", line " << y);
            EXPECT_EQ(pair[1], bands[band] / 4) << "Y";
            EXPECT_EQ(pair[3], bands[band] / 4) << "Y";
            EXPECT_EQ(pair[0], 128) << "Cb";
            EXPECT_EQ(pair[2], 128) << "Cr";
        }
}

// The mean red (0 to 1) of every picture line of an image, its top line first,
// read through a conversion into float RGBA.
std::vector<float> LineReds(IKQImage* image)
{
    LONG w = 0, h = 0;
    image->GetSize(&w, &h);
    platform::ComPtr<IKQImage> floats = MakeImage(MFIF_RGBA_FLOAT, w, h);
    if (!floats || qbILConvertImage(image, floats.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15) != S_OK)
        return {};
    const float* p = FloatPixels(floats.get());
    const bool topDown = vemtIsFormatTopDown(MFIF_RGBA_FLOAT) != 0;
    std::vector<float> reds;
    for (LONG line = 0; line < h; ++line) {
        const LONG row = topDown ? line : h - 1 - line;
        float sum = 0;
        for (LONG x = 0; x < w; ++x)
            sum += p[4 * (row * w + x)];
        reds.push_back(sum / static_cast<float>(w));
    }
    return reds;
}

TEST(OskelScale, ByFieldScalesEachFieldOntoTheOutputFieldOfItsParity)
{
    // A two-field picture, grey 0.25 on every other line and 0.75 on the rest (the
    // fill counts rows as the image stores them), scaled from 8 lines onto 12
    // through every road of the scaler, of either line order, and into a box whose
    // top line is odd: each output line holds the grey of the source field of its
    // parity, where scaling the frame whole mixes them.
    struct Case {
        const char* road;
        GUID from;
        GUID to;
        qbILBox box; // in a target of 32 x 14
    };
    const qbILBox whole{0, 0, 32, 12};
    const qbILBox lowered{0, 1, 32, 13};
    const Case cases[] = {
        {"line planes", VEMTUID_YCbCr709_422_10_LP, VEMTUID_YCbCr709_422_10_LP, whole},
        {"line planes into 8-bit pairs", VEMTUID_YCbCr709_422_10_LP, VEMTUID_CbYCrY709_16, lowered},
        {"RGB into line planes", VEMTUID_RGBA_S2_14, VEMTUID_YCbCr709_422_10_LP, whole},
        {"RGB into 8-bit pairs", VEMTUID_RGBA_S2_14, VEMTUID_CbYCrY709_16, whole},
        {"RGB into 8-bit pairs, lowered", VEMTUID_RGBA_S2_14, VEMTUID_CbYCrY709_16, lowered},
        {"bottom-up 8-bit RGB into 8-bit pairs", VEMTUID_RGBA_RAW_32, VEMTUID_CbYCrY709_16, lowered},
        {"bottom-up RGB through bottom-up 16-bit RGBA", VEMTUID_RGBA_RAW_32, VEMTUID_RGBA_RAW_32, lowered},
        {"top-down float RGB into bottom-up RGB", MFIF_RGBA_FLOAT, VEMTUID_RGBA_RAW_32, lowered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        platform::ComPtr<IKQImage> source = MakeImage(c.from, 16, 8);
        ASSERT_TRUE(source);
        ASSERT_EQ(qbILFillImageWithColor(source.get(), qbILColor(0.25, 0.25, 0.25, 1), 15, nullptr, nullptr), S_OK);
        for (LONG line = 1; line < 8; line += 2) {
            const qbILBox odd{0, line, 16, line + 1};
            ASSERT_EQ(qbILFillImageWithColor(source.get(), qbILColor(0.75, 0.75, 0.75, 1), 15, &odd, nullptr), S_OK);
        }
        // The grey of each field, its top one first.
        const std::vector<float> fields = LineReds(source.get());
        ASSERT_EQ(fields.size(), 8u);
        ASSERT_NEAR(std::fabs(fields[0] - fields[1]), 0.5f, 0.01f);
        for (std::size_t line = 2; line < fields.size(); ++line)
            ASSERT_NEAR(fields[line], fields[line % 2], 0.01f) << "line " << line;
        for (const bool byField : {true, false}) {
            platform::ComPtr<IKQImage> target = MakeImage(c.to, 32, 14);
            ASSERT_TRUE(target);
            ASSERT_EQ(byField ? qbILScaleRegionByField(source.get(), nullptr, target.get(), &c.box)
                              : qbILScaleRegion(source.get(), nullptr, target.get(), &c.box),
                      S_OK);
            const std::vector<float> reds = LineReds(target.get());
            ASSERT_EQ(reds.size(), 14u);
            int mixed = 0;
            for (LONG line = c.box.top; line < c.box.bottom; ++line) {
                const float own = fields[static_cast<std::size_t>(line % 2)];
                if (byField) {
                    EXPECT_NEAR(reds[static_cast<std::size_t>(line)], own, 0.01f) << "line " << line;
                }
                mixed += std::fabs(reds[static_cast<std::size_t>(line)] - own) > 0.05f;
            }
            if (!byField) {
                EXPECT_GT(mixed, 0) << "the frame scaled whole mixes its fields";
            }
        }
    }
}

TEST(OskelGpu, WithoutAGpuInitialisationFailsAndPoolsAreEmpty)
{
    EXPECT_EQ(qbOSKELGPUInitialize(2, 0, 2147483647, 0, 2147483647, FALSE), 0);
    EXPECT_EQ(qbOSKELGPUGetMemoryPoolCapacity(0), 0u);
    EXPECT_EQ(qbOSKELGPUGetVRAMAmount(), 0u);
}

} // namespace

namespace {

// A 3 x 2 RGBA picture whose bytes tell display line, column and channel.
BYTE DibMarker(LONG line, LONG x, int channel)
{
    return static_cast<BYTE>(0x40 * line + 0x10 * x + channel);
}

platform::ComPtr<IKQImage> MarkedRgba()
{
    platform::ComPtr<IKQImage> image = MakeImage(VEMTUID_RGBA_RAW_32, 3, 2);
    BYTE* p = Bytes(image.get());
    const bool topDown = vemtIsFormatTopDown(VEMTUID_RGBA_RAW_32) != 0;
    for (LONG line = 0; line < 2; ++line)
        for (LONG x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                p[(topDown ? line : 1 - line) * 12 + x * 4 + c] = DibMarker(line, x, c);
    return image;
}

struct LockedDib {
    explicit LockedDib(HGLOBAL block) : block(block), header(static_cast<BITMAPINFOHEADER*>(GlobalLock(block))) {}
    ~LockedDib()
    {
        GlobalUnlock(block);
        GlobalFree(block);
    }
    HGLOBAL block;
    BITMAPINFOHEADER* header;
};

TEST(OskelDib, PackedBitmapsHoldTheRegionBottomUpInBitmapChannelOrder)
{
    const platform::ComPtr<IKQImage> image = MarkedRgba();
    HGLOBAL block = nullptr;
    ASSERT_EQ(qbILImg2DIB(image.get(), &block, nullptr, QBIL_DIB_32BIT), S_OK);
    {
        const LockedDib dib(block);
        ASSERT_NE(dib.header, nullptr);
        EXPECT_EQ(dib.header->biSize, 40u);
        EXPECT_EQ(dib.header->biWidth, 3);
        EXPECT_EQ(dib.header->biHeight, 2);
        EXPECT_EQ(dib.header->biBitCount, 32);
        EXPECT_EQ(dib.header->biCompression, BI_RGB);
        EXPECT_EQ(GlobalSize(block), 40u + 24u);
        const BYTE* bits = FindDIBBits(dib.header);
        ASSERT_EQ(bits, reinterpret_cast<BYTE*>(dib.header) + 40);
        // Bitmap row 0 is the bottom line; blue, green, red, alpha.
        for (LONG row = 0; row < 2; ++row)
            for (LONG x = 0; x < 3; ++x) {
                const LONG line = 1 - row;
                const BYTE* px = bits + row * 12 + x * 4;
                EXPECT_EQ(px[0], DibMarker(line, x, 2));
                EXPECT_EQ(px[1], DibMarker(line, x, 1));
                EXPECT_EQ(px[2], DibMarker(line, x, 0));
                EXPECT_EQ(px[3], DibMarker(line, x, 3));
            }
    }
    // A box of the top line's last two pixels, in 24-bit rows padded to 8 bytes.
    const qbILBox box = {1, 0, 5, 1}; // clipped to the image
    ASSERT_EQ(qbILImg2DIB(image.get(), &block, &box, 0), S_OK);
    {
        const LockedDib dib(block);
        EXPECT_EQ(dib.header->biWidth, 2);
        EXPECT_EQ(dib.header->biHeight, 1);
        EXPECT_EQ(dib.header->biBitCount, 24);
        EXPECT_EQ(GlobalSize(block), 40u + 8u);
        const BYTE* bits = FindDIBBits(dib.header);
        EXPECT_EQ(bits[0], DibMarker(0, 1, 2));
        EXPECT_EQ(bits[3], DibMarker(0, 2, 2));
        EXPECT_EQ(bits[5], DibMarker(0, 2, 0));
    }
}

TEST(OskelDib, BadArgumentsLeaveNoMemory)
{
    const platform::ComPtr<IKQImage> image = MarkedRgba();
    HGLOBAL block = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(qbILImg2DIB(nullptr, &block, nullptr, QBIL_DIB_32BIT), E_POINTER);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(qbILImg2DIB(image.get(), nullptr, nullptr, QBIL_DIB_32BIT), E_POINTER);
    const qbILBox outside = {5, 5, 9, 9};
    EXPECT_EQ(qbILImg2DIB(image.get(), &block, &outside, QBIL_DIB_32BIT), E_INVALIDARG);
    EXPECT_EQ(block, nullptr);
}

TEST(OskelDib, BitsFollowTheColourTableAndRowsConvertBothWaysInPlace)
{
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biBitCount = 8;
    EXPECT_EQ(FindDIBBits(&header) - reinterpret_cast<BYTE*>(&header), 40 + 256 * 4);
    header.biClrUsed = 16;
    EXPECT_EQ(FindDIBBits(&header) - reinterpret_cast<BYTE*>(&header), 40 + 16 * 4);
    header = {};
    header.biSize = 40;
    header.biBitCount = 32;
    header.biCompression = 3; // colour masks
    EXPECT_EQ(FindDIBBits(&header) - reinterpret_cast<BYTE*>(&header), 52);
    EXPECT_EQ(FindDIBBits(nullptr), nullptr);

    BYTE row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    qbILRowDib32ToRgba32(row, row, 2);
    EXPECT_EQ(std::vector<BYTE>(row, row + 8), (std::vector<BYTE>{3, 2, 1, 4, 7, 6, 5, 8}));
    BYTE back[8];
    qbILRowRgba32ToDib32(row, back, 2);
    EXPECT_EQ(std::vector<BYTE>(back, back + 8), (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8}));
}

} // namespace

TEST(OskelPixels, APixelIsReadAsAColourAndOneOutsideIsRefused)
{
    IKQImage* image = nullptr;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 2, 2, MFIF_RGBA_RAW_32, 0, reinterpret_cast<void**>(&image)), S_OK);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    auto* p = static_cast<BYTE*>(pixels);
    std::memset(p, 0, 16);
    p[12] = 255; // red of (1, 1)
    p[15] = 255;
    qbILColor colour(9, 9, 9, 9);
    EXPECT_EQ(qbILGetPixelValue(image, 1, 1, &colour), S_OK);
    EXPECT_NEAR(colour.GetRed(), 1.0, 1e-6);
    EXPECT_NEAR(colour.GetGreen(), 0.0, 1e-6);
    qbILColor untouched(9, 9, 9, 9);
    EXPECT_EQ(qbILGetPixelValue(image, 2, 0, &untouched), E_INVALIDARG);
    EXPECT_EQ(untouched.GetRed(), 9);
    EXPECT_EQ(qbILGetPixelValue(image, 0, 0, nullptr), E_POINTER);
    image->Release();
}
