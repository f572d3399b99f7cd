// Feeds one input, as a Targa file, to the Targa parser's whole read path,
// every picture read whole and through its bands.
#include "fuzz_still_reader.h"
#include <harlen/parser_classes.h>

namespace {

const GUID kClass = CLSID_KQTargaFileParser;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return harlen_fuzz::ReadStill(kClass, ".tga", data, size, harlen_fuzz::kCompressedFuzzPixels, 1, 0,
                                  harlen_fuzz::Bands::AlsoBanded);
}
