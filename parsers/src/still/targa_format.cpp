#include "still/targa_format.h"

#include "still/still_image_parser.h"

#include <harlen/frame_limits.h>
#include <platform/byte_fields.h>
#include <platform/declared_field.h>

#include <algorithm>
#include <cstring>

namespace harlen::targa {
namespace {

// One stored pixel (or map entry) of `bytes` bytes as RGBA.
void ToRgba(const std::uint8_t* p, int bytes, std::uint8_t* out)
{
    switch (bytes) {
    case 4: out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3]; break;
    case 3: out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 255; break;
    default: {
        const std::uint16_t v = platform::LoadLE16(p);
        out[0] = static_cast<std::uint8_t>(((v >> 10) & 31) << 3);
        out[1] = static_cast<std::uint8_t>(((v >> 5) & 31) << 3);
        out[2] = static_cast<std::uint8_t>((v & 31) << 3);
        out[3] = 255;
        break;
    }
    }
}

// Where decoded pixels go: rows from the bottom fill image rows from the first,
// rows from the top fill them from the last; a row stored right to left fills its
// image row from the right.
// Only the image rows from `first` on, `rows` of them, are kept, at the start
// of `rgba`; the cursor is done once it is past them in the file.
class RowCursor {
public:
    RowCursor(std::uint8_t* rgba, const Header& h, std::size_t first, std::size_t rows, std::uint64_t pixel = 0)
        : m_rgba(rgba), m_h(h), m_first(first), m_end(first + rows), m_row(pixel / h.width), m_column(pixel % h.width)
    {
        Locate();
    }
    bool Done() const
    {
        // Stored rows from the bottom reach the kept ones' top last, from the top their bottom.
        const std::size_t last = m_h.fromBottom ? m_end : m_h.height - m_first;
        return m_row >= std::min<std::size_t>(last, m_h.height);
    }
    // How many of the next `count` pixels lie in the row the cursor stands in.
    std::size_t InRow(std::size_t count) const { return std::min<std::size_t>(count, m_h.width - m_column); }
    // Where the next pixel goes in a kept row (the next ones run on to the left in
    // a row stored right to left), or null for a row not kept.
    std::uint8_t* At() const { return m_at; }
    bool Reversed() const { return m_h.rightToLeft; }
    // Moves past `pixels` of the row, InRow's at most.
    void Advance(std::size_t pixels)
    {
        m_column += pixels;
        if (m_column == m_h.width)
            m_column = 0, ++m_row, Locate();
        else if (m_at)
            m_at += m_step * static_cast<std::ptrdiff_t>(pixels);
    }

private:
    bool Kept() const
    {
        const std::size_t imageRow = m_h.fromBottom ? m_row : m_h.height - 1 - m_row;
        return m_row < m_h.height && imageRow >= m_first && imageRow < m_end;
    }
    // Where the next pixel goes: its place in a kept row, else nowhere.
    void Locate()
    {
        m_at = nullptr;
        if (!m_rgba || !Kept())
            return;
        const std::size_t imageRow = m_h.fromBottom ? m_row : m_h.height - 1 - m_row;
        const std::size_t imageColumn = m_h.rightToLeft ? m_h.width - 1 - m_column : m_column;
        m_at = m_rgba + ((imageRow - m_first) * m_h.width + imageColumn) * 4;
        m_step = m_h.rightToLeft ? -4 : 4;
    }

