// Feeds one input, as a Targa file, to the Targa parser's whole read path.
#include "fuzz_still_reader.h"

namespace {

const GUID kClass = {0x32D3C207, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return harlen_fuzz::ReadStill(kClass, ".tga", data, size, harlen_fuzz::kCompressedFuzzPixels);
}
