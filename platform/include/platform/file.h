// Files, folders and volumes as the media-core code calls them, on POSIX.
//
// Paths are the system's wide paths in POSIX form: '/' is the one separator,
// and a backslash is an ordinary character of a name, as the system gives it
// (platform::ToNativePath). Paths that only a Windows system writes, a drive
// ("c:\..." or "c:/...") and a network name ("\\server\..." or "//server/..."),
// name nothing here: calls on them fail with ERROR_PATH_NOT_FOUND and
// ERROR_BAD_NETPATH.
//
// Share modes are accepted and not enforced: POSIX files have no mandatory
// sharing, so an open never fails with ERROR_SHARING_VIOLATION.
#pragma once

#include "platform/sync.h" // CloseHandle closes file handles

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <sys/types.h>

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
// Access to a file's attributes and times only: the file is opened without
// read permission (O_PATH), so a file the user may not read still gives them.
// Reads and writes through such a handle fail.
constexpr DWORD FILE_READ_ATTRIBUTES = 0x80;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD FILE_ATTRIBUTE_OFFLINE = 0x1000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};

// Opens or creates a file (folders cannot be opened). A file made new (CREATE_ALWAYS,
// CREATE_NEW, or OPEN_ALWAYS over a missing name) is a whole file's partial file
// (WholeFileWriter) that takes the name when its last handle is closed after writes that all
// went in: until then the name keeps what it held, and CloseHandle fails when the commit does.
// FILE_FLAG_DELETE_ON_CLOSE removes the file when the handle is closed (one made new is made
// under its name, private and held); FILE_ATTRIBUTE_READONLY on a new file leaves it without
// write permission. Close with CloseHandle.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// `overlapped` must be null.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL FlushFileBuffers(HANDLE file);
// Cuts or extends the file at its current position.
BOOL SetEndOfFile(HANDLE file);
// The volume serial number is the device number folded to 32 bits, the file
// index the inode number.
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
// The file's times; any of the three may be null. POSIX keeps no creation
// time: the status-change time stands in for it.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// -1 when a is earlier than b, 0 when they are equal, 1 when a is later.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// Attributes: read-only when the owner may not write; hidden for names that
// begin with '.'; a symbolic link adds FILE_ATTRIBUTE_REPARSE_POINT to what its
// target has (only that flag when the target is missing).
DWORD GetFileAttributesW(LPCWSTR path);
// Only FILE_ATTRIBUTE_READONLY changes anything: it clears or restores the
// owner's write permission.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
// Removes a file or a symbolic link (never what the link points to).
BOOL DeleteFileW(LPCWSTR path);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
// Removes an empty folder, or a symbolic link that points to a folder.
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);

// Lists a folder: the pattern's last component may hold '*' and '?'. Entries
// come in directory order and include "." and "..". Links are reported as
// links (attributes as GetFileAttributesW), never entered.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);

BOOL GetDiskFreeSpaceExW(LPCWSTR path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree);
// Creates "<folder>/<up to 3 characters of prefix><hex number>.TMP". A `unique`
// of 0 chooses an unused number and creates the empty file; otherwise the name
// is only formed. Returns the number used, 0 on failure. `out` holds MAX_PATH.
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR out);
// The folder for temporary files (TMP, TEMP or TMPDIR when absolute, else
// /tmp) in system form with a trailing '/'. Returns its length, or the size
// needed with the terminator when `size` is too small.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);

// CRT path helpers. _wfullpath makes a path absolute against the current
// folder and folds "." and ".."; null on failure (and
// when the result would not fit `size`). With a null buffer it allocates one
// with malloc.
wchar_t* _wfullpath(wchar_t* absolute, const wchar_t* relative, size_t size);
// Splits a path into drive (always empty here), folder (ending with its separator), base
// name and extension (from the last '.'); any output may be null with size 0.
// Returns 0, EINVAL for a null path or a null-sized output, ERANGE for an
// output too small (all outputs are then emptied).
int _wsplitpath_s(const wchar_t* path, wchar_t* drive, size_t driveSize, wchar_t* dir, size_t dirSize,
                  wchar_t* fname, size_t fnameSize, wchar_t* ext, size_t extSize);
