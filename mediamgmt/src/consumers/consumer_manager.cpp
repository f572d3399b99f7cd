// The consumer manager's life: its making, COM identity, start and end, its
// persistence and debug faces, and the functions that make it.
#include "consumers/consumer_support.h"

namespace vusk_consumers {

std::wstring NormalisedPath(const std::wstring& path)
{
    return corbel::NormalizePath(path, false);
}
// Spellings that differ only in case give one key, so C:\Media\A.mov and c:\media\a.mov meet in
// the same entry. Look-ups in m_index, m_roots and m_projects must go through this form;
// NormalisedPath keeps the case and is for paths that reach the file system or a caller.
std::wstring PathKey(const std::wstring& path)
{
    return corbel::NormalizePath(path, true);
}

bool WorkItem::operator==(const WorkItem& other) const
{
    // Both index kinds fall into one group, so for the same file kIndexForced (2) equals kIndex
    // (1), while a kScanFolder of that path does not. ProcessQueue relies on this when it looks
    // for a later duplicate of the item it has taken.
    const auto group = [](LONG k) { return k == kIndexForced ? LONG(kIndex) : k; };
    if (group(kind) != group(other.kind))
        return false;
    // These two kinds are queued with an empty path and concern the manager as a whole, so the
    // kind alone decides.
    if (kind == kMaintainMonitors || kind == kPruneProjects)
        return true;
    return PathKey(path) == PathKey(other.path);
}

Environment DefaultEnvironment()
{
    Environment env;
    env.projectManager = [](IKQProjectManager** out) { return KQGetIKQProjectManager(out); };
    env.newFolderMonitor = [](IKQFolderMonitor** out) {
        return KQCoCreateInstance(CLSID_KQFolderMonitor, IID_IKQFolderMonitor, reinterpret_cast<void**>(out));
    };
    env.clock = &SystemClock();
    return env;
}

VUSKConsumerManager::VUSKConsumerManager(Environment environment) : m_env(std::move(environment))
{
    // An Environment filled in by hand may leave the clock null, yet the sweep thread, the workers
    // and the waits dereference it unchecked.
    if (!m_env.clock)
        m_env.clock = &SystemClock();
}

VUSKConsumerManager::~VUSKConsumerManager()
{
    // Joins the threads when the owner never called Term; destroying a std::thread that is still
    // joinable would end the process. After an earlier Term this returns at once.
    Term();
}

STDMETHODIMP VUSKConsumerManager::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown must yield the same pointer on every query, because COM clients compare it to tell
    // objects apart; it is tied to the IVUSKConsumerManager3 base here.
    if (iid == IID_IUnknown || iid == IID_IVUSKConsumerManager || iid == IID_IVUSKConsumerManager2 ||
        iid == IID_IVUSKConsumerManager3)
        *out = static_cast<IVUSKConsumerManager3*>(this);
    else if (iid == IID_IVUSKDebug)
        *out = static_cast<IVUSKDebug*>(this);
    else if (iid == IID_IKQFolderListener)
        *out = static_cast<IKQFolderListener*>(this);
    else if (iid == IID_IKQGeneric)
        *out = static_cast<IKQGeneric*>(this);
    else if (iid == IID_IPersistFile || iid == IID_IPersist)
        *out = static_cast<IPersistFile*>(this);
    else if (iid == IID_IVUSKClipIndex || iid == IID_IVUSKClipIndex2)
        *out = static_cast<IVUSKClipIndex2*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// --- Life -------------------------------------------------------------------

STDMETHODIMP VUSKConsumerManager::Init()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_initialised)
        return S_OK;
    // Term leaves m_stop set, so it has to be cleared before the thread starts, or the loop below
    // would end at once after a second Init.
    m_stop = false;
    m_stopping = false;
    m_initialised = true;
    m_sweep = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_sweepLock);
        uint64_t next = m_env.clock->Now() + kSweepPeriodMs;
        while (!m_stop) {
            if (m_env.clock->Now() >= next) {
                // The sweep runs without m_sweepLock, which guards only the flag check and the
                // sleep. The next time is counted from the end of the sweep: one that ends at 1200
                // is followed by another at 1200 + kSweepPeriodMs.
                lock.unlock();
                SweepLocks();
                lock.lock();
                next = m_env.clock->Now() + kSweepPeriodMs;
                continue;
            }
            m_env.clock->WaitUntil(m_sweepWake, lock, next);
        }
    });
    Log(kEventInit);
    return S_OK;
}

