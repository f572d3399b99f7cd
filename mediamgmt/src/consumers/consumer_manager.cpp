#include "consumers/consumer_manager.h"

#include "consumers/import_worker.h"

#include "aggregate.h"

#include <vusk/event_log.h>
#include <vusk/media_roots.h>
#include <vusk/source_models.h>

#include <corbel/file_paths.h>
#include <corbel/running_mode.h>
#include <corbel/storage_helpers.h>
#include <corbel/user_identity.h>
#include <kestral/threads.h>

#include <platform/thread.h>
#include <platform/file.h>
#include <platform/text.h>
#include <platform/variant.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>

namespace vusk_consumers {

namespace {

// {D9A6A8E0-6EC6-11CF-AF73-00A02411DF18}: a clip file's clip properties.
constexpr FMTID kClipSet = {0xD9A6A8E0, 0x6EC6, 0x11CF, {0xAF, 0x73, 0x00, 0xA0, 0x24, 0x11, 0xDF, 0x18}};
// {7C576940-68AE-11CF-86BB-00AA006297D6}: its second set.
constexpr FMTID kSecondSet = {0x7C576940, 0x68AE, 0x11CF, {0x86, 0xBB, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6}};
constexpr ULONG kCopiedProperty = 1061;
constexpr ULONG kSourceProperty = 8620;
constexpr ULONG kChannelCountProperty = 8616;
constexpr const wchar_t* kSourceModelPath = L"Timeline|TLClip|SourceModel|Path";
constexpr DWORD kEventInit = 0x60001, kEventTerm = 0x60002, kEventRootInstalled = 0x60003,
                kEventRootRemoved = 0x60004, kEventMonitorError = 0xC0040010, kEventIndexFailed = 0x8006000F,
                kEventRootRefused = 0xC0060005;
constexpr uint64_t kTimerWorkerPollMs = 4000;
constexpr uint64_t kSweepPeriodMs = 60000;
constexpr uint64_t kWorkerJoinMs = 10000;

void Log(DWORD id, const wchar_t* first = nullptr, const wchar_t* second = nullptr, const wchar_t* third = nullptr)
{
    VUSKLogEvent(0, id, first, second, third, static_cast<const wchar_t*>(nullptr));
}

bool RunningModeIsIndexing() { return static_cast<LONG>(KQGetRunningMode()) == kIndexingMode; }

struct FileFacts {
    bool exists = false;
    bool folder = false;
    uint64_t lastWrite = 0; // 100-ns units since 1970
    uint64_t created = 0;
};

FileFacts FactsOf(const std::wstring& path)
{
    FileFacts facts;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return facts;
    struct statx st {};
    if (::statx(AT_FDCWD, native.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return facts;
    facts.exists = true;
    facts.folder = S_ISDIR(st.stx_mode);
    auto units = [](const statx_timestamp& t) {
        return static_cast<uint64_t>(t.tv_sec) * 10000000u + static_cast<uint64_t>(t.tv_nsec) / 100u;
    };
    facts.lastWrite = units(st.stx_mtime);
    facts.created = (st.stx_mask & STATX_BTIME) ? units(st.stx_btime) : units(st.stx_ctime);
    return facts;
}

std::wstring Braced(REFGUID id) { return platform::GuidToString(id); }

bool GuidOfVariant(const CKQVariant& value, GUID& id)
{
    const KQVARIANT& v = value.Get();
    return v.vt == VT_BSTR && v.bstrVal && platform::GuidFromString(std::wstring_view(v.bstrVal), id) &&
           id != GUID_NULL;
}

std::wstring TextOf(const CKQVariant& value)
{
    const KQVARIANT& v = value.Get();
    return v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal) : std::wstring();
}

// The file name without folder and extension.
std::wstring BaseName(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail)
{
    return text.size() >= tail.size() && platform::ToLower(text.substr(text.size() - tail.size())) ==
                                             platform::ToLower(tail);
}

bool NotFound(HRESULT hr)
{
    return hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// The universal form of a root: its network name, or for a local folder
// (which has none here) its absolute local name.
HRESULT UniversalOf(const wchar_t* path, std::wstring& out)
{
    wchar_t buffer[MAX_PATH];
    HRESULT hr = KQGetUniversalName(path, buffer, MAX_PATH);
    if (hr == STG_E_PATHNOTFOUND)
        hr = KQGetLocalPathName(path, buffer, MAX_PATH);
    if (FAILED(hr))
        return hr;
    out = NormalisedPath(buffer);
    return S_OK;
}

// The project that holds a path: its folder, and whether it is usable; with
// `kind`, the second text the project manager answers, which tells the kind
// of project.
HRESULT ProjectOfPath(IKQProjectManager* manager, const std::wstring& path, std::wstring& folder, LONG& status,
                      std::wstring* kind = nullptr)
{
    BSTR root = nullptr;
    BSTR kindText = nullptr;
    status = 0;
    HRESULT hr = manager->GetProjectRoot(path.c_str(), &root, kind ? &kindText : nullptr, nullptr, nullptr, &status);
    if (SUCCEEDED(hr)) {
        folder = root ? NormalisedPath(root) : std::wstring();
        if (kind)
            *kind = kindText ? kindText : L"";
    }
    SysFreeString(root);
    SysFreeString(kindText);
    return hr;
}

// The kind of project whose files are not indexed: only its imported
// sequences go to its import worker.
bool IsUnindexedProjectKind(const std::wstring& kind)
{
    return platform::CompareNoCase(kind, L"DE Zuvad Udariva") == 0;
}

HRESULT CommitRoot(IStorage* storage) { return storage->Commit(STGC_DEFAULT); }

// Records in an imported file the project it now belongs to ("Project GUID"
// of its second set), when the project the file names is the one that holds it.
HRESULT StampWithProject(IKQProjectManager* manager, const std::wstring& path)
{
    GUID fileProject{};
    HRESULT hr = manager->GetProjectGUIDFromFile(path.c_str(), &fileProject);
    if (FAILED(hr))
        return hr;
    std::wstring folder;
    LONG status = 0;
    hr = ProjectOfPath(manager, path, folder, status);
    if (FAILED(hr))
        return hr;
    tagKQProjectLinkStruct* link = nullptr;
    int linkStatus = 0;
    hr = manager->GetProjectLinkFromPath(folder.c_str(), &link, &linkStatus);
    if (FAILED(hr) || !link)
        return FAILED(hr) ? hr : E_FAIL;
    const GUID linked = link->projectId;
    manager->FreeProjectLink(link);
    if (linked != fileProject)
        return S_FALSE;
    platform::ComPtr<IStorage> storage;
    hr = KQGetRootStorageForWrite(path.c_str(), GUID_NULL, storage.put());
    if (FAILED(hr))
        return hr;
    CKQDictionary stamp;
    stamp.SetProperty(L"Project GUID", CKQVariant(platform::GuidToString(linked).c_str(), VT_BSTR));
    hr = KQSavePropertySet(storage.get(), kSecondSet, stamp);
    return FAILED(hr) ? hr : CommitRoot(storage.get());
}

} // namespace

std::wstring NormalisedPath(const std::wstring& path) { return corbel::NormalizePath(path, false); }
std::wstring PathKey(const std::wstring& path) { return corbel::NormalizePath(path, true); }

bool WorkItem::operator==(const WorkItem& other) const
{
    const auto group = [](LONG k) { return k == kIndexForced ? LONG(kIndex) : k; };
    if (group(kind) != group(other.kind))
        return false;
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
    if (!m_env.clock)
        m_env.clock = &SystemClock();
}

VUSKConsumerManager::~VUSKConsumerManager() { Term(); }

STDMETHODIMP VUSKConsumerManager::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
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

STDMETHODIMP_(ULONG) VUSKConsumerManager::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) VUSKConsumerManager::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// --- Life -------------------------------------------------------------------

STDMETHODIMP VUSKConsumerManager::Init()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_initialised)
        return S_OK;
    m_stop = false;
    m_stopping = false;
    m_initialised = true;
    m_sweep = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_sweepLock);
        uint64_t next = m_env.clock->Now() + kSweepPeriodMs;
        while (!m_stop) {
            if (m_env.clock->Now() >= next) {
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
    m_stopping = true;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_queue.clear();
        m_stop = true;
        m_work = true;
    }
    m_workAvailable.notify_all();
    {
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

// --- Roots ------------------------------------------------------------------

HRESULT VUSKConsumerManager::CreateFolderMonitor(const std::wstring& path, platform::ComPtr<IKQFolderMonitor>& monitor)
{
    // Folders of other machines are watched from here too: no monitor is
    // asked of another host.
    HRESULT hr = m_env.newFolderMonitor(monitor.put());
    if (FAILED(hr))
        return hr;
    BSTR root = SysAllocString(path.c_str());
    hr = monitor->Open(root, 1, 0);
    SysFreeString(root);
    if (FAILED(hr))
        monitor.reset();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP VUSKConsumerManager::AddMonitorRoot(BSTR root)
{
    if (!Running())
        return E_ABORT;
    if (!root)
        return E_POINTER;
    std::wstring path;
    HRESULT hr = UniversalOf(root, path);
    if (hr == STG_E_PATHNOTFOUND)
        return VUSK_E_ROOT_NOT_FOUND;
    if (FAILED(hr))
        return hr;
    wchar_t local[MAX_PATH], unc[MAX_PATH];
    bool accessible = false, readOnly = true;
    hr = VUSKValidateRoot(KQ_MT_NONE, path.c_str(), local, unc, MAX_PATH, accessible, readOnly, true);
    if (FAILED(hr))
        return hr;
    if (!accessible || readOnly) {
        Log(kEventRootRefused, path.c_str());
        return VUSK_E_ROOT_REFUSED;
    }
    const std::wstring key = PathKey(path);
    std::wstring watched = key;
    platform::ComPtr<IKQFolderMonitor> old;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        auto at = m_roots.find(key);
        if (at == m_roots.end())
            at = std::find_if(m_roots.begin(), m_roots.end(),
                              [&](const auto& r) { return KQIsDescendentPath(r.first.c_str(), key.c_str()); });
        if (at != m_roots.end()) {
            old = at->second;
            watched = at->first;
        }
    }
    HRESULT oldStatus = old ? old->GetStatus() : E_FAIL;
    if (oldStatus == S_OK)
        return S_FALSE;
    platform::ComPtr<IKQFolderMonitor> monitor;
    hr = CreateFolderMonitor(watched, monitor);
    if (FAILED(hr))
        return FAILED(oldStatus) ? hr : S_FALSE;
    if (SUCCEEDED(oldStatus) && monitor->GetStatus() != S_OK)
        return S_FALSE;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        hr = monitor->Advise(this);
        if (FAILED(hr))
            return hr;
        m_roots[watched] = monitor;
        m_indexChanged = true;
        Log(kEventRootInstalled, watched.c_str());
    }
    if (old) {
        old->Unadvise(this);
        old->Stop();
        old.reset();
    }
    Queue(watched, kStartRoot);
    return S_OK;
}

STDMETHODIMP VUSKConsumerManager::RemoveMonitorRoot(BSTR root)
{
    if (!Running())
        return E_ABORT;
    if (!root)
        return E_POINTER;
    std::wstring path;
    HRESULT hr = UniversalOf(root, path);
    if (FAILED(hr))
        return hr;
    const std::wstring key = PathKey(path);
    platform::ComPtr<IKQFolderMonitor> monitor;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        auto at = m_roots.find(key);
        if (at == m_roots.end())
            return S_FALSE;
        m_indexChanged = true;
        monitor = at->second;
        if (monitor)
            monitor->Unadvise(this);
        RemoveBeneath(key);
        m_roots.erase(at);
        if (RunningModeIsIndexing()) {
            platform::ComPtr<IKQProjectManager> manager;
            if (SUCCEEDED(ProjectManager(manager.put())))
                manager->ForgetProjectLocation(key.c_str());
        }
    }
    if (monitor)
        monitor->Stop();
    monitor.reset();
    Log(kEventRootRemoved, key.c_str());
    return S_OK;
}

