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
// The project manager's and the project load's messages.
constexpr UINT IDS_PROJECT_DUPLICATE = 3512;
constexpr UINT IDS_PROJECT_NO_INDEXER = 3519;
constexpr UINT IDS_PROJECT_SHARED_TWICE = 3520;
constexpr UINT IDS_PROJECT_TOO_OLD = 3523;
constexpr UINT IDS_SEQUENCE_CONVERTED = 3524;
constexpr UINT IDS_SEQUENCE_TOO_NEW = 3525;
constexpr UINT IDS_PROJECT_TOO_NEW = 3526;
// The sample rates of the sample-rate dialog, 8 kHz to 48 kHz.
constexpr UINT IDS_SAMPLE_RATE_FIRST = 500;

} // namespace dovrik
