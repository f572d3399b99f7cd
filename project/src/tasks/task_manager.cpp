/*
 * Queues tasks and hands them to a fixed set of worker slots from one manager thread. Callers add
 * or cancel entries under m_section, and an add sets the wake event; the manager thread then reaps
 * finished slots and places waiting tasks in queue order. An entry stays queued while its task
 * runs and goes once its slot is reaped, so lookups and the idle check cover running tasks too.
 * Cancelling removes and abandons a waiting task but only asks a running one to stop.
 */
#include <quaymark/task_manager.h>

#include "tasks/task_worker.h"

#include <kestral/threads.h>
#include <platform/com.h>

#include <algorithm>
#include <vector>

namespace Quaymark {

namespace {

// Filled by the main thread's first call; the library is driven from one main thread.
boost::shared_ptr<CTaskMgr> g_taskManager;

// At shut-down the manager looks at its slots this often while tasks still run.
constexpr DWORD kShutdownPassMilliseconds = 200;

} // namespace

// Holds m_section for a scope. EraseEntry, MarkStarted, RemoveTask and SelectNextTask take no lock
// themselves and rely on their caller holding it.
class CTaskMgrLock {
public:
    explicit CTaskMgrLock(const CTaskMgr& manager) : m_section(manager.m_section) { EnterCriticalSection(&m_section); }
    ~CTaskMgrLock() { LeaveCriticalSection(&m_section); }
    CTaskMgrLock(const CTaskMgrLock&) = delete;
    CTaskMgrLock& operator=(const CTaskMgrLock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

boost::shared_ptr<CTaskMgr> CTaskMgr::GetInstance()
{
    if (!g_taskManager)
        g_taskManager.reset(new CTaskMgr());
    return g_taskManager;
}

void CTaskMgr::ReleaseInstance()
{
    // Drops only this reference: the manager shuts down when the last pointer handed out by
    // GetInstance goes too.
    g_taskManager.reset();
}

CTaskMgr::CTaskMgr()
{
    for (auto& worker : m_workers)
        worker = std::make_unique<CTaskWorker>();
    InitializeCriticalSection(&m_section);
    m_wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Started last, because the new thread uses the slots, the section and the event straight
    // away.
    m_managerThread = KQCreateThread(&CTaskMgr::ManagerThreadProc, this, KQ_THREAD_SIZE_LARGE, THREAD_PRIORITY_LOWEST,
                                     static_cast<DWORD_PTR>(-1));
    if (!m_managerThread && GetLastError() != ERROR_SUCCESS)
        m_startFailure = HRESULT_FROM_WIN32(GetLastError());
}

CTaskMgr::~CTaskMgr()
{
    // The flag goes up before the event: a manager thread woken first could reset the event, see
    // no stop and wait for ever. Running tasks are not cancelled here, so the wait below lasts
    // until they end.
    InterlockedExchange(&m_stop, 1);
    SetEvent(m_wakeEvent);
    if (m_managerThread) {
        WaitForSingleObject(m_managerThread, INFINITE);
        CloseHandle(m_managerThread);
    }
    // Entries that never ran are abandoned, so no caller waits for them.
    {
        CTaskMgrLock lock(*this);
        while (!m_queue.empty())
            EraseEntry(m_queue.begin());
    }
    CloseHandle(m_wakeEvent);
    DeleteCriticalSection(&m_section);
}

unsigned CTaskMgr::ManagerThreadProc(void* argument)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<CTaskMgr*>(argument)->ManagerLoop();
    CoUninitialize();
    return 0;
}

bool CTaskMgr::AddTask(boost::shared_ptr<CItemTask> entry)
{
    // Without a manager thread nothing would ever run the entry.
    if (!entry || !entry->GetTask() || !m_managerThread)
        return false;
    CTaskMgrLock lock(*this);
    const boost::shared_ptr<CTask> task = entry->GetTask();
    // A task may have one entry only, since MarkStarted and RemoveTask act on the first match. A
    // running task is still queued and is refused as well.
    for (const auto& queued : m_queue)
        if (queued->GetTask() == task)
            return false;
    m_queue.push_back(std::move(entry));
    m_queueLength.store(m_queue.size());
    SetEvent(m_wakeEvent);
    return true;
}

bool CTaskMgr::AddItemTask(boost::shared_ptr<CTask> task)
{
    return AddTask(boost::shared_ptr<CItemTask>(new CItemTask(std::move(task))));
}

bool CTaskMgr::AddPreviewTask(boost::shared_ptr<CTask> task)
{
    return AddTask(boost::shared_ptr<CItemTask>(new CPreviewItemTask(std::move(task))));
}

void CTaskMgr::EraseEntry(std::list<boost::shared_ptr<CItemTask>>::iterator entry)
{
    // This copy keeps the entry alive past the erase for the calls below. Abandon runs with the
    // lock held, so it must not wait for a thread that needs the lock.
    const boost::shared_ptr<CItemTask> removed = *entry;
    m_queue.erase(entry);
    m_queueLength.store(m_queue.size());
    if (!removed->IsStarted())
        removed->GetTask()->Abandon(E_ABORT);
}

bool CTaskMgr::CancelPreviewTask(void* handle)
{
    if (!handle)
        return false;
    CTaskMgrLock lock(*this);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        const boost::shared_ptr<CTask> task = (*it)->GetTask();
        if (task->GetHandle() != handle)
            continue;
        // A started entry stays until its worker is reaped; true then means that the cancel was
        // asked for, not that the task has ended.
        if ((*it)->IsStarted())
            task->Cancel();
        else
            EraseEntry(it);
        return true;
    }
    return false;
}

void CTaskMgr::CancelAllTasks()
{
    CancelMatching(nullptr, true);
}

void CTaskMgr::CancelTasksOf(const void* owner)
{
    if (owner)
        CancelMatching(owner, false);
}

bool CTaskMgr::IsQueued(const void* value, const void* (*key)(const CTask&)) const
{
    if (!value)
        return false;
    CTaskMgrLock lock(*this);
    for (const auto& entry : m_queue)
        if (key(*entry->GetTask()) == value)
            return true;
    return false;
}

bool CTaskMgr::HasTasksOf(const void* owner) const
{
    return IsQueued(owner, [](const CTask& task) -> const void* { return task.GetOwner(); });
}

bool CTaskMgr::HasTask(const void* handle) const
{
    return IsQueued(handle, [](const CTask& task) -> const void* { return task.GetHandle(); });
}

void CTaskMgr::CancelMatching(const void* owner, bool everyTask)
{
    CTaskMgrLock lock(*this);
    // Walks from the back. Erasing steps the iterator to the following entry first, so it stays
    // valid: with A, B, C and B erased, it moves to C and the next decrement gives A.
    for (auto it = m_queue.end(); it != m_queue.begin();) {
        --it;
        if (!everyTask && (*it)->GetTask()->GetOwner() != owner)
            continue;
        if ((*it)->IsStarted()) {
            (*it)->GetTask()->Cancel();
        } else {
            const auto waiting = it;
            it = std::next(it);
            EraseEntry(waiting);
        }
    }
}

bool CTaskMgr::IsIdle() const
{
    return m_queueLength.load() == 0;
}

void CTaskMgr::MarkStarted(const boost::shared_ptr<CTask>& task)
{
    for (const auto& entry : m_queue)
        if (entry->GetTask() == task) {
            // The mark keeps SelectNextTask from offering the task again, and keeps EraseEntry
            // from abandoning it when it is reaped.
            entry->SetStarted(1);
            return;
        }
}

void CTaskMgr::RemoveTask(const boost::shared_ptr<CTask>& task)
{
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
        if ((*it)->GetTask() == task) {
            EraseEntry(it);
            return;
        }
}

boost::shared_ptr<CTask> CTaskMgr::SelectNextTask()
{
    bool previewRuns = false;
    for (const auto& entry : m_queue) {
        if (entry->IsStarted()) {
            previewRuns = previewRuns || entry->IsPreview();
            continue;
        }
        // One preview runs at a time; a later one is passed over, while ordinary tasks behind it
        // may still be chosen.
        if (entry->IsPreview() && previewRuns)
            continue;
        return entry->GetTask();
    }
    return {};
}

void CTaskMgr::ReapFinishedWorkers()
{
    for (auto& worker : m_workers) {
        // Slots running subtasks have the parent task as owner, so they are passed over here and
        // reset along with the parent's slot.
        if (!worker->HasFinishedFor(this))
            continue;
        // Copied, because Reset clears the slot's own pointer.
        const boost::shared_ptr<CTask> task = worker->GetTask();
        RemoveTask(task);
        worker->Reset();
    }
}

void CTaskMgr::PlaceTasks()
{
    for (;;) {
        const boost::shared_ptr<CTask> task = SelectNextTask();
        if (!task)
            return;
        if (task->IsSimple()) {
            const auto idle = std::find_if(m_workers.begin(), m_workers.end(),
                                           [](const std::unique_ptr<CTaskWorker>& w) { return w->IsIdle(); });
            // The first eligible task waits for a slot, and those behind it wait with it rather
            // than overtake.
            if (idle == m_workers.end())
                return;
            MarkStarted(task);
            (*idle)->Start(task, this, m_wakeEvent);
            continue;
        }
        std::vector<CTaskWorker*> idle;
        for (auto& worker : m_workers)
            if (worker->IsIdle())
                idle.push_back(worker.get());
        int minimum = 1;
        int wanted = 1;
        task->GetThreadCount(&minimum, &wanted);
        // It is the wanted count or the minimum, nothing between: with 6 wanted and a minimum of
        // 2, four idle slots give 2 threads, and one idle slot leaves the task waiting.
        const int available = static_cast<int>(idle.size());
        int threads = 0;
        if (wanted <= available)
            threads = wanted;
        else if (minimum <= available)
            threads = minimum;
        else
            return;
        // A task that asks for no thread at all still needs its own.
        threads = std::max(threads, 1);
        // Reached when a task wants 0 threads and no slot is idle: 0 was raised to 1, and
        // idle.front() below needs an entry.
        if (threads > available)
            return;
        MarkStarted(task);
        CTaskWorker* primary = idle.front();
        idle.erase(idle.begin());
        primary->StartWithHelpers(task, this, m_wakeEvent, threads, idle);
    }
}

void CTaskMgr::ManagerLoop()
{
    WaitForSingleObject(m_wakeEvent, INFINITE);
    // Reset before the pass, not after it, so that a task added or finished during the pass leaves
    // the event set and brings another pass.
    ResetEvent(m_wakeEvent);
    while (InterlockedCompareExchange(&m_stop, 0, 0) == 0) {
        {
            CTaskMgrLock lock(*this);
            ReapFinishedWorkers();
            PlaceTasks();
        }
        WaitForSingleObject(m_wakeEvent, INFINITE);
        ResetEvent(m_wakeEvent);
    }
    // Running tasks are waited for; an idle slot's thread is ended at once.
    for (;;) {
        // StopIfIdle stands left of the && so that it is called for every slot, even after one has
        // answered false.
        bool allStopped = true;
        for (auto& worker : m_workers)
            allStopped = worker->StopIfIdle() && allStopped;
        if (allStopped)
            return;
        WaitForSingleObject(m_wakeEvent, kShutdownPassMilliseconds);
        ResetEvent(m_wakeEvent);
        // Reaping turns finished slots idle so that the next round can stop them. Nothing is
        // placed any more; waiting entries are left to the destructor.
        CTaskMgrLock lock(*this);
        ReapFinishedWorkers();
    }
}

} // namespace Quaymark
