// What a picture file's header may claim before the still-image parsers
// allocate for it: a frame within the library's ceiling, whose stored pixels
// the file can hold. Shared by the still-image parsers and the OpenEXR parser,
// which live in two modules.
#pragma once

#include <platform/hresult.h>

#include <cstdint>

namespace harlen {

// The most one decoded frame may take: 16384 x 16384 pixels of four 4-byte
// channels (the float pictures the parsers decode into).
constexpr std::uint64_t kMaxFramePixels = std::uint64_t(16384) * 16384;
constexpr std::uint64_t kMaxFrameBytes = kMaxFramePixels * 4 * 4;
// The most pixel bytes that any compression of these formats unpacks from one
// byte of file (deflate reaches 1032, run lengths 128, LZW under 4096).
constexpr std::uint64_t kMaxCompressionRatio = 4096;

// A frame larger than the ceiling.
constexpr HRESULT KQ_E_FRAME_TOO_LARGE = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
// A header claiming more pixel data than its file holds fails as every other
// damaged file does, with E_FAIL.

// S_OK when a frame of width x height pixels fits the ceiling and its stored
// pixels (`storedBytes`, as the header describes them) can come from the
// `availableBytes` of file after the data's start: all of them when the data
// is uncompressed, at the greatest compression ratio otherwise. Checked before
// any allocation the claim drives.
inline HRESULT CheckClaimedFrame(std::uint64_t width, std::uint64_t height, std::uint64_t storedBytes,
                                 std::uint64_t availableBytes, bool compressed)
{
    if (width == 0 || height == 0)
        return E_FAIL;
    if (width > kMaxFramePixels || height > kMaxFramePixels || width * height > kMaxFramePixels)
        return KQ_E_FRAME_TOO_LARGE;
    const std::uint64_t room =
        compressed
            ? (availableBytes > UINT64_MAX / kMaxCompressionRatio ? UINT64_MAX : availableBytes * kMaxCompressionRatio)
            : availableBytes;
    return storedBytes <= room ? S_OK : E_FAIL;
}

} // namespace harlen
