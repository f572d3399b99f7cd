#include "run_signals.h"

#include <quaymark/failure_report.h>

#include <platform/file.h>
#include <platform/program_memory.h>

#include "exit_status.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace TovalineConsole {

namespace {

std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch a lock-free flag");

// A run ends at its next frame once a stop is asked; one that has not ended this
// long after is held by a read or write that waits on its storage (a hung network
// mount), which no caught signal breaks off.
constexpr std::chrono::seconds kStopGrace{10};

// The handlers tell the watch of the stop through this pipe.
int g_stopPipe[2] = {-1, -1};
// Where the watch writes its word for the user.
std::atomic<int> g_messageDescriptor{STDERR_FILENO};

extern "C" void NoteStopSignal(int)
{
    const int saved = errno;
    g_stopRequested.store(true);
    const char stop = 1;
    // The pipe does not block: a stop already noted needs no second byte.
    if (::write(g_stopPipe[1], &stop, 1) < 0) {
    }
    errno = saved;
}

// Ends the process when the run has not ended within the grace after a stop.
// The partial files stay under names that the next run of the same output
// removes, and the final names keep what they held.
void WatchForAStopThatHangs()
{
    char stop = 0;
    while (::read(g_stopPipe[0], &stop, 1) < 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(kStopGrace);
    static const char message[] =
        "The run did not end within 10 seconds of the stop: a read or write is waiting on its storage. "
        "The program ends here; the next run of this transcode removes the partial files it leaves.\n";
    if (::write(g_messageDescriptor.load(), message, sizeof message - 1) < 0) {
    }
    ::_exit(ExitTranscodeFailed);
}

// The library reports from any of its threads.
std::mutex g_reportsLock;
std::list<std::string> g_reports;

void KeepFailureReport(const char* line)
{
    std::lock_guard<std::mutex> lock(g_reportsLock);
    g_reports.emplace_back(line);
}

} // namespace

void CollectFailureReports()
{
    Quaymark::SetFailureReportHandler(KeepFailureReport);
}

std::list<std::string> TakeFailureReports()
{
    std::lock_guard<std::mutex> lock(g_reportsLock);
    return std::move(g_reports);
}

void CatchStopSignals()
{
    // Without the pipe a stop is still a cancel at the next frame; only the
    // watch for a run that hangs is missing.
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::fcntl(g_stopPipe[0], F_SETFL, 0) != 0)
        g_stopPipe[0] = -1;
    struct sigaction action {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on: the run itself looks at the flag at every frame.
    action.sa_flags = SA_RESTART;
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the program was started with ignored stays ignored, as nohup and a
        // shell's background jobs ask: the run goes on when its terminal goes.
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
        sigaddset(&stops, signal);
    }
    // A write past the file-size limit (ulimit -f) fails with "File too large", which the
    // run reports and ends on without its files, where the signal would end it at once and
    // leave them.
    std::signal(SIGXFSZ, SIG_IGN);
    // A script or farm agent may start the program with the signals blocked; they
    // are let through only now that they are caught, so one that is already
    // pending is taken as the cancel it was meant as. Threads started later inherit this.
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

void WatchStops()
{
    // A stop noted before the watch began left its byte in the pipe. A process
    // that cannot start the watch's thread runs without it, as without the pipe.
    if (g_stopPipe[0] >= 0) {
        try {
            std::thread(WatchForAStopThatHangs).detach();
        } catch (const std::system_error&) {
        }
    }
}

void EndRunsOutOfMemory()
{
    // The run's partial and lock files go with it: an end for want of memory leaves
    // the folder as it was, as a failed run does.
    platform::SetOutOfMemoryCleanup(platform::RemoveRunFilesNow);
    platform::EndProgramOnOutOfMemory(ExitTranscodeFailed, "the files it was writing are removed.");
}

void SetStopMessageDescriptor(int descriptor)
{
    g_messageDescriptor.store(descriptor);
    platform::SetOutOfMemoryDescriptor(descriptor);
}

bool StopRequested()
{
    return g_stopRequested.load();
}

int CRunProgress::Wait(const std::wstring&, int)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [this] { return m_done; });
    return StopRequested() ? WaitCancelled : WaitFinished;
}

void CRunProgress::SetText(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.push_back(text);
}

void CRunProgress::Finish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_finished.notify_all();
}

std::list<std::wstring> CRunProgress::TakeTexts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::move(m_texts);
}

} // namespace TovalineConsole
