// OLE automation values: VARIANT with its type codes, currency and dates,
// safe arrays, IDispatch, and the conversions between variant types.
//
// Conversions between numbers and text use the "C" conventions whatever the
// locale asked for: '.' as decimal point, no grouping, "True"/"False" for
// booleans when VARIANT_ALPHABOOL is given; dates are read and written as
// "MM/DD/YYYY HH:MM:SS" (either part alone when the other is zero), and
// also read in the ISO form "YYYY-MM-DD[ HH:MM[:SS]]".
#pragma once

#include "platform/com.h"

using VARTYPE = unsigned short;
using VARIANT_BOOL = short;
using DATE = double;
using DISPID = LONG;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_CARRAY = 28,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_RECORD = 36,
    VT_INT_PTR = 37,
    VT_UINT_PTR = 38,
    VT_FILETIME = 64,
    VT_BLOB = 65,
    VT_STREAM = 66,
    VT_STORAGE = 67,
    VT_STREAMED_OBJECT = 68,
    VT_STORED_OBJECT = 69,
    VT_BLOB_OBJECT = 70,
    VT_CF = 71,
    VT_CLSID = 72,
    VT_VERSIONED_STREAM = 73,
    VT_BSTR_BLOB = 0xFFF,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_RESERVED = 0x8000,
    VT_ILLEGAL = 0xFFFF,
    VT_ILLEGALMASKED = 0xFFF,
    VT_TYPEMASK = 0xFFF
};

// Flags of VariantChangeType.
constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
constexpr USHORT VARIANT_ALPHABOOL = 0x2;
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x4;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_INVARIANT = 0x007F;

// Currency: a 64-bit count of ten-thousandths.
union CY {
    struct {
        ULONG Lo;
        LONG Hi;
    } s;
    LONGLONG int64;
};

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

constexpr USHORT FADF_BSTR = 0x100;
constexpr USHORT FADF_UNKNOWN = 0x200;
constexpr USHORT FADF_DISPATCH = 0x400;
constexpr USHORT FADF_VARIANT = 0x800;
constexpr USHORT FADF_HAVEVARTYPE = 0x80;

// Allocated with room for cDims bounds; rgsabound[0] is the first dimension.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    VARTYPE vt; // element type
    SAFEARRAYBOUND rgsabound[1];
};

struct IDispatch;
struct ITypeInfo; // platform/typeinfo.h

// A user-defined record held by reference.
struct VARIANT_RECORD {
    PVOID pvRecord;
    PVOID pRecInfo;
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        PVOID byref;
        VARIANT* pvarVal;
        VARIANT_RECORD brecVal;
    };
};
using VARIANTARG = VARIANT;

// Invoke kinds and the named argument of a property put.
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr DISPID DISPID_PROPERTYPUT = -3;

struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

// {00020400-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* count) PURE;
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** typeInfo) PURE;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) PURE;
    STDMETHOD(Invoke)(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argumentError) PURE;

protected:
    ~IDispatch() = default;
};

void VariantInit(VARIANT* v);
// Frees what the variant owns (BSTR, interface reference, array) and empties
// it; DISP_E_BADVARTYPE for a type a VARIANT cannot hold (left as it is).
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// Converts `src` to `type` into `dst` (which may be `src`). Supported: EMPTY,
// NULL, I1, I2, I4, I8, UI1, UI2, UI4, UI8, INT, UINT, R4, R8, CY, DATE, BSTR,
// BOOL, ERROR, UNKNOWN and DISPATCH (the two interface types only between
// themselves). DISP_E_OVERFLOW when the value does not fit, DISP_E_TYPEMISMATCH
// for text that is no number and for pairs that do not convert,
// DISP_E_BADVARTYPE for other types. `dst` is unchanged on failure.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, USHORT flags, VARTYPE type);
HRESULT VariantChangeTypeEx(VARIANT* dst, const VARIANT* src, LCID locale, USHORT flags, VARTYPE type);

// Safe arrays of fixed-size values, BSTR, VARIANT, IUnknown and IDispatch.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// `dim` counts from 1.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
// Copies the element out (a new BSTR, an added reference, a VariantCopy).
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);

// {00020404-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// The enumerator of automation collections; Next hands out copies the caller clears.
struct IEnumVARIANT : IUnknown {
    STDMETHOD(Next)(ULONG count, VARIANT* elements, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumVARIANT** clone) PURE;

protected:
    ~IEnumVARIANT() = default;
};

namespace platform {

// True when both variants have one type and one value (texts by their
// characters, interfaces by pointer). Types without a cheap comparison
// (arrays, records, references) never count as equal.
bool SameVariant(const VARIANT& a, const VARIANT& b);

// The types whose value is plain data inside the variant, owning nothing:
// EMPTY, NULL, the numbers, CY, DATE, ERROR and BOOL.
bool IsPlainVariantType(VARTYPE vt);

// What a conversion between numbers decides where callers differ. The
// defaults are automation's, which VariantChangeType follows.
struct NumberRules {
    enum class Rounding { HalfEven, TowardZero };
    // How a fraction (a double, a date or currency) becomes an integer.
    Rounding rounding = Rounding::HalfEven;
    // Whether an infinite value overflows R4 and R8 rather than staying itself.
    bool infinityOverflows = false;
    // Whether the 64-bit targets keep narrower limits: I8 takes integers
    // above its minimum only, UI8 takes fractions up to 2^63 only.
    bool narrow64BitLimits = false;
};

// VariantChangeType under `rules`.
HRESULT ChangeVariantType(VARIANT* dst, const VARIANT* src, USHORT flags, VARTYPE type, const NumberRules& rules);

} // namespace platform
