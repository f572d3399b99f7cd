// The registry the project's benchmarks run against: a file of their own, never
// the user's, with the build's parser module registered, so that clips find
// their parsers as they do in an installed program.
#pragma once

#include <corbel/generic_objects.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quaymark_bench {

// False when the module could not be registered or the object system not started.
inline bool UseRegistryWithParsers(const std::filesystem::path& db)
{
    platform::SetRegistryPath(platform::FromUtf8(db.string()));
    const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    const std::string command = "'" + bin + "/tvregsvr' --registry '" + db.string() + "' install '" + bin +
                                "' register '" + bin + "/libharlen.so' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && SUCCEEDED(KQInitGenericObjects());
}

} // namespace quaymark_bench
