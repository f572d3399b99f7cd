// The audio data object's contract: layouts, lengths and conversions between
// blocks of the same rate.
#include "audio_data.h"

#include <platform/com.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using platform::ComPtr;

// attach takes over the reference that comes with new without adding another, so the block is
// freed when the last ComPtr lets go.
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
    // Layout comes before count and count before the writes, because channels, sample type and
    // length together decide the buffers that are filled below.
    EXPECT_EQ(block->SetLayout(WAVE_FORMAT_PCM, channels, rate), S_OK);
    EXPECT_EQ(block->SetCount(static_cast<DWORD>(values.size())), S_OK);
    // Channel c holds the values times c + 1, so {5, 6, 7} becomes 10, 12, 14 on channel 1 and a
    // mix-up of channels shows. Callers must keep the products within 16 bits, as the cast would
    // otherwise change them.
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
    // ExtendTo takes a start and a count. The block covers 100 to 103 and is asked to cover 100 to
    // 105, so two elements of 16-bit silence, plain zeros, join the end.
    EXPECT_EQ(block->ExtendTo(100, 5), S_OK);
    EXPECT_EQ(block->GetCount(), 5u);
    EXPECT_EQ(block->GetStart(), 100);
    for (DWORD c = 0; c < 2; ++c) {
        const auto* samples = static_cast<const std::int16_t*>(block->GetChannelBuffer(c));
        const std::int16_t expected[] = {5, 6, 7, 0, 0};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(samples[i], expected[i] * (i < 3 ? static_cast<int>(c + 1) : 1)) << c << " " << i;
    }
    EXPECT_EQ(block->ExtendTo(100, 5), S_OK) << "already covered";
    // The requested range must contain the whole block: 100 to 104 would lose the last element,
    // 103 to 105 the first three, and 10 to 12 does not reach the block at all.
    EXPECT_EQ(block->ExtendTo(100, 4), E_INVALIDARG) << "a block is never narrowed";
    EXPECT_EQ(block->ExtendTo(103, 2), E_INVALIDARG) << "a range after the block's start";
    EXPECT_EQ(block->ExtendTo(10, 2), E_INVALIDARG) << "an end before the block's start";

    // With no samples to keep, the block is free to take any start, here 40 instead of 0.
    ComPtr<IKQAudio> empty = NewBlock();
    ASSERT_EQ(empty->SetLayout(WAVE_FORMAT_PCM, 2, 48000), S_OK);
    EXPECT_EQ(empty->ExtendTo(40, 3), S_OK);
    EXPECT_EQ(empty->GetStart(), 40) << "an empty block moves to the start";
    EXPECT_EQ(empty->GetCount(), 3u);

    ComPtr<IKQAudio> tail = PcmBlock(2, 48000, {9, 10});
    // 105 is exactly where the extended block ends, so the tail joins without gap or overlap. Its
    // second channel holds 18 and 20, twice the values given.
    ASSERT_EQ(tail->SetStart(105), S_OK);
    EXPECT_EQ(block->Append(tail.get()), S_OK);
    ASSERT_EQ(block->GetCount(), 7u);
    const auto* second = static_cast<const std::int16_t*>(block->GetChannelBuffer(1));
    EXPECT_EQ(second[5], 18);
    EXPECT_EQ(second[6], 20);
    // The temporary ComPtr lives until the end of the full expression, so the raw pointer stays
    // valid during the call.
    EXPECT_EQ(block->Append(PcmBlock(1, 48000, {1}).get()), E_INVALIDARG) << "a start before the block's";
    EXPECT_EQ(block->Append(PcmBlock(2, 44100, {1}).get()), E_INVALIDARG) << "another rate";
    EXPECT_EQ(block->Append(nullptr), E_POINTER);
    EXPECT_EQ(block->GetCount(), 7u);
}

