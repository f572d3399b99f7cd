#include "platform/writer_hold.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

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

} // namespace

LockHolding LockHoldingOf(int at, unsigned long* holder)
{
    struct stat file {};
    if (::fstat(at, &file) != 0 || !LocksKeptHere(at) || !SeesEveryProcess())
        return LockHolding::Unknown;
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return LockHolding::Unknown;
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234567 0 EOF", a waiter's line with "->" after
    // the number. A lock of any kind on the file, its device's and its own number, is taken
    // for a hold: a file is never taken for one left when it may be held. Btrfs shows its
    // volume's device, not the one a subvolume's files give: there the number alone tells.
    struct statfs system {};
    const bool anyDevice = ::fstatfs(at, &system) == 0 && static_cast<unsigned long>(system.f_type) == 0x9123683EUL;
    char line[512];
    LockHolding holding = LockHolding::Free;
    while (holding == LockHolding::Free && std::fgets(line, sizeof line, locks)) {
        unsigned long process = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long inode = 0;
        char kind[32] = {};
        char mode[32] = {};
        char access[32] = {};
        const char* fields = std::strchr(line, ':');
        while (fields && (*++fields == ' ' || *fields == '-' || *fields == '>')) {
        }
        // A line of a form not known here could be the hold looked for.
        if (!fields || std::sscanf(fields, "%31s %31s %31s %lu %x:%x:%llu", kind, mode, access, &process, &major,
                                   &minor, &inode) != 7) {
            holding = LockHolding::Unknown;
        } else if (inode == static_cast<unsigned long long>(file.st_ino) &&
                   (anyDevice || (major == major(file.st_dev) && minor == minor(file.st_dev)))) {
            holding = LockHolding::Held;
            if (holder)
                *holder = process;
        }
    }
    const bool failed = std::ferror(locks) != 0;
    std::fclose(locks);
    return failed ? LockHolding::Unknown : holding;
}

} // namespace platform
