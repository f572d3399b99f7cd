#include "corbel/base_child.h"
#include "corbel/nested_child.h"

STDMETHODIMP CKQBaseChild::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IKQChild) {
        *ppv = static_cast<IKQChild*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CKQBaseChild::SetParent(IUnknown* parent)
{
    m_pParent = parent;
    return S_OK;
}

STDMETHODIMP CKQBaseChild::GetParent(REFIID riid, IUnknown** parent)
{
    if (!parent)
        return E_POINTER;
    if (!m_pParent) {
        *parent = nullptr;
        return S_FALSE;
    }
    return m_pParent->QueryInterface(riid, reinterpret_cast<void**>(parent));
}

STDMETHODIMP CKQNestedChild::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    return CKQBaseChild::QueryInterface(riid, ppv);
}
