/* Marks the moment a program's own code begins: the C library's start calls the
 * program's main through this wrapper, after the loader has mapped every library and
 * run their start-up code. The wrapper writes one byte to the descriptor that
 * TOVALINE_FIRST_INSTRUCTION_FD names, so that a run which ended before it (a library
 * that could not be mapped or ended the process in its own start-up) is told apart
 * from one that the program ended. Loaded into the program by LD_PRELOAD. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

typedef int (*main_function)(int, char**, char**);
typedef int (*start_function)(main_function, int, char**, void (*)(void), void (*)(void), void (*)(void), void*);

static main_function program_main;

static int marked_main(int argc, char** argv, char** environment)
{
    const char* named = getenv("TOVALINE_FIRST_INSTRUCTION_FD");
    if (named && *named) {
        const int descriptor = atoi(named);
        ssize_t written;
        do
            written = write(descriptor, "1", 1);
        while (written < 0 && errno == EINTR);
        close(descriptor);
        unsetenv("TOVALINE_FIRST_INSTRUCTION_FD");
    }
    return program_main(argc, argv, environment);
}

int __libc_start_main(main_function main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end)
{
    start_function start = (start_function)dlsym(RTLD_NEXT, "__libc_start_main");
    if (!start)
        _exit(126);
    program_main = main;
    return start(marked_main, argc, argv, init, fini, rtld_fini, stack_end);
}
