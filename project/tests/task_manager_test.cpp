/*
 * Drives the task manager with tasks that the tests hold at a gate and let go by hand, so that
 * queueing, thread placement, cancelling and shutdown can be checked at known moments. A test
 * makes a board, queues tasks that report to it and waits on its counters. Each task counts its
 * start, blocks until the gate opens or it is cancelled, and reports one completion, from its run
 * or from being abandoned. That report comes from inside the run, before the manager has dropped
 * the entry, so tests also wait for the manager to be idle. The fixture owns the boards and opens
 * every gate before it releases the manager.
 */
#include <quaymark/library.h>
#include <quaymark/task_manager.h>

#include "tasks/task_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace Quaymark;

namespace {

// What the tasks of one test report: how many started, how many completed
// (by running or by being abandoned) and with what result.
class Board {
public:
    void Started()
    {
        std::lock_guard lock(m_mutex);
        ++m_started;
        // Wakes all waiters, since threads waiting for the gate, for a start count and for a
        // completion count share one condition variable. Waking a single one could pick a thread
        // whose condition still does not hold.
        m_changed.notify_all();
    }
    void Completed(HRESULT result)
    {
        // The count and the result change under one lock, so after WaitCompleted(n) at least n
        // results can be read.
        std::lock_guard lock(m_mutex);
        ++m_completed;
        m_results.push_back(result);
        m_changed.notify_all();
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        // A gate is never closed again; tasks that reach it later pass straight through.
        m_open = true;
        m_changed.notify_all();
    }
    void Notify()
    {
        // Changes nothing on the board, but the lock is needed. It cannot be taken between a
        // waiter's look at its cancel flag and its going to sleep, so a cancel that falls in that
        // gap is not lost.
        std::lock_guard lock(m_mutex);
        m_changed.notify_all();
    }
    // Blocks until the gate opens or `cancelled` says so; true when opened.
    bool WaitOpen(const std::function<bool()>& cancelled)
    {
        // The callback runs with the mutex held, so it must not call back into the board. If the
        // gate is open and the task is cancelled as well, the open gate wins and the result is
        // true.
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open || cancelled(); });
        return m_open;
    }
    void WaitStarted(int count)
    {
        std::unique_lock lock(m_mutex);
        // Compares with >=, so a count that was passed earlier does not block. There is no time
        // limit: a start that never comes hangs the test here.
        m_changed.wait(lock, [&] { return m_started >= count; });
    }
    void WaitCompleted(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_completed >= count; });
    }
    int StartedCount()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    int CompletedCount()
    {
        std::lock_guard lock(m_mutex);
        return m_completed;
    }
    std::vector<HRESULT> Results()
    {
        std::lock_guard lock(m_mutex);
        return m_results;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_started = 0;
    int m_completed = 0;
    std::vector<HRESULT> m_results;
};

// A simple task that runs until its board's gate opens or it is cancelled.
class GateTask : public CSimpleTask {
public:
    explicit GateTask(Board& board) : m_board(board) {}
    HRESULT Run() override
    {
        // Counted before the gate, so a test that sees the start knows the task now occupies its
        // worker until the gate opens or a cancel arrives.
        m_board.Started();
        const HRESULT result = m_board.WaitOpen([this] { return IsCancelled(); }) ? S_OK : E_ABORT;
        m_board.Completed(result);
        return result;
    }
    void Cancel() override
    {
        // The flag has to be set before the wake-up. In the other order the run could wake, find
        // no cancel and go back to sleep with nobody left to wake it.
        CSimpleTask::Cancel();
        m_board.Notify();
    }
    // Counts a completion without a start. That is how the tests tell abandoned work from work
    // that ran: one completion, zero starts.
    void Abandon(HRESULT result) override { m_board.Completed(result); }

private:
    // Held by reference, so the board has to outlive the task; the fixture keeps its boards until
    // the test object is destroyed.
    Board& m_board;
};

