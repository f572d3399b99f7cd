#include "imagefile/qb_image_pnm.h"

#include "still/still_files.h"

#include <harlen/frame_limits.h>
#include <platform/byte_fields.h>
#include <platform/declared_field.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace harlen::imagefile {

QBImagePNM::QBImagePNM(const char* name, int channels, int model, int layout, char rawMagic, char textMagic)
    : m_defaultChannels(channels), m_defaultModel(model), m_defaultLayout(layout), m_rawMagic(rawMagic),
      m_textMagic(textMagic)
{
    m_formatName = name;
    m_channels = channels;
    m_colourModel = model;
    m_sampleLayout = layout;
    m_compression = kQBNoCompression;
    m_rowOrder = kQBTopRowFirst;
}

QBImagePNM::~QBImagePNM()
{
    Close();
}

QB_ImagePPM::QB_ImagePPM() : QBImagePNM("PPM", 3, kQBRGB, 0, '6', '3')
{
}

QB_ImagePGM::QB_ImagePGM() : QBImagePNM("PGM", 1, kQBGrey, 2, '5', '2')
{
}

bool QBImagePNM::SetChannels(int channels)
{
    return channels == m_defaultChannels;
}

bool QBImagePNM::SetBitsPerChannel(int bits)
{
    return bits == 8;
}

bool QBImagePNM::SetColourModel(int model)
{
    return model == m_defaultModel;
}

bool QBImagePNM::SetSampleLayout(int layout)
{
    return layout == m_defaultLayout;
}

bool QBImagePNM::SetCompression(int compression)
{
    return compression == kQBNoCompression;
}

bool QBImagePNM::Close()
{
    bool ok = !m_stream || std::fflush(m_stream) == 0;
    if (ok)
        ok = CommitStream();
    else
        CloseStream();
    return ok;
}

namespace {

// White space as netpbm counts it between a header's fields and a plain raster's samples.
bool IsBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The largest of `count` samples, bytes or two-byte big-endian numbers, eight or
// sixteen at a time where the processor can.
unsigned LargestSample(const std::uint8_t* bytes, std::size_t count, bool wide)
{
    unsigned largest = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    if (wide) {
        // Signed lanes hold unsigned samples moved down by half their range.
        const __m128i half = _mm_set1_epi16(static_cast<short>(0x8000));
        __m128i top = half;
        for (; i + 8 <= count; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
            top = _mm_max_epi16(top, _mm_xor_si128(_mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)), half));
        }
        alignas(16) std::uint16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(top, half));
        for (const std::uint16_t lane : lanes)
            largest = std::max<unsigned>(largest, lane);
    } else {
        __m128i top = _mm_setzero_si128();
        for (; i + 16 <= count; i += 16)
            top = _mm_max_epu8(top, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
        alignas(16) std::uint8_t lanes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), top);
        for (const std::uint8_t lane : lanes)
            largest = std::max<unsigned>(largest, lane);
    }
#endif
    for (; i < count; ++i)
        largest = std::max(largest, wide ? unsigned(bytes[2 * i]) << 8 | bytes[2 * i + 1] : unsigned(bytes[i]));
    return largest;
}

} // namespace

long QBImagePNM::ReadNumber(int* after, long* start)
{
    int c = std::getc(m_stream);
    for (;;) {
        // A comment runs to the end of its line, whichever of CR and LF ends it.
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != EOF)
                c = std::getc(m_stream);
        }
        if (IsBlank(c)) {
            c = std::getc(m_stream);
            continue;
        }
        break;
    }
    if (after)
        *after = c;
    if (c < '0' || c > '9')
        return -1;
    if (start)
        *start = std::ftell(m_stream) - 1;
    long value = 0;
    while (c >= '0' && c <= '9') {
        // Digits past any size a header or sample can have keep the value at the cap.
        value = std::min(value * 10 + (c - '0'), 100000000L);
        c = std::getc(m_stream);
    }
    if (after)
        *after = c;
    return value;
}

std::uint8_t QBImagePNM::Narrow(long value) const
{
    if (m_maximum == 255)
        return static_cast<std::uint8_t>(value);
    if (value >= m_maximum)
        return 255;
    return static_cast<std::uint8_t>((value * 255 + m_maximum / 2) / m_maximum);
}

