#include "tasks/pending_outputs.h"
#include "tasks/left_files.h"

#include <quaymark/failure_report.h>

#include <platform/file.h>
#include <platform/text.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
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

// What the lock file of a held output says about its holder.
std::wstring HolderOf(int fd)
{
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    std::wstring holder;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        holder += static_cast<wchar_t>(text[i]);
    return holder.empty() ? std::wstring(L"unknown") : holder;
}

// The partial files in a folder whose final name and process `wanted` accepts.
template <class Wanted> std::list<std::string> PartialFilesIn(const std::string& folder, Wanted wanted)
{
    std::list<std::string> found;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return found;
    std::wstring finalName;
    unsigned long process = 0;
    while (const dirent* entry = ::readdir(listing))
        if (platform::SplitPartialName(Shown(entry->d_name), &finalName, &process) && wanted(finalName, process))
            found.emplace_back(entry->d_name);
    ::closedir(listing);
    return found;
}

// Partial files of this output that runs which are gone left behind; a living
// process keeps its file even when its lock file was taken from it. Only the
// lock's holder calls this.
void RemoveLeftPartialFiles(const std::string& folder, const std::string& finalName)
{
    const std::wstring wideName = Shown(finalName);
    RemoveFilesOfEndedWriters(folder, [&](const std::string& name, unsigned long& process) {
        std::wstring partialFinal;
        return platform::SplitPartialName(Shown(name), &partialFinal, &process) && partialFinal == wideName;
    });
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
        const int fd = ::open(entry.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            // Only a folder that refuses us is a matter of write permissions; a
            // missing folder, a full disk, failing storage or a process out of
            // descriptors is named as what it is.
            const int reason = errno;
            // A lock name another user took (a link, or a file of theirs in a folder
            // that keeps each user's files to that user) is named as that, not as a
            // folder that refuses us; a folder that is there but takes no files (one
            // of /proc) is no missing one.
            struct stat taken {};
            const bool takenByAnother = (reason == EACCES || reason == EPERM || reason == ELOOP) &&
                                        ::lstat(entry.lockPath.c_str(), &taken) == 0 &&
                                        (S_ISLNK(taken.st_mode) || taken.st_uid != ::geteuid());
            struct stat folder {};
            const bool folderThere =
                reason == ENOENT && ::stat(FolderOf(entry.lockPath).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
            const bool refused = !takenByAnother && (reason == EACCES || reason == EPERM || reason == EROFS);
            if (takenByAnother)
                error = L"The lock file of " + output + L" cannot be made: its name " + Shown(entry.lockPath) +
                        L" is taken by " + (S_ISLNK(taken.st_mode) ? L"a link" : L"a file of another user") + L".";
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
            return refused ? E_OUTPUT_FOLDER : HRESULT_FROM_WIN32(Win32ErrorFromErrno(reason));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int reason = errno;
            const std::wstring holder = HolderOf(fd);
            ::close(fd);
            if (reason != EWOULDBLOCK) {
                error =
                    L"The output " + output + L" cannot be locked: " + platform::FromUtf8(std::strerror(reason)) + L".";
                return HRESULT_FROM_WIN32(Win32ErrorFromErrno(reason));
            }
            error = output + L" is being written by another transcode (process " + holder + L").";
            return E_OUTPUT_BUSY;
        }
        if (NamesOpenFile(entry.lockPath, fd)) {
            // The holder's process, for the message of a run that finds the output taken.
            // A lock file that cannot take those few bytes is on storage that
            // would not take the output either.
            const std::string pid = std::to_string(static_cast<long>(::getpid()));
            errno = ENOSPC; // what a short write of them means
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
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
        ::close(fd);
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
    if (entry.folder >= 0) {
        ::close(entry.folder);
        entry.folder = -1;
    }
    if (entry.lock < 0)
        return;
    platform::KeepAtAnAbruptEnd(entry.lockPath);
    if (NamesOpenFile(entry.lockPath, entry.lock))
        ::unlink(entry.lockPath.c_str());
    ::close(entry.lock);
    entry.lock = -1;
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
    entry.partialName = "." + entry.finalName + "." + std::to_string(static_cast<unsigned long>(::getpid())) + ".part";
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
    // The lock taken by its path is in the run's own folder, not in one a link put there since.
    if (ownFolder >= 0 && platform::MadeFileUnderName(entry.folder, NameOf(entry.lockPath), entry.lock) != 0) {
        error = L"The folder " + Shown(folder) + L" of " + entry.shown +
                L" was replaced while the run took it, by a link or another folder, which a run never writes through.";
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
    RemoveLeftPartialFiles(folder, NameOf(native));
    m_entries.push_back(std::move(entry));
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
        if (entry.file < 0) {
            // Made here once, and written, flushed and renamed through this descriptor
            // alone: whatever takes its name meanwhile is never written.
            entry.file = ::openat(entry.folder, entry.partialName.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (entry.file < 0) {
                const int reason = errno;
                if (reason == EEXIST)
                    ReportFailure("The output \"" + FailurePath(entry.shown) +
                                  "\" cannot be written: its partial name \"" + FailurePath(entry.partialPath) +
                                  "\" is taken by a file this run did not make.");
                else
                    ReportFailure("The output \"" + FailurePath(entry.shown) +
                                  "\" cannot be made: " + std::strerror(reason) + ".");
                return HRESULT_FROM_WIN32(Win32ErrorFromErrno(reason));
            }
            platform::HoldMadeFile(entry.partialNative, entry.file);
        }
        out = entry.partialPath;
        entry.written = true;
    }
    return S_OK;
}

std::list<std::pair<std::wstring, std::wstring>> CPendingOutputs::WriterCompanions() const
{
    // A writer may make files of its own beside its output (a matte, a sound
    // file), named as partial files of this process after their final names.
    const unsigned long self = static_cast<unsigned long>(::getpid());
    std::list<std::string> folders;
    for (const Entry& entry : m_entries) {
        const std::string folder = FolderOf(entry.lockPath);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    std::list<std::pair<std::wstring, std::wstring>> companions;
    for (const std::string& folder : folders) {
        for (const std::string& name :
             PartialFilesIn(folder, [&](const std::wstring&, unsigned long process) { return process == self; })) {
            const std::string native = InFolder(folder, name);
            // A partial file of another output of this process (another item's run)
            // is held by that output's lock, and is not this run's.
            std::wstring finalName;
            platform::SplitPartialName(Shown(name), &finalName, nullptr);
            const bool reserved = std::any_of(m_entries.begin(), m_entries.end(),
                                              [&](const Entry& entry) { return entry.partialNative == native; }) ||
                                  ::access(InFolder(folder, "." + Native(finalName) + ".lock").c_str(), F_OK) == 0;
            // A writer names its files after its output.
            const bool ours = std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
                const std::string output = NameOf(entry.lockPath).substr(1, NameOf(entry.lockPath).size() - 6);
                const std::string stem = output.substr(0, output.rfind('.'));
                return Native(finalName).rfind(stem, 0) == 0;
            });
            const std::wstring partial = Shown(native);
            if (!reserved && ours)
                companions.emplace_back(partial, platform::FinalPathOf(partial));
        }
    }
    return companions;
}

HRESULT CPendingOutputs::Keep(Entry& entry)
{
    if (NamesOpenFile(entry.lockPath, entry.lock))
        return S_OK;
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
    for (Entry& entry : m_entries) {
        HRESULT hr = Keep(entry);
        // Only what this run wrote takes the final name: a partial file that is
        // gone (removed, or its folder moved) is no output, and a file or link that
        // took its name is another's.
        if (SUCCEEDED(hr) && entry.file >= 0) {
            const int under = platform::MadeFileUnderName(entry.folder, entry.partialName, entry.file);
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
            }
        }
        if (FAILED(hr)) {
            Discard();
            return hr;
        }
    }
    // The writers' own files first, then the reserved outputs, each through the
    // descriptor it was made as; the picture output, reserved first, comes last.
    struct Step {
        std::wstring partial;
        std::wstring target;
        const Entry* made = nullptr;
    };
    std::list<Step> order;
    for (const auto& [partial, target] : WriterCompanions())
        order.push_back({partial, target, nullptr});
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry)
        order.push_back({entry->partialPath, entry->finalPath, &*entry});
    HRESULT hr = S_OK;
    bool renamed = false;
    const auto mayRename = [&] { return renamed || !stopped || !stopped(); };
    for (const auto& [partial, target, made] : order) {
        // A side file the run did not come to write keeps what was there.
        if (made ? made->file < 0 : GetFileAttributesW(partial.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        const bool committed =
            made ? platform::CommitMadeFile(made->folder, made->partialName, made->file, made->finalName, -1, mayRename)
                 : platform::CommitPartialFile(partial, target, mayRename);
        if (!committed) {
            const DWORD error = GetLastError();
            const HRESULT failed = error == ERROR_CANCELLED && !renamed ? E_ABORT : HRESULT_FROM_WIN32(error);
            if (!platform::LastCommitLeftFileInPlace()) {
                hr = failed;
                break;
            }
            // The file has its name but its folder could not be flushed: the run
            // fails with why, and the rest still take their names, so that the
            // outputs stay one set.
            const char* words = SystemMessageOf(failed);
            ReportFailure("The output \"" + FailurePath(target) +
                          "\" is in place, but its folder could not be opened to flush it" +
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
    for (const auto& [partial, target] : WriterCompanions())
        DeleteFileW(partial.c_str());
    for (Entry& entry : m_entries)
        Release(entry);
    m_entries.clear();
    for (const std::string& folder : m_madeFolders)
        ::rmdir(folder.c_str());
    m_madeFolders.clear();
}

} // namespace Quaymark
