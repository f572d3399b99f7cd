/*
 * Converts video format records between structs in memory and a fixed little-endian byte layout,
 * field by field, so the bytes don't depend on struct packing or the host's byte order.
 * MakeVideoStorageFormat builds a whole block: its own size, the video format, then a compression
 * record with size, id and ratio. The StorageXxx readers pull single values back out of such a
 * block. Nothing here keeps state or reports errors, so callers must supply buffers large enough
 * for the offsets used.
 */
#include <harlen/video_storage_format.h>

#include <platform/byte_fields.h>
#include <platform/guid.h>

#include <cstdint>
#include <cstring>

namespace harlen {
namespace {

void PutStorageLE32(BYTE* at, DWORD value)
{
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(value >> (8 * i));
}

double StorageDouble(const BYTE* at)
{
    std::uint64_t bits = 0;
    // Each byte is widened before the shift, since shifting a promoted int by 32 or more would be
    // undefined.
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    double value = 0;
    // Copying the bits keeps the exact value without breaking aliasing or alignment rules, as a
    // pointer cast could.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void PutStorageDouble(BYTE* at, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<BYTE>(bits >> (8 * i));
}

} // namespace

// Reads up to byte 83 of `b`. Offsets must match WriteVideoFormat; bytes 12 to 15 belong to no
// field and are skipped, which puts the frame rate at 16.
tagKQHwVideoFormat ReadVideoFormat(const BYTE* b)
{
    tagKQHwVideoFormat f{};
    f.dwSize = platform::LoadLE32(b + 0);
    f.dwVersion = platform::LoadLE32(b + 4);
    f.videoConfig = static_cast<LONG>(platform::LoadLE32(b + 8));
    f.dFrameRate = StorageDouble(b + 16);
    f.dwWidth = platform::LoadLE32(b + 24);
    f.dwHeight = platform::LoadLE32(b + 28);
    f.idImageFormat = platform::GuidFromBytes(b + 32);
    f.idImageFormatAlpha = platform::GuidFromBytes(b + 48);
    f.fieldDominance = static_cast<LONG>(platform::LoadLE32(b + 64));
    f.dwAspectNumerator = platform::LoadLE32(b + 68);
    f.dwAspectDenominator = platform::LoadLE32(b + 72);
    f.dwAttributes = platform::LoadLE32(b + 76);
    f.dwAncillaryLines = platform::LoadLE32(b + 80);
    return f;
}

void WriteVideoFormat(const tagKQHwVideoFormat& f, BYTE* b)
{
    // Clears the bytes no field covers, such as 12 to 15, so they don't carry over old buffer
    // contents.
    std::memset(b, 0, kVideoFormatBytes);
    PutStorageLE32(b + 0, f.dwSize);
    PutStorageLE32(b + 4, f.dwVersion);
    PutStorageLE32(b + 8, static_cast<DWORD>(f.videoConfig));
    PutStorageDouble(b + 16, f.dFrameRate);
    PutStorageLE32(b + 24, f.dwWidth);
    PutStorageLE32(b + 28, f.dwHeight);
    platform::GuidToBytes(f.idImageFormat, b + 32);
    platform::GuidToBytes(f.idImageFormatAlpha, b + 48);
    PutStorageLE32(b + 64, static_cast<DWORD>(f.fieldDominance));
    PutStorageLE32(b + 68, f.dwAspectNumerator);
    PutStorageLE32(b + 72, f.dwAspectDenominator);
    PutStorageLE32(b + 76, f.dwAttributes);
    PutStorageLE32(b + 80, f.dwAncillaryLines);
}

DWORD StorageSize(const VideoStorageBytes& block)
{
    return platform::LoadLE32(block.data() + kVsfSize);
}

DWORD StorageCompressionSize(const VideoStorageBytes& block)
{
    return platform::LoadLE32(block.data() + kVsfCompression + kVcfSize);
}

DWORD StorageCompressionId(const VideoStorageBytes& block)
{
    // The kVcf offsets count from the start of the compression record, hence the sum.
    return platform::LoadLE32(block.data() + kVsfCompression + kVcfCompressionId);
}

double StorageCompressionRatio(const VideoStorageBytes& block)
{
    return StorageDouble(block.data() + kVsfCompression + kVcfRatio);
}

VideoStorageBytes MakeVideoStorageFormat(const tagKQHwVideoFormat& format, DWORD compressionId, double ratio)
{
    VideoStorageBytes block{};
    PutStorageLE32(block.data() + kVsfSize, static_cast<DWORD>(kVideoStorageFormatBytes));
    // Clears and fills only the video format's part of the block; the format's own dwSize is
    // stored as the caller set it, unlike the two sizes written from constants here.
    WriteVideoFormat(format, block.data() + kVsfVideoFormat);
    PutStorageLE32(block.data() + kVsfCompression + kVcfSize, static_cast<DWORD>(kCompressionFormatBytes));
    PutStorageLE32(block.data() + kVsfCompression + kVcfCompressionId, compressionId);
    PutStorageDouble(block.data() + kVsfCompression + kVcfRatio, ratio);
    return block;
}

} // namespace harlen
