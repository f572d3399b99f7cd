// Temporary folders of the tests, compiled once for every test program.
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

namespace tovaline_test {

namespace detail {

// The initialiser runs once, on the first call, and registers RemoveAll for normal exit. By then
// the pointer is set, so the handler's own call to Instance only reads it.
MadeFolders& MadeFolders::Instance()
{
    // Never destroyed: folders may still be made while static objects are.
    static MadeFolders* const made = [] {
        auto* folders = new MadeFolders;
        std::atexit([] { Instance().RemoveAll(); });
        return folders;
    }();
    return *made;
}

void MadeFolders::Add(const std::filesystem::path& folder)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A forked child inherits a copy of this list. The process id kept beside the folder stops the
    // child from deleting what its parent still uses.
    m_folders.emplace_back(getpid(), folder);
}

std::vector<std::filesystem::path> MadeFolders::Own()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::filesystem::path> own;
    for (const auto& [owner, folder] : m_folders)
        if (owner == getpid())
            own.push_back(folder);
    return own;
}

void MadeFolders::RemoveAll()
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& [owner, folder] : m_folders) {
        if (owner != getpid())
            continue;
        std::error_code ignored;
        // The error code overload does not throw, so one folder that cannot be removed does not
        // stop the rest.
        std::filesystem::remove_all(folder, ignored);
    }
    m_folders.clear();
}

} // namespace detail

std::string FolderNameFor(std::string name)
{
    // A slash would name a subfolder that does not exist, and mkdtemp would fail: "Suite/0"
    // becomes "Suite_0".
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

std::filesystem::path MakeTempFolder(const std::string& name)
{
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / (FolderNameFor(name) + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
        return pattern;
    }
    detail::MadeFolders::Instance().Add(pattern);
    return pattern;
}

std::filesystem::path MakeTempFolderIn(const std::filesystem::path& base, const std::string& name)
{
    std::error_code error;
    // An unusable base gives an empty path and no test failure, leaving the decision to the
    // caller.
    if (!std::filesystem::is_directory(base, error))
        return {};
    std::string pattern = (base / (FolderNameFor(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return {};
    detail::MadeFolders::Instance().Add(pattern);
    return pattern;
}

} // namespace tovaline_test
