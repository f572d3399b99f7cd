#include <oskel/operations.h>

#include <gtest/gtest.h>

#include <cstring>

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
