// The main job against the tools users compare it with: FFmpeg draws 240
// 1080-line 10-bit DPX frames of a test pattern, the sample maker scans them
// into a batch file with the chosen output preset, the console program
// transcodes them with the batch's own thread count and again with 8 local
// threads, and FFmpeg encodes the same frames with the same codec (its file
// synced to disk in its time, as the console program syncs its own). Prints both
// rates in frames per second with their ratio, the peak memory of the 8-thread
// run and, for uncompressed output, its bytes a second against `cp` of the
// source frames made durable with fdatasync. One benchmark per preset (select
// with --benchmark_filter).
#include <tovaline_bench/scratch.h>
#include <tovaline_bench/timed_run.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 240;
// The console program's most local threads.
constexpr int kMostThreads = 8;
// The sample maker's code of the 1080-line 24p video format.
constexpr const char* kVideoFormat1080p24 = "9";

// An output preset as both sides are told it.
struct Preset {
    const char* name;
    // What the sample maker is given after the video format to choose the preset: bit depth and codec.
    std::vector<std::string> sampleArguments;
    // Whether the output is uncompressed, so that its byte rate is set against copying the source.
    bool uncompressed;
    // The codec ffprobe names in the console program's file.
    const char* codec;
    // FFmpeg's codec, pixel layout and container for the same pictures.
    std::vector<std::string> ffmpegOutput;
};

// 8-bit uncompressed 4:2:2, the sample maker's default. FFmpeg's MXF writers
// take no uncompressed pictures, so its side writes the same 4:2:2 frames into
// a raw file.
const Preset kUncompressed8 = {
    "uncompressed 8-bit", {"8", "1"}, true, "rawvideo", {"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-f", "rawvideo"}};

// The 10-bit HD intermediate codec (identifier 1235): VC-3 at 185 Mb/s, whose
// 1080-line frames are 917504 bytes, into OP-Atom on both sides.
const Preset kHdIntermediate10 = {"HD intermediate 10-bit (1235)",
                                  {"10", "1235"},
                                  false,
                                  "dnxhd",
                                  {"-c:v", "dnxhd", "-b:v", "185M", "-pix_fmt", "yuv422p10le", "-f", "mxf_opatom"}};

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

// The batch file at `from` with its local thread count set to `threads`, written to `to`.
bool WithLocalThreads(const std::filesystem::path& from, const std::filesystem::path& to, int threads)
{
    std::string text = tovaline_bench::ReadText(from);
    const std::string open = "<Local>";
    const std::size_t at = text.find(open);
    const std::size_t close = at == std::string::npos ? at : text.find("</Local>", at);
    if (close == std::string::npos)
        return false;
    // Written in three parts: GCC 12 warns falsely about an overlap in std::string::replace here.
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(at + open.size()));
    out << threads;
    out.write(text.data() + close, static_cast<std::streamsize>(text.size() - close));
    return static_cast<bool>(out.flush());
}

// Makes a road's scratch folder ready: FFmpeg there to compare with and the build's
// registry copied in. Skips the benchmark, saying why, when it is not.
bool ReadyForRoad(benchmark::State& state, const tovaline_bench::ScratchFolder& folder)
{
    if (!tovaline_bench::HaveProgram("ffmpeg") || !tovaline_bench::HaveProgram("ffprobe")) {
        state.SkipWithError("ffmpeg or ffprobe is not installed");
        return false;
    }
    if (!folder.ok() || !tovaline_bench::CopyBuildRegistry(folder.path())) {
        state.SkipWithError("no scratch folder with a copy of the build's registry");
        return false;
    }
    return true;
}

// Our programs find the copied registry through the environment; `env` sets it without a shell.
std::vector<std::string> WithRegistry(const tovaline_bench::ScratchFolder& folder)
{
    return {"env", "TOVALINE_REGISTRY=" + (folder / "registry.db").string()};
}

// 240 frames of FFmpeg's moving test pattern as 10-bit RGB DPX files in `folder`,
// on the disk before anything is timed: the kernel would otherwise write the drawn
// frames back during whichever timed run it happened to pick.
bool DrawFrames(const std::filesystem::path& folder, const std::filesystem::path& log)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !tovaline_bench::RunChild({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc2=size=1920x1080:rate=24", "-frames:v", std::to_string(kFrames),
                                            "-pix_fmt", "gbrp10le", (folder / "A001.%07d.dpx").string()},
                                           log.string())
                      .Succeeded())
        return false;
    bool synced = true;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        synced = tovaline_bench::SyncFile(entry.path()) && synced;
    return synced && !error;
}

