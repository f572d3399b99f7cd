#include "run_signals.h"

#include <quaymark/failure_report.h>

#include <atomic>
#include <csignal>

namespace TovalineConsole {

namespace {

std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch a lock-free flag");

extern "C" void NoteStopSignal(int)
{
    g_stopRequested.store(true);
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
    struct sigaction action {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on: the run itself looks at the flag at every frame.
    action.sa_flags = SA_RESTART;
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
        sigaddset(&stops, signal);
    }
    // A script or farm agent may start the program with the signals blocked; they
    // are let through only now that they are caught, so one that is already
    // pending is taken as the cancel it was meant as. Threads started later inherit this.
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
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
