// 1080-line frames corrected through a compiled colour-correction pipeline
// (integer matrices and tables) beside a plain floating-point version of the
// same matrices and tables: frames per second of each, and their ratio in
// a closing line of the report.
#include "zrk/cc_pipeline.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The YCbCr loops work on pairs of pixels, so the width has to stay even.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Holds the settings, the two pipelines built from them and the frames they run on. Lines are
// corrected in place, so each iteration starts from the output of the one before, and the fixed
// and floating versions of a format share one frame.
struct Fixture {
    cc_params_t layers[2];
    std::unique_ptr<cc_pipeline_t> rgb = std::make_unique<cc_pipeline_t>();
    std::unique_ptr<cc_pipeline_t> ycc = std::make_unique<cc_pipeline_t>();
    // Four bytes a pixel for RGB, against two for YCbCr, where a pair of pixels shares its chroma.
    std::vector<std::uint8_t> rgbFrame = std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight * 4);
    std::vector<std::uint8_t> yccFrame = std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight * 2);

    Fixture()
    {
        for (cc_params_t& p : layers)
            CCInitParams(&p);
        // A hue turn, a gamma group and a tone curve: every stage of the line.
        for (int id : {17, 21, 25, 41, 51, 20, 303})
            CCSetParam(id, &layers[0], 1);
        CCSetParam(42, &layers[0], 15);
        CCSetParam(52, &layers[0], 1.4);
        // The curve point is written straight into the record, so it has to come before the
        // pipelines are set up from the layers.
        layers[0].tone[0].points[1] = curve_point_t{766, 700};
        // The same two layers feed both pipelines. The last argument is true for the one used on
        // RGB lines and false for the one used on YCbCr lines.
        CCSetupPipeline(&layers[0], &layers[1], rgb.get(), true);
        CCSetupPipeline(&layers[0], &layers[1], ycc.get(), false);
        // The cast keeps the low eight bits, and the second term moves the pattern on by one every
        // 4096 bytes: byte 0 is 0 and byte 4096 is 1.
        for (std::size_t i = 0; i < rgbFrame.size(); ++i)
            rgbFrame[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
        // Keeps every byte within 64 to 191; byte 26, for example, is 64 + 130 % 128 = 66.
        for (std::size_t i = 0; i < yccFrame.size(); ++i)
            yccFrame[i] = static_cast<std::uint8_t>(64 + (i * 5) % 128);
    }
};

Fixture& fixture()
{
    // Built on the first call and then shared. The benchmarks fetch it before their timed loop, so
    // the setup is not measured.
    static Fixture f;
    return f;
}

// The same pipeline in doubles: matrices as fractions, tables indexed by the
// rounded value, no fixed-point shifts.
void floatRGBLine(std::uint8_t* line, int pixels, const cc_pipeline_t& p)
{
    // The integer coefficients carry 10 fraction bits in the first matrix and 12 in the second, so
    // 1024 and 4096 each stand for 1.0.
    const double first = 1.0 / 1024.0, second = 1.0 / 4096.0;
    for (int i = 0; i < pixels; ++i) {
        std::uint8_t* px = line + 4 * i;
        // The three inputs are copied first because every output depends on all of them and px is
        // overwritten below. The fourth byte is left alone.
        double v[3] = {double(px[0]), double(px[1]), double(px[2])}, t[3];
        for (int k = 0; k < 3; ++k) {
            const double x =
                (p.first.m[k][0] * v[0] + p.first.m[k][1] * v[1] + p.first.m[k][2] * v[2] + p.first.m[k][3]) * first;
            // Clamping comes before the conversion to an index so that it stays in the table:
            // 511.6 reads entry 512, and anything above 1023 reads entry 1023.
            t[k] = p.tables[k][std::min(1023, int(std::clamp(x, 0.0, 1023.0) + 0.5))] + double(p.table_offset);
        }
        for (int k = 0; k < 3; ++k) {
            const double y =
                (p.second.m[k][0] * t[0] + p.second.m[k][1] * t[1] + p.second.m[k][2] * t[2] + p.second.m[k][3]) *
                second;
            // Adding 0.5 makes the cast round to nearest, and the clamp keeps the value within a
            // byte: 254.7 becomes 255 and -3 becomes 0.
            px[k] = static_cast<std::uint8_t>(std::clamp(y + 0.5, 0.0, 255.0));
        }
    }
}

