/*
 * Checks the functions that turn video properties such as ratios, rates, precision, colour space
 * and compression into display text. Most cases are tables of input and exact expected text,
 * spaces included, and a separate group runs the writers against short, null and zero-length
 * buffers. The plain tests run without a video HAL, so a compression that needs one reads
 * "Unknown". WithVideoHal points the process at a registry of its own and registers the test HAL
 * there, then puts the old registry back so that the plain tests hold in any order.
 */
#include <ovt/format_texts.h>

#include <kestral/pixel_format_ids.h>

#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include "video_hal/test_video_hal_ids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// A ratio that reduces to small whole numbers is written with them, and others as a decimal to
// one: 1280 x 1024 gives 5:4, while 2048 x 1556 reduces only to 512:389 and is written 1.32:1. A
// height of -1.0 stands for a size that varies.
TEST(VideoText, RatioTexts)
{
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
    // The pixel aspect is the frame's ratio divided by the raster's: (720/540) / (720/486) =
    // 486/540 = 0.90. The text is padded on the left, so the leading space belongs to it.
    OvtGetRatioStringFromSize(720, 540, 720, 486, pixel, 16, aspect, 16);
    EXPECT_STREQ(aspect, L"4:3");
    EXPECT_STREQ(pixel, L" 0.90");
    OvtGetRatioStringFromSize(720, -1.0, 720, 486, pixel, 16, aspect, 16);
    EXPECT_STREQ(pixel, L"Variable");
    EXPECT_STREQ(aspect, L"Variable");
}

