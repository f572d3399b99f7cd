// The OpenEXR server: class factory, layer table, source information, reading
// through the curves and writing one file per frame.
#include "exr_file_parser.h"
#include "exr_stream_parser.h"
#include "exr_files.h"

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <corbel/lut_helpers.h>
#include <harlen/frame_limits.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tessel/edgecode.h>
#include <tovaline_testing/child_peak.h>
#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
STDAPI DllCanUnloadNow();

namespace {

template <typename T> using Com = platform::ComPtr<T>;

// Reads stream `index`, frame `frame`, into `image`, in the format it has (none, or one set by the caller).
HRESULT ReadInto(IKQMediaFileParser* parser, ULONG index, LONG frame, IKQImage* image)
{
    Com<IKQImageStreamParser> stream;
    const HRESULT hr = parser->GetStreamParser(1, index, IID_IKQImageStreamParser, stream.put_void());
    return FAILED(hr) ? hr : stream->ReadImage(image, frame);
}

class ExrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = std::string("olvaris_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_folder = tovaline_test::MakeTempFolder(name);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::filesystem::path Path(const std::string& name) const { return m_folder / name; }
    static std::wstring Wide(const std::filesystem::path& p) { return platform::FromUtf8(p.string()); }

    static void WriteFile(const std::filesystem::path& path, const std::vector<ChannelSpec>& channels,
                          const std::function<void(Imf::Header&)>& attributes = nullptr, int width = 4, int height = 3)
    {
        WriteExrFile(path, channels, attributes, width, height);
    }

    static Com<IKQMediaFileParser> NewParser()
    {
        Com<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_KQEXRFileParser, IID_IClassFactory, factory.put_void()), S_OK);
        Com<IKQMediaFileParser> parser;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQMediaFileParser, parser.put_void()), S_OK);
        return parser;
    }

    // The read of the first picture of `path` in a child process, which reports
    // its peak memory and its result: 1 when the file does not open.
    static tovaline_test::ChildRun ReadInChild(const std::filesystem::path& path)
    {
        return tovaline_test::RunInChild([&] {
            auto parser = NewParser();
            if (FAILED(parser->OpenFile(Wide(path).c_str(), 0x10000001)))
                return 1L;
            std::vector<float> rgba;
            LONG width = 0, height = 0;
            return static_cast<long>(Read(parser.get(), 1, 0, &rgba, &width, &height));
        });
    }

    // Reads stream `index`, frame `frame`, into an image without format.
    static HRESULT Read(IKQMediaFileParser* parser, ULONG index, LONG frame, std::vector<float>* rgba, LONG* width,
                        LONG* height)
    {
        Com<IKQImage> image;
        qbILCreateImage(IID_IKQImage, image.put_void());
        if (HRESULT hr = ReadInto(parser, index, frame, image.get()); FAILED(hr))
            return hr;
        image->GetSize(width, height);
        void* pixels = nullptr;
        image->GetPixels(&pixels);
        const auto* f = static_cast<const float*>(pixels);
        rgba->assign(f, f + static_cast<std::size_t>(*width) * *height * 4);
        return S_OK;
    }

    // Settings with the "Exposure" curve, exposure 0 and the linear preset: values pass as they are.
    static void PassValuesThrough(IKQMediaFileParser* parser)
    {
        olvaris::ExrSettings settings = static_cast<CKQEXRFileParser*>(parser)->Settings();
        settings.toneMapping = 1;
        const auto bytes = settings.ToBlock();
        EXPECT_EQ(parser->SetSettings(bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
        Com<IKQColorManagedParser> colour;
        parser->QueryInterface(IID_IKQColorManagedParser, colour.put_void());
        colour->SetLUTPreset(3);
    }

    // Frames written as they are, without the LUT conversion (which needs the LUT manager).
    static void WriteValuesAsGiven(IKQMediaFileParser* parser)
    {
        Com<IKQColorManagedParser> colour;
        parser->QueryInterface(IID_IKQColorManagedParser, colour.put_void());
        colour->SetLUTOption(1);
    }

    std::filesystem::path m_folder;
};

TEST_F(ExrTest, FactoryAndUnloadRules)
{
    Com<IClassFactory> factory;
    const GUID other = CLSID_KQCineonFileParser;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(other, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(DllGetClassObject(CLSID_KQEXRFileParser, IID_IClassFactory, factory.put_void()), S_OK);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_INVALIDARG);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQMediaFileParser, nullptr), E_POINTER);
    Com<IUnknown> outer = Com<IUnknown>(factory.get());
    Com<IKQMediaFileParser> parser;
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IKQMediaFileParser, parser.put_void()), CLASS_E_NOAGGREGATION);
    Com<IKQImageStreamParser> stream;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQImageStreamParser, stream.put_void()), E_NOINTERFACE);
    Com<IKQMetaDataParser> metadata;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQMetaDataParser, metadata.put_void()), S_OK);
    outer.reset();
    factory.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    metadata.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ExrTest, LayersTimecodeKeyCodeAndFormat)
{
    WriteFile(Path("shot_0001.exr"),
              {{"R", Imf::HALF, 0.5f},
               {"G", Imf::HALF, 0.25f},
               {"B", Imf::HALF, 0.125f},
               {"A", Imf::HALF, 1.0f},
               {"diffuse.r", Imf::HALF, 0.1f},
               {"diffuse.G", Imf::HALF, 0.2f},
               {"diffuse.B", Imf::HALF, 0.3f},
               {"specular.R", Imf::FLOAT, 0.4f},
               {"specular.G", Imf::FLOAT, 0.5f},
               {"specular.B", Imf::FLOAT, 0.6f},
               {"specular.A", Imf::FLOAT, 0.7f}},
              [](Imf::Header& h) {
                  Imf::addTimeCode(h, Imf::TimeCode(10, 0, 0, 12, true));
                  Imf::addKeyCode(h, Imf::KeyCode(5, 19, 123456, 42, 7));
                  Imf::addFramesPerSecond(h, Imf::Rational(24000, 1001));
              });
    auto parser = NewParser();
    ASSERT_EQ(parser->OpenFile(Wide(Path("shot_[1..3;4].exr")).c_str(), 1), S_OK);
    BOOL streams = 0;
    ASSERT_EQ(parser->HasStream(1, &streams), S_OK);
    EXPECT_EQ(streams, 4);
    tagKQImageStreamFormat format{};
    format.size = 56;
    ASSERT_EQ(parser->GetStreamFormat(1, 0, &format), S_OK);
    EXPECT_EQ(format.frames, 3);
    EXPECT_EQ(format.width, 4);
    EXPECT_EQ(format.height, 3);
    EXPECT_EQ(format.components, 4);
    EXPECT_EQ(format.bitsPerPixel, 128);
    EXPECT_NEAR(format.frameRate, 23.976, 1e-3);

    Com<IKQMetaDataParser> metadata;
    ASSERT_EQ(parser->QueryInterface(IID_IKQMetaDataParser, metadata.put_void()), S_OK);
    wchar_t name[64] = {};
    ASSERT_EQ(metadata->GetMetadataString(L"layer2_name", name, static_cast<LONG>(std::size(name))), S_OK);
    EXPECT_STREQ(name, L"specular(RGBA)");
    ASSERT_EQ(metadata->GetMetadataString(L"layer1_name", name, static_cast<LONG>(std::size(name))), S_OK);
    EXPECT_STREQ(name, L"diffuse(RGB)");
    EXPECT_EQ(metadata->HasMetadata(L"layer3_name"), 0);
    EXPECT_EQ(metadata->GetMetadataString(L"layer2_name", name, 29), E_INVALIDARG);

    Com<IKQParserSourceInfo> info;
    ASSERT_EQ(parser->QueryInterface(IID_IKQParserSourceInfo, info.put_void()), S_OK);
    LONG h = 0, m = 0, s = 0, f = 0;
    double rate = 0;
    BYTE drop = 0;
    ASSERT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), S_OK);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(f, 12);
    EXPECT_EQ(drop, 1);
    tagEDGECODE edge{};
    ASSERT_EQ(info->GetEdgeCode(&edge), S_OK);
    EXPECT_EQ(edge.count, 42);
    EXPECT_EQ(edge.offset, 7u);
    // No source name: the clip's tape name comes from its folder, as for other sequences.
    wchar_t source[8] = {};
    EXPECT_EQ(info->GetSourceName(8, source), E_FAIL);
    EXPECT_STREQ(source, L"");

    // Stream 2 reads the diffuse layer (half), stream 3 the specular layer (float).
    PassValuesThrough(parser.get());
    std::vector<float> rgba;
    LONG width = 0, height = 0;
    ASSERT_EQ(Read(parser.get(), 2, 0, &rgba, &width, &height), S_OK);
    EXPECT_NEAR(rgba[0], 0.1f, 1e-3);
    EXPECT_NEAR(rgba[2], 0.3f, 1e-3);
    ASSERT_EQ(Read(parser.get(), 3, 0, &rgba, &width, &height), S_OK);
    EXPECT_NEAR(rgba[1], 0.5f, 1e-6);
    EXPECT_NEAR(rgba[3], 0.7f, 1e-6);
    ASSERT_EQ(Read(parser.get(), 0, 0, &rgba, &width, &height), S_OK);
    EXPECT_NEAR(rgba[0], 0.5f, 1e-3);
    EXPECT_EQ(Read(parser.get(), 0, 1, &rgba, &width, &height), E_FAIL); // frame 2 is missing
}

TEST_F(ExrTest, TextTimecodesAreReadByTheirCharacters)
{
    struct Case {
        const char* text;
        HRESULT result;
        LONG frames;
        BYTE drop;
    };
    for (const Case& c :
         {Case{"10:00:00;12", S_OK, 12, 1}, Case{"10:00:00:12", S_OK, 12, 0}, Case{"10:00", E_FAIL, 0, 0}}) {
        WriteFile(Path("t.exr"), {{"R", Imf::HALF, 0}},
                  [&](Imf::Header& h) { h.insert("timeCode", Imf::StringAttribute(c.text)); });
        auto parser = NewParser();
        ASSERT_EQ(parser->OpenFile(Wide(Path("t.exr")).c_str(), 0x10000001), S_OK);
        Com<IKQParserSourceInfo> info;
        parser->QueryInterface(IID_IKQParserSourceInfo, info.put_void());
        LONG h = 0, m = 0, s = 0, f = 0;
        double rate = 0;
        BYTE drop = 0;
        EXPECT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), c.result) << c.text;
        if (c.result == S_OK) {
            EXPECT_EQ(h, 10);
            EXPECT_EQ(f, c.frames);
            EXPECT_EQ(drop, c.drop) << c.text;
        }
    }
}

