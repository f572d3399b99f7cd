// A test's holder of one reference to a component-framework object.
#pragma once

#include <zmb/zmb.h>

#include <gtest/gtest.h>

#include <utility>

namespace tovaline_test {

template <class T> class ZmbRef {
public:
    ZmbRef() = default;
    ZmbRef(const ZmbRef&) = delete;
    ZmbRef& operator=(const ZmbRef&) = delete;
    ZmbRef(ZmbRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~ZmbRef() { reset(); }
    void reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }
    T** put()
    {
        reset();
        return &m_p;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // The object's face `iid`, expected to be answered.
    template <class U> ZmbRef<U> as(const _zmbUID& iid) const
    {
        ZmbRef<U> r;
        EXPECT_EQ(m_p->QueryInterface(iid, r.putVoid()), ZMB_OK);
        return r;
    }

private:
    T* m_p = nullptr;
};

} // namespace tovaline_test
