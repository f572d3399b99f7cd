#include "imagefile/qb_image_bmp.h"

#include "imagefile/byte_fields.h"
#include "still/still_files.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace harlen::imagefile {

namespace {

constexpr std::size_t kBmpHeaderBytes = 54; // file header 14, information header 40
constexpr int kBmpMaxWidth = 1 << 20;

} // namespace

QB_ImageBMP::QB_ImageBMP()
{
    m_formatName = "BMP";
}

QB_ImageBMP::~QB_ImageBMP()
{
    Close();
}

bool QB_ImageBMP::SetChannels(int channels)
{
    if (channels != 1 && channels != 3 && channels != 4)
        return false;
    m_channels = channels;
    return true;
}

bool QB_ImageBMP::SetBitsPerChannel(int bits)
{
    if (bits != 4 && bits != 8)
        return false;
    m_bitsPerChannel = bits;
    return true;
}

bool QB_ImageBMP::SetBytesPerChannel(int bytes)
{
    return SetBitsPerChannel(8 * bytes);
}

bool QB_ImageBMP::SetColourModel(int model)
{
    switch (model) {
    case kQBRGB:
        m_channels = 3;
        m_bitsPerChannel = 8;
        break;
    case kQBRGBA:
        m_channels = 4;
        m_bitsPerChannel = 8;
        break;
    case kQBColourMapped: m_channels = 1; break;
    default:
        m_colourModel = kQBRGB;
        m_channels = 3;
        m_bitsPerChannel = 8;
        return false;
    }
    m_colourModel = model;
    return true;
}

bool QB_ImageBMP::SetSampleLayout(int layout)
{
    return layout == 0 && QB_ImageFile::SetSampleLayout(layout);
}

bool QB_ImageBMP::SetCompression(int compression)
{
    return (compression == kQBNoCompression || compression == kQBRunLength) &&
           QB_ImageFile::SetCompression(compression);
}

void QB_ImageBMP::GetPaletteEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b)
{
    m_palette.Get(index, r, g, b);
}

void QB_ImageBMP::SetPaletteEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    m_palette.Set(index, r, g, b);
}

int QB_ImageBMP::GetPaletteCount()
{
    return m_palette.count;
}

int QB_ImageBMP::GetPaletteLimit()
{
    return m_palette.limit;
}

void QB_ImageBMP::SetPaletteLimit(int limit)
{
    m_palette.limit = limit;
}

bool QB_ImageBMP::Fail()
{
    CloseStream();
    m_writing = false;
    return false;
}

bool QB_ImageBMP::Close()
{
    bool ok = true;
    if (m_stream && m_writing) {
        unsigned char field[4];
        long length = -1;
        if (std::fflush(m_stream) == 0 && std::fseek(m_stream, 0, SEEK_END) == 0)
            length = std::ftell(m_stream);
        ok = length >= 0 && length <= static_cast<long>(UINT32_MAX);
        if (ok) {
            PutLE32(field, static_cast<std::uint32_t>(length));
            ok = std::fseek(m_stream, 2, SEEK_SET) == 0 && std::fwrite(field, 1, 4, m_stream) == 4;
        }
        if (ok) {
            PutLE32(field, m_pixelBytes);
            ok = std::fseek(m_stream, 34, SEEK_SET) == 0 && std::fwrite(field, 1, 4, m_stream) == 4;
        }
        ok = std::fflush(m_stream) == 0 && ok;
    }
    m_writing = false;
    CloseStream();
    return ok;
}

std::size_t QB_ImageBMP::RowBytes(int channels) const
{
    std::size_t bytes = static_cast<std::size_t>(m_bitsPerChannel) * channels * m_width / 8;
    if (m_bitsPerChannel == 4 && (m_width & 1))
        ++bytes;
    return (bytes + 3) & ~std::size_t{3};
}

