// The project's scan (walk, source records, grouping into clips) against the
// bare walk of the same tree that reads the first 2 KB of every file, both with
// the page cache warm: `find | xargs -P8 head -c 2048`, a one-thread walk of our
// own, and an eight-thread walk of our own in the process. Prints the ratios:
// files a second of the scan over each bare walk's (and the processor time of the
// scan, the eight-thread walk and `find | xargs`), and the time of 20,000 files
// in 10,000 two-frame sequences under "merge all" over that of 20,000 files in
// 100 sequences (linear grouping keeps it near 1). The sample maker's report runs
// as a whole process over the tree against the same walk, and over a tree whose
// every card has a backup in a sibling folder against a walk that reads every
// byte (`find | xargs -P8 cat`), since the scan compares each file with its copy.
// The trees are made under /tmp on the first run and removed at the end.
#include <quaymark/project.h>

#include <corbel/generic_objects.h>
#include <platform/text.h>

#include <benchmark/benchmark.h>
#include <tovaline_bench/scratch.h>
#include <tovaline_bench/timed_run.h>
#include <tovaline_testing/small_dpx.h>

#include "bench_registry.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Quaymark;
using tovaline_bench::Median;
using tovaline_bench::PeakMegabytes;
using tovaline_bench::ResetPeakMemory;

constexpr int kRounds = 3;
// Rounds in which the scan and its anchors take turns to go first: an even count.
constexpr int kTurnRounds = 4;
// As many threads as xargs starts readers.
constexpr unsigned kBareThreads = 8;

// A scratch folder with a registry of its own (the parser module registered)
// and the trees of DPX frames, each made when first asked for.
struct Trees {
    Trees() : scratch("quaymark_scan_bench", "/tmp")
    {
        ready = scratch.ok() && quaymark_bench::UseRegistryWithParsers(scratch / "registry.db");
    }
    ~Trees() { KQTermGenericObjects(); }

    // folders × sequencesPerFolder × framesPerSequence frames, named so that no
    // two folders hold sequences of one name.
    std::filesystem::path Tree(const std::string& name, int folders, int sequencesPerFolder, int framesPerSequence)
    {
        const std::filesystem::path root = scratch / name;
        if (std::filesystem::exists(root))
            return root;
        const std::vector<std::uint8_t> dpx = tovaline_test::SmallDpxFrame();
        for (int f = 0; f < folders; ++f) {
            const std::filesystem::path folder = root / ("reel" + std::to_string(f));
            std::filesystem::create_directories(folder);
            for (int s = 0; s < sequencesPerFolder; ++s)
                for (int i = 0; i < framesPerSequence; ++i) {
                    char file[64];
                    std::snprintf(file, sizeof file, "r%03d_s%05d_%07d.dpx", f, s, i + 1);
                    std::ofstream(folder / file, std::ios::binary)
                        .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
                }
        }
        return root;
    }

    // `cards` folders of `frames` frames of a wider picture, each frame of its own
    // timecode, and a backup of every card, the same bytes, in a sibling folder:
    // root/cardA/reelN and root/cardB/reelN.
    std::filesystem::path BackedUpTree(const std::string& name, int cards, int frames)
    {
        const std::filesystem::path root = scratch / name;
        if (std::filesystem::exists(root))
            return root;
        // A packed timecode word (HHMMSSFF in decimal digits) at 24 frames a second.
        const auto timecode = [](long frame) {
            const long values[4] = {frame / 86400 % 24, frame / 1440 % 60, frame / 24 % 60, frame % 24};
            std::uint32_t word = 0;
            for (const long v : values)
                word = (word << 8) | static_cast<std::uint32_t>((v / 10) << 4 | (v % 10));
            return word;
        };
        for (int f = 0; f < cards; ++f)
            for (const char* card : {"cardA", "cardB"}) {
                const std::filesystem::path folder = root / card / ("reel" + std::to_string(f));
                std::filesystem::create_directories(folder);
                for (int i = 0; i < frames; ++i) {
                    const std::vector<std::uint8_t> dpx =
                        tovaline_test::SmallDpxFrame(kBackedUpWidth, timecode(86400 + f * 2000L + i));
                    char file[64];
                    std::snprintf(file, sizeof file, "r%03d_%07d.dpx", f, i + 1);
                    std::ofstream(folder / file, std::ios::binary)
                        .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
                }
            }
        return root;
    }
    static constexpr std::uint32_t kBackedUpWidth = 1024;

    tovaline_bench::ScratchFolder scratch;
    bool ready = false;
};

Trees& SharedTrees()
{
    static Trees trees;
    return trees;
}

struct ProjectReleaser {
    void operator()(CProject* project) const { project->Release(); }
};

