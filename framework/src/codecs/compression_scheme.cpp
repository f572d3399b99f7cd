#include <pendra/codec_manager.h>

#include <kestral/pixel_format.h>

#include <cstring>

CompressionScheme::CompressionScheme(LONG decoding)
    : m_decoding(decoding), m_compressionType(0), m_imageFormat{}, m_dominance(static_cast<KQVideoFieldDominance>(3)),
      m_width(0), m_height(0), m_configuration(static_cast<KQVideoConfig>(0)), m_fieldOrder(0)
{
}

void CompressionScheme::SetUncImageFieldDominance(KQVideoFieldDominance dominance)
{
    // Standard-definition rasters have a fixed first field.
    if (m_configuration == 2)
        m_dominance = static_cast<KQVideoFieldDominance>(0);
    else if (m_configuration == 4)
        m_dominance = static_cast<KQVideoFieldDominance>(1);
    else
        m_dominance = dominance;
}

void CompressionScheme::SetUncImageSize(ULONG width, LONG height)
{
    m_width = width;
    m_height = height;
    SetVideoConfig(width, height);
}

void CompressionScheme::SetVideoConfig(ULONG width, LONG height)
{
    struct Raster {
        ULONG width;
        LONG height;
        LONG configuration;
    };
    static constexpr Raster kRasters[] = {
        {720, 480, 2},   {720, 486, 2},  {720, 512, 4},  {720, 576, 4},  {1920, 1080, 64},
        {1280, 720, 64}, {960, 540, 64}, {640, 360, 64}, {480, 270, 64}, {320, 180, 64},
    };
    LONG configuration = 1;
    for (const Raster& r : kRasters)
        if (r.width == width && r.height == height)
            configuration = r.configuration;
    SetVideoConfig(static_cast<KQVideoConfig>(configuration));
}

void CompressionScheme::SetVideoConfig(KQVideoConfig configuration)
{
    m_configuration = configuration;
    if (configuration == 2)
        m_dominance = static_cast<KQVideoFieldDominance>(0);
    else if (configuration == 4)
        m_dominance = static_cast<KQVideoFieldDominance>(1);
}

void CompressionScheme::Copy(const CompressionScheme* other)
{
    DF_BufferFieldOrder_t order = m_fieldOrder;
    *this = *other;
    m_fieldOrder = order;
}

bool CompressionScheme::operator==(const CompressionScheme& o) const
{
    return m_decoding == o.m_decoding && m_compressionType == o.m_compressionType && m_imageFormat == o.m_imageFormat &&
           m_dominance == o.m_dominance && m_width == o.m_width && m_height == o.m_height &&
           m_configuration == o.m_configuration;
}

ULONG CompressionScheme::CreateKey() const
{
    ULONG key = m_compressionType & 0xFFFu;
    if (m_fieldOrder)
        key |= 1u << 12;
    if (vemtIsFormat709(m_imageFormat))
        key |= 1u << 13;
    key |= 1u << 14;
    ULONG channelAndHeight =
        static_cast<ULONG>(static_cast<LONG>(vemtGetChannelTypeFromFormat(m_imageFormat)) + m_height) % 2048u;
    key |= channelAndHeight << 15;
    if (vemtIsFormatYCCA4444(m_imageFormat))
        key |= 1u << 26;
    if (vemtIsFormatMono(m_imageFormat))
        key |= 1u << 27;
    if (vemtIsFormatYCC(m_imageFormat))
        key |= 1u << 28;
    key |= (static_cast<ULONG>(m_dominance) & 3u) << 29;
    if (m_decoding)
        key |= 1u << 31;
    return key;
}
