// Still pictures as other programs write them (ImageMagick's convert, tiffcp,
// oiiotool, or libtiff and byte images by hand here), each decoded picture
// compared with oiiotool's decode of the same file.
#include "still_test_support.h"

#include <harlen/parser_classes.h>
#include <harlen/unread_kind.h>
#include <platform/error_info.h>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <sstream>

using namespace harlen_test;

// Named, as the unity build joins the test files into one unit.
namespace tool_made_stills {

const GUID kTiffClass = {0x7F24B2C8, 0x7C42, 0x11CE, {0xBC, 0x0E, 0x00, 0xAA, 0x00, 0x6C, 0x28, 0x9C}};
const GUID kTargaClass = {0x32D3C207, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}};
const GUID kGifClass = {0x32D3C210, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}};
const GUID kRlaClass = {0x32D3C20A, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}};
const GUID kPsdClass = {0x32D3C213, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}};
const GUID kBmpClass = {0x32D3C20D, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}};
const GUID kJpegClass = {0x32D3C212, 0x0E3B, 0x11CF, {0xAF, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}};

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

// A log-luminance picture (LogL, or LogLuv in 24 or 32 bits a pixel) coded by
// libtiff from float XYZ (Y alone for LogL) of linear light, its highlights
// reaching past 1.
void LogLuvByHand(const std::filesystem::path& path, uint16_t photometric, uint16_t compression)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const uint16_t samples = photometric == PHOTOMETRIC_LOGL ? 1 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(32));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(4));
    std::vector<float> row(std::size_t(kWidth) * samples);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float luminance = float(x + 1) / 30.0f * (1.0f + float(y) / 6.0f);
            const float xyz[3] = {luminance * 0.9f, luminance, luminance * (0.3f + float(y) / 10.0f)};
            std::copy(xyz, xyz + samples, &row[std::size_t(x) * samples]);
        }
        ASSERT_GE(TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 0);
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

// A 4-bit BMP (40-byte header, 16 entries) whose pixel bytes start `gap`
// bytes after its palette, as the file header's offset says.
Bytes Bmp4(std::uint32_t compression, const Bytes& pixels, std::uint32_t gap = 0)
{
    ByteImage b(false);
    const std::uint32_t offset = 14 + 40 + 64 + gap;
    b.Text("BM").U32(offset + static_cast<std::uint32_t>(pixels.size())).U32(0).U32(offset);
    b.U32(40).U32(kWidth).U32(kHeight).U16(1).U16(4).U32(compression).U32(static_cast<std::uint32_t>(pixels.size()));
    b.U32(2835).U32(2835).U32(16).U32(0);
    for (int i = 0; i < 16; ++i)
        b.U8(i * 17).U8(255 - i * 13).U8((i * 71) % 256).U8(0); // blue, green, red
    for (std::uint32_t i = 0; i < gap; ++i)
        b.U8(0xEE);
    return b.Raw(pixels).bytes();
}

// The same 4-bit picture run-length coded at `runs` and stored plain at
// `plain`: encoded runs of one and of two alternating indexes, absolute runs,
// a jump along a row, a jump down a row and an early end (the pixels jumped
// over keep index 0).
void RunLength4ByHand(const std::filesystem::path& runs, const std::filesystem::path& plain)
{
    std::vector<std::vector<std::uint8_t>> grid(kHeight, std::vector<std::uint8_t>(kWidth));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            grid[y][x] = static_cast<std::uint8_t>((x / 5 + y) % 15 + 1);
    for (int x = 0; x < 6; ++x)
        grid[0][x] = x % 2 ? 2 : 1;
    Bytes coded;
    // Runs of equal indexes over [from, to) of row y, the first `literal` pixels as an absolute run.
    auto code = [&](int y, int from, int to, int literal) {
        if (literal > 0) {
            coded.insert(coded.end(), {0, static_cast<std::uint8_t>(literal)});
            const std::size_t start = coded.size();
            for (int i = 0; i < literal; i += 2)
                coded.push_back(
                    static_cast<std::uint8_t>(grid[y][from + i] << 4 | (i + 1 < literal ? grid[y][from + i + 1] : 0)));
            if ((coded.size() - start) & 1)
                coded.push_back(0);
            from += literal;
        }
        while (from < to) {
            int n = 1;
            while (from + n < to && grid[y][from + n] == grid[y][from])
                ++n;
            coded.insert(coded.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(grid[y][from] * 17)});
            from += n;
        }
    };
    coded.insert(coded.end(), {6, 0x12}); // 1, 2, 1, 2, 1, 2
    code(0, 6, kWidth, 0);
    coded.insert(coded.end(), {0, 0});
    for (int y = 1; y < kHeight; ++y) {
        if (y == 3) {
            code(y, 0, 10, 7);
            coded.insert(coded.end(), {0, 2, 10, 0});
            std::fill(grid[y].begin() + 10, grid[y].begin() + 20, 0);
            code(y, 20, kWidth, 0);
        } else if (y == 5) {
            code(y, 0, 20, 0);
            coded.insert(coded.end(), {0, 2, 0, 1});
            std::fill(grid[5].begin() + 20, grid[5].end(), 0);
            std::fill(grid[6].begin(), grid[6].begin() + 20, 0);
            code(6, 20, kWidth, 0);
            ++y;
        } else if (y == kHeight - 1) {
            code(y, 0, 20, 0);
            std::fill(grid[y].begin() + 20, grid[y].end(), 0);
            break;
        } else {
            code(y, 0, kWidth, y % 2 ? 0 : 3);
        }
        coded.insert(coded.end(), {0, 0});
    }
    coded.insert(coded.end(), {0, 1});
    WriteAll(runs, Bmp4(2, coded));
    Bytes rows;
    for (const auto& row : grid) {
        for (int x = 0; x < kWidth; x += 2)
            rows.push_back(static_cast<std::uint8_t>(row[x] << 4 | row[x + 1]));
        while (rows.size() % 4)
            rows.push_back(0);
    }
    WriteAll(plain, Bmp4(0, rows));
}

// A plain 4-bit picture whose pixels start 100 bytes past the palette, and the same without the gap.
void Gap4ByHand(const std::filesystem::path& out, const std::filesystem::path& plain)
{
    Bytes rows;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; x += 2)
            rows.push_back(static_cast<std::uint8_t>((x + y) % 16 << 4 | (x * 3 + y) % 16));
    WriteAll(out, Bmp4(0, rows, 100));
    WriteAll(plain, Bmp4(0, rows));
}

// A 16-bit BMP of bit-field masks with alpha (red, green, blue, alpha), its
// masks after a 40-byte header (alpha bit fields) or inside a V4 one, and a
// 16-bit RGBA TIFF of the same codes at `tiff`.
void BitFields16ByHand(const std::filesystem::path& out, const std::filesystem::path& tiff,
                       const std::array<std::uint32_t, 4>& masks, std::uint32_t headerBytes)
{
    std::vector<std::vector<uint32_t>> samples(kHeight);
    Bytes pixels;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint32_t v = 0;
            for (int c = 0; c < 4; ++c) {
                const int shift = std::countr_zero(masks[c]);
                const std::uint32_t most = masks[c] >> shift;
                const std::uint32_t code = static_cast<std::uint32_t>(x * (c + 3) + y * (5 - c)) % (most + 1);
                v |= code << shift;
                samples[kHeight - 1 - y].push_back(static_cast<uint32_t>(code * 65535.0 / most + 0.5));
            }
            pixels.push_back(static_cast<std::uint8_t>(v));
            pixels.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    ByteImage b(false);
    const std::uint32_t offset = 14 + headerBytes + (headerBytes == 40 ? 16 : 0);
    b.Text("BM").U32(offset + static_cast<std::uint32_t>(pixels.size())).U32(0).U32(offset);
    b.U32(headerBytes).U32(kWidth).U32(kHeight).U16(1).U16(16).U32(headerBytes == 40 ? 6 : 3);
    b.U32(static_cast<std::uint32_t>(pixels.size())).U32(2835).U32(2835).U32(0).U32(0);
    for (std::uint32_t m : masks)
        b.U32(m);
    while (b.size() < offset)
        b.U8(0);
    WriteAll(out, b.Raw(pixels).bytes());
    WriteTiffByHand(tiff, PHOTOMETRIC_RGB, 16, 4, samples, [](TIFF* t) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    });
}

// A 24-bit BMP as ImageMagick writes it, its pixels moved 100 bytes on and the
// file header's offset with them; oiiotool decodes the original.
void GapByHand(const std::filesystem::path& out, const std::filesystem::path& original)
{
    std::string said;
    ASSERT_TRUE(RunCommand("convert '" + (original.parent_path() / "src.tif").string() + "' -depth 8 BMP3:'" +
                               original.string() + "' 2>&1",
                           &said) &&
                said.empty())
        << said;
    Bytes bytes = ReadAll(original);
    ASSERT_EQ(bytes[10], 54);
    bytes.insert(bytes.begin() + 54, 100, 0x5A);
    bytes[10] = 154;
    WriteAll(out, bytes);
}

