/*
 * Moves numbers, arrays and nested chunks between memory and one file position. Numbers and arrays
 * pass through ReadValue, WriteValue, ReadArray and WriteArray, which settle the byte order, and
 * end in the virtual Read and Write, which use the shared cache or the handle itself. Those two
 * leave m_position alone; the layer above advances it after a complete transfer. One stack serves
 * both directions: BeginChunk pushes the start of the data for EndChunk, OpenChunk pushes the
 * chunk's end for CloseChunk, so the calls must pair and nest. CProxyChunkFile reads from an
 * embedded source by overriding Read.
 */
#include "io/chunk_file.h"

#include "io/file_cache.h"

#include <platform/file.h>

#include <algorithm>
#include <cmath>
#include <cstring>

CChunkFile::CChunkFile(HANDLE file, BOOL cached) : CChunkFile(file, cached, false)
{
}

CChunkFile::CChunkFile(HANDLE file, BOOL cached, bool bigEndian)
    : m_file(file), m_cached(cached), m_bigEndian(bigEndian)
{
    // An uncached file and the proxy hold a cache reference too. A failed Init is tolerated
    // because Read and Write go to the handle when the cache has no pool.
    CKQFileCacheManager& cache = CKQFileCacheManager::Instance();
    cache.AddRef();
    cache.Init();
}

CChunkFile::~CChunkFile()
{
    const bool valid = m_file && m_file != INVALID_HANDLE_VALUE;
    // The blocks of this handle leave the cache before the handle closes: a
    // later file may be given the same handle value and must never be served
    // this file's blocks.
    if (valid)
        CKQFileCacheManager::Instance().FlushFile(m_file);
    CKQFileCacheManager::Instance().Release();
    if (valid)
        CloseHandle(m_file);
}

// Dirty blocks are written back while the handle is still held. With m_file null the destructor
// skips flush and close, and gives back just its cache reference.
void CChunkFile::DetachHandle()
{
    if (m_file && m_file != INVALID_HANDLE_VALUE)
        CKQFileCacheManager::Instance().FlushFile(m_file);
    m_file = nullptr;
}

HRESULT CChunkFile::CloseHandleNow()
{
    if (!m_file || m_file == INVALID_HANDLE_VALUE)
        return S_OK;
    CKQFileCacheManager::Instance().FlushFile(m_file);
    const HANDLE file = m_file;
    // Cleared before the close, so the destructor cannot close the same handle value a second
    // time.
    m_file = nullptr;
    if (CloseHandle(file))
        return S_OK;
    // HRESULT_FROM_WIN32(0) is S_OK, so a failed close without an error code becomes E_FAIL.
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// Getting fewer bytes than asked for, as at the end of the file, still counts as success, so
// callers must compare *read with their request.
BOOL CChunkFile::Read(void* buffer, DWORD bytes, DWORD* read)
{
    DWORD done = 0;
    bool ok = false;
    if (m_cached && CKQFileCacheManager::Instance().Read(m_file, m_position, buffer, bytes, &done))
        ok = true;
    else
        ok = harlen::ReadAt(m_file, m_position, buffer, bytes, &done);
    if (!ok)
        NoteFailure(HRESULT_FROM_WIN32(GetLastError()));
    if (read)
        *read = done;
    return ok ? TRUE : FALSE;
}

// When the cache takes the bytes, success means they are in a block, not yet in the file; a
// write-back that fails later is told by FlushCache.
BOOL CChunkFile::Write(const void* buffer, DWORD bytes, DWORD* written)
{
    DWORD done = 0;
    bool ok = false;
    if (m_cached && CKQFileCacheManager::Instance().Write(m_file, m_position, buffer, bytes, &done))
        ok = true;
    else
        ok = harlen::WriteAt(m_file, m_position, buffer, bytes, &done);
    if (!ok)
        NoteFailure(HRESULT_FROM_WIN32(GetLastError()));
    if (written)
        *written = done;
    return ok ? TRUE : FALSE;
}

// After a short read `data` may hold some bytes, but the position stays, so a retry starts at the
// same place.
bool CChunkFile::TransferIn(void* data, DWORD bytes)
{
    DWORD done = 0;
    if (!Read(data, bytes, &done) || done != bytes)
        return false;
    m_position += bytes;
    return true;
}

bool CChunkFile::TransferOut(const void* data, DWORD bytes)
{
    DWORD done = 0;
    if (!Write(data, bytes, &done) || done != bytes)
        return false;
    m_position += bytes;
    return true;
}

// Shifting picks the bytes, so the host's own order plays no part. For 0x1234 in 2 bytes,
// big-endian shifts by 8, then 0, and stores 12 34; little-endian stores 34 12. `bytes` may be at
// most 8, the size of raw.
ULONG CChunkFile::WriteValue(std::uint64_t value, int bytes)
{
    BYTE raw[8];
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (m_bigEndian ? bytes - 1 - i : i);
        raw[i] = static_cast<BYTE>(value >> shift);
    }
    return TransferOut(raw, static_cast<DWORD>(bytes)) ? static_cast<ULONG>(bytes) : 0;
}

