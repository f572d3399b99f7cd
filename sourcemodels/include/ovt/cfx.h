// The object framework every COM class of the source-model server rests on:
// objects with a reference count and a non-delegating unknown (aggregatable
// or not), the faces through which an object serves its interfaces, and the
// static class factories that link themselves into the server's class list.
//
// A face never counts references of its own: every reference taken through
// any interface lands on the owning object, or on the outer unknown when the
// object is aggregated. Only the outer object holds the inner object's
// non-delegating unknown and releases it through that.
#pragma once

#include <platform/class_factory.h>
#include <platform/com.h>

#include <atomic>

class CCfxObject {
public:
    CCfxObject();
    CCfxObject(const CCfxObject&) = delete;
    CCfxObject& operator=(const CCfxObject&) = delete;

    // The non-delegating unknown: these act on this object. The base serves
    // IID_IUnknown (E_INVALIDARG for a null out-pointer) and nothing else.
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv);
    virtual ULONG NonDelegatingAddRef();
    // Deletes the object when the count reaches 0.
    virtual ULONG NonDelegatingRelease();
    // The delegating unknown that every face calls: this object's own, or the
    // outer unknown's for an aggregated object.
    virtual HRESULT QueryInterface(REFIID riid, void** ppv);
    virtual ULONG AddRef();
    virtual ULONG Release();
    virtual ~CCfxObject();
    virtual IUnknown* GetControllingUnknown();

    // The object's non-delegating unknown as an interface pointer.
    IUnknown* GetNonDelegatingUnknown() { return &m_unknown; }

protected:
    std::atomic<LONG> m_refCount{0};

private:
    // What a holder of the non-delegating unknown calls.
    class CNonDelegatingUnknown final : public IUnknown {
    public:
        explicit CNonDelegatingUnknown(CCfxObject* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            return m_owner->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->NonDelegatingRelease(); }

    private:
        CCfxObject* m_owner;
    };
    CNonDelegatingUnknown m_unknown{this};
};

class CCfxAggObject : public CCfxObject {
public:
    // A null outer makes the object its own controlling unknown.
    explicit CCfxAggObject(IUnknown* outer);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    IUnknown* GetControllingUnknown() override;

protected:
    // Not owned: the outer object holds this one.
    IUnknown* m_outer;
};

// The base of a face: one per interface an object serves, embedded in it.
class CCfxEmbeddedInterface {
public:
    CCfxEmbeddedInterface() = default;
    CCfxEmbeddedInterface(const CCfxEmbeddedInterface&) = delete;
    CCfxEmbeddedInterface& operator=(const CCfxEmbeddedInterface&) = delete;

    // The owner's delegating unknown.
    virtual HRESULT QueryInterface(REFIID riid, void** ppv);
    virtual ULONG AddRef();
    virtual ULONG Release();
    // The interface part of the face.
    virtual void* GetInterface() = 0;

protected:
    ~CCfxEmbeddedInterface() = default;
    CCfxObject* m_owner = nullptr;
};

// A concrete face of `Interface`, whose operations `Impl` implements. The
// face's IUnknown slots are those of the interface, so they reach the owner.
template <class Interface, class Impl> class CCfxFace : public CCfxEmbeddedInterface, public Interface {
public:
    CCfxFace(Impl* implementation, CCfxObject* owner) : m_impl(implementation) { m_owner = owner; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return CCfxEmbeddedInterface::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CCfxEmbeddedInterface::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CCfxEmbeddedInterface::Release(); }
    void* GetInterface() override { return static_cast<Interface*>(this); }

protected:
    Impl* m_impl;
};

// Hands out a face from an object's NonDelegatingQueryInterface: E_POINTER
// for a null out-pointer, else the face's interface with a reference taken
// through it.
HRESULT CfxHandOutFace(CCfxEmbeddedInterface& face, void** ppv);

// Makes a new, not yet referenced object with the outer unknown (may be
// null); null when memory is exhausted.
using CfxCreateFunction = CCfxObject* (*)(IUnknown* outer);

// Its AddRef and Release count the server's live objects: a referenced
// factory keeps the server loaded. Each returns that count. LockServer moves
// the server's lock count.
class CCfxClassFactory final : public platform::ClassFactory<CCfxClassFactory, platform::FactoryCount::ModuleLock,
                                                             platform::FactoryOuter::PassOn> {
public:
    // A null out-pointer is the object's own query to answer.
    static constexpr HRESULT kCreateNullOut = S_OK;
    // Links the factory at the head of the server's class list. A factory
    // without a creation function answers CLASS_E_CLASSNOTAVAILABLE: its class
    // is listed and registered, but this server does not make its objects.
    CCfxClassFactory(CfxCreateFunction create, const CLSID* clsid);
    CCfxClassFactory(const CCfxClassFactory&) = delete;
    CCfxClassFactory& operator=(const CCfxClassFactory&) = delete;

    // CLASS_E_NOAGGREGATION when an outer unknown asks for anything but IUnknown.
    HRESULT Make(IUnknown* outer, REFIID riid, void** ppv);

    const CLSID& GetClassID() const { return *m_clsid; }
    CCfxClassFactory* GetNext() const { return m_next; }

private:
    CfxCreateFunction m_create;
    const CLSID* m_clsid;
    CCfxClassFactory* m_next;
};

// The factory of `clsid` in the server's class list, or null.
CCfxClassFactory* CfxFindClassFactory(REFCLSID clsid);
// Creates an object of the server's own classes through their factories,
// without the registry; other classes through the platform's in-process
// activation. E_POINTER for a null out-pointer.
HRESULT CfxCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv);

// The server's live-object count (objects and factory references) and its lock count.
LONG CfxGetLiveObjectCount();
LONG CfxGetServerLockCount();
