#include "corbel/variant.h"

#include "text/ansi_text.h"

#include <charconv>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

bool IsInterfaceType(VARTYPE vt)
{
    return vt == VT_DISPATCH || vt == VT_UNKNOWN || (vt >= VT_STREAM && vt <= VT_STORED_OBJECT);
}

// Types whose value is plain data inside the record: the automation's and
// the record's own handle and identifier types.
bool IsPlainType(VARTYPE vt)
{
    return platform::IsPlainVariantType(vt) || vt == VT_HRESULT || vt == VT_FILETIME || vt == VT_CF ||
           vt == VT_CLSID || vt == VT_KQGUID;
}

bool IsAnsiStringType(VARTYPE vt) { return vt == VT_LPSTR || vt == VT_KQ_ANSI_BYREF; }
bool IsWideStringType(VARTYPE vt) { return vt == VT_LPWSTR || vt == VT_KQ_WIDE_BYREF; }

char* CopyAnsi(const char* text)
{
    std::size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(CoTaskMemAlloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

wchar_t* CopyWide(const wchar_t* text, std::size_t length)
{
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
    if (copy) {
        std::wmemcpy(copy, text, length);
        copy[length] = L'\0';
    }
    return copy;
}

wchar_t* CopyWide(const wchar_t* text) { return CopyWide(text, std::wcslen(text)); }

HRESULT CopyBlob(const BLOB& src, BLOB& dst)
{
    dst.cbSize = src.cbSize;
    dst.pBlobData = nullptr;
    if (src.cbSize == 0)
        return S_OK;
    if (!src.pBlobData)
        return E_INVALIDARG;
    dst.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(src.cbSize));
    if (!dst.pBlobData) {
        dst.cbSize = 0;
        return E_OUTOFMEMORY;
    }
    std::memcpy(dst.pBlobData, src.pBlobData, src.cbSize);
    return S_OK;
}

// The plain values that the automation and property-set records hold in the
// same field as the variant; false for any other type.
template <class Dst, class Src> bool CopyScalar(VARTYPE vt, Dst& d, const Src& s)
{
    switch (vt) {
    case VT_I2: d.iVal = s.iVal; return true;
    case VT_I4: d.lVal = s.lVal; return true;
    case VT_R4: d.fltVal = s.fltVal; return true;
    case VT_R8: d.dblVal = s.dblVal; return true;
    case VT_CY: d.cyVal = s.cyVal; return true;
    case VT_DATE: d.date = s.date; return true;
    case VT_ERROR: d.scode = s.scode; return true;
    case VT_UI1: d.bVal = s.bVal; return true;
    case VT_UI2: d.uiVal = s.uiVal; return true;
    case VT_UI4: d.ulVal = s.ulVal; return true;
    default: return false;
    }
}

// The further integer types an automation VARIANT holds.
template <class Dst, class Src> bool CopyOleInteger(VARTYPE vt, Dst& d, const Src& s)
{
    switch (vt) {
    case VT_I1: d.cVal = s.cVal; return true;
    case VT_I8: d.llVal = s.llVal; return true;
    case VT_UI8: d.ullVal = s.ullVal; return true;
    case VT_INT: d.intVal = s.intVal; return true;
    case VT_UINT: d.uintVal = s.uintVal; return true;
    default: return false;
    }
}

// Empty, null, array and plain values, which the automation variant and the
// system's variant hold alike; S_FALSE when the value is none of them.
template <class Dst, class Src> HRESULT CopyAlike(Dst& dst, const Src& src, bool arrayFailureMatters)
{
    VARTYPE vt = src.vt;
    if (vt == VT_EMPTY || vt == VT_NULL) {
        dst.vt = vt;
        return S_OK;
    }
    if ((vt & VT_ARRAY) && !(vt & VT_BYREF)) {
        SAFEARRAY* copy = nullptr;
        HRESULT hr = SafeArrayCopy(src.parray, &copy);
        if (FAILED(hr) && arrayFailureMatters)
            return hr;
        dst.vt = vt;
        dst.parray = copy;
        return S_OK;
    }
    if (CopyScalar(vt, dst, src) || CopyOleInteger(vt, dst, src)) {
        dst.vt = vt;
        return S_OK;
    }
    return S_FALSE;
}

} // namespace

