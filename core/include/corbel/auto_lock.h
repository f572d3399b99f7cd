// Scoped guard over a critical section or an object's lock face. Either may be
// null, and a null guard enters and leaves nothing.
#pragma once

#include "corbel/critical_section.h"

#include <platform/sync.h>

class CKQAutoLock {
public:
    explicit CKQAutoLock(CRITICAL_SECTION* section) : m_pSection(section)
    {
        if (m_pSection)
            EnterCriticalSection(m_pSection);
    }
    explicit CKQAutoLock(IKQCriticalSection* section) : m_pInterface(section)
    {
        if (m_pInterface)
            m_pInterface->LockSection();
    }
    ~CKQAutoLock()
    {
        if (m_pInterface)
            m_pInterface->UnlockSection();
        if (m_pSection)
            LeaveCriticalSection(m_pSection);
    }
    CKQAutoLock(const CKQAutoLock&) = delete;
    CKQAutoLock& operator=(const CKQAutoLock&) = delete;

    // For code that leaves the lock itself before the scope ends: the guard
    // then releases nothing.
    void Disarm()
    {
        m_pSection = nullptr;
        m_pInterface = nullptr;
    }

private:
    CRITICAL_SECTION* m_pSection = nullptr;
    IKQCriticalSection* m_pInterface = nullptr;
};