STDMETHODIMP VUSKConsumerManager::GetRoots(tagVUSKMonitorRootArray* roots)
{
    if (!Running())
        return E_ABORT;
    if (!roots)
        return E_POINTER;
    *roots = {};
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_roots.empty())
        return S_OK;
    roots->proots = static_cast<BSTR*>(CoTaskMemAlloc(m_roots.size() * sizeof(BSTR)));
    if (!roots->proots)
        return E_OUTOFMEMORY;
    std::fill_n(roots->proots, m_roots.size(), nullptr);
    for (const auto& [path, monitor] : m_roots) {
        wchar_t longName[MAX_PATH];
        const wchar_t* text = SUCCEEDED(KQGetLongPathName(path.c_str(), longName, 259)) ? longName : path.c_str();
        BSTR copy = SysAllocString(text);
        if (!copy)
            break;
        roots->proots[roots->count++] = copy;
    }
    return S_OK;
}

// --- Folder listener ----------------------------------------------------------

STDMETHODIMP VUSKConsumerManager::OnFileAdded(BSTR path)
{
    if (!Running())
        return E_ABORT;
    if (!path)
        return E_POINTER;
    if (VUSKIsSequence(path) || VUSKIsMasterClip(path) || VUSKIsImportedKQFile(path)) {
        Queue(path, kIndex);
        return S_OK;
    }
    if (FactsOf(path).folder) {
        platform::ComPtr<IKQProjectManager> manager;
        HRESULT hr = ProjectManager(manager.put());
        if (FAILED(hr))
            return hr;
        manager->AddProjectFolder(path);
    }
    return S_OK;
}

void VUSKConsumerManager::RemovedFile(const std::wstring& path, bool renamed)
{
    const std::wstring key = PathKey(path);
    const bool clipOrSequence = VUSKIsSequence(key.c_str()) || VUSKIsMasterClip(key.c_str());
    if (clipOrSequence || !RunningModeIsIndexing()) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!renamed && VUSKIsMasterClip(key.c_str()) && m_index.count(key))
            DropClipProperties(key);
        ResetEntry(key, true);
        return;
    }
    platform::ComPtr<IKQProjectManager> manager;
    if (FAILED(ProjectManager(manager.put())))
        return;
    manager->ForgetProjectLocation(key.c_str());
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (BaseName(key) != L"kqprojectinfo") {
        RemoveBeneath(key);
        return;
    }
    std::wstring project;
    LONG status = 0;
    if (SUCCEEDED(ProjectOfPath(manager.get(), path, project, status)) && !project.empty()) {
        manager->ForgetProjectLocation(project.c_str());
        RemoveBeneath(PathKey(project));
    }
}

STDMETHODIMP VUSKConsumerManager::OnFileRemoved(BSTR path)
{
    if (!Running())
        return E_ABORT;
    if (!path)
        return E_POINTER;
    RemovedFile(path, false);
    return S_OK;
}

void VUSKConsumerManager::RecheckFile(const std::wstring& path)
{
    const std::wstring key = PathKey(path);
    const FileFacts facts = FactsOf(path);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (facts.exists) {
        IndexEntry& entry = m_index[key];
        if (entry.path.empty())
            entry.path = NormalisedPath(path);
        if (entry.indexedTime < facts.lastWrite)
            Queue(path, kIndexForced);
        return;
    }
    DropClipProperties(key);
    ResetEntry(key, true);
}

STDMETHODIMP VUSKConsumerManager::OnFileChanged(BSTR path)
{
    if (!Running())
        return E_ABORT;
    if (!path)
        return E_POINTER;
    const bool clipOrSequence = VUSKIsSequence(path) || VUSKIsMasterClip(path);
    if (clipOrSequence || !RunningModeIsIndexing()) {
        if (!FactsOf(path).exists)
            return S_OK;
        RecheckFile(path);
        return S_OK;
    }
    if (BaseName(PathKey(path)) != L"kqprojectinfo")
        return S_OK;
    platform::ComPtr<IKQProjectManager> manager;
    HRESULT hr = ProjectManager(manager.put());
    if (FAILED(hr))
        return hr;
    std::wstring project;
    LONG status = 0;
    if (FAILED(ProjectOfPath(manager.get(), path, project, status)) || project.empty())
        return S_OK;
    manager->ForgetProjectLocation(project.c_str());
    int kind = 0, action = 0;
    if (SUCCEEDED(manager->CheckProjectPath(path, 0, &kind, &action)) && kind == 3 && action == 1) {
        Queue(project, kScanFolder);
    } else {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        RemoveBeneath(PathKey(project));
    }
    return S_OK;
}

