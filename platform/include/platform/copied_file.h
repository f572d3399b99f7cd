// Opening an existing file to change it without writing the file itself.
#pragma once

#include <platform/wintypes.h>

namespace platform {

// CreateFileW for a writer that changes a file it finds under `path` (OPEN_EXISTING, OPEN_ALWAYS
// or TRUNCATE_EXISTING with GENERIC_WRITE): the handle writes a copy of the file as read (empty
// for TRUNCATE_EXISTING), made private in the file's folder by the whole-file writer, and the
// file itself is never opened for writing. Closing the handle after whole writes commits the
// copy over the name, with the earlier file's mode, only while the name still holds the very
// file that was read (its device and inode as opened); otherwise the close fails with the
// system's error (ERROR_FILE_NOT_FOUND when the name holds another file or none) and the copy
// goes. Only a regular file of this user's own with one name is read so; a name with no file
// under OPEN_ALWAYS, and every other disposition or access, is CreateFileW's.
HANDLE CreateFileToReplace(LPCWSTR path, DWORD access, DWORD disposition, DWORD flagsAndAttributes);

} // namespace platform
