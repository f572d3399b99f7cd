/*
 * Converts the file header between its struct and a byte form with a fixed offset for each field,
 * so struct padding never reaches the bytes. WriteFileHeader and ReadFileHeader each spell out the
 * same offsets, so a field moved or added in one has to change in the other as well. Both work
 * through HeaderBytes, which checks the length on reads but not on writes. The fields run without
 * gaps from byte 0 to byte 263.
 */
#include "file_header.h"

#include "byte_fields.h"

#include <cstring>

namespace zandor {
namespace {

// Fields at fixed offsets of a header's bytes; reads past the end give zero.
class HeaderBytes {
public:
    // Borrows the buffer, which must outlive this object.
    HeaderBytes(BYTE* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    // The Put methods check no range: the caller's buffer must reach past the last field written.
    void Put32(size_t at, uint32_t v) { PutLe32(m_bytes + at, v); }
    void Put64(size_t at, uint64_t v) { PutLe64(m_bytes + at, v); }
    void PutDouble(size_t at, double d) { zandor::PutDouble(m_bytes + at, d); }
    void PutGuid(size_t at, const GUID& g) { zandor::PutGuid(m_bytes + at, g); }
    uint32_t Get32(size_t at) const { return Has(at, 4) ? Le32At(m_bytes + at) : 0; }
    uint64_t Get64(size_t at) const { return Has(at, 8) ? Le64At(m_bytes + at) : 0; }
    double GetDouble(size_t at) const { return Has(at, 8) ? DoubleAt(m_bytes + at) : 0.0; }
    GUID GetGuid(size_t at) const { return Has(at, 16) ? GuidAt(m_bytes + at) : GUID{}; }
    // A field counts only when all its bytes are there. With a size of 100, Get32(96) ends at 100
    // and is read, while Get32(100) would end at 104 and gives zero; a field cut in half is never
    // read in part.
    bool Has(size_t at, size_t n) const { return at + n <= m_size; }
    const BYTE* At(size_t at) const { return m_bytes + at; }

private:
    BYTE* m_bytes;
    size_t m_size;
};

} // namespace

void WriteFileHeader(const tagKQHwFileHeader& h, BYTE* bytes)
{
    // Clears the whole block first, since the fields below end at byte 264 and the rest would
    // otherwise keep the buffer's old content.
    std::memset(bytes, 0, KQHW_FILE_HEADER_SIZE);
    HeaderBytes b(bytes, KQHW_FILE_HEADER_SIZE);
    b.Put32(0, h.dwSize);
    b.Put32(4, h.dwVersion);
    const DDPIXELFORMAT& pf = h.legacyPixelFormat;
    const DWORD legacy[8] = {pf.dwSize,     pf.dwFlags,    pf.dwFourCC,   pf.dwRGBBitCount,
                             pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask, pf.dwRGBAlphaBitMask};
    // Eight values of four bytes from offset 8, so the last one sits at 36 and the next field
    // starts at 40.
    for (int i = 0; i < 8; ++i)
        b.Put32(8 + 4 * i, legacy[i]);
    b.Put32(40, h.legacyFrameSetup);
    b.Put32(44, h.dwHeight);
    b.Put32(48, h.dwWidth);
    b.Put32(52, h.dwFrameBufferBytes);
    b.Put64(56, h.frameCount);
    b.Put64(64, h.totalBytes);
    b.Put32(72, h.reserved72);
    b.Put32(76, static_cast<uint32_t>(h.compressed));
    b.PutGuid(80, h.compressionGuid);
    b.Put32(96, h.compressionParameter);
    b.Put32(100, h.compressionId);
    b.PutDouble(104, h.compressionRatio);
    b.Put64(112, h.indexOffset);
    b.Put32(120, h.indexBytes);
    std::memcpy(bytes + 124, h.reserved124, 16);
    b.PutGuid(140, h.fileType);
    b.Put32(156, static_cast<uint32_t>(h.videoStandard));
    b.PutDouble(160, h.frameRate);
    b.Put32(168, h.aspectX);
    b.Put32(172, h.aspectY);
    b.Put32(176, h.sectorSize);
    b.Put32(180, h.prefixBytes);
    b.Put64(184, h.metadataOffset);
    b.Put32(192, h.metadataBytes);
    b.PutGuid(196, h.pixelFormat);
    b.Put32(212, static_cast<uint32_t>(h.fieldDominance));
    b.Put32(216, static_cast<uint32_t>(h.fixedSize));
    b.Put32(220, h.extraLines);
    b.Put32(224, h.extraLineBytes);
    b.PutGuid(228, h.lutId);
    b.Put32(244, h.reserved244);
    b.Put64(248, h.lutOffset);
    b.Put32(256, h.lutBytes);
    b.Put32(260, h.runLength);
}

void ReadFileHeader(const BYTE* bytes, size_t size, tagKQHwFileHeader* out)
{
    tagKQHwFileHeader h{};
    h.compressionId = 0;
    h.compressionRatio = 0;
    h.dwSize = 0;
    // The cast only satisfies the shared class, which holds a writable pointer; this function
    // calls nothing but its reading methods.
    HeaderBytes b(const_cast<BYTE*>(bytes), size);
    h.dwSize = b.Get32(0);
    h.dwVersion = b.Get32(4);
    DDPIXELFORMAT& pf = h.legacyPixelFormat;
    DWORD* legacy[8] = {&pf.dwSize,     &pf.dwFlags,    &pf.dwFourCC,   &pf.dwRGBBitCount,
                        &pf.dwRBitMask, &pf.dwGBitMask, &pf.dwBBitMask, &pf.dwRGBAlphaBitMask};
    for (int i = 0; i < 8; ++i)
        *legacy[i] = b.Get32(8 + 4 * i);
    h.legacyFrameSetup = b.Get32(40);
    h.dwHeight = b.Get32(44);
    h.dwWidth = b.Get32(48);
    h.dwFrameBufferBytes = b.Get32(52);
    h.frameCount = b.Get64(56);
    h.totalBytes = b.Get64(64);
    h.reserved72 = b.Get32(72);
    h.compressed = static_cast<BOOL>(b.Get32(76));
    h.compressionGuid = b.GetGuid(80);
    h.compressionParameter = b.Get32(96);
    h.compressionId = b.Get32(100);
    h.compressionRatio = b.GetDouble(104);
    h.indexOffset = b.Get64(112);
    h.indexBytes = b.Get32(120);
    // Copied as a whole or not at all: an input of 130 bytes reaches into this field but leaves
    // all of it as initialised.
    if (b.Has(124, 16))
        std::memcpy(h.reserved124, b.At(124), 16);
    h.fileType = b.GetGuid(140);
    h.videoStandard = static_cast<LONG>(b.Get32(156));
    h.frameRate = b.GetDouble(160);
    h.aspectX = b.Get32(168);
    h.aspectY = b.Get32(172);
    h.sectorSize = b.Get32(176);
    h.prefixBytes = b.Get32(180);
    h.metadataOffset = b.Get64(184);
    h.metadataBytes = b.Get32(192);
    h.pixelFormat = b.GetGuid(196);
    h.fieldDominance = static_cast<LONG>(b.Get32(212));
    h.fixedSize = static_cast<BOOL>(b.Get32(216));
    h.extraLines = b.Get32(220);
    h.extraLineBytes = b.Get32(224);
    h.lutId = b.GetGuid(228);
    h.reserved244 = b.Get32(244);
    h.lutOffset = b.Get64(248);
    h.lutBytes = b.Get32(256);
    h.runLength = b.Get32(260);
    *out = h;
}

} // namespace zandor
