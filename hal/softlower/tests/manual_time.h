// Time for the software lower HAL that moves only when a test moves it:
// sleeps return at once and a wait ends when its condition holds or when the
// test has moved the time past its end.
#pragma once

#include "../src/time_source.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace druvel_test {

class ManualTime final : public druvel::TimeSource {
public:
    int64_t Now() override { return m_now; }
    double TicksPerSecond() override { return 1e9; }
    void Sleep(uint32_t) override {}
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t milliseconds,
                 const std::function<bool()>& done) override
    {
        const int64_t deadline = m_now + static_cast<int64_t>(milliseconds) * 1000000;
        ++waiting;
        bool finished = true;
        while (!done()) {
            if (m_now >= deadline) {
                finished = false;
                break;
            }
            cv.wait_for(lock, std::chrono::microseconds(200));
        }
        --waiting;
        return finished;
    }
    // Threads inside WaitFor: the test moves time on only while the output thread waits.
    std::atomic<int> waiting{0};
    void Advance(double milliseconds) { m_now += static_cast<int64_t>(milliseconds * 1e6); }

private:
    std::atomic<int64_t> m_now{1000000000};
};

} // namespace druvel_test