// Dominance 2 counts frames; 0 and 1 count fields, at twice the rate, so 25.0 reads as 50 fields.
// PAL and NTSC replace the number only when the other values fit too: 25.0 with dominance 0, or
// 29.97 instead of 29.97002997, keeps the number. Decimals are cut, not rounded, as 23.976 becomes
// 23.97. A rate of -1.0 means no rate, which leaves "Still" or "File Sequence".
TEST(VideoText, VideoTypes)
{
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
        {25.0, &VEMTUID_CbYCrY_10_6, 1, 720, 405, false, L"PAL"},
        {29.97002997002997, &VEMTUID_CbYCrY_10_6, 1, 720, 540, true, L"Still, NTSC"},
        {29.97, &VEMTUID_CbYCrY_10_6, 0, 720, 540, false, L" 59.94 fields/s"},
        {25.0, &VEMTUID_CbYCrY_10_6, 0, 720, 540, false, L" 50 fields/s"},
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
    const LONG dominances[] = {0, 1, 2, 7};
    for (int i = 0; i < 4; ++i) {
        OvtGetFieldDominanceString(dominances[i], text, 64);
        EXPECT_STREQ(text, dominance[i]);
    }
    // A negative value must not be used as an index into the names; it reads like every other
    // unknown one.
    OvtGetFieldDominanceString(-1, text, 64);
    EXPECT_STREQ(text, L"Unavailable");
    OvtGetResolutionString(1920, 1080, text, 64);
    EXPECT_STREQ(text, L"1920x1080");
    // The length counts the terminator, so room for 5 holds four characters and the zero.
    OvtGetResolutionString(1920, 1080, text, 5);
    EXPECT_STREQ(text, L"1920");
    OvtGetAspectRatioString(16, 9, text, 64);
    EXPECT_STREQ(text, L"16:9");

    // The second argument selects the wording: 1 adds "Exact", while 0 and 3 give the plain form.
    // The value 2 is refused with FALSE and an emptied text, so nothing of the previous call
    // remains in the buffer.
    EXPECT_TRUE(OvtGetPrecisionString(KQRP_S2_14, 1, text, 64));
    EXPECT_STREQ(text, L"16 Bits Exact Precision");
    EXPECT_TRUE(OvtGetPrecisionString(KQRP_8Bit, 0, text, 64));
    EXPECT_STREQ(text, L"8 Bits Precision");
    EXPECT_TRUE(OvtGetPrecisionString(KQRP_Float, 3, text, 64));
    EXPECT_STREQ(text, L"32 Bits Precision");
    EXPECT_FALSE(OvtGetPrecisionString(KQRP_Float, 2, text, 64));
    EXPECT_STREQ(text, L"");
    const struct {
        DWORD bits;
        KQRenderingPrecision precision;
        DWORD back;
    } precisions[] = {{16, KQRP_S2_14, 16}, {10, KQRP_S2_14, 16}, {32, KQRP_Float, 32},
                      {8, KQRP_8Bit, 8},    {12, KQRP_8Bit, 8},   {0, KQRP_8Bit, 8}};
    // The two conversions are not inverses. 10 bits become KQRP_S2_14, which converts back to 16,
    // and sizes without a precision of their own, such as 12 and 0, fall back to 8 bits.
    for (const auto& p : precisions) {
        KQRenderingPrecision precision = KQRP_Float;
        OvtDWToRenderingPrecision(p.bits, precision);
        EXPECT_EQ(precision, p.precision) << p.bits;
        DWORD back = 0;
        OvtRenderingPrecisionToDW(p.precision, back);
        EXPECT_EQ(back, p.back) << p.bits;
    }
    DWORD bits = 0;
    // A value outside the enumeration also falls back to 8 bits.
    OvtRenderingPrecisionToDW(static_cast<KQRenderingPrecision>(7), bits);
    EXPECT_EQ(bits, 8u);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// A pixel format that no registry knows.
constexpr GUID kStrangeFormat = {0x5EEDF00D, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(FormatTexts, CompressionIsUncompressedForARatioOfOneOrAPackedLayout)
{
    wchar_t text[64];
    // A ratio of one settles the answer whatever the identifier is. For the packed layouts 2000
    // and 2500 the identifier settles it, so neither the ratio nor a rate that is not a number
    // matters.
    OvtGetCompressionString(1.0, text, 64, 0, 25.0);
    EXPECT_STREQ(text, L"Uncompressed");
    OvtGetCompressionString(2.0, text, 64, 2000, 25.0); // packed 4:2:2
    EXPECT_STREQ(text, L"Uncompressed");
    OvtGetCompressionString(3.0, text, 64, 2500, kNaN); // packed RGB
    EXPECT_STREQ(text, L"Uncompressed");
    // This process has no video HAL, so no compression is described.
    OvtGetCompressionString(2.0, text, 64, 77, 25.0);
    EXPECT_STREQ(text, L"Unknown");
}

// The depth is that of the stored sample, not of the picture data. The alpha suffix is added
// without looking at the format, so even an unknown one becomes "Unknown with alpha".
TEST(FormatTexts, ColourSpaceAndBitDepthOfTheRegistrysFormats)
{
    const struct {
        const GUID* format;
        const wchar_t* space;
        const wchar_t* depth;
    } cases[] = {
        {&MFIF_RGBA_RAW_32, L"RGBA", L"8 Bits"},
        // Ten bits stored in sixteen.
        {&VEMTUID_CbYCrY_10_6, L"YCbCr 4:2:2 ITU 601", L"16 Bits"},
        {&kStrangeFormat, L"Unknown", L"Unknown"},
        {&MFIF_GENERIC, L"Unknown", L"Unknown"},
    };
    for (const auto& c : cases) {
        wchar_t text[64];
        OvtGetColourSpaceString(*c.format, FALSE, text, 64);
        EXPECT_STREQ(text, c.space);
        OvtGetColourSpaceString(*c.format, TRUE, text, 64);
        EXPECT_EQ(std::wstring(text), std::wstring(c.space) + L" with alpha");
        OvtGetBitDepthString(*c.format, 0, text, 64);
        EXPECT_STREQ(text, c.depth) << c.space;
    }
}

// Every writer cuts its text to the room it is given and writes nothing
// beyond it: each buffer below is a heap block of exactly that length, so
// AddressSanitizer reports a write past its end.
TEST(FormatTexts, TextsAreCutToTheBufferAndNothingIsWrittenPastIt)
{
    using Writer = std::function<void(wchar_t*, ULONG)>;
    // Each lambda fixes the sample arguments of one function, so that all of them can be run
    // through the same buffer checks by pointer and length.
    const struct {
        const wchar_t* text;
        Writer write;
    } writers[] = {
        {L"Unavailable", [](wchar_t* b, ULONG n) { OvtGetFieldDominanceString(7, b, n); }},
        {L"Uncompressed", [](wchar_t* b, ULONG n) { OvtGetCompressionString(1.0, b, n, 0, 25.0); }},
        {L"Unknown", [](wchar_t* b, ULONG n) { OvtGetCompressionString(2.0, b, n, 77, 25.0); }},
        {L"16:9", [](wchar_t* b, ULONG n) { OvtGetAspectRatioString(16, 9, b, n); }},
        {L"1920x1080", [](wchar_t* b, ULONG n) { OvtGetResolutionString(1920, 1080, b, n); }},
        {L"RGBA with alpha", [](wchar_t* b, ULONG n) { OvtGetColourSpaceString(MFIF_RGBA_RAW_32, TRUE, b, n); }},
        {L"Unknown with alpha", [](wchar_t* b, ULONG n) { OvtGetColourSpaceString(kStrangeFormat, TRUE, b, n); }},
        {L"16 Bits", [](wchar_t* b, ULONG n) { OvtGetBitDepthString(VEMTUID_CbYCrY_10_6, 0, b, n); }},
        {L"Unknown", [](wchar_t* b, ULONG n) { OvtGetBitDepthString(kStrangeFormat, 0, b, n); }},
        {L"16 Bits Exact Precision", [](wchar_t* b, ULONG n) { OvtGetPrecisionString(KQRP_S2_14, 1, b, n); }},
        {L"1.32:1", [](wchar_t* b, ULONG n) { OvtGetAspectRatioStringFromWorldSize(2048, 1556, b, n); }},
        {L"Variable", [](wchar_t* b, ULONG n) { OvtGetAspectRatioStringFromWorldSize(2048, -1.0, b, n); }},
        {L" 0.90",
         [](wchar_t* b, ULONG n) {
             // The other output gets ample room of its own, so only the text under test is cut.
             wchar_t aspect[16];
             OvtGetRatioStringFromSize(720, 540, 720, 486, b, n, aspect, 16);
         }},
        {L"4:3",
         [](wchar_t* b, ULONG n) {
             wchar_t pixel[16];
             OvtGetRatioStringFromSize(720, 540, 720, 486, pixel, 16, b, n);
         }},
        {L"Still,  24 frames/s",
         [](wchar_t* b, ULONG n) { OvtGetVideoTypeString(24.0, MFIF_RGBA_RAW_32, 2, 2048, 1556, true, b, n); }},
        {L"Unknown",
         [](wchar_t* b, ULONG n) { OvtGetVideoTypeString(kNaN, MFIF_RGBA_RAW_32, 2, 2048, 1556, true, b, n); }},
    };
    for (const auto& w : writers) {
        const std::wstring full(w.text);
        // The lengths are terminator only, one character, one too short, exact fit and spare room.
        // For "16:9" that is 1, 2, 4, 5 and 9, giving an empty text, "1", "16:" and twice the
        // whole text.
        for (const ULONG length : {ULONG{1}, ULONG{2}, static_cast<ULONG>(full.size()),
                                   static_cast<ULONG>(full.size() + 1), static_cast<ULONG>(full.size() + 5)}) {
            auto buffer = std::make_unique<wchar_t[]>(length);
            // make_unique clears the array, which would hide a missing terminator; the filler
            // makes the writer put the zero there itself.
            std::fill_n(buffer.get(), length, L'#');
            w.write(buffer.get(), length);
            EXPECT_EQ(std::wstring(buffer.get()), full.substr(0, length - 1)) << w.text << " in " << length;
        }
        // A null buffer or no room writes nothing.
        w.write(nullptr, 16);
        wchar_t untouched[2] = {L'#', L'#'};
        // With no room not even a terminator may be written, so the first character has to keep
        // its filler.
        w.write(untouched, 0);
        EXPECT_EQ(untouched[0], L'#') << w.text;
    }
    wchar_t empty[4] = {L'#', L'#', L'#', L'#'};
    // The refused value 2 still ends the text at the first character, but must write no further
    // and must accept a null buffer.
    EXPECT_FALSE(OvtGetPrecisionString(KQRP_S2_14, 2, empty, 1));
    EXPECT_EQ(empty[0], L'\0');
    EXPECT_EQ(empty[1], L'#');
    EXPECT_FALSE(OvtGetPrecisionString(KQRP_S2_14, 2, nullptr, 4));
}

// Zero, infinite and undefined sizes give "Unknown", which is kept apart from the "Variable" that
// -1.0 asks for. Minus infinity is negative too, yet does not count as variable.
TEST(FormatTexts, SizesWithoutARatioAreUnknown)
{
    const struct {
        double x, y;
    } cases[] = {{1000, 0}, {0, 0}, {kNaN, 540}, {720, kNaN}, {kInf, 540}, {720, kInf}, {-kInf, 1}};
    for (const auto& c : cases) {
        wchar_t aspect[32], pixel[32];
        OvtGetAspectRatioStringFromWorldSize(c.x, c.y, aspect, 32);
        EXPECT_STREQ(aspect, L"Unknown") << c.x << " x " << c.y;
        OvtGetRatioStringFromSize(c.x, c.y, 720, 486, pixel, 32, aspect, 32);
        EXPECT_STREQ(pixel, L"Unknown") << c.x << " x " << c.y;
        EXPECT_STREQ(aspect, L"Unknown") << c.x << " x " << c.y;
    }
    // A raster without width has no pixel aspect, though its frame has one.
    wchar_t aspect[32], pixel[32];
    // The two outputs fail independently: a raster width of zero spoils only the pixel aspect.
    OvtGetRatioStringFromSize(1920, 1080, 0, 1080, pixel, 32, aspect, 32);
    EXPECT_STREQ(pixel, L"Unknown");
    EXPECT_STREQ(aspect, L"16:9");
    // A height that rounds to no lines leaves a ratio but no whole-number one.
    OvtGetRatioStringFromSize(720, 0.25, 720, 486, pixel, 32, aspect, 32);
    // The frame ratio is still defined here: 720 / 0.25 = 2880.
    EXPECT_STREQ(pixel, L"Unknown");
    EXPECT_STREQ(aspect, L"2880:1");
    // The products of the ratio and a large raster pass 32 bits: 512 x 10^8 / (389 x 10^8).
    OvtGetRatioStringFromSize(2048, 1556, 100000000, 100000000, pixel, 32, aspect, 32);
    EXPECT_STREQ(pixel, L" 1.32");
    EXPECT_STREQ(aspect, L"1.32:1");
    // A ratio of hundreds of digits is written whole and cut to the buffer.
    wchar_t wide[512];
    OvtGetAspectRatioStringFromWorldSize(1e300, 1, wide, 512);
    const std::wstring text(wide);
    // 1e300 has 301 digits before the decimal point, and ":1" adds two more.
    EXPECT_EQ(text.size(), 303u);
    EXPECT_EQ(text.substr(0, 2), L"10");
    EXPECT_EQ(text.substr(text.size() - 2), L":1");
}

TEST(FormatTexts, RatesWithoutANumberAreUnknown)
{
    // Of the negative rates only -1.0 has a meaning, so -2.0 and -0.5 are unknown. 1e308 is finite
    // but is treated the same way. The text is the bare word even for a still, without the "Still,
    // " prefix.
    for (const double rate : {kNaN, kInf, -kInf, -2.0, -0.5, 1e308}) {
        for (const bool still : {false, true}) {
            wchar_t text[64];
            OvtGetVideoTypeString(rate, VEMTUID_CbYCrY_10_6, 2, 720, 540, still, text, 64);
            EXPECT_STREQ(text, L"Unknown") << rate;
        }
    }
    // Sizes play no part in the rate text.
    wchar_t text[64];
    // The rate and dominance would fit PAL, but that name also needs a picture size that fits, so
    // the number is written instead.
    OvtGetVideoTypeString(25.0, VEMTUID_CbYCrY_10_6, 1, kNaN, kInf, false, text, 64);
    EXPECT_STREQ(text, L" 50 fields/s");
    // An unknown pixel format does not prevent the name of the standard when rate and size fit.
    OvtGetVideoTypeString(29.97002997002997, kStrangeFormat, 0, 720, 540, false, text, 64);
    EXPECT_STREQ(text, L"NTSC");
}

// A registry of the test's own whose active video HAL is the test HAL.
class WithVideoHal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old path is noted before anything changes, because TearDown() puts it back even if a
        // later step here fails.
        m_previousRegistry = platform::RegistryPath();
        m_folder = tovaline_test::MakeTempFolder("ovt_video_hal");
        // The switch has to come before the registration below, which would otherwise write the
        // test HAL into the registry used so far.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
        m_module = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libovt_test_video_hal.so").c_str());
        ASSERT_NE(m_module, nullptr);
        HKEY key = KQRegisterVideoHAL(L"Test", &CLSID_OvtTestVideoHal, m_module, 1);
        ASSERT_NE(key, nullptr);
        RegCloseKey(key);
        // An earlier test may have looked for a HAL in the other registry; the cached result must
        // not answer for this one.
        KQHWEmptyActiveHalKeyCache();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    }
    void TearDown() override
    {
        // The cached key belongs to the registry about to be left. Dropping it lets the tests that
        // expect no HAL find none, and the folder is removed only after the path has been switched
        // back.
        KQHWEmptyActiveHalKeyCache();
        platform::SetRegistryPath(m_previousRegistry);
        std::filesystem::remove_all(m_folder);
    }

    std::wstring m_previousRegistry;
    std::filesystem::path m_folder;
    HMODULE m_module = nullptr;
};

