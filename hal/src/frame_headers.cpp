#include "frame_headers.h"

#include "byte_fields.h"
#include "io_memory.h"

#include <kestral/pixel_format_ids.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace zandor {
namespace {

constexpr DWORD kCineonMagic = 0x802A5FD7;
// Where a Cineon header's image information section starts.
constexpr size_t kCineonImageInfo = 192;

// Reads the first bytes of a frame file whole into `block`.
HRESULT ReadHeaderBlock(CHalFile* file, const PoolBlock& block)
{
    if (!block)
        return E_OUTOFMEMORY;
    IoPiece piece{block.get(), block.size()};
    DWORD done = 0;
    const HRESULT hr = file->Transfer(false, &piece, 1, 0, nullptr, &done);
    if (FAILED(hr))
        return hr;
    return done < block.size() ? STG_E_READFAULT : S_OK;
}

// What both readers check once the raster and the image offset are known: a
// frame whose bytes fit the record's 32-bit size, a file of whole sectors (the
// frame is read whole with unbuffered transfers) and the image inside the file.
HRESULT CheckFrameInFile(CHalFile* file, DWORD width, DWORD height, ULONGLONG dataOffset, DWORD alignment,
                         DWORD* frameBytes)
{
    const ULONGLONG pixels = static_cast<ULONGLONG>(width) * height;
    if (pixels == 0 || pixels > 0xFFFFFFFFull / 4)
        return KQHW_E_FILE_KIND_NOT_SERVED;
    ULONGLONG size = 0;
    const HRESULT hr = file->Length(&size);
    if (FAILED(hr))
        return hr;
    if (RoundDownTo(size, alignment) != size)
        return KQHW_E_FILE_KIND_NOT_SERVED;
    if (dataOffset > size || size - dataOffset < pixels * 4)
        return KQHW_E_BAD_FILE_HEADER;
    *frameBytes = static_cast<DWORD>(pixels * 4);
    return S_OK;
}

// The record of one uncompressed frame of 10-bit RGB in 32-bit words.
tagKQHwFileHeader FrameRecord(DWORD width, DWORD height, DWORD frameBytes, bool bigEndian, DWORD aspectX, DWORD aspectY)
{
    tagKQHwFileHeader r{};
    r.dwSize = KQHW_FILE_HEADER_SIZE;
    r.dwVersion = KQHW_FILE_VERSION;
    r.dwHeight = height;
    r.dwWidth = width;
    r.dwFrameBufferBytes = frameBytes;
    r.frameCount = 1;
    r.totalBytes = frameBytes;
    // The word after the total tells a reader of the frames their byte order.
    r.reserved72 = bigEndian ? 1 : 0;
    r.compressed = FALSE;
    r.compressionGuid = GUID_NULL;
    r.compressionParameter = 1;
    r.compressionId = 1;
    r.compressionRatio = 1.0;
    r.videoStandard = 1;
    r.frameRate = -1.0; // a frame file carries no rate the HAL uses
    r.aspectX = aspectX;
    r.aspectY = aspectY;
    r.sectorSize = 1;
    r.pixelFormat = bigEndian ? MFIF_RGB_10BE : MFIF_RGB_10LE;
    r.fieldDominance = 2;
    r.fixedSize = TRUE;
    r.lutId = GUID_NULL;
    return r;
}

} // namespace