void KQVariantInit(KQVARIANT* v)
{
    if (v)
        std::memset(static_cast<void*>(v), 0, sizeof *v);
}

HRESULT KQVariantClear(KQVARIANT* v)
{
    if (!v)
        return E_POINTER;
    VARTYPE vt = v->vt;
    if ((vt & VT_ARRAY) && !(vt & VT_BYREF)) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        KQVariantInit(v);
        return hr;
    }
    if (vt == VT_BSTR) {
        SysFreeString(v->bstrVal);
    } else if (IsInterfaceType(vt)) {
        if (v->punkVal)
            v->punkVal->Release();
    } else if (IsAnsiStringType(vt) || IsWideStringType(vt)) {
        // The two by-reference codes hold task-memory copies made by the
        // constructors, freed like the plain string types.
        CoTaskMemFree(v->pszVal);
    } else if (vt == VT_BLOB || vt == VT_BLOB_OBJECT) {
        CoTaskMemFree(v->blob.pBlobData);
    } else if (!IsPlainType(vt)) {
        return DISP_E_BADVARTYPE;
    }
    KQVariantInit(v);
    return S_OK;
}

HRESULT KQVariantCopy(KQVARIANT* dst, const KQVARIANT* src)
{
    if (!dst || !src)
        return E_POINTER;
    if (dst == src)
        return S_FALSE;
    HRESULT hr = KQVariantClear(dst);
    if (FAILED(hr))
        return hr;
    VARTYPE vt = src->vt;
    if ((vt & VT_ARRAY) && !(vt & VT_BYREF)) {
        SAFEARRAY* copy = nullptr;
        hr = SafeArrayCopy(src->parray, &copy);
        if (FAILED(hr))
            return hr;
        dst->vt = vt;
        dst->parray = copy;
        return S_OK;
    }
    if (vt == VT_BSTR) {
        BSTR copy = nullptr;
        if (src->bstrVal && !(copy = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal))))
            return E_OUTOFMEMORY;
        dst->vt = vt;
        dst->bstrVal = copy;
        return S_OK;
    }
    if (IsAnsiStringType(vt)) {
        char* copy = nullptr;
        if (src->pszVal && !(copy = CopyAnsi(src->pszVal)))
            return E_OUTOFMEMORY;
        dst->vt = vt;
        dst->pszVal = copy;
        return S_OK;
    }
    if (IsWideStringType(vt)) {
        wchar_t* copy = nullptr;
        if (src->pwszVal && !(copy = CopyWide(src->pwszVal)))
            return E_OUTOFMEMORY;
        dst->vt = vt;
        dst->pwszVal = copy;
        return S_OK;
    }
    if (vt == VT_BLOB || vt == VT_BLOB_OBJECT) {
        BLOB copy{};
        hr = CopyBlob(src->blob, copy);
        if (FAILED(hr))
            return hr;
        dst->vt = vt;
        dst->blob = copy;
        return S_OK;
    }
    if (IsInterfaceType(vt)) {
        if (src->punkVal)
            src->punkVal->AddRef();
        *dst = *src;
        return S_OK;
    }
    if (!IsPlainType(vt))
        return DISP_E_BADVARTYPE;
    *dst = *src;
    return S_OK;
}

// ---- OLE VARIANT ----

HRESULT KQVariantCopyFromOle(KQVARIANT* dst, const VARIANT* src)
{
    if (!dst || !src)
        return E_POINTER;
    HRESULT hr = KQVariantClear(dst);
    if (FAILED(hr))
        return hr;
    VARTYPE vt = src->vt;
    // An array that cannot be copied comes over empty.
    hr = CopyAlike(*dst, *src, false);
    if (hr != S_FALSE)
        return hr;
    switch (vt) {
    case VT_BSTR:
        if (src->bstrVal && !(dst->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal))))
            return E_OUTOFMEMORY;
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        dst->punkVal = src->punkVal;
        if (dst->punkVal)
            dst->punkVal->AddRef();
        break;
    case VT_BOOL: dst->boolVal = src->boolVal ? 1 : 0; break;
    default: return DISP_E_BADVARTYPE;
    }
    dst->vt = vt;
    return S_OK;
}

