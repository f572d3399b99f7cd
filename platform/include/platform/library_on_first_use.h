// A shared library opened only when one of its functions is first asked for, so
// that a process which never needs it never maps it and the libraries behind
// it. It stays loaded once opened (libraries such as FFmpeg's keep
// process-wide allocations that they do not give back on unloading). Its calls
// are bound as they are first made, as for a library the program links: binding
// all at once cost FFmpeg's codec library and the ninety libraries behind it
// some 40 ms of processor time at each opening, a sixth of a one-frame job's.
// Opening one of FFmpeg's libraries (or one that brings libavutil) silences
// FFmpeg's log, so that every process that maps FFmpeg does so on one road.
#pragma once

#include <dlfcn.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace platform {

// Sends FFmpeg's log nowhere, where `scope` (a library's handle, which its
// dependencies answer for, or RTLD_DEFAULT for a program linked to FFmpeg)
// holds libavutil: the log is one for the whole process, and its lines
// ("[avi @ 0x…] Estimating duration from bitrate") are FFmpeg's, not the
// program's words, which name every fault of a file themselves.
inline void SilenceFFmpegLog(void* scope)
{
    using Callback = void (*)(void*, int, const char*, va_list);
    using SetCallback = void (*)(Callback);
    if (const auto set = reinterpret_cast<SetCallback>(::dlsym(scope, "av_log_set_callback")))
        set([](void*, int, const char*, va_list) {});
}

// Whether the loader's words for a library it could not load (dlerror) say the
// system refused it the memory to map it: it gives no error number, only these.
inline bool LoadLackedMemory(const char* words)
{
    if (!words)
        return false;
    for (const char* refused :
         {"failed to map segment", "cannot map zero-fill pages", "cannot allocate memory", "Cannot allocate memory"})
        if (std::strstr(words, refused))
            return true;
    return false;
}

class LibraryOnFirstUse {
public:
    explicit LibraryOnFirstUse(const char* soname) : m_soname(soname) {}
    LibraryOnFirstUse(const LibraryOnFirstUse&) = delete;
    LibraryOnFirstUse& operator=(const LibraryOnFirstUse&) = delete;

    // The function of that name, or null when the library or the function is missing.
    void* Function(const char* name)
    {
        std::call_once(m_opened, [this] {
            m_handle = ::dlopen(m_soname, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
            if (!m_handle)
                m_lackedMemory = LoadLackedMemory(::dlerror());
            else
                SilenceFFmpegLog(m_handle);
        });
        return m_handle ? ::dlsym(m_handle, name) : nullptr;
    }

    // Whether the library was there but could not be mapped: the process had no
    // room left for it (a limit on its address space, ulimit -v).
    bool LackedMemory() const { return m_lackedMemory; }

private:
    const char* m_soname;
    std::once_flag m_opened;
    void* m_handle = nullptr;
    bool m_lackedMemory = false;
};

// Fills a table of functions on first use: `resolve(table)` sets each member
// and answers whether every one was found. Null when one is missing.
template <typename Table, typename Resolve> const Table* TableOnFirstUse(Resolve resolve)
{
    static Table table;
    static const bool complete = resolve(table);
    return complete ? &table : nullptr;
}

} // namespace platform

// A table of calls is listed once, as X(library, name) rows. PLATFORM_CALL_MEMBER
// makes a row a member of the table; PLATFORM_CALL_RESOLVE, inside the resolve
// of TableOnFirstUse, finds it in the LibraryOnFirstUse named `library`, with
// the table as `calls` and a bool `complete` that turns false when one is missing.
#define PLATFORM_CALL_MEMBER(library, name) decltype(&::name) name = nullptr;
#define PLATFORM_CALL_RESOLVE(library, name)                                                                           \
    calls.name = reinterpret_cast<decltype(calls.name)>(library.Function(#name));                                      \
    complete = complete && calls.name;
