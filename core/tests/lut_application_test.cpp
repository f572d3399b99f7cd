// The image-processing front and the LUT helpers over the build's plug-in
// folder (the image-processing library and the LUT components), without a
// LUT manager.
#include "generic_objects_fixture.h"

#include <corbel/data_descriptor_compare.h>
#include <corbel/lut_helpers.h>
#include <corbel/vemt_helper.h>

#include <tovaline_testing/lut_fixtures.h>
#include <tovaline_testing/spi3d.h>
#include <tovaline_testing/temp_folder.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using platform::ComPtr;

namespace {

constexpr LONG kWidth = 64;
constexpr LONG kHeight = 16;

// Gives each test a running plug-in host and one reference to the shared front. The host has to
// start before the front is fetched, and TearDown goes the opposite way: front, host, then the
// base fixture.
class LutApplication : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        ASSERT_EQ(tovaline_test::StartPluginHost(TOVALINE_BIN_DIR), ZMB_OK);
        m_front = CVEMTHelper::GetVEMTHelper();
        ASSERT_NE(m_front, nullptr);
    }
    void TearDown() override
    {
        // A failed assertion in SetUp skips the test body but not TearDown, so the front may still
        // be null here.
        if (m_front)
            m_front->Release();
        CKSZMBConsoleHost::DeleteInstance();
        GenericObjectsTest::TearDown();
    }

    // Owns one reference that TearDown gives back. A test that releases it has to fetch the front
    // again and store it here.
    CVEMTHelper* m_front = nullptr;
};

// Samples y = x for each channel, so applying it should change nothing beyond rounding.
ZMBPtr<ILUT> IdentityLut()
{
    return tovaline_test::MakeCurveLut([](std::uint32_t, double x) { return float(x); });
}

// A table of 33 points on each axis, either the identity or one exchanging red and blue. Both are
// linear, so interpolating between points adds no error beyond rounding and the tests can compare
// closely.
ZMBPtr<I3DLUT> Cube(bool swap)
{
    return tovaline_test::MakeCubeLut(33, [swap](double r, double g, double b, float* out) {
        out[0] = float(swap ? b : r);
        out[1] = float(g);
        out[2] = float(swap ? r : b);
    });
}

// ---- the front

TEST_F(LutApplication, FrontIsSharedAndRevivedAfterTheLastRelease)
{
    CVEMTHelper* again = CVEMTHelper::GetVEMTHelper();
    EXPECT_EQ(again, m_front);
    // Two references are out, one from the fixture and one from the call above. Both have to go
    // before the next fetch meets a front whose last user has left.
    again->Release();
    m_front->Release();
    m_front = CVEMTHelper::GetVEMTHelper();
    ASSERT_NE(m_front, nullptr);
    // The revived front has its components again.
    EXPECT_EQ(m_front->IsImageDescriptorSupportedFor1dLut(1, VEMT::DOMAIN_SystemMemory, VEMTUID_RGBA_FLOAT), S_OK);
}

TEST_F(LutApplication, AttributeFunctionsAnswerForMissingData)
{
    // Missing data counts as filled and as not premultiplied, so the two queries answer with a
    // default, whereas setting a mask on nothing is an error.
    EXPECT_EQ(VEMTIsFilledAlpha(nullptr), 1);
    EXPECT_EQ(VEMTIsPreMultAlpha(nullptr), 0);
    EXPECT_EQ(VEMTIsFormatSupported(MFIF_RGBA_FLOAT, VEMT::DOMAIN_GraphicsCard), 1);
    EXPECT_EQ(VEMTIsFormatSupported(MFIF_RGB_10BE, _zmbUID{}), 1);
    EXPECT_EQ(VEMTIsFormatSupported(MFIF_RGB_JPEG_24, VEMT::DOMAIN_SystemMemory), 0);
    EXPECT_EQ(VEMTSetChannelMask(nullptr, 15), KQ_VEMT_E_NULLPOINTER);
    EXPECT_EQ(VEMTParamTypeFromFormat(2), VEMT::AC_PARAM_FLOAT);
    EXPECT_EQ(VEMTParamTypeFromFormat(3), VEMT::AC_PARAM_NONE);
}

TEST_F(LutApplication, WrappedImageCarriesDefaultAttributes)
{
    auto image = tovaline_test::MakeRampImage(VEMTUID_RGBA_FLOAT, kWidth, kHeight);
    // The second argument, false, takes over the reference the call returned instead of adding
    // another; the same form is used for each raw result in these tests.
    ComPtr<VEMT::IACData> data(m_front->WrapInternalImage(image.get(), nullptr, nullptr, nullptr), false);
    ASSERT_TRUE(data);
    // Each variable starts at a value other than the expected one, so a parameter that is never
    // written shows up as a failure.
    double sizeX = 0, posX = -1;
    std::int32_t field = 0, filled = 7, premult = 7;
    data->GetParameter("ACData Frame World Size (X)", VEMT::AC_PARAM_DOUBLE, &sizeX, 8);
    data->GetParameter("ACData Frame World Position (X)", VEMT::AC_PARAM_DOUBLE, &posX, 8);
    data->GetParameter("ACData Image Field Flags", VEMT::AC_PARAM_INT32, &field, 4);
    data->GetParameter("ACData Image Filled Alpha", VEMT::AC_PARAM_INT32, &filled, 4);
    data->GetParameter("ACData Image PreMult Alpha", VEMT::AC_PARAM_INT32, &premult, 4);
    EXPECT_EQ(sizeX, double(kWidth));
    EXPECT_EQ(posX, 0.0);
    EXPECT_EQ(field, 2);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(premult, 0);
    // Source and target may be the same data object.
    EXPECT_EQ(m_front->ConvertVEMTImage(data.get(), data.get(), false), S_OK);
    // Unwrapping hands back the very image that was wrapped, not a copy, so the pointers can be
    // compared.
    ComPtr<IUnknown> back(m_front->ExtractInternalImage(data.get()), false);
    EXPECT_EQ(back.get(), static_cast<IUnknown*>(image.get()));
}

