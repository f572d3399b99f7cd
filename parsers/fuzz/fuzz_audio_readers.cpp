// Feeds one input to the AIFF, ZPW, WAVE and AVI readers as a file, then reads the
// samples of every stream they find into 16-bit, float and peak blocks, and the
// first picture of an AVI file's video.
#include "../tests/audio_block.h"
#include "fuzz_still_reader.h"

#include <corbel/file_parsers.h>
#include <corbel/parser_interfaces.h>
#include <harlen/parser_classes.h>

#include <corbel/generic_objects.h>

#include <platform/text.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

// The WAVE parser's class: {7F24B2C9-7C42-11CE-BC0E-00AA006C289C}
const GUID kFuzzWavClass = CLSID_KQWAVAudioParser;
// The AVI parser's class: {32D3C204-0E3B-11CF-AFA9-00AA00629284}
const GUID kFuzzAviClass = CLSID_KQAVIFileParser;
constexpr std::size_t kFuzzAviBytes = 16 * 1024;

IKQMediaFileParser* Create(REFCLSID clsid)
{
    IClassFactory* factory = nullptr;
    if (FAILED(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return nullptr;
    IKQMediaFileParser* parser = nullptr;
    factory->CreateInstance(nullptr, IID_IKQMediaFileParser, reinterpret_cast<void**>(&parser));
    factory->Release();
    return parser;
}

void ReadStreams(REFCLSID clsid, const std::wstring& path)
{
    IKQMediaFileParser* parser = Create(clsid);
    if (!parser)
        return;
    parser->OpenFile(path.c_str(), 1);
    for (ULONG index = 0; index < 8; ++index) {
        IKQAudioStreamParser* stream = nullptr;
        if (FAILED(parser->GetStreamParser(2, index, IID_IKQAudioStreamParser, reinterpret_cast<void**>(&stream))))
            break;
        LONGLONG length = 0;
        stream->GetLength(&length);
        for (DWORD tag : {WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT, KQ_WAVE_FORMAT_PEAKS}) {
            for (LONGLONG start : {LONGLONG{0}, length > 0 ? length - 1 : 0, length}) {
                harlen_test::AudioBlock block(tag);
                ULONG count = 4096;
                stream->ReadSamples(&block, start, &count);
            }
        }
        BYTE format[64];
        LONG size = sizeof format;
        stream->GetFormat(format, &size);
        stream->Release();
    }
    parser->Close();
    parser->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The cache pool lives as long as someone holds the manager: keeping it
    // spares each input a pool allocation.
    static IKQGeneric* const cache = [] {
        IClassFactory* factory = nullptr;
        IKQGeneric* manager = nullptr;
        if (SUCCEEDED(
                DllGetClassObject(CLSID_KQFileCacheManager, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
            factory->CreateInstance(nullptr, IID_IKQGeneric, reinterpret_cast<void**>(&manager));
            factory->Release();
        }
        if (manager)
            manager->Init();
        return manager;
    }();
    (void)cache;
    const harlen_fuzz::InputFile file(".bin", data, size);
    if (!file.Written())
        return 0;
    const std::wstring wide = platform::FromUtf8(file.Path());
    ReadStreams(CLSID_KQAudioParserAIFF, wide);
    ReadStreams(CLSID_KQMediaFileParserZPW, wide);
    ReadStreams(kFuzzWavClass, wide);
    // A small AVI file may still claim, and honestly unpack to, a frame of 4096 times
    // its size: the inputs it reads are kept within the fuzzer's memory ceiling so.
    if (size > kFuzzAviBytes)
        return 0;
    ReadStreams(kFuzzAviClass, wide);
    // The AVI parser must refuse a picture its file cannot hold before it allocates one.
    return harlen_fuzz::ReadStill(kFuzzAviClass, ".avi", data, size, 0);
}
