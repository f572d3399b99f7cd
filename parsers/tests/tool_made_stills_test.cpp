// Still pictures as other programs write them (ImageMagick's convert, tiffcp,
// oiiotool, or libtiff and byte images by hand here), each decoded picture
// compared with oiiotool's decode of the same file.
#include "still_test_support.h"

#include <harlen/unread_kind.h>
#include <platform/error_info.h>

#include <tiffio.h>

#include <cmath>
#include <functional>
#include <sstream>

using namespace harlen_test;

// Named, as the unity build joins the test files into one unit.
namespace tool_made_stills {

const GUID kTiffClass = {0x7F24B2C8, 0x7C42, 0x11CE, {0xBC, 0x0E, 0x00, 0xAA, 0x00, 0x6C, 0x28, 0x9C}};

constexpr int kWidth = 40, kHeight = 12;

// A float RGBA picture read with libtiff from the uncompressed float TIFF
// oiiotool writes: grey spread to red, green and blue, alpha 1 without one.
bool ReadFloatTiff(const std::filesystem::path& path, Picture* out)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return false;
    uint32_t w = 0, h = 0;
    uint16_t n = 0, bits = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &n);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    bool ok = bits == 32 && n >= 1 && n <= 4 && TIFFScanlineSize(tiff) == tmsize_t(w) * n * 4;
    out->width = static_cast<LONG>(w);
    out->height = static_cast<LONG>(h);
    out->rgba.assign(std::size_t(w) * h * 4, 1.0f);
    std::vector<float> row(std::size_t(w) * n);
    for (uint32_t y = 0; ok && y < h; ++y) {
        ok = TIFFReadScanline(tiff, row.data(), y, 0) >= 0;
        for (uint32_t x = 0; x < w; ++x) {
            float* p = &out->rgba[(std::size_t(y) * w + x) * 4];
            const float* s = &row[std::size_t(x) * n];
            for (int c = 0; c < 3; ++c)
                p[c] = n >= 3 ? s[c] : s[0];
            if (n == 2 || n == 4)
                p[3] = s[n - 1];
        }
    }
    TIFFClose(tiff);
    return ok;
}

// The largest difference of colour (and alpha) between two pictures of one size.
float LargestDifference(const Picture& a, const Picture& b, bool alpha = true)
{
    if (a.width != b.width || a.height != b.height)
        return INFINITY;
    float most = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i)
        if (alpha || i % 4 != 3)
            most = std::max(most, std::fabs(a.rgba[i] - b.rgba[i]));
    return most;
}

// A TIFF written with libtiff from `codes`, the samples of each row packed from
// the most significant bit; `more` sets the fields a kind adds.
void WriteTiffByHand(const std::filesystem::path& path, uint16_t photometric, uint16_t bits, uint16_t samples,
                     const std::vector<std::vector<uint32_t>>& rows, const std::function<void(TIFF*)>& more)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(rows.size()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(4));
    if (more)
        more(tiff);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        std::vector<std::uint8_t> packed((rows[y].size() * bits + 7) / 8 + 4, 0);
        for (std::size_t i = 0; i < rows[y].size(); ++i) {
            if (bits == 16) {
                const uint16_t v = static_cast<uint16_t>(rows[y][i]);
                std::memcpy(&packed[2 * i], &v, 2);
                continue;
            }
            for (unsigned b = 0; b < bits; ++b)
                if ((rows[y][i] >> (bits - 1 - b)) & 1)
                    packed[(i * bits + b) / 8] |= static_cast<std::uint8_t>(0x80 >> ((i * bits + b) % 8));
        }
        ASSERT_GE(TIFFWriteScanline(tiff, packed.data(), static_cast<uint32_t>(y), 0), 0);
    }
    TIFFClose(tiff);
}

