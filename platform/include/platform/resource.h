// String tables of modules. Each module registers its texts when it is
// loaded; LoadStringW finds them by the module's handle, as the code that
// loads texts by number expects.
#pragma once

#include "platform/wintypes.h"

#include <cstddef>

// Copies the text `id` of `module` (null: the main program) into `buffer`, at
// most size - 1 characters, always terminated; returns the characters copied,
// 0 when the module has no such text (the buffer is then emptied).
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size);
#define LoadString LoadStringW

namespace platform {

struct StringResource {
    UINT id;
    const wchar_t* text;
};

// Registers the string table of the module that holds `addressInModule`; the
// table must live as long as the module. A second table of the same module is
// searched after the first.
void RegisterStringTable(const void* addressInModule, const StringResource* table, std::size_t count);

} // namespace platform