TEST_F(LutApplication, CompositeRefusesModesOutOfRangeAndBypassCopiesTheBackground)
{
    auto a = tovaline_test::MakeRampImage(VEMTUID_RGBA_FLOAT, kWidth, kHeight);
    // Only allocated, with no ramp drawn into it, so matching pixels later have to come from the
    // call.
    ComPtr<IKQImage> b;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, VEMTUID_RGBA_FLOAT, 0, b.put_void()), S_OK);
    ComPtr<VEMT::IACData> layerA(m_front->WrapInternalImage(a.get(), nullptr, nullptr, nullptr), false);
    ComPtr<VEMT::IACData> dst(m_front->WrapInternalImage(b.get(), nullptr, nullptr, nullptr), false);
    const auto composite = [&](LONG colour, LONG alpha) {
        return m_front->Composite(layerA.get(), layerA.get(), dst.get(), nullptr, qbILBlendingMode(colour),
                                  qbILBlendingMode(alpha), 0, 1, 1, {}, {}, 0, 0, 0, 0, KQColorModel{}, 15, nullptr, 0);
    };
    // Colour and alpha modes are checked separately, each against the range 0 to 34: 35 and -1
    // fall just outside it.
    EXPECT_EQ(composite(35, 0), E_INVALIDARG);
    EXPECT_EQ(composite(-1, 0), E_INVALIDARG);
    EXPECT_EQ(composite(0, 35), E_INVALIDARG);
    // Mode 33 in both places is the bypass, and the destination ends up with the pixels of a.
    EXPECT_EQ(composite(33, 33), S_OK);
    EXPECT_EQ(tovaline_test::FloatPixels(b.get()), tovaline_test::FloatPixels(a.get()));
    EXPECT_STREQ(CVEMTHelper::CompositeOperationName(34), "COMPOP_BURNINVDODGED");
    // The bypass is a valid mode without a name, so a caller that prints names has to expect null.
    EXPECT_EQ(CVEMTHelper::CompositeOperationName(33), nullptr);
}

// A float image and its data object.
struct FloatData {
    // The image is kept beside its wrapper so that a test can read pixels directly after passing
    // the wrapper to the front.
    ComPtr<IKQImage> image;
    ComPtr<VEMT::IACData> data;
};

// With ramp false the image is allocated but not drawn into, which suits outputs and images that
// FillVEMTImage fills. If no image could be made, both members stay empty.
FloatData MakeFloatData(CVEMTHelper* front, LONG width, LONG height, bool ramp)
{
    FloatData d;
    if (ramp)
        d.image = tovaline_test::MakeRampImage(VEMTUID_RGBA_FLOAT, width, height);
    else
        qbILCreateAndAllocImage(IID_IKQImage, width, height, VEMTUID_RGBA_FLOAT, 0, d.image.put_void());
    // Writing through put() stores the returned reference as it is, without counting it a second
    // time.
    if (d.image)
        *d.data.put() = front->WrapInternalImage(d.image.get(), nullptr, nullptr, nullptr);
    return d;
}

TEST_F(LutApplication, ConvertingBetweenEqualDescriptorsCopiesThePixels)
{
    auto source = MakeFloatData(m_front, kWidth, kHeight, true);
    auto target = MakeFloatData(m_front, kWidth, kHeight, false);
    VEMT::ACDataDescriptor a{}, b{};
    ASSERT_EQ(VEMTGetDescriptor(source.data.get(), a), S_OK);
    ASSERT_EQ(VEMTGetDescriptor(target.data.get(), b), S_OK);
    // Equal descriptors are the condition for the plain copy tested here, so this is asserted
    // first. Otherwise a failure below could come from a real format conversion.
    ASSERT_EQ(KQIsEqualDataDescriptor(a, b), 1);
    ASSERT_EQ(m_front->ConvertVEMTImage(source.data.get(), target.data.get(), false), S_OK);
    EXPECT_EQ(tovaline_test::FloatPixels(target.image.get()), tovaline_test::FloatPixels(source.image.get()));
}

TEST_F(LutApplication, BlendFactorIsHeldBetweenZeroAndOne)
{
    auto back = MakeFloatData(m_front, kWidth, kHeight, true);
    auto front = MakeFloatData(m_front, kWidth, kHeight, false);
    auto out = MakeFloatData(m_front, kWidth, kHeight, false);
    // The mask has one bit for each channel: 15 writes all four, 1 writes red alone and 8 writes
    // alpha alone.
    ASSERT_EQ(m_front->FillVEMTImage(qbILColor(0.25, 0.5, 0.75, 1.0), front.data.get(), 15, nullptr), S_OK);
    // A factor of 1.7 is treated as 1 and gives exactly the front image; -0.2 below is treated as
    // 0 and gives exactly the back image.
    ASSERT_EQ(m_front->Blend(back.data.get(), front.data.get(), out.data.get(), 1.7, 15, nullptr), S_OK);
    EXPECT_EQ(tovaline_test::FloatPixels(out.image.get()), tovaline_test::FloatPixels(front.image.get()));
    ASSERT_EQ(m_front->Blend(back.data.get(), front.data.get(), out.data.get(), -0.2, 15, nullptr), S_OK);
    EXPECT_EQ(tovaline_test::FloatPixels(out.image.get()), tovaline_test::FloatPixels(back.image.get()));
    // Half a grey over the ramp, red only.
    ASSERT_EQ(m_front->ColorBlend(back.data.get(), out.data.get(), 0.5, qbILColor(1, 1, 1, 1), 1, nullptr), S_OK);
    const auto ramp = tovaline_test::FloatPixels(back.image.get()), mixed = tovaline_test::FloatPixels(out.image.get());
    for (std::size_t i = 0; i < ramp.size(); i += 4) {
        // The mix is half ramp and half white, so a red of 0.2 becomes 0.1 + 0.5 = 0.6. Green is
        // outside the mask and keeps the value of the ramp.
        ASSERT_NEAR(mixed[i], 0.5f * ramp[i] + 0.5f, 1e-6f);
        ASSERT_EQ(mixed[i + 1], ramp[i + 1]);
    }
    EXPECT_EQ(m_front->Blend(nullptr, front.data.get(), out.data.get(), 0.5, 15, nullptr), KQ_VEMT_E_NULLPOINTER);
}

