#include "corbel/variant.h"

#include "text/ansi_text.h"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>
#include <string>

namespace {

bool IsNumeric(VARTYPE vt)
{
    switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT: return true;
    default: return false;
    }
}


// A numeric source read as what its type says.
struct Number {
    enum { Signed, Unsigned, Floating } kind;
    long long s;
    unsigned long long u;
    double d;
};

Number Read(const KQVARIANT& v)
{
    switch (v.vt) {
    case VT_I2: return {Number::Signed, v.iVal, 0, 0};
    case VT_I4: return {Number::Signed, v.lVal, 0, 0};
    case VT_INT: return {Number::Signed, v.intVal, 0, 0};
    case VT_BOOL: return {Number::Signed, v.boolVal, 0, 0};
    case VT_I1: return {Number::Signed, v.cVal, 0, 0};
    case VT_I8: return {Number::Signed, v.llVal, 0, 0};
    case VT_UI1: return {Number::Unsigned, 0, v.bVal, 0};
    case VT_UI2: return {Number::Unsigned, 0, v.uiVal, 0};
    case VT_UI4: return {Number::Unsigned, 0, v.ulVal, 0};
    case VT_UINT: return {Number::Unsigned, 0, v.uintVal, 0};
    case VT_UI8: return {Number::Unsigned, 0, v.ullVal, 0};
    case VT_R4: return {Number::Floating, 0, 0, v.fltVal};
    default: return {Number::Floating, 0, 0, v.dblVal};
    }
}

// Signed target [lo, hi]; floating values are truncated toward zero.
bool ToSigned(const Number& n, long long lo, long long hi, long long& out)
{
    switch (n.kind) {
    case Number::Signed:
        if (n.s < lo || n.s > hi)
            return false;
        out = n.s;
        return true;
    case Number::Unsigned:
        if (n.u > static_cast<unsigned long long>(hi))
            return false;
        out = static_cast<long long>(n.u);
        return true;
    default: {
        if (std::isnan(n.d))
            return false;
        double t = std::trunc(n.d);
        bool wide = hi == std::numeric_limits<long long>::max();
        // 2^63 itself does not fit a 64-bit signed value.
        if (wide ? (t < -9223372036854775808.0 || t >= 9223372036854775808.0)
                 : (t < static_cast<double>(lo) || t > static_cast<double>(hi)))
            return false;
        out = static_cast<long long>(t);
        return true;
    }
    }
}

bool ToUnsignedValue(const Number& n, unsigned long long hi, bool wide, unsigned long long& out)
{
    switch (n.kind) {
    case Number::Signed:
        if (n.s < 0 || static_cast<unsigned long long>(n.s) > hi)
            return false;
        out = static_cast<unsigned long long>(n.s);
        return true;
    case Number::Unsigned:
        if (n.u > hi)
            return false;
        out = n.u;
        return true;
    default: {
        if (std::isnan(n.d))
            return false;
        double t = std::trunc(n.d);
        if (t < 0 || (wide ? t > 9223372036854775808.0 : t > static_cast<double>(hi)))
            return false;
        out = static_cast<unsigned long long>(t);
        return true;
    }
    }
}

double AsDouble(const Number& n)
{
    switch (n.kind) {
    case Number::Signed: return static_cast<double>(n.s);
    case Number::Unsigned: return static_cast<double>(n.u);
    default: return n.d;
    }
}

