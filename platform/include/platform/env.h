// Process environment with the Win32 calling conventions: wide text, buffer
// sizes in characters, %NAME% references expanded in registry paths.
#pragma once

#include "platform/hresult.h"

#include <optional>
#include <string>
#include <string_view>

constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

// Characters copied without terminator; when the buffer is short, the size
// needed with terminator (buffer untouched); 0 with ERROR_ENVVAR_NOT_FOUND
// when the variable is not set.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
// Replaces each %NAME% of a set variable by its value (unset ones stay as
// written). Returns the characters needed including the terminator; the text
// is written only when that fits in `size`.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
// This computer's network name (the host name up to its first dot). `size`
// holds the buffer's characters; on success the characters copied without
// terminator; when the buffer is short FALSE with the size needed including
// the terminator.
BOOL GetComputerNameW(LPWSTR buffer, DWORD* size);
#define GetEnvironmentVariable GetEnvironmentVariableW
#define SetEnvironmentVariable SetEnvironmentVariableW
#define ExpandEnvironmentStrings ExpandEnvironmentStringsW

namespace platform {

std::optional<std::wstring> GetEnv(std::wstring_view name);
std::wstring ExpandEnv(std::wstring_view text);

} // namespace platform
