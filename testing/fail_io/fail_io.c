/* Makes one write, sync, rename or read of the files in one folder fail, as a
 * failing disk or a full one does. Loaded into a program before its libraries
 * (LD_PRELOAD), or linked into a test program whose own calls it steers.
 * TOVALINE_FAIL_IO_UNDER names the folder (an absolute path); TOVALINE_FAIL_IO_CALL
 * the kind of call ("write", "sync", "truncate", "rename", "link" (a name given to a
 * file), "read", "copy" (copy_file_range, from or into the folder's files) or "open", which
 * counts the opens of the folder itself as well as of its files); TOVALINE_FAIL_IO_AT
 * which call of that kind fails, counted from 1; TOVALINE_FAIL_IO_ERRNO the error
 * it fails with (a copy failing with 0 copies nothing and says so, as file systems that
 * refuse the copy without an error do). With TOVALINE_FAIL_IO_COPY_PIECE set, each copy
 * moves at most that many bytes, as a file system that copies a piece at a time. The
 * settings are read as the program starts, or again at tovaline_fail_io_reset, which
 * starts the count again. The failing call
 * writes a line naming itself into TOVALINE_FAIL_IO_SIGN, so that a test knows
 * the program came that far (an open that makes a file no name shows is noted as
 * "openat O_TMPFILE"). With TOVALINE_FAIL_IO_HOLD set the call does not
 * fail: it waits, after writing the sign, until the test removes the sign, and
 * then goes on. With TOVALINE_FAIL_IO_NO_EXCHANGE set the folder is one of a file
 * system that cannot exchange two names (NFS, most FUSE file systems): renameat2
 * with RENAME_EXCHANGE fails there with EINVAL. With TOVALINE_FAIL_IO_NO_TMPFILE set the
 * folder is one of a file system that makes no file without a name: an open of it
 * with O_TMPFILE fails with EOPNOTSUPP. With TOVALINE_FAIL_IO_NO_HANDLE set the folder
 * is one of a file system that gives no handle for its files (a network share's):
 * name_to_handle_at of the folder or its files fails with EOPNOTSUPP. With TOVALINE_FAIL_IO_RECORD naming
 * a file, every open that may write or make a file in the folder, every rename of
 * one of its names, every link made there and every folder made there is noted in
 * that file, one line each ("open <path>", "rename <from> <to>", "link <from> <to>",
 * "mkdir <path>"), whatever else is set: a test learns from it every name a
 * program writes. Writes through a stream's buffer reach the system by the C
 * library's own calls and are not seen.
 * TOVALINE_FAIL_IO_HOLD_AT lists whole paths, one a line, "{pid}" standing for the
 * process's number, or "*": the first such call that names a listed path (from or
 * to), and with "*" the first such call of all, waits before it is made, after
 * writing "hold <path>" into the sign, until the test removes the sign; each path
 * holds once, so that a test lays a file under a name at the moment the program
 * first comes to it. With TOVALINE_FAIL_IO_HOLD_AFTER set, each call is noted and held
 * after it is made instead, so that a test comes to a file the moment it is made, before
 * the program's next call.
 * With TOVALINE_FAIL_IO_HOST set, the program's machine goes by that name
 * (gethostname), so that two programs run as two machines sharing a folder. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static atomic_int calls;

/* The settings, taken from the environment once: a program's threads may
 * change its environment while others make their calls. */
static char s_call[16];
static char s_under[4096];
static char s_sign[4096];
static int s_at;
static int s_errno = EIO;
static int s_hold;
static int s_noExchange;
static int s_noTmpfile;
static int s_noHandle;
static char s_record[4096];
static char s_holdAt[65536];
/* Which lines of the hold list have held. */
static atomic_int s_heldLines[512];
static pthread_mutex_t s_holding = PTHREAD_MUTEX_INITIALIZER;
static char s_host[256];
static int s_holdAfter;
static size_t s_copyPiece;

static void copy_setting(char* to, size_t room, const char* name)
{
    const char* value = getenv(name);
    snprintf(to, room, "%s", value ? value : "");
}

