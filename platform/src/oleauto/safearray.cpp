/*
 * Implements COM-style safe arrays as a calloc'ed header with its bounds plus one separate, zeroed
 * block of elements. The array owns its strings, interface references and variants: CopyElement is
 * the one path by which values enter or leave, and ReleaseElements gives them up when the array is
 * destroyed. Element positions come from Offset, which checks the indices first, and Count guards
 * the size arithmetic. Creation, copying and element access all rest on these helpers.
 */
#include "platform/variant.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Zero marks a type that no array can hold; SafeArrayCreate refuses it, so cbElements is never
// zero in an array made here and may be divided by.
UINT ElementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

USHORT Features(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR: return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_UNKNOWN: return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_DISPATCH: return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_VARIANT: return FADF_VARIANT | FADF_HAVEVARTYPE;
    default: return FADF_HAVEVARTYPE;
    }
}

// Number of elements, or false when the product does not fit.
bool Count(const SAFEARRAY* a, std::size_t& count)
{
    count = 1;
    // The division tests for overflow before multiplying. Bounds of 3 and 4 elements give 12; an
    // empty dimension skips the division and makes the product 0.
    for (USHORT d = 0; d < a->cDims; ++d) {
        std::size_t n = a->rgsabound[d].cElements;
        if (n != 0 && count > std::numeric_limits<std::size_t>::max() / n)
            return false;
        count *= n;
    }
    return true;
}

SAFEARRAY* AllocateHeader(VARTYPE vt, UINT dims)
{
    // SAFEARRAY already has room for one bound, so three dimensions add space for two more. The
    // zeroed memory also leaves pvData null and the lock count at 0.
    std::size_t bytes = sizeof(SAFEARRAY) + (dims > 1 ? (dims - 1) * sizeof(SAFEARRAYBOUND) : 0);
    auto* a = static_cast<SAFEARRAY*>(std::calloc(1, bytes));
    if (!a)
        return nullptr;
    a->cDims = static_cast<USHORT>(dims);
    a->fFeatures = Features(vt);
    a->cbElements = ElementSize(vt);
    a->vt = vt;
    return a;
}

// Gives up what the elements own but leaves the stale pointers in their slots, so the block must
// be freed right after. An array without elements has a null pvData and nothing to do.
void ReleaseElements(SAFEARRAY* a)
{
    std::size_t n;
    if (!a->pvData || !Count(a, n))
        return;
    for (std::size_t i = 0; i < n; ++i) {
        void* slot = static_cast<BYTE*>(a->pvData) + i * a->cbElements;
        switch (a->vt) {
        case VT_BSTR: SysFreeString(*static_cast<BSTR*>(slot)); break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (auto* p = *static_cast<IUnknown**>(slot))
                p->Release();
            break;
        case VT_VARIANT: VariantClear(static_cast<VARIANT*>(slot)); break;
        default: break;
        }
    }
}

// Byte offset of the element at `indices` (first index for the first dimension).
HRESULT Offset(SAFEARRAY* a, const LONG* indices, std::size_t& offset)
{
    std::size_t index = 0;
    std::size_t stride = 1;
    // The first dimension varies fastest. With 3 elements from 0 and 4 elements from 1, indices
    // {2, 3} become 2 and 2, so the index is 2 + 2 * 3 = 8, or byte 32 for VT_I4.
    for (USHORT d = 0; d < a->cDims; ++d) {
        const SAFEARRAYBOUND& b = a->rgsabound[d];
        // Subtracting in 64 bits keeps extreme indices and lower bounds from wrapping around. In
        // an empty dimension every index fails the check below, so callers do not go on to use a
        // null pvData.
        long long rel = static_cast<long long>(indices[d]) - b.lLbound;
        if (rel < 0 || rel >= static_cast<long long>(b.cElements))
            return DISP_E_BADINDEX;
        index += static_cast<std::size_t>(rel) * stride;
        stride *= b.cElements;
    }
    offset = index * a->cbElements;
    return S_OK;
}

