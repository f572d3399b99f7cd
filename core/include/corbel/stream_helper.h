// The chunked stream format that every module saves its state in, and the
// helper that writes and reads it on an IStream.
//
// All numbers are little-endian with no padding. Unicode strings are an Int32
// count of UTF-16 units followed by the units; ANSI strings a UInt32 count
// with the high bit set followed by the bytes (ANSI text is UTF-8 here). A
// chunk is {UInt32 id, UInt32 version, UInt32 body size} and its body; chunks
// nest, and a reader skips what it does not know by closing the chunk.
//
// The helper keeps a sticky status: after the first failure of the stream
// every further operation does nothing and returns that failure. Reading
// never trusts a count: a string, array or chunk larger than what is left of
// the innermost open chunk (and of the stream) is refused before anything is
// allocated for it.
#pragma once

#include <corbel/ro_string.h>
#include <kestral/collections/int32_array.h>
#include <platform/cstring.h>
#include <platform/variant.h>
#include <platform/storage.h>

// The high bit of a string's count marks ANSI text.
constexpr ULONG KQ_ANSI_STRING_MARK = 0x80000000u;

// A fixed underlying type makes any int a valid value, so MovePos can refuse a bad direction without undefined behaviour.
enum STMHELPERDIR : int { STMHELPER_FORWARD = 0, STMHELPER_BACKWARD = 1 };

// The chunk form of a signed 32-bit value that is one C++ type here but two on
// Windows: a BOOL is one byte, a LONG four (see platform/wintypes.h).
struct KQBoolField {
    BOOL value;
};
struct KQLongField {
    LONG value;
};
struct KQBoolRef {
    BOOL& value;
};
struct KQLongRef {
    LONG& value;
};

class CKQStreamHelper {
public:
    explicit CKQStreamHelper(IStream* stream);
    virtual ~CKQStreamHelper();
    CKQStreamHelper(const CKQStreamHelper&) = delete;
    CKQStreamHelper& operator=(const CKQStreamHelper&) = delete;

    // E_POINTER for a null out pointer; S_FALSE when there is no stream.
    HRESULT GetStream(IStream** stream) const;
    operator IStream*() const { return m_pStream; }
    HRESULT GetStatus() const { return m_hrStatus; }

