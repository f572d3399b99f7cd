#include "still/tiff_samples.h"

#include "still/still_files.h"
#include "still/still_image_parser.h"

#include <harlen/frame_limits.h>
#include <platform/byte_fields.h>
#include <platform/declared_field.h>
#include <platform/hresult.h>
#include <platform/text.h>
#include <platform/user_messages.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace harlen::still {
namespace {

// The tags of a directory whose values the reader believes (libtiff takes them
// for it), by their numbers and names; an array's count among them.
struct BelievedTiffTag {
    uint16_t tag;
    const char* name;
    bool array;
};
constexpr BelievedTiffTag kBelievedTiffTags[] = {
    {TIFFTAG_IMAGEWIDTH, "ImageWidth", false},
    {TIFFTAG_IMAGELENGTH, "ImageLength", false},
    {TIFFTAG_BITSPERSAMPLE, "BitsPerSample", true},
    {TIFFTAG_STRIPOFFSETS, "StripOffsets", true},
    {TIFFTAG_SAMPLESPERPIXEL, "SamplesPerPixel", false},
    {TIFFTAG_ROWSPERSTRIP, "RowsPerStrip", false},
    {TIFFTAG_STRIPBYTECOUNTS, "StripByteCounts", true},
    {TIFFTAG_XRESOLUTION, "XResolution", false},
    {TIFFTAG_YRESOLUTION, "YResolution", false},
    {TIFFTAG_COLORMAP, "ColorMap", true},
    {TIFFTAG_TILEWIDTH, "TileWidth", false},
    {TIFFTAG_TILELENGTH, "TileLength", false},
    {TIFFTAG_TILEOFFSETS, "TileOffsets", true},
    {TIFFTAG_TILEBYTECOUNTS, "TileByteCounts", true},
    {TIFFTAG_EXTRASAMPLES, "ExtraSamples", true},
    {TIFFTAG_JPEGIFOFFSET, "JPEGInterchangeFormat", false},
    {TIFFTAG_JPEGIFBYTECOUNT, "JPEGInterchangeFormatLength", false},
    {TIFFTAG_JPEGQTABLES, "JPEGQTables", true},
    {TIFFTAG_JPEGDCTABLES, "JPEGDCTables", true},
    {TIFFTAG_JPEGACTABLES, "JPEGACTables", true},
    {TIFFTAG_YCBCRSUBSAMPLING, "YCbCrSubsampling", true},
    {TIFFTAG_JPEGTABLES, "JPEGTables", true},
};

// The bytes of the file at `at`, or none past its end.
bool ReadTiffBytes(int fd, std::uint64_t at, std::uint8_t* to, std::size_t n)
{
    return ::pread(fd, to, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

// Takes an unsigned field of `bytes` (1, 2, 4 or 8) at the file's byte `at`, in the file's order.
std::uint64_t TakeTiffField(const std::string& name, const std::uint8_t* p, std::uint64_t at, int bytes, bool big)
{
    switch (bytes) {
    case 1: return platform::DeclaredU8(name, p, at);
    case 2: return big ? platform::DeclaredBE16(name, p, at) : platform::DeclaredLE16(name, p, at);
    case 4: return big ? platform::DeclaredBE32(name, p, at) : platform::DeclaredLE32(name, p, at);
    default: return big ? platform::DeclaredBE64(name, p, at) : platform::DeclaredLE64(name, p, at);
    }
}

// The fields libtiff took for the reader from the directory it reads: the
// header's offset of it, its count of entries, and each believed tag's count,
// values and the offset of values held apart (an array's first, middle and
// last values), each where the file holds it, so that a test can damage them.
void RecordTiffDirectory(TIFF* tiff)
{
    const int fd = TIFFFileno(tiff);
    const bool big = TIFFIsBigEndian(tiff) != 0;
    std::uint8_t head[16] = {};
    if (fd < 0 || !ReadTiffBytes(fd, 0, head, sizeof head))
        return;
    const bool wide = Load16(head + 2, big) == 43; // BigTIFF: 8-byte offsets and counts
    const int offsetBytes = wide ? 8 : 4;
    if (TIFFCurrentDirectory(tiff) == 0)
        TakeTiffField("offset of the first directory", head + (wide ? 8 : 4), wide ? 8 : 4, offsetBytes, big);
    const std::uint64_t directory = TIFFCurrentDirOffset(tiff);
    std::uint8_t count[8] = {};
    if (!ReadTiffBytes(fd, directory, count, wide ? 8 : 2))
        return;
    const std::uint64_t entries = TakeTiffField("entries of the directory", count, directory, wide ? 8 : 2, big);
    const std::size_t entryBytes = wide ? 20 : 12;
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(entries, 4096); ++i) {
        const std::uint64_t at = directory + (wide ? 8 : 2) + i * entryBytes;
        std::uint8_t entry[20] = {};
        if (!ReadTiffBytes(fd, at, entry, entryBytes))
            return;
        const uint16_t tag = Load16(entry, big);
        const auto believed = std::find_if(std::begin(kBelievedTiffTags), std::end(kBelievedTiffTags),
                                           [tag](const BelievedTiffTag& b) { return b.tag == tag; });
        if (believed == std::end(kBelievedTiffTags))
            continue;
        const uint16_t type = Load16(entry + 2, big);
        const int valueBytes = type == TIFF_SHORT || type == TIFF_SSHORT ? 2
                               : type == TIFF_LONG || type == TIFF_SLONG || type == TIFF_RATIONAL ||
                                       type == TIFF_IFD
                                   ? 4
                               : type == TIFF_LONG8 || type == TIFF_IFD8 ? 8
                                                                          : 1;
        const int parts = type == TIFF_RATIONAL ? 2 : 1;
        const std::string name = believed->name;
        const std::uint64_t values = believed->array
                                         ? TakeTiffField("count of " + name, entry + 4, at + 4, offsetBytes, big)
                                         : (wide ? (big ? platform::LoadBE64(entry + 4) : platform::LoadLE64(entry + 4)) : Load32(entry + 4, big));
        const std::uint64_t valuesBytes = values * static_cast<std::uint64_t>(valueBytes * parts);
        std::uint64_t first = at + 4 + offsetBytes;
        if (valuesBytes > static_cast<std::uint64_t>(offsetBytes))
            first = TakeTiffField("offset of " + name, entry + 4 + offsetBytes, first, offsetBytes, big);
        // An array's first, middle and last values: a damaged one among many is met as often as its first.
        const std::uint64_t places[] = {0, values / 2, values - 1};
        for (std::size_t p = 0; p < std::size(places) && values > 0; ++p) {
            const std::uint64_t k = places[p];
            if (std::find(places, places + p, k) != places + p)
                continue;
            std::uint8_t value[16] = {};
            const std::uint64_t from = first + k * static_cast<std::uint64_t>(valueBytes * parts);
            if (!ReadTiffBytes(fd, from, value, static_cast<std::size_t>(valueBytes * parts)))
                break;
            TakeTiffField(name, value, from, valueBytes, big);
            if (parts == 2)
                TakeTiffField("denominator of " + name, value + 4, from + 4, valueBytes, big);
        }
    }
}

// The bytes of the directory being read: its count, its entries and the offset of the next.
struct TiffDirectoryPlace {
    std::uint64_t start = 0, end = 0;
};

TiffDirectoryPlace TiffDirectoryPlaceOf(TIFF* tiff)
{
    const bool wide = TIFFIsBigTIFF(tiff) != 0;
    const std::uint64_t start = TIFFCurrentDirOffset(tiff);
    std::uint8_t count[8] = {};
    if (!ReadTiffBytes(TIFFFileno(tiff), start, count, wide ? 8 : 2))
        return {};
    const bool big = TIFFIsBigEndian(tiff) != 0;
    const std::uint64_t entries =
        wide ? (big ? platform::LoadBE64(count) : platform::LoadLE64(count)) : Load16(count, big);
    return {start, start + (wide ? 16 : 6) + std::min<std::uint64_t>(entries, 65535) * (wide ? 20 : 12)};
}

// A strip's or tile's place in the file and its number.
struct TiffStrilePlace {
    std::uint64_t offset = 0, bytes = 0;
    uint32_t index = 0;
};
// The most strips or tiles whose places are compared one with another.
constexpr uint32_t kMostStrilesPlaced = 1u << 20;

// Whether strip or tile `index` decodes whole from its `bytes` bytes at `offset`
// (a byte count that runs into the next strip's bytes, cut at them).
bool StrileDecodesFrom(TIFF* tiff, const TiffLayout& t, uint32_t index, std::uint64_t offset, std::uint64_t bytes)
{
    tmsize_t pixels = 0;
    if (TIFFIsTiled(tiff)) {
        pixels = TIFFTileSize(tiff);
    } else {
        uint32_t rowsPerStrip = t.height;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, t.height);
        const uint32_t stripsPerPlane = (t.height - 1) / rowsPerStrip + 1;
        const uint32_t first = index % stripsPerPlane * rowsPerStrip;
        pixels = TIFFVStripSize(tiff, std::min(rowsPerStrip, t.height - first));
    }
    if (pixels <= 0 || bytes == 0 || bytes > static_cast<std::uint64_t>(std::numeric_limits<tmsize_t>::max()))
        return false;
    std::vector<std::uint8_t> in(static_cast<std::size_t>(bytes)), out(static_cast<std::size_t>(pixels));
    return SUCCEEDED(ReadAt(TIFFFileno(tiff), in.data(), in.size(), offset)) &&
           TIFFReadFromUserBuffer(tiff, index, in.data(), static_cast<tmsize_t>(bytes), out.data(), pixels) == 1;
}

} // namespace

