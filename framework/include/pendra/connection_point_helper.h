// Keeps a property-notify sink connected to an object's connection point for
// the helper's lifetime. The caller either supplies the sink or lets the
// helper make a small one that turns each change into a call of Update.
#pragma once

#include <platform/connection_points.h>

#include <atomic>

// One COM interface and IUnknown, with a reference count that starts at 1.
template <class Interface> class CSingleInterfaceImpl : public Interface {
public:
    explicit CSingleInterfaceImpl(REFIID iid) : m_iid(iid) {}
    virtual ~CSingleInterfaceImpl() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == m_iid || riid == IID_IUnknown) {
            *ppv = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_lRefCount); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG count = --m_lRefCount;
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }

private:
    std::atomic<LONG> m_lRefCount{1};
    GUID m_iid;
};

// The sink a helper makes: each change calls the owner's Update.
template <class Owner> class CPropertyNotifySinkStub final : public CSingleInterfaceImpl<IPropertyNotifySink> {
public:
    explicit CPropertyNotifySinkStub(Owner* owner)
        : CSingleInterfaceImpl<IPropertyNotifySink>(IID_IPropertyNotifySink), m_pOwner(owner)
    {
    }
    STDMETHODIMP OnChanged(DISPID dispid) override
    {
        if (Owner* owner = m_pOwner.load())
            owner->Update(dispid);
        return S_OK;
    }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
    // The source may keep the stub after its owner is gone.
    void Detach() { m_pOwner.store(nullptr); }

private:
    std::atomic<Owner*> m_pOwner;
};

class CKQConnectionPointHelper {
public:
    // Keeps the source with a reference and connects `sink`.
    CKQConnectionPointHelper(IUnknown& source, IPropertyNotifySink* sink);
    // Keeps the source with a reference and connects a sink of its own.
    explicit CKQConnectionPointHelper(IUnknown& source);
    // As above; the source is held with a reference only when `holdReference`.
    CKQConnectionPointHelper(IUnknown& source, bool holdReference);
    CKQConnectionPointHelper(const CKQConnectionPointHelper&) = delete;
    CKQConnectionPointHelper& operator=(const CKQConnectionPointHelper&) = delete;
    virtual ~CKQConnectionPointHelper();

    // Called by the helper's own sink for each change.
    virtual void Update(long dispid);

    void Unadvise();
    bool IsConnected() const { return m_bConnected; }
    // What connecting answered: the connection point's lookup or Advise.
    HRESULT GetAdviseResult() const { return m_hrAdvise; }

    // The result of the container query, of finding the point, or of Advise
    // and Unadvise themselves; the cookie is 0 after a failed Advise.
    static HRESULT AdviseConnection(IUnknown& source, IPropertyNotifySink* sink, DWORD& cookie);
    static HRESULT UnadviseConnection(IUnknown& source, DWORD& cookie);

private:
    void Connect(IPropertyNotifySink* sink);

    DWORD m_dwCookie = 0;
    IUnknown* m_pSource = nullptr;
    CPropertyNotifySinkStub<CKQConnectionPointHelper>* m_pStub = nullptr;
    bool m_bConnected = false;
    bool m_bHoldsReference = false;
    HRESULT m_hrAdvise = E_FAIL;
};
