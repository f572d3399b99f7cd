#include "audio_block.h"
#include "host_process.h"
#include "parser_objects.h"
#include "test_files.h"

#include "quicktime/qt_manager.h"
#include "quicktime/qt_parser.h"
#include "quicktime/qt_pixels.h"
#include "quicktime/qt_protocol.h"

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <corbel/lut_helpers.h>
#include <harlen/image_stream_options.h>
#include <harlen/parser_classes.h>
#include <kestral/line_planar_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <platform/debug_output.h>
#include <platform/file.h>
#include <platform/hresult.h>
#include <platform/registry.h>
#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/media_decode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace harlen_test;
using harlen::qt::FrameAnswer;

// ---- The decoder's answers are outside bytes: every value is checked against the map.

struct FrameCase {
    const char* what;
    std::uint32_t offset, pixelFormat, rowBytes, pixels, rows;
    bool accepted;
};

TEST(QTProtocol, FrameAnswersMustLieInsideTheMap)
{
    constexpr std::size_t kMap = 4096;
    const FrameCase cases[] = {
        {"a frame inside", 64, 32, 64, 16, 16, true},
        {"pixels over the answer", 8, 32, 64, 16, 16, false},
        {"past the end", 64, 32, 64, 16, 64, false},
        {"offset near 4 GiB", 0xFFFFFF00u, 32, 64, 16, 16, false},
        {"stride times rows wraps 32 bits", 64, 32, 0x10000000u, 1, 17, false},
        {"rows shorter than their pixels", 64, 32, 32, 16, 4, false},
        {"no rows", 64, 32, 64, 16, 0, false},
        {"unknown format copied by stride", 64, 0x12345678u, 64, 16, 4, true},
        {"v210 rows rounded to 48 pixels", 64, harlen::qt::kPixelV210, 128, 48, 4, true},
        {"v210 rows too short", 64, harlen::qt::kPixelV210, 127, 48, 4, false},
    };
    for (const FrameCase& c : cases) {
        std::vector<std::uint8_t> map(kMap);
        const std::uint32_t fields[7] = {c.offset, c.pixelFormat, 0, 0, c.rowBytes, c.pixels, c.rows};
        for (int i = 0; i < 7; ++i)
            harlen::qt::Put32(map.data() + 4 + 4 * i, fields[i]);
        FrameAnswer answer;
        EXPECT_EQ(harlen::qt::ParseFrameAnswer(map.data(), map.size(), &answer), c.accepted) << c.what;
    }
}

TEST(QTProtocol, CountsAndTextsFromTheDecoderAreBounded)
{
    std::vector<std::uint8_t> map(1024);
    std::uint32_t read = 0;
    harlen::qt::Put32(map.data() + 4, 10);
    EXPECT_TRUE(harlen::qt::ParseAudioSamples(map.data(), map.size(), 2, 10, &read));
    EXPECT_EQ(read, 10u);
    // The bytes a track's last packet left out come after the widest frame's channels.
    std::uint32_t widest = 1;
    std::uint32_t left = 0;
    harlen::qt::Put32(map.data() + 12, 5);
    EXPECT_TRUE(harlen::qt::ParseAudioSamples(map.data(), map.size(), 2, 10, &read, &widest, &left));
    EXPECT_EQ(widest, 0u);
    EXPECT_EQ(left, 5u);
    harlen::qt::Put32(map.data() + 12, 0);
    // More samples than asked for, and blocks that do not fit in the map.
    EXPECT_FALSE(harlen::qt::ParseAudioSamples(map.data(), map.size(), 2, 9, &read));
    EXPECT_FALSE(harlen::qt::ParseAudioSamples(map.data(), map.size(), 2, 200, &read));

    std::string name;
    std::memset(map.data() + 4, 'A', 300);
    EXPECT_FALSE(harlen::qt::ParseSourceName(map.data(), map.size(), &name)); // no terminator within 260 bytes
    map[4 + 259] = 0;
    EXPECT_TRUE(harlen::qt::ParseSourceName(map.data(), map.size(), &name));
    EXPECT_EQ(name.size(), 259u);

    harlen::qt::OpenAnswer open;
    const std::uint32_t counts[3] = {7, 65, 1};
    for (int i = 0; i < 3; ++i)
        harlen::qt::Put32(map.data() + 4 + 4 * i, counts[i]);
    EXPECT_FALSE(harlen::qt::ParseOpenAnswer(map.data(), map.size(), &open)); // 65 audio tracks

    // Settings longer than what is left of the map after the name.
    std::vector<std::uint8_t> small(64);
    harlen::qt::Put32(small.data() + 16, 1000);
    harlen::qt::SettingsAnswer settings;
    EXPECT_FALSE(harlen::qt::ParseSettingsAnswer(small.data(), small.size(), &settings));
    harlen::qt::Put32(small.data() + 16, 40);
    EXPECT_TRUE(harlen::qt::ParseSettingsAnswer(small.data(), small.size(), &settings));
}

TEST(QTProtocol, InstructionsRefusePayloadsOverTheirRoom)
{
    std::vector<std::uint8_t> map(harlen::qt::kInstructionMapBytes);
    std::vector<std::uint8_t> settings(65528);
    harlen::qt::InstructionWriter fits(map.data(), harlen::qt::kSetExportSettings, 1);
    fits.U32(static_cast<std::uint32_t>(settings.size())).Bytes(settings.data(), settings.size());
    EXPECT_TRUE(fits.Finish());
    harlen::qt::InstructionWriter over(map.data(), harlen::qt::kSetExportSettings, 1);
    over.U32(0).Bytes(settings.data(), settings.size()).Bytes(settings.data(), 5);
    EXPECT_FALSE(over.Finish());
}

TEST(QTPixels, DecoderFormatsMapToImageFormats)
{
    using harlen::KQQTPixelFormatToImageFormat;
    namespace q = harlen::qt;
    const std::tuple<DWORD, LONG, GUID> cases[] = {
        {q::kPixelRGB24, 1, MFIF_RGB_RAW_24},          {q::kPixelARGB32, 1, MFIF_RGBA_RAW_32},
        {q::kPixelRGBA, 4096, MFIF_RGBA_RAW_32_VIDEO}, {q::kPixelBGR24, 1, MFIF_BGR_RAW_24},
        {q::kPixel2vuy, 1024, MFIF_CbYCrY_16},         {q::kPixel2vuy, 2048, MFIF_CbYCrY709_16},
        {q::kPixelBGRA, 1, MFIF_BGRA_RAW_32},          {q::kPixelBGRA, 4096, MFIF_BGRA_RAW_32_VIDEO},
        {q::kPixelB48r, 1, MFIF_RGBA_FLOAT},           {q::kPixelB64a, 4096, MFIF_RGBA_FLOAT},
        {q::kPixelV210, 1024, MFIF_CbYCrY_V210},       {q::kPixelV210, 2048, MFIF_CbYCrY709_V210},
        {q::FourCC('y', 'u', 'v', '2'), 1, GUID_NULL},
    };
    for (const auto& [format, level, image] : cases)
        EXPECT_EQ(KQQTPixelFormatToImageFormat(format, level), image) << std::hex << format << " " << level;
    EXPECT_TRUE(harlen::IsReadableQTPixelFormat(q::kPixelB64a));
    EXPECT_FALSE(harlen::IsReadableQTPixelFormat(q::kPixel2vuy));
    EXPECT_EQ(harlen::ConvertToVideoLevel16(1.0, FALSE), 65535);
    EXPECT_EQ(harlen::ConvertToVideoLevel16(0.0, TRUE), 4112);
    EXPECT_EQ(harlen::ConvertToVideoLevel16(1.0, TRUE), 60395);
    EXPECT_EQ(harlen::ConvertToVideoLevel16(-0.5, FALSE), 0);
    EXPECT_EQ(harlen::ConvertToVideoLevel16(2.0, FALSE), 65535);
}

// A decoder's answer of a 2x2 frame at byte 64 of the data map.
FrameAnswer SmallFrame(std::uint32_t pixelFormat, std::uint32_t pixelBytes)
{
    FrameAnswer frame;
    frame.offset = 64;
    frame.pixelFormat = pixelFormat;
    frame.rowBytes = 2 * pixelBytes;
    frame.pixelsPerRow = 2;
    frame.rows = 2;
    return frame;
}

TEST(QTPixels, ArgbFramesBecomeRgbaImagesBottomRowFirst)
{
    std::vector<std::uint8_t> map(256);
    const FrameAnswer frame = SmallFrame(harlen::qt::kPixelARGB32, 4);
    const std::uint8_t argb[16] = {255, 1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 128, 10, 11, 12};
    std::memcpy(map.data() + 64, argb, 16);
    Com<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 2, 2, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    ASSERT_EQ(harlen::qt::FillImageFromFrame(map.data(), frame, image.get()), S_OK);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    const std::uint8_t expected[16] = {7, 8, 9, 128, 10, 11, 12, 128, 1, 2, 3, 255, 4, 5, 6, 255};
    EXPECT_EQ(std::memcmp(pixels, expected, 16), 0);
}

// Deep frames go into a float picture, which is stored top row first.
TEST(QTPixels, DeepFramesKeepTheirTopRowOnTopOfATopDownImage)
{
    std::vector<std::uint8_t> map(256);
    const FrameAnswer frame = SmallFrame(harlen::qt::kPixelB64a, 8);
    // Little-endian words, alpha first: a red top row over a green bottom row.
    for (int pixel = 0; pixel < 4; ++pixel) {
        std::uint8_t* p = map.data() + 64 + 8 * pixel;
        const int lit = pixel < 2 ? 2 : 4;
        p[0] = p[1] = 0xFF;
        p[lit] = p[lit + 1] = 0xFF;
    }
    Com<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 2, 2, MFIF_RGBA_FLOAT, 0, image.put_void()), S_OK);
    ASSERT_EQ(harlen::qt::FillImageFromFrame(map.data(), frame, image.get()), S_OK);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    const auto* stored = static_cast<const float*>(pixels);
    const float topRow[4] = {1, 0, 0, 1};
    const float bottomRow[4] = {0, 1, 0, 1};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(stored[c], topRow[c]) << c;
        EXPECT_EQ(stored[8 + c], bottomRow[c]) << c;
    }
}

// Line planes leave the map with each word's top six bits cleared and its code
// kept, at widths whose rows end inside a run of the wide copy or of the
// eight-byte one, from rows of the map that lie on no boundary, into picture
// rows that start on one and rows that do not.
TEST(QTPixels, LinePlanesLeaveTheMapWithTheirTenBitCodesAtEveryWidth)
{
    for (const std::uint32_t width : {2u, 6u, 8u, 14u, 18u, 64u, 1920u}) {
        constexpr std::uint32_t kRows = 5;
        FrameAnswer frame;
        frame.offset = 4096 + 2;
        frame.pixelFormat = harlen::qt::kPixelLinePlanes10;
        frame.rowBytes = 4 * width + 6;
        frame.pixelsPerRow = width;
        frame.rows = kRows;
        std::vector<std::uint8_t> map(frame.offset + static_cast<std::size_t>(frame.rowBytes) * kRows);
        std::uint32_t seed = 12345;
        for (auto& byte : map) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(seed >> 16);
        }
        Com<IKQImage> image;
        ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, static_cast<LONG>(width), kRows, VEMTUID_YCbCr709_422_10_LP, 0,
                                          image.put_void()),
                  S_OK);
        ASSERT_EQ(harlen::qt::FillLinePlanesFromFrame(map.data(), frame, image.get()), S_OK) << width;
        void* pixels = nullptr;
        LONG rowBytes = 0;
        image->GetPixels(&pixels);
        image->GetRowBytes(&rowBytes);
        const bool topDown = vemtIsFormatTopDown(VEMTUID_YCbCr709_422_10_LP) != 0;
        int differing = 0;
        for (std::uint32_t y = 0; y < kRows; ++y) {
            const std::uint8_t* from = map.data() + frame.offset + static_cast<std::size_t>(frame.rowBytes) * y;
            const std::uint8_t* line = static_cast<const std::uint8_t*>(pixels) +
                                       static_cast<std::size_t>(rowBytes) * (topDown ? y : kRows - 1 - y);
            for (std::uint32_t b = 0; b < 4 * width; ++b)
                differing += line[b] != (b % 2 ? from[b] & 0x03 : from[b]);
        }
        EXPECT_EQ(differing, 0) << width;
    }
}

