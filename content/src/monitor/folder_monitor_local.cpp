// The local kind: inotify, one watch per folder of the tree.
#include "monitor/folder_monitor_kinds.h"

#include <corbel/file_paths.h>

#include <platform/file.h>
#include <platform/hresult.h>
#include <platform/sync.h>
#include <platform/text.h>
#include <platform/thread.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrik {

namespace {

// The kernel queues both halves of a rename in one call; a read may still
// fall between them, so the second half gets this long to arrive.
constexpr DWORD kMovePairWait = 20;
// ERROR_NOT_ENOUGH_QUOTA: the system's watches are used up.
constexpr DWORD kErrorNotEnoughQuota = 1816;

bool NativeOf(const std::wstring& path, std::string* native)
{
    DWORD error = 0;
    return platform::ToNativePath(path, *native, error);
}

} // namespace

CKQFolderMonitorLocal::CKQFolderMonitorLocal(IKQFolderListener* listener, std::wstring path, std::wstring localPath,
                                             BOOL subtree, DWORD interval, DWORD flags, size_t watchLimit)
    : CKQFolderMonitorBase(listener, std::move(path), subtree, interval, flags), m_localPath(std::move(localPath)),
      m_watchLimit(watchLimit), m_held(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

CKQFolderMonitorLocal::~CKQFolderMonitorLocal()
{
    Shutdown();
    if (m_notify >= 0)
        close(m_notify);
    if (m_held)
        CloseHandle(m_held);
}

uint32_t CKQFolderMonitorLocal::Mask() const
{
    uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_EXCL_UNLINK | IN_ONLYDIR;
    if (m_flags & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE))
        mask |= IN_MODIFY;
    if (m_flags & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY))
        mask |= IN_ATTRIB;
    // Last-access changes are not watched: mounts keep access times lazily,
    // and every scan of this monitor and every read by an indexer would
    // report the file changed.
    return mask;
}

HRESULT CKQFolderMonitorLocal::Start()
{
    if (IsRunning())
        return S_OK;
    // The descriptor of an earlier run is its thread's until that thread ends.
    JoinThread();
    HRESULT hr = S_OK;
    std::string native;
    if (KQIsNetworkPath(m_localPath.c_str()))
        hr = SetBackupPrivilege();
    if (SUCCEEDED(hr) && (m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) < 0)
        hr = KQResultFromErrno(errno);
    if (SUCCEEDED(hr) && !NativeOf(m_localPath, &native))
        hr = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    if (SUCCEEDED(hr)) {
        // The root may itself be a link to the folder; links below it are not followed.
        m_rootWatch = inotify_add_watch(m_notify, native.c_str(), Mask() | IN_DELETE_SELF | IN_MOVE_SELF);
        if (m_rootWatch < 0)
            hr = KQResultFromErrno(errno);
    }
    if (SUCCEEDED(hr)) {
        m_watchPaths = {{m_rootWatch, m_path}};
        m_watchOf = {{KQFolderMatchKey(m_path), m_rootWatch}};
        m_limitReached = false;
        m_move = {};
        hr = StartAndWaitUntilReady();
    }
    if (FAILED(hr)) {
        // A thread that started owns the descriptor and closes it as it ends.
        if (m_notify >= 0 && !ThreadHandle()) {
            close(m_notify);
            m_notify = -1;
        }
        ReportError(FALSE, hr, L"CKQFolderMonitorLocal::Start");
    }
    return hr;
}

HRESULT CKQFolderMonitorLocal::MainLoop()
{
    HRESULT hr = S_OK;
    // Every folder is watched before it is scanned and Start returns only
    // then, so nothing made after Start returns falls between a scan and a watch.
    if (KeepsSnapshot())
        hr = BuildSnapshot();
    else if (m_subtree)
        WatchNewTree(m_path, false);
    SignalReady();
    if (SUCCEEDED(hr))
        hr = WatchLoop();
    if (m_notify >= 0) {
        close(m_notify);
        m_notify = -1;
    }
    if (FAILED(hr) && hr != E_ABORT)
        ReportError(TRUE, hr, L"CKQFolderMonitorLocal::MainLoop");
    return hr == E_ABORT ? S_OK : hr;
}

