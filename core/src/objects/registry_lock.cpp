/*
 * Keeps the owner, depth and waiter count under m_mutex, which is held only during bookkeeping;
 * other threads wait on m_changed until the depth is 0.
 */
#include "objects/registry_lock.h"

namespace corbel {

void RegistryLock::Lock()
{
    std::thread::id me = std::this_thread::get_id();
    std::unique_lock guard(m_mutex);
    if (m_depth > 0 && m_owner == me) {
        ++m_depth;
        return;
    }
    ++m_waiting;
    m_changed.wait(guard, [&] { return m_depth == 0; });
    --m_waiting;
    m_owner = me;
    m_depth = 1;
}

void RegistryLock::Unlock()
{
    std::unique_lock guard(m_mutex);
    if (--m_depth > 0)
        return;
    m_owner = {};
    // Read while m_mutex is still held, because the count can change once it is released.
    const bool waited = m_waiting > 0;
    guard.unlock();
    if (waited)
        m_changed.notify_all();
}

} // namespace corbel
