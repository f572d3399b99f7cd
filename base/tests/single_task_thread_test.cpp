// One task at a time, results through WaitUntilDone, and the pool of idle threads.
#include "thread_start_failure.h"

#include <kestral/single_task_thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A manual-reset event owned for the length of a test.
class Gate {
public:
    Gate() : m_h(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Gate() { CloseHandle(m_h); }
    void Open() { SetEvent(m_h); }
    void Wait() { WaitForSingleObject(m_h, INFINITE); }
    bool IsOpen() { return WaitForSingleObject(m_h, 0) == WAIT_OBJECT_0; }

private:
    HANDLE m_h;
};

class ResultTask : public CSingleTaskThread::CTask {
public:
    explicit ResultTask(HRESULT result, Gate* started = nullptr, Gate* release = nullptr)
        : m_result(result), m_started(started), m_release(release)
    {
    }
    void Run() override
    {
        ++runs;
        if (m_started)
            m_started->Open();
        if (m_release)
            m_release->Wait();
        m_hr = m_result;
    }
    std::atomic<int> runs{0};

private:
    HRESULT m_result;
    Gate* m_started;
    Gate* m_release;
};

class SilentTask : public CSingleTaskThread::CTask {
public:
    void Run() override {}
};

// A handle reference that keeps a thread's handle valid after its owner closed it.
class ThreadWatch {
public:
    explicit ThreadWatch(CSingleTaskThread* thread) : m_h(thread->GetThreadHandle()) { DuplicateHandleRef(m_h); }
    ~ThreadWatch() { CloseHandle(m_h); }
    bool Ended() { return WaitForSingleObject(m_h, 0) == WAIT_OBJECT_0; }

private:
    HANDLE m_h;
};

} // namespace

TEST(SingleTask, RunsTheTaskAndReportsItsResult)
{
    CSingleTaskThread thread(KQ_THREAD_SIZE_SMALL);
    ASSERT_NE(thread.GetThreadHandle(), nullptr);
    ResultTask task(E_INVALIDARG);
    EXPECT_EQ(task.WaitUntilDone(), E_UNEXPECTED); // never handed over
    EXPECT_FALSE(task.IsDone());
    ASSERT_TRUE(thread.AddRequest(&task));
    EXPECT_EQ(task.WaitUntilDone(), E_INVALIDARG);
    EXPECT_TRUE(task.IsDone());
    EXPECT_TRUE(task.IsDone()); // stays done until reset
    task.ResetDone();
    EXPECT_FALSE(task.IsDone());
    // The same thread takes the next task once the first is finished.
    SilentTask silent;
    ASSERT_TRUE(thread.AddRequest(&silent));
    EXPECT_EQ(silent.WaitUntilDone(), S_FALSE);
    EXPECT_EQ(task.runs.load(), 1);
}

TEST(SingleTask, RefusesASecondTaskWhileBusy)
{
    CSingleTaskThread thread(KQ_THREAD_SIZE_SMALL);
    Gate started, release;
    ResultTask first(S_OK, &started, &release);
    ResultTask second(E_FAIL);
    ASSERT_TRUE(thread.AddRequest(&first));
    started.Wait();
    EXPECT_FALSE(thread.AddRequest(&second));
    release.Open();
    EXPECT_EQ(first.WaitUntilDone(), S_OK);
    EXPECT_EQ(first.runs.load(), 1);
    EXPECT_EQ(second.runs.load(), 0);
    EXPECT_FALSE(second.IsDone());
}

TEST(SingleTask, ExactlyOneOfManyCallersWins)
{
    CSingleTaskThread thread(KQ_THREAD_SIZE_SMALL);
    Gate release;
    std::vector<std::unique_ptr<ResultTask>> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.push_back(std::make_unique<ResultTask>(S_OK, nullptr, &release));
    std::atomic<int> accepted{0};
    std::atomic<ResultTask*> winner{nullptr};
    std::vector<std::thread> callers;
    for (auto& t : tasks)
        callers.emplace_back([&thread, &accepted, &winner, task = t.get()] {
            if (thread.AddRequest(task)) {
                ++accepted;
                winner = task;
            }
        });
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(accepted.load(), 1);
    release.Open();
    ASSERT_NE(winner.load(), nullptr);
    EXPECT_EQ(winner.load()->WaitUntilDone(), S_OK);
    int runs = 0;
    for (auto& t : tasks)
        runs += t->runs.load();
    EXPECT_EQ(runs, 1);
}

