// Identifiers between this layer and the effect library, which keeps its own AUID type.
#pragma once

#include <aafsdk/aaf_types.h>
#include <zrk/zrk_base.h>

#include <cstring>

namespace KA {

inline _aafUID_t ToEffectLibraryID(const aafUID_t& id)
{
    _aafUID_t out{};
    out.Data1 = id.Data1;
    out.Data2 = id.Data2;
    out.Data3 = id.Data3;
    std::memcpy(out.Data4, id.Data4, sizeof out.Data4);
    return out;
}

inline aafUID_t FromEffectLibraryID(const _aafUID_t& id)
{
    aafUID_t out{};
    out.Data1 = id.Data1;
    out.Data2 = id.Data2;
    out.Data3 = id.Data3;
    std::memcpy(out.Data4, id.Data4, sizeof out.Data4);
    return out;
}

} // namespace KA
