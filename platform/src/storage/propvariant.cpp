/*
 * Initializes, clears and deep-copies PROPVARIANT records, deciding by the type tag who owns what.
 * Plain types are copied or zeroed as a whole; strings, blobs and identifiers have memory of their
 * own, interface pointers a reference, and arrays go through the SafeArray calls. Copying and
 * clearing must treat a type alike, so a new type needs a case in both. A record must be
 * initialized before it is first cleared, since clearing trusts its tag and pointers.
 */
#include "platform/propvariant.h"

#include <cstring>

namespace {

// Types whose value lies in the record itself.
bool IsPlainPropType(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_ERROR:
    case VT_FILETIME: return true;
    default: return false;
    }
}

} // namespace

void PropVariantInit(PROPVARIANT* v)
{
    if (v)
        std::memset(static_cast<void*>(v), 0, sizeof *v);
}

HRESULT PropVariantClear(PROPVARIANT* v)
{
    if (!v)
        return S_OK;
    if (IsPlainPropType(v->vt)) {
        PropVariantInit(v);
        return S_OK;
    }
    switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_LPSTR: CoTaskMemFree(v->pszVal); break;
    case VT_LPWSTR: CoTaskMemFree(v->pwszVal); break;
    case VT_CLSID: CoTaskMemFree(v->puuid); break;
    case VT_BLOB:
    case VT_BLOB_OBJECT: CoTaskMemFree(v->blob.pBlobData); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_STREAM:
    case VT_STORAGE:
    case VT_STREAMED_OBJECT:
    case VT_STORED_OBJECT:
        if (v->punkVal)
            v->punkVal->Release();
        break;
    default:
        // Only a plain array is accepted here; a vector, a by-reference value or an unknown type
        // is refused and the record left untouched.
        if (!(v->vt & VT_ARRAY) || (v->vt & (VT_VECTOR | VT_BYREF)))
            return DISP_E_BADVARTYPE;
        if (HRESULT hr = SafeArrayDestroy(v->parray); FAILED(hr))
            return hr;
        break;
    }
    // Zeroing the record drops the freed pointer, so clearing it a second time does nothing.
    PropVariantInit(v);
    return S_OK;
}

HRESULT PropVariantCopy(PROPVARIANT* dst, const PROPVARIANT* src)
{
    if (!dst || !src)
        return E_INVALIDARG;
    if (dst == src)
        return S_OK;
    // Works on a local copy, so a failure leaves dst as it was. On success dst is overwritten
    // without being cleared, so the caller must first release what it held.
    PROPVARIANT copy = *src;
    if (IsPlainPropType(src->vt)) {
        *dst = copy;
        return S_OK;
    }
    switch (src->vt) {
    case VT_BSTR:
        if (src->bstrVal && !(copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal))))
            return E_OUTOFMEMORY;
        break;
    case VT_LPSTR:
        if (src->pszVal) {
            std::size_t n = std::strlen(src->pszVal) + 1;
            if (!(copy.pszVal = static_cast<char*>(CoTaskMemAlloc(n))))
                return E_OUTOFMEMORY;
            std::memcpy(copy.pszVal, src->pszVal, n);
        }
        break;
    case VT_LPWSTR:
        if (src->pwszVal) {
            std::size_t n = (std::wcslen(src->pwszVal) + 1) * sizeof(wchar_t);
            if (!(copy.pwszVal = static_cast<wchar_t*>(CoTaskMemAlloc(n))))
                return E_OUTOFMEMORY;
            std::memcpy(copy.pwszVal, src->pwszVal, n);
        }
        break;
    case VT_CLSID:
        if (src->puuid) {
            if (!(copy.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)))))
                return E_OUTOFMEMORY;
            *copy.puuid = *src->puuid;
        }
        break;
    case VT_BLOB:
    case VT_BLOB_OBJECT:
        // A blob of size 0 gets a null pointer; otherwise both records would hold the source's
        // pointer.
        copy.blob.pBlobData = nullptr;
        if (src->blob.cbSize) {
            if (!src->blob.pBlobData)
                return E_INVALIDARG;
            if (!(copy.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(src->blob.cbSize))))
                return E_OUTOFMEMORY;
            std::memcpy(copy.blob.pBlobData, src->blob.pBlobData, src->blob.cbSize);
        }
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_STREAM:
    case VT_STORAGE:
    case VT_STREAMED_OBJECT:
    case VT_STORED_OBJECT:
        // The pointer itself was copied with the record; the copy only needs its own reference,
        // which PropVariantClear gives back.
        if (src->punkVal)
            src->punkVal->AddRef();
        break;
    default:
        if (!(src->vt & VT_ARRAY) || (src->vt & (VT_VECTOR | VT_BYREF)))
            return DISP_E_BADVARTYPE;
        if (HRESULT hr = SafeArrayCopy(src->parray, &copy.parray); FAILED(hr))
            return hr;
        break;
    }
    *dst = copy;
    return S_OK;
}

HRESULT FreePropVariantArray(ULONG count, PROPVARIANT* values)
{
    if (!values)
        return E_INVALIDARG;
    // Goes on past a record that can't be cleared, so the rest are still freed.
    for (ULONG i = 0; i < count; ++i)
        PropVariantClear(&values[i]);
    return S_OK;
}