TEST_F(LutApplication, CompositeOverAndMultiply)
{
    auto back = MakeFloatData(m_front, kWidth, kHeight, false);
    auto front = MakeFloatData(m_front, kWidth, kHeight, true);
    auto out = MakeFloatData(m_front, kWidth, kHeight, false);
    ASSERT_EQ(m_front->FillVEMTImage(qbILColor(1, 1, 1, 1), back.data.get(), 15, nullptr), S_OK);
    // Mask 8 changes alpha only. The ramp colours survive and the foreground becomes opaque, which
    // the comparisons below depend on.
    ASSERT_EQ(m_front->FillVEMTImage(qbILColor(0.2, 0.4, 0.6, 1), front.data.get(), 8, nullptr), S_OK);
    const auto composite = [&](LONG mode) {
        return m_front->Composite(front.data.get(), back.data.get(), out.data.get(), nullptr, qbILBlendingMode(mode),
                                  qbILBlendingMode(mode), 0, 1, 1, {}, {}, 0, 0, 0, 0, KQColorModel{}, 15, nullptr, 0);
    };
    // An opaque foreground over anything, and anything times white, is the foreground.
    for (LONG mode : {0L, 12L}) {
        // With alpha 1, "over" gives f * 1 + b * 0 = f, and multiplying by white gives f * 1 = f,
        // so both modes must return the foreground exactly.
        ASSERT_EQ(composite(mode), S_OK) << mode;
        EXPECT_EQ(tovaline_test::FloatPixels(out.image.get()), tovaline_test::FloatPixels(front.image.get())) << mode;
        // Composite also marks its destination as premultiplied, so later steps that ask the data
        // object see a changed attribute.
        EXPECT_EQ(VEMTIsPreMultAlpha(out.data.get()), 1);
    }
    // An operation the library does not compute is a failure.
    EXPECT_EQ(composite(17), E_FAIL);
}

TEST_F(LutApplication, FieldsSplitAndJoinAgain)
{
    auto frame = MakeFloatData(m_front, kWidth, kHeight, true);
    // Each field holds every second row, so 16 frame rows need two images of 8 rows.
    auto even = MakeFloatData(m_front, kWidth, kHeight / 2, false);
    auto odd = MakeFloatData(m_front, kWidth, kHeight / 2, false);
    auto joined = MakeFloatData(m_front, kWidth, kHeight, false);
    // Only the second output: the odd rows go into it.
    ASSERT_EQ(m_front->DeinterlaceFields(frame.data.get(), nullptr, odd.data.get(), {}, 0), S_OK);
    // The two fields can be fetched in separate calls, each leaving the other output null. Both
    // outputs null is refused, as the last line checks.
    ASSERT_EQ(m_front->DeinterlaceFields(frame.data.get(), even.data.get(), nullptr, {}, 0), S_OK);
    const auto whole = tovaline_test::FloatPixels(frame.image.get());
    const auto second = tovaline_test::FloatPixels(odd.image.get());
    // One row is 64 pixels of 4 floats, or 256 values. The first row of the odd field has to equal
    // row 1 of the frame, which starts at value 256.
    const std::size_t row = std::size_t(kWidth) * 4;
    EXPECT_TRUE(std::equal(second.begin(), second.begin() + row, whole.begin() + row));
    ASSERT_EQ(m_front->InterlaceFields(even.data.get(), odd.data.get(), joined.data.get(), 0), S_OK);
    EXPECT_EQ(tovaline_test::FloatPixels(joined.image.get()), whole);
    EXPECT_EQ(m_front->DeinterlaceFields(frame.data.get(), nullptr, nullptr, {}, 0), KQ_VEMT_E_NULLPOINTER);
}

TEST_F(LutApplication, PremultiplyScalesColourByAlpha)
{
    auto in = MakeFloatData(m_front, kWidth, kHeight, true);
    auto out = MakeFloatData(m_front, kWidth, kHeight, false);
    const double opacity = 0.5;
    ASSERT_EQ(m_front->PremultiplyImage(in.data.get(), out.data.get(), nullptr, &opacity, nullptr, 15, nullptr), S_OK);
    const auto a = tovaline_test::FloatPixels(in.image.get()), b = tovaline_test::FloatPixels(out.image.get());
    // Alpha is scaled by the opacity, and colour by both the source alpha and the opacity. A pixel
    // with red 0.8 and alpha 0.5 becomes red 0.8 * 0.5 * 0.5 = 0.2 and alpha 0.25.
    for (std::size_t i = 0; i < a.size(); i += 4) {
        ASSERT_NEAR(b[i + 3], a[i + 3] * 0.5f, 1e-6f);
        ASSERT_NEAR(b[i], a[i] * a[i + 3] * 0.5f, 1e-6f);
    }
}

