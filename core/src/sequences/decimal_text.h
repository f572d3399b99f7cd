// Decimal numbers written in sequence patterns and saved file lists.
#pragma once

#include <platform/wintypes.h>

#include <string_view>

namespace corbel::sequences {

inline bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The value of a run of digits (the empty run is 0); false for any other
// character or a value above `limit`, however many digits it has.
inline bool DecimalValue(std::wstring_view text, ULONG limit, ULONG& value)
{
    unsigned long long v = 0;
    for (wchar_t c : text) {
        if (!IsAsciiDigit(c))
            return false;
        v = v * 10 + static_cast<unsigned>(c - L'0');
        if (v > limit)
            return false;
    }
    value = static_cast<ULONG>(v);
    return true;
}

} // namespace corbel::sequences