// A palette picture of `bits`-bit indexes over a map of distinct colours.
void PaletteByHand(const std::filesystem::path& path, uint16_t bits)
{
    const std::size_t entries = std::size_t(1) << bits;
    std::vector<uint16_t> red(entries), green(entries), blue(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        red[i] = static_cast<uint16_t>(i * 65535 / (entries - 1));
        green[i] = static_cast<uint16_t>(65535 - red[i]);
        blue[i] = static_cast<uint16_t>((i * 7919) % 65536);
    }
    std::vector<std::vector<uint32_t>> rows(kHeight, std::vector<uint32_t>(kWidth));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            rows[y][x] = static_cast<uint32_t>((x * 37 + y * 1013) % entries);
    WriteTiffByHand(path, PHOTOMETRIC_PALETTE, bits, 1, rows,
                    [&](TIFF* t) { TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()); });
}

// Uncompressed 8-bit YCbCr, each block of h x v luma codes followed by its Cb and Cr.
void YCbCrByHand(const std::filesystem::path& path, uint16_t h, uint16_t v)
{
    std::vector<std::vector<uint32_t>> rows;
    for (int by = 0; by < kHeight / v; ++by) {
        std::vector<uint32_t> row;
        for (int bx = 0; bx < kWidth / h; ++bx) {
            for (int j = 0; j < v; ++j)
                for (int i = 0; i < h; ++i)
                    row.push_back(static_cast<uint32_t>(16 + ((bx * h + i) * 5 + (by * v + j) * 9) % 220));
            row.push_back(static_cast<uint32_t>(16 + bx * 37 % 224));
            row.push_back(static_cast<uint32_t>(240 - by * 41 % 224));
        }
        rows.push_back(row);
    }
    const float coefficients[3] = {0.299f, 0.587f, 0.114f};
    const float reference[6] = {0, 255, 128, 255, 128, 255};
    // libtiff packs one row of blocks as a "scanline" of h x v pixels' codes.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, h, v);
    TIFFSetField(tiff, TIFFTAG_YCBCRCOEFFICIENTS, coefficients);
    TIFFSetField(tiff, TIFFTAG_REFERENCEBLACKWHITE, reference);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(kHeight));
    std::vector<std::uint8_t> strip;
    for (const auto& row : rows)
        for (uint32_t code : row)
            strip.push_back(static_cast<std::uint8_t>(code));
    ASSERT_EQ(TIFFWriteEncodedStrip(tiff, 0, strip.data(), tmsize_t(strip.size())), tmsize_t(strip.size()));
    TIFFClose(tiff);
}

// How a case's alpha is decoded: oiiotool associates unassociated alpha with
// the colour unless told not to, as libtiff's RGBA interface does.
enum class Alpha {
    Associated,   // or none
    Straight,     // both deliveries keep the colour as it stands
    StraightDeep, // the float delivery does, the 8-bit one (libtiff's RGBA interface) associates it
    GreyDeep      // the float delivery keeps it, the 8-bit one (the same) has none
};

