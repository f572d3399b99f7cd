#include "exr_file_parser.h"

#include "exr_import_dialog.h"

#include "exr_stream_parser.h"

#include <corbel/file_sequence.h>
#include <corbel/image_files.h>
#include <corbel/lut_helpers.h>
#include <kestral/threads.h>
#include <platform/declared_field.h>
#include <platform/file.h>
#include <platform/text.h>
#include <tessel/edgecode.h>
#include <harlen/frame_limits.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfMultiView.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfThreading.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <string_view>
#include <sys/stat.h>

using namespace olvaris;

namespace {

bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

double RateOf(const Imf::Header& header)
{
    if (!Imf::hasFramesPerSecond(header))
        return -1.0;
    const Imf::Rational& rate = Imf::framesPerSecond(header);
    const unsigned denominator = static_cast<unsigned>(rate.d);
    return denominator ? static_cast<double>(rate.n) / denominator : -1.0;
}

} // namespace

std::string ExrFileName(const std::wstring& path)
{
    std::string native;
    DWORD error = 0;
    if (path.empty() || !platform::ToNativePath(path, native, error))
        return {};
    return native;
}

namespace {

// The header fields of one file read in order, with every length checked
// against what is left of the file before it is read or skipped.
class HeaderBytes {
public:
    HeaderBytes(std::FILE* file, std::uint64_t size) : m_file(file), m_size(size) {}

    std::uint64_t Position() const { return m_at; }
    std::uint64_t Left() const { return m_size - m_at; }
    bool Read(void* to, std::uint64_t count)
    {
        if (count > Left() || std::fread(to, 1, static_cast<std::size_t>(count), m_file) != count)
            return false;
        m_at += count;
        return true;
    }
    bool Skip(std::uint64_t count)
    {
        if (count > Left() || std::fseek(m_file, static_cast<long>(m_at + count), SEEK_SET) != 0)
            return false;
        m_at += count;
        return true;
    }
    // A name up to its terminating zero, of at most `most` characters.
    bool Name(std::string& out, std::size_t most)
    {
        out.clear();
        for (;;) {
            char c = 0;
            if (!Read(&c, 1))
                return false;
            if (c == 0)
                return true;
            if (out.size() == most)
                return false;
            out.push_back(c);
        }
    }

private:
    std::FILE* m_file;
    std::uint64_t m_size;
    std::uint64_t m_at = 0;
};

std::int64_t Little32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24);
}

// A signed 32-bit field the reader believes, taken at the file's byte `at`.
std::int64_t TakeLittle32(std::string_view name, const std::uint8_t* p, std::uint64_t at)
{
    return static_cast<std::int32_t>(platform::DeclaredLE32(name, p, at));
}

// The bytes the library reads for a value of each fixed-size type; -1 for the
// others, which it reads by the size the file gives.
int FixedValueSize(const std::string& type)
{
    static const std::pair<const char*, int> kSizes[] = {
        {"box2i", 16}, {"box2f", 16},   {"chromaticities", 32}, {"compression", 1}, {"double", 8},
        {"envmap", 1}, {"float", 4},    {"int", 4},             {"keycode", 28},    {"lineOrder", 1},
        {"m33f", 36},  {"m33d", 72},    {"m44f", 64},           {"m44d", 128},      {"rational", 8},
        {"tiledesc", 9}, {"timecode", 8}, {"v2i", 8},           {"v2f", 8},         {"v2d", 16},
        {"v3i", 12},   {"v3f", 12},     {"v3d", 24},            {"deepImageState", 1},
    };
    for (const auto& [name, bytes] : kSizes)
        if (type == name)
            return bytes;
    return -1;
}

// The values the library reads by their own structure end exactly where their
// size says, and no length inside them reaches past it.
bool ValueFitsItsSize(const std::string& type, const std::vector<std::uint8_t>& v)
{
    if (type == "chlist") {
        std::size_t i = 0;
        while (i < v.size() && v[i] != 0) {
            while (i < v.size() && v[i] != 0)
                ++i;
            if (v.size() - i < 17)
                return false;
            i += 17;
        }
        return i + 1 == v.size();
    }
    if (type == "stringvector") {
        std::size_t i = 0;
        while (i < v.size()) {
            if (v.size() - i < 4)
                return false;
            const std::int64_t length = Little32(&v[i]);
            i += 4;
            if (length < 0 || static_cast<std::uint64_t>(length) > v.size() - i)
                return false;
            i += static_cast<std::size_t>(length);
        }
        return true;
    }
    if (type == "preview") {
        if (v.size() < 8)
            return false;
        const std::uint64_t w = static_cast<std::uint32_t>(Little32(&v[0]));
        const std::uint64_t h = static_cast<std::uint32_t>(Little32(&v[4]));
        return w * h * 4 == v.size() - 8;
    }
    return true;
}

// What one part's header claims.
struct PartClaim {
    bool window = false;
    std::int64_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool display = false;
    std::int64_t displayXMin = 0, displayYMin = 0, displayXMax = 0, displayYMax = 0;
    int compression = 0;
    bool tiled = false;
    bool deep = false;
    bool tiles = false;
    std::uint64_t tileWidth = 0, tileHeight = 0;
    int levelMode = 0, roundingMode = 0;
    std::int64_t chunkCount = -1;
    std::vector<std::uint8_t> channels;
    std::uint64_t channelsAt = 0; // where the channel list's value lies in the file
};

// The scan lines one chunk of each compression holds.
std::uint64_t LinesPerChunk(int compression)
{
    switch (compression) {
    case 3: case 5: return 16;          // ZIP, PXR24
    case 4: case 6: case 7: case 8: return 32; // PIZ, B44, B44A, DWAA
    case 9: return 256;                 // DWAB
    default: return 1;                  // none, RLE, ZIPS
    }
}

std::uint64_t LevelCount(std::uint64_t size, int rounding)
{
    std::uint64_t levels = 1;
    while ((std::uint64_t(1) << (levels - 1)) < size && (rounding == 1 || (std::uint64_t(1) << levels) <= size))
        ++levels;
    return levels;
}

std::uint64_t LevelSize(std::uint64_t size, std::uint64_t level, int rounding)
{
    const std::uint64_t s = rounding == 1 ? (size + (std::uint64_t(1) << level) - 1) >> level : size >> level;
    return std::max<std::uint64_t>(s, 1);
}

// The tiles along one side over its first `levels` levels.
std::uint64_t TilesAlong(std::uint64_t size, std::uint64_t tile, int rounding, std::uint64_t levels)
{
    std::uint64_t tiles = 0;
    for (std::uint64_t l = 0; l < levels; ++l)
        tiles += (LevelSize(size, l, rounding) + tile - 1) / tile;
    return tiles;
}

