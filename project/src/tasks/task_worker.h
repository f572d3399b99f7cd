// One worker slot of the task manager: a thread made on the slot's first start
// and kept for the manager's life, the task it runs, and the slots that run
// that task's subtasks.
#pragma once

#include <quaymark/task.h>

#include <kestral/threads.h>

#include <boost/shared_ptr.hpp>

#include <array>
#include <vector>

namespace Quaymark {

enum TaskWorkerState : LONG {
    TaskWorkerIdle = 0,
    TaskWorkerStarted = 1,
    TaskWorkerRunning = 2,
    TaskWorkerFinished = 3,
    TaskWorkerStopped = 4,
};

// How worker threads are made; tests replace it to see a slot whose thread
// cannot be made. Null restores KQCreateThread.
using TaskThreadCreator = HANDLE (*)(KQThreadStart start, void* argument, KQThreadSize size, int priority,
                                     DWORD_PTR affinity);
void SetTaskThreadCreator(TaskThreadCreator creator);

class CTaskWorker {
public:
    CTaskWorker();
    ~CTaskWorker();
    CTaskWorker(const CTaskWorker&) = delete;
    CTaskWorker& operator=(const CTaskWorker&) = delete;

    // Both under the manager's lock, on an idle slot.
    void Start(const boost::shared_ptr<CTask>& task, const void* owner, HANDLE done);
    void StartWithHelpers(const boost::shared_ptr<CTask>& task, const void* owner, HANDLE done, int threadCount,
                          const std::vector<CTaskWorker*>& candidates);
    bool HasFinishedFor(const void* owner) const;
    bool IsIdle() const { return State() == TaskWorkerIdle; }
    const boost::shared_ptr<CTask>& GetTask() const { return m_task; }
    void Reset();
    // At shut-down: ends an idle slot's thread; true once the slot is stopped.
    bool StopIfIdle();

private:
    static unsigned WorkerThreadProc(void* argument);
    void WorkerLoop();
    LONG State() const;
    void SetState(TaskWorkerState state);
    bool EnsureThread();
    // The slot's thread could not be made: the task fails and the slot reports
    // itself finished, so its owner is never left waiting.
    void FailStart();

    std::array<CTaskWorker*, 8> m_subTaskWorkers{};
    int m_subTaskWorkerCount = 0;
    mutable volatile LONG m_state = TaskWorkerIdle;
    boost::shared_ptr<CTask> m_task;
    HANDLE m_thread = nullptr;
    HANDLE m_startEvent = nullptr;
    const void* m_owner = nullptr;
    HANDLE m_doneEvent = nullptr;
    volatile LONG m_stop = 0;
};

} // namespace Quaymark
