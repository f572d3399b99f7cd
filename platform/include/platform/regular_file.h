// Opening a regular file to read it at once and close it, as a scan reads headers.
#pragma once

#include <string>

#include <sys/stat.h>

namespace platform {

// Opens the file at a POSIX path read-only and closed on exec, only when it is a
// regular file and without waiting on the way, as OpenRegularFile does, with the
// file's status in `status` from the same look; -1, errno set, otherwise. The
// descriptor keeps O_NONBLOCK: Linux reads a regular file alike either way, and a
// header read then costs open, fstat, read and close. A read that still answers
// EAGAIN calls ClearNonBlocking and reads again.
int OpenRegularFileToRead(const std::string& native, struct stat& status);
// Takes O_NONBLOCK off the descriptor; false, errno set, when it cannot.
bool ClearNonBlocking(int fd);

} // namespace platform
