#include "corbel/enum_unknowns.h"

#include <kestral/collections/ptr_list.h>

#include <limits>
#include <new>

// Idle enumerators, most recently released first. Whatever it still holds is
// deleted when the module unloads.
class CEnumUnknownPool {
public:
    CEnumUnknownPool() = default;
    ~CEnumUnknownPool()
    {
        while (!m_idle.IsEmpty())
            delete static_cast<CKQEnumUnknowns*>(m_idle.RemoveHead());
    }
    CEnumUnknownPool(const CEnumUnknownPool&) = delete;
    CEnumUnknownPool& operator=(const CEnumUnknownPool&) = delete;

    // Caller holds s_oFreeListLock for both.
    CKQEnumUnknowns* Take() { return m_idle.IsEmpty() ? nullptr : static_cast<CKQEnumUnknowns*>(m_idle.RemoveHead()); }
    bool Put(CKQEnumUnknowns* e) { return m_idle.AddHead(e) != nullptr; }

private:
    CKQPtrList m_idle;
};

// The lock is built first and destroyed last.
CKQLock CKQEnumUnknowns::s_oFreeListLock;
CEnumUnknownPool CKQEnumUnknowns::s_oFreeList;

CKQEnumUnknowns::~CKQEnumUnknowns()
{
    ReleaseElements();
}

void CKQEnumUnknowns::ReleaseElements()
{
    for (int i = 0; i < m_aUnknowns.GetSize(); ++i)
        if (auto* unknown = static_cast<IUnknown*>(m_aUnknowns[i]))
            unknown->Release();
    m_aUnknowns.RemoveAll();
}

HRESULT CKQEnumUnknowns::CreateInstance(REFIID iid, CKQEnumUnknowns** enumerator)
{
    if (!enumerator)
        return E_POINTER;
    *enumerator = nullptr;
    s_oFreeListLock.Lock();
    CKQEnumUnknowns* e = s_oFreeList.Take();
    if (!e)
        e = new (std::nothrow) CKQEnumUnknowns;
    if (e) {
        e->m_lRefCount.store(1);
        e->m_nCursor = 0;
        e->m_iid = iid;
    }
    s_oFreeListLock.Unlock();
    if (!e)
        return E_OUTOFMEMORY;
    *enumerator = e;
    return S_OK;
}

HRESULT CKQEnumUnknowns::AppendUnknown(IUnknown* unknown)
{
    if (!unknown)
        return E_POINTER;
    if (m_aUnknowns.GetSize() >= std::numeric_limits<int>::max())
        return E_FAIL;
    void* answer = nullptr;
    HRESULT hr = unknown->QueryInterface(m_iid, &answer);
    if (hr == E_NOINTERFACE)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    if (!m_aUnknowns.Add(answer)) {
        if (answer)
            static_cast<IUnknown*>(answer)->Release();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CKQEnumUnknowns::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumUnknown) {
        *ppv = static_cast<IEnumUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CKQEnumUnknowns::AddRef()
{
    return static_cast<ULONG>(++m_lRefCount);
}

STDMETHODIMP_(ULONG) CKQEnumUnknowns::Release()
{
    // One atomic step decides the last release, whichever thread makes it.
    LONG count = --m_lRefCount;
    if (count != 0)
        return static_cast<ULONG>(count);
    s_oFreeListLock.Lock();
    ReleaseElements();
    bool pooled = s_oFreeList.Put(this);
    s_oFreeListLock.Unlock();
    if (!pooled)
        delete this;
    return 0;
}

STDMETHODIMP CKQEnumUnknowns::Next(ULONG count, IUnknown** elements, ULONG* fetched)
{
    if ((!elements && count > 0) || (!fetched && count > 1))
        return E_POINTER;
    if (fetched)
        *fetched = 0;
    if (count == 0)
        return S_OK;
    int size = m_aUnknowns.GetSize();
    if (size == 0 || m_nCursor >= size)
        return S_FALSE;
    ULONG copied = 0;
    while (copied < count && m_nCursor < size) {
        auto* unknown = static_cast<IUnknown*>(m_aUnknowns[m_nCursor++]);
        if (unknown)
            unknown->AddRef();
        elements[copied++] = unknown;
    }
    if (fetched)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

STDMETHODIMP CKQEnumUnknowns::Skip(ULONG count)
{
    if (count == 0)
        return S_OK;
    int size = m_aUnknowns.GetSize();
    if (size == 0 || m_nCursor >= size)
        return S_FALSE;
    if (static_cast<ULONG>(size - m_nCursor) >= count) {
        m_nCursor += static_cast<int>(count);
        return S_OK;
    }
    m_nCursor = size;
    return S_FALSE;
}

STDMETHODIMP CKQEnumUnknowns::Reset()
{
    m_nCursor = 0;
    return S_OK;
}

STDMETHODIMP CKQEnumUnknowns::Clone(IEnumUnknown** clone)
{
    if (!clone)
        return E_POINTER;
    *clone = nullptr;
    CKQEnumUnknowns* copy = nullptr;
    HRESULT hr = CreateInstance(m_iid, &copy);
    if (FAILED(hr))
        return hr;
    copy->m_nCursor = m_nCursor;
    if (!copy->m_aUnknowns.Copy(m_aUnknowns)) {
        copy->Release();
        return E_OUTOFMEMORY;
    }
    for (int i = 0; i < copy->m_aUnknowns.GetSize(); ++i)
        if (auto* unknown = static_cast<IUnknown*>(copy->m_aUnknowns[i]))
            unknown->AddRef();
    *clone = copy;
    return S_OK;
}
