// The component framework's owning pointer of one interface pointer.
//
// It never throws: code that holds one tests it (`!p`) before use, so an empty
// pointer turns into a result code rather than an exception.
#pragma once

#include <memory>
#include <utility>

template <class T> class ZMBPtr {
public:
    ZMBPtr() = default;
    // Takes a reference of its own.
    explicit ZMBPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ZMBPtr(const ZMBPtr& o) : ZMBPtr(o.m_p) {}
    ZMBPtr(ZMBPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~ZMBPtr() { Reset(); }
    ZMBPtr& operator=(const ZMBPtr& o) { return *this = o.m_p; }
    ZMBPtr& operator=(ZMBPtr&& o) noexcept
    {
        if (this != std::addressof(o)) {
            Reset();
            m_p = std::exchange(o.m_p, nullptr);
        }
        return *this;
    }
    ZMBPtr& operator=(T* p)
    {
        if (p != m_p) {
            if (p)
                p->AddRef();
            Reset();
            m_p = p;
        }
        return *this;
    }

    void Reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    // Out-parameter form: releases what is held and hands out the slot.
    T** operator&()
    {
        Reset();
        return &m_p;
    }
    void** PutVoid() { return reinterpret_cast<void**>(operator&()); }
    // Takes over a pointer that already carries its reference.
    void Attach(T* p)
    {
        Reset();
        m_p = p;
    }
    T* Detach() { return std::exchange(m_p, nullptr); }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    bool operator!() const { return m_p == nullptr; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
