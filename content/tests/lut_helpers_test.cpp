// The LUT helpers of the core module over this module's LUT manager: presets,
// application by identifier, the YCbCr road, concatenation and buffer import.
#include "content_test_support.h"

#include <corbel/lut_helpers.h>
#include <corbel/lut_manager.h>
#include <corbel/session_services.h>
#include <corbel/vemt_helper.h>

#include <tovaline_testing/lut_fixtures.h>

#include <cmath>
#include <cstring>

using platform::ComPtr;

namespace {

// The 32 by 8 size gives 256 pixels, so 1024 floats in an RGBA float picture.
constexpr LONG kWidth = 32;
constexpr LONG kHeight = 8;

// The helpers under test take no manager argument, so m_manager is held here only to compare their
// answers with the manager's own. Each test gets a plug-in host of its own and gives it up again
// in TearDown.
class LutHelpers : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        // A failed assertion in SetUp skips the test body but still runs TearDown, so m_manager
        // can be empty there. The host comes before the manager, and IsReady is asked last.
        ASSERT_EQ(tovaline_test::StartPluginHost(TOVALINE_BIN_DIR), ZMB_OK);
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, m_manager.put_void()), S_OK);
        ASSERT_TRUE(m_manager->IsReady());
    }
    void TearDown() override
    {
        // This undoes SetUp in reverse: the fixture's own reference goes first, then the generic
        // objects end, and only then is the plug-in host deleted. A reference kept past this point
        // would outlive the host that its LUTs come from.
        m_manager.reset();
        KQTermGenericObjects();
        CKSZMBConsoleHost::DeleteInstance();
        ContentModuleTest::TearDown();
    }

    ComPtr<IKQLUTManager> m_manager;
};

// The channel index is ignored, so all channels share the curve y = x. What a test still sees as a
// difference comes from the table and the pixel conversions, not from the LUT.
ZMBPtr<ILUT> IdentityLut()
{
    return tovaline_test::MakeCurveLut([](std::uint32_t, double x) { return float(x); });
}

TEST_F(LutHelpers, PresetLutsComeFromTheManagerAndAreFoundAgain)
{
    ZMBPtr<ILUT> first, second;
    ASSERT_EQ(KQGetPresetLUT(LutPreset_LinearVideo, first), S_OK);
    ASSERT_EQ(KQGetPresetLUT(LutPreset_LinearVideo, second), S_OK);
    // The pointers are compared, not the contents: the second request has to return the very
    // object of the first, not an equal copy.
    EXPECT_EQ(first.get(), second.get());
    const GUID id = KQGetPresetLUTId(LutPreset_LinearVideo);
    EXPECT_TRUE(IsEqualGUID(id, m_manager->GetPresetLUTId(LutPreset_LinearVideo)));
    // Outside 0 to 10 no LUT results, and that is not a success.
    ZMBPtr<ILUT> none;
    // 11 is the first value past the range, which makes it the tightest check of the upper bound.
    EXPECT_EQ(KQGetPresetLUT(static_cast<LutPreset>(11), none), S_FALSE);
    EXPECT_FALSE(none);
    EXPECT_TRUE(IsEqualGUID(KQGetPresetLUTId(static_cast<LutPreset>(11)), GUID{}));
    // The three R3D presets are custom tables that the manager holds like the others.
    for (const LutPreset red : {LutPreset_RedLog, LutPreset_RedSpace, LutPreset_RedGamma}) {
        ZMBPtr<ILUT> redLut;
        ASSERT_EQ(KQGetPresetLUT(red, redLut), S_OK) << red;
        ASSERT_TRUE(redLut);
        // Starting from LutPreset_None means that a match with red can only come from the helper
        // having written the preset.
        LutPreset named = LutPreset_None;
        EXPECT_TRUE(KQLutHelperIsPresetLUT(redLut, named));
        EXPECT_EQ(named, red);
        EXPECT_TRUE(IsEqualGUID(KQGetPresetLUTId(red), m_manager->GetPresetLUTId(red)));
        // Without this line the comparison above would also pass if both sides answered with the
        // null GUID, as they do for an unknown preset.
        EXPECT_FALSE(IsEqualGUID(KQGetPresetLUTId(red), GUID{}));
    }
    // A preset LUT that the manager does not list by preset is found by kind and name.
    ZMBPtr<ILUT> made, found;
    // The first call may have to make the LUT and the second has to find it. The equal pointers
    // below show that no second gamma 2.6 LUT was made.
    ASSERT_EQ(KQLutHelperGetLUTPresetType(ZMBToGUID(CID_1DGammaLut), LutPreset_Gamma26, made), S_OK);
    ASSERT_EQ(KQLutHelperGetLUTPresetType(ZMBToGUID(CID_1DGammaLut), LutPreset_Gamma26, found), S_OK);
    EXPECT_EQ(made.get(), found.get());
}