    // The stream's own operations, under the sticky status. A read that
    // delivers fewer bytes than asked returns E_FAIL without making it sticky;
    // a write that stores fewer bytes than asked is a full medium.
    HRESULT Read(void* buffer, ULONG count, ULONG* read = nullptr);
    HRESULT Write(const void* buffer, ULONG count, ULONG* written = nullptr);
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition);
    HRESULT SetSize(ULARGE_INTEGER size);
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written);
    HRESULT Commit(DWORD flags);
    HRESULT Revert();
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType);
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType);
    HRESULT Stat(STATSTG* stat, DWORD flags);
    HRESULT Clone(IStream** clone);

    // Typed values.
    HRESULT PutInt8(signed char value);
    HRESULT PutUInt8(BYTE value);
    HRESULT PutInt16(SHORT value);
    HRESULT PutUInt16(USHORT value);
    HRESULT PutInt32(LONG value);
    HRESULT PutUInt32(ULONG value);
    HRESULT PutInt64(LONGLONG value);
    HRESULT PutUInt64(ULONGLONG value);
    HRESULT PutLargeInteger(const LARGE_INTEGER& value) { return PutInt64(value.QuadPart); }
    HRESULT PutULargeInteger(const ULARGE_INTEGER& value) { return PutUInt64(value.QuadPart); }
    // One byte: 1 for any non-zero value.
    HRESULT PutBool(BOOL value);
    HRESULT PutFloat(float value);
    HRESULT PutDouble(double value);
    // One UTF-16 unit; characters beyond it are written as U+FFFD.
    HRESULT PutTChar(wchar_t value);

    HRESULT GetInt8(signed char* value);
    HRESULT GetUInt8(BYTE* value);
    HRESULT GetInt16(SHORT* value);
    HRESULT GetUInt16(USHORT* value);
    HRESULT GetInt32(LONG* value);
    HRESULT GetUInt32(ULONG* value);
    HRESULT GetInt64(LONGLONG* value);
    HRESULT GetUInt64(ULONGLONG* value);
    HRESULT GetLargeInteger(LARGE_INTEGER* value);
    HRESULT GetULargeInteger(ULARGE_INTEGER* value);
    // Any non-zero byte gives TRUE (1).
    HRESULT GetBool(BOOL* value);
    HRESULT GetFloat(float* value);
    HRESULT GetDouble(double* value);
    HRESULT GetTChar(wchar_t* value);

    HRESULT SkipInt8() { return Skip(1); }
    HRESULT SkipUInt8() { return Skip(1); }
    HRESULT SkipInt16() { return Skip(2); }
    HRESULT SkipUInt16() { return Skip(2); }
    HRESULT SkipInt32() { return Skip(4); }
    HRESULT SkipUInt32() { return Skip(4); }
    HRESULT SkipInt64() { return Skip(8); }
    HRESULT SkipUInt64() { return Skip(8); }
    HRESULT SkipBool() { return Skip(1); }
    HRESULT SkipFloat() { return Skip(4); }
    HRESULT SkipDouble() { return Skip(8); }
    HRESULT SkipTChar() { return Skip(2); }

    static ULONG GetSizeOfInt8() { return 1; }
    static ULONG GetSizeOfUInt8() { return 1; }
    static ULONG GetSizeOfByte() { return 1; }
    static ULONG GetSizeOfUByte() { return 1; }
    static ULONG GetSizeOfInt16() { return 2; }
    static ULONG GetSizeOfUInt16() { return 2; }
    static ULONG GetSizeOfShort() { return 2; }
    static ULONG GetSizeOfUShort() { return 2; }
    static ULONG GetSizeOfInt32() { return 4; }
    static ULONG GetSizeOfUInt32() { return 4; }
    static ULONG GetSizeOfLong() { return 4; }
    static ULONG GetSizeOfULong() { return 4; }
    static ULONG GetSizeOfInt64() { return 8; }
    static ULONG GetSizeOfUInt64() { return 8; }
    static ULONG GetSizeOfBool() { return 1; }
    static ULONG GetSizeOfFloat() { return 4; }
    static ULONG GetSizeOfDouble() { return 8; }
    static ULONG GetSizeOfTChar() { return 2; }

    // Strings. A negative length means up to the terminator; a null string
    // with length 0 writes an empty string, with any other length E_POINTER.
    HRESULT PutAnsiString(const char* text, LONG length = -1);
    HRESULT PutUnicodeString(const wchar_t* text, LONG length = -1);
    HRESULT PutTString(const wchar_t* text, LONG length = -1) { return PutUnicodeString(text, length); }
    // The whole BSTR, embedded zero characters included.
    HRESULT PutBSTR(BSTR text);
    HRESULT PutKQROString(const CKQROString& text);

    // `capacity` counts characters with the terminator. A text that does not
    // fit is cut, the rest skipped, and S_FALSE returned; capacity 0 skips.
    HRESULT GetAnsiString(char* buffer, ULONG capacity);
    HRESULT GetUnicodeString(wchar_t* buffer, ULONG capacity);
    HRESULT GetTString(wchar_t* buffer, ULONG capacity) { return GetUnicodeString(buffer, capacity); }
    // Either string kind. A null *text gets a new BSTR; an existing one is
    // the buffer, its length the limit.
    HRESULT GetBSTR(BSTR* text);
    // At most 65535 characters.
    HRESULT GetKQROString(CKQROString& text);

    HRESULT SkipAnsiString();
    HRESULT SkipUnicodeString();
    HRESULT SkipBSTR();

    static ULONG GetSizeOfAnsiString(const char* text, LONG length = -1);
    // 0 when the text has 0x40000000 UTF-16 units or more.
    static ULONG GetSizeOfUnicodeString(const wchar_t* text, LONG length = -1);
    static ULONG GetSizeOfTString(const wchar_t* text, LONG length = -1)
    {
        return GetSizeOfUnicodeString(text, length);
    }
    // What PutBSTR writes.
    static ULONG GetSizeOfBSTR(BSTR text);
    static ULONG GetSizeOfKQROString(const CKQROString& text);

    HRESULT PutGUID(const GUID& value);
    HRESULT GetGUID(GUID* value);
    HRESULT PutByteArray(const signed char* values, ULONG count);
    HRESULT PutUByteArray(const BYTE* values, ULONG count);
    HRESULT GetByteArray(signed char* values, ULONG count);
    HRESULT GetUByteArray(BYTE* values, ULONG count);
    HRESULT PutDoubleArray(const double* values, ULONG count);
    HRESULT GetDoubleArray(double* values, ULONG count);

    // Chunks. The id forms: a number, a GUID (its Data1) or four characters.
    HRESULT ChunkWriteOpen(ULONG id, ULONG version);
    HRESULT ChunkWriteOpen(const GUID& id, ULONG version) { return ChunkWriteOpen(id.Data1, version); }
    HRESULT ChunkWriteOpen(const char* fourChars, ULONG version) { return ChunkWriteOpen(FourCharId(fourChars), version); }
    HRESULT ChunkWriteClose();
    // A chunk of another id, a short header, or a chunk larger than what is
    // left gives STG_E_INVALIDHEADER with the stream put back where it stood.
    HRESULT ChunkReadOpen(ULONG id, ULONG* version);
    HRESULT ChunkReadOpen(const GUID& id, ULONG* version) { return ChunkReadOpen(id.Data1, version); }
    HRESULT ChunkReadOpen(const char* fourChars, ULONG* version) { return ChunkReadOpen(FourCharId(fourChars), version); }
    HRESULT ChunkReadClose();
    // S_FALSE inside the chunk, S_OK at its end.
    HRESULT EndOfChunk();
    HRESULT SkipChunk();
    HRESULT ChunkPeekHeader(ULONG* id, ULONG* version);

    HRESULT GetPos(ULONG* position);
    HRESULT MovePos(STMHELPERDIR direction, ULONG count);

    // Each character taken as a signed 8-bit value.
    static ULONG FourCharId(const char* fourChars);

    // Bytes a reader may still take: what is left of the innermost open
    // chunk and of the stream (when the stream can tell its size).
    ULONGLONG BytesLeft();

