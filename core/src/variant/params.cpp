#include "corbel/variant.h"

#include <cstring>
#include <limits>

namespace {

template <class T> T* Reallocate(T* data, ULONG n)
{
    if (static_cast<std::size_t>(n) > std::numeric_limits<std::size_t>::max() / sizeof(T))
        return nullptr;
    return static_cast<T*>(CoTaskMemRealloc(data, static_cast<std::size_t>(n) * sizeof(T)));
}

template <class T> T* Allocate(ULONG n) { return Reallocate<T>(nullptr, n); }

} // namespace

void KQParamsInit(KQPARAMS* p)
{
    if (p)
        std::memset(static_cast<void*>(p), 0, sizeof *p);
}

void KQParamsDelete(KQPARAMS* p)
{
    if (!p)
        return;
    if (p->pValues)
        for (ULONG i = 0; i < p->ulCount; ++i)
            KQVariantClear(&p->pValues[i]);
    CoTaskMemFree(p->pValues);
    p->pValues = nullptr;
    // The identifier array is freed whether or not the flag says it carries
    // identifiers: SetSize allocates it for every list.
    CoTaskMemFree(p->pIds);
    p->pIds = nullptr;
}

void KQParamsClear(KQPARAMS* p)
{
    KQParamsDelete(p);
    KQParamsInit(p);
}

HRESULT KQParamsSetSize(KQPARAMS* p, ULONG n)
{
    if (!p)
        return E_INVALIDARG;
    if (n == 0)
        return S_FALSE;
    for (ULONG i = n; i < p->ulCount; ++i)
        KQVariantClear(&p->pValues[i]);
    ULONG old = p->ulCount < n ? p->ulCount : n;
    if (p->ulCount > n)
        p->ulCount = n;
    GUID* ids = Reallocate(p->pIds, n);
    if (!ids)
        return E_OUTOFMEMORY;
    p->pIds = ids;
    KQVARIANT* values = Reallocate(p->pValues, n);
    if (!values)
        return E_OUTOFMEMORY;
    p->pValues = values;
    if (n > old) {
        std::memset(static_cast<void*>(ids + old), 0, (n - old) * sizeof(GUID));
        std::memset(static_cast<void*>(values + old), 0, (n - old) * sizeof(KQVARIANT));
    }
    p->ulCount = n;
    return S_OK;
}

HRESULT KQParamsAddParam(KQPARAMS* p, REFGUID id, const KQVARIANT* value, ULONG index)
{
    if (!p || !value)
        return E_INVALIDARG;
    if (index >= p->ulCount || !p->pValues)
        return E_INVALIDARG;
    if (id != GUID_NULL) {
        if (!p->pIds)
            return E_INVALIDARG;
        p->pIds[index] = id;
        p->bHasIds = TRUE;
    }
    return KQVariantCopy(&p->pValues[index], value);
}

HRESULT KQParamsCopy(KQPARAMS* dst, const KQPARAMS* src)
{
    if (!dst || !src)
        return E_POINTER;
    if (dst == src)
        return S_OK;
    KQParamsClear(dst);
    if (src->ulCount == 0)
        return S_OK;
    KQVARIANT* values = Allocate<KQVARIANT>(src->ulCount);
    if (!values)
        return E_OUTOFMEMORY;
    std::memset(static_cast<void*>(values), 0, src->ulCount * sizeof(KQVARIANT));
    dst->pValues = values;
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < src->ulCount; ++i) {
        hr = KQVariantCopy(&values[i], &src->pValues[i]);
        if (FAILED(hr))
            break;
        dst->ulCount = i + 1;
    }
    if (SUCCEEDED(hr) && src->bHasIds && src->pIds) {
        dst->pIds = Allocate<GUID>(src->ulCount);
        if (!dst->pIds) {
            hr = E_OUTOFMEMORY;
        } else {
            std::memcpy(static_cast<void*>(dst->pIds), src->pIds, src->ulCount * sizeof(GUID));
            dst->bHasIds = TRUE;
        }
    }
    if (FAILED(hr)) {
        KQParamsClear(dst);
        return hr;
    }
    return S_OK;
}

