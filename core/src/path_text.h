// Small tests on system paths shared by the path, folder and file services.
#pragma once

#include <platform/file.h>

#include <string>

namespace corbel::detail {

inline bool IsExistingFolder(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace corbel::detail
