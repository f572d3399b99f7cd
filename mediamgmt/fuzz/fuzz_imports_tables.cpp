// Feeds arbitrary bytes to the readers of a project's "imports.db" table and
// of the effect streams of its "sharedfx.db": the first byte chooses which.
#include "consumers/import_worker.h"

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(data) + 1;
    const std::size_t length = size - 1;
    if (data[0] & 1) {
        std::map<GUID, GUID> map;
        vusk_consumers::ParseImportsTable(bytes, length, map);
        return 0;
    }
    platform::ComPtr<IStream> stream;
    if (FAILED(platform::CreateMemoryStream(bytes, length, stream.put())))
        return 0;
    std::vector<GUID> ids;
    vusk_consumers::ReadSharedEffectIds(stream.get(), ids);
    return 0;
}
