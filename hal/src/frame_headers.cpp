#include "frame_headers.h"

#include "byte_fields.h"
#include "io_memory.h"

#include <kestral/dpx_header.h>
#include <kestral/pixel_format_ids.h>

#include <utility>

namespace zandor {
namespace {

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
    kestral::DpxHeaderFields f;
    if (!kestral::ReadDpxFields(block.get(), block.size(), &f))
        return KQHW_E_BAD_FILE_HEADER;
    if (f.elementCount > 1)
        return KQHW_E_BAD_FILE_HEADER; // more than one image element
    const int orientation = kestral::DpxOrientation(f);
    if (orientation != 0 && orientation != 5)
        return KQHW_E_BAD_FILE_HEADER;
    DWORD width = f.width, height = f.height;
    if (orientation == 5)
        std::swap(width, height);
    const ULONGLONG offset = f.imageOffset;
    // RGB, 10 bits, packed into 32-bit words (method 1).
    const kestral::DpxElementFields& element = f.elements[0];
    if (element.descriptor != 50 || element.bitDepth != 10 || element.packing != 1)
        return KQHW_E_FILE_KIND_NOT_SERVED;
    DWORD frameBytes = 0;
    hr = CheckFrameInFile(file, width, height, offset, alignment, &frameBytes);
    if (FAILED(hr))
        return hr;

    DWORD aspectX = 16, aspectY = 9;
    if (f.aspectHorizontal != 0xFFFFFFFFu) {
        aspectX = f.aspectHorizontal / height;
        aspectY = f.aspectVertical / width;
    }
    *header = FrameRecord(width, height, frameBytes, f.bigEndian, aspectX, aspectY);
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
    // The image information runs from its start to the generic header's end, as
    // far as the bytes read go; a field the section does not reach reads 0.
    kestral::CineonHeaderFields f;
    if (!kestral::ReadCineonFields(block.get(), block.size(), true, &f) || !f.bigEndian)
        return KQHW_E_BAD_FILE_HEADER;
    if (f.genericSize < kCineonImageInfo)
        return KQHW_E_BAD_FILE_HEADER;

    // Interleaved by pixel, packed into 32-bit words from the left, unsigned, positive.
    if (f.interleave != 0 || f.packing != 5 || f.sign != 0 || f.sense != 0)
        return KQHW_E_BAD_FILE_HEADER;
    DWORD width = 1, height = 1;
    const int orientation = kestral::CineonOrientation(f);
    if (orientation == 0) {
        width = f.width;
        height = f.height;
    } else if (orientation == 5) {
        width = f.height;
        height = f.width;
    }
    const ULONGLONG offset = f.imageOffset;
    if (f.bitDepth == 8)
        return KQHW_E_FILE_KIND_NOT_SERVED;
    if (f.bitDepth != 10)
        return KQHW_E_BAD_FILE_HEADER;
    if (f.channels != 3)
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
