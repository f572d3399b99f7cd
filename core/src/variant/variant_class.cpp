/*
 * Wraps a KQVARIANT in a value class that owns what m_v holds. Every constructor first initialises
 * m_v, directly or through delegation, and then copies another variant in or sets vt together with
 * the matching union field. Strings and blobs are duplicated and interface pointers are AddRef'ed,
 * so the caller keeps ownership of its arguments. The destructor hands m_v to KQVariantClear,
 * which means vt must match the stored field at all times. Constructors have no return value, so a
 * failed string allocation shows up as VT_EMPTY.
 */
#include "corbel/variant.h"

#include "text/ansi_text.h"

#include <cstring>
#include <cwchar>

CKQVariant::CKQVariant() { KQVariantInit(&m_v); }

CKQVariant::CKQVariant(const CKQVariant& other)
{
    // m_v holds indeterminate bytes at this point, so it is initialised before it serves as a copy
    // destination.
    KQVariantInit(&m_v);
    KQVariantCopy(&m_v, &other.m_v);
}

CKQVariant::CKQVariant(const CKQVariant* other)
{
    // A null pointer is accepted and leaves the freshly initialised value.
    KQVariantInit(&m_v);
    if (other)
        KQVariantCopy(&m_v, &other->m_v);
}

CKQVariant::CKQVariant(const KQVARIANT& other)
{
    KQVariantInit(&m_v);
    KQVariantCopy(&m_v, &other);
}

CKQVariant::CKQVariant(const KQVARIANT* other)
{
    KQVariantInit(&m_v);
    if (other)
        KQVariantCopy(&m_v, other);
}

CKQVariant::CKQVariant(const VARIANT& other)
{
    KQVariantInit(&m_v);
    KQVariantCopyFromOle(&m_v, &other);
}

CKQVariant::CKQVariant(VARIANT* other)
{
    KQVariantInit(&m_v);
    if (other)
        KQVariantCopyFromOle(&m_v, other);
}

CKQVariant::CKQVariant(const PROPVARIANT& other)
{
    KQVariantInit(&m_v);
    // The cast only removes const to fit the parameter type of KQVariantCopyFromProp.
    KQVariantCopyFromProp(&m_v, const_cast<PROPVARIANT*>(&other));
}

CKQVariant::CKQVariant(PROPVARIANT* other)
{
    KQVariantInit(&m_v);
    if (other)
        KQVariantCopyFromProp(&m_v, other);
}

CKQVariant::CKQVariant(LONG value, VARTYPE vt)
{
    KQVariantInit(&m_v);
    // The four integer-like types share lVal. A vt outside this list drops the value and leaves
    // m_v as initialised.
    switch (vt) {
    case VT_I4:
    case VT_ERROR:
    case VT_HRESULT:
    case VT_INT:
        m_v.vt = vt;
        m_v.lVal = value;
        break;
    case VT_BOOL:
        m_v.vt = vt;
        // Any nonzero value becomes 1, so 7 is stored as 1; the OLE constant VARIANT_TRUE is -1
        // instead.
        m_v.boolVal = value ? 1 : 0;
        break;
    default: break;
    }
}

CKQVariant::CKQVariant(LONG value)
{
    KQVariantInit(&m_v);
    // A lone LONG is taken as an HRESULT. To store a plain integer, use the two-argument overload
    // with VT_I4.
    m_v.vt = VT_HRESULT;
    m_v.hrVal = value;
}

CKQVariant::CKQVariant(BYTE value, VARTYPE vt)
{
    KQVariantInit(&m_v);
    if (vt == VT_UI1) {
        m_v.vt = vt;
        m_v.bVal = value;
    } else if (vt == VT_CF) {
        m_v.vt = vt;
        m_v.cfVal = value;
    }
}

CKQVariant::CKQVariant(short value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_I2;
    m_v.iVal = value;
}

CKQVariant::CKQVariant(float value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_R4;
    m_v.fltVal = value;
}

CKQVariant::CKQVariant(double value, VARTYPE vt)
{
    KQVariantInit(&m_v);
    // An OLE DATE is itself a double, so both types use dblVal; any other vt drops the value.
    if (vt == VT_R8 || vt == VT_DATE) {
        m_v.vt = vt;
        m_v.dblVal = value;
    }
}

CKQVariant::CKQVariant(const CY& value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_CY;
    m_v.cyVal = value;
}

CKQVariant::CKQVariant(IUnknown* value)
{
    KQVariantInit(&m_v);
    // Null still gives VT_UNKNOWN, not VT_EMPTY. For a real pointer the variant takes its own
    // reference, and the caller must still release theirs.
    m_v.vt = VT_UNKNOWN;
    m_v.punkVal = value;
    if (value)
        value->AddRef();
}

CKQVariant::CKQVariant(ULONG value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_UI4;
    m_v.ulVal = value;
}

// The wrapper type selects VT_UINT, because a plain ULONG already selects VT_UI4.
CKQVariant::CKQVariant(KQVariantUInt value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_UINT;
    m_v.uintVal = value.value;
}

CKQVariant::CKQVariant(char value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_I1;
    m_v.cVal = value;
}

CKQVariant::CKQVariant(unsigned short value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_UI2;
    m_v.uiVal = value;
}

