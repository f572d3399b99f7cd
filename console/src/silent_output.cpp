#include "silent_output.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace TovalineConsole {
namespace {

// A temporary file in the user's temporary folder whose name is gone again at
// once: it lives only as long as a descriptor of this process refers to it.
int MakeAnonymousTemporaryFile()
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/Tovaline.XXXXXX"));
    const int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor >= 0)
        unlink(pattern.constData());
    return descriptor;
}

void CloseIfOpen(int descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
}

} // namespace

ProgramDescriptors SilenceLibraryOutput()
{
    // What the C run time holds back belongs to the terminal, not to the capture.
    std::fflush(stdout);
    std::fflush(stderr);

    const int savedOutput = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    const int savedError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (savedOutput < 0 || savedError < 0) {
        // Without copies of the terminal's descriptors a capture would swallow the
        // program's own messages too, so nothing is captured.
        CloseIfOpen(savedOutput);
        CloseIfOpen(savedError);
        return {STDOUT_FILENO, STDERR_FILENO};
    }

    ProgramDescriptors program;
    const int first = MakeAnonymousTemporaryFile();
    const int second = MakeAnonymousTemporaryFile();
    if (first >= 0 && second >= 0 && dup3(savedOutput, first, O_CLOEXEC) >= 0 &&
        dup3(savedError, second, O_CLOEXEC) >= 0) {
        program = {first, second};
    } else {
        // The saved copies reach the terminal just as well.
        CloseIfOpen(first);
        CloseIfOpen(second);
        program = {savedOutput, savedError};
    }

    const int capture = MakeAnonymousTemporaryFile();
    if (capture >= 0) {
        dup2(capture, STDOUT_FILENO);
        dup2(capture, STDERR_FILENO);
        close(capture);
    }
    return program;
}

} // namespace TovalineConsole