bool TiffLayout::Read(TIFF* tiff)
{
    if (platform::DeclaredFieldsRecorded())
        RecordTiffDirectory(tiff);
    // A tag the layout needs that the directory lacks is named for the scan.
    const auto has = [](int got, const wchar_t* tag) {
        if (got != 1)
            SayWhyRefused(L"its directory has no " + std::wstring(tag) + L" tag");
        return got == 1;
    };
    if (!has(TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width), L"ImageWidth") ||
        !has(TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height), L"ImageLength") ||
        !has(TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits), L"BitsPerSample") ||
        !has(TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric), L"PhotometricInterpretation") ||
        !has(TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples), L"SamplesPerPixel") ||
        !has(TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar), L"PlanarConfiguration"))
        return false;
    // Samples are unsigned integers unless the file says otherwise, as every
    // writer of integer pictures deeper than 16 bits leaves the tag out.
    if (TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat) != 1 || sampleFormat == SAMPLEFORMAT_VOID)
        sampleFormat = SAMPLEFORMAT_UINT;
    const bool x = TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution) == 1;
    const bool y = TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution) == 1;
    if (!x)
        xResolution = 1.0f;
    if (!y)
        yResolution = 1.0f;
    hasResolution = x && y && xResolution != 0 && yResolution != 0;
    if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) != 1 || orientation < ORIENTATION_TOPLEFT ||
        orientation > ORIENTATION_LEFTBOT)
        orientation = ORIENTATION_TOPLEFT;
    if (width == 0 || height == 0)
        SayWhyRefused(PictureSizeClaim(width, height));
    else if (samples == 0)
        SayWhyRefused(L"its SamplesPerPixel tag holds 0");
    return width > 0 && height > 0 && samples > 0;
}

int TiffLayout::ColourSamples() const
{
    int colour = 1;
    switch (photometric) {
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
    case PHOTOMETRIC_LOGLUV: colour = 3; break;
    case PHOTOMETRIC_SEPARATED: colour = 4; break;
    default: break;
    }
    return std::min<int>(colour, samples);
}

namespace {

std::wstring TiffModelName(uint16_t photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: return L"min-is-white grey";
    case PHOTOMETRIC_MINISBLACK: return L"grey";
    case PHOTOMETRIC_RGB: return L"RGB";
    case PHOTOMETRIC_PALETTE: return L"palette";
    case PHOTOMETRIC_MASK: return L"mask";
    case PHOTOMETRIC_SEPARATED: return L"separated (CMYK)";
    case PHOTOMETRIC_YCBCR: return L"YCbCr";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return L"L*a*b*";
    case PHOTOMETRIC_LOGL: return L"LogL";
    case PHOTOMETRIC_LOGLUV: return L"LogLuv";
    default: return L"photometric " + std::to_wstring(photometric);
    }
}

std::wstring TiffKindRefusal(const TiffLayout& t)
{
    const wchar_t* format = t.sampleFormat == SAMPLEFORMAT_IEEEFP ? L"-bit floating-point samples"
                            : t.sampleFormat == SAMPLEFORMAT_UINT ? L"-bit samples"
                                                                  : L"-bit signed or complex samples";
    return L"TIFF " + TiffModelName(t.photometric) + L" pictures of " + std::to_wstring(t.samples) + L" x " +
           std::to_wstring(t.bits) + format + L" are not read";
}

} // namespace

// Outside the file's own namespace: the band reader's state, a member of a class of
// the library's, holds one.
enum class TiffColour { Grey, InvertedGrey, Rgb, Palette, Cmyk };

// How the samples of one picture become RGBA.
struct TiffKind {
    TiffColour colour = TiffColour::Grey;
    int colourSamples = 1;
    int used = 1; // the samples of a pixel that are read: colour, then alpha
    bool alpha = false;
    bool isFloat = false;
    int bits = 8;
    double scale = 1.0; // from an integer code to 0..1
    uint32_t mapEntries = 0;
    const uint16_t* map[3] = {};
};

namespace {

bool MakeTiffKind(TIFF* tiff, const TiffLayout& t, TiffKind* k)
{
    switch (t.photometric) {
    case PHOTOMETRIC_MINISBLACK: k->colour = TiffColour::Grey; break;
    case PHOTOMETRIC_MINISWHITE: k->colour = TiffColour::InvertedGrey; break;
    case PHOTOMETRIC_RGB:
        if (t.samples < 3)
            return false;
        k->colour = TiffColour::Rgb;
        break;
    case PHOTOMETRIC_PALETTE:
        if (t.samples != 1 || t.bits > 16 || t.sampleFormat != SAMPLEFORMAT_UINT ||
            TIFFGetField(tiff, TIFFTAG_COLORMAP, &k->map[0], &k->map[1], &k->map[2]) != 1)
            return false;
        k->colour = TiffColour::Palette;
        k->mapEntries = 1u << t.bits;
        break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
        if (inks != INKSET_CMYK || t.samples < 4)
            return false;
        k->colour = TiffColour::Cmyk;
        break;
    }
    default: return false;
    }
    if (t.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (t.bits != 16 && t.bits != 32 && t.bits != 64)
            return false;
        k->isFloat = true;
    } else if (t.sampleFormat != SAMPLEFORMAT_UINT || t.bits < 1 || (t.bits > 16 && t.bits != 24 && t.bits != 32)) {
        return false;
    }
    k->bits = t.bits;
    k->colourSamples = t.ColourSamples();
    k->alpha = t.samples > k->colourSamples;
    k->used = k->colourSamples + (k->alpha ? 1 : 0);
    k->scale = k->isFloat ? 1.0 : 1.0 / double((std::uint64_t(1) << t.bits) - 1);
    return true;
}

