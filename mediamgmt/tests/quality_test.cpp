/*
 * Checks the text, sample rate and media type worked out from a quality descriptor, and the
 * argument checks of the quality manager calls. The text tests fill a descriptor, pass it with a
 * buffer and its length in characters, and compare the whole string, so a change in spacing or
 * punctuation fails them. The type field decides which member of the union counts, and a zeroed
 * descriptor stands for an unknown media type.
 */
#include <vusk/quality.h>

#include <corbel/pixel_formats.h>
#include <kestral/pixel_format_ids.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

// Zeroes the descriptor first, so two calls with different arguments differ in videoformat alone
// and a difference in the text must come from it.
tagVUSKQualityDescriptor Audio(uint32_t videoformat)
{
    tagVUSKQualityDescriptor q{};
    q.type = KQ_MT_AUDIO;
    q.u.audio.samplerate = 48000;
    q.u.audio.bitdepth = 24;
    q.u.audio.videoformat = videoformat;
    return q;
}

TEST(QualityText, Audio)
{
    wchar_t text[128];
    EXPECT_EQ(VUSKGetQualityDescription(Audio(12), FALSE, FALSE, text, 128, TRUE), S_OK);
    EXPECT_STREQ(text, L"Audio: 48000 Hz, 24-Bit");
    EXPECT_EQ(VUSKGetQualityDescription(Audio(8), FALSE, FALSE, text, 128, TRUE), S_OK);
    EXPECT_STREQ(text, L"Audio: 48000 Hz, 24-Bit, Captured at 25.00 fps");
    // A short buffer cuts the text and still succeeds: 10 characters hold nine of text and the
    // terminator, which leaves "Audio: 48".
    EXPECT_EQ(VUSKGetQualityDescription(Audio(8), FALSE, FALSE, text, 10, TRUE), S_OK);
    EXPECT_STREQ(text, L"Audio: 48");
    tagVUSKQualityDescriptor none{};
    EXPECT_EQ(VUSKGetQualityDescription(none, FALSE, FALSE, text, 128, TRUE), S_OK);
    EXPECT_STREQ(text, L"unknown media type");
    EXPECT_EQ(VUSKGetQualityDescription(none, FALSE, FALSE, nullptr, 128, TRUE), E_POINTER);
    EXPECT_EQ(VUSKGetQualityDescription(none, FALSE, FALSE, text, 0, TRUE), E_INVALIDARG);
}

TEST(QualityText, VideoNamesEveryPartInOrderAndTheFullFormAddsDepth)
{
    tagVUSKQualityDescriptor q{};
    q.type = KQ_MT_IMAGE;
    q.u.video.samplerate = 25.0;
    q.u.video.worldwidth = 1920;
    q.u.video.worldheight = 1080;
    q.u.video.capturedwidth = 1920;
    q.u.video.capturedheight = 1080;
    q.u.video.compressionamount = 1.0;
    q.u.video.fielddominance = 2;
    q.u.video.imageformat = VEMTUID_CbYCrY709_10_6;
    wchar_t described[256] = {};
    // The format's name is read from the same library that the text is built with, so the
    // expectations below don't fix its wording. The check after it stops an empty name from
    // passing unnoticed.
    ASSERT_EQ(KQHWGetPixelFormatDescription(VEMTUID_CbYCrY709_10_6, 256, described), S_OK);
    ASSERT_NE(described[0], 0);
    const std::wstring space(described);

    wchar_t text[256];
    ASSERT_EQ(VUSKGetQualityDescription(q, FALSE, FALSE, text, 256, FALSE), S_OK);
    // The double space before the rate is part of the expected text. Dominance 2 reads as NONE
    // here, and 1 reads as EVEN further down.
    EXPECT_EQ(std::wstring(text), L"Video: Uncompressed, 1920x1080, 16:9, " + space + L",  25 frames/s, NONE");
    // The full form adds the format's bits per component and the precision the flags give.
    ULONG pixelSize = 0, bits = 0, channels = 0;
    vemtChannelType channelType{};
    vemtColorModel model{};
    DWORD colourSpace = 0;
    ASSERT_EQ(KQHWGetImageGuidInfo(VEMTUID_CbYCrY709_10_6, ULONG{0}, &pixelSize, &bits, &channels, &channelType, &model,
                                   &colourSpace),
              S_OK);
    ASSERT_EQ(VUSKGetQualityDescription(q, TRUE, FALSE, text, 256, TRUE), S_OK);
    EXPECT_EQ(std::wstring(text), L"Video: Uncompressed, 1920x1080, 16:9, " + space +
                                      L" with alpha,  25 frames/s, NONE, " + std::to_wstring(bits) +
                                      L" Bits, 8 Bits Precision");
    // A PAL raster of video levels, and a still of it.
    q.u.video.worldwidth = 720;
    // The world size gives the aspect ratio and the captured size gives the raster: 720x540 is
    // 4:3, while 720x576 would be 5:4. At 25 frames this raster is named PAL in place of the rate.
    q.u.video.worldheight = 540;
    q.u.video.capturedwidth = 720;
    q.u.video.capturedheight = 576;
    q.u.video.fielddominance = 1;
    ASSERT_EQ(VUSKGetQualityDescription(q, FALSE, FALSE, text, 256, FALSE), S_OK);
    EXPECT_EQ(std::wstring(text), L"Video: Uncompressed, 720x576, 4:3, " + space + L", PAL, EVEN");
    // 19 characters leave room for 18 of text, so the last letter of "Uncompressed" is lost.
    ASSERT_EQ(VUSKGetQualityDescription(q, FALSE, TRUE, text, 19, FALSE), S_OK);
    EXPECT_STREQ(text, L"Video: Uncompresse");
}

TEST(QualityValues, RatesAndMediaTypes)
{
    tagVUSKQualityDescriptor video{};
    video.type = KQ_MT_IMAGE;
    video.u.video.samplerate = 29.97;
    // Exact comparison works because the stored double is expected back unchanged.
    EXPECT_EQ(VUSKGetQualitySampleRate(video), 29.97);
    EXPECT_EQ(VUSKGetQualitySampleRate(Audio(12)), 48000.0);
    tagVUSKQualityDescriptor none{};
    EXPECT_EQ(VUSKGetQualitySampleRate(none), 0.0);
    EXPECT_EQ(VUSKGetMediaTypeFromSFType(9), 3u);
    EXPECT_EQ(VUSKGetMediaTypeFromSFType(4), 1u);
    EXPECT_EQ(VUSKGetMediaTypeFromSFType(64), 2u);
    EXPECT_EQ(VUSKGetMediaTypeFromSFType(0x80), 0u);
}

TEST(QualityManager, ChecksItsArguments)
{
    // A marker that is never dereferenced: finding it unchanged shows that the refused call didn't
    // write to the output.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(VUSKGetQualityManager(KQ_MT_3D, IID_IUnknown, &out), E_INVALIDARG);
    EXPECT_EQ(out, reinterpret_cast<void*>(1));
    EXPECT_EQ(VUSKGetQualityManager(KQ_MT_AUDIO, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(VUSKRegisterQualityManager(KQ_MT_AUDIO, GUID_NULL, nullptr, L"1"), E_FAIL);
}

} // namespace
