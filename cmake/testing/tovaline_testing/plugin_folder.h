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
    std::filesystem::path m_folder;
};

} // namespace tovaline_test