// Tables on the card are reduced to 8192 entries over their whole range: a
// table of 10000 entries whose last entry is 2 still reaches 2.
TEST_F(LutApplication, LongTableOnTheCardKeepsItsWholeRange)
{
    // Describes a float image in the graphics-card domain, which is what selects the reduced
    // table. The image is created 2 by 1, so it holds the 8 floats of input.
    VEMT::ACDataDescriptor d{};
    d.kind = VEMT::KIND_Image;
    d.format = 9;
    d.domain = VEMT::DOMAIN_GraphicsCard;
    d.pixelFormat = ZMBFromGUID(VEMTUID_RGBA_FLOAT);
    ComPtr<VEMT::IACData> image;
    ASSERT_EQ(m_front->CreateVEMTData(d, 0, 0, 2, 1, image.put(), nullptr, nullptr, nullptr, 1), S_OK);
    ComPtr<IUnknown> pixels(m_front->ExtractInternalImage(image.get()), false);
    ComPtr<IKQImage> picture;
    ASSERT_EQ(pixels->QueryInterface(IID_IKQImage, picture.put_void()), S_OK);
    float* p = nullptr;
    // p points into the image's own memory. It is used to write the input and, after the in-place
    // call, to read the result, so picture has to stay alive until the end.
    picture->GetPixels(reinterpret_cast<void**>(&p));
    const float input[8] = {1.0f, 0.5f, 0.0f, 1.0f, 0.25f, 1.0f, 0.75f, 0.0f};
    std::memcpy(p, input, sizeof input);
    // Entry i holds 2 * i / 9999, so the last one is 2. Cutting the table off after 8192 entries
    // would leave about 2 * 8191 / 9999 = 1.64 at the top, while resampling keeps 2.
    std::vector<float> ramp(10000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 2.0f * float(i) / float(ramp.size() - 1);
    ComPtr<VEMT::IACData> table(m_front->WrapArrayInLUT(ramp.data(), 10000, 2, VEMT::DOMAIN_SystemMemory), false);
    ASSERT_TRUE(table);
    // With a top level of 1, an input of 1.0 reads the last entry, which makes the expected result
    // simply twice the input.
    float one = 1.0f;
    table->SetParameter("LUT_MAX_LEVEL", VEMT::AC_PARAM_FLOAT, &one, 4);
    // The image is both source and target, and the same table serves all four channels, so alpha
    // is doubled too.
    ASSERT_EQ(m_front->Apply1dLut(image.get(), image.get(), table.get(), table.get(), table.get(), table.get(), nullptr,
                                  nullptr, 0, 0),
              S_OK);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(p[i], 2.0f * input[i], 1e-3f) << i;
}

// ---- 1-D application

TEST_F(LutApplication, IdentityLeavesFramesUnchangedInPlaceAndIntoANewImage)
{
    auto lut = IdentityLut();
    ASSERT_TRUE(lut);
    for (const GUID* kind : {&VEMTUID_RGBA_FLOAT, &VEMTUID_RGB_10LE, &VEMTUID_RGB_10BE}) {
        auto source = tovaline_test::MakeRampImage(*kind, kWidth, kHeight);
        // Saved first, because the second call below writes over the source.
        const auto before = tovaline_test::PixelBytes(source.get());
        // A null pointer on entry asks the helper for a new image, which the caller then owns.
        IKQImage* fresh = nullptr;
        ASSERT_EQ(KQLUTHelperApplyForwardLut(lut, source.get(), &fresh), S_OK);
        ComPtr<IKQImage> result(fresh, false);
        GUID format{};
        result->GetFormat(&format);
        EXPECT_TRUE(IsEqualGUID(format, *kind));
        // A pointer that is already set names the target. Here it is the source itself, so the LUT
        // is applied in place.
        IKQImage* same = source.get();
        ASSERT_EQ(KQLUTHelperApplyForwardLut(lut, source.get(), &same), S_OK);
        // Float pixels may differ by rounding. Ten-bit pixels are rounded back to whole codes, so
        // they have to match byte for byte.
        if (IsEqualGUID(*kind, VEMTUID_RGBA_FLOAT)) {
            auto a = tovaline_test::FloatPixels(result.get()), b = tovaline_test::FloatPixels(source.get());
            std::vector<float> original(before.size() / 4);
            std::memcpy(original.data(), before.data(), before.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                ASSERT_NEAR(a[i], original[i], 1e-5f) << i;
                ASSERT_NEAR(b[i], original[i], 1e-5f) << i;
            }
        } else {
            EXPECT_EQ(tovaline_test::PixelBytes(result.get()), before);
            EXPECT_EQ(tovaline_test::PixelBytes(source.get()), before);
        }
    }
}

TEST_F(LutApplication, GammaLutGivesThePowerCurve)
{
    auto lut = tovaline_test::MakeCurveLut([](std::uint32_t, double x) { return float(std::pow(x, 1.0 / 2.2)); });
    ASSERT_TRUE(lut);
    auto source = tovaline_test::MakeRampImage(VEMTUID_RGBA_FLOAT, kWidth, kHeight);
    const auto before = tovaline_test::FloatPixels(source.get());
    IKQImage* out = nullptr;
    ASSERT_EQ(KQLUTHelperApplyForwardLut(lut, source.get(), &out), S_OK);
    ComPtr<IKQImage> result(out, false);
    const auto after = tovaline_test::FloatPixels(result.get());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Every fourth value is alpha, which this LUT leaves as it was even though colours follow
        // the curve.
        if (i % 4 == 3)
            EXPECT_NEAR(after[i], before[i], 1e-5f);
        else
            ASSERT_NEAR(after[i], std::pow(before[i], 1.0f / 2.2f), 3e-3f) << i;
    }
    // The 10-bit form follows the same curve within a code.
    auto words = tovaline_test::MakeRampImage(VEMTUID_RGB_10LE, kWidth, kHeight);
    IKQImage* tenBit = nullptr;
    ASSERT_EQ(KQLUTHelperApplyForwardLut(lut, words.get(), &tenBit), S_OK);
    ComPtr<IKQImage> tenResult(tenBit, false);
    const auto inBytes = tovaline_test::PixelBytes(words.get()), outBytes = tovaline_test::PixelBytes(tenResult.get());
    for (std::size_t i = 0; i < inBytes.size(); i += 4) {
        std::uint32_t a = 0, b = 0;
        std::memcpy(&a, &inBytes[i], 4);
        std::memcpy(&b, &outBytes[i], 4);
        // The top ten bits of each 32-bit word hold one channel. A code of 512 is 0.5005 of full
        // scale; raised to 1/2.2 that is about 0.730, or code 747.
        const double expected = std::pow(((a >> 22) & 0x3FF) / 1023.0, 1.0 / 2.2) * 1023.0;
        ASSERT_NEAR(double((b >> 22) & 0x3FF), expected, 3.0) << i;
    }
}

TEST_F(LutApplication, ReverseWithScaleGivesScaledFloats)
{
    auto lut = IdentityLut();
    auto source = tovaline_test::MakeRampImage(VEMTUID_RGB_10LE, kWidth, kHeight);
    IKQImage* plain = nullptr;
    // At a scale of 1 the result keeps the ten-bit format of the source, and with an identity LUT
    // even its bytes.
    ASSERT_EQ(KQLUTHelperApplyReverseLut(lut, source.get(), &plain, 1.0f), S_OK);
    ComPtr<IKQImage> same(plain, false);
    GUID format{};
    same->GetFormat(&format);
    EXPECT_TRUE(IsEqualGUID(format, VEMTUID_RGB_10LE));
    EXPECT_EQ(tovaline_test::PixelBytes(same.get()), tovaline_test::PixelBytes(source.get()));
    IKQImage* scaled = nullptr;
    // At 0.5 the result changes to float RGBA. Full scale becomes 0.5 in each channel, alpha
    // included, so no value may exceed it.
    ASSERT_EQ(KQLUTHelperApplyReverseLut(lut, source.get(), &scaled, 0.5f), S_OK);
    ComPtr<IKQImage> half(scaled, false);
    half->GetFormat(&format);
    EXPECT_TRUE(IsEqualGUID(format, VEMTUID_RGBA_FLOAT));
    for (float v : tovaline_test::FloatPixels(half.get())) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 0.5f);
    }
}

