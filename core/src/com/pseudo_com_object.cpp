#include "corbel/pseudo_com_object.h"

STDMETHODIMP CKQBasePseudoCOMObject::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IKQClassID) {
        auto* face = static_cast<IKQClassID*>(this);
        *ppv = face;
        face->AddRef();
        return S_OK;
    }
    return CKQCOMObject::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQBasePseudoCOMObject::IsKindOf(REFGUID guid)
{
    return guid == IID_IKQClassID ? S_OK : S_FALSE;
}