static void take_settings(void)
{
    copy_setting(s_call, sizeof s_call, "TOVALINE_FAIL_IO_CALL");
    copy_setting(s_under, sizeof s_under, "TOVALINE_FAIL_IO_UNDER");
    copy_setting(s_sign, sizeof s_sign, "TOVALINE_FAIL_IO_SIGN");
    const char* at = getenv("TOVALINE_FAIL_IO_AT");
    const char* code = getenv("TOVALINE_FAIL_IO_ERRNO");
    s_at = at ? atoi(at) : 0;
    s_errno = code ? atoi(code) : EIO;
    s_hold = getenv("TOVALINE_FAIL_IO_HOLD") != NULL;
    s_noExchange = getenv("TOVALINE_FAIL_IO_NO_EXCHANGE") != NULL;
    s_noTmpfile = getenv("TOVALINE_FAIL_IO_NO_TMPFILE") != NULL;
    s_noHandle = getenv("TOVALINE_FAIL_IO_NO_HANDLE") != NULL;
    copy_setting(s_record, sizeof s_record, "TOVALINE_FAIL_IO_RECORD");
    copy_setting(s_holdAt, sizeof s_holdAt, "TOVALINE_FAIL_IO_HOLD_AT");
    for (size_t i = 0; i < sizeof s_heldLines / sizeof s_heldLines[0]; ++i)
        atomic_store(&s_heldLines[i], 0);
    copy_setting(s_host, sizeof s_host, "TOVALINE_FAIL_IO_HOST");
    s_holdAfter = getenv("TOVALINE_FAIL_IO_HOLD_AFTER") != NULL;
    const char* piece = getenv("TOVALINE_FAIL_IO_COPY_PIECE");
    s_copyPiece = piece ? (size_t)strtoull(piece, NULL, 10) : 0;
}

__attribute__((constructor)) static void start(void)
{
    take_settings();
}

/* For a program the maker is linked into: the settings are taken again from
 * the environment, and the count starts again. */
void tovaline_fail_io_reset(void)
{
    take_settings();
    atomic_store(&calls, 0);
}

/* Whether calls of `kind` are being made to fail: asked first, so that the
 * calls of a program that sets nothing pass at once. */
static int armed(const char* kind)
{
    return s_at > 0 && strcmp(s_call, kind) == 0;
}

