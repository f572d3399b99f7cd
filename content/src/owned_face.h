// One interface of a manager object: it answers its own identifier and hands
// everything else, and the reference count, to the object that owns it.
#pragma once

#include <platform/com.h>

namespace dovrik {

template <class Owner, class Interface, const IID& kIid> class COwnedFace : public Interface {
public:
    explicit COwnedFace(Owner* owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv && riid == kIid) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        return m_owner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }

protected:
    Owner* m_owner;
};

} // namespace dovrik
