// Keeps what the libraries write to standard output and standard error off the
// terminal while the program's own messages still reach it.
#pragma once

namespace TovalineConsole {

// Descriptors on which the program writes its own messages.
struct ProgramDescriptors {
    int output = -1;
    int error = -1;
};

// Re-points the process's standard output and standard error at an anonymous
// temporary file, which is never read and disappears with the process, and
// gives back descriptors that still reach the original standard output and
// standard error. Every temporary file is unlinked as soon as it is made, so
// nothing is left behind however the process ends. When the capture file
// cannot be made the libraries' output stays where it was; when the
// program's own descriptors cannot be made it writes through the saved copies.
ProgramDescriptors SilenceLibraryOutput();

} // namespace TovalineConsole
