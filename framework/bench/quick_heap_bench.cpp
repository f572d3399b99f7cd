// Allocates and frees 16-byte blocks through the quick heap and through
// malloc/free in the same pattern (batches of 1,000 blocks, freed in the
// order they were made), and prints the time per block of each and their
// ratio (the counter "heap_speedup": malloc's time over the heap's).
#include <pendra/quick_heap.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kBatch = 1000;

void QuickHeapVersusMalloc(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    CKQQuickHeap heap(16, 16);
    std::vector<void*> blocks(kBatch);
    Clock::duration inHeap{};
    Clock::duration inMalloc{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (void*& block : blocks)
            block = heap.Alloc();
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks)
            heap.Free(block);
        const Clock::time_point middle = Clock::now();
        for (void*& block : blocks)
            block = std::malloc(16);
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks)
            std::free(block);
        inMalloc += Clock::now() - middle;
        inHeap += middle - start;
    }
    const double blocksDone = static_cast<double>(state.iterations()) * kBatch;
    const double heapNs = std::chrono::duration<double, std::nano>(inHeap).count() / blocksDone;
    const double mallocNs = std::chrono::duration<double, std::nano>(inMalloc).count() / blocksDone;
    state.counters["heap_ns_per_block"] = heapNs;
    state.counters["malloc_ns_per_block"] = mallocNs;
    state.counters["heap_speedup"] = heapNs > 0 ? mallocNs / heapNs : 0;
}

BENCHMARK(QuickHeapVersusMalloc)->Unit(benchmark::kMicrosecond);

} // namespace
