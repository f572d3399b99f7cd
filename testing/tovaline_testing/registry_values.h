// Values written into a test's own registry database, and the installation
// record of the build's program folder that the family's modules look up to
// find their version keys and servers.
#pragma once

#include <tovaline_testing/temp_folder.h>

#include <corbel/registry_keys.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace tovaline_test {

void SetRegistryString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value);

// The build folder's "bar" form, as the installation record names it.
inline std::wstring BuildFolderBar()
{
    return corbel::BarForm(platform::FromUtf8(TOVALINE_BIN_DIR) + L"/file");
}

// The installation of the build folder: application and family in one folder,
// found through BRAMELPATH.
inline void InstallBuildRecord()
{
    setenv("BRAMELPATH", TOVALINE_BIN_DIR, 1);
    const std::wstring bar = BuildFolderBar();
    const std::wstring record = std::wstring(kKQCoexistenceKey) + L"\\" + bar;
    SetRegistryString(HKEY_LOCAL_MACHINE, record, L"AppName", kKQApplicationProduct);
    SetRegistryString(HKEY_LOCAL_MACHINE, record, L"AppDllPath", bar);
    SetRegistryString(HKEY_LOCAL_MACHINE, record, L"AppVersion", L"10.5");
    SetRegistryString(HKEY_LOCAL_MACHINE, record, L"DllPathEnvVar", L"BRAMELPATH");
    SetRegistryString(HKEY_LOCAL_MACHINE, record, L"BramelPath", bar);
    SetRegistryString(HKEY_LOCAL_MACHINE, record, L"BramelVersion", L"10.5");
}

// A copy of a registry database that no process has open: the registry is an
// SQLite file in write-ahead mode, whose journal travels with it. `to` must not
// exist yet; false when `from` is missing or a part cannot be copied.
bool CopyRegistryDatabase(const std::filesystem::path& from, const std::filesystem::path& to);

// A copy at `database` of the registry that the build's tvregsvr makes with
// `arguments` (its quoted words after "--registry <file>", such as "install
// '<bin>' register '<module>'"). Registering starts a program that loads each
// module, so each distinct list is registered once per test program and every
// caller gets a copy of its own; false when tvregsvr or the copy fails.
inline bool CopyRegisteredDatabase(const std::string& arguments, const std::filesystem::path& database)
{
    static std::mutex lock;
    static std::map<std::string, std::filesystem::path> made;
    std::filesystem::path registered;
    {
        std::lock_guard<std::mutex> hold(lock);
        auto found = made.find(arguments);
        if (found == made.end()) {
            const std::filesystem::path file = MakeTempFolder("registered") / "registry.db";
            const std::string command = "'" + std::string(TOVALINE_BIN_DIR) + "/tvregsvr' --registry '" +
                                        file.string() + "' " + arguments + " >/dev/null 2>&1";
            found = made.emplace(arguments, std::system(command.c_str()) == 0 ? file : std::filesystem::path()).first;
        }
        registered = found->second;
    }
    return !registered.empty() && CopyRegistryDatabase(registered, database);
}

} // namespace tovaline_test
