// printf-style formatting of the system's texts, whose "%s" and "%c" take
// wide arguments.
#pragma once

#include <platform/wintypes.h>

#include <cstdarg>
#include <string>

namespace corbel::detail {

// Formats with the Windows meaning of %s and %c (wide arguments).
std::wstring FormatText(const wchar_t* format, ...);
std::wstring FormatTextV(const wchar_t* format, va_list args);
// The corbel text of the given number, empty when there is none.
std::wstring CorbelString(UINT id);

// Copies `text` into `buffer` of `size` characters when it fits with its terminator.
bool CopyToBuffer(const std::wstring& text, wchar_t* buffer, size_t size);

} // namespace corbel::detail
