// The raw 4:2:2 YCbCr parser: rasters known by file size, 8-bit and 16-bit
// frames, writing, and the colour-space setting.
#include "still_test_support.h"

#include "qt_test_app.h"
#include "still/yuv_parser.h"
#include "ui/parser_dialogs.h"

#include <tovaline_testing/media_decode.h>

#include <corbel/pixel_formats.h>
#include <corbel/running_mode.h>
#include <harlen/parser_classes.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>

#include <cmath>

#include <cstring>
#include <string>

using namespace harlen_test;
using harlen::CDialogYUVSettings;

namespace {

const GUID kYuvClass = CLSID_KQYUVFileParser;
const GUID kYuv16Class = CLSID_KQYUV16FileParser;

// Neighbouring bytes differ by 7 or 8, so swapped or shifted samples show up in a comparison. The
// i / 251 term breaks the 256-byte cycle of i * 7: byte 0 is 0, while byte 256 is 1792 + 1, which
// is 1 after the cast.
Bytes Counting(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Packs the six bytes that SetSettings takes: the version in two, then the colour space in four,
// low byte first. SettingsBlock(1, 512) gives 01 00 00 02 00 00. The tests below tie 64 to ITU 601
// and 512 to ITU 709.
Bytes SettingsBlock(std::uint16_t version, std::uint32_t model)
{
    return {static_cast<std::uint8_t>(version),     static_cast<std::uint8_t>(version >> 8),
            static_cast<std::uint8_t>(model),       static_cast<std::uint8_t>(model >> 8),
            static_cast<std::uint8_t>(model >> 16), static_cast<std::uint8_t>(model >> 24)};
}

class YuvTest : public ScratchTest {
protected:
    // Mode 1 reads and mode 2 writes. A failed open is recorded with EXPECT_EQ, since ASSERT_EQ
    // cannot be used in a function that returns a value, so the parser comes back either way.
    Com<IKQMediaFileParser> Open(const GUID& clsid, const std::filesystem::path& path, ULONG mode = 1)
    {
        Com<IKQMediaFileParser> parser = CreateParser(clsid);
        EXPECT_EQ(parser->OpenFile(Wide(path).c_str(), mode), S_OK);
        return parser;
    }
};

// The files hold only zeros, so nothing but their length can pick the raster. Opening succeeds for
// each row; a length that fits no raster is reported when the stream format is asked for.
TEST_F(YuvTest, TheRasterComesFromTheFileSize)
{
    // In 4:2:2 a pixel has two samples on average, so it takes 16 bits in the 8-bit form and 32 in
    // the 16-bit one. For the rounded row, 720 * 486 * 2 is 699840, or 1366.875 blocks of 512, and
    // 1367 blocks make 699904.
    const struct {
        const GUID* clsid;
        std::size_t bytes;
        HRESULT result;
        LONG width, height, model, bits;
    } cases[] = {
        {&kYuvClass, 720 * 480 * 2, E_FAIL, 0, 0, 0, 0},     // no such raster
        {&kYuvClass, 720 * 486 * 2, S_OK, 720, 486, 64, 16}, // exactly a frame
        {&kYuvClass, 699904, S_OK, 720, 486, 64, 16},        // rounded up to 512 bytes
        {&kYuvClass, 699904 + 1, E_FAIL, 0, 0, 0, 0},        // neither
        {&kYuvClass, 640 * 480 * 2, S_OK, 640, 480, 512, 16},
        {&kYuv16Class, 1920 * 1080 * 4, S_OK, 1920, 1080, 512, 32},
        {&kYuv16Class, 720 * 576 * 2, E_FAIL, 0, 0, 0, 0}, // an 8-bit size is no 16-bit raster
    };
    for (const auto& c : cases) {
        const auto path = Path("frame_" + std::to_string(c.bytes) + ".yuv");
        WriteAll(path, Bytes(c.bytes));
        auto parser = Open(*c.clsid, path);
        HRESULT hr = S_OK;
        tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
        ASSERT_EQ(hr, c.result) << c.bytes;
        if (FAILED(hr))
            continue;
        EXPECT_EQ(format.frames, 1);
        EXPECT_EQ(format.width, c.width);
        EXPECT_EQ(format.height, c.height);
        EXPECT_EQ(static_cast<LONG>(format.layout), c.model);
        EXPECT_EQ(format.components, 2);
        EXPECT_EQ(format.bitsPerPixel, c.bits);
        EXPECT_EQ(format.hasAlpha, 0);
        EXPECT_EQ(format.pixelAspect, 1.0);
        // A chosen colour space stands over the raster's own.
        const Bytes block = SettingsBlock(1, c.model == 64 ? 512 : 64);
        ASSERT_EQ(parser->SetSettings(block.data(), 6), S_OK);
        format = StreamFormat(parser.get(), &hr);
        EXPECT_EQ(static_cast<LONG>(format.layout), c.model == 64 ? 512 : 64);
        EXPECT_EQ(parser->GetStreamFormat(2, 0, &format), E_FAIL);
    }
}

TEST_F(YuvTest, EightBitFramesReadAsTheyAreAndSixteenBitSamplesSwapToMemoryOrder)
{
    const KQColorModel parent = KQHWGetParentYCCColorModel();
    {
        // 720 x 576 rounded up: the bytes past the frame are left out.
        Bytes file = Counting(720 * 576 * 2);
        file.resize((file.size() + 511) / 512 * 512, 0xEE);
        WriteAll(Path("pal.yuv"), file);
        auto parser = Open(kYuvClass, Path("pal.yuv"));
        HRESULT hr = E_FAIL;
        LONG width = 0, height = 0;
        double ax = 0, ay = 0;
        // No settings block is given here, so the read asks for the format of the program's own
        // colour space, and the pixels are expected to be the file's bytes unconverted.
        const GUID& native = parent == KQCM_YCC601 ? MFIF_CbYCrY_16 : MFIF_CbYCrY709_16;
        const Bytes pixels = ReadNativeBytes(parser.get(), 0, native, &hr, &width, &height, &ax, &ay);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(width, 720);
        EXPECT_EQ(height, 576);
        EXPECT_EQ(ax, 720.0);
        EXPECT_EQ(ay, 576.0);
        file.resize(720 * 576 * 2);
        EXPECT_EQ(pixels, file);
        // The colour space taken for the read is kept.
        HRESULT formatHr = E_FAIL;
        EXPECT_EQ(static_cast<LONG>(StreamFormat(parser.get(), &formatHr).layout), parent);
    }
    {
        const Bytes file = Counting(640 * 480 * 4);
        WriteAll(Path("vga.yuv16"), file);
        auto parser = Open(kYuv16Class, Path("vga.yuv16"));
        const Bytes block = SettingsBlock(1, 512);
        ASSERT_EQ(parser->SetSettings(block.data(), 6), S_OK);
        HRESULT hr = E_FAIL;
        const Bytes pixels = ReadNativeBytes(parser.get(), 0, MFIF_CbYCrY709_10_6, &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(pixels.size(), file.size());
        // The file keeps the high byte of a sample first and memory keeps it second: the file
        // starts 00 07 and the pixels start 07 00. The size check above keeps pixels[i + 1] in
        // range.
        for (std::size_t i = 0; i < file.size(); i += 2) {
            ASSERT_EQ(pixels[i], file[i + 1]) << i;
            ASSERT_EQ(pixels[i + 1], file[i]) << i;
        }
    }
    {
        // A file that matches no raster, and a missing frame, read nothing.
        WriteAll(Path("odd.yuv"), Bytes(720 * 480 * 2));
        HRESULT hr = S_OK;
        ReadNativeBytes(Open(kYuvClass, Path("odd.yuv")).get(), 0, MFIF_CbYCrY_16, &hr);
        EXPECT_EQ(hr, E_FAIL);
    }
}

TEST_F(YuvTest, WrittenFramesReadBackAndOtherSizesAreRefusedWithoutAFile)
{
    for (const GUID* clsid : {&kYuvClass, &kYuv16Class}) {
        const bool wide = clsid == &kYuv16Class;
        const GUID& native = wide ? MFIF_CbYCrY_10_6 : MFIF_CbYCrY_16;
        const auto path = Path(wide ? "out.yuv16" : "out.yuv");
        auto writer = Open(*clsid, path, 2);
        const Bytes block = SettingsBlock(1, 64);
        ASSERT_EQ(writer->SetSettings(block.data(), 6), S_OK);

        // 1024 x 768 is no raster of this parser. The missing file shows that neither opening for
        // writing nor a refused write creates one, and the same writer must still accept a good
        // frame afterwards.
        EXPECT_EQ(Write(writer.get(), NewImage(native, 1024, 768).get(), 0), E_FAIL);
        EXPECT_FALSE(std::filesystem::exists(path));

        Com<IKQImage> image = NewImage(native, 720, 486);
        void* data = nullptr;
        image->GetPixels(&data);
        const std::size_t size = std::size_t(720) * 486 * (wide ? 4 : 2);
        // Samples the 16-bit form holds: ten significant bits at the top of each.
        Bytes memory = Counting(size);
        // Samples are little-endian in memory, so the even index is the low byte; its upper two
        // bits and the full high byte make ten. At index 10 the pattern holds 70 (0x46), which
        // becomes 0x40.
        if (wide)
            for (std::size_t i = 0; i < size; i += 2)
                memory[i] &= 0xC0;
        std::memcpy(data, memory.data(), size);
        ASSERT_EQ(Write(writer.get(), image.get(), 0), S_OK);

        const Bytes file = ReadAll(path);
        ASSERT_EQ(file.size(), size);
        for (std::size_t i = 0; i < size; i += 2) {
            ASSERT_EQ(file[i], memory[i + (wide ? 1 : 0)]) << i;
            ASSERT_EQ(file[i + 1], memory[i + (wide ? 0 : 1)]) << i;
        }
        auto reader = Open(*clsid, path);
        // The file is exactly as large as the pixels and so carries no colour space. Without this
        // block the read would take the program's own, and the result would depend on that
        // setting.
        ASSERT_EQ(reader->SetSettings(block.data(), 6), S_OK);
        HRESULT hr = E_FAIL;
        EXPECT_EQ(ReadNativeBytes(reader.get(), 0, native, &hr), memory);
        EXPECT_EQ(hr, S_OK);
    }
}

TEST_F(YuvTest, SettingsCapabilitiesAndCompressionName)
{
    WriteAll(Path("a.yuv"), Bytes(720 * 486 * 2));
    auto reader = Open(kYuvClass, Path("a.yuv"));
    wchar_t name[32] = {};
    EXPECT_EQ(reader->GetCompressionName(name, 32), E_NOTIMPL);

    auto writer = Open(kYuvClass, Path("b.yuv"), 2);
    ULONG caps = 7;
    EXPECT_EQ(writer->GetCapabilities(1, 2, &caps), S_FALSE);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(writer->GetCapabilities(1, 1, &caps), S_OK);
    EXPECT_EQ(caps, 0x28u);
    EXPECT_EQ(writer->GetCompressionName(nullptr, 32), E_POINTER);
    ASSERT_EQ(writer->GetCompressionName(name, 32), S_OK);
    EXPECT_EQ(std::wstring(name), L"Unknown");

    // Another version, or a short block, leaves the colour space alone.
    Bytes block = SettingsBlock(2, 512);
    EXPECT_EQ(writer->SetSettings(block.data(), 6), S_OK);
    // This block has the right version but is passed as 5 bytes. Both ignored blocks still return
    // S_OK, so only the name tells that nothing changed; the same block at its full 6 bytes then
    // takes effect.
    block = SettingsBlock(1, 512);
    EXPECT_EQ(writer->SetSettings(block.data(), 5), S_OK);
    ASSERT_EQ(writer->GetCompressionName(name, 32), S_OK);
    EXPECT_EQ(std::wstring(name), L"Unknown");
    EXPECT_EQ(writer->SetSettings(block.data(), 6), S_OK);
    ASSERT_EQ(writer->GetCompressionName(name, 32), S_OK);
    EXPECT_EQ(std::wstring(name), L"YCbCr 4:2:2 ITU 709");
    // The name is cut to the buffer.
    ASSERT_EQ(writer->GetCompressionName(name, 6), S_OK);
    // The length counts the terminator: a buffer of 6 leaves room for five letters.
    EXPECT_EQ(std::wstring(name), L"YCbCr");

    // Without a user nothing is asked: the block stays the caller's, the
    // colour space is the one given, or the program's without a block.
    const KQRunningMode mode = KQGetRunningMode();
    // The running mode belongs to the whole program, so it is put back below. Only EXPECT_EQ is
    // used until then, because a failing ASSERT_EQ would return early and leave the mode changed
    // for later tests.
    KQSetRunningMode(KQRUNMODE_NOUI);
    EXPECT_EQ(writer->EditSettings(0, nullptr, nullptr), E_POINTER);
    void* out = nullptr;
    ULONG size = 0;
    EXPECT_EQ(writer->EditSettings(0, &out, &size), S_FALSE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(writer->GetCompressionName(name, 32), S_OK);
    EXPECT_EQ(std::wstring(name),
              KQHWGetParentYCCColorModel() == KQCM_YCC601 ? L"YCbCr 4:2:2 ITU 601" : L"YCbCr 4:2:2 ITU 709");
    block = SettingsBlock(1, 64);
    out = CoTaskMemAlloc(6);
    std::memcpy(out, block.data(), 6);
    void* given = out;
    size = 6;
    EXPECT_EQ(writer->EditSettings(0, &out, &size), S_FALSE);
    EXPECT_EQ(out, given);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + 6), block);
    CoTaskMemFree(out);
    KQSetRunningMode(mode);
    ASSERT_EQ(writer->GetCompressionName(name, 32), S_OK);
    EXPECT_EQ(std::wstring(name), L"YCbCr 4:2:2 ITU 601");
}

// A smooth colour picture inside the video gamut, as float RGBA.
void Sweep(LONG x, LONG y, float* rgba)
{
    // The divisors tie the picture to 720 x 486: red and green run from 0.1 to just under 0.9, and
    // blue stays between 0.2 and 0.8. The changes are slow because 4:2:2 halves the horizontal
    // colour resolution, and sharp colour edges would lower the PSNR.
    rgba[0] = 0.1f + 0.8f * static_cast<float>(x) / 720;
    rgba[1] = 0.1f + 0.8f * static_cast<float>(y) / 486;
    rgba[2] = 0.5f + 0.3f * std::sin(static_cast<float>(x + y) / 60);
    rgba[3] = 1.0f;
}

// Peak signal-to-noise ratio in dB for a peak of 1.0, leaving alpha out. An error of 0.01 in every
// colour value gives a mean square of 0.0001 and so 40 dB. Equal pictures would divide by zero and
// get 1000 instead. The loop runs over a, so b must be at least as large; the caller checks the
// size first.
double PicturePsnr(const harlen_test::Picture& a, const harlen_test::Picture& b)
{
    double error = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        if (i % 4 == 3)
            continue;
        const double d = a.rgba[i] - b.rgba[i];
        error += d * d;
        ++count;
    }
    return error == 0 ? 1000 : 10 * std::log10(count / error);
}

// Writes and reads with the same colour space, so a matrix that is wrong in both directions would
// go unnoticed here; the FFmpeg test checks the written values against another implementation.
TEST_F(YuvTest, ColourPicturesRoundTripInBothColourSpaces)
{
    Com<IKQImage> source = FloatImage(720, 486, Sweep);
    const harlen_test::Picture expected = PictureOf(source.get());
    for (const GUID* clsid : {&kYuvClass, &kYuv16Class}) {
        for (std::uint32_t model : {64u, 512u}) {
            const bool wide = clsid == &kYuv16Class;
            const auto path = Path(std::string("sweep_") + std::to_string(model) + (wide ? ".yuv16" : ".yuv"));
            const Bytes block = SettingsBlock(1, model);
            auto writer = Open(*clsid, path, 2);
            ASSERT_EQ(writer->SetSettings(block.data(), 6), S_OK);
            ASSERT_EQ(Write(writer.get(), source.get(), 0), S_OK);
            auto reader = Open(*clsid, path);
            ASSERT_EQ(reader->SetSettings(block.data(), 6), S_OK);
            harlen_test::Picture back;
            ASSERT_EQ(ReadFloat(reader.get(), 0, &back), S_OK);
            ASSERT_EQ(back.width, 720);
            ASSERT_EQ(back.height, 486);
            EXPECT_GT(PicturePsnr(expected, back), 35.0) << model << (wide ? " 16-bit" : " 8-bit");
        }
    }
}

TEST_F(YuvTest, FfmpegReadsTheEightBitFramesAsTheirSource)
{
    namespace media = tovaline_test::media;
    if (!media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    Com<IKQImage> source = FloatImage(720, 486, Sweep);
    // The source for FFmpeg: the same picture as 16-bit RGB.
    const harlen_test::Picture rgb = PictureOf(source.get());
    Bytes raw;
    for (std::size_t i = 0; i < rgb.rgba.size(); ++i) {
        if (i % 4 == 3)
            continue;
        // Sweep stays between 0 and 1, so the product fits 16 bits: 0.5 becomes 32768 and is
        // stored as 00 80, low byte first as rgb48le needs it.
        const auto v = static_cast<std::uint16_t>(std::lround(rgb.rgba[i] * 65535));
        raw.push_back(static_cast<std::uint8_t>(v));
        raw.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    WriteAll(Path("source.rgb"), raw);
    for (std::uint32_t model : {64u, 512u}) {
        const auto path = Path("sweep_" + std::to_string(model) + ".yuv");
        const Bytes block = SettingsBlock(1, model);
        auto writer = Open(kYuvClass, path, 2);
        ASSERT_EQ(writer->SetSettings(block.data(), 6), S_OK);
        ASSERT_EQ(Write(writer.get(), source.get(), 0), S_OK);
        // The wrong matrix reads some 20 dB worse than the right one.
        const std::string matrix = model == 64 ? "bt601" : "bt709";
        // The parser's frame is only brought to 4:4:4 at 16 bits, while the RGB source is
        // converted with the expected matrix and video range, so psnr compares YCbCr values.
        const std::string out = media::RunProgram(
            "ffmpeg -hide_banner -nostats -f rawvideo -pix_fmt uyvy422 -s 720x486 -i " + media::Quoted(path.string()) +
            " -f rawvideo -pix_fmt rgb48le -s 720x486 -i " + media::Quoted(Path("source.rgb").string()) +
            " -lavfi \"[0:v]format=yuv444p16[a];[1:v]scale=out_color_matrix=" + matrix +
            ":out_range=tv,format=yuv444p16[b];[a][b]psnr\" -f null - 2>&1");
        // The summary comes at the end of the log, hence the search from the back; at + 5 steps
        // over the five characters of " min:". With a single frame, the minimum is that frame's
        // value.
        const std::size_t at = out.rfind(" min:");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_GT(std::strtod(out.c_str() + at + 5, nullptr), 45.0) << matrix;
    }
}

class YuvDialog : public WithUser {};

TEST_F(YuvDialog, OkGivesTheBlockAndCancelLeavesTheCallersBlock)
{
    Com<IKQMediaFileParser> parser = CreateParser(kYuv16Class);
    const Bytes given = SettingsBlock(1, 64);
    void* block = CoTaskMemAlloc(6);
    std::memcpy(block, given.data(), 6);
    ULONG size = 6;
    // The handler has to be in place before EditSettings shows the dialog. It checks that the
    // dialog opened on the caller's 64, then picks the second entry, which the block below shows
    // to be 512.
    whenShown<CDialogYUVSettings>([](CDialogYUVSettings& d) {
        EXPECT_EQ(d.colorSpace->currentText(), QStringLiteral("ITU 601"));
        d.colorSpace->setCurrentIndex(1);
        d.buttons->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(parser->EditSettings(0, &block, &size), S_OK);
    ASSERT_EQ(size, 6u);
    EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + 6), SettingsBlock(1, 512));

    // Taken after the first call, because that call may have put another block in place of the
    // caller's.
    void* kept = block;
    whenShown<CDialogYUVSettings>([](CDialogYUVSettings& d) {
        EXPECT_EQ(d.colorSpace->currentText(), QStringLiteral("ITU 709"));
        d.colorSpace->setCurrentIndex(0);
        d.buttons->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(parser->EditSettings(0, &block, &size), S_FALSE);
    EXPECT_EQ(block, kept);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + 6), SettingsBlock(1, 512));
    CoTaskMemFree(block);
}

} // namespace