STDMETHODIMP VUSKConsumerManager::OnFileRenamed(BSTR oldPath, BSTR newPath)
{
    if (!Running())
        return E_ABORT;
    if (!oldPath || !newPath)
        return E_POINTER;
    RemovedFile(oldPath, true);
    if (VUSKIsSequence(newPath) || VUSKIsMasterClip(newPath) || VUSKIsImportedKQFile(newPath))
        Queue(newPath, kIndexForced);
    return S_OK;
}

STDMETHODIMP VUSKConsumerManager::OnError(BSTR root, BOOL fatal, HRESULT result, BSTR place)
{
    if (!Running())
        return E_ABORT;
    wchar_t text[128];
    std::swprintf(text, 128, L"0x%08x (%lsfatal)", static_cast<unsigned>(result), fatal ? L"" : L"non-");
    Log(kEventMonitorError, text, place ? place : L"", root ? root : L"");
    if (fatal && root)
        Queue(root, kReAddRoot);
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

STDMETHODIMP VUSKConsumerManager::IsDirty() { return m_indexChanged ? S_OK : S_FALSE; }

STDMETHODIMP VUSKConsumerManager::Load(LPCOLESTR, DWORD)
{
    m_indexChanged = false;
    return S_OK;
}

STDMETHODIMP VUSKConsumerManager::Save(LPCOLESTR, BOOL) { return S_OK; }

STDMETHODIMP VUSKConsumerManager::SaveCompleted(LPCOLESTR) { return S_OK; }

STDMETHODIMP VUSKConsumerManager::GetCurFile(LPOLESTR* fileName)
{
    if (!fileName)
        return E_POINTER;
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

// --- Queue ----------------------------------------------------------------------

size_t VUSKConsumerManager::QueuedItems()
{
    std::lock_guard<std::mutex> hold(m_queueLock);
    return m_queue.size();
}

void VUSKConsumerManager::Queue(const std::wstring& path, LONG kind)
{
    if (!Running() || kind < kIndex || kind > kStartRoot)
        return;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        if (kind == kReAddRoot || kind == kStartRoot)
            m_queue.push_front({path, kind});
        else
            m_queue.push_back({path, kind});
        StartWorkers();
    }
    m_workAvailable.notify_all();
}

void VUSKConsumerManager::StartWorkers()
{
    if (!m_stopping && m_workers.empty() && !m_env.noWorkerThreads) {
        unsigned count = m_env.workers;
        if (count == 0)
            count = RunningModeIsIndexing() ? std::max<unsigned>(1, KQGetNumProcessors() / 2) : 1;
        for (unsigned i = 0; i < count; ++i)
            m_workers.emplace_back([this, i] { Worker(i == 0); });
    }
    m_work = true;
}

void VUSKConsumerManager::Worker(bool timer)
{
    unsigned idle = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            const uint64_t deadline = timer ? m_env.clock->Now() + kTimerWorkerPollMs : kForever;
            while (!m_stop && !m_work && m_env.clock->Now() < deadline)
                m_env.clock->WaitUntil(m_workAvailable, lock, deadline);
            if (m_stop)
                return;
        }
        const HRESULT hr = ProcessQueue(0);
        if (!timer)
            continue;
        if (hr != S_FALSE) {
            idle = 0;
            continue;
        }
        // The idle timer: monitors are looked after every 16th empty pass,
        // projects pruned every 32nd.
        ++idle;
        std::lock_guard<std::mutex> hold(m_queueLock);
        if (idle % 32 == 0) {
            m_queue.push_back({L"", kPruneProjects});
            idle = 0;
        }
        if (idle % 16 == 0)
            m_queue.push_back({L"", kMaintainMonitors});
    }
}

HRESULT VUSKConsumerManager::ProcessQueue(unsigned milliseconds)
{
    const uint64_t start = m_env.clock->Now();
    std::vector<WorkItem> retry;
    HRESULT result = S_FALSE;
    for (;;) {
        if (m_stop)
            return E_ABORT;
        if (milliseconds && m_env.clock->Now() - start > milliseconds) {
            result = VUSK_E_TIMEOUT;
            break;
        }
        WorkItem item;
        {
            std::lock_guard<std::mutex> hold(m_queueLock);
            if (m_queue.empty()) {
                m_work = false;
                break;
            }
            item = m_queue.front();
            m_queue.pop_front();
            if (std::find(m_queue.begin(), m_queue.end(), item) != m_queue.end()) {
                result = S_OK;
                continue;
            }
        }
        m_workAvailable.notify_all();
        result = S_OK;
        DoItem(item, retry);
        if (result != S_OK)
            break;
    }
    if (!m_stop && !retry.empty()) {
        std::lock_guard<std::mutex> hold(m_queueLock);
        for (auto& item : retry)
            m_queue.push_back(std::move(item));
    }
    return result;
}

void VUSKConsumerManager::DoItem(WorkItem& item, std::vector<WorkItem>& retry)
{
    switch (item.kind) {
    case kIndex:
    case kIndexForced: {
        const HRESULT hr = IndexFile(item.path, true, item.kind == kIndexForced);
        if (hr == S_OK || hr == S_FALSE || NotFound(hr))
            return;
        if (hr == E_UNEXPECTED) {
            Log(kEventIndexFailed, item.path.c_str());
            return;
        }
        retry.push_back(item);
        return;
    }
    case kScanFolder: {
        const std::wstring key = PathKey(item.path);
        bool covered = false;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            covered = std::any_of(m_roots.begin(), m_roots.end(),
                                  [&](const auto& r) { return KQIsDescendentPath(r.first.c_str(), key.c_str()); });
            if (!covered)
                RemoveBeneath(key);
        }
        if (!covered)
            return;
        platform::ComPtr<IKQProjectManager> manager;
        if (SUCCEEDED(ProjectManager(manager.put())))
            manager->AddProjectFolder(item.path.c_str());
        WalkFolder(NormalisedPath(item.path));
        PurgeFolder(key, {});
        return;
    }
    case kReAddRoot: {
        BSTR root = SysAllocString(item.path.c_str());
        AddMonitorRoot(root);
        SysFreeString(root);
        return;
    }
    case kStartRoot: {
        const std::wstring key = PathKey(item.path);
        std::vector<platform::ComPtr<IKQFolderMonitor>> collected;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            auto at = m_roots.find(key);
            if (at == m_roots.end())
                return;
            if (at->second && SUCCEEDED(at->second->Start())) {
                for (auto other = m_roots.begin(); other != m_roots.end();) {
                    if (other->first != key && KQIsDescendentPath(key.c_str(), other->first.c_str())) {
                        Log(kEventRootRemoved, other->first.c_str());
                        if (other->second) {
                            other->second->Unadvise(this);
                            collected.push_back(other->second);
                        }
                        other = m_roots.erase(other);
                    } else {
                        ++other;
                    }
                }
                item.kind = kScanFolder;
            }
        }
        for (auto& monitor : collected)
            monitor->Stop();
        retry.push_back(item);
        return;
    }
    case kMaintainMonitors: {
        std::vector<std::wstring> roots;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            for (const auto& [path, monitor] : m_roots)
                if (!monitor || monitor->GetStatus() != S_OK)
                    roots.push_back(path);
        }
        for (const auto& path : roots) {
            BSTR root = SysAllocString(path.c_str());
            AddMonitorRoot(root);
            SysFreeString(root);
        }
        return;
    }
    case kPruneProjects: PruneProjects(); return;
    default: return;
    }
}

void VUSKConsumerManager::WalkFolder(const std::wstring& folder)
{
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(folder, native, error))
        return;
    std::error_code failure;
    for (std::filesystem::directory_iterator it(native, failure), end; !failure && it != end;
         it.increment(failure)) {
        if (m_stop)
            return;
        const std::wstring path = folder + L"\\" + platform::FromUtf8(it->path().filename().string());
        std::error_code kindFailure;
        if (it->is_symlink(kindFailure))
            continue;
        if (it->is_directory(kindFailure))
            WalkFolder(path);
        else
            Queue(path, kIndex);
    }
}

