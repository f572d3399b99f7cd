/*
 * Checks JPEG stills against a picture computed by Sample, both through QB_ImageJPEG directly and
 * through the parser created for kJpegClass. Encode turns the formula into a file with libjpeg, a
 * read gives RGBA pixels with the bottom line first, and Psnr compares them with the same formula,
 * so no reference picture is stored. The last test also goes the other way: the parser writes, and
 * the file class, plus ffmpeg where it is installed, decodes the result. As JPEG is lossy,
 * pictures are judged by a PSNR floor and not by equal bytes.
 */
#include "still_test_support.h"

#include "imagefile/image_file_parser.h"
#include "imagefile/qb_image_jpeg.h"

#include <harlen/frame_limits.h>
#include <harlen/parser_classes.h>
#include <harlen/unread_kind.h>
#include <tovaline_testing/media_decode.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <jpeglib.h>
}

using namespace harlen_test;
using namespace harlen::imagefile;

namespace {

const GUID kJpegClass = CLSID_KQJPEGFileParser;
// Sample depends on this size: x * 4 ends at 252 and y * 7 at 245, so no gradient wraps within a
// byte. A larger picture would bring in a hard edge, which JPEG blurs, and the PSNR floors would
// no longer fit.
constexpr int kWidth = 64, kHeight = 36;

// The source picture, top line first: smooth gradients a JPEG keeps closely.
std::uint8_t Sample(int x, int y, int c)
{
    switch (c) {
    case 0: return static_cast<std::uint8_t>(x * 4);
    case 1: return static_cast<std::uint8_t>(y * 7);
    // Falls to 255 - 126 - 70 = 59 in the far corner, so it stays above zero.
    case 2: return static_cast<std::uint8_t>(255 - x * 2 - y * 2);
    default: return static_cast<std::uint8_t>(60 + x + y); // the fourth of CMYK
    }
}

// A JPEG of the source picture coded by libjpeg itself: 1 (grey), 3 (RGB) or 4 (CMYK) components.
Bytes Encode(int components, bool progressive, int quality = 95)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The error manager must be in place before the compressor is created, since creation can
    // already report errors. The standard handler ends the process on a fatal error, so Encode has
    // no failure result.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself and enlarge it as
    // needed.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = components;
    // Has to be set before jpeg_set_defaults, which picks the colour space stored in the file from
    // it.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Comes after jpeg_set_defaults, which would otherwise clear the progressive scan script
    // again.
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(kWidth) * components);
    for (int y = 0; y < kHeight; ++y) {
        // A grey picture stores the y * 7 gradient, the same one Psnr expects in all three
        // channels when its grey flag is set.
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < components; ++c)
                row[static_cast<std::size_t>(x * components + c)] = Sample(x, y, components == 1 ? 1 : c);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Writes out what is still pending and sets the final buffer and size, so the copy below may
    // only be made after it. The buffer outlives the compressor and is released with free.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// PSNR of 8-bit RGBA pixels (bottom line first) against the source picture; grey compares green.
double Psnr(const std::uint8_t* rgba, bool grey)
{
    double sum = 0;
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                // Row 0 of the pixels is the bottom line, so it is compared with y = 35 of the
                // source.
                const int want = Sample(x, kHeight - 1 - row, grey ? 1 : c);
                // Pixels are 4 bytes apart but only c = 0 to 2 is visited, which leaves alpha out
                // of the measure.
                const double d = rgba[(static_cast<std::size_t>(row) * kWidth + x) * 4 + c] - want;
                sum += d * d;
            }
    const double mse = sum / (kWidth * kHeight * 3);
    // Equal pictures would divide by zero, so 99 stands for a perfect match. For scale, 35 dB is a
    // mean squared error of about 20.6, or some 4.5 levels per channel.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class JpegFiles : public ScratchTest {
