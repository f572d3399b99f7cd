// The OpenEXR server: class factory, layer table, source information, reading
// through the curves and writing one file per frame.
#include "exr_file_parser.h"
#include "exr_stream_parser.h"
#include "exr_files.h"

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <corbel/lut_helpers.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tessel/edgecode.h>
#include <tovaline_testing/child_peak.h>
#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/temp_folder.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
STDAPI DllCanUnloadNow();

namespace {

template <typename T> using Com = platform::ComPtr<T>;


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

    // Reads stream `index`, frame `frame`, into an image without format.
    static HRESULT Read(IKQMediaFileParser* parser, ULONG index, LONG frame, std::vector<float>* rgba, LONG* width,
                        LONG* height)
    {
        Com<IKQImageStreamParser> stream;
        HRESULT hr = parser->GetStreamParser(1, index, IID_IKQImageStreamParser, stream.put_void());
        if (FAILED(hr))
            return hr;
        Com<IKQImage> image;
        qbILCreateImage(IID_IKQImage, image.put_void());
        hr = stream->ReadImage(image.get(), frame);
        if (FAILED(hr))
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
    CKQEXRImageStreamParser::ApplyExposure(in, out.data(), 2, 0.0f, 1.0f);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 0.0f); // not-finite alpha
    EXPECT_EQ(out[7], 0.0f);
    CKQEXRImageStreamParser::ApplyExposure(in, out.data(), 2, 1.0f, 1.0f);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_NEAR(CKQEXRImageStreamParser::FindKneeFactor(31.0, std::pow(2.0, 3.5) - 1), 0.18487, 1e-4);
    const float grey[4] = {0.18f, 1.0f, 32.0f / std::pow(2.0f, 2.47393f), 1.0f};
    CKQEXRImageStreamParser::ApplyToneMapping(grey, out.data(), 1, 0.0f, 2.2f);
    EXPECT_NEAR(out[0], std::pow(2.0, -3.5 / 2.2), 1e-3);
    EXPECT_NEAR(out[1], 0.6445, 1e-3);
    EXPECT_NEAR(out[2], 1.0, 1e-3);

    // Data window (10, 5)-(13, 7): a 4 x 3 picture whose first pixel is file pixel (10, 5).
    Imf::Header header(20, 20);
    header.dataWindow() = Imath::Box2i(Imath::V2i(10, 5), Imath::V2i(13, 7));
    std::vector<Imf::Rgba> pixels(12, Imf::Rgba(0.0f, 0.0f, 0.0f, 1.0f));
    pixels[0].r = 0.75f;
    {
        Imf::RgbaOutputFile file(Path("w.exr").c_str(), header, Imf::WRITE_RGBA);
        file.setFrameBuffer(pixels.data() - 10 - 5 * 4, 1, 4);
        file.writePixels(3);
    }
    auto parser = NewParser();
    ASSERT_EQ(parser->OpenFile(Wide(Path("w.exr")).c_str(), 0x10000001), S_OK);
    PassValuesThrough(parser.get());
    std::vector<float> rgba;
    LONG width = 0, height = 0;
    ASSERT_EQ(Read(parser.get(), 1, 0, &rgba, &width, &height), S_OK);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 3);
    EXPECT_FLOAT_EQ(rgba[0], 0.75f);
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
    auto truncated = NewParser();
    truncated->OpenFile(Wide(Path("u.exr")).c_str(), 0x10000001);
    EXPECT_EQ(Read(truncated.get(), 1, 0, &rgba, &width, &height), E_FAIL);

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
        const tovaline_test::ChildRun run = tovaline_test::RunInChild([&] {
            auto parser = NewParser();
            if (FAILED(parser->OpenFile(Wide(path).c_str(), 0x10000001)))
                return 1L;
            std::vector<float> rgba;
            LONG width = 0, height = 0;
            return static_cast<long>(Read(parser.get(), 1, 0, &rgba, &width, &height));
        });
        ASSERT_TRUE(run.exited) << "signal " << run.signal;
        EXPECT_TRUE(run.result == 1 || FAILED(static_cast<HRESULT>(run.result))) << std::hex << run.result;
        EXPECT_LT(run.growthKB, 100 * 1024) << "peak growth in KB";
    }
}

// An OpenEXR file written field by field: one half channel "R" over a window of
// width x height, the attributes the library needs and `extra` ones, then an
// offset table of `chunks` entries and `data` bytes (all zero).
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
    HandExr(std::int32_t width, std::int32_t height, std::uint32_t flags, const std::string& extra,
            std::size_t chunks, std::size_t data, char compression = 0)
    {
        bytes = std::string("\x76\x2f\x31\x01", 4) + I32(static_cast<std::int32_t>(2 | flags));
        const std::string one = I32(1);
        const std::string channel = std::string("R\0", 2) + one + std::string(4, '\0') + one + one + '\0';
        const std::string window = I32(0) + I32(0) + I32(width - 1) + I32(height - 1);
        bytes += Attr("channels", "chlist", channel) + Attr("compression", "compression", std::string(1, compression)) +
                 Attr("dataWindow", "box2i", window) + Attr("displayWindow", "box2i", window) +
                 Attr("lineOrder", "lineOrder", std::string(1, '\0')) +
                 Attr("pixelAspectRatio", "float", std::string("\x00\x00\x80\x3f", 4)) +
                 Attr("screenWindowCenter", "v2f", std::string(8, '\0')) +
                 Attr("screenWindowWidth", "float", std::string("\x00\x00\x80\x3f", 4)) + extra + '\0';
        bytes += std::string(chunks * 8 + data, '\0');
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
        {"a line offset table past the end", HandExr(2, 100000, 0, "", 10, 0), E_FAIL},
        {"uncompressed lines past the end", HandExr(2000, 2000, 0, "", 2000, 100), E_FAIL},
        // 16500 x 16500 pixels of DWAB (256 lines a chunk), its table and data in the file.
        {"a window over the ceiling", HandExr(16500, 16500, 0, "", 65, 200000, 9), E_FAIL},
        {"a window at the ceiling", HandExr(16384, 16384, 0, "", 64, 200000, 9), S_OK},
        {"1 x 1 tiles over 16000 x 16000", HandExr(16000, 16000, 0x200, tiles1x1, 0, 4096), E_FAIL},
        {"a channel list longer than its size", HandExr(2, 1, 0, HandExr::Attr("more", "chlist", "G", 1), 1, 12),
         E_FAIL},
        {"a float of 8 bytes", HandExr(2, 1, 0, HandExr::Attr("gain", "float", std::string(8, '\0')), 1, 12), E_FAIL},
        {"a string list entry past its size",
         HandExr(2, 1, 0, HandExr::Attr("names", "stringvector", HandExr::I32(0x40000000) + "ab"), 1, 12), E_FAIL},
        {"tiles of 0 x 0", HandExr(2, 1, 0x200, HandExr::Attr("tiles", "tiledesc", std::string(9, '\0')), 1, 12),
         E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path path = Path("hand.exr");
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(out);
        std::fwrite(c.file.bytes.data(), 1, c.file.bytes.size(), out);
        std::fclose(out);
        EXPECT_EQ(CheckExrFile(path.string()), c.expected);
        if (c.expected != S_OK) {
            EXPECT_EQ(NewParser()->OpenFile(Wide(path).c_str(), 0x10000001), E_FAIL);
        }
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

} // namespace