// ---- Timecodes to write and their rates.

TEST(QTTimecode, FramesSetInAnyOrderMakeOneRange)
{
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        Com<IUnknown> object;
        object.attach(harlen::CreateQTParser());
        auto* parser = static_cast<harlen::CKQMediaFileParserQT*>(static_cast<IKQMediaFileParser*>(object.get()));
        for (int f : order)
            ASSERT_EQ(parser->SetTimecode(1, 0, 0, f, 25, 1, 0), S_OK);
        ASSERT_EQ(parser->TimecodeRanges().size(), 1u) << order[0] << order[1] << order[2];
        int h = 0, m = 0, s = 0, f = 0;
        parser->TimecodeRanges().front().GetStart().GetTimecode(h, m, s, f);
        EXPECT_EQ(h * 10000 + m * 100 + s, 10000);
        EXPECT_EQ(f, 0);
        EXPECT_EQ(parser->SetTimecode(1, 0, 0, 0, 0, 1, 0), E_INVALIDARG);
    }
}

TEST(QTTimecode, RatesAreSentAsFractions)
{
    const std::tuple<double, LONG, LONG> cases[] = {
        {25.0, 25, 1}, {30000.0 / 1001.0, 30000, 1001}, {24000.0 / 1001.0, 24000, 1001}, {23.976, 23976, 1000}};
    for (const auto& [rate, numerator, denominator] : cases) {
        LONG n = 0, d = 0;
        harlen::QTTimecodeRateFraction(rate, &n, &d);
        EXPECT_EQ(n, numerator) << rate;
        EXPECT_EQ(d, denominator) << rate;
    }
}

// ---- Movies through the registry and the decoder program.

const CLSID kQuickTime = CLSID_KQQuickTimeFileParser;
const CLSID kMpg = CLSID_KQMPEGFileParser;

struct Timecode {
    std::string text;
    double rate = 0;
    BYTE drop = 9;
};

// The source timecode as text, with its rate and drop-frame flag; empty text on failure.
Timecode timecodeOf(IKQParserSourceInfo* info)
{
    LONG h = 0, m = 0, s = 0, f = 0;
    Timecode tc;
    if (FAILED(info->GetTimecode(&h, &m, &s, &f, &tc.rate, &tc.drop)))
        return tc;
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld:%02ld", static_cast<long>(h), static_cast<long>(m),
                  static_cast<long>(s), static_cast<long>(f));
    tc.text = text;
    return tc;
}

std::string g_debugText;
void keepDebugText(const char* text)
{
    g_debugText += text;
}

// The H.264 movie's raster: its size is not what the cases show, so it is small.
constexpr int kMp4Width = 64;
constexpr int kMp4Height = 36;

class Movies : public ScratchTest {
protected:
    static void SetUpTestSuite()
    {
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
            return;
        s_folder = tovaline_test::MakeTempFolder("harlen_Movies");
        // 23.976 H.264 with a stereo tone: each frame's grey is 16 + 4 x its number.
        make("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=" + std::to_string(kMp4Width) + "x" +
             std::to_string(kMp4Height) +
             ":r=24000/1001,format=yuv420p,"
             "geq=lum='16+N*4':cb=128:cr=128\" -f lavfi -i \"sine=frequency=1000:sample_rate=48000\" -ac 2 -t 2 "
             "-c:v libx264 -preset ultrafast -c:a aac -timecode 10:00:00:00 \"" +
             (s_folder / "clip.mp4").string() + "\"");
        make("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=720x576:r=25,format=yuv420p,"
             "geq=lum='16+N*4':cb=128:cr=128\" -f lavfi -i \"sine=frequency=1000:sample_rate=48000\" -t 2 "
             "-c:v mpeg2video -q:v 2 -c:a mp2 -f mpeg \"" +
             (s_folder / "clip.mpg").string() + "\"");
        // Drop-frame timecode exists only at 29.97 and its multiples.
        make("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=320x240:r=30000/1001,format=yuv422p10le,"
             "geq=lum='(16+N*4)*4':cb=512:cr=512\" -t 1 -c:v prores_ks -timecode \"10:00:00;00\" -metadata:s:v "
             "reel_name=A001 \"" +
             (s_folder / "clip.mov").string() + "\"");
    }
    static void TearDownTestSuite()
    {
        if (!s_folder.empty())
            std::filesystem::remove_all(s_folder);
    }
    static void make(const std::string& command)
    {
        std::string out;
        RunCommand(command + " 2>&1", &out);
    }

    void SetUp() override
    {
        ScratchTest::SetUp();
        if (s_folder.empty())
            GTEST_SKIP() << "ffmpeg and ffprobe are needed to make and judge the test movies";
        m_db = Path("registry.db");
        platform::SetRegistryPath(Wide(m_db));
        ASSERT_TRUE(CopyParserModuleRegistry(m_db));
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        harlen::SetQTDecoderProgram("");
        harlen::SetQTDecoderTimeout(120000);
        platform::SetDebugOutputHandler(nullptr);
        ScratchTest::TearDown();
    }

    static std::filesystem::path Movie(const char* name) { return s_folder / name; }

    // The parser the registry names for the file's extension, opened for reading.
    Com<IKQMediaFileParser> openByExtension(const std::filesystem::path& path, const CLSID& expected)
    {
        GUID clsid{};
        EXPECT_EQ(KQFindFileParser(Wide(path).c_str(), &clsid), S_OK);
        EXPECT_EQ(clsid, expected);
        Com<IKQMediaFileParser> parser;
        EXPECT_EQ(KQCoCreateInstance(clsid, IID_IKQMediaFileParser, parser.put_void()), S_OK);
        if (parser) {
            EXPECT_EQ(parser->OpenFile(Wide(path).c_str(), 0x30000001), S_OK);
        }
        return parser;
    }

    static harlen::CKQQTManager* manager()
    {
        Com<IKQGeneric> generic;
        KQQueryGenericObject(CLSID_KQQTManager, IID_IKQGeneric, generic.put_void());
        return static_cast<harlen::CKQQTManager*>(generic.get());
    }

    // The mean red of the middle of frame n, read into an image without format, or
    // into an image without pixels that asks for the given format.
    static double middleRed(IKQImageStreamParser* stream, LONG n, HRESULT* hr, const GUID& format = GUID{})
    {
        Com<IKQImage> image;
        qbILCreateImage(IID_IKQImage, image.put_void());
        if (format != GUID{})
            image->SetFormat(format);
        *hr = stream->ReadImage(image.get(), n);
        if (FAILED(*hr))
            return -1;
        Com<IKQImage> rgba;
        if (FAILED(
                qbILConvertImage(image.get(), IID_IKQImage, rgba.put_void(), MFIF_RGBA_RAW_32, qbILGetAllFlags(), 15)))
            return -1;
        LONG width = 0, height = 0, rowBytes = 0;
        void* pixels = nullptr;
        rgba->GetSize(&width, &height);
        rgba->GetRowBytes(&rowBytes);
        rgba->GetPixels(&pixels);
        return static_cast<const std::uint8_t*>(pixels)[rowBytes * (height / 2) + 4 * (width / 2)];
    }

    static double expectedRed(LONG n) { return 4.0 * n * 255.0 / 219.0; }

    // The codes of frame n's BT.709 line planes, as the stream gives them, that
    // are not those of FFmpeg's decode (`decoded`: w x h yuv422p10le frames one
    // after another); -1 when the read fails.
    static int linePlanesDiffering(IKQImageStreamParser* stream, const std::vector<std::uint8_t>& decoded, LONG n,
                                   LONG w, LONG h)
    {
        const GUID format = VEMTUID_YCbCr709_422_10_LP;
        const bool topDown = vemtIsFormatTopDown(format) != 0;
        const std::size_t frameBytes = 2 * static_cast<std::size_t>(w) * h * 2; // Y, then Cb and Cr of half its width
        if (decoded.size() < frameBytes * static_cast<std::size_t>(n + 1))
            return -1;
        Com<IKQImage> planes;
        qbILCreateImage(IID_IKQImage, planes.put_void());
        planes->SetFormat(format);
        if (stream->ReadImage(planes.get(), n) != S_OK)
            return -1;
        void* pixels = nullptr;
        LONG rowBytes = 0;
        planes->GetPixels(&pixels);
        planes->GetRowBytes(&rowBytes);
        const std::uint8_t* frame = decoded.data() + frameBytes * static_cast<std::size_t>(n);
        const std::uint8_t* cb = frame + 2 * w * h;
        const std::uint8_t* cr = cb + w * h;
        int count = 0;
        for (LONG y = 0; y < h; ++y) {
            const std::uint8_t* line = static_cast<const std::uint8_t*>(pixels) +
                                       static_cast<std::size_t>(rowBytes) * (topDown ? y : h - 1 - y);
            count += std::memcmp(line, frame + 2 * w * y, 2 * w) != 0;
            count += std::memcmp(line + 2 * w, cb + w * y, w) != 0;
            count += std::memcmp(line + 3 * w, cr + w * y, w) != 0;
        }
        return count;
    }

    // A BT.709 10-bit 4:2:2 movie of `frames` frames of w x h at Path(name),
    // coded with FFmpeg's `codec` arguments (ProRes 422 HQ without them), and
    // FFmpeg's decode of it as yuv422p10le frames one after another.
    std::vector<std::uint8_t> makeTenBitMovie(const std::string& name, int frames, LONG w = 64, LONG h = 36,
                                              const std::string& codec = "-c:v prores_ks -profile:v 3")
    {
        make("ffmpeg -v error -y -f lavfi -i testsrc2=s=" + std::to_string(w) + "x" + std::to_string(h) +
             ":r=24 -frames:v " + std::to_string(frames) +
             " -vf scale=out_color_matrix=bt709:out_range=tv,"
             "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv " +
             codec + " -pix_fmt yuv422p10le \"" + Path(name).string() + "\"");
        make("ffmpeg -v error -y -i \"" + Path(name).string() + "\" -f rawvideo -pix_fmt yuv422p10le \"" +
             Path(name + ".raw").string() + "\"");
        std::ifstream in(Path(name + ".raw"), std::ios::binary);
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The picture stream of the movie at `path`, opened into `parser`, giving its frames as line planes.
    Com<IKQImageStreamParser> linePlanesStream(const std::filesystem::path& path, Com<IKQMediaFileParser>* parser)
    {
        Com<IKQImageStreamParser> stream;
        *parser = openByExtension(path, kQuickTime);
        if (*parser &&
            (*parser)->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()) == S_OK &&
            stream->SetOption(harlen::kStreamOptionLinePlanes, TRUE) == S_OK)
            return stream;
        return {};
    }

    // The offset into the data map of the frame the decoder handed out last.
    static std::uint32_t lastFrameOffset() { return harlen::qt::Get32(manager()->DataMap() + 4); }

    std::filesystem::path m_db;
    static std::filesystem::path s_folder;
};

std::filesystem::path Movies::s_folder;

