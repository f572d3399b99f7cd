// Formatting and parsing of timecode, the hot path of every timecode column,
// burn-in and metadata export.
#include <kestral/time_value.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Times CKQTime turning frame counts into text, parsing such text back, and splitting a time into
// its fields. The first two take the time format from the benchmark argument, while the last fixes
// one format. Frame counts advance by a constant step, so successive iterations work on different
// values, and DoNotOptimize keeps results from being discarded.
void FormatTimecode(benchmark::State& state)
{
    const auto format = static_cast<tagKQTIMEFORMAT>(state.range(0));
    wchar_t buffer[32];
    double frame = 0;
    for (auto _ : state) {
        CKQTime(format, frame).GetString(buffer, 32, format);
        benchmark::DoNotOptimize(buffer);
        frame += 997;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatTimecode)->Arg(KQTF_SMPTE_PAL_25)->Arg(KQTF_SMPTE_NTSC_DF)->Arg(KQTF_HD_5994_P_DF)->Arg(KQTF_AUDIO_SAMPLES);

void ParseTimecode(benchmark::State& state)
{
    const auto format = static_cast<tagKQTIMEFORMAT>(state.range(0));
    std::vector<std::wstring> texts;
    wchar_t buffer[32];
    // Texts are made before the timed loop so that formatting is not measured; frames run from 0
    // to 1023 * 7919.
    for (double frame = 0; texts.size() < 1024; frame += 7919) {
        CKQTime(format, frame).GetString(buffer, 32, format);
        texts.emplace_back(buffer);
    }
    std::size_t i = 0;
    CKQTime t;
    for (auto _ : state) {
        // The mask wraps the index because 1024 is a power of two: 1024 & 1023 is 0.
        t.ParseSMPTE(texts[i++ & 1023].c_str(), format, 48000.0);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ParseTimecode)->Arg(KQTF_SMPTE_PAL_25)->Arg(KQTF_SMPTE_NTSC_DF)->Arg(KQTF_HD_5994_P_DF);

void TimecodeFields(benchmark::State& state)
{
    double frame = 0;
    int h, m, s, f;
    for (auto _ : state) {
        CKQTime(KQTF_SMPTE_NTSC_DF, frame).GetTimecode(h, m, s, f);
        benchmark::DoNotOptimize(f);
        frame += 997;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TimecodeFields);

} // namespace

BENCHMARK_MAIN();
