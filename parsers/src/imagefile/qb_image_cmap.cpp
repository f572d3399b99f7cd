/*
 * Holds a colour-mapped image: 16-bit indexes into separate red, green and blue tables. Colours
 * written to a pixel are matched to the nearest map entry, and reads look the index up again, so
 * the map should be filled by SetMapEntry, CopyMap or BuildMap before colours are stored. Changing
 * the map later recolours the pixels already there. BuildMap derives a map from another image by
 * counting colours in a 64-step grid and, when there are too many, cutting the grid into boxes.
 * Matching drops the same low two bits as that grid.
 */
#include "imagefile/qb_image_cmap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace harlen::imagefile {

namespace {

// Starting value for the searches, well above the largest possible distance, 3 * 255 * 255 =
// 195,075.
constexpr std::int64_t kFarthest = std::int64_t{1} << 31;

std::int64_t Distance(int r, int g, int b, int mr, int mg, int mb)
{
    return std::int64_t{b - mb} * (b - mb) + std::int64_t{g - mg} * (g - mg) + std::int64_t{r - mr} * (r - mr);
}

} // namespace

// The tables start out black. A negative entry count gives empty tables rather than a huge size,
// and the limit starts one below the count: 255 for 256 entries.
QB_ImageCMAP::QB_ImageCMAP(int entries, int width, int height)
    : QB_ImageMem(2), m_red(static_cast<std::size_t>(std::max(entries, 0))),
      m_green(static_cast<std::size_t>(std::max(entries, 0))), m_blue(static_cast<std::size_t>(std::max(entries, 0))),
      m_mapLimit(entries - 1)
{
    m_colourModel = kQBColourMapped;
    m_channels = 1;
    m_bitsPerChannel = 8;
    m_copyPrecision = QBCopyPrecision::Bits8;
    Allocate(width, height);
}

bool QB_ImageCMAP::Resize(int width, int height)
{
    return Allocate(width, height);
}

// Keeps searches and BuildMap inside the tables whatever SetMapLimit was given: a negative limit
// searches nothing, one above the table size stops at its end.
int QB_ImageCMAP::SearchedEntries() const
{
    return std::clamp(m_mapLimit, 0, static_cast<int>(m_red.size()));
}

int QB_ImageCMAP::Nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b) const
{
    // The low two bits are dropped so that a colour meets the entries BuildMap makes from single
    // grid cells: red 103 becomes 100, the value of cell 25. An exact hit ends the search, and on
    // a tie the lower index stays.
    const int rr = r & 0xFC, gg = g & 0xFC, bb = b & 0xFC;
    std::int64_t best = kFarthest;
    int chosen = 0; // with no entry to search, index 0
    const int count = SearchedEntries();
    for (int i = 0; i < count; ++i) {
        const std::int64_t d = Distance(rr, gg, bb, m_red[i], m_green[i], m_blue[i]);
        if (d < 1)
            return i;
        if (d < best) {
            best = d;
            chosen = i;
        }
    }
    return chosen;
}

bool QB_ImageCMAP::CopyRegionFrom(int x, int y, int w, int h, QB_ImageMem& source, int sx, int sy)
{
    if (m_searchMode != 0 && m_searchMode != 1)
        return true;
    const bool whole = QBClipRegion(m_width, m_height, x, y, w, h);
    if (m_searchMode == 0) {
        QBCopyPixels(source, sx, sy, *this, x, y, w, h, m_copyPrecision);
        return whole;
    }
    if (w <= 0 || h <= 0)
        return whole;
    const int limit = SearchedEntries();
    // Sets how finely the colour cube is divided: 4 steps an axis for limits up to 128, 8 up to
    // 256, 16 beyond. The key multiplies by 16 in each case, so 4096 buckets suffice; at shift 5
    // the colour 200, 100, 50 gives steps 6, 3, 1 and key 1585.
    const int shift = m_mapLimit < 129 ? 6 : m_mapLimit < 257 ? 5 : 4;
    auto bucketOf = [](int r, int g, int b, int s) { return ((r >> s) * 16 + (g >> s)) * 16 + (b >> s); };
    std::vector<std::vector<int>> buckets(16 * 16 * 16);
    for (int i = 0; i < limit; ++i)
        buckets[bucketOf(m_red[i], m_green[i], m_blue[i], shift)].push_back(i);
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            std::uint8_t r = 0, g = 0, b = 0;
            source.GetPixel8(sx + j, sy + i, &r, &g, &b, nullptr);
            const int rr = r & 0xFC, gg = g & 0xFC, bb = b & 0xFC;
            const std::vector<int>& bucket = buckets[bucketOf(rr, gg, bb, shift)];
            if (bucket.empty()) {
                // No entry shares this cube, so the whole map is searched instead.
                SetPixel8(x + j, y + i, r, g, b, 255);
                continue;
            }
            std::int64_t best = kFarthest;
            int chosen = bucket.front();
            // Compares the entries of the pixel's own cube alone, so a nearer one just across a
            // cube border is not considered and the choice can differ from Nearest.
            for (const int e : bucket) {
                const std::int64_t d = Distance(rr, gg, bb, m_red[e], m_green[e], m_blue[e]);
                if (d < 1) {
                    chosen = e;
                    break;
                }
                if (d < best) {
                    best = d;
                    chosen = e;
                }
            }
            *Index(x + j, y + i) = static_cast<std::uint16_t>(chosen);
        }
    }
    return whole;
}

