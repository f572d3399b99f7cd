#include "tessel/object.h"

namespace HJ {

Object::~Object()
{
    if (m_internal)
        m_internal->Release();
}

HRESULT Object::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_ObjectIF) {
        *out = static_cast<ObjectIF*>(this);
        AddRef();
        return S_OK;
    }
    return Unknown::QueryInterface(iid, out);
}

HRESULT Object::GetInternalObject(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_internal)
        return E_NOINTERFACE;
    m_internal->AddRef();
    *out = m_internal;
    return S_OK;
}

HRESULT Object::GetInternalObjectInterface(const GUID& iid, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IUnknown* internal = nullptr;
    // Through the virtual operation, so a class that hands out another object is followed.
    const HRESULT got = GetInternalObject(&internal);
    if (got != S_OK || !internal) {
        if (internal)
            internal->Release();
        return E_NOINTERFACE;
    }
    const HRESULT hr = internal->QueryInterface(iid, reinterpret_cast<void**>(out));
    internal->Release();
    return hr;
}

HRESULT Object::HJInitialize(IUnknown* object)
{
    if (object)
        object->AddRef();
    if (m_internal)
        m_internal->Release();
    m_internal = object;
    return S_OK;
}

} // namespace HJ
