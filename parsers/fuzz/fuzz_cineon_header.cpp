// Feeds one input to the Cineon header reader and, when it is accepted, to
// the pixel reader.
#include "fuzz_still_common.h"

#include "still/dpx_pixels.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    harlen::dpx::Picture picture;
    harlen::dpx::ImportOptions options;
    if (FAILED(harlen::dpx::ReadCineonHeader(data, size, &picture, &options)))
        return 0;
    if (static_cast<std::uint64_t>(picture.width) * picture.height > kFuzzMaxPixels)
        return 0;
    std::vector<float> pixels(static_cast<std::size_t>(picture.width) * picture.height * 4);
    harlen::dpx::ReadPixels(picture, options, data, size, pixels.data());
    return 0;
}
