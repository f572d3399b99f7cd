/*
 * Drives the platform's Win32-style calls for events, waits, threads, interlocked arithmetic,
 * critical sections, waitable timers and clocks, and checks their return values, last errors and
 * wait results. Handles mostly live in a small owning wrapper that closes them at scope exit,
 * while worker functions get their data through the single pointer that thread creation passes on.
 * Tests that share locals with a worker wait for it, or for the event it sets, before those locals
 * go away. Short timeouts show that something does not happen; timeouts of several seconds are
 * upper bounds for things that should.
 */
#include <platform/processors.h>
#include <platform/sync.h>
#include <platform/thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Closes its handle at scope exit and skips null, so a failed create needs no special case. Each
// handle must have one owner: a copy would close it a second time.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle()
    {
        if (h)
            CloseHandle(h);
    }
    // Lets the wrapper be passed straight to the calls; ownership stays here, so the raw value is
    // valid only while the wrapper lives.
    operator HANDLE() const { return h; }
};

TEST(Events, ManualResetStaysSignalledUntilReset)
{
    // The two flags are manual reset and initial state: this event stays set once signalled, and
    // starts unsignalled.
    Handle e(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_NE(e.h, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    // The second wait succeeds because a wait does not consume a manual-reset signal.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);
}

TEST(Events, AutoResetReleasesOneWaitPerSignal)
{
    // Auto-reset and created signalled, so the first wait succeeds without SetEvent and uses the
    // signal up.
    Handle e(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Events, NamedEventsAreSharedByName)
{
    Handle a(CreateEventW(nullptr, TRUE, FALSE, L"tovaline-test-event"));
    // The last error tells a new event from an existing one, since both creates return a handle.
    // It has to be read before another call can change it.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    Handle b(CreateEventW(nullptr, TRUE, FALSE, L"tovaline-test-event"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    Handle c(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"tovaline-test-event"));
    ASSERT_NE(c.h, nullptr);
    // Set through one handle and seen through another, which shows that both name the same event.
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"no-such-event"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Waits, MultipleHandlesAnyAndAllWithTimeouts)
{
    Handle a(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle b(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE both[] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), WAIT_TIMEOUT);
    SetEvent(b);
    // The result carries the index of the signalled handle: b is at index 1 while a is still
    // unsignalled.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
    SetEvent(a);
    // Both events are manual-reset, so the earlier successful wait on b left it signalled and only
    // a had to be added.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    // The lowest signalled index wins.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
}

TEST(Waits, BadHandlesAndCountsFail)
{
    // A non-null address that was not obtained from any create call, to show that a bad handle is
    // refused and not just null.
    int notAHandle = 0;
    EXPECT_EQ(WaitForSingleObject(&notAHandle, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_FALSE(CloseHandle(&notAHandle));
}

// The delay gives the caller time to block or to close the thread handle first. The return value
// becomes the thread's exit code.
DWORD signalAfterDelay(LPVOID p)
{
    Sleep(30);
    SetEvent(static_cast<HANDLE>(p));
    return 7;
}

TEST(Threads, WaitOnAThreadAndItsEvent)
{
    Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    DWORD id = 0;
    Handle t(CreateThread(nullptr, 256 * 1024, signalAfterDelay, e.h, 0, &id));
    ASSERT_NE(t.h, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_OBJECT_0);
    // Waiting for the thread itself, not just its event, makes the exit code final before it is
    // read; until then it would be STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
}

// Written by the new thread and read by the test while that thread may exist, hence the atomics.
struct Probe {
    std::atomic<int> ran{0};
    std::atomic<DWORD> tid{0};
};

DWORD recordRun(LPVOID p)
{
    auto* probe = static_cast<Probe*>(p);
    probe->tid = GetCurrentThreadId();
    probe->ran++;
    return 0;
}

TEST(Threads, SuspendedThreadRunsAfterResumeWithItsPriorityAndAffinity)
{
    Probe probe;
    Handle t(CreateThread(nullptr, 0, recordRun, &probe, CREATE_SUSPENDED, nullptr));
    ASSERT_NE(t.h, nullptr);
    // Leaves time for a thread that wrongly started at once to show itself in the counter.
    Sleep(20);
    EXPECT_EQ(probe.ran.load(), 0);
    DWORD exitCode = 0;
    GetExitCodeThread(t, &exitCode);
    EXPECT_EQ(exitCode, STILL_ACTIVE);

    // Lowering never needs privileges; raising degrades silently where it does.
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_LOWEST);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_HIGHEST);
    EXPECT_FALSE(SetThreadPriority(t, 99));

    DWORD_PTR processMask = 0, systemMask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
    // Isolates the lowest set bit: for a mask of 1100 in binary, the negated value ends in 0100,
    // and the AND leaves 0100. That yields one processor the process may use.
    DWORD_PTR first = processMask & (~processMask + 1);
    // Success returns the previous mask, which is non-zero, so zero means failure. An empty mask
    // is refused that way on the next line.
    EXPECT_NE(SetThreadAffinityMask(t, first), 0u);
    EXPECT_EQ(SetThreadAffinityMask(t, 0), 0u);

    // ResumeThread returns the suspend count from before the call: 1 for a thread created
    // suspended, which now starts to run.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(probe.ran.load(), 1);
    EXPECT_EQ(GetThreadId(t), probe.tid.load());
}

TEST(Threads, ProcessorsWeMayRunOnAreTheCallersAffinityNotTheMachines)
{
    // A thread narrowed to one processor, as taskset or a cpuset narrows a process,
    // may run on that one alone, however many the machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    unsigned narrowed = 0;
    bool set = false;
    // The narrowing happens in a thread of its own so the test thread keeps its full affinity. The
    // join comes before the captured locals are read.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the first processor in the allowed set, because processor 0 may be outside it and
        // asking for that one would fail.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &one);
                break;
            }
        // A pid of 0 stands for the calling thread, so the count taken next sees the narrowed
        // mask.
        set = sched_setaffinity(0, sizeof one, &one) == 0;
        narrowed = platform::ProcessorsWeMayRunOn();
    }).join();
    ASSERT_TRUE(set);
    EXPECT_EQ(narrowed, 1u);
    EXPECT_EQ(platform::ProcessorsWeMayRunOn(), static_cast<unsigned>(CPU_COUNT(&allowed)));
}