void QB_ImageCMAP::GetPixel8(int x, int y, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* a)
{
    const std::size_t i = *Index(x, y);
    // An index past the map (set through SetIndex) reads as black.
    const bool inMap = i < m_red.size();
    if (r)
        *r = inMap ? m_red[i] : 0;
    if (g)
        *g = inMap ? m_green[i] : 0;
    if (b)
        *b = inMap ? m_blue[i] : 0;
    if (a)
        *a = 255;
}

// The map holds 8 bits a colour, so the 16-bit and float readers widen the result of GetPixel8 and
// report full alpha.
void QB_ImageCMAP::GetPixel16(int x, int y, std::uint16_t* r, std::uint16_t* g, std::uint16_t* b, std::uint16_t* a)
{
    std::uint8_t c[3];
    GetPixel8(x, y, &c[0], &c[1], &c[2], nullptr);
    if (r)
        *r = QBWiden(c[0]);
    if (g)
        *g = QBWiden(c[1]);
    if (b)
        *b = QBWiden(c[2]);
    if (a)
        *a = 65535;
}

void QB_ImageCMAP::GetPixelFloat(int x, int y, float* r, float* g, float* b, float* a)
{
    std::uint8_t c[3];
    GetPixel8(x, y, &c[0], &c[1], &c[2], nullptr);
    if (r)
        *r = QBFloat(c[0]);
    if (g)
        *g = QBFloat(c[1]);
    if (b)
        *b = QBFloat(c[2]);
    if (a)
        *a = 1.0f;
}

void QB_ImageCMAP::SetPixel(int x, int y, const void* r, const void* g, const void* b, const void* a, int sampleSize)
{
    // A null alpha is as good as any: the map has none.
    static const std::uint8_t zero[4] = {};
    // A missing channel is read as zero; the four bytes cover samples up to the size of a float.
    QB_ImageMem::SetPixel(x, y, r ? r : zero, g ? g : zero, b ? b : zero, a ? a : zero, sampleSize);
}

void QB_ImageCMAP::SetPixelFloat(int x, int y, float r, float g, float b, float a)
{
    SetPixel8(x, y, QBFloatTo8(r), QBFloatTo8(g), QBFloatTo8(b), QBFloatTo8(a));
}

void QB_ImageCMAP::SetPixel16(int x, int y, std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a)
{
    // v / 65535 x 255 truncated, so 256 (below one 8-bit step) gives 0.
    auto scale = [](std::uint16_t v) { return static_cast<std::uint8_t>(static_cast<double>(v) / 65535.0 * 255.0); };
    // Truncation also shows midway: 32768 gives 127.5 and is stored as 127, while 65535 reaches
    // 255.
    SetPixel8(x, y, scale(r), scale(g), scale(b), scale(a));
}

void QB_ImageCMAP::SetPixel8(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t)
{
    *Index(x, y) = static_cast<std::uint16_t>(Nearest(r, g, b));
}

int QB_ImageCMAP::GetIndex(int x, int y)
{
    return *Index(x, y);
}

