// What the benchmarks that set our programs against FFmpeg share: a scratch
// folder that removes only what it made, programs run from an argument list
// (no shell, so paths with spaces or quotes reach the program as they are),
// the wall-clock time of a step and the printed ratio of two rates.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tovaline_bench {

// A fresh folder under `base` (made with mkdtemp), removed with its contents at
// the end; empty when it could not be made, and then nothing is ever removed.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name, const std::filesystem::path& base = "/var/tmp")
    {
        std::string pattern = (base / (name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    bool ok() const { return !m_path.empty(); }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Where a program's error output goes: nowhere, to our own, or with its
// standard output into the caller's text.
enum class Errors { Discard, Show, Capture };

// Runs argv[0] (searched on PATH when it has no slash) with the given
// arguments and waits for it. Its standard output goes to `output` when one is
// given, else to /dev/null. Extra environment entries ("NAME=value") are added
// to ours. Returns the exit status, or -1 when the program could not be
// started or was ended by a signal.
inline int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
                      Errors errors = Errors::Discard, const std::vector<std::string>& extraEnvironment = {})
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText(extraEnvironment);
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e)
        env.push_back(*e);
    for (std::string& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (output && pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errors == Errors::Discard)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    else if (errors == Errors::Capture && output)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        close(pipeFds[1]);
        if (spawned == 0) {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
                if (n > 0)
                    output->append(buffer, static_cast<size_t>(n));
        }
        close(pipeFds[0]);
    }
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True when `name` can be started from PATH.
inline bool HaveProgram(const std::string& name)
{
    return RunProgram({"sh", "-c", "command -v \"$0\"", name}) == 0;
}

// Wall-clock seconds that `step` takes.
template <class Step> double SecondsOf(Step&& step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Makes a file's written bytes durable, so that a program whose own close does
// so is compared with one whose close leaves them in the page cache.
inline bool SyncFile(const std::filesystem::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fdatasync(fd) == 0;
    close(fd);
    return synced;
}

// Prints "<what>: <ours> / <theirs> = <ratio>" for two rates of the same work
// (frames or bytes per second, higher is faster); nothing when either is unknown.
inline void PrintRatio(const char* what, double ours, double theirs, const char* unit)
{
    if (ours > 0 && theirs > 0)
        std::printf("%s: %.2f %s / %.2f %s = %.2f\n", what, ours, unit, theirs, unit, ours / theirs);
    else
        std::printf("%s: no ratio, a side did not complete\n", what);
}

} // namespace tovaline_bench
