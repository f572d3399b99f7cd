// Rate conversion through audio blocks: the filter, stream lengths, and a
// sine that keeps its frequency and level.
#include "audio_data.h"

#include <platform/com.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using platform::ComPtr;

// The top bit is set, so this counts as a failure under FAILED(). SetQuality and SetRatio are
// expected to answer it when a running stream would have to change.
constexpr HRESULT kResamplerBusy = static_cast<HRESULT>(0xD62E0002);

// A failed call is only recorded by EXPECT, so the helper still returns the block and the calling
// test goes on.
ComPtr<sonvar::CKQAudioData> Block(DWORD type, DWORD channels, DWORD rate)
{
    ComPtr<sonvar::CKQAudioData> block;
    block.attach(new sonvar::CKQAudioData());
    EXPECT_EQ(block->SetFormatTag(type), S_OK);
    EXPECT_EQ(block->SetLayout(type, channels, rate), S_OK);
    return block;
}

ComPtr<sonvar::CKQAudioData> Source(const std::vector<float>& samples, std::size_t from, std::size_t count, DWORD rate)
{
    auto block = Block(WAVE_FORMAT_IEEE_FLOAT, 1, rate);
    // SetCount answers S_FALSE for a count of zero, so an empty block needs its own expected
    // value. Such a block marks the end of a stream in these tests.
    EXPECT_EQ(block->SetCount(static_cast<DWORD>(count)), count ? S_OK : S_FALSE);
    if (count)
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(from), count,
                    static_cast<float*>(block->GetChannelBuffer(0)));
    return block;
}

// Converts the samples in blocks of `step`, then an empty block, and collects the output.
std::vector<float> Convert(sonvar::CKQAudioData& target, const std::vector<float>& samples, std::size_t step,
                           DWORD rate)
{
    std::vector<float> out;
    // The sample count must be a multiple of `step`, or the loop ends without sending the empty
    // block. With 4410 samples and a step of 441, ten full blocks go in, then `at` reaches 4410,
    // `count` is 0 and the loop stops after that conversion.
    for (std::size_t at = 0; at <= samples.size(); at += step) {
        const std::size_t count = std::min(step, samples.size() - at);
        // The temporary source block lives until the end of this statement, so the raw pointer
        // from get() is valid for the whole conversion.
        EXPECT_EQ(target.ConvertFrom(Source(samples, at, count, rate).get(), TRUE), S_OK);
        // Pointer and count are read afresh after each call, because each conversion leaves its
        // own output in the target and the number of samples may differ from call to call.
        const auto* got = static_cast<const float*>(target.GetChannelBuffer(0));
        out.insert(out.end(), got, got + target.GetCount());
        if (count == 0)
            break;
    }
    return out;
}

std::vector<float> Sine(double hertz, double amplitude, DWORD rate, std::size_t count)
{
    std::vector<float> samples(count);
    // Each phase comes from the index and not from a running sum, so rounding errors do not build
    // up over a long signal.
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hertz * i / rate));
    return samples;
}

