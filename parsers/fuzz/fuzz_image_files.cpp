// Feeds one input to the read path of the image-file library parser: the
// first byte chooses the format, the rest is the file.
#include "fuzz_still_reader.h"
#include <harlen/parser_classes.h>

namespace {

struct Kind {
    GUID clsid;
    const char* extension;
};

constexpr GUID Ceil(DWORD first)
{
    return {first, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}};
}

const Kind kKinds[] = {
    {Ceil(0x32D3C209), ".sgi"},
    {Ceil(0x32D3C20A), ".rla"},
    {Ceil(0x32D3C20B), ".pct"},
    {Ceil(0x32D3C20C), ".pcx"},
    {Ceil(0x32D3C20D), ".bmp"},
    {Ceil(0x32D3C20E), ".ppm"},
    {Ceil(0x32D3C20F), ".pgm"},
    {Ceil(0x32D3C210), ".gif"},
    {Ceil(0x32D3C211), ".als"},
    {Ceil(0x32D3C212), ".jpg"},
    {CLSID_KQMapFileParser, ".map"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    // These readers make the whole frame whatever the client asks, and a few bytes of
    // run-length codes honestly make a picture of the readers' ceiling: a picture
    // larger than a whole frame the fuzzer's ceiling holds is read as far as its format.
    return harlen_fuzz::ReadStill(kind.clsid, kind.extension, data + 1, size - 1, harlen_fuzz::kWholeFramePixels);
}