TEST_F(Movies, AnMp4ListsItsTracksFormatsTimecodeAndSound)
{
    Com<IKQMediaFileParser> parser = openByExtension(Movie("clip.mp4"), kMpg);
    ASSERT_TRUE(parser);
    BOOL video = 0, audio = 0;
    ASSERT_EQ(parser->HasStream(KQ_STREAM_IMAGE, &video), S_OK);
    ASSERT_EQ(parser->HasStream(KQ_STREAM_AUDIO, &audio), S_OK);
    EXPECT_EQ(video, 1);
    EXPECT_EQ(audio, 1);
    tagKQImageStreamFormat format{};
    format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format), S_OK);
    EXPECT_EQ(format.width, kMp4Width);
    EXPECT_EQ(format.height, kMp4Height);
    EXPECT_EQ(format.frames, 48);
    EXPECT_EQ(format.frameRate, 24000.0 / 1001.0); // snapped onto the standard 23.976 format
    EXPECT_EQ(format.components, 3);
    EXPECT_EQ(format.bitsPerPixel, 24);
    EXPECT_EQ(format.writerValue, 2u);

    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.cbSize = 22;
    tagKQAudioStreamFormat holder{KQ_AUDIO_STREAM_FORMAT_SIZE, &wave.Format};
    ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_AUDIO, 0, &holder), S_OK);
    EXPECT_EQ(wave.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(wave.Format.nChannels, 2);
    EXPECT_EQ(wave.Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(wave.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    // A caller without room for the extension gets the plain PCM tag.
    WAVEFORMATEX plain{};
    tagKQAudioStreamFormat plainHolder{KQ_AUDIO_STREAM_FORMAT_SIZE, &plain};
    ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_AUDIO, 0, &plainHolder), S_OK);
    EXPECT_EQ(plain.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(plain.cbSize, 0);

    Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
    const Timecode tc = timecodeOf(info.get());
    EXPECT_EQ(tc.text, "10:00:00:00");
    EXPECT_NEAR(tc.rate, 23.976, 0.001);
    EXPECT_EQ(tc.drop, 0);
    wchar_t name[64] = {L'x'};
    ASSERT_EQ(info->GetSourceName(64, name), S_OK);
    EXPECT_EQ(std::wstring(name), L""); // an MP4 carries no reel name

    Com<IKQAudioStreamParser> sound;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
    LONGLONG length = 0;
    ASSERT_EQ(sound->GetLength(&length), S_OK);
    EXPECT_NEAR(static_cast<double>(length), 96000.0, 2048.0);
    std::uint8_t formatBytes[40] = {};
    LONG size = 18;
    EXPECT_EQ(sound->GetFormat(formatBytes, &size), KQ_E_AUDIO_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 40);
    // The tone: 1 kHz is 200 zero crossings in 0.1 s.
    AudioBlock block;
    ULONG count = 4800;
    ASSERT_EQ(sound->ReadSamples(&block, 24000, &count), S_OK);
    ASSERT_EQ(count, 4800u);
    for (DWORD c = 0; c < 2; ++c) {
        const auto* samples = static_cast<const float*>(block.GetChannelBuffer(c));
        int crossings = 0;
        double energy = 0;
        for (ULONG i = 1; i < count; ++i) {
            crossings += (samples[i - 1] < 0) != (samples[i] < 0);
            energy += samples[i] * samples[i];
        }
        EXPECT_NEAR(crossings, 200, 4) << c;
        EXPECT_GT(std::sqrt(energy / count), 0.05) << c;
    }
    // The count is cut to what is left; positions outside the track are refused.
    count = 100000;
    ASSERT_EQ(sound->ReadSamples(&block, length - 10, &count), S_OK);
    EXPECT_LE(count, 10u);
    count = 10;
    EXPECT_EQ(sound->ReadSamples(&block, length, &count), E_INVALIDARG);
    EXPECT_EQ(sound->ReadSamples(&block, -1, &count), E_INVALIDARG);
}

TEST_F(Movies, ReadImageReturnsTheFrameAskedFor)
{
    Com<IKQMediaFileParser> parser = openByExtension(Movie("clip.mp4"), kMpg);
    ASSERT_TRUE(parser);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    Com<IKQAudioStreamParser> sound;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
    // Frames in turn (which the decoder program decodes ahead of the asking),
    // the sound read between two of them, a jump back into the frames decoded
    // ahead and past them, forward, backward and far jumps, and the last frame.
    // -1 reads sound.
    for (LONG n : {0, 1, 2, 3, 4, -1, 5, 6, 7, 8, 6, 30, 31, 5, 47, 12, 13}) {
        SCOPED_TRACE(n);
        if (n < 0) {
            AudioBlock block;
            ULONG count = 4800;
            ASSERT_EQ(sound->ReadSamples(&block, 24000, &count), S_OK);
            EXPECT_EQ(count, 4800u);
            continue;
        }
        HRESULT hr = S_OK;
        double red = middleRed(stream.get(), n, &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_NEAR(red, expectedRed(n), 4.0);
    }
    Com<IKQImage> image;
    qbILCreateImage(IID_IKQImage, image.put_void());
    EXPECT_EQ(stream->ReadImage(image.get(), 48), E_INVALIDARG);
    EXPECT_EQ(stream->ReadImage(nullptr, 0), E_POINTER);
}

// The pixels of frame n as the decoder hands them out; empty when it fails.
std::vector<std::uint8_t> framePixels(IKQImageStreamParser* stream, LONG n)
{
    Com<IKQImage> image;
    qbILCreateImage(IID_IKQImage, image.put_void());
    if (FAILED(stream->ReadImage(image.get(), n)))
        return {};
    LONG width = 0, height = 0, rowBytes = 0;
    void* pixels = nullptr;
    image->GetSize(&width, &height);
    image->GetRowBytes(&rowBytes);
    image->GetPixels(&pixels);
    if (!pixels || rowBytes <= 0 || height <= 0)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(pixels);
    return std::vector<std::uint8_t>(bytes, bytes + static_cast<std::size_t>(rowBytes) * height);
}

// Movies cut by FFmpeg with an edit list, read as the preview and a transcode's
// threads read them: the frame asked for first (a seek from nothing, the last
// frame among them), frames behind the last one read and jumps back and forth
// give, byte for byte, the picture that reading them in turn gives, and as many
// frames as FFmpeg presents. The cuts start on a key frame and off one, end
// among B-frames (the last frame presented after a gap in the time stamps), and
// one starts with an empty edit. Movies whose every sample stays, trimmed by
// an edit list rewritten by hand, start past a key frame after the first, or
// (of intra frames) show the middle cut out and frames twice.
TEST_F(Movies, ACutMovieGivesTheSamePictureWhateverOrderItsFramesAreReadIn)
{
    const struct {
        const char* name;
        const char* encode;
        const char* start; // of FFmpeg's cut, null where the edits trim the coded movie
        std::vector<tovaline_test::media::MovieEdit> edits = {};
    } cases[] = {
        {"h264_key5_b3.mov", "-c:v libx264 -g 5 -bf 3 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p", "0.4"},
        {"h264_key12_b2.mov", "-c:v libx264 -g 12 -bf 2 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p", "0.4"},
        {"h264_key12_b3.mov", "-c:v libx264 -g 12 -bf 3 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p", "0.48"},
        {"mpeg4_key5_b2.mov", "-c:v mpeg4 -g 5 -bf 2 -q:v 2", "0.4"},
        {"mpeg4_key12_b0.mov", "-c:v mpeg4 -g 12 -bf 0 -q:v 2", "0.4"},
        {"prores_from_frame5.mov", "-c:v prores_ks -profile:v 0", nullptr, {{5 * 512, 1400}}},
        {"prores_middle_cut_out.mov", "-c:v prores_ks -profile:v 0", nullptr, {{0, 800}, {15 * 512, 600}}},
        {"h264_key12_b2_from_frame13.mov", "-c:v libx264 -g 12 -bf 2 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p",
         nullptr, {{1024 + 13 * 512, 1080}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path coded = Path(std::string("coded_") + c.name);
        const std::filesystem::path cut = Path(c.name);
        make("ffmpeg -v error -y -f lavfi -i testsrc=size=64x36:rate=25 -frames:v 40 -vf hue=h=97*n " +
             std::string(c.encode) + " \"" + (c.start ? coded : cut).string() + "\"");
        if (c.start)
            make("ffmpeg -v error -y -ss " + std::string(c.start) + " -i \"" + coded.string() +
                 "\" -c copy -t 1 -timecode 08:00:00:00 \"" + cut.string() + "\"");
        else
            ASSERT_TRUE(tovaline_test::media::RewriteEditList(cut.string(), c.edits));
        std::string counted;
        ASSERT_TRUE(RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                               "stream=nb_read_frames -of csv=p=0 \"" +
                                   cut.string() + "\"",
                               &counted));
        const LONG presented = std::atoi(counted.c_str());
        ASSERT_GT(presented, 20);

        std::vector<std::vector<std::uint8_t>> inTurn;
        {
            Com<IKQMediaFileParser> parser = openByExtension(cut, kQuickTime);
            ASSERT_TRUE(parser);
            tagKQImageStreamFormat format{};
            format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
            ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format), S_OK);
            ASSERT_EQ(format.frames, presented);
            Com<IKQImageStreamParser> stream;
            ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
            for (LONG n = 0; n < presented; ++n) {
                inTurn.push_back(framePixels(stream.get(), n));
                ASSERT_FALSE(inTurn.back().empty()) << "frame " << n;
            }
            Com<IKQImage> image;
            qbILCreateImage(IID_IKQImage, image.put_void());
            EXPECT_EQ(stream->ReadImage(image.get(), presented), E_INVALIDARG);
        }
        // Neighbours differ: a frame read in the wrong place shows.
        for (LONG n = 1; n < presented; ++n)
            EXPECT_NE(inTurn[n], inTurn[n - 1]) << "frames " << n - 1 << " and " << n;

        Com<IKQMediaFileParser> parser = openByExtension(cut, kQuickTime);
        ASSERT_TRUE(parser);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        const LONG last = presented - 1;
        std::vector<LONG> order{last, last - 2, last - 1, 0, presented / 2, 1};
        for (LONG n = last; n >= 0; --n)
            order.push_back(n);
        for (LONG n = 0, step = 0; step < presented; ++step, n = (n + 7) % presented)
            order.push_back(n);
        for (LONG n : order)
            EXPECT_EQ(framePixels(stream.get(), n), inTurn[n]) << "frame " << n;
    }
}

// An MPEG-4 movie of B-frames cut on its tenth frame starts with an empty edit of
// two frames: its first picture has the timecode two frames after the one its
// timecode track starts at, at every rate, drop frame and not, across a minute
// that drops frames and across midnight.
TEST_F(Movies, ACutMovieOfAnEmptyEditTakesTheTimecodeOfItsFirstPicture)
{
    const struct {
        const char* rate;
        double start; // seconds: ten frames
        const char* timecode;
        const char* first;
        BYTE drop;
    } cases[] = {
        {"24000/1001", 10 * 1001 / 24000.0, "23:59:59:23", "00:00:00:01", 0},
        {"24", 10 / 24.0, "10:00:00:00", "10:00:00:02", 0},
        {"25", 10 / 25.0, "00:59:59:24", "01:00:00:01", 0},
        {"30000/1001", 10 * 1001 / 30000.0, "00:00:59;28", "00:01:00:02", 1},
        {"30000/1001", 10 * 1001 / 30000.0, "23:59:59;29", "00:00:00:01", 1},
        {"30000/1001", 10 * 1001 / 30000.0, "00:00:59:28", "00:01:00:00", 0},
        {"30", 10 / 30.0, "23:59:59:29", "00:00:00:01", 0},
        {"50", 10 / 50.0, "00:00:00:48", "00:00:01:00", 0},
        {"60000/1001", 10 * 1001 / 60000.0, "00:00:59;58", "00:01:00:04", 1},
        {"60", 10 / 60.0, "23:59:59:58", "00:00:00:00", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " " + c.timecode);
        const std::filesystem::path coded = Path("coded.mov");
        const std::filesystem::path cut = Path("cut.mov");
        make("ffmpeg -v error -y -f lavfi -i testsrc=size=64x36:rate=" + std::string(c.rate) +
             " -frames:v 40 -c:v mpeg4 -g 12 -bf 2 -q:v 2 \"" + coded.string() + "\"");
        make("ffmpeg -v error -y -ss " + std::to_string(c.start) + " -i \"" + coded.string() +
             "\" -c copy -t 1 -timecode \"" + c.timecode + "\" \"" + cut.string() + "\"");
        // FFmpeg starts the picture two frames after the movie's start.
        std::string start;
        ASSERT_TRUE(
            RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=start_time:stream_tags=timecode "
                       "-of csv=p=0 \"" +
                           cut.string() + "\"",
                       &start));
        int num = 0, den = 1;
        ASSERT_GE(std::sscanf(c.rate, "%d/%d", &num, &den), 1);
        EXPECT_EQ(std::lround(std::atof(start.c_str()) * num / den), 2) << start;
        EXPECT_NE(start.find(c.timecode), std::string::npos) << start;

        Com<IKQMediaFileParser> parser = openByExtension(cut, kQuickTime);
        ASSERT_TRUE(parser);
        Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
        ASSERT_TRUE(info);
        const Timecode tc = timecodeOf(info.get());
        EXPECT_EQ(tc.text, c.first);
        EXPECT_EQ(tc.drop, c.drop);
        EXPECT_NEAR(tc.rate, static_cast<double>(num) / den, 0.001);
    }
}

