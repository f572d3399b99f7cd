// Stack classes, thread classes, processor groups and the main thread record.
#include "thread_start_failure.h"
#include "threads/processor_groups.h"

#include <kestral/threads.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <thread>

using kestral::detail::ClassAffinity;
using kestral::detail::ComputeProcessorInfo;
using kestral::detail::ProcessorInfo;

TEST(ThreadStackSize, ClassesMapToReservations)
{
    // The sizes are plain ints so that the table can also hold values outside the size classes: 0,
    // 5 and -1 must all come back as 0x100000, the 1 MiB of the normal class.
    const struct {
        int size;
        SIZE_T bytes;
    } cases[] = {{KQ_THREAD_SIZE_SMALL, 0x20000},
                 {KQ_THREAD_SIZE_MEDIUM, 0x80000},
                 {KQ_THREAD_SIZE_NORMAL, 0x100000},
                 {KQ_THREAD_SIZE_LARGE, 0x200000},
                 {0, 0x100000},
                 {5, 0x100000},
                 {-1, 0x100000}};
    for (const auto& c : cases)
        EXPECT_EQ(KQGetThreadStackSize(static_cast<KQThreadSize>(c.size)), c.bytes) << "size class " << c.size;
}

TEST(ThreadClasses, PrioritiesFollowTheTable)
{
    // Indexed by class number, so the order of the entries matters. The values are Win32
    // priorities: -2 is lowest, 2 highest and 15 time critical.
    const int priorities[25] = {0, -1, -1, 15, 1, 0, 2, 1, 15, 15, -2, 1, 1, 2, 1, 2, 0, 0, 2, 15, 15, 15, 15, -2, 2};
    for (DWORD c = 0; c < 25; ++c)
        EXPECT_EQ(KQGetThreadPriority(c), priorities[c]) << "class " << c;
    EXPECT_EQ(KQGetThreadPriority(25), KQGetThreadPriority(0));
    EXPECT_EQ(KQGetThreadPriority(99), 0);
}

struct GroupCase {
    const char* name;
    DWORD processors;
    bool maskKnown;
    DWORD_PTR processMask;
    DWORD_PTR groups[4];
};

TEST(ProcessorGroups, SplitTheProcessMaskInQuarters)
{
    // Bit n of a mask stands for processor n. With 0xFF the outer groups get two processors each,
    // 0x03 and 0xC0, while groups 2 and 3 share the middle four, 0x3C. With fewer usable
    // processors neighbouring groups coincide, as for 0xF0, and an unread mask yields 0x3 for all
    // four.
    const GroupCase cases[] = {
        {"EightAll", 8, true, 0xFF, {0x03, 0x3C, 0x3C, 0xC0}},
        {"FourAll", 4, true, 0x0F, {0x1, 0x6, 0x6, 0x8}},
        {"TwoAll", 2, true, 0x3, {0x1, 0x1, 0x2, 0x2}},
        {"One", 1, true, 0x1, {0x1, 0x1, 0x1, 0x1}},
        {"EightUpperHalf", 8, true, 0xF0, {0x30, 0x30, 0xC0, 0xC0}},
        {"SixteenAll", 16, true, 0xFFFF, {0x000F, 0x0FF0, 0x0FF0, 0xF000}},
        {"EightMaskUnread", 8, false, 0, {0x3, 0x3, 0x3, 0x3}},
    };
    for (const GroupCase& c : cases) {
        ProcessorInfo info = ComputeProcessorInfo(c.processors, c.maskKnown, c.processMask);
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(info.groups[g], c.groups[g]) << c.name << " group " << g + 1;
        EXPECT_EQ(info.processMaskKnown, c.maskKnown) << c.name;
    }
}

TEST(ProcessorGroups, ClassAffinityIsTheUnionOfItsGroups)
{
    // For 0xF the groups are 0x1, 0x6, 0x6 and 0x8, so the expected values show which groups a
    // class uses: 0x8 is group 4 alone, 0x6 the middle pair, 0xF all processors. Class 99 is out
    // of range and gets what class 0 gets.
    ProcessorInfo four = ComputeProcessorInfo(4, true, 0xF);
    EXPECT_EQ(ClassAffinity(four, KQ_AUDIO_RENDER_THREAD), 0x8u);
    EXPECT_EQ(ClassAffinity(four, KQ_UI_APP_THREAD_PLAYBACK), 0x6u);
    EXPECT_EQ(ClassAffinity(four, KQ_IMAGE_PLAYER_THREAD), 0xFu);
    EXPECT_EQ(ClassAffinity(four, KQ_IMAGE_EFFECT_PLAYBACK_THREAD), 0xFu);
    EXPECT_EQ(ClassAffinity(four, 99), ClassAffinity(four, 0));
    // Beyond four processors effect playback and the video player keep off groups 1 and 4.
    ProcessorInfo eight = ComputeProcessorInfo(8, true, 0xFF);
    EXPECT_EQ(ClassAffinity(eight, KQ_IMAGE_EFFECT_PLAYBACK_THREAD), 0x3Cu);
    EXPECT_EQ(ClassAffinity(eight, KQ_VIDEO_PLAYER_THREAD), 0x3Cu);
    // 0x3F is group 1, 0x03, joined with the middle groups, 0x3C; only group 4 is left out.
    EXPECT_EQ(ClassAffinity(eight, KQ_VIDEO_CAPTURE_OUT_THREAD), 0x3Fu);
}

