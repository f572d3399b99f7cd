#include <glaver/scaler.h>

#include <kestral/pixel_format_ids.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

std::vector<uint32_t> Numbered(LONG w, LONG h)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint32_t>(i + 1);
    return pixels;
}

std::vector<uint32_t> Scale(std::vector<uint32_t> source, LONG sw, LONG sh, LONG dw, LONG dh)
{
    std::vector<uint32_t> out(static_cast<size_t>(dw) * dh, 0xDEADBEEF);
    SIZE from{sw, sh}, to{dw, dh};
    KQScaleImage(source.data(), &from, out.data(), &to, MFIF_RGBA_RAW_32);
    return out;
}

TEST(Scaler, PointSamplesTheNearestLowerSourcePixel)
{
    const auto src = Numbered(4, 2);
    EXPECT_EQ(Scale(src, 4, 2, 4, 2), src);
    // Halving takes every second pixel from the first.
    EXPECT_EQ(Scale(src, 4, 2, 2, 1), (std::vector<uint32_t>{1, 3}));
    // Doubling repeats each pixel twice (a fraction of 2^23).
    EXPECT_EQ(Scale(Numbered(2, 1), 2, 1, 4, 2), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2}));
    // 3 onto 2: ratio 1.5, step 1, fraction floor(0.5 * 2^24) = 2^23: columns 0 and 1.
    EXPECT_EQ(Scale(Numbered(3, 1), 3, 1, 2, 1), (std::vector<uint32_t>{1, 2}));
    // 10 onto 3: ratio 3.333..., step 3, fraction 5592405: columns 0, 3, 6.
    EXPECT_EQ(Scale(Numbered(10, 1), 10, 1, 3, 1), (std::vector<uint32_t>{1, 4, 7}));
}

TEST(Scaler, AgreesWithAReferenceNearestNeighbour)
{
    // 64 x 36 onto 40 x 50: every destination pixel against floor(d * S / D),
    // taken the scaler's way (step and fraction in 2^24ths).
    const LONG sw = 64, sh = 36, dw = 40, dh = 50;
    const auto src = Numbered(sw, sh);
    const auto out = Scale(src, sw, sh, dw, dh);
    auto index = [](LONG s, LONG d, LONG i) {
        const double ratio = static_cast<double>(s) / d;
        const double step = std::floor(ratio + 1e-7);
        const uint64_t fraction = static_cast<uint64_t>(std::floor((ratio - step) * 16777216.0 + 1e-7));
        return static_cast<LONG>(i * static_cast<LONG>(step) + (i * fraction) / 16777216);
    };
    for (LONG y = 0; y < dh; ++y)
        for (LONG x = 0; x < dw; ++x)
            ASSERT_EQ(out[y * dw + x], src[index(sh, dh, y) * sw + index(sw, dw, x)]) << x << "," << y;
}

TEST(Scaler, EmptyDestinationScalesNothing)
{
    for (SIZE to : {SIZE{0, 4}, SIZE{4, 0}}) {
        std::vector<uint32_t> out(4, 7);
        auto src = Numbered(4, 4);
        SIZE from{4, 4};
        KQScaleImage(src.data(), &from, out.data(), &to, MFIF_RGBA_RAW_32);
        EXPECT_EQ(out, std::vector<uint32_t>(4, 7));
    }
}

} // namespace
