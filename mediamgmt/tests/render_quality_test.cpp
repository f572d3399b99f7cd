/*
 * Checks the quality factors built for rendering, either from the project's settings alone or from
 * an image request combined with them. The fixture gives each test a registry database copy and a
 * project with known settings, and the tests change a setting or a flag and read the factor back
 * by property name. The values in the request differ from the project's where the test has to tell
 * which of the two was used.
 */
#include <vusk/render_quality.h>

#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <corbel/generic_objects.h>
#include <kestral/pixel_format_ids.h>
#include <ovt/custom_properties.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vusk_render_test {

// The HD stand-in project, with the source-model server registered to make quality factors.
class RenderQuality : public tovaline_test::ContentFixture {
protected:
    // The order matters: the registry path is set and the database copied there before the generic
    // objects start. They are shut down first so that they start afresh, and the project settings
    // are written once the base fixture is up.
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("vusk_render");
        const std::string db = (m_folder / "registry.db").string();
        platform::SetRegistryPath(platform::FromUtf8(db));
        const std::string bin = TOVALINE_BIN_DIR;
        // Registered once per program; each test works on a copy of its own.
        ASSERT_TRUE(tovaline_test::CopyRegisteredDatabase("install '" + bin + "' register '" + bin + "/libovt.so'", db));
        KQTermGenericObjects();
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
        ContentFixture::SetUp();
        content->SetLong(L"Project Rendering Precision", 1);
        content->SetLong(L"Project Quality Matching Mode", 1);
        content->SetLong(L"Project Compression Type", 1);
        content->Set(L"Project Compression Ratio", 1.0);
    }
    // Undoes the setup in reverse. The folder goes last because it holds the registry database.
    void TearDown() override
    {
        ContentFixture::TearDown();
        KQTermGenericObjects();
        std::filesystem::remove_all(m_folder);
    }

    // Reads a property through the factor's IDispatch face. A failed read is reported with the
    // property's name and returns the -1 set here. It uses EXPECT because ASSERT can't be used in
    // a function that returns a value.
    static LONG Int(IOvtQualityFactor* factor, const wchar_t* name)
    {
        platform::ComPtr<IDispatch> dispatch;
        factor->QueryInterface(IID_IDispatch, dispatch.put_void());
        LONG value = -1;
        EXPECT_EQ(OvtGetPropertyInt(dispatch.get(), name, &value), S_OK) << platform::ToUtf8(name);
        return value;
    }
    static double Dbl(IOvtQualityFactor* factor, const wchar_t* name)
    {
        platform::ComPtr<IDispatch> dispatch;
        factor->QueryInterface(IID_IDispatch, dispatch.put_void());
        double value = -1;
        EXPECT_EQ(OvtGetPropertyDouble(dispatch.get(), name, &value), S_OK) << platform::ToUtf8(name);
        return value;
    }
    // A failed read gives the zero GUID, which then also fails the caller's comparison with a real
    // format.
    static GUID Id(IOvtQualityFactor* factor, const wchar_t* name)
    {
        platform::ComPtr<IDispatch> dispatch;
        factor->QueryInterface(IID_IDispatch, dispatch.put_void());
        GUID value{};
        EXPECT_EQ(OvtGetPropertyGUID(dispatch.get(), name, &value), S_OK) << platform::ToUtf8(name);
        return value;
    }

    std::filesystem::path m_folder;
};

