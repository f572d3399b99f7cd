// Feeds one input to the read path of one of the smaller still parsers: the
// first byte chooses the parser, the rest is the file. Photoshop files also
// have their layer table read and each layer decoded.
#include "fuzz_still_reader.h"

namespace {

struct Kind {
    GUID clsid;
    const char* extension;
    std::uint64_t compressedLimit;
};

const Kind kKinds[] = {
    {{0x0724CB7B, 0x60E3, 0x478F, {0x98, 0x2A, 0x93, 0x67, 0xEA, 0xEA, 0xEB, 0xC9}}, ".chr", 0},
    {{0x4ADF0901, 0xC8F1, 0x4947, {0x84, 0x61, 0xA1, 0x99, 0x95, 0x47, 0x85, 0x9F}},
     ".hdr",
     harlen_fuzz::kCompressedFuzzPixels},
    {{0x32D3C205, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}},
     ".pic",
     harlen_fuzz::kCompressedFuzzPixels},
    {{0x32D3C208, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}}, ".yuv", 0},
    {{0xA7359818, 0xCA04, 0x44F0, {0xBA, 0x31, 0x1B, 0xF9, 0x7C, 0xF9, 0xAA, 0xD5}}, ".yuv16", 0},
    {{0x32D3C213, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}},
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