// One scan of the tree by a new project; the number of clips it made (-1 when it failed).
long ScanOnce(const std::filesystem::path& root, std::int32_t merge)
{
    std::unique_ptr<CProject, ProjectReleaser> project(static_cast<CProject*>(QZProject::CreateInstance()));
    project->AddFolder(platform::FromUtf8(root.string()));
    ScanOptions options;
    options.recurse = true;
    options.mergeRule = merge;
    options.fileTypes = {L"DPX"};
    project->Scan(options, nullptr);
    if (FAILED(project->GetScanResult()))
        return -1;
    long clips = 0;
    for (const auto& [key, list] : project->GetGroupTable())
        clips += static_cast<long>(list.size());
    return clips;
}

// The bare walk of one thread: every regular file opened and its first 2 KB read.
long WalkReading2KB(const std::filesystem::path& root)
{
    std::vector<char> buffer(2048);
    long files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".dpx")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        ++files;
    }
    return files;
}

// The bare walk of `threads` threads in this process: each takes a folder, lists
// it, and opens every regular file in it, asks its size and reads its first 2 KB,
// as a scan's header readers do. The threads share the process's table of open
// files, which the eight processes of `xargs -P8` do not.
long ThreadsReading2KB(const std::filesystem::path& root, unsigned threads)
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> folders{root.string()};
    unsigned busy = 0;
    std::atomic<long> files{0};
    const auto work = [&] {
        char buffer[2048];
        std::unique_lock hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return !folders.empty() || busy == 0; });
            if (folders.empty())
                return;
            const std::string folder = std::move(folders.back());
            folders.pop_back();
            ++busy;
            hold.unlock();
            std::vector<std::string> found;
            if (DIR* listing = opendir(folder.c_str())) {
                while (const dirent* entry = readdir(listing)) {
                    if (entry->d_name[0] == '.')
                        continue;
                    const std::string path = folder + "/" + entry->d_name;
                    if (entry->d_type == DT_DIR) {
                        found.push_back(path);
                        continue;
                    }
                    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                    if (fd < 0)
                        continue;
                    struct stat status {};
                    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && read(fd, buffer, sizeof buffer) >= 0)
                        ++files;
                    close(fd);
                }
                closedir(listing);
            }
            hold.lock();
            --busy;
            for (std::string& path : found)
                folders.push_back(std::move(path));
            changed.notify_all();
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return files;
}

// The processor seconds (user and system, every thread of this process) `work` takes.
template <class Work> double ProcessorSecondsOf(Work&& work)
{
    const auto now = [] {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    };
    const double start = now();
    std::forward<Work>(work)();
    return now() - start;
}

tovaline_bench::ChildRun FindXargsHead(const std::filesystem::path& root)
{
    return tovaline_bench::RunChild(
        {"sh", "-c", "find '" + root.string() + "' -name '*.dpx' -print0 | xargs -0 -P8 head -c 2048 >/dev/null"});
}

