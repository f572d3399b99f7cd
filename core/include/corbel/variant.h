// The media-core variant KQVARIANT and the parameter list KQPARAMS, with
// their record functions and the CKQVariant and CKQParams wrappers.
//
// A KQVARIANT is an OLE-style tagged union: a 16-bit type, three reserved
// words and a 16-byte value area. It holds the automation types, the
// property-set types (ANSI and wide strings in task memory, blobs, streams,
// storages, file times, class identifiers) and a GUID held inline (type 96).
// It owns its strings, blobs and arrays and one reference on each interface.
#pragma once

#include <platform/variant.h>
#include <platform/propvariant.h>

#include <cstddef>

// The system's own type: a GUID held inline in the value area.
constexpr VARTYPE VT_KQGUID = 96;
// Task-memory strings the constructors make for these two codes.
constexpr VARTYPE VT_KQ_ANSI_BYREF = 0x4011;
constexpr VARTYPE VT_KQ_WIDE_BYREF = 0x4012;

struct KQVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        CHAR cVal;
        BYTE bVal;
        SHORT iVal;
        USHORT uiVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        LONGLONG llVal;
        ULONGLONG ullVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        BOOL boolVal; // 0 or 1
        SCODE scode;
        HRESULT hrVal;
        CY cyVal;
        DATE date;
        FILETIME filetime;
        USHORT cfVal;
        BSTR bstrVal;
        LPSTR pszVal;
        LPWSTR pwszVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        IStream* pStream;
        IStorage* pStorage;
        SAFEARRAY* parray;
        BLOB blob;
        GUID guid;
        BYTE raw[16];
    };
};

struct KQPARAMS {
    KQVARIANT* pValues; // task memory
    ULONG ulCount;
    GUID* pIds;   // task memory, may be null
    BOOL bHasIds; // set when a non-null identifier is stored
};

void KQVariantInit(KQVARIANT* v);
HRESULT KQVariantClear(KQVARIANT* v);
HRESULT KQVariantCopy(KQVARIANT* dst, const KQVARIANT* src);
HRESULT KQVariantCopyFromOle(KQVARIANT* dst, const VARIANT* src);
HRESULT KQVariantCopyToOle(VARIANT* dst, const KQVARIANT* src);
HRESULT KQVariantCopyFromProp(KQVARIANT* dst, PROPVARIANT* src);
HRESULT KQVariantCopyToProp(PROPVARIANT* dst, const KQVARIANT* src);
// S_OK equal, S_FALSE different, or an error.
HRESULT KQVariantCompare(const KQVARIANT* a, const KQVARIANT* b);
HRESULT KQVariantChangeType(KQVARIANT* dst, const KQVARIANT* src, VARTYPE type);
// At most `length` characters including the terminator; the text is always
// terminated (a value that does not fit is cut).
HRESULT KQVariantFormat(const KQVARIANT* v, wchar_t* text, std::size_t length);
HRESULT KQPropVariantChangeType(PROPVARIANT* dst, const PROPVARIANT* src, USHORT flags, VARTYPE type);

void KQParamsInit(KQPARAMS* p);
void KQParamsDelete(KQPARAMS* p);
void KQParamsClear(KQPARAMS* p);
HRESULT KQParamsSetSize(KQPARAMS* p, ULONG n);
HRESULT KQParamsAddParam(KQPARAMS* p, REFGUID id, const KQVARIANT* value, ULONG index);
HRESULT KQParamsCopy(KQPARAMS* dst, const KQPARAMS* src);
HRESULT KQParamsGetParameter(const KQPARAMS* p, REFGUID id, KQVARIANT* out);
HRESULT KQParamsCompare(const KQPARAMS* a, const KQPARAMS* b);

// The tag of an unsigned int value (VT_UINT), which is ULONG's type here.
struct KQVariantUInt {
    UINT value;
};

class CKQVariant {
public:
    CKQVariant();
    CKQVariant(const CKQVariant& other);
    explicit CKQVariant(const CKQVariant* other);
    CKQVariant(const KQVARIANT& other);
    explicit CKQVariant(const KQVARIANT* other);
    CKQVariant(const VARIANT& other);
    explicit CKQVariant(VARIANT* other);
    CKQVariant(const PROPVARIANT& other);
    explicit CKQVariant(PROPVARIANT* other);
    // LONG and int are one type here: I4, ERROR, BOOL, INT and HRESULT.
    CKQVariant(LONG value, VARTYPE vt);
    // A 32-bit value alone is an HRESULT (type 25).
    CKQVariant(LONG value);
    CKQVariant(BYTE value, VARTYPE vt);
    CKQVariant(short value);
    CKQVariant(float value);
    CKQVariant(double value, VARTYPE vt = VT_R8);
    CKQVariant(const CY& value);
    CKQVariant(IUnknown* value);
    // ULONG and UINT are one type here: a bare value is the Windows `unsigned
    // long` (UI4, 19); an unsigned int (UINT, 23) is asked for by its tag.
    CKQVariant(ULONG value);
    CKQVariant(KQVariantUInt value);
    CKQVariant(char value);
    CKQVariant(unsigned short value);
    CKQVariant(const wchar_t* text, VARTYPE vt);
    CKQVariant(const char* text, VARTYPE vt);
    CKQVariant(LONGLONG value);
    CKQVariant(ULONGLONG value);
    CKQVariant(const GUID& value);
    CKQVariant(const FILETIME& value);
    CKQVariant(ULONG size, const BYTE* data);
    CKQVariant(const BLOB& value);
    CKQVariant(IStream* value);
    CKQVariant(IStorage* value);
    // Windows has no constructor that takes these; here they would become an
    // HRESULT through int, so they do not build.
    CKQVariant(bool value) = delete;
    CKQVariant(wchar_t value) = delete;
    virtual ~CKQVariant();

    virtual HRESULT GetOleVariant(VARIANT* out);
    virtual HRESULT GetPropVariant(PROPVARIANT* out) const;
    virtual HRESULT Empty();
    virtual BOOL IsEmpty() const;
    virtual CKQVariant& operator=(const CKQVariant& other);
    virtual bool operator==(const CKQVariant& other) const;
    virtual bool operator!=(const CKQVariant& other) const;
    virtual operator const KQVARIANT*() const;
    virtual operator KQVARIANT*();
    // Takes the whole record and empties the source.
    virtual void Attach(KQVARIANT& source);
    // Hands out the whole record and empties this one.
    virtual KQVARIANT Detach();

    VARTYPE GetType() const { return m_v.vt; }
    const KQVARIANT& Get() const { return m_v; }

protected:
    KQVARIANT m_v;
};

class CKQParams {
public:
    CKQParams();
    CKQParams(const CKQParams& other);
    explicit CKQParams(const KQPARAMS* other);
    CKQParams(const KQPARAMS& other);
    virtual ~CKQParams();

    CKQParams& operator=(const CKQParams& other) { return *this = other.m_p; }
    CKQParams& operator=(const KQPARAMS& other);
    // A null pointer clears the list.
    CKQParams& operator=(const KQPARAMS* other);
    // Append the other list.
    CKQParams& operator|=(KQPARAMS& other);
    CKQParams& operator|(const KQPARAMS* other);

    virtual operator const KQPARAMS*() const;
    virtual operator KQPARAMS*();
    virtual HRESULT AddParam(REFGUID id, const KQVARIANT* value, ULONG index);
    // Values dropped by shrinking are cleared.
    virtual HRESULT SetSize(ULONG n);

    ULONG GetCount() const { return m_p.ulCount; }

protected:
    HRESULT Append(const KQPARAMS& other);

    KQPARAMS m_p;
};