    std::uint8_t* m_rgba;
    const Header& m_h;
    std::size_t m_first;
    std::size_t m_end;
    std::size_t m_row;
    std::size_t m_column;
    std::uint8_t* m_at = nullptr;
    std::ptrdiff_t m_step = 4;
};

// Lays `count` raw pixels of `Bytes` bytes each from `at` into the RGBA row
// `row` of `width` pixels, from its right edge when `reverse`.
template <int Bytes, typename Lay>
void TargaLayRawPixels(const std::uint8_t* at, std::size_t count, std::size_t width, bool reverse, std::uint8_t* row,
                       Lay lay)
{
    if (reverse)
        for (std::size_t i = 0; i < count; ++i)
            lay(at + i * Bytes, row + (width - 1 - i) * 4);
    else
        for (std::size_t i = 0; i < count; ++i)
            lay(at + i * Bytes, row + i * 4);
}

// One raw stored row's first `count` pixels into its RGBA row, in one loop of its kind of pixel.
void TargaLayRawRow(const std::uint8_t* at, std::size_t count, std::size_t width, bool reverse, int coding,
                    int pixelBytes, const std::uint8_t (*map)[4], std::uint8_t* row)
{
    if (coding == 1) {
        TargaLayRawPixels<1>(at, count, width, reverse, row,
                             [map](const std::uint8_t* in, std::uint8_t* out) { std::memcpy(out, map[*in], 4); });
    } else if (coding == 3 && pixelBytes == 1) {
        TargaLayRawPixels<1>(at, count, width, reverse, row, [](const std::uint8_t* in, std::uint8_t* out) {
            out[0] = out[1] = out[2] = in[0], out[3] = 255;
        });
    } else if (coding == 3) {
        TargaLayRawPixels<2>(at, count, width, reverse, row, [](const std::uint8_t* in, std::uint8_t* out) {
            out[0] = out[1] = out[2] = in[0], out[3] = in[1];
        });
    } else if (pixelBytes == 3) {
        TargaLayRawPixels<3>(at, count, width, reverse, row, [](const std::uint8_t* in, std::uint8_t* out) {
            out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
        });
    } else if (pixelBytes == 4) {
        TargaLayRawPixels<4>(at, count, width, reverse, row, [](const std::uint8_t* in, std::uint8_t* out) {
            out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
        });
    } else {
        TargaLayRawPixels<2>(at, count, width, reverse, row,
                             [](const std::uint8_t* in, std::uint8_t* out) { ToRgba(in, 2, out); });
    }
}

// The first byte of the pixel data, past any colour map; 0 for a map the file cuts short.
std::size_t PixelStart(std::size_t size, const Header& h)
{
    const std::size_t start = 18 + static_cast<std::size_t>(h.idLength);
    // A colour-mapped picture's map comes first whatever its map type says, as the decode reads it.
    const bool map = (h.imageType & 7) == 1 || h.mapType != 0;
    const std::size_t mapBytes = map ? std::size_t(h.mapLength) * ((h.mapEntrySize + 7) / 8) : 0;
    return start > size || size - start < mapBytes ? 0 : start + mapBytes;
}

// The words for pixels that run out at `end`: the file's end, or the areas its footer places.
std::wstring TargaDataEndsEarly(std::size_t size, const Header& h)
{
    return h.dataEnd < size ? L"its pixel data runs into the areas its footer places at byte " +
                                  GroupedDigits(h.dataEnd) + L", before its picture is whole"
                            : PixelDataEndsEarly(size);
}

constexpr std::size_t kTargaFooterBytes = 26;

} // namespace

