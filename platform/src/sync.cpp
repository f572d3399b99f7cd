#include "platform/sync.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "kernel_object.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

// ---- critical sections ------------------------------------------------------

CRITICAL_SECTION::CRITICAL_SECTION()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CRITICAL_SECTION::~CRITICAL_SECTION() { pthread_mutex_destroy(&mutex); }

void InitializeCriticalSection(LPCRITICAL_SECTION) {}
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION, DWORD) { return TRUE; }
void DeleteCriticalSection(LPCRITICAL_SECTION) {}

void EnterCriticalSection(LPCRITICAL_SECTION cs)
{
    pthread_mutex_lock(&cs->mutex);
    cs->OwningThread = GetCurrentThreadId();
    ++cs->RecursionCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs)
{
    if (pthread_mutex_trylock(&cs->mutex) != 0)
        return FALSE;
    cs->OwningThread = GetCurrentThreadId();
    ++cs->RecursionCount;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs)
{
    if (--cs->RecursionCount == 0)
        cs->OwningThread = 0;
    pthread_mutex_unlock(&cs->mutex);
}

// ---- waitable objects -------------------------------------------------------

namespace platform::detail {
namespace {

struct Table {
    std::mutex lock;
    std::condition_variable signal;
    std::unordered_set<KernelObject*> live;
};

Table& table()
{
    static Table* t = new Table; // never destroyed: threads may outlive static teardown
    return *t;
}

} // namespace

std::mutex& waitLock() { return table().lock; }
std::condition_variable& waitSignal() { return table().signal; }

HANDLE registerObject(KernelObject* object)
{
    std::lock_guard<std::mutex> hold(waitLock());
    table().live.insert(object);
    return object;
}

KernelObject* acquireObject(HANDLE handle)
{
    std::lock_guard<std::mutex> hold(waitLock());
    auto* object = static_cast<KernelObject*>(handle);
    if (!handle || !table().live.count(object))
        return nullptr;
    object->refs.fetch_add(1);
    return object;
}

void releaseObject(KernelObject* object)
{
    if (!object)
        return;
    {
        std::lock_guard<std::mutex> hold(waitLock());
        if (object->refs.fetch_sub(1) != 1)
            return;
        table().live.erase(object);
    }
    delete object;
}

} // namespace platform::detail

using platform::detail::KernelObject;

namespace {

struct Event;
std::map<std::wstring, Event*>& namedEvents()
{
    static auto* m = new std::map<std::wstring, Event*>;
    return *m;
}

struct Event final : KernelObject {
    bool manual = false;
    bool state = false;
    std::wstring name;
    bool signaled() const override { return state; }
    void consume() override
    {
        if (!manual)
            state = false;
    }
    ~Event() override
    {
        if (!name.empty()) {
            std::lock_guard<std::mutex> hold(platform::detail::waitLock());
            auto it = namedEvents().find(name);
            if (it != namedEvents().end() && it->second == this)
                namedEvents().erase(it);
        }
    }
};

Event* eventOf(HANDLE h)
{
    return dynamic_cast<Event*>(platform::detail::acquireObject(h));
}

} // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    auto& lock = platform::detail::waitLock();
    if (name && *name) {
        std::unique_lock<std::mutex> hold(lock);
        auto it = namedEvents().find(name);
        if (it != namedEvents().end()) {
            it->second->refs.fetch_add(1);
            SetLastError(ERROR_ALREADY_EXISTS);
            return it->second;
        }
    }
    auto* e = new Event;
    e->manual = manualReset != FALSE;
    e->state = initialState != FALSE;
    HANDLE h = platform::detail::registerObject(e);
    if (name && *name) {
        std::lock_guard<std::mutex> hold(lock);
        e->name = name;
        namedEvents()[e->name] = e;
    }
    SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(platform::detail::waitLock());
    auto it = namedEvents().find(name);
    if (it == namedEvents().end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    it->second->refs.fetch_add(1);
    return it->second;
}

static BOOL setEventState(HANDLE h, bool state)
{
    Event* e = eventOf(h);
    if (!e) {
        if (auto* other = platform::detail::acquireObject(h))
            platform::detail::releaseObject(other);
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> hold(platform::detail::waitLock());
        e->state = state;
    }
    if (state)
        platform::detail::waitSignal().notify_all();
    platform::detail::releaseObject(e);
    return TRUE;
}