// Bytes of the files of `folder` (not below it).
std::uintmax_t FolderBytes(const std::filesystem::path& folder)
{
    std::uintmax_t total = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file(error))
            total += entry.file_size(error);
    return total;
}

// Seconds of `cp -r` of `from` to `to` and an fdatasync of every copied file; negative when the copy failed.
double CopyAndSync(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code error;
    std::filesystem::remove_all(to, error);
    bool ok = true;
    const double seconds = tovaline_bench::SecondsOf([&] {
        ok = tovaline_bench::RunChild({"cp", "-r", from.string(), to.string()}).Succeeded();
        for (const auto& entry : std::filesystem::directory_iterator(to, error))
            ok = ok && tovaline_bench::SyncFile(entry.path());
    });
    std::filesystem::remove_all(to, error);
    return ok ? seconds : -1.0;
}

void ConsoleAgainstFfmpeg(benchmark::State& state, const Preset& preset)
{
    const std::filesystem::path bin = tovaline_bench::BinFolder();
    tovaline_bench::ScratchFolder folder("transcode-bench");
    if (!ReadyForRoad(state, folder))
        return;
    const std::vector<std::string> withRegistry = WithRegistry(folder);
    const std::filesystem::path log = folder / "run.log";
    const std::filesystem::path source = folder / "A001";
    const std::filesystem::path batch = folder / "A001.xml";
    const std::filesystem::path batchMost = folder / "A001-most-threads.xml";
    const std::filesystem::path ours = folder / "out" / "A001.mxf";
    const std::filesystem::path theirs = folder / "out" / "ffmpeg.out";
    if (!DrawFrames(source, log)) {
        state.SkipWithError(("ffmpeg could not draw the frames: " + tovaline_bench::ReadText(log)).c_str());
        return;
    }
    std::vector<std::string> sample = withRegistry;
    sample.insert(sample.end(), {(bin / "tvsample").string(), "--scan", source.string(), batch.string(), ours.string(),
                                 kVideoFormat1080p24});
    sample.insert(sample.end(), preset.sampleArguments.begin(), preset.sampleArguments.end());
    if (!tovaline_bench::RunChild(sample, log.string()).Succeeded() ||
        !WithLocalThreads(batch, batchMost, kMostThreads)) {
        state.SkipWithError(("the sample maker failed: " + tovaline_bench::ReadText(log)).c_str());
        return;
    }
    const auto console = [&](const std::filesystem::path& file) {
        std::vector<std::string> argv = withRegistry;
        argv.insert(argv.end(), {(bin / "Tovaline").string(), "-debug", file.string()});
        return argv;
    };
    std::vector<std::string> ffmpeg = {"ffmpeg",
                                       "-nostdin",
                                       "-v",
                                       "error",
                                       "-y",
                                       "-f",
                                       "image2",
                                       "-framerate",
                                       "24",
                                       "-i",
                                       (source / "A001.%07d.dpx").string()};
    ffmpeg.insert(ffmpeg.end(), preset.ffmpegOutput.begin(), preset.ffmpegOutput.end());
    ffmpeg.push_back(theirs.string());

    // One console run of `file`, checked by what ffprobe reads of its output.
    const auto runConsole = [&](const std::filesystem::path& file, tovaline_bench::ChildRun& run) {
        std::error_code ignored;
        std::filesystem::remove(ours, ignored);
        run = tovaline_bench::RunChild(console(file), log.string());
        const std::string said = tovaline_bench::ReadText(log);
        const std::string expected = std::string(preset.codec) + "," + std::to_string(kFrames);
        const std::string probed = run.Succeeded() ? CodecAndFrames(ours, log) : std::string();
        if (probed == expected)
            return true;
        state.SkipWithError(("the console program did not write " + expected + " (exit status " +
                             std::to_string(run.status) + ", ffprobe read \"" + probed + "\"): " + said)
                                .c_str());
        return false;
    };

    tovaline_bench::ChildRun batchRun, mostRun, theirRun;
    std::uintmax_t written = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        if (!runConsole(batch, batchRun))
            return;
        std::error_code ignored;
        written = std::filesystem::file_size(ours, ignored);
        if (!runConsole(batchMost, mostRun))
            return;
        std::filesystem::remove(theirs, ignored);
        theirRun = tovaline_bench::RunChild(ffmpeg, log.string());
        // The console program makes its file durable before it ends; FFmpeg's is synced here, in its time.
        bool synced = false;
        theirRun.seconds += tovaline_bench::SecondsOf([&] { synced = tovaline_bench::SyncFile(theirs); });
        if (!theirRun.Succeeded() || !synced || std::filesystem::file_size(theirs, ignored) == 0) {
            state.SkipWithError(("ffmpeg is missing or failed: " + tovaline_bench::ReadText(log)).c_str());
            return;
        }
        std::filesystem::remove(theirs, ignored);
        if (preset.uncompressed && (copySeconds = CopyAndSync(source, folder / "copy")) <= 0) {
            state.SkipWithError("cp of the source frames failed");
            return;
        }
        state.SetIterationTime(batchRun.seconds);
    }
    const double batchRate = tovaline_bench::FramesPerSecond(kFrames, batchRun.seconds);
    const double mostRate = tovaline_bench::FramesPerSecond(kFrames, mostRun.seconds);
    const double ffmpegRate = tovaline_bench::FramesPerSecond(kFrames, theirRun.seconds);
    state.counters["console_fps"] = batchRate;
    state.counters["console_8_threads_fps"] = mostRate;
    state.counters["ffmpeg_fps"] = ffmpegRate;
    state.counters["ratio"] = ffmpegRate > 0 ? batchRate / ffmpegRate : 0;
    state.counters["ratio_8_threads"] = ffmpegRate > 0 ? mostRate / ffmpegRate : 0;
    state.counters["peak_mb_8_threads"] = mostRun.peakKilobytes / 1024.0;
    const std::string label = std::string("console transcode of 240 DPX frames, ") + preset.name;
    tovaline_bench::PrintFpsRatio(stdout, label + ", the batch's threads", batchRate, ffmpegRate);
    tovaline_bench::PrintFpsRatio(stdout, label + ", " + std::to_string(kMostThreads) + " threads", mostRate,
                                  ffmpegRate);
    std::printf("%s: peak memory %.0f MB with %d threads, %.0f MB with the batch's, FFmpeg %.0f MB\n", label.c_str(),
                mostRun.peakKilobytes / 1024.0, kMostThreads, batchRun.peakKilobytes / 1024.0,
                theirRun.peakKilobytes / 1024.0);
    if (preset.uncompressed && copySeconds > 0 && batchRun.seconds > 0) {
        const double oursRate = static_cast<double>(written) / batchRun.seconds / 1e6;
        const double copyRate = static_cast<double>(FolderBytes(source)) / copySeconds / 1e6;
        state.counters["ratio_to_copy"] = oursRate / copyRate;
        std::printf("uncompressed output: %.0f MB/s written (%.2f GB), cp + fdatasync of the source frames %.0f MB/s, "
                    "ratio %.2f\n",
                    oursRate, static_cast<double>(written) / 1e9, copyRate, oursRate / copyRate);
    }
    std::fflush(stdout);
}