HRESULT ReadHeader(const std::uint8_t* b, std::size_t size, Header* header)
{
    if (size < 18)
        return RefuseDamaged(HeaderCutShort(size, 18));
    Header h;
    h.idLength = platform::DeclaredU8("identification length", b, 0);
    h.mapType = b[1];
    h.imageType = b[2];
    h.firstEntry = platform::DeclaredLE16("colour map first entry", b + 3, 3);
    h.mapLength = platform::DeclaredLE16("colour map length", b + 5, 5);
    const std::uint8_t entryBits = platform::DeclaredU8("colour map entry size", b + 7, 7);
    h.mapEntrySize = entryBits == 15 ? 16 : entryBits;
    h.xOrigin = platform::LoadLE16(b + 8);
    h.yOrigin = platform::LoadLE16(b + 10);
    h.width = platform::DeclaredLE16("width", b + 12, 12);
    h.height = platform::DeclaredLE16("height", b + 14, 14);
    const std::uint8_t depth = platform::DeclaredU8("pixel depth", b + 16, 16);
    h.depth = depth == 15 ? 16 : depth;
    h.descriptor = b[17];
    // The origin is two bits of their own: bit 5 top or bottom, bit 4 right or left.
    h.fromBottom = (h.descriptor & 0x20) == 0;
    h.rightToLeft = (h.descriptor & 0x10) != 0;
    if (size < 18u + h.idLength)
        return RefuseDamaged(HeaderCutShort(size, 18u + h.idLength));
    if (h.width == 0 || h.height == 0)
        return RefuseDamaged(PictureSizeClaim(h.width, h.height));
    // A file of the format's second version ends in a footer that places its
    // extension and developer areas (0 for none): the pixels end before all three.
    h.dataEnd = size;
    const std::uint8_t* footer = b + size - kTargaFooterBytes;
    if (size >= 18u + h.idLength + kTargaFooterBytes && std::memcmp(footer + 8, "TRUEVISION-XFILE.", 18) == 0) {
        h.dataEnd = size - kTargaFooterBytes;
        const std::uint32_t areas[2] = {platform::DeclaredLE32("extension area offset", footer, h.dataEnd),
                                        platform::DeclaredLE32("developer area offset", footer + 4, h.dataEnd + 4)};
        h.dataMeetsFooter = areas[0] == 0 && areas[1] == 0;
        for (const std::uint32_t area : areas) {
            if (area == 0)
                continue;
            if (area < 18u + h.idLength || area > size - kTargaFooterBytes)
                return RefuseDamaged(L"its footer places an area at byte " + GroupedDigits(area) +
                                     (area < 18u + h.idLength ? L", inside its header"
                                                              : L", past the footer's start at byte " +
                                                                    GroupedDigits(size - kTargaFooterBytes)));
            h.dataEnd = std::min<std::uint64_t>(h.dataEnd, area);
        }
    }
    h.dataSize = h.dataEnd - 18 - h.idLength;
    if (h.depth == 8 && h.mapLength != 0) {
        if (h.imageType == 2)
            h.imageType = 1;
        else if (h.imageType == 10)
            h.imageType = 9;
    }
    if (h.imageType == 1 || h.imageType == 9) {
        if (h.depth != 8 || h.firstEntry + h.mapLength > 256)
            return still::RefuseKind(L"Targa colour-mapped pictures of " + std::to_wstring(h.depth) +
                                     L"-bit indices or more than 256 colours are not read");
        if (h.mapEntrySize != 16 && h.mapEntrySize != 24 && h.mapEntrySize != 32)
            return still::RefuseKind(L"Targa colour maps of " + std::to_wstring(h.mapEntrySize) +
                                     L"-bit entries are not read");
    } else if (h.imageType == 2 || h.imageType == 10) {
        if (h.depth != 16 && h.depth != 24 && h.depth != 32)
            return still::RefuseKind(L"Targa true-colour pictures of " + std::to_wstring(h.depth) +
                                     L"-bit pixels are not read");
    } else if (h.imageType == 3 || h.imageType == 11) {
        // Grey, alone or followed by its alpha.
        if (h.depth != 8 && h.depth != 16)
            return still::RefuseKind(L"Targa grey pictures of " + std::to_wstring(h.depth) +
                                     L"-bit pixels are not read");
    } else {
        return RefuseDamaged(L"its image type field holds " + std::to_wstring(h.imageType) +
                             L", of 1 to 3 and 9 to 11");
    }
    *header = h;
    return S_OK;
}

