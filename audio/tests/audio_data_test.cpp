// The audio data object's contract: layouts, lengths and conversions between
// blocks of the same rate.
#include "audio_data.h"

#include <platform/com.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::ComPtr;

ComPtr<IKQAudio> NewBlock()
{
    ComPtr<IKQAudio> block;
    block.attach(new sonvar::CKQAudioData());
    return block;
}

// A block of 16-bit samples holding the given values on every channel.
ComPtr<IKQAudio> PcmBlock(DWORD channels, DWORD rate, std::initializer_list<std::int16_t> values)
{
    ComPtr<IKQAudio> block = NewBlock();
    EXPECT_EQ(block->SetLayout(WAVE_FORMAT_PCM, channels, rate), S_OK);
    EXPECT_EQ(block->SetCount(static_cast<DWORD>(values.size())), S_OK);
    for (DWORD c = 0; c < channels; ++c) {
        auto* samples = static_cast<std::int16_t*>(block->GetChannelBuffer(c));
        int i = 0;
        for (std::int16_t v : values)
            samples[i++] = static_cast<std::int16_t>(v * static_cast<int>(c + 1));
    }
    return block;
}

TEST(AudioData, ExtendsWithSilenceAndAppendsBlocksOfItsFormat)
{
    ComPtr<IKQAudio> block = PcmBlock(2, 48000, {5, 6, 7});
    ASSERT_EQ(block->SetStart(100), S_OK);
    EXPECT_EQ(block->ExtendTo(103, 2), S_OK);
    EXPECT_EQ(block->GetCount(), 5u);
    EXPECT_EQ(block->GetStart(), 100);
    for (DWORD c = 0; c < 2; ++c) {
        const auto* samples = static_cast<const std::int16_t*>(block->GetChannelBuffer(c));
        const std::int16_t expected[] = {5, 6, 7, 0, 0};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(samples[i], expected[i] * (i < 3 ? static_cast<int>(c + 1) : 1)) << c << " " << i;
    }
    EXPECT_EQ(block->ExtendTo(100, 4), S_FALSE) << "already long enough";
    EXPECT_EQ(block->ExtendTo(10, 2), E_INVALIDARG) << "an end before the block's start";

    ComPtr<IKQAudio> empty = NewBlock();
    ASSERT_EQ(empty->SetLayout(WAVE_FORMAT_PCM, 2, 48000), S_OK);
    EXPECT_EQ(empty->ExtendTo(40, 3), S_OK);
    EXPECT_EQ(empty->GetStart(), 40) << "an empty block moves to the start";
    EXPECT_EQ(empty->GetCount(), 3u);

    ComPtr<IKQAudio> tail = PcmBlock(2, 48000, {9, 10});
    EXPECT_EQ(block->Append(tail.get()), S_OK);
    ASSERT_EQ(block->GetCount(), 7u);
    const auto* second = static_cast<const std::int16_t*>(block->GetChannelBuffer(1));
    EXPECT_EQ(second[5], 18);
    EXPECT_EQ(second[6], 20);
    EXPECT_EQ(block->Append(PcmBlock(1, 48000, {1}).get()), E_INVALIDARG) << "another channel count";
    EXPECT_EQ(block->Append(PcmBlock(2, 44100, {1}).get()), E_INVALIDARG) << "another rate";
    EXPECT_EQ(block->Append(nullptr), E_POINTER);
    EXPECT_EQ(block->GetCount(), 7u);
}

TEST(AudioData, LayoutAndSampleTypes)
{
    ComPtr<IKQAudio> block = NewBlock();
    EXPECT_EQ(block->SetFormatTag(2), E_INVALIDARG);
    EXPECT_EQ(block->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
    EXPECT_EQ(block->SetLayout(KQ_WAVE_FORMAT_PEAKS, 2, 48000), E_INVALIDARG);
    EXPECT_EQ(block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 2, 48000), S_OK);
    EXPECT_EQ(block->SetCount(10), S_OK);
    EXPECT_EQ(block->GetCount(), 10u);
    EXPECT_EQ(block->GetTotalCount(), 20u);
    // Another channel count drops the samples held.
    EXPECT_EQ(block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, 48000), S_OK);
    EXPECT_EQ(block->GetCount(), 0u);
    EXPECT_EQ(block->SetQuality(8), E_INVALIDARG);
    EXPECT_EQ(block->SetQuality(5), S_OK);

    std::uint8_t format[18] = {};
    EXPECT_EQ(block->GetFormat(format, sizeof format), 18u);
    EXPECT_EQ(format[0], WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(format[2], 1);
    EXPECT_EQ(format[4] | format[5] << 8 | format[6] << 16, 48000);
    EXPECT_EQ(format[14], 32);
}

