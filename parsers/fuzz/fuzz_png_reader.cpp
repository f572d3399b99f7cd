// Feeds one input, as a PNG file, to the PNG parser's whole read path.
#include "fuzz_still_reader.h"
#include <harlen/parser_classes.h>

namespace {

const GUID kClass = CLSID_KQPNGFileParser;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return harlen_fuzz::ReadStill(kClass, ".png", data, size, harlen_fuzz::kCompressedFuzzPixels);
}