TEST(AudioData, LayoutAndSampleTypes)
{
    ComPtr<IKQAudio> block = NewBlock();
    EXPECT_EQ(block->SetFormatTag(2), E_INVALIDARG);
    EXPECT_EQ(block->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
    // The peaks tag is refused by SetLayout but accepted by SetFormatTag further down, so a peaks
    // block has to be set up through the tag.
    EXPECT_EQ(block->SetLayout(KQ_WAVE_FORMAT_PEAKS, 2, 48000), E_INVALIDARG);
    EXPECT_EQ(block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 2, 48000), S_OK);
    EXPECT_EQ(block->SetCount(10), S_OK);
    EXPECT_EQ(block->GetCount(), 10u);
    // The count is per channel and the total covers the channels together: 10 x 2 = 20.
    EXPECT_EQ(block->GetTotalCount(), 20u);
    // Another channel count drops the samples held.
    EXPECT_EQ(block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, 48000), S_OK);
    EXPECT_EQ(block->GetCount(), 0u);
    EXPECT_EQ(block->SetQuality(8), E_INVALIDARG);
    EXPECT_EQ(block->SetQuality(5), S_OK);

    // The 18 bytes are laid out as a WAVEFORMATEX: tag at 0, channels at 2, sample rate at 4 and
    // bits per sample at 14.
    std::uint8_t format[18] = {};
    EXPECT_EQ(block->GetFormat(format, sizeof format), 18u);
    EXPECT_EQ(format[0], WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(format[2], 1);
    // The rate is stored low byte first: 48000 is 0xBB80, so the bytes are 0x80, 0xBB and 0. The
    // shifts bind tighter than the ors.
    EXPECT_EQ(format[4] | format[5] << 8 | format[6] << 16, 48000);
    EXPECT_EQ(format[14], 32);
    // A null buffer asks for the size needed, which is 18 bytes here and 32 for peaks.
    EXPECT_EQ(block->GetFormat(nullptr, 0), 18u);
    ASSERT_EQ(block->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
    ASSERT_EQ(block->SetLayout(WAVE_FORMAT_PCM, 2, 48000), S_OK);
    EXPECT_EQ(block->GetFormat(format, sizeof format), 18u);
    EXPECT_EQ(format[14], 16) << "bits per sample follow the sample type";
    ComPtr<IKQAudio> peaks = NewBlock();
    ASSERT_EQ(peaks->SetFormatTag(KQ_WAVE_FORMAT_PEAKS), S_OK);
    EXPECT_EQ(peaks->GetFormat(nullptr, 0), 32u);
}

TEST(AudioData, ConvertsTheSampleTypeAtOneRate)
{
    // Doubling on channel 1 gives 16384, -32768 and 0, so the second value sits exactly at the
    // lower limit of 16 bits.
    ComPtr<IKQAudio> source = PcmBlock(2, 48000, {8192, -16384, 0});
    ComPtr<IKQAudio> target = NewBlock();
    ASSERT_EQ(target->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 2, 48000), S_OK);
    ASSERT_EQ(target->ConvertFrom(source.get(), TRUE), S_OK);
    ASSERT_EQ(target->GetCount(), 3u);
    // 16-bit samples are divided by 32768: 8192 gives 0.25 and -16384 gives -0.5, both exact in a
    // float.
    const auto* left = static_cast<const float*>(target->GetChannelBuffer(0));
    EXPECT_FLOAT_EQ(left[0], 0.25f);
    EXPECT_FLOAT_EQ(left[1], -0.5f);
    EXPECT_FLOAT_EQ(left[2], 0.0f);

    ComPtr<IKQAudio> mono = NewBlock();
    ASSERT_EQ(mono->SetLayout(WAVE_FORMAT_PCM, 1, 48000), S_OK);
    // Picks channel 1 of the stereo float block, which holds 0.5, -1.0 and 0. The way back
    // multiplies by 32767 rather than 32768, so 16384 returns as 16383.
    ASSERT_EQ(mono->ConvertChannelFrom(target.get(), TRUE, 1), S_OK);
    const auto* right = static_cast<const std::int16_t*>(mono->GetChannelBuffer(0));
    ASSERT_EQ(mono->GetCount(), 3u);
    EXPECT_EQ(right[0], 16383);  // 0.5 x 32767, truncated
    EXPECT_EQ(right[1], -32767); // the full negative swing, kept within range
    // Channel indexes start at zero, so 2 is already past the end of a stereo source.
    EXPECT_EQ(mono->ConvertChannelFrom(target.get(), TRUE, 2), E_INVALIDARG);
}

