// The server's module handle and the ids of its string table.
#pragma once

#include <platform/wintypes.h>

namespace ovt::detail {

// The caption of a source model's property frame.
constexpr UINT IDS_SOURCE_NAME = 602;

HINSTANCE ModuleInstance();

} // namespace ovt::detail