TEST_F(ExrTest, CurvesAndDataWindow)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> out(8);
    const float in[8] = {0.5f, -1.0f, inf, std::nanf(""), 0.25f, 0.0f, 2.0f, inf};
    const float top = std::numeric_limits<float>::max();
    CKQEXRImageStreamParser::ApplyExposure(in, out.data(), 2, 0.0f, 1.0f);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], top);  // +inf is the brightest value, which clips to white
    EXPECT_EQ(out[3], 0.0f); // not-a-number alpha
    EXPECT_EQ(out[7], top);
    CKQEXRImageStreamParser::ApplyExposure(in, out.data(), 2, 1.0f, 1.0f);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], top); // no overflow past the largest float
    CKQEXRImageStreamParser::ApplyToneMapping(in, out.data(), 2, 0.0f, 2.2f);
    EXPECT_TRUE(std::isfinite(out[2]) && out[2] > 1.0f) << out[2];
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_NEAR(CKQEXRImageStreamParser::FindKneeFactor(31.0, std::pow(2.0, 3.5) - 1), 0.18487, 1e-4);
    const float grey[4] = {0.18f, 1.0f, 32.0f / std::pow(2.0f, 2.47393f), 1.0f};
    CKQEXRImageStreamParser::ApplyToneMapping(grey, out.data(), 1, 0.0f, 2.2f);
    EXPECT_NEAR(out[0], std::pow(2.0, -3.5 / 2.2), 1e-3);
    EXPECT_NEAR(out[1], 0.6445, 1e-3);
    EXPECT_NEAR(out[2], 1.0, 1e-3);

    // A data window 10 to 13 across and 4 to 7 down from the corner of a 20 x 20
    // display window, at the origin and far from it, stored as RGBA, as luminance
    // and as luminance with chroma: the frame is 20 x 20, the data window's first
    // pixel is frame pixel (10, 4), and what lies outside it is black.
    const struct {
        const char* name;
        Imath::V2i origin;
        Imf::RgbaChannels channels;
    } cases[] = {
        {"RGBA", Imath::V2i(0, 0), Imf::WRITE_RGBA},
        {"RGBA far from the origin", Imath::V2i(-1000000000, 1000000000), Imf::WRITE_RGBA},
        {"luminance", Imath::V2i(0, 0), Imf::WRITE_YA},
        {"luminance and chroma far from the origin", Imath::V2i(-1000000000, 1000000000), Imf::WRITE_YCA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Imath::V2i origin = c.origin;
        Imf::Header header(20, 20);
        header.displayWindow() = Imath::Box2i(origin, origin + Imath::V2i(19, 19));
        header.dataWindow() = Imath::Box2i(origin + Imath::V2i(10, 4), origin + Imath::V2i(13, 7));
        // Grey pixels, which luminance and chroma keep exactly.
        std::vector<Imf::Rgba> pixels(16, Imf::Rgba(0.0f, 0.0f, 0.0f, 1.0f));
        pixels[0] = Imf::Rgba(0.75f, 0.75f, 0.75f, 1.0f);
        {
            // The library takes a base that its window's first pixel brings back to the buffer.
            const std::uintptr_t first = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(origin.x) + 10) +
                                         static_cast<std::uintptr_t>(static_cast<std::intptr_t>(origin.y) + 4) * 4;
            Imf::RgbaOutputFile file(Path("w.exr").c_str(), header, c.channels);
            file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(reinterpret_cast<std::uintptr_t>(pixels.data()) -
                                                             first * sizeof(Imf::Rgba)),
                                1, 4);
            file.writePixels(4);
        }
        auto parser = NewParser();
        ASSERT_EQ(parser->OpenFile(Wide(Path("w.exr")).c_str(), 0x10000001), S_OK);
        PassValuesThrough(parser.get());
        std::vector<float> rgba;
        LONG width = 0, height = 0;
        ASSERT_EQ(Read(parser.get(), 1, 0, &rgba, &width, &height), S_OK);
        ASSERT_EQ(width, 20);
        ASSERT_EQ(height, 20);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgba[4 * (4 * 20 + 10) + k], 0.75f, 1e-3f) << "channel " << k;
        EXPECT_NEAR(rgba[4 * (4 * 20 + 11)], 0.0f, 1e-3f);
        EXPECT_FLOAT_EQ(rgba[4 * (7 * 20 + 13) + 3], 1.0f);
        EXPECT_EQ(rgba[4 * (4 * 20 + 9) + 3], 0.0f);
        EXPECT_EQ(rgba[4 * (8 * 20 + 10) + 3], 0.0f);
        EXPECT_EQ(rgba[4 * (3 * 20 + 10) + 3], 0.0f);
        EXPECT_EQ(rgba[4 * (7 * 20 + 14) + 3], 0.0f);
    }
}

// The curves by their table give the formula's bytes at every half, at the values
// between halves (which the table leaves to the formula) and at floats no half
// holds, whatever the exposure, gamma and curve.
TEST(ExrCurves, TheTableGivesTheFormulasBytesAtEveryHalfAndEveryOtherValue)
{
    std::vector<float> in;
    for (unsigned bits = 0; bits < 0x10000; ++bits) {
        Imath::half h;
        h.setBits(static_cast<unsigned short>(bits));
        const float v = h;
        in.insert(in.end(), {v, std::nextafter(v, std::numeric_limits<float>::infinity()),
                             std::nextafter(v, -std::numeric_limits<float>::infinity()), v});
    }
    for (const float v : {1e-40f, -1e-40f, 1e-30f, 65520.0f, 1e5f, 3.4e38f, -3.4e38f, std::nanf("1")})
        in.insert(in.end(), {v, -v, v * 0.5f, v});
    const std::size_t pixels = in.size() / 4;
    const struct {
        bool toneMapping;
        float exposure, gamma;
    } settings[] = {{true, 0.0f, 2.2f},  {true, 1.5f, 2.2f},  {true, -2.25f, 1.0f}, {true, 0.3f, 1.8f},
                    {false, 0.0f, 1.0f}, {false, 2.5f, 2.2f}, {false, -1.0f, 1.8f}};
    for (const auto& setting : settings) {
        SCOPED_TRACE(testing::Message() << (setting.toneMapping ? "tone map" : "exposure") << ", exposure "
                                        << setting.exposure << ", gamma " << setting.gamma);
        std::vector<float> formula(in.size()), table(in.size()), portable(in.size());
        if (setting.toneMapping)
            CKQEXRImageStreamParser::ApplyToneMapping(in.data(), formula.data(), pixels, setting.exposure,
                                                      setting.gamma);
        else
            CKQEXRImageStreamParser::ApplyExposure(in.data(), formula.data(), pixels, setting.exposure, setting.gamma);
        const olvaris::ToneCurve curve(setting.toneMapping, setting.exposure, setting.gamma);
        const olvaris::ToneTable byTable(curve);
        byTable.Apply(in.data(), table.data(), pixels);
        byTable.ApplyPortably(in.data(), portable.data(), pixels);
        int differ = 0;
        for (std::size_t i = 0; i < in.size(); ++i)
            if ((std::memcmp(&formula[i], &table[i], sizeof(float)) != 0 ||
                 std::memcmp(&formula[i], &portable[i], sizeof(float)) != 0) &&
                differ++ < 3)
                ADD_FAILURE() << "value " << in[i] << " (sample " << i << "): " << table[i] << " by the table, "
                              << portable[i] << " by it one value at a time, " << formula[i] << " by the formula";
        EXPECT_EQ(differ, 0);
        // A file's halves taken by their bits, in every channel, alpha too.
        std::vector<std::uint16_t> halves;
        std::vector<float> asFloats;
        for (unsigned bits = 0; bits < 0x10000; ++bits)
            for (const unsigned value : {bits, bits ^ 0x8000u, (bits + 1) & 0xffffu, bits}) {
                Imath::half h;
                h.setBits(static_cast<unsigned short>(value));
                halves.push_back(static_cast<std::uint16_t>(value));
                asFloats.push_back(h);
            }
        std::vector<float> halfFormula(asFloats.size()), byBits(asFloats.size());
        curve.Apply(asFloats.data(), halfFormula.data(), asFloats.size() / 4);
        byTable.ApplyToHalves(halves.data(), byBits.data(), halves.size() / 4);
        differ = 0;
        for (std::size_t i = 0; i < halves.size(); ++i)
            if (std::memcmp(&halfFormula[i], &byBits[i], sizeof(float)) != 0 && differ++ < 3)
                ADD_FAILURE() << "half " << std::hex << halves[i] << std::dec << " (sample " << i << "): " << byBits[i]
                              << " by its bits, " << halfFormula[i] << " by the formula";
        EXPECT_EQ(differ, 0);
        // The kept table of the same settings is this one's, and gives the same bytes.
        const auto kept = olvaris::ToneTable::For(setting.toneMapping, setting.exposure, setting.gamma);
        EXPECT_TRUE(kept->Curve().Matches(setting.toneMapping, setting.exposure, setting.gamma));
        EXPECT_EQ(kept, olvaris::ToneTable::For(setting.toneMapping, setting.exposure, setting.gamma));
        kept->Apply(in.data(), table.data(), pixels);
        EXPECT_EQ(std::memcmp(formula.data(), table.data(), formula.size() * sizeof(float)), 0);
    }
}

// The settings the curves' tests take: the tone map and the exposure alone, at
// several exposures and gammas.
struct CurveSetting {
    bool toneMapping;
    float exposure, gamma;
};
const CurveSetting kCurveSettings[] = {{true, 0.0f, 2.2f},  {true, 1.5f, 2.2f},  {true, -2.25f, 1.0f},
                                       {true, 0.3f, 1.8f},  {false, 0.0f, 1.0f}, {false, 2.5f, 2.2f},
                                       {false, -1.0f, 1.8f}};

// Whether `got` is the formula's `want` within the float curve's bound: a colour
// within its share of the formula's value, alpha and every value the formula
// takes itself bit for bit.
bool WithinTheFloatBound(float got, float want)
{
    return std::memcmp(&got, &want, sizeof got) == 0 ||
           std::fabs(static_cast<double>(got) - want) <= olvaris::ToneTable::kBetweenHalvesBound * std::fabs(want);
}

// A file of floats takes the curve between the entries of the halves about each
// value: within the stated bound of the formula at every half, at the floats
// between them, at floats spread over every exponent and at those no half is
// near (below 2^-14, past 65504, infinities, not-a-number, negatives), whatever
// the exposure, gamma and curve; one value at a time it gives the same bytes.
TEST(ExrCurves, TheFloatCurveComesWithinItsBoundOfTheFormulaAtEveryValue)
{
    std::vector<float> in;
    for (unsigned bits = 0; bits < 0x10000; ++bits) {
        Imath::half h;
        h.setBits(static_cast<unsigned short>(bits));
        const float v = h;
        in.insert(in.end(), {v, std::nextafter(v, std::numeric_limits<float>::infinity()),
                             std::nextafter(v, -std::numeric_limits<float>::infinity()), v});
    }
    std::uint32_t state = 2027;
    for (int exponent = -40; exponent <= 40; ++exponent)
        for (int i = 0; i < 2048; ++i) {
            state = state * 1664525u + 1013904223u;
            const float v = std::ldexp(1.0f + static_cast<float>(state >> 8) * 0x1p-24f, exponent);
            in.insert(in.end(), {v, std::nextafter(v, 0.0f), -v, v});
        }
    for (const float v : {0x1p-14f, std::nextafter(0x1p-14f, 0.0f), 65504.0f, std::nextafter(65504.0f, 0.0f), 65520.0f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::nanf("1"), -0.0f, 1e-40f, 3.4e38f})
        in.insert(in.end(), {v, -v, v * 0.5f, v});
    const std::size_t pixels = in.size() / 4;
    for (const CurveSetting& setting : kCurveSettings) {
        SCOPED_TRACE(testing::Message() << (setting.toneMapping ? "tone map" : "exposure") << ", exposure "
                                        << setting.exposure << ", gamma " << setting.gamma);
        const olvaris::ToneCurve curve(setting.toneMapping, setting.exposure, setting.gamma);
        const olvaris::ToneTable table(curve);
        std::vector<float> formula(in.size()), wide(in.size()), portable(in.size());
        curve.Apply(in.data(), formula.data(), pixels);
        table.ApplyBetweenHalves(in.data(), wide.data(), pixels);
        table.ApplyBetweenHalvesPortably(in.data(), portable.data(), pixels);
        int differ = 0;
        double worst = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (formula[i] > 0)
                worst = std::max(worst, std::fabs(static_cast<double>(wide[i]) - formula[i]) / formula[i]);
            const bool same = std::memcmp(&wide[i], &formula[i], sizeof(float)) == 0;
            if (!(i % 4 == 3 ? same : WithinTheFloatBound(wide[i], formula[i])) && differ++ < 3)
                ADD_FAILURE() << "value " << in[i] << " (sample " << i << "): " << wide[i] << " between halves, "
                              << formula[i] << " by the formula";
        }
        EXPECT_EQ(differ, 0) << "the largest difference " << worst << " of the formula's value";
        EXPECT_EQ(std::memcmp(wide.data(), portable.data(), wide.size() * sizeof(float)), 0);
        // A pixel count of any parity: the last pixel alone gives the same bytes.
        std::vector<float> odd(4 * 3);
        table.ApplyBetweenHalves(in.data() + 4 * 1001, odd.data(), 3);
        EXPECT_EQ(std::memcmp(odd.data(), wide.data() + 4 * 1001, odd.size() * sizeof(float)), 0);
    }
}

