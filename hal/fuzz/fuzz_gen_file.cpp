// Opens one input as a generic video file through the wrapper and reads
// every frame it claims, with and without the prefix.
#include <corbel/hw_file_parser.h>

#include <platform/com.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

// Asks the module's own class object function for the factory, so no COM registration is needed.
// Returns null when the factory or the parser can't be had; otherwise the caller owns one
// reference and must release it.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built once per process. The process id keeps fuzzers running side by side out of each
    // other's file, and each later input overwrites the same path.
    static const std::string path = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp")) +
                                    "/zandor-fuzz-" + std::to_string(getpid()) + ".gen";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    // Closing flushes the buffered bytes, so it has to come before the parser opens the path.
    std::fclose(file);

    IKQHwFileParser* parser = NewWrapper();
    if (!parser)
        return 0;
    const std::wstring wide(path.begin(), path.end());
    if (SUCCEEDED(
            parser->Open(wide.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, TRUE, 0))) {
        ULONGLONG count = 0;
        parser->GetFrameCount(&count);
        // Every frame lies inside the input once the file is accepted: a buffer of the
        // input's size (and a few sectors of alignment) holds any of them.
        const size_t capacity = (size + 3 * 8192) / 4096 * 4096;
        // The size must be a multiple of the alignment, which the rounding above ensures: 5000
        // input bytes give 29576 / 4096 = 7 blocks, or 28672 bytes, and an empty input still gives
        // 6 blocks.
        auto* buffer = static_cast<BYTE*>(std::aligned_alloc(4096, capacity));
        // The limit of 64 bounds the work when a header claims a huge count; a failed allocation
        // skips the loop.
        for (ULONGLONG n = 0; buffer && n < count && n < 64; ++n) {
            DWORD bytes = 0, skew = 0, lead = 0, tail = 0;
            ULONGLONG offset = 0;
            parser->GetFrameSize(static_cast<LONGLONG>(n), &bytes, &skew);
            parser->GetFrameFill(static_cast<LONGLONG>(n), &lead, &tail);
            parser->GetFrameOffset(static_cast<LONGLONG>(n), &offset);
            // Both reads of a frame run even when the first one fails; only then does a failure
            // end the loop.
            bool failed = false;
            for (BOOL strip : {FALSE, TRUE}) {
                tagKQHwFrameDesc d{};
                d.buffer = buffer;
                d.capacity = static_cast<DWORD>(capacity);
                if (FAILED(parser->ReadFrames(static_cast<LONGLONG>(n), &d, 1, 0, 0, 1, strip, TRUE, nullptr)))
                    failed = true;
            }
            if (failed)
                break;
        }
        std::free(buffer);
        BYTE* metadata = nullptr;
        DWORD metadataBytes = 0;
        if (parser->GetMetadata(1, &metadata, &metadataBytes) == S_OK)
            CoTaskMemFree(metadata);
        tagKQHwFileHeader header{};
        parser->GetInfoRecord(&header);
    }
    parser->Close();
    parser->Release();
    unlink(path.c_str());
    return 0;
}
