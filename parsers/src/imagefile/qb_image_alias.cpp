/*
 * Reads and writes 24-bit run-length images: a 10-byte header of big-endian fields, then rows of
 * 4-byte packets holding a pixel count, blue, green and red. ReadHeader or WriteHeader must run
 * first, as it places the stream where the rows begin. ReadRow and WriteRow then move on by one
 * stored row a call without seeking, so their `row` picks only the image row and the caller must
 * go from the top row down. Runs end with their row in both directions.
 */
#include "imagefile/qb_image_alias.h"

#include "still/still_files.h"

#include <platform/byte_fields.h>

#include <algorithm>

namespace harlen::imagefile {

namespace {

constexpr std::size_t kAliasHeaderBytes = 10;

// Keeps only the low 16 bits: 300 is stored as 1, 44, while 65536 would become 0, so WriteHeader
// bounds the sizes first.
void PutBE16(unsigned char* p, int v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

} // namespace

QB_ImageALIAS::QB_ImageALIAS()
{
    m_formatName = "ALIAS";
    m_compression = kQBRunLength;
    m_rowOrder = kQBTopRowFirst;
}

QB_ImageALIAS::~QB_ImageALIAS()
{
    Close();
}

// Nothing is stored, since the channel count is 3 from the start and no setter here changes it.
bool QB_ImageALIAS::SetChannels(int channels)
{
    return channels == 3;
}

bool QB_ImageALIAS::SetBytesPerChannel(int bytes)
{
    return bytes == 1 && QB_ImageFile::SetBytesPerChannel(bytes);
}

bool QB_ImageALIAS::SetColourModel(int model)
{
    if (model != kQBRGB)
        return false;
    m_colourModel = model;
    m_channels = 3;
    return true;
}

bool QB_ImageALIAS::SetSampleLayout(int layout)
{
    return layout == 0;
}

bool QB_ImageALIAS::SetCompression(int compression)
{
    return compression == kQBRunLength;
}

// Returns false so that a header operation can close the stream and report failure in one
// statement.
bool QB_ImageALIAS::Fail()
{
    CloseStream();
    return false;
}

bool QB_ImageALIAS::Close()
{
    // Flushing first brings out a write error still held in the stream's buffer, so such a file is
    // dropped instead of being given its name.
    bool ok = !m_stream || std::fflush(m_stream) == 0;
    if (ok)
        ok = CommitStream();
    else
        CloseStream();
    return ok;
}

bool QB_ImageALIAS::ReadHeader()
{
    if (!m_stream)
        return false;
    unsigned char h[kAliasHeaderBytes];
    const std::uint64_t fileBytes = still::FileBytes(m_stream);
    if (std::fseek(m_stream, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, m_stream) != sizeof h) {
        NoteDamage(HeaderCutShort(fileBytes, kAliasHeaderBytes));
        return Fail();
    }
    if (const int bits = platform::LoadBE16(h + 8); bits != 24) {
        NoteDamage(L"its bits-a-pixel field holds " + std::to_wstring(bits) + L", not 24");
        return Fail();
    }
    const int width = platform::LoadBE16(h), height = platform::LoadBE16(h + 2);
    // Every row needs at least one 4-byte packet for each 255 pixels.
    const std::uint64_t need = static_cast<std::uint64_t>(height) * ((width + 254) / 255) * 4;
    // Passed as compressed because long runs can make the file far smaller than its pixels; the
    // packet minimum is checked separately below.
    if (!HoldClaimedFrame(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                          static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3, true,
                          static_cast<long>(kAliasHeaderBytes)))
        return Fail();
    if (need > fileBytes - kAliasHeaderBytes) {
        NoteDamage(L"its " + GroupedDigits(static_cast<std::uint64_t>(height)) + L" rows need at least " +
                   GroupedDigits(need) + L" bytes, more than the " + GroupedDigits(fileBytes - kAliasHeaderBytes) +
                   L" left in the file");
        return Fail();
    }
    m_width = width;
    m_height = height;
    m_channels = 3;
    m_colourModel = kQBRGB;
    return true;
}

bool QB_ImageALIAS::ReadRow(QB_ImageMem& image, int row)
{
    if (!m_stream || image.GetWidth() < m_width || row < 0 || row >= image.GetHeight())
        return false;
    for (int x = 0; x < m_width;) {
        unsigned char packet[4];
        // A packet of no pixels would never finish the row.
        if (std::fread(packet, 1, 4, m_stream) != 4 || packet[0] == 0)
            return false;
        // With 10 pixels left, a count of 12 fills 10 and drops 2; the next row starts at a new
        // packet.
        const int end = std::min(m_width, x + packet[0]); // a run past the row stops at its end
        for (; x < end; ++x)
            image.SetPixel8(x, row, packet[3], packet[2], packet[1], 255);
    }
    return true;
}

bool QB_ImageALIAS::WriteHeader()
{
    if (!m_stream || m_width <= 0 || m_height <= 0 || m_width > 0xFFFF || m_height > 0xFFFF ||
        std::fseek(m_stream, 0, SEEK_SET) != 0)
        return false;
    unsigned char h[kAliasHeaderBytes] = {};
    PutBE16(h, m_width);
    PutBE16(h + 2, m_height);
    PutBE16(h + 8, 24);
    if (std::fwrite(h, 1, sizeof h, m_stream) != sizeof h)
        return Fail();
    return true;
}

// Expects `width` RGB triples and replaces what `packets` held. A row of 600 equal pixels becomes
// counts 255, 255 and 90, as a count must fit one byte.
void QBAliasPackRow(const unsigned char* rgb, int width, std::vector<unsigned char>& packets)
{
    packets.clear();
    for (int x = 0; x < width;) {
        const unsigned char* p = rgb + 3 * static_cast<std::size_t>(x);
        int run = 1;
        // The width test has to precede the pixel comparisons, which would otherwise read past the
        // row.
        while (run < 255 && x + run < width && p[3 * run] == p[0] && p[3 * run + 1] == p[1] && p[3 * run + 2] == p[2])
            ++run;
        packets.insert(packets.end(), {static_cast<unsigned char>(run), p[2], p[1], p[0]});
        x += run;
    }
}

bool QB_ImageALIAS::WriteRow(QB_ImageMem& image, int row)
{
    if (!m_stream || image.GetWidth() < m_width || row < 0 || row >= image.GetHeight())
        return false;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(m_width) * 3);
    for (int x = 0; x < m_width; ++x) {
        unsigned char* p = &rgb[static_cast<std::size_t>(x) * 3];
        // Alpha is skipped, as a packet has no place for it.
        image.GetPixel8(x, row, &p[0], &p[1], &p[2], nullptr);
    }
    QBAliasPackRow(rgb.data(), m_width, m_packets);
    return std::fwrite(m_packets.data(), 1, m_packets.size(), m_stream) == m_packets.size();
}

} // namespace harlen::imagefile