protected:
    // Reads `count` bytes into `out` after checking them against BytesLeft;
    // memory grows only as bytes arrive.
    HRESULT ReadCounted(std::vector<BYTE>& out, ULONGLONG count);
    // Sets the status when it is still good; returns the status.
    HRESULT Fail(HRESULT hr);
    // For helpers that open their own stream: takes over the caller's
    // reference (the status becomes S_OK), or records why there is none.
    void Attach(IStream* stream);
    void SetStatus(HRESULT hr) { m_hrStatus = hr; }

private:
    HRESULT Skip(ULONG count) { return MovePos(STMHELPER_FORWARD, count); }
    HRESULT PutBytes(const BYTE* bytes, ULONG count) { return Write(bytes, count); }
    // Reads a string's count and puts the stream back before it.
    HRESULT PeekCount(ULONG* count);
    // Reads `units` UTF-16 units and decodes them.
    HRESULT ReadUtf16(ULONG units, std::wstring& text);

    HRESULT m_hrStatus;
    IStream* m_pStream;
    CKQInt32Array m_aReadStack;
    CKQInt32Array m_aWriteStack;
};

class KQStreamHelper : public CKQStreamHelper {
public:
    explicit KQStreamHelper(IStream* stream) : CKQStreamHelper(stream) {}
    // The stream "Default" of the compound file at `path`, opened or created
    // (the mode is not used). A failure stays in GetStatus(); nothing is
    // thrown.
    KQStreamHelper(const wchar_t* path, ULONG mode);

    HRESULT PutByte(signed char value) { return PutInt8(value); }
    HRESULT PutUByte(BYTE value) { return PutUInt8(value); }
    HRESULT PutShort(SHORT value) { return PutInt16(value); }
    HRESULT PutUShort(USHORT value) { return PutUInt16(value); }
    HRESULT PutLong(LONG value) { return PutInt32(value); }
    HRESULT PutULong(ULONG value) { return PutUInt32(value); }
    HRESULT GetByte(signed char* value) { return GetInt8(value); }
    HRESULT GetUByte(BYTE* value) { return GetUInt8(value); }
    HRESULT GetShort(SHORT* value) { return GetInt16(value); }
    HRESULT GetUShort(USHORT* value) { return GetUInt16(value); }
    HRESULT GetLong(LONG* value) { return GetInt32(value); }
    HRESULT GetULong(ULONG* value) { return GetUInt32(value); }

    HRESULT PutCString(const CString& text, LONG length = -1);
    // Either string kind.
    HRESULT GetCString(CString& text);
    static ULONG GetSizeOfCString(const CString& text, LONG length = -1);

    // OLE VARIANT entries: I2, I4, R4, R8, BSTR, DISPATCH, UNKNOWN, BOOL, UI1.
    HRESULT PutVariant(const VARIANT* value);
    HRESULT GetVariant(VARIANT* value);
    static HRESULT GetSizeOfVariant(ULARGE_INTEGER* size, const VARIANT* value);