HRESULT KQVariantCopyToOle(VARIANT* dst, const KQVARIANT* src)
{
    if (!dst || !src)
        return E_POINTER;
    HRESULT hr = VariantClear(dst);
    if (FAILED(hr))
        return hr;
    VARTYPE vt = src->vt;
    hr = CopyAlike(*dst, *src, true);
    if (hr != S_FALSE)
        return hr;
    switch (vt) {
    case VT_BSTR:
    case VT_LPWSTR: {
        const wchar_t* text = src->bstrVal;
        std::size_t n = !text ? 0 : (vt == VT_BSTR ? SysStringLen(src->bstrVal) : std::wcslen(text));
        if (text && !(dst->bstrVal = SysAllocStringLen(text, static_cast<UINT>(n))))
            return E_OUTOFMEMORY;
        vt = VT_BSTR;
        break;
    }
    case VT_DISPATCH:
        dst->pdispVal = src->pdispVal;
        if (dst->pdispVal)
            dst->pdispVal->AddRef();
        break;
    case VT_UNKNOWN:
    case VT_STREAM:
    case VT_STORAGE:
    case VT_STREAMED_OBJECT:
    case VT_STORED_OBJECT:
        dst->punkVal = src->punkVal;
        if (dst->punkVal)
            dst->punkVal->AddRef();
        vt = VT_UNKNOWN;
        break;
    case VT_BOOL: dst->boolVal = src->boolVal ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_HRESULT:
        dst->scode = src->hrVal;
        vt = VT_ERROR;
        break;
    default: return DISP_E_BADVARTYPE;
    }
    dst->vt = vt;
    return S_OK;
}

// ---- PROPVARIANT ----

HRESULT KQVariantCopyFromProp(KQVARIANT* dst, PROPVARIANT* src)
{
    if (!dst || !src)
        return E_POINTER;
    HRESULT hr = KQVariantClear(dst);
    if (FAILED(hr))
        return hr;
    VARTYPE vt = src->vt;
    if (CopyScalar(vt, *dst, *src)) {
        dst->vt = vt;
        return S_OK;
    }
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_BOOL: dst->boolVal = src->boolVal ? 1 : 0; break;
    case VT_I8: dst->llVal = src->hVal.QuadPart; break;
    case VT_UI8: dst->ullVal = src->uhVal.QuadPart; break;
    case VT_FILETIME: dst->filetime = src->filetime; break;
    case VT_BSTR:
        if (src->bstrVal && !(dst->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal))))
            return E_OUTOFMEMORY;
        break;
    case VT_LPSTR:
        if (src->pszVal && !(dst->pszVal = CopyAnsi(src->pszVal)))
            return E_OUTOFMEMORY;
        break;
    case VT_LPWSTR:
        if (src->pwszVal && !(dst->pwszVal = CopyWide(src->pwszVal)))
            return E_OUTOFMEMORY;
        break;
    case VT_BLOB:
    case VT_BLOB_OBJECT:
        hr = CopyBlob(src->blob, dst->blob);
        if (FAILED(hr))
            return hr;
        vt = VT_BLOB;
        break;
    case VT_STREAM:
    case VT_STORAGE:
    case VT_STREAMED_OBJECT:
    case VT_STORED_OBJECT:
        dst->punkVal = src->punkVal;
        if (dst->punkVal)
            dst->punkVal->AddRef();
        break;
    case VT_CLSID: dst->guid = src->puuid ? *src->puuid : GUID_NULL; break;
    default: return DISP_E_BADVARTYPE;
    }
    dst->vt = vt;
    return S_OK;
}

