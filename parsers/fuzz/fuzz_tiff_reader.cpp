// Feeds one input, as a TIFF file, to the TIFF parser's whole read path,
// every picture read whole and through its bands.
#include "fuzz_still_reader.h"
#include <harlen/parser_classes.h>

namespace {

const GUID kClass = CLSID_KQTIFFFileParser;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return harlen_fuzz::ReadStill(kClass, ".tif", data, size, harlen_fuzz::kCompressedFuzzPixels, 1, 0,
                                  harlen_fuzz::Bands::AlsoBanded);
}
