/*
 * Wraps an IStream and stores typed values, strings, arrays and nested chunks on it, with numbers
 * in little-endian order on any machine. Read, Write and Seek keep the stream's result in
 * m_hrStatus; once that has failed, further calls through them return the failure without touching
 * the stream. A short read returns an error but leaves the status alone, so the caller can seek
 * back and try something else. Open chunks are tracked on two stacks, with body starts for writing
 * and body ends for reading, and are closed in reverse order of opening. CAutoReadChunk and
 * CAutoWriteChunk do this by scope.
 */
#include "corbel/stream_helper.h"

#include "text/ansi_text.h"

#include <platform/text.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cwchar>
#include <limits>

namespace {

// Strings must stay below this, so that byte sizes fit a ULONG: the longest takes 4 + 2 *
// 0x3FFFFFFF = 0x80000002 bytes.
constexpr ULONG kMaxUnicodeUnits = 0x40000000u;
constexpr ULONG kMaxROStringLength = 65535;
// Bytes read in one piece when a count is taken from the stream.
constexpr ULONGLONG kReadPiece = 1u << 20;

// Works by shifts and not by copying memory, so the machine's own byte order does not matter: the
// 16-bit value 0x1234 becomes 34 12.
template <class T> void StoreLE(BYTE* out, T value)
{
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<BYTE>(u >> (8 * i));
}

// Collects the bytes in the unsigned type and converts at the end, so FF FF read as a SHORT gives
// -1. The inner casts undo the promotion of small types to int.
template <class T> T LoadLE(const BYTE* in)
{
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        u |= static_cast<U>(static_cast<U>(in[i]) << (8 * i));
    return static_cast<T>(u);
}

// Text of `length` characters (negative: up to the terminator). A length the
// format refuses is decided on before any character is read: every wchar_t
// gives at least one UTF-16 unit, so `length` alone can exceed the limit.
bool TextOf(const wchar_t* text, LONG length, std::wstring_view& view)
{
    // A null text counts as empty whatever the length; the put functions refuse null with a
    // nonzero length themselves.
    if (!text) {
        view = {};
        return true;
    }
    if (length >= 0 && static_cast<ULONG>(length) >= kMaxUnicodeUnits)
        return false;
    std::size_t n = length < 0 ? std::wcslen(text) : static_cast<std::size_t>(length);
    if (n >= kMaxUnicodeUnits)
        return false;
    view = std::wstring_view(text, n);
    return true;
}

// Bytes of an ANSI text; refused (false) when the count would meet the mark.
bool AnsiLengthOf(const char* text, LONG length, std::size_t& n)
{
    if (!text) {
        n = 0;
        return true;
    }
    n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    return n < KQ_ANSI_STRING_MARK;
}

} // namespace

// Adds a reference of its own, which the destructor releases. A null stream starts with a failed
// status, and the status check in the calls below then keeps them from using the pointer.
CKQStreamHelper::CKQStreamHelper(IStream* stream) : m_hrStatus(stream ? S_OK : E_POINTER), m_pStream(stream)
{
    if (m_pStream)
        m_pStream->AddRef();
}

CKQStreamHelper::~CKQStreamHelper()
{
    // Chunks left open are closed, innermost first, so sizes still get written and positions moved
    // to the chunk ends. This needs the stream and so comes before the Release.
    while (m_aReadStack.GetSize() > 0)
        ChunkReadClose();
    while (m_aWriteStack.GetSize() > 0)
        ChunkWriteClose();
    if (m_pStream)
        m_pStream->Release();
}

void CKQStreamHelper::Attach(IStream* stream)
{
    // Unlike the constructor, this takes over the caller's reference without adding one. It also
    // replaces the status, so an earlier failure is forgotten.
    if (m_pStream)
        m_pStream->Release();
    m_pStream = stream;
    m_hrStatus = stream ? S_OK : E_POINTER;
}

HRESULT CKQStreamHelper::Fail(HRESULT hr)
{
    // The first failure wins, so the status names the original cause and not an error that
    // followed from it.
    if (SUCCEEDED(m_hrStatus))
        m_hrStatus = hr;
    return m_hrStatus;
}

HRESULT CKQStreamHelper::GetStream(IStream** stream) const
{
    if (!stream)
        return E_POINTER;
    *stream = m_pStream;
    // S_FALSE goes with a null result. Otherwise the caller gets a reference to release.
    if (!m_pStream)
        return S_FALSE;
    m_pStream->AddRef();
    return S_OK;
}

// ---- pass-through ----

HRESULT CKQStreamHelper::Read(void* buffer, ULONG count, ULONG* read)
{
    // The count is set to 0 first, so it is valid on the early return as well.
    if (read)
        *read = 0;
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    ULONG got = 0;
    m_hrStatus = m_pStream->Read(buffer, count, &got);
    if (read)
        *read = got;
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    // A short read is reported only in the return value. With the status still good, ChunkReadOpen
    // and ChunkPeekHeader can step back after reaching the end of the stream.
    return got < count ? E_FAIL : m_hrStatus;
}