TEST(SingleTask, BadRequestsAreRefused)
{
    CSingleTaskThread thread(KQ_THREAD_SIZE_SMALL);
    EXPECT_FALSE(thread.AddRequest(nullptr));
    std::unique_ptr<CSingleTaskThread> dead;
    {
        test::RefuseThreadStarts refuse;
        dead = std::make_unique<CSingleTaskThread>(KQ_THREAD_SIZE_SMALL);
    }
    EXPECT_EQ(dead->GetThreadHandle(), nullptr);
    SilentTask task;
    EXPECT_FALSE(dead->AddRequest(&task));
    EXPECT_EQ(task.WaitUntilDone(), E_UNEXPECTED);
}

TEST(SingleTask, DestroyingCompletesEveryAcceptedTask)
{
    // A task accepted just before the thread is destroyed either runs or is
    // completed with E_ABORT; either way nobody waits for ever.
    int aborted = 0;
    for (int i = 0; i < 100; ++i) {
        auto thread = std::make_unique<CSingleTaskThread>(KQ_THREAD_SIZE_SMALL);
        // Once a first task is through, the worker sleeps on its wake event,
        // where a stop can overtake the next task.
        SilentTask warmUp;
        ASSERT_TRUE(thread->AddRequest(&warmUp));
        warmUp.WaitUntilDone();
        ResultTask task(S_OK);
        ASSERT_TRUE(thread->AddRequest(&task));
        thread.reset();
        ASSERT_TRUE(task.IsDone());
        HRESULT hr = task.WaitUntilDone();
        EXPECT_TRUE(hr == S_OK || hr == E_ABORT) << std::hex << hr;
        EXPECT_EQ(task.runs.load(), hr == S_OK ? 1 : 0);
        aborted += hr == E_ABORT;
    }
    RecordProperty("aborted", aborted);
}

TEST(SingleTask, DestroyingWaitsForTheRunningTask)
{
    Gate started, release;
    ResultTask task(S_OK, &started, &release);
    auto thread = std::make_unique<CSingleTaskThread>(KQ_THREAD_SIZE_SMALL);
    ASSERT_TRUE(thread->AddRequest(&task));
    started.Wait();
    std::thread opener([&release] {
        Sleep(20);
        release.Open();
    });
    thread.reset();
    EXPECT_TRUE(release.IsOpen());
    EXPECT_EQ(task.WaitUntilDone(), S_OK);
    opener.join();
}

TEST(SingleTaskPool, HandsOutThreadsOnlyToRegisteredUsers)
{
    CSingleTaskThread::CPool pool(2);
    EXPECT_EQ(pool.AllocThread(), nullptr);
    pool.RegisterUser();
    CSingleTaskThread* thread = pool.AllocThread();
    ASSERT_NE(thread, nullptr);
    SilentTask task;
    ASSERT_TRUE(thread->AddRequest(&task));
    EXPECT_EQ(task.WaitUntilDone(), S_FALSE);
    pool.FreeThread(thread);
    EXPECT_EQ(pool.AllocThread(), thread); // the idle thread is reused
    pool.FreeThread(thread);
    pool.FreeThread(nullptr);
    EXPECT_EQ(pool.AllocThread(), thread); // and null was not kept as idle
    pool.FreeThread(thread);
    pool.UnregisterUser();
}

TEST(SingleTaskPool, KeepsAtMostTheMaximumIdle)
{
    CSingleTaskThread::CPool pool(2);
    pool.RegisterUser();
    CSingleTaskThread* threads[3] = {pool.AllocThread(), pool.AllocThread(), pool.AllocThread()};
    ThreadWatch third(threads[2]);
    for (CSingleTaskThread* t : threads)
        pool.FreeThread(t);
    EXPECT_TRUE(third.Ended()); // deleted and joined, the pool was full
    // Last in, first out.
    EXPECT_EQ(pool.AllocThread(), threads[1]);
    EXPECT_EQ(pool.AllocThread(), threads[0]);
    pool.FreeThread(threads[0]);
    pool.FreeThread(threads[1]);
    pool.UnregisterUser();
}

TEST(SingleTaskPool, LastUserAndTeardownJoinTheIdleThreads)
{
    auto pool = std::make_unique<CSingleTaskThread::CPool>(4);
    pool->RegisterUser();
    pool->RegisterUser();
    CSingleTaskThread* a = pool->AllocThread();
    CSingleTaskThread* b = pool->AllocThread();
    ThreadWatch watchA(a), watchB(b);
    pool->FreeThread(a);
    pool->UnregisterUser();
    EXPECT_FALSE(watchA.Ended()); // one user is still registered
    pool->UnregisterUser();
    EXPECT_TRUE(watchA.Ended());
    EXPECT_EQ(pool->AllocThread(), nullptr);
    // Teardown joins what is idle even while users are registered.
    pool->RegisterUser();
    pool->FreeThread(b);
    EXPECT_FALSE(watchB.Ended());
    pool.reset();
    EXPECT_TRUE(watchB.Ended());
}