void VUSKConsumerManager::PurgeFolder(const std::wstring& folder, const std::set<std::wstring>& known)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::vector<std::wstring> gone;
    for (const auto& [key, entry] : m_index) {
        if (m_stop)
            return;
        if (!KQIsDescendentPath(folder.c_str(), key.c_str()) || known.count(key))
            continue;
        if (!FactsOf(entry.path.empty() ? key : entry.path).exists)
            gone.push_back(key);
    }
    for (const auto& key : gone) {
        ResetEntry(key, true);
        m_indexChanged = true;
    }
}

void VUSKConsumerManager::PruneProjects()
{
    platform::ComPtr<IKQProjectManager> manager;
    if (FAILED(ProjectManager(manager.put())))
        return;
    int count = 0;
    tagKQProjectRegistration** records = nullptr;
    if (FAILED(manager->EnumerateProjects(&count, &records)))
        return;
    std::vector<std::wstring> stale;
    std::set<std::wstring> live;
    for (int i = 0; i < count; ++i) {
        tagKQProjectRegistration* record = records[i];
        if (!record)
            continue;
        const std::wstring folder = record->folder ? record->folder : L"";
        int kind = 0, action = 0;
        const bool usable = !folder.empty() && SUCCEEDED(manager->CheckProjectPath(folder.c_str(), 0, &kind, &action)) &&
                            action == 1 && FactsOf(folder).exists &&
                            FactsOf(folder + L"\\system\\kqprojectinfo").exists;
        if (usable)
            live.insert(PathKey(folder));
        else if (!folder.empty())
            stale.push_back(folder);
        for (BSTR text : {record->server, record->folder, record->workgroup})
            SysFreeString(text);
        CoTaskMemFree(record);
    }
    CoTaskMemFree(records);
    std::vector<std::unique_ptr<ProjectEntry>> removed;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (const auto& folder : stale) {
            manager->ForgetProjectLocation(folder.c_str());
            const std::wstring key = PathKey(folder);
            if (auto at = m_projects.find(key); at != m_projects.end()) {
                removed.push_back(std::move(at->second));
                m_projects.erase(at);
            }
            RemoveBeneath(key);
        }
        for (auto at = m_projects.begin(); at != m_projects.end();) {
            if (live.count(at->first)) {
                ++at;
                continue;
            }
            RemoveBeneath(at->first);
            removed.push_back(std::move(at->second));
            at = m_projects.erase(at);
        }
    }
}

// --- Index ----------------------------------------------------------------------

HRESULT VUSKConsumerManager::ProjectManager(IKQProjectManager** manager)
{
    if (!m_env.projectManager)
        return E_NOINTERFACE;
    return m_env.projectManager(manager);
}

void VUSKConsumerManager::DropClipProperties(const std::wstring& key)
{
    auto at = m_index.find(key);
    if (at == m_index.end() || at->second.clipId == GUID_NULL)
        return;
    if (m_clipProperties.erase(at->second.clipId))
        m_propertiesChanged = true;
}

void VUSKConsumerManager::ResetEntry(const std::wstring& key, bool remove)
{
    auto at = m_index.find(key);
    if (at == m_index.end())
        return;
    for (const ChannelKey& channel : at->second.channels)
        if (auto list = m_consumers.find(channel); list != m_consumers.end())
            list->second.Remove(key);
    m_indexChanged = true;
    if (remove) {
        m_index.erase(at);
    } else {
        at->second.clipId = GUID_NULL;
        at->second.channels.clear();
    }
}

void VUSKConsumerManager::RemoveBeneath(const std::wstring& folder)
{
    std::vector<std::wstring> keys;
    for (const auto& [key, entry] : m_index)
        if (KQIsDescendentPath(folder.c_str(), key.c_str()))
            keys.push_back(key);
    for (const auto& key : keys) {
        DropClipProperties(key);
        ResetEntry(key, true);
    }
}

HRESULT VUSKConsumerManager::IndexFile(const std::wstring& given, bool takeLock, bool forced)
{
    if (m_stopping)
        return S_OK;
    std::wstring path = NormalisedPath(given);
    if (path.empty())
        return E_INVALIDARG;
    bool sequence = VUSKIsSequence(path.c_str()), clip = VUSKIsMasterClip(path.c_str());
    const bool imported = VUSKIsImportedKQFile(path.c_str());
    if (!sequence && !clip && !imported)
        return S_OK;
    platform::ComPtr<IKQProjectManager> manager;
    HRESULT hr = ProjectManager(manager.put());
    if (FAILED(hr))
        return hr;
    std::wstring project, kind;
    LONG status = 0;
    if (FAILED(ProjectOfPath(manager.get(), path, project, status, &kind)) || status != 1 || project.empty())
        return S_OK;
    unsigned cookie = 0;
    if (takeLock) {
        BSTR folder = SysAllocString(project.c_str());
        hr = LockProject(static_cast<IVUSKDebug*>(this), folder, VUSK_LOCK_SHARED, 0, &cookie);
        SysFreeString(folder);
        if (!cookie)
            return FAILED(hr) ? hr : E_FAIL;
    }
    hr = S_OK;
    bool importedSequence = false;
    if (imported && EndsWithNoCase(path, L"_Imported")) {
        // The rename never replaces a file that already has the plain name.
        const std::wstring renamed = path.substr(0, path.size() - 9);
        if (!MoveFileExW(path.c_str(), renamed.c_str(), 0)) {
            hr = HRESULT_FROM_WIN32(GetLastError());
        } else {
            path = NormalisedPath(renamed);
            sequence = VUSKIsSequence(path.c_str());
            clip = VUSKIsMasterClip(path.c_str());
            importedSequence = sequence;
            hr = StampWithProject(manager.get(), path);
        }
    }
    if (SUCCEEDED(hr) && IsUnindexedProjectKind(kind)) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (importedSequence)
            Project(project).importer->AddImportedFile(path);
    } else if (SUCCEEDED(hr)) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        const std::wstring key = PathKey(path);
        const FileFacts facts = FactsOf(path);
        if (!facts.exists) {
            hr = STG_E_FILENOTFOUND;
        } else {
            IndexEntry& entry = m_index[key];
            if (entry.path.empty())
                entry.path = path;
            if (entry.indexedTime < facts.lastWrite || (!sequence && (!clip || entry.clipId == GUID_NULL)) ||
                forced) {
                ResetEntry(key, false);
                m_index[key].indexedTime = facts.lastWrite;
                if (clip)
                    hr = IndexMasterClip(path, project, forced);
                else if (sequence)
                    hr = IndexSequence(path);
                if (SUCCEEDED(hr) && importedSequence) {
                    ProjectEntry& entryOfProject = Project(project);
                    entryOfProject.importer->AddImportedFile(path);
                }
            }
        }
    }
    if (NotFound(hr)) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        DropClipProperties(PathKey(path));
        ResetEntry(PathKey(path), true);
    }
    RunRelinks();
    if (cookie)
        UnlockProject(cookie);
    return hr;
}

