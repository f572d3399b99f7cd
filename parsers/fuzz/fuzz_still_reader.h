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
// production programs read it, and the ceiling shows it. A compressed picture
// larger than a whole frame the fuzzer's ceiling holds is read as a transcode
// reads a frame it scales into the codec's format: a band of rows at a time,
// handed to a row taker, in a format other than the reader's own.
#pragma once

#include <corbel/parser_interfaces.h>
#include <harlen/frame_limits.h>

#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/text.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace harlen_fuzz {

constexpr std::uint64_t kCompressedFuzzPixels = harlen::kMaxFramePixels;
// The pixels of the largest frame read whole: as float RGBA (16 bytes a pixel,
// the readers' widest working format) 128 MB, under the ceilings of scripts/fuzz.sh
// (-malloc_limit_mb=512) and of docs/TESTING.md's runs by hand (256).
constexpr std::uint64_t kWholeFramePixels = std::uint64_t(4096) * 2048;

// Takes the rows a reader hands on, as the transcode's scale does, holding none
// of them; rows that do not come once each from the picture's top down are a
// fault of the reader. The rows are not converted: a picture this large takes
// the reader itself most of the target's time limit.
class BandTaker final : public qbILRowTaker {
public:
    bool Begin(const GUID&, LONG, LONG height) override
    {
        m_height = height;
        m_next = 0;
        return true;
    }
    HRESULT Take(IUnknown*, const qbILBox& box, LONG top) override
    {
        if (top != m_next || box.bottom <= box.top || top + (box.bottom - box.top) > m_height)
            std::abort();
        m_next = top + (box.bottom - box.top);
        return S_OK;
    }

private:
    LONG m_height = 0;
    LONG m_next = 0;
};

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

// Reads frame 0 as a transcode that scales it into the codec's 8-bit pairs does.
inline void ReadBanded(IKQImageStreamParser* stream)
{
    IKQImage* image = nullptr;
    if (FAILED(qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image))) || !image)
        return;
    BandTaker taker;
    image->SetFormat(MFIF_CbYCrY_16);
    qbILSetRowTaker(image, &taker);
    stream->ReadImage(image, 0);
    qbILSetRowTaker(image, nullptr);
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

// How a picture that is read whole is read besides: also through its bands, as a
// transcode that scales it into the codec's pairs reads it, for the readers
// whose band road is their own.
enum class Bands { WholeOnly, AlsoBanded };

// Reads the file `path` as ReadStill does.
inline int ReadStillFile(REFCLSID clsid, const std::string& path, std::uint64_t compressedLimit, ULONG openMode = 1,
                         ULONG streamIndex = 0, Bands bands = Bands::WholeOnly)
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
            if (compressedLimit != 0 && pixels > kWholeFramePixels) {
                ReadBanded(stream);
            } else {
                ReadInto(stream, GUID{});
                ReadInto(stream, MFIF_RGBA_RAW_32);
                if (bands == Bands::AlsoBanded)
                    ReadBanded(stream);
            }
            stream->Release();
        }
        parser->Close();
    }
    parser->Release();
    return 0;
}

// Writes the input to a file of the parser's kind and reads it.
inline int ReadStill(REFCLSID clsid, const char* extension, const std::uint8_t* data, std::size_t size,
                     std::uint64_t compressedLimit, ULONG openMode = 1, ULONG streamIndex = 0,
                     Bands bands = Bands::WholeOnly)
{
    const InputFile file(extension, data, size);
    return file.Written() ? ReadStillFile(clsid, file.Path(), compressedLimit, openMode, streamIndex, bands) : 0;
}

} // namespace harlen_fuzz