std::wstring QBImagePNM::RasterSampleNamed(std::uint64_t sample) const
{
    const std::size_t perRow = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_defaultChannels);
    return L"its sample " + GroupedDigits(sample % perRow + 1) + L" of row " + GroupedDigits(sample / perRow + 1);
}

bool QBImagePNM::ReadPlainSamples(std::uint8_t* values, std::size_t count, std::uint64_t first)
{
    for (std::size_t i = 0; i < count; ++i) {
        int after = EOF;
        const long value = ReadNumber(&after);
        if (value < 0) {
            NoteDamage(after == EOF ? L"its plain raster ends before " + RasterSampleNamed(first + i)
                                    : RasterSampleNamed(first + i) + L" is not a number");
            return false;
        }
        // A sample ends at white space, a comment or the file's end: "12x" is no number.
        if (!IsBlank(after) && after != '#' && after != EOF) {
            NoteDamage(RasterSampleNamed(first + i) + L" is not a whole number followed by white space");
            return false;
        }
        if (after == '#')
            std::ungetc(after, m_stream);
        if (value > m_maximum) {
            NoteDamage(RasterSampleNamed(first + i) + L" is " + GroupedDigits(static_cast<std::uint64_t>(value)) +
                       L", past its maximum sample value of " + GroupedDigits(static_cast<std::uint64_t>(m_maximum)));
            return false;
        }
        if (values)
            values[i] = Narrow(value);
    }
    return true;
}

bool QBImagePNM::RawSamplesWithinMaximum(std::uint64_t count, std::uint64_t sampleBytes)
{
    // A raw raster whose maximum leaves codes of its bytes unused is walked whole
    // before the picture is taken, so that a sample past the maximum is named
    // here, as netpbm refuses it, not clipped to white.
    const long rasterStart = std::ftell(m_stream);
    if (rasterStart < 0)
        return false;
    std::vector<std::uint8_t> chunk(std::size_t(1) << 16);
    std::uint64_t at = 0;
    while (at < count) {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - at, chunk.size() / sampleBytes));
        if (std::fread(chunk.data(), sampleBytes, take, m_stream) != take)
            break; // a raster cut short fails its read, in the words of the file's end
        // The one past the maximum is looked for only in a chunk that holds it.
        const unsigned largest = LargestSample(chunk.data(), take, sampleBytes == 2);
        for (std::size_t i = 0; largest > static_cast<unsigned>(m_maximum) && i < take; ++i) {
            const long value = sampleBytes == 2 ? (chunk[2 * i] << 8) | chunk[2 * i + 1] : chunk[i];
            if (value > m_maximum) {
                NoteDamage(RasterSampleNamed(at + i) + L" is " + GroupedDigits(static_cast<std::uint64_t>(value)) +
                           L", past its maximum sample value of " +
                           GroupedDigits(static_cast<std::uint64_t>(m_maximum)));
                return false;
            }
        }
        at += take;
    }
    return std::fseek(m_stream, rasterStart, SEEK_SET) == 0;
}

