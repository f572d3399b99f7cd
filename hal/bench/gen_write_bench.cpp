// Writing 240 uncompressed 1080-line 10-bit frames through the wrapper into a
// ".gen" file, against FFmpeg copying the same raw frames into a file, in the
// same run and on the same file system. Prints the frames-per-second ratio.
#include <corbel/hw_file_parser.h>

#include <kestral/pixel_format_ids.h>
#include <platform/com.h>
#include <tovaline_bench/scratch.h>
#include <tovaline_bench/timed_run.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

constexpr int kFrames = 240;
constexpr DWORD kFrameBytes = 1920 / 6 * 16 * 1080;

tovaline_bench::ScratchFolder* g_folder = nullptr;
double g_halSeconds = 0;
double g_ffmpegSeconds = 0;

// The bytes of frame n: the same pattern on both sides, with the frame number in front.
void FillFrame(BYTE* frame, int n)
{
    for (DWORD i = 0; i < kFrameBytes; ++i)
        frame[i] = static_cast<BYTE>(i * 31);
    std::memcpy(frame, &n, sizeof n);
}

platform::ComPtr<IKQHwFileParser> NewWrapper()
{
    platform::ComPtr<IClassFactory> factory;
    platform::ComPtr<IKQHwFileParser> parser;
    if (SUCCEEDED(DllGetClassObject(CLSID_FENNIXFileParserWrapper, IID_IClassFactory, factory.put_void())))
        factory->CreateInstance(nullptr, IID_IKQHwFileParser, parser.put_void());
    return parser;
}

void WriteThroughWrapper(benchmark::State& state)
{
    std::unique_ptr<BYTE, decltype(&std::free)> frame(static_cast<BYTE*>(std::aligned_alloc(4096, kFrameBytes)),
                                                      &std::free);
    tagKQHwVideoFormat format{};
    format.dwSize = sizeof(format);
    format.videoConfig = 64;
    format.dFrameRate = 25;
    format.dwWidth = 1920;
    format.dwHeight = 1080;
    format.idImageFormat = VEMTUID_CbYCrY709_V210;
    format.fieldDominance = 2;
    const std::filesystem::path file = *g_folder / "bench.gen";
    const std::wstring path = file.wstring();
    for (auto _ : state) {
        std::filesystem::remove(file);
        platform::ComPtr<IKQHwFileParser> parser = NewWrapper();
        if (!frame || !parser) {
            state.SkipWithError("no wrapper or no frame buffer");
            break;
        }
        HRESULT hr = S_OK;
        const double seconds = tovaline_bench::SecondsOf([&] {
            hr = parser->Open(path.c_str(), KQHW_OPEN_CREATE | KQHW_OPEN_VISIBLE, &format, FALSE, FALSE, GUID_NULL, 0,
                              1, 0.0, -1, TRUE, 0);
            for (int n = 0; n < kFrames && SUCCEEDED(hr); ++n) {
                FillFrame(frame.get(), n);
                tagKQHwFrameDesc d{};
                d.buffer = frame.get();
                d.capacity = d.payload = kFrameBytes;
                hr = parser->WriteFrames(n, &d, 1, FALSE, TRUE, nullptr);
            }
            // The close flushes the file to the disk.
            const HRESULT closed = parser->Close();
            if (SUCCEEDED(hr))
                hr = closed;
        });
        if (FAILED(hr)) {
            state.SkipWithError("the wrapper could not write the file");
            break;
        }
        g_halSeconds = seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["fps"] = tovaline_bench::FramesPerSecond(kFrames, g_halSeconds);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrames) * kFrameBytes);
    std::filesystem::remove(file);
}
BENCHMARK(WriteThroughWrapper)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void CopyWithFfmpeg(benchmark::State& state)
{
    const std::filesystem::path source = *g_folder / "source.raw";
    const std::filesystem::path target = *g_folder / "copy.raw";
    {
        std::vector<BYTE> frame(kFrameBytes);
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        for (int n = 0; out && n < kFrames; ++n) {
            FillFrame(frame.data(), n);
            out.write(reinterpret_cast<const char*>(frame.data()), kFrameBytes);
        }
        if (!out) {
            state.SkipWithError("the raw source frames could not be written");
            return;
        }
    }
    // The source's writeback ends before the timed copy; its bytes stay in the
    // page cache, as the wrapper's frames lie in memory.
    tovaline_bench::SyncFile(source);
    // FFmpeg has no name for this packing; a 16-bit grey raster of the same byte count stands in.
    const tovaline_bench::RawVideoInput input{source.string(), "gray16le", 1920, 1440, "25"};
    const std::filesystem::path log = *g_folder / "ffmpeg.log";
    for (auto _ : state) {
        std::filesystem::remove(target);
        tovaline_bench::ChildRun run;
        const double seconds = tovaline_bench::SecondsOf([&] {
            run = tovaline_bench::RunFfmpegEncode(input, {"-c:v", "copy", "-f", "rawvideo"}, target.string(),
                                                  log.string());
            // The wrapper's close makes its file durable; the copy is made so too.
            if (run.Succeeded() && !tovaline_bench::SyncFile(target))
                run.status = -1;
        });
        if (!run.Succeeded()) {
            state.SkipWithError(("ffmpeg is missing or failed: " + tovaline_bench::ReadText(log)).c_str());
            break;
        }
        g_ffmpegSeconds = seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["fps"] = tovaline_bench::FramesPerSecond(kFrames, g_ffmpegSeconds);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrames) * kFrameBytes);
    std::filesystem::remove(source);
    std::filesystem::remove(target);
}
BENCHMARK(CopyWithFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // On a disk file system, so the wrapper writes unbuffered as it does in production.
    tovaline_bench::ScratchFolder folder("zandor-bench");
    if (!folder.ok()) {
        std::fprintf(stderr, "no scratch folder could be made under /var/tmp\n");
        return 1;
    }
    g_folder = &folder;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tovaline_bench::PrintFpsRatio(stdout, "1080-line 10-bit frames through the wrapper against FFmpeg's raw copy",
                                  tovaline_bench::FramesPerSecond(kFrames, g_halSeconds),
                                  tovaline_bench::FramesPerSecond(kFrames, g_ffmpegSeconds));
    g_folder = nullptr;
    return 0;
}
