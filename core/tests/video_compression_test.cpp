/*
 * Pins down the video compression helpers by comparing their results with literal VcIDs, names,
 * ratios and HRESULTs. Most tests pass plain values, a format built by MakeFormat or a record
 * filled in place; the HAL support test hands the lookups a FakeVideoControl with a fixed
 * compression list instead. The tests share no state with one another. Within a test, though, one
 * output variable often serves several calls, so the order matters: an expectation may depend on
 * what the previous call left there.
 */
#include <tovaline_testing/fake_video_control.h>

#include <corbel/video_compression.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/video_compression_id.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>

namespace {

using tovaline_test::FakeVideoControl;
using tovaline_test::MakeFormat;

TEST(VideoCompression, PackedVcIDsByRaster)
{
    struct Case {
        LONG config;
        DWORD w, h;
        const GUID* format;
        LONG dominance;
        BOOL extended;
        HRESULT result;
        ULONG vcid;
    };
    // Several rows differ from a neighbour in one input, so a change points at the rule that
    // moved. For example, 1920x1080 in CbYCrY709 gives 2003 for dominance 2 but 2000 for dominance
    // 1, and the 2048x1556 RGBA_RAW_32 raster gives 2509 only while extended is TRUE.
    const Case cases[] = {
        {2, 720, 486, &MFIF_CbYCrY_16, 0, FALSE, S_OK, 2021},
        {4, 720, 576, &MFIF_CbYCrY709_16, 1, FALSE, E_FAIL, 0},
        {64, 1920, 1080, &MFIF_CbYCrY709_16, 2, FALSE, S_OK, 2003},
        {64, 1920, 1080, &MFIF_CbYCrY709_16, 1, FALSE, S_OK, 2000},
        {2, 720, 486, &MFIF_RGBA_RAW_32, 1, TRUE, E_FAIL, 0},
        {2, 720, 486, &MFIF_RGBA_RAW_32, 0, TRUE, S_OK, 2501},
        {8, 2048, 1556, &MFIF_RGBA_RAW_32, 2, TRUE, S_OK, 2509},
        {8, 2048, 1556, &MFIF_RGBA_RAW_32, 2, FALSE, E_FAIL, 0},
        {8, 2048, 1556, &MFIF_RGBA_10BE, 2, FALSE, S_OK, 1},
        {64, 1920, 1080, &MFIF_MONO_RAW_8_TD, 1, FALSE, S_OK, 2007},
        {8, 2048, 1080, &MFIF_MONO_RAW_8_TD, 1, TRUE, E_FAIL, 0},
        {8, 2048, 1080, &MFIF_MONO_RAW_8_TD, 2, TRUE, S_OK, 2557},
    };
    for (const Case& c : cases) {
        const tagKQHwVideoFormat f = MakeFormat(c.config, 25, c.w, c.h, *c.format, c.dominance);
        // No row expects 99, so the rows that expect 0 prove that a failing call clears the output
        // instead of leaving it alone.
        ULONG vcid = 99;
        EXPECT_EQ(KQHWGetPackedVcID(&f, &vcid, c.extended), c.result) << c.w << "x" << c.h;
        EXPECT_EQ(vcid, c.vcid) << c.w << "x" << c.h;
    }
    EXPECT_EQ(KQHWGetPackedVcID(nullptr, nullptr, TRUE), E_POINTER);
}

TEST(VideoCompression, RleVcIDs)
{
    ULONG vcid = 0;
    tagKQHwVideoFormat f = MakeFormat(64, 25, 1920, 1080, MFIF_CbYCrY709_16, 2);
    EXPECT_EQ(KQHWGetRLEVcID(&f, &vcid), S_OK);
    EXPECT_EQ(vcid, 3024u);
    f.idImageFormat = MFIF_MONO_RAW_8_TD;
    EXPECT_EQ(KQHWGetRLEVcID(&f, &vcid), S_OK);
    // The sum is 3031. Raster and dominance are the same as for 3024 above; only the image format
    // changed.
    EXPECT_EQ(vcid, 3017u + 14);
    f.dwWidth = 1000;
    EXPECT_EQ(KQHWGetRLEVcID(&f, &vcid), E_FAIL);
    // The variable held 3031 before this call, so the zero was written by the failure path.
    EXPECT_EQ(vcid, 0u);
    // The width is still the 1000 that just gave E_FAIL, so S_FALSE shows that the image format
    // decides the result ahead of the raster.
    f.idImageFormat = MFIF_RGB_RAW_24;
    EXPECT_EQ(KQHWGetRLEVcID(&f, &vcid), S_FALSE);
}

TEST(VideoCompression, SiblingsAndEquivalents)
{
    ULONG updated = 0;
    KQHWUpdateVcID(2005, &updated);
    EXPECT_EQ(updated, 2023u);
    EXPECT_TRUE(KQHWPackedVcIDContainsAncillaryData(2024));
    EXPECT_EQ(KQHWFindAlphaVcID(2022), 2009u);
    // An ID without an alpha partner yields 1 and not 0, so a caller cannot test this result for
    // zero.
    EXPECT_EQ(KQHWFindAlphaVcID(4444), 1u);
    EXPECT_EQ(KQHWGetVcIDEquivalent(1235, 10), 1235u);
    EXPECT_EQ(KQHWGetVcIDEquivalent(1235, 8), 1238u);
    // 1235 and 1238 map to each other depending on the second argument, while 2000 is returned for
    // 8 and has no counterpart for 10, which again gives 1.
    EXPECT_EQ(KQHWGetVcIDEquivalent(1238, 10), 1235u);
    EXPECT_EQ(KQHWGetVcIDEquivalent(2000, 10), 1u);
    EXPECT_EQ(KQHWGetVcIDEquivalent(2000, 8), 2000u);
}

TEST(VideoCompression, LegacyNames)
{
    EXPECT_EQ(KQHWGetLegacyVCIDFromName(L"rle"), 8u);
    // The lookup respects case: the lower-case spelling gives 0 and only LZW gives 32.
    EXPECT_EQ(KQHWGetLegacyVCIDFromName(L"lzw"), 0u);
    EXPECT_EQ(KQHWGetLegacyVCIDFromName(L"LZW"), 32u);
    EXPECT_EQ(KQHWGetLegacyVCIDFromName(L"???"), 0u);
    EXPECT_STREQ(KQHWGetLegacyVCIDName(16383), L"Unknown");
    EXPECT_STREQ(KQHWGetLegacyVCIDName(3), L"???");
    tagKQHwVideoCompressionFormat record{};
    EXPECT_EQ(KQHWGetInfoFromLegacyVcID(8192, &record), S_OK);
    EXPECT_STREQ(record.szName, L"DV25");
    EXPECT_EQ(record.dValue, 1.0);
}

TEST(VideoCompression, UserInterfaceNames)
{
    tagKQHwVideoCompressionFormat r{};
    std::wcscpy(r.szName, L"Codec");
    // The fraction is cut off, not rounded: 4.7 is shown as 4:1, where rounding would give 5:1.
    r.dValue = 4.7;
    r.dwFlags = KQHWCOMP_RATIO;
    wchar_t text[64];
    KQHWGetUICodecName(&r, text, 64);
    EXPECT_STREQ(text, L"Codec 4:1");
    r.dwFlags = KQHWCOMP_DATARATE;
    r.dValue = 145000000;
    KQHWGetUICodecName(&r, text, 64);
    EXPECT_STREQ(text, L"Codec 145.00 Mbits/s");
    // Six characters hold Codec and its terminator, so the rate suffix is dropped and the text
    // stays terminated.
    KQHWGetUICodecName(&r, text, 6);
    EXPECT_STREQ(text, L"Codec");
    // A value of 1.0 adds no suffix, even though the flag still says data rate.
    r.dValue = 1.0;
    KQHWGetUICodecName(&r, text, 64);
    EXPECT_STREQ(text, L"Codec");
}

TEST(VideoCompression, AlphaRleAndRatios)
{
    // Takes the first ID the predicate accepts, so no literal ID is tied to this test. Zero means
    // none was found, and the assertion then stops the test because the calls below need a real
    // one.
    const ULONG alphaRle = []() {
        for (ULONG v = 1; v < 20000; ++v)
            if (KSIsVcIDAlphaOnlyRLE(v))
                return v;
        return 0u;
    }();
    ASSERT_NE(alphaRle, 0u);
    // 64x64 is 4096 pixels and 1x1 is one, both below 8192, and both count as stored uncompressed;
    // 100x100 is 10000, above it, and does not. An ID that is not alpha RLE is refused even at
    // 64x64.
    EXPECT_TRUE(KQHWIsAlphaRLEBufferStoredUncompressed(8192, alphaRle, 64, 64, MFIF_MONO_RAW_8_TD));
    EXPECT_TRUE(KQHWIsAlphaRLEBufferStoredUncompressed(8192, alphaRle, 1, 1, MFIF_MONO_RAW_8_TD));
    EXPECT_FALSE(KQHWIsAlphaRLEBufferStoredUncompressed(8192, alphaRle, 100, 100, MFIF_MONO_RAW_8_TD));
    EXPECT_FALSE(KQHWIsAlphaRLEBufferStoredUncompressed(8192, 1, 64, 64, MFIF_MONO_RAW_8_TD));
    const tagKQHwVideoFormat f = MakeFormat(64, 25, 1920, 1080, MFIF_CbYCrY709_16, 2);
    double ratio = -1;
    // Two bytes per pixel give 1920 * 1080 * 2 * 8 * 25 = 829440000 bits per second uncompressed;
    // a quarter of that must come back as a ratio of 4.
    EXPECT_EQ(KQHWRatioFromDatarate(&f, 1920.0 * 1080 * 2 * 8 * 25 / 4, &ratio), S_OK);
    EXPECT_DOUBLE_EQ(ratio, 4.0);
    EXPECT_EQ(KQHWRatioFromDatarate(&f, 0.0, &ratio), E_INVALIDARG);
    EXPECT_TRUE(std::isfinite(ratio));
}

TEST(VideoCompression, OwnerStringRoundTrip)
{
    wchar_t text[128];
    ASSERT_EQ(KQHWGetVUSKOwnerFromVideoEssence(64, 1920, 1080, 7, 1, MFIF_CbYCrY709_16, 128, text), S_OK);
    // The compared prefix is exactly 20 characters and ends at the brace, so the GUID text is
    // checked only by parsing it back below.
    EXPECT_EQ(std::wcsncmp(text, L"2:64|1920|1080|7|1|{", 20), 0);
    LONG config, w, h, third, dominance;
    GUID format{};
    ASSERT_EQ(KQHWRetreiveVideoEssenceDataFromVUSKOwner(text, &config, &w, &h, &third, &dominance, &format), S_OK);
    EXPECT_EQ(config, 64);
    EXPECT_EQ(h, 1080);
    EXPECT_EQ(dominance, 1);
    EXPECT_EQ(format, MFIF_CbYCrY709_16);
    // The 19 characters before the brace leave 11 of the 30, too few for a GUID in text form.
    EXPECT_EQ(KQHWGetVUSKOwnerFromVideoEssence(64, 1920, 1080, 7, 1, MFIF_CbYCrY709_16, 30, text), E_FAIL);
    EXPECT_EQ(
        KQHWRetreiveVideoEssenceDataFromVUSKOwner(L"1:2|720|486|0|0|", &config, &w, &h, &third, &dominance, &format),
        S_OK);
    // The variable still held the format from the round trip, so a text without a GUID must reset
    // it.
    EXPECT_EQ(format, GUID{});
    EXPECT_EQ(KQHWRetreiveVideoEssenceDataFromVUSKOwner(L"2:2|720|", &config, &w, &h, &third, &dominance, &format),
              E_UNEXPECTED);
    EXPECT_EQ(w, 720);
    // The text ends after the width, so this 2 does not come from a dominance field in it.
    EXPECT_EQ(dominance, 2);
    EXPECT_EQ(KQHWRetreiveVideoEssenceDataFromVUSKOwner(L"", &config, &w, &h, &third, &dominance, &format),
              E_UNEXPECTED);
}

TEST(VideoCompression, HalSupportAdjustsTheDominance)
{
    FakeVideoControl control;
    tagKQHwVideoCompressionFormat usable{};
    usable.dwSize = sizeof usable;
    usable.vcid = 2000;
    usable.dwFlags = KQHWCOMP_USABLE;
    tagKQHwVideoCompressionFormat listed = usable;
    listed.vcid = 2003;
    // Without the usable flag the entry can still be found by KQHWGetInfoFromVcID, but the support
    // query refuses it.
    listed.dwFlags = 0;
    control.compressions = {usable, listed};
    const tagKQHwVideoFormat f = MakeFormat(64, 25, 1920, 1080, MFIF_CbYCrY709_16, 2);
    EXPECT_TRUE(KQHWIsVideoCompressionSupported(1, nullptr, nullptr, FALSE));
    // The packed table pairs this raster with 2003 at dominance 2 and with 2000 at dominance 1,
    // yet 2000 is accepted for this dominance 2 format.
    EXPECT_TRUE(KQHWIsVideoCompressionSupported(2000, &f, &control, TRUE));
    EXPECT_FALSE(KQHWIsVideoCompressionSupported(2003, &f, &control, TRUE));
    EXPECT_FALSE(KQHWIsVideoCompressionSupported(2000, &f, nullptr, FALSE)); // no video HAL here
    tagKQHwVideoCompressionFormat found{};
    EXPECT_EQ(KQHWGetInfoFromVcID(2003, &found, 25, &control, 0), S_OK);
    EXPECT_EQ(found.vcid, 2003u);
    EXPECT_EQ(KQHWGetInfoFromVcID(77, &found, 25, &control, 0), S_FALSE);
    EXPECT_EQ(KQHWGetInfoFromVcID(77, nullptr, 25, &control, 0), E_INVALIDARG);
    // Any reference the calls above take on the control must be given back by the time they
    // return.
    EXPECT_EQ(control.refs, 1u);
}

TEST(VideoCompression, OnlyTheHalDpxParserIsTestedByOpening)
{
    BOOL realTime = FALSE;
    const GUID other = {0x12121212, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
    EXPECT_EQ(KQHWCanParserReadInRealTime(L"/clips/a.mov", other, &realTime), S_OK);
    EXPECT_TRUE(realTime);
    // No wrapper is registered in this test program: its creation failure is the answer.
    EXPECT_TRUE(FAILED(KQHWCanParserReadInRealTime(L"/clips/a.dpx", CLSID_KQHalDPXParser, &realTime)));
    // The earlier call left TRUE here, so the failing call must itself write FALSE.
    EXPECT_FALSE(realTime);
    EXPECT_EQ(KQHWCanParserReadInRealTime(L"/clips/a.dpx", other, nullptr), E_POINTER);
}

TEST(VideoCompression, ReadingAtLowerQuality)
{
    BOOL lower = TRUE;
    EXPECT_TRUE(KQHWCanReadAtLowerQuality(MFIF_RGBA_10BE, 1, MFIF_RGBA_RAW_32, &lower));
    EXPECT_TRUE(lower);
    EXPECT_TRUE(KQHWCanReadAtLowerQuality(MFIF_MONO_10LE, 1, MFIF_RGBA_RAW_32, &lower));
    // Still TRUE from the call before, so FALSE has to be written: the read is possible and does
    // not count as lower quality.
    EXPECT_FALSE(lower);
    EXPECT_FALSE(KQHWCanReadAtLowerQuality(MFIF_RGBA_RAW_32, 1, MFIF_CbYCrY_16, &lower));
}

} // namespace