// 100,000 frames in 100 sequences of one folder each: files a second of the
// scan against the bare walks, rounds interleaved, each side first in half of
// them, medians reported.
void ScanAgainstBareWalk(benchmark::State& state)
{
    Trees& trees = SharedTrees();
    if (!trees.ready) {
        state.SkipWithError("the parser module could not be registered");
        return;
    }
    constexpr long kFiles = 100000;
    const std::filesystem::path root = trees.Tree("s100k", 100, 1, 1000);
    WalkReading2KB(root); // the page cache is warm for every side
    for (auto _ : state) {
        std::vector<double> scan, xargs, walk, threads;
        std::vector<double> scanProcessor, xargsProcessor, threadsProcessor;
        double peak = 0.0;
        long clips = 0;
        const auto walks = [&] {
            const tovaline_bench::ChildRun anchor = FindXargsHead(root);
            if (anchor.Succeeded()) {
                xargs.push_back(anchor.seconds);
                xargsProcessor.push_back(anchor.processorSeconds);
            }
            walk.push_back(tovaline_bench::SecondsOf([&] { benchmark::DoNotOptimize(WalkReading2KB(root)); }));
            threadsProcessor.push_back(ProcessorSecondsOf([&] {
                threads.push_back(tovaline_bench::SecondsOf(
                    [&] { benchmark::DoNotOptimize(ThreadsReading2KB(root, kBareThreads)); }));
            }));
        };
        // The walks go first in the even rounds and after the scan in the odd ones.
        for (int round = 0; round < kTurnRounds; ++round) {
            if (round % 2 == 0)
                walks();
            const double start = round == 0 ? ResetPeakMemory() : 0.0;
            scanProcessor.push_back(ProcessorSecondsOf([&] {
                scan.push_back(tovaline_bench::SecondsOf([&] { clips = ScanOnce(root, ScanOptions::MERGE_NONE); }));
            }));
            if (round == 0)
                peak = PeakMegabytes() - start;
            if (round % 2 == 1)
                walks();
        }
        const double ours = Median(scan);
        state.SetIterationTime(ours);
        state.counters["clips"] = static_cast<double>(clips);
        state.counters["files_per_second"] = kFiles / ours;
        state.counters["peak_growth_MB"] = peak;
        state.counters["ratio_to_xargs"] = xargs.empty() ? 0.0 : Median(xargs) / ours;
        state.counters["ratio_to_walk"] = Median(walk) / ours;
        state.counters["ratio_to_threads"] = Median(threads) / ours;
        std::printf("scan of %ld DPX files in 100 sequences: %.0f files/s (memory +%.0f MB at peak, %ld clips); "
                    "find|xargs -P8 head %.0f files/s, ratio %.2f; one-thread walk %.0f files/s, ratio %.2f; "
                    "%u-thread walk in this process %.0f files/s, ratio %.2f (to find|xargs %.2f); "
                    "processor time: scan %.2f s, %u-thread walk %.2f s, find|xargs %.2f s\n",
                    kFiles, kFiles / ours, peak, clips, xargs.empty() ? 0.0 : kFiles / Median(xargs),
                    xargs.empty() ? 0.0 : Median(xargs) / ours, kFiles / Median(walk), Median(walk) / ours,
                    kBareThreads, kFiles / Median(threads), Median(threads) / ours,
                    xargs.empty() ? 0.0 : Median(xargs) / Median(threads), Median(scanProcessor), kBareThreads,
                    Median(threadsProcessor), Median(xargsProcessor));
    }
}

// Rounds of the sample maker's report over `root` as a whole process, as a user
// runs it, against `walk`: the tree warmed again before each side, each side
// first in half the rounds. Prints each round's files a second and processor
// time of both, then the medians of the ratios, and fails unless the report
// listed all `files` (and, when `clips` is above 0, that many clips).
void WholeProcessRounds(benchmark::State& state, Trees& trees, const std::filesystem::path& root, long files,
                        long clips, const std::function<tovaline_bench::ChildRun()>& walk, const char* what,
                        const char* walkName)
{
    constexpr int kWholeRounds = 4;
    // The sample maker starts the whole library, so it runs over a copy of the
    // build's registry, made by the first of these benchmarks that runs.
    const std::filesystem::path programs = trees.scratch / "programs";
    std::error_code error;
    std::filesystem::create_directories(programs, error);
    if (error ||
        (!std::filesystem::exists(programs / "registry.db", error) && !tovaline_bench::CopyBuildRegistry(programs))) {
        state.SkipWithError("no copy of the build's registry");
        return;
    }
    const std::string sampleMaker = (tovaline_bench::BinFolder() / "tvsample").string();
    const std::filesystem::path log = trees.scratch / "report.txt";
    const auto ours = [&] {
        return tovaline_bench::RunChild({"env", "TOVALINE_REGISTRY=" + (programs / "registry.db").string(), sampleMaker,
                                         "--report", root.string(), "DPX"},
                                        log.string());
    };
    // Whether the report listed every file of the tree, in the clips it should make.
    const auto listedAll = [&] {
        std::ifstream in(log);
        long listed = 0;
        long made = 0;
        for (std::string line; std::getline(in, line);) {
            listed += line.rfind("file", 0) == 0;
            made += line.rfind("clip", 0) == 0;
        }
        return listed == files && (clips <= 0 || made == clips);
    };
    for (auto _ : state) {
        std::vector<double> toWalk, processorToWalk, seconds;
        for (int round = 0; round < kWholeRounds; ++round) {
            tovaline_bench::ChildRun scan, anchor;
            for (int side = 0; side < 2; ++side) {
                tovaline_bench::ReadIntoCache(root);
                if ((side == 0) == (round % 2 == 0))
                    scan = ours();
                else
                    anchor = walk();
            }
            if (!scan.Succeeded() || !listedAll()) {
                state.SkipWithError(("the whole-process scan did not list every file in its clips: " +
                                     tovaline_bench::ReadText(log).substr(0, 400))
                                        .c_str());
                return;
            }
            if (!anchor.Succeeded()) {
                state.SkipWithError((std::string(walkName) + " failed").c_str());
                return;
            }
            toWalk.push_back(anchor.seconds / scan.seconds);
            processorToWalk.push_back(scan.processorSeconds / anchor.processorSeconds);
            seconds.push_back(scan.seconds);
            std::printf("%s round %d (%s first): %.3f s (%.2f s processor), walk %.3f s (%.2f s): "
                        "files/s %.2fx the walk, processor time %.2fx\n",
                        what, round + 1, round % 2 == 0 ? "scan" : "walk", scan.seconds, scan.processorSeconds,
                        anchor.seconds, anchor.processorSeconds, toWalk.back(), processorToWalk.back());
        }
        state.SetIterationTime(Median(seconds));
        state.counters["files_per_second"] = static_cast<double>(files) / Median(seconds);
        state.counters["ratio_to_xargs"] = Median(toWalk);
        state.counters["processor_to_xargs"] = Median(processorToWalk);
        std::printf("%s of %ld DPX files, medians of %d rounds: files/s %.2fx %s, processor time %.2fx\n", what, files,
                    kWholeRounds, Median(toWalk), walkName, Median(processorToWalk));
    }
}

