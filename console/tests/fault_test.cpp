// Faults that reach a run from outside: a pipe where a file should be, the
// output or its lock file taken away while the run writes, file names that are
// not UTF-8, batch files nested without end or carrying two transcodes, a stop
// signal that arrives before the program has done anything or while the output
// takes its name, storage that fails a write, flush, truncation, rename or read
// (made so by a preloaded fault maker), a final name that is no file, and an
// output folder that is a file. Each run is the built program in a child
// process; the scan is the sample maker's.
#include "console_fixture.h"

#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/unprivileged.h>
#include <tovaline_testing/watching_reader.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace console_test {
namespace {

using tovaline_test::media::Quoted;

// Kills a program that hangs, so that a run which waits for good fails the test
// instead of stalling it. No outcome depends on the time it allows.
class HangGuard {
public:
    explicit HangGuard(pid_t pid)
        : m_thread([this, pid] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::minutes(2), [this] { return m_finished; }) && pid > 0)
                  kill(pid, SIGKILL);
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

RunResult Finish(const StartedProgram& run)
{
    HangGuard guard(run.pid);
    return FinishProgram(run);
}

// Whether the program has ended, without reaping it.
bool Ended(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Whether a stop signal sent to the program has been taken by its handler:
// false when it is still pending once the program has ended.
bool StopTaken(pid_t pid)
{
    HangGuard guard(pid);
    for (;;) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        bool pending = false;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                pending = pending || (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
        if (!pending)
            return true;
        if (Ended(pid))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Stops the run once it writes into its output, a file of `folder` no name shows: false when
// the run ended first.
bool StopOnceWriting(const StartedProgram& run, const fs::path& folder)
{
    HangGuard guard(run.pid);
    while (tovaline_test::NamelessFileOf(run.pid, folder).empty()) {
        if (Ended(run.pid))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(run.pid, SIGSTOP);
    int status = 0;
    return waitpid(run.pid, &status, WUNTRACED) == run.pid && WIFSTOPPED(status) &&
           !tovaline_test::NamelessFileOf(run.pid, folder).empty();
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Runs `work` as the other user, nobody of the group "users", where the test runs as root
// (the run's own user otherwise), in a child process; whether it succeeded, and in
// `cause` the system's error that `work` ended with when it failed.
bool AsTheOtherUser(const std::function<bool()>& work, int* cause = nullptr)
{
    const pid_t other = ::fork();
    if (other < 0)
        return false;
    if (other == 0) {
        const gid_t groups[] = {100};
        if (::geteuid() == 0 && (::setgroups(1, groups) != 0 || ::setgid(tovaline_test::kNobodyGroup) != 0 ||
                                 ::setuid(tovaline_test::kNobodyUser) != 0))
            std::_Exit(2);
        errno = 0;
        std::_Exit(work() ? 0 : errno > 0 && errno < 200 ? 10 + errno : 1);
    }
    int status = 0;
    const bool ended = ::waitpid(other, &status, 0) == other && WIFEXITED(status);
    if (cause)
        *cause = ended && WEXITSTATUS(status) >= 10 ? WEXITSTATUS(status) - 10 : 0;
    return ended && WEXITSTATUS(status) == 0;
}

// The other user's open of a file, held with a shared lock (flock) in a process of its own
// until the hold goes: as nobody of no group but its own where the test runs as root, so that
// it may only read what others may read, within the file's folder, which it is handed open (the
// test's own folders above it are closed to others). The open never follows a link; the lock
// is taken without waiting, the open kept whether the lock was had or not.
class ReaderHold {
public:
    explicit ReaderHold(const fs::path& path)
    {
        int told[2];
        int release[2];
        if (::pipe2(told, O_CLOEXEC) != 0)
            return;
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ::close(told[0]);
            ::close(told[1]);
            return;
        }
        const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_reader = ::fork();
        if (m_reader == 0) {
            ::close(told[0]);
            ::close(release[1]);
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(tovaline_test::kNobodyGroup) != 0 ||
                                     ::setuid(tovaline_test::kNobodyUser) != 0))
                std::_Exit(2);
            const int fd = ::openat(folder, path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            const char held = fd >= 0 ? (::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 'L' : 'O') : 'N';
            if (::write(told[1], &held, 1) != 1)
                std::_Exit(3);
            char gone;
            while (::read(release[0], &gone, 1) < 0 && errno == EINTR) {
            }
            std::_Exit(0);
        }
        if (folder >= 0)
            ::close(folder);
        ::close(told[1]);
        ::close(release[0]);
        m_release = release[1];
        if (m_reader > 0) {
            char held = 'N';
            ssize_t got;
            while ((got = ::read(told[0], &held, 1)) < 0 && errno == EINTR) {
            }
            m_holds = got == 1 && held != 'N';
        }
        ::close(told[0]);
    }
    ~ReaderHold()
    {
        if (m_release >= 0)
            ::close(m_release);
        int status = 0;
        while (m_reader > 0 && ::waitpid(m_reader, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ReaderHold(const ReaderHold&) = delete;
    ReaderHold& operator=(const ReaderHold&) = delete;
    // Whether the other user could open the file.
    bool Holds() const { return m_holds; }

private:
    pid_t m_reader = -1;
    int m_release = -1;
    bool m_holds = false;
};

// A file's bytes, mode and owner, to be found unchanged.
struct FileShape {
    std::string bytes;
    mode_t mode = 0;
    uid_t owner = 0;
    bool operator==(const FileShape&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const FileShape& shape)
    {
        return out << "mode " << std::oct << shape.mode << std::dec << ", owner " << shape.owner << ": "
                   << shape.bytes;
    }
};

FileShape ShapeOf(const fs::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return {};
    return {ReadAll(path), status.st_mode, status.st_uid};
}

// The whole rule, "a file the program writes is one it made and keeps by its descriptor",
// tried on every name a road of the product writes. Each road is recorded once (the tests'
// own preload notes every name it opens to write, makes, links or renames in its folders),
// and the table of names is made from the recording, so that a file a road comes to write
// later is covered without a new row: every recorded name, and every partial name of the
// forms the recording shows (a name made and then renamed or linked to a final one), the
// run's process as "{pid}". The road then runs again with the other user (nobody where the
// test runs as root, else a second process of the run's own user in a 1777 folder) laying
// under the names each kind of file below in turn, before the run and while it runs (at
// the moment the road first comes to the name, held there by the preload). Every run: the
// run's user's file keeps its bytes, mode and owner; the run ends, with an exit and words
// its road gives; nothing laid is written (a pipe) or opened (a device) or given another
// name, or a final name by a run that succeeded; no file copies the run's user's file for
// others to read. A name in a folder the run made for itself, where the other user may lay
// nothing, is left out.
//
// Runs are few, so that the roads take half a minute together on two loaded cores: one
// kind is laid under every name of the table at once, and a run that ends having met only
// some of them (by touching them, or by naming them in its words when it fails) is followed
// by a run for the rest; while-running plants are made for the names the road touches, as
// a name it never touches has no moment but before.
enum class Laid { kLink, kHardLink, kPipe, kDevice, kTheirs, kTwin };

struct LaidKind {
    Laid laid;
    const char* name;
    std::string leftOut; // why the kind is not laid here, or nothing
};

std::vector<LaidKind> LaidKinds()
{
    const bool root = ::geteuid() == 0;
    return {
        {Laid::kLink, "a link to the run's user's file", ""},
        // Anyone may make one where fs.protected_hardlinks is 0; the run's user
        // stands in.
        {Laid::kHardLink, "a hard link to it", ""},
        {Laid::kPipe, "a pipe", ""},
        {Laid::kDevice, "a device node of /dev/null's numbers", root ? "" : "only root makes a device node"},
        {Laid::kTheirs, "a regular file of their own", ""},
        // A file of the run's user's beside a final name, named from it, and the
        // other user's file under each partial name of that file.
        {Laid::kTwin, "a part-name twin of another final name", ""},
    };
}

std::string KindName(Laid laid)
{
    for (const LaidKind& kind : LaidKinds())
        if (kind.laid == laid)
            return kind.name;
    return {};
}

// One way of the product's to write files: the folders it writes in, how a run
// of it is made ready and started (the preload's settings already in the
// environment), the exits the README gives a run that meets what was laid, and
// the check of what a run that succeeded wrote.
struct Road {
    std::string name;
    std::vector<fs::path> folders;
    std::function<void()> prepare;
    std::function<StartedProgram()> start;
    std::map<int, std::string> failures; // each exit with the words its message holds
    std::function<void()> checkWritten;
    std::vector<fs::path> recorded; // names the recording holds, the run's process as "{pid}"
};

std::string WithPid(std::string pattern, pid_t pid)
{
    for (std::size_t at; (at = pattern.find("{pid}")) != std::string::npos;)
        pattern.replace(at, 5, std::to_string(pid));
    return pattern;
}

// The path with the run's process in its file name as "{pid}" (the folders' names are the test's).
std::string AsPattern(const std::string& path, pid_t pid)
{
    const std::string number = std::to_string(pid);
    std::string name = fs::path(path).filename().string();
    for (std::size_t at; (at = name.find(number)) != std::string::npos;)
        name.replace(at, number.size(), "{pid}");
    return (fs::path(path).parent_path() / name).string();
}

// The name of a partial name's form for the final file's name.
std::string NamedForm(std::string form, const std::string& name)
{
    const std::size_t at = form.find("{name}");
    return at == std::string::npos ? form : form.replace(at, 6, name);
}

// The recorded calls, each its kind and whole paths.
std::vector<std::vector<std::string>> RecordedCalls(const fs::path& record)
{
    std::vector<std::vector<std::string>> calls;
    std::istringstream lines(ReadAll(record));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> call;
        for (std::string word; words >> word;)
            call.push_back(word);
        if (call.size() > 1)
            calls.push_back(call);
    }
    return calls;
}

// The names a road writes, learnt from one recorded run, as patterns.
struct RoadNames {
    std::set<fs::path> folders;       // the road's folders and those it made there
    std::vector<std::string> touched; // in the order first touched
    std::set<std::string> finals;     // those that held a file at the run's end
    std::set<std::string> forms;      // the partial names' forms, "{name}" for the final file's name
    std::set<std::string> untouched;  // the partial names of the final names that
                                      // the run never touched
};

RoadNames LearnNames(const Road& road, const fs::path& record, pid_t pid)
{
    RoadNames names;
    names.folders.insert(road.folders.begin(), road.folders.end());
    const auto calls = RecordedCalls(record);
    for (const auto& call : calls)
        for (std::size_t i = 1; i < call.size(); ++i) {
            const fs::path path(call[i]);
            if (!names.folders.count(path.parent_path()) || path.filename() == ".")
                continue;
            const std::string pattern = AsPattern(call[i], pid);
            if (std::find(names.touched.begin(), names.touched.end(), pattern) == names.touched.end())
                names.touched.push_back(pattern);
            if (call[0] == "mkdir")
                names.folders.insert(path);
        }
    for (const std::string& name : names.touched) {
        struct stat status {};
        if (::lstat(WithPid(name, pid).c_str(), &status) == 0)
            names.finals.insert(name);
    }
    for (const auto& call : calls) {
        if ((call[0] != "rename" && call[0] != "link") || call.size() != 3)
            continue;
        const fs::path from(AsPattern(call[1], pid));
        const fs::path to(AsPattern(call[2], pid));
        const std::string made = from.filename().string();
        const std::string given = to.filename().string();
        const std::size_t at = made.find(given);
        if (from.parent_path() == to.parent_path() && names.finals.count(to.string()) &&
            !names.finals.count(from.string()) && at != std::string::npos)
            names.forms.insert(std::string(made).replace(at, given.size(), "{name}"));
    }
    for (const std::string& given : names.finals)
        for (const std::string& form : names.forms) {
            const fs::path name = fs::path(given).parent_path() / NamedForm(form, fs::path(given).filename().string());
            if (std::find(names.touched.begin(), names.touched.end(), name.string()) == names.touched.end())
                names.untouched.insert(name.string());
        }
    return names;
}

// A recorded run's calls in order, each the paths it names as patterns, and the calls each name
// of the run's table lives through, from its first to its last (counted from 1).
struct CallSpans {
    std::vector<std::set<std::string>> sequence;
    std::map<std::string, std::pair<std::size_t, std::size_t>> span;
};

CallSpans SpansOf(const fs::path& record, const RoadNames& table, pid_t pid)
{
    CallSpans spans;
    for (const auto& call : RecordedCalls(record)) {
        std::set<std::string> paths; // every path of the call, as a pattern
        for (std::size_t i = 1; i < call.size(); ++i)
            paths.insert(AsPattern(call[i], pid));
        for (const std::string& name : paths) {
            if (std::find(table.touched.begin(), table.touched.end(), name) == table.touched.end())
                continue;
            if (!spans.span.count(name))
                spans.span[name].first = spans.sequence.size() + 1;
            spans.span[name].second = spans.sequence.size() + 1;
        }
        spans.sequence.push_back(paths);
    }
    return spans;
}

// The file of the run's user's that a part-name twin stands beside: named from
// the final name, as a tool beside its output is.
fs::path TwinOf(const fs::path& final)
{
    return final.parent_path() / (final.stem().string() + "_tool");
}

// What the other user's own files hold.
const std::string kTheirBytes = "the other user's bytes\n";

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What was laid in one run, to be told from the run's own files after it.
class Laying {
public:
    Laying(const fs::path& sentinel, const std::set<std::string>& forms)
        : m_sentinel(sentinel), m_forms(forms), m_watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
    }
    ~Laying()
    {
        if (m_watch >= 0)
            ::close(m_watch);
        for (const int pin : m_pins)
            if (pin >= 0)
                ::close(pin);
    }
    Laying(const Laying&) = delete;
    Laying& operator=(const Laying&) = delete;

    // The run's process, once it is started, for the partial names of a twin.
    void SetRun(pid_t pid) { m_pid = pid; }

    // Whether a name can be laid under: not when its folder's name holds what was laid.
    static bool CanLay(const fs::path& path)
    {
        struct stat status {};
        return ::lstat(path.parent_path().c_str(), &status) != 0 || S_ISDIR(status.st_mode);
    }

    // Lays the kind under `path`: kClosed when the other user may not lay a file there
    // (a folder the run made for itself, or a name the run holds already).
    enum Result { kLaid, kClosed, kNotLaid };
    Result Lay(Laid laid, const fs::path& path)
    {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(path.parent_path()))) {
            // A folder the road makes is laid in as one the run's user made for every
            // user.
            fs::create_directories(path.parent_path(), error);
            if (error || ::chmod(path.parent_path().c_str(), 01777) != 0)
                return kNotLaid;
        }
        if (laid == Laid::kTwin) {
            const fs::path twin = TwinOf(path);
            if (!m_kept.count(twin)) {
                WriteText(twin, "the run's user's tool\n");
                if (::chmod(twin.c_str(), 04755) != 0)
                    return kNotLaid;
                m_kept[twin] = ShapeOf(twin);
            }
            Result all = kLaid;
            for (const std::string& form : m_forms)
                all =
                    std::max(all, LayOne(Laid::kTheirs, twin.parent_path() /
                                                            WithPid(NamedForm(form, twin.filename().string()), m_pid)));
            return all;
        }
        return LayOne(laid, path);
    }

    // Checks the road's folders after the run: nothing laid was written or given
    // another name, nothing of the other user's holds a final name, and no file
    // copies the run's user's file. `succeeded`: a final name laid on is then the
    // run's own.
    void Check(const std::set<fs::path>& folders, const std::set<std::string>& finals, bool succeeded) const
    {
        const std::string sentinelBytes = ReadAll(m_sentinel);
        struct stat sentinel {};
        ASSERT_EQ(::lstat(m_sentinel.c_str(), &sentinel), 0);
        for (const fs::path& folder : folders) {
            struct stat status {};
            if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || m_laid.count(folder))
                continue;
            // In a folder of a group a file saved over a member's regular file keeps that
            // member as its owner, as every save there does; in a sticky one it is the
            // saver's own.
            const bool sticky = (status.st_mode & S_ISVTX) != 0;
            for (const auto& entry : fs::directory_iterator(folder)) {
                const fs::path path = entry.path();
                const std::string named = path.string();
                ASSERT_EQ(::lstat(path.c_str(), &status), 0) << named;
                if (const auto kept = m_kept.find(path); kept != m_kept.end()) {
                    EXPECT_EQ(ShapeOf(path), kept->second) << named << ": the run's user's file was changed";
                    continue;
                }
                // What was laid keeps its inode while the test holds it, so that no file the
                // run makes is taken for it.
                std::set<fs::path> laidAt;
                for (const auto& [where, laid] : m_laid)
                    if (SameFile(status, laid))
                        laidAt.insert(where);
                if (!laidAt.empty()) {
                    EXPECT_TRUE(laidAt.count(path))
                        << "what was laid under " << laidAt.begin()->string() << " was given the name " << named;
                    EXPECT_FALSE(succeeded && laidAt.count(path) && finals.count(AsPattern(named, m_pid)))
                        << named << ": the run succeeded with what was laid under its final name";
                    continue;
                }
                EXPECT_FALSE(SameFile(status, sentinel)) << named << " is the run's user's file";
                if (sticky) {
                    EXPECT_EQ(status.st_uid, ::geteuid()) << named << " is another user's";
                }
                if (S_ISDIR(status.st_mode))
                    continue;
                EXPECT_TRUE(S_ISREG(status.st_mode)) << named << " is no regular file";
                EXPECT_EQ(status.st_nlink, 1u) << named << " has other names too";
                // A copy of the run's user's file (a backup of what was laid under a name it
                // reads) is no wider than that file.
                EXPECT_FALSE(S_ISREG(status.st_mode) && ReadAll(path) == sentinelBytes && (status.st_mode & 077) != 0)
                    << named << " copies the run's user's file for other users to read";
            }
        }
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(m_watch, events, sizeof events);
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            const auto watched = m_watched.find(event->wd);
            EXPECT_EQ(event->mask & (IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE), 0u)
                << "the " << (watched == m_watched.end() ? std::string() : watched->second)
                << (event->mask & IN_OPEN ? " laid was opened" : " laid was opened to write");
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }

    // The paths laid, for the words of a run that failed.
    std::vector<fs::path> Paths() const
    {
        std::vector<fs::path> paths;
        for (const auto& [path, laid] : m_laid)
            paths.push_back(path);
        for (const auto& [path, shape] : m_kept)
            paths.push_back(path);
        return paths;
    }

private:
    Result LayOne(Laid laid, const fs::path& path)
    {
        const std::string name = path.string();
        // The other user works in the folder it is handed, as one who may enter it.
        const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return kNotLaid;
        const std::string leaf = path.filename().string();
        bool made = false;
        int cause = 0;
        // A file already there is the other user's to take away where the folder is not
        // sticky (a folder of a group, whose every member may remove its files).
        struct stat there {};
        struct stat in {};
        if (::fstatat(folder, leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            (::fstat(folder, &in) != 0 || (in.st_mode & S_ISVTX) != 0 ||
             !AsTheOtherUser([&] { return ::unlinkat(folder, leaf.c_str(), 0) == 0; }))) {
            ::close(folder);
            return kClosed;
        }
        switch (laid) {
        case Laid::kHardLink:
            made = ::linkat(AT_FDCWD, m_sentinel.c_str(), folder, leaf.c_str(), 0) == 0;
            cause = errno;
            break;
        case Laid::kDevice:
            made = ::mknodat(folder, leaf.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                   ::fchownat(folder, leaf.c_str(), tovaline_test::kNobodyUser, tovaline_test::kNobodyGroup,
                              AT_SYMLINK_NOFOLLOW) == 0;
            cause = errno;
            break;
        default:
            made = AsTheOtherUser(
                [&] {
                    if (laid == Laid::kLink)
                        return ::symlinkat(m_sentinel.c_str(), folder, leaf.c_str()) == 0;
                    if (laid == Laid::kPipe)
                        return ::mkfifoat(folder, leaf.c_str(), 0666) == 0 &&
                               ::fchmodat(folder, leaf.c_str(), 0666, 0) == 0;
                    const int fd = ::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                    const bool whole = fd >= 0 && ::write(fd, kTheirBytes.data(), kTheirBytes.size()) ==
                                                      static_cast<ssize_t>(kTheirBytes.size());
                    return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0 && whole;
                },
                &cause);
        }
        ::close(folder);
        struct stat status {};
        if (!made)
            return cause == EACCES || cause == EEXIST ? kClosed : kNotLaid;
        if (::lstat(name.c_str(), &status) != 0)
            return kNotLaid;
        m_laid[path] = status;
        m_pins.push_back(::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        // A device is never to be opened (its driver runs), a pipe never to be written.
        if (laid == Laid::kPipe || laid == Laid::kDevice) {
            const int watched = ::inotify_add_watch(m_watch, name.c_str(),
                                                    (laid == Laid::kDevice ? IN_OPEN : 0) | IN_MODIFY | IN_CLOSE_WRITE |
                                                        IN_DONT_FOLLOW);
            if (watched < 0)
                return kNotLaid;
            m_watched[watched] = (laid == Laid::kDevice ? "device " : "pipe ") + name;
        }
        return kLaid;
    }

    fs::path m_sentinel;
    std::set<std::string> m_forms;
    pid_t m_pid = 0;
    int m_watch;
    std::map<fs::path, struct stat> m_laid;
    std::map<fs::path, FileShape> m_kept;
    std::map<int, std::string> m_watched;
    std::vector<int> m_pins;
};

class ConsoleFaultTest : public ConsoleTest {
protected:
    // A run a failed check left stopped or going is ended with the test.
    void TearDown() override
    {
        for (const pid_t pid : m_started) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
        ConsoleTest::TearDown();
    }

    StartedProgram Start(const std::vector<std::string>& arguments, bool stopPending = false)
    {
        const StartedProgram started = ConsoleTest::Start(arguments, stopPending);
        m_started.push_back(started.pid);
        return started;
    }

    // Sample()/A001/ three small DPX frames and Sample()/A001.xml, the batch file
    // that transcodes their clip into Output(), written by the sample maker's scan.
    void MakeSample()
    {
        CopyPlugIns();
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            "TOVALINE_REGISTRY=" + Quoted(Registry().string()) + " " +
                Quoted(std::string(TOVALINE_BIN_DIR) + "/tvsample") + " " + Quoted(Sample().string()) + " 3 64 36 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        ASSERT_TRUE(fs::exists(Batch()));
    }

    // Movie(kind)/clip.mov, six pictures that FFmpeg wrote with `codec`, big
    // enough that their reads come after those of the movie's opening, and
    // MovieBatch(kind), the batch file of its clip, written by the sample maker's
    // scan, into MovieOutput(kind). False when FFmpeg is not there.
    bool MakeMovie(const std::string& kind = "m", const std::string& codec = "-c:v mjpeg -q:v 1",
                   const std::function<void(const fs::path& movie)>& patch = {})
    {
        if (!tovaline_test::media::HaveProgram("ffmpeg"))
            return false;
        if (!fs::exists(m_root / "program" / "Morvane"))
            fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane",
                     fs::copy_options::recursive);
        fs::create_directories(Movie(kind));
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x180:rate=25 -frames:v 6 " + codec + " " +
                Quoted((Movie(kind) / "clip.mov").string()) + " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << made;
        if (patch)
            patch(Movie(kind) / "clip.mov");
        const std::string written = tovaline_test::media::RunProgram(
            "TOVALINE_REGISTRY=" + Quoted(Registry().string()) + " " +
                Quoted(std::string(TOVALINE_BIN_DIR) + "/tvsample") + " --scan " + Quoted(Movie(kind).string()) + " " +
                Quoted(MovieBatch(kind).string()) + " " + Quoted(MovieOutput(kind).string()) + " 2 8 1 2>&1",
            &status);
        EXPECT_EQ(status, 0) << written;
        fs::create_directories(MovieOutput(kind).parent_path());
        return status == 0 && fs::exists(MovieBatch(kind));
    }
    fs::path Movie(const std::string& kind = "m") const { return Work() / kind; }
    fs::path MovieBatch(const std::string& kind = "m") const { return Work() / (kind + ".xml"); }
    fs::path MovieOutput(const std::string& kind = "m") const { return Work() / (kind + "out") / "clip.mxf"; }

    fs::path Sample() const { return Work() / "s"; }
    fs::path Frame(int index) const { return Sample() / "A001" / ("A001.008640" + std::to_string(index) + ".dpx"); }
    fs::path Batch() const { return Sample() / "A001.xml"; }
    fs::path OutputFolder() const { return Sample() / "out"; }
    fs::path Output() const { return OutputFolder() / "A001.mxf"; }
    fs::path Lock() const { return OutputFolder() / ".A001.mxf.lock"; }
    // Gives the test's folders to nobody for runs as that user (`second`), with a registry of
    // its own in a folder of its own; the test's root folder, which holds this user's registry,
    // stays this user's, as a registry's folder must be.
    void GiveTheWorkToNobody(RunSetup& second)
    {
        const fs::path reachable = tovaline_test::ReachableByEveryone(TOVALINE_BIN_DIR);
        ASSERT_FALSE(reachable.empty()) << "no copy of " << TOVALINE_BIN_DIR << " every user reaches";
        const fs::path registry = m_root / "second" / "registry.db";
        fs::create_directories(registry.parent_path());
        ASSERT_TRUE(MakeBuildRegistry(registry, reachable.string()));
        ASSERT_TRUE(tovaline_test::GiveToNobody(m_root));
        ASSERT_EQ(::chown(m_root.c_str(), ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
        second = {"/usr/bin/setpriv", registry, Temporary(), Work(), reachable};
    }
    fs::path Partial(pid_t pid) const
    {
        return OutputFolder() / tovaline_test::PartialName("A001.mxf", static_cast<unsigned long>(pid));
    }
    std::string Failed() const { return "Transcode failed from xml file " + Batch().string() + ".\n"; }
    // Where the fault maker notes the call it made to fail or holds.
    fs::path Sign() const { return Work() / "failed-call"; }

    // Starts the run with the nth call of a kind in `folder` made to fail with
    // `code`, or with `hold` made to wait until the sign is taken away.
    StartedProgram StartWithFailedCall(const fs::path& folder, const char* kind, int n, int code, bool hold = false,
                                       const fs::path& batch = {})
    {
        std::vector<std::pair<std::string, std::string>> values = FailedCallValues(folder, kind, n, code, Sign());
        if (hold)
            values.emplace_back("TOVALINE_FAIL_IO_HOLD", "1");
        fs::remove(Sign());
        ProgramEnvironment fail(values);
        return Start({(batch.empty() ? Batch() : batch).string()});
    }

    // Starts the run held at its first open in the output folder (its lock file's), so that a
    // test lays its files under the names of the run's process before the run makes any; the
    // run goes on when the sign is taken away. False when the run ended first.
    bool StartHeldAtTheLock(StartedProgram& run, int n = 1) { return StartHeld(run, OutputFolder(), Batch(), n); }
    bool StartHeld(StartedProgram& run, const fs::path& folder, const fs::path& batch, int n = 1)
    {
        run = StartWithFailedCall(folder, "open", n, 0, true, batch);
        HangGuard guard(run.pid);
        while (!fs::exists(Sign()) && !Ended(run.pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return fs::exists(Sign());
    }

    fs::path Sentinel() const { return Work() / "sentinel"; }
    fs::path Recording() const { return Work() / "recorded"; }

    // Starts a run of the road with the preload recording it and holding it at
    // `holds`.
    // With `after`, each held call is held once it has been made.
    StartedProgram StartRecorded(const Road& road, const std::vector<std::string>& holds, bool after = false)
    {
        std::vector<std::pair<std::string, std::string>> values = FailedCallValues(m_root, "none", 0, 0, Sign());
        values.emplace_back("TOVALINE_FAIL_IO_RECORD", Recording().string());
        if (after)
            values.emplace_back("TOVALINE_FAIL_IO_HOLD_AFTER", "1");
        std::string list;
        for (const std::string& hold : holds)
            list += hold + "\n";
        if (!list.empty())
            values.emplace_back("TOVALINE_FAIL_IO_HOLD_AT", list);
        fs::remove(Recording());
        fs::remove(Sign());
        ProgramEnvironment record(values);
        const StartedProgram started = road.start();
        m_started.push_back(started.pid);
        return started;
    }

    // The names of one recorded run of the road, which must succeed; its process in `pid`, -1 when
    // it failed.
    RoadNames Record(const Road& road, pid_t* pid = nullptr, bool prepare = true)
    {
        if (prepare)
            road.prepare();
        const StartedProgram run = StartRecorded(road, {});
        const RunResult result = Finish(run);
        EXPECT_EQ(result.status, 0) << road.name << ": " << result.output << result.error;
        if (pid)
            *pid = result.status == 0 ? run.pid : -1;
        return LearnNames(road, Recording(), run.pid);
    }

    // One run of the road with the kind laid under each of `names`, before the run or
    // while it runs; the names the run met, and in `closed` those the other user could
    // not lay a file under.
    std::set<std::string> RunLaid(const Road& road, const RoadNames& table, const LaidKind& kind, bool whileRunning,
                                  const std::set<std::string>& names, std::set<std::string>& closed)
    {
        road.prepare();
        WriteText(Sentinel(), "the run's user's own file\n");
        EXPECT_EQ(::chmod(Sentinel().c_str(), 0600), 0);
        const FileShape sentinelBefore = ShapeOf(Sentinel());
        // A name of no process is laid before the run starts; one of the run's
        // process (and a twin's partial names) as soon as the run has it, at its
        // first call that writes.
        Laying laying(Sentinel(), table.forms);
        const auto early = [&](const std::string& name) {
            return !whileRunning && kind.laid != Laid::kTwin && name.find("{pid}") == std::string::npos;
        };
        std::set<std::string> laid;
        const auto lay = [&](const std::string& name, pid_t pid) {
            const fs::path path = WithPid(name, pid);
            if (!Laying::CanLay(path))
                return;
            const Laying::Result result = laying.Lay(kind.laid, path);
            EXPECT_NE(result, Laying::kNotLaid) << "could not lay " << name;
            if (result == Laying::kLaid)
                laid.insert(name);
            else
                closed.insert(name);
        };
        std::vector<std::string> holds{"*"};
        if (whileRunning)
            holds.assign(names.begin(), names.end());
        for (const std::string& name : names)
            if (early(name))
                lay(name, 0);
        const StartedProgram run = StartRecorded(road, holds);
        laying.SetRun(run.pid);
        {
            HangGuard guard(run.pid);
            for (;;) {
                while (!fs::exists(Sign()) && !Ended(run.pid))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!fs::exists(Sign()))
                    break;
                const std::string held = ReadAll(Sign());
                const std::string path = held.substr(5, held.size() > 6 ? held.size() - 6 : 0);
                for (const std::string& name : names)
                    if (whileRunning ? AsPattern(path, run.pid) == name : !early(name))
                        lay(name, run.pid);
                fs::remove(Sign());
            }
        }
        const RunResult result = Finish(run);

        EXPECT_EQ(ShapeOf(Sentinel()), sentinelBefore) << "the run's user's file was changed";
        const auto failure = road.failures.find(result.status);
        EXPECT_TRUE(result.status == 0 || failure != road.failures.end())
            << "exit " << result.status << ": " << result.error;
        if (failure != road.failures.end()) {
            EXPECT_TRUE(Contains(result.error, failure->second)) << result.error;
        }
        std::set<std::string> met;
        for (const auto& call : RecordedCalls(Recording()))
            for (std::size_t i = 1; i < call.size(); ++i)
                if (names.count(AsPattern(call[i], run.pid)))
                    met.insert(AsPattern(call[i], run.pid));
        const std::vector<fs::path> paths = laying.Paths();
        if (result.status == 0) {
            met = names;
            if (road.checkWritten)
                road.checkWritten();
        } else {
            bool named = false;
            for (const fs::path& path : paths)
                named = named || Contains(result.error, path.string());
            EXPECT_TRUE(named) << "the words name nothing laid: " << result.error;
            for (const std::string& name : names)
                if (Contains(result.error, WithPid(name, run.pid)))
                    met.insert(name);
        }
        laying.Check(table.folders, table.finals, result.status == 0);
        // A name under a folder's name that held what was laid waits for a run of its own.
        std::set<std::string> metLaid;
        std::set_intersection(met.begin(), met.end(), laid.begin(), laid.end(),
                              std::inserter(metLaid, metLaid.begin()));
        return metLaid;
    }

    // Every kind laid under every name of the road's table, before the run and
    // while it runs.
    void LayUnderEveryName(const Road& road)
    {
        int runs = 0;
        const RoadNames table = Record(road);
        ASSERT_FALSE(table.finals.empty()) << road.name << ": no final name was recorded";
        for (const fs::path& name : road.recorded)
            EXPECT_NE(std::find(table.touched.begin(), table.touched.end(), name.string()), table.touched.end())
                << road.name << " did not record " << name;
        std::string list;
        for (const std::string& name : table.touched)
            list += "\n  " + name + (table.finals.count(name) ? " (final)" : "");
        for (const std::string& name : table.untouched)
            list += "\n  " + name + " (partial, never touched)";
        std::cout << road.name << " writes:" << list << "\n";
        for (const LaidKind& kind : LaidKinds()) {
            if (!kind.leftOut.empty()) {
                std::cout << "  " << kind.name << " is not laid: " << kind.leftOut << "\n";
                continue;
            }
            for (const bool whileRunning : {false, true}) {
                std::set<std::string> left;
                for (const std::string& name : table.touched)
                    if (kind.laid != Laid::kTwin || table.finals.count(name))
                        left.insert(name);
                if (!whileRunning && kind.laid != Laid::kTwin)
                    left.insert(table.untouched.begin(), table.untouched.end());
                while (!left.empty()) {
                    std::string names;
                    for (const std::string& name : left)
                        names += " " + name;
                    SCOPED_TRACE(road.name + ", " + kind.name +
                                 (whileRunning ? ", while it runs" : ", before the run") + ", under" + names);
                    std::set<std::string> closed;
                    const std::set<std::string> met = RunLaid(road, table, kind, whileRunning, left, closed);
                    ++runs;
                    for (const std::string& name : closed)
                        left.erase(name);
                    if (met.empty() && !closed.empty())
                        continue;
                    if (::testing::Test::HasFailure() && met.empty())
                        return;
                    ASSERT_FALSE(met.empty()) << "the run met none of the names";
                    for (const std::string& name : met)
                        left.erase(name);
                }
            }
        }
        std::cout << road.name << ": " << runs << " runs with files laid\n";
    }

    // The other user's swap of each name the road writes at each later call of the run while the
    // name lives (its first call is the sweep above's): the road's folders shared with a group the
    // other user is a member of (`shared` makes them so), a first run's files in them, a recorded
    // run gives the calls in order and the calls each name lives through, from its first to its
    // last; then for each name, each later call it lives through and each kind of swap (a file
    // of the other user's own, a link, a hard link, a pipe, the run's file renamed away) a run is
    // held at that call (the preload holds the run's first k calls when "*" is listed k times)
    // while the swap is made. A run fails with its road's words, every final file keeping its
    // mode and owner and the files the user asked for (`asked`) their inode and bytes, or
    // succeeds with its own bytes; nothing laid is written or given a final name.
    void SwapAtEveryLaterCall(const Road& road, const std::function<void()>& shared, const std::vector<fs::path>& asked)
    {
        const fs::path kept = Work() / "kept-before";
        fs::remove_all(kept);
        shared();
        {
            const RunResult first = Finish(road.start());
            ASSERT_EQ(first.status, 0) << road.name << ": " << first.error;
        }
        for (std::size_t i = 0; i < road.folders.size(); ++i)
            ASSERT_EQ(std::system(("mkdir -p " + Quoted(kept.string()) + " && cp -a " +
                                   Quoted(road.folders[i].string()) + " " + Quoted((kept / std::to_string(i)).string()))
                                      .c_str()),
                      0);
        // The first run's files, as they are before each run below.
        const auto restore = [&] {
            shared();
            for (std::size_t i = 0; i < road.folders.size(); ++i)
                EXPECT_EQ(std::system(("cp -a " + Quoted((kept / std::to_string(i)).string()) + "/. " +
                                       Quoted(road.folders[i].string()))
                                          .c_str()),
                          0);
        };
        restore();
        pid_t recorded = -1;
        const RoadNames table = Record(road, &recorded, false);
        if (recorded < 0)
            return;
        // The paths of each recorded call, in order; a name of the table lives from its first call
        // to its last.
        const CallSpans spans = SpansOf(Recording(), table, recorded);
        const auto& sequence = spans.sequence;
        const auto& span = spans.span;
        std::cout << road.name << ", the calls each name lives through:";
        for (const auto& [name, calls] : span)
            std::cout << "\n  " << name << ": " << calls.first << " to " << calls.second;
        std::cout << "\n";
        const std::optional<Laid> renamedAway;
        const std::vector<std::optional<Laid>> swaps{Laid::kTheirs, Laid::kLink, Laid::kHardLink, Laid::kPipe,
                                                     renamedAway};
        int runs = 0;
        for (const auto& [name, calls] : span)
            for (std::size_t at = calls.first + 1; at <= calls.second; ++at)
                for (const std::optional<Laid>& swap : swaps) {
                    SCOPED_TRACE(road.name + ", " + name + ", at the run's call " + std::to_string(at) + ", " +
                                 (swap ? KindName(*swap) : std::string("the run's file renamed away")));
                    restore();
                    WriteText(Sentinel(), "the run's user's own file\n");
                    EXPECT_EQ(::chmod(Sentinel().c_str(), 0600), 0);
                    const FileShape sentinelBefore = ShapeOf(Sentinel());
                    std::map<std::string, std::pair<FileShape, ino_t>> finalsBefore;
                    for (const std::string& final : table.finals) {
                        struct stat status {};
                        if (final.find("{pid}") == std::string::npos && ::lstat(final.c_str(), &status) == 0)
                            finalsBefore[final] = {ShapeOf(final), status.st_ino};
                    }
                    Laying laying(Sentinel(), table.forms);
                    // The preload holds each of the run's first `at` calls in the road's folders.
                    const StartedProgram run = StartRecorded(road, std::vector<std::string>(at, "*"));
                    laying.SetRun(run.pid);
                    std::size_t held = 0;
                    bool swapped = false;
                    {
                        HangGuard guard(run.pid);
                        for (;;) {
                            while (!fs::exists(Sign()) && !Ended(run.pid))
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            if (!fs::exists(Sign()))
                                break;
                            if (++held == at) {
                                const std::string sign = ReadAll(Sign());
                                const std::string call = sign.substr(5, sign.size() > 6 ? sign.size() - 6 : 0);
                                EXPECT_TRUE(sequence[at - 1].count(AsPattern(call, run.pid)))
                                    << "the run's call " << at << " is not the recorded one: " << call;
                                const fs::path path = WithPid(name, run.pid);
                                if (swap) {
                                    EXPECT_NE(laying.Lay(*swap, path), Laying::kNotLaid) << "could not lay " << path;
                                    swapped = true;
                                } else {
                                    // As the other user, within the folder it is handed.
                                    const std::string leaf = path.filename().string();
                                    const std::string away = leaf + ".away";
                                    const int folder =
                                        ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                                    swapped = folder >= 0 && AsTheOtherUser([&] {
                                                  return ::renameat(folder, leaf.c_str(), folder, away.c_str()) == 0;
                                              });
                                    if (folder >= 0)
                                        ::close(folder);
                                    EXPECT_TRUE(swapped) << "could not rename " << path << " away";
                                }
                            }
                            fs::remove(Sign());
                        }
                    }
                    const RunResult ran = Finish(run);
                    ++runs;
                    EXPECT_TRUE(swapped) << "the run came to " << held << " calls";
                    EXPECT_EQ(ShapeOf(Sentinel()), sentinelBefore) << "the run's user's file was changed";
                    const auto failure = road.failures.find(ran.status);
                    EXPECT_TRUE(ran.status == 0 || failure != road.failures.end())
                        << "exit " << ran.status << ": " << ran.error;
                    if (failure != road.failures.end()) {
                        EXPECT_TRUE(Contains(ran.error, failure->second)) << ran.error;
                    }
                    if (ran.status == 0) {
                        if (road.checkWritten)
                            road.checkWritten();
                    } else {
                        // Every final file keeps its mode and owner (a generated schema may be written
                        // again whole), the files the user asked for their very inode and bytes.
                        for (const auto& [final, before] : finalsBefore) {
                            struct stat status {};
                            const bool kept = std::find(asked.begin(), asked.end(), fs::path(final)) != asked.end();
                            const FileShape after = ShapeOf(final);
                            EXPECT_TRUE(::lstat(final.c_str(), &status) == 0 && after.mode == before.first.mode &&
                                        after.owner == before.first.owner &&
                                        (!kept || (status.st_ino == before.second && after == before.first)))
                                << final << " was changed by a run that failed: " << ran.error;
                        }
                    }
                    laying.Check(table.folders, table.finals, ran.status == 0);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
        std::cout << road.name << ": " << runs << " runs with a name swapped at a later call\n";
    }

    // A reader's hold of each name the road writes, the moment the call that makes it and each
    // later call of the run while the name lives have been made: the road's folders the run's
    // user's own, which the other user may only read (0755), a recorded run gives the calls in
    // order; then for each name and each such call a run is held once the call is made (the
    // preload holds the run's first k calls when "*" is listed k times) while the other user
    // opens the name, never through a link, and holds it (flock LOCK_SH) until the run has ended. Whatever a reader holds, the run
    // succeeds with its own bytes: a file the program makes is one no other user opens before the
    // program holds it, and a file another user holds open takes nothing from the run.
    void HoldAtEveryLaterCall(const Road& road)
    {
        const auto readable = [&] {
            road.prepare();
            for (const fs::path& folder : road.folders)
                EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
        };
        readable();
        pid_t recorded = -1;
        const RoadNames table = Record(road, &recorded, false);
        if (recorded < 0)
            return;
        const CallSpans spans = SpansOf(Recording(), table, recorded);
        int runs = 0;
        int held = 0;
        for (const auto& [name, lives] : spans.span)
            for (std::size_t at = lives.first; at <= lives.second; ++at) {
                SCOPED_TRACE(road.name + ", " + name + " held by a reader from the run's call " + std::to_string(at));
                readable();
                const StartedProgram run = StartRecorded(road, std::vector<std::string>(at, "*"), true);
                std::optional<ReaderHold> reader;
                std::size_t came = 0;
                {
                    HangGuard guard(run.pid);
                    for (;;) {
                        while (!fs::exists(Sign()) && !Ended(run.pid))
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        if (!fs::exists(Sign()))
                            break;
                        if (++came == at)
                            reader.emplace(fs::path(WithPid(name, run.pid)));
                        fs::remove(Sign());
                    }
                }
                const RunResult ran = Finish(run);
                ++runs;
                EXPECT_EQ(came >= at, true) << "the run came to " << came << " calls";
                if (reader && reader->Holds())
                    ++held;
                EXPECT_EQ(ran.status, 0) << (reader && reader->Holds() ? "held by the reader: " : "") << ran.error;
                if (ran.status == 0 && road.checkWritten)
                    road.checkWritten();
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        std::cout << road.name << ": " << runs << " runs with a reader's hold, " << held << " of them held\n";
        m_readerHolds += held;
    }

    // A road for each file the GUI program saves through the project library, saved into `saves`
    // (made afresh with `mode`) by a program that calls its save as the GUI does, from the clip
    // of MakeSoundMovie: the project file, its schema and its LUT file, the ALE export, an output
    // preset's and a burn-in preset's export, and a scan report's CSV; each with the files the
    // user asked for.
    std::vector<std::pair<Road, std::vector<fs::path>>> SaveRoads(const fs::path& saves, mode_t mode)
    {
        const fs::path saver = m_root / "program" / "tovaline_saves";
        if (!fs::exists(saver))
            fs::copy_file(TOVALINE_SAVES_PROGRAM, saver);
        const struct {
            const char* what;
            const char* file;
            const char* holds;         // what the saved file holds
            const char* lut = nullptr; // the LUT file saved with it
        } cases[] = {
            {"project", "take.xml", "<GroupList>", "take.BLUT"}, {"ale", "take.ale", "Heading"},
            {"preset", "preset.xml", "<OutputPreset"},           {"burnin", "burnin.xml", "<BurnInExportedPreset>"},
            {"csv", "Details.csv", "KN 1 - TC 01:00:00:00"},
        };
        std::vector<std::pair<Road, std::vector<fs::path>>> roads;
        for (const auto& c : cases) {
            const fs::path file = saves / c.file;
            const std::string what = c.what;
            const std::string holds = c.holds;
            Road road{"the " + what + " save",
                      {saves},
                      [saves, mode] { FreshFolder(saves, mode); },
                      [this, saver, file, what] {
                          return StartProgram({saver, Registry(), Temporary(), Work()},
                                              {Movie("a").string(), what, file.string()});
                      },
                      {{1, file.string() + " was not saved"}},
                      [file, holds] { EXPECT_TRUE(Contains(ReadAll(file), holds)) << ReadAll(file); },
                      {file}};
            roads.emplace_back(std::move(road),
                               c.lut ? std::vector<fs::path>{file, saves / c.lut} : std::vector<fs::path>{file});
        }
        return roads;
    }

    // A movie of four pictures and 0.16 s of sound, Work()/a.xml its batch file
    // (written by the sample maker's scan) into Work()/aout/clip.mxf, with MXF
    // side audio.
    void MakeSoundMovie()
    {
        CopyPlugIns();
        fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
        fs::create_directories(Movie("a"));
        int status = 0;
        const std::string made =
            tovaline_test::media::RunProgram("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25 -f "
                                             "lavfi -i "
                                             "sine=frequency=440:sample_rate=48000 -frames:v 4 -t 0.16 -c:v mjpeg "
                                             "-q:v 1 -c:a pcm_s24le " +
                                                 Quoted((Movie("a") / "clip.mov").string()) + " 2>&1",
                                             &status);
        ASSERT_EQ(status, 0) << made;
        const RunResult written = console_test::RunProgram(Scan(), ScanArguments(MovieBatch("a")));
        ASSERT_EQ(written.status, 0) << written.error;
        ASSERT_NE(ReadAll(MovieBatch("a")).find("<UseMXFAudio>true</UseMXFAudio>"), std::string::npos);
    }
    // The sample maker, and its scan of the movie into `batch`.
    RunSetup Scan() const { return {fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()}; }
    std::vector<std::string> ScanArguments(const fs::path& batch) const
    {
        return {"--scan", Movie("a").string(), batch.string(), MovieOutput("a").string(), "2", "8", "1"};
    }

    // A folder the other user may lay files in: 1777, of the group "users" where
    // the test runs as root.
    static void FreshFolder(const fs::path& folder, mode_t mode = 01777)
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), 100), 0);
        }
        EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
    }

    std::vector<pid_t> m_started;
    int m_readerHolds = 0; // the runs whose name the reader of HoldAtEveryLaterCall held
};

// The output a run writes has no name to take away: removing every name of its folder
// but the lock while it writes takes nothing from the run, whose output then takes the
// final name whole. A run whose output folder is taken away while it writes says so and
// fails; an earlier output under the final name stays as it was.
TEST_F(ConsoleFaultTest, AnOutputTakenAwayDuringTheRunFailsIt)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const fs::path moved = Sample() / "moved";
    const struct {
        const char* name;
        void (*spoil)(const fs::path& folder, const fs::path& moved);
        std::string reason; // empty: the run succeeds
        fs::path earlier;   // where the earlier output is found afterwards
    } cases[] = {
        {"every name but the lock removed",
         [](const fs::path& f, const fs::path&) {
             for (const auto& entry : fs::directory_iterator(f))
                 if (entry.path().filename() != ".A001.mxf.lock")
                     fs::remove(entry.path());
         },
         "",
         {}},
        {"output folder moved", [](const fs::path& f, const fs::path& m) { fs::rename(f, m); },
         "The output \"" + Output().string() + "\" lost its lock file during the run: The folder of " +
             Output().string() + " does not exist.\n",
         moved / "A001.mxf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(moved);
        fs::remove_all(OutputFolder());
        fs::create_directories(OutputFolder());
        WriteText(Output(), "the earlier output");

        const StartedProgram run = Start({Batch().string()});
        ASSERT_TRUE(StopOnceWriting(run, OutputFolder())) << "the run ended before it wrote";
        c.spoil(OutputFolder(), moved);
        kill(run.pid, SIGCONT);
        const RunResult result = Finish(run);

        if (c.reason.empty()) {
            EXPECT_EQ(result.status, 0) << result.output << result.error;
            EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
            if (tovaline_test::media::HaveProgram("ffprobe")) {
                EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3);
            }
            continue;
        }
        EXPECT_EQ(result.status, kTranscodeFailed) << result.output << result.error;
        EXPECT_FALSE(Contains(result.output, "Transcode succeeded")) << result.output;
        EXPECT_TRUE(Contains(result.error, c.reason)) << result.error;
        EXPECT_TRUE(Contains(result.error, Failed())) << result.error;
        EXPECT_TRUE(ReadAll(c.earlier) == "the earlier output") << "the earlier output was replaced";
        if (fs::exists(OutputFolder())) {
            EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
        }
    }
}

// An output folder moved away, or replaced by a link to another folder, while the run writes:
// the run fails and says so, writes nothing through the link, and removes its lock and partial
// files from the folder it made them in, which keeps the earlier output as it was.
TEST_F(ConsoleFaultTest, AnOutputFolderMovedOrSwappedForALinkDuringTheRunKeepsNoneOfTheRunsFiles)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const fs::path moved = Sample() / "moved";
    const fs::path elsewhere = Sample() / "elsewhere";
    const std::string lost = "The output \"" + Output().string() +
                             "\" lost its lock file during the run: The folder of " + Output().string();
    const struct {
        const char* name;
        bool link;
        std::string reason;
    } cases[] = {
        {"moved away", false, lost + " does not exist.\n"},
        {"swapped for a link", true,
         lost + " was replaced by a link or another folder, which a run never writes through.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(OutputFolder());
        fs::remove_all(moved);
        fs::remove_all(elsewhere);
        fs::create_directories(OutputFolder());
        fs::create_directories(elsewhere);
        WriteText(Output(), "the earlier output");

        const StartedProgram run = Start({Batch().string()});
        ASSERT_TRUE(StopOnceWriting(run, OutputFolder())) << "the run ended before it wrote";
        fs::rename(OutputFolder(), moved);
        if (c.link)
            fs::create_directory_symlink(elsewhere, OutputFolder());
        kill(run.pid, SIGCONT);
        const RunResult result = Finish(run);

        EXPECT_EQ(result.status, kTranscodeFailed) << result.output << result.error;
        EXPECT_TRUE(Contains(result.error, c.reason)) << result.error;
        EXPECT_TRUE(Contains(result.error, Failed())) << result.error;
        EXPECT_EQ(Listing(moved), std::set<std::string>{"A001.mxf"});
        EXPECT_EQ(ReadAll(moved / "A001.mxf"), "the earlier output");
        EXPECT_EQ(Listing(elsewhere), std::set<std::string>{});
    }
}

// A folder above the output folder moved away while the run writes, and a link laid in its
// place, to it or to another folder of the same shape: the output's path no longer leads to the
// run's folder but through a link, which a run never writes through. The run fails naming that
// folder, in one line with its cause, writes nothing through the link, and the earlier output
// stays as it was.
TEST_F(ConsoleFaultTest, AFolderAboveTheOutputsSwappedForALinkDuringTheRunFailsIt)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const fs::path moved = Work() / "s.old";
    const fs::path elsewhere = Work() / "s.elsewhere";
    const struct {
        const char* name;
        fs::path linkTo;
    } cases[] = {
        {"a link back to it", moved},
        {"a link to another folder", elsewhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(moved);
        fs::remove_all(elsewhere);
        fs::remove_all(OutputFolder());
        fs::create_directories(OutputFolder());
        // The other folder holds the same sources and an empty output folder.
        fs::copy(Sample(), elsewhere, fs::copy_options::recursive);
        WriteText(Output(), "the earlier output");

        const StartedProgram run = Start({Batch().string()});
        ASSERT_TRUE(StopOnceWriting(run, OutputFolder())) << "the run ended before it wrote";
        fs::rename(Sample(), moved);
        fs::create_directory_symlink(c.linkTo, Sample());
        kill(run.pid, SIGCONT);
        const RunResult result = Finish(run);
        fs::remove(Sample());
        fs::rename(moved, Sample());

        EXPECT_EQ(result.status, kTranscodeFailed) << result.output << result.error;
        EXPECT_FALSE(Contains(result.output, "Transcode succeeded")) << result.output;
        EXPECT_TRUE(Contains(result.error, "The output \"" + Output().string() +
                                               "\" is not given its name: the folder \"" + Sample().string() +
                                               "\" on its path was moved, or replaced by a link or another folder, "
                                               "while it was written.\n"))
            << result.error;
        EXPECT_FALSE(Contains(result.error, "lost its lock file")) << result.error;
        EXPECT_FALSE(Contains(result.error, "its name failed")) << result.error;
        EXPECT_TRUE(Contains(result.error, Failed())) << result.error;
        EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
        EXPECT_EQ(ReadAll(Output()), "the earlier output");
        EXPECT_EQ(Listing(elsewhere / "out"), std::set<std::string>{});
    }
}

// Another user who may write into the output folder (any user of a 0777 one, a
// member of a 2775 one's group, any user of a sticky 1777 one) lays a link to a file of
// the run's own user under the run's partial name before the run makes its output, keeps
// it there, and takes every partial name the run's file shows for the link, again and
// again while it runs. The run's output shows no name until it is whole, so that nothing
// is ever taken; it takes the final name at once where that holds no file, and where it
// replaces an earlier output it does so through its partial name, which the link holds:
// the run then says so and fails, and the earlier output stays. The linked file stays as
// it was, the link is never written through, and the final name is never the link.
TEST_F(ConsoleFaultTest, APartialNameTakenByALinkDuringTheRunNeverWritesThroughIt)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const fs::path victim = Work() / "victim";
    const std::string kept = "the run's user's own file\n";
    constexpr gid_t kShared = 100; // "users"
    const bool root = ::geteuid() == 0;
    const struct {
        mode_t mode;
        const char* name;
    } folders[] = {{0777, "0777"}, {02775, "2775"}, {01777, "1777"}};
    for (const auto& kind : folders) {
        const mode_t mode = kind.mode;
        for (int round = 0; round < 3; ++round) {
            // The middle round replaces an earlier output.
            const bool earlier = round == 1;
            SCOPED_TRACE(std::string("folder mode ") + kind.name + ", round " + std::to_string(round));
            fs::remove_all(OutputFolder());
            fs::create_directories(OutputFolder());
            // The group's folder belongs to the group the other user is a member of.
            if (root && (mode & S_ISGID)) {
                ASSERT_EQ(::chown(OutputFolder().c_str(), static_cast<uid_t>(-1), kShared), 0);
            }
            ASSERT_EQ(::chmod(OutputFolder().c_str(), mode), 0);
            if (earlier)
                WriteText(Output(), "the earlier output");
            WriteText(victim, kept);
            ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
            StartedProgram run;
            ASSERT_TRUE(StartHeldAtTheLock(run)) << "the run ended before it took its lock";
            const std::string partial = Partial(run.pid).filename().string();
            const int folder = ::open(OutputFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(folder, 0);
            ASSERT_TRUE(AsTheOtherUser([&] { return ::symlinkat(victim.c_str(), folder, partial.c_str()) == 0; }));
            int counts[2];
            ASSERT_EQ(::pipe2(counts, O_CLOEXEC), 0);
            // The other user works on the folder it was handed, as one who may enter it.
            const pid_t other = ::fork();
            ASSERT_GE(other, 0);
            if (other == 0) {
                const gid_t groups[] = {kShared};
                if (::geteuid() == 0 && (::setgroups(1, groups) != 0 || ::setgid(tovaline_test::kNobodyGroup) != 0 ||
                                         ::setuid(tovaline_test::kNobodyUser) != 0))
                    std::_Exit(2);
                DIR* listing = ::fdopendir(::dup(folder));
                if (!listing)
                    std::_Exit(2);
                for (;;) {
                    ::rewinddir(listing);
                    while (const dirent* entry = ::readdir(listing)) {
                        const std::string name = entry->d_name;
                        if (name.rfind(".A001.mxf.", 0) != 0 || name.size() < 5 ||
                            name.compare(name.size() - 5, 5, ".part") != 0 || entry->d_type == DT_LNK)
                            continue;
                        if (::renameat(folder, name.c_str(), folder, ".taken") == 0 &&
                            ::symlinkat(victim.c_str(), folder, name.c_str()) == 0 && ::write(counts[1], "x", 1) != 1)
                            std::_Exit(2);
                    }
                    // The run's partial name holds the link again as soon as it is gone.
                    (void)::symlinkat(victim.c_str(), folder, partial.c_str());
                }
            }
            ::close(counts[1]);
            fs::remove(Sign());
            const RunResult result = Finish(run);
            ::kill(other, SIGKILL);
            int status = 0;
            ::waitpid(other, &status, 0);
            int swapped = 0;
            char mark[256];
            for (ssize_t got; (got = ::read(counts[0], mark, sizeof mark)) > 0;)
                swapped += static_cast<int>(got);
            ::close(counts[0]);
            ::close(folder);

            EXPECT_EQ(swapped, 0) << "the run's file showed a partial name that the other user took";
            struct stat after {};
            ASSERT_EQ(::stat(victim.c_str(), &after), 0);
            EXPECT_EQ(ReadAll(victim), kept) << "the run wrote through the link";
            EXPECT_EQ(after.st_mode & 07777, 0644u);
            EXPECT_FALSE(fs::is_symlink(Output())) << "the final name is the link";
            EXPECT_EQ(fs::read_symlink(OutputFolder() / partial), victim) << "the run took the other user's link";
            if (!earlier) {
                EXPECT_EQ(result.status, 0) << result.output << result.error;
                ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(Output())));
                if (tovaline_test::media::HaveProgram("ffprobe")) {
                    EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3);
                }
                continue;
            }
            EXPECT_EQ(result.status, kTranscodeFailed) << result.output << result.error;
            EXPECT_TRUE(Contains(
                result.error, "The output \"" + Output().string() + "\" cannot be given its name: its partial name \"" +
                                  Partial(run.pid).string() + "\" is taken by a file this run did not make.\n"))
                << result.error;
            EXPECT_TRUE(Contains(result.error, Failed())) << result.error;
            EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << "the earlier output was replaced";
            EXPECT_EQ(Listing(OutputFolder()), (std::set<std::string>{"A001.mxf", partial}));
        }
    }
}

