// Reading a 240-frame 2K 10-bit DPX sequence through the sequence parser, with
// its preload threads opening the frames ahead, against a plain loop that
// opens, reads and closes each frame file; the same files, both unbuffered
// where the file system allows it. Prints the frames-per-second ratio.
// TOVALINE_BENCH_DPX_FRAMES sets another frame count.
#include <corbel/hw_file_parser.h>
#include <zandor/file_sequences.h>

#include <corbel/generic_objects.h>
#include <platform/com.h>
#include <tovaline_bench/scratch.h>
#include <tovaline_bench/timed_run.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// Two benchmarks time the same frame files, one through a file parser obtained from
// DllGetClassObject, the other with bare open and pread calls. Whichever calls Prepared first
// makes the scratch folder and writes the files; the outcome is kept for the other. Each leaves
// its seconds in a global, and the loop benchmark, registered second, reads both to print the
// ratio. A failed step skips the benchmark with an error.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

constexpr DWORD kWidth = 2048, kHeight = 1556, kDataOffset = 8192;
// One 32-bit word per pixel: 2048 * 1556 * 4 = 12,746,752 bytes, or 3112 blocks of 4096. Together
// with the data offset of two blocks, this lets the plain loop read the image with O_DIRECT.
constexpr DWORD kImageBytes = kWidth * kHeight * 4; // a multiple of 4096
constexpr int kPreloadAhead = 8;

int g_frames = 240;
// Null until Prepared sets it; FramePath dereferences it unchecked.
const tovaline_bench::ScratchFolder* g_folder = nullptr;
// Stays 0 unless the sequence run succeeds.
double g_sequenceSeconds = 0;
double g_loopSeconds = 0;

using Buffer = std::unique_ptr<BYTE, decltype(&std::free)>;

// aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 5000
// becomes 8192. Such memory must go back through free, hence the deleter.
Buffer AlignedBuffer(size_t size)
{
    return Buffer(static_cast<BYTE*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096)), &std::free);
}

// Names count from 1 and are zero-padded to four digits, so 7 gives f0007.dpx.
std::string FramePath(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.dpx", n);
    return (*g_folder / name).string();
}

// A big-endian 10-bit RGB frame file: the header fields the readers ask for, then the image.
bool WriteFrames()
{
    std::vector<BYTE> bytes(kDataOffset + kImageBytes, 0);
    auto put32 = [&](size_t at, DWORD v) {
        // Highest byte first: 2048 is stored as 00 00 08 00.
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<BYTE>(v >> (8 * (3 - i)));
    };
    std::memcpy(bytes.data(), "SDPX", 4);
    put32(4, kDataOffset);
    bytes[771] = 1; // one image element
    put32(772, kWidth);
    put32(776, kHeight);
    bytes[800] = 50;
    bytes[803] = 10;
    bytes[805] = 1;
    put32(1628, 0xFFFFFFFF);
    for (DWORD i = 0; i < kImageBytes; ++i)
        bytes[kDataOffset + i] = static_cast<BYTE>(i * 31);
    for (int n = 1; n <= g_frames; ++n) {
        // Only these four bytes differ from one frame file to the next, so one buffer serves them
        // all.
        std::memcpy(bytes.data() + kDataOffset, &n, sizeof n);
        {
            // The inner block destroys the stream, which flushes and closes the file before
            // SyncFile runs.
            std::ofstream out(FramePath(n), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out)
                return false;
        }
        // An unbuffered read of a file with dirty pages first writes them back: whichever
        // side ran first would pay for writing the whole sequence.
        if (!tovaline_bench::SyncFile(FramePath(n)))
            return false;
    }
    return true;
}

// The scratch folder on a disk file system (so that both sides read unbuffered
// as playback does) with the frames written once; false when that failed.
bool Prepared()
{
    static const tovaline_bench::ScratchFolder folder("zandor-dpx-bench");
    // Runs once per process; a failure is remembered too, so the second benchmark does not try
    // again.
    static const bool ready = [] {
        if (!folder.ok())
            return false;
        // atoi gives 0 for text that is not a number, which the lower bound turns into one frame.
        if (const char* frames = std::getenv("TOVALINE_BENCH_DPX_FRAMES"))
            g_frames = std::max(1, std::atoi(frames));
        // Must come before WriteFrames, which builds its paths from this pointer.
        g_folder = &folder;
        return WriteFrames();
    }();
    return ready;
}

