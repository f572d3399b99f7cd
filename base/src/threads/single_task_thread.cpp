/*
 * Runs one task at a time on a worker thread and keeps idle workers in a pool. AddRequest claims
 * the busy flag, stores the task under the lock and sets the wake event; the worker runs it,
 * clears the flag and signals the task's own event, on which WaitUntilDone blocks. The pool has a
 * separate lock and lends out threads only while it has registered users.
 */
#include "kestral/single_task_thread.h"

#include <platform/com.h>

#include <memory>
#include <new>

// ---- task -------------------------------------------------------------------

CSingleTaskThread::CTask::CTask() : m_hDone(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CSingleTaskThread::CTask::~CTask()
{
    if (m_hDone)
        CloseHandle(m_hDone);
}

HRESULT CSingleTaskThread::CTask::WaitUntilDone()
{
    if (!m_pThread)
        return E_UNEXPECTED;
    // A finished task answers without touching its thread, which may be gone.
    if (IsDone())
        return m_hr;
    // Without a worker nothing would set the event, and the wait below would not end.
    if (!m_pThread->GetThreadHandle())
        return E_UNEXPECTED;
    WaitForSingleObject(m_hDone, INFINITE);
    return m_hr;
}

BOOL CSingleTaskThread::CTask::IsDone() const
{
    // The zero timeout makes this a poll, and the event is manual-reset, so asking does not use up
    // the signal.
    return m_hDone && WaitForSingleObject(m_hDone, 0) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

void CSingleTaskThread::CTask::SignalDone()
{
    SetEvent(m_hDone);
}
// A task that is to run again needs this first, or WaitUntilDone returns the previous result at
// once.
void CSingleTaskThread::CTask::ResetDone()
{
    ResetEvent(m_hDone);
}

// ---- thread -----------------------------------------------------------------

CSingleTaskThread::CSingleTaskThread(KQThreadSize size)
{
    InitializeCriticalSection(&m_cs);
    m_hWake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_hWake)
        m_hThread = KQCreateThread(ThreadFunction, this, size, THREAD_PRIORITY_NORMAL, static_cast<DWORD_PTR>(-1));
}

CSingleTaskThread::~CSingleTaskThread()
{
    // The flag is set before the event, so that a worker woken by the event finds the stop.
    m_lStop.exchange(1);
    if (m_hWake)
        SetEvent(m_hWake);
    if (m_hThread) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    // The worker saw the stop before it took the last task: its caller must
    // not wait for ever.
    EnterCriticalSection(&m_cs);
    CTask* orphan = m_pCurrentTask;
    m_pCurrentTask = nullptr;
    LeaveCriticalSection(&m_cs);
    if (orphan) {
        m_lBusy.store(0);
        // The result must be in place before the signal, since the waiter reads it as soon as it
        // wakes.
        orphan->m_hr = E_ABORT;
        orphan->SignalDone();
    }
    if (m_hWake) {
        CloseHandle(m_hWake);
        m_hWake = nullptr;
    }
    DeleteCriticalSection(&m_cs);
}

unsigned CSingleTaskThread::ThreadFunction(void* self)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<CSingleTaskThread*>(self)->ThreadFunctionImplementation();
    CoUninitialize();
    return 0;
}

void CSingleTaskThread::ThreadFunctionImplementation()
{
    for (;;) {
        // Resetting before looking for a task loses no request: one stored earlier is found below,
        // and one stored later sets the event again.
        ResetEvent(m_hWake);
        EnterCriticalSection(&m_cs);
        if (CTask* task = m_pCurrentTask) {
            task->Run();
            // Busy is cleared before the signal, so a caller returning from WaitUntilDone can add
            // its next task at once. The task is not touched after the signal, as its owner may
            // then destroy it.
            m_lBusy.store(0);
            task->SignalDone();
            // A new request may already have claimed the busy flag, but it needs this lock to
            // store its task, so this line cannot erase it.
            m_pCurrentTask = nullptr;
        }
        LeaveCriticalSection(&m_cs);
        // A stop that came just before the reset above would otherwise leave
        // the wait below without a wake-up.
        if (m_lStop.load())
            break;
        WaitForSingleObject(m_hWake, INFINITE);
        if (m_lStop.load())
            break;
    }
}