bool QBImagePNM::ReadHeader()
{
    if (!m_stream || std::fseek(m_stream, 0, SEEK_SET) != 0)
        return false;
    const int p = std::getc(m_stream);
    const int kind = std::getc(m_stream);
    const std::wstring format(m_formatName, m_formatName + std::char_traits<char>::length(m_formatName));
    if (p != 'P' || (kind != m_rawMagic && kind != m_textMagic)) {
        NoteDamage(p == EOF || (p == 'P' && kind == EOF) ? HeaderCutShort(still::FileBytes(m_stream), 2)
                                                         : NotOfFormat(L"a " + format));
        return false;
    }
    m_raw = kind == m_rawMagic;
    // Each field of the header in turn; one that is no number names the field.
    long fields[3] = {};
    const wchar_t* const names[3] = {L"width", L"height", L"maximum sample value"};
    const char* const fieldNames[3] = {"width", "height", "maximum sample value"};
    for (int i = 0; i < 3; ++i) {
        int after = EOF;
        long start = -1;
        fields[i] = ReadNumber(&after, &start);
        // The header's numbers are decimal text, each taken from its first digit.
        if (start >= 0)
            platform::DeclaredElsewhere(fieldNames[i], static_cast<std::uint64_t>(start), "text");
        if (fields[i] < 0) {
            NoteDamage(std::feof(m_stream) ? L"it ends inside its header, before its " + std::wstring(names[i])
                                           : L"its header's " + std::wstring(names[i]) + L" is not a number");
            return false;
        }
        // A number ends at white space (a comment may follow the size's numbers at
        // once): "255x", "40.5" or "1e3" are no whole numbers, and their leading
        // digits alone would give another picture.
        if (after == '#' && i < 2) {
            while (after != '\n' && after != '\r' && after != EOF)
                after = std::getc(m_stream);
        } else if (!IsBlank(after)) {
            NoteDamage(after == EOF ? L"it ends inside its header, after its " + std::wstring(names[i])
                                    : L"its header's " + std::wstring(names[i]) +
                                          L" is not a whole number followed by white space");
            return false;
        }
    }
    const long width = fields[0], height = fields[1], maximum = fields[2];
    if (width <= 0 || height <= 0) {
        NoteDamage(PictureSizeClaim(width, height));
        return false;
    }
    // A maximum over 255 means two bytes a sample, scaled to 8 bits on reading.
    if (maximum <= 0 || maximum > 65535) {
        NoteDamage(L"its maximum sample value is " + std::to_wstring(maximum) + L", of 1 to 65535");
        return false;
    }
    const std::uint64_t sampleBytes = m_raw ? (maximum > 255 ? 2 : 1) : 1; // a text sample has at least a digit
    const std::uint64_t need =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * m_defaultChannels * sampleBytes;
    if (!HoldClaimedFrame(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), need, false,
                          std::ftell(m_stream)))
        return false;
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    m_maximum = static_cast<int>(maximum);
    m_plainSamples = 0;
    m_nextRow = 0;
    for (std::size_t v = 0; v < m_narrowed.size(); ++v)
        m_narrowed[v] = Narrow(static_cast<long>(v));
    // Two-byte samples take a table up to the maximum, a sample past it white, as
    // Narrow makes them; its quotients are stepped, not divided, 65,536 of them a
    // frame at most.
    m_narrowedWide.clear();
    if (m_raw && m_maximum > 255) {
        m_narrowedWide.resize(static_cast<std::size_t>(m_maximum) + 1);
        const auto maximum = static_cast<std::uint32_t>(m_maximum);
        // (v * 255 + maximum / 2) / maximum, its remainder left in `rest`.
        std::uint32_t quotient = 0, rest = maximum / 2;
        for (std::uint32_t v = 0; v < maximum; ++v) {
            m_narrowedWide[v] = static_cast<std::uint8_t>(quotient);
            rest += 255;
            if (rest >= maximum)
                rest -= maximum, ++quotient;
        }
        m_narrowedWide[maximum] = 255;
    }
    m_rasterStart = std::ftell(m_stream);
    if (m_rasterStart < 0)
        return false;
    if (m_raw)
        return m_maximum == 255 || m_maximum == 65535 || RawSamplesWithinMaximum(need / sampleBytes, sampleBytes);
    // A plain raster is walked whole before the picture is taken, so that a sample
    // that is no number, one past the maximum or a raster cut short is named here
    // and not found half way through a read.
    if (!ReadPlainSamples(nullptr, static_cast<std::size_t>(need), 0))
        return false;
    return std::fseek(m_stream, m_rasterStart, SEEK_SET) == 0;
}

bool QBImagePNM::SeekRow(int fileRow)
{
    if (!m_stream || fileRow < 0 || fileRow >= m_height)
        return false;
    if (fileRow == m_nextRow)
        return true;
    if (!m_raw)
        return false;
    const long rowBytes = static_cast<long>(m_width) * m_defaultChannels * (m_maximum > 255 ? 2 : 1);
    if (std::fseek(m_stream, m_rasterStart + rowBytes * fileRow, SEEK_SET) != 0)
        return false;
    m_nextRow = fileRow;
    return true;
}

