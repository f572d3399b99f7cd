/*
 * Converts values between variant types, once for the KQVARIANT record and once for PROPVARIANT.
 * The record version handles text and GUIDs itself and sends the rest through a pair of temporary
 * automation variants, with rules of its own between numbers. The PROPVARIANT version first checks
 * both types against fixed lists and then uses the system's conversion. They treat the destination
 * differently: the record is cleared before converting, the PROPVARIANT only once the new value is
 * ready.
 */
#include "corbel/variant.h"

#include "text/ansi_text.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// The record's numbers: the automation's plain values but for the empty and
// null ones, currency, dates and error codes.
bool IsNumeric(VARTYPE vt)
{
    return platform::IsPlainVariantType(vt) && vt != VT_EMPTY && vt != VT_NULL && vt != VT_CY && vt != VT_DATE &&
           vt != VT_ERROR;
}

// Between its numbers the record keeps its own rules: fractions truncate
// toward zero, infinity overflows and the 64-bit targets keep their
// narrower limits. Every other pair converts the automation way.
constexpr platform::NumberRules kRecordNumbers{platform::NumberRules::Rounding::TowardZero, true, true};

bool IsTextType(VARTYPE vt) { return vt == VT_BSTR || vt == VT_LPSTR || vt == VT_LPWSTR; }

// Stores `text` as a text target (BSTR, LPSTR, LPWSTR).
HRESULT StoreText(const std::wstring& text, VARTYPE type, KQVARIANT& dst)
{
    switch (type) {
    case VT_BSTR:
        // The length is passed on, so zero characters inside the text survive in a BSTR.
        dst.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!dst.bstrVal)
            return E_OUTOFMEMORY;
        break;
    case VT_LPSTR: {
        std::string ansi = corbel::WideToAnsi(text);
        // The size comes from the converted text, since one wide character may need more than one
        // byte.
        dst.pszVal = static_cast<char*>(CoTaskMemAlloc(ansi.size() + 1));
        if (!dst.pszVal)
            return E_OUTOFMEMORY;
        std::memcpy(dst.pszVal, ansi.c_str(), ansi.size() + 1);
        break;
    }
    // Stands for VT_LPWSTR; callers test the type with IsTextType first.
    default: {
        dst.pwszVal = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        if (!dst.pwszVal)
            return E_OUTOFMEMORY;
        std::wmemcpy(dst.pwszVal, text.c_str(), text.size() + 1);
        break;
    }
    }
    // The type is set only once the memory is there, so a failed allocation never leaves a text
    // type with a null pointer.
    dst.vt = type;
    return S_OK;
}

} // namespace

HRESULT KQVariantChangeType(KQVARIANT* dst, const KQVARIANT* src, VARTYPE type)
{
    if (!dst || !src)
        return E_POINTER;
    // Clearing the destination first would destroy the source if both were the same record.
    if (dst == src)
        return E_INVALIDARG;
    // Whatever the destination held is released first, so no conversion
    // leaves its old strings or references behind.
    HRESULT hr = KQVariantClear(dst);
    if (FAILED(hr))
        return hr;
    // Text to text or to a GUID.
    const wchar_t* textPointer = src->vt == VT_LPSTR ? reinterpret_cast<const wchar_t*>(src->pszVal) : src->pwszVal;
    // A null text pointer does not enter this branch and goes on to the general conversion below.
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
            // Parsed into a local first, so text that is no GUID leaves the destination cleared.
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
    // Everything else goes through the automation conversion.
    const bool numbers = IsNumeric(type) && IsNumeric(src->vt);
    VARIANT from, to;
    VariantInit(&from);
    VariantInit(&to);
    hr = KQVariantCopyToOle(&from, src);
    if (SUCCEEDED(hr) && numbers && src->vt == VT_BOOL) {
        // Between numbers a truth value counts as the number it stores.
        from.vt = VT_I4;
        // A true value is stored as -1, so as a VT_I4 or VT_R8 it becomes -1.
        from.lVal = src->boolVal;
    }
    if (SUCCEEDED(hr))
        hr = platform::ChangeVariantType(&to, &from, 0, type, numbers ? kRecordNumbers : platform::NumberRules{});
    if (SUCCEEDED(hr))
        hr = KQVariantCopyFromOle(dst, &to);
    // Both temporaries are cleared on success and on failure, as either may hold a string or a
    // reference.
    VariantClear(&from);
    VariantClear(&to);
    if (FAILED(hr))
        return hr;
    // The copy back may arrive under another type. For these three targets only the tag is changed
    // and the stored value stays; any other difference clears the result and is an error.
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
    // A vector is accepted by its element type. VT_VARIANT is allowed only as such an element,
    // never alone.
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
    // The ranges follow the numeric order of the VARTYPE values: VT_EMPTY to VT_BSTR is 0 to 8, so
    // VT_DISPATCH at 9 falls outside, and so does VT_I1 at 16, just below VT_UI1.
    return vt <= VT_BSTR || vt == VT_ERROR || vt == VT_BOOL || (vt >= VT_UI1 && vt <= VT_UI8) || vt == VT_LPSTR ||
           vt == VT_LPWSTR || (vt >= VT_FILETIME && vt <= VT_CLSID);
}

