// Big-endian byte stream over a fixed-size buffer, with which effect-parameter
// data of the QVT plug-in standard is read and written, and the parameter
// signature block.
#pragma once

#include "tessel/timecode.h"

#include <platform/variant.h>

#include <list>
#include <memory>
#include <string>

// Parameter kind of the plug-in standard: 1 Boolean, 2 ColorHSV, 3 ColorRGB,
// 4 List, 5-10 Number, 11 Point2D, 12 Rect2D, 13-16 String, 17 GroupEnable.
using qvtParamToken = std::int32_t;

// One effect parameter as a signature block lists it.
class CQVTParamID {
public:
    CQVTParamID() = default;
    // The name is narrow text in the current locale's encoding; the type name
    // follows from the token.
    CQVTParamID(qvtParamToken token, LONG value, const char* name);

    std::wstring m_name;
    std::wstring m_typeName;
    qvtParamToken m_token = -1;
    LONG m_value = 0;
};

// Reads over caller memory, or writes into a buffer of its own. Every read and
// write is bounded by the capacity; a refused one moves nothing (the string
// operations excepted, as described at each).
class CQVTDataStream {
public:
    CQVTDataStream(const unsigned char* data, ULONG capacity);
    explicit CQVTDataStream(ULONG capacity);
    CQVTDataStream(const CQVTDataStream&) = delete;
    CQVTDataStream& operator=(const CQVTDataStream&) = delete;
    ~CQVTDataStream();

    // Bytes read, skipped or written so far; also the cursor.
    ULONG GetSize() const { return m_size; }
    ULONG GetCapacity() const { return m_capacity; }
    // The buffer a writing stream owns; null for a reading stream.
    unsigned char* GetWriteBuffer() { return m_write.get(); }

    // 0, or E_FAIL on a writing stream or past the capacity (E_POINTER for a null
    // destination). The typed reads set the value to 0 when they fail.
    HRESULT Read(unsigned char* dst, UINT n);
    HRESULT Read(ULONG& value);
    HRESULT Read(USHORT& value);
    HRESULT Read(double& value);
    HRESULT Read(char& value);
    // VT_I4 (4 bytes), VT_R8 (8 bytes) or VT_BOOL (1 byte, its value becoming the
    // boolean's); E_UNEXPECTED for any other type. The variant is initialised first.
    HRESULT Read(VARIANT& value, VARENUM type);
    // Copies bytes up to and including a zero byte: 0 when it was read; E_FAIL
    // when the buffer is used up first (its last byte becomes zero) or the stream
    // ends first (the last byte copied becomes zero). Bytes copied stay consumed.
    HRESULT ReadString(char* buffer, UINT length);
    HRESULT Skip(UINT n);

    // 0, or E_FAIL on a reading stream or past the capacity.
    HRESULT Write(const unsigned char* src, UINT n);
    HRESULT Write(ULONG value);
    HRESULT Write(USHORT value);
    HRESULT Write(double value);
    HRESULT Write(char value);
    // Writes the text and its zero byte. When the capacity ends first, the last
    // byte written becomes zero, the cursor steps back onto it and the result is E_FAIL.
    HRESULT WriteString(const char* text);
    // The text converted to the current locale's narrow encoding.
    HRESULT WriteString(const wchar_t* text);

    // Signature block: "Sig1", 0, the parameter count, 01 00 00 00, then per
    // parameter its token byte, value and zero-terminated name.
    HRESULT CreateSignatureFormat2(const std::list<CQVTParamID>& params);

private:
    bool reading() const { return !m_writing; }
    bool fits(ULONG n) const { return n <= m_capacity - m_size; }
    HRESULT readBigEndian(int bytes, ULONGLONG& value);
    HRESULT writeBigEndian(int bytes, ULONGLONG value);

    const unsigned char* m_read = nullptr;
    std::unique_ptr<unsigned char[]> m_write;
    bool m_writing = false;
    ULONG m_capacity = 0;
    ULONG m_size = 0;
};

namespace HJ {

// Edit rate of a rate code: 1 is 24/1, 2 is 30000/1001, 3 is 25/1; any other
// code throws ErrorIF(kErrorUnknownRateCode).
Rational EditRateFromRateCode(int code);

} // namespace HJ
