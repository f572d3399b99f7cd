// Images and a text-capable application for the drawing tests.
#pragma once

#include <oskel/oskel.h>

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace pendra_test {

// Text needs a GUI application; the offscreen platform needs no display. It
// lives for the whole test program and goes before the program's exit.
class GuiApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "pendra_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QGuiApplication> m_app;
};

inline ::testing::Environment* const kGuiApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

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