BOOL SetEvent(HANDLE event) { return setEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return setEventState(event, false); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<KernelObject*> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        KernelObject* o = platform::detail::acquireObject(handles[i]);
        if (!o) {
            for (auto* held : objects)
                platform::detail::releaseObject(held);
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(o);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    DWORD result = WAIT_TIMEOUT;
    {
        std::unique_lock<std::mutex> hold(platform::detail::waitLock());
        for (;;) {
            if (waitAll) {
                bool all = true;
                for (auto* o : objects)
                    all = all && o->signaled();
                if (all) {
                    for (auto* o : objects)
                        o->consume();
                    result = WAIT_OBJECT_0;
                    break;
                }
            } else {
                bool found = false;
                for (DWORD i = 0; i < count; ++i) {
                    if (objects[i]->signaled()) {
                        objects[i]->consume();
                        result = WAIT_OBJECT_0 + i;
                        found = true;
                        break;
                    }
                }
                if (found)
                    break;
            }
            if (milliseconds == 0)
                break;
            // A timer signals itself: sleep no longer than the nearest one runs.
            long long due = -1;
            for (auto* o : objects) {
                const long long left = o->dueInNanoseconds();
                if (left >= 0 && (due < 0 || left < due))
                    due = left;
            }
            const auto now = std::chrono::steady_clock::now();
            if (due >= 0 && (milliseconds == INFINITE || now + std::chrono::nanoseconds(due) < deadline)) {
                platform::detail::waitSignal().wait_until(hold, now + std::chrono::nanoseconds(due));
            } else if (milliseconds == INFINITE) {
                platform::detail::waitSignal().wait(hold);
            } else if (platform::detail::waitSignal().wait_until(hold, deadline) == std::cv_status::timeout) {
                // Check once more: the state may have changed right at the deadline.
                if (std::chrono::steady_clock::now() >= deadline) {
                    milliseconds = 0;
                }
            }
        }
    }
    for (auto* o : objects)
        platform::detail::releaseObject(o);
    return result;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, TRUE, milliseconds);
}

BOOL CloseHandle(HANDLE handle)
{
    KernelObject* o = platform::detail::acquireObject(handle);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The last handle completes what the object keeps until its close; another thread's
    // passing reference lets the object's end do it.
    const bool closed = o->refs.load() != 2 || o->closing();
    const DWORD error = GetLastError();
    platform::detail::releaseObject(o); // the reference just taken
    platform::detail::releaseObject(o); // the handle's own reference
    if (closed)
        return TRUE;
    SetLastError(error);
    return FALSE;
}

BOOL DuplicateHandleRef(HANDLE handle)
{
    return platform::detail::acquireObject(handle) ? TRUE : FALSE;
}

// ---- interlocked ------------------------------------------------------------

LONG InterlockedIncrement(volatile LONG* t) { return __atomic_add_fetch(t, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(volatile LONG* t) { return __atomic_sub_fetch(t, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* t, LONG v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
LONG InterlockedExchangeAdd(volatile LONG* t, LONG v) { return __atomic_fetch_add(t, v, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(volatile LONG* t, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
LONGLONG InterlockedIncrement64(volatile LONGLONG* t) { return __atomic_add_fetch(t, 1, __ATOMIC_SEQ_CST); }
LONGLONG InterlockedDecrement64(volatile LONGLONG* t) { return __atomic_sub_fetch(t, 1, __ATOMIC_SEQ_CST); }
LONGLONG InterlockedExchange64(volatile LONGLONG* t, LONGLONG v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
LONGLONG InterlockedExchangeAdd64(volatile LONGLONG* t, LONGLONG v) { return __atomic_fetch_add(t, v, __ATOMIC_SEQ_CST); }
LONGLONG InterlockedCompareExchange64(volatile LONGLONG* t, LONGLONG exchange, LONGLONG comparand)
{
    __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
void* InterlockedExchangePointer(void* volatile* t, void* v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
void* InterlockedCompareExchangePointer(void* volatile* t, void* exchange, void* comparand)
{
    __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// ---- clocks -----------------------------------------------------------------

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ULONGLONG GetTickCount64()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
DWORD timeGetTime() { return GetTickCount(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter)
{
    if (!counter)
        return FALSE;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    counter->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency)
        return FALSE;
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}

static void fillSystemTime(SYSTEMTIME* out, bool local)
{
    if (!out)
        return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    time_t secs = ts.tv_sec;
    if (local)
        localtime_r(&secs, &tm);
    else
        gmtime_r(&secs, &tm);
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

void GetSystemTime(SYSTEMTIME* time) { fillSystemTime(time, false); }
void GetLocalTime(SYSTEMTIME* time) { fillSystemTime(time, true); }

void GetSystemTimeAsFileTime(FILETIME* time)
{
    if (!time)
        return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // 100-nanosecond intervals since 1601-01-01.
    constexpr ULONGLONG kEpochDelta = 116444736000000000ull;
    ULONGLONG v = kEpochDelta + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ull +
                  static_cast<ULONGLONG>(ts.tv_nsec) / 100u;
    time->dwLowDateTime = static_cast<DWORD>(v);
    time->dwHighDateTime = static_cast<DWORD>(v >> 32);
}