HRESULT ConvertNumber(const KQVARIANT& src, VARTYPE type, KQVARIANT& dst)
{
    Number n = Read(src);
    long long s = 0;
    unsigned long long u = 0;
    bool ok = true;
    switch (type) {
    case VT_I1: ok = ToSigned(n, -128, 127, s), dst.cVal = static_cast<CHAR>(s); break;
    case VT_I2: ok = ToSigned(n, -32768, 32767, s), dst.iVal = static_cast<SHORT>(s); break;
    case VT_I4:
    case VT_INT: ok = ToSigned(n, -2147483648LL, 2147483647LL, s), dst.lVal = static_cast<LONG>(s); break;
    case VT_I8: {
        if (n.kind == Number::Floating)
            ok = ToSigned(n, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max(), s);
        else
            ok = ToSigned(n, -9223372036854775807LL, 9223372036854775807LL, s);
        dst.llVal = s;
        break;
    }
    case VT_UI1: ok = ToUnsignedValue(n, 0xFF, false, u), dst.bVal = static_cast<BYTE>(u); break;
    case VT_UI2: ok = ToUnsignedValue(n, 0xFFFF, false, u), dst.uiVal = static_cast<USHORT>(u); break;
    case VT_UI4:
    case VT_UINT: ok = ToUnsignedValue(n, 0xFFFFFFFFull, false, u), dst.ulVal = static_cast<ULONG>(u); break;
    case VT_UI8:
        ok = ToUnsignedValue(n, std::numeric_limits<unsigned long long>::max(), true, u);
        dst.ullVal = u;
        break;
    case VT_R4: {
        double x = AsDouble(n);
        ok = !(std::fabs(x) > 3.4028234663852886e38);
        dst.fltVal = static_cast<float>(x);
        break;
    }
    case VT_R8: {
        double x = AsDouble(n);
        ok = !std::isinf(x);
        dst.dblVal = x;
        break;
    }
    case VT_BOOL: {
        bool nonzero = n.kind == Number::Signed ? n.s != 0 : n.kind == Number::Unsigned ? n.u != 0 : n.d != 0.0;
        dst.boolVal = nonzero ? 1 : 0;
        break;
    }
    default: return DISP_E_BADVARTYPE;
    }
    if (!ok)
        return DISP_E_OVERFLOW;
    dst.vt = type;
    return S_OK;
}

bool IsTextType(VARTYPE vt) { return vt == VT_BSTR || vt == VT_LPSTR || vt == VT_LPWSTR; }

// Stores `text` as a text target (BSTR, LPSTR, LPWSTR).
HRESULT StoreText(const std::wstring& text, VARTYPE type, KQVARIANT& dst)
{
    switch (type) {
    case VT_BSTR:
        dst.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!dst.bstrVal)
            return E_OUTOFMEMORY;
        break;
    case VT_LPSTR: {
        std::string ansi = corbel::WideToAnsi(text);
        dst.pszVal = static_cast<char*>(CoTaskMemAlloc(ansi.size() + 1));
        if (!dst.pszVal)
            return E_OUTOFMEMORY;
        std::memcpy(dst.pszVal, ansi.c_str(), ansi.size() + 1);
        break;
    }
    default: {
        dst.pwszVal = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        if (!dst.pwszVal)
            return E_OUTOFMEMORY;
        std::wmemcpy(dst.pwszVal, text.c_str(), text.size() + 1);
        break;
    }
    }
    dst.vt = type;
    return S_OK;
}

} // namespace

HRESULT KQVariantChangeType(KQVARIANT* dst, const KQVARIANT* src, VARTYPE type)
{
    if (!dst || !src)
        return E_POINTER;
    if (dst == src)
        return E_INVALIDARG;
    // Whatever the destination held is released first, so no conversion
    // leaves its old strings or references behind.
    HRESULT hr = KQVariantClear(dst);
    if (FAILED(hr))
        return hr;
    if (IsNumeric(type) && IsNumeric(src->vt))
        return ConvertNumber(*src, type, *dst);

    // Text to text or to a GUID.
    const wchar_t* textPointer = src->vt == VT_LPSTR ? reinterpret_cast<const wchar_t*>(src->pszVal) : src->pwszVal;
    if (IsTextType(src->vt) && textPointer &&
        (IsTextType(type) || type == VT_CLSID || type == VT_KQGUID)) {
        std::wstring text;
        if (src->vt == VT_LPSTR)
            text = corbel::AnsiToWide(src->pszVal);
        else if (src->vt == VT_BSTR)
            text.assign(src->bstrVal, SysStringLen(src->bstrVal));
        else
            text = src->pwszVal;
        if (type == VT_CLSID || type == VT_KQGUID) {
            GUID g;
            hr = CLSIDFromString(text.c_str(), &g);
            if (FAILED(hr))
                return hr;
            dst->guid = g;
            dst->vt = type;
            return hr;
        }
        return StoreText(text, type, *dst);
    }
    // A GUID to a GUID or to its braced text.
    if (src->vt == VT_CLSID || src->vt == VT_KQGUID) {
        if (type == VT_CLSID || type == VT_KQGUID) {
            dst->guid = src->guid;
            dst->vt = type;
            return S_OK;
        }
        if (IsTextType(type))
            return StoreText(platform::GuidToString(src->guid), type, *dst);
    }
    // Everything else goes the automation way.
    VARIANT from, to;
    VariantInit(&from);
    VariantInit(&to);
    hr = KQVariantCopyToOle(&from, src);
    if (SUCCEEDED(hr))
        hr = VariantChangeType(&to, &from, 0, type);
    if (SUCCEEDED(hr))
        hr = KQVariantCopyFromOle(dst, &to);
    VariantClear(&from);
    VariantClear(&to);
    if (FAILED(hr))
        return hr;
    if (dst->vt != type) {
        if (type == VT_BOOL || type == VT_HRESULT || type == VT_KQGUID) {
            dst->vt = type;
        } else {
            KQVariantClear(dst);
            return DISP_E_BADVARTYPE;
        }
    }
    return S_OK;
}

