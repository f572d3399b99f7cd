#include <tolm/tolm.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

platform::ComPtr<IKQImage> Noise(LONG w, LONG h)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, VEMTUID_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* p = nullptr;
    image->GetPixels(&p);
    auto* b = static_cast<BYTE*>(p);
    std::uint32_t state = 12345;
    for (LONG i = 0; i < w * h * 4; ++i) {
        state = state * 1664525u + 1013904223u;
        b[i] = static_cast<BYTE>(state >> 24);
    }
    return image;
}

bool SameBytes(IKQImage* a, IKQImage* b)
{
    ULONG na = 0, nb = 0;
    a->GetBufferSize(&na);
    b->GetBufferSize(&nb);
    void *pa = nullptr, *pb = nullptr;
    a->GetPixels(&pa);
    b->GetPixels(&pb);
    return na == nb && na > 0 && std::memcmp(pa, pb, na) == 0;
}

TEST(TolmConvert, BandsGiveTheSingleThreadedResult)
{
    platform::ComPtr<IKQImage> source = Noise(130, 257);
    for (const GUID* format : {&VEMTUID_CbYCrY_V210, &VEMTUID_CbYCrY_16_SF_TFF, &VEMTUID_RGBA_FLOAT}) {
        platform::ComPtr<IKQImage> one, many;
        ASSERT_EQ(qbILConvertImage(source.get(), IID_IKQImage, one.put_void(), *format, qbILGetAllFlags(), 15), S_OK);
        ASSERT_EQ(qbILConvertImageMT(source.get(), IID_IKQImage, many.put_void(), *format, qbILGetAllFlags(), 15),
                  S_OK);
        EXPECT_TRUE(SameBytes(one.get(), many.get()));
    }
}

TEST(TolmConvert, RegionFormReformatsTheTargetOnceAndHonoursTheOffset)
{
    platform::ComPtr<IKQImage> source = Noise(64, 200);
    platform::ComPtr<IKQImage> a, b;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 80, 240, VEMTUID_RGBA_RAW_32, 0, a.put_void()), S_OK);
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 80, 240, VEMTUID_RGBA_RAW_32, 0, b.put_void()), S_OK);
    const qbILBox box{4, 10, 60, 190};
    const qbILPoint at{8, 20};
    ASSERT_EQ(qbILConvertImage(source.get(), a.get(), VEMTUID_CbYCrY709_16, 0, &box, &at, 15), S_OK);
    ASSERT_EQ(
        CTolmMultiThreadingService::qbILConvertImageTolm(source.get(), b.get(), VEMTUID_CbYCrY709_16, 0, &box, &at, 15),
        S_OK);
    EXPECT_TRUE(SameBytes(a.get(), b.get()));
}

TEST(TolmConvert, BadArgumentsAreRefused)
{
    platform::ComPtr<IKQImage> out;
    EXPECT_EQ(qbILConvertImageMT(nullptr, IID_IKQImage, out.put_void(), VEMTUID_RGBA_RAW_32, 0, 15), E_POINTER);
    platform::ComPtr<IKQImage> source = Noise(4, 4);
    EXPECT_EQ(qbILConvertImageMT(source.get(), IID_IKQImage, out.put_void(), MFIF_GENERIC, 0, 15), E_INVALIDARG);
    EXPECT_FALSE(out);
}

} // namespace
