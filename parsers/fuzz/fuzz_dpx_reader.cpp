// Feeds one input, as a DPX file, to the DPX parser's whole read path.
#include "fuzz_still_reader.h"
#include <corbel/file_parsers.h>

namespace {

const GUID kClass = CLSID_KQDPXFileParser;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return harlen_fuzz::ReadStill(kClass, ".dpx", data, size, 0);
}
