/*
 * Maps thread classes to priorities and processor masks, and creates threads with them. The
 * processor count and process mask are read once and cached; ComputeProcessorInfo divides them
 * into four groups, and ClassAffinity joins the groups that a class selects. KQCreateThread takes
 * priority and affinity as plain arguments, so a caller looks them up by class first. The id of
 * the main thread is kept separately in an atomic.
 */
#include "kestral/threads.h"
#include "threads/processor_groups.h"

#include <atomic>
#include <mutex>
#include <type_traits>

namespace {

struct ThreadClass {
    int priority;
    BYTE groups; // bit 0 group 1 ... bit 3 group 4
};

constexpr BYTE G1 = 1, G2 = 2, G3 = 4, G4 = 8;

// Indexed directly by class number, so the order must follow the class constants; the assertion
// below checks only the count.
constexpr ThreadClass kThreadClasses[] = {
    {0, G2 | G3},            // KQ_UI_APP_THREAD_PLAYBACK
    {-1, G2 | G3},           // KQ_UI_BROWSER_THREAD
    {-1, G2 | G3},           // KQ_SYNC_NOTIFY_THREAD
    {15, G2 | G3},           // KQ_DEVICE_CONTROL_THREAD
    {1, G2 | G3},            // KQ_CTRL_UPDATE_THREAD
    {0, G2 | G3},            // KQ_AUDIO_PLAYER_THREAD
    {2, G4},                 // KQ_AUDIO_RENDER_THREAD
    {1, G4},                 // KQ_AUDIO_CAPTURE_THREAD
    {15, G4},                // KQ_AUDIO_OUTPUT_THREAD
    {15, G4},                // KQ_AUDIO_UI_RENDER_THREAD
    {-2, G1 | G2 | G3 | G4}, // KQ_IMAGE_PLAYER_THREAD
    {1, G1},                 // KQ_IMAGE_RENDER_THREAD
    {1, G1 | G2 | G3 | G4},  // KQ_IMAGE_READER_THREAD
    {2, G2},                 // KQ_IMAGE_WRITER_THREAD
    {1, G1 | G2 | G3},       // KQ_IMAGE_DISPLAY_THREAD
    {2, G3 | G4},            // KQ_IMAGE_EFFECT_RENDER_THREAD
    {0, G1 | G2 | G3 | G4},  // KQ_IMAGE_EFFECT_PLAYBACK_THREAD
    {0, G1 | G2 | G3},       // KQ_VIDEO_PLAYER_THREAD
    {2, G1},                 // KQ_VIDEO_READER_THREAD
    {15, G2},                // KQ_VIDEO_CAPTURE_IN_THREAD
    {15, G1 | G2 | G3},      // KQ_VIDEO_CAPTURE_OUT_THREAD
    {15, G1 | G2 | G3},      // KQ_VIDEO_IO_THREAD
    {15, G1},                // KQ_UI_BROWSER_MEDIAIO_THREAD
    {-2, G1 | G2 | G3 | G4}, // KQ_VIDEO_RESIZER_THREAD
    {2, G2},                 // KQ_VIDEO_ENCODER_THREAD
};
constexpr DWORD kClassCount = sizeof kThreadClasses / sizeof kThreadClasses[0];
static_assert(kClassCount == 25);

const ThreadClass& ClassOf(DWORD threadClass)
{
    // An unknown class falls back to entry 0, as it does in ClassAffinity.
    return kThreadClasses[threadClass < kClassCount ? threadClass : 0];
}

// Filled once, by whichever thread asks first.
const kestral::detail::ProcessorInfo& Processors()
{
    static const kestral::detail::ProcessorInfo info = [] {
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        DWORD_PTR processMask = 0, systemMask = 0;
        // A call can succeed and still report a zero mask, which names no usable processor, so
        // that counts as unknown.
        bool known = GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0;
        return kestral::detail::ComputeProcessorInfo(system.dwNumberOfProcessors, known, processMask);
    }();
    return info;
}

std::atomic<DWORD> g_mainThreadId{0};

} // namespace

