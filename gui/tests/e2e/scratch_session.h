// What a run of the program in a test keeps apart from the user's: the settings
// store and home in a scratch folder, and a copy of the build's registry of
// every server there, which the program may write to.
#pragma once

#include <platform/registry.h>
#include <platform/text.h>

#include <QByteArray>

#include <cstdlib>
#include <filesystem>

namespace tovaline_e2e {

// False when the build has no registry to copy.
inline bool UseScratchSession(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    qputenv("HOME", QByteArray::fromStdString(dir.string()));
    const fs::path built = fs::path(TOVALINE_BIN_DIR).parent_path() / "registry.db";
    if (!fs::exists(built))
        return false;
    // SQLite in WAL mode keeps three files together.
    for (const char* part : {"", "-wal", "-shm"})
        if (fs::exists(built.string() + part))
            fs::copy_file(built.string() + part, (dir / "registry.db").string() + part,
                          fs::copy_options::overwrite_existing);
    setenv("TOVALINE_REGISTRY", (dir / "registry.db").c_str(), 1);
    platform::SetRegistryPath(platform::FromUtf8((dir / "registry.db").string()));
    return true;
}

} // namespace tovaline_e2e
