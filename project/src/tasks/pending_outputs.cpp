#include "tasks/pending_outputs.h"
#include "tasks/left_files.h"

#include <quaymark/failure_report.h>

#include <platform/file.h>
#include <platform/text.h>
#include <platform/writer_hold.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quaymark {

namespace {

// The folder of a POSIX path, without its last separator.
std::string FolderOf(const std::string& native)
{
    const std::size_t slash = native.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : native.substr(0, slash);
}

// A name within a folder as a path, one separator between them.
std::string InFolder(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string NameOf(const std::string& native)
{
    const std::size_t slash = native.find_last_of('/');
    return slash == std::string::npos ? native : native.substr(slash + 1);
}

// Paths are kept as the bytes the system names them by, whether or not they are UTF-8.
std::wstring Shown(const std::string& native)
{
    return platform::FromNativePath(native);
}

std::string Native(const std::wstring& path)
{
    std::string native;
    DWORD error = 0;
    return platform::ToNativePath(path, native, error) ? native : std::string();
}

// The words that name the holder the system's list gives, "(process N)"; a lock of an open
// file description, which the list gives no process ("-1"), is named as such.
std::wstring HolderWords(unsigned long holder)
{
    if (holder == static_cast<unsigned long>(-1))
        return L"(held by a lock of no process)";
    return L"(process " + (holder != 0 ? std::to_wstring(holder) : std::wstring(L"unknown")) + L")";
}

// What the lock file of a held output says about its holder, in HolderWords.
std::wstring HolderOf(int fd)
{
    // The system's own list names the process that holds it, which the number a lock file
    // holds (its maker's, which may have ended while a reader holds its file) need not be.
    unsigned long holding = 0;
    if (platform::LockHoldingOf(fd, &holding) == platform::LockHolding::Held && holding != 0)
        return HolderWords(holding);
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    std::wstring holder;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        holder += static_cast<wchar_t>(text[i]);
    return L"(process " + (holder.empty() ? std::wstring(L"unknown") : holder) + L")";
}

// The name of the user a file belongs to, or its number where the system names none.
std::string UserOf(uid_t owner)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "user " + std::to_string(static_cast<unsigned long>(owner));
}

// Partial files of this output that runs which are gone left behind; a living
// process keeps its file even when its lock file was taken from it. Only the
// lock's holder calls this. One that the folder keeps from this user (another
// user's, in a folder where only a file's owner removes it) is named as what it is.
// Listed through the folder the run holds; false with errno set when it cannot be listed.
bool RemoveLeftPartialFiles(int held, const std::string& folder, const std::string& finalName)
{
    const std::wstring wideName = Shown(finalName);
    std::list<std::string> kept;
    if (!platform::RemoveFilesOfEndedWriters(
            held,
            [&](const std::string& name, unsigned long& process) {
                std::wstring partialFinal;
                return platform::IsThisHostsPartialName(Shown(name), &partialFinal, &process) &&
                       partialFinal == wideName;
            },
            kept))
        return false;
    for (const std::string& name : kept) {
        struct stat left {};
        if (::lstat(InFolder(folder, name).c_str(), &left) == 0 && left.st_uid != ::geteuid())
            ReportFailure("The partial file \"" + FailurePath(Shown(InFolder(folder, name))) +
                          "\" was left by a run of " + UserOf(left.st_uid) +
                          " that ended; this user may not remove it.");
    }
    return true;
}

// The most bytes a lock file holds: its holder's process number.
constexpr off_t kMostLockBytes = 20;

// A lock file that is there already is taken only as the lock's own rule makes one: a
// regular file of one name that holds a process number and nothing more, opened to read
// alone, so that nothing of it is ever written. Its name is looked at without opening what
// it names (a device, a pipe). -1 with errno set when it cannot be opened, and `taken` then
// says what holds the name when it is no lock file.
// A lock file this user may not read is looked up among the system's locks instead:
// `unread` says whether a process holds it (`holder` the process), or none does.
int OpenExistingLock(const std::string& path, std::wstring& taken, struct stat& status, platform::LockHolding& unread,
                     unsigned long& holder)
{
    unread = platform::LockHolding::Unknown;
    const int at = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0)
        return -1;
    if (::fstat(at, &status) != 0) {
        const int failure = errno;
        ::close(at);
        errno = failure;
        return -1;
    }
    if (S_ISLNK(status.st_mode))
        taken = L"a link";
    else if (!S_ISREG(status.st_mode))
        taken = L"a folder, pipe, device or socket";
    else if (status.st_nlink != 1)
        taken = L"a file of other names too (a hard link)";
    else if (status.st_size > kMostLockBytes)
        taken = L"a file that is no lock file";
    int fd = -1;
    if (taken.empty()) {
        // The very file looked at, whatever the name holds now.
        fd = ::open(platform::DescriptorPath(at).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EPERM)) {
            const int refusal = errno;
            unread = platform::LockHoldingOf(at, &holder);
            if (unread == platform::LockHolding::Unknown && status.st_uid != ::geteuid())
                taken = L"a file of another user";
            errno = refusal;
        }
    }
    const int failure = errno;
    ::close(at);
    if (fd >= 0) {
        char text[kMostLockBytes + 1] = {};
        const ssize_t got = ::pread(fd, text, sizeof text, 0);
        bool digits = got >= 0 && got <= kMostLockBytes;
        for (ssize_t i = 0; digits && i < got; ++i)
            digits = text[i] >= '0' && text[i] <= '9';
        if (digits)
            return fd;
        const int readFailure = got < 0 ? errno : 0;
        ::close(fd);
        if (readFailure != 0) {
            errno = readFailure;
            return -1;
        }
        taken = L"a file that is no lock file";
    }
    errno = taken.empty() ? failure : EEXIST;
    return -1;
}

