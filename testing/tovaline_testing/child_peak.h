// Runs a piece of work in a forked child process and reports how it ended and
// how far its peak resident memory rose while it ran, so that a test can show
// a reader refusing a file without first allocating what the file claims.
#pragma once

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovaline_test {

struct ChildRun {
    bool exited = false;    // ended by _exit, not by a signal
    int signal = 0;         // the signal that ended it, if one did
    long result = 0;        // what the work returned
    long long growthKB = 0; // peak resident memory above the child's start
};

// The child starts with the parent's pages (and, in a sanitizer build, the
// sanitizer's shadow and allocator caches) already resident, so the growth is
// measured from the child's own resident size at its start to its peak
// (getrusage RUSAGE_SELF ru_maxrss, in kilobytes, taken in the child).
inline ChildRun RunInChild(const std::function<long()>& work)
{
    ChildRun run;
    int channel[2];
    if (pipe(channel) != 0)
        return run;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        long long startKB = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            long long size = 0, resident = 0;
            if (std::fscanf(statm, "%lld %lld", &size, &resident) == 2)
                startKB = resident * (sysconf(_SC_PAGESIZE) / 1024);
            std::fclose(statm);
        }
        const long result = work();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long long report[2] = {result, usage.ru_maxrss - startKB};
        const bool sent = write(channel[1], report, sizeof report) == static_cast<ssize_t>(sizeof report);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    long long report[2] = {};
    const bool received = child > 0 && read(channel[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(channel[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0 && received;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    run.result = static_cast<long>(report[0]);
    run.growthKB = report[1];
    return run;
}

// Holds the calling process's address space to what it has mapped and `more`
// bytes beside it, so that a child can meet a limit on the address space
// (`ulimit -v`) at a known distance from its need. False when the limit cannot
// be set.
inline bool LimitAddressSpaceBeyondMapped(unsigned long long more)
{
    unsigned long long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlimit limit{pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + more, RLIM_INFINITY};
    return pages != 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace tovaline_test
