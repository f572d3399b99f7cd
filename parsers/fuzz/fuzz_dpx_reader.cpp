// Feeds one input, as a DPX file, to the DPX parser's whole read path.
#include "fuzz_still_reader.h"

namespace {

const GUID kClass = {0xB980120D, 0xCF7D, 0x49D4, {0x93, 0x3F, 0x46, 0x7E, 0x7B, 0x54, 0x11, 0x11}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return harlen_fuzz::ReadStill(kClass, ".dpx", data, size, 0);
}