HRESULT ReadDpxHeader(CHalFile* file, tagKQHwFileHeader* header, ULONGLONG* dataOffset, DWORD alignment)
{
    if (!file)
        return E_HANDLE;
    if (!header || !dataOffset)
        return E_POINTER;
    PoolBlock block(static_cast<size_t>(RoundUpTo(kDpxHeaderBytes, alignment)));
    HRESULT hr = ReadHeaderBlock(file, block);
    if (FAILED(hr))
        return hr;
    const BYTE* b = block.get();
    bool big = false;
    if (std::memcmp(b, "SDPX", 4) == 0)
        big = true;
    else if (std::memcmp(b, "XPDS", 4) != 0)
        return KQHW_E_BAD_FILE_HEADER;
    const auto u16 = [&](size_t at) { return big ? Be16At(b + at) : Le16At(b + at); };
    const auto u32 = [&](size_t at) { return big ? Be32At(b + at) : Le32At(b + at); };

    if (u16(770) > 1)
        return KQHW_E_BAD_FILE_HEADER; // more than one image element
    const WORD orientation = u16(768);
    if (orientation != 0 && orientation != 5)
        return KQHW_E_BAD_FILE_HEADER;
    DWORD width = u32(772), height = u32(776);
    if (orientation == 5)
        std::swap(width, height);
    const ULONGLONG offset = u32(4);
    // RGB, 10 bits, packed into 32-bit words (method 1).
    if (b[800] != 50 || b[803] != 10 || u16(804) != 1)
        return KQHW_E_FILE_KIND_NOT_SERVED;
    DWORD frameBytes = 0;
    hr = CheckFrameInFile(file, width, height, offset, alignment, &frameBytes);
    if (FAILED(hr))
        return hr;

    DWORD aspectX = 16, aspectY = 9;
    const DWORD horizontal = u32(1628);
    if (horizontal != 0xFFFFFFFFu) {
        aspectX = horizontal / height;
        aspectY = u32(1632) / width;
    }
    *header = FrameRecord(width, height, frameBytes, big, aspectX, aspectY);
    *dataOffset = offset;
    return S_OK;
}

HRESULT ReadCineonHeader(CHalFile* file, tagKQHwFileHeader* header, ULONGLONG* dataOffset, DWORD alignment)
{
    if (!file)
        return E_HANDLE;
    if (!header || !dataOffset)
        return E_POINTER;
    PoolBlock block(static_cast<size_t>(RoundUpTo(kCineonHeaderBytes, alignment)));
    HRESULT hr = ReadHeaderBlock(file, block);
    if (FAILED(hr))
        return hr;
    const BYTE* b = block.get();
    if (Be32At(b) != kCineonMagic)
        return KQHW_E_BAD_FILE_HEADER;
    const DWORD genericLength = Be32At(b + 8);
    if (genericLength < kCineonImageInfo)
        return KQHW_E_BAD_FILE_HEADER;
    // The image information runs from its start to the generic header's end, as
    // far as the bytes read go; a field the section does not reach reads 0.
    const size_t sectionEnd = std::min<size_t>(genericLength, block.size());
    const auto u8 = [&](size_t at) -> DWORD { return at < sectionEnd ? b[at] : 0; };
    const auto u32 = [&](size_t at) -> DWORD { return at + 4 <= sectionEnd ? Be32At(b + at) : 0; };

    // Interleaved by pixel, packed into 32-bit words from the left, unsigned, positive.
    if (u8(680) != 0 || u8(681) != 5 || u8(682) != 0 || u8(683) != 0)
        return KQHW_E_BAD_FILE_HEADER;
    DWORD width = 1, height = 1;
    const DWORD orientation = u8(192);
    if (orientation == 0) {
        width = u32(200);
        height = u32(204);
    } else if (orientation == 5) {
        width = u32(204);
        height = u32(200);
    }
    const ULONGLONG offset = Be32At(b + 4);
    const DWORD depth = u8(198);
    if (depth == 8)
        return KQHW_E_FILE_KIND_NOT_SERVED;
    if (depth != 10)
        return KQHW_E_BAD_FILE_HEADER;
    if (u8(193) != 3)
        return KQHW_E_FILE_KIND_NOT_SERVED; // not three channels
    DWORD frameBytes = 0;
    hr = CheckFrameInFile(file, width, height, offset, alignment, &frameBytes);
    if (FAILED(hr))
        return hr;

    *header = FrameRecord(width, height, frameBytes, true, 16, 9);
    *dataOffset = offset;
    return S_OK;
}

HRESULT ReadDpxHeader(int fd, tagKQHwFileHeader* header, ULONGLONG* dataOffset, DWORD alignment)
{
    return ReadDpxHeader(CHalFile::FromDescriptor(fd).get(), header, dataOffset, alignment);
}

HRESULT ReadCineonHeader(int fd, tagKQHwFileHeader* header, ULONGLONG* dataOffset, DWORD alignment)
{
    return ReadCineonHeader(CHalFile::FromDescriptor(fd).get(), header, dataOffset, alignment);
}

} // namespace zandor