TEST_F(LutHelpers, ByIdentifierApplicationNeedsAHeldLut)
{
    auto source = tovaline_test::MakeRampImage(VEMTUID_RGBA_FLOAT, kWidth, kHeight);
    // A null pointer on entry asks the helper to create the result image. Both failing calls share
    // this variable, so the check after them shows that neither left an image behind.
    IKQImage* out = nullptr;
    const GUID unknown = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(KQLUTHelperApplyForwardLut(unknown, source.get(), &out), E_FAIL);
    EXPECT_EQ(KQLUTHelperApplyReverseLut(unknown, source.get(), &out, 1.0f), E_FAIL);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(KQLUTHelperApplyForwardLut(KQGetPresetLUTId(LutPreset_Linear), source.get(), &out), S_OK);
    // From here the smart pointer owns the image that the helper returned through out; nothing
    // else in this test releases it.
    ComPtr<IKQImage> result(out, false);
    const auto a = tovaline_test::FloatPixels(source.get()), b = tovaline_test::FloatPixels(result.get());
    // All four floats of a pixel are compared, alpha included. The tolerance of 0.002 leaves room
    // for the steps of the LUT table.
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 2e-3f) << i;
}

// A YCbCr frame goes through RGBA float after the reverse "Linear Video" LUT
// and comes back in its own format.
TEST_F(LutHelpers, YccSourcesComeBackInTheirOwnFormat)
{
    auto lut = IdentityLut();
    // Soft colours inside the RGB range, so that no step clips them.
    auto floats = tovaline_test::MakeRampImage(VEMTUID_RGBA_FLOAT, kWidth, kHeight);
    float* p = nullptr;
    floats->GetPixels(reinterpret_cast<void**>(&p));
    for (LONG i = 0; i < kWidth * kHeight; ++i) {
        // The value depends on the column only, so all rows are alike: 0.2 in column 0, 0.5 in
        // column 16 and 0.78125 in column 31.
        const float v = 0.2f + 0.6f * float(i % kWidth) / kWidth;
        // The three channels differ on purpose of the check: a grey picture has neutral chroma
        // everywhere and could not show a fault in the Cb and Cr samples. In column 16 the pixel
        // is 0.5, 0.45, 0.4. The index i * 4 treats the rows as following each other without
        // padding.
        p[i * 4] = v, p[i * 4 + 1] = v * 0.9f, p[i * 4 + 2] = v * 0.8f, p[i * 4 + 3] = 1.0f;
    }
    ComPtr<IKQImage> source;
    // The converted picture is the reference for everything below. The loss of going from float to
    // YCbCr is therefore already in it, and only what the helpers add is measured.
    ASSERT_EQ(qbILConvertImage(floats.get(), IID_IKQImage, source.put_void(), VEMTUID_CbYCrY_16, qbILGetAllFlags(),
                               QBIL_CHANNELS_ALL),
              S_OK);
    IKQImage* out = nullptr;
    ASSERT_EQ(KQLUTHelperApplyForwardLut(lut, source.get(), &out), S_OK);
    ComPtr<IKQImage> result(out, false);
    GUID format{};
    result->GetFormat(&format);
    EXPECT_TRUE(IsEqualGUID(format, VEMTUID_CbYCrY_16));
    const auto before = tovaline_test::PixelBytes(source.get()), after = tovaline_test::PixelBytes(result.get());
    // The sizes are asserted first because the loop indexes both byte arrays with one counter.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR(int(before[i]), int(after[i]), 2) << i;
    // Into an existing YCbCr image as well.
    ComPtr<IKQImage> target;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, VEMTUID_CbYCrY_16, 0, target.put_void()), S_OK);
    // This is an identity cube: each of the 17 points per axis stores its own coordinates, 1/16 =
    // 0.0625 apart. Linear interpolation between such points gives the input colour back, so the
    // same tolerance of 2 holds.
    auto cube = tovaline_test::MakeCubeLut(
        17, [](double r, double g, double b, float* e) { e[0] = float(r), e[1] = float(g), e[2] = float(b); });
    // Here the pointer is not null on entry, so the helper has to fill that image. The pixels are
    // then read from target and not from into, so a new image put in its place would not pass.
    IKQImage* into = target.get();
    ASSERT_EQ(KQLUTHelperApply3DLut(cube, source.get(), &into), S_OK);
    const auto cubed = tovaline_test::PixelBytes(target.get());
    for (std::size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR(int(before[i]), int(cubed[i]), 2) << i;
}