// A run-length true-colour Targa of 37 x 150 (three bands of 64 rows, the last
// one short) whose packets run across rows and band edges: runs of 1 to 128
// pixels and raw packets of 1 to 7 between them, laid from the origin the
// descriptor's bits 4 and 5 give.
void TargaAcrossRowsByHand(const std::filesystem::path& out, std::uint8_t origin)
{
    const int width = 37, height = 150;
    ByteImage b(false);
    b.U8(0).U8(0).U8(10).U16(0).U16(0).U8(0).U16(0).U16(0).U16(width).U16(height).U8(24).U8(origin);
    const auto pixel = [&](int i) { b.U8(i * 7 % 256).U8(i * 13 % 256).U8(i * 29 % 256); };
    for (int at = 0, packet = 0; at < width * height; ++packet) {
        const int left = width * height - at;
        const int run = std::min(left, 1 + packet * 53 % 128), raw = std::min(left - run, 1 + packet % 7);
        b.U8(0x80 | (run - 1));
        pixel(packet);
        at += run;
        if (raw > 0) {
            b.U8(raw - 1);
            for (int i = 0; i < raw; ++i)
                pixel(at + i + 3);
            at += raw;
        }
    }
    WriteAll(out, b.bytes());
}

// A raw Photoshop file of 32-bit float samples, grey or RGB (with alpha when
// `planes` is 4), written field by field.
void Psd32ByHand(const std::filesystem::path& out, int planes)
{
    ByteImage b(true);
    b.Text("8BPS").U16(1).U32(0).U16(0).U16(planes).U32(kHeight).U32(kWidth).U16(32).U16(planes == 1 ? 1 : 3);
    b.U32(0).U32(0).U32(0).U16(0);
    for (int c = 0; c < planes; ++c)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float v = c == 3 ? (x % 4) / 3.0f : float((x * (c + 1) + y * 7) % 41) / 40.0f;
                std::uint32_t bits = 0;
                std::memcpy(&bits, &v, 4);
                b.U32(bits);
            }
    WriteAll(out, b.bytes());
}

// A raw indexed Photoshop file whose transparency resource names index 5,
// and a 16-bit RGBA TIFF of the colours it stands for.
void PsdIndexedByHand(const std::filesystem::path& out, const std::filesystem::path& tiff)
{
    auto colour = [](int index, int c) { return (index * (c * 2 + 3) + c * 40) % 256; };
    ByteImage b(true);
    b.Text("8BPS").U16(1).U32(0).U16(0).U16(1).U32(kHeight).U32(kWidth).U16(8).U16(2);
    b.U32(768);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            b.U8(colour(i, c));
    b.U32(12 + 2).Text("8BIM").U16(1047).U16(0).U32(2).U16(5); // an empty name, padded
    b.U32(0).U16(0);
    std::vector<std::vector<uint32_t>> samples(kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int index = (x + y * 3) % 12;
            b.U8(index);
            for (int c = 0; c < 3; ++c)
                samples[y].push_back(static_cast<uint32_t>(colour(index, c) * 257));
            samples[y].push_back(index == 5 ? 0 : 65535);
        }
    WriteAll(out, b.bytes());
    WriteTiffByHand(tiff, PHOTOMETRIC_RGB, 16, 4, samples, [](TIFF* t) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    });
}

// A PCX of kWidth x kHeight whose plane rows are padded to `lineBytes` with
// bytes no pixel holds, of one plane of indexes or three of colour, coded in
// runs or not, and the same picture as a 16-bit RGB TIFF for oiiotool.
void PaddedPcxByHand(const std::filesystem::path& out, const std::filesystem::path& tiff, int lineBytes, int planes,
                     bool runs)
{
    const auto colour = [](int x, int y, int c) { return (x * 6 + y * 17 + c * 85) % 256; };
    ByteImage b(false);
    b.U8(10).U8(5).U8(runs ? 1 : 0).U8(8).U16(0).U16(0).U16(kWidth - 1).U16(kHeight - 1).U16(72).U16(72);
    b.Raw(Bytes(48, 0)).U8(0).U8(static_cast<std::uint32_t>(planes)).U16(static_cast<std::uint32_t>(lineBytes));
    b.U16(1).Raw(Bytes(58, 0));
    std::vector<std::vector<uint32_t>> samples(kHeight);
    for (int y = 0; y < kHeight; ++y) {
        Bytes line;
        for (int p = 0; p < planes; ++p)
            for (int x = 0; x < lineBytes; ++x)
                line.push_back(x < kWidth ? static_cast<std::uint8_t>(planes == 1 ? (x + y) % 256 : colour(x, y, p))
                                          : 0xEE);
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                samples[y].push_back(
                    static_cast<uint32_t>((planes == 1 ? colour(line[x], 0, c) : colour(x, y, c)) * 257));
        for (std::size_t at = 0; at < line.size();) {
            std::size_t run = 1;
            while (runs && run < 63 && at + run < line.size() && line[at + run] == line[at])
                ++run;
            if (runs)
                b.U8(0xC0 | static_cast<std::uint32_t>(run));
            b.U8(line[at]);
            at += run;
        }
    }
    if (planes == 1) {
        b.U8(12);
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                b.U8(static_cast<std::uint32_t>(colour(i, 0, c)));
    }
    WriteAll(out, b.bytes());
    WriteTiffByHand(tiff, PHOTOMETRIC_RGB, 16, 3, samples, {});
}

// How a case's alpha is decoded: oiiotool associates unassociated alpha with
// the colour unless told not to, where the parsers deliver the colour as it is
// stored, associated or not, in both deliveries.
enum class Alpha {
    Associated, // none, or the colour holds it
    Straight    // unassociated: the reference is oiiotool's decode that keeps it apart
};