HRESULT Decode(const std::uint8_t* bytes, std::size_t size, const Header& h, std::uint8_t* rgba, std::uint32_t firstRow,
               std::uint32_t rows, const std::vector<Place>* places)
{
    if (firstRow >= h.height)
        return E_INVALIDARG;
    rows = std::min<std::uint32_t>(rows, h.height - firstRow);
    const int coding = h.imageType & 7; // 1 mapped, 2 true colour, 3 grey; 8 adds run lengths
    if ((h.imageType & ~8) != coding || coding < 1 || coding > 3)
        return E_INVALIDARG;
    const std::size_t start = 18 + static_cast<std::size_t>(h.idLength);
    if (start > size)
        return E_FAIL;
    const std::uint8_t* p = bytes + start;
    const std::uint8_t* end = bytes + std::min<std::uint64_t>(size, h.dataEnd);
    if (rgba)
        std::memset(rgba, 0, static_cast<std::size_t>(h.width) * rows * 4);
    std::uint8_t map[256][4] = {};
    const bool mapped = coding == 1, grey = coding == 3;
    const std::size_t entryBytes = (h.mapEntrySize + 7) / 8;
    if (mapped) {
        for (std::size_t i = 0; i < h.mapLength && p + entryBytes <= end; ++i, p += entryBytes)
            ToRgba(p, static_cast<int>(entryBytes), map[h.firstEntry + i]);
    } else if (h.mapType != 0) {
        // A map beside true-colour or grey pixels comes before them all the same.
        if (static_cast<std::size_t>(end - p) < h.mapLength * entryBytes)
            return RefuseDamaged(TargaDataEndsEarly(size, h));
        p += h.mapLength * entryBytes;
    }
    const int pixelBytes = mapped ? 1 : h.depth / 8;
    if (h.imageType == coding) {
        // A raw picture's stored row lies at its place: each kept row is laid from
        // there, as much of it as the data holds, and the data must hold every
        // stored row up to the last kept one.
        const std::uint64_t rowBytes = std::uint64_t(h.width) * pixelBytes;
        const auto held = static_cast<std::uint64_t>(end - p);
        if (rgba) {
            for (std::uint32_t y = 0; y < rows; ++y) {
                const std::uint64_t stored = h.fromBottom ? firstRow + y : h.height - 1u - (firstRow + y);
                const std::uint64_t at = stored * rowBytes;
                if (at >= held)
                    continue;
                const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(h.width, (held - at) / pixelBytes));
                TargaLayRawRow(p + at, count, h.width, h.rightToLeft, coding, pixelBytes, map,
                               rgba + std::size_t(y) * h.width * 4);
            }
        }
        const std::uint64_t needed = h.fromBottom ? std::uint64_t(firstRow) + rows : std::uint64_t(h.height) - firstRow;
        return needed * rowBytes <= held ? S_OK : RefuseDamaged(TargaDataEndsEarly(size, h));
    }
    auto pixel = [&](const std::uint8_t* at, std::uint8_t* out) {
        if (mapped)
            std::memcpy(out, map[*at], 4);
        else if (grey)
            out[0] = out[1] = out[2] = at[0], out[3] = pixelBytes == 2 ? at[1] : 255;
        else
            ToRgba(at, pixelBytes, out);
    };
    // The stored row the kept rows begin at: the decode begins at the packet of
    // its first pixel, or at the data's start.
    const std::uint32_t storedFirst = h.fromBottom ? firstRow : h.height - firstRow - rows;
    std::uint64_t startPixel = 0;
    if (rgba && storedFirst > 0 && places && places->size() == h.height) {
        const Place& place = (*places)[storedFirst];
        if (place.offset < static_cast<std::size_t>(p - bytes) || place.offset >= size)
            return E_INVALIDARG;
        p = bytes + place.offset;
        startPixel = place.pixel;
    }
    RowCursor cursor(rgba, h, firstRow, rows, startPixel);
    // Each packet's pixels are laid a row's piece at a time: a run filled with its
    // one pixel, raw pixels in one loop of their kind; rows not kept are passed over.
    const bool reversed = cursor.Reversed();
    while (!cursor.Done() && p < end) {
        const std::uint8_t packet = *p++;
        std::size_t count = (packet & 0x7Fu) + 1;
        if (packet & 0x80) {
            if (p + pixelBytes > end)
                break;
            std::uint8_t px[4];
            pixel(p, px);
            p += pixelBytes;
            while (count > 0 && !cursor.Done()) {
                const std::size_t n = cursor.InRow(count);
                if (std::uint8_t* at = cursor.At()) {
                    std::uint8_t* first = reversed ? at - (n - 1) * 4 : at;
                    for (std::size_t i = 0; i < n; ++i)
                        std::memcpy(first + 4 * i, px, 4);
                }
                cursor.Advance(n);
                count -= n;
            }
        } else {
            // A raw packet the data cuts short gives the whole pixels it holds.
            count = std::min<std::size_t>(count, static_cast<std::size_t>(end - p) / pixelBytes);
            while (count > 0 && !cursor.Done()) {
                const std::size_t n = cursor.InRow(count);
                if (std::uint8_t* at = cursor.At()) {
                    // Laid as a row of n pixels whose right edge is `at` when reversed.
                    std::uint8_t* row = reversed ? at - (n - 1) * 4 : at;
                    TargaLayRawRow(p, n, n, reversed, coding, pixelBytes, map, row);
                }
                cursor.Advance(n);
                p += n * pixelBytes;
                count -= n;
            }
        }
    }
    return cursor.Done() ? S_OK : RefuseDamaged(TargaDataEndsEarly(size, h));
}