TEST(AudioData, RefusesWhatItCannotConvert)
{
    ComPtr<IKQAudio> source = PcmBlock(2, 44100, {1, 2});
    ComPtr<IKQAudio> target = NewBlock();
    ASSERT_EQ(target->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 2, 48000), S_OK);
    EXPECT_EQ(target->ConvertFrom(nullptr, TRUE), E_POINTER);
    EXPECT_EQ(target->ConvertFrom(source.get(), TRUE), S_OK); // another rate is resampled
    // The target now has the source's rate, which leaves the channel count as the difference that
    // causes the refusal.
    ASSERT_EQ(target->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, 44100), S_OK);
    EXPECT_EQ(target->ConvertFrom(source.get(), TRUE), E_NOTIMPL); // another channel count
    // Without conversion the source's layout and samples are taken as they are.
    ASSERT_EQ(target->ConvertFrom(source.get(), FALSE), S_OK);
    EXPECT_EQ(target->GetFormatTag(), WAVE_FORMAT_PCM);
    EXPECT_EQ(target->GetChannelCount(), 2u);
    // Element 1 of channel 1 is 2 x 2 = 4, so the second channel was copied as well as the first.
    EXPECT_EQ(static_cast<const std::int16_t*>(target->GetChannelBuffer(1))[1], 4);
}

// Unlike PcmBlock, this puts the same values on each channel. The rate is fixed at 48000 and the
// start is set by the caller.
ComPtr<IKQAudio> FloatBlock(DWORD channels, LONGLONG start, std::initializer_list<float> values)
{
    ComPtr<IKQAudio> block = NewBlock();
    EXPECT_EQ(block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, channels, 48000), S_OK);
    EXPECT_EQ(block->SetCount(static_cast<DWORD>(values.size())), S_OK);
    EXPECT_EQ(block->SetStart(start), S_OK);
    for (DWORD c = 0; c < channels; ++c)
        std::copy(values.begin(), values.end(), static_cast<float*>(block->GetChannelBuffer(c)));
    return block;
}

// The channel buffer is untyped, so the caller must choose the reader that matches the block's
// format tag. The pointer is borrowed from the block and must not outlive it.
const float* Floats(IKQAudio* block, DWORD channel)
{
    return static_cast<const float*>(block->GetChannelBuffer(channel));
}

const std::int16_t* Shorts(IKQAudio* block, DWORD channel)
{
    return static_cast<const std::int16_t*>(block->GetChannelBuffer(channel));
}

// Comparing bit patterns makes the silence checks exact to the last bit. memcpy reads the float's
// bytes without breaking the aliasing rules.
std::uint32_t Bits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