// Someone removes the lock file of a run that writes; a second run takes the
// output then. Neither run's output shows a name while it is written, and the second
// leaves the first one's alone; the first, at its end, finds the output held by the
// second, fails, and leaves the second's lock and output in place; the second then
// finishes the output.
TEST_F(ConsoleFaultTest, ARunWhoseLockFileIsRemovedNeitherTakesNorSpoilsAnotherRunsOutput)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const StartedProgram first = Start({Batch().string()});
    ASSERT_TRUE(StopOnceWriting(first, OutputFolder())) << "the first run ended before it wrote";
    ASSERT_TRUE(fs::remove(Lock()));

    const StartedProgram second = Start({Batch().string()});
    ASSERT_TRUE(StopOnceWriting(second, OutputFolder())) << "the second run ended before it wrote";
    EXPECT_FALSE(tovaline_test::NamelessFileOf(first.pid, OutputFolder()).empty()) << "the first run lost its output";
    EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{Lock().filename().string()});
    struct stat secondLock {};
    ASSERT_EQ(stat(Lock().c_str(), &secondLock), 0);

    kill(first.pid, SIGCONT);
    const RunResult firstResult = Finish(first);
    EXPECT_EQ(firstResult.status, kTranscodeFailed) << firstResult.output << firstResult.error;
    EXPECT_TRUE(Contains(firstResult.error, "The output \"" + Output().string() +
                                                "\" lost its lock file during the run: " + Output().string() +
                                                " is being written by another transcode (process " +
                                                std::to_string(second.pid) + ")."))
        << firstResult.error;
    struct stat lockAfter {};
    EXPECT_EQ(stat(Lock().c_str(), &lockAfter), 0) << "the first run removed the second run's lock file";
    EXPECT_EQ(lockAfter.st_ino, secondLock.st_ino);
    EXPECT_FALSE(tovaline_test::NamelessFileOf(second.pid, OutputFolder()).empty()) << "the second run lost its output";
    EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{Lock().filename().string()});

    kill(second.pid, SIGCONT);
    const RunResult secondResult = Finish(second);
    EXPECT_EQ(secondResult.status, 0) << secondResult.error;
    EXPECT_TRUE(Contains(secondResult.output, "Transcode succeeded! Output file is " + Output().string() + ".\n"))
        << secondResult.output;
    EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
    if (tovaline_test::media::HaveProgram("ffprobe")) {
        EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3);
    }
}