// ---- PROPVARIANT conversion ----

namespace {

bool IsPropType(VARTYPE vt)
{
    if (vt & VT_VECTOR) {
        VARTYPE base = vt & ~VT_VECTOR;
        switch (base) {
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_ERROR:
        case VT_BOOL:
        case VT_VARIANT:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_LPSTR:
        case VT_LPWSTR:
        case VT_FILETIME:
        case VT_CF:
        case VT_CLSID: return true;
        default: return false;
        }
    }
    return vt <= VT_BSTR || vt == VT_ERROR || vt == VT_BOOL || (vt >= VT_UI1 && vt <= VT_UI8) || vt == VT_LPSTR ||
           vt == VT_LPWSTR || (vt >= VT_FILETIME && vt <= VT_CLSID);
}

bool IsTableSource(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
    case VT_I2:
    case VT_BOOL:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_BSTR: return true;
    default: return false;
    }
}

bool IsTableTarget(VARTYPE vt)
{
    switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_BOOL: return true;
    default: return false;
    }
}

} // namespace

HRESULT KQPropVariantChangeType(PROPVARIANT* dst, const PROPVARIANT* src, USHORT, VARTYPE type)
{
    if (!dst || !src)
        return E_INVALIDARG;
    if (!IsPropType(type) || !IsPropType(src->vt))
        return DISP_E_BADVARTYPE;
    if (src->vt == type)
        return dst == src ? S_OK : PropVariantCopy(dst, src);
    if (src->vt == VT_ERROR || type == VT_ERROR || src->vt == VT_NULL)
        return DISP_E_TYPEMISMATCH;
    if (src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN)
        return DISP_E_TYPEMISMATCH;
    PROPVARIANT result;
    PropVariantInit(&result);
    if (type == VT_EMPTY || type == VT_NULL) {
        result.vt = type;
    } else {
        if (!IsTableSource(src->vt) || !IsTableTarget(type))
            return E_INVALIDARG;
        // The table's conversions are the automation ones; a number becomes a
        // date only inside the automation date range.
        if (type == VT_DATE && src->vt != VT_EMPTY && src->vt != VT_CY && src->vt != VT_BSTR) {
            double x = src->vt == VT_I2 || src->vt == VT_BOOL ? src->iVal
                       : src->vt == VT_I4                     ? src->lVal
                       : src->vt == VT_R4                     ? src->fltVal
                                                              : src->dblVal;
            if (!(x > -657435.0 && x < 2958466.0))
                return DISP_E_TYPEMISMATCH;
        }
        VARIANT from, to;
        VariantInit(&from);
        VariantInit(&to);
        from.vt = src->vt;
        std::memcpy(reinterpret_cast<BYTE*>(&from) + 8, reinterpret_cast<const BYTE*>(src) + 8, 8);
        if (src->vt == VT_BSTR)
            from.bstrVal = src->bstrVal; // borrowed, never freed here
        HRESULT hr = VariantChangeType(&to, &from, 0, type);
        if (FAILED(hr))
            return hr;
        result.vt = to.vt;
        std::memcpy(reinterpret_cast<BYTE*>(&result) + 8, reinterpret_cast<const BYTE*>(&to) + 8, 8);
    }
    HRESULT hr = PropVariantClear(dst);
    if (FAILED(hr)) {
        PropVariantClear(&result);
        return hr;
    }
    *dst = result;
    return S_OK;
}
