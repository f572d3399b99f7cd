// The main job against FFmpeg: the sample maker writes 240 1080-line 10-bit
// DPX frames and a batch file with the chosen output preset, the console
// program transcodes them, and FFmpeg encodes the same frames with the same
// codec; prints both rates in frames per second and their ratio. One benchmark
// per preset (select with --benchmark_filter).
#include <tovaline_bench/scratch.h>
#include <tovaline_bench/timed_run.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 240;

// An output preset as both sides are told it.
struct Preset {
    const char* name;
    // What the sample maker is given after the file type to choose the preset: bit depth and codec.
    std::vector<std::string> sampleArguments;
    // The codec ffprobe names in the console program's file.
    const char* codec;
    // FFmpeg's codec, pixel layout and container for the same pictures.
    std::vector<std::string> ffmpegOutput;
};

// 8-bit uncompressed 4:2:2, the sample maker's default. FFmpeg's MXF writers
// take no uncompressed pictures, so its side writes the same 4:2:2 frames into
// a raw file.
const Preset kUncompressed8 = {
    "uncompressed 8-bit", {"8", "1"}, "rawvideo", {"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-f", "rawvideo"}};

// The 10-bit HD intermediate codec (identifier 1235): VC-3 at 185 Mb/s, whose
// 1080-line frames are 917504 bytes, into OP-Atom on both sides.
const Preset kHdIntermediate10 = {"HD intermediate 10-bit (1235)",
                                  {"10", "1235"},
                                  "dnxhd",
                                  {"-c:v", "dnxhd", "-b:v", "185M", "-pix_fmt", "yuv422p10le", "-f", "mxf_opatom"}};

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

// "<codec>,<packets>" of the first video stream as ffprobe reads `media`; empty when it cannot.
std::string CodecAndFrames(const std::filesystem::path& media, const std::filesystem::path& log)
{
    if (!tovaline_bench::RunChild({"ffprobe", "-v", "error", "-err_detect", "explode", "-count_packets",
                                   "-select_streams", "v:0", "-show_entries", "stream=codec_name,nb_read_packets",
                                   "-of", "csv=p=0", media.string()},
                                  log.string())
             .Succeeded())
        return {};
    std::string text = tovaline_bench::ReadText(log);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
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
    // Our programs find the copied registry through the environment; `env` sets it without a shell.
    const std::vector<std::string> withRegistry = {"env", "TOVALINE_REGISTRY=" + (folder / "registry.db").string()};
    const std::filesystem::path log = folder / "run.log";
    std::vector<std::string> sample = withRegistry;
    sample.insert(sample.end(), {(bin / "tvsample").string(), folder.path().string(), std::to_string(kFrames), "1920",
                                 "1080", "mxf"});
    sample.insert(sample.end(), preset.sampleArguments.begin(), preset.sampleArguments.end());
    if (!tovaline_bench::RunChild(sample, log.string()).Succeeded()) {
        state.SkipWithError(("the sample maker failed: " + tovaline_bench::ReadText(log)).c_str());
        return;
    }
    const std::filesystem::path batch = folder / "A001.xml";
    const std::filesystem::path ours = folder / "out" / "A001.mxf";
    const std::filesystem::path theirs = folder / "out" / "ffmpeg.out";
    std::vector<std::string> console = withRegistry;
    console.insert(console.end(), {(bin / "Tovaline").string(), "-debug", batch.string()});
    std::vector<std::string> ffmpeg = {"ffmpeg",
                                       "-nostdin",
                                       "-v",
                                       "error",
                                       "-y",
                                       "-f",
                                       "image2",
                                       "-framerate",
                                       "24",
                                       "-start_number",
                                       "86400",
                                       "-i",
                                       (folder / "A001" / "A001.%07d.dpx").string()};
    ffmpeg.insert(ffmpeg.end(), preset.ffmpegOutput.begin(), preset.ffmpegOutput.end());
    ffmpeg.push_back(theirs.string());

    double consoleSeconds = 0, ffmpegSeconds = 0;
    for (auto _ : state) {
        std::error_code ignored;
        std::filesystem::remove(ours, ignored);
        std::filesystem::remove(theirs, ignored);
        const tovaline_bench::ChildRun ourRun = tovaline_bench::RunChild(console, log.string());
        const std::string said = tovaline_bench::ReadText(log);
        const std::string expected = std::string(preset.codec) + "," + std::to_string(kFrames);
        const std::string probed = ourRun.Succeeded() ? CodecAndFrames(ours, log) : std::string();
        if (probed != expected) {
            state.SkipWithError(("the console program did not write " + expected + " (exit status " +
                                 std::to_string(ourRun.status) + ", ffprobe read \"" + probed + "\"): " + said)
                                    .c_str());
            return;
        }
        const tovaline_bench::ChildRun theirRun = tovaline_bench::RunChild(ffmpeg, log.string());
        if (!theirRun.Succeeded() || std::filesystem::file_size(theirs, ignored) == 0) {
            state.SkipWithError(("ffmpeg is missing or failed: " + tovaline_bench::ReadText(log)).c_str());
            return;
        }
        consoleSeconds = ourRun.seconds;
        ffmpegSeconds = theirRun.seconds;
        state.SetIterationTime(consoleSeconds);
    }
    const double consoleRate = tovaline_bench::FramesPerSecond(kFrames, consoleSeconds);
    const double ffmpegRate = tovaline_bench::FramesPerSecond(kFrames, ffmpegSeconds);
    state.counters["console_fps"] = consoleRate;
    state.counters["ffmpeg_fps"] = ffmpegRate;
    state.counters["ratio"] = ffmpegRate > 0 ? consoleRate / ffmpegRate : 0;
    tovaline_bench::PrintFpsRatio(stdout, std::string("console transcode of 240 DPX frames, ") + preset.name,
                                  consoleRate, ffmpegRate);
}

BENCHMARK_CAPTURE(ConsoleAgainstFfmpeg, hd_intermediate_10bit, kHdIntermediate10)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConsoleAgainstFfmpeg, uncompressed_8bit, kUncompressed8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
