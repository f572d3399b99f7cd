// Joining folders and names in the separator style of the folder, shared by
// the file lists and the path helpers.
#pragma once

#include <string>
#include <string_view>

namespace corbel::paths {

inline bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "/" for a path in POSIX form (it holds "/" and no "\"), else "\".
inline wchar_t SeparatorOf(std::wstring_view path)
{
    return path.find(L'\\') == std::wstring_view::npos && path.find(L'/') != std::wstring_view::npos ? L'/' : L'\\';
}

// folder, one separator unless it ends with one, name.
inline std::wstring JoinFolder(std::wstring_view folder, std::wstring_view name)
{
    std::wstring out(folder);
    if (!out.empty() && !IsPathSeparator(out.back()))
        out += SeparatorOf(folder);
    out += name;
    return out;
}

inline std::wstring_view LastComponent(std::wstring_view path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

} // namespace corbel::paths