TEST(AudioData, PooledBlocksComeBackReset)
{
    auto* first = new sonvar::CKQAudioData();
    // Tag, channels, rate, count and start are all moved off their defaults, so a value left over
    // from this use would show in the next object.
    ASSERT_EQ(first->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
    ASSERT_EQ(first->SetLayout(WAVE_FORMAT_PCM, 2, 44100), S_OK);
    ASSERT_EQ(first->SetCount(100), S_OK);
    ASSERT_EQ(first->SetStart(9), S_OK);
    const std::size_t free = sonvar::FreePoolSlots();
    // After Release the pointer may no longer be used as an object, so the address is kept as a
    // plain void pointer for the comparison.
    const void* where = first;
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(sonvar::FreePoolSlots(), free + 1);

    auto* again = new sonvar::CKQAudioData();
    EXPECT_EQ(static_cast<const void*>(again), where) << "the object just returned is handed out next";
    // These are the defaults of a new block: float samples at 48000 Hz, no channels, no elements
    // and start 0.
    EXPECT_EQ(again->GetFormatTag(), WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(again->GetSampleRate(), 48000u);
    EXPECT_EQ(again->GetChannelCount(), 0u);
    EXPECT_EQ(again->GetCount(), 0u);
    EXPECT_EQ(again->GetStart(), 0);
    EXPECT_EQ(again->GetSamplesPerElement(), 1.0);
    EXPECT_EQ(again->Release(), 0u);

    // Blocks are taken from the pool in dozens without running out.
    std::vector<ComPtr<IKQAudio>> many;
    // All 100 blocks stay alive in the vector and are read back after the last one is written, so
    // two that shared a buffer would show the later block's number.
    for (int i = 0; i < 100; ++i) {
        many.push_back(FloatBlock(1, i, {static_cast<float>(i)}));
        ASSERT_NE(many.back()->GetChannelBuffer(0), nullptr);
    }
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(Floats(many[i].get(), 0)[0], static_cast<float>(i)) << "buffers never share memory";
}

TEST(AudioData, ConvertsSamplesAtFullScaleAndTruncates)
{
    ComPtr<IKQAudio> pcm = PcmBlock(1, 48000, {-32768, 1, 32767});
    ComPtr<IKQAudio> floats = NewBlock();
    ASSERT_EQ(floats->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, 48000), S_OK);
    ASSERT_EQ(floats->ConvertFrom(pcm.get(), TRUE), S_OK);
    EXPECT_EQ(Floats(floats.get(), 0)[0], -1.0f);
    // One step is 1/32768, a power of two, so the products are exact and can be compared without
    // tolerance. 32767 therefore stays just below 1.0.
    EXPECT_EQ(Floats(floats.get(), 0)[1], 0.000030517578125f);
    EXPECT_EQ(Floats(floats.get(), 0)[2], 32767 * 0.000030517578125f);

    ComPtr<IKQAudio> source = FloatBlock(1, 0, {1.5f, 1.0f, 0.99999f, -0.5f, -1.0f, -7.0f, 0.00002f});
    ComPtr<IKQAudio> shorts = NewBlock();
    ASSERT_EQ(shorts->SetFormatTag(WAVE_FORMAT_PCM), S_OK);
    ASSERT_EQ(shorts->SetLayout(WAVE_FORMAT_PCM, 1, 48000), S_OK);
    ASSERT_EQ(shorts->ConvertFrom(source.get(), TRUE), S_OK);
    // Values are held within -1 to 1, multiplied by 32767 and cut towards zero: 1.5 gives 32767,
    // 0.99999 gives 32766.67 and so 32766, -0.5 gives -16383.5 and so -16383, and 0.00002 gives
    // 0.66 and so 0. Even -7 stops at -32767, not -32768.
    const std::int16_t expected[] = {32767, 32767, 32766, -16383, -32767, -32767, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Shorts(shorts.get(), 0)[i], expected[i]) << i;
}

TEST(AudioData, FloatSilenceComesFromTheNoiseTable)
{
    const float* table = sonvar::SilenceTable();
    EXPECT_EQ(Bits(table[0]), 0x1E200000u); // (2124690 AND 0x9E7F0000) OR 0x1E000000
    // The table is rebuilt here with the same recurrence. It must run in unsigned 32-bit
    // arithmetic, where overflow wraps in a defined way.
    std::uint32_t x = 1;
    bool negative = false;
    for (DWORD i = 0; i < sonvar::kSilenceTableLength; ++i) {
        x = x * 1234567u + 890123u;
        // The masks let the sign and seven fraction bits vary and fix the exponent field at 60.
        // Each value is thus between 2^-67 and 2^-66 in size, with either sign: far below hearing,
        // yet neither zero nor denormal.
        ASSERT_EQ(Bits(table[i]), (x & 0x9E7F0000u) | 0x1E000000u) << i;
        ASSERT_EQ(std::fpclassify(table[i]), FP_NORMAL) << i;
        ASSERT_LT(std::fabs(table[i]), 1e-15f) << i;
        negative |= table[i] < 0;
    }
    EXPECT_TRUE(negative);

    // An empty float block extended past the table's length repeats it.
    ComPtr<IKQAudio> block = NewBlock();
    ASSERT_EQ(block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, 48000), S_OK);
    // The last index is the table length plus 1, which wraps round to entry 1.
    ASSERT_EQ(block->ExtendTo(7, sonvar::kSilenceTableLength + 2), S_OK);
    EXPECT_EQ(block->GetStart(), 7);
    EXPECT_EQ(Bits(Floats(block.get(), 0)[5]), Bits(table[5]));
    EXPECT_EQ(Bits(Floats(block.get(), 0)[sonvar::kSilenceTableLength + 1]), Bits(table[1]));

    // Extending at both ends keeps the samples in the middle.
    ComPtr<IKQAudio> body = FloatBlock(2, 10, {0.5f, 0.25f});
    // The block covers 10 to 12 and grows to 7 to 15: three silent elements go in front, the
    // samples move to indexes 3 and 4, and three more silent ones follow from index 5.
    ASSERT_EQ(body->ExtendTo(7, 8), S_OK);
    EXPECT_EQ(body->GetStart(), 7);
    ASSERT_EQ(body->GetCount(), 8u);
    const float* right = Floats(body.get(), 1);
    EXPECT_EQ(Bits(right[0]), Bits(table[0]));
    EXPECT_EQ(right[3], 0.5f);
    EXPECT_EQ(right[4], 0.25f);
    EXPECT_EQ(Bits(right[5]), Bits(table[0])) << "each silent stretch starts the table afresh";
}