// While a run writes its output, no name of it exists in the output folder: another user
// who may list and open every name there meets the lock file and the earlier output alone,
// and the file the run holds is its own (0600, of no name). The output appears under its
// final name whole and with its final mode at once, the new file's (the umask's) or the
// earlier output's, and never under any other name.
TEST_F(ConsoleFaultTest, TheOutputShowsNoNameUntilItTakesItsFinalNameWhole)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const struct {
        const char* name;
        mode_t earlier; // 0: no earlier output, the new file's mode under the umask
    } cases[] = {{"a new output", 0}, {"an output that replaces one of mode 0640", 0640}};
    const mode_t mask = ::umask(022);
    ::umask(mask);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(OutputFolder());
        fs::create_directories(OutputFolder());
        ASSERT_EQ(::chmod(OutputFolder().c_str(), 0777), 0);
        std::set<std::string> before{Lock().filename().string()};
        if (c.earlier != 0) {
            WriteText(Output(), "the earlier output");
            ASSERT_EQ(::chmod(Output().c_str(), c.earlier), 0);
            before.insert("A001.mxf");
        }
        // Held once the first call that names the final name is made.
        std::vector<std::pair<std::string, std::string>> values =
            FailedCallValues(OutputFolder(), "none", 0, 0, Sign());
        values.emplace_back("TOVALINE_FAIL_IO_HOLD_AT", Output().string() + "\n");
        values.emplace_back("TOVALINE_FAIL_IO_HOLD_AFTER", "1");
        fs::remove(Sign());
        StartedProgram run;
        {
            ProgramEnvironment hold(values);
            run = Start({Batch().string()});
        }
        // Stopped once it writes its output, or once a name of the folder's shows what it writes.
        const auto shown = [&] {
            std::set<std::string> names = Listing(OutputFolder());
            for (const std::string& name : before)
                names.erase(name);
            return !names.empty() || fs::exists(Sign()) ||
                   !tovaline_test::NamelessFileOf(run.pid, OutputFolder()).empty();
        };
        {
            HangGuard guard(run.pid);
            while (!shown() && !Ended(run.pid))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(::kill(run.pid, SIGSTOP), 0);
        int stopped = 0;
        ASSERT_EQ(::waitpid(run.pid, &stopped, WUNTRACED), run.pid);
        ASSERT_TRUE(WIFSTOPPED(stopped)) << "the run ended before it wrote";
        EXPECT_EQ(Listing(OutputFolder()), before) << "the output the run writes has a name";
        const fs::path nameless = tovaline_test::NamelessFileOf(run.pid, OutputFolder());
        ASSERT_FALSE(nameless.empty()) << "the run holds no output of no name";
        struct stat held {};
        ASSERT_EQ(::stat(nameless.c_str(), &held), 0);
        EXPECT_EQ(held.st_mode & 07777, 0600u);
        // The other user opens every name the folder it was handed holds: none is the run's output.
        const int folder = ::open(OutputFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        const bool none = AsTheOtherUser([&] {
            DIR* listing = ::fdopendir(::dup(folder));
            if (!listing)
                return false;
            bool apart = true;
            while (const dirent* entry = ::readdir(listing)) {
                const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                struct stat opened {};
                if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == held.st_dev &&
                    opened.st_ino == held.st_ino)
                    apart = false;
                if (fd >= 0)
                    ::close(fd);
            }
            ::closedir(listing);
            return apart;
        });
        ::close(folder);
        EXPECT_TRUE(none) << "another user opened the output the run writes";
        ::kill(run.pid, SIGCONT);
        {
            HangGuard guard(run.pid);
            while (!fs::exists(Sign()) && !Ended(run.pid))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(fs::exists(Sign())) << "the run ended before its output took its name";
        struct stat named {};
        ASSERT_EQ(::lstat(Output().c_str(), &named), 0);
        EXPECT_TRUE(S_ISREG(named.st_mode));
        EXPECT_EQ(named.st_mode & 07777, c.earlier != 0 ? c.earlier : 0666 & ~mask);
        EXPECT_EQ(named.st_ino, held.st_ino) << "the final name is not the file the run wrote";
        EXPECT_EQ(named.st_nlink, 1u) << "the output has another name too";
        const std::string appeared = ReadAll(Output());
        // An earlier output it replaced may still stand under the partial name it changed places with.
        for (const std::string& name : Listing(OutputFolder()))
            if (name != "A001.mxf" && name != Lock().filename().string()) {
                EXPECT_EQ(ReadAll(OutputFolder() / name), "the earlier output") << name;
            }
        fs::remove(Sign());
        const RunResult result = Finish(run);
        EXPECT_EQ(result.status, 0) << result.output << result.error;
        EXPECT_EQ(ReadAll(Output()), appeared) << "the output took its name before it was whole";
        EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
        if (tovaline_test::media::HaveProgram("ffprobe")) {
            EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3);
        }
    }
}