// The offset-table entries of a part and the pixel bytes it stores; false when
// a claim is out of range.
bool PartNeeds(const PartClaim& part, std::uint64_t& chunks, std::uint64_t& stored)
{
    if (!part.window || part.xMax < part.xMin || part.yMax < part.yMin)
        return false;
    const std::uint64_t w = static_cast<std::uint64_t>(part.xMax - part.xMin) + 1;
    const std::uint64_t h = static_cast<std::uint64_t>(part.yMax - part.yMin) + 1;
    if (FAILED(harlen::CheckClaimedFrame(w, h, 0, 0, false)))
        return false;
    stored = 0;
    std::uint64_t pixelBytes = 0, channelCount = 0;
    const std::vector<std::uint8_t>& c = part.channels;
    std::size_t i = 0;
    for (;;) {
        if (i >= c.size()) {
            harlen::SayWhyRefused(c.empty() ? L"its header has no channel list (channels)"
                                            : L"its channel list (channels) ends inside an entry");
            return false;
        }
        if (c[i] == 0)
            break;
        while (i < c.size() && c[i] != 0)
            ++i;
        if (c.size() - i < 17) {
            harlen::SayWhyRefused(L"its channel list (channels) ends inside an entry");
            return false;
        }
        const std::uint64_t at = part.channelsAt + i;
        const std::int64_t type = TakeLittle32("pixel type of a channel", &c[i + 1], at + 1);
        const std::int64_t xs = TakeLittle32("x sampling of a channel", &c[i + 9], at + 9);
        const std::int64_t ys = TakeLittle32("y sampling of a channel", &c[i + 13], at + 13);
        if (type < 0 || type > 2 || xs < 1 || ys < 1) {
            harlen::SayWhyRefused(L"its channel list (channels) gives a channel of type " + std::to_wstring(type) +
                                  L" sampled " + std::to_wstring(xs) + L" x " + std::to_wstring(ys) +
                                  L", of types 0 to 2 sampled 1 or more");
            return false;
        }
        const std::uint64_t samples = (w + static_cast<std::uint64_t>(xs) - 1) / static_cast<std::uint64_t>(xs) *
                                      ((h + static_cast<std::uint64_t>(ys) - 1) / static_cast<std::uint64_t>(ys));
        stored += samples * (type == 1 ? 2 : 4);
        pixelBytes += type == 1 ? 2 : 4;
        ++channelCount;
        if (stored > harlen::kMaxFrameBytes * 64)
            return false;
        i += 17;
    }
    // A deep part stores a sample count for every pixel of its data window
    // before any sample, and the library holds them all.
    if (part.deep)
        stored = w * h * 4;
    if (part.tiled) {
        if (!part.tiles || part.tileWidth < 1 || part.tileHeight < 1 || part.levelMode > 2 || part.roundingMode > 1) {
            harlen::SayWhyRefused(part.tiles ? L"its tile description (tiles) gives a tile of " +
                                                   harlen::GroupedDigits(part.tileWidth) + L" x " +
                                                   harlen::GroupedDigits(part.tileHeight) + L" pixels, level mode " +
                                                   std::to_wstring(part.levelMode) + L" and rounding mode " +
                                                   std::to_wstring(part.roundingMode)
                                             : L"its header says it is tiled but has no tile description (tiles)");
            return false;
        }
        // A tile may be wider or taller than a small picture, as writers keep one tile
        // size for every picture, but one beyond both the picture and any size they
        // choose only makes the library reserve for it.
        constexpr std::uint64_t kLargestChosenTile = 1024;
        if ((part.tileWidth > w && part.tileWidth > kLargestChosenTile) ||
            (part.tileHeight > h && part.tileHeight > kLargestChosenTile)) {
            harlen::SayWhyRefused(L"its tile of " + harlen::GroupedDigits(part.tileWidth) + L" x " +
                                  harlen::GroupedDigits(part.tileHeight) + L" pixels is larger than the picture of " +
                                  harlen::GroupedDigits(w) + L" x " + harlen::GroupedDigits(h) + L" pixels it tiles");
            return false;
        }
        if (FAILED(harlen::CheckClaimedFrame(part.tileWidth, part.tileHeight, 0, 0, false)))
            return false;
        // The library reserves a tile's pixels of every channel for each tile it
        // reads at once: a tile may take what one of the largest chosen size
        // takes at four float channels, or the picture's own bytes where they
        // are more, but not the bytes of a tile of many channels over a small picture.
        const std::uint64_t tileBytes = std::uint64_t(part.tileWidth) * part.tileHeight * pixelBytes;
        constexpr std::uint64_t kChosenTileBytes = kLargestChosenTile * kLargestChosenTile * 16;
        if (tileBytes > std::max(kChosenTileBytes, stored)) {
            harlen::SayWhyRefused(L"its tile of " + harlen::GroupedDigits(part.tileWidth) + L" x " +
                                  harlen::GroupedDigits(part.tileHeight) + L" pixels of " +
                                  harlen::GroupedDigits(channelCount) + L" channels takes " +
                                  harlen::GroupedDigits(tileBytes) + L" bytes, more than the picture of " +
                                  harlen::GroupedDigits(w) + L" x " + harlen::GroupedDigits(h) + L" pixels it tiles");
            return false;
        }
        const int r = part.roundingMode;
        if (part.levelMode == 0) {
            chunks = TilesAlong(w, part.tileWidth, r, 1) * TilesAlong(h, part.tileHeight, r, 1);
        } else if (part.levelMode == 1) {
            const std::uint64_t levels = LevelCount(std::max(w, h), r);
            chunks = 0;
            for (std::uint64_t l = 0; l < levels; ++l)
                chunks += TilesAlong(LevelSize(w, l, r), part.tileWidth, r, 1) *
                          TilesAlong(LevelSize(h, l, r), part.tileHeight, r, 1);
        } else {
            chunks = TilesAlong(w, part.tileWidth, r, LevelCount(w, r)) *
                     TilesAlong(h, part.tileHeight, r, LevelCount(h, r));
        }
    } else {
        const std::uint64_t lines = LinesPerChunk(part.compression);
        chunks = (h + lines - 1) / lines;
    }
    if (part.chunkCount >= 0)
        chunks = std::max(chunks, static_cast<std::uint64_t>(part.chunkCount));
    return true;
}

// The samples of a channel sampled every `s` pixels from `a` to `b`.
std::uint64_t SamplesIn(std::int64_t a, std::int64_t b, std::int64_t s)
{
    const auto floorDiv = [](std::int64_t x, std::int64_t d) { return x / d - (x % d != 0 && (x < 0) != (d < 0)); };
    return static_cast<std::uint64_t>(floorDiv(b, s) - floorDiv(a - 1, s));
}

