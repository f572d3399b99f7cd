// The built console program run as a child process, from a program folder of
// the test's own (a copy of the program and of the build's plug-in folder),
// with a registry database of its own and a temporary folder of its own, so
// that the run touches nothing of the build or of the user.
#pragma once

#include <quaymark/project.h>
#include <quaymark/transcode_item.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/small_dpx.h>
#include <tovaline_testing/temp_folder.h>

#include <tovalinelib/dom.h>
#include <tovalinelib/xml_keywords.h>

#include <platform/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace console_test {

namespace fs = std::filesystem;

// Sets environment variables for the programs started while it lives, and
// takes them back after.
class ProgramEnvironment {
public:
    explicit ProgramEnvironment(std::vector<std::pair<std::string, std::string>> values)
    {
        for (auto& [name, value] : values) {
            const char* before = getenv(name.c_str());
            m_before.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ProgramEnvironment()
    {
        for (const auto& [name, before] : m_before)
            before ? setenv(name.c_str(), before->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_before;
};

// The settings that have the fault maker (TOVALINE_FAIL_IO, preloaded into the
// program and the programs it starts) fail the nth call of a kind on the files
// under `under` with `code`, and note the call in `sign`.
inline std::vector<std::pair<std::string, std::string>> FailedCallValues(const fs::path& under, const char* kind, int n,
                                                                         int code, const fs::path& sign)
{
    const char* sanitizer = getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD", TOVALINE_FAIL_IO},
            {"TOVALINE_FAIL_IO_UNDER", under.string()},
            {"TOVALINE_FAIL_IO_CALL", kind},
            {"TOVALINE_FAIL_IO_AT", std::to_string(n)},
            {"TOVALINE_FAIL_IO_ERRNO", std::to_string(code)},
            {"TOVALINE_FAIL_IO_SIGN", sign.string()},
            // The sanitizer's runtime would refuse to come after a preloaded library.
            {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}};
}

// The console program's exit statuses.
constexpr int kWrongCommandLine = 1;
constexpr int kLibraryStartFailed = 2;
constexpr int kBadBatchFile = 3;
constexpr int kTranscodeFailed = 4;

struct RunResult {
    std::string output;
    std::string error;
    int status = -1; // the exit status; 128 + the signal for a killed program
};

// Where and how the program runs.
struct RunSetup {
    fs::path program;
    fs::path registry;
    fs::path temporary;                    // TMPDIR of the run
    fs::path folder;                       // current folder of the run
    fs::path libraries = TOVALINE_BIN_DIR; // where the program finds the build's libraries
};

// The file's bytes, "" for one that cannot be read; read in blocks, as a
// stream's iterator takes each byte through calls of its own (a second and more
// under the sanitizers for a test's media).
inline std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.append(block, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

inline void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The names found in a folder (not below it).
inline std::set<std::string> Listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Both pipes are drained together, so a program that fills one while the test
// waits on the other cannot stall.
inline void Drain(int outputPipe, int errorPipe, RunResult& result)
{
    pollfd pipes[2] = {{outputPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
    std::string* texts[2] = {&result.output, &result.error};
    int open = 2;
    while (open > 0) {
        if (poll(pipes, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (pipes[i].fd < 0 || pipes[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(pipes[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(pipes[i].fd);
                pipes[i].fd = -1;
                --open;
            }
        }
    }
}

// A program started and not yet waited for: its process and the reading ends
// of its output pipes.
struct StartedProgram {
    pid_t pid = -1;
    int output = -1;
    int error = -1;
};

// Starts the program. With `stopPending` it starts with SIGTERM blocked and
// already pending, as a signal sent before its first instruction leaves it: the
// program sees it the moment it lets the signal through.
inline StartedProgram StartProgram(const RunSetup& setup, const std::vector<std::string>& arguments,
                                   bool stopPending = false)
{
    StartedProgram started;
    int outputPipe[2];
    int errorPipe[2];
    if (pipe2(outputPipe, O_CLOEXEC) != 0 || pipe2(errorPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return started;
    }

    std::vector<std::string> texts;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // The program runs as on a machine without a display: no platform named, no X server.
        if (name != "TOVALINE_REGISTRY" && name != "TMPDIR" && name != "LD_LIBRARY_PATH" && name != "QT_QPA_PLATFORM" &&
            name != "DISPLAY" && name != "WAYLAND_DISPLAY")
            texts.push_back(text);
    }
    texts.push_back("TOVALINE_REGISTRY=" + setup.registry.string());
    texts.push_back("TMPDIR=" + setup.temporary.string());
    // The copied program finds the build's libraries as an installed one finds its own.
    texts.push_back("LD_LIBRARY_PATH=" + setup.libraries.string());
    std::vector<char*> environment;
    for (std::string& text : texts)
        environment.push_back(text.data());
    environment.push_back(nullptr);

    std::vector<std::string> words{setup.program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int spawned = 0;
    if (!stopPending) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, setup.folder.c_str());
        spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
        posix_spawn_file_actions_destroy(&actions);
    } else {
        // Only async-signal-safe calls between the fork and the exec. A pending
        // signal and the blocked mask both outlive the exec.
        pid = fork();
        if (pid == 0) {
            sigset_t stop;
            sigemptyset(&stop);
            sigaddset(&stop, SIGTERM);
            sigprocmask(SIG_BLOCK, &stop, nullptr);
            kill(getpid(), SIGTERM);
            if (dup2(outputPipe[1], STDOUT_FILENO) < 0 || dup2(errorPipe[1], STDERR_FILENO) < 0 ||
                chdir(setup.folder.c_str()) != 0)
                _exit(127);
            execve(argv[0], argv.data(), environment.data());
            _exit(127);
        }
        spawned = pid < 0 ? errno : 0;
    }
    close(outputPipe[1]);
    close(errorPipe[1]);
    if (spawned != 0) {
        close(outputPipe[0]);
        close(errorPipe[0]);
        ADD_FAILURE() << "cannot start " << argv[0];
        return started;
    }
    started.pid = pid;
    started.output = outputPipe[0];
    started.error = errorPipe[0];
    return started;
}

// Reads the started program's output to its end and waits for it.
inline RunResult FinishProgram(const StartedProgram& started)
{
    RunResult result;
    if (started.pid < 0)
        return result;
    Drain(started.output, started.error, result);
    int status = 0;
    while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return result;
}

inline RunResult RunProgram(const RunSetup& setup, const std::vector<std::string>& arguments)
{
    return FinishProgram(StartProgram(setup, arguments));
}

// Runs tvregsvr; false when it fails.
inline bool MakeRegistry(const fs::path& database, const std::vector<std::string>& modules)
{
    const std::string bin = TOVALINE_BIN_DIR;
    std::string command = "'" + bin + "/tvregsvr' --registry '" + database.string() + "' install '" + bin + "'";
    if (!modules.empty()) {
        command += " register";
        for (const std::string& module : modules)
            command += " '" + module + "'";
    }
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Every COM server of the build.
inline std::vector<std::string> BuildServers()
{
    std::vector<std::string> modules;
    const std::string list = TOVALINE_COM_SERVER_FILES;
    for (std::size_t from = 0; from < list.size();) {
        const std::size_t bar = list.find('|', from);
        const std::size_t to = bar == std::string::npos ? list.size() : bar;
        if (to > from)
            modules.push_back(list.substr(from, to - from));
        from = to + 1;
    }
    return modules;
}

// A registry of every COM server of the build at `database`, registered once
// per program (registering them all takes seconds) and copied for each test;
// with `bin`, a copy of the build's program folder, of the servers there.
inline bool MakeBuildRegistry(const fs::path& database, const std::string& bin = TOVALINE_BIN_DIR)
{
    const std::string built = TOVALINE_BIN_DIR;
    std::string arguments = "install '" + bin + "' register";
    for (const std::string& module : BuildServers())
        arguments += " '" + (module.rfind(built + "/", 0) == 0 ? bin + module.substr(built.size()) : module) + "'";
    return tovaline_test::CopyRegisteredDatabase(arguments, database);
}

// `count` small DPX frames c_0001.dpx … in `folder`, with the header's
// timecode word; their paths as the project library takes them.
inline std::list<std::wstring> WriteDpxFrames(const fs::path& folder, int count, std::uint32_t timecode = 0xFFFFFFFFu)
{
    std::list<std::wstring> files;
    fs::create_directories(folder);
    for (int i = 1; i <= count; ++i) {
        const fs::path frame = folder / ("c_000" + std::to_string(i) + ".dpx");
        const std::vector<std::uint8_t> dpx = tovaline_test::SmallDpxFrame(4, timecode);
        std::ofstream(frame, std::ios::binary)
            .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
        files.push_back(platform::FromUtf8(frame.string()));
    }
    return files;
}

// The batch file of the clip's item, written through the project library as
// the GUI program writes it; false, with the reason, when it cannot be.
inline bool SaveBatchFile(Quaymark::QZProject& project, const Quaymark::QZFileGroupPtr& clip,
                          const boost::shared_ptr<Quaymark::QZTranscode>& item, const fs::path& batch,
                          std::wstring& error)
{
    boost::shared_ptr<Tovaline::QZDomDocument> document = Tovaline::QZDomDocument::CreateDocument();
    boost::shared_ptr<Tovaline::QZDomElement> root;
    return document && document->AppendChildElement(Tovaline::XMLKeywords::k_BatchRootTag, root) &&
           project.SaveBatchTranscode(root, L"", clip, item, error) &&
           document->Save(platform::FromUtf8(batch.string()), 3, error);
}

// A limit of this process's, which the runs it starts while the limit lives
// inherit (ulimit -f, -v, -t): `RLIMIT_FSIZE` on this process's own files too.
// A limit on processor time is counted from what this process has used.
class ResourceLimit {
public:
    ResourceLimit(int resource, rlim_t value) : m_resource(resource)
    {
        m_held = getrlimit(m_resource, &m_was) == 0;
        if (m_resource == RLIMIT_CPU) {
            rusage used{};
            m_held = m_held && getrusage(RUSAGE_SELF, &used) == 0;
            value += static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
        }
        rlimit limit = m_was;
        limit.rlim_cur = std::min(value, m_was.rlim_max);
        m_held = m_held && setrlimit(m_resource, &limit) == 0;
    }
    ~ResourceLimit()
    {
        if (m_held)
            setrlimit(m_resource, &m_was);
    }
    ResourceLimit(const ResourceLimit&) = delete;
    ResourceLimit& operator=(const ResourceLimit&) = delete;
    bool Held() const { return m_held; }

private:
    int m_resource;
    rlimit m_was{};
    bool m_held = false;
};

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = tovaline_test::MakeTempFolder(std::string("console_") + info->name());
        for (const char* folder : {"program", "work", "tmp"})
            fs::create_directories(m_root / folder);
        fs::copy_file(TOVALINE_CONSOLE_PROGRAM, Program());
        ASSERT_TRUE(MakeBuildRegistry(Registry()));
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // The build's plug-ins beside the copied program, as an installation has them.
    void CopyPlugIns() const
    {
        fs::copy(fs::path(TOVALINE_BIN_DIR) / "QVT2_Plug-Ins", PlugIns(), fs::copy_options::recursive);
    }

    RunResult Run(const std::vector<std::string>& arguments) const
    {
        return RunProgram({Program(), Registry(), Temporary(), Work()}, arguments);
    }
    StartedProgram Start(const std::vector<std::string>& arguments, bool stopPending = false) const
    {
        return StartProgram({Program(), Registry(), Temporary(), Work()}, arguments, stopPending);
    }
    RunResult RunWithRegistry(const fs::path& registry, const std::vector<std::string>& arguments) const
    {
        return RunProgram({Program(), registry, Temporary(), Work()}, arguments);
    }

    fs::path Program() const { return m_root / "program" / "Tovaline"; }
    fs::path PlugIns() const { return m_root / "program" / "QVT2_Plug-Ins"; }
    fs::path PresetFile() const { return m_root / "program" / "output_presets" / "all.xml"; }
    fs::path Registry() const { return m_root / "registry.db"; }
    fs::path Work() const { return m_root / "work"; }
    fs::path Temporary() const { return m_root / "tmp"; }

    fs::path m_root;
};

} // namespace console_test
