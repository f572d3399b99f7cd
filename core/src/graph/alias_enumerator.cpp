#include "corbel/alias_enumerator.h"

#include <algorithm>
#include <new>

namespace {

// Answered only by CKQEnumDataAliases, with the object itself: the way to
// know that an enumerator's list can be shared.
// {C7A2F0D4-3B61-4E8B-9A1F-6D20B7E4C115}
DEFINE_GUID(IID_CKQEnumDataAliasesSelf, 0xC7A2F0D4, 0x3B61, 0x4E8B, 0x9A, 0x1F, 0x6D, 0x20, 0xB7, 0xE4, 0xC1, 0x15);

} // namespace

CKQEnumDataAliases::CKQEnumDataAliases(const CKQEnumDataAliases& other)
    : CKQDataAliasArray(other), m_cursor(other.m_cursor)
{
}

CKQEnumDataAliases::CKQEnumDataAliases(IKQEnumGraphDataAliases* other) : CKQDataAliasArray(ArrayOf(other))
{
}

CKQDataAliasArray CKQEnumDataAliases::ArrayOf(IKQEnumGraphDataAliases* aliases)
{
    CKQDataAliasArray out;
    if (!aliases)
        return out;
    CKQEnumDataAliases* own = nullptr;
    if (SUCCEEDED(aliases->QueryInterface(IID_CKQEnumDataAliasesSelf, reinterpret_cast<void**>(&own))) && own)
        return *own;
    platform::ComPtr<IKQEnumGraphDataAliases> walk;
    if (FAILED(aliases->Clone(walk.put())) || !walk || FAILED(walk->Reset()))
        return out;
    tagKQGRAPHDATAALIAS alias{};
    ULONG fetched = 0;
    while (walk->Next(1, &alias, &fetched) == S_OK && fetched == 1)
        if (FAILED(out.AddAlias(alias)))
            break;
    return out;
}

STDMETHODIMP CKQEnumDataAliases::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_CKQEnumDataAliasesSelf) {
        *ppv = this; // no reference: the caller only reads through it
        return S_OK;
    }
    if (riid != IID_IUnknown && riid != IID_IKQEnumGraphDataAliases) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IKQEnumGraphDataAliases*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQEnumDataAliases::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

STDMETHODIMP CKQEnumDataAliases::Next(ULONG count, tagKQGRAPHDATAALIAS* out, ULONG* fetched)
{
    if ((count > 0 && !out) || (count > 1 && !fetched))
        return E_POINTER;
    const ULONG total = GetNumAliases();
    const ULONG n = m_cursor < total ? std::min(count, total - m_cursor) : 0;
    for (ULONG i = 0; i < n; ++i)
        out[i] = GetAlias(m_cursor + i);
    m_cursor += n;
    if (fetched)
        *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

STDMETHODIMP CKQEnumDataAliases::Skip(ULONG count)
{
    if (count == 0)
        return S_OK;
    const ULONG total = GetNumAliases();
    if (m_cursor >= total || count > total - m_cursor) {
        m_cursor = total;
        return S_FALSE;
    }
    m_cursor += count;
    return S_OK;
}

STDMETHODIMP CKQEnumDataAliases::Clone(IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    auto* copy = new (std::nothrow) CKQEnumDataAliases(*this);
    if (!copy)
        return E_OUTOFMEMORY;
    copy->m_refs = 1;
    *out = copy;
    return S_OK;
}
