// A worker thread that runs one task at a time for a caller who waits for it
// (or pumps a user interface meanwhile), and a pool of idle ones for reuse.
// There is no queue: a task offered while another is pending or running is
// refused.
#pragma once

#include "kestral/collections/ptr_array.h"
#include "kestral/threads.h"

#include <atomic>

class CSingleTaskThread {
public:
    class CTask {
    public:
        CTask();
        virtual ~CTask();
        CTask(const CTask&) = delete;
        CTask& operator=(const CTask&) = delete;

        // The work; runs on the worker thread and stores its outcome in m_hr.
        virtual void Run() = 0;

        // E_UNEXPECTED for a task never handed to a thread or whose thread
        // did not start; otherwise waits for completion and returns the
        // result: what Run stored, S_FALSE when it stored nothing, E_ABORT
        // when the thread was destroyed before the task could start.
        HRESULT WaitUntilDone();
        BOOL IsDone() const;
        void SignalDone();
        // A task object handed over again must be reset first.
        void ResetDone();
        void SetThread(CSingleTaskThread* thread) { m_pThread = thread; }

    protected:
        HANDLE m_hDone;
        HRESULT m_hr = S_FALSE;
        CSingleTaskThread* m_pThread = nullptr;

    private:
        friend class CSingleTaskThread;
    };

    // Keeps up to a maximum of idle threads for its registered users.
    class CPool {
    public:
        explicit CPool(unsigned maxIdle = KQGetNumProcessors() * 2);
        // Stops and joins the idle threads.
        ~CPool();
        CPool(const CPool&) = delete;
        CPool& operator=(const CPool&) = delete;

        void RegisterUser();
        // The last user leaving stops the idle threads.
        void UnregisterUser();
        // Null while no user is registered; otherwise the most recently freed
        // idle thread or a new one, owned by the caller until FreeThread.
        CSingleTaskThread* AllocThread();
        // Keeps the thread for reuse, or deletes it when the pool is full.
        void FreeThread(CSingleTaskThread* thread);

    protected:
        void KillAllThreads();

    private:
        unsigned m_nMaxIdle;
        int m_nUsers = 0;
        CKQPtrArray m_aIdleThreads;
        int m_nThreads = 0;
        CRITICAL_SECTION m_cs;
    };

    explicit CSingleTaskThread(KQThreadSize size);
    // Stops and joins the thread. A running task is finished first; a task
    // accepted but not yet started is completed with E_ABORT.
    virtual ~CSingleTaskThread();
    CSingleTaskThread(const CSingleTaskThread&) = delete;
    CSingleTaskThread& operator=(const CSingleTaskThread&) = delete;

    // TRUE when the task was accepted; FALSE for a null task, a thread that
    // did not start, or while another task is pending or running.
    BOOL AddRequest(CTask* task);
    HANDLE GetThreadHandle() const { return m_hThread; }
    static DWORD GetNbProcessors() { return KQGetNumProcessors(); }
    static unsigned ThreadFunction(void* self);

protected:
    virtual void ThreadFunctionImplementation();

private:
    HANDLE m_hThread = nullptr;
    HANDLE m_hWake = nullptr;
    std::atomic<LONG> m_lStop{0};
    std::atomic<LONG> m_lBusy{0};
    CTask* m_pCurrentTask = nullptr;
    CRITICAL_SECTION m_cs;
};
