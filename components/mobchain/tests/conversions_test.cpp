// The value conversions, as tables.
#include <traskel/conversions.h>

#include <kestral/pixel_format_ids.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

using namespace TRASKEL;

// Checks the conversion functions between interface values and model values, mostly by walking
// tables of inputs and expected results. The functions are called directly, without a host or
// components, and the tests share no state. Where a conversion has two directions, the tests run
// both and show which values return unchanged. Null outputs, unknown inputs and refused
// combinations are checked beside the normal cases, including what happens to the output then.
TEST(RateConversion, RatesToRationals)
{
    struct Case {
        double rate;
        LONG numerator, denominator;
    };
    const Case cases[] = {
        {25.0, 25, 1},
        {30.0, 30, 1},
        {29.97, 30000, 1001},
        {30000.0 / 1001.0, 30000, 1001},
        {23.976, 24000, 1001},
        {24000.0 / 1001.0, 24000, 1001},
        // The NTSC family stays exact: no drift against its timecode.
        {59.94, 60000, 1001},
        {47.952, 48000, 1001},
        {119.88, 120000, 1001},
        {12.5, 25, 2},
        {44100.0, 44100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const HJ::Rational r = RateToRational(c.rate);
        EXPECT_EQ(r.numerator, c.numerator);
        EXPECT_EQ(r.denominator, c.denominator);
    }
}

TEST(RateConversion, RationalsToRates)
{
    // The expected doubles are compared exactly. 2997/100 is 29.97 and 23976/1000 is 23.976, yet
    // both give the rate of the exact 1001 fraction, so old decimal spellings and true fractions
    // compare equal afterwards.
    EXPECT_EQ(RationalToRate(30000, 1001), 29.97002997002997);
    EXPECT_EQ(RationalToRate(2997, 100), 29.97002997002997);
    EXPECT_EQ(RationalToRate(24000, 1001), 23.976023976023978);
    EXPECT_EQ(RationalToRate(23976, 1000), 23.976023976023978);
    EXPECT_EQ(RationalToRate(25, 1), 25.0);
    EXPECT_DOUBLE_EQ(RationalToRate(60000, 1001), 60000.0 / 1001.0);

    LONG n = 0, d = 0;
    EXPECT_EQ(ApproximateRational(0.5, nullptr, &d, 1000), E_INVALIDARG);
    // The fraction comes back in lowest terms, 3/4.
    EXPECT_EQ(ApproximateRational(0.75, &n, &d, 1000), S_OK);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d, 4);
}

TEST(ModelCodes, TriStatesAndChannelFormats)
{
    // Each pair is an input and its expected result. This table and the next are not inverses: 0
    // becomes 1 and stays 1 on the way back, while 1 becomes 2 and returns as 0.
    const LONG toModel[][2] = {{0, 1}, {1, 2}, {2, 3}, {-1, 3}};
    for (const auto& c : toModel)
        EXPECT_EQ(TriStateToModel(c[0]), c[1]);
    const LONG fromModel[][2] = {{1, 1}, {2, 0}, {3, 2}, {0, 3}};
    for (const auto& c : fromModel)
        EXPECT_EQ(TriStateFromModel(c[0]), c[1]);
    // Unlike the tri-states, the codes 1 to 10 survive the way to the model and back. Code 11
    // below is outside them and becomes 0.
    for (LONG code = 1; code <= 10; ++code)
        EXPECT_EQ(AudioChannelFormatFromModel(AudioChannelFormatToModel(code)), code);
    EXPECT_EQ(AudioChannelFormatToModel(3), 17);
    EXPECT_EQ(AudioChannelFormatToModel(11), 0);
}

