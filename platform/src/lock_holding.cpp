#include "platform/writer_hold.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// The number the kernel gives the process namespace it starts with, the machine's own: one
// of the fixed numbers of its first namespaces, the same on every machine.
constexpr unsigned long long kFirstProcessNamespace = 0xEFFFFFFCULL;
constexpr unsigned long kProcFileSystem = 0x9FA0UL;
constexpr unsigned long kNamespaceFileSystem = 0x6E736673UL;

bool OfFileSystem(int fd, unsigned long kind)
{
    struct statfs system {};
    return ::fstatfs(fd, &system) == 0 && static_cast<unsigned long>(system.f_type) == kind;
}

// Whether the file open as `locks` is the list of locks of the /proc open as `proc` itself:
// of its file system and device, and no mount's root.
bool TheListOf(int proc, int locks)
{
    struct stat folder {};
    struct stat list {};
    if (!OfFileSystem(locks, kProcFileSystem) || ::fstat(proc, &folder) != 0 || ::fstat(locks, &list) != 0 ||
        folder.st_dev != list.st_dev || !S_ISREG(list.st_mode))
        return false;
    struct statx mount {};
    if (::statx(locks, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &mount) != 0)
        return errno == ENOSYS;
    return (mount.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
           (mount.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0;
}

// The system's list of locks, opened only where it shows every process of the machine: it
// shows the locks of the processes of the namespace its /proc was mounted in, and of those
// within it. A /proc of a namespace of its own (a container's) shows one number in
// /proc/self/status whatever the namespace, so the namespace is told by the number the
// kernel gives it: this process's, read through the same /proc, is the machine's first
// one only where that /proc shows this process at all, which a /proc of a namespace within
// it does not. The list is the kernel's own only where it is the file of that very /proc: a
// file or another /proc's list laid over it (a bind mount, which a user may make in a mount
// namespace of their own) is of another file system or device, or the root of a mount. -1
// where the list is not known to be whole.
int OpenLocksOfTheWholeMachine()
{
    const int proc = ::open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return -1;
    int locks = -1;
    const int space = OfFileSystem(proc, kProcFileSystem) ? ::openat(proc, "self/ns/pid", O_PATH | O_CLOEXEC) : -1;
    struct stat named {};
    if (space >= 0 && ::fstat(space, &named) == 0 && OfFileSystem(space, kNamespaceFileSystem) &&
        static_cast<unsigned long long>(named.st_ino) == kFirstProcessNamespace)
        locks = ::openat(proc, "locks", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (locks >= 0 && !TheListOf(proc, locks)) {
        ::close(locks);
        locks = -1;
    }
    if (space >= 0)
        ::close(space);
    ::close(proc);
    return locks;
}

// The system's list of locks as one reading of it from its start through `fd` gives it;
// false where it cannot be read.
bool ReadLockList(int fd, std::string* list)
{
    list->clear();
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    char chunk[8192];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        list->append(chunk, static_cast<std::size_t>(got));
    }
}

// Readings of the list of locks made while they disagree.
constexpr int kLockListReadings = 8;

// What the list of locks says of `file`: Unknown where a line is of a form not
// known here, which could be the hold looked for. `writer` is set where a lock on the
// file, held or waited for, is an exclusive one (or of an access not known here); the
// holder named is a writer's where one holds it.
LockHolding HoldingInList(const std::string& list, const struct stat& file, bool anyDevice, unsigned long* holder,
                          bool* writer)
{
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234567 0 EOF", a waiter's line with "->" after
    // the number. A lock of any kind on the file, its device's and its own number, is taken
    // for a hold: a file is never taken for one left when it may be held.
    LockHolding holding = LockHolding::Free;
    int named = 0;
    if (writer)
        *writer = false;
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
        bool waiter = false;
        while (fields && (*++fields == ' ' || *fields == '-' || *fields == '>'))
            waiter = waiter || *fields == '>';
        if (!fields || std::sscanf(fields, "%31s %31s %31s %lu %x:%x:%llu", kind, mode, access, &process, &major,
                                   &minor, &number) != 7)
            return LockHolding::Unknown;
        if (number != static_cast<unsigned long long>(file.st_ino) ||
            (!anyDevice && (major != major(file.st_dev) || minor != minor(file.st_dev))))
            continue;
        holding = LockHolding::Held;
        const bool exclusive = std::strcmp(access, "READ") != 0;
        if (writer && exclusive)
            *writer = true;
        // The holder named is one that holds the file, a writer before a reader, before a waiter.
        const int rank = waiter ? 1 : exclusive ? 3 : 2;
        if (holder && rank > named) {
            *holder = process;
            named = rank;
        }
        if ((!holder || named == 3) && (!writer || *writer))
            return holding;
    }
    return holding;
}

} // namespace

LockHolding LockHoldingOf(int at, unsigned long* holder, bool* byAWriter)
{
    struct stat file {};
    if (::fstat(at, &file) != 0 || !LocksKeptHere(at))
        return LockHolding::Unknown;
    const int locks = OpenLocksOfTheWholeMachine();
    if (locks < 0)
        return LockHolding::Unknown;
    // Btrfs shows its volume's device, not the one a subvolume's files give: there the number alone tells.
    struct statfs system {};
    const bool anyDevice = ::fstatfs(at, &system) == 0 && static_cast<unsigned long>(system.f_type) == 0x9123683EUL;
    // The system hands its list out a page at a time, each page read on its own:
    // a lock let go while the list is read moves those after it back, and one
    // of them may be passed over. A hold a reading shows is one, but the file is
    // taken for free only where two readings in a row give the same lines (no
    // lock came or went while they were read), or where every one of as many
    // readings as are made while locks come and go shows none.
    LockHolding holding = LockHolding::Free;
    std::string list, again;
    for (int reading = 0; reading < kLockListReadings; ++reading) {
        if (!ReadLockList(locks, &again)) {
            holding = LockHolding::Unknown;
            break;
        }
        const LockHolding read = HoldingInList(again, file, anyDevice, holder, byAWriter);
        if (read != LockHolding::Free) {
            holding = read;
            break;
        }
        if (reading > 0 && again == list)
            break;
        list.swap(again);
    }
    ::close(locks);
    return holding;
}

} // namespace platform