// A task with subtasks: records how many subtask workers it was given and
// runs until the gate opens; its subtasks return at once.
class SplitTask : public CComplexTask {
public:
    SplitTask(Board& board, int minimum, int wanted) : m_board(board), m_minimum(minimum), m_wanted(wanted) {}
    // The task owns the events it hands out through CreateSubTask and closes them here, so whoever
    // signals one has to do so while the task is alive.
    ~SplitTask() override
    {
        for (HANDLE event : m_events)
            CloseHandle(event);
    }
    void GetThreadCount(int* minimum, int* wanted) override
    {
        *minimum = m_minimum;
        *wanted = m_wanted;
    }
    void SetSubTaskCount(int count) override { m_subTaskCount = count; }
    bool CreateSubTask(int, boost::shared_ptr<CTask>& subTask, HANDLE& done) override
    {
        class Sub : public CSimpleTask {
        public:
            HRESULT Run() override { return S_OK; }
        };
        subTask.reset(new Sub());
        // Manual reset and initially unsignalled: once set, the event stays set, so the run can
        // wait for the events in creation order whatever order the subtasks end in.
        done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_events.push_back(done);
        return true;
    }
    HRESULT Run() override
    {
        // Every subtask exists, with its event, before the task itself runs.
        EXPECT_EQ(static_cast<int>(m_events.size()), m_subTaskCount);
        // Nothing in this class signals the events, and the subtask's own run merely returns. The
        // wait therefore ends only if the side that runs the subtasks sets each event afterwards.
        for (HANDLE event : m_events)
            WaitForSingleObject(event, INFINITE);
        m_board.Started();
        const HRESULT result = m_board.WaitOpen([this] { return IsCancelled(); }) ? S_OK : E_ABORT;
        m_board.Completed(result);
        return result;
    }
    void Abandon(HRESULT result) override { m_board.Completed(result); }
    int SubTaskCount() const { return m_subTaskCount; }

private:
    Board& m_board;
    int m_minimum;
    int m_wanted;
    // Stays at -1 until SetSubTaskCount is called, which keeps "never told" apart from "told there
    // are none".
    int m_subTaskCount = -1;
    std::vector<HANDLE> m_events;
};

// Polls because IsIdle is a plain query with nothing to wait on. It has no time limit, so a
// manager that never becomes idle hangs the test.
template <typename Pred> void SpinUntil(Pred pred)
{
    while (!pred())
        std::this_thread::yield();
}

class TaskManagerTest : public ::testing::Test {
protected:
    void SetUp() override { m_manager = CTaskMgr::GetInstance(); }
    // The order matters. Releasing the manager waits for running work, so a task still held at a
    // closed gate would block the release for ever. The thread creator is reset last because it is
    // set through a free function and would otherwise carry over into the next test.
    void TearDown() override
    {
        for (Board* board : m_boards)
            board->Open();
        m_manager.reset();
        CTaskMgr::ReleaseInstance();
        SetTaskThreadCreator(nullptr);
    }
    Board& NewBoard()
    {
        // Each board has its own allocation, so the references held by tasks stay valid when the
        // vector grows.
        m_ownedBoards.push_back(std::make_unique<Board>());
        m_boards.push_back(m_ownedBoards.back().get());
        return *m_boards.back();
    }
    boost::shared_ptr<CTask> Gate(Board& board) { return boost::shared_ptr<CTask>(new GateTask(board)); }
    // Occupies `count` workers with tasks of a new board until that board opens.
    Board& OccupyWorkers(int count)
    {
        Board& busy = NewBoard();
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(m_manager->AddItemTask(Gate(busy)));
        // Returns once all the tasks have started, so the caller knows that this many workers are
        // taken. With a count of 0 it returns at once, which the placement test uses.
        busy.WaitStarted(count);
        return busy;
    }

    boost::shared_ptr<CTaskMgr> m_manager;
    std::vector<std::unique_ptr<Board>> m_ownedBoards;
    std::vector<Board*> m_boards;
};

TEST(TaskClassesTest, SimpleTaskRunsAloneAndCancelOnlySetsItsFlag)
{
    class Noop : public CSimpleTask {
    public:
        HRESULT Run() override { return S_OK; }
    } task;
    EXPECT_TRUE(task.IsSimple());
    int minimum = 0, wanted = 0;
    task.GetThreadCount(&minimum, &wanted);
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(wanted, 1);
    boost::shared_ptr<CTask> sub;
    // Starts as a non-null value so that the null check below proves that the call cleared it.
    HANDLE done = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(task.CreateSubTask(0, sub, done));
    EXPECT_FALSE(sub);
    EXPECT_EQ(done, nullptr);
    EXPECT_FALSE(task.IsCancelled());
    task.Cancel();
    task.Cancel();
    EXPECT_TRUE(task.IsCancelled());
}

