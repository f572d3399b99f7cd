// Reads arbitrary bytes as one source's stream of the shared-effects store.
#include "sharedfx/shared_effect_manager.h"

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::ComPtr<IStream> input;
    if (platform::CreateMemoryStream(data, size, input.put()) != S_OK)
        return 0;
    std::vector<GUID> identifiers;
    platform::ComPtr<IUnknown> holder;
    dovrik::ReadSharedEffectStream(input.get(), identifiers, holder);
    return 0;
}