double HalfValue(uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F, mantissa = half & 0x3FF;
    const double magnitude = exponent == 0    ? std::ldexp(double(mantissa), -24)
                             : exponent == 31 ? (mantissa ? NAN : INFINITY)
                                              : std::ldexp(double(mantissa | 0x400), exponent - 25);
    return half & 0x8000 ? -magnitude : magnitude;
}

// The sample at `index` of a row that starts on a byte, as libtiff leaves it:
// 8, 16 and 32-bit integers and 16, 32 and 64-bit floats in the machine's order, other depths
// packed from the most significant bit (24-bit samples too, as the programs
// that write and read them take libtiff's rows).
double TiffSampleAt(const std::uint8_t* row, std::size_t index, const TiffKind& k)
{
    if (k.isFloat) {
        if (k.bits == 16) {
            uint16_t v;
            std::memcpy(&v, row + 2 * index, 2);
            return HalfValue(v);
        }
        if (k.bits == 64) {
            double v;
            std::memcpy(&v, row + 8 * index, 8);
            return v;
        }
        float v;
        std::memcpy(&v, row + 4 * index, 4);
        return v;
    }
    switch (k.bits) {
    case 8: return row[index];
    case 16: {
        uint16_t v;
        std::memcpy(&v, row + 2 * index, 2);
        return v;
    }
    case 32: {
        uint32_t v;
        std::memcpy(&v, row + 4 * index, 4);
        return v;
    }
    default: break;
    }
    const std::size_t first = index * k.bits;
    const unsigned shift = first & 7;
    const unsigned bytes = (shift + k.bits + 7) / 8;
    std::uint32_t word = 0;
    for (unsigned i = 0; i < bytes; ++i)
        word = word << 8 | row[first / 8 + i];
    return (word >> (8 * bytes - shift - k.bits)) & ((1u << k.bits) - 1);
}

// A colour code of video levels stretched to full range by the rules of the
// 16-bit codes (the grey and RGB rules differ), or of the 32-bit codes.
double TiffVideoLevel(double code, const TiffKind& k, bool grey)
{
    if (k.isFloat)
        return (code - 0.06250000001455192) * 1.0893617018740227;
    if (k.bits == 32)
        return grey ? (code - 268697856.1876833) * 2.5338909416315486e-10 : (code - 268435456.0) * 2.53636786278258e-10;
    const double sixteen = code * k.scale * 65535.0;
    return grey ? (sixteen - 4112.0) / 56283.0 : (sixteen - 4096.0) / 56064.0;
}

// One pixel of `k.used` samples into RGBA.
void TiffToRgba(const TiffKind& k, const float* s, bool video, float* out)
{
    auto level = [&](float code, bool grey) {
        return static_cast<float>(video ? TiffVideoLevel(code, k, grey) : k.isFloat ? code : code * k.scale);
    };
    switch (k.colour) {
    case TiffColour::Grey: out[0] = out[1] = out[2] = level(s[0], true); break;
    case TiffColour::InvertedGrey: out[0] = out[1] = out[2] = 1.0f - level(s[0], true); break;
    case TiffColour::Rgb:
        for (int c = 0; c < 3; ++c)
            out[c] = level(s[c], false);
        break;
    case TiffColour::Palette: {
        const auto index = static_cast<uint32_t>(std::clamp(s[0], 0.0f, float(k.mapEntries - 1)));
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<float>(video ? (k.map[c][index] - 4096.0) / 56064.0 : k.map[c][index] / 65535.0);
        break;
    }
    case TiffColour::Cmyk: {
        const double black = 1.0 - (k.isFloat ? s[3] : s[3] * k.scale);
        for (int c = 0; c < 3; ++c) {
            const double rgb = (1.0 - (k.isFloat ? s[c] : s[c] * k.scale)) * black;
            out[c] = static_cast<float>(video ? (rgb * 65535.0 - 4096.0) / 56064.0 : rgb);
        }
        break;
    }
    }
    out[3] = k.alpha ? static_cast<float>(k.isFloat ? s[k.colourSamples] : s[k.colourSamples] * k.scale) : 1.0f;
}

// Hands each decoded row piece of one sample plane to `take`(row, first pixel,
// pixels, bytes), from the strips or the tiles; E_FAIL when one cannot be read.
template <class Take> HRESULT ForEachTiffPiece(TIFF* tiff, const TiffLayout& t, uint16_t plane, Take&& take)
{
    if (TIFFIsTiled(tiff)) {
        uint32_t tileWidth = 0, tileLength = 0;
        if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
            TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength) != 1 || tileWidth == 0 || tileLength == 0)
            return E_FAIL;
        // A tile is never much larger than the picture it covers.
        if (std::uint64_t(tileWidth) * tileLength > (std::uint64_t(t.width) + 16) * (std::uint64_t(t.height) + 16))
            return E_FAIL;
        const tmsize_t rowBytes = TIFFTileRowSize(tiff), tileBytes = TIFFTileSize(tiff);
        if (rowBytes <= 0 || tileBytes < rowBytes * tmsize_t(tileLength))
            return E_FAIL;
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
        for (uint32_t y = 0; y < t.height; y += tileLength)
            for (uint32_t x = 0; x < t.width; x += tileWidth) {
                if (TIFFReadTile(tiff, tile.data(), x, y, 0, plane) < tileBytes)
                    return E_FAIL;
                const uint32_t rows = std::min(tileLength, t.height - y), pixels = std::min(tileWidth, t.width - x);
                for (uint32_t r = 0; r < rows; ++r)
                    take(y + r, x, pixels, tile.data() + r * rowBytes);
            }
        return S_OK;
    }
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = rowsPerStrip == 0 ? t.height : std::min(rowsPerStrip, t.height);
    const tmsize_t rowBytes = TIFFScanlineSize(tiff);
    if (rowBytes <= 0)
        return E_FAIL;
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(rowBytes) * rowsPerStrip);
    for (uint32_t y = 0; y < t.height; y += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, t.height - y);
        const tmsize_t wanted = rowBytes * tmsize_t(rows);
        if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, plane), strip.data(), wanted) < wanted)
            return E_FAIL;
        for (uint32_t r = 0; r < rows; ++r)
            take(y + r, 0, t.width, strip.data() + r * rowBytes);
    }
    return S_OK;
}

template <class Pixel>
void OrientRaster(std::size_t w, std::size_t h, int orientation, const Pixel* stored, bool storedBottomUp, Pixel* shown,
                  bool shownBottomUp)
{
    const bool transposed = orientation >= ORIENTATION_LEFTTOP;
    const std::size_t shownWidth = transposed ? h : w, shownHeight = transposed ? w : h;
    for (std::size_t y = 0; y < h; ++y) {
        const Pixel* line = stored + (storedBottomUp ? h - 1 - y : y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            // Where stored pixel (x, y) is shown, from the top left.
            std::size_t sx = x, sy = y;
            switch (orientation) {
            case ORIENTATION_TOPRIGHT: sx = w - 1 - x; break;
            case ORIENTATION_BOTRIGHT: sx = w - 1 - x, sy = h - 1 - y; break;
            case ORIENTATION_BOTLEFT: sy = h - 1 - y; break;
            case ORIENTATION_LEFTTOP: sx = y, sy = x; break;
            case ORIENTATION_RIGHTTOP: sx = h - 1 - y, sy = x; break;
            case ORIENTATION_RIGHTBOT: sx = h - 1 - y, sy = w - 1 - x; break;
            case ORIENTATION_LEFTBOT: sx = y, sy = w - 1 - x; break;
            default: break;
            }
            if (shownBottomUp)
                sy = shownHeight - 1 - sy;
            shown[sy * shownWidth + sx] = line[x];
        }
    }
}