std::uint64_t CChunkFile::ReadValue(int bytes)
{
    BYTE raw[8] = {};
    DWORD done = 0;
    Read(raw, static_cast<DWORD>(bytes), &done);
    // A short read keeps the missing bytes 0 and the position where it was.
    if (done == static_cast<DWORD>(bytes))
        m_position += static_cast<ULONGLONG>(bytes);
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (m_bigEndian ? bytes - 1 - i : i);
        value |= static_cast<std::uint64_t>(raw[i]) << shift;
    }
    return value;
}

ULONG CChunkFile::WriteInt16(std::int16_t value)
{
    return WriteValue(static_cast<std::uint16_t>(value), 2);
}
ULONG CChunkFile::WriteInt32(std::int32_t value)
{
    return WriteValue(static_cast<std::uint32_t>(value), 4);
}
ULONG CChunkFile::WriteInt64(std::int64_t value)
{
    return WriteValue(static_cast<std::uint64_t>(value), 8);
}
ULONG CChunkFile::WriteDouble(double value)
{
    // The bit pattern is copied, not converted, so the integer path takes care of the byte order.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteValue(bits, 8);
}
std::int16_t CChunkFile::ReadInt16()
{
    return static_cast<std::int16_t>(ReadValue(2));
}
std::int32_t CChunkFile::ReadInt32()
{
    return static_cast<std::int32_t>(ReadValue(4));
}
std::int64_t CChunkFile::ReadInt64()
{
    return static_cast<std::int64_t>(ReadValue(8));
}
double CChunkFile::ReadDouble()
{
    const std::uint64_t bits = ReadValue(8);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Decodes an 80-bit extended number: sign and 15-bit exponent, then a 64-bit mantissa with an
// explicit leading 1. A little-endian file holds the parts lowest first.
double CChunkFile::ReadExtended()
{
    std::uint32_t high = 0, low = 0, signExponent = 0;
    if (m_bigEndian) {
        signExponent = static_cast<std::uint16_t>(ReadInt16());
        high = static_cast<std::uint32_t>(ReadInt32());
        low = static_cast<std::uint32_t>(ReadInt32());
    } else {
        low = static_cast<std::uint32_t>(ReadInt32());
        high = static_cast<std::uint32_t>(ReadInt32());
        signExponent = static_cast<std::uint16_t>(ReadInt16());
    }
    // The bias is 16383; high counts units of 2^-31 and low units of 2^-63, hence 16414 and 16446
    // below. For 1.0 the exponent is 16383 and high is 0x80000000: 2^31 * 2^-31 = 1.
    const int exponent = static_cast<int>(signExponent & 0x7FFF);
    const bool negative = (signExponent & 0x8000) != 0;
    double value = 0;
    // The top exponent gives infinity whatever the mantissa holds, so a NaN is read as infinity
    // too.
    if (exponent == 0x7FFF)
        value = HUGE_VAL;
    else if (exponent != 0 || high != 0 || low != 0)
        value = std::ldexp(static_cast<double>(high), exponent - 16414) +
                std::ldexp(static_cast<double>(low), exponent - 16446);
    return negative ? -value : value;
}

ULONG CChunkFile::WriteExtended(double x)
{
    std::uint32_t signExponent = 0, high = 0, low = 0;
    if (x != 0) {
        if (x < 0)
            signExponent = 0x8000;
        int exponent = 0;
        double m = std::frexp(std::fabs(x), &exponent);
        // A finite x has m from 0.5 up to 1. Infinity and NaN fail m < 1 and get the top exponent
        // with a zero mantissa.
        if (exponent <= 0x4000 && m < 1) {
            // m is half of the 1.x form, so 16382 is added instead of 16383. For 1.0, m is 0.5 and
            // exponent 1, which gives 16383 and a high of 0.5 * 2^32 = 0x80000000.
            exponent += 16382;
            if (exponent < 0) {
                m = std::ldexp(m, exponent);
                exponent = 0;
            }
            signExponent |= static_cast<std::uint32_t>(exponent);
            const double scaled = std::ldexp(m, 32);
            const double h = std::floor(scaled);
            high = static_cast<std::uint32_t>(h);
            low = static_cast<std::uint32_t>(std::floor(std::ldexp(scaled - h, 32)));
        } else {
            signExponent |= 0x7FFF;
        }
    }
    ULONG written = WriteInt16(static_cast<std::int16_t>(signExponent));
    written += WriteInt32(static_cast<std::int32_t>(high));
    written += WriteInt32(static_cast<std::int32_t>(low));
    return written;
}

namespace {

// Swaps from the outside inwards: at width 3, 01 02 03 becomes 03 02 01 and the middle byte stays.
void ReverseElements(BYTE* data, std::size_t count, int width)
{
    for (std::size_t i = 0; i < count; ++i) {
        BYTE* e = data + i * static_cast<std::size_t>(width);
        for (int a = 0, b = width - 1; a < b; ++a, --b) {
            const BYTE t = e[a];
            e[a] = e[b];
            e[b] = t;
        }
    }
}

} // namespace

ULONG CChunkFile::WriteArray(const void* data, ULONG count, int width)
{
    const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(width);
    if (bytes > 0xFFFFFFFFu)
        return 0;
    const void* source = data;
    // The caller's data is const, so a copy is reversed; m_swap only grows and is kept for the
    // next array.
    if (m_bigEndian && width > 1) {
        if (m_swap.size() < bytes)
            m_swap.resize(bytes);
        std::memcpy(m_swap.data(), data, bytes);
        ReverseElements(m_swap.data(), count, width);
        source = m_swap.data();
    }
    return TransferOut(source, static_cast<DWORD>(bytes)) ? count : 0;
}

// Elements are reversed in place, and only after a full transfer; on failure the buffer may hold
// bytes still in file order.
ULONG CChunkFile::ReadArray(void* data, ULONG count, int width)
{
    const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(width);
    if (bytes > 0xFFFFFFFFu || !TransferIn(data, static_cast<DWORD>(bytes)))
        return 0;
    if (m_bigEndian && width > 1)
        ReverseElements(static_cast<BYTE*>(data), count, width);
    return count;
}

ULONG CChunkFile::WriteInt16Array(const void* data, ULONG count)
{
    return WriteArray(data, count, 2);
}
ULONG CChunkFile::WriteInt24Array(const void* data, ULONG count)
{
    return WriteArray(data, count, 3);
}
ULONG CChunkFile::WriteInt32Array(const void* data, ULONG count)
{
    return WriteArray(data, count, 4);
}
ULONG CChunkFile::ReadInt16Array(void* data, ULONG count)
{
    return ReadArray(data, count, 2);
}
ULONG CChunkFile::ReadInt24Array(void* data, ULONG count)
{
    return ReadArray(data, count, 3);
}
ULONG CChunkFile::ReadInt32Array(void* data, ULONG count)
{
    return ReadArray(data, count, 4);
}

ULONG CChunkFile::ReadElements(void* data, ULONG count, ULONG width)
{
    return width == 1 ? ReadBytes(data, count) : ReadArray(data, count, static_cast<int>(width));
}

ULONG CChunkFile::WriteElements(const void* data, ULONG count, ULONG width)
{
    return width == 1 ? WriteBytes(data, count) : WriteArray(data, count, static_cast<int>(width));
}

ULONG CChunkFile::ReadBytes(void* buffer, ULONG bytes)
{
    return TransferIn(buffer, bytes) ? bytes : 0;
}
ULONG CChunkFile::WriteBytes(const void* buffer, ULONG bytes)
{
    return TransferOut(buffer, bytes) ? bytes : 0;
}
ULONG CChunkFile::WriteByte(BYTE value)
{
    return WriteBytes(&value, 1);
}
BYTE CChunkFile::ReadByte()
{
    BYTE value = 0;
    ReadBytes(&value, 1);
    return value;
}

DWORD CChunkFile::ReadFourCC()
{
    // Built byte by byte instead of through ReadInt32, so ids compare equal to KQFourCC constants
    // in big-endian files as well.
    BYTE raw[4];
    if (!TransferIn(raw, 4))
        return KQFourCC("    ");
    return static_cast<DWORD>(raw[0]) | static_cast<DWORD>(raw[1]) << 8 | static_cast<DWORD>(raw[2]) << 16 |
           static_cast<DWORD>(raw[3]) << 24;
}

ULONG CChunkFile::WriteFourCC(DWORD id)
{
    const BYTE raw[4] = {static_cast<BYTE>(id), static_cast<BYTE>(id >> 8), static_cast<BYTE>(id >> 16),
                         static_cast<BYTE>(id >> 24)};
    return WriteBytes(raw, 4);
}

bool CChunkFile::Push(ULONGLONG position)
{
    if (m_depth >= kStackDepth)
        return false;
    m_stack[m_depth++] = position;
    return true;
}

bool CChunkFile::Pop(ULONGLONG* position)
{
    if (m_depth == 0)
        return false;
    *position = m_stack[--m_depth];
    return true;
}

BOOL CChunkFile::BeginChunk(DWORD id)
{
    // The depth is tested before anything is written, so a chunk nested too deep leaves no stray
    // header. The size goes out as 0 for EndChunk to fill in.
    if (m_depth >= kStackDepth || !WriteFourCC(id) || !WriteInt32(0))
        return FALSE;
    Push(m_position);
    return TRUE;
}

// Steps back to the size field, 4 bytes before the data, then returns to the end. For data from 20
// to 25 it stores 5 at 16, resumes at 25 and adds a pad byte, so the next chunk starts at 26. The
// pad is not in this size but counts towards an enclosing chunk.
ULONGLONG CChunkFile::EndChunk()
{
    ULONGLONG start = 0;
    if (!Pop(&start) || m_position < start)
        return 0;
    const ULONGLONG size = m_position - start;
    m_position = start - 4;
    // The field has 32 bits: a larger chunk is stored as 0xFFFFFFFF, while the true size is
    // returned.
    if (!WriteInt32(static_cast<std::int32_t>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size)))
        return 0;
    m_position = start + size;
    if (size & 1)
        WriteByte(0);
    return size;
}