// ---- 3-D application

TEST_F(LutApplication, IdentityCubeIsTransparentAndASwappingCubeSwaps)
{
    auto identity = Cube(false), swap = Cube(true);
    ASSERT_TRUE(identity);
    ASSERT_TRUE(swap);
    auto source = tovaline_test::MakeRampImage(VEMTUID_RGBA_FLOAT, kWidth, kHeight);
    const auto before = tovaline_test::FloatPixels(source.get());
    // Both start as null, so each call makes its own image and the source can serve twice.
    IKQImage* a = nullptr;
    IKQImage* b = nullptr;
    ASSERT_EQ(KQLUTHelperApply3DLut(identity, source.get(), &a), S_OK);
    ASSERT_EQ(KQLUTHelperApply3DLut(swap, source.get(), &b), S_OK);
    ComPtr<IKQImage> same(a, false), swapped(b, false);
    const auto x = tovaline_test::FloatPixels(same.get()), y = tovaline_test::FloatPixels(swapped.get());
    for (std::size_t i = 0; i < before.size(); i += 4) {
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(x[i + c], before[i + c], 1e-5f);
        ASSERT_NEAR(y[i], before[i + 2], 1e-5f);
        ASSERT_NEAR(y[i + 1], before[i + 1], 1e-5f);
        ASSERT_NEAR(y[i + 2], before[i], 1e-5f);
    }
}

// Lets the shell look the name up: "command -v" exits with 0 only if it finds the tool, and its
// output is thrown away.
bool HaveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Independent check of the interpolation: the colour-management tools apply a
// 17-point .cube file to the points of a 33-point lattice, half of them on each
// axis between the table's own points, and our application of the same table
// must give their values.
TEST_F(LutApplication, CubeBetweenItsPointsAgreesWithColourManagementTools)
{
    if (!HaveTool("ociolutimage") || !HaveTool("ocioconvert"))
        GTEST_SKIP() << "ociolutimage/ocioconvert are not installed";
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("cube-between");
    // The lattice step is 1/32 and the table step 1/16, so lattice point 2 falls on table point 1,
    // while lattice point 3 lies halfway between table points 1 and 2.
    const int n = 17, m = 33;
    // The same table as a file for the tools and as a cube of our own.
    const auto look = [](double r, double g, double b, float* out) {
        out[0] = float(r * 0.8 + b * 0.064);
        out[1] = float(g * g * 0.6 + r * 0.032);
        out[2] = float(std::sqrt(b) * (0.5 + r / 2));
    };
    std::ostringstream cube;
    cube << "LUT_3D_SIZE " << n << "\n" << std::fixed;
    // A .cube file lists red fastest and blue slowest, so blue is the outer loop here, the reverse
    // of the pixel order used further down.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                float v[3];
                look(r / double(n - 1), g / double(n - 1), b / double(n - 1), v);
                cube << v[0] << " " << v[1] << " " << v[2] << "\n";
            }
    std::ofstream(folder / "look.cube") << cube.str();
    auto lut = tovaline_test::MakeCubeLut(n, look);
    ASSERT_TRUE(lut);

    // The tools' own default between points is tetrahedral; a configuration
    // asks for the trilinear interpolation that ours is.
    std::ofstream(folder / "config.ocio") << "ocio_profile_version: 2\nsearch_path: .\n"
                                             "roles:\n  default: raw\n  scene_linear: raw\ncolorspaces:\n"
                                             "  - !<ColorSpace>\n    name: raw\n"
                                             "  - !<ColorSpace>\n    name: look\n    from_scene_reference: "
                                             "!<FileTransform> {src: look.cube, interpolation: linear}\n";
    // Three steps joined with &&, so a failing one stops the rest: write the lattice as an image,
    // convert it from raw to look with the configuration above, and extract the result as a table.
    // The output is collected in tools.log in the same folder.
    const std::string commands = "cd '" + folder.string() + "' && ociolutimage --generate --cubesize 33 --output " +
                                 "lattice.exr && OCIO=config.ocio ocioconvert lattice.exr raw applied.exr look && " +
                                 "ociolutimage --extract --cubesize 33 --input applied.exr --output applied.spi3d";
    ASSERT_EQ(std::system((commands + " > tools.log 2>&1").c_str()), 0);

    // The same lattice through our application: one pixel a point.
    auto source = tovaline_test::MakeRampImage(VEMTUID_RGBA_FLOAT, m * m, m);
    ASSERT_TRUE(source);
    void* pixels = nullptr;
    source->GetPixels(&pixels);
    float* p = static_cast<float*>(pixels);
    for (int r = 0; r < m; ++r)
        for (int g = 0; g < m; ++g)
            for (int b = 0; b < m; ++b) {
                // Red is the slowest index and blue the fastest. Point (1, 2, 3) is pixel (1 * 33
                // + 2) * 33 + 3 = 1158. The lookup in ours below uses the same formula and has to
                // change together with this one.
                float* px = p + ((std::size_t(r) * m + g) * m + b) * 4;
                px[0] = r / float(m - 1), px[1] = g / float(m - 1), px[2] = b / float(m - 1), px[3] = 1.0f;
            }
    IKQImage* applied = nullptr;
    ASSERT_EQ(KQLUTHelperApply3DLut(lut, source.get(), &applied), S_OK);
    ComPtr<IKQImage> result(applied, false);
    const auto ours = tovaline_test::FloatPixels(result.get());
    ASSERT_EQ(ours.size(), std::size_t(m) * m * m * 4);

    const auto points = tovaline_test::ReadSpi3d(folder / "applied.spi3d");
    ASSERT_EQ(points.size(), std::size_t(m) * m * m);
    // Each point carries its own indices, so the order of the entries in the file does not matter.
    for (const auto& point : points) {
        const float* px = &ours[((std::size_t(point.r) * m + point.g) * m + point.b) * 4];
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(px[c], point.value[c], 1e-4) << point.r << " " << point.g << " " << point.b << " channel " << c;
    }
    // A fatal assertion returns before this line, in which case the tools' files are not removed
    // here.
    std::filesystem::remove_all(folder);
}

