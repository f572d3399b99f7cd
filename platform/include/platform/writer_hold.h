// A partial file is named after its writer's machine and process, which tells a
// file that a process of this machine left from one it still writes, and a file of
// another machine sharing the folder from this machine's. A machine that goes by
// this one's name may have any number, this one's among them: its writer therefore
// also holds the file (an advisory lock, which network file systems share between
// machines), and a file so held is never taken for one that a writer which ended left.
#pragma once

#include <functional>
#include <list>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Holds the partial file open as `fd` for the writer that made it: a reader's passing look
// at it is waited out. False with errno set (EWOULDBLOCK) when another process keeps it locked,
// which the writer fails with; a file system without such locks leaves it unheld, and true.
bool HoldAsWriter(int fd);
// Makes the file `name` in the folder open as `folder` (open's access flags, O_APPEND and
// O_NONBLOCK kept) and holds it (HoldAsWriter) before any other process can open it: a file
// no name shows (O_TMPFILE), made 0600 and held, then linked under the name; where the file
// system makes none, one made O_EXCL|O_NOFOLLOW with mode 0600 and held at once. It stays
// 0600 until its commit gives it the mode `createMode` under the umask makes (TakeFinalMode).
// Not `unnamed`, the file is made the second way, under its name from its make on, for a
// writer whose every open in its folder is to name what it opens (a transcode's files).
// -1 with errno set: EEXIST when the name is taken (nothing is made then), EWOULDBLOCK when
// another process holds it, with `holder` set to that process where the system names it.
int MakeHeldFile(int folder, const std::string& name, int flags, mode_t createMode, unsigned long* holder = nullptr,
                 bool unnamed = true);
// Makes a file no name shows in the folder open as `folder` (O_TMPFILE; open's access flags,
// O_APPEND and O_NONBLOCK kept), 0600 and held (HoldAsWriter): no other process can open it
// while it is written, and it vanishes with its process. CommitNamelessFile gives it its name
// and the mode `createMode` under the umask makes. -1 with errno set: EOPNOTSUPP, EISDIR or
// EINVAL where the file system makes no such file, EWOULDBLOCK when it cannot be held.
int MakeNamelessHeldFile(int folder, int flags, mode_t createMode, unsigned long* holder = nullptr);
// Commits a file MakeNamelessHeldFile made as CommitMadeFile commits one of a partial name,
// through its descriptors alone: it is shaped and flushed, and only then linked, under the
// final name where that holds no file, else under `partialName` (a name of this process) and
// renamed over the final name by the same rules. The partial name taken by another's file
// fails the commit with ERROR_FILE_EXISTS and leaves the final name as it was.
bool CommitNamelessFile(int folder, const std::string& partialName, int fd, const std::string& finalName,
                        const std::function<bool()>& mayRename = nullptr);
// The mode the file open as `fd` was made for by MakeHeldFile, let go from then on; -1 for
// a file it did not make.
int TakeFinalMode(int fd);
// Whether the name `name` in the folder open as `folder` (AT_FDCWD for a path)
// holds a regular file that a living writer holds. What else stands there (a link,
// a device, a pipe) is looked at, never opened.
bool HeldByAWriter(int folder, const std::string& name);
// Removes the files of the folder at `folder` whose names `writerOf` takes (setting the process
// the name carries) and whose process is this one or has ended; a number no process can have
// counts as ended, and a file a living writer holds stays whatever its number says (a writer of
// another machine sharing the folder). `writerOf` takes only the names of this machine's
// writers. Returns the names of such files that the folder keeps from this user (another
// user's, where only a file's owner may remove it).
std::list<std::string>
RemoveFilesOfEndedWriters(const std::string& folder,
                          const std::function<bool(const std::string& name, unsigned long& process)>& writerOf);
// The same within the folder open as `folder` (O_PATH will do); false with errno set when the
// folder cannot be listed.
bool RemoveFilesOfEndedWriters(int folder,
                               const std::function<bool(const std::string& name, unsigned long& process)>& writerOf,
                               std::list<std::string>& kept);
// Removes the lock file `found` (a file of one whose taker ended, or that no writer holds) from
// under `name` in the folder open as `folder`, never another made under the name meanwhile: it is
// first given a name of this process's own (never over another file), removed only when that is
// the very file found, else given its name back. 0 when the name no longer holds `found` (gone
// already among them), else the errno of the move.
int RemoveLeftLockFile(int folder, const std::string& name, const struct stat& found);
// The same within the folder open as `folder` (O_PATH will do), for the partial files of the
// name `finalName` that this machine's writers which ended left there; false with errno set
// when the folder cannot be listed.
bool RemovePartialFilesOfEndedWriters(int folder, const std::string& finalName);

} // namespace platform

namespace platform {

// What the system shows of the advisory locks on the file open as `at` (a descriptor
// of the file itself, `O_PATH` among them), learnt without opening it: a lock file
// this user may not read is still known to be held or left. `Unknown` where the
// system does not show every holder: a network or user-space file system, whose
// locks another machine may hold, or a process that sees only its own namespace's.
enum class LockHolding { Held, Free, Unknown };
// `holder` takes the process of a lock that is held, where the system names one (a writer's
// before a reader's); `byAWriter`, when given, whether any lock on it, held or waited for, is
// an exclusive one: a file that readers alone hold (shared locks) is held by no writer.
LockHolding LockHoldingOf(int at, unsigned long* holder, bool* byAWriter = nullptr);

} // namespace platform