void floatYCbCrLine(std::uint8_t* line, int pixels, const cc_pipeline_t& p)
{
    const double first = 1.0 / 1024.0, second = 1.0 / 4096.0;
    for (int i = 0; i < pixels; i += 2) {
        // Two pixels take four bytes, luma at 0 and 2 and the shared chroma at 1 and 3. An odd
        // pixel count would make the last step run past the line.
        std::uint8_t* q = line + 2 * i;
        const double in[2][3] = {{double(q[0]), q[1] - 128.0, q[3] - 128.0},
                                 {double(q[2]), q[1] - 128.0, q[3] - 128.0}};
        double out[2][3];
        for (int n = 0; n < 2; ++n) {
            double t[3];
            for (int k = 0; k < 3; ++k) {
                const double x = (p.first.m[k][0] * in[n][0] + p.first.m[k][1] * in[n][1] + p.first.m[k][2] * in[n][2] +
                                  p.first.m[k][3]) *
                                 first;
                // The index is truncated here, so 511.6 reads entry 511.
                t[k] = p.tables[k][int(std::clamp(x, 0.0, 1023.0))] + double(p.table_offset);
            }
            for (int k = 0; k < 3; ++k)
                out[n][k] =
                    (p.second.m[k][0] * t[0] + p.second.m[k][1] * t[1] + p.second.m[k][2] * t[2] + p.second.m[k][3]) *
                    second;
        }
        q[0] = static_cast<std::uint8_t>(std::clamp(out[0][0] + 0.5, 0.0, 255.0));
        // 128.5 restores the chroma's centre and adds the half for rounding, so -28 is stored as
        // 100. Both chroma bytes come from the first pixel of the pair.
        q[1] = static_cast<std::uint8_t>(std::clamp(out[0][1] + 128.5, 0.0, 255.0));
        q[2] = static_cast<std::uint8_t>(std::clamp(out[1][0] + 0.5, 0.0, 255.0));
        q[3] = static_cast<std::uint8_t>(std::clamp(out[0][2] + 128.5, 0.0, 255.0));
    }
}

void BM_PipelineRGB(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        for (int y = 0; y < kHeight; ++y)
            CCProcessRGBLine(f.rgbFrame.data() + std::size_t(y) * kWidth * 4, kWidth, f.rgb.get(), nullptr);
    // One iteration is a whole frame, so the rate of iterations is the frame rate.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FloatRGB(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        for (int y = 0; y < kHeight; ++y)
            floatRGBLine(f.rgbFrame.data() + std::size_t(y) * kWidth * 4, kWidth, *f.rgb);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PipelineYCbCr(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        for (int y = 0; y < kHeight; ++y)
            CCProcessYCbCrLine(f.yccFrame.data() + std::size_t(y) * kWidth * 2, kWidth, f.ycc.get());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FloatYCbCr(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        for (int y = 0; y < kHeight; ++y)
            floatYCbCrLine(f.yccFrame.data() + std::size_t(y) * kWidth * 2, kWidth, *f.ycc);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The unit matters beyond display: the closing report divides 1000 by these times, which gives
// frames per second only for milliseconds.
BENCHMARK(BM_PipelineRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineYCbCr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatYCbCr)->Unit(benchmark::kMillisecond);

// Keeps each run's time per frame so that the ratios can be printed last.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps measured runs and skips aggregates such as means. A repeated benchmark overwrites its
    // entry, so the last repetition counts.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Runs once the benchmarks are done, when both halves of a ratio are known. A benchmark that
    // was filtered out reads as 0 from the map and its line is skipped. Times of 4 ms and 20 ms
    // print 250 fps, 50 fps and a ratio of 5.00, so above 1 the pipeline is faster.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* kind : {"RGB", "YCbCr"}) {
            const double fixed = m_times[std::string("BM_Pipeline") + kind];
            const double floating = m_times[std::string("BM_Float") + kind];
            if (fixed > 0.0 && floating > 0.0)
                std::printf("%s: pipeline %.1f fps, floating point %.1f fps, ratio %.2f\n", kind, 1000.0 / fixed,
                            1000.0 / floating, floating / fixed);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

// Written out so that the ratio reporter can be passed in. The flags must be parsed before the run
// for a filter to take effect.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