// The uncompressed road against a copy of its own bytes: each round runs the console
// program with the batch's 2 threads and with 8, and `cp` + fdatasync of a file as
// large as its output (taken from an untimed first run), the copy's place among the
// three moving on by one a round so that none always follows another's flush, and
// each run's input (the source frames, the copied file) read into the page cache
// before it.
// Prints each round's bytes a second of both thread counts against the copy, the
// 2-thread time over the 8-thread time (1 or more: 8 threads no slower), and the
// processor time a frame of each, then their medians.
void UncompressedAgainstCopy(benchmark::State& state)
{
    constexpr int kRounds = 4;
    const std::filesystem::path bin = tovaline_bench::BinFolder();
    tovaline_bench::ScratchFolder folder("uncompressed-bench");
    if (!ReadyForRoad(state, folder))
        return;
    const std::vector<std::string> withRegistry = WithRegistry(folder);
    const std::filesystem::path log = folder / "run.log";
    const std::filesystem::path source = folder / "A001";
    const std::filesystem::path batch = folder / "A001.xml";
    const std::filesystem::path batchTwo = folder / "A001-2-threads.xml";
    const std::filesystem::path batchMost = folder / "A001-most-threads.xml";
    const std::filesystem::path ours = folder / "out" / "A001.mxf";
    const std::filesystem::path bytes = folder / "unc8-bytes";
    const std::filesystem::path copy = folder / "copy";
    if (!DrawFrames(source, log)) {
        state.SkipWithError(("ffmpeg could not draw the frames: " + tovaline_bench::ReadText(log)).c_str());
        return;
    }
    std::vector<std::string> sample = withRegistry;
    sample.insert(sample.end(), {(bin / "tvsample").string(), "--scan", source.string(), batch.string(), ours.string(),
                                 kVideoFormat1080p24});
    sample.insert(sample.end(), kUncompressed8.sampleArguments.begin(), kUncompressed8.sampleArguments.end());
    if (!tovaline_bench::RunChild(sample, log.string()).Succeeded() || !WithLocalThreads(batch, batchTwo, 2) ||
        !WithLocalThreads(batch, batchMost, kMostThreads)) {
        state.SkipWithError(("the sample maker failed: " + tovaline_bench::ReadText(log)).c_str());
        return;
    }
    const auto runConsole = [&](const std::filesystem::path& file, tovaline_bench::ChildRun& run) {
        std::error_code ignored;
        std::filesystem::remove(ours, ignored);
        std::vector<std::string> argv = withRegistry;
        argv.insert(argv.end(), {(bin / "Tovaline").string(), "-debug", file.string()});
        run = tovaline_bench::RunChild(argv, log.string());
        const std::string expected = std::string(kUncompressed8.codec) + "," + std::to_string(kFrames);
        const std::string probed = run.Succeeded() ? CodecAndFrames(ours, log) : std::string();
        if (probed == expected)
            return true;
        state.SkipWithError(("the console program did not write " + expected + " (exit status " +
                             std::to_string(run.status) + ", ffprobe read \"" + probed + "\")")
                                .c_str());
        return false;
    };
    // The copy's bytes: the output of an untimed run, on the disk before the rounds.
    tovaline_bench::ChildRun first;
    std::error_code error;
    if (!runConsole(batchTwo, first))
        return;
    std::filesystem::rename(ours, bytes, error);
    if (error || !tovaline_bench::SyncFile(bytes)) {
        state.SkipWithError("the output could not be kept for the copy");
        return;
    }
    const double total = static_cast<double>(std::filesystem::file_size(bytes, error));
    const auto copyOnce = [&] {
        std::filesystem::remove(copy, error);
        bool ok = true;
        const double seconds = tovaline_bench::SecondsOf([&] {
            ok = tovaline_bench::RunChild({"cp", bytes.string(), copy.string()}).Succeeded() &&
                 tovaline_bench::SyncFile(copy);
        });
        std::filesystem::remove(copy, error);
        return ok ? seconds : -1.0;
    };

    std::vector<double> toCopy2, toCopy8, eightOverTwo, cpu2, cpu8, seconds2;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            tovaline_bench::ChildRun two, eight;
            double copySeconds = 0;
            bool ok = true;
            // 0: copy first, 1: between, 2: last; the two thread counts take turns to go first.
            const int copyAt = round % 3;
            for (int step = 0; step < 3 && ok; ++step) {
                // Each side's input is read into the page cache first, as the other's is:
                // the shared cache may have let either go since its last run.
                if (step == copyAt) {
                    ok = tovaline_bench::ReadIntoCache(bytes) && (copySeconds = copyOnce()) > 0;
                    if (!ok)
                        state.SkipWithError("cp + fdatasync of the output's bytes failed");
                    continue;
                }
                const bool twoFirst = round % 2 == 0;
                const bool runTwo = (step == (copyAt == 0 ? 1 : 0)) == twoFirst;
                if (!tovaline_bench::ReadIntoCache(source)) {
                    state.SkipWithError("the source frames could not be read");
                    return;
                }
                ok = runTwo ? runConsole(batchTwo, two) : runConsole(batchMost, eight);
                if (ok && std::filesystem::file_size(ours, error) != static_cast<std::uintmax_t>(total)) {
                    state.SkipWithError("the output is not as large as the copied file");
                    ok = false;
                }
            }
            if (!ok)
                return;
            std::filesystem::remove(ours, error);
            toCopy2.push_back(copySeconds / two.seconds);
            toCopy8.push_back(copySeconds / eight.seconds);
            eightOverTwo.push_back(two.seconds / eight.seconds);
            seconds2.push_back(two.seconds);
            cpu2.push_back(two.processorSeconds * 1000 / kFrames);
            cpu8.push_back(eight.processorSeconds * 1000 / kFrames);
            std::printf("uncompressed round %d (copy %s): %.0f MB, 2 threads %.2f s, 8 threads %.2f s, cp + fdatasync "
                        "%.2f s: bytes/s %.2fx the copy (2), %.2fx (8); 2-thread time over 8-thread %.2f; processor "
                        "time a frame %.1f ms (2), %.1f ms (8)\n",
                        round + 1,
                        copyAt == 0   ? "first"
                        : copyAt == 1 ? "between"
                                      : "last",
                        total / 1e6, two.seconds, eight.seconds, copySeconds, toCopy2.back(), toCopy8.back(),
                        eightOverTwo.back(), cpu2.back(), cpu8.back());
        }
        state.SetIterationTime(tovaline_bench::Median(seconds2));
    }
    state.counters["to_copy_2_threads"] = tovaline_bench::Median(toCopy2);
    state.counters["to_copy_8_threads"] = tovaline_bench::Median(toCopy8);
    state.counters["two_over_eight"] = tovaline_bench::Median(eightOverTwo);
    std::printf("uncompressed against cp + fdatasync of as many bytes, medians of %d rounds: %.2fx (2 threads), %.2fx "
                "(8 threads); 2-thread time over 8-thread %.2f; processor time a frame %.1f ms (2), %.1f ms (8)\n",
                kRounds, tovaline_bench::Median(toCopy2), tovaline_bench::Median(toCopy8),
                tovaline_bench::Median(eightOverTwo), tovaline_bench::Median(cpu2), tovaline_bench::Median(cpu8));
    std::fflush(stdout);
}