bool QB_ImageBMP::ReadHeader()
{
    if (!m_stream)
        return false;
    m_writing = false;
    unsigned char h[kBmpHeaderBytes];
    if (std::fseek(m_stream, 0, SEEK_SET) != 0 || std::fread(h, 1, kBmpHeaderBytes, m_stream) != kBmpHeaderBytes)
        return Fail();
    if (LE16(h) != 0x4D42 || LE32(h + 14) != 40)
        return Fail();
    const std::uint32_t dataOffset = LE32(h + 10);
    const auto width = static_cast<std::int32_t>(LE32(h + 18));
    const auto height = static_cast<std::int32_t>(LE32(h + 22));
    const int bitsPerPixel = LE16(h + 28);
    const std::uint32_t compression = LE32(h + 30);
    const std::uint32_t coloursUsed = LE32(h + 46);
    if (compression == 2 || (compression != 0 && bitsPerPixel >= 24))
        return Fail();
    // A size the rows could never be held in is refused before anything is allocated.
    if (width <= 0 || width > kBmpMaxWidth || height == 0 || height == INT32_MIN)
        return Fail();
    const int rows = std::abs(height);
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) > kQBMaxPixels)
        return Fail();
    m_pixelBytes = LE32(h + 34);
    m_width = width;
    m_height = rows;
    // A negative height stores the top row first.
    m_rowOrder = height < 0 ? kQBTopRowFirst : kQBBottomRowFirst;
    switch (bitsPerPixel) {
    case 4:
    case 8:
        m_colourModel = kQBColourMapped;
        m_channels = 1;
        m_bitsPerChannel = bitsPerPixel;
        m_compression = compression != 0 ? kQBRunLength : kQBNoCompression;
        break;
    case 24:
    case 32:
        m_colourModel = bitsPerPixel == 24 ? kQBRGB : kQBRGBA;
        m_channels = bitsPerPixel / 8;
        m_bitsPerChannel = 8;
        m_compression = kQBNoCompression;
        if (dataOffset != 0 && std::fseek(m_stream, dataOffset, SEEK_SET) != 0)
            return Fail();
        break;
    default: return Fail();
    }
    m_imageCount = 1;
    if (m_colourModel != kQBColourMapped)
        return RowsFit();
    // The palette holds at most 2^bits entries whatever "colours used" says;
    // entries beyond those are skipped to reach the pixels that follow them.
    const std::uint32_t entries = 1u << m_bitsPerChannel;
    const std::uint32_t listed = coloursUsed != 0 ? coloursUsed : entries;
    const std::uint32_t kept = std::min(listed, entries);
    m_palette.limit = static_cast<int>(entries) - 1;
    m_palette.count = static_cast<int>(kept);
    m_palette.entries.fill(0);
    unsigned char quad[4];
    for (std::uint32_t i = 0; i < kept; ++i) {
        if (std::fread(quad, 1, 4, m_stream) != 4)
            return Fail();
        m_palette.entries[3 * i] = quad[2];
        m_palette.entries[3 * i + 1] = quad[1];
        m_palette.entries[3 * i + 2] = quad[0];
    }
    const std::uint64_t surplus = 4ull * (listed - kept);
    if (surplus != 0) {
        const long here = std::ftell(m_stream);
        if (here < 0 || surplus > still::FileBytes(m_stream) - static_cast<std::uint64_t>(here) ||
            std::fseek(m_stream, static_cast<long>(surplus), SEEK_CUR) != 0)
            return Fail();
    }
    return RowsFit();
}

bool QB_ImageBMP::RowsFit()
{
    // Uncompressed rows must all be in the file; run-length rows are checked as they are read.
    if (m_compression == kQBRunLength)
        return true;
    const long here = std::ftell(m_stream);
    const std::uint64_t size = still::FileBytes(m_stream);
    const std::uint64_t rows = static_cast<std::uint64_t>(RowBytes(m_channels)) * static_cast<std::uint64_t>(m_height);
    if (here < 0 || static_cast<std::uint64_t>(here) > size || rows > size - static_cast<std::uint64_t>(here))
        return Fail();
    return true;
}

bool QB_ImageBMP::ReadRunLengthRow(std::vector<unsigned char>& bytes)
{
    std::size_t at = 0;
    unsigned char pair[2];
    for (;;) {
        if (std::fread(pair, 1, 2, m_stream) != 2)
            return false;
        if (pair[0] > 0) {
            // A run past the row's end is cut there.
            const std::size_t n = std::min<std::size_t>(pair[0], bytes.size() - at);
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, pair[1]);
            at += n;
            continue;
        }
        if (pair[1] == 0 || pair[1] == 1)
            return true;
        if (pair[1] == 2)
            return Fail(); // a delta moves across rows, which the row reader cannot follow
        unsigned char literal[256];
        const std::size_t count = pair[1] + (pair[1] & 1); // absolute runs keep 16-bit alignment
        if (std::fread(literal, 1, count, m_stream) != count)
            return false;
        const std::size_t n = std::min<std::size_t>(pair[1], bytes.size() - at);
        std::copy_n(literal, n, bytes.begin() + static_cast<std::ptrdiff_t>(at));
        at += n;
    }
}

