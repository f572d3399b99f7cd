// The current LUT of the DPX parser: handed over through the LUT face, applied
// to every frame read, and named by the colour-space query.
#include "dpx_fixtures.h"

#include <tovaline_testing/lut_fixtures.h>
#include <tovaline_testing/lut_manager_env.h>

#include <corbel/lut_helpers.h>
#include <zephal/lut.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace harlen_test;

namespace {

const _zmbUID kLutIdentity = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// A 1D LUT that turns every colour value v into 1 - v.
class InvertingLut final : public ILUT, public I1DLUT {
public:
    InvertingLut()
    {
        for (std::uint32_t i = 0; i < kLutForwardSamples; ++i)
            m_forward[i] = 1.0f - static_cast<float>(i) / (kLutForwardSamples - 1);
    }
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override
    {
        if (iid == IID_ILUT || iid == IID_IZMBUnknown)
            *out = static_cast<ILUT*>(this);
        else if (iid == IID_I1DLUT && m_tables)
            *out = static_cast<I1DLUT*>(this);
        else {
            *out = nullptr;
            return ZMB_E_NOINTERFACE;
        }
        ++m_references;
        return ZMB_OK;
    }
    std::uint32_t AddRef() override { return ++m_references; }
    std::uint32_t Release() override { return --m_references; } // lives on the test's stack
    zmbResult Initialize(IZMBUnknown*, void*) override { return ZMB_OK; }
    void GetUID(_zmbUID* uid) override { *uid = kLutIdentity; }
    zmbResult GetDimension(std::uint32_t* d) override { return *d = 1, ZMB_OK; }
    zmbResult GetName(wchar_t*, std::uint32_t) override { return ZMB_OK; }
    zmbResult SetName(const wchar_t*) override { return ZMB_OK; }
    zmbResult Load(const std::uint8_t*, std::uint32_t) override { return ZMB_OK; }
    zmbResult Save(std::uint8_t**) override { return ZMB_E_NOTIMPL; }
    zmbResult Reserved(void**) override { return ZMB_E_NOTIMPL; }
    zmbResult Clear() override { return ZMB_OK; }
    zmbResult SetPreset(std::int32_t) override { return 1; }
    zmbResult GetPresetName(std::int32_t, wchar_t*, std::uint32_t) override { return ZMB_E_NOTIMPL; }
    zmbResult GetComponentID(_zmbUID* id) override { return *id = CID_1DCustomLut, ZMB_OK; }
    zmbResult CopyTo(ILUT*) override { return ZMB_E_NOTIMPL; }
    bool IsLocked() override { return false; }
    void SetLocked(bool) override {}
    std::int32_t GetTag() override { return 0; }
    void SetTag(std::int32_t) override {}
    zmbResult GetForwardLUT(const _zmbUID&, void**, void**, void**, void**) override { return 1; }
    zmbResult GetReverseLUT(const _zmbUID&, void**, void**, void**, void**) override { return 1; }
    zmbResult GetForwardArrays(float** r, float** g, float** b, float** a) override
    {
        *r = *g = *b = m_forward;
        *a = nullptr;
        return ZMB_OK;
    }
    zmbResult GetReverseArrays(float**, float**, float**, float**) override { return 1; }
    std::uint32_t m_references = 1;
    bool m_tables = true; // false: the LUT gives no tables, so every application fails

private:
    float m_forward[kLutForwardSamples];
};

// The LUT manager and the image-processing front of the build, which the
// parser's LUT steps go through.
class DpxLut : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        ASSERT_TRUE(m_lutManager.Start(m_folder));
    }
    void TearDown() override
    {
        m_lutManager.Stop();
        ScratchTest::TearDown();
    }

    tovaline_test::LutManagerOfBuild m_lutManager;
};

