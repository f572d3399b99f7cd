// Waitable objects behind HANDLE values. All of them share one lock and one
// condition variable: waits on several handles of different kinds stay simple
// and correct, and the system never waits on more than a handful at once.
#pragma once

#include "platform/sync.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace platform::detail {

struct KernelObject {
    virtual ~KernelObject() = default;
    // Called with the wait lock held.
    virtual bool signaled() const = 0;
    // Called with the wait lock held when a wait is satisfied by this object.
    virtual void consume() {}
    // Nanoseconds until the object may become signalled on its own (a timer),
    // or -1 when only another thread can signal it. Called with the wait lock held.
    virtual long long dueInNanoseconds() const { return -1; }
    // Called as the handle's last reference is closed (CloseHandle), before the object goes:
    // false with the last error set when what the close completes failed (a file not committed).
    virtual bool closing() { return true; }

    std::atomic<int> refs{1};
};

std::mutex& waitLock();
std::condition_variable& waitSignal();

// Registers a new object and returns its handle.
HANDLE registerObject(KernelObject* object);
// Looks a handle up and adds a reference; null for an unknown handle.
KernelObject* acquireObject(HANDLE handle);
void releaseObject(KernelObject* object);

} // namespace platform::detail