// On a file system that makes no file without a name, the output is written under its
// partial name, made 0600 and held from its make on, so that another user cannot open it;
// it takes its final name whole with its final mode, the new file's or the earlier
// output's.
TEST_F(ConsoleFaultTest, WhereNoNamelessFileIsMadeTheOutputIsWrittenPrivateUnderItsPartialName)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const mode_t mask = ::umask(022);
    ::umask(mask);
    for (const mode_t earlier : {mode_t(0), mode_t(0640)}) {
        SCOPED_TRACE(earlier != 0 ? "an output that replaces one of mode 0640" : "a new output");
        fs::remove_all(OutputFolder());
        fs::create_directories(OutputFolder());
        ASSERT_EQ(::chmod(OutputFolder().c_str(), 0777), 0);
        if (earlier != 0) {
            WriteText(Output(), "the earlier output");
            ASSERT_EQ(::chmod(Output().c_str(), earlier), 0);
        }
        std::vector<std::pair<std::string, std::string>> values =
            FailedCallValues(OutputFolder(), "none", 0, 0, Sign());
        values.emplace_back("TOVALINE_FAIL_IO_NO_TMPFILE", "1");
        StartedProgram run;
        {
            ProgramEnvironment named(values);
            run = Start({Batch().string()});
        }
        const fs::path partial = Partial(run.pid);
        {
            HangGuard guard(run.pid);
            std::error_code error;
            while ((fs::file_size(partial, error) == 0 || error) && !Ended(run.pid))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(::kill(run.pid, SIGSTOP), 0);
        struct stat held {};
        ASSERT_EQ(::lstat(partial.c_str(), &held), 0) << "the run wrote under no partial name";
        EXPECT_EQ(held.st_mode & 07777, 0600u);
        EXPECT_EQ(held.st_uid, ::geteuid());
        if (::geteuid() == 0) {
            const int folder = ::open(OutputFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(folder, 0);
            int cause = 0;
            EXPECT_FALSE(AsTheOtherUser(
                [&] {
                    const int fd = ::openat(folder, partial.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                    return fd >= 0 && ::close(fd) == 0;
                },
                &cause))
                << "another user opened the output the run writes";
            EXPECT_EQ(cause, EACCES);
            ::close(folder);
        }
        ::kill(run.pid, SIGCONT);
        const RunResult result = Finish(run);
        EXPECT_EQ(result.status, 0) << result.output << result.error;
        EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
        struct stat named {};
        ASSERT_EQ(::lstat(Output().c_str(), &named), 0);
        EXPECT_EQ(named.st_ino, held.st_ino) << "the final name is not the file the run wrote";
        EXPECT_EQ(named.st_mode & 07777, earlier != 0 ? earlier : 0666 & ~mask);
        if (tovaline_test::media::HaveProgram("ffprobe")) {
            EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3);
        }
    }
}

// A pipe named as a source, as a frame of the clip or as the clip's one file:
// the transcode is refused at once, names the pipe and leaves nothing behind,
// where the opens once waited for a writer for good.
TEST_F(ConsoleFaultTest, APipeInTheFileListIsRefusedAndNothingWaits)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const std::string batch = ReadAll(Batch());
    const std::size_t listStart = batch.find("<FileList>");
    const std::size_t listEnd = batch.find("</FileList>");
    ASSERT_TRUE(listStart != std::string::npos && listEnd != std::string::npos);
    const fs::path kept = m_root / "kept.dpx";
    fs::copy_file(Frame(0), kept);
    for (const char* pipe : {"A001.0086400.dpx", "A001.0086402.dpx", "a.wav", "a.mxf"}) {
        SCOPED_TRACE(pipe);
        for (int i = 0; i < 3; ++i)
            fs::copy_file(kept, Frame(i), fs::copy_options::overwrite_existing);
        const fs::path path = Sample() / "A001" / pipe;
        fs::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        // A sound or MXF file stands as the clip's only file.
        if (path.extension() != ".dpx")
            WriteText(Batch(), batch.substr(0, listStart) + "<FileList><File>" + path.string() + "</File>" +
                                   batch.substr(listEnd));
        else
            WriteText(Batch(), batch);

        const RunResult run = Finish(Start({Batch().string()}));
        EXPECT_EQ(run.status, kTranscodeFailed) << run.output << run.error;
        EXPECT_TRUE(Contains(run.error, "The transcode was refused: the source \"" + path.string() +
                                            "\" is not a regular file but a pipe, device or socket (0x"))
            << run.error;
        EXPECT_TRUE(Contains(run.error, Failed())) << run.error;
        EXPECT_TRUE(Listing(OutputFolder()).empty());
        fs::remove(path);
    }
    // A pipe named as the batch file is not read either.
    const fs::path pipe = Work() / "pipe.xml";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const RunResult run = Finish(Start({pipe.string()}));
    EXPECT_EQ(run.status, kBadBatchFile) << run.error;
    EXPECT_EQ(run.error, "Error reading (" + pipe.string() + ")\nReported error File " + pipe.string() +
                             " can not be opened for read: it is a pipe, device or socket.\n");
}

// The scan of a folder with pipes among its media, in it and beneath it, of
// kinds it reads and of others and without an extension, and with files and a
// folder whose names are Latin-1 bytes: each pipe is named in the scan's
// report, and the regular files make their clips under the names the system
// gives, their bytes that are not UTF-8 shown as \xHH.
TEST_F(ConsoleFaultTest, TheScanNamesEveryPipeAndReadsTheNamesThatAreNotUtf8)
{
    const fs::path media = Work() / "media";
    fs::create_directories(media / "sub");
    const std::string latin = "caf\xe9";
    const std::string latinFolder = "d\xe9j\xe0";
    fs::create_directories(media / latinFolder);
    const std::vector<std::uint8_t> dpx = tovaline_test::SmallDpxFrame(4);
    for (const fs::path& frame :
         {media / "c.0001.dpx", media / "c.0002.dpx", media / "c.0003.dpx", media / (latin + ".0001.dpx"),
          media / (latin + ".0002.dpx"), media / latinFolder / "d.0001.dpx"})
        std::ofstream(frame, std::ios::binary)
            .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
    for (const fs::path& pipe : {media / "a.0001.dpx", media / "a.wav", media / "a.mxf", media / "sub" / "b.0001.dpx",
                                 media / "pipe", media / "notes.txt"})
        ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);

    int status = 0;
    const std::string report = tovaline_test::media::RunProgram(
        "TOVALINE_REGISTRY=" + Quoted(Registry().string()) + " timeout -s KILL 120 " +
            Quoted(std::string(TOVALINE_BIN_DIR) + "/tvsample") + " --report " + Quoted(media.string()) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << report;
    std::set<std::string> skipped;
    std::map<std::string, std::string> frames;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> fields = tovaline_test::media::TabFields(line);
        if (fields[0] == "skipped")
            skipped.insert(fields.at(1));
        else if (fields[0] == "clip")
            frames[fields.at(1)] = fields.at(2);
    }
    const std::string at = media.string() + "/";
    const std::string pipe = ": it is not a regular file but a pipe, device or socket.";
    EXPECT_EQ(skipped, (std::set<std::string>{
                           "Skipped " + at + "a.0001.dpx" + pipe,
                           "Skipped " + at + "a.wav" + pipe,
                           "Skipped " + at + "a.mxf" + pipe,
                           "Skipped " + at + "sub/b.0001.dpx" + pipe,
                           "Skipped " + at + "pipe" + pipe,
                           "Skipped " + at + "notes.txt" + pipe,
                       }))
        << report;
    // Name and frame count: each clip holds its readable frames.
    EXPECT_EQ(frames, (std::map<std::string, std::string>{{"c", "3"}, {"caf\\xE9", "2"}, {"d", "1"}})) << report;
}

