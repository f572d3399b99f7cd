#include "imagefile/qb_image_pcx.h"

#include "imagefile/byte_fields.h"
#include "still/still_files.h"

#include <harlen/frame_limits.h>
#include <platform/declared_field.h>

#include <algorithm>
#include <cstring>

namespace harlen::imagefile {

namespace {

constexpr std::size_t kPcxHeaderBytes = 128;
constexpr long kPcxPaletteBytes = 769; // the marker 12 and 256 entries of red, green, blue
constexpr unsigned char kPcxPaletteMarker = 12;

} // namespace

QB_ImagePCX::QB_ImagePCX()
{
    m_formatName = "PCX";
    m_sampleLayout = 1;
    m_compression = kQBRunLength;
    m_rowOrder = kQBTopRowFirst;
}

QB_ImagePCX::~QB_ImagePCX()
{
    Close();
}

bool QB_ImagePCX::SetChannels(int channels)
{
    if (channels != 1 && channels != 3)
        return false;
    m_channels = channels;
    return true;
}

bool QB_ImagePCX::SetBitsPerChannel(int bits)
{
    return bits == 8 && QB_ImageFile::SetBitsPerChannel(bits);
}

bool QB_ImagePCX::SetBytesPerChannel(int bytes)
{
    return SetBitsPerChannel(8 * bytes);
}

bool QB_ImagePCX::SetColourModel(int model)
{
    if (model != kQBRGB && model != kQBColourMapped)
        return false;
    m_colourModel = model;
    m_channels = model == kQBRGB ? 3 : 1;
    return true;
}

bool QB_ImagePCX::SetSampleLayout(int layout)
{
    return layout == 1 && QB_ImageFile::SetSampleLayout(layout);
}

bool QB_ImagePCX::SetCompression(int compression)
{
    return (compression == kQBNoCompression || compression == kQBRunLength) &&
           QB_ImageFile::SetCompression(compression);
}

void QB_ImagePCX::GetPaletteEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b)
{
    m_palette.Get(index, r, g, b);
}

void QB_ImagePCX::SetPaletteEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    m_palette.Set(index, r, g, b);
}

int QB_ImagePCX::GetPaletteCount()
{
    return m_palette.count;
}

int QB_ImagePCX::GetPaletteLimit()
{
    return m_palette.limit;
}

void QB_ImagePCX::SetPaletteLimit(int limit)
{
    m_palette.limit = limit;
}

bool QB_ImagePCX::Fail()
{
    CloseStream();
    return false;
}

bool QB_ImagePCX::Damaged(const std::wstring& why)
{
    NoteDamage(why);
    return Fail();
}

bool QB_ImagePCX::Close()
{
    bool ok = !m_stream || std::fflush(m_stream) == 0;
    if (ok)
        ok = CommitStream();
    else
        CloseStream();
    return ok;
}

