// The consumer manager's projects and their locks.
#include "consumers/consumer_support.h"

namespace vusk_consumers {

// --- Projects and locks ---------------------------------------------------------

ProjectEntry& VUSKConsumerManager::Project(const std::wstring& folder)
{
    // The entry and its import worker are made on first use. The map holds a pointer to the entry,
    // so callers can keep the reference while other projects are added.
    auto& slot = m_projects[PathKey(folder)];
    if (!slot) {
        slot = std::make_unique<ProjectEntry>(*m_env.clock);
        // The worker reaches the folder's files, so it keeps the folder's case.
        slot->importer = std::make_unique<CImportWorker>(*this, NormalisedPath(folder));
    }
    return *slot;
}

// Expects a key already made by PathKey and creates nothing: null means that no entry exists for
// the project.
ProjectEntry* VUSKConsumerManager::FindProject(const std::wstring& key)
{
    auto at = m_projects.find(key);
    return at == m_projects.end() ? nullptr : at->second.get();
}

// A client counts as alive only when it answers the command with a true VT_BOOL. A failed call, an
// answer of another type or a client without IVUSKDebug counts as dead, so LockProject refuses it
// and SweepLocks gives back its locks.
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

// One COM object can show a different pointer for each interface. Only the pointers obtained by
// asking for IUnknown can be compared to tell whether two clients are the same object.
static bool SameObject(IUnknown* a, IUnknown* b)
{
    platform::ComPtr<IUnknown> first, second;
    if (!a || !b || FAILED(a->QueryInterface(IID_IUnknown, first.put_void())) ||
        FAILED(b->QueryInterface(IID_IUnknown, second.put_void())))
        return false;
    return first.get() == second.get();
}

// Tries to grant the lock and, if it cannot, waits for a release and tries again. A free project
// takes either type, a shared one takes more shared locks, and an exclusive one takes further
// locks from its holder alone. Each grant has its own cookie, so a client that locked twice must
// unlock twice.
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
                // The release count is read before the attempt, under m_lock. UnlockProject raises
                // it under the same lock, so a release that follows a failed attempt makes the
                // count differ from seen and is not slept through.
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
                // All grants of an exclusive project belong to one client, so the first holder
                // stands for them all. A shared request from that client is granted too, and the
                // mode stays exclusive.
                granted = !entry.holders.empty() && SameObject(m_registrations[entry.holders[0]].client.get(), client);
            }
            if (granted) {
                // Freed slots are used again before the list grows. Holders refer to registrations
                // by index, so taking a slot out of the list would make the later indexes point at
                // the wrong client.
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
                // The count goes from 0xFFFFFFFF to 1, because a cookie of 0 means that no lock
                // was granted.
                m_nextCookie = m_nextCookie == 0xFFFFFFFFu ? 1 : m_nextCookie + 1;
                return S_OK;
            }
        }
        // Counted from the first attempt, so repeated releases do not lengthen the wait: a start
        // at 5000 with 200 milliseconds ends at 5200 however often the loop runs.
        const uint64_t deadline = start + milliseconds;
        std::unique_lock<std::mutex> wait(m_releaseLock);
        while (m_releases == seen && m_env.clock->Now() < deadline && !m_stopping)
            m_env.clock->WaitUntil(m_released, wait, deadline);
        // A changed count leads to another attempt, even if the deadline has passed meanwhile. An
        // unchanged one means that time ran out.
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
    // Declared outside the block so that the client's reference is dropped after m_lock is let go,
    // as releasing it may run the client's own code.
    platform::ComPtr<IUnknown> client;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Cookies wrap to 1, so a registration is found by its cookie, never
        // by comparing with the next one; free slots are passed over.
        auto slot = std::find_if(m_registrations.begin(), m_registrations.end(),
                                 [&](const LockRegistration& r) { return r.cookie == cookie && !r.project.empty(); });
        if (slot == m_registrations.end())
            return E_INVALIDARG;
        const size_t index = static_cast<size_t>(slot - m_registrations.begin());
        if (ProjectEntry* entry = FindProject(slot->project)) {
            entry->holders.erase(std::remove(entry->holders.begin(), entry->holders.end(), index),
                                 entry->holders.end());
            // The mode falls back to free only with the last holder. A client that raised a shared
            // lock to exclusive keeps it exclusive until both cookies are given back.
            if (entry->holders.empty())
                entry->mode = 0;
        }
        client = std::move(slot->client);
        // An empty project and a cookie of 0 mark the slot as free for the next LockProject.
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

// Gives back the locks of clients that no longer answer. The number of slots is read once, so
// slots added during the sweep are left for the next one.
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
            // The copy holds its own reference to the client, so the object outlives the probe
            // even if its lock is given back meanwhile.
            copy = m_registrations[i];
        }
        if (!copy.cookie)
            continue;
        // The probe runs outside the manager lock: a client may be slow to answer.
        const bool alive = Alive(copy.client.get());
        if (m_stop)
            return;
        // Unlocks by cookie, not by slot: if the lock was given back during the probe and the slot
        // went to another client, the old cookie is not found and nothing changes.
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
    // A negative count is treated as zero, so the loop below does not run.
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    projects->ppaths = static_cast<BSTR*>(CoTaskMemAlloc(std::max<size_t>(n, 1) * sizeof(BSTR)));
    projects->pids = static_cast<GUID*>(CoTaskMemAlloc(std::max<size_t>(n, 1) * sizeof(GUID)));
    if (!projects->ppaths || !projects->pids)
        hr = E_OUTOFMEMORY;
    bool filling = SUCCEEDED(hr);
    // The loop goes through all records even when nothing can be copied, because each record and
    // its three strings have to be freed here. The filling flag stops the copying only.
    for (size_t i = 0; i < n; ++i) {
        tagKQProjectRegistration* record = records[i];
        if (!record)
            continue;
        if (filling) {
            BSTR path = SysAllocString(record->folder ? record->folder : L"");
            if (!path) {
                filling = false;
            } else {
                // The count rises only for a copied record, so a null record leaves no gap in the
                // two arrays.
                projects->pids[projects->count] = record->projectId;
                projects->ppaths[projects->count++] = path;
            }
        }
        for (BSTR text : {record->server, record->folder, record->workgroup})
            SysFreeString(text);
        CoTaskMemFree(record);
    }
    CoTaskMemFree(records);
    // CoTaskMemFree accepts null, so this also covers the case where only one of the two arrays
    // was allocated.
    if (FAILED(hr)) {
        CoTaskMemFree(projects->ppaths);
        CoTaskMemFree(projects->pids);
        *projects = {};
    }
    return hr;
}

} // namespace vusk_consumers
