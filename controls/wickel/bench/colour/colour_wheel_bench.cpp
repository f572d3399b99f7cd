// The colour wheel's disc at 512 pixels built a hundred times (octant table,
// eight-fold symmetry and shading), and beside it the same image filled with
// a conical gradient by the toolkit; the ratio of the two times is printed.
#include <wickel/colour_wheel.h>
#include <wickel/module.h>
#include <wickel/windows.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QConicalGradient>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kRuns = 100;
// A client of 534 x 516 with the slider gives an area of 511 pixels (radius 255).
constexpr int kWidth = 534;
constexpr int kHeight = 516;

void WheelDisc(benchmark::State& state)
{
    QWidget dialog;
    dialog.resize(kWidth + 20, kHeight + 20);
    HWND window = KQCtlCreateWindow(L"KqColorWheel", L";alwaysbright=0", 0, 1, &dialog);
    QWidget* widget = KQCtlWidgetFromWindow(window);
    widget->resize(kWidth, kHeight);
    auto* wheel = dynamic_cast<CColorWheelCtrl*>(CKqBase::FromHandle(window));
    wheel->OnSize(kWidth, kHeight);
    for (auto _ : state) {
        for (int i = 0; i < kRuns; ++i) {
            wheel->Layout(); // the disc is rebuilt from its octant
            benchmark::DoNotOptimize(wheel->AreaImage().constBits());
        }
    }
    state.counters["radius"] = wheel->Radius();
}
BENCHMARK(WheelDisc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void ConicalGradient(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kRuns; ++i) {
            QImage image(511, 511, QImage::Format_RGB32);
            QPainter painter(&image);
            QConicalGradient gradient(255.5, 255.5, 0);
            for (int k = 0; k <= 6; ++k)
                gradient.setColorAt(k / 6.0, QColor::fromHsvF(k / 6.0 >= 1 ? 0 : k / 6.0, 1, 1));
            painter.fillRect(image.rect(), gradient);
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}
BENCHMARK(ConicalGradient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    double wheel = 0;
    double conical = 0;
    for (const auto& [name, time] : reporter.times) {
        if (name.rfind("WheelDisc", 0) == 0)
            wheel = time;
        if (name.rfind("ConicalGradient", 0) == 0)
            conical = time;
    }
    if (wheel > 0 && conical > 0)
        std::printf("wheel disc x%d %.1f ms, QConicalGradient x%d %.1f ms, ratio %.2f\n", kRuns, wheel, kRuns, conical,
                    wheel / conical);
    return 0;
}
