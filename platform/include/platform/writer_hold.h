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

namespace platform {

// What the system shows of the advisory locks on the file open as `at` (a descriptor
// of the file itself, `O_PATH` among them), learnt without opening it: a lock file
// this user may not read is still known to be held or left. `Unknown` where the
// system does not show every holder: a network or user-space file system, whose
// locks another machine may hold, or a process that sees only its own namespace's.
enum class LockHolding { Held, Free, Unknown };
// `holder` takes the process of a lock that is held, where the system names one.
LockHolding LockHoldingOf(int at, unsigned long* holder);

} // namespace platform
