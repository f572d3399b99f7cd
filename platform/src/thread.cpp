/*
 * Provides the Windows thread calls, last-error values and processor queries on top of pthreads
 * and Linux system calls. CreateThread registers a counted Thread object and starts threadMain,
 * which waits until it is not suspended, applies the stored affinity and priority, and runs the
 * routine. The end is announced from a destructor of thread-specific data, which publishes the
 * exit code and wakes the waiters. Calls that take a real thread handle look it up through
 * threadOf, work on the state under the shared wait lock, and give their reference back. Error
 * numbers of the system are translated to Windows codes, and some of those codes back to message
 * text.
 */
#include "platform/thread.h"
#include "kernel_object.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using platform::detail::KernelObject;

namespace {

// Each thread has its own value, so a failure in one does not overwrite what another is about to
// read.
thread_local DWORD t_lastError = 0;

// Shared by the holders of the handle and the running thread, and kept alive by the reference
// count. Once the thread exists, the fields that other threads change or read are used under the
// wait lock; `result` and `lastRound` are used by the running thread alone.
struct Thread final : KernelObject {
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    pthread_t pthread{};
    // Written by the new thread before it runs the routine; read under the wait lock.
    pid_t tid = 0;
    bool finished = false;
    // Set at creation and cleared by ResumeThread. It holds the thread back before its routine
    // starts; nothing sets it again later.
    bool suspended = false;
    // Stays STILL_ACTIVE until signalFinished, even when the routine has already returned.
    DWORD exitCode = STILL_ACTIVE;
    int priority = THREAD_PRIORITY_NORMAL;
    // Tells a mask that was asked for from the empty set the field starts with, so threadMain does
    // not apply an empty one.
    bool affinitySet = false;
    cpu_set_t affinity{};
    // The routine's result, published when the thread's handle is signalled.
    DWORD result = 0;
    bool lastRound = false;

    bool signaled() const override { return finished; }
};

// The count after `key` in the text of a /proc status file; -1 where it is not there.
long long StatusCount(const char* text, const char* key)
{
    // The keys begin with a line break, so they match only at the start of a line. strtoll skips
    // the tab after the colon: "\nThreads:\t12" gives 12.
    const char* at = std::strstr(text, key);
    return at ? std::strtoll(at + std::strlen(key), nullptr, 10) : -1;
}

// Whether the processes and threads of the user are as many as the limit on them
// (RLIMIT_NPROC, ulimit -u) allows, counted over the status files of the system's
// processes, without an allocation (the other cause of the same answer is memory
// that ran out). The super-user is not held to the limit.
bool AtTheLimitOnProcesses()
{
    rlimit limit{};
    const uid_t user = ::getuid();
    // Where the limit or /proc cannot be read the answer is false, and CreateThread then reports a
    // want of memory.
    if (::getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || user == 0)
        return false;
    const int processes = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (processes < 0)
        return false;
    unsigned long long tasks = 0;
    alignas(dirent64) char entries[4096];
    // getdents64 fills a buffer on the stack, where opendir would allocate. Both loops stop as
    // soon as the count reaches the limit, since more would not change the answer.
    for (ssize_t got; tasks < limit.rlim_cur && (got = ::getdents64(processes, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; at < got && tasks < limit.rlim_cur;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            // Records differ in length, so each one says where the next begins. The step is taken
            // before the tests below, so that every `continue` moves on.
            at += entry->d_reclen;
            // Directories of processes are named by their number, which does not start with 0;
            // entries such as "self" or "meminfo" are passed over.
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;
            // "/status" has seven characters, and the size of d_name already counts a terminator,
            // so the longest name fits.
            char path[sizeof entry->d_name + 8];
            std::snprintf(path, sizeof path, "%s/status", entry->d_name);
            const int file = ::openat(processes, path, O_RDONLY | O_CLOEXEC);
            // A process can end between the listing and this call, so a file that does not open is
            // skipped and not taken as a failure.
            if (file < 0)
                continue;
            char text[4096];
            const ssize_t read = ::read(file, text, sizeof text - 1);
            ::close(file);
            if (read <= 0)
                continue;
            text[read] = '\0';
            // The real user is the first figure after "Uid:".
            if (StatusCount(text, "\nUid:") == static_cast<long long>(user))
                tasks += static_cast<unsigned long long>(std::max(0ll, StatusCount(text, "\nThreads:")));
        }
    }
    ::close(processes);
    return tasks >= limit.rlim_cur;
}

// A lower nice value means more processor time, so the scale runs the other way from the Windows
// one. Levels without a case of their own take 5 or -5 by their sign: 7 gives -5.
int niceFor(int priority)
{
    switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_NORMAL: return 0;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -20;
    default: return priority < 0 ? 5 : -5;
    }
}

// Applies the nice value; a raise refused for want of privileges is not an error.
void applyPriority(pid_t tid, int priority)
{
    // An id of 0 would mean the calling thread to setpriority, so without this test a thread that
    // is not running yet would change the priority of its caller.
    if (tid == 0)
        return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceFor(priority));
}