TEST(Threads, HandleMayBeClosedWhileTheThreadRuns)
{
    Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // A raw handle, because the test closes it by hand while the thread is still sleeping; the
    // wrapper would close it again.
    HANDLE t = CreateThread(nullptr, 0, signalAfterDelay, done.h, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(CloseHandle(t));
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Interlocked, ConcurrentIncrementsAreNotLost)
{
    volatile LONG counter = 0;
    volatile LONGLONG wide = 0;
    std::vector<HANDLE> threads;
    struct Args {
        volatile LONG* c;
        volatile LONGLONG* w;
    } args{&counter, &wide};
    // The worker lambda captures nothing, as it must convert to a plain function pointer; the
    // shared counters reach it through args, which stays alive until the wait for all eight ends.
    for (int i = 0; i < 8; ++i)
        threads.push_back(CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* a = static_cast<Args*>(p);
                for (int k = 0; k < 10000; ++k) {
                    InterlockedIncrement(a->c);
                    InterlockedExchangeAdd64(a->w, 2);
                }
                return 0;
            },
            &args, 0, nullptr));
    ASSERT_EQ(WaitForMultipleObjects(8, threads.data(), TRUE, 30000), WAIT_OBJECT_0);
    for (HANDLE h : threads)
        CloseHandle(h);
    // 8 threads times 10000 rounds gives 80000, and adding 2 each round gives 160000. A lost
    // update would leave a smaller total.
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(wide, 160000);

    volatile LONG v = 5;
    // The arguments are target, new value, expected value, and the old value is returned either
    // way. With 5 held and 4 expected nothing is stored; with 5 expected, 9 is.
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), 5);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 5);
    EXPECT_EQ(v, 9);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    EXPECT_EQ(cs.RecursionCount, 2);
    struct Args {
        CRITICAL_SECTION* cs;
        std::atomic<int> got{-1};
    } args{&cs};
    Handle t(CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            // Overwrites the initial -1, so FALSE in the check below means the attempt was made
            // and refused, not that the thread did not run.
            a->got = TryEnterCriticalSection(a->cs);
            return 0;
        },
        &args, 0, nullptr));
    WaitForSingleObject(t, 5000);
    EXPECT_EQ(args.got.load(), FALSE);
    // One leave for each of the two successful enters; the owner is cleared only when the count
    // returns to zero.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    EXPECT_EQ(cs.OwningThread, 0u);
    DeleteCriticalSection(&cs);
}