// Names as the system gives them, whatever their bytes: every control character
// XML 1.0 cannot hold, and bytes that are not UTF-8 text (a lone continuation
// byte, 0xFF, Latin-1, an encoded surrogate), in a folder's name and in a
// file's. The scan given that folder lists the frame, its batch file is one any
// XML reader takes, and the console reads the name back to the same bytes and
// transcodes the frame.
TEST_F(ConsoleFaultTest, NamesOfControlBytesOrBytesThatAreNotUtf8AreCarriedToTheConsole)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("xmllint"))
        GTEST_SKIP() << "FFmpeg or xmllint is not installed";
    CopyPlugIns();
    std::string controls;
    for (char c = 1; c < 0x20; ++c)
        if (c != '\t' && c != '\n' && c != '\r')
            controls += c;
    const std::string notUtf8 = "\x80-\xFF-caf\xE9-\xED\xA0\x80";
    // The output is written under the bytes the batch names too, whatever its folder's
    // name or its own holds, and leaves nothing else beside it.
    const struct {
        const char* what;
        std::string folder;
        std::string clip;
        fs::path output;
    } cases[] = {
        {"control bytes in the folder's name", "c" + controls + "d", "f" + notUtf8, Work() / "out" / "o.mxf"},
        {"bytes that are not UTF-8 in the folder's name", "d" + notUtf8, "x" + controls + "y",
         Work() / "out" / "o.mxf"},
        {"a byte that is not UTF-8 in the output folder's name", "e", "a",
         Work() / (std::string("o\x80") + "d") / "o.mxf"},
        {"Latin-1 in the output folder's name and the output's", "f", "b",
         Work() / "caf\xE9" / ("o" + notUtf8 + "k.mxf")},
    };
    // One grey DPX frame by FFmpeg.
    const fs::path source = Work() / "grey.dpx";
    int status = 0;
    const std::string made = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x608090:s=64x36 -frames:v 1 -pix_fmt gbrp10le " +
            Quoted(source.string()) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = Work() / "media" / c.folder;
        fs::create_directories(folder);
        const fs::path frame = folder / (c.clip + ".0001.dpx");
        fs::copy_file(source, frame);

        const RunResult report = RunProgram(maker, {"--report", folder.string()});
        ASSERT_EQ(report.status, 0) << report.error;
        EXPECT_NE(report.output.find("\nfile\t" + platform::EscapedName(frame.string()) + "\n"), std::string::npos)
            << report.output;
        EXPECT_EQ(report.output.find("skipped"), std::string::npos) << report.output;

        const fs::path batch = Work() / "b.xml";
        const fs::path& output = c.output;
        const RunResult scan = RunProgram(maker, {"--scan", folder.string(), batch.string(), output.string(), "1", "8", "1"});
        ASSERT_EQ(scan.status, 0) << scan.error;
        const std::string checked = tovaline_test::media::RunProgram("xmllint --noout " + Quoted(batch.string()) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << checked;

        fs::create_directories(output.parent_path());
        const RunResult run = Finish(Start({batch.string()}));
        ASSERT_EQ(run.status, 0) << run.output << run.error;
        EXPECT_TRUE(
            Contains(run.output, "Transcode succeeded! Output file is " + platform::EscapedName(output.string()) + "."))
            << run.output;
        EXPECT_EQ(Listing(output.parent_path()), std::set<std::string>{output.filename().string()});
        EXPECT_EQ(tovaline_test::media::DecodedFrameCount(output.string()), 1);
        EXPECT_GT(tovaline_test::media::FramePsnr(output.string(), source.string(), 0, 64, 36), 30.0);
        fs::remove_all(Work() / "media");
        fs::remove_all(output.parent_path());
    }
}

// A batch file nested far deeper than any the programs write is refused in one
// quick pass instead of a parse whose time grows with the square of the depth; so
// is one that carries more than one transcode, which would otherwise run the
// first alone without a word. Neither writes anything.
TEST_F(ConsoleFaultTest, ABatchFileNestedTooDeepOrWithTwoTranscodesIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const std::string batch = ReadAll(Batch());
    const std::size_t groupStart = batch.find("   <Group>");
    const std::size_t groupEnd = batch.find("</Group>") + std::string("</Group>\n").size();
    ASSERT_TRUE(groupStart != std::string::npos && groupEnd > groupStart);
    const std::string group = batch.substr(groupStart, groupEnd - groupStart);
    const auto nested = [](int depth) {
        std::string text = "<Tovaline_BatchTranscode>";
        for (int i = 1; i < depth; ++i)
            text += "<a>";
        for (int i = 1; i < depth; ++i)
            text += "</a>";
        return text + "</Tovaline_BatchTranscode>\n";
    };
    const std::string readError = "Error reading (" + Batch().string() + "). Reported error (";
    const std::string twoTranscodes =
        "The batch transcode file holds more than one clip or stereo pair; it carries one transcode)\n";
    const struct {
        const char* name;
        std::string text;
        std::string start; // how standard error starts
        std::string end;   // and how it ends
    } cases[] = {
        {"40000 levels", nested(40000), "Error reading (" + Batch().string() + ") at line (1), column (",
         ")\nReported error elements are nested deeper than 256 levels\n"},
        // As deep as is let through: the file is read, and found to hold no transcode.
        {"256 levels", nested(256), readError, "Invalid Batch Transcode file)\n"},
        {"two groups", batch.substr(0, groupEnd) + group + batch.substr(groupEnd), readError, twoTranscodes},
        {"a group and a pair", batch.substr(0, groupEnd) + "   <StereoGroup/>\n" + batch.substr(groupEnd), readError,
         twoTranscodes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(Batch(), c.text);
        const RunResult run = Finish(Start({Batch().string()}));
        EXPECT_EQ(run.status, kBadBatchFile) << run.error;
        EXPECT_EQ(run.error.rfind(c.start, 0), 0u) << run.error;
        EXPECT_TRUE(run.error.size() >= c.start.size() + c.end.size() &&
                    run.error.compare(run.error.size() - c.end.size(), c.end.size(), c.end) == 0)
            << run.error;
        EXPECT_TRUE(Listing(OutputFolder()).empty());
    }
}

// A stop signal that reaches the program before its first instruction is the
// user's cancel, not the end of the process: the program starts with SIGTERM
// blocked and pending, so the signal meets it wherever it first lets the signal
// through; that is only once its handler is in place, else it would die of the
// signal. The earlier output stays.
TEST_F(ConsoleFaultTest, AStopSignalBeforeTheProgramsFirstWorkIsACancel)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    WriteText(Output(), "the earlier output");
    const RunResult run = Finish(Start({Batch().string()}, true));
    EXPECT_EQ(run.status, kTranscodeFailed) << run.output << run.error;
    EXPECT_TRUE(Contains(run.error, "Transcode " + Batch().string() + " has been cancelled.\n")) << run.error;
    EXPECT_FALSE(Contains(run.output, "cancelled")) << run.output;
    EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << "the earlier output was replaced";
    EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
    EXPECT_TRUE(Listing(Temporary()).empty()) << "the temporary files outlived the program";
}

// A stop that comes while the libraries start (before their own start-up code
// has run, as a stop within the first milliseconds of a run does) is the user's
// cancel too: the handlers are in place before any library's start-up code.
TEST_F(ConsoleFaultTest, AStopWhileTheLibrariesStartIsACancel)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    WriteText(Output(), "the earlier output");
    const char* sanitizer = getenv("ASAN_OPTIONS");
    StartedProgram run;
    {
        // The sanitizer's runtime would refuse to come after a preloaded library.
        ProgramEnvironment stop(
            {{"LD_PRELOAD", TOVALINE_STOP_AT_START},
             {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}});
        run = Start({Batch().string()});
    }
    const RunResult result = Finish(run);
    EXPECT_EQ(result.status, kTranscodeFailed) << result.output << result.error;
    EXPECT_TRUE(Contains(result.error, "Transcode " + Batch().string() + " has been cancelled.\n")) << result.error;
    EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << "the earlier output was replaced";
    EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
}

// A stop that comes before the program's first instruction, while the loader
// still maps its libraries, ends it by the signal, as it ends any program not yet
// started: it has read nothing and written nothing, and the earlier output stays.
TEST_F(ConsoleFaultTest, AStopBeforeTheProgramHasStartedEndsItByTheSignalAndTouchesNothing)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    WriteText(Output(), "the earlier output");
    StartedProgram run;
    {
        ProgramEnvironment stop(
            std::vector<std::pair<std::string, std::string>>{{"LD_AUDIT", TOVALINE_STOP_WHILE_LOADING}});
        run = Start({Batch().string()});
    }
    const RunResult result = Finish(run);
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.output << result.error;
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << "the earlier output was replaced";
    EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
    EXPECT_TRUE(Listing(Temporary()).empty());
}

// A program started with SIGHUP ignored (nohup, a render started over a
// connection that closes) keeps it ignored: the hang-up meets the run while it
// writes and the run goes on to its output; SIGTERM is still the user's cancel.
TEST_F(ConsoleFaultTest, ASignalTheProgramIsStartedIgnoringStaysIgnored)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    for (const int signal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        WriteText(Output(), "the earlier output");
        // An ignored disposition outlives the spawn and the exec, as nohup leaves it.
        struct sigaction ignore {};
        struct sigaction kept {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ASSERT_EQ(sigaction(SIGHUP, &ignore, &kept), 0);
        const StartedProgram run = Start({Batch().string()});
        ASSERT_EQ(sigaction(SIGHUP, &kept, nullptr), 0);
        ASSERT_TRUE(StopOnceWriting(run, OutputFolder())) << "the run ended before it wrote";
        kill(run.pid, signal);
        kill(run.pid, SIGCONT);
        const RunResult result = Finish(run);
        if (signal == SIGHUP) {
            EXPECT_EQ(result.status, 0) << result.output << result.error;
            EXPECT_TRUE(Contains(result.output, "Transcode succeeded! Output file is " + Output().string() + ".\n"))
                << result.output;
            if (tovaline_test::media::HaveProgram("ffprobe")) {
                EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3);
            }
        } else {
            EXPECT_EQ(result.status, kTranscodeFailed) << result.output << result.error;
            EXPECT_TRUE(Contains(result.error, "Transcode " + Batch().string() + " has been cancelled.\n"))
                << result.error;
            EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << "the earlier output was replaced";
        }
        EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
    }
}

// A batch file whose open or read fails is named with the system's words for the
// cause, and no position in it.
TEST_F(ConsoleFaultTest, ABatchFileThatCannotBeOpenedOrReadIsNamedWithTheCause)
{
    CopyPlugIns();
    const fs::path batch = Work() / "b.xml";
    WriteText(batch, "<Tovaline_BatchTranscode/>");
    const struct {
        const char* kind;
        int code;
        std::string error;
    } cases[] = {
        {"open", EACCES, "can not be opened for read: Permission denied.\n"},
        {"open", EMFILE, "can not be opened for read: Too many open files.\n"},
        {"open", EIO, "can not be opened for read: Input/output error.\n"},
        {"read", EIO, "can not be read (Input/output error).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::strerror(c.code));
        const RunResult run = Finish(StartWithFailedCall(batch, c.kind, 1, c.code, false, batch));
        EXPECT_TRUE(fs::exists(Sign())) << "the batch file was not " << c.kind;
        EXPECT_EQ(run.status, kBadBatchFile) << run.error;
        EXPECT_EQ(run.error,
                  "Error reading (" + batch.string() + ")\nReported error File " + batch.string() + " " + c.error);
    }
}

// Every open the run makes in the output folder fails in turn, as failing
// storage or a process out of descriptors makes it: each such run fails and
// names the cause in the system's words, never as a matter of write
// permissions. One that fails before the output has its name keeps the earlier
// output; the open of the folder for its flush, after the rename, leaves the new
// output in place and says it may not be on disk. The write probe, which makes a
// nameless file through the folder before the output is made, nameless too, is
// named as the output that cannot be written. A folder that refuses us is a
// matter of write permissions, and said so.
TEST_F(ConsoleFaultTest, EveryFailedOpenInTheOutputFolderIsNamedWithItsCause)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    int failed = 0;
    int inPlace = 0;
    int probed = 0;
    // Whether the sweep has come past the write probe, and past the make of the output.
    bool probe = false;
    bool made = false;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("open " + std::to_string(n));
        ASSERT_LT(n, 100) << "the sweep did not end";
        const int code = n % 3 == 1 ? EIO : n % 3 == 2 ? EMFILE : ENOSPC;
        WriteText(Output(), "the earlier output");
        const RunResult result = Finish(StartWithFailedCall(OutputFolder(), "open", n, code));
        EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
        if (!fs::exists(Sign())) {
            EXPECT_EQ(result.status, 0) << result.output << result.error;
            break;
        }
        ++failed;
        const std::string call = ReadAll(Sign());
        EXPECT_EQ(result.status, kTranscodeFailed) << call << result.output << result.error;
        EXPECT_FALSE(Contains(result.output, "Transcode succeeded")) << call << result.output;
        EXPECT_TRUE(Contains(result.error, std::strerror(code))) << call << result.error;
        EXPECT_FALSE(Contains(result.error, "write permissions")) << call << result.error;
        EXPECT_FALSE(Contains(result.error, "Permission denied")) << call << result.error;
        EXPECT_TRUE(Contains(result.error, Failed())) << call << result.error;
        // The probe's nameless file comes first, the output's next (or, where the file system
        // makes none, the output under its partial name).
        const bool nameless =
            Contains(call, " O_TMPFILE of ") && Contains(call, " of " + OutputFolder().string() + "/.\n");
        made = made || (nameless && probe) ||
               (Contains(call, " of " + OutputFolder().string() + "/.A001.mxf.") && Contains(call, ".part\n"));
        // The folder is opened for its listing, for the probe and for its flush from the descriptor
        // the run holds of it.
        if (nameless && !made)
            probe = true;
        if (nameless && made) {
            EXPECT_TRUE(Contains(result.error, "The output \"" + Output().string() + "\" cannot be made: "))
                << call << result.error;
            EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << call << "the earlier output was replaced";
        } else if (Contains(call, " of " + OutputFolder().string() + "/.\n") && !made) {
            ++probed;
            EXPECT_TRUE(Contains(result.error, "The output file \"" + Output().string() + "\" cannot be written: ") &&
                        Contains(result.error, std::strerror(code)))
                << call << result.error;
            EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << call << "the earlier output was replaced";
        } else if (Contains(call, " of " + OutputFolder().string() + "/.\n")) {
            ++inPlace;
            EXPECT_TRUE(Contains(result.error, "The output \"" + Output().string() +
                                                   "\" is in place, but its folder could not be opened to flush it: " +
                                                   std::strerror(code)))
                << call << result.error;
            EXPECT_TRUE(Contains(result.error, "it may not be on disk.\n")) << call << result.error;
            EXPECT_FALSE(ReadAll(Output()) == "the earlier output") << call << "the new output is not in place";
            if (tovaline_test::media::HaveProgram("ffprobe")) {
                EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3) << call;
            }
        } else {
            EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << call << "the earlier output was replaced";
        }
    }
    EXPECT_GT(failed, 0) << "no open of the run was made to fail";
    EXPECT_GT(inPlace, 0) << "no open of the folder for its flush was made to fail";
    EXPECT_TRUE(made) << "no make of the output was made to fail";
    EXPECT_EQ(probed, 2) << "the listing's and the write probe's opens of the folder were not each made to fail once";

    WriteText(Output(), "the earlier output");
    const RunResult refused = Finish(StartWithFailedCall(OutputFolder(), "open", 1, EACCES));
    EXPECT_EQ(refused.status, kTranscodeFailed) << refused.error;
    EXPECT_TRUE(
        Contains(refused.error, "The folder of " + Output().string() + " cannot be written: Permission denied.\n"))
        << refused.error;
    EXPECT_TRUE(
        Contains(refused.error, "Transcode failed, check write permissions for file " + Output().string() + ".\n"))
        << refused.error;
    EXPECT_TRUE(ReadAll(Output()) == "the earlier output");
}

// Reads of the registry that fail, one after another, the start's own check of
// the file and the database's reads alike: every start that fails names the
// registry and the system's words for the cause.
TEST_F(ConsoleFaultTest, ARegistryWhoseReadFailsIsNamedWithTheCause)
{
    CopyPlugIns();
    WriteText(Work() / "b.xml", "<Tovaline_BatchTranscode/>");
    int checked = 0;
    int database = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("read " + std::to_string(n));
        ASSERT_LT(n, 200) << "the sweep did not end";
        const RunResult result = Finish(StartWithFailedCall(Registry(), "read", n, EIO, false, Work() / "b.xml"));
        if (!fs::exists(Sign()) || result.status != kLibraryStartFailed) {
            // Past the start: the batch file is read, and refused.
            EXPECT_EQ(result.status, kBadBatchFile) << result.error;
            break;
        }
        const std::string call = ReadAll(Sign());
        // The check reads the file by plain reads; the database by its own.
        ++(call.rfind("read of ", 0) == 0 ? checked : database);
        EXPECT_EQ(result.error, " Registry " + Registry().string() +
                                    ": cannot be read: Input/output error\n Quaymark::Initialize failed.\n")
            << call;
    }
    EXPECT_GE(checked, 2) << "the check's reads of the header and of the whole file were not made to fail";
    EXPECT_GT(database, 0) << "no read of the database was made to fail";
}

