// The reference count and QueryInterface of an object that serves one
// interface (and the interfaces it derives from, named by their
// identifiers): born with one reference, deleted by the release that ends it.
#pragma once

#include "platform/com.h"

#include <atomic>

namespace platform {

template <class Interface, const IID&... kIids> class SimpleObject : public Interface {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid != IID_IUnknown && !((riid == kIids) || ...)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    SimpleObject() = default;
    virtual ~SimpleObject() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace platform