TEST(AudioData, ExtendsFarPositionsWithoutWrapping)
{
    // Positions beyond 32 bits: a range 2^32 samples earlier is not mistaken for this one.
    const LONGLONG far = (1LL << 32) + 10;
    ComPtr<IKQAudio> block = FloatBlock(1, far, {1, 2, 3, 4});
    // Cut to 32 bits, the block's start would be 10 and this range would look already covered.
    // Compared in full, it ends at 14, long before the block begins.
    EXPECT_EQ(block->ExtendTo(10, 4), E_INVALIDARG);
    EXPECT_EQ(block->GetCount(), 4u);
    // Two elements are added in front and two behind, so the first sample moves to index 2 and the
    // end goes from far + 4 to far + 6.
    EXPECT_EQ(block->ExtendTo(far - 2, 8), S_OK);
    EXPECT_EQ(block->GetStart(), far - 2);
    EXPECT_EQ(block->GetEnd(), far + 6);
    EXPECT_EQ(Floats(block.get(), 0)[2], 1.0f);
}

TEST(AudioData, AppendFillsGapsAndOverlapsNeverShorten)
{
    // A gap of 10 samples becomes 10 elements of float silence.
    ComPtr<IKQAudio> block = FloatBlock(1, 0, {1, 2});
    // The block ends at 2 and the new one starts at 12, so silence fills indexes 2 to 11 and the
    // sample 3 lands at index 12, giving 13 elements.
    ASSERT_EQ(block->Append(FloatBlock(1, 12, {3}).get()), S_OK);
    ASSERT_EQ(block->GetCount(), 13u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Bits(Floats(block.get(), 0)[2 + i]), Bits(sonvar::SilenceTable()[i])) << i;
    EXPECT_EQ(Floats(block.get(), 0)[12], 3.0f);

    // An overlap replaces the covered elements; the block keeps its later end.
    ComPtr<IKQAudio> whole = FloatBlock(1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The appended block covers 2 to 5 and the existing one runs to 10, so three elements are
    // replaced and those from 5 on stay.
    ASSERT_EQ(whole->Append(FloatBlock(1, 2, {-2, -3, -4}).get()), S_OK);
    ASSERT_EQ(whole->GetCount(), 10u);
    const float expected[] = {0, 1, -2, -3, -4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Floats(whole.get(), 0)[i], expected[i]) << i;

    // A mono block is spread over the channels it joins.
    ComPtr<IKQAudio> stereo = FloatBlock(2, 0, {1});
    ASSERT_EQ(stereo->Append(FloatBlock(1, 1, {0.5f}).get()), S_OK);
    EXPECT_EQ(Floats(stereo.get(), 1)[1], 0.5f);

    // Refusals leave the block as it was.
    EXPECT_EQ(stereo->Append(FloatBlock(2, -1, {9}).get()), E_INVALIDARG);
    ComPtr<IKQAudio> pcm = PcmBlock(2, 48000, {1});
    // Start 2 is exactly where the stereo block ends and rate and channels match, so the sample
    // type is what gets this block refused.
    ASSERT_EQ(pcm->SetStart(2), S_OK);
    EXPECT_EQ(stereo->Append(pcm.get()), E_INVALIDARG);
    EXPECT_EQ(stereo->GetCount(), 2u);
}

TEST(AudioData, ChannelLayoutsMixSpreadAndFollowSpeakers)
{
    // Down-mixing 16-bit samples saturates instead of wrapping.
    ComPtr<IKQAudio> pcm = PcmBlock(2, 48000, {15000, -15000});
    // The channels are summed, not averaged: 15000 + 30000 = 45000 is held at 32767, and -45000 at
    // -32767.
    ASSERT_EQ(pcm->SetChannelLayout(1, 0), S_OK);
    ASSERT_EQ(pcm->GetChannelCount(), 1u);
    EXPECT_EQ(Shorts(pcm.get(), 0)[0], 32767); // 15000 + 30000
    EXPECT_EQ(Shorts(pcm.get(), 0)[1], -32767);

    ComPtr<IKQAudio> floats = FloatBlock(3, 0, {0.75f});
    ASSERT_EQ(floats->SetChannelLayout(1, 0), S_OK);
    EXPECT_EQ(Floats(floats.get(), 0)[0], 2.25f) << "float sums are plain";
    ASSERT_EQ(floats->SetChannelLayout(3, 0), S_OK);
    EXPECT_EQ(Floats(floats.get(), 2)[0], 2.25f) << "mono spreads to every channel";

    // Speakers: channels 0 and 1 stay, two silent ones, then old 2 and 3.
    ComPtr<IKQAudio> quad = FloatBlock(2, 0, {1});
    // Mask 0x33 has bits 0, 1, 4 and 5 set, and channels follow the set bits in ascending order,
    // so channels 2 and 3 stand for bits 4 and 5.
    ASSERT_EQ(quad->SetChannelLayout(4, 0x33), S_OK);
    ASSERT_EQ(quad->GetChannelMask(nullptr), 0x33u);
    for (DWORD c = 0; c < 4; ++c)
        static_cast<float*>(quad->GetChannelBuffer(c))[0] = static_cast<float>(c + 1);
    // Mask 0x3F adds bits 2 and 3. They become the new channels 2 and 3, and the old ones move up
    // with their speakers to 4 and 5.
    ASSERT_EQ(quad->SetChannelLayout(6, 0x3F), S_OK);
    ASSERT_EQ(quad->GetChannelCount(), 6u);
    const std::uint32_t silence = Bits(sonvar::SilenceTable()[0]);
    EXPECT_EQ(Floats(quad.get(), 0)[0], 1.0f);
    EXPECT_EQ(Floats(quad.get(), 1)[0], 2.0f);
    EXPECT_EQ(Bits(Floats(quad.get(), 2)[0]), silence);
    EXPECT_EQ(Bits(Floats(quad.get(), 3)[0]), silence);
    EXPECT_EQ(Floats(quad.get(), 4)[0], 3.0f);
    EXPECT_EQ(Floats(quad.get(), 5)[0], 4.0f);

    EXPECT_EQ(quad->SetChannelLayout(9, 0), E_INVALIDARG);
    EXPECT_EQ(quad->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 9, 48000), E_INVALIDARG);
    EXPECT_EQ(quad->GetChannelCount(), 6u);
    ComPtr<IKQAudio> peaks = NewBlock();
    ASSERT_EQ(peaks->SetFormatTag(KQ_WAVE_FORMAT_PEAKS), S_OK);
    // A peaks block has no samples that could be mixed or spread, so even an ordinary stereo
    // layout is refused.
    EXPECT_EQ(peaks->SetChannelLayout(2, 0), E_INVALIDARG);
}

