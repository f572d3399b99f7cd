// Filling a 10,000 x 20 grid, sorting it by a column and painting one screen,
// through the grid control and, beside it, the same work on a QTableWidget;
// the ratio of the two times is printed at the end.
#include <wickel/control_base.h>
#include <wickel/grid.h>
#include <wickel/module.h>
#include <wickel/windows.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTableWidget>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// Times the same job twice, once on a KQGrid window reached through IKQGridControl and once on a
// QTableWidget: build, fill with CellText, sort by one column, paint into an 800 x 600 image and
// tear down. RatioReporter collects the times while the console report is printed, and main picks
// them out by name afterwards to print the ratio.
constexpr int kRows = 10000;
constexpr int kColumns = 20;
constexpr int kSortColumn = 3;

// A text that does not come in order: the row scrambled by a multiplier.
std::wstring CellText(int row, int column)
{
    // Row 12 of column 0 gives 95028 and row 13 gives 2944, since 102947 wraps at 100003. The
    // largest sum, about 81 million, fits an int; raising the row or column count must keep it in
    // that range.
    return std::to_wstring((row * 7919 + column * 104729) % 100003);
}

void GridControl(benchmark::State& state)
{
    for (auto _ : state) {
        QWidget dialog;
        dialog.resize(800, 600);
        HWND window = KQCtlCreateWindow(L"KQGrid", L"", 0, 1, &dialog);
        QWidget* widget = KQCtlWidgetFromWindow(window);
        widget->resize(800, 600);
        auto* grid = static_cast<IKQGridControl*>(KQCtlQueryControl(window, IID_IKQGridControl));
        grid->SetGridSize(kRows + 1, kColumns + 1);
        KQGRIDITEM item{};
        item.size = sizeof item;
        item.mask = KQGIF_VALUE;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                item.value.vt = VT_BSTR;
                item.value.bstrVal = SysAllocString(CellText(r, c).c_str());
                grid->SetCellInfo(r, c, &item);
                // Frees this cell's BSTR and sets vt back to VT_EMPTY, so vt has to be set again
                // for the next cell.
                VariantClear(&item.value);
            }
        grid->SortByColumn(kSortColumn + 1, TRUE);
        QImage screen(800, 600, QImage::Format_RGB32);
        // Paints into the image without the widget ever being shown.
        widget->render(&screen);
        benchmark::DoNotOptimize(screen.bits());
    }
}
BENCHMARK(GridControl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void TableWidget(benchmark::State& state)
{
    for (auto _ : state) {
        QTableWidget table(kRows, kColumns);
        table.resize(800, 600);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                table.setItem(r, c, new QTableWidgetItem(QString::fromStdWString(CellText(r, c))));
        // Items made from a QString compare as text, so "10" sorts before "9".
        table.sortItems(kSortColumn, Qt::AscendingOrder);
        QImage screen(800, 600, QImage::Format_RGB32);
        table.render(&screen);
        benchmark::DoNotOptimize(screen.bits());
    }
}
BENCHMARK(TableWidget)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Keeps each benchmark's time so that the ratio can be printed.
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
    // Must come before QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    double grid = 0;
    double table = 0;
    for (const auto& [name, time] : reporter.times) {
        // The library appends run settings such as the iteration count to the name, so only its
        // start is compared.
        if (name.rfind("GridControl", 0) == 0)
            grid = time;
        if (name.rfind("TableWidget", 0) == 0)
            table = time;
    }
    // A benchmark filter on the command line can leave one of the times at 0, and then no ratio is
    // printed.
    if (grid > 0 && table > 0)
        std::printf("grid control %.1f ms, QTableWidget %.1f ms, ratio %.2f\n", grid, table, grid / table);
    return 0;
}
