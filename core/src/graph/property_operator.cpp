#include "corbel/property_operator.h"

namespace {

// The container's face for `riid`, with a reference; E_NOINTERFACE when it has none.
template <class Container> HRESULT ContainerFace(Container& container, IUnknown* face, void** ppv)
{
    if (!face)
        return E_NOINTERFACE;
    *ppv = face;
    container.AddRef();
    return S_OK;
}

} // namespace

CKQOperator::~CKQOperator()
{
    DeleteCriticalSection(&m_cs);
}

STDMETHODIMP CKQOperator::QueryInterface(REFIID riid, void** ppv)
{
    HRESULT hr = CKQBaseMediaNode::QueryInterface(riid, ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    hr = ContainerFace(*this, FaceOf(riid), ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    return CKQCOMObject::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQOperator::LockSection()
{
    EnterCriticalSection(&m_cs);
    return S_OK;
}

STDMETHODIMP CKQOperator::UnlockSection()
{
    LeaveCriticalSection(&m_cs);
    return S_OK;
}

STDMETHODIMP CKQFilterOperator::QueryInterface(REFIID riid, void** ppv)
{
    HRESULT hr = CKQBaseFilterOperator::QueryInterface(riid, ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    hr = ContainerFace(*this, FaceOf(riid), ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    return CKQCOMObject::QueryInterface(riid, ppv);
}