HRESULT KQVariantCopyToProp(PROPVARIANT* dst, const KQVARIANT* src)
{
    if (!dst || !src)
        return E_POINTER;
    HRESULT hr = PropVariantClear(dst);
    if (FAILED(hr))
        return hr;
    PROPVARIANT out;
    PropVariantInit(&out);
    VARTYPE vt = src->vt;
    bool plain = CopyScalar(vt, out, *src);
    switch (plain ? static_cast<VARTYPE>(VT_EMPTY) : vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_BOOL: out.boolVal = src->boolVal ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_I8: out.hVal.QuadPart = src->llVal; break;
    case VT_UI8: out.uhVal.QuadPart = src->ullVal; break;
    case VT_FILETIME: out.filetime = src->filetime; break;
    case VT_BSTR:
        if (src->bstrVal && !(out.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal))))
            return E_OUTOFMEMORY;
        break;
    case VT_LPSTR:
        if (src->pszVal && !(out.pszVal = CopyAnsi(src->pszVal)))
            return E_OUTOFMEMORY;
        break;
    case VT_LPWSTR:
        if (src->pwszVal && !(out.pwszVal = CopyWide(src->pwszVal)))
            return E_OUTOFMEMORY;
        break;
    case VT_BLOB:
    case VT_BLOB_OBJECT:
        hr = CopyBlob(src->blob, out.blob);
        if (FAILED(hr))
            return hr;
        vt = VT_BLOB;
        break;
    case VT_STREAM:
    case VT_STORAGE:
    case VT_STREAMED_OBJECT:
    case VT_STORED_OBJECT:
        out.punkVal = src->punkVal;
        if (out.punkVal)
            out.punkVal->AddRef();
        break;
    case VT_CLSID:
    case VT_KQGUID:
        if (src->guid != GUID_NULL) {
            out.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
            if (!out.puuid)
                return E_OUTOFMEMORY;
            *out.puuid = src->guid;
        }
        vt = VT_CLSID;
        break;
    default: return DISP_E_BADVARTYPE;
    }
    out.vt = vt;
    *dst = out;
    return S_OK;
}

// ---- comparison ----

