// Chunk files: a 64-bit position over a file handle with typed little- or
// big-endian values and the nested chunks of RIFF- and IFF-style files. The
// position moves only by a value or array that was transferred in full.
#pragma once

#include <corbel/parser_interfaces.h>

#include <cstdint>
#include <vector>

// The record that carries a read position to an embedded source, laid out as
// the platform's overlapped record.
struct tagKQSourceOffset {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

// Four characters in file order, packed so that their bytes lie in memory as in the file.
constexpr DWORD KQFourCC(const char (&id)[5])
{
    return static_cast<DWORD>(static_cast<BYTE>(id[0])) | static_cast<DWORD>(static_cast<BYTE>(id[1])) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(id[2])) << 16 | static_cast<DWORD>(static_cast<BYTE>(id[3])) << 24;
}

class CChunkFile {
public:
    static constexpr int kStackDepth = 65;

    // Takes ownership of the handle; `cached` sends every transfer through the module's file cache.
    CChunkFile(HANDLE file, BOOL cached);
    virtual ~CChunkFile();
    CChunkFile(const CChunkFile&) = delete;
    CChunkFile& operator=(const CChunkFile&) = delete;

    // Writers return the bytes written, 0 on failure.
    ULONG WriteInt16(std::int16_t value);
    ULONG WriteInt32(std::int32_t value);
    ULONG WriteInt64(std::int64_t value);
    ULONG WriteDouble(double value);
    ULONG WriteExtended(double value);
    // Array writers and readers return the element count, 0 when not all bytes moved.
    ULONG WriteInt16Array(const void* data, ULONG count);
    ULONG WriteInt24Array(const void* data, ULONG count);
    ULONG WriteInt32Array(const void* data, ULONG count);
    std::int16_t ReadInt16();
    std::int32_t ReadInt32();
    std::int64_t ReadInt64();
    double ReadDouble();
    double ReadExtended();
    ULONG ReadInt16Array(void* data, ULONG count);
    ULONG ReadInt24Array(void* data, ULONG count);
    ULONG ReadInt32Array(void* data, ULONG count);
    // Elements of 1 to 4 bytes by width, as the sample readers and writers move them.
    ULONG ReadElements(void* data, ULONG count, ULONG width);
    ULONG WriteElements(const void* data, ULONG count, ULONG width);
    // Raw transfers at the position, which they do not move.
    virtual BOOL Read(void* buffer, DWORD bytes, DWORD* read);
    virtual BOOL Write(const void* buffer, DWORD bytes, DWORD* written);

    ULONG ReadBytes(void* buffer, ULONG bytes);
    ULONG WriteBytes(const void* buffer, ULONG bytes);
    ULONG WriteByte(BYTE value);
    BYTE ReadByte();
    // Four spaces when the id cannot be read.
    DWORD ReadFourCC();
    ULONG WriteFourCC(DWORD id);
    void Skip(LONGLONG bytes) { m_position += static_cast<ULONGLONG>(bytes); }

    BOOL BeginChunk(DWORD id);
    ULONGLONG EndChunk();
    // Returns the chunk's size; the chunk's end is pushed.
    ULONG OpenChunk(DWORD* id);
    void CloseChunk();
    ULONG ReadChunkHeader(DWORD* id);
    ULONG PeekChunkHeader(DWORD* id);
    ULONG WriteCountedString(const char* text, BYTE count);
    // Writes the file's cached blocks back; the cause of a write-back that
    // failed, which Failure() then also gives.
    HRESULT FlushCache();
    // Why the first transfer or flush of this file that failed did so, as the
    // system's error; E_FAIL when none failed or one fell short without an error.
    HRESULT Failure() const { return FAILED(m_failure) ? m_failure : E_FAIL; }

    HANDLE Handle() const { return m_file; }
    // Gives the handle back to its owner: its cached blocks leave the cache and
    // the destructor no longer closes it.
    void DetachHandle();
    // Closes the handle, which commits a file it made: the system's error as an HRESULT
    // when the close or that commit failed, S_OK otherwise (and when no handle is held).
    HRESULT CloseHandleNow();
    bool IsBigEndian() const { return m_bigEndian; }

    ULONGLONG m_position = 0;

protected:
    CChunkFile(HANDLE file, BOOL cached, bool bigEndian);

private:
    bool TransferIn(void* data, DWORD bytes);
    bool TransferOut(const void* data, DWORD bytes);
    ULONG WriteValue(std::uint64_t value, int bytes);
    std::uint64_t ReadValue(int bytes);
    ULONG WriteArray(const void* data, ULONG count, int width);
    ULONG ReadArray(void* data, ULONG count, int width);
    bool Push(ULONGLONG position);
    bool Pop(ULONGLONG* position);
    void NoteFailure(HRESULT hr);

    HANDLE m_file;
    BOOL m_cached;
    bool m_bigEndian;
    int m_depth = 0;
    ULONGLONG m_stack[kStackDepth] = {};
    std::vector<BYTE> m_swap;
    HRESULT m_failure = S_OK;
};

// Big-endian values and samples, as IFF files hold them.
class CReverseChunkFile : public CChunkFile {
public:
    CReverseChunkFile(HANDLE file, BOOL cached) : CChunkFile(file, cached, true) {}
};

// Reads through an embedding source instead of a file handle.
class CProxyChunkFile : public CChunkFile {
public:
    explicit CProxyChunkFile(IKQEmbeddedSource* source);
    ~CProxyChunkFile() override;
    BOOL Read(void* buffer, DWORD bytes, DWORD* read) override;

private:
    IKQEmbeddedSource* m_source;
};

// Remembered chunk positions of a writer.
struct KQPositionStack {
    ULONGLONG entries[64] = {};
    int count = 0;
    bool Push(ULONGLONG position);
    ULONGLONG Pop();
};
