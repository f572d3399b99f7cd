// What a run needs of the process's limits before anything starts: Qt ends the
// program with an abort when it cannot open its platform plug-in, so a limit on
// open files too low for a run is met here, with its words.
#pragma once

namespace TovalineConsole {

// Raises the soft limit on open files to the hard one when it is below what a run
// needs; only system calls, so that it runs before any library's start-up code, which
// opens the registry and checks the AAF library beside the programs.
void RaiseDescriptorLimit();
// Raises the limit so; false, with the limit and what a run needs written to
// standard error, when that is still too few.
bool TakeEnoughDescriptors();

} // namespace TovalineConsole
