#include "platform/writer_hold.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {

namespace {

// File systems whose every lock is kept by this machine's kernel, and so shown to
// all its processes: a file system of the network or of user space may keep locks
// of its own or of other machines.
bool LocksKeptHere(int at)
{
    struct statfs system {};
    if (::fstatfs(at, &system) != 0)
        return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // XFS
    case 0x9123683EUL: // Btrfs
    case 0x01021994UL: // tmpfs
        return true;
    default: return false;
    }
}

// Whether this process sees every process of the machine: the system shows only the
// locks of processes in the reader's own process namespace and those within it.
bool SeesEveryProcess()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return false;
    char line[256];
    bool first = false;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "NSpid:", 6) != 0)
            continue;
        // One number alone: the machine's first namespace.
        unsigned long process = 0;
        int used = 0;
        first = std::sscanf(line + 6, "%lu%n", &process, &used) == 1 &&
                std::strspn(line + 6 + used, " \t\n") == std::strlen(line + 6 + used);
        break;
    }
    std::fclose(status);
    return first;
}

// The system's list of locks as one reading of it gives it; false where it cannot be read.
bool ReadLockList(std::string* list)
{
    list->clear();
    const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[8192];
    bool read = true;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            read = got == 0;
            break;
        }
        list->append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return read;
}

// Readings of the list of locks that may disagree before it is given up for unknown.
constexpr int kLockListReadings = 8;

// What the list of locks says of the file numbered `inode`: Unknown where a
// line is of a form not known here, which could be the hold looked for.
LockHolding HoldingInList(const std::string& list, unsigned long long inode, unsigned long* holder)
{
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234567 0 EOF", a waiter's line with "->" after
    // the number. A lock of any kind on a file of that number, on whatever device, is taken
    // for a hold: a file is never taken for one left when it may be held.
    for (std::size_t from = 0; from < list.size();) {
        const std::size_t end = std::min(list.find('\n', from), list.size());
        const std::string line = list.substr(from, end - from);
        from = end + 1;
        unsigned long process = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long number = 0;
        char kind[32] = {};
        char mode[32] = {};
        char access[32] = {};
        const char* fields = std::strchr(line.c_str(), ':');
        while (fields && (*++fields == ' ' || *fields == '-' || *fields == '>')) {
        }
        if (!fields || std::sscanf(fields, "%31s %31s %31s %lu %x:%x:%llu", kind, mode, access, &process, &major,
                                   &minor, &number) != 7)
            return LockHolding::Unknown;
        if (number == inode) {
            if (holder)
                *holder = process;
            return LockHolding::Held;
        }
    }
    return LockHolding::Free;
}

} // namespace

LockHolding LockHoldingOf(int at, unsigned long* holder)
{
    struct stat file {};
    if (::fstat(at, &file) != 0 || !LocksKeptHere(at) || !SeesEveryProcess())
        return LockHolding::Unknown;
    // The system hands its list out a page at a time, each page read on its own:
    // a lock let go while the list is read moves those after it back, and one
    // of them may be passed over. A hold a reading shows is one, but the file is
    // taken for free only where two readings in a row give the same lines.
    std::string list, again;
    for (int reading = 0; reading < kLockListReadings; ++reading) {
        if (!ReadLockList(&again))
            return LockHolding::Unknown;
        const LockHolding holding = HoldingInList(again, static_cast<unsigned long long>(file.st_ino), holder);
        if (holding != LockHolding::Free || (reading > 0 && again == list))
            return holding;
        list.swap(again);
    }
    return LockHolding::Unknown;
}

} // namespace platform
