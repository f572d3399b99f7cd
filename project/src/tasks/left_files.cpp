#include "tasks/left_files.h"

#include <platform/writer_hold.h>

#include <cerrno>
#include <csignal>
#include <limits>
#include <list>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace Quaymark {
namespace {

bool WriterProcessEnded(unsigned long process)
{
    if (process == 0 || process > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
        return true;
    return ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
}

} // namespace

std::list<std::string>
RemoveFilesOfEndedWriters(const std::string& folder,
                          const std::function<bool(const std::string& name, unsigned long& process)>& writerOf)
{
    std::list<std::string> kept;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return kept;
    const unsigned long self = static_cast<unsigned long>(::getpid());
    std::list<std::string> left;
    while (const dirent* entry = ::readdir(listing)) {
        unsigned long process = 0;
        if (writerOf(entry->d_name, process) && (process == self || WriterProcessEnded(process)))
            left.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    // A file that cannot be removed is left to the next writer; this one's own
    // file takes another name.
    // One that a living writer holds is its own, whatever its number says: a writer of
    // another machine sharing the folder.
    for (const std::string& name : left)
        if (!platform::HeldByAWriter(AT_FDCWD, folder + "/" + name) && ::unlink((folder + "/" + name).c_str()) != 0 &&
            (errno == EPERM || errno == EACCES))
            kept.push_back(name);
    return kept;
}

} // namespace Quaymark
