// Reads arbitrary bytes as a project document's "CacheInfo" stream.
#include "cache/cache_info.h"

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::ComPtr<IStream> input;
    if (platform::CreateMemoryStream(data, size, input.put()) != S_OK)
        return 0;
    std::vector<dovrik::CacheInfoEntry> entries;
    dovrik::ReadCacheInfo(input.get(), entries);
    return 0;
}