// A lock file that no process holds and this user may not read gives way as a readable
// one does, where the folder lets this user remove it: it is first moved to a name of this
// process, and removed only when that is the very file found, so that a lock another run
// made meanwhile under the name is never removed. S_OK when the name is free again.
HRESULT ClearUnreadLock(const std::string& lockPath, const struct stat& found, const std::wstring& output,
                        std::wstring& error)
{
    const int folder = ::open(FolderOf(lockPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Another run's lock, made under the name meanwhile, is never removed: that run finds its
    // lock where it made it.
    const int reason = folder < 0 ? errno : platform::RemoveLeftLockFile(folder, NameOf(lockPath), found);
    if (folder >= 0)
        ::close(folder);
    if (reason == 0 || reason == ENOENT)
        return S_OK;
    const std::wstring why = reason == EPERM || reason == EACCES
                                 ? L"this user may neither read nor remove it"
                                 : L"it cannot be removed: " + platform::FromUtf8(std::strerror(reason));
    error = L"The lock file of " + output + L" cannot be made: its name " + Shown(lockPath) +
            L" holds a lock file that a run of " + Shown(UserOf(found.st_uid)) + L" left, which no process holds; " +
            why + L".";
    return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

// The folders on the path to `folder`, each as its name shows it (a link as the link).
std::vector<OutputPathStep> StepsTo(const std::string& folder)
{
    std::vector<OutputPathStep> steps;
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string step = folder.substr(0, slash);
        struct stat status {};
        if (!step.empty() && step.back() != '/' && ::lstat(step.c_str(), &status) == 0)
            steps.push_back(
                {step, static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)});
        if (slash == std::string::npos)
            return steps;
    }
}

// The first folder of the steps that is no longer the one its name showed at the
// reservation (moved away, or replaced by a link or another folder), or nothing.
std::string StepMoved(const std::vector<OutputPathStep>& steps)
{
    for (const OutputPathStep& step : steps) {
        struct stat now {};
        if (::lstat(step.path.c_str(), &now) != 0 || static_cast<unsigned long long>(now.st_dev) != step.device ||
            static_cast<unsigned long long>(now.st_ino) != step.inode)
            return step.path;
    }
    return {};
}

// The words of an output that is not given its name because the folder `moved` on its path
// was moved away or replaced since the reservation.
std::string StepMovedWords(const std::wstring& shown, const std::string& moved)
{
    return "The output \"" + FailurePath(shown) + "\" is not given its name: the folder \"" +
           FailurePath(Shown(moved)) +
           "\" on its path was moved, or replaced by a link or another folder, while it was written.";
}

// Whether the path names the very file that is open as `fd`.
bool NamesOpenFile(const std::string& path, int fd)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

CPendingOutputs::~CPendingOutputs()
{
    Discard();
}

HRESULT CPendingOutputs::Lock(Entry& entry, std::wstring& error)
{
    const std::wstring& output = entry.shown;
    // The holder removes its lock file as it lets go; a lock taken on a file
    // that has just lost its name is let go again and the new file taken.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The lock file is made new, and written only then; one that is there already is
        // taken to read alone, only when it is a lock file as this rule makes them.
        // Made private (0600) and held at once, so that no other user opens it before this
        // run holds it, and made readable after.
        int fd = platform::MakeHeldFile(AT_FDCWD, entry.lockPath, O_RDWR, 0666, nullptr, false);
        const bool made = fd >= 0;
        std::wstring taken;
        struct stat existing {};
        const bool existed = !made && errno == EEXIST;
        if (existed) {
            platform::LockHolding unread = platform::LockHolding::Unknown;
            unsigned long holder = 0;
            fd = OpenExistingLock(entry.lockPath, taken, existing, unread, holder);
            // One whose holder removed it meanwhile is made again.
            if (fd < 0 && errno == ENOENT)
                continue;
            if (fd < 0 && !taken.empty()) {
                error = L"The lock file of " + output + L" cannot be made: its name " + Shown(entry.lockPath) +
                        L" is taken by " + taken + L".";
                return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
            }
            if (fd < 0 && unread == platform::LockHolding::Held) {
                error = output + L" is being written by another transcode " + HolderWords(holder) + L".";
                return E_OUTPUT_BUSY;
            }
            if (fd < 0 && unread == platform::LockHolding::Free) {
                const HRESULT cleared = ClearUnreadLock(entry.lockPath, existing, output, error);
                if (FAILED(cleared))
                    return cleared;
                continue;
            }
        }
        if (fd < 0) {
            // Only a folder that refuses us is a matter of write permissions; a
            // missing folder, a full disk, failing storage or a process out of
            // descriptors is named as what it is. A folder that is there but takes
            // no files (one of /proc) is no missing one.
            const int reason = errno;
            struct stat folder {};
            const bool folderThere =
                reason == ENOENT && ::stat(FolderOf(entry.lockPath).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
            const bool refused = reason == EACCES || reason == EPERM || reason == EROFS;
            if (existed)
                error = L"The lock file of " + output + L" cannot be made: its name " + Shown(entry.lockPath) +
                        L" cannot be read: " + platform::FromUtf8(std::strerror(reason)) + L".";
            else if (folderThere)
                error = L"The folder of " + output + L" takes no new files: " +
                        platform::FromUtf8(std::strerror(reason)) + L".";
            else if (reason == ENOENT)
                error = L"The folder of " + output + L" does not exist.";
            else if (reason == ENOTDIR)
                error = L"The folder of " + output + L" cannot be reached: " +
                        platform::FromUtf8(std::strerror(reason)) + L".";
            else if (refused)
                error = L"The folder of " + output + L" cannot be written: " +
                        platform::FromUtf8(std::strerror(reason)) + L".";
            else
                error = L"The lock file of " + output + L" cannot be made: " +
                        platform::FromUtf8(std::strerror(reason)) + L".";
            return refused && !existed ? E_OUTPUT_FOLDER : HRESULT_FROM_WIN32(Win32ErrorFromErrno(reason));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int reason = errno;
            // A lock file left that readers alone hold (shared locks, which no run takes) is no
            // run's: it gives way as one that no process holds does.
            bool byAWriter = true;
            if (!made && reason == EWOULDBLOCK &&
                platform::LockHoldingOf(fd, nullptr, &byAWriter) == platform::LockHolding::Held && !byAWriter) {
                ::close(fd);
                const HRESULT cleared = ClearUnreadLock(entry.lockPath, existing, output, error);
                if (FAILED(cleared))
                    return cleared;
                continue;
            }
            const std::wstring holder = HolderOf(fd);
            ::close(fd);
            if (reason != EWOULDBLOCK) {
                error =
                    L"The output " + output + L" cannot be locked: " + platform::FromUtf8(std::strerror(reason)) + L".";
                return HRESULT_FROM_WIN32(Win32ErrorFromErrno(reason));
            }
            error = output + L" is being written by another transcode " + holder + L".";
            return E_OUTPUT_BUSY;
        }
        if (!NamesOpenFile(entry.lockPath, fd)) {
            ::close(fd);
            continue;
        }
        if (!made) {
            // No process holds the lock: it is one a run left that ended, whoever ran it.
            // It gives way to one of this run's own where the folder lets this user remove
            // it; else it is held as it is, and named.
            if (::unlink(entry.lockPath.c_str()) == 0) {
                ::close(fd);
                continue;
            }
            if (existing.st_uid != ::geteuid())
                ReportFailure("The lock file \"" + FailurePath(Shown(entry.lockPath)) + "\" was left by a run of " +
                              UserOf(existing.st_uid) + " that ended; this user may not remove it, and holds it.");
            entry.lock = fd;
            return S_OK;
        }
        // Every user may read it, whatever the mask of this run: a later run of any user
        // learns from it whether a process still holds it.
        const int lockMode = platform::TakeFinalMode(fd);
        if (::fchmod(fd, static_cast<mode_t>((lockMode >= 0 ? lockMode : 0600) | 0444)) != 0) {
            const int reason = errno;
            ::unlink(entry.lockPath.c_str());
            ::close(fd);
            error = L"The lock file of " + output + L" cannot be made readable: " +
                    platform::FromUtf8(std::strerror(reason)) + L".";
            return HRESULT_FROM_WIN32(Win32ErrorFromErrno(reason));
        }
        // The holder's process, for the message of a run that finds the output taken.
        // A lock file that cannot take those few bytes is on storage that
        // would not take the output either.
        const std::string pid = std::to_string(static_cast<long>(::getpid()));
        errno = ENOSPC; // what a short write of them means
        if (::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
            const int reason = errno;
            ::unlink(entry.lockPath.c_str());
            ::close(fd);
            error = L"The lock file of " + output + L" cannot be written: " +
                    platform::FromUtf8(std::strerror(reason)) + L".";
            // Failing storage or a full disk, not a matter of write permissions.
            return HRESULT_FROM_WIN32(Win32ErrorFromErrno(reason));
        }
        entry.lock = fd;
        platform::RemoveAtAnAbruptEnd(entry.lockPath, fd);
        return S_OK;
    }
    error = L"The output " + output + L" cannot be locked.";
    return E_OUTPUT_FOLDER;
}

void CPendingOutputs::Release(Entry& entry)
{
    // The partial file goes first (it has its final name when it was committed),
    // then the lock file while it is still held, so that nothing is left. Only the
    // file this run made is removed; a lock file that is no longer the one this run
    // holds is another run's.
    if (entry.file >= 0) {
        platform::LetGoMadeFile(entry.partialNative);
        if (platform::MadeFileUnderName(entry.folder, entry.partialName, entry.file) == 0)
            ::unlinkat(entry.folder, entry.partialName.c_str(), 0);
        ::close(entry.file);
        entry.file = -1;
    }
    if (entry.lock >= 0) {
        platform::KeepAtAnAbruptEnd(entry.lockPath);
        // Removed through the folder it was made in, however the output's path leads now; a
        // lock taken before that folder was held is removed by its path.
        const std::string lockName = NameOf(entry.lockPath);
        if (entry.folder >= 0) {
            if (platform::MadeFileUnderName(entry.folder, lockName, entry.lock) == 0)
                ::unlinkat(entry.folder, lockName.c_str(), 0);
        } else if (NamesOpenFile(entry.lockPath, entry.lock)) {
            ::unlink(entry.lockPath.c_str());
        }
        ::close(entry.lock);
        entry.lock = -1;
    }
    if (entry.folder >= 0) {
        if (entry.folderHeld)
            platform::LetGoOutputFolder(FolderOf(entry.partialNative));
        entry.folderHeld = false;
        ::close(entry.folder);
        entry.folder = -1;
    }
}

HRESULT CPendingOutputs::Reserve(const std::wstring& finalPath, bool makeFolder, std::wstring& error)
{
    for (const Entry& entry : m_entries)
        if (entry.finalPath == finalPath)
            return S_OK;
    std::string native;
    DWORD pathError = 0;
    if (!platform::ToNativePath(finalPath, native, pathError) || NameOf(native).empty()) {
        error = L"The output path " + finalPath + L" names no file.";
        return E_INVALIDARG;
    }
    // Only a file is replaced: the rename would put the output in the place of
    // a folder's name, a pipe or a device (a terminal, a tape) without a word.
    struct stat existing {};
    if (::stat(native.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error = L"The output " + Shown(native) + L" is " +
                (S_ISDIR(existing.st_mode) ? L"a folder" : L"a pipe, device or socket") +
                L", not a file that a transcode replaces.";
        return E_INVALIDARG;
    }
    const std::string folder = FolderOf(native);
    // The run's own last folder (the WAV files') is made within its parent's descriptor, or
    // an existing one taken as the folder it is: a link laid under its name is never
    // followed, so that no other folder takes the run's files.
    int ownFolder = -1;
    if (makeFolder) {
        const int above = ::open(FolderOf(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const std::string name = NameOf(folder);
        int reason = above < 0 ? errno : 0;
        if (above >= 0 && ::mkdirat(above, name.c_str(), 0777) == 0)
            m_madeFolders.push_front(folder);
        else if (above >= 0 && errno != EEXIST)
            reason = errno;
        struct stat made {};
        if (reason == 0)
            ownFolder = ::openat(above, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (reason == 0)
            reason = ownFolder < 0 ? errno : ::fstat(ownFolder, &made) != 0 ? errno : 0;
        if (above >= 0)
            ::close(above);
        if (ownFolder < 0 || reason != 0 || !S_ISDIR(made.st_mode)) {
            if (ownFolder >= 0)
                ::close(ownFolder);
            const bool notFolder = reason == 0 || reason == ENOTDIR || reason == ELOOP;
            error = L"The folder " + Shown(folder) + L" of " + Shown(native) +
                    (notFolder ? L" is a link or no folder, which a run never writes through."
                               : L" cannot be made: " + platform::FromUtf8(std::strerror(reason)) + L".");
            return notFolder ? E_INVALIDARG : HRESULT_FROM_WIN32(Win32ErrorFromErrno(reason));
        }
    }
    Entry entry;
    entry.finalPath = finalPath;
    entry.finalName = NameOf(native);
    entry.partialName = Native(std::wstring(
        platform::PathNameOf(platform::PartialPathOf(Shown(entry.finalName), static_cast<unsigned long>(::getpid())))));
    entry.partialNative = InFolder(folder, entry.partialName);
    entry.partialPath = Shown(entry.partialNative);
    entry.lockPath = InFolder(folder, "." + NameOf(native) + ".lock");
    entry.shown = Shown(native);
    HRESULT hr = Lock(entry, error);
    if (FAILED(hr)) {
        if (ownFolder >= 0)
            ::close(ownFolder);
        return hr;
    }
    // The output is made and renamed within the folder as it is now, however its path
    // is taken from here on. A descriptor of the path alone needs no permission to read it.
    entry.folder = ownFolder >= 0 ? ownFolder : ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // The lock taken by its path is in the run's own folder, not in one a link put there since;
    // such a lock is let go by the path it was taken by.
    if (entry.folder >= 0 && platform::MadeFileUnderName(entry.folder, NameOf(entry.lockPath), entry.lock) != 0) {
        error = L"The folder " + Shown(folder) + L" of " + entry.shown +
                L" was replaced while the run took it, by a link or another folder, which a run never writes through.";
        ::close(entry.folder);
        entry.folder = -1;
        Release(entry);
        return E_INVALIDARG;
    }
    if (entry.folder < 0) {
        const int reason = errno;
        error = L"The folder of " + entry.shown + L" cannot be reached: " + platform::FromUtf8(std::strerror(reason)) +
                L".";
        hr = HRESULT_FROM_WIN32(Win32ErrorFromErrno(reason));
        Release(entry);
        return hr;
    }
    if (!RemoveLeftPartialFiles(entry.folder, folder, NameOf(native))) {
        const int reason = errno;
        error = L"The output file \"" + entry.shown + L"\" cannot be written: its folder cannot be listed: " +
                platform::FromUtf8(std::strerror(reason)) + L".";
        hr = HRESULT_FROM_WIN32(Win32ErrorFromErrno(reason));
        ::close(entry.folder);
        entry.folder = -1;
        Release(entry);
        return hr;
    }
    entry.steps = StepsTo(folder);
    platform::HoldOutputFolder(folder, entry.folder);
    entry.folderHeld = true;
    m_entries.push_back(std::move(entry));
    return S_OK;
}

HRESULT CPendingOutputs::MakePartial(Entry& entry)
{
    if (entry.file >= 0)
        return S_OK;
    // Made here once, and written, flushed and committed through this descriptor alone. Made
    // with no name, held, and linked only at the commit, whole and given its mode: no other
    // user ever opens it while it is written, and it goes with its process. Where the file
    // system makes no such file it is made private (0600) under its partial name and held at
    // once, and whatever takes that name meanwhile is never written. The writers open it by
    // its partial path, which this process alone knows it by.
    unsigned long holder = 0;
    entry.file = platform::MakeNamelessHeldFile(entry.folder, O_RDWR, 0666, &holder);
    entry.nameless = entry.file >= 0;
    if (entry.file < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        entry.file = platform::MakeHeldFile(entry.folder, entry.partialName, O_RDWR, 0666, &holder, false);
    if (entry.file < 0) {
        const int reason = errno;
        if (reason == EWOULDBLOCK)
            ReportFailure("The output \"" + FailurePath(entry.shown) + "\" cannot be written: its partial file \"" +
                          FailurePath(entry.partialPath) + "\" cannot be held by this run: " +
                          (holder != 0 ? "process " + std::to_string(holder) + " holds it."
                                       : std::string("another process holds it.")));
        else if (reason == EEXIST)
            ReportFailure("The output \"" + FailurePath(entry.shown) + "\" cannot be written: its partial name \"" +
                          FailurePath(entry.partialPath) + "\" is taken by a file this run did not make.");
        else
            ReportFailure("The output \"" + FailurePath(entry.shown) + "\" cannot be made: " + std::strerror(reason) +
                          ".");
        errno = reason;
        return HRESULT_FROM_WIN32(Win32ErrorFromErrno(reason));
    }
    platform::HoldMadeFile(entry.partialNative, entry.file);
    return S_OK;
}

HRESULT CPendingOutputs::PathToWrite(const std::wstring& finalPath, std::wstring& out)
{
    std::wstring error;
    const HRESULT hr = Reserve(finalPath, false, error);
    if (FAILED(hr))
        return hr;
    for (Entry& entry : m_entries) {
        if (entry.finalPath != finalPath)
            continue;
        if (const HRESULT made = MakePartial(entry); FAILED(made))
            return made;
        out = entry.partialPath;
        entry.written = true;
    }
    return S_OK;
}

bool CPendingOutputs::TakesOutput(const std::wstring& finalPath)
{
    for (Entry& entry : m_entries) {
        if (entry.finalPath != finalPath)
            continue;
        // An earlier output is looked at, never opened: a device or pipe a link there names
        // is left alone.
        struct stat earlier {};
        if (::fstatat(entry.folder, entry.finalName.c_str(), &earlier, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(earlier.st_mode) &&
            ::faccessat(entry.folder, entry.finalName.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
        const int unnamed = ::openat(entry.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (unnamed >= 0)
            return ::close(unnamed) == 0;
        // A file system without such files is tried with the output's own partial file,
        // which the run writes next.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
        return SUCCEEDED(MakePartial(entry));
    }
    errno = ENOENT;
    return false;
}

void CPendingOutputs::WriterCompanions()
{
    const unsigned long self = static_cast<unsigned long>(::getpid());
    // The output a file of this process is named after, in its folder: a writer names its files
    // after its output ("A001_audio.mxf" beside "A001.mxf").
    const auto besideOf = [&](const std::string& native) -> const Entry* {
        std::wstring finalName;
        unsigned long process = 0;
        if (!platform::IsThisHostsPartialName(Shown(NameOf(native)), &finalName, &process) || process != self)
            return nullptr;
        for (const Entry& entry : m_entries) {
            const std::string stem = entry.finalName.substr(0, entry.finalName.rfind('.'));
            if (FolderOf(entry.partialNative) == FolderOf(native) && Native(finalName).rfind(stem, 0) == 0)
                return &entry;
        }
        return nullptr;
    };
    for (const auto& [native, fd] :
         platform::TakeCompanionFiles([&](const std::string& native) { return besideOf(native) != nullptr; })) {
        Companion companion;
        companion.beside = besideOf(native);
        companion.partialNative = native;
        companion.partialName = NameOf(native);
        companion.finalPath = platform::FinalPathOf(Shown(native));
        companion.finalName = Native(std::wstring(platform::PathNameOf(companion.finalPath)));
        companion.file = fd;
        m_companions.push_back(std::move(companion));
    }
}

void CPendingOutputs::ReleaseCompanions()
{
    WriterCompanions();
    // Only the file the writer made is removed: another's under its name stays.
    for (Companion& companion : m_companions) {
        platform::LetGoMadeFile(companion.partialNative);
        if (platform::MadeFileUnderName(companion.beside->folder, companion.partialName, companion.file) == 0)
            ::unlinkat(companion.beside->folder, companion.partialName.c_str(), 0);
        ::close(companion.file);
    }
    m_companions.clear();
}

HRESULT CPendingOutputs::Keep(Entry& entry)
{
    if (NamesOpenFile(entry.lockPath, entry.lock))
        return S_OK;
    // A lock still under its name in the run's own folder means the output's path leads
    // elsewhere now: the folder was moved away, or replaced by a link or another folder,
    // which a run never writes through. The run fails, and its lock is removed where it was
    // made.
    if (entry.folder >= 0 && platform::MadeFileUnderName(entry.folder, NameOf(entry.lockPath), entry.lock) == 0) {
        // A folder above the output's that moved is named, as at the commit.
        if (const std::string moved = StepMoved(entry.steps); !moved.empty() && moved != FolderOf(entry.lockPath)) {
            ReportFailure(StepMovedWords(entry.shown, moved));
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        struct stat there {};
        const bool gone = ::lstat(FolderOf(entry.lockPath).c_str(), &there) != 0 && errno == ENOENT;
        ReportFailure("The output \"" + FailurePath(entry.shown) +
                      "\" lost its lock file during the run: The folder of " + FailurePath(entry.shown) +
                      (gone ? " does not exist."
                            : " was replaced by a link or another folder, which a run never writes through."));
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // The lock file lost its name during the run: the output is taken again,
    // unless another run holds it by now, whose output is not overwritten.
    Entry again = entry;
    again.lock = -1;
    std::wstring error;
    const HRESULT hr = Lock(again, error);
    if (FAILED(hr)) {
        ReportFailure("The output \"" + FailurePath(entry.shown) +
                      "\" lost its lock file during the run: " + platform::ToUtf8(error));
        return hr;
    }
    ::close(entry.lock);
    entry.lock = again.lock;
    return S_OK;
}

HRESULT CPendingOutputs::Commit(const std::function<bool()>& stopped)
{
    m_failureReported = false;
    for (Entry& entry : m_entries) {
        HRESULT hr = Keep(entry);
        // Only what this run wrote takes the final name: a partial file that is
        // gone (removed, or its folder moved) is no output, and a file or link that
        // took its name is another's.
        if (SUCCEEDED(hr) && entry.file >= 0) {
            // A file that no name shows cannot lose one.
            const int under =
                entry.nameless ? 0 : platform::MadeFileUnderName(entry.folder, entry.partialName, entry.file);
            struct stat held {};
            struct stat named {};
            const bool folderThere = ::fstat(entry.folder, &held) == 0 &&
                                     ::stat(FolderOf(entry.partialNative).c_str(), &named) == 0 &&
                                     held.st_dev == named.st_dev && held.st_ino == named.st_ino;
            if (under == EEXIST) {
                ReportFailure("The output \"" + FailurePath(entry.shown) +
                              "\" was replaced by another file or a link while it was written; that is not given "
                              "its name.");
                hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            } else if (under != 0 || !folderThere) {
                ReportFailure("The output \"" + FailurePath(entry.shown) +
                              "\" was removed, or its folder moved, while it was written.");
                hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            } else if (const std::string moved = StepMoved(entry.steps); !moved.empty()) {
                // Its folder is still there, but its path now leads to it through another
                // way, or the output would be where the user's path does not lead.
                ReportFailure(StepMovedWords(entry.shown, moved));
                hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            }
        }
        if (FAILED(hr)) {
            // Each failure above was reported with its cause.
            m_failureReported = true;
            Discard();
            return hr;
        }
    }
    // The writers' own files first, then the reserved outputs, each through the
    // descriptor it was made as within its folder's; the picture output, reserved
    // first, comes last. Only files this run made are among them.
    struct Step {
        std::wstring target;
        int folder = -1;
        std::string partialName;
        int file = -1;
        std::string finalName;
        bool nameless = false;
    };
    WriterCompanions();
    std::list<Step> order;
    // A side file the run did not come to write, or whose writer removed it, keeps what was there.
    for (const Companion& companion : m_companions)
        if (platform::MadeFileUnderName(companion.beside->folder, companion.partialName, companion.file) != ENOENT)
            order.push_back({companion.finalPath, companion.beside->folder, companion.partialName, companion.file,
                             companion.finalName});
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry)
        if (entry->file >= 0)
            order.push_back(
                {entry->finalPath, entry->folder, entry->partialName, entry->file, entry->finalName, entry->nameless});
    HRESULT hr = S_OK;
    bool renamed = false;
    const auto mayRename = [&] { return renamed || !stopped || !stopped(); };
    for (const auto& [target, folder, partialName, file, finalName, nameless] : order) {
        const bool committed = nameless ? platform::CommitNamelessFile(folder, partialName, file, finalName, mayRename)
                                        : platform::CommitMadeFile(folder, partialName, file, finalName, -1, mayRename);
        if (!committed) {
            const DWORD error = GetLastError();
            const HRESULT failed = error == ERROR_CANCELLED && !renamed ? E_ABORT : HRESULT_FROM_WIN32(error);
            if (!platform::LastCommitLeftFileInPlace()) {
                // The name a file no name showed was to be renamed from is another's.
                if (nameless && error == ERROR_FILE_EXISTS) {
                    ReportFailure("The output \"" + FailurePath(target) +
                                  "\" cannot be given its name: its partial name \"" +
                                  FailurePath(Shown(InFolder(FolderOf(Native(target)), partialName))) +
                                  "\" is taken by a file this run did not make.");
                    m_failureReported = true;
                }
                hr = failed;
                break;
            }
            // The file has its name but its folder could not be flushed: the run
            // fails with why, and the rest still take their names, so that the
            // outputs stay one set.
            const char* words = SystemMessageOf(failed);
            ReportFailure("The output \"" + FailurePath(target) + "\" is in place, but " +
                          platform::LastCommitInPlaceWords() +
                          (words ? std::string(": ") + words : std::string()) + " (" + FailureCode(failed) +
                          "); it may not be on disk.");
            m_leftInPlace = true;
            if (SUCCEEDED(hr))
                hr = failed;
        }
        renamed = true;
    }
    // A failed rename leaves the files not yet renamed, the picture among them, as they were.
    if (SUCCEEDED(hr) || m_leftInPlace)
        m_madeFolders.clear();
    Discard();
    return hr;
}

void CPendingOutputs::Discard()
{
    ReleaseCompanions();
    for (Entry& entry : m_entries)
        Release(entry);
    m_entries.clear();
    for (const std::string& folder : m_madeFolders)
        ::rmdir(folder.c_str());
    m_madeFolders.clear();
}

} // namespace Quaymark
