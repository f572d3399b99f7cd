#include <oskel/operations.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

platform::ComPtr<IKQImage> Mono(LONG w, LONG h, BYTE value)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, MFIF_MONO_RAW_8, 0, image.put_void()), S_OK);
    void* p = nullptr;
    image->GetPixels(&p);
    std::memset(p, value, static_cast<std::size_t>(w) * h);
    return image;
}

BYTE At(IKQImage* image, LONG w, LONG x, LONG row)
{
    void* p = nullptr;
    image->GetPixels(&p);
    return static_cast<BYTE*>(p)[row * w + x];
}

TEST(CopyOverImg, ReplacesTheCoveredRectangleFromTheBottomLeftAndDropsTheRest)
{
    auto frame = Mono(6, 5, 10);
    auto patch = Mono(3, 2, 200);
    qbILCopyOverImg op;
    op.SetInputA(frame.get());
    op.SetInputB(patch.get());
    op.SetOutput(frame.get());
    op.SetDominantInput(frame.get());
    op.SetProcessingMode(15);
    op.SetInputBOffset(qbILVector2l{4, 4});
    ASSERT_EQ(op.Execute(), 1);
    EXPECT_EQ(At(frame.get(), 6, 4, 4), 200);
    EXPECT_EQ(At(frame.get(), 6, 5, 4), 200);
    EXPECT_EQ(At(frame.get(), 6, 3, 4), 10);
    EXPECT_EQ(At(frame.get(), 6, 4, 3), 10);
    op.SetInputBOffset(qbILVector2l{-2, -1});
    ASSERT_EQ(op.Execute(), 1);
    EXPECT_EQ(At(frame.get(), 6, 0, 0), 200);
    EXPECT_EQ(At(frame.get(), 6, 1, 0), 10);
    EXPECT_EQ(At(frame.get(), 6, 0, 1), 10);
    qbILCopyOverImg empty;
    EXPECT_EQ(empty.Execute(), -1);
}

TEST(CloneImageNoData, KeepsFormatAndSizeWithoutPixels)
{
    auto source = Mono(7, 3, 1);
    platform::ComPtr<IKQImage> clone;
    ASSERT_EQ(qbILCloneImageNoData(source.get(), IID_IKQImage, clone.put_void()), S_OK);
    GUID format{};
    LONG w = 0, h = 0;
    clone->GetFormat(&format);
    clone->GetSize(&w, &h);
    EXPECT_EQ(format, MFIF_MONO_RAW_8);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
    void* p = reinterpret_cast<void*>(1);
    clone->GetPixels(&p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(qbILCloneImageNoData(nullptr, IID_IKQImage, clone.put_void()), E_INVALIDARG);
}

} // namespace

namespace {

// Value of the mono pixel (x, y counted from the picture's top-left).
BYTE TopAt(IKQImage* image, LONG x, LONG y)
{
    LONG w = 0, h = 0;
    image->GetSize(&w, &h);
    return At(image, w, x, h - 1 - y);
}

TEST(PanZoomTransform, ScalesAndPlacesFromTheBottomLeftIntoAnEmptyCopy)
{
    auto input = Mono(8, 4, 200);
    struct Case {
        double coefficients[9];
        // Probes from the top-left: (x, y, expected).
        std::vector<std::array<LONG, 3>> probes;
    };
    const Case cases[] = {
        // Left half at half width.
        {{0.5, 0, 1, 0}, {{{1, 1, 200}}, {{3, 3, 200}}, {{4, 1, 0}}, {{7, 3, 0}}}},
        // Full width at half height in the upper half (offset measured from the bottom).
        {{1, 0, 0.5, 2}, {{{3, 0, 200}}, {{3, 1, 200}}, {{3, 2, 0}}, {{3, 3, 0}}}},
        // Moved right past the edge: the rest is dropped.
        {{1, 6, 1, 0}, {{{5, 1, 0}}, {{6, 1, 200}}, {{7, 3, 200}}}},
    };
    for (const Case& c : cases) {
        platform::ComPtr<IKQImage> output;
        ASSERT_EQ(qbILCloneImageNoData(input.get(), IID_IKQImage, output.put_void()), S_OK);
        qbILPanZoomTransform op;
        op.SetInput(input.get());
        op.SetOutput(output.get());
        op.SetCoefficients(c.coefficients);
        op.SetProcessingMode(15);
        ASSERT_EQ(op.Execute(), 1);
        for (const auto& p : c.probes)
            EXPECT_NEAR(TopAt(output.get(), p[0], p[1]), p[2], 2) << c.coefficients[0] << " at " << p[0] << "," << p[1];
    }
    qbILPanZoomTransform refused;
    auto output = Mono(8, 4, 0);
    refused.SetInput(input.get());
    refused.SetOutput(output.get());
    refused.SetCoefficients({0, 0, 1, 0});
    EXPECT_EQ(refused.Execute(), -1);
    qbILPanZoomTransform empty;
    EXPECT_EQ(empty.Execute(), -1);
}

TEST(PanZoomTransform, WritesOnlyInsideTheRegionOfInterest)
{
    auto input = Mono(8, 4, 200);
    auto output = Mono(8, 4, 7);
    qbILPanZoomTransform op;
    op.SetInput(input.get());
    op.SetOutput(output.get());
    op.SetRegionOfInterest(qbILBox{0, 0, 4, 4});
    op.SetOffset(qbILVector2l{2, 0});
    ASSERT_EQ(op.Execute(), 1);
    EXPECT_EQ(TopAt(output.get(), 1, 1), 7);
    EXPECT_EQ(TopAt(output.get(), 2, 1), 200);
    EXPECT_EQ(TopAt(output.get(), 5, 3), 200);
    EXPECT_EQ(TopAt(output.get(), 6, 3), 7);
}

TEST(DyaPanZoomTransform, PlacesInputBOverInputA)
{
    auto a = Mono(8, 4, 50);
    auto b = Mono(8, 4, 220);
    auto output = Mono(8, 4, 0);
    qbILDyaPanZoomTransform op;
    op.SetInputA(a.get());
    op.SetInputB(b.get());
    op.SetOutput(output.get());
    op.SetCoefficients({0.5, 4, 1, 0});
    ASSERT_EQ(op.Execute(), 1);
    EXPECT_EQ(TopAt(output.get(), 3, 2), 50);
    EXPECT_NEAR(TopAt(output.get(), 4, 2), 220, 2);
    EXPECT_NEAR(TopAt(output.get(), 7, 0), 220, 2);
    qbILDyaPanZoomTransform withoutB;
    withoutB.SetInputA(a.get());
    withoutB.SetOutput(output.get());
    EXPECT_EQ(withoutB.Execute(), -1);
}

TEST(Interlace, AlternatesLinesFromTheTopAndRefusesOtherSizes)
{
    auto a = Mono(5, 5, 10);
    auto b = Mono(5, 5, 90);
    auto output = Mono(5, 5, 0);
    qbILInterlace op;
    op.SetInput(a.get());
    op.SetInputB(b.get());
    op.SetOutput(output.get());
    op.SetProcessingMode(15);
    ASSERT_EQ(op.Execute(), 1);
    for (LONG y = 0; y < 5; ++y)
        EXPECT_EQ(TopAt(output.get(), 2, y), y % 2 == 0 ? 10 : 90) << y;
    auto shorter = Mono(5, 4, 90);
    op.SetInputB(shorter.get());
    EXPECT_EQ(op.Execute(), -1);
}

} // namespace
