// The console program's run is stopped by SIGINT, SIGTERM and SIGHUP as a
// user's cancel stops it in the GUI program: the transcode ends at its next
// frame and removes what it had written, and the program exits with its
// "failed or cancelled" status. The run watches for the signals through the
// progress object it is given, which also collects what the run has to tell.
#pragma once

#include <quaymark/task.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <string>

namespace TovalineConsole {

// Keeps the library's failure reports from now on, whatever the program's
// switches, for the run to print on standard error.
void CollectFailureReports();
// The reports kept so far, oldest first, as UTF-8 lines without line ends.
std::list<std::string> TakeFailureReports();

// Turns the three signals into a request to stop; the handlers only note it. A
// signal the program inherits ignored (nohup) is left ignored.
// The program calls it before anything else, before even the libraries' own
// start-up code, so it calls only the C library's signal and pipe functions.
void CatchStopSignals();
// A run that has not ended 10 seconds after a stop waits on its storage in a read
// or write that no signal breaks off: the watch this starts then ends the process
// with the "failed or cancelled" status. Called once from the program's main.
void WatchStops();
bool StopRequested();
// An allocation that cannot be had ends the program with the "failed or
// cancelled" status and the words "Out of memory" on the message descriptor.
void EndRunsOutOfMemory();
// The descriptor on which the program writes its messages for the user; the
// watch's word goes there too.
void SetStopMessageDescriptor(int descriptor);

class CRunProgress : public Quaymark::CTaskProgress {
public:
    int Wait(const std::wstring& title, int mode) override;
    void Begin(int, int, int) override {}
    // The run's messages for the user.
    void SetText(const std::wstring& text) override;
    void SetPosition(int) override {}
    void Finish() override;
    bool IsCancelled() override { return StopRequested(); }

    std::list<std::wstring> TakeTexts();

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::list<std::wstring> m_texts;
};

} // namespace TovalineConsole