TEST_F(WithVideoHal, ACompressionTheRegistryKnowsIsNamedAsTheInterfaceNamesIt)
{
    tagKQHwVideoCompressionFormat record{};
    // The structure states its own size, so this has to be filled in before the call.
    record.dwSize = sizeof record;
    // Asking for the record first separates a HAL that was not registered from a text that is
    // wrong.
    ASSERT_EQ(KQHWGetInfoFromVcID(kRatioCodecId, &record, 25.0, nullptr, 0), S_OK);
    wchar_t text[64];
    // This codec's text carries the ratio, 4.0 becoming "4:1", whereas the plain codec below shows
    // its name alone.
    OvtGetCompressionString(4.0, text, 64, kRatioCodecId, 25.0);
    EXPECT_STREQ(text, L"Test codec 4:1");
    // Room for 8 leaves seven characters, so the cut falls inside the name.
    OvtGetCompressionString(4.0, text, 8, kRatioCodecId, 25.0);
    EXPECT_STREQ(text, L"Test co");
    OvtGetCompressionString(2.0, text, 64, kPlainCodecId, 25.0);
    EXPECT_STREQ(text, L"Plain codec");
    // Listed by no HAL.
    OvtGetCompressionString(2.0, text, 64, 77, 25.0);
    EXPECT_STREQ(text, L"Unknown");
    // Packed layouts are not asked for.
    OvtGetCompressionString(2.0, text, 64, 2000, 25.0);
    EXPECT_STREQ(text, L"Uncompressed");
}

} // namespace
