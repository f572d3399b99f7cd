// Writing 240 1080p 10-bit frames into an OP-Atom MXF file through the MXF
// parser with the HD intermediate codec of an output preset (1235, VC-3 at
// 185 Mb/s), beside FFmpeg encoding the same frames with the same codec into
// "-f mxf_opatom" in the same run; prints both frame rates and their ratio.
// The parser runs over a registry and a plug-in folder of its own, made from
// the build's programs and plug-ins; both runs include making their file durable.
#include "output_road.h"

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/zmb_console_host.h>
#include <oskel/oskel.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tessel/module_entry.h>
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

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

constexpr unsigned kFrames = 240;
constexpr unsigned kDistinctFrames = 8; // cycled, so that the frames fit in memory
constexpr LONG kWidth = 1920, kHeight = 1080;
constexpr DWORD kCompression = 1235;
// {6C82FD9D-5D87-4E97-B2E5-0916B13DC636}
const GUID kMxfClass = CLSID_KQMXFFileParser;

tagKQHwVideoFormat Format1080p()
{
    return harlen_road::OutputFormat(kWidth, kHeight, MFIF_CbYCrY709_S2_14);
}

tagKQImageStreamFormat Stream1080p()
{
    return harlen_road::OutputStream(kWidth, kHeight, static_cast<LONG>(kFrames), 48);
}

// 10-bit video-level codes of frame n: a gradient that moves with the frame.
struct Codes {
    std::vector<std::uint16_t> y, cb, cr; // cb and cr at half width
};

Codes FrameCodes(unsigned n)
{
    Codes c;
    c.y.resize(static_cast<std::size_t>(kWidth) * kHeight);
    c.cb.resize(c.y.size() / 2);
    c.cr.resize(c.y.size() / 2);
    for (LONG row = 0; row < kHeight; ++row)
        for (LONG x = 0; x < kWidth; ++x) {
            const std::size_t at = static_cast<std::size_t>(row) * kWidth + x;
            c.y[at] = static_cast<std::uint16_t>(64 + (x + row + 16 * n) % 876);
            if (x % 2 == 0) {
                c.cb[at / 2] = static_cast<std::uint16_t>(64 + (row * 3 + 8 * n) % 896);
                c.cr[at / 2] = static_cast<std::uint16_t>(64 + (x * 2 + row) % 896);
            }
        }
    return c;
}

void PutLE16(std::uint8_t* at, std::uint16_t v)
{
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

// The frame as the transcode hands it to a 10-bit codec: CbYCrY in 2.14 fixed
// point, where a 10-bit video-level code c is c / 1020.
harlen_road::Com<IKQImage> ImageOf(const Codes& c)
{
    harlen_road::Com<IKQImage> image;
    if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, MFIF_CbYCrY709_S2_14, 0, image.put_void())))
        return {};
    std::uint8_t* pixels = nullptr;
    LONG rowBytes = 0;
    image->GetPixels(reinterpret_cast<void**>(&pixels));
    image->GetRowBytes(&rowBytes);
    if (!pixels || rowBytes < kWidth * 4)
        return {};
    auto s214 = [](std::uint16_t code) { return static_cast<std::uint16_t>((code * 16384 + 510) / 1020); };
    for (LONG row = 0; row < kHeight; ++row) {
        std::uint8_t* line = pixels + static_cast<std::size_t>(row) * rowBytes;
        for (LONG pair = 0; pair < kWidth / 2; ++pair) {
            const std::size_t y = static_cast<std::size_t>(row) * kWidth + 2 * pair;
            std::uint8_t* at = line + 8 * pair;
            PutLE16(at, s214(c.cb[y / 2]));
            PutLE16(at + 2, s214(c.y[y]));
            PutLE16(at + 4, s214(c.cr[y / 2]));
            PutLE16(at + 6, s214(c.y[y + 1]));
        }
    }
    return image;
}

