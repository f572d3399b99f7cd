// The whole read path of a still-image parser, for the reader fuzz targets:
// the input is written to a file, opened by the parser's class, its stream
// format asked, and frame 0 read into a float and into an 8-bit picture.
//
// Run with a memory ceiling (-rss_limit_mb=512 -malloc_limit_mb=256) so that an
// allocation driven by a header's claim fails the fuzzer. A compressed picture
// may honestly unpack to far more than its file: such a reader passes
// `compressedLimit`, and pictures whose header claims more pixels are read only
// as far as their stream format. Uncompressed readers pass 0 and read every
// claim, which the file must hold. The limit is the readers' own ceiling, so a
// claim a reader lets through past what its file can hold is read as the
// production programs read it, and the ceiling shows it.
#pragma once

#include <corbel/parser_interfaces.h>
#include <harlen/frame_limits.h>

#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/text.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace harlen_fuzz {

constexpr std::uint64_t kCompressedFuzzPixels = harlen::kMaxFramePixels;

inline void ReadInto(IKQImageStreamParser* stream, const GUID& format)
{
    IKQImage* image = nullptr;
    if (FAILED(qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image))) || !image)
        return;
    if (format != GUID{})
        image->SetFormat(format);
    stream->ReadImage(image, 0);
    image->Release();
}

// An input written to a file of the temporary folder for as long as this
// lives: the file goes with it, so that a long run leaves nothing behind.
class InputFile {
public:
    InputFile(const char* extension, const std::uint8_t* data, std::size_t size)
        : m_path((std::filesystem::temp_directory_path() /
                  ("harlen-still-fuzz-" + std::to_string(getpid()) + extension))
                     .string())
    {
        FILE* file = std::fopen(m_path.c_str(), "wb");
        if (!file)
            return;
        const bool whole = std::fwrite(data, 1, size, file) == size;
        m_written = std::fclose(file) == 0 && whole;
    }
    ~InputFile() { std::remove(m_path.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False when the file could not be written whole; nothing is read then.
    bool Written() const { return m_written; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_written = false;
};

// A parser of this module's class `clsid`, made through its class factory as a
// host makes it; null when it cannot be made. The caller releases it.
inline IKQMediaFileParser* NewParser(REFCLSID clsid)
{
    IClassFactory* factory = nullptr;
    if (FAILED(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return nullptr;
    IKQMediaFileParser* parser = nullptr;
    factory->CreateInstance(nullptr, IID_IKQMediaFileParser, reinterpret_cast<void**>(&parser));
    factory->Release();
    return parser;
}

// Reads the file `path` as ReadStill does.
inline int ReadStillFile(REFCLSID clsid, const std::string& path, std::uint64_t compressedLimit, ULONG openMode = 1,
                         ULONG streamIndex = 0)
{
    IKQMediaFileParser* parser = NewParser(clsid);
    if (!parser)
        return 0;
    if (SUCCEEDED(parser->OpenFile(platform::FromUtf8(path).c_str(), openMode))) {
        tagKQImageStreamFormat format{};
        format.size = 56;
        const bool described = SUCCEEDED(parser->GetStreamFormat(1, streamIndex, &format));
        const std::uint64_t pixels = described && format.width > 0 && format.height > 0
                                         ? std::uint64_t(format.width) * std::uint64_t(format.height)
                                         : 0;
        IKQImageStreamParser* stream = nullptr;
        if ((compressedLimit == 0 || (pixels > 0 && pixels <= compressedLimit)) &&
            SUCCEEDED(
                parser->GetStreamParser(1, streamIndex, IID_IKQImageStreamParser, reinterpret_cast<void**>(&stream))) &&
            stream) {
            ReadInto(stream, GUID{});
            ReadInto(stream, MFIF_RGBA_RAW_32);
            stream->Release();
        }
        parser->Close();
    }
    parser->Release();
    return 0;
}

// Writes the input to a file of the parser's kind and reads it.
inline int ReadStill(REFCLSID clsid, const char* extension, const std::uint8_t* data, std::size_t size,
                     std::uint64_t compressedLimit, ULONG openMode = 1, ULONG streamIndex = 0)
{
    const InputFile file(extension, data, size);
    return file.Written() ? ReadStillFile(clsid, file.Path(), compressedLimit, openMode, streamIndex) : 0;
}

} // namespace harlen_fuzz
