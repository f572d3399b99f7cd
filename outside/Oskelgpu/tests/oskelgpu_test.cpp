/*
 * Checks the image, transform and window calls against a working driver, so each test starts with
 * Initialize. Bytes go in through Map and Unmap and come back through ReadBack. The transform test
 * compares every target byte with a bilinear sample computed here on the CPU, while the window
 * test checks chosen pixels around the edges of the drawn input.
 */
#include <oskelgpu/oskelgpu.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

TEST(Oskelgpu, DriverAnswersAndImagesRoundTrip)
{
    ASSERT_EQ(oskelgpu::Initialize(), S_OK) << "Mesa's EGL and DRI drivers are needed";
    EXPECT_FALSE(oskelgpu::Vendor().empty());
    EXPECT_FALSE(oskelgpu::Renderer().empty());
    std::unique_ptr<oskelgpu::GpuImage> image;
    EXPECT_EQ(oskelgpu::GpuImage::Create(0, 4, &image), E_INVALIDARG);
    // A width of 130 is no multiple of four, so the round trip also covers rows that don't hold
    // whole four-byte pixels.
    ASSERT_EQ(oskelgpu::GpuImage::Create(130, 36, &image), S_OK);
    unsigned char* p = nullptr;
    ASSERT_EQ(image->Map(&p), S_OK);
    // The step of 7 is odd, so the pattern runs through all 256 byte values before it repeats, and
    // a shifted or swapped row shows up.
    for (uint32_t i = 0; i < image->Size(); ++i)
        p[i] = static_cast<unsigned char>(i * 7 + 3);
    ASSERT_EQ(image->Unmap(), S_OK);
    std::vector<unsigned char> back(image->Size());
    ASSERT_EQ(image->ReadBack(back.data(), static_cast<uint32_t>(back.size())), S_OK);
    for (uint32_t i = 0; i < image->Size(); ++i)
        ASSERT_EQ(back[i], static_cast<unsigned char>(i * 7 + 3)) << i;
}

