#include <csignal>

namespace {

// Every program of the system ignores the signal of a write past the file-size limit
// (ulimit -f) from the moment this library loads, before any library above it starts (one
// reads the registry before main): such a write then fails with "File too large", which the
// program reports and goes on from, where the signal would end it at once, its work lost and
// its partial files left. A program started with the signal ignored keeps it so.
const bool g_fileSizeSignalIgnored = [] { return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; }();

} // namespace
