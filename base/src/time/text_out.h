// Writing short ASCII texts into caller buffers of wide characters.
#pragma once

#include <platform/wintypes.h>

#include <cstddef>
#include <string_view>

namespace kestral::text {

// Writes as much of `text` as fits in front of a terminator into the
// `length` characters at `buffer`, never more than `limit` characters, and
// terminates it. Returns the number of characters written before the
// terminator. Nothing is written when `length` is 0.
inline std::size_t Put(wchar_t* buffer, std::size_t length, std::string_view text,
                       std::size_t limit = static_cast<std::size_t>(-1))
{
    if (length == 0)
        return 0;
    std::size_t n = text.size();
    if (n > length - 1)
        n = length - 1;
    if (n > limit)
        n = limit;
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    buffer[n] = L'\0';
    return n;
}

} // namespace kestral::text