// A read that never returns (a hung network mount) holds the run past any
// signal it is sent; a stop then still ends the program, with the cancel's
// status and a word of why. The final name keeps what it held, and the next run
// of the same output removes the partial files the stopped one left.
TEST_F(ConsoleFaultTest, AStopEndsARunWhoseReadNeverReturns)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    WriteText(Output(), "the earlier output");
    const fs::path held = Work() / "held";
    const char* sanitizer = getenv("ASAN_OPTIONS");
    StartedProgram run;
    {
        // The sanitizer's runtime would refuse to come after a preloaded library.
        ProgramEnvironment stall({{"LD_PRELOAD", TOVALINE_STALL_READS},
                                  {"TOVALINE_STALL_READS_OF", "/" + Frame(2).filename().string()},
                                  {"TOVALINE_STALL_READS_SIGN", held.string()},
                                  {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}});
        run = Start({Batch().string()});
    }
    {
        HangGuard guard(run.pid);
        while (!fs::exists(held) && !Ended(run.pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(held)) << "the run ended before it read the last frame";
    // The read waits through the first stop and through a second.
    kill(run.pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(Ended(run.pid)) << "the read ended at the signal";
    kill(run.pid, SIGINT);
    const RunResult stopped = Finish(run);
    EXPECT_EQ(stopped.status, kTranscodeFailed) << stopped.output << stopped.error;
    EXPECT_FALSE(Contains(stopped.output, "Transcode succeeded")) << stopped.output;
    EXPECT_TRUE(Contains(stopped.error, "The run did not end within 10 seconds of the stop: a read or write is "
                                        "waiting on its storage."))
        << stopped.error;
    EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << "the earlier output was replaced";

    const RunResult next = Finish(Start({Batch().string()}));
    ASSERT_EQ(next.status, 0) << next.output << next.error;
    EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
    EXPECT_FALSE(ReadAll(Output()) == "the earlier output");
}

// Every write, sync, truncation, rename and link the run makes in the output folder fails in
// turn, with a failing disk's error or a full one's: each such run fails and
// says why in the system's words, the earlier output stays as it was and
// nothing else is left in the folder. The sweep of a kind ends at the first run
// that gets past its last call of that kind, which succeeds.
TEST_F(ConsoleFaultTest, EveryFailedWriteSyncOrRenameOfTheOutputEndsTheRun)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    // The output, which shows no name while it is written, is given one by a link.
    for (const char* kind : {"write", "sync", "truncate", "rename", "link"}) {
        int calls = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(n));
            ASSERT_LT(n, 200) << "the sweep did not end";
            const int code = n % 2 ? EIO : ENOSPC;
            WriteText(Output(), "the earlier output");
            const StartedProgram run = StartWithFailedCall(OutputFolder(), kind, n, code);
            const RunResult result = Finish(run);
            EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
            // The words name the output asked for, never the hidden file it is written under.
            EXPECT_FALSE(Contains(result.error, Partial(run.pid).filename().string())) << result.error;
            if (!fs::exists(Sign())) {
                // The run made fewer calls of this kind: nothing failed.
                EXPECT_EQ(result.status, 0) << result.output << result.error;
                EXPECT_FALSE(ReadAll(Output()) == "the earlier output") << "the run that succeeded wrote nothing";
                if (tovaline_test::media::HaveProgram("ffprobe")) {
                    EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3);
                }
                break;
            }
            ++calls;
            const std::string call = ReadAll(Sign());
            EXPECT_EQ(result.status, kTranscodeFailed) << call << result.output << result.error;
            EXPECT_FALSE(Contains(result.output, "Transcode succeeded")) << call << result.output;
            EXPECT_TRUE(Contains(result.error, std::strerror(code))) << call << result.error;
            EXPECT_FALSE(Contains(result.error, "write permissions")) << call << result.error;
            EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << call << "the earlier output was replaced";
        }
        EXPECT_GT(calls, 0) << kind << ": no call of the run was made to fail";
    }
}

// A source frame whose read fails: the run fails, and names the frame (within
// its movie, or a still's only one), its file and the system's words for the
// cause; the earlier output stays. A ProRes movie's frames come out of the ring
// its decoder's frame threads decode ahead into, where a read may fail too.
TEST_F(ConsoleFaultTest, AFailedReadOfASourceFrameNamesTheFrameAndTheCause)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const bool movie = MakeMovie() && MakeMovie("p", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le");
    const std::string movieFile = (Movie() / "clip.mov").string();
    const std::string proresFile = (Movie("p") / "clip.mov").string();
    const struct {
        const char* name;
        fs::path sources, batch, output;
        // What the error says of the frame whose read failed, by the call that failed.
        std::function<std::string(const std::string& call)> frame;
        // The movie decoder reads a frame again after a read that failed on its
        // way ahead: a run may then succeed, with every frame whole.
        int framesWhenRetried;
        // Whether a frame after the first is read when asked for; the ring reads
        // every one of them ahead, so a failed read of one is always made again.
        bool laterFrameRead;
    } cases[] = {
        {"frames of a sequence", Sample() / "A001", Batch(), Output(),
         [this](const std::string& call) {
             for (int frame = 0; frame < 3; ++frame)
                 if (Contains(call, Frame(frame).string()))
                     return "Reading frame 0 of \"" + Frame(frame).string() + "\" failed: Input/output error";
             return std::string();
         },
         0, false},
        {"a movie", Movie(), MovieBatch(), MovieOutput(),
         [&](const std::string&) { return "\"" + movieFile + "\" failed: Input/output error"; }, 6, true},
        {"a ProRes movie", Movie("p"), MovieBatch("p"), MovieOutput("p"),
         [&](const std::string&) { return "\"" + proresFile + "\" failed: Input/output error"; }, 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.framesWhenRetried > 0 && !movie)
            continue;
        bool failedAFrame = false;
        bool failedALaterFrame = false; // one past a movie's first, by its number within the movie
        int retried = 0;                // runs whose failed read was made again
        for (int n = 1;; ++n) {
            SCOPED_TRACE("read " + std::to_string(n));
            ASSERT_LT(n, 200) << "the sweep did not end";
            WriteText(c.output, "the earlier output");
            const RunResult result = Finish(StartWithFailedCall(c.sources, "read", n, EIO, false, c.batch));
            if (!fs::exists(Sign())) {
                EXPECT_EQ(result.status, 0) << result.output << result.error;
                break;
            }
            const std::string call = ReadAll(Sign());
            if (c.framesWhenRetried > 0 && result.status == 0) {
                if (tovaline_test::media::HaveProgram("ffprobe")) {
                    EXPECT_EQ(tovaline_test::media::DecodedFrameCount(c.output.string()), c.framesWhenRetried) << call;
                }
                ++retried;
                continue;
            }
            EXPECT_EQ(result.status, kTranscodeFailed) << call << result.output << result.error;
            EXPECT_TRUE(ReadAll(c.output) == "the earlier output") << call;
            EXPECT_EQ(Listing(c.output.parent_path()), std::set<std::string>{c.output.filename().string()});
            const std::string frame = c.frame(call);
            if (!frame.empty() && Contains(result.error, "Reading frame ")) {
                failedAFrame = true;
                failedALaterFrame = failedALaterFrame || !Contains(result.error, "Reading frame 0 ");
                EXPECT_TRUE(Contains(result.error, frame)) << call << result.error;
                // The run's own last words give the read's cause too, not a bare failure.
                EXPECT_TRUE(Contains(result.error, "\" failed: Input/output error (0x8007045D).\nTranscode failed"))
                    << call << result.error;
            }
        }
        EXPECT_TRUE(failedAFrame) << "no read of a frame was made to fail";
        if (c.laterFrameRead) {
            EXPECT_TRUE(failedALaterFrame) << "no read of a later frame of the movie was made to fail";
        } else if (c.framesWhenRetried > 0) {
            EXPECT_GT(retried, 0) << "no read on the way ahead was made to fail";
        }
    }
}

// A movie with a damaged frame, patched by hand in FFmpeg's file: a picture its
// decoder refuses (a ProRes frame whose header is broken, first, in the middle or
// last) shows the picture beside it, named; a sample size that sends the demuxer
// past the file's end in the middle, where the JPEG's own markers give the
// sample's end, is read as they give it, named. The run goes on.
TEST_F(ConsoleFaultTest, ADamagedFrameOfAMovieShowsThePictureBesideItAndIsNamed)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    // The sample table of FFmpeg's movie of one track, in one chunk.
    struct Table {
        std::string bytes;
        std::size_t sizes = 0; // the first entry of the sample sizes
        std::uint32_t Get(std::size_t at) const
        {
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
                v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
            return v;
        }
        void Put(std::size_t at, std::uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<char>(v >> (8 * (3 - i)));
        }
        // Where sample n's bytes begin.
        std::size_t Sample(int n) const
        {
            std::size_t at = Get(bytes.find("stco") + 12);
            for (int i = 0; i < n; ++i)
                at += Get(sizes + 4 * i);
            return at;
        }
    };
    const auto patched = [](const std::function<void(Table&)>& patch) {
        return [patch](const fs::path& movie) {
            Table table{ReadAll(movie)};
            const std::size_t sizes = table.bytes.find("stsz");
            ASSERT_NE(sizes, std::string::npos);
            ASSERT_NE(table.bytes.find("stco"), std::string::npos);
            ASSERT_EQ(table.Get(sizes + 12), 6u) << "not one size for each of the six frames";
            table.sizes = sizes + 16;
            patch(table);
            WriteText(movie, table.bytes);
        };
    };
    const std::string prores = "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le";
    const auto brokenHeader = [&](int frame) {
        return patched([frame](Table& t) {
            const std::size_t at = t.Sample(frame) + 4;
            ASSERT_EQ(t.bytes.substr(at, 4), "icpf");
            t.bytes.replace(at, 4, "xxxx");
        });
    };
    const struct {
        const char* name;
        std::string codec;
        std::function<void(const fs::path&)> patch;
        int frame; // the damaged one
        int shown; // the frame whose picture it shows
        const char* mended = nullptr; // the words of a mend that keeps every frame the undamaged movie's own
    } cases[] = {
        {"first ProRes frame refused", prores, brokenHeader(0), 0, 1},
        {"middle ProRes frame refused", prores, brokenHeader(2), 2, 3},
        {"last ProRes frame refused", prores, brokenHeader(5), 5, 4},
        {"sample size past the end", "-c:v mjpeg -q:v 1",
         patched([](Table& t) { t.Put(t.sizes + 4 * 2, 0x7FFFFFF0u); }), 2, 2,
         "gives its sample 3 a size of 2,147,483,632 bytes, where its image's own markers"},
    };
    // Each frame's MD5 of a run's output, as FFmpeg decodes it.
    const auto outputFrames = [&](const std::string& kind) {
        int status = 0;
        const std::string sums = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -i '" + MovieOutput(kind).string() + "' -map 0:v -f framemd5 - 2>&1", &status);
        EXPECT_EQ(status, 0) << sums;
        std::vector<std::string> frames;
        std::istringstream lines(sums);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#')
                frames.push_back(line.substr(line.rfind(',') + 1));
        return frames;
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string kind = "d" + std::to_string(made++);
        if (!MakeMovie(kind, c.codec, c.patch))
            GTEST_SKIP() << "FFmpeg is needed to make the movies";
        const RunResult result = Finish(Start({MovieBatch(kind).string()}));
        EXPECT_EQ(result.status, 0) << result.output << result.error;
        const std::vector<std::string> frames = outputFrames(kind);
        ASSERT_EQ(frames.size(), 6u);
        if (c.mended) {
            EXPECT_TRUE(Contains(result.error, c.mended)) << result.error;
            // Six pictures, each the undamaged movie's own.
            const std::string whole = "d" + std::to_string(made++);
            ASSERT_TRUE(MakeMovie(whole, c.codec));
            const RunResult undamaged = Finish(Start({MovieBatch(whole).string()}));
            ASSERT_EQ(undamaged.status, 0) << undamaged.error;
            EXPECT_EQ(frames, outputFrames(whole));
            continue;
        }
        EXPECT_TRUE(Contains(result.error,
                             "frame " + std::to_string(c.frame) + " of \"" + (Movie(kind) / "clip.mov").string() +
                                 "\" cannot be decoded: it shows the picture of frame " + std::to_string(c.shown)))
            << result.error;
        // Six pictures, the damaged frame's its neighbour's, as FFmpeg decodes the output.
        EXPECT_EQ(frames[static_cast<std::size_t>(c.frame)], frames[static_cast<std::size_t>(c.shown)]);
    }
}

// A stop while the finished output is flushed and takes its name: one that
// comes before the rename cancels the run and keeps the earlier output; once
// the rename has begun, the run ends as it would have, with the new output.
TEST_F(ConsoleFaultTest, AStopWhileTheOutputTakesItsNameFallsOnOneSideOfTheRename)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    for (const char* kind : {"sync", "rename"}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(n));
            ASSERT_LT(n, 50) << "the sweep did not end";
            WriteText(Output(), "the earlier output");
            const StartedProgram run = StartWithFailedCall(OutputFolder(), kind, n, 0, true);
            {
                HangGuard guard(run.pid);
                while (!fs::exists(Sign()) && !Ended(run.pid))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!fs::exists(Sign())) {
                const RunResult result = Finish(run);
                EXPECT_EQ(result.status, 0) << result.output << result.error;
                break;
            }
            const std::string call = ReadAll(Sign());
            // Past the rename only the folder's own flush is left.
            const bool renamed =
                std::string(kind) == "rename" || call.find(" of " + OutputFolder().string() + "\n") != std::string::npos;
            kill(run.pid, SIGTERM);
            ASSERT_TRUE(StopTaken(run.pid)) << call;
            fs::remove(Sign());
            const RunResult result = Finish(run);
            if (renamed) {
                EXPECT_EQ(result.status, 0) << call << result.output << result.error;
                EXPECT_FALSE(ReadAll(Output()) == "the earlier output") << call;
            } else {
                EXPECT_EQ(result.status, kTranscodeFailed) << call << result.output << result.error;
                EXPECT_TRUE(Contains(result.error, "has been cancelled")) << call << result.error;
                EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << call << "the earlier output was replaced";
            }
            EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
        }
    }
}

// A final name that is no file (a pipe, a device, a folder) is refused before
// anything is written, and stays what it was.
TEST_F(ConsoleFaultTest, AFinalNameThatIsNoFileIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const struct {
        const char* name;
        void (*make)(const fs::path& at);
        bool (*still)(const fs::path& at);
        const char* words;
    } cases[] = {
        {"pipe", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
         [](const fs::path& at) { return fs::is_fifo(fs::symlink_status(at)); }, "a pipe, device or socket"},
        {"character device", [](const fs::path& at) { fs::create_symlink("/dev/null", at); },
         [](const fs::path& at) { return fs::is_symlink(at) && fs::read_symlink(at) == "/dev/null"; },
         "a pipe, device or socket"},
        {"folder", [](const fs::path& at) { fs::create_directory(at); },
         [](const fs::path& at) { return fs::is_directory(fs::symlink_status(at)) && fs::is_empty(at); }, "a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(OutputFolder());
        fs::create_directories(OutputFolder());
        c.make(Output());
        const RunResult result = Finish(Start({Batch().string()}));
        EXPECT_EQ(result.status, kTranscodeFailed) << result.output << result.error;
        EXPECT_TRUE(Contains(result.error, "The output " + Output().string() + " is " + c.words +
                                               ", not a file that a transcode replaces.\n"))
            << result.error;
        EXPECT_TRUE(c.still(Output()));
        EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
    }
    // The root folder as the output's path is a folder, not a name the preset's file
    // type may be given ("/.mxf").
    const std::string batch = ReadAll(Batch());
    const std::size_t at = batch.find("<File>" + Output().string() + "</File>");
    ASSERT_NE(at, std::string::npos);
    WriteText(Work() / "root.xml",
              batch.substr(0, at) + "<File>/</File>" + batch.substr(at + Output().string().size() + 13));
    const RunResult root = Finish(Start({(Work() / "root.xml").string()}));
    EXPECT_EQ(root.status, kTranscodeFailed) << root.error;
    EXPECT_TRUE(Contains(root.error, "The output path / names no file.\n")) << root.error;
    EXPECT_FALSE(fs::exists(fs::symlink_status("/.mxf")));
}

// An output whose folder is a file: the run fails and says so in the system's
// words, and the file stays as it was.
TEST_F(ConsoleFaultTest, AnOutputFolderThatIsAFileIsNamedWithTheCause)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    fs::remove_all(OutputFolder());
    WriteText(OutputFolder(), "a file");
    const RunResult run = Finish(Start({Batch().string()}));
    EXPECT_EQ(run.status, kTranscodeFailed) << run.error;
    EXPECT_TRUE(Contains(run.error, "The folder of " + Output().string() + " cannot be reached: Not a directory.\n"))
        << run.error;
    EXPECT_FALSE(Contains(run.error, "does not exist")) << run.error;
    EXPECT_FALSE(Contains(run.error, "write permissions")) << run.error;
    EXPECT_TRUE(ReadAll(OutputFolder()) == "a file");
}

// An output whose lock name another user took with a link, or whose folder is
// there but takes no files (one of /proc): the run fails with what it met, not
// with a matter of write permissions or a folder that does not exist.
TEST_F(ConsoleFaultTest, ALockNameTakenOrAFolderThatTakesNoFilesIsNamedAsWhatItIs)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const std::string batch = ReadAll(Batch());
    const fs::path inProc = "/proc/x.mxf";
    const fs::path procBatch = Work() / "proc.xml";
    {
        const std::size_t at = batch.find(Output().string());
        ASSERT_NE(at, std::string::npos);
        WriteText(procBatch, batch.substr(0, at) + inProc.string() + batch.substr(at + Output().string().size()));
    }
    fs::create_symlink(Work() / "elsewhere", Lock());
    const RunResult linked = Finish(Start({Batch().string()}));
    EXPECT_EQ(linked.status, kTranscodeFailed) << linked.error;
    EXPECT_TRUE(Contains(linked.error, "The lock file of " + Output().string() + " cannot be made: its name " +
                                           Lock().string() + " is taken by a link.\n"))
        << linked.error;
    EXPECT_FALSE(Contains(linked.error, "write permissions")) << linked.error;
    EXPECT_FALSE(fs::exists(Work() / "elsewhere"));
    EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{".A001.mxf.lock"});

    const RunResult proc = Finish(Start({procBatch.string()}));
    EXPECT_EQ(proc.status, kTranscodeFailed) << proc.error;
    EXPECT_TRUE(Contains(proc.error, "The folder of /proc/x.mxf takes no new files: No such file or directory.\n"))
        << proc.error;
    EXPECT_FALSE(Contains(proc.error, "does not exist")) << proc.error;
}

