// Small arithmetic and character helpers shared by the value types.
#pragma once

#include <platform/wintypes.h>

namespace HJ::detail {

// Two's-complement addition without signed overflow.
inline LONGLONG wrappingAdd(LONGLONG a, LONGLONG b)
{
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(a) + static_cast<ULONGLONG>(b));
}

// ASCII decimal digit only, whatever the locale.
inline bool isDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

} // namespace HJ::detail