protected:
    // Reads the whole file through the file class into an 8-bit image.
    bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>* rgba, int* width = nullptr)
    {
        QB_ImageJPEG jpeg;
        // A false result covers a refused header as well as a failed picture, so callers that
        // expect false don't learn which step failed.
        if (!jpeg.Open(Wide(path).c_str(), L"rb") || !jpeg.ReadHeader())
            return false;
        if (width)
            *width = jpeg.GetWidth();
        // Holds for grey files too: they are expected to be presented as three-channel RGB.
        EXPECT_EQ(jpeg.GetChannels(), 3);
        EXPECT_EQ(jpeg.GetColourModel(), kQBRGB);
        // Sized from the header before the image is laid over it, because the image works on this
        // memory and the caller looks at it after the image is gone.
        rgba->assign(static_cast<std::size_t>(jpeg.GetWidth()) * jpeg.GetHeight() * 4, 0);
        QB_ImageRGBA8 image(jpeg.GetWidth(), jpeg.GetHeight(), rgba->data());
        // The result is kept until after Close, so closing is also checked when the picture could
        // not be read.
        const bool read = jpeg.ReadImage(image);
        EXPECT_TRUE(jpeg.Close());
        return read;
    }
};

TEST_F(JpegFiles, BaselineProgressiveGreyAndLeadingJunkDecode)
{
    Bytes junk(100, 0x11);
    junk[10] = 0xFF; // a marker start that goes nowhere
    // FF D8 followed by 00 is no real start. The picture begins at offset 100, so a reader that
    // settled for the first FF D8 would begin at 40 and fail.
    junk[40] = 0xFF, junk[41] = 0xD8, junk[42] = 0x00;
    const Bytes rgb = Encode(3, false);
    junk.insert(junk.end(), rgb.begin(), rgb.end());
    struct Case {
        const char* name;
        Bytes bytes;
        bool grey;
    } cases[] = {{"baseline.jpg", rgb, false},
                 {"progressive.jpg", Encode(3, true), false},
                 {"grey.jpg", Encode(1, false), true},
                 {"junk.jpg", junk, false}};
    for (const Case& c : cases) {
        WriteAll(Path(c.name), c.bytes);
        std::vector<std::uint8_t> rgba;
        int width = 0;
        ASSERT_TRUE(ReadFile(Path(c.name), &rgba, &width)) << c.name;
        EXPECT_EQ(width, kWidth);
        EXPECT_GT(Psnr(rgba.data(), c.grey), 35.0) << c.name;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            ASSERT_EQ(rgba[i + 3], 255) << c.name;
            if (c.grey) {
                ASSERT_TRUE(rgba[i] == rgba[i + 1] && rgba[i + 1] == rgba[i + 2]) << c.name;
            }
        }
    }
}

TEST_F(JpegFiles, CmykTruncatedAndForeignFilesFail)
{
    std::vector<std::uint8_t> rgba;
    WriteAll(Path("cmyk.jpg"), Encode(4, false));
    EXPECT_FALSE(ReadFile(Path("cmyk.jpg"), &rgba));
    // FF may be repeated as fill before a marker code, but here no code ever follows, so the
    // search has to end with the file.
    WriteAll(Path("none.jpg"), Bytes(300, 0xFF));
    EXPECT_FALSE(ReadFile(Path("none.jpg"), &rgba));
    Bytes empty;
    WriteAll(Path("empty.jpg"), empty);
    EXPECT_FALSE(ReadFile(Path("empty.jpg"), &rgba));
    for (bool progressive : {false, true}) {
        Bytes cut = Encode(3, progressive);
        // Two thirds of a progressive file may already cover the whole picture coarsely, yet it
        // must be refused like a baseline file that lacks its last rows.
        cut.resize(cut.size() * 2 / 3);
        WriteAll(Path("cut.jpg"), cut);
        // The header reads; the picture does not, and closing after the partial read is clean.
        EXPECT_FALSE(ReadFile(Path("cut.jpg"), &rgba)) << progressive;
    }
}

