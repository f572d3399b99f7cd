#include <platform/named_ipc.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string posixIpcName(const std::string& name)
{
    return "/" + name;
}

// The folder where the C library keeps shared memory objects and, with a "sem."
// prefix, named semaphores.
constexpr char kObjectFolder[] = "/dev/shm";
constexpr char kSemaphorePrefix[] = "sem.";

// The process identifier after the prefix, when a '_' follows it; 0 otherwise.
pid_t processOfName(const std::string& name, const std::string& prefix)
{
    if (name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const char* digits = name.c_str() + prefix.size();
    if (*digits < '0' || *digits > '9')
        return 0;
    char* end = nullptr;
    errno = 0;
    const long process = std::strtol(digits, &end, 10);
    if (errno != 0 || *end != '_' || process <= 0 || static_cast<pid_t>(process) != process)
        return 0;
    return static_cast<pid_t>(process);
}

// Holds a shared lock on the object's file for as long as its maker has it, so
// that a sweep in a process that cannot see the maker's process identifier (one
// of another process-id namespace sharing the folder) still finds it in use.
// -1 when the file cannot be opened: the object then goes by its process alone.
int holdInUse(const std::string& file)
{
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when no process holds the object's file in use: its lock can be taken.
bool nobodyHolds(int folder, const char* entry)
{
    const int fd = openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

void closeHold(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

void RemoveNamesOfEndedProcesses(const std::vector<std::string>& prefixes)
{
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(kObjectFolder), closedir);
    if (!folder)
        return;
    const std::string semaphore = kSemaphorePrefix;
    while (const dirent* entry = readdir(folder.get())) {
        std::string name = entry->d_name;
        const bool isSemaphore = name.compare(0, semaphore.size(), semaphore) == 0;
        if (isSemaphore)
            name.erase(0, semaphore.size());
        pid_t process = 0;
        for (const std::string& prefix : prefixes)
            if (!prefix.empty() && (process = processOfName(name, prefix)) != 0)
                break;
        // Only a process that is surely gone gives up its names, and only our own.
        if (process == 0 || kill(process, 0) == 0 || errno != ESRCH)
            continue;
        struct stat info {};
        if (fstatat(dirfd(folder.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != geteuid() || !nobodyHolds(dirfd(folder.get()), entry->d_name))
            continue;
        if (isSemaphore)
            sem_unlink(posixIpcName(name).c_str());
        else
            shm_unlink(posixIpcName(name).c_str());
    }
}

std::string UnguessableSuffix()
{
    std::random_device device;
    char text[33];
    for (int i = 0; i < 4; ++i)
        std::snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(device()));
    return text;
}

SharedMap::~SharedMap()
{
    Close();
}

void SharedMap::Close()
{
    if (m_data)
        munmap(m_data, m_size);
    if (m_owner)
        shm_unlink(posixIpcName(m_name).c_str());
    closeHold(m_inUse);
    m_data = nullptr;
    m_size = 0;
    m_owner = false;
    m_name.clear();
}

void SharedMap::RemoveName()
{
    if (!m_name.empty())
        shm_unlink(posixIpcName(m_name).c_str());
    closeHold(m_inUse);
    m_owner = false;
}

bool SharedMap::Create(const std::string& name, std::size_t size)
{
    Close();
    // A leftover of an ended process of ours is replaced; a new object is made
    // exclusively so that nobody else's object is ever taken over.
    shm_unlink(posixIpcName(name).c_str());
    int fd = shm_open(posixIpcName(name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0)
        return false;
    m_name = name;
    m_owner = true;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) == 0;
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    void* data = ok ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (held)
        m_inUse = fd;
    else
        close(fd);
    if (data == MAP_FAILED) {
        // The caller names the cause: "File too large" past the limit on a file's size.
        const int failure = errno;
        Close();
        errno = failure;
        return false;
    }
    m_data = static_cast<std::uint8_t*>(data);
    m_size = size;
    return true;
}

bool SharedMap::Open(const std::string& name, std::size_t size)
{
    Close();
    int fd = shm_open(posixIpcName(name).c_str(), O_RDWR, 0);
    if (fd < 0)
        return false;
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (data == MAP_FAILED)
        return false;
    m_name = name;
    m_data = static_cast<std::uint8_t*>(data);
    m_size = size;
    return true;
}

NamedEvent::~NamedEvent()
{
    Close();
}

void NamedEvent::Close()
{
    if (m_semaphore)
        sem_close(static_cast<sem_t*>(m_semaphore));
    if (m_owner)
        sem_unlink(posixIpcName(m_name).c_str());
    closeHold(m_inUse);
    m_semaphore = nullptr;
    m_owner = false;
    m_name.clear();
}

void NamedEvent::RemoveName()
{
    if (!m_name.empty())
        sem_unlink(posixIpcName(m_name).c_str());
    closeHold(m_inUse);
    m_owner = false;
}

bool NamedEvent::Create(const std::string& name)
{
    Close();
    sem_unlink(posixIpcName(name).c_str()); // a leftover of an ended process
    sem_t* s = sem_open(posixIpcName(name).c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (s == SEM_FAILED)
        return false;
    m_semaphore = s;
    m_name = name;
    m_owner = true;
    m_inUse = holdInUse(std::string(kObjectFolder) + "/" + kSemaphorePrefix + name);
    return true;
}

bool NamedEvent::Open(const std::string& name)
{
    Close();
    sem_t* s = sem_open(posixIpcName(name).c_str(), 0);
    if (s == SEM_FAILED)
        return false;
    m_semaphore = s;
    m_name = name;
    return true;
}

void NamedEvent::Set()
{
    auto* s = static_cast<sem_t*>(m_semaphore);
    int value = 0;
    // An auto-reset event holds at most one wake-up.
    if (s && sem_getvalue(s, &value) == 0 && value <= 0)
        sem_post(s);
}

void NamedEvent::Reset()
{
    while (TryWait()) {
    }
}

bool NamedEvent::Wait(unsigned milliseconds)
{
    auto* s = static_cast<sem_t*>(m_semaphore);
    if (!s)
        return false;
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_timedwait(s, &until) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool NamedEvent::TryWait()
{
    auto* s = static_cast<sem_t*>(m_semaphore);
    return s && sem_trywait(s) == 0;
}

} // namespace platform
