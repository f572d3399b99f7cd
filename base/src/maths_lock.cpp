#include <kestral/maths_lock.h>

vemtLockWin::vemtLockWin()
{
    InitializeCriticalSection(&m_section);
}
vemtLockWin::~vemtLockWin()
{
    DeleteCriticalSection(&m_section);
}
void vemtLockWin::Lock()
{
    EnterCriticalSection(&m_section);
}
void vemtLockWin::Unlock()
{
    LeaveCriticalSection(&m_section);
}

vemtLock::vemtLock() : m_impl(std::make_unique<vemtLockWin>())
{
}
vemtLock::~vemtLock() = default;
void vemtLock::Lock() const
{
    m_impl->Lock();
}
void vemtLock::Unlock() const
{
    m_impl->Unlock();
}