HRESULT CKQStreamHelper::Write(const void* buffer, ULONG count, ULONG* written)
{
    if (written)
        *written = 0;
    // Writing nothing succeeds without calling the stream.
    if (FAILED(m_hrStatus) || count == 0)
        return m_hrStatus;
    ULONG done = 0;
    m_hrStatus = m_pStream->Write(buffer, count, &done);
    if (written)
        *written = done;
    // A stream that keeps fewer bytes than it was given has lost data.
    if (SUCCEEDED(m_hrStatus) && done < count)
        m_hrStatus = STG_E_MEDIUMFULL;
    return m_hrStatus;
}

HRESULT CKQStreamHelper::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    // This and the calls that follow share one pattern: a failed status blocks the call, and the
    // stream's own result becomes the new status.
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    return m_hrStatus = m_pStream->Seek(move, origin, newPosition);
}

HRESULT CKQStreamHelper::SetSize(ULARGE_INTEGER size)
{
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    return m_hrStatus = m_pStream->SetSize(size);
}

HRESULT CKQStreamHelper::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                ULARGE_INTEGER* written)
{
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    return m_hrStatus = m_pStream->CopyTo(target, count, read, written);
}

HRESULT CKQStreamHelper::Commit(DWORD flags)
{
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    return m_hrStatus = m_pStream->Commit(flags);
}

HRESULT CKQStreamHelper::Revert()
{
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    return m_hrStatus = m_pStream->Revert();
}

HRESULT CKQStreamHelper::LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType)
{
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    return m_hrStatus = m_pStream->LockRegion(offset, count, lockType);
}

HRESULT CKQStreamHelper::UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType)
{
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    return m_hrStatus = m_pStream->UnlockRegion(offset, count, lockType);
}

HRESULT CKQStreamHelper::Stat(STATSTG* stat, DWORD flags)
{
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    return m_hrStatus = m_pStream->Stat(stat, flags);
}

HRESULT CKQStreamHelper::Clone(IStream** clone)
{
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    return m_hrStatus = m_pStream->Clone(clone);
}

// ---- typed values ----

#define KQ_PUT_LE(Name, Type)                                                                                     \
    HRESULT CKQStreamHelper::Name(Type value)                                                                     \
    {                                                                                                             \
        BYTE bytes[sizeof(Type)];                                                                                 \
        StoreLE(bytes, value);                                                                                    \
        return PutBytes(bytes, sizeof bytes);                                                                     \
    }
// On a failed or short read the target keeps its old value, so callers can preset a default. A
// null pointer is a lasting failure, not just a returned one.
#define KQ_GET_LE(Name, Type)                                                                                     \
    HRESULT CKQStreamHelper::Name(Type* value)                                                                    \
    {                                                                                                             \
        if (!value)                                                                                               \
            return Fail(E_POINTER);                                                                               \
        BYTE bytes[sizeof(Type)];                                                                                 \
        HRESULT hr = Read(bytes, sizeof bytes);                                                                   \
        if (SUCCEEDED(hr))                                                                                        \
            *value = LoadLE<Type>(bytes);                                                                         \
        return hr;                                                                                                \
    }

// The widths on the stream are those of the Windows types: 2 bytes for SHORT, 4 for LONG and
// ULONG, 8 for LONGLONG.
KQ_PUT_LE(PutInt8, signed char)
KQ_PUT_LE(PutUInt8, BYTE)
KQ_PUT_LE(PutInt16, SHORT)
KQ_PUT_LE(PutUInt16, USHORT)
KQ_PUT_LE(PutInt32, LONG)
KQ_PUT_LE(PutUInt32, ULONG)
KQ_PUT_LE(PutInt64, LONGLONG)
KQ_PUT_LE(PutUInt64, ULONGLONG)
KQ_GET_LE(GetInt8, signed char)
KQ_GET_LE(GetUInt8, BYTE)
KQ_GET_LE(GetInt16, SHORT)
KQ_GET_LE(GetUInt16, USHORT)
KQ_GET_LE(GetInt32, LONG)
KQ_GET_LE(GetUInt32, ULONG)
KQ_GET_LE(GetInt64, LONGLONG)
KQ_GET_LE(GetUInt64, ULONGLONG)

#undef KQ_PUT_LE
#undef KQ_GET_LE

HRESULT CKQStreamHelper::GetLargeInteger(LARGE_INTEGER* value)
{
    if (!value)
        return Fail(E_POINTER);
    return GetInt64(&value->QuadPart);
}

HRESULT CKQStreamHelper::GetULargeInteger(ULARGE_INTEGER* value)
{
    if (!value)
        return Fail(E_POINTER);
    return GetUInt64(&value->QuadPart);
}

// Takes one byte on the stream although a BOOL has four; any nonzero value is stored as 1.
HRESULT CKQStreamHelper::PutBool(BOOL value) { return PutUInt8(value ? 1 : 0); }

HRESULT CKQStreamHelper::GetBool(BOOL* value)
{
    if (!value)
        return Fail(E_POINTER);
    BYTE b = 0;
    HRESULT hr = GetUInt8(&b);
    // Any nonzero byte reads as TRUE, not just 1.
    if (hr == S_OK)
        *value = b ? TRUE : FALSE;
    return hr;
}