STDMETHODIMP VUSKConsumerManager::Term()
{
    if (!m_initialised)
        return S_OK;
    // The monitors are copied under the manager lock but told to stop after it is left, so a
    // callback that needs the lock can still finish meanwhile.
    std::vector<platform::ComPtr<IKQFolderMonitor>> monitors;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (auto& [path, monitor] : m_roots)
            if (monitor)
                monitors.push_back(monitor);
    }
    for (auto& monitor : monitors) {
        monitor->Unadvise(this);
        monitor->Stop();
    }
    // Must be set before the queue lock is taken below: StartWorkers runs under that lock and
    // checks this flag, so from then on m_workers no longer grows and can be joined without the
    // lock.
    m_stopping = true;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_queue.clear();
        m_stop = true;
        m_work = true;
    }
    m_workAvailable.notify_all();
    {
        // The empty scope is needed. m_stop was set under a different lock, so the notify could
        // otherwise fall between the sweep thread's check and its sleep, and the join would last
        // until the next sweep time.
        std::lock_guard<std::mutex> hold(m_sweepLock);
    }
    m_sweepWake.notify_all();
    {
        std::lock_guard<std::mutex> hold(m_releaseLock);
        ++m_releases;
    }
    m_released.notify_all();
    // Every loop of a worker looks at the stop flag, so each ends well within
    // its share of the wait.
    for (auto& worker : m_workers)
        if (worker.joinable())
            worker.join();
    if (m_sweep.joinable())
        m_sweep.join();
    Log(kEventTerm);
    std::map<std::wstring, std::unique_ptr<ProjectEntry>> projects;
    std::vector<std::unique_ptr<ClipNotifier>> oneShots;
    std::vector<LockRegistration> registrations;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_roots.clear();
        m_index.clear();
        m_consumers.clear();
        m_clipProperties.clear();
        projects.swap(m_projects);
        oneShots.swap(m_oneShotNotifiers);
        registrations.swap(m_registrations);
        m_nextCookie = 1;
    }
    // Notifier threads and import workers end outside the manager lock: an
    // import worker's pass may be waiting for it.
    projects.clear();
    oneShots.clear();
    registrations.clear();
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_workers.clear();
        m_queue.clear();
        m_work = false;
    }
    monitors.clear();
    m_indexChanged = false;
    m_propertiesChanged = false;
    m_stopping = false;
    m_initialised = false;
    return S_OK;
}

// --- Persistence ----------------------------------------------------------------

STDMETHODIMP VUSKConsumerManager::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_VUSKConsumerManager;
    return S_OK;
}

STDMETHODIMP VUSKConsumerManager::IsDirty()
{
    return m_indexChanged ? S_OK : S_FALSE;
}

STDMETHODIMP VUSKConsumerManager::Load(LPCOLESTR, DWORD)
{
    m_indexChanged = false;
    return S_OK;
}

STDMETHODIMP VUSKConsumerManager::Save(LPCOLESTR, BOOL)
{
    // Nothing is written and m_indexChanged stays as it is, so IsDirty keeps answering S_OK until
    // Load or Term clears the flag.
    return S_OK;
}

STDMETHODIMP VUSKConsumerManager::SaveCompleted(LPCOLESTR)
{
    return S_OK;
}

STDMETHODIMP VUSKConsumerManager::GetCurFile(LPOLESTR* fileName)
{
    if (!fileName)
        return E_POINTER;
    // S_FALSE marks the text as a default file prompt and not as a current file, as IPersistFile
    // defines it. The caller frees the buffer with CoTaskMemFree; sizeof counts the terminator
    // too, which makes 17 wide characters.
    static constexpr wchar_t kDefault[] = L"*.vusk_consumers";
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof kDefault));
    if (!*fileName)
        return E_OUTOFMEMORY;
    std::copy(std::begin(kDefault), std::end(kDefault), *fileName);
    return S_FALSE;
}

// --- Debug --------------------------------------------------------------------

STDMETHODIMP VUSKConsumerManager::DebugCommand(ULONG command, ULONG, VARIANT*, VARIANT* result)
{
    if (!result)
        return E_POINTER;
    // VariantInit overwrites without freeing, so the caller must pass a variant that owns nothing.
    // For an unknown command it comes back empty along with E_NOTIMPL.
    VariantInit(result);
    if (command == 4) {
        wchar_t user[64] = L"", domain[64] = L"";
        std::wstring text = L"<unknown>";
        if (KQGetUserAndDomainName(user, 64, domain, 64))
            text = std::wstring(domain) + L"\\" + user;
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(text.c_str());
        return result->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    if (command == 5) {
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_TRUE;
        return S_OK;
    }
    return E_NOTIMPL;
}

} // namespace vusk_consumers

HRESULT VUSKCreateConsumerManager(IUnknown* outer, REFIID iid, void** out)
{
    return vusk::CreateAggregatable<vusk_consumers::VUSKConsumerManager>(outer, iid, out);
}

HRESULT VUSKCreateConsumerManager(REFIID iid, void** out)
{
    return VUSKCreateConsumerManager(nullptr, iid, out);
}

void VUSKReleaseClipProperties(tagVUSKClipProperties& properties)
{
    // Each value may own a string or an object and is cleared before the array that holds it goes.
    // A null pvalues skips the loop whatever the count says, and the zeroing at the end lets a
    // second call pass without effect.
    for (uint32_t i = 0; properties.pvalues && i < properties.count; ++i)
        VariantClear(&properties.pvalues[i]);
    CoTaskMemFree(properties.pids);
    CoTaskMemFree(properties.pvalues);
    properties = {};
}
