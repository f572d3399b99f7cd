// LUT application on 1080p 10-bit frames, as a transcode reader runs it on
// each of its threads: a 1-D LUT and a 33-point 3-D LUT, each frame written
// into a frame of the source's format. "fps_per_thread" is frames per second
// of one thread.
#include <corbel/lut_helpers.h>
#include <corbel/vemt_helper.h>

#include <platform/registry.h>
#include <tovaline_testing/lut_fixtures.h>

#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// Times the forward 1-D and the 3-D LUT calls on full HD frames. The first thread to ask for the
// shared pipeline starts the plug-in host and builds both LUTs; later requests get that same
// object, so this set-up stays outside the timed loop. Each benchmark thread then makes its own
// source and target frames and applies the shared LUT once per iteration. A failed set-up shows as
// a skipped run with a message, not as a time.
constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;

// The plug-in folder beside the benchmark program, over a registry of its own.
struct Pipeline {
    ZMBPtr<ILUT> oneD;
    ZMBPtr<I3DLUT> cube;
    bool ready = false;

    Pipeline()
    {
        char path[PATH_MAX] = {};
        // readlink writes no terminating NUL; the zeroed buffer, with one byte held back from the
        // length, supplies it.
        if (readlink("/proc/self/exe", path, sizeof path - 1) <= 0)
            return;
        const auto bin = std::filesystem::path(path).parent_path();
        char folder[] = "/tmp/tovaline_lut_bench-XXXXXX";
        if (!mkdtemp(folder))
            return;
        platform::SetRegistryPath((std::filesystem::path(folder) / "registry.db").wstring());
        if (ZMBFailed(tovaline_test::StartPluginHost(bin.string())))
            return;
        oneD = tovaline_test::MakeCurveLut([](std::uint32_t, double x) { return float(std::pow(x, 1.0 / 2.4)); });
        cube = tovaline_test::MakeCubeLut(33, [](double r, double g, double b, float* out) {
            // Red and blue each mix in another channel, so pure red (1, 0, 0) becomes (0.8, 0,
            // 0.1).
            out[0] = float(0.8 * r + 0.2 * g), out[1] = float(g), out[2] = float(0.9 * b + 0.1 * r);
        });
        ready = oneD && cube;
    }
};

Pipeline& Shared()
{
    // C++ initialises a local static once even when seven threads arrive together; the others wait
    // until the constructor has finished.
    static Pipeline pipeline;
    return pipeline;
}

template <class Apply> void RunFrames(benchmark::State& state, Apply apply)
{
    Pipeline& p = Shared();
    if (!p.ready) {
        state.SkipWithError("the plug-in folder or the LUTs are not available");
        return;
    }
    auto source = tovaline_test::MakeRampImage(VEMTUID_RGB_10LE, kWidth, kHeight);
    platform::ComPtr<IKQImage> target;
    if (!source ||
        FAILED(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, VEMTUID_RGB_10LE, 0, target.put_void()))) {
        state.SkipWithError("no frames");
        return;
    }
    for (auto _ : state) {
        // Set afresh each time round, so a pointer changed by one call cannot carry over into the
        // next.
        IKQImage* into = target.get();
        if (FAILED(apply(p, source.get(), &into))) {
            state.SkipWithError("the LUT was not applied");
            return;
        }
        benchmark::DoNotOptimize(into);
    }
    // The counts of the threads are added up, then divided by the thread count and the elapsed
    // time: 7 threads doing 100 frames each in 2 seconds give 700 / 7 / 2 = 50.
    state.counters["fps_per_thread"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

void OneDLut1080p10Bit(benchmark::State& state)
{
    RunFrames(state,
              [](Pipeline& p, IKQImage* src, IKQImage** dst) { return KQLUTHelperApplyForwardLut(p.oneD, src, dst); });
}

void Cube33Lut1080p10Bit(benchmark::State& state)
{
    RunFrames(state,
              [](Pipeline& p, IKQImage* src, IKQImage** dst) { return KQLUTHelperApply3DLut(p.cube, src, dst); });
}

} // namespace

BENCHMARK(OneDLut1080p10Bit)->Threads(1)->Threads(7)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Cube33Lut1080p10Bit)->Threads(1)->Threads(7)->UseRealTime()->Unit(benchmark::kMillisecond);