HRESULT VUSKConsumerManager::IndexMasterClip(const std::wstring& path, const std::wstring& project, bool forced)
{
    CKQDictionary clip, second;
    {
        platform::ComPtr<IStorage> storage;
        HRESULT hr = KQGetRootStorageForRead(path.c_str(), storage.put());
        if (FAILED(hr))
            return hr;
        hr = KQLoadPropertySet(storage.get(), kClipSet, clip);
        if (FAILED(hr))
            return hr;
        KQLoadPropertySet(storage.get(), kSecondSet, second);
    }
    CKQVariant idValue;
    GUID id{};
    if (FAILED(clip.GetProperty(VUSK_PROP_CLIP_GUID, idValue)) || !GuidOfVariant(idValue, id))
        return E_UNEXPECTED;
    const std::wstring key = PathKey(path);
    if (!forced) {
        auto known = m_clipProperties.find(id);
        if (known != m_clipProperties.end()) {
            CKQVariant holder;
            if (FAILED(known->second.GetProperty(VUSK_PROP_CLIP_PATH, holder))) {
                m_clipProperties.erase(known);
                m_propertiesChanged = true;
            } else if (PathKey(TextOf(holder)) != key) {
                // The identifier is duplicated: the later file (or this one,
                // made at the same time) takes a new one.
                const std::wstring other = TextOf(holder);
                platform::ComPtr<IKQProjectManager> manager;
                HRESULT hr = ProjectManager(manager.put());
                if (FAILED(hr))
                    return hr;
                std::wstring otherProject;
                LONG status = 0;
                hr = ProjectOfPath(manager.get(), other, otherProject, status);
                if (FAILED(hr))
                    return hr;
                const FileFacts mine = FactsOf(path), theirs = FactsOf(other);
                if (!mine.exists || !theirs.exists)
                    return E_FAIL;
                const bool same = otherProject == project;
                if (theirs.created <= mine.created)
                    return GiveNewIdentifier(path, project, id, same);
                hr = GiveNewIdentifier(other, otherProject, id, same);
                if (FAILED(hr))
                    return hr;
                m_clipProperties.erase(id);
            }
        }
    }
    HRESULT hr = clip.SetProperty(VUSK_PROP_CLIP_NAME, CKQVariant(BaseName(path).c_str(), VT_BSTR));
    if (SUCCEEDED(hr))
        // The path keeps its case: files are found by it on case-sensitive file systems.
        hr = clip.SetProperty(VUSK_PROP_CLIP_PATH, CKQVariant(path.c_str(), VT_BSTR));
    if (SUCCEEDED(hr)) {
        CKQVariant copied;
        if (SUCCEEDED(second.GetProperty(kCopiedProperty, copied)) && second.QueryProperty(kCopiedProperty) == S_OK)
            clip.SetProperty(kCopiedProperty, copied);
        StoreClipPropertiesLocked(project, id, clip);
    }
    IndexEntry& entry = m_index[key];
    entry.clipId = id;
    CKQVariant model;
    GUID modelId{};
    if (FAILED(clip.GetProperty(kSourceModelPath, model)) || !GuidOfVariant(model, modelId))
        return S_OK;
    tagVUSKChannel* channels = nullptr;
    ULONG count = 0;
    tagKQTIMESPAN span{};
    hr = VUSKGetChannelsFromMasterClip(path.c_str(), &clip, &channels, &count, &span);
    if (FAILED(hr))
        return hr;
    if (count)
        m_indexChanged = true;
    for (ULONG i = 0; i < count; ++i) {
        const ChannelKey channel{channels[i].id, channels[i].type};
        entry.channels.insert(channel);
        m_consumers[channel].Add(key, span.start.seconds, span.stop.seconds);
    }
    CoTaskMemFree(channels);
    return S_OK;
}

HRESULT VUSKConsumerManager::IndexSequence(const std::wstring& path)
{
    tagVUSKChannel* channels = nullptr;
    tagKQTIMESPAN** spans = nullptr;
    ULONG count = 0;
    HRESULT hr = VUSKGetChannelsFromSequence(path.c_str(), &channels, &spans, nullptr, &count);
    if (FAILED(hr))
        return hr == STG_E_OLDDLL ? S_OK : hr;
    const std::wstring key = PathKey(path);
    IndexEntry& entry = m_index[key];
    if (count)
        m_indexChanged = true;
    hr = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        if (i % 100 == 0 && m_stop) {
            hr = E_ABORT;
            break;
        }
        const ChannelKey channel{channels[i].id, channels[i].type};
        entry.channels.insert(channel);
        for (const tagKQTIMESPAN* s = spans[i]; s && s->start.format != VUSK_SPAN_LIST_END; ++s)
            m_consumers[channel].Add(key, s->start.seconds, s->stop.seconds);
    }
    for (ULONG i = 0; i < count; ++i)
        CoTaskMemFree(spans[i]);
    CoTaskMemFree(spans);
    CoTaskMemFree(channels);
    return hr;
}

HRESULT VUSKConsumerManager::GiveNewIdentifier(const std::wstring& path, const std::wstring& project, REFGUID old,
                                               bool sameProject)
{
    platform::ComPtr<IStorage> storage;
    HRESULT hr = KQGetRootStorageForWrite(path.c_str(), GUID_NULL, storage.put());
    if (FAILED(hr))
        return hr;
    GUID fresh{};
    if (sameProject) {
        hr = CoCreateGuid(&fresh);
    } else {
        ProjectEntry& entry = Project(project);
        hr = entry.importer->AddImportedClip(old, &fresh, path);
    }
    if (FAILED(hr))
        return hr;
    // Only the identifier changes: it is written into the existing sets, so
    // every other property of the clip stays.
    CKQDictionary identifier;
    identifier.SetProperty(VUSK_PROP_CLIP_GUID, CKQVariant(Braced(fresh).c_str(), VT_BSTR));
    hr = KQSavePropertySet(storage.get(), kClipSet, identifier);
    if (FAILED(hr))
        return hr;
    {
        platform::ComPtr<IStorage> shell;
        hr = KQGetStorageForWrite(storage.get(), L"TLShell", shell.put());
        if (FAILED(hr))
            return hr;
        platform::ComPtr<IEnumSTATSTG> elements;
        hr = shell->EnumElements(0, nullptr, 0, elements.put());
        if (FAILED(hr))
            return hr;
        STATSTG stat{};
        while (elements->Next(1, &stat, nullptr) == S_OK) {
            const bool isStorage = stat.type == STGTY_STORAGE;
            const std::wstring name = stat.pwcsName ? stat.pwcsName : L"";
            CoTaskMemFree(stat.pwcsName);
            if (!isStorage)
                continue;
            platform::ComPtr<IStorage> element;
            hr = KQGetStorageForWrite(shell.get(), name.c_str(), element.put());
            if (SUCCEEDED(hr))
                hr = KQSavePropertySet(element.get(), kClipSet, identifier);
            if (SUCCEEDED(hr))
                hr = element->Commit(STGC_DEFAULT);
            if (FAILED(hr))
                return hr;
        }
        hr = shell->Commit(STGC_DEFAULT);
        if (FAILED(hr))
            return hr;
    }
    hr = CommitRoot(storage.get());
    if (FAILED(hr))
        return hr;
    storage.reset();
    ProjectEntry& entry = Project(project);
    if (!sameProject) {
        PropertyPairs pairs{{VUSK_PROP_NOTIFY_KIND, CKQVariant(VUSK_NOTIFY_CLIP_NEW_ID, VT_I4)},
                            {VUSK_PROP_CLIP_GUID, CKQVariant(Braced(old).c_str(), VT_BSTR)},
                            {VUSK_PROP_CLIP_GUID, CKQVariant(Braced(fresh).c_str(), VT_BSTR)}};
        return entry.notifier.Queue(pairs);
    }
    return entry.importer->CopySharedEffect(old, fresh);
}

// --- Consumers ----------------------------------------------------------------

