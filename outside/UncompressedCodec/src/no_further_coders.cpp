// The uncompressed codec alone codes no further formats.
#include "codec_objects.h"

namespace uncompressed_codec {

std::unique_ptr<Coder> MakeFurtherCoder(IDataFormat*, IDataFormat*, bool, zmbResult* result)
{
    *result = ZMB_E_INVALIDARG;
    return nullptr;
}

std::span<const Layout> FurtherLayouts(std::uint32_t)
{
    return {};
}

} // namespace uncompressed_codec
