/*
 * Reads and writes a byte stream of big-endian numbers and zero-terminated strings, and builds a
 * parameter signature on top of it. A stream is made either over existing bytes, for reading, or
 * with a buffer of its own, for writing, and refuses calls of the other kind. m_size is the
 * position in both modes, so calls must follow the order of the data. Numbers pass through
 * readBigEndian and writeBigEndian to the raw Read and Write, which check the room left.
 */
#include "tessel/data_stream.h"

#include <bit>
#include <climits>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

// Narrow text in the current locale's encoding; a character it cannot carry becomes '?'.
std::string toNarrow(const wchar_t* text)
{
    std::string out;
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    for (; *text; ++text) {
        const std::size_t n = std::wcrtomb(buffer, *text, &state);
        if (n == static_cast<std::size_t>(-1)) {
            // After a failed conversion the shift state is unspecified, so it starts afresh for
            // the next character.
            state = std::mbstate_t{};
            out += '?';
        } else {
            out.append(buffer, n);
        }
    }
    return out;
}

std::wstring toWide(const char* text)
{
    std::wstring out;
    std::mbstate_t state{};
    std::size_t left = std::strlen(text);
    while (left > 0) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, text, left, &state);
        // Invalid and cut-off sequences are handled alike: one byte is dropped for one '?', and
        // decoding resumes at the next byte.
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            state = std::mbstate_t{};
            out += L'?';
            ++text;
            --left;
            continue;
        }
        out += c;
        // n is at least 1 here, since `left` excludes the terminator and mbrtowc returns 0 only
        // for a null character; the loop therefore always advances.
        text += n;
        left -= n;
    }
    return out;
}

// Several tokens share a name, such as 5 to 10 for Number. An unlisted token gives an empty name,
// not null.
const wchar_t* typeNameOf(qvtParamToken token)
{
    if (token == 1)
        return L"Boolean";
    if (token == 2)
        return L"ColorHSV";
    if (token == 3)
        return L"ColorRGB";
    if (token == 4)
        return L"List";
    if (token >= 5 && token <= 10)
        return L"Number";
    if (token == 11)
        return L"Point2D";
    if (token == 12)
        return L"Rect2D";
    if (token >= 13 && token <= 16)
        return L"String";
    if (token == 17)
        return L"GroupEnable";
    return L"";
}

} // namespace

CQVTParamID::CQVTParamID(qvtParamToken token, LONG value, const char* name)
    : m_name(name ? toWide(name) : std::wstring()), m_typeName(typeNameOf(token)), m_token(token), m_value(value)
{
}

// The bytes are not copied, so they must outlive the stream. Null data counts as an empty stream.
CQVTDataStream::CQVTDataStream(const unsigned char* data, ULONG capacity)
    : m_read(data), m_capacity(data ? capacity : 0)
{
}

// The buffer starts zeroed, so a gap left by Skip holds zeros.
CQVTDataStream::CQVTDataStream(ULONG capacity)
    : m_write(new (std::nothrow) unsigned char[capacity == 0 ? 1 : capacity]()), m_writing(true)
{
    // Without memory the stream refuses every write rather than failing later.
    m_capacity = m_write ? capacity : 0;
}

CQVTDataStream::~CQVTDataStream() = default;

// Nothing is copied and the position stays put on failure. Reading zero bytes is allowed with a
// null destination.
HRESULT CQVTDataStream::Read(unsigned char* dst, UINT n)
{
    if (!reading() || !fits(n))
        return E_FAIL;
    if (!dst && n > 0)
        return E_POINTER;
    if (n > 0)
        std::memcpy(dst, m_read + m_size, n);
    m_size += n;
    return S_OK;
}

// `bytes` may be at most 8, the size of the buffer. The bytes 00 00 01 02 give 258; on failure
// `value` is 0, which the typed overloads pass on.
HRESULT CQVTDataStream::readBigEndian(int bytes, ULONGLONG& value)
{
    value = 0;
    unsigned char buffer[8];
    const HRESULT hr = Read(buffer, static_cast<UINT>(bytes));
    if (FAILED(hr))
        return hr;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | buffer[i];
    return S_OK;
}

HRESULT CQVTDataStream::Read(ULONG& value)
{
    ULONGLONG v = 0;
    const HRESULT hr = readBigEndian(4, v);
    value = static_cast<ULONG>(v);
    return hr;
}

HRESULT CQVTDataStream::Read(USHORT& value)
{
    ULONGLONG v = 0;
    const HRESULT hr = readBigEndian(2, v);
    value = static_cast<USHORT>(v);
    return hr;
}

HRESULT CQVTDataStream::Read(double& value)
{
    ULONGLONG v = 0;
    const HRESULT hr = readBigEndian(8, v);
    value = SUCCEEDED(hr) ? std::bit_cast<double>(v) : 0.0;
    return hr;
}

HRESULT CQVTDataStream::Read(char& value)
{
    ULONGLONG v = 0;
    const HRESULT hr = readBigEndian(1, v);
    value = static_cast<char>(v);
    return hr;
}

