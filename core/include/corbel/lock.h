// A critical section with the lifetime of the object that holds it; a thread
// may enter it again while it holds it.
#pragma once

#include <platform/sync.h>

class CKQLock {
public:
    CKQLock() { InitializeCriticalSection(&m_cs); }
    ~CKQLock() { DeleteCriticalSection(&m_cs); }
    CKQLock(const CKQLock&) = delete;
    CKQLock& operator=(const CKQLock&) = delete;

    void Lock() { EnterCriticalSection(&m_cs); }
    void Unlock() { LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};