struct Case {
    const char* name;
    // The shell command that makes "{o}" (and may use "{t}" on the way) from
    // the 16-bit RGB "src.tif" and RGBA "srca.tif", or a maker by hand.
    const char* command;
    // Given "{o}" and "{t}".
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> byHand;
    int depth; // one code at this depth is the tolerance
    Alpha alpha = Alpha::Associated;
    // oiiotool decodes "{t}", the same picture in a form it reads: of the
    // case's kind, or a TIFF file that another reader wrote.
    enum { Made, Temporary, TemporaryTiff } reference = Made;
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
            const std::string temporary =
                "t" + std::to_string(i) + "." + (cases[i].reference == Case::TemporaryTiff ? "tif" : extension);
            if (cases[i].byHand)
                cases[i].byHand(Made(i, extension), Path(temporary));
            else
                script += " && " + Replaced(Replaced(cases[i].command, "{o}", made), "{t}", temporary);
            const std::string decoded = cases[i].reference == Case::Made ? made : temporary;
            for (bool straight : {false, true})
                if (!straight || cases[i].alpha != Alpha::Associated)
                    decode += std::string(straight ? " --iconfig oiio:UnassociatedAlpha 1" : "") + " " + decoded +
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
        if (c.alpha != Alpha::Associated) {
            ASSERT_TRUE(ReadFloatTiff(Reference(i, true), &straight));
        }
        Com<IKQMediaFileParser> parser = CreateParser(clsid);
        ASSERT_EQ(parser->OpenFile(Wide(Made(i, extension)).c_str(), 0x10000001), S_OK);
        HRESULT hr = E_FAIL;
        const tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(format.width, associated.width);
        EXPECT_EQ(format.height, associated.height);
        // A depth a transcode's batch takes, once the scan has lifted one below 8 bits to 8.
        ASSERT_GT(format.components, 0);
        const int bits = std::max(8, format.bitsPerPixel / format.components);
        EXPECT_TRUE(bits == 8 || bits == 10 || bits == 12 || bits == 16 || bits == 24 || bits == 32) << bits;
        Picture read;
        ASSERT_EQ(ReadFloat(parser.get(), 0, &read), S_OK);
        const float code = 1.0f / float((1u << std::min(c.depth, 16)) - 1);
        EXPECT_LE(LargestDifference(read, c.alpha == Alpha::Associated ? associated : straight), code + 1e-6f);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        Com<IKQImage> eight = EmptyImage();
        ASSERT_EQ(eight->SetFormat(MFIF_RGBA_RAW_32), S_OK);
        ASSERT_EQ(stream->ReadImage(eight.get(), 0), S_OK);
        EXPECT_LE(LargestDifference(PictureOf(eight.get()), c.alpha == Alpha::Straight ? straight : associated),
                  std::max(code, 1 / 255.0f) + 1e-4f)
            << "8-bit delivery";
        // A client of a format of neither road, which a reader that hands its rows
        // on a band at a time fills band by band: 14-bit codes of 0 to 2.
        const Picture& reference = c.alpha == Alpha::Straight ? straight : associated;
        if (std::all_of(reference.rgba.begin(), reference.rgba.end(), [](float v) { return v >= 0 && v <= 1; })) {
            Com<IKQImage> deep = EmptyImage();
            ASSERT_EQ(deep->SetFormat(VEMTUID_RGBA_S2_14), S_OK);
            ASSERT_EQ(stream->ReadImage(deep.get(), 0), S_OK);
            EXPECT_LE(LargestDifference(PictureOf(deep.get()), reference), std::max(code, 1 / 8192.0f) + 1e-4f)
                << "14-bit delivery";
        }
    }

    void CompareAll(const GUID& clsid, const std::vector<Case>& cases, const char* extension)
    {
        ASSERT_NO_FATAL_FAILURE(MakeAll(cases, extension));
        for (std::size_t i = 0; i < cases.size(); ++i)
            Compare(clsid, cases, i, extension);
    }

    // Reads the file into a client of a format of neither of the reader's roads
    // (14-bit codes), which a reader of bands fills band by band, and into a
    // client of no format, which takes the whole frame in the reader's own
    // format: the first holds the bytes the image library's conversion makes of the second.
    void CompareBandsWithWholeFrame(const GUID& clsid, const std::filesystem::path& file)
    {
        Com<IKQMediaFileParser> parser = CreateParser(clsid);
        ASSERT_EQ(parser->OpenFile(Wide(file).c_str(), 0x10000001), S_OK);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        Com<IKQImage> whole = EmptyImage(), bands = EmptyImage(), converted;
        ASSERT_EQ(stream->ReadImage(whole.get(), 0), S_OK);
        ASSERT_EQ(qbILConvertImage(whole.get(), IID_IKQImage, converted.put_void(), VEMTUID_RGBA_S2_14,
                                   qbILGetAllFlags(), QBIL_CHANNELS_ALL),
                  S_OK);
        ASSERT_EQ(bands->SetFormat(VEMTUID_RGBA_S2_14), S_OK);
        ASSERT_EQ(stream->ReadImage(bands.get(), 0), S_OK);
        LONG w = 0, h = 0, bandsW = 0, bandsH = 0, pixelBytes = 0;
        converted->GetSize(&w, &h);
        bands->GetSize(&bandsW, &bandsH);
        ASSERT_EQ(bandsW, w);
        ASSERT_EQ(bandsH, h);
        converted->GetPixelSize(&pixelBytes);
        void* a = nullptr;
        void* b = nullptr;
        converted->GetPixels(&a);
        bands->GetPixels(&b);
        ASSERT_TRUE(a && b);
        const std::size_t bytes = std::size_t(w) * h * pixelBytes;
        const auto* x = static_cast<const std::uint8_t*>(a);
        const auto* y = static_cast<const std::uint8_t*>(b);
        const std::size_t differs = std::size_t(std::mismatch(x, x + bytes, y).first - x);
        EXPECT_EQ(differs, bytes) << "the first byte that differs is of pixel (" << differs / pixelBytes % w << ", "
                                  << differs / pixelBytes / w << ") of " << w << " x " << h;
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
        {"grey 16-bit with alpha", "convert srca.tif -colorspace Gray -depth 16 {o}", {}, 16, Alpha::Straight},
        {"grey 8-bit with alpha", "convert srca.tif -colorspace Gray -depth 8 {o}", {}, 8, Alpha::Straight},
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
        // The colour as it is stored, associated with its alpha (oiiotool's) or
        // not (ImageMagick's), in every depth and layout: never taken over black.
        {"RGBA 8-bit", "convert srca.tif -depth 8 {o}", {}, 8, Alpha::Straight},
        {"RGBA 8-bit LZW", "convert srca.tif -depth 8 -compress LZW {o}", {}, 8, Alpha::Straight},
        {"RGBA 8-bit planar", "convert srca.tif -interlace plane -depth 8 {o}", {}, 8, Alpha::Straight},
        {"RGBA 16-bit", "convert srca.tif -depth 16 {o}", {}, 16, Alpha::Straight},
        {"RGBA 8-bit associated", "oiiotool srca.tif -d uint8 -o {o}", {}, 8},
        {"RGBA 16-bit associated", "oiiotool srca.tif -d uint16 -o {o}", {}, 16},
        {"RGBA 8-bit associated, tiled", "oiiotool srca.tif -d uint8 --tile 16 16 -o {o}", {}, 8},
        {"RGBA float associated", "oiiotool srca.tif -d float -o {o}", {}, 24},
        // ImageMagick's file whose extra sample is then told of no kind: its
        // colour as it was, against the file before.
        {"RGBA 8-bit of alpha of no kind",
         "convert srca.tif -depth 8 {t} && cp {t} {o} && tiffset -s 338 1 0 {o}",
         {},
         8,
         Alpha::Straight,
         Case::TemporaryTiff},
        {"RGBA 12-bit planar", "convert srca.tif -interlace plane -depth 12 {o}", {}, 12, Alpha::Straight},
        {"RGB 12-bit tiled", "convert src.tif -depth 12 {t} && tiffcp -t -w 16 -l 16 {t} {o}", {}, 12},
        {"RGB 16-bit tiled planar", "convert src.tif -interlace plane {t} && tiffcp -t -w 16 -l 16 {t} {o}", {}, 16},
        {"RGB 8-bit tiled", "convert src.tif -depth 8 {t} && tiffcp -c lzw -t -w 16 -l 16 {t} {o}", {}, 8},
        // Rows of three bands of 64, the last one short, in strips of 20 and in one strip.
        {"RGB 16-bit of 150 rows, LZW strips",
         "oiiotool src.tif --resize 40x150 -d uint16 -o {t} && tiffcp -c lzw -r 20 {t} {o}",
         {},
         16},
        // 8-bit strips read whole into bands: strips that end inside a band and
        // one strip of every row; grey, grey with alpha, min-is-white and RGBA.
        {"RGB 8-bit of 150 rows, deflate strips of 7",
         "oiiotool src.tif --resize 40x150 -d uint8 -o {t} && tiffcp -c zip -r 7 {t} {o}",
         {},
         8},
        {"RGB 8-bit of 150 rows, one LZW strip",
         "oiiotool src.tif --resize 40x150 -d uint8 -o {t} && tiffcp -c lzw -r 150 {t} {o}",
         {},
         8},
        {"RGBA 8-bit of 150 rows, strips of 50",
         "convert srca.tif -resize 40x150! -depth 8 -define tiff:rows-per-strip=50 {o}",
         {},
         8,
         Alpha::Straight},
        {"grey 8-bit with alpha of 150 rows, strips of 9",
         "convert srca.tif -resize 40x150! -colorspace Gray -depth 8 -define tiff:rows-per-strip=9 {o}",
         {},
         8,
         Alpha::Straight},
        {"min-is-white 8-bit of 150 rows, strips of 64",
         "convert src.tif -resize 40x150! -colorspace Gray -depth 8 -define tiff:rows-per-strip=64 {t} && "
         "cp {t} {o} && tiffset -s 262 0 {o}",
         {},
         8},
        // A strip of more rows than a band and more than 16 MB, read row by row.
        {"RGB 8-bit of 2800 rows, one deflate strip of 17 MB",
         "oiiotool src.tif --resize 2048x2800 -d uint8 -o {t} && tiffcp -c zip -r 2800 {t} {o}",
         {},
         8},
        // JPEG strips of 16 rows whose RowsPerStrip claims 17: each strip's rows as it holds them.
        {"RGB 8-bit JPEG of 150 rows, strips holding fewer rows than they claim",
         "oiiotool src.tif --resize 40x150 -d uint8 -o {t} && tiffcp -c jpeg:r:90 -r 16 {t} {o} && "
         "tiffset -s 278 17 {o}",
         {},
         8},
        {"RGBA 16-bit of 150 rows, deflate strips of 11",
         "convert srca.tif -resize 40x150! -depth 16 -compress Zip -define tiff:rows-per-strip=11 {o}",
         {},
         16,
         Alpha::Straight},
        {"grey 1-bit of 150 rows, Group 4",
         "convert src.tif -resize 40x150! -monochrome -depth 1 -compress none {t} && tiffcp -c g4 -r 150 {t} {o}",
         {},
         8},
        // JPEG strips whose directory gives one row more a strip than they code
        // (of one band, and of three): each strip is read by the rows it holds,
        // against oiiotool's decode of the same strips under their true count.
        {"RGB 8-bit JPEG strips of 16 rows said to be 17",
         "oiiotool src.tif --resize 40x48 -d uint8 --compression none -o u{t} && "
         "tiffcp -c jpeg:r:90 -r 16 u{t} {t} && cp {t} {o} && tiffset -s 278 17 {o}",
         {},
         8,
         Alpha::Associated,
         Case::Temporary},
        {"RGB 8-bit JPEG strips of 32 of 150 rows said to be 33",
         "oiiotool src.tif --resize 40x150 -d uint8 --compression none -o u{t} && "
         "tiffcp -c jpeg:r:90 -r 32 u{t} {t} && cp {t} {o} && tiffset -s 278 33 {o}",
         {},
         8,
         Alpha::Associated,
         Case::Temporary},
        // Y'CbCr JPEG strips (tiffcp's, chroma halved both ways), in strips that
        // end inside a band and that hold a band: libjpeg's RGB of them.
        {"YCbCr 8-bit JPEG strips of 16 rows",
         "oiiotool src.tif --resize 40x150 -d uint8 --compression none -o u{t} && tiffcp -c jpeg:90 -r 16 u{t} {o}",
         {},
         8},
        {"YCbCr 8-bit JPEG strips of 64 rows",
         "oiiotool src.tif --resize 40x150 -d uint8 --compression none -o u{t} && tiffcp -c jpeg:90 -r 64 u{t} {o}",
         {},
         8},
        {"float 16-bit", "convert src.tif -define quantum:format=floating-point -compress Zip -depth 16 {o}", {}, 24},
        {"float 32-bit", "convert src.tif -define quantum:format=floating-point -compress Zip -depth 32 {o}", {}, 24},
        {"float 64-bit", "convert src.tif -define quantum:format=floating-point -compress Zip -depth 64 {o}", {}, 24},
        {"float 32-bit planar", "oiiotool src.tif -d float --planarconfig separate -o {o}", {}, 24},
        {"float 64-bit grey", "oiiotool src.tif --ch 1 -d double -o {o}", {}, 24},
        {"palette 8-bit", "convert src.tif -depth 8 -type Palette {o}", {}, 8},
        {"palette 4-bit", nullptr, [](const auto& p, const auto&) { PaletteByHand(p, 4); }, 8},
        {"palette 16-bit", nullptr, [](const auto& p, const auto&) { PaletteByHand(p, 16); }, 8},
        {"CMYK 8-bit", "convert src.tif -colorspace CMYK -depth 8 {o}", {}, 8},
        {"CMYK 16-bit", "convert src.tif -colorspace CMYK -depth 16 {o}", {}, 16},
        {"CMYK 16-bit planar", "convert src.tif -colorspace CMYK -interlace plane -depth 16 {o}", {}, 16},
        {"YCbCr 8-bit 1x1", nullptr, [](const auto& p, const auto&) { YCbCrByHand(p, 1, 1); }, 8},
        {"YCbCr 8-bit 2x2", nullptr, [](const auto& p, const auto&) { YCbCrByHand(p, 2, 2); }, 8},
        // Linear light, shown with libtiff's display transfer as oiiotool shows it.
        {"LogL 16-bit", nullptr,
         [](const auto& p, const auto&) { LogLuvByHand(p, PHOTOMETRIC_LOGL, COMPRESSION_SGILOG); }, 8},
        {"LogLuv 24-bit", nullptr,
         [](const auto& p, const auto&) { LogLuvByHand(p, PHOTOMETRIC_LOGLUV, COMPRESSION_SGILOG24); }, 8},
        {"LogLuv 32-bit", nullptr,
         [](const auto& p, const auto&) { LogLuvByHand(p, PHOTOMETRIC_LOGLUV, COMPRESSION_SGILOG); }, 8},
    };
    CompareAll(kTiffClass, cases, "tif");
}

