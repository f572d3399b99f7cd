// The consumer manager's sense of time: its 1 s notification delay, 4 s
// polling, 60 s sweep, lock time-outs and the import worker's timers all ask
// one clock, so that a test can run them on a clock it moves by hand.
#pragma once

#include <platform/wintypes.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vusk_consumers {

constexpr uint64_t kForever = UINT64_MAX;

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start.
    virtual uint64_t Now() = 0;
    // Waits on `cv` until notified, or until the clock reaches `deadline`
    // (kForever: no limit). May return early: callers test their condition
    // and the time again.
    virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline) = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
};

// The steady clock of the machine.
Clock& SystemClock();

// A clock that moves only when told (Advance) or when a thread sleeps on it
// (Sleep moves it by the time slept). Waiters look at it again every
// millisecond of real time.
class ManualClock final : public Clock {
public:
    uint64_t Now() override;
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline) override;
    void Sleep(DWORD milliseconds) override;
    void Advance(uint64_t milliseconds);

private:
    std::mutex m_lock;
    uint64_t m_now = 1000;
};

} // namespace vusk_consumers