TEST_F(Movies, AnMpegProgramStreamAndADeepMovieRead)
{
    struct Case {
        const char* file;
        CLSID clsid;
        double rate;
        int bits;
    };
    const Case cases[] = {{"clip.mpg", kMpg, 25.0, 24}, {"clip.mov", kQuickTime, 30000.0 / 1001.0, 30}};
    for (const Case& c : cases) {
        Com<IKQMediaFileParser> parser = openByExtension(Movie(c.file), c.clsid);
        ASSERT_TRUE(parser) << c.file;
        tagKQImageStreamFormat format{};
        format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        ASSERT_EQ(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format), S_OK) << c.file;
        EXPECT_EQ(format.frameRate, c.rate) << c.file;
        EXPECT_EQ(format.bitsPerPixel, c.bits) << c.file;
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        for (LONG n : {3, 20, 7}) {
            HRESULT hr = S_OK;
            double red = middleRed(stream.get(), n, &hr);
            ASSERT_EQ(hr, S_OK) << c.file << " " << n;
            EXPECT_NEAR(red, expectedRed(n), 5.0) << c.file << " " << n;
        }
    }
    Com<IKQMediaFileParser> deep = openByExtension(Movie("clip.mov"), kQuickTime);
    Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(deep.get(), IID_IKQParserSourceInfo);
    const Timecode tc = timecodeOf(info.get());
    EXPECT_EQ(tc.text, "10:00:00:00");
    EXPECT_EQ(tc.drop, 1);
    wchar_t name[4] = {};
    ASSERT_EQ(info->GetSourceName(4, name), S_OK);
    EXPECT_EQ(std::wstring(name), L"A00"); // cut to the caller's length
    wchar_t whole[64] = {};
    ASSERT_EQ(info->GetSourceName(64, whole), S_OK);
    EXPECT_EQ(std::wstring(whole), L"A001");
}

// A backslash is a character of a name: the decoder finds a movie in a folder
// whose name holds one, and a path that turns it into a separator names nothing.
TEST_F(Movies, AMovieInAFolderWhoseNameHoldsABackslashIsFound)
{
    const std::filesystem::path path = Movie("clip.mov");
    const std::filesystem::path card = path.parent_path() / "Card\\A001";
    std::filesystem::create_directories(card);
    std::filesystem::copy_file(path, card / "clip.mov");
    Com<IKQMediaFileParser> parser;
    ASSERT_EQ(KQCoCreateInstance(kQuickTime, IID_IKQMediaFileParser, parser.put_void()), S_OK);
    EXPECT_EQ(parser->OpenFile(Wide((card / "clip.mov").string()).c_str(), 0x30000001), S_OK);
    Com<IKQMediaFileParser> other;
    ASSERT_EQ(KQCoCreateInstance(kQuickTime, IID_IKQMediaFileParser, other.put_void()), S_OK);
    std::string joined = path.string();
    joined[joined.rfind('/')] = '\\';
    EXPECT_NE(other->OpenFile(Wide(joined).c_str(), 0x30000001), S_OK);
}

// The picture formats a transcode asks of a movie: the deep frames are converted into them.
TEST_F(Movies, ADeepMovieIsReadIntoThePictureFormatAsked)
{
    Com<IKQMediaFileParser> parser = openByExtension(Movie("clip.mov"), kQuickTime);
    ASSERT_TRUE(parser);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    for (const GUID& format : {VEMTUID_RGBA_S2_14, VEMTUID_RGBA_RAW_32, VEMTUID_CbYCrY709_V210}) {
        HRESULT hr = E_FAIL;
        const double red = middleRed(stream.get(), 7, &hr, format);
        ASSERT_EQ(hr, S_OK);
        EXPECT_NEAR(red, expectedRed(7), 5.0);
    }
}

// A transcode's 2.14 picture is filled straight from the decoder's frame: word
// for word the picture of the working format converted, for a deep movie with
// alpha and an 8-bit one, whether the frame was decoded ahead, asked for again
// or lies behind the last one.
TEST_F(Movies, FramesReadIntoA214PictureAreTheWorkingPictureConverted)
{
    const std::string source = "ffmpeg -v error -y -f lavfi -i \"testsrc2=s=64x36:r=24,format=yuva444p10le,"
                               "geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X*16+Y'\" -frames:v 3 ";
    make(source + "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le \"" + Path("alpha.mov").string() + "\"");
    make(source + "-c:v libx264 -qp 0 -pix_fmt yuv420p \"" + Path("colour.mp4").string() + "\"");
    const std::pair<const char*, CLSID> movies[] = {{"alpha.mov", kQuickTime}, {"colour.mp4", kMpg}};
    for (const auto& [file, clsid] : movies) {
        Com<IKQMediaFileParser> parser = openByExtension(Path(file), clsid);
        ASSERT_TRUE(parser) << file;
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        for (LONG n : {1, 2, 2, 0}) {
            Com<IKQImage> direct, plain, converted;
            qbILCreateImage(IID_IKQImage, direct.put_void());
            qbILCreateImage(IID_IKQImage, plain.put_void());
            direct->SetFormat(VEMTUID_RGBA_S2_14);
            ASSERT_EQ(stream->ReadImage(direct.get(), n), S_OK) << file << " " << n;
            ASSERT_EQ(stream->ReadImage(plain.get(), n), S_OK) << file << " " << n;
            GUID working{};
            plain->GetFormat(&working);
            EXPECT_EQ(working, std::string(file) == "alpha.mov" ? MFIF_RGBA_FLOAT : MFIF_RGBA_RAW_32) << file;
            ASSERT_EQ(qbILConvertImage(plain.get(), IID_IKQImage, converted.put_void(), VEMTUID_RGBA_S2_14,
                                       qbILGetAllFlags(), QBIL_CHANNELS_ALL),
                      S_OK);
            LONG w = 0, h = 0, rowBytes = 0, otherRowBytes = 0;
            void* a = nullptr;
            void* b = nullptr;
            direct->GetSize(&w, &h);
            ASSERT_EQ(w, 64);
            ASSERT_EQ(h, 36);
            direct->GetRowBytes(&rowBytes);
            converted->GetRowBytes(&otherRowBytes);
            ASSERT_EQ(rowBytes, otherRowBytes);
            direct->GetPixels(&a);
            converted->GetPixels(&b);
            ASSERT_TRUE(a && b);
            int rowsDiffering = 0;
            for (LONG y = 0; y < h; ++y)
                rowsDiffering += std::memcmp(static_cast<const std::uint8_t*>(a) + rowBytes * y,
                                             static_cast<const std::uint8_t*>(b) + rowBytes * y, 8 * w) != 0;
            EXPECT_EQ(rowsDiffering, 0) << file << " frame " << n;
        }
    }
}

// The BT.709 codes of a pair of pixels of BT.601 codes at video range, by the
// formula through R'G'B': the two Y codes, then the Cb and Cr of the pair's
// mean, rounded and held to the codes a 10-bit video word carries.
std::array<int, 4> Bt709PairOf601(int y0, int y1, int cb, int cr)
{
    std::array<int, 4> codes{};
    double blue = 0, red = 0;
    for (int k = 0; k < 2; ++k) {
        const double yn = ((k ? y1 : y0) - 64) / 876.0, pb = (cb - 512) / 896.0, pr = (cr - 512) / 896.0;
        const double r = yn + 1.402 * pr;
        const double b = yn + 1.772 * pb;
        const double g = yn - 0.344136 * pb - 0.714136 * pr;
        const double y709 = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        codes[k] = std::clamp(static_cast<int>(std::lround(64 + 876 * y709)), 4, 1019);
        blue += (b - y709) / 1.8556 / 2;
        red += (r - y709) / 1.5748 / 2;
    }
    codes[2] = std::clamp(static_cast<int>(std::lround(512 + 896 * blue)), 4, 1019);
    codes[3] = std::clamp(static_cast<int>(std::lround(512 + 896 * red)), 4, 1019);
    return codes;
}

