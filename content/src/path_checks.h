// What is at a path (anything, a file, a folder) and its native form.
#pragma once

#include <platform/file.h>

#include <filesystem>
#include <string>

namespace dovrik {

inline bool PathExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool IsFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A link to a folder counts.
inline bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The path in the file system's own form; empty when it has none.
inline std::filesystem::path NativePath(const std::wstring& path)
{
    std::string native;
    DWORD error = 0;
    return platform::ToNativePath(path, native, error) ? std::filesystem::path(native) : std::filesystem::path();
}

} // namespace dovrik