STDMETHODIMP VUSKConsumerManager::GetConsumers(tagVUSKConsumerCriteriaArray* criteria,
                                               tagVUSKChannelConsumerArray* consumers)
{
    if (!Running())
        return E_ABORT;
    if (!consumers || !criteria || !criteria->pcriteria)
        return E_POINTER;
    *consumers = {};
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::vector<tagVUSKChannelConsumerSpan> spans;
    auto freeAll = [&] {
        for (auto& span : spans) {
            for (uint32_t i = 0; i < span.count; ++i)
                SysFreeString(span.pids[i]);
            CoTaskMemFree(span.pids);
        }
    };
    bool matched = false;
    for (uint32_t c = 0; c < criteria->count; ++c) {
        const tagVUSKConsumerCriteria& criterion = criteria->pcriteria[c];
        if ((criterion.flags & VUSK_CONSUMERS_EXIST_ONLY) && !(criterion.flags & VUSK_CONSUMERS_NO_IDS)) {
            freeAll();
            return E_INVALIDARG;
        }
        matched = false;
        const ConsumerSpanList& list = m_consumers[ChannelKey{criterion.channel.id, criterion.channel.type}];
        for (const ConsumerSegment& segment : list.Segments()) {
            if (!(segment.start < criterion.stop && criterion.start < segment.stop))
                continue;
            const bool counts = std::any_of(segment.consumers.begin(), segment.consumers.end(), [&](const auto& p) {
                if (VUSKIsMasterClip(p.c_str()))
                    return !(criterion.flags & VUSK_CONSUMERS_NO_CLIPS);
                if (VUSKIsSequence(p.c_str()))
                    return !(criterion.flags & VUSK_CONSUMERS_NO_SEQUENCES);
                return false;
            });
            if (!counts)
                continue;
            matched = true;
            if (criterion.flags & VUSK_CONSUMERS_EXIST_ONLY)
                break;
            tagVUSKChannelConsumerSpan span{segment.start, segment.stop, criterion.channel, 0, nullptr};
            if (!(criterion.flags & VUSK_CONSUMERS_NO_IDS)) {
                span.pids = static_cast<BSTR*>(CoTaskMemAlloc(segment.consumers.size() * sizeof(BSTR)));
                if (!span.pids) {
                    freeAll();
                    return E_OUTOFMEMORY;
                }
                for (const auto& key : segment.consumers) {
                    auto entry = m_index.find(key);
                    BSTR text = SysAllocString((entry != m_index.end() ? entry->second.path : key).c_str());
                    if (!text) {
                        spans.push_back(span);
                        freeAll();
                        return E_OUTOFMEMORY;
                    }
                    span.pids[span.count++] = text;
                }
            }
            spans.push_back(span);
        }
    }
    if (!spans.empty()) {
        consumers->pspans =
            static_cast<tagVUSKChannelConsumerSpan*>(CoTaskMemAlloc(spans.size() * sizeof(tagVUSKChannelConsumerSpan)));
        if (!consumers->pspans) {
            freeAll();
            return E_OUTOFMEMORY;
        }
        std::copy(spans.begin(), spans.end(), consumers->pspans);
        consumers->count = static_cast<uint32_t>(spans.size());
    }
    return matched ? S_OK : S_FALSE;
}

HRESULT VUSKConsumerManager::WaitForImportWorkers(uint64_t deadline)
{
    for (;;) {
        if (m_env.clock->Now() >= deadline)
            return VUSK_E_TIMEOUT;
        bool pending = false;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            for (const auto& [key, entry] : m_projects)
                if (entry->importer && entry->importer->GetState() == CImportWorker::kPending)
                    pending = true;
        }
        if (!pending)
            return S_OK;
        m_env.clock->Sleep(50);
    }
}

STDMETHODIMP VUSKConsumerManager::WaitForIndexing(BSTR* paths, unsigned count, unsigned milliseconds)
{
    if (!Running())
        return E_ABORT;
    // The caller waits at the highest priority (where the process may raise it) until the answer.
    struct RaisedPriority {
        RaisedPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST); }
        ~RaisedPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL); }
    } raised;
    const uint64_t start = m_env.clock->Now();
    struct Recorded {
        std::wstring path;
        std::wstring key;
        FileFacts facts;
        bool done = false;
    };
    std::vector<Recorded> recorded;
    for (unsigned i = 0; paths && i < count; ++i) {
        if (!paths[i])
            continue;
        const std::wstring path = NormalisedPath(paths[i]);
        if (path.empty())
            return VUSK_E_TIMEOUT;
        const FileFacts facts = FactsOf(path);
        if (facts.exists)
            recorded.push_back({path, PathKey(path), facts, false});
    }
    std::set<std::wstring> known;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (auto& r : recorded) {
            known.insert(r.key);
            r.done = !std::any_of(m_roots.begin(), m_roots.end(),
                                  [&](const auto& root) { return KQIsDescendentPath(root.first.c_str(), r.key.c_str()); });
        }
    }
    const uint64_t deadline = start + milliseconds;
    if (m_env.clock->Now() >= deadline)
        return VUSK_E_TIMEOUT;
    do {
        bool allDone = true;
        for (auto& r : recorded) {
            if (r.done)
                continue;
            if (r.facts.folder) {
                PurgeFolder(r.key, known);
                r.done = true;
                continue;
            }
            bool indexed = false, current = false;
            {
                std::lock_guard<std::recursive_mutex> hold(m_lock);
                auto entry = m_index.find(r.key);
                indexed = entry != m_index.end();
                current = indexed && entry->second.indexedTime >= r.facts.lastWrite;
            }
            if (current) {
                r.done = true;
                continue;
            }
            const HRESULT hr = IndexFile(r.path, false, indexed);
            if (SUCCEEDED(hr) || NotFound(hr)) {
                r.done = true;
            } else if (hr == E_UNEXPECTED) {
                Log(kEventIndexFailed, r.path.c_str());
                r.done = true;
            } else {
                allDone = false;
            }
        }
        if (allDone && WaitForImportWorkers(deadline) == S_OK)
            return S_OK;
        m_env.clock->Sleep(50);
    } while (m_env.clock->Now() < deadline && !m_stop);
    return VUSK_E_TIMEOUT;
}

STDMETHODIMP VUSKConsumerManager::ProcessPendingWork(unsigned milliseconds)
{
    if (!Running())
        return E_ABORT;
    const uint64_t start = m_env.clock->Now();
    const HRESULT hr = ProcessQueue(milliseconds);
    if (hr != S_OK)
        return hr;
    return WaitForImportWorkers(milliseconds ? start + milliseconds : kForever);
}

// --- Projects and locks ---------------------------------------------------------

ProjectEntry& VUSKConsumerManager::Project(const std::wstring& folder)
{
    auto& slot = m_projects[PathKey(folder)];
    if (!slot) {
        slot = std::make_unique<ProjectEntry>(*m_env.clock);
        // The worker reaches the folder's files, so it keeps the folder's case.
        slot->importer = std::make_unique<CImportWorker>(*this, NormalisedPath(folder));
    }
    return *slot;
}

ProjectEntry* VUSKConsumerManager::FindProject(const std::wstring& key)
{
    auto at = m_projects.find(key);
    return at == m_projects.end() ? nullptr : at->second.get();
}

bool VUSKConsumerManager::Alive(IUnknown* client)
{
    platform::ComPtr<IVUSKDebug> debug;
    if (!client || FAILED(client->QueryInterface(IID_IVUSKDebug, debug.put_void())))
        return false;
    VARIANT answer;
    VariantInit(&answer);
    const HRESULT hr = debug->DebugCommand(5, 0, nullptr, &answer);
    const bool alive = SUCCEEDED(hr) && answer.vt == VT_BOOL && answer.boolVal != VARIANT_FALSE;
    VariantClear(&answer);
    return alive;
}

static bool SameObject(IUnknown* a, IUnknown* b)
{
    platform::ComPtr<IUnknown> first, second;
    if (!a || !b || FAILED(a->QueryInterface(IID_IUnknown, first.put_void())) ||
        FAILED(b->QueryInterface(IID_IUnknown, second.put_void())))
        return false;
    return first.get() == second.get();
}