// A 10-bit filled RGB DPX of 2 x 2 pixels with distinct values per channel.
DpxSpec RampDpx()
{
    DpxSpec ramp;
    std::vector<std::uint32_t> codes;
    for (std::uint32_t i = 0; i < 4; ++i)
        codes.insert(codes.end(), {64 + 100 * i, 900 - 90 * i, 300 + 40 * i});
    ramp.elements.push_back(RgbElement(10, 1, true, codes));
    return ramp;
}

Com<IKQMediaFileParser> OpenWithLut(const std::filesystem::path& path, ULONG mode, ILUT* lut, LONG preset)
{
    Com<IKQMediaFileParser> parser = CreateParser(kDpxClass);
    EXPECT_EQ(parser->OpenFile(platform::FromUtf8(path.string()).c_str(), mode), S_OK);
    if (lut) {
        Com<IKQParserLUTInfo> info = Query<IKQParserLUTInfo>(parser.get(), IID_IKQParserLUTInfo);
        EXPECT_EQ(info->SetLUT(reinterpret_cast<IUnknown*>(lut)), S_OK);
    }
    Query<IKQColorManagedParser>(parser.get(), IID_IKQColorManagedParser)->SetLUTPreset(preset);
    return parser;
}

Com<IKQImage> ImageOf(const Picture& picture)
{
    return FloatImage(picture.width, picture.height,
                      [&](LONG x, LONG y, float* p) { std::copy_n(picture.At(x, y), 4, p); });
}

void ExpectPicturesNear(const Picture& a, const Picture& b, float tolerance)
{
    ASSERT_EQ(a.rgba.size(), b.rgba.size());
    for (std::size_t i = 0; i < a.rgba.size(); ++i)
        EXPECT_NEAR(a.rgba[i], b.rgba[i], tolerance) << "sample " << i;
}

TEST_F(DpxLut, PresetZeroReadsThroughTheCurrentLutThenTheVideoPreset)
{
    WriteAll(Path("r.dpx"), BuildDpx(RampDpx()));
    Picture plain, joined;
    ASSERT_EQ(ReadFloat(OpenWithLut(Path("r.dpx"), 0x30000001, nullptr, 3).get(), 0, &plain), S_OK);
    auto gamma = tovaline_test::MakeCurveLut([](std::uint32_t, double x) { return float(std::pow(x, 1 / 2.2)); });
    ASSERT_TRUE(gamma);
    ASSERT_EQ(ReadFloat(OpenWithLut(Path("r.dpx"), 0x30000001, gamma.get(), 0).get(), 0, &joined), S_OK);

    // The same two LUTs one after the other: the current one forwards, then
    // "ITU 601/709" in reverse (what the manager's concatenation joins).
    ZMBPtr<ILUT> itu;
    ASSERT_EQ(KQGetPresetLUT(LutPreset_ITU601_709, itu), S_OK);
    Com<IKQImage> image = ImageOf(plain);
    IKQImage* target = image.get();
    ASSERT_EQ(KQLUTHelperApplyForwardLut(gamma, image.get(), &target), S_OK);
    ASSERT_EQ(KQLUTHelperApplyReverseLut(itu, image.get(), &target, 1.0f), S_OK);
    const Picture expected = PictureOf(image.get());
    ExpectPicturesNear(joined, expected, 2e-3f);
    // And the LUTs did something.
    EXPECT_GT(std::fabs(joined.At(1, 0)[0] - plain.At(1, 0)[0]), 0.01f);
}

