/*
 * Answers the profiler's requests to the system: monotonic time, thread identifiers, local time
 * and switches from the environment. It also puts finished reports on disk. The two write methods
 * build a path from ReportFolder and hand the bytes to AppendLocked, which returns a reason on
 * failure. ReportFailure then prints that reason, but once per host object, so a run with a bad
 * folder does not flood stderr.
 */
#include "host.h"

#include <platform/file.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pombrey {

// A null value, as getenv gives for an unset variable, counts as off; so do "1" and "true".
bool IsSwitchValueOn(const char* value)
{
    return value && std::strlen(value) < 80 && strcasecmp(value, "YES") == 0;
}

std::string ReportFolder()
{
    // The environment is read again for each report. An empty variable counts as unset, and a
    // relative XDG_STATE_HOME is passed over.
    const char* chosen = std::getenv("QUILL_PROFILING_REPORT_FOLDER");
    if (chosen && *chosen)
        return chosen;
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && *state == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/state";
    else
        base = "/tmp";
    return base + "/tovaline/profiler";
}

Ticks CSystemHost::ReadCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication, so the product is 64-bit: 2 s and 5 ns
    // give 2000000005.
    return static_cast<Ticks>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::uint64_t CSystemHost::CounterFrequency()
{
    // Must match the unit of ReadCounter; change both together.
    return 1000000000u;
}

std::uint32_t CSystemHost::CurrentThreadId()
{
    // Asked on every profiling point: the kernel is asked once per thread.
    thread_local const auto id = static_cast<std::uint32_t>(syscall(SYS_gettid));
    return id;
}

std::int64_t CSystemHost::CalendarNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool CSystemHost::LocalTime(std::int64_t calendar, std::tm& out)
{
    const std::time_t t = static_cast<std::time_t>(calendar);
    return localtime_r(&t, &out) != nullptr;
}

bool CSystemHost::IsSwitchOn(const char* name)
{
    return IsSwitchValueOn(std::getenv(name));
}

bool CSystemHost::AppendLocked(const std::string& path, const std::string& bytes, std::string& error)
{
    const std::size_t slash = path.find_last_of('/');
    // Position 0 means a file directly under the root, which has no folder to make.
    if (slash != std::string::npos && slash > 0)
        platform::MakeFolders(path.substr(0, slash));
    // Reports of many runs go on one file, so it is appended to in place: only a file of
    // this user's own, never a link, a pipe or a hard link to another file laid under its name.
    const int fd = platform::OpenOwnFileInPlace(path, O_WRONLY | O_APPEND, 0644);
    if (fd < 0) {
        error = errno == ELOOP || errno == ENXIO ? "it is a link, a pipe or a device"
                : errno == EPERM                 ? "it is not a file of this user's own"
                                                 : std::strerror(errno);
        return false;
    }
    flock(fd, LOCK_EX);
    bool written = true;
    // write may take fewer bytes than asked: after 3000 of 5000, the next call asks for the
    // remaining 2000. An interrupted call is simply repeated.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, or the loop could spin without progress; errno says
        // nothing then, hence the fixed text.
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "nothing written";
            written = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    flock(fd, LOCK_UN);
    // close runs in both cases and may report a late write error; an earlier error keeps its own
    // text.
    if (close(fd) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    return written;
}

void CSystemHost::ReportFailure(const std::string& path, const std::string& error)
{
    std::call_once(m_failureTold, [&] {
        std::fprintf(stderr, "Pombrey: the profiling report cannot be written to %s: %s\n", path.c_str(),
                     error.c_str());
    });
}

void CSystemHost::WriteTextReport(const std::string& report)
{
    const std::string path = ReportFolder() + "/result.txt";
    std::string error;
    if (!AppendLocked(path, report, error))
        ReportFailure(path, error);
}

void CSystemHost::WriteCsvRows(const std::string& fileName, const std::string& rows)
{
    const std::string path = ReportFolder() + "/" + fileName;
    std::string error;
    if (!AppendLocked(path, rows, error))
        ReportFailure(path, error);
}

} // namespace pombrey
