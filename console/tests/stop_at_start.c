/* Sends the program a SIGTERM from a library's start-up code, before any code of
 * the libraries it links has run: the moment a stop that comes within the first
 * milliseconds of a run meets it. Loaded into the program by LD_PRELOAD. */
#include <signal.h>
#include <unistd.h>

__attribute__((constructor)) static void stop_at_start(void)
{
    kill(getpid(), SIGTERM);
}