struct Case {
    const char* name;
    // The shell command that makes "{o}" (and may use "{t}" on the way) from
    // the 16-bit RGB "src.tif" and RGBA "srca.tif", or a maker by hand.
    const char* command;
    std::function<void(const std::filesystem::path&)> byHand;
    int depth; // one code at this depth is the tolerance
    Alpha alpha = Alpha::Associated;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class ToolMadeStills : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        if (!HaveProgram("oiiotool") || !HaveProgram("convert") || !HaveProgram("tiffcp"))
            GTEST_SKIP() << "oiiotool, ImageMagick's convert and tiffcp are needed";
        std::string said;
        const std::string fill = " --pattern fill:topleft=0,0,0,1:topright=1,0.2,0,0.5:bottomleft=0,1,0.6,0.25:"
                                 "bottomright=1,1,1,1 " +
                                 std::to_string(kWidth) + "x" + std::to_string(kHeight);
        ASSERT_TRUE(RunCommand("cd '" + m_folder.string() + "' && oiiotool --compression none" + fill +
                                   " 3 -d uint16 -o src.tif" + fill + " 4 -d uint16 -o srca.tif 2>&1",
                               &said) &&
                    said.empty())
            << said;
    }

    std::filesystem::path Made(std::size_t i, const char* extension) const
    {
        return Path("c" + std::to_string(i) + "." + extension);
    }
    std::filesystem::path Reference(std::size_t i, bool straight) const
    {
        return Path("r" + std::to_string(i) + (straight ? "s" : "a") + ".tif");
    }

    // Makes every case's file, then has oiiotool decode them all in one run
    // (its start takes the most time): the associated decode of each, and the
    // straight one where a case asks for it.
    void MakeAll(const std::vector<Case>& cases, const char* extension)
    {
        std::string script = "cd '" + m_folder.string() + "'";
        std::string decode = "oiiotool";
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string made = Made(i, extension).filename().string();
            if (cases[i].byHand)
                cases[i].byHand(Made(i, extension));
            else
                script += " && " + Replaced(Replaced(cases[i].command, "{o}", made), "{t}",
                                            "t" + std::to_string(i) + "." + extension);
            for (bool straight : {false, true})
                if (!straight || cases[i].alpha != Alpha::Associated)
                    decode += std::string(straight ? " --iconfig oiio:UnassociatedAlpha 1" : "") + " " + made +
                              " --eraseattrib '.*' -d float --compression none --scanline --planarconfig contig -o " +
                              Reference(i, straight).filename().string();
        }
        std::string said;
        ASSERT_TRUE(RunCommand("{ " + script + " && " + decode + " && echo made; } 2>&1", &said) && said == "made\n")
            << said;
    }

    // Reads the case's file through the parser, as float and as 8-bit RGBA,
    // and holds both against oiiotool's decode.
    void Compare(const GUID& clsid, const std::vector<Case>& cases, std::size_t i, const char* extension)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Picture associated, straight;
        ASSERT_TRUE(ReadFloatTiff(Reference(i, false), &associated));
        if (c.alpha != Alpha::Associated)
            ASSERT_TRUE(ReadFloatTiff(Reference(i, true), &straight));
        Com<IKQMediaFileParser> parser = CreateParser(clsid);
        ASSERT_EQ(parser->OpenFile(Wide(Made(i, extension)).c_str(), 0x10000001), S_OK);
        HRESULT hr = E_FAIL;
        const tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(format.width, associated.width);
        EXPECT_EQ(format.height, associated.height);
        // A depth a transcode's batch takes.
        ASSERT_GT(format.components, 0);
        const int bits = format.bitsPerPixel / format.components;
        EXPECT_TRUE(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 10 || bits == 12 || bits == 16 ||
                    bits == 24 || bits == 32)
            << bits;
        Picture read;
        ASSERT_EQ(ReadFloat(parser.get(), 0, &read), S_OK);
        const float code = 1.0f / float((1u << std::min(c.depth, 16)) - 1);
        EXPECT_LE(LargestDifference(read, c.alpha == Alpha::Associated ? associated : straight), code + 1e-6f);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        Com<IKQImage> eight = EmptyImage();
        ASSERT_EQ(eight->SetFormat(MFIF_RGBA_RAW_32), S_OK);
        ASSERT_EQ(stream->ReadImage(eight.get(), 0), S_OK);
        // Associating alpha with 8-bit colour rounds once more.
        const float eightCode = c.alpha == Alpha::StraightDeep ? 1.5f / 255 : 1 / 255.0f;
        const bool eightStraight = c.alpha == Alpha::Straight || c.alpha == Alpha::GreyDeep;
        EXPECT_LE(LargestDifference(PictureOf(eight.get()), eightStraight ? straight : associated,
                                    c.alpha != Alpha::GreyDeep),
                  std::max(code, eightCode) + 1e-4f)
            << "8-bit delivery";
    }

    void CompareAll(const GUID& clsid, const std::vector<Case>& cases, const char* extension)
    {
        ASSERT_NO_FATAL_FAILURE(MakeAll(cases, extension));
        for (std::size_t i = 0; i < cases.size(); ++i)
            Compare(clsid, cases, i, extension);
    }
};

