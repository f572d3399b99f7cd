#include "exit_status.h"
#include "run_limits.h"
#include "run_signals.h"
#include "tovaline_console_app.h"

#include <platform/address_space.h>

#include <clocale>

namespace {

// First of all: a stop that arrives while the program starts is a cancel too,
// and memory that the libraries' start-up code cannot have ends the run with the
// words. The loader runs the program's pre-initialisers before the start-up code
// of any library (Qt's and the project library's take milliseconds), so the
// handlers are in place from the program's first instruction on.
void CatchStopsFirst(int, char**, char**)
{
    TovalineConsole::CatchStopSignals();
    TovalineConsole::EndRunsOutOfMemory();
    // The libraries' start-up code opens files too (the registry, the AAF library's
    // check): a soft limit too low for it is raised before it runs.
    TovalineConsole::RaiseDescriptorLimit();
}

} // namespace

__attribute__((section(".preinit_array"), used)) void (*const g_catchStopsFirst)(int, char**, char**) = CatchStopsFirst;

int main(int argc, char** argv)
{
    platform::FitTheHeapsToTheAddressSpace();
    TovalineConsole::WatchStops();
    if (!TovalineConsole::TakeEnoughDescriptors())
        return TovalineConsole::ExitLibraryStartFailed;
    // The library starts before any application object, which would take the
    // user's locale first: the system's words in the messages are in it all the same.
    std::setlocale(LC_ALL, "");
    TovalineConsoleApp run;
    return run.Run(argc, argv);
}