// Every Orientation tag, 5 to 8 the rows stored as the shown picture's
// columns, through libtiff's RGBA road (8-bit, and the 8-bit delivery of the
// rest) and the sample road (16-bit, planar), each against ImageMagick's
// -auto-orient of the file. oiiotool's --reorient agrees but for 5 and 7,
// which it swaps: it shows 5 (the first row the left side, the first column
// the top) turned a quarter and mirrored rather than transposed.
TEST_F(ToolMadeStills, TiffOrientationsShowAsTheTagLaysThemOut)
{
    std::vector<std::string> names, commands;
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (const char* kind : {"-d uint8", "-d uint16", "-d uint16 --planarconfig separate"}) {
            names.push_back("orientation " + std::to_string(orientation) + ", " + kind);
            commands.push_back("oiiotool src.tif " + std::string(kind) + " --orientation " +
                               std::to_string(orientation) +
                               " -o {o} && convert {o} -auto-orient -depth 16 -compress none {t}");
        }
    std::vector<Case> cases;
    for (std::size_t i = 0; i < names.size(); ++i)
        cases.push_back({names[i].c_str(), commands[i].c_str(), {}, 8, Alpha::Associated, Case::TemporaryTiff});
    CompareAll(kTiffClass, cases, "tif");
}

// Every Orientation tag on pictures of odd edges (37 x 23) of each layout the
// band reader takes: 8-bit RGB and min-is-white grey in deflate strips of 5
// rows, planes of 8-bit and 16-bit RGBA, 16-bit RGB, 1-bit Group 4 and Y'CbCr
// JPEG strips. Read band by band (5 to 8, whose rows are the stored columns, in
// passes over the strips), each is ImageMagick's decode of the file turned as
// the tag says (of the file tagged 1, then -orient and -auto-orient: it and oiiotool
// take libtiff's RGBA of JPEG strips, turned already, and turn it again) as the
// whole frame is, and the bands' bytes are those of the whole frame converted.
// So are the bands of 16-bit RGB of 4099 x 2731 (67 MB of samples, more than a
// pass keeps: two passes, whose seam lies inside a band), in one strip read
// row by row and in deflate strips of 16 rows.
TEST_F(ToolMadeStills, TiffBandsOfEveryOrientationAreTheWholeFramesBytes)
{
    const struct {
        const char* kind;
        const char* make; // "{t}" into "u{t}"
        Alpha alpha = Alpha::Associated;
    } kinds[] = {
        {"8-bit RGB, deflate strips of 5", "oiiotool src.tif --resize 37x23 -d uint8 -o {t} && tiffcp -c zip -r 5"},
        {"8-bit min-is-white grey, deflate strips of 5",
         "oiiotool src.tif --resize 37x23 --ch 1 -d uint8 -o {t} && tiffset -s 262 0 {t} && tiffcp -c zip -r 5"},
        {"8-bit RGBA planes", "convert srca.tif -resize 37x23! -depth 8 -interlace plane {t} && tiffcp -r 7",
         Alpha::Straight},
        {"16-bit RGBA planes", "convert srca.tif -resize 37x23! -depth 16 -interlace plane {t} && tiffcp -c zip -r 9",
         Alpha::Straight},
        {"16-bit RGB", "oiiotool src.tif --resize 37x23 -d uint16 -o {t} && tiffcp -r 4"},
        {"1-bit Group 4",
         "convert src.tif -resize 37x23! -monochrome -depth 1 -compress none {t} && tiffcp -c g4 -r 23"},
        {"Y'CbCr JPEG strips of 16", "oiiotool src.tif --resize 37x23 -d uint8 -o {t} && tiffcp -c jpeg:90 -r 16"},
        // Read a row of tiles at a time: a last tile short in both directions, planes of tiles.
        {"8-bit RGB, deflate tiles of 16",
         "oiiotool src.tif --resize 37x23 -d uint8 -o {t} && tiffcp -c zip -t -w 16 -l 16"},
        {"16-bit RGBA planes of tiles of 16 x 32",
         "convert srca.tif -resize 37x23! -depth 16 -interlace plane {t} && tiffcp -c lzw -t -w 16 -l 32",
         Alpha::Straight},
        {"1-bit tiles of 32",
         "convert src.tif -resize 37x23! -monochrome -depth 1 -compress none {t} && tiffcp -t -w 32 -l 16"},
    };
    const char* const turns[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                 "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    std::vector<std::string> names, commands;
    std::vector<Alpha> alphas;
    for (const auto& kind : kinds)
        for (int orientation = 1; orientation <= 8; ++orientation) {
            names.push_back(std::string(kind.kind) + ", orientation " + std::to_string(orientation));
            commands.push_back(
                Replaced(kind.make, "{t}", "u{t}") + " u{t} {o} && convert {o} -orient " + turns[orientation - 1] +
                " -auto-orient -depth 16 -compress none {t} && tiffset -s 274 " + std::to_string(orientation) + " {o}");
            alphas.push_back(kind.alpha);
        }
    std::vector<Case> cases;
    for (std::size_t i = 0; i < names.size(); ++i)
        cases.push_back({names[i].c_str(), commands[i].c_str(), {}, 8, alphas[i], Case::TemporaryTiff});
    ASSERT_NO_FATAL_FAILURE(MakeAll(cases, "tif"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Compare(kTiffClass, cases, i, "tif");
        SCOPED_TRACE(cases[i].name);
        CompareBandsWithWholeFrame(kTiffClass, Made(i, "tif"));
    }
    for (int orientation = 5; orientation <= 8; ++orientation) {
        const char* strips = orientation % 2 ? "2731" : "16";
        SCOPED_TRACE("16-bit RGB of 4099 x 2731 in strips of " + std::string(strips) + " rows, orientation " +
                     std::to_string(orientation));
        const std::filesystem::path big = Path("big.tif");
        std::string said;
        ASSERT_TRUE(RunCommand("cd '" + m_folder.string() + "' && oiiotool src.tif --resize 4099x2731 -d uint16 " +
                                   "-o ubig.tif && tiffcp -c zip -r " + strips +
                                   " ubig.tif big.tif && tiffset -s 274 " + std::to_string(orientation) +
                                   " big.tif && rm ubig.tif 2>&1",
                               &said) &&
                    said.empty())
            << said;
        CompareBandsWithWholeFrame(kTiffClass, big);
        std::filesystem::remove(big);
    }
}

// A JPEG file's EXIF orientation, every value, as the TIFF tag it carries:
// the decode turned as ImageMagick's -auto-orient turns it.
TEST_F(ToolMadeStills, JpegExifOrientationsShowAsTheTagLaysThemOut)
{
    std::vector<std::string> names, commands;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        names.push_back("orientation " + std::to_string(orientation));
        commands.push_back("oiiotool src.tif -d uint8 --orientation " + std::to_string(orientation) +
                           " -o {o} && convert {o} -auto-orient -depth 16 -compress none {t}");
    }
    std::vector<Case> cases;
    for (std::size_t i = 0; i < names.size(); ++i)
        cases.push_back({names[i].c_str(), commands[i].c_str(), {}, 8, Alpha::Associated, Case::TemporaryTiff});
    CompareAll(kJpegClass, cases, "jpg");
}

// PNG pictures of several bands of lines (64 a band, the last one short) read
// into a client of another format than the reader's own, band by band, and
// into its own, whole; an interlaced one, whose passes need the whole frame.
TEST_F(ToolMadeStills, PngKindsDecodeAsOiiotoolDecodesThem)
{
    const std::vector<Case> cases = {
        {"8-bit RGB of three bands", "oiiotool src.tif --resize 40x150 -d uint8 -o {o}", {}, 8},
        {"8-bit grey of three bands", "oiiotool src.tif --resize 40x150 --ch 1 -d uint8 -o {o}", {}, 8},
        {"16-bit RGBA of three bands", "oiiotool srca.tif --resize 40x150 -d uint16 -o {o}", {}, 16, Alpha::Straight},
        {"8-bit RGB interlaced", "oiiotool src.tif --resize 40x150 -d uint8 -o {t} && convert {t} -interlace PNG {o}",
         {}, 8},
    };
    CompareAll(CLSID_KQPNGFileParser, cases, "png");
}

// DPX and Cineon orientations 0 to 7 as the header's table lays them out: 1
// runs each line right to left, 2 the lines bottom to top, 4 to 7 lay the
// lines as columns. ImageMagick's -auto-orient is the reference, as oiiotool
// takes a DPX file of orientation 4 to 7 for a picture of the turned size but
// reads its lines as stored (its --reorient agrees for 0 to 3). The field's
// "undefined" shows the picture as orientation 0.
TEST_F(ToolMadeStills, DpxAndCineonOrientationsShowAsTheirHeadersLayThemOut)
{
    for (const bool cineon : {false, true}) {
        SCOPED_TRACE(cineon ? "Cineon" : "DPX");
        // The orientation field: 16 bits at 768 in a DPX file (oiiotool's little-endian
        // one), 8 bits at 192 in a Cineon file.
        const std::string base = cineon ? "convert src.tif -depth 10 {o}" : "oiiotool src.tif -d uint10 -o {o}";
        std::vector<std::string> names, commands;
        const auto add = [&](const std::string& name, const std::string& made, int orientation) {
            names.push_back(name);
            commands.push_back(made + " && printf '\\00" + std::to_string(orientation) + "' | dd of={o} bs=1 seek=" +
                               (cineon ? "192" : "768") +
                               " conv=notrunc 2>/dev/null && convert {o} -auto-orient -depth 16 -compress none {t}");
        };
        for (int orientation = 0; orientation <= 7; ++orientation)
            add("orientation " + std::to_string(orientation), base, orientation);
        // 16-bit lines of three bands of 64 rows, the last one short, which an
        // 8-bit delivery makes a band at a time.
        for (int orientation = 0; orientation <= 3 && !cineon; ++orientation)
            add("16-bit, 150 rows, orientation " + std::to_string(orientation),
                "oiiotool src.tif --resize 40x150 -d uint16 -o {o}", orientation);
        // 8-bit RGB lines likewise, which go into bands of 8-bit RGBA as they are stored.
        for (int orientation = 0; orientation <= 3 && !cineon; ++orientation)
            add("8-bit, 150 rows, orientation " + std::to_string(orientation),
                "oiiotool src.tif --resize 40x150 -d uint8 -o {o}", orientation);
        // The format's "undefined" (all ones) reads as orientation 0, as oiiotool and
        // FFmpeg read it: the reference is the file as written, before the field is set.
        const std::string undefined = std::string("printf '") + (cineon ? "\\377" : "\\377\\377") +
                                      "' | dd of={o} bs=1 seek=" + (cineon ? "192" : "768") +
                                      " conv=notrunc 2>/dev/null";
        const auto addUndefined = [&](const std::string& name, const std::string& made) {
            names.push_back(name);
            commands.push_back(made + " && convert {o} -depth 16 -compress none {t} && " + undefined);
        };
        // 16-bit lines of 39 pixels, not whole 32-bit words: FFmpeg pads each to
        // words, oiiotool does not; each against the decode of the program that wrote it.
        if (!cineon) {
            names.push_back("16-bit, 39 wide, lines padded by FFmpeg");
            commands.push_back("ffmpeg -v error -i src.tif -vf scale=39:12 -pix_fmt rgb48be -y {o} && ffmpeg -v error "
                               "-i {o} -pix_fmt rgb48le -y {t}");
            names.push_back("16-bit, 39 wide, lines unpadded by oiiotool");
            commands.push_back("oiiotool src.tif --resize 39x12 -d uint16 -o {o} && oiiotool {o} -o {t}");
            // 8-bit lines likewise: oiiotool leaves them unpadded, FFmpeg pads them.
            for (const char* width : {"1", "3", "41"}) {
                names.push_back(std::string("8-bit, ") + width + " wide, lines unpadded by oiiotool");
                commands.push_back(std::string("oiiotool src.tif --resize ") + width +
                                   "x12 -d uint8 -o {o} && oiiotool {o} -o {t}");
            }
            // A 10-bit grey element holds the first of a word's three samples in its low bits, as FFmpeg reads it;
            // so does ImageMagick's RGB file once its descriptor says luma.
            for (const char* width : {"248", "249", "250", "251"}) {
                names.push_back(std::string("10-bit grey by ImageMagick, ") + width + " wide");
                commands.push_back(std::string("convert src.tif -resize ") + width +
                                   "x12! -colorspace gray -depth 10 DPX:{o} && ffmpeg -v error -i {o} -pix_fmt "
                                   "gray16le -y {t}");
            }
            names.push_back("10-bit RGB by ImageMagick, 250 wide, its descriptor luma");
            commands.push_back("convert src.tif -resize 250x12! -depth 10 DPX:{o} && printf '\\006' | dd of={o} bs=1 "
                               "seek=800 conv=notrunc 2>/dev/null && ffmpeg -v error -i {o} -pix_fmt gray16le -y {t}");
            names.push_back("8-bit, 39 wide, lines padded by FFmpeg");
            commands.push_back("ffmpeg -v error -i src.tif -vf scale=39:12 -pix_fmt rgb24 -y {o} && ffmpeg -v error "
                               "-i {o} -pix_fmt rgb24 -y {t}");
        }
        addUndefined("orientation undefined", base);
        if (!cineon) {
            addUndefined("orientation undefined, big-endian", "convert src.tif -depth 10 DPX:{o}");
            addUndefined("16-bit, 150 rows, orientation undefined",
                         "oiiotool src.tif --resize 40x150 -d uint16 -o {o}");
        }
        std::vector<Case> cases;
        for (std::size_t i = 0; i < names.size(); ++i)
            cases.push_back({names[i].c_str(),
                             commands[i].c_str(),
                             {},
                             names[i].rfind("8-bit", 0) == 0 ? 8 : 10,
                             Alpha::Associated,
                             Case::TemporaryTiff});
        CompareAll(cineon ? CLSID_KQCineonFileParser : CLSID_KQDPXFileParser, cases, cineon ? "cin" : "dpx");
    }
}

TEST_F(ToolMadeStills, BmpKindsDecodeAsOiiotoolDecodesThem)
{
    const std::vector<Case> cases = {
        {"24-bit", "convert src.tif -depth 8 BMP3:{o}", {}, 8},
        {"24-bit, pixels past a gap", nullptr, GapByHand, 8, Alpha::Associated, Case::Temporary},
        {"4-bit, pixels past a gap", nullptr, Gap4ByHand, 8, Alpha::Associated, Case::Temporary},
        {"24-bit, V5 header", "convert src.tif -depth 8 -type TrueColor BMP:{o}", {}, 8},
        {"32-bit, alpha byte", "convert srca.tif -depth 8 -define bmp3:alpha=true BMP3:{o}", {}, 8, Alpha::Straight},
        {"32-bit bit fields with alpha", "convert srca.tif -depth 8 BMP:{o}", {}, 8, Alpha::Straight},
        {"16-bit 5-6-5", "convert src.tif -define bmp:subtype=RGB565 BMP:{o}", {}, 8},
        {"16-bit 5-5-5", "convert src.tif -define bmp:subtype=RGB555 BMP:{o}", {}, 8},
        // oiiotool leaves out a 16-bit picture's alpha: a TIFF of the same codes is the reference.
        {"16-bit 4-4-4-4 with alpha, masks after the header", nullptr,
         [](const auto& o, const auto& t) {
             BitFields16ByHand(o, t, {0x0F00, 0x00F0, 0x000F, 0xF000}, 40);
         },
         8, Alpha::Straight, Case::TemporaryTiff},
        {"16-bit 1-5-5-5 with alpha, V4 header", nullptr,
         [](const auto& o, const auto& t) {
             BitFields16ByHand(o, t, {0x7C00, 0x03E0, 0x001F, 0x8000}, 108);
         },
         8, Alpha::Straight, Case::TemporaryTiff},
        {"1-bit", "convert src.tif -monochrome BMP3:{o}", {}, 8},
        {"4-bit", "convert src.tif -colors 16 BMP3:{o}", {}, 8},
        {"8-bit", "convert src.tif -colors 200 -compress none BMP3:{o}", {}, 8},
        {"24-bit of 150 rows", "convert src.tif -resize 40x150! -depth 8 BMP3:{o}", {}, 8},
        {"8-bit run lengths of 150 rows",
         "convert src.tif -resize 40x150! -colors 200 -compress none BMP3:{t} && convert {t} -compress RLE BMP3:{o}",
         {},
         8,
         Alpha::Associated,
         Case::Temporary},
        {"8-bit run lengths",
         "convert src.tif -colors 200 -compress none BMP3:{t} && convert {t} -compress RLE BMP3:{o}",
         {},
         8,
         Alpha::Associated,
         Case::Temporary},
        {"4-bit run lengths", nullptr, RunLength4ByHand, 8, Alpha::Associated, Case::Temporary},
        {"OS/2 1.x 24-bit", "convert src.tif -depth 8 BMP2:{o}", {}, 8},
        {"OS/2 1.x 4-bit", "convert src.tif -colors 16 BMP2:{o}", {}, 8},
        {"OS/2 1.x 8-bit", "convert src.tif -colors 200 BMP2:{o}", {}, 8},
        {"top row first",
         "convert src.tif -depth 8 BMP3:{t} && convert {t} -flip -define bmp:top-down=true BMP3:{o}",
         {},
         8},
        // Rows of three bands of 64, the last one short, read in blocks: from the
        // bottom and from the top, of 24 bits, 32 with alpha and a palette.
        {"24-bit of 150 rows", "convert src.tif -resize 37x150! -depth 8 BMP3:{o}", {}, 8},
        {"24-bit of 150 rows, top row first",
         "convert src.tif -resize 37x150! -depth 8 BMP3:{t} && convert {t} -flip -define bmp:top-down=true BMP3:{o}",
         {},
         8},
        {"32-bit of 150 rows, alpha byte",
         "convert srca.tif -resize 37x150! -depth 8 -define bmp3:alpha=true BMP3:{o}",
         {},
         8,
         Alpha::Straight},
        {"8-bit palette of 150 rows",
         "convert src.tif -resize 37x150! -colors 200 -type Palette -compress none BMP3:{o}",
         {},
         8},
    };
    CompareAll(kBmpClass, cases, "bmp");
}

TEST_F(ToolMadeStills, TargaKindsDecodeAsOiiotoolDecodesThem)
{
    const std::vector<Case> cases = {
        {"grey (type 3)", "convert src.tif -colorspace Gray -depth 8 TGA:{o}", {}, 8},
        {"grey run lengths (type 11)", "convert src.tif -colorspace Gray -depth 8 -compress RLE TGA:{o}", {}, 8},
        {"grey from the bottom", "oiiotool src.tif --ch 1 -d uint8 -o {o}", {}, 8},
        {"grey with alpha", "oiiotool srca.tif --ch 0,3 -d uint8 -o {o}", {}, 8, Alpha::Straight},
        {"true colour", "convert src.tif -depth 8 TGA:{o}", {}, 8},
        {"true colour with alpha, run lengths",
         "convert srca.tif -depth 8 -compress RLE TGA:{o}",
         {},
         8,
         Alpha::Straight},
        {"colour map", "convert src.tif -colors 50 -type Palette TGA:{o}", {}, 8},
        {"colour map, run lengths", "convert src.tif -colors 50 -type Palette -compress RLE TGA:{o}", {}, 8},
        // Rows of three bands of 64, the last one short, stored from the bottom and from the top.
        {"true colour of 150 rows, run lengths",
         "convert src.tif -resize 40x150! -depth 8 -compress RLE TGA:{o}",
         {},
         8},
        {"true colour of 150 rows from the top, run lengths",
         "convert src.tif -resize 40x150! -depth 8 -compress RLE -orient TopLeft TGA:{o}",
         {},
         8},
        // Each band decoded from the packet its first row begins in, from every origin.
        {"packets across rows and bands, from the bottom left", nullptr,
         [](const auto& o, const auto&) { TargaAcrossRowsByHand(o, 0x00); }, 8},
        {"packets across rows and bands, from the bottom right", nullptr,
         [](const auto& o, const auto&) { TargaAcrossRowsByHand(o, 0x10); }, 8},
        {"packets across rows and bands, from the top left", nullptr,
         [](const auto& o, const auto&) { TargaAcrossRowsByHand(o, 0x20); }, 8},
        {"packets across rows and bands, from the top right", nullptr,
         [](const auto& o, const auto&) { TargaAcrossRowsByHand(o, 0x30); }, 8},
    };
    CompareAll(kTargaClass, cases, "tga");
}

// The image descriptor's two origin bits, every pair (bit 5 the top, bit 4 the right),
// raw and run-length, true colour, grey and colour-mapped: ImageMagick writes the pixels
// as the origin it is told lays them out, and the decode shows them as oiiotool does.
TEST_F(ToolMadeStills, TargaOriginsShowAsTheDescriptorLaysThemOut)
{
    std::vector<std::string> names, commands;
    for (const char* origin : {"BottomLeft", "BottomRight", "TopLeft", "TopRight"})
        for (const char* kind : {"-depth 8", "-depth 8 -compress RLE", "-colorspace Gray -depth 8 -compress RLE",
                                 "-colors 50 -type Palette"}) {
            names.push_back(std::string(origin) + ", " + kind);
            commands.push_back("convert src.tif " + std::string(kind) + " -orient " + origin + " TGA:{o}");
        }
    std::vector<Case> cases;
    for (std::size_t i = 0; i < names.size(); ++i)
        cases.push_back({names[i].c_str(), commands[i].c_str(), {}, 8});
    CompareAll(kTargaClass, cases, "tga");
}

// Targa of every depth, raw and run-length, as FFmpeg writes them (from the top) and
// as ImageMagick does (from the bottom, its right-hand origins by their bits alone),
// decode to FFmpeg's own decode: 8-, 24- and 32-bit pixels to its codes, 16-bit
// ones to the five bits of each of its codes; whole, and a band of 64 rows at a time
// for a client of 14-bit codes, over three bands of an odd width, the last one short.
TEST_F(ToolMadeStills, TargaOfEveryDepthAndOriginDecodesToFfmpegsCodes)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is needed";
    constexpr LONG kW = 203, kH = 150;
    struct Made {
        const char* name;
        const char* command; // makes "{o}" of "t.png", or of "ta.png" with alpha
        bool fiveBits;
    } cases[] = {
        {"FFmpeg's 24-bit, run lengths", "ffmpeg -v error -i t.png -pix_fmt bgr24 -rle 1 {o}", false},
        {"FFmpeg's 24-bit", "ffmpeg -v error -i t.png -pix_fmt bgr24 -rle 0 {o}", false},
        {"FFmpeg's 32-bit, run lengths", "ffmpeg -v error -i ta.png -pix_fmt bgra -rle 1 {o}", false},
        {"FFmpeg's 32-bit", "ffmpeg -v error -i ta.png -pix_fmt bgra -rle 0 {o}", false},
        {"FFmpeg's 16-bit, run lengths", "ffmpeg -v error -i t.png -pix_fmt rgb555le -rle 1 {o}", true},
        {"FFmpeg's 16-bit", "ffmpeg -v error -i t.png -pix_fmt rgb555le -rle 0 {o}", true},
        {"FFmpeg's grey, run lengths", "ffmpeg -v error -i t.png -pix_fmt gray -rle 1 {o}", false},
        {"FFmpeg's colour map, run lengths", "ffmpeg -v error -i t.png -pix_fmt pal8 -rle 1 {o}", false},
        {"ImageMagick's 24-bit, run lengths", "convert t.png -compress RLE TGA:{o}", false},
        {"ImageMagick's 24-bit", "convert t.png TGA:{o}", false},
        {"ImageMagick's 32-bit, run lengths", "convert ta.png -compress RLE TGA:{o}", false},
        {"ImageMagick's 24-bit from the bottom right, run lengths",
         "convert t.png -compress RLE -orient BottomRight TGA:{o}", false},
        {"ImageMagick's 24-bit from the top right, run lengths", "convert t.png -compress RLE -orient TopRight TGA:{o}",
         false},
        {"ImageMagick's grey, run lengths", "convert t.png -colorspace Gray -depth 8 -compress RLE TGA:{o}", false},
        {"ImageMagick's colour map, run lengths", "convert t.png -colors 50 -type Palette -compress RLE TGA:{o}",
         false},
    };
    // FFmpeg's pattern is of even widths: the odd one is cut from it, once in RGB.
    std::string script =
        "cd '" + m_folder.string() +
        "' && ffmpeg -v error -f lavfi -i testsrc2=size=204x150 -frames:v 1 -vf "
        "format=rgb24,crop=203:150:0:0 t.png -frames:v 1 -vf "
        "\"format=rgba,crop=203:150:0:0,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(3*X+Y,256)'\" ta.png";
    // FFmpeg decodes them all in one run, each into a file of its own.
    std::string inputs, outputs;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string made = "c" + std::to_string(i) + ".tga";
        script += " && " + Replaced(cases[i].command, "{o}", made);
        inputs += " -i " + made;
        outputs += " -map " + std::to_string(i) + " -pix_fmt rgba -f rawvideo c" + std::to_string(i) + ".rgba";
    }
    script += " && ffmpeg -v error" + inputs + outputs;
    std::string said;
    ASSERT_TRUE(RunCommand("{ " + script + " && echo made; } 2>&1", &said) && said == "made\n") << said;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Bytes reference = ReadAll(Path("c" + std::to_string(i) + ".rgba"));
        ASSERT_EQ(reference.size(), std::size_t(kW) * kH * 4);
        // FFmpeg widens five bits by repeating their top ones; the parser's codes hold them alone.
        const auto expected = [&](LONG x, LONG y, int c) {
            const std::uint8_t code = reference[(std::size_t(y) * kW + x) * 4 + static_cast<std::size_t>(c)];
            return cases[i].fiveBits && c < 3 ? code & 0xF8 : code;
        };
        Com<IKQMediaFileParser> parser = CreateParser(kTargaClass);
        ASSERT_EQ(parser->OpenFile(Wide(Path("c" + std::to_string(i) + ".tga")).c_str(), 0x10000001), S_OK);
        Com<IKQImageStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
        for (const GUID& format : {MFIF_RGBA_RAW_32, VEMTUID_RGBA_S2_14}) {
            SCOPED_TRACE(format == MFIF_RGBA_RAW_32 ? "whole" : "in bands");
            Com<IKQImage> image = EmptyImage();
            ASSERT_EQ(image->SetFormat(format), S_OK);
            ASSERT_EQ(stream->ReadImage(image.get(), 0), S_OK);
            const Picture read = PictureOf(image.get());
            ASSERT_EQ(read.width, kW);
            ASSERT_EQ(read.height, kH);
            int wrong = 0;
            std::string first;
            for (LONG y = 0; y < kH; ++y)
                for (LONG x = 0; x < kW; ++x)
                    for (int c = 0; c < 4; ++c)
                        if (const long code = std::lround(read.At(x, y)[c] * 255.0f); code != expected(x, y, c)) {
                            if (wrong++ == 0)
                                first = std::to_string(x) + ", " + std::to_string(y) + " channel " + std::to_string(c) +
                                        ": " + std::to_string(code) + " against " + std::to_string(expected(x, y, c));
                        }
            EXPECT_EQ(wrong, 0) << "first at " << first;
        }
    }
}