bool IsTableSource(VARTYPE vt)
{
    // Much narrower than IsPropType: vectors, VT_LPSTR or VT_FILETIME can be copied to their own
    // type but not converted to a table target.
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
    // VT_EMPTY and VT_NULL are absent because the caller deals with them before asking.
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
    // The order of the checks decides the error: a type outside the lists gives DISP_E_BADVARTYPE,
    // a listed but barred one DISP_E_TYPEMISMATCH, and a pair missing from the table E_INVALIDARG.
    if (!IsPropType(type) || !IsPropType(src->vt))
        return DISP_E_BADVARTYPE;
    // Equal types need a copy only, and none at all when a value is converted in place.
    if (src->vt == type)
        return dst == src ? S_OK : PropVariantCopy(dst, src);
    if (src->vt == VT_ERROR || type == VT_ERROR || src->vt == VT_NULL)
        return DISP_E_TYPEMISMATCH;
    if (src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN)
        return DISP_E_TYPEMISMATCH;
    PROPVARIANT result;
    PropVariantInit(&result);
    if (type == VT_EMPTY || type == VT_NULL) {
        // These targets carry no value, so the tag alone is the result.
        result.vt = type;
    } else {
        if (!IsTableSource(src->vt) || !IsTableTarget(type))
            return E_INVALIDARG;
        // The table's conversions are the automation ones; a number becomes a
        // date only inside the automation date range.
        if (type == VT_DATE && src->vt != VT_EMPTY && src->vt != VT_CY && src->vt != VT_BSTR) {
            // VT_BOOL shares its 16 bits with iVal, so true counts as -1 here.
            double x = src->vt == VT_I2 || src->vt == VT_BOOL ? src->iVal
                       : src->vt == VT_I4                     ? src->lVal
                       : src->vt == VT_R4                     ? src->fltVal
                                                              : src->dblVal;
            // Written as a negation so that NaN, which fails both comparisons, is refused as well.
            // The ends are exclusive: 2958465.5 passes, 2958466 does not.
            if (!(x > -657435.0 && x < 2958466.0))
                return DISP_E_TYPEMISMATCH;
        }
        VARIANT from, to;
        VariantInit(&from);
        VariantInit(&to);
        from.vt = src->vt;
        // Both structures keep their value in the 8 bytes after an 8-byte header, so it is carried
        // over without a case for each type.
        std::memcpy(reinterpret_cast<BYTE*>(&from) + 8, reinterpret_cast<const BYTE*>(src) + 8, 8);
        if (src->vt == VT_BSTR)
            from.bstrVal = src->bstrVal; // borrowed, never freed here
        HRESULT hr = VariantChangeType(&to, &from, 0, type);
        if (FAILED(hr))
            return hr;
        result.vt = to.vt;
        // This moves the value: a BSTR made by the conversion now belongs to result, which is why
        // "to" is not cleared.
        std::memcpy(reinterpret_cast<BYTE*>(&result) + 8, reinterpret_cast<const BYTE*>(&to) + 8, 8);
    }
    // The destination is cleared only now, so a failed conversion leaves it unchanged, and dst may
    // be the same as src. It must already hold a valid PROPVARIANT, because its old content is
    // released here.
    HRESULT hr = PropVariantClear(dst);
    if (FAILED(hr)) {
        // The new value has not been handed over yet, so it is released here to avoid a leak.
        PropVariantClear(&result);
        return hr;
    }
    *dst = result;
    return S_OK;
}
