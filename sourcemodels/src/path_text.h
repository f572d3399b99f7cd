// Text helpers for the names and paths the server compares: case-insensitive
// equality (names of models and files are compared without case) and the
// parts of a path, with either separator.
#pragma once

#include <cwctype>

#include <platform/file.h>

#include <string>
#include <string_view>

namespace ovt::text {

inline bool SameNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

inline bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix)
{
    return text.size() >= suffix.size() && SameNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The file name with its extension: what follows the last separator.
inline std::wstring FileName(std::wstring_view path)
{
    const size_t slash = path.find_last_of(platform::kPathSeparator);
    return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// The file name without folder and extension; empty for null.
inline std::wstring BaseName(const wchar_t* path)
{
    std::wstring name = path ? FileName(path) : std::wstring();
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    return name;
}

// The extension of the file name (from its last dot), or empty.
inline std::wstring Extension(std::wstring_view path)
{
    const std::wstring name = FileName(path);
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

} // namespace ovt::text
