// Conversion of 1080p frames between the family's main layouts, on one thread
// and in bands; frames per second are reported as items per second.
#include <tolm/tolm.h>

#include <benchmark/benchmark.h>

namespace {

// Measures how fast a 1920 by 1080 image converts for several format pairs. The benchmark argument
// picks the pair, and both variants share Convert, so they differ only in the library call inside
// the timed loop.
struct Pair {
    const GUID* from;
    const GUID* to;
};

const Pair kPairs[] = {
    {&VEMTUID_RGBA_RAW_32, &VEMTUID_CbYCrY_16},  {&VEMTUID_CbYCrY_16, &VEMTUID_RGBA_RAW_32},
    {&VEMTUID_CbYCrY_V210, &VEMTUID_RGBA_FLOAT}, {&VEMTUID_RGBA_FLOAT, &VEMTUID_CbYCrY_V210},
    {&VEMTUID_RGBA_10BE, &VEMTUID_CbYCrY709_16},
};

void Convert(benchmark::State& state, bool threaded)
{
    const Pair& pair = kPairs[state.range(0)];
    platform::ComPtr<IKQImage> source, target;
    qbILCreateAndAllocImage(IID_IKQImage, 1920, 1080, *pair.from, 0, source.put_void());
    qbILCreateAndAllocImage(IID_IKQImage, 1920, 1080, *pair.to, 0, target.put_void());
    // Allocation and fill stay outside the timed loop; each pass converts the same source into the
    // same target.
    qbILFillImageWithColor(source.get(), qbILColor(0.4, 0.5, 0.6, 1), 15, nullptr, nullptr);
    for (auto _ : state) {
        const HRESULT hr =
            threaded
                ? qbILConvertImageMT(source.get(), target.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15)
                : qbILConvertImage(source.get(), target.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
        if (FAILED(hr))
            state.SkipWithError("conversion failed");
    }
    state.SetItemsProcessed(state.iterations()); // one item is one frame
}

void OneThread(benchmark::State& state)
{
    Convert(state, false);
}
void Bands(benchmark::State& state)
{
    Convert(state, true);
}

// The range 0 to 4 has to match the entries of kPairs. Wall time counts, because the caller's
// processor time would leave out the helper threads.
BENCHMARK(OneThread)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Bands)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
