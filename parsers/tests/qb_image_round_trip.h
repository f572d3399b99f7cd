// Pictures for the image-file tests: a 64 x 36 source with gradients and a
// matte, and the comparison of what a written file gives back.
#pragma once

#include "imagefile/qb_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace harlen_test {

inline std::vector<int> QBPixel(harlen::imagefile::QB_ImageMem& image, int x, int y)
{
    std::uint8_t r, g, b, a;
    image.GetPixel8(x, y, &r, &g, &b, &a);
    return {r, g, b, a};
}

inline void FillQBSource(harlen::imagefile::QB_ImageMem& source)
{
    for (int y = 0; y < source.GetHeight(); ++y)
        for (int x = 0; x < source.GetWidth(); ++x)
            source.SetPixel8(x, y, static_cast<std::uint8_t>(x < 32 ? 90 : x * 3), static_cast<std::uint8_t>(y * 7),
                             200, static_cast<std::uint8_t>(x + y));
}

// Every third column of every fifth row: an RGB file gives alpha 255 and a
// grey one the source's luminance.
inline void ExpectQBRoundTrip(harlen::imagefile::QB_ImageMem& source, harlen::imagefile::QB_ImageMem& back, int model)
{
    for (int y = 0; y < source.GetHeight(); y += 5)
        for (int x = 0; x < source.GetWidth(); x += 3) {
            std::vector<int> expected = QBPixel(source, x, y);
            if (model == harlen::imagefile::kQBRGB)
                expected[3] = 255;
            if (model == harlen::imagefile::kQBGrey) {
                float l = 0;
                source.GetLuminance(x, y, &l);
                const int g = static_cast<int>(l * 255.0f);
                expected = {g, g, g, 255};
            }
            EXPECT_EQ(QBPixel(back, x, y), expected) << model << " " << x << "," << y;
        }
}

} // namespace harlen_test
