#include "corbel/time_based_object.h"

#include "span_trims.h"

#include "corbel/com_object.h"

// ---- CKQTimeSpanInterface ----------------------------------------------------

STDMETHODIMP CKQTimeSpanInterface::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IKQTimeSpan) {
        AddRef();
        *ppv = static_cast<IKQTimeSpan*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CKQTimeSpanInterface::GetStart(double* start)
{
    if (!start)
        return E_POINTER;
    *start = OnGetStart();
    return S_OK;
}

STDMETHODIMP CKQTimeSpanInterface::SetStart(double start)
{
    OnSetStart(start);
    return S_OK;
}

STDMETHODIMP CKQTimeSpanInterface::GetDuration(double* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = OnGetDuration();
    return S_OK;
}

STDMETHODIMP CKQTimeSpanInterface::SetDuration(double duration)
{
    OnSetDuration(duration);
    return S_OK;
}

// ---- CKQBaseTimeBasedObject ----------------------------------------------------

STDMETHODIMP CKQBaseTimeBasedObject::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    if (riid == IID_IKQTimeSpan)
        face = static_cast<IKQTimeSpan*>(this);
    else if (riid == IID_IKQTimeWindow)
        face = static_cast<IKQTimeWindow*>(this);
    else if (riid == IID_IKQCriticalSection)
        face = static_cast<IKQCriticalSection*>(this);
    if (!face) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    static_cast<IKQTimeSpan*>(this)->AddRef();
    *ppv = face;
    return S_OK;
}

STDMETHODIMP CKQBaseTimeBasedObject::GetStart(double* start)
{
    if (!start)
        return E_POINTER;
    *start = m_dStart;
    return S_OK;
}

STDMETHODIMP CKQBaseTimeBasedObject::SetStart(double start)
{
    m_dStart = start;
    return S_OK;
}

STDMETHODIMP CKQBaseTimeBasedObject::GetDuration(double* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = m_dDuration;
    return S_OK;
}

STDMETHODIMP CKQBaseTimeBasedObject::SetDuration(double duration)
{
    m_dDuration = duration;
    return S_OK;
}

STDMETHODIMP CKQBaseTimeBasedObject::TrimStart(double delta)
{
    KQTrimSpanStart(m_dStart, m_dDuration, delta);
    return S_OK;
}

STDMETHODIMP CKQBaseTimeBasedObject::TrimEnd(double delta)
{
    KQTrimSpanEnd(m_dDuration, delta);
    return S_OK;
}

STDMETHODIMP CKQBaseTimeBasedObject::GetTrimMode(tagKQTRIMMODE* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = m_eTrimMode;
    return S_OK;
}

STDMETHODIMP CKQBaseTimeBasedObject::SetTrimMode(tagKQTRIMMODE mode)
{
    m_eTrimMode = mode;
    return S_OK;
}

STDMETHODIMP CKQBaseTimeBasedObject::Roll(double)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQBaseTimeBasedObject::CutAtTime(double, BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQBaseTimeBasedObject::LockSection()
{
    return S_FALSE;
}

STDMETHODIMP CKQBaseTimeBasedObject::UnlockSection()
{
    return S_FALSE;
}

// ---- CKQNestedTimeBasedObject --------------------------------------------------

STDMETHODIMP CKQNestedTimeBasedObject::QueryInterface(REFIID riid, void** ppv)
{
    HRESULT hr = CKQBaseTimeBasedObject::QueryInterface(riid, ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    return m_pOuter->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CKQNestedTimeBasedObject::AddRef()
{
    return m_pOuter->AddRef();
}

STDMETHODIMP_(ULONG) CKQNestedTimeBasedObject::Release()
{
    return m_pOuter->Release();
}
