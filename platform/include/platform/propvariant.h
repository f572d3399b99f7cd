// Property-set values and interfaces: PROPVARIANT, property specifications
// and the property storages of a structured storage.
//
// PROPVARIANT here carries single values only (no VT_VECTOR): empty, null,
// the integer, floating, currency, date and boolean types, BSTR, ANSI and wide
// strings, file times, blobs, class identifiers and the interface types.
#pragma once

#include "platform/variant.h"
#include "platform/storage.h"

using PROPID = ULONG;

struct BLOB {
    ULONG cbSize;
    BYTE* pBlobData;
};

struct PROPVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        CHAR cVal;
        UCHAR bVal;
        SHORT iVal;
        USHORT uiVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        LARGE_INTEGER hVal;
        ULARGE_INTEGER uhVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        FILETIME filetime;
        CLSID* puuid; // CoTaskMemAlloc
        BLOB blob;    // bytes in CoTaskMemAlloc memory
        BSTR bstrVal;
        LPSTR pszVal;  // CoTaskMemAlloc
        LPWSTR pwszVal; // CoTaskMemAlloc
        IUnknown* punkVal;
        IDispatch* pdispVal;
        IStream* pStream;
        IStorage* pStorage;
        SAFEARRAY* parray;
    };
};

void PropVariantInit(PROPVARIANT* v);
// DISP_E_BADVARTYPE for types this PROPVARIANT does not carry.
HRESULT PropVariantClear(PROPVARIANT* v);
HRESULT PropVariantCopy(PROPVARIANT* dst, const PROPVARIANT* src);
HRESULT FreePropVariantArray(ULONG count, PROPVARIANT* values);

// {00000138-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IPropertyStorage, 0x00000138, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {0000013A-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IPropertySetStorage, 0x0000013A, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000139-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IEnumSTATPROPSTG, 0x00000139, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {0000013B-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IEnumSTATPROPSETSTG, 0x0000013B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {F29F85E0-4FF9-1068-AB91-08002B27B3D9}
DEFINE_GUID(FMTID_SummaryInformation, 0xF29F85E0, 0x4FF9, 0x1068, 0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9);
// {D5CDD502-2E9C-101B-9397-08002B2CF9AE}
DEFINE_GUID(FMTID_DocSummaryInformation, 0xD5CDD502, 0x2E9C, 0x101B, 0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9,
            0xAE);

constexpr ULONG PRSPEC_LPWSTR = 0;
constexpr ULONG PRSPEC_PROPID = 1;
constexpr PROPID PID_DICTIONARY = 0;
constexpr PROPID PID_CODEPAGE = 1;
constexpr PROPID PID_FIRST_USABLE = 2;
constexpr PROPID PID_ILLEGAL = 0xFFFFFFFF;
constexpr PROPID PID_LOCALE = 0x80000000;
constexpr PROPID PID_MIN_READONLY = 0x80000000;

constexpr DWORD PROPSETFLAG_DEFAULT = 0;
constexpr DWORD PROPSETFLAG_NONSIMPLE = 1;
constexpr DWORD PROPSETFLAG_ANSI = 2;
constexpr DWORD PROPSETFLAG_UNBUFFERED = 4;
constexpr DWORD PROPSETFLAG_CASE_SENSITIVE = 8;

struct PROPSPEC {
    ULONG ulKind;
    union {
        PROPID propid;
        LPOLESTR lpwstr;
    };
};

struct STATPROPSTG {
    LPOLESTR lpwstrName; // CoTaskMemAlloc, null for a property without a name
    PROPID propid;
    VARTYPE vt;
};

struct STATPROPSETSTG {
    FMTID fmtid;
    CLSID clsid;
    DWORD grfFlags;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD dwOSVersion;
};

struct IEnumSTATPROPSTG : IUnknown {
    STDMETHOD(Next)(ULONG count, STATPROPSTG* elements, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumSTATPROPSTG** clone) PURE;

protected:
    ~IEnumSTATPROPSTG() = default;
};

struct IEnumSTATPROPSETSTG : IUnknown {
    STDMETHOD(Next)(ULONG count, STATPROPSETSTG* elements, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumSTATPROPSETSTG** clone) PURE;

protected:
    ~IEnumSTATPROPSETSTG() = default;
};

struct IPropertyStorage : IUnknown {
    STDMETHOD(ReadMultiple)(ULONG count, const PROPSPEC* specs, PROPVARIANT* values) PURE;
    STDMETHOD(WriteMultiple)(ULONG count, const PROPSPEC* specs, const PROPVARIANT* values,
                             PROPID firstNameId) PURE;
    STDMETHOD(DeleteMultiple)(ULONG count, const PROPSPEC* specs) PURE;
    STDMETHOD(ReadPropertyNames)(ULONG count, const PROPID* ids, LPOLESTR* names) PURE;
    STDMETHOD(WritePropertyNames)(ULONG count, const PROPID* ids, const LPOLESTR* names) PURE;
    STDMETHOD(DeletePropertyNames)(ULONG count, const PROPID* ids) PURE;
    STDMETHOD(Commit)(DWORD flags) PURE;
    STDMETHOD(Revert)() PURE;
    STDMETHOD(Enum)(IEnumSTATPROPSTG** enumerator) PURE;
    STDMETHOD(SetTimes)(const FILETIME* created, const FILETIME* accessed, const FILETIME* modified) PURE;
    STDMETHOD(SetClass)(REFCLSID classId) PURE;
    STDMETHOD(Stat)(STATPROPSETSTG* stat) PURE;

protected:
    ~IPropertyStorage() = default;
};

struct IPropertySetStorage : IUnknown {
    STDMETHOD(Create)(REFFMTID fmtid, const CLSID* classId, DWORD flags, DWORD mode,
                      IPropertyStorage** storage) PURE;
    STDMETHOD(Open)(REFFMTID fmtid, DWORD mode, IPropertyStorage** storage) PURE;
    STDMETHOD(Delete)(REFFMTID fmtid) PURE;
    STDMETHOD(Enum)(IEnumSTATPROPSETSTG** enumerator) PURE;

protected:
    ~IPropertySetStorage() = default;
};

namespace platform {

// The name of the stream that holds a property set of `fmtid` in a storage:
// "\005" and the set's name (the two summary sets by name, others as the
// 26-character base-32 form of the identifier).
std::wstring PropertySetStreamName(REFFMTID fmtid);
// The identifier back from such a name; false for other names.
bool PropertySetIdFromName(const std::wstring& name, FMTID& fmtid);

} // namespace platform
