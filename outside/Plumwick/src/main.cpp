// The stand-in R3D decoder: answers every decode instruction of the helper
// with a refusal, over the helper's shared maps and events.
#include <platform/file.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Answers decode requests from another process over two shared memory maps and three named
// semaphores, and refuses each one. After opening all five objects by the names on the command
// line, main loops: it waits for the start event, reads the frame number from the instruction map,
// writes a complete refusal into the result map and only then signals the end event. The loop ends
// when the terminate event is set or the helper process can no longer be signalled.
constexpr std::size_t kInstructBytes = 688;
constexpr std::size_t kAnswerBytes = 512;
constexpr char kRefusal[] = "cannot decode R3D media: no R3D decoder is installed";

void* openMap(const char* name, std::size_t size)
{
    std::string posix = std::string("/") + name;
    int fd = shm_open(posix.c_str(), O_RDWR, 0);
    if (fd < 0)
        return nullptr;
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    return data == MAP_FAILED ? nullptr : data;
}

sem_t* openEvent(const char* name)
{
    std::string posix = std::string("/") + name;
    sem_t* s = sem_open(posix.c_str(), 0);
    return s == SEM_FAILED ? nullptr : s;
}

bool waitFor(sem_t* event, long milliseconds)
{
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += milliseconds * 1000000L;
    // Carries whole seconds, since sem_timedwait rejects a nanosecond field of 1000000000 or more:
    // 950000000 plus 100 ms gives 1050000000, which becomes one more second and 50000000.
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    while (sem_timedwait(event, &until) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

void setEvent(sem_t* event)
{
    int value = 0;
    // Posts only when the count is zero, so that repeated signals do not pile up and release
    // several later waits.
    if (sem_getvalue(event, &value) == 0 && value <= 0)
        sem_post(event);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s slot instruction-map result-map start end terminate helper-process\n", argv[0]);
        return 2;
    }
    const int slot = std::atoi(argv[1]);
    const pid_t helper = static_cast<pid_t>(std::atol(argv[7]));
    auto* instruct = static_cast<std::uint8_t*>(openMap(argv[2], kInstructBytes));
    auto* result = static_cast<std::uint8_t*>(openMap(argv[3], kAnswerBytes));
    sem_t* start = openEvent(argv[4]);
    sem_t* end = openEvent(argv[5]);
    sem_t* terminate = openEvent(argv[6]);
    if (!instruct || !result || !start || !end || !terminate) {
        std::fprintf(stderr, "Plumwick: the helper's maps and events of slot %d cannot be opened\n", slot);
        return 1;
    }
    // The helper and this process have every object open now: the names would only
    // outlive a process that is killed.
    for (int i = 2; i <= 3; ++i)
        shm_unlink((std::string("/") + argv[i]).c_str());
    for (int i = 4; i <= 6; ++i)
        sem_unlink((std::string("/") + argv[i]).c_str());
    const char* logPath = std::getenv("TOVALINE_RED_DECODER_LOG");
    for (;;) {
        // Signal 0 delivers nothing and only tests that the process can be signalled. The 100 ms
        // limit on the start wait brings control back here even when no request comes.
        if (sem_trywait(terminate) == 0 || kill(helper, 0) != 0)
            break;
        if (!waitFor(start, 100))
            continue;
        // Little-endian: bytes 2C 01 00 00 give frame 300. The cast keeps the top byte from being
        // shifted into the sign bit of an int.
        std::uint32_t frame = instruct[524] | (instruct[525] << 8) | (instruct[526] << 16) |
                              (static_cast<std::uint32_t>(instruct[527]) << 24);
        std::memset(result, 0, kAnswerBytes);
        std::memcpy(result, "NODECODE", 8);
        for (int i = 0; i < 4; ++i)
            result[8 + i] = static_cast<std::uint8_t>(frame >> (8 * i));
        // sizeof counts the terminating zero, so the text ends inside the map.
        std::memcpy(result + 12, kRefusal, sizeof kRefusal);
        if (logPath) {
            // Appended to in place, as runs share it: only a file of this user's own, never
            // a link or another user's file laid under its name.
            const int fd = platform::OpenOwnFileInPlace(logPath, O_WRONLY | O_APPEND, 0644);
            if (FILE* log = fd >= 0 ? ::fdopen(fd, "a") : nullptr) {
                std::fprintf(log, "%d %u\n", slot, frame);
                std::fclose(log);
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        setEvent(end);
    }
    return 0;
}
