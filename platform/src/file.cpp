#include "platform/file.h"
#include "platform/copied_file.h"
#include "platform/held_copy.h"
#include "platform/regular_file.h"
#include "platform/writer_hold.h"
#include "platform/text.h"
#include "kernel_object.h"
#include "output_folders.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {
namespace {
// Commits the writer's file over its final name only while that name holds the file `replaced`.
bool commitReplacingRead(WholeFileWriter& writer, const struct stat& replaced);
} // namespace
} // namespace platform

namespace {

constexpr DWORD kErrorNotSameDevice = 17;
constexpr DWORD kErrorNegativeSeek = 131;

DWORD errorFromErrno(int err)
{
    return err == EXDEV ? kErrorNotSameDevice : Win32ErrorFromErrno(err);
}

// A missing file is ERROR_FILE_NOT_FOUND; a missing folder on its way,
// ERROR_PATH_NOT_FOUND, as callers tell the two apart.
DWORD missingError(const std::string& native)
{
    auto slash = native.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return ERROR_FILE_NOT_FOUND;
    struct stat st{};
    std::string parent = native.substr(0, slash);
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

DWORD failureOf(int err, const std::string& native)
{
    return err == ENOENT ? missingError(native) : errorFromErrno(err);
}

FILETIME fileTimeOf(const timespec& ts)
{
    // 100-nanosecond ticks since 1601-01-01.
    const std::uint64_t ticks = static_cast<std::uint64_t>(ts.tv_sec) * 10000000ull + 116444736000000000ull +
                                static_cast<std::uint64_t>(ts.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Keeps a descriptor opened with O_NONBLOCK when it is a regular file and makes
// its reads and writes wait again; else closes it, with errno telling why.
// `status`, when given, receives the file's status from the look that checks it;
// with `keepNonBlocking` the descriptor keeps the O_NONBLOCK it was opened with.
bool keepRegularFile(int fd, struct stat* status = nullptr, bool keepNonBlocking = false)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int reason = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        ::close(fd);
        errno = reason;
        return false;
    }
    if (status)
        *status = st;
    if (keepNonBlocking)
        return true;
    if (!platform::ClearNonBlocking(fd)) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return false;
    }
    return true;
}

std::string baseNameOf(const std::string& native)
{
    std::string s = native;
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    auto slash = s.find_last_of('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

DWORD attributesOfStat(const struct stat& st, const std::string& native)
{
    DWORD a = 0;
    if (S_ISDIR(st.st_mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR))
        a |= FILE_ATTRIBUTE_READONLY;
    const std::string name = baseNameOf(native);
    if (name.size() > 1 && name[0] == '.' && name != "..")
        a |= FILE_ATTRIBUTE_HIDDEN;
    if (a == 0)
        a = FILE_ATTRIBUTE_NORMAL;
    return a;
}

// Attributes of a path without following a final link; false with errno set.
bool attributesOf(const std::string& native, DWORD& attributes, struct stat* own = nullptr)
{
    struct stat st{};
    if (lstat(native.c_str(), &st) != 0)
        return false;
    if (own)
        *own = st;
    if (S_ISLNK(st.st_mode)) {
        struct stat target{};
        attributes = FILE_ATTRIBUTE_REPARSE_POINT;
        if (stat(native.c_str(), &target) == 0)
            attributes |= attributesOfStat(target, native) & ~FILE_ATTRIBUTE_NORMAL;
        return true;
    }
    attributes = attributesOfStat(st, native);
    return true;
}

bool nativeOf(LPCWSTR path, std::string& native)
{
    DWORD error = ERROR_SUCCESS;
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!platform::ToNativePath(path, native, error)) {
        SetLastError(error);
        return false;
    }
    return true;
}

// The POSIX form of a path that exists, with its own status (a final link is
// not followed); false with the last error set.
bool existingNative(LPCWSTR path, std::string& native, struct stat& st)
{
    if (!nativeOf(path, native))
        return false;
    if (lstat(native.c_str(), &st) != 0) {
        SetLastError(failureOf(errno, native));
        return false;
    }
    return true;
}

struct File : platform::detail::KernelObject {
    ~File() override
    {
        // A handle let go without CloseHandle commits all the same; one whose file is to go
        // with it never does.
        if (made && deleteOnClose.empty())
            commitMade();
        if (heldUnderName)
            giveFinalMode();
        if (fd >= 0 && !deleteOnClose.empty())
            platform::TakeFinalMode(fd);
        if (fd >= 0)
            ::close(fd);
        // A made file to go with its handle is the writer's partial file, which goes with the
        // writer: nothing is removed by its name.
        made.reset();
        // Only the file this handle holds goes: another's laid under the name meanwhile stays.
        struct stat named {};
        if (!deleteOnClose.empty() && !madeHere && ::lstat(deleteOnClose.c_str(), &named) == 0 &&
            identity.st_dev == named.st_dev && identity.st_ino == named.st_ino)
            ::unlink(deleteOnClose.c_str());
    }
    bool signaled() const override { return true; }
    bool closing() override
    {
        if (heldUnderName)
            return giveFinalMode();
        return !made || !deleteOnClose.empty() || commitMade();
    }
    // A file made under its name takes the mode it was made for as its handle closes; one a
    // write failed to fill goes, where its name still holds this very file.
    bool giveFinalMode()
    {
        heldUnderName = false;
        const int mode = fd >= 0 ? platform::TakeFinalMode(fd) : -1;
        if (writeFailed) {
            struct stat named {};
            if (::lstat(madePath.c_str(), &named) == 0 && identity.st_dev == named.st_dev &&
                identity.st_ino == named.st_ino)
                ::unlink(madePath.c_str());
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
            SetLastError(errorFromErrno(errno));
            return false;
        }
        return true;
    }
    // The new file takes its name only after whole writes: one write that failed leaves the
    // earlier file under the name.
    bool commitMade()
    {
        const std::unique_ptr<platform::WholeFileWriter> writer = std::move(made);
        // The final name leads to the file's own again once the partial file is committed or gone.
        struct LetGo {
            std::string& name;
            ~LetGo()
            {
                // Held with no descriptor first, so that letting go takes no mode of the file's.
                if (!name.empty()) {
                    platform::HoldMadeFile(name, -1);
                    platform::LetGoMadeFile(name);
                }
                name.clear();
            }
        } letGo{madeUnder};
        if (writeFailed) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        if (replacesRead)
            return platform::commitReplacingRead(*writer, replaced);
        return madeNew ? writer->CommitAsNew() : writer->Commit();
    }

    int fd = -1;
    std::string deleteOnClose;
    // The file this handle makes, committed as its last handle is closed.
    std::unique_ptr<platform::WholeFileWriter> made;
    bool madeHere = false;
    bool madeNew = false;
    bool heldUnderName = false;
    // The made file is a copy of `replaced`, the file found under its name, and replaces only it.
    bool replacesRead = false;
    struct stat replaced {};
    std::string madePath;
    // The final name this process's opens of which meet the partial file until its commit.
    std::string madeUnder;
    std::atomic<bool> writeFailed{false};
    // The file the handle was opened on, as it was then.
    struct stat identity {};
};

struct Find : platform::detail::KernelObject {
    ~Find() override
    {
        if (dir)
            closedir(dir);
    }
    bool signaled() const override { return true; }

    DIR* dir = nullptr;
    std::string folder;
    std::string pattern;
};

// Looks a handle up as the given kind; the caller releases the reference.
template <typename T>
T* acquireAs(HANDLE h)
{
    auto* o = platform::detail::acquireObject(h);
    auto* t = dynamic_cast<T*>(o);
    if (!t) {
        platform::detail::releaseObject(o);
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return t;
}

struct Held {
    explicit Held(platform::detail::KernelObject* o) : object(o) {}
    ~Held() { platform::detail::releaseObject(object); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    platform::detail::KernelObject* object;
};

void copyName(const std::string& name, WCHAR (&out)[MAX_PATH])
{
    std::wstring wide = platform::FromUtf8(name);
    if (wide.size() >= MAX_PATH)
        wide.resize(MAX_PATH - 1);
    std::wmemcpy(out, wide.c_str(), wide.size() + 1);
}

bool fillFindData(const Find& f, const std::string& name, WIN32_FIND_DATAW* data)
{
    const std::string full = f.folder == "/" ? "/" + name : f.folder + "/" + name;
    struct stat st{};
    DWORD attributes = 0;
    if (!attributesOf(full, attributes, &st))
        return false; // gone since it was listed
    *data = WIN32_FIND_DATAW{};
    data->dwFileAttributes = attributes;
    data->ftCreationTime = fileTimeOf(st.st_ctim);
    data->ftLastAccessTime = fileTimeOf(st.st_atim);
    data->ftLastWriteTime = fileTimeOf(st.st_mtim);
    const auto size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    copyName(name, data->cFileName);
    return true;
}

bool nextMatch(Find& f, WIN32_FIND_DATAW* data)
{
    for (;;) {
        errno = 0;
        dirent* e = readdir(f.dir);
        if (!e) {
            SetLastError(errno ? errorFromErrno(errno) : ERROR_NO_MORE_FILES);
            return false;
        }
        if (fnmatch(f.pattern.c_str(), e->d_name, FNM_CASEFOLD) != 0)
            continue;
        if (fillFindData(f, e->d_name, data))
            return true;
    }
}

} // namespace

namespace platform {

bool ClearNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool ToNativePath(std::wstring_view path, std::string& native, DWORD& error)
{
    if (path.size() >= 4 && path.substr(0, 4) == L"\\\\?\\") {
        path.remove_prefix(4);
        if (path.size() >= 4 && CompareNoCase(path.substr(0, 4), L"UNC\\") == 0) {
            error = ERROR_BAD_NETPATH;
            return false;
        }
    }
    if (path.empty()) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (platform::IsDrivePath(path)) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    if (platform::IsNetworkPath(path)) {
        error = ERROR_BAD_NETPATH;
        return false;
    }
    native = ToUtf8(std::wstring(path));
    return true;
}

bool IsDrivePath(std::wstring_view path)
{
    return path.size() >= 2 && path[1] == L':' &&
           ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z')) &&
           (path.size() == 2 || path[2] == L'\\' || path[2] == L'/');
}

bool IsNetworkPath(std::wstring_view path)
{
    return path.size() >= 2 && ((path[0] == L'\\' && path[1] == L'\\') || (path[0] == L'/' && path[1] == L'/'));
}

std::size_t LastPathSeparator(std::wstring_view path)
{
    return path.find_last_of(kPathSeparator);
}

std::wstring_view PathNameOf(std::wstring_view path)
{
    const std::size_t separator = LastPathSeparator(path);
    return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name)
{
    // Made at its whole length at once: a scan joins a path for every file it reads.
    std::wstring out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (!out.empty() && out.back() != kPathSeparator)
        out += kPathSeparator;
    out += name;
    return out;
}

std::wstring PosixPathOf(std::wstring_view path)
{
    std::wstring out(path);
    // Only a form no POSIX system writes is read as another system's: a backslash
    // anywhere else is a character of a name.
    const bool drive = path.size() >= 3 && platform::IsDrivePath(path) && path[2] == L'\\';
    const bool network = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
    if (drive || network)
        std::replace(out.begin(), out.end(), L'\\', kPathSeparator);
    return out;
}

std::size_t LongestNameBytes(std::wstring_view path)
{
    std::size_t longest = 0;
    while (!path.empty()) {
        const std::size_t end = std::min(path.find_first_of(kPathSeparator), path.size());
        longest = std::max(longest, ToUtf8(std::wstring(path.substr(0, end))).size());
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return longest;
}

NameTooLong WrittenNameTooLong(std::wstring_view path)
{
    const std::size_t slash = LastPathSeparator(path);
    const std::wstring_view folder = slash == std::wstring_view::npos ? std::wstring_view() : path.substr(0, slash);
    const std::wstring_view name = path.substr(slash == std::wstring_view::npos ? 0 : slash + 1);
    if (const std::size_t bytes = LongestNameBytes(folder); bytes > kMaxNameBytes)
        return {bytes, kMaxNameBytes};
    // The partial name with the longest host name and the largest process number Linux hands
    // out (2^22), so that a name fits on every machine alike.
    const std::size_t most =
        kMaxNameBytes + 1 -
        LongestNameBytes(PartialPathOf(L"x", 4194304ul, std::wstring(kMostPartialNameHostBytes, L'h')));
    if (const std::size_t bytes = LongestNameBytes(name); bytes > most)
        return {bytes, most};
    return {};
}

std::wstring FromNativePath(std::string_view native)
{
    return FromNameBytes(native);
}

} // namespace platform

FILETIME platform::FileTimeOf(const timespec& time)
{
    return fileTimeOf(time);
}

int platform::FileDescriptorOf(HANDLE file)
{
    File* f = acquireAs<File>(file);
    if (!f)
        return -1;
    Held hold(f);
    return f->fd;
}

namespace platform {
namespace {
int openOwnExistingFile(const std::string& native, int flags);
} // namespace
} // namespace platform

namespace {

// A file made new for `native` (in place of the regular file under it, which is never
// opened, or under a name no file holds), written through the caller's descriptor (open's
// access flags) and given the name only when its handle is closed after whole writes: until
// then the name keeps what it held, and no byte goes into the file that was there (another's,
// or one more name of another file). A link, pipe or device under the name is refused as a
// write through it would be.
int makeNewFileFor(const std::string& native, int flags, mode_t mode, std::unique_ptr<platform::WholeFileWriter>& made)
{
    struct stat named {};
    if (::lstat(native.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        errno = S_ISDIR(named.st_mode) ? EISDIR : S_ISLNK(named.st_mode) ? ELOOP : ENXIO;
        return -1;
    }
    made = std::make_unique<platform::WholeFileWriter>(platform::FromNativePath(native), -1, mode);
    if (!made->Good()) {
        const int failure = made->Failure();
        made.reset();
        errno = failure;
        return -1;
    }
    const int fd = ::open(platform::DescriptorPath(made->Descriptor()).c_str(),
                          (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW | O_TRUNC)) | O_CLOEXEC);
    if (fd < 0) {
        const int failure = errno;
        made.reset();
        errno = failure;
    }
    return fd;
}

} // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE)
{
    std::string native;
    if (!nativeOf(path, native))
        return INVALID_HANDLE_VALUE;

    int flags = O_CLOEXEC;
    const bool read = access & (GENERIC_READ | GENERIC_ALL);
    const bool write = access & (GENERIC_WRITE | GENERIC_ALL);
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    // A handle for the attributes alone needs no permission to read the file.
    if (!read && !write && (access & FILE_READ_ATTRIBUTES) && disposition == OPEN_EXISTING)
        flags = O_CLOEXEC | O_PATH;
    // A handle on the data is had only on a regular file, and the open never waits
    // for a pipe's other end.
    const bool data = (flags & O_PATH) == 0;
    if (data)
        flags |= O_NONBLOCK;
    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    int fd = -1;
    bool existed = false;
    std::unique_ptr<platform::WholeFileWriter> made;
    bool madeNew = false;
    bool heldUnderName = false;
    // The missing name whose opens in this process meet the partial file made for it.
    std::string mapped;
    const auto unmap = [&] {
        if (!mapped.empty()) {
            platform::HoldMadeFile(mapped, -1);
            platform::LetGoMadeFile(mapped);
        }
    };
    // A partial file this process made is opened as that very file, whatever its name holds now.
    const bool empties = disposition == CREATE_ALWAYS || disposition == CREATE_NEW || disposition == TRUNCATE_EXISTING;
    const int held = data ? platform::OpenMadeFile(native, flags | (empties && write ? O_TRUNC : 0)) : -2;
    if (held == -1) {
        SetLastError(failureOf(errno, native));
        return INVALID_HANDLE_VALUE;
    }
    // A partial name is this process's own: a file made under it is one this process makes new,
    // and that the run of its output takes as its own; what else stands under it is another's,
    // never written.
    const bool partial = platform::SplitPartialName(platform::PathNameOf(path), nullptr, nullptr);
    // A file this process is making under a name it will take at its close is there for a new
    // file of that name as a named one would be.
    if (held >= 0 && disposition == CREATE_NEW && !partial) {
        ::close(held);
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (held >= 0) {
        fd = held;
    } else if (partial && write &&
               (disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) {
        fd = platform::MakeCompanionFile(native, flags, mode);
    } else {
        // An existing file is written in place only as a regular file of this user's own with
        // one name, never through a link, another user's file, a pipe or a device.
        switch (disposition) {
        case CREATE_NEW:
        case CREATE_ALWAYS:
        case OPEN_ALWAYS: {
            // A new file is made by the whole-file writer and takes its name when its handle closes.
            struct stat named {};
            const bool there = ::lstat(native.c_str(), &named) == 0;
            if (!there && errno != ENOENT)
                break;
            existed = there;
            if (there && (disposition == CREATE_NEW || partial)) {
                errno = EEXIST;
            } else if (there && disposition == OPEN_ALWAYS) {
                fd = platform::openOwnExistingFile(native, flags);
            } else if (!there && (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE)) {
                // A file that goes with its handle never takes a name of its own later: it is
                // made under its name, private and held.
                fd = platform::MakeHeldFile(AT_FDCWD, native, flags, mode);
            } else if (!there) {
                // A name no file holds gets the new file only when its handle closes after whole
                // writes; until then the handles this process opens by that name meet the partial
                // file, and the name shows nothing half written.
                fd = makeNewFileFor(native, flags, mode, made);
                madeNew = disposition == CREATE_NEW;
                if (fd >= 0) {
                    platform::HoldMadeFile(native, made->Descriptor());
                    mapped = native;
                }
            } else {
                fd = makeNewFileFor(native, flags, mode, made);
                madeNew = disposition == CREATE_NEW;
            }
            break;
        }
        case OPEN_EXISTING:
            fd = write ? platform::openOwnExistingFile(native, flags) : ::open(native.c_str(), flags);
            break;
        case TRUNCATE_EXISTING:
            if (!write) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            fd = platform::openOwnExistingFile(native, flags | O_TRUNC);
            break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
        }
    }
    if (fd < 0) {
        // A folder cannot be opened as a file, nor a pipe without its other end.
        SetLastError(errno == EISDIR || errno == ENXIO ? ERROR_ACCESS_DENIED : failureOf(errno, native));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        unmap();
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (data && !keepRegularFile(fd)) {
        unmap();
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto* f = new File;
    f->fd = fd;
    if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE)
        f->deleteOnClose = native;
    f->identity = st;
    f->madeHere = made != nullptr;
    f->made = std::move(made);
    f->madeNew = madeNew;
    f->heldUnderName = heldUnderName;
    if (heldUnderName)
        f->madePath = native;
    f->madeUnder = std::move(mapped);
    HANDLE h = platform::detail::registerObject(f);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE platform::CreateFileToReplace(LPCWSTR path, DWORD access, DWORD disposition, DWORD flagsAndAttributes)
{
    const bool write = access & (GENERIC_WRITE | GENERIC_ALL);
    const bool changes = disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS || disposition == TRUNCATE_EXISTING;
    std::string native;
    if (!write || !changes || (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE))
        return CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, flagsAndAttributes, nullptr);
    if (!nativeOf(path, native))
        return INVALID_HANDLE_VALUE;
    // A file this process is making still is written as that file (CreateFileW holds it).
    if (const int held = platform::OpenMadeFile(native, O_RDONLY | O_CLOEXEC); held != -2) {
        if (held >= 0)
            ::close(held);
        return CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, flagsAndAttributes, nullptr);
    }
    const auto refuse = [&](int failure) {
        SetLastError(failure == EISDIR || failure == ENXIO ? ERROR_ACCESS_DENIED : failureOf(failure, native));
        return INVALID_HANDLE_VALUE;
    };
    // The file is read through a descriptor that never writes it, judged as a file written in
    // place would be: a regular file of this user's own with one name.
    const int in = platform::openOwnExistingFile(native, O_RDONLY);
    if (in < 0 && errno == ENOENT && disposition == OPEN_ALWAYS)
        return CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, flagsAndAttributes, nullptr);
    if (in < 0)
        return refuse(errno);
    struct stat found {};
    if (::fstat(in, &found) != 0) {
        const int failure = errno;
        ::close(in);
        return refuse(failure);
    }
    auto made = std::make_unique<platform::WholeFileWriter>(platform::FromNativePath(native), -1, 0600);
    if (!made->Good()) {
        const int failure = made->Failure();
        ::close(in);
        return refuse(failure);
    }
    // The copy is had in kernel where the file system copies (and no system-call filter
    // refuses the call), a piece at a time otherwise. A kernel copy that moves nothing before
    // the file's end is one the file system refused without a word: the pieces read then tell
    // that from a file that ended sooner.
    const int out = made->Descriptor();
    off_t left = disposition == TRUNCATE_EXISTING ? 0 : found.st_size;
    int failure = 0;
    bool byKernel = true;
    std::vector<char> piece;
    while (left > 0 && failure == 0) {
        ssize_t moved = -1;
        if (byKernel) {
            moved = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
            if (moved == 0 ||
                (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                                errno == EPERM))) {
                byKernel = false;
                piece.resize(1 << 20);
                continue;
            }
        } else {
            moved = ::read(in, piece.data(), std::min<std::size_t>(piece.size(), static_cast<std::size_t>(left)));
            if (moved > 0 && !made->Write(std::string_view(piece.data(), static_cast<std::size_t>(moved)))) {
                failure = made->Failure();
                break;
            }
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            failure = errno;
        else if (moved == 0)
            break; // the file ended sooner than it said: the copy holds what it held
        else
            left -= moved;
    }
    ::close(in);
    if (failure != 0)
        return refuse(failure);
    const int flags = O_CLOEXEC | O_NONBLOCK | ((access & (GENERIC_READ | GENERIC_ALL)) ? O_RDWR : O_WRONLY);
    const int fd = ::open(platform::DescriptorPath(out).c_str(), flags);
    if (fd < 0)
        return refuse(errno);
    struct stat st {};
    if (!keepRegularFile(fd, &st))
        return refuse(errno);
    auto* f = new File;
    f->fd = fd;
    f->identity = st;
    f->madeHere = true;
    f->made = std::move(made);
    f->replacesRead = true;
    f->replaced = found;
    HANDLE h = platform::detail::registerObject(f);
    SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

namespace {

// Moves `count` bytes through `step` (read or write) until done, end of file
// or an error.
template <typename Step>
BOOL transfer(HANDLE file, DWORD count, LPDWORD done, bool noBuffer, void* overlapped, bool writing, Step step)
{
    if (done)
        *done = 0;
    File* f = acquireAs<File>(file);
    if (!f)
        return FALSE;
    Held hold(f);
    if (overlapped || (noBuffer && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD moved = 0;
    while (moved < count) {
        const ssize_t n = step(f->fd, moved);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (done)
                *done = moved;
            if (writing)
                f->writeFailed = true;
            SetLastError(errorFromErrno(errno));
            return FALSE;
        }
        if (n == 0)
            break;
        moved += static_cast<DWORD>(n);
    }
    if (done)
        *done = moved;
    return TRUE;
}

} // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped)
{
    return transfer(file, toRead, read, !buffer, overlapped, false, [&](int fd, DWORD at) {
        return ::read(fd, static_cast<char*>(buffer) + at, toRead - at);
    });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped)
{
    return transfer(file, toWrite, written, !buffer, overlapped, true, [&](int fd, DWORD at) {
        return ::write(fd, static_cast<const char*>(buffer) + at, toWrite - at);
    });
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method)
{
    File* f = acquireAs<File>(file);
    if (!f)
        return FALSE;
    Held hold(f);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    off_t at = ::lseek(f->fd, static_cast<off_t>(distance.QuadPart), whence);
    if (at < 0) {
        SetLastError(errno == EINVAL ? kErrorNegativeSeek : errorFromErrno(errno));
        return FALSE;
    }
    if (newPosition)
        newPosition->QuadPart = at;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size)
{
    File* f = acquireAs<File>(file);
    if (!f)
        return FALSE;
    Held hold(f);
    struct stat st{};
    if (!size || fstat(f->fd, &st) != 0) {
        SetLastError(size ? errorFromErrno(errno) : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size->QuadPart = st.st_size;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file)
{
    File* f = acquireAs<File>(file);
    if (!f)
        return FALSE;
    Held hold(f);
    off_t at = ::lseek(f->fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(f->fd, at) != 0) {
        SetLastError(errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    File* f = acquireAs<File>(file);
    if (!f)
        return FALSE;
    Held hold(f);
    if (::fsync(f->fd) != 0) {
        SetLastError(errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info)
{
    File* f = acquireAs<File>(file);
    if (!f)
        return FALSE;
    Held hold(f);
    struct stat st{};
    if (!info || fstat(f->fd, &st) != 0) {
        SetLastError(info ? errorFromErrno(errno) : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *info = BY_HANDLE_FILE_INFORMATION{};
    info->dwFileAttributes = attributesOfStat(st, f->deleteOnClose);
    info->ftCreationTime = fileTimeOf(st.st_ctim);
    info->ftLastAccessTime = fileTimeOf(st.st_atim);
    info->ftLastWriteTime = fileTimeOf(st.st_mtim);
    const auto dev = static_cast<std::uint64_t>(st.st_dev);
    info->dwVolumeSerialNumber = static_cast<DWORD>(dev ^ (dev >> 32));
    info->nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
    info->nFileSizeLow = static_cast<DWORD>(st.st_size);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    info->nFileIndexHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_ino) >> 32);
    info->nFileIndexLow = static_cast<DWORD>(st.st_ino);
    return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    File* f = acquireAs<File>(file);
    if (!f)
        return FALSE;
    Held hold(f);
    struct stat st {};
    if (fstat(f->fd, &st) != 0) {
        SetLastError(errorFromErrno(errno));
        return FALSE;
    }
    if (creation)
        *creation = fileTimeOf(st.st_ctim);
    if (lastAccess)
        *lastAccess = fileTimeOf(st.st_atim);
    if (lastWrite)
        *lastWrite = fileTimeOf(st.st_mtim);
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b)
{
    const auto ticks = [](const FILETIME* t) {
        return (static_cast<std::uint64_t>(t->dwHighDateTime) << 32) | t->dwLowDateTime;
    };
    const std::uint64_t x = ticks(a);
    const std::uint64_t y = ticks(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    std::string native;
    if (!nativeOf(path, native))
        return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = 0;
    if (!attributesOf(native, attributes)) {
        SetLastError(failureOf(errno, native));
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributes;
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes)
{
    std::string native;
    if (!nativeOf(path, native))
        return FALSE;
    struct stat st{};
    if (stat(native.c_str(), &st) != 0) {
        SetLastError(failureOf(errno, native));
        return FALSE;
    }
    // The mode is that of the file under the name itself, never of one a link there points to:
    // a link has no mode of its own here, and is left as it is.
    const int fd = ::open(native.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0) {
        SetLastError(failureOf(errno, native));
        if (fd >= 0)
            ::close(fd);
        return FALSE;
    }
    if (S_ISLNK(st.st_mode)) {
        ::close(fd);
        return TRUE;
    }
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    const bool changed = chmod(platform::DescriptorPath(fd).c_str(), mode) == 0;
    const int reason = errno;
    ::close(fd);
    if (!changed) {
        SetLastError(errorFromErrno(reason));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path)
{
    std::string native;
    struct stat st{};
    if (!existingNative(path, native, st))
        return FALSE;
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(native.c_str()) != 0) {
        SetLastError(failureOf(errno, native));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return platform::MakeFolder(std::wstring_view(path));
}

BOOL RemoveDirectoryW(LPCWSTR path)
{
    std::string native;
    struct stat st{};
    if (!existingNative(path, native, st))
        return FALSE;
    if (S_ISLNK(st.st_mode)) {
        struct stat target{};
        if (stat(native.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        if (::unlink(native.c_str()) != 0) {
            SetLastError(errorFromErrno(errno));
            return FALSE;
        }
        return TRUE;
    }
    if (::rmdir(native.c_str()) != 0) {
        SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags)
{
    if (!existing || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return platform::RenameEntry(std::wstring_view(existing), std::wstring_view(target),
                                 (flags & MOVEFILE_REPLACE_EXISTING) != 0);
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data)
{
    std::string native;
    if (!nativeOf(pattern, native))
        return INVALID_HANDLE_VALUE;
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto slash = native.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (name.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (name == "*.*")
        name.assign(1, '*');
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto* f = new Find;
    f->dir = dir;
    f->folder = folder;
    f->pattern = name;
    if (!nextMatch(*f, data)) {
        delete f;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return platform::detail::registerObject(f);
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data)
{
    Find* f = acquireAs<Find>(find);
    if (!f)
        return FALSE;
    Held hold(f);
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return nextMatch(*f, data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE find)
{
    Find* f = acquireAs<Find>(find);
    if (!f)
        return FALSE;
    platform::detail::releaseObject(f);
    return CloseHandle(find);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree)
{
    std::string native;
    if (!nativeOf(path, native))
        return FALSE;
    struct statvfs vfs{};
    if (statvfs(native.c_str(), &vfs) != 0) {
        SetLastError(failureOf(errno, native));
        return FALSE;
    }
    const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (freeToCaller)
        freeToCaller->QuadPart = static_cast<std::uint64_t>(vfs.f_bavail) * unit;
    if (total)
        total->QuadPart = static_cast<std::uint64_t>(vfs.f_blocks) * unit;
    if (totalFree)
        totalFree->QuadPart = static_cast<std::uint64_t>(vfs.f_bfree) * unit;
    return TRUE;
}

UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR out)
{
    if (!folder || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring base(folder);
    if (!base.empty() && !platform::IsPathSeparator(base.back()))
        base += platform::kPathSeparator;
    if (prefix)
        base += std::wstring(prefix).substr(0, 3);
    auto nameFor = [&](UINT n) {
        wchar_t hex[16];
        std::swprintf(hex, 16, L"%X.TMP", n & 0xFFFF);
        return base + hex;
    };
    auto emit = [&](const std::wstring& name) -> bool {
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        std::wmemcpy(out, name.c_str(), name.size() + 1);
        return true;
    };
    if (unique != 0) {
        const UINT n = unique & 0xFFFF;
        return emit(nameFor(n)) ? n : 0;
    }
    const UINT start = static_cast<UINT>((getpid() ^ std::time(nullptr)) & 0xFFFF);
    for (UINT i = 0; i < 0xFFFF; ++i) {
        const UINT n = (start + i) % 0xFFFF + 1;
        const std::wstring name = nameFor(n);
        std::string native;
        DWORD error = ERROR_SUCCESS;
        if (!platform::ToNativePath(name, native, error)) {
            SetLastError(error);
            return 0;
        }
        int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            if (!emit(name)) {
                ::unlink(native.c_str());
                return 0;
            }
            return n;
        }
        if (errno != EEXIST) {
            SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_DIRECTORY : errorFromErrno(errno));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

wchar_t* _wfullpath(wchar_t* absolute, const wchar_t* relative, size_t size)
{
    std::wstring in = relative && *relative ? std::wstring(relative) : std::wstring(L".");
    std::wstring root;
    std::wstring rest;
    if (platform::IsDrivePath(in)) {
        // Another system's path keeps its drive, so that it names nothing here
        // rather than a file below the current folder.
        in = platform::PosixPathOf(in);
        root = in.substr(0, 2);
        rest = in.substr(2);
    } else if (platform::IsNetworkPath(in)) {
        in = platform::PosixPathOf(in);
        root.assign(1, platform::kPathSeparator);
        rest = in.substr(1);
    } else if (platform::IsPathSeparator(in[0])) {
        rest = in;
    } else {
        std::vector<char> cwd(4096);
        if (!::getcwd(cwd.data(), cwd.size())) {
            errno = ENOENT;
            return nullptr;
        }
        rest = platform::JoinPath(platform::FromNativePath(cwd.data()), in);
    }
    const bool trailing = !rest.empty() && platform::IsPathSeparator(rest.back()) && rest.size() > 1;
    std::vector<std::wstring> parts;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && platform::IsPathSeparator(rest[i]))
            ++i;
        size_t j = i;
        while (j < rest.size() && !platform::IsPathSeparator(rest[j]))
            ++j;
        std::wstring part = rest.substr(i, j - i);
        i = j;
        if (part.empty() || part == L".")
            continue;
        if (part == L"..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::wstring out = root;
    for (const auto& p : parts)
        out += platform::kPathSeparator + p;
    if (parts.empty() || trailing)
        out += platform::kPathSeparator;
    if (!absolute) {
        auto* buffer = static_cast<wchar_t*>(std::malloc((out.size() + 1) * sizeof(wchar_t)));
        if (!buffer) {
            errno = ENOMEM;
            return nullptr;
        }
        std::wmemcpy(buffer, out.c_str(), out.size() + 1);
        return buffer;
    }
    if (out.size() >= size) {
        errno = ERANGE;
        return nullptr;
    }
    std::wmemcpy(absolute, out.c_str(), out.size() + 1);
    return absolute;
}

int _wsplitpath_s(const wchar_t* path, wchar_t* drive, size_t driveSize, wchar_t* dir, size_t dirSize,
                  wchar_t* fname, size_t fnameSize, wchar_t* ext, size_t extSize)
{
    auto clear = [&] {
        if (drive && driveSize)
            *drive = 0;
        if (dir && dirSize)
            *dir = 0;
        if (fname && fnameSize)
            *fname = 0;
        if (ext && extSize)
            *ext = 0;
    };
    if (!path || (drive && !driveSize) || (dir && !dirSize) || (fname && !fnameSize) || (ext && !extSize)) {
        clear();
        return EINVAL;
    }
    std::wstring_view p(path);
    // A POSIX path has no drive: it is always empty.
    std::wstring_view d, folder, name, extension;
    size_t lastSep = std::wstring_view::npos;
    for (size_t i = 0; i < p.size(); ++i)
        if (platform::IsPathSeparator(p[i]))
            lastSep = i;
    if (lastSep != std::wstring_view::npos) {
        folder = p.substr(0, lastSep + 1);
        p.remove_prefix(lastSep + 1);
    }
    auto dot = p.find_last_of(L'.');
    if (dot != std::wstring_view::npos) {
        name = p.substr(0, dot);
        extension = p.substr(dot);
    } else {
        name = p;
    }
    auto put = [](std::wstring_view v, wchar_t* out, size_t size) {
        if (!out)
            return true;
        if (v.size() >= size)
            return false;
        std::wmemcpy(out, v.data(), v.size());
        out[v.size()] = 0;
        return true;
    };
    if (!put(d, drive, driveSize) || !put(folder, dir, dirSize) || !put(name, fname, fnameSize) ||
        !put(extension, ext, extSize)) {
        clear();
        return ERANGE;
    }
    return 0;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    std::string folder = "/tmp";
    for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value && *value == '/') {
            folder = value;
            break;
        }
    }
    std::wstring text = platform::FromNativePath(folder);
    if (text.empty() || !platform::IsPathSeparator(text.back()))
        text += platform::kPathSeparator;
    if (!buffer || size <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

namespace platform {

namespace {

// The folder part of a system path, with its separator, and the name after it.
std::pair<std::wstring_view, std::wstring_view> SplitFolder(std::wstring_view path)
{
    const std::size_t separator = LastPathSeparator(path);
    if (separator == std::wstring_view::npos)
        return {std::wstring_view(), path};
    return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

constexpr std::wstring_view kPartialEnding = L".part";

bool IsHostCharacter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-';
}

// The final name, the host and the process inside a partial name; an empty name when it is none.
std::wstring_view FinalNameInside(std::wstring_view name, unsigned long* process = nullptr,
                                  std::wstring_view* host = nullptr)
{
    if (name.size() < 1 + 1 + 2 + 2 + kPartialEnding.size() || name.front() != L'.' ||
        name.substr(name.size() - kPartialEnding.size()) != kPartialEnding)
        return {};
    const std::wstring_view rest = name.substr(1, name.size() - 1 - kPartialEnding.size());
    const std::size_t dot = rest.rfind(L'.');
    if (dot == std::wstring_view::npos || dot == 0)
        return {};
    const std::wstring_view digits = rest.substr(dot + 1);
    const std::size_t hostDot = rest.rfind(L'.', dot - 1);
    if (hostDot == std::wstring_view::npos || hostDot == 0 || digits.empty() || digits.size() > 10)
        return {};
    const std::wstring_view hostPart = rest.substr(hostDot + 1, dot - hostDot - 1);
    if (hostPart.empty() || hostPart.size() > kMostPartialNameHostBytes ||
        !std::all_of(hostPart.begin(), hostPart.end(), IsHostCharacter))
        return {};
    unsigned long number = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9')
            return {};
        number = number * 10 + static_cast<unsigned long>(c - L'0');
    }
    if (process)
        *process = number;
    if (host)
        *host = hostPart;
    return rest.substr(0, hostDot);
}

} // namespace

std::wstring PartialNameHostOf(std::string_view hostName)
{
    // The machine's own name before its domain, which names it among its neighbours.
    std::wstring host;
    for (const char c : hostName.substr(0, std::min(hostName.find('.'), hostName.size())))
        host += IsHostCharacter(static_cast<unsigned char>(c)) ? static_cast<wchar_t>(c) : L'-';
    if (host.empty())
        host = L"localhost";
    if (host.size() <= kMostPartialNameHostBytes)
        return host;
    // A longer name keeps its start and a hash of the whole, so that two names alike at
    // their start stay apart.
    std::uint32_t hash = 2166136261u;
    for (const wchar_t c : host)
        hash = (hash ^ static_cast<std::uint32_t>(c)) * 16777619u;
    wchar_t hex[9] = {};
    for (int i = 0; i < 8; ++i)
        hex[i] = L"0123456789abcdef"[(hash >> (28 - 4 * i)) & 0xF];
    return host.substr(0, kMostPartialNameHostBytes - 9) + L'-' + hex;
}

const std::wstring& PartialNameHost()
{
    static const std::wstring host = [] {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0)
            name[0] = '\0';
        return PartialNameHostOf(name);
    }();
    return host;
}

std::wstring PartialPathOf(std::wstring_view finalPath, unsigned long process, std::wstring_view host)
{
    const auto [folder, name] = SplitFolder(finalPath);
    std::wstring path(folder);
    path += L'.';
    path += name;
    path += L'.';
    path += host.empty() ? std::wstring_view(PartialNameHost()) : host;
    path += L'.';
    path += std::to_wstring(process);
    path += kPartialEnding;
    return path;
}

std::wstring FinalPathOf(std::wstring_view path)
{
    const auto [folder, name] = SplitFolder(path);
    const std::wstring_view finalName = FinalNameInside(name);
    if (finalName.empty())
        return std::wstring(path);
    return std::wstring(folder) + std::wstring(finalName);
}

std::wstring CompanionPathOf(std::wstring_view writtenPath, std::wstring_view finalPath)
{
    unsigned long process = 0;
    std::wstring_view host;
    if (FinalNameInside(SplitFolder(writtenPath).second, &process, &host).empty())
        return std::wstring(finalPath);
    return PartialPathOf(finalPath, process, host);
}

bool SplitPartialName(std::wstring_view name, std::wstring* finalName, unsigned long* process, std::wstring* host)
{
    unsigned long number = 0;
    std::wstring_view hostPart;
    const std::wstring_view inside = FinalNameInside(name, &number, &hostPart);
    if (inside.empty())
        return false;
    if (finalName)
        finalName->assign(inside);
    if (process)
        *process = number;
    if (host)
        host->assign(hostPart);
    return true;
}

bool IsThisHostsPartialName(std::wstring_view name, std::wstring* finalName, unsigned long* process)
{
    std::wstring host;
    return SplitPartialName(name, finalName, process, &host) && host == PartialNameHost();
}

namespace {
// Whether this thread's last commit that failed left the new file under its final name.
thread_local bool t_commitLeftInPlace = false;
// Whether that commit opened the folder and only its flush failed.
thread_local bool t_commitFolderOpened = false;
// Whether this thread's last commit, or whole-file writer made since, found its partial or
// final name holding a file it did not make.
thread_local bool t_commitLostFile = false;
// The innermost shape of fresh files that this thread's commits give.
thread_local const FreshFileShape* t_freshShape = nullptr;
// The file this thread's commit replaces, when it may replace no other (commitReplacingRead).
thread_local const struct stat* t_replacesOnly = nullptr;
// The copies of this thread that wait for the file a whole-file writer commits under their name.
thread_local std::vector<HeldCopy*> t_waitingCopies;
// Whether this thread's commit gives a save's copy its name: the copy stays its maker's alone
// under that name, and takes its final shape only at its own commit over its target.
thread_local bool t_commitsCopy = false;
// The widest mode a copy's commit under its own name gives it: its maker's alone, and no
// more than the file it is to replace has.
thread_local mode_t t_copyModeBound = 0600;

void StopWaiting(HeldCopy* copy)
{
    t_waitingCopies.erase(std::remove(t_waitingCopies.begin(), t_waitingCopies.end(), copy), t_waitingCopies.end());
}
} // namespace

bool LastCommitLeftFileInPlace()
{
    return t_commitLeftInPlace;
}

bool LastCommitLostItsFile()
{
    return t_commitLostFile;
}

const char* LastCommitInPlaceWords()
{
    return t_commitFolderOpened ? "its folder could not be flushed" : "its folder could not be opened to flush it";
}

FreshFileShape::FreshFileShape(unsigned group, unsigned mode) : m_group(group), m_mode(mode), m_outer(t_freshShape)
{
    t_freshShape = this;
}

FreshFileShape::~FreshFileShape()
{
    t_freshShape = m_outer;
}

namespace {

std::mutex g_madeFilesMutex;
// The partial files this process made and holds, by path, each with its descriptor.
std::map<std::string, int>& MadeFiles()
{
    static std::map<std::string, int> files;
    return files;
}
// The other files that go with an abrupt end.
std::map<std::string, int>& EndFiles()
{
    static std::map<std::string, int> files;
    return files;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void HoldMadeFile(const std::string& native, int fd)
{
    std::lock_guard<std::mutex> hold(g_madeFilesMutex);
    MadeFiles()[native] = fd;
}

void LetGoMadeFile(const std::string& native)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> hold(g_madeFilesMutex);
        const auto found = MadeFiles().find(native);
        if (found == MadeFiles().end())
            return;
        fd = found->second;
        MadeFiles().erase(found);
    }
    // A file let go uncommitted keeps no mode for a commit to come.
    if (fd >= 0)
        TakeFinalMode(fd);
}

namespace {
// The companion files made and not yet taken by their run, each with this layer's descriptor.
std::map<std::string, int>& Companions()
{
    static std::map<std::string, int> files;
    return files;
}
} // namespace

int OpenMadeFile(const std::string& native, int flags)
{
    int held = -1;
    bool companion = false;
    {
        std::lock_guard<std::mutex> hold(g_madeFilesMutex);
        const auto found = MadeFiles().find(native);
        // A name claimed by a writer still making its file holds none yet.
        if (found == MadeFiles().end() || found->second < 0)
            return -2;
        held = found->second;
        companion = Companions().count(native) != 0;
    }
    // A further file that its writer removed is gone from the run: an open that would
    // empty it makes it afresh, so that what is written then takes the name.
    struct stat named {};
    if (companion && (flags & O_TRUNC) && ::lstat(native.c_str(), &named) != 0 && errno == ENOENT) {
        std::lock_guard<std::mutex> hold(g_madeFilesMutex);
        const auto record = Companions().find(native);
        if (record != Companions().end() && record->second == held) {
            ::close(record->second);
            Companions().erase(record);
            MadeFiles().erase(native);
            return -2;
        }
    }
    // The descriptor's own entry reaches the file it was made as, whatever its name holds
    // now; a new open of it gives the opener an offset and flags of its own.
    const std::string own = DescriptorPath(held);
    return ::open(own.c_str(), (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW | O_TMPFILE)) | O_CLOEXEC);
}

int MakeCompanionFile(const std::string& native, int flags, mode_t mode)
{
    // Made without the lists' lock, so that an open that waits on its storage holds up no
    // other file of the process; within the run's held folder where the path names one.
    const OutputFolder folder(native);
    // Made private and held before any other process can open it (MakeHeldFile); its mode is
    // given at the commit of its run.
    const int fd = MakeHeldFile(folder.at, folder.name, flags, mode);
    if (fd < 0)
        return -1;
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
        const int failure = errno;
        // Only the file made here goes: another's laid under the name meanwhile stays.
        if (MadeFileUnderName(folder.at, folder.name, fd) == 0)
            ::unlinkat(folder.at, folder.name.c_str(), 0);
        TakeFinalMode(fd);
        ::close(fd);
        errno = failure;
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_madeFilesMutex);
    // One made again under the same path replaces the earlier record, whose file is gone from it.
    if (const auto earlier = Companions().find(native); earlier != Companions().end())
        ::close(earlier->second);
    Companions()[native] = held;
    MadeFiles()[native] = held;
    return fd;
}

std::list<std::pair<std::string, int>> TakeCompanionFiles(const std::function<bool(const std::string&)>& wanted)
{
    std::lock_guard<std::mutex> hold(g_madeFilesMutex);
    std::list<std::pair<std::string, int>> taken;
    for (auto file = Companions().begin(); file != Companions().end();) {
        if (wanted(file->first)) {
            taken.emplace_back(*file);
            file = Companions().erase(file);
        } else {
            ++file;
        }
    }
    return taken;
}

std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

void RemoveAtAnAbruptEnd(const std::string& native, int fd)
{
    std::lock_guard<std::mutex> hold(g_madeFilesMutex);
    EndFiles()[native] = fd;
}

void KeepAtAnAbruptEnd(const std::string& native)
{
    std::lock_guard<std::mutex> hold(g_madeFilesMutex);
    EndFiles().erase(native);
}

void RemoveRunFilesNow()
{
    // A thread that holds the lists now is changing them: they are left as they are.
    if (!g_madeFilesMutex.try_lock())
        return;
    for (const auto* files : {&MadeFiles(), &EndFiles()})
        for (const auto& [native, fd] : *files) {
            if (fd < 0)
                continue;
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) == 0 && ::lstat(native.c_str(), &named) == 0 && SameFile(held, named))
                ::unlink(native.c_str());
        }
    g_madeFilesMutex.unlock();
}

int MadeFileUnderName(int folder, const std::string& name, int fd)
{
    struct stat made {};
    struct stat named {};
    if (::fstat(fd, &made) != 0)
        return errno;
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    return SameFile(made, named) ? 0 : EEXIST;
}

namespace {

// CommitMadeFile, where `shaped` is false for a file the process did not make (an earlier file
// put back): its owner and mode stay as they are. With `earlierKept`, an earlier file the
// commit exchanged with the new one keeps the partial name, looked at through the O_PATH
// descriptor set there (-1 where none was exchanged), instead of going.
bool CommitFileShaped(int folder, const std::string& partialName, int fd, const std::string& finalName, int mode,
                      const std::function<bool()>& mayRename, bool shaped, int* earlierKept = nullptr,
                      bool nameless = false);

// Gives the file open as `fd`, which no name shows, the name `name` in the folder open as
// `folder`; -1 with errno set (EEXIST when the name is taken).
int LinkNamelessFile(int fd, int folder, const std::string& name)
{
    if (::linkat(AT_FDCWD, DescriptorPath(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    // Without /proc the descriptor itself is linked, where this process may.
    if (errno != ENOENT)
        return -1;
    return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH);
}

} // namespace

bool CommitMadeFile(int folder, const std::string& partialName, int fd, const std::string& finalName, int mode,
                    const std::function<bool()>& mayRename)
{
    return CommitFileShaped(folder, partialName, fd, finalName, mode, mayRename, true);
}

bool CommitNamelessFile(int folder, const std::string& partialName, int fd, const std::string& finalName,
                        const std::function<bool()>& mayRename)
{
    return CommitFileShaped(folder, partialName, fd, finalName, -1, mayRename, true, nullptr, true);
}

namespace {

bool CommitFileShaped(int folder, const std::string& partialName, int fd, const std::string& finalName, int mode,
                      const std::function<bool()>& mayRename, bool shaped, int* earlierKept, bool nameless)
{
    if (earlierKept)
        *earlierKept = -1;
    // A file made held and private takes the mode it was made for, unless another gives it one.
    const int madeMode = TakeFinalMode(fd);
    if (mode < 0)
        mode = madeMode;
    const std::string& from = partialName;
    const std::string& to = finalName;
    t_commitLeftInPlace = false;
    t_commitFolderOpened = false;
    t_commitLostFile = false;
    const auto fail = [&](int failure) {
        SetLastError(errorFromErrno(failure));
        errno = failure;
        return false;
    };
    // A name that no longer holds the file this process made is not renamed: another
    // user's file or link under it would take the final name.
    const auto stillMade = [&](const std::string& name) {
        const int under = MadeFileUnderName(folder, name, fd);
        if (under == 0)
            return true;
        t_commitLostFile = under == EEXIST || under == ENOENT;
        SetLastError(t_commitLostFile ? ERROR_FILE_NOT_FOUND : errorFromErrno(under));
        errno = under;
        return false;
    };
    // A copy of a file read replaces that very file alone, and takes its shape from it alone: a
    // name that holds another, or none, keeps what it holds and gives the copy nothing.
    const struct stat* const replaces = t_replacesOnly;
    const auto holdsTheRead = [&](const std::string& name, struct stat& now) {
        const bool looked = ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
        if (looked && now.st_dev == replaces->st_dev && now.st_ino == replaces->st_ino)
            return true;
        const int failure = looked || errno == ENOENT ? (looked ? EEXIST : ENOENT) : errno;
        t_commitLostFile = failure == EEXIST || failure == ENOENT;
        SetLastError(t_commitLostFile ? ERROR_FILE_NOT_FOUND : errorFromErrno(failure));
        errno = failure;
        return false;
    };
    // The new file is as private as the one it replaces: it takes that file's
    // permissions, and its owner and group where this process may give them. A link
    // under the final name gives nothing: the file it points to may be anyone's, and
    // the new file takes the link's place, not that file's.
    struct stat earlier {};
    if (replaces && !holdsTheRead(to, earlier))
        return false;
    const bool hadEarlier = replaces || ::fstatat(folder, to.c_str(), &earlier, AT_SYMLINK_NOFOLLOW) == 0;
    // In a folder where only a file's owner may remove it (mode 1777, as /tmp), another
    // user's file under the final name is one that user laid there, not an earlier output
    // of the saver's: it gives nothing either, or the new file would be that user's to rewrite.
    struct stat in {};
    const bool laidByAnother = hadEarlier && earlier.st_uid != ::geteuid() && ::fstat(folder, &in) == 0 &&
                               (in.st_mode & S_ISVTX) != 0;
    if (!shaped) {
        mode = -1;
    } else if (t_commitsCopy) {
        // Never wider than its maker's alone, nor than the mode it is to have.
        mode = static_cast<int>(mode >= 0 ? (static_cast<mode_t>(mode) & t_copyModeBound) : t_copyModeBound);
    } else if (hadEarlier && S_ISREG(earlier.st_mode) && !laidByAnother) {
        struct stat made {};
        const bool same = ::fstat(fd, &made) == 0 && made.st_uid == earlier.st_uid && made.st_gid == earlier.st_gid;
        if (!same && ::fchown(fd, earlier.st_uid, earlier.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), earlier.st_gid) != 0) {
            // A group the saver is no member of: the file keeps the saver's own.
        }
        mode = static_cast<int>(earlier.st_mode & 07777);
    }
    if (shaped && !t_commitsCopy && (!hadEarlier || laidByAnother) && t_freshShape) {
        struct stat made {};
        if (::fstat(fd, &made) == 0 && made.st_gid != t_freshShape->Group() &&
            ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(t_freshShape->Group())) != 0) {
            // A group the maker is no member of: the file keeps the maker's own.
        }
        mode = static_cast<int>(t_freshShape->Mode() & 07777);
    }
    if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        return fail(errno);
    if (::fsync(fd) != 0)
        return fail(errno);
    if (mayRename && !mayRename()) {
        SetLastError(ERROR_CANCELLED);
        errno = ECANCELED;
        return false;
    }
    // The name is looked at again as late as can be, the copy's flush having taken its time.
    struct stat again {};
    if (replaces && !holdsTheRead(to, again))
        return false;
    // A file no name showed while it was written is whole and shaped now: it takes the final
    // name at once where that holds no file, else the partial name, to be renamed over it.
    bool linkedFinal = false;
    if (nameless) {
        if (!hadEarlier) {
            linkedFinal = LinkNamelessFile(fd, folder, to) == 0;
            if (!linkedFinal && errno != EEXIST)
                return fail(errno);
        }
        if (!linkedFinal && LinkNamelessFile(fd, folder, from) != 0) {
            if (errno != EEXIST)
                return fail(errno);
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
    }
    if (!linkedFinal && !stillMade(from))
        return false;
    // An earlier file changes places with the new one, so that it can be put back
    // when the folder cannot be flushed; a file system without the exchange
    // replaces it.
    bool exchanged = false;
    if (linkedFinal) {
        // The final name is the file made already.
    } else if (hadEarlier && (S_ISREG(earlier.st_mode) || S_ISLNK(earlier.st_mode))) {
        exchanged = ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_EXCHANGE) == 0;
        if (!exchanged && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return fail(errno);
    }
    // What the exchange took from the final name is the file read, or it goes back.
    if (replaces && exchanged && !holdsTheRead(from, again)) {
        const DWORD error = GetLastError();
        const int failure = errno;
        ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_EXCHANGE);
        SetLastError(error);
        errno = failure;
        return false;
    }
    if (!linkedFinal && !exchanged && ::renameat(folder, from.c_str(), folder, to.c_str()) != 0)
        return fail(errno);
    // What took the final name is the file made, unless another took the partial name
    // between the look and the rename: that one goes back, and the commit fails.
    if (!linkedFinal && !stillMade(to)) {
        const DWORD error = GetLastError();
        const int failure = errno;
        if (exchanged)
            ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_EXCHANGE);
        else
            ::renameat(folder, to.c_str(), folder, from.c_str());
        SetLastError(error);
        errno = failure;
        return false;
    }
    // The rename itself lives in the folder: it lasts a crash once the folder is
    // flushed. A folder that cannot be flushed at all (some file systems) keeps the
    // file in place all the same; one whose flush fails gets its names back. A
    // folder that cannot even be opened for its flush keeps the new file in place,
    // and the commit fails with the cause: the file may not be on disk.
    const int folderFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        const int failure = errno;
        if (exchanged)
            ::unlinkat(folder, from.c_str(), 0);
        t_commitLeftInPlace = true;
        return fail(failure);
    }
    const bool synced = ::fsync(folderFd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int failure = errno;
    ::close(folderFd);
    if (!synced) {
        if (exchanged)
            ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_EXCHANGE);
        else if (linkedFinal && MadeFileUnderName(folder, to, fd) == 0)
            ::unlinkat(folder, to.c_str(), 0);
        else if (!hadEarlier && !linkedFinal)
            ::renameat(folder, to.c_str(), folder, from.c_str());
        else if (hadEarlier) {
            // The rename over the earlier file cannot be undone: the new file holds the name.
            t_commitLeftInPlace = true;
            t_commitFolderOpened = true;
        }
        return fail(failure);
    }
    // The earlier file, now under the partial name, goes, unless the caller keeps it.
    if (exchanged && earlierKept)
        *earlierKept = ::openat(folder, from.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    else if (exchanged)
        ::unlinkat(folder, from.c_str(), 0);
    return true;
}

bool commitReplacingRead(WholeFileWriter& writer, const struct stat& replaced)
{
    t_replacesOnly = &replaced;
    const bool committed = writer.Commit();
    t_replacesOnly = nullptr;
    return committed;
}

} // namespace

bool HoldAsWriter(int fd)
{
    // Another's look takes the lock only for a moment: tries spread over a tenth of a second
    // see past it. One that lasts longer (another process keeps the new file locked) fails
    // the write; a file system without such locks leaves the file unheld.
    for (int attempt = 0;; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (attempt == 100)
            return false;
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

namespace {

std::mutex g_finalModesMutex;
// The modes the files MakeHeldFile made are to have at their commit, by device and inode:
// until then each is its maker's alone (0600).
std::map<std::pair<dev_t, ino_t>, mode_t>& FinalModes()
{
    static std::map<std::pair<dev_t, ino_t>, mode_t> modes;
    return modes;
}

// The process's file mode mask, read where the system shows it, so that it is never set to
// be read (umask() would change it for every thread meanwhile).
mode_t HeldFileUmask()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (!status)
        return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

// The mode the file open as `fd` is to have at its commit.
void KeepFinalMode(int fd, mode_t mode)
{
    struct stat made {};
    if (::fstat(fd, &made) == 0) {
        std::lock_guard<std::mutex> hold(g_finalModesMutex);
        FinalModes()[{made.st_dev, made.st_ino}] = mode;
    }
}

} // namespace

int MakeHeldFile(int folder, const std::string& name, int flags, mode_t createMode, unsigned long* holder,
                 bool unnamed)
{
    if (holder)
        *holder = 0;
    // A name with a folder in it is made within that folder, taken once.
    const std::size_t slash = name.find_last_of('/');
    if (unnamed && slash != std::string::npos) {
        const std::string above = slash == 0 ? "/" : name.substr(0, slash);
        const int within = ::openat(folder, above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (within < 0)
            return -1;
        const int made = MakeHeldFile(within, name.substr(slash + 1), flags, createMode, holder, true);
        const int failure = errno;
        ::close(within);
        errno = failure;
        return made;
    }
    const int access = (flags & O_ACCMODE) == O_WRONLY ? O_WRONLY : O_RDWR;
    const int others = flags & (O_APPEND | O_NONBLOCK);
    const auto failWith = [](int fd, int failure) {
        if (fd >= 0)
            ::close(fd);
        errno = failure;
        return -1;
    };
    // Another process's hold on the new file is named where the system shows it.
    const auto notHeld = [&](int fd) {
        const int failure = errno;
        if (holder)
            LockHoldingOf(fd, holder);
        return failure;
    };
    int fd = unnamed ? MakeNamelessHeldFile(folder, flags, createMode, holder) : -1;
    if (!unnamed)
        errno = EOPNOTSUPP;
    if (fd >= 0) {
        // Held already: the name shows it only now.
        if (LinkNamelessFile(fd, folder, name) != 0) {
            const int failure = errno;
            TakeFinalMode(fd);
            return failWith(fd, failure);
        }
        return fd;
    }
    // A file system that makes no file without a name: one only its owner may open.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return -1;
    fd = ::openat(folder, name.c_str(), access | others | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (!HoldAsWriter(fd)) {
        const int failure = notHeld(fd);
        if (MadeFileUnderName(folder, name, fd) == 0)
            ::unlinkat(folder, name.c_str(), 0);
        return failWith(fd, failure);
    }
    KeepFinalMode(fd, createMode & ~HeldFileUmask() & 07777);
    return fd;
}

int MakeNamelessHeldFile(int folder, int flags, mode_t createMode, unsigned long* holder)
{
    if (holder)
        *holder = 0;
    const int access = (flags & O_ACCMODE) == O_WRONLY ? O_WRONLY : O_RDWR;
    const int others = flags & (O_APPEND | O_NONBLOCK);
    const int fd = ::openat(folder, ".", O_TMPFILE | access | others | O_CLOEXEC, createMode);
    if (fd < 0)
        return -1;
    // A file no name shows: no other process can open it until it is held.
    struct stat made {};
    int failure = ::fstat(fd, &made) != 0 || ::fchmod(fd, 0600) != 0 ? errno : 0;
    if (failure == 0 && !HoldAsWriter(fd)) {
        failure = errno;
        if (holder)
            LockHoldingOf(fd, holder);
    }
    if (failure != 0) {
        ::close(fd);
        errno = failure;
        return -1;
    }
    KeepFinalMode(fd, made.st_mode & 07777);
    return fd;
}

int TakeFinalMode(int fd)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return -1;
    std::lock_guard<std::mutex> hold(g_finalModesMutex);
    const auto found = FinalModes().find({made.st_dev, made.st_ino});
    if (found == FinalModes().end())
        return -1;
    const int mode = static_cast<int>(found->second);
    FinalModes().erase(found);
    return mode;
}

bool HeldByAWriter(int folder, const std::string& name)
{
    const int at = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0)
        return false;
    struct stat status {};
    int fd = -1;
    if (::fstat(at, &status) == 0 && S_ISREG(status.st_mode))
        fd = ::open(DescriptorPath(at).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ::close(at);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

namespace {

bool WriterProcessEnded(unsigned long process)
{
    if (process == 0 || process > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
        return true;
    return ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
}

// The names of the folder open as `folder` that `writerOf` takes, of this process (when `self`)
// or of one that ended, removed; those the folder keeps from this user in `kept`.
bool RemoveEndedWritersIn(int folder, const std::function<bool(const std::string&, unsigned long&)>& writerOf,
                          bool self, std::list<std::string>& kept)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!listing) {
        const int failure = errno;
        if (listed >= 0)
            ::close(listed);
        errno = failure;
        return false;
    }
    const unsigned long own = static_cast<unsigned long>(::getpid());
    std::list<std::string> left;
    while (const dirent* entry = ::readdir(listing)) {
        unsigned long process = 0;
        if (writerOf(entry->d_name, process) && (process == own ? self : WriterProcessEnded(process)))
            left.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    // A file that cannot be removed is left to the next writer; this one's own file takes
    // another name.
    for (const std::string& name : left)
        if (!HeldByAWriter(folder, name) && ::unlinkat(folder, name.c_str(), 0) != 0 &&
            (errno == EPERM || errno == EACCES))
            kept.push_back(name);
    return true;
}

} // namespace

std::list<std::string>
RemoveFilesOfEndedWriters(const std::string& folder,
                          const std::function<bool(const std::string& name, unsigned long& process)>& writerOf)
{
    std::list<std::string> kept;
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return kept;
    RemoveEndedWritersIn(folderFd, writerOf, true, kept);
    ::close(folderFd);
    return kept;
}

bool RemoveFilesOfEndedWriters(int folder,
                               const std::function<bool(const std::string& name, unsigned long& process)>& writerOf,
                               std::list<std::string>& kept)
{
    return RemoveEndedWritersIn(folder, writerOf, true, kept);
}

namespace {

// The partial files of other writers of this machine that a folder held when this process
// listed it, by the final name each is of, with its writer's process: a folder is listed
// once a process, so that a sequence of files written into one folder costs one listing
// rather than one a file. A folder is known by its file system and the handle the system
// gives it, which no other folder takes while that file system is mounted, as a folder
// made after one removed may take its number.
struct ListedWritersFolder {
    std::string identity;
    std::map<std::string, std::vector<std::pair<std::string, unsigned long>>> partials;
};

std::mutex g_listedWritersMutex;
// The most recently written first; the process they were listed by, as a child lists afresh.
std::list<ListedWritersFolder> g_listedWriters;
pid_t g_listedWritersBy = 0;
constexpr std::size_t kMostListedWritersFolders = 256;

// The folder's identity, or nothing where its file system gives no handle (its every
// write then lists it).
std::string ListedWritersIdentity(int folder)
{
    struct stat status {};
    alignas(file_handle) unsigned char space[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto* handle = reinterpret_cast<file_handle*>(space);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (::fstat(folder, &status) != 0)
        return {};
    if (::name_to_handle_at(folder, "", handle, &mount, AT_EMPTY_PATH) != 0) {
        // A file system that gives no handle (a network share's): the folder is known by its
        // device and inode, and its birth where the system keeps one, so that a folder made
        // after one removed under the same number is not taken for it.
        struct statx born {};
        const bool birth =
            ::statx(folder, "", AT_EMPTY_PATH, STATX_BTIME, &born) == 0 && (born.stx_mask & STATX_BTIME) != 0;
        return std::to_string(static_cast<unsigned long long>(status.st_dev)) +
               ":inode:" + std::to_string(static_cast<unsigned long long>(status.st_ino)) +
               (birth ? ":" + std::to_string(born.stx_btime.tv_sec) + "." + std::to_string(born.stx_btime.tv_nsec)
                      : std::string());
    }
    std::string identity = std::to_string(static_cast<unsigned long long>(status.st_dev)) + ":" +
                           std::to_string(handle->handle_type) + ":";
    identity.append(reinterpret_cast<const char*>(space + sizeof(file_handle)), handle->handle_bytes);
    return identity;
}

// The remembered partial files of `finalName` in the folder known as `identity`, taken out
// of the record; false where this process has not listed the folder.
bool TakeListedWriters(const std::string& identity, const std::string& finalName,
                       std::vector<std::pair<std::string, unsigned long>>& ofName)
{
    std::lock_guard<std::mutex> hold(g_listedWritersMutex);
    if (g_listedWritersBy != ::getpid()) {
        g_listedWriters.clear();
        g_listedWritersBy = ::getpid();
    }
    for (auto known = g_listedWriters.begin(); known != g_listedWriters.end(); ++known) {
        if (known->identity != identity)
            continue;
        if (const auto found = known->partials.find(finalName); found != known->partials.end()) {
            ofName = std::move(found->second);
            known->partials.erase(found);
        }
        g_listedWriters.splice(g_listedWriters.begin(), g_listedWriters, known);
        return true;
    }
    return false;
}

} // namespace

bool RemovePartialFilesOfEndedWriters(int folder, const std::string& finalName)
{
    const std::string identity = ListedWritersIdentity(folder);
    std::vector<std::pair<std::string, unsigned long>> ofName;
    if (identity.empty() || !TakeListedWriters(identity, finalName, ofName)) {
        // Every partial file of another writer of this machine is noted, and none removed yet.
        const unsigned long own = static_cast<unsigned long>(::getpid());
        ListedWritersFolder found{identity, {}};
        std::list<std::string> kept;
        const auto note = [&](const std::string& name, unsigned long&) {
            std::wstring of;
            unsigned long process = 0;
            if (IsThisHostsPartialName(FromNativePath(name), &of, &process) && process != own)
                found.partials[ToUtf8(of)].emplace_back(name, process);
            return false;
        };
        if (!RemoveEndedWritersIn(folder, note, false, kept))
            return false;
        if (const auto named = found.partials.find(finalName); named != found.partials.end()) {
            ofName = std::move(named->second);
            found.partials.erase(named);
        }
        if (!identity.empty()) {
            std::lock_guard<std::mutex> hold(g_listedWritersMutex);
            // Another thread that listed the folder meanwhile keeps its record.
            const bool known = std::any_of(g_listedWriters.begin(), g_listedWriters.end(),
                                           [&](const ListedWritersFolder& entry) { return entry.identity == identity; });
            if (!known) {
                g_listedWriters.push_front(std::move(found));
                if (g_listedWriters.size() > kMostListedWritersFolders)
                    g_listedWriters.pop_back();
            }
        }
    }
    // A file whose writer still lives is looked at again by a later write of the name; one that
    // cannot be removed is left to the next writer.
    std::vector<std::pair<std::string, unsigned long>> living;
    for (auto& partial : ofName) {
        if (!WriterProcessEnded(partial.second))
            living.push_back(std::move(partial));
        else if (!HeldByAWriter(folder, partial.first))
            ::unlinkat(folder, partial.first.c_str(), 0);
    }
    if (!living.empty() && !identity.empty()) {
        std::lock_guard<std::mutex> hold(g_listedWritersMutex);
        for (ListedWritersFolder& known : g_listedWriters)
            if (known.identity == identity) {
                auto& later = known.partials[finalName];
                later.insert(later.end(), living.begin(), living.end());
            }
    }
    return true;
}

WholeFileWriter::WholeFileWriter(std::wstring_view finalPath, int mode, mode_t createMode)
    : m_partial(PartialPathOf(finalPath, static_cast<unsigned long>(::getpid()))), m_mode(mode)
{
    t_commitLostFile = false;
    std::string target;
    DWORD error = 0;
    if (!ToNativePath(m_partial, m_partialNative, error) || !ToNativePath(finalPath, target, error)) {
        m_failure = EINVAL;
        m_error = error;
        SetLastError(error);
        errno = EINVAL;
        return;
    }
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    m_finalName = target.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t partialSlash = m_partialNative.find_last_of('/');
    m_partialName = m_partialNative.substr(partialSlash == std::string::npos ? 0 : partialSlash + 1);
    // The name is claimed for this writer before the make, so that two threads writing the
    // same file never remove each other's; the claim is all the lock covers, so that a
    // folder that hangs (a network share) holds up this writer alone, and an abrupt end's
    // cleanup meanwhile still finds the lists free.
    {
        std::lock_guard<std::mutex> hold(g_madeFilesMutex);
        if (!MadeFiles().emplace(m_partialNative, -1).second) {
            Fail(EBUSY);
            return;
        }
    }
    const auto unclaim = [&] {
        std::lock_guard<std::mutex> hold(g_madeFilesMutex);
        MadeFiles().erase(m_partialNative);
    };
    // The folder is taken once, so that the file is made, renamed and flushed in the same one
    // whatever becomes of its path meanwhile.
    m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) {
        Fail(errno);
        unclaim();
        return;
    }
    // A device under the final name (a terminal, a tape, /dev/null) is no file that a
    // written file replaces; only the administrator makes one.
    struct stat named {};
    if (::fstatat(m_folder, m_finalName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISCHR(named.st_mode) || S_ISBLK(named.st_mode))) {
        Fail(ENXIO);
        unclaim();
        return;
    }
    // Every save of a name clears the partial files of it that writers of this machine which
    // ended left, as a transcode clears its output's.
    if (!RemovePartialFilesOfEndedWriters(m_folder, m_finalName)) {
        Fail(errno);
        unclaim();
        return;
    }
    // The name is this machine's and this process number's: one left by a run of this number
    // that died goes first, and a link under it is removed, never followed; a folder under it
    // stays, and the make fails with its cause. One that a living writer holds (a machine
    // that goes by the same name) is that writer's: it stays, and this writer is refused with EBUSY.
    // The file is made private and held before any other process can open it (MakeHeldFile):
    // it takes its mode at the commit.
    int fd = MakeHeldFile(m_folder, m_partialName, O_RDWR, createMode);
    if (fd < 0 && errno == EEXIST) {
        if (HeldByAWriter(m_folder, m_partialName)) {
            Fail(EBUSY);
            unclaim();
            return;
        }
        if (::unlinkat(m_folder, m_partialName.c_str(), 0) != 0) {
            Fail(errno);
            unclaim();
            return;
        }
        fd = MakeHeldFile(m_folder, m_partialName, O_RDWR, createMode);
    }
    if (fd < 0) {
        Fail(errno);
        unclaim();
        return;
    }
    m_fd = fd;
    std::lock_guard<std::mutex> hold(g_madeFilesMutex);
    MadeFiles()[m_partialNative] = m_fd;
}

WholeFileWriter::~WholeFileWriter()
{
    // The caller reads the cause of a failure after the writer has gone.
    const int failure = errno;
    if (m_fd >= 0) {
        LetGoMadeFile(m_partialNative);
        // Only the file this writer made is removed: another's under its name stays.
        if (!m_committed && MadeFileUnderName(m_folder, m_partialName, m_fd) == 0)
            ::unlinkat(m_folder, m_partialName.c_str(), 0);
        ::close(m_fd);
    }
    if (m_folder >= 0)
        ::close(m_folder);
    errno = failure;
}

bool WholeFileWriter::Fail(int failure)
{
    const DWORD error = failureOf(failure, m_partialNative);
    if (m_failure == 0) {
        m_failure = failure;
        m_error = error;
    }
    SetLastError(error);
    errno = failure;
    return false;
}

bool WholeFileWriter::Refuse()
{
    if (m_failure == 0)
        return Fail(EBADF);
    SetLastError(m_error);
    errno = m_failure;
    return false;
}

bool WholeFileWriter::Write(std::string_view bytes)
{
    if (!Good())
        return Refuse();
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? errno : ENOSPC);
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WholeFileWriter::CopyFrom(const std::string& source)
{
    if (!Good())
        return Refuse();
    const int in = OpenRegularFile(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Fail(errno);
    std::vector<char> piece(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int failure = errno;
            ::close(in);
            return Fail(failure);
        }
        if (got == 0)
            break;
        if (!Write(std::string_view(piece.data(), static_cast<std::size_t>(got)))) {
            ::close(in);
            return false;
        }
    }
    ::close(in);
    return true;
}

std::FILE* WholeFileWriter::OpenStream()
{
    if (!Good()) {
        Refuse();
        return nullptr;
    }
    const int own = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        Fail(errno);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(own, "w");
    if (!stream) {
        const int failure = errno;
        ::close(own);
        Fail(failure);
    }
    return stream;
}

bool WholeFileWriter::Commit(const std::function<bool()>& mayRename)
{
    t_commitLeftInPlace = false;
    if (!Good() || m_committed)
        return Refuse();
    // A copy that waits for this file takes descriptors of its own of it and of its folder,
    // had before the rename so that the file never has the name unheld.
    const std::size_t slash = m_partialNative.find_last_of('/');
    const std::string finalNative =
        (slash == std::string::npos ? std::string() : m_partialNative.substr(0, slash + 1)) + m_finalName;
    HeldCopy* copy = nullptr;
    for (HeldCopy* waiting : t_waitingCopies)
        if (waiting->m_native == finalNative)
            copy = waiting;
    int keptFolder = -1;
    int keptFd = -1;
    if (copy) {
        keptFolder = ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0);
        keptFd = keptFolder < 0 ? -1 : ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (keptFd < 0) {
            const int failure = errno;
            if (keptFolder >= 0)
                ::close(keptFolder);
            return Fail(failure);
        }
    }
    // A copy takes its name private (0600) and keeps the mode it was made for until its commit
    // over its target gives it that mode, or the target's.
    const int finalMode = copy ? (m_mode >= 0 ? m_mode : TakeFinalMode(m_fd)) : m_mode;
    t_commitsCopy = copy != nullptr;
    // A replaced file narrower than its maker's alone (0400, 0000) gives the copy no more.
    t_copyModeBound = 0600;
    struct stat target {};
    if (copy && !copy->m_targetName.empty() &&
        ::fstatat(m_folder, copy->m_targetName.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(target.st_mode))
        t_copyModeBound &= target.st_mode;
    const bool committed = CommitMadeFile(m_folder, m_partialName, m_fd, m_finalName, finalMode, mayRename);
    t_commitsCopy = false;
    t_copyModeBound = 0600;
    if (copy && finalMode >= 0 && (committed || t_commitLeftInPlace))
        KeepFinalMode(m_fd, static_cast<mode_t>(finalMode));
    if (!committed) {
        // After the rename the file has its final name: nothing of it is removed then.
        // The commit's error, errno and place stay as it left them for the caller.
        m_committed = t_commitLeftInPlace;
        if (m_failure == 0) {
            m_failure = errno;
            m_error = GetLastError();
        }
        const int failure = errno;
        if (copy && m_committed) {
            copy->Take(keptFolder, keptFd);
        } else if (copy) {
            ::close(keptFd);
            ::close(keptFolder);
        }
        errno = failure;
        return false;
    }
    m_committed = true;
    if (copy)
        copy->Take(keptFolder, keptFd);
    return true;
}

bool WholeFileWriter::CommitAsNew()
{
    t_commitLeftInPlace = false;
    if (!Good() || m_committed)
        return Refuse();
    const int madeMode = TakeFinalMode(m_fd);
    const int mode = m_mode >= 0 ? m_mode : madeMode;
    if (mode >= 0 && ::fchmod(m_fd, static_cast<mode_t>(mode)) != 0)
        return Fail(errno);
    if (::fsync(m_fd) != 0)
        return Fail(errno);
    if (const int under = MadeFileUnderName(m_folder, m_partialName, m_fd); under != 0)
        return Fail(under == EEXIST ? ENOENT : under);
    // A file system without the rename that refuses a taken name makes a second name the
    // same way, and the partial name then goes.
    bool renamed = ::renameat2(m_folder, m_partialName.c_str(), m_folder, m_finalName.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed) {
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return Fail(errno);
        if (::linkat(m_folder, m_partialName.c_str(), m_folder, m_finalName.c_str(), 0) != 0)
            return Fail(errno);
        ::unlinkat(m_folder, m_partialName.c_str(), 0);
    }
    m_committed = true;
    const int folderFd = ::openat(m_folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        t_commitLeftInPlace = true;
        return Fail(errno);
    }
    const bool synced = ::fsync(folderFd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int failure = errno;
    ::close(folderFd);
    if (!synced) {
        t_commitLeftInPlace = true;
        return Fail(failure);
    }
    return true;
}

HeldCopy::HeldCopy(std::wstring_view copyPath, std::wstring_view targetPath)
{
    DWORD error = 0;
    if (!ToNativePath(copyPath, m_native, error))
        return;
    const std::size_t slash = m_native.find_last_of('/');
    m_folderNative = slash == std::string::npos ? "." : (slash == 0 ? "/" : m_native.substr(0, slash));
    m_name = m_native.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string target;
    if (!targetPath.empty() && ToNativePath(targetPath, target, error)) {
        const std::size_t at = target.find_last_of('/');
        const std::string folder = at == std::string::npos ? "." : (at == 0 ? "/" : target.substr(0, at));
        if (folder == m_folderNative)
            m_targetName = target.substr(at == std::string::npos ? 0 : at + 1);
    }
    t_waitingCopies.push_back(this);
}

HeldCopy::~HeldCopy()
{
    const int failure = errno;
    StopWaiting(this);
    // Only the file this copy holds is removed: another's under its name stays. An earlier
    // file a commit kept under the copy's name goes while the name still holds it.
    if (m_earlier >= 0) {
        if (MadeFileUnderName(m_folder, m_name, m_earlier) == 0)
            ::unlinkat(m_folder, m_name.c_str(), 0);
        ::close(m_earlier);
    }
    if (m_fd >= 0) {
        if (!m_committed && MadeFileUnderName(m_folder, m_name, m_fd) == 0)
            ::unlinkat(m_folder, m_name.c_str(), 0);
        ::close(m_fd);
    }
    if (m_folder >= 0)
        ::close(m_folder);
    errno = failure;
}

void HeldCopy::Take(int folder, int fd)
{
    StopWaiting(this);
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = folder;
    m_fd = fd;
}

bool HeldCopy::KeepExisting(std::wstring_view path, const OwnSingleFile& read)
{
    const auto fail = [](int failure) {
        SetLastError(errorFromErrno(failure));
        errno = failure;
        return false;
    };
    std::string native;
    DWORD error = 0;
    if (m_native.empty() || Held() || !ToNativePath(path, native, error))
        return fail(EINVAL);
    if (!read.found)
        return fail(EEXIST);
    const std::size_t slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    if (folder != m_folderNative)
        return fail(EXDEV);
    const std::string name = native.substr(slash == std::string::npos ? 0 : slash + 1);
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return fail(errno);
    // The file is looked at before it is opened, and only a regular file is: no driver runs,
    // and no pipe is waited on.
    int fd = -1;
    int failure = ENXIO;
    const int look = ::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (look < 0) {
        failure = errno;
    } else if (::fstat(look, &status) != 0) {
        failure = errno;
    } else if (S_ISLNK(status.st_mode)) {
        failure = ELOOP;
    } else if (S_ISREG(status.st_mode) &&
               (status.st_dev != read.device || status.st_ino != read.inode || status.st_uid != ::geteuid() ||
                status.st_nlink != 1)) {
        // Not the file the save found there: another's laid under the name is never given back to it.
        failure = EEXIST;
    } else if (S_ISREG(status.st_mode)) {
        fd = ::open(DescriptorPath(look).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        failure = errno;
    }
    if (look >= 0)
        ::close(look);
    // The second name is made of the descriptor itself, never of what the name holds by then.
    if (fd >= 0 && ::linkat(AT_FDCWD, DescriptorPath(fd).c_str(), folderFd, m_name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        failure = errno;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        ::close(folderFd);
        return fail(failure);
    }
    Take(folderFd, fd);
    m_kept = true;
    return true;
}

namespace {

// What OwnSingleFile tells of the file whose status is `status`.
OwnSingleFile OwnSingleFileOfStatus(const struct stat& status)
{
    OwnSingleFile file;
    file.anything = true;
    file.found = S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;
    file.device = status.st_dev;
    file.inode = status.st_ino;
    return file;
}

} // namespace

OwnSingleFile::OwnSingleFile(std::wstring_view path)
{
    std::string native;
    DWORD error = 0;
    struct stat status {};
    if (ToNativePath(path, native, error) && ::lstat(native.c_str(), &status) == 0)
        *this = OwnSingleFileOfStatus(status);
}

OwnSingleFile HeldCopy::File() const
{
    struct stat status {};
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0)
        return {};
    return OwnSingleFileOfStatus(status);
}

bool HeldCopy::Withdraw(std::wstring_view finalPath)
{
    std::string native;
    DWORD error = 0;
    if (!m_committed || m_kept || m_fd < 0 || !ToNativePath(finalPath, native, error)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        errno = ENOENT;
        return false;
    }
    const std::size_t slash = native.find_last_of('/');
    const std::string name = native.substr(slash == std::string::npos ? 0 : slash + 1);
    if (const int under = MadeFileUnderName(m_folder, name, m_fd); under != 0) {
        SetLastError(errorFromErrno(under));
        errno = under;
        return false;
    }
    if (::unlinkat(m_folder, name.c_str(), 0) != 0) {
        SetLastError(errorFromErrno(errno));
        return false;
    }
    return true;
}

bool HeldCopy::LeaveUnderItsName()
{
    // An earlier file a commit kept under the copy's name, or else the copy's own file.
    if (m_earlier >= 0) {
        if (MadeFileUnderName(m_folder, m_name, m_earlier) != 0)
            return false;
        ::close(m_earlier);
        m_earlier = -1;
        return true;
    }
    if (m_fd < 0 || m_committed || MadeFileUnderName(m_folder, m_name, m_fd) != 0)
        return false;
    m_committed = true;
    return true;
}

bool HeldCopy::Holds(std::wstring_view path) const
{
    std::string native;
    DWORD error = 0;
    if (m_fd < 0 || !ToNativePath(path, native, error))
        return false;
    const std::size_t slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    return folder == m_folderNative &&
           MadeFileUnderName(m_folder, native.substr(slash == std::string::npos ? 0 : slash + 1), m_fd) == 0;
}

bool HeldCopy::CommitTo(std::wstring_view finalPath, int mode, bool keepEarlier)
{
    t_commitLeftInPlace = false;
    std::string native;
    DWORD error = 0;
    if (!ToNativePath(finalPath, native, error)) {
        SetLastError(error);
        errno = EINVAL;
        return false;
    }
    // A copy that was never held, or that went to its target already, is no file of this save.
    if (!Held() || m_committed) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        errno = ENOENT;
        return false;
    }
    const std::size_t slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    if (folder != m_folderNative) {
        SetLastError(errorFromErrno(EXDEV));
        errno = EXDEV;
        return false;
    }
    // An earlier file put back is still the user's own, of its one name besides the copy's, and
    // keeps its owner and mode: it is no file this process made.
    struct stat kept {};
    if (m_kept && (::fstat(m_fd, &kept) != 0 || kept.st_uid != ::geteuid() || kept.st_nlink != 1 ||
                   MadeFileUnderName(m_folder, m_name, m_fd) != 0)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        errno = EEXIST;
        return false;
    }
    const bool committed = CommitFileShaped(m_folder, m_name, m_fd,
                                            native.substr(slash == std::string::npos ? 0 : slash + 1), mode, nullptr,
                                            !m_kept, keepEarlier && !m_kept ? &m_earlier : nullptr);
    m_committed = committed || t_commitLeftInPlace;
    return committed;
}

bool HeldCopy::PutBackEarlier(std::wstring_view finalPath)
{
    std::string native;
    DWORD error = 0;
    if (m_earlier < 0 || !m_committed || !ToNativePath(finalPath, native, error)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        errno = ENOENT;
        return false;
    }
    const std::size_t at = native.find_last_of('/');
    const std::string name = native.substr(at == std::string::npos ? 0 : at + 1);
    // Only while the target holds the file this copy committed, and the copy's name the very
    // file the commit took from the target: nothing else changes places.
    int under = MadeFileUnderName(m_folder, name, m_fd);
    if (under == 0)
        under = MadeFileUnderName(m_folder, m_name, m_earlier);
    if (under == 0 && ::renameat2(m_folder, m_name.c_str(), m_folder, name.c_str(), RENAME_EXCHANGE) != 0)
        under = errno;
    if (under != 0) {
        SetLastError(errorFromErrno(under));
        errno = under;
        return false;
    }
    // The new file now has the copy's name again, and goes with the copy.
    ::close(m_earlier);
    m_earlier = -1;
    m_committed = false;
    return true;
}

bool WriteWholeFile(std::wstring_view finalPath, std::string_view bytes, int mode)
{
    WholeFileWriter writer(finalPath, mode);
    return writer.Write(bytes) && writer.Commit();
}

namespace {

// Gives a lock file just made the group and the read and write bits of the file
// it guards, or of that file's folder while the file is not there yet. A group
// the maker is no member of stays its own; the bits are set all the same.
void ShareLikeTheGuardedFile(int fd, const std::string& guarded)
{
    struct stat status {};
    if (::stat(guarded.c_str(), &status) != 0) {
        const std::size_t slash = guarded.find_last_of('/');
        const std::string folder =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : guarded.substr(0, slash));
        if (::stat(folder.c_str(), &status) != 0)
            return;
    }
    if (::fchown(fd, static_cast<uid_t>(-1), status.st_gid) != 0) {
        // Kept in the maker's group.
    }
    ::fchmod(fd, status.st_mode & 0666);
}

// Opens an existing name (open's flags, never waiting) only when it is a regular file,
// which it looks at first: the open of a device runs its driver (a tape rewinds, a
// watchdog starts), a look through O_PATH does not. A link that O_NOFOLLOW refuses is
// refused with ELOOP, a folder with EISDIR, anything else with ENXIO.
int OpenLookedAtFile(const std::string& native, int flags)
{
    const int look = ::open(native.c_str(), O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW));
    if (look < 0)
        return -1;
    struct stat status {};
    int fd = -1;
    int reason = ENXIO;
    if (::fstat(look, &status) != 0) {
        reason = errno;
    } else if (S_ISREG(status.st_mode)) {
        fd = ::open(DescriptorPath(look).c_str(), (flags & ~O_NOFOLLOW) | O_NONBLOCK);
        reason = errno;
    } else if (S_ISDIR(status.st_mode)) {
        reason = EISDIR;
    } else if (S_ISLNK(status.st_mode)) {
        reason = ELOOP;
    }
    ::close(look);
    if (fd < 0)
        errno = reason;
    return fd;
}

} // namespace

int OpenRegularFile(const std::string& native, int flags, mode_t mode)
{
    const int fd =
        (flags & O_CREAT) ? ::open(native.c_str(), flags | O_NONBLOCK, mode) : OpenLookedAtFile(native, flags);
    return fd >= 0 && keepRegularFile(fd) ? fd : -1;
}

int OpenRegularFileToRead(const std::string& native, struct stat& status)
{
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return fd >= 0 && keepRegularFile(fd, &status, true) ? fd : -1;
}

namespace {

// Keeps an open regular file only when it is this user's own with one name: another user's
// file, or one more name of a file, is never written in place. Else it is closed, errno set.
bool keepOwnFile(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_nlink != 1 || status.st_uid != ::geteuid()) {
        const int reason = status.st_nlink == 0 ? errno : EPERM;
        ::close(fd);
        errno = reason;
        return false;
    }
    return true;
}

// An existing file opened in place (open's access flags, O_TRUNC among them): looked at first
// (O_PATH, no link followed), and opened, and then emptied, only when it is a regular file of
// this user's own with one name, so that nothing else under the name is opened or cut.
int openOwnExistingFile(const std::string& native, int flags)
{
    const int look = ::open(native.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (look < 0)
        return -1;
    struct stat status {};
    int reason = 0;
    if (::fstat(look, &status) != 0)
        reason = errno;
    else if (!S_ISREG(status.st_mode))
        reason = S_ISDIR(status.st_mode) ? EISDIR : S_ISLNK(status.st_mode) ? ELOOP : ENXIO;
    else if (status.st_nlink != 1 || status.st_uid != ::geteuid())
        reason = EPERM;
    const int fd = reason != 0 ? -1
                               : ::open(DescriptorPath(look).c_str(),
                                        (flags & ~(O_NOFOLLOW | O_TRUNC | O_CREAT | O_EXCL)) | O_NONBLOCK | O_CLOEXEC);
    if (reason == 0 && fd < 0)
        reason = errno;
    ::close(look);
    if (fd < 0) {
        errno = reason;
        return -1;
    }
    if (!keepRegularFile(fd) || !keepOwnFile(fd))
        return -1;
    if ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
        const int failure = errno;
        ::close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

} // namespace

int OpenOwnFileInPlace(const std::string& native, int flags, mode_t mode)
{
    // Made new where the name is free; an existing name is looked at before it is opened, so
    // that no pipe or device laid there is opened.
    const int made = ::open(native.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (made >= 0)
        return keepRegularFile(made) ? made : -1;
    if (errno != EEXIST)
        return -1;
    return openOwnExistingFile(native, flags & ~(O_CREAT | O_EXCL));
}

namespace {

// The folder that the last name of a POSIX path is in, opened as the system walks it (the
// caller's path is the caller's, its links included), and that name, which is then only ever
// reached within the descriptor; -1 with errno set. Trailing slashes name the same entry.
int openFolderOfName(const std::string& native, std::string& name)
{
    std::string path = native;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.find_last_of('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        errno = path == "/" ? EEXIST : ENOENT;
        return -1;
    }
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void closeKeepingErrno(int fd)
{
    const int reason = errno;
    ::close(fd);
    errno = reason;
}

} // namespace

bool CanWriteFileAt(const std::string& name, bool& canWrite)
{
    struct stat existing {};
    if (::stat(name.c_str(), &existing) == 0) {
        // Looked at, never opened: a pipe or device under the name would answer an open (a
        // tape rewinds), and only a file is what a writer replaces.
        canWrite = S_ISREG(existing.st_mode) && ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
        return true;
    }
    // A missing file is tried as a file without a name in its folder: nothing shows
    // there, and no name a writer uses (its partial name among them) is made or
    // removed by the try.
    const std::size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without such files is tried with a file of a name of its own,
        // made new (a name another user laid there is refused, never followed) and
        // removed at once: its permissions alone do not say it (the super-user passes
        // them, and a folder such as /proc takes no file whatever they say).
        canWrite = false;
        if (errno == EOPNOTSUPP || errno == EISDIR) {
            std::string probe = (folder == "/" ? std::string() : folder) + "/.write-probe-XXXXXX";
            const int made = ::mkostemp(probe.data(), O_CLOEXEC);
            if (made >= 0) {
                canWrite = true;
                const bool removed = ::unlink(probe.c_str()) == 0;
                return ::close(made) == 0 && removed;
            }
        }
        return true;
    }
    canWrite = true;
    return ::close(fd) == 0;
}

bool MakeFolder(const std::string& native, mode_t mode)
{
    std::string name;
    const int folder = openFolderOfName(native, name);
    if (folder < 0)
        return false;
    const bool made = ::mkdirat(folder, name.c_str(), mode) == 0;
    closeKeepingErrno(folder);
    return made;
}

bool MakeFolders(const std::string& native, mode_t mode, std::vector<std::string>* made)
{
    std::string path = native;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // The deepest folder of the path that is there already, and the names below it.
    std::vector<std::string> missing;
    std::string existing = path;
    int fd = -1;
    while ((fd = ::open(existing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0) {
        if (errno != ENOENT || existing == "." || existing == "/")
            return false;
        const std::size_t slash = existing.find_last_of('/');
        missing.push_back(slash == std::string::npos ? existing : existing.substr(slash + 1));
        existing = slash == std::string::npos ? "." : slash == 0 ? "/" : existing.substr(0, slash);
    }
    std::string at = existing;
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        if (name->empty())
            continue;
        at = existing == "." && at == "." ? *name : (at == "/" ? "/" : at + "/") + *name;
        const bool madeHere = ::mkdirat(fd, name->c_str(), mode) == 0;
        if (!madeHere && errno != EEXIST) {
            closeKeepingErrno(fd);
            return false;
        }
        // Entered from its parent without following a link: a link laid under a name this
        // call made or met on its way is refused (ELOOP, ENOTDIR), never written through.
        const int next = ::openat(fd, name->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        closeKeepingErrno(fd);
        if (next < 0)
            return false;
        fd = next;
        if (madeHere && made)
            made->push_back(at);
    }
    ::close(fd);
    return true;
}

bool RenameEntry(const std::string& from, const std::string& to, bool replace)
{
    std::string fromName, toName;
    const int fromFolder = openFolderOfName(from, fromName);
    if (fromFolder < 0)
        return false;
    const int toFolder = openFolderOfName(to, toName);
    if (toFolder < 0) {
        closeKeepingErrno(fromFolder);
        return false;
    }
    const bool renamed =
        ::renameat2(fromFolder, fromName.c_str(), toFolder, toName.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0;
    closeKeepingErrno(toFolder);
    closeKeepingErrno(fromFolder);
    return renamed;
}

BOOL MakeFolder(std::wstring_view path)
{
    std::string native;
    DWORD error = ERROR_SUCCESS;
    if (!ToNativePath(path, native, error)) {
        SetLastError(error);
        return FALSE;
    }
    if (!MakeFolder(native, 0777)) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MakeFolders(std::wstring_view path, std::vector<std::wstring>* made)
{
    std::string native;
    DWORD error = ERROR_SUCCESS;
    if (!ToNativePath(path, native, error)) {
        SetLastError(error);
        return FALSE;
    }
    std::vector<std::string> madeNative;
    const bool whole = MakeFolders(native, 0777, made ? &madeNative : nullptr);
    if (made)
        for (const std::string& folder : madeNative)
            made->push_back(FromNativePath(folder));
    if (!whole) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL RenameEntry(std::wstring_view from, std::wstring_view to, bool replace)
{
    std::string fromNative, toNative;
    DWORD error = ERROR_SUCCESS;
    if (!ToNativePath(from, fromNative, error) || !ToNativePath(to, toNative, error)) {
        SetLastError(error);
        return FALSE;
    }
    if (!RenameEntry(fromNative, toNative, replace)) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : failureOf(errno, fromNative));
        return FALSE;
    }
    return TRUE;
}

FileAdvisoryLock::FileAdvisoryLock(std::wstring_view file, bool exclusive)
    : FileAdvisoryLock(file, exclusive, std::chrono::milliseconds(0))
{
}

bool FileAdvisoryLock::GuardedFileShape(unsigned& group, unsigned& mode) const
{
    struct stat lock {};
    if (!m_held || ::fstat(m_fd, &lock) != 0)
        return false;
    group = static_cast<unsigned>(lock.st_gid);
    mode = static_cast<unsigned>((lock.st_mode & 0666) | S_IRUSR | S_IWUSR);
    return true;
}

FileAdvisoryLock::FileAdvisoryLock(std::wstring_view file, bool exclusive, std::chrono::milliseconds patience)
{
    std::string native;
    DWORD error = 0;
    if (!ToNativePath(file, native, error))
        return;
    const std::size_t slash = native.find_last_of('/');
    const std::string lock = native.substr(0, slash + 1) + "." + native.substr(slash + 1) + ".lock";
    // Made with the guarded file's own group and read and write bits, whatever
    // the maker's mask, and opened only to read when another user made it: a
    // lock needs no write access to its file, so every user who may write the
    // guarded file can take it.
    // One made here is made 0600 and held before it is made readable, so that no other
    // process takes it between its make and this hold.
    bool made = false;
    for (int tries = 0; m_fd < 0 && tries < 3; ++tries) {
        m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0) {
            made = true;
            break;
        }
        if (errno != EEXIST)
            break;
        // One already there is taken only as a regular file: a pipe or device laid under
        // its name is never opened.
        m_fd = OpenRegularFile(lock, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (m_fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            m_fd = OpenRegularFile(lock, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // One that another program removed meanwhile is made again.
        if (m_fd < 0 && errno != ENOENT)
            break;
    }
    if (m_fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        m_fd = OpenRegularFile(lock, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    // Polled rather than blocking, so that a holder that never lets go (a hung
    // process) costs the waiter its patience and no more.
    constexpr std::chrono::milliseconds kPoll(10);
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
            m_held = true;
            if (made)
                ShareLikeTheGuardedFile(m_fd, native);
            return;
        }
        if (errno != EWOULDBLOCK) {
            m_error = errno;
            if (made)
                ShareLikeTheGuardedFile(m_fd, native);
            return;
        }
        if (std::chrono::steady_clock::now() >= until) {
            if (made)
                ShareLikeTheGuardedFile(m_fd, native);
            return;
        }
        ::usleep(static_cast<useconds_t>(std::chrono::microseconds(kPoll).count()));
    }
}

FileAdvisoryLock::~FileAdvisoryLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int RemoveLeftLockFile(int folder, const std::string& name, const struct stat& found)
{
    const std::string aside =
        ToUtf8(std::wstring(PathNameOf(PartialPathOf(FromUtf8(name), static_cast<unsigned long>(::getpid())))));
    if (::renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) != 0)
        return errno == ENOENT ? 0 : errno;
    struct stat moved {};
    if (::fstatat(folder, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && moved.st_dev == found.st_dev &&
        moved.st_ino == found.st_ino)
        ::unlinkat(folder, aside.c_str(), 0);
    else if (::renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
        // Another taker's lock, made under the name meanwhile, whose name is taken again since:
        // that taker finds its lock gone as it lets go, and the one under the name is whoever's.
    }
    return 0;
}

WritersLock::WritersLock(std::wstring_view file, std::chrono::milliseconds patience)
{
    DWORD error = 0;
    if (!ToNativePath(file, m_native, error)) {
        m_error = EINVAL;
        return;
    }
    const std::size_t slash = m_native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : m_native.substr(0, slash));
    m_name = "." + m_native.substr(slash == std::string::npos ? 0 : slash + 1) + ".lock";
    m_lockNative = slash == std::string::npos ? m_name : m_native.substr(0, slash + 1) + m_name;
    m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) {
        m_error = errno;
        return;
    }
    // Polled rather than blocking, so that a holder that never lets go (a hung process) costs
    // the waiter its patience and no more.
    constexpr std::chrono::milliseconds kPoll(10);
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const int fd = MakeHeldFile(m_folder, m_name, O_RDWR, 0600);
        // Made under its name before it was held (a file system that makes no file without a
        // name), it may have been taken for a left one and removed meanwhile: it is made again.
        if (fd >= 0 && MadeFileUnderName(m_folder, m_name, fd) != 0) {
            TakeFinalMode(fd);
            ::close(fd);
            continue;
        }
        if (fd >= 0) {
            TakeFinalMode(fd);
            m_fd = fd;
            RemoveAtAnAbruptEnd(m_lockNative, fd);
            return;
        }
        if (errno != EEXIST && errno != EWOULDBLOCK) {
            m_error = errno;
            return;
        }
        // The lock file there is looked at, never opened unless it is a regular file.
        const int look = ::openat(m_folder, m_name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat found {};
        if (look < 0 && errno == ENOENT && std::chrono::steady_clock::now() < until + kPoll)
            continue;
        if (look < 0 || ::fstat(look, &found) != 0) {
            m_error = errno;
            if (look >= 0)
                ::close(look);
            return;
        }
        if (!S_ISREG(found.st_mode)) {
            ::close(look);
            m_error = S_ISLNK(found.st_mode) ? ELOOP : S_ISDIR(found.st_mode) ? EISDIR : ENXIO;
            return;
        }
        bool byAWriter = true;
        LockHolding holding = LockHoldingOf(look, nullptr, &byAWriter);
        if (holding == LockHolding::Unknown) {
            // Where the system shows no holders (a network file system), a try to take it tells.
            const int tried = ::open(DescriptorPath(look).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (tried >= 0 && ::flock(tried, LOCK_EX | LOCK_NB) == 0)
                holding = LockHolding::Free;
            if (tried >= 0)
                ::close(tried);
            byAWriter = true;
        }
        ::close(look);
        if (holding == LockHolding::Free || (holding == LockHolding::Held && !byAWriter)) {
            if (const int failure = RemoveLeftLockFile(m_folder, m_name, found); failure != 0) {
                m_error = failure;
                return;
            }
            continue;
        }
        if (std::chrono::steady_clock::now() >= until)
            return;
        ::usleep(static_cast<useconds_t>(std::chrono::microseconds(kPoll).count()));
    }
}

WritersLock::~WritersLock()
{
    if (m_fd >= 0) {
        // Removed while it is still held, and only while its name holds it.
        KeepAtAnAbruptEnd(m_lockNative);
        if (MadeFileUnderName(m_folder, m_name, m_fd) == 0)
            ::unlinkat(m_folder, m_name.c_str(), 0);
        ::close(m_fd);
    }
    if (m_folder >= 0)
        ::close(m_folder);
}

bool WritersLock::GuardedFileShape(unsigned& group, unsigned& mode) const
{
    if (m_fd < 0)
        return false;
    const std::size_t slash = m_native.find_last_of('/');
    struct stat status {};
    if (::fstatat(m_folder, m_native.substr(slash == std::string::npos ? 0 : slash + 1).c_str(), &status, 0) != 0 &&
        ::fstat(m_folder, &status) != 0)
        return false;
    group = static_cast<unsigned>(status.st_gid);
    mode = static_cast<unsigned>((status.st_mode & 0666) | S_IRUSR | S_IWUSR);
    return true;
}

} // namespace platform