// The rows a JPEG strip's frame header (its SOF segment) gives, from the strip's
// first bytes; 0 when they hold none before the scan begins.
uint32_t JpegStripRows(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return 0;
    for (std::size_t at = 2; at + 4 <= size;) {
        if (bytes[at] != 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return 0;
        const std::size_t length = std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 7 && at + 9 <= size)
            return uint32_t(bytes[at + 5]) << 8 | bytes[at + 6];
        at += 2 + length;
    }
    return 0;
}

struct TiffFloatPixel {
    float v[4];
};

} // namespace

void OrientStoredPixels(std::uint32_t width, std::uint32_t height, int orientation, const std::uint32_t* stored,
                        bool storedBottomUp, std::uint32_t* shown, bool shownBottomUp)
{
    OrientRaster(width, height, orientation, stored, storedBottomUp, shown, shownBottomUp);
}

void OrientStoredPixels(std::uint32_t width, std::uint32_t height, int orientation, const float* stored,
                        bool storedBottomUp, float* shown, bool shownBottomUp)
{
    OrientRaster(width, height, orientation, reinterpret_cast<const TiffFloatPixel*>(stored), storedBottomUp,
                 reinterpret_cast<TiffFloatPixel*>(shown), shownBottomUp);
}

std::uint64_t TiffStoredBytes(TIFF* tiff, const TiffLayout& t)
{
    const std::uint64_t planes = t.planar == PLANARCONFIG_SEPARATE ? t.samples : 1;
    const std::uint64_t bytes = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) * std::uint64_t(TIFFNumberOfTiles(tiff))
                                                  : TIFFVStripSize64(tiff, t.height) * planes;
    // A size libtiff cannot work out claims at least a packed row of each line.
    return bytes > 0 ? bytes : (std::uint64_t(t.width) * t.samples * t.bits + 7) / 8 * t.height;
}