TEST_F(ExrTest, BadFilesAndUintLayers)
{
    WriteFile(Path("u.exr"), {{"R", Imf::HALF, 0}, {"id.R", Imf::UINT, 5}});
    auto parser = NewParser();
    ASSERT_EQ(parser->OpenFile(Wide(Path("u.exr")).c_str(), 0x10000001), S_OK);
    std::vector<float> rgba;
    LONG width = 0, height = 0;
    // A layer of uint samples reads as their values, like half and float ones.
    PassValuesThrough(parser.get());
    ASSERT_EQ(Read(parser.get(), 2, 0, &rgba, &width, &height), S_OK);
    EXPECT_FLOAT_EQ(rgba[0], 5.0f);
    EXPECT_FLOAT_EQ(rgba[1], 0.0f); // the layer has no green
    Com<IKQImageStreamParser> stream;
    EXPECT_EQ(parser->GetStreamParser(1, 3, IID_IKQImageStreamParser, stream.put_void()), E_INVALIDARG);

    // A pattern whose first file is missing fails to open even when later frames exist.
    WriteFile(Path("s_2.exr"), {{"R", Imf::HALF, 0}});
    EXPECT_EQ(NewParser()->OpenFile(Wide(Path("s_[1..2].exr")).c_str(), 1), E_FAIL);
    // A file that is no EXR, and a truncated one.
    std::FILE* junk = std::fopen(Path("j.exr").c_str(), "wb");
    std::fputs("not an image", junk);
    std::fclose(junk);
    EXPECT_EQ(NewParser()->OpenFile(Wide(Path("j.exr")).c_str(), 0x10000001), E_FAIL);
    std::filesystem::resize_file(Path("u.exr"), std::filesystem::file_size(Path("u.exr")) - 20);
    // The truncated one is named by where its last chunk ends.
    auto truncated = NewParser();
    harlen::TakeWhyRefused();
    truncated->OpenFile(Wide(Path("u.exr")).c_str(), 0x10000001);
    EXPECT_TRUE(FAILED(Read(truncated.get(), 1, 0, &rgba, &width, &height)));
    EXPECT_EQ(harlen::TakeWhyRefused().rfind(L"its pixel data ends at byte ", 0), 0u);

    // Settings of another version leave the settings as they were.
    olvaris::ExrSettings settings;
    settings.version = 2;
    settings.exposure = 3.0;
    auto bytes = settings.ToBlock();
    bytes[0] = 2;
    EXPECT_EQ(parser->SetSettings(bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
    EXPECT_EQ(parser->SetSettings(nullptr, 0), S_OK);
    void* block = nullptr;
    ULONG size = 0;
    auto writer = NewParser();
    writer->OpenFile(Wide(Path("u.exr")).c_str(), 0x10000002);
    ASSERT_EQ(writer->SetSettings(bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
    ASSERT_EQ(writer->EditSettings(0, &block, &size), S_OK);
    ASSERT_EQ(size, 1336u);
    olvaris::ExrSettings back;
    ASSERT_TRUE(back.FromBlock(static_cast<const std::uint8_t*>(block), size));
    EXPECT_EQ(back.exposure, 0.0);
    CoTaskMemFree(block);
    ULONG caps = 0;
    parser->GetCapabilities(1, 2, &caps);
    EXPECT_EQ(caps, 0xA2u);
    parser->GetCapabilities(2, 1, &caps);
    EXPECT_EQ(caps, 0x82u);
    parser->GetCapabilities(2, 2, &caps);
    EXPECT_EQ(caps, 0u);
}

TEST_F(ExrTest, AHugeClaimedFrameIsRefusedBeforeItIsAllocated)
{
    // Files whose header claims 16000 x 16000 but that hold one line: the read
    // is refused in a child process whose peak memory stays far below the 4 GB
    // a float frame of that size would take (the child's resident size at its
    // start, the sanitizer's shadow included, is not counted).
    for (Imf::Compression compression : {Imf::NO_COMPRESSION, Imf::ZIP_COMPRESSION}) {
        SCOPED_TRACE(static_cast<int>(compression));
        const std::filesystem::path path = Path("huge.exr");
        {
            Imf::Header header(16000, 16000);
            header.compression() = compression;
            header.channels().insert("R", Imf::Channel(Imf::HALF));
            std::vector<Imath::half> line(16000, Imath::half(0.5f));
            Imf::FrameBuffer buffer;
            buffer.insert("R", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(line.data()), 2, 0));
            Imf::OutputFile out(path.c_str(), header);
            out.setFrameBuffer(buffer);
            out.writePixels(1);
        }
        ASSERT_LT(std::filesystem::file_size(path), 1u << 20);
        const tovaline_test::ChildRun run = ReadInChild(path);
        ASSERT_TRUE(run.exited) << "signal " << run.signal;
        EXPECT_TRUE(run.result == 1 || FAILED(static_cast<HRESULT>(run.result))) << std::hex << run.result;
        EXPECT_LT(run.growthKB, 100 * 1024) << "peak growth in KB";
    }
}

// An OpenEXR file written field by field: one half channel "R" over a window of
// width x height, the attributes the library needs and `extra` ones, then an
// offset table of `chunks` entries and `data` bytes (all zero). The display
// window is the data window unless `display` gives its value (Box), or is
// empty to leave it out.
struct HandExr {
    std::string bytes;

    static std::string I32(std::int32_t v)
    {
        std::string out;
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
        return out;
    }
    static std::string Attr(const std::string& name, const std::string& type, const std::string& value,
                            std::int32_t claimed = -1)
    {
        return name + '\0' + type + '\0' + I32(claimed < 0 ? static_cast<std::int32_t>(value.size()) : claimed) +
               value;
    }
    static std::string Box(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1)
    {
        return I32(x0) + I32(y0) + I32(x1) + I32(y1);
    }
    HandExr(std::int32_t width, std::int32_t height, std::uint32_t flags, const std::string& extra, std::size_t chunks,
            std::size_t data, char compression = 0, const std::optional<std::string>& display = std::nullopt)
    {
        bytes = std::string("\x76\x2f\x31\x01", 4) + I32(static_cast<std::int32_t>(2 | flags));
        const std::string one = I32(1);
        const std::string channel = std::string("R\0", 2) + one + std::string(4, '\0') + one + one + '\0';
        const std::string window = I32(0) + I32(0) + I32(width - 1) + I32(height - 1);
        bytes +=
            Attr("channels", "chlist", channel) + Attr("compression", "compression", std::string(1, compression)) +
            Attr("dataWindow", "box2i", window) +
            (display && display->empty() ? std::string() : Attr("displayWindow", "box2i", display.value_or(window))) +
            Attr("lineOrder", "lineOrder", std::string(1, '\0')) +
            Attr("pixelAspectRatio", "float", std::string("\x00\x00\x80\x3f", 4)) +
            Attr("screenWindowCenter", "v2f", std::string(8, '\0')) +
            Attr("screenWindowWidth", "float", std::string("\x00\x00\x80\x3f", 4)) + extra + '\0';
        bytes += std::string(chunks * 8 + data, '\0');
        // A line of one uncompressed chunk holds its half samples, found by the
        // walk the zero table entry asks for.
        const std::size_t lineBytes = 2 * static_cast<std::size_t>(width);
        if (height == 1 && chunks == 1 && compression == 0 && flags == 0 && data == 8 + lineBytes)
            bytes.replace(bytes.size() - data + 4, 4, I32(static_cast<std::int32_t>(lineBytes)));
    }
};

TEST_F(ExrTest, HeadersAreCheckedBeforeTheLibraryAllocatesWhatTheyClaim)
{
    // Files written by the library pass, scan lines and tiles with their levels.
    WriteFile(Path("plain.exr"), {{"R", Imf::HALF, 0.5f}, {"G", Imf::FLOAT, 0.25f}});
    EXPECT_EQ(CheckExrFile(Path("plain.exr").string()), S_OK);
    {
        Imf::Header header(5, 3);
        header.channels().insert("R", Imf::Channel(Imf::HALF));
        header.setTileDescription(Imf::TileDescription(2, 2, Imf::MIPMAP_LEVELS));
        header.compression() = Imf::ZIP_COMPRESSION;
        Imf::TiledOutputFile out(Path("tiled.exr").c_str(), header);
        std::vector<Imath::half> pixels(15, Imath::half(0.5f));
        Imf::FrameBuffer buffer;
        buffer.insert("R", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(pixels.data()), 2, 10));
        out.setFrameBuffer(buffer);
        for (int level = 0; level < out.numLevels(); ++level)
            out.writeTiles(0, out.numXTiles(level) - 1, 0, out.numYTiles(level) - 1, level);
    }
    EXPECT_EQ(CheckExrFile(Path("tiled.exr").string()), S_OK);

    const std::string tiles1x1 = HandExr::Attr("tiles", "tiledesc", HandExr::I32(1) + HandExr::I32(1) + '\0');
    const struct {
        const char* what;
        HandExr file;
        HRESULT expected;
    } cases[] = {
        {"2 x 1 with its table and lines", HandExr(2, 1, 0, "", 1, 12), S_OK},
        {"an attribute of an unknown type claiming 1.6 GB",
         HandExr(2, 1, 0, HandExr::Attr("note", "mystery", "abcd", 0x64000000), 1, 12), E_FAIL},
        {"a line offset table past the end", HandExr(2, 30000, 0, "", 10, 0), E_FAIL},
        {"uncompressed lines past the end", HandExr(2000, 2000, 0, "", 2000, 100), E_FAIL},
        // 16500 x 16500 pixels of DWAB (256 lines a chunk), its table and data in the file.
        {"a window over the ceiling", HandExr(16500, 16500, 0, "", 65, 200000, 9), harlen::KQ_E_FRAME_TOO_LARGE},
        // The frame is float RGBA: at 16384 x 16384 one byte more than an image holds.
        {"a window at the ceiling", HandExr(16384, 16384, 0, "", 64, 200000, 9), E_FAIL},
        {"a window under the ceiling", HandExr(16384, 16383, 0, "", 64, 200000, 9), S_OK},
        {"1 x 1 tiles over 16000 x 16000", HandExr(16000, 16000, 0x200, tiles1x1, 0, 4096), E_FAIL},
        {"a channel list longer than its size", HandExr(2, 1, 0, HandExr::Attr("more", "chlist", "G", 1), 1, 12),
         E_FAIL},
        {"a float of 8 bytes", HandExr(2, 1, 0, HandExr::Attr("gain", "float", std::string(8, '\0')), 1, 12), E_FAIL},
        {"a string list entry past its size",
         HandExr(2, 1, 0, HandExr::Attr("names", "stringvector", HandExr::I32(0x40000000) + "ab"), 1, 12), E_FAIL},
        {"a display window over the ceiling", HandExr(2, 1, 0, "", 1, 12, 0, HandExr::Box(0, 0, 16499, 16499)),
         harlen::KQ_E_FRAME_TOO_LARGE},
        {"a display window at the ceiling", HandExr(2, 1, 0, "", 1, 12, 0, HandExr::Box(-8192, -8192, 8191, 8191)),
         E_FAIL},
        {"a display window under the ceiling", HandExr(2, 1, 0, "", 1, 12, 0, HandExr::Box(-8192, -8192, 8191, 8190)),
         S_OK},
        {"a display window inside out", HandExr(2, 1, 0, "", 1, 12, 0, HandExr::Box(5, 5, 0, 0)), E_FAIL},
        {"no display window", HandExr(2, 1, 0, "", 1, 12, 0, std::string()), E_FAIL},
        {"tiles of 0 x 0", HandExr(2, 1, 0x200, HandExr::Attr("tiles", "tiledesc", std::string(9, '\0')), 1, 12),
         E_FAIL},
        // Deep lines of ZIP (16 lines a chunk) inside a display window of 1920 x 1080.
        {"a deep data window 8,166,272 pixels wide",
         HandExr(8166272, 16, 0x800, "", 1, 4096, 3, HandExr::Box(0, 0, 1919, 1079)), harlen::KQ_E_FRAME_TOO_LARGE},
        {"a deep data window whose sample counts the file cannot hold",
         HandExr(16384, 16384, 0x800, "", 1024, 4096, 3, HandExr::Box(0, 0, 1919, 1079)), E_FAIL},
        {"a deep data window whose sample counts the file can hold",
         HandExr(1920, 1080, 0x800, "", 68, 4096, 3, HandExr::Box(0, 0, 1919, 1079)), S_OK},
        {"a side over the ceiling", HandExr(40000, 2, 0, "", 2, 200000, 0), harlen::KQ_E_FRAME_TOO_LARGE},
        {"a side at the ceiling", HandExr(32768, 2, 0, "", 2, 200000, 3), S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path path = Path("hand.exr");
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(out);
        std::fwrite(c.file.bytes.data(), 1, c.file.bytes.size(), out);
        std::fclose(out);
        EXPECT_EQ(CheckExrFile(path.string()), c.expected);
        // A frame past the ceiling keeps its code, which the scan names; other faults are E_FAIL.
        if (c.expected != S_OK) {
            EXPECT_EQ(NewParser()->OpenFile(Wide(path).c_str(), 0x10000001),
                      c.expected == harlen::KQ_E_FRAME_TOO_LARGE ? c.expected : E_FAIL);
        }
    }
}

TEST_F(ExrTest, ATileIsHeldToTheBytesOfItsChannels)
{
    // 17 KB files whose 16 x 16 pictures of 600 half channels come in tiles
    // of 1024 x 1024: each tile the library reads would take 1.26 GB.
    for (const char* name : {"tile-1024-600-channels.exr", "tile-1024-600-channels-zip.exr"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path =
            (std::filesystem::path(TOVALINE_TEST_DATA) / "../../fuzz/corpus" / name).lexically_normal();
        ASSERT_TRUE(std::filesystem::exists(path));
        harlen::TakeWhyRefused();
        EXPECT_EQ(CheckExrFile(path.string()), E_FAIL);
        EXPECT_EQ(harlen::TakeWhyRefused(), L"its tile of 1,024 x 1,024 pixels of 600 channels takes 1,258,291,200 "
                                            L"bytes, more than the picture of 16 x 16 pixels it tiles");
        EXPECT_EQ(NewParser()->OpenFile(Wide(path).c_str(), 0x10000001), E_FAIL);
    }
    // The same picture in tiles of 64 x 64, as the library writes it, is read.
    Imf::Header header(16, 16);
    for (int c = 0; c < 600; ++c)
        header.channels().insert("c" + std::to_string(c), Imf::Channel(Imf::HALF));
    header.channels().insert("R", Imf::Channel(Imf::HALF));
    header.setTileDescription(Imf::TileDescription(64, 64, Imf::ONE_LEVEL));
    header.compression() = Imf::ZIP_COMPRESSION;
    {
        Imf::TiledOutputFile out(Path("many.exr").c_str(), header);
        std::vector<Imath::half> red(256, Imath::half(0.5f));
        Imf::FrameBuffer buffer;
        buffer.insert("R", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(red.data()), 2, 32));
        out.setFrameBuffer(buffer);
        out.writeTiles(0, 0, 0, 0);
    }
    EXPECT_EQ(CheckExrFile(Path("many.exr").string()), S_OK);
    auto parser = NewParser();
    ASSERT_EQ(parser->OpenFile(Wide(Path("many.exr")).c_str(), 0x10000001), S_OK);
    std::vector<float> rgba;
    LONG width = 0, height = 0;
    ASSERT_EQ(Read(parser.get(), 1, 0, &rgba, &width, &height), S_OK);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
}

// A mip-map's level halves both its sides, so a chunk's two level numbers are
// one: oiiotool's texture whose first chunk is made to give levels (1, 0) or
// (0, 1) is left out at the scan in those words, where the library fails on its
// read; the texture as written, and a rip-map whose levels differ by right, pass.
TEST_F(ExrTest, AMipMapsChunkGivesOneLevelNumberForBothSides)
{
    if (!tovaline_test::media::HaveProgram("oiiotool"))
        GTEST_SKIP() << "oiiotool is not installed";
    int status = 0;
    const std::string out = tovaline_test::media::RunProgram(
        "oiiotool --pattern checker 200x120 3 -d half -otex " + Path("texture.exr").string() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    std::ifstream in(Path("texture.exr"), std::ios::binary);
    const std::vector<char> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= std::uint32_t(static_cast<unsigned char>(written.at(at + i))) << (8 * i);
        return value;
    };
    // The header's attributes (name, type, size, value) end at an empty name; the
    // chunk offset table follows, its first entry the first chunk's place.
    const auto pastText = [&](std::size_t from) {
        while (written.at(from) != '\0')
            ++from;
        return from + 1;
    };
    std::size_t at = 8;
    while (written.at(at) != '\0') {
        at = pastText(pastText(at));
        at += 4 + word(at);
    }
    const std::size_t chunk = word(at + 1);
    ASSERT_LT(chunk + 20, written.size());
    ASSERT_EQ(word(chunk + 8), 0u);
    ASSERT_EQ(word(chunk + 12), 0u);
    harlen::TakeWhyRefused();
    EXPECT_EQ(CheckExrFile(Path("texture.exr").string()), S_OK);
    for (const auto& [x, y] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{2, 1}}) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        std::vector<char> bytes = written;
        bytes[chunk + 8] = static_cast<char>(x);
        bytes[chunk + 12] = static_cast<char>(y);
        const std::filesystem::path path = Path("levels.exr");
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_EQ(CheckExrFile(path.string()), E_FAIL);
        EXPECT_EQ(harlen::TakeWhyRefused(), L"its chunk at byte " + harlen::GroupedDigits(chunk) +
                                                L" gives tile level numbers " + std::to_wstring(x) + L" and " +
                                                std::to_wstring(y) +
                                                L", where its part is a mip-map, whose levels are numbered alike "
                                                L"along both sides");
        EXPECT_EQ(NewParser()->OpenFile(Wide(path).c_str(), 0x10000001), E_FAIL);
    }
    // A tile that the part has, named by a chunk at another tile's place in the
    // table, is left out as well: the library reads a tile by its place and takes
    // only the chunk that names it.
    for (const auto& [tx, ty, level] :
         {std::tuple{0, 0, 1}, std::tuple{0, 0, 2}, std::tuple{1, 0, 0}, std::tuple{0, 1, 0}}) {
        SCOPED_TRACE(std::to_string(tx) + ", " + std::to_string(ty) + " of level " + std::to_string(level));
        std::vector<char> bytes = written;
        bytes[chunk] = static_cast<char>(tx);
        bytes[chunk + 4] = static_cast<char>(ty);
        bytes[chunk + 8] = bytes[chunk + 12] = static_cast<char>(level);
        const std::filesystem::path path = Path("placed.exr");
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_EQ(CheckExrFile(path.string()), E_FAIL);
        EXPECT_EQ(harlen::TakeWhyRefused(), L"its chunk at byte " + harlen::GroupedDigits(chunk) + L" gives tile " +
                                                std::to_wstring(tx) + L", " + std::to_wstring(ty) + L" of level " +
                                                std::to_wstring(level) + L", " + std::to_wstring(level) +
                                                L", where its offset table puts tile 0, 0 of level 0, 0");
        EXPECT_EQ(NewParser()->OpenFile(Wide(path).c_str(), 0x10000001), E_FAIL);
    }
    // A rip-map, as the library writes it, holds every pair of levels.
    {
        Imf::Header header(20, 6);
        header.channels().insert("R", Imf::Channel(Imf::HALF));
        header.setTileDescription(Imf::TileDescription(4, 4, Imf::RIPMAP_LEVELS));
        header.compression() = Imf::ZIP_COMPRESSION;
        Imf::TiledOutputFile rip(Path("rip.exr").c_str(), header);
        std::vector<Imath::half> pixels(120, Imath::half(0.5f));
        Imf::FrameBuffer buffer;
        buffer.insert("R", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(pixels.data()), 2, 40));
        rip.setFrameBuffer(buffer);
        for (int ly = 0; ly < rip.numYLevels(); ++ly)
            for (int lx = 0; lx < rip.numXLevels(); ++lx)
                rip.writeTiles(0, rip.numXTiles(lx) - 1, 0, rip.numYTiles(ly) - 1, lx, ly);
    }
    EXPECT_EQ(CheckExrFile(Path("rip.exr").string()), S_OK);
}

