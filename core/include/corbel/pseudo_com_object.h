// Objects that are not made by class factories answer IKQClassID to say what
// they are.
#pragma once

#include "corbel/com_object.h"

// {0A61D86F-8087-4B19-838E-FAED92BDDEFD}
DEFINE_GUID(IID_IKQClassID, 0x0A61D86F, 0x8087, 0x4B19, 0x83, 0x8E, 0xFA, 0xED, 0x92, 0xBD, 0xDE, 0xFD);

struct IKQClassID : IUnknown {
    STDMETHOD(IsKindOf)(REFGUID guid) PURE;

protected:
    ~IKQClassID() = default;
};

class CKQBasePseudoCOMObject : public CKQCOMObject, public IKQClassID {
public:
    // IKQClassID gives the second face; everything else is CKQCOMObject's.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }
    // S_OK for IID_IKQClassID, S_FALSE otherwise; derived classes answer for
    // their own identifiers.
    STDMETHODIMP IsKindOf(REFGUID guid) override;

protected:
    CKQBasePseudoCOMObject() = default;
    ~CKQBasePseudoCOMObject() override = default;
};