HRESULT CheckTiffData(TIFF* tiff, const TiffLayout& t, std::uint64_t fileBytes)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // A coding libtiff has no decoder for fails every strip: it is named here.
    if (!TIFFIsCODECConfigured(compression)) {
        const TIFFCodec* codec = TIFFFindCODEC(compression);
        return RefuseKind(L"TIFF pictures of compression " + std::to_wstring(compression) +
                          (codec && codec->name ? L" (" + platform::FromUtf8(codec->name) + L")" : std::wstring()) +
                          L" are not read");
    }
    // The fax codings code one bit a sample, and their decoder refuses any other depth.
    const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                     compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
    if (fax && t.bits != 1)
        return RefuseDamaged(L"its CCITT coding (compression " + std::to_wstring(compression) + L") is given " +
                             std::to_wstring(t.bits) + L" bits a sample, where it codes 1");
    // The strips' or tiles' bytes that lie in the file, and where the last ends.
    std::uint64_t dataEnd = 0, held = 0;
    const uint32_t striles = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint32_t missingAt = striles;
    const wchar_t* const strile = TIFFIsTiled(tiff) ? L"its tile " : L"its strip ";
    const TiffDirectoryPlace directory = TiffDirectoryPlaceOf(tiff);
    // Each strip's place, to find one that begins inside another's bytes.
    std::vector<TiffStrilePlace> places;
    // The first strip that lies over the header or the directory, named after the claims.
    std::wstring misplaced;
    if (striles <= kMostStrilesPlaced)
        places.reserve(striles);
    for (uint32_t i = 0; i < striles && missingAt == striles; ++i) {
        int missing = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &missing);
        const std::uint64_t bytes = missing ? 0 : TIFFGetStrileByteCountWithErr(tiff, i, &missing);
        if (missing) {
            missingAt = i;
            break;
        }
        // The file's first bytes are its header (8 of them, 16 in a BigTIFF file), no strip's.
        if (const std::uint64_t header = TIFFIsBigTIFF(tiff) ? 16 : 8;
            misplaced.empty() && bytes > 0 && offset < header)
            misplaced = strile + GroupedDigits(i) + L" begins at byte " + GroupedDigits(offset) +
                        L", inside its header of " + GroupedDigits(header) + L" bytes";
        // Nor are the directory's entries.
        if (misplaced.empty() && bytes > 0 && offset < directory.end && offset + bytes > directory.start)
            misplaced = strile + GroupedDigits(i) + L" at bytes " + GroupedDigits(offset) + L" to " +
                        GroupedDigits(offset + bytes) + L" lies over its image directory at bytes " +
                        GroupedDigits(directory.start) + L" to " + GroupedDigits(directory.end);
        if (bytes > 0 && striles <= kMostStrilesPlaced)
            places.push_back({offset, bytes, i});
        dataEnd = std::max(dataEnd, offset > UINT64_MAX - bytes ? UINT64_MAX : offset + bytes);
        if (offset < fileBytes)
            held += std::min(bytes, fileBytes - offset);
    }
    // A claim no coding of the strips' bytes could hold is named as a claim,
    // whatever else the file holds beside them; a strip or tile that runs past
    // the file's end, by where the data ends. A fax code row takes at least one
    // bit, past any ratio of the other codings.
    // Strips that share their bytes hold them once.
    held = std::min(held, fileBytes);
    const std::uint64_t planes = t.planar == PLANARCONFIG_SEPARATE ? t.samples : 1;
    const std::uint64_t leastStored = fax ? (std::uint64_t(t.height) * planes + 7) / 8 : TiffStoredBytes(tiff, t);
    if (HRESULT hr = CheckClaimedFrameInFile(t.width, t.height, leastStored, missingAt == striles ? held : fileBytes,
                                             !fax, fileBytes);
        FAILED(hr))
        return hr;
    if (!misplaced.empty())
        return RefuseDamaged(misplaced);
    if (missingAt != striles)
        return RefuseDamaged(L"its directory gives no offset or byte count for its strip or tile " +
                             std::to_wstring(missingAt));
    if (dataEnd > fileBytes)
        return RefuseDamaged(PixelDataCutShort(fileBytes, dataEnd));
    // Strips may share their bytes whole (a writer's one blank strip for many),
    // but one that begins inside another's bytes holds none of its own rows there.
    std::sort(places.begin(), places.end(), [](const TiffStrilePlace& a, const TiffStrilePlace& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.bytes > b.bytes;
    });
    for (std::size_t k = 1; k < places.size(); ++k) {
        const TiffStrilePlace& before = places[k - 1];
        const TiffStrilePlace& here = places[k];
        const bool shared = here.offset == before.offset && here.bytes == before.bytes;
        if (shared || here.offset >= before.offset + before.bytes)
            continue;
        const std::wstring overlap = strile + GroupedDigits(here.index) + L" begins at byte " +
                                     GroupedDigits(here.offset) + L", inside the bytes " +
                                     GroupedDigits(before.offset) + L" to " +
                                     GroupedDigits(before.offset + before.bytes) + L" of " +
                                     (TIFFIsTiled(tiff) ? L"tile " : L"strip ") + GroupedDigits(before.index);
        // A byte count too large (a writer's, or a count damaged) runs into the
        // next strip: the strip is read by what it holds where its rows are whole
        // before the next one begins, each decoder taking no more of its bytes than
        // its rows need.
        if (!StrileDecodesFrom(tiff, t, before.index, before.offset, here.offset - before.offset))
            return RefuseDamaged(overlap);
        TakeWhyRefused();
        platform::SayOnce("The TIFF file \"" + std::string(TIFFFileName(tiff)) + "\": " + platform::ToUtf8(overlap) +
                          "; " + platform::ToUtf8(TIFFIsTiled(tiff) ? L"tile " : L"strip ") +
                          platform::ToUtf8(GroupedDigits(before.index)) + " is read from its first " +
                          platform::ToUtf8(GroupedDigits(here.offset - before.offset)) + " bytes, up to where " +
                          platform::ToUtf8(strile).substr(4) + platform::ToUtf8(GroupedDigits(here.index)) +
                          " begins, which hold its rows whole\n");
    }
    // Uncompressed data is as long as its rows: every strip holds the bytes of
    // the rows it covers, every tile a whole tile's, by libtiff's own sizes.
    if (compression == COMPRESSION_NONE) {
        const bool tiled = TIFFIsTiled(tiff);
        uint32_t rowsPerStrip = t.height;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, t.height);
        const uint32_t stripsPerPlane = (t.height - 1) / rowsPerStrip + 1;
        const std::uint64_t rowBytes = tiled ? 0 : TIFFScanlineSize64(tiff);
        for (uint32_t i = 0; i < striles; ++i) {
            int missing = 0;
            const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff, i, &missing);
            if (tiled) {
                // libtiff reads an uncompressed tile only of exactly its size
                // (subsampled chroma counted as the photometric gives it).
                if (const std::uint64_t tile = TIFFTileSize64(tiff); bytes != tile)
                    return RefuseDamaged(L"invalid tile byte count for tile " + GroupedDigits(i) + L": it holds " +
                                         GroupedDigits(bytes) + L" bytes, not the " + GroupedDigits(tile) +
                                         L" of an uncompressed tile");
                continue;
            }
            const uint32_t first = i % stripsPerPlane * rowsPerStrip;
            const uint32_t rows = std::min(rowsPerStrip, t.height - first);
            if (const std::uint64_t need = TIFFVStripSize64(tiff, rows); bytes < need)
                return RefuseDamaged(
                    L"not enough data for scanline " + GroupedDigits(first + (rowBytes ? bytes / rowBytes : 0)) +
                    L": its strip " + GroupedDigits(i) + L" holds " + GroupedDigits(bytes) + L" bytes of the " +
                    GroupedDigits(need) + L" of its " + GroupedDigits(rows) + (rows == 1 ? L" row" : L" rows"));
        }
    }
    // A JPEG strip codes its own rows: where every strip's frame holds fewer than the
    // directory's rows a strip and together they still cover the picture, the strips
    // are read by what they hold, as other readers read them; a strip that holds
    // fewer rows than the picture needs of it is named in libtiff's words.
    if (compression == COMPRESSION_JPEG && !TIFFIsTiled(tiff) && striles > 0 && missingAt == striles) {
        uint32_t rowsPerStrip = t.height;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, t.height);
        const uint32_t stripsPerPlane = (t.height - 1) / rowsPerStrip + 1;
        std::uint8_t head[4096];
        std::vector<uint32_t> rows(striles);
        for (uint32_t i = 0; i < striles; ++i) {
            int missing = 0;
            const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &missing);
            const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff, i, &missing);
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, sizeof head));
            if (missing || FAILED(ReadAt(TIFFFileno(tiff), head, want, offset)))
                return S_OK; // the strips' own reads name what they find
            rows[i] = JpegStripRows(head, want);
        }
        // The rows each strip but a plane's last holds, where they fall short of the directory's.
        uint32_t held = 0;
        bool agree = true;
        for (uint32_t i = 0; i < striles; ++i)
            if (i % stripsPerPlane + 1 < stripsPerPlane && rows[i] != 0 && rows[i] < rowsPerStrip) {
                agree = agree && (held == 0 || rows[i] == held);
                held = rows[i];
            }
        if (held != 0) {
            agree = agree && (t.height - 1) / held + 1 == stripsPerPlane;
            for (uint32_t i = 0; i < striles && agree; ++i) {
                const uint32_t first = i % stripsPerPlane * held;
                agree = rows[i] == 0 || rows[i] >= std::min(held, t.height - first);
            }
            // Strips that fit no single count (more of them than the directory's rows a
            // strip leave room for) are read as they lie, each by the rows it holds.
            if (agree)
                TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, held);
        }
    }
    // Old-style JPEG keeps its quantisation (64 bytes each) and Huffman tables
    // (16 counts before their codes) apart from the strips, at offsets of their own.
    if (compression == COMPRESSION_OJPEG) {
        const struct {
            uint32_t tag;
            std::uint64_t least;
        } tables[] = {{TIFFTAG_JPEGQTABLES, 64}, {TIFFTAG_JPEGDCTABLES, 16}, {TIFFTAG_JPEGACTABLES, 16}};
        // Without tables or an interchange stream that holds them, nothing decodes.
        uint64_t interchange = 0;
        uint32_t count = 0;
        const std::uint64_t* offsets = nullptr;
        TIFFGetField(tiff, TIFFTAG_JPEGIFOFFSET, &interchange);
        if (!TIFFGetField(tiff, TIFFTAG_JPEGQTABLES, &count, &offsets) || !offsets)
            count = 0;
        if (interchange == 0 && count == 0)
            return RefuseDamaged(L"its JPEG tables are missing: its directory gives none that the file holds");
        for (const auto& table : tables) {
            if (!TIFFGetField(tiff, table.tag, &count, &offsets) || !offsets)
                continue;
            for (uint32_t i = 0; i < count && i < 3; ++i)
                if (offsets[i] > fileBytes || table.least > fileBytes - offsets[i])
                    return RefuseDamaged(L"its JPEG tables lie past its end at byte " + GroupedDigits(fileBytes) +
                                         L", from byte " + GroupedDigits(offsets[i]));
        }
    }
    return S_OK;
}

std::wstring TiffSampleRefusal(TIFF* tiff, const TiffLayout& t)
{
    TiffKind k;
    return MakeTiffKind(tiff, t, &k) ? std::wstring() : TiffKindRefusal(t);
}

bool TiffRgbaReads(TIFF* tiff, const TiffLayout& t)
{
    // The interface takes signed and floating-point samples for unsigned ones;
    // log-luminance ones it decodes by their codec, whatever the format says.
    if (t.sampleFormat != SAMPLEFORMAT_UINT && !t.LogLuminance())
        return false;
    char message[1024] = {};
    TIFFRGBAImage rgba{};
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&rgba, tiff, 0, message))
        return false;
    TIFFRGBAImageEnd(&rgba);
    return true;
}

void TakeAlphaAsStored(TIFF* tiff)
{
    uint16_t count = 0;
    const uint16_t* kinds = nullptr;
    if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds))
        count = 0;
    // The directory's own kinds, its first one told associated; a directory
    // that gives none is given one.
    std::vector<uint16_t> told(kinds && count ? kinds : nullptr, kinds && count ? kinds + count : nullptr);
    if (told.empty())
        told.push_back(EXTRASAMPLE_ASSOCALPHA);
    told[0] = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(told.size()), told.data());
}

