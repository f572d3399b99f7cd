// The maths library's own mutual-exclusion lock: recursive, so the owning
// thread may lock again and must unlock as often.
#pragma once

#include <platform/sync.h>

#include <memory>

class vemtLockImpl {
public:
    vemtLockImpl() = default;
    virtual ~vemtLockImpl() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class vemtLockWin : public vemtLockImpl {
public:
    vemtLockWin();
    ~vemtLockWin() override;
    void Lock() override;
    void Unlock() override;

private:
    CRITICAL_SECTION m_section;
};

class vemtLock {
public:
    vemtLock();
    ~vemtLock();
    vemtLock(const vemtLock&) = delete;
    vemtLock& operator=(const vemtLock&) = delete;
    void Lock() const;
    void Unlock() const;

private:
    std::unique_ptr<vemtLockImpl> m_impl;
};
