// The content module's own state: its lock count and its instance handle.
#pragma once

#include <platform/wintypes.h>

namespace dovrik {

// Every live factory, every LockServer(TRUE) not undone and every object that
// locks the module for its lifetime; the module may unload only at 0.
LONG* ModuleLockCount();
// The module's handle, for registration and its string table.
HINSTANCE ModuleInstance();

// String resources of the module.
constexpr UINT IDS_NOTIFICATION_MANAGER = 227;
constexpr UINT IDS_CURRENT_PROPERTIES_MANAGER = 229;
constexpr UINT IDS_XTHREAD_NOTIFIER = 245;
constexpr UINT IDS_EMAILER = 2055;
constexpr UINT IDS_UNIT_LENGTH = 101;
constexpr UINT IDS_UNIT_ANGLE = 102;
constexpr UINT IDS_UNIT_TIME = 103;
constexpr UINT IDS_UNIT_SETTINGS = 104;
constexpr UINT IDS_UNIT_TYPE = 105;
constexpr UINT IDS_UNIT_DEFAULT = 106;
constexpr UINT IDS_COLOR_SPACE = 3511;

} // namespace dovrik
