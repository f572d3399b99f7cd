#include "platform/registry.h"
#include "platform/text.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <iterator>
#include <limits>
#include <locale.h>
#include <memory>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>
#include <wctype.h>

namespace {

// What the database's storage last failed it with in this process, in words;
// the library's own codes say only that a call failed.
std::mutex g_storageFaultLock;
std::string g_storageFault;

// The words for a database call that failed on its storage ("cannot be read:
// Input/output error", "cannot be written: No space left on device"); empty
// for any other failure.
std::string storageCause(int extended, int systemError)
{
    const int primary = extended & 0xFF;
    if (primary == SQLITE_FULL)
        return std::string("cannot be written: ") + std::strerror(ENOSPC);
    if (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN && primary != SQLITE_PERM)
        return {};
    // A map or buffer of the storage that memory could not hold says nothing of the file.
    if (systemError == ENOMEM)
        return platform::kRegistryOutOfMemory;
    // A full disk refuses what is written, whatever call meets it.
    const bool full = systemError == ENOSPC || systemError == EDQUOT;
    const bool read = !full && extended != SQLITE_IOERR_WRITE && extended != SQLITE_IOERR_FSYNC &&
                      extended != SQLITE_IOERR_DIR_FSYNC && extended != SQLITE_IOERR_TRUNCATE &&
                      extended != SQLITE_IOERR_SHMSIZE && extended != SQLITE_IOERR_DELETE;
    return std::string(read ? "cannot be read: " : "cannot be written: ") +
           std::strerror(systemError != 0 ? systemError : EIO);
}

// The storage's words for the last call of `db`, which failed. The database takes
// a page whose read the storage failed for a damaged one: the file's own last
// error tells them apart.
std::string storageFailureOf(sqlite3* db)
{
    if (!db)
        return {};
    int extended = sqlite3_extended_errcode(db);
    int systemError = sqlite3_system_errno(db);
    int fileError = 0;
    if ((extended & 0xFF) == SQLITE_CORRUPT &&
        sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &fileError) == SQLITE_OK && fileError != 0 &&
        fileError != EAGAIN && fileError != EBUSY && fileError != EINTR) {
        extended = SQLITE_IOERR_READ;
        systemError = fileError;
    }
    return storageCause(extended, systemError);
}

void noteFailure(sqlite3* db)
{
    const std::string cause = storageFailureOf(db);
    if (cause.empty())
        return;
    std::lock_guard<std::mutex> hold(g_storageFaultLock);
    g_storageFault = cause;
}

// Whether the group `group` is the user's own alone: the user is its only member,
// by their entry or as the group's only listed member (a group of one's own, which a
// mask of 002 gives its folders the write of).
bool groupOfTheUserAlone(gid_t group, uid_t user)
{
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    std::vector<char> own(16384);
    passwd self{};
    passwd* selfFound = nullptr;
    if (::getpwuid_r(user, &self, own.data(), own.size(), &selfFound) != 0 || !selfFound)
        return false;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, self.pw_name) != 0)
            return false;
    bool members = found->gr_mem && *found->gr_mem;
    std::vector<char> next(16384);
    passwd other{};
    passwd* listed = nullptr;
    ::setpwent();
    bool alone = true;
    while (alone && ::getpwent_r(&other, next.data(), next.size(), &listed) == 0 && listed) {
        if (listed->pw_gid != group)
            continue;
        members = true;
        alone = listed->pw_uid == user;
    }
    ::endpwent();
    return alone && members;
}

