// The serialized property set of a structured storage: a header naming the
// set, one section of {id, offset} pairs and typed values. Sets are written
// in the Unicode code page (1200): every string is UTF-16LE.
#include "docfile.h"

#include "platform/text.h"

#include <cstring>

namespace platform::detail {

namespace {

// Put16 stores the low byte first, so a set begins with the bytes FE FF. ParsePropertySet turns
// down a set that begins otherwise.
constexpr USHORT kByteOrder = 0xFFFE;
constexpr ULONG kCodePageUnicode = 1200;
constexpr ULONG kCodePageUtf8 = 65001;
// The fixed fields add up to this: 2 + 2 + 4 + 16 + 4 + 16 + 4 = 48. It is also written as the
// offset of the section, so a field added to the header must change it as well.
constexpr ULONG kHeaderSize = 48;

void Put16(Bytes& b, USHORT v)
{
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}
void Put32(Bytes& b, ULONG v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Put64(Bytes& b, ULONGLONG v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void PutGuid(Bytes& b, const GUID& g)
{
    BYTE bytes[16];
    GuidToBytes(g, bytes);
    b.insert(b.end(), bytes, bytes + 16);
}
// Pads by the length of the buffer, not by a position in the file. It works because each entry of
// the section is built in its own buffer and starts at a multiple of four.
void Pad4(Bytes& b)
{
    while (b.size() % 4)
        b.push_back(0);
}
// The length is in wchar_t, while the count that callers write before the text comes from
// Utf16Length plus one for the terminator added here. The two differ where wchar_t is wider than
// 16 bits and a character needs a surrogate pair.
void PutUnicode(Bytes& b, const wchar_t* text, std::size_t length)
{
    AppendUtf16LE(std::wstring_view(text, length), b);
    Put16(b, 0);
}

// A bounded reader over the bytes of one section.
struct Reader {
    const Bytes& bytes;
    std::size_t begin; // of the section
    std::size_t end;   // of the section
    // Stays false once a read has failed. A failed read yields 0, so callers may do several reads
    // and test once, but must test before they use a value as a size or allocate for it.
    bool ok = true;

    // Compares by subtraction, after at <= end is known, so a huge n from the data cannot wrap the
    // sum around.
    bool Has(std::size_t at, std::size_t n) const { return at <= end && n <= end - at; }
    ULONG U32(std::size_t at)
    {
        if (!Has(at, 4))
            return ok = false, 0;
        return static_cast<ULONG>(bytes[at]) | static_cast<ULONG>(bytes[at + 1]) << 8 |
               static_cast<ULONG>(bytes[at + 2]) << 16 | static_cast<ULONG>(bytes[at + 3]) << 24;
    }
    USHORT U16(std::size_t at)
    {
        if (!Has(at, 2))
            return ok = false, 0;
        return static_cast<USHORT>(bytes[at] | bytes[at + 1] << 8);
    }
    ULONGLONG U64(std::size_t at) { return U32(at) | static_cast<ULONGLONG>(U32(at + 4)) << 32; }
};

std::wstring DecodeText(const BYTE* p, std::size_t byteCount, ULONG codePage)
{
    if (codePage == kCodePageUnicode)
        return FromUtf16LE(p, byteCount);
    std::string narrow(reinterpret_cast<const char*>(p), byteCount);
    if (codePage == kCodePageUtf8)
        return FromUtf8(narrow);
    // Other 8-bit code pages: the Latin-1 reading of each byte.
    std::wstring out;
    // The unsigned type matters: byte 0xE9 must become U+00E9, where a signed char would be
    // sign-extended to another value.
    for (unsigned char c : narrow)
        out.push_back(static_cast<wchar_t>(c));
    return out;
}

// A code-page string's text, without its terminator (and what follows it).
std::wstring CodePageText(Reader& r, std::size_t at, ULONG codePage, std::size_t& next, bool keepEmbedded)
{
    ULONG size = r.U32(at);
    if (!r.ok || !r.Has(at + 4, size)) {
        r.ok = false;
        return {};
    }
    const BYTE* p = r.bytes.data() + at + 4;
    std::size_t unit = codePage == kCodePageUnicode ? 2 : 1;
    // An odd last byte of UTF-16 text is dropped: a size of 5 reads as 4 bytes.
    std::size_t n = size / unit * unit;
    if (!keepEmbedded) {
        std::size_t k = 0;
        // Steps by whole units, so two zero bytes in neighbouring units do not end the text. In 41
        // 00 00 01 the middle bytes are zero, yet both units, U+0041 and U+0100, are kept.
        while (k + unit <= n && !(p[k] == 0 && (unit == 1 || p[k + 1] == 0)))
            k += unit;
        n = k;
    } else if (n >= unit) {
        // With embedded zeros kept, the terminator can't be searched for. The last unit is taken
        // as the terminator by position, whatever it holds.
        n -= unit; // the terminator
    }
    next = at + 4 + size;
    return DecodeText(p, n, codePage);
}

// Leaves vt at VT_EMPTY until the value is complete, so after a false return there is nothing for
// the caller to clear. Checks come before allocations for the same reason.
bool ReadValue(Reader& r, std::size_t at, ULONG codePage, PROPVARIANT& v)
{
    PropVariantInit(&v);
    VARTYPE vt = r.U16(at);
    if (!r.ok || !IsStorableType(vt))
        return false;
    // The type takes two bytes and two bytes of padding follow, so the value starts at the fourth.
    std::size_t value = at + 4;
    std::size_t next = 0;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I2:
    case VT_UI2: v.uiVal = r.U16(value); break;
    case VT_BOOL: v.boolVal = r.U16(value) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_I1:
    case VT_UI1:
        if (!r.Has(value, 1))
            return false;
        v.bVal = r.bytes[value];
        break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    // The bits are moved through the integer member of the union, so a float arrives unchanged;
    // the 8-byte cases do the same through uhVal.
    case VT_R4: v.ulVal = r.U32(value); break;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
    case VT_FILETIME: v.uhVal.QuadPart = r.U64(value); break;
    case VT_BSTR: {
        ULONG size = r.U32(value);
        if (!r.ok)
            return false;
        // Size 0 means a null string, as WriteValue writes it. An empty string has size 2, for its
        // terminator, and comes back as an allocated string of length 0.
        if (size != 0) {
            std::wstring text = CodePageText(r, value, codePage, next, true);
            if (!r.ok)
                return false;
            v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (!v.bstrVal)
                return false;
        }
        break;
    }
    case VT_LPSTR: {
        ULONG size = r.U32(value);
        if (!r.ok)
            return false;
        if (size != 0) {
            // The narrow string is handed out as UTF-8 whatever the code page of the set, which
            // matches WriteValue reading pszVal as UTF-8.
            std::string text = ToUtf8(CodePageText(r, value, codePage, next, false));
            if (!r.ok)
                return false;
            v.pszVal = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
            if (!v.pszVal)
                return false;
            std::memcpy(v.pszVal, text.c_str(), text.size() + 1);
        }
        break;
    }
    case VT_LPWSTR: {
        // Counts UTF-16 units with the terminator, not bytes, and ignores the code page. For "AB"
        // it is 3: 6 bytes must be present and 4 are decoded. The 2ull keeps the doubling from
        // wrapping in 32 bits.
        ULONG length = r.U32(value);
        if (!r.ok || !r.Has(value + 4, 2ull * length))
            return false;
        if (length != 0) {
            std::wstring text = FromUtf16LE(r.bytes.data() + value + 4, 2ull * (length - 1));
            v.pwszVal = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
            if (!v.pwszVal)
                return false;
            std::wmemcpy(v.pwszVal, text.c_str(), text.size() + 1);
        }
        break;
    }
    case VT_BLOB:
    case VT_BLOB_OBJECT: {
        ULONG size = r.U32(value);
        if (!r.ok || !r.Has(value + 4, size))
            return false;
        v.blob.cbSize = size;
        if (size) {
            v.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(size));
            if (!v.blob.pBlobData)
                return false;
            std::memcpy(v.blob.pBlobData, r.bytes.data() + value + 4, size);
        }
        break;
    }
    case VT_CLSID: {
        if (!r.Has(value, 16))
            return false;
        v.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
        if (!v.puuid)
            return false;
        *v.puuid = GuidFromBytes(r.bytes.data() + value);
        break;
    }
    default: return false;
    }
    // The scalar cases above don't test their reads; a read past the section shows up here.
    if (!r.ok) {
        PropVariantClear(&v);
        return false;
    }
    v.vt = vt;
    return true;
}

void WriteValue(Bytes& b, const PROPVARIANT& v)
{
    Put16(b, v.vt);
    Put16(b, 0);
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I2:
    case VT_UI2: Put16(b, v.uiVal); break;
    case VT_BOOL: Put16(b, v.boolVal ? 0xFFFF : 0); break;
    case VT_I1:
    case VT_UI1: b.push_back(v.bVal); break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_R4: Put32(b, v.ulVal); break;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
    case VT_FILETIME: Put64(b, v.uhVal.QuadPart); break;
    case VT_BSTR:
        if (!v.bstrVal) {
            Put32(b, 0);
        } else {
            // Takes the length from SysStringLen, so embedded zeros are written too; ReadValue
            // keeps them by passing true to CodePageText.
            std::size_t units = Utf16Length(std::wstring_view(v.bstrVal, SysStringLen(v.bstrVal)));
            Put32(b, static_cast<ULONG>(2 * (units + 1)));
            PutUnicode(b, v.bstrVal, SysStringLen(v.bstrVal));
        }
        break;
    case VT_LPSTR:
        if (!v.pszVal) {
            Put32(b, 0);
        } else {
            std::wstring text = FromUtf8(v.pszVal);
            // The size is in bytes here but in units for VT_LPWSTR below: "AB" gives 6 here and 3
            // there.
            Put32(b, static_cast<ULONG>(2 * (Utf16Length(text) + 1)));
            PutUnicode(b, text.c_str(), text.size());
        }
        break;
    case VT_LPWSTR:
        if (!v.pwszVal) {
            Put32(b, 0);
        } else {
            std::wstring_view text(v.pwszVal);
            Put32(b, static_cast<ULONG>(Utf16Length(text) + 1));
            PutUnicode(b, text.data(), text.size());
        }
        break;
    case VT_BLOB:
    case VT_BLOB_OBJECT:
        Put32(b, v.blob.cbSize);
        if (v.blob.cbSize)
            b.insert(b.end(), v.blob.pBlobData, v.blob.pBlobData + v.blob.cbSize);
        break;
    // A null pointer is written as GUID_NULL, so it reads back as a pointer to a zero identifier,
    // not as null.
    case VT_CLSID: PutGuid(b, v.puuid ? *v.puuid : GUID_NULL); break;
    default: break;
    }
    Pad4(b);
}

} // namespace

