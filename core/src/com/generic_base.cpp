#include "corbel/generic_base.h"

STDMETHODIMP CKQGeneric::QueryInterface(REFIID riid, void** ppv)
{
    if (riid != IID_IKQGeneric)
        return m_outer.QueryInterface(riid, ppv);
    if (!ppv)
        return E_POINTER;
    *ppv = static_cast<IKQGeneric*>(this);
    m_outer.AddRef();
    return S_OK;
}
