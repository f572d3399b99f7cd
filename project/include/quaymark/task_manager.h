// The process-wide scheduler of the library's background work: one manager
// thread places queued tasks on eight worker slots, one slot for a simple
// task and several for a task with subtasks. At most one preview runs at a
// time; item tasks pass previews by. Callers learn of completion through the
// tasks themselves.
#pragma once

#include <quaymark/task.h>

#include <platform/sync.h>

#include <boost/shared_ptr.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <list>
#include <memory>

namespace Quaymark {

class CTaskWorker;

class CTaskMgr {
public:
    static constexpr int kWorkerCount = 8;

    // The process-wide manager, made (with its manager thread) on first use.
    static boost::shared_ptr<CTaskMgr> GetInstance();
    // Drops the process-wide reference; the last holder's release stops and
    // joins the threads, waiting for running tasks.
    static void ReleaseInstance();

    ~CTaskMgr();
    CTaskMgr(const CTaskMgr&) = delete;
    CTaskMgr& operator=(const CTaskMgr&) = delete;

    // False, and nothing changes, when an entry of the same task object is queued.
    bool AddTask(boost::shared_ptr<CItemTask> entry);
    bool AddItemTask(boost::shared_ptr<CTask> task);
    bool AddPreviewTask(boost::shared_ptr<CTask> task);
    // `handle` is a task's CTask::GetHandle. A started entry is asked to cancel;
    // a waiting one leaves the queue and its task is abandoned with E_ABORT.
    // False when no queued task has that handle.
    bool CancelPreviewTask(void* handle);
    // From the last entry to the first: cancel started tasks, drop waiting ones.
    void CancelAllTasks();
    // As CancelAllTasks, for the tasks of one owner (CTask::GetOwner) only.
    void CancelTasksOf(const void* owner);
    // True while a task of that owner is queued or running.
    bool HasTasksOf(const void* owner) const;
    // True while a task with that handle (CTask::GetHandle) is queued or running.
    bool HasTask(const void* handle) const;
    // True when the queue is empty; safe to poll from any thread.
    bool IsIdle() const;
    // Why no task can be added: the system's cause when the manager thread could
    // not be started; E_FAIL while it runs.
    HRESULT StartFailure() const { return m_startFailure; }

private:
    friend class CTaskMgrLock;
    CTaskMgr();

    static unsigned ManagerThreadProc(void* argument);
    void ManagerLoop();
    void ReapFinishedWorkers();
    void PlaceTasks();
    boost::shared_ptr<CTask> SelectNextTask();
    void MarkStarted(const boost::shared_ptr<CTask>& task);
    void RemoveTask(const boost::shared_ptr<CTask>& task);
    // Takes the entry out of the queue; a waiting task is abandoned.
    void EraseEntry(std::list<boost::shared_ptr<CItemTask>>::iterator entry);
    // Whether a queued or running task gives that (non-null) value for the key.
    bool IsQueued(const void* value, const void* (*key)(const CTask&)) const;
    // Cancels or drops every entry whose task matches (all of them for a null filter).
    void CancelMatching(const void* owner, bool everyTask);

    mutable CRITICAL_SECTION m_section;
    std::array<std::unique_ptr<CTaskWorker>, kWorkerCount> m_workers;
    std::list<boost::shared_ptr<CItemTask>> m_queue;
    // The queue's length, kept beside it so that IsIdle needs no lock.
    std::atomic<std::size_t> m_queueLength{0};
    HANDLE m_wakeEvent = nullptr;
    HRESULT m_startFailure = E_FAIL;
    HANDLE m_managerThread = nullptr;
    volatile LONG m_stop = 0;
};

} // namespace Quaymark
