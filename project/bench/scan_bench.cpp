// Walking and grouping a tree of 20,000 small DPX frames, in files per second,
// beside a bare walk of the same tree that reads the first 2 KB of each file:
// the ratio shows what the parsers and the grouping add to the file system's cost.
#include <quaymark/media_folder.h>
#include <quaymark/media_group.h>

#include <corbel/generic_objects.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <benchmark/benchmark.h>
#include <tovaline_testing/small_dpx.h>

#include "grouping_support.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kFolders = 20;
constexpr int kFramesPerFolder = 1000;

std::filesystem::path BinFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// A scratch tree and a registry of its own with the parser module registered.
struct Tree {
    Tree()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quaymark_scan_bench_XXXXXX").string();
        root = mkdtemp(pattern.data());
        const std::filesystem::path db = root / "registry.db";
        platform::SetRegistryPath(platform::FromUtf8(db.string()));
        const std::string bin = BinFolder().string();
        const std::string command = "'" + bin + "/tvregsvr' --registry '" + db.string() + "' install '" + bin +
                                    "' register '" + bin + "/libharlen.so' >/dev/null 2>&1";
        ready = std::system(command.c_str()) == 0 && SUCCEEDED(KQInitGenericObjects());

        const std::vector<std::uint8_t> dpx = tovaline_test::SmallDpxFrame();
        for (int f = 0; f < kFolders; ++f) {
            const std::filesystem::path folder = root / "media" / ("reel" + std::to_string(f));
            std::filesystem::create_directories(folder);
            for (int i = 0; i < kFramesPerFolder; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "shot_%07d.dpx", i + (i >= 500 ? 10 : 0));
                std::ofstream(folder / name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
            }
        }
    }
    ~Tree()
    {
        KQTermGenericObjects();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::filesystem::path root;
    bool ready = false;
};

Tree& SharedTree()
{
    static Tree tree;
    return tree;
}

// Offers the files of each folder to that folder's clips, then splits them, as a scan does.
std::size_t GroupFolder(Quaymark::CMediaFolder& folder, const Quaymark::GroupCriteria& criteria)
{
    const auto clips = quaymark_test::GroupFiles(folder.m_files, criteria);
    for (const auto& clip : clips)
        clip->Finalize();
    std::size_t count = clips.size();
    for (const auto& sub : folder.m_subfolders)
        count += GroupFolder(*sub, criteria);
    return count;
}

void WalkAndGroup(benchmark::State& state)
{
    Tree& tree = SharedTree();
    if (!tree.ready) {
        state.SkipWithError("the parser module could not be registered");
        return;
    }
    std::size_t clips = 0;
    for (auto _ : state) {
        Quaymark::CMediaFolder root(platform::FromUtf8((tree.root / "media").string()), nullptr);
        if (FAILED(root.Scan(true, nullptr, {L"DPX"}))) {
            state.SkipWithError("the walk failed");
            return;
        }
        clips = GroupFolder(root, Quaymark::GroupCriteria());
    }
    state.counters["clips"] = static_cast<double>(clips);
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(kFolders * kFramesPerFolder) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BareWalkReading2KB(benchmark::State& state)
{
    Tree& tree = SharedTree();
    std::vector<char> buffer(2048);
    for (auto _ : state) {
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root / "media")) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            ++files;
        }
        benchmark::DoNotOptimize(files);
    }
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(kFolders * kFramesPerFolder) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

BENCHMARK(BareWalkReading2KB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WalkAndGroup)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