TEST_F(ToolMadeStills, TiffKindsDecodeAsOiiotoolDecodesThem)
{
    const std::vector<Case> cases = {
        {"grey 1-bit", "convert src.tif -colorspace Gray -depth 1 {o}", {}, 8},
        {"grey 2-bit", "convert src.tif -colorspace Gray -depth 2 {o}", {}, 8},
        {"grey 4-bit", "convert src.tif -colorspace Gray -depth 4 {o}", {}, 8},
        {"grey 6-bit", "convert src.tif -colorspace Gray -depth 6 {o}", {}, 6},
        {"grey 8-bit", "convert src.tif -colorspace Gray -depth 8 {o}", {}, 8},
        {"grey 10-bit", "convert src.tif -colorspace Gray -depth 10 {o}", {}, 10},
        {"grey 12-bit", "convert src.tif -colorspace Gray -depth 12 {o}", {}, 12},
        {"grey 14-bit", "convert src.tif -colorspace Gray -depth 14 {o}", {}, 14},
        {"grey 16-bit", "convert src.tif -colorspace Gray -depth 16 {o}", {}, 16},
        {"grey 24-bit", "convert src.tif -colorspace Gray -depth 24 {o}", {}, 24},
        {"grey 32-bit", "convert src.tif -colorspace Gray -depth 32 {o}", {}, 32},
        {"grey 16-bit big-endian", "convert src.tif -colorspace Gray -define tiff:endian=msb -depth 16 {o}", {}, 16},
        {"grey 16-bit with alpha", "convert srca.tif -colorspace Gray -depth 16 {o}", {}, 16, Alpha::GreyDeep},
        {"RGB 2-bit", "convert src.tif -depth 2 {o}", {}, 2},
        {"RGB 4-bit", "convert src.tif -depth 4 {o}", {}, 4},
        {"RGB 8-bit", "convert src.tif -depth 8 {o}", {}, 8},
        {"RGB 10-bit", "convert src.tif -depth 10 {o}", {}, 10},
        {"RGB 12-bit", "convert src.tif -depth 12 {o}", {}, 12},
        {"RGB 14-bit", "convert src.tif -depth 14 {o}", {}, 14},
        {"RGB 16-bit", "convert src.tif -depth 16 {o}", {}, 16},
        {"RGB 24-bit", "convert src.tif -depth 24 {o}", {}, 24},
        {"RGB 32-bit", "convert src.tif -depth 32 {o}", {}, 32},
        {"RGB 24-bit big-endian", "convert src.tif -define tiff:endian=msb -depth 24 {o}", {}, 24},
        {"RGB 12-bit big-endian", "convert src.tif -define tiff:endian=msb -depth 12 {o}", {}, 12},
        {"RGB 16-bit big-endian LZW", "convert src.tif -define tiff:endian=msb -compress LZW -depth 16 {o}", {}, 16},
        {"RGB 10-bit deflate", "convert src.tif -compress Zip -depth 10 {o}", {}, 10},
        {"RGB 2-bit planar", "convert src.tif -interlace plane -depth 2 {o}", {}, 2},
        {"RGB 4-bit planar", "convert src.tif -interlace plane -depth 4 {o}", {}, 4},
        {"RGB 8-bit planar", "convert src.tif -interlace plane -depth 8 {o}", {}, 8},
        {"RGB 10-bit planar", "convert src.tif -interlace plane -depth 10 {o}", {}, 10},
        {"RGB 12-bit planar", "convert src.tif -interlace plane -depth 12 {o}", {}, 12},
        {"RGB 14-bit planar", "convert src.tif -interlace plane -depth 14 {o}", {}, 14},
        {"RGB 16-bit planar", "convert src.tif -interlace plane -depth 16 {o}", {}, 16},
        {"RGB 24-bit planar", "convert src.tif -interlace plane -depth 24 {o}", {}, 24},
        {"RGB 32-bit planar", "convert src.tif -interlace plane -depth 32 {o}", {}, 32},
        {"RGBA 8-bit", "convert srca.tif -depth 8 {o}", {}, 8},
        {"RGBA 16-bit", "convert srca.tif -depth 16 {o}", {}, 16, Alpha::StraightDeep},
        {"RGBA 12-bit planar", "convert srca.tif -interlace plane -depth 12 {o}", {}, 12, Alpha::Straight},
        {"RGB 12-bit tiled", "convert src.tif -depth 12 {t} && tiffcp -t -w 16 -l 16 {t} {o}", {}, 12},
        {"RGB 16-bit tiled planar", "convert src.tif -interlace plane {t} && tiffcp -t -w 16 -l 16 {t} {o}", {}, 16},
        {"RGB 8-bit tiled", "convert src.tif -depth 8 {t} && tiffcp -c lzw -t -w 16 -l 16 {t} {o}", {}, 8},
        {"float 16-bit", "convert src.tif -define quantum:format=floating-point -compress Zip -depth 16 {o}", {}, 24},
        {"float 32-bit", "convert src.tif -define quantum:format=floating-point -compress Zip -depth 32 {o}", {}, 24},
        {"float 64-bit", "convert src.tif -define quantum:format=floating-point -compress Zip -depth 64 {o}", {}, 24},
        {"float 32-bit planar", "oiiotool src.tif -d float --planarconfig separate -o {o}", {}, 24},
        {"float 64-bit grey", "oiiotool src.tif --ch 1 -d double -o {o}", {}, 24},
        {"palette 8-bit", "convert src.tif -depth 8 -type Palette {o}", {}, 8},
        {"palette 4-bit", nullptr, [](const std::filesystem::path& p) { PaletteByHand(p, 4); }, 8},
        {"palette 16-bit", nullptr, [](const std::filesystem::path& p) { PaletteByHand(p, 16); }, 8},
        {"CMYK 8-bit", "convert src.tif -colorspace CMYK -depth 8 {o}", {}, 8},
        {"CMYK 16-bit", "convert src.tif -colorspace CMYK -depth 16 {o}", {}, 16},
        {"CMYK 16-bit planar", "convert src.tif -colorspace CMYK -interlace plane -depth 16 {o}", {}, 16},
        {"YCbCr 8-bit 1x1", nullptr, [](const std::filesystem::path& p) { YCbCrByHand(p, 1, 1); }, 8},
        {"YCbCr 8-bit 2x2", nullptr, [](const std::filesystem::path& p) { YCbCrByHand(p, 2, 2); }, 8},
    };
    CompareAll(kTiffClass, cases, "tif");
}

