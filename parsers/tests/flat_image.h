// A small picture of one byte value throughout, for the histogram tests.
#pragma once

#include <kestral/image_ids.h>
#include <oskel/oskel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

struct ImageRelease {
    void operator()(IKQImage* i) const { i->Release(); }
};
using Image = std::unique_ptr<IKQImage, ImageRelease>;

inline Image flatImage(const GUID& format, std::uint8_t value)
{
    IKQImage* image = nullptr;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 8, 8, format, 0, reinterpret_cast<void**>(&image)), S_OK);
    void* pixels = nullptr;
    ULONG bytes = 0;
    image->GetPixels(&pixels);
    image->GetBufferSize(&bytes);
    std::memset(pixels, value, bytes);
    return Image(image);
}