TEST(TaskClassesTest, EntriesTellTheirKindAndHandlesAreNeverReused)
{
    class Noop : public CSimpleTask {
    public:
        HRESULT Run() override { return S_OK; }
    };
    boost::shared_ptr<CTask> task(new Noop());
    // Both entries wrap the same task without a manager, so their kind and started state are
    // tested on their own.
    CItemTask item(task);
    CPreviewItemTask preview(task);
    EXPECT_FALSE(item.IsPreview());
    EXPECT_TRUE(preview.IsPreview());
    EXPECT_EQ(item.IsStarted(), 0);
    item.SetStarted(1);
    EXPECT_EQ(item.IsStarted(), 1);
    EXPECT_EQ(preview.GetTask(), task);

    void* first = nullptr;
    {
        // The scope ends the first task before the next one is built, so the second may get the
        // same address. Its handle must still differ, which a handle made from the address alone
        // could not promise.
        Noop freed;
        first = freed.GetHandle();
    }
    Noop next;
    EXPECT_NE(first, nullptr);
    EXPECT_NE(next.GetHandle(), first);
}

TEST_F(TaskManagerTest, TheSameTaskIsQueuedOnce)
{
    Board& board = NewBoard();
    const auto task = Gate(board);
    // The gate is still closed, so the task cannot have left the manager before the two repeats,
    // and both must be refused, the one as a preview included.
    EXPECT_TRUE(m_manager->AddItemTask(task));
    EXPECT_FALSE(m_manager->AddItemTask(task));
    EXPECT_FALSE(m_manager->AddPreviewTask(task));
    board.Open();
    board.WaitCompleted(1);
    SpinUntil([&] { return m_manager->IsIdle(); });
    EXPECT_EQ(board.CompletedCount(), 1);
}

TEST_F(TaskManagerTest, ANinthTaskWaitsForAFreeWorker)
{
    Board& busy = OccupyWorkers(CTaskMgr::kWorkerCount);

    Board& late = NewBoard();
    ASSERT_TRUE(m_manager->AddItemTask(Gate(late)));
    // Every worker is held at the busy gate, so zero starts here does not depend on timing.
    EXPECT_EQ(late.StartedCount(), 0);
    busy.Open();
    late.WaitStarted(1);
    late.Open();
    late.WaitCompleted(1);
    SpinUntil([&] { return m_manager->IsIdle(); });
}

TEST_F(TaskManagerTest, ThreadPlacementFollowsMinimumAndWanted)
{
    struct Case {
        int busy;
        int minimum;
        int wanted;
        int expectedSubTasks;
    };
    // With 8 workers, 5 busy ones leave 3. That is fewer than the 4 wanted, so the task gets its
    // minimum of 2: itself and 1 subtask. With none busy all 8 are granted, giving 7 subtasks, and
    // with 4 busy the 4 free ones are just enough for 3. A partial grant of 3 workers is not
    // expected.
    const Case cases[] = {{5, 2, 4, 1}, {0, 2, 8, 7}, {4, 2, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "busy " << c.busy << " wanted " << c.wanted);
        Board& busy = OccupyWorkers(c.busy);
        Board& split = NewBoard();
        // Kept next to the shared pointer because the subtask count can be read only through the
        // derived class.
        auto* raw = new SplitTask(split, c.minimum, c.wanted);
        const boost::shared_ptr<CTask> task(raw);
        ASSERT_TRUE(m_manager->AddItemTask(task));
        split.WaitStarted(1);
        EXPECT_EQ(raw->SubTaskCount(), c.expectedSubTasks);
        busy.Open();
        split.Open();
        split.WaitCompleted(1);
        // The next case counts on all workers being free again.
        SpinUntil([&] { return m_manager->IsIdle(); });
    }
}

