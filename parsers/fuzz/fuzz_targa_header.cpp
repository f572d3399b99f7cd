// Feeds one input to the Targa header reader and, when it is accepted, to the
// raw and run-length decoders.
#include "fuzz_still_common.h"

#include "still/targa_format.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    harlen::targa::Header header;
    if (FAILED(harlen::targa::ReadHeader(data, size, &header)))
        return 0;
    if (static_cast<std::size_t>(header.width) * header.height > kFuzzMaxPixels)
        return 0;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(header.width) * header.height * 4);
    harlen::targa::Decode(data, size, header, rgba.data());
    return 0;
}
