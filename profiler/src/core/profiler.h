// The process-wide profiler: one profile per thread in a table ordered by
// thread identifier, one recursive lock around every operation, the
// rendering state, and the biases every report is corrected by.
#pragma once

#include "host.h"
#include "name_pool.h"
#include "thread_profile.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace pombrey {

class CProfiler {
public:
    // Opens a profile for the calling thread at once.
    explicit CProfiler(CProfilerHost& host);
    // Writes and releases every profile.
    ~CProfiler();
    CProfiler(const CProfiler&) = delete;
    CProfiler& operator=(const CProfiler&) = delete;

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

    // Flags count by their low byte.
    void CreateNewNodeEx(const char* name, const wchar_t* text, int copyName);
    void CloseCurrentNode();
    void SetRenderingState(int rendering);
    bool IsBiasKnown();
    void SetBiasApproximationFrom(std::uint32_t count);
    void DumpResults(int force, int currentThreadOnly);

    // What the profiles use, under the lock.
    CProfilerHost& Host() { return m_host; }
    CNamePool& Pool() { return m_pool; }
    std::uint64_t Frequency() const { return m_frequency; }
    double TicksToSeconds(Ticks ticks) const;
    // Read from "QUILL_PROFILING_KEEP_MIN_ENABLED" at the first close, then kept.
    bool KeepMin();
    Ticks OutsideBias() const { return m_outsideBias; }
    Ticks InsideBias() const { return m_insideBias; }
    void SetBiases(Ticks outside, Ticks inside);

    // For inspection, under the lock.
    CThreadProfile* FindProfile(std::uint32_t threadId);
    std::size_t ProfileCount() const { return m_threads.size(); }

private:
    CThreadProfile& ProfileOfCallingThread();
    void Dump(CThreadProfile& profile);
    void ReleaseAll();

    CProfilerHost& m_host;
    CNamePool m_pool; // destroyed after every profile
    std::uint64_t m_frequency;
    std::recursive_mutex m_lock;
    std::map<std::uint32_t, std::unique_ptr<CThreadProfile>> m_threads;
    unsigned char m_rendering = 0;
    Ticks m_outsideBias = 0;
    Ticks m_insideBias = 0;
    bool m_biasKnown = false;
    std::optional<bool> m_keepMin;
};

// Holds the profiler's lock for a scope.
class CProfilerLock {
public:
    explicit CProfilerLock(CProfiler& profiler) : m_profiler(profiler) { m_profiler.Lock(); }
    ~CProfilerLock() { m_profiler.Unlock(); }
    CProfilerLock(const CProfilerLock&) = delete;
    CProfilerLock& operator=(const CProfilerLock&) = delete;

private:
    CProfiler& m_profiler;
};

} // namespace pombrey