TEST(AudioData, ConvertsTheSampleTypeAtOneRate)
{
    ComPtr<IKQAudio> source = PcmBlock(2, 48000, {8192, -16384, 0});
    ComPtr<IKQAudio> target = NewBlock();
    ASSERT_EQ(target->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 2, 48000), S_OK);
    ASSERT_EQ(target->ConvertFrom(source.get(), TRUE), S_OK);
    ASSERT_EQ(target->GetCount(), 3u);
    const auto* left = static_cast<const float*>(target->GetChannelBuffer(0));
    EXPECT_FLOAT_EQ(left[0], 0.25f);
    EXPECT_FLOAT_EQ(left[1], -0.5f);
    EXPECT_FLOAT_EQ(left[2], 0.0f);

    ComPtr<IKQAudio> mono = NewBlock();
    ASSERT_EQ(mono->SetLayout(WAVE_FORMAT_PCM, 1, 48000), S_OK);
    ASSERT_EQ(mono->ConvertChannelFrom(target.get(), TRUE, 1), S_OK);
    const auto* right = static_cast<const std::int16_t*>(mono->GetChannelBuffer(0));
    ASSERT_EQ(mono->GetCount(), 3u);
    EXPECT_EQ(right[0], 16384);
    EXPECT_EQ(right[1], -32767); // the full negative swing, kept within range
    EXPECT_EQ(mono->ConvertChannelFrom(target.get(), TRUE, 2), E_INVALIDARG);
}

TEST(AudioData, RefusesWhatItCannotConvert)
{
    ComPtr<IKQAudio> source = PcmBlock(2, 44100, {1, 2});
    ComPtr<IKQAudio> target = NewBlock();
    ASSERT_EQ(target->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 2, 48000), S_OK);
    EXPECT_EQ(target->ConvertFrom(nullptr, TRUE), E_POINTER);
    EXPECT_EQ(target->ConvertFrom(source.get(), TRUE), E_NOTIMPL); // another rate
    ASSERT_EQ(target->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, 44100), S_OK);
    EXPECT_EQ(target->ConvertFrom(source.get(), TRUE), E_NOTIMPL); // another channel count
    // Without conversion the source's layout and samples are taken as they are.
    ASSERT_EQ(target->ConvertFrom(source.get(), FALSE), S_OK);
    EXPECT_EQ(target->GetFormatTag(), WAVE_FORMAT_PCM);
    EXPECT_EQ(target->GetChannelCount(), 2u);
    EXPECT_EQ(static_cast<const std::int16_t*>(target->GetChannelBuffer(1))[1], 4);
}

} // namespace

#include <sonvar/channel_config.h>

namespace {

TEST(AudioChannelConfig, TrackFormatOfEachLayout)
{
    struct Case {
        std::int32_t channels;
        std::int32_t mask;
        int format;
    };
    const Case cases[] = {{1, 0, 1},     {2, 0, 10},    {2, 3, 2},     {3, 0, 15},    {3, 7, 11},
                          {4, 0, 5},     {4, 0x33, 3},  {4, 0x0F, 12}, {4, 0x107, 4}, {5, 0, 16},
                          {5, 0x37, 14}, {5, 0x1F, 13}, {6, 0, 17},    {6, 0x3F, 6},  {7, 0, 18},
                          {7, 1, 7},     {8, 0, 9},     {8, 0xFF, 8},  {0, 0, 0},     {9, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CAudioChannelConfig::GetTrackFormat({c.channels, c.mask}), c.format) << c.channels << " " << c.mask;
}

} // namespace
