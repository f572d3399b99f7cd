#include "exit_status.h"
#include "offscreen_platform.h"
#include "run_limits.h"
#include "run_signals.h"
#include "tovaline_console_app.h"

#include <optional>

int main(int argc, char** argv)
{
    // First of all: a stop that arrives while the program starts is a cancel too.
    TovalineConsole::CatchStopSignals();
    TovalineConsole::EndRunsOutOfMemory();
    if (!TovalineConsole::TakeEnoughDescriptors())
        return TovalineConsole::ExitLibraryStartFailed;
    // Burn-ins are drawn with the GUI library's fonts; on the offscreen platform
    // an unattended run on a machine without a display draws the same frames as
    // the GUI program.
    std::optional<TovalineConsole::OffscreenPlatformStart> platform(std::in_place);
    TovalineConsoleApp application(argc, argv);
    platform.reset();
    return application.exec();
}