// The folder of a path, without its last separator.
std::string registryFolderOf(const std::string& file)
{
    const std::size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

// Why the folder's access list (beyond its mode bits) lets another user write it, or
// nothing: a named user other than this one (or the superuser, who writes any folder),
// or a named group not of this user alone, given the write. Every named entry is bounded
// by the list's mask, which the mode's group bits show.
std::string accessListRefusal(const std::string& folder, const struct stat& status, uid_t user)
{
    static constexpr char kAccessList[] = "system.posix_acl_access";
    std::vector<unsigned char> list(512);
    ssize_t got = -1;
    for (int attempt = 0; attempt < 4; ++attempt) {
        got = ::getxattr(folder.c_str(), kAccessList, list.data(), list.size());
        if (got >= 0 || errno != ERANGE)
            break;
        const ssize_t needed = ::getxattr(folder.c_str(), kAccessList, nullptr, 0);
        if (needed < 0)
            break;
        list.resize(static_cast<std::size_t>(needed) + 64);
    }
    if (got < 0)
        return errno == ENODATA || errno == ENOTSUP
                   ? std::string()
                   : "is in the folder " + folder + ", whose access list cannot be read: " + std::strerror(errno);
    if ((status.st_mode & S_IWGRP) == 0)
        return {};
    // A version word, then entries of a tag, a permission and an id, all little-endian.
    const auto word = [&](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | list[at + static_cast<std::size_t>(i)];
        return value;
    };
    const std::size_t size = static_cast<std::size_t>(got);
    if (size < 4 || (size - 4) % 8 != 0 || word(0, 4) != 2)
        return "is in the folder " + folder + ", whose access list is of a form not known here";
    constexpr std::uint32_t kNamedUser = 0x02;
    constexpr std::uint32_t kNamedGroup = 0x08;
    constexpr std::uint32_t kWrite = 0x02;
    for (std::size_t at = 4; at < size; at += 8) {
        const std::uint32_t tag = word(at, 2);
        const std::uint32_t id = word(at + 4, 4);
        if ((word(at + 2, 2) & kWrite) == 0)
            continue;
        if ((tag == kNamedUser && id != user && id != 0) ||
            (tag == kNamedGroup && !groupOfTheUserAlone(static_cast<gid_t>(id), user)))
            return "is in the folder " + folder + ", which other users may write";
    }
    return {};
}

// Why the registry `file` is no place for the database, or nothing, judged before
// anything opens it: the database lays its side files (its journal, its log, its index
// of shared memory) beside the file the path leads to under fixed names, which a user
// who may write that folder could take first with a link or a file of their own. The
// folder is the user's own or the system's, and only its owner writes it, or a group of
// the user alone, by its mode and its access list; a side file already there is no link.
// A file that is not there yet is judged in the folder of its path.
std::string registryPlaceRefusal(const std::string& file)
{
    std::string target = file;
    if (char* resolved = ::realpath(file.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    } else {
        struct stat named {};
        if (::lstat(file.c_str(), &named) == 0 && S_ISLNK(named.st_mode))
            return "is a link that leads to no file";
    }
    // Named as the path names it, unless the path leads to another folder.
    std::string folder = registryFolderOf(target);
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return {};
    struct stat given {};
    if (::stat(registryFolderOf(file).c_str(), &given) == 0 && given.st_dev == status.st_dev &&
        given.st_ino == status.st_ino)
        folder = registryFolderOf(file);
    const uid_t user = ::geteuid();
    if (status.st_uid != user && status.st_uid != 0)
        return "is in the folder " + folder + ", which another user owns";
    if ((status.st_mode & S_IWOTH) != 0 ||
        ((status.st_mode & S_IWGRP) != 0 && !groupOfTheUserAlone(status.st_gid, user)))
        return "is in the folder " + folder + ", which other users may write";
    if (const std::string listed = accessListRefusal(folder, status, user); !listed.empty())
        return listed;
    // Every folder above it is judged too: one that another user owns or may write lets that
    // user move the folders below it away and lay their own in their place, unless only an
    // entry's owner may move it (a sticky folder, as /tmp) and the entry is the user's own or
    // the system's.
    std::string resolvedFolder = registryFolderOf(target);
    if (char* resolved = ::realpath(resolvedFolder.c_str(), nullptr)) {
        resolvedFolder = resolved;
        std::free(resolved);
    }
    for (std::string below = resolvedFolder; below != "/" && below.find('/') != std::string::npos;) {
        const std::string above = registryFolderOf(below);
        struct stat upper {};
        struct stat entry {};
        if (::stat(above.c_str(), &upper) != 0 || ::lstat(below.c_str(), &entry) != 0)
            break;
        if (upper.st_uid != user && upper.st_uid != 0)
            return "is under the folder " + above + ", which another user owns";
        const bool entryKept = (upper.st_mode & S_ISVTX) != 0 && (entry.st_uid == user || entry.st_uid == 0);
        const bool othersWrite = (upper.st_mode & S_IWOTH) != 0 ||
                                 ((upper.st_mode & S_IWGRP) != 0 && !groupOfTheUserAlone(upper.st_gid, user));
        if (othersWrite && !entryKept)
            return "is under the folder " + above + ", which other users may write";
        if (!entryKept && !accessListRefusal(above, upper, user).empty())
            return "is under the folder " + above + ", which other users may write";
        below = above;
    }
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        struct stat side {};
        const std::string sidePath = target + suffix;
        if (::lstat(sidePath.c_str(), &side) != 0 || (S_ISREG(side.st_mode) && side.st_nlink == 1))
            continue;
        const char* kind = S_ISLNK(side.st_mode)    ? "a link"
                           : S_ISDIR(side.st_mode)  ? "a folder"
                           : S_ISFIFO(side.st_mode) ? "a pipe"
                           : S_ISSOCK(side.st_mode) ? "a socket"
                           : S_ISREG(side.st_mode)  ? "a file of other names too"
                                                    : "a device";
        return "has the side file " + sidePath + ", " + kind + ", which the registry is never written through";
    }
    return {};
}

// The folders the registry's database files are opened in, each held by a descriptor from
// its judgement on: SQLite opens the database and its side files by their names, and its
// opens, its folder's flush and its removals of them are made in the held folder instead, so
// that a folder laid in the judged one's place after the judgement takes nothing.
struct HeldRegistryFolder {
    std::string folder; // the path SQLite names it by, resolved
    std::string base;   // the database's name in it
    int fd = -1;
    int users = 0;
};

std::mutex g_heldFoldersLock;
std::vector<HeldRegistryFolder>& heldFolders()
{
    static auto* held = new std::vector<HeldRegistryFolder>; // never destroyed, as the registry
    return *held;
}

sqlite3_syscall_ptr g_sqliteOpen = nullptr;
sqlite3_syscall_ptr g_sqliteUnlink = nullptr;
sqlite3_syscall_ptr g_sqliteStat = nullptr;
sqlite3_syscall_ptr g_sqliteAccess = nullptr;

// The held folder and the name in it that `path` gives, for a database held and its side
// files ("." for the folder itself); -1 for any other path. Called with the lock held.
int heldNameOf(const char* path, std::string& name)
{
    if (!path)
        return -1;
    const std::string_view given(path);
    for (const HeldRegistryFolder& held : heldFolders()) {
        if (given == held.folder) {
            name = ".";
            return held.fd;
        }
        const std::string prefix = held.folder == "/" ? "/" : held.folder + "/";
        if (given.size() <= prefix.size() || given.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string_view inside = given.substr(prefix.size());
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            if (inside == held.base + suffix) {
                name = std::string(inside);
                return held.fd;
            }
    }
    return -1;
}

int heldRegistryOpen(const char* path, int flags, int mode)
{
    {
        std::lock_guard<std::mutex> hold(g_heldFoldersLock);
        std::string name;
        if (const int folder = heldNameOf(path, name); folder >= 0) {
            if (name == ".")
                return ::openat(folder, ".", flags | O_DIRECTORY | O_CLOEXEC);
            return ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
        }
    }
    return reinterpret_cast<int (*)(const char*, int, int)>(g_sqliteOpen)(path, flags, mode);
}

int heldRegistryUnlink(const char* path)
{
    {
        std::lock_guard<std::mutex> hold(g_heldFoldersLock);
        std::string name;
        if (const int folder = heldNameOf(path, name); folder >= 0 && name != ".")
            return ::unlinkat(folder, name.c_str(), 0);
    }
    return reinterpret_cast<int (*)(const char*)>(g_sqliteUnlink)(path);
}

// SQLite's looks at its files (whether the database was moved, whether a log is there) see
// the held folder's, as its opens do.
int heldRegistryStat(const char* path, struct stat* status)
{
    {
        std::lock_guard<std::mutex> hold(g_heldFoldersLock);
        std::string name;
        if (const int folder = heldNameOf(path, name); folder >= 0)
            return ::fstatat(folder, name.c_str(), status, name == "." ? AT_EMPTY_PATH : 0);
    }
    return reinterpret_cast<int (*)(const char*, struct stat*)>(g_sqliteStat)(path, status);
}

int heldRegistryAccess(const char* path, int mode)
{
    {
        std::lock_guard<std::mutex> hold(g_heldFoldersLock);
        std::string name;
        if (const int folder = heldNameOf(path, name); folder >= 0)
            return ::faccessat(folder, name.c_str(), mode, 0);
    }
    return reinterpret_cast<int (*)(const char*, int)>(g_sqliteAccess)(path, mode);
}

// Sends SQLite's opens, looks and removals of files through the held folders, once a process.
bool mapDatabaseCallsToHeldFolders()
{
    static const bool mapped = [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
        if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall)
            return false;
        const struct {
            const char* name;
            sqlite3_syscall_ptr* earlier;
            sqlite3_syscall_ptr held;
        } calls[] = {
            {"open", &g_sqliteOpen, reinterpret_cast<sqlite3_syscall_ptr>(heldRegistryOpen)},
            {"unlink", &g_sqliteUnlink, reinterpret_cast<sqlite3_syscall_ptr>(heldRegistryUnlink)},
            {"stat", &g_sqliteStat, reinterpret_cast<sqlite3_syscall_ptr>(heldRegistryStat)},
            {"access", &g_sqliteAccess, reinterpret_cast<sqlite3_syscall_ptr>(heldRegistryAccess)},
        };
        for (const auto& call : calls)
            if (!(*call.earlier = vfs->xGetSystemCall(vfs, call.name)))
                return false;
        for (const auto& call : calls)
            if (vfs->xSetSystemCall(vfs, call.name, call.held) != SQLITE_OK)
                return false;
        return true;
    }();
    return mapped;
}

// The registry's folder, held from before its judgement until the connection that opened
// the database through it is closed; the path to open the database by, resolved.
class HeldRegistryPlace {
public:
    HeldRegistryPlace() = default;
    HeldRegistryPlace(const HeldRegistryPlace&) = delete;
    HeldRegistryPlace& operator=(const HeldRegistryPlace&) = delete;
    HeldRegistryPlace(HeldRegistryPlace&& other) noexcept { *this = std::move(other); }
    HeldRegistryPlace& operator=(HeldRegistryPlace&& other) noexcept
    {
        if (this != &other) {
            release();
            path_ = std::move(other.path_);
            folder_ = std::move(other.folder_);
            held_ = other.held_;
            other.held_ = false;
        }
        return *this;
    }
    ~HeldRegistryPlace() { release(); }

    // Judges the place of `file` (registryPlaceRefusal) with its folder held, and holds it:
    // the refusal's words, or those of a folder changed while it was judged; empty once held.
    std::string take(const std::string& file)
    {
        release();
        if (!mapDatabaseCallsToHeldFolders())
            return "cannot be opened: the database's opens cannot be held to its folder";
        std::string target = file;
        if (char* resolved = ::realpath(file.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
        std::string folder = registryFolderOf(target);
        const std::string base = target.substr(target.find_last_of('/') + 1);
        if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
            folder = resolved;
            std::free(resolved);
        }
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // A folder that cannot be had takes no file either: the database's open fails with its cause.
            path_ = file;
            return registryPlaceRefusal(file);
        }
        if (const std::string refused = registryPlaceRefusal(file); !refused.empty()) {
            ::close(fd);
            return refused;
        }
        // The folder held is the one judged, where its path still leads.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0 || ::stat(folder.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino) {
            ::close(fd);
            return "is in the folder " + folder + ", which was replaced while it was judged";
        }
        std::lock_guard<std::mutex> hold(g_heldFoldersLock);
        auto& folders = heldFolders();
        const auto known = std::find_if(folders.begin(), folders.end(), [&](const HeldRegistryFolder& entry) {
            return entry.folder == folder && entry.base == base;
        });
        struct stat before {};
        if (known != folders.end() && ::fstat(known->fd, &before) == 0 && before.st_dev == held.st_dev &&
            before.st_ino == held.st_ino) {
            ::close(fd);
            ++known->users;
        } else if (known != folders.end()) {
            // One folder of one path at a time: the later judgement holds the folder judged last.
            ::close(known->fd);
            known->fd = fd;
            ++known->users;
        } else {
            folders.push_back({folder, base, fd, 1});
        }
        folder_ = folder;
        path_ = (folder == "/" ? "" : folder) + "/" + base;
        held_ = true;
        return {};
    }
    const std::string& path() const { return path_; }
    void release()
    {
        if (!held_) {
            path_.clear();
            return;
        }
        held_ = false;
        std::lock_guard<std::mutex> hold(g_heldFoldersLock);
        auto& folders = heldFolders();
        const std::string base = path_.substr(path_.find_last_of('/') + 1);
        for (auto entry = folders.begin(); entry != folders.end(); ++entry)
            if (entry->folder == folder_ && entry->base == base && --entry->users == 0) {
                ::close(entry->fd);
                folders.erase(entry);
                break;
            }
        path_.clear();
    }

private:
    std::string path_;
    std::string folder_;
    bool held_ = false;
};

