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
    static MadeFolders& Instance()
    {
        // Never destroyed: folders may still be made while static objects are.
        static MadeFolders* const made = [] {
            auto* folders = new MadeFolders;
            std::atexit([] { Instance().RemoveAll(); });
            return folders;
        }();
        return *made;
    }

    void Add(const std::filesystem::path& folder)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_folders.emplace_back(getpid(), folder);
    }

    // The folders this process made (not those of a parent it was forked from).
    std::vector<std::filesystem::path> Own()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::filesystem::path> own;
        for (const auto& [owner, folder] : m_folders)
            if (owner == getpid())
                own.push_back(folder);
        return own;
    }

    void RemoveAll()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& [owner, folder] : m_folders) {
            if (owner != getpid())
                continue;
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
        m_folders.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<pid_t, std::filesystem::path>> m_folders;
};

} // namespace detail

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
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
        return pattern;
    }
    detail::MadeFolders::Instance().Add(pattern);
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
    detail::MadeFolders::Instance().Add(pattern);
    return pattern;
}

} // namespace tovaline_test