void ThroughTheSequenceParser(benchmark::State& state)
{
    if (!Prepared()) {
        state.SkipWithError("the frame files could not be written under /var/tmp");
        return;
    }
    platform::ComPtr<IClassFactory> factory;
    platform::ComPtr<IKQGeneric> manager;
    // A failure here leaves manager null, which the next check catches.
    if (SUCCEEDED(DllGetClassObject(CLSID_FENNIXFileSeqsMngr, IID_IClassFactory, factory.put_void())))
        factory->CreateInstance(nullptr, IID_IKQGeneric, manager.put_void());
    if (!manager || FAILED(manager->Init())) {
        state.SkipWithError("no file-sequence manager");
        return;
    }
    Buffer buffer = AlignedBuffer(kImageBytes + 8192);
    // For 240 frames the name is f[0001..240;4].dpx; the 4 matches the padding in FramePath.
    const std::wstring pattern = (*g_folder / ("f[0001.." + std::to_string(g_frames) + ";4].dpx")).wstring();
    for (auto _ : state) {
        platform::ComPtr<IClassFactory> wrappers;
        platform::ComPtr<IKQHwFileParser> parser;
        if (SUCCEEDED(DllGetClassObject(CLSID_FENNIXFileParserWrapper, IID_IClassFactory, wrappers.put_void())))
            wrappers->CreateInstance(nullptr, IID_IKQHwFileParser, parser.put_void());
        // Without a parser the timed block does nothing and the check after it reports the
        // failure.
        HRESULT hr = parser ? S_OK : E_FAIL;
        const double seconds = tovaline_bench::SecondsOf([&] {
            if (SUCCEEDED(hr))
                hr = parser->Open(pattern.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1,
                                  FALSE, 0);
            platform::ComPtr<IFENNIXFileSequence> sequence;
            if (SUCCEEDED(hr))
                hr = parser->QueryInterface(IID_IFENNIXFileSequence, sequence.put_void());
            for (int i = 0; i < g_frames && SUCCEEDED(hr); ++i) {
                // Requests go out at i = 0, 8, 16 and so on, each passing 16, twice the step, so
                // successive requests overlap. Their result is ignored; a read that fails still
                // ends the loop.
                if (i % kPreloadAhead == 0)
                    sequence->PreloadFrames(static_cast<DWORD>(i), 2 * kPreloadAhead);
                // Zeroed for each frame, so a payload left from the previous read cannot pass the
                // size check.
                tagKQHwFrameDesc d{};
                d.buffer = buffer.get();
                d.capacity = kImageBytes + 8192;
                hr = parser->ReadFrames(i, &d, 1, 0, 0, 0, FALSE, TRUE, nullptr);
                if (SUCCEEDED(hr) && d.payload != kImageBytes)
                    hr = E_FAIL;
            }
            // Close is part of the measured time and also runs after a failed read.
            if (parser)
                parser->Close();
        });
        if (FAILED(hr)) {
            state.SkipWithError("the sequence parser could not read the frames");
            break;
        }
        g_sequenceSeconds = seconds;
        state.SetIterationTime(seconds);
    }
    manager->Term();
    state.counters["fps"] = tovaline_bench::FramesPerSecond(g_frames, g_sequenceSeconds);
}
// Manual time reports just the seconds given to SetIterationTime, leaving out the creation of the
// parser.
BENCHMARK(ThroughTheSequenceParser)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void OpenReadCloseLoop(benchmark::State& state)
{
    if (!Prepared()) {
        state.SkipWithError("the frame files could not be written under /var/tmp");
        return;
    }
    Buffer buffer = AlignedBuffer(kImageBytes);
    for (auto _ : state) {
        bool ok = true;
        const double seconds = tovaline_bench::SecondsOf([&] {
            for (int n = 1; n <= g_frames && ok; ++n) {
                const std::string path = FramePath(n);
                // O_DIRECT needs buffer, offset and length aligned; the 4096-aligned buffer,
                // offset 8192 and whole-block image size provide that.
                int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
                // EINVAL is how a file system refuses O_DIRECT; the file is then read through the
                // page cache. Other errors count as failures.
                if (fd < 0 && errno == EINVAL)
                    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                // A short read fails as well, and the descriptor is tested first so pread never
                // gets a negative one.
                ok = fd >= 0 && ::pread(fd, buffer.get(), kImageBytes, kDataOffset) == kImageBytes;
                if (fd >= 0)
                    ::close(fd);
            }
        });
        if (!ok) {
            state.SkipWithError("a frame file could not be read");
            break;
        }
        g_loopSeconds = seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["fps"] = tovaline_bench::FramesPerSecond(g_frames, g_loopSeconds);
    // Relies on the sequence benchmark having run earlier in this process.
    const double ours = tovaline_bench::FramesPerSecond(g_frames, g_sequenceSeconds);
    const double loop = tovaline_bench::FramesPerSecond(g_frames, g_loopSeconds);
    // The ratio prints as 0.00 when the loop has no positive rate, which avoids dividing by zero.
    std::printf("%d 2K 10-bit DPX frames through the sequence parser against open/read/close: %.1f fps, loop %.1f "
                "fps, ratio %.2f\n",
                g_frames, ours, loop, loop > 0 ? ours / loop : 0.0);
}
BENCHMARK(OpenReadCloseLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