// The levels a part's tiles have across: one, or as many as its level mode makes of its
// width (of its longer side for a mip-map, whose levels halve both at once).
std::uint64_t LevelsAcross(const PartClaim& part)
{
    const std::uint64_t w = static_cast<std::uint64_t>(part.xMax - part.xMin) + 1;
    const std::uint64_t h = static_cast<std::uint64_t>(part.yMax - part.yMin) + 1;
    return part.levelMode == 0   ? 1
           : part.levelMode == 1 ? LevelCount(std::max(w, h), part.roundingMode)
                                 : LevelCount(w, part.roundingMode);
}

// Why a tile chunk's coordinates (tile x, tile y, level x, level y) name no
// tile of its part, in the words the library reads them by; empty when they
// name one. Levels are checked first, as a tile count is made from a level,
// each against its side's count, then as a pair against the part's level mode.
std::wstring TileOutsidePart(const PartClaim& part, const std::int64_t* coordinate)
{
    const std::uint64_t w = static_cast<std::uint64_t>(part.xMax - part.xMin) + 1;
    const std::uint64_t h = static_cast<std::uint64_t>(part.yMax - part.yMin) + 1;
    const int r = part.roundingMode;
    const std::uint64_t levelsX = LevelsAcross(part);
    const std::uint64_t levelsY = part.levelMode == 0   ? 1
                                  : part.levelMode == 1 ? levelsX
                                                        : LevelCount(h, r);
    const auto outside = [](const wchar_t* name, std::int64_t value, std::uint64_t count) {
        return value < 0 || static_cast<std::uint64_t>(value) >= count
                   ? L"tile " + std::wstring(name) + L" " + std::to_wstring(value) + L", where its part has " +
                         (count == 1 ? std::wstring(L"only 0") : L"0 to " + std::to_wstring(count - 1))
                   : std::wstring();
    };
    if (std::wstring why = outside(L"x level number", coordinate[2], levelsX); !why.empty())
        return why;
    if (std::wstring why = outside(L"y level number", coordinate[3], levelsY); !why.empty())
        return why;
    // A mip-map's level halves both sides at once: its two numbers are one.
    if (part.levelMode == 1 && coordinate[2] != coordinate[3])
        return L"tile level numbers " + std::to_wstring(coordinate[2]) + L" and " + std::to_wstring(coordinate[3]) +
               L", where its part is a mip-map, whose levels are numbered alike along both sides";
    const std::uint64_t tilesX =
        TilesAlong(LevelSize(w, static_cast<std::uint64_t>(coordinate[2]), r), part.tileWidth, r, 1);
    const std::uint64_t tilesY =
        TilesAlong(LevelSize(h, static_cast<std::uint64_t>(coordinate[3]), r), part.tileHeight, r, 1);
    if (std::wstring why = outside(L"x coordinate", coordinate[0], tilesX); !why.empty())
        return why;
    return outside(L"y coordinate", coordinate[1], tilesY);
}

// The tile (x, y, level x, level y) a tiled part's offset table holds at its
// `place`: level by level (a rip-map's levels of one y level number together),
// in each the tiles row by row, as the library lays the table out. False for a
// place past the part's tiles.
bool TileAtPlace(const PartClaim& part, std::uint64_t place, std::int64_t* coordinate)
{
    const std::uint64_t w = static_cast<std::uint64_t>(part.xMax - part.xMin) + 1;
    const std::uint64_t h = static_cast<std::uint64_t>(part.yMax - part.yMin) + 1;
    const int r = part.roundingMode;
    const std::uint64_t levelsX = LevelsAcross(part);
    const std::uint64_t levelsY = part.levelMode == 2 ? LevelCount(h, r) : 1;
    for (std::uint64_t ly = 0; ly < levelsY; ++ly)
        for (std::uint64_t lx = 0; lx < levelsX; ++lx) {
            const std::uint64_t levelY = part.levelMode == 1 ? lx : ly;
            const std::uint64_t across = TilesAlong(LevelSize(w, lx, r), part.tileWidth, r, 1);
            const std::uint64_t tiles = across * TilesAlong(LevelSize(h, levelY, r), part.tileHeight, r, 1);
            if (place < tiles) {
                coordinate[0] = static_cast<std::int64_t>(place % across);
                coordinate[1] = static_cast<std::int64_t>(place / across);
                coordinate[2] = static_cast<std::int64_t>(lx);
                coordinate[3] = static_cast<std::int64_t>(levelY);
                return true;
            }
            place -= tiles;
        }
    return false;
}

// The bytes of an uncompressed chunk of a flat part: the line at `coordinate[0]`,
// or the tile `coordinate` gives (x, y, level x, level y) within the part.
std::uint64_t UncompressedChunkBytes(const PartClaim& part, const std::int64_t* coordinate)
{
    std::uint64_t bytes = 0;
    const std::vector<std::uint8_t>& c = part.channels;
    const std::uint64_t w = static_cast<std::uint64_t>(part.xMax - part.xMin) + 1;
    const std::uint64_t h = static_cast<std::uint64_t>(part.yMax - part.yMin) + 1;
    for (std::size_t i = 0; i < c.size() && c[i] != 0;) {
        while (i < c.size() && c[i] != 0)
            ++i;
        if (c.size() - i < 17)
            break;
        const std::int64_t type = Little32(&c[i + 1]);
        const std::int64_t xs = std::max<std::int64_t>(1, Little32(&c[i + 9]));
        const std::int64_t ys = std::max<std::int64_t>(1, Little32(&c[i + 13]));
        const std::uint64_t sample = type == 1 ? 2 : 4;
        i += 17;
        if (!part.tiled) {
            const std::int64_t y = coordinate[0];
            if (y % ys == 0)
                bytes += SamplesIn(part.xMin, part.xMax, xs) * sample;
            continue;
        }
        // Tiles sample every pixel; a tile at a level's edge is cut to the level.
        const int r = part.roundingMode;
        const std::uint64_t levelW = LevelSize(w, static_cast<std::uint64_t>(coordinate[2]), r);
        const std::uint64_t levelH = LevelSize(h, static_cast<std::uint64_t>(coordinate[3]), r);
        const std::uint64_t x0 = static_cast<std::uint64_t>(coordinate[0]) * part.tileWidth;
        const std::uint64_t y0 = static_cast<std::uint64_t>(coordinate[1]) * part.tileHeight;
        const std::uint64_t dx = x0 < levelW ? std::min(part.tileWidth, levelW - x0) : 0;
        const std::uint64_t dy = y0 < levelH ? std::min(part.tileHeight, levelH - y0) : 0;
        bytes += dx * dy * sample;
    }
    return bytes;
}

