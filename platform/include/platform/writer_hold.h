// A partial file is named after its writer's machine and process, which tells a
// file that a process of this machine left from one it still writes, and a file of
// another machine sharing the folder from this machine's. A machine that goes by
// this one's name may have any number, this one's among them: its writer therefore
// also holds the file (an advisory lock, which network file systems share between
// machines), and a file so held is never taken for one that a writer which ended left.
#pragma once

#include <string>

namespace platform {

// Holds the partial file open as `fd` for the writer that made it, as far as the
// file system lets it: a reader's passing look at it, or a file system without
// such locks, leaves it unheld, and the write goes on all the same.
void HoldAsWriter(int fd);
// Whether the name `name` in the folder open as `folder` (AT_FDCWD for a path)
// holds a regular file that a living writer holds. What else stands there (a link,
// a device, a pipe) is looked at, never opened.
bool HeldByAWriter(int folder, const std::string& name);

} // namespace platform