// Gates reading, serializing and WriteMultiple. A type added here needs a case in both ReadValue
// and WriteValue: without one the first refuses the set and the second writes the type with no
// value.
bool IsStorableType(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_ERROR:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_LPSTR:
    case VT_LPWSTR:
    case VT_FILETIME:
    case VT_BLOB:
    case VT_BLOB_OBJECT:
    case VT_CLSID: return true;
    default: return false;
    }
}

// Frees what the values own before dropping them, since erasing a PROPVARIANT releases nothing by
// itself. The identifiers and flags of the set are left as they are.
void PropertySet::Clear()
{
    for (auto& [id, value] : values)
        PropVariantClear(&value);
    values.clear();
    names.clear();
}

HRESULT SerializePropertySet(const PropertySet& set, Bytes& out)
{
    Bytes section;
    std::vector<std::pair<PROPID, Bytes>> entries;
    if (!set.names.empty()) {
        Bytes dictionary;
        // Unlike the other entries the dictionary has no type word; it starts with the number of
        // names.
        Put32(dictionary, static_cast<ULONG>(set.names.size()));
        for (const auto& [id, name] : set.names) {
            Put32(dictionary, id);
            Put32(dictionary, static_cast<ULONG>(Utf16Length(name) + 1));
            PutUnicode(dictionary, name.c_str(), name.size());
            Pad4(dictionary);
        }
        entries.emplace_back(PID_DICTIONARY, std::move(dictionary));
    }
    Bytes codePage;
    Put16(codePage, VT_I2);
    Put16(codePage, 0);
    Put16(codePage, static_cast<USHORT>(kCodePageUnicode));
    Pad4(codePage);
    entries.emplace_back(PID_CODEPAGE, std::move(codePage));
    for (const auto& [id, value] : set.values) {
        if (!IsStorableType(value.vt))
            return STG_E_INVALIDPARAMETER;
        Bytes one;
        WriteValue(one, value);
        entries.emplace_back(id, std::move(one));
    }
    // Offsets count from the start of the section, past its 8-byte header and 8 bytes per table
    // entry. With no names and one VT_I4 value there are two entries: the code page lies at 24,
    // the value at 32, and the section is 40 bytes long.
    std::size_t offset = 8 + 8 * entries.size();
    Bytes table;
    for (const auto& [id, bytes] : entries) {
        Put32(table, id);
        Put32(table, static_cast<ULONG>(offset));
        offset += bytes.size();
    }
    if (offset > 0x7FFFFFFF)
        return STG_E_MEDIUMFULL;
    Put32(section, static_cast<ULONG>(offset));
    Put32(section, static_cast<ULONG>(entries.size()));
    section.insert(section.end(), table.begin(), table.end());
    for (const auto& [id, bytes] : entries)
        section.insert(section.end(), bytes.begin(), bytes.end());

    // The output is first touched here, after the last failure return, so a refused set leaves the
    // caller's bytes alone.
    out.clear();
    Put16(out, kByteOrder);
    Put16(out, 1);
    Put32(out, 0x00020006); // written on a Win32-kind system, version 6
    PutGuid(out, set.clsid);
    Put32(out, 1);
    PutGuid(out, set.fmtid);
    Put32(out, kHeaderSize);
    out.insert(out.end(), section.begin(), section.end());
    return S_OK;
}