TEST_F(TaskManagerTest, ATaskThatFindsTooFewWorkersHoldsUpTheQueue)
{
    // Leaves one worker free: too few for the split task, which needs at least 2, but enough for a
    // gate task if the manager let one overtake.
    Board& busy = OccupyWorkers(CTaskMgr::kWorkerCount - 1);

    Board& split = NewBoard();
    ASSERT_TRUE(m_manager->AddItemTask(boost::shared_ptr<CTask>(new SplitTask(split, 2, 4))));
    Board& behind = NewBoard();
    ASSERT_TRUE(m_manager->AddItemTask(Gate(behind)));
    // A later entry never jumps the waiting one, even with a worker idle.
    ASSERT_TRUE(m_manager->AddItemTask(Gate(busy)));
    EXPECT_EQ(split.StartedCount(), 0);
    EXPECT_EQ(behind.StartedCount(), 0);
    // Frees the workers for the split task and then the ones behind it. The last gate task shares
    // this board and so runs straight through.
    busy.Open();
    split.WaitStarted(1);
    behind.WaitStarted(1);
    split.Open();
    behind.Open();
    SpinUntil([&] { return m_manager->IsIdle(); });
}

TEST_F(TaskManagerTest, OnePreviewRunsAtATimeWhileItemsPassBy)
{
    Board& first = NewBoard();
    Board& second = NewBoard();
    Board& item = NewBoard();
    ASSERT_TRUE(m_manager->AddPreviewTask(Gate(first)));
    ASSERT_TRUE(m_manager->AddPreviewTask(Gate(second)));
    ASSERT_TRUE(m_manager->AddItemTask(Gate(item)));
    first.WaitStarted(1);
    item.WaitStarted(1);
    // The item was queued last and has started, so workers were to be had. What keeps the second
    // preview waiting is the first one still running.
    EXPECT_EQ(second.StartedCount(), 0);
    first.Open();
    second.WaitStarted(1);
    second.Open();
    item.Open();
    SpinUntil([&] { return m_manager->IsIdle(); });
}

TEST_F(TaskManagerTest, TheLibraryCancelsAPreviewByItsHandle)
{
    Board& busy = OccupyWorkers(CTaskMgr::kWorkerCount);
    Board& waiting = NewBoard();
    const auto task = Gate(waiting);
    ASSERT_TRUE(m_manager->AddPreviewTask(task));
    Quaymark::CancelPreviewTask(task->GetHandle());
    // Checked without waiting: a queued preview has to be completed with the abort result by the
    // time the cancel call returns.
    ASSERT_EQ(waiting.CompletedCount(), 1);
    EXPECT_EQ(waiting.Results().front(), E_ABORT);
    // A handle that is no longer queued is passed over.
    Quaymark::CancelPreviewTask(task->GetHandle());
    busy.Open();
    busy.WaitCompleted(CTaskMgr::kWorkerCount);
    SpinUntil([&] { return m_manager->IsIdle(); });
}

TEST_F(TaskManagerTest, CancelByHandle)
{
    Board& busy = OccupyWorkers(CTaskMgr::kWorkerCount);

    // A waiting entry leaves the queue and its task completes with the abort result.
    Board& waiting = NewBoard();
    const auto waitingTask = Gate(waiting);
    ASSERT_TRUE(m_manager->AddPreviewTask(waitingTask));
    EXPECT_TRUE(m_manager->CancelPreviewTask(waitingTask->GetHandle()));
    ASSERT_EQ(waiting.CompletedCount(), 1);
    EXPECT_EQ(waiting.Results().front(), E_ABORT);
    EXPECT_FALSE(m_manager->CancelPreviewTask(waitingTask->GetHandle()));

    // Unknown and null handles change nothing.
    EXPECT_FALSE(m_manager->CancelPreviewTask(nullptr));
    EXPECT_FALSE(m_manager->CancelPreviewTask(reinterpret_cast<void*>(~std::uintptr_t{0})));
    // The busy tasks are still at their gate, so any completion here would mean that a bad handle
    // had reached somebody else's task.
    EXPECT_EQ(busy.CompletedCount(), 0);

    busy.Open();
    busy.WaitCompleted(CTaskMgr::kWorkerCount);
    SpinUntil([&] { return m_manager->IsIdle(); });

    // A started entry is asked to cancel and leaves when its run has ended.
    Board& running = NewBoard();
    const auto runningTask = Gate(running);
    ASSERT_TRUE(m_manager->AddPreviewTask(runningTask));
    running.WaitStarted(1);
    EXPECT_TRUE(m_manager->CancelPreviewTask(runningTask->GetHandle()));
    // For a started task, cancelling returns before the run has ended, so this has to wait. The
    // gate never opens; the cancel alone ends the run.
    running.WaitCompleted(1);
    EXPECT_EQ(running.Results().front(), E_ABORT);
    SpinUntil([&] { return m_manager->IsIdle(); });
}

