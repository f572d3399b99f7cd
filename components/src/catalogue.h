// The plug-in's component table, shared by the plug-in entry points and the
// in-process tests.
#pragma once

#include "zephal_unknown.h"

#include <array>

namespace zephal {

struct ComponentRow {
    const wchar_t* name;
    _zmbUID componentId;
    _zmbUID classId;
    CreateFunction create;
};

const std::array<ComponentRow, 10>& Components();

// Creates a component by its component or implementation class identifier:
// ZMB_E_CLASSNOTAVAILABLE for an unknown one, ZMB_E_NOAGGREGATION for an
// outer unknown with any interface other than the unknown.
zmbResult CreateComponent(const _zmbUID& id, IZMBUnknown* host, IZMBUnknown* outer, const _zmbUID& iid, void** out);

} // namespace zephal