TEST_F(LutApplication, CubeOnTenBitFramesComesBackInTheirFormatOrAsFloats)
{
    auto swap = Cube(true);
    auto source = tovaline_test::MakeRampImage(VEMTUID_RGB_10BE, kWidth, kHeight);
    IKQImage* fresh = nullptr;
    // Asked for a new image, the 3-D helper answers in float RGBA even for a ten-bit source,
    // whereas the 1-D helper keeps the source format.
    ASSERT_EQ(KQLUTHelperApply3DLut(swap, source.get(), &fresh), S_OK);
    ComPtr<IKQImage> floats(fresh, false);
    GUID format{};
    floats->GetFormat(&format);
    EXPECT_TRUE(IsEqualGUID(format, VEMTUID_RGBA_FLOAT));
    ComPtr<IKQImage> words;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, VEMTUID_RGB_10BE, 0, words.put_void()), S_OK);
    // A target supplied by the caller decides the format instead, so this result stays in
    // big-endian ten-bit words.
    IKQImage* into = words.get();
    ASSERT_EQ(KQLUTHelperApply3DLut(swap, source.get(), &into), S_OK);
    const auto in = tovaline_test::PixelBytes(source.get()), out = tovaline_test::PixelBytes(words.get());
    for (std::size_t i = 0; i < in.size(); i += 4) {
        // The words are stored high byte first, so they are put together byte by byte, which works
        // whatever the byte order of the host.
        const std::uint32_t a = (std::uint32_t(in[i]) << 24) | (in[i + 1] << 16) | (in[i + 2] << 8) | in[i + 3];
        const std::uint32_t b = (std::uint32_t(out[i]) << 24) | (out[i + 1] << 16) | (out[i + 2] << 8) | out[i + 3];
        // The channel in bits 22 to 31 has to trade places with the one in bits 2 to 11. The codes
        // are compared exactly, since a linear cube should not move them.
        ASSERT_EQ((b >> 22) & 0x3FF, (a >> 2) & 0x3FF) << i;
        ASSERT_EQ((b >> 2) & 0x3FF, (a >> 22) & 0x3FF) << i;
    }
}

// ---- threads

TEST_F(LutApplication, EightThreadsGiveTheSingleThreadResults)
{
    // The exponents are 1/2, 1/3 and 1/4 for channels 0, 1 and 2, so a mix-up between channels
    // would change the bytes.
    auto gamma =
        tovaline_test::MakeCurveLut([](std::uint32_t c, double x) { return float(std::pow(x, 1.0 / (2.0 + c))); });
    auto cube = Cube(true);
    ASSERT_TRUE(gamma);
    ASSERT_TRUE(cube);
    auto tenBit = tovaline_test::MakeRampImage(VEMTUID_RGB_10LE, kWidth, kHeight);
    auto floats = tovaline_test::MakeRampImage(VEMTUID_RGBA_FLOAT, kWidth, kHeight);
    // Applies both LUTs to shared sources and returns the bytes of the new images. Threads share
    // the LUTs and sources but write only to the vectors and result passed in.
    const auto run = [&](std::vector<std::uint8_t>& oneD, std::vector<std::uint8_t>& threeD, HRESULT& result) {
        IKQImage* a = nullptr;
        IKQImage* b = nullptr;
        result = KQLUTHelperApplyForwardLut(gamma, tenBit.get(), &a);
        // If the first call fails, the second is skipped and its code does not hide the first one.
        if (SUCCEEDED(result))
            result = KQLUTHelperApply3DLut(cube, floats.get(), &b);
        ComPtr<IKQImage> x(a, false), y(b, false);
        oneD = tovaline_test::PixelBytes(x.get());
        threeD = tovaline_test::PixelBytes(y.get());
    };
    std::vector<std::uint8_t> expectedOneD, expectedThreeD;
    HRESULT single = E_FAIL;
    // This run on one thread sets the reference before any other thread starts.
    run(expectedOneD, expectedThreeD, single);
    ASSERT_EQ(single, S_OK);
    constexpr int kThreads = 8;
    // Each thread gets its own slot, and the vectors have their full size before the threads
    // start. No element moves while in use, so no lock is needed.
    std::vector<std::vector<std::uint8_t>> oneD(kThreads), threeD(kThreads);
    std::vector<HRESULT> results(kThreads, E_FAIL);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round)
                run(oneD[t], threeD[t], results[t]);
        });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[t], S_OK);
        EXPECT_EQ(oneD[t], expectedOneD) << t;
        EXPECT_EQ(threeD[t], expectedThreeD) << t;
    }
}

// ---- bad input

