// Feeds one input, as a TIFF file, to the TIFF parser's whole read path.
#include "fuzz_still_reader.h"

namespace {

const GUID kClass = {0x7F24B2C8, 0x7C42, 0x11CE, {0xBC, 0x0E, 0x00, 0xAA, 0x00, 0x6C, 0x28, 0x9C}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return harlen_fuzz::ReadStill(kClass, ".tif", data, size, harlen_fuzz::kCompressedFuzzPixels);
}