// Declared ahead because the key's destructor needs the key, and the key is created with that
// destructor.
pthread_key_t finishKey();

void signalFinished(Thread* t)
{
    {
        std::lock_guard<std::mutex> hold(platform::detail::waitLock());
        // The code is stored under the same lock as `finished`, so whoever sees the thread
        // finished under that lock also reads its final code.
        t->exitCode = t->result;
        t->finished = true;
    }
    // All waits in this file share one condition variable, so everyone is woken and tests their
    // own condition again. The release comes last, as it may destroy the object.
    platform::detail::waitSignal().notify_all();
    platform::detail::releaseObject(t); // the running thread's own reference
}

// A thread's handle is signalled once the thread has let go of its
// thread-specific data, as a Windows thread's handle is signalled after its
// detach notifications: libraries free their per-thread caches (Qt's fonts,
// for one) from their key destructors, and a caller that waits for the thread
// and then ends the process must not race them. The destructor puts its value
// back once, so it runs again in the round after every other key's.
void finishAfterThreadData(void* arg)
{
    auto* t = static_cast<Thread*>(arg);
    if (!t->lastRound) {
        t->lastRound = true;
        // pthreads clears the value before it calls the destructor; setting it again asks for
        // another round. If that fails, no further call would come, so the thread is signalled at
        // once.
        if (pthread_setspecific(finishKey(), t) == 0)
            return;
    }
    signalFinished(t);
}

pthread_key_t finishKey()
{
    // Created once, on first use. A failure is kept as -1, which threadMain tests for.
    static const pthread_key_t key = [] {
        pthread_key_t k{};
        if (pthread_key_create(&k, finishAfterThreadData) != 0)
            return static_cast<pthread_key_t>(-1);
        return k;
    }();
    return key;
}

void* threadMain(void* arg)
{
    auto* t = static_cast<Thread*>(arg);
    {
        std::unique_lock<std::mutex> hold(platform::detail::waitLock());
        // Recorded before the wait below. CreateThread waits for this id when the caller asks for
        // it, and for a suspended thread it would otherwise not return.
        t->tid = static_cast<pid_t>(syscall(SYS_gettid));
        // A suspended thread waits here for ResumeThread.
        platform::detail::waitSignal().wait(hold, [t] { return !t->suspended; });
        // Affinity and priority set while the thread was suspended were only stored, and take
        // effect here, before the routine runs.
        if (t->affinitySet)
            sched_setaffinity(t->tid, sizeof t->affinity, &t->affinity);
        applyPriority(t->tid, t->priority);
    }
    // Kept apart from exitCode, so GetExitCodeThread goes on reporting STILL_ACTIVE until the
    // handle is signalled.
    t->result = t->start(t->parameter);
    const pthread_key_t key = finishKey();
    // Without a usable key no destructor would run and waiters would hang, so the end is signalled
    // directly.
    if (key == static_cast<pthread_key_t>(-1) || pthread_setspecific(key, t) != 0)
        signalFinished(t);
    return nullptr;
}