// Stores the bit pattern instead of converting the number: 1.0f has the bits 0x3F800000 and is
// written as 00 00 80 3F.
HRESULT CKQStreamHelper::PutFloat(float value) { return PutUInt32(std::bit_cast<ULONG>(value)); }
HRESULT CKQStreamHelper::PutDouble(double value) { return PutUInt64(std::bit_cast<ULONGLONG>(value)); }

HRESULT CKQStreamHelper::GetFloat(float* value)
{
    if (!value)
        return Fail(E_POINTER);
    ULONG bits = 0;
    HRESULT hr = GetUInt32(&bits);
    if (hr == S_OK)
        *value = std::bit_cast<float>(bits);
    return hr;
}

HRESULT CKQStreamHelper::GetDouble(double* value)
{
    if (!value)
        return Fail(E_POINTER);
    ULONGLONG bits = 0;
    HRESULT hr = GetUInt64(&bits);
    if (hr == S_OK)
        *value = std::bit_cast<double>(bits);
    return hr;
}

HRESULT CKQStreamHelper::PutTChar(wchar_t value)
{
    // One 16-bit unit cannot hold a character above 0xFFFF, which a 32-bit wchar_t can, so U+FFFD,
    // the replacement character, is stored instead.
    auto c = static_cast<std::uint32_t>(value);
    return PutUInt16(static_cast<USHORT>(c <= 0xFFFF ? c : 0xFFFD));
}

HRESULT CKQStreamHelper::GetTChar(wchar_t* value)
{
    if (!value)
        return Fail(E_POINTER);
    USHORT unit = 0;
    HRESULT hr = GetUInt16(&unit);
    if (hr == S_OK)
        *value = static_cast<wchar_t>(unit);
    return hr;
}

// ---- positions ----

HRESULT CKQStreamHelper::GetPos(ULONG* position)
{
    if (!position)
        return Fail(E_POINTER);
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    // A move of zero from the current position is how IStream reports where it is.
    ULARGE_INTEGER here{};
    LARGE_INTEGER zero{};
    m_hrStatus = m_pStream->Seek(zero, STREAM_SEEK_CUR, &here);
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    // Positions here are 32 bits wide. Beyond 4 GiB the call fails without changing the status,
    // which is why callers test the result as well as the status.
    if (here.QuadPart > 0xFFFFFFFFull)
        return E_FAIL;
    *position = static_cast<ULONG>(here.QuadPart);
    return S_OK;
}

HRESULT CKQStreamHelper::MovePos(STMHELPERDIR direction, ULONG count)
{
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    if (direction != STMHELPER_FORWARD && direction != STMHELPER_BACKWARD)
        return Fail(E_INVALIDARG);
    if (count == 0)
        return S_OK;
    LARGE_INTEGER move{};
    // Widened before the sign is changed: negating the ULONG 4 would give 4294967292, a long way
    // forward.
    move.QuadPart = direction == STMHELPER_FORWARD ? static_cast<LONGLONG>(count) : -static_cast<LONGLONG>(count);
    return Seek(move, STREAM_SEEK_CUR, nullptr);
}

// Returns the smaller of what is left in the innermost read chunk and in the stream. At position
// 112, with a chunk end of 132 and a stream size of 120, that is min(20, 8) = 8. If neither is
// known the maximum comes back, so checks against it let every count through. It calls the stream
// directly, so a stream that cannot tell its size does not get a failed status from this.
ULONGLONG CKQStreamHelper::BytesLeft()
{
    ULONGLONG left = std::numeric_limits<ULONGLONG>::max();
    if (!m_pStream)
        return 0;
    ULARGE_INTEGER here{};
    LARGE_INTEGER zero{};
    if (FAILED(m_pStream->Seek(zero, STREAM_SEEK_CUR, &here)))
        return left;
    if (m_aReadStack.GetSize() > 0) {
        // The stack holds ints; the cast to ULONG brings back ends above 2 GiB, which are negative
        // there.
        ULONGLONG end = static_cast<ULONG>(m_aReadStack[m_aReadStack.GetSize() - 1]);
        left = end > here.QuadPart ? end - here.QuadPart : 0;
    }
    STATSTG stat{};
    if (SUCCEEDED(m_pStream->Stat(&stat, STATFLAG_NONAME))) {
        // Frees a name that a stream returns in spite of STATFLAG_NONAME; a null pointer is
        // accepted.
        CoTaskMemFree(stat.pwcsName);
        ULONGLONG size = stat.cbSize.QuadPart;
        left = std::min(left, size > here.QuadPart ? size - here.QuadPart : 0);
    }
    return left;
}