bool QB_ImageBMP::ReadRow(QB_ImageMem& image, int row)
{
    if (!m_stream || row < 0 || row >= m_height || row >= image.GetHeight() || image.GetWidth() < m_width ||
        !image.GetData())
        return false;
    std::vector<unsigned char> bytes(RowBytes(m_channels));
    if (m_compression == kQBRunLength && m_colourModel == kQBColourMapped) {
        if (!ReadRunLengthRow(bytes))
            return false;
    } else if (std::fread(bytes.data(), 1, bytes.size(), m_stream) != bytes.size()) {
        return false;
    }
    if (m_colourModel == kQBColourMapped) {
        const bool indexes = image.GetColourModel() == kQBColourMapped;
        for (int x = 0; x < m_width; ++x) {
            const int index = m_bitsPerChannel == 4 ? (x & 1 ? bytes[x / 2] & 0x0F : bytes[x / 2] >> 4) : bytes[x];
            if (indexes)
                image.SetIndex(x, row, index);
            else {
                const std::uint8_t* c = m_palette.Colour(index);
                image.SetPixel8(x, row, c[0], c[1], c[2], 255);
            }
        }
        return true;
    }
    for (int x = 0; x < m_width; ++x) {
        const unsigned char* p = bytes.data() + static_cast<std::size_t>(x) * m_channels;
        image.SetPixel8(x, row, p[2], p[1], p[0], m_channels == 4 ? p[3] : 255);
    }
    return true;
}

bool QB_ImageBMP::WriteHeader()
{
    if (!m_stream)
        return false;
    const bool mapped = m_colourModel == kQBColourMapped && m_channels == 1;
    const bool direct = m_bitsPerChannel == 8 &&
                        ((m_colourModel == kQBRGB && m_channels == 3) || (m_colourModel == kQBRGBA && m_channels == 4));
    if ((!mapped && !direct) || m_width <= 0 || m_width > kBmpMaxWidth || m_height <= 0)
        return false;
    const std::uint32_t entries = mapped ? 1u << m_bitsPerChannel : 0;
    int bitsPerPixel = m_bitsPerChannel * m_channels;
    if (bitsPerPixel == 32 && !m_writeAlpha)
        bitsPerPixel = 24;
    unsigned char h[kBmpHeaderBytes] = {};
    h[0] = 'B';
    h[1] = 'M';
    PutLE32(h + 10, static_cast<std::uint32_t>(kBmpHeaderBytes + 4 * entries));
    PutLE32(h + 14, 40);
    PutLE32(h + 18, static_cast<std::uint32_t>(m_width));
    PutLE32(h + 22, static_cast<std::uint32_t>(m_height));
    PutLE16(h + 26, 1);
    PutLE16(h + 28, static_cast<std::uint32_t>(bitsPerPixel));
    PutLE32(h + 46, entries);
    PutLE32(h + 50, entries);
    if (std::fwrite(h, 1, kBmpHeaderBytes, m_stream) != kBmpHeaderBytes)
        return Fail();
    m_rowOrder = kQBBottomRowFirst;
    m_pixelBytes = 0;
    m_palettePending = true;
    m_writing = true;
    return true;
}

bool QB_ImageBMP::WriteRow(QB_ImageMem& image, int row)
{
    if (!m_stream || !m_writing || row < 0 || row >= image.GetHeight() || image.GetWidth() < m_width ||
        !image.GetData())
        return false;
    const int channels = m_channels == 4 && !m_writeAlpha ? 3 : m_channels;
    const bool mapped = m_colourModel == kQBColourMapped;
    if (mapped && m_palettePending) {
        const int entries = 1 << m_bitsPerChannel;
        std::vector<unsigned char> palette(4 * static_cast<std::size_t>(entries), 0);
        const int last = std::min(image.GetMapLimit(), entries - 1);
        for (int i = 0; i <= last; ++i) {
            std::uint8_t r = 0, g = 0, b = 0;
            image.GetMapEntry(i, &r, &g, &b);
            palette[4 * i] = b;
            palette[4 * i + 1] = g;
            palette[4 * i + 2] = r;
        }
        if (std::fwrite(palette.data(), 1, palette.size(), m_stream) != palette.size())
            return false;
        m_palettePending = false;
    }
    std::vector<unsigned char> bytes(RowBytes(channels), 0);
    for (int x = 0; x < m_width; ++x) {
        if (mapped) {
            const int index = image.GetIndex(x, row);
            if (m_bitsPerChannel == 4)
                bytes[x / 2] |= static_cast<unsigned char>(x & 1 ? index & 0x0F : (index & 0x0F) << 4);
            else
                bytes[x] = static_cast<unsigned char>(index);
            continue;
        }
        std::uint8_t r = 0, g = 0, b = 0, a = 0;
        image.GetPixel8(x, row, &r, &g, &b, &a);
        unsigned char* p = bytes.data() + static_cast<std::size_t>(x) * channels;
        p[0] = b;
        p[1] = g;
        p[2] = r;
        if (channels == 4)
            p[3] = a;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_stream) != bytes.size())
        return false;
    m_pixelBytes += static_cast<std::uint32_t>(bytes.size());
    return true;
}

} // namespace harlen::imagefile
