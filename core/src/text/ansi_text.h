// The module's one conversion between ANSI (8-bit) text and wide text. The
// 8-bit code page of this system is UTF-8; bytes that do not decode become
// U+FFFD. 7-bit text converts alike in every code page.
#pragma once

#include <platform/text.h>

#include <string>
#include <string_view>

namespace corbel {

inline std::wstring AnsiToWide(std::string_view text) { return platform::FromUtf8(text); }
inline std::string WideToAnsi(std::wstring_view text) { return platform::ToUtf8(text); }

} // namespace corbel