// The same 100,000 frames scanned by the sample maker's report as a whole
// process against the 8-process walk of their first 2 KB.
void WholeProcessScanAgainstWalk(benchmark::State& state)
{
    Trees& trees = SharedTrees();
    if (!trees.ready) {
        state.SkipWithError("the parser module could not be registered");
        return;
    }
    const std::filesystem::path root = trees.Tree("s100k", 100, 1, 1000);
    WholeProcessRounds(
        state, trees, root, 100000, 0, [&] { return FindXargsHead(root); }, "whole-process scan",
        "find|xargs -P8 head");
}

// 50 cards of 1,000 frames (6 KB each), each card with a backup of the same
// bytes in a sibling folder, so that every frame shares its timecode with the
// file of its backup and the scan compares the two whole: the sample maker's
// report as a whole process against an 8-process walk that reads every byte of
// the tree (`find | xargs -P8 cat`).
void BackedUpScanAgainstWholeFileWalk(benchmark::State& state)
{
    Trees& trees = SharedTrees();
    if (!trees.ready) {
        state.SkipWithError("the parser module could not be registered");
        return;
    }
    const std::filesystem::path root = trees.BackedUpTree("b100k", 50, 1000);
    const auto cat = [&] {
        return tovaline_bench::RunChild(
            {"sh", "-c", "find '" + root.string() + "' -name '*.dpx' -print0 | xargs -0 -P8 cat >/dev/null"});
    };
    // Each card and its backup are one clip.
    WholeProcessRounds(state, trees, root, 100000, 50, cat, "whole-process scan with backups", "find|xargs -P8 cat");
}

// 20,000 frames under "merge all" in 100 folders either way: 100 sequences of
// 200 frames, or 10,000 sequences of two. Grouping linear in the files keeps
// the ratio of the two times near 1 (the goal: within 2).
void MergeAllLinearity(benchmark::State& state)
{
    Trees& trees = SharedTrees();
    if (!trees.ready) {
        state.SkipWithError("the parser module could not be registered");
        return;
    }
    const std::filesystem::path few = trees.Tree("m20k_100", 100, 1, 200);
    const std::filesystem::path many = trees.Tree("m20k_10000", 100, 100, 2);
    WalkReading2KB(few);
    WalkReading2KB(many);
    for (auto _ : state) {
        std::vector<double> fewSeconds, manySeconds;
        long fewClips = 0;
        long manyClips = 0;
        double peak = 0.0;
        for (int round = 0; round < kRounds; ++round) {
            fewSeconds.push_back(tovaline_bench::SecondsOf([&] { fewClips = ScanOnce(few, ScanOptions::MERGE_ALL); }));
            const double start = round == 0 ? ResetPeakMemory() : 0.0;
            manySeconds.push_back(
                tovaline_bench::SecondsOf([&] { manyClips = ScanOnce(many, ScanOptions::MERGE_ALL); }));
            if (round == 0)
                peak = PeakMegabytes() - start;
        }
        const double ratio = Median(manySeconds) / Median(fewSeconds);
        state.SetIterationTime(Median(manySeconds));
        state.counters["clips"] = static_cast<double>(manyClips);
        state.counters["peak_growth_MB"] = peak;
        state.counters["ratio_many_to_few"] = ratio;
        std::printf(
            "merge all, 20,000 files: %ld clips %.2f s (memory +%.0f MB at peak), %ld clips %.2f s, ratio %.2f\n",
            manyClips, Median(manySeconds), peak, fewClips, Median(fewSeconds), ratio);
    }
}

BENCHMARK(ScanAgainstBareWalk)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(WholeProcessScanAgainstWalk)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BackedUpScanAgainstWholeFileWalk)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(MergeAllLinearity)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