std::wstring TiffRefusal(TIFF* tiff, const TiffLayout& t)
{
    std::wstring why = TiffSampleRefusal(tiff, t);
    return why.empty() || TiffRgbaReads(tiff, t) ? std::wstring() : why;
}

HRESULT ReadTiffSamples(TIFF* tiff, const TiffLayout& t, bool video, float* out)
{
    TiffKind k;
    if (!MakeTiffKind(tiff, t, &k))
        return E_FAIL;
    const std::size_t width = t.width;
    if (t.planar != PLANARCONFIG_SEPARATE || t.samples == 1) {
        return ForEachTiffPiece(tiff, t, 0, [&](uint32_t y, uint32_t x0, uint32_t pixels, const std::uint8_t* bytes) {
            float s[5];
            for (uint32_t x = 0; x < pixels; ++x) {
                for (int c = 0; c < k.used; ++c)
                    s[c] = static_cast<float>(TiffSampleAt(bytes, std::size_t(x) * t.samples + c, k));
                TiffToRgba(k, s, video, out + (y * width + x0 + x) * 4);
            }
        });
    }
    // Each plane's codes wait in their pixel's place (the fifth, CMYK's alpha,
    // beside it) until every plane is in.
    std::vector<float> fifth(k.used > 4 ? width * t.height : 0);
    for (uint16_t plane = 0; plane < k.used; ++plane) {
        const HRESULT hr =
            ForEachTiffPiece(tiff, t, plane, [&](uint32_t y, uint32_t x0, uint32_t pixels, const std::uint8_t* bytes) {
                for (uint32_t x = 0; x < pixels; ++x) {
                    const float code = static_cast<float>(TiffSampleAt(bytes, x, k));
                    const std::size_t at = y * width + x0 + x;
                    if (plane < 4)
                        out[at * 4 + plane] = code;
                    else
                        fifth[at] = code;
                }
            });
        if (FAILED(hr))
            return hr;
    }
    for (std::size_t at = 0; at < width * t.height; ++at) {
        float s[5];
        std::copy(out + at * 4, out + at * 4 + std::min(k.used, 4), s);
        if (k.used > 4)
            s[4] = fifth[at];
        TiffToRgba(k, s, video, out + at * 4);
    }
    return S_OK;
}

namespace {

// The rows of each strip (the picture's height for a file that gives none).
uint32_t TiffRowsPerStrip(TIFF* tiff, const TiffLayout& t)
{
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    return rowsPerStrip == 0 ? t.height : std::min(rowsPerStrip, t.height);
}

// Whether each strip is decoded whole: one of at most a band's rows or 16 MB.
bool TiffStripsHeldWhole(TIFF* tiff, const TiffLayout& t, uint32_t bandRows)
{
    const tmsize_t rowBytes = TIFFScanlineSize(tiff);
    const uint32_t rows = TiffRowsPerStrip(tiff, t);
    return rowBytes > 0 && (rows <= std::max<uint32_t>(bandRows, 1) || std::uint64_t(rowBytes) * rows <= (16u << 20));
}

// Whether the picture is 8-bit Y'CbCr in JPEG strips, which libjpeg takes into
// RGB as it decodes them (as libtiff's RGBA interface has it do).
bool JpegYcbcr(TIFF* tiff, const TiffLayout& t)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    return t.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && t.samples == 3 && t.bits == 8 &&
           t.planar == PLANARCONFIG_CONTIG && t.sampleFormat == SAMPLEFORMAT_UINT;
}

// The layout the band reader reads: such a Y'CbCr picture's as RGB's.
TiffLayout RowsLayout(TIFF* tiff, const TiffLayout& t)
{
    TiffLayout rows = t;
    if (JpegYcbcr(tiff, t))
        rows.photometric = PHOTOMETRIC_RGB;
    return rows;
}

} // namespace

bool TiffRowsRead(TIFF* tiff, const TiffLayout& t)
{
    // Planes of separate strips are read strip by strip, each plane's strip of a
    // row held whole: libtiff's scanline reader would decode a plane's strip again
    // from its start for every row of the next plane.
    // A picture shown bottom up is read from its last strip up, each strip held
    // whole for the same reason. One whose rows are shown as columns reads each
    // plane's rows in order from the top on every pass, so any strip will do.
    TiffKind k;
    const bool planes = t.planar == PLANARCONFIG_SEPARATE && t.samples > 1 && !t.Transposed();
    const bool upward = t.orientation == ORIENTATION_BOTRIGHT || t.orientation == ORIENTATION_BOTLEFT;
    // A tiled picture is read a row of tiles at a time, each row held whole as a strip is.
    return (TIFFIsTiled(tiff) || !(planes || upward) ||
            TiffStripsHeldWhole(tiff, t, std::min(t.height, kTiffBandRows))) &&
           !t.LogLuminance() && MakeTiffKind(tiff, RowsLayout(tiff, t), &k);
}

namespace {

// The stored samples a pass over a transposed picture's strips keeps.
constexpr std::uint64_t kTiffPassBytes = 64u << 20;

// One pixel of 8-bit interleaved samples as 8-bit RGBA: RGB as stored, grey
// (its codes XORed with `flip`, 255 where white is 0) in all three, and the
// alpha sample at `alpha`, or opaque where it is negative. The kind's fields
// come as values, which the pixel loops keep out of their stores' way.
inline void LayEightBitPixel(const std::uint8_t* p, bool rgb, std::uint8_t flip, int alpha, std::uint8_t* out)
{
    if (rgb) {
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
    } else {
        out[0] = out[1] = out[2] = static_cast<std::uint8_t>(p[0] ^ flip);
    }
    out[3] = alpha >= 0 ? p[alpha] : 255;
}

} // namespace

struct TiffBandReader::State {
    TIFF* tiff = nullptr;
    TiffLayout t;
    TiffKind k;
    bool video = false;
    bool eightBit = false;
    bool wholeStrips = false;
    bool planes = false; // each sample in a plane of strips of its own
    bool upward = false; // the shown rows from the last stored one up
    bool mirror = false; // each shown row the stored one right to left
    // Orientations 5 to 8: each shown row a stored column, the rows from the
    // last column back for 7 and 8, each row's pixels from the last stored row up for 6 and 7.
    bool transposed = false;
    bool fromRight = false;
    bool fromBottom = false;
    // The columns a pass keeps (a multiple of 8, so that a pass's samples begin on a
    // byte at any depth), the bits of a pixel in each plane kept, and the bytes of a
    // stored row's part that a pass keeps of each plane.
    uint32_t passColumns = 0;
    std::size_t pixelBits = 0;
    std::size_t passPitch = 0;
    uint32_t passFirst = 0, passEnd = 0; // the stored columns held, none at first
    std::vector<std::uint8_t> pass;      // each plane's stored rows from the top, passPitch apart
    std::size_t rowBytes = 0;
    uint32_t rowsPerStrip = 0; // of a tiled picture, the rows of a row of tiles
    uint32_t next = 0;         // the stored row that comes next
    // A tiled picture's tile width and one tile's bytes, decoded one at a time
    // into the row of tiles held.
    bool tiled = false;
    uint32_t tileWidth = 0;
    std::vector<std::uint8_t> tile;
    // The strip held of each plane (of the one plane of interleaved samples).
    struct Strip {
        uint32_t first = 0; // its first row
        uint32_t rows = 0;  // its rows held
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Strip> strips;