bool QB_ImagePCX::ReadHeader()
{
    if (!m_stream)
        return false;
    unsigned char h[kPcxHeaderBytes];
    const std::size_t got = std::fseek(m_stream, 0, SEEK_SET) == 0 ? std::fread(h, 1, kPcxHeaderBytes, m_stream) : 0;
    // Every PCX file begins with the maker's byte 10.
    if (got >= 1 && h[0] != 0x0A)
        return Damaged(NotOfFormat(L"a PCX"));
    if (got != kPcxHeaderBytes)
        return Damaged(HeaderCutShort(still::FileBytes(m_stream), kPcxHeaderBytes));
    const int xmin = platform::DeclaredLE16("window left", h + 4, 4);
    const int ymin = platform::DeclaredLE16("window top", h + 6, 6);
    const int xmax = platform::DeclaredLE16("window right", h + 8, 8);
    const int ymax = platform::DeclaredLE16("window bottom", h + 10, 10);
    const int planes = platform::DeclaredU8("planes", h + 65, 65);
    const int planeBits = platform::DeclaredU8("bits a plane", h + 3, 3);
    if (h[1] > 5 || h[1] == 1)
        return Damaged(L"its version field holds " + std::to_wstring(h[1]) + L", of 0 and 2 to 5");
    if (planeBits != 1 && planeBits != 2 && planeBits != 4 && planeBits != 8)
        return Damaged(L"its bits-a-plane field holds " + std::to_wstring(planeBits) + L", of 1, 2, 4 and 8");
    if (planes == 0)
        return Damaged(L"its planes field holds 0");
    if (xmax < xmin || ymax < ymin)
        return Damaged(PictureSizeClaim(xmax - xmin + 1, ymax - ymin + 1));
    if (h[1] != 5 || planeBits != 8 || (planes != 1 && planes != 3)) {
        NoteRefusal(h[1] != 5 ? L"PCX pictures of version " + std::to_wstring(h[1]) + L" are not read"
                              : L"PCX pictures of " + std::to_wstring(planes) + L" planes of " +
                                    std::to_wstring(planeBits) + L" bits are not read");
        return Fail();
    }
    m_width = xmax - xmin + 1;
    m_height = ymax - ymin + 1;
    // Each plane's row is this many bytes, padded past the width (to an even count, as writers are asked to).
    const int lineBytes = platform::DeclaredLE16("bytes a line", h + 66, 66);
    if (lineBytes < m_width)
        return Damaged(L"its bytes-a-line field holds " + std::to_wstring(lineBytes) + L", under its width of " +
                       std::to_wstring(m_width) + L" pixels");
    m_lineBytes = lineBytes;
    m_compression = h[2] == 1 ? kQBRunLength : kQBNoCompression;
    // A row of each plane's bytes a line, after the header.
    if (!HoldClaimedFrame(static_cast<std::uint64_t>(m_width), static_cast<std::uint64_t>(m_height),
                          static_cast<std::uint64_t>(lineBytes) * static_cast<std::uint64_t>(planes) *
                              static_cast<std::uint64_t>(m_height),
                          m_compression == kQBRunLength, static_cast<long>(kPcxHeaderBytes)))
        return Fail();
    m_colourModel = planes == 1 ? kQBColourMapped : kQBRGB;
    m_channels = planes;
    m_bitsPerChannel = 8;
    m_imageCount = 1;
    m_pixelEnd = -1;
    if (m_colourModel == kQBColourMapped) {
        m_palette.limit = 255;
        m_palette.count = 256;
        unsigned char tail[kPcxPaletteBytes];
        if (std::fseek(m_stream, -kPcxPaletteBytes, SEEK_END) != 0 ||
            std::ftell(m_stream) < static_cast<long>(kPcxHeaderBytes) ||
            std::fread(tail, 1, kPcxPaletteBytes, m_stream) != static_cast<std::size_t>(kPcxPaletteBytes) ||
            tail[0] != kPcxPaletteMarker)
            return Damaged(L"it does not end with the 256-colour table of a picture of one plane");
        std::copy_n(tail + 1, m_palette.entries.size(), m_palette.entries.begin());
        m_pixelEnd = std::ftell(m_stream) - kPcxPaletteBytes;
        if (std::fseek(m_stream, static_cast<long>(kPcxHeaderBytes), SEEK_SET) != 0)
            return Fail();
    }
    m_pendingCount = 0;
    m_pendingValue = 0;
    m_coded.clear();
    m_codedHeld = false;
    m_codedAt = 0;
    m_nextRow = 0;
    return true;
}

bool QB_ImagePCX::HoldPixelData()
{
    if (m_codedHeld)
        return true;
    if (!m_stream)
        return false;
    // The file's own bytes, up to its colour table: a size the file holds, not a claim.
    const std::uint64_t fileBytes = still::FileBytes(m_stream);
    const std::uint64_t end = m_pixelEnd >= 0 ? static_cast<std::uint64_t>(m_pixelEnd) : fileBytes;
    if (end < kPcxHeaderBytes || end > fileBytes ||
        std::fseek(m_stream, static_cast<long>(kPcxHeaderBytes), SEEK_SET) != 0)
        return false;
    m_coded.resize(static_cast<std::size_t>(end - kPcxHeaderBytes));
    if (std::fread(m_coded.data(), 1, m_coded.size(), m_stream) != m_coded.size())
        return false;
    m_codedHeld = true;
    m_codedAt = 0;
    m_nextRow = 0;
    m_pendingCount = 0;
    return true;
}

