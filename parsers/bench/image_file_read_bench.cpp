// Reading 100 1080p JPEG frames and 100 1080p SGI frames through the
// image-file parser, in frames per second, beside oiiotool reading the same
// files. One frame of each is written through the parser; the other names are
// hard links to it, so the sequence costs one frame of disk.
#include "sequence_read.h"

#include <harlen/parser_classes.h>
#include <kestral/pixel_format_ids.h>
#include <platform/text.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kFrames = 100;
constexpr LONG kWidth = 1920, kHeight = 1080;
const GUID kJpegClass = CLSID_KQJPEGFileParser;
const GUID kSgiClass = CLSID_KQSGIFileParser;

struct Format {
    const GUID* clsid;
    const char* extension;
};
const Format kJpeg = {&kJpegClass, "jpg"};
const Format kSgi = {&kSgiClass, "sgi"};

std::string FrameName(const Format& format, int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "f_%04d.%s", n, format.extension);
    return name;
}

// The scratch folder, removed when the program ends.
struct Folder {
    std::filesystem::path path;
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "image_file_bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        path = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path); }
};
Folder& Scratch()
{
    static Folder folder;
    return folder;
}

// Writes frame 1 of the format through the parser (a picture of soft gradients
// and some texture, as footage has) and links frames 2 to 100 to it, once.
const std::filesystem::path& Sequence(const Format& format)
{
    static bool written[2] = {};
    bool& done = written[&format == &kSgi ? 1 : 0];
    const std::filesystem::path& folder = Scratch().path;
    if (done)
        return folder;
    IKQImage* picture = nullptr;
    if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, MFIF_RGBA_RAW_32, 0,
                                       reinterpret_cast<void**>(&picture))))
        std::abort();
    void* pixels = nullptr;
    picture->GetPixels(&pixels);
    auto* p = static_cast<std::uint8_t*>(pixels);
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x, p += 4) {
            p[0] = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (kHeight - 1));
            p[2] = static_cast<std::uint8_t>(((x / 8) ^ (y / 8)) & 1 ? 200 : 60);
            p[3] = 255;
        }
    IKQMediaFileParser* writer = harlen_bench::NewParser(*format.clsid);
    tagKQImageStreamFormat stream{};
    stream.size = 56;
    stream.frames = 1;
    stream.width = kWidth;
    stream.height = kHeight;
    stream.pixelAspect = 1.0;
    writer->SetStreamFormat(1, 1, &stream);
    const std::filesystem::path first = folder / FrameName(format, 1);
    writer->OpenFile(platform::FromUtf8(first.string()).c_str(), 2);
    IKQImageStreamParser* out = nullptr;
    writer->GetStreamParser(1, 0, IID_IKQImageStreamParser, reinterpret_cast<void**>(&out));
    if (!out || FAILED(out->WriteImage(picture, 0)))
        std::abort();
    out->Release();
    writer->Close();
    writer->Release();
    picture->Release();
    for (int n = 2; n <= kFrames; ++n)
        std::filesystem::create_hard_link(first, folder / FrameName(format, n));
    done = true;
    return folder;
}

void ParserReads(benchmark::State& state, const Format& format)
{
    const std::filesystem::path pattern = Sequence(format) / (std::string("f_[1..100;4].") + format.extension);
    harlen_bench::ParserReadsFrames(state, *format.clsid, platform::FromUtf8(pattern.string()), kFrames,
                                    MFIF_RGBA_RAW_32);
}

void OiiotoolReads(benchmark::State& state, const Format& format)
{
    std::vector<std::filesystem::path> files;
    for (int n = 1; n <= kFrames; ++n)
        files.push_back(Sequence(format) / FrameName(format, n));
    harlen_bench::OiiotoolReadsFiles(state, files);
}

BENCHMARK_CAPTURE(ParserReads, Jpeg1080p, kJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OiiotoolReads, Jpeg1080p, kJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ParserReads, Sgi1080p, kSgi)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OiiotoolReads, Sgi1080p, kSgi)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