TEST_F(DpxLut, AYccTargetGetsTheJoinedLutsThenTheLinearVideoPreset)
{
    WriteAll(Path("y.dpx"), BuildDpx(RampDpx()));
    Picture plain;
    ASSERT_EQ(ReadFloat(OpenWithLut(Path("y.dpx"), 0x30000001, nullptr, 3).get(), 0, &plain), S_OK);
    auto gamma = tovaline_test::MakeCurveLut([](std::uint32_t, double x) { return float(std::pow(x, 1 / 2.2)); });
    ASSERT_TRUE(gamma);
    // Preset 3 asks for no joining, but a YCbCr target always takes that road.
    Com<IKQMediaFileParser> reader = OpenWithLut(Path("y.dpx"), 0x30000001, gamma.get(), 3);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(reader->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    Com<IKQImage> ycc = NewImage(VEMTUID_CbYCrY_16, 2, 2);
    ASSERT_EQ(stream->ReadImage(ycc.get(), 0), S_OK);

    ZMBPtr<ILUT> itu;
    ASSERT_EQ(KQGetPresetLUT(LutPreset_ITU601_709, itu), S_OK);
    Com<IKQImage> image = ImageOf(plain);
    IKQImage* target = image.get();
    ASSERT_EQ(KQLUTHelperApplyForwardLut(gamma, image.get(), &target), S_OK);
    ASSERT_EQ(KQLUTHelperApplyReverseLut(itu, image.get(), &target, 1.0f), S_OK);
    ASSERT_EQ(KQLUTHelperApplyForwardLut(KQGetPresetLUTId(LutPreset_LinearVideo), image.get(), &target), S_OK);
    Com<IKQImage> expected = NewImage(VEMTUID_CbYCrY_16, 2, 2);
    ASSERT_EQ(qbILConvertImage(image.get(), expected.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr,
                               QBIL_CHANNELS_ALL),
              S_OK);
    const auto want = tovaline_test::PixelBytes(expected.get()), got = tovaline_test::PixelBytes(ycc.get());
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i + 1 < want.size(); i += 2)
        EXPECT_NEAR(want[i] | (want[i + 1] << 8), got[i] | (got[i + 1] << 8), 200) << "sample " << i / 2;
}

TEST_F(DpxLut, AGammaLutWrittenInReverseReadsBackThroughItForwards)
{
    auto gamma = tovaline_test::MakeCurveLut([](std::uint32_t, double x) { return float(std::pow(x, 1 / 2.2)); });
    ASSERT_TRUE(gamma);
    Com<IKQImage> source = FloatImage(8, 4, [](LONG x, LONG y, float* p) {
        p[0] = 0.1f + 0.1f * x, p[1] = 0.9f - 0.2f * y, p[2] = 0.05f * (x + y), p[3] = 1.0f;
    });
    {
        Com<IKQMediaFileParser> writer = OpenWithLut(Path("g.dpx"), 2, gamma.get(), 3);
        Query<IKQColorManagedParser>(writer.get(), IID_IKQColorManagedParser)->SetLUTOption(1);
        ASSERT_EQ(Write(writer.get(), source.get(), 0), S_OK);
    }
    // The file holds the linear values: the reverse of the gamma, at 10 bits.
    Picture stored, back;
    ASSERT_EQ(ReadFloat(OpenWithLut(Path("g.dpx"), 0x30000001, nullptr, 3).get(), 0, &stored), S_OK);
    EXPECT_NEAR(stored.At(4, 0)[0], std::pow(0.5f, 2.2f), 3e-3f);
    ASSERT_EQ(ReadFloat(OpenWithLut(Path("g.dpx"), 0x30000001, gamma.get(), 3).get(), 0, &back), S_OK);
    const Picture original = PictureOf(source.get());
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(back.At(x, y)[c], original.At(x, y)[c], 1e-2f) << x << "," << y << " channel " << c;
}

