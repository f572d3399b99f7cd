/*
 * Passes the folder and the name test to the platform function of the same name, returning its
 * list unchanged.
 */
#include "tasks/left_files.h"

#include <platform/writer_hold.h>

namespace Quaymark {

std::list<std::string>
RemoveFilesOfEndedWriters(const std::string& folder,
                          const std::function<bool(const std::string& name, unsigned long& process)>& writerOf)
{
    return platform::RemoveFilesOfEndedWriters(folder, writerOf);
}

} // namespace Quaymark
