// A plug-in folder of a test's own, holding copies of chosen plug-ins of the
// build's "QVT2_Plug-Ins" folder, and the component-framework host that loads
// it. The host is deleted with the fixture object.
#pragma once

#include <tovaline_testing/temp_folder.h>

#include <kestral/zmb_console_host.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

namespace tovaline_test {

class PlugInFolderHost {
public:
    // Copies the named plug-ins (file names such as "Traskel.zmb") and starts
    // a host on the folder; an empty list gives a host without plug-ins.
    PlugInFolderHost(const std::filesystem::path& folder, std::initializer_list<const char*> plugIns)
        : m_folder(folder / "QVT2_Plug-Ins")
    {
        std::filesystem::create_directories(m_folder);
        const std::filesystem::path built = std::filesystem::path(TOVALINE_BIN_DIR) / "QVT2_Plug-Ins";
        for (const char* name : plugIns)
            std::filesystem::copy_file(built / name, m_folder / name,
                                       std::filesystem::copy_options::overwrite_existing);
        LinkBuildLibraries(folder);
        std::string path = m_folder.string();
        char* folders[] = {path.data(), nullptr};
        char* none[] = {nullptr};
        EXPECT_EQ(CKSZMBConsoleHost::CreateInstance(folders, none), ZMB_OK);
    }
    PlugInFolderHost(const PlugInFolderHost&) = delete;
    PlugInFolderHost& operator=(const PlugInFolderHost&) = delete;
    ~PlugInFolderHost() { CKSZMBConsoleHost::DeleteInstance(); }

    const std::filesystem::path& Folder() const { return m_folder; }

private:
    // A plug-in finds the libraries it needs in the folder above its own, as in the build:
    // links to the build's shared libraries there let a copy load whatever the test program
    // itself has not loaded yet.
    static void LinkBuildLibraries(const std::filesystem::path& folder)
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(TOVALINE_BIN_DIR, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("lib", 0) != 0 || entry.path().extension() != ".so")
                continue;
            std::error_code ignored;
            if (!std::filesystem::exists(std::filesystem::symlink_status(folder / name, ignored)))
                std::filesystem::create_symlink(entry.path(), folder / name, ignored);
        }
    }

    std::filesystem::path m_folder;
};

} // namespace tovaline_test
