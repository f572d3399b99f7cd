// A fresh temporary folder for one test. Named after the test but made unique
// with mkdtemp, so that test programs running at the same time (several build
// trees on one machine) never share a folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tovaline_test {

inline std::filesystem::path MakeTempFolder(const std::string& name)
{
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / (name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
    return pattern;
}

} // namespace tovaline_test