namespace {

HRESULT SameObject(IUnknown* a, IUnknown* b, REFIID iid)
{
    if (!a && !b)
        return S_OK;
    if (!a || !b)
        return S_FALSE;
    IUnknown* ia = nullptr;
    IUnknown* ib = nullptr;
    HRESULT hr = a->QueryInterface(iid, reinterpret_cast<void**>(&ia));
    if (FAILED(hr))
        return hr;
    hr = b->QueryInterface(iid, reinterpret_cast<void**>(&ib));
    if (FAILED(hr)) {
        ia->Release();
        return hr;
    }
    bool same = ia == ib;
    ia->Release();
    ib->Release();
    return same ? S_OK : S_FALSE;
}

HRESULT CompareArrays(SAFEARRAY* a, SAFEARRAY* b)
{
    if (!a && !b)
        return S_OK;
    if (!a || !b)
        return S_FALSE;
    if (a->cDims != b->cDims)
        return S_FALSE;
    if (a->cDims > 1)
        return E_NOTIMPL;
    if (a->rgsabound[0].cElements != b->rgsabound[0].cElements || a->rgsabound[0].lLbound != b->rgsabound[0].lLbound)
        return S_FALSE;
    for (ULONG i = 0; i < a->rgsabound[0].cElements; ++i) {
        LONG index = a->rgsabound[0].lLbound + static_cast<LONG>(i);
        VARIANT ea, eb;
        VariantInit(&ea);
        VariantInit(&eb);
        HRESULT hr = SafeArrayGetElement(a, &index, &ea);
        if (SUCCEEDED(hr))
            hr = SafeArrayGetElement(b, &index, &eb);
        KQVARIANT ka, kb;
        KQVariantInit(&ka);
        KQVariantInit(&kb);
        if (SUCCEEDED(hr))
            hr = KQVariantCopyFromOle(&ka, &ea);
        if (SUCCEEDED(hr))
            hr = KQVariantCopyFromOle(&kb, &eb);
        if (SUCCEEDED(hr))
            hr = KQVariantCompare(&ka, &kb);
        KQVariantClear(&ka);
        KQVariantClear(&kb);
        VariantClear(&ea);
        VariantClear(&eb);
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

} // namespace

HRESULT KQVariantCompare(const KQVARIANT* a, const KQVARIANT* b)
{
    if (!a && !b)
        return S_OK;
    if (!a || !b)
        return S_FALSE;
    if (a->vt == VT_EMPTY && b->vt == VT_EMPTY)
        return S_OK;
    if (a->vt != b->vt)
        return S_FALSE;
    auto result = [](bool equal) { return equal ? S_OK : S_FALSE; };
    switch (a->vt) {
    case VT_NULL: return S_OK;
    case VT_I2:
    case VT_UI2:
    case VT_CF: return result(a->uiVal == b->uiVal);
    case VT_I4:
    case VT_ERROR:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_HRESULT: return result(a->ulVal == b->ulVal);
    case VT_R4: return result(a->fltVal == b->fltVal);
    case VT_R8: return result(a->dblVal == b->dblVal);
    case VT_CY:
    case VT_DATE:
    case VT_FILETIME:
    case VT_I8:
    case VT_UI8: return result(std::memcmp(a->raw, b->raw, 8) == 0);
    case VT_I1:
    case VT_UI1: return result(a->bVal == b->bVal);
    case VT_BOOL: return result((a->boolVal != 0) == (b->boolVal != 0));
    case VT_CLSID:
    case VT_KQGUID: return result(a->guid == b->guid);
    case VT_BSTR:
        if (!a->bstrVal || !b->bstrVal)
            return result(!a->bstrVal && !b->bstrVal);
        return result(SysStringLen(a->bstrVal) == SysStringLen(b->bstrVal) &&
                      std::wmemcmp(a->bstrVal, b->bstrVal, SysStringLen(a->bstrVal)) == 0);
    case VT_LPSTR:
    case VT_KQ_ANSI_BYREF:
        if (!a->pszVal || !b->pszVal)
            return result(!a->pszVal && !b->pszVal);
        return result(std::strcmp(a->pszVal, b->pszVal) == 0);
    case VT_LPWSTR:
    case VT_KQ_WIDE_BYREF:
        if (!a->pwszVal || !b->pwszVal)
            return result(!a->pwszVal && !b->pwszVal);
        return result(std::wcscmp(a->pwszVal, b->pwszVal) == 0);
    case VT_BLOB:
    case VT_BLOB_OBJECT:
        if (a->blob.cbSize != b->blob.cbSize)
            return S_FALSE;
        return result(a->blob.cbSize == 0 || std::memcmp(a->blob.pBlobData, b->blob.pBlobData, a->blob.cbSize) == 0);
    case VT_DISPATCH: return SameObject(a->punkVal, b->punkVal, IID_IDispatch);
    case VT_UNKNOWN:
    case VT_STREAM:
    case VT_STORAGE:
    case VT_STREAMED_OBJECT:
    case VT_STORED_OBJECT: return SameObject(a->punkVal, b->punkVal, IID_IUnknown);
    case VT_ARRAY | VT_VARIANT: return CompareArrays(a->parray, b->parray);
    default: return DISP_E_BADVARTYPE;
    }
}

// ---- text ----

HRESULT KQVariantFormat(const KQVARIANT* v, wchar_t* text, std::size_t length)
{
    if (!v || !text)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    std::wstring out;
    wchar_t buffer[64];
    switch (v->vt) {
    case VT_I2: std::swprintf(buffer, 64, L"%hd", v->iVal), out = buffer; break;
    case VT_I4: std::swprintf(buffer, 64, L"%d", v->lVal), out = buffer; break;
    case VT_R4:
    case VT_R8: {
        // Six decimals with '.', whatever the process's locale.
        char digits[400];
        double x = v->vt == VT_R4 ? static_cast<double>(v->fltVal) : v->dblVal;
        auto r = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed, 6);
        out = corbel::AnsiToWide(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
        break;
    }
    case VT_BOOL: out = v->boolVal ? L"True" : L"False"; break;
    case VT_I1: out.assign(1, static_cast<wchar_t>(static_cast<unsigned char>(v->cVal))); break;
    case VT_UI1: out = std::to_wstring(v->bVal); break;
    case VT_UI2: out = std::to_wstring(v->uiVal); break;
    case VT_UI4:
    case VT_UINT: out = std::to_wstring(v->ulVal); break;
    case VT_I8: out = std::to_wstring(v->llVal); break;
    case VT_UI8: out = std::to_wstring(v->ullVal); break;
    case VT_INT: out = std::to_wstring(v->intVal); break;
    case VT_LPSTR:
        if (v->pszVal)
            out = corbel::AnsiToWide(v->pszVal);
        break;
    case VT_BSTR:
        if (v->bstrVal)
            out.assign(v->bstrVal, SysStringLen(v->bstrVal));
        break;
    case VT_LPWSTR:
        if (v->pwszVal)
            out = v->pwszVal;
        break;
    case VT_CLSID:
    case VT_KQGUID: out = platform::GuidToString(v->guid); break;
    default: return DISP_E_BADVARTYPE;
    }
    std::size_t n = std::min(out.size(), length - 1);
    std::wmemcpy(text, out.data(), n);
    text[n] = L'\0';
    return S_OK;
}