TEST(ChannelKeys, PackAndUnpack)
{
    tagStreamRouteDesc stereo;
    stereo.count = 2;
    stereo.channels[0] = 1;
    stereo.channels[1] = 2;
    // Each entry becomes four bits, its highest bit's position plus one, with entry 0 lowest: mask
    // 1 gives 1, mask 2 gives 2, together 0x21.
    EXPECT_EQ(PackChannelMasks(stereo), 0x21u);
    const tagStreamRouteDesc back = UnpackChannelMasks(0x21);
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.fieldCount, 8);
    EXPECT_EQ(back.channels[0], 1);
    EXPECT_EQ(back.channels[1], 2);
    // A zero group of bits in the key means an unassigned entry, so it unpacks to mask 0.
    EXPECT_EQ(back.channels[2], 0);

    tagStreamRouteDesc odd;
    odd.channels[0] = 3;   // the highest bit decides: position 1
    odd.channels[1] = 256; // beyond position 7: unassigned
    odd.channels[7] = 128;
    // Mask 3 has its highest bit at position 1 and gives 2, mask 256 gives 0, and mask 128 at
    // position 7 gives 8 in the top four bits: 0x80000002.
    EXPECT_EQ(PackChannelMasks(odd), 0x80000002u);
}

TEST(AudioLayouts, TrackNames)
{
    struct Case {
        const wchar_t* name;
        LONG layout;
        LONG channels[8];
    };
    // A digit selects the entry of the record, and its place among the digits selects the mask.
    // AudioMN3 has the single digit 3, so entry 3 gets mask 1; in AudioST12 entry 1 gets 1 and
    // entry 2 gets 2. A name without a known layout gives layout 0 and an empty record.
    const Case cases[] = {
        {L"AudioST12", 2, {0, 1, 2}},
        // The code after the digits: the digits are read from the 6th character.
        {L"Audio12ST", 2, {0, 1, 2}},
        {L"Audio51123456", 6, {0, 1, 2, 4, 8, 16, 32}},
        {L"AudioMN3", 1, {0, 0, 0, 1}},
        {L"Video", 0, {}},
        {L"AudioXX", 0, {}},
        {L"Audio", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(AudioLayoutFromTrackName(c.name), c.layout);
        const tagStreamRouteDesc record = ChannelRecordFromTrackName(c.name);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(record.channels[i], c.channels[i]) << i;
    }
    LONG count = 0, mask = 0;
    AudioLayoutChannels(13, &count, &mask);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(mask, 0x107);
    // An unknown layout sets both outputs to 0 and does not leave the values of the call before.
    AudioLayoutChannels(19, &count, &mask);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(AudioLayoutFromName(L'5', L'1'), 6);
}

TEST(PixelFormats, BothWays)
{
    // Formats with a record of their own, so each must come back as the same identifier.
    const GUID* formats[] = {&MFIF_CbYCrY_16,     &MFIF_CbYCrY709_16,    &MFIF_CbYCrY_10_6,  &MFIF_CbYCrY709_10_6,
                             &MFIF_CbYCrY_S2_14,  &MFIF_CbYCrY709_S2_14, &MFIF_CbYCrY_FLOAT, &MFIF_CbYCrY709_FLOAT,
                             &MFIF_RGBA_RAW_32,   &MFIF_RGB_10LE,        &MFIF_RGBA_S2_14,   &MFIF_RGBA_FLOAT,
                             &MFIF_MONO_RAW_8_TD, &MFIF_MONO_RAW_16_TD,  &MFIF_MONO_S2_14,   &MFIF_MONO_FLOAT};
    for (const GUID* format : formats) {
        HJ::MobChainPixelFormat record;
        ASSERT_EQ(PixelFormatToVideoFormat(*format, &record), S_OK);
        GUID back{};
        ASSERT_EQ(VideoFormatToPixelFormat(record, 0, &back), S_OK);
        EXPECT_TRUE(back == *format);
    }
    HJ::MobChainPixelFormat record;
    PixelFormatToVideoFormat(MFIF_CbYCrY709_10_6, &record);
    EXPECT_EQ(record.layoutCode, 2048);
    EXPECT_EQ(record.alpha, 64);
    EXPECT_EQ(record.further1, 940);
    // Packed 10-bit essence gets the 10-bit record of its matrix.
    for (const GUID* packed : {&MFIF_CbYCrY_V210, &MFIF_CbYCrY709_V210}) {
        HJ::MobChainPixelFormat v210{};
        ASSERT_EQ(PixelFormatToVideoFormat(*packed, &v210), S_OK);
        HJ::MobChainPixelFormat tenBit{};
        PixelFormatToVideoFormat(packed == &MFIF_CbYCrY_V210 ? MFIF_CbYCrY_10_6 : MFIF_CbYCrY709_10_6, &tenBit);
        EXPECT_EQ(std::memcmp(&v210, &tenBit, sizeof v210), 0);
        EXPECT_EQ(v210.componentWidth, 10);
    }

    // Unknown identifiers leave the record alone; unsupported records are refused.
    HJ::MobChainPixelFormat untouched{7, 7, 7, 7, 7, 7, 7, 7};
    const GUID unknown{0x1234, 0, 0, {}};
    // The result is S_OK although nothing was converted, so a caller can tell only by the record
    // keeping its old values.
    EXPECT_EQ(PixelFormatToVideoFormat(unknown, &untouched), S_OK);
    EXPECT_EQ(untouched.layoutCode, 7);
    GUID out{};
    EXPECT_EQ(VideoFormatToPixelFormat(HJ::MobChainPixelFormat{512, 8, 2}, 0, &out), E_NOTIMPL);
    EXPECT_EQ(VideoFormatToPixelFormat(HJ::MobChainPixelFormat{1, 8, 3}, 0, &out), E_NOTIMPL);
    // The record still holds a supported format, so the null output is the only reason for the
    // failure.
    EXPECT_EQ(VideoFormatToPixelFormat(record, 0, nullptr), E_POINTER);
}

TEST(SignalStandards, Rasters)
{
    struct Case {
        LONG matrix, w, h, w2, h2;
        HRESULT result;
        LONG code;
    };
    // The second raster decides when it is given: 2048x1556 gives 64 with 1920x1080 and 8 with
    // 2048x1556. The matrix matters too: 640x480 gives 64, 1 or a refusal depending on it.
    const Case cases[] = {
        {1024, 1920, 1080, 0, 0, S_OK, 64},       {1024, 720, 486, 0, 0, S_OK, 2},
        {1024, 720, 576, 0, 0, S_OK, 4},          {2048, 640, 480, 0, 0, S_OK, 64},
        {1, 2048, 1556, 1920, 1080, S_OK, 64},    {1, 2048, 1556, 2048, 1556, S_OK, 8},
        {1024, 640, 480, 0, 0, E_UNEXPECTED, -1}, {1, 640, 480, 0, 0, S_OK, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " matrix " << c.matrix);
        HJ::MobChainPixelFormat format;
        format.layoutCode = c.matrix;
        // The refused case expects this -1 back, which shows that a failure leaves the output
        // alone.
        LONG code = -1;
        EXPECT_EQ(SignalStandardFromRaster(format, c.w, c.h, c.w2, c.h2, &code), c.result);
        EXPECT_EQ(code, c.code);
    }
    LONG interlace = 0;
    EXPECT_EQ(InterlaceFromSignalStandard(64, 3, &interlace), S_OK);
    EXPECT_EQ(interlace, 3);
    EXPECT_EQ(InterlaceFromSignalStandardTriState(2, 0, &interlace), S_OK);
    EXPECT_EQ(interlace, 0);
    EXPECT_EQ(InterlaceFromSignalStandard(1, 2, nullptr), E_POINTER);
}

TEST(TimeFormats, FromRationals)
{
    CKQTime time;
    EXPECT_EQ(RationalToTimeFormat(25, 1, nullptr), E_POINTER);
    ASSERT_EQ(RationalToTimeFormat(25, 1, &time), S_OK);
    EXPECT_EQ(time.format, KQTF_SMPTE_PAL_25);
    // The ticks per second follow from the format, so 25/1 reads back as exactly 25.
    EXPECT_EQ(time.GetTicksPerSecond(), 25.0);
    // A rate that is no frame rate takes the explicit video-frame format at that rate.
    ASSERT_EQ(RationalToTimeFormat(7, 2, &time), S_OK);
    EXPECT_EQ(time.format, KQTF_VIDEO_FRAMES);
    EXPECT_EQ(time.GetTicksPerSecond(), 3.5);
}

} // namespace