bool QBImagePNM::ReadRow(QB_ImageMem& image, int row)
{
    if (!m_stream || image.GetWidth() < m_width || row < 0 || row >= image.GetHeight())
        return false;
    const std::size_t samples = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_defaultChannels);
    if (m_raw) {
        const std::size_t bytes = m_maximum > 255 ? 2 : 1;
        m_row.resize(samples * bytes);
        if (std::fread(m_row.data(), 1, m_row.size(), m_stream) != m_row.size())
            return false;
        ++m_nextRow;
        // A row laid out at once into an 8-bit RGBA image, each sample through
        // the table of its scale to 8 bits.
        auto* direct = dynamic_cast<QBImage8Bit*>(&image);
        if (std::uint8_t* out = direct ? direct->RgbaRow(row) : nullptr) {
            const unsigned char* in = m_row.data();
            if (bytes == 2) {
                const std::uint8_t* narrowed = m_narrowedWide.data();
                const std::size_t top = m_narrowedWide.size() - 1;
                const auto sample = [&](const unsigned char* at) {
                    return narrowed[std::min<std::size_t>(platform::LoadBE16(at), top)];
                };
                if (m_defaultChannels == 3) {
                    for (int x = 0; x < m_width; ++x, in += 6, out += 4)
                        out[0] = sample(in), out[1] = sample(in + 2), out[2] = sample(in + 4), out[3] = 255;
                } else {
                    for (int x = 0; x < m_width; ++x, in += 2, out += 4)
                        out[0] = out[1] = out[2] = sample(in), out[3] = 255;
                }
                return true;
            }
            const std::array<std::uint8_t, 256>& narrowed = m_narrowed;
            if (m_defaultChannels == 3) {
                for (int x = 0; x < m_width; ++x, in += 3, out += 4)
                    out[0] = narrowed[in[0]], out[1] = narrowed[in[1]], out[2] = narrowed[in[2]], out[3] = 255;
            } else {
                for (int x = 0; x < m_width; ++x, ++in, out += 4)
                    out[0] = out[1] = out[2] = narrowed[in[0]], out[3] = 255;
            }
            return true;
        }
    }
    std::vector<std::uint8_t> values(samples);
    if (m_raw) {
        const std::size_t bytes = m_maximum > 255 ? 2 : 1;
        for (std::size_t i = 0; i < samples; ++i)
            values[i] = Narrow(bytes == 2 ? (m_row[2 * i] << 8) | m_row[2 * i + 1] : m_row[i]);
    } else {
        if (!ReadPlainSamples(values.data(), samples, m_plainSamples))
            return false;
        m_plainSamples += samples;
        ++m_nextRow;
    }
    for (int x = 0; x < m_width; ++x) {
        const std::uint8_t* v = &values[static_cast<std::size_t>(x) * m_defaultChannels];
        if (m_defaultChannels == 3)
            image.SetPixel8(x, row, v[0], v[1], v[2], 255);
        else
            image.SetPixel8(x, row, v[0], v[0], v[0], 255);
    }
    return true;
}

bool QBImagePNM::WriteHeader()
{
    if (!m_stream || m_width <= 0 || m_height <= 0 || std::fseek(m_stream, 0, SEEK_SET) != 0)
        return false;
    return std::fprintf(m_stream, "P%c\n%d %d\n255\n", m_rawMagic, m_width, m_height) > 0;
}

bool QBImagePNM::WriteRow(QB_ImageMem& image, int row)
{
    if (!m_stream || image.GetWidth() < m_width || row < 0 || row >= image.GetHeight())
        return false;
    m_row.resize(static_cast<std::size_t>(m_width) * m_defaultChannels);
    for (int x = 0; x < m_width; ++x) {
        unsigned char* p = &m_row[static_cast<std::size_t>(x) * m_defaultChannels];
        if (m_defaultChannels == 3) {
            image.GetPixel8(x, row, &p[0], &p[1], &p[2], nullptr);
        } else {
            float luminance = 0;
            image.GetLuminance(x, row, &luminance);
            p[0] = static_cast<unsigned char>(static_cast<int>(luminance * 255.0f + 0.5f));
        }
    }
    return std::fwrite(m_row.data(), 1, m_row.size(), m_stream) == m_row.size();
}

} // namespace harlen::imagefile