namespace {

// Filled in by the probe thread and read by the test after it has waited for that thread, so the
// fields need no lock. It lives on the test's stack and must outlast the thread.
struct Probe {
    unsigned returnValue = 0;
    size_t stackSize = 0;
    cpu_set_t cpus{};
};

unsigned ProbeThread(void* argument)
{
    auto* probe = static_cast<Probe*>(argument);
    pthread_attr_t attr;
    // Asks for the attributes the running thread really has; on failure stackSize stays 0 and the
    // size check in the test fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &probe->stackSize);
        pthread_attr_destroy(&attr);
    }
    sched_getaffinity(0, sizeof probe->cpus, &probe->cpus);
    return probe->returnValue;
}

// Index of the lowest set bit, or -1 for an empty mask; 0x6 gives 1.
int LowestProcessor(DWORD_PTR mask)
{
    for (int i = 0; i < 64; ++i)
        if (mask & (DWORD_PTR{1} << i))
            return i;
    return -1;
}

} // namespace

TEST(CreateThread, RunsWithTheClassStackPriorityAndAffinity)
{
    DWORD_PTR processMask = 0, systemMask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
    int cpu = LowestProcessor(processMask);
    const struct {
        KQThreadSize size;
        int priority;
    } cases[] = {{KQ_THREAD_SIZE_SMALL, THREAD_PRIORITY_LOWEST},
                 {KQ_THREAD_SIZE_LARGE, THREAD_PRIORITY_TIME_CRITICAL}, // needs privileges: kept, not failed
                 {static_cast<KQThreadSize>(42), THREAD_PRIORITY_NORMAL}};
    for (const auto& c : cases) {
        Probe probe;
        probe.returnValue = 7 + static_cast<unsigned>(c.size);
        HANDLE h = KQCreateThread(ProbeThread, &probe, c.size, c.priority, DWORD_PTR{1} << cpu);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(h, &code));
        EXPECT_EQ(code, probe.returnValue);
        EXPECT_EQ(GetThreadPriority(h), c.priority);
        EXPECT_GE(probe.stackSize, KQGetThreadStackSize(c.size));
        EXPECT_EQ(CPU_COUNT(&probe.cpus), 1);
        EXPECT_TRUE(CPU_ISSET(cpu, &probe.cpus));
        CloseHandle(h);
    }
}

TEST(CreateThread, AllProcessorsMeansThoseOfTheProcess)
{
    DWORD_PTR processMask = 0, systemMask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
    Probe probe;
    // All bits set asks for every processor; the thread is expected to end up with the process
    // mask, not with all 64 bits.
    HANDLE h = KQCreateThread(ProbeThread, &probe, KQ_THREAD_SIZE_NORMAL, 0, static_cast<DWORD_PTR>(-1));
    ASSERT_NE(h, nullptr);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(CPU_ISSET(i, &probe.cpus) != 0, (processMask >> i) & 1) << "processor " << i;
}

TEST(CreateThread, NullWhenNoThreadCanStart)
{
    Probe probe;
    // While this object lives, pthread_create in this program returns EAGAIN, so the null result
    // comes from a thread start that was refused.
    test::RefuseThreadStarts refuse;
    EXPECT_EQ(KQCreateThread(ProbeThread, &probe, KQ_THREAD_SIZE_SMALL, 0, static_cast<DWORD_PTR>(-1)), nullptr);
}

TEST(CreateThread, ProcessorCountIsTheSystemCount)
{
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(KQGetNumProcessors(), info.dwNumberOfProcessors);
}

TEST(MainThread, RecordedOnceByTheFirstCaller)
{
    // Holds only if nothing earlier in the process has called KQInitMainThreadId: the first call
    // fixes the id, and the call from the second thread below must leave it alone.
    EXPECT_EQ(KQGetMainThreadId(), 0u);
    EXPECT_FALSE(KQIsMainThread());
    KQInitMainThreadId();
    EXPECT_EQ(KQGetMainThreadId(), GetCurrentThreadId());
    EXPECT_TRUE(KQIsMainThread());
    std::thread other([] {
        EXPECT_FALSE(KQIsMainThread());
        KQInitMainThreadId();
        EXPECT_FALSE(KQIsMainThread());
    });
    other.join();
    EXPECT_EQ(KQGetMainThreadId(), GetCurrentThreadId());
}