TEST_F(LutApplication, BadArgumentsGiveCodesAndLeaveTheDestinationAlone)
{
    auto source = tovaline_test::MakeRampImage(VEMTUID_RGBA_FLOAT, kWidth, kHeight);
    ComPtr<IKQImage> target;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, VEMTUID_RGBA_FLOAT, 0, target.put_void()), S_OK);
    // A snapshot of the target. After the failing calls the bytes must still match it, and into
    // must still point to the same image.
    const auto untouched = tovaline_test::PixelBytes(target.get());
    IKQImage* into = target.get();
    ZMBPtr<ILUT> empty;
    ZMBPtr<I3DLUT> emptyCube;
    EXPECT_EQ(KQLUTHelperApplyForwardLut(empty, source.get(), &into), E_POINTER);
    // Both the LUT and the output are missing here, and the code differs from the line above, so
    // the output pointer is what decides it. The 3-D helper below reports an empty LUT with a code
    // of its own.
    EXPECT_EQ(KQLUTHelperApplyForwardLut(empty, source.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(KQLUTHelperApply3DLut(emptyCube, source.get(), &into), KQ_LUT_E_BADARG);
    // A 3-D LUT has no 1-D tables.
    auto cube = tovaline_test::CreateLutComponent<ILUT>(CID_3DCustomLut, IID_ILUT);
    EXPECT_EQ(KQLUTHelperApplyForwardLut(cube, source.get(), &into), KQ_LUT_E_FAILURE);
    // A cube without a table.
    ZMBPtr<I3DLUT> blank = tovaline_test::CreateLutComponent<I3DLUT>(CID_3DCustomLut, IID_I3DLUT);
    EXPECT_EQ(KQLUTHelperApply3DLut(blank, source.get(), &into), KQ_LUT_E_FAILURE);
    // A YCbCr source needs the manager's "Linear Video" LUT, and there is no manager.
    auto ycc = tovaline_test::MakeRampImage(VEMTUID_CbYCrY_16, kWidth, kHeight);
    ASSERT_TRUE(ycc);
    auto identity = IdentityLut();
    EXPECT_TRUE(FAILED(KQLUTHelperApplyForwardLut(identity, ycc.get(), &into)));
    EXPECT_EQ(into, target.get());
    EXPECT_EQ(tovaline_test::PixelBytes(target.get()), untouched);
    // A format the converter does not read.
    ComPtr<IKQImage> half;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, VEMTUID_RGBA_HALF, 0, half.put_void()), S_OK);
    EXPECT_TRUE(FAILED(KQLUTHelperApplyForwardLut(identity, half.get(), &into)));
    auto swap = Cube(true);
    EXPECT_EQ(KQLUTHelperApply3DLut(swap, half.get(), &into), KQ_LUT_E_FAILURE);
    EXPECT_EQ(tovaline_test::PixelBytes(target.get()), untouched);
    // Without a manager.
    EXPECT_TRUE(FAILED(KQLUTHelperApplyForwardLut(LUTID_DefaultLinear, source.get(), &into)));
    EXPECT_TRUE(FAILED(KQLUTHelperApplyConcatenatedLut(LUTID_DefaultLinear, LUTID_DefaultLinear, source.get(), &into)));
    EXPECT_EQ(tovaline_test::PixelBytes(target.get()), untouched);
    ZMBPtr<ILUT> preset;
    EXPECT_EQ(KQGetPresetLUT(LutPreset_Linear, preset), E_FAIL);
    EXPECT_TRUE(IsEqualGUID(KQGetPresetLUTId(LutPreset_Linear), GUID{}));
    ZMBPtr<I3DLUT> built;
    // A path that cannot be opened and a null path are told apart by their codes.
    EXPECT_EQ(KQLUTHelperBuild3DLut(L"/nonexistent.cube", built), KQ_LUT_E_FAILURE);
    EXPECT_EQ(KQLUTHelperBuild3DLut(nullptr, built), KQ_LUT_E_BADARG);
}

// ---- buffers

TEST_F(LutApplication, ExportedBufferIsThirtyTwoBytesLongerThanTheState)
{
    auto lut = IdentityLut();
    void* buffer = nullptr;
    ULONG size = 0;
    ASSERT_EQ(KQLutHelperExportToBuffer(lut, &buffer, size), S_OK);
    std::uint8_t* state = nullptr;
    // Save allocates the state with new[], and the caller has to delete it. Its first four bytes
    // give its length.
    ASSERT_EQ(lut->Save(&state), ZMB_OK);
    std::uint32_t n = 0;
    std::memcpy(&n, state, 4);
    delete[] state;
    // The 32 extra bytes come before the state, and the first 16 of them name the LUT class, which
    // is how a reader knows what to create.
    EXPECT_EQ(size, n + 32);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    GUID kind{};
    std::memcpy(&kind, bytes, 16);
    EXPECT_TRUE(IsEqualGUID(kind, ZMBToGUID(CID_1DCustomLut)));
    // Import checks the length and the arguments before it needs the manager.
    ZMBPtr<ILUT> held = IdentityLut();
    // A target that already holds a LUT is turned down rather than replaced.
    EXPECT_EQ(KQLutHelperImportFromBuffer(held, buffer, size), KQ_LUT_S_BADIMPORT);
    ZMBPtr<ILUT> fresh;
    EXPECT_EQ(KQLutHelperImportFromBuffer(fresh, nullptr, size), KQ_LUT_S_BADIMPORT);
    // One byte short contradicts the recorded length, and 20 bytes do not even cover the 32 extra
    // ones.
    EXPECT_EQ(KQLutHelperImportFromBuffer(fresh, buffer, size - 1), E_INVALIDARG);
    EXPECT_EQ(KQLutHelperImportFromBuffer(fresh, buffer, 20), E_INVALIDARG);
    // The intact buffer passes the checks and fails only where the manager is needed. The target
    // must stay empty.
    EXPECT_TRUE(FAILED(KQLutHelperImportFromBuffer(fresh, buffer, size))); // no manager
    EXPECT_FALSE(fresh);
    ZMBPtr<ILUT> none;
    EXPECT_EQ(KQLutHelperExportToBuffer(none, &buffer, size), E_INVALIDARG);
    // The exported buffer belongs to the caller and is freed with the COM allocator, unlike the
    // saved state.
    CoTaskMemFree(buffer);
}

// Builds an old-format buffer: a header, then one record of five doubles for each of three
// channels. Version 4 has a 5-byte header and 40-byte records, 125 bytes in all. Version 5 has 9
// and 48, which makes 153.
std::vector<std::uint8_t> OldBuffer(std::uint16_t version, bool custom, bool linear)
{
    // The version is stored low byte first.
    std::vector<std::uint8_t> b = {std::uint8_t(version), std::uint8_t(version >> 8), std::uint8_t(custom),
                                   std::uint8_t(linear)};
    if (version >= 4)
        b.push_back(0); // extended flag
    if (version == 5)
        b.insert(b.end(), 4, 0);
    for (int c = 0; c < 3; ++c) {
        // The values differ by position and, except for the last, by channel, so a reader picking
        // the wrong double is caught. Channel 1 gets 2, 3, 0.65, 0.05 and 0.5.
        const double d[5] = {1.0 + c, 2.0 + c, 0.75 - 0.1 * c, 0.05 * c, 0.5};
        for (double v : d) {
            std::uint8_t raw[8];
            std::memcpy(raw, &v, 8);
            b.insert(b.end(), raw, raw + 8);
        }
        // Version 5 adds a flag byte and seven zero bytes to each record. The flag is 1 for
        // channels 0 and 1 and 0 for channel 2, which shows whose flag is kept.
        if (version == 5) {
            b.push_back(c == 2 ? 0 : 1);
            b.insert(b.end(), 7, 0);
        }
    }
    return b;
}