TEST_F(ToolMadeStills, GifFirstImageLandsAtItsOffsetOnTheScreen)
{
    const std::vector<Case> cases = {
        // A 10 x 10 red first image at (5, 8) of a 40 x 30 screen, then a blue one filling it.
        {"first image smaller than the screen",
         "convert -dispose none -page 40x30+5+8 -size 10x10 xc:red -page 40x30+0+0 -size 40x30 xc:blue GIF:{o}",
         {},
         8},
        {"interlaced image at an offset", "convert src.tif -colors 64 -interlace GIF -repage 50x20+7+3 GIF:{o}", {}, 8},
        {"one image the screen's size", "convert src.tif -colors 64 GIF:{o}", {}, 8},
    };
    CompareAll(kGifClass, cases, "gif");
    // Where the first image's pixels land: red inside it, clear around it.
    Com<IKQMediaFileParser> parser = CreateParser(kGifClass);
    ASSERT_EQ(parser->OpenFile(Wide(Made(0, "gif")).c_str(), 0x10000001), S_OK);
    Picture read;
    ASSERT_EQ(ReadFloat(parser.get(), 0, &read), S_OK);
    ASSERT_EQ(read.width, 40);
    ASSERT_EQ(read.height, 30);
    for (LONG y = 0; y < 30; ++y)
        for (LONG x = 0; x < 40; ++x) {
            const bool inside = x >= 5 && x < 15 && y >= 8 && y < 18;
            const float* p = read.At(x, y);
            ASSERT_EQ(std::vector<float>(p, p + 4),
                      inside ? (std::vector<float>{1, 0, 0, 1}) : std::vector<float>(4, 0))
                << x << ", " << y;
        }
}

