#include <oskelgpu/oskelgpu.h>

#include <gtest/gtest.h>

#include <vector>

TEST(Oskelgpu, DriverAnswersAndImagesRoundTrip)
{
    ASSERT_EQ(oskelgpu::Initialize(), S_OK) << "Mesa's EGL and DRI drivers are needed";
    EXPECT_FALSE(oskelgpu::Vendor().empty());
    EXPECT_FALSE(oskelgpu::Renderer().empty());
    std::unique_ptr<oskelgpu::GpuImage> image;
    EXPECT_EQ(oskelgpu::GpuImage::Create(0, 4, &image), E_INVALIDARG);
    ASSERT_EQ(oskelgpu::GpuImage::Create(130, 36, &image), S_OK);
    unsigned char* p = nullptr;
    ASSERT_EQ(image->Map(&p), S_OK);
    for (uint32_t i = 0; i < image->Size(); ++i)
        p[i] = static_cast<unsigned char>(i * 7 + 3);
    ASSERT_EQ(image->Unmap(), S_OK);
    std::vector<unsigned char> back(image->Size());
    ASSERT_EQ(image->ReadBack(back.data(), static_cast<uint32_t>(back.size())), S_OK);
    for (uint32_t i = 0; i < image->Size(); ++i)
        ASSERT_EQ(back[i], static_cast<unsigned char>(i * 7 + 3)) << i;
}
