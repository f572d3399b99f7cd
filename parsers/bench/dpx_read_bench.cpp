// Reading a 1080p 10-bit DPX sequence through the parser, in frames per
// second, beside an independent reader (oiiotool) reading the same frames.
#include <harlen/parser_interfaces.h>

#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/text.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

constexpr int kFrames = 8;
constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
const GUID kDpxClass = {0xB980120D, 0xCF7D, 0x49D4, {0x93, 0x3F, 0x46, 0x7E, 0x7B, 0x54, 0x11, 0x11}};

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
    IClassFactory* factory = nullptr;
    DllGetClassObject(kDpxClass, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    IKQMediaFileParser* parser = nullptr;
    factory->CreateInstance(nullptr, IID_IKQMediaFileParser, reinterpret_cast<void**>(&parser));
    factory->Release();
    const std::wstring pattern = platform::FromUtf8((Sequence() / "f_[1..8;4].dpx").string());
    parser->OpenFile(pattern.c_str(), 1);
    IKQImageStreamParser* stream = nullptr;
    parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, reinterpret_cast<void**>(&stream));
    IKQImage* image = nullptr;
    qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image));
    image->SetFormat(MFIF_RGBA_FLOAT);
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (LONG f = 0; f < kFrames; ++f) {
            if (FAILED(stream->ReadImage(image, f)))
                state.SkipWithError("a frame could not be read");
            ++frames;
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    image->Release();
    stream->Release();
    parser->Release();
}
BENCHMARK(ParserReadsSequence)->Unit(benchmark::kMillisecond)->UseRealTime();

// One oiiotool run that reads every frame's pixels (its statistics need them).
void OiiotoolReadsSequence(benchmark::State& state)
{
    if (std::system("command -v oiiotool >/dev/null 2>&1") != 0) {
        state.SkipWithError("oiiotool is not installed");
        return;
    }
    std::string command = "oiiotool --info --stats";
    for (int n = 1; n <= kFrames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "f_%04d.dpx", n);
        command += " '" + (Sequence() / name).string() + "'";
    }
    command += " >/dev/null 2>&1";
    std::int64_t frames = 0;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("oiiotool failed");
        frames += kFrames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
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