// A movie source as FFmpeg makes it: its codec and pixel layout.
struct MovieSource {
    const char* name;
    std::vector<std::string> codec;
};
const MovieSource kProRes = {"ProRes 422", {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"}};
const MovieSource kH264 = {"H.264", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}};

// The movie road against FFmpeg decoding and coding the same file: a 240-frame
// 1080p24 MOV of FFmpeg's test pattern into the 10-bit HD codec, the console
// program with the batch's 2 local threads (the decoder program's time counted
// with it, as a child it waits for) and FFmpeg into OP-Atom, its file synced in
// its time. Four rounds, each side first in two of them; prints each round's
// frames a second against FFmpeg's and processor time a frame (user + system)
// of both, then their medians. Every output must read back as 240 frames of
// the codec.
void MovieAgainstFfmpeg(benchmark::State& state, const MovieSource& movie)
{
    constexpr int kRounds = 4;
    const std::filesystem::path bin = tovaline_bench::BinFolder();
    tovaline_bench::ScratchFolder folder("movie-bench");
    if (!ReadyForRoad(state, folder))
        return;
    const std::vector<std::string> withRegistry = WithRegistry(folder);
    const std::filesystem::path log = folder / "run.log";
    const std::filesystem::path source = folder / "M001";
    const std::filesystem::path file = source / "M001.mov";
    const std::filesystem::path batch = folder / "M001.xml";
    const std::filesystem::path batchTwo = folder / "M001-2-threads.xml";
    const std::filesystem::path ours = folder / "out" / "M001.mxf";
    const std::filesystem::path theirs = folder / "out" / "ffmpeg.mxf";
    std::error_code error;
    std::filesystem::create_directories(source, error);
    std::vector<std::string> make = {"ffmpeg",
                                     "-nostdin",
                                     "-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=size=1920x1080:rate=24",
                                     "-frames:v",
                                     std::to_string(kFrames)};
    make.insert(make.end(), movie.codec.begin(), movie.codec.end());
    make.push_back(file.string());
    // On the disk before anything is timed.
    if (error || !tovaline_bench::RunChild(make, log.string()).Succeeded() || !tovaline_bench::SyncFile(file)) {
        state.SkipWithError(("ffmpeg could not make the movie: " + tovaline_bench::ReadText(log)).c_str());
        return;
    }
    std::vector<std::string> sample = withRegistry;
    sample.insert(sample.end(), {(bin / "tvsample").string(), "--scan", source.string(), batch.string(), ours.string(),
                                 kVideoFormat1080p24});
    sample.insert(sample.end(), kHdIntermediate10.sampleArguments.begin(), kHdIntermediate10.sampleArguments.end());
    if (!tovaline_bench::RunChild(sample, log.string()).Succeeded() || !WithLocalThreads(batch, batchTwo, 2)) {
        state.SkipWithError(("the sample maker failed: " + tovaline_bench::ReadText(log)).c_str());
        return;
    }
    const std::string expected = std::string(kHdIntermediate10.codec) + "," + std::to_string(kFrames);
    // One run of a side, checked by what ffprobe reads of its output.
    const auto runOurs = [&](tovaline_bench::ChildRun& run) {
        std::filesystem::remove(ours, error);
        std::vector<std::string> argv = withRegistry;
        argv.insert(argv.end(), {(bin / "Tovaline").string(), "-debug", batchTwo.string()});
        run = tovaline_bench::RunChild(argv, log.string());
        const std::string probed = run.Succeeded() ? CodecAndFrames(ours, log) : std::string();
        if (probed == expected)
            return true;
        state.SkipWithError(("the console program did not write " + expected + " (exit status " +
                             std::to_string(run.status) + ", ffprobe read \"" + probed + "\")")
                                .c_str());
        return false;
    };
    const auto runTheirs = [&](tovaline_bench::ChildRun& run) {
        std::filesystem::remove(theirs, error);
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.string()};
        argv.insert(argv.end(), kHdIntermediate10.ffmpegOutput.begin(), kHdIntermediate10.ffmpegOutput.end());
        argv.push_back(theirs.string());
        run = tovaline_bench::RunChild(argv, log.string());
        // The console program makes its file durable before it ends; FFmpeg's is synced here, in its time.
        bool synced = false;
        run.seconds += tovaline_bench::SecondsOf([&] { synced = tovaline_bench::SyncFile(theirs); });
        const std::string probed = run.Succeeded() && synced ? CodecAndFrames(theirs, log) : std::string();
        if (probed == expected)
            return true;
        state.SkipWithError(("ffmpeg did not write " + expected + " (ffprobe read \"" + probed + "\")").c_str());
        return false;
    };

    std::vector<double> rates, processor, seconds;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            tovaline_bench::ChildRun mine, ffmpeg;
            const bool oursFirst = round % 2 == 0;
            const bool ok = oursFirst ? runOurs(mine) && runTheirs(ffmpeg) : runTheirs(ffmpeg) && runOurs(mine);
            if (!ok)
                return;
            rates.push_back(ffmpeg.seconds / mine.seconds);
            processor.push_back(mine.processorSeconds / ffmpeg.processorSeconds);
            seconds.push_back(mine.seconds);
            std::printf("movie round %d, %s, %s first: %.2f s (%.1f ms processor time a frame), FFmpeg %.2f s (%.1f "
                        "ms): frames/s %.3fx, processor time %.3fx\n",
                        round + 1, movie.name, oursFirst ? "ours" : "FFmpeg's", mine.seconds,
                        mine.processorSeconds * 1000 / kFrames, ffmpeg.seconds,
                        ffmpeg.processorSeconds * 1000 / kFrames, rates.back(), processor.back());
        }
        state.SetIterationTime(tovaline_bench::Median(seconds));
    }
    std::filesystem::remove(ours, error);
    std::filesystem::remove(theirs, error);
    state.counters["fps_ratio"] = tovaline_bench::Median(rates);
    state.counters["processor_time_ratio"] = tovaline_bench::Median(processor);
    std::printf("movie of %s to the HD codec against FFmpeg, medians of %d rounds: frames/s %.3fx, processor time a "
                "frame %.3fx\n",
                movie.name, kRounds, tovaline_bench::Median(rates), tovaline_bench::Median(processor));
    std::fflush(stdout);
}

BENCHMARK_CAPTURE(ConsoleAgainstFfmpeg, hd_intermediate_10bit, kHdIntermediate10)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConsoleAgainstFfmpeg, uncompressed_8bit, kUncompressed8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(UncompressedAgainstCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MovieAgainstFfmpeg, prores, kProRes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MovieAgainstFfmpeg, h264, kH264)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
