// Runs a fuzz target's entry point once on every file of its corpus (seeds and
// the inputs that once found a fault), so an ordinary test build with the
// sanitizers replays them. Usage: <program> <file or folder>...
// A missing path or a run that finds no input fails: a corpus folder that was
// renamed or emptied must not pass as a clean replay.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::uint8_t nothing = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &nothing : bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int replayed = 0;
    int failed = 0;
    // The empty input is every target's first case; like libFuzzer, pass a
    // valid pointer with it.
    static const std::uint8_t nothing = 0;
    LLVMFuzzerTestOneInput(&nothing, 0);
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            for (const auto& entry : std::filesystem::directory_iterator(path, ec))
                if (entry.is_regular_file())
                    (replay(entry.path()) ? replayed : failed)++;
        } else if (std::filesystem::exists(path, ec)) {
            (replay(path) ? replayed : failed)++;
        } else {
            std::fprintf(stderr, "corpus %s does not exist\n", path.c_str());
            ++failed;
        }
    }
    std::printf("replayed %d corpus inputs\n", replayed);
    if (replayed == 0) {
        std::fprintf(stderr, "no corpus input to replay\n");
        return 1;
    }
    return failed == 0 ? 0 : 1;
}