TEST_F(ToolMadeStills, TiffKindsNotReadAreRefusedWithTheirReason)
{
    const auto yCbCr16 = [](const std::filesystem::path& p) {
        WriteTiffByHand(p, PHOTOMETRIC_YCBCR, 16, 3,
                        std::vector<std::vector<uint32_t>>(kHeight, std::vector<uint32_t>(kWidth * 3, 30000)),
                        [](TIFF* t) { TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1); });
    };
    const struct {
        const char* command;
        std::function<void(const std::filesystem::path&)> byHand;
        const wchar_t* reason;
    } cases[] = {
        {"oiiotool src.tif -d int16 -o bad.tif",
         {},
         L"TIFF RGB pictures of 3 x 16-bit signed or complex samples are not read"},
        {"YCbCr 16-bit by hand", yCbCr16, L"TIFF YCbCr pictures of 3 x 16-bit samples are not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::string said;
        if (c.byHand)
            c.byHand(Path("bad.tif"));
        else
            ASSERT_TRUE(RunCommand("cd '" + m_folder.string() + "' && " + c.command + " 2>&1", &said) && said.empty())
                << said;
        Com<IKQMediaFileParser> parser = CreateParser(kTiffClass);
        ASSERT_EQ(parser->OpenFile(Wide(Path("bad.tif")).c_str(), 0x10000001), S_OK);
        for (bool read : {false, true}) {
            HRESULT hr = S_OK;
            Picture picture;
            if (read)
                hr = ReadFloat(parser.get(), 0, &picture);
            else
                StreamFormat(parser.get(), &hr);
            EXPECT_EQ(hr, harlen::KQ_E_KIND_NOT_READ) << read;
            Com<IErrorInfo> info;
            ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
            BSTR text = nullptr;
            ASSERT_EQ(info->GetDescription(&text), S_OK);
            EXPECT_STREQ(text, c.reason);
            SysFreeString(text);
        }
    }
}

} // namespace tool_made_stills
