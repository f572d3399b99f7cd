// Writing uncompressed 1080-line 10-bit frames through the wrapper into a
// ".gen" file, against FFmpeg copying the same raw frames into a file, in
// the same run and on the same file system. Prints the throughput ratio.
#include <zandor/hw_file_parser.h>

#include <kestral/pixel_format_ids.h>
#include <platform/com.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

constexpr int kFrames = 240;
constexpr DWORD kFrameBytes = 1920 / 6 * 16 * 1080;

double g_halSeconds = 0;
double g_ffmpegSeconds = 0;

std::filesystem::path Folder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = "/var/tmp/zandor-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            pattern = "/tmp";
        return std::filesystem::path(pattern);
    }();
    return folder;
}

IKQHwFileParser* NewWrapper()
{
    IClassFactory* factory = nullptr;
    if (FAILED(DllGetClassObject(CLSID_FENNIXFileParserWrapper, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return nullptr;
    IKQHwFileParser* parser = nullptr;
    factory->CreateInstance(nullptr, IID_IKQHwFileParser, reinterpret_cast<void**>(&parser));
    factory->Release();
    return parser;
}

void WriteThroughWrapper(benchmark::State& state)
{
    auto* frame = static_cast<BYTE*>(std::aligned_alloc(4096, kFrameBytes));
    for (DWORD i = 0; i < kFrameBytes; ++i)
        frame[i] = static_cast<BYTE>(i * 31);
    tagKQHwVideoFormat format{};
    format.dwSize = sizeof(format);
    format.videoConfig = 64;
    format.dFrameRate = 25;
    format.dwWidth = 1920;
    format.dwHeight = 1080;
    format.idImageFormat = VEMTUID_CbYCrY709_V210;
    format.fieldDominance = 2;
    const std::wstring path = (Folder() / "bench.gen").wstring();
    for (auto _ : state) {
        std::filesystem::remove(Folder() / "bench.gen");
        IKQHwFileParser* parser = NewWrapper();
        const auto start = std::chrono::steady_clock::now();
        HRESULT hr = parser->Open(path.c_str(), KQHW_OPEN_CREATE | KQHW_OPEN_VISIBLE, &format, FALSE, FALSE, GUID_NULL,
                                  0, 1, 0.0, -1, TRUE, 0);
        for (int n = 0; n < kFrames && SUCCEEDED(hr); ++n) {
            std::memcpy(frame, &n, sizeof n);
            tagKQHwFrameDesc d{};
            d.buffer = frame;
            d.capacity = d.payload = kFrameBytes;
            hr = parser->WriteFrames(n, &d, 1, FALSE, TRUE, nullptr);
        }
        if (SUCCEEDED(hr))
            hr = parser->Close();
        const auto stop = std::chrono::steady_clock::now();
        parser->Release();
        if (FAILED(hr)) {
            state.SkipWithError("the wrapper could not write the file");
            break;
        }
        g_halSeconds = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(g_halSeconds);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrames) * kFrameBytes);
    std::free(frame);
}
BENCHMARK(WriteThroughWrapper)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void CopyWithFfmpeg(benchmark::State& state)
{
    const std::filesystem::path source = Folder() / "source.raw";
    const std::filesystem::path target = Folder() / "copy.raw";
    {
        std::vector<char> frame(kFrameBytes);
        for (DWORD i = 0; i < kFrameBytes; ++i)
            frame[i] = static_cast<char>(i * 31);
        FILE* file = std::fopen(source.c_str(), "wb");
        for (int n = 0; file && n < kFrames; ++n)
            std::fwrite(frame.data(), 1, frame.size(), file);
        if (file)
            std::fclose(file);
    }
    // FFmpeg has no name for this packing; a 16-bit grey raster of the same byte count stands in.
    const std::string command =
        "ffmpeg -loglevel error -y -f rawvideo -pixel_format gray16le -video_size 1920x1440 -i " + source.string() +
        " -c:v copy -f rawvideo " + target.string();
    for (auto _ : state) {
        std::filesystem::remove(target);
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        // The wrapper's close makes its file durable; the copy is made so too.
        if (FILE* copy = std::fopen(target.c_str(), "rb")) {
            fdatasync(fileno(copy));
            std::fclose(copy);
        }
        const auto stop = std::chrono::steady_clock::now();
        if (rc != 0) {
            state.SkipWithError("ffmpeg is missing or failed");
            break;
        }
        g_ffmpegSeconds = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(g_ffmpegSeconds);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrames) * kFrameBytes);
    std::filesystem::remove(source);
    std::filesystem::remove(target);
}
BENCHMARK(CopyWithFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_halSeconds > 0 && g_ffmpegSeconds > 0)
        std::printf("throughput of the wrapper / FFmpeg raw copy: %.2f\n", g_ffmpegSeconds / g_halSeconds);
    std::error_code error;
    std::filesystem::remove_all(Folder(), error);
    return 0;
}
