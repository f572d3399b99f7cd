/*
 * Supplies the two clocks behind the Clock interface: SystemClock hands out one shared object that
 * reads steady time and waits in real milliseconds, while ManualClock keeps a counter under its
 * own lock that Advance moves and Sleep moves through Advance.
 */
#include "consumers/clock.h"

#include <chrono>
#include <thread>

namespace vusk_consumers {

namespace {

class SteadyClock final : public Clock {
public:
    uint64_t Now() override
    {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline) override
    {
        if (deadline == kForever) {
            cv.wait(lock);
            return;
        }
        const uint64_t now = Now();
        // A deadline already reached returns at once with the lock still held. The test also keeps
        // the unsigned subtraction from wrapping into a huge wait.
        if (deadline > now)
            cv.wait_for(lock, std::chrono::milliseconds(deadline - now));
    }
    void Sleep(DWORD milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

} // namespace

Clock& SystemClock()
{
    static SteadyClock clock;
    return clock;
}

uint64_t ManualClock::Now()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_now;
}

void ManualClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline)
{
    if (deadline != kForever && Now() >= deadline)
        return;
    // Advance does not notify cv, so the wait is cut into short real steps, after which the caller
    // tests the time again.
    cv.wait_for(lock, std::chrono::milliseconds(1));
}

void ManualClock::Sleep(DWORD milliseconds)
{
    Advance(milliseconds);
    std::this_thread::yield();
}

void ManualClock::Advance(uint64_t milliseconds)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_now += milliseconds;
}

} // namespace vusk_consumers
