// The program's exit statuses. Facilities run the program from their own
// scripts and render farms, which see nothing but its messages and this
// number, so a run that did not produce its output never ends with 0.
#pragma once

namespace TovalineConsole {

enum ExitStatus : int {
    ExitTranscodeSucceeded = 0,
    ExitWrongCommandLine = 1,
    ExitLibraryStartFailed = 2,
    // Missing, unreadable, malformed, not a batch-transcode file, or content
    // the project cannot load.
    ExitBadBatchFile = 3,
    // The transcode ran and failed, was cancelled, or ended in an unknown state.
    ExitTranscodeFailed = 4,
};

} // namespace TovalineConsole