// An output a transcode replaces keeps the permissions of the file it replaces:
// a private one stays private.
TEST_F(ConsoleFaultTest, AReplacedOutputKeepsTheModeOfTheFileItReplaces)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    for (const mode_t mode : {0600, 0640, 0664, 0660}) {
        SCOPED_TRACE(mode);
        WriteText(Output(), "the earlier output");
        ASSERT_EQ(::chmod(Output().c_str(), mode), 0);
        const RunResult run = Finish(Start({Batch().string()}));
        ASSERT_EQ(run.status, 0) << run.error;
        struct stat after {};
        ASSERT_EQ(::stat(Output().c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_FALSE(ReadAll(Output()) == "the earlier output");
    }
}


// Another user who may write into the output folder (a member of a 2775 one's group, any
// user of a sticky 1777 one) lays files of their own under the names of the run's process
// (which the run's partial and lock names show) before the run makes any: a partial name
// of a side file after the output's stem beside a file of the run's user (a set-user-ID
// tool), or of a name beside its batch file, and under the lock's name a hard link to a
// file of the run's user, a pipe or a file of their own. The run gives a final name only
// to files it made itself, and writes into no file it did not make: the run's user's
// files keep their bytes, mode and owner, and a lock name it cannot take fails the run
// with what holds it.
TEST_F(ConsoleFaultTest, AnotherUsersFilesUnderTheRunsNamesAreNeverTakenOrWritten)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const bool root = ::geteuid() == 0;
    const fs::path sentinel = Work() / "sentinel";
    const fs::path tool = OutputFolder() / "A001_tool";
    const std::string theirs = "the other user's bytes\n";
    const auto lockTaken = [&](const std::string& what) {
        return "The lock file of " + Output().string() + " cannot be made: its name " + Lock().string() +
               " is taken by " + what + ".\n";
    };
    // The other user works on the folder it is handed, as one who may enter it.
    const auto make = [&](int folder, const std::string& name) {
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const bool written = fd >= 0 && ::write(fd, theirs.data(), theirs.size()) == static_cast<ssize_t>(theirs.size());
        return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0 && written;
    };
    const struct {
        const char* name;
        // Lays the file into the folder open as `folder`, as the other user, or as the run's user where
        // only that user may (a hard link to another's file, which the system lets anyone make where
        // fs.protected_hardlinks is 0).
        std::function<bool(int folder, pid_t run)> lay;
        bool byTheOtherUser;
        std::string words; // empty: the run succeeds
    } cases[] = {
        {"a partial name of a side file beside a set-user-ID tool",
         [&](int folder, pid_t run) {
             return make(folder, tovaline_test::PartialName("A001_tool", static_cast<unsigned long>(run)));
         },
         true, ""},
        {"a partial name beside the batch file",
         [&](int folder, pid_t run) {
             return make(folder, tovaline_test::PartialName("A001.xml", static_cast<unsigned long>(run)));
         },
         true, ""},
        {"a hard link to the run's user's file under the lock name",
         [&](int folder, pid_t) {
             return ::linkat(AT_FDCWD, sentinel.c_str(), folder, Lock().filename().c_str(), 0) == 0;
         },
         false, lockTaken("a file of other names too (a hard link)")},
        {"a pipe under the lock name",
         [&](int folder, pid_t) { return ::mkfifoat(folder, Lock().filename().c_str(), 0666) == 0; }, true,
         lockTaken("a folder, pipe, device or socket")},
        {"a file of theirs under the lock name",
         [&](int folder, pid_t) { return make(folder, Lock().filename().string()); }, true,
         lockTaken("a file that is no lock file")},
    };
    const struct {
        mode_t mode;
        const char* name;
    } folders[] = {{01777, "1777"}, {02775, "2775"}};
    for (const auto& folder : folders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(folder.name) + ", " + c.name);
            fs::remove_all(OutputFolder());
            fs::create_directories(OutputFolder());
            if (root) {
                ASSERT_EQ(::chown(OutputFolder().c_str(), static_cast<uid_t>(-1), 100), 0);
            }
            ASSERT_EQ(::chmod(OutputFolder().c_str(), folder.mode), 0);
            WriteText(sentinel, "the run's user's own file\n");
            ASSERT_EQ(::chmod(sentinel.c_str(), 0644), 0);
            WriteText(tool, "#!/bin/sh\necho the run's user's tool\n");
            ASSERT_EQ(::chmod(tool.c_str(), 04755), 0);
            const FileShape sentinelBefore = ShapeOf(sentinel);
            const FileShape toolBefore = ShapeOf(tool);
            const int handed = ::open(OutputFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(handed, 0);

            StartedProgram run;
            ASSERT_TRUE(StartHeldAtTheLock(run)) << "the run ended before it made its lock";
            if (c.byTheOtherUser) {
                EXPECT_TRUE(AsTheOtherUser([&] { return c.lay(handed, run.pid); }));
            } else {
                EXPECT_TRUE(c.lay(handed, run.pid));
            }
            ::close(handed);
            fs::remove(Sign());
            const RunResult result = Finish(run);

            EXPECT_EQ(ShapeOf(sentinel), sentinelBefore) << "the run's user's file was changed";
            EXPECT_EQ(ShapeOf(tool), toolBefore) << "the tool was changed";
            // Nothing of the other user's has a final name: only the tool and the output have one.
            for (const auto& entry : fs::directory_iterator(OutputFolder())) {
                const std::string name = entry.path().filename().string();
                if (name[0] == '.')
                    continue;
                EXPECT_TRUE(name == "A001_tool" || name == "A001.mxf") << name;
                EXPECT_NE(ReadAll(entry.path()), theirs) << name;
            }
            EXPECT_FALSE(fs::exists(OutputFolder() / "A001.xml"));
            if (c.words.empty()) {
                EXPECT_EQ(result.status, 0) << result.output << result.error;
                if (tovaline_test::media::HaveProgram("ffprobe")) {
                    EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3);
                }
            } else {
                EXPECT_EQ(result.status, kTranscodeFailed) << result.output << result.error;
                EXPECT_TRUE(Contains(result.error, c.words)) << result.error;
                EXPECT_FALSE(Contains(result.error, "write permissions")) << result.error;
                EXPECT_FALSE(fs::exists(Output()));
                // The file under the lock name is as it was laid.
                if (fs::is_regular_file(fs::symlink_status(Lock())) && c.byTheOtherUser) {
                    EXPECT_EQ(ReadAll(Lock()), theirs);
                }
            }
        }
    }
}

// The lock file of a run that writes is removed and its name taken, while the run goes on,
// by a hard link to a file of the run's user or by a file of the other user's: the run,
// which takes its output again at its end, writes into neither, fails with what holds the
// name, and leaves the earlier output as it was.
TEST_F(ConsoleFaultTest, ALockNameTakenDuringTheRunIsNeverWritten)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const fs::path sentinel = Work() / "sentinel";
    const std::string theirs = "the other user's bytes\n";
    const struct {
        const char* name;
        std::function<bool()> take;
        std::string what;
        fs::path kept; // the file whose bytes must stay
        std::string bytes;
    } cases[] = {
        {"a hard link to the run's user's file", [&] { return ::link(sentinel.c_str(), Lock().c_str()) == 0; },
         "a file of other names too (a hard link)", sentinel, "the run's user's own file\n"},
        {"a file of the other user's",
         [&] {
             const int folder = ::open(OutputFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             const bool made = folder >= 0 && AsTheOtherUser([&] {
                                   const int fd = ::openat(folder, Lock().filename().c_str(),
                                                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                                   const bool whole = fd >= 0 && ::write(fd, theirs.data(), theirs.size()) ==
                                                                     static_cast<ssize_t>(theirs.size());
                                   return fd >= 0 && ::close(fd) == 0 && whole;
                               });
             if (folder >= 0)
                 ::close(folder);
             return made;
         },
         "a file that is no lock file", Lock(), theirs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(OutputFolder());
        fs::create_directories(OutputFolder());
        ASSERT_EQ(::chmod(OutputFolder().c_str(), 01777), 0);
        WriteText(Output(), "the earlier output");
        WriteText(sentinel, "the run's user's own file\n");
        ASSERT_EQ(::chmod(sentinel.c_str(), 0644), 0);
        const FileShape sentinelBefore = ShapeOf(sentinel);

        const StartedProgram run = Start({Batch().string()});
        ASSERT_TRUE(StopOnceWriting(run, OutputFolder())) << "the run ended before it wrote";
        ASSERT_TRUE(fs::remove(Lock()));
        ASSERT_TRUE(c.take());
        ::kill(run.pid, SIGCONT);
        const RunResult result = Finish(run);

        EXPECT_EQ(ShapeOf(sentinel), sentinelBefore) << "the run's user's file was changed";
        EXPECT_EQ(ReadAll(c.kept), c.bytes);
        EXPECT_EQ(result.status, kTranscodeFailed) << result.output << result.error;
        EXPECT_TRUE(Contains(result.error, "The output \"" + Output().string() +
                                               "\" lost its lock file during the run: The lock file of " +
                                               Output().string() + " cannot be made: its name " + Lock().string() +
                                               " is taken by " + c.what + ".\n"))
            << result.error;
        EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << "the earlier output was replaced";
        EXPECT_EQ(Listing(OutputFolder()), (std::set<std::string>{"A001.mxf", Lock().filename().string()}));
    }
}

// A user who may only read the output folder opens each file of a run the moment its name
// appears there (the lock, the partial file, the batch file of a scan) and holds it shared:
// every run and scan goes on as if no one watched, for no file of theirs is another user's
// to open before it is held.
TEST_F(ConsoleFaultTest, AReaderHoldingEachNewFileStopsNoRunOrScan)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs the superuser";
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    fs::create_directories(OutputFolder());
    for (fs::path folder = OutputFolder(); folder != m_root.parent_path(); folder = folder.parent_path())
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0) << folder;
    tovaline_test::WatchingReader watcher(OutputFolder().string());
    ASSERT_TRUE(watcher.Started());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const RunResult run = Run({Batch().string()});
        EXPECT_EQ(run.status, 0) << run.output << run.error;
        const RunResult scan =
            console_test::RunProgram(Scan(), {"--scan", (Sample() / "A001").string(), (OutputFolder() / "b.xml").string(),
                                              (OutputFolder() / "o.mxf").string(), "2", "8", "1"});
        EXPECT_EQ(scan.status, 0) << scan.output << scan.error;
    }
    EXPECT_TRUE(watcher.Stop());
}

// The write probe after the reservation opens no name of the output folder: another
// user who swaps the earlier output for a link to a device (a tape that rewinds as it is
// opened) the moment the run has its lock finds the device never opened, and the link
// replaced by the output.
TEST_F(ConsoleFaultTest, TheWriteProbeOpensNoNameOfTheOutputFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a device node needs the test to run as root";
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const fs::path device = Work() / "tape";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
    WriteText(Output(), "the earlier output");

    // Held at its second open in the folder: its lock is made, the probe still to come.
    StartedProgram run;
    ASSERT_TRUE(StartHeldAtTheLock(run, 2)) << "the run ended before it made its lock";
    ASSERT_TRUE(fs::exists(Lock()));
    ASSERT_TRUE(fs::remove(Output()));
    fs::create_symlink(device, Output());
    fs::remove(Sign());
    const RunResult result = Finish(run);

    char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_LT(got, 0) << "the device was opened";
    EXPECT_EQ(result.status, 0) << result.output << result.error;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Output())));
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device)));
    EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
}

// On a file system that cannot exchange two names (NFS, most FUSE file systems) the new
// output replaces the earlier one in one rename, which cannot be undone: a flush of the
// folder that fails then says the new output holds the name and its folder could not be
// flushed, and the run fails; a flush that fails before the rename keeps the earlier one.
TEST_F(ConsoleFaultTest, AFailedFolderFlushAfterTheOutputReplacedTheEarlierOneSaysWhatIsOnDisk)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    int inPlace = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("sync " + std::to_string(n));
        ASSERT_LT(n, 50) << "the sweep did not end";
        WriteText(Output(), "the earlier output");
        std::vector<std::pair<std::string, std::string>> values =
            FailedCallValues(OutputFolder(), "sync", n, EIO, Sign());
        values.emplace_back("TOVALINE_FAIL_IO_NO_EXCHANGE", "1");
        fs::remove(Sign());
        StartedProgram run;
        {
            ProgramEnvironment fail(values);
            run = Start({Batch().string()});
        }
        const RunResult result = Finish(run);
        EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
        if (!fs::exists(Sign())) {
            EXPECT_EQ(result.status, 0) << result.output << result.error;
            break;
        }
        const std::string call = ReadAll(Sign());
        EXPECT_EQ(result.status, kTranscodeFailed) << call << result.output << result.error;
        EXPECT_FALSE(Contains(result.output, "Transcode succeeded")) << call << result.output;
        if (Contains(call, " of " + OutputFolder().string() + "\n")) {
            ++inPlace;
            EXPECT_TRUE(Contains(result.error, "The output \"" + Output().string() +
                                                   "\" is in place, but its folder could not be flushed: "
                                                   "Input/output error"))
                << call << result.error;
            EXPECT_FALSE(Contains(result.error, "its name failed")) << call << result.error;
            EXPECT_FALSE(ReadAll(Output()) == "the earlier output") << call << "the new output is not in place";
        } else {
            EXPECT_TRUE(ReadAll(Output()) == "the earlier output") << call << "the earlier output was replaced";
        }
    }
    EXPECT_GT(inPlace, 0) << "no flush of the folder was made to fail";
}

// A run killed in a shared output folder leaves its lock alone: its output, which had no
// name, goes with it. A run on a file system that makes no nameless file leaves a partial
// file of its own user's too, as the test lays it. Another user's run of the same output
// then finds the lock held by no process and takes the output, whoever made the lock. In a
// folder of the group (2775) it removes what the killed run left; in a sticky one (1777),
// where only their owner may remove them, it leaves them and names them as what they are,
// and the killed run's user's next run removes them. The other user is nobody, whom the
// test can be only as root.
TEST_F(ConsoleFaultTest, AKilledRunsLeftFilesAreTakenOverByAnotherUsersRun)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs the test to run as root";
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    RunSetup second;
    ASSERT_NO_FATAL_FAILURE(GiveTheWorkToNobody(second));
    for (const mode_t mode : {02775, 01777}) {
        SCOPED_TRACE(mode);
        fs::remove_all(OutputFolder());
        fs::create_directories(OutputFolder());
        ASSERT_EQ(::chown(OutputFolder().c_str(), 0, 100), 0);
        ASSERT_EQ(::chmod(OutputFolder().c_str(), mode), 0);

        const StartedProgram killed = Start({Batch().string()});
        ASSERT_TRUE(StopOnceWriting(killed, OutputFolder())) << "the run ended before it wrote";
        ::kill(killed.pid, SIGKILL);
        Finish(killed);
        ASSERT_EQ(Listing(OutputFolder()), std::set<std::string>{Lock().filename().string()});
        const fs::path left = Partial(killed.pid);
        WriteText(left, "the killed run's partial output");
        ASSERT_EQ(::chmod(left.c_str(), 0600), 0);
        const FileShape leftBefore = ShapeOf(left);

        const RunResult other = RunProgram(second, {"--reuid=65534", "--regid=65534", "--groups=100",
                                                    Program().string(), Batch().string()});
        EXPECT_EQ(other.status, 0) << other.output << other.error;
        EXPECT_FALSE(Contains(other.error, "write permissions")) << other.error;
        struct stat made {};
        ASSERT_EQ(::stat(Output().c_str(), &made), 0);
        EXPECT_EQ(made.st_uid, tovaline_test::kNobodyUser);
        if (mode == 02775) {
            EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
            EXPECT_FALSE(Contains(other.error, "left by a run")) << other.error;
        } else {
            EXPECT_TRUE(Contains(other.error, "The partial file \"" + left.string() +
                                                  "\" was left by a run of root that ended; this user may not "
                                                  "remove it.\n"))
                << other.error;
            EXPECT_TRUE(Contains(other.error, "The lock file \"" + Lock().string() +
                                                  "\" was left by a run of root that ended; this user may not "
                                                  "remove it, and holds it.\n"))
                << other.error;
            EXPECT_EQ(ShapeOf(left), leftBefore);
            EXPECT_EQ(Listing(OutputFolder()),
                      (std::set<std::string>{"A001.mxf", Lock().filename().string(), left.filename().string()}));
            // The next run of the killed run's user removes them.
            const RunResult next = Finish(Start({Batch().string()}));
            EXPECT_EQ(next.status, 0) << next.output << next.error;
            EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
        }
        if (tovaline_test::media::HaveProgram("ffprobe")) {
            EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3);
        }
    }
}

// Whether the system shows this process every lock of the folder's files: a local file
// system, and the machine's own process namespace, the one the kernel numbers 0xEFFFFFFC
// (a namespace with a /proc of its own shows one number in /proc/self/status too).
bool LocksOfTheFolderShown(const fs::path& folder)
{
    struct statfs system {};
    if (::statfs(folder.c_str(), &system) != 0)
        return false;
    const unsigned long kind = static_cast<unsigned long>(system.f_type);
    const bool local = kind == 0xEF53UL || kind == 0x58465342UL || kind == 0x9123683EUL || kind == 0x01021994UL;
    struct stat space {};
    return local && ::stat("/proc/self/ns/pid", &space) == 0 && space.st_ino == 0xEFFFFFFCUL;
}

// A lock that no process holds gives way to another user's run whatever the mask of the
// run that left it, even one that user may not read (a run killed under umask 077, an
// older lock of mode 0600) where the folder lets that user remove it; the killed run's
// output, which had no name, went with it. In a sticky folder, where the lock may not be
// removed, the run fails naming the lock.
// A lock the user may not read that a living process holds is never taken: the run names
// the holder. The user's own lock of mode 0000 gives way too. The other user is nobody,
// whom the test can be only as root.
TEST_F(ConsoleFaultTest, ALockNoProcessHoldsGivesWayWhateverItsMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs the test to run as root";
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    RunSetup second;
    ASSERT_NO_FATAL_FAILURE(GiveTheWorkToNobody(second));
    const std::vector<std::string> asNobody{"--reuid=65534", "--regid=65534", "--groups=100", Program().string(),
                                            Batch().string()};
    const bool shown = LocksOfTheFolderShown(Work());
    const struct {
        const char* name;
        mode_t folder;
        mode_t lockMode; // 0: the lock as the killed run left it
        bool cleared;
    } cases[] = {
        {"a run killed under umask 077, a group's folder", 02775, 0, true},
        {"a run killed under umask 077, a sticky folder", 01777, 0, true},
        {"a lock of mode 0600, a group's folder", 02775, 0600, true},
        {"a lock of mode 0600, a sticky folder", 01777, 0600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lockMode != 0 && !shown) {
            std::cout << "the system does not show every lock here: " << c.name << " is not tried\n";
            continue;
        }
        fs::remove_all(OutputFolder());
        fs::create_directories(OutputFolder());
        ASSERT_EQ(::chown(OutputFolder().c_str(), 0, 100), 0);
        ASSERT_EQ(::chmod(OutputFolder().c_str(), c.folder), 0);
        const mode_t mask = ::umask(077);
        const StartedProgram killed = Start({Batch().string()});
        ::umask(mask);
        ASSERT_TRUE(StopOnceWriting(killed, OutputFolder())) << "the run ended before it wrote";
        ::kill(killed.pid, SIGKILL);
        Finish(killed);
        // The output it wrote had no name, and went with it.
        ASSERT_EQ(Listing(OutputFolder()), std::set<std::string>{Lock().filename().string()});
        if (c.lockMode != 0) {
            ASSERT_EQ(::chmod(Lock().c_str(), c.lockMode), 0);
        }
        const RunResult other = RunProgram(second, asNobody);
        if (c.cleared) {
            EXPECT_EQ(other.status, 0) << other.output << other.error;
            struct stat made {};
            ASSERT_EQ(::stat(Output().c_str(), &made), 0);
            EXPECT_EQ(made.st_uid, tovaline_test::kNobodyUser);
            if (c.folder == 02775) {
                EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
            }
        } else {
            EXPECT_EQ(other.status, 4) << other.output << other.error;
            EXPECT_TRUE(Contains(other.error, "The lock file of " + Output().string() + " cannot be made: its name " +
                                                  Lock().string() +
                                                  " holds a lock file that a run of root left, which no process "
                                                  "holds; this user may neither read nor remove it."))
                << other.error;
            EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{Lock().filename().string()});
        }
    }
    if (!shown)
        return;

    // A lock of mode 0600 that this process holds: the other user's run leaves it.
    fs::remove_all(OutputFolder());
    fs::create_directories(OutputFolder());
    ASSERT_EQ(::chmod(OutputFolder().c_str(), 0777), 0);
    {
        const int held = ::open(Lock().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(held, 0);
        const std::string self = std::to_string(::getpid());
        ASSERT_EQ(::write(held, self.data(), self.size()), static_cast<ssize_t>(self.size()));
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        const RunResult busy = RunProgram(second, asNobody);
        EXPECT_EQ(busy.status, 4) << busy.output << busy.error;
        EXPECT_TRUE(
            Contains(busy.error, Output().string() + " is being written by another transcode (process " + self + ")."))
            << busy.error;
        EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{Lock().filename().string()});
        ::close(held);
    }
    // The same lock held by a lock of an open file description, which the system's list gives
    // no process: the run names it as such, never as a process of a number no process has.
    {
        const int held = ::open(Lock().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &whole), 0) << std::strerror(errno);
        const RunResult busy = RunProgram(second, asNobody);
        EXPECT_EQ(busy.status, 4) << busy.output << busy.error;
        EXPECT_TRUE(Contains(busy.error, Output().string() +
                                             " is being written by another transcode (held by a lock of no process)."))
            << busy.error;
        EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{Lock().filename().string()});
        ::close(held);
    }

    // The user's own lock of mode 0000, which no process holds, in the user's own folder.
    ASSERT_EQ(::chown(OutputFolder().c_str(), tovaline_test::kNobodyUser, tovaline_test::kNobodyGroup), 0);
    ASSERT_EQ(::chmod(OutputFolder().c_str(), 0755), 0);
    ASSERT_EQ(::chown(Lock().c_str(), tovaline_test::kNobodyUser, tovaline_test::kNobodyGroup), 0);
    ASSERT_EQ(::chmod(Lock().c_str(), 0), 0);
    const RunResult own = RunProgram(second, asNobody);
    EXPECT_EQ(own.status, 0) << own.output << own.error;
    EXPECT_FALSE(Contains(own.error, "cannot be written")) << own.error;
    EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
}

