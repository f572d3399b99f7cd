/*
 * Gives each registry test its own temporary database and lets a test run further processes that
 * write to that same database. spawnWriter starts the running program again with a role string and
 * the database path in its environment. In that child, the initializer of kWriterRun finds the
 * role, runRole parses it and runs one of the two writers, and the process exits with the result
 * as its status. waitChild turns the way the child ended into one number for the test.
 */
#include "registry_test_support.h"
#include "platform/text.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace registry_test {
namespace {

constexpr const char* kRoleVariable = "TOVALINE_REGISTRY_TEST_CHILD";

bool ok(LSTATUS status, const char* what)
{
    if (status != ERROR_SUCCESS)
        std::fprintf(stderr, "registry writer: %s failed with %d\n", what, static_cast<int>(status));
    return status == ERROR_SUCCESS;
}

int runWriter(const std::string& name, int count, int startFd)
{
    char c;
    // Blocks until the pipe reaches end of file, so writers sharing it start together once the
    // last write end closes. Any bytes sent are discarded.
    while (read(startFd, &c, 1) > 0) {
    }
    std::wstring wname = platform::FromUtf8(name);
    HKEY shared = nullptr;
    if (!ok(RegCreateKeyExW(HKEY_CURRENT_USER, kWritersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &shared, nullptr),
            "create shared key"))
        return 1;
    // With name "a", round 0 creates the subkey a\k0 holding n = 0 and also sets a0 = 0 in the
    // shared key, so the writers touch both separate keys and a common one.
    for (DWORD i = 0; i < static_cast<DWORD>(count); ++i) {
        std::wstring path = std::wstring(kWritersKey) + L"\\" + wname + L"\\k" + std::to_wstring(i);
        HKEY key = nullptr;
        if (!ok(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                "create key"))
            return 1;
        bool written =
            ok(RegSetValueExW(key, L"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i), "set value") &&
            ok(RegSetValueExW(shared, (wname + std::to_wstring(i)).c_str(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&i), sizeof i),
               "set shared value");
        RegCloseKey(key);
        if (!written)
            return 1;
    }
    RegCloseKey(shared);
    return 0;
}

int runKilled(int reportFd)
{
    HKEY key = nullptr;
    if (!ok(RegCreateKeyExW(HKEY_CURRENT_USER, kKilledWriterKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            "create key"))
        return 1;
    // There is no normal end: the loop runs until the process is killed or a call fails.
    for (DWORD i = 0;; ++i) {
        auto data = killedWriterData(i);
        std::wstring name = L"v" + std::to_wstring(i);
        if (!ok(RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())),
                "set data") ||
            !ok(RegSetValueExW(key, L"last", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i), "set last"))
            return 1;
        // The index is sent only after both values were set successfully, so whoever reads the
        // pipe knows that v0 up to that index were accepted.
        if (write(reportFd, &i, sizeof i) != static_cast<ssize_t>(sizeof i))
            return 1;
    }
}

int runRole(const char* role)
{
    // Fields are separated by whitespace: "writer a 50 7" means name a, 50 rounds and start
    // descriptor 7, so a name cannot contain spaces.
    std::istringstream in(role);
    std::string kind;
    in >> kind;
    if (kind == "writer") {
        std::string name;
        int count = 0, fd = -1;
        in >> name >> count >> fd;
        return runWriter(name, count, fd);
    }
    if (kind == "killed") {
        int fd = -1;
        in >> fd;
        return runKilled(fd);
    }
    std::fprintf(stderr, "registry writer: unknown role %s\n", role);
    return 2;
}

// A writer process is this program started with the role in its environment:
// it does its work before main and never reaches the tests.
[[maybe_unused]] const int kWriterRun = [] {
    const char* role = std::getenv(kRoleVariable);
    if (!role)
        return 0;
    // _Exit skips static destructors and atexit handlers, which belong to a program that never got
    // as far as main.
    std::_Exit(runRole(role));
}();

} // namespace

void RegistryTest::SetUp()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tovaline-registry-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    database_ = folder_ + "/registry.db";
    platform::SetRegistryPath(platform::FromUtf8(database_));
}

void RegistryTest::TearDown()
{
    platform::SetRegistryPath(L"");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void RegistryTest::create(Key& key, const wchar_t* path)
{
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
}

// Copies the characters without a terminating null; with a four-byte wchar_t, "ab" gives 8 bytes.
std::vector<BYTE> wide(std::wstring_view text)
{
    std::vector<BYTE> out(text.size() * sizeof(wchar_t));
    if (!text.empty())
        std::memcpy(out.data(), text.data(), out.size());
    return out;
}

std::vector<BYTE> killedWriterData(DWORD index)
{
    // Large enough that the writer spends its time inside the database.
    std::vector<BYTE> data(16384);
    // The bytes depend on the index alone, so a test can recompute what a writer stored. Index 1
    // starts at 31 and wraps to 0 at k = 225.
    for (std::size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<BYTE>(index * 31 + k);
    return data;
}

pid_t spawnWriter(const std::string& database, const std::string& role, const std::vector<int>& keepFds)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        // Inherited entries are dropped so that the ones added below are the only definitions of
        // these variables.
        if (!entry.starts_with("TOVALINE_REGISTRY=") && !entry.starts_with(std::string(kRoleVariable) + "="))
            env.emplace_back(entry);
    }
    env.push_back("TOVALINE_REGISTRY=" + database);
    env.push_back(std::string(kRoleVariable) + "=" + role);
    std::vector<char*> envp;
    // envp points into the strings of env, so env must not change from here until the spawn.
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Inherited descriptors other than the ones asked for would keep the
    // parent's pipes open and hide their end of file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 3; fd < 256; ++fd) {
        bool keep = false;
        for (int k : keepFds)
            keep = keep || k == fd;
        if (!keep && fcntl(fd, F_GETFD) != -1)
            posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitChild(pid_t pid)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGKILL yields 128 + 9 = 137, which keeps it apart from the writers' own
    // exit codes 0, 1 and 2.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

} // namespace registry_test