TEST_F(ToolMadeStills, RlaDepthsDecodeAsOiiotoolDecodesThem)
{
    // Sets the colour's and the matte's storage types (bytes 18 and 660 of the header) to bytes.
    const std::string bytesType = " && printf '\\000\\000' | dd of={o} bs=1 seek=18 conv=notrunc status=none && "
                                  "printf '\\000\\000' | dd of={o} bs=1 seek=660 conv=notrunc status=none";
    const std::string asBytes[] = {
        "oiiotool src.tif -d uint10 -o {o}" + bytesType, "oiiotool srca.tif -d uint10 -o {o}" + bytesType,
        "oiiotool src.tif -d uint12 -o {o}" + bytesType, "oiiotool src.tif -d uint16 -o {o}" + bytesType};
    // The parser delivers 8-bit colour: one 8-bit code is the tolerance.
    const std::vector<Case> cases = {
        {"8-bit RGB", "oiiotool src.tif -d uint8 -o {o}", {}, 8},
        {"10-bit RGB", "oiiotool src.tif -d uint10 -o {o}", {}, 8},
        {"12-bit RGB", "oiiotool src.tif -d uint12 -o {o}", {}, 8},
        {"16-bit RGB", "oiiotool src.tif -d uint16 -o {o}", {}, 8},
        {"10-bit RGB with matte", "oiiotool srca.tif -d uint10 -o {o}", {}, 8, Alpha::Straight},
        {"16-bit grey", "oiiotool src.tif --ch 1 -d uint16 -o {o}", {}, 8},
        {"8-bit RGB with matte", "oiiotool srca.tif -d uint8 -o {o}", {}, 8, Alpha::Straight},
        // Files whose storage types say bytes while their bits say more: the samples take two bytes.
        {"10-bit RGB, stored as bytes", asBytes[0].c_str(), {}, 8},
        {"10-bit RGB with matte, stored as bytes", asBytes[1].c_str(), {}, 8, Alpha::Straight},
        {"12-bit RGB, stored as bytes", asBytes[2].c_str(), {}, 8},
        {"16-bit RGB, stored as bytes", asBytes[3].c_str(), {}, 8},
    };
    CompareAll(kRlaClass, cases, "rla");
}

