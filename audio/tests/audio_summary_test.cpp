// Summarising audio blocks into {minimum, maximum} columns.
#include "audio_data.h"

#include <platform/com.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using platform::ComPtr;

// The value function sees only the sample index, so each channel gets the same samples; a
// capture-free lambda converts to the plain function pointer.
ComPtr<sonvar::CKQAudioData> Floats(DWORD channels, DWORD count, float (*value)(DWORD))
{
    ComPtr<sonvar::CKQAudioData> block;
    block.attach(new sonvar::CKQAudioData());
    EXPECT_EQ(block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, channels, 48000), S_OK);
    EXPECT_EQ(block->SetCount(count), S_OK);
    for (DWORD c = 0; c < channels; ++c)
        for (DWORD i = 0; i < count; ++i)
            static_cast<float*>(block->GetChannelBuffer(c))[i] = value(i);
    return block;
}

// Once a block is summarised, a channel's buffer holds two floats per column: the minimum of
// column l at 2 * l and the maximum at 2 * l + 1.
const float* Pairs(sonvar::CKQAudioData& block, DWORD channel)
{
    return static_cast<const float*>(block.GetChannelBuffer(channel));
}

TEST(AudioSummary, ColumnsShowPeaksLimitedByTheirLevel)
{
    // A full-scale square wave of period 4, and a sine of amplitude 0.5.
    auto square = Floats(1, 4800, [](DWORD i) { return i % 4 < 2 ? 1.0f : -1.0f; });
    // 4800 samples in columns of 480 make 10 columns. Each holds 120 whole periods, so both
    // extremes occur in it, and its RMS is 1.0.
    ASSERT_EQ(square->SetSamplesPerElement(480), S_OK);
    EXPECT_EQ(square->GetFormatTag(), KQ_WAVE_FORMAT_PEAKS);
    ASSERT_EQ(square->GetCount(), 10u);
    EXPECT_EQ(square->GetSamplesPerElement(), 480.0);
    EXPECT_EQ(square->GetEnd(), 4800);
    for (DWORD l = 0; l < 10; ++l) {
        EXPECT_EQ(Pairs(*square, 0)[2 * l], -1.0f) << l;
        EXPECT_EQ(Pairs(*square, 0)[2 * l + 1], 1.0f) << l;
    }

    auto sine =
        Floats(2, 4800, [](DWORD i) { return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * i / 96)); });
    ASSERT_EQ(sine->SetSamplesPerElement(960), S_OK);
    ASSERT_EQ(sine->GetCount(), 5u);
    for (DWORD l = 0; l < 5; ++l) {
        // A column of 960 samples spans ten periods of 96, so it contains both peaks of the sine.
        EXPECT_NEAR(Pairs(*sine, 1)[2 * l], -0.5f, 0.001f) << l;
        EXPECT_NEAR(Pairs(*sine, 1)[2 * l + 1], 0.5f, 0.001f) << l;
    }

    // A lone spike shows no higher than its column's RMS level allows.
    auto spike = Floats(1, 100, [](DWORD i) { return i == 50 ? 0.9f : 0.0f; });
    ASSERT_EQ(spike->SetSamplesPerElement(100), S_OK);
    EXPECT_EQ(Pairs(*spike, 0)[0], 0.0f) << "no negative samples";
    // One sample of 0.9 among 100 gives an RMS of 0.09; the full 0.9, ten times that, is still let
    // through.
    EXPECT_FLOAT_EQ(Pairs(*spike, 0)[1], 0.9f);
}

TEST(AudioSummary, SummariesMergeIntoCoarserOnes)
{
    // Ten columns of 48 samples, each with its own level.
    auto block = Floats(1, 480, [](DWORD i) { return (i / 48 % 2 ? -0.1f : 0.1f) * static_cast<float>(i / 48 + 1); });
    ASSERT_EQ(block->SetSamplesPerElement(48), S_OK);
    ASSERT_EQ(block->GetCount(), 10u);
    // The two refused calls must leave the ten columns as they are, because the merge into 96
    // below starts from them.
    EXPECT_EQ(block->SetSamplesPerElement(24), S_FALSE) << "a summary is never refined";
    EXPECT_EQ(block->SetSamplesPerElement(48), S_FALSE);
    ASSERT_EQ(block->SetSamplesPerElement(96), S_OK);
    ASSERT_EQ(block->GetCount(), 5u);
    // Column 2 covers old columns 4 (0.5) and 5 (-0.6).
    EXPECT_FLOAT_EQ(Pairs(*block, 0)[4], -0.6f);
    EXPECT_FLOAT_EQ(Pairs(*block, 0)[5], 0.5f);
    EXPECT_EQ(block->GetEnd(), 480);

    // Sixteen-bit blocks are not summarised.
    ComPtr<sonvar::CKQAudioData> pcm;
    pcm.attach(new sonvar::CKQAudioData());
    ASSERT_EQ(pcm->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
    EXPECT_EQ(pcm->SetSamplesPerElement(10), S_FALSE);
    // Zero is refused even here, where another size only answers S_FALSE, so the argument is
    // judged before the format.
    EXPECT_EQ(pcm->SetSamplesPerElement(0), E_INVALIDARG);
}

} // namespace
