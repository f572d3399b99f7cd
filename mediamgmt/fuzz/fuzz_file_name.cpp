// Feeds arbitrary text to the HAL media file-name grammar: the first line is
// the file path, the rest the storage root.
#include "mob_chain_source.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

HRESULT NoMobChain(IMobChainInfo** out)
{
    *out = nullptr;
    return REGDB_E_CLASSNOTREG;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wstring path;
    std::wstring root;
    std::wstring* into = &path;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' && into == &path) {
            into = &root;
            continue;
        }
        *into += static_cast<wchar_t>(data[i] ? data[i] : '_');
    }
    wchar_t clip[32];
    ULONG planes = 0;
    ULONG found = 0;
    KQStorageFileType type = KQ_SF_NONE;
    vusk::ParseFileNameWith(NoMobChain, path.c_str(), root.c_str(), clip, 32, 0, &planes, &found, nullptr, nullptr,
                            nullptr, &type, nullptr, nullptr);
    return 0;
}
