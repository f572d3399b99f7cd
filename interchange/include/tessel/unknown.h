// The root of the interchange interfaces, its reference-counted implementation
// and the smart pointer that holds one interface.
#pragma once

#include <platform/guid.h>
#include <platform/hresult.h>

#include <utility>

namespace HJ {

// {D7359704-8D8C-4CC6-83BB-1ECD3C1F5CD1}
DEFINE_GUID(IID_UnknownIF, 0xD7359704, 0x8D8C, 0x4CC6, 0x83, 0xBB, 0x1E, 0xCD, 0x3C, 0x1F, 0x5C, 0xD1);

// The order of the three operations differs from IUnknown on purpose: the two are
// not interchangeable, and the model's vtables start with AddRef.
class UnknownIF {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;

protected:
    UnknownIF() = default;
    UnknownIF(const UnknownIF&) = default;
    UnknownIF& operator=(const UnknownIF&) { return *this; }
    ~UnknownIF() = default;
};

// Reference-counted base of every implementation class; derived classes inherit
// it virtually and answer their own interfaces before passing the query here,
// so its UnknownIF is the identity of the object. The count is a plain counter:
// one object is used by one thread at a time.
class Unknown : public virtual UnknownIF {
public:
    Unknown() = default;
    // A copy is a new object: its count starts again at 0.
    Unknown(const Unknown&) : UnknownIF() {}
    Unknown& operator=(const Unknown&) { return *this; }
    virtual ~Unknown();

    LONG AddRef() override;
    LONG Release() override;
    HRESULT QueryInterface(const GUID& iid, void** out) override;

private:
    LONG m_refCount = 0;
};

// Holds one interface pointer with a reference of its own.
template <typename T> class IFPtr {
public:
    IFPtr() = default;
    IFPtr(T* p) : m_p(p) { addRef(); }
    IFPtr(const IFPtr& other) : m_p(other.m_p) { addRef(); }
    IFPtr(IFPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~IFPtr() { release(); }

    IFPtr& operator=(T* p)
    {
        if (p)
            static_cast<UnknownIF*>(p)->AddRef();
        release();
        m_p = p;
        return *this;
    }
    IFPtr& operator=(const IFPtr& other) { return *this = other.m_p; }
    IFPtr& operator=(IFPtr&& other) noexcept
    {
        if (this != &other) {
            release();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }

    T* get() const { return m_p; }
    operator T*() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }

    // True when the held object and `other` are one object (both null counts as one).
    bool IsEqualObject(UnknownIF* other) const
    {
        if (!m_p)
            return other == nullptr;
        void* identity = nullptr;
        if (static_cast<UnknownIF*>(m_p)->QueryInterface(IID_UnknownIF, &identity) < 0 || !identity)
            return false;
        auto* unknown = static_cast<UnknownIF*>(identity);
        const bool same = unknown == other;
        unknown->Release();
        return same;
    }

private:
    void addRef()
    {
        if (m_p)
            static_cast<UnknownIF*>(m_p)->AddRef();
    }
    void release()
    {
        if (m_p)
            static_cast<UnknownIF*>(std::exchange(m_p, nullptr))->Release();
    }

    T* m_p = nullptr;
};

} // namespace HJ
