// Feeds one input, as a PNG file, to the PNG parser's whole read path.
#include "fuzz_still_reader.h"

namespace {

const GUID kClass = {0xFD2CEC1C, 0x49F1, 0x4ECA, {0x8C, 0x46, 0xC2, 0x08, 0xCC, 0x55, 0xBD, 0xE4}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return harlen_fuzz::ReadStill(kClass, ".png", data, size, harlen_fuzz::kCompressedFuzzPixels);
}
