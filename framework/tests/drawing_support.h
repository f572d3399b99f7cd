// Images for the drawing tests, which draw text through the GUI application.
#pragma once

#include <oskel/oskel.h>

#include <tovaline_testing/gui_application.h>

#include <gtest/gtest.h>

#include <memory>

namespace pendra_test {

inline platform::ComPtr<IKQImage> MakeImage(const GUID& format, LONG w, LONG h)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, format, 0, image.put_void()), S_OK);
    return image;
}

inline BYTE* Bytes(IKQImage* image)
{
    void* p = nullptr;
    EXPECT_EQ(image->GetPixels(&p), S_OK);
    return static_cast<BYTE*>(p);
}

} // namespace pendra_test