namespace {

// The words for pixel data that ends at `end`, short of a footer that places
// nothing between them: a field before the pixels claims fewer bytes than the file holds.
HRESULT TargaDataShortOfFooter(std::uint64_t end, const Header& h)
{
    return RefuseDamaged(L"its pixel data ends at byte " + GroupedDigits(end) + L", " + GroupedDigits(h.dataEnd - end) +
                         L" bytes before its footer at byte " + GroupedDigits(h.dataEnd) +
                         L", which places nothing between them");
}

// Walks a run-length picture's packets to the last pixel, keeping where each
// stored row begins when asked; fails with words when the data ends first, or
// short of a footer that places nothing between them.
HRESULT WalkPackets(const std::uint8_t* bytes, std::size_t fileBytes, const Header& h, std::vector<Place>* places)
{
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(fileBytes, h.dataEnd));
    const std::size_t start = PixelStart(size, h);
    if (start == 0)
        return RefuseDamaged(TargaDataEndsEarly(fileBytes, h));
    const std::uint64_t pixelBytes = (h.imageType & 7) == 1 ? 1 : h.depth / 8;
    const std::uint64_t total = std::uint64_t(h.width) * h.height;
    if (places) {
        places->clear();
        places->reserve(h.height);
    }
    std::uint64_t pixel = 0;
    std::size_t at = start;
    while (pixel < total && at < size) {
        const std::size_t packetAt = at;
        const std::uint8_t packet = bytes[at++];
        const std::uint64_t count = (packet & 0x7Fu) + 1;
        const std::uint64_t need = packet & 0x80 ? pixelBytes : count * pixelBytes;
        // A raw packet the data cuts short gives the pixels it holds; a run needs its one.
        const std::uint64_t given = size - at >= need ? count : packet & 0x80 ? 0 : (size - at) / pixelBytes;
        if (places)
            while (places->size() < h.height && std::uint64_t(places->size()) * h.width < pixel + given)
                places->push_back(Place{packetAt, pixel});
        pixel += given;
        if (given < count)
            break;
        at += static_cast<std::size_t>(need);
    }
    if (pixel < total)
        return RefuseDamaged(TargaDataEndsEarly(fileBytes, h));
    return !h.dataMeetsFooter || at == h.dataEnd ? S_OK : TargaDataShortOfFooter(at, h);
}

} // namespace

HRESULT CheckData(const std::uint8_t* bytes, std::size_t size, const Header& h, std::vector<Place>* places)
{
    const bool runLength = (h.imageType & 8) != 0;
    const std::uint64_t pixelBytes = (h.imageType & 7) == 1 ? 1 : h.depth / 8;
    const std::uint64_t mapBytes = h.mapType != 0 ? std::uint64_t(h.mapLength) * ((h.mapEntrySize + 7) / 8) : 0;
    const std::uint64_t stored = std::uint64_t(h.width) * h.height * pixelBytes;
    const std::uint64_t available = h.dataSize > mapBytes ? h.dataSize - mapBytes : 0;
    // A claim no coding of the bytes there could hold is named as a claim; a
    // raw picture cut short, by where its pixels end.
    if (HRESULT hr = CheckClaimedFrameInFile(h.width, h.height, stored, available, true, size); FAILED(hr))
        return hr;
    if (runLength)
        return WalkPackets(bytes, size, h, places);
    const std::uint64_t dataEnd = 18 + std::uint64_t(h.idLength) + mapBytes + stored;
    if (dataEnd > size)
        return RefuseDamaged(PixelDataCutShort(size, dataEnd));
    if (dataEnd > h.dataEnd)
        return RefuseDamaged(TargaDataEndsEarly(size, h));
    return !h.dataMeetsFooter || dataEnd == h.dataEnd ? S_OK : TargaDataShortOfFooter(dataEnd, h);
}

void CodeRow(const std::uint8_t* rgba, int width, bool alpha, bool runLength, std::vector<std::uint8_t>* out)
{
    const int n = alpha ? 4 : 3;
    auto put = [&](int i) {
        const std::uint8_t* px = rgba + 4 * i;
        out->push_back(px[2]);
        out->push_back(px[1]);
        out->push_back(px[0]);
        if (alpha)
            out->push_back(px[3]);
    };
    auto same = [&](int a, int b) { return std::memcmp(rgba + 4 * a, rgba + 4 * b, n) == 0; };
    if (!runLength) {
        for (int i = 0; i < width; ++i)
            put(i);
        return;
    }
    int i = 0;
    while (i < width) {
        int run = 1;
        while (i + run < width && run < 128 && same(i, i + run))
            ++run;
        if (run >= 2) {
            out->push_back(static_cast<std::uint8_t>((run - 1) | 0x80));
            put(i);
            i += run;
            continue;
        }
        int j = i;
        while (j < width && j - i < 128 && !(j + 1 < width && same(j, j + 1)))
            ++j;
        if (j == i)
            j = i + 1;
        out->push_back(static_cast<std::uint8_t>(j - i - 1));
        for (int k = i; k < j; ++k)
            put(k);
        i = j;
    }
}

} // namespace harlen::targa
