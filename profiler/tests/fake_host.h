// A host whose counter, thread, calendar and switches the test sets, and
// which keeps the reports it is given (or writes them as the system does).
#pragma once

#include "host.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pombrey_test {

class FakeHost : public pombrey::CProfilerHost {
public:
    // Every read gives `now` and then moves it on by `step`.
    pombrey::Ticks ReadCounter() override
    {
        const pombrey::Ticks value = now;
        now += step;
        ++reads;
        return value;
    }
    std::uint64_t CounterFrequency() override { return frequency; }
    std::uint32_t CurrentThreadId() override { return thread; }
    std::int64_t CalendarNow() override { return calendar; }
    bool LocalTime(std::int64_t when, std::tm& out) override
    {
        if (!localTimeWorks)
            return false;
        const std::time_t t = static_cast<std::time_t>(when);
        return gmtime_r(&t, &out) != nullptr;
    }
    bool IsSwitchOn(const char* name) override
    {
        const auto it = switches.find(name);
        return it != switches.end() && pombrey::IsSwitchValueOn(it->second.c_str());
    }
    void WriteTextReport(const std::string& report) override
    {
        reports.push_back(report);
        if (files)
            files->WriteTextReport(report);
    }
    void WriteCsvRows(const std::string& fileName, const std::string& rows) override
    {
        csv.emplace_back(fileName, rows);
        if (files)
            files->WriteCsvRows(fileName, rows);
    }

    pombrey::Ticks now = 0;
    pombrey::Ticks step = 0;
    int reads = 0;
    std::uint64_t frequency = 1000;
    std::uint32_t thread = 100;
    std::int64_t calendar = 1296076500; // 2011-01-26 21:15:00 UTC
    bool localTimeWorks = true;
    std::map<std::string, std::string> switches;
    std::vector<std::string> reports;
    std::vector<std::pair<std::string, std::string>> csv;
    // Writes the reports as files too, when set.
    pombrey::CProfilerHost* files = nullptr;
};

} // namespace pombrey_test
