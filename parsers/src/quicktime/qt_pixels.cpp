#include "quicktime/qt_pixels.h"

#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace harlen {

GUID KQQTPixelFormatToImageFormat(DWORD pixelFormat, LONG level)
{
    switch (pixelFormat) {
    case qt::kPixelRGB24: return MFIF_RGB_RAW_24;
    case qt::kPixelARGB32:
    case qt::kPixelRGBA: return level == kQTLevelFullRGB ? MFIF_RGBA_RAW_32 : MFIF_RGBA_RAW_32_VIDEO;
    case qt::kPixelBGR24: return MFIF_BGR_RAW_24;
    case qt::kPixel2vuy: return level == kQTLevel601 ? MFIF_CbYCrY_16 : MFIF_CbYCrY709_16;
    case qt::kPixelBGRA: return level == kQTLevelFullRGB ? MFIF_BGRA_RAW_32 : MFIF_BGRA_RAW_32_VIDEO;
    case qt::kPixelB48r:
    case qt::kPixelB64a: return MFIF_RGBA_FLOAT;
    case qt::kPixelV210: return level == kQTLevel601 ? MFIF_CbYCrY_V210 : MFIF_CbYCrY709_V210;
    default: return GUID_NULL;
    }
}

bool IsReadableQTPixelFormat(DWORD pixelFormat)
{
    switch (pixelFormat) {
    case qt::kPixelRGB24:
    case qt::kPixelARGB32:
    case qt::kPixelBGRA:
    case qt::kPixelBGR24:
    case qt::kPixelRGBA:
    case qt::kPixelB48r:
    case qt::kPixelB64a: return true;
    default: return false;
    }
}

LONG ConvertToVideoLevel16(double x, BOOL videoLevels)
{
    double v = videoLevels ? x * 56283.0 + 4112.5 : x * 65535.0 + 0.5;
    if (!(v > 0))
        return 0;
    return v >= 65535.0 ? 65535 : static_cast<LONG>(v);
}

