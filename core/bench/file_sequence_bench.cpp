// Sequence detection over a large folder listing; items_per_second is names per second.
#include <corbel/file_sequence.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr int kNames = 100000;

// One folder's listing of a zero-filled sequence, in the shuffled order a
// directory read gives; `gapAt` >= 0 leaves that frame out (and adds one at the end).
CStringArray Listing(int gapAt)
{
    std::vector<std::wstring> names;
    names.reserve(kNames);
    for (int i = 0; names.size() < static_cast<size_t>(kNames); ++i) {
        if (i == gapAt)
            continue;
        wchar_t number[16];
        swprintf(number, 16, L"%07d", i + 1);
        names.push_back(std::wstring(L"/media/card01/A012_C003/A012_C003_") + number + L".dpx");
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(12345));
    CStringArray listing;
    for (const std::wstring& n : names)
        listing.Add(n);
    return listing;
}

void DetectWholeSequence(benchmark::State& state)
{
    const CStringArray listing = Listing(-1);
    for (auto _ : state) {
        IKQFileList* list = KQGetFileList(listing, 0);
        if (!list || list->GetFileCount() != kNames)
            std::abort(); // no sequence found: the figure would mean nothing
        list->Release();
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(DetectWholeSequence)->Unit(benchmark::kMillisecond);

// A listing with one missing frame: detection fails and the names are kept
// in a table list in natural order.
void KeepListingWithGap(benchmark::State& state)
{
    const CStringArray listing = Listing(kNames / 2);
    for (auto _ : state) {
        IKQFileList* list = KQGetFileList(listing, KQ_FILELIST_SORT_NATURAL);
        if (!list || list->GetFileCount() != kNames)
            std::abort(); // names lost
        list->Release();
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(KeepListingWithGap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
