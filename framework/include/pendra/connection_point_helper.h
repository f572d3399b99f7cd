// Keeps a property-notify sink connected to an object's connection point for
// the helper's lifetime. The caller either supplies the sink or lets the
// helper make a small one that turns each change into a call of Update.
#pragma once

#include <platform/connection_points.h>
#include <platform/simple_object.h>

#include <atomic>

// The sink a helper makes: each change calls the owner's Update.
template <class Owner>
class CPropertyNotifySinkStub final : public platform::SimpleObject<IPropertyNotifySink, IID_IPropertyNotifySink> {
public:
    explicit CPropertyNotifySinkStub(Owner* owner) : m_pOwner(owner) {}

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
