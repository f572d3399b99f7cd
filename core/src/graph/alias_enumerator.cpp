#include "corbel/alias_enumerator.h"

#include <new>

namespace {

// Answered only by CKQEnumDataAliases, with the object itself: the way to
// know that an enumerator's list can be shared.
// {C7A2F0D4-3B61-4E8B-9A1F-6D20B7E4C115}
DEFINE_GUID(IID_CKQEnumDataAliasesSelf, 0xC7A2F0D4, 0x3B61, 0x4E8B, 0x9A, 0x1F, 0x6D, 0x20, 0xB7, 0xE4, 0xC1, 0x15);

} // namespace

CKQEnumDataAliases::CKQEnumDataAliases(const CKQEnumDataAliases& other) : CKQDataAliasArray(other), RecordEnumerator()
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
    return RecordEnumerator::QueryInterface(riid, ppv);
}