// The same frames as planar 4:2:2 10-bit little-endian, FFmpeg's "yuv422p10le".
bool WriteRawFrames(const std::vector<Codes>& frames, const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> bytes;
    for (const Codes& c : frames) {
        bytes.clear();
        for (const auto* plane : {&c.y, &c.cb, &c.cr})
            for (std::uint16_t v : *plane) {
                bytes.push_back(static_cast<std::uint8_t>(v));
                bytes.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return static_cast<bool>(out);
}

// A scratch folder with a registry of the build's servers and a plug-in folder
// holding the mob-chain and codec plug-ins, and the layers the parser needs.
class Workplace {
public:
    Workplace() : m_scratch("mxf_write_bench")
    {
        if (!m_scratch.ok())
            return;
        const std::string bin = TOVALINE_BIN_DIR;
        const std::string db = (m_scratch / "registry.db").string();
        platform::SetRegistryPath(platform::FromUtf8(db));
        setenv("BRAMELPATH", bin.c_str(), 1);
        const std::string command = "'" + bin + "/tvregsvr' --registry '" + db + "' install '" + bin + "' register '" +
                                    bin + "/libZandor.so' register '" + bin + "/libPirvel.so' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        const std::filesystem::path plugIns = m_scratch / "QVT2_Plug-Ins";
        std::error_code error;
        std::filesystem::create_directories(plugIns, error);
        for (const char* name : {"Traskel.zmb", "FFmpeg.zmb"})
            std::filesystem::copy_file(std::filesystem::path(bin) / "QVT2_Plug-Ins" / name, plugIns / name, error);
        if (error)
            return;
        KQTermGenericObjects();
        if (FAILED(KQInitGenericObjects()))
            return;
        HJ::StartLibrary();
        std::string folder = plugIns.string();
        char* folders[] = {folder.data(), nullptr};
        char* none[] = {nullptr};
        m_host = CKSZMBConsoleHost::CreateInstance(folders, none) == ZMB_OK;
        m_ready = m_host;
    }
    Workplace(const Workplace&) = delete;
    Workplace& operator=(const Workplace&) = delete;
    ~Workplace()
    {
        if (m_ready) {
            KQTermGenericObjects();
            HJ::StopLibrary();
        }
        if (m_host)
            CKSZMBConsoleHost::DeleteInstance();
    }
    bool Ready() const { return m_ready; }
    const std::filesystem::path& Folder() const { return m_scratch.path(); }

private:
    tovaline_bench::ScratchFolder m_scratch;
    bool m_host = false;
    bool m_ready = false;
};

void MxfParserAgainstFfmpeg(benchmark::State& state)
{
    if (!tovaline_bench::HaveProgram("ffmpeg")) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    Workplace place;
    if (!place.Ready()) {
        state.SkipWithError("the registry, the plug-in folder or the layers could not be set up");
        return;
    }
    std::vector<Codes> codes;
    std::vector<harlen_road::Com<IKQImage>> images;
    for (unsigned n = 0; n < kDistinctFrames; ++n) {
        codes.push_back(FrameCodes(n));
        images.push_back(ImageOf(codes.back()));
        if (!images.back()) {
            state.SkipWithError("no 2.14 fixed-point image could be made");
            return;
        }
    }
    const std::filesystem::path raw = place.Folder() / "frames.yuv";
    if (!WriteRawFrames(codes, raw)) {
        state.SkipWithError("the raw frames could not be written");
        return;
    }
    tovaline_bench::RawVideoInput input;
    input.path = raw.string();
    input.pixelFormat = "yuv422p10le";
    input.width = kWidth;
    input.height = kHeight;
    input.rate = "25";
    input.repeat = kFrames / kDistinctFrames - 1;
    const std::vector<std::string> vc3 = {"-c:v",     "dnxhd",       "-b:v", "185M",
                                          "-pix_fmt", "yuv422p10le", "-f",   "mxf_opatom"};

    IClassFactory* factory = nullptr;
    DllGetClassObject(kMxfClass, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    harlen_road::Com<IClassFactory> heldFactory;
    heldFactory.attach(factory);
    const std::wstring ours = platform::FromUtf8((place.Folder() / "ours.mxf").string());
    const std::string theirs = (place.Folder() / "ffmpeg.mxf").string();
    double oursSeconds = 0, ffmpegSeconds = 0;
    for (auto _ : state) {
        harlen_road::Com<IKQMediaFileParser> parser;
        harlen_road::Com<IMobChainInfo> chain;
        if (!factory || FAILED(factory->CreateInstance(nullptr, IID_IKQMediaFileParser, parser.put_void())) ||
            FAILED(harlen_road::MakeOutputChain(Format1080p(), kFrames, kCompression, chain.put()))) {
            state.SkipWithError("no MXF parser or source chain");
            break;
        }
        HRESULT hr = S_OK;
        // Both runs end with their file's bytes on the disk, whatever their close does.
        oursSeconds += tovaline_bench::SecondsOf([&] {
            hr = harlen_road::WriteThroughRoad(parser.get(), ours, Stream1080p(), Format1080p(), kCompression,
                                               chain.get(), kFrames,
                                               [&](unsigned n) { return images[n % kDistinctFrames].get(); });
            if (SUCCEEDED(hr) && !tovaline_bench::SyncFile(place.Folder() / "ours.mxf"))
                hr = E_FAIL;
        });
        if (FAILED(hr)) {
            state.SkipWithError("the MXF parser did not write the file");
            break;
        }
        const tovaline_bench::ChildRun run = tovaline_bench::RunFfmpegEncode(input, vc3, theirs);
        if (!run.Succeeded()) {
            state.SkipWithError("ffmpeg did not write the file");
            break;
        }
        bool synced = false;
        ffmpegSeconds += run.seconds + tovaline_bench::SecondsOf([&] { synced = tovaline_bench::SyncFile(theirs); });
        if (!synced) {
            state.SkipWithError("ffmpeg's file could not be synced");
            break;
        }
    }
    const long frames = static_cast<long>(state.iterations()) * kFrames;
    const double oursFps = tovaline_bench::FramesPerSecond(frames, oursSeconds);
    const double ffmpegFps = tovaline_bench::FramesPerSecond(frames, ffmpegSeconds);
    state.counters["parser_fps"] = oursFps;
    state.counters["ffmpeg_fps"] = ffmpegFps;
    state.counters["ratio"] = ffmpegFps > 0 ? oursFps / ffmpegFps : 0.0;
    if (!state.error_occurred())
        tovaline_bench::PrintFpsRatio(stdout, "MXF parser, 240 1080p 10-bit frames, VC-3 185 Mb/s", oursFps, ffmpegFps);
}
BENCHMARK(MxfParserAgainstFfmpeg)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