HRESULT CKQFolderMonitorLocal::WatchLoop()
{
    for (;;) {
        if (m_limitReached) {
            ReportError(FALSE, HRESULT_FROM_WIN32(kErrorNotEnoughQuota),
                        L"CKQFolderMonitorLocal::MainLoop:watch limit, rescanning every interval");
            return TimedLoop();
        }
        const WaitResult wait = WaitForWake(m_notify, m_move.valid ? kMovePairWait : m_interval);
        if (!IsRunning())
            return S_OK;
        bool overflow = false;
        HRESULT hr = S_OK;
        if (wait == WaitResult::Failed)
            return KQResultFromErrno(errno);
        if (wait == WaitResult::TimedOut) {
            if (m_move.valid && FAILED(hr = FlushMove()))
                return hr;
            continue;
        }
        if (wait == WaitResult::Woken) {
            TakeTestHooks(&overflow);
            if (!IsRunning())
                return S_OK;
            // A wake is no batch: a put-off rescan waits for real changes.
            if (!overflow)
                continue;
        } else {
            ssize_t got = read(m_notify, m_buffer, sizeof m_buffer);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (got < 0)
                return KQResultFromErrno(errno);
            if (FAILED(hr = HandleBatch(m_buffer, size_t(got), &overflow)))
                return hr;
        }
        if (!IsRunning())
            return S_OK;
        if (overflow || m_rescanPending.load()) {
            // The rescan settles where a half-seen move went.
            m_move = {};
            ReportError(FALSE, S_OK, L"CKQFolderMonitorLocal::MainLoop:size==0");
            if (KeepsSnapshot() && FAILED(hr = RescanAllFolders()))
                return hr;
        }
    }
}

HRESULT CKQFolderMonitorLocal::TimedLoop()
{
    close(m_notify);
    m_notify = -1;
    m_watchPaths.clear();
    m_watchOf.clear();
    for (;;) {
        const WaitResult wait = WaitForWake(-1, m_interval);
        if (!IsRunning())
            return S_OK;
        if (wait == WaitResult::Failed)
            return KQResultFromErrno(errno);
        if (wait == WaitResult::Woken) {
            bool overflow = false;
            TakeTestHooks(&overflow);
            continue;
        }
        if (KeepsSnapshot()) {
            HRESULT hr = RescanAllFolders();
            if (FAILED(hr))
                return hr;
        }
    }
}

void CKQFolderMonitorLocal::TakeTestHooks(bool* overflow)
{
    DrainWake();
    if (m_holdRequested.load()) {
        SetEvent(m_held);
        while (m_holdRequested.load() && IsRunning()) {
            WaitForWake(-1, INFINITE);
            DrainWake();
        }
    }
    if (m_injectOverflow.exchange(0)) {
        // What the kernel queued meanwhile is lost, as in a real overflow.
        while (m_notify >= 0 && read(m_notify, m_buffer, sizeof m_buffer) > 0) {
        }
        *overflow = true;
    }
}

bool CKQFolderMonitorLocal::SimulateOverflow(void (*whileLost)(void*), void* context)
{
    if (!IsRunning() || GetStatus() != S_OK)
        return false;
    m_holdRequested.exchange(1);
    Wake();
    const bool held = WaitForSingleObject(m_held, 30000) == WAIT_OBJECT_0;
    if (held && whileLost)
        whileLost(context);
    m_injectOverflow.exchange(held ? 1 : 0);
    m_holdRequested.exchange(0);
    Wake();
    return held;
}

