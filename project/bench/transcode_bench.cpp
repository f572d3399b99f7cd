// The main job against FFmpeg: the sample maker writes 240 1080-line 10-bit
// DPX frames and a batch file with the chosen output preset, the console
// program transcodes them, and FFmpeg encodes the same frames with the same
// codec; prints both rates in frames per second and their ratio. One benchmark
// per preset (select with --benchmark_filter).
#include <tovaline_testing/bench_runs.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 240;

// An output preset as both sides are told it.
struct Preset {
    const char* name;
    // What the sample maker is given after the file type to choose the preset.
    std::vector<std::string> sampleArguments;
    // FFmpeg's codec, pixel layout and container for the same pictures.
    std::vector<std::string> ffmpegOutput;
};

// 8-bit uncompressed 4:2:2. FFmpeg's MXF writers take no uncompressed pictures,
// so its side writes the same 4:2:2 frames into a raw file.
const Preset kUncompressed8 = {
    "uncompressed 8-bit", {}, {"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-f", "rawvideo"}};

std::filesystem::path BinFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// The build's registry copied into `folder` with its journal, so the runs change nothing of the build's.
bool CopyRegistry(const std::filesystem::path& folder)
{
    const std::filesystem::path built = BinFolder().parent_path() / "registry.db";
    std::error_code error;
    for (const char* part : {"", "-wal", "-shm"}) {
        const std::filesystem::path from = built.string() + part;
        if (std::filesystem::exists(from, error))
            std::filesystem::copy_file(from, (folder / "registry.db").string() + part, error);
        if (error)
            return false;
    }
    return std::filesystem::exists(folder / "registry.db", error);
}

int FramesIn(const std::filesystem::path& media)
{
    std::string out;
    if (tovaline_bench::RunProgram({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                    "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", media.string()},
                                   &out) != 0)
        return -1;
    return std::atoi(out.c_str());
}

void ConsoleAgainstFfmpeg(benchmark::State& state, const Preset& preset)
{
    if (!tovaline_bench::HaveProgram("ffmpeg") || !tovaline_bench::HaveProgram("ffprobe")) {
        state.SkipWithError("ffmpeg or ffprobe is not installed");
        return;
    }
    const std::filesystem::path bin = BinFolder();
    tovaline_bench::ScratchFolder folder("transcode-bench");
    if (!folder.ok() || !CopyRegistry(folder.path())) {
        state.SkipWithError("no scratch folder with a copy of the build's registry");
        return;
    }
    const std::vector<std::string> environment = {"TOVALINE_REGISTRY=" + (folder / "registry.db").string()};
    std::vector<std::string> sample = {(bin / "tvsample").string(), folder.path().string(), std::to_string(kFrames),
                                       "1920", "1080", "mxf"};
    sample.insert(sample.end(), preset.sampleArguments.begin(), preset.sampleArguments.end());
    std::string said;
    if (tovaline_bench::RunProgram(sample, &said, tovaline_bench::Errors::Capture, environment) != 0) {
        state.SkipWithError(("the sample maker failed: " + said).c_str());
        return;
    }
    const std::filesystem::path batch = folder / "A001.xml";
    const std::filesystem::path ours = folder / "out" / "A001.mxf";
    const std::filesystem::path theirs = folder / "out" / "ffmpeg.out";
    std::vector<std::string> ffmpeg = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "image2", "-framerate",
                                       "24", "-start_number", "86400", "-i", (folder / "A001" / "A001.%07d.dpx").string()};
    ffmpeg.insert(ffmpeg.end(), preset.ffmpegOutput.begin(), preset.ffmpegOutput.end());
    ffmpeg.push_back(theirs.string());

    double consoleSeconds = 0, ffmpegSeconds = 0;
    for (auto _ : state) {
        std::error_code ignored;
        std::filesystem::remove(ours, ignored);
        std::filesystem::remove(theirs, ignored);
        std::string console;
        int status = -1;
        consoleSeconds = tovaline_bench::SecondsOf([&] {
            status = tovaline_bench::RunProgram({(bin / "Tovaline").string(), "-debug", batch.string()}, &console,
                                                tovaline_bench::Errors::Capture, environment);
        });
        if (status != 0 || FramesIn(ours) != kFrames) {
            state.SkipWithError(("the console program did not write " + std::to_string(kFrames) +
                                 " frames (exit status " + std::to_string(status) + "): " + console)
                                    .c_str());
            return;
        }
        ffmpegSeconds =
            tovaline_bench::SecondsOf([&] { status = tovaline_bench::RunProgram(ffmpeg, nullptr, tovaline_bench::Errors::Show); });
        if (status != 0 || std::filesystem::file_size(theirs, ignored) == 0) {
            state.SkipWithError("ffmpeg is missing or failed");
            return;
        }
        state.SetIterationTime(consoleSeconds);
    }
    const double consoleRate = kFrames / consoleSeconds, ffmpegRate = kFrames / ffmpegSeconds;
    state.counters["console_fps"] = consoleRate;
    state.counters["ffmpeg_fps"] = ffmpegRate;
    state.counters["ratio"] = consoleRate / ffmpegRate;
    tovaline_bench::PrintRatio((std::string("frames per second, console program / FFmpeg, ") + preset.name).c_str(),
                               consoleRate, ffmpegRate, "fps");
}

BENCHMARK_CAPTURE(ConsoleAgainstFfmpeg, uncompressed_8bit, kUncompressed8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
