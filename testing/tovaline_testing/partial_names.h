// The names a writer gives a file while it writes it, for a test that lays a file under
// such a name or looks for one: the partial name is the platform's own form, which the
// writers take, so that every test follows the one rule.
#pragma once

#include <platform/file.h>
#include <platform/text.h>

#include <filesystem>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace tovaline_test {

// The partial name (no folder) of the file `name` as process `process` of the machine
// `host` (this one when empty) writes it beside its final name.
inline std::string PartialName(const std::string& name, unsigned long process = static_cast<unsigned long>(::getpid()),
                               const std::wstring& host = {})
{
    return platform::ToUtf8(platform::PartialPathOf(platform::FromNameBytes(name), process, host));
}

// The name of a project save's copy of the file `name` beside it, as process `process` of
// the machine `host` (this one when empty) makes it: "<name>.saving-<host>.<process>".
inline std::string SavingCopyName(const std::string& name,
                                  unsigned long process = static_cast<unsigned long>(::getpid()),
                                  const std::wstring& host = {})
{
    return name + ".saving-" + platform::ToUtf8(host.empty() ? platform::PartialNameHost() : host) + "." +
           std::to_string(process);
}

// The file of `folder` that no name shows (O_TMPFILE), with more than `bytes` in it, which
// the process `pid` holds, as that process's own descriptor of it ("/proc/<pid>/fd/N"); empty
// while it holds none. The system names such a file "#<inode> (deleted)" in the folder it was
// made in.
inline std::filesystem::path NamelessFileOf(pid_t pid, const std::filesystem::path& folder, off_t bytes = 0)
{
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = ::opendir(descriptors.c_str());
    if (!listing)
        return {};
    const std::string within = folder.string() + "/#";
    const std::string deleted = " (deleted)";
    std::filesystem::path found;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string own = descriptors + "/" + entry->d_name;
        char target[4096];
        const ssize_t got = ::readlink(own.c_str(), target, sizeof target - 1);
        if (got <= 0)
            continue;
        const std::string named(target, static_cast<std::size_t>(got));
        struct stat status {};
        if (named.rfind(within, 0) == 0 && named.find('/', within.size()) == std::string::npos &&
            named.size() > deleted.size() &&
            named.compare(named.size() - deleted.size(), deleted.size(), deleted) == 0 &&
            ::stat(own.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 0 &&
            status.st_size > bytes) {
            found = own;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

} // namespace tovaline_test
