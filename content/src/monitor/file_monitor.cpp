/*
 * Watches one file by placing an inotify watch on the folder that holds it. Start records the
 * file's attributes and last-write time and sets up the watch before the base class makes the
 * thread; MainLoop then throws the events away and compares the file's present state with the
 * record. The descriptor belongs to Start until the thread runs, and from then on to the thread,
 * which closes it as it ends.
 */
#include "monitor/file_monitor.h"

#include <corbel/file_paths.h>

#include <platform/file.h>
#include <platform/hresult.h>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace dovrik {

CKQFileMonitor::CKQFileMonitor(IKQFolderListener* listener, std::wstring path, DWORD interval, DWORD flags)
    : CKQMonitorBase(listener, std::move(path), interval, flags)
{
}

CKQFileMonitor::~CKQFileMonitor()
{
    // The thread still uses m_notify and this class's members, so it has to end before the
    // descriptor is closed here.
    Shutdown();
    if (m_notify >= 0)
        close(m_notify);
}

HRESULT CKQFileMonitor::Start()
{
    if (IsRunning())
        return S_OK;
    // The descriptor of an earlier run is its thread's until that thread ends.
    JoinThread();
    HRESULT hr = S_OK;
    if (KQIsNetworkPath(m_path.c_str()))
        hr = SetBackupPrivilege();
    KQEntryState state;
    // This state is the baseline MainLoop compares with, stored before the thread that shares
    // these fields exists.
    if (SUCCEEDED(hr) && !KQReadEntryState(m_path, &state))
        hr = STG_E_FILENOTFOUND;
    if (SUCCEEDED(hr)) {
        m_attributes = state.attributes;
        m_lastWrite = state.lastWrite;
        const size_t separator = m_path.find_last_of(platform::kPathSeparator);
        std::string folder;
        DWORD error = ERROR_PATH_NOT_FOUND;
        if (separator == std::wstring::npos || !platform::ToNativePath(m_path.substr(0, separator), folder, error))
            hr = HRESULT_FROM_WIN32(error);
    }
    if (SUCCEEDED(hr) && (m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) < 0)
        hr = KQResultFromErrno(errno);
    if (SUCCEEDED(hr)) {
        std::string folder;
        DWORD error = 0;
        platform::ToNativePath(m_path.substr(0, m_path.find_last_of(platform::kPathSeparator)), folder, error);
        // Any change of the folder is a moment to look at the file again.
        const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        // A watch on the file itself would stay with the old inode when a new file is renamed over
        // it; the folder's watch sees that as IN_MOVED_TO.
        if (inotify_add_watch(m_notify, folder.c_str(), mask) < 0)
            hr = KQResultFromErrno(errno);
    }
    if (SUCCEEDED(hr))
        hr = CKQMonitorBase::Start();
    if (FAILED(hr)) {
        if (m_notify >= 0) {
            close(m_notify);
            m_notify = -1;
        }
        ReportError(FALSE, hr, L"CKQFileMonitor::Start");
    }
    return hr;
}

HRESULT CKQFileMonitor::MainLoop()
{
    HRESULT hr = S_OK;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const WaitResult wait = WaitForWake(m_notify, m_interval);
        if (!IsRunning())
            break;
        if (wait == WaitResult::Failed) {
            hr = KQResultFromErrno(errno);
            break;
        }
        if (wait == WaitResult::Woken)
            DrainWake();
        if (wait != WaitResult::Ready)
            continue;
        // The descriptor is non-blocking, so reading goes on until the queue is empty and a burst
        // of events leads to one look at the file.
        while (read(m_notify, events, sizeof events) > 0) {
        }
        if (errno != EAGAIN && errno != EINTR) {
            hr = KQResultFromErrno(errno);
            break;
        }
        KQEntryState state;
        if (!KQReadEntryState(m_path, &state)) {
            // hr stays S_OK: a removed file is a normal end of the thread, without an error
            // report.
            ReportRemoved(m_path);
            break;
        }
        if (state.attributes != m_attributes || state.lastWrite != m_lastWrite) {
            m_attributes = state.attributes;
            m_lastWrite = state.lastWrite;
            ReportChanged(m_path);
        }
    }
    close(m_notify);
    m_notify = -1;
    if (FAILED(hr))
        ReportError(TRUE, hr, L"CKQFileMonitor::MainLoop");
    return hr;
}

} // namespace dovrik