BOOL CSingleTaskThread::AddRequest(CTask* task)
{
    if (!task || !m_hThread || !m_hWake)
        return FALSE;
    task->SetThread(this);
    LONG idle = 0;
    // Only one caller can turn 0 into 1; the others get FALSE instead of queueing.
    if (!m_lBusy.compare_exchange_strong(idle, 1))
        return FALSE;
    EnterCriticalSection(&m_cs);
    m_pCurrentTask = task;
    SetEvent(m_hWake);
    LeaveCriticalSection(&m_cs);
    return TRUE;
}

// ---- pool -------------------------------------------------------------------

CSingleTaskThread::CPool::CPool(unsigned maxIdle) : m_nMaxIdle(maxIdle)
{
    InitializeCriticalSection(&m_cs);
}

CSingleTaskThread::CPool::~CPool()
{
    KillAllThreads();
    DeleteCriticalSection(&m_cs);
}

void CSingleTaskThread::CPool::RegisterUser()
{
    EnterCriticalSection(&m_cs);
    ++m_nUsers;
    LeaveCriticalSection(&m_cs);
}

void CSingleTaskThread::CPool::UnregisterUser()
{
    EnterCriticalSection(&m_cs);
    // The last user takes the idle threads down. KillAllThreads enters the same critical section
    // again, which Windows allows for the owning thread.
    if (m_nUsers-- == 1)
        KillAllThreads();
    LeaveCriticalSection(&m_cs);
}

void CSingleTaskThread::CPool::KillAllThreads()
{
    EnterCriticalSection(&m_cs);
    // Only idle threads are deleted and subtracted; those on loan stay counted until FreeThread.
    // Each deletion waits for its worker to end while the pool lock is held.
    m_nThreads -= m_aIdleThreads.GetSize();
    for (int i = 0; i < m_aIdleThreads.GetSize(); ++i)
        std::unique_ptr<CSingleTaskThread>(static_cast<CSingleTaskThread*>(m_aIdleThreads[i])).reset();
    m_aIdleThreads.RemoveAll();
    LeaveCriticalSection(&m_cs);
}

CSingleTaskThread* CSingleTaskThread::CPool::AllocThread()
{
    CSingleTaskThread* thread = nullptr;
    EnterCriticalSection(&m_cs);
    if (m_nUsers > 0) {
        int last = m_aIdleThreads.GetUpperBound();
        if (last >= 0) {
            thread = static_cast<CSingleTaskThread*>(m_aIdleThreads[last]);
            m_aIdleThreads.RemoveAt(last);
        } else {
            // The constructor may fail to start its worker; the object is still returned, and its
            // AddRequest then answers FALSE.
            thread = new (std::nothrow) CSingleTaskThread(KQ_THREAD_SIZE_MEDIUM);
            if (thread)
                ++m_nThreads;
        }
    }
    LeaveCriticalSection(&m_cs);
    return thread;
}

void CSingleTaskThread::CPool::FreeThread(CSingleTaskThread* thread)
{
    // A null thread kept as idle would later be handed out as "no thread".
    if (!thread)
        return;
    EnterCriticalSection(&m_cs);
    // When the idle list is full or cannot grow, the pool still owns the thread and deletes it
    // here.
    if (static_cast<unsigned>(m_aIdleThreads.GetSize()) >= m_nMaxIdle || !m_aIdleThreads.Add(thread)) {
        std::unique_ptr<CSingleTaskThread>(thread).reset();
        --m_nThreads;
    }
    LeaveCriticalSection(&m_cs);
}
