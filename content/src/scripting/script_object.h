// Scripting objects with one interface of their own on the COM-object base:
// they answer their interface and leave every other request, and the count,
// to the base.
#pragma once

#include <corbel/com_object.h>

namespace dovrik {

template <class Interface, const IID& kIid> class CKQScriptObject : public CKQCOMObject, public Interface {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv && riid == kIid) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        return CKQCOMObject::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }
};

} // namespace dovrik
