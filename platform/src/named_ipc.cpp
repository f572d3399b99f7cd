#include <platform/named_ipc.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

std::string posixIpcName(const std::string& name)
{
    return "/" + name;
}

} // namespace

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
    m_data = nullptr;
    m_size = 0;
    m_owner = false;
    m_name.clear();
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
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    void* data = ok ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    if (data == MAP_FAILED) {
        Close();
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
    m_semaphore = nullptr;
    m_owner = false;
    m_name.clear();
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
