// Work of a scan spread over a few threads: jobs numbered from 0, each run once,
// the calling thread taking its share.
#pragma once

#include <platform/processors.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Quaymark {

// The threads a spread asked for `threads` (0: as many as the processors allow)
// runs on, at most `most` and at least one.
inline unsigned SpreadThreads(unsigned threads, unsigned most)
{
    const unsigned cores = platform::ProcessorsWeMayRunOn();
    return std::max(1u, threads == 0 ? std::min(cores, most) : std::min(threads, most));
}

// Runs job(i) once for every i below `count` on up to `threads` threads (0: as
// many as the processors allow), at most `most`, no more than `warranted` + 1,
// this thread among them. The first exception a job throws stops the taking of
// new jobs and is thrown again here once every thread is done.
template <class Job>
void RunSpread(std::size_t count, std::size_t warranted, unsigned threads, unsigned most, const Job& job)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto work = [&] {
        try {
            for (std::size_t i = next++; i < count && !failed; i = next++)
                job(i);
        } catch (...) {
            std::lock_guard hold(failureLock);
            if (!failure)
                failure = std::current_exception();
            failed = true;
        }
    };
    const unsigned wanted = SpreadThreads(threads, most);
    const auto helpers = static_cast<unsigned>(std::min<std::size_t>(wanted, warranted + 1)) - 1;
    std::vector<std::thread> helping;
    try {
        for (unsigned i = 0; i < helpers; ++i)
            helping.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers: this thread takes what they would have.
    }
    work();
    for (std::thread& thread : helping)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Runs job(i) once for every i below `count`, `perShare` of them after another
// on each thread's turn, on up to `most` threads (as many as the processors
// allow), this thread among them.
template <class Job> void RunInShares(std::size_t count, std::size_t perShare, unsigned most, const Job& job)
{
    const std::size_t shares = (count + perShare - 1) / perShare;
    RunSpread(shares, shares > 0 ? shares - 1 : 0, 0, most, [&](std::size_t share) {
        const std::size_t end = std::min(count, (share + 1) * perShare);
        for (std::size_t i = share * perShare; i < end; ++i)
            job(i);
    });
}

} // namespace Quaymark