// Opens the database at `place`'s path, through its held folder, and never through a link.
int openHeldDatabase(const HeldRegistryPlace& place, sqlite3** db, int flags)
{
    const int rc = sqlite3_open_v2(place.path().c_str(), db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // SQLite names the files it opens after the path as it resolved it: the held one.
    const char* named = sqlite3_db_filename(*db, "main");
    return named && place.path() == named ? SQLITE_OK : SQLITE_CANTOPEN;
}

} // namespace

// An open key: the row it names and the rights it was opened with.
struct RegKey {
    sqlite3_int64 id;
    REGSAM access;
};

namespace {

using Id = sqlite3_int64;

constexpr ULONG_PTR kFirstRoot = 0x80000000u;
constexpr ULONG_PTR kLastRoot = 0x80000003u;
// The predefined roots are the rows 1 to 4, in the order of their handle values.
constexpr Id kRootCount = 4;
constexpr int kRegistryBusyTimeoutMs = 10000;

// When this process last waited the whole busy time in vain, on the steady clock.
std::atomic<std::int64_t> g_busyGaveUpMs{std::numeric_limits<std::int64_t>::min() / 2};

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits for a registry another program holds, as SQLite's own busy timeout does,
// for the busy time in all. A process that has just waited that long in vain
// does not wait again: the program the user waits for still holds the file, and
// a second wait would only double the time before its error.
int waitWhileBusy(void*, int count)
{
    if (count == 0 && steadyMs() - g_busyGaveUpMs.load() < kRegistryBusyTimeoutMs)
        return 0;
    static constexpr int kDelaysMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kSteps = static_cast<int>(std::size(kDelaysMs));
    int waited = 0;
    for (int i = 0; i < count && waited < kRegistryBusyTimeoutMs; ++i)
        waited += kDelaysMs[std::min(i, kSteps - 1)];
    if (waited >= kRegistryBusyTimeoutMs) {
        g_busyGaveUpMs = steadyMs();
        return 0;
    }
    sqlite3_sleep(std::min(kDelaysMs[std::min(count, kSteps - 1)], kRegistryBusyTimeoutMs - waited));
    return 1;
}

void waitForOtherPrograms(sqlite3* db)
{
    sqlite3_busy_handler(db, waitWhileBusy, nullptr);
}

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS key_values(
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, folded));
INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES
  (1, NULL, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),
  (2, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user'),
  (3, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),
  (4, NULL, 'HKEY_USERS', 'hkey_users');
)sql";