TEST_F(ExrTest, TheFindingsAreLeftOutBeforeTheirClaimsAreAllocated)
{
    // A deep file's data window 8,166,272 pixels wide in a display window of
    // 1920 x 1080 (a transcode that took it at its word would need 11.1 GB), and
    // the tiles of 600 channels (455 GB of address space in one report): each read
    // fails in a child whose peak growth stays under 100 MB.
    for (const char* name :
         {"deep_data_window_8166272_wide.exr", "tile-1024-600-channels.exr", "tile-1024-600-channels-zip.exr"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path =
            (std::filesystem::path(TOVALINE_TEST_DATA) / "../../fuzz/corpus" / name).lexically_normal();
        ASSERT_TRUE(std::filesystem::exists(path));
        const tovaline_test::ChildRun run = ReadInChild(path);
        ASSERT_TRUE(run.exited) << "signal " << run.signal;
        EXPECT_EQ(run.result, 1) << std::hex << run.result;
        EXPECT_LT(run.growthKB, 100 * 1024) << "peak growth in KB";
    }
}

TEST_F(ExrTest, EachWrittenFrameGoesToItsOwnFile)
{
    auto parser = NewParser();
    // Opening for writing scans nothing that exists yet; the scan's failure is the open's result.
    parser->OpenFile(Wide(Path("out_[1..3;2].exr")).c_str(), 2);
    WriteValuesAsGiven(parser.get());
    tagKQImageStreamFormat format{};
    format.size = 56;
    format.pixelAspect = 2.0;
    ASSERT_EQ(parser->SetStreamFormat(1, 1, &format), S_OK);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    for (LONG frame = 0; frame < 3; ++frame) {
        Com<IKQImage> image;
        ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 5, 2, MFIF_RGBA_FLOAT, 0, image.put_void()), S_OK);
        void* pixels = nullptr;
        image->GetPixels(&pixels);
        for (int i = 0; i < 40; ++i)
            static_cast<float*>(pixels)[i] = 0.1f * (frame + 1);
        ASSERT_EQ(stream->WriteImage(image.get(), frame), S_OK);
    }
    for (LONG frame = 0; frame < 3; ++frame) {
        const auto path = Path("out_0" + std::to_string(frame + 1) + ".exr");
        ASSERT_TRUE(std::filesystem::exists(path));
        Imf::RgbaInputFile in(path.c_str());
        EXPECT_EQ(in.compression(), Imf::PIZ_COMPRESSION);
        EXPECT_FLOAT_EQ(in.pixelAspectRatio(), 2.0f);
        std::vector<Imf::Rgba> back(10);
        in.setFrameBuffer(back.data(), 1, 5);
        in.readPixels(0, 1);
        EXPECT_NEAR(static_cast<float>(back[9].g), 0.1f * (frame + 1), 1e-3);
    }
    // A frame whose name is taken by a folder fails and leaves nothing behind.
    std::filesystem::create_directory(Path("out_04.exr"));
    Com<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 2, 2, MFIF_RGBA_FLOAT, 0, image.put_void()), S_OK);
    EXPECT_EQ(stream->WriteImage(image.get(), 3), E_FAIL);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 3);

    // Links another user laid under a frame's name and under the partial name it is
    // written under are replaced: the file they name keeps its bytes.
    std::filesystem::remove_all(Path("out_04.exr"));
    std::ofstream(Path("sentinel")) << "the user's own";
    std::filesystem::create_symlink(Path("sentinel"), Path("out_04.exr"));
    std::filesystem::create_symlink(Path("sentinel"), Path(tovaline_test::PartialName("out_04.exr")));
    EXPECT_EQ(stream->WriteImage(image.get(), 3), S_OK);
    EXPECT_EQ(std::filesystem::symlink_status(Path("out_04.exr")).type(), std::filesystem::file_type::regular);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(
        Path(tovaline_test::PartialName("out_04.exr")))));
    std::ifstream kept(Path("sentinel"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");
    Imf::RgbaInputFile written(Path("out_04.exr").c_str());
    EXPECT_EQ(written.compression(), Imf::PIZ_COMPRESSION);
}

TEST_F(ExrTest, OiiotoolReadsOurOutputWithItsSizeAndDepth)
{
    std::string found;
    if (std::system("command -v oiiotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "oiiotool is not installed";
    auto parser = NewParser();
    parser->OpenFile(Wide(Path("o.exr")).c_str(), 0x10000002);
    WriteValuesAsGiven(parser.get());
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    Com<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 48, 20, MFIF_RGBA_FLOAT, 0, image.put_void()), S_OK);
    ASSERT_EQ(stream->WriteImage(image.get(), 0), S_OK);
    const std::string command = "oiiotool --info -v '" + Path("o.exr").string() + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe.get()))
        found += chunk;
    EXPECT_NE(found.find("48 x   20, 4 channel, half openexr"), std::string::npos) << found;
    EXPECT_NE(found.find("compression: \"piz\""), std::string::npos) << found;
}

