// Feeds one input, as an OpenEXR file, to the OpenEXR parser's whole read
// path (the first layer's stream).
#include "exr_file_parser.h"

#include <fuzz_still_reader.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return harlen_fuzz::ReadStill(CLSID_KQEXRFileParser, ".exr", data, size, harlen_fuzz::kCompressedFuzzPixels,
                                  0x10000001, 1);
}
