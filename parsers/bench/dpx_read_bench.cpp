// Reading a 1080p 10-bit DPX sequence through the parser, in frames per
// second, beside an independent reader (oiiotool) reading the same frames.
#include "sequence_read.h"

#include <corbel/file_parsers.h>
#include <kestral/pixel_format_ids.h>
#include <platform/text.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 8;
constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
const GUID kDpxClass = CLSID_KQDPXFileParser;

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

// The sequence in a scratch folder, written once: big-endian, RGB, filled method A.
const std::filesystem::path& Sequence()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "dpx_bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::vector<std::uint8_t> frame(2048 + static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
        std::memcpy(frame.data(), "SDPX", 4);
        Put32(frame, 4, 2048);
        frame[771] = 1;
        Put32(frame, 772, kWidth);
        Put32(frame, 776, kHeight);
        frame[780 + 20] = 50;
        frame[780 + 23] = 10;
        frame[780 + 25] = 1;
        Put32(frame, 780 + 28, 2048);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight; ++i)
            Put32(frame, 2048 + 4 * i, static_cast<std::uint32_t>(((i % 1024) << 22) | ((i / 7 % 1024) << 12) | 0x800));
        for (int n = 1; n <= kFrames; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "f_%04d.dpx", n);
            std::ofstream(std::filesystem::path(pattern) / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        }
        return std::filesystem::path(pattern);
    }();
    return folder;
}

void ParserReadsSequence(benchmark::State& state)
{
    harlen_bench::ParserReadsFrames(state, kDpxClass, platform::FromUtf8((Sequence() / "f_[1..8;4].dpx").string()),
                                    kFrames, MFIF_RGBA_FLOAT);
}
BENCHMARK(ParserReadsSequence)->Unit(benchmark::kMillisecond)->UseRealTime();

void OiiotoolReadsSequence(benchmark::State& state)
{
    std::vector<std::filesystem::path> files;
    for (int n = 1; n <= kFrames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "f_%04d.dpx", n);
        files.push_back(Sequence() / name);
    }
    harlen_bench::OiiotoolReadsFiles(state, files);
}
BENCHMARK(OiiotoolReadsSequence)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Sequence());
    return 0;
}
