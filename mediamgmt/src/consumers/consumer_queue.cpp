// The consumer manager's work queue, its workers and the walks of its folders.
#include "consumers/consumer_support.h"

#include <platform/file.h>

namespace vusk_consumers {

// --- Queue ----------------------------------------------------------------------

size_t VUSKConsumerManager::QueuedItems()
{
    std::lock_guard<std::mutex> hold(m_queueLock);
    return m_queue.size();
}

void VUSKConsumerManager::Queue(const std::wstring& path, LONG kind)
{
    // The two maintenance kinds, 6 and 7, are refused here; the timer worker puts them into the
    // queue directly.
    if (!Running() || kind < kIndex || kind > kStartRoot)
        return;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        // Root work goes ahead of file work, so a new root need not wait behind a long run of
        // files.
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
    // Threads are made on the first queued item, not in Init. The caller's queue lock keeps two
    // threads from both finding m_workers empty.
    if (!m_stopping && m_workers.empty() && !m_env.noWorkerThreads) {
        unsigned count = m_env.workers;
        // In the indexing mode 8 processors give 4 workers, and a single one gives max(1, 0) = 1.
        // Worker 0 is the one that also polls on a timer.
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
            // The loop guards against early wake-ups. The timer worker also leaves it at its
            // deadline and runs a pass although m_work is false, which is how items put back
            // without a signal are found again.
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
        // Checked only between items, so one long item can overrun the limit; 0 means no limit.
        if (milliseconds && m_env.clock->Now() - start > milliseconds) {
            result = VUSK_E_TIMEOUT;
            break;
        }
        WorkItem item;
        {
            std::lock_guard<std::mutex> hold(m_queueLock);
            if (m_queue.empty()) {
                // Cleared under the queue lock in the same step that finds the queue empty;
                // otherwise an item queued in between would have its signal wiped out.
                m_work = false;
                break;
            }
            item = m_queue.front();
            m_queue.pop_front();
            // If an equal item waits further back, this one is dropped and the later one does the
            // work: A, B, A runs as B, A. The pass still reports S_OK, since it took something
            // from the queue.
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
    // Failed items return only when the pass is over; put back at once, a file that keeps failing
    // would be taken again and again and the loop would not end. m_work is not set, so they wait
    // for the next poll or the next Queue call. After a stop they are discarded.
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
        // Success, S_FALSE and a missing file all finish the item. E_UNEXPECTED is logged and
        // given up, and other failures are tried again in a later pass.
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
            // The root may have been removed while the scan was queued. Then nothing is walked,
            // and what the index still holds beneath the folder is removed under the same lock.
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
        // The walk only queues the files it finds. The purge covers the opposite case, entries
        // whose files have gone, which no walk could come across.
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
            // Once the monitor runs, roots inside this one are redundant: starting c:\media drops
            // c:\media\day1. The comparison with key keeps the root from removing itself.
            if (at->second && SUCCEEDED(at->second->Start())) {
                for (auto other = m_roots.begin(); other != m_roots.end();) {
                    if (other->first != key && KQIsDescendentPath(key.c_str(), other->first.c_str())) {
                        Log(kEventRootRemoved, other->first.c_str());
                        if (other->second) {
                            other->second->Unadvise(this);
                            // Holds a reference past the erase, so that the monitor can be stopped
                            // after the manager lock is left.
                            collected.push_back(other->second);
                        }
                        other = m_roots.erase(other);
                    } else {
                        ++other;
                    }
                }
                // The item changes its kind and goes through the retry list, so the scan follows
                // in a later pass. If the start failed, it goes back unchanged and the start is
                // tried again.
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
            // Picks roots that have no monitor or whose monitor reports anything but S_OK. The
            // paths are copied so that AddMonitorRoot runs with the lock released and not during
            // the iteration.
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
    // The error_code forms keep an unreadable folder from throwing; the walk of that folder just
    // ends, and its parent goes on.
    for (std::filesystem::directory_iterator it(native, failure), end; !failure && it != end; it.increment(failure)) {
        if (m_stop)
            return;
        const std::wstring path = platform::JoinPath(folder, platform::FromUtf8(it->path().filename().string()));
        std::error_code kindFailure;
        // Links are not followed, since one that points to a folder above would make the recursion
        // endless.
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
        // A stop during the search leaves the index untouched, because entries are removed only
        // after the whole map has been looked through.
        if (m_stop)
            return;
        if (!KQIsDescendentPath(folder.c_str(), key.c_str()) || known.count(key))
            continue;
        // The disk is asked with the path whose case was kept; the lower-case key might miss the
        // file where names are case-sensitive.
        if (!FactsOf(entry.path.empty() ? key : entry.path).exists)
            gone.push_back(key);
    }
    // Removal works on copied keys, as erasing from m_index inside the loop above would invalidate
    // its iterator.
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
    // A failed listing must not pass for an empty one: with no live folders, the last loop would
    // remove every project entry.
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
        const bool usable =
            !folder.empty() && SUCCEEDED(manager->CheckProjectPath(folder.c_str(), 0, &kind, &action)) && action == 1 &&
            FactsOf(folder).exists && FactsOf(platform::JoinPath(folder, L"system/kqprojectinfo")).exists;
        if (usable)
            live.insert(PathKey(folder));
        else if (!folder.empty())
            stale.push_back(folder);
        // The strings, each record and the array are separate allocations that belong to this
        // function, so a folder's name has to be copied before this point.
        for (BSTR text : {record->server, record->folder, record->workgroup})
            SysFreeString(text);
        CoTaskMemFree(record);
    }
    CoTaskMemFree(records);
    // Declared outside the locked scope so that the entries are destroyed after the manager lock
    // is released; ending an import worker under it could wait forever for a pass that wants the
    // same lock.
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
        // Catches entries whose folder is no longer registered at all and so never reached the
        // stale list. The iterator moves on through the result of erase.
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

} // namespace vusk_consumers