namespace {

// The bilinear sample of a four-byte picture at a continuous point, edge pixels repeated.
double Sample(const std::vector<unsigned char>& p, int w, int h, double x, double y, int c)
{
    // Pixel centres lie at half positions: x = 2.5 gives cx = 2 and reads pixel 2 alone, while x =
    // 3.0 gives cx = 2.5 and mixes pixels 2 and 3 equally.
    const double cx = x - 0.5, cy = y - 0.5;
    // Floor matters left of the first centre: x = 0.25 gives cx = -0.25, so x0 = -1 and fx = 0.75.
    // A plain cast would give 0 and a negative weight.
    const int x0 = static_cast<int>(std::floor(cx)), y0 = static_cast<int>(std::floor(cy));
    const double fx = cx - x0, fy = cy - y0;
    auto at = [&](int px, int py) {
        px = std::clamp(px, 0, w - 1);
        py = std::clamp(py, 0, h - 1);
        return double(p[(py * w + px) * 4 + c]);
    };
    const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

} // namespace

TEST(Oskelgpu, PerspectiveTransformDrawsScaledAndMovedPictures)
{
    ASSERT_EQ(oskelgpu::Initialize(), S_OK);
    constexpr int sw = 16, sh = 8, tw = 24, th = 12;
    std::unique_ptr<oskelgpu::GpuImage> source, target;
    ASSERT_EQ(oskelgpu::GpuImage::Create(sw * 4, sh, &source), S_OK);
    ASSERT_EQ(oskelgpu::GpuImage::Create(tw * 4, th, &target), S_OK);
    std::vector<unsigned char> pixels(source->Size());
    // A row is 64 bytes, so i / 64 is the row number; with it each byte is 75 above the one over
    // it, modulo 256.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>((i * 37 + (i / 64) * 11) & 0xFF);
    unsigned char* p = nullptr;
    ASSERT_EQ(source->Map(&p), S_OK);
    std::copy(pixels.begin(), pixels.end(), p);
    ASSERT_EQ(source->Unmap(), S_OK);

    // In the 24 x 12 target these cover 16 x 8 pixels at (3, 2), 8 x 4 at (2, 1), and 18 x 12 with
    // the left side cut off.
    const struct {
        double sx, sy, ox, oy;
    } cases[] = {{1.0, 1.0, 3.0, 2.0}, {0.5, 0.5, 2.0, 1.0}, {1.25, 1.5, -2.0, 0.0}};
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (const auto& c : cases) {
        const double m[9] = {c.sx, 0, c.ox, 0, c.sy, c.oy, 0, 0, 1};
        ASSERT_EQ(oskelgpu::PerspectiveTransform(*source, *target, m, colour), S_OK);
        std::vector<unsigned char> back(target->Size());
        ASSERT_EQ(target->ReadBack(back.data(), target->Size()), S_OK);
        int covered = 0;
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) {
                // Undoes the matrix at the pixel's centre: at scale 0.5 and offset 2, x = 9 gives
                // (9.5 - 2) / 0.5 = 15.
                const double srcX = (x + 0.5 - c.ox) / c.sx, srcY = (y + 0.5 - c.oy) / c.sy;
                const bool inside = srcX >= 0 && srcY >= 0 && srcX <= sw && srcY <= sh;
                covered += inside;
                for (int ch = 0; ch < 4; ++ch) {
                    const double want = inside ? Sample(pixels, sw, sh, srcX, srcY, ch) : colour[ch] * 255.0;
                    ASSERT_NEAR(back[(y * tw + x) * 4 + ch], want, 1.0) << x << "," << y << " ch " << ch;
                }
            }
        // Together these two prove that both the sampled and the background branch were compared
        // in each case.
        EXPECT_GT(covered, 0);
        EXPECT_LT(covered, tw * th);
    }
    const double singular[9] = {0, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(oskelgpu::PerspectiveTransform(*source, *target, singular, colour), E_INVALIDARG);
    std::unique_ptr<oskelgpu::GpuImage> odd;
    // Creating a 10-byte row succeeds, but the transform needs rows of whole four-byte pixels and
    // refuses it.
    ASSERT_EQ(oskelgpu::GpuImage::Create(10, 2, &odd), S_OK);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(oskelgpu::PerspectiveTransform(*odd, *target, identity, colour), E_INVALIDARG);
}

TEST(Oskelgpu, AWindowShowsItsInputMagnifiedAtThePanOnItsBackground)
{
    ASSERT_EQ(oskelgpu::Initialize(), S_OK);
    oskelgpu::GpuWindow window;
    // S_FALSE is a success code, so only an exact comparison shows that nothing was drawn.
    EXPECT_EQ(window.Execute(), S_FALSE);
    std::unique_ptr<oskelgpu::GpuImage> input;
    ASSERT_EQ(oskelgpu::GpuImage::Create(4 * 4, 2, &input), S_OK);
    unsigned char* p = nullptr;
    ASSERT_EQ(input->Map(&p), S_OK);
    for (uint32_t i = 0; i < input->Size(); i += 4) {
        // As i moves in steps of 4, pixel n gets 10 + 4n here, up to 38 for the last of the eight.
        p[i] = static_cast<unsigned char>(10 + i);
        p[i + 1] = 200;
        p[i + 2] = 0;
        p[i + 3] = 255;
    }
    ASSERT_EQ(input->Unmap(), S_OK);
    window.SetSize(12, 8);
    window.SetInputImage(input.get());
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    window.SetBackgroundColour(grey);
    window.SetZoom(3, 2, 2, 2);
    ASSERT_EQ(window.Execute(), S_OK);
    const std::vector<unsigned char>& shown = window.Pixels();
    ASSERT_EQ(shown.size(), 12u * 8u * 4u);
    auto at = [&](int x, int y, int c) { return shown[(static_cast<size_t>(y) * 12 + x) * 4 + c]; };
    // Each input pixel covers 2 x 2 window pixels from (3, 2); outside them the background.
    EXPECT_EQ(at(3, 2, 1), 200);
    EXPECT_EQ(at(10, 5, 1), 200);
    // Half of 255 is 127.5, which may round either way, hence the tolerance.
    EXPECT_NEAR(at(2, 2, 1), 128, 1);
    EXPECT_NEAR(at(11, 5, 1), 128, 1);
    EXPECT_NEAR(at(3, 6, 1), 128, 1);
    EXPECT_EQ(at(3, 2, 0), 10);
    EXPECT_EQ(at(10, 5, 0), 10 + 4 * (4 + 3));
    window.SetZoom(0, 0, 0, 1);
    EXPECT_EQ(window.Execute(), E_INVALIDARG);
}
