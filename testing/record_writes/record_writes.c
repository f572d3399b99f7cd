/* Notes every call of a program that makes, opens to write, truncates, renames, links,
 * removes or gives a mode or owner to a file or folder by a name, with the module whose
 * code called it, so that a test can tell the platform library's writes from every
 * other module's. Loaded into a program before its libraries (LD_PRELOAD), which pass
 * it on to the programs they start. TOVALINE_RECORD_WRITES names the record, to which
 * each call adds one line, written by one call so that the lines of threads and
 * processes never mix:
 *   <pid> TAB <call> TAB <module> TAB <callers> TAB <path> [TAB <second path>]
 * the module the base name of the first library (or the program) on the call's stack
 * that is not the C and C++ runtime's (the C library, its C++ and unwinding libraries,
 * the sanitizers' runtimes) or this recorder, so that a write made through the C++
 * streams or the C library's own wrappers is its caller's; the callers the modules
 * further out, comma-separated; each path whole, a name relative to a folder's
 * descriptor joined to the folder's path, "" for a call that names no file (a
 * descriptor's own entry). The C library's own calls within itself (fopen's open)
 * reach the system directly and are seen once, as the outer call. A call through the
 * system call's own entry (syscall) is noted by its number's name. A shared memory object
 * or a named semaphore made is noted under the system's folder of them (/dev/shm), a file
 * opened to be written by its handle under the name its descriptor takes, a UNIX socket bound
 * to a name under that name, and an open of a program started by posix_spawn as its file
 * actions ask for it. What no preload sees is not noted: a system call made inline (not
 * through the C library), io_uring's submissions, a call through a pointer to the C
 * library's function taken by dlsym of the C library itself. With
 * TOVALINE_RECORD_WRITES_PLACES set, the program's own module (a test program that links the
 * code it tries) is named with the places of its first frames in each stretch of the stack it
 * holds, "name@0x<address>+0x<address>..." as addr2line reads them, so that a test tells its own
 * writes from those of the code it links past code the program holds from libraries' headers;
 * and a stretch of Qt's event delivery (QCoreApplication::notifyInternal2) met before the
 * program's first frame is named "(events)", since a write the event loop makes of its own
 * accord (a settings file's deferred save) is none of the frame's that pumped the loop. A record
 * named with "%p" is the process's own, the number put in, made afresh as the process starts; the
 * name so made is passed on, so that the programs it starts add their lines to it, and once the
 * record is removed nothing more is noted into it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <link.h>
#include <mntent.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/types.h>
#include <unistd.h>
#include <unwind.h>

/* The record's path, taken as the program starts: each line opens the record afresh, since a
 * program may put a descriptor of its own under any number (a shell's redirections do). */
static char s_record[4096];
static int s_recordFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
static __thread int t_busy;
static int s_places;
static void* s_programBase;        /* where the program's own module lies, as dladdr names it */
static uintptr_t s_programBias;     /* what its addresses are moved by, for addr2line */

/* The base names of the modules a call passes through on its way from the module that
 * made it: the runtime's, never a maker of files of its own. */
static const char* const kRuntime[] = {"libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux", "libasan.so",
                                       "libubsan.so", "libtsan.so", "liblsan.so"};

/* The first object the loader lists is the program. */
static int take_program_bias(struct dl_phdr_info* object, size_t size, void* unused)
{
    (void)size;
    (void)unused;
    s_programBias = object->dlpi_addr;
    return 1;
}

