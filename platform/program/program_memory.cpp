#include <platform/program_memory.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include <unistd.h>

namespace platform {
namespace {

std::atomic<int> g_descriptor{STDERR_FILENO};
std::atomic<int> g_status{EXIT_FAILURE};
std::atomic<const char*> g_aftermath{""};
std::atomic<const char*> g_lead{""};
std::atomic<void (*)()> g_cleanup{nullptr};

std::atomic<bool> g_ending{false};

// Set while this thread makes a nothrow allocation, whose caller takes a null
// answer as the want of memory it is.
thread_local bool t_nothrowAllocation = false;

// One thread says the words, removes what the program was writing and ends it; another
// that meets the same want at that moment waits for that end, so that the removal is
// whole and said once.
[[noreturn]] void EndWith(const char* words)
{
    if (g_ending.exchange(true))
        for (;;)
            ::pause();
    char message[512];
    const int length = std::snprintf(message, sizeof message, "%s%s: the program ends here; %s\n", g_lead.load(), words,
                                     g_aftermath.load());
    if (length > 0 && ::write(g_descriptor.load(), message, std::min<std::size_t>(length, sizeof message - 1)) < 0) {
    }
    if (void (*cleanup)() = g_cleanup.load())
        cleanup();
    ::_exit(g_status.load());
}

// Whatever asked for the memory, the program cannot go on without it: it ends
// with the word rather than by the runtime's abort. A nothrow allocation only
// learns that there was none.
void EndOnOutOfMemory()
{
    if (t_nothrowAllocation)
        throw std::bad_alloc();
    EndWith("Out of memory");
}

// A library that finds malloc empty-handed throws std::bad_alloc itself (Qt's
// containers do); unless something catches it, it ends here the same way. So
// does a thread or lock the system could not give (no room left for a thread's
// stack under a limit on the address space), with the system's words.
void EndOnUncaughtException()
{
    if (const std::exception_ptr exception = std::current_exception()) {
        try {
            std::rethrow_exception(exception);
        } catch (const std::bad_alloc&) {
            EndOnOutOfMemory();
        } catch (const std::system_error& error) {
            EndWith(error.what());
        } catch (...) {
        }
    }
    std::abort();
}

// The allocation of a nothrow new, which answers null when the new-handler finds no memory.
template <typename Allocate> void* AllocateOrNull(Allocate allocate) noexcept
{
    t_nothrowAllocation = true;
    void* memory = nullptr;
    try {
        memory = allocate();
    } catch (const std::bad_alloc&) {
    }
    t_nothrowAllocation = false;
    return memory;
}

} // namespace

void EndProgramOnOutOfMemory(int status, const char* aftermath, const char* lead)
{
    g_status.store(status);
    g_aftermath.store(aftermath);
    g_lead.store(lead);
    std::set_new_handler(EndOnOutOfMemory);
    std::set_terminate(EndOnUncaughtException);
}

void SetOutOfMemoryDescriptor(int descriptor)
{
    g_descriptor.store(descriptor);
}

void SetOutOfMemoryCleanup(void (*cleanup)())
{
    g_cleanup.store(cleanup);
}

void EndProgramOutOfMemory()
{
    EndWith("Out of memory");
}

} // namespace platform

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The nothrow forms of new, for the program and every library it loads: the
// standard library's own call the new-handler, which would end the program
// where their callers are ready for a null answer. (The sanitizers' allocators
// call no new-handler, and their nothrow forms answer null themselves.)
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    return platform::AllocateOrNull([bytes] { return ::operator new(bytes); });
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    return platform::AllocateOrNull([bytes] { return ::operator new[](bytes); });
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return platform::AllocateOrNull([bytes, alignment] { return ::operator new(bytes, alignment); });
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return platform::AllocateOrNull([bytes, alignment] { return ::operator new[](bytes, alignment); });
}
#endif