static int under_folder(const char* path)
{
    const char* under = s_under;
    if (!path || !*under)
        return 0;
    const size_t length = strlen(under);
    return strncmp(path, under, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

/* Whether the open file is one of the folder's (or the folder itself), by the
 * name the system gives it, so that no open need be followed. */
static int in_folder_fd(int fd)
{
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';
    return under_folder(path);
}

/* The whole path a path names, taken from `folder` when it is relative; NULL when it cannot be told. */
static const char* whole_path(int folder, const char* path, char* whole, size_t room)
{
    if (!path)
        return NULL;
    if (path[0] == '/')
        return path;
    char base[4096];
    if (folder == AT_FDCWD) {
        if (!getcwd(base, sizeof base))
            return NULL;
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
        const ssize_t length = readlink(link, base, sizeof base - 1);
        if (length <= 0)
            return NULL;
        base[length] = '\0';
    }
    snprintf(whole, room, "%s/%s", base, path);
    return whole;
}

/* Whether a path, taken from `folder` when it is relative, names one of the folder's files. */
static int in_folder(int folder, const char* path)
{
    char whole[8200];
    return under_folder(whole_path(folder, path, whole, sizeof whole));
}

/* Writes the sign's line under a name of its own, which then takes the sign's, so that
 * a test that finds the sign reads the whole line, never an empty file. */
static void write_sign(const char* line, int length)
{
    int (*next_open)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    ssize_t (*next_write)(int, const void*, size_t) = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    int (*next_rename)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    char fresh[4200];
    snprintf(fresh, sizeof fresh, "%s.new", s_sign);
    const int made = next_open(fresh, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (made >= 0) {
        if (length > 0 && next_write(made, line, (size_t)length) < 0) {
        }
        close(made);
        if (next_rename(fresh, s_sign) != 0) {
        }
    }
}

static void wait_for_the_sign_to_go(void)
{
    const struct timespec pause = {0, 1000000};
    while (*s_sign && access(s_sign, F_OK) == 0)
        nanosleep(&pause, NULL);
}

/* Whether `path` is the listed line from `line` to `end`, its "{pid}" read as this process's number. */
static int names_line(const char* path, const char* line, const char* end)
{
    char pid[24];
    const int digits = snprintf(pid, sizeof pid, "%ld", (long)getpid());
    for (; line < end; ++line, ++path) {
        if (end - line >= 5 && strncmp(line, "{pid}", 5) == 0) {
            if (strncmp(path, pid, (size_t)digits) != 0)
                return 0;
            path += digits - 1;
            line += 4;
        } else if (*path != *line) {
            return 0;
        }
    }
    return *path == '\0';
}

/* Holds a call that names `from` (or `to`) when the hold list asks for it, one hold at a time. */
static void hold_at(const char* from, const char* to)
{
    if (!*s_holdAt || !*s_sign)
        return;
    const char* held = NULL;
    int index = 0;
    for (const char* line = s_holdAt; !held && *line && index < (int)(sizeof s_heldLines / sizeof s_heldLines[0]);
         ++index) {
        const char* end = strchr(line, '\n');
        if (!end)
            end = line + strlen(line);
        const char* named = end - line == 1 && *line == '*'       ? from
                            : from && names_line(from, line, end) ? from
                            : to && names_line(to, line, end)     ? to
                                                                  : NULL;
        if (named && atomic_exchange(&s_heldLines[index], 1) == 0)
            held = named;
        line = *end ? end + 1 : end;
    }
    if (!held)
        return;
    pthread_mutex_lock(&s_holding);
    char line[8300];
    const int length = snprintf(line, sizeof line, "hold %s\n", held);
    write_sign(line, length < (int)sizeof line ? length : (int)sizeof line - 1);
    wait_for_the_sign_to_go();
    pthread_mutex_unlock(&s_holding);
}

/* Notes a call that writes or names a file of the folder in the record, when one is kept:
 * the whole paths, each line written in one call so that threads' lines never mix. */
static void record(const char* what, int folder, const char* path, int toFolder, const char* to)
{
    if ((!*s_record && !*s_holdAt) || !(in_folder(folder, path) || (to && in_folder(toFolder, to))))
        return;
    char whole[8200];
    char wholeTo[8200];
    const char* from = whole_path(folder, path, whole, sizeof whole);
    const char* into = to ? whole_path(toFolder, to, wholeTo, sizeof wholeTo) : NULL;
    if (!*s_record) {
        hold_at(from, into);
        return;
    }
    char line[16500];
    const int length =
        snprintf(line, sizeof line, "%s %s%s%s\n", what, from ? from : "?", into ? " " : "", into ? into : "");
    int (*next_open)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    ssize_t (*next_write)(int, const void*, size_t) = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const int kept = next_open(s_record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (kept >= 0 && length > 0 &&
        next_write(kept, line, (size_t)(length < (int)sizeof line ? length : (int)sizeof line - 1)) < 0) {
    }
    if (kept >= 0)
        close(kept);
    hold_at(from, into);
}

/* Notes a call before it is made, or after it (keeping its errno) when the holds come after. */
static void record_before(const char* what, int folder, const char* path, int toFolder, const char* to)
{
    if (!s_holdAfter)
        record(what, folder, path, toFolder, to);
}

static void record_after(const char* what, int folder, const char* path, int toFolder, const char* to)
{
    if (s_holdAfter) {
        const int saved = errno;
        record(what, folder, path, toFolder, to);
        errno = saved;
    }
}

#define NOTED(result_type, what, folder, path, toFolder, to, call)   \
    do {                                                             \
        const result_type made = (call);                             \
        record_after(what, folder, path, toFolder, to);              \
        return made;                                                 \
    } while (0)

/* Whether an open's flags may write or make the file. */
static int writes(int flags)
{
    return (flags & O_PATH) == 0 && (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

/* Whether this call of `kind` is the one to fail; if so it is noted in the sign file. */
static int fails(const char* kind, const char* what, long long count, long long at, int fd, const char* path)
{
    if (!armed(kind) || atomic_fetch_add(&calls, 1) + 1 != s_at)
        return 0;
    const char* sign = *s_sign ? s_sign : NULL;
    if (sign) {
        char line[4200];
        char named[4096] = "";
        if (!path) {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const ssize_t got = readlink(link, named, sizeof named - 1);
            named[got > 0 ? got : 0] = '\0';
            path = named;
        }
        const int length = snprintf(line, sizeof line, "%s of %lld bytes at %lld of %s\n", what, count, at, path);
        write_sign(line, length);
    }
    if (s_hold) {
        wait_for_the_sign_to_go();
        return 0;
    }
    errno = s_errno;
    return 1;
}

static long long total(const struct iovec* parts, int count)
{
    long long bytes = 0;
    for (int i = 0; i < count; ++i)
        bytes += (long long)parts[i].iov_len;
    return bytes;
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

int gethostname(char* name, size_t room)
{
    if (!s_host[0])
        return NEXT("gethostname", int (*)(char*, size_t))(name, room);
    if (strlen(s_host) >= room) {
        errno = ENAMETOOLONG;
        return -1;
    }
    strcpy(name, s_host);
    return 0;
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    if (armed("write") && in_folder_fd(fd) && fails("write", "write", (long long)count, -1, fd, NULL))
        return -1;
    return NEXT("write", ssize_t(*)(int, const void*, size_t))(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t at)
{
    if (armed("write") && in_folder_fd(fd) && fails("write", "pwrite", (long long)count, (long long)at, fd, NULL))
        return -1;
    return NEXT("pwrite", ssize_t(*)(int, const void*, size_t, off_t))(fd, buffer, count, at);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t at)
{
    if (armed("write") && in_folder_fd(fd) && fails("write", "pwrite64", (long long)count, (long long)at, fd, NULL))
        return -1;
    return NEXT("pwrite64", ssize_t(*)(int, const void*, size_t, off_t))(fd, buffer, count, at);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    if (armed("write") && in_folder_fd(fd) && fails("write", "writev", total(parts, count), -1, fd, NULL))
        return -1;
    return NEXT("writev", ssize_t(*)(int, const struct iovec*, int))(fd, parts, count);
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t at)
{
    if (armed("write") && in_folder_fd(fd) && fails("write", "pwritev", total(parts, count), (long long)at, fd, NULL))
        return -1;
    return NEXT("pwritev", ssize_t(*)(int, const struct iovec*, int, off_t))(fd, parts, count, at);
}

ssize_t pwritev64(int fd, const struct iovec* parts, int count, off_t at)
{
    if (armed("write") && in_folder_fd(fd) && fails("write", "pwritev64", total(parts, count), (long long)at, fd, NULL))
        return -1;
    return NEXT("pwritev64", ssize_t(*)(int, const struct iovec*, int, off_t))(fd, parts, count, at);
}

ssize_t pwritev2(int fd, const struct iovec* parts, int count, off_t at, int flags)
{
    if (armed("write") && in_folder_fd(fd) && fails("write", "pwritev2", total(parts, count), (long long)at, fd, NULL))
        return -1;
    return NEXT("pwritev2", ssize_t(*)(int, const struct iovec*, int, off_t, int))(fd, parts, count, at, flags);
}

int fsync(int fd)
{
    if (armed("sync") && in_folder_fd(fd) && fails("sync", "fsync", 0, -1, fd, NULL))
        return -1;
    return NEXT("fsync", int (*)(int))(fd);
}

int fdatasync(int fd)
{
    if (armed("sync") && in_folder_fd(fd) && fails("sync", "fdatasync", 0, -1, fd, NULL))
        return -1;
    return NEXT("fdatasync", int (*)(int))(fd);
}

int ftruncate(int fd, off_t length)
{
    if (armed("truncate") && in_folder_fd(fd) && fails("truncate", "ftruncate", (long long)length, -1, fd, NULL))
        return -1;
    return NEXT("ftruncate", int (*)(int, off_t))(fd, length);
}

int ftruncate64(int fd, off_t length)
{
    if (armed("truncate") && in_folder_fd(fd) && fails("truncate", "ftruncate64", (long long)length, -1, fd, NULL))
        return -1;
    return NEXT("ftruncate64", int (*)(int, off_t))(fd, length);
}

int rename(const char* from, const char* to)
{
    record_before("rename", AT_FDCWD, from, AT_FDCWD, to);
    if (armed("rename") && (in_folder(AT_FDCWD, from) || in_folder(AT_FDCWD, to)) && fails("rename", "rename", 0, -1, -1, to))
        return -1;
    NOTED(int, "rename", AT_FDCWD, from, AT_FDCWD, to, NEXT("rename", int (*)(const char*, const char*))(from, to));
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    record_before("rename", fromFolder, from, toFolder, to);
    if (armed("rename") && (in_folder(fromFolder, from) || in_folder(toFolder, to)) && fails("rename", "renameat", 0, -1, -1, to))
        return -1;
    NOTED(int, "rename", fromFolder, from, toFolder, to,
          NEXT("renameat", int (*)(int, const char*, int, const char*))(fromFolder, from, toFolder, to));
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    record_before("rename", fromFolder, from, toFolder, to);
    if (s_noExchange && (flags & RENAME_EXCHANGE) && (in_folder(fromFolder, from) || in_folder(toFolder, to))) {
        errno = EINVAL;
        return -1;
    }
    if (armed("rename") && (in_folder(fromFolder, from) || in_folder(toFolder, to)) && fails("rename", "renameat2", 0, -1, -1, to))
        return -1;
    NOTED(int, "rename", fromFolder, from, toFolder, to,
          NEXT("renameat2", int (*)(int, const char*, int, const char*, unsigned))(fromFolder, from, toFolder, to,
                                                                                   flags));
}

ssize_t read(int fd, void* buffer, size_t count)
{
    if (armed("read") && in_folder_fd(fd) && fails("read", "read", (long long)count, -1, fd, NULL))
        return -1;
    return NEXT("read", ssize_t(*)(int, void*, size_t))(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t at)
{
    if (armed("read") && in_folder_fd(fd) && fails("read", "pread", (long long)count, (long long)at, fd, NULL))
        return -1;
    return NEXT("pread", ssize_t(*)(int, void*, size_t, off_t))(fd, buffer, count, at);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t at)
{
    if (armed("read") && in_folder_fd(fd) && fails("read", "pread64", (long long)count, (long long)at, fd, NULL))
        return -1;
    return NEXT("pread64", ssize_t(*)(int, void*, size_t, off_t))(fd, buffer, count, at);
}

ssize_t readv(int fd, const struct iovec* parts, int count)
{
    if (armed("read") && in_folder_fd(fd) && fails("read", "readv", total(parts, count), -1, fd, NULL))
        return -1;
    return NEXT("readv", ssize_t(*)(int, const struct iovec*, int))(fd, parts, count);
}

ssize_t preadv(int fd, const struct iovec* parts, int count, off_t at)
{
    if (armed("read") && in_folder_fd(fd) && fails("read", "preadv", total(parts, count), (long long)at, fd, NULL))
        return -1;
    return NEXT("preadv", ssize_t(*)(int, const struct iovec*, int, off_t))(fd, parts, count, at);
}

ssize_t preadv64(int fd, const struct iovec* parts, int count, off_t at)
{
    if (armed("read") && in_folder_fd(fd) && fails("read", "preadv64", total(parts, count), (long long)at, fd, NULL))
        return -1;
    return NEXT("preadv64", ssize_t(*)(int, const struct iovec*, int, off_t))(fd, parts, count, at);
}

ssize_t copy_file_range(int in, off_t* inAt, int out, off_t* outAt, size_t count, unsigned flags)
{
    const int ours = (armed("copy") || s_copyPiece > 0) && (in_folder_fd(in) || in_folder_fd(out));
    if (ours && armed("copy") &&
        fails("copy", "copy_file_range", (long long)count, inAt ? (long long)*inAt : -1, out, NULL))
        return s_errno == 0 ? 0 : -1;
    if (ours && s_copyPiece > 0 && count > s_copyPiece)
        count = s_copyPiece;
    return NEXT("copy_file_range", ssize_t(*)(int, off_t*, int, off_t*, size_t, unsigned))(in, inAt, out, outAt, count,
                                                                                           flags);
}

/* Whether an open makes a file no name shows, which the sign names as such. */
static int nameless(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

/* The mode argument is there only when the flags may make a file. */
static mode_t mode_of(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (writes(flags))
        record_before("open", AT_FDCWD, path, 0, NULL);
    if (s_noTmpfile && nameless(flags) && in_folder(AT_FDCWD, path)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (armed("open") && in_folder(AT_FDCWD, path) &&
        fails("open", nameless(flags) ? "open O_TMPFILE" : "open", 0, -1, -1, path))
        return -1;
    const int opened = NEXT("open", int (*)(const char*, int, ...))(path, flags, mode);
    if (writes(flags))
        record_after("open", AT_FDCWD, path, 0, NULL);
    return opened;
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (writes(flags))
        record_before("open", AT_FDCWD, path, 0, NULL);
    if (s_noTmpfile && nameless(flags) && in_folder(AT_FDCWD, path)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (armed("open") && in_folder(AT_FDCWD, path) &&
        fails("open", nameless(flags) ? "open64 O_TMPFILE" : "open64", 0, -1, -1, path))
        return -1;
    const int opened = NEXT("open64", int (*)(const char*, int, ...))(path, flags, mode);
    if (writes(flags))
        record_after("open", AT_FDCWD, path, 0, NULL);
    return opened;
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (writes(flags))
        record_before("open", folder, path, 0, NULL);
    if (s_noTmpfile && nameless(flags) && in_folder(folder, path)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    char whole[8200];
    if (armed("open") && in_folder(folder, path) &&
        fails("open", nameless(flags) ? "openat O_TMPFILE" : "openat", 0, -1, -1,
              whole_path(folder, path, whole, sizeof whole)))
        return -1;
    const int opened = NEXT("openat", int (*)(int, const char*, int, ...))(folder, path, flags, mode);
    if (writes(flags))
        record_after("open", folder, path, 0, NULL);
    return opened;
}

int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (writes(flags))
        record_before("open", folder, path, 0, NULL);
    if (s_noTmpfile && nameless(flags) && in_folder(folder, path)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    char whole[8200];
    if (armed("open") && in_folder(folder, path) &&
        fails("open", nameless(flags) ? "openat64 O_TMPFILE" : "openat64", 0, -1, -1,
              whole_path(folder, path, whole, sizeof whole)))
        return -1;
    const int opened = NEXT("openat64", int (*)(int, const char*, int, ...))(folder, path, flags, mode);
    if (writes(flags))
        record_after("open", folder, path, 0, NULL);
    return opened;
}

int link(const char* from, const char* to)
{
    record_before("link", AT_FDCWD, from, AT_FDCWD, to);
    if (armed("link") && in_folder(AT_FDCWD, to) && fails("link", "link", 0, -1, -1, to))
        return -1;
    NOTED(int, "link", AT_FDCWD, from, AT_FDCWD, to, NEXT("link", int (*)(const char*, const char*))(from, to));
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    record_before("link", fromFolder, from, toFolder, to);
    char whole[8200];
    if (armed("link") && in_folder(toFolder, to) &&
        fails("link", "linkat", 0, -1, -1, whole_path(toFolder, to, whole, sizeof whole)))
        return -1;
    NOTED(int, "link", fromFolder, from, toFolder, to,
          NEXT("linkat", int (*)(int, const char*, int, const char*, int))(fromFolder, from, toFolder, to, flags));
}

int mkdir(const char* path, mode_t mode)
{
    record_before("mkdir", AT_FDCWD, path, 0, NULL);
    NOTED(int, "mkdir", AT_FDCWD, path, 0, NULL, NEXT("mkdir", int (*)(const char*, mode_t))(path, mode));
}

int mkdirat(int folder, const char* path, mode_t mode)
{
    record_before("mkdir", folder, path, 0, NULL);
    NOTED(int, "mkdir", folder, path, 0, NULL, NEXT("mkdirat", int (*)(int, const char*, mode_t))(folder, path, mode));
}

int name_to_handle_at(int folder, const char* path, struct file_handle* handle, int* mount, int flags)
{
    if (s_noHandle && in_folder(folder, path)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return NEXT("name_to_handle_at", int (*)(int, const char*, struct file_handle*, int*, int))(folder, path, handle,
                                                                                               mount, flags);
}
