// The module's string table: its texts by number, registered while the
// module is loaded.
#pragma once

#include <platform/wintypes.h>

#include <string>

enum KQTamskStringId : UINT {
    IDS_SAVE_PRESET = 18,
    IDS_LOAD_PRESET = 19,
    IDS_FILE_DOES_NOT_EXIST = 530,
    IDS_SAVE_SEQUENCE = 606,
    IDS_LOAD_SEQUENCE = 607,
    IDS_SAVE_CLASS_PRESET = 608,
    IDS_LOAD_CLASS_PRESET = 609,
    IDS_FILENAMES_INCORRECT = 621,
};

namespace tamsk_detail {

void RegisterTamskStrings();
void UnregisterTamskStrings();
// The module's string `id`; empty when it has none.
std::wstring TamskString(UINT id);
// The string `id` with its one "%s" replaced by `argument`.
std::wstring TamskFormat(UINT id, const std::wstring& argument);

} // namespace tamsk_detail