STDMETHODIMP VUSKConsumerManager::LockProject(IUnknown* client, BSTR project, unsigned type, unsigned milliseconds,
                                              unsigned* cookie)
{
    if (!client || !project || !cookie)
        return E_POINTER;
    *cookie = 0;
    if (type != VUSK_LOCK_SHARED && type != VUSK_LOCK_EXCLUSIVE)
        return E_INVALIDARG;
    if (!Running())
        return E_ABORT;
    if (!Alive(client))
        return E_ACCESSDENIED;
    platform::ComPtr<IKQProjectManager> manager;
    if (FAILED(ProjectManager(manager.put())) || !manager)
        return E_UNEXPECTED;
    std::wstring universal;
    HRESULT hr = UniversalOf(project, universal);
    if (FAILED(hr))
        return hr;
    int kind = 0, status = 0;
    if (FAILED(manager->CheckProjectPath(universal.c_str(), 0, &kind, &status)) || status == 6)
        return VUSK_E_PROJECT_REFUSED;
    const std::wstring key = PathKey(universal);
    const uint64_t start = m_env.clock->Now();
    for (;;) {
        uint64_t seen = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            {
                std::lock_guard<std::mutex> release(m_releaseLock);
                seen = m_releases;
            }
            ProjectEntry& entry = Project(universal);
            bool granted = false;
            if (entry.mode == 0) {
                granted = true;
                entry.mode = type;
            } else if (entry.mode == VUSK_LOCK_SHARED) {
                if (type == VUSK_LOCK_SHARED) {
                    granted = true;
                } else if (entry.holders.size() == 1 &&
                           SameObject(m_registrations[entry.holders[0]].client.get(), client)) {
                    granted = true;
                    entry.mode = VUSK_LOCK_EXCLUSIVE;
                }
            } else {
                granted = !entry.holders.empty() && SameObject(m_registrations[entry.holders[0]].client.get(), client);
            }
            if (granted) {
                auto slot = std::find_if(m_registrations.begin(), m_registrations.end(),
                                         [](const LockRegistration& r) { return r.cookie == 0 && r.project.empty(); });
                if (slot == m_registrations.end())
                    slot = m_registrations.insert(m_registrations.end(), LockRegistration{});
                slot->client = platform::ComPtr<IUnknown>(client);
                slot->project = key;
                slot->type = type;
                slot->cookie = m_nextCookie;
                entry.holders.push_back(static_cast<size_t>(slot - m_registrations.begin()));
                *cookie = m_nextCookie;
                m_nextCookie = m_nextCookie == 0xFFFFFFFFu ? 1 : m_nextCookie + 1;
                return S_OK;
            }
        }
        const uint64_t deadline = start + milliseconds;
        std::unique_lock<std::mutex> wait(m_releaseLock);
        while (m_releases == seen && m_env.clock->Now() < deadline && !m_stopping)
            m_env.clock->WaitUntil(m_released, wait, deadline);
        if (m_releases == seen || m_stopping)
            return VUSK_E_TIMEOUT;
    }
}

STDMETHODIMP VUSKConsumerManager::UnlockProject(unsigned cookie)
{
    if (cookie == 0)
        return E_INVALIDARG;
    if (!m_initialised)
        return E_ABORT;
    platform::ComPtr<IUnknown> client;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Cookies wrap to 1, so a registration is found by its cookie, never
        // by comparing with the next one; free slots are passed over.
        auto slot = std::find_if(m_registrations.begin(), m_registrations.end(), [&](const LockRegistration& r) {
            return r.cookie == cookie && !r.project.empty();
        });
        if (slot == m_registrations.end())
            return E_INVALIDARG;
        const size_t index = static_cast<size_t>(slot - m_registrations.begin());
        if (ProjectEntry* entry = FindProject(slot->project)) {
            entry->holders.erase(std::remove(entry->holders.begin(), entry->holders.end(), index),
                                 entry->holders.end());
            if (entry->holders.empty())
                entry->mode = 0;
        }
        client = std::move(slot->client);
        slot->project.clear();
        slot->type = 0;
        slot->cookie = 0;
        {
            std::lock_guard<std::mutex> release(m_releaseLock);
            ++m_releases;
        }
    }
    m_released.notify_all();
    return S_OK;
}

void VUSKConsumerManager::SweepLocks()
{
    size_t count = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        count = m_registrations.size();
    }
    for (size_t i = 0; i < count && !m_stop; ++i) {
        LockRegistration copy;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            if (i >= m_registrations.size())
                break;
            copy = m_registrations[i];
        }
        if (!copy.cookie)
            continue;
        // The probe runs outside the manager lock: a client may be slow to answer.
        const bool alive = Alive(copy.client.get());
        if (m_stop)
            return;
        if (!alive)
            UnlockProject(copy.cookie);
    }
}

STDMETHODIMP VUSKConsumerManager::GetProjectInfos(tagVUSKProjectInfoArray* projects)
{
    if (!Running())
        return E_ABORT;
    if (!projects)
        return E_POINTER;
    *projects = {};
    if (!RunningModeIsIndexing())
        return S_FALSE;
    platform::ComPtr<IKQProjectManager> manager;
    HRESULT hr = ProjectManager(manager.put());
    if (FAILED(hr))
        return hr;
    int count = 0;
    tagKQProjectRegistration** records = nullptr;
    hr = manager->EnumerateProjects(&count, &records);
    if (FAILED(hr))
        return hr;
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    projects->ppaths = static_cast<BSTR*>(CoTaskMemAlloc(std::max<size_t>(n, 1) * sizeof(BSTR)));
    projects->pids = static_cast<GUID*>(CoTaskMemAlloc(std::max<size_t>(n, 1) * sizeof(GUID)));
    if (!projects->ppaths || !projects->pids)
        hr = E_OUTOFMEMORY;
    bool filling = SUCCEEDED(hr);
    for (size_t i = 0; i < n; ++i) {
        tagKQProjectRegistration* record = records[i];
        if (!record)
            continue;
        if (filling) {
            BSTR path = SysAllocString(record->folder ? record->folder : L"");
            if (!path) {
                filling = false;
            } else {
                projects->pids[projects->count] = record->projectId;
                projects->ppaths[projects->count++] = path;
            }
        }
        for (BSTR text : {record->server, record->folder, record->workgroup})
            SysFreeString(text);
        CoTaskMemFree(record);
    }
    CoTaskMemFree(records);
    if (FAILED(hr)) {
        CoTaskMemFree(projects->ppaths);
        CoTaskMemFree(projects->pids);
        *projects = {};
    }
    return hr;
}

// --- Clip properties -----------------------------------------------------------

bool VUSKConsumerManager::ClipPathOf(REFGUID clip, std::wstring& path, bool create)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto at = m_clipProperties.find(clip);
    if (at == m_clipProperties.end()) {
        if (create)
            m_clipProperties[clip];
        return false;
    }
    CKQVariant value;
    if (FAILED(at->second.GetProperty(VUSK_PROP_CLIP_PATH, value)))
        return false;
    path = TextOf(value);
    return !path.empty();
}

HRESULT VUSKConsumerManager::QueueClipRecord(ClipNotifier& notifier, REFGUID clip, const CKQDictionary& changes)
{
    PropertyPairs pairs{{VUSK_PROP_NOTIFY_KIND, CKQVariant(VUSK_NOTIFY_CLIP_CHANGED, VT_I4)},
                        {VUSK_PROP_CLIP_GUID, CKQVariant(Braced(clip).c_str(), VT_BSTR)}};
    for (KQPOSITION pos = changes.GetStartPosition(); pos;) {
        ULONG id = 0;
        CKQVariant value;
        changes.GetNextAssociation(pos, id, value);
        if (id != VUSK_PROP_CLIP_GUID)
            pairs.emplace_back(id, value);
    }
    return notifier.Queue(pairs);
}

HRESULT VUSKConsumerManager::StoreClipProperties(const std::wstring& project, REFGUID clip,
                                                 const CKQDictionary& properties, bool relinkNow)
{
    HRESULT hr = S_OK;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        hr = StoreClipPropertiesLocked(project, clip, properties);
    }
    if (relinkNow)
        RunRelinks();
    return hr;
}

HRESULT VUSKConsumerManager::StoreClipPropertiesLocked(const std::wstring& project, REFGUID clip,
                                                       const CKQDictionary& properties)
{
    CKQDictionary changes;
    auto known = m_clipProperties.find(clip);
    if (known != m_clipProperties.end()) {
        for (KQPOSITION pos = properties.GetStartPosition(); pos;) {
            ULONG id = 0;
            CKQVariant value;
            properties.GetNextAssociation(pos, id, value);
            CKQVariant stored;
            if (FAILED(known->second.GetProperty(id, stored)) || stored != value)
                changes.SetProperty(id, value);
        }
        if (changes.QueryProperty(kSourceProperty) == S_OK) {
            CKQVariant before, after;
            known->second.GetProperty(kSourceProperty, before);
            properties.GetProperty(kSourceProperty, after);
            NoteRelink(project, clip, properties, before, after);
        }
        if (changes.GetCount() == 0)
            return S_FALSE;
    } else {
        changes = properties;
    }
    m_propertiesChanged = true;
    m_clipProperties[clip] = properties;
    if (ProjectEntry* entry = FindProject(project))
        return QueueClipRecord(entry->notifier, clip, changes);
    return S_OK;
}