    // The stored row `y` of `plane` (asked in order): from the strip held, the
    // next strip decoded whole, or libtiff's scanline reader; null when it
    // cannot be read.
    const std::uint8_t* Row(uint32_t y, uint16_t plane)
    {
        Strip& strip = strips[plane];
        if (!wholeStrips)
            return TIFFReadScanline(tiff, strip.bytes.data(), y, plane) < 0 ? nullptr : strip.bytes.data();
        if (tiled && (y < strip.first || y - strip.first >= strip.rows))
            return TileRow(y, plane) ? strip.bytes.data() + std::size_t(y - strip.first) * rowBytes : nullptr;
        if (y < strip.first || y - strip.first >= strip.rows) {
            const uint32_t index = y / rowsPerStrip;
            const uint32_t rows = std::min(rowsPerStrip, t.height - index * rowsPerStrip);
            const tmsize_t got = TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, plane), strip.bytes.data(),
                                                      static_cast<tmsize_t>(rowBytes * rows));
            // A strip may hold fewer rows than its claim: what it holds is read,
            // and a row it lacks fails the picture.
            strip.first = index * rowsPerStrip;
            strip.rows = got <= 0 ? 0 : std::min<uint32_t>(rows, static_cast<uint32_t>(std::size_t(got) / rowBytes));
            if (y - strip.first >= strip.rows)
                return nullptr;
        }
        return strip.bytes.data() + std::size_t(y - strip.first) * rowBytes;
    }

    // Decodes the row of tiles of `plane` that holds stored row `y` into its
    // strip's bytes, whole rows of the picture; false when a tile cannot be read.
    bool TileRow(uint32_t y, uint16_t plane)
    {
        Strip& strip = strips[plane];
        strip.first = y / rowsPerStrip * rowsPerStrip;
        strip.rows = 0;
        const uint32_t rows = std::min(rowsPerStrip, t.height - strip.first);
        const std::size_t tileRowBytes = static_cast<std::size_t>(TIFFTileRowSize(tiff));
        const std::size_t bits = std::size_t(planes ? 1 : t.samples) * t.bits;
        for (uint32_t x = 0; x < t.width; x += tileWidth) {
            if (TIFFReadTile(tiff, tile.data(), x, strip.first, 0, plane) < static_cast<tmsize_t>(tile.size()))
                return false;
            // Tiles are 16 pixels wide or a multiple of that, so each begins on a byte.
            const std::size_t at = std::size_t(x) * bits / 8;
            const std::size_t bytes = std::min(tileRowBytes, rowBytes - at);
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(strip.bytes.data() + std::size_t(r) * rowBytes + at, tile.data() + r * tileRowBytes, bytes);
        }
        strip.rows = rows;
        return true;
    }

    // Keeps the samples of the stored columns of the pass that holds column `x`,
    // from a pass over every stored row of each plane kept.
    HRESULT Pass(uint32_t x)
    {
        const uint32_t first = x / passColumns * passColumns;
        const uint32_t end = std::min(t.width - first, passColumns) + first;
        const std::size_t skip = std::size_t(first) * pixelBits / 8;
        const std::size_t bytes = (std::size_t(end - first) * pixelBits + 7) / 8;
        passFirst = passEnd = 0;
        for (uint16_t plane = 0; plane < static_cast<uint16_t>(strips.size()); ++plane)
            for (uint32_t y = 0; y < t.height; ++y) {
                const std::uint8_t* row = Row(y, plane);
                if (!row)
                    return E_FAIL;
                std::memcpy(pass.data() + (std::size_t(plane) * t.height + y) * passPitch, row + skip, bytes);
            }
        passFirst = first;
        passEnd = end;
        return S_OK;
    }

    // The shown rows from `next` on, `rows` of them, which lie in the pass held:
    // every stored row gives a pixel of each.
    void Transpose(uint32_t rows, std::uint8_t* first, std::ptrdiff_t stride)
    {
        const std::size_t height = t.height, samples = planes ? 1 : t.samples;
        const std::size_t outBytes = eightBit ? 4 : 16;
        // The pass's column of the first row; the next rows' lie to its left for 7 and 8.
        const std::size_t column = (fromRight ? t.width - 1 - next : next) - passFirst;
        const bool rgb = k.colour == TiffColour::Rgb;
        const bool sixteen = rgb && !k.isFloat && k.bits == 16 && !video && !planes;
        const std::uint8_t flip = k.colour == TiffColour::InvertedGrey ? 255 : 0;
        const int alpha = k.alpha ? k.colourSamples : -1;
        const std::size_t planeBytes = height * passPitch;
        for (std::size_t y = 0; y < height; ++y) {
            const std::uint8_t* in = pass.data() + y * passPitch;
            std::uint8_t* out = first + outBytes * (fromBottom ? height - 1 - y : y);
            for (uint32_t r = 0; r < rows; ++r, out += stride) {
                const std::size_t i = fromRight ? column - r : column + r;
                if (eightBit) {
                    if (planes) {
                        const std::uint8_t v = in[i];
                        out[0] = v;
                        out[1] = rgb ? in[planeBytes + i] : v;
                        out[2] = rgb ? in[2 * planeBytes + i] : v;
                        if (flip)
                            out[0] = out[1] = out[2] = static_cast<std::uint8_t>(v ^ flip);
                        out[3] = k.alpha ? in[k.colourSamples * planeBytes + i] : 255;
                    } else {
                        LayEightBitPixel(in + i * samples, rgb, flip, alpha, out);
                    }
                    continue;
                }
                auto* rgba = reinterpret_cast<float*>(out);
                if (sixteen) {
                    // As the rows of the 16-bit RGB of full-range codes are scaled.
                    std::uint16_t v[4] = {};
                    std::memcpy(v, in + 2 * i * samples, 2 * std::size_t(k.used));
                    for (int c = 0; c < 3; ++c)
                        rgba[c] = static_cast<float>(v[c] * k.scale);
                    rgba[3] = k.alpha ? static_cast<float>(v[3] * k.scale) : 1.0f;
                    continue;
                }
                float sample[5];
                for (int c = 0; c < k.used; ++c)
                    sample[c] = static_cast<float>(planes ? TiffSampleAt(in + c * planeBytes, i, k)
                                                          : TiffSampleAt(in, i * samples + c, k));
                TiffToRgba(k, sample, video, rgba);
            }
        }
    }
};

TiffBandReader::TiffBandReader() = default;
TiffBandReader::~TiffBandReader() = default;

