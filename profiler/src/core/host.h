// What the profiler asks of the world: the counter, the calling thread, the
// calendar clock, its switches and where reports go. The system host answers
// with CLOCK_MONOTONIC in nanoseconds, kernel thread identifiers, the
// environment and report files; tests give their own host so that every
// figure of a report is known in advance.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

namespace pombrey {

using Ticks = std::int64_t;

class CProfilerHost {
public:
    virtual ~CProfilerHost() = default;
    virtual Ticks ReadCounter() = 0;
    virtual std::uint64_t CounterFrequency() = 0;
    virtual std::uint32_t CurrentThreadId() = 0;
    // Seconds since 1 January 1970.
    virtual std::int64_t CalendarNow() = 0;
    virtual bool LocalTime(std::int64_t calendar, std::tm& out) = 0;
    // Whether the named switch is on (see IsSwitchValueOn).
    virtual bool IsSwitchOn(const char* name) = 0;
    // Appends one thread's report to the text report, all of it or nothing.
    virtual void WriteTextReport(const std::string& report) = 0;
    // Appends one thread's rows to the named CSV file.
    virtual void WriteCsvRows(const std::string& fileName, const std::string& rows) = 0;
};

// A switch is on when its value is "YES" in any case; values of 80
// characters or more are ignored.
bool IsSwitchValueOn(const char* value);

// The folder of the report files: "QUILL_PROFILING_REPORT_FOLDER" when set,
// else "tovaline/profiler" under $XDG_STATE_HOME (or ~/.local/state).
std::string ReportFolder();

class CSystemHost final : public CProfilerHost {
public:
    Ticks ReadCounter() override;
    std::uint64_t CounterFrequency() override;
    std::uint32_t CurrentThreadId() override;
    std::int64_t CalendarNow() override;
    bool LocalTime(std::int64_t calendar, std::tm& out) override;
    bool IsSwitchOn(const char* name) override;
    void WriteTextReport(const std::string& report) override;
    void WriteCsvRows(const std::string& fileName, const std::string& rows) override;

private:
    // Appends under an advisory lock, so that reports of several processes
    // do not interleave; false with the reason in `error`.
    static bool AppendLocked(const std::string& path, const std::string& bytes, std::string& error);
    void ReportFailure(const std::string& path, const std::string& error);

    std::once_flag m_failureTold;
};

} // namespace pombrey