HRESULT KQParamsGetParameter(const KQPARAMS* p, REFGUID id, KQVARIANT* out)
{
    if (!p || !out)
        return E_POINTER;
    if (!p->bHasIds || !p->pIds)
        return E_NOTIMPL;
    for (ULONG i = 0; i < p->ulCount; ++i)
        if (p->pIds[i] == id)
            return KQVariantCopy(out, &p->pValues[i]);
    return S_FALSE;
}

HRESULT KQParamsCompare(const KQPARAMS* a, const KQPARAMS* b)
{
    if (a == b)
        return S_OK;
    if (!a || !b)
        return (a ? a->ulCount : b->ulCount) == 0 ? S_OK : S_FALSE;
    if (a->ulCount == 0 && b->ulCount == 0)
        return S_OK;
    bool aIds = a->bHasIds && a->pIds;
    bool bIds = b->bHasIds && b->pIds;
    if (a->ulCount != b->ulCount || aIds != bIds)
        return S_FALSE;
    for (ULONG i = 0; i < a->ulCount; ++i) {
        const KQVARIANT* other = nullptr;
        if (aIds) {
            for (ULONG j = 0; j < b->ulCount && !other; ++j)
                if (b->pIds[j] == a->pIds[i])
                    other = &b->pValues[j];
            if (!other)
                return S_FALSE;
        } else {
            other = &b->pValues[i];
        }
        HRESULT hr = KQVariantCompare(&a->pValues[i], other);
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

// ---- CKQParams ----

CKQParams::CKQParams() { KQParamsInit(&m_p); }

CKQParams::CKQParams(const CKQParams& other)
{
    KQParamsInit(&m_p);
    KQParamsCopy(&m_p, &other.m_p);
}

CKQParams::CKQParams(const KQPARAMS* other)
{
    KQParamsInit(&m_p);
    if (other)
        KQParamsCopy(&m_p, other);
}

CKQParams::CKQParams(const KQPARAMS& other)
{
    KQParamsInit(&m_p);
    KQParamsCopy(&m_p, &other);
}

CKQParams::~CKQParams() { KQParamsDelete(&m_p); }

CKQParams& CKQParams::operator=(const KQPARAMS& other)
{
    if (&other != &m_p)
        KQParamsCopy(&m_p, &other);
    return *this;
}

CKQParams& CKQParams::operator=(const KQPARAMS* other)
{
    if (!other)
        KQParamsClear(&m_p);
    else if (other != &m_p)
        KQParamsCopy(&m_p, other);
    return *this;
}

HRESULT CKQParams::Append(const KQPARAMS& other)
{
    ULONG old = m_p.ulCount;
    ULONG added = other.ulCount;
    if (added == 0)
        return S_OK;
    if (&other == &m_p) {
        CKQParams copy(other);
        return Append(copy.m_p);
    }
    HRESULT hr = SetSize(old + added);
    if (FAILED(hr))
        return hr;
    for (ULONG i = 0; i < added; ++i) {
        const GUID& id = other.bHasIds && other.pIds ? other.pIds[i] : GUID_NULL;
        hr = AddParam(id, &other.pValues[i], old + i);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

CKQParams& CKQParams::operator|=(KQPARAMS& other)
{
    Append(other);
    return *this;
}

CKQParams& CKQParams::operator|(const KQPARAMS* other)
{
    if (other)
        Append(*other);
    return *this;
}

CKQParams::operator const KQPARAMS*() const { return &m_p; }
CKQParams::operator KQPARAMS*() { return &m_p; }

HRESULT CKQParams::AddParam(REFGUID id, const KQVARIANT* value, ULONG index)
{
    return KQParamsAddParam(&m_p, id, value, index);
}

HRESULT CKQParams::SetSize(ULONG n)
{
    if (n == 0) {
        KQParamsClear(&m_p);
        return S_OK;
    }
    return KQParamsSetSize(&m_p, n);
}
