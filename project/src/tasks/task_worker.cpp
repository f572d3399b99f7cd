/*
 * Runs one task at a time on a slot's own thread, which is made at the first start and reused. A
 * start fills in the task, owner and done event, then signals the thread, which runs the task,
 * marks the slot finished and sets the done event. The slot takes no new task until Reset makes it
 * idle again. The state is read and changed atomically, while the other fields are handed over by
 * that order alone.
 */
#include "tasks/task_worker.h"

#include <platform/com.h>

#include <atomic>

namespace Quaymark {

namespace {

std::atomic<TaskThreadCreator> g_taskThreadCreator{nullptr};

HANDLE CreateTaskThread(KQThreadStart start, void* argument)
{
    const TaskThreadCreator creator = g_taskThreadCreator.load();
    // Workers run at normal priority with a 2 MB stack on any processor of the process.
    return creator ? creator(start, argument, KQ_THREAD_SIZE_LARGE, 0, static_cast<DWORD_PTR>(-1))
                   : KQCreateThread(start, argument, KQ_THREAD_SIZE_LARGE, 0, static_cast<DWORD_PTR>(-1));
}

} // namespace

void SetTaskThreadCreator(TaskThreadCreator creator)
{
    g_taskThreadCreator.store(creator);
}

CTaskWorker::CTaskWorker() : m_startEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CTaskWorker::~CTaskWorker()
{
    // Closing the handle does not end the thread, so the slot must have been stopped by StopIfIdle
    // before.
    if (m_thread)
        CloseHandle(m_thread);
    if (m_startEvent)
        CloseHandle(m_startEvent);
}

// A compare-exchange that never changes the value reads it atomically.
LONG CTaskWorker::State() const
{
    return InterlockedCompareExchange(&m_state, 0, 0);
}

void CTaskWorker::SetState(TaskWorkerState state)
{
    InterlockedExchange(&m_state, state);
}

bool CTaskWorker::EnsureThread()
{
    if (!m_thread) {
        // What the system says of a thread it would not start is its cause.
        SetLastError(ERROR_SUCCESS);
        m_thread = CreateTaskThread(&CTaskWorker::WorkerThreadProc, this);
    }
    return m_thread != nullptr;
}

void CTaskWorker::FailStart()
{
    // The system's cause (the user's limit on processes) where it gave one, else
    // the want of memory that leaves no room for a thread's stack.
    const DWORD cause = GetLastError();
    const boost::shared_ptr<CTask> task = m_task;
    if (task)
        task->Abandon(cause != ERROR_SUCCESS ? HRESULT_FROM_WIN32(cause) : E_OUTOFMEMORY);
    // Finished is set before the event, as in WorkerLoop, so that whoever the event wakes finds
    // the slot ready to reap.
    SetState(TaskWorkerFinished);
    if (m_doneEvent)
        SetEvent(m_doneEvent);
}

void CTaskWorker::Start(const boost::shared_ptr<CTask>& task, const void* owner, HANDLE done)
{
    m_task = task;
    m_owner = owner;
    m_doneEvent = done;
    if (!EnsureThread()) {
        FailStart();
        return;
    }
    // The state must be set before the event: a quick task could otherwise be finished already,
    // and Started would overwrite Finished, so the slot would never be reaped.
    SetState(TaskWorkerStarted);
    SetEvent(m_startEvent);
}

void CTaskWorker::StartWithHelpers(const boost::shared_ptr<CTask>& task, const void* owner, HANDLE done,
                                   int threadCount, const std::vector<CTaskWorker*>& candidates)
{
    m_task = task;
    m_owner = owner;
    m_doneEvent = done;
    m_subTaskWorkerCount = 0;
    // The task's own thread comes first: subtasks whose parent can never run
    // would wait on it for ever.
    if (!EnsureThread()) {
        FailStart();
        return;
    }
    // The count includes the task's own thread: 4 threads make 3 subtasks, on the first 3
    // candidates.
    const int subTasks = threadCount - 1;
    task->SetSubTaskCount(subTasks);
    for (int i = 0; i < subTasks && i < static_cast<int>(candidates.size()); ++i) {
        boost::shared_ptr<CTask> subTask;
        HANDLE subTaskDone = nullptr;
        if (!task->CreateSubTask(i, subTask, subTaskDone) || !subTask)
            continue;
        // Noted before the start, so that Reset also frees a helper whose thread could not be
        // made. A refused subtask leaves its candidate idle.
        m_subTaskWorkers[static_cast<std::size_t>(m_subTaskWorkerCount++)] = candidates[static_cast<std::size_t>(i)];
        candidates[static_cast<std::size_t>(i)]->Start(subTask, task.get(), subTaskDone);
    }
    SetState(TaskWorkerStarted);
    SetEvent(m_startEvent);
}

bool CTaskWorker::HasFinishedFor(const void* owner) const
{
    return m_owner == owner && State() == TaskWorkerFinished;
}

void CTaskWorker::Reset()
{
    // Helpers are reset whatever their state, so a parent's Run must not return before its
    // subtasks have ended.
    for (int i = 0; i < m_subTaskWorkerCount; ++i) {
        m_subTaskWorkers[static_cast<std::size_t>(i)]->Reset();
        m_subTaskWorkers[static_cast<std::size_t>(i)] = nullptr;
    }
    m_subTaskWorkerCount = 0;
    SetState(TaskWorkerIdle);
    m_doneEvent = nullptr;
    m_owner = nullptr;
    m_task.reset();
}

bool CTaskWorker::StopIfIdle()
{
    if (State() != TaskWorkerIdle)
        return State() == TaskWorkerStopped;
    // An idle thread is waiting on the start event, so it wakes, sees the flag and returns. A slot
    // that never ran has no thread and is only marked stopped.
    InterlockedExchange(&m_stop, 1);
    SetEvent(m_startEvent);
    if (m_thread)
        WaitForSingleObject(m_thread, INFINITE);
    SetState(TaskWorkerStopped);
    return true;
}

unsigned CTaskWorker::WorkerThreadProc(void* argument)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<CTaskWorker*>(argument)->WorkerLoop();
    CoUninitialize();
    return 0;
}

void CTaskWorker::WorkerLoop()
{
    for (;;) {
        WaitForSingleObject(m_startEvent, INFINITE);
        ResetEvent(m_startEvent);
        if (InterlockedCompareExchange(&m_stop, 0, 0) == 1)
            return;
        // Task and event are copied, since Reset may clear both fields as soon as the slot shows
        // Finished.
        boost::shared_ptr<CTask> task = m_task;
        const HANDLE done = m_doneEvent;
        SetState(TaskWorkerRunning);
        if (task)
            task->Run();
        task.reset();
        // Set before the event: a manager woken while the slot still showed Running would pass it
        // over and sleep again.
        SetState(TaskWorkerFinished);
        if (done)
            SetEvent(done);
    }
}

} // namespace Quaymark