// A picture in line planes takes a movie's own codes where the frames are of
// its matrix at video range: the codes FFmpeg decodes, 8-bit ones times four and
// 4:2:0 chroma interpolated between its rows as FFmpeg's scaler does with accurate
// chroma (luma codes and 4:2:2 chroma as they are), whether the frame was decoded
// ahead or behind. BT.601 frames (a movie that says nothing) asked for as BT.709
// planes hold those codes in the BT.709 matrix, within a code of the formula,
// kept where the source's luma lies beyond white and black. A BT.709 movie asked
// for as BT.601 fills the planes from the 2.14 picture of the RGB road, word for
// word that picture converted. A movie of full chroma fills them with its codes,
// its chroma thinned to 4:2:2 as FFmpeg's bicubic scaler with accurate rounding
// thins it, though its stream says its frames are scaled through RGB (so that a
// scaled picture's chroma is filtered from all of it).
TEST_F(Movies, LinePlanesOfAMoviesOwnMatrixHoldItsCodes)
{
    const std::string source = "ffmpeg -v error -y -f lavfi -i testsrc2=s=64x36:r=24 -frames:v 3 ";
    const std::string bt709 = "-vf scale=out_color_matrix=bt709:out_range=tv,"
                              "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv ";
    make(source + bt709 + "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le \"" + Path("p709.mov").string() + "\"");
    make(source + bt709 + "-c:v libx264 -qp 0 -pix_fmt yuv420p \"" + Path("h709.mp4").string() + "\"");
    // Interlaced 4:2:0, whose chroma is interpolated within each field.
    make(source + bt709 + "-flags +ildct+ilme -c:v libx264 -qp 0 -pix_fmt yuv420p \"" + Path("i709.mp4").string() +
         "\"");
    // Without a matrix a movie of this size has its codes taken as BT.601 ones.
    make(source + "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le \"" + Path("untagged.mov").string() + "\"");
    make(source + "-c:v libx264 -qp 0 -pix_fmt yuv420p \"" + Path("untagged.mp4").string() + "\"");
    // A width the ProRes decoder's blocks do not divide, which it decodes into
    // buffers of its own, and 4:2:0 chroma planes of odd width and height.
    const std::string other = "ffmpeg -v error -y -f lavfi -i testsrc2=s=72x38:r=24 -frames:v 3 ";
    make(other + bt709 + "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le \"" + Path("p709w72.mov").string() + "\"");
    make("ffmpeg -v error -y -f lavfi -i testsrc2=s=70x38:r=24 -frames:v 3 " + bt709 +
         "-c:v libx264 -qp 0 -pix_fmt yuv420p \"" + Path("h709odd.mp4").string() + "\"");
    // Rows of luma above white and below black, under the colours.
    make(source +
         "-vf \"format=yuv422p10le,geq=lum='if(lt(Y,8),1010,if(gte(Y,28),8,lum(X,Y)))':cb='cb(X,Y)'"
         ":cr='cr(X,Y)'\" -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le \"" +
         Path("beyond.mov").string() + "\"");
    // Full chroma, which no line planes hold as it is.
    make(source + bt709 + "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le \"" + Path("p4444.mov").string() + "\"");
    make(source + bt709 + "-c:v libx264 -qp 0 -pix_fmt yuv444p \"" + Path("h444.mp4").string() + "\"");
    enum class Route { OwnCodes, Bt709OfBt601, RgbRoad };
    struct Case {
        const char* file;
        CLSID clsid;
        const char* decoded; // the pixel format FFmpeg decodes the frames into
        GUID planes;
        Route route;
        // How FFmpeg's scaler brings them to it: with accurate chroma, field by field for an interlaced movie.
        const char* conversion = "-sws_flags bicubic+accurate_rnd+full_chroma_int";
        LONG width = 64, height = 36;
        HRESULT ownCodes = S_OK; // the stream's answer to the line-planes option
    };
    const char* const accurate = "-sws_flags bicubic+accurate_rnd+full_chroma_int";
    const char* const thinned = "-sws_flags bicubic+accurate_rnd";
    const Case cases[] = {
        {"p709.mov", kQuickTime, "yuv422p10le", VEMTUID_YCbCr709_422_10_LP, Route::OwnCodes},
        {"h709.mp4", kMpg, "yuv422p", VEMTUID_YCbCr709_422_10_LP, Route::OwnCodes},
        {"i709.mp4", kMpg, "yuv422p", VEMTUID_YCbCr709_422_10_LP, Route::OwnCodes,
         "-vf scale=interl=1:flags=bicubic+accurate_rnd+full_chroma_int"},
        {"untagged.mov", kQuickTime, "yuv422p10le", VEMTUID_YCbCr_422_10_LP, Route::OwnCodes},
        {"untagged.mov", kQuickTime, "yuv422p10le", VEMTUID_YCbCr709_422_10_LP, Route::Bt709OfBt601},
        {"untagged.mp4", kMpg, "yuv422p", VEMTUID_YCbCr709_422_10_LP, Route::Bt709OfBt601},
        {"beyond.mov", kQuickTime, "yuv422p10le", VEMTUID_YCbCr709_422_10_LP, Route::Bt709OfBt601},
        {"p709.mov", kQuickTime, "yuv422p10le", VEMTUID_YCbCr_422_10_LP, Route::RgbRoad},
        {"p709w72.mov", kQuickTime, "yuv422p10le", VEMTUID_YCbCr709_422_10_LP, Route::OwnCodes, accurate, 72, 38},
        {"h709odd.mp4", kMpg, "yuv422p", VEMTUID_YCbCr709_422_10_LP, Route::OwnCodes, accurate, 70, 38},
        {"p4444.mov", kQuickTime, "yuv422p10le", VEMTUID_YCbCr709_422_10_LP, Route::OwnCodes, thinned, 64, 36, S_FALSE},
        {"h444.mp4", kMpg, "yuv422p10le", VEMTUID_YCbCr709_422_10_LP, Route::OwnCodes, thinned, 64, 36, S_FALSE},
    };
    for (const Case& c : cases) {
        const LONG w = c.width, h = c.height;
        const std::string label = std::string(c.file) + (c.route == Route::OwnCodes  ? " in its own matrix"
                                                         : c.route == Route::RgbRoad ? " in another matrix"
                                                                                     : " as BT.709");
        // FFmpeg's decode of the movie, once per file.
        const std::filesystem::path raw = Path(std::string(c.file) + ".raw");
        if (!std::filesystem::exists(raw))
            make("ffmpeg -v error -y -i \"" + Path(c.file).string() + "\" " + c.conversion + " -f rawvideo -pix_fmt " +
                 c.decoded + " \"" + raw.string() + "\"");
        std::ifstream in(raw, std::ios::binary);
        const std::vector<std::uint8_t> decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool ten = std::string(c.decoded) == "yuv422p10le";
        const std::size_t sample = ten ? 2 : 1;
        const LONG chromaRows = h;
        const std::size_t frameBytes = (static_cast<std::size_t>(w * h) + 2 * (w / 2) * chromaRows) * sample;
        ASSERT_EQ(decoded.size(), 3 * frameBytes) << label;

        Com<IKQMediaFileParser> parser = openByExtension(Path(c.file), c.clsid);
        ASSERT_TRUE(parser) << label;
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        EXPECT_EQ(stream->SetOption(harlen::kStreamOptionLinePlanes, TRUE), c.ownCodes) << label;
        for (LONG n : {1, 2, 0}) {
            Com<IKQImage> planes;
            qbILCreateImage(IID_IKQImage, planes.put_void());
            planes->SetFormat(c.planes);
            ASSERT_EQ(stream->ReadImage(planes.get(), n), S_OK) << label << " " << n;
            LONG width = 0, height = 0, rowBytes = 0;
            void* pixels = nullptr;
            planes->GetSize(&width, &height);
            planes->GetRowBytes(&rowBytes);
            planes->GetPixels(&pixels);
            ASSERT_EQ(width, w);
            ASSERT_EQ(height, h);
            ASSERT_TRUE(pixels);
            const bool topDown = vemtIsFormatTopDown(c.planes) != 0;
            auto stored = [&](IKQImage* image, LONG y) {
                void* p = nullptr;
                image->GetPixels(&p);
                LONG bytes = 0;
                image->GetRowBytes(&bytes);
                return static_cast<const std::uint8_t*>(p) +
                       static_cast<std::size_t>(bytes) * (topDown ? y : h - 1 - y);
            };
            if (c.route != Route::RgbRoad) {
                // Each line: its Y codes, then its Cb codes, then its Cr codes.
                const std::uint8_t* frame = decoded.data() + frameBytes * static_cast<std::size_t>(n);
                auto code = [&](const std::uint8_t* plane, std::size_t i) {
                    return ten ? plane[2 * i] | plane[2 * i + 1] << 8 : plane[i] << 2;
                };
                const std::uint8_t* cb = frame + static_cast<std::size_t>(w * h) * sample;
                const std::uint8_t* cr = cb + static_cast<std::size_t>(w / 2 * chromaRows) * sample;
                int differing = 0, changed = 0, held = 0;
                for (LONG y = 0; y < h; ++y) {
                    const std::uint8_t* line = stored(planes.get(), y);
                    const LONG cy = y;
                    for (LONG i = 0; i < 2 * w; ++i) {
                        const int got = line[2 * i] | line[2 * i + 1] << 8;
                        const LONG x = i < w ? i : i < w + w / 2 ? 2 * (i - w) : 2 * (i - w - w / 2);
                        const auto chroma = static_cast<std::size_t>(cy * (w / 2) + x / 2);
                        const int own = i < w           ? code(frame, static_cast<std::size_t>(y * w + i))
                                        : i < w + w / 2 ? code(cb, chroma)
                                                        : code(cr, chroma);
                        if (c.route == Route::OwnCodes) {
                            differing += got != own;
                            continue;
                        }
                        const auto pair = static_cast<std::size_t>(y * w + (x & ~1));
                        const std::array<int, 4> expected = Bt709PairOf601(code(frame, pair), code(frame, pair + 1),
                                                                           code(cb, chroma), code(cr, chroma));
                        const int which = i < w ? x & 1 : i < w + w / 2 ? 2 : 3;
                        differing += std::abs(got - expected[which]) > 1;
                        changed += got != own;
                        held += i < w && (own > 940 || own < 64);
                    }
                }
                EXPECT_EQ(differing, 0) << label << " frame " << n;
                if (c.route == Route::Bt709OfBt601) {
                    // The colours of the pattern change codes, so a matrix left out shows.
                    EXPECT_GT(changed, w * h / 2) << label << " frame " << n;
                    if (std::string(c.file) == "beyond.mov") {
                        EXPECT_GT(held, w * 8) << label << " frame " << n;
                    }
                }
            } else {
                Com<IKQImage> pixels214, converted;
                qbILCreateImage(IID_IKQImage, pixels214.put_void());
                pixels214->SetFormat(VEMTUID_RGBA_S2_14);
                ASSERT_EQ(stream->ReadImage(pixels214.get(), n), S_OK) << label << " " << n;
                ASSERT_EQ(qbILConvertImage(pixels214.get(), IID_IKQImage, converted.put_void(), c.planes,
                                           qbILGetAllFlags(), QBIL_CHANNELS_ALL),
                          S_OK);
                int rowsDiffering = 0;
                for (LONG y = 0; y < h; ++y)
                    rowsDiffering += std::memcmp(stored(planes.get(), y), stored(converted.get(), y), 4 * w) != 0;
                EXPECT_EQ(rowsDiffering, 0) << label << " frame " << n;
            }
        }
    }
}

