// Helpers of the overlay tests: a root that records what its subtree asks
// to invalidate, solid RGBA images, and pixels read from direct surfaces.
#pragma once

#include "test_surface.h"

#include <glaver/objects.h>

#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// Takes the place of the viewer at the top of a tree: requests from objects appended below it end
// in the two overrides. m_boxes and m_flags grow together, one entry per request, so a test can
// check how often something was invalidated as well as where.
class RecordingRoot : public CKQVWObject {
public:
    explicit RecordingRoot(const CVWBox2d& box = CVWBox2d(0, 0, 1000, 1000)) { SetBox(box.Record()); }
    void InvalidateBox(const tagVWBOX2D& box, ULONG flags) override
    {
        m_boxes.push_back(box);
        m_flags.push_back(flags);
    }
    void InvalidateRgn(IEnumVWBOX2D* region, ULONG flags) override
    {
        // A region is kept only as its bounding box, so two distant boxes in one region count as
        // one entry that also spans the gap between them. A null region is recorded as an all-zero
        // box.
        tagVWBOX2D bounds{};
        if (region)
            region->GetBoundingBox(&bounds);
        m_boxes.push_back(bounds);
        m_flags.push_back(flags);
    }
    // The union of every box asked for.
    CVWBox2d Union() const
    {
        CVWBox2d all;
        for (const tagVWBOX2D& b : m_boxes)
            all.Union(b);
        return all;
    }
    // Called after a test's setup so that the counts and Union() cover only the step under test.
    void Clear()
    {
        m_boxes.clear();
        m_flags.clear();
    }
    std::vector<tagVWBOX2D> m_boxes;
    std::vector<ULONG> m_flags;
};

inline platform::ComPtr<IKQImage> SolidImage(LONG w, LONG h, BYTE r, BYTE g, BYTE b, BYTE a = 255)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    auto* p = static_cast<BYTE*>(pixels);
    // Writes w * h pixels as one run, which takes rows of exactly w * 4 bytes; a 20 x 20 image is
    // 1600 bytes.
    for (LONG i = 0; i < w * h; ++i) {
        p[i * 4] = r;
        p[i * 4 + 1] = g;
        p[i * 4 + 2] = b;
        p[i * 4 + 3] = a;
    }
    // The aspect equals the pixel size, so one user unit covers one pixel.
    image->SetAspect(w, h);
    image->SetPosition(0, 0);
    return image;
}

// The result points into the image's own memory, so it must not be used after the image is
// released.
inline const BYTE* ImagePixel(IKQImage* image, LONG x, LONG y)
{
    void* pixels = nullptr;
    LONG rowBytes = 0;
    image->GetPixels(&pixels);
    image->GetRowBytes(&rowBytes);
    return static_cast<const BYTE*>(pixels) + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * 4;
}

// A 32-bit direct pixel of a test surface as 0x00RRGGBB.
inline DWORD DirectPixel(const TestSurface& s, LONG x, LONG y)
{
    const BYTE* p = s.m_bits.data() + static_cast<size_t>(y) * s.m_scanline + static_cast<size_t>(x) * 4;
    // The bytes lie in memory as blue, green, red, so 00 00 FF reads back as 0xFF0000. The fourth
    // byte is dropped.
    return (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[1]) << 8) | p[0];
}

// A 64 x 36 surface of 32-bit pixels showing user units one to one (the
// frame of the picture is the whole surface).
struct PixelCanvas {
    explicit PixelCanvas(BYTE fill = 0)
    {
        surface.GiveDirect(32, fill);
        surface.m_viewport.frameBox = surface.m_viewport.userBox;
    }
    DWORD At(LONG x, LONG y) const { return DirectPixel(surface, x, y); }
    void Clear() { std::fill(surface.m_bits.begin(), surface.m_bits.end(), 0); }
    void Fill(LONG left, LONG top, LONG right, LONG bottom, DWORD rgb)
    {
        // Right and bottom are exclusive, and nothing is clipped: the rectangle must lie within
        // the 64 x 36 surface. The fourth byte of a pixel keeps its value.
        for (LONG y = top; y < bottom; ++y)
            for (LONG x = left; x < right; ++x) {
                BYTE* p = surface.m_bits.data() + static_cast<size_t>(y) * surface.m_scanline + x * 4;
                p[0] = static_cast<BYTE>(rgb);
                p[1] = static_cast<BYTE>(rgb >> 8);
                p[2] = static_cast<BYTE>(rgb >> 16);
            }
    }
    int Count(DWORD rgb) const
    {
        // The loop bounds repeat the size given to the surface member below and have to change
        // with it.
        int n = 0;
        for (LONG y = 0; y < 36; ++y)
            for (LONG x = 0; x < 64; ++x)
                n += At(x, y) == rgb;
        return n;
    }
    TestSurface surface{64, 36, {{0, 0}, {64, 36}}};
};
