// The IClassFactory of every server: one template over the few rules that
// tell the servers' factories apart.
//
// Where the count lives (FactoryCount):
//   Own           its own count: born with one reference, deleted by the release that ends it
//   OwnLocking    its own count, and while it lives it holds one lock on the module
//   HeldByModule  its own count whose first reference is the module's: while a
//                 client holds it too it holds one lock on the module; never deleted
//   Static        no count: a static object that lives as long as its module
//                 (AddRef answers 2, Release 1)
//   ModuleLock    a count of the module's (its lock count unless the factory is
//                 made with another): AddRef and Release move it and answer it
//
// What CreateInstance does with an outer unknown (FactoryOuter): Refuse answers
// CLASS_E_NOAGGREGATION before anything is made; PassOn gives it to the maker.
//
// Derived makes the object: HRESULT Make(IUnknown* outer, REFIID riid, void** out),
// `*out` already cleared; HandOut() serves the makers that make an object with
// one reference and hand out an interface of it. Derived may name the answers to
// a null out-pointer: kQueryNullOut for QueryInterface and kCreateNullOut for
// CreateInstance (E_POINTER unless named; S_OK for a maker that answers it itself).
//
// LockServer moves the module's lock count the factory was made with, and does
// nothing for a factory made without one.
#pragma once

#include "platform/com.h"

#include <atomic>

namespace platform {

enum class FactoryCount { Own, OwnLocking, HeldByModule, Static, ModuleLock };
enum class FactoryOuter { Refuse, PassOn };

// A module's lock count, whichever way the module keeps it.
class ModuleLockCount {
public:
    ModuleLockCount() = default;
    ModuleLockCount(LONG* count) : m_plain(count) {}
    ModuleLockCount(std::atomic<LONG>* count) : m_atomic(count) {}
    explicit operator bool() const { return m_plain || m_atomic; }
    // The count after one lock; 0 without a count.
    LONG Raise()
    {
        if (m_atomic)
            return ++*m_atomic;
        return m_plain ? std::atomic_ref<LONG>(*m_plain).fetch_add(1) + 1 : 0;
    }
    LONG Lower()
    {
        if (m_atomic)
            return --*m_atomic;
        return m_plain ? std::atomic_ref<LONG>(*m_plain).fetch_sub(1) - 1 : 0;
    }

private:
    LONG* m_plain = nullptr;
    std::atomic<LONG>* m_atomic = nullptr;
};

template <class Derived, FactoryCount kCount, FactoryOuter kOuter = FactoryOuter::Refuse>
class ClassFactory : public IClassFactory {
public:
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return QueryNullOut();
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        if constexpr (kCount == FactoryCount::Static) {
            return 2;
        } else if constexpr (kCount == FactoryCount::ModuleLock) {
            return static_cast<ULONG>(References().Raise());
        } else {
            const LONG refs = ++m_refs;
            if (kCount == FactoryCount::HeldByModule && refs == 2)
                m_moduleLock.Raise();
            return static_cast<ULONG>(refs);
        }
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        if constexpr (kCount == FactoryCount::Static) {
            return 1;
        } else if constexpr (kCount == FactoryCount::ModuleLock) {
            return static_cast<ULONG>(References().Lower());
        } else {
            const LONG left = --m_refs;
            if constexpr (kCount == FactoryCount::HeldByModule) {
                if (left == 1)
                    m_moduleLock.Lower();
            } else if (left == 0) {
                delete static_cast<Derived*>(this);
            }
            return static_cast<ULONG>(left);
        }
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (CreateNullOut() != S_OK) {
            if (!ppv)
                return CreateNullOut();
            *ppv = nullptr;
        }
        if (kOuter == FactoryOuter::Refuse && outer)
            return CLASS_E_NOAGGREGATION;
        return static_cast<Derived*>(this)->Make(outer, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            m_moduleLock.Raise();
        else
            m_moduleLock.Lower();
        return S_OK;
    }

protected:
    explicit ClassFactory(ModuleLockCount moduleLock = {}, ModuleLockCount references = {})
        : m_moduleLock(moduleLock), m_references(references)
    {
        if (kCount == FactoryCount::OwnLocking)
            m_moduleLock.Raise();
    }
    ~ClassFactory()
    {
        if (kCount == FactoryCount::OwnLocking)
            m_moduleLock.Lower();
    }

    // Hands out `riid` of an object made with one reference, and drops that
    // reference: a refused interface leaves nobody holding the object.
    template <class Object> static HRESULT HandOut(Object* made, REFIID riid, void** out)
    {
        const HRESULT hr = made->QueryInterface(riid, out);
        made->Release();
        return hr;
    }

private:
    static constexpr HRESULT QueryNullOut()
    {
        if constexpr (requires { Derived::kQueryNullOut; })
            return Derived::kQueryNullOut;
        else
            return E_POINTER;
    }
    static constexpr HRESULT CreateNullOut()
    {
        if constexpr (requires { Derived::kCreateNullOut; })
            return Derived::kCreateNullOut;
        else
            return E_POINTER;
    }

    ModuleLockCount& References() { return m_references ? m_references : m_moduleLock; }

    ModuleLockCount m_moduleLock;
    ModuleLockCount m_references;
    std::atomic<LONG> m_refs{1};
};

} // namespace platform