HRESULT VUSKConsumerManager::NoteRelink(const std::wstring& project, REFGUID clip, const CKQDictionary& properties,
                                        const CKQVariant& oldSource, const CKQVariant& newSource)
{
    const std::wstring before = TextOf(oldSource), after = TextOf(newSource);
    if (before.empty() || after.empty())
        return S_OK;
    GUID oldId{}, newId{};
    if (!platform::GuidFromString(std::wstring_view(before), oldId) ||
        !platform::GuidFromString(std::wstring_view(after), newId))
        return E_INVALIDARG;
    CKQVariant countValue;
    LONG channels = 0;
    if (SUCCEEDED(properties.GetProperty(kChannelCountProperty, countValue)) && countValue.Get().vt == VT_I4)
        channels = countValue.Get().lVal;
    std::wstring video;
    for (LONG i = 0; i < channels && i < 4096 && video.empty(); ++i) {
        CKQVariant name;
        if (SUCCEEDED(properties.GetProperty((L"KQClipProp-ChannelData-" + std::to_wstring(i)).c_str(), name)) &&
            TextOf(name).rfind(L"Video", 0) == 0)
            video = TextOf(name);
    }
    if (video.empty())
        return S_OK;
    OVT_CHANNEL channel{2, {}};
    channel.type = 1;
    platform::CopyTextToField(video, channel.name);
    tagVUSKChannel oldChannel{}, newChannel{};
    HRESULT hr = VUSKFromOVT(oldId, &channel, &oldChannel, VUSK_DEFAULT_UMID_LABEL);
    if (SUCCEEDED(hr))
        hr = VUSKFromOVT(newId, &channel, &newChannel, VUSK_DEFAULT_UMID_LABEL);
    if (FAILED(hr))
        return hr;
    m_relinks.push_back({project, clip, oldChannel.id, newChannel.id});
    return S_OK;
}

void VUSKConsumerManager::RunRelinks()
{
    std::vector<Relink> relinks;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        relinks.swap(m_relinks);
    }
    for (const Relink& relink : relinks) {
        SharedEffectsDatabase database;
        if (FAILED(OpenSharedEffectsForWrite(relink.project, *m_env.clock, database, &m_stop)))
            continue;
        platform::ComPtr<IStream> stream;
        if (FAILED(KQGetStreamForWrite(database.get(), SharedEffectStreamName(relink.clip).c_str(), stream.put())))
            continue;
        std::vector<GUID> ids;
        if (FAILED(ReadSharedEffectIds(stream.get(), ids)))
            continue;
        HRESULT hr = S_OK;
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] != relink.oldChannel)
                continue;
            // The chunk header (id, version, size) and the count come first.
            LARGE_INTEGER at{};
            at.QuadPart = static_cast<LONGLONG>(12 + 4 + 16 * i);
            hr = stream->Seek(at, STREAM_SEEK_SET, nullptr);
            BYTE bytes[16];
            platform::GuidToBytes(relink.newChannel, bytes);
            if (SUCCEEDED(hr))
                hr = stream->Write(bytes, 16, nullptr);
            break;
        }
        stream.reset();
        if (SUCCEEDED(hr))
            database.get()->Commit(STGC_DEFAULT);
    }
}

STDMETHODIMP VUSKConsumerManager::GetClipProperties(GUID* ids, unsigned count, tagVUSKClipProperties* out)
{
    if (!ids || !out)
        return E_POINTER;
    *out = {};
    const bool busy = QueuedItems() > 0;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    size_t size = 0;
    bool missing = false;
    for (unsigned i = 0; i < count; ++i) {
        auto at = m_clipProperties.find(ids[i]);
        if (at == m_clipProperties.end()) {
            missing = missing || busy;
            continue;
        }
        size += 1;
        for (KQPOSITION pos = at->second.GetStartPosition(); pos;) {
            const ULONG id = at->second.GetNextId(pos);
            if (id != VUSK_PROP_CLIP_GUID)
                size += id > 0x3FFFFFFF ? 2 : 1;
        }
    }
    out->pids = static_cast<uint32_t*>(CoTaskMemAlloc(std::max<size_t>(size, 1) * sizeof(uint32_t)));
    out->pvalues = static_cast<VARIANT*>(CoTaskMemAlloc(std::max<size_t>(size, 1) * sizeof(VARIANT)));
    if (!out->pids || !out->pvalues) {
        CoTaskMemFree(out->pids);
        CoTaskMemFree(out->pvalues);
        *out = {};
        return E_OUTOFMEMORY;
    }
    auto put = [&](uint32_t id, const KQVARIANT* value) {
        out->pids[out->count] = id;
        VariantInit(&out->pvalues[out->count]);
        KQVariantCopyToOle(&out->pvalues[out->count], value);
        ++out->count;
    };
    for (unsigned i = 0; i < count; ++i) {
        auto at = m_clipProperties.find(ids[i]);
        if (at == m_clipProperties.end())
            continue;
        const CKQVariant braced(Braced(ids[i]).c_str(), VT_BSTR);
        put(VUSK_PROP_CLIP_GUID, braced);
        for (KQPOSITION pos = at->second.GetStartPosition(); pos;) {
            ULONG id = 0;
            CKQVariant value;
            at->second.GetNextAssociation(pos, id, value);
            if (id == VUSK_PROP_CLIP_GUID)
                continue;
            if (id > 0x3FFFFFFF) {
                const CKQROString text = CKQDictionary::GetPropertyName(id).name;
                const CKQVariant name(static_cast<const wchar_t*>(text), VT_BSTR);
                put(id, name);
                put(0, value);
            } else {
                put(id, value);
            }
        }
    }
    return missing ? VUSK_S_NOT_YET_INDEXED : S_OK;
}

STDMETHODIMP VUSKConsumerManager::GetClipPropertiesFromPaths(BSTR* paths, unsigned count,
                                                             tagVUSKClipProperties* properties)
{
    if (!paths || !properties)
        return E_POINTER;
    std::vector<GUID> ids(count);
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (unsigned i = 0; i < count; ++i) {
            if (!paths[i])
                continue;
            auto at = m_index.find(PathKey(paths[i]));
            if (at != m_index.end())
                ids[i] = at->second.clipId;
        }
    }
    GUID none{};
    return GetClipProperties(ids.empty() ? &none : ids.data(), count, properties);
}

STDMETHODIMP VUSKConsumerManager::AddClipNotifySink(BSTR project, IVUSKClipNotifySink* sink)
{
    if (!sink || !project)
        return E_POINTER;
    std::wstring universal;
    HRESULT hr = UniversalOf(project, universal);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return Project(universal).notifier.AddSink(sink);
}

STDMETHODIMP VUSKConsumerManager::RemoveClipNotifySink(BSTR project, IVUSKClipNotifySink* sink)
{
    if (!sink || !project)
        return E_POINTER;
    std::wstring universal;
    HRESULT hr = UniversalOf(project, universal);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    ProjectEntry* entry = FindProject(PathKey(universal));
    return entry ? entry->notifier.RemoveSink(sink) : E_UNEXPECTED;
}

STDMETHODIMP VUSKConsumerManager::SendClipProperties(GUID* ids, unsigned count, IVUSKClipNotifySink* sink)
{
    if (!ids || count == 0)
        return S_OK;
    if (!sink)
        return E_POINTER;
    auto notifier = std::make_unique<ClipNotifier>(*m_env.clock);
    notifier->AddSink(sink);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (unsigned i = 0; i < count; ++i)
        if (auto at = m_clipProperties.find(ids[i]); at != m_clipProperties.end())
            QueueClipRecord(*notifier, ids[i], at->second);
    notifier->FinishNow();
    // One-shot notifiers that have delivered are let go here; the rest at Term.
    m_oneShotNotifiers.erase(std::remove_if(m_oneShotNotifiers.begin(), m_oneShotNotifiers.end(),
                                            [](const auto& n) { return n->Ended(); }),
                             m_oneShotNotifiers.end());
    m_oneShotNotifiers.push_back(std::move(notifier));
    return S_OK;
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
    for (uint32_t i = 0; properties.pvalues && i < properties.count; ++i)
        VariantClear(&properties.pvalues[i]);
    CoTaskMemFree(properties.pids);
    CoTaskMemFree(properties.pvalues);
    properties = {};
}