    // The operators report nothing; read GetStatus(). On Windows `int` (and
    // BOOL) streams as a one-byte Bool and `long` (LONG) as four bytes; here
    // both are int32_t and `long` is 64-bit, so an untagged signed 32-bit or
    // `long` value does not build: say the form with KQBoolField/KQLongField.
    KQStreamHelper& operator<<(char value) { return PutInt8(static_cast<signed char>(value)), *this; }
    KQStreamHelper& operator<<(unsigned char value) { return PutUInt8(value), *this; }
    KQStreamHelper& operator<<(short value) { return PutInt16(value), *this; }
    KQStreamHelper& operator<<(unsigned short value) { return PutUInt16(value), *this; }
    KQStreamHelper& operator<<(bool value) { return PutBool(value ? TRUE : FALSE), *this; }
    KQStreamHelper& operator<<(KQBoolField value) { return PutBool(value.value), *this; }
    KQStreamHelper& operator<<(KQLongField value) { return PutInt32(value.value), *this; }
    // ULONG and UINT: both four bytes, the Windows form of `unsigned long`.
    KQStreamHelper& operator<<(unsigned int value) { return PutUInt32(value), *this; }
    KQStreamHelper& operator<<(float value) { return PutFloat(value), *this; }
    KQStreamHelper& operator<<(double value) { return PutDouble(value), *this; }
    KQStreamHelper& operator<<(const CString& value) { return PutCString(value), *this; }
    KQStreamHelper& operator<<(int value) = delete;
    KQStreamHelper& operator<<(long value) = delete;
    KQStreamHelper& operator<<(unsigned long value) = delete;
    KQStreamHelper& operator<<(wchar_t value) = delete;

    KQStreamHelper& operator>>(char& value);
    KQStreamHelper& operator>>(unsigned char& value) { return GetUInt8(&value), *this; }
    KQStreamHelper& operator>>(short& value) { return GetInt16(&value), *this; }
    KQStreamHelper& operator>>(unsigned short& value) { return GetUInt16(&value), *this; }
    KQStreamHelper& operator>>(KQBoolRef value) { return GetBool(&value.value), *this; }
    KQStreamHelper& operator>>(KQLongRef value) { return GetInt32(&value.value), *this; }
    KQStreamHelper& operator>>(unsigned int& value) { return GetUInt32(&value), *this; }
    KQStreamHelper& operator>>(float& value) { return GetFloat(&value), *this; }
    KQStreamHelper& operator>>(double& value) { return GetDouble(&value), *this; }
    KQStreamHelper& operator>>(CString& value) { return GetCString(value), *this; }
    KQStreamHelper& operator>>(int& value) = delete;
    KQStreamHelper& operator>>(long& value) = delete;
    KQStreamHelper& operator>>(unsigned long& value) = delete;
    KQStreamHelper& operator>>(bool& value) = delete;
};

KQStreamHelper& operator<<(KQStreamHelper& helper, const GUID& value);
KQStreamHelper& operator>>(KQStreamHelper& helper, GUID& value);

HRESULT KQSaveGUID(CKQStreamHelper& helper, const GUID& value);
HRESULT KQLoadGUID(CKQStreamHelper& helper, GUID& value);
inline ULONG KQGetSizeOfGUID() { return 16; }

// Opens a chunk for reading for the life of the object.
class CAutoReadChunk {
public:
    CAutoReadChunk(CKQStreamHelper& helper, ULONG id, HRESULT& result);
    CAutoReadChunk(CKQStreamHelper& helper, const GUID& id, HRESULT& result);
    CAutoReadChunk(CKQStreamHelper& helper, const char* fourChars, HRESULT& result);
    ~CAutoReadChunk();
    CAutoReadChunk(const CAutoReadChunk&) = delete;
    CAutoReadChunk& operator=(const CAutoReadChunk&) = delete;

    ULONG GetVersion() const { return m_ulVersion; }
    bool IsOpen() const { return m_bOpen; }

private:
    void Open(ULONG id, HRESULT& result);

    CKQStreamHelper& m_helper;
    ULONG m_ulVersion = 0;
    bool m_bOpen = false;
};

class CAutoWriteChunk {
public:
    CAutoWriteChunk(CKQStreamHelper& helper, ULONG id, ULONG version, HRESULT& result);
    CAutoWriteChunk(CKQStreamHelper& helper, const GUID& id, ULONG version, HRESULT& result);
    CAutoWriteChunk(CKQStreamHelper& helper, const char* fourChars, ULONG version, HRESULT& result);
    ~CAutoWriteChunk();
    CAutoWriteChunk(const CAutoWriteChunk&) = delete;
    CAutoWriteChunk& operator=(const CAutoWriteChunk&) = delete;

    bool IsOpen() const { return m_bOpen; }

private:
    void Open(ULONG id, ULONG version, HRESULT& result);

    CKQStreamHelper& m_helper;
    bool m_bOpen = false;
};
