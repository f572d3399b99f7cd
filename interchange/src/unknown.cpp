#include "tessel/unknown.h"

namespace HJ {

Unknown::~Unknown() = default;

LONG Unknown::AddRef()
{
    return ++m_refCount;
}

LONG Unknown::Release()
{
    const LONG count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

HRESULT Unknown::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid != IID_UnknownIF)
        return E_NOINTERFACE;
    *out = static_cast<UnknownIF*>(this);
    AddRef();
    return S_OK;
}

} // namespace HJ