TEST(AudioResampler, FilterFor44100To48000)
{
    auto target = Block(WAVE_FORMAT_IEEE_FLOAT, 1, 48000);
    EXPECT_EQ(target->GetQuality(), 5u);
    const std::vector<float> samples(441, 0.25f);
    ASSERT_EQ(target->ConvertFrom(Source(samples, 0, 441, 44100).get(), TRUE), S_OK);
    // The greatest common divisor of 44100 and 48000 is 300, so 147 input samples become 160
    // output samples and the output falls on 160 different positions between inputs.
    EXPECT_EQ(target->FilterPhases(), 160u); // 48000 / gcd 300
    const auto& table = target->FilterTable();
    ASSERT_EQ(table.size(), 20961u); // (129 + 2) x 160 + 1
    // The centre is where tap 64 (the output's own position) of phase 0 reads: (64 + 1) x 160.
    EXPECT_EQ(table[10400], 1.0);
    // Offset 77 is no multiple of 160, so this compares two values between the zeros and not two
    // zeros.
    EXPECT_EQ(table[10400 + 77], table[10400 - 77]);
    EXPECT_NEAR(table[10400 + 160], 0.0, 1e-12) << "zero at every whole sample";
    // Settings of a running stream are kept.
    EXPECT_EQ(target->SetQuality(3), kResamplerBusy);
    EXPECT_EQ(target->SetRatio(1001, 1000), kResamplerBusy);
    // Setting the quality the stream already has changes nothing, so it succeeds where 3 was
    // refused.
    EXPECT_EQ(target->SetQuality(5), S_OK);
    EXPECT_EQ(target->GetQuality(), 5u);
    // Bad arguments give E_INVALIDARG even while the stream runs, so they must be checked before
    // the busy state.
    EXPECT_EQ(target->SetRatio(0, 1), E_INVALIDARG);
    EXPECT_EQ(target->SetRatio(1, 0), E_INVALIDARG);
    EXPECT_EQ(target->SetQuality(8), E_INVALIDARG);
    // Another input rate in the same stream is refused and ends it.
    EXPECT_EQ(target->ConvertFrom(Source(samples, 0, 441, 32000).get(), TRUE), E_UNEXPECTED);
    // The refused call must leave no output and no filter behind. With the stream ended, the
    // quality can be changed again, which the last two checks prove.
    EXPECT_EQ(target->GetCount(), 0u);
    EXPECT_TRUE(target->FilterTable().empty());
    EXPECT_EQ(target->SetQuality(0), S_OK);
    EXPECT_EQ(target->GetQuality(), 0u);
}

TEST(AudioResampler, StreamLengthsFollowTheRates)
{
    const std::vector<float> samples(4410, 0.5f);
    // A nine-tap filter passes a constant with a ripple of about 1%.
    const struct {
        // Quality 0 interpolates linearly, and between two equal samples that gives the same
        // value, so its tolerance covers float rounding only. The other qualities use a filter
        // whose weights need not add up to exactly one at every phase.
        DWORD quality;
        float tolerance;
    } cases[] = {{0, 1e-6f}, {1, 0.01f}, {5, 2e-3f}, {7, 2e-3f}};
    for (const auto [quality, tolerance] : cases) {
        auto target = Block(WAVE_FORMAT_IEEE_FLOAT, 1, 48000);
        ASSERT_EQ(target->SetQuality(quality), S_OK);
        const std::vector<float> out = Convert(*target, samples, 441, 44100);
        // 4410 x 160 / 147 is exactly 4800, so a sample lost or doubled at any of the ten block
        // borders, or a tail not flushed by the empty block, shows up here.
        EXPECT_EQ(out.size(), 4800u) << quality; // ceil(4410 x 48000 / 44100)
        // Away from the ends a constant stays constant.
        for (std::size_t i = 300; i < 4500; ++i)
            ASSERT_NEAR(out[i], 0.5f, tolerance) << quality << " " << i;
    }
}

TEST(AudioResampler, LinearInterpolationWithASpeedRatio)
{
    auto target = Block(WAVE_FORMAT_IEEE_FLOAT, 1, 48000);
    ASSERT_EQ(target->SetQuality(0), S_OK);
    // The ratio multiplies the input step: at equal rates each output sample moves 1.001 input
    // samples on. Output 1 therefore lies 0.001 of the way from 0.1 to 0.5, at 0.1004.
    ASSERT_EQ(target->SetRatio(1001, 1000), S_OK);
    const std::vector<float> samples = {0.0f, 0.1f, 0.5f, 0.2f};
    ASSERT_EQ(target->ConvertFrom(Source(samples, 0, 4, 48000).get(), TRUE), S_OK);
    // This guards the two reads below. The exact count is checked last, so that a wrong length
    // does not hide wrong values.
    ASSERT_GE(target->GetCount(), 2u);
    const auto* out = static_cast<const float*>(target->GetChannelBuffer(0));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[1], 0.1f + 0.001f * (0.5f - 0.1f), 1e-6f);
    // The outputs lie at 0, 1.001, 2.002 and 3.003; the next, 4.004, is past the four inputs. All
    // four come from the one call, without an empty block after it.
    EXPECT_EQ(target->GetCount(), 4u); // ceil(4 x 1000 / 1001)
}