// A 10-bit 4:4:4 Y'CbCr picture takes a movie of full chroma's own codes where
// its frames are of the picture's matrix: every Y, Cb and Cr code FFmpeg
// decodes (ProRes 4444 at 12 bits taken to 10 as FFmpeg's scaler takes it),
// above white and below black too, at the top of its word, the pixel opaque.
// Such a stream says so when asked; a 4:2:2 one does not. BT.601 frames (a
// movie that says nothing, at its size) hold their codes in the BT.709 matrix,
// within a code of zimg's change of matrix on FFmpeg's decode, their luma above
// white and below black kept. Frames of another matrix (BT.2020) fill the
// picture through RGB, held to black and white.
TEST_F(Movies, PicturesOfFullChromaHoldAMoviesOwnCodes)
{
    const std::string source = "ffmpeg -v error -y -f lavfi -i testsrc2=s=64x36:r=24 -frames:v 3 ";
    const std::string beyond = "format=yuv444p10le,geq=lum='if(lt(Y,8),1010,if(gte(Y,28),8,lum(X,Y)))':cb='cb(X,Y)'"
                               ":cr='cr(X,Y)',";
    const std::string tags709 = "setparams=colorspace=bt709:range=tv";
    const std::string tags601 = "setparams=colorspace=smpte170m:color_primaries=smpte170m:color_trc=smpte170m:range=tv"
                                "\" -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m ";
    make(source + "-vf \"scale=out_color_matrix=bt709:out_range=tv," + beyond + tags709 +
         "\" -c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le \"" + Path("p4444.mov").string() + "\"");
    make(source + "-vf \"scale=out_color_matrix=bt709:out_range=tv," + beyond + tags709 +
         "\" -c:v libx264 -qp 0 -pix_fmt yuv444p10le \"" + Path("h444.mp4").string() + "\"");
    make(source + "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le \"" + Path("untagged.mov").string() + "\"");
    make(source + "-vf \"scale=out_color_matrix=bt601:out_range=tv," + beyond + tags601 +
         "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le \"" + Path("p601.mov").string() + "\"");
    make(source + "-vf \"scale=out_color_matrix=bt601:out_range=tv,format=yuv444p," + tags601 +
         "-c:v libx264 -qp 0 -pix_fmt yuv444p \"" + Path("h601.mp4").string() + "\"");
    make(source + "-vf \"scale=out_color_matrix=bt2020:out_range=tv," + beyond +
         "setparams=colorspace=bt2020nc:range=tv\" -c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le \"" +
         Path("p2020.mov").string() + "\"");
    make(source + "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le \"" + Path("p422.mov").string() + "\"");
    constexpr LONG w = 64, h = 36;
    enum class Route { OwnCodes, Bt709OfBt601, RgbRoad };
    const struct {
        const char* file;
        CLSID clsid;
        HRESULT answer; // to the option of full chroma
        Route route;
    } cases[] = {
        {"p4444.mov", kQuickTime, S_OK, Route::OwnCodes},
        {"h444.mp4", kMpg, S_OK, Route::OwnCodes},
        {"untagged.mov", kQuickTime, S_OK, Route::Bt709OfBt601}, // SD: BT.601 by its size
        {"p601.mov", kQuickTime, S_OK, Route::Bt709OfBt601},
        {"h601.mp4", kMpg, S_OK, Route::Bt709OfBt601}, // 8-bit codes
        {"p2020.mov", kQuickTime, S_OK, Route::RgbRoad},
        {"p422.mov", kQuickTime, S_FALSE, Route::RgbRoad},
    };
    for (const auto& c : cases) {
        // FFmpeg's decode, and for BT.601 frames zimg's change of its matrix.
        const std::filesystem::path raw = Path(std::string(c.file) + ".raw");
        const std::string matrix = c.route == Route::Bt709OfBt601
                                       ? "-vf format=yuv444p10le,zscale=matrixin=170m:matrix=709:rangein=limited:"
                                         "range=limited:dither=none "
                                       : "";
        make("ffmpeg -v error -y -i \"" + Path(c.file).string() + "\" -sws_flags bicubic+accurate_rnd " + matrix +
             "-f rawvideo -pix_fmt yuv444p10le \"" + raw.string() + "\"");
        std::ifstream in(raw, std::ios::binary);
        const std::vector<std::uint8_t> decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t plane = static_cast<std::size_t>(w * h) * 2;
        ASSERT_EQ(decoded.size(), 3 * 3 * plane) << c.file;
        Com<IKQMediaFileParser> parser = openByExtension(Path(c.file), c.clsid);
        ASSERT_TRUE(parser) << c.file;
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        EXPECT_EQ(stream->SetOption(harlen::kStreamOptionFullChromaPlanes, TRUE), c.answer) << c.file;
        if (c.answer != S_OK)
            continue;
        for (LONG n : {1, 2, 0}) {
            Com<IKQImage> picture;
            qbILCreateImage(IID_IKQImage, picture.put_void());
            picture->SetFormat(VEMTUID_CbYCr709A_10_6_4444);
            ASSERT_EQ(stream->ReadImage(picture.get(), n), S_OK) << c.file << " " << n;
            LONG width = 0, height = 0, rowBytes = 0;
            void* pixels = nullptr;
            picture->GetSize(&width, &height);
            picture->GetRowBytes(&rowBytes);
            picture->GetPixels(&pixels);
            ASSERT_EQ(width, w);
            ASSERT_EQ(height, h);
            ASSERT_TRUE(pixels);
            const bool topDown = vemtIsFormatTopDown(VEMTUID_CbYCr709A_10_6_4444) != 0;
            const std::uint8_t* frame = decoded.data() + 3 * plane * static_cast<std::size_t>(n);
            int differing = 0, beyondWhiteOrBlack = 0, opaque = 0;
            for (LONG y = 0; y < h; ++y) {
                const std::uint8_t* line = static_cast<const std::uint8_t*>(pixels) +
                                           static_cast<std::size_t>(rowBytes) * (topDown ? y : h - 1 - y);
                for (LONG x = 0; x < w; ++x) {
                    const std::uint8_t* p = line + 8 * x;
                    const auto word = [&](int k) { return (p[2 * k] | p[2 * k + 1] << 8); };
                    const auto own = [&](int component) {
                        const std::size_t at =
                            plane * static_cast<std::size_t>(component) + 2 * static_cast<std::size_t>(y * w + x);
                        return frame[at] | frame[at + 1] << 8;
                    };
                    // Stored Cb, Y, Cr, alpha.
                    const int luma = word(1) >> 6;
                    beyondWhiteOrBlack += luma > 940 || luma < 64;
                    opaque += word(3) >> 6 == 1023;
                    const bool lowBitsClear = (word(0) & 0x3F) == 0 && (word(1) & 0x3F) == 0 && (word(2) & 0x3F) == 0;
                    if (c.route == Route::OwnCodes)
                        differing +=
                            (word(0) >> 6) != own(1) || luma != own(0) || (word(2) >> 6) != own(2) || !lowBitsClear;
                    // zimg's codes, held to those a 10-bit video word may carry.
                    const auto near = [](int got, int expected) {
                        return std::abs(got - std::clamp(expected, 4, 1019)) <= 1;
                    };
                    if (c.route == Route::Bt709OfBt601)
                        differing += !near(word(0) >> 6, own(1)) || !near(luma, own(0)) ||
                                     !near(word(2) >> 6, own(2)) || !lowBitsClear;
                }
            }
            EXPECT_EQ(opaque, w * h) << c.file << " frame " << n;
            EXPECT_EQ(differing, 0) << c.file << " frame " << n;
            // The rows beyond white and black, eight at the top and eight at the
            // bottom, where the movie has them (the BT.601 ones' colours lift some
            // of theirs back within).
            if (c.route == Route::RgbRoad) {
                EXPECT_EQ(beyondWhiteOrBlack, 0) << c.file << " frame " << n;
            } else if (c.route == Route::OwnCodes) {
                EXPECT_GE(beyondWhiteOrBlack, w * 16) << c.file << " frame " << n;
            } else if (std::string(c.file) == "p601.mov") {
                EXPECT_GE(beyondWhiteOrBlack, w * 8) << c.file << " frame " << n;
            }
        }
    }
}

// A frame whose decoder wrote it where the host takes it lies in room the host
// fills with other bytes (sound, a frame of another form) before it asks again,
// so a frame asked for once more is decoded anew: read as line planes, again after
// sound, then as a 2.14 picture and as line planes once more, each time it holds
// FFmpeg's decoded codes or the picture a reader that never read the planes gives.
TEST_F(Movies, AFrameDecodedWhereTheHostTakesItIsDecodedAgainWhenAskedForOnceMore)
{
    // Both sources end at half a second: an output limit would end the whole
    // movie as its first stream reaches it, after however much sound FFmpeg had
    // taken by then.
    make("ffmpeg -v error -y -f lavfi -i testsrc2=s=64x36:r=24:d=0.5 -f lavfi "
         "-i sine=frequency=1000:sample_rate=48000:duration=0.5 -vf scale=out_color_matrix=bt709:out_range=tv,"
         "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv "
         "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le -c:a pcm_s16le \"" +
         Path("sound.mov").string() + "\"");
    make("ffmpeg -v error -y -i \"" + Path("sound.mov").string() + "\" -f rawvideo -pix_fmt yuv422p10le \"" +
         Path("sound.raw").string() + "\"");
    std::ifstream in(Path("sound.raw"), std::ios::binary);
    const std::vector<std::uint8_t> decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr LONG w = 64, h = 36;
    constexpr std::size_t frameBytes = 2 * w * h * 2; // Y, then Cb and Cr of half its width, 16-bit words
    ASSERT_EQ(decoded.size(), 12 * frameBytes);
    // The codes of frame n's line planes that are not FFmpeg's.
    auto differing = [&](IKQImageStreamParser* stream, LONG n) {
        return linePlanesDiffering(stream, decoded, n, w, h);
    };
    // The 2.14 picture of frame n, as bytes.
    auto picture = [](IKQImageStreamParser* stream, LONG n) {
        Com<IKQImage> image;
        qbILCreateImage(IID_IKQImage, image.put_void());
        image->SetFormat(VEMTUID_RGBA_S2_14);
        std::vector<std::uint8_t> bytes;
        ULONG size = 0;
        void* pixels = nullptr;
        if (stream->ReadImage(image.get(), n) == S_OK && SUCCEEDED(image->GetBufferSize(&size)) &&
            SUCCEEDED(image->GetPixels(&pixels)) && pixels)
            bytes.assign(static_cast<const std::uint8_t*>(pixels), static_cast<const std::uint8_t*>(pixels) + size);
        return bytes;
    };

    std::vector<std::uint8_t> fresh;
    {
        Com<IKQMediaFileParser> parser = openByExtension(Path("sound.mov"), kQuickTime);
        ASSERT_TRUE(parser);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        fresh = picture(stream.get(), 11);
        ASSERT_FALSE(fresh.empty());
    }
    Com<IKQMediaFileParser> parser = openByExtension(Path("sound.mov"), kQuickTime);
    ASSERT_TRUE(parser);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    ASSERT_EQ(stream->SetOption(harlen::kStreamOptionLinePlanes, TRUE), S_OK);
    Com<IKQAudioStreamParser> sound;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
    // The last frame: nothing is decoded after it, so it stays the decoder's own.
    EXPECT_EQ(differing(stream.get(), 11), 0) << "line planes";
    LONGLONG samples = 0;
    ASSERT_EQ(sound->GetLength(&samples), S_OK);
    ASSERT_EQ(samples, 24000);
    AudioBlock block;
    ULONG count = 8000;
    ASSERT_EQ(sound->ReadSamples(&block, 0, &count), S_OK);
    ASSERT_EQ(count, 8000u);
    EXPECT_EQ(differing(stream.get(), 11), 0) << "line planes after sound";
    EXPECT_TRUE(picture(stream.get(), 11) == fresh) << "2.14 picture after the line planes";
    EXPECT_EQ(differing(stream.get(), 11), 0) << "line planes after the 2.14 picture";
    EXPECT_EQ(differing(stream.get(), 10), 0) << "the frame before's line planes";
    EXPECT_EQ(differing(stream.get(), 11), 0) << "line planes of the frame after";
}