// On success the caller holds a reference and must release it on every path. A handle of another
// kind of object gives null, and its reference is dropped here.
Thread* threadOf(HANDLE h)
{
    KernelObject* o = platform::detail::acquireObject(h);
    auto* t = dynamic_cast<Thread*>(o);
    if (!t && o)
        platform::detail::releaseObject(o);
    return t;
}

// Pseudo handles with the values Windows uses. They name no registered object, so functions that
// accept kCurrentThread compare with it before they call threadOf.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

} // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

// The storage failed the transfer (EIO): a failing disk, a lost network mount.
constexpr DWORD kErrorIoDevice = 1117;
// A write past the limit on a file's size (ulimit -f, or the file system's own).
constexpr DWORD kErrorFileTooLarge = 223;
constexpr char kAtTheLimitOnProcesses[] =
    "No thread can be started: the user runs as many processes and threads as the limit on them (ulimit -u) allows";

// Several system errors share one Windows code, so the way back is not exact: EPERM becomes
// ERROR_ACCESS_DENIED, which SystemMessageOf describes with the text of EACCES. An error without a
// case becomes ERROR_INVALID_FUNCTION.
DWORD Win32ErrorFromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return kErrorFileTooLarge;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EISDIR: return ERROR_DIRECTORY;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EIO: return kErrorIoDevice;
    case ENOSYS:
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECANCELED: return ERROR_CANCELLED;
    default: return ERROR_INVALID_FUNCTION;
    }
}

// Returns null for a success, another facility or a code without a case, so the caller needs a
// text of its own for those. For 0x80070005 the facility is Win32 and the code is 5, access
// denied, so the text is that of EACCES. The caller does not own the string and must not free it.
const char* SystemMessageOf(HRESULT hr)
{
    if (!FAILED(hr) || (HRESULT_FACILITY(hr) != FACILITY_WIN32 && HRESULT_FACILITY(hr) != FACILITY_STORAGE))
        return nullptr;
    // Answered before the switch because no errno value stands for this limit alone; CreateThread
    // sets the code after counting the tasks.
    if (HRESULT_CODE(hr) == ERROR_MAX_THRDS_REACHED)
        return kAtTheLimitOnProcesses;
    int err = 0;
    switch (HRESULT_CODE(hr)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: err = ENOENT; break;
    case ERROR_ACCESS_DENIED: err = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: err = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: err = ENOSPC; break;
    case kErrorFileTooLarge: err = EFBIG; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: err = ENOMEM; break;
    case ERROR_TOO_MANY_OPEN_FILES: err = EMFILE; break;
    case ERROR_FILENAME_EXCED_RANGE: err = ENAMETOOLONG; break;
    case ERROR_DIR_NOT_EMPTY: err = ENOTEMPTY; break;
    case ERROR_WRITE_PROTECT: err = EROFS; break;
    case ERROR_TIMEOUT: err = ETIMEDOUT; break;
    case kErrorIoDevice: err = EIO; break;
    default: return nullptr;
    }
    return std::strerror(err);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* t = new Thread;
    t->start = start;
    t->parameter = parameter;
    t->suspended = (creationFlags & CREATE_SUSPENDED) != 0;
    // Both references exist before the thread starts, because a short routine can finish and
    // release its own before pthread_create returns here.
    t->refs.store(2); // the handle and the running thread
    HANDLE h = platform::detail::registerObject(t);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins the thread: waiting goes through the handle, and the system frees its stack
    // when it ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) {
        SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages and then to the system's minimum: with pages of 4096, a request
        // for 5000 becomes 8192. A size of 0 keeps the default of the system.
        SIZE_T size = (stackSize + page - 1) / page * page;
        if (size < static_cast<SIZE_T>(PTHREAD_STACK_MIN))
            size = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attr, size);
    }
    int rc = pthread_create(&t->pthread, &attr, threadMain, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread will run to give back its reference, so the count is lowered to the one
        // released on the next line.
        t->refs.store(1);
        platform::detail::releaseObject(t);
        // The system says EAGAIN for a user at the limit on processes as for no room
        // for another thread's stack (under a limit on the address space), which is
        // a want of memory, as its own thread creation says.
        SetLastError(rc != EAGAIN            ? Win32ErrorFromErrno(rc)
                     : AtTheLimitOnProcesses() ? ERROR_MAX_THRDS_REACHED
                                               : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) {
        // The id is the kernel thread id, known once the thread has started.
        std::unique_lock<std::mutex> hold(platform::detail::waitLock());
        // The lock is let go in each round, because the new thread needs it to record its id.
        while (t->tid == 0) {
            hold.unlock();
            sched_yield();
            hold.lock();
        }
        *threadId = static_cast<DWORD>(t->tid);
    }
    return h;
}

