// Feeds arbitrary bytes to both LUT file readers as a file, in both
// directions, and to Load of every kind as a persisted buffer.
#include "catalogue.h"

#include <platform/text.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

components::NullHost g_fuzzHost;
// Only its address is used: every Initialize call below receives it as the second argument.
int g_fuzzSet;

template <class T> T* Create(const _zmbUID& id, const _zmbUID& iid)
{
    void* out = nullptr;
    zephal::CreateComponent(id, &g_fuzzHost, nullptr, iid, &out);
    return static_cast<T*>(out);
}

// Each call builds its own parser and table and releases both, so nothing carries over between
// directions. GetUID runs only after Open and Transfer both return ZMB_OK, which lets it work on
// the table just read.
void ReadWith(const _zmbUID& parserId, const _zmbUID& lutId, const std::string& path, std::int32_t direction)
{
    ILUTParser* parser = Create<ILUTParser>(parserId, IID_ILUTParser);
    ILUT* lut = Create<ILUT>(lutId, IID_ILUT);
    lut->Initialize(&g_fuzzHost, &g_fuzzSet);
    if (parser->Open(platform::FromUtf8(path).c_str()) == ZMB_OK && parser->Transfer(&direction, lut) == ZMB_OK) {
        _zmbUID uid{};
        lut->GetUID(&uid);
    }
    parser->Release();
    lut->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    char path[] = "/tmp/zephal_fuzz_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    std::FILE* f = fdopen(fd, "wb");
    // An empty input skips the write but still leaves a zero-length file for the parsers to open.
    if (size > 0)
        std::fwrite(data, 1, size, f);
    // The readers reopen the file by path, so the buffered bytes must be flushed first; fclose
    // also closes fd.
    std::fclose(f);
    ReadWith(CID_1DLutParser, CID_1DCustomLut, path, 1);
    ReadWith(CID_1DLutParser, CID_1DCustomLut, path, 0);
    ReadWith(CID_3DLutParser, CID_3DCustomLut, path, 1);
    unlink(path);

    for (const zephal::ComponentRow& row : zephal::Components()) {
        ILUT* lut = nullptr;
        // Rows that do not offer ILUT are passed over.
        if (row.create(&g_fuzzHost, nullptr, IID_ILUT, reinterpret_cast<void**>(&lut)) != ZMB_OK)
            continue;
        lut->Initialize(&g_fuzzHost, &g_fuzzSet);
        if (lut->Load(data, static_cast<std::uint32_t>(size)) == ZMB_OK) {
            _zmbUID uid{};
            lut->GetUID(&uid);
        }
        lut->Release();
    }
    return 0;
}
