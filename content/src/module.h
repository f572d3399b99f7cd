// The content module's own state: its lock count and its instance handle.
#pragma once

#include <platform/wintypes.h>

#include <string>

namespace dovrik {

// Every live factory, every LockServer(TRUE) not undone and every object that
// locks the module for its lifetime; the module may unload only at 0.
LONG* ModuleLockCount();
// The module's handle, for registration and its string table.
HINSTANCE ModuleInstance();
// A string resource of the module; empty when there is none.
std::wstring LoadModuleText(UINT id);

// The module's automation library, beside the module: the one whose
// identifier the dictionary's class key names.
inline constexpr const wchar_t* kTypeLibraryFile = L"kqauto.tlb";

// String resources of the module.
constexpr UINT IDS_NOTIFICATION_MANAGER = 227;
constexpr UINT IDS_CURRENT_PROPERTIES_MANAGER = 229;
constexpr UINT IDS_XTHREAD_NOTIFIER = 245;
constexpr UINT IDS_EMAILER = 2055;
constexpr UINT IDS_PROPERTY_INSPECTOR = 232;
constexpr UINT IDS_UNIT_LENGTH = 101;
constexpr UINT IDS_UNIT_ANGLE = 102;
constexpr UINT IDS_UNIT_TIME = 103;
constexpr UINT IDS_UNIT_SETTINGS = 104;
constexpr UINT IDS_UNIT_TYPE = 105;
constexpr UINT IDS_UNIT_DEFAULT = 106;
constexpr UINT IDS_COLOR_SPACE = 3511;
constexpr UINT IDS_UNDO_PREFIX = 238;
constexpr UINT IDS_REDO_PREFIX = 239;
constexpr UINT IDS_REPEAT_PREFIX = 240;
constexpr UINT IDS_UNDO_RESULT = 241;
constexpr UINT IDS_REDO_RESULT = 242;
constexpr UINT IDS_REPEAT_RESULT = 243;
constexpr UINT IDS_DEFAULT_VALUE = 256;
constexpr UINT IDS_ATTRIBUTE_CHANGE = 257;
constexpr UINT IDS_UNDO_MANAGER = 230;
constexpr UINT IDS_SYNC_HELPER = 255;
constexpr UINT IDS_DISPATCH_UNDO = 2068;
// The project manager's and the project load's messages.
constexpr UINT IDS_PROJECT_DUPLICATE = 3512;
constexpr UINT IDS_PROJECT_NO_INDEXER = 3519;
constexpr UINT IDS_PROJECT_SHARED_TWICE = 3520;
constexpr UINT IDS_PROJECT_TOO_OLD = 3523;
constexpr UINT IDS_SEQUENCE_CONVERTED = 3524;
constexpr UINT IDS_SEQUENCE_TOO_NEW = 3525;
constexpr UINT IDS_PROJECT_TOO_NEW = 3526;
// The cache-manager directory's.
constexpr UINT IDS_CACHE_NO_STORAGES = 3517;
// The preset class and the preset-load undo.
constexpr UINT IDS_PRESET_CLASS = 226;
constexpr UINT IDS_LOAD_PRESET = 3515;
// The sample rates of the sample-rate dialog, 8 kHz to 48 kHz.
constexpr UINT IDS_SAMPLE_RATE_FIRST = 500;
// The expression page: its title and the question about unapplied changes.
constexpr UINT IDS_EXPRESSION_PAGE_TITLE = 4000;
constexpr UINT IDS_EXPRESSION_NOT_APPLIED = 4006;
constexpr UINT IDS_EXPRESSION_NOT_APPLIED_CAPTION = 4007;

// Bitmap resources of the module.
// The thumbnail of an animation curve.
constexpr UINT IDB_ANIMATION_CURVE = 147;

} // namespace dovrik
