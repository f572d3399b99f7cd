// The file library the interchange layers ask about files, and the file
// operations under the KLV storage of MXF and AAF files.
#pragma once

#include <platform/wintypes.h>

namespace HJFileIO {

// True when the path names an existing regular file; false for a null or empty
// path, a folder, or a path the platform cannot map.
bool DoesFileExist(const wchar_t* path);

// A file handle of the library. It is a system file handle, so a client that
// is handed one may move bytes through the system's own file calls as well.
using Handle = HANDLE;
Handle InvalidHandle();

// Access values of Create: 0 reads, 1 reads and writes, 2 reads and writes a
// file that creation 1 makes (an existing file is emptied). Creation 0 opens
// an existing file.
constexpr LONG kAccessRead = 0;
constexpr LONG kAccessReadWrite = 1;
constexpr LONG kAccessCreate = 2;
constexpr LONG kCreationOpen = 0;
constexpr LONG kCreationCreate = 1;

// Options of the four-argument Create: four flag bytes and a flags word.
struct CreateOptions {
    // Byte 0: the file goes away when this handle closes. Byte 1: hidden (no
    // meaning here). Byte 2: the flags word is honoured. Byte 3: the handle
    // shares the file with another handle of the caller (always allowed here).
    BYTE flags[4] = {};
    // Win32 file flags: FILE_FLAG_DELETE_ON_CLOSE, and FILE_FLAG_NO_BUFFERING
    // and FILE_FLAG_SEQUENTIAL_SCAN, which become hints to the system cache
    // (reads stay allowed at any offset and size).
    DWORD flagsWord = 0;
};
constexpr DWORD kFlagNoBuffering = 0x20000000u;
constexpr DWORD kFlagSequentialScan = 0x08000000u;
constexpr DWORD kFlagDeleteOnClose = 0x04000000u;

// The result of a failed Seek: all ones in the low word and zero in the high
// word; a position of that value is told apart by a last error of zero.
constexpr LONGLONG kSeekFailed = 0xFFFFFFFFLL;

// Seek modes.
constexpr LONG kSeekBegin = 0;
constexpr LONG kSeekCurrent = 1;
constexpr LONG kSeekEnd = 2;

// The operations, as a table a test may replace with a double of its own.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual Handle Create(const wchar_t* path, LONG access, LONG creation, const CreateOptions* options) = 0;
    virtual bool Read(Handle file, void* buffer, DWORD size, DWORD* read) = 0;
    virtual bool Write(Handle file, const void* buffer, DWORD size, DWORD* written) = 0;
    virtual LONGLONG Seek(Handle file, LONGLONG offset, LONG mode) = 0;
    virtual LONG SetCurrentPosition(Handle file, LONGLONG position) = 0;
    virtual bool SetEndOfFile(Handle file) = 0;
    virtual bool Close(Handle file) = 0;
    // The error of the calling thread's last failed operation (a system error
    // number), 0 after a success.
    virtual LONG LastError() = 0;
};

// The table in use; null restores the system's files.
void SetFileSystemForTesting(FileSystem* files);

// Opens or creates a file; the invalid handle on failure, with the last error set.
Handle Create(const wchar_t* path, LONG access, LONG creation);
Handle Create(const wchar_t* path, LONG access, LONG creation, const CreateOptions& options);
// Moves up to size bytes at the handle's position; false on failure. A read at
// the end of the file succeeds with fewer bytes (0 at the end).
bool Read(Handle file, void* buffer, DWORD size, DWORD* read);
bool Write(Handle file, const void* buffer, DWORD size, DWORD* written);
// The new position, or kSeekFailed with the last error set.
LONGLONG Seek(Handle file, LONGLONG offset, LONG mode);
// 0 when the position was set, else the system error number.
LONG SetCurrentPosition(Handle file, LONGLONG position);
// Cuts or extends the file at the handle's position.
bool SetEndOfFile(Handle file);
bool Close(Handle file);
LONG GetLastError();

} // namespace HJFileIO