// Joining a LUT with itself gives the identity because one half undoes the other. The joined LUT
// is also kept by the manager, so a second request for the same pair must return the same object.
TEST_F(LutHelpers, ConcatenationOfALutWithItselfIsTheIdentityAndIsKept)
{
    const GUID linear = KQGetPresetLUTId(LutPreset_Linear);
    ILUT* joined = nullptr;
    ASSERT_EQ(m_manager->GetConcatenatedLUTById(linear, linear, &joined), S_OK);
    ZMBPtr<ILUT> first;
    // attach takes over the reference that the manager handed out, so first needs no Release of
    // its own.
    first.attach(joined);
    ILUT* again = nullptr;
    ASSERT_EQ(m_manager->GetConcatenatedLUTById(linear, linear, &again), S_OK);
    EXPECT_EQ(again, first.get());
    // The second call handed out a reference too, even though the object is the same one, and it
    // has to be given back separately.
    again->Release();
    auto source = tovaline_test::MakeRampImage(VEMTUID_RGBA_FLOAT, kWidth, kHeight);
    IKQImage* out = nullptr;
    ASSERT_EQ(KQLUTHelperApplyConcatenatedLut(linear, linear, source.get(), &out), S_OK);
    ComPtr<IKQImage> result(out, false);
    const auto a = tovaline_test::FloatPixels(source.get()), b = tovaline_test::FloatPixels(result.get());
    // Indices 3, 7, 11 and so on are alpha and are left out; only the colour floats must match.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) {
            ASSERT_NEAR(a[i], b[i], 3e-3f) << i;
        }
    const GUID unknown = {0x0A0B0C0D, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // With an identifier that the manager does not hold, just some failure code is expected. The
    // null LUT pointer further down has a fixed code, E_INVALIDARG.
    EXPECT_TRUE(FAILED(m_manager->GetConcatenatedLUTById(unknown, linear, &again)));
    EXPECT_TRUE(FAILED(KQLUTHelperApplyConcatenatedLut(unknown, linear, source.get(), &out)));
    EXPECT_EQ(m_manager->GetConcatenatedLUT(nullptr, first.get(), &again, 0), E_INVALIDARG);
}

TEST_F(LutHelpers, ExportedLutImportsAsALutOfTheSameKind)
{
    ZMBPtr<ILUT> gamma;
    ASSERT_EQ(KQGetPresetLUT(LutPreset_SRGB, gamma), S_OK);
    void* buffer = nullptr;
    ULONG size = 0;
    // The helper allocates the buffer and passes it to the caller, who frees it with CoTaskMemFree
    // at the end of the test.
    ASSERT_EQ(KQLutHelperExportToBuffer(gamma, &buffer, size), S_OK);
    ZMBPtr<ILUT> imported;
    EXPECT_EQ(KQLutHelperImportFromBuffer(imported, buffer, size), S_OK);
    ASSERT_TRUE(imported);
    _zmbUID kind{};
    imported->GetComponentID(&kind);
    // The sRGB preset is a 1D gamma LUT, and the import has to rebuild that class from the bytes
    // alone.
    EXPECT_TRUE(kind == CID_1DGammaLut);
    // A foreign kind makes no LUT.
    std::memset(buffer, 0x5A, 16);
    // Only the first 16 bytes, the size of one identifier, were overwritten. The rest of the
    // buffer and its size are as exported, so the refusal comes from the kind and not from a short
    // buffer.
    ZMBPtr<ILUT> foreign;
    EXPECT_TRUE(FAILED(KQLutHelperImportFromBuffer(foreign, buffer, size)));
    EXPECT_FALSE(foreign);
    CoTaskMemFree(buffer);
}