bool QB_ImagePCX::SeekRow(int fileRow)
{
    if (!m_stream || fileRow < 0 || fileRow >= m_height || !HoldPixelData())
        return false;
    if (fileRow == m_nextRow)
        return true;
    // Run-length rows are found only by decoding the rows before them.
    if (m_compression == kQBRunLength)
        return false;
    m_codedAt = static_cast<std::size_t>(fileRow) * static_cast<std::size_t>(m_lineBytes) *
                static_cast<std::size_t>(m_channels);
    m_nextRow = fileRow;
    return true;
}

bool QB_ImagePCX::DecodeRow(std::vector<unsigned char>& bytes)
{
    const unsigned char* coded = m_coded.data();
    const std::size_t end = m_coded.size();
    std::size_t in = m_codedAt;
    std::size_t at = 0;
    bool whole = true;
    while (at < bytes.size()) {
        if (m_pendingCount == 0) {
            if (in >= end) {
                whole = false;
                break;
            }
            const unsigned c = coded[in++];
            if ((c & 0xC0) == 0xC0) {
                if (in >= end) {
                    whole = false;
                    break;
                }
                m_pendingCount = c & 0x3F;
                m_pendingValue = coded[in++];
            } else {
                m_pendingCount = 1;
                m_pendingValue = static_cast<std::uint8_t>(c);
            }
        }
        // What does not fit continues the next row.
        const std::size_t n = std::min<std::size_t>(m_pendingCount, bytes.size() - at);
        std::memset(bytes.data() + at, m_pendingValue, n);
        at += n;
        m_pendingCount -= static_cast<unsigned>(n);
    }
    m_codedAt = in;
    return whole;
}

bool QB_ImagePCX::ReadRow(QB_ImageMem& image, int row)
{
    if (!m_stream || row < 0 || row >= m_height || row >= image.GetHeight() || image.GetWidth() < m_width ||
        !image.GetData() || !HoldPixelData())
        return false;
    const auto width = static_cast<std::size_t>(m_width);
    const auto lineBytes = static_cast<std::size_t>(m_lineBytes);
    m_row.resize(lineBytes * static_cast<std::size_t>(m_channels));
    bool whole = false;
    if (m_compression == kQBRunLength) {
        whole = DecodeRow(m_row);
    } else if (m_codedAt <= m_coded.size() && m_coded.size() - m_codedAt >= m_row.size()) {
        std::memcpy(m_row.data(), m_coded.data() + m_codedAt, m_row.size());
        m_codedAt += m_row.size();
        whole = true;
    }
    // A row that needs bytes of the colour table is one whose header claims more than the data holds.
    if (!whole && m_pixelEnd >= 0)
        NoteDamage(L"its pixel data runs into its 256-colour table at byte " +
                   GroupedDigits(static_cast<std::uint64_t>(m_pixelEnd)) + L", before its picture is whole");
    if (!whole)
        return false;
    ++m_nextRow;
    const unsigned char* bytes = m_row.data();
    // A row laid out at once into an 8-bit RGBA image.
    auto* direct = dynamic_cast<QBImage8Bit*>(&image);
    std::uint8_t* out = direct ? direct->RgbaRow(row) : nullptr;
    if (m_colourModel == kQBColourMapped) {
        if (image.GetColourModel() == kQBColourMapped) {
            for (std::size_t x = 0; x < width; ++x)
                image.SetIndex(static_cast<int>(x), row, bytes[x]);
            return true;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* c = m_palette.Colour(bytes[x]);
            if (out) {
                out[4 * x] = c[0], out[4 * x + 1] = c[1], out[4 * x + 2] = c[2], out[4 * x + 3] = 255;
                continue;
            }
            image.SetPixel8(static_cast<int>(x), row, c[0], c[1], c[2], 255);
        }
        return true;
    }
    const unsigned char* green = bytes + lineBytes;
    const unsigned char* blue = bytes + 2 * lineBytes;
    if (out) {
        for (std::size_t x = 0; x < width; ++x)
            out[4 * x] = bytes[x], out[4 * x + 1] = green[x], out[4 * x + 2] = blue[x], out[4 * x + 3] = 255;
        return true;
    }
    for (std::size_t x = 0; x < width; ++x)
        image.SetPixel8(static_cast<int>(x), row, bytes[x], green[x], blue[x], 255);
    return true;
}