TEST_F(TaskManagerTest, APreviewStaysPendingUntilItsRunHasEnded)
{
    Board& running = NewBoard();
    const auto task = Gate(running);
    ASSERT_TRUE(m_manager->AddPreviewTask(task));
    running.WaitStarted(1);
    EXPECT_TRUE(Quaymark::IsPreviewTaskPending(task->GetHandle()));
    Quaymark::CancelPreviewTask(task->GetHandle());
    // Back from the wait, the run has ended and the manager no longer lists the task.
    Quaymark::WaitForPreviewTask(task->GetHandle());
    EXPECT_EQ(running.CompletedCount(), 1);
    EXPECT_FALSE(Quaymark::IsPreviewTaskPending(task->GetHandle()));
    EXPECT_FALSE(Quaymark::IsPreviewTaskPending(nullptr));
    // Must return at once for a null handle; if it waited, the test would hang.
    Quaymark::WaitForPreviewTask(nullptr);
}

TEST_F(TaskManagerTest, AStaleHandleNeverCancelsANewerTask)
{
    void* stale = nullptr;
    {
        Board& old = NewBoard();
        auto task = Gate(old);
        stale = task->GetHandle();
        ASSERT_TRUE(m_manager->AddPreviewTask(task));
        old.Open();
        old.WaitCompleted(1);
        // Waits until the manager has let go of the entry. With the local pointer gone at the end
        // of the block, the old task can be freed and its memory reused for the fresh one.
        SpinUntil([&] { return m_manager->IsIdle(); });
    }
    Board& fresh = NewBoard();
    const auto task = Gate(fresh);
    ASSERT_TRUE(m_manager->AddPreviewTask(task));
    fresh.WaitStarted(1);
    EXPECT_FALSE(m_manager->CancelPreviewTask(stale));
    fresh.Open();
    fresh.WaitCompleted(1);
    EXPECT_EQ(fresh.Results().front(), S_OK);
}

TEST_F(TaskManagerTest, CancelAllKeepsOnlyTheRunningEntry)
{
    // These tasks and the running one fill every worker, so the two entries queued afterwards are
    // certain to be waiting when everything is cancelled.
    Board& busy = OccupyWorkers(CTaskMgr::kWorkerCount - 1);
    Board& running = NewBoard();
    ASSERT_TRUE(m_manager->AddItemTask(Gate(running)));
    running.WaitStarted(1);
    Board& waiting = NewBoard();
    ASSERT_TRUE(m_manager->AddItemTask(Gate(waiting)));
    ASSERT_TRUE(m_manager->AddItemTask(Gate(waiting)));

    m_manager->CancelAllTasks();
    EXPECT_EQ(waiting.CompletedCount(), 2);
    for (HRESULT result : waiting.Results())
        EXPECT_EQ(result, E_ABORT);
    // No gate has been opened, so these runs can end only because the cancel reached them as well;
    // the running tasks are asked to stop, not abandoned.
    running.WaitCompleted(1);
    busy.WaitCompleted(CTaskMgr::kWorkerCount - 1);
    SpinUntil([&] { return m_manager->IsIdle(); });
    EXPECT_EQ(waiting.StartedCount(), 0);
}

