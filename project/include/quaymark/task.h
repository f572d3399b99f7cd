// The work that the task manager runs on its threads: tasks that run on one
// worker (CSimpleTask) or on several (CComplexTask), the manager's queue
// entries that wrap them, and the progress interface through which a caller
// watches and may cancel a task.
#pragma once

#include <platform/com.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace Quaymark {

class CTask {
public:
    CTask();
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;
    virtual ~CTask();

    // True when the task runs on a single worker.
    virtual bool IsSimple() = 0;
    // The minimum and the wanted number of worker threads, the task's own included.
    virtual void GetThreadCount(int* minimum, int* wanted) = 0;
    virtual void SetSubTaskCount(int count) = 0;
    // True when subtask `index` was made; `done` is signalled by the subtask's
    // worker when the subtask's Run has returned.
    virtual bool CreateSubTask(int index, boost::shared_ptr<CTask>& subTask, HANDLE& done) = 0;
    virtual HRESULT Run() = 0;
    // Asks the task to stop; returns at once.
    virtual void Cancel() = 0;
    // The task will never run (a cancel took it out of the queue, the manager
    // was destroyed, or no thread could be made for it). A task whose caller
    // waits for it finishes here with `result` as though Run had returned it;
    // the default does nothing.
    virtual void Abandon(HRESULT result);

    // The task's preview handle: unique for the life of the process, so a handle
    // kept after its task is gone never matches a newer task at the same address.
    void* GetHandle() const { return m_handle; }

    // The object (a project) whose work this is, so that its owner can cancel and
    // wait for its own tasks alone; null for work that belongs to nobody.
    const void* GetOwner() const { return m_owner; }
    void SetOwner(const void* owner) { m_owner = owner; }

private:
    void* m_handle;
    const void* m_owner = nullptr;
};

class CSimpleTask : public CTask {
public:
    bool IsSimple() override { return true; }
    void GetThreadCount(int* minimum, int* wanted) override;
    void SetSubTaskCount(int) override {}
    bool CreateSubTask(int, boost::shared_ptr<CTask>& subTask, HANDLE& done) override;
    void Cancel() override;
    virtual bool IsCancelled();

private:
    volatile LONG m_cancelled = 0;
};

class CComplexTask : public CTask {
public:
    bool IsSimple() override { return false; }
    void Cancel() override;
    virtual bool IsCancelled();

private:
    volatile LONG m_cancelled = 0;
};

// A queue entry of the task manager. The started mark is read and written only
// under the manager's lock.
class CItemTask {
public:
    explicit CItemTask(boost::shared_ptr<CTask> task) : m_task(std::move(task)) {}
    CItemTask(const CItemTask&) = delete;
    CItemTask& operator=(const CItemTask&) = delete;
    virtual ~CItemTask() = default;

    virtual bool IsPreview() const { return false; }
    virtual boost::shared_ptr<CTask> GetTask() const { return m_task; }
    virtual int IsStarted() const { return m_started; }
    virtual void SetStarted(int started) { m_started = started; }

private:
    int m_started = 0;
    boost::shared_ptr<CTask> m_task;
};

class CPreviewItemTask : public CItemTask {
public:
    using CItemTask::CItemTask;
    bool IsPreview() const override { return true; }
};

// Implemented by the programs; every operation may be called from any thread.
class CTaskProgress {
public:
    enum WaitResult { WaitFinished = 1, WaitCancelled = 2 };

    virtual ~CTaskProgress() = default;
    // Blocks until Finish or a cancel by the user; 1 when finished, 2 when cancelled.
    virtual int Wait(const std::wstring& title, int mode) = 0;
    // Starts a new piece of work: the position goes to the minimum. The scan's
    // interface knows this slot as SetRange(flag, minimum, maximum).
    virtual void Begin(int kind, int minimum, int maximum) = 0;
    virtual void SetText(const std::wstring& text) = 0;
    virtual void SetPosition(int position) = 0;
    virtual void Finish() = 0;
    virtual bool IsCancelled() = 0;
};

} // namespace Quaymark
