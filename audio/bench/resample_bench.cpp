// One minute of 8-channel float audio converted from 44.1 kHz to 48 kHz at
// the default quality, beside a plain copy of the same samples: the ratio of
// the two times is what counts.
#include "audio_data.h"

#include <platform/com.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Times the same prepared minute of sound through two conversions. Each benchmark fills a source
// block 4410 samples at a time from a shared table of sines, then has a second block convert from
// it, once at an equal rate and once up to 48 kHz. Both pay for the same copying into the source,
// so what sets them apart is the conversion.
constexpr DWORD kChannels = 8;
constexpr DWORD kRate = 44100;
constexpr DWORD kSamples = kRate * 60;
constexpr DWORD kBlock = 4410;

struct Minute {
    std::vector<std::vector<float>> channels;
    Minute() : channels(kChannels, std::vector<float>(kSamples))
    {
        // Channel c advances 0.01 * (c + 1) radians a sample, about 70 Hz in channel 0 and 560 Hz
        // in channel 7.
        for (DWORD c = 0; c < kChannels; ++c)
            for (DWORD i = 0; i < kSamples; ++i)
                channels[c][i] = static_cast<float>(0.5 * std::sin(0.01 * (c + 1) * i));
    }
};

const Minute& Samples()
{
    // Built on the first call, which both benchmarks make ahead of their timing loop, so filling
    // some 85 MB of floats is not timed.
    static const Minute minute;
    return minute;
}

platform::ComPtr<IKQAudio> Block(DWORD rate)
{
    platform::ComPtr<IKQAudio> block;
    block.attach(new sonvar::CKQAudioData());
    block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, kChannels, rate);
    return block;
}

void BM_CopyOneMinute(benchmark::State& state)
{
    const Minute& minute = Samples();
    for (auto _ : state) {
        auto source = Block(kRate);
        auto target = Block(kRate);
        for (DWORD at = 0; at < kSamples; at += kBlock) {
            source->SetCount(kBlock);
            for (DWORD c = 0; c < kChannels; ++c)
                std::memcpy(source->GetChannelBuffer(c), minute.channels[c].data() + at, kBlock * 4);
            target->ConvertFrom(source.get(), TRUE);
            benchmark::DoNotOptimize(target->GetChannelBuffer(0));
        }
    }
}
BENCHMARK(BM_CopyOneMinute)->Unit(benchmark::kMillisecond);

void BM_Resample44100To48000OneMinute(benchmark::State& state)
{
    const Minute& minute = Samples();
    for (auto _ : state) {
        auto source = Block(kRate);
        auto target = Block(48000);
        // The bound is inclusive: kSamples is 600 whole blocks, so a 601st pass hands over an
        // empty block after the last samples.
        for (DWORD at = 0; at <= kSamples; at += kBlock) {
            const DWORD count = at < kSamples ? kBlock : 0;
            source->SetCount(count);
            for (DWORD c = 0; c < kChannels && count; ++c)
                std::memcpy(source->GetChannelBuffer(c), minute.channels[c].data() + at, count * 4);
            target->ConvertFrom(source.get(), TRUE);
            benchmark::DoNotOptimize(target->GetChannelBuffer(0));
        }
    }
}
BENCHMARK(BM_Resample44100To48000OneMinute)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
