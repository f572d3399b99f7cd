// The cost of one profiling point (an open and a close) against two bare
// counter reads, with profiling on (the profiler) and off (the do-nothing
// functions a module binds when profiling is off). The "ratio" counter is
// the pair's time over two bare reads.
#include "host.h"
#include "profiler.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

pombrey::CSystemHost g_host;

// Nanoseconds of two bare counter reads, measured apart from the benchmark.
double TwoReadsNanoseconds()
{
    constexpr int kRounds = 1000000;
    const auto start = std::chrono::steady_clock::now();
    pombrey::Ticks sink = 0;
    for (int i = 0; i < kRounds; ++i) {
        sink += g_host.ReadCounter();
        sink -= g_host.ReadCounter();
    }
    benchmark::DoNotOptimize(sink);
    const auto spent = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(spent).count() / kRounds;
}

void BareClockReads(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_host.ReadCounter());
        benchmark::DoNotOptimize(g_host.ReadCounter());
    }
}
BENCHMARK(BareClockReads);

void OpenCloseOn(benchmark::State& state)
{
    static pombrey::CProfiler profiler(g_host);
    static const char name[] = "Bench";
    const double reads = TwoReadsNanoseconds();
    const auto start = std::chrono::steady_clock::now();
    std::int64_t pairs = 0;
    for (auto _ : state) {
        profiler.CreateNewNodeEx(name, nullptr, 0);
        profiler.CloseCurrentNode();
        ++pairs;
    }
    const double pair = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(pairs ? pairs : 1);
    state.counters["ratio"] = reads > 0 ? pair / reads : 0.0;
}
BENCHMARK(OpenCloseOn);

void noNode(const char*)
{
}
void noClose()
{
}

void OpenCloseOff(benchmark::State& state)
{
    // As a module calls through its table when the profiler is not loaded.
    void (*volatile open)(const char*) = noNode;
    void (*volatile close)() = noClose;
    const double reads = TwoReadsNanoseconds();
    const auto start = std::chrono::steady_clock::now();
    std::int64_t pairs = 0;
    for (auto _ : state) {
        open("Bench");
        close();
        ++pairs;
    }
    const double pair = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(pairs ? pairs : 1);
    state.counters["ratio"] = reads > 0 ? pair / reads : 0.0;
}
BENCHMARK(OpenCloseOff);

} // namespace

BENCHMARK_MAIN();
