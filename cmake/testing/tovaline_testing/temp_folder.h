// A fresh temporary folder for one test. Named after the test but made unique
// with mkdtemp, so that test programs running at the same time (several build
// trees on one machine) never share a folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tovaline_test {

// A parameterised test's name holds a '/', which would make the pattern point
// into a folder that does not exist: the name becomes one path component.
inline std::string FolderNameFor(std::string name)
{
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

inline std::filesystem::path MakeTempFolder(const std::string& name)
{
    std::string pattern =
        (std::filesystem::path(::testing::TempDir()) / (FolderNameFor(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
    return pattern;
}

// The same under `base` (a file system of the caller's choosing, such as a tmpfs
// or a disk); an empty path when `base` is not a folder that can be written.
inline std::filesystem::path MakeTempFolderIn(const std::filesystem::path& base, const std::string& name)
{
    std::error_code error;
    if (!std::filesystem::is_directory(base, error))
        return {};
    std::string pattern = (base / (FolderNameFor(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

} // namespace tovaline_test
