// The kinds that rescan on a timer, and the two told of changes by the
// shared-storage libraries.
#include "monitor/folder_monitor_kinds.h"

#include <corbel/file_paths.h>

#include <platform/file.h>
#include <platform/hresult.h>

#include <cerrno>
#include <set>

namespace dovrik {

// ---- timed and remote ----------------------------------------------------------

CKQFolderMonitorTimed::~CKQFolderMonitorTimed()
{
    // The classes down the chain all do this in their own destructors: the thread calls virtual
    // methods, which would resolve to the base's once a derived part is gone. Shutdown therefore
    // runs more than once for one object.
    Shutdown();
}

HRESULT CKQFolderMonitorTimed::Start()
{
    if (IsRunning())
        return S_OK;
    // Returns once the snapshot is made, so that a file made after Start
    // returns is reported rather than taken silently into the snapshot.
    HRESULT hr = StartAndWaitUntilReady();
    if (FAILED(hr))
        ReportError(FALSE, hr, StartText());
    return hr;
}

HRESULT CKQFolderMonitorTimed::MainLoop()
{
    HRESULT hr = BuildSnapshot();
    // Sent after a failed snapshot as well, since Start is waiting for it.
    SignalReady();
    while (SUCCEEDED(hr) && IsRunning()) {
        // With -1 there is no descriptor to wait on, so a result that is neither Failed nor Woken
        // is the interval running out. A wake that is not a stop begins a full interval anew.
        const WaitResult wait = WaitForWake(-1, m_interval);
        if (!IsRunning())
            break;
        if (wait == WaitResult::Failed) {
            hr = KQResultFromErrno(errno);
        } else if (wait == WaitResult::Woken) {
            DrainWake();
        } else {
            hr = RescanAllFolders();
        }
    }
    // E_ABORT is treated as a normal end: no error report, and S_OK as the result.
    if (FAILED(hr) && hr != E_ABORT) {
        ReportError(TRUE, hr, LoopText());
        return hr;
    }
    return S_OK;
}

CKQFolderMonitorRemote::~CKQFolderMonitorRemote()
{
    Shutdown();
}

HRESULT CKQFolderMonitorRemote::Start()
{
    if (IsRunning())
        return S_OK;
    // Comes first because the timed Start already reads the network folder for its snapshot; a
    // failure returns before a thread is made.
    HRESULT hr = SetBackupPrivilege();
    return FAILED(hr) ? hr : CKQFolderMonitorTimed::Start();
}

HRESULT CKQFolderMonitorRemote::GetStatus()
{
    HRESULT hr = CKQFolderMonitorTimed::GetStatus();
    // Only S_OK becomes S_FALSE; failures and other codes pass through as they are.
    return hr == S_OK ? S_FALSE : hr;
}

// ---- shared storage ------------------------------------------------------------

struct CKQFolderMonitorSharedBase::LiveSet {
    // Held through a whole callback. Where m_kindLock is needed as well, this one is taken first,
    // as in Notify; the reverse order could deadlock.
    std::mutex lock;
    // Plain pointers that own nothing; being in the set is what tells Notify that a monitor still
    // exists.
    std::set<CKQFolderMonitorSharedBase*> monitors;
};

namespace {

// Neither notification library is installed on this platform; their entries
// answer as an absent library does.
DWORD OrlumNotifyAddInterest(ULONG, const wchar_t*, CKQFolderMonitorSharedBase::NotifyCallback, void*,
                             ULONG_PTR* interest)
{
    *interest = 0;
    // The code is 126, so Start returns 0x8007007E for this kind and makes no thread.
    return ERROR_MOD_NOT_FOUND;
}

// Not called for an interest of 0, since Start and Stop both test it first.
void OrlumNotifyRemoveInterest(ULONG_PTR)
{
}

DWORD QYNotifyAddInterest_UTF16(ULONG, const wchar_t*, CKQFolderMonitorSharedBase::NotifyCallback, void*,
                                ULONG_PTR* interest)
{
    *interest = 0;
    return ERROR_MOD_NOT_FOUND;
}

void QYNotifyRemoveInterest(ULONG_PTR)
{
}

// Interest in additions (4), changes (2), folder changes (8) and 0x10.
constexpr ULONG kInterestMask = 30;
// The bits HandleLocked tests in a callback's flags. They can come together: 0xA is a change and a
// folder change.
constexpr ULONG kNotifyChanged = 0x2;
constexpr ULONG kNotifyAdded = 0x4;
constexpr ULONG kNotifyFolder = 0x8;

// Monitors keep a reference to this, so it has to outlive them. `callback` must lead to the same
// live set that the kind's constructor passes on.
const CKQFolderMonitorSharedBase::Library kOrlumNotifyLib = {
    L"CKQFolderMonitorGarrisk32::Start", L"CKQFolderMonitorGarrisk32::MainLoop", &OrlumNotifyAddInterest,
    &OrlumNotifyRemoveInterest, &CKQFolderMonitorGarrisk32::Callback};
const CKQFolderMonitorSharedBase::Library kVornSharedStorageAccess = {
    L"CKQFolderMonitorSharedStorage::Start", L"CKQFolderMonitorSharedStorage::MainLoop", &QYNotifyAddInterest_UTF16,
    &QYNotifyRemoveInterest, &CKQFolderMonitorSharedStorage::Callback};

CKQFolderMonitorSharedBase::LiveSet& OrlumLive()
{
    // Built on first use, which the language makes thread-safe. Each kind has its own set, so a
    // long callback of one library does not hold up monitors of the other.
    static CKQFolderMonitorSharedBase::LiveSet live;
    return live;
}

CKQFolderMonitorSharedBase::LiveSet& TessraLive()
{
    static CKQFolderMonitorSharedBase::LiveSet live;
    return live;
}

std::wstring WithoutTrailingSeparators(std::wstring path)
{
    // With '/' as separator, "/a/b//" becomes "/a/b".
    while (!path.empty() && platform::IsPathSeparator(path.back()))
        path.pop_back();
    return path;
}

} // namespace

CKQFolderMonitorSharedBase::CKQFolderMonitorSharedBase(const Library& library, LiveSet& live,
                                                       IKQFolderListener* listener, std::wstring path, BOOL subtree,
                                                       DWORD interval, DWORD flags)
    : CKQFolderMonitorBase(listener, WithoutTrailingSeparators(std::move(path)), subtree, interval, flags),
      m_library(library), m_live(live)
{
}

CKQFolderMonitorSharedBase::~CKQFolderMonitorSharedBase()
{
    Shutdown();
}

HRESULT CKQFolderMonitorSharedBase::Start()
{
    if (IsRunning())
        return S_OK;
    {
        // Entered before addInterest, because a callback may come as soon as the interest exists
        // and is dropped for a monitor outside the set.
        std::lock_guard hold(m_live.lock);
        m_live.monitors.insert(this);
    }
    HRESULT hr = S_OK;
    {
        // Held until the base's Start returns, so an early callback waits in Notify. The thread
        // needs this lock for its snapshot, so nothing in this block may wait for the snapshot.
        std::lock_guard hold(m_kindLock);
        DWORD error = m_library.addInterest(kInterestMask, m_path.c_str(), m_library.callback, this, &m_interest);
        if (error != 0)
            hr = HRESULT_FROM_WIN32(error);
        else
            hr = CKQFolderMonitorBase::Start();
        if (FAILED(hr) && m_interest) {
            m_library.removeInterest(m_interest);
            m_interest = 0;
        }
    }
    if (FAILED(hr)) {
        {
            std::lock_guard hold(m_live.lock);
            m_live.monitors.erase(this);
        }
        ReportError(FALSE, hr, m_library.startText);
    }
    return hr;
}

HRESULT CKQFolderMonitorSharedBase::Stop()
{
    // Out of the set first (a callback holds the set's lock while it runs), so
    // that no callback reaches the monitor once Stop returns.
    {
        std::lock_guard hold(m_live.lock);
        m_live.monitors.erase(this);
    }
    // The thread's population gives up at once rather than holding the lock to its end.
    m_running.exchange(0);
    std::lock_guard hold(m_kindLock);
    // Zero means nothing is registered, so a repeated Stop passes over this.
    if (m_interest) {
        m_library.removeInterest(m_interest);
        m_interest = 0;
    }
    return CKQFolderMonitorBase::Stop();
}

HRESULT CKQFolderMonitorSharedBase::MainLoop()
{
    HRESULT hr;
    {
        // Keeps callbacks away from the folder records until the snapshot is complete.
        std::lock_guard hold(m_kindLock);
        hr = BuildSnapshot();
    }
    while (SUCCEEDED(hr) && IsRunning()) {
        // Changes arrive through Notify, so there is no interval to keep: the thread sleeps until
        // woken, and IsRunning tells whether that wake was the stop.
        if (WaitForWake(-1, INFINITE) == WaitResult::Failed)
            hr = KQResultFromErrno(errno);
        else
            DrainWake();
    }
    if (FAILED(hr) && hr != E_ABORT) {
        ReportError(TRUE, hr, m_library.loopText);
        return hr;
    }
    return S_OK;
}

void CKQFolderMonitorSharedBase::Notify(LiveSet& live, void* context, ULONG flags, const wchar_t* path)
{
    if (!path)
        return;
    // Held through the handling, so that Stop and destruction wait for a callback in flight.
    std::lock_guard hold(live.lock);
    // The context may point to a monitor already destroyed, so it is only compared with the set
    // until it is found there.
    auto* monitor = static_cast<CKQFolderMonitorSharedBase*>(context);
    if (!live.monitors.count(monitor))
        return;
    std::lock_guard kind(monitor->m_kindLock);
    // A monitor can be in the set without running, as when a callback waited on m_kindLock while
    // Start failed.
    if (monitor->IsRunning())
        monitor->HandleLocked(flags, path);
}

void CKQFolderMonitorSharedBase::HandleLocked(ULONG flags, const std::wstring& path)
{
    // An addition takes precedence: flags of 0x6 add the file and make no separate change report.
    // 0xA reports a change and then goes on to the rescan below.
    if (flags & kNotifyAdded) {
        if (FAILED(AddFile(path)))
            return;
    } else if (flags & kNotifyChanged) {
        if (FAILED(ReportChanged(path)))
            return;
    }
    if (!(flags & kNotifyFolder))
        return;
    const int first = FindFolderInfo(path);
    if (first < 0)
        return;
    const std::wstring match = KQFolderMatchKey(path);
    for (size_t i = size_t(first); i < m_folders.size(); ++i) {
        FolderInfo* folder = m_folders[i].get();
        // Takes the folder itself and what lies below it. For "/a/b" the first five characters
        // must be "/a/b/", so "/a/b/c" is scanned and "/a/bc" is not.
        if (folder->match != match && folder->match.compare(0, match.size() + 1, match + platform::kPathSeparator) != 0)
            continue;
        // New subfolders get no records here: their additions arrive on their own.
        std::vector<std::wstring> newFolders;
        std::vector<std::wstring> removedFolders;
        if (FAILED(ScanFolder(*folder, &newFolders, &removedFolders, FALSE)))
            return;
        if (m_subtree)
            for (const std::wstring& removed : removedFolders)
                RemoveFolderInfo(removed, FALSE);
        // Removing records shifts the indices, so the folder's place is looked up again: if two
        // records before index 5 went, i becomes 3 and the loop goes on at 4. If the folder's own
        // record went, i reaches the end and the loop stops.
        for (i = 0; i < m_folders.size() && m_folders[i].get() != folder; ++i) {
        }
    }
}

CKQFolderMonitorGarrisk32::CKQFolderMonitorGarrisk32(IKQFolderListener* listener, std::wstring path, BOOL subtree,
                                                     DWORD interval, DWORD flags)
    : CKQFolderMonitorSharedBase(kOrlumNotifyLib, OrlumLive(), listener, std::move(path), subtree, interval, flags)
{
}

void CKQFolderMonitorGarrisk32::Callback(void* context, ULONG flags, const wchar_t* path)
{
    Notify(OrlumLive(), context, flags, path);
}

CKQFolderMonitorSharedStorage::CKQFolderMonitorSharedStorage(IKQFolderListener* listener, std::wstring path,
                                                             BOOL subtree, DWORD interval, DWORD flags)
    : CKQFolderMonitorSharedBase(kVornSharedStorageAccess, TessraLive(), listener, std::move(path), subtree, interval,
                                 flags)
{
}

void CKQFolderMonitorSharedStorage::Callback(void* context, ULONG flags, const wchar_t* path)
{
    // Has to be the set given in the constructor above; in any other the monitor would not be
    // found and its callbacks would be dropped.
    Notify(TessraLive(), context, flags, path);
}

} // namespace dovrik
