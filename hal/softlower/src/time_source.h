// Where the software lower HAL takes its time from: the system's steady clock,
// or a clock that tests move on by hand so that frame periods pass at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace druvel {

class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual int64_t Now() = 0;
    virtual double TicksPerSecond() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Waits until `done` holds or the time has passed; true when `done` holds.
    virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t milliseconds,
                         const std::function<bool()>& done) = 0;
};

TimeSource& Time();
// Null puts the system's clock back.
void SetTimeSource(TimeSource* source);

} // namespace druvel
