// The generic-object registry's lock: re-entrant for the thread that holds
// it, and able to let go of every hold of that thread while it waits for
// another thread's work to finish.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace corbel {

class RegistryLock {
public:
    void Lock();
    // Lets go of one hold.
    void Unlock();
    // Lets go of every hold of the calling thread, waits until `ready()` holds
    // while no thread holds the lock, and takes the holds back. `ready` runs
    // with the lock free of holders, so it may read what the lock guards.
    template <typename Ready> void WaitUntil(Ready ready)
    {
        std::unique_lock guard(m_mutex);
        int depth = m_depth;
        m_depth = 0;
        m_owner = {};
        m_changed.notify_all();
        ++m_waiting;
        m_changed.wait(guard, [&] { return m_depth == 0 && ready(); });
        --m_waiting;
        m_owner = std::this_thread::get_id();
        m_depth = depth;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread::id m_owner;
    int m_depth = 0;
    // Threads waiting on m_changed: a release that no thread waits for wakes none.
    int m_waiting = 0;
};

// Holds the lock for a scope.
class RegistryHold {
public:
    explicit RegistryHold(RegistryLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~RegistryHold() { m_lock.Unlock(); }
    RegistryHold(const RegistryHold&) = delete;
    RegistryHold& operator=(const RegistryHold&) = delete;

private:
    RegistryLock& m_lock;
};

} // namespace corbel