// SGI, PCX and PNM files as ImageMagick and oiiotool write them: SGI's planes from
// the bottom row up, verbatim and in runs, PCX's planes and palettes, binary and plain
// PNM. The image-file library delivers 8-bit RGBA, so a 16-bit file is held to one
// 8-bit code. oiiotool reads no PCX: ImageMagick's TIFF of each is the reference.
TEST_F(ToolMadeStills, SgiPcxAndPnmKindsDecodeAsOtherReadersDecodeThem)
{
    CompareAll(
        CLSID_KQSGIFileParser,
        {{"8-bit", "convert src.tif -depth 8 SGI:{o}", {}, 8},
         {"8-bit run lengths", "convert src.tif -depth 8 -compress RLE SGI:{o}", {}, 8},
         {"16-bit", "convert src.tif -depth 16 SGI:{o}", {}, 8},
         {"16-bit run lengths", "convert src.tif -depth 16 -compress RLE SGI:{o}", {}, 8},
         {"grey", "convert src.tif -colorspace Gray -depth 8 SGI:{o}", {}, 8},
         {"with alpha", "convert srca.tif -depth 8 SGI:{o}", {}, 8, Alpha::Straight},
         {"8-bit by oiiotool", "oiiotool src.tif -d uint8 -o {o}", {}, 8},
         {"16-bit by oiiotool", "oiiotool src.tif -d uint16 -o {o}", {}, 8},
         {"8-bit run lengths of 150 rows", "convert src.tif -resize 40x150! -depth 8 -compress RLE SGI:{o}", {}, 8},
         // Rows laid into 8-bit bands at once: verbatim, grey and with alpha, three bands each.
         {"8-bit of 150 rows", "convert src.tif -resize 40x150! -depth 8 SGI:{o}", {}, 8},
         {"grey run lengths of 150 rows",
          "convert src.tif -resize 40x150! -colorspace Gray -depth 8 -compress RLE SGI:{o}",
          {},
          8},
         {"with alpha, run lengths of 150 rows",
          "convert srca.tif -resize 40x150! -depth 8 -compress RLE SGI:{o}",
          {},
          8,
          Alpha::Straight}},
        "sgi");
    const auto pcx = [](const char* name, const char* command) {
        return Case{name, command, {}, 8, Alpha::Associated, Case::TemporaryTiff};
    };
    CompareAll(CLSID_KQPCXFileParser,
               {pcx("24-bit", "convert src.tif -depth 8 PCX:{o} && convert {o} -depth 16 -compress none {t}"),
                pcx("256 colours",
                    "convert src.tif -colors 200 -type Palette PCX:{o} && convert {o} -depth 16 -compress none {t}"),
                pcx("16 colours",
                    "convert src.tif -colors 16 -type Palette PCX:{o} && convert {o} -depth 16 -compress none {t}"),
                pcx("1-bit", "convert src.tif -monochrome PCX:{o} && convert {o} -depth 16 -compress none {t}"),
                // FFmpeg pads a plane's row of odd width to an even byte count; its own decode is the reference.
                pcx("FFmpeg's 24-bit, 249 wide", "ffmpeg -v error -i src.tif -vf scale=249:12 -pix_fmt rgb24 {o} && "
                                                 "ffmpeg -v error -i {o} -pix_fmt rgb24 {t}"),
                pcx("FFmpeg's 24-bit, 251 wide", "ffmpeg -v error -i src.tif -vf scale=251:12 -pix_fmt rgb24 {o} && "
                                                 "ffmpeg -v error -i {o} -pix_fmt rgb24 {t}"),
                pcx("FFmpeg's 256 colours, 249 wide",
                    "ffmpeg -v error -i src.tif -vf scale=249:12 -pix_fmt pal8 {o} && "
                    "ffmpeg -v error -i {o} -pix_fmt rgb24 {t}"),
                pcx("FFmpeg's grey, 251 wide", "ffmpeg -v error -i src.tif -vf scale=251:12 -pix_fmt gray {o} && "
                                               "ffmpeg -v error -i {o} -pix_fmt gray {t}"),
                {"3 planes, a byte past the width", {},
                 [](auto& o, auto& t) { PaddedPcxByHand(o, t, kWidth + 1, 3, false); }, 8, Alpha::Associated,
                 Case::TemporaryTiff},
                {"3 planes in runs, 4 bytes past the width", {},
                 [](auto& o, auto& t) { PaddedPcxByHand(o, t, kWidth + 4, 3, true); }, 8, Alpha::Associated,
                 Case::TemporaryTiff},
                {"1 plane in runs, a byte past the width", {},
                 [](auto& o, auto& t) { PaddedPcxByHand(o, t, kWidth + 1, 1, true); }, 8, Alpha::Associated,
                 Case::TemporaryTiff},
                {"1 plane, 4 bytes past the width", {},
                 [](auto& o, auto& t) { PaddedPcxByHand(o, t, kWidth + 4, 1, false); }, 8, Alpha::Associated,
                 Case::TemporaryTiff}},
               "pcx");
    CompareAll(CLSID_KQPPMFileParser,
               {{"8-bit", "convert src.tif -depth 8 PPM:{o}", {}, 8},
                {"16-bit", "convert src.tif -depth 16 PPM:{o}", {}, 8},
                {"plain", "convert src.tif -depth 8 -compress none PPM:{o}", {}, 8}},
               "ppm");
    CompareAll(CLSID_KQPGMFileParser,
               {{"8-bit", "convert src.tif -colorspace Gray -depth 8 PGM:{o}", {}, 8},
                {"16-bit", "convert src.tif -colorspace Gray -depth 16 PGM:{o}", {}, 8}},
               "pgm");
}

