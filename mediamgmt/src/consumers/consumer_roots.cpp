// The consumer manager's monitored roots and what their folder listener hears.
#include "consumers/consumer_support.h"

namespace vusk_consumers {

// --- Roots ------------------------------------------------------------------

HRESULT VUSKConsumerManager::CreateFolderMonitor(const std::wstring& path, platform::ComPtr<IKQFolderMonitor>& monitor)
{
    // Folders of other machines are watched from here too: no monitor is
    // asked of another host.
    HRESULT hr = m_env.newFolderMonitor(monitor.put());
    if (FAILED(hr))
        return hr;
    // The string is needed only for the Open call and is freed right after it, whether Open
    // succeeds or not.
    BSTR root = SysAllocString(path.c_str());
    hr = monitor->Open(root, 1, 0);
    SysFreeString(root);
    // A monitor that did not open is dropped here, so a caller that gets a failure holds no
    // half-made object.
    if (FAILED(hr))
        monitor.reset();
    return FAILED(hr) ? hr : S_OK;
}

// Installs a monitor for a root, or replaces one that no longer reports S_OK. The result is S_OK
// when a new monitor was put in place and S_FALSE when the existing one was kept.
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
        // An exact match is tried first, then a root that KQIsDescendentPath relates to the key.
        // When one is found, that root is the one watched from here on, not the path passed in.
        auto at = m_roots.find(key);
        if (at == m_roots.end())
            at = std::find_if(m_roots.begin(), m_roots.end(),
                              [&](const auto& r) { return KQIsDescendentPath(r.first.c_str(), key.c_str()); });
        if (at != m_roots.end()) {
            old = at->second;
            watched = at->first;
        }
    }
    // Without an existing monitor the status is E_FAIL, so a new root takes the same path as one
    // whose monitor has failed.
    HRESULT oldStatus = old ? old->GetStatus() : E_FAIL;
    if (oldStatus == S_OK)
        return S_FALSE;
    platform::ComPtr<IKQFolderMonitor> monitor;
    hr = CreateFolderMonitor(watched, monitor);
    // The error matters only if nothing usable is in place; an old monitor with a success status
    // other than S_OK is kept instead.
    if (FAILED(hr))
        return FAILED(oldStatus) ? hr : S_FALSE;
    // An old monitor that still half works gives way only to one that reports S_OK at once.
    if (SUCCEEDED(oldStatus) && monitor->GetStatus() != S_OK)
        return S_FALSE;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Subscribing comes before the map changes, so a failed Advise leaves the old entry as it
        // was.
        hr = monitor->Advise(this);
        if (FAILED(hr))
            return hr;
        m_roots[watched] = monitor;
        m_indexChanged = true;
        Log(kEventRootInstalled, watched.c_str());
    }
    // The old monitor is detached after the new one is listening, so the root is not left without
    // a listener in between.
    if (old) {
        old->Unadvise(this);
        old->Stop();
        old.reset();
    }
    Queue(watched, kStartRoot);
    return S_OK;
}

// Takes away a root that matches the key exactly. Unlike AddMonitorRoot it does not look for a
// related root, so a folder inside a monitored one gives S_FALSE.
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
        // The project manager is told only in indexing mode, and failing to get it does not stop
        // the removal.
        if (RunningModeIsIndexing()) {
            platform::ComPtr<IKQProjectManager> manager;
            if (SUCCEEDED(ProjectManager(manager.put())))
                manager->ForgetProjectLocation(key.c_str());
        }
    }
    // Stop waits until the lock is released, because the listener methods take the same lock.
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
    // The array and its strings pass to the caller, who has to free both.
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
        // The count rises with each stored string, so it tells how many entries are valid; the
        // slots after it stay null.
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
    // Of everything else that is added, just folders matter: the project manager may find a
    // project there.
    if (FactsOf(path).folder) {
        platform::ComPtr<IKQProjectManager> manager;
        HRESULT hr = ProjectManager(manager.put());
        if (FAILED(hr))
            return hr;
        manager->AddProjectFolder(path);
    }
    return S_OK;
}

// Handles both removals and the old half of a rename. Clips and sequences, and any path outside
// indexing mode, concern a single index entry; other paths may stand for a folder or a whole
// project.
void VUSKConsumerManager::RemovedFile(const std::wstring& path, bool renamed)
{
    const std::wstring key = PathKey(path);
    const bool clipOrSequence = VUSKIsSequence(key.c_str()) || VUSKIsMasterClip(key.c_str());
    if (clipOrSequence || !RunningModeIsIndexing()) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // After a rename the clip lives on under its new path, so its properties must not be
        // dropped.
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
    // Any extension matches, since BaseName cuts it off. A path with another name is treated as a
    // folder, and all entries beneath it go.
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
    // The file is examined before the lock is taken, so slow storage does not hold up other users
    // of the index.
    const FileFacts facts = FactsOf(path);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (facts.exists) {
        // The lookup creates a missing entry, which is recognised by its empty path and filled in
        // below.
        IndexEntry& entry = m_index[key];
        if (entry.path.empty())
            entry.path = NormalisedPath(path);
        // A file whose last write equals the indexed time is left alone; only a later write queues
        // it.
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
        // RecheckFile would treat a missing file as deleted and drop its clip properties, so a
        // vanished file is ignored here and left to OnFileRemoved.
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
    // The location is forgotten first, and the check below then decides whether the project is
    // scanned again. Any other answer, a failed call included, removes its entries.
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
    // The old path is cleared before the new one is queued, and the new one is forced because its
    // entry may not be trusted to be current.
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
    // A result of 0x80004005 gives "0x80004005 (fatal)" or "0x80004005 (non-fatal)".
    std::swprintf(text, 128, L"0x%08x (%lsfatal)", static_cast<unsigned>(result), fatal ? L"" : L"non-");
    Log(kEventMonitorError, text, place ? place : L"", root ? root : L"");
    // The root is added again through the queue, not inside the monitor's own callback.
    if (fatal && root)
        Queue(root, kReAddRoot);
    return S_OK;
}

} // namespace vusk_consumers