bool QB_ImagePCX::WriteHeader()
{
    if (!m_stream)
        return false;
    // The window and the line length are 16-bit fields.
    if (m_width <= 0 || m_height <= 0 || m_width > 65535 || m_height > 65536 || (m_channels != 1 && m_channels != 3))
        return false;
    unsigned char h[kPcxHeaderBytes] = {};
    h[0] = 10;
    h[1] = 5;
    h[2] = m_compression == kQBRunLength ? 1 : 0;
    h[3] = 8;
    PutLE16(h + 8, static_cast<std::uint32_t>(m_width - 1));
    PutLE16(h + 10, static_cast<std::uint32_t>(m_height - 1));
    PutLE16(h + 12, 300);
    PutLE16(h + 14, 300);
    h[65] = static_cast<unsigned char>(m_channels);
    PutLE16(h + 66, static_cast<std::uint32_t>(m_width));
    PutLE16(h + 68, 1);
    if (std::fwrite(h, 1, kPcxHeaderBytes, m_stream) != kPcxHeaderBytes)
        return Fail();
    m_rowOrder = kQBTopRowFirst;
    return true;
}

bool QB_ImagePCX::WriteRow(QB_ImageMem& image, int row)
{
    if (!m_stream || row < 0 || row >= image.GetHeight() || image.GetWidth() < m_width || !image.GetData())
        return false;
    const auto width = static_cast<std::size_t>(m_width);
    std::vector<unsigned char> bytes(width * m_channels);
    for (std::size_t x = 0; x < width; ++x) {
        if (m_channels == 1) {
            bytes[x] = static_cast<unsigned char>(image.GetIndex(static_cast<int>(x), row));
            continue;
        }
        std::uint8_t r = 0, g = 0, b = 0;
        image.GetPixel8(static_cast<int>(x), row, &r, &g, &b, nullptr);
        bytes[x] = r;
        bytes[width + x] = g;
        bytes[2 * width + x] = b;
    }
    std::vector<unsigned char> coded;
    if (m_compression == kQBRunLength) {
        coded.reserve(bytes.size() * 2);
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t run = 1;
            while (run < 63 && at + run < bytes.size() && bytes[at + run] == bytes[at])
                ++run;
            // A lone byte with its top two bits set would read as a run count.
            if (run > 1 || bytes[at] >= 0x40)
                coded.push_back(static_cast<unsigned char>(0xC0 | run));
            coded.push_back(bytes[at]);
            at += run;
        }
    } else {
        coded = std::move(bytes);
    }
    if (std::fwrite(coded.data(), 1, coded.size(), m_stream) != coded.size())
        return false;
    if (m_channels == 1 && row == 0) {
        unsigned char tail[kPcxPaletteBytes] = {};
        tail[0] = kPcxPaletteMarker;
        const int last = std::min(image.GetMapLimit(), 255);
        for (int i = 0; i <= last; ++i)
            image.GetMapEntry(i, &tail[1 + 3 * i], &tail[2 + 3 * i], &tail[3 + 3 * i]);
        if (std::fwrite(tail, 1, sizeof tail, m_stream) != sizeof tail)
            return false;
    }
    return true;
}

} // namespace harlen::imagefile