TEST_F(DpxLut, APost3DLutIsAppliedBeforeTheFrameIsWritten)
{
    // Cube files of two points a side, red varying fastest: one transparent,
    // one that swaps red and blue.
    auto cube = [&](const char* name, bool swap) {
        std::ofstream out(Path(name));
        out << "LUT_3D_SIZE 2\n";
        for (int b = 0; b < 2; ++b)
            for (int g = 0; g < 2; ++g)
                for (int r = 0; r < 2; ++r)
                    out << (swap ? b : r) << " " << g << " " << (swap ? r : b) << "\n";
    };
    cube("same.cube", false);
    cube("swap.cube", true);
    Com<IKQImage> source = FloatImage(4, 2, [](LONG x, LONG y, float* p) {
        p[0] = 0.2f + 0.15f * x, p[1] = 0.5f, p[2] = 0.1f + 0.3f * y, p[3] = 1.0f;
    });
    auto writeWith = [&](const char* cubeName, const char* file) {
        Com<IKQMediaFileParser> writer = CreateParser(kDpxClass);
        ASSERT_EQ(writer->OpenFile(Wide(Path(file)).c_str(), 2), S_OK);
        void* block = nullptr;
        ULONG size = 0;
        ASSERT_EQ(writer->EditSettings(0, &block, &size), S_OK);
        auto* bytes = static_cast<std::uint8_t*>(block);
        bytes[169] = 1; // apply a post 3D LUT
        const std::string path = Path(cubeName).string();
        ASSERT_LT(path.size(), 260u);
        std::memset(bytes + 170, 0, 261);
        std::memcpy(bytes + 170, path.data(), path.size());
        ASSERT_EQ(writer->SetSettings(block, size), S_OK);
        CoTaskMemFree(block);
        ASSERT_EQ(Write(writer.get(), source.get(), 0), S_OK);
    };
    writeWith("same.cube", "same.dpx");
    writeWith("swap.cube", "swap.dpx");
    writeWith("missing.cube", "none.dpx"); // no 3D LUT: the frame is still written
    Picture same, swapped, none;
    ASSERT_EQ(ReadFloat(OpenWithLut(Path("same.dpx"), 0x30000001, nullptr, 3).get(), 0, &same), S_OK);
    ASSERT_EQ(ReadFloat(OpenWithLut(Path("swap.dpx"), 0x30000001, nullptr, 3).get(), 0, &swapped), S_OK);
    ASSERT_EQ(ReadFloat(OpenWithLut(Path("none.dpx"), 0x30000001, nullptr, 3).get(), 0, &none), S_OK);
    ExpectPicturesNear(same, none, 2e-3f);
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 4; ++x) {
            EXPECT_NEAR(swapped.At(x, y)[0], same.At(x, y)[2], 2e-3f);
            EXPECT_NEAR(swapped.At(x, y)[2], same.At(x, y)[0], 2e-3f);
            EXPECT_NEAR(swapped.At(x, y)[1], same.At(x, y)[1], 2e-3f);
        }
}

TEST_F(DpxLut, AnOlderLutBufferInTheSettingsBecomesTheCurrentLut)
{
    Com<IKQMediaFileParser> parser = CreateParser(kDpxClass);
    ASSERT_EQ(parser->OpenFile(Wide(Path("o.dpx")).c_str(), 2), S_OK);
    void* block = nullptr;
    ULONG size = 0;
    ASSERT_EQ(parser->EditSettings(0, &block, &size), S_OK);
    // The 432-byte record, then an older (version 1) linear LUT buffer: the
    // version, custom and linear flags, then three channels of five doubles.
    std::vector<std::uint8_t> settings(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + 432);
    CoTaskMemFree(block);
    settings.insert(settings.end(), {1, 0, 0, 1});
    for (int c = 0; c < 3; ++c)
        for (double v : {0.0, 0.0, 1023.0, 64.0, 0.0}) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v, 8);
            for (int i = 0; i < 8; ++i)
                settings.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
    ASSERT_EQ(parser->SetSettings(settings.data(), static_cast<ULONG>(settings.size())), S_OK);
    Com<IKQParserLUTInfo> info = Query<IKQParserLUTInfo>(parser.get(), IID_IKQParserLUTInfo);
    ILUT* current = nullptr;
    ASSERT_EQ(info->GetLUT(&current), S_OK);
    ASSERT_NE(current, nullptr);
    _zmbUID kind{};
    current->GetComponentID(&kind);
    EXPECT_EQ(kind, CID_1DLinearLut);
    EXPECT_EQ(current->GetTag(), 4);
    // The settings now carry it as a current RGB LUT settings buffer.
    block = nullptr;
    size = 0;
    ASSERT_EQ(parser->EditSettings(0, &block, &size), S_OK);
    ASSERT_GT(size, 434u);
    const auto* out = static_cast<const std::uint8_t*>(block);
    EXPECT_GT(out[432] | (out[433] << 8), 5);
    CoTaskMemFree(block);
    // A buffer too short for its version is refused and the LUT stays.
    settings.resize(432 + 10);
    EXPECT_EQ(parser->SetSettings(settings.data(), static_cast<ULONG>(settings.size())), E_FAIL);
    ILUT* still = nullptr;
    info->GetLUT(&still);
    EXPECT_EQ(still, current);
}

