/*
 * Gives COM callers one object that watches a path and stands between the monitor doing the work
 * and the listeners. Open picks a monitor and hands it m_xListener; Start runs it, and its reports
 * come back through XListener into Deliver, which applies the filters and calls the advised
 * listeners. m_operationLock orders Open, Close, Start and Stop, m_monitorLock guards the monitor
 * pointer for short calls, and m_lock the two lists. m_monitor changes with both of the first two
 * locks held, so holding either is enough to read it.
 */
#include "monitor/folder_monitor.h"

#include "class_table.h"
#include "monitor/drive_kinds.h"
#include "monitor/file_monitor.h"
#include "monitor/folder_monitor_kinds.h"

#include <corbel/file_paths.h>

#include <platform/file.h>
#include <platform/hresult.h>
#include <platform/text.h>

#include <fnmatch.h>

#include <algorithm>
#include <new>

namespace dovrik {

namespace {

// The folder monitor whose report the calling thread is delivering, if any.
thread_local const CKQFolderMonitor* t_reporting = nullptr;

constexpr LONG kAcceptedFlags = LONG(KQ_FOLDER_MONITOR_CHANGE_ALL | KQ_FOLDER_MONITOR_NO_SNAPSHOT);
// Long enough for any path this system opens: a path is never cut short.
constexpr UINT kLocalPathChars = 32768;

// The Orlum notification library calls back from 3.3.2 on.
bool OrlumCallsBack(const MonitorDriveTests& tests)
{
    ULONG major = 0, minor = 0, third = 0;
    if (FAILED(tests.orlumVersion(&major, &minor, &third)))
        return false;
    // 3.3.2, 3.4.0 and 4.0.0 pass; 3.3.1 and 3.2.9 do not. A failed version query counts as too
    // old, which sends Open to the timed kind.
    return major > 3 || (major == 3 && (minor > 3 || (minor == 3 && third >= 2)));
}

// Wildcards as the shell matches them: '*' and '?' without regard to case,
// several specifications joined by ';'.
bool MatchesSpec(const std::string& path, const std::wstring& spec)
{
    size_t begin = 0;
    while (begin <= spec.size()) {
        size_t end = spec.find(L';', begin);
        // The last piece runs to the end of the string; begin then becomes size + 1, which ends
        // the loop.
        if (end == std::wstring::npos)
            end = spec.size();
        std::wstring one = spec.substr(begin, end - begin);
        // Leading blanks go, so "*.txt; *.doc" gives "*.txt" and "*.doc". For a piece of blanks
        // alone the search returns npos, the whole piece is erased, and it matches nothing.
        one.erase(0, one.find_first_not_of(L' '));
        // Without FNM_PATHNAME a '*' also crosses separators, so "*.txt" matches the full path
        // "/a/b/c.txt".
        if (!one.empty() && fnmatch(platform::ToUtf8(one).c_str(), path.c_str(), FNM_CASEFOLD) == 0)
            return true;
        begin = end + 1;
    }
    return false;
}

} // namespace

KQ_BEGIN_INTERFACE_MAP(CKQFolderMonitor, CKQCOMObject)
KQ_INTERFACE_PART(CKQFolderMonitor, IID_IKQFolderListener, m_xListener)
KQ_INTERFACE_PART(CKQFolderMonitor, IID_IKQFolderMonitor, m_xMonitor)
KQ_END_INTERFACE_MAP()

CKQFolderMonitor::CKQFolderMonitor()
    : m_moduleLocked(FolderMonitorFactory::LockModule()), m_xListener(this), m_xMonitor(this)
{
}

CKQFolderMonitor::~CKQFolderMonitor()
{
    if (m_moduleLocked)
        FolderMonitorFactory::UnlockModule();
}

void CKQFolderMonitor::OnFinalRelease()
{
    // The last reference may go without a Close; the thread has to be joined while the object it
    // reports to still exists.
    if (m_open.load())
        Close();
    CKQCOMObject::OnFinalRelease();
}

CKQFolderMonitor* CKQFolderMonitor::FromInterface(IKQFolderMonitor* face)
{
    // The cast holds only for a face made by this class; another implementation of the interface
    // must not be passed in.
    return face ? static_cast<XMonitor*>(face)->Owner() : nullptr;
}

bool CKQFolderMonitor::InReport() const
{
    return t_reporting == this;
}

bool CKQFolderMonitor::SimulateOverflow(void (*whileLost)(void*), void* context)
{
    // Held for the whole run, so that Close on another thread cannot destroy the monitor
    // meanwhile.
    std::lock_guard operation(m_operationLock);
    return m_monitor && m_monitor->SimulateOverflow(whileLost, context);
}

HRESULT CKQFolderMonitor::Open(const wchar_t* path, LONG subtree, LONG flags)
{
    if (flags & ~kAcceptedFlags)
        return E_INVALIDARG;
    std::lock_guard operation(m_operationLock);
    if (m_open.load())
        return S_FALSE;
    // With no change bit given, as with flags of 0, all of them are set.
    if ((flags & LONG(KQ_FOLDER_MONITOR_CHANGE_ALL)) == 0)
        flags |= LONG(KQ_FOLDER_MONITOR_CHANGE_ALL);

    const std::wstring given = path ? path : L"";
    // An empty path would become the current folder.
    if (given.empty())
        return STG_E_FILENOTFOUND;
    std::wstring local;
    try {
        std::vector<wchar_t> buffer(kLocalPathChars);
        // A path without a local name is used as given. The tests below work on `local`, while the
        // folder kinds are handed `given`.
        local = SUCCEEDED(KQGetLocalPathName(given.c_str(), buffer.data(), kLocalPathChars)) ? buffer.data() : given;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const DWORD attributes = GetFileAttributesW(local.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return STG_E_FILENOTFOUND;

    const MonitorDriveTests tests = CurrentMonitorDriveTests();
    const DWORD interval = tests.interval;
    const DWORD monitorFlags = DWORD(flags);
    IKQFolderListener* listener = &m_xListener;
    std::unique_ptr<CKQMonitorBase> monitor;
    // The order of these tests decides the kind: a file is a file monitor wherever it lies, and
    // the two shared-storage drives are asked for before the plain network test.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        monitor.reset(new (std::nothrow) CKQFileMonitor(listener, local, interval, monitorFlags));
    } else if (tests.isOrlumDrive(local.c_str())) {
        if (OrlumCallsBack(tests))
            monitor.reset(new (std::nothrow)
                              CKQFolderMonitorGarrisk32(listener, given, subtree, interval, monitorFlags));
        else
            monitor.reset(new (std::nothrow) CKQFolderMonitorTimed(listener, given, subtree, interval, monitorFlags));
    } else if (tests.isTessraDrive(local.c_str())) {
        if (tests.hasSharedStorageAccess())
            monitor.reset(new (std::nothrow)
                              CKQFolderMonitorSharedStorage(listener, given, subtree, interval, monitorFlags));
    } else if (!tests.isNetworkPath(local.c_str()) || !subtree) {
        // Reached by folders off the network, and by network folders watched without their
        // subtree.
        monitor.reset(new (std::nothrow) CKQFolderMonitorLocal(listener, given, local, subtree, interval, monitorFlags,
                                                               tests.watchLimit));
    } else {
        monitor.reset(new (std::nothrow) CKQFolderMonitorRemote(listener, given, subtree, interval, monitorFlags));
    }
    // Null when the allocation failed, or when a Tessra drive has no shared-storage access and so
    // gets no monitor. m_open stays false, so Open may be tried again.
    if (!monitor)
        return E_FAIL;
    std::lock_guard hold(m_monitorLock);
    m_monitor = std::move(monitor);
    m_open.store(true);
    return S_OK;
}

HRESULT CKQFolderMonitor::Close()
{
    std::lock_guard operation(m_operationLock);
    std::unique_ptr<CKQMonitorBase> monitor;
    {
        std::lock_guard hold(m_monitorLock);
        if (!m_open.load())
            return S_FALSE;
        // Taken out of the member first: a report still in progress then gets E_FAIL from GetPath
        // and GetStatus instead of reaching a monitor that is being destroyed.
        monitor = std::move(m_monitor);
    }
    // Joined without any lock that a report in progress could ask for.
    if (monitor)
        monitor->Shutdown();
    monitor.reset();
    // The listeners are dropped only after the thread has ended, so reports made during Shutdown
    // still reach them. The filters are left in place and hold for the next Open.
    std::vector<IKQFolderListener*> listeners;
    {
        std::lock_guard hold(m_lock);
        listeners.swap(m_listeners);
        m_open.store(false);
    }
    // Released outside m_lock, since a last Release runs the listener's own code, which may call
    // back into this object.
    for (IKQFolderListener* listener : listeners)
        listener->Release();
    return S_OK;
}

bool CKQFolderMonitor::PassesFilter(const wchar_t* path)
{
    // Needs m_lock held by the caller. An empty list lets every path through; otherwise one
    // matching filter is enough.
    if (m_filters.empty())
        return true;
    const std::string text = platform::ToUtf8(path);
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [&](const std::wstring& spec) { return MatchesSpec(text, spec); });
}

template <class Call> HRESULT CKQFolderMonitor::Deliver(const wchar_t* path, const wchar_t* otherPath, Call call)
{
    // The list is copied under m_lock and called without it, so a listener may call Advise,
    // Unadvise or AddFilter from within a report. Those take m_lock, which is not recursive.
    std::vector<IKQFolderListener*> listeners;
    {
        std::lock_guard hold(m_lock);
        // A rename passes when either name does: with "*.txt", a move from a.tmp to a.txt is
        // reported. Error reports come with a null path and skip the filters.
        if (path && !PassesFilter(path) && !(otherPath && PassesFilter(otherPath)))
            return S_OK;
        try {
            listeners = m_listeners;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // The extra reference keeps a listener alive if Unadvise drops the list's own one during
        // the calls; such a listener may still hear this report.
        for (IKQFolderListener* listener : listeners)
            listener->AddRef();
    }
    // Saved and put back because reports can nest: this object is itself a listener, so one folder
    // monitor can be advised on another.
    const CKQFolderMonitor* outer = t_reporting;
    t_reporting = this;
    // Every listener hears every report; one that fails does not silence the others.
    HRESULT result = S_OK;
    for (IKQFolderListener* listener : listeners) {
        HRESULT hr = call(listener);
        // Keeps the first failure: S_OK, E_FAIL and E_POINTER from three listeners give E_FAIL.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    t_reporting = outer;
    for (IKQFolderListener* listener : listeners)
        listener->Release();
    return result;
}

// ---- IKQFolderListener ---------------------------------------------------------

STDMETHODIMP CKQFolderMonitor::XListener::OnFileAdded(BSTR path)
{
    if (!path)
        return E_POINTER;
    return m_owner->Deliver(path, nullptr, [&](IKQFolderListener* to) { return to->OnFileAdded(path); });
}

STDMETHODIMP CKQFolderMonitor::XListener::OnFileRemoved(BSTR path)
{
    if (!path)
        return E_POINTER;
    return m_owner->Deliver(path, nullptr, [&](IKQFolderListener* to) { return to->OnFileRemoved(path); });
}

STDMETHODIMP CKQFolderMonitor::XListener::OnFileChanged(BSTR path)
{
    if (!path)
        return E_POINTER;
    return m_owner->Deliver(path, nullptr, [&](IKQFolderListener* to) { return to->OnFileChanged(path); });
}

STDMETHODIMP CKQFolderMonitor::XListener::OnFileRenamed(BSTR oldPath, BSTR newPath)
{
    if (!oldPath || !newPath)
        return E_POINTER;
    return m_owner->Deliver(oldPath, newPath,
                            [&](IKQFolderListener* to) { return to->OnFileRenamed(oldPath, newPath); });
}

STDMETHODIMP CKQFolderMonitor::XListener::OnError(BSTR root, BOOL fatal, HRESULT result, BSTR place)
{
    return m_owner->Deliver(nullptr, nullptr,
                            [&](IKQFolderListener* to) { return to->OnError(root, fatal, result, place); });
}

// ---- IKQFolderMonitor ----------------------------------------------------------

// Open, Close, Start and Stop change the monitor whose thread makes the
// report; from within a report they would wait for that very report.
STDMETHODIMP CKQFolderMonitor::XMonitor::Open(BSTR path, LONG subtree, LONG flags)
{
    return m_owner->InReport() ? E_UNEXPECTED : m_owner->Open(path, subtree, flags);
}

STDMETHODIMP CKQFolderMonitor::XMonitor::Close()
{
    return m_owner->InReport() ? E_UNEXPECTED : m_owner->Close();
}

STDMETHODIMP CKQFolderMonitor::XMonitor::Start()
{
    // Asked before the lock is taken: Close holds that lock while it waits for the reporting
    // thread, so blocking on it within a report would hang both.
    if (m_owner->InReport())
        return E_UNEXPECTED;
    std::lock_guard operation(m_owner->m_operationLock);
    CKQMonitorBase* monitor = m_owner->m_monitor.get();
    if (!monitor)
        return E_FAIL;
    monitor->SetScanning(1);
    return monitor->Start();
}

STDMETHODIMP CKQFolderMonitor::XMonitor::Stop()
{
    if (m_owner->InReport())
        return E_UNEXPECTED;
    std::lock_guard operation(m_owner->m_operationLock);
    CKQMonitorBase* monitor = m_owner->m_monitor.get();
    if (!monitor)
        return E_FAIL;
    monitor->SetScanning(0);
    // The monitor object stays, unlike after Close, so Start can run it again on the same path.
    // The result of this call is not passed on.
    monitor->Stop();
    return S_OK;
}

std::vector<std::wstring>::iterator CKQFolderMonitor::FindFilterLocked(const std::wstring& spec)
{
    // Needs m_lock held, and the iterator is good only until m_filters changes. Specifications are
    // compared whole: "*.TXT" equals "*.txt", but "*.a;*.b" and "*.b;*.a" are two entries.
    return std::find_if(m_filters.begin(), m_filters.end(),
                        [&](const std::wstring& known) { return platform::CompareNoCase(known, spec) == 0; });
}

STDMETHODIMP CKQFolderMonitor::XMonitor::AddFilter(BSTR spec)
{
    if (!m_owner->m_open.load())
        return E_FAIL;
    const std::wstring text = spec ? spec : L"";
    std::lock_guard hold(m_owner->m_lock);
    // A known filter counts as success and is not stored twice, so a single RemoveFilter takes it
    // out however often it was added.
    if (m_owner->FindFilterLocked(text) != m_owner->m_filters.end())
        return S_OK;
    try {
        m_owner->m_filters.push_back(text);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CKQFolderMonitor::XMonitor::RemoveFilter(BSTR spec)
{
    if (!m_owner->m_open.load())
        return E_FAIL;
    const std::wstring text = spec ? spec : L"";
    std::lock_guard hold(m_owner->m_lock);
    auto found = m_owner->FindFilterLocked(text);
    if (found != m_owner->m_filters.end())
        m_owner->m_filters.erase(found);
    return S_OK;
}

STDMETHODIMP CKQFolderMonitor::XMonitor::Advise(IKQFolderListener* listener)
{
    if (!m_owner->m_open.load())
        return E_FAIL;
    if (!listener)
        return E_POINTER;
    std::lock_guard hold(m_owner->m_lock);
    auto& listeners = m_owner->m_listeners;
    // A second Advise of the same pointer takes no further reference, so one Unadvise undoes both.
    if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
        return S_FALSE;
    try {
        // Stored before AddRef, so that a failed allocation leaves no reference to give back.
        listeners.push_back(listener);
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    listener->AddRef();
    return S_OK;
}

STDMETHODIMP CKQFolderMonitor::XMonitor::Unadvise(IKQFolderListener* listener)
{
    if (!m_owner->m_open.load())
        return E_FAIL;
    if (!listener)
        return E_POINTER;
    {
        std::lock_guard hold(m_owner->m_lock);
        auto& listeners = m_owner->m_listeners;
        auto found = std::find(listeners.begin(), listeners.end(), listener);
        if (found == listeners.end())
            return S_FALSE;
        listeners.erase(found);
    }
    // Gives back the reference Advise took, after m_lock is released because it may be the last
    // one.
    listener->Release();
    return S_OK;
}

STDMETHODIMP CKQFolderMonitor::XMonitor::GetPath(BSTR* path)
{
    // Not m_operationLock: Close keeps that one while joining the thread, and a listener asking
    // for the path within a report would hang on it.
    std::lock_guard hold(m_owner->m_monitorLock);
    if (!m_owner->m_monitor)
        return E_FAIL;
    if (!path)
        return E_POINTER;
    // The caller owns the returned string and frees it with SysFreeString.
    const std::wstring& watched = m_owner->m_monitor->GetPath();
    *path = SysAllocStringLen(watched.c_str(), UINT(watched.size()));
    return *path ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CKQFolderMonitor::XMonitor::GetStatus()
{
    std::lock_guard hold(m_owner->m_monitorLock);
    // E_FAIL before a successful Open and again from the moment Close takes the monitor out.
    return m_owner->m_monitor ? m_owner->m_monitor->GetStatus() : E_FAIL;
}

STDMETHODIMP CKQFolderMonitor::XMonitor::EnableScanning(LONG enable)
{
    std::lock_guard hold(m_owner->m_monitorLock);
    if (!m_owner->m_monitor)
        return E_FAIL;
    // Start and Stop make this same setting themselves, so a value given here lasts until the next
    // of them.
    m_owner->m_monitor->SetScanning(enable);
    return S_OK;
}

} // namespace dovrik