constexpr size_t _MAX_DRIVE = 3;
constexpr size_t _MAX_DIR = 256;
constexpr size_t _MAX_FNAME = 256;
constexpr size_t _MAX_EXT = 256;

#define CreateFile CreateFileW
#define GetFileAttributes GetFileAttributesW
#define SetFileAttributes SetFileAttributesW
#define DeleteFile DeleteFileW
#define CreateDirectory CreateDirectoryW
#define RemoveDirectory RemoveDirectoryW
#define MoveFileEx MoveFileExW
#define FindFirstFile FindFirstFileW
#define FindNextFile FindNextFileW
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExW
#define GetTempFileName GetTempFileNameW

namespace platform {

// The one separator of the folders and names of a path.
constexpr wchar_t kPathSeparator = L'/';
constexpr bool IsPathSeparator(wchar_t c)
{
    return c == kPathSeparator;
}
// Where the last name of a path starts after its separator (npos when the path is
// one name): the folder is what comes before it, the name what follows.
std::size_t LastPathSeparator(std::wstring_view path);
// The name a path ends with (the whole path when it holds no separator).
std::wstring_view PathNameOf(std::wstring_view path);
// Whether a path is one that only a Windows system writes: a drive ("X:" alone
// or before either separator) or a network path ("\\server" or "//server").
bool IsDrivePath(std::wstring_view path);
bool IsNetworkPath(std::wstring_view path);
// The bytes of a system path (its UTF-8, and the bytes of names that are not
// UTF-8 as FromNativePath holds them), or false with `error` set (ERROR_PATH_NOT_FOUND
// for a drive path, ERROR_BAD_NETPATH for a network path, ERROR_INVALID_PARAMETER
// for an empty one).
bool ToNativePath(std::wstring_view path, std::string& native, DWORD& error);
// The system form of a POSIX path's bytes, which need not be UTF-8 text
// (platform::FromNameBytes): ToNativePath gives the same bytes back.
std::wstring FromNativePath(std::string_view native);
// Folders and names are joined with '/', one separator between them however the
// folder ends. An empty folder gives the name alone.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view name);
// A path read from a stored file that a Windows system may have written: a drive
// path ("X:\...") or a network path ("\\server\...") has its '\' separators turned
// into '/', so that it names what it named there and is refused here as such; any
// other path is a POSIX path, its backslashes characters of its names.
std::wstring PosixPathOf(std::wstring_view path);
// The most bytes one name of a path (a folder's or a file's) may take here.
constexpr std::size_t kMaxNameBytes = 255;
// The bytes of the longest name of `path` in UTF-8.
std::size_t LongestNameBytes(std::wstring_view path);
// A name of a path longer than this system can write it under: its bytes and
// the most it may have; both 0 when every name fits. The file's own name leaves
// room for the partial name it is written under (PartialPathOf).
struct NameTooLong {
    std::size_t bytes = 0;
    std::size_t most = 0;
};
NameTooLong WrittenNameTooLong(std::wstring_view path);
// A POSIX time as the file times of GetFileTime give it: 100-nanosecond ticks
// since 1601, so that a time read by fstat compares as theirs do.
FILETIME FileTimeOf(const timespec& time);
// The POSIX descriptor behind a file handle, for hints to the system cache;
// -1 for any other handle. The descriptor stays the handle's.
int FileDescriptorOf(HANDLE file);

// A file takes its final name only when it is whole: it is written under a
// hidden partial name beside it, "<folder>/.<name>.<host>.<process>.part", and then
// committed. The name says whose the file is, the machine's and the process's, so that a
// later run can tell a partial file of a process of this machine that died from one still
// being written, and never takes a file of another machine sharing the folder for one.
//
// The host of a partial name: a machine's name before its domain, each character other
// than a letter, digit or '-' given as '-', "localhost" for none, and a name longer than
// kMostPartialNameHostBytes cut to its start and a hash of the whole.
constexpr std::size_t kMostPartialNameHostBytes = 20;
std::wstring PartialNameHostOf(std::string_view hostName);
// This machine's host in partial names, from its name as the process first asks for it.
const std::wstring& PartialNameHost();
// The partial path of `finalPath` for `process` of `host` (this machine when empty).
std::wstring PartialPathOf(std::wstring_view finalPath, unsigned long process, std::wstring_view host = {});
// The final path a partial path was made for; any other path as it is. Writers
// record this in what they write, never the name they write under.
std::wstring FinalPathOf(std::wstring_view path);
// Where a writer given `writtenPath` writes a further file of its own whose
// final path is `finalPath`: a partial path of the same host and process when
// `writtenPath` is a partial one, so that the file follows its output to its
// final name; `finalPath` itself otherwise.
std::wstring CompanionPathOf(std::wstring_view writtenPath, std::wstring_view finalPath);
// The final name, the process and the host of a partial file name (no folder); false
// for any other name.
bool SplitPartialName(std::wstring_view name, std::wstring* finalName, unsigned long* process,
                      std::wstring* host = nullptr);
// The same for a partial name of this machine's processes alone: a file a removal rule
// may take for one a process of this machine left.
bool IsThisHostsPartialName(std::wstring_view name, std::wstring* finalName, unsigned long* process);
// A partial file this process made (O_CREAT|O_EXCL|O_NOFOLLOW) and holds open until its
// commit. Each later open of its path in this process, CreateFileW's and the hardware
// layer's alike, takes a new descriptor of that very file, never whatever another user put
// under the name since; creating opens (CREATE_NEW among them) are met by it as made.
void HoldMadeFile(const std::string& native, int fd);
void LetGoMadeFile(const std::string& native);
// A new descriptor of the file held at `native`, with open's access flags (O_TRUNC empties
// it, O_CREAT and O_EXCL are met by the file being this process's own); -1 with errno set
// when it cannot be had, -2 when no file is held at that path.
int OpenMadeFile(const std::string& native, int flags);
// A further file a writer makes beside an output it was handed to write (a matte, a sound
// file), under a partial name of this process (CompanionPathOf): made new here, private and held
// before any other process can open it (MakeHeldFile, with open's access flags; its run's commit
// gives it `mode` under the umask) and held as
// a made file by a descriptor of this layer's own until the run of that output takes it
// (TakeCompanionFiles). A name another user laid there is never opened: -1 with EEXIST. The
// caller's descriptor is returned; it closes it as ever.
int MakeCompanionFile(const std::string& native, int flags, mode_t mode);
// The folder at the POSIX path `folder`, open as `descriptor`, is a run's output folder while
// it is held: companion files made under that path are made within this descriptor, in the
// folder the run holds, however the path leads meanwhile (a folder above it moved and a link
// laid in its place). Held as often as it is let go; the layer keeps a descriptor of its own.
void HoldOutputFolder(const std::string& folder, int descriptor);
void LetGoOutputFolder(const std::string& folder);
// The companion files this process made that `wanted` takes by their POSIX path, each with the
// held descriptor, which is the caller's from then on (close it after LetGoMadeFile): only
// files made by MakeCompanionFile, never a name found in a folder.
std::list<std::pair<std::string, int>> TakeCompanionFiles(const std::function<bool(const std::string&)>& wanted);
// The path of a descriptor's own entry ("/proc/self/fd/N"), which an open reaches the very
// file the descriptor holds by, whatever its name holds now: for a library that opens by name.
std::string DescriptorPath(int fd);
// A file of this process's run (a lock file it holds) that goes with the run when
// the process ends at once, as the partial files it holds do.
void RemoveAtAnAbruptEnd(const std::string& native, int fd);
void KeepAtAnAbruptEnd(const std::string& native);
// Removes the held partial files and the files above that still bear their names,
// for a process that ends at once (out of memory, a stop its storage never
// answers). It allocates nothing and waits for no other thread.
void RemoveRunFilesNow();
// Whether the name `name` in the folder open as `folder` is still the file open as `fd`:
// 0 when it is, ENOENT when the name is gone, EEXIST when another file or a link has taken
// it, or the error of the look.
int MadeFileUnderName(int folder, const std::string& name, int fd);
// Commits a partial file through its descriptors, never by its name: the file open as `fd`,
// made under `partialName` in the folder open as `folder` (O_PATH will do), is flushed, given
// the permissions of the file it replaces (and its owner and group where this process may set
// them, a link under the final name being no such file), or `mode` when there is none (for a
// file MakeHeldFile made and `mode` below 0, the mode it was made for),
// renamed over `finalName` within that folder in one step and the folder flushed, so that
// after a crash the final name holds either the earlier file or the new one whole.
// `mayRename`, when given, is asked just before the rename: false leaves both names as they
// are, with ERROR_CANCELLED. A partial name that no longer names the file, before or after
// the rename, fails the commit with ERROR_FILE_NOT_FOUND (errno ENOENT when the name is gone,
// EEXIST when another file or a link took it) and leaves the final name as it was or without
// a file; on every failure errno is set too.
bool CommitMadeFile(int folder, const std::string& partialName, int fd, const std::string& finalName, int mode = -1,
                    const std::function<bool()>& mayRename = nullptr);
// Whether the last commit (or whole-file write) of this thread that failed did so after the rename: its
// folder could not be opened for the flush. The new file then has its final name
// (the earlier one is gone) but may not be on disk; the error says why.
bool LastCommitLeftFileInPlace();
// What became of the folder of such a commit, in words that follow "is in place, but ": its
// folder could not be opened for the flush, or it was opened and its flush failed (a file system
// that cannot exchange two names had replaced the earlier file already).
const char* LastCommitInPlaceWords();
// While one lives, a commit of this thread whose final name holds no file yet gives
// the file it made this group (where the maker is a member of it) and mode on its
// descriptor before the file takes its name; a file that replaces another keeps the
// replaced one's, as always.
class FreshFileShape {
public:
    FreshFileShape(unsigned group, unsigned mode);
    ~FreshFileShape();
    FreshFileShape(const FreshFileShape&) = delete;
    FreshFileShape& operator=(const FreshFileShape&) = delete;
    unsigned Group() const { return m_group; }
    unsigned Mode() const { return m_mode; }

private:
    unsigned m_group;
    unsigned m_mode;
    const FreshFileShape* m_outer;
};
// Writes the bytes as the whole file at `finalPath`: into a partial file of this process, then
// committed, with the permissions of the file it replaces (or `mode` when it is 0 or more). On failure the partial file
// is removed, the final name is untouched, and the last error and errno are set.
bool WriteWholeFile(std::wstring_view finalPath, std::string_view bytes, int mode = -1);
// A file written whole and then committed, for writers whose bytes come in pieces, from another
// file, or through a library that opens the partial path by name. The writer makes the partial
// file beside `finalPath` (PartialPathOf, this process) in the folder it holds open, private and
// held before any other process can open it (MakeHeldFile), and given `createMode` under the
// umask at its commit unless `mode` or a file it replaces gives another: a name an earlier run of this very
// process number on this machine left goes first, and a link under it is removed, never followed; a partial file this
// process still holds is refused with EBUSY, and a device under the final name (only the
// administrator makes one) with ENXIO before anything is made. The file is held (HoldMadeFile) until the writer goes,
// so that an open of the partial path in this process reaches it and nothing else. Every call
// checks each result: on a failure it returns false with errno and the last error set (Failure()
// keeps the first), and Commit then refuses. Commit is CommitMadeFile with `mode`; a writer that
// goes uncommitted removes its partial file while the name still holds it.
class WholeFileWriter {
public:
    explicit WholeFileWriter(std::wstring_view finalPath, int mode = -1, mode_t createMode = 0666);
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Whether the partial file was made and no call has failed since.
    bool Good() const { return m_fd >= 0 && m_failure == 0; }
    // The errno of the first failure, 0 while there is none, and the system's error for it.
    int Failure() const { return m_failure; }
    DWORD Error() const { return m_error; }
    // The descriptor of the partial file, -1 when it was not made. It stays the writer's.
    int Descriptor() const { return m_fd; }
    const std::wstring& PartialPath() const { return m_partial; }
    // Appends the bytes at the file's offset, all of them or a failure.
    bool Write(std::string_view bytes);
    // Appends the whole of the regular file at the POSIX path `source`.
    bool CopyFrom(const std::string& source);
    // A stdio stream that writes the partial file through a descriptor of its own, for writers
    // that print; the caller closes it (fclose's result checked) before the commit. Null with
    // errno set when it cannot be had.
    std::FILE* OpenStream();
    // Flushes and renames the partial file to its final name (CommitMadeFile).
    bool Commit(const std::function<bool()>& mayRename = nullptr);
    // Flushes the partial file, gives it the writer's mode (when 0 or more) and gives it its
    // final name only while no file or link holds that name (EEXIST otherwise), then flushes
    // the folder: for a copy that must be a file of its own, never another's under its name.
    bool CommitAsNew();

private:
    bool Fail(int failure);
    // A call after a failure, or after the commit: the first failure's cause again.
    bool Refuse();