// Replaces the value at dst with an own copy of src and frees the old one, so dst must hold a
// valid value or null, not leftover bytes.
HRESULT CopyElement(VARTYPE vt, void* dst, const void* src, UINT size)
{
    switch (vt) {
    case VT_BSTR: {
        BSTR s = *static_cast<const BSTR*>(src);
        BSTR copy = nullptr;
        if (s) {
            // The copy goes by the stored length, which keeps embedded null characters. It is made
            // before the old string is freed, so on failure the destination is unchanged.
            copy = SysAllocStringLen(s, SysStringLen(s));
            if (!copy)
                return E_OUTOFMEMORY;
        }
        SysFreeString(*static_cast<BSTR*>(dst));
        *static_cast<BSTR*>(dst) = copy;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        // AddRef comes before Release because both slots may hold the same object, whose last
        // reference could otherwise go.
        IUnknown* p = *static_cast<IUnknown* const*>(src);
        if (p)
            p->AddRef();
        if (auto* old = *static_cast<IUnknown**>(dst))
            old->Release();
        *static_cast<IUnknown**>(dst) = p;
        return S_OK;
    }
    case VT_VARIANT: return VariantCopy(static_cast<VARIANT*>(dst), static_cast<const VARIANT*>(src));
    default: std::memcpy(dst, src, size); return S_OK;
    }
}

} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds)
{
    // The dimension count must fit the 16-bit cDims.
    if (dims == 0 || dims > 0xFFFF || !bounds || ElementSize(vt) == 0)
        return nullptr;
    SAFEARRAY* a = AllocateHeader(vt, dims);
    if (!a)
        return nullptr;
    // Bounds are given with the first dimension first.
    for (UINT d = 0; d < dims; ++d)
        a->rgsabound[d] = bounds[d];
    std::size_t n;
    // Count covers the number of elements; the division then covers their size in bytes.
    if (!Count(a, n) || (n && n > std::numeric_limits<std::size_t>::max() / a->cbElements)) {
        std::free(a);
        return nullptr;
    }
    if (n) {
        // Zeroed slots are valid empty values: null strings, null interfaces and VT_EMPTY
        // variants. CopyElement and ReleaseElements depend on that. With no elements pvData stays
        // null.
        a->pvData = std::calloc(n, a->cbElements);
        if (!a->pvData) {
            std::free(a);
            return nullptr;
        }
    }
    return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements)
{
    SAFEARRAYBOUND bound{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (!array)
        return S_OK;
    // A locked array is left whole, so the caller can unlock it and try again.
    if (array->cLocks)
        return DISP_E_ARRAYISLOCKED;
    ReleaseElements(array);
    std::free(array->pvData);
    std::free(array);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy)
{
    if (!copy)
        return E_INVALIDARG;
    *copy = nullptr;
    if (!array)
        return S_OK;
    SAFEARRAY* c = SafeArrayCreate(array->vt, array->cDims, array->rgsabound);
    if (!c)
        return E_OUTOFMEMORY;
    std::size_t n = 0;
    // The result can be ignored: SafeArrayCreate has just accepted the same bounds.
    Count(array, n);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t at = i * array->cbElements;
        HRESULT hr = CopyElement(array->vt, static_cast<BYTE*>(c->pvData) + at,
                                 static_cast<const BYTE*>(array->pvData) + at, array->cbElements);
        if (FAILED(hr)) {
            // Slots not yet copied are still zero, so destroying the half-filled copy releases
            // just what was copied.
            SafeArrayDestroy(c);
            return hr;
        }
    }
    *copy = c;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt)
{
    if (!array || !vt)
        return E_INVALIDARG;
    *vt = array->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    if (dim < 1 || dim > array->cDims)
        return DISP_E_BADINDEX;
    *bound = array->rgsabound[dim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    if (dim < 1 || dim > array->cDims)
        return DISP_E_BADINDEX;
    // A lower bound of 1 with 4 elements gives 4; an empty dimension gives one less than its lower
    // bound.
    const SAFEARRAYBOUND& b = array->rgsabound[dim - 1];
    *bound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value)
{
    if (!array || !indices || !value)
        return E_INVALIDARG;
    std::size_t at;
    HRESULT hr = Offset(array, indices, at);
    if (FAILED(hr))
        return hr;
    const void* src = static_cast<const BYTE*>(array->pvData) + at;
    // The caller's slot is taken as empty.
    switch (array->vt) {
    // CopyElement frees what its destination held, so uninitialized memory here would be taken for
    // a live string or object. A value the caller still owns in the slot is therefore not freed,
    // and the copy put there becomes the caller's.
    case VT_BSTR: *static_cast<BSTR*>(value) = nullptr; break;
    case VT_UNKNOWN:
    case VT_DISPATCH: *static_cast<IUnknown**>(value) = nullptr; break;
    case VT_VARIANT: VariantInit(static_cast<VARIANT*>(value)); break;
    default: break;
    }
    return CopyElement(array->vt, value, src, array->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value)
{
    if (!array || !indices)
        return E_INVALIDARG;
    // For strings and interfaces the value is itself the pointer to store, so null is a legal
    // element; for other types it is an address to read from.
    if (!value && array->vt != VT_BSTR && array->vt != VT_UNKNOWN && array->vt != VT_DISPATCH)
        return E_INVALIDARG;
    std::size_t at;
    HRESULT hr = Offset(array, indices, at);
    if (FAILED(hr))
        return hr;
    void* dst = static_cast<BYTE*>(array->pvData) + at;
    // BSTR and interface elements are passed by value (the pointer itself).
    switch (array->vt) {
    case VT_BSTR: {
        // CopyElement expects the address of a slot, so the pointer is put in a local first. The
        // array stores its own copy, and the caller keeps the original.
        BSTR s = static_cast<BSTR>(value);
        return CopyElement(VT_BSTR, dst, &s, array->cbElements);
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        auto* p = static_cast<IUnknown*>(value);
        return CopyElement(array->vt, dst, &p, array->cbElements);
    }
    default: return CopyElement(array->vt, dst, value, array->cbElements);
    }
}
