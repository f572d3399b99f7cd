#include "corbel/enum_guids.h"

#include <limits>
#include <new>

CKQEnumGUIDs::CKQEnumGUIDs(const CKQArray<GUID>& guids)
{
    m_aGUIDs.Copy(guids);
}

CKQEnumGUIDs::CKQEnumGUIDs(const CKQEnumGUIDs& other)
    : CKQCOMFace(other), m_nCursor(other.m_nCursor), m_aGUIDs(other.m_aGUIDs)
{
}

CKQEnumGUIDs& CKQEnumGUIDs::operator=(const CKQEnumGUIDs& other)
{
    if (this != &other) {
        m_nCursor = other.m_nCursor;
        m_aGUIDs.Copy(other.m_aGUIDs);
    }
    return *this;
}

STDMETHODIMP CKQEnumGUIDs::Next(ULONG count, GUID* guids, ULONG* fetched)
{
    if (!guids)
        return E_POINTER;
    ULONG copied = 0;
    while (copied < count && m_nCursor < m_aGUIDs.GetSize())
        guids[copied++] = m_aGUIDs[m_nCursor++];
    if (fetched)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

STDMETHODIMP CKQEnumGUIDs::Skip(ULONG count)
{
    // Past the end is allowed; the cursor only stops short of overflowing.
    long long cursor = static_cast<long long>(m_nCursor) + count;
    m_nCursor =
        cursor > std::numeric_limits<LONG>::max() ? std::numeric_limits<LONG>::max() : static_cast<LONG>(cursor);
    return m_nCursor >= m_aGUIDs.GetSize() ? S_FALSE : S_OK;
}

STDMETHODIMP CKQEnumGUIDs::Reset()
{
    m_nCursor = 0;
    return S_OK;
}

STDMETHODIMP CKQEnumGUIDs::Clone(IEnumGUID** clone)
{
    if (!clone)
        return E_POINTER;
    auto* copy = new (std::nothrow) CKQEnumGUIDs(*this);
    *clone = copy;
    return copy ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKQEnumGUIDs::AddGUID(REFGUID guid)
{
    return m_aGUIDs.Add(guid) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKQEnumGUIDs::AddGUIDs(const CKQArray<GUID>& guids)
{
    return m_aGUIDs.Append(guids) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKQEnumGUIDs::RemoveGUID(REFGUID guid)
{
    int index = m_aGUIDs.Find(guid);
    if (index < 0)
        return S_FALSE;
    m_aGUIDs.RemoveAt(index);
    return S_OK;
}

HRESULT CKQEnumGUIDs::RemoveGUIDs(const CKQArray<GUID>& guids)
{
    bool removed = false;
    for (int i = 0; i < guids.GetSize(); ++i)
        removed |= RemoveGUID(guids[i]) == S_OK;
    return removed ? S_OK : S_FALSE;
}
