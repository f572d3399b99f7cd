// The class-factory template of the in-process servers (platform::ClassFactory
// with its own count, locking the module while it lives): one instantiation per
// served class, made afresh by the server's DllGetClassObject for each
// request and counted, while it lives, on the server's module lock count.
//
//   Instancing 0  a new object per CreateInstance; aggregation refused
//   Instancing 1  one object per process while it lives; aggregation refused
//   Instancing 2  a new object per CreateInstance; the outer unknown (or
//                 null) goes to T::SetOuterUnknown before the interface query
//
// QueryNullOut is the factory's answer to QueryInterface with a null out
// pointer: E_POINTER unless its server answers another.
//
// CreateInstance runs under the factory object's own lock, one creation at a
// time; the lock is recursive, so an object made there may ask its own
// factory for another.
//
// MfcClass 1 marks the classes that the server lists as command targets.
// There is no framework module state to switch here, so both kinds are
// reached through IUnknown and destroyed through their virtual destructor.
//
// T is born with one reference. A single-instance T releases through
// ReleaseSingle, so that the factory never hands out an object whose last
// reference is going.
#pragma once

#include <platform/class_factory.h>
#include <platform/com.h>

#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

template <class T, int Instancing, int MfcClass, HRESULT QueryNullOut = E_POINTER>
class CKqClassFactory
    : public platform::ClassFactory<CKqClassFactory<T, Instancing, MfcClass, QueryNullOut>,
                                    platform::FactoryCount::OwnLocking, platform::FactoryOuter::PassOn> {
    static_assert(Instancing >= 0 && Instancing <= 2, "Instancing is 0, 1 or 2");
    using Base =
        platform::ClassFactory<CKqClassFactory, platform::FactoryCount::OwnLocking, platform::FactoryOuter::PassOn>;
    friend Base;

public:
    // The factory counts on the lock it was made with: the class's shared one
    // belongs to whichever module first made a factory of T, and a T that is
    // an interface may be served by more than one module in the process.
    explicit CKqClassFactory(LONG* moduleLock) : Base(moduleLock)
    {
        LONG* expected = nullptr;
        s_moduleLock.compare_exchange_strong(expected, moduleLock);
    }
    virtual ~CKqClassFactory() = default;

    static constexpr HRESULT kQueryNullOut = QueryNullOut;

    // The one object of a single-instance class is also looked up and made under
    // its class lock, which every factory object of the class shares.
    HRESULT Make(IUnknown* outer, REFIID riid, void** ppv)
    {
        std::lock_guard hold(m_createLock);
        if constexpr (Instancing == 1) {
            if (outer)
                return CLASS_E_NOAGGREGATION;
            std::lock_guard single(ClassLock());
            T* object = s_instance;
            if (object) {
                object->AddRef();
            } else {
                HRESULT hr = CreateObject(&object);
                if (FAILED(hr))
                    return hr;
                if (!object)
                    return E_OUTOFMEMORY;
                s_instance = object;
            }
            // The class lock is recursive: a failed query may end the instance here.
            return Base::HandOut(object, riid, ppv);
        } else {
            // An aggregation that will be refused is refused before anything is
            // made, so that a maker handing out a shared object never sees it.
            if constexpr (Instancing == 0) {
                if (outer)
                    return CLASS_E_NOAGGREGATION;
            }
            T* object = nullptr;
            HRESULT hr = CreateObject(&object);
            if (FAILED(hr))
                return hr;
            if (!object)
                return E_OUTOFMEMORY;
            if constexpr (Instancing == 2) {
                hr = object->SetOuterUnknown(outer);
                if (FAILED(hr)) {
                    delete object;
                    return hr;
                }
            }
            return Base::HandOut(object, riid, ppv);
        }
    }

    // Makes a T with its default constructor; S_OK with a null object when
    // there is no memory. Derived factories add a second construction phase.
    // T may be an interface when every derived factory makes its own object.
    virtual HRESULT CreateObject(T** out)
    {
        if constexpr (std::is_abstract_v<T>) {
            *out = nullptr;
            return E_NOTIMPL;
        } else {
            *out = new (std::nothrow) T();
            return S_OK;
        }
    }

    // 1 when the module lock count is known (and was raised), else 0.
    static BOOL LockModule()
    {
        LONG* counter = s_moduleLock.load();
        if (!counter)
            return FALSE;
        std::atomic_ref<LONG>(*counter).fetch_add(1);
        return TRUE;
    }
    static LONG UnlockModule()
    {
        LONG* counter = s_moduleLock.load();
        return counter ? std::atomic_ref<LONG>(*counter).fetch_sub(1) - 1 : 0;
    }

    // The Release of a single-instance T: the last reference goes under the
    // class lock, together with the factory's pointer to it.
    static ULONG ReleaseSingle(T* object, std::atomic<LONG>& refs)
    {
        LONG left;
        {
            std::lock_guard single(ClassLock());
            left = --refs;
            if (left == 0 && s_instance == object)
                s_instance = nullptr;
        }
        if (left == 0)
            delete object;
        return static_cast<ULONG>(left);
    }

private:
    static std::recursive_mutex& ClassLock()
    {
        static std::recursive_mutex lock;
        return lock;
    }

    std::recursive_mutex m_createLock;
    static inline std::atomic<LONG*> s_moduleLock{nullptr};
    static inline T* s_instance = nullptr;
};

// A new factory handed out as `riid`, for a server's DllGetClassObject once it
// has checked the class identifier (and cleared `*out`).
template <class Factory, class... Args> HRESULT KqHandOutClassFactory(REFIID riid, void** out, Args&&... args)
{
    auto* factory = new (std::nothrow) Factory(std::forward<Args>(args)...);
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, out);
    factory->Release();
    return hr;
}