// Both windows of a part in order, each within the frame ceiling: the data
// window is what the library decodes, the display window the frame delivered.
HRESULT WindowsFit(const PartClaim& part)
{
    if (!part.window || !part.display)
        return harlen::RefuseDamaged(part.window ? L"its header has no display window (displayWindow)"
                                                 : L"its header has no data window (dataWindow)");
    const auto inverted = [](const wchar_t* name, std::int64_t xMin, std::int64_t yMin, std::int64_t xMax,
                             std::int64_t yMax) {
        return harlen::RefuseDamaged(L"its " + std::wstring(name) + L" runs from " + std::to_wstring(xMin) + L", " +
                                     std::to_wstring(yMin) + L" back to " + std::to_wstring(xMax) + L", " +
                                     std::to_wstring(yMax));
    };
    if (part.xMax < part.xMin || part.yMax < part.yMin)
        return inverted(L"data window (dataWindow)", part.xMin, part.yMin, part.xMax, part.yMax);
    if (part.displayXMax < part.displayXMin || part.displayYMax < part.displayYMin)
        return inverted(L"display window (displayWindow)", part.displayXMin, part.displayYMin, part.displayXMax,
                        part.displayYMax);
    if (HRESULT hr = harlen::CheckClaimedFrame(static_cast<std::uint64_t>(part.xMax - part.xMin) + 1,
                                               static_cast<std::uint64_t>(part.yMax - part.yMin) + 1, 0, 0, false);
        FAILED(hr))
        return hr;
    const std::uint64_t width = static_cast<std::uint64_t>(part.displayXMax - part.displayXMin) + 1;
    const std::uint64_t height = static_cast<std::uint64_t>(part.displayYMax - part.displayYMin) + 1;
    if (HRESULT hr = harlen::CheckClaimedFrame(width, height, 0, 0, false); FAILED(hr))
        return hr;
    // The frame is delivered as float RGBA the size of the display window.
    return harlen::CheckImageHolds(L"display window", width, height, 4 * sizeof(float));
}

} // namespace

