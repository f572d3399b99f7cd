// Helpers of the still-image parser tests: float and 8-bit pictures, reading a
// frame into a float picture, and the bit packing the DPX fixtures are made of.
#pragma once

#include "parser_objects.h"
#include "test_files.h"

#include <corbel/file_parsers.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <functional>
#include <vector>

namespace harlen_test {

// The DPX parser's class {B980120D-CF7D-49D4-933F-467E7B541111}.
inline const GUID kDpxClass = CLSID_KQDPXFileParser;

struct Picture {
    LONG width = 0;
    LONG height = 0;
    std::vector<float> rgba; // row 0 first, as the image holds it
    const float* At(LONG x, LONG y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

inline Com<IKQImage> NewImage(const GUID& format, LONG width, LONG height)
{
    Com<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, width, height, format, 0, image.put_void()), S_OK);
    return image;
}

inline Com<IKQImage> EmptyImage()
{
    Com<IKQImage> image;
    EXPECT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
    return image;
}

// A float RGBA image whose pixel (x, y) is fill(x, y, rgba).
inline Com<IKQImage> FloatImage(LONG width, LONG height, const std::function<void(LONG, LONG, float*)>& fill)
{
    Com<IKQImage> image = NewImage(MFIF_RGBA_FLOAT, width, height);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            fill(x, y, static_cast<float*>(pixels) + (static_cast<std::size_t>(y) * width + x) * 4);
    return image;
}

// The image's picture as float RGBA; other formats go through the image library's conversion.
inline Picture PictureOf(IKQImage* image)
{
    Picture picture;
    image->GetSize(&picture.width, &picture.height);
    GUID format{};
    image->GetFormat(&format);
    Com<IKQImage> converted;
    if (format != MFIF_RGBA_FLOAT) {
        EXPECT_EQ(qbILConvertImage(image, IID_IKQImage, converted.put_void(), MFIF_RGBA_FLOAT, qbILGetAllFlags(), 15),
                  S_OK);
        image = converted.get();
    }
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    const auto* f = static_cast<const float*>(pixels);
    picture.rgba.assign(f, f + static_cast<std::size_t>(picture.width) * picture.height * 4);
    return picture;
}

// Reads a frame into an image without format (the parser's float form).
inline HRESULT ReadFloat(IKQMediaFileParser* parser, LONG frame, Picture* out)
{
    Com<IKQImageStreamParser> stream;
    HRESULT hr = parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void());
    if (FAILED(hr))
        return hr;
    Com<IKQImage> image = EmptyImage();
    hr = stream->ReadImage(image.get(), frame);
    if (SUCCEEDED(hr))
        *out = PictureOf(image.get());
    return hr;
}

// Reads a frame into an image without format and returns its bytes in the
// parser's own format, which must be `native`; the size and display size when asked.
inline Bytes ReadNativeBytes(IKQMediaFileParser* parser, LONG frame, const GUID& native, HRESULT* hr,
                             LONG* width = nullptr, LONG* height = nullptr, double* aspectX = nullptr,
                             double* aspectY = nullptr)
{
    Com<IKQImageStreamParser> stream;
    *hr = parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void());
    if (FAILED(*hr))
        return {};
    Com<IKQImage> image = EmptyImage();
    *hr = stream->ReadImage(image.get(), frame);
    if (FAILED(*hr))
        return {};
    GUID format{};
    image->GetFormat(&format);
    EXPECT_EQ(format, native);
    LONG w = 0, h = 0;
    image->GetSize(&w, &h);
    if (width)
        *width = w, *height = h;
    if (aspectX)
        image->GetAspect(aspectX, aspectY);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    LONG pixelBytes = 0;
    image->GetPixelSize(&pixelBytes);
    const auto* b = static_cast<const std::uint8_t*>(pixels);
    return Bytes(b, b + static_cast<std::size_t>(w) * h * pixelBytes);
}

inline HRESULT Write(IKQMediaFileParser* parser, IKQImage* image, LONG frame)
{
    Com<IKQImageStreamParser> stream;
    HRESULT hr = parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void());
    return FAILED(hr) ? hr : stream->WriteImage(image, frame);
}

inline tagKQImageStreamFormat StreamFormat(IKQMediaFileParser* parser, HRESULT* hr)
{
    tagKQImageStreamFormat format{};
    format.size = 56;
    *hr = parser->GetStreamFormat(1, 0, &format);
    return format;
}

// Samples stored least significant bit first, then each 32-bit word in the file's order.
inline Bytes PackBits(const std::vector<std::uint32_t>& samples, unsigned bits, std::size_t bytes, bool big)
{
    Bytes out(bytes, 0);
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (unsigned b = 0; b < bits; ++b)
            if ((samples[i] >> b) & 1) {
                const std::size_t bit = i * bits + b;
                out[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
            }
    if (big)
        for (std::size_t i = 0; i + 4 <= bytes; i += 4)
            std::swap(out[i], out[i + 3]), std::swap(out[i + 1], out[i + 2]);
    return out;
}

} // namespace harlen_test