HRESULT ParsePropertySet(const Bytes& bytes, PropertySet& set)
{
    set.Clear();
    Reader head{bytes, 0, bytes.size()};
    // The fixed fields sit at 8 (class), 24 (number of sections), 28 (format id) and 44 (section
    // offset). Has(28, 20) demands the full 48 bytes before the identifiers are read directly.
    // Only the first section is read.
    if (head.U16(0) != kByteOrder || !head.ok || head.U32(24) < 1 || !head.Has(28, 20))
        return STG_E_INVALIDHEADER;
    set.clsid = GuidFromBytes(bytes.data() + 8);
    set.fmtid = GuidFromBytes(bytes.data() + 28);
    ULONG sectionAt = head.U32(44);
    if (!head.ok || !head.Has(sectionAt, 8))
        return STG_E_INVALIDHEADER;
    ULONG sectionSize = head.U32(sectionAt);
    if (sectionSize < 8 || !head.Has(sectionAt, sectionSize))
        return STG_E_INVALIDHEADER;
    Reader r{bytes, sectionAt, sectionAt + static_cast<std::size_t>(sectionSize)};
    ULONG count = r.U32(sectionAt + 4);
    // Each table entry takes 8 bytes after the 8-byte header, so a section of 40 bytes allows 4 at
    // most. The check on sectionSize above keeps the subtraction from wrapping.
    if (!r.ok || count > (sectionSize - 8) / 8)
        return STG_E_INVALIDHEADER;
    // The code page decides how the strings of the set read.
    ULONG codePage = kCodePageUnicode;
    // Needs its own pass, because the dictionary and strings may stand before the code page in the
    // table. Without a VT_I2 entry the set reads as Unicode.
    for (ULONG i = 0; i < count; ++i) {
        std::size_t entry = sectionAt + 8 + 8ull * i;
        if (r.U32(entry) == PID_CODEPAGE) {
            std::size_t at = sectionAt + static_cast<std::size_t>(r.U32(entry + 4));
            if (r.U16(at) == VT_I2)
                codePage = r.U16(at + 4);
        }
    }
    for (ULONG i = 0; i < count && r.ok; ++i) {
        std::size_t entry = sectionAt + 8 + 8ull * i;
        PROPID id = r.U32(entry);
        std::size_t at = sectionAt + static_cast<std::size_t>(r.U32(entry + 4));
        if (!r.ok || !r.Has(at, 4))
            break;
        // Not kept among the values, since SerializePropertySet writes its own entry; a set read
        // in another code page is saved as Unicode.
        if (id == PID_CODEPAGE)
            continue;
        if (id == PID_DICTIONARY) {
            ULONG names = r.U32(at);
            // A name takes at least 8 bytes for its id and length, which bounds the count before
            // the loop trusts it.
            if (!r.ok || names > (r.end - at) / 8) {
                r.ok = false;
                break;
            }
            std::size_t p = at + 4;
            for (ULONG k = 0; k < names && r.ok; ++k) {
                PROPID nameId = r.U32(p);
                ULONG length = r.U32(p + 4);
                std::size_t unit = codePage == kCodePageUnicode ? 2 : 1;
                if (!r.ok || length > (r.end - p) / unit || !r.Has(p + 8, unit * length)) {
                    r.ok = false;
                    break;
                }
                // The length includes the terminator, which is left out; a length of 0 gives an
                // empty name.
                std::size_t textBytes = unit * (length ? length - 1 : 0);
                set.names.emplace_back(nameId, DecodeText(bytes.data() + p + 8, textBytes, codePage));
                p += 8 + unit * length;
                // Unicode names are padded to four bytes, as on writing; 8-bit names follow one
                // another directly. A Unicode name of length 3 takes 8 + 6 = 14 bytes, and the
                // next starts at 16.
                if (codePage == kCodePageUnicode)
                    p = (p + 3) & ~static_cast<std::size_t>(3);
            }
            continue;
        }
        PROPVARIANT value;
        if (!ReadValue(r, at, codePage, value)) {
            r.ok = false;
            break;
        }
        // A shallow copy: the set now owns the memory of the value, and Clear frees it.
        set.values.emplace_back(id, value);
    }
    if (!r.ok) {
        set.Clear();
        return STG_E_INVALIDHEADER;
    }
    return S_OK;
}

} // namespace platform::detail
