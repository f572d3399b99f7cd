// String tables of modules. A Windows module carries its texts as string
// resources; here a module registers its table under its own handle when it
// loads, and LoadStringW reads it from there.
#pragma once

#include "platform/wintypes.h"

#include <cstddef>

// Copies string `id` of `module` into `buffer`, at most bufferMax - 1
// characters, always terminated. Returns the characters copied without the
// terminator; 0 when the module has no such string, the string is empty, or
// the buffer is null or has no room.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax);

namespace platform {

struct StringResource {
    UINT id;
    const wchar_t* text;
};

// Registers the string table of `module`, replacing an earlier one. The texts
// are copied.
void RegisterStringTable(HINSTANCE module, const StringResource* entries, std::size_t count);
void UnregisterStringTable(HINSTANCE module);

} // namespace platform