HRESULT CKQStreamHelper::ReadCounted(std::vector<BYTE>& out, ULONGLONG count)
{
    out.clear();
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    // Refuses an impossible count before any memory is taken.
    if (count > BytesLeft())
        return E_FAIL;
    try {
        while (out.size() < count) {
            // Memory grows piece by piece as data arrives, so a false count on a stream of unknown
            // size does not reserve it all at once. 2.5 MiB is read as 1, 1 and 0.5 MiB.
            std::size_t piece = static_cast<std::size_t>(std::min<ULONGLONG>(kReadPiece, count - out.size()));
            std::size_t at = out.size();
            out.resize(at + piece);
            ULONG got = 0;
            HRESULT hr = Read(out.data() + at, static_cast<ULONG>(piece), &got);
            if (FAILED(hr)) {
                // Keeps just the bytes that really arrived.
                out.resize(at + got);
                return hr;
            }
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return Fail(E_OUTOFMEMORY);
    }
    return m_hrStatus;
}

// ---- strings ----

HRESULT CKQStreamHelper::PutAnsiString(const char* text, LONG length)
{
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    // Null is accepted only together with length 0, as an empty string.
    if (!text && length != 0)
        return Fail(E_POINTER);
    std::size_t n = 0;
    if (!AnsiLengthOf(text, length, n))
        return Fail(E_FAIL);
    // The mark in the count is what lets GetBSTR tell an ANSI string from a Unicode one.
    PutUInt32(static_cast<ULONG>(n) | KQ_ANSI_STRING_MARK);
    return n ? PutBytes(reinterpret_cast<const BYTE*>(text), static_cast<ULONG>(n)) : m_hrStatus;
}

HRESULT CKQStreamHelper::PutUnicodeString(const wchar_t* text, LONG length)
{
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    if (!text && length != 0)
        return Fail(E_POINTER);
    std::wstring_view view;
    if (!TextOf(text, length, view))
        return Fail(E_FAIL);
    // Counted again after TextOf, because one 32-bit wchar_t above 0xFFFF becomes two UTF-16
    // units, so a text within the limit may pass it here.
    std::size_t units = platform::Utf16Length(view);
    if (units >= kMaxUnicodeUnits)
        return Fail(E_FAIL);
    // Count and text are put together in memory first, so a failed allocation leaves nothing half
    // written. "Hi" becomes 02 00 00 00 48 00 69 00.
    std::vector<BYTE> bytes;
    try {
        bytes.reserve(4 + units * 2);
        bytes.resize(4);
        StoreLE(bytes.data(), static_cast<LONG>(units));
        platform::AppendUtf16LE(view, bytes);
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    }
    return PutBytes(bytes.data(), static_cast<ULONG>(bytes.size()));
}

HRESULT CKQStreamHelper::PutBSTR(BSTR text)
{
    // The stored BSTR length is used, not the terminator, so null characters inside the text are
    // kept. A null BSTR is written as an empty string.
    return PutUnicodeString(text, text ? static_cast<LONG>(SysStringLen(text)) : 0);
}

HRESULT CKQStreamHelper::PutKQROString(const CKQROString& text)
{
    const wchar_t* s = text;
    // Length 0 is needed for a null string, since PutUnicodeString would refuse null with -1.
    return PutUnicodeString(s, s ? -1 : 0);
}

ULONG CKQStreamHelper::GetSizeOfAnsiString(const char* text, LONG length)
{
    std::size_t n = 0;
    // "abc" gives 4 + 3 = 7. The result 0 means refused and cannot be a real size, as an empty
    // string already takes 4.
    return AnsiLengthOf(text, length, n) ? static_cast<ULONG>(4 + n) : 0;
}

ULONG CKQStreamHelper::GetSizeOfUnicodeString(const wchar_t* text, LONG length)
{
    std::wstring_view view;
    if (!TextOf(text, length, view))
        return 0;
    std::size_t units = platform::Utf16Length(view);
    // The terminator is not stored and not counted: "Hi" gives 4 + 2 * 2 = 8.
    return units >= kMaxUnicodeUnits ? 0 : static_cast<ULONG>(4 + 2 * units);
}

ULONG CKQStreamHelper::GetSizeOfBSTR(BSTR text)
{
    return GetSizeOfUnicodeString(text, text ? static_cast<LONG>(SysStringLen(text)) : 0);
}

ULONG CKQStreamHelper::GetSizeOfKQROString(const CKQROString& text)
{
    const wchar_t* s = text;
    return GetSizeOfUnicodeString(s, s ? -1 : 0);
}

HRESULT CKQStreamHelper::PeekCount(ULONG* count)
{
    HRESULT hr = GetUInt32(count);
    if (hr != S_OK)
        return hr;
    return MovePos(STMHELPER_BACKWARD, 4);
}

HRESULT CKQStreamHelper::ReadUtf16(ULONG units, std::wstring& text)
{
    std::vector<BYTE> bytes;
    // The product is 64 bits wide; in 32 bits, a count of 0x80000000 would wrap to 0 and pass as
    // an empty string.
    HRESULT hr = ReadCounted(bytes, 2ull * units);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    try {
        text = platform::FromUtf16LE(bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CKQStreamHelper::GetUnicodeString(wchar_t* buffer, ULONG capacity)
{
    if (!buffer && capacity != 0)
        return Fail(E_POINTER);
    LONG stored = 0;
    HRESULT hr = GetInt32(&stored);
    if (hr != S_OK)
        return hr;
    // The Unicode reader takes the count as it stands: an ANSI mark makes it
    // far larger than anything left, which is refused.
    ULONG units = static_cast<ULONG>(stored);
    // The position is already past the count when this refuses, and it is not moved back.
    if (2ull * units > BytesLeft())
        return E_FAIL;
    // A capacity of 0 skips the text; S_FALSE then tells that there was some.
    if (capacity == 0) {
        hr = MovePos(STMHELPER_FORWARD, units * 2);
        return FAILED(hr) ? hr : (units ? S_FALSE : S_OK);
    }
    std::wstring text;
    hr = ReadUtf16(units, text);
    if (hr != S_OK)
        return hr;
    // The text is read whole and then cut, so the position ends after the string either way. With
    // capacity 4, "Hello" gives "Hel", the terminator and S_FALSE.
    std::size_t n = std::min<std::size_t>(text.size(), capacity - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return n < text.size() ? S_FALSE : S_OK;
}

HRESULT CKQStreamHelper::GetAnsiString(char* buffer, ULONG capacity)
{
    if (!buffer && capacity != 0)
        return Fail(E_POINTER);
    ULONG stored = 0;
    HRESULT hr = GetUInt32(&stored);
    if (hr != S_OK)
        return hr;
    // The mark is simply dropped, so a count without it is accepted as well. The bytes are copied
    // without conversion.
    ULONG n = stored & ~KQ_ANSI_STRING_MARK;
    if (n > BytesLeft())
        return E_FAIL;
    if (capacity == 0) {
        hr = MovePos(STMHELPER_FORWARD, n);
        return FAILED(hr) ? hr : (n ? S_FALSE : S_OK);
    }
    std::vector<BYTE> bytes;
    hr = ReadCounted(bytes, n);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    std::size_t kept = std::min<std::size_t>(n, capacity - 1);
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (kept)
        std::memcpy(buffer, bytes.data(), kept);
    buffer[kept] = '\0';
    return kept < n ? S_FALSE : S_OK;
}

// Reads either string form, as the mark in the count decides. The BSTR passed in matters: null
// gets a new string that the caller has to free, while an existing one is written into, so an
// uninitialized pointer must not be passed.
HRESULT CKQStreamHelper::GetBSTR(BSTR* text)
{
    if (!text)
        return Fail(E_POINTER);
    ULONG stored = 0;
    HRESULT hr = GetUInt32(&stored);
    if (hr != S_OK)
        return hr;
    std::wstring value;
    if (stored & KQ_ANSI_STRING_MARK) {
        std::vector<BYTE> bytes;
        // An ANSI count is in bytes; the Unicode count below is in 16-bit units.
        hr = ReadCounted(bytes, stored & ~KQ_ANSI_STRING_MARK);
        if (hr != S_OK)
            return FAILED(hr) ? hr : E_FAIL;
        value = corbel::AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
        hr = ReadUtf16(stored, value);
        if (hr != S_OK)
            return hr;
    }
    if (*text) {
        // The caller's BSTR is the buffer; its length is the limit.
        UINT limit = SysStringLen(*text);
        // An existing BSTR of length 3 receives "Hel" from "Hello", with S_FALSE. Its terminator
        // slot leaves room for the null written after the text.
        std::size_t n = std::min<std::size_t>(value.size(), limit);
        std::wmemcpy(*text, value.data(), n);
        (*text)[n] = L'\0';
        return n < value.size() ? S_FALSE : S_OK;
    }
    *text = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    if (!*text)
        return Fail(E_OUTOFMEMORY);
    return S_OK;
}

HRESULT CKQStreamHelper::GetKQROString(CKQROString& text)
{
    ULONG stored = 0;
    // Only peeked at, so an overlong string is refused with the position still before it.
    HRESULT hr = PeekCount(&stored);
    if (hr != S_OK)
        return hr;
    if ((stored & ~KQ_ANSI_STRING_MARK) > kMaxROStringLength)
        return E_FAIL;
    // Steps over the peeked count, since ReadUtf16 starts at the first unit.
    MovePos(STMHELPER_FORWARD, 4);
    std::wstring value;
    hr = ReadUtf16(stored, value);
    if (hr != S_OK)
        return hr;
    const wchar_t* current = text;
    // An equal text is not assigned again, so pointers into the present string are not disturbed
    // by it.
    if (!current || value != current)
        text = value.c_str();
    return S_OK;
}

HRESULT CKQStreamHelper::SkipAnsiString()
{
    ULONG stored = 0;
    HRESULT hr = GetUInt32(&stored);
    if (hr != S_OK)
        return hr;
    return MovePos(STMHELPER_FORWARD, stored & ~KQ_ANSI_STRING_MARK);
}

HRESULT CKQStreamHelper::SkipUnicodeString()
{
    ULONG stored = 0;
    HRESULT hr = GetUInt32(&stored);
    if (hr != S_OK)
        return hr;
    // Keeps the doubling below from wrapping: a count of 0x80000001 times 2 is 2 in 32 bits and
    // would skip just two bytes.
    if (stored >= kMaxUnicodeUnits)
        return E_FAIL;
    return MovePos(STMHELPER_FORWARD, stored * 2);
}

HRESULT CKQStreamHelper::SkipBSTR()
{
    ULONG stored = 0;
    HRESULT hr = GetUInt32(&stored);
    if (hr != S_OK)
        return hr;
    // The same two forms as in GetBSTR: a count of 5 skips 5 bytes with the mark and 10 without.
    if (stored & KQ_ANSI_STRING_MARK)
        return MovePos(STMHELPER_FORWARD, stored & ~KQ_ANSI_STRING_MARK);
    if (stored >= kMaxUnicodeUnits)
        return E_FAIL;
    return MovePos(STMHELPER_FORWARD, stored * 2);
}

// ---- GUIDs and arrays ----

HRESULT CKQStreamHelper::PutGUID(const GUID& value)
{
    BYTE bytes[16];
    platform::GuidToBytes(value, bytes);
    return PutBytes(bytes, 16);
}

HRESULT CKQStreamHelper::GetGUID(GUID* value)
{
    if (!value)
        return Fail(E_POINTER);
    BYTE bytes[16];
    HRESULT hr = Read(bytes, 16);
    // On a short read the value stays as it was, which is why callers start from GUID_NULL.
    if (hr == S_OK)
        *value = platform::GuidFromBytes(bytes);
    return hr;
}

HRESULT CKQStreamHelper::PutByteArray(const signed char* values, ULONG count)
{
    // Null is refused even when count is 0, and the failure lasts, so callers with a possibly
    // empty array test the count first. The array functions store no count either; the reader has
    // to know it.
    if (!values)
        return Fail(E_POINTER);
    return PutBytes(reinterpret_cast<const BYTE*>(values), count);
}

HRESULT CKQStreamHelper::PutUByteArray(const BYTE* values, ULONG count)
{
    if (!values)
        return Fail(E_POINTER);
    return PutBytes(values, count);
}

HRESULT CKQStreamHelper::GetByteArray(signed char* values, ULONG count)
{
    if (!values)
        return Fail(E_POINTER);
    return Read(values, count);
}

HRESULT CKQStreamHelper::GetUByteArray(BYTE* values, ULONG count)
{
    if (!values)
        return Fail(E_POINTER);
    return Read(values, count);
}

HRESULT CKQStreamHelper::PutDoubleArray(const double* values, ULONG count)
{
    if (!values)
        return Fail(E_POINTER);
    // Stops at the first failed write instead of going through the rest.
    for (ULONG i = 0; i < count && SUCCEEDED(m_hrStatus); ++i)
        PutDouble(values[i]);
    return m_hrStatus;
}

HRESULT CKQStreamHelper::GetDoubleArray(double* values, ULONG count)
{
    if (!values)
        return Fail(E_POINTER);
    for (ULONG i = 0; i < count; ++i) {
        HRESULT hr = GetDouble(&values[i]);
        // After a failure the elements read before it keep their new values.
        if (hr != S_OK)
            return hr;
    }
    return m_hrStatus;
}

// ---- chunks ----

ULONG CKQStreamHelper::FourCharId(const char* fourChars)
{
    if (!fourChars)
        return 0;
    // Four characters are read whatever the text holds, so the pointer must have four readable
    // ones.
    ULONG id = 0;
    for (int i = 0; i < 4; ++i) {
        // Each character as a signed 8-bit value, so the sum carries into the
        // bytes above it for characters beyond 0x7F.
        auto c = static_cast<LONG>(static_cast<signed char>(fourChars[i]));
        // The first character goes into the lowest byte: "ABCD" gives 0x44434241. With 0x80 and
        // 0x01 first and zeros after, 0xFFFFFF80 + 0x100 wraps to 0x80.
        id += static_cast<ULONG>(c) << (8 * i);
    }
    return id;
}

HRESULT CKQStreamHelper::ChunkWriteOpen(ULONG id, ULONG version)
{
    PutUInt32(id);
    PutUInt32(version);
    // Holds the place of the body size, which is unknown until ChunkWriteClose fills it in. The
    // header is thus 12 bytes: id, version, size.
    PutUInt32(0);
    ULONG position = 0;
    HRESULT hr = GetPos(&position);
    if (hr != S_OK)
        return FAILED(m_hrStatus) ? m_hrStatus : hr;
    // What is remembered is the start of the body, right after the size field.
    if (!m_aWriteStack.Add(static_cast<int>(position)))
        return Fail(E_OUTOFMEMORY);
    return m_hrStatus;
}

HRESULT CKQStreamHelper::ChunkWriteClose()
{
    if (m_aWriteStack.GetSize() == 0)
        return Fail(E_FAIL);
    // Closing works on a fresh status, so the size is still written after an earlier failure. That
    // failure is put back at the end.
    HRESULT saved = m_hrStatus;
    m_hrStatus = S_OK;
    ULONG start = static_cast<ULONG>(m_aWriteStack[m_aWriteStack.GetSize() - 1]);
    m_aWriteStack.RemoveAt(m_aWriteStack.GetSize() - 1);
    ULONG here = 0;
    HRESULT hr = GetPos(&here);
    if (hr == S_OK) {
        if (here > start) {
            ULONG size = here - start;
            // The extra 4 reaches the size field: with the body at 112 and the position at 132,
            // size is 20, the move goes back 24 to 108, the write ends at 112 and the last move
            // returns to 132.
            MovePos(STMHELPER_BACKWARD, size + 4);
            PutUInt32(size);
            MovePos(STMHELPER_FORWARD, size);
        } else if (here < start) {
            // The position was moved to before the body, so it returns to the body's start and the
            // size stays 0.
            MovePos(STMHELPER_FORWARD, start - here);
        }
    } else if (SUCCEEDED(m_hrStatus)) {
        // A position beyond 32 bits fails in GetPos without marking the status, so it is recorded
        // here.
        m_hrStatus = hr;
    }
    if (FAILED(saved))
        m_hrStatus = saved;
    return m_hrStatus;
}

HRESULT CKQStreamHelper::ChunkReadOpen(ULONG id, ULONG* version)
{
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    // Measured before the header is read, so both the header and the body have to fit into it.
    ULONGLONG left = BytesLeft();
    BYTE header[12];
    ULONG got = 0;
    // The result is ignored because a short read is judged by got below; a stream failure shows in
    // the status.
    Read(header, sizeof header, &got);
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    ULONG storedId = LoadLE<ULONG>(header);
    ULONG storedVersion = LoadLE<ULONG>(header + 4);
    ULONG size = LoadLE<ULONG>(header + 8);
    // A body larger than what is left of the enclosing chunk or of the stream
    // cannot be this chunk; the header is refused like one of another id.
    bool fits = got == sizeof header && left >= sizeof header && size <= left - sizeof header;
    ULONG here = 0;
    if (fits && GetPos(&here) == S_OK)
        fits = static_cast<ULONGLONG>(here) + size <= 0xFFFFFFFFull;
    else
        fits = false;
    if (got < sizeof header || storedId != id || !fits) {
        // Goes back to where the header began, so the caller can try another id. The refusal is
        // not kept in the status either.
        if (got)
            MovePos(STMHELPER_BACKWARD, got);
        return FAILED(m_hrStatus) ? m_hrStatus : STG_E_INVALIDHEADER;
    }
    // Remembers where the body ends: with the body at 112 and a size of 20, that is 132.
    // BytesLeft, EndOfChunk and ChunkReadClose work from it.
    if (!m_aReadStack.Add(static_cast<int>(here + size)))
        return Fail(E_OUTOFMEMORY);
    if (version)
        *version = storedVersion;
    return m_hrStatus;
}

HRESULT CKQStreamHelper::ChunkReadClose()
{
    if (m_aReadStack.GetSize() == 0)
        return Fail(E_FAIL);
    // Closing leaves the position at the end of the body whether the caller read too little or too
    // much, so a reader may ignore data it does not know.
    ULONG end = static_cast<ULONG>(m_aReadStack[m_aReadStack.GetSize() - 1]);
    m_aReadStack.RemoveAt(m_aReadStack.GetSize() - 1);
    HRESULT saved = m_hrStatus;
    // Cleared for the moment, as the seeks would otherwise be refused after an earlier failure.
    m_hrStatus = S_OK;
    ULONG here = 0;
    if (GetPos(&here) == S_OK) {
        if (here > end)
            MovePos(STMHELPER_BACKWARD, here - end);
        else if (here < end)
            MovePos(STMHELPER_FORWARD, end - here);
    }
    if (FAILED(saved))
        m_hrStatus = saved;
    return saved;
}

HRESULT CKQStreamHelper::EndOfChunk()
{
    if (m_aReadStack.GetSize() == 0)
        return Fail(E_FAIL);
    ULONG here = 0;
    HRESULT hr = GetPos(&here);
    if (hr != S_OK)
        return hr;
    ULONG end = static_cast<ULONG>(m_aReadStack[m_aReadStack.GetSize() - 1]);
    // S_FALSE means there is more to read and S_OK that the end is reached exactly. Having read
    // past it is a lasting failure.
    if (here < end)
        return S_FALSE;
    if (here == end)
        return S_OK;
    return Fail(E_FAIL);
}

HRESULT CKQStreamHelper::SkipChunk()
{
    BYTE header[12];
    HRESULT hr = Read(header, sizeof header);
    if (hr != S_OK)
        return hr;
    // The size is the third field, at offset 8. The id is not looked at, so the position has to be
    // at a header.
    return MovePos(STMHELPER_FORWARD, LoadLE<ULONG>(header + 8));
}

HRESULT CKQStreamHelper::ChunkPeekHeader(ULONG* id, ULONG* version)
{
    if (!id)
        return E_POINTER;
    if (FAILED(m_hrStatus))
        return m_hrStatus;
    // Only id and version are needed, so the size is not read.
    BYTE header[8] = {};
    ULONG got = 0;
    Read(header, sizeof header, &got);
    // Steps back by what was really read. At the end of the stream the call still succeeds and
    // gives id 0.
    if (got)
        MovePos(STMHELPER_BACKWARD, got);
    *id = got == sizeof header ? LoadLE<ULONG>(header) : 0;
    if (version)
        *version = got == sizeof header ? LoadLE<ULONG>(header + 4) : 0;
    return m_hrStatus;
}

// ---- KQStreamHelper ----

HRESULT KQStreamHelper::PutCString(const CString& text, LONG length)
{
    // A length beyond the text is refused, since PutUnicodeString would read past its end.
    if (length > 0 && static_cast<std::size_t>(length) > text.size())
        return Fail(E_INVALIDARG);
    return PutUnicodeString(text.c_str(), length < 0 ? static_cast<LONG>(text.size()) : length);
}

ULONG KQStreamHelper::GetSizeOfCString(const CString& text, LONG length)
{
    if (length > 0 && static_cast<std::size_t>(length) > text.size())
        return 0;
    return GetSizeOfUnicodeString(text.c_str(), length < 0 ? static_cast<LONG>(text.size()) : length);
}

HRESULT KQStreamHelper::GetCString(CString& text)
{
    // Has to start as null so that GetBSTR allocates a string instead of writing into an existing
    // one.
    BSTR value = nullptr;
    HRESULT hr = GetBSTR(&value);
    // The length comes from the BSTR, so null characters inside the text survive. On failure the
    // text stays as it was.
    if (hr == S_OK)
        text.assign(value, SysStringLen(value));
    SysFreeString(value);
    return hr;
}

KQStreamHelper& KQStreamHelper::operator>>(char& value)
{
    signed char c = 0;
    // The value changes only on a full read; the operator itself returns no error.
    if (GetInt8(&c) == S_OK)
        value = static_cast<char>(c);
    return *this;
}

KQStreamHelper& operator<<(KQStreamHelper& helper, const GUID& value)
{
    helper.PutGUID(value);
    return helper;
}

KQStreamHelper& operator>>(KQStreamHelper& helper, GUID& value)
{
    helper.GetGUID(&value);
    return helper;
}

HRESULT KQSaveGUID(CKQStreamHelper& helper, const GUID& value) { return helper.PutGUID(value); }
HRESULT KQLoadGUID(CKQStreamHelper& helper, GUID& value) { return helper.GetGUID(&value); }

// ---- scoped chunks ----

CAutoReadChunk::CAutoReadChunk(CKQStreamHelper& helper, ULONG id, HRESULT& result) : m_helper(helper)
{
    Open(id, result);
}
CAutoReadChunk::CAutoReadChunk(CKQStreamHelper& helper, const GUID& id, HRESULT& result) : m_helper(helper)
{
    // Only the first 32 bits of the GUID serve as the chunk id, so GUIDs that share Data1 name the
    // same chunk.
    Open(id.Data1, result);
}
CAutoReadChunk::CAutoReadChunk(CKQStreamHelper& helper, const char* fourChars, HRESULT& result)
    : m_helper(helper)
{
    Open(CKQStreamHelper::FourCharId(fourChars), result);
}

void CAutoReadChunk::Open(ULONG id, HRESULT& result)
{
    result = m_helper.ChunkReadOpen(id, &m_ulVersion);
    // Remembers whether this object put an entry on the helper's stack.
    m_bOpen = SUCCEEDED(result) && SUCCEEDED(m_helper.GetStatus());
}

CAutoReadChunk::~CAutoReadChunk()
{
    // Without the flag, a chunk that failed to open would close the one around it. The helper has
    // to outlive this object.
    if (m_bOpen)
        m_helper.ChunkReadClose();
}

CAutoWriteChunk::CAutoWriteChunk(CKQStreamHelper& helper, ULONG id, ULONG version, HRESULT& result)
    : m_helper(helper)
{
    Open(id, version, result);
}
CAutoWriteChunk::CAutoWriteChunk(CKQStreamHelper& helper, const GUID& id, ULONG version, HRESULT& result)
    : m_helper(helper)
{
    // The same shortening to Data1 as when reading, so both sides arrive at the same id.
    Open(id.Data1, version, result);
}
CAutoWriteChunk::CAutoWriteChunk(CKQStreamHelper& helper, const char* fourChars, ULONG version, HRESULT& result)
    : m_helper(helper)
{
    Open(CKQStreamHelper::FourCharId(fourChars), version, result);
}

void CAutoWriteChunk::Open(ULONG id, ULONG version, HRESULT& result)
{
    result = m_helper.ChunkWriteOpen(id, version);
    m_bOpen = SUCCEEDED(result) && SUCCEEDED(m_helper.GetStatus());
}

CAutoWriteChunk::~CAutoWriteChunk()
{
    // Fills in the chunk's size at the end of the scope. Nested objects are destroyed in reverse
    // order, which is the order the stack needs. A failure here can only be seen in the helper's
    // status.
    if (m_bOpen)
        m_helper.ChunkWriteClose();
}