TEST(AudioResampler, ASineKeepsItsFrequencyAndLevel)
{
    // 0.2 s of 1 kHz at 44.1 kHz, 16-bit, to 48 kHz float.
    const std::vector<float> sine = Sine(1000, 0.5, 44100, 8820);
    auto source = Block(WAVE_FORMAT_PCM, 1, 44100);
    ASSERT_EQ(source->SetCount(8820), S_OK);
    auto* pcm = static_cast<std::int16_t*>(source->GetChannelBuffer(0));
    // The peak of 0.5 becomes 16384, which fits 16 bits. An amplitude of 1.0 would give 32768, one
    // more than the type can hold.
    for (std::size_t i = 0; i < sine.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(sine[i] * 32768));
    for (DWORD quality : {0u, 5u}) {
        auto target = Block(WAVE_FORMAT_IEEE_FLOAT, 1, 48000);
        ASSERT_EQ(target->SetQuality(quality), S_OK);
        ASSERT_EQ(target->ConvertFrom(source.get(), TRUE), S_OK);
        // The first output is copied out before the next conversion, which puts the tail of the
        // stream into the same target.
        std::vector<float> out(static_cast<const float*>(target->GetChannelBuffer(0)),
                               static_cast<const float*>(target->GetChannelBuffer(0)) + target->GetCount());
        // The empty block has the source's rate but float samples where the source had 16-bit
        // ones, and it must still end the stream.
        auto empty = Block(WAVE_FORMAT_IEEE_FLOAT, 1, 44100);
        ASSERT_EQ(target->ConvertFrom(empty.get(), TRUE), S_OK);
        out.insert(out.end(), static_cast<const float*>(target->GetChannelBuffer(0)),
                   static_cast<const float*>(target->GetChannelBuffer(0)) + target->GetCount());
        ASSERT_EQ(out.size(), 9600u);
        // 0.16 s away from the ends: 320 zero crossings, RMS 0.5 / sqrt 2.
        int crossings = 0;
        double power = 0;
        // The window holds 7680 samples, or 160 whole periods of 48, so the mean square is not
        // skewed by a part period. It leaves 960 samples out at each end, which also keeps out[i +
        // 1] inside the vector.
        for (std::size_t i = 960; i < 960 + 7680; ++i) {
            crossings += (out[i] < 0) != (out[i + 1] < 0);
            power += out[i] * out[i];
        }
        // A window edge can fall right on a zero crossing, so one more or less is allowed.
        EXPECT_NEAR(crossings, 320, 1) << quality;
        EXPECT_NEAR(std::sqrt(power / 7680), 0.5 / std::sqrt(2.0), 0.005) << quality;
    }
}

} // namespace

TEST(AudioResampler, AConvertedSineKeepsItsPhase)
{
    // 32768 Hz to 44100 Hz: output sample k lies at input time k x 32768 / 44100.
    const std::vector<float> samples = Sine(512, 0.5, 32768, 32768);
    auto target = Block(WAVE_FORMAT_IEEE_FLOAT, 1, 44100);
    ASSERT_EQ(target->SetQuality(7), S_OK);
    const std::vector<float> out = Convert(*target, samples, 4096, 32768);
    // The loop below reads up to index 42999, so a short output must stop the test here.
    ASSERT_GE(out.size(), 44000u);
    double error = 0, signal = 0;
    for (std::size_t k = 1000; k < 43000; ++k) {
        // The expected value is worked out from the output time alone, with no shift for a filter
        // delay. A lag of a single output sample would turn the phase by about 0.073 radians and
        // raise the error to about -23 dB, far above the limit.
        const double expected = 0.5 * std::sin(2 * std::numbers::pi * 512 * static_cast<double>(k) / 44100);
        error += (out[k] - expected) * (out[k] - expected);
        signal += expected * expected;
    }
    // -90 dB means that the error's power is below one billionth of the signal's.
    EXPECT_LT(10 * std::log10(error / signal), -90.0);
}