TEST_F(JpegFiles, TheParserReadsAPatternAndWritesAtItsQuality)
{
    // Only the middle file of the pattern exists, so the format has to come from it. Frames count
    // from 0, which makes shot_0002.jpg frame 1.
    WriteAll(Path("shot_0002.jpg"), Encode(1, true));
    auto reader = CreateParser(kJpegClass);
    ASSERT_EQ(reader->OpenFile(Wide(Path("shot_[1..3;4].jpg")).c_str(), 1), S_OK);
    HRESULT hr = E_FAIL;
    const tagKQImageStreamFormat format = StreamFormat(reader.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.frames, 3);
    EXPECT_EQ(format.width, kWidth);
    EXPECT_EQ(format.height, kHeight);
    EXPECT_EQ(format.components, 3);
    EXPECT_EQ(format.bitsPerPixel, 24);
    EXPECT_EQ(format.hasAlpha, 0);
    Com<IKQImageStreamParser> stream;
    ASSERT_EQ(reader->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    Com<IKQImage> image = EmptyImage();
    ASSERT_EQ(stream->ReadImage(image.get(), 1), S_OK);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    EXPECT_GT(Psnr(static_cast<std::uint8_t*>(pixels), true), 35.0);

    // A file that ends early fails the read in the library's words, a CMYK one as
    // a kind not read, and the parser reads on afterwards.
    Bytes cut = Encode(3, false);
    cut.resize(cut.size() / 2);
    // Written after OpenFile, so the test relies on a frame's file being looked up when the frame
    // is read.
    WriteAll(Path("shot_0003.jpg"), cut);
    EXPECT_EQ(stream->ReadImage(image.get(), 2), E_FAIL);
    EXPECT_EQ(harlen::TakeWhyRefused(), L"its JPEG reader found: Premature end of JPEG file");
    EXPECT_EQ(stream->ReadImage(image.get(), 1), S_OK);
    WriteAll(Path("shot_0001.jpg"), Encode(4, false));
    EXPECT_EQ(stream->ReadImage(image.get(), 0), harlen::KQ_E_KIND_NOT_READ);
    EXPECT_EQ(harlen::TakeWhyRefused(), L"JPEG pictures of CMYK colours are not read");

    // Writing: quality 75 by default, 95 when the settings say so.
    Com<IKQImage> source = NewImage(MFIF_RGBA_RAW_32, kWidth, kHeight);
    source->GetPixels(&pixels);
    auto* p = static_cast<std::uint8_t*>(pixels);
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x, p += 4) {
            for (int c = 0; c < 3; ++c)
                p[c] = Sample(x, kHeight - 1 - row, c);
            p[3] = 255;
        }
    std::uintmax_t sizes[2] = {};
    for (int quality : {75, 95}) {
        const std::string name = "q" + std::to_string(quality) + ".jpg";
        auto writer = CreateParser(kJpegClass);
        // The compression settings belong to the concrete class, so the cast must succeed before
        // they can be reached.
        auto* ceil = dynamic_cast<CKQMediaFileParserCEIL*>(static_cast<IKQMediaFileParser*>(writer.get()));
        ASSERT_NE(ceil, nullptr);
        EXPECT_EQ(ceil->Compression().quality, 75);
        ceil->Compression().quality = static_cast<BYTE>(quality);
        tagKQImageStreamFormat record{};
        record.size = 56;
        record.width = kWidth;
        record.height = kHeight;
        ASSERT_EQ(writer->SetStreamFormat(1, 1, &record), S_OK);
        ASSERT_EQ(writer->OpenFile(Wide(Path(name)).c_str(), 0x10000002), S_OK);
        ASSERT_EQ(Write(writer.get(), source.get(), 0), S_OK);
        ASSERT_EQ(writer->Close(), S_OK);
        // Taken after Close, when the file is complete. Index 0 holds quality 75 and index 1
        // quality 95.
        sizes[quality == 95] = std::filesystem::file_size(Path(name));

        std::vector<std::uint8_t> rgba;
        ASSERT_TRUE(ReadFile(Path(name), &rgba));
        // 38 dB allows an error of about 3 levels per channel, 30 dB about 8.
        EXPECT_GT(Psnr(rgba.data(), false), quality == 95 ? 38.0 : 30.0);
        // An independent decoder sees the same picture (its rows run top first).
        if (!tovaline_test::media::HaveProgram("ffmpeg"))
            continue;
        const std::string raw = Path(name + ".raw").string();
        tovaline_test::media::RunProgram("ffmpeg -v error -y -i " + tovaline_test::media::Quoted(Path(name).string()) +
                                         " -f rawvideo -pix_fmt rgb24 " + tovaline_test::media::Quoted(raw));
        const Bytes decoded = ReadAll(raw);
        // 64 * 36 * 3 = 6912 bytes. A failed or short decode stops here, before the loop below
        // indexes the data.
        ASSERT_EQ(decoded.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
        std::vector<std::uint8_t> flipped(static_cast<std::size_t>(kWidth) * kHeight * 4, 255);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    flipped[(static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 4 + c] =
                        decoded[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c];
        EXPECT_GT(Psnr(flipped.data(), false), quality == 95 ? 38.0 : 30.0);
    }
    // Shows that the quality setting reached the encoder, as both files hold the same picture.
    EXPECT_GT(sizes[1], sizes[0]);
}

} // namespace
