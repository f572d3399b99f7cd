// A host of decoder programs in a process of its own, for the tests that kill it
// mid-use, and a look at the shared maps and semaphores named after a process.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace harlen_test {

// The names in the system's folder of shared maps and semaphores that begin with
// one of the prefixes (a semaphore's after "sem.") and carry "_<process>_".
inline std::vector<std::string> SharedObjectsNamed(pid_t process, std::initializer_list<const char*> prefixes)
{
    std::vector<std::string> names;
    const std::string mark = "_" + std::to_string(process) + "_";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        const std::string name = entry.path().filename().string();
        const std::string bare = name.rfind("sem.", 0) == 0 ? name.substr(4) : name;
        for (const char* prefix : prefixes)
            if (bare.rfind(prefix, 0) == 0 && bare.find(mark) != std::string::npos)
                names.push_back(name);
    }
    return names;
}

// True once the condition holds, looked at every 10 ms for at most the time.
inline bool HoldsWithin(const std::function<bool()>& condition, int milliseconds)
{
    for (int waited = 0;; waited += 10) {
        if (condition())
            return true;
        if (waited >= milliseconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// True when the process is gone or has ended and waits to be reaped by another.
inline bool ProcessEnded(pid_t process)
{
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(process) + "/stat").c_str(), "r");
    if (!stat)
        return true;
    char state = 0;
    const bool read = std::fscanf(stat, "%*d (%*[^)]) %c", &state) == 1;
    std::fclose(stat);
    return read && (state == 'Z' || state == 'X');
}

// A forked process that runs the body and stays until it is killed. The body
// tells the test numbers (a decoder's process identifier) through `tell`.
class HostProcess {
public:
    explicit HostProcess(const std::function<void(const std::function<void(long)>& tell)>& body)
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ends[0]);
            body([&](long value) {
                if (write(ends[1], &value, sizeof value) != sizeof value)
                    _exit(1);
            });
            for (;;)
                pause();
        }
        close(ends[1]);
        m_told = ends[0];
    }
    ~HostProcess()
    {
        Kill();
        if (m_told >= 0)
            close(m_told);
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // The next number the body told; -1 when the body failed before it.
    long Told()
    {
        long value = -1;
        return m_told >= 0 && read(m_told, &value, sizeof value) == sizeof value ? value : -1;
    }
    void Kill()
    {
        if (m_pid > 0 && !m_killed) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_killed = true;
        }
    }

private:
    pid_t m_pid = 0;
    bool m_killed = false;
    int m_told = -1;
};

} // namespace harlen_test
