// Feeds one input, as an OpenEXR file, to the OpenEXR parser's whole read
// path (the first layer's stream), as the production programs open it: the
// parser's own checks of every window and tile, and its thread count, are the
// only ones.
#include "exr_file_parser.h"

#include <fuzz_still_reader.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const harlen_fuzz::InputFile file(".exr", data, size);
    if (!file.Written())
        return 0;
    return harlen_fuzz::ReadStillFile(CLSID_KQEXRFileParser, file.Path(), harlen_fuzz::kCompressedFuzzPixels,
                                      0x10000001, 1);
}