// A ProRes or DNxHD movie read in turn comes out of the ring of frames the
// decoder program decodes ahead on frame threads: each frame FFmpeg's codes,
// handed out from slots of the data map that come back to the ring and are
// used again. Frames asked for out of turn (one decoded ahead but not the next,
// frames behind, a far one, the last) are answered right, and reading in turn
// after them comes out of the ring again.
TEST_F(Movies, ProResAndDnxhdFramesComeOutOfARingOfSlotsInTurnAndOutOfTurn)
{
    constexpr LONG frames = 40;
    const struct {
        const char* name;
        LONG w, h;
        const char* codec;
    } cases[] = {{"prores.mov", 64, 36, "-c:v prores_ks -profile:v 3"},
                 {"dnxhr.mov", 256, 128, "-c:v dnxhd -profile:v dnxhr_hqx"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> decoded = makeTenBitMovie(c.name, frames, c.w, c.h, c.codec);
        ASSERT_EQ(decoded.size(), static_cast<std::size_t>(frames) * 2 * c.w * c.h * 2);
        Com<IKQMediaFileParser> parser;
        Com<IKQImageStreamParser> stream = linePlanesStream(Path(c.name), &parser);
        ASSERT_TRUE(stream);
        std::vector<std::uint32_t> inTurn;
        for (LONG n = 0; n < 30; ++n) {
            ASSERT_EQ(linePlanesDiffering(stream.get(), decoded, n, c.w, c.h), 0) << "frame " << n;
            inTurn.push_back(lastFrameOffset());
        }
        // More frames than the ring has slots went through a few slots, each used again.
        std::vector<std::uint32_t> slots = inTurn;
        std::sort(slots.begin(), slots.end());
        slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
        EXPECT_GE(slots.size(), 3u);
        EXPECT_LE(slots.size(), 16u);
        for (std::size_t i = 1; i < inTurn.size(); ++i)
            EXPECT_NE(inTurn[i], inTurn[i - 1]) << "frame " << i << " in the slot of the frame before it";
        for (LONG n : {32L, 33L, 34L, 12L, 13L, 14L, 15L, 13L, 39L, 38L, 0L, 1L, 2L, 3L, 4L})
            EXPECT_EQ(linePlanesDiffering(stream.get(), decoded, n, c.w, c.h), 0) << "frame " << n;
    }
}

// The movie decoder's maps and events that this process made; the R3D helper's,
// which other tests of the program may keep, are not among them.
std::vector<std::string> sharedObjectsOfThisProcess()
{
    return harlen_test::SharedObjectsNamed(getpid(), {"QT_", "Cindrax"});
}

// A decoder program that ends, or is replaced, while it decodes frames ahead
// into the ring: the next read starts a new one and gives the frame asked for,
// and the host's end stops it without a wait and leaves no shared map or
// semaphore of its own behind.
TEST_F(Movies, ADecoderEndedOrReplacedWhileItDecodesAheadLeavesNothingBehind)
{
    constexpr LONG w = 64, h = 36, frames = 24;
    const std::vector<std::uint8_t> decoded = makeTenBitMovie("ring.mov", frames);
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(frames) * 2 * w * h * 2);
    {
        Com<IKQMediaFileParser> parser;
        Com<IKQImageStreamParser> stream = linePlanesStream(Path("ring.mov"), &parser);
        ASSERT_TRUE(stream);
        for (LONG n = 0; n < 4; ++n)
            ASSERT_EQ(linePlanesDiffering(stream.get(), decoded, n, w, h), 0) << "frame " << n;
        const pid_t first = manager()->DecoderProcess();
        ASSERT_GT(first, 0);
        ASSERT_EQ(kill(first, SIGKILL), 0);
        for (LONG n = 4; n < 8; ++n)
            EXPECT_EQ(linePlanesDiffering(stream.get(), decoded, n, w, h), 0) << "frame " << n;
        EXPECT_NE(manager()->DecoderProcess(), first);
    }
    EXPECT_FALSE(sharedObjectsOfThisProcess().empty()) << "the maps and events are not where they are looked for";
    // The host ends the new decoder while it decodes ahead of frame 8.
    const pid_t second = manager()->DecoderProcess();
    ASSERT_GT(second, 0);
    EXPECT_EQ(manager()->Term(), S_OK);
    EXPECT_EQ(kill(second, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(sharedObjectsOfThisProcess(), std::vector<std::string>{});
}

// A host killed while its decoder has a movie open leaves no map or semaphore
// behind: the decoder finds the host gone, removes their names and ends. A host
// killed with its decoder leaves them, and the next host to start removes them.
TEST_F(Movies, AKilledHostLeavesNoMapOrSemaphoreBehind)
{
    const auto openAMovie = [this](const std::function<void(long)>& tell) {
        // The host is killed with its manager open.
        auto* qt = static_cast<harlen::CKQQTManager*>(static_cast<IKQGeneric*>(harlen::CreateQTManager()));
        LONG video = 0, audio = 0, handle = 0;
        if (qt->Init() != S_OK || qt->OpenMovie(Wide(Movie("clip.mp4")).c_str(), &video, &audio, &handle) != S_OK)
            return;
        tell(qt->DecoderProcess());
    };
    const auto names = [](pid_t host) { return harlen_test::SharedObjectsNamed(host, {"QT_", "Cindrax"}); };
    {
        harlen_test::HostProcess host(openAMovie);
        const long decoder = host.Told();
        ASSERT_GT(decoder, 0);
        EXPECT_EQ(names(host.Pid()).size(), 5u) << "the maps and events are not where they are looked for";
        host.Kill();
        EXPECT_TRUE(harlen_test::HoldsWithin([&] { return harlen_test::ProcessEnded(decoder); }, 5000));
        EXPECT_EQ(names(host.Pid()), std::vector<std::string>{});
    }
    {
        harlen_test::HostProcess host(openAMovie);
        const long decoder = host.Told();
        ASSERT_GT(decoder, 0);
        ASSERT_EQ(kill(static_cast<pid_t>(decoder), SIGKILL), 0);
        ASSERT_TRUE(harlen_test::HoldsWithin([&] { return harlen_test::ProcessEnded(decoder); }, 5000));
        host.Kill();
        EXPECT_EQ(names(host.Pid()).size(), 5u);
        Com<IUnknown> object;
        object.attach(harlen::CreateQTManager());
        auto* next = static_cast<harlen::CKQQTManager*>(static_cast<IKQGeneric*>(object.get()));
        const std::vector<std::string> living = names(getpid());
        ASSERT_EQ(next->Init(), S_OK);
        EXPECT_EQ(names(host.Pid()), std::vector<std::string>{});
        // A living host keeps its names.
        const std::vector<std::string> now = names(getpid());
        EXPECT_EQ(now.size(), living.size() + 5);
        for (const std::string& name : living)
            EXPECT_NE(std::find(now.begin(), now.end(), name), now.end()) << name;
        EXPECT_EQ(next->Term(), S_OK);
    }
}

TEST_F(Movies, AReferenceLookSendsItsValuesAndTheCurrentLutsTables)
{
    // A registry of the parsers and the content module's LUT manager.
    std::filesystem::create_directories(Path("luts"));
    tovaline_test::LutManagerOfBuild luts;
    ASSERT_TRUE(luts.Start(Path("luts"), true, false, "libharlen.so"));
    const GUID current = luts.Manager()->GetPresetLUTId(LutPreset_RedSpace);
    ASSERT_EQ(luts.Manager()->SetRGBLUT(current), S_OK);
    Com<IKQQTParser> movies;
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQQTManager, IID_IKQQTParser, movies.put_void()), S_OK);
    Com<IKQQTRefExport> export_;
    ASSERT_EQ(movies->QueryInterface(IID_IKQQTRefExport, export_.put_void()), S_OK);
    LONG video = 0, audio = 0, handle = 0;
    ASSERT_EQ(movies->OpenMovie(Wide(Movie("clip.mp4")).c_str(), &video, &audio, &handle), S_OK);

    tagKQQTReferenceLook look{2.5, {}};
    for (int i = 0; i < 18; ++i)
        look.values[i] = 100 + i;
    const std::wstring path = L"/out/ref.mov";
    // The stand-in decoder makes no reference movies; its answer is the result.
    EXPECT_EQ(export_->SetReferenceLook(handle, 7, -8, path.c_str(), 9, &look), E_NOTIMPL);
    EXPECT_EQ(export_->SetReferenceLook(handle, 7, -8, nullptr, 9, &look), E_POINTER);
    EXPECT_EQ(export_->SetReferenceLook(handle, 7, -8, path.c_str(), 9, nullptr), E_POINTER);

    using harlen::qt::Get32;
    const std::uint8_t* sent = manager()->InstructionMap();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(Get32(sent), 4100u);
    EXPECT_EQ(Get32(sent + 4), 0u);
    EXPECT_NE(Get32(sent + 8), 0u);
    EXPECT_EQ(Get32(sent + 12), 2 * path.size() + 98);
    const std::uint8_t* payload = sent + 16;
    EXPECT_EQ(Get32(payload), 7u);
    EXPECT_EQ(static_cast<std::int32_t>(Get32(payload + 4)), -8);
    EXPECT_EQ(Get32(payload + 8), 9u);
    ASSERT_EQ(Get32(payload + 12), 1024u);
    EXPECT_EQ(harlen::qt::GetDouble(payload + 16), 2.5);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(Get32(payload + 24 + 4 * i), 100u + i) << i;
    for (std::size_t i = 0; i <= path.size(); ++i)
        EXPECT_EQ(payload[96 + 2 * i] | (payload[97 + 2 * i] << 8), i < path.size() ? path[i] : 0) << i;

    // The current LUT's three forward tables, one after the other.
    ZMBPtr<ILUT> lut;
    ASSERT_EQ(luts.Manager()->FindLUT(current, lut.put()), S_OK);
    ZMBPtr<I1DLUT> oneD;
    ASSERT_EQ(lut->QueryInterface(IID_I1DLUT, oneD.put_void()), ZMB_OK);
    float* tables[4] = {};
    ASSERT_EQ(KQLUTHelperGetForwardArrays(oneD, &tables[0], &tables[1], &tables[2], &tables[3]), S_OK);
    const std::uint8_t* bulk = manager()->DataMap() + harlen::qt::kBulkOffset;
    for (int c = 0; c < 3; ++c)
        for (int i : {0, 64, 512, 1023})
            EXPECT_EQ(Get32(bulk + 4 * (1024 * c + i)), std::bit_cast<std::uint32_t>(tables[c][i])) << c << " " << i;
    EXPECT_EQ(movies->CloseMovie(handle), S_OK);
}

TEST_F(Movies, AKilledDecoderIsStartedAgainByTheNextRead)
{
    Com<IKQMediaFileParser> parser = openByExtension(Movie("clip.mp4"), kMpg);
    ASSERT_TRUE(parser);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    HRESULT hr = S_OK;
    EXPECT_NEAR(middleRed(stream.get(), 3, &hr), expectedRed(3), 4.0);
    const pid_t first = manager()->DecoderProcess();
    ASSERT_GT(first, 0);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    EXPECT_NEAR(middleRed(stream.get(), 10, &hr), expectedRed(10), 4.0);
    EXPECT_EQ(hr, S_OK);
    EXPECT_NE(manager()->DecoderProcess(), first);
}

TEST_F(Movies, ADecoderThatStopsAnsweringGivesAbortAndIsReplaced)
{
    const std::filesystem::path hang = Path("hang.sh");
    std::ofstream(hang) << "#!/bin/sh\nexec sleep 60\n";
    chmod(hang.c_str(), 0700);
    harlen::SetQTDecoderProgram(hang.string());
    harlen::SetQTDecoderTimeout(200);
    Com<IUnknown> object;
    object.attach(harlen::CreateQTManager());
    auto* qt = static_cast<harlen::CKQQTManager*>(static_cast<IKQGeneric*>(object.get()));
    ASSERT_EQ(qt->Init(), S_OK);
    const pid_t first = qt->DecoderProcess();
    LONG video = 0, audio = 0, handle = 0;
    EXPECT_EQ(qt->OpenMovie(Wide(Movie("clip.mp4")).c_str(), &video, &audio, &handle), E_ABORT);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(qt->DecoderProcess(), 0); // the hung decoder was ended
    EXPECT_EQ(qt->OpenMovie(Wide(Movie("clip.mp4")).c_str(), &video, &audio, &handle), E_ABORT);
    EXPECT_NE(first, 0);
    // Settings over the instruction's room never reach the decoder.
    std::vector<std::uint8_t> settings(65529);
    EXPECT_EQ(qt->SetExportSettings(1, settings.data(), static_cast<ULONG>(settings.size())), E_INVALIDARG);
    EXPECT_EQ(qt->SetExportSettings(1, nullptr, 4), E_INVALIDARG);
    EXPECT_EQ(qt->Term(), S_OK);
}

TEST_F(Movies, AMissingDecoderProgramFailsAtOnceWithAMessage)
{
    g_debugText.clear();
    platform::SetDebugOutputHandler(keepDebugText);
    harlen::SetQTDecoderProgram((m_folder / "Morvane" / "Cindrax").string());
    GUID clsid{};
    ASSERT_EQ(KQFindFileParser(Wide(Movie("clip.mov")).c_str(), &clsid), S_OK);
    Com<IKQMediaFileParser> parser;
    ASSERT_EQ(KQCoCreateInstance(clsid, IID_IKQMediaFileParser, parser.put_void()), S_OK);
    EXPECT_EQ(parser->OpenFile(Wide(Movie("clip.mov")).c_str(), 0x30000001), E_FAIL);
    EXPECT_NE(g_debugText.find("missing"), std::string::npos) << g_debugText;
}

TEST_F(Movies, TruncatedAndCorruptMoviesAreRefused)
{
    Bytes whole = ReadAll(Movie("clip.mov"));
    WriteAll(Path("truncated.mov"), Bytes(whole.begin(), whole.begin() + 200));
    Bytes noise(4096);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    WriteAll(Path("noise.mov"), noise);
    // A name is a file's name: it never selects another kind of input.
    const std::string concat = "concat:" + Movie("clip.mov").string() + "|" + Movie("clip.mov").string();
    for (const std::string& path :
         {Path("truncated.mov").string(), Path("noise.mov").string(), Path("absent.mov").string(), concat}) {
        Com<IKQMediaFileParser> parser;
        ASSERT_EQ(KQCoCreateInstance(kQuickTime, IID_IKQMediaFileParser, parser.put_void()), S_OK);
        EXPECT_TRUE(FAILED(parser->OpenFile(Wide(path).c_str(), 0x30000001))) << path;
        BOOL present = 0;
        EXPECT_EQ(parser->HasStream(KQ_STREAM_IMAGE, &present), E_UNEXPECTED) << path;
    }
    // The decoder survives them: the good movie still opens.
    EXPECT_TRUE(openByExtension(Movie("clip.mov"), kQuickTime));
}