TEST_F(DpxLut, AFailedLutStepLeavesTheImagesAsTheyWere)
{
    WriteAll(Path("f.dpx"), BuildDpx(RampDpx()));
    InvertingLut broken;
    broken.m_tables = false;
    {
        Com<IKQMediaFileParser> reader = OpenWithLut(Path("f.dpx"), 0x30000001, &broken, 3);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(reader->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        Com<IKQImage> image = FloatImage(2, 2, [](LONG, LONG, float* p) { p[0] = p[1] = p[2] = p[3] = 0.25f; });
        EXPECT_TRUE(FAILED(stream->ReadImage(image.get(), 0)));
        for (float v : PictureOf(image.get()).rgba)
            EXPECT_EQ(v, 0.25f);

        Com<IKQMediaFileParser> writer = OpenWithLut(Path("w.dpx"), 2, &broken, 3);
        Query<IKQColorManagedParser>(writer.get(), IID_IKQColorManagedParser)->SetLUTOption(1);
        EXPECT_EQ(Write(writer.get(), image.get(), 0), E_UNEXPECTED);
        EXPECT_FALSE(std::filesystem::exists(Path("w.dpx")));
    }
    EXPECT_EQ(broken.m_references, 1u);
}

TEST_F(DpxLut, TheCurrentLutShapesEveryFrameRead)
{
    DpxSpec spec;
    DpxElementSpec luma;
    luma.descriptor = 6;
    luma.depth = 8;
    luma.data = {0, 255, 0, 0, 51, 204, 0, 0};
    spec.elements.push_back(luma);
    WriteAll(Path("l.dpx"), BuildDpx(spec));
    InvertingLut lut;
    {
        Com<IKQMediaFileParser> parser = CreateParser(kDpxClass);
        ASSERT_EQ(parser->OpenFile(Wide(Path("l.dpx")).c_str(), 0x30000001), S_OK);
        Com<IKQParserLUTInfo> info = Query<IKQParserLUTInfo>(parser.get(), IID_IKQParserLUTInfo);
        ILUT* current = reinterpret_cast<ILUT*>(1);
        ASSERT_EQ(info->GetLUT(&current), S_OK);
        EXPECT_EQ(current, nullptr);
        ASSERT_EQ(info->SetLUT(reinterpret_cast<IUnknown*>(static_cast<ILUT*>(&lut))), S_OK);
        ASSERT_EQ(info->GetLUT(&current), S_OK);
        EXPECT_EQ(current, static_cast<ILUT*>(&lut));
        Picture picture;
        ASSERT_EQ(ReadFloat(parser.get(), 0, &picture), S_OK);
        EXPECT_NEAR(picture.At(0, 0)[0], 1.0f, 1e-6);
        EXPECT_NEAR(picture.At(1, 0)[1], 0.0f, 1e-6);
        EXPECT_NEAR(picture.At(0, 1)[2], 0.8f, 1e-3);
        EXPECT_EQ(picture.At(0, 1)[3], 1.0f); // alpha is not a LUT channel
        Com<IKQColorManagedParser> colour = Query<IKQColorManagedParser>(parser.get(), IID_IKQColorManagedParser);
        GUID space{};
        ASSERT_EQ(colour->GetColorSpace(&space), S_OK);
        EXPECT_EQ(space, ZMBToGUID(kLutIdentity));
    }
    EXPECT_EQ(lut.m_references, 1u); // the parser let go of the LUT
}

} // namespace
