// Feeds one input, as a Cineon file, to the Cineon parser's whole read path.
#include "fuzz_still_reader.h"
#include <corbel/file_parsers.h>

namespace {

const GUID kClass = CLSID_KQCineonFileParser;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return harlen_fuzz::ReadStill(kClass, ".cin", data, size, 0);
}