// ---- names ------------------------------------------------------------------

// Names are folded alike in every process sharing the database.
std::string fold(std::wstring_view name)
{
    return platform::ToUtf8(platform::ToLower(name));
}

std::wstring valueName(LPCWSTR name)
{
    return name ? std::wstring(name) : std::wstring();
}

// Splits a subkey path at backslashes. A leading backslash is refused, as
// RegCreateKeyEx refuses it; doubled and trailing backslashes are ignored.
bool splitPath(LPCWSTR subKey, std::vector<std::wstring>& parts)
{
    parts.clear();
    if (!subKey)
        return true;
    std::wstring_view path(subKey);
    if (!path.empty() && path.front() == L'\\')
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// ---- value data -------------------------------------------------------------

bool isText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::wstring wideFromBytes(const BYTE* data, DWORD size)
{
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!text.empty())
        std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
    return text;
}

void putLittleEndian(std::uint64_t v, int bytes, std::string& out)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The database form of a value as the caller hands it: strings become UTF-8
// (a multi-string keeps a NUL after each string), numbers little-endian bytes.
// A string ends at its first terminator, so a REG_SZ written without one reads
// back the same.
LSTATUS storedForm(DWORD type, const BYTE* data, DWORD size, std::string& out)
{
    out.clear();
    if (isText(type)) {
        std::wstring text = wideFromBytes(data, size);
        if (type != REG_MULTI_SZ) {
            out = platform::ToUtf8(std::wstring_view(text.c_str()));
            return ERROR_SUCCESS;
        }
        std::size_t pos = 0;
        while (pos < text.size() && text[pos] != L'\0') {
            std::size_t end = text.find(L'\0', pos);
            if (end == std::wstring::npos)
                end = text.size();
            out += platform::ToUtf8(std::wstring_view(text).substr(pos, end - pos));
            out.push_back('\0');
            pos = end + 1;
        }
        return ERROR_SUCCESS;
    }
    if (type == REG_DWORD || type == REG_QWORD) {
        if (size != (type == REG_DWORD ? sizeof(DWORD) : sizeof(QWORD)))
            return ERROR_INVALID_PARAMETER;
        QWORD v;
        if (type == REG_DWORD) {
            DWORD d;
            std::memcpy(&d, data, sizeof d);
            v = d;
        } else {
            std::memcpy(&v, data, sizeof v);
        }
        putLittleEndian(v, static_cast<int>(size), out);
        return ERROR_SUCCESS;
    }
    if (size)
        out.assign(reinterpret_cast<const char*>(data), size);
    return ERROR_SUCCESS;
}

std::uint64_t getLittleEndian(const std::string& bytes)
{
    std::uint64_t v = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    return v;
}

template <typename T> std::vector<BYTE> bytesOf(const T* items, std::size_t count)
{
    std::vector<BYTE> out(count * sizeof(T));
    if (count)
        std::memcpy(out.data(), items, out.size());
    return out;
}

// The caller's form of a stored value: terminated wchar_t strings (an empty
// multi-string reads as two terminators), numbers in host order.
std::vector<BYTE> callerForm(DWORD type, const std::string& stored)
{
    if (isText(type)) {
        std::wstring text = platform::FromUtf8(stored);
        // Each string of a multi-string ends with a terminator, the list with one more.
        if (type == REG_MULTI_SZ && (text.empty() || text.back() != L'\0'))
            text.push_back(L'\0');
        text.push_back(L'\0');
        return bytesOf(text.data(), text.size());
    }
    if (type == REG_DWORD && stored.size() == sizeof(DWORD)) {
        auto v = static_cast<DWORD>(getLittleEndian(stored));
        return bytesOf(&v, 1);
    }
    if (type == REG_QWORD && stored.size() == sizeof(QWORD)) {
        QWORD v = getLittleEndian(stored);
        return bytesOf(&v, 1);
    }
    return bytesOf(reinterpret_cast<const BYTE*>(stored.data()), stored.size());
}