HRESULT CheckExrFile(const std::string& name)
{
    std::FILE* file = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
    if (!file)
        return E_FAIL;
    struct Close {
        std::FILE* f;
        ~Close() { std::fclose(f); }
    } close{file};
    struct stat info {};
    if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return E_FAIL;
    HeaderBytes in(file, static_cast<std::uint64_t>(info.st_size));
    const auto fileBytes = static_cast<std::uint64_t>(info.st_size);
    // Where the header ends before its list of attributes does.
    const auto cutShort = [&] {
        return harlen::RefuseDamaged(L"it ends inside its header, after " + harlen::GroupedDigits(fileBytes) +
                                     L" bytes");
    };
    std::uint8_t head[8];
    if (!in.Read(head, 8))
        return harlen::RefuseDamaged(harlen::HeaderCutShort(fileBytes, 8));
    if (Little32(head) != 20000630)
        return harlen::RefuseDamaged(harlen::NotOfFormat(L"an OpenEXR"));
    if (head[4] != 2)
        return harlen::RefuseDamaged(L"its version field holds " + std::to_wstring(head[4]) + L", not 2");
    const std::uint32_t flags = static_cast<std::uint32_t>(Little32(head + 4)) & ~0xFFu;
    const bool multipart = (flags & 0x1000) != 0;
    const std::size_t longest = (flags & 0x400) ? 255 : 31;
    std::vector<PartClaim> parts;
    for (;;) {
        PartClaim part;
        part.tiled = !multipart && (flags & 0x200);
        part.deep = !multipart && (flags & 0x800);
        bool any = false;
        for (;;) {
            std::string attribute, type;
            if (!in.Name(attribute, longest))
                return in.Left() == 0 ? cutShort()
                                      : harlen::RefuseDamaged(L"an attribute's name is longer than " +
                                                              std::to_wstring(longest) + L" characters");
            if (attribute.empty())
                break;
            any = true;
            const std::wstring named =
                L"its attribute \"" + platform::FromUtf8(platform::EscapedName(attribute)) + L"\"";
            std::uint8_t sizeBytes[4];
            if (!in.Name(type, longest) || !in.Read(sizeBytes, 4))
                return in.Left() == 0 ? cutShort()
                                      : harlen::RefuseDamaged(named + L" has a type name longer than " +
                                                              std::to_wstring(longest) + L" characters");
            const std::int64_t size = TakeLittle32("size of an attribute", sizeBytes, in.Position() - 4);
            const std::wstring sizeText = size < 0 ? L"-" + harlen::GroupedDigits(static_cast<std::uint64_t>(-size))
                                                   : harlen::GroupedDigits(static_cast<std::uint64_t>(size));
            if (size < 0 || static_cast<std::uint64_t>(size) > in.Left())
                return harlen::RefuseDamaged(named + L" claims " + sizeText + L" bytes, of " +
                                             harlen::GroupedDigits(in.Left()) + L" left in the file");
            // The library reads a value of a type it knows by that type's own
            // layout, whatever size the file gives it: a size that differs would
            // set its reading and this walk at different places.
            if (const int fixed = FixedValueSize(type); fixed >= 0 && size != fixed)
                return harlen::RefuseDamaged(named + L" of type " + platform::FromUtf8(type) + L" claims " + sizeText +
                                             L" bytes, not " + std::to_wstring(fixed));
            std::vector<std::uint8_t> value;
            const bool wanted = attribute == "dataWindow" || attribute == "displayWindow" ||
                                attribute == "compression" || attribute == "tiles" || attribute == "chunkCount" ||
                                attribute == "type" || type == "chlist" || type == "stringvector" || type == "preview";
            if (!wanted) {
                if (!in.Skip(static_cast<std::uint64_t>(size)))
                    return E_FAIL;
                continue;
            }
            value.resize(static_cast<std::size_t>(size));
            const std::uint64_t valueAt = in.Position();
            const auto take = [&](const char* name, std::size_t i) {
                return TakeLittle32(attribute + " " + name, &value[i], valueAt + i);
            };
            if (!in.Read(value.data(), value.size()) || !ValueFitsItsSize(type, value))
                return harlen::RefuseDamaged(named + L" of type " + platform::FromUtf8(type) +
                                             L" does not fit its size");
            if (attribute == "dataWindow" && type == "box2i" && size == 16) {
                part.window = true;
                part.xMin = take("xMin", 0), part.yMin = take("yMin", 4);
                part.xMax = take("xMax", 8), part.yMax = take("yMax", 12);
            } else if (attribute == "displayWindow" && type == "box2i" && size == 16) {
                part.display = true;
                part.displayXMin = take("xMin", 0), part.displayYMin = take("yMin", 4);
                part.displayXMax = take("xMax", 8), part.displayYMax = take("yMax", 12);
            } else if (attribute == "compression" && size == 1) {
                part.compression = value[0];
            } else if (attribute == "tiles" && type == "tiledesc" && size == 9) {
                part.tiles = true;
                part.tileWidth = static_cast<std::uint32_t>(take("x size", 0));
                part.tileHeight = static_cast<std::uint32_t>(take("y size", 4));
                part.levelMode = value[8] & 0x0F;
                part.roundingMode = value[8] >> 4;
            } else if (attribute == "chunkCount" && size == 4) {
                part.chunkCount = take("value", 0);
                if (part.chunkCount < 0)
                    return E_FAIL;
            } else if (attribute == "type" && multipart) {
                const std::string kind(value.begin(), value.end());
                part.tiled = kind == "tiledimage" || kind == "deeptile";
                part.deep = kind == "deepscanline" || kind == "deeptile";
            } else if (attribute == "channels" && type == "chlist") {
                part.channels = std::move(value);
                part.channelsAt = valueAt;
            }
        }
        if (!any) {
            if (parts.empty())
                return harlen::RefuseDamaged(L"its header holds no attributes");
            break; // the empty header that ends a multi-part file's list
        }
        parts.push_back(std::move(part));
        if (!multipart)
            break;
    }
    // Every offset table must be in the file after the headers, and the pixels
    // each part stores must be able to come from what follows the tables.
    std::uint64_t tableBytes = 0;
    std::uint64_t storedBytes = 0;
    bool compressed = false;
    std::vector<std::uint64_t> partChunks;
    for (const PartClaim& part : parts) {
        if (HRESULT hr = WindowsFit(part); FAILED(hr))
            return hr;
        std::uint64_t chunks = 0, stored = 0;
        if (!PartNeeds(part, chunks, stored))
            return E_FAIL;
        partChunks.push_back(chunks);
        tableBytes += chunks * 8;
        if (tableBytes > in.Left())
            return harlen::RefuseDamaged(L"its offset table of " + harlen::GroupedDigits(chunks) +
                                         L" chunks is longer than the " + harlen::GroupedDigits(in.Left()) +
                                         L" bytes after its header");
        storedBytes += stored;
        compressed = compressed || part.compression != 0 || part.deep;
    }
    const std::uint64_t dataBytes = in.Left() - tableBytes;
    const std::uint64_t room = compressed ? dataBytes * harlen::kMaxCompressionRatio : dataBytes;
    if (storedBytes > room)
        return harlen::RefuseDamaged(L"its header claims " + harlen::GroupedDigits(storedBytes) +
                                     L" bytes of pixels, which the " + harlen::GroupedDigits(dataBytes) +
                                     L" bytes after its offset tables cannot hold");
    // A chunk whose offset lies past the tables or the end of the file was cut
    // off or never written: the frame would fail at its read.
    const std::uint64_t dataStart = in.Position() + tableBytes;
    const std::uint64_t chunks = tableBytes / 8;
    std::vector<std::uint64_t> table(static_cast<std::size_t>(chunks));
    std::uint8_t offsets[8 * 512];
    bool rebuilt = false;
    for (std::uint64_t chunk = 0; chunk < chunks;) {
        const std::uint64_t count = std::min<std::uint64_t>(chunks - chunk, sizeof offsets / 8);
        const std::uint64_t tableAt = in.Position();
        if (!in.Read(offsets, count * 8))
            return E_FAIL;
        for (std::uint64_t i = 0; i < count; ++i, ++chunk) {
            table[chunk] = platform::DeclaredLE64("offset table entry", offsets + 8 * i, tableAt + 8 * i);
            rebuilt = rebuilt || table[chunk] == 0 || table[chunk] >> 63;
        }
    }
    // Each chunk ends inside the file, as the sizes its own header gives say:
    // its part number in a multi-part file, its line or tile coordinates, then
    // one size of data, or a deep chunk's three of which two are stored. An
    // uncompressed chunk is exactly as long as its lines or its tile. The end
    // of the chunk at `offset` of the part the table gives, or 0 with the words.
    // `place` is the chunk's entry in its part's table, or past every tile when the
    // chunks are walked.
    const auto chunkEnd = [&](std::uint64_t offset, std::size_t tablePart, std::uint64_t place) -> std::uint64_t {
        std::uint8_t head[20 + 24];
        const bool tiled = parts[tablePart].tiled, deep = parts[tablePart].deep;
        const std::uint64_t coordinates = (multipart ? 4 : 0) + (tiled ? 16 : 4);
        const std::uint64_t sizes = deep ? 24 : 4;
        if (offset + coordinates + sizes > fileBytes || ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0 ||
            std::fread(head, 1, static_cast<std::size_t>(coordinates + sizes), file) != coordinates + sizes) {
            harlen::RefuseDamaged(harlen::PixelDataCutShort(fileBytes, offset + coordinates + sizes));
            return 0;
        }
        const auto size64 = [&](std::uint64_t at) {
            return (static_cast<std::uint64_t>(Little32(head + at)) & 0xFFFFFFFFu) |
                   static_cast<std::uint64_t>(Little32(head + at + 4)) << 32;
        };
        const std::uint64_t first =
            deep ? size64(coordinates)
                 : platform::DeclaredLE32("size of a chunk's data", head + coordinates, offset + coordinates);
        const std::uint64_t second = deep ? size64(coordinates + 8) : 0;
        const std::uint64_t start = offset + coordinates + sizes;
        if (first > fileBytes - start || second > fileBytes - start - first) {
            harlen::RefuseDamaged(harlen::PixelDataCutShort(
                fileBytes, first > UINT64_MAX - start - second || second > UINT64_MAX - start ? UINT64_MAX
                                                                                              : start + first + second));
            return 0;
        }
        const PartClaim& part = parts[tablePart];
        std::int64_t coordinate[4] = {};
        for (int i = 0; i < (tiled ? 4 : 1); ++i)
            coordinate[i] = Little32(head + (multipart ? 4 : 0) + 4 * i);
        if (tiled) {
            if (const std::wstring why = TileOutsidePart(part, coordinate); !why.empty()) {
                harlen::RefuseDamaged(L"its chunk at byte " + harlen::GroupedDigits(offset) + L" gives " + why);
                return 0;
            }
            // The library reads a tile by its place in the table and takes only the
            // chunk that names that tile.
            std::int64_t expected[4] = {};
            if (TileAtPlace(part, place, expected) && !std::equal(coordinate, coordinate + 4, expected)) {
                const auto tile = [](const std::int64_t* c) {
                    return L"tile " + std::to_wstring(c[0]) + L", " + std::to_wstring(c[1]) + L" of level " +
                           std::to_wstring(c[2]) + L", " + std::to_wstring(c[3]);
                };
                harlen::RefuseDamaged(L"its chunk at byte " + harlen::GroupedDigits(offset) + L" gives " +
                                      tile(coordinate) + L", where its offset table puts " + tile(expected));
                return 0;
            }
        }
        // A chunk of lines or a tile the table lists holds a byte at least, however
        // it is coded: the library would take none and leave its pixels as they were.
        if (first == 0 && !deep && place != UINT64_MAX) {
            harlen::RefuseDamaged(L"its chunk at byte " + harlen::GroupedDigits(offset) + L" holds no bytes");
            return 0;
        }
        if (part.compression == 0 && !deep) {
            const std::uint64_t want = UncompressedChunkBytes(part, coordinate);
            if (first != want) {
                harlen::RefuseDamaged(L"its uncompressed chunk at byte " + harlen::GroupedDigits(offset) +
                                      L" holds " + harlen::GroupedDigits(first) + L" bytes, not the " +
                                      harlen::GroupedDigits(want) + (tiled ? L" of its tile" : L" of its lines"));
                return 0;
            }
        }
        return start + first + second;
    };
    // A table holding an offset of 0 or less is one the library rebuilds by
    // walking the chunks from the first: the walk must find every one.
    std::vector<std::size_t> partOf(table.size());
    for (std::size_t chunk = 0, part = 0, partEnd = static_cast<std::size_t>(partChunks[0]); chunk < table.size();
         ++chunk) {
        while (chunk >= partEnd && part + 1 < partChunks.size())
            partEnd += static_cast<std::size_t>(partChunks[++part]);
        partOf[chunk] = part;
    }
    if (rebuilt) {
        std::uint64_t at = dataStart;
        for (std::size_t chunk = 0; chunk < table.size(); ++chunk) {
            if (at >= fileBytes)
                return harlen::RefuseDamaged(L"its offset table has an entry of 0, and its chunks, walked from the "
                                             L"first, end at byte " +
                                             harlen::GroupedDigits(at) + L" after " + harlen::GroupedDigits(chunk) +
                                             L" of its " + harlen::GroupedDigits(table.size()));
            if ((at = chunkEnd(at, partOf[chunk], UINT64_MAX)) == 0)
                return E_FAIL;
        }
        return S_OK;
    }
    for (std::size_t chunk = 0; chunk < table.size(); ++chunk) {
        const std::uint64_t offset = table[chunk];
        if (offset < dataStart)
            return harlen::RefuseDamaged(L"its offset table puts chunk " + harlen::GroupedDigits(chunk) +
                                         L" at byte " + harlen::GroupedDigits(offset) +
                                         L", inside its header and offset tables, which end at byte " +
                                         harlen::GroupedDigits(dataStart));
        if (offset >= fileBytes)
            return harlen::RefuseDamaged(L"its offset table puts chunk " + harlen::GroupedDigits(chunk) +
                                         L" at byte " + harlen::GroupedDigits(offset) + L", outside the " +
                                         harlen::GroupedDigits(fileBytes - std::min(dataStart, fileBytes)) +
                                         L" bytes of pixel data after the tables");
    }
    std::uint64_t lastEnd = dataStart;
    for (std::size_t chunk = 0, first = 0; chunk < table.size(); ++chunk) {
        if (chunk > 0 && partOf[chunk] != partOf[chunk - 1])
            first = chunk;
        const std::uint64_t end = chunkEnd(table[chunk], partOf[chunk], chunk - first);
        if (end == 0)
            return E_FAIL;
        lastEnd = std::max(lastEnd, end);
    }
    // A chunk after those the table lists (its head, and the bytes its size
    // gives, in the file) is a picture of more chunks than the header gives: a
    // tile's size that grew, a window that shrank.
    const PartClaim& last = parts.back();
    const std::uint64_t coordinates = (multipart ? 4 : 0) + (last.tiled ? 16 : 4);
    std::uint8_t size[4];
    if (!last.deep && lastEnd + coordinates + 4 < fileBytes &&
        ::fseeko(file, static_cast<off_t>(lastEnd + coordinates), SEEK_SET) == 0 && std::fread(size, 1, 4, file) == 4) {
        const std::uint64_t bytes = static_cast<std::uint32_t>(Little32(size));
        if (bytes > 0 && bytes <= fileBytes - lastEnd - coordinates - 4)
            return harlen::RefuseDamaged(L"its offset table lists " + harlen::GroupedDigits(table.size()) +
                                         L" chunks, and another of " + harlen::GroupedDigits(bytes) +
                                         L" bytes follows them at byte " + harlen::GroupedDigits(lastEnd));
    }
    return S_OK;
}

