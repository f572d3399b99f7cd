/*
 * Keeps one process-wide clock behind an atomic pointer that callers reach through Time(); it
 * starts as the steady system clock, and SetTimeSource can swap it without a lock.
 */
#include "time_source.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace druvel {
namespace {

class SteadyTime final : public TimeSource {
public:
    int64_t Now() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Now() counts nanoseconds, so this has to stay 1e9 for callers that turn ticks into time.
    double TicksPerSecond() override { return 1e9; }
    void Sleep(uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t milliseconds,
                 const std::function<bool()>& done) override
    {
        return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
    }
};

SteadyTime g_steady;
std::atomic<TimeSource*> g_source{&g_steady};

} // namespace

TimeSource& Time()
{
    return *g_source.load();
}

void SetTimeSource(TimeSource* source)
{
    // Ownership is not taken, so a replacement must outlive its use here.
    g_source = source ? source : &g_steady;
}

} // namespace druvel