__attribute__((constructor)) static void start_recording(void)
{
    const char* named = getenv("TOVALINE_RECORD_WRITES");
    const char* own = named ? strstr(named, "%p") : NULL;
    if (own && strlen(named) + 20 < sizeof s_record) {
        snprintf(s_record, sizeof s_record, "%.*s%ld%s", (int)(own - named), named, (long)getpid(), own + 2);
        setenv("TOVALINE_RECORD_WRITES", s_record, 1);
        const int made = (int)syscall(SYS_openat, AT_FDCWD, s_record, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (made >= 0)
            syscall(SYS_close, made);
        s_recordFlags &= ~O_CREAT;
    } else if (named && strlen(named) < sizeof s_record)
        strcpy(s_record, named);
    s_places = getenv("TOVALINE_RECORD_WRITES_PLACES") != NULL;
    Dl_info program;
    if (s_places && dladdr((void*)getauxval(AT_ENTRY), &program)) {
        s_programBase = program.dli_fbase;
        dl_iterate_phdr(take_program_bias, NULL);
    }
}

static const char* base_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static int is_runtime(const char* base)
{
    for (size_t i = 0; i < sizeof kRuntime / sizeof kRuntime[0]; ++i)
        if (strncmp(base, kRuntime[i], strlen(kRuntime[i])) == 0)
            return 1;
    return 0;
}

struct stack_walk {
    char modules[2048];
    size_t used;
    int found;     /* modules named so far, the first the call's maker */
    char last[256];
    int places;    /* places named in the program's current stretch of frames */
    int program;   /* stretches of the program's frames named so far */
    int events;    /* whether Qt's event delivery was named */
};

static const char kDelivery[] = "_ZN16QCoreApplication15notifyInternal2EP7QObjectP6QEvent";

static void add_text(struct stack_walk* walk, const char* text)
{
    const int wrote = snprintf(walk->modules + walk->used, sizeof walk->modules - walk->used, "%s", text);
    if (wrote > 0 && walk->used + (size_t)wrote < sizeof walk->modules)
        walk->used += (size_t)wrote;
}

static void add_module(struct stack_walk* walk, const char* name)
{
    add_text(walk, walk->found == 0 ? "" : walk->found == 1 ? "\t" : ",");
    add_text(walk, name);
    ++walk->found;
}

static _Unwind_Reason_Code note_frame(struct _Unwind_Context* context, void* argument)
{
    struct stack_walk* walk = argument;
    const uintptr_t address = _Unwind_GetIP(context);
    if (!address)
        return _URC_END_OF_STACK;
    Dl_info info;
    if (!dladdr((void*)(address - 1), &info) || !info.dli_fname)
        return _URC_NO_REASON;
    const char* base = *info.dli_fname ? base_name(info.dli_fname) : "program";
    Dl_info own;
    if ((dladdr((void*)&note_frame, &own) && own.dli_fbase == info.dli_fbase) || is_runtime(base))
        return _URC_NO_REASON;
    const int inProgram = s_places && info.dli_fbase == s_programBase;
    if (s_places && !walk->program && !walk->events && strncmp(base, "libQt6Core.so", 13) == 0 && info.dli_sname &&
        strcmp(info.dli_sname, kDelivery) == 0) {
        add_module(walk, "(events)");
        walk->events = 1;
    }
    if (strcmp(base, walk->last) == 0) {
        /* A few more places of the program's stretch, for the frames past its libraries' headers. */
        if (inProgram && walk->places < 8) {
            char place[24];
            snprintf(place, sizeof place, "+0x%lx", (unsigned long)(address - 1 - s_programBias));
            add_text(walk, place);
            ++walk->places;
        }
    } else {
        snprintf(walk->last, sizeof walk->last, "%s", base);
        add_module(walk, base);
        walk->places = 0;
        if (inProgram) {
            char place[24];
            snprintf(place, sizeof place, "@0x%lx", (unsigned long)(address - 1 - s_programBias));
            add_text(walk, place);
            ++walk->places;
            ++walk->program;
        }
    }
    /* Past the program's first stretches the callers say no more of whose the call is. */
    return walk->found >= (s_places ? 12 : 6) || walk->program > 3 ? _URC_END_OF_STACK : _URC_NO_REASON;
}

/* The whole path a path names, taken from `folder` when it is relative. */
static const char* whole_path(int folder, const char* path, char* whole, size_t room)
{
    if (!path || path[0] == '\0')
        return "";
    if (path[0] == '/')
        return path;
    char base[4096];
    if (folder == AT_FDCWD) {
        if (!getcwd(base, sizeof base))
            return path;
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
        const ssize_t length = readlink(link, base, sizeof base - 1);
        if (length <= 0)
            return path;
        base[length] = '\0';
    }
    snprintf(whole, room, "%s/%s", base, path);
    return whole;
}

static void note(const char* call, int folder, const char* path, int toFolder, const char* to)
{
    if (!s_record[0] || t_busy)
        return;
    const int saved = errno;
    t_busy = 1;
    struct stack_walk walk = {.used = 0, .found = 0, .places = 0, .program = 0, .events = 0};
    _Unwind_Backtrace(note_frame, &walk);
    if (walk.found == 0)
        snprintf(walk.modules, sizeof walk.modules, "libc.so.6");
    if (walk.found <= 1) {
        const size_t used = strlen(walk.modules);
        snprintf(walk.modules + used, sizeof walk.modules - used, "\t");
    }
    char whole[4200];
    char wholeTo[4200];
    char line[11000];
    const char* from = whole_path(folder, path, whole, sizeof whole);
    const int length =
        to ? snprintf(line, sizeof line, "%ld\t%s\t%s\t%s\t%s\n", (long)getpid(), call, walk.modules, from,
                      whole_path(toFolder, to, wholeTo, sizeof wholeTo))
           : snprintf(line, sizeof line, "%ld\t%s\t%s\t%s\n", (long)getpid(), call, walk.modules, from);
    const int record = (int)syscall(SYS_openat, AT_FDCWD, s_record, s_recordFlags, 0600);
    if (record >= 0) {
        if (length > 0 && (size_t)length < sizeof line && syscall(SYS_write, record, line, (size_t)length) < 0) {
        }
        syscall(SYS_close, record);
    }
    t_busy = 0;
    errno = saved;
}

/* Whether an open's flags may write, make or empty the file. */
static int open_writes(int flags)
{
    return (flags & O_PATH) == 0 && (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

static int mode_writes(const char* mode)
{
    return mode && (mode[0] != 'r' || strchr(mode, '+'));
}

/* The mode argument is there only when the flags may make a file. */
static mode_t mode_of(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

#define OPEN_BY_PATH(name)                                                                   \
    int name(const char* path, int flags, ...)                                               \
    {                                                                                        \
        va_list arguments;                                                                   \
        va_start(arguments, flags);                                                          \
        const mode_t mode = mode_of(flags, arguments);                                       \
        va_end(arguments);                                                                   \
        if (open_writes(flags))                                                              \
            note(#name, AT_FDCWD, path, 0, NULL);                                            \
        return NEXT(#name, int (*)(const char*, int, ...))(path, flags, mode);               \
    }
#define OPEN_IN_FOLDER(name)                                                                 \
    int name(int folder, const char* path, int flags, ...)                                   \
    {                                                                                        \
        va_list arguments;                                                                   \
        va_start(arguments, flags);                                                          \
        const mode_t mode = mode_of(flags, arguments);                                       \
        va_end(arguments);                                                                   \
        if (open_writes(flags))                                                              \
            note(#name, folder, path, 0, NULL);                                              \
        return NEXT(#name, int (*)(int, const char*, int, ...))(folder, path, flags, mode);  \
    }
OPEN_BY_PATH(open)
OPEN_BY_PATH(open64)
/* The C library's own names of open, which a program may call as well. */
OPEN_BY_PATH(__open)
OPEN_BY_PATH(__open64)
OPEN_IN_FOLDER(openat)
OPEN_IN_FOLDER(openat64)

/* The checked forms the compiler calls when it cannot see the flags. */
int __open_2(const char* path, int flags)
{
    if (open_writes(flags))
        note("open", AT_FDCWD, path, 0, NULL);
    return NEXT("__open_2", int (*)(const char*, int))(path, flags);
}

int __open64_2(const char* path, int flags)
{
    if (open_writes(flags))
        note("open64", AT_FDCWD, path, 0, NULL);
    return NEXT("__open64_2", int (*)(const char*, int))(path, flags);
}

int __openat_2(int folder, const char* path, int flags)
{
    if (open_writes(flags))
        note("openat", folder, path, 0, NULL);
    return NEXT("__openat_2", int (*)(int, const char*, int))(folder, path, flags);
}

int __openat64_2(int folder, const char* path, int flags)
{
    if (open_writes(flags))
        note("openat64", folder, path, 0, NULL);
    return NEXT("__openat64_2", int (*)(int, const char*, int))(folder, path, flags);
}

#define BY_PATH_AND_MODE(result, name, mode_type)                                            \
    result name(const char* path, mode_type mode)                                            \
    {                                                                                        \
        note(#name, AT_FDCWD, path, 0, NULL);                                                \
        return NEXT(#name, result (*)(const char*, mode_type))(path, mode);                  \
    }
BY_PATH_AND_MODE(int, creat, mode_t)
BY_PATH_AND_MODE(int, creat64, mode_t)
BY_PATH_AND_MODE(int, mkdir, mode_t)
BY_PATH_AND_MODE(int, chmod, mode_t)
BY_PATH_AND_MODE(int, lchmod, mode_t)
BY_PATH_AND_MODE(int, mkfifo, mode_t)
BY_PATH_AND_MODE(int, truncate, off_t)
BY_PATH_AND_MODE(int, truncate64, off64_t)

FILE* fopen(const char* path, const char* mode)
{
    if (mode_writes(mode))
        note("fopen", AT_FDCWD, path, 0, NULL);
    return NEXT("fopen", FILE* (*)(const char*, const char*))(path, mode);
}

/* The C library's older name of fopen, which no header declares any more. */
FILE* _IO_fopen(const char* path, const char* mode);
FILE* _IO_fopen(const char* path, const char* mode)
{
    if (mode_writes(mode))
        note("_IO_fopen", AT_FDCWD, path, 0, NULL);
    return NEXT("_IO_fopen", FILE* (*)(const char*, const char*))(path, mode);
}

/* A table of mounts opened to be written, as fopen. */
FILE* setmntent(const char* path, const char* mode)
{
    if (mode_writes(mode))
        note("setmntent", AT_FDCWD, path, 0, NULL);
    return NEXT("setmntent", FILE* (*)(const char*, const char*))(path, mode);
}

/* A shared memory object or a named semaphore is a file of the system's folder for them,
 * /dev/shm, under its name (a semaphore's with "sem." before it). */
static void note_shared(const char* call, const char* prefix, const char* name)
{
    char path[4200];
    snprintf(path, sizeof path, "/dev/shm/%s%s", prefix, name && name[0] == '/' ? name + 1 : (name ? name : ""));
    note(call, AT_FDCWD, path, 0, NULL);
}

int shm_open(const char* name, int flags, mode_t mode)
{
    if (open_writes(flags))
        note_shared("shm_open", "", name);
    return NEXT("shm_open", int (*)(const char*, int, mode_t))(name, flags, mode);
}

sem_t* sem_open(const char* name, int flags, ...)
{
    mode_t mode = 0;
    unsigned value = 0;
    if (flags & O_CREAT) {
        va_list arguments;
        va_start(arguments, flags);
        mode = (mode_t)va_arg(arguments, int);
        value = va_arg(arguments, unsigned);
        va_end(arguments);
        note_shared("sem_open", "sem.", name);
        return NEXT("sem_open", sem_t* (*)(const char*, int, ...))(name, flags, mode, value);
    }
    return NEXT("sem_open", sem_t* (*)(const char*, int, ...))(name, flags);
}

/* A file opened by its handle has no name in the call: it is noted by the name the system
 * gives the descriptor it opened. */
int open_by_handle_at(int mount, struct file_handle* handle, int flags)
{
    const int opened =
        NEXT("open_by_handle_at", int (*)(int, struct file_handle*, int))(mount, handle, flags);
    if (opened >= 0 && open_writes(flags)) {
        const int saved = errno;
        char link[64];
        char path[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", opened);
        const ssize_t length = readlink(link, path, sizeof path - 1);
        path[length > 0 ? length : 0] = '\0';
        note("open_by_handle_at", AT_FDCWD, path, 0, NULL);
        errno = saved;
    }
    return opened;
}

/* An open a started program makes before its first instruction, in the folder it starts in. */
int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t* actions, int fd, const char* path, int flags,
                                     mode_t mode)
{
    if (open_writes(flags))
        note("posix_spawn_file_actions_addopen", AT_FDCWD, path, 0, NULL);
    return NEXT("posix_spawn_file_actions_addopen",
                int (*)(posix_spawn_file_actions_t*, int, const char*, int, mode_t))(actions, fd, path, flags, mode);
}

/* A UNIX socket bound to a name makes a file under it (an abstract one, of a first byte 0, none). */
int bind(int fd, const struct sockaddr* address, socklen_t length)
{
    if (address && address->sa_family == AF_UNIX && length > offsetof(struct sockaddr_un, sun_path)) {
        const struct sockaddr_un* named = (const struct sockaddr_un*)address;
        const size_t room = length - offsetof(struct sockaddr_un, sun_path);
        if (room > 0 && named->sun_path[0] != '\0') {
            char path[sizeof named->sun_path + 1];
            const size_t used = room < sizeof named->sun_path ? room : sizeof named->sun_path;
            memcpy(path, named->sun_path, used);
            path[used] = '\0';
            note("bind", AT_FDCWD, path, 0, NULL);
        }
    }
    return NEXT("bind", int (*)(int, const struct sockaddr*, socklen_t))(fd, address, length);
}

FILE* fopen64(const char* path, const char* mode)
{
    if (mode_writes(mode))
        note("fopen64", AT_FDCWD, path, 0, NULL);
    return NEXT("fopen64", FILE* (*)(const char*, const char*))(path, mode);
}

FILE* freopen(const char* path, const char* mode, FILE* stream)
{
    if (path && mode_writes(mode))
        note("freopen", AT_FDCWD, path, 0, NULL);
    return NEXT("freopen", FILE* (*)(const char*, const char*, FILE*))(path, mode, stream);
}

FILE* freopen64(const char* path, const char* mode, FILE* stream)
{
    if (path && mode_writes(mode))
        note("freopen64", AT_FDCWD, path, 0, NULL);
    return NEXT("freopen64", FILE* (*)(const char*, const char*, FILE*))(path, mode, stream);
}

#define TEMPLATE_MADE(name, parameters, arguments)                                           \
    int name parameters                                                                      \
    {                                                                                        \
        note(#name, AT_FDCWD, pattern, 0, NULL);                                             \
        return NEXT(#name, int(*) parameters) arguments;                                     \
    }
TEMPLATE_MADE(mkstemp, (char* pattern), (pattern))
TEMPLATE_MADE(mkstemp64, (char* pattern), (pattern))
TEMPLATE_MADE(mkostemp, (char* pattern, int flags), (pattern, flags))
TEMPLATE_MADE(mkostemp64, (char* pattern, int flags), (pattern, flags))
TEMPLATE_MADE(mkstemps, (char* pattern, int suffix), (pattern, suffix))
TEMPLATE_MADE(mkstemps64, (char* pattern, int suffix), (pattern, suffix))
TEMPLATE_MADE(mkostemps, (char* pattern, int suffix, int flags), (pattern, suffix, flags))
TEMPLATE_MADE(mkostemps64, (char* pattern, int suffix, int flags), (pattern, suffix, flags))

char* mkdtemp(char* pattern)
{
    note("mkdtemp", AT_FDCWD, pattern, 0, NULL);
    return NEXT("mkdtemp", char* (*)(char*))(pattern);
}

int rename(const char* from, const char* to)
{
    note("rename", AT_FDCWD, from, AT_FDCWD, to);
    return NEXT("rename", int (*)(const char*, const char*))(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    note("renameat", fromFolder, from, toFolder, to);
    return NEXT("renameat", int (*)(int, const char*, int, const char*))(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    note("renameat2", fromFolder, from, toFolder, to);
    return NEXT("renameat2", int (*)(int, const char*, int, const char*, unsigned))(fromFolder, from, toFolder, to,
                                                                                    flags);
}

int link(const char* from, const char* to)
{
    note("link", AT_FDCWD, from, AT_FDCWD, to);
    return NEXT("link", int (*)(const char*, const char*))(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    note("linkat", fromFolder, from, toFolder, to);
    return NEXT("linkat", int (*)(int, const char*, int, const char*, int))(fromFolder, from, toFolder, to, flags);
}

int symlink(const char* target, const char* path)
{
    note("symlink", AT_FDCWD, path, 0, NULL);
    return NEXT("symlink", int (*)(const char*, const char*))(target, path);
}

int symlinkat(const char* target, int folder, const char* path)
{
    note("symlinkat", folder, path, 0, NULL);
    return NEXT("symlinkat", int (*)(const char*, int, const char*))(target, folder, path);
}

int unlink(const char* path)
{
    note("unlink", AT_FDCWD, path, 0, NULL);
    return NEXT("unlink", int (*)(const char*))(path);
}

int unlinkat(int folder, const char* path, int flags)
{
    note("unlinkat", folder, path, 0, NULL);
    return NEXT("unlinkat", int (*)(int, const char*, int))(folder, path, flags);
}

int rmdir(const char* path)
{
    note("rmdir", AT_FDCWD, path, 0, NULL);
    return NEXT("rmdir", int (*)(const char*))(path);
}

int remove(const char* path)
{
    note("remove", AT_FDCWD, path, 0, NULL);
    return NEXT("remove", int (*)(const char*))(path);
}

int mkdirat(int folder, const char* path, mode_t mode)
{
    note("mkdirat", folder, path, 0, NULL);
    return NEXT("mkdirat", int (*)(int, const char*, mode_t))(folder, path, mode);
}

int mkfifoat(int folder, const char* path, mode_t mode)
{
    note("mkfifoat", folder, path, 0, NULL);
    return NEXT("mkfifoat", int (*)(int, const char*, mode_t))(folder, path, mode);
}

int mknod(const char* path, mode_t mode, dev_t device)
{
    note("mknod", AT_FDCWD, path, 0, NULL);
    return NEXT("mknod", int (*)(const char*, mode_t, dev_t))(path, mode, device);
}

int mknodat(int folder, const char* path, mode_t mode, dev_t device)
{
    note("mknodat", folder, path, 0, NULL);
    return NEXT("mknodat", int (*)(int, const char*, mode_t, dev_t))(folder, path, mode, device);
}

int fchmodat(int folder, const char* path, mode_t mode, int flags)
{
    note("fchmodat", folder, path, 0, NULL);
    return NEXT("fchmodat", int (*)(int, const char*, mode_t, int))(folder, path, mode, flags);
}

int chown(const char* path, uid_t owner, gid_t group)
{
    note("chown", AT_FDCWD, path, 0, NULL);
    return NEXT("chown", int (*)(const char*, uid_t, gid_t))(path, owner, group);
}

int lchown(const char* path, uid_t owner, gid_t group)
{
    note("lchown", AT_FDCWD, path, 0, NULL);
    return NEXT("lchown", int (*)(const char*, uid_t, gid_t))(path, owner, group);
}

int fchownat(int folder, const char* path, uid_t owner, gid_t group, int flags)
{
    note("fchownat", folder, path, 0, NULL);
    return NEXT("fchownat", int (*)(int, const char*, uid_t, gid_t, int))(folder, path, owner, group, flags);
}

/* The system call's own entry: the calls above by their numbers, each argument a word. */
long syscall(long number, ...)
{
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = va_arg(arguments, long);
    va_end(arguments);
    switch (number) {
    case SYS_open:
        if (open_writes((int)a[1]))
            note("syscall(open)", AT_FDCWD, (const char*)a[0], 0, NULL);
        break;
    case SYS_openat:
        if (open_writes((int)a[2]))
            note("syscall(openat)", (int)a[0], (const char*)a[1], 0, NULL);
        break;
#ifdef SYS_openat2
    case SYS_openat2:
        /* The flags are the first word of the call's open_how. */
        if (a[2] && open_writes((int)*(const unsigned long long*)a[2]))
            note("syscall(openat2)", (int)a[0], (const char*)a[1], 0, NULL);
        break;
#endif
#define BY_PATH(name)                                                   \
    case SYS_##name:                                                    \
        note("syscall(" #name ")", AT_FDCWD, (const char*)a[0], 0, NULL); \
        break;
#define IN_FOLDER(name)                                                  \
    case SYS_##name:                                                     \
        note("syscall(" #name ")", (int)a[0], (const char*)a[1], 0, NULL); \
        break;
        BY_PATH(creat)
        BY_PATH(truncate)
        BY_PATH(unlink)
        BY_PATH(rmdir)
        BY_PATH(mkdir)
        BY_PATH(chmod)
        BY_PATH(chown)
        BY_PATH(lchown)
        BY_PATH(mknod)
        IN_FOLDER(unlinkat)
        IN_FOLDER(mkdirat)
        IN_FOLDER(fchmodat)
        IN_FOLDER(fchownat)
        IN_FOLDER(mknodat)
    case SYS_rename:
        note("syscall(rename)", AT_FDCWD, (const char*)a[0], AT_FDCWD, (const char*)a[1]);
        break;
    case SYS_link:
        note("syscall(link)", AT_FDCWD, (const char*)a[0], AT_FDCWD, (const char*)a[1]);
        break;
    case SYS_symlink:
        note("syscall(symlink)", AT_FDCWD, (const char*)a[1], 0, NULL);
        break;
    case SYS_symlinkat:
        note("syscall(symlinkat)", (int)a[1], (const char*)a[2], 0, NULL);
        break;
    case SYS_renameat:
        note("syscall(renameat)", (int)a[0], (const char*)a[1], (int)a[2], (const char*)a[3]);
        break;
    case SYS_renameat2:
        note("syscall(renameat2)", (int)a[0], (const char*)a[1], (int)a[2], (const char*)a[3]);
        break;
    case SYS_linkat:
        note("syscall(linkat)", (int)a[0], (const char*)a[1], (int)a[2], (const char*)a[3]);
        break;
    default:
        break;
    }
    return NEXT("syscall", long (*)(long, ...))(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