// Returns the suspend count from before the call, which here is 0 or 1, or -1 as a DWORD for a
// handle that is not a thread's. Resuming a thread that already runs changes nothing.
DWORD ResumeThread(HANDLE thread)
{
    Thread* t = threadOf(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    DWORD previous;
    {
        std::lock_guard<std::mutex> hold(platform::detail::waitLock());
        previous = t->suspended ? 1 : 0;
        t->suspended = false;
    }
    // Wakes threadMain, which tests `suspended` again under the lock; other waiters find their
    // condition unchanged and go back to sleep.
    platform::detail::waitSignal().notify_all();
    platform::detail::releaseObject(t);
    return previous;
}

BOOL SetThreadPriority(HANDLE thread, int priority)
{
    if (priority < THREAD_PRIORITY_IDLE || priority > THREAD_PRIORITY_TIME_CRITICAL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (thread == kCurrentThread) {
        applyPriority(currentTid(), priority);
        return TRUE;
    }
    Thread* t = threadOf(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    pid_t tid;
    {
        std::lock_guard<std::mutex> hold(platform::detail::waitLock());
        t->priority = priority;
        // A suspended thread reads the stored priority itself when it is resumed, and the id of a
        // finished one may already belong to another thread, so neither is touched now.
        tid = t->suspended || t->finished ? 0 : t->tid;
    }
    applyPriority(tid, priority);
    platform::detail::releaseObject(t);
    return TRUE;
}

// For the calling thread the level is worked out from the nice value in force, so a raise that the
// system refused does not show. For other handles it is the level last stored.
int GetThreadPriority(HANDLE thread)
{
    if (thread == kCurrentThread) {
        errno = 0;
        int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(currentTid()));
        // The bounds undo niceFor: 5 gives BELOW_NORMAL, -5 gives ABOVE_NORMAL, -10 gives HIGHEST
        // and -20 gives TIME_CRITICAL. Values in between fall into the nearest band above or
        // below.
        if (nice >= 19)
            return THREAD_PRIORITY_IDLE;
        if (nice >= 10)
            return THREAD_PRIORITY_LOWEST;
        if (nice > 0)
            return THREAD_PRIORITY_BELOW_NORMAL;
        if (nice == 0)
            return THREAD_PRIORITY_NORMAL;
        if (nice > -10)
            return THREAD_PRIORITY_ABOVE_NORMAL;
        if (nice > -20)
            return THREAD_PRIORITY_HIGHEST;
        return THREAD_PRIORITY_TIME_CRITICAL;
    }
    Thread* t = threadOf(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    int p;
    {
        std::lock_guard<std::mutex> hold(platform::detail::waitLock());
        p = t->priority;
    }
    platform::detail::releaseObject(t);
    return p;
}

// Bit i stands for processor i, so processors 0 and 2 give 5. Processors past the width of
// DWORD_PTR have no bit and are left out.
static DWORD_PTR maskOf(const cpu_set_t& set)
{
    DWORD_PTR mask = 0;
    for (unsigned i = 0; i < sizeof(DWORD_PTR) * 8; ++i)
        if (CPU_ISSET(i, &set))
            mask |= DWORD_PTR{1} << i;
    return mask;
}

BOOL GetProcessAffinityMask(HANDLE, DWORD_PTR* processMask, DWORD_PTR* systemMask)
{
    if (!processMask || !systemMask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return FALSE;
    }
    *processMask = maskOf(set);
    long n = sysconf(_SC_NPROCESSORS_CONF);
    DWORD_PTR all = 0;
    // Sets one bit for each configured processor, so 8 of them give 0xFF. The second bound keeps
    // the shift below the width of the type.
    for (long i = 0; i < n && i < static_cast<long>(sizeof(DWORD_PTR) * 8); ++i)
        all |= DWORD_PTR{1} << i;
    *systemMask = all;
    return TRUE;
}

// Returns the mask that held before, or 0 on failure, which is why a mask of 0 is refused and a
// previous mask of 0 is not returned on success.
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask)
{
    if (mask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned i = 0; i < sizeof(DWORD_PTR) * 8; ++i)
        if (mask & (DWORD_PTR{1} << i))
            CPU_SET(i, &set);

    pid_t tid = 0;
    Thread* t = nullptr;
    if (thread == kCurrentThread) {
        tid = currentTid();
    } else {
        t = threadOf(thread);
        if (!t) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
    }
    DWORD_PTR previous = 0;
    bool ok = true;
    {
        std::lock_guard<std::mutex> hold(platform::detail::waitLock());
        if (t) {
            // With 0 the mask is just stored, and threadMain applies it when the thread starts to
            // run.
            tid = t->suspended || t->finished ? 0 : t->tid;
            if (t->affinitySet)
                previous = maskOf(t->affinity);
            t->affinity = set;
            t->affinitySet = true;
        }
        if (tid != 0) {
            cpu_set_t old;
            CPU_ZERO(&old);
            // What the system reports takes the place of the stored mask, as it is the set really
            // in force.
            if (sched_getaffinity(tid, sizeof old, &old) == 0)
                previous = maskOf(old);
            // Done under the lock: signalFinished needs the same lock, so the thread cannot end
            // and leave a stale id between the test and this call.
            ok = sched_setaffinity(tid, sizeof set, &set) == 0;
        }
    }
    if (t)
        platform::detail::releaseObject(t);
    if (!ok) {
        SetLastError(Win32ErrorFromErrno(errno));
        return 0;
    }
    // Reached, for one, by a suspended thread that had no mask yet. The process mask stands in,
    // since 0 would read as a failure.
    if (previous == 0) {
        DWORD_PTR processMask = 0, systemMask = 0;
        GetProcessAffinityMask(kCurrentProcess, &processMask, &systemMask);
        previous = processMask;
    }
    return previous;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    Thread* t = threadOf(thread);
    // Both conditions are tested together, so the reference has to be given back when only the
    // pointer is missing. For a running thread the call succeeds and yields STILL_ACTIVE.
    if (!t || !exitCode) {
        if (t)
            platform::detail::releaseObject(t);
        SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> hold(platform::detail::waitLock());
        *exitCode = t->exitCode;
    }
    platform::detail::releaseObject(t);
    return TRUE;
}

DWORD GetThreadId(HANDLE thread)
{
    if (thread == kCurrentThread)
        return GetCurrentThreadId();
    Thread* t = threadOf(thread);
    if (!t)
        return 0;
    DWORD id;
    {
        std::lock_guard<std::mutex> hold(platform::detail::waitLock());
        // Still 0 if the new thread has not yet recorded its id; a suspended thread has one as
        // soon as it reaches its wait.
        id = static_cast<DWORD>(t->tid);
    }
    platform::detail::releaseObject(t);
    return id;
}

DWORD GetCurrentThreadId()
{
    // Kept for each thread after the first call, which saves a system call every time after that.
    thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
HANDLE GetCurrentThread() { return kCurrentThread; }
HANDLE GetCurrentProcess() { return kCurrentProcess; }

void GetSystemInfo(SYSTEM_INFO* info)
{
    if (!info)
        return;
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    // The 64 KB step in which Windows hands out address space, given as a constant and not asked
    // of the system.
    info->dwAllocationGranularity = 65536;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure; callers may divide by this count or size a pool with it, so
    // it is at least 1.
    info->dwNumberOfProcessors = static_cast<DWORD>(n > 0 ? n : 1);
    DWORD_PTR processMask = 0, systemMask = 0;
    // Where the mask cannot be read, 1 names processor 0 alone, so the mask is not empty.
    info->dwActiveProcessorMask =
        GetProcessAffinityMask(kCurrentProcess, &processMask, &systemMask) ? processMask : 1;
}
