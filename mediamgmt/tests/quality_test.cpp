#include <vusk/quality.h>

#include <gtest/gtest.h>

#include <cwchar>

namespace {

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
    EXPECT_EQ(VUSKGetQualityDescription(Audio(8), FALSE, FALSE, text, 10, TRUE), S_OK);
    EXPECT_STREQ(text, L"Audio: 48");
    tagVUSKQualityDescriptor none{};
    EXPECT_EQ(VUSKGetQualityDescription(none, FALSE, FALSE, text, 128, TRUE), S_OK);
    EXPECT_STREQ(text, L"unknown media type");
    EXPECT_EQ(VUSKGetQualityDescription(none, FALSE, FALSE, nullptr, 128, TRUE), E_POINTER);
    EXPECT_EQ(VUSKGetQualityDescription(none, FALSE, FALSE, text, 0, TRUE), E_INVALIDARG);
}

TEST(QualityValues, RatesAndMediaTypes)
{
    tagVUSKQualityDescriptor video{};
    video.type = KQ_MT_IMAGE;
    video.u.video.samplerate = 29.97;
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
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(VUSKGetQualityManager(KQ_MT_3D, IID_IUnknown, &out), E_INVALIDARG);
    EXPECT_EQ(out, reinterpret_cast<void*>(1));
    EXPECT_EQ(VUSKGetQualityManager(KQ_MT_AUDIO, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(VUSKRegisterQualityManager(KQ_MT_AUDIO, GUID_NULL, nullptr, L"1"), E_FAIL);
}

} // namespace