    std::wstring m_partial;
    std::string m_partialNative;
    std::string m_partialName;
    std::string m_finalName;
    int m_mode = -1;
    int m_folder = -1;
    int m_fd = -1;
    int m_failure = 0;
    DWORD m_error = ERROR_SUCCESS;
    bool m_committed = false;
};

// Opens the file at a POSIX path (open's flags and mode) only when it is a
// regular file, and without waiting on the way: opening a pipe with no writer,
// or some devices, would block for good. A name that is there is looked at
// before it is opened, so that no device's driver is run by the open. A pipe,
// device or socket is refused with ENXIO, a folder with EISDIR, a link that
// O_NOFOLLOW refuses with ELOOP; -1 then, with errno set.
int OpenRegularFile(const std::string& native, int flags, mode_t mode = 0);

// Opens the file at a POSIX path to write it in place (open's access flags, O_APPEND among them;
// made with `mode` under the umask when missing), for a log that many runs add to: only a
// regular file of this user's own with one name, never a link (ELOOP), a pipe, device or socket
// (ENXIO), or another user's file or a hard link to another file laid under the name (EPERM);
// -1 then, with errno set.
int OpenOwnFileInPlace(const std::string& native, int flags, mode_t mode);

// Whether a file could be written at the POSIX path `native`, found without opening it or
// making anything under a name: a file there is looked at (only a regular file this user may
// write passes; a pipe or device is never opened), a missing one is tried as a file without a
// name in its folder (or one of a name of its own, made new and removed at once). False when
// the try itself failed to close or remove what it made.
bool CanWriteFileAt(const std::string& native, bool& canWrite);

// Folders made and entries renamed within their folders' descriptors, never by a name taken
// twice: the folder a name is in is opened as the system walks the caller's path, and the
// name is then made or renamed within it (mkdirat, renameat2), which never follows a link
// under it. Each is false with errno set.
// The folder at `native` (mode under the umask); EEXIST when its name is taken.
bool MakeFolder(const std::string& native, mode_t mode = 0777);
// The folder at `native` and every missing folder above it, each made in its parent's
// descriptor and entered from there without following a link, so that a link laid under a
// name it made is refused (ELOOP, ENOTDIR), never written through; the folders that are there
// already are walked as the system walks them. `made`, when given, gets the paths of the
// folders made, outermost first. A folder already there is no failure.
bool MakeFolders(const std::string& native, mode_t mode = 0777, std::vector<std::string>* made = nullptr);
// Renames `from` to `to`, over a file under `to` only when `replace` (EEXIST otherwise).
bool RenameEntry(const std::string& from, const std::string& to, bool replace);
// The same for the paths of other systems, with their contracts: MakeFolder as
// CreateDirectoryW (ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND), RenameEntry as MoveFileExW
// (ERROR_ALREADY_EXISTS without `replace`), the last error set on failure.
BOOL MakeFolder(std::wstring_view path);
BOOL MakeFolders(std::wstring_view path, std::vector<std::wstring>* made = nullptr);
BOOL RenameEntry(std::wstring_view from, std::wstring_view to, bool replace);

// How programs share a file that POSIX opens never refuse: an advisory lock
// on "<folder>/.<name>.lock" beside it, exclusive for writers and shared for
// readers, taken without waiting. A lock file another user made is opened to
// read, which a lock needs no more than. Held() is false when another holder keeps
// the file (the share violation of other systems).
class FileAdvisoryLock {
public:
    FileAdvisoryLock(std::wstring_view file, bool exclusive);
    // The same, waiting up to patience for the holder to let go: for stores that
    // every program of an installation rewrites in turn.
    FileAdvisoryLock(std::wstring_view file, bool exclusive, std::chrono::milliseconds patience);
    ~FileAdvisoryLock();
    FileAdvisoryLock(const FileAdvisoryLock&) = delete;
    FileAdvisoryLock& operator=(const FileAdvisoryLock&) = delete;
    bool Held() const { return m_held; }
    // False when the folder cannot take a lock file at all.
    bool Usable() const { return m_fd >= 0; }
    // Why the lock file could not be opened or locked (errno); 0 when it was, or
    // when another holder kept it past the patience.
    int Error() const { return m_error; }
    // The group and the read and write bits (with the owner's) that a guarded file
    // its holder makes afresh under the lock is to have: the lock file's, which are
    // those of the folder whatever the maker's mask, so that every user who takes the
    // lock may then read and save it (see FreshFileShape). False without the lock.
    bool GuardedFileShape(unsigned& group, unsigned& mode) const;

private:
    int m_fd = -1;
    int m_error = 0;
    bool m_held = false;
};

// A lock that writers alone take, made as a transcode's lock on its output is: the lock file
// "<folder>/.<name>.lock" is made new by its taker, 0600 and held before any name shows it
// (MakeHeldFile), and removed as it lets go, so that no other user can open it, let alone keep
// it held. A lock file found under the name is waited for up to `patience` while a writer holds
// it (an exclusive lock the system shows, or one a try to take it meets where the system shows
// none); one that no writer holds (its taker ended, or an earlier build's lasting lock file that
// readers alone hold) is removed (RemoveLeftLockFile) and the lock made anew. A pipe, device or
// socket under the name is refused with ENXIO, a link with ELOOP, a folder with EISDIR.
class WritersLock {
public:
    WritersLock(std::wstring_view file, std::chrono::milliseconds patience);
    ~WritersLock();
    WritersLock(const WritersLock&) = delete;
    WritersLock& operator=(const WritersLock&) = delete;
    bool Held() const { return m_fd >= 0; }
    // Why the lock could not be made or taken (errno); 0 when it was, or when a writer kept
    // it past the patience.
    int Error() const { return m_error; }
    // The group and the read and write bits (with the owner's) that a guarded file the holder
    // makes afresh is to have: the guarded file's, or its folder's while it is not there, so
    // that every user who may save it may read and save it again (see FreshFileShape). False
    // without the lock.
    bool GuardedFileShape(unsigned& group, unsigned& mode) const;

private:
    std::string m_native;
    std::string m_lockNative;
    std::string m_name;
    int m_folder = -1;
    int m_fd = -1;
    int m_error = 0;
};

} // namespace platform