TEST_F(ExrTest, ColourSpaceAndWritingGoThroughTheVideoPresets)
{
    tovaline_test::LutManagerOfBuild luts;
    auto parser = NewParser();
    Com<IKQColorManagedParser> colour;
    ASSERT_EQ(parser->QueryInterface(IID_IKQColorManagedParser, colour.put_void()), S_OK);
    // Without a LUT manager the identifier stays null.
    GUID space{1};
    ASSERT_EQ(colour->GetColorSpace(&space), S_OK);
    EXPECT_EQ(space, GUID{});
    ASSERT_TRUE(luts.Start(m_folder));
    ZMBPtr<ILUT> itu;
    ASSERT_EQ(KQGetPresetLUT(LutPreset_ITU601_709, itu), S_OK);
    _zmbUID id{};
    itu->GetUID(&id);
    ASSERT_EQ(colour->GetColorSpace(&space), S_OK);
    EXPECT_EQ(space, ZMBToGUID(id));
    EXPECT_NE(space, GUID{});

    // LUT option 0: "Linear Video" in reverse, then "ITU 601/709" forwards.
    Com<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 1, MFIF_RGBA_FLOAT, 0, image.put_void()), S_OK);
    float* pixels = nullptr;
    image->GetPixels(reinterpret_cast<void**>(&pixels));
    for (int i = 0; i < 16; ++i)
        pixels[i] = i % 4 == 3 ? 1.0f : 0.1f + 0.05f * i;
    Com<IKQImage> expected;
    ASSERT_EQ(qbILCloneImage(image.get(), IID_IKQImage, expected.put_void()), S_OK);
    IKQImage* target = expected.get();
    ASSERT_EQ(KQLUTHelperApplyReverseLut(KQGetPresetLUTId(LutPreset_LinearVideo), expected.get(), &target, 1.0f), S_OK);
    ASSERT_EQ(KQLUTHelperApplyForwardLut(KQGetPresetLUTId(LutPreset_ITU601_709), expected.get(), &target), S_OK);
    float* want = nullptr;
    expected->GetPixels(reinterpret_cast<void**>(&want));
    parser->OpenFile(Wide(Path("c.exr")).c_str(), 0x10000002);
    colour->SetLUTOption(0);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    ASSERT_EQ(stream->WriteImage(image.get(), 0), S_OK);
    Imf::RgbaInputFile in(Path("c.exr").c_str());
    std::vector<Imf::Rgba> back(4);
    in.setFrameBuffer(back.data(), 1, 4);
    in.readPixels(0, 0);
    bool changed = false;
    for (int x = 0; x < 4; ++x) {
        EXPECT_NEAR(static_cast<float>(back[x].r), want[4 * x], 2e-3f);
        EXPECT_NEAR(static_cast<float>(back[x].g), want[4 * x + 1], 2e-3f);
        EXPECT_NEAR(static_cast<float>(back[x].b), want[4 * x + 2], 2e-3f);
        changed = changed || std::fabs(want[4 * x] - pixels[4 * x]) > 1e-2f;
    }
    EXPECT_TRUE(changed);
    stream.reset();
    parser.reset();
    colour.reset();
    luts.Stop();
}

TEST_F(ExrTest, RegisteredUnderItsExtensions)
{
    const auto db = Path("registry.db");
    platform::SetRegistryPath(Wide(db));
    const std::string bin = TOVALINE_BIN_DIR;
    const std::string command = "'" + bin + "/tvregsvr' --registry '" + db.string() + "' install '" + bin +
                                "' register '" + bin + "/libOlvaris.so' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    WriteFile(Path("a_1.exr"), {{"R", Imf::HALF, 0}, {"G", Imf::HALF, 0}, {"B", Imf::HALF, 0}});
    GUID clsid{};
    for (const wchar_t* name : {L"x.exr", L"x.SXR"}) {
        ASSERT_EQ(KQFindFileParser(name, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_KQEXRFileParser);
    }
    Com<IKQMediaFileParser> parser;
    ASSERT_EQ(KQCoCreateInstance(clsid, IID_IKQMediaFileParser, parser.put_void()), S_OK);
    ASSERT_EQ(parser->OpenFile(Wide(Path("a_[1..5].exr")).c_str(), 1), S_OK);
    tagKQImageStreamFormat format{};
    format.size = 56;
    ASSERT_EQ(parser->GetStreamFormat(1, 0, &format), S_OK);
    EXPECT_EQ(format.frames, 5);
    EXPECT_EQ(format.components, 3);
    parser.reset();
    KQTermGenericObjects();
}

// What oiiotool runs; the failure holds its words.
::testing::AssertionResult Oiiotool(const std::string& arguments)
{
    int status = 0;
    const std::string out = tovaline_test::media::RunProgram("oiiotool " + arguments + " 2>&1", &status);
    if (status != 0)
        return ::testing::AssertionFailure() << "oiiotool " << arguments << ": " << out;
    return ::testing::AssertionSuccess();
}

// Every window in every layout (how oiiotool makes it, then its channels and
// output) by one oiiotool run, as file named(w, l, ""), and oiiotool's decode of
// each display window (the data window cut or padded to it) by a second, as
// named(w, l, "_full").
template <typename Windows, typename Layouts, typename Named>
::testing::AssertionResult MakeWindowFiles(const Windows& windows, const Layouts& layouts, const Named& named)
{
    std::string make, decode;
    for (std::size_t w = 0; w < std::size(windows); ++w)
        for (std::size_t l = 0; l < std::size(layouts); ++l) {
            make += std::string(windows[w].make) + " " + layouts[l].channels + " -o" + layouts[l].output + " " +
                    named(w, l, "") + " --pop ";
            decode += named(w, l, "") + " --croptofull -o:datatype=float " + named(w, l, "_full") + " --pop ";
        }
    const ::testing::AssertionResult made = Oiiotool(make);
    return made ? Oiiotool(decode) : made;
}

// A picture as float RGBA, row after row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;
    const float* At(int x, int y) const { return &rgba[4 * (static_cast<std::size_t>(y) * width + x)]; }
};

// The named channels (R, G, B, A; an empty name reads as 0) of a file whose data
// window is its display window, read with OpenEXR's own reader.
::testing::AssertionResult ReadWholeFile(const std::filesystem::path& path, const std::array<std::string, 4>& names,
                                         Picture& out)
{
    Imf::InputFile file(path.c_str());
    const Imath::Box2i data = file.header().dataWindow();
    if (data != file.header().displayWindow())
        return ::testing::AssertionFailure() << path << ": the data window is not the display window";
    out.width = data.max.x - data.min.x + 1;
    out.height = data.max.y - data.min.y + 1;
    out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0.0f);
    Imf::FrameBuffer buffer;
    char* base = reinterpret_cast<char*>(out.rgba.data()) -
                 (static_cast<std::ptrdiff_t>(data.min.x) + static_cast<std::ptrdiff_t>(data.min.y) * out.width) * 16;
    // A channel named twice (luminance as R, G and B) is read once and copied.
    std::array<int, 4> from{};
    for (int c = 0; c < 4; ++c) {
        from[c] = c;
        if (names[c].empty())
            continue;
        if (!file.header().channels().findChannel(names[c]))
            return ::testing::AssertionFailure() << path << " has no channel " << names[c];
        for (int d = 0; d < c; ++d)
            if (names[d] == names[c])
                from[c] = d;
        if (from[c] == c)
            buffer.insert(names[c], Imf::Slice(Imf::FLOAT, base + 4 * c, 16, 16 * static_cast<std::size_t>(out.width)));
    }
    file.setFrameBuffer(buffer);
    file.readPixels(data.min.y, data.max.y);
    for (std::size_t i = 0; i < out.rgba.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            out.rgba[i + c] = out.rgba[i + from[c]];
    return ::testing::AssertionSuccess();
}

// Reads stream `index`, frame 0, into an image of `format` and gives its bytes,
// row after row from the top (a bottom-up format's rows are turned over).
HRESULT ReadBytes(IKQMediaFileParser* parser, ULONG index, const GUID& format, std::vector<std::uint8_t>& bytes,
                  LONG& width, LONG& height)
{
    Com<IKQImage> image;
    qbILCreateImage(IID_IKQImage, image.put_void());
    image->SetFormat(format);
    if (HRESULT hr = ReadInto(parser, index, 0, image.get()); FAILED(hr))
        return hr;
    image->GetSize(&width, &height);
    LONG rowBytes = 0;
    image->GetRowBytes(&rowBytes);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    if (!pixels || rowBytes < 1)
        return E_UNEXPECTED;
    const auto* p = static_cast<const std::uint8_t*>(pixels);
    bytes.clear();
    for (LONG row = 0; row < height; ++row) {
        const auto* line =
            p + static_cast<std::size_t>(rowBytes) * (vemtIsFormatTopDown(format) ? row : height - 1 - row);
        bytes.insert(bytes.end(), line, line + rowBytes);
    }
    return S_OK;
}

// The pictures oiiotool makes from a gradient with one marked pixel of value 4
// (no other value reaches 1), their windows cut and moved by oiiotool.
#define TV_GRADIENT(size)                                                                                              \
    "--pattern fill:topleft=0.1,0.2,0.3:topright=0.9,0.2,0.3:bottomleft=0.1,0.8,0.3:"                                  \
    "bottomright=0.9,0.8,0.7 " size " 3 "
#define TV_MARK(x, y) "--box:color=4,4,4:fill=1 " #x "," #y "," #x "," #y " "

TEST_F(ExrTest, TheFrameIsTheDisplayWindowAsOiiotoolDecodesIt)
{
    if (!tovaline_test::media::HaveProgram("oiiotool"))
        GTEST_SKIP() << "oiiotool is not installed";
    // Each window: how oiiotool makes it, the frame's size and where the marked pixel lands (-1: cut away).
    struct Window {
        const char* name;
        const char* make;
        int width, height, markX, markY;
    };
    const Window windows[] = {
        {"crop", TV_GRADIENT("64x36") TV_MARK(20, 10) "--crop 24x12+16+8 --fullsize 64x36+0+0", 64, 36, 20, 10},
        {"crop at the corner", TV_GRADIENT("64x36") TV_MARK(3, 2) "--crop 24x12+0+0 --fullsize 64x36+0+0", 64, 36, 3,
         2},
        {"overscan", TV_GRADIENT("80x48") TV_MARK(28, 16) "--origin -8-6 --fullsize 64x36+0+0", 64, 36, 20, 10},
        {"overscan cut away", TV_GRADIENT("80x48") TV_MARK(2, 40) "--origin -8-6 --fullsize 64x36+0+0", 64, 36, -1, -1},
        {"past the far edges", TV_GRADIENT("64x36") TV_MARK(55, 32) "--crop 24x12+50+30 --fullsize 64x36+0+0", 64, 36,
         55, 32},
        {"display window moved", TV_GRADIENT("64x36") TV_MARK(20, 10) "--fullsize 48x30+10+5", 48, 30, 10, 5},
        {"display window at negative coordinates", TV_GRADIENT("64x36") TV_MARK(20, 10) "--fullsize 64x36-8-4", 64, 36,
         28, 14},
        {"apart from the display window", TV_GRADIENT("16x8") TV_MARK(4, 4) "--origin +100+100 --fullsize 64x36+0+0",
         64, 36, -1, -1},
    };
    // Each layout: how oiiotool stores it (its channels and compression, then the
    // output's sample type and tiling), the stream read and the channels of
    // oiiotool's decode it matches.
    struct Layout {
        const char* name;
        const char* channels;
        const char* output;
        ULONG stream;
        std::array<std::string, 4> matches;
    };
    const Layout layouts[] = {
        {"half RGB, zip", "--compression zip", ":datatype=half", 0, {"R", "G", "B", ""}},
        {"float RGBA, uncompressed", "--ch R,G,B,A=0.5 --compression none", ":datatype=float", 0, {"R", "G", "B", "A"}},
        {"half luminance, piz", "--ch Y=G --compression piz", ":datatype=half", 0, {"Y", "Y", "Y", ""}},
        {"float layer",
         "--chnames diffuse.R,diffuse.G,diffuse.B --compression zip",
         ":datatype=float",
         2,
         {"diffuse.R", "diffuse.G", "diffuse.B", ""}},
        {"half tiles", "--compression zip", ":datatype=half:tile=8x4", 0, {"R", "G", "B", ""}},
    };
    const auto named = [&](std::size_t w, std::size_t l, const char* kind) {
        return Path("w" + std::to_string(w) + "l" + std::to_string(l) + kind + ".exr").string();
    };
    ASSERT_TRUE(MakeWindowFiles(windows, layouts, named));
    for (std::size_t w = 0; w < std::size(windows); ++w) {
        const Window& window = windows[w];
        for (std::size_t l = 0; l < std::size(layouts); ++l) {
            const Layout& layout = layouts[l];
            SCOPED_TRACE(std::string(window.name) + ", " + layout.name);
            const std::string file = named(w, l, ""), full = named(w, l, "_full");
            Picture expected;
            ASSERT_TRUE(ReadWholeFile(full, layout.matches, expected));
            ASSERT_EQ(expected.width, window.width);
            ASSERT_EQ(expected.height, window.height);

            auto parser = NewParser();
            ASSERT_EQ(parser->OpenFile(Wide(file).c_str(), 0x10000001), S_OK);
            tagKQImageStreamFormat format{};
            format.size = 56;
            ASSERT_EQ(parser->GetStreamFormat(1, 0, &format), S_OK);
            EXPECT_EQ(format.width, window.width);
            EXPECT_EQ(format.height, window.height);
            // The values as they are (no curve): equal to oiiotool's, sample for sample.
            PassValuesThrough(parser.get());
            Picture got;
            LONG width = 0, height = 0;
            ASSERT_EQ(Read(parser.get(), layout.stream, 0, &got.rgba, &width, &height), S_OK);
            got.width = width, got.height = height;
            ASSERT_EQ(width, window.width);
            ASSERT_EQ(height, window.height);
            int differ = 0, marks = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    for (int c = 0; c < 4; ++c)
                        if ((c < 3 || !layout.matches[3].empty()) && got.At(x, y)[c] != expected.At(x, y)[c] &&
                            differ++ < 3)
                            ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << ": " << got.At(x, y)[c]
                                          << " against " << expected.At(x, y)[c];
                    marks += got.At(x, y)[0] >= 4.0f;
                }
            EXPECT_EQ(differ, 0);
            // The marked pixel lands where the windows put it, and only there.
            EXPECT_EQ(marks, window.markX < 0 ? 0 : 1);
            if (window.markX >= 0) {
                EXPECT_EQ(got.At(window.markX, window.markY)[1], 4.0f);
            }

            // With the default curve and an 8-bit picture: oiiotool's decode through the
            // same curve, within a code value, and black where the file holds nothing.
            if (layout.stream == 0 && layout.matches[3].empty()) {
                auto curved = NewParser();
                ASSERT_EQ(curved->OpenFile(Wide(file).c_str(), 0x10000001), S_OK);
                std::vector<std::uint8_t> bytes;
                ASSERT_EQ(ReadBytes(curved.get(), 0, MFIF_RGBA_RAW_32, bytes, width, height), S_OK);
                ASSERT_EQ(bytes.size(), expected.rgba.size());
                std::vector<float> want(expected.rgba.size());
                CKQEXRImageStreamParser::ApplyToneMapping(expected.rgba.data(), want.data(), expected.rgba.size() / 4,
                                                          0.0f, 2.2f);
                int off = 0;
                for (std::size_t i = 0; i < bytes.size(); ++i)
                    if (i % 4 != 3) {
                        const double code = std::clamp(static_cast<double>(want[i]), 0.0, 1.0) * 255.0;
                        if (std::fabs(bytes[i] - code) > 1.0 && off++ < 3)
                            ADD_FAILURE() << "sample " << i << ": " << int(bytes[i]) << " against " << code;
                    }
                EXPECT_EQ(off, 0) << "samples more than a code value from oiiotool's decode through the curve";
            }
        }
    }
}