namespace kestral::detail {

ProcessorInfo ComputeProcessorInfo(DWORD processors, bool processMaskKnown, DWORD_PTR processMask)
{
    constexpr unsigned kBits = sizeof(DWORD_PTR) * 8;
    ProcessorInfo info;
    info.processors = processors ? processors : 1;
    // Masks hold at most one bit per processor of a single processor group.
    DWORD n = info.processors < kBits ? info.processors : kBits;
    // A group spans a quarter of the processors, at least one: 8 give q = 2 and m = 0x3, while 6
    // give q = 1. Since n is capped at the mask width, the shift below stays in range.
    unsigned q = n > 3 ? n / 4 : 1;
    DWORD_PTR m = (DWORD_PTR{1} << q) - 1;
    for (DWORD_PTR& g : info.groups)
        g = m;
    info.playbackOnMiddleGroups = info.processors > 4;
    // Without a mask all four groups keep the lowest run, and KQCreateThread sets no affinity.
    if (!processMaskKnown || processMask == 0)
        return info;

    info.processMaskKnown = true;
    info.processMask = processMask;
    // Group 1: the first run of q processors that the process may use.
    DWORD_PTR g1 = m;
    while (g1 != 0 && (g1 & processMask) == 0)
        g1 <<= q;
    if (g1 == 0)
        g1 = m;
    // Group 4: the run of q processors at the top of the process mask.
    DWORD_PTR g4 = m;
    // One shift for each further run that still holds a usable processor. With q = 2 and mask
    // 0xFF, g4 goes from 0x3 through 0xC and 0x30 to 0xC0.
    for (DWORD_PTR rest = processMask >> q; rest != 0; rest >>= q)
        g4 <<= q;
    if (g4 == 0)
        g4 = m;
    // The middle groups share what is left: mask 0xFF gives 0x3C to both. Mask 0xF0 with q = 2 is
    // used up by 0x30 and 0xC0, so group 2 falls back to group 1 and group 3 to group 4.
    DWORD_PTR middle = processMask & ~(g1 | g4);
    info.groups[0] = g1;
    info.groups[3] = g4;
    info.groups[1] = middle ? middle : g1;
    info.groups[2] = middle ? middle : g4;
    return info;
}

DWORD_PTR ClassAffinity(const ProcessorInfo& info, DWORD threadClass)
{
    if (threadClass >= kClassCount)
        threadClass = 0;
    BYTE groups = kThreadClasses[threadClass].groups;
    // This replaces the table's groups, so both classes end up with the same mask here.
    if (info.playbackOnMiddleGroups &&
        (threadClass == KQ_IMAGE_EFFECT_PLAYBACK_THREAD || threadClass == KQ_VIDEO_PLAYER_THREAD))
        groups = G2 | G3;
    DWORD_PTR mask = 0;
    // With groups 0x3, 0x3C, 0x3C and 0xC0, a class marked G3 | G4 gets 0xFC.
    for (int g = 0; g < 4; ++g)
        if (groups & (1 << g))
            mask |= info.groups[g];
    return mask;
}

} // namespace kestral::detail

SIZE_T KQGetThreadStackSize(KQThreadSize size)
{
    switch (size) {
    case KQ_THREAD_SIZE_SMALL: return 0x20000;
    case KQ_THREAD_SIZE_MEDIUM: return 0x80000;
    case KQ_THREAD_SIZE_LARGE: return 0x200000;
    case KQ_THREAD_SIZE_NORMAL:
    default: return 0x100000;
    }
}

int KQGetThreadPriority(DWORD threadClass)
{
    // Fills the cached processor information; the priority itself does not depend on it.
    Processors();
    return ClassOf(threadClass).priority;
}

DWORD_PTR KQGetThreadAffinity(DWORD threadClass)
{
    return kestral::detail::ClassAffinity(Processors(), threadClass);
}

DWORD KQGetNumProcessors()
{
    return Processors().processors;
}

// Returns a running thread whose handle the caller must close, or null if creation failed.
HANDLE KQCreateThread(KQThreadStart start, void* argument, KQThreadSize size, int priority, DWORD_PTR affinity)
{
    static_assert(std::is_same_v<KQThreadStart, LPTHREAD_START_ROUTINE>);
    const kestral::detail::ProcessorInfo& info = Processors();
    // Created suspended, so that priority and affinity hold from its first instruction.
    HANDLE thread = CreateThread(nullptr, KQGetThreadStackSize(size), start, argument, CREATE_SUSPENDED, nullptr);
    if (!thread)
        return nullptr;
    SetThreadPriority(thread, priority);
    if (info.processMaskKnown) {
        // Windows rejects a thread mask that reaches outside the process mask, hence the
        // intersection. An argument of all ones becomes the whole process mask; an empty result
        // leaves the thread's affinity as it is.
        DWORD_PTR mask = affinity & info.processMask;
        if (mask)
            SetThreadAffinityMask(thread, mask);
    }
    ResumeThread(thread);
    return thread;
}

void KQInitMainThreadId()
{
    DWORD none = 0;
    // Only the first call stores an id, because 0 stands for "not set"; later calls from other
    // threads change nothing.
    g_mainThreadId.compare_exchange_strong(none, GetCurrentThreadId());
}

DWORD KQGetMainThreadId()
{
    return g_mainThreadId.load();
}

BOOL KQIsMainThread()
{
    DWORD main = g_mainThreadId.load();
    // Until KQInitMainThreadId has run, every thread gets FALSE.
    return main != 0 && main == GetCurrentThreadId() ? TRUE : FALSE;
}
