#include "imagefile/qb_image_mi.h"

#include "imagefile/byte_fields.h"
#include "still/still_files.h"

#include <cstring>

namespace harlen::imagefile {

namespace {

constexpr std::size_t kMapHeaderBytes = 184;
constexpr std::uint32_t kMapMagic = 0x4D497478;

float LEFloat(const unsigned char* p)
{
    const std::uint32_t bits = LE32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

QB_ImageMI::QB_ImageMI()
{
    m_formatName = "MENTAL";
    m_channels = 4;
    m_colourModel = kQBRGBA;
    m_sampleLayout = 1;
    m_compression = kQBNoCompression;
    m_rowOrder = kQBBottomRowFirst;
}

QB_ImageMI::~QB_ImageMI()
{
    Close();
}

bool QB_ImageMI::SetChannels(int channels)
{
    if (channels < 0 || channels > 4)
        return false;
    m_channels = channels;
    return true;
}

bool QB_ImageMI::SetBytesPerChannel(int bytes)
{
    return (bytes == 1 || bytes == 2 || bytes == 4) && QB_ImageFile::SetBytesPerChannel(bytes);
}

bool QB_ImageMI::SetColourModel(int model)
{
    return SetPlanarModel(model);
}

bool QB_ImageMI::SetSampleLayout(int layout)
{
    return layout == 1;
}

bool QB_ImageMI::SetCompression(int compression)
{
    return compression == kQBNoCompression;
}

bool QB_ImageMI::Fail()
{
    CloseStream();
    return false;
}

bool QB_ImageMI::Close()
{
    bool ok = !m_stream || std::fflush(m_stream) == 0;
    if (ok)
        ok = CommitStream();
    else
        CloseStream();
    return ok;
}

bool QB_ImageMI::ReadHeader()
{
    if (!m_stream)
        return false;
    unsigned char h[kMapHeaderBytes];
    const std::size_t got = std::fseek(m_stream, 0, SEEK_SET) == 0 ? std::fread(h, 1, sizeof h, m_stream) : 0;
    if (got >= 4 && LE32(h) != kMapMagic) {
        NoteDamage(NotOfFormat(L"a MAP"));
        return Fail();
    }
    if (got != sizeof h) {
        NoteDamage(HeaderCutShort(still::FileBytes(m_stream), kMapHeaderBytes));
        return Fail();
    }
    const std::uint32_t type = LE32(h + 4);
    int channels = 0, model = 0, bytes = 0;
    switch (type) {
    case 0:
    case 1: channels = 4, model = kQBRGBA, bytes = type == 0 ? 1 : 2; break;
    case 2:
    case 3: channels = 3, model = kQBRGB, bytes = type == 2 ? 1 : 2; break;
    case 6:
    case 7: channels = 1, model = kQBGrey, bytes = type == 6 ? 1 : 2; break;
    case 13: channels = 4, model = kQBRGBA, bytes = 4; break;
    default:
        NoteDamage(L"its image type field holds " + GroupedDigits(type) + L", of 0 to 3, 6, 7 and 13");
        return Fail();
    }
    const std::uint32_t width = LE32(h + 152), height = LE32(h + 156);
    // The table and every row must be in the file.
    const std::uint64_t need = 16ull * height + static_cast<std::uint64_t>(width) * height * channels * bytes;
    if (!HoldClaimedFrame(width, height, need, false, static_cast<long>(kMapHeaderBytes)) ||
        std::fseek(m_stream, static_cast<long>(kMapHeaderBytes + 16ull * height), SEEK_SET) != 0)
        return Fail();
    m_type = static_cast<int>(type);
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    m_channels = channels;
    m_colourModel = model;
    m_bitsPerChannel = 8 * bytes;
    return true;
}

bool QB_ImageMI::ReadRow(QB_ImageMem& image, int row)
{
    if (!m_stream || image.GetWidth() < m_width || row < 0 || row >= image.GetHeight())
        return false;
    const int bytes = m_bitsPerChannel / 8;
    const std::size_t plane = static_cast<std::size_t>(m_width) * bytes;
    m_row.resize(plane * m_channels);
    if (std::fread(m_row.data(), 1, m_row.size(), m_stream) != m_row.size())
        return false;
    for (int x = 0; x < m_width; ++x) {
        float f[4] = {0, 0, 0, 1};
        std::uint16_t w[4] = {0, 0, 0, 0xFFFF};
        std::uint8_t b[4] = {0, 0, 0, 0xFF};
        for (int z = 0; z < m_channels; ++z) {
            const unsigned char* p = &m_row[z * plane + static_cast<std::size_t>(x) * bytes];
            if (bytes == 4)
                f[z] = LEFloat(p);
            else if (bytes == 2)
                w[z] = LE16(p);
            else
                b[z] = p[0];
        }
        const int r = 0, g = m_channels == 1 ? 0 : 1, bl = m_channels == 1 ? 0 : 2;
        const bool alpha = m_channels == 4;
        if (bytes == 4)
            image.SetPixelFloat(x, row, f[r], f[g], f[bl], alpha ? f[3] : 1.0f);
        else if (bytes == 2)
            image.SetPixel(x, row, &w[r], &w[g], &w[bl], alpha ? &w[3] : nullptr, 2);
        else
            image.SetPixel(x, row, &b[r], &b[g], &b[bl], alpha ? &b[3] : nullptr, 1);
    }
    return true;
}

bool QB_ImageMI::WriteHeader()
{
    if (!m_stream || m_width <= 0 || m_height <= 0 || std::fseek(m_stream, 0, SEEK_SET) != 0)
        return false;
    const int bytes = m_bitsPerChannel / 8;
    int type = -1, count = 0;
    if (m_colourModel == kQBRGB && (bytes == 1 || bytes == 2))
        type = bytes == 1 ? 2 : 3, count = 3;
    else if (m_colourModel == kQBGrey && (bytes == 1 || bytes == 2))
        type = bytes == 1 ? 6 : 7, count = 1;
    else if (m_colourModel == kQBRGBA)
        type = bytes == 1 ? 0 : bytes == 2 ? 1 : 13, count = 4;
    if (type < 0)
        return false;
    std::vector<unsigned char> h(kMapHeaderBytes + 16 * static_cast<std::size_t>(m_height), 0);
    PutLE32(&h[0], kMapMagic);
    PutLE32(&h[4], static_cast<std::uint32_t>(type));
    PutLE32(&h[8], 1);
    PutLE32(&h[152], static_cast<std::uint32_t>(m_width));
    PutLE32(&h[156], static_cast<std::uint32_t>(m_height));
    PutLE32(&h[160], static_cast<std::uint32_t>(8 * bytes));
    PutLE32(&h[164], static_cast<std::uint32_t>(count));
    // The table: running offsets from 120 + 16 x height, one width a step, in
    // the entries each colour model uses.
    std::uint32_t value = 120 + 16 * static_cast<std::uint32_t>(m_height);
    for (std::size_t i = 0; i < 4 * static_cast<std::size_t>(m_height); ++i) {
        value += static_cast<std::uint32_t>(m_width);
        const bool used = count == 4 || (count == 3 && i % 3 != 0) || (count == 1 && i % 3 == 0);
        PutLE32(&h[kMapHeaderBytes + 4 * i], used ? value : 0);
    }
    if (std::fwrite(h.data(), 1, h.size(), m_stream) != h.size())
        return Fail();
    m_type = type;
    return true;
}

bool QB_ImageMI::WriteRow(QB_ImageMem& image, int row)
{
    if (!m_stream || image.GetWidth() < m_width || row < 0 || row >= image.GetHeight())
        return false;
    const int bytes = m_bitsPerChannel / 8;
    const int channels = m_colourModel == kQBGrey ? 1 : m_colourModel == kQBRGB ? 3 : 4;
    const std::size_t plane = static_cast<std::size_t>(m_width) * bytes;
    m_row.assign(plane * channels, 0);
    for (int x = 0; x < m_width; ++x) {
        float f[4] = {};
        if (channels == 1) {
            image.GetLuminance(x, row, &f[0]);
        } else {
            image.GetPixelFloat(x, row, &f[0], &f[1], &f[2], &f[3]);
        }
        std::uint16_t w[4] = {};
        std::uint8_t b[4] = {};
        if (channels > 1 && bytes == 2)
            image.GetPixel16(x, row, &w[0], &w[1], &w[2], &w[3]);
        if (channels > 1 && bytes == 1)
            image.GetPixel8(x, row, &b[0], &b[1], &b[2], &b[3]);
        for (int z = 0; z < channels; ++z) {
            unsigned char* p = &m_row[z * plane + static_cast<std::size_t>(x) * bytes];
            if (bytes == 4) {
                std::uint32_t bits;
                std::memcpy(&bits, &f[z], sizeof bits);
                PutLE32(p, bits);
            } else if (bytes == 2) {
                PutLE16(p, channels == 1 ? static_cast<std::uint32_t>(f[0] * 65535.0f) : w[z]);
            } else {
                p[0] = channels == 1 ? static_cast<unsigned char>(f[0] * 255.0f) : b[z];
            }
        }
    }
    return std::fwrite(m_row.data(), 1, m_row.size(), m_stream) == m_row.size();
}

} // namespace harlen::imagefile