TEST_F(RenderQuality, TheProjectsQualityCarriesItsSettingsOrTheOverrides)
{
    platform::ComPtr<IOvtQualityFactor> factor;
    ASSERT_EQ(CImgQfxDataSourceCache::GetCurrentRenderQuality(factor.put(), FALSE, FALSE), S_OK);
    // World size and raster are separate: the picture is 720x540 in world units but 1920x1080 in
    // pixels.
    EXPECT_EQ(Dbl(factor.get(), L"SizeX"), 720.0);
    EXPECT_EQ(Dbl(factor.get(), L"SizeY"), 540.0);
    EXPECT_EQ(Int(factor.get(), L"Width"), 1920);
    EXPECT_EQ(Int(factor.get(), L"Height"), 1080);
    // The rate is the fraction 30000/1001, about 29.97, so it is compared with a tolerance.
    EXPECT_NEAR(Dbl(factor.get(), L"Samples Per Second"), 30000.0 / 1001.0, 1e-6);
    EXPECT_EQ(Int(factor.get(), L"Compression Type"), 1);
    EXPECT_EQ(Int(factor.get(), L"On Video HAL Storage"), 1);
    EXPECT_EQ(Int(factor.get(), L"Field Dominance"), 2);
    EXPECT_EQ(Id(factor.get(), L"Image Format"), MFIF_CbYCrY709_16);
    EXPECT_EQ(Int(factor.get(), L"Rendering Precision"), 1);
    EXPECT_EQ(Int(factor.get(), L"Precision Matching Mode"), 1);

    content->SetLong(L"Project Field Dominance", 1);
    // With both flags set the overrides win: dominance stays 2 although the project now says 1,
    // precision goes from 1 to 0, and the matching mode from 1 to 2.
    ASSERT_EQ(CImgQfxDataSourceCache::GetCurrentRenderQuality(content, factor.put(), TRUE, TRUE), S_OK);
    EXPECT_EQ(Int(factor.get(), L"Field Dominance"), 2);
    EXPECT_EQ(Int(factor.get(), L"Rendering Precision"), 0);
    EXPECT_EQ(Int(factor.get(), L"Precision Matching Mode"), 2);

    EXPECT_EQ(CImgQfxDataSourceCache::GetCurrentRenderQuality(nullptr, factor.put(), TRUE, TRUE), E_POINTER);
    // The pointer held a factor from the call before, and the failed call must not leave it there.
    EXPECT_EQ(factor.get(), nullptr);
}

TEST_F(RenderQuality, ARequestsQualityTakesItsRasterAndTheProjectsCompression)
{
    tagKQGRAPHIMAGEPARAM request{};
    request.fWorldWidth = 640;
    request.fWorldHeight = 360;
    request.lRasterWidth = 64;
    request.lRasterHeight = 36;
    // The rate of 25 comes with the span's start time. It differs from the project's 30000/1001,
    // so the check below shows which one was taken.
    request.tsSpan.start = {0, 25, static_cast<tagKQTIMEFORMAT>(8)};
    request.idImageFormat = MFIF_RGBA_RAW_32;
    request.lPrecision = 2;
    // This flag makes it a field request, which takes its dominance from the project.
    request.dwImageFlags = 0x2;
    content->SetLong(L"Project Field Dominance", 1);
    platform::ComPtr<IOvtQualityFactor> factor;
    ASSERT_EQ(CImgQfxDataSourceCache::GetQualityFromRequest(content, &request, factor.put(), FALSE, FALSE), S_OK);
    EXPECT_EQ(Dbl(factor.get(), L"SizeX"), 640.0);
    EXPECT_EQ(Int(factor.get(), L"Width"), 64);
    EXPECT_EQ(Int(factor.get(), L"Height"), 36);
    EXPECT_EQ(Dbl(factor.get(), L"Samples Per Second"), 25.0);
    EXPECT_EQ(Int(factor.get(), L"Compression Type"), 1);
    EXPECT_EQ(Id(factor.get(), L"Image Format"), MFIF_RGBA_RAW_32);
    EXPECT_EQ(Int(factor.get(), L"Field Dominance"), 1); // the project's, for a field request
    EXPECT_EQ(Int(factor.get(), L"Rendering Precision"), 2);
    // The same request without the field flag gets dominance 2 although the project still says 1.
    // The last argument now also turns the matching mode to 2.
    request.dwImageFlags = 0;
    ASSERT_EQ(CImgQfxDataSourceCache::GetQualityFromRequest(content, &request, factor.put(), FALSE, TRUE), S_OK);
    EXPECT_EQ(Int(factor.get(), L"Field Dominance"), 2);
    EXPECT_EQ(Int(factor.get(), L"Precision Matching Mode"), 2);
    EXPECT_EQ(CImgQfxDataSourceCache::GetQualityFromRequest(content, nullptr, factor.put(), FALSE, TRUE), E_POINTER);
}

} // namespace vusk_render_test