// PICT rows as ImageMagick packs them, against its decode: a row's byte count is a
// word past 200 row bytes, for indexed maps of 201 to 250 pixels a row and direct
// ones of 33 to 50 too; rows of fewer than 8 bytes are packed as any other, and a
// direct row of 4,096 pixels counts its bytes in 15 bits.
TEST_F(ToolMadeStills, PictRowsDecodeAsImageMagickDecodesThem)
{
    std::vector<std::string> pictNames, pictCommands;
    for (const int width : {200, 201, 202, 220, 250, 251, 252}) {
        pictNames.push_back("indexed, " + std::to_string(width) + " wide");
        pictCommands.push_back("convert src.tif -resize " + std::to_string(width) +
                               "x12! -colors 200 PICT:{o} && convert {o} -depth 16 -compress none {t}");
    }
    // ImageMagick's own decode misreads its rows of fewer than 8 bytes: the
    // reference is the picture it was given.
    for (const int width : {1, 5, 7}) {
        pictNames.push_back("indexed, " + std::to_string(width) + " wide");
        pictCommands.push_back("convert src.tif -resize " + std::to_string(width) +
                               "x12! -colors 200 -depth 8 -compress none {t} && convert {t} -type Palette PICT:{o}");
    }
    for (const int width : {1, 2, 3, 4}) {
        pictNames.push_back("direct, " + std::to_string(width) + " wide");
        pictCommands.push_back("convert src.tif -resize " + std::to_string(width) +
                               "x12! -depth 8 -compress none {t} && convert {t} -type TrueColor PICT:{o}");
    }
    for (const int width : {32, 33, 40, 50, 51, 64, 4096}) {
        pictNames.push_back("direct, " + std::to_string(width) + " wide");
        pictCommands.push_back("convert src.tif -resize " + std::to_string(width) +
                               "x12! -depth 8 -type TrueColor PICT:{o} && convert {o} -depth 16 -compress none {t}");
    }
    std::vector<Case> pict;
    for (std::size_t i = 0; i < pictNames.size(); ++i)
        pict.push_back({pictNames[i].c_str(), pictCommands[i].c_str(), {}, 8, Alpha::Associated, Case::TemporaryTiff});
    CompareAll(CLSID_KQPICTFileParser, pict, "pct");
}

TEST_F(ToolMadeStills, PsdKindsDecodeAsOiiotoolDecodesThem)
{
    const std::vector<Case> cases = {
        // oiiotool fails on bitmap and indexed files: it decodes the TIFF file each is made from.
        {"bitmap",
         "convert src.tif -monochrome -depth 1 {t} && convert {t} -depth 1 PSD:{o}",
         {},
         8,
         Alpha::Associated,
         Case::TemporaryTiff},
        {"indexed",
         "convert src.tif -colors 32 -type Palette {t} && convert {t} -type Palette PSD:{o}",
         {},
         8,
         Alpha::Associated,
         Case::TemporaryTiff},
        {"indexed with a transparent index", nullptr, PsdIndexedByHand, 8, Alpha::Straight, Case::TemporaryTiff},
        {"grey 32-bit float", nullptr, [](const auto& o, const auto&) { Psd32ByHand(o, 1); }, 24},
        {"RGB 32-bit float", nullptr, [](const auto& o, const auto&) { Psd32ByHand(o, 3); }, 24},
        {"grey 8-bit", "convert src.tif -colorspace Gray -depth 8 PSD:{o}", {}, 8},
        {"RGB 16-bit", "convert src.tif -depth 16 PSD:{o}", {}, 16},
    };
    CompareAll(kPsdClass, cases, "psd");
}

TEST_F(ToolMadeStills, KindsNotReadAreRefusedWithTheirReason)
{
    const auto yCbCr16 = [](const std::filesystem::path& p) {
        WriteTiffByHand(p, PHOTOMETRIC_YCBCR, 16, 3,
                        std::vector<std::vector<uint32_t>>(kHeight, std::vector<uint32_t>(kWidth * 3, 30000)),
                        [](TIFF* t) { TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1); });
    };
    const auto jpegBmp = [](const std::filesystem::path& p) {
        ByteImage b(false);
        b.Text("BM").U32(58).U32(0).U32(54).U32(40).U32(1).U32(1).U16(1).U16(24).U32(4).U32(4);
        b.U32(0).U32(0).U32(0).U32(0).U32(0);
        WriteAll(p, b.bytes());
    };
    const struct {
        const GUID* clsid;
        const char* command;
        std::function<void(const std::filesystem::path&)> byHand;
        const wchar_t* reason;
    } cases[] = {
        {&kTiffClass,
         "oiiotool src.tif -d int16 -o bad.tif",
         {},
         L"TIFF RGB pictures of 3 x 16-bit signed or complex samples are not read"},
        {&kTiffClass, "YCbCr 16-bit by hand", yCbCr16, L"TIFF YCbCr pictures of 3 x 16-bit samples are not read"},
        {&kBmpClass, "JPEG-coded BMP by hand", jpegBmp, L"BMP pictures coded as JPEG are not read"},
        {&kRlaClass,
         "oiiotool src.tif -d float -o bad.rla && mv bad.rla bad.tif",
         {},
         L"RLA pictures of 32-bit float samples are not read"},
        {&kRlaClass,
         "oiiotool src.tif -d uint32 -o bad.rla && mv bad.rla bad.tif",
         {},
         L"RLA pictures of 32-bit integer samples are not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::string said;
        if (c.byHand)
            c.byHand(Path("bad.tif"));
        else
            ASSERT_TRUE(RunCommand("cd '" + m_folder.string() + "' && " + c.command + " 2>&1", &said) && said.empty())
                << said;
        Com<IKQMediaFileParser> parser = CreateParser(*c.clsid);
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