TEST_F(Movies, AWrittenMovieHasItsFramesSoundAndTimecode)
{
    const std::filesystem::path out = Path("written.mov");
    Com<IKQMediaFileParser> parser;
    ASSERT_EQ(KQCoCreateInstance(kQuickTime, IID_IKQMediaFileParser, parser.put_void()), S_OK);
    ULONG caps = 0;
    ASSERT_EQ(parser->GetCapabilities(2, KQ_STREAM_IMAGE, &caps), S_OK);
    EXPECT_EQ(caps, 0x1A3u);
    tagKQImageStreamFormat format{};
    format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    format.frames = 12;
    format.width = 320;
    format.height = 240;
    format.components = 4;
    format.bitsPerPixel = 32;
    format.layout = 1;
    format.hasAlpha = TRUE;
    format.frameRate = 25.0;
    format.pixelAspect = 1.0;
    format.writerValue = 2;
    ASSERT_EQ(parser->SetStreamFormat(KQ_STREAM_IMAGE, 1, &format), S_OK);
    WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    tagKQAudioStreamFormat holder{KQ_AUDIO_STREAM_FORMAT_SIZE, &wave};
    ASSERT_EQ(parser->SetStreamFormat(KQ_STREAM_AUDIO, 1, &holder), S_OK);
    // A compression without alpha for a stream with alpha.
    void* settings = nullptr;
    ULONG size = 0;
    EXPECT_EQ(parser->EditSettings(0, &settings, &size), static_cast<HRESULT>(0x562E4401u));
    ASSERT_EQ(size, 8u);
    CoTaskMemFree(settings);
    wchar_t name[64] = {};
    EXPECT_EQ(parser->GetCompressionName(name, 64), S_OK);
    EXPECT_EQ(std::wstring(name), L"ProRes 422 HQ");

    ASSERT_EQ(parser->OpenFile(Wide(out).c_str(), 0x30000002), S_OK);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    Com<IKQAudioStreamParser> sound;
    ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
    Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
    // The timecodes of frames 1 to 11 of 01:00:00 come first, frame 0's last.
    for (LONG frame = 0; frame < 12; ++frame) {
        Com<IKQImage> image;
        ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 320, 240, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
        void* pixels = nullptr;
        ULONG bytes = 0;
        image->GetPixels(&pixels);
        image->GetBufferSize(&bytes);
        std::memset(pixels, static_cast<int>(20 * frame), bytes);
        ASSERT_EQ(stream->WriteImage(image.get(), frame), S_OK) << frame;
        ASSERT_EQ(info->SetTimecode(1, 0, 0, (frame + 1) % 12, 25, 1, 0), S_OK);
        AudioBlock block(WAVE_FORMAT_PCM, 2, 48000);
        block.SetCount(1920);
        ASSERT_EQ(sound->WriteSamples(&block, -1), S_OK);
    }
    EXPECT_FALSE(std::filesystem::exists(out)); // the movie takes its name only when complete
    EXPECT_EQ(parser->Close(), S_OK);
    stream.reset();
    sound.reset();
    info.reset();

    std::string probe;
    RunCommand("ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames:stream_tags=timecode "
               "-of compact \"" +
                   out.string() + "\"",
               &probe);
    EXPECT_NE(probe.find("codec_type=video|nb_read_frames=12"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
    EXPECT_NE(probe.find("timecode=01:00:00:00"), std::string::npos) << probe;
    EXPECT_FALSE(std::filesystem::exists(out.string() + ".part"));

    // Read back: frame 6 carries its grey.
    Com<IKQMediaFileParser> back = openByExtension(out, kQuickTime);
    Com<IKQImageStreamParser> backStream;
    ASSERT_EQ(back->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, backStream.put_void()), S_OK);
    HRESULT hr = S_OK;
    EXPECT_NEAR(middleRed(backStream.get(), 6, &hr), 120.0, 4.0);
}

// Writes a movie of `frames` greys of 64x48 at 25 frames a second with stereo sound and the
// timecode 01:00:00:00 through the parser: `meanwhile` runs once the decoder has the movie
// open, before its first frame (step 0), and after its first frame (step 1). The answer of the
// first write that fails, which ends the writing, else the close's.
HRESULT WriteGreyMovie(const std::filesystem::path& out, LONG frames, const std::function<void(int step)>& meanwhile)
{
    Com<IKQMediaFileParser> parser;
    if (FAILED(KQCoCreateInstance(kQuickTime, IID_IKQMediaFileParser, parser.put_void())))
        return E_FAIL;
    tagKQImageStreamFormat format{};
    format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    format.frames = static_cast<ULONG>(frames);
    format.width = 64;
    format.height = 48;
    format.components = 4;
    format.bitsPerPixel = 32;
    format.layout = 1;
    format.frameRate = 25.0;
    format.pixelAspect = 1.0;
    format.writerValue = 2;
    WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    tagKQAudioStreamFormat holder{KQ_AUDIO_STREAM_FORMAT_SIZE, &wave};
    EXPECT_EQ(parser->SetStreamFormat(KQ_STREAM_IMAGE, 1, &format), S_OK);
    EXPECT_EQ(parser->SetStreamFormat(KQ_STREAM_AUDIO, 1, &holder), S_OK);
    if (HRESULT opened = parser->OpenFile(platform::FromUtf8(out.string()).c_str(), 0x30000002); FAILED(opened))
        return opened;
    Com<IKQImageStreamParser> stream;
    Com<IKQAudioStreamParser> sound;
    EXPECT_EQ(parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    EXPECT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, sound.put_void()), S_OK);
    Com<IKQParserSourceInfo> info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
    if (!stream || !sound || !info)
        return E_FAIL;
    meanwhile(0);
    HRESULT failed = S_OK;
    for (LONG frame = 0; frame < frames && SUCCEEDED(failed); ++frame) {
        Com<IKQImage> image;
        EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 48, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
        void* pixels = nullptr;
        ULONG bytes = 0;
        image->GetPixels(&pixels);
        image->GetBufferSize(&bytes);
        std::memset(pixels, static_cast<int>(30 * frame), bytes);
        failed = stream->WriteImage(image.get(), frame);
        EXPECT_EQ(info->SetTimecode(1, 0, 0, frame, 25, 1, 0), S_OK);
        AudioBlock block(WAVE_FORMAT_PCM, 2, 48000);
        block.SetCount(1920);
        if (SUCCEEDED(failed))
            failed = sound->WriteSamples(&block, -1);
        if (frame == 0 && SUCCEEDED(failed))
            meanwhile(1);
    }
    stream.reset();
    sound.reset();
    info.reset();
    const HRESULT closed = parser->Close();
    return FAILED(failed) ? failed : closed;
}

// What another user lays under the movie's name, or under the partial name its decoder
// writes it under (named after that process), before the movie is begun or while it is
// written, is replaced by the movie's own new file: nothing is written through a link, the
// file a link names keeps its bytes, mode and links, and the movie reads back whole.
TEST_F(Movies, AMovieIsAFileOfItsOwnWhateverIsLaidUnderItsNames)
{
    const std::filesystem::path out = Path("laid.mov");
    const std::filesystem::path sentinel = Path("sentinel");
    WriteAll(sentinel, Bytes{'r', 'o', 'o', 't', '\'', 's'});
    ASSERT_EQ(::chmod(sentinel.c_str(), 0600), 0);
    const auto partial = [&] {
        const pid_t decoder = manager()->DecoderProcess();
        EXPECT_GT(decoder, 0);
        return std::filesystem::path(platform::PartialPathOf(Wide(out), static_cast<unsigned long>(decoder)));
    };
    const auto fileOfAnother = [&](const std::filesystem::path& at) {
        WriteAll(at, Bytes{'t', 'h', 'e', 'i', 'r', 's'});
        ASSERT_EQ(::chmod(at.c_str(), 0666), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
        }
    };
    const struct {
        const char* name;
        int step; // 0 before the movie's first frame, 1 after it
        std::function<void()> lay;
    } cases[] = {
        {"a link to a file under the movie's name", 0, [&] { std::filesystem::create_symlink(sentinel, out); }},
        {"a hard link to a file under the movie's name", 0, [&] { std::filesystem::create_hard_link(sentinel, out); }},
        {"a link to a device under the movie's name", 0, [&] { std::filesystem::create_symlink("/dev/null", out); }},
        {"a pipe under the movie's name", 0, [&] { ASSERT_EQ(::mkfifo(out.c_str(), 0666), 0); }},
        {"a file of another user under the movie's name", 0, [&] { fileOfAnother(out); }},
        {"a link to a file under the movie's name while it is written", 1,
         [&] { std::filesystem::create_symlink(sentinel, out); }},
        {"a link to a file under the partial name", 0, [&] { std::filesystem::create_symlink(sentinel, partial()); }},
        {"a hard link to a file under the partial name", 0,
         [&] { std::filesystem::create_hard_link(sentinel, partial()); }},
        {"a pipe under the partial name", 0, [&] { ASSERT_EQ(::mkfifo(partial().c_str(), 0666), 0); }},
        {"a file of another user under the partial name", 0, [&] { fileOfAnother(partial()); }},
        {"a link to a file under the partial name while it is written", 1,
         [&] {
             const std::filesystem::path laid = partial();
             ASSERT_TRUE(std::filesystem::exists(laid)) << "the movie is not written under " << laid;
             std::filesystem::remove(laid);
             std::filesystem::create_symlink(sentinel, laid);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(out);
        struct stat before {};
        ASSERT_EQ(::stat(sentinel.c_str(), &before), 0);
        const HRESULT closed = WriteGreyMovie(out, 6, [&](int step) {
            if (step == c.step)
                c.lay();
        });
        EXPECT_EQ(closed, S_OK);
        struct stat named {};
        ASSERT_EQ(::lstat(out.c_str(), &named), 0);
        // A probe would wait on a pipe for good.
        ASSERT_TRUE(S_ISREG(named.st_mode));
        std::string probe;
        RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries "
                   "stream=codec_name,nb_read_frames:stream_tags=timecode -of compact \"" +
                       out.string() + "\"",
                   &probe);
        EXPECT_NE(probe.find("codec_name=prores|nb_read_frames=6"), std::string::npos) << probe;
        EXPECT_NE(probe.find("timecode=01:00:00:00"), std::string::npos) << probe;
        EXPECT_EQ(ReadAll(sentinel), (Bytes{'r', 'o', 'o', 't', '\'', 's'}));
        struct stat after {};
        ASSERT_EQ(::stat(sentinel.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_nlink, 1u);
        struct stat device {};
        ASSERT_EQ(::stat("/dev/null", &device), 0);
        EXPECT_TRUE(S_ISCHR(device.st_mode));
        // The movie and the sentinel, and the registry the fixture keeps there: nothing else.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            if (entry.path().filename().string().rfind("registry.db", 0) != 0)
                names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"laid.mov", "sentinel"}));
    }
}

// A movie whose write fails (past the decoder's limit on a file's size, as a full disk
// fails it) fails with the system's words for the cause, and leaves neither a movie nor a
// partial file.
TEST_F(Movies, AMovieWhoseWriteFailsSaysWhyAndLeavesNothing)
{
    const std::filesystem::path out = Path("limited.mov");
    const HRESULT failed = WriteGreyMovie(out, 6, [&](int step) {
        if (step != 0)
            return;
        const pid_t decoder = manager()->DecoderProcess();
        ASSERT_GT(decoder, 0);
        const rlimit limit{4096, 4096};
        ASSERT_EQ(::prlimit(decoder, RLIMIT_FSIZE, &limit, nullptr), 0);
    });
    EXPECT_EQ(failed, HRESULT_FROM_WIN32(Win32ErrorFromErrno(EFBIG))) << std::hex << failed;
    EXPECT_STREQ(SystemMessageOf(failed), "File too large");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        if (entry.path().filename().string().rfind("registry.db", 0) != 0)
            names.insert(entry.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{});
}

} // namespace
