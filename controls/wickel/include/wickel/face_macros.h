// The seven control operations every control face repeats after IUnknown,
// declared and forwarded to the control object in one place.
#pragma once

#include <wickel/faces.h>

// A nested face's IUnknown: the object it belongs to (`m_pThis`) answers.
#define KQ_FORWARD_UNKNOWN(Outer, Face)                                                                                \
    STDMETHODIMP Outer::Face::QueryInterface(REFIID riid, void** ppv) { return m_pThis->QueryInterface(riid, ppv); } \
    STDMETHODIMP_(ULONG) Outer::Face::AddRef() { return m_pThis->AddRef(); }                                         \
    STDMETHODIMP_(ULONG) Outer::Face::Release() { return m_pThis->Release(); }

// The declarations that go with it.
#define KQ_DECLARE_UNKNOWN_METHODS()                                                                                   \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;                                                   \
    STDMETHODIMP_(ULONG) AddRef() override;                                                                          \
    STDMETHODIMP_(ULONG) Release() override;

// The seven control operations every face repeats, forwarded to the control
// (`m_pThis`), each answering S_OK.
#define KQ_FORWARD_CONTROL_FACE(Outer, Face)                                                                           \
    KQ_FORWARD_UNKNOWN(Outer, Face)                                                                                    \
    STDMETHODIMP Outer::Face::GetWindow(HWND* window)                                                                \
    {                                                                                                                \
        if (window)                                                                                                  \
            *window = m_pThis->GetCtlWindow();                                                                       \
        return S_OK;                                                                                                 \
    }                                                                                                                \
    STDMETHODIMP Outer::Face::SetValue(const VARIANT* value)                                                         \
    {                                                                                                                \
        m_pThis->SetValue(value);                                                                                    \
        return S_OK;                                                                                                 \
    }                                                                                                                \
    STDMETHODIMP Outer::Face::GetValue(VARIANT* value)                                                               \
    {                                                                                                                \
        m_pThis->GetValue(value);                                                                                    \
        return S_OK;                                                                                                 \
    }                                                                                                                \
    STDMETHODIMP Outer::Face::SetRange(const VARIANT* minimum, const VARIANT* maximum)                               \
    {                                                                                                                \
        m_pThis->SetRange(minimum, maximum);                                                                         \
        return S_OK;                                                                                                 \
    }                                                                                                                \
    STDMETHODIMP Outer::Face::GetRange(VARIANT* minimum, VARIANT* maximum)                                           \
    {                                                                                                                \
        m_pThis->GetRange(minimum, maximum);                                                                         \
        return S_OK;                                                                                                 \
    }                                                                                                                \
    STDMETHODIMP Outer::Face::SetStyle(DWORD mask, DWORD bits)                                                       \
    {                                                                                                                \
        m_pThis->SetCtlStyle(mask, bits);                                                                            \
        return S_OK;                                                                                                 \
    }                                                                                                                \
    STDMETHODIMP Outer::Face::GetStyle(DWORD* style)                                                                 \
    {                                                                                                                \
        if (style)                                                                                                   \
            *style = m_pThis->GetCtlStyle();                                                                         \
        return S_OK;                                                                                                 \
    }

// The declarations that go with it.
#define KQ_DECLARE_CONTROL_FACE_METHODS()                                                                              \
    KQ_DECLARE_UNKNOWN_METHODS()                                                                                       \
    STDMETHODIMP GetWindow(HWND* window) override;                                                                   \
    STDMETHODIMP SetValue(const VARIANT* value) override;                                                            \
    STDMETHODIMP GetValue(VARIANT* value) override;                                                                  \
    STDMETHODIMP SetRange(const VARIANT* minimum, const VARIANT* maximum) override;                                  \
    STDMETHODIMP GetRange(VARIANT* minimum, VARIANT* maximum) override;                                              \
    STDMETHODIMP SetStyle(DWORD mask, DWORD bits) override;                                                          \
    STDMETHODIMP GetStyle(DWORD* style) override;