ULONG CChunkFile::OpenChunk(DWORD* id)
{
    *id = ReadFourCC();
    const auto size = static_cast<std::uint32_t>(ReadInt32());
    // The sum is 64-bit and includes the pad byte of an odd size: with data at 8 and a size of 5,
    // the end pushed is 14.
    if (!Push(m_position + size + (size & 1)))
        return 0;
    return size;
}

// Jumps to the chunk's end however much of it was read. With no chunk open the position becomes 0.
void CChunkFile::CloseChunk()
{
    ULONGLONG end = 0;
    m_position = Pop(&end) ? end : 0;
}

ULONG CChunkFile::ReadChunkHeader(DWORD* id)
{
    *id = ReadFourCC();
    return static_cast<ULONG>(ReadInt32());
}

ULONG CChunkFile::PeekChunkHeader(DWORD* id)
{
    const ULONGLONG at = m_position;
    const ULONG size = ReadChunkHeader(id);
    m_position = at;
    return size;
}

ULONG CChunkFile::WriteCountedString(const char* text, BYTE count)
{
    ULONG written = WriteByte(count);
    if (count)
        written += WriteBytes(text, count);
    // The length byte counts towards the even total: two characters take 1 + 2 bytes and a pad,
    // three take 4 and no pad.
    if (written & 1)
        written += WriteByte(0);
    return written;
}