CKQVariant::CKQVariant(const wchar_t* text, VARTYPE vt)
{
    KQVariantInit(&m_v);
    if (vt == VT_BSTR) {
        m_v.vt = vt;
        // Null text gives a VT_BSTR with a null pointer, which by convention reads as an empty
        // string. Only a failed allocation falls back to VT_EMPTY.
        m_v.bstrVal = text ? SysAllocString(text) : nullptr;
        if (text && !m_v.bstrVal)
            m_v.vt = VT_EMPTY;
    } else if (vt == VT_LPWSTR || vt == VT_KQ_WIDE_BYREF) {
        m_v.vt = vt;
        if (text) {
            // The count includes the terminator, so "Hi" copies 3 characters. The by-reference
            // type gets its own copy here too.
            std::size_t n = std::wcslen(text) + 1;
            m_v.pwszVal = static_cast<wchar_t*>(CoTaskMemAlloc(n * sizeof(wchar_t)));
            if (m_v.pwszVal)
                std::wmemcpy(m_v.pwszVal, text, n);
            else
                m_v.vt = VT_EMPTY;
        }
    }
}

CKQVariant::CKQVariant(const char* text, VARTYPE vt)
{
    KQVariantInit(&m_v);
    if (vt == VT_BSTR) {
        m_v.vt = vt;
        if (text) {
            std::wstring wide = corbel::AnsiToWide(text);
            // The length is passed explicitly, as it is counted in wide characters after
            // conversion and may differ from the byte count of text.
            m_v.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
            if (!m_v.bstrVal)
                m_v.vt = VT_EMPTY;
        }
    } else if (vt == VT_LPSTR || vt == VT_KQ_ANSI_BYREF) {
        m_v.vt = vt;
        if (text) {
            std::size_t n = std::strlen(text) + 1;
            m_v.pszVal = static_cast<char*>(CoTaskMemAlloc(n));
            if (m_v.pszVal)
                std::memcpy(m_v.pszVal, text, n);
            else
                m_v.vt = VT_EMPTY;
        }
    }
}

CKQVariant::CKQVariant(LONGLONG value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_I8;
    m_v.llVal = value;
}

CKQVariant::CKQVariant(ULONGLONG value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_UI8;
    m_v.ullVal = value;
}

CKQVariant::CKQVariant(const GUID& value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_KQGUID;
    m_v.guid = value;
}

CKQVariant::CKQVariant(const FILETIME& value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_FILETIME;
    m_v.filetime = value;
}

CKQVariant::CKQVariant(ULONG size, const BYTE* data)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_BLOB;
    if (size && data) {
        m_v.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(size));
        if (m_v.blob.pBlobData) {
            std::memcpy(m_v.blob.pBlobData, data, size);
            // The size is set only once the bytes are in place, so a failed allocation never
            // claims data that is not there.
            m_v.blob.cbSize = size;
        }
    }
}

CKQVariant::CKQVariant(const BLOB& value) : CKQVariant(value.cbSize, value.pBlobData) {}

CKQVariant::CKQVariant(IStream* value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_STREAM;
    m_v.pStream = value;
    if (value)
        value->AddRef();
}

CKQVariant::CKQVariant(IStorage* value)
{
    KQVariantInit(&m_v);
    m_v.vt = VT_STORAGE;
    m_v.pStorage = value;
    if (value)
        value->AddRef();
}

CKQVariant::~CKQVariant() { KQVariantClear(&m_v); }

HRESULT CKQVariant::GetOleVariant(VARIANT* out) { return KQVariantCopyToOle(out, &m_v); }
HRESULT CKQVariant::GetPropVariant(PROPVARIANT* out) const { return KQVariantCopyToProp(out, &m_v); }
HRESULT CKQVariant::Empty() { return KQVariantClear(&m_v); }
BOOL CKQVariant::IsEmpty() const { return m_v.vt == VT_EMPTY ? TRUE : FALSE; }

CKQVariant& CKQVariant::operator=(const CKQVariant& other)
{
    KQVariantCopy(&m_v, &other.m_v);
    return *this;
}

// Equality needs S_OK and inequality needs S_FALSE, so for any other result of KQVariantCompare
// both operators return false.
bool CKQVariant::operator==(const CKQVariant& other) const { return KQVariantCompare(&m_v, &other.m_v) == S_OK; }
bool CKQVariant::operator!=(const CKQVariant& other) const { return KQVariantCompare(&m_v, &other.m_v) == S_FALSE; }
CKQVariant::operator const KQVARIANT*() const { return &m_v; }
// This exposes the live m_v, not a copy; overwriting its fields directly bypasses the release of
// the old value.
CKQVariant::operator KQVARIANT*() { return &m_v; }

void CKQVariant::Attach(KQVARIANT& source)
{
    // The old content is released first. The struct is then taken over bitwise, and source is
    // marked empty so that only this object frees the resources.
    KQVariantClear(&m_v);
    m_v = source;
    source.vt = VT_EMPTY;
}

KQVARIANT CKQVariant::Detach()
{
    KQVARIANT out = m_v;
    // Marking m_v empty passes ownership to the caller, who must clear the returned struct.
    m_v.vt = VT_EMPTY;
    return out;
}