HRESULT CKQFolderMonitorLocal::HandleBatch(const char* data, size_t size, bool* overflow)
{
    for (size_t offset = 0; offset + sizeof(inotify_event) <= size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(data + offset);
        offset += sizeof(inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
            *overflow = true;
            continue;
        }
        if (event->wd == m_rootWatch && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)))
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND); // the watched folder itself went away
        if (event->mask & IN_IGNORED) {
            auto gone = m_watchPaths.find(event->wd);
            if (gone != m_watchPaths.end()) {
                m_watchOf.erase(KQFolderMatchKey(gone->second));
                m_watchPaths.erase(gone);
            }
            continue;
        }
        auto folder = m_watchPaths.find(event->wd);
        if (event->len == 0 || folder == m_watchPaths.end())
            continue;
        const std::wstring path = KQJoinReportedPath(folder->second, platform::FromUtf8(event->name));
        HRESULT hr = S_OK;
        if (m_move.valid && !((event->mask & IN_MOVED_TO) && event->cookie == m_move.cookie) &&
            FAILED(hr = FlushMove()))
            return hr;
        if (event->mask & IN_MOVED_FROM) {
            m_move = {true, event->cookie, path};
            continue;
        }
        if (event->mask & IN_MOVED_TO) {
            if (m_move.valid) {
                m_move.valid = false;
                hr = RenameFile(m_move.path, path);
            } else {
                hr = Added(path);
            }
        } else if (event->mask & IN_CREATE) {
            hr = Added(path);
        } else if (event->mask & IN_DELETE) {
            hr = RemoveFile(path);
        } else if ((event->mask & (IN_MODIFY | IN_ATTRIB)) && !(event->mask & IN_ISDIR)) {
            // A folder's own times move with its entries, which are reported themselves.
            hr = ReportChanged(path);
        }
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CKQFolderMonitorLocal::Added(const std::wstring& path)
{
    if (!KeepsSnapshot()) {
        ReportAdded(path);
        KQEntryState state;
        if (m_subtree && KQReadEntryState(path, &state) && state.folder)
            WatchNewTree(path, true);
        return S_OK;
    }
    // Made in a new folder between its watch and its scan: the scan reported it.
    if (IsKnown(path))
        return S_OK;
    return AddFile(path);
}

HRESULT CKQFolderMonitorLocal::FlushMove()
{
    m_move.valid = false;
    return RemoveFile(m_move.path);
}

void CKQFolderMonitorLocal::WatchNewTree(const std::wstring& path, bool report)
{
    WatchFolder(path);
    std::string native;
    DIR* listing = NativeOf(path, &native) ? opendir(native.c_str()) : nullptr;
    if (!listing)
        return;
    std::vector<std::wstring> folders;
    while (dirent* entry = readdir(listing)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        const std::wstring child = KQJoinReportedPath(path, platform::FromUtf8(entry->d_name));
        if (report)
            ReportAdded(child);
        struct stat info {};
        if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
            folders.push_back(child);
    }
    closedir(listing);
    for (const std::wstring& folder : folders)
        WatchNewTree(folder, report);
}

void CKQFolderMonitorLocal::WatchFolder(const std::wstring& path)
{
    if (m_notify < 0 || m_limitReached)
        return;
    const std::wstring match = KQFolderMatchKey(path);
    if (m_watchOf.count(match))
        return;
    if (m_watchLimit && m_watchPaths.size() >= m_watchLimit) {
        m_limitReached = true;
        return;
    }
    std::string native;
    if (!NativeOf(path, &native))
        return;
    const int watch = inotify_add_watch(m_notify, native.c_str(), Mask() | IN_DONT_FOLLOW);
    if (watch < 0) {
        // A folder that went away or cannot be read is left to its parent's events.
        if (errno == ENOSPC)
            m_limitReached = true;
        return;
    }
    if (m_watchPaths.count(watch))
        return; // the same folder under a second name
    m_watchPaths[watch] = path;
    m_watchOf[match] = watch;
}

void CKQFolderMonitorLocal::UnwatchFolder(const std::wstring& path)
{
    auto found = m_watchOf.find(KQFolderMatchKey(path));
    if (found == m_watchOf.end() || found->second == m_rootWatch)
        return;
    if (m_notify >= 0)
        inotify_rm_watch(m_notify, found->second);
    m_watchPaths.erase(found->second);
    m_watchOf.erase(found);
}

void CKQFolderMonitorLocal::MoveWatches(const std::wstring& oldPath, const std::wstring& newPath)
{
    const std::wstring oldMatch = KQFolderMatchKey(oldPath);
    for (auto& [watch, path] : m_watchPaths) {
        std::wstring match = KQFolderMatchKey(path);
        if (match != oldMatch && match.compare(0, oldMatch.size() + 1, oldMatch + platform::kPathSeparator) != 0)
            continue;
        m_watchOf.erase(match);
        path = newPath + path.substr(std::min(path.size(), oldPath.size()));
        m_watchOf[KQFolderMatchKey(path)] = watch;
    }
}

} // namespace dovrik
