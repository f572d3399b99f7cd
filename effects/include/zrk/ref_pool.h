#pragma once

// Interface references kept until the library unloads: two independent lists
// of up to 1000 each. Adding takes a reference; unloading releases every
// reference still held, the first list before the second. No code of the
// library adds to the pool.

#include <platform/com.h>

class ZRKRefPool {
public:
    static constexpr int kCapacity = 1000;

    ZRKRefPool() = default;
    ZRKRefPool(const ZRKRefPool&) = delete;
    ZRKRefPool& operator=(const ZRKRefPool&) = delete;
    ~ZRKRefPool();

    // The object's AddRef result; a full list (or null) takes nothing and answers 0.
    ULONG AddToFirst(IUnknown* object) { return add(m_first, m_firstCount, object); }
    ULONG AddToSecond(IUnknown* object) { return add(m_second, m_secondCount, object); }
    int FirstCount() const { return m_firstCount; }
    int SecondCount() const { return m_secondCount; }

private:
    static ULONG add(IUnknown** list, int& count, IUnknown* object);

    IUnknown* m_first[kCapacity] = {};
    int m_firstCount = 0;
    IUnknown* m_second[kCapacity] = {};
    int m_secondCount = 0;
};

// The library's pool, released when the library unloads.
ZRKRefPool& zrkRefPool();
