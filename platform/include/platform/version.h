// Version blocks: the product and module texts each library of the system
// carries ("ProductName", "UsedBy", "ProductVersion", "DllPathEnvVar" ...).
//
// A library declares its block once, in one source file:
//
//   TOVALINE_VERSION_BLOCK({{L"ProductName", L"..."}, {L"UsedBy", L"..."}, {nullptr, nullptr}});
//
// and the block is read back through the library's module handle. Only the
// block of the library itself counts: a library without a block of its own
// has none, even when a library it links carries one.
#pragma once

#include "platform/hresult.h"

#include <string>
#include <string_view>

struct VersionBlockString {
    const wchar_t* name; // null ends the block
    const wchar_t* value;
};

#define TOVALINE_VERSION_BLOCK_SYMBOL "TovalineVersionBlock"
// Every library exports the block under the same name, so it is handed out by
// a function: each library's copy is its own, found through its own handle.
#define TOVALINE_VERSION_BLOCK(...)                                                                                    \
    extern "C" __attribute__((visibility("default"), used)) const VersionBlockString* TovalineVersionBlock()           \
    {                                                                                                                  \
        static const VersionBlockString block[] = __VA_ARGS__;                                                         \
        return block;                                                                                                  \
    }

namespace platform {

// True when the library `module` declares a version block.
bool HasVersionBlock(HMODULE module);
// The value named `name` (compared without regard to case) of the library's
// block; false when there is no block or no such value.
bool VersionString(HMODULE module, std::wstring_view name, std::wstring& value);

} // namespace platform