namespace qt {

namespace {

std::uint16_t component16(const std::uint8_t* at, bool swapped)
{
    return swapped ? static_cast<std::uint16_t>((at[0] << 8) | at[1])
                   : static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

struct ImageRows {
    std::uint8_t* pixels = nullptr;
    LONG rowBytes = 0;
    LONG width = 0;
    LONG height = 0;
    LONG pixelBytes = 0;
    bool topDown = false;

    // The stored row of picture line y (0 at the top): the movie's lines run
    // from the top, the image's in its format's own order.
    std::uint8_t* Line(LONG y) const
    {
        return pixels + static_cast<std::size_t>(rowBytes) * (topDown ? y : height - 1 - y);
    }
};

HRESULT imageRows(IKQImage* image, ImageRows* rows)
{
    void* pixels = nullptr;
    if (FAILED(image->GetPixels(&pixels)) || !pixels || FAILED(image->GetRowBytes(&rows->rowBytes)) ||
        FAILED(image->GetSize(&rows->width, &rows->height)) || FAILED(image->GetPixelSize(&rows->pixelBytes)))
        return E_FAIL;
    rows->pixels = static_cast<std::uint8_t*>(pixels);
    GUID format{};
    rows->topDown = SUCCEEDED(image->GetFormat(&format)) && vemtIsFormatTopDown(format) != 0;
    return rows->rowBytes > 0 && rows->width > 0 && rows->height > 0 ? S_OK : E_FAIL;
}

} // namespace

HRESULT FillImageFromFrame(const std::uint8_t* map, const FrameAnswer& frame, IKQImage* image)
{
    ImageRows img;
    if (FAILED(imageRows(image, &img)))
        return E_FAIL;
    const LONG rows = std::min<LONG>(img.height, static_cast<LONG>(frame.rows));
    const LONG pixels = std::min<LONG>(img.width, static_cast<LONG>(frame.pixelsPerRow));
    const bool swapped = frame.byteSwapped != 0;
    const bool deep = frame.pixelFormat == kPixelB64a || frame.pixelFormat == kPixelB48r;
    if ((deep && img.rowBytes / 16 < pixels) || (frame.pixelFormat == kPixelARGB32 && img.rowBytes / 4 < pixels))
        return E_FAIL;
    for (LONG y = 0; y < rows; ++y) {
        const std::uint8_t* src = map + frame.offset + static_cast<std::size_t>(frame.rowBytes) * y;
        std::uint8_t* dst = img.Line(y);
        switch (frame.pixelFormat) {
        case kPixelB64a:
        case kPixelB48r: {
            auto* out = reinterpret_cast<float*>(dst);
            const bool alpha = frame.pixelFormat == kPixelB64a;
            const int step = alpha ? 8 : 6;
            for (LONG x = 0; x < pixels; ++x) {
                const std::uint8_t* p = src + static_cast<std::size_t>(step) * x;
                const int c = alpha ? 2 : 0;
                out[4 * x + 0] = component16(p + c, swapped) / 65535.0f;
                out[4 * x + 1] = component16(p + c + 2, swapped) / 65535.0f;
                out[4 * x + 2] = component16(p + c + 4, swapped) / 65535.0f;
                out[4 * x + 3] = alpha ? component16(p, swapped) / 65535.0f : 1.0f;
            }
            break;
        }
        case kPixelARGB32:
            for (LONG x = 0; x < pixels; ++x) {
                const std::uint8_t* p = src + 4 * x;
                dst[4 * x + 0] = p[1];
                dst[4 * x + 1] = p[2];
                dst[4 * x + 2] = p[3];
                dst[4 * x + 3] = p[0];
            }
            break;
        default: {
            // Only what both the image row and the decoder's row hold is copied.
            std::size_t bytes = static_cast<std::size_t>(img.pixelBytes > 0 ? img.pixelBytes : 0) * pixels;
            if (img.pixelBytes <= 0)
                bytes = static_cast<std::size_t>(img.rowBytes);
            bytes = std::min({bytes, static_cast<std::size_t>(img.rowBytes), static_cast<std::size_t>(frame.rowBytes)});
            std::memcpy(dst, src, bytes);
            break;
        }
        }
    }
    return S_OK;
}

HRESULT PackImageIntoMap(IKQImage* image, DWORD pixelFormat, BOOL videoLevels, std::uint8_t* map, std::size_t mapSize,
                         std::size_t offset, std::uint32_t* rowBytes)
{
    ImageRows img;
    if (FAILED(imageRows(image, &img)))
        return E_FAIL;
    std::uint64_t stride = PixelRowBytes(pixelFormat, static_cast<std::uint64_t>(img.width));
    if (stride == 0)
        stride = static_cast<std::uint64_t>(img.rowBytes);
    if (offset > mapSize || stride * static_cast<std::uint64_t>(img.height) >= mapSize - offset)
        return E_OUTOFMEMORY;
    for (LONG y = 0; y < img.height; ++y) {
        const std::uint8_t* src = img.Line(y);
        std::uint8_t* dst = map + offset + static_cast<std::size_t>(stride) * y;
        if (pixelFormat == kPixelB64a) {
            const auto* in = reinterpret_cast<const float*>(src);
            for (LONG x = 0; x < img.width; ++x) {
                const float* p = in + 4 * x;
                double a = std::clamp(p[3] * 65535.0 + 0.5, 0.0, 65535.0);
                const LONG values[4] = {static_cast<LONG>(a), ConvertToVideoLevel16(p[0], videoLevels),
                                        ConvertToVideoLevel16(p[1], videoLevels),
                                        ConvertToVideoLevel16(p[2], videoLevels)};
                for (int c = 0; c < 4; ++c) {
                    dst[8 * x + 2 * c] = static_cast<std::uint8_t>(values[c]);
                    dst[8 * x + 2 * c + 1] = static_cast<std::uint8_t>(values[c] >> 8);
                }
            }
        } else if (pixelFormat == kPixelARGB32) {
            for (LONG x = 0; x < img.width; ++x) {
                dst[4 * x + 0] = src[4 * x + 3];
                dst[4 * x + 1] = src[4 * x + 0];
                dst[4 * x + 2] = src[4 * x + 1];
                dst[4 * x + 3] = src[4 * x + 2];
            }
        } else {
            std::memcpy(
                dst, src,
                std::min<std::size_t>(static_cast<std::size_t>(stride), static_cast<std::size_t>(img.rowBytes)));
        }
    }
    *rowBytes = static_cast<std::uint32_t>(stride);
    return S_OK;
}

} // namespace qt
} // namespace harlen
