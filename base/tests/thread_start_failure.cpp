#include "thread_start_failure.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

namespace {
std::atomic<int> g_refuse{0};
}

// The program's own definition comes first in symbol lookup, so the thread
// starts of every library pass through here and on to the next definition.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (g_refuse.load() > 0)
        return EAGAIN;
    return next(thread, attr, start, arg);
}

namespace test {
RefuseThreadStarts::RefuseThreadStarts()
{
    g_refuse.fetch_add(1);
}
RefuseThreadStarts::~RefuseThreadStarts()
{
    g_refuse.fetch_sub(1);
}
} // namespace test
