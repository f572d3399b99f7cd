// Frames per second of drawing a two-group burn-in into 1080p frames.
#include <quaymark/burnin_preset.h>
#include <quaymark/property_set.h>

#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

void AddGroup(Quaymark::CBurnInPreset& preset, Quaymark::QZKeyword::QZKeywordID id, int y,
              Quaymark::BI_JUSTIFY_V justify)
{
    // The preset hands the new group back through this pointer; it is dropped here, as the
    // benchmark needs only the preset. The groups differ in keyword, height and vertical
    // justification.
    boost::shared_ptr<Quaymark::QZBurnInGroup> group;
    preset.CreateGroup(50, y, Quaymark::BI_JUSTIFY_CENTER, justify,
                       {Quaymark::QZKeyword(id, Quaymark::QZKeyword::KT_SIMPLE)}, L"Courier New", 58, L"-", group, -1);
}

// Text needs a GUI application; the offscreen platform needs no display.
void EnsureGuiApplication()
{
    // Qt allows one application object per process, and both benchmarks come through here.
    if (QCoreApplication::instance())
        return;
    // Qt picks its platform while the application is constructed, so this has to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps referring to argc and argv for the application's whole life, so they are static
    // rather than locals of this call.
    static int argc = 1;
    static char name[] = "Quaymark_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    // Registered after the application made Qt's own statics, so it goes first.
    std::atexit([] { delete app; });
}

void BurnInTwoGroups(benchmark::State& state, const GUID& format)
{
    EnsureGuiApplication();
    Quaymark::CBurnInPreset preset(GUID{}, L"Bench");
    AddGroup(preset, Quaymark::QZKeyword::KW_TIMECODE, 0, Quaymark::BI_JUSTIFY_TOP);
    AddGroup(preset, Quaymark::QZKeyword::KW_TAPE_NAME, 100, Quaymark::BI_JUSTIFY_BOTTOM);
    Quaymark::tagPreviewInfo preview{};
    std::wcsncpy(preview.tapeName, L"A001C003", 259);
    const Quaymark::QZPropertySet properties;
    platform::ComPtr<IKQImage> frame;
    // One frame is allocated before the loop and drawn into again on every pass, so allocation
    // stays out of the timing.
    if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, 1920, 1080, format, 0, frame.put_void()))) {
        state.SkipWithError("no frame");
        return;
    }
    unsigned int offset = 0;
    for (auto _ : state) {
        IKQImage* image = frame.get();
        // The offset goes up by one with each draw, as it would over successive frames, instead of
        // repeating a single one.
        benchmark::DoNotOptimize(preset.Draw(offset++, &image, properties, preview));
    }
    // A rate counter is divided by the elapsed time, which is wall time under UseRealTime: 300
    // passes in 2 seconds show as 150.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BurnInRgba1080p(benchmark::State& state)
{
    BurnInTwoGroups(state, MFIF_RGBA_RAW_32);
}
void BM_BurnInYcc1080p(benchmark::State& state)
{
    BurnInTwoGroups(state, MFIF_CbYCrY709_16);
}
BENCHMARK(BM_BurnInRgba1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BurnInYcc1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