// The index is stored without a check against the map and wraps at 16 bits, so 65536 becomes 0.
void QB_ImageCMAP::SetIndex(int x, int y, int index)
{
    *Index(x, y) = static_cast<std::uint16_t>(index);
}

// An index outside the tables leaves the outputs untouched, so callers set a default first, as the
// bitmap writer does with black.
void QB_ImageCMAP::GetMapEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_red.size())
        return;
    if (r)
        *r = m_red[index];
    if (g)
        *g = m_green[index];
    if (b)
        *b = m_blue[index];
}

void QB_ImageCMAP::SetMapEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_red.size())
        return;
    m_red[index] = r;
    m_green[index] = g;
    m_blue[index] = b;
}

void QB_ImageCMAP::CopyMap(int first, int last, int destinationFirst, QB_ImageMem& destination)
{
    const int destinationLimit = destination.GetMapLimit();
    if (first < 0 || destinationFirst < 0 || first >= m_mapLimit || destinationFirst >= destinationLimit)
        return;
    last = std::min(last, m_mapLimit - 1);
    last = std::min(last, destinationLimit - destinationFirst + first);
    // The limit can be set above the table size, so the tables themselves bound the copy too.
    last = std::min(last, static_cast<int>(m_red.size()) - 1);
    for (int i = first; i <= last; ++i)
        destination.SetMapEntry(destinationFirst + i - first, m_red[i], m_green[i], m_blue[i]);
}

namespace {

// Six bits an axis, 262,144 cells in all; a cell's number times 4 is the lowest 8-bit value it
// covers.
constexpr int kCells = 64;

std::size_t Cell(int r, int g, int b)
{
    return (static_cast<std::size_t>(r) * kCells + g) * kCells + b;
}

// A range of cells on each of the three 6-bit axes, inclusive.
struct Box {
    std::array<int, 3> lo{}, hi{};
};

// Shrinks the box to its occupied cells; false when it holds none.
bool Shrink(const std::vector<std::uint32_t>& histogram, Box& box)
{
    // The bounds start inside out, so a high bound still at -1 means no occupied cell was met; the
    // box is then left unchanged.
    std::array<int, 3> lo = {kCells, kCells, kCells}, hi = {-1, -1, -1};
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
        for (int g = box.lo[1]; g <= box.hi[1]; ++g)
            for (int b = box.lo[2]; b <= box.hi[2]; ++b)
                if (histogram[Cell(r, g, b)]) {
                    const int c[3] = {r, g, b};
                    for (int k = 0; k < 3; ++k) {
                        lo[k] = std::min(lo[k], c[k]);
                        hi[k] = std::max(hi[k], c[k]);
                    }
                }
    if (hi[0] < 0)
        return false;
    box.lo = lo;
    box.hi = hi;
    return true;
}

bool OneCell(const Box& box)
{
    return box.lo == box.hi;
}

// Cuts the box after the unweighted mean of its occupied cells on the axis
// where that mean lies farthest above the lower bound (the first such axis).
void Split(const std::vector<std::uint32_t>& histogram, const Box& box, Box& first, Box& second)
{
    // Expects a box already shrunk and of more than one cell. Each occupied cell counts once,
    // however many pixels it holds.
    std::array<double, 3> sum{};
    double count = 0;
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
        for (int g = box.lo[1]; g <= box.hi[1]; ++g)
            for (int b = box.lo[2]; b <= box.hi[2]; ++b)
                if (histogram[Cell(r, g, b)]) {
                    sum[0] += r;
                    sum[1] += g;
                    sum[2] += b;
                    count += 1;
                }
    int axis = 0;
    double farthest = -1;
    for (int k = 0; k < 3; ++k) {
        const double above = sum[k] / count - box.lo[k];
        if (above > farthest) {
            farthest = above;
            axis = k;
        }
    }
    // Rounded down: occupied cells at 2, 3 and 10 have mean 5, giving 2 to 5 and 6 to 10. A shrunk
    // box has occupied cells at both ends of the chosen axis, so neither half is empty.
    const int cut = static_cast<int>(sum[axis] / count);
    first = box;
    second = box;
    first.hi[axis] = cut;
    second.lo[axis] = cut + 1;
}

} // namespace

