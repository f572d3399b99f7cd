/*
 * Feeds known video sizes, rates and codes to the Ovt text functions and compares the wide strings
 * they write with exact expected texts, spaces included. Each call gets a caller's buffer and its
 * room in characters, and a buffer is reused from call to call, so a check must follow its call
 * directly. The tests share no state and can run in any order.
 */
#include <ovt/video_text.h>

#include <kestral/pixel_format_ids.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VideoText, RatioTexts)
{
    // Common ratios get whole-number names, others two decimals: 2048 / 1556 = 1.316 gives 1.32:1.
    // A height of -1 gives Variable.
    const struct {
        double x, y;
        const wchar_t* text;
    } cases[] = {
        {720, 540, L"4:3"},   {1920, 1080, L"16:9"},   {2048, 1556, L"1.32:1"},  {1280, 1024, L"5:4"},
        {1024, 1024, L"1:1"}, {4096, 1716, L"2.39:1"}, {800, -1.0, L"Variable"}, {3840, 1920, L"2:1"},
    };
    for (const auto& c : cases) {
        wchar_t text[32];
        OvtGetAspectRatioStringFromWorldSize(c.x, c.y, text, 32);
        EXPECT_STREQ(text, c.text) << c.x << " x " << c.y;
    }
    wchar_t pixel[16], aspect[16];
    // The pixel ratio is the world ratio over the raster's: (720 / 540) / (720 / 486) = 0.90.
    OvtGetRatioStringFromSize(720, 540, 720, 486, pixel, 16, aspect, 16);
    EXPECT_STREQ(aspect, L"4:3");
    EXPECT_STREQ(pixel, L" 0.90");
    OvtGetRatioStringFromSize(720, -1.0, 720, 486, pixel, 16, aspect, 16);
    EXPECT_STREQ(pixel, L"Variable");
    EXPECT_STREQ(aspect, L"Variable");
}

TEST(VideoText, VideoTypes)
{
    // Dominance 2 counts frames; 0 and 1 count fields, so 25 becomes 50. PAL and NTSC also depend
    // on format and size. 23.976 is cut to 23.97, not rounded.
    const struct {
        double rate;
        const GUID* format;
        LONG dominance;
        double x, y;
        bool still;
        const wchar_t* text;
    } cases[] = {
        {23.976, &MFIF_RGBA_RAW_32, 2, 1920, 1080, false, L" 23.97 frames/s"},
        {25.0, &VEMTUID_CbYCrY_10_6, 1, 720, 540, false, L"PAL"},
        {29.97002997002997, &VEMTUID_CbYCrY_10_6, 0, 720, 540, false, L"NTSC"},
        {29.97002997002997, &VEMTUID_CbYCrY_10_6, 0, 1920, 1080, false, L" 59.94 fields/s"},
        {25.0, &VEMTUID_CbYCrY_10_6, 1, 720, 540, true, L"Still, PAL"},
        {25.0, &MFIF_RGBA_RAW_32, 1, 720, 540, false, L" 50 fields/s"},
        {24.0, &MFIF_RGBA_RAW_32, 2, 2048, 1556, true, L"Still,  24 frames/s"},
        {-1.0, &MFIF_RGBA_RAW_32, 2, 2048, 1556, true, L"Still"},
        {-1.0, &MFIF_RGBA_RAW_32, 2, 2048, 1556, false, L"File Sequence"},
    };
    for (const auto& c : cases) {
        wchar_t text[64];
        OvtGetVideoTypeString(c.rate, *c.format, c.dominance, c.x, c.y, c.still, text, 64);
        EXPECT_STREQ(text, c.text) << c.rate;
    }
}

TEST(VideoText, SmallTexts)
{
    wchar_t text[64];
    const wchar_t* dominance[] = {L"ODD", L"EVEN", L"NONE", L"Unavailable"};
    for (LONG d = 0; d < 4; ++d) {
        OvtGetFieldDominanceString(d, text, 64);
        EXPECT_STREQ(text, dominance[d]);
    }
    OvtGetResolutionString(1920, 1080, text, 64);
    EXPECT_STREQ(text, L"1920x1080");
    // Room for 5 includes the terminator, so four characters remain.
    OvtGetResolutionString(1920, 1080, text, 5);
    EXPECT_STREQ(text, L"1920");
    OvtGetAspectRatioString(16, 9, text, 64);
    EXPECT_STREQ(text, L"16:9");
    OvtGetCompressionString(1.0, text, 64, 0, 25.0);
    EXPECT_STREQ(text, L"Uncompressed");

    EXPECT_TRUE(OvtGetPrecisionString(1, 1, text, 64));
    EXPECT_STREQ(text, L"16 Bits Exact Precision");
    EXPECT_TRUE(OvtGetPrecisionString(0, 0, text, 64));
    EXPECT_STREQ(text, L"8 Bits Precision");
    // The buffer still holds the previous text, so the empty result shows that a refused pair
    // clears it.
    EXPECT_FALSE(OvtGetPrecisionString(2, 2, text, 64));
    EXPECT_STREQ(text, L"");
    // The way back is lossy: 10 bits return as 16, and 12 as 8.
    const struct {
        ULONG bits;
        LONG precision;
        ULONG back;
    } precisions[] = {{16, 1, 16}, {10, 1, 16}, {32, 2, 32}, {8, 0, 8}, {12, 0, 8}};
    for (const auto& p : precisions) {
        EXPECT_EQ(OvtDWToRenderingPrecision(p.bits), p.precision) << p.bits;
        EXPECT_EQ(OvtRenderingPrecisionToDW(p.precision), p.back) << p.bits;
    }
}

} // namespace
