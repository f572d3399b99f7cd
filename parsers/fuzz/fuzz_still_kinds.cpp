// Feeds one input to the read path of one of the smaller still parsers: the
// first byte chooses the parser, the rest is the file. Photoshop files also
// have their layer table read and each layer decoded.
#include "fuzz_still_reader.h"
#include <harlen/parser_classes.h>

namespace {

struct Kind {
    GUID clsid;
    const char* extension;
    std::uint64_t compressedLimit;
};

const Kind kKinds[] = {
    {CLSID_KQChyronFileParser, ".chr", 0},
    {CLSID_KQHDRFileParser,
     ".hdr",
     harlen_fuzz::kCompressedFuzzPixels},
    {CLSID_KQGlimmerlyFileParser,
     ".pic",
     harlen_fuzz::kCompressedFuzzPixels},
    {CLSID_KQYUVFileParser, ".yuv", 0},
    {CLSID_KQYUV16FileParser, ".yuv16", 0},
    {CLSID_KQPhotoshopFileParser,
     ".psd",
     harlen_fuzz::kCompressedFuzzPixels},
};
constexpr std::size_t kPsdKind = 5;

// Counts the layers of the file and reads each.
void ReadLayers(REFCLSID clsid, const std::string& path)
{
    IClassFactory* factory = nullptr;
    if (FAILED(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return;
    IKQMediaFileParser* parser = nullptr;
    factory->CreateInstance(nullptr, IID_IKQMediaFileParser, reinterpret_cast<void**>(&parser));
    factory->Release();
    if (!parser)
        return;
    BOOL count = 0;
    IKQPhotoshopLayerStreamParser* layers = nullptr;
    if (SUCCEEDED(parser->OpenFile(platform::FromUtf8(path).c_str(), 1)) &&
        SUCCEEDED(parser->HasStream(static_cast<ULONG>(-2), &count)) &&
        SUCCEEDED(parser->QueryInterface(IID_IKQPhotoshopLayerStreamParser, reinterpret_cast<void**>(&layers)))) {
        for (LONG i = 0; i < count && i < 16; ++i) {
            CString name;
            layers->GetLayerName(static_cast<ULONG>(i), &name);
            IKQImage* image = nullptr;
            if (FAILED(qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image))) || !image)
                break;
            LONG info[4] = {};
            layers->ReadLayer(i, image, info);
            image->Release();
        }
        layers->Release();
    }
    parser->Close();
    parser->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t which = data[0] % (sizeof kKinds / sizeof kKinds[0]);
    const Kind& kind = kKinds[which];
    const harlen_fuzz::InputFile file(kind.extension, data + 1, size - 1);
    if (!file.Written())
        return 0;
    harlen_fuzz::ReadStillFile(kind.clsid, file.Path(), kind.compressedLimit);
    if (which == kPsdKind)
        ReadLayers(kind.clsid, file.Path());
    return 0;
}