// With fewer occupied cells than entries, each cell gets an entry of its own and the remaining
// entries keep their old colours. Otherwise boxes are cut until there is one for each entry, and
// each box yields an average colour.
void QB_ImageCMAP::BuildMap(QB_ImageMem& source)
{
    const int limit = SearchedEntries();
    std::vector<std::uint32_t> histogram(static_cast<std::size_t>(kCells) * kCells * kCells);
    for (int y = 0; y < source.GetHeight(); ++y)
        for (int x = 0; x < source.GetWidth(); ++x) {
            std::uint8_t r = 0, g = 0, b = 0;
            source.GetPixel8(x, y, &r, &g, &b, nullptr);
            ++histogram[Cell(r >> 2, g >> 2, b >> 2)];
        }
    const auto occupied =
        static_cast<int>(std::count_if(histogram.begin(), histogram.end(), [](std::uint32_t n) { return n != 0; }));
    if (occupied < limit) {
        int entry = 0;
        for (int r = 0; r < kCells; ++r)
            for (int g = 0; g < kCells; ++g)
                for (int b = 0; b < kCells; ++b)
                    if (histogram[Cell(r, g, b)])
                        SetMapEntry(entry++, static_cast<std::uint8_t>(r * 4), static_cast<std::uint8_t>(g * 4),
                                    static_cast<std::uint8_t>(b * 4));
        return;
    }
    // Must come before the boxes, which start with one and would set an entry. Past this point at
    // least one cell is occupied, so the first Shrink finds something.
    if (limit == 0)
        return;
    std::vector<Box> boxes(1);
    boxes[0].hi = {kCells - 1, kCells - 1, kCells - 1};
    Shrink(histogram, boxes[0]);
    // Each round cuts a box at most once, so the cube is divided evenly rather than down one side.
    // The running total stops it at the limit: for 3 entries, 1 box becomes 2, then the first is
    // cut and the second copied.
    for (;;) {
        std::vector<Box> next;
        std::size_t total = boxes.size();
        bool added = false;
        for (const Box& box : boxes) {
            if (OneCell(box) || total >= static_cast<std::size_t>(limit)) {
                next.push_back(box);
                continue;
            }
            Box first, second;
            Split(histogram, box, first, second);
            // Split leaves an occupied cell in both halves, so these calls succeed; Split and
            // OneCell rely on the tight bounds.
            Shrink(histogram, first);
            Shrink(histogram, second);
            next.push_back(first);
            next.push_back(second);
            ++total;
            added = true;
        }
        boxes = std::move(next);
        if (!added || boxes.size() >= static_cast<std::size_t>(limit))
            break;
    }
    for (std::size_t j = 0; j < boxes.size(); ++j) {
        const Box& box = boxes[j];
        if (OneCell(box)) {
            SetMapEntry(static_cast<int>(j), static_cast<std::uint8_t>(box.lo[0] * 4),
                        static_cast<std::uint8_t>(box.lo[1] * 4), static_cast<std::uint8_t>(box.lo[2] * 4));
            continue;
        }
        // Unlike the cut, the average is weighted by pixels, so frequent colours pull the entry
        // towards themselves.
        std::array<double, 3> sum{};
        double weight = 0;
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b)
                    if (const std::uint32_t n = histogram[Cell(r, g, b)]) {
                        sum[0] += static_cast<double>(n) * r;
                        sum[1] += static_cast<double>(n) * g;
                        sum[2] += static_cast<double>(n) * b;
                        weight += n;
                    }
        // Fills the two low bits that the grid dropped with the entry's number modulo 4: entry 6
        // with mean 25.8 gives 25 * 4 + 2 = 102. The largest result is 63 * 4 + 3 = 255.
        const int extra = static_cast<int>(j % 4);
        auto component = [&](int k) {
            return static_cast<std::uint8_t>(static_cast<int>(sum[k] / weight) * 4 + extra);
        };
        SetMapEntry(static_cast<int>(j), component(0), component(1), component(2));
    }
}

int QB_ImageCMAP::GetMapLimit()
{
    return m_mapLimit;
}

// Changes neither the tables nor the stored indexes, only how far searches, CopyMap and BuildMap
// go.
void QB_ImageCMAP::SetMapLimit(int limit)
{
    m_mapLimit = limit;
}

} // namespace harlen::imagefile
