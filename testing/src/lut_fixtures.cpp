// The LUT fixtures, compiled once for every test program that makes LUTs and images with them.
#include <tovaline_testing/lut_fixtures.h>

namespace tovaline_test {

// Starts the plug-in host and makes LUTs and test images from functions and formulas, so that
// expected values can be computed independently. The LUT makers sample a caller's function into a
// table and load it into a component created by CreateLutComponent. MakeRampImage fills a
// repeatable pattern, and PixelBytes and FloatPixels read an image back for comparison. Failures
// come back as empty pointers or vectors, which callers must check.
zmbResult StartPluginHost(const std::string& binFolder)
{
    std::string folder = binFolder + "/QVT2_Plug-Ins";
    // The lists end in a null pointer, and the host takes writable char pointers, which is why the
    // path is a local, non-const string.
    char* folders[] = {folder.data(), nullptr};
    char* none[] = {nullptr};
    return CKSZMBConsoleHost::CreateInstance(folders, none);
}

ZMBPtr<ILUT> MakeCurveLut(const std::function<float(std::uint32_t, double)>& curve)
{
    auto lut = CreateLutComponent<ILUT>(CID_1DCustomLut, IID_ILUT);
    ZMBPtr<I1DCustomLUT> custom;
    if (!lut || lut->QueryInterface(IID_I1DCustomLUT, custom.put_void()) != ZMB_OK)
        return {};
    std::vector<float> samples(kLutForwardSamples);
    for (std::uint32_t c = 0; c < 3; ++c) {
        // Dividing by the count less one puts the first sample at 0 and the last at exactly 1.
        for (std::uint32_t k = 0; k < kLutForwardSamples; ++k)
            samples[k] = curve(c, double(k) / (kLutForwardSamples - 1));
        if (ZMBFailed(custom->SetChannelTable(true, &c, samples.data(), L"", nullptr, 16.0)))
            return {};
    }
    return lut;
}

ZMBPtr<I3DLUT> MakeCubeLut(std::uint32_t n, const std::function<void(double, double, double, float*)>& map)
{
    auto lut = CreateLutComponent<ILUT>(CID_3DCustomLut, IID_ILUT);
    ZMBPtr<I3DCustomLUT> custom;
    if (!lut || lut->QueryInterface(IID_I3DCustomLUT, custom.put_void()) != ZMB_OK)
        return {};
    // Widened before multiplying so that the product is not computed in 32 bits. A side of 33
    // takes 107811 floats.
    std::vector<float> table(std::size_t(n) * n * n * 3);
    // The side must be at least 2, since a side of 1 would divide zero by zero.
    const double last = n - 1;
    // Blue runs fastest and red slowest. With a side of 2, the point red 1, green 0, blue 1 starts
    // at ((1*2+0)*2+1)*3 = 15.
    for (std::uint32_t r = 0; r < n; ++r)
        for (std::uint32_t g = 0; g < n; ++g)
            for (std::uint32_t b = 0; b < n; ++b)
                map(r / last, g / last, b / last, &table[((std::size_t(r) * n + g) * n + b) * 3]);
    if (ZMBFailed(custom->SetTable(table.data(), &n, L"")))
        return {};
    ZMBPtr<I3DLUT> out;
    lut->QueryInterface(IID_I3DLUT, out.put_void());
    return out;
}

platform::ComPtr<IKQImage> MakeRampImage(const GUID& format, LONG width, LONG height)
{
    platform::ComPtr<IKQImage> image;
    if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, width, height, format, 0, image.put_void())))
        return {};
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    // The pixels are written as one run with no padding between rows.
    const std::size_t count = std::size_t(width) * height;
    if (IsEqualGUID(format, VEMTUID_RGBA_FLOAT)) {
        float* p = static_cast<float*>(pixels);
        for (std::size_t i = 0; i < count; ++i) {
            // The steps 7, 13 and 29 are odd, so each colour passes through all 1024 levels in
            // 1024 pixels, and the offsets keep the channels apart.
            p[i * 4 + 0] = float((i * 7) % 1024) / 1023.0f;
            p[i * 4 + 1] = float((i * 13 + 100) % 1024) / 1023.0f;
            p[i * 4 + 2] = float((i * 29 + 500) % 1024) / 1023.0f;
            p[i * 4 + 3] = float(i % 2);
        }
    } else if (IsEqualGUID(format, VEMTUID_RGB_10LE) || IsEqualGUID(format, VEMTUID_RGB_10BE)) {
        const bool be = IsEqualGUID(format, VEMTUID_RGB_10BE);
        auto* p = static_cast<std::uint8_t*>(pixels);
        for (std::size_t i = 0; i < count; ++i) {
            // Red, green and blue fill the word from the top, leaving the lowest two bits zero.
            // Pixel 1 has 7, 113 and 529, giving 0x01C71844: bytes 01 C7 18 44 in big-endian
            // order, reversed otherwise.
            const std::uint32_t w = (std::uint32_t((i * 7) % 1024) << 22) |
                                    (std::uint32_t((i * 13 + 100) % 1024) << 12) |
                                    (std::uint32_t((i * 29 + 500) % 1024) << 2);
            for (int k = 0; k < 4; ++k)
                p[i * 4 + k] = static_cast<std::uint8_t>(be ? w >> (24 - 8 * k) : w >> (8 * k));
        }
    } else {
        // Other formats: converted from the float ramp.
        auto ramp = MakeRampImage(VEMTUID_RGBA_FLOAT, width, height);
        // The nested call takes the float branch, so the recursion ends after one level.
        platform::ComPtr<IKQImage> converted;
        if (!ramp || FAILED(qbILConvertImage(ramp.get(), IID_IKQImage, converted.put_void(), format, qbILGetAllFlags(),
                                             QBIL_CHANNELS_ALL)))
            return {};
        return converted;
    }
    return image;
}

std::vector<std::uint8_t> PixelBytes(IKQImage* image)
{
    void* pixels = nullptr;
    ULONG size = 0;
    if (!image || FAILED(image->GetPixels(&pixels)) || FAILED(image->GetBufferSize(&size)) || !pixels)
        return {};
    const auto* p = static_cast<const std::uint8_t*>(pixels);
    return std::vector<std::uint8_t>(p, p + size);
}

std::vector<float> FloatPixels(IKQImage* image)
{
    auto bytes = PixelBytes(image);
    // A remainder of less than four bytes is dropped: ten bytes give two floats. Copying the bytes
    // avoids reading them through a float pointer.
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

} // namespace tovaline_test