TEST_F(LutHelpers, CreatedLutsJoinTheManager)
{
    ZMBPtr<ILUT> lut;
    ASSERT_EQ(KQLutHelperCreateLut(ZMBToGUID(CID_1DLinearLut), lut), S_OK);
    // The linear preset is already held before anything is added, so the call below works on a
    // manager that is not empty.
    const auto before = m_manager->HasLUT(KQGetPresetLUTId(LutPreset_Linear));
    EXPECT_TRUE(before);
    EXPECT_EQ(KQLutHelperAddToLutManager(lut), S_OK);
    _zmbUID id{};
    // The manager files the LUT under its own identity, so that is the key to ask for.
    lut->GetUID(&id);
    EXPECT_TRUE(m_manager->HasLUT(ZMBToGUID(id)));
    ZMBPtr<ILUT> empty;
    // An empty smart pointer is refused with its own code before it can reach the manager.
    EXPECT_EQ(KQLutHelperAddToLutManager(empty), E_POINTER);
}

TEST_F(LutHelpers, FloatPicturesBecomeThumbnailsThroughTheSrgbCurve)
{
    // Linear light 0.214 is sRGB 0.5: 128 in the thumbnail, where a plain
    // conversion would give 55. Eight-bit pictures keep their values.
    const LONG width = 16, height = 12;
    ComPtr<IKQImage> linear;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, width, height, VEMTUID_RGBA_FLOAT, 0, linear.put_void()), S_OK);
    float* samples = nullptr;
    linear->GetPixels(reinterpret_cast<void**>(&samples));
    // Every pixel is the same, so scaling 16 by 12 down to 8 by 6 cannot change a value and only
    // the curve shows. Green 0 and blue 1 are the ends of the curve, which it leaves in place.
    for (LONG i = 0; i < width * height; ++i) {
        samples[i * 4 + 0] = 0.214f;
        samples[i * 4 + 1] = 0.0f;
        samples[i * 4 + 2] = 1.0f;
        samples[i * 4 + 3] = 1.0f;
    }
    ComPtr<IKQImage> thumb;
    ASSERT_EQ(KQCreateThumbnailFromImage(linear.get(), thumb.put(), 8, 6, FALSE), S_OK);
    const auto bytes = tovaline_test::PixelBytes(thumb.get());
    // 8 * 6 * 4 = 192 bytes: four per pixel with no row padding, which the loop below relies on.
    ASSERT_EQ(bytes.size(), 8u * 6 * 4);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        // Red comes first in the thumbnail's bytes: 0.5 * 255 = 127.5, about 128.
        EXPECT_NEAR(bytes[i + 0], 128, 2) << i;
        EXPECT_NEAR(bytes[i + 1], 0, 1) << i;
        EXPECT_NEAR(bytes[i + 2], 255, 1) << i;
    }

    ComPtr<IKQImage> video, videoThumb;
    // This conversion applies no curve: 0.214 * 255 = 54.6, stored as 55.
    ASSERT_EQ(qbILConvertImage(linear.get(), IID_IKQImage, video.put_void(), MFIF_RGBA_RAW_32, qbILGetAllFlags(),
                               QBIL_CHANNELS_ALL),
              S_OK);
    ASSERT_EQ(KQCreateThumbnailFromImage(video.get(), videoThumb.put(), 8, 6, FALSE), S_OK);
    // The value 55 has to pass through unchanged; a curve applied here as well would lift it to
    // about 128. One byte is enough because the picture is uniform.
    EXPECT_NEAR(tovaline_test::PixelBytes(videoThumb.get())[0], 55, 1);
}

} // namespace
