// Mixing, gain, ramps, envelopes and peaks of audio blocks.
#include "audio_data.h"

#include <platform/com.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::ComPtr;

// Sets the sample type, layout, count and start first and only then writes the samples. The values
// go unscaled into each channel; for shorts the cast drops any fraction, so callers give whole
// numbers in the short range.
ComPtr<sonvar::CKQAudioData> Block(DWORD type, DWORD channels, LONGLONG start, const std::vector<float>& values)
{
    ComPtr<sonvar::CKQAudioData> block;
    block.attach(new sonvar::CKQAudioData());
    EXPECT_EQ(block->SetFormatTag(type), S_OK);
    EXPECT_EQ(block->SetLayout(type, channels, 48000), S_OK);
    EXPECT_EQ(block->SetCount(static_cast<DWORD>(values.size())), S_OK);
    EXPECT_EQ(block->SetStart(start), S_OK);
    for (DWORD c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (type == WAVE_FORMAT_PCM)
                static_cast<std::int16_t*>(block->GetChannelBuffer(c))[i] = static_cast<std::int16_t>(values[i]);
            else
                static_cast<float*>(block->GetChannelBuffer(c))[i] = values[i];
        }
    return block;
}

// A block as the IUnknown that the operations take.
IUnknown* Unknown(const ComPtr<sonvar::CKQAudioData>& block)
{
    // IUnknown is reached by way of IKQAudio because the class has several interfaces that each
    // carry an IUnknown. The pointer is borrowed: a temporary block passed through here lives
    // until the end of the calling expression, which covers the call that uses it.
    return static_cast<IKQAudio*>(block.get());
}

// Shorts come back in their stored scale (32767, not 1.0), so expectations for PCM blocks are
// written in whole units.
float At(sonvar::CKQAudioData& block, DWORD channel, DWORD i)
{
    if (block.GetFormatTag() == WAVE_FORMAT_PCM)
        return static_cast<const std::int16_t*>(block.GetChannelBuffer(channel))[i];
    return static_cast<const float*>(block.GetChannelBuffer(channel))[i];
}

TEST(AudioDsp, MixSaturatesShortsAndWidensToTheUnion)
{
    // 30000 + 30000 = 60000 would wrap to 60000 - 65536 = -5536 in 16 bits; the sum is held at
    // 32767 instead. The lower limit is -32767, not -32768, so both sides clip alike.
    auto pcm = Block(WAVE_FORMAT_PCM, 2, 0, {30000, -30000, 5});
    EXPECT_EQ(pcm->Mix(Unknown(Block(WAVE_FORMAT_PCM, 2, 0, {30000, -30000, 6}))), S_OK);
    EXPECT_EQ(At(*pcm, 1, 0), 32767) << "not -5536";
    EXPECT_EQ(At(*pcm, 1, 1), -32767);
    EXPECT_EQ(At(*pcm, 1, 2), 11);

    // A mono block two samples later, one sample longer: the union is mixed.
    auto floats = Block(WAVE_FORMAT_IEEE_FLOAT, 2, 10, {0.5f, 0.5f, 0.5f});
    ComPtr<IKQAudioDSP> dsp;
    ASSERT_EQ(floats->QueryInterface(IID_IKQAudioDSP, reinterpret_cast<void**>(dsp.put())), S_OK);
    // The block covers samples 10 to 12 and the other one 12 and 13, so the union has four samples
    // from 10. The mono channel is added to both: index 2 gives 0.5 + 0.25, index 3 has only the
    // 0.25.
    EXPECT_EQ(dsp->Mix(Unknown(Block(WAVE_FORMAT_IEEE_FLOAT, 1, 12, {0.25f, 0.25f}))), S_OK);
    ASSERT_EQ(floats->GetCount(), 4u);
    EXPECT_EQ(floats->GetStart(), 10);
    EXPECT_EQ(At(*floats, 1, 1), 0.5f);
    EXPECT_EQ(At(*floats, 1, 2), 0.75f);
    EXPECT_NEAR(At(*floats, 0, 3), 0.25f, 1e-15f) << "the widened end is silence plus the other";

    EXPECT_EQ(floats->Mix(Unknown(Block(WAVE_FORMAT_IEEE_FLOAT, 2, 100, {1}))), E_INVALIDARG) << "no overlap";
    EXPECT_EQ(floats->Mix(Unknown(Block(WAVE_FORMAT_PCM, 2, 10, {1, 1, 1, 1}))), E_INVALIDARG) << "another type";
    EXPECT_EQ(floats->GetCount(), 4u);
}