TEST(AudioData, AddsSplitsReversesAndTakesChannels)
{
    ComPtr<IKQAudio> block = FloatBlock(1, 5, {1, 2, 3});
    // The counts 3 and 4 differ, so channel 0 grows to 4 elements. This padding is true zero,
    // unlike the noise that ExtendTo and Append put into float blocks.
    EXPECT_EQ(block->AddChannels(FloatBlock(1, 5, {7, 8, 9, 10}).get()), S_OK);
    ASSERT_EQ(block->GetChannelCount(), 2u);
    ASSERT_EQ(block->GetCount(), 4u);
    EXPECT_EQ(Floats(block.get(), 0)[3], 0.0f) << "the shorter side is padded with zero bytes";
    EXPECT_EQ(Floats(block.get(), 1)[3], 10.0f);
    EXPECT_EQ(block->AddChannels(FloatBlock(1, 6, {1}).get()), E_INVALIDARG) << "another start";
    // The start matches here, so 2 + 7 = 9 channels is the reason for the refusal.
    EXPECT_EQ(block->AddChannels(FloatBlock(7, 5, {1}).get()), E_INVALIDARG) << "above eight channels";

    // Each channel is turned round within itself: {1, 2, 3, 0} becomes {0, 3, 2, 1} and {7, 8, 9,
    // 10} becomes {10, 9, 8, 7}. The padding now comes first.
    EXPECT_EQ(block->Reverse(), S_OK);
    EXPECT_EQ(Floats(block.get(), 1)[0], 10.0f);
    EXPECT_EQ(Floats(block.get(), 0)[3], 1.0f);

    ComPtr<IKQAudio> last;
    // The split-off block keeps the start 5 and the reversed order, so its element 1 is 9. The
    // block left behind has one channel, which cannot be split again.
    ASSERT_EQ(block->SplitLastChannel(last.put()), S_OK);
    EXPECT_EQ(block->GetChannelCount(), 1u);
    EXPECT_EQ(block->GetCount(), 4u);
    ASSERT_EQ(last->GetChannelCount(), 1u);
    EXPECT_EQ(last->GetStart(), 5);
    EXPECT_EQ(Floats(last.get(), 0)[1], 9.0f);
    ComPtr<IKQAudio> none;
    EXPECT_EQ(block->SplitLastChannel(none.put()), E_UNEXPECTED);

    // Taking moves the other's first elements here and advances it.
    ComPtr<IKQAudio> other = FloatBlock(1, 9, {4, 5, 6});
    // The failed call must move nothing: the next one still finds three elements in other and four
    // in the block.
    EXPECT_EQ(block->TakeFrom(4, other.get()), E_FAIL) << "more than it holds";
    ASSERT_EQ(block->TakeFrom(2, other.get()), S_OK);
    ASSERT_EQ(block->GetCount(), 6u);
    EXPECT_EQ(Floats(block.get(), 0)[5], 5.0f);
    EXPECT_EQ(other->GetStart(), 11);
    ASSERT_EQ(other->GetCount(), 1u);
    EXPECT_EQ(Floats(other.get(), 0)[0], 6.0f);
    // A count of zero succeeds before the pointer matters; with a count of one, null is an error.
    EXPECT_EQ(block->TakeFrom(0, nullptr), S_OK);
    EXPECT_EQ(block->TakeFrom(1, nullptr), E_POINTER);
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
    // With mask 0 the channel count alone decides the format, so 4 channels give 5. A known mask
    // picks a more exact one: 4 channels with 0x33 give 3, with 0x0F give 12. Counts of 0 and 9
    // have no format and give 0.
    const Case cases[] = {{1, 0, 1},     {2, 0, 10},    {2, 3, 2},     {3, 0, 15},    {3, 7, 11},
                          {4, 0, 5},     {4, 0x33, 3},  {4, 0x0F, 12}, {4, 0x107, 4}, {5, 0, 16},
                          {5, 0x37, 14}, {5, 0x1F, 13}, {6, 0, 17},    {6, 0x3F, 6},  {7, 0, 18},
                          {7, 1, 7},     {8, 0, 9},     {8, 0xFF, 8},  {0, 0, 0},     {9, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CAudioChannelConfig::GetTrackFormat({c.channels, c.mask}), c.format) << c.channels << " " << c.mask;
}

} // namespace