TEST_F(ExrTest, ValuesPastTheHalfRangeAndInfinitiesComeOutWhiteAndNotANumberBlack)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A ramp along x: the value, and the 8-bit code the default curve gives it
    // (18 % grey at 2^(-3.5 / 2.2) of white; above it clipped to white).
    struct Step {
        float value;
        int code;
    };
    const int grey = static_cast<int>(std::lround(std::pow(2.0, -3.5 / 2.2) * 255));
    const Step ramp[] = {{0.18f, grey}, {65504.0f, 255}, {1e5f, 255}, {1e10f, 255}, {1e20f, 255},
                         {1e38f, 255},  {inf, 255},      {nan, 0},    {-inf, 0},    {-1e10f, 0}};
    const int n = static_cast<int>(std::size(ramp));
    // Each layout: the channels written (R, G, B, A; empty when absent), their type and the stream read.
    struct Layout {
        const char* name;
        std::array<std::string, 4> channels;
        Imf::PixelType type;
        ULONG stream;
    };
    const Layout layouts[] = {
        {"half RGB", {"R", "G", "B", ""}, Imf::HALF, 0},
        {"float RGB", {"R", "G", "B", ""}, Imf::FLOAT, 0},
        {"float RGBA", {"R", "G", "B", "A"}, Imf::FLOAT, 0},
        {"half RGBA", {"R", "G", "B", "A"}, Imf::HALF, 0},
        {"half luminance", {"Y", "", "", ""}, Imf::HALF, 0},
        {"float luminance with alpha", {"Y", "", "", "A"}, Imf::FLOAT, 0},
        {"float layer", {"light.R", "light.G", "light.B", "light.A"}, Imf::FLOAT, 2},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::filesystem::path path = Path("ramp.exr");
        {
            // Written with OpenEXR's own writer; a half file stores the half of each value.
            Imf::Header header(n, 1);
            Imf::FrameBuffer buffer;
            std::vector<float> values(n);
            for (int x = 0; x < n; ++x)
                values[x] = ramp[x].value;
            std::vector<Imath::half> halves(values.begin(), values.end());
            for (const std::string& channel : layout.channels)
                if (!channel.empty()) {
                    header.channels().insert(channel, Imf::Channel(layout.type));
                    buffer.insert(channel, layout.type == Imf::HALF
                                               ? Imf::Slice(Imf::HALF, reinterpret_cast<char*>(halves.data()), 2, 0)
                                               : Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values.data()), 4, 0));
                }
            Imf::OutputFile out(path.c_str(), header);
            out.setFrameBuffer(buffer);
            out.writePixels(1);
        }
        const bool alpha = !layout.channels[3].empty();
        auto parser = NewParser();
        ASSERT_EQ(parser->OpenFile(Wide(path).c_str(), 0x10000001), S_OK);
        std::vector<std::uint8_t> bytes;
        LONG width = 0, height = 0;
        ASSERT_EQ(ReadBytes(parser.get(), layout.stream, MFIF_RGBA_RAW_32, bytes, width, height), S_OK);
        ASSERT_EQ(width, n);
        for (int x = 0; x < n; ++x) {
            SCOPED_TRACE(ramp[x].value);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(bytes[4 * x + c], ramp[x].code, 1) << "channel " << c;
            // Alpha carries no curve: clipped, opaque past 1 and 0 for not-a-number.
            if (alpha) {
                EXPECT_NEAR(bytes[4 * x + 3], x == 0 ? 46 : ramp[x].code, 1);
            }
        }
        // Values as they are: a float file keeps its values past the half range,
        // an infinity becomes the largest float and not-a-number 0.
        PassValuesThrough(parser.get());
        std::vector<float> rgba;
        ASSERT_EQ(Read(parser.get(), layout.stream, 0, &rgba, &width, &height), S_OK);
        for (int x = 0; x < n; ++x) {
            SCOPED_TRACE(ramp[x].value);
            const float stored =
                layout.type == Imf::HALF ? static_cast<float>(Imath::half(ramp[x].value)) : ramp[x].value;
            const float want = std::isnan(stored)   ? 0.0f
                               : stored < 0         ? 0.0f
                               : std::isinf(stored) ? std::numeric_limits<float>::max()
                                                    : stored;
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(rgba[4 * x + c], want) << "channel " << c;
        }
    }

    // Luminance with chroma (a warm tint, subsampled as the format keeps it): the
    // green rebuilt from an infinite luminance is not a number, and the pixel is
    // as bright as its luminance says. The tint leaves grey aside.
    for (const Step& step : ramp) {
        if (step.code == grey)
            continue;
        SCOPED_TRACE(step.value);
        const std::filesystem::path path = Path("yc.exr");
        {
            Imf::Header header(4, 2);
            std::vector<Imath::half> luma(8, Imath::half(step.value)), chroma(8, Imath::half(0.1f));
            Imf::FrameBuffer buffer;
            header.channels().insert("Y", Imf::Channel(Imf::HALF));
            buffer.insert("Y", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(luma.data()), 2, 8));
            for (const char* name : {"RY", "BY"}) {
                header.channels().insert(name, Imf::Channel(Imf::HALF, 2, 2));
                buffer.insert(name, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(chroma.data()), 2, 4, 2, 2));
            }
            Imf::OutputFile out(path.c_str(), header);
            out.setFrameBuffer(buffer);
            out.writePixels(2);
        }
        auto parser = NewParser();
        ASSERT_EQ(parser->OpenFile(Wide(path).c_str(), 0x10000001), S_OK);
        std::vector<std::uint8_t> bytes;
        LONG width = 0, height = 0;
        ASSERT_EQ(ReadBytes(parser.get(), 0, MFIF_RGBA_RAW_32, bytes, width, height), S_OK);
        ASSERT_EQ(bytes.size(), 32u);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i % 4 != 3) {
                EXPECT_NEAR(bytes[i], step.code, 1) << "sample " << i;
            }
        }
    }
}

TEST_F(ExrTest, ASequenceWhoseDataWindowMovesIsOneClipOfItsDisplayWindow)
{
    if (!tovaline_test::media::HaveProgram("oiiotool"))
        GTEST_SKIP() << "oiiotool is not installed";
    const std::filesystem::path bin = TOVALINE_BIN_DIR;
    if (!std::filesystem::exists(bin / "tvsample"))
        GTEST_SKIP() << "the sample maker is not part of this build";
    // Eight frames of a grey block moving 6 pixels a frame and growing by one:
    // each frame's data window is the block, the display window stays 64 x 36.
    std::filesystem::create_directories(Path("card/M001"));
    const auto name = [&](int frame) {
        return Path("card/M001/M001.000000" + std::to_string(frame) + ".exr").string();
    };
    std::string make;
    for (int frame = 0; frame < 8; ++frame)
        make += "--pattern constant:color=0.5,0.5,0.5 64x36 3 --crop " + std::to_string(10 + frame) + "x12+" +
                std::to_string(4 + 6 * frame) + "+10 --fullsize 64x36+0+0 -d half -o " + name(frame) + " --pop ";
    ASSERT_TRUE(Oiiotool(make));
    for (int frame = 0; frame < 8; ++frame) {
        auto parser = NewParser();
        ASSERT_EQ(parser->OpenFile(Wide(name(frame)).c_str(), 0x10000001), S_OK);
        tagKQImageStreamFormat format{};
        format.size = 56;
        ASSERT_EQ(parser->GetStreamFormat(1, 0, &format), S_OK);
        EXPECT_EQ(format.width, 64);
        EXPECT_EQ(format.height, 36);
        // The block starts where this frame put it, as wide as it made it.
        std::vector<std::uint8_t> bytes;
        LONG width = 0, height = 0;
        ASSERT_EQ(ReadBytes(parser.get(), 0, MFIF_RGBA_RAW_32, bytes, width, height), S_OK);
        ASSERT_EQ(width, 64);
        ASSERT_EQ(height, 36);
        int first = -1, lit = 0;
        for (int x = 0; x < width; ++x)
            if (bytes[4 * (16 * width + x)] > 0) {
                first = first < 0 ? x : first;
                ++lit;
            }
        EXPECT_EQ(first, 4 + 6 * frame) << "frame " << frame;
        EXPECT_EQ(lit, 10 + frame) << "frame " << frame;
    }
    // The scan, as the programs run it: one clip of eight frames.
    ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(bin / ".." / "registry.db", Path("registry.db")));
    int status = 0;
    const std::string out = tovaline_test::media::RunProgram(
        "TOVALINE_REGISTRY=" + tovaline_test::media::Quoted(Path("registry.db").string()) + " " +
            tovaline_test::media::Quoted((bin / "tvsample").string()) + " --report " +
            tovaline_test::media::Quoted(Path("card").string()) + " EXR 2>/dev/null",
        &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    std::vector<std::string> clips;
    int files = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("clip\t", 0) == 0)
            clips.push_back(line);
        files += line.rfind("file\t", 0) == 0;
    }
    ASSERT_EQ(clips.size(), 1u) << out;
    EXPECT_EQ(clips[0].rfind("clip\tM001\t8\t", 0), 0u) << out;
    EXPECT_EQ(files, 8) << out;
}

// The whole buffer of an image (both planes of a format with an alpha plane).
std::vector<std::uint8_t> BufferOf(IKQImage* image)
{
    GUID format{};
    LONG width = 0, height = 0;
    image->GetFormat(&format);
    image->GetSize(&width, &height);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    const auto* p = static_cast<const std::uint8_t*>(pixels);
    return p ? std::vector<std::uint8_t>(p, p + qbILGetBufferSize(format, width, height)) : std::vector<std::uint8_t>();
}