// A run in a process namespace of its own with a /proc of its own, as in a container, is
// shown the locks of its namespace's processes alone: a lock file it may not read is never
// judged free there, whoever holds it outside, nor moved aside or removed; the run stops,
// naming it as another user's file, or as its own that it cannot read. A living run
// outside that holds the lock keeps it and writes its output.
TEST_F(ConsoleFaultTest, ALockARunInItsOwnProcessNamespaceMayNotReadIsNeverTakenForFree)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user and a process namespace need the test to run as root";
    if (std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no process namespace can be made here";
    if (!LocksOfTheFolderShown(Work()))
        GTEST_SKIP() << "the system does not show every lock here";
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    RunSetup second;
    ASSERT_NO_FATAL_FAILURE(GiveTheWorkToNobody(second));
    RunSetup inside = second;
    inside.program = "/usr/bin/unshare";
    const std::vector<std::string> asNobodyInside{"--pid",           "--fork",          "--mount-proc",
                                                  "/usr/bin/setpriv", "--reuid=65534",   "--regid=65534",
                                                  "--groups=100",     Program().string(), Batch().string()};
    const std::string lockNamed =
        "The lock file of " + Output().string() + " cannot be made: its name " + Lock().string();
    enum class Holder { kLivingRun, kThisProcess, kNone };
    const struct {
        const char* name;
        Holder holder;
        std::string words;
    } cases[] = {
        {"a living run's lock of mode 0600, a group's folder", Holder::kLivingRun,
         lockNamed + " is taken by a file of another user."},
        {"the user's own lock of mode 0000 that a process outside holds", Holder::kThisProcess,
         lockNamed + " cannot be read: Permission denied."},
        {"the user's own lock of mode 0000 that no process holds", Holder::kNone,
         lockNamed + " cannot be read: Permission denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(OutputFolder());
        fs::create_directories(OutputFolder());
        StartedProgram run;
        int held = -1;
        if (c.holder == Holder::kLivingRun) {
            ASSERT_EQ(::chown(OutputFolder().c_str(), 0, 100), 0);
            ASSERT_EQ(::chmod(OutputFolder().c_str(), 02775), 0);
            // Held at its second open in the folder, its lock made and held.
            ASSERT_TRUE(StartHeldAtTheLock(run, 2)) << "the run ended before it made its lock";
            const int look = ::open(Lock().c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(look, 0);
            EXPECT_NE(::flock(look, LOCK_SH | LOCK_NB), 0) << "the run does not hold its lock";
            ::close(look);
            ASSERT_EQ(::chmod(Lock().c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::chown(OutputFolder().c_str(), tovaline_test::kNobodyUser, tovaline_test::kNobodyGroup), 0);
            ASSERT_EQ(::chmod(OutputFolder().c_str(), 0755), 0);
            held = ::open(Lock().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(held, 0);
            const std::string self = std::to_string(::getpid());
            ASSERT_EQ(::write(held, self.data(), self.size()), static_cast<ssize_t>(self.size()));
            if (c.holder == Holder::kThisProcess) {
                ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
            }
            ASSERT_EQ(::fchown(held, tovaline_test::kNobodyUser, tovaline_test::kNobodyGroup), 0);
            ASSERT_EQ(::fchmod(held, 0), 0);
        }
        struct stat before {};
        ASSERT_EQ(::stat(Lock().c_str(), &before), 0);

        const RunResult other = RunProgram(inside, asNobodyInside);
        EXPECT_EQ(other.status, kTranscodeFailed) << other.output << other.error;
        EXPECT_TRUE(Contains(other.error, c.words)) << other.error;
        struct stat after {};
        ASSERT_EQ(::stat(Lock().c_str(), &after), 0) << "the lock was removed";
        EXPECT_EQ(after.st_ino, before.st_ino) << "the lock was replaced";
        EXPECT_FALSE(fs::exists(Output())) << "the run inside wrote the output";

        if (c.holder == Holder::kLivingRun) {
            fs::remove(Sign());
            const RunResult living = Finish(run);
            EXPECT_EQ(living.status, 0) << living.output << living.error;
            EXPECT_EQ(Listing(OutputFolder()), std::set<std::string>{"A001.mxf"});
            if (tovaline_test::media::HaveProgram("ffprobe")) {
                EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3);
            }
        } else {
            ::close(held);
        }
    }
}

// Render nodes writing one folder of a network share run processes of the same numbers, and
// the share keeps no locks between them. A run of one node (its machine's name given through
// the fault maker) that meets, under the partial name of another node's run of its own
// process number, that run's file (held by no lock it sees) leaves it as it is, and so a file
// of the other node's that ended: its output, which replaces an earlier one, takes its
// machine's partial name on the way to the final name. A file of its own machine's run
// that ended goes, as ever.
TEST_F(ConsoleFaultTest, RunsOfTwoMachinesWithTheSameProcessNumbersNeverRemoveEachOthersPartialFiles)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    WriteText(Output(), "the earlier output");
    const fs::path recording = Work() / "recorded";
    StartedProgram run;
    {
        ProgramEnvironment node(
            {{"TOVALINE_FAIL_IO_HOST", "node-b.farm.example"}, {"TOVALINE_FAIL_IO_RECORD", recording.string()}});
        ASSERT_TRUE(StartHeldAtTheLock(run)) << "the run ended before it took its lock";
    }
    const unsigned long number = static_cast<unsigned long>(run.pid);
    const fs::path theirs = OutputFolder() / tovaline_test::PartialName("A001.mxf", number, L"node-a");
    const fs::path theirsEnded = OutputFolder() / tovaline_test::PartialName("A001.mxf", 4000000000, L"node-a");
    const fs::path ownEnded = OutputFolder() / tovaline_test::PartialName("A001.mxf", 4000000000, L"node-b");
    WriteText(theirs, "node a's run, still going");
    WriteText(theirsEnded, "node a's run that ended");
    WriteText(ownEnded, "node b's run that ended");
    fs::remove(Sign());
    const RunResult result = Finish(run);

    EXPECT_EQ(result.status, 0) << result.output << result.error;
    EXPECT_EQ(ReadAll(theirs), "node a's run, still going");
    EXPECT_EQ(ReadAll(theirsEnded), "node a's run that ended");
    EXPECT_EQ(Listing(OutputFolder()),
              (std::set<std::string>{"A001.mxf", theirs.filename().string(), theirsEnded.filename().string()}));
    const std::string own = (OutputFolder() / tovaline_test::PartialName("A001.mxf", number, L"node-b")).string();
    const std::string record = ReadAll(recording);
    EXPECT_TRUE(Contains(record, "rename " + own + " " + Output().string() + "\n"))
        << "the run gave its output no name of its machine's: " << record;
    if (tovaline_test::media::HaveProgram("ffprobe")) {
        EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3);
    }
}

// The console's run of a batch that writes every kind of file: an output with a
// burn-in, its side audio as MXF files and as a WAV file in its "Wav" folder,
// and the presets file of the shared installation (2775, of the group "users"),
// saved with the batch's new preset.
TEST_F(ConsoleFaultTest, AnotherUsersFileUnderAnyNameTheRunWritesIsNeverWrittenOrGivenAFinalName)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    ASSERT_NO_FATAL_FAILURE(MakeSoundMovie());
    // The sample maker's presets are its own: the batch's preset is new to the
    // run's installation.
    const std::string plain = ReadAll(MovieBatch("a"));
    std::string text = plain;
    const std::string wav = "<UseWAVAudio>false</UseWAVAudio>";
    const std::size_t at = text.find(wav);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, wav.size(), "<UseWAVAudio>true</UseWAVAudio><BurnIn>Default - TimeCode</BurnIn>");
    WriteText(MovieBatch("a"), text);
    const fs::path out = MovieOutput("a").parent_path();
    // The batch burns its text in: its pictures are not those of the same batch without it.
    {
        const fs::path unburned = Work() / "plain" / "clip.mxf";
        const std::size_t named = plain.find(MovieOutput("a").string());
        ASSERT_NE(named, std::string::npos) << plain;
        WriteText(Work() / "plain.xml",
                  std::string(plain).replace(named, MovieOutput("a").string().size(), unburned.string()));
        fs::create_directories(unburned.parent_path());
        fs::create_directories(out);
        for (const fs::path& batch : {Work() / "plain.xml", MovieBatch("a")}) {
            const RunResult run = Run({batch.string()});
            ASSERT_EQ(run.status, 0) << batch << ": " << run.error;
        }
        const double psnr = tovaline_test::media::FramePsnr(MovieOutput("a").string(), unburned.string(), 0, 1280, 720);
        EXPECT_GT(psnr, 0.0);
        EXPECT_LT(psnr, 100.0) << "no text was burnt in";
    }
    const fs::path presets = PresetFile().parent_path();
    const Road road{"the console's run",
                    {out, presets},
                    [&] {
                        FreshFolder(out);
                        // The installation's presets file, which no program reads in full: the
                        // run keeps a copy of it beside it before it saves.
                        FreshFolder(presets, 02775);
                        WriteText(PresetFile(), "presets of an earlier build\n");
                        EXPECT_EQ(::chmod(PresetFile().c_str(), 0664), 0);
                    },
                    [&] { return ConsoleTest::Start({MovieBatch("a").string()}); },
                    {{kLibraryStartFailed, " Quaymark::Initialize failed.\n"},
                     {kTranscodeFailed, "Transcode failed from xml file " + MovieBatch("a").string()}},
                    [&] {
                        if (tovaline_test::media::HaveProgram("ffprobe")) {
                            EXPECT_EQ(tovaline_test::media::DecodedFrameCount(MovieOutput("a").string()), 4);
                        }
                    },
                    {out / "clip.mxf", out / ".clip.mxf.lock", out / "clip_audio_0.mxf", out / "Wav" / "clip_audio.wav",
                     presets / "all.xml", presets / "all.xml.bak"}};
    LayUnderEveryName(road);
}

// The sample maker's scan, which writes the batch file as the GUI's Create XML
// batch does.
TEST_F(ConsoleFaultTest, AnotherUsersFileUnderAnyNameTheBatchSaveWritesIsNeverWrittenOrGivenAFinalName)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    ASSERT_NO_FATAL_FAILURE(MakeSoundMovie());
    const fs::path batches = Work() / "batches";
    const Road road{
        "the batch file's save",
        {batches},
        [&] { FreshFolder(batches); },
        [&] { return StartProgram(Scan(), ScanArguments(batches / "A001.xml")); },
        {{1, "tvsample: the batch "}},
        [&] { EXPECT_NE(ReadAll(batches / "A001.xml").find("<UseMXFAudio>true</UseMXFAudio>"), std::string::npos); },
        {batches / "A001.xml", batches / "TovalineBatchTranscode.xsd"}};
    LayUnderEveryName(road);
    SwapAtEveryLaterCall(road, [&] { FreshFolder(batches, 02775); }, {batches / "A001.xml"});
}

// The sample maker's scan and the project library's saves under a limit on a file's size
// (ulimit -f) that their files pass: each save fails with "File too large" and the program
// ends in words with a failure, leaving no partial file, never by the signal the limit sends.
// A MOV source, whose reader shares a map of its own size with its helper, is not read
// below that size, and the run names why.
TEST_F(ConsoleFaultTest, AWritePastTheFileSizeLimitFailsEachProgramInWords)
{
    ASSERT_NO_FATAL_FAILURE(MakeSample());
    const fs::path saver = m_root / "program" / "tovaline_saves";
    fs::copy_file(TOVALINE_SAVES_PROGRAM, saver);
    const fs::path saves = Work() / "saves";
    const fs::path clip = Sample() / "A001";
    const RunSetup shell{"/bin/sh", Registry(), Temporary(), Work()};
    // `command` run under the limit, in blocks of 1024 bytes.
    const auto limited = [&](int blocks, std::vector<std::string> command) {
        command.insert(command.begin(), {"-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\""});
        return RunProgram(shell, command);
    };
    const struct {
        const char* name;
        std::vector<std::string> command;
    } cases[] = {
        {"the sample maker's scan",
         {std::string(TOVALINE_BIN_DIR) + "/tvsample", "--scan", clip.string(), (saves / "b.xml").string(),
          (saves / "o.mxf").string(), "2", "8", "1"}},
        {"the project save", {saver.string(), clip.string(), "project", (saves / "take.xml").string()}},
        {"the ALE export", {saver.string(), clip.string(), "ale", (saves / "take.ale").string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(saves);
        fs::create_directories(saves);
        const RunResult run = limited(1, c.command);
        EXPECT_GE(run.status, 1) << run.output << run.error;
        EXPECT_LT(run.status, 128) << "ended by a signal: " << run.output << run.error;
        EXPECT_TRUE(Contains(run.error, "File too large")) << run.error;
        for (const std::string& name : Listing(saves))
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
    if (!MakeMovie())
        return;
    const RunResult movie = limited(100000, {Program().string(), MovieBatch().string()});
    EXPECT_EQ(movie.status, kTranscodeFailed) << movie.output << movie.error;
    EXPECT_TRUE(
        Contains(movie.error, "The movie reader's shared memory (153755648 bytes) cannot be made: File too large.\n"))
        << movie.error;
    // The scan's report leaves the movie out for that cause, not as one damaged.
    const RunResult report = limited(5000, {std::string(TOVALINE_BIN_DIR) + "/tvsample", "--report", Movie().string()});
    EXPECT_TRUE(Contains(report.output, "left out\t" + (Movie() / "clip.mov").string() +
                                            "\tthe movie reader's shared memory (153755648 bytes) cannot be made: "
                                            "File too large\n"))
        << report.output << report.error;
    EXPECT_FALSE(Contains(report.output, "damaged")) << report.output;
}

// Each file the GUI program saves through the project library, saved by a
// program that calls its save as the GUI does: the project file, its schema and its LUT file,
// the ALE export, an output preset's and a burn-in preset's export, and a scan
// report's CSV.
TEST_F(ConsoleFaultTest, AnotherUsersFileUnderAnyNameASaveWritesIsNeverWrittenOrGivenAFinalName)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    ASSERT_NO_FATAL_FAILURE(MakeSoundMovie());
    const fs::path saves = Work() / "saves";
    for (const auto& [road, asked] : SaveRoads(saves, 01777)) {
        LayUnderEveryName(road);
        SwapAtEveryLaterCall(road, [&] { FreshFolder(saves, 02775); }, asked);
    }
}

// Each file the programs save, with the other user (who may only read the folders) opening and
// holding each name at each later call: the project file with its schema and LUT file, the ALE
// export, the presets' exports, a scan report's CSV, and the sample maker's batch file.
TEST_F(ConsoleFaultTest, AReaderHoldingANameTheRunMadeTakesNothingFromTheRun)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    ASSERT_NO_FATAL_FAILURE(MakeSoundMovie());
    for (const auto& save : SaveRoads(Work() / "saves", 0755))
        HoldAtEveryLaterCall(save.first);
    const fs::path batches = Work() / "batches";
    HoldAtEveryLaterCall({"the batch file's save",
                          {batches},
                          [&] { FreshFolder(batches, 0755); },
                          [&] { return StartProgram(Scan(), ScanArguments(batches / "A001.xml")); },
                          {},
                          [&] {
                              EXPECT_NE(ReadAll(batches / "A001.xml").find("<UseMXFAudio>true</UseMXFAudio>"),
                                        std::string::npos);
                          },
                          {}});
    // The console's transcode of three DPX frames into its output folder (the plug-ins are there
    // already).
    int status = 0;
    const std::string made = tovaline_test::media::RunProgram(
        "TOVALINE_REGISTRY=" + Quoted(Registry().string()) + " " + Quoted(std::string(TOVALINE_BIN_DIR) + "/tvsample") +
            " " + Quoted(Sample().string()) + " 3 64 36 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    const fs::path out = Output().parent_path();
    HoldAtEveryLaterCall({"the console's run",
                          {out},
                          [&] { FreshFolder(out, 0755); },
                          [&] { return ConsoleTest::Start({Batch().string()}); },
                          {},
                          [&] {
                              if (tovaline_test::media::HaveProgram("ffprobe")) {
                                  EXPECT_EQ(tovaline_test::media::DecodedFrameCount(Output().string()), 3);
                              }
                          },
                          {}});
    // The reader held the names others may read: a sweep that opened nothing would show nothing.
    EXPECT_GT(m_readerHolds, 0);
}

} // namespace
} // namespace console_test
