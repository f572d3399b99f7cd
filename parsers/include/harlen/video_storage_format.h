// The output description of a video media file as it crosses SetSettings: a
// 384-byte block, little-endian, laid out field by field so that it reads the
// same whatever the width of the host's wide characters. The writer of the
// block (the transcode road) and the video parsers share these offsets.
#pragma once

#include <corbel/hal_records.h>

#include <array>
#include <cstddef>

namespace harlen {

constexpr std::size_t kVideoStorageFormatBytes = 384;
constexpr std::size_t kVideoFormatBytes = 88;
constexpr std::size_t kCompressionFormatBytes = 288;

// Offsets in the whole block.
constexpr std::size_t kVsfSize = 0;
constexpr std::size_t kVsfVideoFormat = 8;
constexpr std::size_t kVsfCompression = 96;
// Offsets inside the compression format.
constexpr std::size_t kVcfSize = 0;
constexpr std::size_t kVcfCompressionId = 136;
constexpr std::size_t kVcfRatio = 144;

using VideoStorageBytes = std::array<BYTE, kVideoStorageFormatBytes>;

// The 88-byte video format at `bytes`, field by field.
tagKQHwVideoFormat ReadVideoFormat(const BYTE* bytes);
void WriteVideoFormat(const tagKQHwVideoFormat& format, BYTE* bytes);

DWORD StorageSize(const VideoStorageBytes& block);
DWORD StorageCompressionSize(const VideoStorageBytes& block);
DWORD StorageCompressionId(const VideoStorageBytes& block);
double StorageCompressionRatio(const VideoStorageBytes& block);

// A whole block: size 384, the video format, and the compression format
// (size 288, the identifier and the ratio; identifier 1 is uncompressed).
VideoStorageBytes MakeVideoStorageFormat(const tagKQHwVideoFormat& format, DWORD compressionId, double ratio);

} // namespace harlen