// A frame read into a format other than float RGBA is made a band of lines at a
// time; its bytes are those of the float frame converted whole into the format,
// whatever the windows (display windows taller than a band, data windows at odd
// columns, across bands, past the display window's edges, larger, apart), the
// samples (half, float) and the channels (RGB, RGBA), and for formats of pairs,
// groups of six, split fields, bottom-up lines and an alpha plane. The float
// frame itself is oiiotool's decode of the display window through the curve.
TEST_F(ExrTest, AFrameOfAnyFormatIsTheFloatFrameConvertedWhateverItsWindows)
{
    if (!tovaline_test::media::HaveProgram("oiiotool"))
        GTEST_SKIP() << "oiiotool is not installed";
    struct Window {
        const char* name;
        const char* make;
    };
    const Window windows[] = {
        {"data window = display window", TV_GRADIENT("70x150") TV_MARK(9, 70)},
        {"inside, across bands", TV_GRADIENT("70x150") TV_MARK(9, 70) "--crop 31x97+9+21 --fullsize 70x150+0+0"},
        {"across the bands of halves, chunks cut", TV_GRADIENT("70x600") TV_MARK(9, 300)
         "--crop 31x541+9+7 --fullsize 70x600+0+0"},
        {"one pixel", TV_GRADIENT("70x150") TV_MARK(33, 80) "--crop 1x1+33+80 --fullsize 70x150+0+0"},
        {"display window moved", TV_GRADIENT("70x150") TV_MARK(9, 70) "--fullsize 61x139+5+3"},
        {"partly outside", TV_GRADIENT("70x150") TV_MARK(50, 120) "--crop 40x60+45+110 --fullsize 70x150+0+0"},
        {"larger", TV_GRADIENT("85x170") TV_MARK(9, 70) "--origin -7-9 --fullsize 70x150+0+0"},
        {"apart", TV_GRADIENT("16x8") TV_MARK(4, 4) "--origin +100+200 --fullsize 70x150+0+0"},
    };
    struct Layout {
        const char* name;
        const char* channels;
        const char* output;
        std::array<std::string, 4> matches;
    };
    const Layout layouts[] = {
        {"half RGB", "--compression zip", ":datatype=half", {"R", "G", "B", ""}},
        {"half RGBA, a line a chunk", "--ch R,G,B,A=G --compression zips", ":datatype=half", {"R", "G", "B", "A"}},
        {"half RGBA", "--ch R,G,B,A=G --compression piz", ":datatype=half", {"R", "G", "B", "A"}},
        {"float RGB", "--compression none", ":datatype=float", {"R", "G", "B", ""}},
        {"float RGBA, tiles", "--ch R,G,B,A=G --compression zip", ":datatype=float:tile=16x16", {"R", "G", "B", "A"}},
    };
    const struct {
        const char* name;
        const GUID& format;
    } formats[] = {
        {"8-bit pairs", MFIF_CbYCrY709_16},     {"8-bit pairs and alpha", MFIF_CbYCrY709A_24},
        {"10-bit groups", MFIF_CbYCrY709_V210}, {"split fields", MFIF_CbYCrY709_16_SF_TFF},
        {"bottom-up", MFIF_DIB_RAW_32},         {"16-bit RGBA", MFIF_RGBA_S2_14},
        {"16-bit RGB", MFIF_RGB_S2_14},
    };
    const auto named = [&](std::size_t w, std::size_t l, const char* kind) {
        return Path("w" + std::to_string(w) + "l" + std::to_string(l) + kind + ".exr").string();
    };
    ASSERT_TRUE(MakeWindowFiles(windows, layouts, named));
    for (std::size_t w = 0; w < std::size(windows); ++w)
        for (std::size_t l = 0; l < std::size(layouts); ++l) {
            const Layout& layout = layouts[l];
            SCOPED_TRACE(std::string(windows[w].name) + ", " + layout.name);
            Picture expected;
            ASSERT_TRUE(ReadWholeFile(named(w, l, "_full"), layout.matches, expected));
            std::vector<float> want(expected.rgba.size()), formula(expected.rgba.size());
            CKQEXRImageStreamParser::ApplyToneMapping(expected.rgba.data(), formula.data(), want.size() / 4, 0.0f,
                                                      2.2f);
            // A file of floats takes the curve between the halves' entries, within its bound of the formula.
            const bool floats = std::string(layout.output).find("float") != std::string::npos;
            if (floats)
                olvaris::ToneTable(olvaris::ToneCurve(true, 0.0f, 2.2f))
                    .ApplyBetweenHalves(expected.rgba.data(), want.data(), want.size() / 4);
            else
                want = formula;

            auto parser = NewParser();
            ASSERT_EQ(parser->OpenFile(Wide(named(w, l, "")).c_str(), 0x10000001), S_OK);
            Com<IKQImage> frame;
            qbILCreateImage(IID_IKQImage, frame.put_void());
            ASSERT_EQ(ReadInto(parser.get(), 0, 0, frame.get()), S_OK);
            LONG width = 0, height = 0;
            frame->GetSize(&width, &height);
            ASSERT_EQ(width, expected.width);
            ASSERT_EQ(height, expected.height);
            void* pixels = nullptr;
            frame->GetPixels(&pixels);
            ASSERT_NE(pixels, nullptr);
            const auto* got = static_cast<const float*>(pixels);
            int differ = 0;
            for (std::size_t i = 0; i < want.size(); ++i)
                if ((i % 4 != 3 || !layout.matches[3].empty()) &&
                    (got[i] != want[i] || !WithinTheFloatBound(got[i], formula[i])) && differ++ < 3)
                    ADD_FAILURE() << "sample " << i << ": " << got[i] << " against " << want[i] << ", "
                                  << formula[i] << " by the formula";
            EXPECT_EQ(differ, 0) << "samples unlike oiiotool's decode through the curve";

            for (const auto& f : formats) {
                SCOPED_TRACE(f.name);
                Com<IKQImage> whole;
                ASSERT_EQ(qbILConvertImage(frame.get(), IID_IKQImage, whole.put_void(), f.format, qbILGetAllFlags(),
                                           QBIL_CHANNELS_ALL),
                          S_OK);
                Com<IKQImage> banded;
                qbILCreateImage(IID_IKQImage, banded.put_void());
                banded->SetFormat(f.format);
                ASSERT_EQ(ReadInto(parser.get(), 0, 0, banded.get()), S_OK);
                const std::vector<std::uint8_t> expectedBytes = BufferOf(whole.get());
                ASSERT_FALSE(expectedBytes.empty());
                EXPECT_TRUE(BufferOf(banded.get()) == expectedBytes) << "the bytes differ from the whole conversion";
            }
        }
}

// Luminance with chroma is rebuilt from its neighbouring lines; read a band of
// lines at a time, a frame taller than a band is the library's own read of the
// whole file, with its data window inside the display window and past it.
TEST_F(ExrTest, LuminanceAndChromaReadInBandsIsTheLibrarysWholeRead)
{
    for (const int top : {0, 38}) {
        SCOPED_TRACE("data window from line " + std::to_string(top));
        Imf::Header header(70, 150);
        header.dataWindow() = Imath::Box2i(Imath::V2i(4, top), Imath::V2i(67, top + 139));
        const int width = 64, height = 140;
        std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[static_cast<std::size_t>(y) * width + x] =
                    Imf::Rgba(0.1f + 0.8f * x / width, 0.2f + 0.6f * y / height, 0.5f + 0.2f * ((x + y) % 3), 1.0f);
        const auto based = [&](Imf::Rgba* first) { return first - (4 + static_cast<std::ptrdiff_t>(top) * width); };
        {
            Imf::RgbaOutputFile file(Path("yc.exr").c_str(), header, Imf::WRITE_YCA);
            file.setFrameBuffer(based(pixels.data()), 1, width);
            file.writePixels(height);
        }
        std::vector<Imf::Rgba> whole(pixels.size());
        {
            Imf::RgbaInputFile file(Path("yc.exr").c_str());
            file.setFrameBuffer(based(whole.data()), 1, width);
            file.readPixels(top, top + height - 1);
        }
        auto parser = NewParser();
        ASSERT_EQ(parser->OpenFile(Wide(Path("yc.exr")).c_str(), 0x10000001), S_OK);
        PassValuesThrough(parser.get());
        std::vector<float> rgba;
        LONG w = 0, h = 0;
        ASSERT_EQ(Read(parser.get(), 1, 0, &rgba, &w, &h), S_OK);
        ASSERT_EQ(w, 70);
        ASSERT_EQ(h, 150);
        int differ = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 70; ++x) {
                const bool inside = x >= 4 && x < 4 + width && y >= top && y < top + height;
                const Imf::Rgba p =
                    inside ? whole[static_cast<std::size_t>(y - top) * width + (x - 4)] : Imf::Rgba(0, 0, 0, 0);
                const float want[4] = {std::max(0.0f, float(p.r)), std::max(0.0f, float(p.g)),
                                       std::max(0.0f, float(p.b)), float(p.a)};
                for (int c = 0; c < 4; ++c)
                    if (rgba[4 * (static_cast<std::size_t>(y) * 70 + x) + c] != want[c] && differ++ < 3)
                        ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << ": "
                                      << rgba[4 * (static_cast<std::size_t>(y) * 70 + x) + c] << " against " << want[c];
            }
        EXPECT_EQ(differ, 0);
    }
}

