// Feeds one input, as a Targa file, to the Targa parser's whole read path.
#include "fuzz_still_reader.h"
#include <harlen/parser_classes.h>

namespace {

const GUID kClass = CLSID_KQTargaFileParser;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return harlen_fuzz::ReadStill(kClass, ".tga", data, size, harlen_fuzz::kCompressedFuzzPixels);
}