// Only VT_I4, VT_R8 and VT_BOOL are read; any other type returns E_UNEXPECTED and consumes
// nothing.
HRESULT CQVTDataStream::Read(VARIANT& value, VARENUM type)
{
    VariantInit(&value);
    value.vt = type;
    switch (type) {
    case VT_I4: {
        ULONG v = 0;
        const HRESULT hr = Read(v);
        value.lVal = static_cast<LONG>(v);
        return hr;
    }
    case VT_R8: return Read(value.dblVal);
    case VT_BOOL: {
        char v = 0;
        const HRESULT hr = Read(v);
        // A Boolean takes one byte in the stream; the step through unsigned char keeps it within 0
        // to 255 whether or not char is signed.
        value.boolVal = static_cast<VARIANT_BOOL>(static_cast<unsigned char>(v));
        return hr;
    }
    default: return E_UNEXPECTED;
    }
}

// `length` includes the terminator. Both failures in the loop leave the buffer terminated and the
// bytes read so far consumed: with length 4, a stored "ABCDE" gives "ABC", E_FAIL and a position 4
// bytes further on.
HRESULT CQVTDataStream::ReadString(char* buffer, UINT length)
{
    if (!buffer)
        return E_POINTER;
    if (length == 0 || !reading())
        return E_FAIL;
    for (UINT i = 0;; ++i) {
        if (i == length) {
            buffer[length - 1] = '\0';
            return E_FAIL;
        }
        if (m_size == m_capacity) {
            buffer[i > 0 ? i - 1 : 0] = '\0';
            return E_FAIL;
        }
        const char c = static_cast<char>(m_read[m_size++]);
        buffer[i] = c;
        if (c == '\0')
            return S_OK;
    }
}

HRESULT CQVTDataStream::Skip(UINT n)
{
    if (!fits(n))
        return E_FAIL;
    m_size += n;
    return S_OK;
}

HRESULT CQVTDataStream::Write(const unsigned char* src, UINT n)
{
    if (reading() || !fits(n))
        return E_FAIL;
    if (!src && n > 0)
        return E_POINTER;
    if (n > 0)
        std::memcpy(m_write.get() + m_size, src, n);
    m_size += n;
    return S_OK;
}

// Fills the buffer from its end, lowest byte last, then writes it in one call, so a number that
// does not fit leaves no partial bytes.
HRESULT CQVTDataStream::writeBigEndian(int bytes, ULONGLONG value)
{
    unsigned char buffer[8];
    for (int i = bytes - 1; i >= 0; --i) {
        buffer[i] = static_cast<unsigned char>(value);
        value >>= 8;
    }
    return Write(buffer, static_cast<UINT>(bytes));
}

HRESULT CQVTDataStream::Write(ULONG value)
{
    return writeBigEndian(4, value);
}

HRESULT CQVTDataStream::Write(USHORT value)
{
    return writeBigEndian(2, value);
}

HRESULT CQVTDataStream::Write(double value)
{
    return writeBigEndian(8, std::bit_cast<ULONGLONG>(value));
}

HRESULT CQVTDataStream::Write(char value)
{
    return writeBigEndian(1, static_cast<unsigned char>(value));
}

// Unlike the numbers, a string that does not fit is written in part. With 3 bytes left, "ABCD"
// leaves "AB" and a zero, returns E_FAIL, and the position rests on that zero.
HRESULT CQVTDataStream::WriteString(const char* text)
{
    if (!text)
        return E_POINTER;
    if (reading())
        return E_FAIL;
    // Guards the step back below: in a stream that was full from the start, the last byte belongs
    // to an earlier write and must not be overwritten.
    bool wroteAny = false;
    for (;; ++text) {
        if (m_size == m_capacity) {
            // Keep what was written terminated; the next write lands on the zero.
            if (wroteAny) {
                --m_size;
                m_write[m_size] = 0;
            }
            return E_FAIL;
        }
        m_write[m_size++] = static_cast<unsigned char>(*text);
        wroteAny = true;
        if (*text == '\0')
            return S_OK;
    }
}

HRESULT CQVTDataStream::WriteString(const wchar_t* text)
{
    if (!text)
        return E_POINTER;
    return WriteString(toNarrow(text).c_str());
}

// The header is 16 bytes: the mark, a zero, the parameter count and the version. Each parameter
// follows as one token byte, a 4-byte value and its zero-terminated name, so a single parameter
// named "ab" makes 24 bytes. The first failure stops the writing, but bytes already written stay
// in the stream.
HRESULT CQVTDataStream::CreateSignatureFormat2(const std::list<CQVTParamID>& params)
{
    HRESULT hr = Write(ULONG{0x53696731}); // "Sig1"
    if (SUCCEEDED(hr))
        hr = Write(ULONG{0});
    if (SUCCEEDED(hr))
        hr = Write(static_cast<ULONG>(params.size()));
    static constexpr unsigned char kVersion[4] = {0x01, 0x00, 0x00, 0x00};
    if (SUCCEEDED(hr))
        hr = Write(kVersion, 4);
    for (auto it = params.begin(); SUCCEEDED(hr) && it != params.end(); ++it) {
        hr = Write(static_cast<char>(it->m_token & 0xFF));
        if (SUCCEEDED(hr))
            hr = Write(static_cast<ULONG>(it->m_value));
        if (SUCCEEDED(hr))
            hr = WriteString(it->m_name.c_str());
    }
    return hr;
}

namespace HJ {

// Reports an unknown code by throwing, unlike the stream methods, which return an HRESULT.
Rational EditRateFromRateCode(int code)
{
    switch (code) {
    case 1: return Rational{24, 1};
    case 2: return Rational{30000, 1001};
    case 3: return Rational{25, 1};
    default: throw ErrorIF(kErrorUnknownRateCode);
    }
}

} // namespace HJ