HRESULT CChunkFile::FlushCache()
{
    if (!m_file || m_file == INVALID_HANDLE_VALUE)
        return S_OK;
    // FlushFile forgets an error once told, so NoteFailure keeps it for Failure(). The blocks also
    // leave the cache, and later reads load them anew.
    const HRESULT hr = CKQFileCacheManager::Instance().FlushFile(m_file);
    NoteFailure(hr);
    return hr;
}

void CChunkFile::NoteFailure(HRESULT hr)
{
    // The first cause is kept: what follows it is mostly its consequence.
    if (FAILED(hr) && SUCCEEDED(m_failure))
        m_failure = hr;
}

CProxyChunkFile::CProxyChunkFile(IKQEmbeddedSource* source) : CChunkFile(nullptr, FALSE), m_source(source)
{
    if (m_source)
        m_source->AddRef();
}

CProxyChunkFile::~CProxyChunkFile()
{
    if (m_source)
        m_source->Release();
}

BOOL CProxyChunkFile::Read(void* buffer, DWORD bytes, DWORD* read)
{
    ULONG done = 0;
    // The 64-bit position goes in two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    tagKQSourceOffset at{};
    at.Offset = static_cast<DWORD>(m_position);
    at.OffsetHigh = static_cast<DWORD>(m_position >> 32);
    const HRESULT hr = m_source ? m_source->Read(buffer, bytes, &done, &at) : E_UNEXPECTED;
    // Cut to the request, so a source that reports more than was asked for does not fail the
    // callers' test for a full transfer.
    if (read)
        *read = SUCCEEDED(hr) ? std::min<DWORD>(done, bytes) : 0;
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

bool KQPositionStack::Push(ULONGLONG position)
{
    if (count >= 64)
        return false;
    entries[count++] = position;
    return true;
}

ULONGLONG KQPositionStack::Pop()
{
    return count > 0 ? entries[--count] : 0;
}
