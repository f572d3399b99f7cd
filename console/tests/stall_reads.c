/* Loaded before a program's libraries (LD_PRELOAD) by the tests, it makes every
 * read of one file wait for good, as a read from a hung network mount does: the
 * thread sleeps through any signal it is sent and only the end of the process
 * ends it. TOVALINE_STALL_READS_OF names the file by the end of its path; the
 * first read that waits makes the file TOVALINE_STALL_READS_SIGN, so that a
 * test knows the program is held there. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static atomic_int held_fd = -1;

static int names_held_file(const char* path)
{
    const char* end = getenv("TOVALINE_STALL_READS_OF");
    if (!path || !end || !*end)
        return 0;
    const size_t length = strlen(path);
    const size_t endLength = strlen(end);
    return length >= endLength && strcmp(path + length - endLength, end) == 0;
}

static void note_open(const char* path, int fd)
{
    if (fd >= 0 && names_held_file(path))
        atomic_store(&held_fd, fd);
}

static void wait_if_held(int fd)
{
    if (fd < 0 || fd != atomic_load(&held_fd))
        return;
    const char* sign = getenv("TOVALINE_STALL_READS_SIGN");
    if (sign) {
        const int made = open(sign, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (made >= 0)
            close(made);
    }
    for (;;)
        pause();
}

static unsigned mode_of(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, unsigned) : 0;
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = mode_of(flags, arguments);
    va_end(arguments);
    const int fd = NEXT("open", int (*)(const char*, int, ...))(path, flags, mode);
    note_open(path, fd);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = mode_of(flags, arguments);
    va_end(arguments);
    const int fd = NEXT("open64", int (*)(const char*, int, ...))(path, flags, mode);
    note_open(path, fd);
    return fd;
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = mode_of(flags, arguments);
    va_end(arguments);
    const int fd = NEXT("openat", int (*)(int, const char*, int, ...))(folder, path, flags, mode);
    note_open(path, fd);
    return fd;
}

ssize_t read(int fd, void* buffer, size_t count)
{
    wait_if_held(fd);
    return NEXT("read", ssize_t(*)(int, void*, size_t))(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t at)
{
    wait_if_held(fd);
    return NEXT("pread", ssize_t(*)(int, void*, size_t, off_t))(fd, buffer, count, at);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t at)
{
    wait_if_held(fd);
    return NEXT("pread64", ssize_t(*)(int, void*, size_t, off_t))(fd, buffer, count, at);
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream)
{
    wait_if_held(fileno(stream));
    return NEXT("fread", size_t(*)(void*, size_t, size_t, FILE*))(buffer, size, count, stream);
}
