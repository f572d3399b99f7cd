// What the preview tests share: small 8-bit RGB DPX frames, a scratch
// registry with the stand-in HD project and the served graph image data, and
// image requests as a viewer sends them.
#pragma once

#include "dpx_fixtures.h"
#include "fake_graph_data.h"

#include <corbel/coord_converter.h>
#include <corbel/cpm.h>
#include <corbel/generic_objects.h>

#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/lut_manager_env.h>

#include <functional>

namespace harlen_test {

// A DPX frame of one 8-bit RGB element; rgb(x, y, out) gives each pixel's codes.
inline Bytes SmallRgbDpx(std::uint32_t width, std::uint32_t height,
                         const std::function<void(std::uint32_t, std::uint32_t, std::uint8_t*)>& rgb,
                         std::uint32_t timecode = 0xFFFFFFFF, const std::string& source = {})
{
    DpxSpec spec;
    spec.width = width;
    spec.height = height;
    spec.timecode = timecode;
    spec.source = source;
    DpxElementSpec element;
    element.depth = 8;
    element.packing = 0;
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    element.data.assign(row * height, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            rgb(x, y, element.data.data() + y * row + x * 3);
    spec.elements.push_back(element);
    return BuildDpx(spec);
}

inline Bytes GreyRamp(std::uint32_t width = 64, std::uint32_t height = 36, std::uint32_t timecode = 0xFFFFFFFF,
                      const std::string& source = {})
{
    return SmallRgbDpx(
        width, height,
        [&](std::uint32_t x, std::uint32_t, std::uint8_t* p) {
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x * 255 / (width - 1));
        },
        timecode, source);
}

// A scratch registry holding the content module (its LUT manager and the
// process's current properties), the parser module and the served graph image
// data, with the stand-in HD project (world 720 x 540) as the content.
class PreviewFixture : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        ASSERT_TRUE(m_luts.Start(m_folder, true, false, "libharlen.so"));
        // The content module's current properties keep the parser-dialog switches.
        platform::ComPtr<IUnknown> properties;
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKQGeneric, properties.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, properties.get()), S_OK);
        ASSERT_TRUE(ServeTestClasses(Creator(), {CLSID_KQImageRenderController}));
        content = tovaline_test::InstallHDContent();
    }
    void TearDown() override
    {
        KQContentSetContent(nullptr);
        m_luts.Stop();
        ServeTestClasses(nullptr);
        ScratchTest::TearDown();
    }
    virtual ObjectCreator Creator() { return &CreateFakeGraphImageData; }

    tovaline_test::StandInContent* content = nullptr;
    tovaline_test::LutManagerOfBuild m_luts;
};

// An image request for the whole 720 x 540 world at one pixel per world unit.
inline tagKQGRAPHIMAGEPARAM ImageRequest(const GUID& kind, const GUID& format)
{
    tagKQGRAPHIMAGEPARAM request{};
    KQGraphParamInit(&request, CKQTimeSpan(0.0, 1.0));
    request.cbSize = 184;
    request.idDataType = KQGRAPHDATATYPE_IMAGEPARAM;
    request.idRequest = kind;
    request.fWorldWidth = 720;
    request.fWorldHeight = 540;
    request.lRasterWidth = 720;
    request.lRasterHeight = 540;
    request.idImageFormat = format;
    return request;
}

} // namespace harlen_test
