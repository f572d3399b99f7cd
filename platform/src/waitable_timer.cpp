// Waitable timers on timerfd. The descriptor counts expiries; a wait reads it
// to learn whether the timer has run out, and bounds its sleep by the time
// left on the timer, so no thread is needed to signal it.
#include "kernel_object.h"
#include "platform/sync.h"

#include <cerrno>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// How soon a wait looks again at a timer whose expiry is on its way, in nanoseconds.
constexpr long long kPendingRecheck = 1000000;

struct Timer final : platform::detail::KernelObject {
    int fd = -1;
    bool manual = false;
    mutable bool state = false;
    // Set until a one-shot expiry has been read (a periodic timer stays armed):
    // the descriptor can show no time left before the expiry reaches it.
    mutable bool armed = false;
    bool periodic = false;

    ~Timer() override
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool signaled() const override
    {
        uint64_t expiries = 0;
        if (::read(fd, &expiries, sizeof expiries) == static_cast<ssize_t>(sizeof expiries) && expiries > 0) {
            state = true;
            if (!periodic)
                armed = false;
        }
        return state;
    }
    void consume() override
    {
        if (!manual)
            state = false;
    }
    long long dueInNanoseconds() const override
    {
        itimerspec left{};
        if (::timerfd_gettime(fd, &left) != 0)
            return -1;
        if (left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0) {
            // Disarmed, or run out with its expiry not yet read: the kernel may
            // still be delivering it, so an armed timer is looked at again shortly.
            return armed ? kPendingRecheck : -1;
        }
        if (left.it_value.tv_sec > 1000000000) // decades away: as good as never
            return -1;
        return static_cast<long long>(left.it_value.tv_sec) * 1000000000LL + left.it_value.tv_nsec;
    }
};

Timer* timerOf(HANDLE handle)
{
    auto* object = platform::detail::acquireObject(handle);
    auto* timer = dynamic_cast<Timer*>(object);
    if (!timer && object)
        platform::detail::releaseObject(object);
    return timer;
}

// 100-ns units since 1601 of the system clock now.
long long systemTimeNow()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<long long>((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

timespec fromHundredNanoseconds(long long ticks)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(ticks / 10000000LL);
    t.tv_nsec = static_cast<long>((ticks % 10000000LL) * 100);
    return t;
}

} // namespace

HANDLE CreateWaitableTimerW(LPSECURITY_ATTRIBUTES, BOOL manualReset, LPCWSTR name)
{
    if (name && *name) { // no process-wide timer names are kept
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* timer = new Timer;
    timer->fd = fd;
    timer->manual = manualReset != FALSE;
    SetLastError(ERROR_SUCCESS);
    return platform::detail::registerObject(timer);
}

BOOL SetWaitableTimer(HANDLE handle, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE completion, void*,
                      BOOL)
{
    if (!dueTime || period < 0 || completion) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Timer* timer = timerOf(handle);
    if (!timer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    long long relative = dueTime->QuadPart < 0 ? -dueTime->QuadPart : dueTime->QuadPart - systemTimeNow();
    itimerspec spec{};
    spec.it_value = fromHundredNanoseconds(relative);
    if (relative <= 0) // due already: a zero value would disarm the descriptor
        spec.it_value = timespec{0, 1};
    spec.it_interval = fromHundredNanoseconds(static_cast<long long>(period) * 10000);
    BOOL ok = FALSE;
    {
        std::lock_guard<std::mutex> hold(platform::detail::waitLock());
        uint64_t stale = 0;
        while (::read(timer->fd, &stale, sizeof stale) > 0) {
        }
        timer->state = false;
        ok = ::timerfd_settime(timer->fd, 0, &spec, nullptr) == 0 ? TRUE : FALSE;
        timer->armed = ok != FALSE;
        timer->periodic = period > 0;
    }
    // Waiters sleeping without a bound must learn of the new due time.
    platform::detail::waitSignal().notify_all();
    platform::detail::releaseObject(timer);
    if (!ok)
        SetLastError(ERROR_INVALID_PARAMETER);
    return ok;
}

BOOL CancelWaitableTimer(HANDLE handle)
{
    Timer* timer = timerOf(handle);
    if (!timer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    itimerspec off{};
    BOOL ok = FALSE;
    {
        std::lock_guard<std::mutex> hold(platform::detail::waitLock());
        ok = ::timerfd_settime(timer->fd, 0, &off, nullptr) == 0 ? TRUE : FALSE;
        if (ok)
            timer->armed = false;
    }
    platform::detail::releaseObject(timer);
    return ok;
}
