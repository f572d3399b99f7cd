// A registry of the fuzz program's own, so that a target that reaches the
// library's settings never reads or writes the user's.
#pragma once

#include <platform/registry.h>
#include <platform/text.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quaymark_fuzz {

namespace detail {

inline char* OwnRegistryFolder()
{
    static char folder[] = "/tmp/quaymark-fuzz-registry-XXXXXX";
    return folder;
}

inline void RemoveOwnRegistry()
{
    std::error_code ignored;
    std::filesystem::remove_all(OwnRegistryFolder(), ignored);
}

} // namespace detail

// Points the registry at a new folder, removed when the process ends; once per
// process, false when the folder could not be made.
inline bool UseOwnRegistry()
{
    static const bool made = [] {
        if (!mkdtemp(detail::OwnRegistryFolder()))
            return false;
        platform::SetRegistryPath(platform::FromUtf8(std::string(detail::OwnRegistryFolder()) + "/registry.db"));
        std::atexit(&detail::RemoveOwnRegistry);
        return true;
    }();
    return made;
}

} // namespace quaymark_fuzz