CKQEXRFileParser::CKQEXRFileParser() : RefCounted(0)
{
    Imf::setGlobalThreadCount(static_cast<int>(KQGetNumProcessors()));
}

STDMETHODIMP CKQEXRFileParser::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKQMediaFileParser)
        *ppv = static_cast<IKQMediaFileParser*>(this);
    else if (riid == IID_IKQParserSourceInfo)
        *ppv = static_cast<IKQParserSourceInfo*>(this);
    else if (riid == IID_IKQColorManagedParser)
        *ppv = static_cast<IKQColorManagedParser*>(this);
    else if (riid == IID_IKQMetaDataParser)
        *ppv = static_cast<IKQMetaDataParser*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

std::wstring CKQEXRFileParser::GetFrameFileName(LONG index) const
{
    if (!m_files.List())
        return index == 0 ? m_path : std::wstring();
    if (m_files.Count() == 0)
        return {};
    return index >= 0 ? m_files.NameOf(static_cast<ULONG>(index)) : m_files.FirstExisting();
}

HRESULT CKQEXRFileParser::ScanLayers()
{
    try {
        const std::string frameName = ExrFileName(GetFrameFileName(0));
        if (HRESULT hr = CheckExrFile(frameName); FAILED(hr))
            return hr;
        Imf::RgbaInputFile file(frameName.c_str(), Imf::globalThreadCount());
        const Imf::Header& header = file.header();
        LayerEntry base;
        base.displayName = Imf::hasMultiView(header) ? Imf::defaultViewName(Imf::multiView(header)) : "Default";
        base.pixelType = 1;
        base.readAsRgba = true;
        m_layers[0] = base;
        std::set<std::string> names;
        header.channels().layers(names);
        int k = 1;
        for (const std::string& layer : names) {
            // The table holds the default image and 49 layers; later layers are not offered.
            if (k >= kLayerTableSize)
                break;
            LayerEntry entry;
            entry.displayName = layer;
            static const char* const kSuffix[4] = {".r", ".g", ".b", ".a"};
            Imf::ChannelList::ConstIterator first, last;
            header.channels().channelsInLayer(layer, first, last);
            for (auto it = first; it != last; ++it) {
                const std::string full = it.name();
                for (int c : {kAlpha, kBlue, kGreen, kRed}) {
                    if (SameText(full, layer + kSuffix[c])) {
                        entry.channel[c] = full;
                        entry.present[c] = true;
                        break;
                    }
                }
                entry.pixelType = static_cast<std::int32_t>(it.channel().type);
                entry.xSampling = it.channel().xSampling;
                entry.ySampling = it.channel().ySampling;
                entry.linear = it.channel().pLinear;
            }
            const bool* p = entry.present;
            if (p[kRed] && p[kGreen] && p[kBlue] && p[kAlpha])
                entry.displayName += "(RGBA)";
            else if (p[kRed] && p[kGreen] && p[kBlue])
                entry.displayName += "(RGB)";
            else if (p[kRed] && p[kGreen])
                entry.displayName += "(RG)";
            else if (p[kRed])
                entry.displayName += "(R)";
            entry.readAsRgba = !(p[kRed] || p[kGreen] || p[kBlue] || p[kAlpha]);
            m_layers[k++] = entry;
        }
        m_filled = k;
        m_settings.entryCount = k;
        m_settings.selected = m_layers[0];
        return S_OK;
    } catch (const std::exception& error) {
        // The library's own words say what it found wrong.
        harlen::SayWhyRefused(L"the OpenEXR library cannot read it: " + platform::FromUtf8(error.what()));
        return E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

STDMETHODIMP CKQEXRFileParser::Open(LPCWSTR path, ULONG mode, ULONG)
{
    return OpenFile(path, mode);
}

STDMETHODIMP CKQEXRFileParser::OpenFileList(IKQFileList* list, ULONG mode)
{
    if (!list)
        return E_POINTER;
    m_path.clear();
    m_files.Hold(list);
    m_mode = mode & KQ_OPEN_FLAGS_MASK;
    // A frame past the ceiling keeps its own code, which the scan names.
    const HRESULT hr = ScanLayers();
    return hr == harlen::KQ_E_FRAME_TOO_LARGE ? hr : FAILED(hr) ? E_FAIL : S_OK;
}

STDMETHODIMP CKQEXRFileParser::OpenFile(LPCWSTR path, ULONG mode)
{
    m_path = path ? path : L"";
    IKQFileList* list = (mode & KQ_OPEN_SINGLE_FILE) || !path ? nullptr : KQGetFileListFromPattern(path);
    m_files.Hold(list);
    if (list)
        list->Release();
    m_mode = mode & KQ_OPEN_FLAGS_MASK;
    // A frame past the ceiling keeps its own code, which the scan names.
    const HRESULT hr = ScanLayers();
    return hr == harlen::KQ_E_FRAME_TOO_LARGE ? hr : FAILED(hr) ? E_FAIL : S_OK;
}

STDMETHODIMP CKQEXRFileParser::Close()
{
    m_files.Hold(nullptr);
    m_path.clear();
    m_mode = 0;
    return S_OK;
}

STDMETHODIMP CKQEXRFileParser::CanOpen(LPCWSTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::HasStream(ULONG type, BOOL* count)
{
    if (!count)
        return E_POINTER;
    *count = type == KQ_STREAM_IMAGE ? UsableEntries() + 1 : 0;
    return S_OK;
}

int CKQEXRFileParser::UsableEntries() const
{
    return std::clamp(m_settings.entryCount, 0, m_filled);
}

STDMETHODIMP CKQEXRFileParser::SetStreamFormat(ULONG type, ULONG, void* format)
{
    auto* record = static_cast<tagKQImageStreamFormat*>(format);
    if (type != KQ_STREAM_IMAGE || !record || record->size != KQ_IMAGE_STREAM_FORMAT_SIZE)
        return E_INVALIDARG;
    if (record->pixelAspect > 0)
        m_writingAspect = record->pixelAspect;
    return S_OK;
}

STDMETHODIMP CKQEXRFileParser::GetStreamFormat(ULONG type, ULONG, void* format)
{
    if (type != KQ_STREAM_IMAGE)
        return E_FAIL;
    if (m_mode != KQ_OPEN_READ)
        return E_NOTIMPL;
    auto* record = static_cast<tagKQImageStreamFormat*>(format);
    if (!record)
        return E_POINTER;
    try {
        const std::string frameName = ExrFileName(GetFrameFileName(0));
        if (HRESULT hr = CheckExrFile(frameName); FAILED(hr))
            return hr;
        Imf::RgbaInputFile file(frameName.c_str(), Imf::globalThreadCount());
        const int mask = file.channels();
        int components = 4;
        if (mask == 1 || mask == 2 || mask == 4 || mask == 8 || mask == 16 || mask == 32)
            components = 1;
        else if (mask == 7)
            components = 3;
        // The frame is the display window; the data window only says which of its pixels the file holds.
        const Imath::Box2i window = file.displayWindow();
        record->frames = m_files.List() ? static_cast<LONG>(m_files.Count()) : 1;
        record->width = window.max.x - window.min.x + 1;
        record->height = window.max.y - window.min.y + 1;
        record->components = static_cast<USHORT>(components);
        record->bitsPerPixel = static_cast<USHORT>(components * 32);
        record->layout = components == 1 ? 2 : 1;
        record->hasAlpha = components == 4;
        const float aspect = file.pixelAspectRatio();
        record->pixelAspect = aspect == 0 ? -1.0 : aspect;
        record->frameRate = RateOf(file.header());
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

STDMETHODIMP CKQEXRFileParser::GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (type != KQ_STREAM_IMAGE || index > static_cast<ULONG>(UsableEntries()))
        return E_INVALIDARG;
    const LayerEntry& entry = index == 0 ? m_settings.selected : m_layers[index - 1];
    auto* stream = new (std::nothrow) CKQEXRImageStreamParser(this, entry);
    if (!stream)
        return E_OUTOFMEMORY;
    const HRESULT hr = stream->QueryInterface(riid, out);
    stream->Release();
    return hr;
}

STDMETHODIMP CKQEXRFileParser::GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    if (mode & 1)
        *capabilities = 0xA2;
    else
        *capabilities = type == KQ_STREAM_IMAGE ? 0x82 : 0;
    return S_OK;
}

STDMETHODIMP CKQEXRFileParser::EditSettings(ULONG, void** blob, ULONG* size)
{
    if (!blob || !size)
        return E_POINTER;
    KQInspectOnRelinkUI();
    long hiddenSize = static_cast<long>(*size);
    KQGetHiddenParserSettings(blob, &hiddenSize);
    *size = static_cast<ULONG>(hiddenSize);
    SetSettings(*blob, *size);
    // The import dialog is shown only where a user can answer it; elsewhere
    // the settings stay as applied.
    if (KQShowParserUI()) {
        CDialogEXRImport dialog(this, m_uiFlags, m_settings, m_layers.data(), UsableEntries(),
                                QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted)
            return S_FALSE;
        m_settings = dialog.Settings();
    }
    const std::vector<std::uint8_t> block = m_settings.ToBlock();
    void* out = CoTaskMemAlloc(block.size());
    if (!out)
        return E_OUTOFMEMORY;
    std::memcpy(out, block.data(), block.size());
    CoTaskMemFree(*blob);
    *blob = out;
    *size = static_cast<ULONG>(block.size());
    if (m_mode == KQ_OPEN_READ) {
        const HRESULT hr = KQSetHiddenParserSettings(out, static_cast<long>(block.size()));
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

STDMETHODIMP CKQEXRFileParser::SetSettings(const void* blob, ULONG size)
{
    ExrSettings settings;
    if (settings.FromBlock(static_cast<const std::uint8_t*>(blob), size))
        m_settings = settings;
    return S_OK;
}

STDMETHODIMP CKQEXRFileParser::GetCompressionName(LPWSTR, LONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::GetTimecode(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate,
                                           BYTE* dropFrame)
{
    if (!hours || !minutes || !seconds || !frames || !rate || !dropFrame)
        return E_POINTER;
    try {
        const std::string frameName = ExrFileName(GetFrameFileName(0));
        if (FAILED(CheckExrFile(frameName)))
            return E_FAIL;
        Imf::InputFile file(frameName.c_str(), Imf::globalThreadCount());
        const Imf::Header& header = file.header();
        if (Imf::hasTimeCode(header)) {
            const Imf::TimeCode& code = Imf::timeCode(header);
            *hours = code.hours(), *minutes = code.minutes(), *seconds = code.seconds(), *frames = code.frame();
            *dropFrame = code.dropFrame() ? 1 : 0;
        } else if (const auto* text = header.findTypedAttribute<Imf::StringAttribute>("timeCode")) {
            const std::string& value = text->value();
            if (value.size() < 9)
                return E_FAIL;
            *hours = std::atoi(value.substr(0, 2).c_str());
            *minutes = std::atoi(value.substr(3, 2).c_str());
            *seconds = std::atoi(value.substr(6, 2).c_str());
            *frames = value.size() > 9 ? std::atoi(value.substr(9, 2).c_str()) : 0;
            *dropFrame = value[8] != ':' ? 1 : 0;
        } else {
            return E_FAIL;
        }
        *rate = RateOf(header);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

STDMETHODIMP CKQEXRFileParser::GetEdgeCode(tagEDGECODE* code)
{
    if (!code)
        return E_POINTER;
    try {
        const std::string frameName = ExrFileName(GetFrameFileName(0));
        if (FAILED(CheckExrFile(frameName)))
            return E_FAIL;
        Imf::InputFile file(frameName.c_str(), Imf::globalThreadCount());
        if (!Imf::hasKeyCode(file.header()))
            return E_FAIL;
        const Imf::KeyCode& key = Imf::keyCode(file.header());
        wchar_t text[64] = {};
        std::swprintf(text, 64, L"%02d %02d %06d-%04d+%02d", key.filmMfcCode(), key.filmType(), key.prefix(),
                      key.count(), key.perfOffset());
        HJ::EdgeCode edge;
        edge.InitFromString(text, EC_FILM_NONE, EC_FORMAT_FEET);
        *code = edge.GetRecord();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

STDMETHODIMP CKQEXRFileParser::GetSourceName(LONG length, LPWSTR buffer)
{
    // An EXR file carries no tape or reel name: the clip keeps the name its folder gives,
    // as the other image sequences without one do.
    if (!buffer)
        return E_POINTER;
    return length < 1 ? E_INVALIDARG : E_FAIL;
}

STDMETHODIMP CKQEXRFileParser::GetHistogram(float*, LONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::SetTimecode(LONG, LONG, LONG, LONG, LONG, LONG, LONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::SetEdgeCode(const tagEDGECODE*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::SetSourceName(LPCWSTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::GetColorSpace(GUID* id)
{
    if (!id)
        return E_POINTER;
    // The pictures are delivered in the "ITU 601/709" colour space; without a
    // LUT manager to name it the identifier stays null.
    ZMBPtr<ILUT> lut;
    _zmbUID uid{};
    if (KQGetPresetLUT(LutPreset_ITU601_709, lut) == S_OK && lut)
        lut->GetUID(&uid);
    *id = ZMBToGUID(uid);
    return S_OK;
}

STDMETHODIMP CKQEXRFileParser::SetUIFlags(LONG flags)
{
    m_uiFlags = flags;
    return S_OK;
}

STDMETHODIMP CKQEXRFileParser::SetLUTPreset(LONG preset)
{
    m_lutPreset = preset;
    return S_OK;
}

STDMETHODIMP CKQEXRFileParser::SetLUTOption(LONG option)
{
    m_lutOption = option;
    return S_OK;
}

int CKQEXRFileParser::LayerItem(LPCWSTR name) const
{
    int n = 0;
    if (!name || std::swscanf(name, L"layer%d", &n) != 1)
        return 0;
    return n >= 1 && n < UsableEntries() ? n : 0;
}

STDMETHODIMP CKQEXRFileParser::HasMetadata(LPCWSTR name)
{
    return LayerItem(name) ? 1 : 0;
}

STDMETHODIMP CKQEXRFileParser::GetMetadataType(LPCWSTR name)
{
    return LayerItem(name) ? 2 : 3;
}

STDMETHODIMP CKQEXRFileParser::GetMetadataFloat(LPCWSTR, double*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::GetMetadataInt(LPCWSTR, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::GetMetadataString(LPCWSTR name, LPWSTR buffer, LONG size)
{
    const int n = LayerItem(name);
    if (!n || !buffer)
        return E_INVALIDARG;
    const std::string& text = m_layers[n].displayName;
    if (static_cast<LONG>(2 * text.size() + 1) >= size)
        return E_INVALIDARG;
    for (std::size_t i = 0; i < text.size(); ++i)
        buffer[i] = static_cast<unsigned char>(text[i]);
    buffer[text.size()] = 0;
    return S_OK;
}

STDMETHODIMP CKQEXRFileParser::GetDecodeSettingsMaximum(tagKQRedSettingValues*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::GetDecodeSettingsMinimum(tagKQRedSettingValues*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::GetDecodeSettingsDefaults(tagKQRedSettingValues*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::GetClipCount(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::GetISOCount(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQEXRFileParser::GetISOValue(LONG, LONG*)
{
    return E_NOTIMPL;
}
