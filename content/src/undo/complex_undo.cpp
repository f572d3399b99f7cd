#include "undo/complex_undo.h"

#include <cwchar>
#include <new>

namespace dovrik {

HRESULT CComplexUndo::CreateInstance(IKQUndoClientComplex** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CComplexUndo();
    return *out ? S_OK : E_OUTOFMEMORY;
}

CComplexUndo::~CComplexUndo()
{
    for (Child& child : m_children)
        Free(child);
}

void CComplexUndo::Free(Child& child)
{
    if (child.event)
        child.client->ReleaseEvent(child.event);
    child.client->Release();
}

IKQUndoClientComplex* CComplexUndo::Nested(const Child& child)
{
    if (child.event)
        return nullptr;
    IKQUndoClientComplex* nested = nullptr;
    if (FAILED(child.client->QueryInterface(IID_IKQUndoClientComplex, reinterpret_cast<void**>(&nested))))
        return nullptr;
    nested->Release(); // the child's reference keeps it
    return nested;
}

STDMETHODIMP CComplexUndo::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQUndoClientComplex)
        *ppv = static_cast<IKQUndoClientComplex*>(this);
    else if (riid == IID_IKqUndoClient)
        *ppv = static_cast<IKqUndoClient*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CComplexUndo::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CComplexUndo::Release()
{
    const LONG left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP CComplexUndo::SetName(const wchar_t* name)
{
    m_hasName = name != nullptr;
    m_name = name ? name : L"";
    return S_OK;
}

STDMETHODIMP CComplexUndo::AddTailChild(IKqUndoClient* client, tagKqUndoEvent* event)
{
    if (!client)
        return E_POINTER;
    try {
        m_children.push_back({client, event});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    client->AddRef();
    return S_OK;
}

STDMETHODIMP CComplexUndo::RemoveChild(IKqUndoClient* client, tagKqUndoEvent* event)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->client == client && it->event == event) {
            Child child = *it;
            m_children.erase(it);
            Free(child);
            return S_OK;
        }
    }
    return S_FALSE;
}

STDMETHODIMP CComplexUndo::RemoveChildren(const GUID* type)
{
    if (!type)
        return S_FALSE;
    HRESULT result = S_FALSE;
    for (std::size_t i = 0; i < m_children.size();) {
        Child& child = m_children[i];
        if (IKQUndoClientComplex* nested = Nested(child); nested && nested->RemoveChildren(type) == S_OK)
            result = S_OK;
        if (child.event && child.event->type == *type) {
            Child gone = child;
            m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(i));
            Free(gone);
            result = S_OK;
            continue;
        }
        ++i;
    }
    return result;
}

STDMETHODIMP CComplexUndo::RemoveChildren(IKqUndoClient* client)
{
    HRESULT result = S_FALSE;
    for (std::size_t i = 0; i < m_children.size();) {
        Child& child = m_children[i];
        if (IKQUndoClientComplex* nested = Nested(child); nested && nested->RemoveChildren(client) == S_OK)
            result = S_OK;
        if (child.event && child.client == client) {
            Child gone = child;
            m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(i));
            Free(gone);
            result = S_OK;
            continue;
        }
        ++i;
    }
    return result;
}

STDMETHODIMP CComplexUndo::Commit()
{
    m_committed = true;
    return S_OK;
}

STDMETHODIMP CComplexUndo::Cancel()
{
    m_cancelled = true;
    for (const Child& child : m_children)
        if (IKQUndoClientComplex* nested = Nested(child))
            nested->Cancel();
    return S_OK;
}

STDMETHODIMP CComplexUndo::GetName(int which, wchar_t* buffer, ULONG length)
{
    if (!buffer || length == 0)
        return E_POINTER;
    buffer[0] = L'\0';
    const wchar_t* text = nullptr;
    if (which == 0 && m_hasName)
        text = m_name.c_str();
    if (!text) {
        for (const Child& child : m_children) {
            if (child.event) {
                text = which == 0 ? child.event->pszName : child.event->pszAltName;
            } else if (IKQUndoClientComplex* nested = Nested(child)) {
                if (nested->GetName(which, buffer, length) == S_OK)
                    return S_OK;
            }
            break;
        }
    }
    if (!text || !*text)
        return S_FALSE;
    std::wcsncpy(buffer, text, length - 1);
    buffer[length - 1] = L'\0';
    return S_OK;
}

STDMETHODIMP_(BOOL) CComplexUndo::AnyHasCapability(ULONG flag)
{
    for (const Child& child : m_children) {
        if (child.event && (child.event->dwFlags & flag))
            return TRUE;
        if (IKQUndoClientComplex* nested = Nested(child); nested && nested->AnyHasCapability(flag))
            return TRUE;
    }
    return FALSE;
}

STDMETHODIMP CComplexUndo::Undo(tagKqUndoEvent*)
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if (HRESULT hr = it->client->Undo(it->event); FAILED(hr))
            return hr;
    return S_OK;
}

STDMETHODIMP CComplexUndo::Redo(tagKqUndoEvent*)
{
    for (Child& child : m_children)
        if (HRESULT hr = child.client->Redo(child.event); FAILED(hr))
            return hr;
    return S_OK;
}

STDMETHODIMP CComplexUndo::Repeat(tagKqUndoEvent*)
{
    for (Child& child : m_children)
        if (HRESULT hr = child.client->Repeat(child.event); FAILED(hr))
            return hr;
    return S_OK;
}

STDMETHODIMP CComplexUndo::CloneEvent(tagKqUndoEvent**, tagKqUndoEvent*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CComplexUndo::ReleaseEvent(tagKqUndoEvent*)
{
    return S_OK;
}

STDMETHODIMP CComplexUndo::IsNecessary(tagKqUndoEvent*)
{
    for (Child& child : m_children) {
        if (child.event && (child.event->dwFlags & KQUNDO_ALWAYSNECESSARY))
            return S_OK;
        if (child.client->IsNecessary(child.event) == S_OK)
            return S_OK;
    }
    return S_FALSE;
}

} // namespace dovrik

HRESULT KQCreateComplexUndo(IKQUndoClientComplex** out)
{
    return dovrik::CComplexUndo::CreateInstance(out);
}