TEST(AudioDsp, MergeAndConcatenateHandBackTheBlock)
{
    auto block = Block(WAVE_FORMAT_IEEE_FLOAT, 1, 0, {0.25f});
    ComPtr<IMFMergeData> merge;
    ComPtr<IMFConcatenateData> concatenate;
    ASSERT_EQ(block->QueryInterface(IID_IMFMergeData, reinterpret_cast<void**>(merge.put())), S_OK);
    ASSERT_EQ(block->QueryInterface(IID_IMFConcatenateData, reinterpret_cast<void**>(concatenate.put())), S_OK);
    ComPtr<IUnknown> result;
    ASSERT_EQ(merge->Merge(Unknown(Block(WAVE_FORMAT_IEEE_FLOAT, 1, 0, {0.5f})), result.put()), S_OK);
    EXPECT_EQ(result.get(), static_cast<IUnknown*>(static_cast<IKQAudio*>(block.get())));
    EXPECT_EQ(At(*block, 0, 0), 0.75f);
    ComPtr<IUnknown> joined;
    ASSERT_EQ(concatenate->Concatenate(Unknown(Block(WAVE_FORMAT_IEEE_FLOAT, 1, 1, {0.125f})), joined.put()), S_OK);
    EXPECT_EQ(block->GetCount(), 2u);
    EXPECT_EQ(At(*block, 0, 1), 0.125f);

    // A non-null start value shows that a refused call clears the out pointer; a caller would
    // otherwise release a stray address.
    IUnknown* failed = reinterpret_cast<IUnknown*>(&failed);
    EXPECT_EQ(concatenate->Concatenate(Unknown(Block(WAVE_FORMAT_PCM, 1, 2, {1})), &failed), E_INVALIDARG);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(merge->Merge(nullptr, nullptr), E_POINTER);
}

TEST(AudioDsp, GainAndRampsInGroupsOfEight)
{
    auto pcm = Block(WAVE_FORMAT_PCM, 1, 0, {1000, -20000, 20000});
    EXPECT_EQ(pcm->ApplyGain(2.0f), S_OK);
    EXPECT_EQ(At(*pcm, 0, 0), 2000);
    EXPECT_EQ(At(*pcm, 0, 1), -32767);
    EXPECT_EQ(At(*pcm, 0, 2), 32767);

    // A ramp uses one gain for each group of eight samples, the one reached at the group's end:
    // 8/16 = 0.5, then 16/16 = 1.
    auto sixteen = Block(WAVE_FORMAT_IEEE_FLOAT, 2, 0, std::vector<float>(16, 1.0f));
    EXPECT_EQ(sixteen->ApplyGainRamp(0.0f, 1.0f), S_OK);
    for (DWORD i = 0; i < 16; ++i)
        EXPECT_EQ(At(*sixteen, 1, i), i < 8 ? 0.5f : 1.0f) << i;
    // Samples that do not fill a group of eight are ramped one by one: the gains are 1/4, 2/4, 3/4
    // and 4/4.
    auto four = Block(WAVE_FORMAT_IEEE_FLOAT, 1, 0, std::vector<float>(4, 1.0f));
    EXPECT_EQ(four->ApplyGainRamp(0.0f, 1.0f), S_OK);
    for (DWORD i = 0; i < 4; ++i)
        EXPECT_EQ(At(*four, 0, i), 0.25f * static_cast<float>(i + 1)) << i;
    // Ten samples: one group at 0.8, then 0.9 and 1.0.
    auto ten = Block(WAVE_FORMAT_IEEE_FLOAT, 1, 0, std::vector<float>(10, 1.0f));
    EXPECT_EQ(ten->ApplyGainRamp(0.0f, 1.0f), S_OK);
    EXPECT_FLOAT_EQ(At(*ten, 0, 7), 0.8f);
    EXPECT_FLOAT_EQ(At(*ten, 0, 8), 0.9f);
    EXPECT_FLOAT_EQ(At(*ten, 0, 9), 1.0f);
}

TEST(AudioDsp, PeakAndEnvelope)
{
    auto block = Block(WAVE_FORMAT_IEEE_FLOAT, 2, 100, std::vector<float>(24, 1.0f));
    // The peak is a magnitude over all channels, so -3 in the second channel counts as 3. The
    // sample is set back to 1 afterwards so that the envelope works on unit input.
    static_cast<float*>(block->GetChannelBuffer(1))[5] = -3.0f;
    float peak = 0;
    EXPECT_EQ(block->GetPeak(&peak), S_OK);
    EXPECT_EQ(peak, 3.0f);
    EXPECT_EQ(block->GetPeak(nullptr), E_POINTER);
    EXPECT_EQ(Block(WAVE_FORMAT_PCM, 1, 0, {1})->GetPeak(&peak), E_FAIL);
    static_cast<float*>(block->GetChannelBuffer(1))[5] = 1.0f;

    // Half gain for 8 samples, a ramp to 1 over 8, then 1 held.
    const tagKQAudioEnvelopePoint points[] = {{100, 0.5f, 0}, {108, 0.5f, 0}, {116, 1.0f, 0}};
    // Point positions count on the block's own axis: with a start of 100, 108 is index 8 and 116
    // is index 16. Index 20 lies past the last point.
    EXPECT_EQ(block->ApplyGainEnvelope(points, 3), S_OK);
    EXPECT_EQ(At(*block, 0, 0), 0.5f);
    EXPECT_EQ(At(*block, 0, 7), 0.5f);
    EXPECT_EQ(At(*block, 1, 8), 1.0f) << "the ramp's only group reaches its end gain";
    EXPECT_EQ(At(*block, 1, 20), 1.0f);

    EXPECT_EQ(block->ApplyGainEnvelope(points, 1), E_INVALIDARG);
    EXPECT_EQ(block->ApplyGainEnvelope(points + 1, 2), E_INVALIDARG) << "the first point is not the start";
    EXPECT_EQ(block->ApplyGainEnvelope(nullptr, 2), E_POINTER);
}

} // namespace
