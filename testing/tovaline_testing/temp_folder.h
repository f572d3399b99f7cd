// A fresh temporary folder for one test. Named after the test but made unique
// with mkdtemp, so that test programs running at the same time (several build
// trees on one machine) never share a folder. Every folder made here is removed
// with its contents when the program that made it ends, so that a test which
// leaves its folder (or a fixture shared by a test suite) leaves nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

namespace tovaline_test {

namespace detail {

// The folders this process made, removed at its exit. A child forked from the
// process inherits the list but removes none of its parent's folders.
class MadeFolders {
public:
    static MadeFolders& Instance();

    void Add(const std::filesystem::path& folder);

    // The folders this process made (not those of a parent it was forked from).
    std::vector<std::filesystem::path> Own();

    void RemoveAll();

private:
    std::mutex m_lock;
    std::vector<std::pair<pid_t, std::filesystem::path>> m_folders;
};

} // namespace detail

// A parameterised test's name holds a '/', which would make the pattern point
// into a folder that does not exist: the name becomes one path component.
std::string FolderNameFor(std::string name);

std::filesystem::path MakeTempFolder(const std::string& name);

// The same under `base` (a file system of the caller's choosing, such as a tmpfs
// or a disk); an empty path when `base` is not a folder that can be written.
std::filesystem::path MakeTempFolderIn(const std::filesystem::path& base, const std::string& name);

} // namespace tovaline_test