TEST_F(TaskManagerTest, DestructionWaitsForRunningWorkAndAbandonsWaitingWork)
{
    Board& busy = OccupyWorkers(CTaskMgr::kWorkerCount);
    Board& waiting = NewBoard();
    // The waiting entry needs more workers than the manager has, so it is still
    // waiting whether the busy ones end before or after the destruction begins.
    ASSERT_TRUE(m_manager->AddItemTask(
        boost::shared_ptr<CTask>(new SplitTask(waiting, CTaskMgr::kWorkerCount + 1, CTaskMgr::kWorkerCount + 1))));

    // The release below blocks until the running tasks have ended, and they need the gate open, so
    // the gate has to be opened from another thread.
    std::thread opener([&] { busy.Open(); });
    // The fixture's own reference goes first, so that it does not keep the manager alive past the
    // release.
    m_manager.reset();
    CTaskMgr::ReleaseInstance();
    opener.join();
    // The release returned only after every run had ended.
    EXPECT_EQ(busy.CompletedCount(), CTaskMgr::kWorkerCount);
    ASSERT_EQ(waiting.CompletedCount(), 1);
    EXPECT_EQ(waiting.Results().front(), E_ABORT);
    EXPECT_EQ(waiting.StartedCount(), 0);
}

TEST_F(TaskManagerTest, AWorkerWithoutAThreadFailsItsTask)
{
    // Makes every attempt to start a thread fail. The manager already exists from SetUp, so the
    // test relies on worker threads being created later, when a task is placed.
    SetTaskThreadCreator([](KQThreadStart, void*, KQThreadSize, int, DWORD_PTR) -> HANDLE { return nullptr; });
    Board& board = NewBoard();
    ASSERT_TRUE(m_manager->AddItemTask(Gate(board)));
    board.WaitCompleted(1);
    EXPECT_EQ(board.Results().front(), E_OUTOFMEMORY);
    // The failed start must also give back the entry and its worker, or the second task below
    // would never get its turn.
    SpinUntil([&] { return m_manager->IsIdle(); });

    Board& split = NewBoard();
    ASSERT_TRUE(m_manager->AddItemTask(boost::shared_ptr<CTask>(new SplitTask(split, 2, 4))));
    split.WaitCompleted(1);
    EXPECT_EQ(split.Results().front(), E_OUTOFMEMORY);
    SpinUntil([&] { return m_manager->IsIdle(); });
    // Counts cannot be negative, so a sum of zero means that neither task ran; both completions
    // came from being abandoned.
    EXPECT_EQ(board.StartedCount() + split.StartedCount(), 0);
}

TEST_F(TaskManagerTest, StressOfAThousandTasksWithRandomCancels)
{
    constexpr int kTasks = 1000;
    Board& board = NewBoard();
    // Opened before the first task is queued, so no run ever blocks and the load comes from
    // queueing, placement and cancelling.
    board.Open();
    // A fixed seed repeats the same sequence of tasks and cancels on each run; the timing of the
    // threads still varies.
    std::mt19937 random(26);
    std::vector<void*> handles;
    for (int i = 0; i < kTasks; ++i) {
        boost::shared_ptr<CTask> task;
        // About one task in five has subtasks and wants 2 to 7 workers, so its minimum of 2 can
        // always be met once enough others have ended.
        if (random() % 5 == 0)
            task.reset(new SplitTask(board, 2, 2 + static_cast<int>(random() % 6)));
        else
            task = Gate(board);
        // Handles are kept for good, so the random cancels hit waiting, running and long finished
        // tasks of both kinds.
        handles.push_back(task->GetHandle());
        const bool added = random() % 2 ? m_manager->AddPreviewTask(task) : m_manager->AddItemTask(task);
        ASSERT_TRUE(added);
        if (random() % 4 == 0)
            m_manager->CancelPreviewTask(handles[random() % handles.size()]);
        if (random() % 200 == 0)
            m_manager->CancelAllTasks();
    }
    // Every task ends exactly once: by running or by being abandoned.
    board.WaitCompleted(kTasks);
    SpinUntil([&] { return m_manager->IsIdle(); });
    // The wait above ends at the thousandth completion or later and would hang on a lost task.
    // This exact count, read once the manager is idle, catches a task that completed twice.
    EXPECT_EQ(board.CompletedCount(), kTasks);
}

} // namespace
