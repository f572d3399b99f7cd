// Files that a writer leaves beside its target while it writes (a partial
// output, a project being saved) carry the writer's process in their names. A
// writer that was killed leaves its file behind; the next writer of the same
// target removes it, and leaves alone the files of writers that still run.
#pragma once

#include <functional>
#include <list>
#include <string>

namespace Quaymark {

// Removes the files of `folder` whose names `writerOf` takes (setting the
// process the name carries) and whose process is this one or has ended; a
// number no process can have counts as ended. `writerOf` takes only the names
// of this machine's writers, whose numbers are this machine's processes. Returns the names of such files
// that the folder keeps from this user (another user's, where only a file's owner
// may remove it).
std::list<std::string>
RemoveFilesOfEndedWriters(const std::string& folder,
                          const std::function<bool(const std::string& name, unsigned long& process)>& writerOf);

} // namespace Quaymark