// oiiotool's 600-byte file of one pixel in a display window of 16384 x 16384:
// its frame of float RGBA is one byte past what an image holds, and is refused
// with those words before anything is allocated (the run took 3.49 GB at 16384 x
// 8192); a display window one line shorter is taken.
TEST_F(ExrTest, ADisplayWindowAnImageCannotHoldIsRefusedBeforeItsFrameIsAllocated)
{
    if (std::system("command -v oiiotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "oiiotool is not installed";
    const std::string wide = tovaline_test::media::Quoted(Path("wide.exr").string());
    ASSERT_TRUE(Oiiotool("--create 1x1 4 --fullsize 16384x16384+0+0 -d half -o " + wide));
    harlen::TakeWhyRefused();
    EXPECT_EQ(CheckExrFile(Path("wide.exr").string()), E_FAIL);
    EXPECT_EQ(harlen::TakeWhyRefused(), L"its display window of 16,384 x 16,384 pixels makes a frame of "
                                        L"4,294,967,296 bytes, more than the 4,294,967,295 one image holds");
    const tovaline_test::ChildRun run = ReadInChild(Path("wide.exr"));
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_TRUE(run.result == 1 || FAILED(static_cast<HRESULT>(run.result))) << std::hex << run.result;
    EXPECT_LT(run.growthKB, 1024 * 1024) << "peak growth in KB";
    const std::string shorter = tovaline_test::media::Quoted(Path("shorter.exr").string());
    ASSERT_TRUE(Oiiotool("--create 1x1 4 --fullsize 16384x16383+0+0 -d half -o " + shorter));
    EXPECT_EQ(CheckExrFile(Path("shorter.exr").string()), S_OK);
}

#undef TV_GRADIENT
#undef TV_MARK

// A scan-line file of `window` by the library, its channels `names` holding
// `planes` of samples of `type`, in `compression`, its chunks in `order`.
template <class Sample>
void WriteScanLines(const std::string& name, const Imath::Box2i& window, Imf::Compression compression,
                    Imf::LineOrder order, const std::vector<std::string>& names,
                    std::vector<std::vector<Sample>>& planes, Imf::PixelType type)
{
    const std::ptrdiff_t width = window.max.x - window.min.x + 1;
    Imf::Header header(window, window);
    header.compression() = compression;
    header.lineOrder() = order;
    Imf::FrameBuffer buffer;
    for (std::size_t c = 0; c < names.size(); ++c) {
        header.channels().insert(names[c], Imf::Channel(type));
        char* const base = reinterpret_cast<char*>(planes[c].data()) -
                           (window.min.x + static_cast<std::ptrdiff_t>(window.min.y) * width) *
                               static_cast<std::ptrdiff_t>(sizeof(Sample));
        buffer.insert(names[c], Imf::Slice(type, base, sizeof(Sample), sizeof(Sample) * static_cast<std::size_t>(width)));
    }
    Imf::OutputFile file(name.c_str(), header);
    file.setFrameBuffer(buffer);
    file.writePixels(window.max.y - window.min.y + 1);
}

// The library's read of the file's R, G, B and A as float RGBA, a missing alpha 1.
std::vector<float> LibraryRgba(const std::string& name, const Imath::Box2i& window)
{
    const std::ptrdiff_t width = window.max.x - window.min.x + 1;
    std::vector<float> values(static_cast<std::size_t>(width) * static_cast<std::size_t>(window.max.y - window.min.y + 1) *
                              4);
    Imf::InputFile file(name.c_str());
    Imf::FrameBuffer buffer;
    char* const base =
        reinterpret_cast<char*>(values.data()) - (window.min.x + static_cast<std::ptrdiff_t>(window.min.y) * width) * 16;
    const char* rgba[] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c)
        buffer.insert(rgba[c], Imf::Slice(Imf::FLOAT, base + 4 * c, 16, 16 * static_cast<std::size_t>(width), 1, 1,
                                          c == 3 ? 1.0 : 0.0));
    file.setFrameBuffer(buffer);
    file.readPixels(window.min.y, window.max.y);
    return values;
}

// Every file of the OpenEXR image collection comes out of the reader with the
// default curve, at several exposures, as the formula takes oiiotool's decode of its
// display window, bit for bit.
// ZIP chunks of halves, in chunks of 16 lines and of one, and uncompressed lines: chunks kept as they are
// (every bit pattern, which does not deflate) and deflated ones (a ramp), a last
// chunk of fewer lines, a channel the layer does not read between its colours and
// a missing alpha, come out as the library's read of the same file through the
// curve; a damaged chunk is refused in the library's words.
TEST_F(ExrTest, HalvesInZipChunksComeOutAsTheLibraryReadsThem)
{
    const int width = 37, height = 45;
    const Imath::Box2i window(Imath::V2i(-3, 5), Imath::V2i(-3 + width - 1, 5 + height - 1));
    for (const Imf::Compression compression : {Imf::ZIP_COMPRESSION, Imf::ZIPS_COMPRESSION, Imf::NO_COMPRESSION})
        for (const bool noise : {true, false})
            for (const bool alpha : {true, false})
                for (const Imf::LineOrder order : {Imf::INCREASING_Y, Imf::DECREASING_Y}) {
                    SCOPED_TRACE(testing::Message()
                                 << (compression == Imf::ZIPS_COMPRESSION ? "ZIPS"
                                     : compression == Imf::ZIP_COMPRESSION ? "ZIP"
                                                                           : "uncompressed")
                                 << (noise ? ", every bit pattern" : ", a ramp") << (alpha ? ", alpha" : ", no alpha")
                                 << (order == Imf::DECREASING_Y ? ", chunks bottom first" : ""));
                    std::vector<std::string> names = {"B", "G", "R", "Q"};
                    if (alpha)
                        names.push_back("A");
                    std::vector<std::vector<std::uint16_t>> planes(names.size(),
                                                                   std::vector<std::uint16_t>(width * height));
                    std::uint32_t state = 12345;
                    for (std::size_t c = 0; c < names.size(); ++c)
                        for (std::size_t i = 0; i < planes[c].size(); ++i) {
                            state = state * 1664525u + 1013904223u;
                            planes[c][i] = noise ? static_cast<std::uint16_t>(state >> 16)
                                                 : Imath::half(0.01f * static_cast<float>(i % 97 + c)).bits();
                        }
                    const std::string name = Path("zip.exr").string();
                    WriteScanLines(name, window, compression, order, names, planes, Imf::HALF);
                    // The library's read as floats, through the formula.
                    const std::vector<float> values = LibraryRgba(name, window);
                    std::vector<float> want(values.size());
                    CKQEXRImageStreamParser::ApplyToneMapping(values.data(), want.data(), want.size() / 4, 0.0f, 2.2f);
                    auto parser = NewParser();
                    ASSERT_EQ(parser->OpenFile(Wide(name).c_str(), 0x10000001), S_OK);
                    std::vector<float> got;
                    LONG w = 0, h = 0;
                    ASSERT_EQ(Read(parser.get(), 0, 0, &got, &w, &h), S_OK);
                    ASSERT_EQ(w, width);
                    ASSERT_EQ(h, height);
                    int differ = 0;
                    for (std::size_t i = 0; i < want.size(); ++i)
                        if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0 && differ++ < 3)
                            ADD_FAILURE() << "sample " << i << ": " << got[i] << " against " << want[i];
                    EXPECT_EQ(differ, 0);
                    if (noise || compression != Imf::ZIP_COMPRESSION || order != Imf::INCREASING_Y)
                        continue;
                    // A byte of the last chunk's deflated lines changed, or of the stream's
                    // Adler-32 check that ends the file (the lines still inflate whole): the
                    // library says what it found.
                    std::string bytes;
                    {
                        std::ifstream in(name, std::ios::binary);
                        bytes.assign(std::istreambuf_iterator<char>(in), {});
                    }
                    for (const std::size_t fromEnd : {std::size_t{40}, std::size_t{1}}) {
                        SCOPED_TRACE(fromEnd == 1 ? "the check changed" : "the lines changed");
                        std::string changed = bytes;
                        changed[changed.size() - fromEnd] = static_cast<char>(changed[changed.size() - fromEnd] ^ 0x5a);
                        const std::string damaged = Path("damaged.exr").string();
                        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << changed;
                        auto again = NewParser();
                        ASSERT_EQ(again->OpenFile(Wide(damaged).c_str(), 0x10000001), S_OK);
                        harlen::TakeWhyRefused();
                        EXPECT_TRUE(FAILED(Read(again.get(), 0, 0, &got, &w, &h)));
                        EXPECT_EQ(harlen::TakeWhyRefused().rfind(L"its OpenEXR reader found: ", 0), 0u);
                    }
                }
}

// Floats in ZIP chunks of 16 lines and of one, and uncompressed: every bit pattern
// (not-a-number, infinities, negatives, values below and past the halves' range
// among them) and a ramp over many exponents, a channel the layer does not read
// between its colours and a missing alpha, chunks bottom first too, come out as
// the library's read of the same file through the curve between the halves'
// entries, bit for bit, and so within its bound of the formula, at several
// exposures of each curve and at both gammas the reader takes.
TEST_F(ExrTest, FloatsInChunksComeOutAsTheLibraryReadsThemWithinTheCurvesBound)
{
    const int width = 37, height = 45;
    const Imath::Box2i window(Imath::V2i(-3, 5), Imath::V2i(-3 + width - 1, 5 + height - 1));
    for (const Imf::Compression compression : {Imf::ZIP_COMPRESSION, Imf::ZIPS_COMPRESSION, Imf::NO_COMPRESSION})
        for (const bool noise : {true, false})
            for (const bool alpha : {true, false})
                for (const Imf::LineOrder order : {Imf::INCREASING_Y, Imf::DECREASING_Y}) {
                    SCOPED_TRACE(testing::Message()
                                 << (compression == Imf::ZIPS_COMPRESSION ? "ZIPS"
                                     : compression == Imf::ZIP_COMPRESSION ? "ZIP"
                                                                           : "uncompressed")
                                 << (noise ? ", every bit pattern" : ", a ramp") << (alpha ? ", alpha" : ", no alpha")
                                 << (order == Imf::DECREASING_Y ? ", chunks bottom first" : ""));
                    std::vector<std::string> names = {"B", "G", "R", "Q"};
                    if (alpha)
                        names.push_back("A");
                    std::vector<std::vector<float>> planes(names.size(), std::vector<float>(width * height));
                    std::uint32_t state = 12345;
                    for (std::size_t c = 0; c < names.size(); ++c)
                        for (std::size_t i = 0; i < planes[c].size(); ++i) {
                            state = state * 1664525u + 1013904223u;
                            planes[c][i] = noise ? std::bit_cast<float>(state)
                                                 : std::ldexp(0.01f * static_cast<float>(i % 97 + c),
                                                              static_cast<int>(i % 29) - 14);
                        }
                    const std::string name = Path("floats.exr").string();
                    WriteScanLines(name, window, compression, order, names, planes, Imf::FLOAT);
                    const std::vector<float> values = LibraryRgba(name, window);
                    for (const CurveSetting& setting : kCurveSettings) {
                        if (setting.gamma != 2.2f && setting.gamma != 1.0f)
                            continue; // a gamma the reader never takes
                        SCOPED_TRACE(testing::Message() << (setting.toneMapping ? "tone map" : "exposure")
                                                        << ", exposure " << setting.exposure << ", gamma "
                                                        << setting.gamma);
                        auto parser = NewParser();
                        ASSERT_EQ(parser->OpenFile(Wide(name).c_str(), 0x10000001), S_OK);
                        olvaris::ExrSettings settings = static_cast<CKQEXRFileParser*>(parser.get())->Settings();
                        settings.toneMapping = setting.toneMapping ? 0 : 1;
                        settings.exposure = setting.exposure;
                        const auto bytes = settings.ToBlock();
                        ASSERT_EQ(parser->SetSettings(bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
                        if (setting.gamma == 1.0f) {
                            Com<IKQColorManagedParser> colour;
                            parser->QueryInterface(IID_IKQColorManagedParser, colour.put_void());
                            colour->SetLUTPreset(3);
                        }
                        std::vector<float> got;
                        LONG w = 0, h = 0;
                        ASSERT_EQ(Read(parser.get(), 0, 0, &got, &w, &h), S_OK);
                        ASSERT_EQ(w, width);
                        ASSERT_EQ(h, height);
                        const olvaris::ToneCurve curve(setting.toneMapping, setting.exposure, setting.gamma);
                        std::vector<float> between(values.size()), formula(values.size());
                        olvaris::ToneTable(curve).ApplyBetweenHalves(values.data(), between.data(), values.size() / 4);
                        curve.Apply(values.data(), formula.data(), values.size() / 4);
                        int differ = 0;
                        for (std::size_t i = 0; i < between.size(); ++i)
                            if ((std::memcmp(&got[i], &between[i], sizeof(float)) != 0 ||
                                 !WithinTheFloatBound(got[i], formula[i])) &&
                                differ++ < 3)
                                ADD_FAILURE() << "sample " << i << " (" << values[i] << "): " << got[i] << " against "
                                              << between[i] << " between the halves, " << formula[i]
                                              << " by the formula";
                        EXPECT_EQ(differ, 0);
                    }
                }
}

TEST_F(ExrTest, TheCollectionsFilesComeOutAsTheFormulaTakesTheirValues)
{
    const std::filesystem::path collection = OLVARIS_OPENEXR_IMAGES;
    if (!std::filesystem::is_directory(collection))
        GTEST_SKIP() << collection << " is not here";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(collection))
        if (entry.path().extension() == ".exr")
            files.push_back(entry.path());
    ASSERT_FALSE(files.empty());
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::filesystem::path& file = files[f];
        SCOPED_TRACE(file.string());
        const std::string full = Path("collection" + std::to_string(f) + "_full.exr").string();
        ASSERT_TRUE(Oiiotool(file.string() + " --croptofull -o:datatype=float " + full));
        const bool alpha = Imf::InputFile(full.c_str()).header().channels().findChannel("A") != nullptr;
        Picture values;
        ASSERT_TRUE(ReadWholeFile(full, {"R", "G", "B", alpha ? "A" : ""}, values));
        for (const double exposure : {0.0, 1.25, -3.0}) {
            SCOPED_TRACE(testing::Message() << "exposure " << exposure);
            auto parser = NewParser();
            ASSERT_EQ(parser->OpenFile(Wide(file).c_str(), 0x10000001), S_OK);
            olvaris::ExrSettings settings = static_cast<CKQEXRFileParser*>(parser.get())->Settings();
            settings.exposure = exposure;
            const auto bytes = settings.ToBlock();
            ASSERT_EQ(parser->SetSettings(bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
            std::vector<float> got;
            LONG width = 0, height = 0;
            ASSERT_EQ(Read(parser.get(), 0, 0, &got, &width, &height), S_OK);
            ASSERT_EQ(width, values.width);
            ASSERT_EQ(height, values.height);
            std::vector<float> want(values.rgba.size());
            CKQEXRImageStreamParser::ApplyToneMapping(values.rgba.data(), want.data(), want.size() / 4,
                                                      static_cast<float>(exposure), 2.2f);
            int differ = 0;
            for (std::size_t i = 0; i < want.size(); ++i)
                if ((i % 4 != 3 || alpha) && std::memcmp(&got[i], &want[i], sizeof(float)) != 0 && differ++ < 3)
                    ADD_FAILURE() << "sample " << i << ": " << got[i] << " against " << want[i];
            EXPECT_EQ(differ, 0);
        }
    }
}

} // namespace