// Hands a value out as RegQueryValueEx does: null data asks for the size only,
// a short buffer gets ERROR_MORE_DATA and the size it needs.
LSTATUS deliver(DWORD storedType, const std::vector<BYTE>& bytes, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (type)
        *type = storedType;
    auto needed = static_cast<DWORD>(bytes.size());
    if (!data) {
        if (size)
            *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed)
        std::memcpy(data, bytes.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of `*capacity` characters, terminator
// included; on success `*capacity` becomes the length without it.
LSTATUS deliverName(const std::wstring& name, LPWSTR buffer, LPDWORD capacity)
{
    if (name.size() + 1 > *capacity)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    *capacity = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// ---- database ---------------------------------------------------------------

// The prepared statements of the open connection, kept from call to call by
// their text: preparing the same few statements on every call was a tenth of
// a program's start-up. Used under the registry lock only.
struct PreparedStatements {
    sqlite3* db = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> idle;

    // Lets the connection's statements go: finalized when `finalize`, else only
    // forgotten (a connection inherited across fork is the parent's).
    void forget(bool finalize)
    {
        for (auto& [sql, statement] : idle)
            if (finalize)
                sqlite3_finalize(statement);
        idle.clear();
        db = nullptr;
    }
};

PreparedStatements& prepared()
{
    static PreparedStatements* p = new PreparedStatements; // never destroyed, as the registry
    return *p;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : sql_(sql)
    {
        PreparedStatements& cache = prepared();
        keep_ = cache.db == db;
        if (keep_) {
            // A statement already running (a nested call of the same text) is
            // not shared: this one is prepared afresh.
            if (auto it = cache.idle.find(sql); it != cache.idle.end()) {
                stmt_ = it->second;
                cache.idle.erase(it);
                ok_ = true;
                return;
            }
        }
        ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
        if (!ok_)
            noteFailure(db);
    }
    ~Statement()
    {
        PreparedStatements& cache = prepared();
        if (stmt_ && keep_ && cache.db == sqlite3_db_handle(stmt_) && !cache.idle.count(sql_)) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
            cache.idle.emplace(sql_, stmt_);
            return;
        }
        sqlite3_finalize(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, Id value)
    {
        ok_ = ok_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
        return *this;
    }
    Statement& bindText(int index, const std::string& text)
    {
        ok_ = ok_ && sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
                         SQLITE_OK;
        return *this;
    }
    Statement& bindBlob(int index, const std::string& bytes)
    {
        ok_ = ok_ && sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) ==
                         SQLITE_OK;
        return *this;
    }

    enum class Step { Row, Done, Error };
    Step step()
    {
        if (!ok_)
            return Step::Error;
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return Step::Row;
        ok_ = false;
        if (rc == SQLITE_DONE)
            return Step::Done;
        noteFailure(sqlite3_db_handle(stmt_));
        return Step::Error;
    }
    // Runs a statement that yields no row.
    bool run() { return step() == Step::Done; }

    Id integer(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string bytes(int column)
    {
        auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        int n = sqlite3_column_bytes(stmt_, column);
        return p && n > 0 ? std::string(p, static_cast<std::size_t>(n)) : std::string();
    }
    std::wstring text(int column) { return platform::FromUtf8(bytes(column)); }

private:
    const char* sql_;
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
    bool keep_ = false;
};

bool exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    noteFailure(db);
    return false;
}

// One statement without rows, prepared once for the connection.
bool run(sqlite3* db, const char* sql)
{
    return Statement(db, sql).run();
}

// One transaction per call: writers take the write lock at once (BEGIN
// IMMEDIATE) so that they wait on each other instead of failing on upgrade.
class Transaction {
public:
    Transaction(sqlite3* db, bool write) : db_(db) { open_ = run(db, write ? "BEGIN IMMEDIATE" : "BEGIN"); }
    ~Transaction()
    {
        if (open_)
            run(db_, "ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool began() const { return open_; }
    LSTATUS commit()
    {
        if (!run(db_, "COMMIT"))
            return ERROR_REGISTRY_IO_FAILED;
        open_ = false;
        return ERROR_SUCCESS;
    }

private:
    sqlite3* db_;
    bool open_;
};

struct Registry {
    std::mutex lock;
    std::optional<std::wstring> path;
    sqlite3* db = nullptr;
    pid_t owner = 0;
    std::unordered_map<RegKey*, std::unique_ptr<RegKey>> open;
    // Reads of a file that holds no registry are answered by an empty one in
    // memory, made for them; `standIn` tells the file as it stood then, so
    // that a change of it, or a write, reaches the file itself.
    bool standIn = false;
    struct stat standInFor {};
    bool standInFileThere = false;
    // The folder the connection's database files are opened in.
    HeldRegistryPlace place;
};

Registry& registry()
{
    static Registry* r = new Registry; // never destroyed: threads may outlive static teardown
    return *r;
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return ".";
}

std::wstring defaultPath()
{
    if (const char* env = std::getenv("TOVALINE_REGISTRY"); env && *env)
        return platform::FromUtf8(env);
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else
        config = homeFolder() + "/.config";
    return platform::FromUtf8(config + "/tovaline/registry.db");
}

const std::wstring& pathOf(Registry& r)
{
    if (!r.path)
        r.path = defaultPath();
    return *r.path;
}

// Creates the folders above `file`; private to the user, as configuration is.
void makeFolders(const std::string& file)
{
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        mkdir(file.substr(0, slash).c_str(), 0700);
}

void disconnect(Registry& r)
{
    // A connection inherited across fork belongs to the parent; closing it here
    // could disturb the parent's locks, so the child only forgets it.
    const bool own = r.db && r.owner == getpid();
    if (prepared().db == r.db)
        prepared().forget(own);
    if (own)
        sqlite3_close_v2(r.db);
    r.db = nullptr;
    r.place.release();
}

// Whether the database holds the registry's tables, asked without writing:
// ERROR_FILE_NOT_FOUND for a database without them (an empty file is one),
// ERROR_REGISTRY_IO_FAILED for a file that is no database or cannot be read.
LSTATUS findKeys(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='keys'", -1, &statement,
                                nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        noteFailure(db);
    return rc == SQLITE_ROW ? ERROR_SUCCESS : rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ERROR_REGISTRY_IO_FAILED;
}

// Whether the stand-in still answers for the file at `file`: only reads, and
// only while the file is as it was.
bool standInHolds(const Registry& r, const std::string& file, bool write)
{
    if (!r.standIn || write)
        return false;
    struct stat now {};
    const bool there = ::stat(file.c_str(), &now) == 0;
    if (there != r.standInFileThere)
        return false;
    return !there || (now.st_ino == r.standInFor.st_ino && now.st_size == r.standInFor.st_size &&
                      now.st_mtim.tv_sec == r.standInFor.st_mtim.tv_sec &&
                      now.st_mtim.tv_nsec == r.standInFor.st_mtim.tv_nsec);
}

// The registry's pragmas and tables on a fresh connection.
bool prepareDatabase(sqlite3* db)
{
    waitForOtherPrograms(db);
    // In WAL mode a commit needs no fsync with synchronous=NORMAL and survives a
    // killed process; RegFlushKey checkpoints for durability across power loss.
    bool ok = exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=NORMAL") &&
              exec(db, "PRAGMA foreign_keys=ON");
    if (ok) {
        Transaction schema(db, true);
        ok = schema.began() && exec(db, kSchema) && schema.commit() == ERROR_SUCCESS;
    }
    return ok;
}

// A call that only reads finds a missing database, or a file without the
// registry's tables, as an empty registry and leaves the file as it is: only a
// change makes the file, its folders and its tables.
LSTATUS connect(Registry& r, bool write)
{
    const std::string file = platform::ToUtf8(pathOf(r));
    if (r.db && r.owner == getpid() && (!r.standIn || standInHolds(r, file, write)))
        return ERROR_SUCCESS;
    disconnect(r);
    r.standIn = false;
    sqlite3* db = nullptr;
    bool standIn = false;
    struct stat status {};
    HeldRegistryPlace place;
    const bool there = ::stat(file.c_str(), &status) == 0;
    if (!write && !there && errno == ENOENT) {
        standIn = true;
    } else {
        if (write)
            makeFolders(file);
        // Judged, its folder held, before the database opens it or lays a byte of its side files.
        if (const std::string refused = place.take(file); !refused.empty()) {
            std::lock_guard<std::mutex> hold(g_storageFaultLock);
            g_storageFault = refused;
            return ERROR_REGISTRY_IO_FAILED;
        }
        if (openHeldDatabase(place, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX) !=
            SQLITE_OK) {
            noteFailure(db);
            sqlite3_close_v2(db);
            return ERROR_REGISTRY_IO_FAILED;
        }
        // Another program opening or closing the file holds it for a moment.
        waitForOtherPrograms(db);
        if (!write) {
            const LSTATUS found = findKeys(db);
            if (found == ERROR_REGISTRY_IO_FAILED) {
                sqlite3_close_v2(db);
                return found;
            }
            if (found == ERROR_FILE_NOT_FOUND) {
                sqlite3_close_v2(db);
                db = nullptr;
                standIn = true;
            }
        }
    }
    if (standIn && sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return ERROR_REGISTRY_IO_FAILED;
    }
    if (!prepareDatabase(db)) {
        sqlite3_close_v2(db);
        return ERROR_REGISTRY_IO_FAILED;
    }
    if (standIn)
        place.release();
    r.db = db;
    r.place = std::move(place);
    r.owner = getpid();
    r.standIn = standIn;
    r.standInFileThere = there;
    r.standInFor = status;
    prepared().forget(false);
    prepared().db = db;
    return ERROR_SUCCESS;
}

// The key a handle names, or nothing for a handle this process does not know.
std::optional<RegKey> lookup(Registry& r, HKEY key)
{
    auto value = reinterpret_cast<ULONG_PTR>(key);
    if (value >= kFirstRoot && value <= kLastRoot)
        return RegKey{static_cast<Id>(value - kFirstRoot + 1), KEY_ALL_ACCESS};
    auto it = r.open.find(key);
    if (it == r.open.end())
        return std::nullopt;
    return *it->second;
}

HKEY makeHandle(Registry& r, Id id, REGSAM access)
{
    auto key = std::make_unique<RegKey>(RegKey{id, access});
    HKEY handle = key.get();
    r.open.emplace(handle, std::move(key));
    return handle;
}

// Status of the row behind an open handle, checked inside the transaction.
LSTATUS keyAlive(sqlite3* db, Id id)
{
    Statement s(db, "SELECT 1 FROM keys WHERE id = ?");
    switch (s.bind(1, id).step()) {
    case Statement::Step::Row: return ERROR_SUCCESS;
    case Statement::Step::Done: return ERROR_KEY_DELETED;
    default: return ERROR_REGISTRY_IO_FAILED;
    }
}

LSTATUS findChild(sqlite3* db, Id parent, const std::wstring& name, std::optional<Id>& child)
{
    Statement s(db, "SELECT id FROM keys WHERE parent = ? AND folded = ?");
    switch (s.bind(1, parent).bindText(2, fold(name)).step()) {
    case Statement::Step::Row: child = s.integer(0); return ERROR_SUCCESS;
    case Statement::Step::Done: child.reset(); return ERROR_SUCCESS;
    default: return ERROR_REGISTRY_IO_FAILED;
    }
}

LSTATUS walk(sqlite3* db, Id from, const std::vector<std::wstring>& parts, Id& id)
{
    id = from;
    for (const auto& part : parts) {
        std::optional<Id> child;
        if (LSTATUS s = findChild(db, id, part, child))
            return s;
        if (!child)
            return ERROR_FILE_NOT_FOUND;
        id = *child;
    }
    return ERROR_SUCCESS;
}

// Everything a call needs: the registry lock, the connection, the key behind
// the handle (alive) and a transaction.
// Counts the changes this process made to the registry and its moves to another
// database, so that what was read from it can be told stale.
std::atomic<std::uint64_t> g_registryGeneration{0};

class Call {
public:
    Call(HKEY key, bool write) : r_(registry()), hold_(r_.lock), write_(write)
    {
        auto found = lookup(r_, key);
        if (!found) {
            status_ = ERROR_INVALID_HANDLE;
            return;
        }
        key_ = *found;
        if ((status_ = connect(r_, write)))
            return;
        txn_.emplace(r_.db, write);
        if (!txn_->began()) {
            status_ = ERROR_REGISTRY_IO_FAILED;
            return;
        }
        status_ = keyAlive(r_.db, key_.id);
    }

    LSTATUS status() const { return status_; }
    // The key `subKey` names below the call's key (itself for a null or empty path).
    LSTATUS find(LPCWSTR subKey, Id& found)
    {
        if (status_)
            return status_;
        std::vector<std::wstring> parts;
        if (!splitPath(subKey, parts))
            return ERROR_BAD_PATHNAME;
        return walk(r_.db, key_.id, parts, found);
    }
    sqlite3* db() const { return r_.db; }
    Id id() const { return key_.id; }
    bool may(REGSAM right) const { return (key_.access & right) == right; }
    LSTATUS commit()
    {
        const LSTATUS s = txn_->commit();
        if (s == ERROR_SUCCESS && write_)
            ++g_registryGeneration;
        return s;
    }
    HKEY handle(Id id, REGSAM access) { return makeHandle(r_, id, access); }

private:
    Registry& r_;
    std::lock_guard<std::mutex> hold_;
    bool write_;
    RegKey key_{};
    LSTATUS status_ = ERROR_SUCCESS;
    std::optional<Transaction> txn_;
};

struct StoredValue {
    std::wstring name;
    DWORD type = REG_NONE;
    std::string data;
};

LSTATUS readValue(sqlite3* db, Id key, LPCWSTR name, StoredValue& value)
{
    Statement s(db, "SELECT type, data FROM key_values WHERE key = ? AND folded = ?");
    switch (s.bind(1, key).bindText(2, fold(valueName(name))).step()) {
    case Statement::Step::Row:
        value.type = static_cast<DWORD>(s.integer(0));
        value.data = s.bytes(1);
        return ERROR_SUCCESS;
    case Statement::Step::Done: return ERROR_FILE_NOT_FOUND;
    default: return ERROR_REGISTRY_IO_FAILED;
    }
}

DWORD typeRestriction(DWORD type)
{
    switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return RRF_RT_ANY;
    }
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Call call(key, false);
    Id id = 0;
    if (LSTATUS s = call.find(subKey, id))
        return s;
    if (LSTATUS s = call.commit())
        return s;
    *result = call.handle(id, access);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    if (!result || !subKey)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::wstring> parts;
    if (!splitPath(subKey, parts))
        return ERROR_BAD_PATHNAME;
    Call call(key, true);
    if (call.status())
        return call.status();
    Id id = call.id();
    bool created = false;
    for (const auto& part : parts) {
        std::optional<Id> child;
        if (LSTATUS s = findChild(call.db(), id, part, child))
            return s;
        if (!child) {
            if (!call.may(KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            Statement insert(call.db(), "INSERT INTO keys(parent, name, folded) VALUES(?, ?, ?)");
            if (!insert.bind(1, id).bindText(2, platform::ToUtf8(part)).bindText(3, fold(part)).run())
                return ERROR_REGISTRY_IO_FAILED;
            child = sqlite3_last_insert_rowid(call.db());
            created = true;
        }
        id = *child;
    }
    if (LSTATUS s = call.commit())
        return s;
    *result = call.handle(id, access);
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    auto value = reinterpret_cast<ULONG_PTR>(key);
    if (value >= kFirstRoot && value <= kLastRoot)
        return ERROR_SUCCESS;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.open.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    Call call(key, true);
    Id id = 0;
    if (LSTATUS s = call.find(subKey, id))
        return s;
    if (id <= kRootCount)
        return ERROR_ACCESS_DENIED;
    Statement children(call.db(), "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    switch (children.bind(1, id).step()) {
    case Statement::Step::Row: return ERROR_ACCESS_DENIED;
    case Statement::Step::Done: break;
    default: return ERROR_REGISTRY_IO_FAILED;
    }
    Statement erase(call.db(), "DELETE FROM keys WHERE id = ?");
    if (!erase.bind(1, id).run())
        return ERROR_REGISTRY_IO_FAILED;
    return call.commit();
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey)
{
    Call call(key, true);
    if (call.status())
        return call.status();
    if (!subKey || !*subKey) {
        // Emptying the key itself removes its values, which needs the right to set them.
        if (!call.may(KEY_SET_VALUE))
            return ERROR_ACCESS_DENIED;
        Statement keys(call.db(), "DELETE FROM keys WHERE parent = ?");
        Statement values(call.db(), "DELETE FROM key_values WHERE key = ?");
        if (!keys.bind(1, call.id()).run() || !values.bind(1, call.id()).run())
            return ERROR_REGISTRY_IO_FAILED;
        return call.commit();
    }
    Id id = 0;
    if (LSTATUS s = call.find(subKey, id))
        return s;
    Statement erase(call.db(), "DELETE FROM keys WHERE id = ?");
    if (!erase.bind(1, id).run())
        return ERROR_REGISTRY_IO_FAILED;
    return call.commit();
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    std::string stored;
    if (LSTATUS s = storedForm(type, data, size, stored))
        return s;
    Call call(key, true);
    if (call.status())
        return call.status();
    if (!call.may(KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // An existing value keeps the case of the name it was created with.
    Statement upsert(call.db(), "INSERT INTO key_values(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?) "
                                "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    upsert.bind(1, call.id()).bindText(2, platform::ToUtf8(valueName(name))).bindText(3, fold(valueName(name)));
    upsert.bind(4, type);
    if (isText(type))
        upsert.bindText(5, stored);
    else
        upsert.bindBlob(5, stored);
    if (!upsert.run())
        return ERROR_REGISTRY_IO_FAILED;
    return call.commit();
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (reserved || (data && !size))
        return ERROR_INVALID_PARAMETER;
    Call call(key, false);
    if (call.status())
        return call.status();
    StoredValue value;
    if (LSTATUS s = readValue(call.db(), call.id(), name, value))
        return s;
    if (LSTATUS s = call.commit())
        return s;
    return deliver(value.type, callerForm(value.type, value.data), type, data, size);
}

LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR name, DWORD flags, LPDWORD type, PVOID data, LPDWORD size)
{
    if ((flags & RRF_RT_ANY) == 0 || (data && !size))
        return ERROR_INVALID_PARAMETER;
    Call call(key, false);
    Id id = 0;
    if (LSTATUS s = call.find(subKey, id))
        return s;
    StoredValue value;
    if (LSTATUS s = readValue(call.db(), id, name, value))
        return s;
    if (LSTATUS s = call.commit())
        return s;
    if ((flags & typeRestriction(value.type)) != typeRestriction(value.type))
        return ERROR_UNSUPPORTED_TYPE;
    return deliver(value.type, callerForm(value.type, value.data), type, static_cast<LPBYTE>(data), size);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name)
{
    Call call(key, true);
    if (call.status())
        return call.status();
    if (!call.may(KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    Statement erase(call.db(), "DELETE FROM key_values WHERE key = ? AND folded = ?");
    if (!erase.bind(1, call.id()).bindText(2, fold(valueName(name))).run())
        return ERROR_REGISTRY_IO_FAILED;
    if (sqlite3_changes(call.db()) == 0)
        return ERROR_FILE_NOT_FOUND;
    return call.commit();
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD classSize, FILETIME* lastWrite)
{
    if (!name || !nameSize || reserved || (keyClass && !classSize))
        return ERROR_INVALID_PARAMETER;
    Call call(key, false);
    if (call.status())
        return call.status();
    Statement s(call.db(), "SELECT name FROM keys WHERE parent = ? ORDER BY folded LIMIT 1 OFFSET ?");
    std::wstring found;
    switch (s.bind(1, call.id()).bind(2, index).step()) {
    case Statement::Step::Row: found = s.text(0); break;
    case Statement::Step::Done: return ERROR_NO_MORE_ITEMS;
    default: return ERROR_REGISTRY_IO_FAILED;
    }
    if (LSTATUS st = call.commit())
        return st;
    if (LSTATUS st = deliverName(found, name, nameSize))
        return st;
    // Keys carry no class and no write time here.
    if (keyClass && *classSize)
        keyClass[0] = L'\0';
    if (classSize)
        *classSize = 0;
    if (lastWrite)
        *lastWrite = FILETIME{};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize)
{
    if (!name || !nameSize || reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    Call call(key, false);
    if (call.status())
        return call.status();
    Statement s(call.db(), "SELECT name, type, data FROM key_values WHERE key = ? ORDER BY folded LIMIT 1 OFFSET ?");
    StoredValue value;
    switch (s.bind(1, call.id()).bind(2, index).step()) {
    case Statement::Step::Row:
        value.name = s.text(0);
        value.type = static_cast<DWORD>(s.integer(1));
        value.data = s.bytes(2);
        break;
    case Statement::Step::Done: return ERROR_NO_MORE_ITEMS;
    default: return ERROR_REGISTRY_IO_FAILED;
    }
    if (LSTATUS st = call.commit())
        return st;
    if (LSTATUS st = deliverName(value.name, name, nameSize))
        return st;
    return deliver(value.type, callerForm(value.type, value.data), type, data, dataSize);
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                         LPDWORD maxValueLen, LPDWORD securityDescriptor, FILETIME* lastWrite)
{
    if (reserved || (keyClass && !classSize))
        return ERROR_INVALID_PARAMETER;
    Call call(key, false);
    if (call.status())
        return call.status();
    // length() counts characters, which are wchar_t here; names hold no NUL.
    Statement keys(call.db(), "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?");
    if (keys.bind(1, call.id()).step() != Statement::Step::Row)
        return ERROR_REGISTRY_IO_FAILED;
    DWORD keyCount = static_cast<DWORD>(keys.integer(0));
    DWORD longestKey = static_cast<DWORD>(keys.integer(1));
    Statement all(call.db(), "SELECT name, type, data FROM key_values WHERE key = ?");
    all.bind(1, call.id());
    DWORD valueCount = 0, longestName = 0, longestData = 0;
    Statement::Step step;
    while ((step = all.step()) == Statement::Step::Row) {
        ++valueCount;
        longestName = std::max(longestName, static_cast<DWORD>(all.text(0).size()));
        auto bytes = callerForm(static_cast<DWORD>(all.integer(1)), all.bytes(2));
        longestData = std::max(longestData, static_cast<DWORD>(bytes.size()));
    }
    if (step == Statement::Step::Error)
        return ERROR_REGISTRY_IO_FAILED;
    if (LSTATUS s = call.commit())
        return s;
    if (keyClass && *classSize)
        keyClass[0] = L'\0';
    for (LPDWORD zero : {classSize, maxClassLen, securityDescriptor})
        if (zero)
            *zero = 0;
    if (subKeys)
        *subKeys = keyCount;
    if (maxSubKeyLen)
        *maxSubKeyLen = longestKey;
    if (values)
        *values = valueCount;
    if (maxValueNameLen)
        *maxValueNameLen = longestName;
    if (maxValueLen)
        *maxValueLen = longestData;
    if (lastWrite)
        *lastWrite = FILETIME{};
    return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY key)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (!lookup(r, key))
        return ERROR_INVALID_HANDLE;
    if (LSTATUS s = connect(r, false))
        return s;
    // Commits are already safe from a crashed process; the checkpoint also
    // syncs them to disk.
    return exec(r.db, "PRAGMA wal_checkpoint(PASSIVE)") ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

namespace platform {

std::wstring RegistryPath()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    return pathOf(r);
}

bool RegistryUsable(std::string& cause)
{
    const std::string file = ToUtf8(RegistryPath());
    const auto failed = [&](const std::string& why) {
        cause = why;
        return false;
    };
    const auto systemWords = [](int error) { return std::string(std::strerror(error)); };
    // Memory that ran out says nothing of the file: it is named as that, whatever step met it.
    const auto readFailure = [&](int error) {
        return failed(error == ENOMEM ? kRegistryOutOfMemory : "cannot be read: " + systemWords(error));
    };
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return errno == ENOENT ? failed("not found") : readFailure(errno);
    if (!S_ISREG(status.st_mode))
        return failed("not a registry file");
    HeldRegistryPlace place;
    if (const std::string refused = place.take(file); !refused.empty())
        return failed(refused);
    // The database's own header first: anything else is no registry, and a
    // read that fails is named with the system's words.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return readFailure(errno);
    static constexpr char kMagic[] = "SQLite format 3";
    char header[sizeof kMagic] = {};
    ssize_t got = 0;
    do
        got = ::read(fd, header, sizeof header);
    while (got < 0 && errno == EINTR);
    const int readError = errno;
    if (got < 0) {
        ::close(fd);
        return readFailure(readError);
    }
    if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, kMagic, sizeof header) != 0) {
        ::close(fd);
        return failed("not a registry file");
    }
    // The database reads a page that its storage fails as a damaged one, without
    // the system's words: every byte is read once here, so that failing storage
    // is named as such. A registry holds a few hundred kilobytes.
    char chunk[16384];
    int wholeReadError = 0;
    for (;;) {
        const ssize_t part = ::read(fd, chunk, sizeof chunk);
        if (part > 0)
            continue;
        if (part < 0 && errno == EINTR)
            continue;
        if (part < 0)
            wholeReadError = errno;
        break;
    }
    ::close(fd);
    if (wholeReadError != 0)
        return readFailure(wholeReadError);
    if (::access(file.c_str(), W_OK) != 0)
        return failed("cannot be written: " + systemWords(errno));
    // Every page of the tree of keys is read, so a damaged or cut file is found
    // now rather than at the first key a start-up looks for.
    sqlite3* db = nullptr;
    int rc = openHeldDatabase(place, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    // Programs that start together open and close the file at once: it is
    // waited for as the library's own connection waits.
    if (rc == SQLITE_OK)
        waitForOtherPrograms(db);
    sqlite3_stmt* statement = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM keys", -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW)
            rc = SQLITE_OK;
    }
    const std::string storage = rc != SQLITE_OK && rc != SQLITE_ROW ? storageFailureOf(db) : std::string();
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    if (rc == SQLITE_OK)
        return true;
    if ((rc & 0xFF) == SQLITE_NOMEM)
        return failed(kRegistryOutOfMemory);
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
        return failed("busy: another program kept it locked for " + std::to_string(kRegistryBusyTimeoutMs / 1000) +
                      " s");
    if (!storage.empty())
        return failed(storage);
    return failed("not a registry file");
}

std::string RegistryStorageFault()
{
    std::lock_guard<std::mutex> hold(g_storageFaultLock);
    return g_storageFault;
}

void SetRegistryPath(const std::wstring& path)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    disconnect(r);
    r.open.clear();
    if (path.empty())
        r.path.reset();
    else
        r.path = path;
    ++g_registryGeneration;
}

std::uint64_t RegistryGeneration()
{
    return g_registryGeneration.load();
}

} // namespace platform