// Timer due times count in 100-nanosecond units and negative ones are relative to now, so -10000
// means one millisecond from now.
LARGE_INTEGER hundredNanoseconds(LONGLONG value)
{
    LARGE_INTEGER v{};
    v.QuadPart = value;
    return v;
}

TEST(WaitableTimers, OneShotSignalsOnceAndPeriodicRepeatsUntilCancelled)
{
    Handle t(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    ASSERT_NE(t.h, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT); // never set: never signalled

    const LARGE_INTEGER oneMs = hundredNanoseconds(-10000);
    ASSERT_TRUE(SetWaitableTimer(t, &oneMs, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t, 60), WAIT_TIMEOUT); // one signal only

    // First due after 1 ms, then every 40 ms. The timer is auto-reset, so each loop pass needs a
    // fresh tick.
    ASSERT_TRUE(SetWaitableTimer(t, &oneMs, 40, nullptr, nullptr, FALSE));
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0) << "tick " << tick;
    ASSERT_TRUE(CancelWaitableTimer(t));
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    // 100 ms spans more than two 40 ms periods, so a timer that was still running would signal
    // here.
    EXPECT_EQ(WaitForSingleObject(t, 100), WAIT_TIMEOUT);

    // Re-armed with the most distant relative time, as a cancel by due time does.
    const LARGE_INTEGER never = hundredNanoseconds(static_cast<LONGLONG>(0x8000000000000001ull));
    ASSERT_TRUE(SetWaitableTimer(t, &never, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
}

TEST(WaitableTimers, ManualResetStaysSignalledAndWakesAWaitThatBeganFirst)
{
    Handle t(CreateWaitableTimerW(nullptr, TRUE, nullptr));
    Handle e(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    struct Args {
        HANDLE handles[2];
        // Starts as WAIT_FAILED so that a worker that did not store a result cannot pass for a
        // successful wait.
        std::atomic<DWORD> result{WAIT_FAILED};
    } args{{e.h, t.h}};
    Handle waiter(CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            a->result = WaitForMultipleObjects(2, a->handles, FALSE, INFINITE);
            return 0;
        },
        &args, 0, nullptr));
    const LARGE_INTEGER soon = hundredNanoseconds(-20000);
    ASSERT_TRUE(SetWaitableTimer(t, &soon, 0, nullptr, nullptr, FALSE));
    ASSERT_EQ(WaitForSingleObject(waiter, 10000), WAIT_OBJECT_0);
    // Index 1 is the timer; the event at index 0 is not set in this test and is there to make the
    // index matter.
    EXPECT_EQ(args.result.load(), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
    // Setting it again clears the signal until the new due time.
    const LARGE_INTEGER later = hundredNanoseconds(-600000000LL);
    // The due time is 60 seconds ahead, far beyond the test, so the immediate wait can only see
    // the cleared state.
    ASSERT_TRUE(SetWaitableTimer(t, &later, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
}

TEST(WaitableTimers, RefuseWrongHandlesNamesAndArguments)
{
    Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Handle t(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    const LARGE_INTEGER due = hundredNanoseconds(-10000);
    EXPECT_FALSE(SetWaitableTimer(e, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_FALSE(CancelWaitableTimer(e));
    EXPECT_FALSE(SetWaitableTimer(nullptr, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_FALSE(SetWaitableTimer(t, nullptr, 0, nullptr, nullptr, FALSE));
    EXPECT_FALSE(SetWaitableTimer(t, &due, -1, nullptr, nullptr, FALSE));
    // Completion routines are refused, even though the handle and due time are valid.
    EXPECT_FALSE(SetWaitableTimer(
        t, &due, 0, [](void*, DWORD, DWORD) {}, nullptr, FALSE));
    EXPECT_EQ(CreateWaitableTimerW(nullptr, FALSE, L"shared"), nullptr);
    EXPECT_FALSE(SetEvent(t));
}

TEST(Clocks, AreMonotonic)
{
    LARGE_INTEGER f{}, a{}, b{};
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_GT(f.QuadPart, 0);
    QueryPerformanceCounter(&a);
    ULONGLONG t0 = GetTickCount64();
    Sleep(15);
    QueryPerformanceCounter(&b);
    // The bound is below the 15 ms slept, leaving room for a coarse tick counter.
    EXPECT_GE(GetTickCount64() - t0, 10u);
    EXPECT_GT(b.QuadPart, a.QuadPart);
    SYSTEMTIME st{};
    GetSystemTime(&st);
    EXPECT_GE(st.wYear, 2024);
}

} // namespace
