// Fixed wide-character fields of the preset and compression records: texts are
// cut to the field, zero-terminated when shorter, and read back bounded by the
// field's width, since a full field carries no terminating zero.
#pragma once

#include <cstddef>
#include <cwchar>
#include <string>

namespace Quaymark {

template <std::size_t N> void WriteWideField(wchar_t (&field)[N], const std::wstring& text)
{
    const std::size_t n = text.size() < N ? text.size() : N;
    std::wmemset(field, 0, N);
    std::wmemcpy(field, text.data(), n);
}

template <std::size_t N> std::wstring ReadWideField(const wchar_t (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != 0)
        ++n;
    return std::wstring(field, n);
}

// Codec texts are 8-bit; each byte stands for the character of the same value.
inline std::wstring WidenBytes(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (unsigned char c : text)
        wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

} // namespace Quaymark