HRESULT TiffBandReader::Begin(TIFF* tiff, const TiffLayout& t, bool video, uint32_t bandRows)
{
    auto s = std::make_unique<State>();
    if (!TiffRowsRead(tiff, t) || !MakeTiffKind(tiff, RowsLayout(tiff, t), &s->k))
        return E_FAIL;
    // Y'CbCr JPEG strips decode into rows of RGB, whose size libtiff then gives.
    if (JpegYcbcr(tiff, t) && TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1)
        return E_FAIL;
    const tmsize_t rowBytes = TIFFScanlineSize(tiff);
    if (rowBytes <= 0)
        return E_FAIL;
    s->tiff = tiff;
    s->t = t;
    s->video = video;
    s->rowBytes = static_cast<std::size_t>(rowBytes);
    // 8-bit grey and RGB of full-range codes keep their bytes: the 8-bit RGBA
    // they make is exact.
    const TiffKind& k = s->k;
    s->eightBit = !video && !k.isFloat && k.bits == 8 &&
                  (k.colour == TiffColour::Rgb || k.colour == TiffColour::Grey || k.colour == TiffColour::InvertedGrey);
    s->rowsPerStrip = TiffRowsPerStrip(tiff, t);
    s->planes = t.planar == PLANARCONFIG_SEPARATE && t.samples > 1;
    s->upward = t.orientation == ORIENTATION_BOTRIGHT || t.orientation == ORIENTATION_BOTLEFT;
    s->mirror = t.orientation == ORIENTATION_TOPRIGHT || t.orientation == ORIENTATION_BOTRIGHT;
    s->transposed = t.Transposed();
    s->fromRight = t.orientation == ORIENTATION_RIGHTBOT || t.orientation == ORIENTATION_LEFTBOT;
    s->fromBottom = t.orientation == ORIENTATION_RIGHTTOP || t.orientation == ORIENTATION_RIGHTBOT;
    s->wholeStrips = TiffStripsHeldWhole(tiff, t, bandRows);
    if (TIFFIsTiled(tiff)) {
        uint32_t tileLength = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &s->tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
        const tmsize_t tileBytes = TIFFTileSize(tiff);
        if (s->tileWidth == 0 || s->tileWidth % 16 != 0 || tileLength == 0 || tileBytes <= 0 ||
            std::uint64_t(TIFFTileRowSize(tiff)) * tileLength > std::uint64_t(tileBytes))
            return E_FAIL;
        s->tiled = true;
        s->wholeStrips = true;
        s->rowsPerStrip = std::min(tileLength, t.height);
        s->tile.resize(static_cast<std::size_t>(tileBytes));
    }
    if (((s->planes && !s->transposed) || s->upward) && !s->wholeStrips)
        return E_FAIL;
    const std::uint64_t stripBytes = std::uint64_t(s->rowBytes) * s->rowsPerStrip;
    s->strips.resize(s->planes ? static_cast<std::size_t>(k.used) : 1);
    for (State::Strip& strip : s->strips)
        strip.bytes.resize(s->wholeStrips ? static_cast<std::size_t>(stripBytes) : s->rowBytes);
    if (s->transposed) {
        // A plane keeps one sample a pixel; interleaved samples are kept all.
        s->pixelBits = std::size_t(s->planes ? 1 : t.samples) * t.bits;
        const std::uint64_t columnBytes = (std::uint64_t(t.height) * s->pixelBits * s->strips.size() + 7) / 8;
        const std::uint64_t fit = kTiffPassBytes / std::max<std::uint64_t>(columnBytes, 1) / 8 * 8;
        s->passColumns = static_cast<uint32_t>(std::clamp<std::uint64_t>(fit, 8, (std::uint64_t(t.width) + 7) / 8 * 8));
        s->passPitch = (std::size_t(s->passColumns) * s->pixelBits + 7) / 8;
        s->pass.resize(s->passPitch * t.height * s->strips.size());
    }
    m_state = std::move(s);
    return S_OK;
}

bool TiffBandReader::EightBit() const
{
    return m_state && m_state->eightBit;
}

HRESULT TiffBandReader::Read(uint32_t rows, std::uint8_t* first, std::ptrdiff_t stride)
{
    State* s = m_state.get();
    if (!s || rows > s->t.ShownHeight() - s->next)
        return E_FAIL;
    while (s->transposed && rows > 0) {
        // The rows that lie in the pass that holds the next one's column.
        const uint32_t x = s->fromRight ? s->t.width - 1 - s->next : s->next;
        if (x < s->passFirst || x >= s->passEnd) {
            if (HRESULT hr = s->Pass(x); FAILED(hr))
                return hr;
        }
        const uint32_t held = std::min(rows, s->fromRight ? x - s->passFirst + 1 : s->passEnd - x);
        s->Transpose(held, first, stride);
        s->next += held;
        rows -= held;
        first += stride * std::ptrdiff_t(held);
    }
    const TiffKind& k = s->k;
    const std::size_t width = s->t.width, samples = s->t.samples;
    // A mirrored row is laid from its last pixel back.
    const std::ptrdiff_t step = s->mirror ? -1 : 1;
    const std::size_t last = s->mirror ? width - 1 : 0;
    for (uint32_t r = 0; r < rows; ++r, ++s->next) {
        const uint32_t y = s->upward ? s->t.height - 1 - s->next : s->next;
        std::uint8_t* out = first + stride * std::ptrdiff_t(r) + (s->eightBit ? 4 : 16) * last;
        if (s->planes) {
            // Each sample from its plane's row, one a pixel.
            const std::uint8_t* in[5] = {};
            for (uint16_t c = 0; c < static_cast<uint16_t>(k.used); ++c)
                if (!(in[c] = s->Row(y, c)))
                    return E_FAIL;
            if (s->eightBit) {
                for (std::size_t x = 0; x < width; ++x, out += 4 * step) {
                    const std::uint8_t v = in[0][x];
                    out[0] = v;
                    out[1] = k.colour == TiffColour::Rgb ? in[1][x] : v;
                    out[2] = k.colour == TiffColour::Rgb ? in[2][x] : v;
                    if (k.colour == TiffColour::InvertedGrey)
                        out[0] = out[1] = out[2] = static_cast<std::uint8_t>(v ^ 255);
                    out[3] = k.alpha ? in[k.colourSamples][x] : 255;
                }
                continue;
            }
            auto* rgba = reinterpret_cast<float*>(out);
            float sample[5];
            for (std::size_t x = 0; x < width; ++x, rgba += 4 * step) {
                for (int c = 0; c < k.used; ++c)
                    sample[c] = static_cast<float>(TiffSampleAt(in[c], x, k));
                TiffToRgba(k, sample, s->video, rgba);
            }
            continue;
        }
        const std::uint8_t* in = s->Row(y, 0);
        if (!in)
            return E_FAIL;
        if (s->eightBit) {
            const bool rgb = k.colour == TiffColour::Rgb;
            const std::uint8_t flip = k.colour == TiffColour::InvertedGrey ? 255 : 0;
            const int alpha = k.alpha ? k.colourSamples : -1;
            for (std::size_t x = 0; x < width; ++x, in += samples, out += 4 * step)
                LayEightBitPixel(in, rgb, flip, alpha, out);
            continue;
        }
        auto* rgba = reinterpret_cast<float*>(out);
        if (k.colour == TiffColour::Rgb && !k.isFloat && k.bits == 16 && !s->video) {
            // 16-bit RGB of full-range codes, each scaled as the general road scales it.
            std::uint16_t v[4] = {};
            for (std::size_t x = 0; x < width; ++x, in += 2 * samples, rgba += 4 * step) {
                std::memcpy(v, in, 2 * std::size_t(k.used));
                for (int c = 0; c < 3; ++c)
                    rgba[c] = static_cast<float>(v[c] * k.scale);
                rgba[3] = k.alpha ? static_cast<float>(v[3] * k.scale) : 1.0f;
            }
            continue;
        }
        float sample[5];
        for (std::size_t x = 0; x < width; ++x, rgba += 4 * step) {
            for (int c = 0; c < k.used; ++c)
                sample[c] = static_cast<float>(TiffSampleAt(in, x * samples + c, k));
            TiffToRgba(k, sample, s->video, rgba);
        }
    }
    return S_OK;
}

} // namespace harlen::still