TEST_F(LutApplication, OldLinearBufferPassesFourthAndThirdDoublesAndTheFlag)
{
    auto buffer = OldBuffer(5, false, true);
    ZMBPtr<ILUT> lut;
    ASSERT_EQ(KQLutHelperGenerateLutObjectFromOldBuffer(buffer.data(), ULONG(buffer.size()), false, 0, lut), S_OK);
    ZMBPtr<I1DLinearLUT> linear;
    // The linear flag in the header leads to a LUT that answers this interface. Its black level is
    // the fourth double and its white level the third.
    ASSERT_EQ(lut->QueryInterface(IID_I1DLinearLUT, linear.put_void()), ZMB_OK);
    for (std::uint32_t c = 0; c < 3; ++c) {
        double black = -1, white = -1;
        std::int32_t clip = -1;
        ASSERT_EQ(linear->GetChannel(c, &black, &white, &clip), ZMB_OK);
        EXPECT_DOUBLE_EQ(black, 0.05 * c);
        EXPECT_DOUBLE_EQ(white, 0.75 - 0.1 * c);
        // The LUT keeps one clip switch: the last record's byte.
        EXPECT_EQ(clip, 0);
    }
}

TEST_F(LutApplication, OldBufferRefusesTruncatedOrUnknownForms)
{
    ZMBPtr<ILUT> lut;
    auto buffer = OldBuffer(4, false, false);
    // Cutting one byte off the 125 makes the last record incomplete. Nothing may be created from
    // the two whole ones.
    EXPECT_EQ(KQLutHelperGenerateLutObjectFromOldBuffer(buffer.data(), ULONG(buffer.size() - 1), false, 0, lut),
              E_INVALIDARG);
    EXPECT_FALSE(lut);
    // Changes the low byte of the version from 4 to 6. An unknown version gets a different code
    // from a wrong length.
    buffer[0] = 6;
    EXPECT_EQ(KQLutHelperGenerateLutObjectFromOldBuffer(buffer.data(), ULONG(buffer.size()), false, 0, lut),
              KQ_LUT_E_FAILURE);
    EXPECT_EQ(KQLutHelperGenerateLutObjectFromOldBuffer(nullptr, 0, false, 0, lut), E_POINTER);
    EXPECT_FALSE(lut);
}

// ---- presets and descriptors

TEST_F(LutApplication, PresetNamesAndDescriptors)
{
    std::wstring name = L"unchanged";
    EXPECT_EQ(KQLutHelperGetLUTPresetName(LutPreset_RedLog, ZMBToGUID(CID_1DGammaLut), name), S_OK);
    EXPECT_EQ(name, L"RED LOG");
    // The preset is tied to a LUT class, so asking with another class gives S_FALSE. That passes
    // SUCCEEDED, so a caller has to compare with S_OK before using the name.
    EXPECT_EQ(KQLutHelperGetLUTPresetName(LutPreset_RedLog, ZMBToGUID(CID_1DCustomLut), name), S_FALSE);
    EXPECT_EQ(KQLutHelperGetLUTPresetName(LutPreset_LinearVideo, ZMBToGUID(CID_1DLinearLut), name), S_OK);
    EXPECT_EQ(name, L"Linear Video");
    CKQROString text;
    KQGetLutDescriptor(LUTID_DefaultGraphicsV3, text);
    EXPECT_TRUE(text == L"Default Graphics LUT (v3) (def. HW support)");
    const GUID unknown = {0x12345678, 0xABCD, 0xEF01, {0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01}};
    KQGetLutDescriptor(unknown, text);
    // An id without a known description is written out as the GUID in braces, so the text is still
    // usable for display.
    EXPECT_TRUE(text == L"{12345678-ABCD-EF01-2345-6789ABCDEF01}");
    EXPECT_FALSE(KQGetDefaultRGBALutDescriptor(unknown, text));
    auto lut = IdentityLut();
    LutPreset preset = LutPreset_None;
    lut->SetName(L"linear");
    // Presets are recognised by name and case matters: "linear" is not one, "Linear" is.
    EXPECT_EQ(KQLutHelperIsPresetLUT(lut, preset), 0);
    lut->SetName(L"Linear");
    EXPECT_EQ(KQLutHelperIsPresetLUT(lut, preset), 1);
    EXPECT_EQ(preset, LutPreset_Linear);
    ZMBPtr<ILUT> empty;
    EXPECT_EQ(KQLutHelperIsPresetLUT(empty, preset), 0);
}

TEST_F(LutApplication, DefaultLutOfTenBitRgbFollowsRasterAndConfiguration)
{
    // At 2048 by 1080 the answer is the same for both configurations tried. At 1920 by 1080 the
    // configuration decides, and force can change the result: configuration 3 gives the video LUT
    // without it and the linear one with it.
    struct Case {
        ULONG width, height;
        LONG config;
        int force;
        const GUID* expected;
    } cases[] = {
        {2048, 1080, 1, 0, &LUTID_DefaultGraphicsV3}, {2048, 1080, 3, 1, &LUTID_DefaultGraphicsV3},
        {1920, 1080, 1, 0, &LUTID_DefaultGraphicsV2}, {1920, 1080, 8, 0, &LUTID_DefaultGraphicsV2},
        {1920, 1080, 3, 0, &LUTID_DefaultVideoV3},    {1920, 1080, 64, 1, &LUTID_DefaultGraphicsV3},
        {1920, 1080, 3, 1, &LUTID_DefaultLinear},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(IsEqualGUID(
            KQGetDefaultRGBALUTId(VEMTUID_RGB_10LE, c.width, c.height, static_cast<KQVideoConfig>(c.config), c.force),
            *c.expected))
            << c.width << " " << c.config << " " << c.force;
}

} // namespace
