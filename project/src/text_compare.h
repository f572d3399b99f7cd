// Comparison of names that the library's files and tables match without regard
// to letter case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Quaymark {

// Letter case ignored as the C runtime's wide comparison does in the C locale.
inline bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i];
        wchar_t y = b[i];
        if (x >= L'A' && x <= L'Z')
            x = static_cast<wchar_t>(x - L'A' + L'a');
        if (y >= L'A' && y <= L'Z')
            y = static_cast<wchar_t>(y - L'A' + L'a');
        if (x != y)
            return false;
    }
    return true;
}

// The value whose name in the parallel table equals text, ignoring case; false,
// with out unchanged, when no name matches.
template <class T, std::size_t N>
bool FindByName(const std::wstring (&names)[N], const T (&values)[N], const std::wstring& text, T& out)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (EqualIgnoringCase(names[i], text)) {
            out = values[i];
            return true;
        }
    }
    return false;
}

} // namespace Quaymark
