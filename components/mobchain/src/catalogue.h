// The plug-in's component table, shared by the plug-in entry points and the tests.
#pragma once

#include "component_base.h"

#include <array>

namespace TRASKEL {

struct ComponentRegistration {
    _zmbUID componentId;
    _zmbUID classId;
    const wchar_t* name;
    CreateFunction create; // null for a component that this build does not serve
};

constexpr std::size_t kComponentCount = 13;
const std::array<ComponentRegistration, kComponentCount>& Components();

// The row of a component or class identifier, or null.
const ComponentRegistration* FindComponent(const _zmbUID& id);

} // namespace TRASKEL
